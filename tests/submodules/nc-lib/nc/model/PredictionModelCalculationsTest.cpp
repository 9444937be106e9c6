/*
 * Checks the prediction statistics (residual distances, T2, leverages, standard errors, column
 * deviations) and the coding of qualitative columns. One group of tests loads scores, residuals
 * and expected results from a reference file through a shared fixture; the others build small
 * matrices whose results can be worked out by hand. Two tests repeat calculations under several
 * thread counts and demand identical results, restoring the global threading settings before they
 * compare. Throughout, -99 marks a missing value, both in input and as the answer where a
 * statistic cannot be formed.
 */
#include "nc/model/PredictionModelCalculations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "nc/mat/BoolVector.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"
#include "tests/submodules/nc-lib/nc/model/ModelTestData.h"
#include "tests/submodules/nc-lib/nc/model/ProjectionTestModel.h"

namespace kr_test_PredictionModelCalculationsTest
{

using PMC = PredictionModelCalculations;
using ModelTestData::Row;

namespace
{
constexpr float kMis = -99.0f;

// The tolerance is relative above magnitude 1 and absolute below it: with rel 1e-5, an expected
// 250 allows 0.0025, while 0.01 allows 1e-5. A missing value must match exactly, since a near miss
// of -99 would be an ordinary number.
void ExpectNear(float expected, float actual, double rel, const char* what, int i)
{
    if (expected == kMis) {
        EXPECT_EQ(kMis, actual) << what << " " << i;
        return;
    }
    EXPECT_NEAR(expected, actual, rel * std::max(1.0, std::fabs(static_cast<double>(expected)))) << what << " " << i;
}

// Library vectors count from 1 and reference rows from 0, hence the shift by one. The size check
// leaves only this helper on failure, which is enough to keep the loop inside both.
void ExpectVector(const Row& expected, const NCDataVector<float>& actual, double rel, const char* what)
{
    ASSERT_EQ(static_cast<int>(expected.size()), actual.Size()) << what;
    for (int i = 1; i <= actual.Size(); ++i)
        ExpectNear(static_cast<float>(expected[static_cast<size_t>(i - 1)]), actual[i], rel, what, i);
}

class PredictionStatsReference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ref = ModelTestData::ReadTagged("prediction_stats.txt");
        // A fatal failure here keeps the lines below from indexing an empty table, and gtest then
        // skips the test body.
        ASSERT_FALSE(ref["dims"].empty()) << "reference file missing";
        N = static_cast<int>(ref["dims"][0][0]);
        K = static_cast<int>(ref["dims"][0][1]);
        A = static_cast<int>(ref["dims"][0][2]);
        // T holds one component per row and one observation per column, whereas E holds one
        // observation per row. Code that extends or indexes both must keep the two orientations
        // apart.
        T = ModelTestData::ToMatrix(ref["T"]);
        E = ModelTestData::ToMatrix(ref["E"]);
        means = NCDataVector<float>(A);
        ss = NCDataVector<float>(A);
        // Centred sums of squares per component, not yet variances: the tests pass N - 1 to
        // CalculateT2 separately. Summing in long double keeps rounding of the inputs well below
        // the test tolerances.
        for (int a = 1; a <= A; ++a) {
            means(a, static_cast<float>(T[a].GetMean()));
            long double s = 0;
            for (int k = 1; k <= N; ++k)
                s += (T[a][k] - static_cast<long double>(means[a])) * (T[a][k] - means[a]);
            ss(a, static_cast<float>(s));
        }
    }

    std::map<std::string, std::vector<Row>> ref;
    int N = 0, K = 0, A = 0;
    NCDataMatrix<float> T, E;
    NCDataVector<float> means, ss;
};
} // namespace

