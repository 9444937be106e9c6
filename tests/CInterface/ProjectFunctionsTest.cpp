// The project functions as a host uses them: open, list, read the model
// records, save, close and reopen; the codes of open and close, the buffer
// rule, the encryption test, the content queries, and the save and close
// failures that must not be reported as success.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "Unprivileged.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRDataset.h"
#include "handles/KRUtilities.h"

using namespace capi_test;

namespace
{
// Fills a descriptor record directly, with no model fitted behind it. The type decides two of the
// counts: 257 gets no Y column, and only 8 gets an orthogonal component, so Descriptor(3, 8,
// "opls") has one of each.
ModelInfo Descriptor(int iNumber, std::uint16_t uType, const std::string& strDescription)
{
    ModelInfo info;
    info.miModelNumber = iNumber;
    info.meModelType = uType;
    // The right operand is a std::string, so this joins text and gives "M1" for number 1; it does
    // not add to the character code.
    info.mstrName = 'M' + std::to_string(iNumber);
    info.mstrDescription = strDescription;
    info.miNumXColumns = 10;
    info.miNumYColumns = uType == 257 ? 0 : 1;
    info.miNumObservations = 442;
    info.miNumPredictiveComponents = 2;
    info.miNumXOrthogonal = uType == 8 ? 1 : 0;
    // Above 2147483647, the largest signed 32-bit value, so a creation time narrowed to that type
    // on its way to the host would come back changed.
    info.muCreationTime = 3000000000u;
    return info;
}

// Two rows of three values, matching the two observations and three variables. Its names differ
// from those of the diabetes dataset, so a snapshot shows which dataset each part came from.
DataSetSpec SmallSpec()
{
    DataSetSpec spec;
    spec.mstrName = "Batch 7";
    spec.mVariables = {"a", "b", "y"};
    spec.mObservations = {"o1", "o2"};
    spec.mValues = {{1, 2, 3}, {4, -99, 6}};
    spec.mYColumns = {2};
    spec.mQualitative = {{1, {"low", "high"}}};
    return spec;
}

class ProjectFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override { CaptureMessages(); }
    // Closes what a test left open, also after a failed ASSERT. This runs before the fixture's
    // members are destroyed, so the projects are closed while mFolder still exists.
    void TearDown() override
    {
        // The list holds copies of the handles. A test that closes its own variable sets that
        // variable to null but leaves the copy here stale, hence the validity check before each
        // close.
        for (KR_Project& h : mOpen)
            if (KRHandleBase::IsHandleValid(h))
                KR_CloseProject(&h);
    }

    // The main-road project: the diabetes dataset, a small one and three
    // model descriptors (PCA-X, PLS, OPLS).
    std::string MakeMainProject(const std::string& strName = "Plant A.dkp")
    {
        // Only the file is made here; the caller opens it. The descriptors carry the edge cases of
        // the record test: the text "Untitled", which is reported as empty, and 200 bytes of text,
        // which is more than the record holds.
        const std::string strPath = mFolder.Path(strName);
        MakeProjectFile(strPath, [](KRXProject& project) {
            AddDataSet(project, 1, DiabetesSpec());
            AddDataSet(project, 2, SmallSpec());
            AddModelInfo(project, Descriptor(1, 257, "Untitled"));
            AddModelInfo(project, Descriptor(2, 2, std::string(200, 'd')));
            AddModelInfo(project, Descriptor(3, 8, "opls"));
        });
        return strPath;
    }

    // Opens without a password and registers the handle for TearDown. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value; after a failed open the
    // test goes on with a null handle.
    KR_Project Open(const std::string& strPath)
    {
        KR_Project h = nullptr;
        EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &h), KR_OK) << LastError();
        mOpen.push_back(h);
        return h;
    }

    // Finds the text anywhere within a captured line, whatever its position in the log. Lines of
    // earlier calls count too, so a test that asks about one call clears Lines() just before it.
    bool Logged(const std::string& strText) const
    {
        for (const Line& l : Lines())
            if (l.first.find(strText) != std::string::npos)
                return true;
        return false;
    }

    TestFolder mFolder;
    // Handles that TearDown has to consider. A test that opens a project by another way than
    // Open() must add the handle itself.
    std::vector<KR_Project> mOpen;
};

