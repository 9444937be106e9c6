// Opening a project for the interface, in place or through a temporary
// folder, and saving it under a new name.
//
// The opening functions return interface codes and log their reasons; their
// own frames ("KRProject::OpenProject", "CheckVersion()", "CheckPassword()")
// report an exception before turning it into a code, so a failed open is
// reported here and again by the exported function that called them.
// The save-as functions return true or throw Exception saying what failed.
#include "handles/KRUtilities.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CInterface/KRErrorCodes.h"
#include "dvstream/BlockFile.h"
#include "dvstream/OverlayFile.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "nc/project/ProjectFileSession.h"
#include "nc/project/ProjectVersion.h"
#include "nc/project/TrustedPlugins.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/PluginTransform.h"
#include "utl/DIVFILE.h"
#include "utl/DvStdString.h"
#include "utl/FileOps.h"
#include "utl/SavingFiles.h"
#include "utl/scope_exit.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kOpenName = "KRProject::OpenProject";

std::mutex& FoldersMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::set<std::string>& FoldersInUse()
{
    static std::set<std::string>& sFolders = *new std::set<std::string>();
    return sFolders;
}

// One spelling per folder, as the open forms it: the canonical temporary
// root and the folder's name. The stream source keeps a trailing
// separator; a caller may write the root relative or through a link.
std::string FolderKey(std::string strFolder)
{
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    const fs::path folder(strFolder);
    const std::string strRoot =
        KRUtilities::GetCanonicalPath(folder.has_parent_path() ? folder.parent_path().c_str() : ".");
    return strRoot.empty() ? strFolder : (fs::path(strRoot) / folder.filename()).string();
}

// A project file in the table of open projects: the process that entered
// it, how many open projects hold it, whether one of them may write it, and
// whether the first open still has to learn that from its source.
struct FileInUse
{
    pid_t process = 0;
    int nHolders = 0;
    bool bMayWrite = true;
    bool bSettled = false;
};

std::map<std::string, FileInUse>& ProjectFilesInUse()
{
    static std::map<std::string, FileInUse>& sFiles = *new std::map<std::string, FileInUse>();
    return sFiles;
}

// Woken when an entry settles or goes.
std::condition_variable& FilesChanged()
{
    static std::condition_variable& sChanged = *new std::condition_variable();
    return sChanged;
}

void UseTempFolder(const std::string& strFolder)
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    FoldersInUse().insert(FolderKey(strFolder));
}

bool Exists(const std::string& strPath)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(strPath, ec));
}

std::string Given(const char* sz)
{
    return sz ? sz : "";
}

void LogPathInvalid(const char* szPath)
{
    KRUtilities::LogError("KRProject::OpenProject(): Can't open the project, project path invalid: " + Given(szPath));
}

// The cipher of the block file: false (after a report) when the password
// does not open an enciphered file. *pbDeciphered (when given) tells
// whether the file is enciphered and the password opened it.
bool AcceptCipher(CompundFileBase& source, const char* szPassword, bool* pbDeciphered = nullptr)
{
    std::lock_guard<std::recursive_mutex> lock(CompundFileBase::GetMutex());
    const bool bEnciphered = source.IsEncrypted();
    if (!bEnciphered || source.SetPassword(Given(szPassword))) {
        if (pbDeciphered)
            *pbDeciphered = bEnciphered;
        return true;
    }
    KRUtilities::LogError("KRProject::OpenProject(): The project is encrypted and the supplied password is invalid.");
    return false;
}

// Why a file could not be opened as a compound file, from the block file's
// refusal on this thread.
ExceptionMessage RefusalMessage(const std::string& strPath)
{
    using R = BlockFile::OpenRefusal;
    switch (BlockFile::LastOpenRefusal()) {
    case R::NotCompound:
        return ExceptionMessage("The file is not a project file: it is not a compound file.");
    case R::Damaged:
        return ExceptionMessage("The project file is damaged: its directory or block list cannot be read.");
    case R::Locked:
        return ExceptionMessage("The project '{1}' is open in another process, which holds the file's lock.") % strPath;
    case R::Unreadable:
    case R::None:
        break;
    }
    if (const int iError = BlockFile::LastOpenError(); iError != 0)
        return ExceptionMessage("The project file cannot be read: {1}") % std::generic_category().message(iError);
    return ExceptionMessage("The project file cannot be read.");
}