TEST(PredictionModelCalculations, DModDegreesOfFreedom)
{
    // With 2 components, 10 variables and 20 observations: (10 - 2) * (20 - 2 - 1) / 20 = 6.8. The
    // first flag switches the observation factor on, the last one subtracts 1 for centring.
    EXPECT_FLOAT_EQ(6.8f, PMC::GetDModDF(2, 10, true, 20, true));
    EXPECT_FLOAT_EQ(8.0f, PMC::GetDModDF(2, 10, false, 20, true));
    // Without the correction the plain difference 2 - 3 is returned, negative as it is, so callers
    // have to handle values at or below 0.
    EXPECT_FLOAT_EQ(-1.0f, PMC::GetDModDF(3, 2, false, 20, true));
    EXPECT_EQ(0.0f, PMC::GetDModDF(2, 10, true, 3, true)); // N - A - c = 0
    EXPECT_EQ(0.0f, PMC::GetDModDF(5, 10, true, 3, false));

    // Above 100 variables only the square root of the excess counts: 150 gives 100 + sqrt(50),
    // about 107.07, so 105.07 after two components and 89.31 with the factor 17 / 20.
    const float r = static_cast<float>(100 + std::sqrt(50.0));
    EXPECT_NEAR(r - 2, PMC::GetDModDF_F(2, 150, false, 20, true, 1000.0f), 1e-4);
    EXPECT_NEAR((r - 2) * 17.0f / 20.0f, PMC::GetDModDF_F(2, 150, true, 20, true, 1000.0f), 1e-4);
    // A cap below 100 lowers the threshold the same way.
    EXPECT_NEAR(50 + std::sqrt(100.0) - 1, PMC::GetDModDF_F(1, 150, false, 20, true, 50.0f), 1e-4);
    // 5 - 9 is raised to 1 here, unlike in GetDModDF; an observation factor of 0 still gives 0, as
    // the next line shows.
    EXPECT_FLOAT_EQ(1.0f, PMC::GetDModDF_F(9, 5, false, 20, true, 100.0f));
    EXPECT_EQ(0.0f, PMC::GetDModDF_F(2, 10, true, 3, true, 100.0f));
}

TEST(PredictionModelCalculations, NormalisationWeightOfARow)
{
    NCDataVector<float> w{};
    w.SetSize(4);
    w(1, 1.0f), w(2, 2.0f), w(3, kMis), w(4, 2.0f);
    NCDataVector<float> e(4, 0.5f);
    // Three weights are usable and their squares sum to 1 + 4 + 4 = 9, giving sqrt(3 / 9). With
    // only the first usable, further down, it is sqrt(1 / 1).
    EXPECT_FLOAT_EQ(std::sqrt(3.0f / 9.0f), PMC::GetMPowNormalisationWeight(9.0, w, e));
    EXPECT_EQ(kMis, PMC::GetMPowNormalisationWeight(0.0, w, e));
    e(2, kMis);
    e(4, kMis); // only weight 1 meets a present value
    EXPECT_FLOAT_EQ(1.0f, PMC::GetMPowNormalisationWeight(9.0, w, e));
    e(1, kMis); // the present value (3) meets only a missing weight
    EXPECT_EQ(kMis, PMC::GetMPowNormalisationWeight(9.0, w, e));
    e(3, kMis);
    EXPECT_EQ(kMis, PMC::GetMPowNormalisationWeight(9.0, w, e));
}

TEST_F(PredictionStatsReference, DModXAgainstNumpy)
{
    ExpectVector(ref["dmodx_abs"][0], PMC::CalculateDMod(E, A, true, N, nullptr, nullptr), 1e-5, "abs");
    // A null flag vector means every row gets the correction, so switching it off takes an
    // explicit vector of false.
    BoolVector noCorrection(N, false);
    ExpectVector(ref["dmodx_nocorr"][0], PMC::CalculateDMod(E, A, true, N, &noCorrection, nullptr), 1e-5, "nocorr");
    const NCDataVector<float> w = ModelTestData::ToVector(ref["weights"][0]);
    ExpectVector(ref["dmodx_weighted"][0], PMC::CalculateDMod(E, A, true, N, nullptr, &w), 1e-5, "weighted");
}

