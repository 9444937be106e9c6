// Periodic wavelet transform: each analysis step against
// pywt.dwt(mode='periodization') on the rolled segment, full forward layouts
// against the same (tests/fixtures/mat/gen_wavelet_reference.py), and
// forward-then-inverse for every family and order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "WaveletTestUtil.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "utl/Precondition.h"

using namespace Wavelet;
using wtest::Pairs;

namespace
{

NCDataVector<float> RandomSignal(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(2.0f, 1.5f);
    NCDataVector<float> v(n);
    for (int i = 1; i <= n; ++i)
        v(i, dist(gen) + 0.01f * i);
    return v;
}
} // namespace

TEST(WaveletTransform, AnalysisStepEqualsPywtPeriodization)
{
    const wtest::Reference ref = wtest::LoadReference();
    ASSERT_EQ(ref.steps.size(), 8u);
    for (const auto& s : ref.steps) {
        Pairs p(s.family, s.order);
        const NCDataVector<float> x = wtest::ToVector(s.x);
        NCDataVector<float> dest(s.length, 0.0f);
        SubForwardTransform(x, dest, s.length, 1, s.length / 2 + 1, p.dec);
        std::vector<double> expected(s.a);
        expected.insert(expected.end(), s.d.begin(), s.d.end());
        wtest::ExpectVector(dest, expected, 2e-6,
                            "step " + std::to_string(s.family) + "/" + std::to_string(s.order) +
                                " N=" + std::to_string(s.length));
    }
}

TEST(WaveletTransform, ForwardLayoutEqualsLevelwisePywt)
{
    const wtest::Reference ref = wtest::LoadReference();
    ASSERT_EQ(ref.forwards.size(), 5u);
    for (const auto& s : ref.forwards) {
        Pairs p(s.family, s.order);
        const NCDataVector<float> x = wtest::ToVector(s.x);
        long double intercept = 0, slope = 0;
        std::unique_ptr<NCDataVector<float>> c(
            ForwardTransform(&x, p.dec, DetrendNone, intercept, slope, nullptr, false));
        ASSERT_TRUE(c);
        wtest::ExpectVector(*c, s.a, 2e-5, "forward N=" + std::to_string(s.length));
    }
}

TEST(WaveletTransform, ForwardThenInverseRestoresEveryFamilyAndLength)
{
    struct Case
    {
        int length;
        bool pad;
    } cases[] = {{8, false}, {13, false}, {255, false}, {256, false}, {100, true}, {13, true}, {5, true}};
    for (int f = 0; f <= 9; ++f) {
        for (int o = 1; o <= GetNumFunctionOrder(f); ++o) {
            Pairs p(f, o);
            for (const Case& c : cases) {
                for (int mode = 0; mode <= 2; ++mode) {
                    const NCDataVector<float> x = RandomSignal(c.length, 7u * f + o);
                    long double intercept = 0, slope = 0;
                    std::unique_ptr<NCDataVector<float>> coef(
                        ForwardTransform(&x, p.dec, mode, intercept, slope, nullptr, c.pad));
                    ASSERT_TRUE(coef);
                    EXPECT_EQ(coef->Size(), c.pad ? NextPowerOfTwo(c.length) : c.length);
                    std::unique_ptr<NCDataVector<float>> back(BackwardTransform(
                        coef.get(), p.rec, mode, c.length, double(intercept), double(slope), nullptr));
                    ASSERT_TRUE(back);
                    ASSERT_EQ(back->Size(), c.length);
                    double worst = 0.0;
                    for (int i = 1; i <= c.length; ++i)
                        worst = std::max(worst, std::fabs(double((*back)[i]) - x[i]));
                    EXPECT_LT(worst, 5e-5)
                        << f << "/" << o << " n=" << c.length << " pad=" << c.pad << " mode=" << mode;
                }
            }
        }
    }
}

