// The project file itself through the modelling interface: recovery of a
// temporary folder, opening on a temporary folder, saving under a new name,
// enciphering and deciphering.
#include "KRMProject.h"

#include <locale>
#include <string>
#include <unistd.h>

#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRProjectFileServices.h"
#include "handles/KRSlot.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/UserComm.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

constexpr const char* kEncryptFailed = "Failed with the encryption.";

KRProject* CheckProjectHandle(KR_Project hProject)
{
    return Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
}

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

// KR_Encrypt and KR_Decrypt: the state test, then the pass, each under the
// process-wide lock. The password goes to the block file only.
void ChangeCipher(KR_Project hProject, bool bEncrypt, const char* szPassword)
{
    KRProject* pProject = CheckProjectHandle(hProject);
    if (bEncrypt)
        Require(szPassword != nullptr, KR_E_INVALID_PARAMETER);
    CompundFileBase& source = CompoundSourceOf(*pProject, "Could not get the data source");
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
        if (source.IsReadOnly())
            throw KRErrorException(KR_E_ENCRYPT_PROJECT, ExceptionMessage(kEncryptFailed));
        // Pending changes of a file opened in place reach it first, so that
        // the pass rewrites the project as the caller sees it and nothing
        // waiting in the overlay is lost or written half.
        if (!source.Commit())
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

// KR_CanRecover reports to the sink as "Exception in KR_CanRecover(): ...".
template <class Detail>
void ReportCanRecover(const Detail& detail) noexcept
{
    try {
        if (UserComm* pSink = UserComm::GetUserComm()) {
            ExceptionMessage m("{1}=function name, {2}=error details", "Exception in {1}: {2}");
            m % "KR_CanRecover()" % detail;
            pSink->FatalError(UserCommMessage(m), UserCommMessage(ExceptionMessage()));
        }
    } catch (...) {
    }
}

KR_ErrorCode CanRecoverFramed(const char* szProjectPath, const char* szTempRoot, int* piCanRecover)
{
    // A frame of its own: failures go to the sink as "Exception in
    // KR_CanRecover(): ...", and set the last error like every failure.
    constexpr const char* kName = "KR_CanRecover()";
    const auto fail = [&](int iCode, const auto& report, const std::string& strDetail) {
        ReportCanRecover(report);
        return static_cast<KR_ErrorCode>(KRFrame::OnQuietFailure(kName, iCode, strDetail.c_str()));
    };
    try {
        if (!piCanRecover || !szProjectPath || !szTempRoot)
            throw KRErrorException(KR_E_INVALID_PARAMETER,
                                   ExceptionMessage("A parameter passed to the function is not valid."));
        Init();
        KRProjectFileServices::CanRecover(szProjectPath, szTempRoot, *piCanRecover);
        return KR_OK;
    } catch (const KRErrorException& e) {
        return fail(e.GetErrorCode(), GetRecursiveMessageList(e), e.Why(std::locale()));
    } catch (const Exception& e) {
        return fail(KR_E_UNKNOWN_EXCEPTION, GetRecursiveMessageList(e), e.Why(std::locale()));
    } catch (const std::exception& e) {
        return fail(KR_E_UNKNOWN_EXCEPTION, std::string(e.what()), e.what());
    } catch (...) {
        return fail(KR_E_UNKNOWN_EXCEPTION, std::string("Unknown Exception"), "Unknown Exception ");
    }
}
} // namespace

extern "C" KR_ErrorCode KR_CanRecover(const char* szProjectPath, const char* szTempRoot, int* piCanRecover)
{
    // Memory exhausted while a failure is told: still a code, never an
    // exception through the C boundary.
    try {
        return CanRecoverFramed(szProjectPath, szTempRoot, piCanRecover);
    } catch (...) {
        return KR_E_UNKNOWN_EXCEPTION;
    }
}

extern "C" KR_ErrorCode KR_OpenProjectTempDir(const char* szProjectPath, int iRecover, const char* szTempRoot,
                                              const char* szPassword, KR_Project* pProject)
{
    return KRFrame::Call(KR_FN(KR_OpenProjectTempDir), [&] {
        Require(pProject != nullptr && szProjectPath != nullptr && szTempRoot != nullptr, KR_E_INVALID_PARAMETER);
        // A slot holding a live handle of another kind is refused before
        // anything is opened.
        KRSlot::RequireOwnKind<KRProject>(*pProject, KR_E_INVALID_PROJECT_HANDLE);
        KRProject* pNew = nullptr;
        const int iCode = KRUtilities::OpenProject(szProjectPath, iRecover == 1, szTempRoot, szPassword, &pNew);
        if (iCode != KR_OK)
            throw KRErrorException(iCode);
        // The handle already in the slot goes only once the new project is open.
        if (KRProject* pOld = KRHandleBase::Find<KRProject>(*pProject); pOld && pOld != pNew) {
            pOld->CloseProject();
            KRHandleBase::DeleteHandle(pOld);
        }
        *pProject = ToOpaque<KR_Project>(pNew);
    });
}

extern "C" KR_ErrorCode KR_SaveAs(KR_Project hProject, const char* szNewPath)
{
    return KRFrame::Call(KR_FN(KR_SaveAs), [&] {
        KRProject* pProject = CheckProjectHandle(hProject);
        Require(szNewPath != nullptr && *szNewPath != '\0', KR_E_INVALID_PARAMETER);
        KRProjectFileServices::SaveAs(*pProject, szNewPath);
    });
}

extern "C" KR_ErrorCode KR_Encrypt(KR_Project hProject, const char* szPassword)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_Encrypt), [&] { ChangeCipher(hProject, true, szPassword); });
}

extern "C" KR_ErrorCode KR_Decrypt(KR_Project hProject)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_Decrypt), [&] { ChangeCipher(hProject, false, nullptr); });
}
