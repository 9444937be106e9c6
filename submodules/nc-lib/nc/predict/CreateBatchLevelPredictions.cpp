// Batch-level rows of prediction sets: each phase model predicts the new
// observations of its phase, and the column builders turn the predictions
// into the rows of the batch-level dataset the model was fitted on. Also
// the complement datasets of batches no phase model uses.
#include <algorithm>
#include <limits>
#include <optional>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "dvstream/MD5.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/dataset.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/ProjectPredictionEngine.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/DateTimeFormatter.h"
#include "utl/Locales.h"
#include "utl/ThreadKept.h"
#include "utl/UserComm.h"

using NCMissing::kMisInt;

namespace
{
using IntVector = NCIntegralVector<int, kMisInt>;
using UintVector = NCIntegralVector<unsigned int, 0u>;

// Positions in these vectors count from 1, so Size() + 1 is the place after the last value: with
// two values held, the new one goes to position 3.
void AppendRowInt(IntVector& v, int value)
{
    v.InsertValues(v.Size() + 1, 1, value);
}

// One phase's rows of the new data, through which the phase model predicts;
// it answers which batch-level kinds to compute as the data it came from do.
class CreateBatchLevelPredictionDataSource : public PredictionDataSource
{
public:
    // The origin is kept as a bare pointer and may be null; whoever passes it must keep it alive
    // as long as this source.
    CreateBatchLevelPredictionDataSource(const std::shared_ptr<ModelProject>& pProject,
                                         const NCDataMatrix<float>& values, const UintVector& varIDs,
                                         ObservationInfoVector rows, const std::vector<int>& usedObsAliases,
                                         const std::vector<int>& usedVarAliases, const PredictionData* pOrigin)
        : PredictionDataSource(std::string(), pProject, values, varIDs, std::move(rows), usedObsAliases,
                               usedVarAliases),
          mpOrigin(pOrigin)
    {}
    ~CreateBatchLevelPredictionDataSource() override = default;

    bool GetBatchProcessing(const ObservationInfo* pInfo, int iValue) const override
    {
        // The base version is named with its class so that the call does not come back to this
        // override.
        return mpOrigin ? mpOrigin->GetBatchProcessing(pInfo, iValue)
                        : PredictionData::GetBatchProcessing(pInfo, iValue);
    }

    // The phase rows are centred as the data they come from centre them.
    std::shared_ptr<const LocalCenteringData> GetLocalCentering() const override
    {
        // A dynamic_cast of a null pointer gives null, so a missing origin and an origin of
        // another type both end in the base class answer.
        const auto* pSource = dynamic_cast<const PredictionDataSource*>(mpOrigin);
        return pSource ? pSource->GetLocalCentering() : PredictionDataSource::GetLocalCentering();
    }

private:
    // Not owned.
    const PredictionData* mpOrigin;
};

// The untreated maturity of phase data, per thread, by the data's digest;
// emptied when a builder with another prediction cache runs on the thread.
struct UntreatedYCache
{
    // Weak, so that a thread's leftover entries do not keep a finished prediction cache alive.
    std::weak_ptr<PredictionCache> mpBinding;
    // Tells a cache made without a prediction cache from one whose prediction cache has since
    // gone; the weak pointer is empty on lock() in both cases.
    bool mbBound = false;
    std::map<MD5::RawDigest, NCDataVector<float>> mEntries;
};

// Returns the calling thread's own entries, so no lock is needed. The reference holds until a
// later call on the same thread replaces the cache.
UntreatedYCache& ThreadYCache(const PredictionCachePtr& pCache)
{
    // Kept past the thread's destructors: a prediction may run while the
    // process exits.
    static ThreadKept<std::unique_ptr<UntreatedYCache>> sCache;
    std::unique_ptr<UntreatedYCache>& tpCache = sCache.Get();
    // With a prediction cache given, the entries are reused only if they were bound to that very
    // one. With none given, unbound entries or those whose cache has expired will do, while
    // entries bound to a living cache are thrown away.
    const bool bReuse = tpCache && ((pCache && tpCache->mbBound && tpCache->mpBinding.lock() == pCache) ||
                                    (!pCache && (!tpCache->mbBound || tpCache->mpBinding.expired())));
    if (!bReuse) {
        tpCache = std::make_unique<UntreatedYCache>();
        tpCache->mpBinding = pCache;
        tpCache->mbBound = pCache != nullptr;
    }
    return *tpCache;
}

// Reads the column of the variable behind the first Y term straight from the source. The result is
// empty if the model has no Y term, the term has no mother variable or the source lacks that
// variable.
std::optional<NCDataVector<float>> UntreatedMaturity(PredictionData& rSource, const NCPredictions& rPredictions,
                                                     const PredictionCachePtr& pCache)
{
    UntreatedYCache& rCache = ThreadYCache(pCache);
    // The digest is made on demand and must exist before the next line dereferences it.
    if (!rSource.GetDigest())
        rSource.CalculateMD5();
    const MD5::RawDigest key = *rSource.GetDigest();
    if (const auto it = rCache.mEntries.find(key); it != rCache.mEntries.end())
        return it->second;
    const ColumnTerms* pY = rPredictions.GetYTerms();
    if (!pY || pY->Size() < 1 || (*pY)[1].GetTermOrder() < 1)
        return std::nullopt;
    // Find gives a position counted from 1; anything below 1 means that the variable is not in the
    // source.
    const int c = rSource.GetVarIDs().Find((*pY)[1].GetMother(1));
    if (c < 1)
        return std::nullopt;
    NCDataVector<float> values = rSource.GetData(false, nullptr).GetColumn(c);
    // The map keeps its own copy, so callers may change what they get. Empty results are not
    // stored and are worked out again on the next call.
    rCache.mEntries.emplace(key, values);
    return values;
}
} // namespace

