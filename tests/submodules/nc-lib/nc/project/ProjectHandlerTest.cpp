/*
 * Drives NCProjectHandler against real files: projects are created, saved, closed and opened
 * again, and the tests compare the reopened state, the error texts and the temporary folders left
 * on disk. The fixture points TMPDIR into its own directory before a test touches the handler,
 * which lets FolderOf name the folder the handler will use for a path. Projects must be closed
 * before that directory is deleted, and TearDown keeps this order. The last test does without the
 * fixture, because it replaces the process-wide handler.
 */
#include <gtest/gtest.h>
#include "Unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dvstream/CompoundFile.h"
#include "dvstream/TempFolderSource.h"

#include "nc/project/NCProjectSignals.h"
#include "nc/project/ProjectHandler.h"
#include "nc/util/NCError.h"

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"

namespace fs = std::filesystem;
using namespace ProjectTest;

namespace
{
// A private folder for the project files and, through TMPDIR, for the
// handler's temporary folders.
class ProjectHandlerTest : public ::testing::Test
{
protected:
    // The fixture's members, mHandler among them, are built before SetUp runs. The handler
    // therefore has to look up TMPDIR when it needs a folder; a value kept from its construction
    // would miss the one set here.
    void SetUp() override
    {
        char szTemplate[] = "/tmp/kr_handler_XXXXXX";
        ASSERT_NE(::mkdtemp(szTemplate), nullptr);
        mstrDir = szTemplate;
        mstrTemp = mstrDir + "/tmp";
        fs::create_directory(mstrTemp);
        const char* szOld = std::getenv("TMPDIR");
        // Copied at once, since the setenv below may invalidate the pointer getenv returned.
        mstrOldTmp = szOld ? szOld : "";
        // Tells an unset variable from an empty one, so that TearDown can unset it instead of
        // leaving it set to nothing.
        mbHadTmp = szOld != nullptr;
        ::setenv("TMPDIR", mstrTemp.c_str(), 1);
    }
    void TearDown() override
    {
        // First, while the temporary folders of projects a test left open still exist.
        mHandler.NCCloseAllProjects();
        if (mbHadTmp)
            ::setenv("TMPDIR", mstrOldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(mstrDir, ec);
    }
    std::string Path(const std::string& strName) const { return mstrDir + "/" + strName; }
    // Computes the name only, without touching the disk, so tests can check that a folder is
    // absent or plant something in its place.
    std::string FolderOf(const std::string& strPath) const
    {
        return CompoundFileStreamSource::GetTempFolderName(mstrTemp, strPath);
    }

    NCProjectHandler mHandler{FullProjectServices()};
    std::string mstrDir;
    std::string mstrTemp;
    std::string mstrOldTmp;
    bool mbHadTmp = false;
};
} // namespace

TEST_F(ProjectHandlerTest, CreateSaveCloseAndReopen)
{
    const std::string strPath = Path("First.kdp");
    auto pProject = mHandler.NCCreateProject(strPath.c_str());
    ASSERT_NE(pProject, nullptr);
    EXPECT_EQ(pProject->GetName(), "First");
    EXPECT_EQ(mHandler.NCGetProject(pProject->GetProjectID()), pProject);
    // An ID no registered project has gives null, not an error.
    EXPECT_EQ(mHandler.NCGetProject(pProject->GetProjectID() + 1), nullptr);
    // A marker value: finding it after the reopen shows that the project's content went through
    // the file.
    pProject->SetClassNames({"kept"});
    ASSERT_TRUE(mHandler.NCSaveProject(pProject));
    const unsigned int uID = pProject->GetProjectID();
    EXPECT_TRUE(mHandler.NCCloseProject(*pProject, false));
    EXPECT_TRUE(mHandler.NCGetProjects().empty());
    EXPECT_FALSE(fs::exists(FolderOf(strPath)));
    // Drops the test's own reference. The close above needs the object, but the reopened project
    // has to be a new one read from the file.
    pProject.reset();

    auto pReopened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
    ASSERT_NE(pReopened, nullptr);
    // The ID is part of what is saved, so it survives the reopen.
    EXPECT_EQ(pReopened->GetProjectID(), uID);
    EXPECT_EQ(pReopened->GetClassNames(), (std::vector<std::string>{"kept"}));
    // An equivalent path finds the registered project; no second folder.
    const std::string strOther = mstrDir + "/./sub/../First.kdp";
    // The directory has to exist for the path to resolve: the system looks up "sub" before it
    // applies the "..".
    fs::create_directory(Path("sub"));
    EXPECT_EQ(mHandler.NCOpenProject(strOther.c_str(), nullptr).lock(), pReopened);
    EXPECT_EQ(mHandler.NCGetProjects().size(), 1u);
    EXPECT_FALSE(fs::exists(FolderOf(strOther)));
}

// The project's own Save succeeds and yet the names are gone after the reopen: it does not by
// itself reach the project file, which the handler's NCSaveProject writes.
TEST_F(ProjectHandlerTest, ClosingWithoutSavingDiscardsTheChanges)
{
    const std::string strPath = Path("Discard.kdp");
    auto pProject = mHandler.NCCreateProject(strPath.c_str());
    ASSERT_TRUE(mHandler.NCSaveProject(pProject));
    pProject->SetClassNames({"lost"});
    ASSERT_TRUE(pProject->Save());
    mHandler.NCCloseProject(*pProject, false);
    auto pReopened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
    ASSERT_NE(pReopened, nullptr);
    EXPECT_TRUE(pReopened->GetClassNames().empty());
    // Closing a project the handler does not hold answers true.
    auto pLoose = NCProject::Create(FullProjectServices());
    EXPECT_TRUE(mHandler.NCCloseProject(*pLoose, false));
}

TEST_F(ProjectHandlerTest, ErrorsOfCreatingAndOpening)
{
    const std::string strPath = Path("Exists.kdp");
    {
        // The inner scope closes the stream, so the bytes are in the file before the handler looks
        // at it.
        std::ofstream f(strPath);
        f << "not a project";
    }
    try {
        mHandler.NCCreateProject(strPath.c_str());
        // Reached only when nothing was thrown; without it a create that wrongly succeeds would
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The project " + strPath + " already exists.");
    }
    std::ifstream in(strPath);
    std::string strContent;
    std::getline(in, strContent);
    // The refused create must leave the existing file as it was, not truncate it.
    EXPECT_EQ(strContent, "not a project");

    // An empty path names nothing that exists: it is no file to open.
    for (const char* szPath : {"", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(szPath ? "empty" : "null");
        try {
            mHandler.NCCreateProject(szPath);
            ADD_FAILURE();
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), "The project could not be opened.");
        }
    }

