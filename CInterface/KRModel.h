/* Models of an open project: what a model handle stands for, closing it,
 * and the entry to prediction.
 *
 * A KR_Model comes from KR_GetModel and belongs to its project handle; the
 * host ends it with KR_CloseModel or by closing the project, never by a
 * clear function. Every function checks the model handle first: a null,
 * released or stale handle gives KR_E_INVALID_MODEL_HANDLE and writes
 * nothing. Texts are copied into the caller's buffer of iLength bytes, cut
 * to iLength - 1 bytes at most (at the end of a whole UTF-8 character), the
 * rest zero; a null buffer or a length below 1 gives KR_E_INVALID_PARAMETER,
 * as does a null out-pointer or slot address. A failed call leaves the
 * caller's slot as it was. */
#ifndef KALTRA_R_KRMODEL_H
#define KALTRA_R_KRMODEL_H

#include <stdint.h>

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- model handle and identity ---- */

/* Closes the model handle: it, and every prediction and prepare-prediction
 * handle made from it, become invalid. Saves nothing. A later KR_GetModel
 * for the same number gives a new handle; integer vectors handed out by
 * KR_GetModelDatasets stay valid. */
KR_API KR_ErrorCode KR_CloseModel(KR_Model hModel);
/* A new prepare-prediction handle for the model (one row of missing values)
 * in the slot; a live prepare-prediction handle the slot held is released
 * once the new one exists, a live handle of another kind refused with 15.
 * 17 when the model is not fitted, 73 for a spectral project of an earlier
 * release; the slot is then as it was. When the model cannot make the
 * request (its variables cannot be listed, say), the code of that failure
 * and the slot set to null; a prepare-prediction handle it held is not
 * released and stays valid until its model handle closes. */
KR_API KR_ErrorCode KR_GetPreparePrediction(KR_Model hModel, KR_PreparePrediction* pPreparePrediction);
/* A new caller-owned integer vector with the numbers of the datasets the
 * model's workset uses, in order (free it with KR_ClearIntVector). */
KR_API KR_ErrorCode KR_GetModelDatasets(KR_Model hModel, KR_IntVector* pDatasets);
/* 1 when the model is fitted, else 0. */
KR_API KR_ErrorCode KR_IsModelFitted(KR_Model hModel, int* piFitted);
/* The model's name as stored (the title its workset was saved with, else
 * "M" and its number), unformatted: an empty stored name reads as "". */
