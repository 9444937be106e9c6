// Properties the projection cores must keep beyond single reference values:
// single-response OPLS predicts as PLS with one more component, every core
// gives bit-identical results for any thread count, and the process-wide
// missing-value switch may be used from several threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/O2PLS.h"
#include "nc/mat/kernels/ScoreEstimator.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/opls.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/mat/scale.h"
#include "nc/mat/yopls.h"

using namespace opls_test;
using NCMultiThreading::ThreadingControl;

namespace
{
double MaxAbs(const FMatrix& M)
{
    double m = 0;
    for (int i = 1; i <= M.SizeRows(); ++i)
        for (int j = 1; j <= M.SizeColumns(); ++j)
            m = std::max(m, std::fabs(static_cast<double>(M[i][j])));
    return m;
}

// Y fitted by a PLS core with n components: X B.
FMatrix PlsCoefficients(const FMatrix& X, const FMatrix& Y, int n)
{
    NCPLS pls(&X, &Y, 500);
    for (int a = 1; a <= n; ++a) {
        pls.NextComponent(nullptr, nullptr, true, true);
        pls.CalculateResiduals();
    }
    return pls.GetRegressionCoefficients(-1);
}

// With one response, an OPLS model with k orthogonal components and one
// predictive component spans the same Krylov space as PLS with k + 1
// components, so both predict the same: the O2PLS core's coefficients equal
// the PLS core's, and the older OPLS core fits the same Y.
TEST(CoresProperties, SingleResponseOplsPredictsAsPlsWithOneMoreComponent)
{
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    ASSERT_EQ(Y.SizeColumns(), 1);
    for (int k = 0; k <= 3; ++k) {
        SCOPED_TRACE("orthogonal components " + std::to_string(k));
        const FMatrix Bpls = PlsCoefficients(X, Y, k + 1);
        const double tol = 2e-4 * MaxAbs(Bpls);

        NCO2PLS core(X, Y, true, 500);
        core.Fit(1, k, 0);
        const FMatrix B = NCO2PLS::GetCoefficients(core.mW, core.mP, core.mWo, core.mPo, core.mBt, core.mS, core.mQ);
        ExpectMatrixNear(B, Bpls, tol, "O2PLS coefficients");

        // The older core: the fitted Y of the training rows, Y minus its residuals.
        NCOPLS opls(&X, &Y, 1, 500);
        for (int c = 0; c <= k; ++c)
            opls.NextComponent(nullptr);
        const FMatrix yRes = opls.GetYResiduals();
        const FMatrix fitted = X.MatrixMultiply(Bpls, false, false, false);
        for (int i = 1; i <= X.SizeRows(); ++i)
            EXPECT_NEAR(Y[i][1] - yRes[i][1], fitted[i][1], 2e-4 * MaxAbs(Y)) << "row " << i;
    }
    // The property is not trivial: k orthogonal components do not predict
    // as PLS with k components.
    NCO2PLS core(X, Y, true, 500);
    core.Fit(1, 1, 0);
    const FMatrix B = NCO2PLS::GetCoefficients(core.mW, core.mP, core.mWo, core.mPo, core.mBt, core.mS, core.mQ);
    const FMatrix Bone = PlsCoefficients(X, Y, 1);
    double diff = 0;
    for (int j = 1; j <= B.SizeRows(); ++j)
        diff = std::max(diff, std::fabs(static_cast<double>(B[j][1] - Bone[j][1])));
    EXPECT_GT(diff, 1e-2 * MaxAbs(Bone));
}

// ---- the same results for any thread count ---------------------------------

// Sets the process-wide switch for one scope and restores it afterwards.
class ThreadsScope
{
public:
    explicit ThreadsScope(int n)
        : miProcessors(ThreadingControl::GetNumberOfProcessors()), mbOn(ThreadingControl::IsThreadingOn())
    {
        ThreadingControl::SetNumberOfProcessors(n);
        ThreadingControl::SetThreadingIsOn(n > 1);
    }
    ~ThreadsScope()
    {
        ThreadingControl::SetNumberOfProcessors(miProcessors);
        ThreadingControl::SetThreadingIsOn(mbOn);
    }

private:
    int miProcessors;
    bool mbOn;
};

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameBits(const FMatrix& a, const FMatrix& b, const std::string& what)
{
    ASSERT_EQ(a.SizeRows(), b.SizeRows()) << what;
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns()) << what;
    int differing = 0;
    for (int i = 1; i <= a.SizeRows(); ++i)
        for (int j = 1; j <= a.SizeColumns(); ++j)
            if (!SameBits(a[i][j], b[i][j]) && ++differing <= 3)
                ADD_FAILURE() << what << " (" << i << "," << j << "): " << a[i][j] << " vs " << b[i][j];
    EXPECT_EQ(differing, 0) << what;
}

