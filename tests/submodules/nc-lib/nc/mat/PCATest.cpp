/*
 * Checks the PCA core against reference data, hand-computed cases and stored streams. A core is
 * built on a pointer to X and an iteration limit, and components come from alternating
 * NextComponent with CalculateResiduals, because each further component is fitted on the residuals
 * of the ones before. Loadings and scores hold one row per component, and the tests watch that
 * miNumComponents stays in step with those rows when a fit fails or is cancelled. The rest covers
 * the stream format, the stand-alone first-component helpers and the significance rule. Vectors
 * and matrices are indexed from 1.
 */
#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "nc/mat/pca.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"

namespace kr_test_PCATest
{

using namespace CoresTest;

namespace
{
// Marks a missing value: the tests write it into X and expect it back in loadings, scores and
// residuals that have no value.
constexpr float M = -99.0f;

// Every component of the reference data agrees with the SVD (numpy) up to sign.
TEST(NCPCATest, ComponentsAgreeWithSvdOnCompleteData)
{
    auto ref = ReadReference("pca.txt");
    const FMat& X = ref.at("X");
    NCPCA pca(&X, 1000);
    for (int a = 1; a <= 3; ++a) {
        ASSERT_TRUE(pca.NextComponent(nullptr));
        ASSERT_EQ(pca.miNumComponents, a);
        // A component is fixed only up to sign, since negating both p and t leaves their product
        // unchanged. Loadings have unit length while scores carry the scale of the data, hence the
        // wider tolerance for scores.
        ExpectRowEqualUpToSign((*pca.mpLoadings)[a], ref.at("P")[a], 2e-4, "loading " + std::to_string(a));
        ExpectRowEqualUpToSign((*pca.mpScores)[a], ref.at("T")[a], 2e-3, "score " + std::to_string(a));
        pca.CalculateResiduals();
    }
    EXPECT_EQ(pca.mpLoadings->SizeRows(), 3);
    // Scores are stored with components as rows and observations as columns, so their column count
    // is the row count of X.
    EXPECT_EQ(pca.mpScores->SizeColumns(), X.SizeRows());
}

TEST(NCPCATest, ResidualsAreXMinusTPprime)
{
    const FMat X = Make({{1, 2, 3}, {2, 1, 0}, {4, 4, 5}, {0, 1, 1}});
    NCPCA pca(&X, 500);
    pca.NextComponent(nullptr);
    const FMat& E = pca.CalculateResiduals();
    // The product of score and loading does not depend on the component's sign, so this comparison
    // needs no sign handling.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(E[i][j], X[i][j] - (*pca.mpScores)[1][i] * (*pca.mpLoadings)[1][j], 1e-5);
    // the caller's matrix is untouched
    EXPECT_EQ(X[1][1], 1.0f);
}

TEST(NCPCATest, SingleObservationGivesRowDirectionAndLength)
{
    // A single row is its own direction: its length is sqrt(9 + 0 + 16) = 5, so the loading is
    // (3/5, 0, 4/5) and the score 5, reached in one iteration.
    const FMat X = Make({{3, 0, 4}});
    NCPCA pca(&X, 100);
    pca.NextComponent(nullptr);
    EXPECT_EQ(pca.miIterations, 1);
    EXPECT_NEAR((*pca.mpLoadings)[1][1], 0.6f, 1e-6);
    EXPECT_NEAR((*pca.mpLoadings)[1][3], 0.8f, 1e-6);
    EXPECT_NEAR((*pca.mpScores)[1][1], 5.0f, 1e-6);
}

TEST(NCPCATest, IterationLimitAndConvergedStartVector)
{
    auto ref = ReadReference("pca.txt");
    const FMat& X = ref.at("X");
    NCPCA limited(&X, 1);
    limited.NextComponent(nullptr);
    EXPECT_EQ(limited.miIterations, 1);

    NCPCA full(&X, 1000);
    full.NextComponent(nullptr);
    // The default start has to need more than one iteration, otherwise the single iteration from
    // the converged start below would prove nothing.
    EXPECT_GT(full.miIterations, 1);
    // Starting from the converged score, the first iteration already meets the stop rule.
    const FVec t = (*full.mpScores)[1];
    NCPCA again(&X, 1000);
    // The fourth argument is the start score vector; no group vector is passed, so no variables
    // are left out.
    again.NextComponent(nullptr, nullptr, -99, &t);
    EXPECT_EQ(again.miIterations, 1);
}

TEST(NCPCATest, MissingColumnsAndObservations)
{
    // Column 2 and row 3 are missing entirely, so they can have no loading and no score. Row 5
    // keeps two values, which is enough for a score.
    const FMat X = Make({{1, M, 2, 3}, {2, M, 1, 1}, {M, M, M, M}, {4, M, 5, 4}, {1, M, M, 2}});
    NCPCA pca(&X, 500);
    pca.NextComponent(nullptr);
    const FVec& p = (*pca.mpLoadings)[1];
    const FVec& t = (*pca.mpScores)[1];
    EXPECT_EQ(p[2], M);
    EXPECT_EQ(t[3], M);
    EXPECT_NE(t[5], M);
    // The unit length holds over the variables that have a loading. Including p[2] would add
    // (-99)^2 = 9801 to the sum.
    EXPECT_NEAR(p[1] * p[1] + p[3] * p[3] + p[4] * p[4], 1.0, 1e-5);
    const FMat& E = pca.CalculateResiduals();
    EXPECT_EQ(E[3][1], M);
    EXPECT_EQ(E[5][3], M);
}

// All values missing, or no observations or variables at all: a clear error,
// and the component count stays in step with the rows of P and T.
TEST(NCPCATest, AllMissingFailsAndLeavesCoreUnchanged)
{
    // The cases are all missing, a single missing row, no rows, no columns and a default matrix.
    // The temporaries live until the loop ends, so the pointer each core holds to X stays valid.
    for (const FMat& X : {FMat(3, 2, M), FMat(1, 3, M), FMat(0, 3, 1.0f), FMat(4, 0, 1.0f), FMat()}) {
        NCPCA pca(&X, 100);
        try {
            pca.NextComponent(nullptr);
            ADD_FAILURE() << X.SizeRows() << "x" << X.SizeColumns() << ": no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetLevel(), NCError::Level2);
            EXPECT_NE(e.GetInvariantText().find("PCA component could not be computed."), std::string::npos);
        }
        EXPECT_EQ(pca.miNumComponents, 0);
        EXPECT_EQ(pca.mpLoadings->SizeRows(), 0);
        EXPECT_EQ(pca.mpScores->SizeRows(), 0);
    }
    // after a good component, a failing one leaves the count at one
    const FMat Y = Make({{1, 2}, {2, 4.5f}, {3, 6}});
    NCPCA pca(&Y, 100);
    pca.NextComponent(nullptr);
    pca.CalculateResiduals();
    FMat& E = *pca.mpResiduals;
    // Blanking the residuals makes the second fit fail although Y itself is complete, because that
    // fit works on the residuals.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            E(i, j, M);
    EXPECT_THROW(pca.NextComponent(nullptr), NCError);
    EXPECT_EQ(pca.miNumComponents, 1);
    EXPECT_EQ(pca.mpLoadings->SizeRows(), 1);
    EXPECT_EQ(pca.mpScores->SizeRows(), 1);
}

TEST(NCPCATest, LeftOutGroupTakesNoPart)
{
    auto ref = ReadReference("pca.txt");
    const FMat& X = ref.at("X");
    // One group number per column of X; passing 1 to NextComponent leaves out columns 2 and 5.
    NCIntegralVector<int, -99> groups(X.SizeColumns(), 0);
    groups(2) = 1;
    groups(5) = 1;
    NCPCA pca(&X, 1000);
    pca.NextComponent(nullptr, &groups, 1);
    const FVec& p = (*pca.mpLoadings)[1];
    EXPECT_EQ(p[2], M);
    EXPECT_EQ(p[5], M);

    // The same component as a PCA of X without those columns.
    FMat Xr = X;
    NCIntVector remove(2, 0);
    remove(1) = 2;
    remove(2) = 5;
    Xr.RemoveColumns(remove);
    NCPCA reduced(&Xr, 1000);
    reduced.NextComponent(nullptr);
    // Scores are compared because both cores have the same observations, while the reduced core's
    // loading is two entries shorter.
    ExpectRowEqualUpToSign((*pca.mpScores)[1], (*reduced.mpScores)[1], 1e-3, "scores");

    const FMat& E = pca.CalculateResiduals();
    // The left-out columns are missing in every row of the residuals, not carried over from X.
    EXPECT_EQ(E.GetNumColMisVal(2), X.SizeRows());
    EXPECT_EQ(E.GetNumColMisVal(5), X.SizeRows());
}

// A progress reporter that reports a break whenever it is asked, so a fit is cancelled at its
// first poll. What it records is static because the test has no handle on instances made through
// the factory.
class StopAfterFirst : public NCProgressImpl
{
public:
    bool IsBreakPressed() override { return true; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override { ++siRanges; }
    bool SetValue(float) override { return false; }
    bool NextSpin() override { return false; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return false; }
    bool PopSubRange() override { return false; }
    static inline int siRanges = 0;
    static inline std::string sstrTitle;
};

// Has the signature the factory expects; it keeps the title for the test and ignores the remaining
// arguments.
NCProgressFactory::ProgressPtr MakeStopper(const std::string& strTitle, float, float, bool, bool, bool,
                                           const std::string&)
{
    StopAfterFirst::sstrTitle = strTitle;
    return std::make_unique<StopAfterFirst>();
}

TEST(NCPCATest, CancelThroughOwnOrCallersReporter)
{
    auto ref = ReadReference("pca.txt");
    const FMat& X = ref.at("X");
    // The previous factory is kept and put back at the end, otherwise later tests in this process
    // would get the cancelling reporter. The checks in between are EXPECT, which do not return
    // early and skip that step.
    const auto old = NCProgressFactory::SetFactory(&MakeStopper);
    {
        NCPCA pca(&X, 1000);
        EXPECT_THROW(pca.NextComponent(nullptr), CancelException);
        // Without a caller's reporter the core opens its own, titled with the number of the
        // component being computed, here 0 + 1.
        EXPECT_EQ(StopAfterFirst::sstrTitle, "PC Component 1");
        EXPECT_EQ(pca.miNumComponents, 0);
        EXPECT_EQ(pca.mpLoadings->SizeRows(), 0);

        NCProgress progress("x", 0, 1, false, false, false, "");
        // Reset after the reporter is constructed, so that the count covers just the SetRange
        // calls made during the fit below.
        StopAfterFirst::siRanges = 0;
        EXPECT_THROW(pca.NextComponent(&progress), CancelException);
        EXPECT_EQ(StopAfterFirst::siRanges, 1);
        EXPECT_EQ(pca.mpScores->SizeRows(), 0);
    }
    NCProgressFactory::SetFactory(old);
}

TEST(NCPCATest, StreamRoundTripAndOtherVersionsRefused)
{
    const FMat X = Make({{1, 2, 3}, {2, 1, 0}, {4, 4, 5}, {0, 1, 1}});
    NCPCA pca(&X, 77);
    pca.NextComponent(nullptr);
    pca.CalculateResiduals();
    std::stringstream ss;
    ss << static_cast<const UStreamBase&>(pca);
    const std::string bytes = ss.str();
    // The class name occupies bytes 2 to 6 of the stream, which puts the version field at byte 7;
    // the edits below rely on this.
    ASSERT_EQ(bytes.substr(2, 5), "NCPCA");

    NCPCA back;
    std::stringstream in(bytes);
    in >> static_cast<UStreamBase&>(back);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(back.miMaxIterations, 77);
    EXPECT_EQ(back.miIterations, pca.miIterations);
    EXPECT_EQ(back.miNumComponents, 1);
    // Tolerance 0: the stored values must come back exactly, not merely close.
    ExpectMatrixNear(*back.mpLoadings, *pca.mpLoadings, 0, "P");
    ExpectMatrixNear(*back.mpScores, *pca.mpScores, 0, "T");
    ExpectMatrixNear(*back.mpResiduals, *pca.mpResiduals, 0, "E");

    for (char version : {'\x01', '\x03'}) {
        std::string other = bytes;
        // The version is overwritten as two bytes, low byte first, and the rest of the stream
        // stays valid, so the version alone can cause the refusal.
        other[7] = version;
        other[8] = 0;
        NCPCA refused;
        std::stringstream bad(other);
        EXPECT_FALSE(refused.UStreamableStartRead(bad)) << int(version);
    }
    // A truncated stream is refused as well.
    NCPCA truncated;
    std::stringstream cut(bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(truncated.UStreamableStartRead(cut));
}

// A stored core whose loadings, scores and residuals disagree in their
// counts is refused and leaves the reading core as it was.
TEST(NCPCATest, StoredCoreWithDisagreeingCountsIsRefused)
{
    // With one component the consistent shapes are loadings 1 x 3, scores 1 x 4 and residuals 4 x
    // 3. Each damage breaks one agreement: 4 x 2 residuals contradict the three loading columns, 3
    // x 3 residuals the four score columns.
    const FMat X = Make({{1, 2, 3}, {2, 1, 0}, {4, 4, 5}, {0, 1, 1}});
    const struct
    {
        const char* what;
        void (*damage)(NCPCA&);
    } cases[] = {
        {"a score row more", [](NCPCA& p) { p.mpScores->InsertRows(1, 1); }},
        {"a loading row more", [](NCPCA& p) { p.mpLoadings->InsertRows(1, 1); }},
        {"residuals of another width", [](NCPCA& p) { p.mpResiduals->Resize(4, 2); }},
        {"residuals of other rows", [](NCPCA& p) { p.mpResiduals->Resize(3, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NCPCA pca(&X, 77);
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
        c.damage(pca);
        std::stringstream ss;
        ss << static_cast<const UStreamBase&>(pca);
        NCPCA back;
        std::stringstream in(ss.str());
        EXPECT_FALSE(back.UStreamableStartRead(in));
        // A refused read must not leave part of the stored core behind.
        EXPECT_EQ(back.miNumComponents, 0);
        EXPECT_EQ(back.mpLoadings->SizeRows(), 0);
        EXPECT_EQ(back.mpScores->SizeRows(), 0);
    }
}

// An empty matrix has no first principal component: empty vectors, no
// column read.
TEST(NCPCATest, FirstPrincipalComponentOfAnEmptyMatrix)
{
    // The vectors start with sizes 3 and 2 so the test can tell that they are emptied rather than
    // left alone.
    FVec t(3), p(2);
    GetFirstPrincipalComponent(FMat(), t, p, 10);
    EXPECT_EQ(t.Size(), 0);
    EXPECT_EQ(p.Size(), 0);
    EXPECT_EQ(NCPCADetail::PowerIterate(FMat(), 10).Size(), 0);
}

TEST(NCPCATest, FirstPrincipalComponentBothShapesAndMissing)
{
    auto ref = ReadReference("pca.txt");
    const FMat& X = ref.at("X");
    FVec t, p;
    GetFirstPrincipalComponent(X, t, p, 1000); // N >= K
    ExpectRowEqualUpToSign(p, ref.at("P")[1], 2e-4, "p (N>=K)");
    ExpectRowEqualUpToSign(t, ref.at("T")[1], 2e-3, "t (N>=K)");

    FMat Xt = X;
    Xt.Transpose(); // N < K: the roles of scores and loadings swap
    GetFirstPrincipalComponent(Xt, t, p, 1000);
    FVec scaled = ref.at("P")[1];
    // t of X' is the SVD's v scaled by s; p of X' is u.
    double s = 0;
    for (int i = 1; i <= ref.at("T")[1].Size(); ++i)
        s += static_cast<double>(ref.at("T")[1][i]) * ref.at("T")[1][i];
    // The length of the first score vector is the singular value s, so dividing the scores by it
    // gives the unit vector u.
    s = std::sqrt(s);
    FVec u = ref.at("T")[1] * (1.0L / s);
    ExpectRowEqualUpToSign(p, u, 2e-4, "p (N<K)");
    ExpectRowEqualUpToSign(t, scaled * static_cast<long double>(s), 2e-3, "t (N<K)");

    FMat Xm = X;
    // One missing cell is enough to require the same result as NCPCA, with tolerance 0 apart from
    // the sign.
    Xm(2, 3, M);
    GetFirstPrincipalComponent(Xm, t, p, 1000);
    NCPCA pca(&Xm, 1000);
    pca.NextComponent(nullptr);
    ExpectRowEqualUpToSign(p, (*pca.mpLoadings)[1], 0, "missing");
}

TEST(NCPCATest, PowerIterateFindsDominantEigenvector)
{
    // The eigenvalues are (7 + sqrt(5))/2 = 4.618, 2.382 and 1, so the first clearly dominates.
    // Its eigenvector is about (0.851, 0.526, 0).
    const FMat S = Make({{4, 1, 0}, {1, 3, 0}, {0, 0, 1}});
    const FVec v = NCPCADetail::PowerIterate(S, 500);
    // dominant eigenvector of [[4,1],[1,3]]: (1, (sqrt(5)-1)/2) normalised
    const double b = (std::sqrt(5.0) - 1) / 2, n = std::sqrt(1 + b * b);
    EXPECT_NEAR(v[1], 1 / n, 1e-4);
    EXPECT_NEAR(v[2], b / n, 1e-4);
    EXPECT_NEAR(v[3], 0, 1e-6);
}

// One call of the significance rule. The previous component's verdict is both input and output,
// because judging a component can also settle an earlier U.
struct SigCase
{
    const char* name;
    int A, N, K;
    float r2x, eig, eigPrev, q2, q2lim;
    int nGoodVars; // variables with Q2 above the limit
    SignificanceE::Significance prevIn, expected, prevOut;
};

TEST(NCPCATest, SignificanceRule)
{
    using S = SignificanceE;
    // The size and R2X cases fail despite a Q2 of 0.5 against a limit of 0.1, so those checks come
    // first. With Q2 below the limit, 5 good variables of 26 (19 %) give U, while 6 of 26 (23 %)
    // and 5 of 25 (20 %) give R2. A previous U becomes R5 if the next component is R1 with a close
    // eigenvalue (2.08 against 2.0), and NS at 2.12 or when the next one fails.
    const SigCase cases[] = {
        {"too few observations", 3, 6, 20, 0.3f, 2, 3, 0.5f, 0.1f, 10, S::R1, S::N3, S::R1},
        {"too few variables", 2, 40, 3, 0.3f, 2, 3, 0.5f, 0.1f, 3, S::R1, S::N3, S::R1},
        {"tiny R2X", 1, 40, 10, 0.005f, 2, 0, 0.5f, 0.1f, 10, S::NA, S::N4, S::NA},
        {"Q2 above limit", 1, 40, 10, 0.3f, 2, 0, 0.5f, 0.1f, 0, S::NA, S::R1, S::NA},
        {"small eigenvalue, many variables", 1, 80, 30, 0.3f, 1.2f, 0, 0.05f, 0.1f, 30, S::NA, S::U, S::NA},
        {"K=26 needs six variables", 1, 80, 26, 0.3f, 2, 0, 0.05f, 0.1f, 5, S::NA, S::U, S::NA},
        {"K=26 with six variables", 1, 80, 26, 0.3f, 2, 0, 0.05f, 0.1f, 6, S::NA, S::R2, S::NA},
        {"K=25 with five variables", 1, 80, 25, 0.3f, 2, 0, 0.05f, 0.1f, 5, S::NA, S::R2, S::NA},
        {"after U, 4% apart", 2, 80, 25, 0.3f, 2.0f, 2.08f, 0.5f, 0.1f, 0, S::U, S::R1, S::R5},
        {"after U, 6% apart", 2, 80, 25, 0.3f, 2.0f, 2.12f, 0.5f, 0.1f, 0, S::U, S::R1, S::NS},
        {"U after U", 2, 80, 25, 0.3f, 2.0f, 2.0f, 0.05f, 0.1f, 0, S::U, S::NS, S::NS},
        {"N3 after U", 2, 4, 25, 0.3f, 2.0f, 2.0f, 0.5f, 0.1f, 0, S::U, S::N3, S::NS},
    };
    for (const auto& c : cases) {
        NCDataVector<float> r2(c.K, 0.001f), q2(c.K, 0.0f);
        // Good variables get a Q2 of 0.5, above the limit of 0.1 used in each case, and the others
        // stay at 0. The bound on K keeps the writes inside the vector.
        for (int j = 1; j <= c.nGoodVars && j <= c.K; ++j)
            q2(j, 0.5f);
        // A copy, since the call may rewrite it and the cases are const.
        S::Significance prev = c.prevIn;
        const auto verdict =
            NCPCA::GetSignificance(0.05f, true, c.A, prev, c.N, c.K, c.r2x, r2, c.eig, c.eigPrev, c.q2, q2, c.q2lim, 0);
        EXPECT_EQ(verdict, c.expected) << c.name;
        EXPECT_EQ(prev, c.prevOut) << c.name;
    }
}
} // namespace
} // namespace kr_test_PCATest