// Everything a host reads from a project, to compare before and after a save.
struct Snapshot
{
    // The names and value rows of all datasets are appended one after another in index order, so a
    // change in the order of the datasets makes two snapshots differ as well.
    std::vector<int> mModels, mDatasets;
    std::vector<std::string> mModelNames, mDatasetNames, mObservationNames;
    std::vector<std::vector<float>> mValues;

    // Compares member by member and the floats exactly, with no tolerance: a save that altered a
    // value by rounding would be noticed. A NaN in mValues would make even equal reads differ.
    bool operator==(const Snapshot&) const = default;
};

// Walks models and datasets by index, which starts at 1, and turns each index into the number that
// the other calls take. The vector handles are cleared here once their contents are copied; the
// dataset handles are left to the project, which ends them when it closes.
Snapshot Read(KR_Project h)
{
    Snapshot s;
    int n = 0;
    EXPECT_EQ(KR_GetNumberOfModels(h, &n), KR_OK);
    for (int i = 1; i <= n; ++i) {
        int iModel = 0;
        EXPECT_EQ(KR_GetModelNumberFromIndex(h, i, &iModel), KR_OK);
        s.mModels.push_back(iModel);
        KR_ModelInfo info;
        EXPECT_EQ(KR_GetModelInfo(h, iModel, &info), KR_OK);
        s.mModelNames.push_back(info.szModelName);
    }
    EXPECT_EQ(KR_GetNumberOfDatasets(h, &n), KR_OK);
    for (int i = 1; i <= n; ++i) {
        int iDataset = 0;
        EXPECT_EQ(KR_GetDatasetNumberFromIndex(h, i, &iDataset), KR_OK);
        s.mDatasets.push_back(iDataset);
        KR_Dataset hDataset = nullptr;
        EXPECT_EQ(KR_GetDataset(h, iDataset, &hDataset), KR_OK);
        char sz[64];
        EXPECT_EQ(KR_GetDataSetName(hDataset, sz, sizeof sz), KR_OK);
        s.mDatasetNames.push_back(sz);
        KR_StringVector hNames = nullptr;
        EXPECT_EQ(KR_GetDataSetObservationNames(hDataset, 1, &hNames), KR_OK);
        for (const std::string& str : Strings(hNames))
            s.mObservationNames.push_back(str);
        // Must follow the loop above, which reads the names through this handle.
        KR_ClearStringVector(&hNames);
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_GetDataSetVariables(hDataset, nullptr, &hTable), KR_OK);
        for (const auto& row : capi_test::ReadTable(hTable).mValues)
            s.mValues.push_back(row);
        KR_ClearVectorData(&hTable);
    }
    return s;
}
} // namespace

