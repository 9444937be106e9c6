// The project functions of the C interface: open, close, save, the project
// queries, and the models and datasets of a project.
#include "KRProjectFunctions.h"

#include <cstddef>
#include <mutex>

#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRStringCopies.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRConversions.h"
#include "handles/KRDataset.h"
#include "handles/KRFrame.h"
#include "handles/KRProjectFileServices.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/ProjectFileSession.h"
#include "nc/project/TrustedPlugins.h"
#include "utl/DIVFILE.h"

static_assert(offsetof(KR_ModelInfo, tCreationTime) == 416, "KR_ModelInfo: creation time at byte 416");
static_assert(sizeof(KR_ModelInfo) == 440, "KR_ModelInfo: 440 bytes");

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

KRProject* CheckProject(KR_Project hProject)
{
    return Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
}

// The record of the file that a project works on, when it has one.
DvStreamSource* SourceOf(const KRProject& project)
{
    return project.GetSharedProject() ? project.GetSharedProject()->GetDataSource() : nullptr;
}

void FillModelInfo(const ModelInfo& info, const NCProject& project, KR_ModelInfo& rRecord)
{
    constexpr std::size_t kText = sizeof rRecord.szModelName;
    rRecord.bIsFitted = info.IsModelFitted(project) ? 1 : 0;
    rRecord.iNumPredictiveComponents = info.SizePredictiveComponents();
    rRecord.iNumXOrthogonalComponents = info.SizeXSideOrthogonalComponents();
    rRecord.iNumYOrthogonalComponents = info.SizeYSideOrthogonalComponents();
    // Every text ends in a zero byte: a host reading the fields as C strings
    // never runs into the next field.
    KRStringCopies::ToBuffer(info.mstrName.empty() ? info.FormatName() : info.mstrName, rRecord.szModelName, kText);
    KRStringCopies::ToBuffer(info.GetCleanDescription(), rRecord.szDescription, kText);
    KRStringCopies::ToBuffer(info.GetModelType(), rRecord.szModelTypeName, kText);
    rRecord.eModelType = NCModelTypeToKRModelType(static_cast<ModelTypeE::CombinedType>(info.meModelType));
    rRecord.tCreationTime = static_cast<std::int64_t>(info.muCreationTime);
    rRecord.bIsBatchLevelModel = info.IsBatchLevelModel(project) ? 1 : 0;
    rRecord.bIsBatchEvolutionModel = info.mbIsBatchModel ? 1 : 0;
    rRecord.iNumXVariables = info.miNumXColumns;
    rRecord.iNumYVariables = info.miNumYColumns;
    rRecord.iNumObservations = info.miNumObservations;
}
} // namespace

// ---- open, close, save ----

extern "C" KR_ErrorCode KR_OpenProject(const char* szPath, const char* szPassword, KR_Project* pProject)
{
    return KRFrame::Call(KR_FN(KR_OpenProject), [&] {
        RequireOut(pProject);
        // A slot holding a live handle of another kind is refused before
        // anything is opened.
        KRSlot::RequireOwnKind<KRProject>(*pProject, KR_E_INVALID_PROJECT_HANDLE);
        Init();
        KRProjectFileServices::Open(szPath, szPassword, *pProject);
    });
}

extern "C" KR_ErrorCode KR_CloseProject(KR_Project* pProject)
{
    return KRFrame::Call(KR_FN(KR_CloseProject), [&]() -> int {
        KRFrame::RequireSlot(pProject, KR_E_INVALID_PROJECT_HANDLE, "pProject");
        KRProject* p = CheckProject(*pProject);
        // A failure was reported under the inner name; the handle stays.
        if (const int iCode = p->CloseProject(); iCode != KR_OK)
            return iCode;
        KRHandleBase::DeleteHandle(p);
        *pProject = nullptr;
        return KR_OK;
    });
}

extern "C" KR_ErrorCode KR_GetProjectName(KR_Project hProject, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetProjectName), [&] {
        if (const int iCode = CheckProject(hProject)->GetProjectName(szBuffer, iLength); iCode != KR_OK)
            throw KRErrorException(iCode);
    });
}

extern "C" KR_ErrorCode KR_IsReadOnly(KR_Project hProject, int* piReadOnly)
{
    return KRFrame::Call(KR_FN(KR_IsReadOnly), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piReadOnly);
        *piReadOnly = ProjectFileSession(const_cast<DvStreamSource*>(SourceOf(*p))).IsReadOnly() ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_Save(KR_Project hProject)
{
    return KRFrame::Call(KR_FN(KR_Save), [&] { KRProjectFileServices::Save(*CheckProject(hProject)); });
}

extern "C" KR_ErrorCode KR_IsProjectDirty(KR_Project hProject, int* piDirty)
{
    return KRFrame::Call(KR_FN(KR_IsProjectDirty), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piDirty);
        *piDirty = p->GetProject().IsDirty() ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_IsProjectEncrypted(const char* szPath, int* piEncrypted)
{
    return KRFrame::Call(KR_FN(KR_IsProjectEncrypted), [&] {
        Init();
        RequireOut(piEncrypted);
        *piEncrypted = 0;
        *piEncrypted = KRProjectFileServices::IsEncrypted(szPath) ? 1 : 0;
    });
}

// ---- content queries ----

extern "C" KR_ErrorCode KR_ProjectHasPythonScripts(KR_Project hProject, int* piHasScripts)
{
    return KRFrame::Call(KR_FN(KR_ProjectHasPythonScripts), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piHasScripts);
        // A query that fails past the checks leaves 0.
        *piHasScripts = 0;
        if (ProjectUtilities::TrustedPlugins::HasPluginFilterScripts(p->GetProject(), true))
            *piHasScripts = 1;
    });
}

