// The dependency walks over the models and datasets of a project.
#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelWalk.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMisInt;

namespace ModelUtilities
{
namespace
{
using Walk::Info;

bool Contains(const NCIntegralVector<int, kMisInt>& v, int n)
{
    return std::find(v.begin(), v.end(), n) != v.end();
}

// Rule 1: M uses S.
bool UsesModel(const ModelInfo& rM, int iS)
{
    return Contains(rM.mSourceModels, iS);
}

// Rule 2: M is a PLS-tree child of S.
bool IsPLSTreeChild(const ModelInfo& rM, int iS)
{
    // The link is stored only in the child, so finding the children of S means testing the models
    // one by one.
    return rM.mPLSTreeProperties.miParentModel == iS;
}

// Rule 3: M uses dataset D.
bool UsesDataset(const ModelInfo& rM, int iD)
{
    return std::find(rM.mDatasets.begin(), rM.mDatasets.end(), iD) != rM.mDatasets.end();
}

// Rule 4: dataset E is derived from D: E was made by a filter (spectral,
// else time-series) that lists D among its source datasets. Gives that
// filter, or null when E is not derived from D.
std::shared_ptr<const SpectralModel> DerivingFilter(const ModelProject& rProject, int iE, int iD)
{
    // The source ID is a filter number only under the spectral bit. For other datasets the same
    // field can name a model or a model group, so the type is tested before the lookup.
    if ((Walk::DataType(rProject, iE) & NCDataContainerBase::eSpectral) == 0)
        return nullptr;
    const unsigned int uFilter = Walk::SourceID(rProject, iE);
    auto pFilter = rProject.GetSpectralFilter(uFilter, true);
    if (!pFilter)
        pFilter = rProject.GetTimeSeriesFilter(uFilter);
    if (!pFilter)
        return nullptr;
    const std::vector<int>& sources = pFilter->GetDatasetNumbers();
    return std::find(sources.begin(), sources.end(), iD) != sources.end() ? pFilter : nullptr;
}

bool IsDerivedFrom(const ModelProject& rProject, int iE, int iD)
{
    return DerivingFilter(rProject, iE, iD) != nullptr;
}

// A filter that reads a list of input variables concerns the given variables
// only when the two lists share one; a filter without such a list always does.
bool FilterReadsAnyOf(const SpectralModel& rFilter, const NCIntegralVector<unsigned int, 0u>& ids)
{
    // A null list means that the filter names no inputs and so concerns all variables; an empty
    // list shares nothing and gives false.
    const SpectralModel::IDVector* pInputs = rFilter.GetOriginalIDs();
    if (!pInputs)
        return true;
    // set_intersection needs both ranges sorted, so sorted copies are used and the callers'
    // vectors keep their order. Inputs {7, 3} and given {9, 3} become {3, 7} and {3, 9}, share 3
    // and give true.
    std::vector<unsigned int> inputs(pInputs->begin(), pInputs->end());
    std::vector<unsigned int> given(ids.begin(), ids.end());
    std::sort(inputs.begin(), inputs.end());
    std::sort(given.begin(), given.end());
    std::vector<unsigned int> common;
    std::set_intersection(inputs.begin(), inputs.end(), given.begin(), given.end(), std::back_inserter(common));
    return !common.empty();
}

// Rules 5 and 6: the source identifier of a dataset names a model group
// (batch-level datasets) or a model.
bool HasSource(const ModelProject& rProject, int iE, unsigned int uSource)
{
    return Walk::SourceID(rProject, iE) == uSource;
}

// Adds to rModels the models that rest on iModel, directly or through other models. If 2 uses 1
// and 3 uses 2, starting at 1 gives {2, 3}. A model already in rModels on entry is not walked
// again, so its own dependents may be left out.
void ModelDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels, bool bPLSTreeChildren,
                       Walk::Path& rPath)
{
    const Walk::Step step(rPath, iModel);
    Walk::ForEachModel(rProject, [&](int iM) {
        if (iM == iModel)
            return;
        const auto pM = Info(rProject, iM);
        if (!pM)
            return;
        // PLS-tree children count only for the starting model, because the recursion below passes
        // false.
        if (!UsesModel(*pM, iModel) && !(bPLSTreeChildren && IsPLSTreeChild(*pM, iModel)))
            return;
        // A model that uses one on the current path depends on itself.
        rPath.Check(iM);
        // Check has to come before this insert: a cycle can lead back to a model that is already
        // in the set, and the insert alone would then end the walk quietly.
        if (rModels.insert(iM).second)
            ModelDependencies(rProject, iM, rModels, false, rPath);
    });
}

// Walks from a model to the models it was built from, the opposite direction to ModelDependencies.
// It needs the source list in the model's own record, so a missing record is an error here and not
// a skip.
void ReverseModelDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels, Walk::Path& rPath)
{
    const Walk::Step step(rPath, iModel);
    const auto pInfo = Info(rProject, iModel);
    if (!pInfo)
        Walk::ThrowModelNoLongerValid();
    Walk::ForEachModel(rProject, [&](int iM) {
        if (iM == iModel || !UsesModel(*pInfo, iM))
            return;
        rModels.insert(iM);
        ReverseModelDependencies(rProject, iM, rModels, rPath);
    });
}

