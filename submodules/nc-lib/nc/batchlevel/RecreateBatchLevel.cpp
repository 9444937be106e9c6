/*
 * Rebuilds what depended on a batch model after that model was recreated or copied. The
 * constructor takes a snapshot of the dependent datasets, models, limits and variable names, so it
 * must run while the old model still exists; Execute then works through new phase models first and
 * dependents second. Two number maps carry the results from step to step: old dataset or model
 * number to new one, with -1 for something that could not be made again. Variables are found again
 * by name, so the name snapshot is rewritten whenever model numbers inside the names change.
 */
#include "nc/batchlevel/RecreateBatchLevel.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/CreateBatchLevelComponents.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/PredictionEngine.h"
#include "nc/project/Project.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

namespace
{
// Bits of GetDataType(), of which a dataset may carry several. Testing with & asks for one bit,
// while comparing with == kBatchLevel asks for a plain batch-level dataset: 0x12, preprocessed and
// batch level, passes the first test and fails the second.
constexpr int kPreprocessed = 0x2;
constexpr int kHierarchical = 0x4;
constexpr int kBatchLevel = 0x10;
constexpr int kBatchCondition = 0x40;

std::string ModelToken(int iModel)
{
    std::ostringstream os;
    os.imbue(std::locale());
    os << "M" << iModel;
    return os.str();
}

void ReplaceFirst(std::string& s, const std::string& strFrom, const std::string& strTo)
{
    // The guard on an empty strFrom matters because find would report position 0 for it, and strTo
    // would be put in front of the text.
    const auto p = s.find(strFrom);
    if (!strFrom.empty() && p != std::string::npos)
        s.replace(p, strFrom.size(), strTo);
}

bool IsClassCode(unsigned int uType)
{
    // The low byte is ignored and the rest must be exactly 0x400: 0x402 is a class code, 0x002 and
    // 0xC02 are not.
    return (uType & ~0xFFu) == 0x400u;
}

// The name of a model, or of its class mother for a class model.
std::string GroupName(const NCProject& rProject, const ModelInfo& rInfo)
{
    if (IsClassCode(rInfo.meModelType))
        if (const auto pMother = rProject.GetMotherModelInfo(&rInfo))
            return pMother->FormatName();
    return rInfo.FormatName();
}

bool IsBatchLevelList(const std::vector<int>& datasets, const NCProject& rProject)
{
    // One dataset with either bit is enough; numbers without a dataset are skipped.
    for (const int d : datasets)
        if (const auto pInfo = rProject.GetDataSetInfo(d))
            if ((pInfo->GetDataType() & (kBatchCondition | kBatchLevel)) != 0)
                return true;
    return false;
}

// The workset's terms by the default layout, with the old workset's scale
// and transform where a term is the same, and its Y terms moved to Y.
void CopyVariabelSettings(WorksetSpec& rNew, const WorksetSpec& rOld)
{
    // The default layout must come first, since the loop looks up each of its terms in the old
    // workset. Terms the old workset does not have keep their default scale, transform and block.
    rNew.MakeDefaultWorkset(true);
    std::vector<int> toY;
    for (int i = 1; i <= rNew.SizeTerms(); ++i) {
        const int idx = rOld.GetIndex(rNew.GetModelTerm(i));
        if (idx < 1)
            continue;
        rNew.SetScale(i, rOld.GetScale(idx));
        rNew.SetTransform(i, rOld.GetTransform(idx));
        if (rOld.GetBlock(idx) == BlockE::Y)
            toY.push_back(i);
    }
    // Y terms are only collected in the loop and moved afterwards, from the highest position down,
    // so that a move which shifts later terms cannot spoil the positions still waiting.
    for (auto it = toY.rbegin(); it != toY.rend(); ++it)
        rNew.SetBlock(*it, BlockE::Y);
}

// The translated text with "%1%" and "%2%" filled once each; the verb is
// not translated.
std::string Filled(const char* szContext, const char* szText, const std::string& strFirst, const std::string& strSecond)
{
    std::string s = dv3::pgettext(szContext, szText);
    const auto p1 = s.find("%1%");
    if (p1 != std::string::npos)
        s.replace(p1, 3, strFirst);
    // The search for the second placeholder starts behind the inserted text, so a name that
    // contains "%2%" itself stays whole. For "Dataset %1% could not be %2%." and the name "a%2%",
    // the first placeholder is at 8 and the search resumes at 12.
    const auto p2 = s.find("%2%", p1 == std::string::npos ? 0 : p1 + strFirst.size());
    if (p2 != std::string::npos)
        s.replace(p2, 3, strSecond);
    return s;
}

NCIntegralVector<unsigned int, 0u> ObservationIDs(const NCDataContainerBase& rContainer)
{
    return rContainer.GetObservationInfoVector().ToUniqueIDVector();
}
} // namespace

// ---- the snapshot -------------------------------------------------------------------------------