TEST_F(PredictionStatsReference, T2AgainstExplainedVariance)
{
    for (int a = 1; a <= A; ++a) {
        // CalculateT2 fills a vector the caller has sized, and sums over the first a components,
        // so each pass checks one more component than the last.
        NCDataVector<float> t2(N);
        PMC::CalculateT2(t2, a, T, means, ss, N - 1, kMis);
        ExpectVector(ref["t2"][static_cast<size_t>(a - 1)], t2, 1e-4, "t2");
    }
    // sklearn's explained variances are the score variances T2 divides by.
    const Row& ev = ref["explained_variance"][0];
    for (int a = 1; a <= A; ++a)
        EXPECT_NEAR(ev[static_cast<size_t>(a - 1)], ss[a] / (N - 1), 1e-4 * ev[static_cast<size_t>(a - 1)]);
}

TEST_F(PredictionStatsReference, LeveragesAgainstHatMatrix)
{
    const NCDataMatrix<float> lev = PMC::GetOLev(T);
    ASSERT_EQ(A, lev.SizeRows());
    for (int a = 1; a <= A; ++a)
        ExpectVector(ref["lev"][static_cast<size_t>(a - 1)], lev[a], 1e-5, "lev");
}

TEST_F(PredictionStatsReference, JackKnifeColumnDeviation)
{
    // The factor has the form G / (G - 1), here with G = 7; ColumnDeviationEdges covers G = 1.
    ExpectVector(ref["colstd"][0], PMC::CalcColumnStdDev(&E, 7.0f / 6.0f), 1e-5, "colstd");
}

TEST_F(PredictionStatsReference, RowStatisticsAreBitIdenticalForAnyThreadCount)
{
    // Enough rows to take the parallel path.
    NCDataMatrix<float> big;
    for (int r = 0; r < 80; ++r)
        big.ConcatRows(E);
    // Starts with one copy of T, so the loop adds 79 more, while big starts empty and takes all
    // 80. Observations are columns in T, so copies are joined sideways to match the rows of big.
    NCDataMatrix<float> bigT = T;
    for (int r = 1; r < 80; ++r)
        bigT.ConcatColumns(T);
    const NCDataVector<float> w = ModelTestData::ToVector(ref["weights"][0]);
    const int nBig = big.SizeRows();

    auto run = [&](int threads, NCDataVector<float>& d, NCDataVector<float>& dw, NCDataVector<float>& t2,
                   NCDataMatrix<float>& lev) {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(threads);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(threads > 1);
        d = PMC::CalculateDMod(big, A, true, nBig, nullptr, nullptr);
        dw = PMC::CalculateDMod(big, A, true, nBig, nullptr, &w);
        t2 = NCDataVector<float>(nBig);
        PMC::CalculateT2(t2, A, bigT, means, ss, N - 1, kMis);
        lev = PMC::GetOLev(bigT);
    };
    NCDataVector<float> d1, dw1, t21, d4, dw4, t24;
    NCDataMatrix<float> l1, l4;
    run(1, d1, dw1, t21, l1);
    run(4, d4, dw4, t24, l4);
    // The settings are static and outlive the test; resetting before the assertions matters
    // because a failing ASSERT returns at once.
    NCMultiThreading::ThreadingControl::Reset();
    for (int i = 1; i <= nBig; ++i) {
        ASSERT_EQ(d1[i], d4[i]) << i;
        ASSERT_EQ(dw1[i], dw4[i]) << i;
        ASSERT_EQ(t21[i], t24[i]) << i;
        for (int a = 1; a <= A; ++a)
            ASSERT_EQ(l1[a][i], l4[a][i]) << i;
    }
    EXPECT_EQ(80 * 1, d1.GetNumMisVal()); // the wholly missing row of every copy
}

TEST(PredictionModelCalculations, DModXEdgeRows)
{
    NCDataMatrix<float> E(3, 4, 0.0f);
    E(1, 1, kMis), E(1, 2, kMis), E(1, 3, kMis), E(1, 4, kMis);
    E(3, 1, 1.0f), E(3, 2, kMis);
    const NCDataVector<float> d = PMC::CalculateDMod(E, 1, true, 10, nullptr, nullptr);
    EXPECT_EQ(kMis, d[1]); // all missing
    EXPECT_EQ(0.0f, d[2]); // all zero
    // Row 3 has three present values, so (3 - 1) * (10 - 1 - 1) / 10 = 1.6 degrees of freedom for
    // a sum of squares of 1.
    EXPECT_FLOAT_EQ(std::sqrt(1.0f / (2.0f * 8.0f / 10.0f)), d[3]);
    // More components than present values: no degrees of freedom, never NaN.
    const NCDataVector<float> dn = PMC::CalculateDMod(E, 4, true, 10, nullptr, nullptr);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(kMis, dn[i]);
    // N - A - c <= 0.
    EXPECT_EQ(kMis, PMC::CalculateDMod(E, 1, true, 2, nullptr, nullptr)[2]);
    // Weighted: present residuals meet only missing weights.
    NCDataVector<float> w(4, kMis);
    // Column 2 carries the only present weight, and that is exactly where row 3 has no value.
    w(2, 1.0f);
    EXPECT_EQ(kMis, PMC::CalculateDMod(E, 1, true, 10, nullptr, &w)[3]);
}

