// The raw variables a model needs for predictions.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/GenVarUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "utl/Precondition.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelWalk.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"

namespace ModelUtilities
{
namespace
{
using Walk::Info;

// Common exit for an identifier the project's variables do not know. Being noreturn, it lets
// KnownVariable dereference its pointer right after the test.
[[noreturn]] void ThrowInvalidVariable()
{
    throw NCError(ExceptionMessage("Invalid variable identifier, possible due to incorrect conversion of the "
                                   "project."));
}

const VariableInfo& KnownVariable(const NCVariables& rVariables, unsigned int uVariable)
{
    const VariableInfo* pVar = rVariables.GetVariableInfo(uVariable);
    if (!pVar)
        ThrowInvalidVariable();
    return *pVar;
}

// An empty string counts as blank too, since the search then finds no other character.
bool IsBlank(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A second text with anything but whitespace marks a generated variable; one of spaces alone
// leaves the variable an ordinary one.
bool IsGenerated(const VariableInfo& rVar)
{
    return !IsBlank(rVar.GetSecondText());
}

// One pass over the terms of a block: the single-variable terms' variables
// (or what they are made from) and their lag records.
void AddTermVariables(const ModelProject& rProject, const ColumnTerms& rTerms, std::set<unsigned int>& rBase,
                      LagMap& rLags, std::set<int>& rProducers)
{
    // Terms are numbered from 1, so the loop includes Size(). The same holds for the mothers and
    // lags of a term.
    for (int i = 1; i <= rTerms.Size(); ++i) {
        const ColumnTerm& term = rTerms[i];
        // A term of order 2 or more adds neither variables nor lag records here.
        if (term.GetTermOrder() != 1)
            continue;
        unsigned int uVariable = term.GetMother(1);
        // May replace uVariable in place, so it has to run before the variable is added to the
        // base set and used as the lag key.
        CheckKaltra10Smoothing(rProject, uVariable);
        AddBatchLevelSourceVariables(rProject.GetVariables(), uVariable, rProducers, rBase);
        // Only the first lag is tested, and a lag of 0 counts as none.
        if (!term.HasLags() || term.GetLag(1).mdLag == 0.0)
            continue;
        const TermLagInfo& lag = term.GetLag(1);
        // A lag can depend on a distance or speed variable, whose values are then needed even if
        // no term contains it.
        if (lag.muiTimeDistanceVariable != UNIQUEID_UNKNOWN)
            rBase.insert(lag.muiTimeDistanceVariable);
        if (lag.muiSpeedVariable != UNIQUEID_UNKNOWN)
            rBase.insert(lag.muiSpeedVariable);
        // The key is the term's own variable, also where the base set received the variables it
        // was made from.
        rLags[uVariable].insert(lag);
    }
}

// Adds to the caller's sets what iModel and the models it depends on read: the terms of their
// blocks, the Y variable behind batch-level data, and the variables used for phase trimming.
// Models found to have produced a variable are walked the same way, with the same bXOnly and the
// same sets.
void RequiredBaseVariables(const ModelProject& rProject, int iModel, std::set<unsigned int>& rBase, LagMap& rLags,
                           bool bXOnly, Walk::Path& rPath)
{
    // Keeps iModel on the path while this call runs, so that deeper calls can be checked against
    // it.
    const Walk::Step step(rPath, iModel);
    std::set<int> models;
    GetReverseModelDependencies(rProject, iModel, models);
    models.insert(iModel);

    const auto pInfo = Info(rProject, iModel);
    if (pInfo && pInfo->IsBatchLevelModel(rProject)) {
        for (int iSource : GetBatchLevelSourceModels(rProject, iModel)) {
            const auto pSource = rProject.GetModel(iSource);
            const ColumnTerms* pY = pSource ? pSource->GetYTerms() : nullptr;
            if (!pY)
                continue;
            // The code below reads only term 1, so a source model with a Y block must have exactly
            // one Y term.
            DV_PRECONDITION_MSG(pY->Size() == 1, "pYTerms->Size() == 1");
            const ColumnTerm& term = (*pY)[1];
            // A term of higher order yields identifier 0, which goes through the same lookup and
            // throws if the project does not know it.
            const unsigned int uVariable = term.GetTermOrder() == 1 ? term.GetMother(1) : 0u;
            if (!IsGenerated(KnownVariable(rProject.GetVariables(), uVariable)))
                rBase.insert(uVariable);
        }
    }

    for (int iM : models) {
        const auto pModel = rProject.GetModel(iM);
        if (!pModel)
            continue;
        std::set<int> producers;
        if (const ColumnTerms* pX = pModel->GetXTerms())
            AddTermVariables(rProject, *pX, rBase, rLags, producers);
        const auto pMInfo = Info(rProject, iM);
        const bool bDA = pMInfo && ModelTypeE::WorksetType(pMInfo->meModelType) == ModelTypeE::DA;
        // Models of workset type DA contribute no Y terms, whatever bXOnly says.
        if (!bXOnly && !bDA)
            if (const ColumnTerms* pY = pModel->GetYTerms())
                AddTermVariables(rProject, *pY, rBase, rLags, producers);
        for (int iP : producers) {
            // The check comes before the descent, because a model that leads back to itself would
            // otherwise recurse without end.
            rPath.Check(iP);
            RequiredBaseVariables(rProject, iP, rBase, rLags, bXOnly, rPath);
        }
    }

    // Phase trimming by a variable reads that variable as well.
    if (!rProject.IsBatch())
        return;
    for (int iM : models) {
        const auto pMInfo = Info(rProject, iM);
        if (!pMInfo || pMInfo->IsBatchLevelModel(rProject))
            continue;
        // The trim specifications are reached through a raw pointer from the workset, so pWorkset
        // has to stay in scope while they are read.
        const auto pWorkset = rProject.GetWSSpec(iM);
        const TrimPhaseSpecsVector* pTrims = pWorkset ? pWorkset->GetTrimPhaseSpecs() : nullptr;
        if (!pTrims)
            continue;
        for (const auto& [iPhase, pList] : pTrims->GetPhaseMap()) {
            (void)iPhase;
            if (!pList)
                continue;
            for (const TrimPhasSpecs* pSpec : *pList) {
                unsigned int uVariable = UNIQUEID_UNKNOWN;
                // A specification that supplies no variable adds nothing.
                if (!pSpec || !pSpec->SupplyVar(uVariable))
                    continue;
                CheckKaltra10Smoothing(rProject, uVariable);
                rBase.insert(uVariable);
            }
        }
    }
}

// The variables of a model's data container in their order there.
NCIntegralVector<unsigned int, 0u> ContainerVariables(const ModelProject& rProject, int iModel)
{
    // Without a container the result is empty, and a search in it then finds no variable.
    const auto pContainer = rProject.GetModelDataContainer(iModel);
    return pContainer ? pContainer->GetVarIDs() : NCIntegralVector<unsigned int, 0u>();
}

// The filter's output variables in the set replaced by its input variables
// and the raw variables those rest on.
void ReplaceSpectralVariableWithOriginal(const SpectralModel& rFilter, const ModelProject& rProject,
                                         std::set<unsigned int>& rSet, Walk::Path& rPath)
{
    const auto* pOutputs = rFilter.GetTransformedIDs();
    bool bRemoved = false;
    // The erase stands before the || so that it runs for each output, also after one has been
    // found. With outputs 11 and 12, inputs 3 and 4 and a set of 7 and 11, the result is 3, 4 and
    // 7, provided the inputs are not themselves made by a model.
    if (pOutputs)
        for (const unsigned int uVariable : *pOutputs)
            bRemoved = rSet.erase(uVariable) > 0 || bRemoved;
    // If no output was in the set, the inputs are not needed and the set stays as it was.
    if (!bRemoved)
        return;
    std::set<int> producers;
    if (const auto* pInputs = rFilter.GetOriginalIDs())
        for (const unsigned int uVariable : *pInputs)
            AddBatchLevelSourceVariables(rProject.GetVariables(), uVariable, producers, rSet);
    // Inputs made by a model are followed to that model's base variables, Y included. The lag
    // records found on the way are dropped with scratch.
    for (const int iProducer : producers) {
        LagMap scratch;
        GetRequiredBaseVariables(rProject, iProducer, rSet, scratch, false);
    }
    // A filter fitted on a filtered dataset reads that dataset's outputs,
    // which rest on the inputs of the filter that made it.
    for (const int iSource : rFilter.GetDatasetNumbers()) {
        const auto pSummary = rProject.GetDataSetInfo(iSource);
        if (!pSummary || (pSummary->GetDataType() & NCDataContainerBase::eSpectral) == 0)
            continue;
        const auto pSourceFilter = rProject.GetSpectralFilter(Walk::SourceID(rProject, iSource), true);
        // A source dataset that leads to this same filter object is skipped, and longer chains are
        // tracked by putting the dataset on the path as its own node.
        if (pSourceFilter && pSourceFilter.get() != &rFilter) {
            const Walk::Step step(rPath, Walk::DatasetNode(iSource));
            ReplaceSpectralVariableWithOriginal(*pSourceFilter, rProject, rSet, rPath);
        }
    }
}

// Returns whether a filter was met on the way down, which can be true even when the set did not
// change.
bool SpectralInputVariables(int iModel, const ModelProject& rProject, std::set<unsigned int>& rSet, Walk::Path& rPath)
{
    const Walk::Step step(rPath, iModel);
    const auto pInfo = Info(rProject, iModel);
    if (!pInfo)
        return false;
    bool bMet = false;
    for (int iD : pInfo->mDatasets) {
        const auto pSummary = rProject.GetDataSetInfo(iD);
        if (!pSummary)
            continue;
        // The type is a set of bits, so one dataset can pass through more than one of the branches
        // below.
        const int iType = pSummary->GetDataType();
        if ((iType & NCDataContainerBase::eSpectral) != 0) {
            if (const auto pFilter = rProject.GetSpectralFilter(Walk::SourceID(rProject, iD), true)) {
                ReplaceSpectralVariableWithOriginal(*pFilter, rProject, rSet, rPath);
                bMet = true;
            }
        }
        if ((iType & NCDataContainerBase::eHierarchical) != 0) {
            // For a hierarchical dataset the source identifier is the number of the model it came
            // from.
            const int iSource = static_cast<int>(Walk::SourceID(rProject, iD));
            rPath.Check(iSource);
            // The call stands before the || so that each source is walked even after a filter has
            // been met.
            bMet = SpectralInputVariables(iSource, rProject, rSet, rPath) || bMet;
        }
        if ((iType & NCDataContainerBase::eBatchLevel) != 0) {
            for (int iSource : GetBatchLevelSourceModels(rProject, static_cast<unsigned int>(iD), 0)) {
                rPath.Check(iSource);
                bMet = SpectralInputVariables(iSource, rProject, rSet, rPath) || bMet;
            }
        }
    }
    return bMet;
}
} // namespace

// Starts a new path and adds to the caller's containers without clearing them. The result is true
// whenever the call returns.
bool GetRequiredBaseVariables(const ModelProject& rProject, int iModel, std::set<unsigned int>& rBase, LagMap& rLags,
                              bool bXOnly)
{
    Walk::Path path;
    RequiredBaseVariables(rProject, iModel, rBase, rLags, bXOnly, path);
    return true;
}

// Works in stages: collect the base variables, resolve generated and imported ones to their
// sources, split off those made by models, undo spectral filters, and then add what the producing
// models need. rVariables is replaced, while the lag records are appended to rLagList.
bool GetRequiredVariables(const ModelProject& rProject, int iModel, NCIntegralVector<unsigned int, 0u>& rVariables,
                          LagList& rLagList, bool bXOnly)
{
    std::set<unsigned int> base;
    LagMap lags;
    GetRequiredBaseVariables(rProject, iModel, base, lags, bXOnly);
    const NCVariables& rVars = rProject.GetVariables();

    // Generated variables stand for the sources of their formulas, and
    // variables made during batch import for the variables they were made
    // from; the sources take over their lag records.
    const BatchImportSettings* pBatchSettings = rProject.GetBatchImportSettings();
    // Default settings stand in for a project without any, so the lookups below need no null test.
    const BatchImportSettings batchSettings = pBatchSettings ? *pBatchSettings : BatchImportSettings();
    GeneratedVariableSourceFinder finder(rProject, iModel);
    std::set<unsigned int> sources;
    // Sources are gathered apart from base, so that this loop does not go on to visit the ones it
    // has just found.
    for (unsigned int b : base) {
        std::set<unsigned int> own;
        if (!finder.FindSource(b, own)) {
            const unsigned int uImportSource = batchSettings.GetSourceVar(b, rVars);
            if (uImportSource == UNIQUEID_UNKNOWN)
                continue;
            own.insert(uImportSource);
        }
        const auto it = lags.find(b);
        // If variable 20 is generated from 3 and 4 and carries a lag, both 3 and 4 receive that
        // lag record.
        if (it != lags.end())
            for (unsigned int s : own)
                lags[s].insert(it->second.begin(), it->second.end());
        sources.insert(own.begin(), own.end());
    }
    base.insert(sources.begin(), sources.end());

    std::set<int> producers;
    std::set<unsigned int> plain;
    // Splits the union in three: variables of an origin model name a producer, generated and
    // imported ones drop out because their sources are already in base, and the rest are plain.
    // The lag records of the first two kinds go as well.
    for (unsigned int b : base) {
        const VariableInfo& rVar = KnownVariable(rVars, b);
        if (rVar.GetOriginModel() >= 1) {
            lags.erase(b);
            producers.insert(rVar.GetOriginModel());
        } else if (IsGenerated(rVar) || batchSettings.GetSourceVar(b, rVars) != UNIQUEID_UNKNOWN) {
            lags.erase(b);
        } else {
            plain.insert(b);
        }
    }
    for (const auto& entry : lags)
        rLagList.emplace_back(entry.first, entry.second);

    // Filter inputs can be generated variables themselves, so the set is resolved once more after
    // the replacement.
    if (RecursiveGetSpectralInputVariables(iModel, rProject, plain)) {
        for (auto it = plain.begin(); it != plain.end();) {
            std::set<unsigned int> own;
            if (finder.FindSource(*it, own)) {
                // erase returns the following element, and inserting into a std::set leaves that
                // iterator valid, so the set can change during the walk.
                it = plain.erase(it);
                plain.insert(own.begin(), own.end());
            } else {
                ++it;
            }
        }
    }

    for (int iP : producers) {
        NCIntegralVector<unsigned int, 0u> sub;
        LagList subLags;
        // Only the X side of a producer is asked for, whatever the caller's bXOnly.
        if (!GetRequiredVariables(rProject, iP, sub, subLags, true))
            continue;
        rLagList.insert(rLagList.end(), subLags.begin(), subLags.end());
        // std::unique drops only adjacent duplicates, so the sort has to come first. Producers
        // that share a variable can deliver equal records.
        std::sort(rLagList.begin(), rLagList.end());
        rLagList.erase(std::unique(rLagList.begin(), rLagList.end()), rLagList.end());
        plain.insert(sub.begin(), sub.end());
    }

    rVariables = NCIntegralVector<unsigned int, 0u>();
    // Insertion at Size() + 1 appends, as positions start at 1. The set makes the result ascending
    // and free of duplicates: 9, 3 and 5 come out as 3, 5, 9.
    for (unsigned int v : plain)
        rVariables.InsertValues(rVariables.Size() + 1, 1, v);

    // The lag records in the order of the model's data container; a variable
    // the container lacks has the search's position -1 and comes first.
    const NCIntegralVector<unsigned int, 0u> order = ContainerVariables(rProject, iModel);
    // The sorted search may be used only if the container's identifiers really ascend; otherwise
    // it could miss one that is there.
    const auto eSearch = order.IsSorted(true) ? NCIntegralVector<unsigned int, 0u>::SortedAscending
                                              : NCIntegralVector<unsigned int, 0u>::Unsorted;
    auto position = [&](unsigned int v) { return order.Find(v, eSearch); };
    // Stability keeps records with the same position, such as several at -1, in the order they
    // already had.
    std::stable_sort(rLagList.begin(), rLagList.end(),
                     [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
    return true;
}

// ---- generated variables ----------------------------------------------------------------------------

GeneratedVariableSourceFinder::GeneratedVariableSourceFinder(const ModelProject& rProject, int iModel)
    : mrProject(rProject)
{
    // The model's own datasets are indexed up front, and others only when FindDS has to look
    // further.
    if (const auto pInfo = Info(rProject, iModel))
        for (int iD : pInfo->mDatasets)
            Index(iD);
}

void GeneratedVariableSourceFinder::Index(int iDataset)
{
    // The insertion fails for a dataset already indexed, which makes a repeated call harmless.
    if (!mIndexed.insert(iDataset).second)
        return;
    const auto pSummary = mrProject.GetDataSetInfo(iDataset);
    const NCIntegralVector<unsigned int, 0u> vars =
        pSummary ? pSummary->GetVarIDs() : NCIntegralVector<unsigned int, 0u>();
    // emplace keeps an existing entry, so a variable found in two datasets stays with the one
    // indexed first.
    for (unsigned int v : vars)
        mDatasetOfVariable.emplace(v, iDataset);
    mVariablesOfDataset[iDataset] = vars;
}

// Called after the index had no answer, so datasets already indexed are passed over. Each further
// one is indexed as it is visited, and the search gives -1 when none holds the variable.
int GeneratedVariableSourceFinder::FindDS(unsigned int uVariable)
{
    int iFound = -1;
    Walk::ForEachDataset(mrProject, [&](int iD) {
        // The walk is not broken off from inside the callback, so after a hit the remaining calls
        // return at once.
        if (iFound != -1 || mIndexed.count(iD) != 0)
            return;
        Index(iD);
        if (mVariablesOfDataset[iD].Find(uVariable) > 0)
            iFound = iD;
    });
    return iFound;
}

// False means the variable is not generated and rSources is untouched. True means it is, even if
// no sources were found for it.
bool GeneratedVariableSourceFinder::FindSource(unsigned int uVariable, std::set<unsigned int>& rSources)
{
    if (!IsGenerated(KnownVariable(mrProject.GetVariables(), uVariable)))
        return false;
    const auto it = mDatasetOfVariable.find(uVariable);
    const int iDataset = it != mDatasetOfVariable.end() ? it->second : FindDS(uVariable);
    // FindDS gives -1 for a variable in no dataset, and the formula cannot be resolved without the
    // variable list of its dataset.
    DV_PRECONDITION_MSG(iDataset > 0, "false");
    // The sources are the ordinary variables the formula finally reads.
    const std::unique_ptr<NCIntegralVector<unsigned int, 0u>> pSources(GenVarUtilities::GetSourceOfGeneratedVariable(
        uVariable, mVariablesOfDataset[iDataset], mrProject.GetVariables()));
    if (pSources)
        rSources.insert(pSources->begin(), pSources->end());
    return true;
}

// ---- filters, batch-level data and old batch variables ------------------------------------------------

bool RecursiveGetSpectralInputVariables(int iModel, const ModelProject& rProject, std::set<unsigned int>& rSet)
{
    Walk::Path path;
    return SpectralInputVariables(iModel, rProject, rSet, path);
}

bool HasVariablesForSourcesOfVariation(const ModelProject& rProject, int iModel)
{
    const auto pInfo = Info(rProject, iModel);
    // Beyond these tests the model has at least one component, is batch level, has no source
    // models of its own and belongs to a batch project.
    if (!pInfo || pInfo->mSourceModels.Size() > 0 || !rProject.IsBatch() || pInfo->SizeComponents() < 1 ||
        !pInfo->IsBatchLevelModel(rProject))
        return false;
    for (int iD : pInfo->mDatasets)
        for (int iE : GetBatchLevelSourceModels(rProject, static_cast<unsigned int>(iD), 0))
            if (const auto pE = Info(rProject, iE)) {
                const int pos = pE->mBatchLevelDatasets.Find(static_cast<unsigned int>(iD));
                // Find counts from 1 while the recipe vector counts from 0, so position 2 reads
                // element 1. The upper bound guards against a recipe list shorter than the dataset
                // list.
                if (pos < 1 || pos > static_cast<int>(pE->mBatchLevelInfos.size()))
                    continue;
                const auto& pRecipe = pE->mBatchLevelInfos[static_cast<size_t>(pos - 1)];
                // One recipe with scores or raw data is enough, so the search ends at the first.
                if (pRecipe &&
                    (pRecipe->Find(BatchLevelComponent::SCORES) || pRecipe->Find(BatchLevelComponent::RAWDATA)))
                    return true;
            }
    return false;
}

// Replaces a variable whose first identifier has the form "$name [Smo...]" or "$name [Rel...]" by
// the variable called name. In any other case, or when no such variable exists, ruVariable stays
// as it is.
void CheckKaltra10Smoothing(const ModelProject& rProject, unsigned int& ruVariable)
{
    if (!rProject.IsBatch())
        return;
    const VariableInfo* pVar = rProject.GetVariables().GetVariableInfo(ruVariable);
    if (!pVar)
        return;
    const std::string& strID = pVar->GetUserID(1);
    // The length test comes first because front and back must not be called on an empty string.
    if (strID.size() < 2 || strID.front() != '$' || strID.back() != ']')
        return;
    if (strID.find("[Rel") == std::string::npos && strID.find("[Smo") == std::string::npos)
        return;
    const std::size_t nBracket = strID.rfind('[');
    // The length below is unsigned, so a bracket at position 0 or 1 would make nBracket - 2 wrap
    // around.
    if (nBracket < 2)
        return;
    // Drops the leading $ and the one character before the bracket: in "$Temp [Smo]" the bracket
    // is at 6, so four characters from position 1 give "Temp".
    const std::string strName = strID.substr(1, nBracket - 2);
    const auto pIndex = rProject.GetVariables().GetInfosByUserID(1);
    const VarObsInfo* pOriginal = pIndex ? pIndex->GetInfo(strName.c_str()) : nullptr;
    if (pOriginal)
        ruVariable = pOriginal->GetUniqueID();
}
} // namespace ModelUtilities
