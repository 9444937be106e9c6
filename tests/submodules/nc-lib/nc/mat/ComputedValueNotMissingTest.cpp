// Every arithmetic of the vector and the matrix that stores a value formed
// from present operands stores a result of exactly -99 as -99.00001 (the
// float one unit in the last place below -99): it is a value, not the
// missing value, and no missing count includes it. A missing operand still
// gives -99, counted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ContainerTestUtil.h"
#include "NumericsFixture.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/SVD.h"

namespace kr_test_ComputedValueNotMissing
{
using ctest::CountsExact;
using ctest::FV;
using numerics_test::Mat;

namespace
{
// What one site stored: the value whose exact result is -99 (exact, as the
// test forms it from the operands in the site's precision), the value at a
// position where an operand is missing (when the case has one) and whether
// every missing count agrees with the -99 values held.
struct Outcome
{
    // Float results widen to double without loss, so one field type serves both the float and the
    // double cases and can be compared with -99.0 directly.
    double exact;
    double stored;
    // Empty when the case reads no position that must come out missing, as in the complete
    // products or where a gap gets filled; the test then skips that check.
    std::optional<double> fromMissing;
    ::testing::AssertionResult counts;
};

// One row of the test's table. run takes no arguments and builds its own operands, so the cases
// share no changing state and their order does not matter. strSite is what a failure report shows.
struct SiteCase
{
    std::string strSite;
    std::function<Outcome()> run;
    // Selects which neighbour of -99 is expected. Between 64 and 128 floats lie 2^-17 (about
    // 7.6e-6) apart and doubles 2^-46 (about 1.4e-14), so a double case left at false would be
    // compared with the wrong value.
    bool bDouble = false;
};

// Builds a double vector from a list, in list order. The vector is made at full size with zeros
// and then set position by position.
NCDataVector<double> DV(std::initializer_list<double> values)
{
    NCDataVector<double> v(static_cast<int>(values.size()), 0.0);
    // Positions in these vectors count from 1, so the first list value goes to v[1].
    int i = 1;
    for (double x : values)
        v(i++, x);
    return v;
}

// The kernels' sum of a[k] * b[k]: each product rounded to float, added in
// extended precision from 0 in ascending k, the sum rounded to float.
float ProductSum(const std::vector<float>& a, const std::vector<float>& b)
{
    // With a = (9, 9) and b = (-5.5, -5.5) the sum goes 0, -49.5, -99. The length is taken from a,
    // so b must hold at least as many values.
    long double s = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        // Storing the product in a float rounds it before it is added; adding a[k] * b[k] straight
        // to s could keep more digits than the expected result allows for.
        const float p = a[k] * b[k];
        s += p;
    }
    return static_cast<float>(s);
}

// Paired with kHalves: 9 * -5.5 = -49.5 has an exact binary form, so the two products add up to
// -99 without rounding, whichever factor comes first.
const std::vector<float> kNines{9, 9};
const std::vector<float> kHalves{-5.5f, -5.5f};

// Cases whose result is a vector. Position 1 usually holds the operands that give -99 and the last
// position a missing operand; the comments below give what would appear there if the missing
// marker were used as a number.
std::vector<SiteCase> VectorCases()
{
    std::vector<SiteCase> c;
    // -97 - 2 = -99 at position 1. Position 2 starts missing and must stay -99; plain arithmetic
    // would give -101.
    c.push_back({"vector minus a constant", [] {
                     const auto v = FV({-97, -99});
                     NCDataVector<float> r(2);
                     NCDataVector<float>::Subtract(r, v, 2.0L);
                     return Outcome{static_cast<float>(-97.0f - 2.0L), r[1], r[2], CountsExact(r)};
                 }});
    // Each position has a different job: -100 - -1 = -99 is a value, while 1 less a missing value
    // must be missing and not 1 + 99 = 100.
    c.push_back({"vector minus a vector", [] {
                     NCDataVector<float> r(2);
                     NCDataVector<float>::Subtract(r, FV({-100, 1}), FV({-1, -99}));
                     return Outcome{-100.0f - -1.0f, r[1], r[2], CountsExact(r)};
                 }});
    // The same operands in double. The closing true makes the test expect the double neighbour of
    // -99.
    c.push_back({"double vector minus a vector",
                 [] {
                     NCDataVector<double> r(2);
                     NCDataVector<double>::Subtract(r, DV({-100, 1}), DV({-1, -99}));
                     return Outcome{-100.0 - -1.0, r[1], r[2], CountsExact(r)};
                 },
                 true});
    // Here the left operand is the missing one: -99 + 1 must not become -98.
    c.push_back({"vector plus a vector", [] {
                     NCDataVector<float> r(2);
                     NCDataVector<float>::Add(r, FV({-100, -99}), FV({1, 1}));
                     return Outcome{-100.0f + 1.0f, r[1], r[2], CountsExact(r)};
                 }});
    // 33 * -3 = -99 is a value; the missing second element must not become 297.
    c.push_back({"vector times a constant", [] {
                     NCDataVector<float> r(2);
                     NCDataVector<float>::Multiply(r, FV({33, -99}), -3.0L);
                     return Outcome{static_cast<float>(-3.0L * 33.0f), r[1], r[2], CountsExact(r)};
                 }});
    c.push_back({"vector operator* with a constant", [] {
                     const NCDataVector<float> r = FV({33, -99}) * -3.0L;
                     return Outcome{static_cast<float>(-3.0L * 33.0f), r[1], r[2], CountsExact(r)};
                 }});
    c.push_back({"vector operator+ with a constant", [] {
                     const NCDataVector<float> r = FV({-100, -99}) + 1.0L;
                     return Outcome{static_cast<float>(-100.0f + 1.0L), r[1], r[2], CountsExact(r)};
                 }});
    // The elements are read from p, while the counts are checked on r, the vector whose address
    // was given to the proxy.
    c.push_back({"vector elementwise product", [] {
                     NCDataVector<float> r(2);
                     const NCDataVector<float> p = NCVecOpResultProxy<float>(FV({33, 2}), &r) * FV({-3, -99});
                     return Outcome{33.0f * -3.0f, p[1], p[2], CountsExact(r)};
                 }});
    // 198 / -2 = -99. The missing divisor at position 2 must give a missing quotient, not 1 / -99.
    c.push_back({"vector elementwise quotient", [] {
                     NCDataVector<float> r(2);
                     FV({198, 1}).DotDivideImpl(FV({-2, -99}), r);
                     return Outcome{198.0f / -2.0f, r[1], r[2], CountsExact(r)};
                 }});
    // The mean covers present values alone: (-100 + 98) / 2 = -1, and -100 - -1 = -99. Counting
    // the missing third element would make the mean about -33.67 and the first result would no
    // longer be -99.
    c.push_back({"vector less its mean", [] {
                     auto v = FV({-100, 98, -99});
                     long double mean = 0;
                     v.DetrendMean(mean);
                     return Outcome{static_cast<float>(-100.0f - (-100.0L + 98.0L) / 2), v[1], v[3], CountsExact(v)};
                 }});
    // The gap at position 2 lies halfway between -98 and -100, so it is filled with -98 + 1/2 * -2
    // = -99.
    c.push_back(
        {"vector filled by position", [] {
             auto v = FV({-98, -99, -100});
             EXPECT_TRUE(v.InterpolateMisVals());
             // The filled vector must have no missing value left. A fill stored as plain -99 would
             // look like the gap it replaced.
             EXPECT_EQ(v.GetNumMisVal(), 0);
             const float dx = -100.0f - -98.0f;
             return Outcome{static_cast<float>(-98.0f + (1.0L / 2.0f) * dx), v[2], std::nullopt, CountsExact(v)};
         }});
    c.push_back(
        {"vector filled by a reference", [] {
             auto v = FV({-98, -99, -100});
             // The reference sets the spacing: 5 lies halfway from 0 to 10, so the fraction is 5 /
             // 10 and the filled value is again -99.
             const auto ref = FV({0, 5, 10});
             EXPECT_TRUE(v.InterpolateMisVals(&ref));
             EXPECT_EQ(v.GetNumMisVal(), 0);
             const float dx = -100.0f - -98.0f;
             return Outcome{static_cast<float>(-98.0f + (5.0L / 10.0f) * dx), v[2], std::nullopt, CountsExact(v)};
         }});
    // -95 - 2 * 2 = -99. At position 2 the subtracted vector is missing, so the result is missing
    // and not 1 + 198 = 199.
    c.push_back({"vector less a scaled vector", [] {
                     auto v = FV({-95, 1});
                     v.TransformTo_Sub_d_x_Vt(2.0L, FV({2, -99}));
                     return Outcome{static_cast<float>(-95.0f - 2.0L * 2.0f), v[1], v[2], CountsExact(v)};
                 }});
    return c;
}

// Cases that work cell by cell, or on whole rows and columns, of a matrix. Mat takes its values
// row by row, and rows and columns count from 1.
std::vector<SiteCase> ElementwiseCases()
{
    std::vector<SiteCase> c;
    c.push_back({"matrix SubMat", [] {
                     NCDataMatrix<float> r(1, 2, 0.0f);
                     Mat(1, 2, {-100, 1}).SubMat(Mat(1, 2, {-1, -99}), r);
                     return Outcome{-100.0f - -1.0f, r[1][1], r[1][2], CountsExact(r)};
                 }});
    // The right operand is also the result, so a cell must be read before it is overwritten, and
    // the counts of that matrix must follow its new contents.
    c.push_back({"matrix SubMat into its right operand", [] {
                     auto other = Mat(1, 2, {-1, -99});
                     Mat(1, 2, {-100, 1}).SubMat(other, other);
                     return Outcome{-100.0f - -1.0f, other[1][1], other[1][2], CountsExact(other)};
                 }});
    c.push_back({"matrix operator-", [] {
                     const auto r = Mat(1, 2, {-100, 1}) - Mat(1, 2, {-1, -99});
                     return Outcome{-100.0f - -1.0f, r[1][1], r[1][2], CountsExact(r)};
                 }});
    c.push_back({"matrix operator-=", [] {
                     auto x = Mat(1, 2, {-100, 1});
                     x -= Mat(1, 2, {-1, -99});
                     return Outcome{-100.0f - -1.0f, x[1][1], x[1][2], CountsExact(x)};
                 }});
    c.push_back({"matrix operator+=", [] {
                     auto x = Mat(1, 2, {-100, 1});
                     x += Mat(1, 2, {1, -99});
                     return Outcome{-100.0f + 1.0f, x[1][1], x[1][2], CountsExact(x)};
                 }});
    c.push_back({"matrix times a factor", [] {
                     NCDataMatrix<float> r(1, 2, 0.0f);
                     Mat(1, 2, {33, -99}).MulMat(-3.0L, r);
                     return Outcome{static_cast<float>(-3.0L * 33.0f), r[1][1], r[1][2], CountsExact(r)};
                 }});
    c.push_back({"matrix row times a factor", [] {
                     auto x = Mat(1, 2, {33, -99});
                     x(1) *= -3.0L;
                     return Outcome{static_cast<float>(-3.0L * 33.0f), x[1][1], x[1][2], CountsExact(x)};
                 }});
    // The update adds 1 * (1 * -1) to -98, which gives -99. The missing second element of the row
    // vector makes the cell in column 2 missing.
    c.push_back({"matrix rank-one update", [] {
                     auto x = Mat(1, 2, {-98, 1});
                     x.AddVprimV(FV({1}), FV({1, -99}), -1.0f);
                     return Outcome{-98.0f + 1.0f * (1.0f * -1.0f), x[1][1], x[1][2], CountsExact(x)};
                 }});
    // Row 1 times -3 goes to row 2, whose zeros are replaced. Row 2 starts with no missing value,
    // so its counts must gain the one that arrives.
    c.push_back({"matrix MultiplyRow into another row", [] {
                     auto x = Mat(2, 2, {33, -99, 0, 0});
                     x.MultiplyRow(1, -3.0L, 2);
                     return Outcome{static_cast<float>(-3.0L * 33.0f), x[2][1], x[2][2], CountsExact(x)};
                 }});
    // Source and target are the same row here, so the counts change in place: the -99 that was
    // missing stays counted and the new value does not join it.
    c.push_back({"matrix MultiplyRow in place", [] {
                     auto x = Mat(1, 2, {33, -99});
                     x.MultiplyRow(1, -3.0L, 1);
                     return Outcome{static_cast<float>(-3.0L * 33.0f), x[1][1], x[1][2], CountsExact(x)};
                 }});
    // Column 1 is (33, -99), and its products go to column 2. The result is therefore read from
    // x[1][2] and x[2][2].
    c.push_back({"matrix MultiplyColumn", [] {
                     auto x = Mat(2, 2, {33, 0, -99, 0});
                     x.MultiplyColumn(1, -3.0L, 2);
                     return Outcome{static_cast<float>(-3.0L * 33.0f), x[1][2], x[2][2], CountsExact(x)};
                 }});
    // Column 2 is both the second factor and the target: 33 * -3 = -99 in row 1, and the missing
    // -99 times 2 stays missing in row 2.
    c.push_back({"matrix MultiplyColumns", [] {
                     auto x = Mat(2, 2, {33, -3, -99, 2});
                     x.MultiplyColumns(1, 2, 2);
                     return Outcome{33.0f * -3.0f, x[1][2], x[2][2], CountsExact(x)};
                 }});
    c.push_back({"matrix SubtractFromColumn", [] {
                     auto x = Mat(2, 1, {-97, -99});
                     x.SubtractFromColumn(1, 2.0L);
                     return Outcome{static_cast<float>(-97.0f - 2.0L), x[1][1], x[2][1], CountsExact(x)};
                 }});
    // This case and the next use the same first column, once with a complete matrix and once with
    // a missing cell beside it, so both kinds of input are covered. The column scaling below is
    // paired the same way.
    c.push_back({"matrix less a row vector, complete", [] {
                     auto x = Mat(1, 2, {-100, 5});
                     x.TransformToDotSubRowVector(FV({-1, 1}));
                     return Outcome{-100.0f - -1.0f, x[1][1], std::nullopt, CountsExact(x)};
                 }});
    c.push_back({"matrix less a row vector, with missing values", [] {
                     auto x = Mat(1, 2, {-100, -99});
                     x.TransformToDotSubRowVector(FV({-1, 1}));
                     return Outcome{-100.0f - -1.0f, x[1][1], x[1][2], CountsExact(x)};
                 }});
    c.push_back({"matrix columns scaled, complete", [] {
                     auto x = Mat(1, 2, {33, 5});
                     x.TransformToColumnScaled(FV({-3, 1}));
                     return Outcome{33.0f * -3.0f, x[1][1], std::nullopt, CountsExact(x)};
                 }});
    c.push_back({"matrix columns scaled, with missing values", [] {
                     auto x = Mat(1, 2, {33, -99});
                     x.TransformToColumnScaled(FV({-3, 1}));
                     return Outcome{33.0f * -3.0f, x[1][1], x[1][2], CountsExact(x)};
                 }});
    // The vector holds one factor per row: row 1 is multiplied by -3, and the missing factor makes
    // row 2 missing. x is both source and result.
    c.push_back({"matrix rows times a vector", [] {
                     auto x = Mat(2, 1, {33, 1});
                     x.DotMultiplyVectorImpl(FV({-3, -99}), x);
                     return Outcome{33.0f * -3.0f, x[1][1], x[2][1], CountsExact(x)};
                 }});
    c.push_back({"matrix columns over a vector", [] {
                     auto x = Mat(1, 2, {198, 1});
                     x.DotPreDivideVectorImpl(FV({-2, -99}), x);
                     return Outcome{198.0f / -2.0f, x[1][1], x[1][2], CountsExact(x)};
                 }});
    return c;
}

// Sums of products, where a pair with a missing member is left out and a sum with no complete pair
// is missing. Where the call takes a closing flag, it is true for operands with missing values and
// false for complete ones.
std::vector<SiteCase> ProductCases()
{
    std::vector<SiteCase> c;
    c.push_back({"matrix times matrix, complete", [] {
                     NCDataMatrix<float> r(1, 1, 0.0f);
                     Mat(1, 2, {9, 9}).MulMat(Mat(2, 1, {-5.5, -5.5}), r, false);
                     return Outcome{ProductSum(kNines, kHalves), r[1][1], std::nullopt, CountsExact(r)};
                 }});
    // Column 1 has two complete pairs, 9 * -5.5 twice, and drops the third because the left value
    // is missing: -99. In column 2 each pair lacks one member, so nothing can be summed and the
    // result is missing.
    c.push_back({"matrix times matrix, with missing values", [] {
                     NCDataMatrix<float> r(1, 2, 0.0f);
                     Mat(1, 3, {9, 9, -99}).MulMat(Mat(3, 2, {-5.5, -99, -5.5, -99, 1, 4}), r, true);
                     return Outcome{ProductSum(kNines, kHalves), r[1][1], r[1][2], CountsExact(r)};
                 }});
    // The right matrix is given with its rows as the columns of the previous case, so the same
    // pairs meet and the same two results follow.
    c.push_back({"matrix times transposed matrix, with missing values", [] {
                     NCDataMatrix<float> r(1, 2, 0.0f);
                     Mat(1, 3, {9, 9, -99}).MultiplyTransposeOther(Mat(2, 3, {-5.5, -5.5, 1, -99, -99, 2}), r, true);
                     return Outcome{ProductSum(kNines, kHalves), r[1][1], r[1][2], CountsExact(r)};
                 }});
    c.push_back({"transposed matrix times matrix, complete", [] {
                     NCDataMatrix<float> r(1, 1, 0.0f);
                     Mat(2, 1, {9, 9}).MultiplyTransposeThis(Mat(2, 1, {-5.5, -5.5}), r, false);
                     return Outcome{ProductSum(kNines, kHalves), r[1][1], std::nullopt, CountsExact(r)};
                 }});
    c.push_back({"transposed matrix times transposed matrix", [] {
                     NCDataMatrix<float> r(1, 1, 0.0f);
                     Mat(2, 1, {9, 9}).MultiplyTransposeBoth(Mat(1, 2, {-5.5, -5.5}), r, false);
                     return Outcome{ProductSum(kNines, kHalves), r[1][1], std::nullopt, CountsExact(r)};
                 }});
    c.push_back({"matrix times vector, short complete rows", [] {
                     NCDataVector<float> r(2);
                     Mat(2, 2, {9, 9, -99, -99}).MulMat(FV({-5.5, -5.5}), r);
                     return Outcome{ProductSum(kNines, kHalves), r[1], r[2], CountsExact(r)};
                 }});
    // Nine products of -11 * 1 add up to -99 in row 1; row 2 is wholly missing.
    c.push_back({"matrix times vector, long complete rows", [] {
                     NCDataMatrix<float> x(2, 9, -11.0f);
                     x.SetRow(2, -99.0f);
                     NCDataVector<float> r(2);
                     x.MulMat(NCDataVector<float>(9, 1.0f), r);
                     // Parentheses make nine elements of one value; braces, as in kNines, would
                     // make a list of two.
                     const float exact = ProductSum(std::vector<float>(9, -11), std::vector<float>(9, 1));
                     return Outcome{exact, r[1], r[2], CountsExact(r)};
                 }});
    c.push_back({"matrix times vector, a row with missing values", [] {
                     NCDataVector<float> r(2);
                     Mat(2, 3, {9, 9, -99, -99, -99, -99}).MulMat(FV({-5.5, -5.5, 1}), r);
                     return Outcome{ProductSum(kNines, kHalves), r[1], r[2], CountsExact(r)};
                 }});
    // The missing third vector element drops out of both rows. Row 1 keeps -99, where using it
    // would add 4 * -99. Row 2 still has two complete pairs, so it is a value (-11) and there is
    // no missing result to read.
    c.push_back({"matrix times vector, a vector with missing values", [] {
                     NCDataVector<float> r(2);
                     Mat(2, 3, {9, 9, 4, 1, 1, -99}).MulMat(FV({-5.5, -5.5, -99}), r);
                     return Outcome{ProductSum(kNines, kHalves), r[1], std::nullopt, CountsExact(r)};
                 }});
    // The expected sum is written out in double because ProductSum rounds to float.
    c.push_back({"double matrix times vector",
                 [] {
                     NCDataVector<double> r(1);
                     Mat<double>(1, 2, {9, 9}).MulMat(DV({-5.5, -5.5}), r);
                     return Outcome{9.0 * -5.5 + 9.0 * -5.5, r[1], std::nullopt, CountsExact(r)};
                 },
                 true});
    // The matrix columns are (9, 9) and (-99, -99), so the first sum is complete and the second
    // has no complete pair.
    c.push_back({"vector times matrix, with missing values", [] {
                     NCDataVector<float> r(2);
                     Mat(2, 2, {9, -99, 9, -99}).PreMultiplyMisVal(FV({-5.5, -5.5}), r);
                     return Outcome{ProductSum(kHalves, kNines), r[1], r[2], CountsExact(r)};
                 }});
    c.push_back({"vector times matrix, complete, few columns", [] {
                     NCDataVector<float> r(1);
                     Mat(2, 1, {9, 9}).PreMultiplyNonMisVal(FV({-5.5, -5.5}), r);
                     return Outcome{ProductSum(kHalves, kNines), r[1], std::nullopt, CountsExact(r)};
                 }});
    // Each of the eight columns sums nine products of 1 * -11 to -99. The last one is read here,
    // and the count check covers the whole result.
    c.push_back({"vector times matrix, complete, many columns", [] {
                     NCDataVector<float> r(8);
                     NCDataMatrix<float>(9, 8, -11.0f).PreMultiplyNonMisVal(NCDataVector<float>(9, 1.0f), r);
                     const float exact = ProductSum(std::vector<float>(9, 1), std::vector<float>(9, -11));
                     return Outcome{exact, r[8], std::nullopt, CountsExact(r)};
                 }});
    c.push_back({"vector times matrix through PreMultiply", [] {
                     const NCDataVector<float> r = Mat(2, 1, {9, 9}).PreMultiply(FV({-5.5, -5.5}));
                     return Outcome{ProductSum(kHalves, kNines), r[1], std::nullopt, CountsExact(r)};
                 }});
    // The 1 x 2 matrix becomes the 2 x 2 matrix ((81, -99), (-99, 121)). The two cells off the
    // diagonal must hold the same stored value, so both need the same adjustment.
    c.push_back({"X'X in place, complete", [] {
                     auto x = Mat(1, 2, {9, -11});
                     x.TransformToMprim_mul_M();
                     EXPECT_EQ(x[1][2], x[2][1]);
                     return Outcome{9.0f * -11.0f, x[1][2], std::nullopt, CountsExact(x)};
                 }});
    // Columns 1 and 2 are both present in row 1 alone, giving 9 * -11 = -99; row 2 drops out
    // because its first value is missing. Column 3 is wholly missing, so its product with itself
    // is missing.
    c.push_back({"X'X in place, with missing values", [] {
                     auto x = Mat(2, 3, {9, -11, -99, -99, 1, -99});
                     x.TransformToMprim_mul_M();
                     EXPECT_EQ(x[1][2], x[2][1]);
                     return Outcome{9.0f * -11.0f, x[1][2], x[3][3], CountsExact(x)};
                 }});
    return c;
}
// The inverses hold no missing value: an entry of exactly -99 is a value.
std::vector<SiteCase> DecompositionCases()
{
    std::vector<SiteCase> c;
    // ((1, 99), (0, 1)) has the exact inverse ((1, -99), (0, 1)).
    c.push_back({"inverse", [] {
                     // For ((1, b), (0, 1)) the inverse has -b in the upper right corner, so b =
                     // 99 gives -99 there.
                     auto x = Mat(2, 2, {1, 99, 0, 1});
                     EXPECT_TRUE(x.TransformToInverse());
                     EXPECT_EQ(x[1][1], 1.0f);
                     return Outcome{-(99.0f * 1.0f), x[1][2], std::nullopt, CountsExact(x)};
                 }});
    c.push_back({"double inverse",
                 [] {
                     auto x = Mat<double>(2, 2, {1, 99, 0, 1});
                     EXPECT_TRUE(x.TransformToInverse());
                     return Outcome{-(99.0 * 1.0), x[1][2], std::nullopt, CountsExact(x)};
                 },
                 true});
    // The 1 x 1 matrix (a), a the float nearest -1/99: its decomposition is
    // exact (|a|, and the signs), and 1 / a rounds to -99 in float.
    c.push_back({"pseudo-inverse of the decomposition", [] {
                     const float a = static_cast<float>(-1.0 / 99.0);
                     auto* pA = new NCDataMatrix<float>(1, 1, a);
                     const std::unique_ptr<NCSVD<float>> svd = NCDataMatrix<float>::SVD(pA);
                     EXPECT_EQ(svd->GetStatus(), NCSVD<float>::Success);
                     const std::unique_ptr<NCDataMatrix<float>> inverse = svd->GetInverse(-99.0f);
                     EXPECT_NE(inverse, nullptr);
                     // EXPECT_NE records a failure but goes on, so this return keeps the null
                     // pointer from being dereferenced. The 0.0 and the failed count result make
                     // the case fail while the remaining cases still run.
                     if (inverse == nullptr)
                         return Outcome{-99.0, 0.0, std::nullopt, ::testing::AssertionFailure() << "no inverse"};
                     // In double 1 / a lies about 9e-8 below -99, much less than half a float
                     // step, so the cast to float gives exactly -99.
                     return Outcome{static_cast<float>(1.0 / static_cast<double>(a)), (*inverse)[1][1], std::nullopt,
                                    CountsExact(*inverse)};
                 }});
    return c;
}
} // namespace

