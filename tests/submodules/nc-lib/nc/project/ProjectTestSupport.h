// A project over a stream source in memory, a scripted user-message sink and
// helpers to reopen a saved project.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "utl/UserComm.h"

#include "nc/project/MemoryStreamSource.h"
#include "nc/project/Project.h"

namespace ProjectTest
{
// Records every message and answers questions from a script (Yes when empty).
class ScriptedSink : public UserComm
{
public:
    ScriptedSink() : mpPrevious(UserComm::SetUserComm(this)) {}
    ~ScriptedSink() override { UserComm::SetUserComm(mpPrevious); }

    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage&, int iDefault) override
    { return Ask(message, iDefault); }
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage&, const UserCommMessage&,
                     int iDefault) override
    { return Ask(message, iDefault); }
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                                          int iDefault) override
    { return Ask(m, iDefault); }
    int AskUserYesYesToAllCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                                 int iDefault) override
    { return Ask(m, iDefault); }
    int AskUserYesCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                         int iDefault) override
    { return Ask(m, iDefault); }
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        mErrors.push_back(caption.ToString(std::locale::classic()) + ": " + message.ToString(std::locale::classic()));
    }
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        mInformed.push_back(caption.ToString(std::locale::classic()) + ": " + message.ToString(std::locale::classic()));
    }

    std::vector<int> mAnswers;
    std::vector<std::string> mQuestions;
    std::vector<std::string> mErrors;
    std::vector<std::string> mInformed;

private:
    int Ask(const UserCommMessage& message, int iDefault)
    {
        mQuestions.push_back(message.ToString(std::locale::classic()));
        return Answer(iDefault);
    }
    int Answer(int iDefault)
    {
        if (mAnswers.empty())
            return iDefault;
        const int a = mAnswers.front();
        mAnswers.erase(mAnswers.begin());
        return a;
    }
    UserComm* mpPrevious;
};

// A new project over a new source in memory named strFile.
inline std::shared_ptr<NCProject> NewMemoryProject(std::shared_ptr<MemoryStreamSource>& pSource,
                                                   const std::string& strFile = "/a/b/Test.kdp")
{
    pSource = std::make_shared<MemoryStreamSource>(strFile);
    auto pProject = NCProject::Create();
    if (!pProject->Init(pSource, true, {}))
        return nullptr;
    return pProject;
}

// The streams of the source copied into a new source of the same name.
inline std::shared_ptr<MemoryStreamSource> CopySource(const MemoryStreamSource& source)
{
    auto pCopy = std::make_shared<MemoryStreamSource>(source.GetStreamFileName());
    for (const auto& [name, bytes] : source.Snapshot())
        pCopy->SetBytes(name, bytes);
    return pCopy;
}
} // namespace ProjectTest
