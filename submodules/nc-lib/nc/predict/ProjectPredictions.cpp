// Predictions of new observations by the models of a project, kept per
// request by (model number, digest of the data values), and the project's
// cache of the predictions of its active prediction set.
#include <algorithm>
#include <cstring>
#include <set>
#include <limits>
#include <mutex>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/matutilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/predict/PreparePredictions.h"
#include "nc/project/Project.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/util/NCError.h"
#include "utl/UserComm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/scope_exit.h"

namespace
{
// Dataset kinds derived from others (spectral, hierarchical, PLS-DA, batch
// level, what-if, dynamic lag): transfers onto them act after the derivation.
constexpr int kDerivedDatasetTypes = 0x19e;
// The tolerance that stands for "the model's own": the lowest finite float,
// compared by its bits (0xFF7FFFFF) so that nothing else can match it.
bool IsDefaultTolerance(float f)
{
    std::uint32_t uBits = 0;
    std::memcpy(&uBits, &f, sizeof uBits);
    return uBits == 0xFF7FFFFFu;
}
} // namespace

std::shared_ptr<const NCPredictions> NCProject::GetPredictions(int iModel, PredictionData& data, float fTolerance,
                                                               int iTriState, const PredictionCachePtr& pGiven) const
{
    // Without a cache of the caller's, one lives for this call and the
    // requests it makes while the data are prepared.
    const PredictionCachePtr pCache = pGiven ? pGiven : std::make_shared<PredictionCache>();
    if (!data.GetDigest())
        data.CalculateMD5();
    const PredictionKey key(iModel, *data.GetDigest());
    if (const auto it = pCache->find(key); it != pCache->end())
        return it->second;

    const auto pModel = GetProjectionModel(iModel);
    if (!pModel)
        throw NCError(ExceptionMessage("Model {1} is not a projection model.") % iModel);
    if (IsDefaultTolerance(fTolerance))
        fTolerance = pModel->GetModelOptions().mfObsMissingTolerance;
    bool bExclusions = false;
    if (iTriState == 1)
        bExclusions = true;
    else if (iTriState == 2)
        bExclusions = pModel->GetModelOptions().mbApplyExclusions;

    std::shared_ptr<const NCPredictions> pResult;
    const auto pInfo = GetModelInfo(iModel);
    const auto pPipe = GetPSPipe(iModel);
    if (pInfo && pPipe) {
        // Batch-level data and the phase, in batch projects.
        std::shared_ptr<PredictionData> pBatchData;
        int iPhase = 0;
        if (IsBatch()) {
            const auto pContainer = GetModelDataContainer(iModel);
            if (pContainer && (pContainer->GetDataType() & 0x50) != 0 && (data.GetDataType() & 0x20) != 0) {
                pBatchData = data.CreateBatchSummaryPredictionData(iModel, std::set<int>{-1});
                if (!pBatchData)
                    throw NCError(ExceptionMessage("The batch-level data of model {1} could not be made.") %
                                  pInfo->mstrName);
            }
            if (pInfo->mbIsBatchModel && GetObservations().GetRawPhaseID() >= 1)
                iPhase = std::max(pInfo->miClassNumber, 0);
        }
        // Transfers between instruments: those on measured datasets act on the
        // raw data before the derived columns are made, the others after.
        auto* pSource = dynamic_cast<PredictionDataSource*>(&data);
        const bool bWasTransferred = pSource != nullptr && pSource->IsCalibrationTransferred();
        std::lock_guard lock(data.GetMutex());
        std::vector<unsigned int> early;
        std::vector<unsigned int> late;
        for (const std::uint32_t uID : pInfo->mExtraIDs) {
            const auto pParent = GetDataSetInfo(GetCalibrationTransfer(uID).GetParentDataSet());
            (pParent && (pParent->GetDataType() & kDerivedDatasetTypes) == 0 ? early : late).push_back(uID);
        }
        if (!pInfo->mExtraIDs.empty() && pSource == nullptr)
            throw NCError(ExceptionMessage("Calibration transfers of model {1} apply to prediction sets only.") %
                          pInfo->mstrName);
        const scope_exit restore([&] {
            if (pSource != nullptr && !bWasTransferred) {
                try {
                    pSource->ClearCalibrationTransfer();
                } catch (...) {
                }
            }
        });
        if (pSource != nullptr)
            pSource->AddCalibrationTransfer(early);
        PreparePredictions::PrepareForModel(data, *pInfo, const_cast<NCProject&>(*this), pBatchData, iPhase, pCache);
        if (pSource != nullptr)
            pSource->AddCalibrationTransfer(late);
        const auto pData =
            pPipe->Load(pBatchData ? *pBatchData : data, fTolerance, bExclusions, mbNotBatchProject, iModel);
        if (pData) {
            if (pData->SizeObservations() == 0)
                throw NCError(ExceptionMessage("There are no observations in the predictionset for model {1}.") %
                              pInfo->mstrName);
            const std::string strName = data.GetName();
            pResult = pModel->Predict(pData.get(), strName.c_str());
        }
    }
    // A model without a readable pipe, and data the pipe refused, give an
    // empty result, remembered like any other for this request.
    (*pCache)[key] = pResult;
    return pResult;
}

