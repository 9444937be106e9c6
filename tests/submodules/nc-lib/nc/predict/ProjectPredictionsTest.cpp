#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "nc/util/NCError.h"

#include "submodules/nc-lib/nc/project/ModelProjectFixture.h"
#include "submodules/nc-lib/nc/project/ProjectTestUtil.h"
#include "submodules/nc-lib/nc/workset/MatrixPrediction.h"

using namespace ProjectTest;

namespace
{
// The test PCA model, counting its predictions and the rows it was given.
class CountingModel : public TestPCAModel
{
public:
    using TestPCAModel::TestPCAModel;
    std::shared_ptr<NCPredictions> Predict(PSData* pData, const char* szName) const override
    {
        ++snPredicted;
        siRows = pData ? pData->SizeObservations() : -1;
        EXPECT_STREQ(szName, "prediction");
        return nullptr;
    }
    static inline std::atomic<int> snPredicted{0};
    static inline std::atomic<int> siRows{0};
};

struct Predictions : ::testing::Test, ModelProjectFixture
{
    Predictions()
    {
        ModelClassRegistry::Register(257, [](int iModel, const std::shared_ptr<ModelProject>& pProject) {
            return std::make_shared<CountingModel>(iModel, pProject, &pProject->GetModelOptions());
        });
        EXPECT_TRUE(Save(1));
        CountingModel::snPredicted = 0;
    }
    ~Predictions() override { ModelClassRegistry::Register(257, mPrevious); }

    const ModelClassRegistry::Factory mPrevious = ModelClassRegistry::Find(257);

    // Three new rows of the four variables; missing values in the first
    // nMissing cells of every row.
    std::unique_ptr<PipeTest::MatrixPrediction> Data(int nMissing = 0) const
    {
        NCDataMatrix<float> values(3, 4);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                values(r, c, c <= nMissing ? -99.0f : static_cast<float>(r * c));
        ObservationInfoVector rows;
        for (int r = 1; r <= 3; ++r)
            rows.push_back(pContainer->GetObservationInfoVector()[r]);
        return std::make_unique<PipeTest::MatrixPrediction>(*pProject, values, pDataSet->GetVarIDs(), rows);
    }

    static constexpr float kModelsTolerance = std::numeric_limits<float>::lowest();
};
} // namespace

TEST_F(Predictions, OneComputationPerModelAndValuesWithinARequest)
{
    auto pCache = std::make_shared<NCProject::PredictionRequestCache>();
    auto pData = Data();
    pProject->GetPredictions(1, *pData, kModelsTolerance, TriState::Default, pCache);
    EXPECT_EQ(CountingModel::snPredicted, 1);
    EXPECT_EQ(CountingModel::siRows, 3);
    ASSERT_EQ(pCache->size(), 1u);
    EXPECT_EQ(pCache->begin()->first.first, 1);
    // The key's digest is MD5 of the values as little-endian float32 (as
    // hashlib gives for numpy's tobytes of the float32 rows).
    EXPECT_EQ(pCache->begin()->first.second, *pData->GetDigest());
    // Again with the same request cache, and other data of equal values.
    pProject->GetPredictions(1, *pData, kModelsTolerance, TriState::Default, pCache);
    auto pEqual = Data();
    pProject->GetPredictions(1, *pEqual, kModelsTolerance, TriState::Default, pCache);
    EXPECT_EQ(CountingModel::snPredicted, 1);
    // A new request computes again; nothing survives a call without a cache.
    pProject->GetPredictions(1, *pData, kModelsTolerance, TriState::Default, nullptr);
    pProject->GetPredictions(1, *pData, kModelsTolerance, TriState::Default, nullptr);
    EXPECT_EQ(CountingModel::snPredicted, 3);
}

TEST_F(Predictions, RefusedDataAreRememberedAsEmpty)
{
    // Three of four values missing in every row: beyond the model's own
    // tolerance of one half, so the user is asked, and cancels.
    auto pData = Data(3);
    auto pCache = std::make_shared<NCProject::PredictionRequestCache>();
    {
        ScriptedSink sink;
        sink.mAnswers = {UserComm::Cancel};
        EXPECT_EQ(pProject->GetPredictions(1, *pData, kModelsTolerance, TriState::Default, pCache), nullptr);
        EXPECT_EQ(sink.mQuestions.size(), 1u);
        EXPECT_EQ(CountingModel::snPredicted, 0);
        ASSERT_EQ(pCache->size(), 1u);
        EXPECT_EQ(pCache->begin()->second, nullptr);
        // Remembered: not asked again within the request.
        pProject->GetPredictions(1, *pData, kModelsTolerance, TriState::Default, pCache);
        EXPECT_EQ(sink.mQuestions.size(), 1u);
    }
    // A tolerance given by the caller is used as given: nobody is asked.
    ScriptedSink sink;
    pProject->GetPredictions(1, *pData, 0.9f, TriState::Default, nullptr);
    EXPECT_TRUE(sink.mQuestions.empty());
    EXPECT_EQ(CountingModel::snPredicted, 1);
}

TEST_F(Predictions, OnlyProjectionModelsPredict)
{
    ScriptedSink sink;
    auto pData = Data();
    auto pCache = std::make_shared<NCProject::PredictionRequestCache>();
    try {
        pProject->GetPredictions(9, *pData, kModelsTolerance, TriState::Default, pCache);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Model 9 is not a projection model.");
    }
    EXPECT_TRUE(pCache->empty());
}
