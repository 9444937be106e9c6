// The batch-level builder: its two constructors, the set-up shared by the
// dataset and prediction roads, and dataset creation (Execute).
#include "nc/batchlevel/CreateBatchLevel.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/DateTimeFormatter.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMisInt;

namespace
{
using IntVector = NCIntegralVector<int, kMisInt>;

void AppendInt(IntVector& v, int value)
{
    // Positions in these vectors are 1-based, so inserting at Size() + 1 appends.
    v.InsertValues(v.Size() + 1, 1, value);
}

bool HasPhaseIterations(const NCProject& rProject)
{
    return rProject.GetObservations().GetRawPhaseIterationID() > 0;
}

// Gives an empty name for a null observation, for a project without a batch series and for an
// observation with too few identifiers; all of these share one name in the lookups by name.
std::string BatchNameOf(const NCObservations& observations, const ObservationInfo* pInfo)
{
    const int iSeries = observations.GetRawBatchID();
    if (!pInfo || iSeries < 1 || static_cast<int>(pInfo->GetUserIDs().size()) < iSeries)
        return {};
    return pInfo->GetUserID(iSeries);
}

// Accepts a null handle, which means there is nothing to cancel.
void CheckCancel(NCProgress* pProgress)
{
    if (pProgress && pProgress->IsBreakPressed())
        throw CancelException();
}

std::string TimeStamp()
{
    const DvTimeUtl::DateTimeFormatter formatter(static_cast<DvTimeUtl::EParseType>(0), std::string());
    return DatasetText::Fill("[%1%]", {formatter.Format(boost::posix_time::second_clock::local_time())});
}

// Whether the type code is an OPLS kind whose scores are not batch-level scores.
bool IsOPLSKind(unsigned int uType)
{
    // The first test compares the whole low byte, the other two test single bits: 12 qualifies
    // through bit 8, while 5 does not qualify at all.
    return (uType & 0xFFu) == 4u || (uType & 8u) != 0 || (uType & 16u) != 0;
}

UserCommMessage Caption()
{
    return UserCommMessage(ExceptionMessage("Dialog caption", "Create Batch Level"));
}
} // namespace

// ---- construction ------------------------------------------------------------------------------

CreateBatchLevel::CreateBatchLevel(NCProject& rProject, CreateBatchLevelComponents& rComponents)
    : mrProject(rProject), mrComponents(rComponents)
{
    // Checked first because the next statement dereferences the front model. mrComponents is a
    // reference to the caller's object, which must therefore outlive the builder and is changed by
    // Execute.
    DV_PRECONDITION_MSG(!mrComponents.mModelsVec.empty() && mrComponents.mModelsVec.front(),
                        "!mrComponents.mModelsVec.empty()");
    // The container of the first model serves as the source data for every phase of the recipe.
    const int iFirst = mrComponents.mModelsVec.front()->GetModelNumber();
    mpDataContainer = mrProject.GetFullModelDataContainer(iFirst);
    if (!mpDataContainer)
        throw NCError(ExceptionMessage("Dataset could not be loaded."));
    // Has to follow the loading of the container, which RecipeVarAliases reads.
    miNumVarAliases = RecipeVarAliases();
}

int CreateBatchLevel::RecipeVarAliases() const
{
    // Entry 12 of the project options: batch-level variables may carry the
    // secondary identifier series of their source data.
    const int nSeries = static_cast<int>(mpDataContainer->GetUsedVarAliases().size());
    // The primary series does not count as an alias, so fewer than two series leave nothing to
    // carry.
    if (mrProject.GetProjectOptions().mu12 == 0 || nSeries < 2)
        return 0;
    const auto pBatches = mpDataContainer->GetBatchInfoVector();
    // Secondary identifiers are carried if the batches have condition IDs or if some component has
    // a type that sorts after SCORES. With three series in use the result is then 2.
    bool bCarries = pBatches && pBatches->GetBatchConditionIDs().Size() > 0;
    for (size_t m = 0; !bCarries && m < mrComponents.mCreateBatchLevelInfoVector.size(); ++m)
        for (const BatchLevelComponent& c : mrComponents.mCreateBatchLevelInfoVector[m].mvComponents)
            if (c.meType > BatchLevelComponent::SCORES) {
                // The break leaves the inner loop, and the flag in the outer condition ends the
                // search.
                bCarries = true;
                break;
            }
    return bCarries ? nSeries - 1 : 0;
}

