// What a batch-level model offers besides its phase names: a new batch
// prediction request and the variable importance of one of its phases.
#include "KRBatch.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchLevelServices.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "handles/KRResultQuantities.h"

namespace
{
using KRFrame::Require;

// The fitted batch-level model of a handle (39, then 17).
KRBLModel& FittedBLM(KR_Model hModel)
{
    KRBLModel& model = CheckBatchLevelModel(hModel);
    Require(model.GetProjectHandle().GetProject().IsModelFitted(model.GetModelNumber()), KR_E_MODEL_NOT_FITTED);
    return model;
}
} // namespace

extern "C" KR_ErrorCode KR_GetPrepareBatchPrediction(KR_Model hModel,
                                                     KR_PrepareBatchPrediction* pPrepareBatchPrediction)
{
    return KRFrame::Call(KR_FN(KR_GetPrepareBatchPrediction), [&] {
        KRBatchLevelServices::PrepareBatchPrediction(FittedBLM(hModel), pPrepareBatchPrediction);
    });
}

extern "C" KR_ErrorCode KR_GetBatchVIP(KR_Model hModel, int iComponent, int iYVariable, int iPhase,
                                       KR_VectorData* pResult)
{
    return KRResultQuantities::BatchImportance(KR_FN(KR_GetBatchVIP), ResultCatalogue::BatchImportance::VIP, hModel,
                                               iComponent, iYVariable, iPhase, pResult);
}
