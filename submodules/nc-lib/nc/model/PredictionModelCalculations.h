// Statistics that a fitted model and a prediction of new observations compute
// in the same way: DModX and its degrees of freedom, Hotelling's T2, standard
// errors of prediction, observation leverages and jack-knife deviations.
//
// 1. Every input is an argument, so training rows and new rows are judged by
//    the same arithmetic; nothing here keeps state.
// 2. A statistic that cannot be formed is -99 (the missing value); nothing
//    here divides by zero or returns a NaN for missing or degenerate input.
// 3. Row statistics may run on several threads; each row is computed by one
//    thread in a fixed order, so the bits do not depend on the thread count.
//
// Matrices are 1-based. Residual matrices have one row per observation and
// one column per X term; score matrices are stored transposed (row a is the
// score vector of component a, one column per observation).
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class BoolVector;
class ColumnTerms;
class ModelPredictionBase;
class ModelProject;

using IntegerList = std::list<int>;

class PredictionModelCalculations
{
public:
    // Degrees of freedom of one DModX value of a row with K present values.
    // Without correction K - A (may be zero or negative); with it the value
    // shrinks by (N - A - c) / N, 0 when N - A - c < 1.
    static float GetDModDF(int A, int K, bool bCorrect, int N, bool bCentred);

    // Degrees of freedom for the F test of PModX: the variable count is damped
    // above min(cap, 100) to that plus the square root of the excess.
    static float GetDModDF_F(int A, int K, bool bCorrect, int N, bool bCentred, float fCap);

    // The factor that makes the mean square of the weights used for one
    // residual row equal to 1; dSumSqWeights is the sum of squares of every
    // present weight, computed once by the caller. -99 when no weight is used.
    static float GetMPowNormalisationWeight(double dSumSqWeights, const NCDataVector<float>& rWeights,
                                            const NCDataVector<float>& rRow);

    // DModX of every row of E: sqrt(SS / DF), optionally with the row's
    // values weighted and the weights normalised per row. pCorrect selects the
    // degrees-of-freedom correction per row (all rows when null). -99 for a
    // row with no degrees of freedom, no values or no usable weight.
    static NCDataVector<float> CalculateDMod(const NCDataMatrix<float>& E, int A, bool bCentred, int N,
                                             const BoolVector* pCorrect, const NCDataVector<float>* pWeights);

    // Hotelling's T2 per observation (column of T) into rResult, which the
    // caller sizes: sum over the first A components of (t - m)^2 / (ss / factor).
    // m is fCentre unless that is -99, else the component's centre. A factor
    // of 0 gives -99 everywhere; A <= 0 gives 0; a missing score or score SS
    // gives -99 for that observation.
    static void CalculateT2(NCDataVector<float>& rResult, int A, const NCDataMatrix<float>& T,
                            const NCDataVector<float>& rCentres, const NCDataVector<float>& rScoreSS,
                            long double factor, float fCentre);

    // Standard error of a prediction per observation:
    // sqrt((1 + sum_a (t - m)^2 / v_a) * s / n). A result that is not a
    // finite normal number or zero, a missing score variance or a missing s
    // gives -99.
    static NCDataVector<float> GetSErr(int A, int n, const NCDataMatrix<float>& T, const NCDataVector<float>& rScoreVar,
                                       const NCDataVector<float>& rCentres, float s);

    // Leverages: row i, column k is t' (Ti Ti')^-1 t with Ti the first i rows
    // of T and t observation k's scores. Missing scores are left out of the
    // products; a singular Ti Ti' leaves its row -99.
    static NCDataMatrix<float> GetOLev(const NCDataMatrix<float>& T);

    // Per column sqrt(SS about the mean / d): d = fDivisor when positive, else
    // the present count - 1; -99 when d <= 0 or the column is all missing.
    // With one row per cross-validation round and fDivisor = G / (G - 1) this
    // is the jack-knife deviation sqrt((G - 1) / G * SS); one round gives 0.
    // A null matrix gives an empty vector.
    static NCDataVector<float> CalcColumnStdDev(const NCDataMatrix<float>* M, float fDivisor);
    // Divides every column of M by its standard deviation about its mean
    // with (present values - iLost) degrees of freedom. A column without
    // degrees of freedom, or whose deviation is missing or zero, becomes
    // missing: a constant column is never scaled by a huge or negative factor.
    static void StandardiseDegenerateAsMissing(NCDataMatrix<float>& M, int iLost);

    // Predicted X (one row per observation) from the first A components of
    // the scores T (one row per component) and loadings P, converted through
    // the model's X pipe as BackPipeVariables does.
    static NCDataMatrix<float> CalcXPred(int A, bool bUnscaled, bool bBackTransformed, const NCDataMatrix<float>& T,
                                         const NCDataMatrix<float>& P,
                                         const std::shared_ptr<const ModelProject>& pProject, int iModel,
                                         const ColumnTerms* pTerms);
    // Unscales (and with bBackTransformed back-transforms) M in place through
    // block iBlock (0 X, 1 Y) of the model's pipe; nothing unless a flag is
    // set. NCError when the model has no pipe or a segment fails (M may then
    // be partly converted).
    static void BackPipeVariables(NCDataMatrix<float>& M, const std::shared_ptr<const ModelProject>& pProject,
                                  int iBlock, int iModel, const ColumnTerms* pTerms, bool bUnscaled,
                                  bool bBackTransformed);
    // The same for residuals: unscaled about a zero centre (the offsets that
    // unscaling adds are taken out again); back-transformed by the block's
    // first transform segment, whose errors and warnings go to the user.
    static void BackPipeResiduals(NCDataMatrix<float>& E, const std::shared_ptr<const ModelProject>& pProject,
                                  int iBlock, int iModel, const ColumnTerms* pTerms, bool bUnscaled,
                                  bool bBackTransformed);
    // Recodes the 0/1 columns of every expanded qualitative term into one
    // column holding the setting number; columns of terms with several
    // variables, lags or expansions are dropped.
    static void CreateCodedMatrix(NCDataMatrix<float>& M, const ColumnTerms& terms,
                                  const std::shared_ptr<const ModelProject>& pProject);

    // Batch T2 of aligned score trajectories (one matrix per component, one
    // row per batch, one column per maturity point) against the training
    // batches' trajectories: per point, the sum over the first A components
    // of (t - mean)^2 / sd^2. pBatches selects and orders the rows (batch
    // numbers; -1 and 0 are programming errors, other entries that name no
    // batch, and every position of a repeated batch after its first, leave
    // their row -99). A <= 0 gives zeros.
    NCDataMatrix<float> GetBT2(const ModelPredictionBase* pPred, int A, const std::vector<NCDataMatrix<float>>& TVec,
                               const std::vector<NCDataMatrix<float>>& modelTVec, bool bAligned,
                               const IntegerList* pBatches) const;
    // Batch T2 of the components A1..A2. For PCA batch models (no maturity in
    // Y) the ordinary T2 range of the model or prediction as one row; for the
    // other kinds GetBT2 with A2 components less GetBT2 with A1 - 1.
    NCDataMatrix<float> GetBT2Range(const ModelPredictionBase* pPred, int A1, int A2,
                                    const std::vector<NCDataMatrix<float>>& TVec,
                                    const std::vector<NCDataMatrix<float>>& modelTVec, bool bAligned,
                                    const IntegerList* pBatches) const;
};
