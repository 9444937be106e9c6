/*
 * Gives the caller a new prediction request of a batch-level model as an opaque handle, once the
 * project, the slot and any handle already in the slot have passed their checks.
 */
#include "handles/KRBatchLevelServices.h"

#include <memory>

#include "CInterface/KRErrorCodes.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRModelServices.h"
#include "handles/KRPrepareBatchPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRSlot.h"

void KRBatchLevelServices::PrepareBatchPrediction(KRBLModel& model, KR_PrepareBatchPrediction* pSlot)
{
    KRModelServices::RequirePredictableProject(model.GetProjectHandle().GetProject());
    KRFrame::Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    // A live handle of another kind in the slot is refused before the
    // request is made.
    KRSlot::RequireOwnKind<KRPrepareBatchPrediction>(*pSlot, KR_E_INVALID_HANDLE);
    KRPrepareBatchPrediction* pNew = nullptr;
    // Only a refusal by the model itself empties the slot; the checks above throw before this
    // function writes to it.
    if (const int iCode = model.GetPrepareBatchPrediction(&pNew); iCode != KR_OK) {
        *pSlot = nullptr;
        // The exception carries the model's own code unchanged.
        throw KRErrorException(iCode);
    }
    *pSlot = ToOpaque<KR_PrepareBatchPrediction>(
        KRPrepareBatchPrediction::ToHandle(pNew, reinterpret_cast<KRPrepareBatchPrediction**>(pSlot)));
}