    const std::string strMissing = Path("Missing.kdp");
    try {
        mHandler.NCOpenProject(strMissing.c_str(), nullptr);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The project '" + strMissing + "' does not exist.");
    }
    // This file exists but holds no project, so the open fails later than for a missing path. The
    // checks below make sure that such a failure leaves neither a registered project nor a
    // temporary folder.
    EXPECT_THROW(mHandler.NCOpenProject(strPath.c_str(), nullptr), NCError);
    EXPECT_TRUE(mHandler.NCGetProjects().empty());
    EXPECT_FALSE(fs::exists(FolderOf(strPath)));
}

TEST_F(ProjectHandlerTest, LeftOverFolderOfThisUserIsRemovedAnythingElseRefused)
{
    const std::string strPath = Path("Left.kdp");
    auto pProject = mHandler.NCCreateProject(strPath.c_str());
    ASSERT_TRUE(mHandler.NCSaveProject(pProject));
    mHandler.NCCloseProject(*pProject, false);

    // The stale folder must sit at exactly the name the handler will choose, which it derives from
    // the resolved path. fs::canonical needs an existing file, hence the save above.
    const std::string strFolder = FolderOf(fs::canonical(strPath).string());
    // Mode 0700 and this user's ownership make it pass for a folder left behind by an earlier run.
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
    std::ofstream(strFolder + "/stale") << "x";
    auto pOpened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
    ASSERT_NE(pOpened, nullptr);
    EXPECT_FALSE(fs::exists(strFolder + "/stale"));
    // The close also removes the folder and so frees its name; the link below could not be created
    // over an existing entry.
    mHandler.NCCloseProject(*pOpened, false);

    // A link at the folder's name is never followed nor removed.
    const std::string strTarget = Path("victim");
    fs::create_directory(strTarget);
    std::ofstream(strTarget + "/keep") << "x";
    fs::create_directory_symlink(strTarget, strFolder);
    try {
        mHandler.NCOpenProject(strPath.c_str(), nullptr);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_NE(Text(e).find("is in use by somebody else"), std::string::npos) << Text(e);
    }
    // Both ends are checked: the target keeps its content and the link itself stays.
    EXPECT_TRUE(fs::exists(strTarget + "/keep"));
    EXPECT_TRUE(fs::is_symlink(strFolder));
    // fs::remove deletes the link, not the directory it points to, and frees the name for the next
    // case.
    fs::remove(strFolder);
    // A folder others may write to is not taken for ours.
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0777), 0);
    ::chmod(strFolder.c_str(), 0777);
    // The separate chmod is needed because mkdir's mode passes through the umask: with a umask of
    // 022, 0777 becomes 0755, and others could not write to the folder.
    EXPECT_THROW(mHandler.NCOpenProject(strPath.c_str(), nullptr), NCError);
    EXPECT_TRUE(fs::exists(strFolder));
}

