// Opening a project in place and through a temporary folder, the version
// and password checks with their codes, and saving under a new name with the
// old file restored whenever a step fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "ThrownError.h"
#include "Unprivileged.h"
#include "CapiTestUtil.h"
#include "FileFaultDriver.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRProjectFunctions.h"
#include "handles/KRErrorException.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectVersion.h"
#include "utl/scope_exit.h"

using namespace capi_test;
namespace fs = std::filesystem;

namespace
{
class OpenProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("kr_capi_open_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir / "tmp");
        CaptureMessages();
    }
    void TearDown() override
    {
        KRUtilities::SaveAsStepHook() = nullptr;
        for (KRProject* p : mHandles)
            KRHandleBase::DeleteHandle(p);
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }

    std::string Path(const std::string& strName) const { return (mDir / strName).string(); }
    std::string Root() const { return (mDir / "tmp").string(); }

    // A new project file; iFileVersion other than 0 rewrites its version
    // record with that file version; strLock locks it; edit changes the
    // project before it is saved.
    std::string MakeProject(const std::string& strName, int iFileVersion = 0, const std::string& strLock = "",
                            bool bVersionRecord = true, const std::function<void(KRXProject&)>& edit = {})
    {
        const std::string strPath = Path(strName);
        {
            MemCompoundFileStreamSource empty;
            empty.Open();
            EXPECT_TRUE(empty.Save(strPath));
        }
        auto pSource = std::make_shared<PureCompoundFileStreamSource>();
        EXPECT_TRUE(pSource->Open(strPath, false));
        auto pProject = KRXProject::Create();
        EXPECT_TRUE(pProject->Init(pSource, true, {}));
        if (edit)
            edit(*pProject);
        EXPECT_TRUE(pProject->Save());
        if (iFileVersion != 0 || !strLock.empty()) {
            ProjectVersion version;
            if (!strLock.empty())
                version.SetLockPassWord(strLock, "locked");
            if (iFileVersion != 0)
                version.SetLastModified(static_cast<std::uint16_t>(iFileVersion));
            auto pOut = pSource->GetOStream(ProjectVersion::GetVersionInfoStreamName());
            *pOut << version;
        }
        if (!bVersionRecord)
            pSource->DeleteSource(ProjectVersion::GetVersionInfoStreamName());
        pProject.reset();
        pSource->Close();
        return strPath;
    }

    void ReleaseKept()
    {
        for (KRProject* p : mHandles)
            KRHandleBase::DeleteHandle(p);
        mHandles.clear();
    }

    KRProject* Keep(KRProject* p)
    {
        if (p)
            mHandles.push_back(p);
        return p;
    }

    // A project of file strName whose save under strNew fails after its own
    // file was closed, so that it is left without an open file; the text of
    // the failure.
    std::string SaveAsLosingTheFile(const std::string& strName, const std::string& strNew, KRProject*& rp)
    {
        const std::string strPath = MakeProject(strName);
        rp = nullptr;
        if (KRUtilities::OpenProject(strPath.c_str(), nullptr, &rp) != 0)
            return "not opened";
        Keep(rp);
        auto pProject = rp->GetSharedProject();
        auto* pSource = dynamic_cast<PureCompoundFileStreamSource*>(pProject->GetDataSource());
        KRUtilities::SaveAsStepHook() = [](const char* s) {
            return std::string(s) != "save" && std::string(s) != "reopen";
        };
        const std::string strText =
            ThrownText<Exception>([&] { KRUtilities::SaveAs(pProject, pSource, Path(strNew).c_str()); });
        KRUtilities::SaveAsStepHook() = nullptr;
        return strText;
    }

    bool Logged(const std::string& strText) const
    {
        for (const Line& l : Lines())
            if (l.first.find(strText) != std::string::npos)
                return true;
        return false;
    }

    fs::path mDir;
    std::vector<KRProject*> mHandles;
};

KRProject* const kUntouched = reinterpret_cast<KRProject*>(0x1);
} // namespace

