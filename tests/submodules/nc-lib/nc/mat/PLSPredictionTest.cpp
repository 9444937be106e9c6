#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoresTestUtil.h"
#include "CvThreadsTestUtil.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/mat/ThreadingControl.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

namespace kr_test_PLSPredictionTest
{

using namespace CoresTest;

namespace
{
constexpr float M = -99.0f;

TEST(NCPLSPredTest, PredictionsAgreeWithScikitLearn)
{
    auto ref = ReadReference("pls.txt");
    NCPLSPred pred(&ref.at("Xnew"), &ref.at("W"), &ref.at("P"), &ref.at("C"), 0.9999f);
    for (int a = 1; a <= 3; ++a)
        pred.CalcNextComponent();
    ExpectMatrixNear(*pred.mpYPred, ref.at("Ynew"), 1e-4, "Y predicted");
    EXPECT_THAT([&] { pred.CalcNextComponent(); },
                testing::ThrowsMessage<PreconditionViolation>(testing::HasSubstr("miCompComputed < mP.SizeRows()")));
}

TEST(NCPLSPredTest, ScoresOfIncompleteObservations)
{
    // w = (1,1,1), x = (2, -, -): t = 2 / max(1, 3/3) = 2
    // w = (1,...,1) six times, x = (2, -, ...): t = 2 / max(1, 6/3) = 1
    const FMat X3 = Make({{2, M, M}, {M, M, M}});
    const FMat W3 = Make({{1, 1, 1}}), P3 = Make({{1, 0, 0}}), C = Make({{2}});
    NCPLSPred p3(&X3, &W3, &P3, &C, 0.9999f);
    p3.CalcNextComponent();
    EXPECT_FLOAT_EQ(p3.mT[1], 2.0f);
    EXPECT_EQ(p3.mT[2], M);
    EXPECT_EQ(p3.mT.GetNumMisVal(), 1);
    EXPECT_FLOAT_EQ((*p3.mpYPred)[1][1], 4.0f);
    EXPECT_EQ((*p3.mpYPred)[2][1], M);
    EXPECT_EQ(p3.mpXResiduals->GetRowSubMatrix(2, 2).GetNumMisVal(), 3);

    const FMat X6 = Make({{2, M, M, M, M, M}});
    const FMat W6(1, 6, 1.0f), P6(1, 6, 0.0f);
    NCPLSPred p6(&X6, &W6, &P6, &C, 0.9999f);
    p6.CalcNextComponent();
    EXPECT_FLOAT_EQ(p6.mT[1], 1.0f);

    // allowance min(K - a, K * tol): with K = 10, 9 missing values pass for
    // component 1, 8 do not pass for component 3 (allowance 7)
    FMat X10(2, 10, M);
    X10(1, 1, 1.0f);
    for (int j = 1; j <= 2; ++j)
        X10(2, j, 1.0f);
    const FMat W10(3, 10, 1.0f), P10(3, 10, 0.0f), C3(3, 1, 1.0f);
    NCPLSPred p10(&X10, &W10, &P10, &C3, 0.9999f);
    p10.CalcNextComponent();
    EXPECT_NE(p10.mT[1], M);
    EXPECT_NE(p10.mT[2], M);
    p10.CalcNextComponent();
    p10.CalcNextComponent();
    EXPECT_EQ(p10.mT[2], M);
}

TEST(NCPLSPredTest, LendingFormWorksInTheCallersMatrices)
{
    auto ref = ReadReference("pls.txt");
    FMat X = ref.at("Xnew");
    FMat Y(X.SizeRows(), 2, 5.0f);
    {
        NCPLSPred pred(X, Y, ref.at("W"), ref.at("P"), ref.at("C"), 0.9999f);
        EXPECT_EQ(Y[1][1], 0.0f);
        for (int a = 1; a <= 3; ++a)
            pred.CalcNextComponent();
    }
    ExpectMatrixNear(Y, ref.at("Ynew"), 1e-4, "lent Y");
    NCPLSPred owned(&ref.at("Xnew"), &ref.at("W"), &ref.at("P"), &ref.at("C"), 0.9999f);
    for (int a = 1; a <= 3; ++a)
        owned.CalcNextComponent();
    ExpectMatrixNear(X, *owned.mpXResiduals, 0, "lent X residuals");
}
// Rows of normal values, -99 where missing(i, gen) says (gen is the
// problem's generator), and weights, loadings and Y weights of normal values.
struct Problem
{
    FMat X, W, P, C;
};
template <typename Missing>
Problem MakeProblem(int N, int K, int M2, int A, unsigned seed, Missing missing)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> nd;
    Problem p{FMat(N, K, 0.0f), FMat(A, K, 0.0f), FMat(A, K, 0.0f), FMat(A, M2, 0.0f)};
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j)
            p.X(i, j, missing(i, gen) ? M : nd(gen));
    for (int a = 1; a <= A; ++a) {
        for (int j = 1; j <= K; ++j) {
            p.W(a, j, nd(gen));
            p.P(a, j, nd(gen));
        }
        for (int m = 1; m <= M2; ++m)
            p.C(a, m, nd(gen));
    }
    return p;
}

TEST(NCPLSPredTest, SameResultsForAnyThreadCount)
{
    const int N = 517, K = 40, A = 4;
    Problem problem = MakeProblem(
        N, K, 3, A, 11, [](int, std::mt19937& g) { return std::uniform_real_distribution<float>()(g) < 0.1f; });
    // Named references, not a structured binding: the thread lambdas below use them.
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    for (int i = 1; i <= N; i += 37) // some rows without enough values
        for (int j = 2; j <= K; ++j)
            X(i, j, M);
    std::vector<FMat> scores, residuals, predictions;
    cv_test::ForEachThreadCount([&](int) {
        NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
        FMat T(0, N);
        for (int a = 1; a <= A; ++a) {
            pred.CalcNextComponent();
            T.InsertRow(a, pred.mT);
        }
        scores.push_back(T);
        residuals.push_back(*pred.mpXResiduals);
        predictions.push_back(*pred.mpYPred);
    });
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_GT(scores[0].GetNumMisVal(), 0);
    ExpectMatrixNear(scores[1], scores[0], 0, "scores");
    ExpectMatrixNear(residuals[1], residuals[0], 0, "X residuals");
    ExpectMatrixNear(predictions[1], predictions[0], 0, "predicted Y");
    EXPECT_EQ(scores[1].GetNumMisVal(), scores[0].GetNumMisVal());
}

// Complete rows are scored four at a time with the sums of the weights
// formed once: every score equals the row-by-row score, for weights with
// and without missing values and without any, batches cut short by rows
// with missing values and at the end, rows of wide orders, and a tolerance
// that leaves no row a score.
TEST(NCPLSPredTest, CompleteRowsScoredInBatchesEqualTheRowByRowScores)
{
    std::mt19937 gen(31);
    std::normal_distribution<float> nd;
    std::uniform_int_distribution<int> e(-30, 30);
    // Rows of one piece of the products and of several with a short last one.
    for (const int K : {37, 300}) {
        const int N = 23;
        FMat X(N, K, 0.0f);
        for (int i = 1; i <= N; ++i)
            for (int j = 1; j <= K; ++j)
                X(i, j, (i % 5 == 0 && j % 4 == 1) ? M : (i % 3 == 0 ? std::ldexp(nd(gen), e(gen)) : nd(gen)));
        FVec full(K, 0.0f), holed(K, 0.0f), none(K, M), zero(K, 0.0f);
        for (int j = 1; j <= K; ++j) {
            full(j, nd(gen));
            holed(j, j % 6 == 2 ? M : std::ldexp(nd(gen), e(gen)));
        }
        for (const FVec* w : {&full, &holed, &none, &zero})
            for (int iMaxMissing : {K - 1, 3, 0, -1}) {
                const NCPLSRowScores scorer(*w, iMaxMissing);
                std::vector<float> all(N, 7.0f);
                const int nMissing = scorer.Scores(X, nullptr, N, all.data());
                // Every other row, by row numbers.
                std::vector<int> rows;
                for (int i = N; i >= 1; i -= 2)
                    rows.push_back(i);
                std::vector<float> some(rows.size(), 7.0f);
                scorer.Scores(X, rows.data(), static_cast<int>(rows.size()), some.data());
                int nExpectedMissing = 0;
                for (int i = 1; i <= N; ++i) {
                    const float want = scorer.Score(X[i]);
                    nExpectedMissing += want == M ? 1 : 0;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(all[static_cast<size_t>(i - 1)]),
                              std::bit_cast<std::uint32_t>(want))
                        << K << " columns, row " << i << ", at most " << iMaxMissing << " missing";
                }
                for (size_t k = 0; k < rows.size(); ++k)
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(some[k]),
                              std::bit_cast<std::uint32_t>(scorer.Score(X[rows[k]])))
                        << "listed row " << rows[k];
                EXPECT_EQ(nMissing, nExpectedMissing);
                if (w == &full && iMaxMissing == K - 1) {
                    EXPECT_EQ(nMissing, 0);
                }
                if (w == &none || w == &zero || iMaxMissing < 0) {
                    EXPECT_EQ(nMissing, N);
                }
            }
    }
    // The row-by-row score itself: w = (1, 2, -), x = (3, -, 5): t = 3 /
    // max(1, 5 / 3).
    const NCPLSRowScores small(MakeVec({1.0f, 2.0f, M}), 2);
    EXPECT_FLOAT_EQ(small.Score(MakeVec({3.0f, M, 5.0f})), 3.0f / (5.0f / 3.0f));
    EXPECT_EQ(small.Score(MakeVec({M, M, 5.0f})), M);
}

