// The dataset and variable functions: values against pandas and numpy on the
// diabetes table, selections, names, kinds, identifier series, variable
// lists and the variable queries, with their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRDataset.h"
#include "handles/KRProject.h"
#include "handles/KRVariableTypes.h"

using namespace capi_test;

namespace
{
// Writes a project file with two datasets into a test folder, opens it through the C interface and
// gives each test the project handle and both dataset handles. The large table is compared with
// reference files. The small one, three observations by three variables, has results that can be
// worked out by hand. Handles are tested by value: a test keeps a copy, makes the next call and
// asks IsHandleValid whether the old one still lives.
class DatasetFunctionsTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests can use the three
    // handles without checking them first.
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("data.dkp");
        MakeProjectFile(strPath, [](KRXProject& project) {
            AddDataSet(project, 1, DiabetesSpec());
            DataSetSpec small;
            small.mstrName = "small";
            // The columns named below count from 0: column 2 is y, the only Y variable, and column
            // 1 is grade, the only qualitative one. The C interface counts the same variables from
            // 1.
            small.mVariables = {"a", "grade", "y"};
            small.mObservations = {"o1", "o2", "o3"};
            // One inner list per observation, in the order of the variables: o2 has a = 4, grade =
            // 2 and y = 6.
            small.mValues = {{1, 1, 3}, {4, 2, 6}, {7, 1, 9}};
            small.mYColumns = {2};
            small.mQualitative = {{1, {"low", "high"}}};
            AddDataSet(project, 2, small);
        });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mProject), KR_OK) << LastError();
        ASSERT_EQ(KR_GetDataset(mProject, 1, &mDiabetes), KR_OK);
        ASSERT_EQ(KR_GetDataset(mProject, 2, &mSmall), KR_OK);
    }
    // Runs after a failed SetUp too, when mProject may still be null. The dataset handles are not
    // released one by one; they belong to the project handle.
    void TearDown() override { KR_CloseProject(&mProject); }

    // Makes an integer vector handle for a selection. The caller owns it and has to release it
    // with KR_ClearIntVector.
    static KR_IntVector Ints(const std::vector<int>& values)
    {
        KR_IntVector h = nullptr;
        EXPECT_EQ(KR_InitIntVector(&h, static_cast<int>(values.size())), KR_OK);
        // data() of an empty std::vector may be null, so an empty selection is only initialised
        // with size 0 and never filled.
        if (!values.empty()) {
            EXPECT_EQ(KR_SetIntVector(h, values.data()), KR_OK);
        }
        return h;
    }

    // Compares a table with the cells of a reference file, row by row. The ASSERTs on the sizes
    // keep the indexing in range, but they leave only this helper: the calling test goes on after
    // the failure is recorded.
    static void ExpectSameValues(const std::vector<std::vector<float>>& actual,
                                 const std::vector<std::vector<std::string>>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t r = 0; r < actual.size(); ++r) {
            ASSERT_EQ(actual[r].size(), expected[r].size()) << r;
            for (std::size_t c = 0; c < actual[r].size(); ++c) {
                const float e = ToFloat(expected[r][c]);
                // NaN equals nothing, not even itself, so a reference cell that reads as NaN is
                // compared with -99, the number the interface returns for a missing value.
                const float expected_value = std::isnan(e) ? -99.0f : e;
                // Exact equality, without a tolerance: the table must return the very floats that
                // the reference text converts to.
                EXPECT_EQ(actual[r][c], expected_value) << r << "," << c;
            }
        }
    }

    TestFolder mFolder;
    KR_Project mProject = nullptr;
    KR_Dataset mDiabetes = nullptr;
    KR_Dataset mSmall = nullptr;
};
} // namespace

