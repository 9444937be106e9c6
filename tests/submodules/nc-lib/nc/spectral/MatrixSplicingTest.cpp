// Splicing the matrices of filtered datasets: rows appended, columns inserted.
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/util/NCError.h"

namespace kr_test_MatrixSplicingTest
{

namespace
{
constexpr float M = -99.0f;
using FilterFixtures::Matrix;
using FilterFixtures::Row;

const NCDataMatrix<float> kSource = Matrix({{11, 12, 13}, {21, 22, 23}, {31, 32, 33}});
} // namespace

TEST(MatrixSplicing, AppendRows)
{
    auto target = Matrix({{1, 2, 3, 4}});
    AppendRows(target, kSource, nullptr, nullptr);
    ASSERT_EQ(target.SizeRows(), 4);
    EXPECT_EQ(Row(target, 2), (std::vector<float>{11, 12, 13, M}));
    EXPECT_EQ(Row(target, 4), (std::vector<float>{31, 32, 33, M}));

    auto chosen = Matrix({{1, 2}});
    const NCIntVector rows{3, 1}, columns{2, 3};
    AppendRows(chosen, kSource, &rows, &columns);
    EXPECT_EQ(Row(chosen, 2), (std::vector<float>{32, 33}));
    EXPECT_EQ(Row(chosen, 3), (std::vector<float>{12, 13}));
    EXPECT_EQ(chosen.GetNumMisVal(), 0);

    // Indexes outside the matrices are errors and change nothing.
    const NCIntVector badRows{4}, badColumns{0};
    auto narrow = Matrix({{1, 2}});
    EXPECT_THROW(AppendRows(narrow, kSource, &badRows, nullptr), NCError);
    EXPECT_THROW(AppendRows(narrow, kSource, nullptr, &badColumns), NCError);
    EXPECT_THROW(AppendRows(narrow, kSource, nullptr, nullptr), NCError); // three columns into two
    EXPECT_EQ(narrow.SizeRows(), 1);
}

TEST(MatrixSplicing, InsertColumnBlock)
{
    const NCIntVector rows{2, 3}, columns{3, 1};
    auto first = Matrix({{1, 2}, {3, 4}});
    InsertColumns(first, kSource, columns, 1, rows);
    EXPECT_EQ(Row(first, 1), (std::vector<float>{23, 21, 1, 2}));
    EXPECT_EQ(Row(first, 2), (std::vector<float>{33, 31, 3, 4}));
    auto last = Matrix({{1, 2}, {3, 4}});
    InsertColumns(last, kSource, columns, 3, rows);
    EXPECT_EQ(Row(last, 1), (std::vector<float>{1, 2, 23, 21}));

    auto target = Matrix({{1, 2}, {3, 4}});
    EXPECT_THROW(InsertColumns(target, kSource, columns, 4, rows), NCError);
    EXPECT_THROW(InsertColumns(target, kSource, columns, 1, NCIntVector{1}), NCError); // a row without source
    EXPECT_THROW(InsertColumns(target, kSource, columns, 1, NCIntVector{1, 9}), NCError);
    EXPECT_THROW(InsertColumns(target, kSource, NCIntVector{4}, 1, rows), NCError);
    EXPECT_EQ(target.SizeColumns(), 2);
}

TEST(MatrixSplicing, InsertColumnsAtTheirOwnIndexes)
{
    // Edge columns put back at their own places around a kept middle.
    auto target = Matrix({{12}, {22}});
    const NCIntVector columns{1, 3}, rows{1, 2};
    InsertColumns(target, kSource, columns, columns, rows);
    EXPECT_EQ(Row(target, 1), (std::vector<float>{11, 12, 13}));
    EXPECT_EQ(Row(target, 2), (std::vector<float>{21, 22, 23}));

    auto refused = Matrix({{12}, {22}});
    EXPECT_THROW(InsertColumns(refused, kSource, NCIntVector{3}, NCIntVector{3}, rows), NCError);
    EXPECT_THROW(InsertColumns(refused, kSource, columns, NCIntVector{1}, rows), NCError);
    EXPECT_EQ(refused.SizeColumns(), 1);
}
} // namespace kr_test_MatrixSplicingTest
