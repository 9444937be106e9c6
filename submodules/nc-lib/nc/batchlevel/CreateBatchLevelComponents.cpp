// The batch-level recipe: its models, variable offers and the datasets and
// batches it already covers.
#include "nc/batchlevel/CreateBatchLevelComponents.h"

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

namespace
{
// Any one of these bits is enough to leave a dataset out, since GetUnusedBatchesAndDatasets tests
// the mask with a bitwise AND against the data type.
constexpr int kExcludedDatasetKinds = NCDataContainerBase::eWhatIf | NCDataContainerBase::eHierarchical |
                                      NCDataContainerBase::ePLSDA | NCDataContainerBase::eDynamicLag;

// The variables of the simple, non-lagged terms.
std::vector<unsigned int> SimpleTermVariables(const ColumnTerms* pTerms)
{
    // Stays empty when there are no terms. The same variable may occur more than once here;
    // InitAvaliableVars collapses repeats by inserting into a set.
    std::vector<unsigned int> out;
    if (!pTerms)
        return out;
    const auto pSimple = pTerms->GetSimpleNonLaggedTerms(true);
    // Term lists are 1-based, so the loop runs up to and including Size(). The null test sits in
    // the loop condition, so a missing list just yields no variables.
    for (int i = 1; pSimple && i <= pSimple->Size(); ++i)
        if ((*pSimple)[i].GetTermOrder() >= 1)
            out.push_back((*pSimple)[i].GetMother(1));
    return out;
}

// Looks up a batch's name through the raw batch ID, which serves as a 1-based position among the
// observation's user IDs. With three user IDs, raw batch ID 2 gives the second one, while 0 or 4
// gives an empty name instead of reading out of range.
std::string RecipeBatchName(const NCObservations& observations, const ObservationInfo* pInfo)
{
    const int iSeries = observations.GetRawBatchID();
    if (!pInfo || iSeries < 1 || static_cast<int>(pInfo->GetUserIDs().size()) < iSeries)
        return {};
    return pInfo->GetUserID(iSeries);
}
} // namespace

const std::vector<BatchLevelComponent::EType> CreateBatchLevelComponents::mDeaultBatchLevelTypes = {
    BatchLevelComponent::DURATION, BatchLevelComponent::END_POINT, BatchLevelComponent::RAWDATA};

InvalidOperationException::InvalidOperationException(const std::string& strWhere)
    : Exception(ExceptionMessage("The requested operation cannot be performed in {1}.") % strWhere)
{}

InvalidOperationException* InvalidOperationException::Clone() const
{
    // Allocates a copy that the caller must delete.
    return new InvalidOperationException(*this);
}

// Builds a recipe for a single model out of a recipe with several. The model and its create info
// are taken from the same index, so the two vectors stay parallel. The variable sets are not
// carried over; InitAvaliableVars works them out for the one model on first request.
CreateBatchLevelComponents::CreateBatchLevelComponents(const CreateBatchLevelComponents& rFull, size_t nModelToUse,
                                                       const std::string& strName)
{
    DV_PRECONDITION_MSG(rFull.mModelsVec.size() > 1 && rFull.mModelsVec.size() > nModelToUse &&
                            rFull.mCreateBatchLevelInfoVector.size() > nModelToUse,
                        "rFull.mModelsVec.size() > 1 && rFull.mModelsVec.size() > nModelToUse");
    mCreateBatchLevelInfoVector.push_back(rFull.mCreateBatchLevelInfoVector[nModelToUse]);
    mModelsVec.push_back(rFull.mModelsVec[nModelToUse]);
    mstrName = rFull.mstrName + ":" + strName;
}

// Fills the recipe with the fitted batch models that match iModel. Throws if iModel does not exist
// or is not a batch model; returns false if it is one but no matching model qualifies.
bool CreateBatchLevelComponents::InitModels(int iModel, NCProject& rProject)
{
    const auto group = ModelUtilities::FindMatchingModels(rProject, iModel, true, ModelUtilities::BatchPhaseModels);
    const auto pInfo = rProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % std::to_string(iModel));
    if (!pInfo->mbIsBatchModel)
        throw NCError(ExceptionMessage("Model {1} is not a batch model.") % pInfo->mstrName);
    mModelsVec.clear();
    for (int i = 1; i <= group.Size(); ++i) {
        const int n = group[i];
        // Entries that are not positive are no model numbers and are passed over.
        if (n <= 0)
            continue;
        const auto pMember = rProject.GetModelInfo(n);
        if (!pMember || !pMember->mbIsBatchModel || !rProject.IsModelFitted(n))
            continue;
        // A model that cannot be loaded as a phase model never enters the list.
        auto pModel = std::dynamic_pointer_cast<const NCBatchModel>(rProject.GetModel(n));
        if (pModel)
            mModelsVec.push_back(std::move(pModel));
    }
    return !mModelsVec.empty();
}

