#include "KRErrorCodes.h"

#include "handles/ErrorMessageHandler.h"
#include "handles/KRStringCopies.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRFrame.h"

namespace
{
// Length 0 writes nothing; a negative length or a null buffer is refused.
bool CheckBuffer(const char* szBuffer, int iLength)
{
    KRFrame::Require(iLength >= 0 && (iLength == 0 || szBuffer), KR_E_INVALID_PARAMETER);
    return iLength > 0;
}
} // namespace

extern "C" KR_ErrorCode KR_GetErrorDescription(int iCode, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetErrorDescription), [&] {
        if (!CheckBuffer(szBuffer, iLength))
            return;
        const std::string strText = ErrorMessageHandler::Instance().GetText(iCode);
        KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
    });
}

extern "C" KR_ErrorCode KR_GetLastError(char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetLastError), [&] {
        if (!CheckBuffer(szBuffer, iLength))
            return;
        const std::string strText = GlobalInitializer::Instance().GetLastError();
        KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
    });
}
