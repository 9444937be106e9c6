// The row chunks of the formula's column passes run on threads started for
// the call: every row is worked once by the same arithmetic, the columns
// read from a matrix keep every bit (missing values, NaN, infinities, a
// negative zero), the row statistics give the same bits on 1, 2 and 8
// threads, and a failing chunk's exception, the lowest one's, reaches the
// caller.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc/genvar/GenVarRows.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"

#include "GenVarTestSupport.h"

using namespace GenVarTest;

namespace
{
// Rows that are not a whole number of chunks, and enough work per row for
// the threads.
constexpr int kChunkedRows = 8 * GenVarRows::kChunkRows + 517;
constexpr int kChunkedCols = 6;

struct SwitchAt
{
    explicit SwitchAt(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(n > 1);
    }
    ~SwitchAt() { NCMultiThreading::ThreadingControl::Reset(); }
    SwitchAt(const SwitchAt&) = delete;
    SwitchAt& operator=(const SwitchAt&) = delete;
};

// Every 7th cell missing, NaN, both infinities, negative zeros and ties.
float ChunkedValue(int r, int c)
{
    if ((r * kChunkedCols + c) % 7 == 0)
        return -99.0f;
    if (r % 401 == c)
        return std::numeric_limits<float>::quiet_NaN();
    if (r % 409 == c)
        return c % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (r % 419 == c)
        return -0.0f;
    return static_cast<float>((r * 37 + c * 11) % 23) / 4.0f - 2.0f;
}

std::vector<std::vector<float>> ChunkedRows()
{
    std::vector<std::vector<float>> rows(kChunkedRows, std::vector<float>(kChunkedCols));
    for (int r = 1; r <= kChunkedRows; ++r)
        for (int c = 1; c <= kChunkedCols; ++c)
            rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = ChunkedValue(r, c);
    return rows;
}

std::vector<std::uint32_t> BitsOf(const std::vector<float>& values)
{
    std::vector<std::uint32_t> out;
    out.reserve(values.size());
    for (const float f : values)
        out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
}
} // namespace

TEST(GenVarRowThreads, ChunksCoverEveryRowOnceAndTheLowestFailureReachesTheCaller)
{
    for (const int n : {1, 2, 8}) {
        const SwitchAt threads(n);
        // Each row counted by the chunk that holds it (a row worked twice,
        // on two threads, would also be a race the thread checker sees).
        std::vector<int> seen(kChunkedRows + 1, 0);
        GenVarRows::ForRowChunks(kChunkedRows, 100, [&](int first, int last) {
            ASSERT_EQ(0, (first - 1) % GenVarRows::kChunkRows);
            for (int r = first; r <= last; ++r)
                ++seen[static_cast<std::size_t>(r)];
        });
        EXPECT_EQ(0, seen[0]) << n << " threads";
        for (int r = 1; r <= kChunkedRows; ++r)
            ASSERT_EQ(1, seen[static_cast<std::size_t>(r)]) << n << " threads, row " << r;

        // The chunks of rows 2 * kChunkRows + 1.. and 4 * kChunkRows + 1..
        // fail: the first of them is the one the caller sees.
        std::string strCaught;
        try {
            GenVarRows::ForRowChunks(kChunkedRows, 100, [&](int first, int) {
                if (first == 2 * GenVarRows::kChunkRows + 1 || first == 4 * GenVarRows::kChunkRows + 1)
                    throw std::runtime_error("chunk at " + std::to_string(first));
            });
        } catch (const std::runtime_error& e) {
            strCaught = e.what();
        }
        EXPECT_EQ("chunk at " + std::to_string(2 * GenVarRows::kChunkRows + 1), strCaught) << n << " threads";
    }
}

TEST(GenVarRowThreads, CopiedColumnsKeepEveryBitOnAnyThreadCount)
{
    NCDataMatrix<float> matrix(kChunkedRows, kChunkedCols);
    for (int r = 1; r <= kChunkedRows; ++r)
        for (int c = 1; c <= kChunkedCols; ++c)
            matrix(r, c, ChunkedValue(r, c));
    // One column alone (a recipe reads its variables one by one); a column
    // twice, a column left out (0) and one beyond the matrix.
    const std::vector<int> reads[] = {{2}, {3, 0, 1, kChunkedCols + 1, kChunkedCols, 3}};
    constexpr float kUntouched = 1234.5f;
    for (const std::vector<int>& columns : reads) {
        std::vector<std::vector<std::uint32_t>> want;
        for (const int c : columns) {
            std::vector<float> column(kChunkedRows + 1, kUntouched);
            for (int r = 1; r <= kChunkedRows; ++r)
                column[static_cast<std::size_t>(r)] = c == 0 ? kUntouched : c > kChunkedCols ? -99.0f : matrix[r][c];
            want.push_back(BitsOf(column));
        }
        for (const int n : {1, 2, 8}) {
            const SwitchAt threads(n);
            std::vector<std::vector<float>> out(columns.size(), std::vector<float>(kChunkedRows + 1, kUntouched));
            std::vector<float*> pointers;
            for (auto& column : out)
                pointers.push_back(column.data());
            GenVarRows::CopyMatrixColumns(matrix, columns, kChunkedRows, pointers);
            for (std::size_t k = 0; k < columns.size(); ++k)
                EXPECT_EQ(want[k], BitsOf(out[k])) << n << " threads, column " << columns[k];
        }
    }
}

TEST(GenVarRowThreads, RowStatisticsOfNaNInfinitiesAndNegativeZeroOnAnyThreadCount)
{
    const Project data(ChunkedRows());
    const char* const formulas[] = {"Avg(V[1:6])",    "Sum(V[1:6])",   "Max(V[1:6])",     "Min(V[1:6])",
                                    "Median(V[1:6])", "Stdev(V[1:6])", "Avg(V[2:5]) + V1"};
    for (const char* formula : formulas) {
        std::vector<std::vector<std::uint32_t>> results;
        for (const int n : {1, 2, 8}) {
            const SwitchAt threads(n);
            DatasetVariableSource source(data.mpDataSet);
            const Evaluation e(source, formula, true);
            ASSERT_NE(nullptr, e.mpResult) << formula << ", " << n << " threads";
            ASSERT_EQ(kChunkedRows, e.mpResult->miNumRows);
            results.push_back(BitsOf(Column(e.mpResult.get(), 1)));
        }
        EXPECT_EQ(results[0], results[1]) << formula;
        EXPECT_EQ(results[0], results[2]) << formula;
    }
    // The sum of a row as a plain loop gives it: its present values in
    // column order, in double, NaN and infinities included.
    const SwitchAt threads(8);
    DatasetVariableSource source(data.mpDataSet);
    const Evaluation e(source, "Sum(V[1:6])", true);
    ASSERT_NE(nullptr, e.mpResult);
    const std::vector<float> sums = Column(e.mpResult.get(), 1);
    for (int r = 1; r <= kChunkedRows; r += 3) {
        double s = 0;
        int present = 0;
        for (int c = 1; c <= kChunkedCols; ++c)
            if (ChunkedValue(r, c) != -99.0f) {
                s += ChunkedValue(r, c);
                ++present;
            }
        const float expected = present > 0 ? static_cast<float>(s) : -99.0f;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(expected),
                  std::bit_cast<std::uint32_t>(sums[static_cast<std::size_t>(r - 1)]))
            << "row " << r;
    }
}