// Fills the cached default and extra variable sets behind a const interface. It takes no lock
// itself, so callers must hold mMutex. Example: with container variables {1,2,3,4}, phase models
// using {1,2} and {2,3}, and Y variable 4, the defaults are {1,2} and {2,3} and no extras remain.
void CreateBatchLevelComponents::InitAvaliableVars(const NCProject& rProject) const
{
    if (mModelsVec.empty())
        throw InvalidOperationException("CreateBatchLevelComponents::InitAvaliableVars");
    // One default set per model means the cache is already filled.
    if (mDefaultVarsVec.size() == mModelsVec.size())
        return;
    mDefaultVarsVec.assign(mModelsVec.size(), {});
    mExtraVars.clear();

    const int iFirst = mModelsVec.front()->GetModelNumber();
    // The extras are drawn from the mother model's data container when there is a mother,
    // otherwise from the first model's own.
    int iSource = iFirst;
    if (const auto pInfo = rProject.GetModelInfo(iFirst))
        if (const auto pMother = rProject.GetMotherModelInfo(pInfo.get()))
            iSource = pMother->miModelNumber;
    if (const auto pContainer = rProject.GetModelDataContainer(iSource)) {
        const auto ids = pContainer->GetVarIDs();
        for (int i = 1; i <= ids.Size(); ++i)
            mExtraVars.insert(ids[i]);
    }
    const NCVariables& variables = rProject.GetVariables();
    for (size_t i = 0; i < mModelsVec.size(); ++i) {
        for (unsigned int uID : SimpleTermVariables(mModelsVec[i]->GetXTerms())) {
            const VariableInfo* pVar = variables.GetVariableInfo(uID);
            if (!pVar || pVar->GetUserID(1).starts_with("$"))
                continue;
            mDefaultVarsVec[i].insert(uID);
        }
        // A variable used by any one phase model stops being an extra for the whole recipe.
        for (unsigned int uID : mDefaultVarsVec[i])
            mExtraVars.erase(uID);
        // Each phase model must have exactly one Y term of order 1. That variable is what the
        // model is fitted against, so it is not offered as an extra.
        const ColumnTerms* pY = mModelsVec[i]->GetYTerms();
        if (!pY || pY->Size() != 1 || (*pY)[1].GetTermOrder() != 1)
            throw NCInternalError("CreateBatchLevelComponents::InitAvaliableVars",
                                  ExceptionMessage("pYTerms->Size() == 1 && (*pYTerms)[1].GetTermOrder() == 1"));
        mExtraVars.erase((*pY)[1].GetMother(1));
    }
    // Qualitative variables are dropped from the extras only; the default sets keep them. Names
    // starting with "$" are dropped from both. erase returns the next iterator, so the loop
    // advances only when nothing was removed.
    for (auto it = mExtraVars.begin(); it != mExtraVars.end();) {
        const VariableInfo* pVar = variables.GetVariableInfo(*it);
        if (!pVar || pVar->AsQualitativeVariableInfo() || pVar->GetUserID(1).starts_with("$"))
            it = mExtraVars.erase(it);
        else
            ++it;
    }
}

std::vector<std::set<unsigned int>> CreateBatchLevelComponents::GetDefaultVariables(const NCProject& rProject) const
{
    // The lock is held until the result has been copied, so another thread cannot refill the sets
    // midway.
    std::lock_guard lock(mMutex);
    InitAvaliableVars(rProject);
    return mDefaultVarsVec;
}

std::set<unsigned int> CreateBatchLevelComponents::GetExtraVariables(const NCProject& rProject) const
{
    std::lock_guard lock(mMutex);
    InitAvaliableVars(rProject);
    return mExtraVars;
}

// One model with one record holding eType is enough for true; models whose info is gone are
// skipped.
bool CreateBatchLevelComponents::IsAlreadyCreated(const NCProject& rProject, BatchLevelComponent::EType eType) const
{
    for (const auto& pModel : mModelsVec) {
        const auto pInfo = rProject.GetModelInfo(pModel->GetModelNumber());
        if (!pInfo)
            continue;
        for (const auto& pRecord : pInfo->mBatchLevelInfos)
            if (pRecord && pRecord->Find(eType))
                return true;
    }
    return false;
}

