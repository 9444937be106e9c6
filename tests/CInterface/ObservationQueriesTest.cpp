// The observation queries: classes and phase-iteration runs of the items of
// a result table, temporary identifiers as int bits, the counter of the
// project handle, and the codes of the model queries.
#include <gtest/gtest.h>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRObservationQueries.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRPredictionClass.h"

namespace kr_test_ObservationQueriesTest
{

using namespace capi_test;

namespace
{
// Asks for the size first, because KR_GetIntVector fills a buffer that the caller must have sized.
// The checks are EXPECT and not ASSERT, since ASSERT returns without a value and so does not
// compile in a function that returns a vector.
std::vector<int> Values(KR_IntVector h)
{
    int n = 0;
    EXPECT_EQ(KR_GetIntVectorSize(h, &n), KR_OK);
    std::vector<int> v(static_cast<std::size_t>(n));
    // The data pointer of an empty std::vector may be null, so a vector of size 0 is returned
    // without asking for its values.
    if (n > 0) {
        EXPECT_EQ(KR_GetIntVector(h, v.data()), KR_OK);
    }
    return v;
}

// gtest makes a new fixture object for each test, so each one writes and opens its own project
// file, and handles or counters changed in one test do not reach the next.
class ObservationQueriesTest : public ::testing::Test
{
protected:
    // Five observations with classes 2, 0, 1, 2, 0 and phase-iteration
    // identifiers A, A, B, B, A in series 2; one variable. A second dataset
    // has no phase-iteration series values for its observations.
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("obs.dkp");
        MakeProjectFile(strPath, [](KRXProject& project) {
            // The returned series number is needed twice: here to mark the series as the
            // phase-iteration one, and below when the dataset lists the identifier series it
            // carries.
            const int iSeries = project.AddSecondaryObservationID("iteration");
            project.GetObservations().SetRawPhaseIterationID(iSeries);
            const std::vector<std::string> iterations = {"A", "A", "B", "B", "A"};
            const std::vector<int> classes = {2, 0, 1, 2, 0};
            ObservationInfoVector rows;
            for (int r = 0; r < 5; ++r) {
                // The strings stand in series order: the name first, then the iteration. For r = 3
                // that gives "o4" and "B".
                auto pInfo = std::make_unique<ObservationInfo>(
                    std::vector<std::string>{'o' + std::to_string(r + 1), iterations[static_cast<std::size_t>(r)]},
                    project.GenerateUniqueID());
                // The class has to be set before the move into Add below, which leaves pInfo
                // empty.
                pInfo->SetObsInteger(classes[static_cast<std::size_t>(r)]);
                rows.push_back(project.GetObservations().Add(std::move(pInfo), nullptr));
            }
            // This vector and the matrix count from 1, unlike the std::vectors around them. The
            // same identifier goes to the variable and to the dataset, which is what ties the
            // column to "x".
            NCIntegralVector<unsigned int, 0u> ids(1);
            ids(1) = project.GenerateUniqueID();
            project.GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>("x", ids[1], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
            // Five rows by one column, all 1: the tests of this fixture compare classes, runs,
            // identifiers and codes, not data values.
            NCDataMatrix<float> values(5, 1, 1.0f);
            project.SaveDataSet(NCDataSet::Create(project.GetSelf(), "runs", 1, &values, std::move(rows), &ids,
                                                  {1, iSeries}, {1}, nullptr));
        });
        // When an ASSERT fails here, gtest skips the test body but still runs TearDown.
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mProject), KR_OK) << LastError();
        ASSERT_EQ(KR_GetDataset(mProject, 1, &mDataset), KR_OK);
    }
    // Runs before the members are destroyed, so the project is closed while mFolder still exists.
    void TearDown() override { KR_CloseProject(&mProject); }

    TestFolder mFolder;
    KR_Project mProject = nullptr;
    KR_Dataset mDataset = nullptr;
};
} // namespace

