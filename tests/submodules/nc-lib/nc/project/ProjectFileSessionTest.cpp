// The storage kinds of a project and what saving, committing and closing
// does with each: a temporary folder copied back into its file, a file
// changed in place, a memory image, and a source without a project file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/ProjectFileSession.h"

namespace fs = std::filesystem;
using Kind = ProjectFileSession::EKind;
using Commit = ProjectFileSession::ECommit;

namespace
{
// Answers false when the stream cannot be made or when the write or the flush fails. A true result
// says nothing about the project file itself: with a temporary folder the bytes are still outside
// it.
bool Put(DvStreamSource& source, const std::string& strName, const std::string& strBytes)
{
    auto s = source.GetOStream(strName);
    if (!s)
        return false;
    s->write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    // Flushed before the state is read: a write may only reach a buffer, and an error met later,
    // when the stream is destroyed, could no longer be returned.
    s->flush();
    return s->good();
}

// The stream as a reader of the file sees it now; "<none>" when absent.
std::string Stored(const std::string& strPath, const std::string& strName)
{
    // A second, read-only source opened on the path, so the answer comes from the file and not
    // from what the tested source holds in memory or in its folder. The two marker texts keep a
    // failed open from passing as an absent stream.
    PureCompoundFileStreamSource reader;
    if (!reader.Open(strPath, true))
        return "<unreadable>";
    auto s = reader.GetIStream(strName);
    if (!s)
        return "<none>";
    return std::string(std::istreambuf_iterator<char>(*s), {});
}

// Gives each test its own directory with a closed project.kdp that holds one stream, "first" with
// the bytes "one". Tests add "second" and look at both, so a commit that lost existing streams
// would show.
class ProjectFileSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char szTemplate[] = "/tmp/kr_session_XXXXXX";
        ASSERT_NE(::mkdtemp(szTemplate), nullptr);
        mstrDir = szTemplate;
        mstrFile = mstrDir + "/project.kdp";
        PureCompoundFileStreamSource source;
        ASSERT_TRUE(source.Open(mstrFile, false));
        ASSERT_TRUE(Put(source, "first", "one"));
        ASSERT_TRUE(source.Close());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(mstrDir, ec);
    }
    // Only a path: the fixture does not create the folder. It lies below mstrDir, so TearDown also
    // clears it when a test stops before its close.
    std::string Folder() const { return mstrDir + "/folder"; }

    std::string mstrDir;
    std::string mstrFile;
};
} // namespace

