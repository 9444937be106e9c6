#include "handles/KRBatchLevelServices.h"

#include <memory>

#include "CInterface/KRErrorCodes.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRModelServices.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRPrepareBatchPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRSlot.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/ProjectData.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"

void KRBatchLevelServices::PrepareBatchPrediction(KRBLModel& model, KR_PrepareBatchPrediction* pSlot)
{
    KRModelServices::RequirePredictableProject(model.GetProjectHandle().GetProject());
    KRFrame::Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    // A live handle of another kind in the slot is refused before the
    // request is made.
    KRSlot::RequireOwnKind<KRPrepareBatchPrediction>(*pSlot, KR_E_INVALID_HANDLE);
    KRPrepareBatchPrediction* pNew = nullptr;
    if (const int iCode = model.GetPrepareBatchPrediction(&pNew); iCode != KR_OK) {
        *pSlot = nullptr;
        throw KRErrorException(iCode);
    }
    *pSlot = ToOpaque<KR_PrepareBatchPrediction>(
        KRPrepareBatchPrediction::ToHandle(pNew, reinterpret_cast<KRPrepareBatchPrediction**>(pSlot)));
}

void KRBatchLevelServices::VariableImportance(KRBLModel& model, int iComponent, int iYVariable, int iPhase,
                                              KR_VectorData* pResult)
{
    const auto pInfo = model.GetNCModelInfo();
    KRFrame::Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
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
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    GetProjectData accessor(project);
    auto pTable = accessor.GetBatchVariableImportance(model.GetModelNumber(), iComponent,
                                                      pYTerm ? &(*pYTerm)[1] : nullptr, iPhase);
    *pResult = KRVectorDataClass::CreateVectorData(std::move(pTable), pResult);
}