// A matrix large enough for the parallel kernels, with a share of missing
// values when asked.
FMatrix TestData(int rows, int cols, unsigned seed, int missingEvery)
{
    FMatrix M = PseudoRandom(rows, cols, seed);
    const FMatrix F = PseudoRandom(rows, 3, seed + 1);
    const FMatrix L = PseudoRandom(3, cols, seed + 2);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            float v = 0.2f * M[i][j];
            for (int f = 1; f <= 3; ++f)
                v += static_cast<float>(4 - f) * F[i][f] * L[f][j];
            const bool bMissing = missingEvery > 0 && (i * 31 + j * 17) % missingEvery == 0;
            M(i, j, bMissing ? -99.0f : v);
        }
    return M;
}

using Result = std::vector<std::pair<std::string, FMatrix>>;

// Runs fit once per thread count and expects every result matrix to be
// bit-identical to the single-threaded one.
void ExpectIndependentOfThreads(const std::function<Result()>& fit)
{
    Result reference;
    {
        ThreadsScope one(1);
        reference = fit();
    }
    ASSERT_FALSE(reference.empty());
    for (int n : {2, 8}) {
        ThreadsScope scope(n);
        const Result other = fit();
        ASSERT_EQ(other.size(), reference.size());
        for (size_t r = 0; r < reference.size(); ++r)
            ExpectSameBits(other[r].second, reference[r].second, reference[r].first + ", threads " + std::to_string(n));
    }
}

const FMatrix& BigX()
{
    static const FMatrix X = TestData(320, 240, 11u, 19);
    return X;
}

const FMatrix& BigY()
{
    static const FMatrix Y = [] {
        FMatrix Y(BigX().SizeRows(), 3, 0.0f);
        const FMatrix& X = BigX();
        for (int i = 1; i <= Y.SizeRows(); ++i)
            for (int m = 1; m <= 3; ++m) {
                float v = 0;
                for (int j = m; j <= X.SizeColumns(); j += 7)
                    if (X[i][j] != -99.0f)
                        v += X[i][j];
                Y(i, m, (i + m) % 23 == 0 ? -99.0f : v);
            }
        return Y;
    }();
    return Y;
}

// Complete blocks for the cores that refuse missing values.
FMatrix Completed(const FMatrix& M)
{
    FMatrix C(M);
    for (int i = 1; i <= C.SizeRows(); ++i)
        for (int j = 1; j <= C.SizeColumns(); ++j)
            if (C[i][j] == -99.0f)
                C(i, j, 0.01f * static_cast<float>((i + j) % 7));
    return C;
}

TEST(CoresThreads, PcaIsBitIdentical)
{
    ExpectIndependentOfThreads([] {
        NCPCA pca(&BigX(), 200);
        for (int a = 1; a <= 3; ++a) {
            pca.NextComponent(nullptr);
            pca.CalculateResiduals();
        }
        NCDataVector<float> t, p;
        const FMatrix Xc = Completed(BigX());
        GetFirstPrincipalComponent(Xc, t, p, 200);
        FMatrix first(0, p.Size());
        first.InsertRow(1, p);
        return Result{{"P", *pca.mpLoadings}, {"T", *pca.mpScores}, {"E", *pca.mpResiduals}, {"first p", first}};
    });
}

