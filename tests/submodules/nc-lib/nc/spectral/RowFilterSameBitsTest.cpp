// The fast roads of the row filters give the bits of the plain ones, on one,
// two and eight threads: the vector window sums of the derivative and
// Savitzky-Golay filters against the long double chain (the baseline
// instruction path), on data with gaps, values across many binary orders,
// zeros, infinities, windows at the ends and rows shorter than the window;
// SNV and MSC against the row loops they replaced, kept here; the band
// solves of AsLS against its sparse solves.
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
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/matutilities.h"
#include "nc/util/MissingValue.h"
#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/util/NCError.h"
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

// The SNV of one row as the filter formed it before its rows went to the
// threads: long double sums one by one, the quotient in long double.
NCDataVector<float> ReferenceSNV(const NCDataVector<float>& row)
{
    const int n = row.Size();
    NCDataVector<float> out(n, M);
    int N = 0;
    for (int j = 1; j <= n; ++j)
        N += row[j] != M ? 1 : 0;
    if (N < 2)
        return out;
    long double sum = 0.0L;
    for (int j = 1; j <= n; ++j)
        if (row[j] != M)
            sum += row[j];
    long double mean = sum / N;
    if (mean == NCMissing::kMisDouble)
        mean = -99.00001L;
    long double ss = 0.0L;
    for (int j = 1; j <= n; ++j)
        if (row[j] != M)
            ss += (row[j] - mean) * (row[j] - mean);
    if (ss == 0.0L)
        return out;
    const long double s = std::sqrt(static_cast<double>(ss / (N - 1)));
    for (int j = 1; j <= n; ++j)
        if (row[j] != M)
            out(j, static_cast<float>((row[j] - mean) / s));
    return out;
}

// MSC of X against the reference mean as the filter formed it before: the
// double sums of each row one by one, rows without spread left missing.
NCDataMatrix<float> ReferenceMSC(const NCDataMatrix<float>& X, const NCDataVector<float>& mean)
{
    const int n = mean.Size();
    NCDataMatrix<float> result(X.SizeRows(), n);
    for (int i = 1; i <= X.SizeRows(); ++i) {
        const NCDataVector<float>& x = X[i];
        double dN = 0, sm = 0, sx = 0, smm = 0, smx = 0;
        for (int j = 1; j <= n; ++j) {
            const float m = mean[j];
            const float v = x[j];
            if (m == M || v == M)
                continue;
            dN += 1;
            sm += m;
            sx += v;
            smm += static_cast<double>(m) * m;
            smx += static_cast<double>(m) * v;
        }
        const double d = dN * smm - sm * sm;
        const double b = d == 0.0 ? 0.0 : (dN * smx - sx * sm) / d;
        const double a = dN != 0.0 ? (sx - b * sm) / dN : 0.0;
        if (b == 0.0)
            continue;
        NCDataVector<float> row(n, M);
        for (int j = 1; j <= n; ++j)
            if (x[j] != M)
                row(j, static_cast<float>((x[j] - a) / b));
        result.SetRow(i, row);
    }
    return result;
}

