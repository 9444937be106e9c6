// Checks against tables written by tests/fixtures/text/gen_text_reference.py
// from Python's own UTF-8 decoder, case folding, float parsing, strftime,
// strptime, html.escape, fnmatch and the grapheme clusters of the regex module.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "utl/DateTimeFormatter.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/HtmlUtil.h"
#include "utl/Locales.h"
#include "utl/Wildcard.h"

namespace
{
// Splits a table into rows of tab-separated cells, skipping blank lines and those that start with
// '#'. A file that cannot be opened is only a non-fatal failure here and gives no rows; the
// callers' row-count assertion then ends the test. An empty cell at the end of a line is lost,
// because getline finds nothing after the last tab.
std::vector<std::vector<std::string>> ReadTable(const char* name)
{
    std::string path = KR_TEST_DATA_DIR;
    path.append("/text/").append(name);
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// Turns pairs of hex digits into bytes, so "c3a9" becomes the two bytes C3 A9. A lone "-" stands
// for the empty string, and an odd last digit is ignored.
std::string FromHex(const std::string& hex)
{
    std::string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}
} // namespace

TEST(TextReference, Utf8CaseFoldAndHash)
{
    // The cells are the text, its validity, its hash, its folded form and the hash without case.
    // Both locales must give the same table values.
    const auto rows = ReadTable("casefold_hash_utf8.tsv");
    ASSERT_GT(rows.size(), 40u);
    for (const std::locale& loc : {std::locale(), Locales::GetInvariantLocale()}) {
        for (const auto& r : rows) {
            // A fatal assertion, because the cells are indexed without further checks below.
            ASSERT_EQ(r.size(), 5u);
            const std::string text = FromHex(r[0]);
            const bool valid = r[1] == "1";
            EXPECT_EQ(DvStdString::IsValidUTF8(text), valid) << r[0];
            // Checked before invalid rows are skipped, so malformed UTF-8 must also hash to the
            // table's number.
            EXPECT_EQ(DvStdString::ComputeCompareHash(text), std::stoul(r[2])) << r[0];
            if (!valid)
                continue;
            const std::string folded = FromHex(r[3]);
            EXPECT_EQ(DvStdString::ToFoldCase(text, loc), folded) << r[0];
            EXPECT_EQ(DvStdString::ComputeCompareNoCaseHash(text, loc), std::stoul(r[4])) << r[0];
            // The comparison has to agree with the folding: a text and its folded form count as
            // equal.
            EXPECT_EQ(DvStdString::CompareNoCase(text, folded, loc), 0) << r[0];
        }
    }
}

TEST(TextReference, StrictNumberParsing)
{
    const auto rows = ReadTable("numbers.tsv");
    ASSERT_GT(rows.size(), 200u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 3u);
        const std::string text = FromHex(r[0]);
        DvString::EParseResult result = DvString::ParseOK;
        const double v = DvString::ToDouble(text.c_str(), result);
        EXPECT_EQ(static_cast<int>(result), std::stoi(r[1])) << "'" << text << "'";
        EXPECT_EQ(v, std::stod(r[2])) << "'" << text << "'";
    }
}

TEST(TextReference, GraphemeClusters)
{
    const auto rows = ReadTable("grapheme_clusters.tsv");
    ASSERT_GT(rows.size(), 250u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 2u);
        const std::string text = FromHex(r[0]);
        const std::wstring wide = boost::locale::conv::utf_to_utf<wchar_t>(text);
        std::string lengths;
        const wchar_t* p = wide.data();
        const wchar_t* end = p + wide.size();
        // Each call starts where the previous cluster ended, and an empty range ends the walk.
        // Lengths are in wchar_t units, so a code point above U+FFFF counts as one where wchar_t
        // has 32 bits and as two where it has 16.
        for (auto c = DvStdString::detail::next_grapheme_cluster<wchar_t>(p, end); c.first != c.second;
             c = DvStdString::detail::next_grapheme_cluster<wchar_t>(c.second, end)) {
            if (!lengths.empty())
                lengths += ',';
            lengths += std::to_string(c.second - c.first);
        }
        EXPECT_EQ(lengths, r[1]) << r[0];
        // One cluster more than there are commas: "1,2,1" has two commas and so three clusters.
        // This form cannot express a count of zero.
        const size_t count = static_cast<size_t>(std::count(r[1].begin(), r[1].end(), ',') + 1);
        EXPECT_EQ(DvStdString::GraphemeClusterCount(text), count) << r[0];
    }
}

