#include "KRErrorCodes.h"

#include "handles/ErrorMessageHandler.h"
#include "handles/KRStringCopies.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRFrame.h"

namespace
{
// A buffer without room for the terminator (a length below 1) or a null
// buffer is refused: the call would store nothing.
void CheckBuffer(const char* szBuffer, int iLength)
{
    KRFrame::Require(iLength >= 1 && szBuffer, KR_E_INVALID_PARAMETER);
}
} // namespace

extern "C" KR_ErrorCode KR_GetErrorDescription(int iCode, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetErrorDescription), [&] {
        CheckBuffer(szBuffer, iLength);
        const std::string strText = ErrorMessageHandler::Instance().GetText(iCode);
        KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
    });
}

extern "C" KR_ErrorCode KR_GetLastError(char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetLastError), [&] {
        CheckBuffer(szBuffer, iLength);
        const std::string strText = GlobalInitializer::Instance().GetLastError();
        KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
    });
}
