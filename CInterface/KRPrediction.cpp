// The release of a prediction handle; its result functions are in
// KRPredictionResults.cpp.
#include "KRPrediction.h"

#include "handles/KRFrame.h"
#include "handles/KRPredictionClass.h"

extern "C" KR_ErrorCode KR_ClearPrediction(KR_Prediction* pPrediction)
{
    return KRFrame::Call(KR_FN(KR_ClearPrediction), [&] {
        if (!pPrediction)
            return;
        KRPrediction* p = KRFrame::Check<KRPrediction>(*pPrediction, KR_E_INVALID_HANDLE, "pPrediction");
        // A prediction that a batch prediction owns goes with its owner.
        KRFrame::Require(p->ReleasesTempObs(), KR_E_INVALID_HANDLE);
        KRHandleBase::DeleteHandle(p);
        *pPrediction = nullptr;
    });
}
