// Local centering tables of the accessors on the linnerud project (batches
// B1, "B%2" and B3 in identifier series 2): the project's values by key
// name, and the centres subtracted from the observations of the PCA model
// and of its predictions of four new observations (batch "N").
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nc/dataset/LocalCenteringData.h"
#include "nc/mat/DataMatrix.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"

#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
class LocalCenteringTables : public ::testing::Test, public LinnerudProject
{
protected:
    // Chins: 3 for any observation, 10 in batch B1; Situps: 7 for observation
    // o9 of batch "B%2", 5 in batch B3; Jumps: 0 in batch B1.
    void AddValues()
    {
        LocalCenteringData data;
        data.AddInfo(3.0f, VarID(1), -1, "", -1, "");
        data.AddInfo(10.0f, VarID(1), -1, "", 2, "B1");
        data.AddInfo(7.0f, VarID(2), 1, "o9", 2, "B%2");
        data.AddInfo(5.0f, VarID(2), -1, "", 2, "B3");
        data.AddInfo(0.0f, VarID(3), -1, "", 2, "B1");
        mpProject->AddLocalCenteringData(data);
    }
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }
    GetProjectData NewAccessor(int iModel) const { return GetProjectData(*mpProject, mNew.at(iModel)); }
};

std::vector<unsigned int> Ids(const ColumnIDs& columns)
{
    std::vector<unsigned int> out;
    if (const auto p = columns.GetColumnIDs())
        for (int i = 1; i <= p->Size(); ++i)
            out.push_back((*p)[i]);
    return out;
}

std::vector<float> Repeat(std::vector<std::pair<int, float>> runs)
{
    std::vector<float> out;
    for (const auto& [n, v] : runs)
        out.insert(out.end(), static_cast<std::size_t>(n), v);
    return out;
}
} // namespace

TEST_F(LocalCenteringTables, WithoutValuesTheTablesAreRefused)
{
    const GetProjectData accessor = Accessor();
    const std::string none = "The project does not have any local centering information.";
    EXPECT_EQ(Message([&] { accessor.GetLocalCentering(); }), none);
    EXPECT_EQ(Message([&] { accessor.GetLocalCenteringColumnIDs(); }), none);
    // No values and no defaults in the pipe: an empty subtraction matrix.
    EXPECT_EQ(Message([&] { accessor.GetModelLocalCentering(kPCA); }), "Could not create data.");
}

TEST_F(LocalCenteringTables, ProjectValuesByKeyNameAndVariable)
{
    AddValues();
    const auto pTable = Accessor().GetLocalCentering();
    EXPECT_EQ(RowNames(*pTable), (std::vector<std::string>{"Default", "B1", "o9 - B%2", "B3"}));
    EXPECT_EQ(ColumnNames(*pTable), (std::vector<std::string>{"Chins", "Situps", "Jumps"}));
    const std::vector<std::vector<float>> rows{
        {3.0f, -99.0f, -99.0f}, {10.0f, -99.0f, 0.0f}, {-99.0f, 7.0f, -99.0f}, {-99.0f, 5.0f, -99.0f}};
    ASSERT_EQ(pTable->mData.SizeRows(), 4);
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(Row(*pTable, r), rows[static_cast<std::size_t>(r - 1)]) << r;
    const ColumnIDs columns = Accessor().GetLocalCenteringColumnIDs();
    EXPECT_EQ(columns.GetSource(), ColumnIDs::VarDS);
    EXPECT_EQ(Ids(columns), Ids(pTable->mColumnIDs));
    EXPECT_EQ(Ids(columns), (std::vector<unsigned int>{VarID(1), VarID(2), VarID(3)}));

    // Keys of other series with the same texts share one name; a map that
    // does not name a key is an internal error.
    LocalCenteringData data;
    data.AddInfo(1.0f, 5, -1, "", 2, "B1");
    data.AddInfo(2.0f, 5, -1, "", 4, "B1");
    data.AddInfo(4.0f, 6, 3, "P1", -1, "");
    const auto pNames = data.GetIDNames();
    EXPECT_EQ(*pNames, (std::map<std::string, int>{{"B1", 1}, {"P1", 2}}));
    const NCDataMatrix<float> m = data.GetLocalCenteringDataAsMat(nullptr);
    ASSERT_EQ(m.SizeRows(), 2);
    EXPECT_EQ(m[1][1], 2.0f); // the later key of the same name overwrites
    EXPECT_EQ(m[1][2], -99.0f);
    EXPECT_EQ(m[2][2], 4.0f);
    const std::map<std::string, int> partial{{"B1", 1}};
    EXPECT_THROW(data.GetLocalCenteringDataAsMat(&partial), NCInternalError);
    const std::map<std::string, int> outside{{"B1", 1}, {"P1", 3}};
    EXPECT_THROW(data.GetLocalCenteringDataAsMat(&outside), NCInternalError);
}

TEST_F(LocalCenteringTables, ModelAndPredictionSetCentresByObservation)
{
    AddValues();
    const auto pModel = Accessor().GetModelLocalCentering(kPCA);
    // Jumps is centred by 0 everywhere: left out.
    EXPECT_EQ(RowNames(*pModel), (std::vector<std::string>{"Chins", "Situps"}));
    ASSERT_EQ(pModel->mData.SizeColumns(), kN);
    EXPECT_EQ(Row(*pModel, 1), Repeat({{7, 10.0f}, {13, 3.0f}}));
    EXPECT_EQ(Row(*pModel, 2), Repeat({{8, 0.0f}, {1, 7.0f}, {5, 0.0f}, {6, 5.0f}}));
    const auto pIDs = pModel->mColumnIDs.GetColumnIDs();
    EXPECT_EQ((*pIDs)[9], mpDataSet->GetObservationInfoVector()[9]->GetUniqueID());

    // The four new observations of batch N: only the default applies.
    const auto pPS = NewAccessor(kPCA).GetModelLocalCenteringPS(kPCA);
    EXPECT_EQ(RowNames(*pPS), std::vector<std::string>{"Chins"});
    EXPECT_EQ(Row(*pPS, 1), Repeat({{4, 3.0f}}));
    const std::vector<unsigned int> newIDs = Ids(NewAccessor(kPCA).GetModelLocalCenteringPSColumnIDs(kPCA));
    EXPECT_EQ(newIDs, Ids(pPS->mColumnIDs));
    ASSERT_EQ(newIDs.size(), 4u);
    EXPECT_EQ(newIDs[1], mNew.at(kPCA)->GetObservationInfoVector()[2]->GetUniqueID());

    const GetProjectData accessor = Accessor();
    EXPECT_EQ(Message([&] { accessor.GetModelLocalCentering(7); }), "Model 7 does not exist.");
    // Without predictions of its own the accessor has the project predict
    // its active prediction set: the first dataset, made set 1.
    std::vector<unsigned int> datasetIDs;
    for (int i = 1; i <= mpDataSet->GetObservationInfoVector().Size(); ++i)
        datasetIDs.push_back(mpDataSet->GetObservationInfoVector()[i]->GetUniqueID());
    EXPECT_EQ(Ids(accessor.GetModelLocalCenteringPS(kPCA)->mColumnIDs), datasetIDs);
}
