// The steps an OSC component runs on the team of threads it keeps (the row
// and column steps, the fused steps and deflations of NipalsBounds, the
// sum of squares, the columns' sums of squares and the start column, and
// the product of a wide matrix by a narrow one) give, on that team, the
// bits they give on one thread without it and on teams of their own: on 2
// and 8 threads, on data with NaN, -99 missing values and magnitudes far
// apart, and on complete data (the exact fast sums). A PLS fit, whose
// components keep such a team, gives its one-thread bits, after an OpenMP
// region and before another that gets every thread it asks for.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace kr_test_KeptTeamThreadsTest
{
namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;
using NCMissing::kMis;

enum class Data
{
    Complete,
    FarApart,
    MissingAndNaN,
};

// rows x cols (enough for a team), uniform values; far apart: every third
// column scaled by 2^40 and every fifth by 2^-40; with missing values and
// NaN, about one value in fifty each.
FMatrix Make(Data kind, int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    FMatrix X(rows, cols, 0.0f);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            float x = u(gen);
            if (kind == Data::FarApart)
                x = c % 3 == 0 ? std::ldexp(x, 40) : c % 5 == 0 ? std::ldexp(x, -40) : x;
            if (kind == Data::MissingAndNaN) {
                const int p = pick(gen);
                x = p < 2 ? kMis : p < 4 ? std::numeric_limits<float>::quiet_NaN() : x;
            }
            X(r, c, x);
        }
    return X;
}

FVector Vec(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.1f, 1.0f);
    FVector v(n, 0.0f);
    for (int i = 1; i <= n; ++i)
        v(i, i % 2 == 0 ? u(gen) : -u(gen));
    return v;
}

// Every float's bits and every long double's value bits, in order.
struct Bits
{
    std::vector<std::uint32_t> floats;
    std::vector<std::string> sums;
    void Add(const FVector& v)
    {
        for (int i = 1; i <= v.Size(); ++i) {
            std::uint32_t b = 0;
            const float f = v[i];
            std::memcpy(&b, &f, sizeof b);
            floats.push_back(b);
        }
        floats.push_back(static_cast<std::uint32_t>(v.GetNumMisVal()));
    }
    void Add(const FMatrix& M)
    {
        for (int r = 1; r <= M.SizeRows(); ++r)
            Add(M[r]);
    }
    void Add(long double s) { sums.emplace_back(reinterpret_cast<const char*>(&s), 10); }
    bool operator==(const Bits& o) const { return floats == o.floats && sums == o.sums; }
};

// The steps in turn on a copy of X, each result's bits.
Bits Steps(const FMatrix& X0, bool bComplete)
{
    Bits bits;
    FMatrix X(X0);
    X.ForceUnlink();
    const int n = X.SizeRows(), K = X.SizeColumns();
    const FVector w = Vec(K, 7), u = Vec(n, 11);
    FVector t(n), c(K, 0.0f);
    bits.Add(X.GetSS());
    std::vector<long double> colSS(static_cast<size_t>(K) + 1, 0.0L);
    X.GetColumnSSAboutZero(colSS.data());
    for (int j = 1; j <= K; ++j)
        bits.Add(colSS[static_cast<size_t>(j)]);
    FVector start(n);
    X.GetNIPALSStartColumnImpl(start);
    bits.Add(start);
    bits.Add(X.RegressRows(w));
    X.SpecialNipalsRegressRowsFixImpl(w, nullptr, 0, t);
    bits.Add(t);
    X.SpecialNipalsRegressColumnsFixImpl(u, c);
    bits.Add(c);
    // W' C of 25 rows of weights by one column.
    FMatrix W(25, K, 0.0f), C(25, 1, 0.0f);
    for (int a = 1; a <= 25; ++a) {
        W.SetRow(a, Vec(K, 100 + a));
        C(a, 1, 0.5f / a);
    }
    bits.Add(W.MatrixMultiply(C, true, false, true));
    if (!bComplete)
        return bits;
    NCNipalsBounds::SSBounds bounds;
    FVector t2(n), p(K, 0.0f), q(K, 0.0f);
    EXPECT_TRUE(NCNipalsBounds::RegressRowsThenColumns(X, w, t2, bounds, p));
    bits.Add(t2);
    bits.Add(p);
    bits.Add(bounds.lo);
    bits.Add(bounds.hi);
    EXPECT_TRUE(NCNipalsBounds::PlainRowsThenColumns(X, w, t2, p));
    bits.Add(t2);
    bits.Add(p);
    long double uSS = -1;
    EXPECT_TRUE(NCNipalsBounds::DeflateThenRegressColumns(X, t2, p, u, q, &uSS));
    bits.Add(q);
    // (the divisor it gives back is u's sum of squares, bit for bit)
    const long double expectedSS = u.GetSS();
    EXPECT_EQ(std::memcmp(&uSS, &expectedSS, 10), 0);
    long double ss = 0;
    EXPECT_TRUE(NCNipalsBounds::DeflateSumOfSquares(X, u, q, ss));
    bits.Add(ss);
    bits.Add(X);
    return bits;
}

