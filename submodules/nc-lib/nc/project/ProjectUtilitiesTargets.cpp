// The worksets that edits of models act on, the first unfitted model, and a
// project's default workset.
#include <algorithm>
#include <list>
#include <set>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMisInt;

namespace
{
bool IsClassTargetModel(const ModelInfo& info)
{
    return (info.meModelType >> 8) == 4;
}

std::vector<int> OwnDatasets(const NCProject& project, const ModelInfo& info)
{
    const ProjectUtilities::IsModelSpecificDataset specific(project);
    std::vector<int> datasets;
    for (const int d : info.mDatasets)
        if (!specific(d))
            datasets.push_back(d);
    return datasets;
}

// A class-model group: its mother's number and its class models in project order.
struct Group
{
    int miMother = 0;
    std::vector<int> mModels;
};

std::vector<Group> ClassGroups(const NCProject& project)
{
    std::vector<Group> groups;
    const NCIntegralVector<int, kMisInt>* pList = project.GetGroupModelNumbers();
    if (!pList)
        return groups;
    for (const int m : *pList) {
        if (m >= 0)
            continue;
        const auto pMother = project.GetModelInfo(m);
        if (!pMother)
            continue;
        Group group{m, {}};
        std::vector<int> members;
        ProjectUtilities::GetModelGroupNumbers(project, pMother->muWorksetID, members);
        for (const int c : members)
            if (const auto pInfo = project.GetModelInfo(c); c > 0 && pInfo && IsClassTargetModel(*pInfo))
                group.mModels.push_back(c);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::string ClassName(const NCProject& project, int iModel)
{
    const auto pInfo = project.GetModelInfo(iModel);
    return pInfo ? pInfo->GetClassPhaseName(pInfo->miClassNumber) : std::string();
}
} // namespace

int ProjectUtilities::GetUnfittedTargetModelNumber(NCProject& project, int iModel, bool& rbClass)
{
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    rbClass = IsClassTargetModel(*pInfo);
    if (!rbClass) {
        const std::vector<int> datasets = OwnDatasets(project, *pInfo);
        for (int i = 1; i <= project.GetNumModels(); ++i) {
            const int m = project.GetModelNumber(i);
            const auto pOther = project.GetModelInfo(m);
            if (!pOther || project.IsModelFitted(m) || OwnDatasets(project, *pOther) != datasets)
                continue;
            const int c1 = pInfo->miClassNumber, c2 = pOther->miClassNumber;
            if ((c1 == 0 && c2 == 0) ||
                (c1 != 0 && c2 != 0 && pInfo->GetClassPhaseName(c1) == pOther->GetClassPhaseName(c2)))
                return m;
        }
        return -1;
    }

    const std::vector<Group> groups = ClassGroups(project);
    const auto own = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
        return std::find(g.mModels.begin(), g.mModels.end(), iModel) != g.mModels.end();
    });
    if (own == groups.end())
        return -1;
    std::set<std::string> ownNames;
    for (const int m : own->mModels)
        ownNames.insert(ClassName(project, m));
    for (auto it = std::next(own); it != groups.end(); ++it) {
        if (it->mModels.empty())
            continue;
        std::set<std::string> names;
        bool bFitted = false;
        for (const int m : it->mModels) {
            names.insert(ClassName(project, m));
            bFitted = bFitted || project.IsModelFitted(m);
        }
        if (bFitted)
            continue;
        if (std::includes(names.begin(), names.end(), ownNames.begin(), ownNames.end()))
            return it->mModels.front();
    }
    return -1;
}

