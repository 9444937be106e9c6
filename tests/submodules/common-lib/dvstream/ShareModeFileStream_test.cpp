/*
 * Checks which open modes create a file, and that a lock taken through sopen in one process shuts
 * out opens from another. The lock test forks a child that holds the file open, while two pipes
 * keep both processes in step.
 */
#include "dvstream/ShareModeFileStream.h"
#include "BlockFileTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace blockfile_test;

namespace
{
TEST(ShFStream, CreatesMissingFileOnlyForWriting)
{
    TempFolder tmp;
    ShFStream s;
    s.open(tmp.File("new"), std::ios::in | std::ios::out | std::ios::binary, ShFStreamShareMode::sh_none);
    EXPECT_TRUE(s.is_open());
    EXPECT_FALSE(s.fail());
    struct stat st = {};
    ASSERT_EQ(stat(tmp.File("new").c_str(), &st), 0);
    // The usual umask of 022 clears no bit of 0600, so the mode can be compared exactly.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ShFStream reader;
    reader.open(tmp.File("missing"), std::ios::in | std::ios::binary, ShFStreamShareMode::sh_read);
    EXPECT_FALSE(reader.is_open());
    EXPECT_TRUE(reader.fail());
    EXPECT_FALSE(std::filesystem::exists(tmp.File("missing")));

    ShFStream bad;
    bad.open(tmp.File("no-folder/new"), std::ios::in | std::ios::out, ShFStreamShareMode::sh_none);
    EXPECT_TRUE(bad.fail());
    EXPECT_FALSE(std::filesystem::exists(tmp.File("no-folder")));
}

TEST(ShFStream, SopenLockConflictsWithAnotherProcess)
{
    TempFolder tmp;
    const std::string path = tmp.File("locked");
    WriteFile(path, "x");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = sopen(path.c_str(), O_RDWR, 0x10, 0600);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        // fork copied tmp too; _exit ends the child without running destructors or the rest of the
        // test program.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried its open, so that the parent can't take the lock first.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(sopen(path.c_str(), O_RDWR, 0x10, 0600), -1);
    EXPECT_EQ(sopen(path.c_str(), O_RDONLY, 0x20, 0600), -1);
    // 0x40 gets past the child's lock, where 0x10 and 0x20 were refused.
    const int none = sopen(path.c_str(), O_RDONLY, 0x40, 0600);
    EXPECT_GE(none, 0);
    close(none);
    (void)!write(done[1], &c, 1);
    int status = 0;
    // Once the child has ended its descriptor is closed, so the next open finds no lock.
    waitpid(child, &status, 0);
    const int fd = sopen(path.c_str(), O_RDWR, 0x10, 0600);
    EXPECT_GE(fd, 0);
    close(fd);
}
} // namespace
