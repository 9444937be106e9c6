// The date-time tables of the accessors on a small project whose default
// time variable is a column of its dataset: the time stamps of a model's
// observations, of a dataset's and of the observations of the model's
// prediction set, as stored, with the prediction set read from the
// project's active set.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

#include "ResultTableText.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

namespace kr_test_DateTimeTablesTest
{
using namespace ProjectTest;

namespace
{
// Row count shared by the dataset, the loops and the expected table widths. kDays has to hold
// exactly this many entries, because observation r takes its time from kDays[r - 1].
constexpr int kRows = 8;
constexpr int kModel = 1;
// Days since the origin; observation 4 has no time stamp.
const std::vector<float> kDays{0.5f, 1.0f, 2.25f, -99.0f, 4.0f, 5.75f, 7.0f, 30.0f};

// SetUp builds a project with one dataset of a, b, c and a time column, fits a one-component model
// on a, b and c, and keeps that model's predictions. It does not choose the default time variable.
// Each test does that through SetDefaultTimeID before it creates an accessor, and the tests about
// prediction sets also save an active set first.
class DateTimeTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterBuiltInModelClasses({ModelTypeE::PCA_X});
        mpProject = NewMemoryProject(mpSource);
        ASSERT_NE(mpProject, nullptr);
        NCIntegralVector<unsigned int, 0u> quantities = AddQuantitativeVariables(*mpProject, {"a", "b", "c"});
        namespace bpt = boost::posix_time;
        // Stored times count days from this midnight, so 0.5 stands for noon on 1 January 2020 and
        // 1.0 for the start of 2 January.
        const DvTimeUtl::SimpDateTime origin(bpt::ptime(boost::gregorian::date(2020, 1, 1), bpt::hours(0)));
        muTime = mpProject->GenerateUniqueID();
        mpProject->GetVariables().AddVariable(
            std::make_unique<DateTimeVariableInfo>("When", muTime, DvTimeUtl::ExactFormat, "dd/MM/yyyy",
                                                   "yyyy-MM-dd HH:mm:ss", origin, DvTimeUtl::Day),
            nullptr);
        // The order of these IDs must match the columns of the value matrix below: a, b and c in 1
        // to 3, the time variable in 4.
        NCIntegralVector<unsigned int, 0u> ids(4);
        for (int c = 1; c <= 3; ++c)
            ids(c) = quantities[c];
        ids(4) = muTime;
        mRows =
            AddObservations(*mpProject, kRows, [](int r) { return std::vector<std::string>{'o' + std::to_string(r)}; });
        NCDataMatrix<float> values(kRows, 4);
        for (int r = 1; r <= kRows; ++r) {
            // The three formulas vary differently from row to row, so the model has variation to
            // fit. For rows 1, 2 and 3 this column gets 1.1, 2.2 and 0.3.
            values(r, 1, static_cast<float>(r % 3) + 0.1f * static_cast<float>(r));
            values(r, 2, static_cast<float>((r * 7) % 5) - 0.3f * static_cast<float>(r));
            values(r, 3, static_cast<float>((r * r) % 4) + 0.05f * static_cast<float>(r * r));
            // Matrix rows count from one and kDays from zero, hence the shift. Row 4 receives the
            // missing value -99.
            values(r, 4, kDays[static_cast<std::size_t>(r - 1)]);
        }
        // The dataset gets a copy of the observation list, since mRows is still needed to build
        // prediction sets later.
        mpDataSet = NCDataSet::Create(mpProject->GetSelf(), "timed", 1, &values, ObservationInfoVector(mRows), &ids,
                                      {1}, {1}, nullptr);
        mpProject->SaveDataSet(mpDataSet);

