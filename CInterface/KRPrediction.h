/* Results of a prediction: the prediction set (the rows passed to
 * KR_GetPrediction) run through the model.
 *
 * Every result function takes the prediction first and the result slot
 * last (the confidence limits take their level after it) and hands out a
 * new result table (KRVectorData.h): one row per prediction-set observation
 * (or per term, for the observation-wise members) and one column per
 * result vector. A table the slot held is released once the new one exists;
 * on any failure the slot and the table it holds stay as they were.
 *
 * Checks, in this order, each ending the call with its code:
 *  1. the prediction handle (KR_E_INVALID_HANDLE);
 *  2. the model kind where a function needs one: 18 predictive (PLS, OPLS,
 *     O2PLS), 20 class or discriminant model, 21 OPLS family;
 *  3. components (A = the model's components): a list may repeat values and
 *     is used in its order; a null address, a null handle or an empty vector
 *     asks for all; 25 component 0 where not allowed, 26 outside the range,
 *     27/28 where the OPLS family has the last predictive component only,
 *     43 the model has none;
 *  4. term and observation indices (1-based; 8 outside the range, 44 an
 *     empty prediction set); integer-vector arguments that are no live
 *     integer vector give KR_E_INVALID_HANDLE;
 *  5. a null result slot (8).
 * A failure inside the computation gives 1 with its text as the last
 * error. Tri-state switches: 0 no, 1 yes, any other value the model's
 * default; where a switch is read as a flag, any value but 0 is yes. */
#ifndef KALTRA_R_KRPREDICTION_H
#define KALTRA_R_KRPREDICTION_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Releases the prediction in the slot (its new observations leave the
 * project) and sets the slot to null. A null slot pointer does nothing (0);
 * a slot without a live prediction of the caller's gives 15. */
KR_API KR_ErrorCode KR_ClearPrediction(KR_Prediction* pPrediction);

/* ---- scores and X data ---- */

/* Predicted scores: one column per listed component (all without a list),
 * named "M<model>.tPS[<a>]". */
KR_API KR_ErrorCode KR_GetTPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);
/* Predicted orthogonal scores of an OPLS-family model (21 for another). */
KR_API KR_ErrorCode KR_GetToPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);
/* The scores of one component as each cross-validation round predicts them,
 * and their jack-knife standard error. */
KR_API KR_ErrorCode KR_GetTPScv(KR_Prediction hPrediction, int iComponent, KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetTPScvSE(KR_Prediction hPrediction, int iComponent, KR_VectorData* pTable);
/* Hotelling's T2 over the components iFirst..iLast (either order; iLast -1:
 * the last). An OPLS-family model takes only 1..predictive + X-side
 * orthogonal components (26 otherwise). */
KR_API KR_ErrorCode KR_GetT2RangePS(KR_Prediction hPrediction, int iFirst, int iLast, KR_VectorData* pTable);

/* The ROC curve of a class or discriminant model for a class (20 for
 * another model): columns "FPR", "TPR" and "Threshold", one row per point
 * of the curve, from the highest score down (the first point repeats the
 * highest threshold). iYVar is the class dummy (1-based Y variable) of a
 * discriminant model; a class model uses its own class. A class without
 * members or without non-members in the prediction, or whose members (or
 * non-members) all lack a score, gives 1 with its text. */
KR_API KR_ErrorCode KR_GetROC(KR_Prediction hPrediction, int iYVar, KR_VectorData* pTable);
/* The X data of the prediction set, for the selected X terms. */
KR_API KR_ErrorCode KR_GetXVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pXTerms,
                                 KR_VectorData* pTable);

/* ---- distances to the model ----
 * Components 0..A (all without a list); an OPLS-family model has the last
 * predictive component only (28 for another). */

KR_API KR_ErrorCode KR_GetDModXPS(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                  KR_TriStateNormalizedState eNormalized,
                                  KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pTable);
/* DModX with the distance of the scores beyond the model's score range. */
KR_API KR_ErrorCode KR_GetDModXPSCombined(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                          KR_TriStateNormalizedState eNormalized,
                                          KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pTable);
/* The probability of belonging to the model, from DModX and from DModX+. */
KR_API KR_ErrorCode KR_GetPModXPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetPModXPSCombined(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);
/* The distance in Y and its probability (1 for a model without Y). */
KR_API KR_ErrorCode KR_GetDModYPS(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                  KR_TriStateNormalizedState eNormalized, KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetPModYPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);

/* ---- predicted values and residuals (18 for a model without Y) ---- */

