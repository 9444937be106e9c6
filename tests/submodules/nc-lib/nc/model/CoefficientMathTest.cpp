/*
 * Checks the functions that turn the coefficients of scaled X and Y into other forms, along with
 * VIP sums, rotation, cross-validation matrices and impulse responses. Expected values come from
 * tagged reference files, from predictions recomputed term by term, or from small cases worked by
 * hand. The conversions rewrite their matrix in place and put a constant row on top, so K rows
 * become K + 1 and the tests start each conversion from a fresh copy. Matrices and vectors count
 * from 1 while the reference rows count from 0, which explains the shifts by one in the
 * comparisons.
 */
#include "nc/model/CoefficientMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "tests/submodules/nc-lib/nc/model/ModelTestData.h"
#include "tests/submodules/nc-lib/nc/workset/WorksetTestUtil.h"
#include "utl/Precondition.h"

namespace kr_test_CoefficientMathTest
{

using CoefficientMath::XScaling;
using ModelTestData::Row;
using wstest::Term;

namespace
{
constexpr float kMis = -99.0f;

// Turns an expected failure into a string to compare. If f returns normally the placeholder comes
// back, so a comparison with a message fails with a readable text. An exception of another type
// passes through to the test.
std::string ErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        return e.Why(std::locale());
    }
    return "<no NCError>";
}

// firstRow is the row of actual that expected[0] is held against: 1 for a constant, 2 for the
// coefficients below it. The tolerance is absolute up to 1 and relative above, so an expected 250
// may be off by 0.025. The loops follow the size of expected, so further rows or columns of actual
// are not looked at.
void ExpectMatrix(const std::vector<Row>& expected, const NCDataMatrix<float>& actual, int firstRow, const char* what)
{
    for (size_t k = 0; k < expected.size(); ++k)
        for (size_t j = 0; j < expected[k].size(); ++j) {
            const double e = expected[k][j];
            EXPECT_NEAR(e, actual[firstRow + static_cast<int>(k)][static_cast<int>(j) + 1],
                        1e-4 * std::max(1.0, std::fabs(e)))
                << what << " row " << k + 1 << " column " << j + 1;
        }
}

// The reference files give standard deviations while the scaling takes weights, so a deviation of
// 4 becomes a weight of 0.25. The entries must not be zero.
NCDataVector<float> Inverse(const NCDataVector<float>& v)
{
    NCDataVector<float> r(v.Size());
    for (int i = 1; i <= v.Size(); ++i)
        r(i, 1.0f / v[i]);
    return r;
}
} // namespace