// All components at once without the X residuals: scores and predicted Y
// bit for bit those of the component-by-component steps, on any thread
// count; rows complete, with a few missing values and too few to score,
// weights and loadings with missing values (which make complete rows
// incomplete on the way), and a start after a first step.
TEST(NCPLSPredTest, ScoresAndYWithoutResidualsEqualTheStepsOnAnyThreadCount)
{
    const int N = 203, K = 300, A = 4;
    Problem problem = MakeProblem(N, K, 2, A, 41, [](int i, std::mt19937& g) {
        return i % 7 == 3 && std::uniform_real_distribution<float>()(g) < 0.2f;
    });
    // Named references, not a structured binding: the thread lambdas below use them.
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    for (int j = 2; j <= K; ++j)
        X(50, j, M);
    W(2, 17, M);
    for (int j = 9; j <= K; j += 50)
        P(3, j, M);
    for (const float fTolerance : {0.9999f, 0.005f})
        for (const int iFirstSteps : {0, 1}) {
            NCPLSPred steps(&X, &W, &P, &C, fTolerance);
            std::vector<FVec> want;
            for (int a = 1; a <= A; ++a) {
                steps.CalcNextComponent();
                want.push_back(steps.mT);
            }
            int nMissing = 0;
            for (const FVec& t : want)
                nMissing += t.GetNumMisVal();
            EXPECT_GT(nMissing, 0);
            cv_test::ForEachThreadCount([&](int nThreads) {
                NCPLSPred pred(&X, &W, &P, &C, fTolerance);
                for (int a = 1; a <= iFirstSteps; ++a)
                    pred.CalcNextComponent();
                const std::vector<FVec> T = pred.CalcScoresAndY();
                ASSERT_EQ(T.size(), static_cast<size_t>(A - iFirstSteps));
                for (int a = iFirstSteps + 1; a <= A; ++a) {
                    const FVec& t = T[static_cast<size_t>(a - iFirstSteps - 1)];
                    const FVec& w = want[static_cast<size_t>(a - 1)];
                    EXPECT_EQ(t.GetNumMisVal(), w.GetNumMisVal());
                    for (int i = 1; i <= N; ++i)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(t[i]), std::bit_cast<std::uint32_t>(w[i]))
                            << nThreads << " threads, component " << a << ", row " << i;
                }
                ExpectMatrixNear(*pred.mpYPred, *steps.mpYPred, 0, "predicted Y");
                EXPECT_EQ(pred.mpYPred->GetNumMisVal(), steps.mpYPred->GetNumMisVal());
                EXPECT_EQ(pred.miCompComputed, A);
                EXPECT_EQ(pred.mpXResiduals, nullptr);
            });
        }
}

// Every element bit for bit and every missing count (rows, columns, total).
::testing::AssertionResult SameBitsAndCounts(const FMat& got, const FMat& want)
{
    if (got.SizeRows() != want.SizeRows() || got.SizeColumns() != want.SizeColumns())
        return ::testing::AssertionFailure() << "sizes differ";
    if (got.GetNumMisVal() != want.GetNumMisVal())
        return ::testing::AssertionFailure() << got.GetNumMisVal() << " missing values, want " << want.GetNumMisVal();
    for (int j = 1; j <= want.SizeColumns(); ++j)
        if (got.GetNumColMisVal(j) != want.GetNumColMisVal(j))
            return ::testing::AssertionFailure() << "missing count of column " << j;
    for (int i = 1; i <= want.SizeRows(); ++i) {
        if (got[i].GetNumMisVal() != want[i].GetNumMisVal())
            return ::testing::AssertionFailure() << "missing count of row " << i;
        for (int j = 1; j <= want.SizeColumns(); ++j)
            if (std::bit_cast<std::uint32_t>(got[i][j]) != std::bit_cast<std::uint32_t>(want[i][j]))
                return ::testing::AssertionFailure()
                       << "row " << i << ", column " << j << ": " << got[i][j] << " vs " << want[i][j];
    }
    return ::testing::AssertionSuccess();
}

// The residuals formed after the scores, when a result asks for them, equal
// the residual matrix of the step-by-step prediction after every component,
// bit for bit with its missing counts, on any thread count: rows complete,
// with missing values and without enough values for a score, a weight and
// loadings with missing values; X itself is left as it was.
TEST(NCPLSPredTest, ResidualsFormedAfterTheScoresEqualTheStepResiduals)
{
    const int N = 131, K = 70, A = 4;
    Problem problem = MakeProblem(N, K, 2, A, 43, [](int i, std::mt19937& g) {
        return i % 5 == 2 && std::uniform_real_distribution<float>()(g) < 0.3f;
    });
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    for (int j = 3; j <= K; ++j)
        X(17, j, M);
    W(3, 4, M);
    for (int j = 5; j <= K; j += 19)
        P(2, j, M);
    const FMat X0 = X;
    NCPLSPred steps(&X, &W, &P, &C, 0.9999f);
    std::vector<FMat> want{X};
    FMat T(0, N);
    for (int a = 1; a <= A; ++a) {
        steps.CalcNextComponent();
        T.InsertRow(a, steps.mT);
        want.push_back(*steps.mpXResiduals);
    }
    ASSERT_GT(T.GetNumMisVal(), 0);
    ASSERT_GT(want[A].GetNumMisVal(), X.GetNumMisVal());
    cv_test::ForEachThreadCount([&](int nThreads) {
        for (int a = 0; a <= A; ++a)
            EXPECT_TRUE(SameBitsAndCounts(NCResidualsAfter(X, T, P, a), want[static_cast<size_t>(a)]))
                << nThreads << " threads, " << a << " components";
    });
    EXPECT_TRUE(SameBitsAndCounts(X, X0));

    // A result of exactly -99 is stored as the float below it, as the matrix
    // update stores it: t = 1 and x2 - t p2 = -98 - 1.
    const FMat x = Make({{1, -98, 5}}), p = Make({{0, 1, 0.5f}}), t = Make({{1}});
    FMat e = x;
    e.AddVprimV(t[1], p[1], -1.0f);
    ASSERT_NE(e[1][2], M);
    EXPECT_TRUE(SameBitsAndCounts(NCResidualsAfter(x, t, p, 1), e));
}

TEST(NCPLSPredTest, NoObservationsGiveEmptyResults)
{
    const FMat X(0, 3, 0.0f);
    const FMat W = Make({{1, 0, 0}, {0, 1, 0}}), P = W, C = Make({{1, 2}, {3, 4}});
    NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
    pred.CalcNextComponent();
    pred.CalcNextComponent();
    EXPECT_EQ(pred.mT.Size(), 0);
    EXPECT_EQ(pred.mpXResiduals->SizeRows(), 0);
    EXPECT_EQ(pred.mpYPred->SizeRows(), 0);
    EXPECT_EQ(pred.mpYPred->SizeColumns(), 2);
}

// The score of a row runs over the weight vector: weights or loadings of
// another width than X are refused at construction, in the owned and in the
// lending form, before any row is read.
TEST(NCPLSPredTest, ModelMatricesOfAnotherWidthThanXAreRefused)
{
    const FMat X = Make({{1, 2}});
    const FMat C = Make({{1}});
    struct Case
    {
        const char* szWhat;
        FMat W, P;
    } cases[] = {
        {"weights wider than X", Make({{1, 1, 1}}), Make({{1, 1}})},
        {"weights narrower than X", Make({{1}}), Make({{1, 1}})},
        {"loadings wider than X", Make({{1, 1}}), Make({{1, 1, 1}})},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(NCPLSPred(&X, &c.W, &c.P, &C, 0.9999f), PreconditionViolation) << c.szWhat;
        FMat x = X, y(1, 1, 5.0f);
        EXPECT_THROW(NCPLSPred(x, y, c.W, c.P, C, 0.9999f), PreconditionViolation) << c.szWhat;
        EXPECT_EQ(y[1][1], 5.0f) << c.szWhat; // the caller's prediction untouched
    }
    // The same matrices of X's width are taken.
    const FMat W = Make({{1, 1}}), P = Make({{0.5f, 0.5f}});
    NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
    pred.CalcNextComponent();
    EXPECT_FLOAT_EQ(pred.mT[1], 1.5f);
}

// Every instruction path this processor runs, the plain one first; each is
// chosen for the call, then the widest again.
template <typename F>
void ForEachPath(F&& f)
{
    using NCExactSum::Path;
    for (const Path path : {Path::Baseline, Path::Avx2, Path::Avx512}) {
        if (!NCExactSum::CpuRuns(path) || !NCExactSum::ForcePath(path))
            continue;
        auto reset = scope_exit([] { NCExactSum::ResetPath(); });
        f(static_cast<int>(path));
    }
}

