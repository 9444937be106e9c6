/* Projects: opening, closing and saving a project file, what it holds, and
 * its models and datasets.
 *
 * A host opens a project with KR_OpenProject (read-write, or read-only when
 * the file or its folder cannot be written), works on the handle and ends
 * it with KR_CloseProject. Model and dataset handles belong to their
 * project handle: the host never frees them. Listing functions take a
 * 1-based index and give -1 (code 0) for an index out of range.
 * Out-pointers are checked: a null one gives KR_E_INVALID_PARAMETER.
 *
 * What reaches the file, and when:
 * 1. A project opened with KR_OpenProject is changed in place. The calls
 *    that create or change datasets, worksets, models and alarm limits
 *    have written them into the file's pending changes when they return
 *    (an edited dataset's values go with the project's own records); the
 *    project's own records (the variable and observation tables, the
 *    project state with its identifier counter and active model, the
 *    version record, the settings) are written by KR_Save. The file on disk
 *    takes the pending changes in one step, at KR_Save, at KR_CloseProject
 *    or at a call that saves the project itself; until then it holds what
 *    it held at the last such step, so a process that ends without a close
 *    leaves the project as it was then, never half-written.
 * 2. Calls that save the project themselves: the import finishes
 *    (KRMImport.h), KR_FinishFiltering when it makes a dataset, a deletion
 *    of dataset observations that the active prediction set holds when no
 *    other set can take its place (KRMDataset.h), KR_SaveAs (into the new
 *    file it goes on with), KR_Encrypt and KR_Decrypt; KR_CreateModel and
 *    KR_UpdateModel save the project's unsaved records before they store
 *    the model (which then waits for the next such step). On a read-only
 *    project (KR_IsReadOnly) a call that has to store something (these,
 *    KR_Save, the fitting calls) fails with its own text ("Could not save
 *    the model.") followed by the reason: "The project was opened
 *    read-only, since its file or the folder that holds it cannot be
 *    written."
 * 3. A close without a save keeps everything the session did: when the
 *    project's own records hold changes (KR_IsProjectDirty 1), the close
 *    writes them first, as KR_Save would, since datasets and models written
 *    in place cannot be read back without the tables and the identifier
 *    counter they rely on.
 * 4. A project opened with KR_OpenProjectTempDir (KRMProject.h) works in a
 *    temporary folder: what the calls write reaches the file only through
 *    KR_Save (or an import's finish, which saves); a close without a save
 *    leaves the file as the last save left it. */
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
 * supported (or no version information: also an empty file and a compound
 * file that holds no project, as the last error says). On 3 the last error
 * says why: the file is not a compound file, is damaged (at a named
 * stream), is open in another process, or is already open in this one. A file is opened once in a process: a second KR_OpenProject (or
 * KR_OpenProjectTempDir) of a file that a project of this process has open
 * is refused with 3 until that project is closed; share its handle between
 * threads instead (KRCommon.h). While a project is open its file carries a
 * lock held by that open, and readers share it: a project open read-only
 * holds a shared lock, one open for writing an exclusive lock. An open in
 * another process, or in a child forked after the open, gets 3 (the last
 * error says another process holds the file's lock): a read-only open
 * while a writer holds the file, an open that may write the file while any
 * other open holds it, reader or writer; that open is never given a
 * read-only project in its place. Readers in several processes have one
 * file open at once. An open never waits for the lock: readers whose opens
 * overlap keep a writer out for as long as any of them holds the file, so
 * a writer that closes and reopens between saves gets 3 whenever a reader
 * holds it, and retries the open after a pause; a writer that keeps the
 * project open is not kept out. On success a project
 * handle already in the slot is closed and deleted (only once the new
 * project is open: a slot holding the project of the same file is refused
 * as already open); on failure the slot keeps what it held.
 * The project opens read-only (KR_IsReadOnly) when its file cannot be
 * written, and also when its folder cannot be written though the file
 * itself can: a save writes the new file beside the old one and renames it
 * over it, so that a crash never leaves a half-written project. The open
 * also removes the files that saves of processes no longer running left
 * beside the project ("NAME.saving-PID-..."). */
KR_API KR_ErrorCode KR_OpenProject(const char* szPath, const char* szPassword, KR_Project* pProject);
/* Closes the project and sets the slot to null. A project changed in place
 * keeps what the calls wrote, with the project's own records when they hold
 * changes (written first, as KR_Save would); a project on a temporary
 * folder keeps nothing since its last save. 2 for a null slot or an invalid
 * handle; 4 when changes written in place could not be stored in the file,
 * with the reason (the file keeps its previous content, the handle stays
 * valid with the changes, so that a later save or close can store them).
 * Imports started on the project with KR_InitImportDataset stay live until
 * they are finished. */
KR_API KR_ErrorCode KR_CloseProject(KR_Project* pProject);
/* Copies the project's name (the file name without folder and extension)
 * into the buffer, cut to iLength - 1 bytes and terminated; length 0 writes
 * nothing; a null buffer or a negative length gives 8. */
KR_API KR_ErrorCode KR_GetProjectName(KR_Project hProject, char* szBuffer, int iLength);
KR_API KR_ErrorCode KR_IsReadOnly(KR_Project hProject, int* piReadOnly);
/* Writes the project's own records (the variable and observation tables,
 * the summaries of edited datasets, the project state, the version record,
 * the settings) and stores them in the file together with everything the
 * calls wrote since the last save (for a temporary folder: copies the
 * folder's changes back into the file). 58 when they cannot be written
 * (also on a read-only project) or stored in the file, with the reason; the
 * file then keeps its previous content. */
KR_API KR_ErrorCode KR_Save(KR_Project hProject);
/* 1 when the project's own records hold changes not yet saved: the project
 * state (active model, options, names), the variable or observation table
 * (a generated variable, a deletion), a dataset edited since it was
 * loaded. Datasets, worksets, models and alarm limits written by their
 * calls do not count: they are in the file's pending changes already. */
KR_API KR_ErrorCode KR_IsProjectDirty(KR_Project hProject, int* piDirty);
/* 1 when the file is enciphered (no password needed). The file is read
 * without its lock (as KR_IsProjectValid reads it), so also while a writer
 * holds it: a save replaces the file whole, and the last save is read. The flag is 0 on every failure (5 no file, 3 unreadable). */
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
 * bytes, with zero bytes to the end of their field. */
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