// The check before a file is opened as a project, on either road: a file
// of no bytes is an empty compound file, without version information (7),
// refused before the block file opens it, which would write it.
void RefuseBeforeOpening(const std::string& strCanonical)
{
    std::error_code ec;
    if (fs::is_regular_file(strCanonical, ec) && fs::file_size(strCanonical, ec) == 0 && !ec)
        throw KRErrorException(KR_E_INVALID_PROJECT_VERSION,
                               ExceptionMessage("The file is empty: it holds no project."));
}

// The project file in the table of open projects until the open succeeds
// (the handle then holds it) or fails. Opens that only read share the file;
// KRErrorException 3 when another open project of this process may write it,
// or when this open may write it while another holds it.
class FileClaim
{
public:
    explicit FileClaim(std::string strCanonical) : mstrCanonical(std::move(strCanonical))
    {
        if (!KRUtilities::ShareProjectFile(mstrCanonical))
            Refuse(std::exchange(mstrCanonical, std::string()));
    }
    ~FileClaim() { KRUtilities::ReleaseProjectFile(mstrCanonical); }
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    // Enters whether the opened source may write the file.
    void Settle(const DvStreamSource& source)
    {
        // A refusal leaves the entry to the destructor.
        if (!KRUtilities::SettleProjectFile(mstrCanonical, source.IsReadOnly()))
            Refuse(mstrCanonical);
    }
    // Hands the entry to the project handle.
    void HandTo(KRProject& rHandle) { rHandle.HoldProjectFile(std::exchange(mstrCanonical, std::string())); }

private:
    [[noreturn]] static void Refuse(const std::string& strCanonical)
    {
        throw KRErrorException(KR_E_OPEN_PROJECT,
                               ExceptionMessage("The project '{1}' is already open in this process: use the "
                                                "handle of that open (calls through it wait for each other) or "
                                                "close it first.") %
                                   strCanonical);
    }

    std::string mstrCanonical;
};

// A compound file that holds none of a project's core streams is no
// project; it has no version information either (7), and says so.
void RefuseWithoutProject(DvStreamSource& source)
{
    for (const char* szStream : {"ncvariables", "ncobservations", "ncproject", "NCVersionInfo"})
        if (source.StreamExists(szStream))
            return;
    throw KRErrorException(KR_E_INVALID_PROJECT_VERSION,
                           ExceptionMessage("The file is a compound file that holds no project."));
}

// The plug-in filters and script transfers the project brings, named to the
// sink in one line (nothing when there are none).
void ReportPlugins(const KRXProject& project)
{
    const auto listing = ProjectUtilities::TrustedPlugins::GetPluginFilterScripts(project, false);
    std::vector<std::string> names;
    for (const auto& entry : listing.first)
        names.push_back(entry.second->IsScript() ? entry.second->GetTransformName(SpectralModel::eLongName)
                                                 : entry.second->GetPath());
    for (const CalibrationTransfer* pTransfer : listing.second)
        names.push_back(pTransfer->GetFullName());
    if (!names.empty())
        KRUtilities::LogInfo("Using plug-in dll (" + DvStdString::Join(names, ", ") + ").");
}

