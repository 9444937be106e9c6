/*
 * Pins down how a configuration section turns values into text and text back into values, and what
 * a refused read or write leaves behind. The fixture gives each test its own document with one
 * element, so keys written in one test are not seen by another. Values go in through a typed write
 * or as plain text, then come out through Raw, which shows the stored text, or through a typed
 * read. That way the stored form and the reading rules are checked apart. Variables handed to a
 * read start with a recognisable value, so an untouched result can be told from a written one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "utl/ConfigurationSection.h"
#include "utl/IniSection.h"
#include "utl/XmlSection.h"

namespace
{
// A section standing on the element "S" of a new document.
struct ConfigurationSectionTest : ::testing::Test
{
    // Must stay declared before s: the initializer of s calls into doc, and members are destroyed
    // in reverse order, so the section goes before its document.
    TinyXML2Section doc;
    std::unique_ptr<ConfigurationSection> s = doc.CreateSubSection("S");

    // A missing key fails the test here but does not stop it, and the result is then empty. So
    // comparing Raw with "" still tells a key with empty text from an absent key.
    std::string Raw(const char* key) const
    {
        std::string text;
        EXPECT_TRUE(s->ReadKey(key, text)) << key;
        return text;
    }
};
} // namespace

TEST_F(ConfigurationSectionTest, ScalarTextForms)
{
    s->WriteBool("t", true);
    s->WriteBool("f", false);
    // Floating values are stored with six significant digits: 0.1234567 becomes 0.123457 and
    // 1234567 becomes 1.23457e+06. The digits cut off are gone, which is why the read below yields
    // 0.123457.
    s->WriteFloat("a", 0.1234567);
    s->WriteFloat("b", 1e-7);
    s->WriteFloat("c", 1234567);
    s->WriteInt("i", -42);
    EXPECT_EQ(Raw("t"), "1");
    EXPECT_EQ(Raw("f"), "0");
    EXPECT_EQ(Raw("a"), "0.123457");
    EXPECT_EQ(Raw("b"), "1e-07");
    EXPECT_EQ(Raw("c"), "1.23457e+06");
    EXPECT_EQ(Raw("i"), "-42");
    double d = 0;
    EXPECT_TRUE(s->ReadDouble("a", d));
    EXPECT_EQ(d, 0.123457);
}

TEST_F(ConfigurationSectionTest, ScalarReads)
{
    // As a bool, only the exact text "0" is false; "false" and "00" are true. An int needs the
    // whole text to be a number in range, and a refusal leaves the variable alone. A refused float
    // still stores what was parsed: "12abc" answers false yet leaves 12. Empty text reads as zero
    // with success, and a comma serves as decimal point for floats only.
    const struct
    {
        const char* text;
        bool bool_value;
        bool int_ok;
        int int_value;
        bool float_ok;
        float float_value;
    } rows[] = {
        {"yes", true, false, 7, false, 0.0f},
        {"0", false, true, 0, true, 0.0f},
        {"false", true, false, 7, false, 0.0f},
        {"00", true, true, 0, true, 0.0f},
        {"", true, true, 0, true, 0.0f},
        {"12abc", true, false, 7, false, 12.0f},
        {"1.5x", true, false, 7, false, 1.5f},
        {" -3", true, true, -3, true, -3.0f},
        {"2,5", true, false, 7, true, 2.5f},
        {"4294967297", true, false, 7, true, 4294967297.0f}, // outside int: refused, not cut to 32 bits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        s->WriteKey("k", row.text);
        // Starts as the opposite of the expected value, so a read that answers true without
        // storing anything is caught.
        bool b = !row.bool_value;
        EXPECT_TRUE(s->ReadBool("k", b));
        EXPECT_EQ(b, row.bool_value);
        int i = 7;
        EXPECT_EQ(s->ReadInt("k", i), row.int_ok);
        EXPECT_EQ(i, row.int_value);
        float f = -1.0f;
        EXPECT_EQ(s->ReadFloat("k", f), row.float_ok);
        EXPECT_EQ(f, row.float_value);
    }
    // A missing key changes nothing.
    bool b = true;
    int i = 5;
    float f = 2.0f;
    double d = 3.0;
    EXPECT_FALSE(s->ReadBool("none", b));
    EXPECT_FALSE(s->ReadInt("none", i));
    EXPECT_FALSE(s->ReadFloat("none", f));
    EXPECT_FALSE(s->ReadDouble("none", d));
    EXPECT_TRUE(b);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(d, 3.0);
}

TEST_F(ConfigurationSectionTest, Vectors)
{
    s->WriteIntVector("iv", {1, -2, 3});
    s->WriteBoolVector("bv", {true, false});
    s->WriteIntVector("empty", {});
    s->WriteFloatVector("fv", std::vector<float>{0.5f, 1.0f / 3.0f});
    EXPECT_EQ(Raw("iv"), "1;-2;3");
    EXPECT_EQ(Raw("bv"), "1;0");
    EXPECT_EQ(Raw("empty"), "");
    EXPECT_EQ(Raw("fv"), "0.5;0.333333");

    std::vector<int> iv;
    EXPECT_TRUE(s->ReadIntVector("iv", iv));
    EXPECT_EQ(iv, (std::vector<int>{1, -2, 3}));
    // A piece that is no number ends the reading, but the call still answers true. The three
    // values from the read before are replaced, leaving just 1.
    s->WriteKey("bad", "1;x;3");
    EXPECT_TRUE(s->ReadIntVector("bad", iv));
    EXPECT_EQ(iv, (std::vector<int>{1}));
    // Empty text also answers true but leaves the vector as it was, so 9 survives.
    iv = {9};
    EXPECT_TRUE(s->ReadIntVector("empty", iv));
    EXPECT_EQ(iv, (std::vector<int>{9}));
    EXPECT_FALSE(s->ReadIntVector("none", iv));

    std::vector<bool> bv;
    EXPECT_TRUE(s->ReadBoolVector("bv", bv));
    EXPECT_EQ(bv, (std::vector<bool>{true, false}));
    // The rule for single bools holds for each piece: only "0" is false. The empty piece between
    // the two separators counts as an element and is true.
    s->WriteKey("words", "false;0;;no");
    EXPECT_TRUE(s->ReadBoolVector("words", bv));
    EXPECT_EQ(bv, (std::vector<bool>{true, false, true, true}));
    std::vector<float> fv;
    EXPECT_TRUE(s->ReadFloatVector("fv", fv));
    EXPECT_EQ(fv, (std::vector<float>{0.5f, 0.333333f}));
}

// A piece outside int is refused as ReadInt refuses it, not cut to 32 bits:
// the reading stops there and keeps the values before it.
TEST_F(ConfigurationSectionTest, IntVectorPiecesOutsideIntEndTheReading)
{
    // 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1, so both would turn into a plausible 1
    // if cut to 32 bits. The limits of int themselves are accepted, and one step beyond either is
    // refused.
    const struct
    {
        const char* text;
        std::vector<int> values;
    } rows[] = {
        {"1;4294967297;3", {1}},
        {"-4294967295;2", {}},
        {"5;2147483648", {5}},
        {"6;-2147483649", {6}},
        {"2147483647;-2147483648", {2147483647, -2147483647 - 1}},
        {"7;99999999999999999999;8", {7}}, // beyond long as well
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        s->WriteKey("iv", row.text);
        // The 42 must vanish even when the first piece is refused, as in the row that expects an
        // empty vector.
        std::vector<int> iv = {42};
        EXPECT_TRUE(s->ReadIntVector("iv", iv));
        EXPECT_EQ(iv, row.values);
    }
}

TEST_F(ConfigurationSectionTest, OneBasedArrays)
{
    // Element 0 is not part of the data: a count of 3 writes in[1] to in[3], and the 99 must not
    // show up in the text. An array for n values therefore needs n + 1 places.
    const double in[] = {99, 1.5, 2, 3};
    s->WriteDoubleVector("d", in, 3);
    EXPECT_EQ(Raw("d"), "1.5;2;3");
    s->WriteDoubleVector("z", in, 0);
    EXPECT_EQ(Raw("z"), "");
    const float fin[] = {99, 0.25f};
    s->WriteFloatVector("f", fin, 1);
    EXPECT_EQ(Raw("f"), "0.25");

    s->WriteKey("five", "1;2;3;4;5");
    // Five pieces are read with a limit of 4, so out[1] to out[4] are filled. out[0] and out[5]
    // keep their -1 and show that nothing is written outside that range.
    float out[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(s->ReadFloatVector("five", out, 4), 4);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[4], 4);
    EXPECT_EQ(out[5], -1);
    double dout[3] = {-1, -1, -1};
    // Unlike the vector reads, empty text counts here as one element of value 0.
    EXPECT_EQ(s->ReadDoubleVector("z", dout, 2), 1);
    EXPECT_EQ(dout[1], 0.0);
    s->WriteKey("stop", "1;x;3");
    EXPECT_EQ(s->ReadDoubleVector("stop", dout, 2), 1);
    EXPECT_EQ(s->ReadDoubleVector("five", dout, 0), 0);
    EXPECT_EQ(s->ReadDoubleVector("none", dout, 2), 0);
}

TEST_F(ConfigurationSectionTest, StringVectors)
{
    // Empty pieces are kept, including the one after the last separator, so "a,,b," gives four
    // elements. Wholly empty text gives none and clears the vector, whereas a missing key leaves
    // the vector alone.
    s->WriteKey("k", "a,,b,");
    std::vector<std::string> v{"old"};
    EXPECT_EQ(s->ReadStringVector("k", v, ','), 4);
    EXPECT_EQ(v, (std::vector<std::string>{"a", "", "b", ""}));
    s->WriteKey("e", "");
    EXPECT_EQ(s->ReadStringVector("e", v, ','), 0);
    EXPECT_TRUE(v.empty());
    v = {"keep"};
    EXPECT_EQ(s->ReadStringVector("none", v, ','), 0);
    EXPECT_EQ(v, (std::vector<std::string>{"keep"}));

    EXPECT_TRUE(ConfigurationSectionUtilities::WriteStringVector(*s, "b", {"x", "y z"}, '$'));
    EXPECT_EQ(Raw("b"), "x$y z");
    EXPECT_EQ(ConfigurationSectionUtilities::ReadStringVector(*s, "b", v, '$'), 2);
    // An element holding the separator cannot be joined: nothing is written,
    // through the member and through the utility, so a value never reads back
    // split into other elements.
    EXPECT_FALSE(s->WriteStringVector("b", {"a$b"}, '$'));
    EXPECT_EQ(Raw("b"), "x$y z");
    // The valid "c" comes first to show that nothing is written before a later element is refused.
    EXPECT_FALSE(ConfigurationSectionUtilities::WriteStringVector(*s, "b", {"c", "a$b"}, '$'));
    EXPECT_EQ(Raw("b"), "x$y z");
    EXPECT_FALSE(ConfigurationSectionUtilities::WriteStringVector(*s, "new", {"a$b"}, '$'));
    EXPECT_FALSE(s->HasKey("new"));
}

TEST_F(ConfigurationSectionTest, NavigationHelpers)
{
    // This lookup does not create what it fails to find. Numbers count from 1, so a single X still
    // gives null for number 2.
    EXPECT_EQ(s->CopyAndChangeSubSection("X", 2), nullptr);
    auto x = s->CreateSubSection("X");
    x->WriteInt("n", 1);
    EXPECT_EQ(s->CopyAndChangeSubSection("X", 2), nullptr);
    auto copy = s->CopyAndChangeSubSection("X");
    ASSERT_NE(copy, nullptr);
    int n = 0;
    EXPECT_TRUE(copy->ReadInt("n", n));
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(s->HasKey("n")); // the original did not move

    auto c = ConfigurationSectionUtilities::CreateSubSection(doc, "A/B/C");
    ASSERT_NE(c, nullptr);
    c->WriteKey("deep", "1");
    // Walking the same path again reuses the existing elements, so the key is found and there is
    // still one A.
    auto again = ConfigurationSectionUtilities::CreateSubSection(doc, "A/B/C");
    EXPECT_TRUE(again->HasKey("deep"));
    EXPECT_EQ(doc.NumSubSections("A"), 1);

    EXPECT_TRUE(ConfigurationSectionUtilities::HasSubSection(doc, "A/B", 1));
    EXPECT_FALSE(ConfigurationSectionUtilities::HasSubSection(doc, "A/B", 2));
    EXPECT_TRUE(ConfigurationSectionUtilities::HasSubSection(doc, "", 7));
    // The second A now holds one B, making two B elements in the document, yet number 2 is not
    // found. The number is no count across parents: the answer turns true once the second A has a
    // second B.
    doc.CreateSubSection("A", 2)->CreateSubSection("B");
    EXPECT_FALSE(ConfigurationSectionUtilities::HasSubSection(doc, "A/B", 2));
    doc.CopyAndChangeSubSection("A", 2)->CreateSubSection("B", 2);
    EXPECT_TRUE(ConfigurationSectionUtilities::HasSubSection(doc, "A/B", 2));
}

// A null path is the empty path; a null key names no key, for every kind of
// section: nothing is found, read, written or deleted.
TEST_F(ConfigurationSectionTest, NullPathsAndKeys)
{
    s->WriteKey("k", "v");
    auto same = ConfigurationSectionUtilities::CreateSubSection(doc, nullptr);
    auto empty = ConfigurationSectionUtilities::CreateSubSection(doc, "");
    // Asks only that both calls agree, without fixing whether the result is null.
    EXPECT_EQ(same == nullptr, empty == nullptr);
    EXPECT_TRUE(ConfigurationSectionUtilities::HasSubSection(doc, nullptr, 1));
    EXPECT_TRUE(ConfigurationSectionUtilities::HasSubSection(doc, nullptr, 7));

    std::istringstream in("[S]\nk=v\n");
    IniFileSection ini(in, "S");
    ConfigurationSection* const sections[] = {s.get(), &ini};
    for (ConfigurationSection* section : sections) {
        std::string value = "kept";
        EXPECT_FALSE(section->HasKey(nullptr));
        EXPECT_FALSE(section->ReadKey(nullptr, value));
        EXPECT_EQ(value, "kept");
        EXPECT_FALSE(section->DeleteKey(nullptr));
        // Finding "k" unchanged shows that the delete with a null key did not remove another key.
        EXPECT_TRUE(section->ReadKey("k", value));
        EXPECT_EQ(value, "v");
    }
    EXPECT_FALSE(s->WriteKey(static_cast<const char*>(nullptr), "w"));
    std::string text;
    // The text of the whole document shows that neither the refused write nor the two calls with
    // an empty path added anything.
    doc.Flush(text, false);
    EXPECT_EQ(text, "<S k=\"v\"/>\n");
}

TEST(ConfigurationSectionExceptionTest, CloneKeepsClassAndText)
{
    const ConfigurationSectionException e(ExceptionMessage("An error occurred during parsing."));
    // The caller owns the clone. It comes back through the base class, so the cast checks that the
    // derived class was not lost in copying.
    std::unique_ptr<Exception> clone(e.Clone());
    EXPECT_NE(dynamic_cast<ConfigurationSectionException*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetInvariantText(), "An error occurred during parsing.");
}
