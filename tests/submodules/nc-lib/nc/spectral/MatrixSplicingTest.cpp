// Splicing the matrices of filtered datasets: rows appended, columns inserted.
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "utl/Precondition.h"

namespace kr_test_MatrixSplicingTest
{

namespace
{
constexpr float M = -99.0f;
using FilterFixtures::Matrix;
using FilterFixtures::Row;

const NCDataMatrix<float> kSource = Matrix({{11, 12, 13}, {21, 22, 23}, {31, 32, 33}});

std::vector<std::vector<float>> Rows(const NCDataMatrix<float>& X)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= X.SizeRows(); ++r)
        rows.push_back(Row(X, r));
    return rows;
}

// An index outside the matrices or lists breaks the caller's precondition;
// it is found before the target changes, which keeps every value and its
// shape (no row or column inserted and left partly filled).
template <class Splice>
void ExpectRefusedUnchanged(const NCDataMatrix<float>& before, Splice splice, const char* szCase)
{
    SCOPED_TRACE(szCase);
    auto target = before;
    EXPECT_THROW(splice(target), PreconditionViolation);
    EXPECT_EQ(target.SizeRows(), before.SizeRows());
    EXPECT_EQ(target.SizeColumns(), before.SizeColumns());
    EXPECT_EQ(Rows(target), Rows(before));
    EXPECT_EQ(target.GetNumMisVal(), before.GetNumMisVal());
}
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

    // The second chosen row or column is the bad one: the first would have
    // been appended already had the target been changed as it went.
    const NCIntVector badRows{1, 4}, badColumns{1, 0};
    const auto narrow = Matrix({{1, 2}});
    const auto wide = Matrix({{1, 2, 3}});
    ExpectRefusedUnchanged(
        wide, [&](auto& t) { AppendRows(t, kSource, &badRows, nullptr); }, "row outside the source");
    ExpectRefusedUnchanged(
        wide, [&](auto& t) { AppendRows(t, kSource, nullptr, &badColumns); }, "column outside the source");
    ExpectRefusedUnchanged(
        narrow, [&](auto& t) { AppendRows(t, kSource, nullptr, nullptr); }, "three columns into two");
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

    const auto target = Matrix({{1, 2}, {3, 4}});
    ExpectRefusedUnchanged(
        target, [&](auto& t) { InsertColumns(t, kSource, columns, 0, rows); }, "position 0");
    ExpectRefusedUnchanged(
        target, [&](auto& t) { InsertColumns(t, kSource, columns, 4, rows); }, "position past the end");
    ExpectRefusedUnchanged(
        target, [&](auto& t) { InsertColumns(t, kSource, columns, 1, NCIntVector{1}); }, "a row without source");
    ExpectRefusedUnchanged(
        target,
        [&](auto& t) {
            InsertColumns(t, kSource, columns, 1, NCIntVector{1, 9});
        },
        "row outside");
    ExpectRefusedUnchanged(
        target,
        [&](auto& t) {
            InsertColumns(t, kSource, NCIntVector{1, 4}, 1, rows);
        },
        "column outside");
}

TEST(MatrixSplicing, InsertColumnsAtTheirOwnIndexes)
{
    // Edge columns put back at their own places around a kept middle.
    auto target = Matrix({{12}, {22}});
    const NCIntVector columns{1, 3}, rows{1, 2};
    InsertColumns(target, kSource, columns, columns, rows);
    EXPECT_EQ(Row(target, 1), (std::vector<float>{11, 12, 13}));
    EXPECT_EQ(Row(target, 2), (std::vector<float>{21, 22, 23}));

    const auto refused = Matrix({{12}, {22}});
    // Cases that fail at the second entry, after a first insertion.
    ExpectRefusedUnchanged(
        refused,
        [&](auto& t) {
            InsertColumns(t, kSource, NCIntVector{1, 4}, NCIntVector{1, 3}, rows);
        },
        "column outside the source");
    ExpectRefusedUnchanged(
        refused, [&](auto& t) { InsertColumns(t, kSource, columns, NCIntVector{1}, rows); }, "fewer targets");
    ExpectRefusedUnchanged(
        refused,
        [&](auto& t) {
            InsertColumns(t, kSource, columns, NCIntVector{1, 4}, rows);
        },
        "target past the widened target");
    ExpectRefusedUnchanged(
        refused, [&](auto& t) { InsertColumns(t, kSource, columns, columns, NCIntVector{1}); }, "a row without source");
    // A column the target cannot hold at the first entry.
    ExpectRefusedUnchanged(
        refused, [&](auto& t) { InsertColumns(t, kSource, NCIntVector{3}, NCIntVector{3}, rows); }, "first entry");
}
} // namespace kr_test_MatrixSplicingTest