RecreateBatchLevel::RecreateBatchLevel(NCProject& rProject, int iModel, bool bRefitModels)
    : mrProject(rProject), miModelNumber(iModel), mbRefitModels(bRefitModels)
{
    msetPrimaryDatasets = ModelUtilities::GetPrinmaryBatchLevelDatasets(rProject, iModel);

    // Runs of model records in ascending number; dataset records keep their places.
    ModelUtilities::DependList depends = ModelUtilities::GetDependentModelsAndDatasets(rProject, 0, iModel, nullptr);
    // Only neighbouring model records are sorted, so a dataset never changes place relative to the
    // models before and after it. Records M5, M3, dataset 7, M4 become M3, M5, dataset 7, M4.
    for (auto it = depends.begin(); it != depends.end();) {
        if (it->miModel <= 0 || it->miDataset >= 1) {
            ++it;
            continue;
        }
        auto end = std::find_if(it, depends.end(), [](const auto& d) { return d.miModel <= 0 || d.miDataset >= 1; });
        std::stable_sort(it, end, [](const auto& a, const auto& b) { return a.miModel < b.miModel; });
        it = end;
    }

    for (const auto& depend : depends) {
        Dependents d;
        d.mDepend = depend;
        if (depend.miDataset >= 1) {
            d.mpDataSetInfo = rProject.GetDataSetInfo(depend.miDataset);
            if (!d.mpDataSetInfo)
                throw NCInternalError("RecreateBatchLevel::RecreateBatchLevel");
            // Only plain batch-level datasets need their source models: RecreateBatchLevelDS takes
            // the recipe records from these copies. Datasets with further bits are either reported
            // or ignored later.
            if (d.mpDataSetInfo->GetDataType() == kBatchLevel) {
                const auto sources =
                    ModelUtilities::GetBatchLevelSourceModels(rProject, static_cast<unsigned int>(depend.miDataset), 0);
                for (const int m : sources)
                    if (auto pCopy = rProject.GetModelInfoCopy(m)) {
                        pCopy->SetIsModelFitted(rProject.IsModelFitted(m));
                        d.mpModels.push_back(std::shared_ptr<ModelInfo>(std::move(pCopy)));
                    }
            }
        } else if (depend.miModel > 0) {
            auto pCopy = rProject.GetModelInfoCopy(depend.miModel);
            if (!pCopy)
                throw NCError(ExceptionMessage("Model {1} does not exist.") % depend.miModel);
            // The fitted state of the copy is settled now, while the old
            // model is still there to ask.
            pCopy->SetIsModelFitted(rProject.IsModelFitted(depend.miModel));
            d.mpModels.push_back(std::shared_ptr<ModelInfo>(std::move(pCopy)));
            // The workset and the info copy stay together in the record, because ReCreateModel
            // takes terms, observations and classes from the one and type, datasets and component
            // counts from the other.
            d.mpWorksetSpec = rProject.GetWSSpec(depend.miModel);
            // Limits whose stored text does not read whole are not copied:
            // the new model would get an empty list in their place.
            if (DvStreamSource* pSource = rProject.GetDataSource()) {
                bool bReadable = true;
                auto pLimits = AlarmsAndLimits::GetLimits(depend.miModel, *pSource, rProject, bReadable);
                if (pLimits && bReadable)
                    d.mpLimits = std::shared_ptr<AlarmsAndLimits::Limits>(std::move(pLimits));
            }
            // Observation IDs are kept for batch-level models only; AddNewBatchConditionDatasets
            // compares them with the new data to find batches that have been added.
            if (d.mpModels.front()->IsBatchLevelModel(rProject))
                if (const auto pData = rProject.GetModelDataContainer(depend.miModel))
                    d.mpObservationIDs = std::make_shared<NCIntegralVector<unsigned int, 0u>>(ObservationIDs(*pData));
            d.miHierarchicalParts = rProject.GetHierarchicalParts(depend.miModel);
            // The hierarchical dataset is looked up now, by its source model number. Its number
            // and variables are needed later to redirect models built on it.
            mmapHierarchicalDatasets[depend.miModel] = HierarchicalDataset(depend.miModel, d.miHierarchicalParts);
        }
        mvecDependents.push_back(std::move(d));
    }

    // The phase models are kept apart from the dependents, since they are matched by class number
    // with the phase models of the new batch model and not recreated from a workset.
    const auto phases = ModelUtilities::FindMatchingModels(rProject, iModel, true, ModelUtilities::BatchPhaseModels);
    std::vector<int> sorted(phases.begin(), phases.end());
    std::sort(sorted.begin(), sorted.end());
    for (const int m : sorted) {
        auto pCopy = rProject.GetModelInfoCopy(m);
        if (!pCopy)
            continue;
        pCopy->SetIsModelFitted(rProject.IsModelFitted(m));
        mvecOldPhaseModels.push_back(std::shared_ptr<ModelInfo>(std::move(pCopy)));
        const int parts = rProject.GetHierarchicalParts(m);
        mmapOldHierarchicalParts[m] = parts;
        mmapHierarchicalDatasets[m] = HierarchicalDataset(m, parts);
    }

    // IDs of recreated variables may differ, so the first user ID of each variable is the key by
    // which it is found again. This map is changed later: the functions at the end of the file put
    // new model numbers into the names.
    for (const auto& [id, pInfo] : std::as_const(rProject).GetVariables().GetInfos())
        if (pInfo && pInfo->AsVariableInfo())
            mOldIDToNameMap[id] = pInfo->GetUserID(1);
}

RecreateBatchLevel::~RecreateBatchLevel() = default;

std::shared_ptr<const NCDataContainerBase> RecreateBatchLevel::HierarchicalDataset(int iModel, int iParts) const
{
    // A model without hierarchical parts has no such dataset, which spares the search. Otherwise
    // the first hierarchical dataset whose source ID is the model number is taken, or null when
    // there is none.
    if (iParts == 0)
        return nullptr;
    for (int k = 1; k <= mrProject.GetNumDataSets(); ++k) {
        const auto pInfo = mrProject.GetDataSetInfo(mrProject.GetDataSetNumber(k));
        const auto* pSummary = dynamic_cast<const NCDataSetInfo*>(pInfo.get());
        if (pSummary && (pInfo->GetDataType() & kHierarchical) != 0 &&
            static_cast<int>(pSummary->GetSourceID()) == iModel)
            return pInfo;
    }
    return nullptr;
}

void RecreateBatchLevel::ReportDataset(const std::string& strName, const std::string& strVerb)
{
    Report(Filled("%1% is a dataset name", "Dataset %1% could not be %2%.\n", strName, strVerb));
}

void RecreateBatchLevel::ReportModel(const std::string& strName, const std::string& strVerb)
{
    Report(Filled("%1% is a model name", "Model %1% could not be %2%.\n", strName, strVerb));
}

// ---- recreation -----------------------------------------------------------------------------------

