// Whether datasets and models share enough variables: a filtered dataset
// stands for the variables of the datasets its filter was built from.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/analyses/FilterListExtractor.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "utl/Precondition.h"

// The project is locked afresh by each method that reads it, so a matcher does not keep it alive;
// once it is released, adding a dataset or a model does nothing.
ProjectUtilities::VariableMatcher::VariableMatcher(const std::shared_ptr<NCProject>& pProject) : mpProject(pProject) {}

void ProjectUtilities::VariableMatcher::AddVariables(const NCIntegralVector<unsigned int, 0u>& ids, int iFirst,
                                                     int iLast)
{
    // Positions are 1-based and both ends are included, with -1 standing for the last one: for
    // three identifiers, 1 and -1 insert ids[1] to ids[3]. The set ignores identifiers it already
    // holds.
    const int iEnd = iLast == -1 ? ids.Size() : iLast;
    DV_PRECONDITION_MSG(iFirst <= iEnd && iFirst > 0, "iBegin <= iEnd && iBegin > 0");
    DV_PRECONDITION_MSG(iEnd <= ids.Size(), "iEnd <= rVarIDs.size()");
    for (int i = iFirst; i <= iEnd; ++i)
        mVariables.insert(ids[i]);
}

void ProjectUtilities::VariableMatcher::AddDataset(int iDataset)
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return;
    // A filtered dataset stands for the variables of the datasets its
    // filter was built from.
    std::vector<int> sources = FilterListExtractor(pProject, std::string()).ExtractDataSet(iDataset);
    // An empty answer from the extractor makes the dataset stand for itself, so it still
    // contributes its own variables.
    if (sources.empty())
        sources.push_back(iDataset);
    for (const int d : sources) {
        const auto pInfo = pProject->GetDataSetInfo(d);
        if (!pInfo)
            continue;
        const auto ids = pInfo->GetVarIDs();
        // An empty list is skipped because AddVariables would turn -1 into an end of 0 and break
        // its rule iFirst <= iEnd.
        if (ids.Size() > 0)
            AddVariables(ids, 1, -1);
    }
}

void ProjectUtilities::VariableMatcher::AddModel(int iModel)
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return;
    if (const auto pInfo = pProject->GetModelInfo(iModel))
        for (const int iDataset : pInfo->mDatasets)
            AddDataset(iDataset);
}

int ProjectUtilities::VariableMatcher::GetMatchingVariables(const std::unordered_set<unsigned int>& other,
                                                            int iWanted) const
{
    int n = 0;
    // Counting stops at iWanted, so the result is the full total only below that: with five shared
    // variables and iWanted 2 it returns 2. With iWanted 0 or less the stop is never met and all
    // shared variables are counted.
    for (const unsigned int id : mVariables)
        if (other.count(id) && ++n == iWanted)
            return n;
    return n;
}

bool ProjectUtilities::VariableMatcher::HasMatchingVariables(const VariableMatcher& other, int iWanted) const
{
    return GetMatchingVariables(other.mVariables, iWanted) >= iWanted;
}

bool ProjectUtilities::VariableMatcher::ModelHasMatchingVariables(int iModel, int iWanted) const
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return false;
    VariableMatcher second(pProject);
    second.AddModel(iModel);
    return HasMatchingVariables(second, iWanted);
}

bool ProjectUtilities::VariableMatcher::DatasetHasMatchingVariables(int iDataset, int iWanted) const
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return false;
    VariableMatcher second(pProject);
    second.AddDataset(iDataset);
    return HasMatchingVariables(second, iWanted);
}

bool ProjectUtilities::VariableMatcher::HaveMatchingVariables(const std::shared_ptr<NCProject>& pProject, int iDataset1,
                                                              int iDataset2, int iWanted)
{
    // Numbers of 0 or below are refused before any matching, so the answer is false here even for
    // an iWanted of 0, which HasMatchingVariables would accept for any pair.
    if (iDataset1 <= 0 || iDataset2 <= 0 || !pProject)
        return false;
    VariableMatcher first(pProject);
    first.AddDataset(iDataset1);
    VariableMatcher second(pProject);
    second.AddDataset(iDataset2);
    return first.HasMatchingVariables(second, iWanted);
}
