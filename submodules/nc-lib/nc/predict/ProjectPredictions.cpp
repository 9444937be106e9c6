// The prediction engine's predictions: those of new observations by the
// models of a project, kept per request by (model number, digest of the data
// values), and those of the project's active prediction set, kept in the
// project's cache.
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
#include "nc/predict/ProjectPredictionEngine.h"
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

std::shared_ptr<const PredictionEngine> ProjectPredictionEngine::Make()
{
    return std::make_shared<const ProjectPredictionEngine>();
}

std::shared_ptr<const NCPredictions> ProjectPredictionEngine::GetPredictions(const NCProject& rProject, int iModel,
                                                                             PredictionData& data, float fTolerance,
                                                                             int iTriState,
                                                                             const PredictionCachePtr& pGiven) const
{
    // Without a cache of the caller's, one lives for this call and the
    // requests it makes while the data are prepared.
    const PredictionCachePtr pCache = pGiven ? pGiven : std::make_shared<PredictionCache>();
    if (!data.GetDigest())
        data.CalculateMD5();
    const NCProject::PredictionKey key(iModel, *data.GetDigest());
    if (const auto it = pCache->find(key); it != pCache->end())
        return it->second;

    const auto pModel = rProject.GetProjectionModel(iModel);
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
    const auto pInfo = rProject.GetModelInfo(iModel);
    const auto pPipe = rProject.GetPSPipe(iModel);
    if (pInfo && pPipe) {
        // Batch-level data and the phase, in batch projects.
        std::shared_ptr<PredictionData> pBatchData;
        int iPhase = 0;
        if (rProject.IsBatch()) {
            const auto pContainer = rProject.GetModelDataContainer(iModel);
            if (pContainer && (pContainer->GetDataType() & 0x50) != 0 && (data.GetDataType() & 0x20) != 0) {
                pBatchData = data.CreateBatchSummaryPredictionData(iModel, std::set<int>{-1});
                if (!pBatchData)
                    throw NCError(ExceptionMessage("The batch-level data of model {1} could not be made.") %
                                  pInfo->mstrName);
            }
            if (pInfo->mbIsBatchModel && rProject.GetObservations().GetRawPhaseID() >= 1)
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
            const auto pParent = rProject.GetDataSetInfo(rProject.GetCalibrationTransfer(uID).GetParentDataSet());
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
        PreparePredictions::PrepareForModel(data, *pInfo, const_cast<NCProject&>(rProject), pBatchData, iPhase, pCache);
        if (pSource != nullptr)
            pSource->AddCalibrationTransfer(late);
        const auto pData = pPipe->Load(pBatchData ? *pBatchData : data, fTolerance, bExclusions,
                                       rProject.GetPredictionPipeSwitch(), iModel);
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

std::shared_ptr<PredictionDataSource>
ProjectPredictionEngine::RowsForModel(const NCProject& rProject, int iModel,
                                      const std::shared_ptr<PredictionDataSource>& pSet, bool bAllPhases)
{
    NCDataMatrix<float> values = pSet->GetData(false, nullptr);
    ObservationInfoVector rows = pSet->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> varIDs = pSet->GetVarIDs();
    int iRow = pSet->GetWhatIfStartRow();
    rProject.TrimPredictionData(iModel, rows, varIDs, values, iRow, bAllPhases);
    if (SameRows(rows, pSet->GetObservationInfoVector()))
        return pSet;
    auto pData = std::make_shared<PredictionDataSource>(
        pSet->GetName(), std::const_pointer_cast<NCProject>(rProject.GetSelf()), values, varIDs, rows,
        pSet->GetUsedObsAliases(), pSet->GetUsedVarAliases());
    pData->SetWhatIfStartRow(iRow);
    return pData;
}

std::shared_ptr<const NCPredictions> ProjectPredictionEngine::GetPredictions(const NCProject& rProject, int iModel,
                                                                             bool bAllPhases) const
{
    const auto pInfo = rProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} is not a projection model.") % iModel);
    const int iPhase = rProject.GetPredictionPhase(*pInfo);
    if (!bAllPhases) {
        if (const auto pCached = rProject.GetCachedPredictions(iModel)) {
            if (pCached->GetPhase() == iPhase)
                return pCached;
            rProject.RemovedCachedPredictions(iModel);
        }
    }
    auto& self = const_cast<NCProject&>(rProject);
    // Held for the whole computation.
    const auto pModel = self.GetModel(iModel);
    const auto pSet = self.GetPredSetManipulator(false, -1);
    if (!pSet)
        return nullptr;
    if (const auto pContainer =
            std::dynamic_pointer_cast<const FullCompoundDataset>(rProject.GetFullModelDataContainer(iModel));
        pContainer && (pContainer->GetDataType() & NCDataContainerBase::eSpectral) != 0)
        rProject.WarnAboutTimeSeriesData(pContainer->GetDatasets(), pSet->GetUsedDatasets());

    const auto pData = RowsForModel(rProject, iModel, pSet, bAllPhases);
    const auto pResult =
        GetPredictions(rProject, iModel, *pData, std::numeric_limits<float>::lowest(), TriState::Default, nullptr);
    if (!bAllPhases && pResult) {
        auto pKept = std::const_pointer_cast<NCPredictions>(pResult);
        pKept->SetPhase(iPhase);
        rProject.CachePredictions(pKept, iModel);
    }
    return pResult;
}