TEST(WaveletTransform, LayoutOfAPowerOfTwoAndRefusedInput)
{
    Pairs p(Daubechies, 1);
    NCDataVector<float> x(8);
    const float values[] = {1, 3, 2, 5, 4, 4, 6, 7};
    for (int i = 1; i <= 8; ++i)
        x(i, values[i - 1]);
    long double intercept = 0, slope = 0;
    NCDataVector<float> out;
    ASSERT_EQ(ForwardTransform(&x, p.dec, DetrendNone, intercept, slope, &out, false), &out);
    EXPECT_NEAR(out[1], 4.0 * std::sqrt(8.0), 1e-5);

    // All missing, empty, incomplete pair: null.
    NCDataVector<float> missing(4, -99.0f);
    NCDataVector<float> empty;
    EXPECT_EQ(ForwardTransform(&missing, p.dec, 0, intercept, slope, nullptr, false), nullptr);
    EXPECT_EQ(ForwardTransform(&empty, p.dec, 0, intercept, slope, nullptr, false), nullptr);
    EXPECT_EQ(ForwardTransform(&x, WaveletFilters(), 0, intercept, slope, nullptr, false), nullptr);

    // A missing value inside is interpolated first.
    NCDataVector<float> gap(x);
    gap(4, -99.0f);
    NCDataVector<float> filled(x);
    filled(4, 3.0f);
    NCDataVector<float> a, b;
    ASSERT_TRUE(ForwardTransform(&gap, p.dec, 0, intercept, slope, &a, false));
    ASSERT_TRUE(ForwardTransform(&filled, p.dec, 0, intercept, slope, &b, false));
    for (int i = 1; i <= 8; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]);

    // Inverse refuses 12 coefficients for 13 values and a wrong output length;
    // missing coefficients read as 0.
    NCDataVector<float> twelve(12, 1.0f);
    EXPECT_EQ(BackwardTransform(&twelve, p.rec, 0, 13, 0, 0, nullptr), nullptr);
    // A power of two of coefficients below the original length is taken, and
    // reading the positions past them breaks the index check.
    NCDataVector<float> eight(8, 1.0f);
    NCDataVector<float> thirteen(13);
    EXPECT_THROW(BackwardTransform(&eight, p.rec, 0, 13, 0, 0, nullptr), PreconditionViolation);
    EXPECT_THROW(BackwardTransform(&eight, p.rec, 0, 13, 0, 0, &thirteen), PreconditionViolation);
    // A negative original length: no given output has it, twelve
    // coefficients are not that many values, and a new output of that many
    // elements cannot be made.
    EXPECT_EQ(BackwardTransform(&eight, p.rec, 0, -1, 0, 0, &thirteen), nullptr);
    EXPECT_EQ(BackwardTransform(&twelve, p.rec, 0, -1, 0, 0, nullptr), nullptr);
    EXPECT_THROW(BackwardTransform(&eight, p.rec, 0, -1, 0, 0, nullptr), PreconditionViolation);
    std::unique_ptr<NCDataVector<float>> five(BackwardTransform(&eight, p.rec, 0, 5, 0, 0, nullptr));
    ASSERT_TRUE(five);
    EXPECT_EQ(five->Size(), 5);
    NCDataVector<float> wrong(7);
    EXPECT_EQ(BackwardTransform(&a, p.rec, 0, 8, 0, 0, &wrong), nullptr);
    NCDataVector<float> withGap(a);
    withGap(8, -99.0f);
    NCDataVector<float> zeroed(a);
    zeroed(8, 0.0f);
    std::unique_ptr<NCDataVector<float>> r1(BackwardTransform(&withGap, p.rec, 0, 8, 0, 0, nullptr));
    std::unique_ptr<NCDataVector<float>> r2(BackwardTransform(&zeroed, p.rec, 0, 8, 0, 0, nullptr));
    EXPECT_EQ(withGap[8], -99.0f);
    for (int i = 1; i <= 8; ++i)
        EXPECT_FLOAT_EQ((*r1)[i], (*r2)[i]);
}

// The smallest power of two at least a length, up to 2^30; a longer length
// gets 2^30, where doubling once more would overflow int (and, wrapping
// round, never end).
TEST(WaveletTransform, PowersOfTwoStopAtTheLargestIntPower)
{
    for (const auto& [n, p] : std::vector<std::pair<int, int>>{{-3, 1},
                                                               {0, 1},
                                                               {1, 1},
                                                               {2, 2},
                                                               {3, 4},
                                                               {13, 16},
                                                               {1024, 1024},
                                                               {(1 << 29) + 1, 1 << 30},
                                                               {1 << 30, 1 << 30}})
        EXPECT_EQ(NextPowerOfTwo(n), p) << n;
    const int iAnswer = kr_test::RunInChild([] {
        ::alarm(10);
        for (const int n : {(1 << 30) + 1, std::numeric_limits<int>::max()})
            if (NextPowerOfTwo(n) != (1 << 30))
                return 1;
        return 0;
    });
    EXPECT_EQ(iAnswer, 0);
}

TEST(WaveletTransform, TrendNamesDetailSizesAndMovedLengths)
{
    EXPECT_STREQ(DetrendStr(2), "Linear");
    EXPECT_EQ(DetrendStr(3), nullptr);
    EXPECT_EQ(Detrend("Mean", DetrendNone), DetrendMeanMode);
    EXPECT_EQ(Detrend("mean", DetrendLinearMode), DetrendLinearMode);
    EXPECT_EQ(DetrendStrLocal(0), "None");
    EXPECT_THROW(DetrendStrLocal(5), std::logic_error);

    NCDataVector<float> v(4);
    for (int i = 1; i <= 4; ++i)
        v(i, 2.0f * i);
    long double intercept = 9, slope = 9;
    DetrendVector(&v, DetrendLinearMode, intercept, slope);
    EXPECT_NEAR(double(slope), 2.0, 1e-12);
    EXPECT_NEAR(double(intercept), 0.0, 1e-12);
    for (int i = 1; i <= 4; ++i)
        EXPECT_NEAR(v[i], 0.0f, 1e-6);
    RetrendVector(&v, DetrendLinearMode, double(intercept), double(slope));
    for (int i = 1; i <= 4; ++i)
        EXPECT_NEAR(v[i], 2.0f * i, 1e-6);

    struct SizeCase
    {
        int length, levels;
        std::vector<int> details;
    } sizes[] = {{13, 3, {6, 4, 1}}, {16, 4, {8, 4, 2, 1}}, {255, 7, {128, 64, 32, 16, 8, 4, 1}}};
    for (const auto& c : sizes) {
        NCIntegralVector<int, -99> d = GetNumInDetails(c.length, c.levels);
        EXPECT_EQ(std::vector<int>(d.begin(), d.end()), c.details) << c.length;
    }
    NCIntegralVector<int, -99> moved = GetMovedIndexses(13, 3);
    EXPECT_EQ(std::vector<int>(moved.begin(), moved.end()), (std::vector<int>{13, 3}));
}

