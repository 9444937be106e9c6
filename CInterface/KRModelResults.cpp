// Observation-wise results of a model handle: scores, T2, distances, limits
// and predicted responses through the result accessors.
#include "KRModelResults.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "handles/KRResultQuantities.h"
#include "handles/KRVectorDataClass.h"
#include "nc/mat/matutilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

namespace
{
using Obs = ResultCatalogue::Observation;
using KRFrame::Check;
using KRFrame::Require;

using NCMissing::kMis;

// Throws rather than returns, so it belongs inside a lambda given to KRFrame::Call. Thrown from
// the body of an extern "C" function itself, the exception would pass out to a C caller. The code
// chosen here travels with the exception, whereas the plain NCError throws in this file name no
// code.
[[noreturn]] void Fail(int iCode, const char* szText)
{
    throw KRErrorException(iCode, ExceptionMessage(szText));
}

// A level p with 0 < p < 1, or -1 (the model's default, -99 inside).
float Level(float fpLevel)
{
    // The default marker has to be tested first, because -1 would fail the range test below. The
    // comparison is exact, which works since -1 has an exact float form; a value such as -0.999 is
    // refused and not taken for the default.
    if (fpLevel == -1.0f)
        return kMis;
    // The range is tested in the positive and then negated, so a NaN, for which both comparisons
    // are false, is refused too. Both ends are open: 0 and 1 throw.
    if (!(fpLevel > 0.0f && fpLevel < 1.0f))
        throw NCError(ExceptionMessage("Invalid value in fpLevel"));
    return fpLevel;
}

// The significance 1 - p of a level, -99 for the default.
float Significance(float fpLevel)
{
    // The default must bypass the subtraction: 1 - (-99) would give 100, which the accessor could
    // no longer tell as the default. A level of 0.95 becomes a significance of about 0.05.
    const float p = Level(fpLevel);
    return p == kMis ? kMis : 1.0f - p;
}

// Called ahead of KRFrame::Call by the functions that promise NaN on failure, so the old content
// of the slot is gone even if the handle turns out to be bad. A null pointer is passed over here
// because the check that reports it comes later, inside the frame.
void PutNaN(float* p)
{
    if (p)
        *p = NCMatUtilities::NCGetQuietNaN();
}

// The probability level of a DModX limit: -1 the model's (-99 for the
// accessor), else 0.00001..0.99999 (NCError "Invalid value in fpLevel").
float DModXLevel(float fpLevel)
{
    // As in Level, the marker is taken out before the range test, which it would fail.
    if (fpLevel == -1.0f)
        return kMis;
    // The bounds are compared in double: the float nearest 0.00001 lies below it.
    const double dLevel = fpLevel;
    // Unlike Level, the ends are part of the range, but they are the double values. A caller's
    // 0.00001f widens to roughly 0.00000999999975 and is refused, while 0.99999f widens to about
    // 0.99998999 and is accepted. A NaN fails as well.
    if (!(dLevel >= 0.00001 && dLevel <= 0.99999))
        throw NCError(ExceptionMessage("Invalid value in fpLevel"));
    return fpLevel;
}
} // namespace

