/*
 * Answers the host's questions about the runtime and changes its settings: version, missing value,
 * logging, plug-in folder, project test and threading. Logging state lives in two places, the
 * GlobalInitializer settings and the message sink of the calling thread, which is either a
 * LogUserComm or a FunctionUserComm. The setters store the settings first and then adjust or
 * install the sink, while the status query asks the sink first and falls back on the settings.
 * Apart from the two plain constant getters, the functions run their body inside KRFrame::Call,
 * which turns a thrown error into the returned code.
 */
#include "KRCommon.h"

#include <cstring>

#include "handles/KRStringCopies.h"
#include "handles/FunctionUserComm.h"
#include "handles/GlobalInitializer.h"
#include "handles/InternalHelpFunctions.h"
#include "handles/KRFrame.h"
#include "handles/KRUtilities.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
using KRFrame::Require;

// Installs the log-file sink for the calling thread; a file that cannot be
// opened is an error the host sees.
void CreateLogSink()
{
    if (!GlobalInitializer::Instance().CreateUserComm())
        throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("The log file {1} could not be opened.") %
                                                           GlobalInitializer::Instance().GetLogFilePath());
}
} // namespace

// All four pointers are tested before the first write, so a call with one null pointer leaves the
// others' targets unchanged.
extern "C" KR_ErrorCode KR_GetVersionNumber(int* piMajor, int* piMinor, int* piRevision, int* piBuild)
{
    // Cannot fail with valid pointers: no frame beyond the report of a null one.
    if (!piMajor || !piMinor || !piRevision || !piBuild)
        return KRFrame::Fail(KR_FN(KR_GetVersionNumber), KR_E_INVALID_PARAMETER);
    *piMajor = 17;
    *piMinor = 0;
    *piRevision = 0;
    *piBuild = 0;
    return KR_OK;
}

extern "C" KR_ErrorCode KR_GetMissingValue(float* pfMissing)
{
    if (!pfMissing)
        return KRFrame::Fail(KR_FN(KR_GetMissingValue), KR_E_INVALID_PARAMETER);
    *pfMissing = kMis;
    return KR_OK;
}