// The checks every road shares after the cipher, then the project and its
// handle. strFolder is the temporary folder (empty in place).
int CreateProject(const std::shared_ptr<CompundFileBase>& pSource, const char* szPassword, const std::string& strFolder,
                  FileClaim& rClaim, KRProject** ppProject)
{
    RefuseWithoutProject(*pSource);
    if (const int iVersion = KRUtilities::CheckVersion(*pSource); iVersion == 1)
        throw KRErrorException(KR_E_INVALID_PROJECT_VERSION,
                               ExceptionMessage("The project holds no version information."));
    else if (iVersion != 0)
        return KR_E_INVALID_PROJECT_VERSION;
    if (KRUtilities::CheckPassword(*pSource, szPassword) != 0)
        return KR_E_INVALID_PASSWORD;
    auto pProject = KRXProject::Create();
    bool bOpened = false;
    try {
        bOpened = pProject->Init(pSource, false, {});
    } catch (const CloseProjectAndSourceException&) {
        // The project goes with this frame; the caller's source closes the file.
        throw Exception(ExceptionMessage("The opening of the project was cancelled."));
    }
    if (!bOpened) {
        KRUtilities::LogError("KRProject::OpenProject(): Unable to Init project");
        // The reason the project gave while it read itself.
        if (const std::string strWhy = pProject->GetInitFailure(); !strWhy.empty())
            throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("{1}") % strWhy);
        return KR_E_OPEN_PROJECT;
    }
    // Every project opened here screens its prediction rows for missing
    // values, batch projects too.
    pProject->SetPredictionPipeSwitch(true);
    if (strFolder.empty())
        ReportPlugins(*pProject);
    pProject->SetTempFolder(strFolder);
    auto pHandle = MakeProjectHandle(pProject);
    rClaim.HandTo(*pHandle);
    if (!strFolder.empty())
        UseTempFolder(strFolder);
    *ppProject = pHandle.release();
    return KR_OK;
}

ExceptionMessage OpenErrorMessage(CompoundFileStreamSource::Error eError, const std::string& strPath,
                                  const std::string& strFolder, const std::string& strRoot)
{
    using S = CompoundFileStreamSource;
    switch (eError) {
    case S::TempDirExists:
        return ExceptionMessage("The temporary directory\n'{1}'\nfor the project already exists!\nThe project could "
                                "not be opened!") %
               strFolder;
    case S::CouldNotCreateTempDir:
        return ExceptionMessage("The directory '{1}' could not be created.\n\nPlease make sure that you have read and "
                                "write permissions to your temp directory ('{2}') and that the disk is not full.") %
               strFolder % strRoot;
    case S::CouldNotOpenCompoundFile:
        // The block file's own reason follows, where it gave one.
        if (BlockFile::LastOpenRefusal() != BlockFile::OpenRefusal::None)
            return ExceptionMessage("The project file '{1}'\ncould not be opened. {2}") % strPath %
                   RefusalMessage(strPath).ToString(std::locale());
        return ExceptionMessage("The project file '{1}'\ncould not be opened.") % strPath;
    case S::CompoundFileCorrupt:
        return ExceptionMessage("The project file '{1}'\nis corrupt!") % strPath;
    case S::TempDirDoesNotExist:
        return ExceptionMessage("The temporary directory '{1}'\nfor the project does not exist!\nThe project could "
                                "not be opened!") %
               strFolder;
    case S::FileSystemError:
        return ExceptionMessage("Could not read/write to/from disk!");
    default:
        return ExceptionMessage("Internal error in OpenCurrentProject.");
    }
}

ExceptionMessage SaveAsErrorMessage(CompoundFileStreamSource::Error eError, const std::string& strPath)
{
    using S = CompoundFileStreamSource;
    switch (eError) {
    case S::TempDirExists:
        return ExceptionMessage("The temporary directory for the project already exists!\nThe project could not be "
                                "opened!");
    case S::CouldNotCreateTempDir:
        return ExceptionMessage("The temporary directory could not be created.\n\nPlease make sure that you have read "
                                "and write permissions to your temp directory and that the disk is not full.");
    case S::CouldNotOpenCompoundFile:
        return ExceptionMessage("The project file '{1}'\ncould not be opened.") % strPath;
    case S::CompoundFileCorrupt:
        return ExceptionMessage("The project file '{1}'\nis corrupt!") % strPath;
    case S::TempDirDoesNotExist:
        return ExceptionMessage("The temporary directory for the project does not exist!\nThe project could not be "
                                "opened!");
    case S::CouldNotDeleteTempDir:
        return ExceptionMessage("Could not delete the temporary directory for the project!");
    case S::FileSystemError:
        return ExceptionMessage("Could not read/write to/from disk!");
    default:
        return ExceptionMessage("Internal error in SaveAs.");
    }
}

