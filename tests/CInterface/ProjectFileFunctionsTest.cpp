// The project file through the modelling interface: recovery folders,
// opening on a temporary folder, save-as on both roads, enciphering and
// deciphering, with their codes, messages and failure paths.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"
#include "FileFaultDriver.h"
#include "ProjectFileFixture.h"
#include "dvstream/BlockFile.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRProject.h"

namespace kr_test_ProjectFileFunctionsTest
{

using namespace capi_test;

namespace
{
constexpr const char* kPassword = "Kaltra-Secret-42";
constexpr const char* kExtra = "extra_stream";

ModelInfo Descriptor(int iNumber)
{
    ModelInfo info;
    info.miModelNumber = iNumber;
    info.meModelType = 257;
    info.mstrName = 'M' + std::to_string(iNumber);
    info.miNumXColumns = 3;
    info.miNumObservations = 2;
    return info;
}

DataSetSpec Small()
{
    DataSetSpec spec;
    spec.mstrName = "small";
    spec.mVariables = {"a", "b", "c"};
    spec.mObservations = {"o1", "o2"};
    spec.mValues = {{1, 2, 3}, {4, 5, 6}};
    return spec;
}

std::string ReadBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every stream of a project file as it is on disk (read from a copy, so
// that a file open in this process is not shared), deciphered with the
// password when the file is enciphered. Empty when it cannot be read.
std::map<std::string, std::string> Streams(const std::string& strPath, const char* szPassword = nullptr)
{
    const std::string strCopy = strPath + ".read";
    std::ofstream(strCopy, std::ios::binary | std::ios::trunc) << ReadBytes(strPath);
    std::map<std::string, std::string> streams;
    {
        PureCompoundFileStreamSource source;
        if (source.Open(strCopy, true) && (!source.IsEncrypted() || source.SetPassword(szPassword ? szPassword : "")))
            if (const auto names = source.GetFileNames())
                for (const std::string& name : *names) {
                    auto in = source.GetIStream(name);
                    streams[name] = in ? std::string(std::istreambuf_iterator<char>(*in), {}) : "<unreadable>";
                }
    }
    fs::remove(strCopy);
    return streams;
}

KRProject* ProjectOf(KR_Project h)
{
    return KRHandleBase::Find<KRProject>(h);
}

// A stream written through the project's source and not saved: it waits in
// the temporary folder or in the in-place file's pending changes.
void WriteExtraStream(KR_Project h, const std::string& strBytes)
{
    DvStreamSource* pSource = ProjectOf(h)->GetSharedProject()->GetDataSource();
    ASSERT_NE(pSource, nullptr);
    auto out = pSource->GetOStream(kExtra);
    ASSERT_TRUE(out);
    *out << strBytes;
    out->flush();
}

bool HasExtraStream(KR_Project h)
{
    return ProjectOf(h)->GetSharedProject()->GetDataSource()->StreamExists(kExtra);
}

class ProjectFileFunctions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        fs::create_directories(mstrRoot);
        ::chmod(mstrRoot.c_str(), 0700);
        MakeProjectFile(mstrPath, [](KRXProject& project) {
            AddDataSet(project, 1, Small());
            AddModelInfo(project, Descriptor(1));
        });
    }
    void TearDown() override
    {
        for (KR_Project& h : mOpen)
            if (KRHandleBase::IsHandleValid(h))
                KR_CloseProject(&h);
    }

    KR_Project Track(KR_Project h)
    {
        mOpen.push_back(h);
        return h;
    }
    int Models(KR_Project h)
    {
        int n = -1;
        EXPECT_EQ(KR_GetNumberOfModels(h, &n), KR_OK) << LastError();
        return n;
    }
    bool Logged(const std::string& strText) const
    {
        for (const Line& l : Lines())
            if (l.first.find(strText) != std::string::npos)
                return true;
        return false;
    }
    // The names in the test's folder.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(mFolder.Root()))
            names.insert(e.path().filename().string());
        return names;
    }
    // The project opened in place on a file that can only be read (a
    // read-only source: file permissions do not bind the superuser).
    KR_Project OpenReadOnly()
    {
        auto pSource = std::make_shared<PureCompoundFileStreamSource>();
        EXPECT_TRUE(pSource->Open(mstrPath, true));
        if (pSource->IsEncrypted()) {
            EXPECT_TRUE(pSource->SetPassword(kPassword));
        }
        auto pProject = KRXProject::Create();
        EXPECT_TRUE(pProject->Init(pSource, false, {}));
        return Track(ToOpaque<KR_Project>(MakeProjectHandle(pProject).release()));
    }

    TestFolder mFolder;
    const std::string mstrPath = mFolder.Path("p.dkp");
    const std::string mstrRoot = mFolder.Path("root");
    std::vector<KR_Project> mOpen;
};
} // namespace

