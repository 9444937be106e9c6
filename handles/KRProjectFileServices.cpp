#include "handles/KRProjectFileServices.h"

#include <memory>
#include <string>
#include <unistd.h>

#include "CInterface/KRErrorCodes.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectFileSession.h"

void KRProjectFileServices::CanRecover(const char* szProjectPath, const char* szTempRoot, int& riCanRecover)
{
    if (::access(szTempRoot, F_OK) != 0)
        throw KRErrorException(KR_E_FILE_NOT_FOUND, ExceptionMessage("The temporary directory does not exist."));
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
    KRFrame::Require(pProject->Save(), KR_E_SAVE_PROJECT);
    // The save is done only when the changes reached the project file.
    switch (ProjectFileSession(pProject->GetDataSource()).Commit(true)) {
    case ProjectFileSession::ECommit::eDone:
        return;
    case ProjectFileSession::ECommit::eReadOnly:
        throw Exception(ExceptionMessage("The project is read-only, not allowed to save!"));
    case ProjectFileSession::ECommit::eFailed:
        throw KRErrorException(KR_E_SAVE_PROJECT,
                               ExceptionMessage("The changes could not be copied back into the project file."));
    }
}

void KRProjectFileServices::SaveAs(KRProject& project, const char* szNewPath)
{
    const std::shared_ptr<KRXProject> pCore = project.GetSharedProject();
    DvStreamSource* pSource = pCore ? pCore->GetDataSource() : nullptr;
    KRUtilities::RefuseReadOnlyTarget(szNewPath);
    KRUtilities::RemoveStaleSavingFiles(szNewPath);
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
}
