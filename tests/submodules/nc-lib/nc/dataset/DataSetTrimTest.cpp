#include <gtest/gtest.h>

#include <sstream>

#include "DatasetTestUtil.h"
#include "ListingProject.h"
#include "StoredDatasetRecord.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/ncprogr.h"

namespace
{
// A dataset of four observations and three variables; cell (r, c) holds 10 r + c.
struct Trimming : ::testing::Test
{
    Trimming()
    {
        NCIntegralVector<unsigned int, 0u> ids = project->AddNumberedVariables(3);
        ObservationInfoVector rows = project->AddNumberedObservations(4);
        NCDataMatrix<float> values(4, 3, 0.0f);
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 3; ++c)
                values(r, c, static_cast<float>(10 * r + c));
        ds = NCDataSet::Create(project, "D", 5, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        connection = NCSignals::ConnectDataSetValueChanged(
            [this](NCDataSet&, const NCSignals::ChangedCells& c) { changed.push_back(c); });
    }
    ~Trimming() override { connection.disconnect(); }

    // Trims rows 1 and 3 of a column to the limit and registers the limit.
    void Trim(int column, float limit)
    {
        ASSERT_TRUE(ds->SetValue(1, column, limit, true, false, false));
        ASSERT_TRUE(ds->SetValue(3, column, limit, true, false, false));
        ds->SetTrimValues(column, limit);
    }
    std::pair<std::vector<int>, std::vector<int>> Trimmed()
    {
        NCIntegralVector<int, -99> columns{7}, rows{7, 7};
        ds->GetTrimmedIndex(&columns, &rows);
        return {ToStd(columns), ToStd(rows)};
    }
    float At(int r, int c) const { return ds->GetData(false, nullptr)[r][c]; }

    std::shared_ptr<ListingProject> project = ListingProject::Make();
    std::shared_ptr<NCDataSet> ds;
    boost::signals2::connection connection;
    std::vector<NCSignals::ChangedCells> changed;
};
} // namespace

TEST_F(Trimming, LimitsNeedARecordAndOutOfRangeColumnsAreRefused)
{
    ds->SetTrimValues(2, 5.0f);
    EXPECT_TRUE(ds->GetTrimIndex().empty());
    EXPECT_TRUE(ds->GetTrimmedVars().empty());
    EXPECT_TRUE(Trimmed().first.empty());
    EXPECT_THROW(ds->SetTrimValues(0, 5.0f), PreconditionViolation);
    EXPECT_THROW(ds->SetTrimValues(4, 5.0f), PreconditionViolation);
    EXPECT_THROW(ds->ResetDatasetFromTrimming(false, 4), PreconditionViolation);
}

TEST_F(Trimming, TrimmedCellsAreFoundUntilChangedByHand)
{
    Trim(2, 5.0f);
    ds->SetTrimValues(2, 5.0f); // a limit is kept once
    ASSERT_EQ(ds->GetTrimmedVars().size(), 1u);
    EXPECT_EQ(ds->GetTrimmedVars()[0]->msetTrimValues.size(), 1u);
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{2, 2}, {1, 3}}));

    ASSERT_TRUE(ds->SetValue(3, 2, 77.0f, false, false, false));
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{2}, {1}}));
}

TEST_F(Trimming, PairsComeByVariableThenObservationIdentifier)
{
    Trim(3, 1.0f);
    Trim(1, 2.0f);
    // Variable 101 (column 1) before 103 (column 3), observations ascending.
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{1, 1, 3, 3}, {1, 3, 1, 3}}));
}