TEST_F(ProjectFunctionsTest, HostOpensListsSavesClosesAndReopensTheSameProject)
{
    const std::string strPath = MakeMainProject();
    KR_Project h = Open(strPath);
    char szName[32];
    ASSERT_EQ(KR_GetProjectName(h, szName, sizeof szName), KR_OK);
    EXPECT_STREQ(szName, "Plant A");
    int iFlag = -1;
    EXPECT_EQ(KR_IsReadOnly(h, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);

    const Snapshot before = Read(h);
    EXPECT_EQ(before.mModels, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(before.mDatasets, (std::vector<int>{1, 2}));
    EXPECT_EQ(before.mDatasetNames, (std::vector<std::string>{"diabetes", "Batch 7"}));
    // 442 observations of the diabetes dataset plus 2 of the small one; the first and last name
    // then show that the datasets were read in the order of their numbers.
    ASSERT_EQ(before.mObservationNames.size(), 444u);
    EXPECT_EQ(before.mObservationNames.front(), "p1");
    EXPECT_EQ(before.mObservationNames.back(), "o2");

    ASSERT_EQ(KR_Save(h), KR_OK) << LastError();
    EXPECT_EQ(KR_IsProjectDirty(h, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);
    // The close clears h, so the reopened project gets a variable of its own and the comparison
    // below can only be served by the file.
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    EXPECT_EQ(h, nullptr);

    KR_Project h2 = Open(strPath);
    EXPECT_EQ(Read(h2), before);
}

TEST_F(ProjectFunctionsTest, ModelInfoRecordLayoutTypesAndTexts)
{
    // Hosts read the record by its binary layout. A field added, removed or resized before the
    // creation time moves it away from byte 416 and stops the build here, before a host could read
    // wrong bytes.
    static_assert(offsetof(KR_ModelInfo, tCreationTime) == 416);
    static_assert(sizeof(KR_ModelInfo) == 440);
    KR_Project h = Open(MakeMainProject());

    KR_ModelInfo info;
    // A nonzero fill, so that a field the call leaves unwritten shows up as garbage; in a zeroed
    // record the checks for 0 below would pass by accident.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(KR_GetModelInfo(h, 1, &info), KR_OK);
    EXPECT_EQ(info.eModelType, 1); // combined type 257
    EXPECT_STREQ(info.szModelName, "M1");
    EXPECT_STREQ(info.szDescription, ""); // stored "Untitled"
    EXPECT_EQ(info.tCreationTime, 3000000000LL);
    EXPECT_EQ(info.iNumXVariables, 10);
    EXPECT_EQ(info.iNumYVariables, 0);
    EXPECT_EQ(info.iNumObservations, 442);
    EXPECT_EQ(info.iNumPredictiveComponents, 2);
    EXPECT_EQ(info.bIsBatchEvolutionModel, 0);
    EXPECT_EQ(info.bIsBatchLevelModel, 0);

    ASSERT_EQ(KR_GetModelInfo(h, 2, &info), KR_OK);
    // Stored as type 2 and reported as 6, while 8 stays 8: the type in the file and the type given
    // to a host are different numberings, and the one must not be passed on as the other.
    EXPECT_EQ(info.eModelType, 6);
    // A 200-byte description arrives as its first 127 bytes and a zero byte,
    // and so do the fields after it: every text ends in the record.
    EXPECT_EQ(std::strlen(info.szDescription), 127u);
    EXPECT_EQ(std::string(info.szDescription), std::string(127, 'd'));
    ASSERT_EQ(KR_GetModelInfo(h, 3, &info), KR_OK);
    EXPECT_EQ(info.eModelType, 8);
    EXPECT_EQ(info.iNumXOrthogonalComponents, 1);

    // No model of that number: 14, the record untouched, nothing reported to
    // the sink; the last error names the function.
    Lines().clear();
    KR_ModelInfo untouched;
    // A recognisable pattern in the whole record; the copy taken from it is compared byte by byte
    // after the three failed calls, so a partly filled record would be caught.
    std::memset(&untouched, 0x77, sizeof untouched);
    KR_ModelInfo copy = untouched;
    // The models are numbered 1 to 3, so 0 and 4 lie just outside at either end, and -5 is
    // negative.
    for (int iModel : {0, 4, -5})
        EXPECT_EQ(KR_GetModelInfo(h, iModel, &untouched), KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(LastError(), WithReason(KR_E_MODEL_NOT_FOUND, ":In KR_GetModelInfo()"));

    // An index out of range is no error, unlike an unknown model number: the call succeeds and
    // hands back -1. There are three models but two datasets, so the first index past the end is 4
    // for the one and 3 for the other.
    for (int iIndex : {0, 4}) {
        int iModel = 0;
        EXPECT_EQ(KR_GetModelNumberFromIndex(h, iIndex, &iModel), KR_OK);
        EXPECT_EQ(iModel, -1);
        EXPECT_EQ(KR_GetDatasetNumberFromIndex(h, iIndex == 4 ? 3 : 0, &iModel), KR_OK);
        EXPECT_EQ(iModel, -1);
    }
}

TEST_F(ProjectFunctionsTest, OpenCodesLeaveTheSlotAndAnOpenProjectAlone)
{
    const std::string strPath = MakeMainProject();
    KR_Project h = Open(strPath);
    // Keeps the old value, first to show that failed opens leave h as it was, later to ask about
    // the handle after its project was replaced.
    KR_Project hSame = h;
    EXPECT_EQ(KR_OpenProject(mFolder.Path("missing.dkp").c_str(), nullptr, &h), KR_E_FILE_NOT_FOUND);
    // Nothing after the text: a missing file has no canonical path.
    EXPECT_TRUE(LoggedAsLast("KRProject::OpenProject(): Can't open the project, project path invalid: "));
    EXPECT_FALSE(Logged("missing.dkp"));
    EXPECT_EQ(LastError(), WithReason(KR_E_FILE_NOT_FOUND, ":In KR_OpenProject()"));
    // A folder exists, so it passes as found and fails only at the opening, with a code different
    // from that of a missing file.
    EXPECT_EQ(KR_OpenProject(mFolder.Root().string().c_str(), nullptr, &h), KR_E_OPEN_PROJECT);
    EXPECT_EQ(KR_OpenProject(nullptr, nullptr, &h), KR_E_FILE_NOT_FOUND);
    EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, nullptr), KR_E_INVALID_PARAMETER);
    // Four failed opens later the slot still holds the first project, and the count below shows
    // that the project also still answers.
    EXPECT_EQ(h, hSame);
    int n = 0;
    EXPECT_EQ(KR_GetNumberOfModels(h, &n), KR_OK);
    EXPECT_EQ(n, 3);

    // A successful open into the slot closes the project it held.
    const std::string strOther = MakeMainProject("other.dkp");
    ASSERT_EQ(KR_OpenProject(strOther.c_str(), nullptr, &h), KR_OK);
    // Opened without the helper, so it is registered here. The replaced handle stays in the list
    // too, and TearDown skips it as invalid.
    mOpen.push_back(h);
    EXPECT_NE(h, hSame);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hSame));
    EXPECT_EQ(KR_GetNumberOfModels(hSame, &n), KR_E_INVALID_PROJECT_HANDLE);

    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    // The first close set h to null, so a repeated close is refused with a code and does not touch
    // a project that is gone.
    EXPECT_EQ(KR_CloseProject(&h), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(KR_CloseProject(nullptr), KR_E_INVALID_PROJECT_HANDLE);
}

TEST_F(ProjectFunctionsTest, ProjectNameFollowsTheBufferRule)
{
    KR_Project h = Open(MakeMainProject("Plant A.dkp")); // "Plant A": 7 bytes
    struct Case
    {
        int iLength;
        std::string strExpected;
    };
    // The length counts the closing zero: 4 leaves room for "Pla", 7 is one byte short and drops
    // the last letter, 8 fits exactly, and 20 leaves bytes to pad.
    for (const Case& c : {Case{4, "Pla"}, Case{7, "Plant "}, Case{8, "Plant A"}, Case{20, "Plant A"}}) {
        char sz[24];
        std::memset(sz, 'x', sizeof sz);
        ASSERT_EQ(KR_GetProjectName(h, sz, c.iLength), KR_OK);
        EXPECT_EQ(std::string(sz), c.strExpected);
        // Zeros to the end of the length given, nothing after it.
        for (int i = static_cast<int>(c.strExpected.size()) + 1; i < 24; ++i)
            EXPECT_EQ(sz[i], i < c.iLength ? '\0' : 'x') << c.iLength << " " << i;
    }
    char sz[4] = {'x', 'x', 'x', 'x'};
    // Length 0 is accepted and nothing is written, not even a closing zero, so the buffer is no
    // valid string afterwards. A negative length is refused.
    EXPECT_EQ(KR_GetProjectName(h, sz, 0), KR_OK);
    EXPECT_EQ(sz[0], 'x');
    EXPECT_EQ(KR_GetProjectName(h, sz, -1), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetProjectName(h, nullptr, 4), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetProjectName(nullptr, sz, 4), KR_E_INVALID_PROJECT_HANDLE);
}

TEST_F(ProjectFunctionsTest, EncryptionIsToldWithoutPasswordAndWithoutWriting)
{
    const std::string strPath = MakeMainProject();
    int iFlag = -1;
    EXPECT_EQ(KR_IsProjectEncrypted(mFolder.Path("missing.dkp").c_str(), &iFlag), KR_E_FILE_NOT_FOUND);
    // The flag went in as -1: the call resets it to 0 even when it fails, so a host has to look at
    // the code before it believes the flag.
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_IsProjectEncrypted(strPath.c_str(), nullptr), KR_E_INVALID_PARAMETER);
    Lines().clear();
    EXPECT_EQ(KR_IsProjectEncrypted(mFolder.Root().string().c_str(), &iFlag), KR_E_OPEN_PROJECT);
    EXPECT_TRUE(Logged("GetStreamSource(): Open data source failed."));

    // The file is only read: while a project holds it open for writing the
    // test neither waits for writing nor falls back to reading.
    {
        KR_Project h = Open(strPath);
        Lines().clear();
        EXPECT_EQ(KR_IsProjectEncrypted(strPath.c_str(), &iFlag), KR_OK);
        EXPECT_EQ(iFlag, 0);
        EXPECT_FALSE(Logged("opened as ReadOnly"));
        // Closed before the next block, which opens the same file for writing and encrypts it.
        KR_CloseProject(&h);
    }
    {
        // Encrypts at the level of the container, without a project, and closes it so that the
        // file is complete before its time and bytes are taken.
        CompoundFile file;
        ASSERT_EQ(file.Open(strPath, DvStreamE::ReadWrite), DvStreamE::Success);
        ASSERT_EQ(file.Encrypt("right"), DvStreamE::Success);
        file.Close();
    }
    // A write time well in the past, so that any write, however soon, shows.
    const auto stamp = fs::last_write_time(strPath) - std::chrono::hours(24);
    // The stamp is the file's own time less whole hours, so it keeps a precision that the file
    // system can store, and the equality test below holds when nothing was written.
    fs::last_write_time(strPath, stamp);
    // Reads the file anew at each call, so the two results can be compared as before and after.
    const auto bytes = [&] {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string strEncrypted = bytes();
    EXPECT_EQ(KR_IsProjectEncrypted(strPath.c_str(), &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 1);
    EXPECT_EQ(fs::last_write_time(strPath), stamp) << "the file was written";
    EXPECT_EQ(bytes(), strEncrypted);
    KR_Project h = nullptr;
    // Telling that a file is encrypted needs no password, opening it does: without one the open
    // fails with its own code, and the same call with the right one succeeds.
    EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &h), KR_E_INVALID_PASSWORD);
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), "right", &h), KR_OK);
    mOpen.push_back(h);
}