namespace
{
// Whether both lists name the same observations in the same order.
bool SameRows(const ObservationInfoVector& a, const ObservationInfoVector& b)
{
    if (a.Size() != b.Size())
        return false;
    for (int r = 1; r <= a.Size(); ++r)
        if (a[r] != b[r])
            return false;
    return true;
}
} // namespace

int NCProject::GetPredictionPhase(const ModelInfo& info) const
{
    if (info.mbIsBatchModel && GetObservations().GetRawPhaseID() >= 1)
        return std::max(info.miClassNumber, 0);
    return 0;
}

namespace
{
// Keeps the listed rows (ascending) of the observation infos and the values;
// a positive row index moves to the first kept row at or after it.
void KeepRows(const NCIntVector& kept, ObservationInfoVector& rRows, NCDataMatrix<float>& rValues, int& rRow)
{
    ObservationInfoVector rows;
    for (int k = 1; k <= kept.Size(); ++k)
        rows.push_back(rRows[kept[k]]);
    rRows = rows;
    rValues.ReduceRows(kept.begin(), kept.end());
    if (rRow > 0)
        rRow = kept.LowerBound(rRow, true);
}

// The phase-trimming rules of the model's workset for the phase applied to
// the rows: the rows the rules exclude are removed.
void TrimPhase(const NCProject& rProject, int iPhase, int iModel, ObservationInfoVector& rRows,
               const NCIntegralVector<unsigned int, 0u>& varIDs, NCDataMatrix<float>& rValues, int& rRow)
{
    const auto pSpec = rProject.GetWSSpec(iModel);
    const TrimPhaseSpecsVector* pTrims = pSpec ? pSpec->GetTrimPhaseSpecs() : nullptr;
    if (!pTrims)
        return;
    const auto it = pTrims->GetPhaseMap().find(iPhase);
    if (it == pTrims->GetPhaseMap().end() || !it->second)
        return;
    if (rValues.SizeRows() != rRows.Size())
        throw NCError(ExceptionMessage("{1} rows of values for {2} observations.") % rValues.SizeRows() % rRows.Size());
    const auto pBegs = BatchUtilities::GetPhaseBeginnings(rProject.GetObservations(), rRows);
    if (!pBegs)
        return;
    NCIntVector excluded;
    for (const TrimPhasSpecs* pRule : *it->second) {
        if (!pRule)
            continue;
        TrimPhasSpecs rule = *pRule;
        unsigned int uVar = UNIQUEID_UNKNOWN;
        std::unique_ptr<NCDataVector<float>> pColumn;
        bool bDateTime = false;
        if (rule.SupplyVar(uVar)) {
            const VariableInfo* pInfo = rProject.GetVariables().GetVariableInfo(uVar);
            bDateTime = pInfo && pInfo->AsDateTimeVariableInfo() != nullptr;
            const int c = varIDs.Find(uVar, NCIntegralVector<unsigned int, 0u>::Unsorted);
            if (c >= 1 && c <= rValues.SizeColumns())
                pColumn = std::make_unique<NCDataVector<float>>(rValues.GetColumn(c));
        }
        rule.GetExcluded(rValues.SizeRows(), &excluded, pBegs.get(), pColumn.get(), bDateTime);
    }
    const auto pKept = NCMatUtilities::ComplementVector(excluded.begin(), excluded.end(), rValues.SizeRows(), 1);
    KeepRows(*pKept, rRows, rValues, rRow);
}
} // namespace

void NCProject::TrimPredictionData(int iModel, ObservationInfoVector& rRows,
                                   NCIntegralVector<unsigned int, 0u>& rVarIDs, NCDataMatrix<float>& rValues, int& rRow,
                                   bool bAllPhases) const
{
    const auto pInfo = GetModelInfo(iModel);
    // Only the data of batch models are cut to their phase and trimmed.
    if (!pInfo || !pInfo->mbIsBatchModel)
        return;
    if (GetObservations().GetRawPhaseID() < 1) {
        TrimPhase(*this, 0, iModel, rRows, rVarIDs, rValues, rRow);
        return;
    }
    const int iPhase = pInfo->miClassNumber;
    if (bAllPhases || iPhase <= 0)
        return;
    if (rValues.SizeRows() != rRows.Size())
        throw NCError(ExceptionMessage("{1} rows of values for {2} observations.") % rValues.SizeRows() % rRows.Size());
    const auto pIndexes = BatchUtilities::FindBatchPhaseIndexes(GetObservations(), rRows, nullptr, iPhase);
    if (!pIndexes || pIndexes->Size() == 0)
        throw NCError(ExceptionMessage("There are no observations in the predictionset for model {1}.") %
                      pInfo->mstrName);
    KeepRows(*pIndexes, rRows, rValues, rRow);
    TrimPhase(*this, iPhase, iModel, rRows, rVarIDs, rValues, rRow);
}

