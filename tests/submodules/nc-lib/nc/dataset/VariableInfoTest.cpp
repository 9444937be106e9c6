/*
 * Checks how variable records turn text into floats and back, keep their setting tables and class
 * sets, and restore themselves from streams. Quantitative variables parse numbers, while
 * qualitative ones map setting names to 1-based setting numbers, with special float values for
 * blank and unknown text. The later tests assemble records by hand, base part first and then a
 * directory of entries, so that entries can be left out or made to contradict each other before
 * UStreamableStartRead sees them.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "dvstream/BinaryIO.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/Precondition.h"

namespace
{
NCStringVector Settings(std::vector<std::string> names)
{
    return NCStringVector(names);
}

// The order of the names fixes their numbers: Low is 1, Medium 2 and High 3, which the expected
// values in the tests rely on.
QualitativeVariableInfo LowMediumHigh()
{
    return QualitativeVariableInfo("Level", 3u, Settings({"Low", "Medium", "High"}), "");
}
} // namespace

TEST(QuantitativeVariableInfo, EncodeAndDecode)
{
    QuantitativeVariableInfo v("X", 1u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    struct Case
    {
        const char* text;
        float expected;
    };
    // A decimal comma or point and surrounding blanks are accepted. Blank text, trailing
    // characters and a number too large for a float all give -99. Exact comparison works because
    // 3.25 has an exact binary form.
    for (const Case& c : {Case{"3,25", 3.25f}, Case{"3.25", 3.25f}, Case{" 3.25 ", 3.25f}, Case{"", -99.0f},
                          Case{"   ", -99.0f}, Case{"3.25x", -99.0f}, Case{"1e999", -99.0f}})
        EXPECT_EQ(v.Encode(c.text), c.expected) << c.text;
    EXPECT_EQ(v.Decode(-99.0f), "");
    // Decode keeps six significant digits, so 1234567 does not survive a round trip through text.
    EXPECT_EQ(v.Decode(1234567.0f), "1.23457e+06");
    EXPECT_EQ(v.Decode(2.5f), "2.5");
}

TEST(QualitativeVariableInfo, EncodeUsesCaseInsensitiveLookupAndSentinels)
{
    const auto q = LowMediumHigh();
    EXPECT_EQ(q.Encode("medium"), 2.0f);
    EXPECT_EQ(q.Encode("HIGH"), 3.0f);
    // Unknown text and blank text give different special values, so callers can tell a new setting
    // name from a missing one.
    EXPECT_EQ(q.Encode("unknown"), 3.4028235e38f);
    EXPECT_EQ(q.Encode("  "), -99.0f);
    EXPECT_EQ(q.Encode(""), -99.0f);
    // Leading white space is part of the looked-up text.
    EXPECT_EQ(q.Encode(" Low"), 3.4028235e38f);
}

TEST(QualitativeVariableInfo, DecodeRoundingAndRange)
{
    const auto q = LowMediumHigh();
    // Decode truncates, except for values a hair below the next whole number: 1.999995 counts as
    // 2, but 1.99999 falls back to 1. By truncation 0.5 becomes 0, which names no setting, and 4
    // lies past the last one.
    EXPECT_EQ(q.Decode(1.999995f), "Medium");
    EXPECT_EQ(q.Decode(1.99999f), "Low");
    EXPECT_EQ(q.Decode(0.5f), "");
    EXPECT_EQ(q.Decode(4.0f), "");
    EXPECT_EQ(q.Decode(-99.0f), "");
    EXPECT_EQ(q.Decode(3.4028235e38f), "");
    // Expand gives 1 if the value equals the setting number and 0 if not, and passes -99 through.
    // Its tolerance is wider than Decode's: 1.99999 counts as setting 2 here but decodes as "Low"
    // above.
    EXPECT_EQ(QualitativeVariableInfo::Expand(1.99999f, 2), 1.0f);
    EXPECT_EQ(QualitativeVariableInfo::Expand(2.0f, 2), 1.0f);
    EXPECT_EQ(QualitativeVariableInfo::Expand(2.0f, 1), 0.0f);
    EXPECT_EQ(QualitativeVariableInfo::Expand(-99.0f, 1), -99.0f);
}

TEST(QualitativeVariableInfo, Collapse)
{
    struct Case
    {
        std::vector<float> values;
        float expected;
    };
    // Collapse goes the other way from Expand, returning the 1-based position of the single 1: {0,
    // 1, 0} gives 2. No 1, two of them, an empty list or a -99 anywhere gives -99, and 0.99995 is
    // close enough to count as 1.
    for (const Case& c : {Case{{0, 1, 0}, 2.0f}, Case{{0, 0, 0}, -99.0f}, Case{{1, 1, 0}, -99.0f}, Case{{}, -99.0f},
                          Case{{0, -99, 1}, -99.0f}, Case{{0.99995f, 0, 0}, 1.0f}})
        EXPECT_EQ(QualitativeVariableInfo::Collapse(c.values), c.expected);
}

TEST(QualitativeVariableInfo, BlankSettingsDroppedAndAppendKeepsTableSorted)
{
    // The blank name is dropped before numbering, so "B" becomes setting 2 rather than 3.
    QualitativeVariableInfo q("Q", 1u, Settings({"A", "  ", "B"}), "");
    ASSERT_EQ(q.SizeSettings(), 2);
    EXPECT_EQ(q.GetSettingName(2), "B");
    EXPECT_THROW(q.GetSettingName(3), PreconditionViolation);
    EXPECT_THROW(q.GetSettingName(0), PreconditionViolation);
    q.AppendSetting("   ");
    EXPECT_EQ(q.SizeSettings(), 2);
    // The new name sorts between "A" and "B" but gets the next number, 3. Sort order and setting
    // number therefore differ, and "b" must still be found as 2.
    q.AppendSetting("aa");
    EXPECT_EQ(q.Encode("AA"), 3.0f);
    EXPECT_EQ(q.Encode("b"), 2.0f);
    // Names are unique without regard to case, so "a" clashes with the existing "A".
    EXPECT_THROW(q.AppendSetting("a"), PreconditionViolation);
}

TEST(VariableInfo, ClassesLinksAndRetyping)
{
    QuantitativeVariableInfo v("X", 1u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    // The second argument adds the classes 1 to 3 when the set is still empty, as here. For w,
    // which already holds 2, the same call adds just 5.
    v.AddClasses({5}, 3);
    EXPECT_EQ(v.GetClasses(), (std::set<std::int32_t>{1, 2, 3, 5}));
    QuantitativeVariableInfo w("W", 2u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    w.AddClasses({2}, 0);
    w.AddClasses({5}, 3);
    EXPECT_EQ(w.GetClasses(), (std::set<std::int32_t>{2, 5}));
    std::unique_ptr<VariableInfo> copy(v.Clone());
    // A clone starts without classes, whereas a stream round trip keeps them, as the next test
    // shows.
    EXPECT_TRUE(copy->GetClasses().empty());

    EXPECT_EQ(v.GetSourceVariable(), UNIQUEID_UNKNOWN);
    QuantitativeVariableInfo avg(std::vector<std::string>{"avg"}, 4u, VariableInfo::SUMMARY_AVG, "", -1, 42, -99.0f);
    // A summary variable must name its source: 42 is returned as given, while -1 breaks the
    // precondition. A regular variable reports UNIQUEID_UNKNOWN instead.
    EXPECT_EQ(avg.GetSourceVariable(), 42u);
    QuantitativeVariableInfo broken(std::vector<std::string>{"b"}, 5u, VariableInfo::SUMMARY_AVG, "", -1, -1, -99.0f);
    EXPECT_THROW(broken.GetSourceVariable(), PreconditionViolation);

    QuantitativeVariableInfo scores(std::vector<std::string>{"s"}, 6u, VariableInfo::OBSERVATION_LEVEL_SCORES, "", -1,
                                    1, -99.0f);
    EXPECT_THROW(scores.SetVariableType(VariableInfo::REGULAR_VARIABLE), PreconditionViolation);
}

TEST(VariableInfo, PolymorphicStreamRoundTrip)
{
    QualitativeVariableInfo q = LowMediumHigh();
    q.SetBlock(VariableInfo::Y_BLOCK);
    q.SetFirstText("first");
    q.SetSecondText("second");
    q.SetTreatment(3);
    q.SetValueParameter(2.5f);
    q.AddClasses({7}, 2);
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(&q, ss));
    std::unique_ptr<VarObsInfo> back(ReadObjectFromStream<VarObsInfo*>(ss, boost::any()));
    ASSERT_TRUE(back && ss.good());
    const VariableInfo* v = back->AsVariableInfo();
    ASSERT_NE(v, nullptr);
    const QualitativeVariableInfo* r = v->AsQualitativeVariableInfo();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetUserIDs(), q.GetUserIDs());
    EXPECT_EQ(r->GetBlock(), VariableInfo::Y_BLOCK);
    EXPECT_EQ(r->GetFirstText(), "first");
    EXPECT_EQ(r->GetSecondText(), "second");
    EXPECT_EQ(r->GetTreatment(), 3);
    EXPECT_EQ(r->GetValueParameter(), 2.5f);
    EXPECT_EQ(r->GetClasses(), (std::set<std::int32_t>{1, 2, 7}));
    EXPECT_EQ(r->GetSettingNames(), q.GetSettingNames());
    // Finding a name in another case shows that the lookup works after the read, not just the list
    // of names.
    EXPECT_EQ(r->Encode("high"), 3.0f);
}

namespace
{
// A "VIO" record with only the required entries, as older builds wrote them.
std::string MinimalVariableRecord(const std::string& name, std::int32_t originModel, std::int32_t context,
                                  std::int16_t type, std::int16_t block = 0)
{
    // Builds the record in the order the reader expects: the class head, the identifier part, then
    // the directory with its entries.
    std::stringstream ss;
    VariableInfo::MyStreamableData.Write(ss);
    QuantitativeVariableInfo ids(name, 9u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    ids.UStreamableReset();
    ids.VarObsInfo::UStreamableStartWrite(ss);
    // Entries 1, 2, 5, 6, 7 and 8 are filled and the rest stay absent, which makes the reader fall
    // back to defaults. Block and type take two bytes, origin model and context four, so the
    // parameter types must keep those widths.
    OutputStreamDirectory dir(ss, 12);
    WriteToStream(std::string(), dir.GetOutput(1));
    WriteTwoBytes(&block, 1, dir.GetOutput(2));
    WriteToStream(std::string(), dir.GetOutput(5));
    WriteFourBytes(&originModel, 1, dir.GetOutput(6));
    WriteTwoBytes(&type, 1, dir.GetOutput(7));
    WriteFourBytes(&context, 1, dir.GetOutput(8));
    // Closing comes before the bytes are copied out, so the returned string holds the finished
    // directory.
    dir.Close();
    return ss.str();
}
} // namespace

TEST(VariableInfo, MissingOptionalEntriesAndHierarchicalRepair)
{
    {
        std::stringstream in(MinimalVariableRecord("X", -1, -1, 0));
        QuantitativeVariableInfo v;
        ASSERT_TRUE(v.UStreamableStartRead(in));
        EXPECT_EQ(v.GetTreatment(), 8);
        EXPECT_EQ(v.GetValueParameter(), -99.0f);
        EXPECT_TRUE(v.GetClasses().empty());
    }
    {
        // The stored type is 0 and the context -1, yet the name "$M2.t3" together with origin
        // model 2 makes the reader set a hierarchical score with context 3, the number that ends
        // the name.
        std::stringstream in(MinimalVariableRecord("$M2.t3", 2, -1, 0));
        QuantitativeVariableInfo v;
        ASSERT_TRUE(v.UStreamableStartRead(in));
        EXPECT_EQ(v.GetVariableType(), VariableInfo::HIERARCHICAL_SCORE);
        EXPECT_EQ(v.GetContext(), 3);
    }
    {
        // A stored context of 0 is replaced too, here by the 4 at the end of the name.
        std::stringstream in(MinimalVariableRecord("$M2.XVarRes4", 2, 0, 0));
        QuantitativeVariableInfo v;
        ASSERT_TRUE(v.UStreamableStartRead(in));
        EXPECT_EQ(v.GetVariableType(), VariableInfo::HIERARCHICAL_XRESIDUAL);
        EXPECT_EQ(v.GetContext(), 4);
    }
    {
        // A type code outside the known kinds is refused.
        std::stringstream in(MinimalVariableRecord("X", -1, -1, 99));
        QuantitativeVariableInfo v;
        EXPECT_FALSE(v.UStreamableStartRead(in));
    }
    // Block codes: X and Y, and the X and Y variables left out (2 and 3);
    // any other code is refused.
    for (const std::int16_t block : {0, 1, 2, 3, 4, -1, 7}) {
        std::stringstream in(MinimalVariableRecord("X", -1, -1, 0, block));
        QuantitativeVariableInfo v;
        const bool bKnown = block >= 0 && block <= 3;
        EXPECT_EQ(v.UStreamableStartRead(in), bKnown) << block;
        if (bKnown) {
            EXPECT_EQ(static_cast<int>(v.GetBlock()), block);
        }
    }
}

namespace
{
// A "QVI" record of the given setting names with a lookup table of its own.
std::string QualitativeRecord(const std::vector<std::string>& names,
                              const std::vector<std::pair<std::string, std::int32_t>>& table)
{
    // Writes the variable part through the qualified base call, then adds names and table as
    // separate entries, so the table can disagree with the names.
    std::stringstream ss;
    QualitativeVariableInfo::MyStreamableData.Write(ss);
    QualitativeVariableInfo base("Q", 4u, Settings(names), "");
    base.UStreamableReset();
    base.VariableInfo::UStreamableStartWrite(ss);
    OutputStreamDirectory dir(ss, 2);
    dir.GetOutput(0) << Settings(names);
    WriteToStream(table, dir.GetOutput(1));
    dir.Close();
    return ss.str();
}
} // namespace

// A stored lookup table that does not match the setting names is rebuilt
// from the names: every setting is found under its own number.
TEST(QualitativeVariableInfo, StoredLookupTableThatDoesNotMatchTheNamesIsRebuilt)
{
    using Table = std::vector<std::pair<std::string, std::int32_t>>;
    struct Case
    {
        const char* szWhat;
        Table table;
    } cases[] = {
        {"two entries for three names", {{"High", 3}, {"Low", 1}}},
        {"four entries for three names", {{"High", 3}, {"Low", 1}, {"Medium", 2}, {"Other", 4}}},
        {"a setting number beyond the names", {{"High", 3}, {"Low", 1}, {"Medium", 7}}},
        {"setting number 0", {{"High", 3}, {"Low", 1}, {"Medium", 0}}},
        {"the table as written", {{"High", 3}, {"Low", 1}, {"Medium", 2}}},
    };
    for (const Case& c : cases) {
        std::stringstream in(QualitativeRecord({"Low", "Medium", "High"}, c.table));
        QualitativeVariableInfo q;
        ASSERT_TRUE(q.UStreamableStartRead(in)) << c.szWhat;
        ASSERT_EQ(q.SizeSettings(), 3) << c.szWhat;
        EXPECT_EQ(q.Encode("low"), 1.0f) << c.szWhat;
        EXPECT_EQ(q.Encode("medium"), 2.0f) << c.szWhat;
        EXPECT_EQ(q.Encode("High"), 3.0f) << c.szWhat;
        // "Other" stays unknown even where the stored table maps it to 4, because the rebuilt
        // table comes from the three names alone.
        EXPECT_EQ(q.Encode("Other"), 3.4028235e38f) << c.szWhat;
    }
}
