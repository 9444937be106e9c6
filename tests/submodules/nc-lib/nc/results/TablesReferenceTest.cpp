// Checks against the cases written by tests/fixtures/tables/gen_tables_reference.py
// (numpy's lexsort and argsort, Python's '%g', dicts and sets).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "nc/results/ProjectData.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"

namespace kr_test_TablesReferenceTest
{

namespace
{
// Returns the tab-separated fields of each line, skipping blank lines and lines that start with
// '#'. A file that cannot be opened records a test failure and gives no rows.
std::vector<std::vector<std::string>> ReadTable(const std::string& name)
{
    std::string path = KR_TEST_DATA_DIR;
    path += "/tables/";
    path += name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream ls(line);
        while (std::getline(ls, field, '\t'))
            fields.push_back(field);
        // std::getline yields no field after a final tab, so the empty last field is added by
        // hand. Without it a row whose last list is empty would be one field short.
        if (!line.empty() && line.back() == '\t')
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// An empty text gives no items, which is how the reference files write an empty list. Unlike in
// ReadTable, a trailing comma adds no empty item.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    if (s.empty())
        return out;
    std::string item;
    std::istringstream is(s);
    while (std::getline(is, item, ','))
        out.push_back(item);
    return out;
}

std::vector<int> Ints(const std::string& s)
{
    std::vector<int> out;
    for (const auto& t : Split(s))
        out.push_back(std::stoi(t));
    return out;
}

std::vector<int> ToStd(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// The files hold floats as hexadecimal bit patterns, so no decimal rounding gets between the
// reference and the test: "3f800000" gives exactly 1.0f.
float FromBits(const std::string& hex)
{
    const std::uint32_t u = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
} // namespace

TEST(TablesReferenceTest, IdentifierToleranceMatchesTheReferenceCases)
{
    const auto rows = ReadTable("tolerance.tsv");
    // Without a minimum count, an empty table would pass the loop without checking anything.
    ASSERT_GT(rows.size(), 40u);
    for (const auto& r : rows) {
        const float a = FromBits(r[0]);
        const float b = FromBits(r[1]);
        EXPECT_EQ(ColumnIDs::IsEqualFloatID(a, b), r[2] == "1") << a << " " << b;
        // The comparison must not depend on the order of its arguments, so each pair is tested
        // both ways.
        EXPECT_EQ(ColumnIDs::IsEqualFloatID(b, a), r[2] == "1") << b << " " << a;
    }
}

TEST(TablesReferenceTest, FloatColumnsAndValuesPrintLikePercentG)
{
    auto p = TableTestProject::Make();
    const auto rows = ReadTable("printg.tsv");
    // Every case becomes one column, used both as the column's identifier and as its cell in a
    // one-row matrix, so two separate printing paths are held to the same text. File rows count
    // from 0 and columns from 1, hence the + 1.
    NCFloatVector values(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        values(static_cast<int>(i) + 1, FromBits(rows[i][0]));
    const ColumnIDs ids(values, "x", *p, ColumnIDs::Float, 0, nullptr);
    NCFloatMatrix m(1, values.Size());
    m.SetRow(1, values);
    const ProjectData data(RowIDs("r", *p), ids, m);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ids.GetName(static_cast<int>(i) + 1, 1), rows[i][1]);
        EXPECT_EQ(data.GetDataAsString(1, static_cast<int>(i) + 1), rows[i][1]);
    }
}

TEST(TablesReferenceTest, SortByRowsEqualsLexsort)
{
    auto p = TableTestProject::Make();
    const auto rows = ReadTable("sortbyrows.tsv");
    ASSERT_EQ(rows[0][0], "matrix");
    const int nRows = std::stoi(rows[0][1]);
    const int nCols = std::stoi(rows[0][2]);
    NCFloatMatrix m(nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            m(r, c, std::stof(rows[static_cast<size_t>(r)][static_cast<size_t>(c - 1)]));
    NCStringVector names(nCols);
    for (int c = 1; c <= nCols; ++c)
        names(c, 'c' + std::to_string(c));
    NCStringVector rowNames(nRows);
    const ColumnIDs columns(names, "h", *p, ColumnIDs::String, 0);
    int iCases = 0;
    for (size_t i = static_cast<size_t>(nRows) + 1; i < rows.size(); ++i, ++iCases) {
        const auto& c = rows[i];
        ASSERT_EQ(c[0], "case");
        // Sorting reorders the table in place, so each case builds a new one and m keeps the
        // original order to compare with.
        ProjectData data(RowIDs(rowNames, *p, nullptr, nullptr, nullptr), columns, m);
        IntegerList list;
        for (int r : Ints(c[1]))
            list.push_back(r);
        const std::vector<int> expected = Ints(c[3]);
        data.SortByRows(list, c[2] == "1");
        // The table's columns end in the reference order, values and names alike.
        for (int k = 1; k <= nCols; ++k) {
            // The reference lists, for each new position, the column's former one. If it begins
            // with 3, the first column must now be called "c3" and hold the values of column 3 of
            // m.
            const int former = expected[static_cast<size_t>(k - 1)];
            EXPECT_EQ(data.mColumnIDs.GetName(k, 1), 'c' + std::to_string(former)) << c[1] << " " << c[2];
            for (int r = 1; r <= nRows; ++r)
                EXPECT_EQ(data.mData[r][k], m[r][former]);
        }
    }
    // Makes sure that the loop really reached all the cases in the file.
    EXPECT_EQ(iCases, 8);
}

TEST(TablesReferenceTest, TextIntersectionsAndDifferencesEqualDictsAndSets)
{
    auto p = TableTestProject::Make();
    // The fields are the two lists, the positions of the common items in each, and the positions
    // of the items found in only one of them.
    for (const auto& c : ReadTable("intersect.tsv")) {
        const ColumnIDs a(NCStringVector(Split(c[0])), "h", *p, ColumnIDs::String, 0);
        const ColumnIDs b(NCStringVector(Split(c[1])), "h", *p, ColumnIDs::String, 0);
        NCIntVector thisPos, otherPos;
        const int r = a.InterSection(b, thisPos, otherPos, false);
        const std::vector<int> tp = Ints(c[2]);
        // With nothing in common, InterSection returns 0 and leaves the positions empty, and
        // Difference returns false, so its two lists are compared only when there is an overlap.
        if (tp.empty()) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(thisPos.Size(), 0);
        } else {
            EXPECT_EQ(r, 1) << c[0] << " | " << c[1];
            EXPECT_EQ(ToStd(thisPos), tp);
            EXPECT_EQ(ToStd(otherPos), Ints(c[3]));
        }
        NCIntVector thisDiff, otherDiff;
        const bool bDiff = a.Difference(b, thisDiff, otherDiff);
        EXPECT_EQ(bDiff, !tp.empty());
        if (bDiff) {
            EXPECT_EQ(ToStd(thisDiff), Ints(c[4]));
            EXPECT_EQ(ToStd(otherDiff), Ints(c[5]));
        }
    }
}
} // namespace kr_test_TablesReferenceTest
