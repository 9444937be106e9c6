// The dataset result accessor: tables by variable and by observation with
// selections, and its errors for dataset numbers, positions and batches.
#include <gtest/gtest.h>

#include <functional>

#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"

#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

using namespace ProjectTest;

namespace
{
// Gives a test a new in-memory project with dataset 1 (four observations, three variables) and
// dataset 3 (two by two). Number 2 is left vacant on purpose: it lies below the highest number yet
// has nothing to load, so the tests can tell a gap from a number out of range.
class GetProjectDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mpProject = NewMemoryProject(mpSource);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may dereference
        // mpProject unchecked.
        ASSERT_NE(mpProject, nullptr);
        AddDataSet(*mpProject, 1, 4, 3, "four"); // value r + c / 10
        AddDataSet(*mpProject, 3, 2, 2, "two");
    }

    // Runs the call and returns the text of the NCError it throws, or "no error" when it returns
    // normally, so a missing refusal shows up as a text mismatch. Another exception type passes
    // through and fails the test.
    static std::string Message(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const NCError& e) {
            return e.Why(std::locale::classic());
        }
        return "no error";
    }

    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
};
} // namespace

TEST_F(GetProjectDataTest, VariableAndObservationTablesFollowTheListWithRepeats)
{
    const GetProjectData accessor(*mpProject);
    const GetProjectData::IntegerList list{3, 1, 3};
    const auto pVars = accessor.GetVarDS(1, &list, 0, 0);
    ASSERT_EQ(pVars->mData.SizeRows(), 3);
    ASSERT_EQ(pVars->mData.SizeColumns(), 4);
    // Tables by variable are transposed: a row is a list entry, a column an observation. Row 1 is
    // variable 3, so column 2 holds 2 + 3/10 = 2.3; row 2 is variable 1, so column 4 holds 4 +
    // 1/10 = 4.1.
    EXPECT_EQ(pVars->mData[1][2], 2.3f); // variable 3 of observation 2
    EXPECT_EQ(pVars->mData[2][4], 4.1f);
    EXPECT_EQ(pVars->mRowIDs.GetName(1, 1), "DS1.v3");
    EXPECT_EQ(pVars->mColumnIDs.GetName(4, 1), "o4");

    const GetProjectData::IntegerList none;
    // An empty list differs from a null one here: no rows remain, but the four observation columns
    // keep their identifiers.
    EXPECT_EQ(accessor.GetVarDS(1, &none, 0, 0)->mData.SizeRows(), 0);
    EXPECT_EQ(accessor.GetVarDS(1, &none, 0, 0)->mColumnIDs.Size(), 4);
    EXPECT_EQ(accessor.GetObsDS(1, &none)->mData.SizeRows(), 4);

    EXPECT_EQ(Message([&] { accessor.GetObsDS(3, &list); }), "Invalid value."); // observation 3 of 2
    const GetProjectData::IntegerList two{2, 1};
    const auto pTwo = accessor.GetObsDS(3, &two);
    ASSERT_EQ(pTwo->mData.SizeRows(), 2);
    // By observation the rows are observations and the columns variables: the list starts with
    // observation 2, whose variable 1 is 2 + 1/10 = 2.1.
    EXPECT_EQ(pTwo->mData[1][1], 2.1f);
    EXPECT_EQ(pTwo->mRowIDs.GetName(1, 1), "DS3.o2");
    EXPECT_EQ(pTwo->mColumnIDs.GetName(2, 1), "v2");
}