// ---- scores ---------------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetT(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // The four score functions differ only in the name and the Obs value they pass. Nothing is
    // checked here: handle, component list and result slot go on unchanged, so a change to the
    // rules for scores belongs in KRResultQuantities::Observation and reaches all four.
    return KRResultQuantities::Observation(KR_FN(KR_GetT), Obs::T, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetTo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::Observation(KR_FN(KR_GetTo), Obs::To, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetU(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::Observation(KR_FN(KR_GetU), Obs::U, hModel, pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetUo(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::Observation(KR_FN(KR_GetUo), Obs::Uo, hModel, pComponents, pResult);
}

// ---- score limits and T2 --------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetTCrit(KR_Model hModel, int iComponent, float fpLevel, float* pResult)
{
    // The arguments are checked in a fixed order: fitted model, component, level, then slot. With
    // several bad arguments the first in this order decides the error, so a null pResult shows up
    // only once the rest is good. The slot is written last and keeps its old value on failure.
    return KRFrame::Call(KR_FN(KR_GetTCrit), [&] {
        const FittedModel m = Fitted(hModel);
        CheckComponentCount(m.Components(), false, iComponent);
        // This accessor takes the level itself, not the significance: 0.95 is passed as 0.95,
        // where KR_GetT2Crit would pass about 0.05. Swapping Level and Significance would compile
        // and give a wrong limit.
        const float p = Level(fpLevel);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        *pResult = m.Accessor().GetMatrix().GetTCrit(m.miModel, iComponent, p, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetToCrit(KR_Model hModel, int iComponent, float fpLevel, float* pResult)
{
    // The component is counted among the X side orthogonal ones and checked against XOrthogonal(),
    // not against Components() as in KR_GetTCrit.
    return KRFrame::Call(KR_FN(KR_GetToCrit), [&] {
        const FittedModel m = Fitted(hModel);
        // Tested on its own so that a model with no orthogonal components gets a message about the
        // model kind instead of one about the number.
        if (m.XOrthogonal() < 1)
            Fail(KR_E_NO_X_SIDE_COMPONENTS, "This vector is only valid for OPLS models with X side components");
        // Components count from 1. With two orthogonal components, 1 and 2 pass while 0 and 3
        // fail. Both failures carry the same code, so only the text tells them apart.
        if (iComponent < 1 || iComponent > m.XOrthogonal())
            Fail(KR_E_NO_X_SIDE_COMPONENTS, "the component is out of range");
        const float p = Level(fpLevel);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        *pResult = m.Accessor().GetMatrix().GetToCrit(m.miModel, iComponent, p, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetTMean(KR_Model hModel, int iComponent, float* pResult)
{
    // Done outside the frame so that every failure below, an invalid handle included, leaves NaN
    // in the slot.
    PutNaN(pResult);
    return KRFrame::Call(KR_FN(KR_GetTMean), [&] {
        const FittedModel m = Fitted(hModel);
        CheckComponentCount(m.Components(), false, iComponent);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        // The mean is read from the model object and not through the result accessor, so the
        // concrete model type is needed. The cast gives null both for another kind of model and
        // for a handle without a model, and both end in the same error.
        const auto* pModel = dynamic_cast<const ProjectionModel*>(m.mpHandle->GetModel().get());
        if (!pModel)
            throw NCError(ExceptionMessage("Not a projection model"));
        // The stored means, as many as the model has fitted components.
        const int n = std::min(pModel->GetTMean().Size(), pModel->GetComponents());
        // Guards the index into the stored means, which is 1-based like the component number. If
        // three means are stored but the model has two components, n is 2 and component 3 is
        // refused. Only the upper end is tested here; the general component check has run before.
        if (iComponent > n)
            Fail(KR_E_INVALID_COMPONENT, "The model holds no score mean of this component.");
        *pResult = pModel->GetTMean()[iComponent];
    });
}

extern "C" KR_ErrorCode KR_GetTStandardDeviation(KR_Model hModel, int iComponent, float* pDegreesOfFreedom,
                                                 float* pStandardDeviation)
{
    // Both slots are set to NaN before either is checked. If just one pointer is null, the call
    // fails and the other slot still reads NaN.
    PutNaN(pDegreesOfFreedom);
    PutNaN(pStandardDeviation);
    return KRFrame::Call(KR_FN(KR_GetTStandardDeviation), [&] {
        const FittedModel m = Fitted(hModel);
        CheckComponentCount(m.Components(), false, iComponent);
        Require(pDegreesOfFreedom != nullptr && pStandardDeviation != nullptr, KR_E_INVALID_PARAMETER);
        float df = 0.0f;
        // The results go into locals first, so an exception from the accessor leaves both slots at
        // NaN and never one filled and the other not.
        const float sd = m.Accessor().GetMatrix().GetTStandardDeviation(m.miModel, iComponent, &df);
        *pDegreesOfFreedom = df;
        *pStandardDeviation = sd;
    });
}

extern "C" KR_ErrorCode KR_GetT2Crit(KR_Model hModel, int iComponent, float fpLevel, float* pResult)
{
    // A failed call gives NaN here, whereas KR_GetTCrit and KR_GetToCrit leave the slot as it was.
    PutNaN(pResult);
    return KRFrame::Call(KR_FN(KR_GetT2Crit), [&] {
        const FittedModel m = Fitted(hModel);
        CheckComponentCount(m.Components(), false, iComponent);
        // The T2 accessors want the significance, so the caller's probability level is turned
        // round: 0.99 goes in as about 0.01, and -1 still arrives as the default marker.
        const float alpha = Significance(fpLevel);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        *pResult = m.Accessor().GetMatrix().GetT2Crit(m.miModel, iComponent, alpha, nullptr);
    });
}

extern "C" KR_ErrorCode KR_GetT2Range(KR_Model hModel, int iFirst, int iLast, KR_VectorData* pResult)
{
    return KRResultQuantities::ObservationRange(KR_FN(KR_GetT2Range), ResultCatalogue::ObservationRange::T2Range,
                                                hModel, iFirst, iLast, pResult);
}

extern "C" KR_ErrorCode KR_GetT2RangeCrit(KR_Model hModel, int iFirst, int iLast, float fpLevel, float* pResult)
{
    PutNaN(pResult);
    return KRFrame::Call(KR_FN(KR_GetT2RangeCrit), [&] {
        const FittedModel m = Fitted(hModel);
        // The checked pair, not the caller's iFirst and iLast, goes to the accessor. OPLS models
        // have a rule of their own, which is why both the T2 range count and the plain component
        // count are handed over.
        const auto [first, last] = CheckedT2Range(
            m.IsOPLS(), m.T2RangeComponents(), m.Components(), iFirst, iLast,
            "T2RangeCrit for an OPLS model is only valid for component 1 to last (Predictive + X Side orthogonal).");
        const float alpha = Significance(fpLevel);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        *pResult = m.Accessor().GetMatrix().GetT2RangeCrit(m.miModel, first, last, alpha, nullptr);
    });
}

// ---- distances to the model -----------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetDModX(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateNormalizedState eNormalized,
                                    KR_TriStateModelingPowerWeightedState eWeighted, KR_VectorData* pResult)
{
    // The two tri-state options are passed on as given; they are not resolved to yes or no here.
    return KRResultQuantities::Distance(KR_FN(KR_GetDModX), ResultCatalogue::Distance::DModX, hModel, pComponents,
                                        eNormalized, eWeighted, pResult);
}

extern "C" KR_ErrorCode KR_GetPModX(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // This function offers no choice of normalization or weighting, so both options are filled
    // with their default values to fit the shared Distance call.
    return KRResultQuantities::Distance(KR_FN(KR_GetPModX), ResultCatalogue::Distance::PModX, hModel, pComponents,
                                        KR_Normalized_Default, KR_ModelingPowerWeighted_Default, pResult);
}

extern "C" KR_ErrorCode KR_GetDModY(KR_Model hModel, KR_IntVector* pComponents, KR_TriStateNormalizedState eNormalized,
                                    KR_VectorData* pResult)
{
    // Normalization is the caller's choice, but weighting is not offered for Y and stays at its
    // default.
    return KRResultQuantities::Distance(KR_FN(KR_GetDModY), ResultCatalogue::Distance::DModY, hModel, pComponents,
                                        eNormalized, KR_ModelingPowerWeighted_Default, pResult);
}

extern "C" KR_ErrorCode KR_GetPModY(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::Distance(KR_FN(KR_GetPModY), ResultCatalogue::Distance::PModY, hModel, pComponents,
                                        KR_Normalized_Default, KR_ModelingPowerWeighted_Default, pResult);
}

extern "C" KR_ErrorCode KR_GetDModXCrit(KR_Model hModel, int iComponent, KR_TriStateNormalizedState eNormalized,
                                        float fpLevel, float* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetDModXCrit), [&] {
        const FittedModel m = Fitted(hModel);
        // OPLS models have their own component rule; the other kinds use the general one with its
        // flag set to true, where the score functions pass false.
        if (m.IsOPLS())
            CheckO2PLSComponentCount(m.Components(), false, iComponent);
        else
            CheckComponentCount(m.Components(), true, iComponent);
        // DModXLevel accepts a narrower range than Level: 0.000005 is fine for KR_GetTCrit but an
        // error here. The level is passed on as a probability, not as 1 - p.
        const float fLevel = DModXLevel(fpLevel);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        *pResult =
            m.Accessor().GetMatrix().GetDModXCrit(m.miModel, iComponent, fLevel, GetTriState(eNormalized), nullptr);
    });
}

// ---- predicted Y --------------------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetYPred(KR_Model hModel, int iComponent, KR_TriStateUnscaledState eUnscaled,
                                    KR_TriStateBacktransformedState eBacktransformed, KR_IntVector* pYTerms,
                                    KR_VectorData* pResult)
{
    // kNoLevel fills the level argument of the shared Term call, since this function takes no
    // level from its caller.
    return KRResultQuantities::Term(KR_FN(KR_GetYPred), ResultCatalogue::Term::YPred, hModel, iComponent, eUnscaled,
                                    eBacktransformed, pYTerms, KRResultQuantities::kNoLevel, pResult);
}

extern "C" KR_ErrorCode KR_GetSerrL(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    // The caller cannot choose scaling or back-transformation here, unlike in KR_GetYPred; both
    // are left at their defaults. KR_GetSerrU passes the same defaults, so the two stay comparable
    // only while they are changed together.
    return KRResultQuantities::Term(KR_FN(KR_GetSerrL), ResultCatalogue::Term::SerrL, hModel, iComponent,
                                    KR_Unscaled_Default, KR_Backtransformed_Default, pYTerms,
                                    KRResultQuantities::kNoLevel, pResult);
}

extern "C" KR_ErrorCode KR_GetSerrU(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    return KRResultQuantities::Term(KR_FN(KR_GetSerrU), ResultCatalogue::Term::SerrU, hModel, iComponent,
                                    KR_Unscaled_Default, KR_Backtransformed_Default, pYTerms,
                                    KRResultQuantities::kNoLevel, pResult);
}

extern "C" KR_ErrorCode KR_GetYPredCV(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetYPredCV), ResultCatalogue::RoundTerm::YPredcv, hModel, iComponent,
                                         pYTerms, pResult);
}

extern "C" KR_ErrorCode KR_GetYPredCVErr(KR_Model hModel, int iComponent, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetYPredCVErr), ResultCatalogue::RoundTerm::YPredErrcv, hModel,
                                         iComponent, pYTerms, pResult);
}

extern "C" KR_ErrorCode KR_GetYPredCVErrSE(KR_Model hModel, KR_IntVector* pYTerms, KR_VectorData* pResult)
{
    // There is no component argument, so 0 is passed in its place to the shared RoundTerm call.
    return KRResultQuantities::RoundTerm(KR_FN(KR_GetYPredCVErrSE), ResultCatalogue::RoundTerm::YPredErrcvSE, hModel, 0,
                                         pYTerms, pResult);
}

// ---- cross-validated scores -----------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetTcv(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // A model with Y reads the score of each observation from the round that
    // left it out; others the scores of every round.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTcv), ResultCatalogue::RoundScore::Tcv,
                                          ResultCatalogue::RoundScore::TcvExcluded, hModel, iComponent, pResult);
}

extern "C" KR_ErrorCode KR_GetTcvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    // Just one quantity is named, so there is no switch between two sets of scores as in
    // KR_GetTcv.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTcvSE), ResultCatalogue::RoundScore::TcvSE, hModel, iComponent,
                                          pResult);
}