bool RecreateBatchLevel::Execute(int iNewModel, UserComm* pUserComm)
{
    if (!mbAskAboutVariables)
        mCheckMisValContext.miColumnAnswer = 4;
    mpUserComm = pUserComm;
    const auto pNew = mrProject.GetModelInfo(iNewModel);
    if (!pNew)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iNewModel);
    // A new class model is represented by its mother in the map, so the batch-level recipe is set
    // up from the whole group. The phase search below still starts from the number that was passed
    // in.
    const auto pMother = mrProject.GetMotherModelInfo(pNew.get());
    const int iTarget = pMother ? pMother->miModelNumber : iNewModel;
    NumberMap modelMap{{miModelNumber, iTarget}};
    NumberMap datasetMap;
    // The verb only goes into messages: the same number means the model was replaced in place,
    // another number means a copy was made.
    const std::string strVerb = iNewModel == miModelNumber ? "recreated" : "copied";

    const auto phases =
        ModelUtilities::FindMatchingModels(mrProject, iNewModel, true, ModelUtilities::BatchPhaseModels);
    std::vector<int> newPhases(phases.begin(), phases.end());
    std::sort(newPhases.begin(), newPhases.end());

    // One step of width 1 per new phase model, then one per dependent.
    const auto nSteps = static_cast<float>(mvecDependents.size() + mvecOldPhaseModels.size());
    NCProgress progress(dv3::gettext("Updating batch level"), 0.0f, nSteps, false, true, true, std::string());
    NCProgress* pProgress = &progress;
    float fStep = 0.0f;
    // Gives each step its own unit of the progress range, so the third step runs from 2 to 3. The
    // range is popped by the scope guard, also when the step throws; without that, later steps
    // would report inside a stale range.
    const auto InStep = [&](auto&& step) {
        progress.PushSubRangeInternal(fStep, fStep + 1.0f, std::string());
        scope_exit pop([&] { progress.PopSubRange(); });
        fStep += 1.0f;
        step();
    };
    // Phase models come first because batch-level datasets are built from them, and because their
    // hierarchical exports enter the dataset map that dependent models read.
    for (const int p : newPhases)
        InStep([&] { RecreatePhaseModel(p, datasetMap, pProgress); });

    // The order of the snapshot counts: a dependent model can only be moved to a new dataset whose
    // number an earlier step has entered.
    for (const Dependents& d : mvecDependents)
        InStep([&] { RecreateDependent(d, datasetMap, modelMap, strVerb, iNewModel, pProgress); });
    // Failures of single dependents have been reported by now and do not change the result; what
    // does stop the run is an exception that a step does not handle itself.
    return true;
}

void RecreateBatchLevel::RecreateDependent(const Dependents& d, NumberMap& datasetMap, NumberMap& modelMap,
                                           const std::string& strVerb, int iNewModel, NCProgress* pProgress)
{
    if (d.mpDataSetInfo) {
        const int t = d.mpDataSetInfo->GetDataType();
        const int iDataset = d.mDepend.miDataset;
        if ((t & kPreprocessed) != 0 && (t & kBatchLevel) != 0) {
            // The -1 makes ReCreateModel refuse models that use this dataset, instead of building
            // them on the old one.
            datasetMap[iDataset] = -1;
            Report(Filled("%1% is a dataset name", "Preprocessed dataset %1% is not %2%.\n", d.mpDataSetInfo->GetName(),
                          strVerb));
            return;
        }
        // Other kinds of dataset, such as batch conditions, are left alone and get no map entry,
        // so models keep using them under their old number.
        if (t != kBatchLevel)
            return;
        // Primary datasets are built from the recipes in the phase models. The remaining
        // batch-level datasets hold additional batches and are made through predictions.
        const bool bDone = msetPrimaryDatasets.count(iDataset) != 0
                               ? RecreateBatchLevelDS(d, datasetMap, modelMap, pProgress)
                               : RecreateExtraBatchLevelDS(d, datasetMap, iNewModel);
        if (bDone)
            mvecNewDatasets.push_back(datasetMap.at(iDataset));
        else
            ReportDataset(d.mpDataSetInfo->GetName(), strVerb);
    } else if (d.mpWorksetSpec && mbRefitModels) {
        if (d.mpModels.size() != 1)
            throw NCInternalError("RecreateBatchLevel::Execute");
        // Once ReCreateModel has left a model unfitted, every later dependent model is reported
        // and skipped.
        if (mbUnfittedModelLeft) {
            Report(Filled("%1% is a model name", "Model %1% could not be %2%, we only allow one unfitted model.\n",
                          d.mpModels.front()->FormatName(), strVerb));
            return;
        }
        if (ReCreateModel(d, datasetMap, modelMap, pProgress)) {
            mvecNewModels.push_back(modelMap.at(d.mDepend.miModel));
        } else {
            for (const auto& pInfo : d.mpModels)
                ReportModel(pInfo->FormatName(), strVerb);
        }
    }
}

void RecreateBatchLevel::RecreatePhaseModel(int iPhaseModel, NumberMap& rDatasetMap, NCProgress* pProgress)
{
    const auto pNew = mrProject.GetModelInfo(iPhaseModel);
    if (!pNew)
        return;
    // Old and new phase models correspond by class number, as their model numbers can differ.
    const auto it = std::find_if(mvecOldPhaseModels.begin(), mvecOldPhaseModels.end(),
                                 [&](const auto& p) { return p->miClassNumber == pNew->miClassNumber; });
    // A new phase without an old counterpart is deleted.
    if (it == mvecOldPhaseModels.end()) {
        bool bAsked = false;
        mrProject.DeleteModel(iPhaseModel, bAsked, true);
        return;
    }
    const ModelInfo& rOld = **it;
    mvecNewModels.push_back(iPhaseModel);
    const bool bOldFitted = rOld.IsModelFitted(mrProject);
    // The fit is repeated only where the old model was fitted and the new one is not yet. The
    // description is copied under the same condition.
    if (bOldFitted && !mrProject.IsModelFitted(iPhaseModel) && mrProject.GetModel(iPhaseModel)) {
        if (const std::string strText = rOld.GetCleanDescription(); !strText.empty())
            mrProject.SetModelDescription(strText, iPhaseModel);
        if (mbRefitModels) {
            RefitModel(rOld, iPhaseModel, pProgress);
        } else {
            // A failed or cancelled fit leaves the model as far as it got,
            // which the project shows; nothing is reported.
            try {
                mrProject.GetModel(iPhaseModel)->AutoFit(pProgress);
            } catch (const Exception&) {
            }
        }
    }
    const int parts =
        mmapOldHierarchicalParts.count(rOld.miModelNumber) ? mmapOldHierarchicalParts.at(rOld.miModelNumber) : 0;
    // Entered as lost first; HierarchicalExport replaces the -1 when the new dataset has been
    // made. If the old model was unfitted or the export fails, dependents of the dataset are
    // refused.
    if (const auto h = mmapHierarchicalDatasets.find(rOld.miModelNumber);
        h != mmapHierarchicalDatasets.end() && h->second)
        rDatasetMap[h->second->GetNumber()] = -1;
    if (bOldFitted && parts != 0)
        HierarchicalExport(rOld.miModelNumber, iPhaseModel, parts, rDatasetMap);
}

