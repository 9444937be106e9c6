// Batch projects and their batch models: the walk from a project handle to
// the batch evolution and batch-level model handles.
#include "KRBatch.h"

#include "handles/KRBatchModelClass.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRProject.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

// Two tests keep two failures apart: a handle that is no project gives
// KR_E_INVALID_PROJECT_HANDLE, while a live project of the plain kind gives
// KR_E_INVALID_BATCH_PROJECT_HANDLE.
KRBatchProject& CheckBatchProject(KR_Project hProject)
{
    KRProject* p = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
    auto* pBatch = dynamic_cast<KRBatchProject*>(p);
    Require(pBatch != nullptr, KR_E_INVALID_BATCH_PROJECT_HANDLE);
    return *pBatch;
}

KRBatchModel& CheckBatchModel(KR_BatchModel hBatchModel)
{
    return *Check<KRBatchModel>(hBatchModel, KR_E_INVALID_BATCH_MODEL_HANDLE, "hBatchModel");
}

// An index outside 1..count: 8, naming the argument and the count.
void RequireIndex(bool bInside, int iIndex, int iCount)
{
    // The caller passes the verdict because the lookup itself decides what is inside. Index 4 of 3
    // models reads "The argument iIndex (4) is outside 1..3."
    if (!bInside)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("The argument iIndex ({1}) is outside 1..{2}.") % iIndex % iCount);
}

// A failed lookup nulls the caller's handle, then fails with its code;
// model handles belong to their project, so the slot is only overwritten.
template <class T>
void HandOut(int iCode, T* pModel, KR_Model* pSlot)
{
    // A lookup can also fail by reporting KR_OK with a null pointer; that case becomes
    // KR_E_MODEL_NOT_FOUND, so a null model is never returned as success.
    if (iCode != KR_OK || !pModel) {
        *pSlot = nullptr;
        throw KRErrorException(iCode != KR_OK ? iCode : KR_E_MODEL_NOT_FOUND);
    }
    *pSlot = ToOpaque<KR_Model>(pModel);
}
} // namespace

extern "C" KR_ErrorCode KR_GetIsBatchProject(KR_Project hProject, int* piIsBatch)
{
    return KRFrame::Call(KR_FN(KR_GetIsBatchProject), [&] {
        // A plain project is a valid question here and answers 0, so the handle is checked as
        // KRProject and not through CheckBatchProject, which would refuse it.
        const KRProject* p = Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
        RequireOut(piIsBatch);
        *piIsBatch = p->IsBatchProject() ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_GetNumberOfBatchModels(KR_Project hProject, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfBatchModels), [&] {
        const KRBatchProject& project = CheckBatchProject(hProject);
        // The handle is checked before the output pointer, so when both are bad the handle's code
        // is the one returned.
        RequireOut(piCount);
        *piCount = project.GetNumBM();
    });
}

extern "C" KR_ErrorCode KR_GetBatchModel(KR_Project hProject, int iIndex, KR_BatchModel* pBatchModel)
{
    return KRFrame::Call(KR_FN(KR_GetBatchModel), [&] {
        KRBatchProject& project = CheckBatchProject(hProject);
        RequireOut(pBatchModel);
        // The lookup takes two steps, from index to model number and from number to handle. A
        // number of 0 means that the index has no batch model.
        const int iNumber = project.GetBMModelNumberFromIndex(iIndex);
        RequireIndex(iNumber != 0, iIndex, project.GetNumBM());
        KRBatchModel* pModel = nullptr;
        // The two failures treat the slot differently: an index outside the range has already
        // thrown and left it untouched, while a failed lookup by number sets it to null.
        if (const int iCode = project.GetBM(iNumber, &pModel); iCode != KR_OK) {
            *pBatchModel = nullptr;
            throw KRErrorException(iCode);
        }
        // Batch models belong to the project: the slot's content is left alone.
        *pBatchModel = ToOpaque<KR_BatchModel>(pModel);
    });
}

extern "C" KR_ErrorCode KR_GetNumberOfBLM(KR_BatchModel hBatchModel, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfBLM), [&] {
        const KRBatchModel& model = CheckBatchModel(hBatchModel);
        RequireOut(piCount);
        *piCount = model.GetNumberofBLM();
    });
}

