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
// Chooses the workset that an edit of a model acts on: the model's own, that of a matching
// unfitted model, or a fresh copy if there is none. Class models, with types 0x400 to 0x4FF, are
// treated as whole groups and reached through their mother workset; other models are matched
// singly by datasets and class name. GetTargetSpec rests on GetUnfittedTargetModelNumber, whose -1
// tells it to copy. The remaining functions pick an unfitted model and store a default workset,
// and both change the project.
bool IsClassTargetModel(const ModelInfo& info)
{
    return (info.meModelType >> 8) == 4;
}

// Model-specific datasets are left out so that they do not keep two models of the same data from
// matching. The order is kept and counts when two lists are compared.
std::vector<int> OwnDatasets(const NCProject& project, const ModelInfo& info)
{
    const ProjectUtilities::IsModelSpecificDataset specific(project);
    std::vector<int> datasets;
    for (const int d : info.mDatasets)
        if (!specific(d))
            datasets.push_back(d);
    return datasets;
}

// The class models of the group that starts at the marker at position
// iMarker of the grouped list (a negative entry followed by its positive
// class-model numbers).
std::vector<int> GroupMembers(const NCIntegralVector<int, kMisInt>& list, int iMarker)
{
    std::vector<int> members;
    // The group ends at the next negative entry or at the end of the list. In {-1, 3, 4, -2, 5},
    // marker position 1 gives {3, 4} and position 4 gives {5}.
    for (int i = iMarker + 1; i <= list.Size() && list[i] >= 0; ++i)
        members.push_back(list[i]);
    return members;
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
            // The given model is not excluded, so it can be the answer itself if it is unfitted.
            if (!pOther || project.IsModelFitted(m) || OwnDatasets(project, *pOther) != datasets)
                continue;
            // Two models without a class match, and so do two whose classes bear the same name,
            // whatever their numbers. A model with a class never matches one without.
            const int c1 = pInfo->miClassNumber, c2 = pOther->miClassNumber;
            if ((c1 == 0 && c2 == 0) ||
                (c1 != 0 && c2 != 0 && pInfo->GetClassPhaseName(c1) == pOther->GetClassPhaseName(c2)))
                return m;
        }
        return -1;
    }

    // The grouped list: each group is a negative marker followed by its
    // class-model numbers.
    const NCIntegralVector<int, kMisInt> list = project.GetGroupedClassModels();
    const int n = list.Size();
    int p = 1;
    // The limit is never below 0, so the search cannot stop at a negative marker.
    while (p <= n && list[p] < std::max(iModel, 0))
        ++p;
    if (p > n)
        return -1;
    // The model's own group: the group of that first entry.
    int iOwn = p;
    // Walks back to the marker in front of the entry; GroupMembers then starts just behind it.
    while (iOwn >= 1 && list[iOwn] >= 0)
        --iOwn;
    std::set<std::string> ownNames;
    for (const int m : GroupMembers(list, iOwn))
        ownNames.insert(ClassName(project, m));
    // The candidates: every group after that entry's group.
    int ix = p + 1;
    while (ix <= n && list[ix] >= 0)
        ++ix;
    // For model 4 in {-1, 3, 4, -2, 5, 6}, p is 3, the own group is {3, 4} and ix starts at 4.
    // That group has two members, so ix moves on by 3 to 7 and the loop ends.
    while (ix <= n) { // ix is at a group's marker
        const std::vector<int> members = GroupMembers(list, ix);
        ix += static_cast<int>(members.size()) + 1;
        std::set<std::string> names;
        bool bFitted = false;
        for (const int m : members) {
            names.insert(ClassName(project, m));
            bFitted = bFitted || project.IsModelFitted(m);
        }
        // A single fitted member rules out the whole group.
        if (bFitted || members.empty())
            continue;
        // The group may have more classes than the model's own but must not lack one: for own
        // names {A, B}, {A, B, C} fits and {A} does not. std::includes needs sorted ranges, which
        // the sets provide.
        if (std::includes(names.begin(), names.end(), ownNames.begin(), ownNames.end()))
            return members.front();
    }
    return -1;
}

std::shared_ptr<WorksetSpec> ProjectUtilities::GetTargetSpec(NCProject& project, int iModel, bool bUseModel,
                                                             bool& rbClass, std::shared_ptr<const ModelInfo>* ppInfo,
                                                             bool& rbCreated)
{
    // Stays false on failure and when an existing workset is returned, so true tells the caller
    // that a model or group was added.
    rbCreated = false;
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    rbClass = (pInfo->meModelType & 0xFFFFFF00u) == 0x400u;
    const auto setInfo = [ppInfo](std::shared_ptr<const ModelInfo> p) {
        if (ppInfo)
            *ppInfo = std::move(p);
    };
    // Hands out the mother's info together with its workset. If there is no mother model, the info
    // handed out is null and the workset is looked up from the class model's info instead.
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
    // From here on a fitted model is left alone: the edit goes to an unfitted match or to a copy.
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
        // The copy takes over the source's model type and, above, its class number, so it stands
        // for the same kind of model.
        creator.meModelType = pInfo->meModelType;
        if (!creator.Execute(false, false, nullptr))
            return nullptr;
        // The info can be fetched only after Execute has stored the new model.
        setInfo(project.GetModelInfo(creator.GetNewSpec()->GetModelNumber()));
        rbCreated = true;
        return creator.GetNewSpec();
    }
    // No unfitted group fits, so the whole group is copied. The first copied model then stands for
    // it, and its mother is found in the same way as for an existing group.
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
    // The active model has precedence over the order of the list. Whichever model is returned is
    // also made active; 0 means none was found, and the active model then stays as it was.
    if (iActive != 0 && !project.IsModelFitted(iActive)) {
        project.SetActiveModel(iActive, false);
        return iActive;
    }
    for (int i = 1; i <= project.GetNumModels(); ++i) {
        const int m = project.GetModelNumber(i);
        // A model number of 0 ends the scan.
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
    // Default datasets without an info in the project are dropped; if none is left, the first
    // dataset stands in, so the list is never empty below.
    for (const int d : project.GetDefaultWorksetDataSets())
        if (project.GetDataSetInfo(d))
            datasets.push_back(d);
    if (datasets.empty())
        datasets.push_back(project.GetDataSetNumber(1));

    std::set<int> phaseIterations{-1};
    // The set changes only if there is a positive phase iteration ID, at least two class names and
    // a first dataset of batch level or batch condition type. The other datasets are not asked.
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
    // A new workset has no source, hence the null where GetTargetSpec passes the workset it
    // copies.
    WorksetCreator creator(pWorkset, nullptr, project, WorksetCreator::NewWorkset, 0, 0u);
    // The function returns nothing, so a failed store is reported by throwing.
    if (!creator.Execute(false, false, nullptr))
        throw NCError(ExceptionMessage("The default workset could not be stored."));
}