void RecreateBatchLevel::HierarchicalExport(int iOldModel, int iNewModel, int iParts, NumberMap& rDatasetMap)
{
    // The new model is exported in any case. Only when the old dataset is known as well are names
    // and number carried over, since otherwise there is nothing to redirect.
    const auto pDataSet = mrProject.SetHierarchicalBaseModel(iNewModel, iParts, 32);
    const auto h = mmapHierarchicalDatasets.find(iOldModel);
    if (!pDataSet || h == mmapHierarchicalDatasets.end() || !h->second)
        return;
    // Must happen before dependent models are set up, because they look for the exported variables
    // under their new names.
    HierarchicalDSCreated(*h->second, iNewModel);
    rDatasetMap[h->second->GetNumber()] = pDataSet->GetNumber();
}

bool RecreateBatchLevel::RecreateBatchLevelDS(const Dependents& rDependent, NumberMap& rDatasetMap,
                                              NumberMap& rModelMap, NCProgress* pProgress)
{
    const int iDataset = rDependent.mDepend.miDataset;
    CreateBatchLevelComponents recipe;
    recipe.InitModels(rModelMap.at(miModelNumber), mrProject);
    rDatasetMap[iDataset] = -1;
    // The recipe records are appended in the loop below so that they run parallel to mModelsVec; a
    // record already present would shift every pair.
    if (!recipe.mCreateBatchLevelInfoVector.empty())
        throw NCInternalError("RecreateBatchLevel::RecreateBatchLevelDS");
    if (recipe.mModelsVec.empty() || rDependent.mpModels.empty())
        return false;

    // The dataset name follows the model name. If the old group is called "M2" and the new one
    // "M5", a dataset "M2 batches" becomes "M5 batches"; a name that does not contain the old
    // group name is kept.
    const std::string strOld = GroupName(mrProject, *rDependent.mpModels.front());
    const auto pFirst = mrProject.GetModelInfo(recipe.mModelsVec.front()->GetModelNumber());
    const std::string strNew = pFirst ? GroupName(mrProject, *pFirst) : std::string();
    recipe.mstrName = rDependent.mpDataSetInfo->GetName();
    ReplaceFirst(recipe.mstrName, strOld, strNew);

    std::vector<size_t> unmatched;
    for (size_t k = 0; k < recipe.mModelsVec.size(); ++k) {
        const auto pNew = mrProject.GetModelInfo(recipe.mModelsVec[k]->GetModelNumber());
        if (!pNew)
            throw NCInternalError("RecreateBatchLevel::RecreateBatchLevelDS");
        const auto it = std::find_if(rDependent.mpModels.begin(), rDependent.mpModels.end(),
                                     [&](const auto& p) { return p->miClassNumber == pNew->miClassNumber; });
        if (it == rDependent.mpModels.end()) {
            // Phases the old dataset was not built from are only noted here, as erasing them now
            // would shift the indices of this loop.
            unmatched.push_back(k);
            continue;
        }
        const ModelInfo& rOld = **it;
        // Phase model numbers enter the map here, before the build, so that variable names
        // containing them can be translated afterwards.
        rModelMap[rOld.miModelNumber] = pNew->miModelNumber;
        // The two lists of a model run parallel, one counted from 1 and the other from 0: if the
        // dataset is third in mBatchLevelDatasets, its recipe is mBatchLevelInfos[2]. A dataset
        // that is not listed, or has no recipe, cannot be rebuilt.
        const auto& numbers = rOld.mBatchLevelDatasets;
        int i = 0;
        for (int j = 1; j <= numbers.Size() && i == 0; ++j)
            if (static_cast<int>(numbers[j]) == iDataset)
                i = j;
        if (i == 0 || static_cast<size_t>(i) > rOld.mBatchLevelInfos.size() ||
            !rOld.mBatchLevelInfos[static_cast<size_t>(i - 1)])
            return false;
        recipe.mCreateBatchLevelInfoVector.push_back(*rOld.mBatchLevelInfos[static_cast<size_t>(i - 1)]);
    }
    // Erased from the back so that the lower indices stay valid: with 1 and 3 unmatched, 3 goes
    // first. Afterwards each remaining model has its recipe record at the same index.
    for (auto it = unmatched.rbegin(); it != unmatched.rend(); ++it)
        recipe.mModelsVec.erase(recipe.mModelsVec.begin() + static_cast<std::ptrdiff_t>(*it));
    if (recipe.mModelsVec.empty())
        return false;

    try {
        CreateBatchLevel builder(mrProject, recipe);
        const auto made = builder.Execute(pProgress);
        if (made.empty())
            return false;
        for (const auto& pDataSet : made) {
            rDatasetMap[iDataset] = pDataSet->GetNumber();
            BatchLevelDSCreated(*rDependent.mpDataSetInfo, rModelMap);
        }
    } catch (const Exception& e) {
        // The reason of the failure goes into the report here; the caller adds the line that names
        // the dataset.
        Report(e.Why(std::locale()) + "\n");
        return false;
    }
    return true;
}

