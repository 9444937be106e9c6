// The prediction-set result functions of the C interface that hand out a
// table: scores, T2 ranges, distances to the model, predicted Y with its
// limits, the errors of prediction, the ROC curve and the misclassification
// table. Each runs the checks of KRPrediction.h in their order, then asks
// the result accessor of the prediction's project for one table.
#include "KRPrediction.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRResultQuantities.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/util/MissingValue.h"

namespace
{
using KRFrame::Require;

// A member whose body makes the table: the table goes into the caller's
// slot (a table the slot held is released once the new one exists).
template <class Body>
KR_ErrorCode Table(const char* szName, KR_Prediction hPrediction, KR_VectorData* pTable, Body&& body)
{
    // Checks end a call by throwing: a failure in CheckPredictionCall or in the body leaves this
    // lambda, and KRFrame::Call turns it into the returned code. The handle is checked while the
    // argument of body is made, so a bad prediction handle is reported before the body looks at
    // the model, the terms or the slot.
    return KRFrame::Call(szName, [&] {
        std::unique_ptr<ProjectData> pData = body(CheckPredictionCall(hPrediction));
        // Ownership of the table passes to CreateVectorData here. The step has to stay after the
        // body: replacing the slot's old table earlier would lose it when the computation fails.
        KRVectorDataClass::CreateVectorData(std::move(pData), pTable);
    });
}

} // namespace

// ---- scores ----

extern "C" KR_ErrorCode KR_GetTPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable)
{
    // The list address is passed on unread. Null is a valid request for all components, so it must
    // be neither refused nor dereferenced here. The catalogue entry selects the quantity; the rest
    // of the path is shared.
    return KRResultQuantities::Observation(KR_FN(KR_GetTPS), ResultCatalogue::Observation::TPS, hPrediction,
                                           pComponents, pTable);
}

extern "C" KR_ErrorCode KR_GetToPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable)
{
    // Differs from KR_GetTPS in the catalogue entry alone. The OPLS-family condition (21) is not
    // tested in this function, so the shared path has to apply it for ToPS.
    return KRResultQuantities::Observation(KR_FN(KR_GetToPS), ResultCatalogue::Observation::ToPS, hPrediction,
                                           pComponents, pTable);
}

extern "C" KR_ErrorCode KR_GetTPScv(KR_Prediction hPrediction, int iComponent, KR_VectorData* pTable)
{
    // Takes one component number and no list, because the cross-validation rounds take the place
    // that the listed components have in KR_GetTPS.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTPScv), ResultCatalogue::RoundScore::TcvPS, hPrediction,
                                          iComponent, pTable);
}

extern "C" KR_ErrorCode KR_GetTPScvSE(KR_Prediction hPrediction, int iComponent, KR_VectorData* pTable)
{
    // Same route and same component number as KR_GetTPScv; TcvSEPS asks for the standard error
    // over the rounds instead of the scores of the rounds.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTPScvSE), ResultCatalogue::RoundScore::TcvSEPS, hPrediction,
                                          iComponent, pTable);
}

extern "C" KR_ErrorCode KR_GetT2RangePS(KR_Prediction hPrediction, int iFirst, int iLast, KR_VectorData* pTable)
{
    // Both ends go on as given, neither sorted nor with -1 resolved. In a model with three
    // components, the pairs 1 and 3, 3 and 1, and 1 and -1 name the same range. The -1 has to be
    // replaced before the ends are compared, since plain sorting would make it the lower end.
    return KRResultQuantities::ObservationRange(KR_FN(KR_GetT2RangePS), ResultCatalogue::ObservationRange::T2RangePS,
                                                hPrediction, iFirst, iLast, pTable);
}

// ---- distances to the model ----

extern "C" KR_ErrorCode KR_GetDModXPS(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                      KR_TriStateNormalizedState eNormalized,
                                      KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pTable)
{
    // The two switches travel as tri-state values and not through Flag further down: a value other
    // than 0 and 1 means the model's default here, and a bool could not carry that third meaning.
    return KRResultQuantities::Distance(KR_FN(KR_GetDModXPS), ResultCatalogue::Distance::DModXPS, hPrediction,
                                        pComponents, eNormalized, eWeighted, pTable);
}