TEST_F(ObservationQueriesTest, ClassesAndPhaseIterationRunsPerItem)
{
    KR_VectorData hTable = nullptr;
    // A table of variables has one value per observation, so its items are the observations. The
    // null selection takes all of them.
    ASSERT_EQ(KR_GetDataSetVariables(mDataset, nullptr, &hTable), KR_OK) << LastError();
    KR_IntVector hOut = nullptr;
    ASSERT_EQ(KR_GetObsClasses(hTable, &hOut), KR_OK) << LastError();
    EXPECT_EQ(Values(hOut), (std::vector<int>{2, 0, 1, 2, 0}));
    // Keeps the old handle value, because the next query writes into the same slot and releases
    // the vector found there. A caller that wants both results needs two slots.
    const KR_IntVector hFirst = hOut;
    ASSERT_EQ(KR_GetObsPhaseIterationsIx(hTable, &hOut), KR_OK) << LastError();
    // Runs are counted, not distinct identifiers: A A gives 1, B B gives 2, and the last A opens
    // run 3 although A has been met before.
    EXPECT_EQ(Values(hOut), (std::vector<int>{1, 1, 2, 2, 3}));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));

    // Items that are variables are no observations of the project: 0 each.
    KR_VectorData hVariables = nullptr;
    // Here the roles are turned round: the items are the dataset's variables, and with the single
    // variable x each query answers one 0.
    ASSERT_EQ(KR_GetDataSetObservations(mDataset, nullptr, &hVariables), KR_OK);
    ASSERT_EQ(KR_GetObsClasses(hVariables, &hOut), KR_OK);
    EXPECT_EQ(Values(hOut), (std::vector<int>{0}));
    ASSERT_EQ(KR_GetObsPhaseIterationsIx(hVariables, &hOut), KR_OK);
    EXPECT_EQ(Values(hOut), (std::vector<int>{0}));

    // A table without items: 8, and the vector in the slot stays.
    KR_IntVector hNone = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hNone, 0), KR_OK);
    KR_VectorData hEmpty = nullptr;
    // Observation 1 only, then a selection with no variable: no items.
    ASSERT_EQ(KR_GetDataSetVariables(mDataset, &hNone, &hEmpty), KR_OK);
    // hOut still holds the vector with the single 0 from the query above. A refused call must
    // neither replace nor release it, so both the handle value and its validity are checked
    // afterwards.
    const KR_IntVector hKept = hOut;
    EXPECT_EQ(KR_GetObsClasses(nullptr, &hOut), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetObsClasses(hTable, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(hOut, hKept);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));

    KR_ClearIntVector(&hOut);
    KR_ClearIntVector(&hNone);
    KR_ClearVectorData(&hTable);
    KR_ClearVectorData(&hVariables);
    KR_ClearVectorData(&hEmpty);
}

TEST_F(ObservationQueriesTest, TemporaryIdentifiersAreHandedOutAsIntBits)
{
    // The predictions of this test are stack objects passed as handles, so their identifiers can
    // be chosen freely and no model has to be fitted.
    KRPredictionBase prediction({3262250000u, 3262250001u, 4294967295u});
    KR_IntVector hIDs = nullptr;
    ASSERT_EQ(KR_GetObservationIDs(ToOpaque<KR_Prediction>(&prediction), &hIDs), KR_OK);
    // The int vector keeps the 32 bits of each unsigned identifier: 3262250000 - 4294967296 =
    // -1032717296, and 4294967295 becomes -1. Converting back to unsigned restores the identifier.
    EXPECT_EQ(Values(hIDs), (std::vector<int>{-1032717296, -1032717295, -1}));
    KRPredictionBase empty({});
    // A prediction without identifiers is no error: the call answers KR_OK with a vector of size
    // 0.
    ASSERT_EQ(KR_GetObservationIDs(ToOpaque<KR_Prediction>(&empty), &hIDs), KR_OK);
    EXPECT_TRUE(Values(hIDs).empty());
    EXPECT_EQ(KR_GetObservationIDs(nullptr, &hIDs), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetObservationIDs(ToOpaque<KR_Prediction>(&empty), nullptr), KR_E_INVALID_PARAMETER);
    KR_ClearIntVector(&hIDs);

    // The counter: the next identifier is start + 1, never below 3262250000.
    KRProject* pProject = KRHandleBase::Find<KRProject>(mProject);
    ASSERT_NE(pProject, nullptr);
    struct Case
    {
        // The C function takes an int, so a start above 2147483647 is passed as its bit pattern,
        // for instance 3300000000 as -994967296.
        int iStart;
        std::uint32_t uNext;
    };
    // 5 + 1 = 6 lies below the floor and is raised to 3262250000; 3262249999 + 1 lands exactly on
    // the floor; 3300000000 + 1 is above it and stays. The last two starts are negative as int, so
    // the limit has to be applied to the unsigned value.
    for (const Case& c : {Case{5, 3262250000u}, Case{static_cast<int>(3262249999u), 3262250000u},
                          Case{static_cast<int>(3300000000u), 3300000001u}}) {
        ASSERT_EQ(KR_SetObservationIDStart(mProject, c.iStart), KR_OK);
        EXPECT_EQ(pProject->GetNewTempObservationID(), c.uNext) << c.iStart;
    }
    EXPECT_EQ(KR_SetObservationIDStart(nullptr, 0), KR_E_INVALID_PROJECT_HANDLE);
}