bool Step(const char* szStep)
{
    const auto& hook = KRUtilities::SaveAsStepHook();
    return !hook || hook(szStep);
}

[[noreturn]] void Fail(const char* szText)
{
    throw Exception(ExceptionMessage(szText));
}
} // namespace

std::function<bool(const char*)>& KRUtilities::SaveAsStepHook()
{
    static std::function<bool(const char*)> sHook;
    return sHook;
}

bool KRUtilities::IsPrivateFolder(const std::string& strFolder)
{
    struct stat st;
    if (::lstat(strFolder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool KRUtilities::IsTempFolderInUse(const std::string& strFolder)
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    return FoldersInUse().count(FolderKey(strFolder)) != 0;
}

void KRUtilities::ReleaseTempFolder(const std::string& strFolder)
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    FoldersInUse().erase(FolderKey(strFolder));
}

bool KRUtilities::ClaimProjectFile(const std::string& strCanonical)
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    const pid_t self = ::getpid();
    auto [it, bInserted] = ProjectFilesInUse().try_emplace(strCanonical);
    if (!bInserted && it->second.process == self)
        return false;
    it->second = FileInUse{self, 1, true, true};
    return true;
}

bool KRUtilities::ShareProjectFile(const std::string& strCanonical)
{
    std::unique_lock<std::mutex> lock(FoldersMutex());
    const pid_t self = ::getpid();
    auto& files = ProjectFilesInUse();
    // The first open learns from its source whether it may write: the
    // others wait for that (the block file's open, not the project's).
    FilesChanged().wait(lock, [&] {
        const auto it = files.find(strCanonical);
        return it == files.end() || it->second.process != self || it->second.bSettled;
    });
    auto [it, bInserted] = files.try_emplace(strCanonical);
    if (bInserted || it->second.process != self) {
        it->second = FileInUse{self, 1, true, false};
        return true;
    }
    if (it->second.bMayWrite)
        return false;
    ++it->second.nHolders;
    return true;
}

bool KRUtilities::SettleProjectFile(const std::string& strCanonical, bool bReadOnly)
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    const auto it = ProjectFilesInUse().find(strCanonical);
    if (it == ProjectFilesInUse().end() || it->second.process != ::getpid())
        return false;
    FileInUse& file = it->second;
    if (!bReadOnly && file.nHolders > 1)
        return false;
    file.bMayWrite = !bReadOnly;
    file.bSettled = true;
    FilesChanged().notify_all();
    return true;
}

bool KRUtilities::IsProjectFileClaimed(const std::string& strCanonical)
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    const auto it = ProjectFilesInUse().find(strCanonical);
    return it != ProjectFilesInUse().end() && it->second.process == ::getpid();
}

void KRUtilities::ReleaseProjectFile(const std::string& strCanonical)
{
    if (strCanonical.empty())
        return;
    std::lock_guard<std::mutex> lock(FoldersMutex());
    const auto it = ProjectFilesInUse().find(strCanonical);
    if (it == ProjectFilesInUse().end() || it->second.process != ::getpid())
        return;
    if (--it->second.nHolders <= 0)
        ProjectFilesInUse().erase(it);
    FilesChanged().notify_all();
}

