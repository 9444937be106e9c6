// Opening a model's workset for editing or as a new model, making a new
// default workset, and copying a model with its size.
#include <algorithm>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/Project.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"

using NCMissing::kMisInt;

namespace
{
using ObservationVector = std::shared_ptr<NCIntegralVector<int, kMisInt>>;

// For observation-level batch data the phase of each observation of the
// container, else the workset's classes (the vector stays as it is without).
void DescribeObservations(const NCProject& project, const WorksetSpec& ws,
                          const std::shared_ptr<const NCDataContainerBase>& pContainer, ObservationVector& rpOut)
{
    if (!rpOut)
        rpOut = std::make_shared<NCIntegralVector<int, kMisInt>>();
    if (pContainer && (pContainer->GetDataType() & NCDataContainerBase::eBatch) != 0) {
        int nPhases = 0;
        auto pPhases =
            BatchUtilities::GetObsPhases(nPhases, project.GetObservations(), pContainer->GetObservationInfoVector());
        *rpOut = pPhases ? NCIntegralVector<int, kMisInt>(*pPhases) : NCIntegralVector<int, kMisInt>();
    } else if (const NCIntVector* pClasses = ws.GetObsClasses()) {
        *rpOut = *pClasses;
    }
}

// The workset the factories start from, and whether it is the group's mother.
std::shared_ptr<const WorksetSpec> SourceWorkset(NCProject& project, const ModelInfo* pInfo, int iModel,
                                                 bool bUseMother, bool& rbMother)
{
    rbMother = bUseMother && pInfo && pInfo->HasClassMother();
    if (rbMother)
        return project.GetMotherWSSpec(*pInfo);
    return project.GetWSSpec(iModel);
}
} // namespace

std::shared_ptr<WorksetCreator>
WorksetCreator::EditExistingWorkset(NCProject& project, ObservationVector& rpObservations, int iModel, bool bUseMother)
{
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Invalid model number '{1}'") % iModel);
    bool bMother = false;
    const auto pSource = SourceWorkset(project, pInfo.get(), iModel, bUseMother, bMother);
    if (!pSource)
        throw NCError(ExceptionMessage("Internal error: model {1} could not be found.") % iModel);
    auto pCopy = WorksetSpec::Create(*pSource);
    pCopy->SetMotherWorkset(bMother);
    pCopy->RemoveModelSpecificDatasets();
    DescribeObservations(project, *pCopy, project.GetModelDataContainer(iModel), rpObservations);
    project.SetActiveModel(iModel, bMother);
    return std::make_shared<WorksetCreator>(pCopy, pSource, project, EditWorkset, bMother ? 0 : pInfo->miClassNumber,
                                            0u);
}

std::shared_ptr<WorksetCreator> WorksetCreator::NewAsModel(NCProject& project, ObservationVector& rpObservations,
                                                           int iModel, bool bUseMother)
{
    if (!bUseMother && !project.IsModelFitted(iModel))
        return EditExistingWorkset(project, rpObservations, iModel, false);
    const auto pInfo = project.GetModelInfo(iModel);
    bool bMother = false;
    const auto pSource = SourceWorkset(project, pInfo.get(), iModel, bUseMother, bMother);
    if (!pSource)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    auto pCopy = WorksetSpec::Create(*pSource);
    pCopy->NewUniqueID();
    pCopy->SetMotherWorkset(bMother);
    DescribeObservations(project, *pCopy, project.GetModelDataContainer(iModel), rpObservations);
    int iClassOnly = 0;
    if (bMother) {
        pCopy->SetModelNumber(project.GetNextFreeMotherModelNumber());
    } else {
        pCopy->SetModelNumber(project.GetNextFreeModelNumber());
        if (const auto pSourceInfo = project.GetModelInfo(pSource->GetModelNumber()))
            iClassOnly = pSourceInfo->miClassNumber;
    }
    return std::make_shared<WorksetCreator>(pCopy, pSource, project, CopyWorkset, iClassOnly, 0u);
}