// Members are initialised in declaration order, so mpOwnedComponents must be declared ahead of
// mrComponents, which is bound to the object it owns. Here the models come from the finished
// dataset instead of from a caller's recipe.
CreateBatchLevel::CreateBatchLevel(NCProject& rProject, const NCDataContainerBase& rDatasetInfo,
                                   PredictionCachePtr pCache)
    : mrProject(rProject),
      miBatchLevelDatasetNumber(rDatasetInfo.GetNumber()),
      mpOwnedComponents(std::make_unique<CreateBatchLevelComponents>()),
      mrComponents(*mpOwnedComponents),
      mpPredictionCache(std::move(pCache))
{
    // The clamp keeps a negative dataset number from turning into a huge unsigned value.
    const auto sources = ModelUtilities::GetBatchLevelSourceModels(
        rProject, static_cast<unsigned int>(std::max(0, miBatchLevelDatasetNumber)), -1);
    if (sources.Size() == 0)
        throw NCError(ExceptionMessage("The batch level source models are no longer valid."));
    for (int i = 1; i <= sources.Size(); ++i) {
        auto pModel = std::dynamic_pointer_cast<const NCBatchModel>(rProject.GetModel(sources[i]));
        // A source that is no longer a phase model leaves the recipe unusable.
        if (!pModel)
            throw NCError(ExceptionMessage("The batch level source models are no longer valid."));
        mrComponents.mModelsVec.push_back(std::move(pModel));
    }
    mpDataContainer = mrProject.GetFullModelDataContainer(mrComponents.mModelsVec.front()->GetModelNumber());
    if (!mpDataContainer)
        throw NCError(ExceptionMessage("Dataset could not be loaded."));
    // Unlike RecipeVarAliases, this looks neither at the project option nor at the components: all
    // secondary series count.
    miNumVarAliases = std::max(0, static_cast<int>(mpDataContainer->GetUsedVarAliases().size()) - 1);
}

CreateBatchLevel::~CreateBatchLevel() = default;

// ---- set-up -------------------------------------------------------------------------------------

std::unique_ptr<VariableInfo> CreateBatchLevel::FindVariableInfo(int eType, int iContext, float fMaturity,
                                                                 unsigned int uSource)
{
    // Searches the existing variables in a ring and hands back a clone, so the caller owns the
    // result and the list stays untouched. Null means that no variable matches.
    const int n = static_cast<int>(mvecExistingVars.size());
    if (n == 0)
        return nullptr;
    const int iModel = mpModelInfo ? mpModelInfo->miModelNumber : 0;
    // These are the kinds that can be matched by context. A request with a context of 0 or more
    // for another kind finds nothing; a negative context switches the test off.
    const bool bContextKind = eType == 4 || eType == 14 || eType == 15 || (eType >= 17 && eType <= 20);
    const auto matches = [&](const VariableInfo& v) {
        if (v.GetVariableType() != eType || v.GetOriginModel() != iModel)
            return false;
        if (iContext >= 0 && (!bContextKind || v.GetContext() != iContext))
            return false;
        if (uSource != UNIQUEID_UNKNOWN && v.GetSourceVariable() != uSource)
            return false;
        // Maturity is compared exactly and just for kinds 4 and 5. Written as a negated equality,
        // the test also rejects NaN.
        if ((eType == 4 || eType == 5) && !(v.GetValueParameter() == fMaturity))
            return false;
        return true;
    };
    // The search resumes behind the last hit, which makes lookups in list order cheap. With n = 5
    // and a start of 3 the order is 3, 4, 0, 1, 2; a start equal to n wraps to 0, and the clamp
    // covers a list that is now shorter than the remembered position.
    const int start = std::clamp(miVarSearchStart, 0, n);
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (matches(*mvecExistingVars[static_cast<size_t>(i)])) {
            miVarSearchStart = i + 1;
            return std::unique_ptr<VariableInfo>(mvecExistingVars[static_cast<size_t>(i)]->Clone());
        }
    }
    return nullptr;
}

