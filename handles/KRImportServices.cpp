#include "handles/KRImportServices.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CInterface/KRErrorCodes.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRErrorException.h"
#include "handles/KRMImportClass.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/DIVFILE.h"
#include "utl/scope_exit.h"

namespace
{
// Creates the empty project file, exclusively: an existing file (or one
// that appears meanwhile) is never taken over.
void CreateProjectFile(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            throw KRErrorException(KR_E_UNKNOWN_EXCEPTION,
                                   ExceptionMessage("The project '{1}' already exists.") % strPath);
        throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("The project file '{1}' could not be created: {2}") %
                                                      strPath % std::string(std::strerror(errno)));
    }
    ::close(fd);
}

// Deletes a temporary folder left by an earlier import of this path, when
// it is this user's own folder that no open project uses; refuses otherwise.
void ClearLeftoverFolder(const std::string& strProject, const std::string& strFolder)
{
    struct stat st;
    if (::lstat(strFolder.c_str(), &st) != 0)
        return;
    // A link, another user's folder or one an open project works in is
    // never deleted.
    if (KRUtilities::IsTempFolderInUse(strFolder) || !KRUtilities::IsPrivateFolder(strFolder))
        throw KRErrorException(KR_E_OPEN_PROJECT,
                               ExceptionMessage("The temporary directory\n'{1}'\nfor the project already exists!\nThe "
                                                "project could not be opened!") %
                                   strFolder);
    if (!CompoundFileStreamSource(strProject, strFolder).DeleteDirectory())
        throw KRErrorException(KR_E_OPEN_PROJECT,
                               ExceptionMessage("The temporary directory '{1}' could not be deleted.") % strFolder);
}
} // namespace

std::shared_ptr<KRXProject> KRImportServices::CreateProject(const std::shared_ptr<DvStreamSource>& pSource)
{
    std::shared_ptr<KRXProject> pProject = KRXProject::Create();
    if (!pProject->Init(pSource, true, {}))
        throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("The project could not be created."));
    if (pProject->IsBatch())
        throw KRErrorException(KR_E_INVALID_PROJECT_HANDLE, ExceptionMessage("Batch projects not allowed for import."));
    return pProject;
}

std::unique_ptr<KRMImport> KRImportServices::CreateProjectImport(const char* szPath, const char* szTempFolder)
{
    const std::string strPath = szPath;
    switch (DvFileExist(strPath)) {
    case 0:
        break;
    case 1:
        throw KRErrorException(KR_E_UNKNOWN_EXCEPTION,
                               ExceptionMessage("The project '{1}' is a folder, not a project file.") % strPath);
    default:
        throw KRErrorException(KR_E_UNKNOWN_EXCEPTION, ExceptionMessage("The project '{1}' already exists.") % strPath);
    }
    std::string strFolder;
    if (szTempFolder) {
        strFolder = CompoundFileStreamSource::GetTempFolderName(szTempFolder, strPath);
        ClearLeftoverFolder(strPath, strFolder);
    }
    CreateProjectFile(strPath);
    // Until the start succeeds, the file (and folder) it made are its own
    // to remove again.
    bool bDone = false;
    std::shared_ptr<DvStreamSource> pSource;
    scope_exit cleanUp([&] {
        if (!bDone)
            DiscardProjectFile(pSource, strPath);
    });
    if (szTempFolder) {
        auto pFolder = std::make_shared<CompoundFileStreamSource>(strPath, strFolder);
        pSource = pFolder;
        const auto eError = pFolder->Open(CompoundFileStreamSource::Create, false);
        if (eError != CompoundFileStreamSource::NoError)
            throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("The project could not be created: {1}") %
                                                          CompoundFileStreamSource::ToString(eError));
    } else {
        auto pInPlace = std::make_shared<PureCompoundFileStreamSource>();
        pSource = pInPlace;
        if (!pInPlace->Open(strPath, false))
            throw KRErrorException(KR_E_OPEN_PROJECT, ExceptionMessage("The project could not be created."));
    }
    std::shared_ptr<KRXProject> pProject = CreateProject(pSource);
    pProject->SetTempFolder(strFolder);
    auto pNew = std::make_unique<KRMImport>();
    pNew->SetProject(pProject);
    pNew->SetProjectPath(strPath);
    pNew->SetStreamSource(pSource);
    bDone = true;
    return pNew;
}

void KRImportServices::DiscardProjectFile(std::shared_ptr<DvStreamSource>& rpSource, const std::string& strPath)
{
    (void)ProjectFileSession(rpSource.get()).Close();
    rpSource.reset();
    ::unlink(strPath.c_str());
}

void KRImportServices::FinishImport(KRMImport& import, KR_Project& rSlot)
{
    if (import.CreateDataSet(false).empty())
        throw KRErrorException(KR_E_UNKNOWN_EXCEPTION, ExceptionMessage("The data set could not be created."));
    auto pNew = MakeProjectHandle(import.GetProject());
    // The new project's file is in the table of open projects while the
    // handle has it.
    if (const std::string strFile = KRUtilities::GetCanonicalPath(import.GetProjectPath().c_str());
        !strFile.empty() && KRUtilities::ClaimProjectFile(strFile))
        pNew->HoldProjectFile(strFile);
    if (KRProject* pOld = KRHandleBase::Find<KRProject>(rSlot); pOld && pOld != pNew.get()) {
        pOld->CloseProject();
        KRHandleBase::DeleteHandle(pOld);
    }
    rSlot = ToOpaque<KR_Project>(pNew.release());
}

void KRImportServices::EndImport(KRMImport* pImport, bool bDone)
{
    std::shared_ptr<DvStreamSource> pSource = pImport->GetStreamSource();
    const std::string strPath = pImport->GetProjectPath();
    KRHandleBase::DeleteHandle(pImport);
    if (!bDone && pSource && !strPath.empty())
        DiscardProjectFile(pSource, strPath);
}