// Rows of eight values whose SNV quotients lie so near a rounding boundary of
// float that a double quotient rounds the other way (found by a search).
NCDataMatrix<float> NearBoundaryRows()
{
    const float rows[3][8] = {{0x1.52fffap+1f, 0x1.2d0108p+0f, 0x1.5b2434p+0f, 0x1.13dc54p+0f, 0x1.f0fdacp-1f,
                               0x1.28061ap+1f, 0x1.46a65ep+1f, 0x1.2e679cp-1f},
                              {0x1.0b6f9cp+1f, 0x1.89f7d2p-1f, 0x1.fc5d36p+0f, 0x1.babe08p+0f, 0x1.628b54p+1f,
                               0x1.4b554ap-1f, 0x1.790e34p+0f, 0x1.2064dep+0f},
                              {0x1.11daap+0f, 0x1.3605f4p+0f, 0x1.7a77d2p+1f, 0x1.5e67c2p-1f, 0x1.57418ap+1f,
                               0x1.9f4c7cp+0f, 0x1.12932cp+0f, 0x1.75a5cap+1f}};
    NCDataMatrix<float> X(3, 8, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c)
            X(r + 1, c + 1, rows[r][c]);
    return X;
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
// SNV of every kind of row (missing values, a constant row, zeros,
// infinities, values over many binary orders), of rows with one, two or
// three values and of rows whose quotients lie next to a rounding boundary.
TEST(SNVRows, SameBitsAsTheRowLoopOnAnyThreadCount)
{
    std::vector<NCDataMatrix<float>> data = {MixedRows(200, 3u), MixedRows(61, 4u), NearBoundaryRows()};
    for (int n : {1, 2, 3}) {
        NCDataMatrix<float> X(3, n, 1.5f);
        X(2, 1, 2.5f);
        X(3, n, M);
        data.push_back(X);
    }
    const auto snv = SNVModel::Create(nullptr);
    for (size_t d = 0; d < data.size(); ++d) {
        const NCDataMatrix<float>& X = data[d];
        NCDataMatrix<float> expected(X.SizeRows(), X.SizeColumns());
        for (int r = 1; r <= X.SizeRows(); ++r)
            expected.SetRow(r, ReferenceSNV(X[r]));
        const std::string what = "data " + std::to_string(d);
        ExpectFastRoadGivesChainBits([&] { return snv->Transform(&X, ObservationInfoVector(), false, nullptr); }, what);
        for (int n : {1, 2, 8}) {
            Threads threads(n);
            ExpectSameBits(expected, snv->Transform(&X, ObservationInfoVector(), false, nullptr),
                           what + " against the row loop, " + std::to_string(n) + " threads");
        }
    }
}

// MSC against a reference mean with and without missing values, rows with
// missing values, a row without spread (left missing) and rows far from the
// reference.
TEST(MSCRows, SameBitsAsTheRowLoopOnAnyThreadCount)
{
    const NCDataMatrix<float> X = MixedRows(200, 5u);
    NCDataMatrix<float> reference(4, 200, 0.0f);
    for (int c = 1; c <= 200; ++c) {
        reference(1, c, 1.0f + 0.01f * static_cast<float>(c % 37));
        reference(2, c, 2.0f - 0.005f * static_cast<float>(c % 11));
        reference(3, c, c % 7 == 0 ? M : 0.5f);
        reference(4, c, 0.25f * static_cast<float>(c % 3));
    }
    for (const bool bGaps : {false, true}) {
        NCDataMatrix<float> fit = reference;
        if (bGaps)
            for (int c = 50; c <= 200; c += 50)
                for (int r = 1; r <= 4; ++r)
                    fit(r, c, M);
        const auto msc = MSCModel::Create(nullptr, nullptr, nullptr, fit);
        ASSERT_EQ(msc->GetMean().GetNumMisVal() > 0, bGaps);
        const NCDataMatrix<float> expected = ReferenceMSC(X, msc->GetMean());
        const std::string what = bGaps ? "mean with gaps" : "complete mean";
        ExpectFastRoadGivesChainBits([&] { return msc->Transform(&X, ObservationInfoVector(), false, nullptr); }, what);
        for (int n : {1, 2, 8}) {
            Threads threads(n);
            ExpectSameBits(expected, msc->Transform(&X, ObservationInfoVector(), false, nullptr),
                           what + " against the row loop, " + std::to_string(n) + " threads");
        }
    }
}
// The band solves give the sparse solves' doubles bit for bit, for every
// kind of row, a range of smoothing and asymmetry factors and short rows;
// where the band road declines, the values still come from the sparse one
// (AsLSValues), errors included. (Rows of 100 values still hold what each
// kind has, such as a stretch of 40 wide values between narrow ones and the
// gaps at the ends and in the middle; the sparse solves, whose time grows
// with the length, take most of the time.)
TEST(AsLSBandSolve, SameBitsAsTheSparseSolves)
{
    std::vector<NCDataMatrix<float>> data = {MixedRows(100, 11u), MixedRows(61, 12u)};
    for (int n : {4, 5, 6, 7, 9}) {
        NCDataMatrix<float> X(4, n, 0.0f);
        for (int c = 1; c <= n; ++c) {
            X(1, c, static_cast<float>(std::sin(c)));
            X(2, c, c == 2 ? 7.0f : 1.0f);
            X(3, c, c == 1 || c == n ? 2.0f : M);
            X(4, c, c == 3 ? 4.0f : M);
        }
        data.push_back(X);
    }
    const std::pair<unsigned long, double> settings[] = {{1, 0.5}, {100, 0.1}, {100000, 0.01}, {1000000000, 0.9}};
    int banded = 0, declined = 0;
    for (size_t d = 0; d < data.size(); ++d)
        for (int r = 1; r <= data[d].SizeRows(); ++r)
            for (const auto& [lambda, p] : settings) {
                const NCDataVector<float>& y = data[d][r];
                const std::string what = "data " + std::to_string(d) + ", row " + std::to_string(r) + ", lambda " +
                                         std::to_string(lambda) + ", p " + std::to_string(p);
                std::vector<double> z;
                bool bThrows = false;
                NCSparseVector<double> sparse;
                try {
                    sparse = NCMatUtilities::AsLS(y, lambda, p);
                } catch (const NCError&) {
                    bThrows = true;
                }
                if (NCMatUtilities::AsLSBanded(y, lambda, p, z)) {
                    ++banded;
                    ASSERT_FALSE(bThrows) << what;
                    ASSERT_EQ(static_cast<int>(z.size()), y.Size()) << what;
                    for (int k = 1; k <= y.Size(); ++k) {
                        const double a = z[static_cast<size_t>(k - 1)];
                        const double e = sparse[k];
                        ASSERT_EQ(std::memcmp(&a, &e, sizeof a), 0)
                            << what << ", at " << k << ": " << a << " against " << e;
                    }
                } else {
                    ++declined;
                }
                if (bThrows) {
                    EXPECT_THROW(NCMatUtilities::AsLSValues(y, lambda, p), NCError) << what;
                    continue;
                }
                const NCDataVector<float> expected = sparse.GetNCFloatVector();
                const NCDataVector<float> values = NCMatUtilities::AsLSValues(y, lambda, p);
                ASSERT_EQ(values.Size(), expected.Size()) << what;
                for (int k = 1; k <= y.Size(); ++k)
                    EXPECT_EQ(Bits(values[k]), Bits(expected[k])) << what << ", at " << k;
                EXPECT_EQ(values.GetNumMisVal(), expected.GetNumMisVal()) << what;
            }
    EXPECT_GT(banded, 150);
    EXPECT_GT(declined, 0);
}

// The AsLS filters on one, two and eight threads against the sparse solves
// row by row (rows whose system is singular come out missing).
TEST(AsLSBandSolve, FilterSameBitsOnAnyThreadCount)
{
    const NCDataMatrix<float> X = MixedRows(120, 13u);
    // Each row's sparse solve, formed once for both filters.
    std::vector<NCDataVector<float>> solves;
    for (int r = 1; r <= X.SizeRows(); ++r) {
        try {
            solves.push_back(NCMatUtilities::AsLS(X[r], 1000, 0.05f).GetNCFloatVector());
        } catch (const NCError&) {
            solves.emplace_back(X.SizeColumns(), M);
        }
    }
    for (const auto type : {AsLSModel::AsLSCorrection, AsLSModel::AsLSSmoothing}) {
        const auto filter = AsLSModel::Create(nullptr, type, 1000, 0.05f);
        NCDataMatrix<float> expected(X.SizeRows(), X.SizeColumns());
        for (int r = 1; r <= X.SizeRows(); ++r) {
            NCDataVector<float> z = solves[static_cast<size_t>(r - 1)];
            if (type == AsLSModel::AsLSCorrection && z.GetNumMisVal() < z.Size()) {
                NCDataVector<float> out(X.SizeColumns(), M);
                NCDataVector<float>::Subtract(out, X[r], z);
                z = out;
            }
            expected.SetRow(r, z);
        }
        for (int n : {1, 2, 8}) {
            Threads threads(n);
            ExpectSameBits(expected, filter->Transform(&X, ObservationInfoVector(), false, nullptr),
                           std::string(type == AsLSModel::AsLSCorrection ? "correction" : "smoothing") + ", " +
                               std::to_string(n) + " threads");
        }
    }
}
} // namespace kr_test_RowFilterSameBitsTest