// A deflation step fused with the next scores: the deflated rows equal the
// matrix update X.AddVprimV(t, p, -1) bit for bit (a result of exactly -99
// stored as the float below) and each score equals the row-by-row score of
// its deflated row, on every path, for rows shorter than, equal to and past
// the vector pieces with short last pieces (or none), short and whole
// batches, in place and into other storage, with rows fetched for the next
// call or not, and with the deflated rows kept or only scored.
TEST(NCPLSPredTest, DeflatedScoresEqualTheDeflationThenTheScores)
{
    std::mt19937 gen(53);
    std::normal_distribution<float> nd;
    std::uniform_int_distribution<int> e(-20, 20);
    for (const int K : {1, 5, 16, 17, 32, 40, 301}) {
        const int nRows = NCPLSRowScores::kBatch;
        FMat X(nRows, K, 0.0f);
        FVec w(K, 0.0f), p(K, 0.0f), t(nRows, 0.0f);
        for (int j = 1; j <= K; ++j) {
            w(j, nd(gen));
            p(j, std::ldexp(nd(gen), e(gen) / 4));
            for (int i = 1; i <= nRows; ++i)
                X(i, j, i == 3 ? std::ldexp(nd(gen), e(gen)) : nd(gen));
        }
        for (int i = 1; i <= nRows; ++i)
            t(i, nd(gen));
        // Row 1, last column: -98 less 1 x 1 is exactly -99.
        X(1, K, -98.0f);
        p(K, 1.0f);
        t(1, 1.0f);
        FMat want = X;
        want.AddVprimV(t, p, -1.0f);
        ASSERT_EQ(want[1][K], std::nextafter(M, -std::numeric_limits<float>::infinity()));
        const NCPLSRowScores scorer(w, K - 1);
        ForEachPath([&](int path) {
            for (const int n : {1, 3, nRows - 1, nRows})
                for (const bool bInPlace : {false, true})
                    for (const bool bFetch : {false, true})
                        for (const bool bKeep : {true, false}) {
                            std::vector<std::vector<float>> rows(static_cast<size_t>(nRows));
                            std::vector<std::vector<float>> outs(static_cast<size_t>(nRows),
                                                                 std::vector<float>(static_cast<size_t>(K + 1), 7.0f));
                            const float* in[NCPLSRowScores::kBatch];
                            float* out[NCPLSRowScores::kBatch];
                            float tBefore[NCPLSRowScores::kBatch], scores[NCPLSRowScores::kBatch];
                            for (int b = 0; b < n; ++b) {
                                rows[static_cast<size_t>(b)].assign(X[b + 1].GetBuffer(), X[b + 1].GetBuffer() + K + 1);
                                in[b] = rows[static_cast<size_t>(b)].data();
                                out[b] = bInPlace ? rows[static_cast<size_t>(b)].data()
                                                  : outs[static_cast<size_t>(b)].data();
                                tBefore[b] = t[b + 1];
                            }
                            const float* fetch[NCPLSRowScores::kBatch];
                            for (int b = 0; b < nRows; ++b)
                                fetch[b] = X[b + 1].GetBuffer();
                            scorer.DeflatedCompleteScores(in, p.GetBuffer(), tBefore, out, n, scores,
                                                          bFetch ? fetch : nullptr, bKeep);
                            for (int b = 0; b < n; ++b) {
                                // Rows not kept need not be written; their
                                // scores are the same.
                                for (int j = 1; j <= K && bKeep; ++j)
                                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[b][j]),
                                              std::bit_cast<std::uint32_t>(want[b + 1][j]))
                                        << "path " << path << ", K " << K << ", n " << n << ", row " << b << ", column "
                                        << j;
                                EXPECT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                          std::bit_cast<std::uint32_t>(scorer.Score(want[b + 1])))
                                    << "path " << path << ", K " << K << ", n " << n << ", row " << b << ", kept "
                                    << bKeep;
                            }
                            // Rows past n are not written.
                            for (int b = n; b < nRows && !bInPlace; ++b) {
                                EXPECT_EQ(outs[static_cast<size_t>(b)][1], 7.0f);
                            }
                        }
        });
    }
}

// A value of one of the kinds the chains must carry exactly: zero of
// either sign, subnormal, tiny, huge (short of any overflow of a product or
// a deflation) or ordinary.
float ValueOfAnyKind(std::mt19937& g)
{
    std::normal_distribution<float> nd;
    switch (std::uniform_int_distribution<int>(0, 5)(g)) {
    case 0:
        return 0.0f;
    case 1:
        return -0.0f;
    case 2:
        return std::ldexp(nd(g), -140);
    case 3:
        return std::ldexp(nd(g), -100);
    case 4:
        return std::ldexp(nd(g), 90);
    default:
        return nd(g);
    }
}

// The bits of v, a NaN of either sign as the positive quiet NaN: the roads
// that score rows side by side give a NaN score (and the values and Y that
// follow from it) the other sign than the steps do; every other bit is
// compared.
std::uint32_t BitsUpToNaNSign(float v)
{
    return std::isnan(v) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(v);
}

void ExpectSameUpToNaNSign(const FMat& got, const FMat& want, const std::string& where)
{
    ASSERT_EQ(got.SizeRows(), want.SizeRows()) << where;
    ASSERT_EQ(got.SizeColumns(), want.SizeColumns()) << where;
    EXPECT_EQ(got.GetNumMisVal(), want.GetNumMisVal()) << where;
    for (int i = 1; i <= want.SizeRows(); ++i) {
        EXPECT_EQ(got[i].GetNumMisVal(), want[i].GetNumMisVal()) << where << ", row " << i;
        for (int j = 1; j <= want.SizeColumns(); ++j)
            ASSERT_EQ(BitsUpToNaNSign(got[i][j]), BitsUpToNaNSign(want[i][j]))
                << where << ", row " << i << ", column " << j;
    }
}

// The scores of A components, one step after another on the plain path,
// and the predicted Y they make: what the roads that score rows side by side
// must give.
void PlainSteps(FMat& X, FMat& W, FMat& P, FMat& C, int A, std::vector<FVec>& want, FMat& wantY)
{
    ASSERT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
    auto reset = scope_exit([] { NCExactSum::ResetPath(); });
    NCPLSPred steps(&X, &W, &P, &C, 0.9999f);
    for (int a = 1; a <= A; ++a) {
        steps.CalcNextComponent();
        want.push_back(steps.mT);
    }
    wantY = *steps.mpYPred;
}

// The prediction of all A components at once, on every path and on 1, 2
// and 8 threads, gives the scores and predicted Y of the plain steps bit for
// bit; with bNaNOfAnySign a NaN of either sign for a NaN (the roads that
// score rows side by side give it the other sign).
void ExpectAllAtOnceAsTheSteps(FMat& X, FMat& W, FMat& P, FMat& C, int A, bool bNaNOfAnySign, const std::string& what)
{
    std::vector<FVec> want;
    FMat wantY;
    ASSERT_NO_FATAL_FAILURE(PlainSteps(X, W, P, C, A, want, wantY));
    const auto bits = [&](float v) { return bNaNOfAnySign ? BitsUpToNaNSign(v) : std::bit_cast<std::uint32_t>(v); };
    ForEachPath([&](int path) {
        cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
            NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
            const std::vector<FVec> T = pred.CalcScoresAndY();
            ASSERT_EQ(T.size(), static_cast<size_t>(A));
            const std::string where =
                "path " + std::to_string(path) + ", " + std::to_string(nThreads) + " threads, " + what;
            for (int a = 0; a < A; ++a)
                for (int i = 1; i <= X.SizeRows(); ++i)
                    ASSERT_EQ(bits(T[static_cast<size_t>(a)][i]), bits(want[static_cast<size_t>(a)][i]))
                        << where << ", component " << a + 1 << ", row " << i;
            if (bNaNOfAnySign)
                ExpectSameUpToNaNSign(*pred.mpYPred, wantY, where + ", predicted Y");
            else
                EXPECT_TRUE(SameBitsAndCounts(*pred.mpYPred, wantY)) << where;
        });
    });
}

