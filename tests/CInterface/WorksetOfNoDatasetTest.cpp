// A new workset over a list that names no dataset of the project: an empty
// workset over an empty table, which a host can make default and which no
// model can be made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/workset/WSSpec.h"

namespace kr_test_WorksetOfNoDatasetTest
{
using namespace capi_test;

// Each test gets a fresh project file holding one data set, number 1, written by SetUp and opened
// through the C interface. The fixture owns the project handle and both vectors; TearDown gives
// them back, vectors first, while a workset made in a test is the test's own to release.
class WorksetOfNoDataset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("nodataset.dkp");
        MakeProjectFile(strPath, [](KRXProject& project) {
            DataSetSpec spec;
            spec.mstrName = "data";
            spec.mVariables = {"x1", "x2", "y"};
            spec.mYColumns = {2};
            for (int r = 1; r <= 8; ++r) {
                spec.mObservations.push_back('o' + std::to_string(r));
                spec.mValues.push_back({static_cast<float>(r), static_cast<float>(r * r % 5), static_cast<float>(-r)});
            }
            AddDataSet(project, 1, spec);
        });
        // A fatal failure here makes googletest skip the test body, yet TearDown still runs.
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
    }
    void TearDown() override
    {
        KR_ClearIntVector(&mhNumbers);
        KR_ClearIntVector(&mhModels);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }

    KR_IntVector Numbers(const std::vector<int>& values)
    {
        // The test calls this once per pass, so the vector of the pass before is cleared first.
        // The handle returned stays the fixture's: it holds until the next call or TearDown, and
        // callers must not clear it.
        KR_ClearIntVector(&mhNumbers);
        EXPECT_EQ(KR_InitIntVector(&mhNumbers, static_cast<int>(values.size())), KR_OK);
        // data() of an empty std::vector may be null, so a vector of length 0 is left as
        // initialised.
        if (!values.empty()) {
            EXPECT_EQ(KR_SetIntVector(mhNumbers, values.data()), KR_OK);
        }
        return mhNumbers;
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KR_IntVector mhNumbers = nullptr;
    KR_IntVector mhModels = nullptr;
};

TEST_F(WorksetOfNoDataset, IsAnEmptyWorksetFromWhichNoModelIsMade)
{
    // Two ways to name no data set: an empty list, and the number 99 where the project has only 1.
    for (const std::vector<int>& datasets : {std::vector<int>{}, std::vector<int>{99}}) {
        // A failure message shows 0 for the empty list and 1 for {99}.
        SCOPED_TRACE(datasets.size());
        KR_Workset h = nullptr;
        ASSERT_EQ(KR_GetNewWorkset(mhProject, Numbers(datasets), &h), KR_OK) << LastError();
        const WorksetSpec& spec = KRHandleBase::Find<KRWorksetClass>(h)->GetWorkset();
        EXPECT_TRUE(spec.GetDataContainer()->GetCompoundDataset()->GetDatasets().empty());
        EXPECT_EQ(spec.GetDataContainer()->SizeObservations(), 0);
        ASSERT_EQ(KR_CreateDefaultWorkset(h), KR_OK) << LastError();
        // Starting at -1 shows that the 0 expected below was written by the call.
        int n = -1;
        ASSERT_EQ(KR_GetWorksetObservationSize(h, &n), KR_OK);
        EXPECT_EQ(n, 0);
        ASSERT_EQ(KR_GetVariableSize(h, 0, &n), KR_OK);
        EXPECT_EQ(n, 0);
        // Nothing to fit: refused, and the project keeps its models.
        EXPECT_NE(KR_CreateModel(h, 0, KR_PCA_X, &mhModels), KR_OK);
        int nModels = -1;
        ASSERT_EQ(KR_GetNumberOfModels(mhProject, &nModels), KR_OK);
        EXPECT_EQ(nModels, 0);
        // Released in each pass, so before TearDown closes the project.
        EXPECT_EQ(KR_ReleaseWorkset(h), KR_OK);
    }
}
} // namespace kr_test_WorksetOfNoDatasetTest