TEST(KeptTeamThreads, StepsOnTheComponentsTeamKeepTheirBits)
{
    for (const Data kind : {Data::Complete, Data::FarApart, Data::MissingAndNaN}) {
        const bool bComplete = kind != Data::MissingAndNaN;
        const FMatrix X = Make(kind, 300, 701, 5u + static_cast<unsigned>(kind));
        Bits expected;
        cv_test::ForEachThreadCount({1}, [&](int) { expected = Steps(X, bComplete); });
        ASSERT_FALSE(expected.floats.empty());
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            const std::string what =
                "data " + std::to_string(static_cast<int>(kind)) + ", " + std::to_string(nThreads) + " threads";
            EXPECT_TRUE(Steps(X, bComplete) == expected) << what << ", teams of their own";
            const NCBlockThreads::TeamScope team(nThreads);
            EXPECT_EQ(NCBlockThreads::CurrentTeam() != nullptr, nThreads > 1) << what;
            EXPECT_TRUE(Steps(X, bComplete) == expected) << what << ", the kept team";
        });
    }
}
// The columns' sums of squares, shared out over the kept team a range of
// columns a member, each equal to that column's own sum (GetColumnSS about
// zero), also where the columns do not fill the last range and where a
// column has no value at all (-99 both).
TEST(KeptTeamThreads, ColumnSumsOfSquaresOnTheTeamEqualEachColumnsOwnSum)
{
    for (const Data kind : {Data::Complete, Data::FarApart, Data::MissingAndNaN})
        for (const int cols : {701, 1000, 2000}) {
            FMatrix X = Make(kind, 300, cols, 17u + static_cast<unsigned>(cols));
            for (int r = 1; r <= X.SizeRows(); ++r)
                X(r, cols / 2, kMis);
            cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
                const NCBlockThreads::TeamScope team(nThreads);
                std::vector<long double> ss(static_cast<size_t>(cols) + 1, 7.0L);
                X.GetColumnSSAboutZero(ss.data());
                int bad = 0;
                for (int j = 1; j <= cols; ++j) {
                    const long double own = X.GetColumnSS(j, 0.0L);
                    if (std::memcmp(&own, &ss[static_cast<size_t>(j)], 10) != 0 && ++bad <= 3)
                        ADD_FAILURE() << "data " << static_cast<int>(kind) << ", " << cols << " columns, " << nThreads
                                      << " threads, column " << j << ": "
                                      << static_cast<double>(ss[static_cast<size_t>(j)]) << " against "
                                      << static_cast<double>(own);
                }
                EXPECT_EQ(bad, 0);
            });
        }
}

// Sets column c's values at rows r[0], r[1], r[2] (values of falling
// magnitude) so that its sum of squares (GetColumnSS about zero) is the
// largest at most target, then with bAbove the first above it.
void TuneColumnSS(FMatrix& X, int c, const std::array<int, 3>& r, long double target, bool bAbove)
{
    constexpr float kUp = std::numeric_limits<float>::infinity();
    const auto ssWith = [&](int row, float x) {
        X(row, c, x);
        return X.GetColumnSS(c, 0.0L);
    };
    for (const int row : r)
        X(row, c, 0.0f);
    for (const int row : r) {
        const long double rest = X.GetColumnSS(c, 0.0L);
        float x = static_cast<float>(std::sqrt(static_cast<double>(std::max(target - rest, 0.0L))));
        while (x > 0 && ssWith(row, x) > target)
            x = std::nextafter(x, 0.0f);
        while (ssWith(row, std::nextafter(x, kUp)) <= target)
            x = std::nextafter(x, kUp);
        X(row, c, x);
    }
    for (float x = X[r[2]][c]; bAbove && ssWith(r[2], x) <= target;)
        x = std::nextafter(x, kUp);
}

