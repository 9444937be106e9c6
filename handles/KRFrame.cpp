#include "handles/KRFrame.h"

#include <locale>
#include <string>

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

// The calling thread's failures: how many it reported, and the detail of
// the last one, which a frame further out that only returns a code passes on.
struct ThreadFailures
{
    std::uint64_t muCount = 0;
    std::string mstrDetail;
};

ThreadFailures& Failures() noexcept
{
    thread_local ThreadFailures sFailures;
    return sFailures;
}

void SetLast(const std::string& strDetail, const char* szName)
{
    ThreadFailures& failures = Failures();
    ++failures.muCount;
    failures.mstrDetail = strDetail;
    GlobalInitializer::Instance().SetLastError(strDetail + ":In " + szName);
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

// The report and the last error of a failure with an interface code.
int ReportCode(const char* szName, int iCode, const std::string& strDetail) noexcept
{
    Quietly([&] {
        char szText[256];
        KRStringCopies::ToBuffer(ErrorMessageHandler::Instance().GetText(iCode), szText, sizeof szText);
        ExceptionMessage m("{1}=function name, {2}=error code, {3}=error details",
                           "Returning from {1} with error code: {2} Message: {3} ({4})");
        m % szName % iCode % std::string(szText) % strDetail;
        Report(m);
    });
    Quietly([&] { SetLast(strDetail, szName); });
    return iCode;
}
} // namespace

int OnKRError(const char* szName, const KRErrorException& e, std::uint64_t uFailuresBefore) noexcept
{
    std::string strDetail;
    Quietly([&] {
        strDetail = e.Why(std::locale());
        if (strDetail.empty() && FailureCount() != uFailuresBefore)
            strDetail = Failures().mstrDetail;
    });
    return ReportCode(szName, e.GetErrorCode(), strDetail);
}

int OnCode(const char* szName, int iCode, std::uint64_t uFailuresBefore) noexcept
{
    // An inner frame of this call that failed told why; pass that on.
    // A returned code is not reported to the sink again (an inner frame
    // reported it, or the answer needs no report): only the last error
    // changes.
    Quietly([&] {
        const std::string strDetail = FailureCount() != uFailuresBefore ? Failures().mstrDetail : std::string();
        SetLast(strDetail, szName);
    });
    return iCode;
}

int OnQuietFailure(const char* szName, int iCode, const char* szDetail) noexcept
{
    Quietly([&] { SetLast(szDetail ? szDetail : "", szName); });
    return iCode;
}

std::uint64_t FailureCount() noexcept
{
    return Failures().muCount;
}

void ThrowHandleError(const void* pHandle, int iCode, const char* szArgument)
{
    if (!szArgument)
        throw KRErrorException(iCode);
    if (!pHandle)
        throw KRErrorException(iCode, ExceptionMessage("The argument {1} is null.") % szArgument);
    throw KRErrorException(iCode, ExceptionMessage("The argument {1} is not a live handle of its kind.") % szArgument);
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