// Runs of complete rows have their sums of squares formed side by side: every
// distance equals that of the row alone, bit for bit, for runs of every
// length between incomplete rows, rows with no degrees of freedom, wide
// orders of magnitude, and the rows split over 1, 2 and 8 threads.
TEST(PredictionModelCalculations, DModXOfCompleteRunsEqualsRowAloneOnAnyThreadCount)
{
    const int K = 9, A = 2, N = 30;
    std::vector<int> incomplete;
    // The step runs through 2, 3, ... 9 and then 1, so the listed rows are 1, 3, 6, 10, 15 and so
    // on, with between 0 and 8 complete rows separating them.
    for (int i = 1, run = 0; i <= 200; i += ++run % 9 + 1)
        incomplete.push_back(i);
    NCDataMatrix<float> E(200, K, 0.0f);
    BoolVector correct(200, true);
    unsigned v = 12345;
    for (int i = 1; i <= 200; ++i) {
        correct(i) = i % 11 != 0;
        for (int k = 1; k <= K; ++k) {
            // A fixed generator with unsigned wraparound yields the same data on each run. Values
            // lie between -1000 / 256 and 1000 / 256, exactly representable as float.
            v = v * 1103515245u + 12345u;
            const float x = static_cast<float>(static_cast<int>(v >> 8) % 2001 - 1000) / 256.0f;
            // Every fifth row is scaled by powers from 2^-23 in column 1 to 2^33 in column 9, so a
            // change in summation order is likely to show in the last bits.
            E(i, k, std::ldexp(x, (i % 5 == 0) ? static_cast<int>(k * 7) - 30 : 0));
        }
    }
    for (int i : incomplete)
        E(i, 1 + i % K, kMis);
    for (int k = 1; k <= K; ++k) // a row with fewer present values than components
        if (k > A)
            E(17, k, kMis);
    std::vector<NCDataVector<float>> byThreads;
    for (int threads : {1, 2, 8}) {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(threads);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(threads > 1);
        byThreads.push_back(PMC::CalculateDMod(E, A, true, N, &correct, nullptr));
    }
    NCMultiThreading::ThreadingControl::Reset();
    for (int i = 1; i <= 200; ++i) {
        // The row is computed as a one-row matrix, with no neighbours to be grouped with. N is
        // passed explicitly, so the correction stays that of 30 observations, and the row keeps
        // its own flag.
        const NCDataMatrix<float> one = E.GetRowSubMatrix(i, i);
        const BoolVector flag(1, correct[i]);
        const float alone = PMC::CalculateDMod(one, A, true, N, &flag, nullptr)[1];
        for (size_t t = 0; t < byThreads.size(); ++t)
            ASSERT_EQ(std::bit_cast<uint32_t>(byThreads[t][i]), std::bit_cast<uint32_t>(alone))
                << "row " << i << ", run " << t;
    }
    // Row 17 keeps only columns 1 and 2, and two present values less two components leave 0
    // degrees of freedom.
    EXPECT_EQ(byThreads[0][17], kMis);
}

