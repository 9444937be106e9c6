#include "dvstream/StreamSourceInPlace.h"
#include "BlockFileTestUtil.h"
#include "ScopedUmask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kr_test_StreamSource_test
{

using namespace blockfile_test;

namespace
{
void Put(DvStreamSource& src, const std::string& name, const std::string& bytes)
{
    auto s = src.GetOStream(name);
    ASSERT_TRUE(s);
    s->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(s->good());
}

std::string Get(DvStreamSource& src, const std::string& name)
{
    auto s = src.GetIStream(name);
    return s ? ReadAll(*s) : std::string("<none>");
}

TEST(PureCompoundFileStreamSource, StreamsAreEntriesOfTheFile)
{
    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    PureCompoundFileStreamSource src;
    EXPECT_EQ(src.GetFilePath(), "");
    EXPECT_EQ(src.GetCompoundFileName(), "");
    EXPECT_FALSE(src.IsEncrypted());
    ASSERT_TRUE(src.Open(path, false));
    EXPECT_EQ(src.GetStreamFileName(), std::filesystem::canonical(path).string());

    Put(src, "Model1", Pattern(1, 3000));
    Put(src, "Model1", "short"); // replaces the content completely
    EXPECT_EQ(Get(src, "MODEL1"), "short");
    EXPECT_TRUE(src.StreamExists("model1"));
    EXPECT_EQ(src.GetIOStream("Missing"), nullptr);
    EXPECT_FALSE(src.StreamExists("Missing"));
    {
        auto io = src.GetIOStream("Model1");
        ASSERT_TRUE(io);
        io->seekp(1);
        *io << "H";
    }
    EXPECT_EQ(Get(src, "Model1"), "sHort");
    Put(src, "Tmp", "t");
    src.DeleteSource("Tmp");
    EXPECT_FALSE(src.StreamExists("Tmp"));
    EXPECT_EQ(*src.GetFileNames(), (std::set<std::string>{"Model1"}));
    ASSERT_TRUE(src.Close());

    // Reopen on the same object, read-only this time.
    ASSERT_TRUE(src.Open(path, true));
    EXPECT_TRUE(src.IsReadOnly());
    EXPECT_EQ(Get(src, "Model1"), "sHort");
    EXPECT_TRUE(src.GetFileNames()->count("dorvane_block_file_free_list"));
    EXPECT_EQ(src.GetOStream("X"), nullptr);
    EXPECT_EQ(src.GetIOStream("Model1"), nullptr);
    EXPECT_EQ(src.GetTempOStream("X"), nullptr);
    EXPECT_EQ(src.GetTempIOStream("Model1"), nullptr);
    src.DeleteSource("Model1");
    EXPECT_TRUE(src.StreamExists("Model1"));
    EXPECT_FALSE(src.CleanUp());
}

TEST(PureCompoundFileStreamSource, GetStreamSourceAlwaysReturnsASource)
{
    TempFolder tmp;
    PureCompoundFileStreamSource src;
    ASSERT_TRUE(src.Open(tmp.File("a.kdp"), false));
    auto other = src.GetStreamSource(tmp.File("missing-folder/b.kdp"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetFilePath(), "");
    auto good = src.GetStreamSource(tmp.File("c.kdp"));
    EXPECT_FALSE(good->IsReadOnly());
    EXPECT_NE(good->GetFilePath(), "");
}

// The system call a thread of this process waits in, with that call's first
// argument, as the kernel shows it; false when it waits in none.
bool WaitingCall(long nThread, long& nCall, std::uintptr_t& nFirstArgument)
{
    std::ifstream f("/proc/self/task/" + std::to_string(nThread) + "/syscall");
    std::string call, argument;
    if (!(f >> call >> argument) || call == "running" || call == "-1")
        return false;
    nCall = std::stol(call);
    nFirstArgument = static_cast<std::uintptr_t>(std::stoull(argument, nullptr, 16));
    return true;
}

TEST(PureCompoundFileStreamSource, LockIsRecursiveAndSerialisesThreads)
{
    TempFolder tmp;
    PureCompoundFileStreamSource a, b;
    {
        SourceLock outer(CompundFileBase::GetMutex());
        ASSERT_TRUE(a.Open(tmp.File("a.kdp"), false)); // takes the lock again
    }
    // While this thread holds the lock, a second thread opens a source on a
    // named pipe read-only. Either it waits for the lock (the kernel shows it
    // waiting on the lock's word) or it reaches the file, where it stops
    // until this thread opens the pipe's other end; each state lasts, so no
    // timing decides which one is seen. The bound only keeps a broken open
    // from hanging the test.
    const std::string fifo = tmp.File("b.kdp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto lockWord = reinterpret_cast<std::uintptr_t>(CompundFileBase::GetMutex().native_handle());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::atomic<long> thread{0};
    std::atomic<bool> opened{false};
    std::thread t;
    int fd = -1; // the pipe's writing end: open only once a reader is there
    bool waitedForLock = false;
    {
        SourceLock held(CompundFileBase::GetMutex());
        t = std::thread([&] {
            thread = ::syscall(SYS_gettid);
            opened = b.Open(fifo, true);
        });
        while (!waitedForLock && fd < 0 && std::chrono::steady_clock::now() < giveUp) {
            long nCall = 0;
            std::uintptr_t nWord = 0;
            waitedForLock = thread != 0 && WaitingCall(thread, nCall, nWord) && nCall == SYS_futex && nWord == lockWord;
            if (!waitedForLock && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
                std::this_thread::yield();
        }
        EXPECT_TRUE(waitedForLock) << (fd >= 0 ? "the open reached the file while another thread held the lock"
                                               : "the open was seen neither waiting nor at the file");
    }
    // Released, the open goes on to the file; the writing end lets it finish
    // (the source opens the pipe a second time and finds it empty).
    while (fd < 0 && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    if (fd < 0) // opened for reading and writing, the pipe releases any reader
        fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    t.join();
    if (fd >= 0)
        ::close(fd);
    EXPECT_TRUE(opened);
}

TEST(MemCompoundFileStreamSource, NameAndSave)
{
    MemCompoundFileStreamSource mem;
    EXPECT_TRUE(std::regex_match(mem.GetStreamFileName(), std::regex("In-memory-project-[0-9]{12}")));
    EXPECT_EQ(mem.GetCompoundFileName(), mem.GetStreamFileName());
    EXPECT_EQ(mem.GetFilePath(), "");

    TempFolder tmp;
    // Never opened: an empty file.
    ASSERT_TRUE(mem.Save(tmp.File("empty.kdp")));
    EXPECT_EQ(ReadFile(tmp.File("empty.kdp")), "");

    mem.Open();
    Put(mem, "Data", Pattern(4, 2500));
    Put(mem, "More", "abc");
    // Saved while still open: the directory is part of the image.
    ASSERT_TRUE(mem.Save(tmp.File("saved.kdp")));
    EXPECT_FALSE(mem.Save(tmp.File("no-folder/x.kdp")));
    PureCompoundFileStreamSource src;
    ASSERT_TRUE(src.Open(tmp.File("saved.kdp"), true));
    EXPECT_EQ(Get(src, "Data"), Pattern(4, 2500));
    EXPECT_EQ(Get(src, "More"), "abc");
    // The image equals the compound file's own flush to a string.
    EXPECT_EQ(ReadFile(tmp.File("saved.kdp")), mem.GetCompoundFile().FlushToString());
}

// The saved image holds the directory as the source now has it: an entry
// deleted before the save is not in it (its blocks are free there), the
// others read back.
TEST(MemCompoundFileStreamSource, SavedImageHasNoDeletedEntry)
{
    TempFolder tmp;
    MemCompoundFileStreamSource mem;
    mem.Open();
    Put(mem, "A", Pattern(1, 1500));
    Put(mem, "B", Pattern(2, 2500));
    mem.DeleteSource("A");
    ASSERT_TRUE(mem.Save(tmp.File("saved.kdp")));
    PureCompoundFileStreamSource src;
    ASSERT_TRUE(src.Open(tmp.File("saved.kdp"), true));
    EXPECT_FALSE(src.StreamExists("A"));
    EXPECT_EQ(src.GetFileNames()->count("A"), 0u);
    EXPECT_EQ(Get(src, "B"), Pattern(2, 2500));
}

TEST(MemCompoundFileStreamSource, SaveReplacesExistingFileOnlyWhenComplete)
{
    TempFolder tmp;
    const std::string path = tmp.File("target.kdp");
    WriteFile(path, "previous content");
    MemCompoundFileStreamSource mem;
    mem.Open();
    Put(mem, "A", "a");
    ASSERT_TRUE(mem.Save(path));
    EXPECT_NE(ReadFile(path), "previous content");
    // No stray temporary files are left next to the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
}
// A project saved from memory is a project file like one created in place:
// readable and writable by its owner only, whatever the umask.
TEST(MemCompoundFileStreamSource, SavedProjectIsOwnerOnlyLikeOneCreatedInPlace)
{
    TempFolder tmp;
    const std::string saved = tmp.File("saved.kdp");
    const std::string created = tmp.File("created.kdp");
    {
        kr_test::ScopedUmask mask(022);
        MemCompoundFileStreamSource mem;
        mem.Open();
        Put(mem, "A", "a");
        ASSERT_TRUE(mem.Save(saved));
        PureCompoundFileStreamSource src;
        ASSERT_TRUE(src.Open(created, false));
        src.Close();
    }
    EXPECT_EQ(kr_test::PermissionBits(created), 0600u);
    EXPECT_EQ(kr_test::PermissionBits(saved), 0600u);
}
} // namespace
} // namespace kr_test_StreamSource_test
