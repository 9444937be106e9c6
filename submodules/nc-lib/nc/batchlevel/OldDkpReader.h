// The reader of project files older than release 12. This library reads no
// such file: every question is answered with a refusal, so that a host that
// asks learns that the file cannot be opened here.
#pragma once

#include <functional>
#include <string>

class OldDkpReader
{
public:
    // The folder of the plug-ins an old reader would load; kept, read by
    // nothing.
    static void SetPluginPath(const std::string& strPath);
    static const std::string& GetPluginPath();

    // No old project can be converted.
    bool CanConvertOldDkps() const { return false; }
    // Converts nothing: 0, whatever the path.
    int ConvertDkp(const std::string& strPath);
    // The identifier of the converted project: none (UNIQUEID_UNKNOWN).
    unsigned int GetProjectID() const;
    int GetProjectType() const { return 0; }
    // Hands the text to the host's error callback and answers what it
    // answers; false without a callback. An installed callable that holds
    // no function raises std::bad_function_call.
    bool ReportError(const char* szText) const;

    // Installed by the host, which keeps the callable alive while the reader
    // may report; null when it installed none.
    const std::function<bool(const std::string&)>* mpErrorCallback = nullptr;
};
