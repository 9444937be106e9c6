// Deleting the models that can no longer stand when a dataset, or some of
// its variables, goes away. Every question is asked, and everything that
// cannot be done is found, before the first model is deleted: a refusal or a
// failure leaves every model in place.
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

    // 2. Batch-level datasets made from removed variables, but for those that
    //    go with a selected model anyway (made from its workset group).
    std::set<int> goingWithModels;
    for (const int iModel : selected)
        if (const auto pModel = GetModelInfo(iModel))
            for (const int n : OwnBatchLevelDatasets(*pModel))
                goingWithModels.insert(n);
    std::vector<int> marked;
    const auto pInfo = GetDataSetSummary(iDatasetNumber);
    if (pInfo && (pInfo->GetDataType() & NCDataContainerBase::eBatch) && pVarIDs) {
        for (const auto& pLevel : GetDataSetInfos(NCDataContainerBase::eBatchLevel, 0)) {
            if (goingWithModels.count(pLevel->GetNumber()) != 0)
                continue;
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

    // 3. The mother worksets that lose every term, and those that lose some.
    std::vector<int> mothersToDelete, mothersToTrim;
    for (const int iMother : mothers) {
        const auto pSpec = GetWSSpec(iMother);
        if (!pSpec)
            continue;
        int nKept = 0;
        for (int t = 1; t <= pSpec->SizeTerms(); ++t)
            nKept += UsesListed(*pSpec, t, ids) ? 0 : 1;
        if (nKept == 0)
            mothersToDelete.push_back(iMother);
        else if (nKept < pSpec->SizeTerms())
            mothersToTrim.push_back(iMother);
    }

    // 4. The questions.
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
    if (!marked.empty()) {
        std::string strList;
        for (const int n : marked)
            strList += (strList.empty() ? "" : ", ") + std::to_string(n);
        if (UserComm::GetUserComm()->AskUserYesNo(
                ExceptionMessage("Do you want to continue?"),
                ExceptionMessage("The following datasets and their dependent models will be removed: {1}.") % strList,
                ExceptionMessage("Dialog caption", "Delete Dataset"), 1) != 1)
            return false;
    }

    // 5. The deletions.
    for (const int iModel : selected) {
        if (!GetModelInfo(iModel))
            continue; // gone with an earlier one
        NCSignals::RaiseModelDestroying(*this, iModel);
        UnconditionallyDeleteModel(iModel, true, true);
        NCSignals::RaiseModelDeleted(*this, iModel);
    }
    for (const int n : marked)
        DeleteDataSet(n, true, true);
    for (const int iMother : mothersToDelete) {
        if (!GetModelInfo(iMother))
            continue;
        NCSignals::RaiseModelDestroying(*this, iMother);
        UnconditionallyDeleteModel(iMother, true, true);
        NCSignals::RaiseModelDeleted(*this, iMother);
    }
    // A mother that keeps some terms is stored again without the others (it
    // may have gone with its last member above).
    for (const int iMother : mothersToTrim) {
        const auto pSpec = GetWSSpec(iMother);
        if (!pSpec || !GetModelInfo(iMother))
            continue;
        const auto pCopy = WorksetSpec::Create(*pSpec);
        for (int t = pCopy->SizeTerms(); t >= 1; --t)
            if (UsesListed(*pCopy, t, ids))
                pCopy->RemoveTerm(t);
        if (!SaveWorkSet(pCopy, nullptr, nullptr, 0, nullptr, nullptr, 0, true, 0))
            throw NCError(ExceptionMessage("The workset of class-model group {1} could not be stored.") % -iMother);
    }
    return true;
}
