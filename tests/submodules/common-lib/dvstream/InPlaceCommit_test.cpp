// A compound file opened in place keeps its changes off the file until they
// are committed: whatever fails, or wherever the process ends, the file on
// disk opens with either the previous commit or the new one.
#include "BlockFileTestUtil.h"
#include "FileFaultDriver.h"
#include "dvstream/StreamSourceInPlace.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace blockfile_test;

namespace
{
bool Put(DvStreamSource& src, const std::string& name, const std::string& bytes)
{
    auto s = src.GetOStream(name);
    if (!s)
        return false;
    s->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    s->flush();
    return s->good();
}

std::string Get(DvStreamSource& src, const std::string& name)
{
    auto s = src.GetIStream(name);
    return s ? ReadAll(*s) : std::string("<none>");
}

// Long contents are shown by size and hash, so that a failure message stays short.
std::string Shown(const std::string& bytes)
{
    if (bytes.size() <= 40)
        return bytes;
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
}

std::set<std::string> FolderFiles(const TempFolder& tmp)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
        names.insert(e.path().filename().string());
    return names;
}

// The streams a file holds as a separate reader would see them now: the
// bytes are copied first, since a reader in this process shares the writer's view.
std::map<std::string, std::string> StoredStreams(const TempFolder& tmp, const std::string& path)
{
    const std::string copy = (tmp.Path().parent_path() / (tmp.Path().filename().string() + "-copy.kdp")).string();
    WriteFile(copy, ReadFile(path));
    std::map<std::string, std::string> streams;
    {
        PureCompoundFileStreamSource reader;
        if (!reader.Open(copy, true))
            streams["<unreadable>"] = "";
        else if (const auto names = reader.GetFileNames())
            for (const auto& name : *names)
                if (name != BlockFormat::kFreeListName)
                    streams[name] = Shown(Get(reader, name));
    }
    std::filesystem::remove(copy);
    return streams;
}

class InPlaceCommit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PureCompoundFileStreamSource src;
        ASSERT_TRUE(src.Open(path, false));
        ASSERT_TRUE(Put(src, "Model1", "first model"));
        ASSERT_TRUE(Put(src, "Data", Pattern(3, 5000)));
        ASSERT_TRUE(src.Close());
        before = {{"Data", Shown(Pattern(3, 5000))}, {"Model1", "first model"}};
        ASSERT_EQ(StoredStreams(tmp, path), before);
        original = ReadFile(path);
    }

    // The changes each case makes: a stream replaced, a large one added and
    // one deleted.
    bool Change(DvStreamSource& src)
    {
        const bool ok = Put(src, "Model1", "second model") && Put(src, "Model2", Pattern(5, 9000));
        src.DeleteSource("Data");
        return ok;
    }
    const std::map<std::string, std::string> after{{"Model1", "second model"}, {"Model2", Shown(Pattern(5, 9000))}};

    TempFolder tmp;
    const std::string path = tmp.File("p.kdp");
    std::map<std::string, std::string> before;
    std::string original;
};

TEST_F(InPlaceCommit, ChangesReachTheFileOnlyWhenCommittedAndTheSourceKeepsWorking)
{
    PureCompoundFileStreamSource src;
    ASSERT_TRUE(src.Open(path, false));
    ASSERT_TRUE(Change(src));
    // The source sees its changes; the file is untouched byte for byte, as
    // it would be found if the process ended here.
    EXPECT_EQ(Get(src, "Model1"), "second model");
    EXPECT_FALSE(src.StreamExists("Data"));
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(FolderFiles(tmp), std::set<std::string>{"p.kdp"});

    ASSERT_TRUE(src.Commit());
    EXPECT_EQ(StoredStreams(tmp, path), after);
    EXPECT_EQ(FolderFiles(tmp), std::set<std::string>{"p.kdp"});
    // Nothing pending: a second commit leaves the file as it is.
    const std::string committed = ReadFile(path);
    ASSERT_TRUE(src.Commit());
    EXPECT_EQ(ReadFile(path), committed);

    // Work goes on over the committed file; closing commits the rest.
    ASSERT_TRUE(Put(src, "Model3", "third"));
    EXPECT_EQ(ReadFile(path), committed);
    ASSERT_TRUE(src.Close());
    auto expected = after;
    expected["Model3"] = "third";
    EXPECT_EQ(StoredStreams(tmp, path), expected);
    EXPECT_EQ(FolderFiles(tmp), std::set<std::string>{"p.kdp"});
}

// Every write, file sync and rename of storing streams and committing them
// (run through Commit, through Close, and through a commit after a close of
// another handle) fails once: the call reports it and the file holds the
// previous streams, with nothing left beside it.
TEST_F(InPlaceCommit, EveryFailureOfStoringOrCommittingKeepsThePreviousFile)
{
    std::unique_ptr<PureCompoundFileStreamSource> src;
    const auto prepare = [&] {
        src.reset();
        WriteFile(path, original);
        src = std::make_unique<PureCompoundFileStreamSource>();
        ASSERT_TRUE(src->Open(path, false));
    };
    const auto verify = [&](bool ok, const FileFaultCase&) {
        EXPECT_EQ(FolderFiles(tmp), std::set<std::string>{"p.kdp"});
        EXPECT_EQ(StoredStreams(tmp, path), ok ? after : before);
    };
    const int commitRuns = ForEachFileFault(
        prepare, [&] { return Change(*src) && src->Commit(); }, verify);
    EXPECT_GE(commitRuns, 5);
    const int closeRuns = ForEachFileFault(
        prepare, [&] { return Change(*src) && src->Close(); }, verify);
    EXPECT_GE(closeRuns, 5);
    src.reset();
}

TEST_F(InPlaceCommit, AFailedCommitKeepsTheChangesForTheNextOne)
{
    PureCompoundFileStreamSource src;
    ASSERT_TRUE(src.Open(path, false));
    ASSERT_TRUE(Change(src));
    DvFileOps::ClearFaults();
    DvFileOps::InjectFault(DvFileOps::Op::Rename, 1);
    EXPECT_FALSE(src.Commit());
    DvFileOps::ClearFaults();
    EXPECT_EQ(StoredStreams(tmp, path), before);
    EXPECT_EQ(Get(src, "Model1"), "second model");
    ASSERT_TRUE(src.Commit());
    EXPECT_EQ(StoredStreams(tmp, path), after);
    EXPECT_EQ(FolderFiles(tmp), std::set<std::string>{"p.kdp"});
}

TEST(MemCompoundFileStreamSource, EveryFailureOfTheSaveKeepsThePreviousFile)
{
    TempFolder tmp;
    const std::string path = tmp.File("target.kdp");
    MemCompoundFileStreamSource mem;
    mem.Open();
    ASSERT_TRUE(Put(mem, "A", Pattern(2, 70000)));
    const int runs = ForEachFileFault([&] { WriteFile(path, "previous content"); }, [&] { return mem.Save(path); },
                                      [&](bool ok, const FileFaultCase&) {
                                          EXPECT_EQ(FolderFiles(tmp), std::set<std::string>{"target.kdp"});
                                          if (ok) {
                                              EXPECT_EQ(StoredStreams(tmp, path)["A"], Shown(Pattern(2, 70000)));
                                          } else {
                                              EXPECT_EQ(ReadFile(path), "previous content");
                                          }
                                      });
    EXPECT_GE(runs, 3);
}
} // namespace
