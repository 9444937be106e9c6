/*
 * Turns messages into lines of text, hands them to the host's function and keeps the latest ones
 * for the getters. The question methods that carry an information text all go through Question,
 * while the short AskUserYesNo builds its own line without one. Each of them returns the default
 * answer it was given, unchanged. Captions are ignored throughout.
 */
#include "handles/FunctionUserComm.h"

#include "utl/Locales.h"

namespace
{
// The invariant locale keeps the text the same whatever locale the user has.
std::string Text(const UserCommMessage& m)
{
    return m.GetMessages().ToString(Locales::GetInvariantLocale());
}
} // namespace

std::string FunctionUserComm::GetDefaultString(int iAnswer)
{
    switch (iAnswer) {
    case Yes:
        return "Yes";
    case YesToAll:
        return "Yes to all";
    case No:
        return "No";
    case NoToAll:
        return "No to all";
    case Cancel:
        return "Cancel";
    default:
        return "Unknown default";
    }
}

// The pointer handed over belongs to the caller's string, so the host must copy the text if it
// needs it after returning.
void FunctionUserComm::Call(const std::string& strLine, int iLevel) const
{
    if (mpLogFunction)
        mpLogFunction(strLine.c_str(), iLevel);
}

// The line is stored even when logging is off, and in the same member as the questions, so an
// information replaces the last question.
void FunctionUserComm::InformUser(const UserCommMessage& message, const UserCommMessage&, unsigned)
{
    std::string strLine = "User information: " + Text(message);
    if (mbIsLogging)
        Call(strLine, 0);
    mstrLastUserQuestion = std::move(strLine);
}

// Stored before the host is called, so the new error is already there during the call. Unlike the
// other lines, this one gets no prefix.
void FunctionUserComm::FatalError(const UserCommMessage& message, const UserCommMessage&)
{
    mstrLastError = Text(message);
    if (mbIsLogging)
        Call(mstrLastError, 1);
}

int FunctionUserComm::AskUserYesNo(const UserCommMessage& question, const UserCommMessage&, int iDefaultAnswer)
{
    std::string strLine = "User question: " + Text(question) + "\nWe answered: " + GetDefaultString(iDefaultAnswer);
    Call(strLine, 0);
    mstrLastUserQuestion = std::move(strLine);
    return iDefaultAnswer;
}

// With information A, question B and the default No, the host gets one call with three lines:
// "User information: A", "User question: B" and "We answered: No".
int FunctionUserComm::Question(const UserCommMessage& question, const UserCommMessage& information, int iDefaultAnswer)
{
    std::string strLine = "User information: " + Text(information) + "\nUser question: " + Text(question) +
                          "\nWe answered: " + GetDefaultString(iDefaultAnswer);
    Call(strLine, 0);
    // Moved only after the call, which still needed the string; until then GetLastUserQuestion
    // gives the previous line.
    mstrLastUserQuestion = std::move(strLine);
    return iDefaultAnswer;
}

int FunctionUserComm::AskUserYesNo(const UserCommMessage& question, const UserCommMessage& information,
                                   const UserCommMessage&, int iDefaultAnswer)
{
    return Question(question, information, iDefaultAnswer);
}

int FunctionUserComm::AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& question,
                                                        const UserCommMessage& information, const UserCommMessage&,
                                                        int iDefaultAnswer)
{
    return Question(question, information, iDefaultAnswer);
}

int FunctionUserComm::AskUserYesYesToAllCancel(const UserCommMessage& question, const UserCommMessage& information,
                                               const UserCommMessage&, int iDefaultAnswer)
{
    return Question(question, information, iDefaultAnswer);
}

int FunctionUserComm::AskUserYesCancel(const UserCommMessage& question, const UserCommMessage& information,
                                       const UserCommMessage&, int iDefaultAnswer)
{
    return Question(question, information, iDefaultAnswer);
}