TEST_F(ProjectFileFunctions, CanRecoverLooksForTheFolderNamedAfterThePathAsWritten)
{
    // Paths and folder names from hashlib (tests/fixtures/capi/make_tempfolder_names.py).
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/capi/tempfolder_names.txt");
    std::string strLine;
    int nCases = 0;
    while (std::getline(in, strLine)) {
        const auto tab = strLine.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string strPath = strLine.substr(0, tab), strFolder = mstrRoot + "/" + strLine.substr(tab + 1);
        SCOPED_TRACE(strPath);
        int iCan = -1;
        ASSERT_EQ(KR_CanRecover(strPath.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
        EXPECT_EQ(iCan, 0);
        ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
        ASSERT_EQ(KR_CanRecover(strPath.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
        EXPECT_EQ(iCan, 1);
        fs::remove(strFolder);
        ++nCases;
    }
    EXPECT_EQ(nCases, 6);
}

TEST_F(ProjectFileFunctions, CanRecoverOnlyAPrivateFolderWithoutMarker)
{
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(mstrRoot, mstrPath);
    // A last-error text of another call, to see that each refusal replaces it.
    EXPECT_EQ(KR_SaveAs(nullptr, mstrPath.c_str()), KR_E_INVALID_PROJECT_HANDLE);
    const std::string strBefore = LastError();
    int iCan = -7;
    // The arguments: out untouched; the sink hears why, and so does the
    // last error.
    struct Refusal
    {
        const char* szPath;
        const char* szRoot;
        int* piOut;
        int iCode;
        const char* szReport;
    };
    const std::string strNoRoot = mFolder.Path("no-root");
    const Refusal refusals[] = {
        {mstrPath.c_str(), mstrRoot.c_str(), nullptr, KR_E_INVALID_PARAMETER, "not valid"},
        {nullptr, mstrRoot.c_str(), &iCan, KR_E_INVALID_PARAMETER, "not valid"},
        // No root is a root that does not exist; it is looked at first.
        {mstrPath.c_str(), nullptr, &iCan, KR_E_FILE_NOT_FOUND, "The temporary directory does not exist."},
        {nullptr, nullptr, &iCan, KR_E_FILE_NOT_FOUND, "The temporary directory does not exist."},
        {nullptr, strNoRoot.c_str(), &iCan, KR_E_FILE_NOT_FOUND, "The temporary directory does not exist."},
        {mstrPath.c_str(), strNoRoot.c_str(), &iCan, KR_E_FILE_NOT_FOUND, "The temporary directory does not exist."},
    };
    for (const Refusal& r : refusals) {
        Lines().clear();
        EXPECT_EQ(KR_CanRecover(r.szPath, r.szRoot, r.piOut), r.iCode);
        EXPECT_EQ(iCan, -7);
        EXPECT_TRUE(Logged(std::string("Exception in KR_CanRecover(): ")));
        EXPECT_TRUE(Logged(r.szReport));
        // The last error names the call and says why.
        EXPECT_NE(LastError(), strBefore);
        EXPECT_NE(LastError().find(r.szReport), std::string::npos) << LastError();
        EXPECT_TRUE(LastError().ends_with(":In KR_CanRecover()")) << LastError();
    }

    struct Case
    {
        const char* szWhat;
        std::function<void()> make;
        int iExpected;
    };
    const auto makeFolder = [&](mode_t mode) {
        ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(strFolder.c_str(), mode), 0);
    };
    const std::string strElsewhere = mFolder.Path("elsewhere");
    const Case cases[] = {
        {"no folder", [] {}, 0},
        {"private folder", [&] { makeFolder(0700); }, 1},
        {"folder others may read", [&] { makeFolder(0750); }, 0},
        {"folder others may enter", [&] { makeFolder(0701); }, 0},
        {"folder others may write", [&] { makeFolder(0777); }, 0},
        {"a file in its place", [&] { std::ofstream(strFolder) << "x"; }, 0},
        {"link to a private folder",
         [&] {
             fs::remove_all(strElsewhere);
             ASSERT_EQ(::mkdir(strElsewhere.c_str(), 0700), 0);
             fs::create_directory_symlink(strElsewhere, strFolder);
         },
         0},
        {"folder with the marker of a failed delete",
         [&] {
             makeFolder(0700);
             std::ofstream(strFolder + "/CouldNotDelete") << "";
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        fs::remove_all(strFolder);
        c.make();
        iCan = -7;
        ASSERT_EQ(KR_CanRecover(mstrPath.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
        EXPECT_EQ(iCan, c.iExpected);
        // The same file under another spelling has a folder of its own.
        const std::string strOther = mFolder.Root().string() + "/./p.dkp";
        iCan = -7;
        ASSERT_EQ(KR_CanRecover(strOther.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
        EXPECT_EQ(iCan, 0);
    }
    fs::remove_all(strFolder);
    // The folder of a project this process has open is not offered.
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    ASSERT_EQ(KR_CanRecover(mstrPath.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
    EXPECT_EQ(iCan, 0);
}

// A private folder that another user owns is neither offered nor taken up.
TEST_F(ProjectFileFunctions, AFolderOfAnotherUserIsNeverTakenUp)
{
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(mstrRoot, mstrPath);
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
    // Only the superuser can give a folder to another user.
    if (::chown(strFolder.c_str(), ::geteuid() + 4242, ::getegid()) != 0)
        GTEST_SKIP() << "a folder of another user cannot be made without the superuser's rights";
    int iCan = -7;
    ASSERT_EQ(KR_CanRecover(mstrPath.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
    EXPECT_EQ(iCan, 0);
    KR_Project h = nullptr;
    EXPECT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 1, mstrRoot.c_str(), nullptr, &h), KR_E_OPEN_PROJECT);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(fs::is_directory(strFolder));
    fs::remove_all(strFolder);
}

TEST_F(ProjectFileFunctions, ALeftOverFolderIsTakenUpOnlyWhenAskedFor)
{
    const std::string strFolder = CompoundFileStreamSource::GetTempFolderName(mstrRoot, mstrPath);
    // A run that ends without closing leaves its folder with what it wrote.
    const auto endedRun = [&] {
        KR_Project h = nullptr;
        ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
        EXPECT_FALSE(HasExtraStream(h));
        WriteExtraStream(h, "left behind");
        KRHandleBase::DeleteHandle(ProjectOf(h));
        ASSERT_TRUE(fs::is_directory(strFolder));
    };
    struct Case
    {
        const char* szWhat;
        int iRecover;
        bool bMarker;
        bool bTakenUp;
    };
    const Case cases[] = {
        {"recover 1", 1, false, true},
        {"recover 0", 0, false, false},
        {"recover 2", 2, false, false},
        {"recover -1", -1, false, false},
        {"recover 1, marker of a failed delete", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        endedRun();
        if (c.bMarker)
            std::ofstream(strFolder + "/CouldNotDelete") << "";
        int iCan = -1;
        ASSERT_EQ(KR_CanRecover(mstrPath.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
        EXPECT_EQ(iCan, c.bMarker ? 0 : 1);
        Lines().clear();
        KR_Project h = nullptr;
        ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), c.iRecover, mstrRoot.c_str(), nullptr, &h), KR_OK)
            << LastError();
        EXPECT_EQ(HasExtraStream(h), c.bTakenUp);
        EXPECT_EQ(Logged("OpenProject(): Recovered from temporary directory."), c.bTakenUp);
        EXPECT_EQ(Models(h), 1);
        EXPECT_FALSE(fs::exists(strFolder + "/CouldNotDelete"));
        ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
        EXPECT_FALSE(fs::exists(strFolder));
    }
}

TEST_F(ProjectFileFunctions, OpeningOnATemporaryFolderChecksItsArgumentsAndKeepsTheSlot)
{
    const std::string strMissing = mFolder.Path("missing.dkp"), strNoRoot = mFolder.Path("no-root");
    KR_Project h = nullptr;
    struct Refusal
    {
        const char* szPath;
        const char* szRoot;
        KR_Project* pSlot;
        int iCode;
    };
    const Refusal refusals[] = {
        {mstrPath.c_str(), mstrRoot.c_str(), nullptr, KR_E_INVALID_PARAMETER},
        {nullptr, mstrRoot.c_str(), &h, KR_E_INVALID_PARAMETER},
        {mstrPath.c_str(), nullptr, &h, KR_E_INVALID_PARAMETER},
        {mstrPath.c_str(), strNoRoot.c_str(), &h, KR_E_FILE_NOT_FOUND},
        {strMissing.c_str(), mstrRoot.c_str(), &h, KR_E_FILE_NOT_FOUND},
    };
    for (const Refusal& r : refusals)
        for (int iRecover : {0, 1}) {
            EXPECT_EQ(KR_OpenProjectTempDir(r.szPath, iRecover, r.szRoot, nullptr, r.pSlot), r.iCode);
            EXPECT_EQ(h, nullptr);
        }
    EXPECT_TRUE(fs::is_empty(mstrRoot));

    // A second open replaces the handle in the slot only once it is open.
    ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    const KR_Project hFirst = h;
    EXPECT_EQ(KR_OpenProjectTempDir(strMissing.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_E_FILE_NOT_FOUND);
    EXPECT_EQ(h, hFirst);
    EXPECT_EQ(Models(h), 1);
    // The same path again while its folder is in use: refused, the first
    // project keeps working.
    EXPECT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 1, mstrRoot.c_str(), nullptr, &h), KR_E_OPEN_PROJECT);
    EXPECT_EQ(h, hFirst);
    EXPECT_EQ(Models(h), 1);
    const std::string strSecond = mFolder.Path("second.dkp");
    fs::copy_file(mstrPath, strSecond);
    ASSERT_EQ(KR_OpenProjectTempDir(strSecond.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_NE(h, hFirst);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_FALSE(fs::exists(CompoundFileStreamSource::GetTempFolderName(mstrRoot, mstrPath)));
}

// A batch project opens in place and on a temporary folder, both times as a
// batch project handle; the handle the slot held goes once the new one is
// open.
TEST_F(ProjectFileFunctions, ABatchProjectOpensOnATemporaryFolder)
{
    const std::string strBatch = mFolder.Path("batch.dkp");
    MakeProjectFile(strBatch, [](KRXProject& project) {
        NCObservations& observations = project.GetObservations();
        observations.SetRawBatchID(observations.AddSecondaryID("Batch"));
        AddDataSet(project, 1, Small());
    });
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    const KR_Project hBefore = h;
    ASSERT_EQ(KR_OpenProjectTempDir(strBatch.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_NE(h, hBefore);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hBefore));
    EXPECT_TRUE(ProjectOf(h)->IsBatchProject());
    EXPECT_FALSE(fs::is_empty(mstrRoot));
    // The file is open in this process: a second open waits for its close.
    KR_Project hBatch = nullptr;
    EXPECT_EQ(KR_OpenProject(strBatch.c_str(), nullptr, &hBatch), KR_E_OPEN_PROJECT);
    EXPECT_EQ(hBatch, nullptr);
    ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
    ASSERT_EQ(KR_OpenProject(strBatch.c_str(), nullptr, &hBatch), KR_OK) << LastError();
    Track(hBatch);
    EXPECT_TRUE(ProjectOf(hBatch)->IsBatchProject());
}

TEST_F(ProjectFileFunctions, SaveAsInPlaceGoesOnWorkingOnTheNewFile)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    // The arguments.
    EXPECT_EQ(KR_SaveAs(nullptr, mstrPath.c_str()), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(KR_SaveAs(reinterpret_cast<KR_Project>(&h), mstrPath.c_str()), KR_E_INVALID_PROJECT_HANDLE);

    // Under its own path the project is saved where it is: the stream
    // waiting in the pending changes reaches the file.
    WriteExtraStream(h, "first");
    ASSERT_EQ(KR_SaveAs(h, mstrPath.c_str()), KR_OK) << LastError();
    EXPECT_EQ(Streams(mstrPath)[kExtra], "first");
    EXPECT_EQ(Names(), (std::set<std::string>{"p.dkp", "root"}));

    // Under a new path: the old file is closed with what is pending (it
    // is left as it was at the save-as), the new file has the same, and
    // only the new file is written from then on.
    WriteExtraStream(h, "second");
    const std::string strNew = mFolder.Path("q.dkp");
    ASSERT_EQ(KR_SaveAs(h, strNew.c_str()), KR_OK) << LastError();
    EXPECT_EQ(Streams(strNew)[kExtra], "second");
    EXPECT_EQ(Streams(mstrPath)[kExtra], "second");
    WriteExtraStream(h, "third");
    ASSERT_EQ(KR_Save(h), KR_OK) << LastError();
    EXPECT_EQ(Streams(strNew)[kExtra], "third");
    EXPECT_EQ(Streams(mstrPath)[kExtra], "second");
    EXPECT_EQ(Names(), (std::set<std::string>{"p.dkp", "q.dkp", "root"}));

    // Into a folder that is not there: code 1, nothing new on disk, and the
    // project goes on with the file it had.
    EXPECT_EQ(KR_SaveAs(h, mFolder.Path("nowhere/r.dkp").c_str()), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Could not copy the project.:In KR_SaveAs()");
    EXPECT_EQ(Names(), (std::set<std::string>{"p.dkp", "q.dkp", "root"}));
    WriteExtraStream(h, "fourth");
    ASSERT_EQ(KR_Save(h), KR_OK) << LastError();
    EXPECT_EQ(Streams(strNew)[kExtra], "fourth");
    EXPECT_EQ(Streams(mstrPath)[kExtra], "second");
    EXPECT_EQ(Models(h), 1);
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    ASSERT_EQ(KR_OpenProject(strNew.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_EQ(Models(h), 1);
}

// Without a path (null or empty) every road fails with code 1 and its own
// failure; the project goes on working on what it had.
TEST_F(ProjectFileFunctions, SaveAsWithoutAPathFailsWithTheFailureOfItsRoad)
{
    auto streams = Streams(mstrPath);
    const auto check = [&](KR_Project h, const std::string& strFailure) {
        for (const char* szPath : {static_cast<const char*>(nullptr), ""}) {
            SCOPED_TRACE(szPath ? "empty path" : "null path");
            EXPECT_EQ(KR_SaveAs(h, szPath), KR_E_UNKNOWN_EXCEPTION);
            EXPECT_EQ(LastError(), strFailure + ":In KR_SaveAs()");
            EXPECT_EQ(Names(), (std::set<std::string>{"p.dkp", "root"}));
            EXPECT_TRUE(Streams(mstrPath) == streams);
        }
    };
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    check(h, "Could not copy the project.");
    EXPECT_EQ(Models(h), 1);
    WriteExtraStream(h, "kept");
    ASSERT_EQ(KR_Save(h), KR_OK) << LastError();
    EXPECT_EQ(Streams(mstrPath)[kExtra], "kept");
    ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();

    const std::string strSaved = ReadBytes(mstrPath);
    ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    streams = Streams(mstrPath);
    check(h, "The project file ''\ncould not be opened.");
    EXPECT_EQ(Models(h), 1);
    EXPECT_TRUE(HasExtraStream(h));
    EXPECT_TRUE(ReadBytes(mstrPath) == strSaved);

    // A project held in memory.
    auto pSource = std::make_shared<MemCompoundFileStreamSource>();
    pSource->Open();
    auto pProject = KRXProject::Create();
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    const KR_Project hMemory = Track(ToOpaque<KR_Project>(MakeProjectHandle(pProject).release()));
    check(hMemory, "Could not save the project.");
    EXPECT_EQ(Models(hMemory), 0);
}

// The file of another project that this process has open is not replaced:
// the failure of the road, then why.
TEST_F(ProjectFileFunctions, SaveAsOverAnotherOpenProjectNamesTheFailureThenTheReason)
{
    const std::string strOther = mFolder.Path("b.dkp");
    MakeProjectFile(strOther, [](KRXProject& project) { AddDataSet(project, 1, Small()); });
    const std::string strOtherBytes = ReadBytes(strOther);
    KR_Project hOther = nullptr;
    ASSERT_EQ(KR_OpenProject(strOther.c_str(), nullptr, &hOther), KR_OK) << LastError();
    Track(hOther);
    const std::string strWhy =
        " The project '" + fs::canonical(strOther).string() + "' is open in this process and is not replaced.";
    for (const bool bTempFolder : {false, true}) {
        SCOPED_TRACE(bTempFolder ? "temporary folder" : "in place");
        KR_Project h = nullptr;
        ASSERT_EQ(bTempFolder ? KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h)
                              : KR_OpenProject(mstrPath.c_str(), nullptr, &h),
                  KR_OK)
            << LastError();
        const std::string strFailure = bTempFolder ? "The project file '" + strOther + "'\ncould not be opened."
                                                   : std::string("Could not copy the project.");
        EXPECT_EQ(KR_SaveAs(h, strOther.c_str()), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(), strFailure + strWhy + ":In KR_SaveAs()");
        EXPECT_TRUE(ReadBytes(strOther) == strOtherBytes);
        EXPECT_EQ(Models(h), 1);
        EXPECT_EQ(Models(hOther), 0);
        ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
    }
    EXPECT_TRUE(ReadBytes(strOther) == strOtherBytes);
}

TEST_F(ProjectFileFunctions, SaveAsOnATemporaryFolderMovesToTheFolderOfTheNewPath)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    const std::string strOldFolder = CompoundFileStreamSource::GetTempFolderName(mstrRoot, mstrPath);
    WriteExtraStream(h, "unsaved");
    const std::string strOldBytes = ReadBytes(mstrPath);

    // A failure: code 1, the project stays on its old file and folder.
    EXPECT_EQ(KR_SaveAs(h, mFolder.Path("nowhere/r.dkp").c_str()), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(LastError().find(":In KR_SaveAs()"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(strOldFolder));
    EXPECT_TRUE(HasExtraStream(h));
    EXPECT_EQ(Models(h), 1);
    EXPECT_EQ(ReadBytes(mstrPath), strOldBytes);

    const std::string strNew = mFolder.Path("t.dkp");
    const std::string strNewFolder = CompoundFileStreamSource::GetTempFolderName(mstrRoot, strNew);
    ASSERT_EQ(KR_SaveAs(h, strNew.c_str()), KR_OK) << LastError();
    EXPECT_TRUE(fs::is_directory(strNewFolder));
    EXPECT_FALSE(fs::exists(strOldFolder));
    EXPECT_EQ(ProjectOf(h)->GetSharedProject()->GetTempFolder(), strNewFolder);
    EXPECT_EQ(Streams(strNew)[kExtra], "unsaved");
    EXPECT_EQ(ReadBytes(mstrPath), strOldBytes);
    EXPECT_EQ(Models(h), 1);
    // The folder of the new path is in use; the old path's is free again.
    int iCan = -1;
    ASSERT_EQ(KR_CanRecover(strNew.c_str(), mstrRoot.c_str(), &iCan), KR_OK);
    EXPECT_EQ(iCan, 0);
    ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
    EXPECT_FALSE(fs::exists(strNewFolder));
    ASSERT_EQ(KR_OpenProject(strNew.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_EQ(Models(h), 1);
    EXPECT_TRUE(HasExtraStream(h));
}

// What a project opened through a temporary folder changed and did not save
// (a new model, the active model, the identities it handed out) is in the
// file the project is saved under.
TEST_F(ProjectFileFunctions, SaveAsOnATemporaryFolderTakesTheUnsavedProjectState)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    KR_Workset hWorkset = nullptr;
    ASSERT_NO_FATAL_FAILURE(NewDefaultWorkset(h, hWorkset));
    KR_IntVector hNumbers = nullptr;
    ASSERT_EQ(KR_CreateModel(hWorkset, 0, KR_PCA_X, &hNumbers), KR_OK) << LastError();
    ASSERT_EQ(KR_ClearIntVector(&hNumbers), KR_OK);
    ASSERT_EQ(KR_ReleaseWorkset(hWorkset), KR_OK);
    ASSERT_EQ(Models(h), 2);

    const int iActive = ProjectOf(h)->GetProject().GetActiveModel();
    EXPECT_EQ(iActive, 2);

    const std::string strNew = mFolder.Path("n.dkp");
    ASSERT_EQ(KR_SaveAs(h, strNew.c_str()), KR_OK) << LastError();
    // The identity the project hands out next; then let go without closing,
    // so that nothing more reaches the new file.
    const unsigned int uNext = ProjectOf(h)->GetProject().GenerateUniqueID();
    KRHandleBase::DeleteHandle(ProjectOf(h));
    ASSERT_EQ(KR_OpenProject(strNew.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_EQ(Models(h), 2);
    EXPECT_EQ(ProjectOf(h)->GetProject().GetActiveModel(), iActive);
    // No identity of the saved project is handed out a second time.
    EXPECT_EQ(ProjectOf(h)->GetProject().GenerateUniqueID(), uNext);
}

// A file at the target that cannot be written is kept: the save-as reports
// the failure of its road, then the reason.
TEST_F(ProjectFileFunctions, SaveAsOverAReadOnlyFileNamesTheFailureThenTheReason)
{
    const std::string strTarget = mFolder.Path("kept.dkp");
    std::ofstream(strTarget) << "kept";
    ASSERT_EQ(::chmod(strTarget.c_str(), 0444), 0);
    const std::string strWhy = " The file '" + strTarget + "' is read-only and is not replaced.:In KR_SaveAs()";
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    EXPECT_EQ(KR_SaveAs(h, strTarget.c_str()), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Could not copy the project." + strWhy);
    ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
    ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_EQ(KR_SaveAs(h, strTarget.c_str()), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The project file '" + strTarget + "'\ncould not be opened." + strWhy);
    EXPECT_EQ(ReadBytes(strTarget), "kept");
    EXPECT_EQ(Models(h), 1);
}

TEST_F(ProjectFileFunctions, EncipheringThenDecipheringRestoresEveryStream)
{
    const auto before = Streams(mstrPath);
    ASSERT_FALSE(before.empty());
    for (const bool bTempFolder : {false, true}) {
        SCOPED_TRACE(bTempFolder ? "temporary folder" : "in place");
        const auto open = [&](const char* szPassword, KR_Project* pSlot) {
            return bTempFolder ? KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), szPassword, pSlot)
                               : KR_OpenProject(mstrPath.c_str(), szPassword, pSlot);
        };
        KR_Project h = nullptr;
        ASSERT_EQ(open(nullptr, &h), KR_OK) << LastError();
        Track(h);
        EXPECT_EQ(KR_Decrypt(h), KR_E_PROJECT_NOT_ENCRYPTED);
        EXPECT_EQ(LastError(), "The project is not encrypted.:In Decrypt()");
        ASSERT_EQ(KR_Encrypt(h, kPassword), KR_OK) << LastError();
        // On disk at once: the file is enciphered and reads only with the password.
        int iEncrypted = 0;
        ASSERT_EQ(KR_IsProjectEncrypted(mstrPath.c_str(), &iEncrypted), KR_OK);
        EXPECT_EQ(iEncrypted, 1);
        EXPECT_EQ(Streams(mstrPath, kPassword), before);
        EXPECT_TRUE(Streams(mstrPath, "wrong").empty());
        EXPECT_EQ(KR_Encrypt(h, kPassword), KR_E_PROJECT_ALREADY_ENCRYPTED);
        EXPECT_EQ(LastError(), "The project is already encrypted, decrypt it first and then encrypt.:In Encrypt()");
        EXPECT_EQ(Models(h), 1);
        ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();

        // A wrong or missing password: 6. The folder of a refused attempt,
        // which deciphered nothing, waits in the root for the next open of
        // the path, which deletes it.
        for (const char* szWrong : {"wrong", "", static_cast<const char*>(nullptr)}) {
            EXPECT_EQ(open(szWrong, &h), KR_E_INVALID_PASSWORD);
            EXPECT_EQ(h, nullptr);
        }
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(mstrRoot))
            left.insert(e.path().string());
        EXPECT_EQ(left, bTempFolder
                            ? std::set<std::string>{CompoundFileStreamSource::GetTempFolderName(mstrRoot, mstrPath)}
                            : std::set<std::string>{});
        ASSERT_EQ(open(kPassword, &h), KR_OK) << LastError();
        Track(h);
        EXPECT_EQ(Models(h), 1);
        ASSERT_EQ(KR_Decrypt(h), KR_OK) << LastError();
        ASSERT_EQ(KR_IsProjectEncrypted(mstrPath.c_str(), &iEncrypted), KR_OK);
        EXPECT_EQ(iEncrypted, 0);
        EXPECT_EQ(KR_Decrypt(h), KR_E_PROJECT_NOT_ENCRYPTED);
        EXPECT_EQ(Models(h), 1);
        ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
        EXPECT_TRUE(fs::is_empty(mstrRoot));
        // Every stream byte for byte.
        EXPECT_EQ(Streams(mstrPath), before);
    }
    // The password appears in no message.
    for (const Line& l : Lines())
        EXPECT_EQ(l.first.find(kPassword), std::string::npos) << l.first;
    EXPECT_EQ(LastError().find(kPassword), std::string::npos);
}

TEST_F(ProjectFileFunctions, EncipheringAFileOpenInPlaceTakesItsPendingChanges)
{
    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    WriteExtraStream(h, "pending before the pass");
    ASSERT_EQ(KR_Encrypt(h, kPassword), KR_OK) << LastError();
    // Read from the disk while the project is still open.
    auto streams = Streams(mstrPath, kPassword);
    EXPECT_EQ(streams[kExtra], "pending before the pass");
    EXPECT_EQ(streams.size(), Streams(mstrPath, kPassword).size());
    // The project goes on working on the enciphered file.
    WriteExtraStream(h, "after the pass");
    ASSERT_EQ(KR_Save(h), KR_OK) << LastError();
    EXPECT_EQ(Streams(mstrPath, kPassword)[kExtra], "after the pass");
    ASSERT_EQ(KR_Decrypt(h), KR_OK) << LastError();
    EXPECT_EQ(Streams(mstrPath)[kExtra], "after the pass");
    EXPECT_EQ(Models(h), 1);
}

TEST_F(ProjectFileFunctions, EncryptionRefusesBadArgumentsAndReadOnlyFiles)
{
    KR_Project h = nullptr;
    EXPECT_EQ(KR_Encrypt(nullptr, kPassword), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(KR_Decrypt(nullptr), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(KR_Encrypt(reinterpret_cast<KR_Project>(&h), kPassword), KR_E_INVALID_PROJECT_HANDLE);
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK);
    Track(h);
    EXPECT_EQ(KR_Encrypt(h, nullptr), KR_E_INVALID_PARAMETER);
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);

    // A file opened read-only: 54 with the reason, the file stays as it was
    // and the project goes on reading it; for deciphering as well.
    for (const bool bEnciphered : {false, true}) {
        SCOPED_TRACE(bEnciphered ? "enciphered" : "plain");
        const std::string strBytes = ReadBytes(mstrPath);
        KR_Project hRead = OpenReadOnly();
        int iReadOnly = 0;
        ASSERT_EQ(KR_IsReadOnly(hRead, &iReadOnly), KR_OK);
        EXPECT_EQ(iReadOnly, 1);
        EXPECT_EQ(bEnciphered ? KR_Decrypt(hRead) : KR_Encrypt(hRead, kPassword), KR_E_ENCRYPT_PROJECT);
        EXPECT_EQ(LastError(), "Failed with the encryption. The project was opened read-only, since its file or the "
                               "folder that holds it cannot be written.:In " +
                                   std::string(bEnciphered ? "Decrypt()" : "Encrypt()"));
        EXPECT_EQ(ReadBytes(mstrPath), strBytes);
        EXPECT_EQ(Models(hRead), 1);
        ASSERT_EQ(KR_CloseProject(&hRead), KR_OK);
        if (!bEnciphered) {
            ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK);
            Track(h);
            ASSERT_EQ(KR_Encrypt(h, kPassword), KR_OK) << LastError();
            ASSERT_EQ(KR_CloseProject(&h), KR_OK);
        }
    }
}

// Every write, file sync and rename of a pass (and of committing the
// pending changes before it) failing once: 54, the file on disk as it was,
// nothing beside it, and the project still usable.
// A process killed while its cipher pass renames the complete new file over
// the project leaves that file beside it; the next open removes it (its
// process no longer runs) and finds the previous file intact.
TEST_F(ProjectFileFunctions, AKilledSaveLeavesAFileThatTheNextOpenRemoves)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string strBytes = ReadBytes(mstrPath);
    EXPECT_EXIT(
        {
            KR_Project h = nullptr;
            if (KR_OpenProject(mstrPath.c_str(), nullptr, &h) != KR_OK)
                _exit(1);
            auto* pSource =
                dynamic_cast<PureCompoundFileStreamSource*>(ProjectOf(h)->GetSharedProject()->GetDataSource());
            BlockFile* pFile = pSource ? pSource->GetCompoundFile().GetBlockFile() : nullptr;
            if (!pFile)
                _exit(2);
            pFile->SetReplaceFaultHookForTesting([](BlockFile::ReplaceStep eStep, std::uint32_t) {
                if (eStep == BlockFile::ReplaceStep::Rename)
                    std::raise(SIGKILL);
                return false;
            });
            KR_Encrypt(h, kPassword);
            _exit(3);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    std::vector<std::string> left;
    for (const std::string& strName : Names())
        if (strName.rfind("p.dkp.saving-", 0) == 0)
            left.push_back(strName);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ReadBytes(mstrPath), strBytes);

    KR_Project h = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
    Track(h);
    EXPECT_EQ(Names(), (std::set<std::string>{"p.dkp", "root"}));
    int iEncrypted = -1;
    EXPECT_EQ(KR_IsProjectEncrypted(mstrPath.c_str(), &iEncrypted), KR_OK);
    EXPECT_EQ(iEncrypted, 0);
}

TEST_F(ProjectFileFunctions, AFailedCipherPassLeavesThePreviousFile)
{
    struct Road
    {
        const char* szWhat;
        bool bEncrypt;
    };
    for (const Road road : {Road{"enciphering", true}, Road{"deciphering", false}}) {
        SCOPED_TRACE(road.szWhat);
        if (!road.bEncrypt) {
            KR_Project hPlain = nullptr;
            ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &hPlain), KR_OK);
            ASSERT_EQ(KR_Encrypt(hPlain, kPassword), KR_OK) << LastError();
            ASSERT_EQ(KR_CloseProject(&hPlain), KR_OK);
        }
        const std::string strBytes = ReadBytes(mstrPath);
        const auto streams = Streams(mstrPath, kPassword);
        KR_Project h = nullptr;
        const int runs = ForEachFileFault(
            [&] {
                if (h)
                    KR_CloseProject(&h);
                std::ofstream(mstrPath, std::ios::binary | std::ios::trunc) << strBytes;
                ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), road.bEncrypt ? nullptr : kPassword, &h), KR_OK);
            },
            [&] { return (road.bEncrypt ? KR_Encrypt(h, kPassword) : KR_Decrypt(h)) == KR_OK; },
            [&](bool ok, const FileFaultCase& fault) {
                EXPECT_EQ(Names(), (std::set<std::string>{"p.dkp", "root"}));
                // Only a failed sync of the folder after the rename leaves
                // the new file: reported, as the rename may not last.
                const bool bUnchanged = !ok && ReadBytes(mstrPath) == strBytes;
                if (!ok) {
                    EXPECT_TRUE(bUnchanged || fault.op == DvFileOps::Op::Fsync);
                    EXPECT_EQ(LastError(), std::string("Failed with the encryption.:In ") +
                                               (road.bEncrypt ? "Encrypt()" : "Decrypt()"));
                    // The project then refuses to go on: let it go, so that
                    // the file can be read on its own.
                    if (!bUnchanged && KR_CloseProject(&h) != KR_OK) {
                        KRHandleBase::DeleteHandle(ProjectOf(h));
                        h = nullptr;
                    }
                }
                int iEncrypted = -1;
                EXPECT_EQ(KR_IsProjectEncrypted(mstrPath.c_str(), &iEncrypted), KR_OK);
                EXPECT_EQ(iEncrypted, bUnchanged != road.bEncrypt ? 1 : 0);
                // Either way the file is complete: every stream as before.
                EXPECT_EQ(Streams(mstrPath, kPassword), streams);
                if (ok || bUnchanged) {
                    EXPECT_EQ(Models(h), 1);
                }
            });
        EXPECT_GE(runs, 3);
        if (h) {
            ASSERT_EQ(KR_CloseProject(&h), KR_OK);
        }
    }
}
} // namespace kr_test_ProjectFileFunctionsTest
