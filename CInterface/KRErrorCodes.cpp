#include "KRErrorCodes.h"

#include "handles/ErrorMessageHandler.h"
#include "handles/KRStringCopies.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRFrame.h"

namespace
{
// A length of 0 asks for nothing: false, and the buffer is not touched. A
// negative length or a null buffer is refused.
bool WantsText(const char* szBuffer, int iLength)
{
    if (iLength == 0)
        return false;
    KRFrame::Require(iLength >= 1 && szBuffer, KR_E_INVALID_PARAMETER);
    return true;
}
} // namespace

extern "C" KR_ErrorCode KR_GetErrorDescription(int iCode, char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetErrorDescription), [&] {
        if (!WantsText(szBuffer, iLength))
            return;
        const std::string strText = ErrorMessageHandler::Instance().GetText(iCode);
        KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
    });
}

extern "C" KR_ErrorCode KR_GetLastError(char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetLastError), [&] {
        if (!WantsText(szBuffer, iLength))
            return;
        const std::string strText = GlobalInitializer::Instance().GetLastError();
        KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
    });
}
