// The workflow behind the C functions of a batch-level model besides its
// phase names: a new batch prediction request and the variable importance
// of one of its phases. The C functions check the model handle and call one
// of these inside the frame.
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
// The variable importance of phase iPhase of the fitted model at component
// iComponent (Y variable iYVariable for a model with a Y block) into the
// slot. Checked in this order: the model's descriptor (KR_E_MODEL_NOT_FOUND),
// the component, the Y variable, the model's batch-level source, the phase
// (NCError naming the phase count), the slot (KR_E_INVALID_PARAMETER).
void VariableImportance(KRBLModel& model, int iComponent, int iYVariable, int iPhase, KR_VectorData* pResult);
} // namespace KRBatchLevelServices
