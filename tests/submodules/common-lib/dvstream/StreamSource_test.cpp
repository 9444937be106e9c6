#include "dvstream/StreamSourceInPlace.h"
#include "BlockFileTestUtil.h"
#include "ScopedUmask.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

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

TEST(PureCompoundFileStreamSource, LockIsRecursiveAndSerialisesThreads)
{
    TempFolder tmp;
    PureCompoundFileStreamSource a, b;
    {
        SourceLock outer(CompundFileBase::GetMutex());
        ASSERT_TRUE(a.Open(tmp.File("a.kdp"), false)); // takes the lock again
    }
    // A hand-off instead of a timed wait: the flag is set while the lock is
    // still held, so an open that waits for the lock always sees it set.
    std::atomic<bool> started{false}, released{false}, openedAfterRelease{false};
    std::thread t;
    {
        SourceLock held(CompundFileBase::GetMutex());
        t = std::thread([&] {
            started = true;
            const bool bOpened = b.Open(tmp.File("b.kdp"), false);
            openedAfterRelease = bOpened && released;
        });
        while (!started)
            std::this_thread::yield();
        released = true;
    }
    t.join();
    EXPECT_TRUE(openedAfterRelease);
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
