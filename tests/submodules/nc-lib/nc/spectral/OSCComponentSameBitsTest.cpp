// One component of the orthogonal signal correction core gives the bits of
// the component loop it replaced (kept here: the weight rounds, each with an
// inner PLS whose components the validator judges by a pass of its own over
// the residual), on one, two and eight threads, on complete spectra (the
// exact fast sums) and on spectra with missing values (the chains), with
// the inner PLS capped and uncapped, alone and beside another component on
// another thread.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/mat/yopls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace kr_test_OSCComponentSameBitsTest
{
namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using NCMissing::kMis;

std::uint32_t BitsOf(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

void ExpectSameMatrixBits(const FMatrix& expected, const FMatrix& actual, const std::string& what)
{
    ASSERT_EQ(expected.SizeRows(), actual.SizeRows()) << what;
    ASSERT_EQ(expected.SizeColumns(), actual.SizeColumns()) << what;
    EXPECT_EQ(expected.GetNumMisVal(), actual.GetNumMisVal()) << what;
    int bad = 0;
    for (int r = 1; r <= expected.SizeRows(); ++r)
        for (int c = 1; c <= expected.SizeColumns(); ++c)
            if (BitsOf(expected[r][c]) != BitsOf(actual[r][c]) && ++bad <= 5)
                ADD_FAILURE() << what << ": (" << r << ", " << c << ") " << expected[r][c] << " != " << actual[r][c];
    EXPECT_EQ(bad, 0) << what;
}

// Centred spectra (rows x cols, enough elements for a team): a baseline
// with peaks, a gain and an offset a row, two hidden factors and noise; the
// response follows two of the columns and one factor. With gaps, about one
// value in a hundred of X is missing (a row of Y has its one value).
void Spectra(int rows, int cols, bool bGaps, unsigned seed, FMatrix& X, FMatrix& Y)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    X = FMatrix(rows, cols, 0.0f);
    Y = FMatrix(rows, 1, 0.0f);
    std::vector<double> mean(static_cast<size_t>(cols) + 1, 0.0);
    std::vector<std::vector<double>> v(static_cast<size_t>(rows) + 1, std::vector<double>(cols + 1));
    std::vector<double> f2(static_cast<size_t>(rows) + 1);
    for (int r = 1; r <= rows; ++r) {
        const double a = 0.8 + 0.4 * unit(gen), b = 0.4 * unit(gen) - 0.2;
        const double f1 = unit(gen) - 0.5;
        f2[static_cast<size_t>(r)] = unit(gen) - 0.5;
        for (int c = 1; c <= cols; ++c) {
            const double x = static_cast<double>(c) / cols;
            double s = 1.0 + 0.5 * x + 0.3 * std::sin(3.0 * x);
            for (double p : {0.2, 0.45, 0.7, 0.9})
                s += std::exp(-(x - p) * (x - p) / 2e-4);
            s = a * s + b + f1 * std::exp(-(x - 0.3) * (x - 0.3) / 1e-3) +
                f2[static_cast<size_t>(r)] * std::exp(-(x - 0.6) * (x - 0.6) / 4e-3) + noise(gen);
            v[static_cast<size_t>(r)][static_cast<size_t>(c)] = s;
            mean[static_cast<size_t>(c)] += s / rows;
        }
    }
    double ymean = 0.0;
    std::vector<double> y(static_cast<size_t>(rows) + 1);
    for (int r = 1; r <= rows; ++r) {
        const auto& row = v[static_cast<size_t>(r)];
        y[static_cast<size_t>(r)] = row[static_cast<size_t>(cols / 5)] + 0.5 * row[static_cast<size_t>(3 * cols / 4)] +
                                    f2[static_cast<size_t>(r)] + noise(gen);
        ymean += y[static_cast<size_t>(r)] / rows;
    }
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            const double value = v[static_cast<size_t>(r)][static_cast<size_t>(c)] - mean[static_cast<size_t>(c)];
            X(r, c, bGaps && unit(gen) < 0.01 ? kMis : static_cast<float>(value));
        }
        Y(r, 1, static_cast<float>(y[static_cast<size_t>(r)] - ymean));
    }
}

// ---- the component loop as it was ---------------------------------------------------------------

FVector ReferenceYOrthogonalPart(const NCYOrthogonalPLS& core, const FVector& v)
{
    const FMatrix& Ty = *core.mpYPCAScores;
    FVector z(Ty.SizeColumns(), 0.0f);
    if (Ty.GetNumMisVal() > 0 || v.GetNumMisVal() > 0)
        Ty.PreMultiplyMisVal(v, z);
    else
        Ty.PreMultiplyNonMisVal(v, z);
    FVector a(Ty.SizeColumns(), 0.0f);
    core.mpYPCAScoresInv->MulMat(z, a);
    FVector vhat(Ty.SizeRows(), 0.0f);
    Ty.MulMat(a, vhat);
    FVector r(v.Size(), 0.0f);
    for (int i = 1; i <= v.Size(); ++i)
        r(i, (v[i] == kMis || vhat[i] == kMis) ? kMis : v[i] - vhat[i]);
    return r;
}

