// User-message sinks.
//
// The library never talks to a person directly: informations, fatal errors and
// questions go as UserCommMessage objects to the calling thread's current sink.
// A thread without a sink gets one from the process-wide factory on first use,
// by default a silent MuteUserComm. A thread's sink is deleted when the
// thread ends, after its thread_local destructors, and never at exit: calls
// made from those destructors, from atexit handlers and from static
// destructors report to it. Questions are answered with their default
// answer, except by the relaying sinks, which pass them on.
#pragma once

#include <functional>
#include <locale>
#include <mutex>
#include <string>
#include <vector>

#include "utl/Exception.h"
#include "utl/Log.h"

class UserComm
{
public:
    // Answer codes of the questions.
    enum Answer : int
    {
        Yes = 1,
        YesToAll = 2,
        No = 3,
        NoToAll = 4,
        Cancel = 5,
    };

    using InformFilter = std::function<bool(unsigned)>;

    // Makes a new sink of class T.
    template <class T>
    struct GenericUserCommFactory
    {
        UserComm* operator()() const { return new T(); }
    };

    virtual ~UserComm() = default;

    virtual int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefaultAnswer) = 0;
    virtual int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information,
                             const UserCommMessage& caption, int iDefaultAnswer) = 0;
    virtual int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                                  const UserCommMessage& caption, int iDefaultAnswer) = 0;
    virtual int AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                         const UserCommMessage& caption, int iDefaultAnswer) = 0;
    virtual int AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefaultAnswer) = 0;
    virtual void FatalError(const UserCommMessage& message, const UserCommMessage& caption) = 0;
    virtual void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags) = 0;
    virtual void HourGlassOn() {}
    virtual void HourGlassOff() {}

    // The calling thread's sink, made by the factory when the thread has none
    // (null only when the factory returns null). The thread owns a sink made here.
    static UserComm* GetUserComm();
    // Makes pSink the thread's sink and returns the previous one, not deleted.
    static UserComm* SetUserComm(UserComm* pSink);
    // Replaces the process-wide factory (empty: the default one), makes the
    // calling thread a sink with it and returns the thread's previous sink.
    static UserComm* PrivateSetDefaultUserCommType(std::function<UserComm*()> factory);
    // "Yes", "Yes to All", "No", "No to All", "Cancel" or "Unknown Default".
    static std::string GetDefaultString(int iAnswer);

    void SetInformFilter(InformFilter filter) { mInformFilter = std::move(filter); }

protected:
    InformFilter mInformFilter;
};

// The process-wide sink factory and its lock.
class LockedUserCommFactory
{
public:
    static std::recursive_mutex& GetMutex();

private:
    friend class UserComm;
    // The factory, empty until first needed; made on first use so that
    // initialisers of other files may already ask for a sink.
    static std::function<UserComm*()>& mpUserCommfactory();
};

// Drops everything and answers every question with its default.
class MuteUserComm : public UserComm
{
public:
    int AskUserYesNo(const UserCommMessage&, const UserCommMessage&, int iDefault) override { return iDefault; }
    int AskUserYesNo(const UserCommMessage&, const UserCommMessage&, const UserCommMessage&, int iDefault) override
    {
        return iDefault;
    }
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage&, const UserCommMessage&, const UserCommMessage&,
                                          int iDefault) override
    {
        return iDefault;
    }
    int AskUserYesYesToAllCancel(const UserCommMessage&, const UserCommMessage&, const UserCommMessage&,
                                 int iDefault) override
    {
        return iDefault;
    }
    int AskUserYesCancel(const UserCommMessage&, const UserCommMessage&, const UserCommMessage&, int iDefault) override
    {
        return iDefault;
    }
    void FatalError(const UserCommMessage&, const UserCommMessage&) override {}
    void InformUser(const UserCommMessage&, const UserCommMessage&, unsigned) override {}
};

// Prints informations and questions on standard output, fatal errors on
// standard error.
class StdOutUserComm : public UserComm
{
public:
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault) override;
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information, const UserCommMessage& caption,
                     int iDefault) override;
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                          const UserCommMessage& caption, int iDefault) override;
    int AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefault) override;
    int AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                         const UserCommMessage& caption, int iDefault) override;
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override;
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags) override;
};

// Writes every text through WriteMessage (when logging is on) and keeps the
// last error and the last question or information text.
class LogUserCommBase : public UserComm
{
public:
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault) override;
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information, const UserCommMessage& caption,
                     int iDefault) override;
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                          const UserCommMessage& caption, int iDefault) override;
    int AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefault) override;
    int AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                         const UserCommMessage& caption, int iDefault) override;
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override;
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags) override;

    // Kept for the owner; the sink itself filters nothing.
    virtual void SetLogLevel(Log::Importance eLevel) { mLogLevel = eLevel; }
    virtual void WriteMessage(const char* szModule, const char* szFunction, const std::string& strText,
                              Log::Importance eImportance, bool bForce) = 0;

    const std::string& GetLastError() const { return mstrLastError; }
    const std::string& GetLastUserQuestion() const { return mstrLastUserQuestion; }
    Log::Importance GetLogLevel() const { return mLogLevel; }

    // Set directly by the owner; nothing is written while it is false.
    bool mbLoggingOn = false;