extern "C" KR_ErrorCode KR_GetTcvSEDF(KR_Model hModel, int iComponent, float* pResult)
{
    // Returns a single number, so it goes straight to the accessor instead of through RoundScore.
    // KR_GetcvSEPercentile reads the same accessor function with component 0. On failure the slot
    // is left alone, not set to NaN.
    return KRFrame::Call(KR_FN(KR_GetTcvSEDF), [&] {
        const FittedModel m = Fitted(hModel);
        CheckComponentCount(m.Components(), false, iComponent);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        *pResult = m.Accessor().GetMatrix().GetcvSEDF(m.miModel, iComponent);
    });
}

extern "C" KR_ErrorCode KR_GetTocv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Takes a list of components where KR_GetTcv takes one number, and names the excluded quantity
    // directly, whatever the model.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTocv), ResultCatalogue::RoundScore::TocvExcluded, hModel,
                                          pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetTocvSE(KR_Model hModel, int iComponent, KR_VectorData* pResult)
{
    return KRResultQuantities::RoundScore(KR_FN(KR_GetTocvSE), ResultCatalogue::RoundScore::TocvSE, hModel, iComponent,
                                          pResult);
}

extern "C" KR_ErrorCode KR_GetUocv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    return KRResultQuantities::RoundScore(KR_FN(KR_GetUocv), ResultCatalogue::RoundScore::UocvExcluded, hModel,
                                          pComponents, pResult);
}