// The four coefficient kinds from the coefficients of scaled X and Y, against
// scikit-learn (linnerud) and R pls (oliveoil); VIP against numpy / R.
TEST(CoefficientMath, KindsAndVIPAgainstScikitLearnAndRPls)
{
    for (const char* file : {"coefficients_linnerud.txt", "coefficients_oliveoil.txt"}) {
        SCOPED_TRACE(file);
        auto ref = ModelTestData::ReadTagged(file);
        // Stops here when the file gave no dimensions, since the lines below index straight into
        // the first row.
        ASSERT_FALSE(ref["dims"].empty());
        const int K = static_cast<int>(ref["dims"][0][0]);
        const int A = static_cast<int>(ref["dims"][0][2]);
        ColumnTerms terms;
        for (int k = 1; k <= K; ++k)
            terms.AppendTerm(Term({static_cast<unsigned int>(k)}));
        // Just the centre and the weight are set here; h and g stay as constructed, because the
        // model has single terms alone.
        XScaling s;
        s.m = ModelTestData::ToVector(ref["xmean"][0]);
        s.w = Inverse(ModelTestData::ToVector(ref["xsd"][0]));
        const NCDataVector<float> o = ModelTestData::ToVector(ref["ymean"][0]);
        const NCDataVector<float> v = Inverse(ModelTestData::ToVector(ref["ysd"][0]));
        const NCDataMatrix<float> Bs = ModelTestData::ToMatrix(ref["Bs"]);

        // Bs stays untouched as the common starting point, since each conversion overwrites the
        // matrix it is given.
        NCDataMatrix<float> B = Bs;
        CoefficientMath::ToUnscaled(B, terms, s, o, v);
        ASSERT_EQ(K + 1, B.SizeRows());
        ExpectMatrix({ref["intercept"][0]}, B, 1, "unscaled constant");
        ExpectMatrix(ref["coef"], B, 2, "unscaled");

        B = Bs;
        CoefficientMath::ToCentered(B, terms, s, o, v);
        // At the mean of X the centred terms are zero, so the constant has to be the mean of Y.
        ExpectMatrix({ref["ymean"][0]}, B, 1, "centred constant");
        ExpectMatrix(ref["coef"], B, 2, "centred");

        B = Bs;
        // ToMLR gets its own copy of the offsets, so that o can still serve the CS check below.
        NCDataVector<float> offsets = o;
        CoefficientMath::ToMLR(B, terms, s, offsets, v);
        ExpectMatrix({ref["ymean"][0]}, B, 1, "MLR constant");
        ExpectMatrix(ref["mlr"], B, 2, "MLR");

        B = Bs;
        CoefficientMath::ToCS(B, o, v);
        // The CS form leaves the scaled coefficients as they are and just adds the constant, which
        // is the Y offset in scaled units: offset times weight.
        ExpectMatrix(ref["Bs"], B, 2, "CS");
        for (int j = 1; j <= B.SizeColumns(); ++j)
            EXPECT_NEAR(o[j] * v[j], B[1][j], 1e-5);

        const NCDataMatrix<float> W = ModelTestData::ToMatrix(ref["W"]);
        const NCDataVector<float> ss = ModelTestData::ToVector(ref["ssy"][0]);
        // ss[1] is the sum of squares before the first component and ss[A + 1] the one after the
        // last, so their difference is the total explained. VIPSums gives squared values, hence
        // the root before comparing.
        NCDataVector<float> vip = CoefficientMath::VIPSums(W, ss, A, ss[1] - ss[A + 1]);
        vip.Sqrt();
        const Row& eVip = ref["vip"][0];
        for (int k = 1; k <= K; ++k)
            EXPECT_NEAR(eVip[static_cast<size_t>(k - 1)], vip[k], 1e-4) << "vip " << k;
    }
}

