/* Fit and summary statistics of a fitted model.
 *
 * Tables are read as KRVectorData.h says: one row per item, one column per
 * result vector.
 *
 * Common form: 9 for an invalid model handle, 17 for a model that is not
 * fitted, then each function's kind check (18 a model without Y, 19 a
 * model with Y where a PCA model is needed, 21 a model outside the OPLS
 * family), then its arguments; 8 for a null result address. A result table
 * is a new KR_VectorData that replaces a live table in the slot (the
 * caller clears it with KR_ClearVectorData); on failure the slot keeps what
 * it held. Component vectors: a null address, a null handle or an empty
 * vector means every component the function serves; entries keep the
 * caller's order with repeats (43 no valid component, 25 component 0, 26
 * out of range; 28 for OPLS-family models where only the last component A
 * is served). Missing values are -99. */
#ifndef KALTRA_R_KRMODELSTATISTICS_H
#define KALTRA_R_KRMODELSTATISTICS_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- per component: A x 1 tables ----
 * One row per component, "Comp[1]" to "Comp[A]", and one column, the
 * statistic ("M1.R2X"); S2X, SSX, S2Y and SSY have A + 1 rows, "Comp[0]"
 * first, the state before the first component. The Y forms need a model
 * with Y (18). */
KR_API KR_ErrorCode KR_GetR2X(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2XCum(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2XAdj(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2XAdjCum(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2Cum(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetS2X(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetSDT(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetSSX(KR_Model hModel, KR_VectorData* pResult);
/* R2Y: the share of Y's sum of squares that the prediction from X explains
 * (for the OPLS family, unlike the R2Y rows of KR_GetOPLSR2Q2Overview). */
KR_API KR_ErrorCode KR_GetR2Y(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2YCum(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2YAdj(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2YAdjCum(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetS2Y(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetSDU(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetSSY(KR_Model hModel, KR_VectorData* pResult);

/* ---- per variable ----
 * One column per listed component (no list: 1..A; S2VX and S2VY 0..A, 0
 * the variance before the first component), one row per X (or Y) column:
 * the share of the column's variation the component explains ("M1.R2VX[2]"),
 * explained by components 1..a ("M1.R2VX[2](cum)"), their forms adjusted
 * for degrees of freedom, the cross-validated Q2VX (PCA models, code 19 for
 * a model with Y; the cumulative form refuses a model with Y with code 1)
 * and Q2VY ("P"/"O" after the name for OPLS models of releases before 12),
 * and the residual variance S2V. The Y forms need a model with Y (18). A
 * number beyond the components a model stores gives a column of -99. */
KR_API KR_ErrorCode KR_GetR2VX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VXCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VXAdj(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VXAdjCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VYCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VYAdj(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2VYAdjCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2VX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2VXCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2VY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2VYCum(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetS2VX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetS2VY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
/* Modelling power of every X column after each listed component ("M1.MPow[2]"):
 * 1 - sqrt(S2VX[a] / S2VX[0]), 0 where that is not above 0. */
KR_API KR_ErrorCode KR_GetMPowX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- stored orthogonal rows ----
 * The stored r (one column per Y-side orthogonal component, "M1.r[1]", one
 * row per X column) and so (one column per X-side orthogonal component,
 * "M1.so[1]", one row per Y column) of OPLS and O2PLS models (code 1 for
 * other kinds). The numbers are bounded by the model's component count A;
 * a number beyond the stored ones gives a column of -99. */
KR_API KR_ErrorCode KR_GetR(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetS(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- errors of estimation and cross-validation ----
 * One column per listed component ("M1.RMSEE[2]", followed by "(as WS)" or
 * "(trans)" when the options do not give results in the data's units), one
 * row per Y column; models with Y only (18). OPLS-family models serve the
 * last component only. MBEE and MBEcv are the mean biases, predicted minus
 * observed. */
KR_API KR_ErrorCode KR_GetRMSEE(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetRMSEcv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetMBEE(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetMBEcv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
/* Progressions of an OPLS model with one predictive component over its
 * X-side orthogonal components, items "Comp[1+0]", "Comp[1+1]" ...: the
 * RMSEcv of each selected Y column (1-based, repeats once; 8 outside), the
 * cumulative Q2 and the cumulative R2. 21 outside the OPLS family. */
KR_API KR_ErrorCode KR_GetRMSEcvProgression(KR_Model hModel, KR_IntVector* pYTerms, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetQ2CumProgression(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetR2CumProgression(KR_Model hModel, KR_VectorData* pResult);

/* ---- validation ---- */

/* The analysis of variance of the cross-validated residuals: columns SS,
 * DF, MS, F, p and SD; rows, per Y column, its name (-99 cells), "Total
 * corr.", "Regression" and "Residual" (a DA model: the last three once).
 * Code 1 for a PCA model. */
KR_API KR_ErrorCode KR_GetCVAnovaTable(KR_Model hModel, KR_VectorData* pResult);
/* The correlation of every pair of the model's X and Y columns. */
KR_API KR_ErrorCode KR_GetCorrelationMatrix(KR_Model hModel, KR_VectorData* pResult);
/* The Student t value of the cross-validation rounds - 1 degrees of freedom
 * at the two-sided probability fSignificance (0 < p < 1, or -1 for the
 * model's confidence level); code 1 for any other significance, NaN
 * included, and for a model without cross-validation. */
KR_API KR_ErrorCode KR_GetcvSEPercentile(KR_Model hModel, float* pResult, float fSignificance);
/* Refits the model to iPermutations random orders of Y column iYTerm:
 * (iPermutations + 1) x 3, each row |correlation of the permuted and the
 * original Y|, R2VY(cum) and Q2VY(cum) of the column; row 1 the model
 * itself (1, ...). 43 without cross-validation or components, 18 for a
 * model without Y, 8 for a null slot, a column outside 1..n or without a
 * variable, or a count that is negative or INT_MAX (its rows cannot be
 * counted); 1 when memory cannot hold the result. No other bound: the time
 * grows with the count. */
KR_API KR_ErrorCode KR_GetPermutationTest(KR_Model hModel, int iYTerm, int iPermutations, KR_FloatMatrix* pResult);

/* ---- OPLS overview, leverages, risks, modelling power ---- */

/* Six columns "M1(R2X)", "M1(R2X(cum)", "M1(Q2)", "M1(Q2(cum)", "M1(R2Y)",
 * "M1(R2Y(cum)"; one row per predictive component "Comp[1]P" ... and per
 * orthogonal one "Comp[1]O" ... (row o holds X-side orthogonal component o
 * in the X columns and Y-side orthogonal component o in the Y columns, -99
 * where the side has none); 21 outside the OPLS family. R2X is the share
 * of X's sum of squares the component removes. R2Y is Y's own split: the
 * share of Y's sum of squares that the predictive part u q' (a predictive
 * row) or the Y-side orthogonal part uo qo' (an orthogonal row) removes,
 * so a single response gives 1 in the predictive row; the share of Y
 * fitted from X is KR_GetR2Y. The (cum) columns run one sum over the
 * predictive rows and another over the orthogonal rows, started again at
 * the orthogonal components estimated from the residuals; Q2 and Q2(cum)
 * are -99 in the orthogonal rows. */
KR_API KR_ErrorCode KR_GetOPLSR2Q2Overview(KR_Model hModel, KR_VectorData* pResult);
/* Leverages of the model's observations in the X and Y score spaces of
 * components 1..a. */
KR_API KR_ErrorCode KR_GetOLevX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetOLevY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
/* Observation risk for Y column iYTerm (1-based; 8 outside, checked after
 * the components) and pooled over every Y column. */
KR_API KR_ErrorCode KR_GetORisk(KR_Model hModel, int iYTerm, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetORiskPooled(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* ---- descriptive statistics of the workset's columns ----
 *
 * KR_GetStatistics computes, for the selected X columns (1-based, in the
 * caller's order with repeats; none: all) followed by the selected Y columns
 * (ignored for models without Y and for DA models), the statistics of the
 * model's workset data into a new record stored in the slot; a record the
 * slot held is not freed (the caller clears it first, or keeps its handle
 * and clears it later). No fitted model is needed. 8 "Invalid values in
 * ColumnYIndices." (checked first) or "... ColumnXIndices." for an index
 * outside the columns.
 * The record outlives the model and its project until
 * KR_ClearModelStatistics. Each getter copies one statistic of every
 * selected column into a new vector in its slot (15 for a record that is
 * not live). -99 marks a missing statistic; a computed -99 reads as the
 * float just below it. */
typedef struct tagKR_ModelStatistics* KR_ModelStatistics;

KR_API KR_ErrorCode KR_GetStatistics(KR_Model hModel, KR_IntVector* pColumnXIndices, KR_IntVector* pColumnYIndices,
                                     KR_ModelStatistics* pStatistics);
/* Releases the record and nulls the slot (null or stale records: only the
 * slot); 15 for a null slot address. */
KR_API KR_ErrorCode KR_ClearModelStatistics(KR_ModelStatistics* pStatistics);
/* Observations with a value. */
KR_API KR_ErrorCode KR_GetObservationsFromStatistics(KR_ModelStatistics hStatistics, KR_IntVector* pResult);
/* Missing values in percent of the observations (-99 without observations). */
KR_API KR_ErrorCode KR_GetMissingFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
KR_API KR_ErrorCode KR_GetMinFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
KR_API KR_ErrorCode KR_GetMaxFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
/* Min / max; -99 for a max of 0. */
KR_API KR_ErrorCode KR_GetMinMaxFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
KR_API KR_ErrorCode KR_GetMeanFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
KR_API KR_ErrorCode KR_GetMedianFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
/* Standard deviation with n - 1. */
KR_API KR_ErrorCode KR_GetStdDevFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
/* Standard deviation / mean; -99 for a mean of 0. */
KR_API KR_ErrorCode KR_GetStdDevMeanFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
/* Sample skewness G1 (3 values or more), G1 over its standard error, and
 * sample excess kurtosis G2 (4 values or more). */
KR_API KR_ErrorCode KR_GetSkewnessFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
KR_API KR_ErrorCode KR_GetSkewnessTestFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);
KR_API KR_ErrorCode KR_GetKurtosisFromStatistics(KR_ModelStatistics hStatistics, KR_FloatVector* pResult);

#ifdef __cplusplus
}
#endif

#endif