TEST_F(GetProjectDataTest, DatasetNumbersPositionsAndBatches)
{
    const GetProjectData accessor(*mpProject);
    const GetProjectData::IntegerList bad{4};
    EXPECT_EQ(Message([&] { accessor.GetVarDS(0, nullptr, 0, 0); }), "Illegal index for dataset.");
    EXPECT_EQ(Message([&] { accessor.GetVarDS(4, nullptr, 0, 0); }), "Illegal index for dataset.");
    // Number 2 is within 1 to 3, so it passes the range check and fails at loading, while 0 and 4
    // are stopped by the range check itself.
    EXPECT_EQ(Message([&] { accessor.GetVarDS(2, nullptr, 0, 0); }), "Dataset 2 could not be loaded.");
    EXPECT_EQ(Message([&] { accessor.GetObsDS(0, nullptr); }), "Illegal index for dataset.");
    // The table by observation reports a number above the highest one, 3, as a failed load, unlike
    // the table by variable, which calls 4 an illegal index.
    EXPECT_EQ(Message([&] { accessor.GetObsDS(9, nullptr); }), "Dataset 9 could not be loaded.");
    // A project without datasets has no number to take.
    {
        std::shared_ptr<MemoryStreamSource> pEmptySource;
        const auto pEmpty = NewMemoryProject(pEmptySource);
        const GetProjectData emptyAccessor(*pEmpty);
        EXPECT_EQ(Message([&] { emptyAccessor.GetVarDS(1, nullptr, 0, 0); }), "Illegal index for dataset.");
    }
    EXPECT_EQ(Message([&] { accessor.GetVarDS(1, &bad, 0, 0); }), "Invalid value.");
    // A batch index is checked before any list of batches is read.
    EXPECT_EQ(Message([&] { accessor.GetVarDS(1, nullptr, 1, 0); }), "Illegal batch index.");
    EXPECT_EQ(Message([&] { accessor.GetVarDS(1, nullptr, -1, 0); }), "Illegal batch index.");
}

// The row identifiers of the tables by variable and by observation, and the
// values of a set by variable with its identifiers: the listed positions in
// order with repeats, or the first ones of the count without a list; an
// empty list names no variable but every observation.
TEST_F(GetProjectDataTest, RowIdentifiersFollowTheListOrTheCount)
{
    const GetProjectData accessor(*mpProject);
    const auto pFour = mpProject->GetDataSet(1);
    // Expected identifiers are read from the dataset itself, so the test relies on positions,
    // counted from 1, and not on how identifiers are numbered.
    const NCIntegralVector<unsigned int, 0u> vars = pFour->GetVarIDs();
    const NCIntegralVector<unsigned int, 0u> obs = pFour->GetObservationInfoVector().ToUniqueIDVector();
    const auto ids = [](const NCIntegralVector<unsigned int, 0u>& v) {
        return std::vector<unsigned int>(v.begin(), v.end());
    };
    const GetProjectData::IntegerList list{3, 1, 3}, none;
    NCIntegralVector<unsigned int, 0u> out;
    accessor.FillVariableDataSet(&list, out, 1, 3);
    EXPECT_EQ(ids(out), (std::vector<unsigned int>{vars[3], vars[1], vars[3]}));
    // The last argument is the count used without a list: 2 takes the first two of the three
    // variables.
    accessor.FillVariableDataSet(nullptr, out, 1, 2);
    EXPECT_EQ(ids(out), (std::vector<unsigned int>{vars[1], vars[2]}));
    // The output vector still holds two identifiers from the call before, so this also shows that
    // old contents are replaced, not appended to.
    accessor.FillVariableDataSet(&none, out, 1, 3);
    EXPECT_TRUE(ids(out).empty());
    accessor.FillObservationDataSet(&list, out, 1, 4);
    EXPECT_EQ(ids(out), (std::vector<unsigned int>{obs[3], obs[1], obs[3]}));
    accessor.FillObservationDataSet(&none, out, 1, 4);
    EXPECT_EQ(ids(out), ids(obs));
    EXPECT_EQ(Message([&] { accessor.FillVariableDataSet(nullptr, out, 2, 1); }), "Dataset 2 could not be loaded.");
    EXPECT_EQ(Message([&] { accessor.FillObservationDataSet(nullptr, out, 2, 1); }), "Dataset 2 could not be loaded.");

    const NCDataMatrix<float> values = pFour->GetData(false, nullptr);
    // The source matrix has observations as rows and the result has variables as rows. With the
    // list 3, 1, 3, listed[1][2] is values[2][3], which is 2.3.
    const NCDataMatrix<float> listed = accessor.FillVariablePredSetMatrix(&values, &list, out, pFour);
    EXPECT_EQ(ids(out), (std::vector<unsigned int>{vars[3], vars[1], vars[3]}));
    ASSERT_EQ(listed.SizeRows(), 3);
    ASSERT_EQ(listed.SizeColumns(), 4);
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(listed[1][j], values[j][3]) << j;
        EXPECT_EQ(listed[2][j], values[j][1]) << j;
    }
    const auto all = accessor.FillVariablePredSetMatrix(&values, nullptr, out, pFour);
    EXPECT_EQ(ids(out), ids(vars));
    EXPECT_EQ(all.SizeRows(), 3);
    EXPECT_EQ(all[2][4], values[4][2]);
}
