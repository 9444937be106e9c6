#include "handles/KRUtilities.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "CInterface/KRErrorCodes.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/FunctionUserComm.h"
#include "handles/KRFrame.h"
#include "utl/DIVFILE.h"
#include "utl/UserComm.h"

namespace
{
void Send(const std::string& strText, bool bFatal)
{
    // The text is the message itself, never a format: it may hold braces.
    ExceptionMessage message("{1}");
    message % strText;
    const UserCommMessage caption{ExceptionMessage()};
    if (bFatal)
        UserComm::GetUserComm()->FatalError(UserCommMessage(message), caption);
    else
        UserComm::GetUserComm()->InformUser(UserCommMessage(message), caption, 0);
}
} // namespace

std::string KRUtilities::GetCanonicalPath(const char* szPath)
{
    if (!szPath || !*szPath)
        return std::string();
    return DvGetCanonicalPath(szPath);
}

std::string KRUtilities::GetAppDataPath()
{
    char szBuffer[4096];
    if (!::getcwd(szBuffer, sizeof szBuffer))
        throw std::runtime_error("The current working directory cannot be determined.");
    return szBuffer;
}

std::string KRUtilities::JoinPath(const std::string& strFolder, const std::string& strName)
{
    if (strFolder.empty() || strFolder.back() == '/')
        return strFolder + strName;
    return strFolder + '/' + strName;
}

std::string KRUtilities::GetDefaultLogFilePath()
{
    return JoinPath(GetAppDataPath(), "KALTRA-R.log");
}

std::string KRUtilities::ReadLinkTarget(const char* szLink)
{
    // A target that fills the buffer may be longer: read it again into twice
    // the room, until it fits.
    std::string strTarget(512, '\0');
    for (;;) {
        const ssize_t n = ::readlink(szLink, strTarget.data(), strTarget.size());
        if (n <= 0)
            return std::string();
        if (static_cast<std::size_t>(n) < strTarget.size()) {
            strTarget.resize(static_cast<std::size_t>(n));
            return strTarget;
        }
        strTarget.assign(strTarget.size() * 2, '\0');
    }
}

std::string KRUtilities::GetDllPath()
{
    const std::string strTarget = ReadLinkTarget("/proc/self/exe");
    if (strTarget.empty())
        return std::string();
    const std::size_t pos = strTarget.find_last_of('/');
    if (pos == std::string::npos)
        return std::string();
    return pos == 0 ? std::string("/") : strTarget.substr(0, pos);
}

LogUserComm* KRUtilities::GetLogUserComm()
{
    return dynamic_cast<LogUserComm*>(UserComm::GetUserComm());
}

FunctionUserComm* KRUtilities::GetFunctionUserComm()
{
    return dynamic_cast<FunctionUserComm*>(UserComm::GetUserComm());
}

bool KRUtilities::IsUserCommMuted()
{
    return dynamic_cast<MuteUserComm*>(UserComm::GetUserComm()) != nullptr;
}

void KRUtilities::LogError(const std::string& strText)
{
    Send(strText, true);
}

void KRUtilities::LogInfo(const std::string& strText)
{
    try {
        Send(strText, false);
    } catch (...) {
        LogError("KRUtilities::LogInfo(): Exception caught");
    }
}

bool KRUtilities::OpenToInspect(const std::string& strCanonical, PureCompoundFileStreamSource& rSource)
{
    // A stream of its own, without the file's lock and without sharing the
    // block file of a project open in this process: a sound file that
    // another process (or this one) has open for work reads as well. The
    // stream sees the file as its last save left it, whatever a save does
    // meanwhile (a save replaces the file whole).
    if (DvFileExist(strCanonical) != 2)
        return false;
    // The source owns the stream (not observe-only): it lives as long as
    // the source.
    auto pFile = std::make_shared<std::fstream>(strCanonical, std::ios::in | std::ios::binary);
    return *pFile && rSource.Open(pFile, false);
}

int KRUtilities::IsProjectValid(const char* szPath, const char* szPassword)
{
    return KRFrame::Run("IsProjectValid()", [&]() -> int {
        const std::string strCanonical = GetCanonicalPath(szPath);
        if (strCanonical.empty() || DvFileExist(strCanonical) == 0) {
            LogError("KRProject::IsProjectValid(): Can't open the project, project path invalid: " + strCanonical);
            return KR_E_FILE_NOT_FOUND;
        }
        PureCompoundFileStreamSource source;
        if (!OpenToInspect(strCanonical, source))
            throw Exception(ExceptionMessage("Open data source failed."));
        if (source.IsEncrypted() && !source.SetPassword(szPassword ? szPassword : "")) {
            LogError("KRProject::IsProjectValid(): The project is encrypted and the supplied password is invalid.");
            return KR_E_INVALID_PASSWORD;
        }
        if (CheckVersion(source) != 0)
            return KR_E_INVALID_PROJECT_VERSION;
        return CheckPassword(source, szPassword) != 0 ? KR_E_INVALID_PASSWORD : KR_OK;
    });
}