PureCompoundFileStreamSource* KRUtilities::GetStreamSource(const char* szPath, bool bReadOnly)
{
    try {
        // Only a file can hold a project (the block file would take a folder).
        if (DvFileExist(Given(szPath)) != 2) {
            LogError("GetStreamSource(): Open data source failed.");
            return nullptr;
        }
        auto pSource = std::make_unique<PureCompoundFileStreamSource>();
        if (pSource->Open(Given(szPath), bReadOnly))
            return pSource.release();
        // Reading only is the road for a file or folder that cannot be
        // written, never for a file whose lock refused the writable open
        // (another open holds it, a reader or a writer): a process that
        // may write the file would get, with 0, a project that stores
        // nothing.
        if (!bReadOnly && BlockFile::LastOpenAllowsReadOnly() && pSource->Open(Given(szPath), true)) {
            LogInfo("GetStreamSource(): The project is opened as ReadOnly.");
            return pSource.release();
        }
        LogError("GetStreamSource(): Open data source failed.");
    } catch (...) {
        LogError("GetStreamSource(): Exception caught");
    }
    return nullptr;
}

CompoundFileStreamSource* KRUtilities::GetStreamSource(const char* szPath, const char* szFolder, const char* szTempRoot,
                                                       CompoundFileStreamSource::OpenMode eMode)
{
    const std::string strPath = Given(szPath);
    bool bReadOnly = false;
    {
        std::ifstream probe(strPath, std::ios::binary);
        if (!probe)
            throw Exception(
                Exists(strPath)
                    ? ExceptionMessage("The project file '{1}'\nexists but can not be opened for reading.") % strPath
                    : ExceptionMessage("The project file '{1}'\ndoes not exist.") % strPath);
        std::fstream write(strPath, std::ios::binary | std::ios::in | std::ios::out);
        // A file whose folder takes no new file cannot be written either:
        // its changes reach it as a new file renamed over it (as in place).
        bReadOnly = !write || !OverlayFile::FolderTakesReplacement(strPath);
    }
    auto pSource = std::make_unique<CompoundFileStreamSource>(strPath, Given(szFolder));
    const CompoundFileStreamSource::Error eError = pSource->Open(eMode, bReadOnly);
    if (eError != CompoundFileStreamSource::NoError)
        throw KRErrorException(KR_E_OPEN_PROJECT,
                               OpenErrorMessage(eError, strPath, Given(szFolder), Given(szTempRoot)));
    return pSource.release();
}

int KRUtilities::CheckVersion(DvStreamSource& source)
{
    return KRFrame::Run("CheckVersion()", [&]() -> int {
        if (!source.StreamExists(ProjectVersion::GetVersionInfoStreamName()))
            return 1;
        const auto pVersion = ProjectVersion::GetProjectVersion(&source);
        if (!pVersion)
            return 1;
        if (pVersion->muModifierProjectVersion >= 6 && pVersion->muModifierProjectVersion <= 13)
            return 0;
        constexpr const char* kIncompatible =
            "This project has been created or modified by a version that is not compatible with this software";
        LogError(kIncompatible);
        // The reason of the code, for the last error of the call.
        return KRFrame::OnQuietFailure("CheckVersion()", 3, kIncompatible);
    });
}

int KRUtilities::CheckPassword(DvStreamSource& source, const char* szPassword)
{
    return KRFrame::Run("CheckPassword()", [&]() -> int {
        if (!source.StreamExists(ProjectVersion::GetVersionInfoStreamName()))
            return 1;
        const auto pVersion = ProjectVersion::GetProjectVersion(&source);
        if (!pVersion)
            return 1;
        if (!pVersion->HasLockPassWord() || pVersion->CheckLockPassWordIgnoringCase(Given(szPassword)))
            return 0;
        Fail("The project is password protected and the entered password is invalid.");
    });
}

