// The forward transform of every row at chosen positions alone computes only
// the values those positions need: its coefficients and missing counts must
// be the bits of the whole transform's coefficients at those positions, for
// filters short and long, power-of-two and other lengths padded or not, odd
// lengths, signals shorter than the filter, missing values, every detrend
// mode, positions sparse, dense, first or last, on the vector lanes and the
// scalar loop and on any thread count; a refused row or position refuses
// the matrix.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CvThreadsTestUtil.h"
#include "WaveletTestUtil.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/wavelet/WaveletTransform.h"

namespace
{
std::uint32_t KeptBits(float v)
{
    return std::bit_cast<std::uint32_t>(v);
}

// nRows x nColumns values of a few binary orders; with holes, two missing
// values in row 2 (one of them its first) and the last value of the last row.
NCDataMatrix<float> KeptSignals(int nRows, int nColumns, bool bHoles)
{
    NCDataMatrix<float> m(nRows, nColumns, 0.0f);
    std::uint32_t s = 4242u;
    for (int i = 1; i <= nRows; ++i)
        for (int j = 1; j <= nColumns; ++j) {
            s = s * 1664525u + 1013904223u;
            m(i, j, static_cast<float>((s >> 9) % 4096u) * 0.125f + 0.5f * static_cast<float>(j % 7) - 3.0f * i);
        }
    if (bHoles && nRows >= 2) {
        m(2, 1, -99.0f);
        if (nColumns >= 3)
            m(2, nColumns / 2 + 1, -99.0f);
        if (nColumns >= 2)
            m(nRows, nColumns, -99.0f);
    }
    return m;
}

// The whole transform's coefficients at the positions: the road taken
// before only the positions' values were computed.
std::unique_ptr<NCDataMatrix<float>> WholeSelected(const NCDataMatrix<float>& m, const Wavelet::WaveletFilters& pair,
                                                   int eMode, const NCIntVector& positions, bool bPad)
{
    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    const std::unique_ptr<NCDataMatrix<float>> all(
        Wavelet::ForwardTransformObswise(&m, pair, eMode, pI, pS, nullptr, bPad));
    delete pI;
    delete pS;
    if (!all)
        return nullptr;
    auto out = std::make_unique<NCDataMatrix<float>>(m.SizeRows(), positions.Size());
    for (int r = 1; r <= m.SizeRows(); ++r)
        for (int j = 1; j <= positions.Size(); ++j)
            (*out)(r, j, (*all)[r][positions[j]]);
    return out;
}

void ExpectSameKeptBits(const NCDataMatrix<float>& want, const NCDataMatrix<float>& got, const std::string& what)
{
    ASSERT_EQ(got.SizeRows(), want.SizeRows()) << what;
    ASSERT_EQ(got.SizeColumns(), want.SizeColumns()) << what;
    for (int r = 1; r <= want.SizeRows(); ++r) {
        ASSERT_EQ(got[r].GetNumMisVal(), want[r].GetNumMisVal()) << what << ", row " << r;
        for (int j = 1; j <= want.SizeColumns(); ++j)
            ASSERT_EQ(KeptBits(got[r][j]), KeptBits(want[r][j])) << what << ", row " << r << ", column " << j;
    }
    EXPECT_EQ(got.GetNumMisVal(), want.GetNumMisVal()) << what;
    for (int j = 1; j <= want.SizeColumns(); ++j)
        EXPECT_EQ(got.GetNumColMisVal(j), want.GetNumColMisVal(j)) << what << ", column " << j;
}

NCIntVector PositionRange(int iFirst, int iLast)
{
    NCIntVector v;
    for (int p = iFirst; p <= iLast; ++p)
        v.resize(v.Size() + 1, p);
    return v;
}

// Position lists over a coefficient count K: the first, the first 64 (or
// all), every one, a sparse set reaching the last, the last alone.
std::vector<NCIntVector> PositionLists(int K)
{
    std::vector<NCIntVector> lists{PositionRange(1, 1), PositionRange(1, std::min(K, 64)), PositionRange(1, K)};
    NCIntVector sparse;
    for (int p : {2, 3, 9, 17, 40, K / 2 + 1, K - 1, K})
        if (p >= 1 && p <= K && (sparse.Size() == 0 || p > sparse[sparse.Size()]))
            sparse.resize(sparse.Size() + 1, p);
    lists.push_back(sparse);
    lists.push_back(PositionRange(K, K));
    return lists;
}
} // namespace