void CreateBatchLevelComponents::GetUnusedBatchesAndDatasets(const NCProject& rProject, std::set<std::string>& rUnused,
                                                             DataSetInfoList& rOwn, DataSetInfoList& rAdditional) const
{
    rUnused.clear();
    rOwn.clear();
    if (mModelsVec.empty())
        throw InvalidOperationException("CreateBatchLevelComponents::GetAdditionalBatches");
    const NCObservations& observations = rProject.GetObservations();
    // Names of the batches the phase models were built on, gathered over all models because a
    // batch may be missing from some phases.
    std::set<std::string> used;
    for (const auto& pModel : mModelsVec) {
        const ObservationInfoVector& infos = pModel->GetObservationInfoVector();
        if (const auto pBeginnings = BatchUtilities::GetBatchBeginnings(observations, infos))
            for (int b = 1; b <= pBeginnings->Size(); ++b)
                used.insert(RecipeBatchName(observations, infos[(*pBeginnings)[b]]));
    }
    const ColumnTerms* pY = mModelsVec.front()->GetYTerms();
    if (!pY || pY->Size() != 1 || (*pY)[1].GetTermOrder() != 1)
        throw NCInternalError("CreateBatchLevelComponents::GetAdditionalBatches");
    // The first model's Y variable stands for the whole recipe when datasets are matched below.
    const unsigned int uMaturity = (*pY)[1].GetMother(1);
    const auto pFirstInfo = rProject.GetModelInfo(mModelsVec.front()->GetModelNumber());
    const unsigned int uGroup = pFirstInfo ? pFirstInfo->muWorksetID : 0;

    for (int i = 1; i <= rProject.GetNumDataSets(); ++i) {
        const auto pInfo =
            std::dynamic_pointer_cast<const NCDataSetInfo>(rProject.GetDataSetInfo(rProject.GetDataSetNumber(i)));
        if (!pInfo || !pInfo->GetBatchInfoVector() || (pInfo->GetDataType() & kExcludedDatasetKinds) != 0)
            continue;
        // Example with used batches {A,B}: an ordinary dataset holding A and C, and containing the
        // Y variable, adds C to rUnused. A batch-level dataset from the same source goes to rOwn
        // if its first batch is A, and to rAdditional if its first batch is C or it has no
        // batches. Only the first name decides.
        const auto names = pInfo->GetBatchInfoVector()->GetBatchNames();
        if ((pInfo->GetDataType() & NCDataContainerBase::eBatchLevel) == 0) {
            const auto ids = pInfo->GetVarIDs();
            if (ids.Find(uMaturity) < 1)
                continue;
            for (int b = 1; b <= names.Size(); ++b)
                if (used.count(names[b]) == 0)
                    rUnused.insert(names[b]);
        } else if (pInfo->GetSourceID() == uGroup) {
            (names.Size() > 0 && used.count(names[1]) > 0 ? rOwn : rAdditional).push_back(pInfo);
        }
    }
}

std::set<std::string> CreateBatchLevelComponents::GetUnusedBatches(const NCProject& rProject) const
{
    std::set<std::string> unused;
    DataSetInfoList own, additional;
    GetUnusedBatchesAndDatasets(rProject, unused, own, additional);
    return unused;
}

// Pairs each of the recipe's own batch-level datasets with the unused batches it still lacks. With
// unused {C,D} and an additional dataset covering C, the own dataset is returned with {D}; if D
// were covered too, it would be left out.
std::vector<std::pair<std::shared_ptr<const NCDataSetInfo>, std::set<std::string>>>
CreateBatchLevelComponents::GetAdditionalBatches(const NCProject& rProject) const
{
    std::vector<std::pair<std::shared_ptr<const NCDataSetInfo>, std::set<std::string>>> out;
    std::set<std::string> unused;
    DataSetInfoList own, additional;
    GetUnusedBatchesAndDatasets(rProject, unused, own, additional);
    if (unused.empty())
        return out;
    for (const auto& pOwn : own) {
        // Each own dataset starts from the full unused set, because coverage is judged separately
        // for each.
        std::set<std::string> left = unused;
        const auto ownIDs = pOwn->GetVarIDs();
        for (const auto& pOther : additional) {
            const auto otherIDs = pOther->GetVarIDs();
            // An additional dataset counts as a counterpart only if its first variable ID equals
            // that of the own dataset. The size checks come first so that element 1 exists when it
            // is read.
            if (ownIDs.Size() < 1 || otherIDs.Size() < 1 || ownIDs[1] != otherIDs[1] || !pOther->GetBatchInfoVector())
                continue;
            const auto names = pOther->GetBatchInfoVector()->GetBatchNames();
            for (int b = 1; b <= names.Size(); ++b)
                left.erase(names[b]);
        }
        if (!left.empty())
            out.emplace_back(pOwn, std::move(left));
    }
    return out;
}
