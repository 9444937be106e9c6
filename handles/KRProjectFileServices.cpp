#include "handles/KRProjectFileServices.h"

#include <locale>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "CInterface/KRErrorCodes.h"
#include "dvstream/OverlayFile.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRHandleBase.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/DIVFILE.h"

void KRProjectFileServices::CanRecover(const char* szProjectPath, const char* szTempRoot, int& riCanRecover)
{
    // No root is a root that does not exist.
    if (!szTempRoot || ::access(szTempRoot, F_OK) != 0)
        throw KRErrorException(KR_E_FILE_NOT_FOUND, ExceptionMessage("The temporary directory does not exist."));
    if (!szProjectPath)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("A parameter passed to the function is not valid."));
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(szTempRoot, szProjectPath);
    riCanRecover = 0;
    if (KRUtilities::IsPrivateFolder(strFolder) && !KRUtilities::IsTempFolderInUse(strFolder) &&
        !CompoundFileStreamSource::PreviousDeleteOfTempDirUnsuccessfull(strFolder))
        riCanRecover = 1;
}

void KRProjectFileServices::Save(const KRProject& project)
{
    project.GetProject(); // code 3 for a project without an open file
    const std::shared_ptr<KRXProject> pProject = project.GetSharedProject();
    if (const DvStreamSource* pSource = pProject->GetDataSource())
        KRUtilities::RemoveStaleSavingFiles(pSource->GetStreamFileName());
    ProjectFileSession session(pProject->GetDataSource());
    if (CompoundFileStreamSource* pFolder = session.GetFolder())
        pFolder->ClearWriteFailure();
    // A file that could not take the changes (a full disk) keeps its previous
    // content and the project its changes: the caller learns why and may save
    // again once the file can take them.
    if (!pProject->Save()) {
        const std::string strWhy = session.GetCommitFailure();
        if (strWhy.empty())
            throw KRErrorException(KR_E_SAVE_PROJECT);
        throw KRErrorException(KR_E_SAVE_PROJECT,
                               ExceptionMessage("The project could not be written to its file: {1}") % strWhy);
    }
    // The save is done only when the changes reached the project file.
    switch (session.Commit(true)) {
    case ProjectFileSession::ECommit::eDone:
        return;
    case ProjectFileSession::ECommit::eReadOnly:
        throw Exception(ExceptionMessage("The project is read-only, not allowed to save!"));
    case ProjectFileSession::ECommit::eFailed:
        if (const std::string strWhy = session.GetCommitFailure(); !strWhy.empty())
            throw KRErrorException(KR_E_SAVE_PROJECT,
                                   ExceptionMessage("The changes could not be copied back into the project file: {1}") %
                                       strWhy);
        throw KRErrorException(KR_E_SAVE_PROJECT,
                               ExceptionMessage("The changes could not be copied back into the project file."));
    }
}

void KRProjectFileServices::SaveAs(KRProject& project, const char* szNewPath)
{
    const std::shared_ptr<KRXProject> pCore = project.GetSharedProject();
    DvStreamSource* pSource = pCore ? pCore->GetDataSource() : nullptr;
    KRUtilities::RefuseReadOnlyTarget(szNewPath, pSource);
    // The file of another open project of this process is not replaced.
    const std::string strTarget = KRUtilities::GetCanonicalPath(szNewPath);
    if (!strTarget.empty() && strTarget != project.GetHeldProjectFile() && KRUtilities::IsProjectFileClaimed(strTarget))
        KRUtilities::RefuseSaveAsTarget(
            szNewPath, pSource,
            (ExceptionMessage("The project '{1}' is open in this process and is not replaced.") % strTarget)
                .ToString(std::locale()));
    // A null path is an empty one: the road's own failure reports it.
    KRUtilities::RemoveStaleSavingFiles(szNewPath ? szNewPath : "");
    if (pSource)
        KRUtilities::RemoveStaleSavingFiles(pSource->GetStreamFileName());
    const ProjectFileSession session(pSource);
    bool bSaved = false;
    if (auto* pFolder = session.GetFolder())
        bSaved = KRUtilities::SaveAs(pCore, pFolder, szNewPath);
    else if (auto* pInPlace = session.GetInPlace())
        bSaved = KRUtilities::SaveAs(pCore, pInPlace, szNewPath);
    else
        throw Exception(ExceptionMessage("Not a valid stream source."));
    if (!bSaved)
        throw Exception(ExceptionMessage("SaveAs failed."));
    // The open project's file is the new one now.
    if (const std::string strNew = KRUtilities::GetCanonicalPath(szNewPath);
        !strNew.empty() && strNew != project.GetHeldProjectFile() && KRUtilities::ClaimProjectFile(strNew))
        project.HoldProjectFile(strNew);
}

namespace
{
constexpr const char* kEncryptFailed = "Failed with the encryption.";

// The compound-file source of an open project, or an exception with the
// caller's message.
CompundFileBase& CompoundSourceOf(const KRProject& project, const char* szMissing)
{
    const auto& pProject = project.GetSharedProject();
    auto* pSource = pProject ? dynamic_cast<CompundFileBase*>(pProject->GetDataSource()) : nullptr;
    if (!pSource)
        throw Exception(ExceptionMessage(szMissing));
    return *pSource;
}
} // namespace