// The scores of complete rows, with and without a deflation before them,
// equal the plain row chain (Score) of the row, or of the deflated row
// X.AddVprimV(t, p, -1), bit for bit on every path: every width about the
// vector lengths and the blocks of the chains, values of every kind (zeros,
// subnormals, tiny and huge values), short and whole batches, in place and
// into other storage, deflated rows kept or not; and the prediction of all
// components at once on 1, 2 and 8 threads equals the plain steps.
TEST(NCPLSPredTest, CompleteRowsOfEveryWidthEqualThePlainChains)
{
    using NCExactSum::Path;
    const int nRows = NCPLSRowScores::kBatch;
    for (const int K :
         {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 48, 49, 63, 64, 65, 129, 255, 256, 257}) {
        std::mt19937 gen(static_cast<unsigned>(1000 + K));
        std::normal_distribution<float> nd;
        FMat X(nRows, K, 0.0f);
        FVec w(K, 0.0f), p(K, 0.0f), t(nRows, 0.0f);
        for (int j = 1; j <= K; ++j) {
            // Weights of every kind but huge, so that the quotients stay finite.
            const float wj = ValueOfAnyKind(gen);
            w(j, std::fabs(wj) > 1e20f ? nd(gen) : wj);
            p(j, nd(gen));
            for (int i = 1; i <= nRows; ++i)
                X(i, j, i == 2 ? 0.0f : ValueOfAnyKind(gen));
        }
        w(1, 1.0f); // a divisor above 0
        for (int i = 1; i <= nRows; ++i)
            t(i, i == 4 ? 0.0f : nd(gen));
        // Row 1, a middle column: -98 less 1 x 1 is exactly -99.
        const int mid = (K + 1) / 2;
        X(1, mid, -98.0f);
        p(mid, 1.0f);
        t(1, 1.0f);
        FMat deflated = X;
        deflated.AddVprimV(t, p, -1.0f);
        ASSERT_EQ(deflated[1][mid], std::nextafter(M, -std::numeric_limits<float>::infinity()));
        const NCPLSRowScores scorer(w, K - 1);
        ForEachPath([&](int path) {
            for (const int n : {1, 5, nRows}) {
                const float* in[NCPLSRowScores::kBatch];
                for (int b = 0; b < n; ++b)
                    in[b] = X[b + 1].GetBuffer();
                float scores[NCPLSRowScores::kBatch];
                scorer.CompleteScores(in, n, scores);
                for (int b = 0; b < n; ++b)
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                              std::bit_cast<std::uint32_t>(scorer.Score(X[b + 1])))
                        << "path " << path << ", K " << K << ", n " << n << ", row " << b;
                for (const bool bInPlace : {false, true})
                    for (const bool bKeep : {true, false}) {
                        std::vector<std::vector<float>> rows(static_cast<size_t>(n)), outs(static_cast<size_t>(n));
                        float* out[NCPLSRowScores::kBatch];
                        float tBefore[NCPLSRowScores::kBatch];
                        for (int b = 0; b < n; ++b) {
                            const size_t ub = static_cast<size_t>(b);
                            rows[ub].assign(X[b + 1].GetBuffer(), X[b + 1].GetBuffer() + K + 1);
                            outs[ub].assign(static_cast<size_t>(K + 1), 7.0f);
                            in[b] = rows[ub].data();
                            out[b] = bInPlace ? rows[ub].data() : outs[ub].data();
                            tBefore[b] = t[b + 1];
                        }
                        scorer.DeflatedCompleteScores(in, p.GetBuffer(), tBefore, out, n, scores, nullptr, bKeep);
                        for (int b = 0; b < n; ++b) {
                            for (int j = 1; j <= K && bKeep; ++j)
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[b][j]),
                                          std::bit_cast<std::uint32_t>(deflated[b + 1][j]))
                                    << "path " << path << ", K " << K << ", n " << n << ", row " << b << ", column "
                                    << j;
                            EXPECT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                      std::bit_cast<std::uint32_t>(scorer.Score(deflated[b + 1])))
                                << "path " << path << ", K " << K << ", n " << n << ", row " << b << ", in place "
                                << bInPlace << ", kept " << bKeep;
                        }
                    }
            }
        });
    }
    // The whole prediction: rows of every kind in several chunks with a
    // short last batch, against the plain steps.
    for (const int K : {15, 16, 17, 33, 48, 65}) {
        const int N = 301, A = 3;
        Problem problem =
            MakeProblem(N, K, 2, A, static_cast<unsigned>(70 + K), [](int, std::mt19937&) { return false; });
        FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
        std::mt19937 gen(static_cast<unsigned>(K));
        for (int i = 1; i <= N; i += 3)
            for (int j = 1; j <= K; ++j)
                X(i, j, ValueOfAnyKind(gen));
        ExpectAllAtOnceAsTheSteps(X, W, P, C, A, false, "K " + std::to_string(K));
    }
}

// The rows of CompleteRowsBesideFloatMidpointsEqualThePlainChains: under K
// weights all omega (the divisor K omega^2, exact) each row's terms sum to
// exactly sign (c_1 + c_2 + ...) K omega^2, so that its score is sign (c_1
// + c_2 + ...) rounded to float: the values K omega c_i in the last
// columns, and before them pairs v, -v of magnitudes about level (or
// zeros), in which the chain stays exactly 0 while the double lanes of the
// fast sums do not (massive cancellation). special, when not 0, replaces
// the value of column 1 (an infinity or a NaN).
struct CraftedRow
{
    std::vector<long double> c;
    float omega;
    float level;
    bool bNegative;
    float special;
};

std::vector<float> CraftedValues(const CraftedRow& row, int K, std::mt19937& gen)
{
    std::normal_distribution<float> nd;
    std::vector<float> x(static_cast<size_t>(K), 0.0f);
    const int nSignal = static_cast<int>(row.c.size());
    for (int j = 0; j + 1 < K - nSignal; j += 2) {
        const float v = row.level * nd(gen);
        x[static_cast<size_t>(j)] = v;
        x[static_cast<size_t>(j + 1)] = -v;
    }
    for (int i = 0; i < nSignal; ++i) {
        const long double value = static_cast<long double>(K) * row.omega * row.c[static_cast<size_t>(i)];
        const float xi = static_cast<float>(value);
        EXPECT_EQ(static_cast<long double>(xi), value) << "a signal value is not a float";
        x[static_cast<size_t>(K - nSignal + i)] = xi;
    }
    if (row.special != 0.0f)
        x[0] = row.special;
    if (row.bNegative)
        for (float& v : x)
            v = -v;
    return x;
}

// The rows of every kind that the double sums cannot decide beside those they
// can: a score at a midpoint between two floats (1 + 2^-24, which rounds to
// even: 1), beside it by less than the bound of the sums (2^-58: a double
// quotient would round to the midpoint and then to 1 where the chain rounds
// to the float above, or below it; 2^-44 for the longest rows), by more (2^-36)
// and far from it (1), with the terms cancelling massively or not, under
// weights of three scales; a score of FLT_MIN, at the midpoint below it,
// beside it, subnormal and zero; scores that overflow or just do not; and
// rows holding an infinity or a NaN. For K of 3 (no room for the pairs) to
// 20,000: CompleteScores and DeflatedCompleteScores (no-op loadings: the
// deflated rows keep their sums) bit for bit equal the plain chain (Score)
// of the row on every path, in batches of 8 and 3; and the prediction of all
// components at once on 1, 2 and 8 threads equals the plain steps.
TEST(NCPLSPredTest, CompleteRowsBesideFloatMidpointsEqualThePlainChains)
{
    using NCExactSum::Path;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<CraftedRow> crafted;
    for (const float omega : {1.0f, 0x1p-20f, 0x1p20f})
        for (const long double e : {0.0L, 0x1p-58L, -0x1p-58L, 0x1p-44L, -0x1p-44L, 0x1p-36L, -0x1p-36L, 1.0L})
            for (const float level : {0.0f, 16.0f, 0x1p20f})
                for (const bool bNegative : {false, true})
                    crafted.push_back({{1.0L, 0x1p-24L, e}, omega, level, bNegative, 0.0f});
    const std::vector<std::vector<long double>> edges = {
        {0x1p-126L}, {0x1p-126L, -0x1p-150L}, {0x1p-126L, -0x1p-149L}, {0x1p-126L, 0x1p-150L}, {0x1p-140L}, {}};
    for (const std::vector<long double>& c : edges)
        for (const float level : {0.0f, 16.0f, 0x1p-90f})
            for (const bool bNegative : {false, true})
                crafted.push_back({c, 0x1p20f, level, bNegative, 0.0f});
    for (const std::vector<long double>& c :
         std::vector<std::vector<long double>>{{0x1p127L, 0x1p126L}, {0x1p127L, 0x1p127L}})
        for (const float level : {0.0f, 16.0f})
            for (const bool bNegative : {false, true})
                crafted.push_back({c, 0x1p-20f, level, bNegative, 0.0f});
    for (const float special : {inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        crafted.push_back({{1.0L, 0x1p-24L}, 1.0f, 16.0f, false, special});
    // The last row of weights 1 holds an infinity at column 1 and its
    // negation at column 2 (terms summing to a NaN).
    crafted.push_back({{1.0L, 0x1p-24L}, 1.0f, 0.0f, false, inf});

    for (const int K : {3, 17, 1000, 20000}) {
        std::mt19937 gen(static_cast<unsigned>(K));
        std::normal_distribution<float> nd;
        // The rows, one group of them per weight scale.
        for (const float omega : {1.0f, 0x1p-20f, 0x1p20f}) {
            std::vector<std::vector<float>> rows;
            for (const CraftedRow& row : crafted)
                if (row.omega == omega && static_cast<int>(row.c.size()) <= K)
                    rows.push_back(CraftedValues(row, K, gen));
            if (omega == 1.0f)
                rows.back()[1] = -inf;
            const int N = static_cast<int>(rows.size());
            FMat X(N, K, 0.0f);
            for (int i = 1; i <= N; ++i)
                for (int j = 1; j <= K; ++j)
                    X(i, j, rows[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]);
            FVec w(K, omega), p(K, 0.0f), t(N, 0.0f);
            for (int i = 1; i <= N; ++i)
                t(i, nd(gen));
            FMat deflated = X;
            deflated.AddVprimV(t, p, -1.0f);
            const NCPLSRowScores scorer(w, K - 1);
            ForEachPath([&](int path) {
                for (const int n : {NCPLSRowScores::kBatch, 3})
                    for (int i0 = 1; i0 <= N; i0 += n) {
                        const int m = std::min(n, N - i0 + 1);
                        const float* in[NCPLSRowScores::kBatch];
                        float scores[NCPLSRowScores::kBatch];
                        for (int b = 0; b < m; ++b)
                            in[b] = X[i0 + b].GetBuffer();
                        scorer.CompleteScores(in, m, scores);
                        for (int b = 0; b < m; ++b)
                            EXPECT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                      std::bit_cast<std::uint32_t>(scorer.Score(X[i0 + b])))
                                << "path " << path << ", K " << K << ", omega " << omega << ", row " << i0 + b;
                        std::vector<std::vector<float>> outs(static_cast<size_t>(m));
                        float* out[NCPLSRowScores::kBatch];
                        float tBefore[NCPLSRowScores::kBatch];
                        for (int b = 0; b < m; ++b) {
                            outs[static_cast<size_t>(b)].assign(static_cast<size_t>(K + 1), 7.0f);
                            out[b] = outs[static_cast<size_t>(b)].data();
                            tBefore[b] = t[i0 + b];
                        }
                        scorer.DeflatedCompleteScores(in, p.GetBuffer(), tBefore, out, m, scores);
                        for (int b = 0; b < m; ++b)
                            EXPECT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                      std::bit_cast<std::uint32_t>(scorer.Score(deflated[i0 + b])))
                                << "path " << path << ", K " << K << ", omega " << omega << ", deflated row " << i0 + b;
                    }
            });
            // The whole prediction: the crafted rows for the first component,
            // deflated by other loadings for the second.
            const int A = 2;
            FMat W(A, K, omega), P(A, K, 0.0f), C(A, 2, 0.0f);
            for (int j = 1; j <= K; ++j) {
                W(2, j, nd(gen));
                P(1, j, nd(gen));
                P(2, j, nd(gen));
            }
            for (int a = 1; a <= A; ++a)
                for (int r = 1; r <= 2; ++r)
                    C(a, r, nd(gen));
            ExpectAllAtOnceAsTheSteps(X, W, P, C, A, true,
                                      "K " + std::to_string(K) + ", omega " + std::to_string(omega));
        }
    }
}