// Builds the batch-level rows and columns model by model. For each phase model it picks the
// phase's rows, trims them, drops excluded observations, predicts, and then adds the components
// recorded for the dataset in question. The first model that gets that far supplies the rows;
// later ones find them in place and add to them. A cancelled progress leaves by CancelException,
// with rComponents possibly half filled.
void CreateBatchLevel::ExecutePredictionSet(const NCFullDataContainerBase& rData, DatasetComponents& rComponents,
                                            NCProgress* pProgress)
{
    const size_t nModels = mrComponents.mModelsVec.size();
    if (pProgress) {
        pProgress->SetRangeInternal(0.0f, static_cast<float>(nModels + 1));
        pProgress->SetText(dv3::gettext("Creating batch level dataset"));
    }
    // The other overload sets this member beforehand. A direct caller must pass an object that
    // really is a PredictionData, or the call ends in an internal error.
    if (!mpPredictionData)
        mpPredictionData = dynamic_cast<const PredictionData*>(&rData);
    if (!mpPredictionData)
        throw NCInternalError("CreateBatchLevel::ExecutePredictionSet");
    const std::set<int> obsAliases = SetupObsAliases(rData);
    // Done before the test for zero models, so that the caller gets initialised components even
    // when there is nothing to predict.
    InitDatasetComponents(rComponents, obsAliases);
    if (nModels == 0)
        return;
    const NCObservations& observations = mrProject.GetObservations();
    const UintVector dataIDs = rData.GetVarIDs();
    const auto pBatches = rData.GetBatchInfoVector();
    const NCDataMatrix<float> dataValues = rData.GetData(false, nullptr);
    const ObservationInfoVector& dataObs = rData.GetObservationInfoVector();

    for (size_t i = 0; i < nModels; ++i) {
        if (pProgress && (!pProgress->SetValueInternal(static_cast<float>(i)) || pProgress->IsBreakPressed()))
            throw CancelException();
        const auto& pModel = mrComponents.mModelsVec[i];
        const int iModel = pModel->GetModelNumber();
        const auto pInfo = mrProject.GetModelInfo(iModel);
        // A position counted from 1 in the model's list of batch-level datasets, which is why 1 is
        // subtracted for the info vector. The max keeps a negative dataset number from turning
        // into a huge unsigned one.
        const int iIndex =
            pInfo ? pInfo->mBatchLevelDatasets.Find(static_cast<unsigned int>(std::max(0, miBatchLevelDatasetNumber)))
                  : 0;
        // The infos are a separate list that runs parallel to the dataset numbers, so its length
        // and the entry itself are tested before the entry is dereferenced.
        if (!pInfo || iIndex < 1 || iIndex > static_cast<int>(pInfo->mBatchLevelInfos.size()) ||
            !pInfo->mBatchLevelInfos[static_cast<size_t>(iIndex - 1)])
            throw NCError(ExceptionMessage("The batch level source models are no longer valid."));
        const CreateBatchLevelInfo record = *pInfo->mBatchLevelInfos[static_cast<size_t>(iIndex - 1)];
        // A model without recorded components adds no columns and is not asked for predictions.
        if (record.mvComponents.empty())
            continue;

        // The phase's rows of the data, in data order.
        const auto pRows = BatchUtilities::FindBatchPhaseIndexes(observations, dataObs, nullptr, pInfo->miClassNumber);
        ObservationInfoVector phaseObs;
        // No rows but the full column count, so the matrix still fits dataIDs when the phase is
        // absent from the data.
        NCDataMatrix<float> phaseValues(0, dataValues.SizeColumns());
        IntVector untrimmedBatches;
        if (pRows && pRows->Size() > 0) {
            // The full matrix is copied and then cut down, because dataValues is needed whole for
            // the next model.
            phaseValues = dataValues;
            phaseValues.ReduceRows(pRows->begin(), pRows->end());
            for (int r = 1; r <= pRows->Size(); ++r)
                phaseObs.push_back(dataObs[(*pRows)[r]]);
            // Taken before trimming, to be compared later with the batches that survive it.
            if (pBatches)
                untrimmedBatches = BatchUtilities::GetBatchIndexes(observations, phaseObs, *pBatches);
        }

        std::shared_ptr<const NCPredictions> pPredictions;
        std::unique_ptr<CreateBatchLevelPredictionDataSource> pSource;
        std::optional<NCDataVector<float>> maturity;
        IntVector keptBatches;
        if (phaseObs.Size() > 0) {
            // Trimming works on copies: phaseObs and phaseValues must stay untrimmed for the end
            // point data further down.
            ObservationInfoVector rows = phaseObs;
            UintVector ids = dataIDs;
            NCDataMatrix<float> values = phaseValues;
            try {
                int iRow = -1;
                mrProject.TrimPredictionData(iModel, rows, ids, values, iRow, false);
                // The positions refer to the rows after trimming, so this has to follow
                // TrimPredictionData.
                const IntVector excluded = FindExcludedObservations(rows, pModel->GetObservationInfoVector());
                if (excluded.Size() > 0) {
                    IntVector keep;
                    // Walks the rows and the excluded positions side by side, which relies on the
                    // excluded positions being in ascending order. With five rows and 2 and 4
                    // excluded, keep becomes 1, 3, 5.
                    for (int r = 1, e = 1; r <= rows.Size(); ++r) {
                        if (e <= excluded.Size() && excluded[e] == r) {
                            ++e;
                            continue;
                        }
                        AppendRowInt(keep, r);
                    }
                    ObservationInfoVector kept;
                    for (int k = 1; k <= keep.Size(); ++k)
                        kept.push_back(rows[keep[k]]);
                    // Values and observations are reduced by the same list, so that row r of one
                    // still belongs to row r of the other.
                    values.ReduceRows(keep.begin(), keep.end());
                    rows = kept;
                }
                if (pBatches)
                    keptBatches = BatchUtilities::GetBatchIndexes(observations, rows, *pBatches);
            } catch (const NCError&) {
                // A phase that cannot be trimmed counts as one without usable rows: prediction is
                // skipped, and with no kept batches, those found before trimming are all treated
                // as trimmed away.
                rows = ObservationInfoVector();
                keptBatches = IntVector();
            }
            if (rows.Size() > 0) {
                pSource = std::make_unique<CreateBatchLevelPredictionDataSource>(
                    mrProject.GetSelf(), values, ids, rows, mpPredictionData->GetUsedObsAliases(),
                    mpPredictionData->GetUsedVarAliases(), mpPredictionData);
                pPredictions = mrProject.GetPredictions(iModel, *pSource, std::numeric_limits<float>::lowest(), 2,
                                                        mpPredictionCache);
                // Rows were available here, so a missing result is an error for any number of
                // models, unlike a phase without rows.
                if (!pPredictions)
                    throw NCError(ExceptionMessage("Predictions could not be computed."));
                // Must follow the prediction, whose Y terms name the variable to read.
                maturity = UntreatedMaturity(*pSource, *pPredictions, mpPredictionCache);
            }
        }
        // With a single model no other phase can fill the dataset. With several, the loop goes on
        // with null predictions for this phase.
        if (nModels == 1 && !pPredictions)
            throw NCError(ExceptionMessage("Predictions could not be computed."));

        // Batches whose phase rows were all trimmed away do not miss the phase.
        std::set<int> trimmedAway(untrimmedBatches.begin(), untrimmedBatches.end());
        // What remains are the batches that had phase rows but lost all of them: batches 1, 2, 3
        // before trimming and 1, 3 after it leave batch 2.
        for (int k = 1; k <= keptBatches.Size(); ++k)
            trimmedAway.erase(keptBatches[k]);
        IntVector leaveOut;
        for (int b : trimmedAway)
            AppendRowInt(leaveOut, b);

        const ModelPredictionBasePtr pP = pPredictions;

        // The row count is the test for whether the batches were added already. It is not tied to
        // the first model, as that one may have been skipped for having no components.
        if (rComponents.mpDataMatrix->SizeRows() == 0)
            AddBatches(pP, rComponents.mpDataMatrix.get(), rComponents.mpObservationInfos.get(), obsAliases, rData,
                       false);
        // Without a trimmed source the components are given the whole incoming data.
        const NCFullDataContainerBase& rSource =
            pSource ? static_cast<const NCFullDataContainerBase&>(*pSource) : rData;
        // TrimPredictionData was handed the ID list to work on, so the source's own list is passed
        // here and dataIDs serves only as the fallback.
        CacheModelData(pP, pSource ? pSource->GetVarIDs() : dataIDs, pBatches, *pModel, leaveOut);
        // A member of the builder, set anew for each model because every record carries its own
        // choice.
        mbUseAverageBatch = record.mbUseAverageBatch;
        NCDataMatrix<float>& rMatrix = *rComponents.mpDataMatrix;
        VariableInfos& rInfos = *rComponents.mpVariableInfos;
        // Pairs the untrimmed phase rows with the untrimmed variable list, whose columns they
        // share. The maturity pointer refers to a local of this pass, so the end point data must
        // not be kept beyond it.
        const EndPointData endPoint{dataIDs, phaseObs, phaseValues, maturity ? &*maturity : nullptr};
        for (const BatchLevelComponent& c : record.mvComponents)
            AddComponent(c, rMatrix, rInfos, pP, *pModel, rSource, endPoint);
    }
}

