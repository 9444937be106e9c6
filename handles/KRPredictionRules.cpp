/*
 * Checks the arguments of calls on a prediction handle and turns the caller's index vectors into
 * lists of terms and observations. CheckPredictionCall comes first and gathers the prediction, its
 * model handle and the model's descriptor; the other checks take that bundle or the descriptor and
 * throw on the first rule broken. A selection without values comes back as a null pointer, which
 * stands for everything, so it differs from a list that is empty. PredictionAccessor comes last
 * and builds the accessor over the prediction's own results.
 */
#include "handles/KRPredictionRules.h"

#include "CInterface/KRErrorCodes.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRProject.h"
#include "nc/results/GetProjectData.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

namespace
{
using KRFrame::Require;

// The values of the integer vector in the slot; null for no selection.
const std::vector<int>* SelectedValues(KR_IntVector* pSlot)
{
    if (!pSlot || !*pSlot)
        return nullptr;
    const KRIntVector* p = KRFrame::Check<KRIntVector>(*pSlot, KR_E_INVALID_HANDLE, "pSlot");
    // The pointer leads into the handle's own vector, so it is good only while that handle lives
    // and its values stay unchanged.
    return p->mValues.empty() ? nullptr : &p->mValues;
}

const ColumnTerms& TermsOf(const KRModel& model, int iType)
{
    const ModelBase& core = *model.GetModel();
    const ColumnTerms* pTerms = iType == 0 ? core.GetXTerms() : core.GetYTerms();
    // A model without terms on this side gets the shared empty list, so callers can read a size of
    // 0 instead of testing for null.
    return pTerms ? *pTerms : ColumnTerms::GetEmptyTerms();
}

// The infos at the selected 1-based positions, in the caller's order with
// repeats; null without a selection. 8 with szMessage ({1} the position,
// {2} the count) for a position outside the infos.
std::unique_ptr<ObservationInfoVector> SelectObservations(const std::vector<int>* pValues,
                                                          const ObservationInfoVector& all, const char* szMessage)
{
    if (!pValues)
        return nullptr;
    // The index is used as it stands after the check, since the infos count from 1. Positions 3,
    // 1, 3 give three entries in that order, and one bad position discards the whole list.
    const int n = static_cast<int>(all.size());
    auto pList = std::make_unique<ObservationInfoVector>();
    for (const int iIndex : *pValues) {
        if (iIndex < 1 || iIndex > n)
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage(szMessage) % iIndex % n);
        pList->push_back(all[iIndex]);
    }
    return pList;
}

unsigned int KindOf(const ModelInfo& info)
{
    return static_cast<unsigned int>(ModelTypeE::Kind(info.meModelType));
}
} // namespace

int KRPredictionCall::Model() const
{
    return mpModel->GetModelNumber();
}

int KRPredictionCall::Components() const
{
    return mpInfo->SizeComponents();
}

unsigned int KRPredictionCall::Type() const
{
    return mpInfo->meModelType;
}

const std::shared_ptr<const NCPredictions>& KRPredictionCall::Predictions() const
{
    return mpPrediction->GetPredictions();
}

const KRXProject& KRPredictionCall::Project() const
{
    return mpModel->GetProjectHandle().GetProject();
}

KRPredictionCall CheckPredictionCall(KR_Prediction hPrediction)
{
    KRPrediction* p = KRFrame::Check<KRPrediction>(hPrediction, KR_E_INVALID_HANDLE, "hPrediction");
    KRModel* pModel = &p->GetModelHandle();
    // The call keeps a share of the descriptor, so the descriptor stays valid until the call's
    // bundle is gone.
    std::shared_ptr<const ModelInfo> pInfo = pModel->GetNCModelInfo();
    Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
    return KRPredictionCall{p, pModel, std::move(pInfo)};
}

void RequirePredictiveModel(const ModelInfo& info)
{
    // One of bits 1 to 4 of the kind is enough: 0x04 passes, 0x01 and 0x20 do not.
    Require((KindOf(info) & 0x1Eu) != 0, KR_E_NOT_PREDICTIVE_MODEL);
}

void RequireClassOrDAModel(const ModelInfo& info)
{
    // Clears the low byte and compares all the rest: 0x0502 gives 0x500 and passes, while a type
    // with a bit set above the second byte fails.
    const unsigned int uSuffix = info.meModelType & ~0xFFu;
    Require(uSuffix == 0x400u || uSuffix == 0x500u, KR_E_NOT_CLASS_OR_DA_MODEL);
}

