// Batch-level sources, batch model groups and batch phases.
#include <algorithm>
#include <set>
#include <string>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelWalk.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace ModelUtilities
{
namespace
{
using Walk::Info;

bool IsBatchLevelDataset(const ModelProject& rProject, int iDataset)
{
    return (Walk::DataType(rProject, iDataset) & NCDataContainerBase::eBatchLevel) != 0;
}

// Find gives a 1-based position, so a result above zero means that the dataset is in the model's
// list.
bool MadeDataset(const ModelInfo& rInfo, unsigned int uDataset)
{
    return rInfo.mBatchLevelDatasets.Find(uDataset) > 0;
}

// Positions count from 1, so inserting at Size() + 1 puts the value last; for an empty vector that
// is position 1.
void Append(NCIntegralVector<int, kMisInt>& rVector, int value)
{
    rVector.InsertValues(rVector.Size() + 1, 1, value);
}

// The set drops duplicates and yields ascending order, so {7, 3, 7} becomes {3, 7}.
NCIntegralVector<int, kMisInt> SortedUnique(const std::vector<int>& values)
{
    const std::set<int> unique(values.begin(), values.end());
    NCIntegralVector<int, kMisInt> out;
    for (int v : unique)
        Append(out, v);
    return out;
}
} // namespace

namespace
{
// The model's batch-level datasets in list order, up to the first when
// bFirstOnly; every dataset walked must have its summary.
std::vector<int> BatchLevelDatasetsOf(const ModelProject& rProject, int iModel, bool bFirstOnly)
{
    std::vector<int> out;
    const auto pInfo = Info(rProject, iModel);
    if (!pInfo)
        return out;
    for (int iD : pInfo->mDatasets) {
        const auto pSummary = rProject.GetDataSetInfo(iD);
        // The summary is checked before the type is read, so a dataset without one fails here even
        // if it would not have been batch-level. With bFirstOnly, datasets behind the first match
        // are not reached and so not checked.
        DV_PRECONDITION_MSG(pSummary, "pDataSetInfo.get()");
        if ((pSummary->GetDataType() & NCDataContainerBase::eBatchLevel) == 0)
            continue;
        out.push_back(iD);
        if (bFirstOnly)
            break;
    }
    return out;
}
} // namespace

// Asks for the first match only and turns an empty result into -1, which also covers a model
// without info. Callers must test for that before using the number as a dataset.
int GetBatchLevelSourceDS(const ModelProject& rProject, int iModel)
{
    const std::vector<int> datasets = BatchLevelDatasetsOf(rProject, iModel, true);
    return datasets.empty() ? -1 : datasets.front();
}

std::vector<int> GetBatchLevelSourceDatasets(const ModelProject& rProject, int iModel)
{
    return BatchLevelDatasetsOf(rProject, iModel, false);
}

// Returns the first model in walk order that lists uDataset among its batch-level datasets and,
// when szPhase is given, whose phase name equals it. Finding none is an error rather than a -1
// result. With a phase given, a model that made the dataset must be a batch model, because
// GetPhaseName requires it.
int GetBatchLevelSourceModel(const ModelProject& rProject, unsigned int uDataset, const char* szPhase)
{
    int iFound = -1;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        // The callback has no way to end the walk, so once a model is found the remaining ones are
        // passed over here; without this test the last match would win.
        if (iFound != -1 || !pM || !MadeDataset(*pM, uDataset))
            return;
        if (szPhase && GetPhaseName(rProject, *pM) != szPhase)
            return;
        iFound = iM;
    });
    if (iFound == -1)
        throw NCError(ExceptionMessage("The source model of the batch level project is no longer valid."));
    return iFound;
}

namespace
{
// Appends to rOut the models that made uDataset, going first through the source datasets of a
// spectral filter and then to the dataset's own makers. Results are added, not merged, so a model
// reached through two filter sources appears twice.
void BatchLevelSourceModels(const ModelProject& rProject, unsigned int uDataset, std::vector<int>& rOut,
                            Walk::Path& rPath)
{
    const Walk::Step step(rPath, Walk::DatasetNode(static_cast<int>(uDataset)));
    // A filtered dataset is fed by the models that feed its filter's sources.
    if ((Walk::DataType(rProject, static_cast<int>(uDataset)) & NCDataContainerBase::eSpectral) != 0)
        if (const auto pFilter = rProject.GetSpectralFilter(Walk::SourceID(rProject, static_cast<int>(uDataset)), true))
            for (const int iSource : pFilter->GetDatasetNumbers()) {
                // Numbers below 1 name no dataset, and a filter that lists the dataset itself
                // would make the recursion call itself with the same argument.
                if (iSource < 1 || static_cast<unsigned int>(iSource) == uDataset)
                    continue;
                // The check stands ahead of the nested call, on the path that the whole recursion
                // shares, so that a source already being resolved is met before the code descends
                // into it again.
                rPath.Check(Walk::DatasetNode(iSource));
                BatchLevelSourceModels(rProject, static_cast<unsigned int>(iSource), rOut, rPath);
            }
    bool bFound = false;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        if (bFound || !pM || !MadeDataset(*pM, uDataset))
            return;
        // The first maker is enough to find the group: the loop below expands it to its matching
        // phase models and keeps those that list the dataset themselves. Handling a second maker
        // from the same group would add the same members again.
        bFound = true;
        for (int iMember : FindMatchingModels(rProject, iM, true, BatchPhaseModels)) {
            const auto pMember = Info(rProject, iMember);
            if (pMember && MadeDataset(*pMember, uDataset))
                rOut.push_back(iMember);
        }
    });
}
} // namespace

