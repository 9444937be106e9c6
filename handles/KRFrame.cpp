#include "handles/KRFrame.h"

#include <locale>
#include <string>

#include "handles/ErrorMessageHandler.h"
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

void SetLast(const std::string& strText)
{
    GlobalInitializer::Instance().SetLastError(strText);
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
} // namespace

int OnKRError(const char* szName, const KRErrorException& e) noexcept
{
    const int iCode = e.GetErrorCode();
    std::string strDetail;
    Quietly([&] { strDetail = e.Why(std::locale()); });
    Quietly([&] {
        char szText[256];
        ErrorMessageHandler::CopyTerminated(ErrorMessageHandler::Instance().GetText(iCode), szText, sizeof szText);
        ExceptionMessage m("{1}=function name, {2}=error code, {3}=error details",
                           "Returning from {1} with error code: {2} Message: {3} ({4})");
        m % szName % iCode % std::string(szText) % strDetail;
        Report(m);
    });
    Quietly([&] { SetLast(strDetail + ":In " + szName); });
    return iCode;
}

int OnException(const char* szName, const Exception& e) noexcept
{
    Quietly([&] {
        ExceptionMessage m("{1}=function name, {2}=error details", "Exception in {1}: {2}");
        m % szName % GetRecursiveMessageList(e);
        Report(m);
    });
    Quietly([&] { SetLast(e.Why(std::locale()) + ":In " + szName); });
    return 1;
}

int OnStdException(const char* szName, const std::exception& e) noexcept
{
    Quietly([&] {
        ExceptionMessage m("{1}=function name, {2}=error details", "Exception in {1}: {2}");
        m % szName % std::string(e.what());
        Report(m);
    });
    Quietly([&] { SetLast(std::string(e.what()) + ":In " + szName); });
    return 1;
}

int OnUnknown(const char* szName) noexcept
{
    Quietly([&] {
        ExceptionMessage m("Exception in {1}");
        m % szName;
        Report(m);
    });
    Quietly([&] { SetLast(std::string("Unknown Exception :In ") + szName); });
    return 1;
}
} // namespace KRFrame
