// The matrix forms of the wavelet transform spread their signals over
// threads of their own from 2^16 values on: on a matrix that large every
// coefficient and trend must be the one-signal transform's on every thread
// count, row-wise into a matrix made there and column-wise into the
// caller's, and one refused signal refuses the whole matrix.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CvThreadsTestUtil.h"
#include "WaveletTestUtil.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/wavelet/WaveletTransform.h"

namespace
{
// Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal.
std::uint32_t Bits(float v)
{
    return std::bit_cast<std::uint32_t>(v);
}

// nRows x nColumns values of a few binary orders, one of them missing.
NCDataMatrix<float> Signals(int nRows, int nColumns)
{
    NCDataMatrix<float> m(nRows, nColumns, 0.0f);
    // The fixed seed makes every call with the same shape return the same matrix; the unsigned
    // arithmetic wraps modulo 2^32 by definition.
    std::uint32_t s = 777u;
    for (int i = 1; i <= nRows; ++i)
        for (int j = 1; j <= nColumns; ++j) {
            s = s * 1664525u + 1013904223u;
            // The random part runs from 0 to 1023.75 in steps of 0.25 and i + j is at least 2, so
            // no value here can equal the missing marker -99 by chance.
            m(i, j, static_cast<float>((s >> 9) % 4096u) * 0.25f + static_cast<float>(i + j));
        }
    // Needs at least 9 rows and 4 columns. The hole falls in signal 9 when signals are rows and in
    // signal 4 when they are columns.
    m(9, 4, -99.0f);
    return m;
}
} // namespace

TEST(WaveletMatrixThreads, LargeMatrixFormsGiveTheOneSignalBitsOnAnyThreadCount)
{
    const wtest::Pairs pairs(Wavelet::Daubechies, 3);
    for (const bool bRows : {true, false}) {
        // Both shapes hold 70 signals of 1000 values, 70,000 in all and so above the 65,536 from
        // which threads are used.
        const NCDataMatrix<float> m = bRows ? Signals(70, 1000) : Signals(1000, 70);
        const int nSignals = 70;
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            const std::string what = std::to_string(n) + (bRows ? " threads, rows" : " threads, columns");
            NCDataVector<float>* pI = nullptr;
            NCDataVector<float>* pS = nullptr;
            // Deliberately too small, so the column-wise form has to resize the caller's matrix.
            NCDataMatrix<float> given(1, 1);
            NCDataMatrix<float>* pOut =
                bRows
                    ? Wavelet::ForwardTransformObswise(&m, pairs.dec, Wavelet::DetrendLinearMode, pI, pS, nullptr, true)
                    : Wavelet::ForwardTransformVarwise(&m, pairs.dec, Wavelet::DetrendLinearMode, pI, pS, &given, true);
            // A failed ASSERT leaves only this lambda call.
            ASSERT_NE(pOut, nullptr) << what;
            // In the column-wise case the result is the local matrix given, which must not be
            // deleted, so the owner stays null.
            const std::unique_ptr<NCDataMatrix<float>> own(bRows ? pOut : nullptr);
            const std::unique_ptr<NCDataVector<float>> ownI(pI), ownS(pS);
            for (int i = 1; i <= nSignals; ++i) {
                const NCDataVector<float> signal = bRows ? m[i] : m.GetColumn(i);
                long double a = 0, b = 0;
                // The reference is computed one signal at a time with the same detrend mode and
                // padding; any difference then comes from the matrix form.
                const std::unique_ptr<NCDataVector<float>> c(
                    Wavelet::ForwardTransform(&signal, pairs.dec, Wavelet::DetrendLinearMode, a, b, nullptr, true));
                ASSERT_NE(c, nullptr);
                const NCDataVector<float> got = bRows ? (*pOut)[i] : pOut->GetColumn(i);
                ASSERT_EQ(got.Size(), c->Size()) << what;
                for (int k = 1; k <= c->Size(); ++k)
                    ASSERT_EQ(Bits(got[k]), Bits((*c)[k])) << what << ", signal " << i << ", at " << k;
                // The one-signal trend is long double and the matrix form stores float, so it is
                // narrowed before its bits are compared.
                EXPECT_EQ(Bits((*pI)[i]), Bits(static_cast<float>(a))) << what << ", signal " << i;
                EXPECT_EQ(Bits((*pS)[i]), Bits(static_cast<float>(b))) << what << ", signal " << i;
            }
            // Recounting a copy leaves the count stored by the transform untouched for the
            // comparison.
            EXPECT_EQ(pOut->GetNumMisVal(), NCDataMatrix<float>(*pOut).RecountMisVal()) << what;
            // Signal 50 becomes entirely missing, with valid signals on both sides of it, so the
            // refusal has to reach the whole result from the middle of the work.
            NCDataMatrix<float> holes(m);
            if (bRows)
                holes.SetRow(50, -99.0f);
            else
                holes.SetColumn(50, -99.0f);
            NCDataVector<float>* pHoleI = nullptr;
            NCDataVector<float>* pHoleS = nullptr;
            EXPECT_EQ(bRows ? Wavelet::ForwardTransformObswise(&holes, pairs.dec, Wavelet::DetrendMeanMode, pHoleI,
                                                               pHoleS, nullptr, false)
                            : Wavelet::ForwardTransformVarwise(&holes, pairs.dec, Wavelet::DetrendMeanMode, pHoleI,
                                                               pHoleS, nullptr, false),
                      nullptr)
                << what;
            // A refusal must hand out no trend vectors, since a caller that gets null has nothing
            // to release.
            EXPECT_EQ(pHoleI, nullptr) << what;
            EXPECT_EQ(pHoleS, nullptr) << what;
        });
    }
}