bool RecreateBatchLevel::RecreateExtraBatchLevelDS(const Dependents& rDependent, NumberMap& rDatasetMap, int iNewModel)
{
    const int iDataset = rDependent.mDepend.miDataset;
    CreateBatchLevelComponents recipe;
    recipe.InitModels(iNewModel, mrProject);
    // Each candidate pairs a source dataset with the names of batches that are not yet in the
    // batch level. The one that corresponds to the old dataset has to be picked from them.
    auto candidates = recipe.GetAdditionalBatches(mrProject);
    rDatasetMap[iDataset] = -1;

    const NCDataContainerBase& rOld = *rDependent.mpDataSetInfo;
    const NCObservations& obs = mrProject.GetObservations();
    const int iBatchSeries = obs.GetRawBatchID();
    std::set<std::string> oldBatches;
    // An observation without a batch ID counts as a batch with an empty name, as does every
    // observation when the project has no batch series.
    for (const ObservationInfo* p : rOld.GetObservationInfoVector().Infos())
        oldBatches.insert(p && iBatchSeries > 0 && p->SizeUserIDs() >= iBatchSeries ? p->GetUserID(iBatchSeries)
                                                                                    : std::string());
    const NCVariables& vars = std::as_const(mrProject).GetVariables();
    const auto matches = [&](std::pair<std::shared_ptr<const NCDataSetInfo>, std::set<std::string>>& c) {
        if (!c.first || c.first->SizeVariables() != rOld.SizeVariables())
            return false;
        // The batches are cut down to those the old dataset held, so batches added since do not
        // slip in. Old batches {A, B} and a candidate {B, C} leave {B}; an empty intersection
        // rules the candidate out.
        std::set<std::string> narrowed;
        for (const auto& b : c.second)
            if (oldBatches.count(b))
                narrowed.insert(b);
        if (narrowed.empty())
            return false;
        c.second = std::move(narrowed);
        const auto oldIDs = rOld.GetVarIDs();
        const auto newIDs = c.first->GetVarIDs();
        // Variables must agree one by one, in order and by name. The names are those of the
        // snapshot as already rewritten by BatchLevelDSCreated, so the primary datasets have to be
        // recreated before this comparison can succeed under new model numbers.
        for (int k = 1; k <= oldIDs.Size(); ++k) {
            const auto it = mOldIDToNameMap.find(oldIDs[k]);
            const VariableInfo* pVar = k <= newIDs.Size() ? vars.GetVariableInfo(newIDs[k]) : nullptr;
            if (it == mOldIDToNameMap.end() || !pVar || pVar->GetUserID(1) != it->second)
                return false;
        }
        return true;
    };
    CreateBatchLevel::AdditionalBatches kept;
    for (auto& c : candidates)
        if (matches(c))
            kept.push_back(std::move(c));
    // Two matches would leave it undecided which one replaces the old dataset, so that is treated
    // as an internal error, while no match is an ordinary failure that the caller reports.
    if (kept.size() > 1)
        throw NCInternalError("RecreateBatchLevel::RecreateExtraBatchLevelDS");
    if (kept.empty())
        return false;
    // The complement batches reach the batch level through predictions: the
    // project's prediction engine makes their dataset.
    const auto made = mrProject.Engine().CreateAdditionalDatasets(kept, iNewModel, mrProject, nullptr);
    if (made.size() != 1 || !made.front())
        throw NCInternalError("RecreateBatchLevel::RecreateExtraBatchLevelDS");
    rDatasetMap[iDataset] = made.front()->GetNumber();
    return true;
}

bool RecreateBatchLevel::ReCreateModel(const Dependents& rDependent, NumberMap& rDatasetMap, NumberMap& rModelMap,
                                       NCProgress* pProgress)
{
    const ModelInfo& rOld = *rDependent.mpModels.front();
    const int iOld = rDependent.mDepend.miModel;
    if (const auto h = mmapHierarchicalDatasets.find(iOld); h != mmapHierarchicalDatasets.end() && h->second)
        rDatasetMap[h->second->GetNumber()] = -1;
    // Stands until the new model is saved, so each early return below leaves the old number marked
    // as lost.
    rModelMap[iOld] = -1;

    std::vector<int> datasets;
    for (const int d : rOld.mDatasets) {
        // A mapped dataset is replaced, an unmapped one is kept and must still exist. Old datasets
        // 3 and 7 with 7 mapped to 9 give 3 and 9; with 7 mapped to -1 the model is given up.
        const auto it = rDatasetMap.find(d);
        if (it != rDatasetMap.end()) {
            if (it->second < 0)
                return false;
            datasets.push_back(it->second);
        } else {
            if (!mrProject.GetDataSetInfo(d))
                throw NCInternalError("RecreateBatchLevel::ReCreateModel");
            datasets.push_back(d);
        }
    }
    // A model with source models of its own is not rebuilt on batch-level or batch-condition data.
    if (rOld.mSourceModels.Size() > 0 && IsBatchLevelList(datasets, mrProject))
        return false;
    AddNewBatchConditionDatasets(datasets, rDependent);

    std::shared_ptr<NCIntegralVector<int, kMisInt>> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(mrProject, pObservations, datasets, rOld.mPhaseIterations);
    if (!pCreator || !pCreator->GetNewSpec())
        return false;
    WorksetSpec& rNew = *pCreator->GetNewSpec();
    // False when anything could not be taken over. The model is saved nevertheless, but stays
    // unfitted further down.
    const bool bComplete = SetupWorkset(rNew, *rDependent.mpWorksetSpec, rOld.FormatName(), rModelMap);
    // The creator stores its own rules with the workset.
    pCreator->SetExcludeValuesContainer(&rNew.GetExcludeValues());
    pCreator->meModelType = rOld.meModelType;
    // The old number is taken back when it is free, otherwise the next free one is used. With old
    // model 4 deleted the new one becomes 4 again; in a copy, where 4 still exists, it gets a
    // fresh number.
    rNew.SetModelNumber(mrProject.GetModelIndex(iOld) < 1 ? iOld : mrProject.GetNextFreeModelNumber());

    bool bSaved = false;
    {
        // The save's questions go to the host's sink; the thread's own sink,
        // whatever it was, is back afterwards.
        UserComm* pPrevious = nullptr;
        if (mpUserComm)
            pPrevious = UserComm::SetUserComm(mpUserComm);
        scope_exit restore([&] {
            if (mpUserComm)
                UserComm::SetUserComm(pPrevious);
        });
        bSaved = pCreator->Execute(!mbCheckMissingValues, true, &mCheckMisValContext);
    }
    if (!bSaved)
        return false;
    // The number is read back from the workset after the save and not taken from the value set
    // above.
    const int u = rNew.GetModelNumber();
    if (u < 1)
        return false;
    rModelMap[iOld] = u;
    // The old model's limits went with it, also when its number is taken
    // back: the new model gets them again.
    if (rDependent.mpLimits)
        if (DvStreamSource* pSource = mrProject.GetDataSource())
            AlarmsAndLimits::SaveLimits(u, *pSource, *rDependent.mpLimits, mrProject);
    // The fitted state is that of the snapshot. Returning here also skips the hierarchical export,
    // so that dataset stays at -1 and models built on it are refused.
    if (!bComplete || !rOld.IsModelFitted(mrProject)) {
        mbUnfittedModelLeft = true;
        return true;
    }
    if (mrProject.GetModel(u)) {
        if (const std::string strText = rOld.GetCleanDescription(); !strText.empty())
            mrProject.SetModelDescription(strText, u);
        // A failed refit is reported inside and does not make the recreation fail; the model
        // remains in the project.
        RefitModel(rOld, u, pProgress);
    }
    if (rDependent.miHierarchicalParts != 0)
        HierarchicalExport(iOld, u, rDependent.miHierarchicalParts, rDatasetMap);
    return true;
}

