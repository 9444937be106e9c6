// The analysis and synthesis steps read and write their vectors' buffers:
// every value and missing count must be the bits of the checked-accessor
// loops they replace, kept here as the reference, for every family and
// order, lengths that wrap round the filters and lengths that do not, the
// layouts of the plain and the best-basis transforms, a step done in place,
// values that come out at exactly -99 and steps that reach past a vector.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CvThreadsTestUtil.h"
#include "WaveletTestUtil.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/wavelet/WaveletFilters.h"
#include "nc/mat/wavelet/WaveletTransform.h"

namespace
{
using Wavelet::WaveletFilters;

int ReferenceMod(long long a, int n)
{
    const long long r = a % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

void ReferenceAnalysis(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                       int iFirst, const WaveletFilters& rPair)
{
    const int N = iCount;
    if (N < 2 || !rPair.IsComplete())
        return;
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    const int n = lo.Size(), b = hi.Size(), s = std::min(iStart, iFirst);
    for (int i = 0; i < N / 2; ++i) {
        double a = 0.0;
        for (int k = 0; k < n; ++k)
            a += static_cast<double>(lo[k + 1] * rSource[s + ReferenceMod(n - 1 + 2LL * i - k, N)]);
        double c = 0.0;
        for (int k = 0; k < b; ++k)
            c += static_cast<double>(hi[k + 1] * rSource[s + ReferenceMod(2LL * i + 1 - k, N)]);
        rDest(iStart + i, static_cast<float>(a));
        rDest(iFirst + i, static_cast<float>(c));
    }
}

void ReferenceSynthesis(const NCDataVector<float>& rSource, NCDataVector<float>& rDest, int iCount, int iStart,
                        int iFirst, const WaveletFilters& rPair)
{
    if (iCount < 2 || !rPair.IsComplete())
        return;
    const int N = iCount, L = rPair.mpHighPass->Size(), s0 = std::min(iStart, iFirst);
    const NCDataVector<float>& lo = *rPair.mpLowPass;
    const NCDataVector<float>& hi = *rPair.mpHighPass;
    for (int p = 0; p < N; ++p) {
        double y = 0.0;
        for (int s = p % 2; s < L; s += 2) {
            const int ia = ReferenceMod(p - s, N) / 2;
            const int ic = (ReferenceMod(static_cast<long long>(L) + p - s - 1, N) - 1) / 2;
            y += static_cast<double>(lo[s + 1] * rSource[iStart + ia]);
            y += static_cast<double>(hi[s + 1] * rSource[iFirst + ic]);
        }
        rDest(s0 + p, static_cast<float>(y));
    }
}

NCDataVector<float> Values(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 3.0f);
    NCDataVector<float> v(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        v(i, dist(gen));
    return v;
}

void ExpectSameBits(const NCDataVector<float>& want, const NCDataVector<float>& got, const std::string& what)
{
    ASSERT_EQ(want.Size(), got.Size()) << what;
    EXPECT_EQ(want.GetNumMisVal(), got.GetNumMisVal()) << what;
    for (int i = 1; i <= want.Size(); ++i)
        if (std::bit_cast<std::uint32_t>(want[i]) != std::bit_cast<std::uint32_t>(got[i])) {
            ADD_FAILURE() << what << " value " << i << ": " << want[i] << " != " << got[i];
            return;
        }
}

using KernelStep = void (*)(const NCDataVector<float>&, NCDataVector<float>&, int, int, int, const WaveletFilters&);

// One step on a fresh copy of the destination, through both roads.
void CompareOnePath(KernelStep mine, KernelStep reference, const NCDataVector<float>& source,
                    const NCDataVector<float>& dest, int N, int iStart, int iFirst, const WaveletFilters& pair,
                    const std::string& what)
{
    NCDataVector<float> want(dest), got(dest);
    want.ForceUnlink();
    got.ForceUnlink();
    reference(source, want, N, iStart, iFirst, pair);
    mine(source, got, N, iStart, iFirst, pair);
    ExpectSameBits(want, got, what);
    // In place: the source is the destination itself.
    NCDataVector<float> wantInPlace(source), gotInPlace(source);
    wantInPlace.ForceUnlink();
    gotInPlace.ForceUnlink();
    reference(wantInPlace, wantInPlace, N, iStart, iFirst, pair);
    mine(gotInPlace, gotInPlace, N, iStart, iFirst, pair);
    ExpectSameBits(wantInPlace, gotInPlace, what + " in place");
}

// The same on every instruction path the processor runs (the vector lanes
// and the scalar loop).
void Compare(KernelStep mine, KernelStep reference, const NCDataVector<float>& source, const NCDataVector<float>& dest,
             int N, int iStart, int iFirst, const WaveletFilters& pair, const std::string& what)
{
    for (const NCExactSum::Path path : {NCExactSum::Path::Baseline, NCExactSum::Path::Avx2}) {
        if (!NCExactSum::ForcePath(path))
            continue;
        CompareOnePath(mine, reference, source, dest, N, iStart, iFirst, pair,
                       what + (path == NCExactSum::Path::Baseline ? " (scalar)" : " (lanes)"));
    }
    NCExactSum::ResetPath();
}
} // namespace

TEST(WaveletKernels, BufferStepsGiveTheBitsOfTheCheckedLoops)
{
    int nPairs = 0;
    for (int family = 0; family <= 9; ++family) {
        for (int order = 1; order <= Wavelet::GetNumFunctionOrder(family); ++order) {
            const wtest::Pairs pairs(family, order);
            if (!pairs.dec.IsComplete() || !pairs.rec.IsComplete())
                continue;
            ++nPairs;
            for (const int N : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 22, 31, 32, 33, 64, 100, 256, 1024}) {
                const std::string what =
                    "family " + std::to_string(family) + " order " + std::to_string(order) + " N " + std::to_string(N);
                // The plain layout: the signal at 1, approximations at 1,
                // details after them; and a best-basis node further on.
                const int P = N + 40;
                const NCDataVector<float> source = Values(P, static_cast<unsigned>(family * 1000 + order * 37 + N));
                const NCDataVector<float> dest = Values(P, static_cast<unsigned>(N + 5));
                for (const auto& [iStart, iFirst] : {std::pair{1, N / 2 + 1}, std::pair{N / 2 + 1, 1},
                                                     std::pair{17, 17 + N / 2}, std::pair{17 + N / 2, 17}}) {
                    const std::string at = what + " at " + std::to_string(iStart) + "/" + std::to_string(iFirst);
                    Compare(&Wavelet::SubForwardTransform, &ReferenceAnalysis, source, dest, N, iStart, iFirst,
                            pairs.dec, "analysis " + at);
                    Compare(&Wavelet::SubBackwardTransform, &ReferenceSynthesis, source, dest, N, iStart, iFirst,
                            pairs.rec, "synthesis " + at);
                }
            }
        }
    }
    EXPECT_GE(nPairs, 30);
}

