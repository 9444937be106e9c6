// Deleting a variable of a batch dataset through the C interface: the phase
// models that use it go with the batch-level model and the batch-level
// dataset made from their scores, the other batch dataset's model stays, and
// the project saves and reopens so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BatchProjectBuilder.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRVariable.h"
#include "CapiTestUtil.h"
#include "DatasetEditsUtil.h"
#include "ProjectFileFixture.h"

namespace
{
using namespace capi_test;

std::vector<int> Numbers(KR_Project hProject, bool bModels)
{
    int n = 0;
    EXPECT_EQ(bModels ? KR_GetNumberOfModels(hProject, &n) : KR_GetNumberOfDatasets(hProject, &n), KR_OK);
    std::vector<int> out;
    for (int i = 1; i <= n; ++i) {
        int k = 0;
        EXPECT_EQ(bModels ? KR_GetModelNumberFromIndex(hProject, i, &k) : KR_GetDatasetNumberFromIndex(hProject, i, &k),
                  KR_OK);
        out.push_back(k);
    }
    return out;
}

std::vector<std::string> VariableNames(KR_Project hProject, int iDataset)
{
    KR_Dataset hDataset = nullptr;
    EXPECT_EQ(KR_GetDataset(hProject, iDataset, &hDataset), KR_OK);
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetDataSetVariables(hDataset, nullptr, &hTable), KR_OK) << LastError();
    const TableView view = ReadTable(hTable);
    KR_ClearVectorData(&hTable);
    return view.mColumnNames;
}

// Every batch of the batch datasets gets its batch-level observation, as a
// dataset created by an import has them.
void AddBatchLevelObservations(KR_Project hProject)
{
    KRXProject& project = KRHandleBase::Find<KRProject>(hProject)->GetProject();
    auto& observations = project.GetObservations();
    for (const int n : {1, 2}) {
        const auto pBatches = project.GetDataSet(n)->GetBatchInfoVector();
        for (const auto& pBatch : pBatches->mvecBatches) {
            if (!pBatch)
                continue;
            const std::string strName = ObservationInfo::FormatBatchLevelName(pBatch->GetName());
            if (!observations.GetInfosByUserID(1)->GetInfo(strName.c_str()))
                observations.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{strName, pBatch->GetName()},
                                                                   project.GenerateUniqueID()),
                                 nullptr);
        }
    }
}

TEST(DatasetEditsBatch, AVariableTakesThePhaseModelsTheirBatchLevelDatasetAndItsModel)
{
    TestFolder folder;
    const std::string strPath = folder.Path("batch.dkp");
    CaptureMessages();
    ASSERT_EQ(batch_project::WriteBatchProject(strPath, std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi"), 0)
        << LastError();
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    AddBatchLevelObservations(hProject);
    // Milk's batch-level model (5) is on the Milk batch-level dataset and its
    // batch conditions (4, 5): none of it uses Theoph's Wt.
    ASSERT_EQ(Numbers(hProject, true), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(Numbers(hProject, false), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(VariableNames(hProject, 2), (std::vector<std::string>{"DS2.conc", "DS2.Wt", "DS2.Dose", "DS2.Time"}));

    // Wt of Theoph: its two phase models use it; the batch-level PCA model
    // and the batch-level dataset of their scores depend on them.
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(hProject, 2, &hDataset), KR_OK);
    CaptureMessages();
    ASSERT_EQ(DeletePositions(hDataset, {2}, false), KR_OK) << LastError();
    for (const auto& line : Lines())
        EXPECT_EQ(line.first.find("Delete"), std::string::npos) << line.first;
    EXPECT_EQ(Numbers(hProject, true), (std::vector<int>{1, 5}));
    EXPECT_EQ(Numbers(hProject, false), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(VariableNames(hProject, 2), (std::vector<std::string>{"DS2.conc", "DS2.Dose", "DS2.Time"}));
    ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();

    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    EXPECT_EQ(Numbers(hProject, true), (std::vector<int>{1, 5}));
    EXPECT_EQ(Numbers(hProject, false), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(VariableNames(hProject, 2), (std::vector<std::string>{"DS2.conc", "DS2.Dose", "DS2.Time"}));
    EXPECT_EQ(VariableNames(hProject, 1), (std::vector<std::string>{"DS1.protein", "DS1.Diet", "DS1.Time"}));
    KR_Model hModel = nullptr;
    EXPECT_EQ(KR_GetModel(hProject, 1, &hModel), KR_OK) << LastError();
    EXPECT_EQ(KR_CloseProject(&hProject), KR_OK);
}
} // namespace