TEST_F(OpenProjectTest, InPlaceCodesInTheOrderOfTheChecks)
{
    KRProject* p = kUntouched;
    EXPECT_EQ(KRUtilities::OpenProject(Path("missing.kdp").c_str(), nullptr, &p), 5);
    EXPECT_EQ(p, kUntouched);
    // The report shows the canonical path, which a missing file has none of.
    EXPECT_TRUE(LoggedAsLast("KRProject::OpenProject(): Can't open the project, project path invalid: "));
    EXPECT_FALSE(Logged("missing.kdp"));
    // So does the validity check, also for a path through an existing folder.
    for (const std::string& strMissing :
         {Path("missing.kdp"), mDir.string() + "/../" + mDir.filename().string() + "/missing.kdp"}) {
        Lines().clear();
        int iValid = -1;
        EXPECT_EQ(KR_IsProjectValid(strMissing.c_str(), nullptr, &iValid), KR_E_FILE_NOT_FOUND) << strMissing;
        EXPECT_EQ(iValid, 0);
        EXPECT_TRUE(LoggedAsLast("KRProject::IsProjectValid(): Can't open the project, project path invalid: "))
            << strMissing;
        EXPECT_FALSE(Logged("missing.kdp")) << strMissing;
    }
    EXPECT_EQ(KRUtilities::OpenProject(mDir.string().c_str(), nullptr, &p), 3);
    EXPECT_TRUE(Logged("GetStreamSource(): Open data source failed."));
    EXPECT_EQ(p, kUntouched);

    const std::string strOld = MakeProject("old.kdp", 5);
    const std::string strNew = MakeProject("new.kdp", 14);
    const std::string strNone = MakeProject("none.kdp", 0, "", false);
    Lines().clear();
    const std::string strIncompatible =
        "This project has been created or modified by a version that is not compatible with this software";
    EXPECT_EQ(KRUtilities::OpenProject(strOld.c_str(), nullptr, &p), 7);
    EXPECT_TRUE(Logged(strIncompatible));
    EXPECT_EQ(LastError(), strIncompatible + ":In KRProject::OpenProject");
    EXPECT_EQ(KRUtilities::OpenProject(strNew.c_str(), nullptr, &p), 7);
    EXPECT_EQ(LastError(), strIncompatible + ":In KRProject::OpenProject");
    // The host reads the same reason from its own call.
    KR_Project h = nullptr;
    EXPECT_EQ(KR_OpenProject(strOld.c_str(), nullptr, &h), KR_E_INVALID_PROJECT_VERSION);
    EXPECT_EQ(LastError(), strIncompatible + ":In KR_OpenProject()");
    EXPECT_EQ(h, nullptr);
    int iValid = -1;
    EXPECT_EQ(KR_IsProjectValid(strNew.c_str(), nullptr, &iValid), KR_E_INVALID_PROJECT_VERSION);
    EXPECT_EQ(LastError(), strIncompatible + ":In KR_IsProjectValid()");
    EXPECT_EQ(iValid, 0);
    Lines().clear();
    EXPECT_EQ(KRUtilities::OpenProject(strNone.c_str(), nullptr, &p), 7);
    EXPECT_FALSE(Logged("not compatible"));
    EXPECT_EQ(p, kUntouched);

    const std::string strGood = MakeProject("good.kdp");
    ASSERT_EQ(KRUtilities::OpenProject(strGood.c_str(), nullptr, &p), 0);
    Keep(p);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(ToOpaque<KR_Project>(p)));
    EXPECT_EQ(KRUtilities::OpenProject(strGood.c_str(), nullptr, nullptr), 8);
}

// Opening into a slot that holds an open project closes and deletes that
// project first; a value that names no live handle is just overwritten.
TEST_F(OpenProjectTest, OpeningIntoTheSlotOfAnOpenProjectClosesIt)
{
    const std::string strPath = MakeProject("slot.kdp");
    const std::string strOther = MakeProject("other.kdp");
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(strOther.c_str(), nullptr, &h), KR_OK) << LastError();
    const KR_Project hFirst = h;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &h), KR_OK) << LastError();
    EXPECT_NE(h, hFirst);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));
    const KR_Project hSecond = h;
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    EXPECT_EQ(h, nullptr);
    h = hSecond; // released: names no live handle
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &h), KR_OK) << LastError();
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));
    EXPECT_EQ(KR_CloseProject(&h), KR_OK);
}