// Gathers the four groups of cases into one table and holds each case to the same checks, so a new
// site needs just one more entry in a group.
TEST(ComputedValueNotMissing, EverySiteStoresMinus99AsAValue)
{
    // Stepping towards -1000 gives the neighbour farther from zero, about -99.0000076; stepping
    // towards 0 would give the one above -99.
    const float kFloatStored = std::nextafter(-99.0f, -1000.0f);
    const double kDoubleStored = std::nextafter(-99.0, -1000.0);
    std::vector<SiteCase> cases = VectorCases();
    // The list holds function pointers, so a further group must have the same signature to join
    // it. The vector returned by more() lives until the inner loop ends, which lets its cases be
    // moved out.
    for (auto* more : {ElementwiseCases, ProductCases, DecompositionCases})
        for (SiteCase& c : more())
            cases.push_back(std::move(c));
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.strSite);
        const Outcome o = c.run();
        // The operands were chosen so that the exact result is -99.
        EXPECT_EQ(o.exact, -99.0);
        // The next check implies this one, but a failure here shows at once that the result was
        // stored as the missing marker.
        EXPECT_NE(o.stored, -99.0);
        EXPECT_EQ(o.stored, c.bDouble ? kDoubleStored : static_cast<double>(kFloatStored));
        // A missing result must be exactly -99: the neighbouring float would turn it into a value
        // and drop it from the counts.
        if (o.fromMissing) {
            EXPECT_EQ(*o.fromMissing, -99.0);
        }
        EXPECT_TRUE(o.counts);
    }
}
} // namespace kr_test_ComputedValueNotMissing
