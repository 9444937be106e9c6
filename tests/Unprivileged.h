// Runs the body of a test in a child process that, when the tests run as
// the superuser, first hands the given folders (with everything in them) to
// the unprivileged user "nobody" and takes that user's identity, so that
// file permissions bind the code under test as they bind any user. The
// child prints the body's failures as usual; any failure, exception or
// abnormal end of the child fails the calling test. Run as another user,
// the body runs in the child unchanged.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kr_test
{
// The user "nobody" (65534 where the system names no such user).
inline std::pair<uid_t, gid_t> UnprivilegedUser()
{
    if (const passwd* pw = ::getpwnam("nobody"))
        return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
}

// In a child process: as the superuser, takes the identity of the user
// "nobody" for good; as any other user, keeps it. False (told on stderr)
// when the identity cannot be taken or the superuser's could be taken back.
inline bool DropPrivileges()
{
    if (::geteuid() != 0)
        return true;
    const auto [uid, gid] = UnprivilegedUser();
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        std::fprintf(stderr, "cannot take the identity of user %d\n", static_cast<int>(uid));
        return false;
    }
    if (::setuid(0) == 0) {
        std::fprintf(stderr, "the superuser's identity could be taken back\n");
        return false;
    }
    return true;
}

inline void RunUnprivileged(const std::vector<std::string>& folders, const std::function<void()>& body)
{
    const auto [uid, gid] = UnprivilegedUser();
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
        namespace fs = std::filesystem;
        for (const std::string& folder : folders) {
            ASSERT_EQ(::lchown(folder.c_str(), uid, gid), 0) << folder;
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        }
    }
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1) << "fork failed";
    if (pid == 0) {
        int code = 0;
        if (!DropPrivileges()) {
            code = 2;
        } else {
            // Only the failures of the body count: the test may have failed
            // before.
            const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
            const int first = result.total_part_count();
            try {
                body();
                for (int i = first; i < result.total_part_count(); ++i)
                    if (result.GetTestPartResult(i).failed())
                        code = 1;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "exception in the unprivileged child: %s\n", e.what());
                code = 3;
            } catch (...) {
                std::fprintf(stderr, "unknown exception in the unprivileged child\n");
                code = 3;
            }
        }
        std::cout.flush();
        std::fflush(nullptr);
        // Neither the test runner nor the exit handlers of the parent's
        // copy run again in the child.
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks in the child failed (as user " << (bRoot ? uid : ::geteuid())
                                      << "; its report is above)";
}
} // namespace kr_test