// A project whose observations carry a batch series opens, on both roads,
// to the handle of a batch project; any other to a plain project handle.
TEST_F(OpenProjectTest, BatchProjectsGetTheBatchProjectHandle)
{
    const std::string strBatch = MakeProject("batch.kdp", 0, "", true, [](KRXProject& project) {
        NCObservations& observations = project.GetObservations();
        observations.SetRawBatchID(observations.AddSecondaryID("Batch"));
        EXPECT_TRUE(project.IsBatch());
    });
    const std::string strPlain = MakeProject("plain.kdp");
    for (const bool bTempFolder : {false, true}) {
        SCOPED_TRACE(bTempFolder);
        for (const auto& [strPath, bBatch] : {std::pair{strBatch, true}, std::pair{strPlain, false}}) {
            KRProject* p = nullptr;
            ASSERT_EQ(bTempFolder ? KRUtilities::OpenProject(strPath.c_str(), false, Root().c_str(), nullptr, &p)
                                  : KRUtilities::OpenProject(strPath.c_str(), nullptr, &p),
                      0);
            EXPECT_EQ(p->IsBatchProject(), bBatch) << strPath;
            EXPECT_EQ(dynamic_cast<KRBatchProject*>(p) != nullptr, bBatch) << strPath;
            // Prediction rows are screened for missing values in every
            // project opened here, batch projects too.
            EXPECT_TRUE(p->GetSharedProject()->GetPredictionPipeSwitch()) << strPath;
            EXPECT_EQ(KRHandleBase::Find<KRProject>(ToOpaque<KR_Project>(p)), p);
            KRHandleBase::DeleteHandle(p);
        }
    }
}

TEST_F(OpenProjectTest, CipherAndLockPasswords)
{
    const std::string strSecret = MakeProject("secret.kdp");
    {
        CompoundFile file;
        ASSERT_EQ(file.Open(strSecret, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_EQ(file.Encrypt("right"), DvStreamE::Success);
        file.Close();
    }
    KRProject* p = kUntouched;
    EXPECT_EQ(KRUtilities::OpenProject(strSecret.c_str(), nullptr, &p), 6);
    EXPECT_TRUE(Logged("KRProject::OpenProject(): The project is encrypted and the supplied password is invalid."));
    EXPECT_EQ(KRUtilities::OpenProject(strSecret.c_str(), "wrong", &p), 6);
    EXPECT_EQ(p, kUntouched);
    ASSERT_EQ(KRUtilities::OpenProject(strSecret.c_str(), "right", &p), 0);
    Keep(p);

    const std::string strLocked = MakeProject("locked.kdp", 0, "Pa55");
    for (const char* szBad : {static_cast<const char*>(nullptr), "", "other"}) {
        Lines().clear();
        EXPECT_EQ(KRUtilities::OpenProject(strLocked.c_str(), szBad, &p), 6);
        EXPECT_TRUE(Logged(
            "Exception in CheckPassword(): The project is password protected and the entered password is invalid."));
    }
    ASSERT_EQ(KRUtilities::OpenProject(strLocked.c_str(), "Pa55", &p), 0);
    // A file is opened once in a process: closed before it opens again.
    KRHandleBase::DeleteHandle(p);
    // The lock password is compared without regard to letter case.
    ASSERT_EQ(KRUtilities::OpenProject(strLocked.c_str(), "pA55", &p), 0);
    Keep(p);
    // The validity test without opening for work.
    int iFlag = -1;
    EXPECT_EQ(KR_IsProjectValid(strLocked.c_str(), "Pa55", &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 1);
    EXPECT_EQ(KR_IsProjectValid(strLocked.c_str(), "other", &iFlag), KR_E_INVALID_PASSWORD);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_IsProjectValid(strSecret.c_str(), "wrong", &iFlag), KR_E_INVALID_PASSWORD);
    EXPECT_EQ(KR_IsProjectValid(MakeProject("v14.kdp", 14).c_str(), nullptr, &iFlag), KR_E_INVALID_PROJECT_VERSION);
}

// Files of versions 6 to 13 open; others are refused with the version
// code, by KR_OpenProject and KR_IsProjectValid alike. A batch project of
// file version 8 (its short batch-level recipes expanded as it is read)
// opens through the C interface.
TEST_F(OpenProjectTest, FileVersionsSixToThirteenOpen)
{
    for (const int iVersion : {5, 6, 8, 12, 13, 14}) {
        SCOPED_TRACE(iVersion);
        const std::string strPath = MakeProject('v' + std::to_string(iVersion) + ".kdp", iVersion);
        const KR_ErrorCode eExpected = iVersion >= 6 && iVersion <= 13 ? KR_OK : KR_E_INVALID_PROJECT_VERSION;
        int iValid = -1;
        EXPECT_EQ(KR_IsProjectValid(strPath.c_str(), nullptr, &iValid), eExpected);
        EXPECT_EQ(iValid, eExpected == KR_OK ? 1 : 0);
        KR_Project hProject = nullptr;
        EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), eExpected) << LastError();
        if (hProject) {
            EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
        }
    }
    const std::string strMilk = Path("milk_v8.dkp");
    fs::copy_file(std::string(KR_TEST_DATA_DIR) + "/batchlevel/milk_v8.dkp", strMilk);
    KR_Project hMilk = nullptr;
    ASSERT_EQ(KR_OpenProject(strMilk.c_str(), nullptr, &hMilk), KR_OK) << LastError();
    int nDatasets = 0;
    EXPECT_EQ(KR_GetNumberOfDatasets(hMilk, &nDatasets), KR_OK);
    EXPECT_GT(nDatasets, 0);
    EXPECT_EQ(KR_CloseProject(&hMilk), KR_OK);
}

