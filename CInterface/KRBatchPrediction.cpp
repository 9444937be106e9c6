// Batch predictions: the release of a batch prediction and the predictions
// of its batch-level and phase models.
#include "KRBatch.h"

#include "handles/KRBatchPredictionClass.h"
#include "handles/KRFrame.h"

namespace
{
using KRFrame::Require;

// The result of Check is dereferenced with no null test, so this relies on Check ending the call
// itself, with KR_E_INVALID_HANDLE, when it refuses the handle.
KRBatchPrediction& CheckBatchPrediction(KR_BatchPrediction hBatchPrediction)
{
    return *KRFrame::Check<KRBatchPrediction>(hBatchPrediction, KR_E_INVALID_HANDLE, "hBatchPrediction");
}

// Hands a prediction of the batch prediction out through the slot.
void HandOut(KRPrediction* pPrediction, KR_Prediction* pSlot)
{
    // Callers evaluate the prediction argument before this test, so a bad batch prediction handle
    // is reported ahead of a null slot.
    Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    *pSlot = ToOpaque<KR_Prediction>(KRPrediction::ToHandle(pPrediction, reinterpret_cast<KRPrediction**>(pSlot)));
}
} // namespace

extern "C" KR_ErrorCode KR_ClearBatchPrediction(KR_BatchPrediction* pBatchPrediction)
{
    return KRFrame::Call(KR_FN(KR_ClearBatchPrediction), [&] {
        Require(pBatchPrediction != nullptr, KR_E_INVALID_PARAMETER);
        // The handle is read out of the slot, so the slot's own null test has to come first.
        KRBatchPrediction& prediction = CheckBatchPrediction(*pBatchPrediction);
        // The reference dangles from here on. Nulling the slot afterwards keeps the caller's
        // variable from holding the deleted address; other copies of the handle are not reset.
        KRHandleBase::DeleteHandle(&prediction);
        *pBatchPrediction = nullptr;
    });
}

extern "C" KR_ErrorCode KR_GetBatchLevelPrediction(KR_BatchPrediction hBatchPrediction, KR_Prediction* pPrediction)
{
    return KRFrame::Call(KR_FN(KR_GetBatchLevelPrediction), [&] {
        const KRBatchPrediction& prediction = CheckBatchPrediction(hBatchPrediction);
        HandOut(prediction.GetBLMPrediction(), pPrediction);
    });
}

extern "C" KR_ErrorCode KR_GetBatchEvolutionPrediction(KR_BatchPrediction hBatchPrediction, int iModel,
                                                       KR_Prediction* pPrediction)
{
    return KRFrame::Call(KR_FN(KR_GetBatchEvolutionPrediction), [&] {
        const KRBatchPrediction& prediction = CheckBatchPrediction(hBatchPrediction);
        // iModel is passed on as given; its range is left to GetBEMPrediction.
        HandOut(prediction.GetBEMPrediction(iModel), pPrediction);
    });
}
