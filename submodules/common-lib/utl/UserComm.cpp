/*
 * Delivers questions, errors and informations to the calling thread's current sink, which may
 * print them, log them, collect them or pass them on. GetUserComm makes a thread's sink on first
 * need from a factory shared by all threads, and SetUserComm swaps it. Relaying sinks stand in
 * front of the previous sink and answer with the default when there is none. MuteInformUserComm
 * installs itself on construction and puts the previous sink back on destruction, so such objects
 * must be nested strictly and stay on one thread.
 */
#include "utl/UserComm.h"

#include <iostream>
#include <set>
#include <utility>

#include "utl/DvSystemInfo.h"
#include "utl/Locales.h"
#include "utl/ThreadKept.h"

namespace
{
// The thread's current sink: a plain pointer, so that a call made after the
// C library has run the thread's destructors (in an atexit handler, a static
// or thread_local destructor) still finds it.
thread_local UserComm* tpCurrentUserComm = nullptr;

// Deletes the sink of each thread that had one when the thread ends, after
// its thread_local destructors; nothing at exit, so the sink of the thread
// that exits still hears what the process does then.
const ThreadKeyOwner& SinkOwner()
{
    // The armed value is ignored: the sink may have been swapped since arming, so the one current
    // at the end is deleted. The pointer is cleared before the delete runs, so the sink's
    // destructor does not find the dying object as current.
    static const ThreadKeyOwner sOwner([](void*) { delete std::exchange(tpCurrentUserComm, nullptr); });
    return sOwner;
}

// Makes pSink the thread's current sink; the previous one.
UserComm* Install(UserComm* pSink) noexcept
{
    // Switched before the key is touched, so the new sink is in place even if arming fails. The
    // previous sink is handed back, not deleted.
    UserComm* pPrevious = std::exchange(tpCurrentUserComm, pSink);
    try {
        // Arming once per thread is enough. The address only has to be non-null, because a thread
        // key runs its function for non-null values alone.
        if (pSink && !SinkOwner().Get())
            SinkOwner().Arm(&tpCurrentUserComm);
    } catch (...) {
        // Without a key the thread's sink outlives the thread.
    }
    return pPrevious;
}

std::string Text(const UserCommMessage& m)
{
    // The invariant locale is used for printed and logged text, whereas GetInformUserMessages
    // takes the locale from its caller.
    return m.GetMessages().ToString(Locales::GetInvariantLocale());
}

void Line(std::ostream& os, const std::string& strText)
{
    os << strText << '\n' << std::flush;
}

std::string QuestionText(const UserCommMessage& message, int iDefault)
{
    // A question "Overwrite?" with default No gives "User question: Overwrite?" and, on the next
    // line, "We answered: No".
    return "User question: " + Text(message) + "\nWe answered: " + UserComm::GetDefaultString(iDefault);
}
} // namespace

// ---------------------------------------------------------------------------
// UserComm and its factory

std::function<UserComm*()>& LockedUserCommFactory::mpUserCommfactory()
{
    // Never destroyed: a thread may need a sink while the process exits.
    static std::function<UserComm*()>& factory = *new std::function<UserComm*()>();
    return factory;
}

std::recursive_mutex& LockedUserCommFactory::GetMutex()
{
    // Recursive, because factories run with the mutex held: one that calls GetUserComm on the same
    // thread would otherwise deadlock.
    static std::recursive_mutex mMutex;
    return mMutex;
}

UserComm* UserComm::GetUserComm()
{
    // Needs no lock, since the pointer belongs to this thread; the mutex guards only the shared
    // factory.
    if (tpCurrentUserComm)
        return tpCurrentUserComm;
    std::lock_guard<std::recursive_mutex> lock(LockedUserCommFactory::GetMutex());
    if (!LockedUserCommFactory::mpUserCommfactory())
        LockedUserCommFactory::mpUserCommfactory() = GenericUserCommFactory<MuteUserComm>();
    // If the factory yields null, null is returned and the next call tries again.
    Install(LockedUserCommFactory::mpUserCommfactory()());
    return tpCurrentUserComm;
}

UserComm* UserComm::SetUserComm(UserComm* pSink)
{
    // Ownership moves both ways: the sink passed in is deleted at thread end if it is still
    // current, and the returned one is the caller's to keep, reinstall or delete. After a null,
    // the next GetUserComm makes a default sink.
    return Install(pSink);
}

