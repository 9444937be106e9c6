// What a batch-level model offers besides its phase names: a new batch
// prediction request and the variable importance of one of its phases.
#include "KRBatch.h"

#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRFrame.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRPrepareBatchPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/GetProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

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
        KRBLModel& model = FittedBLM(hModel);
        if (model.GetProjectHandle().GetProject().IsOldSpectraProject())
            throw KRErrorException(KR_E_OLD_SPECTRAL_PROJECT,
                                   ExceptionMessage("Spectral projects created in previous versions of KALTRA are not "
                                                    "supported for prediction."));
        Require(pPrepareBatchPrediction != nullptr, KR_E_INVALID_PARAMETER);
        // A live handle of another kind in the slot is refused before the
        // request is made.
        KRSlot::RequireOwnKind<KRPrepareBatchPrediction>(*pPrepareBatchPrediction, KR_E_INVALID_HANDLE);
        KRPrepareBatchPrediction* pNew = nullptr;
        if (const int iCode = model.GetPrepareBatchPrediction(&pNew); iCode != KR_OK) {
            *pPrepareBatchPrediction = nullptr;
            throw KRErrorException(iCode);
        }
        *pPrepareBatchPrediction = ToOpaque<KR_PrepareBatchPrediction>(KRPrepareBatchPrediction::ToHandle(
            pNew, reinterpret_cast<KRPrepareBatchPrediction**>(pPrepareBatchPrediction)));
    });
}

extern "C" KR_ErrorCode KR_GetBatchVIP(KR_Model hModel, int iComponent, int iYVariable, int iPhase,
                                       KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetBatchVIP), [&] {
        KRBLModel& model = FittedBLM(hModel);
        const auto pInfo = model.GetNCModelInfo();
        Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
        CheckComponentCount(pInfo->SizeComponents(), false, iComponent);
        // Only models with a Y block name a Y variable.
        std::unique_ptr<ColumnTerms> pYTerm;
        if ((ModelTypeE::Kind(pInfo->meModelType) & 0x1E) != 0)
            pYTerm = GetColumnTerm(iYVariable, model, 1);
        KRXProject& project = model.GetProjectHandle().GetProject();
        const int iDataset = ModelUtilities::GetBatchLevelSourceDS(project, model.GetModelNumber());
        if (iDataset < 1)
            throw NCError(ExceptionMessage("The model is not a batch level model"));
        const auto pDataset = project.GetDataSetInfo(iDataset);
        const auto* pInfo2 = dynamic_cast<const NCDataSetInfo*>(pDataset.get());
        const auto pPhases = pInfo2 ? pInfo2->GetPhaseInfoVector() : nullptr;
        const int nPhases = pPhases ? static_cast<int>(pPhases->size()) : 0;
        if (iPhase < 1 || iPhase > nPhases)
            throw NCError(ExceptionMessage("The phase index {1} is outside the {2} phases of the batch level model") %
                          iPhase % nPhases);
        Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        GetProjectData accessor(project);
        auto pTable = accessor.GetBatchVariableImportance(model.GetModelNumber(), iComponent,
                                                          pYTerm ? &(*pYTerm)[1] : nullptr, iPhase);
        *pResult = KRVectorDataClass::CreateVectorData(std::move(pTable), pResult);
    });
}
