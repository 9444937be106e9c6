/*
 * Holds the settings of the C interface behind one lock and applies two of them: the log file and
 * the plug-in folder. Most setters just store a value. SetPluginPath also passes the folder to the
 * filter loader at once, and ApplyPluginPath passes it again before reporting it to the current
 * sink. CreateUserComm reads the logging settings when it is called, so later changes to them do
 * not alter a sink that is already installed.
 */
#include "handles/GlobalInitializer.h"

#include "handles/KRUtilities.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "utl/UserComm.h"

namespace
{
// Recursive, because SetPluginPath and ApplyPluginPath call other code while holding it; if that
// code comes back to a getter here on the same thread, it does not deadlock.
std::recursive_mutex& GetMutex()
{
    static std::recursive_mutex sMutex;
    return sMutex;
}

using Lock = std::lock_guard<std::recursive_mutex>;
} // namespace

GlobalInitializer& GlobalInitializer::Instance()
{
    static GlobalInitializer& sInstance = *new GlobalInitializer();
    return sInstance;
}

GlobalInitializer::GlobalInitializer() : mstrLogFilePath(KRUtilities::GetDefaultLogFilePath()) {}

bool GlobalInitializer::IsStringVectorInitialized() const
{
    Lock lock(GetMutex());
    return mbStringVectorInitialized;
}

void GlobalInitializer::SetStringVectorInitialized(bool b)
{
    Lock lock(GetMutex());
    mbStringVectorInitialized = b;
}

bool GlobalInitializer::IsLogFileEnabled() const
{
    Lock lock(GetMutex());
    return mbLogFileEnabled;
}

void GlobalInitializer::SetLogFileEnabled(bool b)
{
    Lock lock(GetMutex());
    mbLogFileEnabled = b;
}

bool GlobalInitializer::HasUserFileFunction() const
{
    Lock lock(GetMutex());
    return mbHasUserFileFunction;
}

void GlobalInitializer::SetHasUserFileFunction(bool b)
{
    Lock lock(GetMutex());
    mbHasUserFileFunction = b;
}

bool GlobalInitializer::IsLoggingOn() const
{
    Lock lock(GetMutex());
    return mbLoggingOn;
}

void GlobalInitializer::SetLoggingOn(bool b)
{
    Lock lock(GetMutex());
    mbLoggingOn = b;
}

std::string GlobalInitializer::GetLogFilePath() const
{
    Lock lock(GetMutex());
    return mstrLogFilePath;
}

void GlobalInitializer::SetLogFilePath(const std::string& strPath)
{
    Lock lock(GetMutex());
    mstrLogFilePath = strPath;
}

std::string GlobalInitializer::GetPluginPath() const
{
    Lock lock(GetMutex());
    return mstrPluginPath;
}

// The lock is held until the loader returns, so other threads that use these settings wait for the
// scan.
void GlobalInitializer::SetPluginPath(const std::string& strFolder)
{
    Lock lock(GetMutex());
    mstrPluginPath = strFolder;
    // The registry scans the folder at once (it refuses an unsafe one).
    SpectralFilterLoader::Instance().SetCPluginPath(strFolder.c_str());
}

std::string GlobalInitializer::GetLastError() const
{
    Lock lock(GetMutex());
    return mstrLastErrorText;
}

void GlobalInitializer::SetLastError(const std::string& strText)
{
    Lock lock(GetMutex());
    mstrLastErrorText = strText;
}

bool GlobalInitializer::CreateUserComm()
{
    std::string strPath;
    {
        Lock lock(GetMutex());
        // Nothing to install counts as success, and the current sink stays in place.
        if (mbHasUserFileFunction || !mbLogFileEnabled || !mbLoggingOn)
            return true;
        // Copied so that the sink is created and its file opened without holding the lock.
        strPath = mstrLogFilePath;
    }
    auto* pSink = new LogUserComm();
    // SetUserComm hands back the previous sink, which is deleted here. A pointer to that sink must
    // not be used afterwards, and a sink installed this way has to come from new.
    delete UserComm::SetUserComm(pSink);
    const bool bOpened = pSink->SetLogFile(strPath.c_str());
    // Set even when the file did not open, because the sink stays installed either way.
    pSink->SetLogLevel(Log::Information);
    pSink->mbLoggingOn = true;
    return bOpened;
}

void GlobalInitializer::ApplyPluginPath()
{
    Lock lock(GetMutex());
    // Only a folder the host chose is scanned, never the working directory.
    // The registry loads (and logs) its plug-ins before the folder is named.
    if (!mstrPluginPath.empty())
        SpectralFilterLoader::Instance().SetCPluginPath(mstrPluginPath.c_str());
    ExceptionMessage message =
        mstrPluginPath.empty()
            ? ExceptionMessage("SetPluginDirectory(): No plug-in directory set; no plug-ins are used.")
            : (ExceptionMessage("Plugin directory set to {1}") % mstrPluginPath);
    // Sent in both cases, so the log also shows when no folder is set.
    UserComm::GetUserComm()->InformUser(UserCommMessage(message), UserCommMessage(ExceptionMessage()), 0);
}
