// The workflow behind the C functions of a batch-level model besides its
// phase names and its variable importance (a result quantity,
// handles/KRResultQuantities): a new batch prediction request. The C
// function checks the model handle and calls it inside the frame.
#pragma once

#include "CInterface/KRTypes.h"

class KRBLModel;

namespace KRBatchLevelServices
{
// A new prepare-batch-prediction request of the fitted model into the slot,
// checked in this order: KRErrorException KR_E_OLD_SPECTRAL_PROJECT for a
// spectral project of an earlier version, KR_E_INVALID_PARAMETER for a null
// slot, KR_E_INVALID_HANDLE for a live handle of another kind in it; a
// refused request empties the slot and throws the model's code.
void PrepareBatchPrediction(KRBLModel& model, KR_PrepareBatchPrediction* pSlot);
} // namespace KRBatchLevelServices