TEST_F(ObservationQueriesTest, ModelQueriesAndBatchConditionsCodes)
{
    // Any non-null value will do: it only makes visible that the call overwrites the slot. The
    // handle is not used as a model.
    KR_Model hModel = reinterpret_cast<KR_Model>(this);
    // No model 1 in this project: 14, and the slot is nulled.
    EXPECT_EQ(KR_GetModel(mProject, 1, &hModel), KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(hModel, nullptr);
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetTcvAll(nullptr, 1, &hTable), KR_E_INVALID_MODEL_HANDLE);
    // The active set (the dataset "runs") holds no batches: no summary.
    EXPECT_EQ(KR_GetBatchConditionsActivePredictionset(mProject, 1, &hTable), KR_E_DATASET_NOT_FOUND);
    EXPECT_EQ(KR_GetBatchConditionsActivePredictionset(mProject, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetBatchConditionsActivePredictionset(nullptr, 1, &hTable), KR_E_INVALID_PROJECT_HANDLE);
    // One check covers all the refused calls above: none of them left a table in the slot, so
    // there is nothing to clear.
    EXPECT_EQ(hTable, nullptr);
}

TEST(ModelHandles, MocaModelsAreRefusedAndKeepTheSlot)
{
    CaptureMessages();
    TestFolder folder;
    const std::string strPath = folder.Path("moca.dkp");
    MakeProjectFile(strPath, [](KRXProject& project) {
        ModelInfo info;
        info.miModelNumber = 1;
        // The stored type number is not the one the C interface reports: 32 here is read back as
        // 14 from KR_GetModelInfo below.
        info.meModelType = 32;
        info.mstrName = "M1";
        AddModelInfo(project, info);
    });
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK);
    // The slot again starts with a non-null marker, but with the opposite expectation: a model
    // that is missing nulls the slot, while a model of a refused type leaves it untouched.
    KR_Model hModel = reinterpret_cast<KR_Model>(&folder);
    EXPECT_EQ(KR_GetModel(hProject, 1, &hModel), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "MOCA models are not supported!:In KR_GetModel()");
    EXPECT_EQ(hModel, reinterpret_cast<KR_Model>(&folder));
    KR_ModelInfo info;
    // Only opening the model is refused; its description can still be read.
    ASSERT_EQ(KR_GetModelInfo(hProject, 1, &info), KR_OK);
    EXPECT_EQ(info.eModelType, 14);
    KR_CloseProject(&hProject);
}