// The start column where its choice is close: a column whose sum of squares
// is the long double next to the best before it times the margin 1.000001
// (on either side of it, so that only the chains of the two decide), after
// columns of equal sums (within the margin, never chosen), missing values,
// a column with no value, NaN and an infinity; on one thread and on the
// component's team of 2 and 8 (each block of rows's sums on its member). The
// choice is the serial scan's over GetColumnSS, the column the fixture made.
TEST(KeptTeamThreads, StartColumnWhereTheMarginDecidesIsTheScanOfTheColumnSums)
{
    struct Case
    {
        int rows, cols;
        bool bMissing; // missing values in about one in twenty (and a column with none)
        bool bAbove;   // the close column just above the margin (chosen) or at most at it
        bool bNaN;     // a column with NaN before the close ones, one with an infinity after
    };
    const Case cases[] = {
        {300, 450, false, true, false}, {300, 450, false, false, false}, {300, 450, true, true, false},
        {300, 450, true, false, true},  {3, 6, false, true, false},      {3, 6, true, false, false},
        {300, 450, false, true, true},
    };
    for (const Case& c : cases) {
        std::mt19937 gen(static_cast<unsigned>(c.rows + c.cols + 2 * c.bMissing + c.bAbove));
        std::uniform_real_distribution<float> u(0.5f, 1.0f);
        std::uniform_int_distribution<int> pick(0, 19);
        // Columns of smaller values but for first (the best by its bounds),
        // its copy (equal sums) and close (first's values but in its first
        // three rows, tuned against first); none has no value.
        const int first = c.cols / 4 + 1, copy = c.cols / 2 + 1, none = copy - 1, close = c.cols - 1;
        FMatrix X(c.rows, c.cols, 0.0f);
        for (int i = 1; i <= c.rows; ++i)
            for (int j = 1; j <= c.cols; ++j) {
                const float x = (i % 2 == 0 ? 1.0f : -1.0f) * u(gen) * (j == first ? 2.0f : 1.0f);
                X(i, j, c.bMissing && i > 3 && pick(gen) == 0 ? kMis : x);
            }
        for (int i = 1; i <= c.rows; ++i) {
            X(i, copy, X[i][first]);
            X(i, close, X[i][first]);
            if (c.bMissing)
                X(i, none, kMis);
        }
        const int after = c.cols;
        if (c.bNaN) {
            X(c.rows, 1, std::numeric_limits<float>::quiet_NaN());
            X(1, after, std::numeric_limits<float>::infinity());
        }
        const long double target = X.GetColumnSS(first, 0.0L) * 1.000001;
        TuneColumnSS(X, close, {1, 2, 3}, target, c.bAbove);
        const long double closeSS = X.GetColumnSS(close, 0.0L);
        ASSERT_EQ(closeSS > target, c.bAbove);
        ASSERT_LT(std::fabs(closeSS / target - 1), 1e-15L);
        int want = 1;
        long double bestSS = 0;
        for (int j = 1; j <= c.cols; ++j)
            if (const long double ss = X.GetColumnSS(j, 0.0L); ss > bestSS * 1.000001) {
                want = j;
                bestSS = ss;
            }
        const int made = c.bNaN ? after : c.bAbove ? close : first;
        ASSERT_EQ(want, made) << c.rows << " x " << c.cols;
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            const NCBlockThreads::TeamScope team(nThreads);
            FVector got(c.rows);
            X.GetNIPALSStartColumnImpl(got);
            int differ = 0;
            for (int i = 1; i <= c.rows; ++i)
                differ += X[i][want] != kMis &&
                                  std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(X[i][want])
                              ? 1
                              : 0;
            EXPECT_EQ(differ, 0) << c.rows << " x " << c.cols << ", above " << c.bAbove << ", missing " << c.bMissing
                                 << ", NaN " << c.bNaN << ", " << nThreads << " threads";
        });
    }
}

