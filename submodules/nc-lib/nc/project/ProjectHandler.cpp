/*
 * Keeps the open projects in a set of shared pointers and takes each one through its storage. For
 * a file, the temporary folder's name is derived from the path, a left-over folder is cleared, the
 * source unpacks the file and a project is built on it. The project enters the set last, so an
 * exception on the way registers nothing. Saving and closing look the folder up again through
 * ProjectFileSession, which also tells a project on a folder from one in memory.
 */
#include "nc/project/ProjectHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "dvstream/BlockFile.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/DIVFILE.h"

#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"

namespace fs = std::filesystem;

namespace
{
std::mutex sProjectHandlerMutex;
// Points either to the default handler, which BaseInstance owns, or to a handler of the host,
// which nothing here deletes. Both variables are changed only under the mutex.
NCProjectHandler* spInstance = nullptr;
std::unique_ptr<NCProjectHandler>& BaseInstance()
{
    // Never destroyed: calls made while the process exits use it.
    static std::unique_ptr<NCProjectHandler>& p = *new std::unique_ptr<NCProjectHandler>();
    return p;
}

std::string SystemTempFolder()
{
    std::error_code ec;
    const fs::path p = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : p.string();
}

// Removes a folder left by an earlier run, but only a real folder of this
// user that nobody else may write to: anything else at that name (a link, a
// file, another user's folder) may belong to somebody else and is refused.
void RemoveLeftOverFolder(const std::string& strFolder)
{
    struct stat st = {};
    // Nothing at that name is the normal case and leaves nothing to remove. lstat examines a link
    // itself, so a link to a folder fails the S_ISDIR test below instead of being followed.
    if (::lstat(strFolder.c_str(), &st) != 0)
        return;
    // A folder of this user with mode 0700 or 0755 passes; 0770 is refused because the group write
    // bit is set.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw NCError(ExceptionMessage("The temporary folder {1} is in use by somebody else.") % strFolder);
    std::error_code ec;
    fs::remove_all(strFolder, ec);
    if (ec)
        throw NCError(ExceptionMessage("The temporary folder {1} could not be removed.") % strFolder);
}

CompoundFileStreamSource* FolderSource(NCProject& project)
{
    // The session is a temporary, but the pointer belongs to the project's data source and stays
    // valid after it. Null means that the project is not kept in a folder.
    return ProjectFileSession(project.GetDataSource()).GetFolder();
}
} // namespace

NCProjectHandler::~NCProjectHandler()
{
    mProjects.clear();
}

NCProjectHandler* NCProjectHandler::Instance()
{
    std::lock_guard lock(sProjectHandlerMutex);
    if (!spInstance) {
        BaseInstance() = std::make_unique<NCProjectHandler>();
        spInstance = BaseInstance().get();
    }
    return spInstance;
}

void NCProjectHandler::SetInstance(NCProjectHandler* pHandler)
{
    std::lock_guard lock(sProjectHandlerMutex);
    // Destroys the default handler and with it that handler's references to its projects. After
    // SetInstance(nullptr) the next Instance() call makes a new, empty default handler.
    BaseInstance().reset();
    spInstance = pHandler;
}

std::vector<std::shared_ptr<NCProject>> NCProjectHandler::NCGetProjects() const
{
    return {mProjects.begin(), mProjects.end()};
}

std::shared_ptr<NCProject> NCProjectHandler::NCGetProject(unsigned int uProjectID) const
{
    for (const auto& pProject : mProjects)
        if (pProject->GetProjectID() == uProjectID)
            return pProject;
    return nullptr;
}

std::shared_ptr<NCProject> NCProjectHandler::NCCreateProject()
{
    auto pSource = std::make_shared<MemCompoundFileStreamSource>();
    pSource->Open();
    auto pProject = NCProject::Create(mServices);
    if (!pProject->Init(pSource, true, {}))
        throw NCError(ExceptionMessage("The project could not be created."));
    // Registered before the signal, so a listener can already find the project through the
    // handler.
    mProjects.insert(pProject);
    NCSignals::RaiseProjectCreated(*pProject);
    return pProject;
}