TEST_F(OpenProjectTest, ReadOnlyFallback)
{
    const std::string strPath = MakeProject("ro.kdp");
    ASSERT_EQ(::chmod(strPath.c_str(), 0444), 0);
    // As a user the file's mode binds (the superuser could write it).
    kr_test::RunUnprivileged({mDir.string()}, [&] {
        KRProject* p = nullptr;
        ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), nullptr, &p), 0);
        Keep(p);
        EXPECT_TRUE(Logged("User information: GetStreamSource(): The project is opened as ReadOnly."));
    });
}

TEST(TempFolderNames, AreMd5OfThePathAsGiven)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/capi/tempfolder_names.txt");
    std::string strLine;
    int n = 0;
    while (std::getline(in, strLine)) {
        const auto tab = strLine.find('\t');
        ASSERT_NE(tab, std::string::npos);
        EXPECT_EQ(CompoundFileStreamSource::GetTempFolderName("/r", strLine.substr(0, tab)),
                  "/r/" + strLine.substr(tab + 1));
        ++n;
    }
    EXPECT_EQ(n, 6);
}

TEST_F(OpenProjectTest, TemporaryFolderRoad)
{
    const std::string strPath = MakeProject("temp.kdp");
    KRProject* p = kUntouched;
    EXPECT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, Path("no-root").c_str(), nullptr, &p), 5);
    EXPECT_EQ(LastError(), "The temporary directory does not exist.:In KRProject::OpenProject");
    EXPECT_EQ(KRUtilities::OpenProject(Path("none.kdp").c_str(), false, Root().c_str(), nullptr, &p), 5);
    EXPECT_EQ(p, kUntouched);

    ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, Root().c_str(), nullptr, &p), 0);
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(Root(), strPath);
    EXPECT_EQ(p->GetSharedProject()->GetTempFolder(), strFolder);
    struct stat st;
    ASSERT_EQ(::lstat(strFolder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // A second open of the same path while the folder is in use is refused
    // and the folder stays.
    KRProject* p2 = kUntouched;
    EXPECT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, Root().c_str(), nullptr, &p2), 3);
    EXPECT_EQ(KRUtilities::OpenProject(strPath.c_str(), true, Root().c_str(), nullptr, &p2), 3);
    EXPECT_EQ(p2, kUntouched);
    EXPECT_TRUE(fs::exists(strFolder));

    // Released: the folder is left for recovery, and taken over when asked.
    KRHandleBase::DeleteHandle(p);
    ASSERT_TRUE(fs::exists(strFolder));
    Lines().clear();
    ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), true, Root().c_str(), nullptr, &p), 0);
    EXPECT_TRUE(Logged("User information: OpenProject(): Recovered from temporary directory."));
    KRHandleBase::DeleteHandle(p);
    // Without recovery a left-over folder is deleted and unpacked afresh.
    std::ofstream(fs::path(strFolder) / "left-over") << "x";
    Lines().clear();
    ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, Root().c_str(), nullptr, &p), 0);
    Keep(p);
    EXPECT_FALSE(Logged("Recovered"));
    EXPECT_FALSE(fs::exists(fs::path(strFolder) / "left-over"));
}