void RecreateBatchLevel::AddNewBatchConditionDatasets(std::vector<int>& rDatasets, const Dependents& rDependent) const
{
    // The observation IDs are missing for models that were not batch-level models, and then there
    // is nothing to compare with.
    if (!IsBatchLevelList(rDatasets, mrProject) || !rDependent.mpObservationIDs)
        return;
    const auto hasType = [&](int d, int flag) {
        const auto pInfo = mrProject.GetDataSetInfo(d);
        return pInfo && (pInfo->GetDataType() & flag) != 0;
    };
    // A model that used no batch conditions before does not get any now.
    if (std::none_of(rDatasets.begin(), rDatasets.end(), [&](int d) { return hasType(d, kBatchCondition); }))
        return;
    // Sorted for the binary search below.
    std::vector<unsigned int> oldObs(rDependent.mpObservationIDs->begin(), rDependent.mpObservationIDs->end());
    std::sort(oldObs.begin(), oldObs.end());
    std::set<unsigned int> newObs;
    std::set<unsigned int> oldVars;
    // Collects the batches the old model did not have and the condition variables it already uses.
    // With old observations 1, 2, 3 and a batch-level dataset of 2, 3, 4, only 4 is new.
    for (const int d : rDatasets) {
        const auto pInfo = mrProject.GetDataSetInfo(d);
        if (!pInfo)
            continue;
        if (pInfo->GetDataType() & kBatchLevel)
            for (const unsigned int id : ObservationIDs(*pInfo))
                if (!std::binary_search(oldObs.begin(), oldObs.end(), id))
                    newObs.insert(id);
        if (pInfo->GetDataType() & kBatchCondition)
            for (const unsigned int id : pInfo->GetVarIDs())
                oldVars.insert(id);
    }
    if (newObs.empty())
        return;
    for (int k = 1; k <= mrProject.GetNumDataSets(); ++k) {
        const int d = mrProject.GetDataSetNumber(k);
        const auto pInfo = mrProject.GetDataSetInfo(d);
        if (!pInfo || (pInfo->GetDataType() & kBatchCondition) == 0 ||
            std::find(rDatasets.begin(), rDatasets.end(), d) != rDatasets.end())
            continue;
        const auto ids = ObservationIDs(*pInfo);
        const auto vars = pInfo->GetVarIDs();
        // A further condition dataset is added only if it covers a new batch and shares a
        // condition variable with the datasets already chosen. This brings in the conditions of
        // added batches without pulling in unrelated ones.
        const bool bNewObs = std::any_of(ids.begin(), ids.end(), [&](unsigned int u) { return newObs.count(u); });
        const bool bCommon = std::any_of(vars.begin(), vars.end(), [&](unsigned int u) { return oldVars.count(u); });
        if (bNewObs && bCommon)
            rDatasets.push_back(d);
    }
}