UserComm* UserComm::PrivateSetDefaultUserCommType(std::function<UserComm*()> factory)
{
    std::lock_guard<std::recursive_mutex> lock(LockedUserCommFactory::GetMutex());
    if (!factory)
        factory = GenericUserCommFactory<MuteUserComm>();
    // The new factory serves every thread that has no sink yet, but only the calling thread's sink
    // is replaced now. Other threads keep the one they have.
    LockedUserCommFactory::mpUserCommfactory() = std::move(factory);
    return Install(LockedUserCommFactory::mpUserCommfactory()());
}

// Names an answer for the question texts; a value outside the five known answers gets the fallback
// text instead of failing.
std::string UserComm::GetDefaultString(int iAnswer)
{
    switch (iAnswer) {
    case Yes:
        return "Yes";
    case YesToAll:
        return "Yes to All";
    case No:
        return "No";
    case NoToAll:
        return "No to All";
    case Cancel:
        return "Cancel";
    default:
        return "Unknown Default";
    }
}

// ---------------------------------------------------------------------------
// StdOutUserComm

int StdOutUserComm::AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault)
{
    // Nobody is asked: the caption, the question and the assumed answer are printed, and the
    // default is returned.
    Line(std::cout, Text(caption));
    Line(std::cout, QuestionText(message, iDefault));
    return iDefault;
}

int StdOutUserComm::AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefault)
{
    // The qualified name bypasses virtual dispatch, so a derived override of the short question
    // does not change what is printed here.
    StdOutUserComm::AskUserYesNo(message, caption, iDefault);
    Line(std::cout, "User information: " + Text(information));
    return iDefault;
}

int StdOutUserComm::AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message,
                                                      const UserCommMessage& information,
                                                      const UserCommMessage& caption, int iDefault)
{
    // The default comes back unchanged, so a caller that passes YesToAll receives YesToAll, not
    // Yes.
    return StdOutUserComm::AskUserYesNo(message, information, caption, iDefault);
}

int StdOutUserComm::AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                             const UserCommMessage& caption, int iDefault)
{
    return StdOutUserComm::AskUserYesNo(message, information, caption, iDefault);
}

int StdOutUserComm::AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                                     const UserCommMessage& caption, int iDefault)
{
    return StdOutUserComm::AskUserYesNo(message, information, caption, iDefault);
}

void StdOutUserComm::FatalError(const UserCommMessage& message, const UserCommMessage& caption)
{
    // Errors go to standard error, so they stay apart from questions and informations when
    // standard output is redirected.
    Line(std::cerr, Text(caption));
    Line(std::cerr, Text(message));
}

void StdOutUserComm::InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned)
{
    Line(std::cout, Text(caption));
    Line(std::cout, "User information: " + Text(message));
}

// ---------------------------------------------------------------------------
// LogUserCommBase and LogUserComm

void LogUserCommBase::Write(const std::string& strText, Log::Importance eImportance)
{
    // The switch stops only the writing. Callers store their text first, so the last question and
    // error stay up to date with logging off. Entries are not forced, so the log level still
    // applies.
    if (mbLoggingOn)
        WriteMessage(nullptr, nullptr, strText, eImportance, false);
}

int LogUserCommBase::Question(const UserCommMessage& message, const UserCommMessage& information, int iDefault)
{
    // Information, question and answer form one string and so one log entry, which keeps them
    // together when several threads write.
    mstrLastUserQuestion = "User information: " + Text(information) + "\n" + QuestionText(message, iDefault);
    Write(mstrLastUserQuestion, Log::Information);
    return iDefault;
}

int LogUserCommBase::AskUserYesNo(const UserCommMessage& message, const UserCommMessage&, int iDefault)
{
    mstrLastUserQuestion = QuestionText(message, iDefault);
    Write(mstrLastUserQuestion, Log::Information);
    return iDefault;
}

int LogUserCommBase::AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information,
                                  const UserCommMessage&, int iDefault)
{
    return Question(message, information, iDefault);
}

int LogUserCommBase::AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message,
                                                       const UserCommMessage& information, const UserCommMessage&,
                                                       int iDefault)
{
    return Question(message, information, iDefault);
}

