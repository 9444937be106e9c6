// Static helpers of the class layer, without state: paths, log helpers and
// the tests of which message sink the calling thread has.
//
// LogError and LogInfo act on the calling thread's sink only; a thread that
// installed none has the muted one, and its messages are dropped.
#pragma once

#include <string>

class LogUserComm;
class FunctionUserComm;

class KRUtilities
{
public:
    // Absolute path with links, "." and ".." resolved; empty when the path
    // is null or cannot be resolved (in particular when nothing is there).
    static std::string GetCanonicalPath(const char* szPath);
    // The working directory; throws std::runtime_error when it cannot be read.
    static std::string GetAppDataPath();
    // GetAppDataPath() joined with "KALTRA-R.log".
    static std::string GetDefaultLogFilePath();
    // The folder of the running executable; empty when it cannot be read.
    static std::string GetDllPath();

    // The calling thread's sink when it is of that kind, else null.
    static LogUserComm* GetLogUserComm();
    static FunctionUserComm* GetFunctionUserComm();
    // True when the calling thread's sink is the muted default.
    static bool IsUserCommMuted();

    // A fatal error to the calling thread's sink; what the sink throws passes.
    static void LogError(const std::string& strText);
    // An information to the calling thread's sink; never throws, except
    // through the fallback LogError("KRUtilities::LogInfo(): Exception caught").
    static void LogInfo(const std::string& strText);

    // Tests a project file without keeping it open: 0 when it exists, opens
    // read-only and accepts the password; 5 no file, 6 password refused, 7
    // version not readable by this library, 1 any other failure (reported).
    static int IsProjectValid(const char* szPath, const char* szPassword);

    // Joins a folder and a name with one separator between them.
    static std::string JoinPath(const std::string& strFolder, const std::string& strName);
};
