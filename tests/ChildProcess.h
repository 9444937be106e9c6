// Forked child processes for the tests of what another process meets: a
// child that runs a function and ends, and a child that takes something (a
// file opened, a project) and keeps it while the parent tries. A child ends
// with _exit: neither the test runner nor the parent's exit handlers and
// destructors run there.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kr_test
{
// Runs child() in a forked child, whose exit status is its answer; the
// status, or -1 when the child could not be made or ended otherwise.
template <class F>
int RunInChild(F&& child)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int iStatus = 0;
    if (pid < 0 || ::waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus))
        return -1;
    return WEXITSTATUS(iStatus);
}

// hold() runs in the child and answers a letter that the parent reads as
// Told(); the child then waits until Release (or the destructor) lets it
// go, runs letGo() and ends with its answer as exit status.
class HeldInChild
{
public:
    template <class Hold, class LetGo>
    HeldInChild(Hold&& hold, LetGo&& letGo)
    {
        int toParent[2], toChild[2];
        if (::pipe(toParent) != 0)
            return;
        if (::pipe(toChild) != 0) {
            ::close(toParent[0]);
            ::close(toParent[1]);
            return;
        }
        std::fflush(nullptr);
        mPid = ::fork();
        if (mPid == 0) {
            const char cTold = hold();
            [[maybe_unused]] const auto nWritten = ::write(toParent[1], &cTold, 1);
            char c = 0;
            [[maybe_unused]] const auto nRead = ::read(toChild[0], &c, 1);
            ::_exit(letGo());
        }
        if (mPid > 0 && ::read(toParent[0], &mcTold, 1) != 1)
            mcTold = 0;
        mToChild = toChild[1];
        for (int fd : {toParent[0], toParent[1], toChild[0]})
            ::close(fd);
    }
    ~HeldInChild() { Release(); }
    HeldInChild(const HeldInChild&) = delete;
    HeldInChild& operator=(const HeldInChild&) = delete;

    // The letter the child told once hold() returned (0 when none came).
    char Told() const { return mcTold; }
    // Lets the child go: its exit status, -1 when it ended otherwise or was
    // let go before.
    int Release()
    {
        if (mToChild >= 0) {
            if (mPid > 0) {
                [[maybe_unused]] const auto nWritten = ::write(mToChild, "x", 1);
            }
            ::close(mToChild);
            mToChild = -1;
        }
        if (mPid <= 0)
            return -1;
        int iStatus = 0;
        const bool bEnded = ::waitpid(mPid, &iStatus, 0) == mPid && WIFEXITED(iStatus);
        mPid = -1;
        return bEnded ? WEXITSTATUS(iStatus) : -1;
    }

private:
    pid_t mPid = -1;
    int mToChild = -1;
    char mcTold = 0;
};
} // namespace kr_test