        // A PCA model of a, b and c with one component.
        const auto pContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});
        auto pWorkset = WorksetSpec::Create(pContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        // Runs from the last term to the first, so that removing one does not shift the terms
        // still to be visited. Only the time term goes. The dataset keeps its time column, so a
        // model's time table has to work although the time is no model variable.
        for (int k = pWorkset->SizeTerms(); k >= 1; --k) {
            if (pWorkset->GetModelTerm(k)->GetMotherVariables()[1] == muTime) {
                ASSERT_TRUE(pWorkset->RemoveTerm(k));
            }
        }
        ASSERT_EQ(pWorkset->SizeTerms(), 3);
        // The number has to be set before the workset is saved, because the model is fetched under
        // it afterwards.
        pWorkset->SetModelNumber(kModel);
        // Filled by GetPipe, then used twice: to save the workset and, further down, as the data
        // to predict.
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(ModelTypeE::PCA_X), false, 0));
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(kModel));
        ASSERT_NE(pModel, nullptr);
        // The component is computed before Predict is called, so the kept predictions come from a
        // fitted model.
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(kModel);
        mpOwn = pModel->Predict(pData.get(), "workset");
        ASSERT_NE(mpOwn, nullptr);
    }

    // The active prediction set: observations 6, 2 and 7 of the dataset.
    void ActivateSet()
    {
        ObservationInfoVector rows;
        // Deliberately out of ascending order: a table sorted like the dataset would differ from
        // one in the order of the set.
        for (const int r : {6, 2, 7})
            rows.push_back(mRows[r]);
        // The set is given observations but no values of its own, so its times have to be found
        // through the dataset.
        auto pSet = std::make_shared<PredictionDataSource>("three", mpProject->GetSelf(), rows,
                                                           PredictionDataSource::OwnedInfos{});
        mpProject->SavePredSet(pSet, -1, true, false);
    }

    // Declared ahead of the project, so this reference is released after the fixture's reference
    // to the project.
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
    // Indexed from one: mRows[6] is the observation named "o6".
    ObservationInfoVector mRows;
    unsigned int muTime = 0;
    // Predictions for all eight workset observations, which is more than the three that
    // ActivateSet puts in the active set.
    std::shared_ptr<NCPredictions> mpOwn;
};
} // namespace

TEST_F(DateTimeTables, WithoutADefaultTimeVariableThereIsNoTable)
{
    mpProject->GetVariables().SetDefaultTimeID(UNIQUEID_NOTIME);
    const GetProjectData accessor(*mpProject);
    // Even for a dataset number the project does not have: the time variable is tested first.
    EXPECT_EQ(accessor.GetDateTimeVariable(kModel), nullptr);
    EXPECT_EQ(accessor.GetDateTimeDSVariable(9), nullptr);
    EXPECT_EQ(accessor.GetDateTimePSVariable(kModel), nullptr);
    // The matrix accessor differs from the table accessors here: instead of null it gives a vector
    // of full length with every entry missing.
    const NCDataVector<float> times = accessor.GetMatrix().GetDateTimeVector(kModel, nullptr);
    ASSERT_EQ(times.Size(), kRows);
    for (int i = 1; i <= kRows; ++i)
        EXPECT_EQ(times[i], -99.0f) << i;
}

