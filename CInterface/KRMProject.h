/* Project-level modelling settings: the project options with which new
 * worksets are made and models fitted, the deletion of models, and the
 * project file itself (recovery folders, save-as, encipherment). */
#ifndef KALTRA_R_KRMPROJECT_H
#define KALTRA_R_KRMPROJECT_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nine 4-byte fields (36 bytes). */
typedef struct KR_ProjectOptions
{
    int iNumCVGroups;                 /* cross-validation groups of a model without its own (7) */
    int iMaxIterations;               /* iteration limit of the projection methods (200) */
    float fMissingValueToleranceObs;  /* (0.5) */
    float fMissingValueToleranceVar;  /* (0.5) */
    float fConfidenceLevel;           /* of the model's parameters (0.95) */
    float fSignificanceLevel;         /* kept as the limit confidence 1 - level (0.05) */
    int iLowVariationCount;           /* values different from the median a term needs (3) */
    KR_POScaleTypes eDefaultXScaling; /* of new X terms (UV) */
    KR_POScaleTypes eDefaultYScaling; /* of new Y terms (UV) */
} KR_ProjectOptions;

/* Code 2 for a bad project handle, 8 for a null struct. */
KR_API KR_ErrorCode KR_GetProjectOptions(KR_Project hProject, KR_ProjectOptions* pOptions);
/* Replaces the nine values (unfitted models take the new model options);
 * values equal to the current ones change nothing. A default scaling type
 * outside 0 to 5 gives code 8 before anything changes. */
KR_API KR_ErrorCode KR_SetProjectOptions(KR_Project hProject, const KR_ProjectOptions* pOptions);
/* Deletes the model and the models built on its results (the message sink
 * is asked about those) and closes the handles of every deleted model. A
 * model the project no longer has is told to the sink ("Model n does not
 * exist.") and its handle closed, with code 0. When the deletion is
 * declined or refused the handle stays valid and the code is 1. */
KR_API KR_ErrorCode KR_DeleteModel(KR_Model hModel);

/* ---- the project file ---- */

/* Writes 1 to *piCanRecover when the temporary folder of the project path
 * (named after the path exactly as written) below the temporary root can be
 * taken up by KR_OpenProjectTempDir: a real folder (not a link) of this user
 * with mode 0700, without the marker of a failed delete and not used by an
 * open project of this process (the root written relative or absolute, in
 * the open and here alike); else 0. Code 8 for a null out-pointer, 5 when
 * the root is null or does not exist, then 8 for a null project path
 * (*piCanRecover untouched in each). Failures are reported
 * to the message sink and, like every failure, set the last-error text. */
KR_API KR_ErrorCode KR_CanRecover(const char* szProjectPath, const char* szTempRoot, int* piCanRecover);
/* Opens the project on a temporary folder below the temporary root. With
 * iRecover 1 a folder left by an earlier run is taken up as it is; any other
 * value deletes it and unpacks the file afresh. szPassword opens an
 * enciphered file (null for none). A valid project handle already in the
 * slot is closed once the new project is open; a live handle of another kind
 * there is refused with KR_E_INVALID_PROJECT_HANDLE before anything is
 * opened. A failure leaves the slot as it was. A file that a project of
 * this process, another process or a parent process has open is refused
 * with 3, as KR_OpenProject says. The project is read-only (KR_IsReadOnly)
 * when its file or the file's folder cannot be written. */
KR_API KR_ErrorCode KR_OpenProjectTempDir(const char* szProjectPath, int iRecover, const char* szTempRoot,
                                          const char* szPassword, KR_Project* pProject);
/* Saves the project under the new path and goes on working on the new file;
 * under its own path the project is just saved. A failure (code 1) leaves the
 * project on its old file and nothing new at the new path: a file already
 * there that cannot be written (mode 0444, or in a folder that cannot be
 * written) or that another open project of this process works on is
 * refused and kept as it was; a null or empty path fails the same way.
 * The last error names the failure, then the reason. Saves that processes no longer
 * running left beside the new path ("NAME.saving-PID-...") are removed. */
KR_API KR_ErrorCode KR_SaveAs(KR_Project hProject, const char* szNewPath);
/* Enciphers the project's file on disk at once (pending changes of a file
 * opened in place are committed first). 53 when it is enciphered already,
 * 54 when the file cannot be rewritten (read-only, disk error: the file stays
 * as it was). The password is never logged or stored in the clear. */
KR_API KR_ErrorCode KR_Encrypt(KR_Project hProject, const char* szPassword);
/* Removes the encipherment; 52 when the file is not enciphered, 54 as above. */
KR_API KR_ErrorCode KR_Decrypt(KR_Project hProject);

#ifdef __cplusplus
}
#endif

#endif