TEST_F(DatasetFunctionsTest, VariablesEqualPandasAndSelectionsEqualNumpy)
{
    const std::string strData = std::string(KR_TEST_DATA_DIR) + "/capi/";
    KR_VectorData hTable = nullptr;
    // A null selection asks for all variables. Rows are observations and columns are variables.
    ASSERT_EQ(KR_GetDataSetVariables(mDiabetes, nullptr, &hTable), KR_OK) << LastError();
    const TableView all = ReadTable(hTable);
    ASSERT_EQ(all.mValues.size(), 442u);
    ExpectSameValues(all.mValues, ReadCells(strData + "diabetes_values.csv"));
    ASSERT_EQ(all.mRowNames.size(), 442u);
    EXPECT_EQ(all.mRowNames.front(), "p1");
    ASSERT_EQ(all.mColumnNames.size(), 11u);
    // Only the column names carry the dataset prefix; the row name above is plain p1. The
    // transposed table below turns this round: age as a row, DS1.p1 as a column.
    EXPECT_EQ(all.mColumnNames.front(), "DS1.age");
    EXPECT_EQ(all.mColumnNames.back(), "DS1.target");

    // Repeats kept, in the caller's order: numpy's X[:, sel - 1].
    std::vector<int> sel;
    const auto selection = ReadCells(strData + "diabetes_selection.txt");
    // Only the first row of the file is used. Each cell is split again at blanks, so a cell may
    // hold one position or several.
    for (const std::string& s : selection.front()) {
        std::stringstream line(s);
        int i = 0;
        while (line >> i)
            sel.push_back(i);
    }
    KR_IntVector hSel = Ints(sel);
    ASSERT_EQ(KR_GetDataSetVariables(mDiabetes, &hSel, &hTable), KR_OK) << LastError();
    const TableView picked = ReadTable(hTable);
    ExpectSameValues(picked.mValues, ReadCells(strData + "diabetes_selected.csv"));
    // bmi stands first and third: a selection is neither sorted nor freed of repeats.
    EXPECT_EQ(picked.mColumnNames, (std::vector<std::string>{"DS1.bmi", "DS1.age", "DS1.bmi", "DS1.target", "DS1.s3"}));

    // Observations: the transpose, with the names swapped.
    KR_VectorData hObs = nullptr;
    ASSERT_EQ(KR_GetDataSetObservations(mDiabetes, nullptr, &hObs), KR_OK) << LastError();
    const TableView byObs = ReadTable(hObs);
    ASSERT_EQ(byObs.mValues.size(), 11u);
    ASSERT_EQ(byObs.mValues.front().size(), 442u);
    ASSERT_EQ(all.mValues.front().size(), 11u);
    // The three size checks above cover the bounds of both loops. ASSERT stops at the first
    // difference instead of reporting up to 442 * 11 = 4862 of them.
    for (std::size_t r = 0; r < 442; ++r)
        for (std::size_t c = 0; c < 11; ++c)
            ASSERT_EQ(byObs.mValues[c][r], all.mValues[r][c]);
    EXPECT_EQ(byObs.mRowNames.front(), "age");
    EXPECT_EQ(byObs.mColumnNames.front(), "DS1.p1");

    KR_IntVector hObsSel = Ints({3, 1, 3});
    ASSERT_EQ(KR_GetDataSetObservations(mDiabetes, &hObsSel, &hObs), KR_OK);
    const TableView three = ReadTable(hObs);
    EXPECT_EQ(three.mColumnNames, (std::vector<std::string>{"DS1.p3", "DS1.p1", "DS1.p3"}));
    // Position 3 of the selection is row index 2 of the full table, so the first cell is the age
    // of p3.
    EXPECT_EQ(three.mValues[0][0], all.mValues[2][0]);

    KR_ClearVectorData(&hTable);
    KR_ClearVectorData(&hObs);
    KR_ClearIntVector(&hSel);
    KR_ClearIntVector(&hObsSel);
}

TEST_F(DatasetFunctionsTest, SelectionsOutOfRangeAndEmpty)
{
    KR_VectorData hTable = nullptr;
    ASSERT_EQ(KR_GetDataSetVariables(mSmall, nullptr, &hTable), KR_OK);
    // The handle's value is kept apart because later calls write to hTable; it shows whether the
    // old table survived.
    const KR_VectorData hKept = hTable;
    // Positions run from 1 to 3. The dataset has as many observations as variables, so the same
    // lists are out of range for both calls: 0 lies below, 4 above, and in {1, -1} one valid
    // position does not save the list.
    for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{4}, std::vector<int>{1, -1}}) {
        KR_IntVector h = Ints(bad);
        EXPECT_EQ(KR_GetDataSetVariables(mSmall, &h, &hTable), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(LastError(), "Invalid value.:In KR_GetDataSetVariables()");
        EXPECT_EQ(KR_GetDataSetObservations(mSmall, &h, &hTable), KR_E_INVALID_PARAMETER);
        // A refused call neither replaces nor releases the table the caller already holds.
        EXPECT_EQ(hTable, hKept);
        KR_ClearIntVector(&h);
    }
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));

    // An empty selection: no variable, but every observation.
    KR_IntVector hEmpty = Ints({});
    ASSERT_EQ(KR_GetDataSetVariables(mSmall, &hEmpty, &hTable), KR_OK) << LastError();
    // A successful call does release the table whose handle it finds in the out-pointer, so the
    // caller must not go on using copies of that handle.
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hKept));
    TableView view = ReadTable(hTable);
    EXPECT_EQ(view.mRowNames.size(), 3u);
    EXPECT_TRUE(view.mColumnNames.empty());
    // Null and empty mean the same here, all three observations. For variables they differ: null
    // gives all of them, empty gives none.
    ASSERT_EQ(KR_GetDataSetObservations(mSmall, &hEmpty, &hTable), KR_OK);
    view = ReadTable(hTable);
    EXPECT_EQ(view.mColumnNames.size(), 3u);

    // A released selection handle is refused, not read.
    KR_IntVector hGone = Ints({1});
    // The release gets the address of hGone and may change it; this copy still holds the old
    // value.
    KR_IntVector hStale = hGone;
    KR_ClearIntVector(&hGone);
    EXPECT_EQ(KR_GetDataSetVariables(mSmall, &hStale, &hTable), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataSetVariables(mSmall, nullptr, nullptr), KR_E_INVALID_PARAMETER);
    KR_ClearVectorData(&hTable);
    KR_ClearIntVector(&hEmpty);
}