TEST(PredictionModelCalculations, T2EdgeCases)
{
    NCDataMatrix<float> T(2, 3, 1.0f);
    T(1, 2, kMis);
    NCDataVector<float> centres(2, 0.0f), ss(2, 4.0f), r(3);
    PMC::CalculateT2(r, 2, T, centres, ss, 0, kMis); // N = 1: factor 0
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(kMis, r[k]);
    // With no components the sum is empty and gives 0, even for observation 2, whose first score
    // is missing.
    PMC::CalculateT2(r, 0, T, centres, ss, 4, kMis);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(0.0f, r[k]);
    // Each component adds (1 - 0)^2 / (4 / 4) = 1, hence 2. Passing the missing value last selects
    // the centre of each component; any other value replaces them all, as below.
    PMC::CalculateT2(r, 2, T, centres, ss, 4, kMis);
    EXPECT_FLOAT_EQ(2.0f, r[1]);
    EXPECT_EQ(kMis, r[2]);                           // a missing score
    PMC::CalculateT2(r, 2, T, centres, ss, 4, 1.0f); // common centre 1
    EXPECT_FLOAT_EQ(0.0f, r[1]);
    ss(2, kMis);
    PMC::CalculateT2(r, 2, T, centres, ss, 4, kMis);
    EXPECT_EQ(kMis, r[1]);
    ss(2, 0.0f); // a score variance of 0 cannot scale a distance
    PMC::CalculateT2(r, 2, T, centres, ss, 4, kMis);
    EXPECT_EQ(kMis, r[1]);
    ss(2, 4.0f);
    PMC::CalculateT2(r, 2, T, centres, ss, -1, kMis); // N = 0
    EXPECT_EQ(kMis, r[1]);
}

TEST(PredictionModelCalculations, StandardErrorsAndLeverageEdges)
{
    NCDataMatrix<float> T(1, 3, 0.0f);
    T(1, 1, 2.0f), T(1, 2, -1.0f), T(1, 3, 1.0f);
    NCDataVector<float> var(1, 2.0f), centres(1, 0.0f);
    const NCDataVector<float> se = PMC::GetSErr(1, 4, T, var, centres, 0.5f);
    // The expected value is sqrt((1 + t^2 / var) * 0.5 / 4): score 2 gives 1 + 4 / 2 = 3, score -1
    // gives 1 + 1 / 2 = 1.5.
    EXPECT_FLOAT_EQ(std::sqrt(3.0f * 0.5f / 4.0f), se[1]);
    EXPECT_FLOAT_EQ(std::sqrt(1.5f * 0.5f / 4.0f), se[2]);
    var(1, 0.0f); // infinite leverage
    EXPECT_EQ(kMis, PMC::GetSErr(1, 4, T, var, centres, 0.5f)[1]);
    var(1, kMis);
    EXPECT_EQ(kMis, PMC::GetSErr(1, 4, T, var, centres, 0.5f)[1]);
    var(1, 2.0f);
    EXPECT_EQ(kMis, PMC::GetSErr(1, 4, T, var, centres, kMis)[1]);
    EXPECT_EQ(kMis, PMC::GetSErr(1, 0, T, var, centres, 0.5f)[1]);

    // One component: t_k^2 / sum t^2.
    const NCDataMatrix<float> lev = PMC::GetOLev(T);
    // The scores are used uncentred: 4 + 1 + 1 = 6 is the plain sum of squares, although their
    // mean is not 0.
    EXPECT_FLOAT_EQ(4.0f / 6.0f, lev[1][1]);
    EXPECT_FLOAT_EQ(1.0f / 6.0f, lev[1][2]);
    // All scores 0: singular, the leverages stay missing.
    const NCDataMatrix<float> lev0 = PMC::GetOLev(NCDataMatrix<float>(1, 3, 0.0f));
    EXPECT_EQ(3, lev0.GetNumMisVal());
}

TEST(PredictionModelCalculations, ColumnDeviationEdges)
{
    NCDataMatrix<float> M(1, 2, 3.0f);
    M(1, 2, kMis);
    const NCDataVector<float> d0 = PMC::CalcColumnStdDev(&M, 0.0f);
    EXPECT_EQ(kMis, d0[1]); // one value, divisor n - 1 = 0
    EXPECT_EQ(kMis, d0[2]);
    // One cross-validation round: divisor 1 / 0 = infinity, deviation 0.
    const float G = 1.0f;
    EXPECT_EQ(0.0f, PMC::CalcColumnStdDev(&M, G / (G - 1.0f))[1]);
    EXPECT_EQ(0, PMC::CalcColumnStdDev(nullptr, 1.0f).Size());
}