int KRUtilities::OpenProject(const char* szPath, const char* szPassword, KRProject** ppProject)
{
    return KRFrame::Run(kOpenName, [&]() -> int {
        KRFrame::Require(ppProject != nullptr, KR_E_INVALID_PARAMETER);
        Init();
        const std::string strCanonical = GetCanonicalPath(szPath);
        if (strCanonical.empty() || DvFileExist(strCanonical) == 0) {
            // In place the report shows the canonical path: empty for a
            // missing file.
            LogPathInvalid(strCanonical.c_str());
            return KR_E_FILE_NOT_FOUND;
        }
        RefuseBeforeOpening(strCanonical);
        FileClaim claim(strCanonical);
        DvSavingFiles::RemoveStale(strCanonical);
        std::shared_ptr<PureCompoundFileStreamSource> pSource(GetStreamSource(strCanonical.c_str(), false));
        if (!pSource)
            throw KRErrorException(KR_E_OPEN_PROJECT,
                                   DvFileExist(strCanonical) == 2
                                       ? RefusalMessage(strCanonical)
                                       : ExceptionMessage("The path is not a file: it holds no project."));
        claim.Settle(*pSource);
        if (!AcceptCipher(*pSource, szPassword))
            return KR_E_INVALID_PASSWORD;
        return CreateProject(pSource, szPassword, std::string(), claim, ppProject);
    });
}

int KRUtilities::OpenProject(const char* szPath, bool bRecover, const char* szTempRoot, const char* szPassword,
                             KRProject** ppProject)
{
    return KRFrame::Run(kOpenName, [&]() -> int {
        KRFrame::Require(ppProject != nullptr, KR_E_INVALID_PARAMETER);
        Init();
        const std::string strCanonical = GetCanonicalPath(szPath);
        const std::string strRoot = GetCanonicalPath(szTempRoot);
        if (strRoot.empty() || DvFileExist(strRoot) == 0)
            throw KRErrorException(KR_E_FILE_NOT_FOUND, ExceptionMessage("The temporary directory does not exist."));
        if (strCanonical.empty() || DvFileExist(strCanonical) == 0) {
            LogPathInvalid(szPath);
            return KR_E_FILE_NOT_FOUND;
        }
        RefuseBeforeOpening(strCanonical);
        FileClaim claim(strCanonical);
        DvSavingFiles::RemoveStale(strCanonical);
        // Named after the path as given, so that a recovery finds the folder
        // of the run that used the same spelling.
        const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(strRoot, Given(szPath));
        // A folder that an open project of this process works in, or that is
        // not this user's private folder, is never taken over or deleted.
        if (IsTempFolderInUse(strFolder) || (Exists(strFolder) && !IsPrivateFolder(strFolder)))
            throw KRErrorException(KR_E_OPEN_PROJECT, OpenErrorMessage(CompoundFileStreamSource::TempDirExists,
                                                                       strCanonical, strFolder, Given(szTempRoot)));
        auto eMode = CompoundFileStreamSource::Create;
        if (Exists(strFolder)) {
            if (bRecover && !CompoundFileStreamSource::PreviousDeleteOfTempDirUnsuccessfull(strFolder)) {
                LogInfo("OpenProject(): Recovered from temporary directory.");
                eMode = CompoundFileStreamSource::Recover;
            } else {
                CompoundFileStreamSource(Given(szPath), strFolder).DeleteDirectory();
            }
        }
        std::shared_ptr<CompoundFileStreamSource> pSource(
            GetStreamSource(strCanonical.c_str(), strFolder.c_str(), szTempRoot, eMode));
        claim.Settle(*pSource);
        // A folder made by a failed open stays until the next open of the
        // path deletes it or takes it over; but one unpacked from an
        // enciphered file after its password was accepted may hold streams
        // in the clear (the lock password among them) and goes at once. A
        // folder taken up keeps the earlier run's work.
        int iCode = KR_E_OPEN_PROJECT;
        bool bDeciphered = false;
        scope_exit discard([&] {
            if (iCode != KR_OK && bDeciphered && eMode == CompoundFileStreamSource::Create)
                pSource->Close(CompoundFileStreamSource::Discard, false);
        });
        if (!AcceptCipher(*pSource, szPassword, &bDeciphered))
            return iCode = KR_E_INVALID_PASSWORD;
        iCode = CreateProject(pSource, szPassword, strFolder, claim, ppProject);
        return iCode;
    });
}

