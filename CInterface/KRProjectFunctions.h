/* Projects: opening, closing and saving a project file, what it holds, and
 * its models and datasets.
 *
 * A host opens a project with KR_OpenProject (read-write, or read-only when
 * the file cannot be written), works on the handle and ends it with
 * KR_CloseProject, which saves nothing. Model and dataset handles belong to
 * their project handle: the host never frees them. Listing functions take a
 * 1-based index and give -1 (code 0) for an index out of range. Out-pointers
 * are checked: a null one gives KR_E_INVALID_PARAMETER. */
#ifndef KALTRA_R_KRPROJECTFUNCTIONS_H
#define KALTRA_R_KRPROJECTFUNCTIONS_H

#include <stdint.h>

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the project file (UTF-8 path). The password serves the file's
 * cipher and the project's lock; null counts as empty. Codes: 5 nothing at
 * the path, 3 cannot be opened or read, 6 password refused, 7 version not
 * supported. On success a project handle already in the slot is closed and
 * deleted; on failure the slot keeps what it held.
 * The project opens read-only (KR_IsReadOnly) when its file cannot be
 * written, and also when its folder cannot be written though the file
 * itself can: a save writes the new file beside the old one and renames it
 * over it, so that a crash never leaves a half-written project. The open
 * also removes the files that saves of processes no longer running left
 * beside the project ("NAME.saving-PID-..."). */
KR_API KR_ErrorCode KR_OpenProject(const char* szPath, const char* szPassword, KR_Project* pProject);
/* Closes the project without saving and sets the slot to null. 2 for a null
 * slot or an invalid handle; 4 when changes written in place could not be
 * flushed to the file (the handle stays valid). A successful close also
 * releases the imports started on the project with KR_InitImportDataset
 * that are still live (one whose finish failed included): a later call
 * with such an import gives KR_E_INVALID_IMPORT_HANDLE. */
KR_API KR_ErrorCode KR_CloseProject(KR_Project* pProject);
/* Copies the project's name (the file name without folder and extension)
 * into the buffer, cut to iLength - 1 bytes and terminated; length 0 writes
 * nothing; a null buffer or a negative length gives 8. */
KR_API KR_ErrorCode KR_GetProjectName(KR_Project hProject, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_IsReadOnly(KR_Project hProject, int* piReadOnly);
/* Writes the project's own records. 58 when they cannot be written (also on
 * a read-only project) or, for a project working in a temporary folder,
 * when the changes cannot be copied back into the file. */
KR_API KR_ErrorCode KR_Save(KR_Project hProject);
KR_API KR_ErrorCode KR_IsProjectDirty(KR_Project hProject, int* piDirty);
/* 1 when the file is enciphered (no password needed). The file is opened
 * read-only. The flag is 0 on every failure (5 no file, 3 unreadable). */
KR_API KR_ErrorCode KR_IsProjectEncrypted(const char* szPath, int* piEncrypted);

/* Content queries: scripts carried by filters, and what was cut from a
 * reduced project file (datasets, or the workset data of some model). */
KR_API KR_ErrorCode KR_ProjectHasPythonScripts(KR_Project hProject, int* piHasScripts);
/* Answered once per open project, then kept; but a project found reduced
 * before it held its data (a new one, before the import's dataset is
 * written) is asked again once it writes a dataset or a model's data. */
KR_API KR_ErrorCode KR_IsProjectReduced(KR_Project hProject, int* piReduced);
KR_API KR_ErrorCode KR_AreDatasetsRemoved(KR_Project hProject, int* piRemoved);
KR_API KR_ErrorCode KR_AreResidualsRemoved(KR_Project hProject, int* piRemoved);
/* Clears the project's mark that its embedded scripts are not trusted. */
KR_API KR_ErrorCode KR_EnableEmbeddedScripts(KR_Project hProject);

/* The summary record of a model. Texts are zero-terminated, at most 127
 * bytes. */
typedef struct KR_ModelInfo
{
    int bIsFitted;
    int bIsBatchLevelModel;
    int bIsBatchEvolutionModel;
    int iNumPredictiveComponents;
    int iNumXOrthogonalComponents; /* MOCA: the unique components */
    int iNumYOrthogonalComponents; /* MOCA: the joint components */
    char szModelName[128];
    char szDescription[128];
    char szModelTypeName[128];
    int eModelType;        /* a KR_ModelTypeEnum value */
    int64_t tCreationTime; /* seconds since 1970-01-01 00:00 UTC */
    int iNumXVariables;
    int iNumYVariables;
    int iNumObservations;
} KR_ModelInfo;

KR_API KR_ErrorCode KR_GetNumberOfModels(KR_Project hProject, int* piCount);
KR_API KR_ErrorCode KR_GetModelNumberFromIndex(KR_Project hProject, int iIndex, int* piModel);
/* The model's handle, the same on every call until KR_CloseModel. 14 when
 * the project has no such model (the slot is set to null); MOCA models are
 * refused with 1 (the slot as it was). */
KR_API KR_ErrorCode KR_GetModel(KR_Project hProject, int iModel, KR_Model* pModel);
/* 14 when the project has no such model (the record is not written). */
KR_API KR_ErrorCode KR_GetModelInfo(KR_Project hProject, int iModel, KR_ModelInfo* pInfo);
KR_API KR_ErrorCode KR_GetNumberOfDatasets(KR_Project hProject, int* piCount);
KR_API KR_ErrorCode KR_GetDatasetNumberFromIndex(KR_Project hProject, int iIndex, int* piDataset);
/* 22 when the project has no such dataset (the slot is set to null). */
KR_API KR_ErrorCode KR_GetDataset(KR_Project hProject, int iDataset, KR_Dataset* pDataset);

#ifdef __cplusplus
}
#endif

#endif
