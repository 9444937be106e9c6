/* Models from worksets, and their fitting.
 *
 * 1. KR_CreateModel stores the workset of a handle (KRMWorkset.h) as a new,
 *    unfitted model and makes it the project's active model; the workset
 *    keeps the model number, so KR_UpdateModel stores later edits under it.
 * 2. A successful fitting call makes the model active and refreshes its
 *    handle: the prediction and prepare-prediction handles made from it are
 *    released and must not be used again.
 * 3. Class-model groups: a workset with classes stored as any type but a
 *    discriminant analysis becomes a group of one model per class; for a
 *    class model type their numbers go into the slot's vector;
 *    KR_AutofitClassModels fits the group's model of each listed class with
 *    the component counts of the same position, skipping one already fitted
 *    with those counts. The phase models of a batch evolution model are
 *    such a group. */
#ifndef KALTRA_R_KRMMODEL_H
#define KALTRA_R_KRMMODEL_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the workset as a model of the type (KR_ModelType_None: PCA-X
 * without Y terms, PLS with them; on a workset whose observations have
 * classes, their class types). Classes make a group (item 3 above) with
 * every type but a discriminant analysis, which is one model of every
 * workset observation. A class type (or iMotherFlag 1) stores a mother
 * workset and hands out the group's class models. Any other type (PLS,
 * OPLS, O2PLS, a PCA) is stored as a model of the first class's rows (of
 * every row when some observations have no class), a model of that type
 * is added for each class, and only the stored model's number is handed
 * out. Observations that the plain lags of the terms cannot serve leave
 * the workset first (the message sink is told).
 * The numbers of the created models go into a new vector in the slot; a
 * live vector found there is released. Code 1 ("Unknown model type") for
 * a type outside the enumeration, checked before the workset changes.
 * Code 68, with the reason and nothing stored, for what would give another
 * kind of model than asked or a number that is no model: a type with a Y
 * side (PLS, OPLS, O2PLS, their class types, PCA of Y or of X and Y) on a
 * workset without Y terms; iMotherFlag 1 (a mother workset, from which one
 * class model per class is made) on a workset whose observations have no
 * classes, or with a discriminant-analysis type. */
KR_API KR_ErrorCode KR_CreateModel(KR_Workset hWorkset, int iMotherFlag, KR_ModelType eModelType,
                                   KR_IntVector* pModelNumbers);
/* Stores the workset again under its model number, replacing that model;
 * code 1 when the project no longer has it. */
KR_API KR_ErrorCode KR_UpdateModel(KR_Workset hWorkset);

/* The number of components chosen by cross-validation: components are
 * added one at a time, each cross-validated and judged as it is fitted,
 * until one is judged not significant (or no more can be fitted, at most
 * N - c components, N the workset observations, c 1 when centred); the
 * model keeps the components before the first one so judged. Without
 * cross-validation (option off, or fewer than 2 rounds) no verdict can be
 * formed: the fit ends after one component and keeps it.
 *
 * Cross-validation. Round r leaves out the observations of group r (set
 * below, numbered from 1 as KR_GetCVGroups gives them). Q2 =
 * 1 - PRESS / SS of the left-out predictions, Q2(cum) = 1 - the product
 * of min(PRESS / SS, 1.1) over the components. The rounds are the groups
 * (KR_GetCrossValidationRounds): PLS, OPLS and O2PLS models run at most N
 * of them, whatever their X terms (one group per distinct batch name of 40
 * batches gives 40 rounds on 8 X terms); PCA models at most the smaller of
 * N and K (K the X terms): a setting of more groups is refused (code 1, by
 * the setters below), and the default count of the project's options is
 * cut to it. A single group is no cross-validation. The data are scaled once, as the
 * workset says; a round does not scale its own rows again. PLS: round r
 * refits one component on the rows outside group r of the full model's X
 * and Y residuals after the components before it, and predicts the Y
 * residuals of the rows in it. OPLS: each round keeps a model of the rows
 * outside its group, refitted with every orthogonal component. PCA leaves
 * out rows and columns: round r refits the loading without
 * the observations of group r and the score without the variables of
 * variable group r (the X terms in default groups of their own), so
 * that each residual is predicted by a score and a loading that have not
 * seen it.
 *
 * Q2 limit L of component a: PLS, OPLS 0.05 for N <= 100, else 0; PCA
 * 1 - (N - a - c + 1)(K - a + 1) / ((K - a + 2)(N - a + 1)) (1 when the
 * product is not above 0), N and K counted in the residual matrix.
 *
 * A PLS component is significant when Q2 > L, or (with M Y terms) when at
 * least round(sqrt(M)) of them (round(0.2 M) for M > 24) have their own
 * Q2 above L; not significant when a >= min(N - 3, K), or when it explains
 * less than 0.01 of Y and no Y term more than 0.03. A PCA component is
 * significant when Q2 > L, or when enough variables have their own Q2
 * above L (0.2 K for K > 25, else sqrt(K)); not significant when
 * a > (N - c) / 2 or a > K / 2, or when it explains less than 0.01 of X
 * and no variable more than 0.02. With K >= 30 and an eigenvalue at most
 * 1.5, a component that fails the Q2 rules is left undecided; the next one
 * decides it: kept when that one is significant and its eigenvalue lies
 * within 5 % of the undecided one's, otherwise not significant, and the
 * fit ends before it. */
KR_API KR_ErrorCode KR_AutofitModel(KR_Model hModel);
/* One more component of a PCA, PLS or old-kind OPLS model
 * (KR_E_NOT_VALID_FOR_OPLS for others, KR_E_NO_MORE_COMPONENTS when none
 * can be computed). */