TEST(WaveletKernels, ResultsOfExactlyMinus99AndStepsPastTheVectorEnd)
{
    // A filter pair of halves: a pair of -99 values averages to -99 exactly
    // and their difference to 0; the missing count must follow the values
    // written as well as the -99 values written over.
    NCDataVector<float> halves(2, 0.5f), differences(2, 0.5f);
    differences(2, -0.5f);
    WaveletFilters pair;
    pair.mpLowPass = &halves;
    pair.mpHighPass = &differences;
    NCDataVector<float> source(64, 0.0f);
    for (int i = 1; i <= 64; ++i)
        source(i, ((i - 1) / 2) % 3 == 0 ? -99.0f : 1.0f + 0.25f * static_cast<float>(i));
    for (const float fill : {-99.0f, 3.0f}) {
        NCDataVector<float> dest(64, fill);
        NCDataVector<float> want(dest), got(dest);
        want.ForceUnlink();
        got.ForceUnlink();
        ReferenceAnalysis(source, want, 64, 1, 33, pair);
        Wavelet::SubForwardTransform(source, got, 64, 1, 33, pair);
        ExpectSameBits(want, got, "halves over " + std::to_string(fill));
        EXPECT_EQ(got.GetNumMisVal(), NCDataVector<float>(got).RecountMisVal());
        int nMissing = 0;
        for (int i = 1; i <= 32; ++i)
            nMissing += got[i] == -99.0f ? 1 : 0;
        EXPECT_GT(nMissing, 0);
        EXPECT_LT(nMissing, 32);
        ReferenceSynthesis(source, want, 64, 1, 33, pair);
        Wavelet::SubBackwardTransform(source, got, 64, 1, 33, pair);
        ExpectSameBits(want, got, "synthesis with halves over " + std::to_string(fill));
    }

    // A step that reaches past either vector stops as the checked loop does.
    const wtest::Pairs db3(Wavelet::Daubechies, 3);
    NCDataVector<float> shortDest(10, 0.0f);
    EXPECT_ANY_THROW(Wavelet::SubForwardTransform(Values(32, 1), shortDest, 32, 1, 17, db3.dec));
    EXPECT_ANY_THROW(Wavelet::SubBackwardTransform(Values(8, 1), shortDest, 32, 1, 17, db3.rec));
}

