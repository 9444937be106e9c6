// Helpers of the C interface tests: a message function that records the
// lines the calling thread's sink passes on, and the last-error text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRErrorCodes.h"

namespace capi_test
{
using Line = std::pair<std::string, int>;

inline std::vector<Line>& Lines()
{
    thread_local std::vector<Line> lines;
    return lines;
}

inline void Record(const char* szLine, int iLevel)
{
    Lines().emplace_back(szLine, iLevel);
}

// Makes the recorder the calling thread's sink and forgets earlier lines.
inline void CaptureMessages()
{
    KR_SetLogFunction(&Record);
    Lines().clear();
}

// Whether a recorded line ends with strText (a line break after it aside):
// nothing of the line follows the text.
inline bool LoggedAsLast(const std::string& strText)
{
    for (const Line& l : Lines()) {
        std::string strLine = l.first;
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        if (strLine.size() >= strText.size() &&
            strLine.compare(strLine.size() - strText.size(), strText.size(), strText) == 0)
            return true;
    }
    return false;
}

// Whether strText holds more than strEnd and ends with it.
inline bool EndsAfter(const std::string& strText, const std::string& strEnd)
{
    return strText.size() > strEnd.size() &&
           strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

inline std::string LastError()
{
    char sz[1024];
    KR_GetLastError(sz, sizeof sz);
    return sz;
}

// The text of an error code (KR_GetErrorDescription).
inline std::string CodeText(int iCode)
{
    char sz[512];
    KR_GetErrorDescription(iCode, sz, sizeof sz);
    return sz;
}

// The last-error text of a failure with code iCode whose expected text is
// strLast: a failure without a detail of its own (strLast starts with
// ":In ") carries the text of its code as its reason.
inline std::string WithReason(int iCode, const std::string& strLast)
{
    return strLast.rfind(":In ", 0) == 0 ? CodeText(iCode) + strLast : strLast;
}

// The last-error text of a handle check that refused hValue, the argument
// szArgument of the function szFunction ("KR_GetP()").
inline std::string HandleError(const void* hValue, const std::string& strArgument, const std::string& strFunction)
{
    return "The argument " + strArgument + (hValue ? " is not a live handle of its kind." : " is null.") + ":In " +
           strFunction;
}
} // namespace capi_test
