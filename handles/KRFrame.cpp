#include "handles/KRFrame.h"

#include <locale>
#include <string>
#include <system_error>

#include "dvstream/StreamSource.h"
#include "dvstream/TempFolderSource.h"
#include "handles/ErrorMessageHandler.h"
#include "handles/KRStringCopies.h"
#include "handles/GlobalInitializer.h"
#include "utl/UserComm.h"

namespace KRFrame
{
namespace
{
void Report(const ExceptionMessage& message)
{
    UserComm* pSink = UserComm::GetUserComm();
    if (pSink)
        pSink->FatalError(UserCommMessage(message), UserCommMessage(ExceptionMessage()));
}

// How many failures the calling thread reported. A plain number, never
// destroyed: a call at exit or in a thread_local destructor counts on it.
// The detail of the last one lives with the call (CallScope).
thread_local std::uint64_t tuFailures = 0;

constexpr const char* kReadOnlyReason =
    "The project was opened read-only, since its file or the folder that holds it cannot be written.";

// The detail, with the reason why the call could not store what it had to,
// unless it says it already: a storage write that failed (the stream kept
// its previous content), or a project opened read-only that refused it.
std::string WithStoreFailure(const std::string& strDetail)
{
    std::string strOut = strDetail;
    if (const int iError = CompoundFileStreamSource::GetThreadWriteFailure(); iError != 0) {
        const std::string strWhy = std::generic_category().message(iError);
        if (strOut.find(strWhy) == std::string::npos)
            strOut += " The change could not be written to the project's temporary folder: " + strWhy;
    }
    if (CompundFileBase::WasRefusedAsReadOnly() && strOut.find(kReadOnlyReason) == std::string::npos)
        strOut += std::string(" ") + kReadOnlyReason;
    return strOut;
}

void SetLast(const std::string& strDetail, const char* szName)
{
    ++tuFailures;
    std::string strText = WithStoreFailure(strDetail);
    if (KRHandleBase::CallScope* pCall = KRHandleBase::CallScope::Outermost())
        pCall->mstrFailureDetail = strText;
    GlobalInitializer::Instance().SetLastError(strText.append(":In ").append(szName));
}

// Reporting must not turn a coded failure into a crash: a failure while
// reporting (a sink that throws, memory exhausted) is dropped, and each of
// the two steps is tried on its own.
template <class F>
void Quietly(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

// The text of a code, as the sink is told it.
std::string CodeText(int iCode)
{
    char szText[256];
    KRStringCopies::ToBuffer(ErrorMessageHandler::Instance().GetText(iCode), szText, sizeof szText);
    return szText;
}

// The detail of a failure that brings none of its own: that of the failure
// an inner frame of the same call reported, else the text of the code.
std::string Reason(int iCode, std::uint64_t uFailuresBefore)
{
    const KRHandleBase::CallScope* pCall = KRHandleBase::CallScope::Outermost();
    if (FailureCount() != uFailuresBefore && pCall && !pCall->mstrFailureDetail.empty())
        return pCall->mstrFailureDetail;
    return CodeText(iCode);
}
} // namespace

int OnKRError(const char* szName, const KRErrorException& e, std::uint64_t uFailuresBefore) noexcept
{
    const int iCode = e.GetErrorCode();
    std::string strDetail;
    Quietly([&] { strDetail = e.Why(std::locale()); });
    Quietly([&] {
        ExceptionMessage m("{1}=function name, {2}=error code, {3}=error details",
                           "Returning from {1} with error code: {2} Message: {3} ({4})");
        m % szName % iCode % CodeText(iCode) % (e.IsReasonForLastErrorOnly() ? std::string() : strDetail);
        Report(m);
    });
    Quietly([&] { SetLast(strDetail.empty() ? Reason(iCode, uFailuresBefore) : strDetail, szName); });
    return iCode;
}

int OnCode(const char* szName, int iCode, std::uint64_t uFailuresBefore) noexcept
{
    // A returned code is not reported to the sink again (an inner frame
    // reported it, or the answer needs no report): only the last error
    // changes.
    Quietly([&] { SetLast(Reason(iCode, uFailuresBefore), szName); });
    return iCode;
}

int OnQuietFailure(const char* szName, int iCode, const char* szDetail) noexcept
{
    Quietly([&] { SetLast(szDetail && *szDetail ? std::string(szDetail) : CodeText(iCode), szName); });
    return iCode;
}

std::uint64_t FailureCount() noexcept
{
    return tuFailures;
}

void ForgetWriteFailure() noexcept
{
    CompoundFileStreamSource::ForgetThreadWriteFailure();
    CompundFileBase::ForgetReadOnlyRefusal();
}

void ThrowHandleError(const void* pHandle, int iCode, const char* szArgument)
{
    if (pHandle && KRHandleBase::LastLookupWasBusy())
        throw KRErrorException(iCode, ExceptionMessage("The handle {1} belongs to a project that a call on another "
                                                       "thread holds, and this call holds another project: it is "
                                                       "refused rather than waited for.") %
                                          std::string(szArgument ? szArgument : "given"));
    if (!szArgument)
        throw KRErrorException(iCode);
    if (!pHandle)
        throw KRErrorException::WithLastErrorReason(iCode, ExceptionMessage("The argument {1} is null.") % szArgument);
    throw KRErrorException::WithLastErrorReason(
        iCode, ExceptionMessage("The argument {1} is not a live handle of its kind.") % szArgument);
}

int OnException(const char* szName, const Exception& e) noexcept
{
    Quietly([&] {
        ExceptionMessage m("{1}=function name, {2}=error details", "Exception in {1}: {2}");
        m % szName % GetRecursiveMessageList(e);
        Report(m);
    });
    Quietly([&] { SetLast(e.Why(std::locale()), szName); });
    return 1;
}

int OnStdException(const char* szName, const std::exception& e) noexcept
{
    Quietly([&] {
        ExceptionMessage m("{1}=function name, {2}=error details", "Exception in {1}: {2}");
        m % szName % std::string(e.what());
        Report(m);
    });
    Quietly([&] { SetLast(e.what(), szName); });
    return 1;
}

int OnUnknown(const char* szName) noexcept
{
    Quietly([&] {
        ExceptionMessage m("Exception in {1}");
        m % szName;
        Report(m);
    });
    Quietly([&] { SetLast("Unknown Exception ", szName); });
    return 1;
}
} // namespace KRFrame
