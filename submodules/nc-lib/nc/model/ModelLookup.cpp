// Lookups of models that belong together, of terms holding a variable, and
// of observations shared by models and datasets.
#include <algorithm>
#include <utility>

#include "nc/dataset/DataContainerBase.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelWalk.h"
#include "nc/model/ProjectionModel.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace ModelUtilities
{
namespace
{
using Walk::Info;

// Class models have exactly the -Class workset type (-DA models do not count).
bool IsClassModel(const ModelInfo& rInfo)
{
    return ModelTypeE::WorksetType(rInfo.meModelType) == ModelTypeE::Class;
}

bool IsBatchPhaseModel(const ModelInfo& rInfo)
{
    return IsClassModel(rInfo) && rInfo.mbIsBatchModel;
}

template <class T, T Missing>
void Append(NCIntegralVector<T, Missing>& rVector, T value)
{
    // Positions start at 1, so Size() + 1 is the place behind the last value, also in an empty
    // vector.
    rVector.InsertValues(rVector.Size() + 1, 1, value);
}
} // namespace

// Lists the models that share the workset of a reference model, narrowed by kind. A positive
// number is its own reference; a negative one is first resolved to a model it mothers. The result
// is empty when no reference or descriptor is found.
NCIntegralVector<int, kMisInt> FindMatchingModels(const ModelProject& rProject, int iModel, bool bIncludeSelf,
                                                  MatchingModelE eKind)
{
    NCIntegralVector<int, kMisInt> result;
    int iReference = iModel;
    if (iModel < 0) {
        // A mother number names the group of the first model it mothers.
        iReference = 0;
        Walk::ForEachModel(rProject, [&](int iM) {
            const auto pM = Info(rProject, iM);
            // The walk goes on after a hit, so the test for 0 is what keeps the first model found.
            if (iReference == 0 && pM && pM->IsMyClassMother(iModel))
                iReference = iM;
        });
        if (iReference == 0)
            return result;
        // The caller named the group and not a member, so the model that stands in for it must be
        // listed whatever was asked.
        bIncludeSelf = true;
    }
    const auto pReference = Info(rProject, iReference);
    if (!pReference)
        return result;
    const unsigned int uGroup = pReference->muWorksetID;
    // The reference goes in before the kind is tested. If it is not of the wanted kind, the result
    // holds just the reference, or nothing when bIncludeSelf is false.
    if (bIncludeSelf)
        Append(result, iReference);
    if ((eKind == ClassModels || eKind == ClassModelsToo) && !IsClassModel(*pReference))
        return result;
    if (eKind == BatchPhaseModels && !IsBatchPhaseModel(*pReference))
        return result;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        // Every model the project lists has its descriptor.
        DV_PRECONDITION_MSG(pM, "pModelInfo");
        // The reference was dealt with above; taking it here would list it twice, or list it
        // against the caller's wish.
        if (pM->muWorksetID != uGroup || iM == iReference)
            return;
        const bool bTake = eKind == AllGroupModels ||
                           ((eKind == ClassModels || eKind == ClassModelsToo) && IsClassModel(*pM)) ||
                           (eKind == BatchPhaseModels && IsBatchPhaseModel(*pM));
        if (bTake)
            Append(result, iM);
    });
    // The reference was put in first, so the list may read 5, 3, 8 before the sort.
    result.Sort(true);
    return result;
}

NCIntegralVector<int, kMisInt> FindMatchingSessionModels(const ModelProject& rProject, int iModel)
{
    NCIntegralVector<int, kMisInt> result;
    const auto pInfo = Info(rProject, iModel);
    // A session number of 0 or less names no session; without this test, models with such a number
    // would be matched to each other.
    if (!pInfo || pInfo->GetSessionNumber() <= 0)
        return result;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        // The model asked about matches itself, so it is part of the result when the walk visits
        // it.
        if (pM && pM->GetSessionNumber() == pInfo->GetSessionNumber())
            Append(result, iM);
    });
    return result;
}

int FindMatchingBatchModel(const ModelProject& rProject, int iPhase, int iModel)
{
    const auto pInfo = Info(rProject, iModel);
    if (!pInfo)
        return -1;
    int iFound = -1;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        // The first batch model in walk order with the same workset and the wanted phase is kept.
        // That can be iModel itself, and -1 is left when there is none.
        if (iFound == -1 && pM && pM->muWorksetID == pInfo->muWorksetID && pM->miClassNumber == iPhase &&
            pM->mbIsBatchModel)
            iFound = iM;
    });
    return iFound;
}