extern "C" KR_ErrorCode KR_IsProjectReduced(KR_Project hProject, int* piReduced)
{
    return KRFrame::Call(KR_FN(KR_IsProjectReduced), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piReduced);
        *piReduced = p->GetProject().IsReducedProject() ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_AreDatasetsRemoved(KR_Project hProject, int* piRemoved)
{
    return KRFrame::Call(KR_FN(KR_AreDatasetsRemoved), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piRemoved);
        *piRemoved = (NCProject::IsReducedProject(p->GetProject().GetDataSource()) & 1) ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_AreResidualsRemoved(KR_Project hProject, int* piRemoved)
{
    return KRFrame::Call(KR_FN(KR_AreResidualsRemoved), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piRemoved);
        *piRemoved = (NCProject::IsReducedProject(p->GetProject().GetDataSource()) & 2) ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_EnableEmbeddedScripts(KR_Project hProject)
{
    return KRFrame::Call(KR_FN(KR_EnableEmbeddedScripts),
                         [&] { CheckProject(hProject)->GetProject().UnblockEmbeddedScripts(); });
}

// ---- models and datasets ----

extern "C" KR_ErrorCode KR_GetNumberOfModels(KR_Project hProject, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfModels), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piCount);
        *piCount = p->GetProject().GetNumModels();
    });
}

extern "C" KR_ErrorCode KR_GetModelNumberFromIndex(KR_Project hProject, int iIndex, int* piModel)
{
    return KRFrame::Call(KR_FN(KR_GetModelNumberFromIndex), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piModel);
        *piModel = p->GetProject().GetModelNumber(iIndex);
    });
}

extern "C" KR_ErrorCode KR_GetModel(KR_Project hProject, int iModel, KR_Model* pModel)
{
    return KRFrame::Call(KR_FN(KR_GetModel), [&] {
        KRProject* p = CheckProject(hProject);
        RequireOut(pModel);
        const auto pInfo = p->GetProject().GetModelInfo(iModel);
        if (pInfo && pInfo->meModelType == ModelTypeE::MOCA)
            throw Exception(ExceptionMessage("MOCA models are not supported!"));
        KRModel* pHandle = nullptr;
        const int iCode = p->GetModel(iModel, &pHandle);
        if (iCode != KR_OK) {
            *pModel = nullptr;
            throw KRErrorException(iCode);
        }
        KRSlot::Store(KRModel::ToHandle(pHandle, nullptr), pModel);
    });
}

extern "C" KR_ErrorCode KR_GetModelInfo(KR_Project hProject, int iModel, KR_ModelInfo* pInfo)
{
    return KRFrame::Call(KR_FN(KR_GetModelInfo), [&]() -> int {
        const KRProject* p = CheckProject(hProject);
        RequireOut(pInfo);
        const KRXProject& project = p->GetProject();
        const std::shared_ptr<const ModelInfo> pModel = project.GetModelInfo(iModel);
        // No model of that number: answered, not reported.
        if (!pModel)
            return KR_E_MODEL_NOT_FOUND;
        KR_ModelInfo record{};
        FillModelInfo(*pModel, project, record);
        *pInfo = record;
        return KR_OK;
    });
}

extern "C" KR_ErrorCode KR_GetNumberOfDatasets(KR_Project hProject, int* piCount)
{
    return KRFrame::Call(KR_FN(KR_GetNumberOfDatasets), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piCount);
        *piCount = p->GetProject().GetNumDataSets();
    });
}

extern "C" KR_ErrorCode KR_GetDatasetNumberFromIndex(KR_Project hProject, int iIndex, int* piDataset)
{
    return KRFrame::Call(KR_FN(KR_GetDatasetNumberFromIndex), [&] {
        const KRProject* p = CheckProject(hProject);
        RequireOut(piDataset);
        // An index out of range is no error: -1.
        *piDataset = iIndex >= 1 ? p->GetProject().GetDataSetNumber(iIndex) : -1;
    });
}

extern "C" KR_ErrorCode KR_GetDataset(KR_Project hProject, int iDataset, KR_Dataset* pDataset)
{
    return KRFrame::Call(KR_FN(KR_GetDataset), [&] {
        KRProject* p = CheckProject(hProject);
        RequireOut(pDataset);
        KRDataset* pHandle = nullptr;
        const int iCode = p->GetDataset(iDataset, &pHandle);
        if (iCode != KR_OK) {
            *pDataset = nullptr;
            throw KRErrorException(iCode);
        }
        KRSlot::Store(pHandle, pDataset);
    });
}
