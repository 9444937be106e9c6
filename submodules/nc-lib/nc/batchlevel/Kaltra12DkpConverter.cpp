#include "nc/batchlevel/Kaltra12DkpConverter.h"

#include <set>
#include <string>
#include <utility>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/dataset.h"
#include "nc/project/Project.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

namespace
{
void StopWhenCancelled(NCProgress* pProgress)
{
    if (pProgress && pProgress->IsBreakPressed())
        throw CancelException();
}
// The batch conditions of a batch dataset: one value per batch-condition
// variable in every batch. NCError for stored lists that do not match.
void CheckBatchConditions(const NCDataContainerBase& rDataSet)
{
    const auto pBatches = rDataSet.GetBatchInfoVector();
    if (!pBatches)
        return;
    const int n = pBatches->GetBatchConditionIDs().Size();
    for (const auto& pBatch : pBatches->mvecBatches) {
        const int m = pBatch ? pBatch->GetBatchConditionValues().Size() : 0;
        if (n > 0 && (!pBatch || m != n))
            throw NCError(ExceptionMessage("The batch {1} of the dataset {2} holds {3} batch conditions instead of "
                                           "{4}. The project file seems to be corrupt.") %
                          (pBatch ? pBatch->GetName() : std::string()) % rDataSet.GetName() % m % n);
    }
}
} // namespace

Kaltra12DkpConverter::Kaltra12DkpConverter(NCProject& rProject,
                                           std::vector<std::shared_ptr<NCProject>> batchLevelProjects)
    : mrProject(rProject), mvecBatchLevelProjects(std::move(batchLevelProjects))
{}

void Kaltra12DkpConverter::Execute(NCProgress* pProgress, bool bRecreateModels)
{
    // Refused before anything changes, so that nothing is half converted.
    if (bRecreateModels && (mrProject.GetNumModels() > 0 || !mvecBatchLevelProjects.empty()))
        ThrowNotSupportedYet("Recreating the models of release-12 projects");
    // Damaged batch information is refused before anything changes.
    for (int i = 1; i <= mrProject.GetNumDataSets(); ++i) {
        const int n = mrProject.GetDataSetNumber(i);
        const auto pDataSet = mrProject.GetDataSet(n);
        if (!pDataSet)
            throw NCError(ExceptionMessage("Dataset {1} does not exist.") % n);
        CheckBatchConditions(*pDataSet);
    }
    const int iActive = mrProject.GetActiveModel();
    const bool bActiveFlag = mrProject.GetActiveModelFlag();

    mrProject.GetVariables().UpdateAllIDNumericalState();
    mrProject.GetObservations().UpdateAllIDNumericalState();
    // Opening the active set for writing stores a set of the old form anew.
    mrProject.GetPredSetManipulator(true, -1);
    UpdateDatasetsAndFilters(pProgress);
    StopWhenCancelled(pProgress);

    if (mrProject.GetNumModels() > 0) {
        if (iActive > 0 && mrProject.GetModelIndex(iActive) > 0)
            mrProject.SetActiveModel(iActive, bActiveFlag);
        else
            mrProject.SetActiveModel(mrProject.GetModelNumber(mrProject.GetNumModels()), false);
    }
    StopWhenCancelled(pProgress);
}

