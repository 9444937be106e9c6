/*
 * Checks how a parsed table is split into X and Y blocks and which columns are refused before
 * scaling. Tables come from short CSV texts, and expected failures are compared as the full text
 * of the DemoError thrown, so a change of wording breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Blocks.h"
#include "DemoError.h"

using namespace demo;

namespace
{
CsvTable Table(const std::string& text)
{
    std::istringstream in(text);
    return ReadCsv(in, "t.csv");
}

// Catches DemoError only: an exception of another class leaves the helper and fails the test.
std::string ErrorOf(auto&& f)
{
    try {
        f();
    } catch (const DemoError& e) {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(DemoBlocks, SplitKeepsOrderOfResponses)
{
    // X keeps the table's order, Y the order asked for: row R1 has y1=2 and y2=4, so its Y row is
    // {4, 2}.
    const Blocks b = SplitBlocks(Table("n,a,y1,b,y2\nR1,1,2,3,4\nR2,5,6,7,8\n"), {"y2", "y1"});
    EXPECT_EQ(b.xNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(b.yNames, (std::vector<std::string>{"y2", "y1"}));
    EXPECT_EQ(b.X, (Matrix{{1, 3}, {5, 7}}));
    EXPECT_EQ(b.Y, (Matrix{{4, 2}, {8, 6}}));
    EXPECT_EQ(ErrorOf([&] { SplitBlocks(Table("a,b\n1,2\n"), {"c"}); }), "unknown variable 'c'");
    EXPECT_EQ(ErrorOf([&] { SplitBlocks(Table("a,b\n1,2\n"), {"b", "b"}); }), "variable 'b' is named twice in --y");
    EXPECT_EQ(ErrorOf([&] { SplitBlocks(Table("a\n1\n"), {"a"}); }), "no X variables are left besides the responses");
    EXPECT_EQ(ErrorOf([&] { SelectColumns(Table("a\n1\n"), {"a", "b"}, "n.csv"); }), "n.csv has no variable 'b'");
}

TEST(DemoBlocks, ColumnsThatCannotBeScaled)
{
    // The library scales every column to unit variance: a column without
    // spread, or with fewer than two values, is refused before it sees it.
    const double nan = std::nan("");
    EXPECT_EQ(ErrorOf([&] { CheckSpread({{1, 2}, {1, 3}}, {"flat", "ok"}); }), "variable 'flat' has no variance");
    // The two values differ as doubles (neighbours near 1e6 lie about 1.2e-10 apart), so a test
    // for exact equality would not refuse this column.
    EXPECT_EQ(ErrorOf([&] { CheckSpread({{1e6 + 1e-9}, {1e6}}, {"flat"}); }), "variable 'flat' has no variance");
    EXPECT_EQ(ErrorOf([&] { CheckSpread({{1}, {nan}}, {"one"}); }), "variable 'one' has fewer than 2 values");
    // Values are counted per column: only the first row is complete, yet each column has two
    // values.
    EXPECT_EQ(ErrorOf([&] { CheckSpread({{0, 1}, {nan, 2}, {8, nan}}, {"a", "b"}); }), "no error");
    // The columns are judged in their order, each first by its count.
    EXPECT_EQ(ErrorOf([&] {
                  CheckSpread({{1, nan, 4}, {1, 5, nan}}, {"flat", "one", "none"});
              }),
              "variable 'flat' has no variance");
    EXPECT_EQ(ErrorOf([&] {
                  CheckSpread({{2, nan, 4}, {1, 5, nan}}, {"ok", "one", "none"});
              }),
              "variable 'one' has fewer than 2 values");
}
