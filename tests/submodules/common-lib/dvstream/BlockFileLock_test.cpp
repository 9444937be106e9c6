// A project file is written by one writer at a time: the block file holds an
// advisory lock on its open of the path, for reading as for writing (a lock
// of the open file description), so another process, a forked child or a
// second open in this process is refused while it is held.
#include "dvstream/BlockFile.h"
#include "BlockFileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace blockfile_test;

namespace
{
// Opens the path in a child process; true when the open succeeded there.
bool OpensInOtherProcess(const std::string& path, DvStreamE::OpenMode eMode)
{
    const pid_t child = fork();
    if (child == 0) {
        BlockFile bf;
        const bool opened = bf.Open(path, eMode) == DvStreamE::Success;
        bf.Close();
        _exit(opened ? 0 : 3);
    }
    if (child < 0)
        throw std::runtime_error("fork failed");
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
        throw std::runtime_error("child process ended abnormally");
    return WEXITSTATUS(status) == 0;
}

TEST(BlockFileLock, OneWriterAcrossProcesses)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    {
        BlockFile writer;
        ASSERT_EQ(writer.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        EXPECT_FALSE(OpensInOtherProcess(path, DvStreamE::ReadWrite));
        EXPECT_FALSE(OpensInOtherProcess(path, DvStreamE::ReadOnly));

        // The lock is held by the writer's open of the file, not by the
        // process: a second open of the path in this process is refused
        // as well (the opens of one path through CompoundFile share one
        // block file, and so one lock), and says why.
        BlockFile reader;
        EXPECT_NE(reader.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
        EXPECT_EQ(BlockFile::LastOpenRefusal(), BlockFile::OpenRefusal::Locked);
        reader.Close();
        EXPECT_EQ(writer.Close(), DvStreamE::Success);
    }
    // Closed: the lock is gone.
    EXPECT_TRUE(OpensInOtherProcess(path, DvStreamE::ReadWrite));
}

TEST(BlockFileLock, AReaderExcludesEveryOtherOpen)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    {
        BlockFile create;
        ASSERT_EQ(create.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_EQ(create.Close(), DvStreamE::Success);
    }
    // Two processes never hold one file, not even when both only read it.
    BlockFile reader;
    ASSERT_EQ(reader.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_FALSE(OpensInOtherProcess(path, DvStreamE::ReadOnly));
    EXPECT_FALSE(OpensInOtherProcess(path, DvStreamE::ReadWrite));
    reader.Close();
    EXPECT_TRUE(OpensInOtherProcess(path, DvStreamE::ReadWrite));
}

TEST(BlockFileLock, ReenciphermentKeepsTheFileLocked)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
    BlockFile writer;
    ASSERT_EQ(writer.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    // Enciphering replaces the file by a new one under the same name.
    ASSERT_EQ(writer.Encrypt("secret"), DvStreamE::Success);
    EXPECT_FALSE(OpensInOtherProcess(path, DvStreamE::ReadWrite));
    EXPECT_EQ(writer.Close(), DvStreamE::Success);
    EXPECT_TRUE(OpensInOtherProcess(path, DvStreamE::ReadWrite));
}

} // namespace