int LogUserCommBase::AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                              const UserCommMessage&, int iDefault)
{
    return Question(message, information, iDefault);
}

int LogUserCommBase::AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                                      const UserCommMessage&, int iDefault)
{
    return Question(message, information, iDefault);
}

void LogUserCommBase::FatalError(const UserCommMessage& message, const UserCommMessage&)
{
    // Errors have a field of their own, so later questions do not overwrite the last error.
    mstrLastError = Text(message);
    Write(mstrLastError, Log::Error);
}

void LogUserCommBase::InformUser(const UserCommMessage& message, const UserCommMessage&, unsigned)
{
    // Shares the field of the questions: an information replaces the last question text.
    mstrLastUserQuestion = "User information: " + Text(message);
    Write(mstrLastUserQuestion, Log::Information);
}

void LogUserComm::WriteMessage(const char* szModule, const char* szFunction, const std::string& strText,
                               Log::Importance eImportance, bool bForce)
{
    Log::WriteMessage(szModule, szFunction, strText.c_str(), eImportance, bForce);
}

void LogUserComm::SetLogLevel(Log::Importance eLevel)
{
    // Two levels are kept in step: that of the process-wide log, which affects everyone who writes
    // to it, and the one held by this object.
    Log::SetLogLevel(eLevel);
    LogUserCommBase::SetLogLevel(eLevel);
}

bool LogUserComm::SetLogFile(const char* szPath)
{
    // The null test comes first, so a null path leaves the current log alone. The new log starts
    // at level Critical (4), so the questions written here at Information (1) do not appear until
    // SetLogLevel lowers it.
    return szPath && Log::CreateInstance(szPath, false);
}

// ---------------------------------------------------------------------------
// RelayUserComm

int RelayUserComm::AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault)
{
    // Without a previous sink the default stands as the answer, so callers need no special case
    // for the end of a chain.
    return mpPrevious ? mpPrevious->AskUserYesNo(message, caption, iDefault) : iDefault;
}

int RelayUserComm::AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information,
                                const UserCommMessage& caption, int iDefault)
{
    return mpPrevious ? mpPrevious->AskUserYesNo(message, information, caption, iDefault) : iDefault;
}

int RelayUserComm::AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                                     const UserCommMessage& caption, int iDefault)
{
    return mpPrevious ? mpPrevious->AskUserYesYesToAllNoNoToAllCancel(message, information, caption, iDefault)
                      : iDefault;
}

int RelayUserComm::AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                            const UserCommMessage& caption, int iDefault)
{
    return mpPrevious ? mpPrevious->AskUserYesYesToAllCancel(message, information, caption, iDefault) : iDefault;
}

int RelayUserComm::AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                                    const UserCommMessage& caption, int iDefault)
{
    return mpPrevious ? mpPrevious->AskUserYesCancel(message, information, caption, iDefault) : iDefault;
}

void RelayUserComm::FatalError(const UserCommMessage& message, const UserCommMessage& caption)
{
    // With no sink behind this one, the error is dropped silently.
    if (mpPrevious)
        mpPrevious->FatalError(message, caption);
}

void RelayUserComm::InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags)
{
    if (mpPrevious)
        mpPrevious->InformUser(message, caption, uFlags);
}

void RelayUserComm::HourGlassOn()
{
    if (mpPrevious)
        mpPrevious->HourGlassOn();
}

void RelayUserComm::HourGlassOff()
{
    if (mpPrevious)
        mpPrevious->HourGlassOff();
}

// ---------------------------------------------------------------------------
// MuteInformUserComm

MuteInformUserComm::MuteInformUserComm()
{
    // A thread without a sink first gets its default one, so that questions
    // have somewhere to go and the thread gets it back afterwards.
    GetUserComm();
    // The sink found here is both the target of the relayed questions and the one that the
    // destructor reinstalls.
    mpPrevious = SetUserComm(this);
}

MuteInformUserComm::~MuteInformUserComm()
{
    // Must run on the constructing thread and before any older sink of this kind goes: it
    // reinstalls the remembered sink whatever is current now.
    SetUserComm(mpPrevious);
}

void MuteInformUserComm::InformUser(const UserCommMessage& message, const UserCommMessage&, unsigned uFlags)
{
    // The filter sees only messages with flags, and true from it means drop. A message with flags
    // 0 is kept without asking.
    if (uFlags != 0 && mInformFilter && mInformFilter(uFlags))
        return;
    mInformations.push_back(message);
}