// Collects the identifier series that the new observations will carry, as project-wide series
// numbers in ascending order.
std::set<int> CreateBatchLevel::SetupObsAliases(const NCDataContainerBase& rContainer) const
{
    std::set<int> out;
    // A compound dataset takes the union over its member datasets; members without info are passed
    // over.
    if (const auto* pCompound = dynamic_cast<const FullCompoundDataset*>(&rContainer)) {
        for (int iDataset : pCompound->GetDatasets())
            if (const auto pInfo = mrProject.GetDataSetInfo(iDataset))
                out.insert(pInfo->GetUsedObsAliases().begin(), pInfo->GetUsedObsAliases().end());
    } else {
        out.insert(rContainer.GetUsedObsAliases().begin(), rContainer.GetUsedObsAliases().end());
    }
    const NCObservations& observations = mrProject.GetObservations();
    // The primary series is added whatever the sources use, since InitDatasetComponents demands 1
    // as the smallest entry.
    out.insert(1);
    if (observations.GetRawBatchID() > 0)
        out.insert(observations.GetRawBatchID());
    // Without phase iterations the phase series is dropped even if a source uses it. With them
    // both the phase and the iteration series are kept.
    if (observations.GetRawPhaseIterationID() <= 0) {
        out.erase(observations.GetRawPhaseID());
    } else {
        if (observations.GetRawPhaseID() > 0)
            out.insert(observations.GetRawPhaseID());
        out.insert(observations.GetRawPhaseIterationID());
    }
    // A 0 is no series number, and it would sort ahead of 1 and fail the precondition in
    // InitDatasetComponents.
    out.erase(0);
    return out;
}

void CreateBatchLevel::InitDatasetComponents(DatasetComponents& rComponents, const std::set<int>& obsAliases) const
{
    // The set is ordered, so looking at its first element is enough to know that the primary
    // series leads the labels.
    DV_PRECONDITION_MSG(!obsAliases.empty() && *obsAliases.begin() == 1,
                        "!rObsAliases.empty() && *rObsAliases.begin() == 1");
    const NCVariables& variables = mrProject.GetVariables();
    const NCObservations& observations = mrProject.GetObservations();
    rComponents.mpDataMatrix = std::make_unique<NCDataMatrix<float>>();
    rComponents.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    rComponents.mpObservationInfos = std::make_unique<DatasetComponents::ObservationInfoList>();
    auto pVarLabels = std::make_unique<DatasetComponents::LabelList>();
    // The order is fixed: primary ID, the three "$" labels, then the secondary series from 2
    // upwards. With miNumVarAliases = 2, series 2 and 3 become labels 5 and 6.
    pVarLabels->push_back(dv3::pgettext("Name of primary variable IDs", "Variable ID"));
    pVarLabels->push_back("$PhaseID");
    pVarLabels->push_back("$MaturityID");
    pVarLabels->push_back("$SourceID");
    for (int k = 2; k <= miNumVarAliases + 1; ++k)
        pVarLabels->push_back(variables.GetIDLabelRaw(k));
    rComponents.mpVariableLabels = std::move(pVarLabels);

    auto pObsLabels = std::make_unique<DatasetComponents::LabelList>();
    auto pSettings = std::make_unique<BatchImportSettings>();
    pSettings->meProjectType = static_cast<BatchImportSettings::EProjectType>(3);
    // The settings refer to positions in the new label list, not to the project's series numbers.
    // For the series {1, 3, 5} with batch series 3, miBatchSeries becomes 2.
    int iPosition = 0;
    for (int iSeries : obsAliases) {
        ++iPosition;
        pObsLabels->push_back(iSeries == 1 ? dv3::pgettext("Name of primary observation IDs", "Observation ID")
                                           : observations.GetIDLabelRaw(iSeries));
        // Independent tests rather than an else chain, so one series can fill several roles.
        if (iSeries == observations.GetRawBatchID())
            pSettings->miBatchSeries = iPosition;
        if (iSeries == observations.GetRawUnitID())
            pSettings->miUnitSeries = iPosition;
        if (iSeries == observations.GetRawPhaseID())
            pSettings->miPhaseSeries = iPosition;
        if (iSeries == observations.GetRawPhaseIterationID())
            pSettings->miPhaseIterationSeries = iPosition;
    }
    // Added behind the identifier series, so it shifts none of the positions stored in the
    // settings.
    pObsLabels->push_back(dv3::pgettext("Name of number observation IDs", "Number"));
    rComponents.mpObservationLabels = std::move(pObsLabels);
    rComponents.mpBatchImportSettings = std::move(pSettings);
}