std::shared_ptr<WorksetCreator> WorksetCreator::CreateNewWorkset(NCProject& project, ObservationVector& rpObservations,
                                                                 const std::vector<int>& datasets,
                                                                 const std::set<int>& iterations)
{
    const NCProjectOptions options = project.GetProjectOptions();
    std::vector<int> numbers = datasets;
    if (numbers.empty()) {
        for (int i = 1; i <= project.GetNumDataSets(); ++i) {
            const int d = project.GetDataSetNumber(i);
            if (project.GetDataSetInfo(d))
                numbers.push_back(d);
        }
    }
    // Still none: the project's first dataset, which a project without
    // datasets does not have (its number is then -1).
    const bool bNone = numbers.empty() && project.GetNumDataSets() < 1;
    if (numbers.empty())
        numbers.push_back(project.GetDataSetNumber(1));
    const std::set<int> phases = iterations.empty() ? std::set<int>{-5} : iterations;
    std::shared_ptr<FullCompoundDataset> pContainer;
    try {
        pContainer = std::make_shared<FullCompoundDataset>(project.GetSelf(), numbers, phases);
    } catch (const NCError& e) {
        if (!bNone)
            throw;
        // The lookup's own text, then why it failed.
        ExceptionMessageList messages = e.GetMessageList();
        messages.Add(ExceptionMessage(" The project has no dataset."));
        throw NCError(messages, e.GetLevel());
    }
    auto pWorkset = WorksetSpec::Create(pContainer, &options);
    const int iActive = project.GetActiveModel();
    pWorkset->SetModelNumber(iActive != 0 && !project.IsModelFitted(iActive) ? iActive
                                                                             : project.GetNextFreeModelNumber());
    pWorkset->MakeDefaultWorkset(true);
    if (!rpObservations)
        rpObservations = std::make_shared<NCIntegralVector<int, kMisInt>>();
    *rpObservations = NCIntegralVector<int, kMisInt>();
    if ((pContainer->GetDataType() & NCDataContainerBase::eBatch) != 0)
        DescribeObservations(project, *pWorkset, pContainer, rpObservations);
    return std::make_shared<WorksetCreator>(pWorkset, nullptr, project, NewWorkset, 0, 0u);
}

int WorksetCreatorUtilities::CopyModel(NCProject& project, int iModel)
{
    const auto pSourceInfo = project.GetModelInfo(iModel);
    if (!pSourceInfo)
        return -1;
    const bool bFitted = project.IsModelFitted(iModel);
    std::shared_ptr<NCIntegralVector<int, kMisInt>> pUnused;
    std::shared_ptr<WorksetCreator> pCreator;
    if (bFitted) {
        pCreator = WorksetCreator::NewAsModel(project, pUnused, iModel, false);
    } else {
        // An unfitted model is copied too, never edited in place.
        const auto pSource = project.GetWSSpec(iModel);
        if (!pSource)
            return -1;
        auto pCopy = WorksetSpec::Create(*pSource);
        pCopy->NewUniqueID();
        pCopy->SetModelNumber(project.GetNextFreeModelNumber());
        pCreator = std::make_shared<WorksetCreator>(pCopy, pSource, project, WorksetCreator::CopyWorkset,
                                                    pSourceInfo->miClassNumber, 0u);
    }
    pCreator->meModelType = pSourceInfo->meModelType;
    if (!pCreator->Execute(false, false, nullptr))
        return -1;
    const int iNew = pCreator->GetNewSpec()->GetModelNumber();
    if (!project.GetModelInfo(iNew))
        return -1;
    if (!bFitted)
        return iNew;
    const auto pModel = project.GetModel(iNew);
    if (!pModel)
        return -1;

    const unsigned int uType = pSourceInfo->meModelType;
    auto* pO2PLS = dynamic_cast<NCO2PLSModel*>(pModel.get());
    auto* pOnion = dynamic_cast<OnionModel*>(pModel.get());
    if ((uType & 0x18u) != 0 && pO2PLS && !pOnion) {
        const int x2 = pSourceInfo->miNumXOrthogonalSecondStage;
        const int y2 = pSourceInfo->miNumYOrthogonalSecondStage;
        pO2PLS->Fit(nullptr, pSourceInfo->SizePredictiveComponents(), pSourceInfo->SizeXSideOrthogonalComponents() - x2,
                    pSourceInfo->SizeYSideOrthogonalComponents() - y2, x2, y2);
    } else if (pOnion) {
        const int A = pSourceInfo->SizePredictiveComponents();
        if (A == 0) {
            pModel->SetZeroComponentModel();
        } else {
            NCProgress progress(ExceptionMessage("Fitting model").ToString(std::locale()), 0.0f, static_cast<float>(A),
                                true, true, true, "");
            while (pOnion->GetComponents() < A) {
                const int a = pOnion->GetComponents();
                progress.PushSubRangeInternal(static_cast<float>(a), static_cast<float>(a + 1), "");
                const bool bMore = pOnion->NextComponent(&progress, false, false);
                progress.PopSubRange();
                if (!bMore)
                    break;
            }
        }
    } else {
        pModel->AutoFit(nullptr);
    }
    return iNew;
}
