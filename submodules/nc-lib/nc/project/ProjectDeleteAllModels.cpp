// Deleting the models that can no longer stand when a dataset, or some of
// its variables, goes away. The models are deleted after one question; the
// batch-level datasets made from removed variables that are left then go
// after a second; last, the mother worksets of the class groups concerned
// lose the terms of those variables. A no to the first question leaves
// everything in place; a no to the second leaves the datasets and the
// mother worksets as they are.
#include <algorithm>
#include <set>
#include <sstream>

#include "utl/UserComm.h"

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"

namespace
{
bool UsesListed(const WorksetSpec& spec, int ix, const std::vector<unsigned int>& sorted)
{
    const ModelTerm* pTerm = spec.GetModelTerm(ix);
    if (!pTerm)
        return false;
    const auto& mothers = pTerm->GetMotherVariables();
    return std::any_of(mothers.begin(), mothers.end(),
                       [&](unsigned int id) { return std::binary_search(sorted.begin(), sorted.end(), id); });
}
} // namespace

bool NCProject::DeleteAllModels(int iDatasetNumber, const NCIntegralVector<unsigned int, 0u>* pVarIDs)
{
    std::vector<unsigned int> ids;
    if (pVarIDs) {
        ids.assign(pVarIDs->begin(), pVarIDs->end());
        std::sort(ids.begin(), ids.end());
    }

    // 1. The models selected, and the class mothers concerned.
    std::set<int> selected;
    std::set<int> mothers;
    for (const int iModel : std::vector<int>(mModelNumbers)) {
        const auto pInfo = GetModelInfo(iModel);
        if (!pInfo)
            continue;
        if (iDatasetNumber <= 0) {
            if (!pVarIDs)
                selected.insert(iModel);
            continue;
        }
        if (std::find(pInfo->mDatasets.begin(), pInfo->mDatasets.end(), iDatasetNumber) == pInfo->mDatasets.end())
            continue;
        if (!pVarIDs) {
            selected.insert(iModel);
            continue;
        }
        if (pInfo->HasClassMother())
            mothers.insert(-std::abs(pInfo->miMotherModel));
        if (const auto pSpec = GetWSSpec(iModel))
            for (int t = 1; t <= pSpec->SizeTerms(); ++t)
                if (UsesListed(*pSpec, t, ids)) {
                    selected.insert(iModel);
                    break;
                }
    }
    for (const int iModel : std::set<int>(selected))
        for (const auto& dep : ModelUtilities::GetDependentModelsAndDatasets(*this, -1, iModel, pVarIDs))
            if (dep.miDataset < 1 && dep.miModel != 0)
                selected.insert(dep.miModel);

    // 2. One question about the models; a no leaves everything in place.
    if (!selected.empty()) {
        std::string strText = "The following models will be deleted:\n\n";
        for (const int iModel : selected)
            if (const auto pModel = GetModelInfo(iModel))
                strText += "Model " + std::to_string(iModel) + " - '" + pModel->GetDescription() + "'\n";
        if (UserComm::GetUserComm()->AskUserYesNo(ExceptionMessage("Do you want to continue?"),
                                                  ExceptionMessage("{1}") % strText, ExceptionMessage("Delete Model"),
                                                  1) != 1)
            return false;
    }

    // 3. The models go (the batch-level datasets made from their workset
    //    groups with them).
    for (const int iModel : selected) {
        if (!GetModelInfo(iModel))
            continue; // gone with an earlier one
        NCSignals::RaiseModelDestroying(*this, iModel);
        UnconditionallyDeleteModel(iModel, true, true);
        NCSignals::RaiseModelDeleted(*this, iModel);
    }

    // 4. The batch-level datasets left that were made from removed variables
    //    go after a question of their own; a no keeps them and every mother
    //    workset as it is.
    std::vector<int> marked;
    const auto pInfo = GetDataSetSummary(iDatasetNumber);
    if (pInfo && (pInfo->GetDataType() & NCDataContainerBase::eBatch) && pVarIDs) {
        for (const auto& pLevel : GetDataSetInfos(NCDataContainerBase::eBatchLevel, 0)) {
            int iSource = 0;
            try {
                iSource = ModelUtilities::GetBatchLevelSourceModel(
                    *this, static_cast<unsigned int>(pLevel->GetNumber()), nullptr);
            } catch (const NCError&) {
                continue;
            }
            if (!ModelUtilities::GetRawDatasetDependencies(*this, iSource).count(iDatasetNumber))
                continue;
            const auto levelIDs = pLevel->GetVarIDs();
            for (const unsigned int id : levelIDs) {
                const VariableInfo* pVar = mpVariables->GetVariableInfo(id);
                if (pVar && std::binary_search(ids.begin(), ids.end(), pVar->GetSourceVariable())) {
                    marked.push_back(pLevel->GetNumber());
                    break;
                }
            }
        }
    }
    if (!marked.empty()) {
        std::string strList;
        for (const int n : marked)
            strList += (strList.empty() ? "" : ", ") + std::to_string(n);
        if (UserComm::GetUserComm()->AskUserYesNo(
                ExceptionMessage("Do you want to continue?"),
                ExceptionMessage("The following datasets and their dependent models will be removed: {1}.") % strList,
                ExceptionMessage("Dialog caption", "Delete Dataset"), 1) != 1)
            return false;
        for (const int n : marked)
            DeleteDataSet(n, true, true);
    }

    // 5. The mother worksets concerned lose the terms of removed variables;
    //    one left without terms goes. A mother may have gone with its last
    //    member above.
    for (const int iMother : mothers) {
        const auto pSpec = GetWSSpec(iMother);
        if (!pSpec || !GetModelInfo(iMother))
            continue;
        const auto pCopy = WorksetSpec::Create(*pSpec);
        for (int t = pCopy->SizeTerms(); t >= 1; --t)
            if (UsesListed(*pCopy, t, ids))
                pCopy->RemoveTerm(t);
        if (pCopy->SizeTerms() == 0) {
            NCSignals::RaiseModelDestroying(*this, iMother);
            UnconditionallyDeleteModel(iMother, true, true);
            NCSignals::RaiseModelDeleted(*this, iMother);
        } else if (pCopy->SizeTerms() < pSpec->SizeTerms()) {
            if (!SaveWorkSet(pCopy, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0))
                throw NCError(ExceptionMessage("The workset of class-model group {1} could not be stored.") % -iMother);
        }
    }
    return true;
}
