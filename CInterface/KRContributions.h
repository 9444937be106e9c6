/* Contributions: which variables make a group of observations differ from a
 * reference group in the score space (score contributions), or lie far from
 * the X model (DModX) or the Y model (DModY), for the observations of a
 * fitted model and for the rows of a prediction.
 *
 * Every function hands out one result table (KRVectorData.h: one row per
 * item, one column per result vector) with one row per X term (DModY: per Y
 * term), named after the term, and one column, named after the model, the
 * kind, the observations and the weight (for example "M1.Score
 * Contrib(Obs O5 - Average), Weight=p2"). A table the slot held is released
 * once the new one exists; on any failure the slot stays as it was.
 *
 * Weights. A score contribution of term k is (x2_k - x1_k) * w_k, with x1
 * and x2 the reference and comparison rows in the model's scaled and
 * centred units (Raw: the data's own units, w_k = 1); a DModX contribution
 * is the term's X residual times w_k. For a weight taken from a model
 * vector v over the K X terms (p, po, w*, CoeffCS: their absolute values;
 * RXCum: sqrt(R2VX cum); VIP, CoeffCSRaw: signed) the vector is first
 * normalised to a mean square of 1 over its present values, then divided
 * by the term's standard deviation s_k in the model's preprocessed data:
 *
 *     w_k = |v_k| * sqrt(K / sum_j v_j^2) / s_k
 *
 * (the sum over the present v_j; v_k itself in place of |v_k| for the
 * signed ones),
 * so that for p the weights are |p| normalised (for unit-variance terms,
 * s_k = 1, exactly that). Normalized is w_k = 1 / s_k. A vector whose
 * present values are all 0 gives missing weights; a term of zero spread
 * weighs 0. The multi-weight functions combine the listed components as
 * sqrt(sum_a (f_a * w_ak)^2 / sum_a f_a^2), f_a the score distance of the
 * two groups along component a in units of its score standard deviation.
 *
 * Observations are 1-based rows of the model's workset (of the prediction in
 * the PS functions). Obs1Ix is the reference group, Obs2Ix the comparison
 * group: the result is comparison minus reference. No reference (a null
 * address or handle, an empty vector, a first value 0; in the one-value
 * functions 0) is the model's average observation. A model or prediction of
 * one row takes that row as the comparison, whatever is passed.
 *
 * Checks, each ending the call with its code:
 *  1. a null result slot (KR_E_INVALID_PARAMETER), before anything else;
 *  2. the handle: 9 for a model, 15 for a prediction; 17 an unfitted model;
 *  3. the weight (8 outside 0..11), the model kind (18, or 1 with a text for
 *     a weight the kind cannot use) and the component (25, 26, 28: the OPLS
 *     family takes the last component where the weight asks for it);
 *  4. the observations: 8 outside 1..N, 44 an empty prediction, 22 a
 *     prediction without results. An exchange vector is checked where it
 *     is read: 8, naming the argument, for one that is not a live vector
 *     of its kind (a vector the call does not read, e.g. the observations
 *     of a one-row model, is not looked at);
 *  5. any failure of the computation gives 1 with its text as last error.
 * A batch evolution model of a batch project (and its predictions) reads
 * its rows as points of their batches: each row's batch, phase iteration
 * and maturity; no reference then is the model's average batch at the
 * maturity of each comparison row.
 *
 * The KR_GetAligned... functions ask for contributions at points of the
 * aligned batch trajectories directly: a point is a maturity, a batch
 * (a 1-based batch index of the model; prediction: the prediction's own
 * batch) and a phase iteration. Each point is read between the two
 * observations of its batch that bracket its maturity (linear, the nearer
 * end outside the batch). A reference point without a batch (a null batch
 * index vector; for a prediction bAverageReference) is the model's average
 * batch at that maturity. Codes: 38 a model handle that is not a batch
 * evolution model, 42 a prediction whose model is not one, 8 for a missing
 * maturity vector, vectors of different lengths or a batch index outside
 * 1..batches; 1 with a text for a point whose batch has no values there,
 * and 1 "A batch point of the contributions names no batch." for a
 * comparison or distance point without a batch (read over every batch of
 * the model at once, it would blend the rows of two different batches). */
#ifndef KALTRA_R_KRCONTRIBUTIONS_H
#define KALTRA_R_KRCONTRIBUTIONS_H

#include "KREnums.h"
#include "KRErrorCodes.h"
#include "KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- contributions of a model's observations ---- */

/* Score contributions with one weight for component iComponent (Normalized
 * and Raw take no component; Raw is in the units of the data, unweighted).
 * Every other weight takes a component in 1..A, A the model's components,
 * po included (26 beyond A; 1 "The model has no orthogonal loadings for
 * component ..." for one within A beyond the orthogonal components); the
 * aligned single-weight functions below take it the same way.
 * iYVar is the Y term (1-based) of the CoeffCS and CoeffCSRaw weights. */
