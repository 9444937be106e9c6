// The row step that bounds the sum of squares gives the row step's bits and
// an interval that holds GetSS, on one and eight threads, for values over many
// binary orders, squares that underflow, zeros, and matrices where no interval
// is given (missing values, a square that overflows: a row whose squares
// reach half the float range is left to GetSS). The gated PLS component
// takes the verdict GetSS gives, also where the limit lies on GetSS itself
// (the interval leaves it open), and appends what the plain component does,
// also where it forms the last component's residuals in its own pass.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CvThreadsTestUtil.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"

namespace kr_test_NipalsBoundsTest
{
namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

std::uint32_t FloatBits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

enum class Kind
{
    Smooth,
    ManyOrders,
    Underflow,
    Zeros,
    Large,
    Overflow,
    Gaps
};

// rows x cols values of a kind (enough for a team at 300 x 500).
FMatrix Values(Kind kind, int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    FMatrix X(rows, cols, 0.0f);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const double s = unit(gen) < 0.5 ? -1.0 : 1.0;
            double v = 0.0;
            switch (kind) {
            case Kind::Smooth:
                v = std::sin(0.01 * c + r) + 0.01 * unit(gen);
                break;
            case Kind::ManyOrders:
                v = s * std::ldexp(1.0 + unit(gen), static_cast<int>(100 * unit(gen)) - 50);
                break;
            case Kind::Underflow:
                v = s * std::ldexp(1.0 + unit(gen), -70 - static_cast<int>(10 * unit(gen)));
                break;
            case Kind::Zeros:
                v = unit(gen) < 0.7 ? 0.0 : s * unit(gen);
                break;
            case Kind::Large:
                v = s * std::ldexp(1.0 + unit(gen), 40 + static_cast<int>(10 * unit(gen)));
                break;
            case Kind::Overflow:
                v = (r == rows / 2 && c == cols / 3) ? 3e19 : s * unit(gen);
                break;
            case Kind::Gaps:
                v = unit(gen) < 0.01 ? NCMissing::kMis : s * unit(gen);
                break;
            }
            X(r, c, static_cast<float>(v));
        }
    return X;
}

TEST(NipalsBounds, RowStepBitsAndAnIntervalThatHoldsGetSS)
{
    struct Case
    {
        const char* name;
        Kind kind;
        bool bKnown;
    };
    for (const Case& c :
         {Case{"smooth", Kind::Smooth, true}, Case{"many binary orders", Kind::ManyOrders, true},
          Case{"squares that underflow", Kind::Underflow, true}, Case{"zeros", Kind::Zeros, true},
          Case{"large values", Kind::Large, true}, Case{"a square that overflows", Kind::Overflow, false},
          Case{"missing values", Kind::Gaps, false}}) {
        const FMatrix X = Values(c.kind, 300, 500, 77);
        FVector v(500, 0.0f);
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (int k = 1; k <= 500; ++k)
            v(k, static_cast<float>(unit(gen)));
        FVector expected(300, 0.0f);
        long double ss = 0;
        cv_test::ForEachThreadCount({1}, [&](int) {
            X.SpecialNipalsRegressRowsFixImpl(v, nullptr, NCMissing::kMisInt, expected);
            ss = X.GetSS();
        });
        cv_test::ForEachThreadCount({1, 8}, [&](int n) {
            const std::string what = std::string(c.name) + ", " + std::to_string(n) + " threads";
            FVector t(300, 0.0f);
            NCNipalsBounds::SSBounds b;
            NCNipalsBounds::RegressRowsBoundingSS(X, v, t, b);
            EXPECT_EQ(t.GetNumMisVal(), expected.GetNumMisVal()) << what;
            for (int i = 1; i <= 300; ++i)
                ASSERT_EQ(FloatBits(t[i]), FloatBits(expected[i])) << what << ", row " << i;
            ASSERT_EQ(b.bKnown, c.bKnown) << what;
            if (!b.bKnown)
                return;
            EXPECT_LE(b.lo, ss) << what;
            EXPECT_GE(b.hi, ss) << what;
            // Narrow enough to decide all but verdicts on a hair's breadth
            // (squares below the float range only within their rounding).
            if (c.kind != Kind::Underflow) {
                EXPECT_LT((b.hi - b.lo) / ss, 1e-6L) << what;
            }
        });
    }
}

void ExpectSameRows(const FMatrix& expected, const FMatrix& actual, const std::string& what)
{
    ASSERT_EQ(expected.SizeRows(), actual.SizeRows()) << what;
    ASSERT_EQ(expected.SizeColumns(), actual.SizeColumns()) << what;
    EXPECT_EQ(expected.GetNumMisVal(), actual.GetNumMisVal()) << what;
    for (int r = 1; r <= expected.SizeRows(); ++r)
        for (int k = 1; k <= expected.SizeColumns(); ++k)
            ASSERT_EQ(FloatBits(expected[r][k]), FloatBits(actual[r][k])) << what << ", (" << r << ", " << k << ")";
}