bool ModelHasComponents(const ModelProject& rProject, int iModel)
{
    if (iModel <= 0 || !rProject.IsModelFitted(iModel))
        return false;
    const auto pInfo = Info(rProject, iModel);
    if (!pInfo)
        return false;
    // A MOCA model may have joint components while SizeComponents() is 0, so these count as well.
    return pInfo->SizeComponents() >= 1 ||
           ((pInfo->meModelType & ModelTypeE::MOCA) != 0 && pInfo->SizeJointComponents() > 0);
}

void SortT2Components(int& rFirst, int& rSecond)
{
    if (rSecond < rFirst)
        std::swap(rFirst, rSecond);
}

int GetFirstLaggedModel(const ModelProject& rProject, int iModel)
{
    // The model asked about is preferred; only when it has no lagged X columns does the first such
    // model in the project answer, or 0 when there is none.
    if (const auto pInfo = Info(rProject, iModel); pInfo && pInfo->mbHasLaggedXColumns)
        return iModel;
    int iFound = 0;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        if (iFound == 0 && pM && pM->mbHasLaggedXColumns)
            iFound = iM;
    });
    return iFound;
}

int NumberOfOSCComponents(const ModelProject& rProject, int iDataset)
{
    if ((Walk::DataType(rProject, iDataset) & NCDataContainerBase::eSpectral) == 0)
        return -1;
    // A filter that cannot be read counts as absent: the lookup answers -1.
    std::shared_ptr<const SpectralModel> pFilter;
    try {
        pFilter = rProject.GetSpectralFilter(Walk::SourceID(rProject, iDataset), true);
    } catch (const NCError&) {
        return -1;
    } catch (const Exception&) {
        return -1;
    }
    const auto pOSC = pFilter ? pFilter->GetOSCModel() : nullptr;
    // A filter without an OSC model gives -1, the same answer as for a dataset that is not
    // spectral.
    return pOSC ? pOSC->GetComponents() : -1;
}

// Returns the position of the variable's own column among the X terms, counted from 1. Lagged
// terms and terms of a higher order are passed over, since they hold the variable only in a
// derived form. A missing model, missing X terms or no match gives -1.
int GetModelIndexFromVariableID(const ModelProject& rProject, int iModel, unsigned int uVariable, bool bQualitative)
{
    const auto pModel = rProject.GetModel(iModel);
    const ColumnTerms* pTerms = pModel ? pModel->GetXTerms() : nullptr;
    if (!pTerms)
        return -1;
    for (int i = 1; i <= pTerms->Size(); ++i) {
        const ColumnTerm& term = (*pTerms)[i];
        if (term.HasLags() || term.GetTermOrder() > 1)
            continue;
        if (!bQualitative && term.IsQualitative())
            continue;
        // A term of order 0 has no mother to ask for and is compared as 0, so a search for
        // variable 0 finds such a term.
        const unsigned int uTermVariable = term.GetTermOrder() == 1 ? term.GetMother(1) : 0u;
        if (uTermVariable == uVariable)
            return i;
    }
    return -1;
}

// Adds to rVarIDs without clearing it or dropping duplicates; GetModelVarIDs relies on this to put
// the Y variables behind the X variables. A variable with both a plain and a lagged term is
// therefore listed twice when bAll is set.
void GetColumnTermVarIDs(const ColumnTerms& rTerms, bool bAll, NCIntegralVector<unsigned int, 0u>& rVarIDs)
{
    for (int i = 1; i <= rTerms.Size(); ++i) {
        const ColumnTerm& term = rTerms[i];
        // Terms of other orders are skipped even when bAll is set; bAll only lets in the
        // qualitative and the lagged ones.
        if (term.GetTermOrder() != 1)
            continue;
        if (bAll || (!term.IsQualitative() && !term.HasLags()))
            Append(rVarIDs, term.GetMother(1));
    }
}

NCIntegralVector<unsigned int, 0u> GetModelVarIDs(const ModelProject& rProject, int iModel, bool bAddY)
{
    NCIntegralVector<unsigned int, 0u> ids;
    const auto pModel = rProject.GetModel(iModel);
    if (!pModel)
        return ids;
    if (const ColumnTerms* pX = pModel->GetXTerms())
        GetColumnTermVarIDs(*pX, true, ids);
    if (bAddY)
        if (const ColumnTerms* pY = pModel->GetYTerms())
            GetColumnTermVarIDs(*pY, true, ids);
    return ids;
}

// ---- observation matching -----------------------------------------------------------------------

namespace
{
int LastPosition(const ObservationInfoVector& rObs, int iLast)
{
    // -1 stands for the last observation. An empty vector then gives 0, and loops that start at 1
    // do not run.
    return iLast == -1 ? rObs.Size() : iLast;
}
} // namespace