KR_API KR_ErrorCode KR_GetContributionsScoresSingleWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                               KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                               int iComponent, int iYVar,
                                                               KR_TriStateReconstructState eReconstruct,
                                                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsScoresSingleWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                          KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                          KR_TriStateReconstructState eReconstruct,
                                                          KR_VectorData* pResult);
/* Score contributions over several components, one weight (p, w*, po, VIP;
 * a PCA model p or RX) per listed component: the weight of each component
 * counts by how far the groups lie apart along it. Normalized and CoeffCSRaw
 * name no component: with them the weights outnumber the components, and
 * the call gives 1 with "The number of weights and components must be the
 * same."; Raw gives 8. */
KR_API KR_ErrorCode KR_GetContributionsScoresMultiWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                              KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                              KR_IntVector* pComponents,
                                                              KR_TriStateReconstructState eReconstruct,
                                                              KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsScoresMultiWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                         KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                         KR_TriStateReconstructState eReconstruct,
                                                         KR_VectorData* pResult);
/* The average X residual of the group after iComponent components, weighted
 * (Normalized, RX; predictive models also CoeffCS, VIP). */
KR_API KR_ErrorCode KR_GetContributionsDModXGroup(KR_Model hModel, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType,
                                                  int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsDModX(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
                                             int iYVar, KR_TriStateReconstructState eReconstruct,
                                             KR_VectorData* pResult);
/* The average Y residual of the group (Normalized or RY), per Y term. */
KR_API KR_ErrorCode KR_GetContributionsDModYGroup(KR_Model hModel, KR_IntVector* ObsIx, KR_WeightTypeEnum eWeightType,
                                                  int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsDModY(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType, int iComponent,
                                             KR_VectorData* pResult);

/* ---- contributions of a prediction's rows ---- */

KR_API KR_ErrorCode KR_GetContributionsScorePSSingleWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                                KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                int iComponent, int iYVar,
                                                                KR_TriStateReconstructState eReconstruct,
                                                                KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsScorePSSingleWeight(KR_Prediction hPrediction, int Obs1Ix, int Obs2Ix,
                                                           KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                           KR_TriStateReconstructState eReconstruct,
                                                           KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsScorePSMultiWeightGroup(KR_Prediction hPrediction, KR_IntVector* Obs1Ix,
                                                               KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                               KR_IntVector* pComponents,
                                                               KR_TriStateReconstructState eReconstruct,
                                                               KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsScorePSMultiWeight(KR_Prediction hPrediction, int Obs1Ix, int Obs2Ix,
                                                          KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                          KR_TriStateReconstructState eReconstruct,
                                                          KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsDModXPSGroup(KR_Prediction hPrediction, KR_IntVector* ObsIx,
                                                    KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                    KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsDModXPS(KR_Prediction hPrediction, int ObsIx, KR_WeightTypeEnum eWeightType,
                                               int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                               KR_VectorData* pResult);
/* The prediction's own Y values are compared with its predictions: rows
 * without observed Y give -99. */
KR_API KR_ErrorCode KR_GetContributionsDModYPSGroup(KR_Prediction hPrediction, KR_IntVector* ObsIx,
                                                    KR_WeightTypeEnum eWeightType, int iComponent,
                                                    KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetContributionsDModYPS(KR_Prediction hPrediction, int ObsIx, KR_WeightTypeEnum eWeightType,
                                               int iComponent, KR_VectorData* pResult);

/* ---- contributions at points of aligned batches of a batch evolution model ---- */

KR_API KR_ErrorCode KR_GetAlignedContributionsDModXGroup(
    KR_Model hModel, KR_FloatVector* pMaturity, KR_IntVector* pBatchIndex, KR_StringVector* pPhaseIterationNames,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsDModX(KR_Model hModel, float fMaturity, int iBatchIndex,
                                                    const char* szPhaseIterationName, KR_WeightTypeEnum eWeightType,
                                                    int iComponent, KR_TriStateReconstructState eReconstruct,
                                                    KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsDModYGroup(KR_Model hModel, KR_FloatVector* pMaturity,
                                                         KR_IntVector* pBatchIndex,
                                                         KR_StringVector* pPhaseIterationNames,
                                                         KR_WeightTypeEnum eWeightType, int iComponent,
                                                         KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsDModY(KR_Model hModel, float fMaturity, int iBatchIndex,
                                                    const char* szPhaseIterationName, KR_WeightTypeEnum eWeightType,
                                                    int iComponent, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScoreSingleWeightGroup(
    KR_Model hModel, KR_FloatVector* pMaturity1, KR_IntVector* pBatchIndex1, KR_StringVector* pPhaseIterationNames1,
    KR_FloatVector* pMaturity2, KR_IntVector* pBatchIndex2, KR_StringVector* pPhaseIterationNames2,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScoreSingleWeight(KR_Model hModel, float fMaturity1, int iBatchIndex1,
                                                                const char* szPhaseIterationName1, float fMaturity2,
                                                                int iBatchIndex2, const char* szPhaseIterationName2,
                                                                KR_WeightTypeEnum eWeightType, int iComponent,
                                                                KR_TriStateReconstructState eReconstruct,
                                                                KR_VectorData* pResult);
/* Each point against the model's average batch at its maturity, combined
 * over the points as the root mean square of each variable. */
KR_API KR_ErrorCode KR_GetAlignedContributionsScoreSingleWeightGroupCombined(
    KR_Model hModel, KR_FloatVector* pMaturity, KR_IntVector* pBatchIndex, KR_StringVector* pPhaseIterationNames,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
/* Multi-weight contributions at points: each listed component weighs by the
 * difference of the two groups' scores over the spread of the model's
 * batches along it at the maturities asked for. That spread reads the
 * component's score of every model batch segment (B of them) at every
 * distinct maturity of both groups (U): sqrt(S / (B |U| - 1)), S the sum of
 * squares of the present scores about their mean. The divisor counts all
 * B |U| scores, a segment without a score at a maturity included, as the
 * weights count every variable and the combined form every row; a single
 * segment at a single maturity (or no score present) gives no spread, and
 * the component then carries no weight. */
KR_API KR_ErrorCode KR_GetAlignedContributionsScoreMultiWeightGroup(
    KR_Model hModel, KR_FloatVector* pMaturity1, KR_IntVector* pBatchIndex1, KR_StringVector* pPhaseIterationNames1,
    KR_FloatVector* pMaturity2, KR_IntVector* pBatchIndex2, KR_StringVector* pPhaseIterationNames2,
    KR_IntVector* pWeightTypes, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
    KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScoreMultiWeight(KR_Model hModel, float fMaturity1, int iBatchIndex1,
                                                               const char* szPhaseIterationName1, float fMaturity2,
                                                               int iBatchIndex2, const char* szPhaseIterationName2,
                                                               KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                               KR_TriStateReconstructState eReconstruct,
                                                               KR_VectorData* pResult);

/* ---- contributions at points of the aligned batch of a batch prediction ---- */

KR_API KR_ErrorCode KR_GetAlignedContributionsDModXGroupPS(KR_Prediction hPrediction, KR_FloatVector* pMaturity,
                                                           KR_IntVector* pPhaseIterations,
                                                           KR_WeightTypeEnum eWeightType, int iComponent,
                                                           KR_TriStateReconstructState eReconstruct,
                                                           KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsDModXPS(KR_Prediction hPrediction, float fMaturity,
                                                      KR_WeightTypeEnum eWeightType, int iComponent,
                                                      KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsDModYGroupPS(KR_Prediction hPrediction, KR_FloatVector* pMaturity,
                                                           KR_IntVector* pPhaseIterations,
                                                           KR_WeightTypeEnum eWeightType, int iComponent,
                                                           KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsDModYPS(KR_Prediction hPrediction, float fMaturity,
                                                      KR_WeightTypeEnum eWeightType, int iComponent,
                                                      KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScorePSSingleWeightGroup(
    KR_Prediction hPrediction, KR_FloatVector* pMaturity1, KR_IntVector* pPhaseIterations1,
    KR_BoolEnum bAverageReference, KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
    KR_WeightTypeEnum eWeightType, int iComponent, KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScorePSSingleWeight(KR_Prediction hPrediction, float fMaturity1,
                                                                  KR_BoolEnum bAverageReference, float fMaturity2,
                                                                  KR_WeightTypeEnum eWeightType, int iComponent,
                                                                  KR_TriStateReconstructState eReconstruct,
                                                                  KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScorePSMultiWeightGroup(
    KR_Prediction hPrediction, KR_FloatVector* pMaturity1, KR_IntVector* pPhaseIterations1,
    KR_BoolEnum bAverageReference, KR_FloatVector* pMaturity2, KR_IntVector* pPhaseIterations2,
    KR_IntVector* pWeightTypes, KR_IntVector* pComponents, KR_TriStateReconstructState eReconstruct,
    KR_VectorData* pResult);
KR_API KR_ErrorCode KR_GetAlignedContributionsScorePSMultiWeight(KR_Prediction hPrediction, float fMaturity1,
                                                                 KR_BoolEnum bAverageReference, float fMaturity2,
                                                                 KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                                 KR_TriStateReconstructState eReconstruct,
                                                                 KR_VectorData* pResult);

#ifdef __cplusplus
}
#endif

#endif