bool RecreateBatchLevel::SetupWorkset(WorksetSpec& rNew, const WorksetSpec& rOld, const std::string& strModelName,
                                      const NumberMap& rModelMap)
{
    std::string strRemarks;
    std::map<unsigned int, unsigned int> rebound; // old variable -> the one of its name now
    rNew.Clear();
    // Must precede the lookups by name, which would otherwise search for variables under the old
    // model numbers.
    FixBLVariableNames(rModelMap);
    const NCVariables& vars = std::as_const(mrProject).GetVariables();
    const auto pIndex = vars.GetInfosByUserID(1);

    // Copying the terms is all or nothing: the first term that cannot be rebuilt ends the loop,
    // and the default layout is used instead.
    bool bCopied = true;
    for (int k = 1; k <= rOld.SizeTerms() && bCopied; ++k) {
        const ModelTerm* pOldTerm = rOld.GetModelTerm(k);
        if (!pOldTerm) {
            bCopied = false;
            break;
        }
        auto pTerm = std::make_unique<ModelTerm>(*pOldTerm);
        const NCUIntVector& mothers = pOldTerm->GetMotherVariables();
        NCUIntVector ids(mothers.Size());
        bool bQualitative = false;
        for (int m = 1; m <= mothers.Size() && bCopied; ++m) {
            // The way from old to new variable goes through the name: old ID to recorded name,
            // name to the variable that bears it now. A gap at either end means the term cannot be
            // rebuilt.
            const auto it = mOldIDToNameMap.find(mothers[m]);
            const VarObsInfo* pFound = it == mOldIDToNameMap.end() ? nullptr : pIndex->GetInfo(it->second.c_str());
            const VariableInfo* pVar = pFound ? pFound->AsVariableInfo() : nullptr;
            if (!pVar) {
                bCopied = false;
                break;
            }
            ids(m) = pVar->GetUniqueID();
            // Remembered for the exclusion rules, which refer to the same variables by their old
            // IDs.
            rebound[mothers[m]] = ids[m];
            bQualitative = bQualitative || pVar->AsQualitativeVariableInfo() != nullptr;
        }
        if (!bCopied)
            break;
        pTerm->SetMotherVariables(&ids, &vars);
        // Read before AddTerm, because release() empties the pointer.
        const bool bLagged = pTerm->HasLags();
        const int iPosition = rNew.AddTerm(pTerm.release(), rOld.GetBlock(k));
        if (iPosition < 1) {
            bCopied = false;
            break;
        }
        // Scale is copied only for terms of a single variable, and the transform only if that
        // variable is neither lagged nor qualitative.
        if (mothers.Size() == 1) {
            rNew.SetScale(iPosition, rOld.GetScale(k));
            if (!bLagged && !bQualitative)
                rNew.SetTransform(iPosition, rOld.GetTransform(k));
        }
    }
    if (!bCopied) {
        CopyVariabelSettings(rNew, rOld);
        strRemarks += dv3::gettext("The variables in the new model are different from the original "
                                   "one.\nSettings has been copied as far as possible.\n");
    }

    // The rules go with the terms, on the variables found by name.
    ExcludeValuesContainer rules;
    // Without a complete copy of the terms the rebound map may have gaps, so the rules are not
    // tried at all. One rule that fails to bind discards the whole set, which avoids a model with
    // only part of its rules.
    bool bRulesBound = strRemarks.empty();
    for (int k = 1; bRulesBound && k <= rOld.GetExcludeValues().Size(); ++k) {
        ExcludeStruct rule(rOld.GetExcludeValues()[k]);
        bRulesBound = rule.mColumnTerm.UpdateIDs(rebound);
        rules.AppendExcludedValues(rule);
    }
    if (bRulesBound)
        rNew.SetExcludeValuesContainer(&rules);
    else if (rOld.GetExcludeValues().Size() > 0)
        strRemarks += dv3::gettext("Cropping and winsorising has not been copied to the new model.");

    const auto pOldData = rOld.GetDataContainer();
    const auto pNewData = rNew.GetDataContainer();
    if (pOldData && pNewData) {
        const auto oldIDs = ObservationIDs(*pOldData);
        std::set<unsigned int> excluded;
        const NCIntVector& selection = rOld.GetObservations();
        // The selection holds positions counted from 1, which mean nothing in the new data, so it
        // is turned into the IDs of the observations left out. Equal sizes mean that none was left
        // out.
        if (selection.Size() != oldIDs.Size()) {
            std::set<int> kept(selection.begin(), selection.end());
            for (int i = 1; i <= oldIDs.Size(); ++i)
                if (kept.count(i) == 0)
                    excluded.insert(oldIDs[i]);
        }
        const auto newIDs = ObservationIDs(*pNewData);
        std::vector<int> positions;
        // Everything not excluded before is selected, new observations included. Old IDs 11, 12,
        // 13 with selection 1, 3 exclude 12; for new IDs 12, 13, 14 the chosen positions are 2 and
        // 3.
        for (int i = 1; i <= newIDs.Size(); ++i)
            if (excluded.count(newIDs[i]) == 0)
                positions.push_back(i);
        NCIntVector chosen(static_cast<int>(positions.size()));
        for (size_t i = 0; i < positions.size(); ++i)
            chosen(static_cast<int>(i) + 1) = positions[i];
        rNew.SetObservations(&chosen);

        if (const NCIntVector* pOldClasses = rOld.GetObsClasses()) {
            // Classes move by observation ID from old to new position; if an ID occurs twice in
            // the new data, its first position counts. Observations without an old counterpart
            // keep class 0.
            std::map<unsigned int, int> newPosition;
            for (int i = 1; i <= newIDs.Size(); ++i)
                newPosition.emplace(newIDs[i], i);
            NCIntVector classes(newIDs.Size());
            for (int i = 1; i <= classes.Size(); ++i)
                classes(i) = 0;
            for (int i = 1; i <= pOldClasses->Size() && i <= oldIDs.Size(); ++i)
                if (const auto it = newPosition.find(oldIDs[i]); it != newPosition.end())
                    classes(it->second) = (*pOldClasses)[i];
            rNew.SetClasses(&classes);
            rNew.SetClassNames(rOld.GetClasses());
            strRemarks += dv3::gettext("New observations has not been assigned to classes.\n");
        }
    }
    if (!strRemarks.empty())
        Report("Model " + strModelName + "\n" + strRemarks + "\n");
    // Any remark counts as an incomplete copy, and ReCreateModel then leaves the model unfitted.
    return strRemarks.empty();
}

