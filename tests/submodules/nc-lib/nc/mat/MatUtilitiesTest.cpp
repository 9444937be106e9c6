#include "ThrownError.h"
#include "nc/mat/matutilities.h"

#include "NumUtilTestHelpers.h"

#include "dvstream/MD5.h"
#include "utl/DvSystemInfo.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <omp.h>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace NCMatUtilities;

using numutil_test::ExpectVec;
using numutil_test::FV;

namespace
{
std::vector<int> ToStd(const NCIntVector& v)
{
    std::vector<int> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

} // namespace

TEST(AsLSTest, AgreesWithDenseReference)
{
    const auto cases = numutil_test::LoadBlocks("asls.txt", "case");
    ASSERT_EQ(cases.size(), 4u);
    for (auto c : cases) {
        const double lambda = c.header[0];
        const double p = c.header[1];
        SCOPED_TRACE(testing::Message() << "lambda " << lambda << ", n " << c.data["y"].size());
        const NCDataVector<float> y = FV(c.data["y"]);
        const NCSparseVector<double> z = AsLS(y, static_cast<unsigned long>(lambda), p);
        ASSERT_EQ(z.size(), y.Size());
        double scale = 0;
        for (double v : c.data["sparse"])
            scale = std::max(scale, std::fabs(v));
        for (int k = 1; k <= y.Size(); ++k)
            EXPECT_NEAR(z[k], c.data["sparse"][static_cast<std::size_t>(k - 1)], 1e-7 * scale) << k;

        const NCDataVector<float> zd = AsLSDataVector(y, static_cast<unsigned long>(lambda), p);
        for (int k = 1; k <= y.Size(); ++k)
            EXPECT_NEAR(zd[k], c.data["dense"][static_cast<std::size_t>(k - 1)], 1e-4 * scale) << k;
    }
}

TEST(AsLSTest, EdgeCases)
{
    // One positive value: weight p, penalty 1, so z = p y / (lambda + p).
    const NCSparseVector<double> one = AsLS(FV({3.0}), 10, 0.25);
    EXPECT_NEAR(one[1], 0.25 * 3.0 / 10.25, 1e-15);

    // No usable value: no baseline (missing), not the output of a singular solve.
    const NCSparseVector<double> none = AsLS(FV({-99, -99, -99, -99, -99, -99}), 100, 0.1);
    EXPECT_EQ(none.GetMissingVector().size(), 6u);
    ExpectVec(AsLSDataVector(FV({-99, -99, -99}), 100, 0.1), {-99, -99, -99});

    // A straight line is reproduced only up to rounding: the curve stays
    // finite and on the line, and the weights never all fall to 0.
    const NCSparseVector<double> line = AsLS(FV({1, 2, 3, 4, 5, 6, 7}), 100, 0.1);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_TRUE(std::isfinite(line[k])) << k;
        EXPECT_NEAR(line[k], k, 1e-9) << k;
    }
    // Two values with a gap between them: the line through them meets both
    // exactly, so every weight becomes 0. The system left would be the bare
    // penalty, which is singular; the iteration stops with the curve that
    // meets the signal, bridged through the gap.
    const struct
    {
        std::vector<double> y;
        unsigned long lambda;
        double p;
        std::vector<double> curve;
    } exact[] = {
        {{1, -99, 3}, 100, 0.25, {1, 2, 3}},
        {{1, -99, -99, 4}, 100, 0.25, {1, 2, 3, 4}},
        {{2, -99, 4}, 10, 0.5, {2, 3, 4}},
    };
    for (const auto& c : exact) {
        SCOPED_TRACE(testing::Message() << "lambda " << c.lambda << ", p " << c.p << ", n " << c.y.size());
        NCSparseVector<double> z;
        ASSERT_NO_THROW(z = AsLS(FV(c.y), c.lambda, c.p));
        ASSERT_EQ(z.size(), static_cast<int>(c.y.size()));
        for (int k = 1; k <= z.size(); ++k) {
            const double yk = c.y[static_cast<std::size_t>(k - 1)];
            if (yk != -99) {
                EXPECT_EQ(z[k], yk) << k; // met exactly: weight 0
            }
            EXPECT_NEAR(z[k], c.curve[static_cast<std::size_t>(k - 1)], 1e-12) << k;
        }
    }