TEST(CoresThreads, PlsIsBitIdentical)
{
    ExpectIndependentOfThreads([] {
        NCPLS pls(&BigX(), &BigY(), 200);
        for (int a = 1; a <= 3; ++a) {
            pls.NextComponent(nullptr, nullptr, true, true);
            pls.CalculateResiduals();
        }
        return Result{{"W", *pls.mpWeights},    {"P", *pls.mpLoadings},
                      {"C", *pls.mpYWeights},   {"T", *pls.mpScores},
                      {"U", *pls.mpYScores},    {"E", *pls.mpXResiduals},
                      {"F", *pls.mpYResiduals}, {"B", pls.GetRegressionCoefficients(-1)}};
    });
}

TEST(CoresThreads, OplsCoresAreBitIdentical)
{
    ExpectIndependentOfThreads([] {
        const FMatrix X = Completed(BigX());
        const FMatrix Y = Completed(BigY());
        NCO2PLS core(X, Y, true, 200);
        core.Fit(2, 2, 1);
        NCOPLS opls(&BigX(), &BigY(), 2, 5);
        opls.NextComponent(nullptr);
        opls.NextComponent(nullptr);
        return Result{{"O2PLS T", core.mT},  {"O2PLS To", core.mTo}, {"O2PLS Uo", core.mUo},
                      {"O2PLS P", core.mP},  {"O2PLS Bt", core.mBt}, {"OPLS T", opls.mT},
                      {"OPLS To", opls.mTo}, {"OPLS Po", opls.mPo},  {"OPLS X", opls.mX}};
    });
}

TEST(CoresThreads, YOrthogonalPlsScoresAndScalingAreBitIdentical)
{
    ExpectIndependentOfThreads([] {
        NCYOrthogonalPLS osc(&BigX(), &BigY(), 5, 2);
        osc.NextComponent(false);

        NCScale scale(BigX().SizeColumns());
        for (int k = 1; k <= BigX().SizeColumns(); ++k)
            scale.SetType(k, k % 2 ? NCScale::UnitVariance : NCScale::Pareto);
        FMatrix S(BigX());
        scale.ScaleWithNewModel(S);

        NCPCA pca(&BigX(), 200);
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
        pca.NextComponent(nullptr);
        ScoreEstimator estimator(*pca.mpLoadings, 100);
        FMatrix scores(0, 2);
        for (int i = 1; i <= 40; ++i) {
            NCDataVector<float> t(2, 0.0f);
            estimator.GetT(t, BigX()[i]);
            scores.InsertRow(i, t);
        }
        return Result{{"OSC T", *osc.mpT}, {"OSC P", *osc.mpP}, {"scaled", S}, {"estimated scores", scores}};
    });
}

// Y's three sums scaled 8, 2 and 1/2: the estimator's cross-validated PLS
// refits converge in fewer iterations than on sums of equal scale (every
// iteration a pass over X with its missing values), and every missing value
// is still filled from the significant components.
TEST(CoresThreads, MissingValueEstimatorIsBitIdentical)
{
    ExpectIndependentOfThreads([] {
        FMatrix A(BigX());
        FMatrix B = Completed(BigY());
        const float scale[3] = {8.0f, 2.0f, 0.5f};
        for (int i = 1; i <= B.SizeRows(); ++i)
            for (int m = 1; m <= 3; ++m)
                B(i, m, scale[m - 1] * B[i][m]);
        PLSMissingValueEstimator(A, B, false, nullptr);
        EXPECT_EQ(A.GetNumMisVal(), 0);
        return Result{{"filled X", A}};
    });
}

// The switch is process-wide; setting and reading it from several threads at
// once is free of data races (checked by the thread sanitizer build) and
// every reader sees one of the values written.
TEST(O2PLSCore, MissingValueSwitchFromSeveralThreads)
{
    const bool before = NCO2PLS::GetShowMissingValueSupstitution();
    std::atomic<int> trues{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &trues] {
            for (int i = 0; i < 2000; ++i) {
                NCO2PLS::SetShowMissingValueSupstitution((i + t) % 2 == 0);
                if (NCO2PLS::GetShowMissingValueSupstitution())
                    ++trues;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_GT(trues.load(), 0);
    NCO2PLS::SetShowMissingValueSupstitution(true);
    EXPECT_TRUE(NCO2PLS::GetShowMissingValueSupstitution());
    NCO2PLS::SetShowMissingValueSupstitution(before);
}
} // namespace