void RecreateBatchLevel::RefitModel(const ModelInfo& rOld, int iModel, NCProgress* pProgress)
{
    const auto pModel = mrProject.GetModel(iModel);
    const auto pNew = mrProject.GetModelInfo(iModel);
    if (!pModel || !pNew)
        return;
    try {
        // The low byte holds the kind of model without its class code. The component counts of the
        // old model are reused only when the complete types agree; otherwise the model is fitted
        // automatically.
        const unsigned int uKind = pNew->meModelType & 0xFFu;
        if ((uKind & (8u | 16u)) != 0 && rOld.meModelType == pNew->meModelType) {
            // The second-stage components are passed separately and therefore taken off the
            // totals: three X-side orthogonal components, one of them second stage, are passed as
            // 2 and 1.
            if (auto* pO2PLS = dynamic_cast<NCO2PLSModel*>(pModel.get()))
                pO2PLS->Fit(pProgress, rOld.SizePredictiveComponents(),
                            rOld.SizeXSideOrthogonalComponents() - rOld.miNumXOrthogonalSecondStage,
                            rOld.SizeYSideOrthogonalComponents() - rOld.miNumYOrthogonalSecondStage,
                            rOld.miNumXOrthogonalSecondStage, rOld.miNumYOrthogonalSecondStage);
        } else if (auto* pOnion = dynamic_cast<OnionModel*>(pModel.get());
                   pOnion && rOld.meModelType == pNew->meModelType) {
            // Zero components is a state of its own that has to be set; the loop below would never
            // run for it.
            if (rOld.SizeComponents() == 0) {
                pOnion->SetZeroComponentModel();
            } else {
                // A step that adds no component ends the fit.
                while (pOnion->GetComponents() < rOld.SizeComponents()) {
                    const int before = pOnion->GetComponents();
                    // The count is checked as well as the result, since a step that reports
                    // success without adding a component would otherwise repeat forever. The model
                    // then stays with fewer components than the old one.
                    if (!pOnion->NextComponent(pProgress, false, false) || pOnion->GetComponents() <= before)
                        break;
                }
                pOnion->PostFitSave(false);
            }
        } else {
            pModel->AutoFit(pProgress);
        }
    } catch (const Exception& e) {
        // A cancel of the fit is dropped like any other failure of it.
        Report(Filled("%1% is a model name", "Model %1% could not be fitted as the original: %2%\n", pNew->FormatName(),
                      e.Why(std::locale())));
    }
}

// ---- names of the snapshot ------------------------------------------------------------------------

int RecreateBatchLevel::LeadingModelNumber(const std::string& strText)
{
    int n = 0;
    for (const char c : strText) {
        if (c < '0' || c > '9')
            break;
        const int d = c - '0';
        // Tested before multiplying, so n never overflows. With a 32-bit int, 2147483647 is still
        // accepted, while for 2147483648 the last digit 8 gives a bound of 214748363, below n =
        // 214748364, and the result is 0. Zero also stands for text without a leading digit.
        if (n > (std::numeric_limits<int>::max() - d) / 10)
            return 0;
        n = n * 10 + d;
    }
    return n;
}

void RecreateBatchLevel::BatchLevelDSCreated(const NCDataContainerBase& rOld, const NumberMap& rModelMap)
{
    // If every model kept its number, the names are still right and nothing has to be rewritten.
    if (std::all_of(rModelMap.begin(), rModelMap.end(), [](const auto& e) { return e.first == e.second; }))
        return;
    for (const unsigned int id : rOld.GetVarIDs()) {
        const auto it = mOldIDToNameMap.find(id);
        if (it == mOldIDToNameMap.end())
            throw NCInternalError("RecreateBatchLevel::BatchLevelDSCreated");
        std::string& name = it->second;
        // The model number is looked for behind the last capital M of the name. Names with no M,
        // or with nothing after it, stay as they are.
        const auto p = name.rfind('M');
        if (p == std::string::npos || p + 1 >= name.size())
            continue;
        const int n = LeadingModelNumber(name.substr(p + 1));
        const auto m = rModelMap.find(n);
        // Only numbers with a valid successor are replaced; an entry of -1 leaves the name alone.
        // With 2 mapped to 5, a name ending in "M2" ends in "M5" afterwards.
        if (n > 0 && m != rModelMap.end() && m->second > 0)
            ReplaceFirst(name, ModelToken(n), ModelToken(m->second));
    }
}

void RecreateBatchLevel::HierarchicalDSCreated(const NCDataContainerBase& rOld, int iNewModel)
{
    const auto* pSummary = dynamic_cast<const NCDataSetInfo*>(&rOld);
    if (!pSummary)
        return;
    // For a hierarchical dataset the source ID is the number of the model it was exported from, so
    // the token to replace is known and need not be parsed from each name.
    const std::string strOld = ModelToken(static_cast<int>(pSummary->GetSourceID()));
    const std::string strNew = ModelToken(iNewModel);
    if (strOld == strNew)
        return;
    for (const unsigned int id : rOld.GetVarIDs()) {
        const auto it = mOldIDToNameMap.find(id);
        // Each variable of the dataset was recorded in the constructor; a missing one means the
        // snapshot does not fit this project.
        if (it == mOldIDToNameMap.end())
            throw NCInternalError("RecreateBatchLevel::HierarchicalDSCreated");
        ReplaceFirst(it->second, strOld, strNew);
    }
}

void RecreateBatchLevel::FixBLVariableNames(const NumberMap& rModelMap)
{
    const NCVariables& vars = std::as_const(mrProject).GetVariables();
    for (auto& [id, name] : mOldIDToNameMap) {
        // The type is asked of the project under the old ID, so a name is adjusted only while that
        // variable still exists.
        const VariableInfo* pVar = vars.GetVariableInfo(id);
        if (!pVar || pVar->GetVariableType() != VariableInfo::PHASE_ITERATION_VARIABLE)
            continue;
        const auto p = name.rfind('M');
        const auto q = name.rfind('$');
        // At least one character is needed between the last M and the last dollar sign. In
        // "abcM3$" they are at 3 and 5, the text between them is "3", and with 3 mapped to 7 the
        // name becomes "abcM7$".
        if (p == std::string::npos || q == std::string::npos || p + 1 >= q)
            continue;
        const int n = LeadingModelNumber(name.substr(p + 1, q - p - 1));
        const auto m = rModelMap.find(n);
        if (n <= 0 || m == rModelMap.end() || m->second <= 0)
            continue;
        const std::string strFrom = ModelToken(n);
        // The last occurrence is replaced, because the number was read from the last M as well; an
        // equal token earlier in the name is not touched.
        const auto at = name.rfind(strFrom);
        if (at != std::string::npos)
            name.replace(at, strFrom.size(), ModelToken(m->second));
    }
}