// A PLS fit of three components with their residuals (the road of a model
// fit): every weight, loading, score and residual. X has more than 2^20
// values, so that each component keeps a team for its passes on two and
// more threads; Y is three noisy sums of columns of X, scaled 4, 2 and 1 so
// that each component converges within a score of iterations (sums of
// equal scale converge slowly, each iteration a pass over the million
// values, on the same roads). With bBlockFirst the
// residuals take their one-block storage before the first component, as a
// model's fit starts (else at the first deflation).
Bits PLSFit(const FMatrix& X, bool bBlockFirst = false)
{
    static const float kYScale[3] = {4.0f, 2.0f, 1.0f};
    constexpr int kMaxIterations = 50;
    const int n = X.SizeRows();
    FMatrix Y(n, 3, 0.0f);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int i = 1; i <= n; ++i)
        for (int m = 1; m <= 3; ++m) {
            float y = 0.0f;
            for (int j = m; j <= 40; j += 3)
                y += X[i][j] == kMis ? 0.0f : X[i][j];
            Y(i, m, kYScale[m - 1] * y + noise(gen));
        }
    NCPLS pls(&X, &Y, kMaxIterations);
    if (bBlockFirst)
        pls.mpXResiduals->UnlinkRowsIntoBlock();
    Bits bits;
    for (int a = 1; a <= 3; ++a) {
        pls.NextComponent(nullptr, nullptr, true, false);
        bits.floats.push_back(static_cast<std::uint32_t>(pls.miIterations));
        EXPECT_LT(pls.miIterations, kMaxIterations) << "component " << a;
        pls.CalculateResiduals();
    }
    for (const FMatrix* M : {pls.mpWeights.get(), pls.mpLoadings.get(), pls.mpScores.get(), pls.mpYScores.get(),
                             pls.mpYWeights.get(), pls.mpXResiduals.get(), pls.mpYResiduals.get()})
        bits.Add(*M);
    return bits;
}

TEST(KeptTeamThreads, PLSFitOnTheComponentsTeamKeepsItsBits)
{
    for (const bool bMissing : {false, true}) {
        // Uniform values; with missing values, about one in thirty -99.
        std::mt19937 gen(bMissing ? 23u : 29u);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::uniform_int_distribution<int> pick(0, 29);
        FMatrix X(1030, 1020, 0.0f);
        for (int r = 1; r <= X.SizeRows(); ++r)
            for (int c = 1; c <= X.SizeColumns(); ++c)
                X(r, c, bMissing && pick(gen) == 0 ? kMis : u(gen));
        ASSERT_GT(static_cast<long long>(X.SizeRows()) * X.SizeColumns(), 1LL << 20);
        // One thread: no team, the passes as they ran before a component
        // kept one.
        Bits expected;
        cv_test::ForEachThreadCount({1}, [&](int) { expected = PLSFit(X); });
        ASSERT_GT(expected.floats.size(), 3u * 1020u);
        cv_test::ForEachThreadCount({2, 8}, [&](int nThreads) {
            const std::string what =
                std::string(bMissing ? "missing values, " : "complete, ") + std::to_string(nThreads) + " threads";
            // After a region, whose threads the runtime keeps (the fit ends
            // them for its team), and before another, which gets them all.
            EXPECT_EQ(cv_test::ThreadsThatRanARegion(nThreads), nThreads) << what << ", before";
            EXPECT_TRUE(PLSFit(X) == expected) << what;
            EXPECT_EQ(cv_test::ThreadsThatRanARegion(nThreads), nThreads) << what << ", after";
        });
    }
}

// The fit whose residuals take their one block before the first component
// (a model's fit) gives every bit of the fit that takes it at the first
// deflation, which it took before, and leaves the caller's X as it was: on
// 1, 2 and 8 threads, complete and with -99.
TEST(KeptTeamThreads, PLSFitOnRowsInOneBlockFromTheStartKeepsItsBits)
{
    for (const int kind : {0, 1}) {
        std::mt19937 gen(31u + static_cast<unsigned>(kind));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::uniform_int_distribution<int> pick(0, 29);
        FMatrix X(1030, 1020, 0.0f);
        for (int r = 1; r <= X.SizeRows(); ++r)
            for (int c = 1; c <= X.SizeColumns(); ++c)
                X(r, c, kind == 1 && pick(gen) == 0 ? kMis : u(gen));
        const FMatrix source = X;
        Bits sourceBits;
        sourceBits.Add(source);
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            const Bits before = PLSFit(X), blockFirst = PLSFit(X, true);
            ASSERT_GT(before.floats.size(), 3u * 1020u);
            EXPECT_TRUE(blockFirst == before) << "data " << kind << ", " << nThreads << " threads";
            Bits now;
            now.Add(X);
            EXPECT_TRUE(now == sourceBits) << "data " << kind << ", " << nThreads << " threads: X changed";
        });
    }
}
} // namespace
} // namespace kr_test_KeptTeamThreadsTest