namespace
{
// A project file with one dataset "plant": observations o1..o4 of classes
// 1, 2, 1, 0 and the values x = r, y = 10 r; without the dataset when bEmpty.
std::string MakePlantProject(const TestFolder& folder, const std::string& strName, bool bEmpty)
{
    const std::string strPath = folder.Path(strName);
    MakeProjectFile(strPath, [bEmpty](KRXProject& project) {
        // Returning early still yields a project file that can be opened, but with no
        // observations, variables or dataset.
        if (bEmpty)
            return;
        // Two observations have class 1, so a query that took the phase number for a class number
        // would return o1 and o3 for phase 1 and fail the test.
        const std::vector<int> classes = {1, 2, 1, 0};
        ObservationInfoVector rows;
        for (int r = 1; r <= 4; ++r) {
            auto pInfo = std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                                           project.GenerateUniqueID());
            pInfo->SetObsInteger(classes[static_cast<std::size_t>(r - 1)]);
            rows.push_back(project.GetObservations().Add(std::move(pInfo), nullptr));
        }
        NCIntegralVector<unsigned int, 0u> ids(2);
        int c = 0;
        for (const char* szName : {"x", "y"}) {
            // c is raised before use because ids counts from 1: x gets ids(1) and y gets ids(2),
            // matching columns 1 and 2 of the matrix below.
            ids(++c) = project.GenerateUniqueID();
            project.GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(szName, ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
        }
        NCDataMatrix<float> values(4, 2);
        for (int r = 1; r <= 4; ++r) {
            values(r, 1, static_cast<float>(r));
            values(r, 2, static_cast<float>(10 * r));
        }
        // The dataset carries the name series only. With no phase and no batch series, phases 1
        // and 5 select nothing and batch index 0 is the only one accepted.
        project.SaveDataSet(
            NCDataSet::Create(project.GetSelf(), "plant", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    });
    return strPath;
}
} // namespace

TEST(ActivePredictionSet, VariablesOfTheSetAllOrByPhase)
{
    CaptureMessages();
    TestFolder folder;
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(MakePlantProject(folder, "plant.dkp", false).c_str(), nullptr, &hProject), KR_OK)
        << LastError();
    const struct
    {
        // Phase 0 means no restriction, so all four observations come back.
        int iPhase;
        std::vector<std::string> rows;
        std::vector<std::vector<float>> values;
    } cases[] = {
        {0, {"o1", "o2", "o3", "o4"}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}}},
        // Phases are runs of a phase series: without one a phase selects
        // nothing, whatever the observations' class numbers.
        {1, {}, {}},
        {5, {}, {}},
    };
    for (const auto& c : cases) {
        KR_VectorData hTable = nullptr;
        // The project has no stored set: its first dataset becomes set 1.
        ASSERT_EQ(KR_GetVarPSFromActivePredictionset(hProject, 0, c.iPhase, &hTable), KR_OK) << LastError();
        const TableView view = ReadTable(hTable);
        EXPECT_EQ(view.mRowNames, c.rows) << c.iPhase;
        // For a phase that selects nothing only the absence of rows is laid down; what the table
        // says about its columns is left open.
        if (!c.rows.empty()) {
            // The query puts "PS." before the names; in the dataset they are plain x and y.
            EXPECT_EQ(view.mColumnNames, (std::vector<std::string>{"PS.x", "PS.y"}));
            EXPECT_EQ(view.mValues, c.values) << c.iPhase;
        }
        KR_ClearVectorData(&hTable);
    }
    KR_CloseProject(&hProject);
}

TEST(ActivePredictionSet, CodesLeaveTheSlotAsItWas)
{
    CaptureMessages();
    TestFolder folder;
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(MakePlantProject(folder, "plant.dkp", false).c_str(), nullptr, &hProject), KR_OK);
    KR_VectorData hTable = nullptr;
    // Fills the slot with a real table first, so that the refusals below have something they could
    // wrongly release or replace.
    ASSERT_EQ(KR_GetVarPSFromActivePredictionset(hProject, 0, 0, &hTable), KR_OK);
    const KR_VectorData hKept = hTable;
    // The set holds no batches: every batch index but 0 is outside them.
    for (const int iBatch : {1, -1, 2})
        EXPECT_EQ(KR_GetVarPSFromActivePredictionset(hProject, iBatch, 0, &hTable), KR_E_INVALID_BATCH_INDEX) << iBatch;
    EXPECT_EQ(KR_GetVarPSFromActivePredictionset(hProject, 0, 0, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetVarPSFromActivePredictionset(nullptr, 0, 0, &hTable), KR_E_INVALID_PROJECT_HANDLE);
    EXPECT_EQ(hTable, hKept);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
    KR_ClearVectorData(&hTable);
    KR_CloseProject(&hProject);

    // Neither a stored set nor a dataset: no active set, a code.
    ASSERT_EQ(KR_OpenProject(MakePlantProject(folder, "empty.dkp", true).c_str(), nullptr, &hProject), KR_OK);
    // Starts from null, so that the check below shows that the failed call created no table.
    hTable = nullptr;
    EXPECT_EQ(KR_GetVarPSFromActivePredictionset(hProject, 0, 0, &hTable), KR_E_EMPTY_DATASET);
    EXPECT_EQ(hTable, nullptr);
    KR_CloseProject(&hProject);
}