std::string MuteInformUserComm::GetInformUserMessages(const std::locale& loc) const
{
    // No informations means no text at all, not a header on its own.
    if (mInformations.empty())
        return std::string();
    std::string out = mHeader.ToString(loc);
    const std::string strPrefix = mItemPrefix.ToString(loc);
    std::set<std::string> seen;
    for (const UserCommMessage& m : mInformations) {
        std::string strText = m.GetMessages().ToString(loc);
        // Duplicates are judged by their rendered text, and the first one keeps its place: A, B, A
        // with the prefix "- " gives the header, "- A" and "- B". Two different messages that read
        // alike in this locale count as one.
        if (!seen.insert(strText).second)
            continue;
        out += strPrefix;
        out += strText;
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// MemoryUserComm

MemoryUserComm::~MemoryUserComm()
{
    try {
        // An exception that left a destructor would end the process, so the last delivery is tried
        // inside this block.
        SynchMessages();
    } catch (...) {
        // A sink reports nothing of its own; the informations are lost.
    }
}

int MemoryUserComm::MapStored() const
{
    // The caller sees a plain Yes or No, while mAnswer keeps the "to all" form that silences later
    // questions.
    if (mAnswer == YesToAll)
        return Yes;
    if (mAnswer == NoToAll)
        return No;
    return mAnswer;
}

int MemoryUserComm::AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault)
{
    // A plain Yes or No is asked again next time. A stored Cancel does not count here either: this
    // question is still asked, and its answer replaces the Cancel.
    if (mAnswer != YesToAll && mAnswer != NoToAll)
        mAnswer = RelayUserComm::AskUserYesNo(message, caption, iDefault);
    return MapStored();
}

// Calls ask only while no lasting answer is stored; here Cancel lasts as well. The stored answer
// is shared by all kinds of question, so a YesToAll given to one of them answers the others too.
template <class Ask>
int MemoryUserComm::RememberThreeAnswer(Ask ask)
{
    if (mAnswer != YesToAll && mAnswer != NoToAll && mAnswer != Cancel)
        mAnswer = ask();
    return MapStored();
}

int MemoryUserComm::AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message,
                                                      const UserCommMessage& information,
                                                      const UserCommMessage& caption, int iDefault)
{
    // The qualified call goes to the previous sink; an unqualified one would come back to this
    // override and recurse.
    return RememberThreeAnswer(
        [&] { return RelayUserComm::AskUserYesYesToAllNoNoToAllCancel(message, information, caption, iDefault); });
}

int MemoryUserComm::AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                             const UserCommMessage& caption, int iDefault)
{
    return RememberThreeAnswer(
        [&] { return RelayUserComm::AskUserYesYesToAllCancel(message, information, caption, iDefault); });
}

int MemoryUserComm::AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                                     const UserCommMessage& caption, int iDefault)
{
    return RememberThreeAnswer(
        [&] { return RelayUserComm::AskUserYesCancel(message, information, caption, iDefault); });
}

std::string MemoryUserComm::GetInformUserMessages(const std::locale&) const
{
    // Empty by design of the class's flow: the collected informations leave through SynchMessages,
    // as one message to the previous sink.
    return std::string();
}

void MemoryUserComm::SynchMessages()
{
    // Returning here spares the previous sink an empty message, for instance when the destructor
    // runs after an explicit call.
    if (mInformations.empty())
        return;
    ExceptionMessageList list;
    for (const UserCommMessage& m : mInformations) {
        list << m.GetMessages();
        // Each information ends with a newline, so three of them reach the user as one message and
        // not as three interruptions.
        list.Add(ExceptionMessage("{1}") % std::string("\n"));
    }
    const UserCommMessage caption(ExceptionMessage("{1}") % DvSystemInfo::GetApplicationName());
    // Sent straight to the previous sink and not back into this object's own list. Flags 0 mean
    // that a MuteInformUserComm there keeps it without consulting its filter.
    RelayUserComm::InformUser(UserCommMessage(list), caption, 0);
    // Cleared only after delivery: if the sink throws, the informations stay for a later attempt,
    // and after success the destructor does not send them twice.
    mInformations.clear();
}
