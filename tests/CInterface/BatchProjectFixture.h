// The batch project of the batch interface's tests as a test fixture: the
// file written once for the suite (BatchProjectBuilder.h), opened for each
// test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "BatchProjectBuilder.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"

namespace batch_project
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

// The values of a result table, row by row (rows the table's items).
inline std::vector<std::vector<float>> TableRows(KR_VectorData hTable)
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
// One cow's rows of milk.csv as the milk phase model reads them: protein,
// Diet and the maturity Time, row after row.
inline std::vector<float> CowRows(const std::string& strCow)
{
    Table milk;
    EXPECT_TRUE(ReadTable(std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi/milk.csv", milk));
    std::vector<float> rows;
    for (const auto& row : milk.rows)
        if (row[0] == strCow)
            rows.insert(rows.end(), {std::stof(row[2]), std::stof(row[3]), std::stof(row[1])});
    return rows;
}
} // namespace batch_project