TEST_F(ProjectHandlerTest, EncryptedFileNeedsTheRightPassword)
{
    const std::string strPath = Path("Secret.kdp");
    auto pProject = mHandler.NCCreateProject(strPath.c_str());
    ASSERT_TRUE(mHandler.NCSaveProject(pProject));
    mHandler.NCCloseProject(*pProject, false);
    pProject.reset();
    {
        // Encrypted directly through the file class while no project is open on it, and closed
        // again so that the handler can open it.
        CompoundFile file;
        ASSERT_EQ(file.Open(strPath, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_EQ(file.Encrypt("right"), DvStreamE::Success);
        file.Close();
    }
    // A missing password and a wrong one are told apart by their texts, so a caller can ask for
    // one or report the other.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "The project is encrypted and must be opened with the correct password"},
        {"wrong", "The provided password is incorrect."},
    };
    for (const auto& [szPassword, szError] : cases) {
        try {
            mHandler.NCOpenProject(strPath.c_str(), szPassword);
            ADD_FAILURE() << szError;
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), szError);
        }
    }
    // Comes after two refused attempts on the same path, so it also shows that a refusal leaves
    // nothing behind that blocks the next open.
    auto pOpened = mHandler.NCOpenProject(strPath.c_str(), "right").lock();
    EXPECT_NE(pOpened, nullptr);
}

TEST_F(ProjectHandlerTest, WriteProtectedFileOpensReadOnly)
{
    const std::string strPath = Path("Protected.kdp");
    auto pProject = mHandler.NCCreateProject(strPath.c_str());
    ASSERT_TRUE(mHandler.NCSaveProject(pProject));
    mHandler.NCCloseProject(*pProject, false);
    ASSERT_EQ(::chmod(strPath.c_str(), 0444), 0);
    // As a user the file's mode binds (the superuser writes to it).
    kr_test::RunUnprivileged({mstrDir}, [&] {
        auto pOpened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
        ASSERT_NE(pOpened, nullptr);
        EXPECT_TRUE(pOpened->GetDataSource()->IsReadOnly());
    });
    // A writable file opens for writing, and a change is saved into it.
    ASSERT_EQ(::chmod(strPath.c_str(), 0644), 0);
    kr_test::RunUnprivileged({mstrDir}, [&] {
        auto pOpened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
        ASSERT_NE(pOpened, nullptr);
        EXPECT_FALSE(pOpened->GetDataSource()->IsReadOnly());
        pOpened->SetClassNames({"saved"});
        EXPECT_TRUE(mHandler.NCSaveProject(pOpened));
        // Closed without saving and opened again, so the names compared below come from the file,
        // not from the object that was changed.
        mHandler.NCCloseProject(*pOpened, false);
        pOpened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
        ASSERT_NE(pOpened, nullptr);
        EXPECT_EQ(pOpened->GetClassNames(), std::vector<std::string>{"saved"});
    });
}