TEST_F(Trimming, ResettingOneVariableRestoresUntouchedCellsAndRenumbersLaterRecords)
{
    Trim(2, 5.0f);
    Trim(3, 6.0f);
    ASSERT_TRUE(ds->SetValue(3, 2, 77.0f, false, false, false));
    changed.clear();

    ASSERT_TRUE(ds->ResetDatasetFromTrimming(false, 2));
    EXPECT_EQ(At(1, 2), 12.0f); // restored
    EXPECT_EQ(At(3, 2), 77.0f); // the user's value stays
    EXPECT_EQ(At(1, 3), 6.0f);  // the other variable keeps its trimming
    EXPECT_EQ(ds->GetTrimIndex(), (std::map<unsigned int, std::int32_t>{{103u, 0}}));
    ASSERT_EQ(ds->GetOriginalValues().size(), 1u);
    ASSERT_EQ(ds->GetTrimmedVars().size(), 1u);
    EXPECT_EQ(ds->GetTrimmedVars()[0]->msetTrimValues, (std::set<float>{6.0f}));
    EXPECT_TRUE(ds->IsDirty());
    // One collected notification with the restored cell and its previous value.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (NCSignals::ChangedCells{{{1, 2}, 5.0f}}));
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{3, 3}, {1, 3}}));

    EXPECT_FALSE(ds->ResetDatasetFromTrimming(false, 2));
    // The renumbered record still resolves.
    ASSERT_TRUE(ds->ResetDatasetFromTrimming(false, 3));
    EXPECT_EQ(At(1, 3), 13.0f);
    EXPECT_EQ(At(3, 3), 33.0f);
    EXPECT_TRUE(ds->GetTrimIndex().empty());
}

// Resetting a variable whose trimmed cells were all changed by hand restores
// no cell, yet removes its record: the dataset is changed, so that a save
// drops the record too.
TEST_F(Trimming, ResettingAVariableWithNoCellLeftToRestoreMarksTheDatasetChanged)
{
    Trim(2, 5.0f);
    ASSERT_TRUE(ds->SetValue(1, 2, 70.0f, false, false, false));
    ASSERT_TRUE(ds->SetValue(3, 2, 77.0f, false, false, false));
    std::stringstream saved;
    saved << *ds; // a write clears the dirty mark
    ASSERT_FALSE(ds->IsDirty());
    changed.clear();

    ASSERT_TRUE(ds->ResetDatasetFromTrimming(false, 2));
    EXPECT_EQ(At(1, 2), 70.0f);
    EXPECT_EQ(At(3, 2), 77.0f);
    for (const auto& cells : changed)
        EXPECT_TRUE(cells.empty()) << "no cell was restored";
    EXPECT_TRUE(ds->GetTrimIndex().empty());
    EXPECT_TRUE(ds->IsDirty());

    // Written again and read back, the dataset has no record of the variable.
    std::stringstream again;
    again << *ds;
    auto back = NCDataSet::Create(project, 5);
    again >> *back;
    ASSERT_FALSE(again.fail());
    EXPECT_TRUE(back->GetTrimIndex().empty());
    EXPECT_TRUE(back->GetOriginalValues().empty());
    EXPECT_TRUE(back->GetTrimmedVars().empty());
    EXPECT_FALSE(back->ResetDatasetFromTrimming(false, 2));
    EXPECT_EQ(back->GetData(false, nullptr)[1][2], 70.0f);
}

TEST_F(Trimming, ResettingAllRestoresAndMarksTheDatasetChanged)
{
    Trim(1, 1.0f);
    Trim(3, 3.0f);
    std::stringstream ss;
    ss << *ds; // a write clears the dirty mark
    ASSERT_FALSE(ds->IsDirty());
    ASSERT_TRUE(ds->ResetDatasetFromTrimming(true, 0));
    for (int r : {1, 3})
        for (int c : {1, 3})
            EXPECT_EQ(At(r, c), static_cast<float>(10 * r + c));
    EXPECT_TRUE(ds->GetTrimIndex().empty());
    EXPECT_TRUE(ds->GetOriginalValues().empty());
    EXPECT_TRUE(ds->GetTrimmedVars().empty());
    // A save must keep the restored values.
    EXPECT_TRUE(ds->IsDirty());
    // The missing-value counts follow the restored cells.
    EXPECT_EQ(ds->GetData(false, nullptr).GetNumMisVal(), 0);
}

