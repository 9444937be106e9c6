#include "handles/KRResultSource.h"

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

KRResultSource KRResultHandle::Open() const
{
    return mbPrediction ? KRResultSource::Open(mhPrediction) : KRResultSource::Open(mhModel);
}
