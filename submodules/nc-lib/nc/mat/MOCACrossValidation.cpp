/*
 * Decides by cross-validation how many joint components two blocks share, and tabulates that count
 * over the block pairs. For each pair, every observation group is held out once while GetTWP fits
 * weights to the cross-product of the remaining rows. The held-out rows are then predicted from
 * those weights, one component at a time, and the predictions of all groups are collected in two
 * full-size matrices. A component counts as long as the cross-product of these matrices comes
 * closer to that of the data by at least the threshold.
 */
#include "nc/mat/MOCACrossValidation.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "nc/mat/MOCANumerics.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace
{
using FMatrix = NCDataMatrix<float>;

constexpr int kMaxCVIterations = 200;

// Sum of |A_ij - B_ij| (B may be empty: then of |A_ij|), in double precision.
double AbsoluteDifference(const FMatrix& A, const FMatrix* pB)
{
    double s = 0.0;
    // B is indexed with A's sizes, so it must have at least as many rows and columns.
    for (int i = 1; i <= A.SizeRows(); ++i)
        for (int j = 1; j <= A.SizeColumns(); ++j)
            s += std::fabs(static_cast<double>(A[i][j]) - (pB ? static_cast<double>((*pB)[i][j]) : 0.0));
    return s;
}

FMatrix Rows(const FMatrix& X, const std::vector<std::int32_t>& rows)
{
    FMatrix R = X;
    R.ReduceRows(rows.begin(), rows.end());
    return R;
}

FMatrix Transposed(FMatrix M)
{
    M.Transpose();
    return M;
}
} // namespace

// Gets the weights of both blocks from one PCA of X1'X2, so row a of rFirst.mW and row a of
// rSecond.mW belong to the same component. GetTP then derives scores and loadings from each block
// and its own weights.
void GetTWP(const FMatrix& X1, const FMatrix& X2, int A, TPWData& rFirst, TPWData& rSecond, NCProgress& rProgress)
{
    const FMatrix C = X1.MatrixMultiply(X2, true, false, true);
    rFirst.mW.Clear();
    rSecond.mW.Clear();
    PCA(C, rFirst.mW, rSecond.mW, &rProgress, A, 1e-6, nullptr, kMaxCVIterations);
    // Without a component the scores and loadings are emptied too, so a caller can test mT alone
    // and finds no values left from an earlier call.
    if (rFirst.mW.SizeRows() == 0 || rFirst.mW.SizeColumns() == 0) {
        rFirst.mT.Clear();
        rFirst.mP.Clear();
        rSecond.mT.Clear();
        rSecond.mP.Clear();
        return;
    }
    // Only the first block's weights are rescaled here; the second block's stay as PCA returned
    // them.
    NormalizeRows(rFirst.mW);
    GetTP(X1, rFirst.mW, rFirst.mT, rFirst.mP);
    GetTP(X2, rSecond.mW, rSecond.mT, rSecond.mP);
}

