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

KRProject* CheckProjectHandle(KR_Project hProject)
{
    return Check<KRProject>(hProject, KR_E_INVALID_PROJECT_HANDLE, "hProject");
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
        if (!piCanRecover)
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
        KRProjectFileServices::OpenOnTempFolder(szProjectPath, iRecover == 1, szTempRoot, szPassword, *pProject);
    });
}

extern "C" KR_ErrorCode KR_SaveAs(KR_Project hProject, const char* szNewPath)
{
    return KRFrame::Call(KR_FN(KR_SaveAs),
                         [&] { KRProjectFileServices::SaveAs(*CheckProjectHandle(hProject), szNewPath); });
}

extern "C" KR_ErrorCode KR_Encrypt(KR_Project hProject, const char* szPassword)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_Encrypt), [&] {
        KRProject* pProject = CheckProjectHandle(hProject);
        Require(szPassword != nullptr, KR_E_INVALID_PARAMETER);
        KRProjectFileServices::ChangeCipher(*pProject, true, szPassword);
    });
}

extern "C" KR_ErrorCode KR_Decrypt(KR_Project hProject)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_Decrypt),
                         [&] { KRProjectFileServices::ChangeCipher(*CheckProjectHandle(hProject), false, nullptr); });
}