// Adds the identifiers of the observations from iFirst to iLast, both included, to those already
// held. Calls add up, so a matcher can be filled from several models and datasets before it is
// asked.
void ObservationMatcher::AddObservations(const ObservationInfoVector& rObs, int iFirst, int iLast)
{
    iLast = LastPosition(rObs, iLast);
    for (int i = iFirst; i <= iLast; ++i)
        if (const ObservationInfo* p = rObs[i])
            mIDs.insert(p->GetUniqueID());
}

void ObservationMatcher::AddModel(int iModel)
{
    if (const auto pModel = mrProject.GetModel(iModel))
        AddObservations(pModel->GetObservationInfoVector(), 1, -1);
}

void ObservationMatcher::AddDataset(int iDataset)
{
    if (const auto pSummary = mrProject.GetDataSetInfo(iDataset))
        AddObservations(pSummary->GetObservationInfoVector(), 1, -1);
}

// Counts the observations in the range whose identifier is held, and stops once iRequired is
// reached. The result is thus no full count: with 10 matches and 3 required it is 3. An identifier
// that occurs twice in rObs counts twice.
int ObservationMatcher::GetMatchingObservations(const ObservationInfoVector& rObs, int iFirst, int iLast,
                                                int iRequired) const
{
    iLast = LastPosition(rObs, iLast);
    int iCount = 0;
    for (int i = iFirst; i <= iLast; ++i) {
        const ObservationInfo* p = rObs[i];
        if (p && mIDs.count(p->GetUniqueID()) != 0 && ++iCount >= iRequired)
            return iCount;
    }
    return iCount;
}

bool ObservationMatcher::ModelHasMatchingObservations(int iModel, int iRequired) const
{
    const auto pModel = mrProject.GetModel(iModel);
    // A model that cannot be had never matches, even when iRequired is 0; one that exists then
    // passes without any shared observation.
    return pModel && GetMatchingObservations(pModel->GetObservationInfoVector(), 1, -1, iRequired) >= iRequired;
}

bool ObservationMatcher::HaveMatchingObservations(int iDataset, int iRequired) const
{
    const auto pSummary = mrProject.GetDataSetInfo(iDataset);
    return pSummary && GetMatchingObservations(pSummary->GetObservationInfoVector(), 1, -1, iRequired) >= iRequired;
}

bool ObservationMatcher::HaveMatchingObservations(const ModelProject& rProject, int iDatasetA, int iDatasetB,
                                                  int iRequired)
{
    if (iDatasetA < 1 || iDatasetB < 1)
        return false;
    const auto pA = rProject.GetDataSetInfo(iDatasetA);
    const auto pB = rProject.GetDataSetInfo(iDatasetB);
    if (!pA || !pB)
        return false;
    const ObservationInfoVector& rA = pA->GetObservationInfoVector();
    const ObservationInfoVector& rB = pB->GetObservationInfoVector();
    constexpr int kHead = 20;
    // Datasets that share observations mostly do so near their start.
    ObservationMatcher matcher(rProject);
    // Only the first 20 observations of each dataset are compared at first; a dataset of 12 is
    // used whole. A hit here saves going through the rest.
    matcher.AddObservations(rA, 1, std::min(rA.Size(), kHead));
    if (matcher.GetMatchingObservations(rB, 1, std::min(rB.Size(), kHead), iRequired) >= iRequired)
        return true;
    // Otherwise every observation of B is compared with every one of A, so
    // that the start of one also meets the rest of the other.
    matcher.AddObservations(rA, kHead + 1, -1);
    // B is counted again from its start and the earlier count is dropped, because its first
    // observations may match identifiers of A that were only now added. If A has 20 observations
    // or fewer, the call before this adds nothing.
    return matcher.GetMatchingObservations(rB, 1, -1, iRequired) >= iRequired;
}
} // namespace ModelUtilities

// ---- models as projection models --------------------------------------------------------------------

std::shared_ptr<const ProjectionModel> ModelUtilities::GetProjectionModel(const ModelProject& rProject, int iModel)
{
    // The two failures are told apart by their messages, and callers get a model that is never
    // null.
    const auto pModel = rProject.GetModel(iModel);
    if (!pModel)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    if (!pProjection)
        throw NCError(ExceptionMessage("Model {1} is not a projection model.") % iModel);
    return pProjection;
}

std::shared_ptr<const NCBatchModel> ModelUtilities::GetBatchModel(const ModelProject& rProject, int iModel)
{
    // GetProjectionModel throws first for a model that is missing or of another kind, so the
    // message below is only met by a projection model that is not a batch model.
    auto pBatch = std::dynamic_pointer_cast<const NCBatchModel>(GetProjectionModel(rProject, iModel));
    if (!pBatch)
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % iModel);
    return pBatch;
}