/* Predicted Y after iComponent components (0..A; the OPLS family: A) for
 * the selected Y terms, named "M<model>.YPredPS[<a>](<term>)" plus "(trans)"
 * for unscaled or "(as WS)" for workset-scaled values. */
KR_API KR_ErrorCode KR_GetYPredPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                  KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                  KR_VectorData* pTable);
/* The upper and lower limits of the confidence interval of predicted Y at
 * fLevel (a level outside 0..1: the model's default level). */
KR_API KR_ErrorCode KR_GetYPredPSConfIntPlus(KR_Prediction hPrediction, int iComponent,
                                             KR_TriStateUnscaledState eUnscaled,
                                             KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                             KR_VectorData* pTable, float fLevel);
KR_API KR_ErrorCode KR_GetYPredPSConfIntMinus(KR_Prediction hPrediction, int iComponent,
                                              KR_TriStateUnscaledState eUnscaled,
                                              KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                              KR_VectorData* pTable, float fLevel);
/* The standard-error limits of predicted Y (components 1..A), as distances
 * from it: f(yhat - s) - f(yhat) (L) and f(yhat + s) - f(yhat) (U), f the
 * unscaling and back-transformation asked for; in workset scaling both are
 * the standard error s. */
KR_API KR_ErrorCode KR_GetSerrLPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                  KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                  KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetSerrUPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                  KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                  KR_VectorData* pTable);

/* Y predicted by the model of every cross-validation round, for one Y term. */
KR_API KR_ErrorCode KR_GetYPredPScv(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                    KR_TriStateBacktransformedState eBacktransformed, int iYTerm,
                                    KR_VectorData* pTable);
/* The standard deviation of the cross-validated predictions. */
KR_API KR_ErrorCode KR_GetYPredPScvSE(KR_Prediction hPrediction, int iComponent, KR_IntVector* pYTerms,
                                      KR_VectorData* pTable);
/* The observed Y that came with the prediction data. */
KR_API KR_ErrorCode KR_GetYVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                 KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetYVarResPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                    KR_TriStateBacktransformedState eBacktransformed,
                                    KR_TriStateStandardizedState eStandardized, KR_IntVector* pYTerms,
                                    KR_VectorData* pTable);
/* Y residuals by observation (observation indices before the switches). */
KR_API KR_ErrorCode KR_GetYObsResPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pObservations,
                                    KR_TriStateUnscaledState eUnscaled,
                                    KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pTable);
/* X predicted from the scores, and X residuals, by observation. */
KR_API KR_ErrorCode KR_GetXObsPredPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                     KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                     KR_TriStateReconstructState eReconstruct, KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetXObsResPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                    KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pTable);
/* X predicted from the scores, and X residuals, by X term (term indices
 * right after the component). */
KR_API KR_ErrorCode KR_GetXVarPredPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pXTerms,
                                     KR_TriStateUnscaledState eUnscaled,
                                     KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetXVarResPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pXTerms,
                                    KR_TriStateUnscaledState eUnscaled,
                                    KR_TriStateBacktransformedState eBacktransformed,
                                    KR_TriStateStandardizedState eStandardized, KR_VectorData* pTable);

/* ---- error statistics ---- */

/* Root mean square error (RMSEP) and mean bias error (MBEP) of prediction of
 * every Y term of the model over the prediction's observations that have an
 * observed Y: one column per listed component (all without a list), named
 * "M<model>.RMSEP[<a>]" and "M<model>.MBEP[<a>]", with "(trans)" or
 * "(as WS)" after them when the model's options do not back-transform.
 * The OPLS family has the last predictive component only (its default; 28
 * for another); 18 for a model without Y, 43 for a model without
 * components, 25 and 26 for a listed 0 and a value outside 1..A. */
KR_API KR_ErrorCode KR_GetRMSEP(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);
KR_API KR_ErrorCode KR_GetMBEP(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable);

/* ---- classification ---- */

/* The misclassification table of a discriminant model's prediction (20 for
 * a model that is neither a class nor a discriminant model; a class model
 * gives 1 with "MisClassification is not supported for class models."):
 * one column per class and one for "No class" (observed class), one row
 * "Members", one per class, the no-class row "No class (YPred <= <limit>)"
 * and, when eCombinations is not 0, one per set of two or more classes
 * ("A & B"); the limit is 0, or 0.65 with combinations. Combinations of
 * more than 10 classes give 1. */
KR_API KR_ErrorCode KR_GetMisClassification(KR_Prediction hPrediction, KR_BoolEnum eCombinations,
                                            KR_VectorData* pTable);

#ifdef __cplusplus
}
#endif

#endif