std::shared_ptr<NCProject> NCProjectHandler::NCCreateProject(const char* szPath)
{
    const std::string strPath = szPath ? szPath : "";
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing also counts as
    // existing and is not written through.
    if (fs::exists(fs::symlink_status(strPath, ec)))
        throw NCError(ExceptionMessage("The project {1} already exists.") % strPath);
    // An empty compound file first, so that the folder source opens a file.
    {
        MemCompoundFileStreamSource empty;
        empty.Open();
        if (!empty.Save(strPath))
            throw NCError(ExceptionMessage("The project could not be opened."));
    }
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(SystemTempFolder(), strPath);
    try {
        RemoveLeftOverFolder(strFolder);
    } catch (const NCError&) {
        // Takes back the empty file written above; otherwise the next attempt at this path would
        // fail with "already exists". The later failure branches do the same.
        fs::remove(strPath, ec);
        throw;
    }
    auto pSource = std::make_shared<CompoundFileStreamSource>(strPath, strFolder);
    if (pSource->Open(CompoundFileStreamSource::Create, false) != CompoundFileStreamSource::NoError) {
        fs::remove(strPath, ec);
        throw NCError(ExceptionMessage("The project could not be opened."));
    }
    auto pProject = NCProject::Create(mServices);
    if (!pProject->Init(pSource, true, {})) {
        pSource->Close(CompoundFileStreamSource::Discard, false);
        fs::remove(strPath, ec);
        throw NCError(ExceptionMessage("The project could not be created."));
    }
    mProjects.insert(pProject);
    return pProject;
}

std::weak_ptr<NCProject> NCProjectHandler::NCOpenProject(const char* szPath, const char* szPassword)
{
    const std::string strGiven = szPath ? szPath : "";
    std::error_code ec;
    std::string strPath = DvGetCanonicalPath(strGiven);
    // Without a canonical path the name is made absolute and tidied by text alone: "/data/a/../b"
    // becomes "/data/b". The result is both the key for the search below and the path that is
    // opened.
    if (strPath.empty())
        strPath = fs::absolute(strGiven, ec).lexically_normal().string();
    for (const auto& pProject : mProjects)
        if (const auto* pSource = FolderSource(*pProject); pSource && pSource->GetCompoundFileName() == strPath)
            return pProject;
    if (!fs::exists(strPath, ec))
        throw NCError(ExceptionMessage("The project '{1}' does not exist.") % strPath);

    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(SystemTempFolder(), strPath);
    // Must follow the search of the registry: a project already open from this path has returned
    // by now, so its working folder is not taken for a left-over.
    RemoveLeftOverFolder(strFolder);
    // A handle of our own on the file asks for the cipher; it shares the
    // file with the source, which thereby gets the password too, and the
    // source writes through it: the probe opens the file for writing where
    // this user may write it, and the source is read-only where it may not.
    // A file that another open holds is not opened read-only instead: the
    // source's open is refused below.
    CompoundFile probe;
    bool bReadOnly = false;
    {
        SourceLock lock(CompundFileBase::GetMutex());
        if (probe.Open(strPath, DvStreamE::ReadWrite) != DvStreamE::Success && BlockFile::LastOpenAllowsReadOnly())
            probe.Open(strPath, DvStreamE::ReadOnly);
        bReadOnly = probe.IsReadOnly();
        // A probe that could not be opened raises no error here; the source's open below meets the
        // same file and its error code is reported.
        if (probe.GetStatus() == DvStreamE::Success && probe.IsEncrypted()) {
            // Null means that no password was given and has its own message; an empty string is
            // tried like any other password.
            if (!szPassword)
                throw NCError(
                    ExceptionMessage("The project is encrypted and must be opened with the correct password"));
            if (!probe.SetPassword(szPassword))
                throw NCError(ExceptionMessage("The provided password is incorrect."));
        }
    }
    auto pSource = std::make_shared<CompoundFileStreamSource>(strPath, strFolder);
    auto eError = pSource->Open(CompoundFileStreamSource::Create, bReadOnly);
    // The source's open can still fail for writing after the probe succeeded. The retry starts
    // with a new source, after the first one's folder is deleted, because Create has to make that
    // folder again.
    if (eError == CompoundFileStreamSource::CouldNotOpenCompoundFile && !bReadOnly &&
        BlockFile::LastOpenAllowsReadOnly()) {
        pSource->DeleteDirectory();
        pSource = std::make_shared<CompoundFileStreamSource>(strPath, strFolder);
        eError = pSource->Open(CompoundFileStreamSource::Create, true);
    }
    // Closed only now: until the source has opened the file, the probe is what keeps it open with
    // the password set.
    probe.Close();
    if (eError != CompoundFileStreamSource::NoError) {
        // With TempDirExists the folder was there before this source, so it is not this call's to
        // delete.
        if (eError != CompoundFileStreamSource::TempDirExists)
            pSource->DeleteDirectory();
        throw NCError(ExceptionMessage("The project could not be opened: {1}!") %
                      CompoundFileStreamSource::ToString(eError));
    }
    std::shared_ptr<NCProject> pProject;
    try {
        pProject = NCProject::GetProject(pSource, EmptyConvertProjectFunc, true, mServices);
    } catch (...) {
        // Closes the unpacked folder before the original exception goes on to the caller.
        pSource->Close(CompoundFileStreamSource::Discard, false);
        throw;
    }
    mProjects.insert(pProject);
    return pProject;
}

