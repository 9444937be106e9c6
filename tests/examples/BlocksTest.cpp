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

std::string ErrorOf(auto&& f)
{
    try
    {
        f();
    }
    catch (const DemoError& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(DemoBlocks, SplitKeepsOrderOfResponses)
{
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

TEST(DemoBlocks, ScalingTypes)
{
    // Column 0, 4, 8 has mean 4 and standard deviation 4 (n - 1); the missing
    // value stays missing.
    const double nan = std::nan("");
    const Matrix m = {{0}, {4}, {nan}, {8}};
    const struct
    {
        Scaling type;
        double factor;
    } cases[] = {{Scaling::UnitVariance, 0.25}, {Scaling::Pareto, 0.5}, {Scaling::Centre, 1.0}};
    for (const auto& c : cases)
    {
        const ColumnScaling s = ColumnScaling::Fit(m, {"v"}, c.type);
        EXPECT_DOUBLE_EQ(s.centre[0], 4.0);
        EXPECT_DOUBLE_EQ(s.factor[0], c.factor);
        const Matrix scaled = s.Apply(m);
        EXPECT_DOUBLE_EQ(scaled[0][0], -4 * c.factor);
        EXPECT_DOUBLE_EQ(scaled[3][0], 4 * c.factor);
        EXPECT_TRUE(IsMissing(scaled[2][0]));
        const Matrix back = s.Undo(scaled);
        EXPECT_DOUBLE_EQ(back[0][0], 0.0);
        EXPECT_DOUBLE_EQ(back[3][0], 8.0);
    }
}

TEST(DemoBlocks, ColumnsThatCannotBeScaled)
{
    const double nan = std::nan("");
    EXPECT_EQ(ErrorOf([&] { ColumnScaling::Fit({{1, 2}, {1, 3}}, {"flat", "ok"}, Scaling::UnitVariance); }),
              "variable 'flat' has no variance");
    EXPECT_EQ(ErrorOf([&] { ColumnScaling::Fit({{1e6 + 1e-9}, {1e6}}, {"flat"}, Scaling::Centre); }),
              "variable 'flat' has no variance");
    EXPECT_EQ(ErrorOf([&] { ColumnScaling::Fit({{1}, {nan}}, {"one"}, Scaling::Pareto); }),
              "variable 'one' has fewer than 2 values");
}
