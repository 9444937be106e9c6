/*
 * Checks the string helpers of DvStdString on UTF-8 and wide text: byte, case-blind, linguistic
 * and number-aware comparison, grapheme clusters, and splitting and joining. Most tests run a
 * table of inputs through one function and compare the sign or value of the result. Where
 * comparisons have matching hashes and transforms, the tests also hold them together, since a
 * container relies on equal texts having equal hashes. Locales are passed explicitly in most
 * places, so that the results do not depend on the machine. Malformed text gives false from the
 * validity check, but an exception from the cluster and number functions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>

#include <boost/format/exceptions.hpp>
#include <boost/locale/conversion.hpp>
#include <boost/locale/encoding_errors.hpp>

#include "utl/DvStdString.h"
#include "utl/Locales.h"

namespace
{
int Sign(int v)
{
    // Reduces a result to -1, 0 or 1, since a comparison promises only its sign.
    return (v > 0) - (v < 0);
}
const std::locale& Inv()
{
    return Locales::GetInvariantLocale();
}
} // namespace

TEST(DvStdStringBytes, CompareContainsStartsEnds)
{
    EXPECT_LT(DvStdString::Compare("ab", "abc"), 0);
    EXPECT_GT(DvStdString::Compare("abd", "abc"), 0);
    EXPECT_EQ(DvStdString::Compare("abc", "abc"), 0);
    // Bytes compare unsigned: a non-ASCII byte sorts after ASCII.
    EXPECT_GT(DvStdString::Compare("\xC3\xA9", "z"), 0);
    // With explicit lengths the texts are compared past the NUL, where b comes before c.
    EXPECT_EQ(DvStdString::Compare(std::string("a\0b", 3), std::string("a\0c", 3)) < 0, true);

    EXPECT_FALSE(DvStdString::StartsWith("ab", "abc"));
    EXPECT_TRUE(DvStdString::StartsWith("abc", "ab"));
    EXPECT_TRUE(DvStdString::EndsWith("abc", ""));
    EXPECT_TRUE(DvStdString::EndsWith("abc", "bc"));
    EXPECT_FALSE(DvStdString::EndsWith("abc", "ab"));
    EXPECT_TRUE(DvStdString::Contains("", ""));
    EXPECT_TRUE(DvStdString::Contains("xabcx", "abc"));
    EXPECT_FALSE(DvStdString::Contains("ab", "abc"));
    EXPECT_TRUE(DvStdString::Empty().empty());
    // The addresses are compared: Empty returns a reference to one and the same object, not to a
    // new string at each call.
    EXPECT_EQ(&DvStdString::Empty(), &DvStdString::Empty());
}

TEST(DvStdStringBytes, ElfHash)
{
    EXPECT_EQ(DvStdString::ComputeCompareHash(""), 0u);
    // Each step is h * 16 + c: 97, then 97 * 16 + 98 = 1650, then 1650 * 16 + 99 = 26499.
    EXPECT_EQ(DvStdString::ComputeCompareHash("abc"), 26499u);
    EXPECT_EQ(DvStdString::ComputeCompareHash("ABC"), 17763u);
    // Long texts exercise the top-bit folding; the value stays below 2^28.
    const std::string longText(200, '\xFF');
    EXPECT_LE(DvStdString::ComputeCompareHash(longText), 0x0FFFFFFFu);
    // Reference: h = (h << 4) + c; g = h & 0xF0000000; h ^= g >> 24; h &= ~g.
    uint32_t h = 0;
    // The bytes are read as unsigned char, because a negative char would change the sum.
    for (unsigned char c : std::string("VariableName_With_A_Long_Text_123")) {
        h = (h << 4) + c;
        // The top four bits are folded into bits 4 to 7 and then cleared, so the next shift by
        // four loses nothing and h stays below 2^28.
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    EXPECT_EQ(DvStdString::ComputeCompareHash("VariableName_With_A_Long_Text_123"), h);
}

TEST(DvStdStringBytes, Utf8Validity)
{
    struct Case
    {
        // A std::string rather than a C string, because one of the cases holds a NUL.
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {std::string("a\0b", 3), true},
        {"\xE2\x82\xAC", true}, // euro sign
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\x80", false},         // overlong NUL
        {"\xE0\x80\xAF", false},     // overlong
        {"\xF0\x80\x80\xAF", false}, // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},             // lone continuation
        {"\xE2\x82", false},         // truncated
        {"\xC3\x28", false},         // bad continuation
        {"\xFF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DvStdString::IsValidUTF8(c.text), c.valid) << ::testing::PrintToString(c.text);
    // The same bytes give two answers. The C string ends at the NUL, so its 0xFF is never seen;
    // the string of length 4 includes it and is not valid.
    EXPECT_TRUE(DvStdString::IsValidUTF8(static_cast<const char*>("ab\0\xFF")));
    EXPECT_FALSE(DvStdString::IsValidUTF8(std::string("ab\0\xFF", 4)));
}

TEST(DvStdStringNoCase, TableOfAsciiAndNonAscii)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    // Folding can change the length, so ß equals SS, and it brings the final ς and σ together, so
    // both spellings of the Greek name are equal.
    const Case cases[] = {
        {"Batch", "BATCH", 0},       {"Straße", "STRASSE", 0}, {"Éclair", "éCLAIR", 0}, {"ΣΊΣΥΦΟΣ", "σίσυφος", 0},
        {"ÅNGSTRÖM", "ångström", 0}, {"abc", "ABD", -1},       {"b", "A", 1},           {"ab", "AB ", -1},
    };
    for (const std::locale& loc : {std::locale(), Inv(), std::locale::classic()}) {
        for (const Case& c : cases) {
            EXPECT_EQ(Sign(DvStdString::CompareNoCase(c.a, c.b, loc)), c.sign) << c.a << " / " << c.b;
            // Texts that compare equal must also have the same hash and the same transform;
            // otherwise an unordered container would keep both, or miss one when looking up the
            // other.
            if (c.sign == 0) {
                EXPECT_EQ(DvStdString::ComputeCompareNoCaseHash(c.a, loc),
                          DvStdString::ComputeCompareNoCaseHash(c.b, loc));
                EXPECT_EQ(DvStdString::GetCompareNoCaseTransform(c.a, loc),
                          DvStdString::GetCompareNoCaseTransform(c.b, loc));
            }
        }
    }
}

TEST(DvStdStringNoCase, AsciiAgreesWithTheConverter)
{
    // Every ASCII character, alone and next to a non-ASCII letter (which
    // takes the converter's path), folds the same way.
    for (int c = 1; c < 128; ++c) {
        const std::string ascii(1, static_cast<char>(c));
        // The added bytes are É, which makes the text non-ASCII while its first byte stays the
        // character under test.
        const std::string mixed = ascii + "\xC3\x89";
        EXPECT_EQ(DvStdString::ToFoldCase(ascii, Inv()), boost::locale::fold_case(ascii, Inv())) << c;
        // Only the first byte is compared, which is the folded ASCII character; the rest belongs
        // to the folded É.
        EXPECT_EQ(DvStdString::ToFoldCase(mixed, Inv()).substr(0, 1), DvStdString::ToFoldCase(ascii, Inv())) << c;
        // Comparing with a capital M must give the same order as folding first and comparing with
        // a small m. The sign of a byte comparison differs for characters between the two cases,
        // such as the underscore.
        EXPECT_EQ(Sign(DvStdString::CompareNoCase(ascii, "M", Inv())),
                  Sign(DvStdString::Compare(boost::locale::fold_case(ascii, Inv()), "m")))
            << c;
    }
    // Here the exact values -1 and 1 are expected, not just the sign.
    EXPECT_EQ(DvStdString::CompareNoCase("ABC", "abcd"), -1);
    EXPECT_EQ(DvStdString::CompareNoCase("abcd", "ABC"), 1);
}

TEST(DvStdStringNoCase, CaseMappingAndContainment)
{
    const std::locale cl = std::locale::classic(); // served by the invariant locale
    // The result may be longer than the input: ß becomes SS.
    EXPECT_EQ(DvStdString::ToUpperCase("straße é", cl), "STRASSE É");
    EXPECT_EQ(DvStdString::ToLowerCase("ÄBC", cl), "äbc");
    EXPECT_EQ(DvStdString::ToFoldCase("ÄBC", cl), "äbc");
    // An e followed by the combining accent U+0301 is composed into the single character é, bytes
    // C3 A9.
    EXPECT_EQ(DvStdString::Normalize("e\xCC\x81", cl), "\xC3\xA9");
    EXPECT_TRUE(DvStdString::ContainsNoCase("Variable WAVELENGTH", "wave", cl));
    EXPECT_TRUE(DvStdString::StartsWithNoCase("ÉTÉ 2024", "été", cl));
    EXPECT_TRUE(DvStdString::EndsWithNoCase("Phase ID", "id", cl));
    EXPECT_FALSE(DvStdString::StartsWithNoCase("ab", "ABC", cl));
}

TEST(DvStdStringCollate, StrengthsAndHashes)
{
    for (const std::locale& loc : {std::locale::classic(), Inv()}) {
        EXPECT_EQ(DvStdString::CollateNoCase("Batch", "BATCH", loc), 0);
        // Collate still tells case apart where CollateNoCase does not, so the two must not share
        // hashes or keys.
        EXPECT_NE(DvStdString::Collate("Batch", "BATCH", loc), 0);
        EXPECT_EQ(DvStdString::ComputeCollateNoCaseHash("Batch", loc),
                  DvStdString::ComputeCollateNoCaseHash("BATCH", loc));
        EXPECT_EQ(DvStdString::GetCollateNoCaseTransform("Batch", loc),
                  DvStdString::GetCollateNoCaseTransform("BATCH", loc));
        EXPECT_EQ(DvStdString::ComputeCollateHash("x", loc), DvStdString::ComputeCollateHash("x", loc));
        // Linguistic order, unlike the byte order: é sorts between e and f.
        EXPECT_LT(DvStdString::Collate("é", "f", loc), 0);
        EXPECT_GT(DvStdString::Collate("é", "e", loc), 0);
        EXPECT_NE(DvStdString::CollateNoCase("é", "e", loc), 0); // accents count at secondary
        // Transforms are sort keys: comparing them as plain strings gives the order of Collate,
        // which saves collating again in a long sort.
        EXPECT_LT(DvStdString::GetCollateTransform("a", loc), DvStdString::GetCollateTransform("b", loc));
    }
}

TEST(DvStdStringNoCase, FunctionObjectsInContainers)
{
    // "ALPHA" is equal to "Alpha" under this order, so the set keeps the first and drops the
    // second: three names out of four.
    std::set<std::string, DvStdString::CompareLessNoCase> names{"beta", "Alpha", "ALPHA", "gamma"};
    EXPECT_EQ(names.size(), 3u);
    // Hash and equality must ignore case together. With a case-sensitive hash, "Temp" and "TEMP"
    // could land in different buckets and both stay.
    std::unordered_set<std::string, DvStdString::CompareNoCaseHash, DvStdString::CompareEqualNoCase> ids{"Temp", "TEMP",
                                                                                                         "pressure"};
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count("temp"), 1u);
    std::unordered_set<std::string, DvStdString::CompareHash, DvStdString::CompareEqual> exact{"Temp", "TEMP"};
    EXPECT_EQ(exact.size(), 2u);
    std::vector<std::string> v{"b", "C", "a"};
    std::sort(v.begin(), v.end(), DvStdString::CompareGreater());
    // In descending byte order the capital C (0x43) comes after b (0x62) and a (0x61); without
    // case it comes first.
    EXPECT_EQ(v, (std::vector<std::string>{"b", "a", "C"}));
    std::sort(v.begin(), v.end(), DvStdString::CompareGreaterNoCase());
    EXPECT_EQ(v, (std::vector<std::string>{"C", "b", "a"}));
}

// ---- Grapheme clusters -------------------------------------------------------

TEST(DvStdStringGrapheme, ClusterCounts)
{
    struct Case
    {
        std::wstring text;
        size_t clusters;
    };
    // The table fixes the cluster rules: a combining mark joins the character before it, CR LF is
    // one cluster but LF CR is two, and Hangul parts join only in syllable order. A whole run of
    // regional indicators is one cluster, so four of them count 1. A control character always
    // stands alone, so a mark after it starts a cluster of its own.
    const Case cases[] = {
        {L"", 0},
        {L"abc", 3},
        {L"e\u0301", 1},
        {L"\r\n", 1},
        {L"\n\r", 2},
        {L"\u1100\u1161\u11A8", 1}, // L V T
        {L"\uAC00\u11A8", 1},       // LV T
        {L"\uAC01\u1161", 2},       // LVT V
        {L"\U0001F1E6\U0001F1E7\U0001F1E8\U0001F1E9", 1},
        {L"\u0007\u0301", 2}, // control before a mark
        {L"\u0E01\u0E33", 1}, // spacing mark
        {L"\u0600a", 2},      // U+0600 is a control here
        {L"a\u200Db", 2},     // ZWJ extends the a only
        {L"\u00ADa", 2},
        {L"x\U000E0100y", 2}, // variation selector supplement
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DvStdString::GraphemeClusterCount(c.text), c.clusters) << ::testing::PrintToString(c.text);
        // The UTF-8 form gives the same count.
        std::string u8;
        // Encodes the text by hand, so that the check does not depend on a converter. Each wchar_t
        // is taken as a whole code point, which holds where wchar_t has 32 bits, as on Linux.
        for (wchar_t w : c.text) {
            const auto cp = static_cast<uint32_t>(w);
            if (cp < 0x80) {
                u8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                // Two bytes, for example U+0301: 0x301 >> 6 is 0x0C, giving CC, and the low six
                // bits are 1, giving 81.
                u8 += static_cast<char>(0xC0 | (cp >> 6));
                u8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                u8 += static_cast<char>(0xE0 | (cp >> 12));
                u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                u8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                // Four bytes, for example U+1F1E6, which becomes F0 9F 87 A6.
                u8 += static_cast<char>(0xF0 | (cp >> 18));
                u8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                u8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        EXPECT_EQ(DvStdString::GraphemeClusterCount(u8), c.clusters) << ::testing::PrintToString(u8);
    }
}

TEST(DvStdStringGrapheme, PropertyTableRows)
{
    using namespace DvStdString::detail;
    const auto* first = grapheme_cluster_break_data;
    // Points one past the last row, so last[-1] is the final row and the pair can be passed as a
    // range.
    const auto* last = first + grapheme_cluster_break_data_size;
    struct Case
    {
        uint32_t cp;
        grapheme_cluster_break value;
    };
    // Mostly the first and last code points of ranges, where a wrong row boundary would show.
    // Hangul syllables without a final consonant come every 28 code points from U+AC00: U+AC1C is
    // the second and U+D788 the last, and those between, such as U+AC01, are LVT.
    const Case cases[] = {
        {0x0, gcb_Control},
        {0x9, gcb_Control},
        {0xA, gcb_LF},
        {0xD, gcb_CR},
        {0x41, gcb_Other},
        {0x7F, gcb_Control},
        {0x9F, gcb_Control},
        {0xAD, gcb_Control},
        {0x300, gcb_Extend},
        {0x36F, gcb_Extend},
        {0x604, gcb_Control},
        {0x61C, gcb_Other},
        {0xE31, gcb_Extend},
        {0xE33, gcb_SpacingMark},
        {0xE3A, gcb_Extend},
        {0x1100, gcb_L},
        {0xA97C, gcb_L},
        {0x11A7, gcb_V},
        {0xD7C6, gcb_V},
        {0x11A8, gcb_T},
        {0xD7FB, gcb_T},
        {0xAC00, gcb_LV},
        {0xAC1C, gcb_LV},
        {0xD788, gcb_LV},
        {0xAC01, gcb_LVT},
        {0xD7A3, gcb_LVT},
        {0x200B, gcb_Control},
        {0x200C, gcb_Extend},
        {0x200D, gcb_Extend},
        {0x2065, gcb_Control},
        {0x206F, gcb_Control},
        {0xFEFF, gcb_Control},
        {0xFFFB, gcb_Control},
        {0xFE0F, gcb_Extend},
        {0xFE26, gcb_Extend},
        {0xFF9F, gcb_Extend},
        {0xD800, gcb_Control},
        {0xDFFF, gcb_Control},
        {0x1F1E6, gcb_Regional_Indicator},
        {0x1F1FF, gcb_Regional_Indicator},
        {0xE0000, gcb_Control},
        {0xE00FF, gcb_Control},
        {0xE0100, gcb_Extend},
        {0xE01EF, gcb_Extend},
        {0xE01F0, gcb_Control},
        {0xE0FFF, gcb_Control},
        {0x19B0, gcb_SpacingMark},
        {0x19C1, gcb_Other},
        {0x19C9, gcb_SpacingMark},
        {0x1CF2, gcb_SpacingMark},
        {0x102B, gcb_Other},
        {0x1031, gcb_SpacingMark},
        {0x180E, gcb_Other},
        {0x10FFFF, gcb_Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_grapheme_cluster_break(first, last, c.cp), c.value) << std::hex << c.cp;
    // The rows must start at strictly falling code points. A new row put in the wrong place, or a
    // start given twice, stops the test here.
    for (size_t i = 1; i < grapheme_cluster_break_data_size; ++i)
        ASSERT_GT(first[i - 1].first, first[i].first);
    // The final row starts at 0, so no code point lies below the table.
    EXPECT_EQ(last[-1].first, 0u);
}

TEST(DvStdStringGrapheme, SubStringAndInvalidInput)
{
    // The literal is split before the b because b is a hex digit and would be read as part of the
    // escape. The text has four bytes but two clusters: an a with its accent, and b.
    const std::string text = "a\xCC\x81"
                             "b";
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(text, 0, 1), "a\xCC\x81");
    // Position and count are in clusters, not bytes: cluster 1 is the b, which is byte 3. A count
    // past the end is cut short, and a start past the end gives an empty text.
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(text, 1, 1), "b");
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(text, 1, 5), "b");
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(text, 7, 1), "");
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(text, 0, 0), "");
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(std::string(), 0, 3), "");
    EXPECT_EQ(DvStdString::GraphemeClusterSubString(std::wstring(L"xe\u0301y"), 1, 1), L"e\u0301");
    // Malformed text throws instead of being counted: a sequence cut off at the end, an encoded
    // surrogate and, in wide text, a lone surrogate or a value above U+10FFFF.
    EXPECT_THROW(DvStdString::GraphemeClusterCount(std::string("ab\xE2\x82")), boost::locale::conv::conversion_error);
    EXPECT_THROW(DvStdString::GraphemeClusterCount(std::string("\xED\xA0\x80")), boost::locale::conv::conversion_error);
    EXPECT_THROW(DvStdString::GraphemeClusterCount(std::wstring(1, wchar_t(0xD800))),
                 boost::locale::conv::conversion_error);
    EXPECT_THROW(DvStdString::GraphemeClusterCount(std::wstring(1, wchar_t(0x110000))),
                 boost::locale::conv::conversion_error);
}

// ---- Numeric-aware comparison -------------------------------------------------

TEST(DvStdStringNumber, NaturalOrderTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    // Runs of digits compare by value, so 2 comes before 10 and "1.5" before "1.10", as 5 is less
    // than 10. With equal values the run with more leading zeros comes later, and that decides at
    // once: "a001b" is after "a1c" although b is before c. A minus is an ordinary character, so
    // "-3" comes after "-2".
    const Case cases[] = {
        {"a2", "a10", -1},
        {"a10", "a9", 1},
        {"Batch 9", "Batch 10", -1},
        {"007", "7", 1},
        {"a07", "a7", 1},
        {"0", "00", -1},
        {"0", "5", -1},
        {"10", "9", 1},
        {"123", "124", -1},
        {"1000", "999", 1},
        {"1.5", "1.10", -1},
        {"-3", "-2", 1},
        {"x1", "xa", -1},
        {"abc", "abc", 0},
        {"abc", "abcd", -1},
        {"a001b", "a1c", 1},
        {"12a", "12b", -1},
        {"", "", 0},
        {"", "a", -1},
        {"e\xCC\x81"
         "2",
         "e\xCC\x81"
         "10",
         -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(DvStdString::CompareNumber(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        // Swapping the arguments must turn the sign round, which sorting relies on.
        EXPECT_EQ(Sign(DvStdString::CompareNumber(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
    EXPECT_EQ(DvStdString::CompareNumberNoCase("FILE10", "file10"), 0);
    // With case kept, F (0x46) comes before f (0x66).
    EXPECT_LT(DvStdString::CompareNumber("FILE10", "file10"), 0);
    // ß is one cluster and SS is two, so the texts differ here although CompareNoCase calls Straße
    // and STRASSE equal.
    EXPECT_EQ(DvStdString::CompareNumberNoCase("Straße 2", "STRASSE 2", std::locale::classic()) == 0,
              false); // cluster by cluster: ß against S, then e against S ...
    // This comparison ends at a NUL, unlike Compare, so the different last letters are not seen.
    EXPECT_EQ(DvStdString::CompareNumber(std::string("ab\0z", 4), std::string("ab\0y", 4)), 0);
    EXPECT_THROW(DvStdString::CompareNumber("a\xFF", "ab"), boost::locale::conv::conversion_error);

    std::vector<std::string> v{"obs10", "Obs2", "obs1", "OBS02"};
    std::stable_sort(v.begin(), v.end(), DvStdString::CompareNumberLessNoCase());
    // Without case, Obs2 and OBS02 have the same value, and the leading zero puts OBS02 second;
    // both come before obs10.
    EXPECT_EQ(v, (std::vector<std::string>{"obs1", "Obs2", "OBS02", "obs10"}));
}

// ---- Splitting, joining, list formatting ---------------------------------------

TEST(DvStdStringSplit, SplitStringForms)
{
    // SplitString returns the text before the first separator and removes that text and the
    // separator from its argument. Without a separator it returns everything and leaves the
    // argument empty.
    std::string s = "a/b/c";
    EXPECT_EQ(DvStdString::SplitString(s, '/'), "a");
    EXPECT_EQ(s, "b/c");
    EXPECT_EQ(DvStdString::SplitString(s, '/'), "b");
    EXPECT_EQ(DvStdString::SplitString(s, '/'), "c");
    EXPECT_EQ(s, "");
    // An empty rest gives an empty piece again and again, so a loop must test the rest, not the
    // piece, to know when to stop.
    EXPECT_EQ(DvStdString::SplitString(s, '/'), "");
    s = std::string("x\0y", 3);
    EXPECT_EQ(DvStdString::SplitString(s, '\0'), "x");
    EXPECT_EQ(s, "y");
    s = "a,b;c";
    // The C string form is a set of characters: whichever comes first in the text splits it, here
    // the comma although the set begins with the semicolon.
    EXPECT_EQ(DvStdString::SplitString(s, ";,"), "a");
    EXPECT_EQ(s, "b;c");

    // The view form moves the view along and copies nothing, so the text behind it must outlive
    // both the pieces and the rest.
    boost::string_ref r("x/y");
    EXPECT_EQ(DvStdString::SplitString(r, '/'), "x");
    EXPECT_EQ(r, "y");
    EXPECT_EQ(DvStdString::SplitString(r, '/'), "y");
    EXPECT_TRUE(r.empty());
    boost::string_ref r2("p;q,r");
    EXPECT_EQ(DvStdString::SplitString(r2, ",;"), "p");
    EXPECT_EQ(r2, "q,r");
    // With an empty set nothing separates, so the whole rest comes back.
    EXPECT_EQ(DvStdString::SplitString(r2, ""), "q,r");
    EXPECT_TRUE(r2.empty());
}

TEST(DvStdStringSplit, SplitTokenizeReplaceJoin)
{
    // Here the separator is a whole string, not a set. A separator at the end leaves an empty last
    // piece, an empty text gives one empty piece, and an empty separator splits nothing.
    EXPECT_EQ(DvStdString::Split("a--b--", "--"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(DvStdString::Split("", "--"), (std::vector<std::string>{""}));
    EXPECT_EQ(DvStdString::Split("abc", ""), (std::vector<std::string>{"abc"}));

    int pos = 0;
    const std::string t = ",,a,,b,";
    // Tokenize skips delimiters before a token, so it gives no empty ones. The a is at index 2 and
    // its delimiter at 3, so pos becomes 4, where the next search starts.
    EXPECT_EQ(DvStdString::Tokenize(t, ",", pos), "a");
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(DvStdString::Tokenize(t, ",", pos), "b");
    // The b is followed only by the final delimiter, so the end is reached and pos becomes -1; a
    // further call then gives an empty text.
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(DvStdString::Tokenize(t, ",", pos), "");
    pos = 0;
    EXPECT_EQ(DvStdString::Tokenize("x y", " ", pos), "x");
    EXPECT_EQ(DvStdString::Tokenize("x y", " ", pos), "y");
    EXPECT_EQ(pos, -1);

    std::string s = "aaa";
    // The search goes on after the text just put in; otherwise replacing a by aa would never end.
    // Three replacements give six letters.
    EXPECT_EQ(DvStdString::Replace(s, "a", "aa"), 3);
    EXPECT_EQ(s, "aaaaaa");
    s = "abc";
    EXPECT_EQ(DvStdString::Replace(s, "x", "y"), 0);
    // An empty search text is found nowhere, so nothing is replaced and the count is 0.
    EXPECT_EQ(DvStdString::Replace(s, "", "y"), 0);
    EXPECT_EQ(DvStdString::Replace(s, "b", ""), 1);
    EXPECT_EQ(s, "ac");

    EXPECT_EQ(DvStdString::Join({"one"}, ", "), "one");
    EXPECT_EQ(DvStdString::Join({}, ", "), "");
    // Empty entries keep their place and their separators.
    EXPECT_EQ(DvStdString::Join({"a", "", "c"}, ";"), "a;;c");
}

// A null C string in place of a separator set, delimiters or a search text
// matches nothing, as an empty one does; a null replacement text is empty.
TEST(DvStdStringSplit, NullCStringsMatchNothing)
{
    using namespace DvStdString;
    // Each case puts the returned value and the changed argument into one text, parted by a bar,
    // so a single comparison checks both.
    struct Case
    {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    };
    const Case cases[] = {
        {"SplitString of a string at a null set",
         [] {
             std::string s = "a,b";
             const std::string head = SplitString(s, static_cast<const char*>(nullptr));
             return head + "|" + s;
         },
         "a,b|"},
        {"SplitString of a view at a null set",
         [] {
             boost::string_ref r("x;y");
             const boost::string_ref head = SplitString(r, static_cast<const char*>(nullptr));
             return std::string(head) + "|" + std::string(r);
         },
         "x;y|"},
        {"Tokenize with null delimiters",
         [] {
             int pos = 0;
             const std::string token = Tokenize("a b", nullptr, pos);
             // The whole text is one token and pos is -1, so a loop over tokens ends after it.
             return token + "|" + std::to_string(pos);
         },
         "a b|-1"},
        {"Replace of a null search text",
         [] {
             std::string s = "abc";
             const int n = Replace(s, nullptr, "x");
             return std::to_string(n) + "|" + s;
         },
         "0|abc"},
        {"Replace by a null text",
         [] {
             // Both b are removed and counted, which leaves "ac".
             std::string s = "abcb";
             const int n = Replace(s, "b", nullptr);
             return std::to_string(n) + "|" + s;
         },
         "2|ac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(DvStdStringSplit, FormatStringVectorForms)
{
    using DvStdString::FormatStringVector;
    const std::vector<std::string> abc{"a", "b", "c"};
    EXPECT_EQ(FormatStringVector({"a"}, nullptr, nullptr), "a");
    // Null separators stand for the defaults: a comma and a space between entries, and " and "
    // before the last.
    EXPECT_EQ(FormatStringVector({"a", "b"}, nullptr, nullptr), "a and b");
    EXPECT_EQ(FormatStringVector(abc, nullptr, nullptr, 3), "a, b and c");
    // Above the limit only the first entries are listed, followed by the separator and three dots;
    // the word before the last entry is then not used. A list exactly as long as the limit is
    // written in full.
    EXPECT_EQ(FormatStringVector(abc, nullptr, nullptr, 2), "a, b, ...");
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back(std::to_string(i));
    EXPECT_EQ(FormatStringVector(eleven, ",", nullptr, 10), "0,1,2,3,4,5,6,7,8,9,...");
    const std::vector<std::string> five{"a", "b", "c", "d", "e"};
    // A text given for the cut replaces the separator and the dots, and %1% in it is the number of
    // entries left out: 5 - 2 = 3. Without %1% it is added as it stands.
    EXPECT_EQ(FormatStringVector(five, nullptr, nullptr, 2, " and %1% more"), "a, b and 3 more");
    EXPECT_EQ(FormatStringVector(five, nullptr, nullptr, 2, " etc"), "a, b etc");
    EXPECT_EQ(FormatStringVector(five, std::string(", "), std::string(" or "), 2), "a, b, ...");
    // A limit of 0 still shows one entry.
    EXPECT_EQ(FormatStringVector(five, nullptr, nullptr, 0), "a, ...");
    // The text is used as a Boost format string, so a stray percent sign in it reaches the caller
    // as an exception.
    EXPECT_THAT([&] { FormatStringVector(five, nullptr, nullptr, 2, "%1"); },
                testing::ThrowsMessage<boost::io::bad_format_string>(testing::HasSubstr("ill-formed")));
}