KR_API KR_ErrorCode KR_CalculateNextComponent(KR_Model hModel);
/* One component less (KR_E_NO_COMPONENTS without components first). */
KR_API KR_ErrorCode KR_RemoveComponent(KR_Model hModel);
/* Fits an OPLS or O2PLS model to the first entry of the vector (predictive
 * -1: automatic fit); further entries are not used. */
KR_API KR_ErrorCode KR_CalculateOPLSComponents(KR_Model hModel, KR_ComponentVector hComponents);
KR_API KR_ErrorCode KR_AutofitClassModels(KR_Model hModel, KR_IntVector hClasses, KR_ComponentVector hComponents);

/* Cross-validation groups of an unfitted model, read back by KR_GetCVGroups
 * (KRModel.h, counted from 1). The grouping rule is an int:
 * - 0 similar: the present values in ascending order (equal ones in the
 *   order of the observations) fill group 1, then 2, ... up to iGroups, the
 *   first (number of present values mod iGroups) groups taking one more;
 * - 1 dissimilar: the same order, the missing values after the present
 *   ones, dealt round-robin: the k-th (from 0) goes to group k mod iGroups
 *   + 1, so that neighbouring values lie in different groups;
 * - any other value: one group per distinct value (the missing value -99
 *   one more), numbered in ascending order, whatever the count; a count of
 *   1 leaves the model's groups as they are while the setting is stored.
 * Under similar, the missing values, in the order of the observations, go
 * to groups iGroups, iGroups - 1, ..., 1, then iGroups again. Nothing is
 * told to the message sink about them. Code 9 for a bad model handle, 67
 * for a fitted model, 1 (with the reason in the last error) under similar
 * and dissimilar for a count below 2 or above what the model allows (its
 * observations; for a PCA model also its X terms: see KR_AutofitModel),
 * under the other rules for more distinct values than that. A refused
 * setting changes nothing: neither the stored setting nor the model's
 * groups and rounds. */
typedef int KR_CVGroupByEnum;
enum
{
    KR_CVGroupBy_Similar = 0,
    KR_CVGroupBy_Dissimilar = 1,
    KR_CVGroupBy_SameValues = 2
};
/* Observation i (1-based) in group (i mod iGroups) + 1: observations
 * iGroups, 2 iGroups, ... share the first group, observation 1 is in the
 * second. The count is checked as under the similar rule. */
KR_API KR_ErrorCode KR_SetCVGroupAsEveryNthObservation(KR_Model hModel, int iGroups);
/* By the first scores of another, fitted model of the project (14 when it
 * is missing, 17 when it is unfitted). */
KR_API KR_ErrorCode KR_SetCVGroupObservationBasedOnScores(KR_Model hModel, int iGroups, int iScoreModel,
                                                          KR_CVGroupByEnum eGroupBy);
/* By the values of a column of the model's data: iDataset is a 1-based
 * position in the project's datasets (22 when there is none), iVariable a
 * column of the model's data (29 when it is not between 1 and the number
 * of the project's variables; 1, with the reason, when the model's data
 * have fewer columns). */
KR_API KR_ErrorCode KR_SetCVGroupObservationBasedOnVariable(KR_Model hModel, int iGroups, int iDataset, int iVariable,
                                                            KR_CVGroupByEnum eGroupBy);
/* By an observation identifier series other than the primary one (12 for
 * the primary series or one the project lacks). Similar and dissimilar take
 * each identifier's numeric value (the whole text read as a number, with a
 * point or a comma as the decimal separator); an identifier with no
 * numeric value is a missing value, so that a series of batch names such
 * as "B7" spreads the observations of every batch over the groups. Any
 * other rule gives one group per distinct identifier text, numbered in the
 * texts' byte order ("B10" before "B2"): one group per batch. */
KR_API KR_ErrorCode KR_SetCVGroupObservationBasedOnObservationID(KR_Model hModel, int iGroups, int iSeries,
                                                                 KR_CVGroupByEnum eGroupBy);

/* Model settings that leave the workset alone. The title is the model's
 * description; the confidence level that of the model's parameters; the
 * significance level is kept as the confidence 1 - level of the model's
 * critical limits; the centre of scores is -99 when not set. The level and
 * centre setters release the prediction handles made from the model handle.
 * Code 9 for a bad model handle, 8 for a null text or out-pointer. */
KR_API KR_ErrorCode KR_SetModelTitle(KR_Model hModel, const char* szTitle);
KR_API KR_ErrorCode KR_SetModelConfidenceLevel(KR_Model hModel, float fLevel);
KR_API KR_ErrorCode KR_SetModelSignificanceLevel(KR_Model hModel, float fLevel);
KR_API KR_ErrorCode KR_SetCenterOfScores(KR_Model hModel, float fCenter);
KR_API KR_ErrorCode KR_GetCenterOfScores(KR_Model hModel, float* pfCenter);

/* Turns an unfitted model into one of another type (1 to 14) under the same
 * number, with its workset and description; the handle then stands for the
 * new model. The class number counts for the class types only. Code 1 for
 * a type outside 1 to 14, 68 when
 * the workset cannot make that type, 67 for a fitted model; when the new
 * preprocessing cannot be built the old model stays. */
KR_API KR_ErrorCode KR_ChangeModelType(KR_Model hModel, KR_ModelType eType, int iClass);
/* Makes a fitted model export hierarchical data (0 scores, 1 X residuals,
 * 2 both), or stops that; code 17 for an unfitted model, 1 for another
 * setting. */
KR_API KR_ErrorCode KR_SetHierarchicalBaseModel(KR_Model hModel, int eIncludeVar);
KR_API KR_ErrorCode KR_SetNonHierarchicalBaseModel(KR_Model hModel);

#ifdef __cplusplus
}
#endif

#endif