// The expanded columns of a qualitative variable become one column of setting
// numbers (0 where no column is set); a term of several variables is dropped,
// a plain term kept. A qualitative term whose variable the project does not
// know counts as a variable of one setting. Terms whose settings reach past
// the matrix's columns are an internal error.
TEST(PredictionModelCalculations, CodedMatrixOfQualitativeColumns)
{
    const auto project = PSDataTestProject::Make(NCDataMatrix<float>(1, 2, 0.0f));
    project->GetVariables().AddVariable(
        std::make_unique<QualitativeVariableInfo>("Q", 10, NCStringVector(std::vector<std::string>{"a", "b", "c"}), ""),
        nullptr);
    const unsigned int v1 = project->mVarIDs[1], v2 = project->mVarIDs[2];
    // The unknown-variable case below depends on id 999 being absent from the project.
    ASSERT_EQ(nullptr, project->GetVariables().GetVariableInfo(999u));
    const auto qual = [](unsigned int id, unsigned int s) {
        const NCIntegralVector<unsigned int, 0u> mothers{id}, settings{s};
        return ColumnTerm(mothers, TermLagInfoVector(), &settings);
    };
    ColumnTerms terms;
    terms.AppendTerm(StubModel::Term(v1));
    for (unsigned int s : {1u, 2u, 3u})
        terms.AppendTerm(qual(10, s));
    terms.AppendTerm(StubModel::Cross(v1, v2));
    terms.AppendTerm(qual(999, 1));
    terms.AppendTerm(StubModel::Term(v2));
    // Columns: v1, Q=a, Q=b, Q=c, v1*v2, unknown, v2.
    const std::vector<std::vector<float>> in = {
        {1.5f, 0, 1, 0, 7, 1, 2.5f}, {-1, 0, 0, 0.6f, 7, 0, 3}, {4, 0, 0, 0, 7, 0.4f, kMis}, {2, 1, 1, 0, 7, kMis, 5}};
    // In the Q columns 0.6 counts as set, giving 3 in row 2, and where two are set the first wins,
    // giving 1 in row 4. The unknown variable's column passes through unchanged, 0.4 and missing
    // included.
    const std::vector<std::vector<float>> out = {
        {1.5f, 2, 1, 2.5f}, {-1, 3, 0, 3}, {4, 0, 0.4f, kMis}, {2, 1, kMis, 5}};
    NCDataMatrix<float> M(static_cast<int>(in.size()), 7, 0.0f);
    for (int i = 1; i <= M.SizeRows(); ++i)
        for (int j = 1; j <= 7; ++j)
            M(i, j, in[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]);
    // The matrix is rewritten in place: seven columns shrink to four as Q's three merge into one
    // and the cross term goes.
    PMC::CreateCodedMatrix(M, terms, project);
    ASSERT_EQ(4, M.SizeColumns());
    for (int i = 1; i <= M.SizeRows(); ++i)
        for (int j = 1; j <= 4; ++j)
            EXPECT_EQ(out[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)], M[i][j]) << i << "," << j;

    // The qualitative variable's columns cut short at the matrix's end.
    ColumnTerms cut;
    cut.AppendTerm(StubModel::Term(v1));
    for (unsigned int s : {1u, 2u, 3u})
        cut.AppendTerm(qual(10, s));
    // Four terms need four columns, so setting c would be read from column 4 of a matrix with
    // three.
    NCDataMatrix<float> S(2, 3, 0.0f);
    EXPECT_THROW(PMC::CreateCodedMatrix(S, cut, project), PreconditionViolation);
    // More terms than columns: the dropped term has no column to remove.
    ColumnTerms longer;
    longer.AppendTerm(StubModel::Term(v1));
    longer.AppendTerm(StubModel::Cross(v1, v2));
    // The cross term would be column 2, but the matrix has only one.
    NCDataMatrix<float> L(2, 1, 0.0f);
    EXPECT_THROW(PMC::CreateCodedMatrix(L, longer, project), PreconditionViolation);
}
} // namespace kr_test_PredictionModelCalculationsTest