// The rows run from no source at all to a source that is no project file. The memory image answers
// GetInPlace as well as GetMemory, so a non-null GetInPlace alone does not mean eInPlace.
TEST_F(ProjectFileSessionTest, KindsAndTheirViews)
{
    CompoundFileStreamSource folder(mstrFile, Folder());
    ASSERT_EQ(folder.Open(CompoundFileStreamSource::Create, false), CompoundFileStreamSource::NoError);
    PureCompoundFileStreamSource inPlace;
    ASSERT_TRUE(inPlace.Open(mstrFile, true));
    MemCompoundFileStreamSource memory;
    memory.Open();
    MemoryStreamSource other;

    const struct
    {
        // The sources are locals of the test; a session is handed a plain pointer and must not
        // delete it.
        DvStreamSource* pSource;
        Kind eKind;
        bool bFile;
        bool bReadOnly;
        bool bFolder;
        bool bInPlace;
        bool bMemory;
    } cases[] = {
        {nullptr, Kind::eNone, false, false, false, false, false},
        {&folder, Kind::eTempFolder, true, false, true, false, false},
        {&inPlace, Kind::eInPlace, true, true, false, true, false},
        {&memory, Kind::eMemory, true, false, false, true, true},
        {&other, Kind::eOther, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const ProjectFileSession session(c.pSource);
        const int k = static_cast<int>(c.eKind);
        EXPECT_EQ(session.GetKind(), c.eKind) << k;
        EXPECT_EQ(session.IsProjectFile(), c.bFile) << k;
        EXPECT_EQ(session.IsReadOnly(), c.bReadOnly) << k;
        EXPECT_EQ(session.GetFolder() != nullptr, c.bFolder) << k;
        EXPECT_EQ(session.GetInPlace() != nullptr, c.bInPlace) << k;
        EXPECT_EQ(session.GetMemory() != nullptr, c.bMemory) << k;
    }
    EXPECT_EQ(ProjectFileSession(&folder).GetProjectPath(), mstrFile);
    EXPECT_EQ(ProjectFileSession(nullptr).GetProjectPath(), "");
    EXPECT_TRUE(ProjectFileSession(&other).Close()) << "nothing to close";
    // With no file behind the source a commit has nothing to do, and that counts as done rather
    // than as an error.
    EXPECT_EQ(ProjectFileSession(&other).Commit(false), Commit::eDone);
    EXPECT_TRUE(ProjectFileSession(&folder).Close());
    EXPECT_FALSE(fs::exists(Folder())) << "a closed folder is removed";
}

TEST_F(ProjectFileSessionTest, AFolderReachesItsFileOnCommitOnlyWhenItChanged)
{
    CompoundFileStreamSource folder(mstrFile, Folder());
    ASSERT_EQ(folder.Open(CompoundFileStreamSource::Create, false), CompoundFileStreamSource::NoError);
    ProjectFileSession session(&folder);
    // Taken after the open, so that only a write by the commit could move the time.
    const auto before = fs::last_write_time(mstrFile);
    EXPECT_EQ(session.Commit(true), Commit::eDone);
    EXPECT_EQ(fs::last_write_time(mstrFile), before) << "nothing changed: the file is not written";

    ASSERT_TRUE(Put(folder, "second", "two"));
    EXPECT_EQ(Stored(mstrFile, "second"), "<none>") << "writes stay in the folder";
    EXPECT_EQ(session.Commit(true), Commit::eDone);
    EXPECT_EQ(Stored(mstrFile, "second"), "two");
    EXPECT_EQ(Stored(mstrFile, "first"), "one");
    // The commit clears the flag; left set, it would make the folder look changed to the next
    // commit.
    EXPECT_FALSE(folder.mbModified);
    EXPECT_TRUE(session.Close());
    EXPECT_EQ(Stored(mstrFile, "second"), "two") << "a close keeps what was committed";
}

TEST_F(ProjectFileSessionTest, AReadOnlyFolderWithChangesIsNotCommitted)
{
    CompoundFileStreamSource folder(mstrFile, Folder());
    ASSERT_EQ(folder.Open(CompoundFileStreamSource::Create, true), CompoundFileStreamSource::NoError);
    // Set by hand: nothing is written to the folder, and the flag alone stands for a pending
    // change. Both values of Commit's argument must then give eReadOnly, while Close still
    // succeeds.
    folder.mbModified = true;
    ProjectFileSession session(&folder);
    EXPECT_TRUE(session.IsReadOnly());
    EXPECT_EQ(session.Commit(true), Commit::eReadOnly);
    EXPECT_EQ(session.Commit(false), Commit::eReadOnly);
    EXPECT_TRUE(session.Close());
}

TEST_F(ProjectFileSessionTest, AnInPlaceFileIsCommittedAndClosed)
{
    PureCompoundFileStreamSource inPlace;
    ASSERT_TRUE(inPlace.Open(mstrFile, false));
    ASSERT_TRUE(Put(inPlace, "second", "two"));
    ProjectFileSession session(&inPlace);
    EXPECT_FALSE(session.IsReadOnly());
    EXPECT_EQ(session.Commit(false), Commit::eDone);
    // Read while inPlace is still open, so it is the commit, not the later close, that has put the
    // stream into the file.
    EXPECT_EQ(Stored(mstrFile, "second"), "two");
    EXPECT_TRUE(session.Close());
    EXPECT_EQ(Stored(mstrFile, "first"), "one");
}
