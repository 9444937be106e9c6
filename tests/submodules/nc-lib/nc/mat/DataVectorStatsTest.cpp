/*
 * Checks the statistics, pair measures, in-place transforms, arithmetic and sorting of
 * NCDataVector, where -99 marks a missing value that calculations skip or pass on. The first test
 * compares against reference figures that LoadReference reads from a text file, and the others use
 * small vectors whose results can be worked out by hand. Many cases probe the marker itself: what
 * is returned when there is no result, and what happens when a genuine result equals -99. Methods
 * that write are also checked for an exact missing count and for leaving shared copies alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ContainerTestUtil.h"
#include "nc/mat/DataVector.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_DataVectorStatsTest
{
using ctest::CountsExact;
using ctest::FV;
using ctest::Values;
using FVec = std::vector<float>;

namespace
{
// One pair of vectors with the expected statistics, looked up by the names used in the file.
struct RefCase
{
    NCDataVector<float> x, y;
    std::map<std::string, double> ref;
};

// Each line starts with a key: "case" opens a new entry, "x" and "y" list values, and any other
// key names one expected figure. A "case" line has to come first, because the other lines write to
// the last entry. A file that cannot be opened gives an empty list.
std::vector<RefCase> LoadReference()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/mat/vector_stats_reference.txt");
    std::vector<RefCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "case") {
            cases.emplace_back();
        } else if (key == "x" || key == "y") {
            double v;
            while (ls >> v)
                (key == "x" ? cases.back().x : cases.back().y).push_back(static_cast<float>(v));
        } else if (!key.empty()) {
            double v;
            ls >> v;
            cases.back().ref[key] = v;
        }
    }
    return cases;
}

// Single-precision data summed in extended precision: relative agreement.
void ExpectNear(long double actual, double expected, const std::string& what)
{
    // The allowance grows with the expected value but never falls under 2e-6: an expected 500 may
    // be off by 0.001, while 0.1 may be off by 2e-6.
    EXPECT_NEAR(static_cast<double>(actual), expected, 2e-6 * std::max(1.0, std::fabs(expected))) << what;
}
} // namespace

TEST(DataVectorStats, AgreeWithNumpyReference)
{
    const auto cases = LoadReference();
    // Without this assertion a reference file that was not found would give no cases, and the loop
    // would pass without testing anything.
    ASSERT_EQ(cases.size(), 5u);
    for (const auto& c : cases) {
        const auto& r = c.ref;
        const std::string n = std::to_string(c.x.Size());
        ExpectNear(c.x.GetSum(), r.at("sum"), "sum " + n);
        ExpectNear(c.x.GetSS(), r.at("ss"), "ss " + n);
        ExpectNear(c.x.GetMean(), r.at("mean"), "mean " + n);
        ExpectNear(c.x.GetVariance(), r.at("variance"), "variance " + n);
        ExpectNear(c.x.GetStdDev(), r.at("stddev"), "stddev " + n);
        ExpectNear(c.x.GetSkewness(), r.at("skewness"), "skewness " + n);
        ExpectNear(c.x.GetMedian(), r.at("median"), "median " + n);
        long double q1, q2, q3;
        ASSERT_TRUE(c.x.GetInterquartiles(q1, q2, q3));
        ExpectNear(q1, r.at("q1"), "q1 " + n);
        ExpectNear(q2, r.at("median"), "q2 " + n);
        ExpectNear(q3, r.at("q3"), "q3 " + n);
        float lo, hi;
        c.x.GetMinMax(lo, hi);
        // The extremes are elements of the vector and not computed results, so they are compared
        // exactly.
        EXPECT_EQ(lo, static_cast<float>(r.at("min")));
        EXPECT_EQ(hi, static_cast<float>(r.at("max")));
        ExpectNear(c.x * c.y, r.at("dot"), "dot " + n);
        ExpectNear(c.x.Distance(c.y), r.at("distance"), "distance " + n);
        ExpectNear(c.x.Difference(c.y), r.at("difference"), "difference " + n);
        ExpectNear(c.x.Correlation_Zero(c.y), r.at("corr_zero"), "corr_zero " + n);
        ExpectNear(c.x.Correlation_Mean(c.y), r.at("corr_mean"), "corr_mean " + n);
        // Normalise changes the vector and returns its former length, so it works on a copy and
        // the case stays as loaded.
        NCDataVector<float> v(c.x);
        ExpectNear(v.Normalise(), r.at("norm"), "norm " + n);
        // The allowance is wider here because each scaled value has been rounded to float again.
        EXPECT_NEAR(static_cast<double>(v.GetSS()), 1.0, 1e-5);
        EXPECT_TRUE(CountsExact(v));
        EXPECT_EQ(v.GetNumMisVal(), c.x.GetNumMisVal());
    }
}

TEST(DataVectorStats, NoResultValues)
{
    const NCDataVector<float> empty;
    // A vector built from a size alone is all missing. It has no usable value, like the empty one,
    // yet its sum is -99 where the empty sum is 0.
    const NCDataVector<float> allMissing(3);
    EXPECT_EQ(empty.GetSum(), 0);
    EXPECT_EQ(empty.GetSS(), 0);
    EXPECT_EQ(allMissing.GetSum(), -99);
    EXPECT_EQ(allMissing.GetSS(), -99);
    EXPECT_EQ(empty.GetMean(), -99);
    EXPECT_EQ(allMissing.GetMean(), -99);
    // The sum of these values is exactly -99, the missing marker. The mean must come from the
    // count of values and not take that sum for a missing result.
    EXPECT_EQ(FV({-33, -33, -33}).GetMean(), -33);
    // A genuine mean of -99 must not read as missing.
    EXPECT_EQ(FV({-99.5f, -98.5f}).GetMean(), static_cast<long double>(-99.00001));
    // One present value has a variance of 0 but no standard deviation, and skewness is refused for
    // two values or for values without spread.
    EXPECT_EQ(FV({4, -99}).GetVariance(), 0);
    EXPECT_EQ(FV({4, -99}).GetStdDev(), -99);
    EXPECT_EQ(FV({1, 2}).GetSkewness(), -99);
    EXPECT_EQ(FV({5, 5, 5}).GetSkewness(), -99);
    EXPECT_EQ(FV({3, -99, 1, 2}).GetMedian(), 2);
    EXPECT_EQ(FV({4, 1, 3, 2}).GetMedian(), 2.5);
    long double a, b, c;
    // The quartiles are the medians of the halves on either side of the median: {1, 2, 3} and {5,
    // 6, 7} give 2 and 6. With four values the halves are {1, 2} and {3, 4}, giving 1.5 and 3.5.
    ASSERT_TRUE(FV({1, 2, 3, 4, 5, 6, 7}).GetInterquartiles(a, b, c));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 6);
    ASSERT_TRUE(FV({1, 2, 3, 4}).GetInterquartiles(a, b, c));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(c, 3.5);
    // A single present value has no quartiles. The call returns false and sets the results to -99,
    // so they do not keep the earlier values.
    EXPECT_FALSE(FV({1, -99}).GetInterquartiles(a, b, c));
    EXPECT_EQ(a, -99);
    EXPECT_EQ(c, -99);
    float lo, hi;
    allMissing.GetMinMax(lo, hi);
    EXPECT_EQ(lo, -99);
    EXPECT_EQ(hi, -99);
    // NaN is a present value and does not break the median's sort.
    EXPECT_TRUE(std::isnan(static_cast<double>(FV({std::numeric_limits<float>::quiet_NaN(), 1, 2, 3, 4}).GetSum())));
    // NaN is ordered after the numbers, giving 1, 2, NaN, whose middle value is 2.
    EXPECT_EQ(FV({std::numeric_limits<float>::quiet_NaN(), 1, 2}).GetMedian(), 2);
}

TEST(DataVectorStats, PairMeasuresSpecialValues)
{
    const NCDataVector<float> e;
    EXPECT_EQ(e * e, 0);
    EXPECT_EQ(e.Distance(e), 0);
    EXPECT_EQ(e.Difference(e), static_cast<long double>(1e30));
    // Each vector has a value, but no position has one in both, so there is no pair to measure.
    EXPECT_EQ(FV({1, -99}).Distance(FV({-99, 2})), -99);
    EXPECT_EQ(FV({1, -99}) * FV({-99, 2}), -99);
    // Distance and Difference report unequal lengths with a different exception type from the dot
    // product and the correlation.
    EXPECT_THROW(FV({1}).Distance(FV({1, 2})), NCInternalError);
    EXPECT_THROW(FV({1}).Difference(FV({1, 2})), NCInternalError);
    EXPECT_THROW(FV({1}) * FV({1, 2}), PreconditionViolation);
    // The third position drops out because of its -99, leaving only zeros on the left side. The
    // result is the same 1e30 as for empty vectors.
    EXPECT_EQ(FV({0, 0, 5}).Difference(FV({1, 2, -99})), static_cast<long double>(1e30));
    // The second vector is -2 times the first: the products sum to -10 and the lengths multiply to
    // sqrt(5) * sqrt(20) = 10, hence -1.
    EXPECT_EQ(FV({1, 2}).Correlation_Zero(FV({-2, -4})), -1);
    EXPECT_EQ(FV({1, 2}).Correlation_Zero(FV({0, 0})), 0);
    EXPECT_EQ(FV({-9}).Correlation_Zero(FV({11})), -99);
    EXPECT_THROW(FV({1}).Correlation_Zero(FV({1, 2})), PreconditionViolation);
}

TEST(DataVectorStats, Transforms)
{
    NCDataVector<float> v = FV({3, -99, 4});
    NCDataVector<float> shared(v);
    EXPECT_EQ(v.Normalise(), 5);
    EXPECT_EQ(Values(v), (FVec{0.6f, -99, 0.8f}));
    EXPECT_EQ(Values(shared), (FVec{3, -99, 4}));
    // A length of 0 cannot be divided by, so the values stay as they are and 0 is returned. A
    // vector with nothing but missing values returns -99.
    NCDataVector<float> z = FV({0, 0});
    EXPECT_EQ(z.Normalise(), 0);
    EXPECT_EQ(Values(z), (FVec{0, 0}));
    NCDataVector<float> m(2);
    EXPECT_EQ(m.Normalise(), -99);

    // Starts at 7 to show that the call overwrites it even when no value is present, here with 0.
    long double mean = 7;
    NCDataVector<float> d(2);
    d.DetrendMean(mean);
    EXPECT_EQ(mean, 0);
    NCDataVector<float> d2 = FV({1, -99, 3});
    d2.DetrendMean(mean);
    EXPECT_EQ(mean, 2);
    EXPECT_EQ(Values(d2), (FVec{-1, -99, 1}));

    NCDataVector<float> t = FV({1, 2, -99});
    // Subtracts twice the second vector: 1 - 2 * 1 = -1. A value missing on either side makes the
    // result missing, so the count rises from 1 to 2.
    t.TransformTo_Sub_d_x_Vt(2, FV({1, -99, 1}));
    EXPECT_EQ(Values(t), (FVec{-1, -99, -99}));
    EXPECT_EQ(t.GetNumMisVal(), 2);

    NCDataVector<float> a = FV({-2, -99, 4});
    // The missing marker is negative as well, but it must stay -99 and not become a present 99.
    a.Abs();
    EXPECT_EQ(Values(a), (FVec{2, -99, 4}));
    a.Sqrt();
    EXPECT_EQ(a[3], 2);
}

TEST(DataVectorStats, InterpolateMisVals)
{
    // Missing runs at the ends take the nearest present value. The gap between 2 and 8 is crossed
    // in three equal steps of 2, giving 4 and 6.
    NCDataVector<float> v = FV({-99, 2, -99, -99, 8, -99});
    ASSERT_TRUE(v.InterpolateMisVals());
    EXPECT_EQ(Values(v), (FVec{2, 2, 4, 6, 8, 8}));
    EXPECT_EQ(v.GetNumMisVal(), 0);

    NCDataVector<float> w = FV({0, -99, 10});
    // With a reference vector the gap is divided by reference positions and not by index: 1 of 4
    // units along gives 10 * 1 / 4 = 2.5, where even spacing would give 5.
    const NCDataVector<float> ref = FV({0, 1, 4});
    ASSERT_TRUE(w.InterpolateMisVals(&ref));
    EXPECT_EQ(w[2], 2.5f);

    NCDataVector<float> x = FV({-99, 0, -99, 10});
    // The reference has no position for the gap at index 3, so that gap cannot be filled and the
    // call fails partway. The counts must still match what was written up to then.
    const NCDataVector<float> badRef = FV({5, 0, -99, 4});
    EXPECT_FALSE(x.InterpolateMisVals(&badRef));
    EXPECT_TRUE(CountsExact(x));
    EXPECT_EQ(x[1], 0); // the leading run was filled before the gap failed
    NCDataVector<float> all(3);
    EXPECT_FALSE(all.InterpolateMisVals());
    EXPECT_EQ(all.GetNumMisVal(), 3);
    EXPECT_THROW(x.InterpolateMisVals(&ref), PreconditionViolation);
}

TEST(DataVectorStats, ArithmeticIntoResults)
{
    const NCDataVector<float> v = FV({1, -99, 3});
    EXPECT_EQ(Values(v + 99), (FVec{100, -99, 102}));
    // Adding or multiplying by -99 means a missing operand, so the whole result is missing and no
    // arithmetic is done with the number.
    EXPECT_EQ((v + -99).GetNumMisVal(), 3);
    EXPECT_EQ((v * -99).GetNumMisVal(), 3);
    EXPECT_EQ(Values(v * 2), (FVec{2, -99, 6}));

    NCDataVector<float> r(3);
    NCDataVector<float>::Subtract(r, v, FV({1, 1, -99}));
    EXPECT_EQ(Values(r), (FVec{0, -99, -99}));
    EXPECT_EQ(r.GetNumMisVal(), 2);
    // The result vector is reused with two missing values still in it, so its count has to be set
    // afresh and not added to.
    NCDataVector<float>::Add(r, v, FV({1, 1, 1}));
    EXPECT_EQ(Values(r), (FVec{2, -99, 4}));
    EXPECT_THROW(NCDataVector<float>::Add(r, v, FV({1})), PreconditionViolation);
    // -97 - 2: a result of exactly -99 is a value, stored as -99.00001.
    NCDataVector<float>::Subtract(r, FV({-97, 1, 1}), 2.0L);
    EXPECT_EQ(r[1], std::nextafter(-99.0f, -1000.0f));
    EXPECT_EQ(r.GetNumMisVal(), 0);
    EXPECT_TRUE(CountsExact(r));

    NCDataVector<float> q(3);
    // 1 / 2 gives 0.5, the missing operand stays missing, and dividing 3 by 0 gives a missing
    // value, not an infinity.
    v.DotDivideImpl(FV({2, 1, 0}), q);
    EXPECT_EQ(Values(q), (FVec{0.5f, -99, -99}));
    EXPECT_EQ(q.GetNumMisVal(), 2);
    // The binder writes into the bound result, which may be the operand.
    NCDataVector<float> self = FV({2, 3, -99});
    const NCDataVector<float> prod = NCVecOpResultProxy<float>(self, &self) * FV({2, 2, 2});
    EXPECT_EQ(Values(self), (FVec{4, 6, -99}));
    EXPECT_EQ(Values(prod), (FVec{4, 6, -99}));
    EXPECT_THROW(NCVecOpResultProxy<float>(v, nullptr), NCError);

    // The elementwise product and quotient need a result of the operands'
    // size: a shorter one would be written past its end, a longer one would
    // keep values its count leaves out. Either is refused unchanged.
    using Impl = void (NCDataVector<float>::*)(const NCDataVector<float>&, NCDataVector<float>&) const;
    for (const auto& [name, impl] :
         {std::pair<const char*, Impl>{"product", &NCDataVector<float>::DotMultiplicationImpl},
          {"quotient", &NCDataVector<float>::DotDivideImpl}})
        for (const FVec& before : {FVec{5, -99}, FVec{5, -99, 5, -99}, FVec{}}) {
            SCOPED_TRACE(testing::Message() << name << " into " << before.size() << " values");
            NCDataVector<float> out;
            for (const float x : before)
                out.push_back(x);
            // An ordinary variable is needed because a structured binding could not be captured by
            // a lambda before C++20.
            const Impl pImpl = impl;
            EXPECT_EQ(ctest::FailedCheck([&] {
                          (v.*pImpl)(FV({2, 1, 4}), out);
                      }),
                      "rResult.Size() == Size() @ DataVectorStats");
            EXPECT_EQ(Values(out), before);
            EXPECT_TRUE(CountsExact(out));
        }
}

TEST(DataVectorStats, SortReturnsPermutation)
{
    NCDataVector<float> v = FV({3, -99, 1, 3});
    NCDataVector<float> shared(v);
    // With no destination the vector is sorted in place, ascending here, with missing values last.
    // The returned entries are source positions from 1: the 1 came from position 3, and the two
    // equal 3s from positions 1 and 4, in that order.
    const NCIntVector p = v.Sort(nullptr, false, false);
    EXPECT_EQ(Values(v), (FVec{1, 3, 3, -99}));
    ASSERT_EQ(p.Size(), 4);
    EXPECT_EQ((std::vector<int>{p[1], p[2], p[3], p[4]}), (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ(Values(shared), (FVec{3, -99, 1, 3}));

    NCDataVector<float> dest(4);
    // With a destination the source is left unsorted. In this descending order the missing value
    // is still last, and of the two equal values position 4 now comes before 1.
    const NCIntVector d = shared.Sort(&dest, true, true);
    EXPECT_EQ(Values(dest), (FVec{3, 3, 1, -99}));
    EXPECT_EQ((std::vector<int>{d[1], d[2], d[3], d[4]}), (std::vector<int>{4, 1, 3, 2}));
    EXPECT_EQ(dest.GetNumMisVal(), 1);
    EXPECT_EQ(Values(shared), (FVec{3, -99, 1, 3}));

    NCDataVector<float> one = FV({5});
    // An empty permutation is returned when there is nothing to reorder, and also when the
    // destination has the wrong size, in which case the destination is left as it was.
    EXPECT_EQ(one.Sort().Size(), 0);
    NCDataVector<float> wrong(2);
    EXPECT_EQ(shared.Sort(&wrong).Size(), 0);
    EXPECT_EQ(wrong.GetNumMisVal(), 2);

    // NaN values sort after the numbers and before the missing values, in
    // both directions, without breaking the order.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NCDataVector<float> n = FV({nan, 2, -99, 1, nan, 0});
    const NCIntVector np = n.Sort(nullptr, true, true);
    EXPECT_EQ(n[1], 2);
    EXPECT_EQ(n[3], 0);
    EXPECT_TRUE(std::isnan(n[4]) && std::isnan(n[5]));
    EXPECT_EQ(n[6], -99);
}

// Products of two elements are formed in the element type, sums in extended
// precision.
TEST(DataVectorStats, PrecisionOfProductsAndSums)
{
    // 4097 * 4097 = 16785409 is not a float; the float product is 16785408.
    EXPECT_EQ(FV({4097}).GetSS(), 16785408.0L);
    EXPECT_EQ(FV({4097}) * FV({4097}), 16785408.0L);
    // The double instance forms the product in double.
    NCDataVector<double> d(1, 4097.0);
    EXPECT_EQ(d * d, 16785409.0L);
    // A float sum would lose the 1.
    EXPECT_EQ(FV({1e8f, 1, -1e8f}).GetSum(), 1);
    EXPECT_EQ(FV({1e8f, 1, -1e8f, -99}).GetSum(), 1);
}

// The sum of squares is the long double chain of the float squares in index
// order, skipping missing values, whatever the vector's length: squares near
// 1e20 among small ones (the chain rounds, so the order of its terms shows),
// NaN, infinities, -0, subnormals and squares that overflow or underflow the
// float range, complete and with -99, at lengths about the point where
// complete vectors take another road. The normalisation divides by its root.
TEST(DataVectorStats, SumOfSquaresIsTheChainOfFloatSquaresAtEveryLength)
{
    for (const int n : {1, 5, 63, 64, 65, 130, 2000})
        for (const int kind : {0, 1, 2, 3}) {
            // 0 mixed values; 1 squares of 1e20 and more between small ones;
            // 2 one special value among them; 3 as 1 with a -99.
            NCDataVector<float> v(n, 0.0f);
            for (int i = 1; i <= n; ++i) {
                float x = std::sin(0.37f * static_cast<float>(i)) * 1.7f;
                // Every fourth value is large, alternating between the two magnitudes. The factor,
                // which grows with i, makes their squares differ, so adding them in another order
                // can round differently.
                if ((kind == 1 || kind == 3) && i % 4 == 1)
                    x = (i % 8 == 1 ? 1.1e10f : -3.3e10f) * (1.0f + static_cast<float>(i) / 1024);
                v(i, x);
            }
            // Puts the missing value in the middle. For n = 1 that is the only value, which leads
            // to the all-missing result handled below.
            if (kind == 3)
                v((n + 1) / 2, -99.0f);
            for (const float special : ctest::kSquareSpecials) {
                NCDataVector<float> u = v;
                if (kind == 2)
                    u((2 * n + 2) / 3, special);
                long double want = 0;
                for (int i = 1; i <= n; ++i)
                    if (u[i] != -99.0f) {
                        // Storing the square in a float rounds it before it is added. Adding the
                        // product directly to the long double could keep digits the vector's own
                        // sum does not have.
                        const float sq = u[i] * u[i];
                        want += sq;
                    }
                if (u.GetNumMisVal() == n)
                    want = -99;
                const long double ss = u.GetSS();
                // An extended-precision long double on x86 has 10 bytes of value followed by
                // padding, so only those 10 are compared. This also tells 0 from -0. NaN results
                // are accepted with any bit pattern.
                EXPECT_TRUE(std::memcmp(&ss, &want, 10) == 0 || (std::isnan(ss) && std::isnan(want)))
                    << n << " values, kind " << kind << ": " << static_cast<double>(ss) << " for "
                    << static_cast<double>(want);
                NCDataVector<float> unit = u;
                unit.Normalise();
                // The root is taken in double and widened again for the division, and the expected
                // values follow the same steps so that they match bit for bit. When all values are
                // missing the root is NaN, but the -99 test below keeps those values unchanged.
                const double norm = std::sqrt(static_cast<double>(want));
                for (int i = 1; i <= n; ++i) {
                    const float x =
                        u[i] == -99.0f || norm == 0 ? u[i] : static_cast<float>(u[i] / static_cast<long double>(norm));
                    EXPECT_TRUE(std::memcmp(&unit.GetBuffer()[i], &x, sizeof x) == 0 ||
                                (std::isnan(x) && std::isnan(unit[i])))
                        << n << " values, kind " << kind << ", value " << i;
                }
                // The special value is used by kind 2 alone, so the other kinds need one pass and
                // not a repeat for each special.
                if (kind != 2)
                    break;
            }
        }
}
} // namespace kr_test_DataVectorStatsTest