TEST_F(DateTimeTables, ModelAndDatasetTablesHoldTheStoredTimes)
{
    mpProject->GetVariables().SetDefaultTimeID(muTime);
    const GetProjectData accessor(*mpProject);
    // Both tables go through the same checks because the workset contains every observation of the
    // dataset, in the same order.
    for (const auto& pTable : {accessor.GetDateTimeVariable(kModel), accessor.GetDateTimeDSVariable(1)}) {
        ASSERT_NE(pTable, nullptr);
        EXPECT_EQ(RowNames(*pTable), std::vector<std::string>{"When"});
        // The values as stored, the missing one kept; the row reads as dates.
        EXPECT_EQ(Row(*pTable, 1), kDays);
        // Column 3 holds 2.25 days: two days after 1 January is 3 January, and a quarter of a day
        // is 06:00.
        EXPECT_EQ(pTable->GetDataAsString(1, 3), "2020-01-03 06:00:00");
        EXPECT_EQ(ColumnNames(*pTable).front(), "o1");
        EXPECT_EQ(ColumnNames(*pTable).size(), static_cast<std::size_t>(kRows));
    }
    EXPECT_EQ(Message([&] { accessor.GetDateTimeDSVariable(0); }), "Illegal index for dataset.");
    // Dataset 2 does not exist yet. Once it is saved below, the same call passes the index check
    // and fails with the other message.
    EXPECT_EQ(Message([&] { accessor.GetDateTimeDSVariable(2); }), "Illegal index for dataset.");

    // A dataset without the time variable has no time stamps.
    ObservationInfoVector rows =
        AddObservations(*mpProject, 2, [](int r) { return std::vector<std::string>{'p' + std::to_string(r)}; });
    // Braces make a list holding this one ID; parentheses, as in ids(4) in SetUp, would give a
    // length.
    NCIntegralVector<unsigned int, 0u> ids{mpDataSet->GetVarIDs()[1]};
    NCDataMatrix<float> values(2, 1, 1.0f);
    mpProject->SaveDataSet(
        NCDataSet::Create(mpProject->GetSelf(), "untimed", 2, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    // The accessor was created before this dataset was saved and still finds it, so it looks
    // datasets up at the time of the call.
    EXPECT_EQ(Message([&] { accessor.GetDateTimeDSVariable(2); }), "Date Time Vector is not available.");
}

TEST_F(DateTimeTables, PredictionSetTableReadsTheActiveSet)
{
    mpProject->GetVariables().SetDefaultTimeID(muTime);
    ActivateSet();
    const GetProjectData accessor(*mpProject);
    const auto pTable = accessor.GetDateTimePSVariable(kModel);
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(RowNames(*pTable), std::vector<std::string>{"When"});
    EXPECT_EQ(ColumnNames(*pTable), (std::vector<std::string>{"o6", "o2", "o7"}));
    // The times follow the set's order: 5.75, 1.0 and 7.0 for o6, o2 and o7.
    EXPECT_EQ(Row(*pTable, 1), (std::vector<float>{kDays[5], kDays[1], kDays[6]}));
    EXPECT_EQ(pTable->GetDataAsString(1, 2), "2020-01-02 00:00:00");

    // Predictions of observations the active set does not hold have no time stamps there.
    const GetProjectData own(*mpProject, mpOwn);
    // Three of the eight predicted observations are in the active set, yet a partial match gives
    // the error and not a table with gaps.
    EXPECT_EQ(Message([&] { own.GetDateTimePSVariable(kModel); }), "Date Time PS Vector is not available.");
    // The vector of the given predictions, with a set that holds them all.
    mpProject->SetDatasetAsPredSet(1, -1);
    // The same accessor now sees the replaced active set. Observation 4 is found but has no time
    // stamp, so its -99 comes through as a value and raises no error.
    const NCDataVector<float> times = accessor.GetMatrix().GetDateTimePSVector(kModel, mpOwn);
    ASSERT_EQ(times.Size(), kRows);
    for (int i = 1; i <= kRows; ++i)
        EXPECT_EQ(times[i], kDays[static_cast<std::size_t>(i - 1)]) << i;
}

TEST_F(DateTimeTables, AnActiveSetWithoutTheTimeVariableIsRefused)
{
    mpProject->GetVariables().SetDefaultTimeID(muTime);
    // The set's own values of a, b and c only.
    NCDataMatrix<float> values(2, 3);
    // Copies columns 1 to 3 and leaves out column 4, the time.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            values(r, c, mpDataSet->GetData(false, nullptr)[r][c]);
    ObservationInfoVector rows;
    rows.push_back(mRows[1]);
    rows.push_back(mRows[2]);
    const NCIntegralVector<unsigned int, 0u> ids = mpDataSet->GetVarIDs();
    // Observations o1 and o2 do have times in dataset 1. The expected error therefore shows that a
    // set carrying its own values is not completed from the dataset.
    auto pSet = std::make_shared<PredictionDataSource>("no time", mpProject->GetSelf(), values,
                                                       NCIntegralVector<unsigned int, 0u>{ids[1], ids[2], ids[3]}, rows,
                                                       std::vector<int>{1}, std::vector<int>{1});
    mpProject->SavePredSet(pSet, -1, true, false);
    const GetProjectData accessor(*mpProject);
    EXPECT_EQ(Message([&] { accessor.GetDateTimePSVariable(kModel); }), "Date Time PS Vector is not available.");
}

TEST_F(DateTimeTables, ADefaultTimeVariableOutsideTheDataIsRefusedByEveryTable)
{
    // A second time variable that no dataset holds becomes the default.
    namespace bpt = boost::posix_time;
    const DvTimeUtl::SimpDateTime origin(bpt::ptime(boost::gregorian::date(2021, 6, 1), bpt::hours(0)));
    const unsigned int uOther = mpProject->GenerateUniqueID();
    mpProject->GetVariables().AddVariable(std::make_unique<DateTimeVariableInfo>("Elsewhere", uOther,
                                                                                 DvTimeUtl::ExactFormat, "dd/MM/yyyy",
                                                                                 "yyyy-MM-dd", origin, DvTimeUtl::Day),
                                          nullptr);
    // Unlike having no default at all, which gives null tables, a default that the data lacks must
    // raise an error.
    mpProject->GetVariables().SetDefaultTimeID(uOther);
    // An active set is needed so that the prediction set call fails over the time variable and not
    // for want of a set.
    ActivateSet();
    const GetProjectData accessor(*mpProject);
    EXPECT_EQ(Message([&] { accessor.GetDateTimeVariable(kModel); }), "Date Time Vector is not available.");
    EXPECT_EQ(Message([&] { accessor.GetDateTimeDSVariable(1); }), "Date Time Vector is not available.");
    EXPECT_EQ(Message([&] { accessor.GetDateTimePSVariable(kModel); }), "Date Time PS Vector is not available.");
}
} // namespace kr_test_DateTimeTablesTest