// The state test, then the pass, each under the process-wide lock. The
// password goes to the block file only.
void KRProjectFileServices::ChangeCipher(const KRProject& project, bool bEncrypt, const char* szPassword)
{
    CompundFileBase& source = CompoundSourceOf(project, "Could not get the data source");
    bool bEncrypted = false;
    {
        SourceLock lock(CompundFileBase::GetMutex());
        bEncrypted = source.IsEncrypted();
    }
    if (bEncrypt && bEncrypted)
        throw KRErrorException(
            KR_E_PROJECT_ALREADY_ENCRYPTED,
            ExceptionMessage("The project is already encrypted, decrypt it first and then encrypt."));
    if (!bEncrypt && !bEncrypted)
        throw KRErrorException(KR_E_PROJECT_NOT_ENCRYPTED, ExceptionMessage("The project is not encrypted."));
    DvStreamE::Status eResult = DvStreamE::Failure;
    {
        SourceLock lock(CompundFileBase::GetMutex());
        // A read-only file is refused before the block file is asked: a
        // refused pass there would also stop every later read of the project.
        if (source.IsReadOnly()) {
            CompundFileBase::NoteReadOnlyRefusal();
            throw KRErrorException(KR_E_ENCRYPT_PROJECT, ExceptionMessage(kEncryptFailed));
        }
        // Pending changes of a file opened in place reach it first, with
        // the project's own records when they hold changes (as a close
        // stores them), so that the pass rewrites the project as the caller
        // sees it and nothing waiting in the overlay is lost or written half.
        if (!project.GetSharedProject()->SaveBeforeCommit() || !source.Commit())
            throw KRErrorException(KR_E_ENCRYPT_PROJECT, ExceptionMessage(kEncryptFailed));
        CompoundFile& file = source.GetCompoundFile();
        eResult = bEncrypt ? file.Encrypt(szPassword) : file.Decrypt();
    }
    if (eResult == DvStreamE::Success)
        return;
    if (eResult == DvStreamE::PasswordNeeded)
        throw KRErrorException(KR_E_INVALID_PASSWORD,
                               ExceptionMessage("Failed with the encryption, the password is not valid."));
    throw KRErrorException(KR_E_ENCRYPT_PROJECT, ExceptionMessage(kEncryptFailed));
}

namespace
{
// The new project into the slot once it is open; the handle already there
// goes then, not before.
void Install(int iCode, KRProject* pNew, KR_Project& rSlot)
{
    if (iCode != KR_OK)
        throw KRErrorException(iCode);
    if (KRProject* pOld = KRHandleBase::Find<KRProject>(rSlot); pOld && pOld != pNew) {
        pOld->CloseProject();
        KRHandleBase::DeleteHandle(pOld);
    }
    rSlot = ToOpaque<KR_Project>(pNew);
}
} // namespace

void KRProjectFileServices::Open(const char* szPath, const char* szPassword, KR_Project& rSlot)
{
    KRProject* pNew = nullptr;
    const int iCode = KRUtilities::OpenProject(szPath, szPassword, &pNew);
    Install(iCode, pNew, rSlot);
}

void KRProjectFileServices::OpenOnTempFolder(const char* szPath, bool bRecover, const char* szTempRoot,
                                             const char* szPassword, KR_Project& rSlot)
{
    KRProject* pNew = nullptr;
    const int iCode = KRUtilities::OpenProject(szPath, bRecover, szTempRoot, szPassword, &pNew);
    Install(iCode, pNew, rSlot);
}

bool KRProjectFileServices::IsEncrypted(const char* szPath)
{
    const std::string strCanonical = KRUtilities::GetCanonicalPath(szPath);
    if (strCanonical.empty() || DvFileExist(strCanonical) == 0) {
        KRUtilities::LogError("KRProject::IsProjectEncrypted(): Can't open the project, project path invalid: " +
                              strCanonical);
        throw KRErrorException(KR_E_FILE_NOT_FOUND);
    }
    // A question about the file never needs to write it, nor its lock.
    PureCompoundFileStreamSource source;
    if (!KRUtilities::OpenToInspect(strCanonical, source)) {
        KRUtilities::LogError("GetStreamSource(): Open data source failed.");
        throw KRErrorException(KR_E_OPEN_PROJECT);
    }
    // The sink hears what an open in place would have told it: a file that
    // could not be opened for writing is opened for reading only. A lock
    // held by another open is no reason (the question reads without one).
    if (::access(strCanonical.c_str(), W_OK) != 0 || !OverlayFile::FolderTakesReplacement(strCanonical))
        KRUtilities::LogInfo("GetStreamSource(): The project is opened as ReadOnly.");
    std::lock_guard<std::recursive_mutex> lock(CompundFileBase::GetMutex());
    return source.IsEncrypted();
}
