/*
 * Checks that the matrix keeps two promises after a write: exact counts of missing cells (those
 * equal to -99) per row, column and in total, and copies that do not see each other's changes.
 * WriteOps is one table of writes replayed by two tests, on an ordinary matrix and on one held in
 * a single block. The one-block tests compare against an ordinary matrix given the same writes,
 * then drop the matrix while rows copied from it live on. Matrix indices start at 1, while the
 * vectors from Values and ColCounts start at 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using ctest::CountsExact;
using ctest::FV;
using ctest::Mat;
using ctest::Values;
using FM = NCDataMatrix<float>;
using Rows = std::vector<std::vector<float>>;
using IV = std::vector<int>;

using ctest::ColCounts;

TEST(DataMatrix, Construction)
{
    // Filling with -99 makes each cell missing, so the counts must start full: 3 per column over 3
    // rows, 6 in total.
    FM a(3, 2, -99);
    EXPECT_EQ(a.GetNumMisVal(), 6);
    EXPECT_EQ(ColCounts(a), (IV{3, 3}));
    FM b(3, 2, 0);
    EXPECT_EQ(b.GetNumMisVal(), 0);
    EXPECT_EQ(ColCounts(b), (IV{0, 0}));
    // A matrix without rows still has its columns, so the column counts hold four zeros and are
    // not empty.
    FM c(0, 4, -99);
    EXPECT_EQ(c.SizeRows(), 0);
    EXPECT_EQ(ColCounts(c), (IV{0, 0, 0, 0}));
    EXPECT_EQ(c.GetNumMisVal(), 0);
    FM d;
    EXPECT_EQ(d.SizeRows(), 0);
    EXPECT_EQ(d.RowCapacity(), 0);
    for (const FM* m : {&a, &b, &c, &d})
        EXPECT_TRUE(CountsExact(*m));
    try {
        (void)a[4];
        // Reached only if the access did not throw. Row 4 is one past the last of 3 rows, and row
        // indices run from 1 to the row count.
        FAIL();
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "iRow > 0 && iRow <= miNumRows");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/mat/DataMatrix");
    }
}

// A negative size never forms a matrix: a negative row count (or a negative
// column count without rows) is refused by the matrix, and with rows a
// negative column count fails the first row's insertion. SetSize refuses
// either before it changes anything.
TEST(DataMatrix, NegativeSizesAreRefused)
{
    // FailedCheck gives the failed condition and its source joined by " @ ", so the cases tell
    // which class refused the size as well as that it was refused.
    const std::string kMatrix = "iRows >= 0 && iCols >= 0 @ DataMatrix";
    struct Case
    {
        int rows, cols;
        std::string failure;
    };
    const Case cases[] = {{-1, 2, kMatrix},
                          {-1, 0, kMatrix},
                          {-1, -1, kMatrix},
                          {0, -1, kMatrix},
                          {2, -1, "iNum > -1 @ DataVector"},
                          {1, -3, "iNum > -1 @ DataVector"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        EXPECT_EQ(ctest::FailedCheck([&] { FM m(c.rows, c.cols, 1.0f); }), c.failure);
        // The same size is tried with a missing fill value too, so the refusal does not depend on
        // which value the cells would get.
        EXPECT_EQ(ctest::FailedCheck([&] { FM m(c.rows, c.cols, -99.0f); }), c.failure);
        FM m = Mat<float>({{1, -99}, {3, 4}});
        // This copy makes the row array shared. ShareCount staying at 2 below proves that the
        // refused SetSize did not split the storage before checking its arguments.
        const FM share(m);
        EXPECT_EQ(ctest::FailedCheck([&] { m.SetSize(c.rows, c.cols); }), kMatrix);
        EXPECT_EQ(Values(m), (Rows{{1, -99}, {3, 4}}));
        EXPECT_EQ(ColCounts(m), (IV{0, 1}));
        EXPECT_TRUE(CountsExact(m));
        EXPECT_EQ(m.ShareCount(), 2);
    }
}

// Sizes whose element count does not fit the matrix's int counts are refused
// before anything is allocated (46341^2 overflows a 32-bit product; 65536 x
// 65537 would need 17 GB), and a refused resize leaves the matrix as it was.
TEST(DataMatrix, OversizedShapesAreRefusedBeforeAllocating)
{
    // The shapes wrap differently in 32 bits. 2147483647 x 2 would wrap to -2, which a sign test
    // catches, but 65536 x 65537 = 4295032832 would wrap to 65536, a believable positive count.
    // The check therefore cannot rely on the sign of an int product.
    for (const auto& [r, c] : {std::pair{46341, 46341}, {65536, 65537}, {2147483647, 2}, {2, 2147483647}}) {
        SCOPED_TRACE(testing::Message() << r << " x " << c);
        EXPECT_THROW(NCDataMatrix<float>(r, c), NCError);
        NCDataMatrix<float> m(2, 3, 1.0f);
        EXPECT_THROW(m.SetSize(r, c), NCError);
        EXPECT_THROW(m.Resize(r, c), NCError);
        EXPECT_EQ(m.SizeRows(), 2);
        EXPECT_EQ(m.SizeColumns(), 3);
        // The last cell is read as well as the sizes, so a resize that kept the dimensions but
        // lost the rows would be noticed.
        EXPECT_EQ(m[2][3], 1.0f);
        EXPECT_EQ(m.GetNumMisVal(), 0);
    }
    NCDataMatrix<double> m(2, 3, -99.0);
    // The columns would become 3 + 1073741823 = 1073741826, which fits an int, but two such rows
    // need 2147483652 elements, just over the int limit of 2147483647.
    EXPECT_THROW(m.InsertColumns(1, 1073741823), NCError); // 2 x (2^30 + 2)
    // Here the row count alone overflows: 2 + 2147483646 is 2147483648, one more than an int
    // holds.
    EXPECT_THROW(m.InsertRows(2, 2147483646), NCError);
    EXPECT_EQ(m.SizeRows(), 2);
    EXPECT_EQ(m.SizeColumns(), 3);
    EXPECT_EQ(m.GetNumMisVal(), 6);
}

TEST(DataMatrix, ElementWriteCounts)
{
    FM m(3, 2, 0);
    // An element write compares the old and the new value: present to missing adds one to the row,
    // column and total counts.
    m(2, 1, -99);
    EXPECT_EQ(m[2].GetNumMisVal(), 1);
    EXPECT_EQ(ColCounts(m), (IV{1, 0}));
    EXPECT_EQ(m.GetNumMisVal(), 1);
    // Writing -99 over -99 must leave the counts alone. A write that only looked at the new value
    // would count this cell twice.
    m(2, 1, -99);
    EXPECT_EQ(m.GetNumMisVal(), 1);
    m(2, 1, 5);
    EXPECT_EQ(ColCounts(m), (IV{0, 0}));
    EXPECT_EQ(m.GetNumMisVal(), 0);
    // Both indices are checked, each tried one past its end on the 3 x 2 matrix.
    EXPECT_THROW(m(4, 1, 1.f), PreconditionViolation);
    EXPECT_THROW(m(1, 3, 1.f), PreconditionViolation);
    EXPECT_TRUE(CountsExact(m));
}

TEST(DataMatrix, CopyOnWriteTwoLevels)
{
    // Sharing has two levels: matrices share the array of rows, and separate row arrays can still
    // share the buffers of single rows.
    FM a = Mat<float>({{1, 2}, {3, -99}, {5, 6}});
    FM b(a);
    EXPECT_EQ(a.ShareCount(), 2);
    // The write gives b its own row array, then its own buffer for row 2, and turns a missing cell
    // into a present one. Both share counts drop to 1, while a keeps its -99 and its count.
    b(2, 2, 4);
    EXPECT_EQ(Values(a), (Rows{{1, 2}, {3, -99}, {5, 6}}));
    EXPECT_EQ(a.GetNumMisVal(), 1);
    EXPECT_EQ(ColCounts(a), (IV{0, 1}));
    EXPECT_EQ(b.GetNumMisVal(), 0);
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(b.ShareCount(), 1);
    // Only the written row got its own buffer.
    EXPECT_EQ(a[1].GetBuffer(), b[1].GetBuffer());
    EXPECT_NE(a[2].GetBuffer(), b[2].GetBuffer());
    // The column counts are stored in a vector of their own, which must be split too, or the write
    // through b would change the counts a reports.
    EXPECT_NE(a.GetColumnMisVal().GetBuffer(), b.GetColumnMisVal().GetBuffer());
    // ForceUnlink also separates rows that were not written, which raw pointer access needs before
    // it changes cells.
    b.ForceUnlink();
    EXPECT_NE(a[1].GetBuffer(), b[1].GetBuffer());
}

using Op = std::function<void(FM&)>;

// Every write operation of the matrix, on a 3 x 3 matrix.
const std::vector<std::pair<const char*, Op>>& WriteOps()
{
    // Built once and replayed by two tests. Each operation must work on a 3 x 3 matrix holding {1,
    // -99, 3}, {-99, 5, 6}, {7, 8, -99}, so that each row and column starts with exactly one
    // missing cell.
    static const std::vector<std::pair<const char*, Op>> ops = {
        {"element missing", [](FM& m) { m(1, 2, -99); }},
        {"element present", [](FM& m) { m(2, 1, 7); }},
        {"SetSize same", [](FM& m) { m.SetSize(3, 3); }},
        {"SetSize other", [](FM& m) { m.SetSize(2, 4); }},
        {"SetSize more rows", [](FM& m) { m.SetSize(9, 3); }},
        {"ReserveRows", [](FM& m) { m.ReserveRows(20); }},
        {"Clear", [](FM& m) { m.Clear(); }},
        {"SetAllValues missing", [](FM& m) { m.SetAllValues(-99); }},
        {"SetAllValues 7", [](FM& m) { m.SetAllValues(7); }},
        {"SetRow vector",
         [](FM& m) {
             m.SetRow(2, FV({-99, -99, 1}));
         }},
        {"SetRow own row", [](FM& m) { m.SetRow(1, m[3]); }},
        {"SetRow value missing", [](FM& m) { m.SetRow(3, -99.f); }},
        {"SetRow value", [](FM& m) { m.SetRow(2, 1.f); }},
        {"SetColumn array",
         [](FM& m) {
             const float p[] = {0, -99, 2, -99};
             m.SetColumn(2, p);
         }},
        {"SetColumn missing", [](FM& m) { m.SetColumn(1, -99.f); }},
        {"SetColumn value", [](FM& m) { m.SetColumn(1, 3.f); }},
        {"SwapColumns", [](FM& m) { m.SwapColumns(1, 3); }},
        {"Row *= -99", [](FM& m) { m(2) *= -99; }},
        {"Row *= 2", [](FM& m) { m(1) *= 2; }},
        {"Fixer",
         [](FM& m) {
             // The guard is declared after the row handle and so is destroyed before it, at the
             // end of the lambda. Until then the raw row writes have not been carried into the
             // matrix counts.
             auto r = m(2);
             auto g = r.GetMissingCountFixer();
             // Row 2 already has -99 in column 1, so this write must not be counted again.
             // Together with the next one the total goes from 3 to 5: columns 2 and 3 each gain
             // one and column 1 stays at 1.
             r.GetRowVector()(1, -99);
             r.GetRowVector()(2, -99);
         }},
        {"InsertRows", [](FM& m) { m.InsertRows(2, 2); }},
        {"InsertRows beyond", [](FM& m) { m.InsertRows(10, 1); }},
        {"InsertRow",
         [](FM& m) {
             m.InsertRow(1, FV({-99, 1, -99}));
         }},
        {"InsertRow own", [](FM& m) { m.InsertRow(2, m[1]); }},
        {"InsertColumns", [](FM& m) { m.InsertColumns(2, 2); }},
        {"InsertColumn",
         [](FM& m) {
             m.InsertColumn(1, FV({-99, 5, -99}));
         }},
        {"InsertColumn end",
         [](FM& m) {
             // Position 9 is far past the third column, which tries the operation with a position
             // that is not a neighbour of the existing columns.
             m.InsertColumn(9, FV({1, 5, -99}));
         }},
        {"RemoveRows", [](FM& m) { m.RemoveRows(1, 2); }},
        {"RemoveRows list",
         [](FM& m) {
             // The list is given out of order, so removal may not assume ascending indices.
             // Removing row by row would otherwise shift the later positions.
             m.RemoveRows(NCIntVector{3, 1});
         }},
        {"RemoveColumns", [](FM& m) { m.RemoveColumns(2, 2); }},
        {"RemoveColumns list",
         [](FM& m) {
             // Column 2 is named twice and column 7 does not exist. The counts must come out exact
             // for duplicates and for indices out of range.
             m.RemoveColumns(NCIntVector{2, 2, 7});
         }},
        {"ReduceRows",
         [](FM& m) {
             // Row 3 is picked twice, so the result has a repeated row whose missing cell must be
             // counted once for each appearance.
             std::vector<int> r{3, 3, 1};
             m.ReduceRows(r.begin(), r.end());
         }},
        {"ReduceRows list",
         [](FM& m) {
             // A list with const iterators shows that the range needs neither random access nor
             // contiguous storage.
             std::list<int> r{2};
             m.ReduceRows(r.cbegin(), r.cend());
         }},
        {"ReduceColumns",
         [](FM& m) {
             m.ReduceColumns(NCIntVector{3, 1});
         }},
        {"SafeReduceColumns",
         [](FM& m) {
             // Neither 9 nor 0 is a column of this matrix, so this form is tried with indices
             // beyond both ends.
             m.SafeReduceColumns(NCIntVector{3, 9, 0});
         }},
        {"ConcatRows",
         [](FM& m) {
             m.ConcatRows(Mat<float>({{-99, 1, 2}}));
         }},
        {"ConcatRows self", [](FM& m) { m.ConcatRows(m); }},
        {"ConcatColumns",
         [](FM& m) {
             m.ConcatColumns(Mat<float>({{-99}, {1}, {-99}}));
         }},
        {"ConcatColumns self", [](FM& m) { m.ConcatColumns(m); }},
        {"Transpose", [](FM& m) { m.Transpose(); }},
        {"Resize", [](FM& m) { m.Resize(2, 5); }},
        {"Resize grow rows", [](FM& m) { m.Resize(5, 2); }},
        {"RecountMisVal", [](FM& m) { m.RecountMisVal(); }},
    };
    return ops;
}

// Every write operation of the matrix: afterwards the row, column and total
// counts are exact, and a copy taken before is unchanged.
TEST(DataMatrix, EveryWriteSplitsAndKeepsCountsExact)
{
    for (const auto& [name, op] : WriteOps()) {
        // Rebuilt for each operation, so that one failing operation cannot disturb the checks of
        // the next.
        const FM original = Mat<float>({{1, -99, 3}, {-99, 5, 6}, {7, 8, -99}});
        FM m(original);
        // The copy still shares its storage with the original here, so the operation has to split
        // it before writing.
        op(m);
        EXPECT_TRUE(CountsExact(m)) << name;
        EXPECT_EQ(Values(original), (Rows{{1, -99, 3}, {-99, 5, 6}, {7, 8, -99}})) << name;
        EXPECT_TRUE(CountsExact(original)) << name;
        // A second write after the first keeps them exact as well.
        if (m.SizeRows() > 0 && m.SizeColumns() > 0) {
            // Operations such as Clear leave no cell to write, hence the size test. This write
            // starts from whatever storage and counts the operation left behind.
            m(1, 1, -99);
            EXPECT_TRUE(CountsExact(m)) << name << " then write";
        }
    }
}

// A matrix in one block: its rows hold what the ordinary constructor's rows
// hold (values, counts, sizes, capacities), every write gives the ordinary
// matrix's result and leaves a copy taken before unchanged, and rows kept
// after the matrix and the copies went are intact and writable.
TEST(DataMatrix, OneBlockMatrixActsAsTheOrdinaryMatrix)
{
    // The shapes include ones with no rows or no columns. The largest, 300 x 2000 floats, takes at
    // least 2400000 bytes, more than the 2 MiB (2097152 bytes) at which a block becomes a mapping
    // of its own.
    for (const auto& [rows, cols] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{3, 0}, std::pair{1, 1},
                                     std::pair{1000, 3}, std::pair{4, 7}, std::pair{300, 2000}})
        for (float value : {0.0f, -99.0f, 2.5f}) {
            const FM plain(rows, cols, value);
            const FM block(rows, cols, value, FM::OneBlock{});
            // The sizes are asserted because the loops below index rows by the expected counts and
            // would otherwise run past the matrix.
            ASSERT_EQ(block.SizeRows(), rows);
            ASSERT_EQ(block.SizeColumns(), cols);
            EXPECT_EQ(block.RowCapacity(), plain.RowCapacity());
            EXPECT_EQ(Values(block), Values(plain)) << rows << "x" << cols << " " << value;
            EXPECT_TRUE(CountsExact(block));
            EXPECT_EQ(block.GetNumMisVal(), plain.GetNumMisVal());
            for (int i = 1; i <= rows; ++i) {
                EXPECT_EQ(block[i].Capacity(), plain[i].Capacity()) << i;
                EXPECT_EQ(block[i].GetNumMisVal(), plain[i].GetNumMisVal()) << i;
            }
        }
    const Rows start{{1, -99, 3}, {-99, 5, 6}, {7, 8, -99}};
    // Cells are written one at a time so that both matrices keep the storage their constructors
    // made. The start table is indexed from 0, hence the i - 1 and j - 1.
    auto Fill = [&start](FM& m) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                m(i, j, start[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]);
    };
    for (const auto& [name, op] : WriteOps()) {
        FM plain(3, 3, 0.0f);
        Fill(plain);
        // Declared outside the inner scope so that the rows outlive both the block matrix and its
        // copy.
        std::vector<NCDataVector<float>> kept;
        Rows want, keptWant;
        {
            FM block(3, 3, 0.0f, FM::OneBlock{});
            Fill(block);
            const FM before(block);
            // Rows are taken before the operation, so they have to survive both the operation's
            // writes and the end of the matrix.
            kept = {block[1], block[3]};
            op(plain);
            op(block);
            EXPECT_EQ(Values(block), Values(plain)) << name;
            EXPECT_TRUE(CountsExact(block)) << name;
            EXPECT_EQ(ColCounts(block), ColCounts(plain)) << name;
            EXPECT_EQ(Values(before), start) << name;
            EXPECT_TRUE(CountsExact(before)) << name;
            if (block.SizeRows() > 0 && block.SizeColumns() > 0) {
                // The same second write goes to both matrices, which shows that the one-block
                // matrix is still fully usable after the operation.
                block(1, 1, -99);
                plain(1, 1, -99);
                EXPECT_EQ(Values(block), Values(plain)) << name << " then write";
                EXPECT_TRUE(CountsExact(block)) << name << " then write";
            }
        }
        // The matrix and its copy are gone; the rows kept are as they were.
        EXPECT_EQ(Values(kept[0]), start[0]) << name;
        EXPECT_EQ(Values(kept[1]), start[2]) << name;
        // The kept row is {7, 8, -99}. Replacing its third value lowers its missing count from 1
        // to 0, and appending 2 makes it longer than a row of the matrix was, giving {7, 8, 4, 2}.
        kept[1](3, 4);
        kept[1].push_back(2);
        EXPECT_EQ(Values(kept[1]), (std::vector<float>{7, 8, 4, 2})) << name;
        EXPECT_EQ(kept[1].GetNumMisVal(), 0) << name;
    }
    // A block of 2 MiB or more is a mapping of its own: its rows outlive the
    // matrix as well, and the block goes with the last of them.
    std::vector<NCDataVector<float>> kept;
    {
        FM big(300, 2000, 0.0f, FM::OneBlock{});
        // The first and last cells are marked, so the rows kept afterwards lie at the two ends of
        // the block.
        big(300, 2000, 4.0f);
        big(1, 1, -99.0f);
        kept = {big[1], big[300]};
    }
    EXPECT_EQ(kept[0][1], -99.0f);
    EXPECT_EQ(kept[0].GetNumMisVal(), 1);
    EXPECT_EQ(kept[1][1999], 0.0f);
    EXPECT_EQ(kept[1][2000], 4.0f);
    // One of the two remaining owners lets go first. The other row must stay writable and able to
    // grow from 2000 to 2001 values.
    kept[0].Clear();
    kept[1].push_back(5.0f);
    EXPECT_EQ(kept[1][2001], 5.0f);
}

// A copy of a matrix, or of its transpose, into one block: the values and
// every count of the matrix (or of the transpose Transpose makes), an
// ordinary matrix afterwards whose writes and whose kept rows leave the
// matrix it came from as it was.
TEST(DataMatrix, OneBlockCopyAndTransposeAreTheMatrixAndItsTranspose)
{
    for (const auto& [rows, cols] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{3, 0}, std::pair{1, 1},
                                     std::pair{500, 1}, std::pair{4, 7}, std::pair{300, 2000}}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols);
        FM m(rows, cols, 0.0f);
        // Cell (1, 4) gives 3 + 4 = 7 and is missing, while (1, 1) holds 0.5 * (1 - 2) = -0.5. The
        // formula itself can also give -99, as in cell (2, 100), which then counts as missing like
        // the others.
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j)
                m(i, j, (3 * i + j) % 7 == 0 ? -99.0f : 0.5f * static_cast<float>(i - 2 * j));
        const Rows values = Values(m);
        // Transposing a copy leaves m as it was, so m can serve as the source and as the expected
        // result of the plain copy.
        FM transposed(m);
        transposed.Transpose();
        FM copy(m, FM::OneBlock{});
        FM flipped(m, FM::OneBlockTransposed{});
        for (const auto& [pGot, pWant] : {std::pair{&copy, &m}, std::pair{&flipped, &transposed}}) {
            ASSERT_EQ(pGot->SizeRows(), pWant->SizeRows());
            ASSERT_EQ(pGot->SizeColumns(), pWant->SizeColumns());
            EXPECT_EQ(Values(*pGot), Values(*pWant));
            EXPECT_EQ(ColCounts(*pGot), ColCounts(*pWant));
            EXPECT_EQ(pGot->GetNumMisVal(), pWant->GetNumMisVal());
            EXPECT_TRUE(CountsExact(*pGot));
        }
        // Without a cell there is no first row to keep and nothing to write, so only the
        // comparison above applies to empty shapes.
        if (rows == 0 || cols == 0)
            continue;
        // Both rows are taken before the writes, so they must go on showing the old values of cell
        // (1, 1).
        const NCDataVector<float> keptRow = copy[1], keptFlipped = flipped[1];
        copy(1, 1, 42.0f);
        flipped(1, 1, -99.0f);
        // Adding a column after the last one makes the rows of the copy longer, which tests growth
        // as well as writing in place.
        copy.InsertColumns(cols + 1, 1);
        EXPECT_EQ(copy[1][1], 42.0f);
        EXPECT_EQ(flipped[1][1], -99.0f);
        EXPECT_TRUE(CountsExact(copy));
        EXPECT_TRUE(CountsExact(flipped));
        EXPECT_EQ(Values(m), values);
        EXPECT_TRUE(CountsExact(m));
        // Assigning empty matrices drops both copies, leaving the kept rows to hold their storage
        // alone.
        copy = FM();
        flipped = FM();
        EXPECT_EQ(Values(keptRow), values[0]);
        // The first cell of the transpose is the first cell of m, so the expected value is
        // values[0][0] and not the -99 written to the flipped matrix.
        EXPECT_EQ(keptFlipped[1], values[0][0]);
        EXPECT_EQ(Values(m), values);
    }
}

// A one-block matrix left unfilled, every cell written through its row's
// buffer and the counts set: the matrix the filled constructor gives after
// the same writes, in values, counts and capacities, and in every cell of
// each row's buffer (cell 0 and the cells past the last column zero, even
// where the freed storage it reuses held other bytes).
TEST(DataMatrix, UnfilledOneBlockWrittenThroughItsRowsIsTheFilledOne)
{
    for (const auto& [rows, cols] :
         {std::pair{0, 0}, std::pair{0, 4}, std::pair{3, 0}, std::pair{1, 1}, std::pair{200, 500}, std::pair{5, 7},
          std::pair{1000, 1}, std::pair{1000, 3}, std::pair{300, 2000}}) {
        const auto value = [](int i, int j) { return (i + 2 * j) % 5 == 0 ? -99.0f : 0.25f * (i - j); };
        {
            // Storage made the same way freed with other bytes in it first.
            FM dirty(rows, cols, FM::OneBlockUnfilled{});
            if (rows > 0 && cols > 0) {
                // The caller owns the array of row pointers and frees it with delete[], but the
                // rows still belong to the matrix. Entry i points to row i, counted from 1.
                const std::unique_ptr<float*[]> pDirty(FM::GetMatrixAsPointerPointer(dirty));
                // Capacity() + 1 floats are overwritten because a row's buffer has a cell 0 in
                // front of its first value.
                for (int i = 1; i <= rows; ++i)
                    std::memset(pDirty[static_cast<size_t>(i)], 0xff,
                                sizeof(float) * (static_cast<size_t>(dirty[i].Capacity()) + 1));
            }
        }
        FM unfilled(rows, cols, FM::OneBlockUnfilled{});
        FM filled(rows, cols, 0.0f, FM::OneBlock{});
        ASSERT_EQ(unfilled.SizeRows(), rows);
        ASSERT_EQ(unfilled.SizeColumns(), cols);
        std::vector<int> rowMissing(static_cast<size_t>(rows), 0), colMissing(static_cast<size_t>(cols), 0);
        if (rows > 0 && cols > 0) {
            const std::unique_ptr<float*[]> pRows(FM::GetMatrixAsPointerPointer(unfilled));
            for (int i = 1; i <= rows; ++i)
                for (int j = 1; j <= cols; ++j) {
                    // Raw writes update no counts, so the missing cells are tallied by hand
                    // alongside. The filled matrix gets the same value through the counted write.
                    pRows[static_cast<size_t>(i)][j] = value(i, j);
                    filled(i, j, value(i, j));
                    // The value is tested and not the modulo rule, since 0.25f * (i - j) can give
                    // -99 too: in the 200 x 500 matrix cell (2, 398) is 0.25 * -396.
                    rowMissing[static_cast<size_t>(i - 1)] += value(i, j) == -99.0f ? 1 : 0;
                    colMissing[static_cast<size_t>(j - 1)] += value(i, j) == -99.0f ? 1 : 0;
                }
        }
        // The counts must be set before anything reads them. The two arrays are indexed from 0,
        // unlike the rows and columns they describe.
        unfilled.SetMisValCounts(rowMissing.data(), colMissing.data());
        EXPECT_EQ(Values(unfilled), Values(filled)) << rows << "x" << cols;
        EXPECT_TRUE(CountsExact(unfilled)) << rows << "x" << cols;
        EXPECT_EQ(unfilled.GetNumMisVal(), filled.GetNumMisVal()) << rows << "x" << cols;
        EXPECT_EQ(unfilled.RowCapacity(), filled.RowCapacity()) << rows << "x" << cols;
        for (int i = 1; i <= rows && cols > 0; ++i) {
            ASSERT_EQ(unfilled[i].Capacity(), filled[i].Capacity()) << i;
            // Comparing bytes over the whole capacity covers cells that Values never shows, which
            // would reveal leftovers from the storage dirtied above.
            EXPECT_EQ(0, std::memcmp(unfilled[i].GetBuffer(), filled[i].GetBuffer(),
                                     sizeof(float) * (static_cast<size_t>(filled[i].Capacity()) + 1)))
                << rows << "x" << cols << ", row " << i;
        }
        // It is an ordinary matrix afterwards: a copy keeps its values as a
        // write changes the original.
        if (rows > 0 && cols > 0) {
            const FM before(unfilled);
            unfilled(1, 1, -99.0f);
            filled(1, 1, -99.0f);
            EXPECT_EQ(Values(unfilled), Values(filled)) << rows << "x" << cols;
            EXPECT_TRUE(CountsExact(unfilled));
            EXPECT_EQ(before[1][1], value(1, 1));
            EXPECT_TRUE(CountsExact(before));
        }
    }
}

// Rows of a matrix in one block copied, written and dropped on several
// threads while the matrix itself is dropped: each thread sees its own
// values and the last owner frees the block.
TEST(DataMatrix, OneBlockRowsSharedConcurrentlyOutliveTheirMatrix)
{
    constexpr int kRows = 600;
    auto pBlock = std::make_unique<FM>(kRows, 2, -99.0f, FM::OneBlock{});
    // Row i becomes {i, -99}, so a value names its row and each row has one missing cell.
    for (int i = 1; i <= kRows; ++i)
        (*pBlock)(i, 1, static_cast<float>(i));
    std::vector<std::vector<NCDataVector<float>>> rows(6);
    // Rows are dealt out in turn, 100 to each thread, so that rows next to each other belong to
    // different threads. All of them are copied out before a thread starts.
    for (int t = 0; t < 6; ++t)
        for (int i = 1 + t; i <= kRows; i += 6)
            rows[static_cast<size_t>(t)].push_back((*pBlock)[i]);
    // One slot per thread, so failures can be counted without a lock and are read after the joins.
    std::vector<int> bad(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&rows, &bad, t]() {
            for (size_t k = 0; k < rows[static_cast<size_t>(t)].size(); ++k) {
                NCDataVector<float>& v = rows[static_cast<size_t>(t)][k];
                const NCDataVector<float> copy(v);
                // The row is shared with the copy just made, so this write has to split it. The
                // written row then has no missing value, while the copy keeps its one.
                v(2, static_cast<float>(t));
                // Recovers the row number from the dealing above: thread 2 with k = 3 holds row 1
                // + 2 + 18 = 21.
                const int i = 1 + t + 6 * static_cast<int>(k);
                if (copy[1] != static_cast<float>(i) || copy[2] != -99 || v[2] != static_cast<float>(t) ||
                    v.GetNumMisVal() != 0 || copy.GetNumMisVal() != 1)
                    ++bad[static_cast<size_t>(t)];
            }
            // Releasing the rows inside the thread lets the last owner of the block be any of the
            // threads.
            rows[static_cast<size_t>(t)].clear();
        });
    // The matrix is dropped while the threads may still be copying and writing, so its release
    // runs alongside theirs.
    pBlock.reset();
    for (auto& th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
}

TEST(DataMatrix, SetSizeAndSetRow)
{
    FM m = Mat<float>({{1, 2}, {3, 4}});
    // Asking for the size the matrix already has keeps the values. Any change of shape, as in the
    // next call, gives a matrix that is wholly missing.
    m.SetSize(2, 2);
    EXPECT_EQ(Values(m), (Rows{{1, 2}, {3, 4}}));
    m.SetSize(2, 3);
    EXPECT_EQ(Values(m), (Rows{{-99, -99, -99}, {-99, -99, -99}}));
    EXPECT_EQ(ColCounts(m), (IV{2, 2, 2}));

    FM n(2, 3, 0);
    NCDataVector<float> v = FV({1, -99, 3});
    EXPECT_THROW(n.SetRow(1, FV({1, 2})), PreconditionViolation);
    n.SetRow(1, v);
    // SetRow shares the buffer of the vector and copies no values, so the writes below check that
    // neither side sees the other's changes.
    EXPECT_EQ(n[1].GetBuffer(), v.GetBuffer());
    v(1, 9);
    EXPECT_EQ(n[1][1], 1);
    n(1, 3, 8);
    EXPECT_EQ(v[3], 3);
    EXPECT_TRUE(CountsExact(n));
}

TEST(DataMatrix, SetColumnMissingAndSwap)
{
    FM m(5, 2, 1);
    m(1, 1, -99);
    m(2, 1, -99);
    // Two of the five cells are missing already, so the column count must end at 5 and not at 2 +
    // 5 = 7.
    m.SetColumn(1, -99.f);
    EXPECT_EQ(ColCounts(m), (IV{5, 0}));
    // Repeating the call on a column that is already all missing must leave the row in the same
    // buffer.
    const float* buf = m[3].GetBuffer();
    m.SetColumn(1, -99.f);
    EXPECT_EQ(m[3].GetBuffer(), buf);

    FM a = Mat<float>({{1, -99}, {3, 4}});
    FM b(a);
    // The column counts have to move with the values, from {0, 1} to {1, 0}, while the matrix a
    // keeps both as they were.
    b.SwapColumns(1, 2);
    EXPECT_EQ(Values(a), (Rows{{1, -99}, {3, 4}}));
    EXPECT_EQ(ColCounts(a), (IV{0, 1}));
    EXPECT_EQ(Values(b), (Rows{{-99, 1}, {4, 3}}));
    EXPECT_EQ(ColCounts(b), (IV{1, 0}));
    EXPECT_THROW(b.SwapColumns(0, 1), PreconditionViolation);

    FM c(a);
    c.SetAllValues(7);
    EXPECT_EQ(ColCounts(c), (IV{0, 0}));
    EXPECT_EQ(a.GetNumMisVal(), 1);
}

TEST(DataMatrix, RowHandle)
{
    FM m = Mat<float>({{1, -99, 3, 4}, {1, 2, 3, 4}});
    // Multiplying by the missing value makes the whole row missing. The cell that was missing
    // before is not counted again, so the total is 4.
    m(1) *= -99;
    EXPECT_EQ(m.GetNumMisVal(), 4);
    EXPECT_EQ(ColCounts(m), (IV{1, 1, 1, 1}));
    m(2) *= 2;
    EXPECT_EQ(Values(m)[1], (std::vector<float>{2, 4, 6, 8}));
    EXPECT_EQ(m.GetNumMisVal(), 4);

    FM n = Mat<float>({{1, 2, 3}, {4, 5, 6}});
    {
        // The inner scope ends the guard's life, which brings the counts up to date before they
        // are read below.
        auto r = n(1);
        auto guard = r.GetMissingCountFixer();
        r.GetRowVector()(1, -99);
        r.GetRowVector()(3, -99);
    }
    EXPECT_EQ(n.GetNumMisVal(), 2);
    EXPECT_EQ(ColCounts(n), (IV{1, 0, 1}));
    EXPECT_THROW(n(3), PreconditionViolation);
}

TEST(DataMatrix, GetColumnAndPointerPointer)
{
    FM m = Mat<float>({{1, 2}, {-99, 4}});
    const NCDataVector<float> c = m.GetColumn(1);
    EXPECT_EQ(Values(c), (std::vector<float>{1, -99}));
    EXPECT_EQ(c.GetNumMisVal(), 1);
    EXPECT_THROW(m.GetColumn(3), PreconditionViolation);
    FM copy(m);
    // Writes through raw pointers do not split shared storage, so without this call they would
    // show up in the copy.
    m.ForceUnlink();
    float** pp = FM::GetMatrixAsPointerPointer(m, true);
    pp[1][1] = -99;
    pp[2][1] = 3;
    delete[] pp;
    // The -99 moved from row 2 to row 1 in the same column, so the column and total counts happen
    // to stay right while both row counts are stale until the recount.
    m.RecountMisVal();
    EXPECT_TRUE(CountsExact(m));
    EXPECT_EQ(ColCounts(m), (IV{1, 0}));
    EXPECT_EQ(Values(copy), (Rows{{1, 2}, {-99, 4}}));
}

// Copies, assignments, writes and destructions of matrices sharing one row
// array (and rows) on many threads.
TEST(DataMatrix, ConcurrentSharersStayConsistent)
{
    const FM original = Mat<float>({{1, -99}, {3, 4}});
    std::vector<std::thread> threads;
    std::vector<int> bad(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&original, &bad, t]() {
            for (int k = 0; k < 1000; ++k) {
                FM a(original);
                FM b;
                // At this point a, b and the original share one row array. The two writes that
                // follow split it on this thread while other threads do the same.
                b = a;
                b(1, 1, static_cast<float>(t));
                a(1, 2, 7);
                FM c(a);
                c.ForceUnlink();
                if (b[1][1] != t || a[1][2] != 7 || b[1][2] != -99 || c[1][2] != 7 || !CountsExact(a) ||
                    !CountsExact(b) || !CountsExact(c))
                    ++bad[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
    // A count of 1 after the joins shows that each copy gave back its share of the original.
    EXPECT_EQ(original.ShareCount(), 1);
    EXPECT_EQ(Values(original), (Rows{{1, -99}, {3, 4}}));
}