// A file the block file refuses: the open through a temporary folder names
// the file, then the block file's reason.
TEST_F(OpenProjectTest, TemporaryFolderRoadNamesTheFileThenTheReason)
{
    const std::string strText = Path("text.kdp");
    std::ofstream(strText, std::ios::binary) << "x1,x2\n1,2\n";
    KR_Project h = nullptr;
    EXPECT_EQ(KR_OpenProjectTempDir(strText.c_str(), 0, Root().c_str(), nullptr, &h), KR_E_OPEN_PROJECT);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(LastError(), "The project file '" + fs::canonical(strText).string() +
                               "'\ncould not be opened. The file is not a project file: it is not a compound "
                               "file.:In KR_OpenProjectTempDir()");
}

// A failed open through a temporary folder leaves the folder it made for the
// next open of the path, which takes it over (recovery asked) or deletes it.
// Only a folder unpacked from an enciphered file whose password was
// accepted goes at once: it may hold the file's streams in the clear.
TEST_F(OpenProjectTest, AFailedOpenOnATemporaryFolderLeavesItsFolderForTheNextOpen)
{
    const std::string strLocked = MakeProject("locked.kdp", 0, "Pa55");
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(Root(), strLocked);
    KR_Project h = nullptr;
    EXPECT_EQ(KR_OpenProjectTempDir(strLocked.c_str(), 0, Root().c_str(), "other", &h), KR_E_INVALID_PASSWORD);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(fs::is_directory(strFolder));
    Lines().clear();
    ASSERT_EQ(KR_OpenProjectTempDir(strLocked.c_str(), 1, Root().c_str(), "Pa55", &h), KR_OK) << LastError();
    EXPECT_TRUE(Logged("User information: OpenProject(): Recovered from temporary directory."));
    ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
    EXPECT_FALSE(fs::exists(strFolder));

    const std::string strOld = MakeProject("old.kdp", 5);
    const std::string strOldFolder = CompoundFileStreamSource::GetTempFolderName(Root(), strOld);
    EXPECT_EQ(KR_OpenProjectTempDir(strOld.c_str(), 0, Root().c_str(), nullptr, &h), KR_E_INVALID_PROJECT_VERSION);
    ASSERT_TRUE(fs::is_directory(strOldFolder));
    std::ofstream(fs::path(strOldFolder) / "left-over") << "x";
    EXPECT_EQ(KR_OpenProjectTempDir(strOld.c_str(), 0, Root().c_str(), nullptr, &h), KR_E_INVALID_PROJECT_VERSION);
    EXPECT_FALSE(fs::exists(fs::path(strOldFolder) / "left-over"));

    // Enciphered with another text than its lock password: the cipher takes
    // the password, the lock refuses it.
    const std::string strSecret = MakeProject("secret.kdp", 0, "lock");
    {
        CompoundFile file;
        ASSERT_EQ(file.Open(strSecret, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_EQ(file.Encrypt("right"), DvStreamE::Success);
        file.Close();
    }
    const std::string strSecretFolder = CompoundFileStreamSource::GetTempFolderName(Root(), strSecret);
    EXPECT_EQ(KR_OpenProjectTempDir(strSecret.c_str(), 0, Root().c_str(), "right", &h), KR_E_INVALID_PASSWORD);
    EXPECT_FALSE(fs::exists(strSecretFolder));
    // A password the cipher refuses deciphered nothing: the folder stays.
    EXPECT_EQ(KR_OpenProjectTempDir(strSecret.c_str(), 0, Root().c_str(), "wrong", &h), KR_E_INVALID_PASSWORD);
    EXPECT_TRUE(fs::is_directory(strSecretFolder));
    EXPECT_EQ(h, nullptr);
}

TEST_F(OpenProjectTest, FolderOfAnotherOwnerOrOpenToOthersIsNeverTakenOverOrDeleted)
{
    const std::string strPath = MakeProject("shared.kdp");
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(Root(), strPath);
    fs::create_directories(strFolder);
    ::chmod(strFolder.c_str(), 0777);
    std::ofstream(fs::path(strFolder) / "keep") << "x";
    KRProject* p = kUntouched;
    for (bool bRecover : {false, true}) {
        EXPECT_EQ(KRUtilities::OpenProject(strPath.c_str(), bRecover, Root().c_str(), nullptr, &p), 3);
        EXPECT_TRUE(fs::exists(fs::path(strFolder) / "keep"));
    }
    // A link in the folder's place is refused as well, and left alone.
    fs::remove_all(strFolder);
    fs::create_directories(mDir / "elsewhere");
    fs::create_directory_symlink(mDir / "elsewhere", strFolder);
    EXPECT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, Root().c_str(), nullptr, &p), 3);
    EXPECT_TRUE(fs::is_symlink(strFolder));
    EXPECT_TRUE(fs::exists(mDir / "elsewhere"));
    EXPECT_EQ(p, kUntouched);
}