IntVector CreateBatchLevel::FindExcludedObservations(const ObservationInfoVector& rToConvert,
                                                     const ObservationInfoVector& rModelObservations) const
{
    // The result holds 1-based positions in rToConvert of the observations that lie outside the
    // model's run for the same batch name.
    IntVector out;
    const NCObservations& observations = mrProject.GetObservations();
    const auto pConvertBegins = BatchUtilities::GetBatchBeginnings(observations, rToConvert);
    const auto pModelBegins = BatchUtilities::GetBatchBeginnings(observations, rModelObservations);
    // Without batch beginnings on either side no run can be compared, and nothing is reported as
    // excluded.
    if (!pConvertBegins || !pModelBegins)
        return out;
    // The model's run of each batch name (the last run wins).
    std::map<std::string, std::pair<int, int>> modelRuns;
    for (int b = 1; b <= pModelBegins->Size(); ++b) {
        const int first = (*pModelBegins)[b];
        // A run ends just before the next beginning, the last one at the end of the list.
        // Beginnings 1, 4, 9 over 12 observations give 1-3, 4-8 and 9-12.
        const int last = b < pModelBegins->Size() ? (*pModelBegins)[b + 1] - 1 : rModelObservations.Size();
        modelRuns[BatchNameOf(observations, rModelObservations[first])] = {first, last};
    }
    std::vector<std::pair<unsigned int, int>> sorted;
    for (int i = 1; i <= rModelObservations.Size(); ++i)
        if (const ObservationInfo* p = rModelObservations[i])
            sorted.emplace_back(p->GetUniqueID(), i);
    // Sorted by unique ID and then by position, so that each observation below is found by binary
    // search instead of a scan.
    std::sort(sorted.begin(), sorted.end());
    for (int b = 1; b <= pConvertBegins->Size(); ++b) {
        const int first = (*pConvertBegins)[b];
        const int last = b < pConvertBegins->Size() ? (*pConvertBegins)[b + 1] - 1 : rToConvert.Size();
        const auto it = modelRuns.find(BatchNameOf(observations, rToConvert[first]));
        // A batch name that the model does not know adds nothing to the result; its observations
        // are not listed as excluded.
        if (it == modelRuns.end())
            continue;
        for (int i = first; i <= last; ++i) {
            const ObservationInfo* p = rToConvert[i];
            const unsigned int uID = p ? p->GetUniqueID() : 0u;
            // Positions start at 1, so the pair with position 0 sorts ahead of every entry of that
            // ID and the search lands on the lowest position.
            const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(uID, 0));
            const bool bInRun = found != sorted.end() && found->first == uID && found->second >= it->second.first &&
                                found->second <= it->second.second;
            if (!bInRun)
                AppendInt(out, i);
        }
    }
    return out;
}

// ---- column order --------------------------------------------------------------------------------

void CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder(std::vector<BatchLevelComponent>& rComponents,
                                                        const std::set<unsigned int>& extra)
{
    // Refuses unknown component types before anything is moved, because the comparison below has
    // no rule for them.
    for (const auto& c : rComponents)
        if (c.meType != BatchLevelComponent::DURATION && c.meType != BatchLevelComponent::END_POINT &&
            c.meType != BatchLevelComponent::SCORES && c.meType != BatchLevelComponent::RAWDATA &&
            c.meType != BatchLevelComponent::SUMMARY)
            throw InvalidOperationException("CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder");
    // Duplicates are refused before sorting, so that the ordering stays strict.
    for (size_t i = 0; i < rComponents.size(); ++i)
        for (size_t j = i + 1; j < rComponents.size(); ++j) {
            const auto& a = rComponents[i];
            const auto& b = rComponents[j];
            // Components of different types cannot collide; the checks below apply within one
            // type.
            if (a.meType != b.meType)
                continue;
            if (a.meType == BatchLevelComponent::DURATION)
                throw NCInternalError("CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder",
                                      ExceptionMessage("There should only be one duration for each phase."));
            if (a.meType == BatchLevelComponent::END_POINT)
                throw NCInternalError("CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder",
                                      ExceptionMessage("There should only be one endpoint for each phase."));
            if (a.meType == BatchLevelComponent::SCORES && a.GetComponent() == b.GetComponent())
                throw NCInternalError("CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder",
                                      ExceptionMessage("r1.GetComponent() != r2.GetComponent()"));
            if (a.meType == BatchLevelComponent::RAWDATA && a.GetVariableID() == b.GetVariableID())
                throw NCInternalError("CreateBatchLevel::ReOrderInKALTRA14CompatibelOrder",
                                      ExceptionMessage("r1.GetVariableID() != r2.GetVariableID()"));
        }
    std::sort(rComponents.begin(), rComponents.end(),
              [&](const BatchLevelComponent& r1, const BatchLevelComponent& r2) {
                  // The numeric order of the type enumeration decides first, so renumbering it
                  // would change the column order of new datasets.
                  if (r1.meType != r2.meType)
                      return r1.meType < r2.meType;
                  switch (r1.meType) {
                  case BatchLevelComponent::SCORES:
                      return r1.GetComponent() < r2.GetComponent();
                  case BatchLevelComponent::RAWDATA: {
                      // Variables in extra go behind the other raw data, and each group is sorted
                      // by ID. IDs 7, 3, 5 with extra {3} end as 5, 7, 3.
                      const bool e1 = extra.count(r1.GetVariableID()) > 0, e2 = extra.count(r2.GetVariableID()) > 0;
                      if (e1 != e2)
                          return !e1;
                      return r1.GetVariableID() < r2.GetVariableID();
                  }
                  case BatchLevelComponent::SUMMARY:
                      if (r1.miSummaryType != r2.miSummaryType)
                          return r1.miSummaryType < r2.miSummaryType;
                      return r1.GetVariableID() < r2.GetVariableID();
                  // DURATION and END_POINT occur at most once after the checks above, so this is
                  // reached just for an element against itself, where a strict ordering has to
                  // answer false.
                  default:
                      return false;
                  }
              });
}

