// The message sink that passes every message on to a function of the host
// (KR_SetLogFunction). Informations and questions arrive with level 0, fatal
// errors with level 1. Nobody can answer a question, so each is answered
// with the default the asking code supplied, and the line says so.
// One sink serves only the thread it is installed on; it has no lock.
#pragma once

#include <string>

#include "utl/UserComm.h"

class FunctionUserComm : public UserComm
{
public:
    using LogFunction = void (*)(const char* szLine, int iLevel);

    // A null function is accepted: every line is then dropped.
    explicit FunctionUserComm(LogFunction pFunction) : mpLogFunction(pFunction) {}

    int AskUserYesNo(const UserCommMessage& question, const UserCommMessage& caption, int iDefaultAnswer) override;
    int AskUserYesNo(const UserCommMessage& question, const UserCommMessage& information,
                     const UserCommMessage& caption, int iDefaultAnswer) override;
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& question, const UserCommMessage& information,
                                          const UserCommMessage& caption, int iDefaultAnswer) override;
    int AskUserYesYesToAllCancel(const UserCommMessage& question, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefaultAnswer) override;
    int AskUserYesCancel(const UserCommMessage& question, const UserCommMessage& information,
                         const UserCommMessage& caption, int iDefaultAnswer) override;
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override;
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uLevel) override;

    const std::string& GetLastError() const { return mstrLastError; }
    const std::string& GetLastUserQuestion() const { return mstrLastUserQuestion; }

    // "Yes", "Yes to all", "No", "No to all", "Cancel", else "Unknown default".
    static std::string GetDefaultString(int iAnswer);

    // Switch for informations and fatal errors; questions always go through.
    bool mbIsLogging = false;

private:
    void Call(const std::string& strLine, int iLevel) const;
    int Question(const UserCommMessage& question, const UserCommMessage& information, int iDefaultAnswer);

    std::string mstrLastError;
    std::string mstrLastUserQuestion;
    LogFunction mpLogFunction;
};
