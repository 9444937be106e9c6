// Updating the workset of a phase model of a batch project through
// KR_UpdateModel: the maturity stays the one Y of a PLS pipe with its batch
// preprocessing, the descriptor keeps its batch flag, and the refitted model
// is a batch evolution model whose aligned scores the interface hands out.
// A phase model is refused as a hierarchical base model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "BatchProjectBuilder.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "handles/KRProject.h"
#include "handles/KRWorksetClass.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace
{
namespace fs = std::filesystem;

// The batch project of the batch interface tests, written afresh for each test.
class BatchWorksetUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = fs::temp_directory_path() / ("kr_batchupdate_" + std::to_string(::getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        mstrPath = (mFolder / "batch.dkp").string();
        capi_test::CaptureMessages();
        ASSERT_EQ(batch_project::WriteBatchProject(mstrPath, std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi"),
                  0)
            << capi_test::LastError();
        ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &mhProject), KR_OK) << capi_test::LastError();
    }
    void TearDown() override
    {
        if (mhProject)
            KR_CloseProject(&mhProject);
        std::error_code ec;
        fs::remove_all(mFolder, ec);
    }
    KRXProject& Project() const { return KRHandleBase::Find<KRProject>(mhProject)->GetProject(); }
    KR_Model Model(int iModel) const
    {
        KR_Model h = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK) << capi_test::LastError();
        return h;
    }
    // The batch preprocessing segment of the model's Y pipe, or none.
    const BatchPreProcessSegment* YSegment(int iModel) const
    {
        mpPipe = Project().GetPSPipe(iModel);
        if (!mpPipe || !mpPipe->GetBlockPipe(1))
            return nullptr;
        return dynamic_cast<const BatchPreProcessSegment*>(
            mpPipe->GetBlockPipe(1)->GetPipeSegment(typeid(BatchPreProcessSegment), 1));
    }

    fs::path mFolder;
    std::string mstrPath;
    KR_Project mhProject = nullptr;
    mutable std::shared_ptr<const PSPipe> mpPipe;
};

// Model 1 is the Lactation phase model of Milk (X protein and Diet, Y the
// maturity Time).
TEST_F(BatchWorksetUpdate, APhaseModelStaysABatchEvolutionModel)
{
    const auto pBefore = Project().GetModelInfo(1);
    ASSERT_NE(pBefore, nullptr);
    ASSERT_TRUE(pBefore->mbIsBatchModel);
    const int iClass = pBefore->miClassNumber;
    const auto uType = pBefore->meModelType;
    ASSERT_NE(YSegment(1), nullptr) << "the maturity is treated by the batch preprocessing";

    KR_Workset hCopy = nullptr;
    ASSERT_EQ(KR_GetWorksetCopy(Model(1), &hCopy), KR_OK) << capi_test::LastError();
    ASSERT_EQ(Project().GetWSSpec(1)->SizeY(-1), 1);
    ASSERT_EQ(Project().GetWSSpec(1)->SizeX(-1), 2);
    ASSERT_EQ(KR_RemoveVariable(hCopy, 0, 2), KR_OK) << capi_test::LastError(); // Diet
    ASSERT_EQ(KR_UpdateModel(hCopy), KR_OK) << capi_test::LastError();

    const auto pAfter = Project().GetModelInfo(1);
    ASSERT_NE(pAfter, nullptr);
    EXPECT_TRUE(pAfter->mbIsBatchModel) << "stored with the batch Y check";
    EXPECT_EQ(pAfter->miClassNumber, iClass);
    EXPECT_EQ(pAfter->meModelType, uType);
    EXPECT_EQ(Project().GetWSSpec(1)->SizeX(-1), 1);
    EXPECT_FALSE(Project().IsModelFitted(1)) << "the replaced model is fitted anew";
    const BatchPreProcessSegment* pSegment = YSegment(1);
    ASSERT_NE(pSegment, nullptr) << "the new Y pipe treats the maturity again";
    EXPECT_GT(pSegment->GetTreatment().miLength, 0);

    // Refitted through the handle, it is a batch evolution model of 79 cows.
    const KR_Model h = Model(1);
    ASSERT_EQ(KR_CalculateNextComponent(h), KR_OK) << capi_test::LastError();
    int iIsBEM = 0;
    ASSERT_EQ(KR_IsBatchEvolutionModel(h, &iIsBEM), KR_OK) << capi_test::LastError();
    EXPECT_EQ(iIsBEM, 1);
    const auto pModel = std::dynamic_pointer_cast<const NCBatchModel>(Project().GetModel(1));
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(pModel->GetBatchIndexes().Size(), 79);
    KR_VectorData hTable = nullptr;
    ASSERT_EQ(KR_GetAlignedT(h, 1, nullptr, &hTable), KR_OK) << capi_test::LastError();
    KR_ClearVectorData(&hTable);
    ASSERT_EQ(KR_ReleaseWorkset(hCopy), KR_OK);
}

// Two Y terms are no batch Y: the workset is stored as any other model's.
TEST_F(BatchWorksetUpdate, ASecondYTermTakesThePlainRoad)
{
    KR_Workset hCopy = nullptr;
    ASSERT_EQ(KR_GetWorksetCopy(Model(1), &hCopy), KR_OK) << capi_test::LastError();
    // protein (column 1 of Milk) from X into Y
    ASSERT_EQ(KR_RemoveVariable(hCopy, 0, 1), KR_OK) << capi_test::LastError();
    KR_IntVector hVariables = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hVariables, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hVariables, 1, 1), KR_OK);
    int iIndex = 0;
    ASSERT_EQ(KR_AddVariable(hCopy, 1, hVariables, nullptr, nullptr, nullptr, 1, &iIndex), KR_OK)
        << capi_test::LastError();
    KR_ClearIntVector(&hVariables);
    ASSERT_GE(iIndex, 1) << "taken into Y";
    ASSERT_EQ(KRHandleBase::Find<KRWorksetClass>(hCopy)->GetWorkset().SizeY(-1), 2);
    ASSERT_EQ(KR_UpdateModel(hCopy), KR_OK) << capi_test::LastError();
    const auto pAfter = Project().GetModelInfo(1);
    ASSERT_NE(pAfter, nullptr);
    EXPECT_FALSE(pAfter->mbIsBatchModel);
    ASSERT_EQ(KR_ReleaseWorkset(hCopy), KR_OK);
}
// A phase model of a batch project is no hierarchical base model; the
// refusal leaves the model as it was.
TEST_F(BatchWorksetUpdate, APhaseModelIsNoHierarchicalBaseModel)
{
    const KR_Model h = Model(1);
    for (const bool bSet : {true, false}) {
        SCOPED_TRACE(bSet);
        const int iCode = bSet ? KR_SetHierarchicalBaseModel(h, 1) : KR_SetNonHierarchicalBaseModel(h);
        EXPECT_EQ(iCode, KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(
            capi_test::LastError().rfind("Not allowed to set a batch evolution model as hierarchical base model.", 0),
            0u)
            << capi_test::LastError();
    }
    EXPECT_TRUE(Project().IsModelFitted(1));
    EXPECT_TRUE(Project().GetModelInfo(1)->mbIsBatchModel);
}
} // namespace