TEST_F(DatasetFunctionsTest, NamesKindsAndIdentifierSeries)
{
    char sz[20];
    // The filler shows which bytes the call writes: zeros it has set can be told from bytes it
    // left alone.
    std::memset(sz, 'x', sizeof sz);
    ASSERT_EQ(KR_GetDataSetName(mDiabetes, sz, 20), KR_OK);
    EXPECT_STREQ(sz, "diabetes");
    // The name fills indexes 0 to 7 and its terminator index 8, so the padding starts at 9.
    for (int i = 9; i < 20; ++i) // zero bytes to the end of the buffer
        EXPECT_EQ(sz[i], '\0');
    std::memset(sz, 'x', sizeof sz);
    ASSERT_EQ(KR_GetDataSetName(mDiabetes, sz, 12), KR_OK);
    // Both strings are built with an explicit length of 20, otherwise they would end at the first
    // zero. Length 12 gives 8 letters and 4 zeros; the last 8 bytes keep the filler.
    EXPECT_EQ(std::string(sz, 20), std::string("diabetes\0\0\0\0xxxxxxxx", 20)); // nothing after the length
    // The length counts the terminator: 5 leaves room for four letters and 1 for none. A length of
    // 0 has no room even for the terminator and is refused.
    ASSERT_EQ(KR_GetDataSetName(mDiabetes, sz, 5), KR_OK);
    EXPECT_STREQ(sz, "diab");
    ASSERT_EQ(KR_GetDataSetName(mDiabetes, sz, 1), KR_OK);
    EXPECT_STREQ(sz, "");
    EXPECT_EQ(KR_GetDataSetName(mDiabetes, sz, 0), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataSetName(mDiabetes, nullptr, 5), KR_E_INVALID_PARAMETER);

    KR_DatasetTypeVector pTypes = nullptr;
    ASSERT_EQ(KR_GetDataSetTypes(mDiabetes, &pTypes), KR_OK);
    int n = -1;
    ASSERT_EQ(KR_GetSizeOfDatasetTypeVector(pTypes, &n), KR_OK);
    ASSERT_EQ(n, 1);
    // Starts at a value other than the expected one, so the check below fails if the call writes
    // nothing. The -1 in n serves the same end.
    KR_DatasetTypeEnum e = KR_DatasetType_DynamicLag;
    ASSERT_EQ(KR_GetDataFromDatasetTypeVector(pTypes, 1, &e), KR_OK);
    EXPECT_EQ(e, KR_DatasetType_Regular);
    EXPECT_EQ(KR_GetDataFromDatasetTypeVector(pTypes, 0, &e), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataFromDatasetTypeVector(pTypes, 2, &e), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataFromDatasetTypeVector(pTypes, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetSizeOfDatasetTypeVector(nullptr, &n), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetSizeOfDatasetTypeVector(pTypes, nullptr), KR_E_INVALID_PARAMETER);
    // A second call hands out a new list and destroys the first, whose
    // address is then refused.
    KR_DatasetTypeVector pAgain = nullptr;
    // pAgain starts null, so the first list is not found through the out-pointer: asking the same
    // dataset again is enough to end it.
    ASSERT_EQ(KR_GetDataSetTypes(mDiabetes, &pAgain), KR_OK);
    EXPECT_NE(pAgain, pTypes);
    n = -1;
    EXPECT_EQ(KR_GetSizeOfDatasetTypeVector(pTypes, &n), KR_E_INVALID_HANDLE);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(KR_GetDataFromDatasetTypeVector(pTypes, 1, &e), KR_E_INVALID_HANDLE);
    ASSERT_EQ(KR_GetSizeOfDatasetTypeVector(pAgain, &n), KR_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(KR_GetDataFromDatasetTypeVector(pAgain, 1, &e), KR_OK);
    EXPECT_EQ(e, KR_DatasetType_Regular);

    ASSERT_EQ(KR_GetNumberOfVariableIDs(mDiabetes, &n), KR_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(KR_GetNumberOfObservationIDs(mDiabetes, &n), KR_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(KR_GetDataSetVariableIDName(mDiabetes, 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "Primary ID");
    ASSERT_EQ(KR_GetDataSetObservationIDName(mDiabetes, 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "Primary ID");
    std::strcpy(sz, "kept");
    // With one identifier series, 0 and 2 are the nearest indexes on either side of the valid 1.
    // The buffer must keep its text through all four failures.
    for (int i : {0, 2}) {
        EXPECT_EQ(KR_GetDataSetVariableIDName(mDiabetes, i, sz, sizeof sz), KR_E_INVALID_ID_INDEX);
        EXPECT_EQ(KR_GetDataSetObservationIDName(mDiabetes, i, sz, sizeof sz), KR_E_INVALID_ID_INDEX);
    }
    EXPECT_STREQ(sz, "kept");

    KR_StringVector hNames = nullptr;
    ASSERT_EQ(KR_GetDataSetObservationNames(mSmall, 1, &hNames), KR_OK);
    EXPECT_EQ(Strings(hNames), (std::vector<std::string>{"o1", "o2", "o3"}));
    const KR_StringVector hFirst = hNames;
    ASSERT_EQ(KR_GetDataSetObservationNames(mSmall, 1, &hNames), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_EQ(KR_GetDataSetObservationNames(mSmall, 2, &hNames), KR_E_INVALID_ID_INDEX);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hNames));
    KR_ClearStringVector(&hNames);

    // Not a filtered dataset: 24, the out-pointer untouched.
    KR_VariableVector pOriginal = reinterpret_cast<KR_VariableVector>(&n);
    EXPECT_EQ(KR_GetOriginalDataSetVariableNames(mSmall, &pOriginal), KR_E_NOT_SPECTRA_DATASET);
    EXPECT_EQ(pOriginal, reinterpret_cast<KR_VariableVector>(&n));

    int i = 0;
    // A non-null address that was never given out as a handle. It must be refused like null, with
    // the code for dataset handles and not the general KR_E_INVALID_HANDLE.
    const KR_Dataset hBad = reinterpret_cast<KR_Dataset>(&i);
    for (KR_Dataset h : {static_cast<KR_Dataset>(nullptr), hBad}) {
        EXPECT_EQ(KR_GetDataSetName(h, sz, 5), KR_E_INVALID_DATASET_HANDLE);
        EXPECT_EQ(KR_GetDataSetTypes(h, &pTypes), KR_E_INVALID_DATASET_HANDLE);
        EXPECT_EQ(KR_GetNumberOfVariableIDs(h, &n), KR_E_INVALID_DATASET_HANDLE);
        // Both arguments are bad here, and the code shows that the dataset handle is checked
        // before the output pointer.
        EXPECT_EQ(KR_GetDataSetVariables(h, nullptr, nullptr), KR_E_INVALID_DATASET_HANDLE);
    }
}

// The project handle keeps a dataset handle until it drops it by number; a
// later request then makes a new one, and a number without a handle is no
// error.
TEST_F(DatasetFunctionsTest, DatasetHandlesAreCachedUntilClosed)
{
    // The test goes from the C handle to the object behind it, because it calls CloseDataset on
    // the object directly.
    KRProject& project = *KRHandleBase::Find<KRProject>(mProject);
    KR_Dataset hAgain = nullptr;
    ASSERT_EQ(KR_GetDataset(mProject, 2, &hAgain), KR_OK);
    EXPECT_EQ(hAgain, mSmall);
    EXPECT_EQ(project.CloseDataset(2), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(mSmall));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(mDiabetes));
    EXPECT_EQ(project.CloseDataset(2), KR_OK);
    EXPECT_EQ(project.CloseDataset(77), KR_OK);
    ASSERT_EQ(KR_GetDataset(mProject, 2, &hAgain), KR_OK);
    EXPECT_NE(hAgain, mSmall);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hAgain));
    EXPECT_EQ(KRHandleBase::Find<KRDataset>(hAgain)->GetDatasetNumber(), 2);
    // The old value names a closed handle, so the fixture takes over the new one.
    mSmall = hAgain;
    KR_Dataset hNone = nullptr;
    EXPECT_EQ(KR_GetDataset(mProject, 9, &hNone), KR_E_DATASET_NOT_FOUND);
}

TEST_F(DatasetFunctionsTest, VariableListsAndVariableQueries)
{
    KR_VariableVector pList = nullptr, pAgain = nullptr;
    ASSERT_EQ(KR_GetDataSetVariableNames(mSmall, &pList), KR_OK);
    ASSERT_EQ(KR_GetDataSetVariableNames(mSmall, &pAgain), KR_OK);
    // The variable list is made once and handed out again, unlike the type list, where a second
    // request destroys the first.
    EXPECT_EQ(pList, pAgain);
    int n = 0;
    ASSERT_EQ(KR_GetNumVariablesInVector(pList, &n), KR_OK);
    ASSERT_EQ(n, 3);
    KR_Variable hVar = nullptr, hSame = nullptr;
    // Positions count from 1, so 0 and 4 lie just outside the list of three. hVar stays null after
    // each refusal.
    for (int iPos : {0, 4, -1}) {
        EXPECT_EQ(KR_GetVariableFromVector(pList, iPos, &hVar), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(hVar, nullptr);
    }
    EXPECT_EQ(KR_GetVariableFromVector(nullptr, 1, &hVar), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetNumVariablesInVector(nullptr, &n), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetNumVariablesInVector(pList, nullptr), KR_E_INVALID_PARAMETER);

    std::vector<KR_Variable> vars(3);
    for (int k = 1; k <= 3; ++k)
        ASSERT_EQ(KR_GetVariableFromVector(pList, k, &vars[static_cast<std::size_t>(k - 1)]), KR_OK);
    ASSERT_EQ(KR_GetVariableFromVector(pList, 1, &hSame), KR_OK);
    // Variable handles are stable as well: the same position gives the same handle.
    EXPECT_EQ(hSame, vars[0]);

    char sz[8];
    ASSERT_EQ(KR_GetVariableName(vars[1], 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "grade");
    ASSERT_EQ(KR_GetVariableName(vars[1], 1, sz, 3), KR_OK);
    EXPECT_STREQ(sz, "gr");
    // A series that does not exist is no error here: the call succeeds and writes an empty name.
    // KR_GetDataSetVariableIDName answers the same indexes with KR_E_INVALID_ID_INDEX.
    for (int iSeries : {0, 2}) {
        ASSERT_EQ(KR_GetVariableName(vars[1], iSeries, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, "");
    }

    struct Flags
    {
        int qualitative, lagged, dynamic, x, phaseIteration;
    };
    // In the order a, grade, y: grade alone is qualitative, and y alone is not an X variable.
    const Flags expected[3] = {{0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}, {0, 0, 0, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        // No query is expected to answer -1, so a flag left unwritten shows up as a difference.
        Flags f{-1, -1, -1, -1, -1};
        ASSERT_EQ(KR_IsQualitative(vars[k], &f.qualitative), KR_OK);
        ASSERT_EQ(KR_IsLagged(vars[k], &f.lagged), KR_OK);
        ASSERT_EQ(KR_HasDynamicLags(vars[k], &f.dynamic), KR_OK);
        ASSERT_EQ(KR_IsXVariable(vars[k], &f.x), KR_OK);
        ASSERT_EQ(KR_IsPhaseIterationVariable(vars[k], &f.phaseIteration), KR_OK);
        // Five ints leave no padding between them, so comparing the bytes compares just the flags.
        EXPECT_EQ(std::memcmp(&f, &expected[k], sizeof f), 0) << k;
    }

    KR_StringVector hSettings = nullptr;
    ASSERT_EQ(KR_GetQualitativeSettings(vars[1], &hSettings), KR_OK);
    EXPECT_EQ(Strings(hSettings), (std::vector<std::string>{"low", "high"}));
    const KR_StringVector hKept = hSettings;
    ASSERT_EQ(KR_GetQualitativeSettings(vars[0], &hSettings), KR_OK); // quantitative: nothing
    EXPECT_EQ(hSettings, hKept);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
    KR_ClearStringVector(&hSettings);

    KR_IntVector hIDs = nullptr, hLags = nullptr;
    ASSERT_EQ(KR_GetVariableIDs(vars[0], &hIDs), KR_OK);
    const KR_IntVector hFirstIDs = hIDs;
    ASSERT_EQ(KR_GetVariableIDs(vars[0], &hIDs), KR_OK);
    // Each successful call makes a new vector and releases the one found in hIDs.
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirstIDs));
    int iSize = -1, iValue = 0;
    ASSERT_EQ(KR_GetIntVectorSize(hIDs, &iSize), KR_OK);
    ASSERT_EQ(iSize, 1);
    ASSERT_EQ(KR_GetDataFromIntVector(hIDs, 1, &iValue), KR_OK);
    EXPECT_EQ(iValue, 1);
    ASSERT_EQ(KR_GetLagSteps(vars[0], &hLags), KR_OK);
    ASSERT_EQ(KR_GetIntVectorSize(hLags, &iSize), KR_OK);
    // A variable without lags still gets a valid vector, of size 0, which has to be released like
    // any other.
    EXPECT_EQ(iSize, 0);

    KR_VariableOrigin origin;
    char szPhase[8] = "keep";
    // The caller provides the phase name buffer and its length before the call; the fields checked
    // below are filled in by the call.
    origin.PhaseName = szPhase;
    origin.PhaseNameLength = sizeof szPhase;
    ASSERT_EQ(KR_GetVariableOrigin(vars[0], &origin), KR_OK);
    EXPECT_EQ(origin.VariableType, 0);
    EXPECT_EQ(origin.Context, -1);
    EXPECT_EQ(origin.TimeMaturity, -99.0f);
    EXPECT_STREQ(szPhase, "keep"); // no phase series: the buffer is not written

    int i = 0;
    EXPECT_EQ(KR_IsXVariable(nullptr, &i), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_IsXVariable(vars[0], nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetVariableName(reinterpret_cast<KR_Variable>(&i), 1, sz, 8), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetVariableName(vars[0], 1, sz, 0), KR_E_INVALID_PARAMETER);
    KR_ClearIntVector(&hIDs);
    KR_ClearIntVector(&hLags);
}

TEST(VariableTypes, PublicNumbers)
{
    // Pairs of internal and public number, chosen at the edges: 1 and 13 keep their number, 23 and
    // 24 become 14 and 15, and the neighbours 0, 14, 22 and 25 give 0. The smallest int is written
    // as a difference because 2147483648 does not fit an int.
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 0},   {1, 1},   {13, 13}, {14, 0},
                                         {22, 0}, {23, 14}, {24, 15}, {25, 0},  {-2147483647 - 1, 0}};
    for (const auto& [iInternal, iPublic] : cases)
        EXPECT_EQ(GetKRVariableType(iInternal), iPublic) << iInternal;
    // For these types the context passed in comes back unchanged; for those in the next loop it is
    // replaced by -1.
    for (int t : {4, 14, 15, 17, 18, 19, 20})
        EXPECT_EQ(VariableContext(t, 2), 2) << t;
    for (int t : {0, 5, 8, 16, 21, 24})
        EXPECT_EQ(VariableContext(t, 2), -1) << t;
}

TEST(OriginalVariables, PositionsAreCheckedAgainstTheOriginalIdentifiers)
{
    // Identifier 7 is missing from the transformed list, so it is skipped. 40, 50 and 60 stand
    // there first, second and third and take the original identifiers 1, 2 and 3.
    const NCIntegralVector<unsigned int, 0u> dataset{40, 7, 50, 60};
    const NCIntegralVector<unsigned int, 0u> transformed{40, 50, 60};
    // Variables the filter did not make are skipped; the others map by
    // position.
    EXPECT_EQ(KRDataset::MapToOriginalIDs(dataset, {1, 2, 3}, transformed), (std::vector<unsigned int>{1, 2, 3}));
    // When the filter made no variables the result is empty, however many original identifiers
    // there are.
    EXPECT_EQ(KRDataset::MapToOriginalIDs(dataset, {1, 2, 3}, {}), std::vector<unsigned int>{});
    // A damaged filter with fewer original identifiers: an error, no read
    // beyond the list.
    try {
        // Three variables were made but only two originals are given, so 60 has no partner.
        KRDataset::MapToOriginalIDs(dataset, {1, 2}, transformed);
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "The filter of the dataset has fewer original variables than variables it made.");
    }
}
