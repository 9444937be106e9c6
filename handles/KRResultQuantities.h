// The result quantities of a model or of its prediction set, read through the
// result catalogue (nc/results/ResultCatalogue.h): each C function of a
// quantity is one call here, inside the frame.
//
// 1. The checks run in one order for every quantity: the handle (9) and
//    fitted (17) checks, the row's family (Predictive: 18, O2PLS: 21), the
//    side test of the row (33 X side, 34 Y side), the caller's component
//    list against the row's count of the model's descriptor (43, 25, 26);
//    the slot (8) is checked after the table for a variable-wise quantity,
//    before it for an observation-wise one.
// 2. A failed call leaves the slot as it was.
// 3. A function over a result source (KRResultHandle: a model, or a
//    prediction set of one) reads the same table from either: on a
//    prediction set the prediction (15) and descriptor (14) checks stand for
//    the handle and fitted checks, and the slot (8) and the prediction's
//    results are checked before the table (handles/KRResultSource.h).
#pragma once

#include "CInterface/KREnums.h"
#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRTypes.h"
#include "handles/KRResultHandle.h"
#include "nc/results/ResultCatalogue.h"

namespace KRResultQuantities
{
// A variable-wise quantity (one row per listed component, null: all) into
// the slot, under the function's name szName; a row without the reconstruct
// switch is called without it.
KR_ErrorCode Variable(const char* szName, ResultCatalogue::Variable e, KR_Model hModel, KR_IntVector* pComponents,
                      KR_VectorData* pResult);
KR_ErrorCode Variable(const char* szName, ResultCatalogue::Variable e, KR_Model hModel, KR_IntVector* pComponents,
                      KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// A per-round quantity of the model: the component (25, 26 outside the
// row's count) for every cross-validation round; the slot is checked after
// the table.
KR_ErrorCode Round(const char* szName, ResultCatalogue::Round e, KR_Model hModel, int iComponent,
                   KR_VectorData* pResult);
KR_ErrorCode Round(const char* szName, ResultCatalogue::Round e, KR_Model hModel, int iComponent,
                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// The standard errors of a per-round quantity, by the same rules.
KR_ErrorCode RoundError(const char* szName, ResultCatalogue::Round e, KR_Model hModel, int iComponent,
                        KR_VectorData* pResult);
KR_ErrorCode RoundError(const char* szName, ResultCatalogue::Round e, KR_Model hModel, int iComponent,
                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// Joined standard errors over the rounds: the row's family (18, 21), the
// component (25, 26 outside the row's count), the table, then the slot.
KR_ErrorCode RoundJoin(const char* szName, ResultCatalogue::RoundJoin e, KR_Model hModel, int iComponent,
                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// An observation-wise quantity of the source (one row per listed
// component, null: all; every observation of the source): the source's
// checks, the row's family (18, 21) and side test, the list against the
// row's count of the descriptor, the slot (8) before the table.
KR_ErrorCode Observation(const char* szName, ResultCatalogue::Observation e, KRResultHandle hSource,
                         KR_IntVector* pComponents, KR_VectorData* pResult);
// A distance to the model (one row per listed component, null: 0..A; every
// observation of the source or of its Y side): the source's checks, a
// predictive source (18), the list (an OPLS model: its last predictive
// component only), the slot (8) before the table.
KR_ErrorCode Distance(const char* szName, ResultCatalogue::Distance e, KRResultHandle hSource,
                      KR_IntVector* pComponents, KR_TriStateNormalizedState eNormalized,
                      KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult);
// A term-wise quantity of the source (one row per listed Y term, null: all;
// every observation of the source) at fLevel of a confidence limit (-1:
// none): the source's checks, a predictive model (18), the component (an
// OPLS-family model: its last predictive one only; others 1..A, or 0..A
// where the row accepts 0), then the Y terms and the slot (8), the slot
// first where the row says so.
constexpr float kNoLevel = -1.0f;
KR_ErrorCode Term(const char* szName, ResultCatalogue::Term e, KRResultHandle hSource, int iComponent,
                  KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBacktransformed,
                  KR_IntVector* pYTerms, float fLevel, KR_VectorData* pResult);
// A per-round term-wise quantity of the source (one row per listed Y term,
// null: all): the source's checks, a predictive model (18), the component
// where the row takes one (an OPLS-family model: its last predictive one
// only; others 1..A), then the Y terms and the slot (8) in the row's order.
KR_ErrorCode RoundTerm(const char* szName, ResultCatalogue::RoundTerm e, KRResultHandle hSource, int iComponent,
                       KR_IntVector* pYTerms, KR_VectorData* pResult);
// The same of one Y term (its index among the model's Y terms, 8 outside
// them): of the model with eReconstruct for a row that takes it, of a
// prediction set in the caller's units.
KR_ErrorCode RoundTerm(const char* szName, ResultCatalogue::RoundTerm e, KR_Model hModel, int iComponent, int iYTerm,
                       KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode RoundTerm(const char* szName, ResultCatalogue::RoundTerm e, KR_Prediction hPrediction, int iComponent,
                       KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBacktransformed, int iYTerm,
                       KR_VectorData* pTable);
// A coefficient table of the model (one row per listed Y term, null: all):
// the handle (9) and fitted (17) checks, a predictive model (18), the
// component (an OPLS-family model: its last predictive one only; others
// 1..A), the Y terms, the slot (8); eResolve for a row that takes it, iType
// (the caller's value) for the rotated form.
KR_ErrorCode Coefficient(const char* szName, ResultCatalogue::Coefficient e, KR_Model hModel, int iComponent,
                         KR_IntVector* pYTerms, KR_TriStateReconstructState eReconstruct,
                         KR_TriStateResolveHierachicalState eResolve, int iType, KR_VectorData* pResult);
// The lag-profile form of a variable-wise row: the handle (9) and fitted
// (17) checks, the row's family and side test, the component against the
// row's count of the descriptor (25, 26), the X term (8 outside the terms),
// the table, the slot (8).
KR_ErrorCode VariableLag(const char* szName, ResultCatalogue::Variable e, KR_Model hModel, int iComponent, int iXTerm,
                         KR_VectorData* pResult);
// A lag-profile form of a coefficient row: the handle (9) and fitted (17)
// checks, a predictive model (18), the component by the coefficients' rule,
// the Y term and the X term (8 outside the terms), the table, the slot (8).
KR_ErrorCode CoefficientLag(const char* szName, ResultCatalogue::Coefficient e, ResultCatalogue::CoefficientLag eForm,
                            KR_Model hModel, int iComponent, int iXTerm, int iYTerm,
                            KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// The impulse-response form of a coefficient row (every Y term of the
// model): the handle (9) and fitted (17) checks, the slot (8), the X term (8
// outside the terms), the components (25 outside 1..A), a term of one
// variable (8), the table.
KR_ErrorCode CoefficientImpulse(const char* szName, ResultCatalogue::Coefficient e, KR_Model hModel, int iComponents,
                                int iXTerm, int iStartLag, int iEndLag, KR_VectorData* pResult);
// A VIP table of the model: the handle (9) and fitted (17) checks, a
// predictive model (18) for every row, then the row's components (a list
// row: the OPLS family's last predictive component only, its default,
// others 1..A; a row of one: the OPLS family's last predictive component,
// others 1..A; none), the table, the slot (8).
KR_ErrorCode VIP(const char* szName, ResultCatalogue::VIP e, KR_Model hModel, KR_IntVector* pComponents,
                 KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode VIP(const char* szName, ResultCatalogue::VIP e, KR_Model hModel, int iComponent,
                 KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// The lag-profile form of a VIP row, by the same rules; the X term (8
// outside the terms) after the component.
KR_ErrorCode VIPLag(const char* szName, ResultCatalogue::VIP e, KR_Model hModel, int iComponent, int iXTerm,
                    KR_VectorData* pResult);
// An error of a prediction set by component: the prediction (15, 14), a
// predictive model (18), the list (an OPLS-family model: its last
// predictive component only, its default; others 1..A), the slot (8) and
// the prediction's results before the table.
KR_ErrorCode PredictionError(const char* szName, ResultCatalogue::Error e, KR_Prediction hPrediction,
                             KR_IntVector* pComponents, KR_VectorData* pTable);
// An observation statistic of the model by the listed components: the
// handle (9) and fitted (17) checks, the row's family (Predictive: 18,
// O2PLS: 21), then by the row's reduction:
// - one row per component: the list (an OPLS-family model: its last
//   predictive component only, its default; others 1..A), the Y term of a
//   row read for one (its index among the model's Y terms, 8 outside them;
//   ignored by the other rows), the slot (8), the table;
// - one joint row: the list and its predictive flags (the model's
//   predictive and orthogonal counts), the slot (8), an empty selection
//   (43), the table.
KR_ErrorCode ObservationStatistic(const char* szName, ResultCatalogue::ObservationStatistic e, KR_Model hModel,
                                  int iYTerm, KR_IntVector* pComponents, KR_VectorData* pResult);
// A row of one row per component read for no Y term.
KR_ErrorCode ObservationStatistic(const char* szName, ResultCatalogue::ObservationStatistic e, KR_Model hModel,
                                  KR_IntVector* pComponents, KR_VectorData* pResult);
KR_ErrorCode ObservationStatistic(const char* szName, ResultCatalogue::ObservationStatistic e, KR_Model hModel,
                                  KR_IntVector* pComponents, KR_BoolVector* pPredictive, KR_VectorData* pResult);
// A model vector of the catalogue (one row over the model's X or Y terms):
// the handle (9) and fitted (17) checks, the row's family (Predictive: 18),
// the table, then the slot (8); eReconstruct read where the row takes it.
KR_ErrorCode ModelVector(const char* szName, ResultCatalogue::ModelVector e, KR_Model hModel,
                         KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
KR_ErrorCode ModelVector(const char* szName, ResultCatalogue::ModelVector e, KR_Model hModel, KR_VectorData* pResult);

// ---- per-round observation-wise scores ----
// A per-round score of the model (the rounds' set of one component, the
// excluded-round scores of one component, or its standard errors): the
// handle (9) and fitted (17) checks, the row's family (Predictive: 18, O2PLS:
// 21) and side test (33), the component against the row's count of the
// descriptor (25, 26), the slot (8), the table. eWithY: the row a model with
// Y reads instead (End: none).
KR_ErrorCode RoundScore(const char* szName, ResultCatalogue::RoundScore e, ResultCatalogue::RoundScore eWithY,
                        KR_Model hModel, int iComponent, KR_VectorData* pResult);
// The same of a row without a Y form, on either source (a prediction set's
// rows have none).
KR_ErrorCode RoundScore(const char* szName, ResultCatalogue::RoundScore e, KRResultHandle hSource, int iComponent,
                        KR_VectorData* pResult);
// A per-round score of the listed components (null: all): the handle (9) and
// fitted (17) checks, the row's family (21) and side test (33), the list
// against the row's count of the descriptor (43, 25, 26), the slot (8), the
// table.
KR_ErrorCode RoundScore(const char* szName, ResultCatalogue::RoundScore e, KR_Model hModel, KR_IntVector* pComponents,
                        KR_VectorData* pResult);

// ---- observation-wise T2 ranges ----
// A T2 range of the source (iLast -1: the last component a range may
// span): the source's checks, the range (an OPLS-family model: the whole
// range only, 25 with the row's text; others both ends in 1..A), the slot
// (8), the table.
KR_ErrorCode ObservationRange(const char* szName, ResultCatalogue::ObservationRange e, KRResultHandle hSource,
                              int iFirst, int iLast, KR_VectorData* pResult);

// ---- residuals by term ----
// A residual table of the source (one row per listed X or Y term, null:
// all; every observation of the source): the source's checks, a predictive
// model (18) for a Y row, the component (0..A; an OPLS-family model by its
// own rule where the row says so), the terms (8), the slot (8); a unit
// switch is set unless it is 0.
KR_ErrorCode Residual(const char* szName, ResultCatalogue::Residual e, KRResultHandle hSource, int iComponent,
                      KR_IntVector* pTerms, KR_TriStateUnscaledState eUnscaled,
                      KR_TriStateBacktransformedState eBacktransformed, KR_TriStateStandardizedState eStandardized,
                      KR_VectorData* pResult);
// A residual table by observation of the source (one row per listed
// observation of the source, null: all; every X or Y term): the same checks
// as the residuals by term, the component by the row's rule, the
// observations (8), the slot (8); eReconstruct read by the X rows.
KR_ErrorCode ObservationResidual(const char* szName, ResultCatalogue::ObservationResidual e, KRResultHandle hSource,
                                 int iComponent, KR_IntVector* pObservations, KR_TriStateUnscaledState eUnscaled,
                                 KR_TriStateBacktransformedState eBacktransformed,
                                 KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// ---- X reproduced from the scores ----
// X reproduced by term of the source (one row per listed X term, null: all;
// every observation): the source's checks, the component (by the row's
// rule; an OPLS-family model by its own rule), the terms (8), the slot (8);
// the unit switches are tri-state, resolved against the model's options.
KR_ErrorCode Reproduced(const char* szName, ResultCatalogue::Reproduced e, KRResultHandle hSource, int iComponent,
                        KR_IntVector* pTerms, KR_TriStateUnscaledState eUnscaled,
                        KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pResult);
// X reproduced by observation of the source (one row per listed
// observation, null: all; every X term): the source's checks, the component
// (1..A; an OPLS-family model by its own rule), the observations (8), the
// slot (8); the unit switches tri-state.
KR_ErrorCode ObservationReproduced(const char* szName, ResultCatalogue::ObservationReproduced e, KRResultHandle hSource,
                                   int iComponent, KR_IntVector* pObservations, KR_TriStateUnscaledState eUnscaled,
                                   KR_TriStateBacktransformedState eBacktransformed,
                                   KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult);
// ---- O2PLS residuals after three counts of components ----
// An O2PLS residual table of the model (one row per listed X term, null:
// all; every observation of the model): the handle (9) and fitted (17)
// checks, the row's family (21), the three counts by the row's rule (a
// given count 0 to the model's count of its kind, 25 or 26; predictive,
// X-side, Y-side in that order), the terms (8), the slot (8); a unit switch
// is set unless it is 0 or its default 2.
KR_ErrorCode O2PLSResidual(const char* szName, ResultCatalogue::O2PLSResidual e, KR_Model hModel, int iPredictive,
                           int iXOrthogonal, int iYOrthogonal, KR_TriStateUnscaledState eUnscaled,
                           KR_TriStateBacktransformedState eBacktransformed, KR_TriStateStandardizedState eStandardized,
                           KR_IntVector* pTerms, KR_VectorData* pResult);
// The same of a row that takes no count from the caller.
KR_ErrorCode O2PLSResidual(const char* szName, ResultCatalogue::O2PLSResidual e, KR_Model hModel,
                           KR_TriStateUnscaledState eUnscaled, KR_TriStateBacktransformedState eBacktransformed,
                           KR_TriStateStandardizedState eStandardized, KR_IntVector* pTerms, KR_VectorData* pResult);
// ---- O2PLS profiles ----
// A profile table of the model (one row per listed term of the row, null:
// all): the handle (9) and fitted (17) checks, the row's family (21), the
// terms (8), the slot (8).
KR_ErrorCode O2PLSProfile(const char* szName, ResultCatalogue::O2PLSProfile e, KR_Model hModel, KR_IntVector* pTerms,
                          KR_VectorData* pResult);

// ---- model summary statistics ----
// A summary row of the model (one row per component in the slot's view):
// the handle (9), the fitted check (17) where the row makes it, a model with
// Y (18) for a row of the predictive family, the slot (8), the table.
KR_ErrorCode Summary(const char* szName, ResultCatalogue::Summary e, KR_Model hModel, KR_VectorData* pResult);
// ---- batch-level variable importance ----
// The importance of a batch-level row for phase iPhase of a batch-level
// model at component iComponent (Y variable iYVariable for a model with a Y
// block) into the slot. Checked in this order: the batch-level handle (39),
// fitted (17), the model's descriptor (KR_E_MODEL_NOT_FOUND), the
// component, the Y variable, the model's batch-level source, the phase
// (NCError naming the phase count), the slot (8).
KR_ErrorCode BatchImportance(const char* szName, ResultCatalogue::BatchImportance e, KR_Model hModel, int iComponent,
                             int iYVariable, int iPhase, KR_VectorData* pResult);

// ---- tables by component list ----
// A table by component list of a row whose C function the row's list call
// names (one row per listed component): the handle (9) and fitted (17)
// checks, the call's models (18, 19), its list, the slot (8), the table
// (NCError "Could not create data." when there is none).
KR_ErrorCode ListTable(const char* szName, ResultCatalogue::Explained e, KR_Model hModel, KR_IntVector* pComponents,
                       KR_VectorData* pResult);
KR_ErrorCode ListTable(const char* szName, ResultCatalogue::Error e, KR_Model hModel, KR_IntVector* pComponents,
                       KR_VectorData* pResult);
KR_ErrorCode ListTable(const char* szName, ResultCatalogue::Variable e, KR_Model hModel, KR_IntVector* pComponents,
                       KR_VectorData* pResult);
} // namespace KRResultQuantities