// Keeps the models in the order found, duplicates included. An iExpected of 1 or more demands
// exactly that many entries, so 3 expected and 2 found throws; 0 or -1 turns the check off, and an
// empty result is then allowed.
NCIntegralVector<int, kMisInt> GetBatchLevelSourceModels(const ModelProject& rProject, unsigned int uDataset,
                                                         int iExpected)
{
    std::vector<int> models;
    Walk::Path path;
    BatchLevelSourceModels(rProject, uDataset, models, path);
    if (iExpected >= 1 && static_cast<int>(models.size()) != iExpected)
        throw NCError(ExceptionMessage("The batch level source models are no longer valid"));
    NCIntegralVector<int, kMisInt> out;
    for (int iM : models)
        Append(out, iM);
    return out;
}

// Joins the sources of all the model's datasets, without a count check, into an ascending list
// free of duplicates. A model without info gives an empty list.
NCIntegralVector<int, kMisInt> GetBatchLevelSourceModels(const ModelProject& rProject, int iModel)
{
    // The datasets of the model's data container, as its descriptor keeps them.
    std::vector<int> models;
    if (const auto pInfo = Info(rProject, iModel))
        for (int iD : pInfo->mDatasets)
            for (int iM : GetBatchLevelSourceModels(rProject, static_cast<unsigned int>(iD), 0))
                models.push_back(iM);
    return SortedUnique(models);
}

// Finds the batch-level models built on the phase group of iModel. Each candidate's batch-level
// datasets are traced back to the models that made them, and one such model inside the group is
// enough.
NCIntegralVector<int, kMisInt> GetBatchLevelModels(const ModelProject& rProject, int iModel)
{
    const NCIntegralVector<int, kMisInt> group = FindMatchingModels(rProject, iModel, true, BatchPhaseModels);
    const std::set<int> groupSet(group.begin(), group.end());
    NCIntegralVector<int, kMisInt> out;
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        if (!pM || !pM->IsBatchLevelModel(rProject))
            return;
        for (int iD : GetBatchLevelSourceDatasets(rProject, iM)) {
            // A hierarchical dataset stands for the batch-level data of the
            // model's first source model.
            while ((Walk::DataType(rProject, iD) & NCDataContainerBase::eHierarchical) != 0 &&
                   pM->mSourceModels.Size() > 0) {
                // pM does not change inside the loop, so iNext is the same number on each round.
                // The test against iD is what ends the loop when that dataset is hierarchical too,
                // and the test against 1 catches the -1 of a source model without batch-level
                // data.
                const int iNext = GetBatchLevelSourceDS(rProject, pM->mSourceModels[1]);
                if (iNext < 1 || iNext == iD)
                    break;
                iD = iNext;
            }
            // The -1 switches off the count check, since a dataset with no remaining source models
            // should just fail to match here and not raise an error.
            const NCIntegralVector<int, kMisInt> sources =
                GetBatchLevelSourceModels(rProject, static_cast<unsigned int>(iD), -1);
            if (std::any_of(sources.begin(), sources.end(), [&](int s) { return groupSet.count(s) != 0; })) {
                Append(out, iM);
                // Leaving after the first hit keeps a model with several matching datasets from
                // being listed more than once.
                break;
            }
        }
    });
    return out;
}

