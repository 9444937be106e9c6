/*
 * Checks the column statistics of a matrix in three ways: against reference numbers read from a
 * file, against small columns that can be worked by hand, and by comparing the calls that handle
 * all columns together with the one-column calls. Rows and columns count from 1, and -99 stands
 * both for a missing value and for "no result". A computed mean of exactly -99 therefore has to
 * come back as -99.00001, which several tests provoke on purpose. The bit-for-bit tests first fill
 * a matrix from a fixed seed, then take the one-column results as the expected values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <random>
#include <utility>
#include <vector>

#include "CvThreadsTestUtil.h"
#include "NumericsFixture.h"
#include "nc/mat/ColumnSpreads.h"
#include "nc/mat/DataMatrix.h"
#include "utl/Precondition.h"

using namespace numerics_test;

namespace
{
NCDataMatrix<float> Column(std::initializer_list<float> values)
{
    NCDataMatrix<float> m(static_cast<int>(values.size()), 1, 0.0f);
    int i = 1;
    for (float v : values)
        m(i++, 1, v);
    return m;
}
} // namespace

TEST(ColumnStats, AgainstNumpyAndScipy)
{
    const auto ref = LoadReference("numerics_colstats.txt");
    const auto S = ToMatrix<float>(ref.at("S"));
    const double tol = 1e-6;
    for (int j = 1; j <= S.SizeColumns(); ++j) {
        SCOPED_TRACE(j);
        const long double mean = S.GetColumnMean(j);
        EXPECT_NEAR(static_cast<double>(mean), ref.at("mean")[j], tol);
        const double ss = ref.at("ss_about_mean")[j];
        // A mean of -99 says the column has no mean, so 0 is passed as the centre instead. The
        // tolerance is absolute for small sums and relative above 1: a sum of 10000 may be off by
        // 0.01.
        EXPECT_NEAR(static_cast<double>(S.GetColumnSS(j, mean == -99 ? 0 : mean)), ss, tol * std::max(1.0, ss));
        EXPECT_NEAR(static_cast<double>(S.GetColumnStdDev(j, 0.0f)), ref.at("stddev")[j], tol);
        EXPECT_NEAR(static_cast<double>(S.GetColumnSkewness(j, 0)), ref.at("skewness")[j], 1e-5);
        EXPECT_NEAR(static_cast<double>(S.GetColumnKurtosis(j)), ref.at("kurtosis")[j], 1e-5);
        EXPECT_NEAR(static_cast<double>(S.GetColumnMedian(j)), ref.at("median")[j], tol);
    }
    EXPECT_NEAR(static_cast<double>(S.GetMean()), ref.at("grand_mean")[1], 1e-6);
    EXPECT_NEAR(static_cast<double>(S.GetSS()), ref.at("grand_ss")[1], 1e-9 * ref.at("grand_ss")[1]);

    const auto y = ToVector(ref.at("y"));
    // No correlation can be 3, so an entry the call leaves unwritten fails the comparison.
    NCDataVector<float> r(S.SizeColumns(), 3.0f);
    for (bool bCentre : {true, false}) {
        S.GetColumnCorrelationImpl(y, r, bCentre);
        const RefBlock& want = ref.at(bCentre ? "corr_centred" : "corr_uncentred");
        for (int j = 1; j <= S.SizeColumns(); ++j)
            EXPECT_NEAR(r[j], want[j], 1e-6) << j << (bCentre ? " centred" : " uncentred");
        EXPECT_TRUE(CountsAgree(r));
    }

    const auto C = ToMatrix<float>(ref.at("C"));
    const auto yc = ToVector(ref.at("yc"));
    NCDataVector<float> rc(C.SizeColumns());
    C.GetColumnCorrelationImpl(yc, rc, true);
    for (int j = 1; j <= C.SizeColumns(); ++j)
        EXPECT_NEAR(rc[j], ref.at("C_corr")[j], 1e-6);
    // Every column of C must yield a correlation; a single "no result" would raise this count.
    EXPECT_EQ(rc.GetNumMisVal(), 0);
}

TEST(ColumnStats, SmallCasesAndNoResult)
{
    // The missing value counts neither in the sum nor in the divisor: (1 + 3) / 2 = 2.
    EXPECT_EQ(Column({1, -99, 3}).GetColumnMean(1), 2);
    EXPECT_EQ(Column({-99, -99}).GetColumnMean(1), -99);
    // The mean is -198 / 2 = -99, a real result that must stay distinct from "no result". The cast
    // matters because the expected literal is a float and the mean has higher precision.
    EXPECT_EQ(static_cast<float>(Column({-99.5f, -98.5f}).GetColumnMean(1)), -99.00001f);
    EXPECT_EQ(NCDataMatrix<float>(0, 1, 0.0f).GetColumnMean(1), -99);

    // The squares about the mean 2 sum to 2. Divisor 0 selects n - 1 = 2, giving 1; the explicit
    // divisor 3 on the next line gives sqrt(2/3).
    EXPECT_EQ(Column({1, 2, 3}).GetColumnStdDev(1, 0.0f), 1);
    EXPECT_NEAR(static_cast<double>(Column({1, 2, 3}).GetColumnStdDev(1, 3.0f)), std::sqrt(2.0 / 3.0), 1e-15);
    EXPECT_EQ(Column({4, -99}).GetColumnStdDev(1, 0.0f), -99);

    // Two present values are too few for a skewness and three too few for a kurtosis. A constant
    // column has neither, however long, since its spread is 0.
    EXPECT_EQ(Column({1, 2, -99}).GetColumnSkewness(1, 0), -99);
    EXPECT_EQ(Column({1, 2, 3}).GetColumnKurtosis(1), -99);
    EXPECT_EQ(Column({5, 5, 5, 5}).GetColumnSkewness(1, 0), -99);
    EXPECT_EQ(Column({5, 5, 5, 5}).GetColumnKurtosis(1), -99);
    // This is the bias-corrected excess kurtosis. The plain excess is 2.5625 / 1.5625 - 3 = -1.36,
    // and the correction for n = 4 gives 3 / 2 * (5 * -1.36 + 6) = -1.2.
    EXPECT_NEAR(static_cast<double>(Column({1, 2, 3, 4}).GetColumnKurtosis(1)), -1.2, 1e-6);

    EXPECT_EQ(Column({5, -99, 1, 3, 2}).GetColumnMedian(1), 2.5);
    EXPECT_EQ(Column({-99, -99}).GetColumnMedian(1), -99);
    // A NaN is ordered after every number, as the vector's median orders it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Missing values drop out but NaNs keep a place at the end: {3, -99, NaN, 1, 2} orders as 1,
    // 2, 3, NaN, with median (2 + 3) / 2 = 2.5. In {2, NaN} the NaN is one of the two middle
    // values, so the median is NaN.
    const std::pair<std::vector<float>, double> nanCases[] = {
        {{nan, 1, 2}, 2},      {{2, nan, 1}, 2},           {{nan, 3, 1, nan, 2}, 3},
        {{nan, 1, 2, 3}, 2.5}, {{3, -99, nan, 1, 2}, 2.5}, {{2, nan}, nan},
    };
    for (const auto& [values, want] : nanCases) {
        NCDataMatrix<float> m(static_cast<int>(values.size()), 1, 0.0f);
        NCDataVector<float> v(static_cast<int>(values.size()), 0.0f);
        for (int i = 1; i <= m.SizeRows(); ++i) {
            m(i, 1, values[static_cast<size_t>(i) - 1]);
            v(i, values[static_cast<size_t>(i) - 1]);
        }
        const long double median = m.GetColumnMedian(1);
        SCOPED_TRACE(testing::Message() << values.size() << " values, median " << static_cast<double>(median));
        const long double vectorMedian = v.GetMedian();
        // NaN compares unequal even to itself, so this case needs isnan rather than EXPECT_EQ.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(median));
            EXPECT_TRUE(std::isnan(vectorMedian));
        } else {
            EXPECT_EQ(median, want);
            EXPECT_EQ(vectorMedian, want);
        }
    }
    EXPECT_EQ(Column({-99, -99}).GetColumnSS(1, 0), -99);

    NCDataVector<float> r(1);
    NCDataVector<float> y(3, 0.0f);
    y(1, 1.0f);
    y(2, 2.0f);
    y(3, 3.0f);
    Column({2, 4, 6}).GetColumnCorrelationImpl(y, r, true);
    EXPECT_NEAR(r[1], 1.0f, 1e-7);
    // A constant column has no spread to divide by, so its correlation is stored as missing and
    // counted as such.
    Column({7, 7, 7}).GetColumnCorrelationImpl(y, r, true);
    EXPECT_EQ(r[1], -99.0f);
    EXPECT_EQ(r.GetNumMisVal(), 1);

    const NCDataMatrix<float> allMissing(2, 3, -99.0f);
    // The sum over a whole matrix without values is 0, unlike the column sum above, which reports
    // -99.
    EXPECT_EQ(allMissing.GetSS(), 0);
    EXPECT_EQ(allMissing.GetMean(), -99);

    EXPECT_THROW(Column({1}).GetColumnMean(2), PreconditionViolation);
    EXPECT_THROW(Column({1}).GetColumnStdDev(0, 0.0f), PreconditionViolation);
    // y still has three entries while the column has two rows, and the lengths must match.
    EXPECT_THROW(Column({1, 2}).GetColumnCorrelationImpl(y, r, false), PreconditionViolation);
}

// The sums of squares of every column in one pass equal GetColumnSS(j, 0)
// bit for bit: values of wide orders (whose long double sums round), missing
// values, a column missing throughout, more rows and columns than a batch
// and a piece, and no rows.
TEST(ColumnStats, SumsOfSquaresOfAllColumnsInOnePass)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> e(-30, 30);
    for (const auto& [rows, cols] : {std::pair{0, 3}, std::pair{1, 1}, std::pair{75, 300}, std::pair{33, 129}}) {
        NCDataMatrix<float> m(rows, cols, 0.0f);
        // The order in which the two arguments of ldexp draw from gen is unspecified, so the
        // values may differ between compilers. The test holds anyway, because both computations
        // read the same matrix.
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j)
                m(i, j, j == 2 || (j % 5 == 0 && gen() % 4 == 0) ? -99.0f : std::ldexp(u(gen), e(gen)));
        // Slot 0 is unused, as columns count from 1. The filler 7 exposes a column that is never
        // written, also when there are no rows.
        std::vector<long double> all(static_cast<size_t>(cols) + 1, 7.0L);
        m.GetColumnSSAboutZero(all.data());
        for (int j = 1; j <= cols; ++j) {
            const long double one = m.GetColumnSS(j, 0);
            // An x87 long double has 10 value bytes; the rest is padding with arbitrary content
            // and must stay out of the comparison.
            EXPECT_EQ(std::memcmp(&one, &all[static_cast<size_t>(j)], 10), 0) << rows << "x" << cols << " column " << j;
        }
        if (rows > 0 && cols >= 2) {
            EXPECT_EQ(all[2], -99);
        }
    }
}

TEST(ColumnStats, AverageOverRows)
{
    NCDataMatrix<float> m(3, 2, 0.0f);
    m(1, 1, 1.0f);
    m(2, 1, 2.0f);
    m(3, 1, 6.0f);
    m(1, 2, -99.0f);
    m(2, 2, 4.0f);
    m(3, 2, -99.0f);
    // A null list means all rows: 9 / 3 = 3, and 4 / 1 = 4 where only one value is present. The
    // list type is spelled out because nullptr gives nothing to deduce it from.
    const NCDataVector<float> all = m.CalculateAverage<std::list<int>>(nullptr);
    EXPECT_EQ(all[1], 3.0f);
    EXPECT_EQ(all[2], 4.0f);
    // A list as long as the matrix stands for all rows, whatever it holds.
    const std::list<int> same = {1, 1, 1};
    // Row 1 taken three times would average 1; the result 3 shows that the list's entries are not
    // used.
    EXPECT_EQ(m.CalculateAverage(&same)[1], 3.0f);
    const std::list<int> one = {3};
    const NCDataVector<float> a1 = m.CalculateAverage(&one);
    EXPECT_EQ(a1[1], 6.0f);
    EXPECT_EQ(a1[2], -99.0f);
    EXPECT_EQ(a1.GetNumMisVal(), 1);
    const std::list<int> two = {1, 3};
    const NCDataVector<float> a2 = m.CalculateAverage(&two);
    EXPECT_EQ(a2[1], 3.5f);
    EXPECT_EQ(a2[2], -99.0f);
    const std::list<int> none;
    // An empty list selects no rows, so both columns come out missing. It does not mean all rows,
    // as a null pointer does.
    EXPECT_EQ(m.CalculateAverage(&none).GetNumMisVal(), 2);
    const std::list<int> bad = {1, 4};
    EXPECT_THROW(m.CalculateAverage(&bad), PreconditionViolation);

    NCDataMatrix<float> n(3, 1, 0.0f);
    n(1, 1, -99.5f);
    n(2, 1, -98.5f);
    n(3, 1, 7.0f);
    const std::list<int> rows12 = {1, 2};
    EXPECT_EQ(n.CalculateAverage(&rows12)[1], -99.00001f);
}

// The standard deviations of all columns at once against GetColumnStdDev of
// each column, bit for bit, on 1 and several threads.
namespace
{
// rows x cols of values of wide orders (whose long double sums round), a
// fifth missing in every third column; column 1 missing throughout, column
// 2 one present value, column 3 constant, column 4 of mean exactly -99
// (-98 and -100 in turn, rows even), column 5 missing but in two rows.
NCDataMatrix<float> SpreadData(int rows, int cols)
{
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> e(-20, 20);
    NCDataMatrix<float> m(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            // The draw comes before the special columns overwrite it, so column 3 ends up constant
            // without gaps; the random gaps remain in columns 6, 9 and so on.
            float v = j % 3 == 0 && gen() % 5 == 0 ? -99.0f : std::ldexp(u(gen), e(gen)) + static_cast<float>(j);
            if (j == 1 || (j == 2 && i != 1) || (j == 5 && i > 2))
                v = -99.0f;
            else if (j == 3)
                v = 2.5f;
            else if (j == 4)
                v = i % 2 == 1 ? -98.0f : -100.0f;
            m(i, j, v);
        }
    return m;
}
} // namespace

// Shapes: no rows, one row, a few columns, more columns than a piece and
// not a multiple of it, and a table large enough for a team (3000 x 61);
// divisors: n - 1 (negative and zero divisors), and a given one.
TEST(ColumnSpreads, StandardDeviationsOnSeveralThreadsEqualEachColumnAlone)
{
    // Shapes with two or more rows need an even row count and at least four columns. With three
    // rows column 4 would average -98.67, and the check of its mean below would fail.
    const std::pair<int, int> shapes[] = {{0, 6}, {1, 6}, {2, 5}, {40, 19}, {3000, 61}};
    for (const auto& shape : shapes) {
        // Named copies: the thread-count lambda below reads them.
        const int rows = shape.first;
        const int cols = shape.second;
        const NCDataMatrix<float> m = SpreadData(rows, cols);
        for (const float divisor : {-1.0f, 0.0f, 3.0f}) {
            std::vector<long double> one(static_cast<size_t>(cols) + 1);
            for (int j = 1; j <= cols; ++j)
                one[static_cast<size_t>(j)] = m.GetColumnStdDev(j, divisor);
            cv_test::ForEachThreadCount({1, 3, 8}, [&](int nThreads) {
                const std::vector<long double> all = NCColumnSpreads::StandardDeviations(m, divisor);
                // The comparison loop indexes up to cols, so a wrong size must stop here.
                // ASSERT_EQ leaves only the lambda; the remaining thread counts are not skipped by
                // it.
                ASSERT_EQ(all.size(), static_cast<size_t>(cols) + 1);
                for (int j = 1; j <= cols; ++j)
                    EXPECT_EQ(std::memcmp(&one[static_cast<size_t>(j)], &all[static_cast<size_t>(j)], 10), 0)
                        << rows << "x" << cols << " column " << j << " divisor " << divisor << ", " << nThreads
                        << " threads: " << static_cast<double>(all[static_cast<size_t>(j)]);
            });
        }
        // With a single row, column 3 would have no standard deviation and column 4 a mean of -98,
        // so these checks need two rows.
        if (rows >= 2) {
            // The special columns are what the rules make them.
            EXPECT_EQ(m.GetColumnStdDev(1, -1.0f), -99);
            EXPECT_EQ(m.GetColumnStdDev(2, -1.0f), -99);
            // A spread of 0 is a genuine result and must not turn into -99.
            EXPECT_EQ(m.GetColumnStdDev(3, -1.0f), 0);
            EXPECT_EQ(m.GetColumnMean(4), -99.00001L);
        }
    }
}
