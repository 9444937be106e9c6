#include "nc/mat/PCAPrediction.h"

#include <exception>

#include "nc/mat/CVParallel.h"
#include "nc/mat/ScoreEstimator.h"
#include "utl/Precondition.h"

NCPCAPred::NCPCAPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pP, int iMaxIterations, float fTolerance)
    : mResiduals(*pX), mScores(pP->SizeRows(), pX->SizeRows(), -99.0f), mLoadings(*pP), mfTolerance(fTolerance)
{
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
    const float K = static_cast<float>(mResiduals[1].Size());
    NCCVParallel::ForEachBlock(N, [&](int first, int count) {
        NCDataVector<float> t(A, -99.0f);
        for (int i = first; i < first + count; ++i) {
            const NCDataVector<float>& x = mResiduals[i];
            const bool bBlank = static_cast<float>(x.GetNumMisVal()) / K > mfTolerance;
            if (!bBlank)
                estimator.GetT(t, x);
            // The score matrix keeps shared missing-value counts: one writer
            // at a time. Nothing may be thrown out of the critical section.
            std::exception_ptr error;
#pragma omp critical(NCPCAPredScores)
            {
                try {
                    for (int a = 1; a <= A; ++a)
                        mScores(a, i, bBlank ? -99.0f : t[a]);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            if (error)
                std::rethrow_exception(error);
        }
    });
}

void NCPCAPred::CalcNextResidual()
{
    const int a = miNumRemoved + 1;
    DV_PRECONDITION_MSG(a <= mLoadings.SizeRows() && a <= mScores.SizeRows(), "no component left to remove");
    mResiduals.AddVprimV(mScores[a], mLoadings[a], -1.0f);
    miNumRemoved = a;
}

void NCPCAPred::RemoveObservations(const NCIntegralVector<int, -99>& rIndices)
{
    for (int i = 2; i <= rIndices.Size(); ++i)
        DV_PRECONDITION_MSG(rIndices[i - 1] < rIndices[i], "rIndecies.IsSorted()");
    if (rIndices.Size() == 0)
        return;
    mResiduals.RemoveRows(rIndices);
    mScores.Transpose();
    mScores.RemoveRows(rIndices);
    mScores.Transpose();
}