TEST_F(OpenProjectTest, SaveAsInPlaceSucceedsAndEveryFailedStepRestoresTheOldFile)
{
    const std::string strPath = MakeProject("a.kdp");
    const std::string strNew = Path("b.kdp");
    for (const char* szStep : {"copy", "open", "save"}) {
        // The project of the step before is closed: a file opens once.
        ReleaseKept();
        KRProject* p = nullptr;
        ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), nullptr, &p), 0);
        Keep(p);
        auto pProject = p->GetSharedProject();
        auto* pSource = dynamic_cast<PureCompoundFileStreamSource*>(pProject->GetDataSource());
        ASSERT_NE(pSource, nullptr);
        const std::string strFailing = szStep;
        KRUtilities::SaveAsStepHook() = [&](const char* s) { return strFailing != s; };
        try {
            KRUtilities::SaveAs(pProject, pSource, strNew.c_str());
            ADD_FAILURE() << szStep;
        } catch (const Exception& e) {
            const std::string strText = e.Why(std::locale::classic());
            EXPECT_EQ(strText, strFailing == "copy"   ? "Could not copy the project."
                               : strFailing == "open" ? "Could not open the new project."
                                                      : "Could not save the project.");
        }
        KRUtilities::SaveAsStepHook() = nullptr;
        EXPECT_FALSE(fs::exists(strNew)) << szStep;
        // Nothing of the save is left beside the target.
        for (const auto& entry : fs::directory_iterator(fs::path(strNew).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find("b.kdp.saving-"), std::string::npos) << szStep;
        // Back on the old file, read-write: it saves.
        EXPECT_EQ(pSource->GetStreamFileName(), strPath);
        EXPECT_TRUE(pProject->HasOpenFile());
        EXPECT_TRUE(pProject->Save()) << szStep;
    }
    ReleaseKept();
    KRProject* p = nullptr;
    ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), nullptr, &p), 0);
    Keep(p);
    auto pProject = p->GetSharedProject();
    auto* pSource = dynamic_cast<PureCompoundFileStreamSource*>(pProject->GetDataSource());
    ASSERT_TRUE(KRUtilities::SaveAs(pProject, pSource, strNew.c_str()));
    EXPECT_EQ(pSource->GetStreamFileName(), fs::canonical(strNew).string());
    EXPECT_TRUE(pProject->Save());
    int iFlag = 0;
    EXPECT_EQ(KR_IsProjectValid(strNew.c_str(), nullptr, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 1);
    // File names are case-sensitive here: a path that differs from the
    // project's file only in letter case is another file, and the project
    // is saved there, not in place.
    const std::string strUpper = Path("B.kdp");
    ASSERT_TRUE(KRUtilities::SaveAs(pProject, pSource, strUpper.c_str()));
    EXPECT_EQ(pSource->GetStreamFileName(), fs::canonical(strUpper).string());
    EXPECT_TRUE(fs::exists(strNew));
    iFlag = 0;
    EXPECT_EQ(KR_IsProjectValid(strUpper.c_str(), nullptr, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 1);
}

TEST_F(OpenProjectTest, SaveAsThatCannotReopenTheOldFileLeavesNoOpenFileAndLaterCallsGetACode)
{
    KRProject* p = nullptr;
    EXPECT_EQ(SaveAsLosingTheFile("a.kdp", "b.kdp", p), "Could not save the project.");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->GetSharedProject()->HasOpenFile());
    try {
        p->GetProject();
        ADD_FAILURE();
    } catch (const KRErrorException& e) {
        EXPECT_EQ(e.GetErrorCode(), KR_E_OPEN_PROJECT);
    }
}