// One column of Y following the first columns of X.
FMatrix ResponseOf(const FMatrix& X)
{
    FMatrix Y(X.SizeRows(), 1, 0.0f);
    for (int r = 1; r <= X.SizeRows(); ++r)
        Y(r, 1, X[r][1] + 0.5f * X[r][2] + 0.25f * X[r][X.SizeColumns()]);
    return Y;
}

TEST(NipalsBounds, GatedComponentTakesGetSSVerdictAndTheSameBits)
{
    const FMatrix X = Values(Kind::Smooth, 300, 500, 91);
    const FMatrix Y = ResponseOf(X);
    const long double ss = X.GetSS();
    const float fBelow = std::nextafter(static_cast<float>(ss), 0.0f);
    const float fAbove = std::nextafter(static_cast<float>(ss), std::numeric_limits<float>::infinity());
    struct Case
    {
        const char* name;
        float limit;
        bool bAdmitted;
    };
    for (const Case& c : {Case{"far below", static_cast<float>(ss * 1e-3L), true},
                          Case{"far above", static_cast<float>(ss * 1e3L), false},
                          Case{"on the float below GetSS", fBelow, fBelow <= ss},
                          Case{"on the float above GetSS", fAbove, fAbove <= ss}}) {
        cv_test::ForEachThreadCount({1, 8}, [&](int n) {
            const std::string what = std::string(c.name) + ", " + std::to_string(n) + " threads";
            NCPLS plain(&X, &Y, 20), gated(&X, &Y, 20);
            plain.NextComponent(nullptr, nullptr, false, true);
            int admitted = 0;
            float limit = c.limit;
            const auto admits = [&](long double s) { return !(s < limit); };
            const auto count = [&] { ++admitted; };
            const bool bAppended = gated.NextComponentIf(admits, count, nullptr, nullptr, false, true, false);
            ASSERT_EQ(bAppended, c.bAdmitted) << what;
            EXPECT_EQ(admitted, c.bAdmitted ? 1 : 0) << what;
            if (!bAppended) {
                EXPECT_EQ(gated.miNumComponents, 0) << what;
                return;
            }
            // Two more, the gated core forming each component's residuals
            // in the next one's pass; the limit far below from here on.
            limit = 0.0f;
            for (int a = 2; a <= 3; ++a) {
                plain.CalculateResiduals();
                plain.NextComponent(nullptr, nullptr, false, true);
                ASSERT_TRUE(gated.NextComponentIf(admits, count, nullptr, nullptr, false, true, true)) << what;
                ExpectSameRows(*plain.mpXResiduals, *gated.mpXResiduals, what + ", X residual");
                ExpectSameRows(*plain.mpYResiduals, *gated.mpYResiduals, what + ", Y residual");
            }
            for (auto [pa, pb] : {std::pair{plain.mpWeights.get(), gated.mpWeights.get()},
                                  std::pair{plain.mpLoadings.get(), gated.mpLoadings.get()},
                                  std::pair{plain.mpScores.get(), gated.mpScores.get()},
                                  std::pair{plain.mpYScores.get(), gated.mpYScores.get()},
                                  std::pair{plain.mpYWeights.get(), gated.mpYWeights.get()}}) {
                ASSERT_EQ(pa->SizeRows(), 3) << what;
                ExpectSameRows(*pa, *pb, what);
            }
        });
    }
}

// A vector of n values in [-1, 1] (none missing), or 0 where bZero.
FVector Regressor(int n, unsigned seed, bool bZero = false)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    FVector v(n, 0.0f);
    if (!bZero)
        for (int k = 1; k <= n; ++k)
            v(k, static_cast<float>(unit(gen)));
    return v;
}

void ExpectSameVector(const FVector& expected, const FVector& actual, const std::string& what)
{
    ASSERT_EQ(expected.Size(), actual.Size()) << what;
    EXPECT_EQ(expected.GetNumMisVal(), actual.GetNumMisVal()) << what;
    for (int i = 1; i <= expected.Size(); ++i)
        ASSERT_EQ(FloatBits(expected[i]), FloatBits(actual[i])) << what << ", " << i;
}

