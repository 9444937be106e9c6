// A forked child whose address space may grow by a bounded amount: the
// tests of what a caller meets when memory cannot hold what it asks for,
// without asking the machine for that much memory. Inside the child an
// allocation beyond the headroom fails as on a machine without the memory
// (std::bad_alloc from operator new). The child reports a text through a
// pipe and ends with _exit (see ChildProcess.h).
//
// The sanitizers map their shadow memory and fail an allocation themselves
// instead of returning it as failed, so under them the limit cannot be
// tried: kAddressSpaceLimitWorks is false there and the tests skip.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

namespace kr_test
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceLimitWorks = false;
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Runs child() (returning std::string) in a forked child whose address
// space may grow by uHeadroom bytes beyond what it maps when it starts; the
// text it returned, or "child failed" when it could not be run, report or
// end normally.
template <class F>
std::string WithAddressSpaceHeadroom(std::size_t uHeadroom, F&& child)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "child failed";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::size_t uPages = 0;
        std::ifstream("/proc/self/statm") >> uPages;
        const auto uMapped = uPages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        rlimit limit{};
        if (uPages == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        limit.rlim_cur = static_cast<rlim_t>(uMapped + uHeadroom);
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        const std::string strOut = child();
        const bool bWritten = ::write(fds[1], strOut.data(), strOut.size()) == static_cast<ssize_t>(strOut.size());
        ::_exit(bWritten ? 0 : 2);
    }
    ::close(fds[1]);
    std::string strRead;
    char buffer[512];
    for (ssize_t n; pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        strRead.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int iStatus = 0;
    if (pid < 0 || ::waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
        return "child failed";
    return strRead;
}
} // namespace kr_test