// Expanded terms: the converted coefficients reproduce the model's
// predictions from raw (unscaled) and centred monomials.
TEST(CoefficientMath, ExpandedTermsReproducePredictions)
{
    // x1, x2, x3, x1*x1, x1*x2, x1*x3, x2*x3, x1*x2*x3
    ColumnTerms terms;
    for (unsigned int id : {1u, 2u, 3u})
        terms.AppendTerm(Term({id}));
    terms.AppendTerm(Term({1, 1}));
    terms.AppendTerm(Term({1, 2}));
    terms.AppendTerm(Term({1, 3}));
    terms.AppendTerm(Term({2, 3}));
    terms.AppendTerm(Term({1, 2, 3}));
    const int K = terms.Size(), M = 2;
    XScaling s;
    // Neutral scaling to begin with: weight 1, centre 0, block weight 1, product centre 0. The
    // three single terms then get w and m, the expanded ones h and g.
    s.w = NCDataVector<float>(K, 1.0f);
    s.m = NCDataVector<float>(K, 0.0f);
    s.h = NCDataVector<float>(K, 1.0f);
    s.g = NCDataVector<float>(K, 0.0f);
    const float w[] = {0.5f, 2.0f, 1.25f}, m[] = {3.0f, -1.0f, 0.5f};
    for (int k = 1; k <= 3; ++k)
        s.w(k, w[k - 1]), s.m(k, m[k - 1]);
    s.h(2, 0.75f); // a block weight on a single term
    // Expanded terms get their own weight and centre, different for each term so that a mix-up
    // shows: term 4 has h = 0.7 and g = 0.2, term 8 has h = 1.1 and g = 0.4.
    for (int k = 4; k <= K; ++k)
        s.h(k, 0.3f + 0.1f * k), s.g(k, 0.05f * k);
    NCDataVector<float> o(M), v(M);
    o(1, 10.0f), o(2, -2.0f), v(1, 0.5f), v(2, 4.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    NCDataMatrix<float> B(K, M);
    for (int k = 1; k <= K; ++k)
        for (int j = 1; j <= M; ++j)
            B(k, j, U(rng));

    NCDataMatrix<float> Bu = B;
    CoefficientMath::ToUnscaled(Bu, terms, s, o, v);
    // The multiple-regression form reads the terms as the single-term scaler
    // leaves them (z and products of z), the block weight of x2 included.
    NCDataMatrix<float> Bm = B;
    NCDataVector<float> om = o;
    CoefficientMath::ToMLR(Bm, terms, s, om, v);
    ASSERT_EQ(K + 1, Bm.SizeRows());
    for (int trial = 0; trial < 5; ++trial) {
        const double x[] = {m[0] + 2 * U(rng), m[1] + 2 * U(rng), m[2] + 2 * U(rng)};
        double z[4], raw[9];
        for (int i = 1; i <= 3; ++i)
            z[i] = (x[i - 1] - s.m[i]) * s.w[i];
        // The factors of each term, in the order in which the terms were appended. Row 0 is a
        // filler for counting from 1, and unused slots are 0, so order below decides how many are
        // read.
        const int mothers[9][3] = {{}, {1}, {2}, {3}, {1, 1}, {1, 2}, {1, 3}, {2, 3}, {1, 2, 3}};
        double t[9], single[9];
        for (int k = 1; k <= K; ++k) {
            double prodZ = 1, prodX = 1;
            const int order = k <= 3 ? 1 : (k == 8 ? 3 : 2);
            for (int i = 0; i < order; ++i) {
                const int p = mothers[k][i];
                prodZ *= z[p];
                prodX *= x[p - 1];
            }
            // What the model itself sees: the product of the scaled variables, centred by g and
            // then weighted by h. For x2 that is 0.75 times z[2].
            t[k] = (prodZ - s.g[k]) * s.h[k];
            raw[k] = prodX;
            // Neither g nor h is applied here, so Bm must carry both: h in the coefficient and the
            // part from g in the constant.
            single[k] = prodZ;
        }
        for (int j = 1; j <= M; ++j) {
            double ys = 0, yu = Bu[1][j], ym = Bm[1][j];
            for (int k = 1; k <= K; ++k) {
                ys += B[k][j] * t[k];
                yu += Bu[k + 1][j] * raw[k];
                ym += Bm[k + 1][j] * single[k];
            }
            // The reference prediction: v is a weight, so dividing by it takes the scaled Y back
            // before the offset is added.
            const double y = o[j] + ys / v[j];
            // Raw monomials can be much larger than the result and cancel in the sum, so this form
            // gets a wider tolerance than the MLR form.
            EXPECT_NEAR(y, yu, 1e-3 * std::max(1.0, std::fabs(y))) << "trial " << trial << " y" << j;
            EXPECT_NEAR(y, ym, 1e-4 * std::max(1.0, std::fabs(y))) << "MLR trial " << trial << " y" << j;
        }
    }

    // The square term's own arithmetic: c = beta w^2, x1 loses 2 c m.
    ColumnTerms sq;
    sq.AppendTerm(Term({1}));
    sq.AppendTerm(Term({1, 1}));
    XScaling s2;
    s2.w = NCDataVector<float>(2, 1.0f), s2.m = NCDataVector<float>(2, 0.0f);
    s2.h = NCDataVector<float>(2, 1.0f), s2.g = NCDataVector<float>(2, 0.0f);
    s2.w(1, 2.0f), s2.m(1, 3.0f), s2.h(2, 0.5f), s2.g(2, 0.25f);
    NCDataMatrix<float> B2(2, 1, 0.0f);
    B2(2, 1, 1.0f);
    CoefficientMath::ToUnscaled(B2, sq, s2, NCDataVector<float>(1, 0.0f), NCDataVector<float>(1, 1.0f));
    // Here 0.5 * ((2 * (x - 3))^2 - 0.25) expands to 2x^2 - 12x + 17.875. So c is 2, the
    // coefficient of x1, which started at 0, becomes -12, and the constant is 18 - 0.125.
    const float beta = 0.5f, c = beta * 4.0f;
    EXPECT_FLOAT_EQ(c, B2[3][1]);
    EXPECT_FLOAT_EQ(-2 * c * 3.0f, B2[2][1]);
    EXPECT_FLOAT_EQ(c * 9.0f - beta * 0.25f, B2[1][1]);
}

TEST(CoefficientMath, NoScalingAndMissingYWeight)
{
    ColumnTerms terms;
    terms.AppendTerm(Term({1}));
    terms.AppendTerm(Term({2}));
    NCDataMatrix<float> B(2, 2, 1.0f);
    B(2, 2, 3.0f);
    NCDataVector<float> o(2, 5.0f), v(2, 2.0f);
    v(2, kMis);
    NCDataMatrix<float> Bc = B, Bu = B;
    // A default XScaling stands for unscaled X, so the coefficients are just divided by the Y
    // weight: 1 / 2 gives 0.5.
    CoefficientMath::ToCentered(Bc, terms, XScaling(), o, v);
    CoefficientMath::ToUnscaled(Bu, terms, XScaling(), o, v);
    for (const auto* R : {&Bc, &Bu}) {
        EXPECT_EQ(5.0f, (*R)[1][1]);
        EXPECT_EQ(0.5f, (*R)[2][1]);
        EXPECT_EQ(kMis, (*R)[3][2]); // a missing Y weight makes its column missing
    }
    EXPECT_EQ(5.0f, Bc[1][2]); // the centred constant is the offset itself
    // The unscaled constant also takes in the coefficients of its column, so it goes missing with
    // them.
    EXPECT_EQ(kMis, Bu[1][2]);
    // CS of a model without Y scaling: offset 0 times weight 1.
    NCDataMatrix<float> Bs = B;
    CoefficientMath::ToCS(Bs, NCDataVector<float>(2, 0.0f), NCDataVector<float>(2, 1.0f));
    EXPECT_EQ(0.0f, Bs[1][1]);
    EXPECT_EQ(0.0f, Bs[1][2]);
}

TEST(CoefficientMath, RotationConditionLimit)
{
    // For a diagonal matrix the rotation gives the reciprocals. The squares on the diagonal are
    // 299 and 1 here, which is accepted, and 600 and 1 below, which is refused, so the limit lies
    // between these two ratios.
    NCDataMatrix<float> B(2, 2, 0.0f);
    B(1, 1, std::sqrt(299.0f));
    B(2, 2, 1.0f);
    NCDataMatrix<float> R = B;
    CoefficientMath::Rotate(R);
    EXPECT_NEAR(1.0f / std::sqrt(299.0f), R[1][1], 1e-5);
    EXPECT_NEAR(1.0f, R[2][2], 1e-5);

    B(1, 1, std::sqrt(600.0f));
    R = B;
    EXPECT_EQ("The coefficient matrix could not be inverted.\nRotated coefficients can not be calculated.",
              ErrorText([&] { CoefficientMath::Rotate(R); }));
    EXPECT_EQ(std::sqrt(600.0f), R[1][1]); // unchanged
    NCDataMatrix<float> zero(2, 2, 0.0f);
    EXPECT_NE(std::string::npos, ErrorText([&] { CoefficientMath::Rotate(zero); }).find("inverted"));
}

TEST(CoefficientMath, VIPSumEdges)
{
    // Rows are components and columns are terms. With unit weights, term 1 gets 3 * ((10 - 6) + (6
    // - 6.5)) / 3.5 = 3; the second component raises the sum of squares and so counts negatively.
    NCDataMatrix<float> W(2, 3, 1.0f);
    NCDataVector<float> ss(3, 0.0f);
    ss(1, 10.0f), ss(2, 6.0f), ss(3, 6.5f);
    const NCDataVector<float> zero = CoefficientMath::VIPSums(W, ss, 0, 4.0f);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(0.0f, zero[k]);
    const NCDataVector<float> two = CoefficientMath::VIPSums(W, ss, 2, 3.5f);
    EXPECT_FLOAT_EQ(3.0f, two[1]); // 3 * (4 - 0.5) / 3.5
    W(2, 1, -1.0f);
    W(1, 2, kMis);
    W(1, 3, 0.0f);
    W(2, 3, 1.0f);
    const NCDataVector<float> edge = CoefficientMath::VIPSums(W, ss, 2, 3.5f);
    EXPECT_EQ(kMis, edge[2]); // a missing weight
    EXPECT_EQ(0.0f, edge[3]); // slightly negative: -0.5 * 3 / 3.5
    W(1, 1, 1e30f);
    EXPECT_EQ(kMis, CoefficientMath::VIPSums(W, ss, 2, 1e-30f)[1]); // overflow
}

TEST(CoefficientMath, CVMatrixPerGroup)
{
    std::vector<std::shared_ptr<NCDataMatrix<float>>> sets;
    for (int c = 1; c <= 3; ++c) {
        auto p = std::make_shared<NCDataMatrix<float>>(4, 2, 0.0f);
        // Each cell tells where it came from: 23 is set 2, row 3. Asking for group 3 and two
        // components must then give 13 and 23, with the third set left out.
        for (int g = 1; g <= 4; ++g)
            (*p)(g, 1, static_cast<float>(10 * c + g));
        sets.push_back(p);
    }
    const NCDataMatrix<float> r = CoefficientMath::CVMatrixPerCVGroup(3, 2, &sets);
    ASSERT_EQ(2, r.SizeRows());
    EXPECT_EQ(13.0f, r[1][1]);
    EXPECT_EQ(23.0f, r[2][1]);
    EXPECT_EQ(0, CoefficientMath::CVMatrixPerCVGroup(1, 0, &sets).SizeRows());
    EXPECT_EQ(0, CoefficientMath::CVMatrixPerCVGroup(1, 2, nullptr).SizeRows());
}

namespace
{
// Variable 1 unlagged and lagged by each of lags, after a term of variable 2;
// B holds a constant row and the coefficients.
void LaggedModel(const std::vector<double>& lags, const std::vector<double>& coef, ColumnTerms& terms,
                 NCDataMatrix<float>& B, unsigned int uTime = UNIQUEID_UNKNOWN)
{
    terms.Clear();
    terms.AppendTerm(Term({2}));
    for (double L : lags) {
        TermLagInfoVector recs;
        if (L != 0)
            recs.emplace_back(uTime, UNIQUEID_UNKNOWN, L);
        terms.AppendTerm(ColumnTerm(NCUIntVector({1u}), recs, nullptr));
    }
    // Row 1 is the constant, row 2 the term of variable 2, and the lagged terms start at row 3.
    // The 7 in the first two rows would show up in a response that read the wrong row.
    B = NCDataMatrix<float>(terms.Size() + 1, 1, 7.0f);
    for (size_t i = 0; i < coef.size(); ++i)
        B(static_cast<int>(i) + 3, 1, static_cast<float>(coef[i]));
}
} // namespace

TEST(CoefficientMath, ImpulseResponseAgainstScipy)
{
    const auto lines = ModelTestData::ReadLines("impulse.txt");
    // The lines come in threes: lags, coefficients, expected response.
    ASSERT_EQ(0u, lines.size() % 3);
    for (size_t i = 0; i < lines.size(); i += 3) {
        const Row& lags = lines[i].second;
        ColumnTerms terms;
        NCDataMatrix<float> B;
        // Terms listed from the largest lag down: the response sorts them.
        std::vector<double> l(lags.rbegin(), lags.rend()), c(lines[i + 1].second.rbegin(), lines[i + 1].second.rend());
        LaggedModel(l, c, terms, B);
        const NCDataVector<float> r =
            CoefficientMath::ImpulseResponse(B, 1, terms, Term({1}), 0.0, lags.back(), nullptr);
        const Row& e = lines[i + 2].second;
        ASSERT_EQ(static_cast<int>(e.size()), r.Size());
        for (int k = 1; k <= r.Size(); ++k)
            EXPECT_NEAR(e[static_cast<size_t>(k - 1)], r[k], 1e-5) << "case " << i / 3 << " entry " << k;
    }
}

TEST(CoefficientMath, ImpulseResponseIntervals)
{
    ColumnTerms terms;
    NCDataMatrix<float> B;
    const double c0 = 0.5, c1 = 0.25, c2 = -0.125, c3 = 0.75;
    LaggedModel({0, 1, 2, 3}, {c0, c1, c2, c3}, terms, B);
    // B and terms are captured by reference, so run works on whatever model LaggedModel built
    // last.
    auto run = [&](double from, double to) {
        const NCDataVector<float> r = CoefficientMath::ImpulseResponse(B, 1, terms, Term({1}), from, to, nullptr);
        std::vector<double> out;
        for (int k = 1; k <= r.Size(); ++k)
            out.push_back(r[k]);
        return out;
    };
    // Trapezoid areas between neighbouring lags one step apart: 0.375, 0.0625 and 0.3125. The
    // coefficients are exact binary fractions, so the sums below can be compared for equality.
    const double s01 = (c0 + c1) / 2, s12 = (c1 + c2) / 2, s23 = (c2 + c3) / 2;
    // A start of 0.5 lies between lags 0 and 1, and the area from lag 0 to 1 is counted whole. A
    // start of 1 keeps an entry for lag 0 but begins to add up after lag 1.
    EXPECT_EQ((std::vector<double>{0, s01, s01 + s12, s01 + s12 + s23}), run(0.5, 3));
    EXPECT_EQ((std::vector<double>{0, 0, s12, s12 + s23}), run(1, 3));
    EXPECT_EQ((std::vector<double>{0, 0, s12}), run(1, 2));

    NCVariables vars;
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>("Temp", 1, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                     nullptr);
    EXPECT_EQ("The impulse-response function for the variable 'Temp' can not be obtained in the lag interval 5 to 7.\n"
              "The variable has only been lagged 0, 1, 2 and 3 steps.\n"
              "The lag interval can only start and end at one of these values.",
              ErrorText([&] { CoefficientMath::ImpulseResponse(B, 1, terms, Term({1}), 5, 7, &vars); }));

    // One collected entry.
    LaggedModel({2}, {0.4}, terms, B);
    EXPECT_EQ((std::vector<double>{0}), run(1, 3));

    // Lags along two time variables inside the interval; outside it they are
    // not compared.
    LaggedModel({0, 1, 2}, {c0, c1, c2}, terms, B, 77);
    terms.AppendTerm(
        ColumnTerm(NCUIntVector({1u}), TermLagInfoVector{TermLagInfo(78, UNIQUEID_UNKNOWN, 3.0)}, nullptr));
    // The term added by hand needs its own coefficient row, or terms and rows would no longer
    // match.
    B.InsertRow(B.SizeRows() + 1, NCDataVector<float>(1, c3));
    EXPECT_EQ("The impulse-response function is not available for lags from different time or distance variables.",
              ErrorText([&] { run(0.5, 3); }));
    // Ending at 2.5 leaves out the lag of 3 along the other time variable, so lags 0, 1 and 2 give
    // three entries and no error.
    EXPECT_EQ(3u, run(0.5, 2.5).size());

    // A product of two variables has no impulse response, which counts as a broken precondition
    // and not as an NCError.
    EXPECT_THROW(CoefficientMath::ImpulseResponse(B, 1, terms, Term({1, 2}), 0, 3, nullptr), PreconditionViolation);
}
} // namespace kr_test_CoefficientMathTest
