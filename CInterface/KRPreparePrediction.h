/* Predicting new observations with a model: the prepare-prediction request.
 *
 * Calling order: KR_GetPreparePrediction (KRModel.h), optionally
 * KR_GetVariablesForPrediction, any setters in any order, KR_GetPrediction
 * (as often as wanted: the request keeps its values), then
 * KR_ClearPreparePrediction. A new request holds one row of missing values
 * (-99), no lagged values and no classes.
 *
 * Rows are new observations (1-based); column k is the k-th variable of the
 * list of KR_GetVariablesForPrediction. Every function checks the request
 * handle first and every other handle it takes after it: a null, released or
 * stale handle gives KR_E_INVALID_HANDLE. A refused call changes nothing.
 * Null texts, arrays and out-pointers give KR_E_INVALID_PARAMETER; a row,
 * column or count out of range (below 1, or a column beyond the variables)
 * gives KR_E_INVALID_INDEX. A row number or row count sizes the request's
 * table and has no fixed bound (300,000 rows by 1,000 variables is an
 * ordinary request): a table that cannot be had, with more cells than a
 * matrix counts (2,147,483,647) or more than memory holds, fails with
 * KR_E_UNKNOWN_EXCEPTION, the last error saying why, and nothing grows. A
 * lag is never out of range.
 *
 * A value set on a qualitative variable is a setting number: trunc(value +
 * 0.0001) must lie in 1..settings, else the cell becomes missing (the value
 * is kept unrounded otherwise). Texts are encoded by the column's variable:
 * setting names match without regard to case, an unknown name gives
 * 3.4028235e38, a blank text the missing value; on a quantitative variable
 * the text is read as a number.
 *
 * NaN, +Inf and -Inf are taken as missing values (-99), as an import reads
 * them, whichever setter brings them (cells, raw rows, float matrices,
 * lagged values, numbers read from texts): such a row is predicted as the
 * row with those cells given as -99. */
#ifndef KALTRA_R_KRPREPAREPREDICTION_H
#define KALTRA_R_KRPREPAREPREDICTION_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Releases the request in the slot and sets the slot to null. A null slot
 * pointer does nothing (0); a slot without a live request gives 15. */
KR_API KR_ErrorCode KR_ClearPreparePrediction(KR_PreparePrediction* pPreparePrediction);
/* The variables the model needs, in column order. The list belongs to the
 * model handle: read it with the functions of KRVariable.h, never free it. */
KR_API KR_ErrorCode KR_GetVariablesForPrediction(KR_PreparePrediction hPreparePrediction,
                                                 KR_VariableVector* pVariables);
/* One cell; a row beyond the last grows the request to that row (the new
 * cells missing). */
KR_API KR_ErrorCode KR_SetQuantitativeData(KR_PreparePrediction hPreparePrediction, int iRow, int iColumn,
                                           float fValue);
KR_API KR_ErrorCode KR_SetQualitativeData(KR_PreparePrediction hPreparePrediction, int iRow, int iColumn,
                                          const char* szValue);
/* Exactly iRows rows of values, row after row (iRows times the number of
 * variables floats). */
KR_API KR_ErrorCode KR_SetQuantitativeDataRaw(KR_PreparePrediction hPreparePrediction, int iRows, const float* pValues);
/* The matrix's rows become the request's rows; it must have one column per
 * variable (else 29), unless it has no rows: such a matrix (KR_InitFloatMatrix
 * with 0 rows and 0 columns) is taken, and KR_GetPrediction then fails with
 * 1 (no observations to predict). The values are shared with the
 * caller's matrix until either side changes, and taken as they are (no
 * setting check), NaN and the infinities as missing values. */
KR_API KR_ErrorCode KR_SetQuantitativeDataMatrix(KR_PreparePrediction hPreparePrediction, KR_FloatMatrix hMatrix);
/* Every cell from a text; the matrix must have one column per variable and
 * at least one row (else 29). */
KR_API KR_ErrorCode KR_SetQualitativeDataMatrix(KR_PreparePrediction hPreparePrediction, KR_StringMatrix hMatrix);
/* The value the variable had iLag observations before the first new row
 * (a negative lag: after the last). Any lag is kept; entries the model never
 * reads are ignored. */
KR_API KR_ErrorCode KR_SetQuantitativeLagData(KR_PreparePrediction hPreparePrediction, KR_Variable hVariable, int iLag,
                                              float fValue);
KR_API KR_ErrorCode KR_SetQualitativeLagData(KR_PreparePrediction hPreparePrediction, KR_Variable hVariable, int iLag,
                                             const char* szValue);
/* The class number of a row (not used in batch projects). Neither the row
 * nor the class is checked: any int is stored (a later call for the row
 * replaces it), and an entry for a row the data do not have is kept and
 * never read. Failures are reported under the name "KR_SetClass()". For
 * a discriminant (PLS-DA) model a class the project names (1 to its number
 * of class names) is matched to the model's classes by name, any other by
 * its number. */
KR_API KR_ErrorCode KR_SetPredictClass(KR_PreparePrediction hPreparePrediction, int iRow, int iClass);
/* Predicts the request's rows: a new prediction handle in the slot (read it
 * with the functions of KRPrediction.h, free it with KR_ClearPrediction).
 * A prediction the slot held is cleared once the new one exists. A refused
 * handle or null slot pointer leaves the slot as it was; when the prediction
 * itself fails the slot is set to null, and a prediction it held is not
 * cleared: it stays valid until its model handle releases it. */
KR_API KR_ErrorCode KR_GetPrediction(KR_PreparePrediction hPreparePrediction, KR_Prediction* pPrediction);

#ifdef __cplusplus
}
#endif

#endif