// Scores and predicted Y of all components at once equal the steps on every
// path and thread count where the rows are complete (the deflation fused
// with the scores) and around rows that are not: several chunks of rows with
// short last batches, a row with missing values, a row without values (no
// score: its Y row missing), a Y weight missing (a missing Y column), from
// the start and after two steps (a predicted Y that holds that missing
// column and that missing row before the call).
TEST(NCPLSPredTest, ScoresAndYOfCompleteRowsEqualTheStepsOnEveryPath)
{
    const int N = 301, K = 37, A = 4;
    Problem problem = MakeProblem(N, K, 3, A, 59, [](int i, std::mt19937& g) {
        return i == 200 && std::uniform_real_distribution<float>()(g) < 0.3f;
    });
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    for (int j = 1; j <= K; ++j)
        X(7, j, M);
    C(2, 3, M);
    NCPLSPred steps(&X, &W, &P, &C, 0.9999f);
    std::vector<FVec> want;
    for (int a = 1; a <= A; ++a) {
        steps.CalcNextComponent();
        want.push_back(steps.mT);
    }
    ASSERT_EQ(want[0][7], M);
    ASSERT_GT(steps.mpYPred->GetNumMisVal(), 0);
    ForEachPath([&](int path) {
        cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int nThreads) {
            for (const int iFirstSteps : {0, 2}) {
                NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
                for (int a = 1; a <= iFirstSteps; ++a)
                    pred.CalcNextComponent();
                const std::vector<FVec> T = pred.CalcScoresAndY();
                ASSERT_EQ(T.size(), static_cast<size_t>(A - iFirstSteps));
                for (int a = iFirstSteps; a < A; ++a) {
                    const FVec& t = T[static_cast<size_t>(a - iFirstSteps)];
                    EXPECT_EQ(t.GetNumMisVal(), want[static_cast<size_t>(a)].GetNumMisVal());
                    for (int i = 1; i <= N; ++i)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(t[i]),
                                  std::bit_cast<std::uint32_t>(want[static_cast<size_t>(a)][i]))
                            << "path " << path << ", " << nThreads << " threads, " << iFirstSteps
                            << " steps first, component " << a + 1 << ", row " << i;
                }
                EXPECT_TRUE(SameBitsAndCounts(*pred.mpYPred, *steps.mpYPred))
                    << "path " << path << ", " << nThreads << " threads, " << iFirstSteps << " steps first";
            }
        });
    });
}

// The owning prediction's Y of many rows (its records and cells set on the
// team, and given back there when the prediction goes): on 1, 2, 3 and 8
// threads the Y of one thread, in bits and counts (a missing response
// weight makes a column missing); rows and a whole copy of Y kept elsewhere
// stay valid and writable after the prediction is gone (a matrix of the
// same size made next takes the storage given back: a block freed too early
// is overwritten).
TEST(NCPLSPredTest, OwnedYOfManyRowsIsTheOneThreadYAndOutlivesThePrediction)
{
    const int N = 40000, K = 8, A = 3;
    Problem problem = MakeProblem(N, K, 3, A, 71, [](int, std::mt19937&) { return false; });
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    C(2, 3, M);
    std::unique_ptr<FMat> pWant;
    cv_test::ForEachThreadCount({1}, [&](int) {
        NCPLSPred steps(&X, &W, &P, &C, 0.9999f);
        for (int a = 1; a <= A; ++a)
            steps.CalcNextComponent();
        pWant = std::make_unique<FMat>(*steps.mpYPred);
    });
    const FMat& want = *pWant;
    ASSERT_EQ(want.GetNumMisVal(), N);
    cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int nThreads) {
        for (const int iKeep : {0, 1, 2}) { // nothing, some rows, a copy of Y
            std::vector<FVec> rows;
            std::unique_ptr<FMat> pCopy;
            {
                NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
                EXPECT_EQ(pred.mpYPred->GetNumMisVal(), 0);
                EXPECT_EQ(pred.CalcScoresAndY().size(), static_cast<size_t>(A));
                EXPECT_TRUE(SameBitsAndCounts(*pred.mpYPred, want)) << nThreads << " threads";
                if (iKeep == 1)
                    for (const int i : {1, 2, N / 2, N})
                        rows.push_back((*pred.mpYPred)[i]);
                if (iKeep == 2)
                    pCopy = std::make_unique<FMat>(*pred.mpYPred);
            }
            const FMat next(N, 3, 3.5f, FMat::OneBlockOnTeam{});
            for (size_t k = 0; k < rows.size(); ++k) {
                const int i = std::vector<int>{1, 2, N / 2, N}[k];
                ASSERT_EQ(rows[k].Size(), 3);
                for (int m = 1; m <= 3; ++m)
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(rows[k][m]), std::bit_cast<std::uint32_t>(want[i][m]))
                        << nThreads << " threads, row " << i;
                EXPECT_EQ(rows[k].GetNumMisVal(), 1);
                rows[k](3, 2.0f);
                EXPECT_EQ(rows[k][3], 2.0f);
                EXPECT_EQ(rows[k].GetNumMisVal(), 0);
            }
            if (pCopy) {
                EXPECT_TRUE(SameBitsAndCounts(*pCopy, want)) << nThreads << " threads, the copy";
                (*pCopy)(N, 1, M);
                EXPECT_EQ(pCopy->GetNumMisVal(), N + 1);
            }
        }
    });
}

// The X residuals of both roads that form them in one pass (the prediction's
// with its scores, and NCResidualsAfter from given scores) where no step
// changes a missing count: every row scored, every loading present, X
// complete or with missing values in some rows; rows in several of the
// residual road's chunks with a short last batch, on 1, 2, 3 and 8 threads.
// The rows, their values and every count equal the steps'.
TEST(NCPLSPredTest, ResidualsThatKeepTheCountsOfTheRowsEqualTheSteps)
{
    const int N = 1101, K = 37, A = 3;
    for (const float share : {0.0f, 0.1f}) {
        Problem problem = MakeProblem(N, K, 2, A, 67, [share](int i, std::mt19937& g) {
            return i % 3 == 1 && std::uniform_real_distribution<float>()(g) < share;
        });
        FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
        NCPLSPred steps(&X, &W, &P, &C, 0.9999f);
        FMat T(0, N);
        for (int a = 1; a <= A; ++a) {
            steps.CalcNextComponent();
            T.InsertRow(a, steps.mT);
        }
        ASSERT_EQ(T.GetNumMisVal(), 0);
        ASSERT_EQ(steps.mpXResiduals->GetNumMisVal(), X.GetNumMisVal());
        ASSERT_EQ(X.GetNumMisVal() > 0, share > 0);
        cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int nThreads) {
            const std::string where = std::to_string(nThreads) + " threads, share missing " + std::to_string(share);
            NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
            pred.CalcScoresYAndResiduals();
            EXPECT_TRUE(SameBitsAndCounts(*pred.mpXResiduals, *steps.mpXResiduals)) << where;
            EXPECT_TRUE(SameBitsAndCounts(*pred.mpYPred, *steps.mpYPred)) << where;
            EXPECT_TRUE(SameBitsAndCounts(NCResidualsAfter(X, T, P, A), *steps.mpXResiduals)) << where;
        });
    }
}

