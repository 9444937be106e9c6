/*
 * Checks how a dataset's rows and columns are put in order, and what has to follow: values,
 * missing markers, models, batch and phase records. The tests build small datasets through one
 * fixture, ask for an order or perform a sort, then read names and values back. Datasets made in
 * one test share that test's project, so identifier series and settings such as the batch series
 * carry over from one to the next. Positions in the dataset count from 1, and -99 marks a missing
 * value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ThrownError.h"
#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "utl/UserComm.h"
#include "utl/Precondition.h"

namespace
{
// Records what the user is told.
class RecordingUserComm : public MuteUserComm
{
public:
    // Joins message and caption with a bar, so a test can compare the complete notice with one
    // literal.
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        informed.push_back(message.ToString(std::locale()) + "|" + caption.ToString(std::locale()));
    }
    std::vector<std::string> informed;
};

// A dataset of one column per given value list, observations named by the
// given identifier texts in series 1 and 2.
struct Sorting : ::testing::Test
{
    // columns[c][r] is the value of variable c in row r, and ids[r] holds that row's text for each
    // series. At least one row is needed, because the first one sets the number of series, and a
    // column needs at least as many values as there are rows. The dataset gets number 4, which the
    // model deletion test expects back.
    std::shared_ptr<NCDataSet> Make(const std::vector<std::vector<float>>& columns,
                                    const std::vector<std::vector<std::string>>& ids)
    {
        auto& obs = project->GetObservations();
        // Adds just the series the project still lacks, so a second call within one test reuses
        // the existing ones.
        while (obs.GetNumIDs() < static_cast<int>(ids.front().size()))
            obs.AddSecondaryID(('S' + std::to_string(obs.GetNumIDs() + 1)).c_str());
        ObservationInfoVector rows;
        for (const auto& row : ids)
            rows.push_back(project->AddObservation(row));
        NCIntegralVector<unsigned int, 0u> varIDs(static_cast<int>(columns.size()));
        NCDataMatrix<float> values(static_cast<int>(ids.size()), static_cast<int>(columns.size()), -99.0f);
        for (size_t c = 0; c < columns.size(); ++c) {
            const unsigned int id = project->GenerateUniqueID();
            varIDs(static_cast<int>(c + 1)) = id;
            project->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c + 1), id, "", -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
            for (size_t r = 0; r < ids.size(); ++r)
                values(static_cast<int>(r + 1), static_cast<int>(c + 1), columns[c][r]);
        }
        std::vector<int> shown;
        for (int s = 1; s <= static_cast<int>(ids.front().size()); ++s)
            shown.push_back(s);
        return NCDataSet::Create(project, "S", 4, &values, std::move(rows), &varIDs, shown, {1}, nullptr);
    }
    // Reads the series 1 text of each row in its present order. With Named these were o1, o2, ...
    // at creation, so the list shows which row went where.
    static std::vector<std::string> Names(const NCDataSet& ds)
    {
        std::vector<std::string> names;
        for (int r = 1; r <= ds.SizeObservations(); ++r)
            names.push_back(ds.GetObservationID(r, 1));
        return names;
    }
    std::shared_ptr<TestProject> project = TestProject::Make();
};

// Turns {"a", "b"} into {"o1", "a"} and {"o2", "b"}. The first text keeps rows apart even when the
// second one repeats.
std::vector<std::vector<std::string>> Named(const std::vector<std::string>& second)
{
    std::vector<std::vector<std::string>> ids;
    for (size_t k = 0; k < second.size(); ++k)
        ids.push_back({'o' + std::to_string(k + 1), second[k]});
    return ids;
}
} // namespace

TEST_F(Sorting, OrderByValuesPutsMissingLast)
{
    // The arguments are a position, whether to sort by identifier text, whether rows are sorted,
    // and whether the order descends. Ascending, row 3 holds 1, rows 1 and 4 tie at 3, and row 2
    // is missing.
    auto ds = Make({{3, -99, 1, 3}}, Named({"a", "b", "c", "d"}));
    EXPECT_EQ(ToStd(ds->GetSortOrder(1, false, true, false)), (std::vector<int>{3, 1, 4, 2}));
    // Descending reverses the tie as well, so row 4 precedes row 1, but the missing row 2 stays
    // last.
    EXPECT_EQ(ToStd(ds->GetSortOrder(1, false, true, true)), (std::vector<int>{4, 1, 3, 2}));
    // Sorting variables by the values of one observation.
    auto wide = Make({{5}, {-99}, {2}}, Named({"x"}));
    // Position 1 now names the row and the result lists columns: 2 in column 3, 5 in column 1,
    // then the missing column 2.
    EXPECT_EQ(ToStd(wide->GetSortOrder(1, false, false, false)), (std::vector<int>{3, 1, 2}));
    auto single = Make({{8}}, Named({"x"}));
    EXPECT_EQ(ToStd(single->GetSortOrder(1, false, true, true)), (std::vector<int>{1}));

    try {
        // The dataset has one column, so 2 is just past the end. The checks after it use 0, row 5
        // of 4 and series 3 of 2.
        ds->GetSortOrder(2, false, true, false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "Invalid variable number");
    }
    EXPECT_EQ(ThrownText<Exception>([&] { ds->GetSortOrder(0, false, true, false); }), "Invalid variable number");
    EXPECT_EQ(ThrownText<Exception>([&] { ds->GetSortOrder(5, false, false, false); }), "Invalid observation number");
    EXPECT_EQ(ThrownText<Exception>([&] { ds->GetSortOrder(3, true, true, false); }), "Invalid observation ID");
}

TEST_F(Sorting, OrderByValuesAgreesWithTheReferenceOrders)
{
    // The file holds groups of three lines: values, then the ascending and the descending order,
    // each introduced by its tag.
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "dataset" / "sort_reference.txt");
    ASSERT_TRUE(in) << "run tests/fixtures/dataset/gen_sort_reference.py";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::string tag;
        values >> tag;
        ASSERT_EQ(tag, "values");
        std::vector<float> column;
        for (double v = 0; values >> v;)
            column.push_back(static_cast<float>(v));
        std::vector<std::string> names;
        for (size_t k = 0; k < column.size(); ++k)
            names.push_back('n' + std::to_string(k));
        auto ds = Make({column}, Named(names));
        // This sequence has to match the order of the two lines in the file.
        for (const bool bDescending : {false, true}) {
            ASSERT_TRUE(std::getline(in, line));
            std::istringstream expected(line);
            expected >> tag;
            EXPECT_EQ(tag, bDescending ? "descending" : "ascending");
            std::vector<int> order;
            for (int k = 0; expected >> k;)
                order.push_back(k);
            EXPECT_EQ(ToStd(ds->GetSortOrder(1, false, true, bDescending)), order) << "case " << cases;
        }
        ++cases;
    }
    // An empty file would pass the loop without a single comparison, so at least one case is
    // required.
    EXPECT_GT(cases, 0);
}

TEST_F(Sorting, OrderByIdentifierTexts)
{
    auto ds = Make({{1, 2, 3}}, Named({"b", "a", "b"}));
    // Rows 1 and 3 both read b. In the descending sort by values ties come out reversed; here row
    // 1 stays ahead of row 3.
    EXPECT_EQ(ToStd(ds->GetSortOrder(2, true, true, true)), (std::vector<int>{1, 3, 2}))
        << "equal texts keep their former order in both directions";
    EXPECT_EQ(ToStd(ds->GetSortOrder(2, true, true, false)), (std::vector<int>{2, 1, 3}));
    auto numbers = Make({{1, 2, 3}}, Named({"x10", "x9", "B"}));
    // B precedes x as an upper-case byte, and x10 precedes x9 because 1 is less than 9 at the
    // second character.
    EXPECT_EQ(ToStd(numbers->GetSortOrder(2, true, true, false)), (std::vector<int>{3, 1, 2}))
        << "case-sensitive byte order for texts";
    auto mixed = Make({{1, 2}}, {{"10", "p"}, {"9", "q"}});
    EXPECT_EQ(ToStd(mixed->GetSortOrder(1, true, true, false)), (std::vector<int>{2, 1}))
        << "texts that read as numbers compare by value";
    auto numeric = Make({{1, 2, 3}}, Named({"10", "!", "9"}));
    // The check below rests on series 2 counting as numeric, so the test stops here if it does
    // not. By byte order the exclamation mark would come first.
    ASSERT_TRUE(project->GetObservations().IsIDNumeral(2));
    EXPECT_EQ(ToStd(numeric->GetSortOrder(2, true, true, false)), (std::vector<int>{3, 1, 2}))
        << "a numeric series sorts by value with non-numbers missing, last";
}

TEST_F(Sorting, SortDatasetReordersRowsAndColumns)
{
    // Column 1 gives the order 3, 1, 2, and column 2 must travel with it: {30, 20, 10} becomes
    // {10, 30, 20}.
    auto ds = Make({{3, -99, 1}, {30, 20, 10}}, Named({"a", "b", "c"}));
    int raised = 0;
    auto c = NCSignals::ConnectDataSetValueChanged([&](NCDataSet&, const NCSignals::ChangedCells&) { ++raised; });
    std::stringstream sink;
    // Writing the dataset clears its dirty flag. Without this step the later check could not tell
    // the sort's effect from the flag set at creation.
    sink << *ds;
    ASSERT_TRUE(ds->SortDataset(1, false, true, false, nullptr));
    // The handler refers to a local counter, so it is disconnected before that goes out of scope.
    // The column sort further down is not counted either.
    c.disconnect();
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o3", "o1", "o2"}));
    const auto data = ds->GetData(false, nullptr);
    EXPECT_EQ(ToStd(data.GetColumn(2)), (std::vector<float>{10, 30, 20}));
    EXPECT_EQ(data.GetNumColMisVal(1), 1);
    EXPECT_EQ(data[3][1], -99.0f);
    EXPECT_TRUE(ds->IsDirty());
    EXPECT_FALSE(ds->IsSortStateKnown());
    EXPECT_EQ(raised, 1);

    const auto ids = ds->GetVarIDs();
    const NCIntegralVector<int, -99> swap{2, 1};
    // Row 1 holds {1, 10} by now, which is already ascending. The values change places because a
    // given order replaces the one computed from row 1.
    ASSERT_TRUE(ds->SortDataset(1, false, false, false, &swap));
    EXPECT_EQ(ToStd(ds->GetVarIDs()), (std::vector<unsigned int>{ids[2], ids[1]}));
    EXPECT_EQ(ToStd(ds->GetData(false, nullptr)[1]), (std::vector<float>{10, 1}));
}

TEST_F(Sorting, RefusedSortsChangeNothingAndKeepTheModels)
{
    auto ds = Make({{3, 2, 1}}, Named({"a", "b", "c"}));
    // With models present a sort has to ask for their deletion, so the recorded calls reveal how
    // far a refused sort got.
    project->miNumModels = 2;
    // An order has to name each of the 3 rows once. These lists repeat a row, are too short, go
    // below 1, go above 3 or are empty. An empty list is refused, whereas a null pointer asks for
    // the order to be computed.
    for (const NCIntegralVector<int, -99>& bad :
         {NCIntegralVector<int, -99>{1, 1, 2}, NCIntegralVector<int, -99>{1, 2}, NCIntegralVector<int, -99>{0, 1, 2},
          NCIntegralVector<int, -99>{1, 2, 4}, NCIntegralVector<int, -99>()}) {
        EXPECT_FALSE(ds->SortDataset(1, false, true, false, &bad)) << bad.Size();
    }
    EXPECT_EQ(ThrownText<Exception>([&] { ds->SortDataset(7, false, true, false, nullptr); }),
              "Invalid variable number");
    EXPECT_TRUE(project->mDeleteCalls.empty()) << "no model is deleted for a sort that is refused";
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o1", "o2", "o3"}));

    // A refused deletion stops the sort before a row moves, though the request itself is recorded
    // once.
    project->mbAllowModelDeletion = false;
    EXPECT_FALSE(ds->SortDataset(1, false, true, false, nullptr));
    EXPECT_EQ(project->mDeleteCalls.size(), 1u);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o1", "o2", "o3"}));
    project->mbAllowModelDeletion = true;
    EXPECT_TRUE(ds->SortDataset(1, false, true, false, nullptr));
    EXPECT_EQ(project->mDeleteCalls.back(), (std::pair<int, int>{4, -1}));
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o3", "o2", "o1"}));
}

TEST_F(Sorting, BatchDatasetsAreNotSorted)
{
    auto ds = Make({{3, 2, 1}}, Named({"B1", "B1", "B2"}));
    project->GetObservations().SetRawBatchID(2);
    RecordingUserComm sinkComm;
    // The recorder lives on this function's stack, so the former object is put back right after
    // the call. The result is kept in a variable so that no check runs in between.
    UserComm* pPrevious = UserComm::SetUserComm(&sinkComm);
    const bool bSorted = ds->SortDataset(1, false, true, false, nullptr);
    UserComm::SetUserComm(pPrevious);
    EXPECT_FALSE(bSorted);
    EXPECT_EQ(sinkComm.informed, (std::vector<std::string>{"Sorting of batch datasets are not allowed|Sort Dataset"}));
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_TRUE(ds->IsBatchInfoStale());
}

TEST_F(Sorting, SortByUniqueIdentifiers)
{
    auto ds = Make({{1, 2, 3}, {4, 5, 6}}, Named({"a", "b", "c"}));
    const auto obsIDs = ds->GetObservationInfoVector().ToUniqueIDVector();
    // The flag true selects observations. The list must contain each row's identifier once; these
    // three lists leave one out, replace one by an unknown value, or repeat one.
    EXPECT_FALSE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{obsIDs[3], obsIDs[1]}, true));
    EXPECT_FALSE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{obsIDs[3], 999999u, obsIDs[1]}, true));
    EXPECT_FALSE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{obsIDs[3], obsIDs[3], obsIDs[1]}, true))
        << "a repeated identifier would duplicate a row";
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o1", "o2", "o3"}));
    ASSERT_TRUE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{obsIDs[3], obsIDs[1], obsIDs[2]}, true));
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"o3", "o1", "o2"}));

    // Taken before the columns move, so varIDs[1] and varIDs[2] go on meaning the original first
    // and second column.
    const auto varIDs = ds->GetVarIDs();
    EXPECT_FALSE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{varIDs[2], 1u}, false));
    ASSERT_TRUE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{varIDs[2], varIDs[1]}, false));
    EXPECT_EQ(ToStd(ds->GetData(false, nullptr)[1]), (std::vector<float>{6, 3}));
    // The dataset holds its variables in the order 2, 1 at this point, so the lookup must not rely
    // on ascending identifiers.
    ASSERT_TRUE(ds->SortDataset(NCIntegralVector<unsigned int, 0u>{varIDs[1], varIDs[2]}, false))
        << "descending identifiers are found as well";
    EXPECT_EQ(ToStd(ds->GetData(false, nullptr)[1]), (std::vector<float>{3, 6}));
}

TEST_F(Sorting, BatchSortOrderGroupsBatchesPhasesAndIterations)
{
    auto ds = Make({{1, 2, 3, 4}}, {{"o1", "B2", "P1"}, {"o2", "B1", "P1"}, {"o3", "B2", "P2"}, {"o4", "B1", "P1"}});
    EXPECT_EQ(GetBatchSortOrder(*project, ds->GetObservationInfoVector()), (std::vector<int>{1, 2, 3, 4}))
        << "not a batch project";
    project->GetObservations().SetRawBatchID(2);
    // Batches come in the order they first appear, not by name: B2 with rows 1 and 3, then B1 with
    // rows 2 and 4.
    EXPECT_EQ(GetBatchSortOrder(*project, ds->GetObservationInfoVector()), (std::vector<int>{1, 3, 2, 4}));

    auto phased = Make({{1, 2, 3, 4, 5}},
                       {{"a", "B1", "P2"}, {"b", "B1", "P1"}, {"c", "B2", "P1"}, {"d", "B1", "P2"}, {"e", "B1", "P1"}});
    project->GetObservations().SetRawPhaseID(3);
    // Phases within a batch follow first appearance too: in B1, P2 has rows 1 and 4 and P1 has
    // rows 2 and 5. B2 with row 3 comes last.
    EXPECT_EQ(GetBatchSortOrder(*project, phased->GetObservationInfoVector()), (std::vector<int>{1, 4, 2, 5, 3}));

    // B2 has the lower rank, so row 3 compares less than row 1 of B1. Two rows of one batch are
    // not less than each other, as a strict ordering for std::sort requires.
    std::map<std::string, int> batchOrder{{"B1", 2}, {"B2", 1}};
    const BatchSorter byBatch(batchOrder, project->GetObservations());
    const auto& infos = phased->GetObservationInfoVector();
    EXPECT_TRUE(byBatch(infos[3], infos[1]));
    EXPECT_FALSE(byBatch(infos[1], infos[2]));
    EXPECT_THROW(byBatch(infos[1], nullptr), PreconditionViolation);
    // A batch without a rank violates a precondition, just like a null observation, instead of
    // getting a default place.
    std::map<std::string, int> partial{{"B1", 1}};
    EXPECT_THROW(BatchSorter(partial, project->GetObservations())(infos[1], infos[3]), PreconditionViolation);
}

TEST_F(Sorting, BatchInformationIsRebuiltKeepingSettings)
{
    auto ds = Make({{1, 2, 3, 4, 5}},
                   {{"a", "B1", "P1"}, {"b", "B1", "P2"}, {"c", "B2", "P1"}, {"d", "B2", "P1"}, {"e", "B3", "P1"}});
    auto& obs = project->GetObservations();
    obs.SetRawBatchID(2);
    obs.SetRawPhaseID(3);
    // mvecBatches counts from 0: index 0 is B1 with a and b, 1 is B2 with c and d, 2 is B3 with e.
    auto pCreated = BatchUtilities::CreateBatchInfoVector(obs, ds->GetObservationInfoVector());
    pCreated->SetBatchConditionIDs(NCIntegralVector<unsigned int, 0u>{77u});
    NCDataVector<float> condition(1, 2.5f);
    pCreated->mvecBatches[1]->SetBatchConditionValues(&condition);
    pCreated->mvecBatches[1]->SetUsed(false);
    const auto firstVar = ds->GetVarIDs()[1];
    // The second phase of B1. The rows go on saying P2, so the source name must survive the
    // renaming.
    auto& p2 = (*pCreated->mvecBatches[0]->GetClassVectorPtr())[1];
    p2->SetName("Second");
    p2->SetMaturityID(firstVar);
    p2->SetIncluded(firstVar, false);
    p2->SetIncluded(4242u, false);
    ds->SetBatchInfoVector(pCreated.get());
    EXPECT_EQ(ds->GetDataType() & NCDataContainerBase::eBatch, NCDataContainerBase::eBatch);
    const auto handedOut = ds->GetBatchInfoVector();

    // Removes c. B2 shrinks to the single row d but continues to exist, so its settings must carry
    // over.
    NCIntegralVector<int, -99> rows{3};
    ASSERT_TRUE(ds->RemoveObservation(&rows, false, true));
    // The new row opens batch B4, which has no earlier settings to take over; its condition value
    // starts as missing.
    obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"f", "B4", "P1"}, 5000u), nullptr);
    ds->AddObservationInfos(ObservationInfoVector({obs.GetObservationInfo(5000u)}), -1, false);
    const auto rebuilt = ds->GetBatchInfoVector();
    EXPECT_EQ(rebuilt.get(), handedOut.get()) << "the object handed out earlier sees the new content";
    EXPECT_FALSE(ds->IsBatchInfoStale());
    ASSERT_EQ(rebuilt->mvecBatches.size(), 4u);
    EXPECT_EQ(ToStd(rebuilt->GetBatchNames()), (std::vector<std::string>{"B1", "B2", "B3", "B4"}));
    EXPECT_EQ(rebuilt->mvecBatches[1]->GetNumObs(nullptr, true), 1);
    EXPECT_EQ(ToStd(rebuilt->mvecBatches[1]->GetBatchConditionValues()), (std::vector<float>{2.5f}));
    EXPECT_FALSE(rebuilt->mvecBatches[1]->IsUsed());
    EXPECT_EQ(ToStd(rebuilt->mvecBatches[3]->GetBatchConditionValues()), (std::vector<float>{-99.0f}));
    EXPECT_EQ(ToStd(rebuilt->GetBatchConditionIDs()), (std::vector<unsigned int>{77u}));
    const auto& phases = *rebuilt->mvecBatches[0]->GetClassVectorPtr();
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[1]->GetName(), "Second");
    EXPECT_EQ(phases[1]->GetSourceName(), "P2");
    EXPECT_EQ(phases[1]->GetMaturityID(), firstVar);
    EXPECT_EQ(ToStd(phases[1]->GetExcludedVariables()), (std::vector<unsigned int>{firstVar}))
        << "only excluded variables the dataset holds are kept";

    // A null pointer drops the batch information and takes the batch bit out of the data type.
    ds->SetBatchInfoVector(nullptr);
    EXPECT_EQ(ds->GetDataType() & NCDataContainerBase::eBatch, 0);
    EXPECT_EQ(ds->GetBatchInfoVector(), nullptr);
}

TEST_F(Sorting, BatchLevelDatasetKeepsItsTypeAndRunsRecurringBatchesTwice)
{
    auto ds = Make({{1, 2, 3}}, Named({"B1", "B2", "B1"}));
    project->GetObservations().SetRawBatchID(2);
    ds->SetSource(NCDataContainerBase::eBatchLevel, 9u);
    BatchInfoVector empty;
    // Setting batch information does not add the batch bit to a batch-level dataset; the type
    // stays exactly as it was.
    ds->SetBatchInfoVector(&empty);
    EXPECT_EQ(ds->GetDataType(), NCDataContainerBase::eBatchLevel);
    const auto copy = ds->NewReducedDataset(false, {});
    ASSERT_TRUE(copy->IsBatchInfoStale());
    const auto batches = copy->GetBatchInfoVector();
    // A new batch begins where the text differs from the row before, so B1, B2, B1 yields three
    // batches, not two.
    EXPECT_EQ(ToStd(batches->GetBatchNames()), (std::vector<std::string>{"B1", "B2", "B1"}));
}

TEST_F(Sorting, BatchPhaseAndCentringRecordsTravelThroughTheStream)
{
    auto ds = Make({{1, 2, 3}}, {{"a", "B1", "P1"}, {"b", "B1", "P2"}, {"c", "B2", "P1"}});
    auto& obs = project->GetObservations();
    obs.SetRawBatchID(2);
    obs.SetRawPhaseID(3);
    auto pBatches = BatchUtilities::CreateBatchInfoVector(obs, ds->GetObservationInfoVector());
    auto pPhases = BatchUtilities::CreatePhaseInfoVector(obs, ds->GetObservationInfoVector());
    ds->SetBatchInfoVector(pBatches.get());
    ds->SetPhaseInfoVector(pPhases.get());
    LocalCenteringInfo lci;
    lci.AddData("B1", "P1", "v1", 0.5f);
    ds->SetLocalCenteringInfo(&lci);

    std::stringstream ss;
    ss << *ds;
    {
        // Reads from a duplicate, since ss is still needed at its start for the full read. Both
        // headers must be consumed first, because the directory lies behind them.
        std::stringstream copy(ss.str());
        UStreamableData header(4, "NCDS");
        ASSERT_TRUE(header.Check(copy));
        UStreamableData base(1, "USB");
        ASSERT_TRUE(base.Check(copy));
        InputStreamDirectory dir(copy);
        // A plain dataset leaves these three entries out; they appear once batch, phase and
        // centring records are set.
        for (std::uint16_t entry : {2, 3, 14})
            EXPECT_NE(dir.GetInput(entry), nullptr) << entry;
        dir.Close();
    }
    auto back = NCDataSet::Create(project, 4);
    ss >> *back;
    ASSERT_FALSE(ss.fail());
    ASSERT_NE(back->GetPhaseInfoVector(), nullptr);
    EXPECT_TRUE(*back->GetPhaseInfoVector() == *pPhases);
    ASSERT_NE(back->GetLocalCenteringInfo(), nullptr);
    EXPECT_TRUE(*back->GetLocalCenteringInfo() == lci);
    EXPECT_FALSE(back->IsBatchInfoStale()) << "the flag as it was stored";
    const auto batches = back->GetBatchInfoVector();
    ASSERT_NE(batches, nullptr);
    EXPECT_TRUE(*batches == *pBatches);

    // A copy owns copies of the records.
    NCDataSet copy(*back);
    EXPECT_NE(copy.GetPhaseInfoVector().get(), back->GetPhaseInfoVector().get());
    EXPECT_TRUE(*copy.GetPhaseInfoVector() == *back->GetPhaseInfoVector());
    // A reduced copy rebuilds them from its rows.
    auto reduced = back->NewReducedDataset(true, {3});
    // Leaving out row 3 removes batch B2 and one of the two rows with phase P1, so one observation
    // remains in that phase.
    EXPECT_EQ(ToStd(reduced->GetBatchInfoVector()->GetBatchNames()), (std::vector<std::string>{"B1"}));
    EXPECT_EQ((*reduced->GetPhaseInfoVector())[0]->GetNumObs(), 1);
}

TEST_F(Sorting, LocalCentringIsSubtractedWhenAsked)
{
    auto ds = Make({{1, 2, -99}, {5, 5, 5}}, Named({"B1", "B2", "B1"}));
    EXPECT_EQ(ToStd(ds->GetData(true, nullptr)[1]), (std::vector<float>{1, 5})) << "the project has no table";
    auto table = std::make_shared<LocalCenteringData>();
    table->AddInfo(0.5f, ds->GetVarIDs()[1], -1, nullptr, 2, "B1");
    project->mpLocalCentering = table;
    const auto centred = ds->GetData(true, nullptr);
    // Row 1 belongs to B1 and becomes 1 - 0.5. Row 2 is B2 and has no centre. Row 3 is B1 too, but
    // a missing value must stay -99; -99.5 would read as data.
    EXPECT_EQ(ToStd(centred.GetColumn(1)), (std::vector<float>{0.5f, 2.0f, -99.0f}));
    EXPECT_EQ(ToStd(centred.GetColumn(2)), (std::vector<float>{5, 5, 5}));
    EXPECT_EQ(ToStd(ds->GetData(false, nullptr).GetColumn(1)), (std::vector<float>{1, 2, -99}));
}

TEST_F(Sorting, ReserveVarsChangesNothingVisible)
{
    auto ds = Make({{1, 2}}, Named({"a", "b"}));
    // Reserving changes capacity, not the count: there is one column before and after, and three
    // once two more are added.
    ds->ReserveVars(50);
    EXPECT_EQ(ds->SizeVariables(), 1);
    EXPECT_EQ(ToStd(ds->GetData(false, nullptr).GetColumn(1)), (std::vector<float>{1, 2}));
    ds->AddVariables(NCIntegralVector<unsigned int, 0u>{1u, 2u}, -1, false);
    EXPECT_EQ(ds->SizeVariables(), 3);
    EXPECT_THROW(ds->ReserveVars(-1), PreconditionViolation);
}

TEST_F(Sorting, BlockVariablesFollowThePhaseInformation)
{
    auto ds = Make({{1}, {2}, {3}}, Named({"B1"}));
    const auto ids = ds->GetVarIDs();
    // The lookup returns a const pointer, but the block has to be changed in the project's own
    // object, which the dataset consults.
    auto* pY = const_cast<VariableInfo*>(project->GetVariables().GetVariableInfo(ids[2]));
    pY->SetBlock(VariableInfo::Y_BLOCK);
    EXPECT_EQ(ToStd(ds->GetXVariables(nullptr)), (std::vector<int>{1, 3}));
    EXPECT_EQ(ToStd(ds->GetYVariables(nullptr)), (std::vector<int>{2}));
    ClassInfoVector phases;
    phases.push_back(std::make_shared<ClassInfo>("P1"));
    // The only phase excludes the third variable, so column 3 leaves the X columns even when no
    // phase is named. An unknown phase name gives no columns.
    phases[0]->SetIncluded(ids[3], false);
    ds->SetPhaseInfoVector(&phases);
    EXPECT_EQ(ToStd(ds->GetXVariables(nullptr)), (std::vector<int>{1}));
    EXPECT_EQ(ds->GetXVariables("P9").Size(), 0);
    ds->SetPhaseInfoVector(nullptr);
    EXPECT_EQ(ds->GetPhaseInfoVector(), nullptr);
}
