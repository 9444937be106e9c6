// The prediction request of a prepare-prediction object.
#include "handles/KRPreparePredictionClass.h"

#include <algorithm>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRDatasetComponents.h"
#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionData.h"
#include "handles/KRProject.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/util/NCError.h"
#include "utl/scope_exit.h"

int KRPreparePrediction::GetPrediction(KRPrediction** ppOut)
{
    return KRFrame::Run("GetPrediction()", [&]() -> int {
        if (!ppOut)
            return KR_E_INVALID_PARAMETER;
        KRProject& handle = mpModel->GetProjectHandle();
        KRXProject& project = handle.GetProject();
        const std::shared_ptr<KRXProject> pProject = handle.GetSharedProject();
        const ModelBase& model = *mpModel->GetModel();
        const NCDataMatrix<float>& values = mpData->mValues;
        if (values.SizeColumns() != Columns())
            return KR_E_INVALID_INDEX;
        // A request without rows (a float matrix without rows) has nothing
        // to predict: an answer would be a prediction of no observation.
        if (values.SizeRows() == 0)
            KRDatasetComponents::ThrowNoObservations(project, model.GetModelNumber());
        // The pipe reads lagged values of dynamic lags from the rows alone.
        if (!mpData->mLagData.empty() && !GetDynamicLagSteps(model).empty())
            throw NCError(ExceptionMessage("Lagged values given by the caller cannot be used with the dynamic lags "
                                           "of model {1}.") %
                          model.GetModelNumber());

        KRDatasetComponents components(mpData->mVarIDs);
        KRXObservations& observations = project.GetXObservations();
        const int iSeries = AliasAccess(observations).SizeAliases();

        // Until the prediction object owns them, the rows' temporary
        // observations leave the table again on every way out.
        std::vector<std::uint32_t> ids;
        bool bOwned = false;
        const scope_exit guard([&] {
            if (!bOwned)
                observations.ClearTemporaryInfos(ids);
        });
        // In a batch project the rows are rows of the model's phase: each
        // carries the phase number of a phase model as its class, and the
        // caller's classes are not used.
        const bool bBatch = project.IsBatch();
        int iPhaseClass = 0;
        if (bBatch)
            if (const auto pInfo = mpModel->GetNCModelInfo(); pInfo && pInfo->HasClassMother())
                iPhaseClass = std::max(pInfo->miClassNumber, 0);
        ObservationInfoFactory factory;
        for (int k = 1; k <= values.SizeRows(); ++k) {
            std::shared_ptr<ObservationInfo> pInfo = factory.CreateObservationInfo(handle, k, iSeries);
            if (bBatch)
                pInfo->SetObsInteger(iPhaseClass);
            else if (const auto it = mpData->mClasses.find(k); it != mpData->mClasses.end())
                pInfo->SetObsInteger(it->second);
            observations.AddTemporary(pInfo);
            ids.push_back(pInfo->GetUniqueID());
            components.AppendObservation(pInfo.get(), values[k]);
        }
        if (!mpData->mLagData.empty())
            components.SetLagData(mpData->mLagData);

        // A phase model predicts only the rows of its phase that its
        // workset's phase trimming keeps.
        if (bBatch)
            components.TrimToModel(project, model.GetModelNumber());

        const NCModelOptions& options = model.GetModelOptions();
        const auto pData = std::make_shared<KRPredictionData>(pProject, components);
        std::shared_ptr<const NCPredictions> pPredictions =
            project.GetPredictions(model.GetModelNumber(), *pData, options.mfObsMissingTolerance,
                                   options.mbApplyExclusions ? TriState::Yes : TriState::No, nullptr);
        auto pPrediction = std::make_unique<KRPrediction>(mpModel, std::move(pPredictions), ids, true);
        bOwned = true;
        mpModel->AddPrediction(pPrediction.get());
        *ppOut = pPrediction.release();
        return KR_OK;
    });
}