    // One usable value cannot fix a straight line under the penalty: the
    // singular solve is an error, not a curve of undefined values.
    EXPECT_THROW(AsLS(FV({-99, -99, 5, -99, -99, -99}), 100, 0.1), NCError);
    EXPECT_THROW(AsLS(FV({-99, 4, -99, -99}), 0, 0.1), NCError);
    // An infinite value gives no curve: an error, not a baseline of
    // infinities and NaNs handed on as numbers.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ThrownText<NCError>([&] {
                  AsLS(FV({1, 2, inf, 4, 5}), 100, 0.1);
              }),
              "The baseline cannot be computed: the solution is not finite.");

    // A missing value inside is bridged by the neighbours.
    const NCSparseVector<double> gap = AsLS(FV({1, 1, 1, -99, 1, 1, 1}), 1000, 0.5);
    EXPECT_NEAR(gap[4], 1.0, 1e-9);
    EXPECT_EQ(AsLS(FV({}), 10, 0.1).size(), 0);
    // The dense variant refuses only vectors whose n x n matrices would not
    // fit in memory (2^20 values: tens of terabytes), before allocating.
    try {
        AsLSDataVector(NCDataVector<float>(1 << 20, 1.0f), 10, 0.1);
        ADD_FAILURE() << "a baseline of 2^20 values was computed";
    } catch (const NCError& e) {
        EXPECT_NE(e.Why(std::locale()).find("The dense baseline of 1048576 values needs about"), std::string::npos)
            << e.Why(std::locale());
    }
    // 4097 values (about a gigabyte) are computed; without usable values the
    // weights stop it before the first solve.
    const NCDataVector<float> wide = AsLSDataVector(NCDataVector<float>(4097, -99.0f), 10, 0.1);
    ASSERT_EQ(wide.Size(), 4097);
    EXPECT_EQ(wide.GetNumMisVal(), 4097);
}

TEST(AsLSTest, WeightRule)
{
    NCSparseVector<double> y(4, 0.0), z(4, 0.0), w(4, 0.0);
    y(1, 2.0);
    y(2, -1.0);
    y(4, -99.0);
    z(3, 0.0);
    CalcW(y, z, w, 0.1);
    EXPECT_DOUBLE_EQ(w[1], 0.1);
    EXPECT_DOUBLE_EQ(w[2], 0.9);
    EXPECT_EQ(w[3], 0.0); // equal to the curve
    EXPECT_EQ(w[4], 0.0); // missing
    EXPECT_EQ(w.NumElements(), 2);

    NCDataVector<double> yd(3, 1.0), zd(3, 1.0), wd(3, 0.0);
    yd(2, 5.0);
    yd(3, -99.0);
    NCDataMatrix<double> W(3, 3, 0.0);
    CalcW(yd, zd, W, wd, 0.2);
    EXPECT_EQ(wd[1], 0.0);
    EXPECT_DOUBLE_EQ(wd[2], 0.2);
    EXPECT_EQ(wd[3], 0.0);
    EXPECT_DOUBLE_EQ(W[2][2], 0.2);
}

