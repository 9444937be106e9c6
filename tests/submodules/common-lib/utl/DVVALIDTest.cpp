/*
 * Checks the text validators by feeding each one accepted and refused strings and comparing the
 * message it then reports. A validator keeps the outcome of its latest check, so nearly all tests
 * read GetErrorMessage straight after the call it belongs to. The messages are built from
 * translatable templates, which is why the last test writes a small gettext catalogue to disk.
 * That test runs in a child process so that its locale and text domain do not reach the other
 * tests.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libintl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "utl/DVVALID.h"
#include "utl/Locales.h"

TEST(Validators, IdentifierValidators)
{
    NCVariableNameValidator var;
    EXPECT_TRUE(var.IsValid("Temp*2"));
    EXPECT_TRUE(var.IsValid("x=y"));
    EXPECT_TRUE(var.IsValid("Temp\t2"));
    // Bytes above 127, here a UTF-8 word with accents, are not taken for control characters.
    EXPECT_TRUE(var.IsValid("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(var.IsValid("$constant"));
    // Only the printable part of the illegal set is shown: the full set checked below also holds
    // 30 control characters.
    EXPECT_EQ(var.GetErrorMessage(), "A variable ID cannot contain any of the following characters: $");

    NCObservationNameValidator obs;
    // Blanks alone count as empty for an observation ID.
    EXPECT_FALSE(obs.IsValid("   "));
    EXPECT_EQ(obs.GetErrorMessage(), "An observation ID can not be empty.");
    EXPECT_FALSE(obs.IsValid(nullptr));
    EXPECT_FALSE(obs.IsValid("line\nfeed"));
    EXPECT_EQ(obs.GetErrorMessage(), "An observation ID cannot contain non-printable characters.");
    EXPECT_TRUE(obs.IsValid("a\tb"));
    // A successful check replaces the message left by the refusal before it.
    EXPECT_EQ(obs.GetErrorMessage(), "The string is valid.");
    EXPECT_TRUE(obs.IsValidInput("obs 1", false));

    // The order matters, since the strings are compared whole: "$" first, then codes 1 to 31
    // ascending without the tab. That gives 1 + 31 - 1 = 31 characters.
    std::string expected = "$";
    for (char c = 1; c <= 31; ++c)
        if (c != '\t')
            expected += c;
    EXPECT_EQ(var.GetAllIllegalChars(), expected);
    EXPECT_EQ(expected.size(), 31u);

    MaxStringValidator max;
    EXPECT_FALSE(max.IsValid("a?b"));
    // This validator has no subject name, so the name placeholder becomes empty and the message
    // starts with a blank.
    EXPECT_EQ(max.GetErrorMessage(), " cannot contain any of the following characters: ?*=\\$");
}

TEST(Validators, PelorinAndFileName)
{
    PelorinVariableNameValidator p;
    // The tab is refused here although NCVariableNameValidator accepts it.
    EXPECT_FALSE(p.IsValid("a\tb"));
    EXPECT_EQ(p.GetErrorMessage(), "A variable ID cannot contain non-printable characters.");
    EXPECT_FALSE(p.IsValid("a[1]"));
    EXPECT_EQ(p.GetErrorMessage(), "A variable ID cannot contain any of the following characters: ~*?\\=[]$");
    EXPECT_TRUE(p.IsValid("a_1"));

    FileNameValidator f;
    EXPECT_FALSE(f.IsValid("a:b"));
    EXPECT_EQ(f.GetErrorMessage(), "A file name cannot contain any of the following characters: \\/:*\"?<>|");
    EXPECT_TRUE(f.IsValid("a.b"));
    EXPECT_EQ(f.GetAllIllegalChars(), "\\/:*\"?<>|");
    EXPECT_TRUE(f.IsValid("line\nfeed")); // only identifier validators refuse controls

    DorvanFilterValidator base("initial");
    EXPECT_EQ(base.GetErrorMessage(), "The string is valid.");
    EXPECT_FALSE(base.IsValid(""));
    EXPECT_EQ(base.GetErrorMessage(), " can not be empty.");
    EXPECT_EQ(base.GetAllIllegalChars(), "");
}

TEST(Validators, FloatValidator)
{
    // The comma and point results below hold only when the point is the decimal separator, so the
    // test stops here otherwise.
    ASSERT_EQ(Locales::GetDecimalSeparator(), Locales::DecSeparator::Point);
    FloatValidator v;
    EXPECT_EQ(v.GetErrorMessage(), "The string is valid.");
    EXPECT_TRUE(v.IsValid("1,5"));
    EXPECT_TRUE(v.IsValid("1.5"));
    // IsValid takes "1,5", but IsValidInput with true as its second argument refuses the comma.
    EXPECT_FALSE(v.IsValidInput("1,5", true));
    EXPECT_TRUE(v.IsValidInput("1.5", true));
    // With false, a lone sign passes because a number can still follow it; a second sign cannot
    // start one.
    EXPECT_TRUE(v.IsValidInput("-", false));
    EXPECT_TRUE(v.IsValidInput("+", false));
    EXPECT_FALSE(v.IsValidInput("--", false));
    EXPECT_FALSE(v.IsValid("abc"));
    EXPECT_EQ(v.GetErrorMessage(), "Invalid floating point value 'abc'.");
    // The text is an argument, never a format.
    EXPECT_FALSE(v.IsValid("%1% %s %d"));
    EXPECT_EQ(v.GetErrorMessage(), "Invalid floating point value '%1% %s %d'.");
    EXPECT_FALSE(v.IsValid(""));
    EXPECT_EQ(v.GetErrorMessage(), "The value cannot be empty.");
    EXPECT_TRUE(v.IsValid("2e3"));
    EXPECT_EQ(v.GetErrorMessage(), "The string is valid.");
    EXPECT_FALSE(v.IsValid("1e999"));
    // Beyond the float range is refused too, and "0x1D" (its D is read as L).
    EXPECT_FALSE(v.IsValid("1e39"));
    // The largest float is about 3.4e38, so 1e39 is refused although a double could hold it.
    EXPECT_EQ(v.GetErrorMessage(), "Invalid floating point value '1e39'.");
    EXPECT_FALSE(v.IsValid("0x1D"));
}

// A null text is an empty text to every validator, also while typing.
TEST(Validators, NullTextIsAnEmptyText)
{
    FloatValidator f;
    NCObservationNameValidator obs;
    NCVariableNameValidator var;
    PelorinVariableNameValidator pelorin;
    FileNameValidator file;
    MaxStringValidator max;
    struct Case
    {
        // Points to one of the locals above and owns nothing. Calling through the base type lets
        // one loop drive all the validators.
        DorvanFilterValidator* validator;
        const char* message;
    } cases[] = {{&f, "The value cannot be empty."},        {&obs, "An observation ID can not be empty."},
                 {&var, "A variable ID can not be empty."}, {&pelorin, "A variable ID can not be empty."},
                 {&file, "A file name can not be empty."},  {&max, " can not be empty."}};
    for (const auto& c : cases) {
        EXPECT_FALSE(c.validator->IsValid(nullptr)) << c.message;
        EXPECT_EQ(c.validator->GetErrorMessage(), c.message);
        // "1" is valid for each validator listed. Checking it replaces the stored message, so the
        // last comparison cannot pass on what the first null check left behind.
        EXPECT_TRUE(c.validator->IsValid("1"));
        EXPECT_FALSE(c.validator->IsValidInput(nullptr, true)) << c.message;
        EXPECT_EQ(c.validator->GetErrorMessage(), c.message);
    }
}

namespace
{
// A message catalogue in the binary form gettext reads (no hash table: the
// texts are looked up by binary search, so they are stored in byte order).
std::string CatalogueBytes(const std::map<std::string, std::string>& texts)
{
    // The result is a 28-byte header, a table of originals, a table of translations and then the
    // text pool. Each table row takes 8 bytes: with 4 texts the tables start at 28 and 60 and the
    // pool at 92.
    std::string out;
    // Writes the low byte first whatever the host's byte order: 28 becomes 1C 00 00 00.
    const auto put32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i)));
    };
    const std::size_t n = texts.size(), originals = 28, translations = originals + 8 * n,
                      strings = translations + 8 * n;
    put32(0x950412de);
    put32(0);
    put32(n);
    put32(originals);
    put32(translations);
    // A hash table size of zero makes gettext fall back to the binary search.
    put32(0);
    put32(strings);
    std::string pool;
    std::vector<std::pair<std::size_t, std::size_t>> keys, values;
    // std::map iterates in the byte order the search needs. Lengths leave out the terminating
    // zero, but the pool stores it: the empty key has length 0 at offset 92, and the next key
    // starts at 93.
    for (const auto& [key, value] : texts) {
        keys.emplace_back(key.size(), strings + pool.size());
        pool += key + '\0';
    }
    // The same iteration order keeps row i of the translations paired with row i of the originals.
    for (const auto& [key, value] : texts) {
        values.emplace_back(value.size(), strings + pool.size());
        pool += value + '\0';
    }
    // The originals must come first, as the header places them at offset 28.
    for (const auto& table : {keys, values})
        for (const auto& [length, offset] : table) {
            put32(length);
            put32(offset);
        }
    return out + pool;
}
} // namespace

// A translation that leaves out a placeholder gives its text; the argument
// is dropped and nothing is thrown. Run in a child process, which alone
// takes the catalogue and the locale.
TEST(Validators, TranslationWithoutPlaceholderGivesItsText)
{
    // The threadsafe style starts the test binary afresh for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the locale exists and each message matches. The stream is a
    // temporary, so the catalogue is flushed and closed before gettext opens it. LANGUAGE is
    // removed because it would take precedence over the locale that is set. The process ID in the
    // folder name keeps parallel runs apart.
    EXPECT_EXIT(
        {
            namespace fs = std::filesystem;
            const fs::path root = fs::temp_directory_path() / ("kr-validators-" + std::to_string(::getpid()));
            const fs::path folder = root / "en_US" / "LC_MESSAGES";
            fs::create_directories(folder);
            std::ofstream(folder / "messages.mo", std::ios::binary)
                << CatalogueBytes({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                   {"%1% can not be empty.", "Nothing entered."},
                                   {"%1% cannot contain any of the following characters: %2%", "%1% is refused."},
                                   {"Invalid floating point value '%1%'.", "Not a number."}});
            ::unsetenv("LANGUAGE");
            ::unsetenv("LC_ALL");
            const bool set = std::setlocale(LC_ALL, "en_US.utf8") != nullptr;
            ::bindtextdomain("messages", root.c_str());
            ::textdomain("messages");
            NCObservationNameValidator obs;
            FileNameValidator file;
            FloatValidator f;
            bool ok = set;
            try {
                ok = ok && !obs.IsValid("  ") && obs.GetErrorMessage() == "Nothing entered.";
                // This translation keeps %1% and drops %2%, so the name is filled in and the list
                // of characters disappears.
                ok = ok && !file.IsValid("a:b") && file.GetErrorMessage() == "A file name is refused.";
                ok = ok && !f.IsValid("abc") && f.GetErrorMessage() == "Not a number.";
            } catch (...) {
                // An exception becomes a failing exit code, and the folder is still removed.
                ok = false;
            }
            fs::remove_all(root);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