TEST(TextReference, DateTimeFormatting)
{
    const auto rows = ReadTable("datetime_format.tsv");
    ASSERT_GT(rows.size(), 200u);
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 4u);
        // The first cell counts microseconds from the start of 1970, so 1000000 is 00:00:01 on
        // that day and a negative number lies before it.
        const boost::posix_time::ptime t = epoch + boost::posix_time::microseconds(std::stoll(r[0]));
        const DvTimeUtl::DateTimeFormatter f(static_cast<DvTimeUtl::EParseType>(std::stoi(r[1])), r[2]);
        EXPECT_EQ(f.Format(t), r[3]) << r[0] << " " << r[2];
    }
}

// Exact formats read as time.strptime reads the matching C format: the fields,
// the names of months and weekdays in any case, the 12-hour clock with AM/PM,
// a fraction of 1 to 3 digits, and the refusal of impossible dates and fields.
TEST(TextReference, DateTimeParsingAgreesWithStrptime)
{
    const auto rows = ReadTable("strptime.tsv");
    ASSERT_GT(rows.size(), 150u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 3u);
        const std::wstring text = boost::locale::conv::utf_to_utf<wchar_t>(FromHex(r[1]));
        // The format cell is plain text, while the text to parse is in hex.
        const DvTimeUtl::DateTimeFormatter f(DvTimeUtl::ExactFormat, r[0]);
        boost::posix_time::ptime t;
        const bool ok = f.Parse(text, t);
        EXPECT_EQ(ok, r[2] != "-") << r[0] << " <- " << FromHex(r[1]);
        // The value is read only if both sides accept the text: "-" marks a refusal and is no time
        // that time_from_string could read.
        if (ok && r[2] != "-") {
            EXPECT_EQ(t, boost::posix_time::time_from_string(r[2])) << r[0] << " <- " << FromHex(r[1]);
        }
    }
}

TEST(TextReference, HtmlEscapeAgreesWithPython)
{
    const auto rows = ReadTable("html_escape.tsv");
    ASSERT_GT(rows.size(), 60u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 2u);
        const std::string original = FromHex(r[0]);
        std::string text = original;
        // Escapes in place, so the original is kept apart for the failure message.
        HtmlUtilities::EscapeToHtml(text);
        EXPECT_EQ(text, FromHex(r[1])) << original;
    }
}

// '*' and '?' as fnmatch reads them, every other character (regular expression
// specials included) literal; '?' takes one code point in the wide form.
TEST(TextReference, WildcardsAgreeWithFnmatch)
{
    const auto rows = ReadTable("wildcard.tsv");
    ASSERT_GT(rows.size(), 120u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 4u);
        const std::string pattern = FromHex(r[0]);
        const std::string text = FromHex(r[1]);
        const std::wstring wpattern = boost::locale::conv::utf_to_utf<wchar_t>(pattern);
        const std::wstring wtext = boost::locale::conv::utf_to_utf<wchar_t>(text);
        // The third cell holds the result for a last argument of true, the fourth the one for
        // false.
        EXPECT_EQ(DvString::WildCardCompare(wpattern.c_str(), wtext.c_str(), true), r[2] == "1")
            << pattern << " ~ " << text;
        EXPECT_EQ(DvString::WildCardCompare(wpattern.c_str(), wtext.c_str(), false), r[3] == "1")
            << pattern << " ~ " << text;
        const std::string both = pattern + text;
        // The cast matters where char is signed: byte C3 would be -61 there and pass as ASCII.
        const bool ascii =
            std::none_of(both.begin(), both.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // In ASCII one char is one code point, so only then must the narrow form give the same
        // answer as the wide one.
        if (ascii) {
            EXPECT_EQ(DvString::WildCardCompare(pattern.c_str(), text.c_str(), true), r[2] == "1")
                << pattern << " ~ " << text;
        }
    }
}