int CrossValidationJointTwoBlocks(const FMatrix& X1, const FMatrix& X2, int maxA, double dThreshold,
                                  NCProgress& rProgress, const NCIntegralVector<int, kMisInt>& obsGroups)
{
    const int N = X1.SizeRows();
    DV_PRECONDITION(X2.SizeRows() == N && obsGroups.Size() == N);
    const int K1 = X1.SizeColumns(), K2 = X2.SizeColumns();
    if (N == 0 || K1 == 0 || K2 == 0)
        return 0;
    const FMatrix C = X1.MatrixMultiply(X2, true, false, true);
    // S0 is the divisor of the fit measure below, so a zero, infinite or NaN sum has to end the
    // pair here.
    const double S0 = AbsoluteDifference(C, nullptr);
    // Blocks without a cross-product share nothing to agree on.
    if (!(S0 > 0.0) || !std::isfinite(S0))
        return 0;
    const int A0 = std::min({maxA, K2, N, K1});

    std::set<int> values;
    for (int i = 1; i <= N; ++i)
        values.insert(obsGroups[i]);
    std::vector<CVGroups2> groups;
    int A = A0;
    for (const int g : values) {
        CVGroups2 cv;
        // Row numbers are 1-based and ascending, and each observation falls into the test part of
        // exactly one group.
        for (int i = 1; i <= N; ++i)
            (obsGroups[i] == g ? cv.mTest : cv.mTraining).mvecRows.push_back(i);
        cv.mTraining.mBlock1.mX = Rows(X1, cv.mTraining.mvecRows);
        cv.mTraining.mBlock2.mX = Rows(X2, cv.mTraining.mvecRows);
        cv.mTest.mBlock1.mX = Rows(X1, cv.mTest.mvecRows);
        cv.mTest.mBlock2.mX = Rows(X2, cv.mTest.mvecRows);
        // The limit shrinks to the smallest training part: with 10 rows in two groups of 5, no
        // model is asked for more than 5 components.
        A = std::min(A, static_cast<int>(cv.mTraining.mvecRows.size()));
        groups.push_back(std::move(cv));
    }

    // With A = 0 (a group without training rows) the first round's model has
    // no component and ends the pair with 0, after that round is reported.
    rProgress.SetRangeInternal(0.0F, static_cast<float>(groups.size()));
    int Amin = A;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        CVGroups2& cv = groups[k];
        rProgress.SetValueInternal(static_cast<float>(k));
        rProgress.PushSubRangeInternal(static_cast<float>(k), static_cast<float>(k + 1), std::string());
        TPWData first, second;
        try {
            GetTWP(cv.mTraining.mBlock1.mX, cv.mTraining.mBlock2.mX, A, first, second, rProgress);
        } catch (...) {
            // Undoes the push above before the exception travels on, so the progress ranges stay
            // paired.
            rProgress.PopSubRange();
            throw;
        }
        rProgress.PopSubRange();
        if (first.mT.SizeRows() == 0 || first.mT.SizeColumns() == 0)
            return 0;
        // Scores are kept with one row per component, like the weights, so that [a] picks
        // component a from both in the prediction loop.
        cv.mTraining.mBlock1.mT = Transposed(first.mT);
        cv.mTraining.mBlock2.mT = Transposed(second.mT);
        cv.mTraining.mBlock1.mW = first.mW;
        cv.mTraining.mBlock2.mW = second.mW;
        cv.mTest.mBlock1.mT = Transposed(cv.mTest.mBlock1.mX.MatrixMultiply(first.mW, false, true, true));
        cv.mTest.mBlock2.mT = Transposed(cv.mTest.mBlock2.mX.MatrixMultiply(second.mW, false, true, true));
        // A group's model may hold fewer components than asked for; the smallest count keeps index
        // a valid in every group below.
        Amin = std::min(Amin, cv.mTraining.mBlock1.mT.SizeRows());
    }
    if (Amin == 0)
        return 0;

    FMatrix R1(N, K1, 0.0F), R2(N, K2, 0.0F);
    double previous = 0.0;
    // R1 and R2 accumulate: after round a they hold the predictions from components 1 to a, each
    // row predicted by the model that was fitted without it.
    for (int a = 1; a <= Amin; ++a) {
        for (const CVGroups2& cv : groups) {
            const auto& rows = cv.mTest.mvecRows;
            if (rows.empty())
                continue;
            const FMatrix E1 = MulVecs(cv.mTest.mBlock1.mT[a], cv.mTraining.mBlock1.mW[a], true, false);
            const FMatrix E2 = MulVecs(cv.mTest.mBlock2.mT[a], cv.mTraining.mBlock2.mW[a], true, false);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Row s of the group's prediction belongs to row r of the whole block, since the
                // test matrices were cut out in the order of mvecRows.
                const int r = rows[i], s = static_cast<int>(i) + 1;
                for (int j = 1; j <= K1; ++j)
                    R1(r, j, R1[r][j] + E1[s][j]);
                for (int j = 1; j <= K2; ++j)
                    R2(r, j, R2[r][j] + E2[s][j]);
            }
        }
        const FMatrix R12 = R1.MatrixMultiply(R2, true, false, true);
        // 1 means the data's cross-product is reproduced exactly, 0 no better than a zero matrix,
        // and worse predictions go below 0. With S0 = 200 and a remaining difference of 50, q is
        // 0.75.
        const double q = 1.0 - AbsoluteDifference(R12, &C) / S0;
        if (a == 1 && q < dThreshold)
            return 0;
        // The gain over the previous round decides, not q itself: with a threshold of 0.01 and q
        // of 0.50, 0.60 and 0.605, the third component gains 0.005 and the result is 2.
        if (a >= 2 && q - previous < dThreshold)
            return a - 1;
        previous = q;
    }
    return Amin;
}

std::vector<std::vector<std::int32_t>> CrossValidateJointComponents(const std::vector<FMatrix>& blocks,
                                                                    NCProgress& rProgress,
                                                                    const NCIntegralVector<int, kMisInt>& obsGroups)
{
    const int nB = static_cast<int>(blocks.size());
    std::vector<std::vector<std::int32_t>> table(blocks.size(), std::vector<std::int32_t>(blocks.size(), 0));
    rProgress.SetRangeInternal(0.0F, static_cast<float>(nB));
    for (int a = 0; a < nB; ++a) {
        rProgress.SetValueInternal(static_cast<float>(a));
        rProgress.PushSubRangeInternal(static_cast<float>(a), static_cast<float>(a + 1), std::string());
        // Set after the push, so this range subdivides block a's share of the progress; for the
        // last block it is empty and the inner loop does not run.
        rProgress.SetRangeInternal(static_cast<float>(a + 1), static_cast<float>(nB));
        for (int b = a + 1; b < nB; ++b) {
            rProgress.SetValueInternal(static_cast<float>(b));
            rProgress.PushSubRangeInternal(static_cast<float>(b), static_cast<float>(b + 1), std::string());
            // At most 9 components per pair, each of which must raise the fit by at least 0.01.
            const int n =
                CrossValidationJointTwoBlocks(blocks[static_cast<std::size_t>(a)], blocks[static_cast<std::size_t>(b)],
                                              9, 0.01, rProgress, obsGroups);
            rProgress.PopSubRange();
            table[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = n;
            // The count is mirrored, so the order of the two indices does not matter to a reader;
            // the diagonal stays 0.
            table[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] = n;
        }
        rProgress.PopSubRange();
    }
    return table;
}