std::shared_ptr<WorksetSpec> ProjectUtilities::GetTargetSpec(NCProject& project, int iModel, bool bUseModel,
                                                             bool& rbClass, std::shared_ptr<const ModelInfo>* ppInfo,
                                                             bool& rbCreated)
{
    rbCreated = false;
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    rbClass = (pInfo->meModelType & 0xFFFFFF00u) == 0x400u;
    const auto setInfo = [ppInfo](std::shared_ptr<const ModelInfo> p) {
        if (ppInfo)
            *ppInfo = std::move(p);
    };
    const auto motherOf = [&](const ModelInfo& info) -> std::shared_ptr<WorksetSpec> {
        const auto pMother = project.GetMotherModelInfo(&info);
        setInfo(pMother);
        return pMother ? project.GetMotherWSSpec(*pMother) : project.GetMotherWSSpec(info);
    };

    if (bUseModel) {
        if (rbClass)
            return motherOf(*pInfo);
        setInfo(pInfo);
        return std::const_pointer_cast<WorksetSpec>(project.GetWSSpec(iModel));
    }
    int iTarget = GetUnfittedTargetModelNumber(project, iModel, rbClass);
    if (!rbClass) {
        if (iTarget >= 1) {
            setInfo(project.GetModelInfo(iTarget));
            return std::const_pointer_cast<WorksetSpec>(project.GetWSSpec(iTarget));
        }
        const auto pSource = project.GetWSSpec(iModel);
        if (!pSource)
            return nullptr;
        WorksetCreator creator(WorksetSpec::Create(*pSource), pSource, project, WorksetCreator::CopyWorkset,
                               pInfo->miClassNumber, 0u);
        creator.meModelType = pInfo->meModelType;
        if (!creator.Execute(false, false, nullptr))
            return nullptr;
        setInfo(project.GetModelInfo(creator.GetNewSpec()->GetModelNumber()));
        rbCreated = true;
        return creator.GetNewSpec();
    }
    if (iTarget < 0) {
        std::list<int> made;
        if (!project.CopyModelGroup(pInfo->muWorksetID, UNIQUEID_UNKNOWN, &made, nullptr, pInfo->meModelType, nullptr,
                                    nullptr) ||
            made.empty())
            return nullptr;
        iTarget = made.front();
        rbCreated = true;
    }
    const auto pTarget = project.GetModelInfo(iTarget);
    return pTarget ? motherOf(*pTarget) : nullptr;
}

int ProjectUtilities::GetFirstUnfittedModel(NCProject& project)
{
    const int iActive = project.GetActiveModel();
    if (iActive != 0 && !project.IsModelFitted(iActive)) {
        project.SetActiveModel(iActive, false);
        return iActive;
    }
    for (int i = 1; i <= project.GetNumModels(); ++i) {
        const int m = project.GetModelNumber(i);
        if (m == 0)
            break;
        if (!project.IsModelFitted(m)) {
            project.SetActiveModel(m, false);
            return m;
        }
    }
    return 0;
}

void ProjectUtilities::CreateDefaultWorkset(NCProject& project)
{
    // A project without data has no default workset.
    if (project.GetNumDataSets() < 1 || !project.GetDataSet(project.GetDataSetNumber(1)))
        throw NCError(ExceptionMessage("The project has no dataset."));
    std::vector<int> datasets;
    for (const int d : project.GetDefaultWorksetDataSets())
        if (project.GetDataSetInfo(d))
            datasets.push_back(d);
    if (datasets.empty())
        datasets.push_back(project.GetDataSetNumber(1));

    std::set<int> phaseIterations{-1};
    if (project.GetObservations().GetRawPhaseIterationID() > 0 && project.GetClassNames().size() >= 2) {
        const auto pFirst = project.GetDataSetInfo(datasets.front());
        if (pFirst &&
            (pFirst->GetDataType() & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0)
            phaseIterations = {-5};
    }
    const auto pContainer = std::make_shared<FullCompoundDataset>(project.GetSelf(), datasets, phaseIterations);
    NCProgress progress("Building Workset", 0.0f, -1.0f, true, true, false,
                        "Do you really want to abort the construction of the workset?");
    const NCProjectOptions options = project.GetProjectOptions();
    auto pWorkset = WorksetSpec::Create(pContainer, &options);
    pWorkset->SetModelNumber(project.GetNextFreeModelNumber());
    pWorkset->MakeDefaultWorkset(true);
    WorksetCreator creator(pWorkset, nullptr, project, WorksetCreator::NewWorkset, 0, 0u);
    if (!creator.Execute(false, false, nullptr))
        throw NCError(ExceptionMessage("The default workset could not be stored."));
}