TEST_F(Trimming, MissingOriginalsAreRestoredWithTheirMissingCount)
{
    ASSERT_TRUE(ds->SetValue(2, 1, -99.0f, false, false, false));
    ASSERT_TRUE(ds->SetValue(2, 1, 4.0f, true, false, false));
    ds->SetTrimValues(1, 4.0f);
    ASSERT_EQ(ds->GetData(false, nullptr).GetNumMisVal(), 0);
    ASSERT_TRUE(ds->ResetDatasetFromTrimming(true, 0));
    EXPECT_EQ(At(2, 1), -99.0f);
    EXPECT_EQ(ds->GetData(false, nullptr).GetNumMisVal(), 1);
}

TEST_F(Trimming, DeclinedModelDeletionRestoresNothing)
{
    Trim(2, 5.0f);
    project->miNumModels = 2;
    project->mbAllowModelDeletion = false;
    EXPECT_FALSE(ds->ResetDatasetFromTrimming(false, 2));
    EXPECT_FALSE(ds->ResetDatasetFromTrimming(true, 0));
    EXPECT_EQ(At(1, 2), 5.0f);
    EXPECT_EQ(ds->GetTrimIndex().size(), 1u);
    // One variable asks about that variable only, all variables about every model.
    EXPECT_EQ(project->mDeleteCalls, (std::vector<std::pair<int, int>>{{5, 1}, {5, -1}}));

    // The block of the value-changed signal was released both times.
    changed.clear();
    ASSERT_TRUE(ds->SetValue(4, 1, 0.0f, false, false, false));
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(Trimming, AVariableWithoutRecordAsksNoModelQuestion)
{
    project->miNumModels = 2;
    EXPECT_FALSE(ds->ResetDatasetFromTrimming(false, 1));
    EXPECT_TRUE(project->mDeleteCalls.empty());
    // Without models nothing is asked either.
    Trim(1, 1.0f);
    project->miNumModels = 0;
    EXPECT_TRUE(ds->ResetDatasetFromTrimming(false, 1));
    EXPECT_TRUE(project->mDeleteCalls.empty());
}

TEST_F(Trimming, RecordsFollowObservationsAndVariablesByIdentifier)
{
    Trim(3, 9.0f);
    // Removing the first row and column moves every cell; the records still
    // find their cells by unique identifier.
    NCIntegralVector<int, -99> rows{1};
    ASSERT_TRUE(ds->RemoveObservation(&rows, false, true));
    NCIntegralVector<int, -99> columns{1};
    ASSERT_TRUE(ds->RemoveVariable(&columns, false, true));
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{2}, {2}}));
    ASSERT_TRUE(ds->ResetDatasetFromTrimming(false, 2));
    EXPECT_EQ(At(2, 2), 33.0f);
}

TEST_F(Trimming, RecordsOfUnsortedRowsAndColumnsAreFoundByScan)
{
    // A new observation and a new variable put in front break the ascending
    // identifier order of rows and columns.
    ObservationInfoVector front;
    front.push_back(project->AddObservation({"late"}));
    ds->AddObservationInfos(front, 1, false);
    project->GetVariables().AddVariable(
        std::make_unique<QuantitativeVariableInfo>("w", 200u, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    ds->AddVariables(NCIntegralVector<unsigned int, 0u>{200u}, 1, false);
    ASSERT_TRUE(ds->SetValue(4, 4, 50.0f, true, false, false)); // observation o3, variable 103
    ASSERT_TRUE(ds->SetValue(1, 1, 60.0f, true, false, false)); // the new cells
    ds->SetTrimValues(4, 50.0f);
    ds->SetTrimValues(1, 60.0f);
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{4, 1}, {4, 1}}));
    ASSERT_TRUE(ds->ResetDatasetFromTrimming(true, 0));
    EXPECT_EQ(At(4, 4), 33.0f);
    EXPECT_EQ(At(1, 1), -99.0f);
}