// All components at once with the X residuals formed in the same pass:
// scores, predicted Y and X residuals bit for bit (with every missing count)
// those of the component-by-component steps, on every path and thread
// count, in the owning form (X left as it was) and the lending form (the
// caller's X and Y hold the results); several chunks of rows with a short
// last batch, complete rows (the deflation fused with the scores), rows
// with missing values, a row without enough values from the second
// component on (no scores: its residual row missing), loadings of the last and an earlier component with
// missing values (new missing residuals), and a start after a first step.
TEST(NCPLSPredTest, ScoresYAndResidualsInOnePassEqualTheSteps)
{
    const int N = 1101, K = 37, A = 4;
    Problem problem = MakeProblem(N, K, 3, A, 61, [](int i, std::mt19937& g) {
        return i % 11 == 4 && std::uniform_real_distribution<float>()(g) < 0.3f;
    });
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    for (int j = 2; j <= K; ++j)
        X(150, j, M);
    const FMat X0 = X;
    FMat Pholed = P;
    Pholed(2, 5, M);
    Pholed(A, 30, M);
    for (const FMat* pP : {&P, &Pholed})
        for (const int iFirstSteps : {0, 1, A - 1}) {
            const FMat& PP = *pP;
            NCPLSPred steps(&X, &W, &PP, &C, 0.9999f);
            std::vector<FVec> want;
            for (int a = 1; a <= A; ++a) {
                steps.CalcNextComponent();
                want.push_back(steps.mT);
            }
            // Row 150 has a score on the first component only.
            ASSERT_NE(want[0][150], M);
            ASSERT_EQ(want[1][150], M);
            ASSERT_GT(steps.mpXResiduals->GetNumMisVal(), X.GetNumMisVal());
            ForEachPath([&](int path) {
                cv_test::ForEachThreadCount([&](int nThreads) {
                    for (const bool bLend : {false, true}) {
                        const std::string where = "path " + std::to_string(path) + ", " + std::to_string(nThreads) +
                                                  " threads, " + (bLend ? "lent" : "owned") + ", " +
                                                  std::to_string(iFirstSteps) + " steps first" +
                                                  (pP == &Pholed ? ", loadings with missing values" : "");
                        FMat Xlent = X, Ylent(N, 3, 1.0f);
                        std::unique_ptr<NCPLSPred> pPred =
                            bLend ? std::make_unique<NCPLSPred>(Xlent, Ylent, W, PP, C, 0.9999f)
                                  : std::make_unique<NCPLSPred>(&X, &W, &PP, &C, 0.9999f);
                        NCPLSPred& pred = *pPred;
                        for (int a = 1; a <= iFirstSteps; ++a)
                            pred.CalcNextComponent();
                        const std::vector<FVec> T = pred.CalcScoresYAndResiduals();
                        ASSERT_EQ(T.size(), static_cast<size_t>(A - iFirstSteps)) << where;
                        for (int a = iFirstSteps + 1; a <= A; ++a) {
                            const FVec& t = T[static_cast<size_t>(a - iFirstSteps - 1)];
                            const FVec& w = want[static_cast<size_t>(a - 1)];
                            EXPECT_EQ(t.GetNumMisVal(), w.GetNumMisVal()) << where;
                            for (int i = 1; i <= N; ++i)
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(t[i]), std::bit_cast<std::uint32_t>(w[i]))
                                    << where << ", component " << a << ", row " << i;
                        }
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(pred.mT[1]),
                                  std::bit_cast<std::uint32_t>(want[A - 1][1]));
                        EXPECT_EQ(pred.miCompComputed, A);
                        ASSERT_NE(pred.mpXResiduals, nullptr);
                        EXPECT_TRUE(SameBitsAndCounts(*pred.mpXResiduals, *steps.mpXResiduals)) << where;
                        EXPECT_TRUE(SameBitsAndCounts(*pred.mpYPred, *steps.mpYPred)) << where;
                        if (bLend) {
                            EXPECT_EQ(pred.mpXResiduals, &Xlent);
                            EXPECT_TRUE(SameBitsAndCounts(Ylent, *steps.mpYPred)) << where;
                        }
                        // Nothing left: nothing changes.
                        EXPECT_TRUE(pred.CalcScoresYAndResiduals().empty());
                        EXPECT_TRUE(SameBitsAndCounts(*pred.mpXResiduals, *steps.mpXResiduals)) << where;
                    }
                });
            });
        }
    EXPECT_TRUE(SameBitsAndCounts(X, X0));

    // A last step whose result is exactly -99 stores the float below it, as
    // the matrix update: t = 1 / 1 and x2 - t p2 = -98 - 1.
    const FMat x = Make({{1, -98, 5}}), w = Make({{1, 0, 0}}), p = Make({{0, 1, 0.5f}}), c = Make({{2}});
    NCPLSPred one(&x, &w, &p, &c, 0.9999f);
    one.CalcNextComponent();
    ASSERT_EQ((*one.mpXResiduals)[1][2], std::nextafter(M, -std::numeric_limits<float>::infinity()));
    NCPLSPred fused(&x, &w, &p, &c, 0.9999f);
    fused.CalcScoresYAndResiduals();
    EXPECT_TRUE(SameBitsAndCounts(*fused.mpXResiduals, *one.mpXResiduals));
    EXPECT_TRUE(SameBitsAndCounts(x, Make({{1, -98, 5}})));
}

// Rows with missing values scored side by side: every score equals the
// row-by-row score bit for bit, on every path, for rows shorter than, equal
// to and past the vector pieces (one piece, two, two and one column, three,
// the last piece short or whole), groups cut short, rows with 30 % missing,
// one present value, none, exactly as many missing values as allowed and
// one more, zeros and signed zeros, NaN, wide exponent ranges, huge and
// subnormal values, and weights with and without missing values.
TEST(NCPLSPredTest, RowsWithMissingValuesScoredSideBySideEqualTheRowByRowScores)
{
    std::mt19937 gen(71);
    std::normal_distribution<float> nd;
    std::uniform_real_distribution<float> ud;
    std::uniform_int_distribution<int> e(-60, 60);
    for (const int K : {1, 7, 8, 9, 16, 17, 31, 32, 33, 37, 48, 63, 64, 65, 71, 72, 129, 300, 1001}) {
        const int iMaxMissing = K - 1 - K / 3;
        std::vector<FVec> rows;
        for (int kind = 0; kind < 12; ++kind)
            for (int copy = 0; copy < 3; ++copy) {
                FVec x(K, 0.0f);
                for (int j = 1; j <= K; ++j) {
                    float v = nd(gen);
                    if (kind == 3)
                        v = j % 2 == 0 ? -0.0f : 0.0f;
                    else if (kind == 4 && j % 5 == 1)
                        v = std::numeric_limits<float>::quiet_NaN();
                    else if (kind == 5)
                        v = std::ldexp(nd(gen), e(gen));
                    else if (kind == 6)
                        v = 3e36f * nd(gen);
                    else if (kind == 7)
                        v = 1e-41f * nd(gen);
                    bool bMissing = ud(gen) < 0.3f;
                    if (kind == 1)
                        bMissing = j != (K + 1) / 2;
                    else if (kind == 2)
                        bMissing = true;
                    else if (kind == 8)
                        bMissing = j <= iMaxMissing;
                    else if (kind == 9)
                        bMissing = j <= iMaxMissing + 1;
                    else if (kind == 10)
                        bMissing = j == K;
                    x(j, bMissing ? M : v);
                }
                if (x.GetNumMisVal() == 0)
                    x(1, M);
                rows.push_back(x);
            }
        FVec full(K, 0.0f), wide(K, 0.0f), holed(K, 0.0f);
        for (int j = 1; j <= K; ++j) {
            full(j, nd(gen));
            wide(j, std::ldexp(nd(gen), e(gen)));
            holed(j, j % 6 == 2 ? M : nd(gen));
        }
        for (const FVec* w : {&full, &wide, &holed})
            ForEachPath([&](int path) {
                const NCPLSRowScores scorer(*w, iMaxMissing);
                for (int n = 1; n <= NCPLSRowScores::kBatch; ++n)
                    for (size_t r0 = 0; r0 + static_cast<size_t>(n) <= rows.size(); r0 += static_cast<size_t>(n)) {
                        const float* ppRows[NCPLSRowScores::kBatch];
                        int missing[NCPLSRowScores::kBatch];
                        for (int b = 0; b < n; ++b) {
                            ppRows[b] = rows[r0 + static_cast<size_t>(b)].GetBuffer();
                            missing[b] = rows[r0 + static_cast<size_t>(b)].GetNumMisVal();
                        }
                        float t[NCPLSRowScores::kBatch];
                        scorer.MissingScores(ppRows, missing, n, t);
                        for (int b = 0; b < n; ++b) {
                            const float want = scorer.Score(rows[r0 + static_cast<size_t>(b)]);
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(t[b]), std::bit_cast<std::uint32_t>(want))
                                << "path " << path << ", " << K << " columns, " << n << " rows, row "
                                << r0 + static_cast<size_t>(b) << ": " << t[b] << " vs " << want;
                        }
                    }
            });
    }
}

