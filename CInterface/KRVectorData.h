/* Result tables: the values and names of a result, one row per item and
 * one column per result vector, for every function that hands one out.
 * A result vector is what the result's name names ("M1.t[1]", "M1.XObs(o7)":
 * KR_GetColumnNames); its items are what it runs over (KR_GetRowNames).
 * Which they are follows from the result:
 * - the observations (of the model, or the rows of a prediction): scores,
 *   T2 ranges, distances and their probabilities, predicted Y and its
 *   errors and limits, the cross-validated scores and Y, leverages and
 *   risks, the cross-validation groups, and the "Var" tables of the X and
 *   Y blocks (one vector per term): KR_GetT is N x A, KR_GetYVar N x M;
 * - the terms (X or Y): loadings, weights, coefficients (with a
 *   "$constant" row where unscaled), VIP, the per-term fit and error
 *   statistics, scaling
 *   weights and offsets, contributions, and the "Obs" tables of the X and
 *   Y blocks (KR_GetXObs, KR_GetXObsPred, KR_GetXObsRes, KR_GetYObs,
 *   KR_GetYObsRes and their prediction forms), whose vectors are the
 *   listed observations: KR_GetYObs of the N observations of a model of
 *   one Y term is 1 x N;
 * - the components: iterations, eigenvalues, the per-component fit
 *   statistics ("Comp[1]" ...);
 * - others where the function says so: the lags of a lag profile, the grid
 *   points of a batch model's aligned trajectories (one vector per batch),
 *   the batches of out-of-control sums (one vector), the points of a ROC
 *   curve (vectors "FPR", "TPR", "Threshold"), the lines of an analysis
 *   table (KR_GetCVAnovaTable: vectors "SS", "DF" ...), the datasets'
 *   tables of KRDataSet.h.
 * The matrix and the two name lists handed out by KR_GetDataMatrix,
 * KR_GetRowNames and KR_GetColumnNames are views the table owns: they die
 * with it. Copies (KR_GetDataMatrixCopy, KR_GetRowAliases, KR_GetRowNames2)
 * are the caller's and outlive the table. A null out-slot pointer gives 8
 * and leaves the table as it is. */
#ifndef KALTRA_R_KRVECTORDATA_H
#define KALTRA_R_KRVECTORDATA_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

KR_API KR_ErrorCode KR_GetDataMatrix(KR_VectorData hTable, KR_FloatMatrix* pSlot);
KR_API KR_ErrorCode KR_GetDataMatrixCopy(KR_VectorData hTable, KR_FloatMatrix* pSlot);
KR_API KR_ErrorCode KR_GetRowNames(KR_VectorData hTable, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_GetRowAliases(KR_VectorData hTable, KR_StringVector* pSlot);
/* Alias position 1..n of the table's items; another position gives 12. */
KR_API KR_ErrorCode KR_GetRowNames2(KR_VectorData hTable, int iAlias, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_GetColumnNames(KR_VectorData hTable, KR_StringVector* pSlot);
KR_API KR_ErrorCode KR_ClearVectorData(KR_VectorData* pSlot);

#ifdef __cplusplus
}
#endif

#endif
