// What a batch dataset and a batch evolution model tell about batches and
// phases: identifier positions, the model kinds, batch counts and names, the
// phase name.
#include "KRBatch.h"

#include <string>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRCallerText.h"
#include "handles/KRDataset.h"
#include "handles/KRFrame.h"
#include "handles/KRHandleBase.h"
#include "handles/KRProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/model/BatchModel.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

// The position of an identifier series among the dataset's series, or -1.
template <class Position>
void SeriesPosition(KR_Dataset hDataset, int* piIndex, Position position)
{
    const KRDataset* p = Check<KRDataset>(hDataset, KR_E_INVALID_DATASET_HANDLE, "hDataset");
    RequireOut(piIndex);
    const VarObs& observations = p->GetProjectHandle().GetProject().GetObservations();
    const int iPosition = position(observations, p->GetInfo().GetUsedObsAliases());
    *piIndex = iPosition >= 1 ? iPosition : -1;
}
} // namespace

extern "C" KR_ErrorCode KR_GetBatchID(KR_Dataset hDataset, int* piIndex)
{
    return KRFrame::Call(KR_FN(KR_GetBatchID), [&] {
        SeriesPosition(hDataset, piIndex,
                       [](const VarObs& obs, const std::vector<int>& series) { return obs.GetBatchID(series); });
    });
}

extern "C" KR_ErrorCode KR_GetPhaseID(KR_Dataset hDataset, int* piIndex)
{
    return KRFrame::Call(KR_FN(KR_GetPhaseID), [&] {
        SeriesPosition(hDataset, piIndex,
                       [](const VarObs& obs, const std::vector<int>& series) { return obs.GetPhaseID(series); });
    });
}

namespace
{
// Whether a live handle of any kind is a model handle of kind Kind: a
// project or dataset handle is simply none (0); only a handle that is not
// live at all gives 9.
template <class Kind>
void IsModelKind(KR_Model hModel, int* piIs)
{
    const KRHandleBase* p = Check<KRHandleBase>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
    RequireOut(piIs);
    *piIs = dynamic_cast<const Kind*>(p) ? 1 : 0;
}
} // namespace

extern "C" KR_ErrorCode KR_IsBatchEvolutionModel(KR_Model hModel, int* piIsBEM)
{
    return KRFrame::Call(KR_FN(KR_IsBatchEvolutionModel), [&] { IsModelKind<KRBEModel>(hModel, piIsBEM); });
}

extern "C" KR_ErrorCode KR_IsBatchLevelModel(KR_Model hModel, int* piIsBLM)
{
    return KRFrame::Call(KR_FN(KR_IsBatchLevelModel), [&] { IsModelKind<KRBLModel>(hModel, piIsBLM); });
}

extern "C" KR_ErrorCode KR_GetModelNumberOfBatches(KR_Model hModel, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetModelNumberOfBatches), [&] {
        const NCBatchModel& model = BatchModelOf(CheckBatchEvolutionModel(hModel));
        RequireOut(piCount);
        *piCount = model.GetBatchIndexes().Size();
    });
}

extern "C" KR_ErrorCode KR_GetModelBatchName(KR_Model hModel, int iBatch, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetModelBatchName), [&] {
        const NCBatchModel& model = BatchModelOf(CheckBatchEvolutionModel(hModel));
        Require(szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        Require(iBatch >= 1 && iBatch <= model.GetBatchIndexes().Size(), KR_E_INVALID_PARAMETER);
        KRCallerText::Copy(model.GetBatchName(model.GetBatchIndexes()[iBatch]), szBuffer, iLength);
    });
}

extern "C" KR_ErrorCode KR_GetPhaseName(KR_Model hModel, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetPhaseName), [&] {
        const KRBEModel& model = CheckBatchEvolutionModel(hModel);
        KRCallerText::Copy(model.GetPhaseName(), szBuffer, iLength);
    });
}
