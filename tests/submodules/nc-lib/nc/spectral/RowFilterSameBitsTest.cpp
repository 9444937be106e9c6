// The fast roads of the row filters give the bits of the plain ones, on one,
// two and eight threads: the vector window sums of the derivative and
// Savitzky-Golay filters against the long double chain (the baseline
// instruction path), on data with gaps, values across many binary orders,
// zeros, infinities, windows at the ends and rows shorter than the window.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "nc/mat/Derivate.h"
#include "nc/mat/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "utl/scope_exit.h"

namespace kr_test_RowFilterSameBitsTest
{
namespace
{
constexpr float M = -99.0f;

// Rows of several kinds, each nColumns long: smooth spectra near 1, a wave
// across zero, values spread over 2^-40 .. 2^40 with either sign, stretches
// of narrow values between wide ones, exact zeros, a constant row, rows
// with gaps (single values and runs, at the ends too) and infinities.
NCDataMatrix<float> MixedRows(int nColumns, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    const int kinds = 10;
    NCDataMatrix<float> X(3 * kinds, nColumns, 0.0f);
    for (int r = 1; r <= X.SizeRows(); ++r) {
        const int kind = (r - 1) % kinds;
        for (int c = 1; c <= nColumns; ++c) {
            const double x = static_cast<double>(c) / nColumns;
            double v = 0.0;
            switch (kind) {
            case 0:
                v = 1.0 + 0.5 * x + std::exp(-(x - 0.4) * (x - 0.4) / 2e-3) + noise(gen);
                break;
            case 1:
                v = std::sin(20.0 * x) + noise(gen);
                break;
            case 2:
                v = (unit(gen) < 0.5 ? -1.0 : 1.0) * std::ldexp(1.0 + unit(gen), static_cast<int>(80 * unit(gen)) - 40);
                break;
            case 3:
                v = (c / 40) % 2 == 0 ? 2.0 + noise(gen)
                                      : std::ldexp(1.0 + unit(gen), static_cast<int>(60 * unit(gen)) - 30);
                break;
            case 4:
                v = unit(gen) < 0.3 ? 0.0 : 1.0 + noise(gen);
                break;
            case 5:
                v = 3.25;
                break;
            case 6:
                v = (c % 17 == 0 || c <= 2 || (c > nColumns / 2 && c < nColumns / 2 + 6)) ? M : 1.0 + noise(gen);
                break;
            case 7:
                v = c == nColumns / 3 ? INFINITY : 1.0 + noise(gen);
                break;
            case 8:
                v = std::ldexp(1.0 + noise(gen), -125); // products below the normal range
                break;
            default:
                v = 1e30 * (1.0 + noise(gen)); // products near the top of the float range
                break;
            }
            X(r, c, static_cast<float>(v));
        }
    }
    return X;
}

// The process-wide thread count, exactly n threads (no dynamic teams).
struct Threads
{
    explicit Threads(int n) : miDynamic(omp_get_dynamic())
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(n > 1);
        omp_set_dynamic(0);
    }
    ~Threads()
    {
        omp_set_dynamic(miDynamic);
        NCMultiThreading::ThreadingControl::Reset();
    }
    int miDynamic;
};

std::uint32_t Bits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

void ExpectSameBits(const NCDataMatrix<float>& expected, const NCDataMatrix<float>& actual, const std::string& what)
{
    ASSERT_EQ(expected.SizeRows(), actual.SizeRows()) << what;
    ASSERT_EQ(expected.SizeColumns(), actual.SizeColumns()) << what;
    int bad = 0;
    for (int r = 1; r <= expected.SizeRows(); ++r)
        for (int c = 1; c <= expected.SizeColumns(); ++c)
            if (Bits(expected[r][c]) != Bits(actual[r][c]) && ++bad <= 5)
                ADD_FAILURE() << what << ": cell (" << r << ", " << c << ") " << actual[r][c] << " against "
                              << expected[r][c];
    EXPECT_EQ(bad, 0) << what;
}

// The filter's result on the chain (one thread), and on the fast road on
// one, two and eight threads, bit for bit.
template <typename Run>
void ExpectFastRoadGivesChainBits(const Run& run, const std::string& what)
{
    NCDataMatrix<float> chain;
    {
        ASSERT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
        auto reset = scope_exit([] { NCExactSum::ResetPath(); });
        Threads threads(1);
        chain = run();
    }
    for (int n : {1, 2, 8}) {
        Threads threads(n);
        ExpectSameBits(chain, run(), what + ", " + std::to_string(n) + " threads");
    }
}
} // namespace