// A project left without its file answers the content queries with code 3:
// the script query leaves 0 in its out-parameter, the reduction queries
// leave theirs as they were.
TEST_F(OpenProjectTest, ContentQueriesOfAProjectWithoutItsFile)
{
    KRProject* p = nullptr;
    EXPECT_EQ(SaveAsLosingTheFile("q.kdp", "r.kdp", p), "Could not save the project.");
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(p->GetSharedProject()->HasOpenFile());
    const auto h = ToOpaque<KR_Project>(p);
    int iScripts = 7;
    EXPECT_EQ(KR_ProjectHasPythonScripts(h, &iScripts), KR_E_OPEN_PROJECT);
    EXPECT_EQ(iScripts, 0);
    for (auto* query : {&KR_IsProjectReduced, &KR_AreDatasetsRemoved, &KR_AreResidualsRemoved}) {
        int iFlag = 7;
        EXPECT_EQ(query(h, &iFlag), KR_E_OPEN_PROJECT);
        EXPECT_EQ(iFlag, 7);
    }
}

TEST_F(OpenProjectTest, SaveAsInMemorySavesTheProjectFirstAndReportsAFailedWrite)
{
    auto pSource = std::make_shared<MemCompoundFileStreamSource>();
    pSource->Open();
    auto pProject = KRXProject::Create();
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    const std::string strTarget = Path("mem.kdp");
    ASSERT_TRUE(KRUtilities::SaveAs(pProject, pSource.get(), strTarget.c_str()));
    int iFlag = 0;
    EXPECT_EQ(KR_IsProjectValid(strTarget.c_str(), nullptr, &iFlag), KR_OK);
    try {
        KRUtilities::SaveAs(pProject, pSource.get(), Path("no-folder/mem.kdp").c_str());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Could not save the project.");
    }
    EXPECT_FALSE(fs::exists(Path("no-folder")));
}

TEST_F(OpenProjectTest, SaveAsThroughATemporaryFolder)
{
    const std::string strPath = MakeProject("t.kdp");
    const std::string strNew = Path("u.kdp");
    KRProject* p = nullptr;
    ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, Root().c_str(), nullptr, &p), 0);
    Keep(p);
    auto pProject = p->GetSharedProject();
    auto* pSource = dynamic_cast<CompoundFileStreamSource*>(pProject->GetDataSource());
    ASSERT_NE(pSource, nullptr);
    const std::string strOldFolder = pSource->GetDirectoryName();
    // The write fails: nothing changes.
    KRUtilities::SaveAsStepHook() = [](const char* s) { return std::string(s) != "write"; };
    EXPECT_EQ(ThrownText<Exception>([&] { KRUtilities::SaveAs(pProject, pSource, strNew.c_str()); }),
              "Could not read/write to/from disk!");
    EXPECT_EQ(pSource->GetDirectoryName(), strOldFolder);
    // The reopen on the new file fails: back on the old file, new file kept.
    KRUtilities::SaveAsStepHook() = [](const char* s) { return std::string(s) != "reopen"; };
    try {
        KRUtilities::SaveAs(pProject, pSource, strNew.c_str());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Could not open the new project.");
    }
    EXPECT_EQ(pSource->GetCompoundFileName(), strPath);
    EXPECT_TRUE(fs::exists(strNew));
    EXPECT_TRUE(pProject->HasOpenFile());
    KRUtilities::SaveAsStepHook() = nullptr;
    // Success: the old folder is gone, the new one is named after the new path.
    ASSERT_TRUE(KRUtilities::SaveAs(pProject, pSource, strNew.c_str()));
    EXPECT_FALSE(fs::exists(strOldFolder));
    EXPECT_EQ(fs::path(pSource->GetDirectoryName()),
              fs::path(CompoundFileStreamSource::GetTempFolderName(Root(), strNew) + "/"));
    EXPECT_TRUE(KRUtilities::IsTempFolderInUse(pSource->GetDirectoryName()));
    EXPECT_FALSE(KRUtilities::IsTempFolderInUse(strOldFolder));

    // A folder left on disk for the next path by an earlier run: the new
    // file is written, but the project goes on with its file in a folder
    // unpacked afresh.
    const std::string strNext = Path("v.kdp");
    const std::string strLeftOver = CompoundFileStreamSource::GetTempFolderName(Root(), strNext);
    fs::create_directories(strLeftOver);
    EXPECT_EQ(ThrownText<Exception>([&] { KRUtilities::SaveAs(pProject, pSource, strNext.c_str()); }),
              "Could not open the new project.");
    EXPECT_EQ(pSource->GetCompoundFileName(), strNew);
    EXPECT_TRUE(fs::exists(strNext));
    EXPECT_TRUE(pProject->HasOpenFile());
    EXPECT_TRUE(pProject->Save());
    fs::remove_all(strLeftOver);

    // Neither the new nor the old file can be unpacked again (a folder
    // appears where the old one was): the project is left without a file.
    const std::string strCurrent = CompoundFileStreamSource::GetTempFolderName(Root(), strNew);
    KRUtilities::SaveAsStepHook() = [&](const char* s) {
        if (std::string(s) != "reopen")
            return true;
        fs::create_directories(strCurrent);
        return false;
    };
    EXPECT_EQ(ThrownText<Exception>([&] { KRUtilities::SaveAs(pProject, pSource, strNext.c_str()); }),
              "KALTRA-R has encountered an unrecoverable error while copying the project\nand must close. Check "
              "that the disk is not full, that you have write\npermissions in the directory '" +
                  fs::canonical(Root()).string() +
                  "' and remove any directories\nin the directory whose name starts with '_KF_' before continue "
                  "using KALTRA-R.");
    KRUtilities::SaveAsStepHook() = nullptr;
    EXPECT_FALSE(pProject->HasOpenFile());
    EXPECT_TRUE(fs::exists(strNew));
}