TEST(MatUtilitiesTest, KennardStone)
{
    NCDataMatrix<float> X(4, 1, 0.0f);
    X(1, 1, 0.0f);
    X(2, 1, 1.0f);
    X(3, 1, 10.0f);
    X(4, 1, 4.0f);
    EXPECT_EQ(ToStd(KennardStone(X, 3)), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(ToStd(KennardStone(X, 4)), (std::vector<int>{1, 2, 3, 4}));
    // Fewer than 2 samples or more than the rows are refused.
    for (const int nSamples : {1, 5})
        EXPECT_EQ(ThrownText<Exception>([&] { KennardStone(X, nSamples); }),
                  "Kennard-Stone: The number of samples must be between 2 and the number of rows.")
            << nSamples;

    // Duplicate rows: the selection still grows and ends.
    NCDataMatrix<float> D(4, 1, 1.0f);
    D(4, 1, 2.0f);
    EXPECT_EQ(ToStd(KennardStone(D, 3)).size(), 3u);

    // Ties of the farthest pair keep the first pair in row order.
    NCDataMatrix<float> T(4, 1, 0.0f);
    T(2, 1, 5.0f);
    T(3, 1, 0.0f);
    T(4, 1, 5.0f);
    EXPECT_EQ(ToStd(KennardStone(T, 2)), (std::vector<int>{1, 2}));
}

TEST(MatUtilitiesTest, KennardStoneIsTheSameForAnyThreadCount)
{
    // Rows on a coarse grid give many equal distances, so ties decide.
    NCDataMatrix<float> X(40, 2, 0.0f);
    for (int r = 1; r <= 40; ++r) {
        X(r, 1, static_cast<float>((r * 7) % 5));
        X(r, 2, static_cast<float>((r * 3) % 4));
    }
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<int> serial = ToStd(KennardStone(X, 12));
    for (int t : {2, 3, 8}) {
        omp_set_num_threads(t);
        EXPECT_EQ(ToStd(KennardStone(X, 12)), serial) << t << " threads";
    }
    omp_set_num_threads(before);
    EXPECT_EQ(serial.size(), 12u);
}

TEST(MatUtilitiesTest, CalculateDistance)
{
    auto run = [](std::vector<float> rate, std::vector<float> x) {
        return CalculateDistance([&](int k) { return rate[static_cast<std::size_t>(k - 1)]; },
                                 [&](int k) { return x[static_cast<std::size_t>(k - 1)]; }, static_cast<int>(x.size()));
    };
    ExpectVec(run({1, 1, 1, 1}, {0, 1, 2, 3}), {0, 1, 2, 3});
    ExpectVec(run({1, 1, 1, 1}, {0, 2, 1, 3}), {0, 2, -99, 3});
    ExpectVec(run({1, 1, 1}, {-99, 5, -99}), {-99, -99, -99});
    // A missing rate keeps the last present rate for the following step.
    ExpectVec(run({2, -99, 1, 1}, {0, 1, 2, 3}), {0, 2, 4, 5});
    // The start moves to the first position with both values.
    ExpectVec(run({-99, 3, 1}, {0, 1, 2}), {-99, 0, 3});
}

TEST(MatUtilitiesTest, Linear)
{
    ExpectVec(Linear(FV({1, 2, 3}), FV({1, 2, 3}), 2, 2), {0, 0, 0});
    ExpectVec(Linear(FV({-99, 2, -99, 6}), FV({1, 2, 3, 4}), 1, 4), {2, 10.0 / 3, 14.0 / 3, 6});
    // A missing x: positions are used instead.
    ExpectVec(Linear(FV({0, 5, 5, 3}), FV({1, -99, 7, 9}), 1, 4), {0, 1, 2, 3});
    EXPECT_THROW(Linear(FV({1, 2}), FV({1, 2}), 0, 2), PreconditionViolation);
    EXPECT_THROW(Linear(FV({1, 2}), FV({1, 2}), 1, 3), PreconditionViolation);
    // Two points at one abscissa give no line (no division by zero).
    ExpectVec(Linear(FV({1, 2, 3}), FV({4, 4, 5}), 1, 2), {0, 0, 0});
}

TEST(MatUtilitiesTest, SlopeScaleAndSubsets)
{
    EXPECT_TRUE(HasVectorConstantSlope({1, 2, 3, 4}));
    EXPECT_TRUE(HasVectorConstantSlope({4, 3, 2, 1}));
    EXPECT_FALSE(HasVectorConstantSlope({1, 1, 1}));
    EXPECT_FALSE(HasVectorConstantSlope({1, 2, 4}));
    EXPECT_FALSE(HasVectorConstantSlope({}));
    EXPECT_FALSE(HasVectorConstantSlope({5}));
    EXPECT_TRUE(HasVectorConstantSlope({1, 3}));
    EXPECT_FALSE(HasVectorConstantSlope({2, 2}));

    auto sc = ScaleVectorBetweenValues(FV({2, -99, 4}), 10, 0);
    EXPECT_FLOAT_EQ(sc.first, 5);
    EXPECT_FLOAT_EQ(sc.second, -10);
    EXPECT_EQ(ScaleVectorBetweenValues(FV({3, 3}), 0, 1), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(ScaleVectorBetweenValues(FV({1, 3}), -99, 1), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(ScaleVectorBetweenValues(FV({-99}), 0, 1), std::make_pair(0.0f, 0.0f));

    using C = std::vector<std::vector<unsigned long>>;
    EXPECT_EQ(combnk(4, 2), (C{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(combnk(3, 3), (C{{0, 1, 2}}));
    EXPECT_TRUE(combnk(2, 3).empty());
    EXPECT_TRUE(combnk(3, 0).empty());
    EXPECT_EQ(combnk(7, 3).size(), 35u);
}

TEST(MatUtilitiesTest, IdentifierSets)
{
    using UV = NCIntegralVector<unsigned int, 0u>;
    NCIntVector posA, posB;
    EXPECT_EQ(NumberIntersection(UV{5, 7, 9}, UV{9, 5}, posA, posB, false), Intersection);
    EXPECT_EQ(ToStd(posA), (std::vector<int>{1, 3}));
    EXPECT_EQ(ToStd(posB), (std::vector<int>{2, 1}));

    NCIntVector untouchedA{42}, untouchedB{43};
    EXPECT_EQ(NumberIntersection(UV{5, 7}, UV{7, 5}, untouchedA, untouchedB, false), SameValues);
    EXPECT_EQ(ToStd(untouchedA), (std::vector<int>{42}));
    EXPECT_EQ(NumberIntersection(UV{5, 7}, UV{7, 5}, posA, posB, true), Intersection);
    EXPECT_EQ(ToStd(posA), (std::vector<int>{1, 2}));
    EXPECT_EQ(ToStd(posB), (std::vector<int>{2, 1}));
    const UV shared{1, 2, 3};
    EXPECT_EQ(NumberIntersection(shared, shared, posA, posB, false), SameValues);
    EXPECT_EQ(NumberIntersection(UV{1, 2}, UV{3, 4}, posA, posB, false), NoIntersection);

    // Vectors that share their storage at other lengths do not hold the same
    // values: those of the shorter one are found in the longer one, and an
    // empty one has none in common with it.
    UV longer{4, 8, 15};
    UV shorter = longer;
    shorter.resize(2);
    ASSERT_EQ(shorter.GetBuffer(), longer.GetBuffer());
    EXPECT_EQ(NumberIntersection(longer, shorter, posA, posB, false), Intersection);
    EXPECT_EQ(ToStd(posA), (std::vector<int>{1, 2}));
    EXPECT_EQ(ToStd(posB), (std::vector<int>{1, 2}));
    posA = NCIntVector{42};
    EXPECT_EQ(NumberIntersection(shorter, longer, posA, posB, false), Intersection);
    EXPECT_EQ(ToStd(posA), (std::vector<int>{1, 2}));
    EXPECT_EQ(ToStd(posB), (std::vector<int>{1, 2}));
    UV none = longer;
    none.resize(0);
    ASSERT_EQ(none.GetBuffer(), longer.GetBuffer());
    EXPECT_EQ(NumberIntersection(longer, none, posA, posB, false), NoIntersection);

    unsigned int a[] = {1, 5, 9}, b[] = {2, 9}, c[] = {1, 5}, d[] = {6, 8};
    EXPECT_TRUE(HasCommonElementsSorted(a, a + 3, b, b + 2));
    EXPECT_FALSE(HasCommonElementsSorted(c, c + 2, d, d + 2));
    EXPECT_FALSE(HasCommonElementsSorted(a, a, b, b + 2));
    unsigned int e[] = {1, 4, 6, 10}, f[] = {2, 3, 5, 7, 10};
    EXPECT_TRUE(HasCommonElementsSorted(e, e + 4, f, f + 5));
    unsigned int g[] = {1, 4, 6, 9}, h[] = {2, 3, 5, 7, 10};
    EXPECT_FALSE(HasCommonElementsSorted(g, g + 4, h, h + 5));

    int list[] = {2, 4};
    EXPECT_EQ(ToStd(*ComplementVector(list, list + 2, 5, 1)), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(ComplementVector(list, list + 2, 1, 5)->Size(), 0);
}

TEST(MatUtilitiesTest, NaNAndChecksum)
{
    const float nan = NCGetQuietNaN();
    EXPECT_NE(nan, nan);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u);

    const std::string sum = GenerateChecksum("filter text");
    ASSERT_EQ(sum.size(), 32u);
    EXPECT_EQ(sum.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(GenerateChecksum("filter text"), sum);
    EXPECT_NE(GenerateChecksum("other text"), sum);
    // Text after an embedded zero takes no part.
    EXPECT_EQ(GenerateChecksum(std::string("filter text\0tail", 16)), sum);
    // The pieces are fed without separators: one digest of their concatenation.
    const std::string all = "KRC" + std::string("n7Qx2L") + DvSystemInfo::GetApplicationVersion(DvSystemInfo::Compact) +
                            "filter text" + DvSystemInfo::DvGetUserName() + DvSystemInfo::DvGetComputerName();
    MD5 md5(all.c_str());
    EXPECT_EQ(sum, md5.GetDigest());
}