KR_API KR_ErrorCode KR_GetModelName(KR_Model hModel, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_GetModelNumber(KR_Model hModel, int* piNumber);
/* The model's description, or "Untitled" when it has none. */
KR_API KR_ErrorCode KR_GetModelTitle(KR_Model hModel, char* szBuffer, int iLength);
/* The time the model was created, in seconds since 1970-01-01 00:00 UTC. */
KR_API KR_ErrorCode KR_GetModelLastModified(KR_Model hModel, int64_t* pTime);
/* The type text ("PCA-X", "PLS", "PLS-DA", "OPLS", "PCA-Class(Good)" ...);
 * empty for a class or batch mother model. An O2PLS model's text reads
 * "OPLS" too: KR_GetModelType tells them apart (KR_OPLS, KR_O2PLS). */
KR_API KR_ErrorCode KR_GetModelTypeString(KR_Model hModel, char* szBuffer, int iLength);
/* The interface number of the model's type; KR_ModelType_None for a type
 * without one. */
KR_API KR_ErrorCode KR_GetModelType(KR_Model hModel, KR_ModelType* peType);

/* ---- online alarm limits ----
 *
 * A model's alarm limits are one JSON text: an array of limit objects, each
 * naming the watched vector ("type": "var" with the "name" of an X or Y
 * variable, "t" or "to" with "comp", "T2Range" with "comp": {"from", "to"},
 * "DModX", "YPred" with "name" ...), its "limits" ("lolo", "lo", "target",
 * "hi", "hihi") and optionally its "triggerLogic".
 *
 * The levels each kind takes (any other level is refused):
 *   "var"                       lolo, target, hihi (and may have none)
 *   "t", "to", "YPred"          lolo, lo, hi, hihi
 *   "DModX", "DModX+", "T2Range" hi, hihi
 *   "PModX", "PModX+"           lolo, lo
 * The values that are set must not fall from lolo to hihi; -99 is not set.
 *
 * What a limit watches is not held against the model: a component beyond
 * the model's, a range whose from exceeds its to, or a "YPred" naming an X
 * variable is stored as given; the host decides what to offer. */

/* Checks the document and stores it as the model's limits at once, in place
 * of the earlier ones ("[]" clears them, and so does any JSON value that
 * is not an array). 1, with nothing stored, for text that is not one JSON
 * value, a name that matches no variable of the model, a limit that fails
 * its checks (the last error says which) and a project opened read-only. */
KR_API KR_ErrorCode KR_SetModelAlarmLimits(KR_Model hModel, const char* szLimits);
/* The model's limits as compact JSON ("[]" when it has none), with every
 * watched variable ("var") named again ("name", as it was set); every other
 * entry reads as stored, so a predicted Y ("YPred") carries the "term" its
 * name became (setting it again as read stores the same). Cut to
 * iLength - 1 bytes when longer. 1 for stored limits that cannot be read. */
KR_API KR_ErrorCode KR_GetModelAlarmLimits(KR_Model hModel, char* szBuffer, int iLength);

/* ---- model kind, cross-validation, components and options ----
 *
 * The yes-or-no questions answer 0 for a kind they do not concern. The
 * component counts and KR_GetIterations need a fitted model (17); a count
 * holds -1 after a failure. 8 for a null out-pointer or slot address. */

/* The default variants of the model's results, from its options. A model
 * whose options were never changed reads 1, 0, 0, 0, 1. */
typedef struct KR_ModelOptionsStruct
{
    int StandardizedResiduals;      /* 1: residuals standardised by default */
    int AdjustedR2;                 /* 1: permutations record the adjusted R2 */
    int CoefficientType;            /* 0 unscaled, 1 centred, 2 scaled and centred, 3 MLR */
    int AbsoluteDModX;              /* 1: DModX in absolute units by default */
    int ModelingPowerWeightedDModX; /* 1: DModX weighted by modelling power by default */
} KR_ModelOptionsStruct;

/* 1 for a PCA model (any workset type), else 0. */
KR_API KR_ErrorCode KR_IsModelPCA(KR_Model hModel, int* piResult);
/* 1 for a model with Y (PLS, OPLS, O2PLS, any workset type), else 0. */
KR_API KR_ErrorCode KR_IsModelPLS(KR_Model hModel, int* piResult);
/* 1 for a model of one class's observations, else 0. */
KR_API KR_ErrorCode KR_IsModelClass(KR_Model hModel, int* piResult);
/* The class number of a class model, -1 for any other model. */
KR_API KR_ErrorCode KR_GetModelClass(KR_Model hModel, int* piResult);
/* 1 when the model's options cross-validate it with at least one round at a
 * confidence level other than 0; fitted or not. */
KR_API KR_ErrorCode KR_IsModelCrossValidated(KR_Model hModel, int* piResult);
/* The rounds the model's descriptor recorded at its last refresh. */
KR_API KR_ErrorCode KR_GetCrossValidationRounds(KR_Model hModel, int* piResult);

/* Components: all (predictive plus orthogonal for OPLS of releases before
 * 12), predictive, X-side and Y-side orthogonal. */
KR_API KR_ErrorCode KR_GetNumberOfComponents(KR_Model hModel, int* piCount);
KR_API KR_ErrorCode KR_GetNumberOfPredictiveComponents(KR_Model hModel, int* piCount);
KR_API KR_ErrorCode KR_GetNumberOfXOrthogonalComponents(KR_Model hModel, int* piCount);
KR_API KR_ErrorCode KR_GetNumberOfYOrthogonalComponents(KR_Model hModel, int* piCount);
/* A x 1 tables: one row per component ("Comp[1]" to "Comp[A]") and one
 * column, "M1.Iter" (iterations) or "M1.Eig" (eigenvalues). */
KR_API KR_ErrorCode KR_GetIterations(KR_Model hModel, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetEigenValues(KR_Model hModel, KR_VectorData* pResult);
/* The model's option defaults. A stored coefficient type outside 0..3 fails
 * with code 1 after the four flags are written; CoefficientType is then left
 * as it was. */
KR_API KR_ErrorCode KR_GetModelOptions(KR_Model hModel, KR_ModelOptionsStruct* pOptions);
/* "M1.CVGroups": the cross-validation group of every model observation,
 * counted from 1. Code 1 when the options ask for fewer than one group. */
KR_API KR_ErrorCode KR_GetCVGroups(KR_Model hModel, KR_VectorData* pResult);

/* ---- impulse responses ---- */

/* 1 when the model is marked as an impulse-response model (a stored mark of
 * exactly 1; any other stored value, 2 included, gives 0); fitted models. */
KR_API KR_ErrorCode KR_IsImpulseResponseModel(KR_Model hModel, int* piResult);
/* The cumulative trapezoid integral of the scaled and centred coefficients
 * of the lagged copies of X column iXTerm over the lags, from iStartLag, up
 * to iEndLag, one row per Y column. 26 for a component count outside 1..A;
 * 8 for a column outside the X columns or of more than one variable. */
KR_API KR_ErrorCode KR_GetImpulseResponse(KR_Model hModel, int iComponents, int iXTerm, int iStartLag, int iEndLag,
                                          KR_VectorData* pResult);

/* ---- model columns ----
 *
 * Column positions count the model's X (or Y) columns from 1; iVarID the
 * project's variable ID series from 1. A model without Y columns gives 1
 * from the Y functions. A position or count holds -1 after a failure. */
KR_API KR_ErrorCode KR_GetColumnXSize(KR_Model hModel, int* piCount);
KR_API KR_ErrorCode KR_GetColumnYSize(KR_Model hModel, int* piCount);
KR_API KR_ErrorCode KR_GetColumnXNameByIndex(KR_Model hModel, int iColumnXIndex, int iVarID, char* szBuffer,
                                             int iLength);
KR_API KR_ErrorCode KR_GetColumnYNameByIndex(KR_Model hModel, int iColumnYIndex, int iVarID, char* szBuffer,
                                             int iLength);
/* The first column whose whole name (".L2" lags and "(setting)" included)
 * equals szName byte for byte; -1 and code 0 when none does. */
KR_API KR_ErrorCode KR_GetColumnXIndexByName(KR_Model hModel, const char* szName, int iVarID, int* piIndex);
KR_API KR_ErrorCode KR_GetColumnYIndexByName(KR_Model hModel, const char* szName, int iVarID, int* piIndex);

/* ---- model observations and probability levels ---- */

/* The number of observations the model was fitted on (-1 on failure). */
KR_API KR_ErrorCode KR_GetNumberOfObservations(KR_Model hModel, int* piCount);
/* The class of every model observation into the integer vector the slot
 * holds (15 when it holds no live integer vector). A model without classes
 * clears the slot as KR_ClearIntVector does: a live vector is released and
 * the slot set to null. */
KR_API KR_ErrorCode KR_GetObservationClasses(KR_Model hModel, KR_IntVector* pClasses);
/* The name of model observation iObservation in the model's observation ID
 * series iObsID (counted among the series the model's data uses). */
KR_API KR_ErrorCode KR_GetObservationName(KR_Model hModel, int iObservation, int iObsID, char* szBuffer, int iLength);
/* A new string vector with the names of every model observation. */
KR_API KR_ErrorCode KR_GetObservationNames(KR_Model hModel, int iObsID, KR_StringVector* pNames);
/* The default probability level of limits, the confidence level of
 * intervals, and 1 - the probability level in single precision
 * (0.050000012 by default). NaN on failure. */
KR_API KR_ErrorCode KR_GetDefaultProbabilityLevel(KR_Model hModel, float* pLevel);
KR_API KR_ErrorCode KR_GetConfidenceLevel(KR_Model hModel, float* pLevel);
KR_API KR_ErrorCode KR_GetSignificanceLevel(KR_Model hModel, float* pLevel);

/* ---- observation-wise results ----
 *
 * Observation-wise results of a fitted model: scores, Hotelling's T2 ranges,
 * distances to the model, the critical limits of scores, T2 and DModX, and
 * the predicted responses with their standard errors.
 *
 * Common form: 9 for an invalid model handle, 17 for a model that is not
 * fitted, then each function's own checks; 8 for a null result address.
 * Component vectors: a null address, a null handle or an empty vector means
 * all components the function serves; entries are kept in the caller's
 * order with repeats (43 no valid component, 25 component 0, 26 out of
 * range). A result table is a new KR_VectorData (KRVectorData.h: one row
 * per item, one column per result vector; here the items are the model's
 * observations, but for the "Obs" tables of the X and Y blocks below (a
 * column per listed observation, a row per term) and KR_GetYPredCVErrSE
 * (a row per component)) that replaces a live table in the slot;
 * the caller clears it with KR_ClearVectorData. On failure the slot keeps
 * what it held. Tri-state arguments: 0 no, 1 yes, any other value the
 * model's default. Levels: a probability p with 0 < p < 1, or -1 for the
 * model's default level; any other value, NaN included, is code 1
 * ("Invalid value in fpLevel"). The level is the confidence level of the
 * limit: 0.95 gives the 95 % limit, which a share 0.05 of the model's
 * population exceeds; 0.05 gives a limit below the median, and nothing warns.
 *
 * Limits. N is the number of model observations, F(d1, d2; q) the value
 * that the F distribution with d1 and d2 degrees of freedom exceeds with
 * probability q (found by bisection, to within 5e-5 or 1e-5 of its value,
 * whichever comes first), p the level, c 1 for a centred model, else 0. */

/* Scores t ("M3.t[1]"), X-side orthogonal scores to (21 not an OPLS-family
 * model, 33 none), Y scores u (18 no Y; rotated for O2PLS-method models) and
 * Y-side orthogonal scores uo (21, 33). */
KR_API KR_ErrorCode KR_GetT(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetTo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetU(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetUo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* Critical limit of the scores of a component at level fpLevel:
 * sqrt(2 F(2, N - 2; 1 - p) v (N - 1) / (N - 2)), v the variance of the
 * component's scores (their squared deviations from the mean over N - 1).
 * It is the half-axis along this component of the ellipse that bounds the
 * scores of two components at the level. -99 for N <= 2. The result keeps
 * its old value on failure. */
KR_API KR_ErrorCode KR_GetTCrit(KR_Model hModel, int iComponent, float fpLevel, float* pResult);
/* The same for an X-side orthogonal component (33 without one); -99 for a
 * model not fitted by the O2PLS method. */
KR_API KR_ErrorCode KR_GetToCrit(KR_Model hModel, int iComponent, float fpLevel, float* pResult);
/* Mean of the component's scores (NaN on failure). */
KR_API KR_ErrorCode KR_GetTMean(KR_Model hModel, int iComponent, float* pResult);
/* Degrees of freedom max(1, N - 1) and standard deviation of the
 * component's scores (NaN in both on failure). */
KR_API KR_ErrorCode KR_GetTStandardDeviation(KR_Model hModel, int iComponent, float* pDegreesOfFreedom,
                                             float* pStandardDeviation);
/* Critical T2 of iComponent components, a = iComponent:
 * a (N - 1) / (N - a) F(a, N - a; 1 - p); 0 for a = 0; -99 for a >= N.
 * For an OPLS-family model a counts its predictive and X-side orthogonal
 * components (up to their sum); for a batch evolution model N is the
 * number of phase segments of its observations. NaN on failure. */
KR_API KR_ErrorCode KR_GetT2Crit(KR_Model hModel, int iComponent, float fpLevel, float* pResult);
/* T2 over the components first..last (either order; last -1: the last one a
 * range may use); OPLS-family models only the whole range (26). For each
 * observation, the sum over the components a of the range of
 * (t_a - m_a)^2 / v_a: m_a the mean of the component's training scores
 * (not 0 when the training data have missing values) or, when one is set,
 * the model's centre of scores (KR_SetCenterOfScores), v_a their variance,
 * the squared deviations from their mean over N - 1; -99 where a score is
 * missing. For an OPLS-family model the range runs over its predictive
 * and X-side orthogonal components. New rows (KR_GetT2RangePS,
 * KRPrediction.h) take the same m_a and v_a, those of the model's training
 * scores. A batch evolution model of the PLS kind forms it otherwise: each
 * score against the mean and the standard deviation of the model's
 * aligned score trajectories at the observation's maturity. */
KR_API KR_ErrorCode KR_GetT2Range(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult);
/* Critical T2 of such a range of R = |last - first| + 1 components:
 * R (N - 1) / (N - R) F(R, N - R; 1 - p), so the range 1..a has the limit
 * of KR_GetT2Crit with a; -99 when R >= N (N the phase segments of a batch
 * evolution model). NaN on failure. */
KR_API KR_ErrorCode KR_GetT2RangeCrit(KR_Model hModel, int iFirst, int iLast, float fpLevel, float* pResult);

/* DModX, PModX, DModY, PModY of the model's observations: components 0..A
 * (all by default); OPLS-family models only A (28 otherwise). 18 for the Y
 * forms of a model without Y.
 *
 * DModX after a components, with f = a (for an OPLS-family model a plus
 * its X-side orthogonal components, 0 for a = 0), e_ik the X residuals of
 * observation i in the scaled space and K_i the number of its present X
 * values: absolute DModX = sqrt(sum_k e_ik^2 / ((K_i - f) (N - f - c) / N)),
 * that is sqrt(sum_k e_ik^2 / (K_i - f)) times sqrt(N / (N - f - c)): the
 * factor of a row that took part in the fit (-99 where the divisor is not
 * above 0). A row of a prediction (KR_GetDModXPS, KRPrediction.h) is not
 * one of the model's observations and takes no such factor: its absolute
 * DModX is sqrt(sum_k e_ik^2 / (K_i - f)), so that a training row given
 * again as a new row reads sqrt((N - f - c) / N) times its DModX here; its
 * normalised DModX divides that by the same s0. Normalised DModX = absolute DModX / s0, s0^2 the pooled residual
 * variance SS(E_a) / ((N - c - f)(K - f) - the missing values), at least
 * 1 in the divisor (-99 throughout when s0^2 is missing). The weighted
 * form (yes, or the default when ModelingPowerWeightedDModX of the
 * model's options is 1) multiplies each e_ik by the
 * variable's modelling power, rescaled so that the row's weights have a
 * mean square of 1, and normalise by the weighted pooled variance. */
KR_API KR_ErrorCode KR_GetDModX(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateNormalizedState eNormalized,
                                KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPModX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetDModY(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateNormalizedState eNormalized,
                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetPModY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
/* Critical DModX of a component; fpLevel from 0.00001 to 0.99999, or -1.
 * With f as for DModX, P the present values of the workset's X and
 * K' = min(K, 100): v = max(1, P max(1, sqrt((N - c - f)(K' - f))) / (N K)),
 * s = min(K', v) (+ sqrt(K - v) when K > v) - f and
 * df1 = max(1, s) (N - c - f) / N; the normalised limit is
 * sqrt(F(df1, v; 1 - p)), the absolute one sqrt(F(df1, v; 1 - p) s0^2)
 * (s0^2 the pooled residual variance above). -99 when v or the quantile
 * cannot be formed. */
KR_API KR_ErrorCode KR_GetDModXCrit(KR_Model hModel, int iComponent, KR_TriStateNormalizedState eNormalized,
                                    float fpLevel, float* pResult);

/* Predicted Y after iComponent components, one result vector per selected
 * Y term (1-based indices into the model's Y terms, repeats ignored; 8 for
 * an index out of range), named "M1.YPred[2](y1)" plus "(trans)" or
 * "(as WS)" when not in the data's units. 18 no Y; OPLS-family models only
 * the last component (25, 28); others 0..A (26). A model fitted by the
 * O2PLS method predicts Y, in the scaled space, as T B Q' (the predictive
 * scores through the inner relation B and the Y loadings, KR_GetQ) plus
 * to so' summed over the X-side orthogonal components (to, KR_GetTo; so,
 * KR_GetS); new rows (KRPrediction.h) the same way. */
KR_API KR_ErrorCode KR_GetYPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                KR_VectorData* pResult);
/* Standard errors of the predicted Y below and above it, in the model's
 * default units; components 1..A (25, 26), OPLS-family models the last. */
KR_API KR_ErrorCode KR_GetSerrL(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetSerrU(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult);
/* The X block of the model: the data it was fitted on (XObs, XVar), X
 * reproduced from its first components (XObsPred, XVarPred) and the
 * residuals (XObsRes, XVarRes; XVarResYRelated and XVarResO2PLS for the
 * OPLS family, 21 otherwise). "Obs" tables: one result vector per listed
 * observation (1-based, repeats kept; 8 out of range), items the X terms;
 * "Var" tables: one result vector per listed X term (repeats ignored),
 * items the observations. Names "M1.XObs(o7)", "M2.XVarRes[3](x1)(as WS)ST":
 * no tag in the data's units, "(trans)" unscaled, "(as WS)" as in the
 * workset. Unscaled and back-transformed pass as yes/no flags where the
 * table below says, 2 meaning the function's default (yes; no for the two
 * OPLS residual functions); back-transformed implies unscaled. Components:
 * XObsPred, XObsRes 1..A (25, 26; the OPLS family A only, 28); XVarPred,
 * XVarRes 0..A (26; the OPLS family 0 or A, 27); XVarResO2PLS each count in
 * 0..its kind's count (26). A null result slot gives 8. The indicator terms
 * of a qualitative variable (one per setting) read back unscaled as 0 and 1
 * to within a float's last bit only (1.00000012 for 1: undoing the scaling
 * rounds): compare with a tolerance of FLT_EPSILON, or round. */
KR_API KR_ErrorCode KR_GetXObs(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                               KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                               KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXObsPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                   KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXObsRes(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                  KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                  KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXVar(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                               KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pXTerms,
                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXVarPred(KR_Model hModel, int iComponent, KR_IntVector* pXTerms,
                                   KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBacktransformed,
                                   KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXVarRes(KR_Model hModel, int iComponent, KR_IntVector* pXTerms,
                                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBacktransformed,
                                  KR_TriStateStandardizedState eStandardized, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXVarResYRelated(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                                          KR_TriStateBacktransformedState eBacktransformed,
                                          KR_TriStateStandardizedState eStandardized, KR_IntVector* pXTerms,
                                          KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetXVarResO2PLS(KR_Model hModel, int iPredictive, int iXOrthogonal, int iYOrthogonal,
                                       KR_TriStateUnscaledState eUnscaled,
                                       KR_TriStateBacktransformedState eBacktransformed,
                                       KR_TriStateStandardizedState eStandardized, KR_IntVector* pXTerms,
                                       KR_VectorData* pResult);

/* The Y block of a predictive model (18 otherwise): the observed Y (YObs,
 * YVar) and the residuals after iComponent components (YObsRes, YVarRes;
 * 0..A, 26 otherwise, also for the OPLS family). Lists, names and tags as
 * the X functions above; unscaled and back-transformed pass as yes/no
 * flags whose default (2) is yes. YVarRes marks standardised residuals
 * with "ST"; YObsRes residuals are never standardised. */
KR_API KR_ErrorCode KR_GetYObs(KR_Model hModel, KR_TriStateUnscaledState eUnscaled,
                               KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYObsRes(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                  KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYVar(KR_Model hModel, KR_IntVector* pYTerms, KR_TriStateUnscaledState eUnscaled,
                               KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYVarRes(KR_Model hModel, int iComponent, KR_IntVector* pYTerms,
                                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBacktransformed,
                                  KR_TriStateStandardizedState eStandardized, KR_VectorData* pResult);

/* Cross-validated Y: each observation predicted by the cross-validation
 * round that left it out ("M1.YPredcv[2](y)"), observed less that
 * ("M1.YPredErrcv[2](y)"), in the model options' default units; checks as
 * KR_GetSerrU. The standard deviation of those errors per Y term and
 * component 1..A ("M1.YPredErrcvSE(y)"; OPLS-family models only the last
 * component, -99 before it). */
KR_API KR_ErrorCode KR_GetYPredCV(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYPredCVErr(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetYPredCVErrSE(KR_Model hModel, KR_IntVector* pYTerms, KR_VectorData* pResult);

/* Cross-validated scores: for models with Y the score of each observation
 * from the round that left it out ("M2.tcv[1]"), for PCA models the scores
 * of every round ("M1.t[1]cv[3]"); their jack-knife standard error and its
 * degrees of freedom (rounds - 1, 0 without cross-validation); the same for
 * to, uo and the rotated u of OPLS-family models (21 otherwise, 33 without
 * orthogonal components of the side). */
KR_API KR_ErrorCode KR_GetTcv(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetTcvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetTcvSEDF(KR_Model hModel, int iComponent, float* pResult);
KR_API KR_ErrorCode KR_GetTocv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetTocvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetUocv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetUcv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult);

/* Correlation-scaled scores of the first listed component ("M1.t(corr)[2]",
 * "M1.to(corr)[1]"), on the common scale of every listed component; the
 * flags mark each component predictive (default) or orthogonal. 25 for a
 * component below 1, 26 above the predictive (orthogonal) count. */
KR_API KR_ErrorCode KR_GetTCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_BoolVector* pPredictive,
                                       KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetToCorr(KR_Model hModel, KR_IntVector* pComponents, KR_BoolVector* pPredictive,
                                 KR_VectorData* pResult);

#ifdef __cplusplus
}
#endif

#endif