bool IsOPLS(const ModelInfo& info)
{
    return IsOPLSType(info.meModelType);
}

void RequireOPLSModel(const ModelInfo& info)
{
    Require(IsOPLS(info), KR_E_NOT_OPLS_MODEL);
}

void CheckComponentRule(const KRPredictionCall& call, int iComponent, bool bZeroForOPLS, bool bZeroForOthers)
{
    if (IsOPLS(*call.mpInfo))
        CheckO2PLSComponentCount(call.Components(), bZeroForOPLS, iComponent);
    else
        CheckComponentCount(call.Components(), bZeroForOthers, iComponent);
}

int GetNumT2RangeComponents(const ModelInfo& info)
{
    if (!IsOPLS(info))
        return info.SizeComponents();
    // With 2 predictive and 3 X-side orthogonal components the range may span 5.
    return info.SizePredictiveComponents() + info.SizeXSideOrthogonalComponents();
}

std::pair<int, int> CheckedT2Range(bool bOPLS, int nRange, int nComponents, int iFirst, int iLast, const char* szOPLS)
{
    // With a range of 5, a last component of -1 becomes 5. The OPLS branch then takes 1 to -1 and
    // 1 to 5 alike but refuses 1 to 4, because there only the full range is allowed.
    const int iUpper = iLast == -1 ? nRange : iLast;
    if (bOPLS) {
        if (iFirst != 1 || iUpper != nRange)
            throw KRErrorException(KR_E_INVALID_COMPONENT, ExceptionMessage(szOPLS));
        return {iFirst, iUpper};
    }
    CheckComponentCount(nComponents, false, iFirst);
    CheckComponentCount(nComponents, false, iUpper);
    return {iFirst, iUpper};
}

std::unique_ptr<ColumnTerms> GetColumnTerms(KR_IntVector* pSlot, const KRModel& model, int iType, TermRepeats eRepeats)
{
    return GetColumnTerms(pSlot, &TermsOf(model, iType), eRepeats);
}

std::unique_ptr<ColumnTerms> GetColumnTerm(int iIndex, const KRModel& model, int iType)
{
    const ColumnTerms& terms = TermsOf(model, iType);
    // The index is checked before the term is read, and the result holds a list of one, the same
    // form the vector selection gives.
    CheckColumnTermIndex(iIndex, terms.Size());
    auto pSelection = std::make_unique<ColumnTerms>();
    pSelection->AppendTerm(terms[iIndex]);
    return pSelection;
}

std::unique_ptr<ObservationInfoVector> GetObservationPSList(const KRPredictionCall& call, KR_IntVector* pSlot)
{
    const std::shared_ptr<const NCPredictions>& pPredictions = call.Predictions();
    if (!pPredictions)
        throw KRErrorException(KR_E_DATASET_NOT_FOUND, ExceptionMessage("Unable to get the predictionset."));
    if (pPredictions->SizeObservations() == 0)
        throw KRErrorException(KR_E_EMPTY_DATASET,
                               ExceptionMessage("The predictionset doesn't have any observations."));
    return SelectObservations(SelectedValues(pSlot), pPredictions->GetObservationInfoVector(),
                              "The request is for observation index {1}, but the predictionset has only {2} "
                              "observations");
}

std::unique_ptr<ObservationInfoVector> GetObservationList(KR_IntVector* pSlot, const KRModel& model)
{
    const std::vector<int>* pValues = SelectedValues(pSlot);
    // Returns before the model's observations are looked up, so a call without a selection never
    // reads them.
    if (!pValues)
        return nullptr;
    return SelectObservations(pValues, model.GetModel()->GetObservationInfoVector(),
                              "The request is for observation index {1}, but the model has only {2} observations");
}

GetProjectData PredictionAccessor(const KRPredictionCall& call, const KR_VectorData* pTable)
{
    KRFrame::Require(pTable != nullptr, KR_E_INVALID_PARAMETER);
    if (!call.Predictions())
        throw NCError(ExceptionMessage("The predictionset was not/could not be calculated for model {1}.") %
                      call.Model());
    return GetProjectData(call.Project(), call.Predictions());
}
