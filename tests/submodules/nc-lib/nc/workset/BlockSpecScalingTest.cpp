// The scaling of many columns by rows against the scaling of each column
// alone: the same data bits, missing counts, offsets and weights for every
// base scaling and centring, with missing values, columns missing
// throughout, a centred value of exactly -99 and a weighted one; also on
// several threads.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <omp.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/workset/BlockSpecScaling.h"
#include "nc/workset/ScaleStruct.h"

namespace
{
constexpr float kMiss = -99.0f;

// Column j of the table: random values (a tenth missing in odd columns),
// except the special columns set by the test.
NCDataMatrix<float> MakeData(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-3.0f, 5.0f);
    NCDataMatrix<float> m(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, (j % 2 == 1 && gen() % 10 == 0) ? kMiss : u(gen) * static_cast<float>(j));
    return m;
}

bool SameBits(const NCDataMatrix<float>& a, const NCDataMatrix<float>& b)
{
    if (a.SizeRows() != b.SizeRows() || a.SizeColumns() != b.SizeColumns() || a.GetNumMisVal() != b.GetNumMisVal())
        return false;
    for (int j = 1; j <= a.SizeColumns(); ++j)
        if (a.GetNumColMisVal(j) != b.GetNumColMisVal(j))
            return false;
    for (int i = 1; i <= a.SizeRows(); ++i) {
        if (a[i].GetNumMisVal() != b[i].GetNumMisVal())
            return false;
        for (int j = 1; j <= a.SizeColumns(); ++j)
            if (std::bit_cast<uint32_t>(a[i][j]) != std::bit_cast<uint32_t>(b[i][j]))
                return false;
    }
    return true;
}

// The scalings of the tests: four for the special columns of SpecialData,
// then every pairing of base scaling and centring, with modifiers and
// frozen offsets of several kinds (PercentOfMean never without centring).
std::vector<ScaleStruct> AllScales()
{
    const ScaleE::Scale bases[] = {ScaleE::None, ScaleE::UnitVariance, ScaleE::Pareto, ScaleE::Frozen,
                                   ScaleE::PercentOfMean};
    const CenterTypeE::CenterType centres[] = {CenterTypeE::None, CenterTypeE::Frozen, CenterTypeE::Centered};
    std::vector<ScaleStruct> scales;
    for (ScaleE::Scale base : bases)
        for (CenterTypeE::CenterType centre : centres)
            for (float modifier : {1.0f, 2.5f, -99.0f}) {
                if (base == ScaleE::PercentOfMean && centre == CenterTypeE::None)
                    continue;
                scales.emplace_back(base, centre, modifier, BlockScaleTypeE::None, 0,
                                    centre == CenterTypeE::Frozen ? 0.75f : -99.0f);
            }
    std::vector<ScaleStruct> all = {
        ScaleStruct(ScaleE::UnitVariance, CenterTypeE::Centered, 1, BlockScaleTypeE::None, 0, -99.0f),
        ScaleStruct(ScaleE::UnitVariance, CenterTypeE::Centered, 1, BlockScaleTypeE::None, 0, -99.0f),
        ScaleStruct(ScaleE::Frozen, CenterTypeE::None, 2, BlockScaleTypeE::None, 0, -99.0f),
        ScaleStruct(ScaleE::PercentOfMean, CenterTypeE::Centered, 10, BlockScaleTypeE::None, 0, -99.0f)};
    all.insert(all.end(), scales.begin(), scales.end());
    return all;
}

// Random columns (MakeData) with four special ones: column 1 missing
// throughout; column 2 centres to exactly -99 in its first row (0, 198,
// 99, ...: mean 99, rows must be 3k + 2); column 3 weighs -49.5 by 2 to -99;
// column 4 holds one value.
NCDataMatrix<float> SpecialData(int rows, int cols, unsigned seed)
{
    NCDataMatrix<float> data = MakeData(rows, cols, seed);
    for (int i = 1; i <= rows; ++i) {
        data(i, 1, kMiss);
        data(i, 2, i % 3 == 1 ? 0.0f : i % 3 == 2 ? 198.0f : 99.0f);
        data(i, 3, -49.5f);
        data(i, 4, i == 7 ? 3.0f : kMiss);
    }
    // With 3k + 2 rows the column's rows do not average 99; the last two
    // make it so.
    data(rows, 2, 99.0f);
    data(rows - 1, 2, 99.0f);
    return data;
}

// The columns out of order, as a workset's terms may be: every other one
// from the last, then the rest.
std::vector<BlockSpecScaling::ColumnScaling> ColumnsOutOfOrder(const std::vector<ScaleStruct>& all, int cols)
{
    std::vector<BlockSpecScaling::ColumnScaling> cs;
    for (int j = cols; j >= 1; j -= 2)
        cs.push_back(BlockSpecScaling::ColumnScaling{&all[static_cast<size_t>(j - 1)], j});
    for (int j = cols - 1; j >= 1; j -= 2)
        cs.push_back(BlockSpecScaling::ColumnScaling{&all[static_cast<size_t>(j - 1)], j});
    return cs;
}
} // namespace