// A variable counts as existing when its primary ID is already known to the project. The positions
// returned are 1-based and ascending, and Execute relies on that order when it splits the columns.
IntVector CreateBatchLevel::GetExistingVariables(const VariableInfos& rInfos) const
{
    IntVector out;
    const auto pIndex = mrProject.GetVariables().GetInfosByUserID(1);
    for (size_t i = 0; i < rInfos.size(); ++i)
        if (pIndex && rInfos[i] && pIndex->GetInfo(rInfos[i]->GetUserID(1).c_str()))
            AppendInt(out, static_cast<int>(i) + 1);
    return out;
}

// ---- the import log ----------------------------------------------------------------------------

void CreateBatchLevel::SetLogText(const std::shared_ptr<NCDataSet>& pDataset) const
{
    // Phases with equal records are described together. The record of each model is read by index,
    // so there must be at least as many records as models, which Execute checks up front.
    DV_PRECONDITION_MSG(pDataset, "pDataset");
    std::string text = TimeStamp() + "\n\n";
    std::vector<std::string> numbers;
    for (const auto& pModel : mrComponents.mModelsVec)
        numbers.push_back(std::to_string(pModel->GetModelNumber()));
    text += DatasetText::Fill(dv3::gettext("Batch level dataset created using model %1%.\n\n"),
                              {DvStdString::FormatStringVector(numbers, ", ", " and ")});
    text += dv3::pgettext("A list of models will follow", "The dataset was created using:\n");

    const size_t n = mrComponents.mModelsVec.size();
    // Marks phases that have already been described. Records A, B, A without raw data give one
    // paragraph for the first and third phase, then one for the second.
    std::vector<bool> placed(n, false);
    const auto pContainer = mrProject.GetModelDataContainer(mrComponents.mModelsVec.front()->GetModelNumber());
    for (size_t i = 0; i < n; ++i) {
        if (placed[i])
            continue;
        placed[i] = true;
        std::vector<size_t> group{i};
        const CreateBatchLevelInfo& rRecord = mrComponents.mCreateBatchLevelInfoVector[i];
        // A phase with raw data gets a paragraph of its own, even if another record is equal to
        // it.
        if (!rRecord.Find(BatchLevelComponent::RAWDATA))
            for (size_t j = i + 1; j < n; ++j)
                if (!placed[j] && mrComponents.mCreateBatchLevelInfoVector[j] == rRecord) {
                    placed[j] = true;
                    group.push_back(j);
                }
        std::vector<std::string> members;
        for (size_t k : group) {
            const int iModel = mrComponents.mModelsVec[k]->GetModelNumber();
            members.push_back(
                DatasetText::Fill(dv3::pgettext("%1%=a model name, %2%=a model number", "%1% (model %2%)"),
                                  {ModelUtilities::GetPhaseName(mrProject, iModel), std::to_string(iModel)}));
        }
        text += DatasetText::Fill(dv3::pgettext("A phase in a batch", "\nPhase: %1%\n"),
                                  {DvStdString::FormatStringVector(members, ", ", " and ")});
        std::string log = rRecord.GetLog(pContainer);
        // An empty log still gets a line, worded for one phase or for several, so that no phase
        // heading stands without text.
        if (log.empty())
            log = group.size() == 1
                      ? dv3::pgettext("phase(s) in a batch", "* Nothing was included from this phase\n")
                      : dv3::pgettext("phase(s) in a batch", "* Nothing was included from these phases\n");
        text += log;
    }
    text += "\n";
    pDataset->SetImportLog(text.c_str());
}