extern "C" KR_ErrorCode KR_GetUcv(KR_Model hModel, KR_IntVector* pComponents, KR_VectorData* pResult)
{
    // Asks for Ucv, not for an excluded variant as KR_GetUocv does.
    return KRResultQuantities::RoundScore(KR_FN(KR_GetUcv), ResultCatalogue::RoundScore::Ucv, hModel, pComponents,
                                          pResult);
}

// ---- correlation-scaled scores ----------------------------------------------------------------------------

extern "C" KR_ErrorCode KR_GetTCorrelation(KR_Model hModel, KR_IntVector* pComponents, KR_BoolVector* pPredictive,
                                           KR_VectorData* pResult)
{
    // The pPredictive vector goes on beside the component list without a check that the two have
    // the same length; the same holds for KR_GetToCorr.
    return KRResultQuantities::ObservationStatistic(KR_FN(KR_GetTCorrelation),
                                                    ResultCatalogue::ObservationStatistic::TCorr, hModel, pComponents,
                                                    pPredictive, pResult);
}

extern "C" KR_ErrorCode KR_GetToCorr(KR_Model hModel, KR_IntVector* pComponents, KR_BoolVector* pPredictive,
                                     KR_VectorData* pResult)
{
    return KRResultQuantities::ObservationStatistic(KR_FN(KR_GetToCorr), ResultCatalogue::ObservationStatistic::ToCorr,
                                                    hModel, pComponents, pPredictive, pResult);
}