// PlainRowsThenColumnsGiveBothStepsBits (below) on data of rows x cols: the
// plain steps, or with bFix the stabilised ones without the bounds
// (StabilisedRowsThenColumns), whose reference is also the road with the
// bounds (RegressRowsThenColumns).
void RowsThenColumnsOfShape(int rows, int cols, bool bFix)
{
    // (a regressor value at its middle: a missing value, which the row step
    // leaves out, or NaN, which takes part)
    enum class Middle
    {
        None,
        Missing,
        NaN
    };
    struct Case
    {
        const char* name;
        Kind kind;
        bool bZeroRegressor;
        bool bColumns; // the column step formed in the pass
        Middle middle = Middle::None;
    };
    for (const Case& c :
         {Case{"smooth", Kind::Smooth, false, true}, Case{"many binary orders", Kind::ManyOrders, false, true},
          Case{"squares that underflow", Kind::Underflow, false, true}, Case{"zeros", Kind::Zeros, false, true},
          Case{"large values", Kind::Large, false, true}, Case{"a regressor of zeros", Kind::Smooth, true, false},
          Case{"missing values", Kind::Gaps, false, false},
          Case{"a regressor with a missing value", Kind::Smooth, false, true, Middle::Missing},
          Case{"a regressor with NaN", Kind::Smooth, false, true, Middle::NaN}}) {
        FMatrix X = Values(c.kind, rows, cols, 91);
        // With missing values, a row with four in five missing as well: the
        // stabilised step divides its sums by a third of the regressor's
        // squares there, where the plain step does not.
        if (c.kind == Kind::Gaps)
            for (int k = 1; k <= cols * 4 / 5; ++k)
                X(2, k, NCMissing::kMis);
        FVector v = Regressor(cols, 6, c.bZeroRegressor);
        if (c.middle != Middle::None)
            v((cols + 1) / 2, c.middle == Middle::Missing ? NCMissing::kMis : std::numeric_limits<float>::quiet_NaN());
        FVector tExpected(rows, 0.0f), pExpected(cols, 0.0f), tBounded(rows, 0.0f), pBounded(cols, 0.0f);
        bool bBoundedColumns = false;
        cv_test::ForEachThreadCount({1}, [&](int) {
            if (bFix) {
                X.SpecialNipalsRegressRowsFixImpl(v, nullptr, NCMissing::kMisInt, tExpected);
                NCNipalsBounds::SSBounds bounds;
                bBoundedColumns = NCNipalsBounds::RegressRowsThenColumns(X, v, tBounded, bounds, pBounded);
            } else
                X.RegressRowsImpl(v, tExpected);
            X.SpecialNipalsRegressColumnsFixImpl(tExpected, pExpected);
        });
        if (c.bZeroRegressor) {
            ASSERT_EQ(tExpected.GetNumMisVal(), rows) << "the step leaves no score";
        }
        if (bFix) {
            ASSERT_EQ(bBoundedColumns, c.bColumns) << c.name << ", the road with the bounds";
            ExpectSameVector(tExpected, tBounded, std::string(c.name) + ", the road with the bounds");
            if (c.bColumns)
                ExpectSameVector(pExpected, pBounded, std::string(c.name) + ", the road with the bounds");
        }
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            const std::string what = std::string(c.name) + ", " + std::to_string(rows) + "x" + std::to_string(cols) +
                                     ", " + std::to_string(n) + " threads" + (bFix ? ", stabilised" : "");
            FVector t(rows, 0.0f), p(cols, 0.0f);
            const bool bColumns = bFix ? NCNipalsBounds::StabilisedRowsThenColumns(X, v, t, p)
                                       : NCNipalsBounds::PlainRowsThenColumns(X, v, t, p);
            ASSERT_EQ(bColumns, c.bColumns) << what;
            ExpectSameVector(tExpected, t, what + ", scores");
            if (c.bColumns)
                ExpectSameVector(pExpected, p, what + ", loadings");
        });
    }
}

// The row step with the column step on its scores, from one pass: the two
// steps' bits, plain (not the stabilised step, also where they differ: a
// regressor of zeros leaves every row without a score) and stabilised, and
// on data the pass does not serve (missing values) the row step alone; on a
// wide shape and on narrow ones (about 200 columns, rows past whole
// batches).
TEST(NipalsBounds, PlainRowsThenColumnsGiveBothStepsBits)
{
    for (const auto& [rows, cols] : {std::pair{300, 500}, std::pair{1000, 200}, std::pair{197, 201}})
        RowsThenColumnsOfShape(rows, cols, false);
}

// (rows past whole batches, columns past whole vectors)
TEST(NipalsBounds, StabilisedRowsThenColumnsGiveBothStepsBits)
{
    RowsThenColumnsOfShape(197, 201, true);
}

