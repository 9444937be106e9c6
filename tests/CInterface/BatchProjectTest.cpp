// The walk through a batch project: batch models, their phase and
// batch-level models, the model kinds, batch counts and names, phase names,
// and the codes of every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "BatchProjectBuilder.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVectorData.h"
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

namespace
{
// The values of a result table, row by row (rows the table's items).
std::vector<std::vector<float>> TableRows(KR_VectorData hTable)
{
    KR_FloatMatrix hMatrix = nullptr;
    EXPECT_EQ(KR_GetDataMatrix(hTable, &hMatrix), KR_OK);
    int nRows = 0, nCols = 0;
    EXPECT_EQ(KR_GetNumRowsInFloatMatrix(hMatrix, &nRows), KR_OK);
    EXPECT_EQ(KR_GetNumColumnsInFloatMatrix(hMatrix, &nCols), KR_OK);
    std::vector<std::vector<float>> rows(static_cast<size_t>(nRows), std::vector<float>(static_cast<size_t>(nCols)));
    for (int r = 1; r <= nRows; ++r)
        EXPECT_EQ(KR_GetRowDataFromFloatMatrix(hMatrix, r, rows[static_cast<size_t>(r - 1)].data()), KR_OK);
    return rows;
}

// A phase model predicts rows of its own batches: the scores of the rows are
// the model's scores of those observations.
TEST_F(BatchProject, PhaseModelsPredictTheirOwnRows)
{
    batch_project::Table theoph;
    ASSERT_TRUE(batch_project::ReadTable(std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi/theoph.csv", theoph));
    // conc, Wt, Dose and the maturity Time of S1's absorption rows: a phase
    // model's prediction takes its maturity too.
    std::vector<float> values;
    for (const auto& row : theoph.rows)
        if (row[0] == "S1" && row[1] == "1")
            values.insert(values.end(), {std::stof(row[3]), std::stof(row[4]), std::stof(row[5]), std::stof(row[2])});
    const int nRows = static_cast<int>(values.size() / 4);
    ASSERT_GT(nRows, 1);

    KR_Model hModel = BEM(2);
    KR_PreparePrediction hPrepare = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_SetQuantitativeDataRaw(hPrepare, nRows, values.data()), KR_OK) << capi_test::LastError();
    KR_Prediction hPrediction = nullptr;
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_OK) << capi_test::LastError();
    KR_VectorData hPS = nullptr, hModelT = nullptr;
    ASSERT_EQ(KR_GetTPS(hPrediction, nullptr, &hPS), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetT(hModel, nullptr, &hModelT), KR_OK) << capi_test::LastError();
    const auto predicted = TableRows(hPS);
    const auto fitted = TableRows(hModelT);
    ASSERT_EQ(predicted.size(), static_cast<size_t>(nRows));
    ASSERT_GE(fitted.size(), predicted.size());
    for (size_t r = 0; r < predicted.size(); ++r) {
        ASSERT_EQ(predicted[r].size(), static_cast<size_t>(batch_project::kComponents));
        for (size_t a = 0; a < predicted[r].size(); ++a)
            EXPECT_NEAR(predicted[r][a], fitted[r][a], 1e-4f * (1.0f + std::fabs(fitted[r][a]))) << r << " " << a;
    }
    KR_ClearVectorData(&hPS);
    KR_ClearVectorData(&hModelT);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hPrepare);
}
} // namespace