TEST(ActivePredictionSet, BatchConditionsOneColumnPerBatchOfTheSet)
{
    CaptureMessages();
    TestFolder folder;
    const std::string strPath = folder.Path("batches.dkp");
    // Rows r1..r5 of batches B2, B2, B2, B1, B1 (batch data, variable x) and
    // the batch conditions Diet and Dose of the batch-level rows $B1, $B2.
    MakeProjectFile(strPath, [](KRXProject& project) {
        const int iBatch = project.AddSecondaryObservationID("batch");
        project.GetObservations().SetRawBatchID(iBatch);
        // Registers one variable of the given type per name and returns the identifiers in the
        // same order, ready for NCDataSet::Create. names counts from 0 and ids from 1, hence the k
        // - 1.
        const auto variables = [&project](const std::vector<std::string>& names, VariableInfo::EVariableType eType) {
            NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(names.size()));
            for (int k = 1; k <= ids.Size(); ++k) {
                ids(k) = project.GenerateUniqueID();
                project.GetVariables().AddVariable(
                    std::make_unique<QuantitativeVariableInfo>(names[static_cast<std::size_t>(k - 1)], ids[k], "", -1,
                                                               -1, eType),
                    nullptr);
            }
            return ids;
        };
        // Used for both datasets, so data rows and batch-level rows share the batch series: "B1"
        // is what links $B1 to r4 and r5.
        const auto row = [&project](const std::string& strName, const std::string& strBatch) {
            return project.GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{strName, strBatch},
                                                  project.GenerateUniqueID()),
                nullptr);
        };
        ObservationInfoVector rows;
        // B2 comes first here, while the conditions below are stored with $B1 first. The two
        // orders differ on purpose of the check: the result shows which one is followed.
        for (const auto& [name, batch] : std::vector<std::pair<std::string, std::string>>{
                 {"r1", "B2"}, {"r2", "B2"}, {"r3", "B2"}, {"r4", "B1"}, {"r5", "B1"}})
            rows.push_back(row(name, batch));
        const auto x = variables({"x"}, VariableInfo::REGULAR_VARIABLE);
        NCDataMatrix<float> values(5, 1, 1.0f);
        auto pRuns =
            NCDataSet::Create(project.GetSelf(), "runs", 1, &values, std::move(rows), &x, {1, iBatch}, {1}, nullptr);
        // The source marks this dataset as batch data and the next one as batch conditions. It is
        // set before SaveDataSet so that the saved dataset carries it.
        pRuns->SetSource(NCDataContainerBase::eBatch, 0);
        project.SaveDataSet(pRuns);

        ObservationInfoVector levels;
        levels.push_back(row("$B1", "B1"));
        levels.push_back(row("$B2", "B2"));
        const auto conditions = variables({"Diet", "Dose"}, VariableInfo::BATCH_CONDITION);
        NCDataMatrix<float> settings(2, 2);
        // Row 1 belongs to $B1 and row 2 to $B2, in the order of levels; column 1 is Diet and
        // column 2 is Dose.
        settings(1, 1, 2.0f);
        settings(1, 2, 0.5f);
        settings(2, 1, 7.0f);
        settings(2, 2, -99.0f);
        auto pConditions = NCDataSet::Create(project.GetSelf(), "conditions", 2, &settings, std::move(levels),
                                             &conditions, {1, iBatch}, {1}, nullptr);
        pConditions->SetSource(NCDataContainerBase::eBatchCondition, 0);
        project.SaveDataSet(pConditions);
    });
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KR_VectorData hTable = nullptr;
    ASSERT_EQ(KR_GetBatchConditionsActivePredictionset(hProject, 3, &hTable), KR_OK) << LastError();
    const TableView view = ReadTable(hTable);
    // The batches in the order the set meets them.
    EXPECT_EQ(view.mRowNames, (std::vector<std::string>{"$B2", "$B1"}));
    EXPECT_EQ(view.mColumnNames, (std::vector<std::string>{"PS.Diet", "PS.Dose"}));
    // The values follow their rows: $B2 was stored second but is met first in r1, so 7 and -99
    // lead and 2 and 0.5 follow. The -99 is handed out as it was stored.
    EXPECT_EQ(view.mValues, (std::vector<std::vector<float>>{{7.0f, -99.0f}, {2.0f, 0.5f}}));
    KR_ClearVectorData(&hTable);
    KR_CloseProject(&hProject);
}
} // namespace kr_test_ObservationQueriesTest