extern "C" KR_ErrorCode KR_GetLoggingStatus(int* piStatus)
{
    return KRFrame::Call(KR_FN(KR_GetLoggingStatus), [&] {
        Require(piStatus != nullptr, KR_E_INVALID_PARAMETER);
        bool bOn;
        // The thread's own sink outranks the shared setting: with a sink whose flag is off, the
        // answer is 0 even while IsLoggingOn is true. The setting counts only for a thread without
        // either kind of sink.
        if (LogUserComm* pLog = KRUtilities::GetLogUserComm())
            bOn = pLog->mbLoggingOn;
        else if (FunctionUserComm* pFunction = KRUtilities::GetFunctionUserComm())
            bOn = pFunction->mbIsLogging;
        else
            bOn = GlobalInitializer::Instance().IsLoggingOn();
        *piStatus = bOn ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_SetLoggingStatus(KR_BoolEnum eStatus)
{
    return KRFrame::Call(KR_FN(KR_SetLoggingStatus), [&] {
        const bool bOn = GetBoolValue(eStatus);
        GlobalInitializer::Instance().SetLoggingOn(bOn);
        // An existing sink is kept and only has its flag changed, so switching off and on again
        // continues with the same file or function. A sink is created only when there is none and
        // logging goes on; switching off never opens a file.
        if (LogUserComm* pLog = KRUtilities::GetLogUserComm())
            pLog->mbLoggingOn = bOn;
        else if (FunctionUserComm* pFunction = KRUtilities::GetFunctionUserComm())
            pFunction->mbIsLogging = bOn;
        else if (bOn)
            CreateLogSink();
    });
}

extern "C" KR_ErrorCode KR_SetLogFile(const char* szPath)
{
    return KRFrame::Call(KR_FN(KR_SetLogFile), [&] {
        if (!szPath)
            throw Exception(ExceptionMessage("The log file path is null."));
        GlobalInitializer& settings = GlobalInitializer::Instance();
        // The settings are stored before the file is opened, and a failure to open it does not
        // undo them: the path and the flags keep their new values.
        settings.SetLogFilePath(szPath);
        settings.SetLoggingOn(true);
        settings.SetLogFileEnabled(true);
        settings.SetHasUserFileFunction(false);
        CreateLogSink();
    });
}

extern "C" KR_ErrorCode KR_GetLogFile(char* szBuffer, int iLength)
{
    return KRFrame::Call(KR_FN(KR_GetLogFile), [&] {
        // The lower bound also protects the cast below, where a negative length would turn into a
        // huge size_t.
        Require(szBuffer != nullptr && iLength >= 1, KR_E_INVALID_PARAMETER);
        GlobalInitializer& settings = GlobalInitializer::Instance();
        const std::string strPath = settings.IsLogFileEnabled() ? settings.GetLogFilePath() : std::string();
        KRStringCopies::ToBuffer(strPath, szBuffer, static_cast<std::size_t>(iLength));
    });
}

extern "C" KR_ErrorCode KR_SetLogFunction(KR_LogFunction pFunction)
{
    return KRFrame::Call(KR_FN(KR_SetLogFunction), [&] {
        Require(pFunction != nullptr, KR_E_INVALID_PARAMETER);
        GlobalInitializer& settings = GlobalInitializer::Instance();
        // The sink is built before a setting changes, so a failed allocation leaves the logging
        // settings as they were.
        auto pSink = std::make_unique<FunctionUserComm>(pFunction);
        settings.SetLoggingOn(true);
        settings.SetLogFileEnabled(false);
        settings.SetHasUserFileFunction(true);
        pSink->mbIsLogging = settings.IsLoggingOn();
        // SetUserComm takes over the new sink and returns the one it replaces, which is deleted
        // here; deleting a null pointer does nothing.
        delete UserComm::SetUserComm(pSink.release());
    });
}

extern "C" KR_ErrorCode KR_SetPluginPath(const char* szFolder)
{
    return KRFrame::Call(KR_FN(KR_SetPluginPath), [&] {
        if (!szFolder)
            throw Exception(ExceptionMessage("The plug-in folder is null."));
        GlobalInitializer::Instance().SetPluginPath(szFolder);
    });
}

extern "C" KR_ErrorCode KR_IsProjectValid(const char* szPath, const char* szPassword, int* piValid)
{
    return KRFrame::Call(KR_FN(KR_IsProjectValid), [&] {
        // Clearing the flag first makes it 0 on the later failures too, the null path included.
        Require(piValid != nullptr, KR_E_INVALID_PARAMETER);
        *piValid = 0;
        if (!szPath)
            throw Exception(ExceptionMessage("The project path is null."));
        const int iCode = KRUtilities::IsProjectValid(szPath, szPassword);
        if (iCode == 0)
            *piValid = 1;
        // The code is returned and not thrown, so the frame receives the reason from the project
        // test as an ordinary result, with 0 for a valid file.
        return iCode;
    });
}

extern "C" KR_ErrorCode KR_UseMultiThreading(int iUse, int iProcessors)
{
    return KRFrame::Call(KR_FN(KR_UseMultiThreading), [&] {
        using NCMultiThreading::ThreadingControl;
        // A count of 1, 0 or less resets the control; 2 is the first count that is set as given.
        if (iProcessors < 2)
            ThreadingControl::Reset();
        else
            ThreadingControl::SetNumberOfProcessors(iProcessors);
        // Only 1 switches threading on, so 2 or -1 switches it off, unlike KR_SetLoggingStatus.
        // The processor count above is applied in both cases.
        ThreadingControl::SetThreadingIsOn(iUse == 1);
    });
}