// The matrix forms transform their signals side by side: every coefficient
// and trend is the one-signal transform's, for any thread count, row-wise
// and column-wise, into a matrix made there or the caller's; a refused
// signal (all missing) anywhere refuses the whole matrix on every count.
TEST(WaveletKernels, MatrixFormsGiveTheOneSignalBitsOnAnyThreadCount)
{
    const wtest::Pairs pairs(Wavelet::Daubechies, 3);
    NCDataMatrix<float> m(57, 100);
    for (int i = 1; i <= 57; ++i)
        m.SetRow(i, Values(100, static_cast<unsigned>(i)));
    m(9, 4, -99.0f);
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        for (const bool bRows : {true, false}) {
            NCDataVector<float>* pI = nullptr;
            NCDataVector<float>* pS = nullptr;
            NCDataMatrix<float> given(1, 1);
            const auto transform = bRows ? &Wavelet::ForwardTransformObswise : &Wavelet::ForwardTransformVarwise;
            const bool bGiven = !bRows;
            NCDataMatrix<float>* pOut =
                transform(&m, pairs.dec, Wavelet::DetrendLinearMode, pI, pS, bGiven ? &given : nullptr, true);
            ASSERT_NE(pOut, nullptr);
            std::unique_ptr<NCDataMatrix<float>> own(bGiven ? nullptr : pOut);
            std::unique_ptr<NCDataVector<float>> ownI(pI), ownS(pS);
            const int nSignals = bRows ? 57 : 100;
            for (int i = 1; i <= nSignals; ++i) {
                const NCDataVector<float> signal = bRows ? m[i] : m.GetColumn(i);
                long double a = 0, b = 0;
                std::unique_ptr<NCDataVector<float>> c(
                    Wavelet::ForwardTransform(&signal, pairs.dec, Wavelet::DetrendLinearMode, a, b, nullptr, true));
                ASSERT_NE(c, nullptr);
                const NCDataVector<float> got = bRows ? (*pOut)[i] : pOut->GetColumn(i);
                ExpectSameBits(*c, got, std::to_string(n) + " threads, signal " + std::to_string(i));
                EXPECT_EQ(std::bit_cast<std::uint32_t>((*pI)[i]), std::bit_cast<std::uint32_t>(static_cast<float>(a)));
                EXPECT_EQ(std::bit_cast<std::uint32_t>((*pS)[i]), std::bit_cast<std::uint32_t>(static_cast<float>(b)));
            }
            EXPECT_EQ(pOut->GetNumMisVal(), NCDataMatrix<float>(*pOut).RecountMisVal());
        }
        NCDataMatrix<float> holes(m);
        holes.SetRow(40, -99.0f);
        NCDataVector<float>* pI = nullptr;
        NCDataVector<float>* pS = nullptr;
        EXPECT_EQ(Wavelet::ForwardTransformObswise(&holes, pairs.dec, Wavelet::DetrendMeanMode, pI, pS, nullptr, false),
                  nullptr)
            << n;
        EXPECT_EQ(pI, nullptr);
        EXPECT_EQ(pS, nullptr);
    });
}