// ---- Execute -----------------------------------------------------------------------------------

void CreateBatchLevel::ExecuteOneModel(size_t i, DatasetComponents& rComponents,
                                       const NCFullDataContainerBase& rContainer, const std::set<unsigned int>& extra,
                                       NCProgress* pProgress)
{
    // Adds the columns of one phase to the shared matrix and variable list. Execute calls it once
    // per model, in model order, with the same components.
    const auto& pModel = mrComponents.mModelsVec[i];
    const ModelPredictionBasePtr pP = pModel;
    // A model without observations contributes no columns and does not lay out the rows either.
    if (pModel->SizeObservations() < 1)
        return;
    NCDataMatrix<float>& rData = *rComponents.mpDataMatrix;
    // The rows are laid out once, by the first model that has observations; later models find a
    // filled matrix and add to the same rows.
    if (rData.SizeRows() == 0)
        AddBatches(pP, &rData, rComponents.mpObservationInfos.get(), SetupObsAliases(rContainer), rContainer, true);
    const auto varIDs = rContainer.GetVarIDs();
    // Stands ahead of the component loop, which dereferences mpModelInfo and adds components for
    // this model.
    CacheModelData(pP, varIDs, rContainer.GetBatchInfoVector(), *pModel, IntVector());
    CreateBatchLevelInfo& rRecord = mrComponents.mCreateBatchLevelInfoVector[i];
    // A builder-wide switch that is set anew for each model, so one phase's choice does not leak
    // into the next.
    mbUseAverageBatch = rRecord.mbUseAverageBatch;
    // Sorts the record in place, so the import log and the recipe stored with the model follow the
    // column order as well.
    ReOrderInKALTRA14CompatibelOrder(rRecord.mvComponents, extra);
    VariableInfos& rInfos = *rComponents.mpVariableInfos;
    const EndPointData endPoint{varIDs, rContainer.GetObservationInfoVector(), ContainerData(rContainer), nullptr};
    for (const BatchLevelComponent& c : rRecord.mvComponents) {
        CheckCancel(pProgress);
        // The exception ends the whole build, not just this phase, and it comes before any dataset
        // has been created.
        if (c.meType == BatchLevelComponent::SCORES && IsOPLSKind(mpModelInfo->meModelType))
            throw NCError(ExceptionMessage("Scores from an OPLS model cannot be used in batch level."));
        AddComponent(c, rData, rInfos, pP, *pModel, rContainer, endPoint);
    }
}

