#include "handles/KRResultSource.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRResultHandle.h"

KRResultSource KRResultSource::Open(KR_Model hModel)
{
    return KRResultSource(Fitted(hModel), std::nullopt);
}

KRResultSource KRResultSource::Open(KR_Prediction hPrediction)
{
    KRPredictionCall call = CheckPredictionCall(hPrediction);
    FittedModel model{call.mpModel, call.Model(), call.Project(), call.mpInfo};
    return KRResultSource(std::move(model), std::move(call));
}

KRResultSource KRResultSource::OpenBatchEvolution(KR_Model hModel)
{
    const KRBEModel& model = CheckBatchEvolutionModel(hModel);
    const int iModel = model.GetModelNumber();
    const KRXProject& project = model.GetProjectHandle().GetProject();
    KRFrame::Require(project.IsModelFitted(iModel), KR_E_MODEL_NOT_FITTED);
    return KRResultSource(FittedModel{&model, iModel, project, model.GetNCModelInfo()}, std::nullopt);
}

KRResultSource KRResultSource::OpenBatchEvolution(KR_Prediction hPrediction)
{
    KRPrediction* p = KRFrame::Check<KRPrediction>(hPrediction, KR_E_INVALID_HANDLE, "hPrediction");
    KRFrame::Require(dynamic_cast<KRBEModel*>(&p->GetModelHandle()) != nullptr, KR_E_NOT_BATCH_EVOLUTION_MODEL);
    return Open(hPrediction);
}

std::unique_ptr<ObservationInfoVector> KRResultSource::Observations(KR_IntVector* pSlot) const
{
    if (mCall)
        return GetObservationPSList(*mCall, pSlot);
    return GetObservationList(pSlot, *mModel.mpHandle);
}

GetProjectData KRResultSource::Accessor() const
{
    if (mCall)
        return GetProjectData(mCall->Project(), mCall->Predictions());
    return mModel.Accessor();
}

GetProjectData KRResultSource::TableAccessor(const KR_VectorData* pSlot) const
{
    if (mCall)
        return PredictionAccessor(*mCall, pSlot);
    KRFrame::Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    return mModel.Accessor();
}

KRResultSource KRResultHandle::Open() const
{
    return mbPrediction ? KRResultSource::Open(mhPrediction) : KRResultSource::Open(mhModel);
}

KRResultSource KRResultHandle::OpenBatchEvolution() const
{
    return mbPrediction ? KRResultSource::OpenBatchEvolution(mhPrediction)
                        : KRResultSource::OpenBatchEvolution(mhModel);
}
