// The C interface's process-wide settings: where messages go (log file, the
// host's function, or nowhere), the plug-in folder and the text of the last
// failure at the C boundary.
//
// 1. One instance per process, built on first use and never destroyed, so
//    that calls made while the process exits find it; the
//    default log path is fixed then, from the working directory of that
//    moment.
// 2. Every member is read and written under one process-wide recursive lock;
//    string getters return copies taken under it.
// 3. The last-error text starts empty and is only ever replaced, by any
//    thread: a thread can read another thread's failure.
// 4. The plug-in folder is empty until the host sets one, and an empty
//    folder means that no plug-ins are used (never the working directory).
#pragma once

#include <mutex>
#include <string>

class GlobalInitializer
{
public:
    static GlobalInitializer& Instance();

    bool IsStringVectorInitialized() const;
    void SetStringVectorInitialized(bool b);
    bool IsLogFileEnabled() const;
    void SetLogFileEnabled(bool b);
    bool HasUserFileFunction() const;
    void SetHasUserFileFunction(bool b);
    bool IsLoggingOn() const;
    void SetLoggingOn(bool b);
    std::string GetLogFilePath() const;
    void SetLogFilePath(const std::string& strPath);
    std::string GetPluginPath() const;
    // Stores the folder. The filter registry that would load its plug-ins
    // does not exist yet: nothing is loaded.
    void SetPluginPath(const std::string& strFolder);
    std::string GetLastError() const;
    void SetLastError(const std::string& strText);

    // Installs the log-file sink for the calling thread when no message
    // function is registered, the log file is enabled and logging is on.
    // Returns false only when a sink was installed but its file could not be
    // opened (the sink stays, writing to whatever log the process has).
    bool CreateUserComm();
    // Reports the plug-in folder to the calling thread's sink.
    void ApplyPluginPath();

    GlobalInitializer(const GlobalInitializer&) = delete;
    GlobalInitializer& operator=(const GlobalInitializer&) = delete;

private:
    GlobalInitializer();

    bool mbStringVectorInitialized = false;
    bool mbLogFileEnabled = true;
    bool mbHasUserFileFunction = false;
    bool mbLoggingOn = true;
    std::string mstrLogFilePath;
    std::string mstrPluginPath;
    std::string mstrLastErrorText;
};