TEST(WaveletTransform, MatrixFormsTransformRowsOrColumns)
{
    Pairs p(Symmlet, 1);
    NCDataMatrix<float> m(3, 13);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 13; ++j)
            m(i, j, float(std::sin(0.3 * i * j) + j * 0.1 * i));
    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    std::unique_ptr<NCDataMatrix<float>> obs(
        ForwardTransformObswise(&m, p.dec, DetrendLinearMode, pI, pS, nullptr, true));
    ASSERT_TRUE(obs);
    std::unique_ptr<NCDataVector<float>> ownI(pI), ownS(pS);
    ASSERT_EQ(obs->SizeColumns(), 16);
    for (int i = 1; i <= 3; ++i) {
        NCDataVector<float> row = m[i];
        long double a = 0, b = 0;
        std::unique_ptr<NCDataVector<float>> c(ForwardTransform(&row, p.dec, DetrendLinearMode, a, b, nullptr, true));
        for (int j = 1; j <= 16; ++j)
            EXPECT_EQ((*obs)[i][j], (*c)[j]);
        EXPECT_EQ((*pI)[i], float(a));
        EXPECT_EQ((*pS)[i], float(b));
    }

    // Column-wise, mode 0: both trend vectors filled with zeros.
    NCDataVector<float>* pI0 = nullptr;
    NCDataVector<float>* pS0 = nullptr;
    NCDataMatrix<float> out(1, 1);
    ASSERT_EQ(ForwardTransformVarwise(&m, p.dec, DetrendNone, pI0, pS0, &out, true), &out);
    std::unique_ptr<NCDataVector<float>> ownI0(pI0), ownS0(pS0);
    EXPECT_EQ(out.SizeRows(), 4);
    EXPECT_EQ(out.SizeColumns(), 13);
    ASSERT_EQ(pI0->Size(), 13);
    for (int j = 1; j <= 13; ++j) {
        EXPECT_EQ((*pI0)[j], 0.0f);
        EXPECT_EQ((*pS0)[j], 0.0f);
    }

    // A wrong-length trend vector or an all-missing row: null, own vectors reset.
    NCDataVector<float> shortI(2);
    NCDataVector<float>* pShort = &shortI;
    NCDataVector<float>* pNoS = nullptr;
    EXPECT_EQ(ForwardTransformObswise(&m, p.dec, DetrendLinearMode, pShort, pNoS, nullptr, false), nullptr);
    EXPECT_EQ(pShort, &shortI);
    EXPECT_EQ(pNoS, nullptr);
    NCDataMatrix<float> holes(m);
    for (int j = 1; j <= 13; ++j)
        holes(2, j, -99.0f);
    NCDataVector<float>* pI2 = nullptr;
    NCDataVector<float>* pS2 = nullptr;
    EXPECT_EQ(ForwardTransformObswise(&holes, p.dec, DetrendMeanMode, pI2, pS2, nullptr, false), nullptr);
    EXPECT_EQ(pI2, nullptr);
    EXPECT_EQ(pS2, nullptr);
}

// Retrending adds each position's trend value, intercept + slope * position,
// as detrending removed it: where the line crosses zero the value comes back
// unchanged however large intercept and slope are.
TEST(WaveletTransform, RetrendAddsTheTrendValueOfEachPosition)
{
    NCDataVector<float> v(3);
    v(1, 0.25f);
    v(2, -1.5f);
    v(3, 3.0f);
    RetrendVector(&v, DetrendLinearMode, 1e17, -1e17);
    EXPECT_EQ(v[1], 0.25f);
    EXPECT_EQ(v[2], static_cast<float>(-1.5 + (1e17 - 2e17)));
    EXPECT_EQ(v[3], static_cast<float>(3.0 + (1e17 - 3e17)));
    // Mean mode adds the intercept alone; mode 0 leaves the values.
    NCDataVector<float> m(2, 1.0f);
    RetrendVector(&m, DetrendMeanMode, 2.5, 100.0);
    EXPECT_EQ(m[1], 3.5f);
    EXPECT_EQ(m[2], 3.5f);
    RetrendVector(&m, DetrendNone, 2.5, 100.0);
    EXPECT_EQ(m[2], 3.5f);
}