// The deflation with the sum of squares of what it leaves, from one pass:
// AddVprimV's bits and GetSS's, and on data the pass does not serve (missing
// values in X, t or p) nothing done.
TEST(NipalsBounds, DeflationWithItsSumOfSquaresGivesBothBits)
{
    struct Case
    {
        const char* name;
        Kind kind;
        bool bGapInT;
        bool bServed;
        bool bOntoMissing = false; // two values deflated onto exactly -99
    };
    for (const Case& c :
         {Case{"smooth", Kind::Smooth, false, true}, Case{"many binary orders", Kind::ManyOrders, false, true},
          Case{"squares that underflow", Kind::Underflow, false, true}, Case{"zeros", Kind::Zeros, false, true},
          Case{"large values", Kind::Large, false, true},
          Case{"values deflated onto -99", Kind::Smooth, false, true, true},
          Case{"a missing score", Kind::Smooth, true, false}, Case{"missing values", Kind::Gaps, false, false}}) {
        FMatrix X = Values(c.kind, 300, 500, 93);
        FVector t = Regressor(300, 7);
        if (c.bGapInT)
            t(150, NCMissing::kMis);
        // A loading of the data's own size: a deflation that leaves values of
        // the data's binary orders (and every sum on the exact roads).
        FVector p(500, 0.0f);
        cv_test::ForEachThreadCount({1}, [&](int) { X.SpecialNipalsRegressColumnsFixImpl(Regressor(300, 8), p); });
        if (c.bOntoMissing) {
            // -98 - 1 * 1 is -99 exactly, which the deflation stores as the
            // float next to it: in a vector lane (column 7) and in the tail
            // of a row (column 499, past the last whole group of eight).
            t(5, 1.0f);
            for (int k : {7, 499}) {
                X(5, k, -98.0f);
                p(k, 1.0f);
            }
        }
        FMatrix expected = X;
        long double ssExpected = 0;
        cv_test::ForEachThreadCount({1}, [&](int) {
            expected.AddVprimV(t, p, -1.0f);
            ssExpected = expected.GetSS();
        });
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
            const std::string what = std::string(c.name) + ", " + std::to_string(n) + " threads";
            FMatrix actual = X;
            long double ss = -1;
            ASSERT_EQ(NCNipalsBounds::DeflateSumOfSquares(actual, t, p, ss), c.bServed) << what;
            if (!c.bServed) {
                EXPECT_EQ(ss, -1) << what;
                ExpectSameRows(X, actual, what + ", left as it was");
                return;
            }
            ExpectSameRows(expected, actual, what + ", deflated");
            if (c.bOntoMissing) {
                EXPECT_EQ(actual.GetNumMisVal(), 0) << what;
                EXPECT_EQ(actual[5][7], std::nextafter(-99.0f, -1000.0f)) << what;
                EXPECT_EQ(actual[5][499], std::nextafter(-99.0f, -1000.0f)) << what;
            }
            EXPECT_EQ(std::memcmp(&ss, &ssExpected, 10), 0)
                << what << ": " << static_cast<double>(ss) << " against " << static_cast<double>(ssExpected);
            // The source's rows are shared with the copy until it deflates.
            FMatrix source = Values(c.kind, 300, 500, 93);
            if (c.bOntoMissing)
                for (int k : {7, 499})
                    source(5, k, -98.0f);
            ExpectSameRows(source, X, what + ", the source");
        });
    }
}
} // namespace
} // namespace kr_test_NipalsBoundsTest