void ReferenceNextComponent(NCYOrthogonalPLS& core)
{
    FVector w;
    {
        NCPCA pca(core.mpXRes.get(), core.miMaxIterations);
        pca.NextComponent(nullptr);
        w = (*pca.mpLoadings)[1];
    }
    if (!core.mpYPCAScores)
        core.SetupYPCA();
    int passes = 0;
    double measure = 0;
    do {
        const FVector wOld = w;
        const FVector tStar = ReferenceYOrthogonalPart(core, core.mpXRes->RegressRows(w));
        NCPLS pls(core.mpXRes.get(), &tStar, core.miMaxIterations);
        OSCPLSComponentValidator validator(&pls, core.miNumPLSComponents);
        while (pls.miNumComponents < validator.miMaxComponents && !(pls.mpXResiduals->GetSS() < validator.mfSSLimit)) {
            try {
                pls.NextComponent(nullptr, nullptr, false, true);
            } catch (const NCError& e) {
                if (e.GetLevel() == NCError::Level1 && pls.miNumComponents > 0)
                    break;
                throw;
            }
            pls.CalculateResiduals();
        }
        const FMatrix B = pls.GetRegressionCoefficients(-1);
        w = FVector(core.mpXRes->SizeColumns(), kMis);
        if (B.SizeRows() > 0)
            B.GetColumnImpl(1, w);
        w.Normalise();
        const float d = w.Difference(wOld);
        measure = d < 1e-30f ? -1 : (std::log10(static_cast<double>(d)) + 7.0) * 10.0;
        ++passes;
    } while (measure > 0 && passes < core.miMaxIterations);
    const FVector t = core.mpXRes->RegressRows(w);
    NCO2PLSDetail::AppendRow(*core.mpT, t);
    NCO2PLSDetail::AppendRow(*core.mpW, w);
    const FVector p = NCO2PLSDetail::RegressColumnsOn(*core.mpXRes, t);
    NCO2PLSDetail::AppendRow(*core.mpP, p);
    NCO2PLSDetail::Deflate(*core.mpXRes, t, p);
    ++core.miNumComponents;
}

void ExpectSameCore(const NCYOrthogonalPLS& expected, const NCYOrthogonalPLS& actual, const std::string& what)
{
    EXPECT_EQ(expected.miNumComponents, actual.miNumComponents) << what;
    ExpectSameMatrixBits(*expected.mpT, *actual.mpT, what + ", T");
    ExpectSameMatrixBits(*expected.mpW, *actual.mpW, what + ", W");
    ExpectSameMatrixBits(*expected.mpP, *actual.mpP, what + ", P");
    ExpectSameMatrixBits(*expected.mpXRes, *actual.mpXRes, what + ", X residual");
    ExpectSameMatrixBits(*expected.mpYPCAScores, *actual.mpYPCAScores, what + ", Y scores");
}

TEST(OSCComponent, SameBitsAsTheLoopItReplacedOnAnyThreadCount)
{
    struct Case
    {
        const char* name;
        bool bGaps;
        int iPLSComponents; // of the inner PLS, -1: as many as the validator allows
        int iIterations;    // weight rounds at most
        int iComponents;
        int iRows = 160;
        // A column of zeros and one of subnormal values (zero and subnormal
        // products in every pass).
        bool bTinyColumns = false;
    };
    // (The first case's component converges in two rounds, the second
    // case's first one stops at the cap of four and its second converges in
    // three; the rounds take most of the time; an inner PLS of one component
    // has no W* updates. From the second round on, a
    // round's inner PLS on complete residuals deflates the residual the
    // round before left, refilled: the last case with rows that fill no
    // whole number of the column sums' blocks on any thread count.)
    for (const Case& c :
         {Case{"complete, inner PLS uncapped", false, -1, 3, 1}, Case{"complete, inner PLS of 3", false, 3, 4, 2},
          Case{"with gaps, inner PLS of 4", true, 4, 4, 2}, Case{"complete, inner PLS of 1", false, 1, 3, 2},
          Case{"complete, 151 rows, zero and subnormal columns", false, 3, 4, 2, 151, true}}) {
        FMatrix X, Y;
        Spectra(c.iRows, 900, c.bGaps, 2027, X, Y);
        if (c.bTinyColumns)
            for (int r = 1; r <= X.SizeRows(); ++r) {
                X(r, 7, 0.0f);
                X(r, 8, static_cast<float>(r % 5 - 2) * 1e-40f);
            }
        ASSERT_GT(static_cast<long long>(X.SizeRows()) * X.SizeColumns(), 2LL << 16) << "too small for a team";
        const NCYOrthogonalPLS fresh(&X, &Y, c.iIterations, c.iPLSComponents);
        NCYOrthogonalPLS expected(fresh);
        cv_test::ForEachThreadCount({1}, [&](int) {
            for (int a = 0; a < c.iComponents; ++a)
                ReferenceNextComponent(expected);
        });
        ASSERT_EQ(expected.miNumComponents, c.iComponents);
        cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int n) {
            const std::string what = std::string(c.name) + ", " + std::to_string(n) + " threads";
            NCYOrthogonalPLS actual(fresh);
            // And the same components on another thread at the same time
            // (complete residuals: one of the two on the team kept between
            // components, the other on a team of its own).
            NCYOrthogonalPLS beside(fresh);
            std::thread other([&] {
                for (int a = 0; a < c.iComponents; ++a)
                    beside.NextComponent(false);
            });
            for (int a = 0; a < c.iComponents; ++a)
                actual.NextComponent(false);
            other.join();
            ExpectSameCore(expected, actual, what);
            ExpectSameCore(expected, beside, what + ", beside another component");
        });
    }
}

