// Splitting chosen variables of a dataset into a new dataset, and moving
// variables into the Y block.
#include <algorithm>
#include <set>
#include <string>

#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/UserComm.h"

using NCMissing::kMisInt;

namespace
{
std::shared_ptr<NCDataSet> RequireDataSet(NCProject& project, int iDataset)
{
    auto pDataSet = project.GetDataSet(iDataset);
    if (!pDataSet)
        throw NCError(ExceptionMessage("Dataset {1} does not exist.") % iDataset);
    return pDataSet;
}

// The user's consent to delete the dependants of the split; they are then
// deleted with a silent sink, the last entry first. False on any answer
// other than Yes.
bool DeleteDependants(NCProject& project, const NCDataSet& ds, const ModelUtilities::DependList& deps)
{
    if (deps.empty())
        return true;
    const ExceptionMessage message =
        ExceptionMessage("The following models and datasets are dependent on dataset {1} and will be deleted if "
                         "you split it.\n\n{2}") %
        ds.GetName() % ModelUtilities::DependenciesToString(project, deps);
    if (UserComm::GetUserComm()->AskUserYesNo(ExceptionMessage("Do you want to continue?"), message,
                                              ExceptionMessage("Dialog caption", "Split Dataset"), 1) != 1)
        return false;
    MuteUserComm mute;
    UserComm* pPrevious = UserComm::SetUserComm(&mute);
    struct Restore
    {
        UserComm* p;
        ~Restore() { UserComm::SetUserComm(p); }
    } restore{pPrevious};
    for (auto it = deps.rbegin(); it != deps.rend(); ++it) {
        if (it->miDataset >= 1) {
            project.DeleteDataSet(it->miDataset, false, true);
        } else {
            bool bAsked = false;
            project.DeleteModel(it->miModel, bAsked, true);
        }
    }
    return true;
}
} // namespace

bool ProjectUtilities::SplitDatasetVertically(NCProject& project, int iDataset,
                                              NCIntegralVector<int, kMisInt>& rColumns, const char* szName)
{
    const auto pDataSet = RequireDataSet(project, iDataset);
    NCDataSet& ds = *pDataSet;
    // Every chosen column is checked before the user is asked or anything
    // is deleted: a bad list leaves the project as it was.
    std::set<int> chosen;
    for (const int c : rColumns) {
        if (c < 1 || c > ds.SizeVariables() || !ds.GetVariableInfo(c))
            throw NCError(ExceptionMessage("Variable index out of range in SplitDatasetVertically."));
        if (!chosen.insert(c).second)
            throw NCError(ExceptionMessage("A variable is chosen twice in SplitDatasetVertically."));
    }
    if (rColumns.Size() == 0)
        return false;

    NCIntegralVector<unsigned int, 0u> ids(rColumns.Size());
    for (int k = 1; k <= rColumns.Size(); ++k)
        ids(k) = ds.GetVarIDs()[rColumns[k]];
    const auto deps = ModelUtilities::GetDependentModelsAndDatasets(project, iDataset, -1, &ids);
    if (!DeleteDependants(project, ds, deps))
        return false;

    DatasetComponents parts(ds, true, szName ? szName : "");
    parts.Allocate();
    *parts.mpDataMatrix = ds.DoGetData(false, nullptr);
    parts.mpDataMatrix->ReduceColumns(rColumns);
    for (const int c : rColumns)
        parts.mpVariableInfos->emplace_back(ds.GetVariableInfo(c)->Clone());
    for (int r = 1; r <= ds.SizeObservations(); ++r)
        parts.mpObservationInfos->emplace_back(ds.GetObservationInfo(r)->Clone());

    // Removed from the end, so that the positions stay valid.
    NCIntegralVector<int, kMisInt> ascending(static_cast<int>(chosen.size()));
    int k = 0;
    for (const int c : chosen)
        ascending(++k) = c;
    ds.RemoveVariable(&ascending, false, true);

    const auto pNew = project.CreateDataset(&parts, true, -1);
    if (!pNew)
        throw NCError(ExceptionMessage("The dataset could not be split."));
    // The new dataset shows the identifier series the split one showed.
    pNew->SetUsedAliases(ds.GetUsedObsAliases(), ds.GetUsedVarAliases());
    pNew->SetSource(ds.GetDataType(), ds.GetSourceID());
    project.SaveDataSet(pNew);
    project.SaveDataSet(pDataSet);
    NCSignals::RaiseDatasetSplitVertically(ds, *pNew);
    return true;
}

bool ProjectUtilities::SplitXYDatasetVertically(NCProject& project, int iDataset)
{
    const auto pDataSet = RequireDataSet(project, iDataset);
    const std::string base = pDataSet->GetName() + "_Y";
    std::string candidate = base;
    int n = 2;
    for (int i = 1; i <= project.GetNumDataSets(); ++i) {
        const auto pInfo = project.GetDataSetInfo(project.GetDataSetNumber(i));
        if (pInfo && pInfo->GetName() == candidate) {
            candidate = base + std::to_string(n++);
            i = 0; // scan again from the first dataset
        }
    }
    NCIntegralVector<int, kMisInt> columns = pDataSet->GetYVariables(nullptr);
    return SplitDatasetVertically(project, iDataset, columns, candidate.c_str());
}

void ProjectUtilities::SetDatasetToYData(NCProject& project, int iDataset, int iFirst, int iLast)
{
    const auto pDataSet = RequireDataSet(project, iDataset);
    if (iLast < 1)
        iLast = pDataSet->SizeVariables();
    iFirst = std::max(iFirst, 1);
    if (iLast < iFirst)
        std::swap(iFirst, iLast);
    iLast = std::min(iLast, pDataSet->SizeVariables());
    NCVariables& variables = project.GetVariables();
    for (int c = iFirst; c <= iLast; ++c) {
        // The project's variables own their infos; the dataset hands out
        // read-only views of them.
        auto* pInfo = const_cast<VariableInfo*>(variables.GetVariableInfo(pDataSet->GetVarIDs()[c]));
        if (!pInfo)
            continue;
        const auto eBlock = pInfo->GetBlock();
        pInfo->SetBlock(eBlock == VariableInfo::DEFAULT_BLOCK || eBlock == VariableInfo::Y_BLOCK
                            ? VariableInfo::Y_BLOCK
                            : static_cast<VariableInfo::EVariableBlock>(3));
    }
    variables.SetIsDirty(true);
    project.SaveDataSet(pDataSet);
}