// Returns false only if there are no models. True means that the request was dealt with, not that
// columns were added: a failed calculation is reported to the user and also gives true, with rOut
// unchanged.
bool CreateBatchLevel::ExecutePredictionSet(const PredictionData& rIn, PredictionData& rOut,
                                            const std::shared_ptr<PredictionData>& pPhaseIterationData)
{
    if (mrComponents.mModelsVec.empty())
        return false;
    // Has to be set before the inner call, which fills the member only when it is null. The
    // address stays in the builder afterwards, so rIn must outlive further use of it.
    mpPredictionData = &rIn;
    DatasetComponents components;
    try {
        ExecutePredictionSet(rIn, components, nullptr);
    } catch (const Exception& e) {
        UserComm::GetUserComm()->InformUser(
            UserCommMessage(ExceptionMessage("Batch level predictions could not be calculated for all phases.\n{1}") %
                            e.Why(std::locale())),
            UserCommMessage(ExceptionMessage("Create batch level")), 0);
        return true;
    }
    const NCDataMatrix<float>& rMatrix = *components.mpDataMatrix;
    const auto& rInfos = *components.mpVariableInfos;
    // Columns that match no variable of the stored dataset are dropped: they
    // could not be merged under a known identifier.
    UintVector ids;
    // Column positions counted from 1, parallel to ids. If the second of three columns has no
    // known ID, ids holds two entries and known holds 1 and 3.
    IntVector known;
    for (size_t c = 0; c < rInfos.size(); ++c)
        if (rInfos[c]->GetUniqueID() != UNIQUEID_UNKNOWN) {
            ids.InsertValues(ids.Size() + 1, 1, rInfos[c]->GetUniqueID());
            AppendRowInt(known, static_cast<int>(c) + 1);
        }
    NCDataMatrix<float> values = rMatrix;
    if (known.Size() != rMatrix.SizeColumns())
        values.ReduceColumns(known);

    ObservationInfoVector rowInfos;
    // These are borrowed pointers; components must stay alive until the merging is done.
    for (const auto& p : *components.mpObservationInfos)
        rowInfos.push_back(p.get());
    // Done before the row matching below, since these data have rows of their own and are filled
    // by phase iteration.
    if (pPhaseIterationData && values.SizeColumns() > 0) {
        UintVector newIDs;
        CompoundDataset::GetPhaseIterationBLVarIDs(newIDs, mrProject, ids, rowInfos,
                                                   pPhaseIterationData->GetPhaseIterations(), false);
        NCDataMatrix<float> target;
        CompoundDataset::AddDataFromDSByPhaseIteration(mrProject, values, ids, rowInfos,
                                                       pPhaseIterationData->GetObservationInfoVector(), newIDs, target);
        pPhaseIterationData->MergeColumns(target, newIDs);
    }
    if (values.SizeColumns() == 0)
        return true;
    const ObservationInfoVector& outObs = rOut.GetObservationInfoVector();
    // Rows in the same order under the same names merge as they are; any
    // other rows are matched by primary name (equal counts alone say nothing).
    bool bSameRows = outObs.Size() == values.SizeRows();
    // Stops at the first difference; a missing observation on either side counts as one.
    for (int r = 1; bSameRows && r <= outObs.Size(); ++r)
        bSameRows = outObs[r] && rowInfos[r] && outObs[r]->GetUserID(1) == rowInfos[r]->GetUserID(1);
    if (bSameRows) {
        rOut.MergeColumns(values, ids);
        return true;
    }
    // Sorted pairs of name and row allow a binary search for each predicted row.
    std::vector<std::pair<std::string, int>> byName;
    for (int r = 1; r <= outObs.Size(); ++r)
        byName.emplace_back(outObs[r] ? outObs[r]->GetUserID(1) : std::string(), r);
    std::sort(byName.begin(), byName.end());
    // Sized by the rows of rOut, not by the predicted rows, because MergeColumns joins the columns
    // row by row. Predicted rows whose name is not in rOut are dropped.
    NCDataMatrix<float> matched(outObs.Size(), values.SizeColumns());
    for (int r = 1; r <= values.SizeRows(); ++r) {
        const std::string& name = rowInfos[r]->GetUserID(1);
        // Real rows start at 1, so the pair with 0 sorts before all entries of that name. If a
        // name stands at rows 4 and 7, the search lands on row 4, and only that row is filled.
        const auto it = std::lower_bound(byName.begin(), byName.end(), std::make_pair(name, 0));
        if (it != byName.end() && it->first == name)
            matched.SetRow(it->second, values[r]);
    }
    rOut.MergeColumns(matched, ids);
    return true;
}