// Collects the models resting on a dataset in three steps: through the batch-level datasets of
// iModel, through the models using iDataset, and through the datasets derived from it. An iModel
// of 0 means no model: the first step is skipped and no user is left out.
void DatasetDependenciesIntern(const ModelProject& rProject, int iModel, int iDataset, std::set<int>& rModels,
                               Walk::Path& rPath)
{
    const Walk::Step step(rPath, Walk::DatasetNode(iDataset));
    if (const auto pInfo = iModel != 0 ? Info(rProject, iModel) : nullptr) {
        Walk::ForEachDataset(rProject, [&](int iE) {
            if ((Walk::DataType(rProject, iE) & NCDataContainerBase::eBatchLevel) != 0 &&
                HasSource(rProject, iE, pInfo->muWorksetID)) {
                rPath.Check(Walk::DatasetNode(iE));
                // Passing 0 keeps the nested call from finding the same batch-level datasets again
                // and running into one already on the path.
                DatasetDependenciesIntern(rProject, 0, iE, rModels, rPath);
            }
        });
    }
    std::vector<int> users;
    Walk::ForEachModel(rProject, [&](int iM) {
        // iModel is left out as a direct user of the dataset, though it can still come in as a
        // dependent of another user.
        const auto pM = iM != iModel ? Info(rProject, iM) : nullptr;
        if (pM && UsesDataset(*pM, iDataset))
            users.push_back(iM);
    });
    std::set<int> derived;
    Walk::ForEachDataset(rProject, [&](int iE) {
        if (iE != iDataset && IsDerivedFrom(rProject, iE, iDataset))
            derived.insert(iE);
    });
    if (!users.empty()) {
        // ModelDependencies stops at models already in its set, so it starts from an empty one
        // here; models put into rModels earlier would cut the walk short.
        std::set<int> fresh;
        for (int iM : users) {
            Walk::Path modelPath;
            ModelDependencies(rProject, iM, fresh, false, modelPath);
        }
        // The users are added separately, since ModelDependencies does not add the model it starts
        // from.
        fresh.insert(users.begin(), users.end());
        rModels.insert(fresh.begin(), fresh.end());
    }
    for (int iE : derived) {
        rPath.Check(Walk::DatasetNode(iE));
        DatasetDependenciesIntern(rProject, 0, iE, rModels, rPath);
    }
}

// Declared ahead because the two walks call each other: a dataset leads to models, and a batch
// model leads back to its datasets.
void DependentsFromModel(const ModelProject& rProject, int iModel, DependList& rList, Walk::Path& rPath);

// Appends dependents in walk order: first the derived datasets, then each using model with its own
// dependents, then what rests on the derived datasets. An entry fills one half of the pair and has
// 0 in the other. Repeats stay in until GetDependentModelsAndDatasets removes them: with dataset 2
// derived from 1 and model 5 using both, the list from 1 is dataset 2, model 5, model 5.
void DependentsFromDS(const ModelProject& rProject, int iDataset, DependList& rList,
                      const NCIntegralVector<unsigned int, 0u>* pVarIDs, Walk::Path& rPath)
{
    const Walk::Step step(rPath, Walk::DatasetNode(iDataset));
    std::vector<int> derived;
    Walk::ForEachDataset(rProject, [&](int iE) {
        if (iE == iDataset)
            return;
        const auto pFilter = DerivingFilter(rProject, iE, iDataset);
        // Given variables: a dataset whose filter reads none of them is not
        // concerned, and neither is what rests on it.
        if (!pFilter || (pVarIDs && !FilterReadsAnyOf(*pFilter, *pVarIDs)))
            return;
        rList.push_back({iE, 0});
        derived.push_back(iE);
    });
    Walk::ForEachModel(rProject, [&](int iM) {
        const auto pM = Info(rProject, iM);
        if (!pM || !UsesDataset(*pM, iDataset))
            return;
        rList.push_back({0, iM});
        rPath.Check(iM);
        DependentsFromModel(rProject, iM, rList, rPath);
    });
    for (int iE : derived) {
        rPath.Check(Walk::DatasetNode(iE));
        // pVarIDs is not passed on: once a derived dataset is concerned, everything resting on it
        // counts.
        DependentsFromDS(rProject, iE, rList, nullptr, rPath);
    }
}