TEST(WaveletKeptCoefficients, GiveTheWholeTransformsBitsAtThePositions)
{
    struct Case
    {
        int family, order, rows, columns;
        bool bPad, bHoles;
    };
    // Short filters and long ones (wrapping round the short signals), a
    // power of two, even and odd lengths padded or in the odd layout, signals
    // of one to five values, more positions kept than rows.
    const Case cases[] = {
        {Wavelet::Daubechies, 2, 6, 2048, true, false}, {Wavelet::Daubechies, 2, 5, 1000, true, true},
        {Wavelet::Daubechies, 1, 4, 1000, false, true}, {Wavelet::Symmlet, 4, 4, 999, false, true},
        {Wavelet::Coiflet, 3, 3, 257, true, true},      {Wavelet::Daubechies, 6, 3, 37, false, false},
        {Wavelet::Daubechies, 2, 3, 5, false, true},    {Wavelet::Daubechies, 2, 2, 3, true, false},
        {Wavelet::Daubechies, 2, 2, 2, false, false},   {Wavelet::Daubechies, 1, 2, 1, true, false},
        {Wavelet::Symmlet, 2, 2, 1, false, false},
    };
    for (const Case& c : cases) {
        const wtest::Pairs pairs(c.family, c.order);
        const NCDataMatrix<float> m = KeptSignals(c.rows, c.columns, c.bHoles);
        const int K = c.bPad ? Wavelet::NextPowerOfTwo(c.columns) : c.columns;
        for (const int eMode : {Wavelet::DetrendNone, Wavelet::DetrendMeanMode, Wavelet::DetrendLinearMode})
            for (const NCIntVector& positions : PositionLists(K)) {
                const std::string what =
                    std::to_string(c.family) + "/" + std::to_string(c.order) + ", " + std::to_string(c.rows) + " x " +
                    std::to_string(c.columns) + (c.bPad ? " padded" : "") + ", mode " + std::to_string(eMode) + ", " +
                    std::to_string(positions.Size()) + " positions to " + std::to_string(positions[positions.Size()]);
                const std::unique_ptr<NCDataMatrix<float>> want = WholeSelected(m, pairs.dec, eMode, positions, c.bPad);
                ASSERT_NE(want, nullptr) << what;
                for (const NCExactSum::Path path : {NCExactSum::Path::Baseline, NCExactSum::Path::Avx2}) {
                    if (!NCExactSum::ForcePath(path))
                        continue;
                    const std::unique_ptr<NCDataMatrix<float>> got(
                        Wavelet::ForwardTransformObswiseAt(&m, pairs.dec, eMode, positions, c.bPad));
                    ASSERT_NE(got, nullptr) << what;
                    ExpectSameKeptBits(*want, *got,
                                       what + (path == NCExactSum::Path::Baseline ? " (scalar)" : " (lanes)"));
                }
                NCExactSum::ResetPath();
            }
    }
}

TEST(WaveletKeptCoefficients, TheSameBitsOnAnyThreadCountAndRefusals)
{
    // Above the 2^16 values from which the rows go to threads.
    const wtest::Pairs pairs(Wavelet::Daubechies, 2);
    const NCDataMatrix<float> m = KeptSignals(70, 1024, true);
    const NCIntVector positions = PositionRange(1, 64);
    const std::unique_ptr<NCDataMatrix<float>> want =
        WholeSelected(m, pairs.dec, Wavelet::DetrendNone, positions, true);
    ASSERT_NE(want, nullptr);
    cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int n) {
        const std::unique_ptr<NCDataMatrix<float>> got(
            Wavelet::ForwardTransformObswiseAt(&m, pairs.dec, Wavelet::DetrendNone, positions, true));
        ASSERT_NE(got, nullptr) << n;
        ExpectSameKeptBits(*want, *got, std::to_string(n) + " threads");
        // A row of missing values alone refuses the matrix, as the whole transform does.
        NCDataMatrix<float> holes(m);
        holes.SetRow(50, -99.0f);
        EXPECT_EQ(WholeSelected(holes, pairs.dec, Wavelet::DetrendNone, positions, true), nullptr) << n;
        EXPECT_EQ(Wavelet::ForwardTransformObswiseAt(&holes, pairs.dec, Wavelet::DetrendNone, positions, true), nullptr)
            << n;
    });
    // Positions outside the coefficient count are refused.
    const std::pair<NCIntVector, bool> refused[] = {
        {NCIntVector{0, 3}, true}, {NCIntVector{1, 1025}, true}, {NCIntVector{2, 1025}, false}};
    for (const auto& [bad, bPad] : refused)
        EXPECT_EQ(Wavelet::ForwardTransformObswiseAt(&m, pairs.dec, Wavelet::DetrendNone, bad, bPad), nullptr)
            << bad[2] << (bPad ? " padded" : "");
    // Coefficients of exactly -99 count as missing in the rows and columns
    // as the selection from the whole transform counts them: a pair of
    // halves averages -98 and -100 to -99.
    NCDataVector<float> halves(2, 0.5f), differences(2, 0.5f);
    differences(2, -0.5f);
    Wavelet::WaveletFilters averages;
    averages.mpLowPass = &halves;
    averages.mpHighPass = &differences;
    NCDataMatrix<float> pairs99(3, 4, 0.0f);
    const float values[3][4] = {{-98, -100, 1, 2}, {-100, -98, -100, -98}, {3, 5, -98, -100}};
    for (int r = 1; r <= 3; ++r)
        for (int j = 1; j <= 4; ++j)
            pairs99(r, j, values[r - 1][j - 1]);
    const std::unique_ptr<NCDataMatrix<float>> want99 =
        WholeSelected(pairs99, averages, Wavelet::DetrendNone, PositionRange(1, 4), false);
    ASSERT_NE(want99, nullptr);
    EXPECT_GT(want99->GetNumMisVal(), 0);
    const std::unique_ptr<NCDataMatrix<float>> got99(
        Wavelet::ForwardTransformObswiseAt(&pairs99, averages, Wavelet::DetrendNone, PositionRange(1, 4), false));
    ASSERT_NE(got99, nullptr);
    ExpectSameKeptBits(*want99, *got99, "-99 coefficients");
    // No rows: an empty matrix of the positions' width.
    const NCDataMatrix<float> none(0, 16);
    const std::unique_ptr<NCDataMatrix<float>> empty(
        Wavelet::ForwardTransformObswiseAt(&none, pairs.dec, Wavelet::DetrendNone, PositionRange(1, 4), true));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->SizeRows(), 0);
    EXPECT_EQ(empty->SizeColumns(), 4);
}