protected:
    std::string mstrLastError;
    std::string mstrLastUserQuestion;
    Log::Importance mLogLevel = Log::Information;

private:
    int Question(const UserCommMessage& message, const UserCommMessage& information, int iDefault);
    void Write(const std::string& strText, Log::Importance eImportance);
};

// Writes to the process-wide log.
class LogUserComm : public LogUserCommBase
{
public:
    void WriteMessage(const char* szModule, const char* szFunction, const std::string& strText,
                      Log::Importance eImportance, bool bForce) override;
    void SetLogLevel(Log::Importance eLevel) override;
    // Makes the log file (level Critical, 1,048,576 bytes, one ".bak" backup).
    bool SetLogFile(const char* szPath);
};

// Passes every operation on to the previous sink (not owned). Without one it
// behaves as MuteUserComm.
class RelayUserComm : public UserComm
{
public:
    explicit RelayUserComm(UserComm* pPrevious = nullptr) : mpPrevious(pPrevious) {}

    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault) override;
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information, const UserCommMessage& caption,
                     int iDefault) override;
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                          const UserCommMessage& caption, int iDefault) override;
    int AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefault) override;
    int AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                         const UserCommMessage& caption, int iDefault) override;
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override;
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags) override;
    void HourGlassOn() override;
    void HourGlassOff() override;

    UserComm* GetPrevious() const { return mpPrevious; }

protected:
    UserComm* mpPrevious;
};

// A scoped sink: installs itself on construction (relaying to the sink it
// replaces) and collects informations; everything else is relayed. Restores
// the previous sink when destroyed. Must be destroyed on the thread that made
// it, in reverse order of construction.
class MuteInformUserComm : public RelayUserComm
{
public:
    MuteInformUserComm();
    ~MuteInformUserComm() override;
    MuteInformUserComm(const MuteInformUserComm&) = delete;
    MuteInformUserComm& operator=(const MuteInformUserComm&) = delete;

    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned uFlags) override;

    void AddString(const UserCommMessage& message) { mInformations.push_back(message); }
    void Empty() { mInformations.clear(); }
    // The heading, then for each distinct collected text the item prefix, the
    // text and a line feed; empty when nothing was collected.
    virtual std::string GetInformUserMessages(const std::locale& loc) const;

    const std::vector<UserCommMessage>& GetInformations() const { return mInformations; }
    void SetHeader(const ExceptionMessageList& header) { mHeader = header; }
    void SetItemPrefix(const ExceptionMessageList& prefix) { mItemPrefix = prefix; }

protected:
    ExceptionMessageList mHeader;
    std::vector<UserCommMessage> mInformations;
    ExceptionMessageList mItemPrefix;
};

// A MuteInformUserComm that also remembers a "to all" answer (and a cancel of
// the three-answer questions) and hands the collected informations on as one
// message when it is destroyed.
class MemoryUserComm : public MuteInformUserComm
{
public:
    MemoryUserComm() = default;
    ~MemoryUserComm() override;

    using RelayUserComm::AskUserYesNo;
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int iDefault) override;
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                          const UserCommMessage& caption, int iDefault) override;
    int AskUserYesYesToAllCancel(const UserCommMessage& message, const UserCommMessage& information,
                                 const UserCommMessage& caption, int iDefault) override;
    int AskUserYesCancel(const UserCommMessage& message, const UserCommMessage& information,
                         const UserCommMessage& caption, int iDefault) override;

    std::string GetInformUserMessages(const std::locale& loc) const override;
    // Passes the collected informations on to the previous sink as one message.
    void SynchMessages();

    int GetAnswer() const { return mAnswer; }

private:
    int MapStored() const;
    template <class Ask>
    int RememberThreeAnswer(Ask ask);

    int mAnswer = -1;
};

// Installs a sink of class T on the calling thread for the guard's lifetime.
template <class T>
class UserCommSwitcher
{
public:
    UserCommSwitcher() : mUserComm(), mpPrevious(UserComm::SetUserComm(&mUserComm)) {}
    ~UserCommSwitcher() { UserComm::SetUserComm(mpPrevious); }
    UserCommSwitcher(const UserCommSwitcher&) = delete;
    UserCommSwitcher& operator=(const UserCommSwitcher&) = delete;

    T& Get() { return mUserComm; }

private:
    T mUserComm;
    UserComm* mpPrevious;
};