extern "C" KR_ErrorCode KR_GetDModXPSCombined(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                              KR_TriStateNormalizedState eNormalized,
                                              KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pTable)
{
    // Takes the same switches as KR_GetDModXPS, so that the two distances can be asked for on the
    // same footing; the catalogue entry adds the part for scores beyond the model's range.
    return KRResultQuantities::Distance(KR_FN(KR_GetDModXPSCombined), ResultCatalogue::Distance::DModXPSCombined,
                                        hPrediction, pComponents, eNormalized, eWeighted, pTable);
}

extern "C" KR_ErrorCode KR_GetPModXPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable)
{
    // The caller has no say in normalization or weighting here, so both are filled with the
    // default state and the probability follows the model's own settings. Passing fixed yes or no
    // values would detach it from those settings.
    return KRResultQuantities::Distance(KR_FN(KR_GetPModXPS), ResultCatalogue::Distance::PModXPS, hPrediction,
                                        pComponents, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, pTable);
}

extern "C" KR_ErrorCode KR_GetPModXPSCombined(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                              KR_VectorData* pTable)
{
    // The default states serve the same purpose as in KR_GetPModXPS. The entry makes the
    // probability come from the combined distance, so it goes with KR_GetDModXPSCombined and not
    // with KR_GetDModXPS.
    return KRResultQuantities::Distance(KR_FN(KR_GetPModXPSCombined), ResultCatalogue::Distance::PModXPSCombined,
                                        hPrediction, pComponents, KR_Normalized_Default,
                                        KR_ModelingPowerWeighted_Default, pTable);
}

extern "C" KR_ErrorCode KR_GetDModYPS(KR_Prediction hPrediction, KR_IntVector* pComponents,
                                      KR_TriStateNormalizedState eNormalized, KR_VectorData* pTable)
{
    // Distance takes a weighting state for every quantity, but this function offers the caller
    // none; the default state fills the place. Normalization remains the caller's choice.
    return KRResultQuantities::Distance(KR_FN(KR_GetDModYPS), ResultCatalogue::Distance::DModYPS, hPrediction,
                                        pComponents, eNormalized, KR_ModelingPowerWeighted_Default, pTable);
}

extern "C" KR_ErrorCode KR_GetPModYPS(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable)
{
    // A probability in Y: neither switch is offered, so both places hold the default state, as for
    // the X probabilities.
    return KRResultQuantities::Distance(KR_FN(KR_GetPModYPS), ResultCatalogue::Distance::PModYPS, hPrediction,
                                        pComponents, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, pTable);
}

// ---- predicted values ----

extern "C" KR_ErrorCode KR_GetYPredPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                      KR_VectorData* pTable)
{
    // Term is shared with the confidence limits and therefore expects a level. kNoLevel fills that
    // place for a quantity that has none.
    return KRResultQuantities::Term(KR_FN(KR_GetYPredPS), ResultCatalogue::Term::YPredPS, hPrediction, iComponent,
                                    eUnscaled, eBacktransformed, pYTerms, KRResultQuantities::kNoLevel, pTable);
}

extern "C" KR_ErrorCode KR_GetYPredPSConfIntPlus(KR_Prediction hPrediction, int iComponent,
                                                 KR_TriStateUnscaledState eUnscaled,
                                                 KR_TriStateBacktransformedState eBacktransformed,
                                                 KR_IntVector* pYTerms, KR_VectorData* pTable, float fLevel)
{
    // The level is the last argument of the C function but comes before the slot in Term. It is
    // passed unchanged: 0.95 is used as the level, while -1 lies outside 0..1 and so selects the
    // model's default.
    return KRResultQuantities::Term(KR_FN(KR_GetYPredPSConfIntPlus), ResultCatalogue::Term::YPredPSConfIntPlus,
                                    hPrediction, iComponent, eUnscaled, eBacktransformed, pYTerms, fLevel, pTable);
}