std::vector<std::shared_ptr<NCDataSet>> CreateBatchLevel::Execute(NCProgress* pProgress)
{
    const size_t nModels = mrComponents.mModelsVec.size();
    // Model i is built from record i: a model without its record is refused,
    // records beyond the models are not read.
    if (mrComponents.mCreateBatchLevelInfoVector.size() < nModels)
        throw NCError(ExceptionMessage("The batch level recipe holds {1} records for {2} models.") %
                      static_cast<int>(mrComponents.mCreateBatchLevelInfoVector.size()) % static_cast<int>(nModels));
    if (pProgress) {
        // The range is one longer than the model count and the loop sets 0 to nModels - 1, so the
        // bar still has room while the dataset is created and saved.
        pProgress->SetRangeInternal(0.0f, static_cast<float>(nModels + 1));
        pProgress->SetText(dv3::gettext("Creating batch level dataset"));
    }
    const NCFullDataContainerBase& rContainer = *mpDataContainer;
    // Checked once here, since both roads below depend on it and ExecuteOneModel passes the batch
    // information on unchecked.
    if (!rContainer.GetBatchInfoVector())
        throw NCError(ExceptionMessage("Batch information is missing in the dataset."));
    // Builders made in ExecutePerPhase call Execute again; one that holds a single model fails the
    // nModels test and continues below, which ends the recursion.
    if (HasPhaseIterations(mrProject) && nModels >= 2)
        return ExecutePerPhase(pProgress);

    DatasetComponents components;
    InitDatasetComponents(components, SetupObsAliases(rContainer));
    const std::set<unsigned int> extra = mrComponents.GetExtraVariables(mrProject);
    for (size_t i = 0; i < nModels; ++i) {
        // A refused progress value is treated like a pressed cancel button.
        if (pProgress && (!pProgress->SetValueInternal(static_cast<float>(i)) || pProgress->IsBreakPressed()))
            throw CancelException();
        ExecuteOneModel(i, components, rContainer, extra, pProgress);
    }
    CheckCancel(pProgress);

    NCDataMatrix<float>& rData = *components.mpDataMatrix;
    VariableInfos& rInfos = *components.mpVariableInfos;
    // Known variables are detected after all columns have been built, and before the project is
    // changed.
    const IntVector existing = GetExistingVariables(rInfos);
    // The comparison also holds for 0 of 0, so a build that produced no columns stops here instead
    // of creating an empty dataset.
    if (existing.Size() == static_cast<int>(rInfos.size()))
        throw NCError(ExceptionMessage("The batch level dataset was not created. All selected variables already "
                                       "exist in another batch level dataset."));
    if (existing.Size() > 0) {
        IntVector kept;
        // Walks columns and existing positions side by side, which works because existing is
        // ascending. Five columns with existing {2, 4} keep 1, 3 and 5.
        for (int c = 1, e = 1; c <= rData.SizeColumns(); ++c) {
            if (e <= existing.Size() && existing[e] == c) {
                ++e;
                continue;
            }
            AppendInt(kept, c);
        }
        // The dropped columns are turned back into components, grouped by their model, and removed
        // from the records, so that log and stored recipe list what was really created. This must
        // run before the variable infos are erased.
        std::map<int, std::set<BatchLevelComponent>> dropped;
        for (int e = 1; e <= existing.Size(); ++e) {
            const VariableInfo& rInfo = *rInfos[static_cast<size_t>(existing[e] - 1)];
            dropped[rInfo.GetOriginModel()].insert(BatchLevelComponent(rInfo));
        }
        for (size_t i = 0; i < nModels; ++i) {
            const auto it = dropped.find(mrComponents.mModelsVec[i]->GetModelNumber());
            if (it == dropped.end())
                continue;
            auto& rList = mrComponents.mCreateBatchLevelInfoVector[i].mvComponents;
            rList.erase(std::remove_if(rList.begin(), rList.end(),
                                       [&](const BatchLevelComponent& c) { return it->second.count(c) > 0; }),
                        rList.end());
        }
        UserComm::GetUserComm()->InformUser(
            UserCommMessage(
                ExceptionMessage("{1} variable already exists in another batch level dataset and was not recreated.",
                                 "{1} variables already exist in another batch level dataset and were not recreated.",
                                 existing.Size()) %
                existing.Size()),
            Caption(), 0);
        // Matrix and variable list have to lose the same positions, or names and values would no
        // longer line up.
        rData.ReduceColumns(kept);
        // Erasing from the back keeps the remaining positions valid: for {2, 4} index 3 goes
        // first, then index 1.
        for (int e = existing.Size(); e >= 1; --e)
            rInfos.erase(rInfos.begin() + (existing[e] - 1));
    }

    // One phase entry per model, in model order, including models that added no columns.
    auto pPhases = std::make_unique<ClassInfoVector>();
    for (const auto& pModel : mrComponents.mModelsVec)
        pPhases->push_back(
            std::make_shared<ClassInfo>(ModelUtilities::GetPhaseName(mrProject, pModel->GetModelNumber())));
    components.mstrName = mrComponents.mstrName;
    const auto pFirstInfo = mrProject.GetModelInfo(mrComponents.mModelsVec.front()->GetModelNumber());
    // A first model without info gives group 0.
    const unsigned int uGroup = pFirstInfo ? pFirstInfo->muWorksetID : 0u;
    auto pDataset = mrProject.CreateDataset(&components, true, -1);
    if (!pDataset)
        throw NCError(ExceptionMessage("Failed to create dataset."));
    pDataset->SetPhaseInfoVector(pPhases.get());
    pDataset->SetSource(NCDataContainerBase::eBatchLevel, uGroup);
    // Comes after the pruning above, so the log does not mention variables that were dropped.
    SetLogText(pDataset);
    // The dataset is saved before the models are told about it; if this fails, no model info
    // refers to the new dataset.
    if (!mrProject.Save())
        throw NCError(ExceptionMessage("The project could not be saved."));

    const unsigned int uNumber = static_cast<unsigned int>(pDataset->GetNumber());
    for (size_t i = 0; i < nModels; ++i) {
        // Changes are made on a copy and take effect through SaveModelInfo. A model without info
        // is skipped, and the others are still updated.
        auto pInfo = mrProject.GetModelInfoCopy(mrComponents.mModelsVec[i]->GetModelNumber());
        if (!pInfo)
            continue;
        // A snapshot of the record after sorting and pruning; later changes to the recipe do not
        // reach it.
        const auto pRecord = std::make_shared<const CreateBatchLevelInfo>(mrComponents.mCreateBatchLevelInfoVector[i]);
        // Datasets, names and records are parallel lists linked by position. A dataset name that
        // is not found is appended to all three, otherwise the entry at that position is replaced.
        const int pos = pInfo->mBatchLevelNames.FindString(pDataset->GetName().c_str(), false, 1);
        if (pos < 1) {
            pInfo->mBatchLevelDatasets.InsertValues(pInfo->mBatchLevelDatasets.Size() + 1, 1, uNumber);
            pInfo->mBatchLevelNames.InsertStrings(pInfo->mBatchLevelNames.Size() + 1, 1, "");
            pInfo->mBatchLevelInfos.push_back(pRecord);
        } else {
            // The position comes from the name list, so it is checked against the other two lists
            // before it is used on them. Note that pos is 1-based while mBatchLevelInfos is
            // indexed from 0.
            if (pInfo->mBatchLevelInfos.empty() || pos > static_cast<int>(pInfo->mBatchLevelInfos.size()) ||
                pos > pInfo->mBatchLevelDatasets.Size())
                throw NCError(ExceptionMessage(
                    "This batch evolution model was made by a develop version of this program. You will need to "
                    "re-create this batch evolution model to be able to create batch level datasets."));
            pInfo->mBatchLevelDatasets(pos) = uNumber;
            pInfo->mBatchLevelNames(pos, "");
            pInfo->mBatchLevelInfos[static_cast<size_t>(pos - 1)] = pRecord;
        }
        mrProject.SaveModelInfo(pInfo.get(), 32);
    }
    mrProject.Save();
    return {pDataset};
}

