// Deleting observations and variables of a dataset through the C interface:
// the deleted-items notification (positions before removal and primary
// identifiers), the models that go without a question reaching the host,
// positions in any order, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRMDataset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "nc/dataset/NCDataSetSignals.h"

namespace
{
using namespace capi_test;
using Items = NCSignals::DeletedItems;

DataSetSpec Plant()
{
    DataSetSpec spec;
    spec.mstrName = "plant";
    spec.mVariables = {"x1", "x2", "x3", "y"};
    for (int r = 1; r <= 10; ++r) {
        spec.mObservations.push_back("o" + std::to_string(r));
        spec.mValues.push_back({static_cast<float>(std::sin(r)), static_cast<float>(std::cos(0.7 * r)),
                                static_cast<float>(r % 3), static_cast<float>(std::sin(r) + 0.1 * r)});
    }
    spec.mYColumns = {3};
    return spec;
}

// A project of one dataset and two fitted models on it, with the dataset
// handle, and what the deleted-items notification tells.
class Edited
{
public:
    explicit Edited(const TestFolder& folder)
        : mProject(folder, "edits.kdp",
                   [](KRXProject& p) {
                       AddDataSet(p, 1, Plant());
                       AddFittedModel(p, {1}, ModelTypeE::PLS, 1, "pls");
                       AddFittedModel(p, {1}, ModelTypeE::PCA_X, 1, "pca");
                   }),
          mConnection(NCSignals::ConnectVarObsDeleted(
              [this](NCDataSet&, const Items& variables, const Items& observations) {
                  mVariables = variables;
                  mObservations = observations;
              },
              boost::signals2::at_back))
    {
        EXPECT_EQ(KR_GetDataset(mProject.Handle(), 1, &mhDataset), KR_OK);
    }
    ~Edited() { mConnection.disconnect(); }

    int Models() const
    {
        int n = -1;
        EXPECT_EQ(KR_GetNumberOfModels(mProject.Handle(), &n), KR_OK);
        return n;
    }
    std::vector<std::string> ObservationNames() const
    {
        KR_StringVector hNames = nullptr;
        EXPECT_EQ(KR_GetDataSetObservationNames(mhDataset, 1, &hNames), KR_OK);
        std::vector<std::string> names = Strings(hNames);
        KR_ClearStringVector(&hNames);
        return names;
    }
    KR_ErrorCode Delete(const std::vector<int>& positions, bool bRows)
    {
        KR_IntVector hPositions = nullptr;
        EXPECT_EQ(KR_InitIntVector(&hPositions, static_cast<int>(positions.size())), KR_OK);
        for (std::size_t k = 0; k < positions.size(); ++k)
            EXPECT_EQ(KR_SetDataInIntVector(hPositions, static_cast<int>(k) + 1, positions[k]), KR_OK);
        const KR_ErrorCode e = bRows ? KR_DeleteDatasetObservations(mhDataset, hPositions)
                                     : KR_DeleteDatasetVariables(mhDataset, hPositions);
        KR_ClearIntVector(&hPositions);
        return e;
    }

    OpenProject mProject;
    KR_Dataset mhDataset = nullptr;
    Items mVariables;
    Items mObservations;

private:
    boost::signals2::connection mConnection;
};

TEST(DatasetEdits, ObservationsInAnyOrderGoWithEveryModelOfTheDatasetSilently)
{
    for (const std::vector<int>& positions : {std::vector<int>{5, 2, 9}, std::vector<int>{2, 5, 9}}) {
        TestFolder folder;
        Edited edited(folder);
        ASSERT_EQ(edited.Models(), 2);
        CaptureMessages();
        EXPECT_EQ(edited.Delete(positions, true), KR_OK);
        EXPECT_TRUE(Lines().empty()) << Lines().front().first;
        EXPECT_EQ(edited.Models(), 0);
        EXPECT_EQ(edited.mObservations, (Items{{2, "o2"}, {5, "o5"}, {9, "o9"}}));
        EXPECT_TRUE(edited.mVariables.empty());
        EXPECT_EQ(edited.ObservationNames(), (std::vector<std::string>{"o1", "o3", "o4", "o6", "o7", "o8", "o10"}));
    }
}

TEST(DatasetEdits, VariablesAreAnnouncedByPositionAndName)
{
    TestFolder folder;
    Edited edited(folder);
    EXPECT_EQ(edited.Delete({4, 2}, false), KR_OK);
    EXPECT_EQ(edited.mVariables, (Items{{2, "x2"}, {4, "y"}}));
    EXPECT_EQ(edited.Models(), 0);
    // The dataset handle lists the variables left; a list handed out
    // before stays readable as it was.
    KR_VariableVector hBefore = nullptr;
    KR_VariableVector hAfter = nullptr;
    int n = -1;
    TestFolder other;
    Edited listed(other);
    ASSERT_EQ(KR_GetDataSetVariableNames(listed.mhDataset, &hBefore), KR_OK);
    EXPECT_EQ(listed.Delete({1}, false), KR_OK);
    ASSERT_EQ(KR_GetDataSetVariableNames(listed.mhDataset, &hAfter), KR_OK);
    EXPECT_EQ(KR_GetNumVariablesInVector(hAfter, &n), KR_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(KR_GetNumVariablesInVector(hBefore, &n), KR_OK);
    EXPECT_EQ(n, 4);
}

TEST(DatasetEdits, RefusedPositionsChangeNothing)
{
    TestFolder folder;
    Edited edited(folder);
    CaptureMessages();
    for (const std::vector<int>& positions :
         {std::vector<int>{0}, std::vector<int>{11}, std::vector<int>{3, 3}, std::vector<int>{-1, 2}}) {
        EXPECT_EQ(edited.Delete(positions, true), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(LastError(), ":In KR_DeleteDatasetObservations()");
    }
    EXPECT_EQ(edited.Delete({5}, false), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), ":In KR_DeleteDatasetVariables()");
    EXPECT_EQ(edited.Models(), 2);
    EXPECT_TRUE(edited.mObservations.empty());
    EXPECT_EQ(edited.ObservationNames().size(), 10u);
    // An empty list deletes no model either.
    EXPECT_EQ(edited.Delete({}, true), KR_OK);
    EXPECT_EQ(edited.Models(), 2);
}
} // namespace