extern "C" KR_ErrorCode KR_GetNumberOfBEM(KR_BatchModel hBatchModel, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfBEM), [&] {
        const KRBatchModel& model = CheckBatchModel(hBatchModel);
        RequireOut(piCount);
        *piCount = model.GetNumberofBEM();
    });
}

extern "C" KR_ErrorCode KR_GetBatchLevelModelNumber(KR_BatchModel hBatchModel, int iIndex, int* piModel)
{
    return KRFrame::Call(KR_FN(KR_GetBatchLevelModelNumber), [&] {
        const KRBatchModel& model = CheckBatchModel(hBatchModel);
        RequireOut(piModel);
        // GetBLMModelNumber writes the number straight to the caller's variable. Whatever code
        // other than KR_OK it returns is reported as an index outside the range, so its own code
        // is not passed on.
        RequireIndex(model.GetBLMModelNumber(iIndex, piModel) == KR_OK, iIndex, model.GetNumberofBLM());
    });
}

extern "C" KR_ErrorCode KR_GetBatchEvolutionModelNumber(KR_BatchModel hBatchModel, int iIndex, int* piModel)
{
    return KRFrame::Call(KR_FN(KR_GetBatchEvolutionModelNumber), [&] {
        const KRBatchModel& model = CheckBatchModel(hBatchModel);
        RequireOut(piModel);
        // The same rule holds as for batch-level models: the lookup decides, and the count is
        // fetched for the message. With two evolution models, a refused index 3 is reported as
        // outside 1..2.
        RequireIndex(model.GetBEMModelNumber(iIndex, piModel) == KR_OK, iIndex, model.GetNumberofBEM());
    });
}

extern "C" KR_ErrorCode KR_GetBatchLevelModel(KR_BatchModel hBatchModel, int iModel, KR_Model* pModel)
{
    return KRFrame::Call(KR_FN(KR_GetBatchLevelModel), [&] {
        KRBatchModel& model = CheckBatchModel(hBatchModel);
        RequireOut(pModel);
        // The pointer's type selects the GetModel that runs: KRBLModel here, KRBEModel in
        // KR_GetBatchEvolutionModel.
        KRBLModel* pHandle = nullptr;
        const int iCode = model.GetModel(iModel, &pHandle);
        HandOut(iCode, pHandle, pModel);
    });
}

extern "C" KR_ErrorCode KR_GetBatchEvolutionModel(KR_BatchModel hBatchModel, int iModel, KR_Model* pModel)
{
    return KRFrame::Call(KR_FN(KR_GetBatchEvolutionModel), [&] {
        KRBatchModel& model = CheckBatchModel(hBatchModel);
        RequireOut(pModel);
        KRBEModel* pHandle = nullptr;
        // The lookup needs its own statement. Nested in the HandOut call, pHandle could be read
        // before GetModel had set it, since C++ does not fix the order in which arguments are
        // evaluated.
        const int iCode = model.GetModel(iModel, &pHandle);
        HandOut(iCode, pHandle, pModel);
    });
}

extern "C" KR_ErrorCode KR_GetPhasesForBatchPrediction(KR_Model hModel, KR_StringVector* pPhases)
{
    return KRFrame::Call(KR_FN(KR_GetPhasesForBatchPrediction), [&] {
        KRBLModel& model = CheckBatchLevelModel(hModel);
        // Fitting is tested before the output slot, so an unfitted model with a null slot gives
        // KR_E_MODEL_NOT_FITTED.
        Require(model.GetProjectHandle().GetProject().IsModelFitted(model.GetModelNumber()), KR_E_MODEL_NOT_FITTED);
        RequireOut(pPhases);
        // Each call builds a new vector, unlike the model handles above, which belong to their
        // project. The unique_ptr owns it until release passes it to ToHandle, and nothing touches
        // the slot before the vector exists.
        auto pNew = std::make_unique<KRStringVector>(model.GetPhaseNames(), true);
        KRStringVector::ToHandle(pNew.release(), pPhases);
    });
}