extern "C" KR_ErrorCode KR_GetYPredPSConfIntMinus(KR_Prediction hPrediction, int iComponent,
                                                  KR_TriStateUnscaledState eUnscaled,
                                                  KR_TriStateBacktransformedState eBacktransformed,
                                                  KR_IntVector* pYTerms, KR_VectorData* pTable, float fLevel)
{
    // Mirrors KR_GetYPredPSConfIntPlus. To get a matching pair of limits, the caller has to give
    // both functions the same component, switches, terms and level.
    return KRResultQuantities::Term(KR_FN(KR_GetYPredPSConfIntMinus), ResultCatalogue::Term::YPredPSConfIntMinus,
                                    hPrediction, iComponent, eUnscaled, eBacktransformed, pYTerms, fLevel, pTable);
}

extern "C" KR_ErrorCode KR_GetSerrLPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                      KR_VectorData* pTable)
{
    // The result is a signed distance, not a limit. With a base-10 logarithm undone by the
    // back-transformation, a prediction of 2 and a standard error of 0.1 give 10^1.9 - 10^2, about
    // -20.6.
    return KRResultQuantities::Term(KR_FN(KR_GetSerrLPS), ResultCatalogue::Term::SerrLPS, hPrediction, iComponent,
                                    eUnscaled, eBacktransformed, pYTerms, KRResultQuantities::kNoLevel, pTable);
}

extern "C" KR_ErrorCode KR_GetSerrUPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                      KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                      KR_VectorData* pTable)
{
    // For the numbers used in KR_GetSerrLPS this side gives 10^2.1 - 10^2, about 25.9. The two
    // sides differ in size as soon as the back-transformation is not linear, which is why there
    // are two functions.
    return KRResultQuantities::Term(KR_FN(KR_GetSerrUPS), ResultCatalogue::Term::SerrUPS, hPrediction, iComponent,
                                    eUnscaled, eBacktransformed, pYTerms, KRResultQuantities::kNoLevel, pTable);
}

// ---- error statistics ----

extern "C" KR_ErrorCode KR_GetRMSEP(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable)
{
    // There are no unit switches to pass: the units follow the model's options, and the column
    // name tells which were used.
    return KRResultQuantities::PredictionError(KR_FN(KR_GetRMSEP), ResultCatalogue::Error::RMSEP, hPrediction,
                                               pComponents, pTable);
}

extern "C" KR_ErrorCode KR_GetMBEP(KR_Prediction hPrediction, KR_IntVector* pComponents, KR_VectorData* pTable)
{
    // Shares the checks and the layout of KR_GetRMSEP but keeps the sign of the errors. Errors of
    // +1 and -1 give an RMSEP of 1 and an MBEP of 0, so a small value here does not mean small
    // errors.
    return KRResultQuantities::PredictionError(KR_FN(KR_GetMBEP), ResultCatalogue::Error::MBEP, hPrediction,
                                               pComponents, pTable);
}

// ---- classification ----

extern "C" KR_ErrorCode KR_GetROC(KR_Prediction hPrediction, int iYVar, KR_VectorData* pTable)
{
    return Table(KR_FN(KR_GetROC), hPrediction, pTable, [&](const KRPredictionCall& call) {
        // The model kind comes before the accessor is given the slot. This keeps the documented
        // order: an unsuitable model gives 20 even when the slot is null as well.
        RequireClassOrDAModel(*call.mpInfo);
        // The class number goes to the accessor, which checks it.
        return PredictionAccessor(call, pTable).GetROC(call.Model(), iYVar);
    });
}