// A component right after an OpenMP region (whose threads the runtime keeps
// for the caller's next region, and which the component ends) and before
// another gives the reference's bits, and each region still runs on every
// thread it asks for, before and after, as does a region on another thread
// that runs while the component does.
TEST(OSCComponent, BetweenRuntimeRegionsKeepsItsBitsAndTheRegionsTheirThreadsOnAnyThreadCount)
{
    FMatrix X, Y;
    Spectra(160, 900, false, 2031, X, Y);
    const NCYOrthogonalPLS fresh(&X, &Y, 3, 3);
    NCYOrthogonalPLS expected(fresh);
    cv_test::ForEachThreadCount({1}, [&](int) { ReferenceNextComponent(expected); });
    const auto region = cv_test::ThreadsThatRanARegion;
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        const std::string what = std::to_string(n) + " threads";
        EXPECT_EQ(region(n), n) << what << ", before";
        NCYOrthogonalPLS actual(fresh);
        // Regions on another thread the whole time (its own runtime threads).
        std::atomic<bool> bDone{false};
        int otherBad = 0;
        std::thread other([&] {
            do
                otherBad += region(n) == n ? 0 : 1;
            while (!bDone.load());
        });
        actual.NextComponent(false);
        bDone.store(true);
        other.join();
        EXPECT_EQ(otherBad, 0) << what << ", beside the component";
        EXPECT_EQ(region(n), n) << what << ", after";
        ExpectSameCore(expected, actual, what);
    });
}

// The component told the residual's sum of squares before and asked for the
// one after (the filter's road: the first from the fit or the component
// before, the second from the deflation's pass on complete spectra) gives
// the reference's bits, and the sums it answers are GetSS's of the
// reference's residuals, bit for bit.
TEST(OSCComponent, KnownAndReturnedSumsOfSquaresKeepTheBits)
{
    struct Case
    {
        const char* name;
        bool bGaps;
        int iPLSComponents;
        int iIterations;
        int iComponents;
    };
    for (const Case& c :
         {Case{"complete, inner PLS uncapped", false, -1, 3, 2}, Case{"with gaps, inner PLS of 4", true, 4, 4, 2}}) {
        FMatrix X, Y;
        Spectra(160, 900, c.bGaps, 2029, X, Y);
        const NCYOrthogonalPLS fresh(&X, &Y, c.iIterations, c.iPLSComponents);
        NCYOrthogonalPLS expected(fresh);
        std::vector<long double> ssExpected;
        cv_test::ForEachThreadCount({1}, [&](int) {
            ssExpected.push_back(expected.mpXRes->GetSS());
            for (int a = 0; a < c.iComponents; ++a) {
                ReferenceNextComponent(expected);
                ssExpected.push_back(expected.mpXRes->GetSS());
            }
        });
        cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int n) {
            const std::string what = std::string(c.name) + ", " + std::to_string(n) + " threads";
            NCYOrthogonalPLS actual(fresh);
            long double ss = ssExpected[0];
            for (int a = 0; a < c.iComponents; ++a) {
                const long double before = ss;
                ss = -1;
                actual.NextComponent(false, &before, &ss);
                EXPECT_EQ(std::memcmp(&ss, &ssExpected[static_cast<size_t>(a) + 1], 10), 0)
                    << what << ", component " << a + 1 << ": " << static_cast<double>(ss) << " against "
                    << static_cast<double>(ssExpected[static_cast<size_t>(a) + 1]);
            }
            ExpectSameCore(expected, actual, what);
        });
    }
}
} // namespace
} // namespace kr_test_OSCComponentSameBitsTest