// Rows with missing values deflated as they are scored, in the work storage
// that keeps each slot's present positions from one call to the next: the
// deflated rows equal the matrix update X.AddVprimV(t, p, -1) bit for bit (a
// missing value kept, a result of exactly -99 stored as the float below) and
// every score the row-by-row score of its row, on every path, for the
// lengths around the vector blocks, short and whole batches, in place and
// into other storage. The same storage then scores the deflated rows again
// (positions kept), and again after a slot's row gains a missing value (its
// positions taken afresh), with the slots in another order.
TEST(NCPLSPredTest, RowsWithMissingValuesDeflatedAsTheyAreScoredEqualTheMatrixUpdateThenTheScores)
{
    std::mt19937 gen(59);
    std::normal_distribution<float> nd;
    std::uniform_real_distribution<float> ud;
    const int nRows = NCPLSRowScores::kBatch;
    for (const int K : {1, 7, 8, 9, 17, 63, 64, 65, 72, 129, 300}) {
        const int iMaxMissing = K - 1 - K / 3;
        FMat X(nRows, K, 0.0f);
        FVec w(K, 0.0f), p(K, 0.0f), t(nRows, 0.0f);
        for (int j = 1; j <= K; ++j) {
            w(j, nd(gen));
            p(j, nd(gen));
            for (int i = 1; i <= nRows; ++i) {
                float v = nd(gen);
                if (i == 4)
                    v = j % 2 == 0 ? -0.0f : 0.0f;
                else if (i == 5 && j % 3 == 1)
                    v = std::numeric_limits<float>::quiet_NaN();
                bool bMissing = ud(gen) < 0.3f;
                if (i == 6)
                    bMissing = j != (K + 1) / 2; // one present value
                else if (i == 7)
                    bMissing = true; // none: no score, still deflated
                else if (i == 8)
                    bMissing = j <= iMaxMissing + 1; // one more than allowed
                X(i, j, bMissing ? M : v);
            }
        }
        for (int i = 1; i <= nRows; ++i) {
            if (X[i].GetNumMisVal() == 0)
                X(i, 1, M);
            t(i, nd(gen));
        }
        // Row 1, its last present column: -98 less 1 x 1 is exactly -99.
        if (K > 1) {
            X(1, K, -98.0f);
            p(K, 1.0f);
            t(1, 1.0f);
        }
        FMat want = X;
        want.AddVprimV(t, p, -1.0f);
        const NCPLSRowScores scorer(w, iMaxMissing);
        ForEachPath([&](int path) {
            for (const int n : {1, 3, 5, nRows})
                for (const bool bInPlace : {false, true}) {
                    const std::string where = "path " + std::to_string(path) + ", K " + std::to_string(K) + ", n " +
                                              std::to_string(n) + (bInPlace ? ", in place" : "");
                    std::vector<std::vector<float>> rows(static_cast<size_t>(nRows));
                    std::vector<std::vector<float>> outs(static_cast<size_t>(nRows),
                                                         std::vector<float>(static_cast<size_t>(K + 1), 7.0f));
                    const float* in[nRows];
                    float* out[nRows];
                    float tBefore[nRows], scores[nRows];
                    int missing[nRows], slots[nRows];
                    for (int b = 0; b < n; ++b) {
                        rows[static_cast<size_t>(b)].assign(X[b + 1].GetBuffer(), X[b + 1].GetBuffer() + K + 1);
                        in[b] = rows[static_cast<size_t>(b)].data();
                        out[b] = bInPlace ? rows[static_cast<size_t>(b)].data() : outs[static_cast<size_t>(b)].data();
                        tBefore[b] = t[b + 1];
                        missing[b] = X[b + 1].GetNumMisVal();
                        slots[b] = nRows - 1 - b;
                    }
                    NCPLSRowScores::MissingWork work(K);
                    // The positions taken from the rows before the step.
                    scorer.MissingScores(in, missing, n, scores, &work, slots);
                    for (int b = 0; b < n; ++b)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                  std::bit_cast<std::uint32_t>(scorer.Score(X[b + 1])))
                            << where << ", row " << b << " before";
                    scorer.DeflatedMissingScores(in, p.GetBuffer(), tBefore, out, missing, n, scores, &work, slots);
                    std::vector<FVec> deflated;
                    for (int b = 0; b < n; ++b) {
                        FVec e(K, 0.0f);
                        for (int j = 1; j <= K; ++j) {
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[b][j]),
                                      std::bit_cast<std::uint32_t>(want[b + 1][j]))
                                << where << ", row " << b << ", column " << j;
                            e(j, out[b][j]);
                        }
                        ASSERT_EQ(e.GetNumMisVal(), missing[b]) << where << ", row " << b;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                  std::bit_cast<std::uint32_t>(scorer.Score(want[b + 1])))
                            << where << ", row " << b << " deflated";
                        deflated.push_back(e);
                    }
                    for (int b = n; b < nRows && !bInPlace; ++b)
                        EXPECT_EQ(outs[static_cast<size_t>(b)][1], 7.0f) << where;
                    // The deflated rows again, in reverse order (each row
                    // keeps its slot); then row 0 gains a missing value where
                    // it has one present.
                    for (int round = 0; round < 2; ++round) {
                        if (round == 1) {
                            for (int j = 1; j <= K; ++j)
                                if (deflated[0][j] != M) {
                                    deflated[0](j, M);
                                    break;
                                }
                        }
                        const float* again[nRows];
                        int againMissing[nRows], againSlots[nRows];
                        for (int b = 0; b < n; ++b) {
                            again[b] = deflated[static_cast<size_t>(n - 1 - b)].GetBuffer();
                            againMissing[b] = deflated[static_cast<size_t>(n - 1 - b)].GetNumMisVal();
                            againSlots[b] = slots[n - 1 - b];
                        }
                        scorer.MissingScores(again, againMissing, n, scores, &work, againSlots);
                        for (int b = 0; b < n; ++b)
                            ASSERT_EQ(
                                std::bit_cast<std::uint32_t>(scores[b]),
                                std::bit_cast<std::uint32_t>(scorer.Score(deflated[static_cast<size_t>(n - 1 - b)])))
                                << where << ", round " << round << ", row " << n - 1 - b;
                    }
                    // Rows not kept: the same scores, with the positions
                    // taken before the step and without them.
                    for (const bool bPositions : {true, false}) {
                        std::vector<std::vector<float>> copies(static_cast<size_t>(n));
                        for (int b = 0; b < n; ++b) {
                            copies[static_cast<size_t>(b)].assign(X[b + 1].GetBuffer(), X[b + 1].GetBuffer() + K + 1);
                            in[b] = copies[static_cast<size_t>(b)].data();
                            out[b] =
                                bInPlace ? copies[static_cast<size_t>(b)].data() : outs[static_cast<size_t>(b)].data();
                        }
                        NCPLSRowScores::MissingWork fresh(K);
                        if (bPositions)
                            scorer.MissingScores(in, missing, n, scores, &fresh, slots);
                        std::fill(scores, scores + nRows, 7.0f);
                        scorer.DeflatedMissingScores(in, p.GetBuffer(), tBefore, out, missing, n, scores, &fresh, slots,
                                                     false);
                        for (int b = 0; b < n; ++b)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(scores[b]),
                                      std::bit_cast<std::uint32_t>(scorer.Score(want[b + 1])))
                                << where << ", row " << b << " not kept" << (bPositions ? ", positions known" : "");
                    }
                }
        });
    }
}

// Rows with 30 % missing values: the scores, the predicted Y and the X
// residuals of every road (the steps, the scores and Y alone, the one pass)
// on every path and on 1, 2 and 8 threads equal bit for bit those of the
// steps on the plain path and one thread (rows scored one by one, the
// matrix update), for loadings with and without missing values and for
// weights with missing values.
TEST(NCPLSPredTest, RowsWithMissingValuesGiveThePlainStepsOnEveryPathAndThreadCount)
{
    const int N = 157, K = 300, A = 4;
    Problem problem = MakeProblem(
        N, K, 3, A, 73, [](int, std::mt19937& g) { return std::uniform_real_distribution<float>()(g) < 0.3f; });
    FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
    // Row 40 has a score on the first component only.
    for (int j = 2; j <= K; ++j)
        X(40, j, M);
    FMat Pholed = P, Wholed = W;
    Pholed(2, 9, M);
    Wholed(1, 5, M);
    Wholed(3, 200, M);
    const std::pair<const FMat*, const FMat*> models[] = {{&W, &P}, {&W, &Pholed}, {&Wholed, &P}};
    for (const auto& model : models) {
        const FMat* const pW = model.first;
        const FMat* const pP = model.second;
        const FMat& PP = *pP;
        const FMat& WW = *pW;
        ASSERT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
        std::vector<FVec> want;
        FMat wantE, wantY;
        cv_test::ForEachThreadCount({1}, [&](int) {
            NCPLSPred steps(&X, &WW, &PP, &C, 0.9999f);
            for (int a = 1; a <= A; ++a) {
                steps.CalcNextComponent();
                want.push_back(steps.mT);
            }
            wantE = *steps.mpXResiduals;
            wantY = *steps.mpYPred;
        });
        NCExactSum::ResetPath();
        ASSERT_NE(want[0][40], M);
        ASSERT_EQ(want[1][40], M);
        ForEachPath([&](int path) {
            cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
                for (int road = 0; road < 3; ++road) {
                    const std::string where = "path " + std::to_string(path) + ", " + std::to_string(nThreads) +
                                              " threads, road " + std::to_string(road) +
                                              (pP == &Pholed ? ", loadings with missing values" : "") +
                                              (pW == &Wholed ? ", weights with missing values" : "");
                    NCPLSPred pred(&X, &WW, &PP, &C, 0.9999f);
                    std::vector<FVec> T;
                    if (road == 0) {
                        for (int a = 1; a <= A; ++a) {
                            pred.CalcNextComponent();
                            T.push_back(pred.mT);
                        }
                    } else {
                        T = road == 1 ? pred.CalcScoresAndY() : pred.CalcScoresYAndResiduals();
                    }
                    ASSERT_EQ(T.size(), static_cast<size_t>(A)) << where;
                    for (int a = 1; a <= A; ++a) {
                        const FVec& t = T[static_cast<size_t>(a - 1)];
                        EXPECT_EQ(t.GetNumMisVal(), want[static_cast<size_t>(a - 1)].GetNumMisVal()) << where;
                        for (int i = 1; i <= N; ++i)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(t[i]),
                                      std::bit_cast<std::uint32_t>(want[static_cast<size_t>(a - 1)][i]))
                                << where << ", component " << a << ", row " << i;
                    }
                    EXPECT_TRUE(SameBitsAndCounts(*pred.mpYPred, wantY)) << where;
                    if (road != 1) {
                        ASSERT_NE(pred.mpXResiduals, nullptr);
                        EXPECT_TRUE(SameBitsAndCounts(*pred.mpXResiduals, wantE)) << where;
                    }
                }
            });
        });
    }
}