void KRUtilities::RefuseReadOnlyTarget(const char* szPath, DvStreamSource* pSource)
{
    struct stat st;
    if (!szPath || ::stat(szPath, &st) != 0)
        return;
    if (!S_ISREG(st.st_mode) || ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(szPath, W_OK) == 0))
        return;
    RefuseSaveAsTarget(szPath, pSource,
                       (ExceptionMessage("The file '{1}' is read-only and is not replaced.") % std::string(szPath))
                           .ToString(std::locale()));
}

void KRUtilities::RefuseSaveAsTarget(const char* szPath, DvStreamSource* pSource, const std::string& strReason)
{
    // The failure of the road that would have replaced the file, then why.
    const std::string strPath = Given(szPath);
    ExceptionMessage failure("Could not copy the project.");
    if (ProjectFileSession::KindOf(pSource) == ProjectFileSession::EKind::eTempFolder)
        failure = SaveAsErrorMessage(CompoundFileStreamSource::CouldNotOpenCompoundFile, strPath);
    else if (auto* pInPlace = dynamic_cast<PureCompoundFileStreamSource*>(pSource);
             pInPlace && (pInPlace->GetStreamFileName().empty() ||
                          ProjectFileSession::KindOf(pSource) == ProjectFileSession::EKind::eMemory ||
                          pInPlace->GetStreamFileName() == GetCanonicalPath(szPath)))
        failure = ExceptionMessage("Could not save the project.");
    throw Exception(ExceptionMessage("{1} {2}") % failure.ToString(std::locale()) % strReason);
}

void KRUtilities::RemoveStaleSavingFiles(const std::string& strPath)
{
    if (!strPath.empty())
        DvSavingFiles::RemoveStale(strPath);
}

bool KRUtilities::SaveAs(const std::shared_ptr<KRXProject>& pProject, PureCompoundFileStreamSource* pSource,
                         const char* szNewPath)
{
    std::string strNew = Given(szNewPath);
    // In memory: the project is saved first, then the image is written next
    // to the target and renamed over it once complete.
    if (pSource->GetStreamFileName().empty() ||
        ProjectFileSession::KindOf(pSource) == ProjectFileSession::EKind::eMemory) {
        if (!pProject->Save() || !Step("write"))
            Fail("Could not save the project.");
        std::string strImage;
        {
            std::lock_guard<std::recursive_mutex> lock(CompundFileBase::GetMutex());
            strImage = pSource->GetCompoundFile().FlushToString();
        }
        if (strNew.empty() || !WriteFileAtomically(strNew, strImage.data(), strImage.size()))
            Fail("Could not save the project.");
        return true;
    }
    if (Exists(strNew))
        strNew = GetCanonicalPath(strNew.c_str());
    const std::string strOld = pSource->GetStreamFileName();
    // File names on this system are case-sensitive: only the same file is
    // saved in place; another spelling is another file.
    if (strNew == strOld) {
        if (!Step("save") || !pProject->Save())
            Fail("Could not save the project.");
        return true;
    }
    bool bCopied = false, bOpened = false, bDone = false;
    // A file already at the target is kept under a second name until the
    // new project is complete there, and put back on any failure.
    // Both names are of the saving files' form, so that what a killed save
    // leaves goes with the next open or save of the target.
    const fs::path target(strNew);
    const std::string strTemp = DvSavingFiles::MakeName(target.parent_path().string(), target.filename().string());
    const std::string strPrevious = DvSavingFiles::MakeName(target.parent_path().string(), target.filename().string());
    bool bKeptPrevious = false;
    scope_exit restore([&] {
        if (bDone) {
            if (bKeptPrevious)
                DvFileOps::Unlink(strPrevious.c_str());
            return;
        }
        if (bOpened)
            pSource->Close();
        std::error_code ec;
        if (bKeptPrevious) {
            // Before the copy took the name, both names are the previous
            // file. Should putting it back fail, it stays under its second
            // name rather than being lost.
            if (!bCopied)
                DvFileOps::Unlink(strPrevious.c_str());
            else
                DvFileOps::Rename(strPrevious.c_str(), strNew.c_str());
        } else if (bCopied) {
            fs::remove(strNew, ec);
        }
        if (!Step("reopen") || !pSource->Open(strOld, false))
            pProject->SetHasOpenFile(false);
    });
    // Pending changes of the open file are committed to it first.
    if (!pSource->Close())
        Fail("Could not save the project.");
    // The copy goes to a new file beside the target, renamed over it only
    // when complete and on the disk: a failed copy leaves nothing
    // half-written at the path.
    const auto copied = [&] {
        if (strNew.empty() || !Step("copy") || !DvCopyFile(strOld, strTemp, true))
            return false;
        const int fd = ::open(strTemp.c_str(), O_RDONLY | O_CLOEXEC);
        const bool bSynced = fd >= 0 && DvFileOps::Fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return bSynced;
    };
    if (!copied()) {
        std::error_code ec;
        fs::remove(strTemp, ec);
        Fail("Could not copy the project.");
    }
    if (Exists(strNew)) {
        std::error_code ec;
        fs::remove(strPrevious, ec);
        if (::link(strNew.c_str(), strPrevious.c_str()) != 0) {
            fs::remove(strTemp, ec);
            Fail("Could not copy the project.");
        }
        bKeptPrevious = true;
    }
    if (DvFileOps::Rename(strTemp.c_str(), strNew.c_str()) != 0) {
        std::error_code ec;
        fs::remove(strTemp, ec);
        Fail("Could not copy the project.");
    }
    bCopied = true;
    if (!Step("open") || !pSource->Open(strNew, false))
        Fail("Could not open the new project.");
    bOpened = true;
    if (!Step("save") || !pProject->Save())
        Fail("Could not save the project.");
    bDone = true;
    return true;
}

