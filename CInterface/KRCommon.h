/* Runtime functions: version, missing value, logging, plug-in folder,
 * project validity and multithreading. None of them runs the library's
 * one-time initialisation. Message sinks are per thread: the log-file and
 * log-function settings act on the calling thread. */

/* Threads. Any function may be called from any thread. A project handle,
 * and every handle made from it (models, datasets, worksets, filters,
 * imports, variables, prepare-predictions and predictions), may be shared
 * by threads: the calls that reach one project run one at a time, each
 * waiting until the call before it on that project has returned, so
 * threads sharing a project get exactly the answers one thread gets. Calls
 * on different projects do not wait for each other's project. A call that
 * is given handles of two projects (say a slot that still holds another
 * project's prediction) holds both; where waiting for the second could
 * deadlock with a call on another thread, it is refused with the handle's
 * code instead. The exchange types (vectors, matrices, result tables,
 * control charts) and file readers belong to no project and are not
 * locked: a host serialises the calls on one of them. A log function runs
 * inside the call that reports, with its project held: it may call the
 * library on its own thread, but must not wait for another thread's call
 * on that project. The last-error text is one for the process: after
 * failures on several threads it holds the last of them. A file is opened
 * once in a process (KR_OpenProject).
 *
 * Calls while the process exits. Every function may also be called from an
 * atexit handler and from the destructor of a static or thread_local
 * object, on the thread that exits and on others, and answers as it would
 * before: a project closed there keeps the session (KRProjectFunctions.h),
 * and a call that fails there answers its code with its last error (a host
 * that loads the library with dlopen does so before it registers the
 * handler or makes the object). A thread's message sink lasts until the
 * thread has ended (after its thread_local destructors); the sink of the
 * thread that calls exit lasts until the process is gone. */
#ifndef KALTRA_R_KRCOMMON_H
#define KALTRA_R_KRCOMMON_H

#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes 17, 0, 0, 0 (most significant part first). Null outputs: 8. */
KR_API KR_ErrorCode KR_GetVersionNumber(int* piMajor, int* piMinor, int* piRevision, int* piBuild);
/* Writes -99.0f, the missing value of the exchanged numbers (the values of
 * an import read -99 as -99.0001, KRMImport.h). Null output: 8. */
KR_API KR_ErrorCode KR_GetMissingValue(float* pfMissing);
/* The log file. Logging is on from the start: the first call of one of
 * KR_OpenProject, KR_OpenProjectTempDir, KR_InitImport, KR_InitImportNoDkp,
 * KR_IsProjectEncrypted and KR_CanRecover (only these: KR_IsProjectValid,
 * which also reads a project file, starts none) runs the library's one-time
 * initialisation, which makes the file KALTRA-R.log in the working folder
 * the message sink of the calling thread (created when it is missing),
 * unless that thread already has a sink. The folder is the one the process
 * had when the library first read its settings (normally its first call).
 * A host that wants no file calls KR_SetLoggingStatus(0) first, or chooses
 * its own file (KR_SetLogFile) or function (KR_SetLogFunction). */
/* 1 when logging is on for the calling thread, else 0. */
KR_API KR_ErrorCode KR_GetLoggingStatus(int* piStatus);
/* Switches logging on (any nonzero value) or off; switching on where the
 * thread has no sink opens the log file, and a file that cannot be opened
 * gives KR_E_INVALID_PARAMETER. */
KR_API KR_ErrorCode KR_SetLoggingStatus(KR_BoolEnum eStatus);
/* Makes the file (UTF-8 path) the calling thread's message sink; a file that
 * cannot be opened gives KR_E_INVALID_PARAMETER, a null path 1. */
KR_API KR_ErrorCode KR_SetLogFile(const char* szPath);
/* Copies the log-file path (empty while a log function is in charge) into
 * the buffer of iLength bytes, cut and always terminated, the rest of the
 * buffer zero; a null buffer or a length below 1 gives 8. */
KR_API KR_ErrorCode KR_GetLogFile(char* szBuffer, int iLength);
/* Makes the function the calling thread's message sink. */
KR_API KR_ErrorCode KR_SetLogFunction(KR_LogFunction pFunction);
/* Stores the folder of filter plug-ins (UTF-8); a null folder gives 1. */
KR_API KR_ErrorCode KR_SetPluginPath(const char* szFolder);
/* Tests the project file without opening it for work: writes 1 to the flag
 * and returns 0 when it opens with the password; else the flag is 0 and the
 * code says why (5 no file, 6 password, 7 version, 1 other, a null path
 * included; a null flag gives 8). The file is
 * read without its lock: a sound file that another process, or a project
 * of this one, has open is valid; the test sees it as its last save left
 * it. */
KR_API KR_ErrorCode KR_IsProjectValid(const char* szPath, const char* szPassword, int* piValid);
/* Parallel numerics on (iUse exactly 1) or off, with iProcessors threads
 * (below 2: every processor of the machine). */
KR_API KR_ErrorCode KR_UseMultiThreading(int iUse, int iProcessors);

#ifdef __cplusplus
}
#endif

#endif