bool NCProjectHandler::NCSaveProject(std::shared_ptr<NCProject> pProject)
{
    if (!pProject)
        return false;
    // Save brings the project's changes into the folder's streams, and the commit below copies the
    // folder into the file, so the order matters. A project that is not dirty goes straight to the
    // commit.
    if (pProject->IsDirty() && !pProject->Save())
        return false;
    ProjectFileSession session(pProject->GetDataSource());
    if (!session.GetFolder())
        throw NCError(ExceptionMessage("Only a project unpacked from its file can be saved into it."));
    // Passing false copies the folder back even when it is not marked as modified. A read-only
    // folder gives false, just as a failed copy does.
    return session.Commit(false) == ProjectFileSession::ECommit::eDone;
}

bool NCProjectHandler::NCSaveProjectAs(std::shared_ptr<NCProject> pProject, const char* szPath, bool bCompatible)
{
    if (!pProject || !szPath)
        return false;
    // Runs before Save so that the converted state is what gets stored.
    if (bCompatible && !pProject->MakeKALTRA16Compatible())
        return false;
    if (!pProject->Save())
        throw NCError(ExceptionMessage("The project could not be saved."));
    const std::string strPath = szPath;
    if (auto* pSource = FolderSource(*pProject)) {
        // The new file is written while the project still sits on its old one, so a failure here
        // returns with the project unchanged in its place.
        if (pSource->SaveAs(strPath) != CompoundFileStreamSource::NoError)
            return false;
        const std::string strOldFile = pSource->GetCompoundFileName();
        std::string strOldFolder = pSource->GetDirectoryName();
        // Trailing separators have to go before parent_path: for "/tmp/x/" it would give "/tmp/x"
        // and put the new folder inside the old one, while "/tmp/x" gives "/tmp". The size test
        // keeps a lone "/".
        while (strOldFolder.size() > 1 && (strOldFolder.back() == '/' || strOldFolder.back() == '\\'))
            strOldFolder.pop_back();
        const std::string strNewFolder =
            CompoundFileStreamSource::GetTempFolderName(fs::path(strOldFolder).parent_path().string(), strPath);
        // Discarding loses nothing, since SaveAs has already written the content to the new path.
        // The source object is then renamed and reopened in place, so the project keeps the same
        // data source.
        pSource->Close(CompoundFileStreamSource::Discard, false);
        pSource->SetCompoundFileName(strPath);
        pSource->SetDirectoryName(strNewFolder);
        if (pSource->Open(CompoundFileStreamSource::Create, false) == CompoundFileStreamSource::NoError)
            return true;
        // Goes back to the old file and folder. False then means that the project is still usable
        // under its old name; the exception is left for the case where neither file could be
        // reopened.
        pSource->SetCompoundFileName(strOldFile);
        pSource->SetDirectoryName(strOldFolder);
        if (pSource->Open(CompoundFileStreamSource::Create, false) != CompoundFileStreamSource::NoError)
            throw NCError(ExceptionMessage("The project could not be saved."));
        return false;
    }
    if (auto* pMemory = ProjectFileSession(pProject->GetDataSource()).GetMemory())
        return pMemory->Save(strPath);
    throw Exception(ExceptionMessage("The project does not seem to use a file for storage."));
}

bool NCProjectHandler::NCCloseProject(NCProject& project, bool)
{
    // This reference keeps the project alive while the set drops its own, which may be the last
    // other one.
    const auto pProject = project.GetSelf();
    const auto it = mProjects.find(pProject);
    // A project that is not registered counts as closed, so a second close of the same project
    // does nothing and returns true.
    if (!pProject || it == mProjects.end())
        return true;
    // Only an unpacked folder is closed: a project held in memory stays
    // readable for whoever still holds it.
    if (auto* pFolder = FolderSource(project))
        pFolder->Close(CompoundFileStreamSource::Discard, false);
    mProjects.erase(it);
    return true;
}

bool NCProjectHandler::NCCloseAllProjects()
{
    bool bAll = true;
    // NCGetProjects returns a copy, which is needed because each close erases from mProjects
    // during the loop. The close stands left of && so that it runs even after an earlier one
    // returned false.
    for (const auto& pProject : NCGetProjects())
        bAll = NCCloseProject(*pProject, true) && bAll;
    return bAll;
}

bool NCProjectHandler::NCProjectAbandoned(NCProject& project)
{
    return NCCloseProject(project, true);
}

NCGeneralOptions* NCProjectHandler::GetGeneralOptions()
{
    // Never destroyed: calls made while the process exits use it.
    static NCGeneralOptions& oOptions = *new NCGeneralOptions();
    return &oOptions;
}
