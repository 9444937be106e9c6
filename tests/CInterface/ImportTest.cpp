/*
 * Exercises the import calls of the C interface from start to finish and checks the result through
 * both the C calls and the project object behind the handle. An import starts on a new file, in
 * memory or on an open project; FillPlain or direct calls load it, and a finish call turns it into
 * a project, a further dataset or merged rows. Exchange owns the matrices and vectors passed in,
 * and ProjectOf leads from a handle to the project's datasets. The save hook and the injected file
 * faults are static state, so a test that sets one has to take it away again before the next test
 * runs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <limits>
#include <locale>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "CapiTestUtil.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectors.h"
#include "ProjectFileFixture.h"
#include "dvstream/TempFolderSource.h"
#include "handles/KRHandleBase.h"
#include "handles/KRMImportClass.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/dataset.h"
#include "utl/FileOps.h"

namespace
{
namespace fs = std::filesystem;
using capi_test::LastError;
using capi_test::TestFolder;
using capi_test::WithReason;

// Exchange handles owned by the test, cleared at the end.
struct Exchange
{
    // Runs also when an ASSERT_ macro returns early from a test body, so a failed test still gives
    // its handles back.
    ~Exchange()
    {
        for (auto& m : floats)
            KR_ClearFloatMatrix(&m);
        for (auto& m : strings)
            KR_ClearStringMatrix(&m);
        for (auto& v : vectors)
            KR_ClearStringVector(&v);
        for (auto& v : ints)
            KR_ClearIntVector(&v);
    }
    // rows x columns, row-major.
    KR_FloatMatrix* Floats(int iRows, int iCols, const std::vector<float>& values)
    {
        // The slot has to exist before the init call, which writes the new handle through its
        // address. The caller gets the address of that same slot, because the import calls take a
        // pointer to a handle.
        floats.push_back(nullptr);
        EXPECT_EQ(KR_InitFloatMatrix(&floats.back(), iRows, iCols), KR_OK);
        // An empty list skips the fill, which lets a test build a matrix where just the size
        // matters. Otherwise the list must hold iRows * iCols values, since the set call gets a
        // bare pointer and no length.
        if (!values.empty()) {
            EXPECT_EQ(KR_SetFloatMatrix(floats.back(), values.data()), KR_OK);
        }
        return &floats.back();
    }
    // Takes the column count from the first row, so no later row may be longer than that one. An
    // empty list gives a 0 x 0 matrix, which the tests pass to mean that no names are supplied.
    KR_StringMatrix* Strings(const std::vector<std::vector<std::string>>& rows)
    {
        strings.push_back(nullptr);
        const int nCols = rows.empty() ? 0 : static_cast<int>(rows.front().size());
        EXPECT_EQ(KR_InitStringMatrix(&strings.back(), static_cast<int>(rows.size()), nCols), KR_OK);
        // The lists count from 0 and the interface from 1: rows[0][1] goes to row 1, column 2.
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                EXPECT_EQ(KR_SetStringInMatrix(strings.back(), static_cast<int>(r) + 1, static_cast<int>(c) + 1,
                                               rows[r][c].c_str()),
                          KR_OK);
        return &strings.back();
    }
    // Turns a list of texts into a string vector in the same order; texts[0] becomes element 1.
    KR_StringVector* Vector(const std::vector<std::string>& texts)
    {
        vectors.push_back(nullptr);
        EXPECT_EQ(KR_InitStringVector(&vectors.back(), static_cast<int>(texts.size())), KR_OK);
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(KR_SetStringInVector(vectors.back(), static_cast<int>(i) + 1, texts[i].c_str()), KR_OK);
        return &vectors.back();
    }
    // Turns a list of numbers into an int vector. An empty list is allowed and gives a vector of
    // size 0.
    KR_IntVector* Ints(const std::vector<int>& values)
    {
        ints.push_back(nullptr);
        EXPECT_EQ(KR_InitIntVector(&ints.back(), static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(ints.back(), static_cast<int>(i) + 1, values[i]), KR_OK);
        return &ints.back();
    }
    // Deques rather than vectors, because push_back on a deque leaves references to its elements
    // valid. Pointers returned earlier are still in use when the next matrix is added, often
    // within the same call expression.
    std::deque<KR_FloatMatrix> floats;
    std::deque<KR_StringMatrix> strings;
    std::deque<KR_StringVector> vectors;
    std::deque<KR_IntVector> ints;
};

// Three observations o1..o3 of the variables a, b (b the response).
void FillPlain(KR_Import hImport, Exchange& x, const std::vector<std::string>& observations = {"o1", "o2", "o3"},
               const std::vector<std::string>& variables = {"a", "b"})
{
    // Values count up from 1 along the rows. With the default names o1 gets 1 and 2, o2 gets 3 and
    // 4, and o3 gets 5 and 6, so a test can tell from a value which cell it came from.
    std::vector<float> values;
    for (std::size_t i = 0; i < observations.size() * variables.size(); ++i)
        values.push_back(static_cast<float>(i + 1));
    // Observation names form a column, one row for each observation, while variable names go in as
    // a single row. Each holds one identifier series, and the 1 passed after them picks that
    // series as the primary one.
    std::vector<std::vector<std::string>> obs;
    for (const auto& o : observations)
        obs.push_back({o});
    // A failing ASSERT_ returns from this helper but not from the test that called it, so the test
    // goes on with a partly filled import.
    ASSERT_EQ(KR_AddQuantitativeVariables(
                  hImport, x.Floats(static_cast<int>(observations.size()), static_cast<int>(variables.size()), values),
                  x.Strings({variables}), 1),
              KR_OK);
    ASSERT_EQ(KR_SetObservationNames(hImport, x.Strings(obs), 1), KR_OK);
    // The last variable becomes the response. Column numbers start at 1, so with a and b the list
    // is {2}.
    ASSERT_EQ(KR_SetYColumns(hImport, x.Ints({static_cast<int>(variables.size())})), KR_OK);
}

// A project in memory holding the plain dataset of FillPlain.
KR_Project InMemoryPlainProject(Exchange& x)
{
    // EXPECT_ is used here because ASSERT_ needs a function returning void. Callers therefore test
    // the result for null, and they own the handle and have to close it.
    KR_Import import = nullptr;
    KR_Project project = nullptr;
    EXPECT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    FillPlain(import, x);
    EXPECT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    return project;
}

// Leads from the opaque handle to the shared project object, or to null when the handle is not a
// live one. The result shares ownership: a test that stores it keeps the project alive past its
// close, which is why the lifetime tests store a weak_ptr.
std::shared_ptr<KRXProject> ProjectOf(KR_Project hProject)
{
    KRProject* p = KRHandleBase::Find<KRProject>(hProject);
    return p ? p->GetSharedProject() : nullptr;
}

// Starts from -1, which no real count can equal, so a call that writes nothing shows up in the
// comparison.
int DatasetCount(KR_Project hProject)
{
    int n = -1;
    EXPECT_EQ(KR_GetNumberOfDatasets(hProject, &n), KR_OK);
    return n;
}

// A refused start must leave the slot null, give the exact error text and not alter the file
// system.
TEST(Import, StartRefusesWhatIsThereAlready)
{
    TestFolder folder;
    const std::string strFile = folder.Path("there.kdp");
    {
        std::ofstream(strFile) << "not a project";
    }
    fs::create_directories(folder.Path("dir.kdp"));
    // Kept in a named variable because the cases below store its c_str() pointer; a temporary
    // string would be gone before the loop reads it.
    const std::string strDir = folder.Path("dir.kdp");
    struct Case
    {
        const char* szPath;
        int iCode;
        std::string strError;
    };
    const Case cases[] = {
        {nullptr, KR_E_UNKNOWN_EXCEPTION, WithReason(KR_E_UNKNOWN_EXCEPTION, ":In KR_InitImport()")},
        {strFile.c_str(), KR_E_UNKNOWN_EXCEPTION, "The project '" + strFile + "' already exists.:In KR_InitImport()"},
        {strDir.c_str(), KR_E_UNKNOWN_EXCEPTION,
         "The project '" + strDir + "' is a folder, not a project file.:In KR_InitImport()"},
    };
    for (const Case& c : cases) {
        KR_Import import = nullptr;
        EXPECT_EQ(KR_InitImport(c.szPath, nullptr, &import), c.iCode) << c.strError;
        EXPECT_EQ(import, nullptr);
        EXPECT_EQ(LastError(), c.strError);
    }
    // What was there is untouched.
    std::ifstream in(strFile);
    std::string strText;
    std::getline(in, strText);
    EXPECT_EQ(strText, "not a project");
    // The null slot has to be noticed before the file is created, otherwise a refused call would
    // leave a new project file behind.
    EXPECT_EQ(KR_InitImport(folder.Path("new.kdp").c_str(), nullptr, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_FALSE(fs::exists(folder.Path("new.kdp")));
}

// The project is closed and opened again before the checks, so they look at what reached the file
// and not at what was still in memory.
TEST(Import, NewProjectFileRoundTrip)
{
    TestFolder folder;
    const std::string strPath = folder.Path("p.kdp");
    Exchange x;
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImport(strPath.c_str(), nullptr, &import), KR_OK);
    FillPlain(import, x);
    // Added after the two quantitative variables, so it is found as variable 3 below. It has one
    // text for each observation, in the same row order.
    ASSERT_EQ(KR_AddQualitativeVariables(import, x.Strings({{"red"}, {"blue"}, {"red"}}), x.Strings({{"colour"}}), 1),
              KR_OK);
    KR_Project project = nullptr;
    ASSERT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    EXPECT_EQ(import, nullptr);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);

    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &project), KR_OK);
    ASSERT_EQ(DatasetCount(project), 1);
    // GetDataSet wants a dataset number, not a position; GetDataSetNumber(1) translates the first
    // position into that number.
    const auto pDataSet = ProjectOf(project)->GetDataSet(ProjectOf(project)->GetDataSetNumber(1));
    ASSERT_TRUE(pDataSet);
    EXPECT_EQ(pDataSet->GetName(), "Primary");
    ASSERT_EQ(pDataSet->SizeVariables(), 3);
    ASSERT_EQ(pDataSet->SizeObservations(), 3);
    EXPECT_EQ(pDataSet->GetVariableID(3, 1), "colour");
    EXPECT_EQ(pDataSet->GetObservationID(2, 1), "o2");
    // Variable b was named as response by FillPlain and lands in block 1, while a stays in block
    // 0.
    EXPECT_EQ(pDataSet->GetVariableInfo(2)->GetBlock(), 1);
    EXPECT_EQ(pDataSet->GetVariableInfo(1)->GetBlock(), 0);
    EXPECT_NE(pDataSet->GetVariableInfo(3)->AsQualitativeVariableInfo(), nullptr);
    const NCDataMatrix<float> data = pDataSet->GetData(false, nullptr);
    EXPECT_EQ(data[1][1], 1.0f);
    // Indexed by observation, then variable, both from 1. Row 3, column 2 is value (3 - 1) * 2 + 2
    // = 6 of the row-major input.
    EXPECT_EQ(data[3][2], 6.0f);
    EXPECT_NE(pDataSet->GetImportLog().find("Number of observations: 3"), std::string::npos);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, InMemoryImportWithGeneratedNames)
{
    Exchange x;
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    // With an empty name matrix and primary series 0 the import makes up the names: Var_ plus the
    // column number for variables, the row number for observations. The fifth value, -99, sits at
    // row 3, column 1; since stored data use -99 for a missing value, it is expected back as
    // -99.0001.
    ASSERT_EQ(KR_AddQuantitativeVariables(import, x.Floats(3, 2, {1, 2, 3, 4, -99, 6}), x.Strings({}), 0), KR_OK);
    ASSERT_EQ(KR_SetDataSetName(import, nullptr), KR_OK);
    KR_Project project = nullptr;
    ASSERT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    const auto pDataSet = ProjectOf(project)->GetDataSet(ProjectOf(project)->GetDataSetNumber(1));
    ASSERT_TRUE(pDataSet);
    EXPECT_EQ(pDataSet->GetName(), "PrimaryDS");
    EXPECT_EQ(pDataSet->GetVariableID(2, 1), "Var_2");
    EXPECT_EQ(pDataSet->GetObservationID(3, 1), "3");
    // A supplied -99 is a value, not a missing one.
    EXPECT_EQ(pDataSet->GetData(false, nullptr)[3][1], -99.0001f);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

// A primary series number past the series given names no identifier row or
// column: the finish fails as without a primary identifier, and nothing is
// generated in its place.
TEST(Import, APrimarySeriesPastTheSeriesGivenFailsTheFinish)
{
    struct Case
    {
        int iVariablePrimary;
        int iObservationPrimary;
        const char* szWhy;
    };
    // The import gets one row of variable names and one column of observation names, so variable
    // series 2 in the first case and observation series 3 in the second do not exist. The other
    // number stays at 1, so each case fails for a single reason.
    const Case cases[] = {
        {2, 1, "No primary variable identifier has been specified."},
        {1, 3, "No primary observation identifier has been specified."},
    };
    for (const Case& c : cases) {
        Exchange x;
        KR_Import import = nullptr;
        KR_Project project = nullptr;
        ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
        ASSERT_EQ(KR_AddQuantitativeVariables(import, x.Floats(3, 2, {1, 2, 3, 4, 5, 6}), x.Strings({{"a", "b"}}),
                                              c.iVariablePrimary),
                  KR_OK);
        ASSERT_EQ(KR_SetObservationNames(import, x.Strings({{"o1"}, {"o2"}, {"o3"}}), c.iObservationPrimary), KR_OK);
        EXPECT_EQ(KR_FinishImport(&import, &project), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_NE(LastError().find(c.szWhy), std::string::npos) << LastError();
        EXPECT_EQ(project, nullptr);
    }
}

// Generated names and the numbers of the import log carry no digit grouping
// even when the host's global locale groups digits.
TEST(Import, GeneratedNamesCarryNoDigitGroupingWhateverTheGlobalLocale)
{
    // The smallest number that a grouping locale writes with a separator, as in 1,000. It is used
    // for rows and columns so that both kinds of generated name reach it.
    constexpr int kSize = 1000;
    Exchange x;
    // The std::locale constructor throws when the named locale is not installed, so this test
    // needs a host that has en_US.utf8.
    const std::locale before = std::locale::global(std::locale("en_US.utf8"));
    KR_Import import = nullptr;
    KR_Project project = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    std::vector<float> values(static_cast<std::size_t>(kSize) * kSize);
    // The remainder keeps each value a whole number below 7919, which a float holds exactly.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 7919);
    // The codes of the add and the finish are stored and asserted further down, so a failure in
    // either still reaches the line that restores the global locale.
    const int iAdded = KR_AddQuantitativeVariables(import, x.Floats(kSize, kSize, values), x.Strings({}), 0);
    const int iFinished = iAdded == KR_OK ? KR_FinishImport(&import, &project) : iAdded;
    std::locale::global(before);
    ASSERT_EQ(iFinished, KR_OK) << LastError();
    const auto pDataSet = ProjectOf(project)->GetDataSet(ProjectOf(project)->GetDataSetNumber(1));
    ASSERT_TRUE(pDataSet);
    EXPECT_EQ(pDataSet->GetVariableID(kSize, 1), "Var_1000");
    EXPECT_EQ(pDataSet->GetObservationID(kSize, 1), "1000");
    EXPECT_NE(pDataSet->GetImportLog().find("Number of observations: 1000"), std::string::npos)
        << pDataSet->GetImportLog();
    EXPECT_EQ(pDataSet->GetImportLog().find("1,000"), std::string::npos);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, LeftoverTemporaryFolderIsDeletedOnlyWhenItIsOwn)
{
    TestFolder folder;
    const std::string strRoot = folder.Path("tmp");
    fs::create_directories(strRoot);
    const std::string strPath = folder.Path("p.kdp");
    // The folder name follows from the temporary root and the project path, which lets the test
    // put something in that place before the import looks there.
    const std::string strLeft = CompoundFileStreamSource::GetTempFolderName(strRoot, strPath);
    const std::string strTarget = folder.Path("precious");
    fs::create_directories(strTarget);
    {
        std::ofstream(strTarget + "/keep") << "x";
    }

    // A link in its place is not followed, not deleted, and refused.
    fs::create_directory_symlink(strTarget, fs::path(strLeft).lexically_normal());
    KR_Import import = nullptr;
    EXPECT_EQ(KR_InitImport(strPath.c_str(), strRoot.c_str(), &import), KR_E_OPEN_PROJECT);
    // Deleting through the link would have removed this file. The link itself and the missing
    // project file show that the start gave up before changing anything.
    EXPECT_TRUE(fs::exists(strTarget + "/keep"));
    EXPECT_TRUE(fs::is_symlink(fs::path(strLeft).lexically_normal()));
    EXPECT_FALSE(fs::exists(strPath));
    // Removes the link itself and not the folder it points to, which frees the place for the next
    // case.
    fs::remove(fs::path(strLeft).lexically_normal());

    // A folder others may write to is refused too.
    fs::create_directories(strLeft);
    ::chmod(strLeft.c_str(), 0777);
    // chmod is not filtered by the umask, so group and others really have write permission at this
    // point. The same folder with mode 0700 is accepted below.
    EXPECT_EQ(KR_InitImport(strPath.c_str(), strRoot.c_str(), &import), KR_E_OPEN_PROJECT);
    EXPECT_TRUE(fs::exists(strLeft));

    // This user's private leftover is deleted and the import goes on.
    ::chmod(strLeft.c_str(), 0700);
    {
        std::ofstream(strLeft + "/old") << "x";
    }
    // The same project path can be used again because the two refused starts created no file
    // there; an existing one would be refused.
    ASSERT_EQ(KR_InitImport(strPath.c_str(), strRoot.c_str(), &import), KR_OK) << LastError();
    EXPECT_FALSE(fs::exists(strLeft + "/old"));
    Exchange x;
    FillPlain(import, x);
    KR_Project project = nullptr;
    ASSERT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &project), KR_OK);
    EXPECT_EQ(DatasetCount(project), 1);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, ImportIntoAnOpenProjectChecksTheExistingDatasets)
{
    Exchange x;
    KR_Project project = InMemoryPlainProject(x);
    ASSERT_NE(project, nullptr);
    KR_Import import = nullptr;

    // The same observations and variables again: refused, import kept.
    ASSERT_EQ(KR_InitImportDataset(project, "again", &import), KR_OK);
    // O1 and A differ from the stored o1 and a in case alone. The finish still has to see them as
    // common, so the comparison ignores case.
    FillPlain(import, x, {"O1", "o2", "o3"}, {"A", "b"});
    int iNumber = -1;
    EXPECT_EQ(KR_FinishImportDataset(&import, &iNumber), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(LastError().find("has common observations and variables with dataset"), std::string::npos) << LastError();
    EXPECT_NE(import, nullptr);
    EXPECT_EQ(iNumber, -1);
    EXPECT_EQ(DatasetCount(project), 1);
    // No dataset has the number 99. The import survived the failed finish above and may be tried
    // with another kind of finish, and it survives this failure too.
    ASSERT_EQ(KR_FinishImportMerge(&import, 99), KR_E_DATASET_NOT_FOUND);
    EXPECT_NE(import, nullptr);
    // Kept as a lookup key for after the release. From then on it may be passed to Find but not
    // dereferenced.
    KRMImport* pStale = KRHandleBase::Find<KRMImport>(import);
    EXPECT_NE(pStale, nullptr);

    // The same observations with new variables take over the observations'
    // identities.
    ASSERT_EQ(KR_InitImportDataset(project, "more", &import), KR_OK);
    EXPECT_EQ(KRHandleBase::Find<KRMImport>(pStale), nullptr); // released by the slot
    FillPlain(import, x, {"o1", "o2", "o3"}, {"c", "d"});
    ASSERT_EQ(KR_FinishImportDataset(&import, &iNumber), KR_OK) << LastError();
    EXPECT_EQ(import, nullptr);
    EXPECT_EQ(DatasetCount(project), 2);
    const auto pProject = ProjectOf(project);
    const auto pFirst = pProject->GetDataSet(pProject->GetDataSetNumber(1));
    const auto pSecond = pProject->GetDataSet(iNumber);
    ASSERT_TRUE(pSecond);
    EXPECT_EQ(pSecond->GetName(), "more");
    // Observations with equal names share one unique ID across the datasets of a project. The
    // variables c and a have different names, so their IDs have to differ.
    EXPECT_EQ(pSecond->GetObservationInfo(2)->GetUniqueID(), pFirst->GetObservationInfo(2)->GetUniqueID());
    EXPECT_NE(pSecond->GetVarIDs()[1], pFirst->GetVarIDs()[1]);
    // The successful finish set the slot to null, so a repeated call reports a bad handle instead
    // of adding the dataset twice.
    EXPECT_EQ(KR_FinishImportDataset(&import, &iNumber), KR_E_INVALID_IMPORT_HANDLE);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, LocalCenteringNamesThatMatchNoVariableAreSkipped)
{
    Exchange x;
    KR_Project project = InMemoryPlainProject(x);
    ASSERT_NE(project, nullptr);
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImportDataset(project, "centred", &import), KR_OK);
    // Called before the import has any variables, so the names can be matched no earlier than the
    // finish. There A finds the variable a, ignoring case, and nowhere finds none, which leaves
    // one ID.
    EXPECT_EQ(KR_AddLocalCenteringData(import, 1, x.Vector({"nowhere", "A"}), 2.5f), KR_OK);
    // New observations with known variables: a dataset that had both in common with the first one
    // would be refused.
    FillPlain(import, x, {"o7", "o8"}, {"a", "b"});
    int iNumber = -1;
    ASSERT_EQ(KR_FinishImportDataset(&import, &iNumber), KR_OK) << LastError();
    const auto pCentres = ProjectOf(project)->GetLocalCenteringData();
    ASSERT_TRUE(pCentres);
    const auto ids = pCentres->GetVariableIDs();
    ASSERT_EQ(ids.Size(), 1);
    EXPECT_EQ(ids[1], ProjectOf(project)->GetDataSet(iNumber)->GetVarIDs()[1]);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, FailedSaveWithdrawsTheDatasetsSoThatFinishingAgainAddsThemOnce)
{
    TestFolder folder;
    const std::string strPath = folder.Path("p.kdp");
    Exchange x;
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImport(strPath.c_str(), nullptr, &import), KR_OK);
    FillPlain(import, x);
    KR_Project project = nullptr;
    ASSERT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();

    ASSERT_EQ(KR_InitImportDataset(project, "second", &import), KR_OK);
    FillPlain(import, x, {"o1", "o2", "o3"}, {"c", "d"});
    int iNumber = -1;
    // The hook makes the save report failure. It is static and would act on later tests as well,
    // so it is removed right after the call, and the stored code is checked only then.
    KRMImport::SaveHook() = [] { return false; };
    const KR_ErrorCode eFailed = KR_FinishImportDataset(&import, &iNumber);
    KRMImport::SaveHook() = nullptr;
    EXPECT_EQ(eFailed, KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The data set could not be created. The project could not be saved.:In "
                           "FinishImportDataset()");
    EXPECT_NE(import, nullptr);
    // The number is written on success alone, so the caller's value is still there after a
    // failure.
    EXPECT_EQ(iNumber, -1);
    // The new dataset had been added before the save failed. A count of 1 shows that it was taken
    // out again, which is what lets the retry below add it without a clash of names.
    EXPECT_EQ(DatasetCount(project), 1);
    // A second finish adds the dataset once, and it reaches the file.
    ASSERT_EQ(KR_FinishImportDataset(&import, &iNumber), KR_OK) << LastError();
    EXPECT_EQ(import, nullptr);
    EXPECT_EQ(DatasetCount(project), 2);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &project), KR_OK);
    EXPECT_EQ(DatasetCount(project), 2);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);

    // The finish that made the project reports its failed save the same way
    // and releases the import.
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    FillPlain(import, x);
    KRMImport::SaveHook() = [] { return false; };
    // An in-memory project goes through the save step as well, so the hook fails this finish too.
    // Unlike KR_FinishImportDataset, this call gives up the import on failure, so there is no
    // retry.
    const KR_ErrorCode eFirst = KR_FinishImport(&import, &project);
    KRMImport::SaveHook() = nullptr;
    EXPECT_EQ(eFirst, KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The data set could not be created. The project could not be saved.:In "
                           "FinishImport()");
    EXPECT_EQ(import, nullptr);
    EXPECT_EQ(project, nullptr);
}

// The values of the first dataset of an in-memory import: with only
// quantitative variables the import hands its matrix over whole, with a
// qualitative one beside them every cell is read through the grid; both
// must read alike.
NCDataMatrix<float> ImportedValues(bool bWithQualitative, float fRepresentation)
{
    Exchange x;
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    KR_Import import = nullptr;
    EXPECT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    EXPECT_EQ(KR_SetMissingValueRepresentation(import, fRepresentation), KR_OK);
    // Row by row: 1.5 and -99, NaN and infinity, 7 and -infinity. That covers a plain value, the
    // stored missing marker supplied as data, the non-finite values and a value that one of the
    // representations matches.
    EXPECT_EQ(KR_AddQuantitativeVariables(import, x.Floats(3, 2, {1.5f, -99.0f, fNaN, fInf, 7.0f, -fInf}),
                                          x.Strings({{"a", "b"}}), 1),
              KR_OK);
    if (bWithQualitative) {
        EXPECT_EQ(KR_AddQualitativeVariables(import, x.Strings({{"x"}, {"y"}, {"x"}}), x.Strings({{"q"}}), 1), KR_OK);
    }
    KR_Project project = nullptr;
    EXPECT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    // The failed EXPECT_ above does not stop the function, so a missing project has to be caught
    // before it is used. The caller's size checks then report the empty matrix.
    if (!project)
        return {};
    const auto pDataSet = ProjectOf(project)->GetDataSet(ProjectOf(project)->GetDataSetNumber(1));
    NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    KR_CloseProject(&project);
    return values;
}

TEST(Import, ValuesReadWholeAgreeWithValuesReadCellByCell)
{
    // The first representation matches no cell, 7 matches row 3, column 1, and -99 matches row 1,
    // column 2.
    for (const float fRepresentation : {std::numeric_limits<float>::max(), 7.0f, -99.0f}) {
        const NCDataMatrix<float> whole = ImportedValues(false, fRepresentation);
        const NCDataMatrix<float> cells = ImportedValues(true, fRepresentation);
        ASSERT_EQ(whole.SizeRows(), 3);
        ASSERT_EQ(whole.SizeColumns(), 2);
        // The third column is the qualitative variable, which the comparison below leaves out.
        ASSERT_EQ(cells.SizeColumns(), 3);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 2; ++j)
                EXPECT_EQ(whole[i][j], cells[i][j]) << fRepresentation << " at " << i << "," << j;
        EXPECT_EQ(whole.GetNumMisVal(), cells.GetNumMisVal()) << fRepresentation;
        EXPECT_EQ(whole[1][1], 1.5f);
        EXPECT_EQ(whole[2][1], -99.0f); // NaN
        EXPECT_EQ(whole[2][2], -99.0f); // infinity
        EXPECT_EQ(whole[3][2], -99.0f); // -infinity
        // A supplied -99 is missing only when -99 is the chosen representation. In the other runs
        // it is moved to -99.0001, so that it cannot be taken for the stored marker.
        EXPECT_EQ(whole[1][2], fRepresentation == -99.0f ? -99.0f : -99.0001f);
        // The 7 is an ordinary value except in the run that declares 7 as missing; there it is
        // stored as -99.
        EXPECT_EQ(whole[3][1], fRepresentation == 7.0f ? -99.0f : 7.0f);
    }
}

TEST(Import, DateTimeIdentifierColumnsBecomeDateTimeVariables)
{
    Exchange x;
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    ASSERT_EQ(KR_AddQuantitativeVariables(import, x.Floats(3, 1, {1, 2, 3}), x.Strings({{"v"}}), 1), KR_OK);
    ASSERT_EQ(
        KR_SetObservationNames(
            import,
            x.Strings({{"o1", "2024-01-05 10:00:00"}, {"o2", "2024-01-05 10:00:30"}, {"o3", "2024-01-05 10:02:00"}}),
            1),
        KR_OK);
    ASSERT_EQ(KR_SetObservationIDSeriesNames(import, x.Vector({"Name", "When"})), KR_OK);
    // The 2 counts identifier columns, not variables: it picks the column named When.
    ASSERT_EQ(KR_SetDateTimeColumns(import, x.Ints({2})), KR_OK);
    KR_Project project = nullptr;
    ASSERT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    const auto pDataSet = ProjectOf(project)->GetDataSet(ProjectOf(project)->GetDataSetNumber(1));
    // The date-time variable is placed before the quantitative one, so When is variable 1 and v
    // moves to position 2. That is why the 3 supplied for v is read from values[3][2].
    ASSERT_EQ(pDataSet->SizeVariables(), 2);
    const VariableInfo* pWhen = pDataSet->GetVariableInfo(1);
    ASSERT_NE(pWhen->AsDateTimeVariableInfo(), nullptr);
    EXPECT_EQ(pWhen->GetUserID(1), "When");
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    // Seconds from the first time read.
    EXPECT_EQ(values[1][1], 0.0f);
    // 10:00:30 less 10:00:00 is 30 seconds; the last row, 10:02:00, gives 120.
    EXPECT_EQ(values[2][1], 30.0f);
    EXPECT_EQ(values[3][1], 120.0f);
    EXPECT_EQ(values[3][2], 3.0f);
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, MergeAddsTheObservationsToAnExistingDataset)
{
    Exchange x;
    KR_Project project = InMemoryPlainProject(x);
    ASSERT_NE(project, nullptr);
    const int iTarget = ProjectOf(project)->GetDataSetNumber(1);
    KR_Import import = nullptr;
    // No name is given, because a merge puts the rows into a dataset that already exists.
    ASSERT_EQ(KR_InitImportDataset(project, nullptr, &import), KR_OK);
    // The same variables with new observations: the three rows present and these two make 5.
    FillPlain(import, x, {"o4", "o5"}, {"a", "b"});
    ASSERT_EQ(KR_FinishImportMerge(&import, iTarget), KR_OK) << LastError();
    EXPECT_EQ(import, nullptr);
    EXPECT_EQ(DatasetCount(project), 1);
    const auto pDataSet = ProjectOf(project)->GetDataSet(iTarget);
    EXPECT_EQ(pDataSet->SizeObservations(), 5);
    EXPECT_EQ(pDataSet->GetObservationID(5, 1), "o5");
    EXPECT_NE(pDataSet->GetImportLog().find("-- Appended data --"), std::string::npos);

    // A merge whose save fails answers 58 and keeps the import; finishing
    // again saves that merge without merging a second time, into that
    // dataset only.
    ASSERT_EQ(KR_InitImportDataset(project, nullptr, &import), KR_OK);
    FillPlain(import, x, {"o6", "o7"}, {"a", "b"});
    KRMImport::SaveHook() = [] { return false; };
    const KR_ErrorCode eFailed = KR_FinishImportMerge(&import, iTarget);
    // The hook is still set, so the retry fails as well. A failed retry has to give the same code
    // and keep the import, just like the first failure.
    const KR_ErrorCode eFailedAgain = KR_FinishImportMerge(&import, iTarget);
    KRMImport::SaveHook() = nullptr;
    EXPECT_EQ(eFailed, KR_E_SAVE_PROJECT);
    EXPECT_EQ(eFailedAgain, KR_E_SAVE_PROJECT);
    EXPECT_EQ(LastError(), WithReason(KR_E_SAVE_PROJECT, ":In FinishImportMerge()"));
    ASSERT_NE(import, nullptr);
    EXPECT_NE(KRHandleBase::Find<KRMImport>(import), nullptr);
    // The hook is gone, so a save would succeed here. The call is refused for its target alone,
    // since the rows are already in the other dataset.
    EXPECT_EQ(KR_FinishImportMerge(&import, iTarget + 1), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The data were merged into dataset " + std::to_string(iTarget) +
                               " already; only its save is left.:In FinishImportMerge()");
    ASSERT_NE(import, nullptr);
    ASSERT_EQ(KR_FinishImportMerge(&import, iTarget), KR_OK) << LastError();
    EXPECT_EQ(import, nullptr);
    EXPECT_EQ(DatasetCount(project), 1);
    // 5 and 2 make 7; merging again on a retry would have given at least 9. The pointer was
    // fetched before this merge and still shows the new size, so the merge changes the dataset
    // object in place.
    EXPECT_EQ(pDataSet->SizeObservations(), 7);
    EXPECT_EQ(pDataSet->GetObservationID(7, 1), "o7");
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

TEST(Import, DataCallsCheckTheirHandlesAndSizes)
{
    Exchange x;
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    // A valid address that holds a null handle, as opposed to a null address. Both forms are tried
    // below and give the same code.
    KR_FloatMatrix noMatrix = nullptr;
    KR_StringMatrix noNames = nullptr;
    // Names are checked before values.
    EXPECT_EQ(KR_AddQuantitativeVariables(import, &noMatrix, &noNames, 1), KR_E_INVALID_HANDLE);
    EXPECT_NE(LastError().find("pNames"), std::string::npos) << LastError();
    KR_StringMatrix noTexts = nullptr;
    EXPECT_EQ(KR_AddQualitativeVariables(import, &noTexts, &noNames, 1), KR_E_INVALID_HANDLE);
    EXPECT_NE(LastError().find("pNames"), std::string::npos) << LastError();
    EXPECT_EQ(KR_AddQuantitativeVariables(import, &noMatrix, x.Strings({{"a"}}), 1), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_AddQuantitativeVariables(import, nullptr, x.Strings({{"a"}}), 1), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_AddQuantitativeVariables(nullptr, x.Floats(1, 1, {1}), x.Strings({{"a"}}), 1),
              KR_E_INVALID_IMPORT_HANDLE);
    EXPECT_EQ(KR_Reserve(import, 10, -5, 0), KR_OK); // no rows yet: nothing to make room in
    ASSERT_EQ(KR_AddQuantitativeVariables(import, x.Floats(2, 1, {1, 2}), x.Strings({{"a"}}), 1), KR_OK);
    // The same arguments passed while the import had no rows. Now that it has two, the negative
    // count is refused.
    EXPECT_EQ(KR_Reserve(import, 10, -5, 0), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(KR_Reserve(import, 10, 3, 12345), KR_OK);
    // The first add fixed the number of observations at 2, so a matrix of 3 rows is refused on its
    // size and its values can stay unset.
    EXPECT_EQ(KR_AddQuantitativeVariables(import, x.Floats(3, 1, {}), x.Strings({{"b"}}), 1), KR_E_INVALID_DIMENSIONS);
    EXPECT_EQ(LastError(), "The number of observations set is not equal to the number reserved.:In "
                           "AddQuantitativeVariables()");
    EXPECT_EQ(KR_SetObservationNames(import, x.Strings({{"o1"}, {"o2"}, {"o3"}}), 1), KR_E_INVALID_DIMENSIONS);
    EXPECT_EQ(LastError(), WithReason(KR_E_INVALID_DIMENSIONS, ":In SetObservationNames()"));
    EXPECT_EQ(KR_SetObservationIDSeriesNames(import, x.Vector({"id"})), KR_OK);
    // The number of rows fits this time. The single series name set just before allows one
    // identifier column, and this matrix has two.
    EXPECT_EQ(KR_SetObservationNames(import, x.Strings({{"o1", "x"}, {"o2", "y"}}), 1), KR_E_INVALID_DIMENSIONS);
    EXPECT_EQ(KR_SetMissingValueStringRepresentation(import, nullptr), KR_OK);
    // Any date-time list is kept; the finish looks at it.
    EXPECT_EQ(KR_SetDateTimeColumns(import, x.Ints({7})), KR_OK);
    EXPECT_EQ(KR_SetDateTimeColumns(import, x.Ints({})), KR_OK);
    // A failed finish of an import without observation names of its own
    // still releases the import.
    KR_Project project = nullptr;
    // A null project slot is refused before the finish begins, so the import is not used up and
    // the following lines can go on with it.
    EXPECT_EQ(KR_FinishImport(&import, nullptr), KR_E_INVALID_PARAMETER);
    ASSERT_NE(import, nullptr);
    ASSERT_EQ(KR_SetYColumns(import, x.Ints({1})), KR_OK);
    // The add accepts the name as it is; names are checked in the finish, which is where the error
    // appears.
    ASSERT_EQ(KR_AddQualitativeVariables(import, x.Strings({{"x$"}, {"y"}}), x.Strings({{"bad$name"}}), 1), KR_OK);
    EXPECT_EQ(KR_FinishImport(&import, &project), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(LastError().find("'bad$name' is invalid"), std::string::npos) << LastError();
    EXPECT_EQ(import, nullptr);
    EXPECT_EQ(project, nullptr);
}

TEST(Import, SlotReleasesTheImportItHeld)
{
    // Handles are counted against this starting value, so the test does not depend on what else is
    // alive in the process.
    const std::size_t nBefore = KRHandleBase::CountLive();
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    KR_Import first = import;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    EXPECT_NE(import, first);
    EXPECT_EQ(KRHandleBase::Find<KRMImport>(first), nullptr);
    // Two imports were started through one slot, yet there is just one more handle than before.
    EXPECT_EQ(KRHandleBase::CountLive(), nBefore + 1);
    KR_Project project = nullptr;
    EXPECT_EQ(KR_FinishImport(&import, &project), KR_E_UNKNOWN_EXCEPTION); // nothing to import
    // The failed finish released its import and left no project handle behind.
    EXPECT_EQ(KRHandleBase::CountLive(), nBefore);
}

// Closing a project, or replacing it in its slot, leaves the imports started
// on it alive: they keep the project, a finish then fails and keeps the
// import, and the finish of a new project is what releases it.
TEST(Import, ImportsOutliveTheProjectTheyWereStartedOn)
{
    Exchange x;
    KR_Project project = InMemoryPlainProject(x);
    ASSERT_NE(project, nullptr);
    // A weak pointer, so that the test itself does not hold the project. It expires when the last
    // import on the project lets go.
    const std::weak_ptr<KRXProject> pProject = ProjectOf(project);
    KR_Import failed = nullptr, open = nullptr;
    int iNumber = 0;
    ASSERT_EQ(KR_InitImportDataset(project, "empty", &failed), KR_OK);
    EXPECT_NE(KR_FinishImportDataset(&failed, &iNumber), KR_OK);
    ASSERT_EQ(KR_InitImportDataset(project, "open", &open), KR_OK);
    FillPlain(open, x, {"p1", "p2"});
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
    EXPECT_NE(KRHandleBase::Find<KRMImport>(failed), nullptr);
    EXPECT_NE(KRHandleBase::Find<KRMImport>(open), nullptr);
    EXPECT_FALSE(pProject.expired());
    EXPECT_EQ(KR_SetDataSetName(open, "again"), KR_OK) << LastError();
    // A recognisable value that a failed finish must leave alone.
    iNumber = -5;
    const KR_ErrorCode code = KR_FinishImportDataset(&open, &iNumber);
    EXPECT_NE(code, KR_OK);
    // The failure must come from the closed project, not from the import handle, which is still
    // valid.
    EXPECT_NE(code, KR_E_INVALID_IMPORT_HANDLE);
    EXPECT_EQ(iNumber, -5);
    EXPECT_NE(KRHandleBase::Find<KRMImport>(open), nullptr);
    // KR_FinishImport gives up its import whether or not it succeeds, so it serves here to release
    // both. Its code is not checked; if it does hand out a project, that one is closed at once.
    for (KR_Import* p : {&failed, &open}) {
        KR_Project none = nullptr;
        KR_FinishImport(p, &none);
        EXPECT_EQ(*p, nullptr);
        if (none)
            KR_CloseProject(&none);
    }
    EXPECT_TRUE(pProject.expired());

    project = InMemoryPlainProject(x);
    const std::weak_ptr<KRXProject> pReplaced = ProjectOf(project);
    ASSERT_EQ(KR_InitImportDataset(project, "open", &open), KR_OK);
    KR_Import other = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&other), KR_OK);
    FillPlain(other, x, {"q1", "q2"}, {"e", "f"});
    // The slot still holds the project that the import named open was started on. The finish
    // closes that project and stores the new one, while the import keeps the old project object
    // alive until it is released below.
    ASSERT_EQ(KR_FinishImport(&other, &project), KR_OK) << LastError();
    EXPECT_NE(KRHandleBase::Find<KRMImport>(open), nullptr);
    EXPECT_FALSE(pReplaced.expired());
    KR_Project none = nullptr;
    KR_FinishImport(&open, &none);
    if (none)
        KR_CloseProject(&none);
    EXPECT_TRUE(pReplaced.expired());
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

// A finish whose project slot holds another live project handle closes that
// project and releases its handle before it stores the new one.
TEST(Import, FinishReplacesTheProjectHandleItsSlotHeld)
{
    Exchange x;
    KR_Project project = InMemoryPlainProject(x);
    ASSERT_NE(project, nullptr);
    // A copy of the handle value, kept for comparison and lookup after the slot has been
    // overwritten.
    const KR_Project former = project;
    const std::weak_ptr<KRXProject> pFormer = ProjectOf(former);
    KR_Import import = nullptr;
    ASSERT_EQ(KR_InitImportNoDkp(&import), KR_OK);
    FillPlain(import, x, {"p1", "p2"}, {"e", "f"});
    ASSERT_EQ(KR_FinishImport(&import, &project), KR_OK) << LastError();
    EXPECT_EQ(import, nullptr);
    EXPECT_NE(project, former);
    EXPECT_EQ(KRHandleBase::Find<KRProject>(former), nullptr);
    // No import was started on the former project, so closing it also destroys it, in contrast to
    // the test before.
    EXPECT_TRUE(pFormer.expired());
    const auto pDataSet = ProjectOf(project)->GetDataSet(ProjectOf(project)->GetDataSetNumber(1));
    ASSERT_TRUE(pDataSet);
    EXPECT_EQ(pDataSet->GetObservationID(2, 1), "p2");
    ASSERT_EQ(KR_CloseProject(&project), KR_OK);
}

} // namespace

namespace
{
// The dataset count of the file at the path as a new open finds it (-1 when
// it does not open).
int StoredDatasets(const std::string& strPath)
{
    // Opens the file anew instead of asking a handle the test already holds, so the count comes
    // from what is stored. It closes its own handle before returning.
    KR_Project h = nullptr;
    if (KR_OpenProject(strPath.c_str(), nullptr, &h) != KR_OK)
        return -1;
    int n = -1;
    EXPECT_EQ(KR_GetNumberOfDatasets(h, &n), KR_OK);
    EXPECT_EQ(KR_CloseProject(&h), KR_OK);
    return n;
}
} // namespace

// The saves a finish makes (the dataset's, its prediction set's, the
// project's) reach a project file opened in place in one replacement of the
// file; when that fails, the finish fails and the file holds no dataset.
TEST(Import, AProjectFileTakesAFinishInOneReplacementOrNotAtAll)
{
    TestFolder folder;
    for (const bool bFail : {false, true}) {
        SCOPED_TRACE(bFail ? "the replacement fails" : "the replacement succeeds");
        // Each run needs a path of its own, because KR_InitImport refuses one that already exists.
        const std::string strPath = folder.Path(bFail ? "failed.dkp" : "saved.dkp");
        KR_Import import = nullptr;
        ASSERT_EQ(KR_InitImport(strPath.c_str(), nullptr, &import), KR_OK) << LastError();
        Exchange x;
        FillPlain(import, x);
        // Set up after the import was started and filled, so the fault meets the finish and not
        // the creation of the file.
        DvFileOps::ClearFaults();
        if (bFail)
            DvFileOps::InjectFault(DvFileOps::Op::Rename, 1);
        KR_Project project = nullptr;
        const KR_ErrorCode code = KR_FinishImport(&import, &project);
        // The count is read and the fault cleared before the first check, so no early return
        // leaves the fault armed, and StoredDatasets opens the file under normal conditions.
        const int nRenames = DvFileOps::Calls(DvFileOps::Op::Rename);
        DvFileOps::ClearFaults();
        if (!bFail) {
            ASSERT_EQ(code, KR_OK) << LastError();
            // A second rename would mean that the file had been in place for a while with just
            // some of the finish's saves in it.
            EXPECT_EQ(nRenames, 1);
            ASSERT_EQ(KR_CloseProject(&project), KR_OK);
            EXPECT_EQ(StoredDatasets(strPath), 1);
        } else {
            EXPECT_NE(code, KR_OK);
            if (project)
                KR_CloseProject(&project);
            // Two outcomes are accepted: -1 when the file does not open, and 0 when it opens
            // without a dataset.
            EXPECT_LE(StoredDatasets(strPath), 0);
        }
    }
    // Nothing is left beside the files.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.Root()))
        names.insert(e.path().filename().string());
    // An upper limit and not an exact count, because failed.dkp may or may not exist after the
    // failed run. The successful file must be there.
    EXPECT_LE(names.size(), 2u);
    EXPECT_TRUE(names.count("saved.dkp"));
}