TEST(BlockSpecScaling, ByRowsEqualsEachColumnAlone)
{
    const std::vector<ScaleStruct> all = AllScales();
    const int rows = 257, cols = static_cast<int>(all.size());
    NCDataMatrix<float> data = SpecialData(rows, cols, 11);
    NCDataMatrix<float> byRows = data, alone = data;
    byRows.ForceUnlink();
    alone.ForceUnlink();
    std::vector<BlockSpecScaling::ColumnScaling> cs = ColumnsOutOfOrder(all, cols);
    BlockSpecScaling::ScaleColumnsByRows(byRows, cs);
    for (size_t n = 0; n < cs.size(); ++n) {
        long double c = 7, w = 7;
        BlockSpecScaling::ScaleColumnAlone(*cs[n].s, cs[n].ix, alone, &c, &w);
        EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(c)),
                  std::bit_cast<uint64_t>(static_cast<double>(cs[n].c)))
            << "offset of column " << cs[n].ix;
        EXPECT_TRUE(c == cs[n].c) << "offset of column " << cs[n].ix;
        EXPECT_TRUE(w == cs[n].w) << "weight of column " << cs[n].ix;
    }
    EXPECT_TRUE(SameBits(byRows, alone));
    // The special columns came out as the rules say.
    EXPECT_EQ(alone.GetNumColMisVal(1), rows);
    EXPECT_EQ(alone[1][2] == kMiss, false);
    EXPECT_EQ(alone[1][3], -99.00001f);
    EXPECT_EQ(alone.GetNumColMisVal(4), rows - 1);
    // The data did change.
    EXPECT_FALSE(SameBits(byRows, data));
}

// On the threading switch's team the scaling by rows takes a piece of the
// columns down all rows for the sums and a chunk of the rows for the writes:
// with 1, 3 and 8 threads the table, counts, offsets and weights equal each
// column scaled alone, on a table large enough for a team (4997 x 46). The
// matrix scaled shares its row array and its rows' values with another, as
// a workset's data may: each row's first write on a thread must copy it and
// leave the other matrix as it was.
TEST(BlockSpecScaling, ByRowsOnSeveralThreadsEqualsEachColumnAlone)
{
    using NCMultiThreading::ThreadingControl;
    const std::vector<ScaleStruct> all = AllScales();
    const int rows = 4997, cols = static_cast<int>(all.size());
    const NCDataMatrix<float> data = SpecialData(rows, cols, 5);
    NCDataMatrix<float> pristine = data;
    pristine.ForceUnlink();
    NCDataMatrix<float> alone = data;
    alone.ForceUnlink();
    std::vector<long double> offsets, weights;
    for (const BlockSpecScaling::ColumnScaling& c : ColumnsOutOfOrder(all, cols)) {
        long double o = 7, w = 7;
        BlockSpecScaling::ScaleColumnAlone(*c.s, c.ix, alone, &o, &w);
        offsets.push_back(o);
        weights.push_back(w);
    }
    const int iSavedProcessors = ThreadingControl::GetNumberOfProcessors();
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    const int iSavedDynamic = omp_get_dynamic();
    omp_set_dynamic(0);
    for (int nThreads : {1, 3, 8}) {
        ThreadingControl::SetNumberOfProcessors(nThreads);
        ThreadingControl::SetThreadingIsOn(nThreads > 1);
        NCDataMatrix<float> byRows = data;
        std::vector<BlockSpecScaling::ColumnScaling> cs = ColumnsOutOfOrder(all, cols);
        BlockSpecScaling::ScaleColumnsByRows(byRows, cs);
        int iWrong = 0;
        for (size_t n = 0; n < cs.size(); ++n)
            iWrong += cs[n].c == offsets[n] && cs[n].w == weights[n] ? 0 : 1;
        EXPECT_EQ(iWrong, 0) << nThreads << " threads: offsets or weights";
        EXPECT_TRUE(SameBits(byRows, alone)) << nThreads << " threads";
        EXPECT_TRUE(SameBits(data, pristine)) << nThreads << " threads: the sharing matrix changed";
        EXPECT_EQ(byRows.ShareCount(), 1) << nThreads;
        EXPECT_EQ(byRows[rows].ShareCount(), 1) << nThreads;
        EXPECT_EQ(data[rows].ShareCount(), 1) << nThreads;
    }
    ThreadingControl::SetNumberOfProcessors(iSavedProcessors);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
    omp_set_dynamic(iSavedDynamic);
    EXPECT_FALSE(SameBits(alone, data));
}
