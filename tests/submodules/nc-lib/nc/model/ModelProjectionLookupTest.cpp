/*
 * Checks lookups of models by number with their exact refusal texts, the T2 range row taken from a
 * fitted model, and a descriptor's answers about residual deviations. The Models fixture registers
 * two models: number 1 can be returned as a projection model, while number 2 exists but is of the
 * wrong kind. Why() turns a thrown NCError into its text so that refusals can be compared as
 * strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <locale>
#include <utility>

#include "ProjectionTestModel.h"
#include "nc/model/ModelUtilities.h"
#include "nc/util/NCError.h"

namespace
{
std::string Why(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        return e.Why(std::locale::classic());
    }
    // A call that throws nothing yields this text, which matches none of the expected messages, so
    // the comparison fails visibly; exceptions of other types pass through to the test framework.
    return "<no NCError>";
}

// A PCA model 1 of ten rows fitted with three components, and a stub model 2.
struct Models : ::testing::Test
{
    Models()
    {
        NCDataMatrix<float> X(10, 4);
        for (int r = 1; r <= 10; ++r)
            for (int c = 1; c <= 4; ++c)
                X(r, c, static_cast<float>(std::sin(1.7 * r * c) - 0.05 * c));
        pProject = PSDataTestProject::Make(X, false);
        pProject->AddModel(1, 257);
        pModel = std::make_shared<TestPCAModel>(1, pProject);
        pModel->LoadWSData();
        for (int a = 1; a <= 3; ++a)
            pModel->NextComponent(nullptr, false, false);
        pProject->mModels[1] = pModel;
        pProject->AddModel(2, 257);
        pProject->AddStubModel(2);
    }
    std::shared_ptr<PSDataTestProject> pProject;
    std::shared_ptr<TestPCAModel> pModel;
};
} // namespace

TEST_F(Models, ProjectionAndBatchModelsByNumber)
{
    EXPECT_EQ(ModelUtilities::GetProjectionModel(*pProject, 1), pModel);
    const struct
    {
        std::function<void()> call;
        const char* szWhy;
    } refused[] = {
        {[&] { ModelUtilities::GetProjectionModel(*pProject, 7); }, "Model 7 does not exist."},
        {[&] { ModelUtilities::GetProjectionModel(*pProject, 2); }, "Model 2 is not a projection model."},
        {[&] { ModelUtilities::GetBatchModel(*pProject, 2); }, "Model 2 is not a projection model."},
        {[&] { ModelUtilities::GetBatchModel(*pProject, 1); }, "Model 1 is not a batch model."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Why(c.call), c.szWhy);
    // Changes a copy of the descriptor and stores it again. The flag then claims a batch model
    // while the object stays a PCA model, so the refusal has to come from the object's type.
    auto info = *pProject->GetModelInfo(1);
    info.mbIsBatchModel = true;
    pProject->AddModelInfo(info);
    EXPECT_EQ(Why([&] { ModelUtilities::GetBatchModel(*pProject, 1); }), "Model 1 is not a batch model.")
        << "flagged, but not a batch evolution model object";
    EXPECT_EQ(Why([&] { ModelUtilities::GetT2RangeMatrix(*pProject, 1, 1, 2, nullptr); }),
              "Model 1 is not a batch model.");
}

TEST_F(Models, T2RangeRowOfComponentsInEitherOrder)
{
    const NCDataVector<float> expected = pModel->GetT2Range(1, 3);
    // The pair (3, 1) must give the same row as (1, 3).
    for (const auto& [a1, a2] : {std::pair{1, 3}, std::pair{3, 1}}) {
        const auto pRow = ModelUtilities::GetT2RangeMatrix(*pProject, 1, a1, a2, nullptr);
        ASSERT_EQ(pRow->SizeRows(), 1);
        ASSERT_EQ(pRow->SizeColumns(), expected.Size());
        for (int i = 1; i <= expected.Size(); ++i)
            EXPECT_EQ((*pRow)[1][i], expected[i]) << i;
    }
}

TEST(ModelInfoYStatistics, DeviationsBeyondTheStoredComponentsAreMissing)
{
    ModelInfo info;
    info.miModelNumber = 3;
    info.meModelType = 2;
    info.miNumPredictiveComponents = 1;
    info.mfYAverage = 4.0f;
    info.mYResStdDev = NCDataVector<float>(2, 0.5f);
    // Element 1 belongs to zero components and element 2 to one, so GetYResStdDev(1) reads 0.25;
    // component counts 2 and -1 have no element and give -99.
    info.mYResStdDev(2, 0.25f);
    EXPECT_EQ(info.GetYAverage(nullptr), 4.0f);
    EXPECT_EQ(info.GetYResStdDev(0, nullptr), 0.5f);
    EXPECT_EQ(info.GetYResStdDev(1, nullptr), 0.25f);
    EXPECT_EQ(info.GetYResStdDev(2, nullptr), -99.0f);
    EXPECT_EQ(info.GetYResStdDev(-1, nullptr), -99.0f);
}
