// Static helpers of the class layer, without state: paths, log helpers and
// the tests of which message sink the calling thread has.
//
// LogError and LogInfo act on the calling thread's sink only; a thread that
// installed none has the muted one, and its messages are dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dvstream/TempFolderSource.h"

class LogUserComm;
class FunctionUserComm;
class DvStreamSource;
class PureCompoundFileStreamSource;
class KRProject;
class KRXProject;

class KRUtilities
{
public:
    // Absolute path with links, "." and ".." resolved; empty when the path
    // is null or cannot be resolved (in particular when nothing is there).
    static std::string GetCanonicalPath(const char* szPath);
    // The working directory; throws std::runtime_error when it cannot be read.
    static std::string GetAppDataPath();
    // GetAppDataPath() joined with "KALTRA-R.log".
    static std::string GetDefaultLogFilePath();
    // The folder of the running executable; empty when it cannot be read.
    static std::string GetDllPath();
    // The target of a symbolic link, whole however long; empty when it
    // cannot be read.
    static std::string ReadLinkTarget(const char* szLink);

    // The calling thread's sink when it is of that kind, else null.
    static LogUserComm* GetLogUserComm();
    static FunctionUserComm* GetFunctionUserComm();
    // True when the calling thread's sink is the muted default.
    static bool IsUserCommMuted();

    // A fatal error to the calling thread's sink; what the sink throws passes.
    static void LogError(const std::string& strText);
    // An information to the calling thread's sink; never throws, except
    // through the fallback LogError("KRUtilities::LogInfo(): Exception caught").
    static void LogInfo(const std::string& strText);

    // Tests a project file without keeping it open: 0 when it exists, opens
    // read-only and accepts the password; 5 no file, 6 password refused, 7
    // version not readable by this library, 1 any other failure (reported).
    // Opens the file to read what it holds, without its lock (so also while
    // another process or a project of this one has it open); the source
    // must not be written. False when it is no compound file or cannot be
    // read.
    static bool OpenToInspect(const std::string& strCanonical, PureCompoundFileStreamSource& rSource);
    static int IsProjectValid(const char* szPath, const char* szPassword);

    // ---- opening (codes of the interface; the caller owns *ppProject on 0) ----
    // In place: the project works on the block file itself, read-write, or
    // read-only when writing is refused. Codes 5, 3, 6, 7, 6, 3 in that
    // order of checks; *ppProject is not written on failure.
    static int OpenProject(const char* szPath, const char* szPassword, KRProject** ppProject);
    // Through a temporary folder "_KF_" + MD5 of the path as given, below the
    // temporary root. A folder left by an earlier run is taken over when
    // bRecover, else deleted; either only when it is this user's private
    // folder and no open project of this process uses it (else code 3).
    static int OpenProject(const char* szPath, bool bRecover, const char* szTempRoot, const char* szPassword,
                           KRProject** ppProject);
    // Null (after a report) when the file opens neither read-write nor read-only.
    static PureCompoundFileStreamSource* GetStreamSource(const char* szPath, bool bReadOnly);
    // Throws KRErrorException 3 with the source's reason, or Exception when
    // the file cannot be read at all.
    static CompoundFileStreamSource* GetStreamSource(const char* szPath, const char* szFolder, const char* szTempRoot,
                                                     CompoundFileStreamSource::OpenMode eMode);
    // 0 supported (file version 6 to 13 of the last change), 1 no version
    // record, 3 another version.
    static int CheckVersion(DvStreamSource& source);
    // 0 when the project has no lock or the password opens it, else 1.
    static int CheckPassword(DvStreamSource& source, const char* szPassword);

    // ---- saving under a new name (true, or Exception saying what failed) ----
    // In place or in memory. A failed step puts the project back on its old
    // file (read-write) and removes what was written at the new path.
    static bool SaveAs(const std::shared_ptr<KRXProject>& pProject, PureCompoundFileStreamSource* pSource,
                       const char* szNewPath);
    // Through a temporary folder: the new file gets every stream, then the
    // project is unpacked afresh from it.
    static bool SaveAs(const std::shared_ptr<KRXProject>& pProject, CompoundFileStreamSource* pSource,
                       const char* szNewPath);
    // Refuses (Exception) to replace an existing file that has no write
    // permission bit: a file made read-only (0444) is kept even for a
    // process, such as root's, that the system would let write it. The
    // message starts with the failure that the save-as of the project's
    // source would report.
    static void RefuseReadOnlyTarget(const char* szPath, DvStreamSource* pSource);
    // Refuses (Exception) a save-as to the path: the failure that the
    // save-as of the project's source would report, then the reason.
    [[noreturn]] static void RefuseSaveAsTarget(const char* szPath, DvStreamSource* pSource,
                                                const std::string& strReason);
    // Removes the files that saves of processes that no longer run left
    // beside the file (utl/SavingFiles.h); an empty path does nothing.
    static void RemoveStaleSavingFiles(const std::string& strPath);
    // Tests only: called before each step of a save under a new name
    // ("copy", "open", "save", "write", "reopen"); false makes that step fail.
    static std::function<bool(const char*)>& SaveAsStepHook();

    // A folder this process may take over or delete: a real folder (not a
    // link) of this user with mode 0700 (nobody else may read, write or
    // enter it), as the temporary folders are made.
    static bool IsPrivateFolder(const std::string& strFolder);
    // Temporary folders used by open projects of this process.
    static bool IsTempFolderInUse(const std::string& strFolder);
    static void ReleaseTempFolder(const std::string& strFolder);
    // The table of the project files this process has open (by canonical
    // path, on either road). Entries made before a fork are not the child's:
    // the child enters the file anew (and the file's lock then refuses it
    // while the parent holds it). ClaimProjectFile enters a file that may be
    // written: true when it is entered now, false when an open project of
    // this process already has it.
    static bool ClaimProjectFile(const std::string& strCanonical);
    // An open's entry before its source tells whether it may write: false
    // when an open project of this process may write the file. Opens that
    // only read share it; while the first open of the file has not settled,
    // the others wait for it.
    static bool ShareProjectFile(const std::string& strCanonical);
    // Enters whether the open that shared the file may write it: false (the
    // entry kept) when it may while another open project holds the file.
    static bool SettleProjectFile(const std::string& strCanonical, bool bReadOnly);
    static bool IsProjectFileClaimed(const std::string& strCanonical);
    static void ReleaseProjectFile(const std::string& strCanonical);

    // Joins a folder and a name with one separator between them.
    static std::string JoinPath(const std::string& strFolder, const std::string& strName);
};
