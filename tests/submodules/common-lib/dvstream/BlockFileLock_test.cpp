// A project file is written by one writer at a time and read by any number
// of readers: the block file holds an advisory lock on its open of the path
// (a lock of the open file description), shared when it only reads,
// exclusive when it writes. A writer is refused while any other open holds
// the file, a reader while a writer holds it, whether that open is of
// another process, of a forked child or of this process.
#include "dvstream/BlockFile.h"
#include "BlockFileTestUtil.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using namespace blockfile_test;

namespace
{
// How an open came out.
enum class Answer
{
    Opened,
    Locked, // refused by the lock, said so, and not to be tried read-only
    Other,
};

const char* ToString(Answer e)
{
    return e == Answer::Opened ? "opened" : e == Answer::Locked ? "locked" : "other";
}

std::ostream& operator<<(std::ostream& os, Answer e)
{
    return os << ToString(e);
}

// The answer of an open that has just been tried on this thread.
Answer AnswerOf(DvStreamE::Status st)
{
    if (st == DvStreamE::Success)
        return Answer::Opened;
    return BlockFile::LastOpenRefusal() == BlockFile::OpenRefusal::Locked && BlockFile::LastOpenError() == EAGAIN &&
                   !BlockFile::LastOpenAllowsReadOnly()
               ? Answer::Locked
               : Answer::Other;
}

// Opens the path in a new block file of this process and closes it again.
Answer OpenHere(const std::string& path, DvStreamE::OpenMode eMode)
{
    BlockFile bf;
    const Answer e = AnswerOf(bf.Open(path, eMode));
    bf.Close();
    return e;
}

// Opens the path in a child process forked now (a child of this process,
// sharing the opens this process holds).
Answer OpenInOtherProcess(const std::string& path, DvStreamE::OpenMode eMode)
{
    const int code = kr_test::RunInChild([&] { return static_cast<int>(OpenHere(path, eMode)); });
    if (code < 0 || code > static_cast<int>(Answer::Other))
        throw std::runtime_error("child process ended abnormally");
    return static_cast<Answer>(code);
}

// A process of its own (forked before it opens) that holds the path open
// until released, and how its open came out.
class Holder
{
public:
    Holder(const std::string& path, DvStreamE::OpenMode eMode)
        : mHeld([&] { return static_cast<char>('0' + static_cast<int>(AnswerOf(mFile.Open(path, eMode)))); },
                [&] { return mFile.Close() == DvStreamE::Success ? 0 : 1; })
    {}
    Answer Told() const
    {
        const int i = mHeld.Told() - '0';
        return i >= 0 && i <= static_cast<int>(Answer::Other) ? static_cast<Answer>(i) : Answer::Other;
    }
    // The child's exit status: 0 when it held the file and closed it.
    int Release() { return mHeld.Release(); }

private:
    BlockFile mFile;
    kr_test::HeldInChild mHeld;
};

// A compound file with entries at the path.
void PlaceFile(const std::string& path)
{
    WriteFile(path, ReadFile(DataPath("blockfile_v2.kdp")));
}

const char* ModeName(DvStreamE::OpenMode eMode)
{
    return eMode == DvStreamE::ReadWrite ? "writer" : "reader";
}

TEST(BlockFileLock, OneWriterAcrossProcesses)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    {
        BlockFile writer;
        ASSERT_EQ(writer.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
        EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadWrite), Answer::Locked);
        EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadOnly), Answer::Locked);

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
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadWrite), Answer::Opened);
}

// Each pair of a holder in a process of its own and a second open in this
// process, in a child forked from this one and in a third process: readers
// share the file, a writer shares it with nobody. Each refusal is the
// lock's, and a writable open the lock refused is not to be tried again
// read-only.
TEST(BlockFileLock, ReadersShareTheFileAndAWriterHoldsItAlone)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    PlaceFile(path);
    const struct
    {
        DvStreamE::OpenMode eHolder;
        DvStreamE::OpenMode eOpener;
        Answer eExpected;
    } kCases[] = {
        {DvStreamE::ReadOnly, DvStreamE::ReadOnly, Answer::Opened},
        {DvStreamE::ReadOnly, DvStreamE::ReadWrite, Answer::Locked},
        {DvStreamE::ReadWrite, DvStreamE::ReadOnly, Answer::Locked},
        {DvStreamE::ReadWrite, DvStreamE::ReadWrite, Answer::Locked},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("a ") + ModeName(c.eOpener) + " beside a " + ModeName(c.eHolder));
        Holder holder(path, c.eHolder);
        ASSERT_EQ(holder.Told(), Answer::Opened);
        EXPECT_EQ(OpenHere(path, c.eOpener), c.eExpected);
        EXPECT_EQ(OpenInOtherProcess(path, c.eOpener), c.eExpected);
        {
            Holder third(path, c.eOpener);
            EXPECT_EQ(third.Told(), c.eExpected);
            EXPECT_EQ(third.Release(), c.eExpected == Answer::Opened ? 0 : 1);
        }
        EXPECT_EQ(holder.Release(), 0);
        // Let go: the file is free for a writer.
        EXPECT_EQ(OpenHere(path, DvStreamE::ReadWrite), Answer::Opened);
    }
}

// Two readers in processes of their own hold the file at once, and a third
// reads it beside them; a writer waits for the last of them to close.
TEST(BlockFileLock, TwoReadersHoldTheFileTogetherAndKeepAWriterOut)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    PlaceFile(path);
    Holder first(path, DvStreamE::ReadOnly);
    Holder second(path, DvStreamE::ReadOnly);
    ASSERT_EQ(first.Told(), Answer::Opened);
    ASSERT_EQ(second.Told(), Answer::Opened);
    EXPECT_EQ(OpenHere(path, DvStreamE::ReadOnly), Answer::Opened);
    EXPECT_EQ(OpenHere(path, DvStreamE::ReadWrite), Answer::Locked);
    EXPECT_EQ(first.Release(), 0);
    EXPECT_EQ(OpenHere(path, DvStreamE::ReadWrite), Answer::Locked);
    EXPECT_EQ(second.Release(), 0);
    EXPECT_EQ(OpenHere(path, DvStreamE::ReadWrite), Answer::Opened);
}

// A reader of this process: a child forked after its open shares that open,
// so the child reads the file too but cannot write it; a second reader of
// this process shares the file, a writer of this process is refused.
TEST(BlockFileLock, AReaderSharesWithReadersOfThisProcessAndOfItsChildren)
{
    TempFolder tmp;
    const std::string path = tmp.File("project.kr");
    PlaceFile(path);
    BlockFile reader;
    ASSERT_EQ(reader.Open(path, DvStreamE::ReadOnly), DvStreamE::Success);
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadOnly), Answer::Opened);
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadWrite), Answer::Locked);
    EXPECT_EQ(OpenHere(path, DvStreamE::ReadOnly), Answer::Opened);
    EXPECT_EQ(OpenHere(path, DvStreamE::ReadWrite), Answer::Locked);
    // The reader still reads its file.
    EXPECT_TRUE(reader.HasDirEntrys());
    EXPECT_EQ(reader.GetStatus(), DvStreamE::Success);
    reader.Close();
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadWrite), Answer::Opened);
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
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadWrite), Answer::Locked);
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadOnly), Answer::Locked);
    EXPECT_EQ(writer.Close(), DvStreamE::Success);
    EXPECT_EQ(OpenInOtherProcess(path, DvStreamE::ReadWrite), Answer::Opened);
}

} // namespace