extern "C" KR_ErrorCode KR_GetMisClassification(KR_Prediction hPrediction, KR_BoolEnum eCombinations,
                                                KR_VectorData* pTable)
{
    return Table(KR_FN(KR_GetMisClassification), hPrediction, pTable, [&](const KRPredictionCall& call) {
        // This check lets class models through along with discriminant ones. Class models are
        // turned away separately below, because they get a text of their own and code 1 instead of
        // 20.
        RequireClassOrDAModel(*call.mpInfo);
        GetProjectData get = PredictionAccessor(call, pTable);
        // The mask clears the low byte, so the whole range 0x400 to 0x4FF counts as class models:
        // 0x401 becomes 0x400 and matches, 0x501 becomes 0x500 and does not. Comparing the full
        // type with 0x400 would miss the variants marked in the low byte.
        if ((call.Type() & ~0xFFu) == 0x400u)
            throw NCError(ExceptionMessage("MisClassification is not supported for class models."));
        // The switch is read as a flag, so 2 asks for combinations just as 1 does. The last
        // argument is the missing-value marker because the C function has no parameter from which
        // a number could be taken.
        return get.GetMissClassification(call.Model(), eCombinations != 0, NCMissing::kMis);
    });
}

// ---- X data, X reproduced from the scores, X residuals ----

namespace
{
// A unit switch passed on as a yes/no flag: 0 no, any other value yes.
template <class E>
bool Flag(const E& e)
{
    // Folds three states into two, so the model's default cannot be asked for through it: 0 gives
    // false, while 1, 2 and -1 all give true. Use it where the accessor takes a bool, not for the
    // switches handed to KRResultQuantities.
    return CallerEnumValue(e) != 0;
}
} // namespace

extern "C" KR_ErrorCode KR_GetXVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                     KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pXTerms,
                                     KR_VectorData* pTable)
{
    return Table(KR_FN(KR_GetXVarPS), hPrediction, pTable, [&](const KRPredictionCall& call) {
        // The terms are resolved before the accessor is made, so a bad term index is reported
        // ahead of a null slot. The final 0 selects the X side; KR_GetYVarPS passes 1 for Y.
        // pTerms owns the result and has to outlive the GetXVarPS call, which gets the bare
        // pointer.
        const auto pTerms = GetColumnTerms(pXTerms, *call.mpModel, 0);
        return PredictionAccessor(call, pTable)
            .GetXVarPS(call.Model(), Flag(eUnscaled), Flag(eBacktransformed), pTerms.get(), -1);
    });
}

extern "C" KR_ErrorCode KR_GetXObsPredPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                         KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                         KR_TriStateReconstructState eReconstruct, KR_VectorData* pTable)
{
    // The C function takes the observations after the unit switches, the shared function before
    // them. Keep this reordering in mind when adding an argument to either.
    return KRResultQuantities::ObservationReproduced(
        KR_FN(KR_GetXObsPredPS), ResultCatalogue::ObservationReproduced::XObsPredPS, hPrediction, iComponent,
        pObservations, eUnscaled, eBacktransformed, eReconstruct, pTable);
}

extern "C" KR_ErrorCode KR_GetXObsResPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pObservations,
                                        KR_TriStateReconstructState eReconstruct, KR_VectorData* pTable)
{
    // The reconstruct state is the caller's here. The same shared function also serves the Y
    // residuals, which have no such switch.
    return KRResultQuantities::ObservationResidual(
        KR_FN(KR_GetXObsResPS), ResultCatalogue::ObservationResidual::XObsResPS, hPrediction, iComponent, pObservations,
        eUnscaled, eBacktransformed, eReconstruct, pTable);
}

extern "C" KR_ErrorCode KR_GetXVarPredPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pXTerms,
                                         KR_TriStateUnscaledState eUnscaled,
                                         KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pTable)
{
    // Selects by X term where KR_GetXObsPredPS selects by observation. The terms already stand
    // before the switches in this signature, so nothing is reordered.
    return KRResultQuantities::Reproduced(KR_FN(KR_GetXVarPredPS), ResultCatalogue::Reproduced::XVarPredPS, hPrediction,
                                          iComponent, pXTerms, eUnscaled, eBacktransformed, pTable);
}

