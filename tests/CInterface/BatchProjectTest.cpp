// The walk through a batch project: batch models, their phase and
// batch-level models, the model kinds, batch counts and names, phase names,
// and the codes of every refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "BatchProjectBuilder.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRDataSet.h"
#include "CapiTestUtil.h"

namespace
{
namespace fs = std::filesystem;

// The batch project file, written once for the suite.
class BatchProject : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sFolder = fs::temp_directory_path() / ("kr_batchproject_" + std::to_string(::getpid()));
        fs::remove_all(sFolder);
        fs::create_directories(sFolder);
        sPath = (sFolder / "batch.dkp").string();
        capi_test::CaptureMessages();
        siWritten = batch_project::WriteBatchProject(sPath, std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi");
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(sFolder, ec);
    }
    void SetUp() override
    {
        ASSERT_EQ(siWritten, 0) << capi_test::LastError();

        ASSERT_EQ(KR_OpenProject(sPath.c_str(), nullptr, &mhProject), KR_OK) << capi_test::LastError();
    }
    void TearDown() override
    {
        if (mhProject)
            KR_CloseProject(&mhProject);
    }
    KR_BatchModel BatchModel(int iIndex) const
    {
        KR_BatchModel h = nullptr;
        EXPECT_EQ(KR_GetBatchModel(mhProject, iIndex, &h), KR_OK) << capi_test::LastError();
        return h;
    }
    KR_Model BEM(int iModel) const
    {
        KR_Model h = nullptr;
        EXPECT_EQ(KR_GetBatchEvolutionModel(BatchModel(1), iModel, &h), KR_OK) << capi_test::LastError();
        return h;
    }

    static inline fs::path sFolder;
    static inline std::string sPath;
    static inline int siWritten = -1;
    KR_Project mhProject = nullptr;
};

TEST_F(BatchProject, BatchModelsListTheirPhaseModels)
{
    int iIsBatch = -1;
    ASSERT_EQ(KR_GetIsBatchProject(mhProject, &iIsBatch), KR_OK);
    EXPECT_EQ(iIsBatch, 1);
    int nBM = 0;
    ASSERT_EQ(KR_GetNumberOfBatchModels(mhProject, &nBM), KR_OK);
    ASSERT_EQ(nBM, 2);
    const struct
    {
        int index;
        std::vector<int> bems;
    } cases[] = {{1, {1}}, {2, {2, 3}}};
    for (const auto& c : cases) {
        KR_BatchModel h = BatchModel(c.index);
        ASSERT_NE(h, nullptr);
        KR_BatchModel hAgain = nullptr;
        ASSERT_EQ(KR_GetBatchModel(mhProject, c.index, &hAgain), KR_OK);
        EXPECT_EQ(hAgain, h);
        int n = 0;
        ASSERT_EQ(KR_GetNumberOfBEM(h, &n), KR_OK);
        ASSERT_EQ(n, static_cast<int>(c.bems.size()));
        for (int i = 1; i <= n; ++i) {
            int iModel = 0;
            ASSERT_EQ(KR_GetBatchEvolutionModelNumber(h, i, &iModel), KR_OK);
            EXPECT_EQ(iModel, c.bems[static_cast<size_t>(i - 1)]);
            KR_Model hModel = nullptr, hPlain = nullptr;
            ASSERT_EQ(KR_GetBatchEvolutionModel(h, iModel, &hModel), KR_OK) << capi_test::LastError();
            ASSERT_EQ(KR_GetModel(mhProject, iModel, &hPlain), KR_OK);
            EXPECT_EQ(hPlain, hModel);
            int iBEM = -1, iBLM = -1;
            ASSERT_EQ(KR_IsBatchEvolutionModel(hModel, &iBEM), KR_OK);
            ASSERT_EQ(KR_IsBatchLevelModel(hModel, &iBLM), KR_OK);
            EXPECT_EQ(iBEM, 1);
            EXPECT_EQ(iBLM, 0);
        }
        int iUntouched = 77;
        EXPECT_EQ(KR_GetBatchEvolutionModelNumber(h, 0, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetBatchEvolutionModelNumber(h, n + 1, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetBatchLevelModelNumber(h, 1, &iUntouched), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(iUntouched, 77);
    }
    KR_BatchModel hNone = nullptr;
    EXPECT_EQ(KR_GetBatchModel(mhProject, 0, &hNone), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetBatchModel(mhProject, 3, &hNone), KR_E_INVALID_PARAMETER);
}

TEST_F(BatchProject, BatchCountsNamesAndPhases)
{
    const struct
    {
        int model;
        int batches;
        const char* first;
        const char* phase;
    } cases[] = {{1, 79, "B01", "Lactation"}, {2, 12, "S1", "Absorption"}, {3, 12, "S1", "Elimination"}};
    for (const auto& c : cases) {
        KR_Model h = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, c.model, &h), KR_OK) << capi_test::LastError();
        int n = 0;
        ASSERT_EQ(KR_GetModelNumberOfBatches(h, &n), KR_OK) << capi_test::LastError();
        EXPECT_EQ(n, c.batches) << c.model;
        char sz[32];
        ASSERT_EQ(KR_GetModelBatchName(h, 1, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, c.first);
        ASSERT_EQ(KR_GetPhaseName(h, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, c.phase);
        std::strcpy(sz, "keep");
        EXPECT_EQ(KR_GetModelBatchName(h, 0, sz, sizeof sz), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetModelBatchName(h, n + 1, sz, sizeof sz), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_GetModelBatchName(h, 1, sz, 0), KR_E_INVALID_PARAMETER);
        EXPECT_STREQ(sz, "keep");
    }
    // A cut name ends in a terminator: length 3 keeps two bytes.
    char sz[3];
    ASSERT_EQ(KR_GetModelBatchName(BEM(1), 1, sz, sizeof sz), KR_OK);
    EXPECT_STREQ(sz, "B0");
}
} // namespace