// Rows with missing values of many widths (one value to past several
// vector pieces, widths on and beside multiples of 8 and 16): the scores,
// the predicted Y and the X residuals of the scores-and-Y road and of the
// one pass equal bit for bit those of the steps on the plain path and one
// thread, on every path and on 1, 2 and 8 threads; with -0 and NaN among the
// values and a deflation that gives exactly -99 (stored as the float below
// it).
TEST(NCPLSPredTest, RowsWithMissingValuesOfEveryWidthGiveThePlainSteps)
{
    const int N = 37, A = 3;
    for (const int K : {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 47, 64, 65, 129, 300}) {
        Problem problem = MakeProblem(N, K, 2, A, 97 + static_cast<unsigned>(K), [](int, std::mt19937& g) {
            return std::uniform_real_distribution<float>()(g) < 0.3f;
        });
        FMat &X = problem.X, &W = problem.W, &P = problem.P, &C = problem.C;
        for (int j = 1; j <= K; ++j) {
            if (X[3][j] != M)
                X(3, j, j % 2 == 0 ? -0.0f : 0.0f);
            if (j % 3 == 1 && X[4][j] != M)
                X(4, j, std::numeric_limits<float>::quiet_NaN());
        }
        // Row 2 scores exactly 1 on the first component (the weights e1,
        // its first value 1); its last value, -98, less 1 x 1 is then -99.
        if (K >= 3) {
            for (int j = 1; j <= K; ++j)
                W(1, j, j == 1 ? 1.0f : 0.0f);
            X(2, 1, 1.0f);
            X(2, 2, M);
            X(2, K, -98.0f);
            P(1, K, 1.0f);
        }
        ASSERT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
        std::vector<FVec> want;
        FMat wantE, wantY;
        cv_test::ForEachThreadCount({1}, [&](int) {
            NCPLSPred steps(&X, &W, &P, &C, 0.9999f);
            for (int a = 1; a <= A; ++a) {
                steps.CalcNextComponent();
                want.push_back(steps.mT);
                if (a == 1 && K >= 3) {
                    // The case the row was made for.
                    ASSERT_EQ(steps.mT[2], 1.0f) << "K " << K;
                    ASSERT_EQ((*steps.mpXResiduals)[2][K], std::nextafter(M, -std::numeric_limits<float>::infinity()))
                        << "K " << K;
                }
            }
            wantE = *steps.mpXResiduals;
            wantY = *steps.mpYPred;
        });
        NCExactSum::ResetPath();
        ForEachPath([&](int path) {
            cv_test::ForEachThreadCount({1, 2, 8}, [&](int nThreads) {
                for (const bool bResiduals : {false, true}) {
                    const std::string where = "K " + std::to_string(K) + ", path " + std::to_string(path) + ", " +
                                              std::to_string(nThreads) + " threads" +
                                              (bResiduals ? ", one pass" : ", scores and Y");
                    NCPLSPred pred(&X, &W, &P, &C, 0.9999f);
                    const std::vector<FVec> T = bResiduals ? pred.CalcScoresYAndResiduals() : pred.CalcScoresAndY();
                    ASSERT_EQ(T.size(), static_cast<size_t>(A)) << where;
                    for (int a = 1; a <= A; ++a) {
                        const FVec& t = T[static_cast<size_t>(a - 1)];
                        const FVec& w = want[static_cast<size_t>(a - 1)];
                        EXPECT_EQ(t.GetNumMisVal(), w.GetNumMisVal()) << where;
                        for (int i = 1; i <= N; ++i)
                            ASSERT_EQ(BitsUpToNaNSign(t[i]), BitsUpToNaNSign(w[i]))
                                << where << ", component " << a << ", row " << i;
                    }
                    ExpectSameUpToNaNSign(*pred.mpYPred, wantY, where + ", Y");
                    if (bResiduals) {
                        ASSERT_NE(pred.mpXResiduals, nullptr);
                        ExpectSameUpToNaNSign(*pred.mpXResiduals, wantE, where + ", X residuals");
                    }
                }
            });
        });
    }
}

// Chunks handed to whichever thread asks: every index exactly once, each
// thread's set-up once; an exception stops the handing out and the one of
// the lowest chunk reaches the caller, whatever the thread count.
TEST(CVParallelTest, ChunksCoverEveryIndexOnceAndTheLowestExceptionWins)
{
    cv_test::ForEachThreadCount({1, 2, 8}, [](int nThreads) {
        for (const int n : {0, 1, 127, 1000})
            for (const int chunk : {1, 7, 128}) {
                std::vector<std::atomic<int>> seen(static_cast<size_t>(n + 1));
                std::atomic<int> setUps{0};
                NCCVParallel::ForEachChunk(n, chunk, [&](auto&& next) {
                    ++setUps;
                    int first = 0, count = 0;
                    while (next(first, count)) {
                        EXPECT_TRUE(count >= 1 && count <= chunk && (first - 1) % chunk == 0);
                        for (int i = first; i < first + count; ++i)
                            ++seen[static_cast<size_t>(i)];
                    }
                });
                for (int i = 1; i <= n; ++i)
                    ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1)
                        << nThreads << " threads, n " << n << ", chunk " << chunk << ", index " << i;
                EXPECT_LE(setUps.load(), n == 0 ? 0 : nThreads);
            }
        for (int rep = 0; rep < 20; ++rep)
            try {
                NCCVParallel::ForEachChunk(1000, 10, [](auto&& next) {
                    int first = 0, count = 0;
                    while (next(first, count)) {
                        if (first + count > 900)
                            throw std::out_of_range("late chunk");
                        if (first == 31)
                            throw std::invalid_argument("chunk of 31");
                    }
                });
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "chunk of 31") << nThreads << " threads";
            }
    });
}

// The loops of the predictions and cross-validations: an exception raised
// on any thread reaches the caller as that exception, the one of the lowest
// block or index when several threads fail.
TEST(CVParallelTest, ExceptionsInsideTheLoopReachTheCaller)
{
    cv_test::ForEachThreadCount([](int n) {
        std::vector<int> seen(100, 0);
        NCCVParallel::ForEachBlock(100, [&](int first, int count) {
            for (int i = first; i < first + count; ++i)
                ++seen[static_cast<size_t>(i - 1)];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 100) << n << " threads";

        // The runtime may give a smaller team than asked for; whatever the
        // blocks, the exception of the block holding index 1 is the one seen.
        try {
            NCCVParallel::ForEachBlock(100, [](int first, int count) {
                if (first == 1)
                    throw std::invalid_argument("first block");
                if (first + count > 90)
                    throw std::out_of_range("last block");
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "first block") << n << " threads";
        }

        try {
            NCCVParallel::ForEachIndex(10, [](int i) {
                if (i == 3 || i == 8)
                    throw std::runtime_error("round " + std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "round 3");
        }
    });
}
// A weight vector of zeros (over its present weights) leaves no divisor: no
// observation can be scored, complete or not, so every score is missing and
// with it the observation's predicted Y and X residuals, on every path (a
// 0 / 0 would give NaN scores and a NaN prediction).
TEST(NCPLSPredTest, AWeightVectorOfZerosScoresNoObservation)
{
    const int N = 40, K = 24;
    std::mt19937 gen(91);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    FMat X(N, K, 0.0f), P(1, K, 0.0f), C = Make({{0.5f, -1.25f}});
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j)
            X(i, j, i > 30 && (i + j) % 3 == 0 ? M : value(gen)); // rows 31 to 40 incomplete
    for (int j = 1; j <= K; ++j)
        P(1, j, value(gen));
    FMat W(1, K, 0.0f), Wholed(1, K, 0.0f);
    Wholed(1, 5, M);
    ForEachPath([&](int path) {
        for (const FMat* pW : {&W, &Wholed}) {
            NCPLSPred pred(&X, pW, &P, &C, 0.9999f);
            pred.CalcNextComponent();
            for (int i = 1; i <= N; ++i) {
                EXPECT_EQ(pred.mT[i], M) << "path " << path << " row " << i;
                for (int m = 1; m <= 2; ++m)
                    EXPECT_EQ((*pred.mpYPred)[i][m], M) << "path " << path << " row " << i;
                for (int j = 1; j <= K; ++j)
                    EXPECT_EQ((*pred.mpXResiduals)[i][j], M) << "path " << path << " row " << i;
            }
            EXPECT_EQ(pred.mT.GetNumMisVal(), N);
            EXPECT_EQ(pred.mpYPred->GetNumMisVal(), 2 * N);
        }
    });
}
} // namespace
} // namespace kr_test_PLSPredictionTest