extern "C" KR_ErrorCode KR_GetXVarResPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pXTerms,
                                        KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBacktransformed,
                                        KR_TriStateStandardizedState eStandardized, KR_VectorData* pTable)
{
    // Residual serves X and Y alike. The catalogue entry decides the side to which the term
    // indices belong, so entry and list have to be changed together.
    return KRResultQuantities::Residual(KR_FN(KR_GetXVarResPS), ResultCatalogue::Residual::XVarResPS, hPrediction,
                                        iComponent, pXTerms, eUnscaled, eBacktransformed, eStandardized, pTable);
}

// ---- observed Y, Y residuals, cross-validated Y ----

extern "C" KR_ErrorCode KR_GetYPredPScv(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBacktransformed, int iYTerm,
                                        KR_VectorData* pTable)
{
    // Uses the RoundTerm overload with a single term and unit switches. One term is enough to fill
    // a table, as the rounds supply its vectors.
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetYPredPScv), ResultCatalogue::RoundTerm::YPredPScv, hPrediction,
                                         iComponent, eUnscaled, eBacktransformed, iYTerm, pTable);
}

extern "C" KR_ErrorCode KR_GetYPredPScvSE(KR_Prediction hPrediction, int iComponent, KR_IntVector* pYTerms,
                                          KR_VectorData* pTable)
{
    // Uses the other RoundTerm overload, with a term list and no unit switches. The rounds are
    // condensed into one standard deviation per term, which leaves room for several terms in a
    // table.
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetYPredPScvSE), ResultCatalogue::RoundTerm::YPredPScvSE, hPrediction,
                                         iComponent, pYTerms, pTable);
}

extern "C" KR_ErrorCode KR_GetYVarPS(KR_Prediction hPrediction, KR_TriStateUnscaledState eUnscaled,
                                     KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                     KR_VectorData* pTable)
{
    return Table(KR_FN(KR_GetYVarPS), hPrediction, pTable, [&](const KRPredictionCall& call) {
        // Comes first because a model without Y has no Y terms to resolve: it gives 18, and not an
        // index error from the term list.
        RequirePredictiveModel(*call.mpInfo);
        // Here 1 selects the Y side. As in KR_GetXVarPS, the owner of the terms stays alive until
        // the accessor has returned the table.
        const auto pTerms = GetColumnTerms(pYTerms, *call.mpModel, 1);
        return PredictionAccessor(call, pTable)
            .GetYVarPS(call.Model(), Flag(eUnscaled), Flag(eBacktransformed), pTerms.get(), -1, true);
    });
}

extern "C" KR_ErrorCode KR_GetYVarResPS(KR_Prediction hPrediction, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBacktransformed,
                                        KR_TriStateStandardizedState eStandardized, KR_IntVector* pYTerms,
                                        KR_VectorData* pTable)
{
    // The Y counterpart of KR_GetXVarResPS. The term list comes last before the slot in the C
    // signature and is moved ahead of the switches for Residual.
    return KRResultQuantities::Residual(KR_FN(KR_GetYVarResPS), ResultCatalogue::Residual::YVarResPS, hPrediction,
                                        iComponent, pYTerms, eUnscaled, eBacktransformed, eStandardized, pTable);
}

extern "C" KR_ErrorCode KR_GetYObsResPS(KR_Prediction hPrediction, int iComponent, KR_IntVector* pObservations,
                                        KR_TriStateUnscaledState eUnscaled,
                                        KR_TriStateBacktransformedState eBacktransformed, KR_VectorData* pTable)
{
    // The shared residual function expects a reconstruct state, which this function does not
    // offer. It is fixed to no, not to a default, so the model cannot change it.
    return KRResultQuantities::ObservationResidual(
        KR_FN(KR_GetYObsResPS), ResultCatalogue::ObservationResidual::YObsResPS, hPrediction, iComponent, pObservations,
        eUnscaled, eBacktransformed, KR_Reconstruct_No, pTable);
}