// Unlike ModelDependencies, this follows PLS-tree children at every level and walks a model again
// each time it is reached, so that its dependents follow each of its entries.
void DependentsFromModel(const ModelProject& rProject, int iModel, DependList& rList, Walk::Path& rPath)
{
    const Walk::Step step(rPath, iModel);
    Walk::ForEachModel(rProject, [&](int iM) {
        if (iM == iModel)
            return;
        const auto pM = Info(rProject, iM);
        if (!pM || !(UsesModel(*pM, iModel) || IsPLSTreeChild(*pM, iModel)))
            return;
        rList.push_back({0, iM});
        rPath.Check(iM);
        DependentsFromModel(rProject, iM, rList, rPath);
    });
    // Looked up only now, so models resting on iModel are listed even when its own record cannot
    // be found.
    const auto pInfo = Info(rProject, iModel);
    if (!pInfo || !pInfo->mbIsBatchModel)
        return;
    std::vector<int> owned;
    Walk::ForEachDataset(rProject, [&](int iE) {
        if ((Walk::DataType(rProject, iE) & NCDataContainerBase::eBatchLevel) != 0 &&
            HasSource(rProject, iE, pInfo->muWorksetID)) {
            rList.push_back({iE, 0});
            owned.push_back(iE);
        }
    });
    for (int iE : owned) {
        rPath.Check(Walk::DatasetNode(iE));
        DependentsFromDS(rProject, iE, rList, nullptr, rPath);
    }
}

// Follows spectral filters back to the datasets they started from; a dataset without the spectral
// bit is its own source. If 9 is made from 4 and 8, and 8 from 4 and 3, then 9 gives {4, 3}: the 4
// that comes again through 8 is dropped.
void SourceDS(int iDataset, const ModelProject& rProject, std::vector<int>& rSources, Walk::Path& rPath)
{
    const Walk::Step step(rPath, Walk::DatasetNode(iDataset));
    if ((Walk::DataType(rProject, iDataset) & NCDataContainerBase::eSpectral) == 0) {
        rSources.push_back(iDataset);
        return;
    }
    // Spectral filters only: a dataset of a time-series filter has no source here.
    const auto pFilter = rProject.GetSpectralFilter(Walk::SourceID(rProject, iDataset), true);
    if (!pFilter)
        return;
    for (const int iSource : pFilter->GetDatasetNumbers()) {
        if (iSource == iDataset)
            continue;
        rPath.Check(Walk::DatasetNode(iSource));
        std::vector<int> inner;
        SourceDS(iSource, rProject, inner, rPath);
        for (const int d : inner)
            if (std::find(rSources.begin(), rSources.end(), d) == rSources.end())
                rSources.push_back(d);
    }
}

// Adds the PLS-tree descendants of iModel. The caller's candidates limit only the first level,
// since deeper calls get null and search the matching models of each child. With 2 under 1 and 4
// under 2, candidates {2} still give {2, 4} if 4 matches for 2.
void PLSTreeDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels,
                         const NCIntegralVector<int, kMisInt>* pCandidates, Walk::Path& rPath)
{
    const Walk::Step step(rPath, iModel);
    const NCIntegralVector<int, kMisInt> candidates =
        pCandidates ? *pCandidates : FindMatchingModels(rProject, iModel, false, AllGroupModels);
    for (int iC : candidates) {
        if (iC == iModel)
            continue;
        const auto pC = Info(rProject, iC);
        if (!pC || !IsPLSTreeChild(*pC, iModel))
            continue;
        rPath.Check(iC);
        if (rModels.insert(iC).second)
            PLSTreeDependencies(rProject, iC, rModels, nullptr, rPath);
    }
}
} // namespace

void GetModelDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels, bool bPLSTreeChildren)
{
    Walk::Path path;
    ModelDependencies(rProject, iModel, rModels, bPLSTreeChildren, path);
}

void GetReverseModelDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels)
{
    Walk::Path path;
    ReverseModelDependencies(rProject, iModel, rModels, path);
}

void GetModelDatasetDependenciesIntern(const ModelProject& rProject, int iModel, int iDataset, std::set<int>& rModels)
{
    Walk::Path path;
    DatasetDependenciesIntern(rProject, iModel, iDataset, rModels, path);
}

void GetModelDatasetDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels)
{
    Walk::ForEachDataset(rProject, [&](int iE) {
        if (HasSource(rProject, iE, static_cast<unsigned int>(iModel)))
            GetModelDatasetDependenciesIntern(rProject, iModel, iE, rModels);
    });
}

std::set<int> GetRawDatasetDependencies(const ModelProject& rProject, int iModel)
{
    std::set<int> models;
    GetReverseModelDependencies(rProject, iModel, models);
    // The reverse walk gives only the source models, so the model's own datasets would be missed
    // without this.
    models.insert(iModel);
    std::set<int> datasets;
    for (int iM : models)
        if (const auto pM = Info(rProject, iM))
            datasets.insert(pM->mDatasets.begin(), pM->mDatasets.end());
    std::set<int> raw;
    const int kRawTypes = NCDataContainerBase::eRegular | NCDataContainerBase::eSpectral | NCDataContainerBase::eBatch |
                          NCDataContainerBase::eBatchCondition;
    for (int iD : datasets)
        for (int iS : GetSourceDS(iD, rProject))
            if ((Walk::DataType(rProject, iS) & kRawTypes) != 0)
                raw.insert(iS);
    return raw;
}

std::vector<int> GetSourceDS(int iDataset, const ModelProject& rProject)
{
    std::vector<int> sources;
    Walk::Path path;
    SourceDS(iDataset, rProject, sources, path);
    return sources;
}

void GetDependentsFromDSIntern(const ModelProject& rProject, int iDataset, DependList& rList,
                               const NCIntegralVector<unsigned int, 0u>* pVarIDs)
{
    Walk::Path path;
    DependentsFromDS(rProject, iDataset, rList, pVarIDs, path);
}

void GetDependentsFromModelIntern(const ModelProject& rProject, int iModel, DependList& rList)
{
    Walk::Path path;
    DependentsFromModel(rProject, iModel, rList, path);
}

// A positive iDataset decides the start and iModel is then ignored; pVarIDs matter only for a
// dataset start.
DependList GetDependentModelsAndDatasets(const ModelProject& rProject, int iDataset, int iModel,
                                         const NCIntegralVector<unsigned int, 0u>* pVarIDs)
{
    DependList list;
    if (iDataset > 0)
        GetDependentsFromDSIntern(rProject, iDataset, list, pVarIDs);
    else
        GetDependentsFromModelIntern(rProject, iModel, list);
    // Keep the last occurrence of each object, in the order of the walk.
    std::set<int> seenDatasets;
    std::set<int> seenModels;
    DependList kept;
    // Each entry is followed by its dependents, so the last place of an object is behind
    // everything it rests on. If models 5 and 6 use the dataset and 5 also uses 6, the walk gives
    // 5, 6, 5 and this keeps 6, 5.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->miDataset > 0 && !seenDatasets.insert(it->miDataset).second)
            continue;
        if (it->miDataset <= 0 && it->miModel > 0 && !seenModels.insert(it->miModel).second)
            continue;
        kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Writes one line per entry, each with its newline; a dataset or model without a record keeps its
// number and gets an empty name.
std::string DependenciesToString(const ModelProject& rProject, const DependList& rList)
{
    std::string out;
    for (const Depend& d : rList) {
        if (d.miDataset > 0) {
            const auto pSummary = rProject.GetDataSetInfo(d.miDataset);
            out += "Dataset " + std::to_string(d.miDataset) + " '" + (pSummary ? pSummary->GetName() : "") + "'\n";
        } else {
            const auto pInfo = Info(rProject, d.miModel);
            out += "Model " + std::to_string(d.miModel) + " '" + (pInfo ? pInfo->GetDescription() : "") + "'\n";
        }
    }
    return out;
}

void GetPLSTreeDependencies(const ModelProject& rProject, int iModel, std::set<int>& rModels,
                            const NCIntegralVector<int, kMisInt>* pCandidates)
{
    Walk::Path path;
    PLSTreeDependencies(rProject, iModel, rModels, pCandidates, path);
}
} // namespace ModelUtilities