// A file that cannot be written is told, as an open in place tells it,
// to be opened for reading only; the answer is the same.
TEST_F(ProjectFunctionsTest, EncryptionOfAFileWithoutWritePermissionIsReadOnly)
{
    const std::string strPath = MakeMainProject();
    // Permission bits do not bind the superuser, so the query runs under an ordinary identity;
    // otherwise the file would still open for writing and the message would not appear.
    ASSERT_EQ(::chmod(strPath.c_str(), 0444), 0);
    kr_test::RunUnprivileged({mFolder.Root().string()}, [&] {
        Lines().clear();
        int iFlag = -1;
        EXPECT_EQ(KR_IsProjectEncrypted(strPath.c_str(), &iFlag), KR_OK) << LastError();
        EXPECT_EQ(iFlag, 0);
        EXPECT_TRUE(Logged("User information: GetStreamSource(): The project is opened as ReadOnly."));
    });
}

TEST_F(ProjectFunctionsTest, ContentQueries)
{
    const std::string strPath = MakeMainProject();
    KR_Project h = Open(strPath);
    int iFlag = -1;
    EXPECT_EQ(KR_IsProjectReduced(h, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_AreDatasetsRemoved(h, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);
    // The descriptors name no workset data: residuals count as removed only
    // for "ncmodel" streams, and there are none.
    EXPECT_EQ(KR_AreResidualsRemoved(h, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_ProjectHasPythonScripts(h, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 0);
    EXPECT_EQ(KR_ProjectHasPythonScripts(h, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_EnableEmbeddedScripts(h), KR_OK);
    // Enabling a second time is accepted and gives the same code as the first.
    EXPECT_EQ(KR_EnableEmbeddedScripts(h), KR_OK);
    EXPECT_EQ(KR_EnableEmbeddedScripts(nullptr), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(KR_IsProjectReduced(nullptr, &iFlag), KR_E_INVALID_PROJECT_HANDLE);

    // A project file without dataset streams counts as datasets removed;
    // the cached answer of the open project stays.
    const std::string strEmpty = mFolder.Path("empty.dkp");
    // No callback, so nothing is added to the new project file and it has no dataset streams.
    MakeProjectFile(strEmpty, nullptr);
    KR_Project hEmpty = Open(strEmpty);
    EXPECT_EQ(KR_AreDatasetsRemoved(hEmpty, &iFlag), KR_OK);
    EXPECT_EQ(iFlag, 1);
    EXPECT_EQ(KR_IsProjectReduced(hEmpty, &iFlag), KR_OK);
    // Removed datasets alone are enough to make a project count as reduced; the test of the model
    // streams below shows the same for removed residuals.
    EXPECT_EQ(iFlag, 1);
}

// A model stream is "ncmodel" and a decimal number, white space around the
// number allowed: one without the workset data of its number counts as
// residuals removed; other names never do.
TEST_F(ProjectFunctionsTest, ResidualsRemovedReadsTheNumberOfEveryModelStream)
{
    // The number is what links the two streams: "ncmodel 3" is matched by "ncwsdata3" despite the
    // space. In "ncmodel 3x" the rest is not a plain number, and in "ncmodel " there is none, so
    // neither counts as a model and the answer is 0.
    const struct
    {
        const char* szModel;
        const char* szData;
        int iRemoved;
    } cases[] = {
        {"ncmodel 3", "", 1},         {"ncmodel3 ", "", 1},  {"ncmodel\t3 ", "", 1}, {"ncmodel 3", "ncwsdata3", 0},
        {"ncmodel3", "ncwsdata3", 0}, {"ncmodel 3x", "", 0}, {"ncmodel ", "", 0},
    };
    int iFile = 0;
    for (const auto& c : cases) {
        const std::string strPath = mFolder.Path("streams" + std::to_string(++iFile) + ".dkp");
        MakeProjectFile(strPath, [&](KRXProject& project) {
            // With a dataset present the query for removed datasets answers 0, so a project
            // reported as reduced below owes it to the residuals alone.
            AddDataSet(project, 1, SmallSpec());
            // An empty name means that the stream is left out. Every stream gets the same text, so
            // the answers can differ only by the names.
            for (const char* szName : {c.szModel, c.szData})
                if (*szName)
                    *project.GetDataSource()->GetOStream(szName) << "stored";
        });
        KR_Project h = Open(strPath);
        int iFlag = -1;
        EXPECT_EQ(KR_AreResidualsRemoved(h, &iFlag), KR_OK) << LastError();
        EXPECT_EQ(iFlag, c.iRemoved) << "'" << c.szModel << "' '" << c.szData << "'";
        EXPECT_EQ(KR_AreDatasetsRemoved(h, &iFlag), KR_OK);
        EXPECT_EQ(iFlag, 0) << c.szModel;
        EXPECT_EQ(KR_IsProjectReduced(h, &iFlag), KR_OK);
        EXPECT_EQ(iFlag, c.iRemoved) << c.szModel;
        KR_CloseProject(&h);
    }
}

TEST_F(ProjectFunctionsTest, FailedCopyBackOfATemporaryFolderIsCode58)
{
    const std::string strPath = MakeMainProject();
    const std::string strRoot = mFolder.Path("tmp");
    fs::create_directories(strRoot);
    KRProject* pProject = nullptr;
    // Opened through the inner function because the test needs the KRProject object itself, to
    // learn which temporary folder it works in.
    ASSERT_EQ(KRUtilities::OpenProject(strPath.c_str(), false, strRoot.c_str(), nullptr, &pProject), KR_OK);
    KR_Project h = ToOpaque<KR_Project>(pProject);
    mOpen.push_back(h);
    const std::string strFolder = pProject->GetProject().GetTempFolder();
    // An empty name would turn the path below into a relative one and put the broken entry into
    // the working folder.
    ASSERT_FALSE(strFolder.empty());
    // A folder entry that cannot be read makes the copy into the file fail.
    const fs::path broken = fs::path(strFolder) / "ncbroken";
    // A link whose target does not exist: the folder lists it, but opening it fails, for the
    // superuser too, which a mere change of permissions would not achieve.
    fs::create_symlink(mFolder.Path("nowhere"), broken);
    EXPECT_EQ(KR_Save(h), KR_E_SAVE_PROJECT);
    EXPECT_EQ(LastError(), "The changes could not be copied back into the project file.:In KR_Save()");
    fs::remove(broken);
    // The failed save left the project open and its folder in place, so once the obstacle is gone
    // the same call succeeds.
    EXPECT_EQ(KR_Save(h), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    // The name was copied into strFolder before the close, since the project that supplied it is
    // gone by now.
    EXPECT_FALSE(fs::exists(strFolder));
}

TEST_F(ProjectFunctionsTest, FailedFlushOfAnInPlaceProjectIsCode4)
{
    // A project on a stream that refuses every write once it is open.
    auto pStream = std::make_shared<std::stringstream>();
    auto pSource = std::make_shared<PureCompoundFileStreamSource>();
    ASSERT_TRUE(pSource->Open(pStream));
    auto pProject = KRXProject::Create();
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    // Set only after Init has succeeded, as the project needs a working stream to be opened. The
    // test shares the stream with the source, so the change reaches the project.
    pStream->setstate(std::ios::badbit);
    KR_Project h = ToOpaque<KR_Project>(new KRProject(pProject));
    // Gives up the test's own reference, so that it does not keep the project alive beyond its
    // handle.
    pProject.reset();
    mOpen.push_back(h);
    EXPECT_EQ(KR_CloseProject(&h), KR_E_CLOSE_PROJECT);
    EXPECT_TRUE(Logged("CloseProject()"));
    // A close that fails must not destroy the project: the handle stays valid, and the host can
    // still reach its unsaved work.
    EXPECT_TRUE(KRHandleBase::IsHandleValid(h));
    // The stream still refuses writes, so TearDown could not close this project either. Deleting
    // the handle directly ends it, and TearDown then skips it.
    KRHandleBase::DeleteHandle(KRHandleBase::Find<KRProject>(h));
}

TEST_F(ProjectFunctionsTest, InvalidHandlesGiveTheProjectCode)
{
    int i = 0;
    KR_ModelInfo info;
    KR_Dataset hDataset = nullptr;
    // The address of a local variable: not null, but no handle was ever made for it. The calls
    // have to recognise this without treating the memory as a project.
    const KR_Project hBad = reinterpret_cast<KR_Project>(&i);
    // The cast gives both list elements the same type, without which the list type cannot be
    // deduced.
    for (KR_Project h : {static_cast<KR_Project>(nullptr), hBad}) {
        EXPECT_EQ(KR_IsReadOnly(h, &i), KR_E_INVALID_PROJECT_HANDLE);
        EXPECT_EQ(KR_Save(h), KR_E_INVALID_PROJECT_HANDLE);
        EXPECT_EQ(KR_IsProjectDirty(h, &i), KR_E_INVALID_PROJECT_HANDLE);
        EXPECT_EQ(KR_GetNumberOfModels(h, &i), KR_E_INVALID_PROJECT_HANDLE);
        EXPECT_EQ(KR_GetModelInfo(h, 1, &info), KR_E_INVALID_PROJECT_HANDLE);
        // The project handle is what is wrong, so the project code is expected here too, not the
        // one for a missing dataset.
        EXPECT_EQ(KR_GetDataset(h, 1, &hDataset), KR_E_INVALID_PROJECT_HANDLE);
        EXPECT_EQ(KR_AreResidualsRemoved(h, &i), KR_E_INVALID_PROJECT_HANDLE);
    }
}

TEST_F(ProjectFunctionsTest, DatasetHandlesAreKeptPerNumber)
{
    KR_Project h = Open(MakeMainProject());
    KR_Dataset a = nullptr, b = nullptr;
    ASSERT_EQ(KR_GetDataset(h, 2, &a), KR_OK);
    ASSERT_EQ(KR_GetDataset(h, 2, &b), KR_OK);
    // Asking twice for one number gives the same handle, so two callers share it and neither has a
    // copy of its own.
    EXPECT_EQ(a, b);
    KR_Dataset c = a;
    // c goes in holding a valid handle and comes back null: unlike KR_OpenProject, a failed call
    // here clears the slot. The dataset behind the old value stays open.
    EXPECT_EQ(KR_GetDataset(h, 9, &c), KR_E_DATASET_NOT_FOUND);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(KR_GetDataset(h, 0, &c), KR_E_DATASET_NOT_FOUND);
    ASSERT_EQ(KR_CloseProject(&h), KR_OK);
    // The dataset handle ends with its project although it was never released on its own, so a
    // host must not use one after the close.
    EXPECT_FALSE(KRHandleBase::IsHandleValid(a));
}
