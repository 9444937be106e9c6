// Texts copied into a caller's buffer: at most length - 1 bytes of the text,
// cut at the end of a whole UTF-8 character without a report, then zero
// bytes to the end of the buffer (KRStringCopies::ToBuffer).
#pragma once

#include <stdexcept>
#include <string>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRStringCopies.h"
#include "handles/KRErrorException.h"

namespace KRCallerText
{
// A null buffer or a length below 1 gives KRErrorException 8, nothing written.
inline void Copy(const std::string& strText, char* szBuffer, int iLength)
{
    if (!szBuffer || iLength < 1)
        throw KRErrorException(KR_E_INVALID_PARAMETER);
    KRStringCopies::ToBuffer(strText, szBuffer, static_cast<std::size_t>(iLength));
}

// A caller's input text, which the call makes a string of: a null one fails
// as that string would, with a standard exception (code 1 through the
// frame), here naming the argument.
inline const char* InputText(const char* szText, const char* szArgument)
{
    if (!szText)
        throw std::logic_error("The argument " + std::string(szArgument) + " is null.");
    return szText;
}
} // namespace KRCallerText