NCIntegralVector<int, kMisInt> GetAllModelsInBM(const ModelProject& rProject, int iModel)
{
    // Climb the first source models to the model behind them; a batch-level
    // model reached there leads on to its first phase model, where the climb
    // ends. A damaged project whose sources lead in a circle stops the climb
    // with an error.
    int iReached = iModel;
    Walk::Path path;
    for (;;) {
        path.Enter(iReached);
        const auto pInfo = Info(rProject, iReached);
        // Without info there is nothing to climb from, and the number reached so far goes on to
        // the matching below.
        if (!pInfo)
            break;
        if (pInfo->mSourceModels.Size() > 0) {
            iReached = pInfo->mSourceModels[1];
            continue;
        }
        if (pInfo->IsBatchLevelModel(rProject)) {
            // This model has no source models, so its datasets lead on instead. The loop ends
            // after this jump whether or not a source was found; with none, the batch-level model
            // itself stays the one reached.
            const NCIntegralVector<int, kMisInt> sources = GetBatchLevelSourceModels(rProject, iReached);
            if (sources.Size() > 0)
                iReached = sources[1];
        }
        break;
    }
    // The phase models come first and the batch-level models built on them follow, so position 1
    // belongs to the phase group whenever that group is not empty.
    NCIntegralVector<int, kMisInt> out = FindMatchingModels(rProject, iReached, true, BatchPhaseModels);
    out.Concat(GetBatchLevelModels(rProject, iReached));
    return out;
}

// Collects the batch-level datasets that come from the workset of the group's first model and
// contain the group's first batch. The batch name is taken from the first member whose
// observations have batch beginnings.
std::set<int> GetPrinmaryBatchLevelDatasets(const ModelProject& rProject, int iModel)
{
    const NCIntegralVector<int, kMisInt> group = FindMatchingModels(rProject, iModel, true, BatchPhaseModels);
    DV_PRECONDITION_MSG(group.Size() != 0, "!\"There should have been one or more models.\"");
    const NCObservations& rObservations = rProject.GetObservations();
    std::string strFirstBatch;
    for (int iM : group) {
        if (iM <= 0)
            continue;
        const auto pModel = rProject.GetModel(iM);
        if (!pModel)
            continue;
        const ObservationInfoVector& rObs = pModel->GetObservationInfoVector();
        const auto pBeginnings = BatchUtilities::GetBatchBeginnings(rObservations, rObs);
        // A member without batch beginnings cannot supply a name, so the next one is tried. The
        // first member that has them ends the search, even if no name could be read from it.
        if (!pBeginnings || pBeginnings->Size() == 0)
            continue;
        const int iBatchSeries = rObservations.GetRawBatchID();
        const ObservationInfo* pFirst = rObs[(*pBeginnings)[1]];
        if (iBatchSeries > 0 && pFirst)
            strFirstBatch = pFirst->GetUserID(iBatchSeries);
        break;
    }
    const auto pFirstInfo = Info(rProject, group[1]);
    std::set<int> out;
    if (!pFirstInfo)
        return out;
    Walk::ForEachDataset(rProject, [&](int iD) {
        // The workset ID ties a dataset to the group and is tested first, so that summaries are
        // fetched just for the datasets that can qualify.
        if (!IsBatchLevelDataset(rProject, iD) || Walk::SourceID(rProject, iD) != pFirstInfo->muWorksetID)
            return;
        const auto pSummary = rProject.GetDataSetInfo(iD);
        const auto pBatches = pSummary ? pSummary->GetBatchInfoVector() : nullptr;
        if (pBatches && pBatches->GetBatchNames().FindString(strFirstBatch.c_str(), false, 1) > 0)
            out.insert(iD);
    });
    return out;
}

// Lists each batch-level path once, with its dataset and model at the same position in the
// optional lists. Those lists are appended to and not cleared, so they must come in empty for
// position k to match path k. The result is null both without a batch series and when no path was
// found.
std::unique_ptr<NCStringVector> GetBatchLevelProjectPaths(const ModelProject& rProject,
                                                          NCIntegralVector<unsigned int, 0u>* pDatasets,
                                                          NCIntegralVector<int, kMisInt>* pModels)
{
    if (rProject.GetObservations().GetRawBatchID() <= 0)
        return nullptr;
    auto pPaths = std::make_unique<NCStringVector>();
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        if (!pM)
            return;
        // Names and datasets are paired by position; the shorter list sets the limit, so that
        // neither is read past its end.
        const int n = std::min(pM->mBatchLevelNames.Size(), pM->mBatchLevelDatasets.Size());
        for (int i = 1; i <= n; ++i) {
            const std::string& strPath = pM->mBatchLevelNames[i];
            // The first model holding a path wins. Skipping ahead of all three insertions keeps
            // the lists in step.
            if (pPaths->FindString(strPath.c_str(), false, 1) > 0)
                continue;
            pPaths->InsertStrings(pPaths->Size() + 1, 1, strPath);
            if (pDatasets)
                pDatasets->InsertValues(pDatasets->Size() + 1, 1, pM->mBatchLevelDatasets[i]);
            if (pModels)
                Append(*pModels, iM);
        }
    });
    if (pPaths->Size() == 0)
        return nullptr;
    return pPaths;
}