// Makes one dataset per pair, in the order of the pairs, and registers it with the phase models.
// The project is saved after each one, so an exception at a later pair leaves the earlier datasets
// in the project.
std::vector<std::shared_ptr<NCDataSet>> CreateBatchLevel::CreateAdditionalDatasets(const AdditionalBatches& rPairs,
                                                                                   int iModel, NCProject& rProject,
                                                                                   NCProgress* pProgress)
{
    std::vector<std::shared_ptr<NCDataSet>> result;
    if (pProgress)
        pProgress->SetRangeInternal(0.0f, static_cast<float>(rPairs.size()));
    // Holds the names in use, including those given during this run, so that two pairs with the
    // same source name do not collide.
    std::set<std::string> names;
    for (int i = 1; i <= rProject.GetNumDataSets(); ++i)
        if (const auto pInfo = rProject.GetDataSetInfo(rProject.GetDataSetNumber(i)))
            names.insert(pInfo->GetName());
    CreateBatchLevelComponents recipe;
    recipe.InitModels(iModel, rProject);
    ClassInfoVector phases;
    // One phase name per model, in the order of the models.
    for (const auto& pModel : recipe.mModelsVec)
        phases.push_back(std::make_shared<ClassInfo>(ModelUtilities::GetPhaseName(rProject, pModel->GetModelNumber())));
    const auto pGroupInfo = rProject.GetModelInfo(iModel);
    const unsigned int uGroup = pGroupInfo ? pGroupInfo->muWorksetID : 0u;
    // Shared by the builders of all pairs. Since the pointer stays the same, ThreadYCache also
    // keeps its maturity entries from one pair to the next.
    const auto pCache = std::make_shared<PredictionCache>();

    for (size_t n = 0; n < rPairs.size(); ++n) {
        const auto& [pSourceInfo, batches] = rPairs[n];
        // Starts without observations and gets its rows from AddBatches. It is declared before the
        // builder, which stores a pointer to it, and so is destroyed after it.
        PredictionDataSource source("Some name", rProject.GetSelf(), ObservationInfoVector(), {});
        source.AddBatches(batches);
        CreateBatchLevel builder(rProject, *pSourceInfo, pCache);
        DatasetComponents components;
        // The builder sets a range of its own, which is fitted into the step from n to n + 1; each
        // push needs the matching pop below.
        if (pProgress && !pProgress->PushSubRangeInternal(static_cast<float>(n), static_cast<float>(n + 1), ""))
            throw CancelException();
        builder.ExecutePredictionSet(source, components, pProgress);
        if (pProgress && !pProgress->PopSubRange())
            throw CancelException();
        std::string name = pSourceInfo->GetName() + " Complement Batches";
        // The plain name is tried first, then the same name with 1, 2 and so on until one is free.
        for (int k = 1; names.count(name) > 0; ++k)
            name = pSourceInfo->GetName() + " Complement Batches " + std::to_string(k);
        names.insert(name);
        components.mstrName = name;
        auto pDataset = rProject.CreateDataset(&components, true, -1);
        if (!pDataset)
            throw NCError(ExceptionMessage("Failed to create dataset."));
        result.push_back(pDataset);
        pDataset->SetPhaseInfoVector(&phases);
        pDataset->SetSource(NCDataContainerBase::eBatchLevel, uGroup);
        std::string log;
        if (const auto pSourceDataset = rProject.GetDataSet(pSourceInfo->GetNumber())) {
            const std::string& old = pSourceDataset->GetImportLog();
            // Only the part from the first line break on is taken over, break included. A log
            // "[old]" followed by further lines keeps those lines under a new time stamp; a log of
            // one line leaves just the stamp.
            if (const size_t p = old.find('\n'); p != std::string::npos)
                log = old.substr(p);
        }
        const DvTimeUtl::DateTimeFormatter formatter(static_cast<DvTimeUtl::EParseType>(0), std::string());
        log = DatasetText::Fill("[%1%]", {formatter.Format(boost::posix_time::second_clock::local_time())}) + log;
        pDataset->SetImportLog(log.c_str());
        for (const auto& pModel : recipe.mModelsVec) {
            // Changes are made to a copy and take effect through SaveModelInfo.
            auto pInfo = rProject.GetModelInfoCopy(pModel->GetModelNumber());
            if (!pInfo)
                continue;
            const int v = pInfo->mBatchLevelDatasets.Find(static_cast<unsigned int>(pSourceInfo->GetNumber()));
            if (v >= 1 && v <= static_cast<int>(pInfo->mBatchLevelInfos.size())) {
                // Numbers, names and infos must grow together, because ExecutePredictionSet finds
                // the info by the position of the dataset number. If the source is entry 2 of 3,
                // the new dataset becomes entry 4 with the info of entry 2.
                pInfo->mBatchLevelDatasets.InsertValues(pInfo->mBatchLevelDatasets.Size() + 1, 1,
                                                        static_cast<unsigned int>(pDataset->GetNumber()));
                pInfo->mBatchLevelNames.InsertStrings(pInfo->mBatchLevelNames.Size() + 1, 1, "");
                pInfo->mBatchLevelInfos.push_back(pInfo->mBatchLevelInfos[static_cast<size_t>(v - 1)]);
            }
            rProject.SaveModelInfo(pInfo.get(), 32);
        }
        // Comes after the model infos are stored, so that dataset and references are saved
        // together.
        if (!rProject.Save())
            throw NCError(ExceptionMessage("The project could not be saved."));
    }
    return result;
}

std::vector<std::shared_ptr<NCDataSet>>
ProjectPredictionEngine::CreateAdditionalDatasets(const AdditionalBatches& rPairs, int iModel, NCProject& rProject,
                                                  NCProgress* pProgress) const
{
    return CreateBatchLevel::CreateAdditionalDatasets(rPairs, iModel, rProject, pProgress);
}