TEST_F(Trimming, RecordsSurviveTheStreamAndCopiesShareThem)
{
    Trim(2, 5.0f);
    std::stringstream ss;
    ss << *ds;
    auto back = NCDataSet::Create(project, 5);
    ss >> *back;
    ASSERT_FALSE(ss.fail());
    NCIntegralVector<int, -99> columns, rows;
    back->GetTrimmedIndex(&columns, &rows);
    EXPECT_EQ(ToStd(rows), (std::vector<int>{1, 3}));
    ASSERT_TRUE(back->ResetDatasetFromTrimming(true, 0));
    EXPECT_EQ(back->GetData(false, nullptr)[3][2], 32.0f);
}

TEST_F(Trimming, RecordsSurviveSortingTheObservations)
{
    Trim(2, 5.0f);
    const NCIntegralVector<int, -99> reversed{4, 3, 2, 1};
    ASSERT_TRUE(ds->SortDataset(0, false, true, false, &reversed));
    // Observations 1 and 3 now stand in rows 4 and 2.
    EXPECT_EQ(Trimmed(), (std::pair<std::vector<int>, std::vector<int>>{{2, 2}, {4, 2}}));
    ASSERT_TRUE(ds->ResetDatasetFromTrimming(false, 2));
    EXPECT_EQ(At(4, 2), 12.0f);
    EXPECT_EQ(At(2, 2), 32.0f);
}

namespace
{
// A progress that asks to stop once its value reaches 2.
class StopAtTwo : public NCProgressImpl
{
public:
    bool IsBreakPressed() override { return false; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float fValue) override { return fValue < 2.0f; }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
};
NCProgressFactory::ProgressPtr MakeStopAtTwo(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<StopAtTwo>();
}
} // namespace

TEST_F(Trimming, ACancelledSearchKeepsThePairsFoundSoFar)
{
    Trim(1, 2.0f);
    Trim(3, 4.0f);
    const auto previous = NCProgressFactory::SetFactory(&MakeStopAtTwo);
    const auto found = Trimmed();
    NCProgressFactory::SetFactory(previous);
    EXPECT_EQ(found, (std::pair<std::vector<int>, std::vector<int>>{{1, 1}, {1, 3}}));
    EXPECT_EQ(Trimmed().first.size(), 4u);
}

// A stored empty trimming element takes no limit and finds no trimmed cell; a
// stored record without limits learns the limit and finds the cell.
TEST_F(Trimming, ALimitForAStoredEmptyTrimmingElementIsIgnored)
{
    ObservationInfoVector rows;
    rows.push_back(ds->GetObservationInfo(1));
    const NCIntegralVector<unsigned int, 0u> ids{ds->GetVarIDs()[1]};
    const struct
    {
        const char* what;
        std::shared_ptr<TrimdVarStruct> pRecord;
        std::vector<int> trimmedRows;
    } cases[] = {
        {"empty element", nullptr, {}},
        {"record without limits", std::make_shared<TrimdVarStruct>(), {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One cell holding 5, whose only trimming record is the case's.
        std::vector<std::map<unsigned int, float>> originals(1);
        originals[0][rows[1]->GetUniqueID()] = 1.0f;
        std::stringstream in(StoredDatasetRecord(rows, ids, NCDataMatrix<float>(1, 1, 5.0f),
                                                 StoredTrimming{originals, {{ids[1], 0}}, {c.pRecord}}));
        auto back = NCDataSet::Create(project, 6);
        in >> *back;
        ASSERT_FALSE(in.fail());
        ASSERT_EQ(back->GetTrimmedVars().size(), 1u);
        ASSERT_EQ(back->GetTrimmedVars()[0] != nullptr, c.pRecord != nullptr);
        back->SetTrimValues(1, 5.0f);
        NCIntegralVector<int, -99> columns{7}, trimmed{7, 7};
        back->GetTrimmedIndex(&columns, &trimmed);
        EXPECT_EQ(ToStd(trimmed), c.trimmedRows);
        EXPECT_EQ(back->GetTrimmedVars()[0] != nullptr, c.pRecord != nullptr);
    }
}
