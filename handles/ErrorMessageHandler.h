// The fixed English text of every interface error code. One table per
// process, built on first use and never changed afterwards.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class ErrorMessageHandler
{
public:
    static ErrorMessageHandler& Instance();

    // The code's text, or "Unknown error code." for a reserved, negative or
    // too large code.
    std::string GetText(int iCode) const;

    // Copies strText into the buffer of iLength bytes (iLength >= 1) as
    // strncpy does, then terminates it at iLength - 1: the buffer always ends
    // with a zero byte and a longer text keeps its first iLength - 1 bytes.
    static void CopyTerminated(const std::string& strText, char* szBuffer, std::size_t iLength) noexcept;

private:
    ErrorMessageHandler();

    mutable std::recursive_mutex mMutex;
    std::map<int, std::string> mErrorMap;
};
