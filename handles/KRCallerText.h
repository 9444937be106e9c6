// Texts copied into a caller's buffer: as strncpy with the buffer's length,
// then a zero byte at its last position, so the buffer always holds a
// terminated text of at most length - 1 bytes (cut at a byte, not at a
// character, without a report) and every byte after the text is zero.
#pragma once

#include <string>

#include "CInterface/KRErrorCodes.h"
#include "handles/ErrorMessageHandler.h"
#include "handles/KRErrorException.h"

namespace KRCallerText
{
// A null buffer or a length below 1 gives KRErrorException 8, nothing written.
inline void Copy(const std::string& strText, char* szBuffer, int iLength)
{
    if (!szBuffer || iLength < 1)
        throw KRErrorException(KR_E_INVALID_PARAMETER);
    ErrorMessageHandler::CopyTerminated(strText, szBuffer, static_cast<std::size_t>(iLength));
}
} // namespace KRCallerText