namespace kr_test_NipalsBoundsTest
{
namespace
{
// The quotient the long double division gives, rounded to float, -99
// stored as the float next to it.
float LongQuotient(long double num, long double d)
{
    const float q = static_cast<float>(num / d);
    return q == NCMissing::kMis ? std::nextafter(q, -1000.0f) : q;
}

// How many units of a double's last place the double quotient of num and d
// lies from the nearest midpoint between two floats of its binade, and
// whether the double's float is not the long double quotient's (the double
// rounding would be wrong there).
struct Nearness
{
    long double units;
    bool bDoubleRoundsOtherwise;
};
Nearness NearnessOf(long double num, long double d)
{
    const double q = static_cast<double>(num) / static_cast<double>(d);
    const float f = static_cast<float>(q);
    Nearness n{std::numeric_limits<long double>::infinity(), false};
    if (!std::isfinite(q) || q == 0)
        return n;
    const int e = std::ilogb(q);
    const long double half = std::ldexp(1.0L, e - 24), unit = std::ldexp(1.0L, e - 52);
    const long double a = std::fabs(static_cast<long double>(q));
    const long double below = std::floor(a / (2 * half)) * 2 * half;
    n.units = std::fabs(a - (below + half)) / unit;
    n.bDoubleRoundsOtherwise = f != static_cast<float>(num / d);
    return n;
}
} // namespace

// The column steps' quotients in double lanes equal the long double
// division's bit for bit: quotients at, beside and away from the midpoints
// between floats (normal ones of several binary orders, the smallest normal
// binade, subnormal ones, the largest binade and the overflow to infinity),
// numerators of 64 significant bits, zeros, infinities, NaN, numerators and
// divisors beyond the double range, and a quotient of exactly -99; on the
// vector road and the baseline road, counts that leave a tail of one to
// three values.
TEST(NipalsBounds, ColumnQuotientsEqualTheLongDoubleDivisionAboutMidpoints)
{
    std::mt19937_64 gen(41);
    const long double divisors[] = {
        1.0L, 3.0L, 0.7L, 3.0L + std::ldexp(1.0L, -60), std::ldexp(1.3L, -90), std::ldexp(1.7L, 80), 1e-400L, 1e400L};
    int nearMidpoints = 0, apartFromThem = 0, wrongByDouble = 0;
    for (const long double d : divisors) {
        std::vector<long double> num;
        for (const int order : {0, -60, 60, -126, -130, -149, 127})
            for (int rep = 0; rep < 3; ++rep) {
                // A midpoint above a float of 2^order (rep 2: below 0).
                const int step = std::max(order, -126) - 23;
                const long double f =
                    std::ldexp(1.0L + static_cast<long double>(gen() % (1u << 23)) / (1u << 23), order);
                const long double base = std::ldexp(std::floor(std::ldexp(f, -step)), step);
                const long double m = (base + std::ldexp(0.5L, step)) * (rep == 2 ? -1 : 1);
                // moved by j sixteenths of a double's last place (at and
                // beside the midpoint) and by whole ones (across the lanes'
                // margin)
                const long double unit = std::ldexp(1.0L, std::ilogb(m) - 52);
                for (int j = -8; j <= 8; ++j)
                    num.push_back((m + unit * j / 16) * d);
                for (int j = -40; j <= 40; j += 3)
                    num.push_back((m + unit * j) * d);
            }
        // The midpoint above the largest float (the overflow to infinity).
        const long double top = std::ldexp(2.0L - std::ldexp(1.0L, -24), 127);
        for (int j = -40; j <= 40; j += 5)
            num.push_back((top + std::ldexp(1.0L, 127 - 52) * j) * d);
        for (int i = 0; i < 200; ++i) {
            // 64 significant bits, of many binary orders.
            const unsigned long long bits = gen() | (1ull << 63);
            num.push_back(std::ldexp(static_cast<long double>(bits), static_cast<int>(gen() % 200) - 163));
        }
        for (const long double special :
             {0.0L, -0.0L, std::numeric_limits<long double>::infinity(), -std::numeric_limits<long double>::infinity(),
              std::numeric_limits<long double>::quiet_NaN(), 1e4000L, -1e-4000L, -99.0L * d})
            num.push_back(special);
        for (const long double n : num) {
            const Nearness near = NearnessOf(n, d);
            nearMidpoints += near.units <= 16 ? 1 : 0;
            apartFromThem += near.units > 16 && near.units < 64 ? 1 : 0;
            wrongByDouble += near.bDoubleRoundsOtherwise ? 1 : 0;
        }
        for (const NCExactSum::Path path : {NCExactSum::Path::Avx2, NCExactSum::Path::Baseline}) {
            if (!NCExactSum::ForcePath(path))
                continue;
            for (const size_t drop : {0, 1, 2, 3}) {
                const int K = static_cast<int>(num.size() - drop);
                std::vector<float> out(num.size() + 1, 5.0f);
                NCNipalsBounds::StoreQuotients(out.data(), num.data(), d, K);
                int bad = 0;
                for (int k = 0; k < K; ++k) {
                    const float want = LongQuotient(num[static_cast<size_t>(k)], d);
                    if (FloatBits(out[static_cast<size_t>(k)]) != FloatBits(want) && ++bad <= 5)
                        ADD_FAILURE() << "divisor " << static_cast<double>(d) << ", path " << static_cast<int>(path)
                                      << ", numerator " << static_cast<double>(num[static_cast<size_t>(k)]) << ": "
                                      << out[static_cast<size_t>(k)] << " against " << want;
                }
                EXPECT_EQ(bad, 0);
                EXPECT_EQ(out[static_cast<size_t>(K)], 5.0f) << "a place past the quotients";
            }
        }
        NCExactSum::ResetPath();
    }
    // The table reaches both sides of the lanes' margin, and values whose
    // double quotient rounds to another float than the long double one.
    EXPECT_GT(nearMidpoints, 1000);
    EXPECT_GT(apartFromThem, 1000);
    EXPECT_GT(wrongByDouble, 100);
}

namespace
{
// A complete vector whose first value is x and whose norm, as Normalise
// forms it (the square root of the double of GetSS), is about N: x then
// values whose float squares fill up N^2 - x^2 (each the largest float
// whose square stays within what is left).
FVector WithNorm(float x, long double N)
{
    std::vector<float> values = {x};
    long double left = N * N - static_cast<long double>(x * x);
    for (int i = 0; i < 6 && left > 0; ++i) {
        float f = static_cast<float>(std::sqrt(left));
        while (f > 0 && static_cast<long double>(f * f) > left)
            f = std::nextafter(f, 0.0f);
        if (f == 0)
            break;
        values.push_back(i % 2 == 0 ? f : -f);
        left -= f * f;
    }
    FVector v(static_cast<int>(values.size()), 0.0f);
    for (size_t i = 0; i < values.size(); ++i)
        v(static_cast<int>(i) + 1, values[i]);
    return v;
}
} // namespace

// The normalisation through the quotients in double lanes gives
// NCDataVector::Normalise's bits (values, missing count, norm): quotients at,
// beside and away from float midpoints (a norm of about x / m for a midpoint
// m moved by sixteenths and whole units of a double's last place), smooth
// values, many binary orders, subnormal values, zeros, a zero vector, squares
// that overflow (an infinite norm), NaN, a missing value (Normalise's own
// road) and lengths that leave a tail of one to three values.
TEST(NipalsBounds, NormaliseInDoubleLanesGivesNormaliseBits)
{
    std::mt19937 gen(43);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<FVector> cases;
    int nearMidpoints = 0, wrongByDouble = 0;
    for (const float x : {1.5f, -1.25f, std::ldexp(1.75f, -40), std::ldexp(1.375f, 60)})
        for (int j = -48; j <= 48; ++j) {
            // m: the midpoint above a float of x's binade halved, moved j
            // sixteenths (|j| <= 16) or j - 16 whole units of a double's last
            // place.
            const long double half = std::fabs(static_cast<long double>(x)) / 2;
            const int e = std::ilogb(half);
            const long double f = std::ldexp(std::floor(std::ldexp(half, 23 - e)) + 3, e - 23);
            const long double u = std::ldexp(1.0L, e - 52);
            const long double m = f + std::ldexp(0.5L, e - 23) + (std::abs(j) <= 16 ? u * j / 16 : u * (j - 16));
            FVector v = WithNorm(x, std::fabs(static_cast<long double>(x)) / m);
            const long double norm = std::sqrt(static_cast<double>(v.GetSS()));
            const Nearness near = NearnessOf(x, norm);
            nearMidpoints += near.units <= 16 ? 1 : 0;
            wrongByDouble += near.bDoubleRoundsOtherwise ? 1 : 0;
            cases.push_back(v);
        }
    for (const int n : {1, 2, 3, 4, 5, 7, 2001})
        for (int kind = 0; kind < 7; ++kind) {
            FVector v(n, 0.0f);
            for (int i = 1; i <= n; ++i) {
                const double s = unit(gen) < 0.5 ? -1.0 : 1.0;
                double value = std::sin(0.37 * i) + 0.01 * unit(gen);
                if (kind == 1)
                    value = s * std::ldexp(1.0 + unit(gen), static_cast<int>(120 * unit(gen)) - 60);
                else if (kind == 2)
                    value = s * std::ldexp(1.0 + unit(gen), -140 - static_cast<int>(8 * unit(gen)));
                else if (kind == 3)
                    value = unit(gen) < 0.7 ? 0.0 : value;
                else if (kind == 4)
                    value = 0.0;
                else if (kind == 5)
                    value = i == (n + 1) / 2 ? 3e38 : value;
                else if (kind == 6)
                    value = i == (n + 1) / 2 ? std::numeric_limits<double>::quiet_NaN() : value;
                v(i, static_cast<float>(value));
            }
            cases.push_back(v);
            if (kind == 0 && n > 1) {
                v((n + 1) / 2, NCMissing::kMis);
                cases.push_back(v);
            }
        }
    for (const NCExactSum::Path path : {NCExactSum::Path::Avx2, NCExactSum::Path::Baseline}) {
        if (!NCExactSum::ForcePath(path))
            continue;
        for (size_t c = 0; c < cases.size(); ++c) {
            FVector want = cases[c], got = cases[c], given = cases[c];
            const long double ss = given.GetSS();
            const long double wantNorm = want.Normalise(), gotNorm = NCNipalsBounds::Normalise(got),
                              givenNorm = NCNipalsBounds::Normalise(given, &ss);
            const std::string what = "case " + std::to_string(c) + ", path " + std::to_string(static_cast<int>(path));
            ExpectSameVector(want, got, what);
            ExpectSameVector(want, given, what + ", its sum of squares given");
            EXPECT_EQ(std::memcmp(&wantNorm, &gotNorm, 10), 0) << what;
            EXPECT_EQ(std::memcmp(&wantNorm, &givenNorm, 10), 0) << what;
        }
    }
    NCExactSum::ResetPath();
    EXPECT_GT(nearMidpoints, 100);
    EXPECT_GT(wrongByDouble, 10);
}

// The steps of a complete one-column Y read from a copy of its column give
// the matrix steps' bits: the column step on scores and the stabilised row
// step on its coefficient, on 1, 2, 3 and 8 threads (the matrix steps'
// teams), row counts that fill no whole number of the column sums' blocks
// and leave one to three rows past the groups of four, smooth values, many
// binary orders, subnormal values, zeros, a column of zeros, NaN, rows
// whose coefficient on -0.75 is exactly -99 (stored as the value next to
// it, among four rows side by side and past them), a coefficient whose
// square lies below 1e-30 and one of 0; missing values in the scores or the
// coefficient leave the matrix steps' roads (false).
TEST(NipalsBounds, StepsOfOneColumnFromItsCopyGiveTheMatrixStepsBits)
{
    std::mt19937 gen(47);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const int n : {1, 5, 151, 499, 1003})
        for (int kind = 0; kind < 7; ++kind) {
            FMatrix Y(n, 1, 0.0f);
            FVector t(n, 0.0f);
            for (int i = 1; i <= n; ++i) {
                const double s = unit(gen) < 0.5 ? -1.0 : 1.0;
                double y = std::sin(0.3 * i) + 0.01 * unit(gen);
                if (kind == 1)
                    y = s * std::ldexp(1.0 + unit(gen), static_cast<int>(120 * unit(gen)) - 60);
                else if (kind == 2)
                    y = s * std::ldexp(1.0 + unit(gen), -140 - static_cast<int>(8 * unit(gen)));
                else if (kind == 3)
                    y = unit(gen) < 0.6 ? 0.0 : y;
                else if (kind == 4)
                    y = 0.0;
                else if (kind == 5 && i == (n + 1) / 2)
                    y = std::numeric_limits<double>::quiet_NaN();
                else if (kind == 6 && (i % 3 == 0 || i == n))
                    y = 74.25;
                Y(i, 1, static_cast<float>(y));
                t(i, static_cast<float>(unit(gen) - 0.5));
            }
            std::vector<float> y(static_cast<size_t>(n));
            for (int i = 1; i <= n; ++i)
                y[static_cast<size_t>(i - 1)] = Y[i][1];
            std::vector<FVector> coefficients;
            FVector c(1, 0.0f);
            cv_test::ForEachThreadCount({1}, [&](int) { Y.SpecialNipalsRegressColumnsFixImpl(t, c); });
            coefficients.push_back(c);
            for (const float other : {1e-16f, 0.0f, -0.75f, std::ldexp(1.0f, -140)}) {
                FVector o(1, 0.0f);
                o(1, other);
                coefficients.push_back(o);
            }
            cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int threads) {
                const std::string what =
                    std::to_string(n) + " rows, kind " + std::to_string(kind) + ", " + std::to_string(threads);
                FVector want(1, 5.0f), got(1, 5.0f);
                Y.SpecialNipalsRegressColumnsFixImpl(t, want);
                ASSERT_TRUE(NCNipalsBounds::ColumnStepOfColumn(y.data(), n, t, got)) << what;
                ExpectSameVector(want, got, what + ", column step");
                for (size_t k = 0; k < coefficients.size(); ++k) {
                    // (a result longer than the rows: its places past them
                    // keep their values and their count)
                    FVector wantRows(n + 2, 5.0f), gotRows(n + 2, 5.0f);
                    wantRows(n + 2, NCMissing::kMis);
                    gotRows(n + 2, NCMissing::kMis);
                    Y.SpecialNipalsRegressRowsFixImpl(coefficients[k], nullptr, NCMissing::kMisInt, wantRows);
                    ASSERT_TRUE(NCNipalsBounds::RowStepOfColumn(y.data(), n, coefficients[k], gotRows)) << what;
                    ExpectSameVector(wantRows, gotRows, what + ", row step on coefficient " + std::to_string(k));
                    if (kind == 6 && k == 3 && n >= 3) {
                        EXPECT_EQ(gotRows[3], std::nextafter(-99.0f, -1000.0f)) << what;
                    }
                }
            });
            FVector tm = t, cm(1, 0.0f), r(n, 0.0f);
            tm((n + 1) / 2, NCMissing::kMis);
            cm(1, NCMissing::kMis);
            EXPECT_FALSE(NCNipalsBounds::ColumnStepOfColumn(y.data(), n, tm, c));
            EXPECT_FALSE(NCNipalsBounds::RowStepOfColumn(y.data(), n, cm, r));
        }
}
// The rank-one update of a complete one-column Y by complete scores and a
// coefficient gives AddVprimV's bits and counts, and the new column: on 1,
// 2, 3 and 8 threads (AddVprimV's teams), row counts that fill no whole
// number of the column sums' blocks, smooth values, many binary orders,
// subnormal values, zeros, NaN, sums of exactly -99 (stored as the value
// next to it), rows in one block (as NCPLS makes Y) and rows shared with a
// copy (which keeps its values); missing values in Y, the scores or the
// coefficient, two columns or scores of another length leave Y as it was
// (false).
TEST(NipalsBounds, UpdateOfOneColumnGivesAddVprimVBits)
{
    std::mt19937 gen(53);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto same = [](const FMatrix& want, const FMatrix& got, const std::string& what) {
        ASSERT_EQ(want.SizeColumns(), got.SizeColumns()) << what;
        for (int k = 1; k <= want.SizeColumns(); ++k)
            EXPECT_EQ(want.GetNumColMisVal(k), got.GetNumColMisVal(k)) << what;
        for (int i = 1; i <= std::min(want.SizeRows(), got.SizeRows()); ++i)
            EXPECT_EQ(want[i].GetNumMisVal(), got[i].GetNumMisVal()) << what << ", row " << i;
        ExpectSameRows(want, got, what);
    };
    for (const int n : {1, 5, 151, 499})
        for (int kind = 0; kind < 6; ++kind)
            for (const bool bBlock : {false, true}) {
                FMatrix Y = bBlock ? FMatrix(n, 1, 0.0f, FMatrix::OneBlock{}) : FMatrix(n, 1, 0.0f);
                FVector t(n, 0.0f), c(1, 0.0f);
                c(1, kind == 5 ? 1.0f : static_cast<float>(unit(gen) + 0.25));
                int iMinus99 = 0;
                for (int i = 1; i <= n; ++i) {
                    const double s = unit(gen) < 0.5 ? -1.0 : 1.0;
                    double y = std::sin(0.3 * i) + 0.01 * unit(gen);
                    double ti = unit(gen) - 0.5;
                    if (kind == 1) {
                        y = s * std::ldexp(1.0 + unit(gen), static_cast<int>(120 * unit(gen)) - 60);
                        ti = s * std::ldexp(1.0 + unit(gen), static_cast<int>(60 * unit(gen)) - 30);
                    } else if (kind == 2) {
                        y = s * std::ldexp(1.0 + unit(gen), -140 - static_cast<int>(8 * unit(gen)));
                        ti = std::ldexp(ti, -10);
                    } else if (kind == 3)
                        y = unit(gen) < 0.6 ? 0.0 : y;
                    else if (kind == 4 && i == (n + 1) / 2)
                        y = std::numeric_limits<double>::quiet_NaN();
                    else if (kind == 5 && i % 2 == 1) {
                        // -98 + 1 * (1 * -1): a sum of exactly -99
                        y = -98.0;
                        ti = 1.0;
                    }
                    Y(i, 1, static_cast<float>(y));
                    t(i, static_cast<float>(ti));
                    const float f = t[i] * -1.0f;
                    iMinus99 += Y[i][1] + c[1] * f == NCMissing::kMis ? 1 : 0;
                }
                if (kind == 5) {
                    ASSERT_EQ(iMinus99, (n + 1) / 2) << "the sums of -99";
                }
                cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int threads) {
                    const std::string what = std::to_string(n) + " rows, kind " + std::to_string(kind) +
                                             (bBlock ? ", one block, " : ", ") + std::to_string(threads) + " threads";
                    for (const bool bShared : {false, true}) {
                        FMatrix want = Y, got = Y;
                        want.ForceUnlink();
                        got.ForceUnlink();
                        const FMatrix before = got;
                        FMatrix kept = got;
                        kept.ForceUnlink();
                        const FMatrix copy = bShared ? got : FMatrix();
                        want.AddVprimV(t, c, -1.0f);
                        std::vector<float> column(static_cast<size_t>(n), 5.0f);
                        ASSERT_TRUE(NCNipalsBounds::UpdateColumnOfOne(got, t, c, column.data())) << what;
                        same(want, got, what + (bShared ? ", shared" : ""));
                        for (int i = 1; i <= n; ++i)
                            ASSERT_EQ(FloatBits(want[i][1]), FloatBits(column[static_cast<size_t>(i - 1)]))
                                << what << ", column " << i;
                        if (bShared)
                            same(kept, copy, what + ", the copy");
                    }
                });
            }
    // The roads the update leaves to AddVprimV.
    FMatrix Y(7, 1, 0.5f), Y2(7, 2, 0.5f), YGap(7, 1, 0.5f);
    YGap(3, 1, NCMissing::kMis);
    FVector t(7, 0.25f), tGap(7, 0.25f), c(1, 2.0f), cGap(1, NCMissing::kMis), c2(2, 2.0f), tShort(6, 0.25f);
    tGap(4, NCMissing::kMis);
    std::vector<float> column(7, 5.0f);
    struct Refused
    {
        const char* name;
        FMatrix* pY;
        const FVector* pT;
        const FVector* pC;
    };
    for (const Refused& r : {Refused{"missing in Y", &YGap, &t, &c}, Refused{"missing scores", &Y, &tGap, &c},
                             Refused{"a missing coefficient", &Y, &t, &cGap}, Refused{"two columns", &Y2, &t, &c2},
                             Refused{"scores of another length", &Y, &tShort, &c}}) {
        FMatrix kept = *r.pY;
        kept.ForceUnlink();
        EXPECT_FALSE(NCNipalsBounds::UpdateColumnOfOne(*r.pY, *r.pT, *r.pC, column.data())) << r.name;
        same(kept, *r.pY, r.name);
        EXPECT_EQ(column, std::vector<float>(7, 5.0f)) << r.name;
    }
}
} // namespace kr_test_NipalsBoundsTest