TEST(DerivateWindowSums, FastRoadGivesTheChainBits)
{
    if (NCExactSum::ActivePath() == NCExactSum::Path::Baseline)
        GTEST_SKIP() << "no vector path on this processor";
    for (int nColumns : {200, 61}) {
        const NCDataMatrix<float> X = MixedRows(nColumns, 85u + static_cast<unsigned>(nColumns));
        struct Case
        {
            Derivate<float>::PolynomialOrder order;
            int length;
            int derivative;
            float distance;
            bool edges;
        };
        const Case cases[] = {
            {Derivate<float>::Quadratic, 15, 0, 1.0f, true}, {Derivate<float>::Quadratic, 15, 0, 1.0f, false},
            {Derivate<float>::Cubic, 15, 2, 1.0f, true},     {Derivate<float>::Quadratic, 5, 1, 0.5f, true},
            {Derivate<float>::Quartic, 9, 3, 1.0f, true},    {Derivate<float>::Quintic, 31, 0, 1.0f, true},
            {Derivate<float>::Quintic, 61, 4, 2.0f, true}};
        for (const Case& c : cases) {
            if (c.length > nColumns)
                continue;
            const std::string what = "columns " + std::to_string(nColumns) + ", degree " +
                                     std::to_string(static_cast<int>(c.order)) + ", window " +
                                     std::to_string(c.length) + ", derivative " + std::to_string(c.derivative);
            if (c.derivative == 0)
                ExpectFastRoadGivesChainBits(
                    [&] {
                        return SavitzkyGolayTransform::Create(nullptr, c.order, c.length, c.edges, NCIntVector())
                            ->Transform(&X, ObservationInfoVector(), false, nullptr);
                    },
                    what);
            else
                ExpectFastRoadGivesChainBits(
                    [&] {
                        return DerivateModel::Create(nullptr, c.order, c.length, c.derivative, c.distance, c.edges,
                                                     NCIntVector())
                            ->Transform(&X, ObservationInfoVector(), false, nullptr);
                    },
                    what);
        }
    }
}

// Vectors around the window length (shorter ones give -99 throughout) and
// with a gap next to either end, through the window object itself.
TEST(DerivateWindowSums, ShortVectorsAndEndsGiveTheChainBits)
{
    if (NCExactSum::ActivePath() == NCExactSum::Path::Baseline)
        GTEST_SKIP() << "no vector path on this processor";
    Derivate<float> derivate;
    derivate.SetUp(Derivate<float>::Quadratic, 15);
    const NCDataMatrix<float> X = MixedRows(60, 7u);
    for (int n : {14, 15, 16, 22, 23, 24, 47, 48}) {
        for (int r : {1, 2, 4, 7}) {
            NCDataVector<float> v(n, 0.0f);
            for (int k = 1; k <= n; ++k)
                v(k, X[r][k]);
            for (int gap : {0, 1, n}) {
                NCDataVector<float> w = v;
                if (gap > 0)
                    w(gap, M);
                for (int b : {0, 1, 2}) {
                    NCDataVector<float> chain;
                    {
                        ASSERT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
                        auto reset = scope_exit([] { NCExactSum::ResetPath(); });
                        chain = derivate.DoDerivate(w, b, 1.0f, true);
                    }
                    const NCDataVector<float> fast = derivate.DoDerivate(w, b, 1.0f, true);
                    ASSERT_EQ(chain.Size(), n);
                    ASSERT_EQ(fast.Size(), n);
                    for (int k = 1; k <= n; ++k)
                        EXPECT_EQ(Bits(chain[k]), Bits(fast[k]))
                            << "length " << n << ", row " << r << ", gap " << gap << ", order " << b << ", at " << k;
                }
            }
        }
    }
}
} // namespace kr_test_RowFilterSameBitsTest