std::shared_ptr<const NCPredictions> NCProject::GetPredictions(int iModel, bool bAllPhases) const
{
    const auto pInfo = GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} is not a projection model.") % iModel);
    const int iPhase = GetPredictionPhase(*pInfo);
    if (!bAllPhases) {
        if (const auto pCached = GetCachedPredictions(iModel)) {
            if (pCached->GetPhase() == iPhase)
                return pCached;
            RemovedCachedPredictions(iModel);
        }
    }
    auto& self = const_cast<NCProject&>(*this);
    // Held for the whole computation.
    const auto pModel = self.GetModel(iModel);
    const auto pSet = self.GetPredSetManipulator(false, -1);
    if (!pSet)
        return nullptr;
    if (const auto pContainer = std::dynamic_pointer_cast<const FullCompoundDataset>(GetFullModelDataContainer(iModel));
        pContainer && (pContainer->GetDataType() & NCDataContainerBase::eSpectral) != 0)
        WarnAboutTimeSeriesData(pContainer->GetDatasets(), pSet->GetUsedDatasets());

    NCDataMatrix<float> values = pSet->GetData(false, nullptr);
    ObservationInfoVector rows = pSet->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> varIDs = pSet->GetVarIDs();
    int iRow = pSet->GetWhatIfStartRow();
    TrimPredictionData(iModel, rows, varIDs, values, iRow, bAllPhases);
    std::shared_ptr<PredictionDataSource> pData = pSet;
    if (!SameRows(rows, pSet->GetObservationInfoVector()))
        pData = std::make_shared<PredictionDataSource>(pSet->GetName(), self.GetSelf(), values, varIDs, rows,
                                                       pSet->GetUsedObsAliases(), pSet->GetUsedVarAliases());
    const auto pResult =
        GetPredictions(iModel, *pData, std::numeric_limits<float>::lowest(), TriState::Default, nullptr);
    if (!bAllPhases && pResult) {
        auto pKept = std::const_pointer_cast<NCPredictions>(pResult);
        pKept->SetPhase(iPhase);
        CachePredictions(pKept, iModel);
    }
    return pResult;
}

bool NCProject::HasTimeSeriesDataset(const std::vector<int>& datasets) const
{
    for (const int d : datasets)
        if (const auto pSummary = GetDataSetSummary(d);
            pSummary && (pSummary->GetDataType() & NCDataContainerBase::eSpectral) != 0 &&
            GetTimeSeriesFilter(pSummary->GetSourceID()))
            return true;
    return false;
}

void NCProject::WarnAboutTimeSeriesData(const std::vector<int>& modelDatasets,
                                        const std::vector<int>& predictionDatasets) const
{
    // Spectral filters are applied to the prediction data; time-series
    // filters cannot be, and the user is told so.
    if (!HasTimeSeriesDataset(modelDatasets) || HasTimeSeriesDataset(predictionDatasets))
        return;
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->InformUser(
            UserCommMessage(ExceptionMessage("Time series data is missing in the predictionset. Predictions will be "
                                             "calculated on raw data.\n\nThe model is built on time series filtered "
                                             "data which cannot be automatically transformed. You should manually "
                                             "transform your data.")),
            UserCommMessage(ExceptionMessage("Dialog caption", "Predict")), 0);
}

std::shared_ptr<NCPredictions> NCProject::GetCachedPredictions(int iModel) const
{
    const auto it = mPredictionCache.find(iModel);
    return it == mPredictionCache.end() ? nullptr : it->second;
}

void NCProject::CachePredictions(std::shared_ptr<NCPredictions> pPredictions, int iModel) const
{
    auto& slot = mPredictionCache[iModel];
    if (slot != pPredictions)
        slot = std::move(pPredictions);
}

void NCProject::RemovedCachedPredictions(int iModel) const
{
    mPredictionCache.erase(iModel);
}

void NCProject::DumpCachedPredictions(int iModel) const
{
    RemovedCachedPredictions(iModel);
}

void NCProject::ClearPredictionCache() const
{
    mPredictionCache.clear();
}