bool KRUtilities::SaveAs(const std::shared_ptr<KRXProject>& pProject, CompoundFileStreamSource* pSource,
                         const char* szNewPath)
{
    const std::string strNew = Given(szNewPath);
    const std::string strOldFile = pSource->GetCompoundFileName();
    const std::string strOldFolder = pSource->GetDirectoryName();
    std::string strRoot = FolderKey(strOldFolder);
    const std::size_t pos = strRoot.find_last_of('/');
    strRoot = pos == std::string::npos ? std::string() : strRoot.substr(0, pos);
    // The new file receives the project's current state: its own streams
    // are written into the folder first (the old file is not touched).
    if (!pProject->Save())
        Fail("Could not save the project.");
    const auto eError = Step("write") ? pSource->SaveAs(strNew) : CompoundFileStreamSource::FileSystemError;
    if (eError != CompoundFileStreamSource::NoError)
        throw Exception(SaveAsErrorMessage(eError, strNew));
    pSource->Close(CompoundFileStreamSource::Discard, false);
    ReleaseTempFolder(strOldFolder);
    const std::string strNewFolder = CompoundFileStreamSource::GetTempFolderName(strRoot, strNew);
    if (!IsTempFolderInUse(strNewFolder)) {
        pSource->SetCompoundFileName(strNew);
        pSource->SetDirectoryName(strNewFolder);
        if (Step("reopen") &&
            pSource->Open(CompoundFileStreamSource::Create, false) == CompoundFileStreamSource::NoError) {
            pProject->SetTempFolder(strNewFolder);
            UseTempFolder(strNewFolder);
            return true;
        }
    }
    pSource->SetCompoundFileName(strOldFile);
    pSource->SetDirectoryName(strOldFolder);
    if (pSource->Open(CompoundFileStreamSource::Create, false) == CompoundFileStreamSource::NoError) {
        UseTempFolder(strOldFolder);
        Fail("Could not open the new project.");
    }
    pProject->SetHasOpenFile(false);
    pProject->SetTempFolder(std::string());
    throw Exception(ExceptionMessage("KALTRA-R has encountered an unrecoverable error while copying the project\nand "
                                     "must close. Check that the disk is not full, that you have write\npermissions "
                                     "in the directory '{1}' and remove any directories\nin the directory whose name "
                                     "starts with '_KF_' before continue using KALTRA-R.") %
                    strRoot);
}