// Save-as over a file that is already at the target, with every write, file
// sync and rename failing once: a failure reports an error and leaves the
// target as it was; the project is back on its own file, which still opens;
// nothing is left beside either file.
TEST_F(OpenProjectTest, SaveAsOverAnExistingFileSurvivesEveryFileSystemFailure)
{
    const std::string strPath = MakeProject("a.kdp");
    const std::string strOriginal = [&] {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string strNew = Path("b.kdp");
    const std::string strOlder = "an older file at the target";
    const auto read = [](const std::string& s) {
        std::ifstream in(s, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(mDir))
            names.insert(e.path().filename().string());
        return names;
    };
    KRProject* p = nullptr;
    std::shared_ptr<KRXProject> pProject;
    PureCompoundFileStreamSource* pSource = nullptr;
    const int runs = ForEachFileFault(
        [&] {
            pSource = nullptr;
            pProject.reset();
            for (KRProject* q : mHandles)
                KRHandleBase::DeleteHandle(q);
            mHandles.clear();
            std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strOriginal;
            std::ofstream(strNew, std::ios::binary | std::ios::trunc) << strOlder;
            ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), nullptr, &p), 0);
            Keep(p);
            pProject = p->GetSharedProject();
            pSource = dynamic_cast<PureCompoundFileStreamSource*>(pProject->GetDataSource());
            ASSERT_NE(pSource, nullptr);
        },
        [&] {
            try {
                return KRUtilities::SaveAs(pProject, pSource, strNew.c_str());
            } catch (const Exception&) {
                return false;
            }
        },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_EQ(files(), (std::set<std::string>{"a.kdp", "b.kdp", "tmp"}));
            int iValid = 0;
            EXPECT_EQ(KR_IsProjectValid(strPath.c_str(), nullptr, &iValid), KR_OK);
            EXPECT_EQ(iValid, 1);
            if (ok) {
                EXPECT_EQ(pSource->GetStreamFileName(), fs::canonical(strNew).string());
                EXPECT_EQ(KR_IsProjectValid(strNew.c_str(), nullptr, &iValid), KR_OK);
                EXPECT_EQ(iValid, 1);
            } else {
                EXPECT_EQ(read(strNew), strOlder);
                EXPECT_EQ(pSource->GetStreamFileName(), strPath);
            }
        });
    EXPECT_GE(runs, 4);
    pSource = nullptr;
    pProject.reset();
}