void Kaltra12DkpConverter::UpdateDatasetsAndFilters(NCProgress* pProgress)
{
    const int D = mrProject.GetNumDataSets();
    const auto pIndex = std::as_const(mrProject).GetObservations().GetInfosByUserID(1);
    std::set<std::string> added; // batch-level names made by this step
    for (int i = 1; i <= D; ++i) {
        StopWhenCancelled(pProgress);
        const int n = mrProject.GetDataSetNumber(i);
        const auto pDataSet = mrProject.GetChangeableDataSet(n);
        if (!pDataSet)
            throw NCError(ExceptionMessage("Dataset {1} does not exist.") % n);
        bool bChanged = false;
        if (mrProject.IsBatch())
            pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
        if (n == 1) {
            std::shared_ptr<const SpectralModel> pFilter = mrProject.GetSpectralFilter(0, true);
            if (!pFilter)
                pFilter = mrProject.GetTimeSeriesFilter(0);
            if (pFilter) {
                mrProject.SaveSpectralModel(pFilter, pDataSet);
                UserComm::GetUserComm()->InformUser(
                    ExceptionMessage("When converting filtered projects the following functionality is unavailable "
                                     "in KALTRA:\n- Reconstruct. \n- Preprocessing and Time series filters.\n- "
                                     "Import dataset."),
                    ExceptionMessage("Dialog caption", "Converting Filterer Projects"), 0);
                bChanged = true;
            }
        }
        bChanged = CreateBatchConditionDatasets(*pDataSet) || bChanged;

        if (const auto pBatches = pDataSet->GetBatchInfoVector()) {
            NCObservations& obs = mrProject.GetObservations();
            for (const auto& pBatch : pBatches->mvecBatches) {
                if (!pBatch)
                    continue;
                const std::string strName = ObservationInfo::FormatBatchLevelName(pBatch->GetName());
                if (pIndex->GetInfo(strName.c_str()) || !added.insert(strName).second)
                    continue;
                obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{strName, pBatch->GetName()},
                                                          mrProject.GenerateUniqueID()),
                        nullptr);
            }
        }
        StopWhenCancelled(pProgress);
        if (bChanged || !mvecBatchLevelProjects.empty())
            mrProject.SaveDataSet(pDataSet);
        mrProject.SaveDataSetInfo();
        StopWhenCancelled(pProgress);
    }
}

bool Kaltra12DkpConverter::CreateBatchConditionDatasets(NCDataSet& rDataSet)
{
    const auto pBatches = rDataSet.GetBatchInfoVector();
    if (!pBatches || pBatches->GetBatchConditionIDs().Size() == 0)
        return false;
    const NCIntegralVector<unsigned int, 0u> bcIDs = pBatches->GetBatchConditionIDs();
    const NCVariables& vars = std::as_const(mrProject).GetVariables();

    DatasetComponents bundle;
    bundle.mpVariableLabels = std::make_unique<DatasetComponents::LabelList>();
    for (int s = 1; s <= vars.GetNumIDs(); ++s)
        bundle.mpVariableLabels->push_back(vars.GetIDLabelRaw(s));
    bundle.mpObservationLabels = std::make_unique<DatasetComponents::LabelList>(
        DatasetComponents::LabelList{"Observation ID", VarObs::mszBatchIDString});
    bundle.mpBatchImportSettings = std::make_unique<BatchImportSettings>();
    bundle.mpBatchImportSettings->miBatchSeries = 2;
    bundle.mpBatchImportSettings->meProjectType = BatchImportSettings::eBatchConditionProject;

    bundle.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    for (const unsigned int id : bcIDs) {
        const VariableInfo* pVar = vars.GetVariableInfo(id);
        if (!pVar)
            throw NCError(ExceptionMessage("The batch condition {1} of the dataset {2} is not in the project.") % id %
                          rDataSet.GetName());
        bundle.mpVariableInfos->push_back(std::unique_ptr<VariableInfo>(pVar->Clone()));
    }
    CheckBatchConditions(rDataSet);
    const int nBatches = static_cast<int>(pBatches->mvecBatches.size());
    bundle.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(nBatches, bcIDs.Size());
    bundle.mpObservationInfos = std::make_unique<DatasetComponents::ObservationInfoList>();
    for (int r = 1; r <= nBatches; ++r) {
        const BatchInfo& rBatch = *pBatches->mvecBatches[static_cast<size_t>(r - 1)];
        bundle.mpObservationInfos->push_back(std::make_unique<ObservationInfo>(
            std::vector<std::string>{ObservationInfo::FormatBatchLevelName(rBatch.GetName()), rBatch.GetName()},
            mrProject.GenerateUniqueID()));
        const NCDataVector<float>& values = rBatch.GetBatchConditionValues();
        for (int c = 1; c <= bcIDs.Size(); ++c)
            (*bundle.mpDataMatrix)(r, c, values[c]);
    }
    bundle.mstrName = "BC_" + rDataSet.GetName();
    mrProject.CreateDataset(&bundle, true, -1);

    BatchInfoVector cleared(*pBatches);
    cleared.SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>());
    const NCDataVector<float> none;
    for (auto& pBatch : cleared.mvecBatches)
        if (pBatch) {
            pBatch = std::make_shared<BatchInfo>(*pBatch);
            pBatch->SetBatchConditionValues(&none);
        }
    rDataSet.SetBatchInfoVector(&cleared);
    return true;
}