// A project made without a path has no file until it is saved under a name.
TEST_F(ProjectHandlerTest, InMemoryProjectSavedAsAFile)
{
    auto pProject = mHandler.NCCreateProject();
    ASSERT_NE(pProject, nullptr);
    pProject->SetClassNames({"mem"});
    const std::string strPath = Path("FromMemory.kdp");
    ASSERT_TRUE(mHandler.NCSaveProjectAs(pProject, strPath.c_str(), false));
    // The false discards nothing here: the names are already in the file written by the call
    // above.
    mHandler.NCCloseProject(*pProject, false);
    auto pOpened = mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
    ASSERT_NE(pOpened, nullptr);
    EXPECT_EQ(pOpened->GetClassNames(), (std::vector<std::string>{"mem"}));
    // Saved under a new name, the project moves to the new file.
    const std::string strCopy = Path("Copy.kdp");
    ASSERT_TRUE(mHandler.NCSaveProjectAs(pOpened, strCopy.c_str(), true));
    // The name follows the file, without directory and extension: Copy.kdp gives "Copy".
    EXPECT_EQ(pOpened->GetName(), "Copy");
    EXPECT_TRUE(fs::exists(strCopy));
}

// The process-wide handler: made on first use (without services: the host
// installs its own handler for projects that predict), replaced by the
// host's, whose projects get the host's services; the default handler goes
// with its registry.
TEST(ProjectHandlerInstance, MadeOnFirstUseAndReplacedByTheHostsOwn)
{
    NCProjectHandler* pDefault = NCProjectHandler::Instance();
    ASSERT_NE(pDefault, nullptr);
    EXPECT_EQ(NCProjectHandler::Instance(), pDefault);
    EXPECT_EQ(pDefault->GetGeneralOptions()->GetEWMAType(), 0);
    int nCreated = 0;
    // Scoped, because the callback refers to the local nCreated: the connection ends with the
    // test, before a later project could call into a dead variable.
    boost::signals2::scoped_connection created = NCSignals::ConnectProjectCreated([&](NCProject&) { ++nCreated; });
    // Weak on purpose: a shared pointer held here would keep the project alive and hide whether
    // the default handler let go of it.
    std::weak_ptr<NCProject> registered = pDefault->NCCreateProject();
    EXPECT_EQ(nCreated, 1);
    ASSERT_FALSE(registered.expired());
    EXPECT_EQ(registered.lock()->GetServices().mpPredictionEngine, nullptr);

    {
        NCProjectHandler own(FullProjectServices());
        NCProjectHandler::SetInstance(&own);
        EXPECT_EQ(NCProjectHandler::Instance(), &own);
        // Installing the host's handler has already destroyed the default one's projects, without
        // an explicit close.
        EXPECT_TRUE(registered.expired());
        const auto pProject = NCProjectHandler::Instance()->NCCreateProject();
        EXPECT_NE(pProject->GetServices().mpPredictionEngine, nullptr);
        // The project was made through Instance(), yet it is counted in own: both are the same
        // handler.
        EXPECT_EQ(own.NCGetProjects().size(), 1u);
        EXPECT_TRUE(own.NCCloseAllProjects());
        EXPECT_TRUE(own.NCGetProjects().empty());
        // Must come before the end of the block: own is a local, and the process-wide pointer
        // would otherwise outlive it.
        NCProjectHandler::SetInstance(nullptr);
    }
    // A new default once the host's handler is gone.
    ASSERT_NE(NCProjectHandler::Instance(), nullptr);
    // The new default starts with an empty registry; nothing is carried over from the first
    // default or from the host's handler.
    EXPECT_TRUE(NCProjectHandler::Instance()->NCGetProjects().empty());
}