// Resolves one variable to what it was made from: a model number in rModels when it is the score
// of a known model, otherwise a variable ID in rSources. Both sets are added to, so one pair can
// gather the origins of many variables.
void AddBatchLevelSourceVariables(const NCVariables& rVariables, unsigned int uVariable, std::set<int>& rModels,
                                  std::set<unsigned int>& rSources)
{
    const VariableInfo* pVar = rVariables.GetVariableInfo(uVariable);
    DV_PRECONDITION_MSG(pVar, "pVarInfo");
    const auto eType = pVar->GetVariableType();
    if (eType == VariableInfo::OBSERVATION_LEVEL_SCORES && pVar->GetOriginModel() > 0) {
        rModels.insert(pVar->GetOriginModel());
        return;
    }
    const unsigned int uSource = pVar->GetSourceVariable();
    // A phase iteration variable is followed one level further, to the source of its source. If
    // that source has no info, or neither an origin model nor a source of its own, nothing is
    // recorded.
    if (eType == VariableInfo::PHASE_ITERATION_VARIABLE && uSource != UNIQUEID_UNKNOWN) {
        const VariableInfo* pSource = rVariables.GetVariableInfo(uSource);
        if (!pSource)
            return;
        if (pSource->GetVariableType() == VariableInfo::OBSERVATION_LEVEL_SCORES && pSource->GetOriginModel() > 0)
            rModels.insert(pSource->GetOriginModel());
        else if (pSource->GetSourceVariable() != UNIQUEID_UNKNOWN)
            rSources.insert(pSource->GetSourceVariable());
        return;
    }
    // A variable without a source stands for itself.
    rSources.insert(uSource != UNIQUEID_UNKNOWN ? uSource : uVariable);
}

// ---- batch phases -------------------------------------------------------------------------------------

std::string GetPhaseName(const ModelProject& rProject, const ModelInfo& rInfo)
{
    (void)rProject;
    DV_PRECONDITION_MSG(rInfo.mbIsBatchModel, "pModelInfo->mbIsBatchModel");
    // A class number of 0 or below marks no class, so the model's own name serves as the phase
    // name.
    return rInfo.miClassNumber <= 0 ? rInfo.mstrName : rInfo.GetClassPhaseName(rInfo.miClassNumber);
}

std::string GetPhaseName(const ModelProject& rProject, int iModel)
{
    const auto pInfo = Info(rProject, iModel);
    return pInfo ? GetPhaseName(rProject, *pInfo) : std::string();
}

// Gives the ID of the maturity variable, its 1-based position among the dataset's variables and
// the phase name. The maturity stored with the phase is preferred; the block variables are
// searched when it is unknown or no longer among the variables.
std::tuple<unsigned int, int, std::string> GetDatasetPhaseInfo(const ModelProject& rProject, int iDataset, int iPhase)
{
    const int nDataSets = rProject.GetNumDataSets();
    // The limit is the number of the last dataset and not the count, as the two need not be equal.
    const int iLast = nDataSets > 0 ? rProject.GetDataSetNumber(nDataSets) : -1;
    const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(rProject.GetDataSetInfo(iDataset));
    if (iDataset <= 0 || iDataset > iLast || !pSummary)
        throw NCError(ExceptionMessage("Illegal index for dataset."));
    const NCIntegralVector<unsigned int, 0u> varIDs = pSummary->GetVarIDs();
    const auto pPhases = pSummary->GetPhaseInfoVector();
    std::string strPhase;
    if (pPhases && !pPhases->empty()) {
        // iPhase counts from 1 while the vector counts from 0, so phase 2 reads element 1. The
        // range is checked here alone: for a dataset without phases iPhase is ignored.
        if (iPhase < 1 || iPhase > static_cast<int>(pPhases->size()))
            throw NCError(ExceptionMessage("Illegal phase number."));
        const ClassInfo& rPhase = *(*pPhases)[static_cast<std::size_t>(iPhase - 1)];
        strPhase = rPhase.GetName();
        const unsigned int uMaturity = rPhase.GetMaturityID();
        const int iIndex = uMaturity != UNIQUEID_UNKNOWN ? varIDs.Find(uMaturity) : -1;
        if (iIndex > 0)
            return {uMaturity, iIndex, strPhase};
    }
    const auto pPositions =
        BatchUtilities::GetBlockVariables(rProject.GetVariables(), varIDs, pPhases.get(), true, strPhase.c_str());
    if (!pPositions || pPositions->Size() == 0)
        throw NCError(ExceptionMessage("No Y-variable available."));
    // Several variables may qualify; the first position is used.
    const int iIndex = (*pPositions)[1];
    DV_PRECONDITION_MSG(iIndex > 0, "iYVarIndex > 0");
    return {varIDs[iIndex], iIndex, strPhase};
}
} // namespace ModelUtilities
