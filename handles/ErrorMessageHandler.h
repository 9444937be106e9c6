// The fixed English text of every interface error code. One table per
// process, built on first use and never changed or destroyed afterwards.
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

private:
    ErrorMessageHandler();

    mutable std::recursive_mutex mMutex;
    std::map<int, std::string> mErrorMap;
};