std::vector<std::shared_ptr<NCDataSet>> CreateBatchLevel::ExecutePerPhase(NCProgress* pProgress)
{
    // Builds one dataset per phase, each with its own builder, so a failure in one phase leaves
    // the datasets of the others in place.
    std::vector<std::shared_ptr<NCDataSet>> result;
    std::string errors;
    int nFailed = 0;
    for (size_t i = 0; i < mrComponents.mModelsVec.size(); ++i) {
        const auto pInfo = mrProject.GetModelInfo(mrComponents.mModelsVec[i]->GetModelNumber());
        // A model without info gets an empty phase name and is still tried.
        const std::string phase = pInfo ? pInfo->GetClassPhaseName(pInfo->miClassNumber) : std::string();
        // A sub-range the handle will not open is no cancel: the phase is
        // still built, and a cancel inside it ends that phase alone.
        if (pProgress)
            pProgress->PushSubRangeInternal(static_cast<float>(i), static_cast<float>(i + 1), "");
        try {
            CreateBatchLevelComponents sub(mrComponents, i, phase);
            // A phase without components is passed over silently: no dataset, no failure and no
            // message.
            if (!sub.mCreateBatchLevelInfoVector.front().mvComponents.empty()) {
                // The builder keeps a reference to sub, which therefore has to be declared before
                // it in the same scope.
                CreateBatchLevel builder(mrProject, sub);
                auto datasets = builder.Execute(pProgress);
                // Inserting at the front reverses the order: phases 1, 2, 3 return the datasets 3,
                // 2, 1.
                result.insert(result.begin(), datasets.begin(), datasets.end());
            }
        } catch (const Exception& e) {
            // A cancelled phase ends only its own build and is not a
            // failure; the next phase is still tried.
            if (!dynamic_cast<const CancelException*>(&e))
                ++nFailed;
            const std::string why = e.Why(std::locale());
            if (!why.empty())
                errors += why + "\n";
        }
        if (pProgress)
            pProgress->PopSubRange();
    }
    if (result.empty() && (nFailed > 0 || !errors.empty())) {
        // No phase was built and at least one failed: a failure, never an
        // empty success, even when no failure gave a reason.
        if (errors.empty())
            errors = dv3::gettext("No batch level dataset could be created for any phase.");
        throw Exception(ExceptionMessage("{1}") % errors);
    }
    // Reached with reasons when at least one phase was built; the finished datasets are returned
    // and the reasons are shown as information.
    if (!errors.empty()) {
        UserComm::GetUserComm()->InformUser(UserCommMessage(ExceptionMessage("{1}") % errors), Caption(), 0);
    }
    // Can be empty without an exception, for instance when no phase had components.
    return result;
}
