/*
 * Answers conversion requests with fixed refusals, and keeps one plug-in path for the whole
 * process, shared by all readers through a function-local static.
 */
#include "nc/batchlevel/OldDkpReader.h"

#include "utl/id.h"

namespace
{
std::string& PluginPath()
{
    // Never destroyed: calls made while the process exits use it.
    static std::string& sstrPluginPath = *new std::string();
    return sstrPluginPath;
}
} // namespace

void OldDkpReader::SetPluginPath(const std::string& strPath)
{
    PluginPath() = strPath;
}

const std::string& OldDkpReader::GetPluginPath()
{
    return PluginPath();
}

int OldDkpReader::ConvertDkp(const std::string& strPath)
{
    (void)strPath;
    return 0;
}

unsigned int OldDkpReader::GetProjectID() const
{
    return UNIQUEID_UNKNOWN;
}

bool OldDkpReader::ReportError(const char* szText) const
{
    // Null means no callback was installed; a null text reaches the callback as an empty string.
    if (!mpErrorCallback)
        return false;
    return (*mpErrorCallback)(szText ? std::string(szText) : std::string());
}
