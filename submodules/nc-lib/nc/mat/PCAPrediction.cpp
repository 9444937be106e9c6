/*
 * Projects observations onto stored component loadings, then takes the components out of the data
 * one at a time. The constructor copies both matrices and fills the scores at once, while the
 * residuals still equal the input. Each later residual step subtracts one score-loading product in
 * place and advances a counter, so scores recomputed after that start from the reduced residuals.
 * Scores keep one row per component and residuals one row per observation, which decides how
 * observations are removed.
 */
#include "nc/mat/PCAPrediction.h"

#include <memory>
#include <vector>

#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/ScoreEstimator.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

NCPCAPred::NCPCAPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pP, int iMaxIterations, float fTolerance)
    : mResiduals(*pX), mScores(pP->SizeRows(), pX->SizeRows(), kMis), mLoadings(*pP), mfTolerance(fTolerance)
{
    // Loadings without rows pass with any column count, since no component is then projected.
    DV_PRECONDITION(pX->SizeColumns() == pP->SizeColumns() || pP->SizeRows() == 0);
    CalculateScores(iMaxIterations);
}

void NCPCAPred::CalculateScores(int iMaxIterations)
{
    const int N = mResiduals.SizeRows();
    const int A = mLoadings.SizeRows();
    // No observations: nothing to score.
    if (N == 0)
        return;
    const ScoreEstimator estimator(mLoadings, iMaxIterations);
    // Reading row 1 relies on the return above for an empty matrix; K is a float so that the
    // missing share below is a fraction, not an integer quotient.
    const float K = static_cast<float>(mResiduals[1].Size());
    // Every thread writes the scores of its own observations straight into
    // the score rows; the missing counts are taken afterwards.
    mScores.ForceUnlink();
    const std::unique_ptr<float*[]> pScoreRows(NCDataMatrix<float>::GetMatrixAsPointerPointer(mScores));
    float* const* ppScores = pScoreRows.get();
    constexpr int kBatch = ScoreEstimator::kBatchRows;
    // A whole number of batches, so a full chunk of complete rows leaves no remainder for the
    // one-by-one path.
    constexpr int kChunkRows = 32 * kBatch;
    // Chunks of observations go to whichever thread is free; each
    // observation's scores are formed in the same operations whichever it is.
    NCCVParallel::ForEachChunk(N, kChunkRows, [&](auto&& next) {
        NCDataVector<float> t(A, kMis);
        auto OneRow = [&](int i) {
            estimator.GetT(t, mResiduals[i]);
            for (int a = 1; a <= A; ++a)
                ppScores[a][i] = t[a];
        };
        // Complete observations are projected a batch at a time.
        int batch[kBatch];
        int nBatch = 0;
        std::vector<float> batchScores(static_cast<size_t>(kBatch) * A);
        int first = 0, count = 0;
        while (next(first, count)) {
            for (int i = first; i < first + count; ++i) {
                // The limit itself still passes: with K = 4 and a tolerance of 0.5, two missing
                // values are scored and three are not.
                const NCDataVector<float>& x = mResiduals[i];
                // A recomputation also blanks a row scored before.
                if (static_cast<float>(x.GetNumMisVal()) / K > mfTolerance) {
                    for (int a = 1; a <= A; ++a)
                        ppScores[a][i] = kMis;
                    continue;
                }
                if (A == 0)
                    continue;
                if (x.GetNumMisVal() > 0) {
                    OneRow(i);
                    continue;
                }
                // Batched rows need not be adjacent: if row 2 of rows 1 to 3 has a gap, the batch
                // holds 1 and 3.
                batch[nBatch++] = i;
                if (nBatch < kBatch)
                    continue;
                const float* rows[kBatch];
                float* scores[kBatch];
                for (int b = 0; b < kBatch; ++b) {
                    rows[b] = mResiduals[batch[b]].GetBuffer();
                    scores[b] = batchScores.data() + static_cast<size_t>(b) * A;
                }
                if (estimator.ProjectCompleteRows(rows, scores)) {
                    for (int b = 0; b < kBatch; ++b)
                        for (int a = 1; a <= A; ++a)
                            ppScores[a][batch[b]] = scores[b][a - 1];
                } else {
                    // A refused batch is redone row by row, and nothing from batchScores is used.
                    for (int b = 0; b < kBatch; ++b)
                        OneRow(batch[b]);
                }
                nBatch = 0;
            }
            // Complete rows left over at the end of a chunk are too few for a batch.
            for (int b = 0; b < nBatch; ++b)
                OneRow(batch[b]);
            nBatch = 0;
        }
    });
    mScores.RecountMisVal();
}

void NCPCAPred::CalcNextResidual()
{
    const int a = miNumRemoved + 1;
    DV_PRECONDITION_MSG(a <= mLoadings.SizeRows() && a <= mScores.SizeRows(), "no component left to remove");
    mResiduals.AddVprimV(mScores[a], mLoadings[a], -1.0f);
    miNumRemoved = a;
}

void NCPCAPred::RemoveObservations(const NCIntegralVector<int, kMisInt>& rIndices)
{
    // The strict comparison rejects duplicates as well: 3, 3 fails, while a single index passes.
    for (int i = 2; i <= rIndices.Size(); ++i)
        DV_PRECONDITION_MSG(rIndices[i - 1] < rIndices[i], "rIndecies.IsSorted()");
    if (rIndices.Size() == 0)
        return;
    mResiduals.RemoveRows(rIndices);
    // Observations are columns here, so they become rows for the removal: with 2 components and 5
    // observations, dropping two goes from 2 x 5 to 5 x 2, 3 x 2 and back to 2 x 3.
    mScores.Transpose();
    mScores.RemoveRows(rIndices);
    mScores.Transpose();
}
