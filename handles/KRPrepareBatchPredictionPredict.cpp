// The prediction of a new batch: every row of every phase a temporary
// observation of the project, the batch-level observation, the batch record
// with its conditions, and one request to the core for the batch-level
// model with a fresh cache, which predicts the phase models on the way.
#include "handles/KRPrepareBatchPredictionClass.h"

#include <algorithm>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRBatchPredictionClass.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/project/PredictionCache.h"
#include "nc/util/NCError.h"
#include "utl/scope_exit.h"

int KRPrepareBatchPrediction::GetBatchPrediction(KRBatchPrediction** ppOut)
{
    return KRFrame::Run("GetBatchPrediction", [&]() -> int {
        if (!ppOut)
            return KR_E_INVALID_PARAMETER;
        KRProject& handle = mpBLM->GetProjectHandle();
        KRXProject& project = handle.GetProject();
        const std::shared_ptr<KRXProject> pProject = handle.GetSharedProject();
        const ModelBase& model = *mpBLM->GetModel();

        KRBatchDatasetComponents components(mpData->mVarIDs);
        const std::string strBatch = KRBatchDatasetComponents::NewBatchName();
        KRXObservations& observations = project.GetXObservations();
        const int iBatchSeries = observations.GetRawBatchID();
        const int iPhaseSeries = observations.GetRawPhaseID();
        const int iIterationSeries = observations.GetRawPhaseIterationID();
        const int nSeries = AliasAccess(observations).SizeAliases();

        // Until the batch prediction owns them, the temporary observations
        // leave the table again on every way out.
        std::vector<std::uint32_t> ids;
        bool bOwned = false;
        const scope_exit guard([&] {
            if (!bOwned) {
                observations.ClearTemporaryInfos(ids);
                handle.RemoveTempObservationID(ids);
            }
        });
        KRBatchPredictionData::ConditionValues conditions;
        const std::vector<std::string>& phaseNames = mpBLM->GetPhaseNames();
        for (int p = 1; p <= SizePhases(); ++p) {
            const KRPhaseEncodedDataMatrix& phase = *mpData->mPhases[static_cast<std::size_t>(p - 1)];
            const std::string& strPhase = phaseNames[static_cast<std::size_t>(p - 1)];
            conditions[strPhase] = phase.mConditions;
            BatchObservationInfoFactory factory(iBatchSeries, strBatch, iPhaseSeries, strPhase,
                                                project.GetClassPhaseNumber(strPhase));
            for (int k = 1; k <= phase.mValues.SizeRows(); ++k) {
                std::shared_ptr<ObservationInfo> pInfo = factory.CreateObservationInfo(handle, k, nSeries);
                if (iIterationSeries > 0)
                    pInfo->SetUserID(std::to_string(PhaseIterationOfRow(phase.mIterations, k)), iIterationSeries,
                                     nullptr);
                observations.AddTemporary(pInfo);
                ids.push_back(pInfo->GetUniqueID());
                components.AppendObservation(pInfo.get(), phase.mValues[k]);
            }
        }
        // Every phase's centre values reach the data, each for its own phase.
        for (const KRLocalCenteringInfo& record : mLocalCentering)
            if (!record.mpValues->empty())
                components.mLocalCentering.push_back(record);

        const auto pBatches = BatchUtilities::CreateBatchInfoVector(observations, components.GetObservationInfos());
        std::shared_ptr<ObservationInfo> pLevel =
            ObservationInfoFactory::GetObservationInfoTemplate(handle, '$' + strBatch);
        for (int s = 2; s <= nSeries; ++s)
            pLevel->AddID(s == iBatchSeries ? strBatch : std::string());
        observations.AddTemporary(pLevel);
        ids.push_back(pLevel->GetUniqueID());
        // Without a row there is nothing a phase model could predict; left to
        // run, the prediction would succeed with no phase prediction and
        // missing batch-level scores.
        if (components.GetObservationInfos().Size() == 0)
            throw NCError(ExceptionMessage("The batch {1} has no rows in any phase.") % strBatch);
        // Without a batch series the rows form no batch: there is no batch
        // information to copy, and the batch-level model would be given one
        // row per observation.
        if (!pBatches || pBatches->mvecBatches.empty() || !pBatches->mvecBatches.front())
            throw NCError(ExceptionMessage("The project's observations have no batch identifiers."));
        const BatchInfo first(*pBatches->mvecBatches.front());
        auto pBatch = std::make_shared<KRBatchInfo>(first, pLevel);
        pBatch->SetName(strBatch);
        NCIntegralVector<unsigned int, 0u> bcIDs;
        if (mBatchConditionValues.Size() > 0) {
            for (const auto& pVar : *mpBatchConditions)
                bcIDs.InsertValues(bcIDs.Size() + 1, 1, pVar->GetInfo().GetUniqueID());
            pBatch->SetBatchConditionValues(&mBatchConditionValues);
        }
        components.mpBatchInfoVector = std::make_shared<BatchInfoVector>();
        components.mpBatchInfoVector->mvecBatches.push_back(pBatch);
        components.mpBatchInfoVector->SetBatchConditionIDs(bcIDs);
        NCIntegralVector<unsigned int, 0u> picIDs;
        for (const auto& pVar : *mpPhaseIterationConditions)
            picIDs.InsertValues(picIDs.Size() + 1, 1, pVar->GetInfo().GetUniqueID());

        const NCModelOptions& options = model.GetModelOptions();
        const auto pData = std::make_shared<KRBatchPredictionData>(pProject, components, std::move(conditions),
                                                                   std::move(picIDs), &handle, &ids);
        auto pCache = std::make_shared<PredictionCache>();
        (void)project.GetPredictions(model.GetModelNumber(), *pData, options.mfObsMissingTolerance,
                                     options.mbApplyExclusions ? TriState::Yes : TriState::No, pCache);
        auto pPrediction = std::make_unique<KRBatchPrediction>(mpBLM, mpBLM->GetBEMNumbers(), pCache, ids);
        bOwned = true;
        *ppOut = pPrediction.release();
        return KR_OK;
    });
}
