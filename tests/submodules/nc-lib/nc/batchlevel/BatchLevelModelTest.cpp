// Models fitted on a batch-level dataset: a PCA and a PLS of the durations,
// end points and protein summaries of nlme::Milk match scikit-learn on the
// same table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"

using namespace BatchLevelTest;

namespace
{
// One phase's share of the table: four summary kinds of the protein, the end point and the
// duration, so six columns. With one record for each of the two phases the dataset gets 2 x 6 = 12
// variables, the count the PCA test asserts.
CreateBatchLevelInfo CondensedRecord(unsigned int uProtein)
{
    CreateBatchLevelInfo record;
    BatchLevelComponent duration, end, summary;
    duration.meType = BatchLevelComponent::DURATION;
    end.meType = BatchLevelComponent::END_POINT;
    summary.meType = BatchLevelComponent::SUMMARY;
    summary.mnVariableID = uProtein;
    summary.miSummaryType = BatchLevelComponent::SUMMARY_MIN | BatchLevelComponent::SUMMARY_MAX |
                            BatchLevelComponent::SUMMARY_MEAN | BatchLevelComponent::SUMMARY_STD_DEV;
    record.mvComponents = {summary, end, duration};
    return record;
}

// The batch-level dataset of durations, end points and summaries of both phases.
std::shared_ptr<NCDataSet> CondensedDataset(MilkProject& milk)
{
    CreateBatchLevelComponents recipe;
    // A non-void function cannot use ASSERT_TRUE, so a failed InitModels is recorded here and the
    // building still goes on.
    EXPECT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    // The same record twice, one for each phase model, so both phases contribute the same kinds of
    // columns.
    recipe.mCreateBatchLevelInfoVector = {CondensedRecord(milk.uProtein), CondensedRecord(milk.uProtein)};
    recipe.mstrName = "Milk summaries";
    CreateBatchLevel builder(*milk.pProject, recipe);
    const auto datasets = builder.Execute(nullptr);
    // Anything but exactly one dataset gives null, which both callers must check before they use
    // the result.
    return datasets.size() == 1 ? datasets.front() : nullptr;
}
} // namespace

// Reads the reference file in two parts: a head line with the explained variation of each
// component, then one line per cow with its two scores. The scores are matched by cow name, so the
// file's row order need not be the model's.
TEST(BatchLevelModels, PCAOfTheBatchLevelTableMatchesScikitLearn)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pDataset = CondensedDataset(milk);
    ASSERT_NE(pDataset, nullptr);
    ASSERT_EQ(pDataset->SizeVariables(), 12);

    const int iModel = milk.FitLevelModel(pDataset->GetNumber(), 2);
    auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(iModel));
    ASSERT_NE(pModel, nullptr);

    std::ifstream in(DataPath("milk_bl_pca.txt"));
    std::string kind, cow;
    double r2x1 = 0, r2x2 = 0;
    in >> kind >> r2x1 >> r2x2;
    const auto pInfo = milk.pProject->GetModelInfo(iModel);
    ASSERT_EQ(pInfo->miNumPredictiveComponents, 2);
    EXPECT_NEAR(pInfo->GetR2XCum(1), r2x1, 1e-4);
    // GetR2XCum is cumulative while the file holds each component's own share, so the second share
    // is a difference: cumulative values of 0.6 and 0.8 would be compared as 0.6 and 0.2.
    EXPECT_NEAR(pInfo->GetR2XCum(2) - pInfo->GetR2XCum(1), r2x2, 1e-4);

    const NCDataMatrix<float> T = pModel->GetT();
    const ObservationInfoVector& rows = pModel->GetObservationInfoVector();
    // Zero means that the sign is not fixed yet. A model score of -1.5 against an expected 1.5 in
    // the first row sets -1, and that factor then holds for the component in all later rows, so a
    // sign that differs between rows still fails.
    double sign[2] = {0, 0};
    double t1 = 0, t2 = 0;
    int nRows = 0;
    while (in >> kind >> cow >> t1 >> t2) {
        // Row indices start at 1, so 0 can stand for "no such cow". The observation's primary name
        // is the cow's name with a '$' in front.
        int r = 0;
        for (int i = 1; i <= rows.Size(); ++i)
            if (rows[i]->GetUserID(1) == '$' + cow)
                r = i;
        ASSERT_GT(r, 0) << cow;
        const double expected[2] = {t1, t2};
        // The local arrays count components from 0, the score matrix from 1, with the component as
        // first index and the observation as second.
        for (int a = 0; a < 2; ++a) {
            // A component's sign is arbitrary: the first row fixes it.
            if (sign[a] == 0)
                sign[a] = (T[a + 1][r] >= 0) == (expected[a] >= 0) ? 1.0 : -1.0;
            EXPECT_NEAR(sign[a] * T[a + 1][r], expected[a], 2e-4) << cow << " t" << a + 1;
        }
        ++nRows;
    }
    // Guards against a missing or cut-off reference file, with which the loop would end early and
    // leave rows uncompared.
    EXPECT_EQ(nRows, 6);
}

// Fits the model step by step through the workset creator, because one column must be moved to the
// Y block before the workset is executed. The comparison then runs as for the PCA, with the
// explained variation of Y in place of X.
TEST(BatchLevelModels, PLSOfTheBatchLevelTableMatchesScikitLearn)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pDataset = CondensedDataset(milk);
    ASSERT_NE(pDataset, nullptr);

    // Y: the mean protein of the fall phase; X: the other eleven columns.
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(*milk.pProject, pObservations, {pDataset->GetNumber()}, {});
    // A reference into the creator's own specification: the block set through it is what Execute
    // works on, and the model number is read from it afterwards.
    WorksetSpec& ws = *pCreator->GetNewSpec();
    // The column name ends in the number of the phase model it was made from, so it has to be
    // composed at run time.
    const std::string strY = "protein_fall_AVG.M" + std::to_string(milk.phaseModel.at("fall"));
    int iY = 0;
    for (int k = 1; k <= ws.SizeTerms(); ++k)
        if (ws.GetModelTerm(k)->GetPrimaryUserID(&std::as_const(*milk.pProject).GetVariables()) == strY)
            iY = k;
    // Terms are numbered from 1; 0 means the name was not found, and SetBlock must not be called
    // with it.
    ASSERT_GT(iY, 0) << strY;
    ASSERT_GT(ws.SetBlock(iY, BlockE::Y), 0);
    pCreator->meModelType = 2;
    ASSERT_TRUE(pCreator->Execute(true, false, nullptr));
    const int iModel = ws.GetModelNumber();
    auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(iModel));
    ASSERT_NE(pModel, nullptr);
    // One component per call. Both must succeed, since the score comparison reads T[1] and T[2].
    for (int a = 0; a < 2; ++a)
        ASSERT_TRUE(pModel->NextComponent(nullptr, true, false));
    // Comes after the last component and before the model's info is read from the project.
    pModel->PostFitSave(false);

    std::ifstream in(DataPath("milk_bl_pls.txt"));
    std::string kind, cow;
    double r2y1 = 0, r2y2 = 0;
    in >> kind >> r2y1 >> r2y2;
    const auto pInfo = milk.pProject->GetModelInfo(iModel);
    ASSERT_EQ(pInfo->miNumPredictiveComponents, 2);
    EXPECT_NEAR(pInfo->GetR2YCum(1), r2y1, 1e-4);
    EXPECT_NEAR(pInfo->GetR2YCum(2) - pInfo->GetR2YCum(1), r2y2, 1e-4);

    const NCDataMatrix<float> T = pModel->GetT();
    const ObservationInfoVector& rows = pModel->GetObservationInfoVector();
    double sign[2] = {0, 0};
    double t1 = 0, t2 = 0;
    int nRows = 0;
    while (in >> kind >> cow >> t1 >> t2) {
        int r = 0;
        for (int i = 1; i <= rows.Size(); ++i)
            if (rows[i]->GetUserID(1) == '$' + cow)
                r = i;
        ASSERT_GT(r, 0) << cow;
        const double expected[2] = {t1, t2};
        for (int a = 0; a < 2; ++a) {
            if (sign[a] == 0)
                sign[a] = (T[a + 1][r] >= 0) == (expected[a] >= 0) ? 1.0 : -1.0;
            EXPECT_NEAR(sign[a] * T[a + 1][r], expected[a], 2e-4) << cow << " t" << a + 1;
        }
        ++nRows;
    }
    EXPECT_EQ(nRows, 6);
}

// The descriptor of a batch evolution mother model is built from data that
// hold the one maturity term of its Y block; a second term breaks that.
TEST(BatchEvolutionDescriptor, ItsDataHoldExactlyOneYTerm)
{
    MilkProject milk;
    const int iPhase = milk.phaseModel.at("rise");
    // The mother model is looked up under a negative number. Taking the absolute value first gives
    // the same key for either stored sign: 5 and -5 both become -5. A zero, no mother model, stays
    // 0 and stops at the next assertion.
    const int iMother = -std::abs(milk.pProject->GetModelInfo(iPhase)->miMotherModel);
    ASSERT_LT(iMother, 0);
    const auto pWorkset = milk.pProject->GetWSSpec(iMother);
    const auto pPipe = milk.pProject->GetPSPipe(iPhase);
    const auto pData = milk.pProject->GetPSData(iPhase);
    ASSERT_TRUE(pWorkset && pPipe && pData && pData->GetYBlock());
    // The control case: the same workset, pipe and flags with the unchanged data give a
    // descriptor, so the exception further down can only come from the altered data.
    const ModelInfo one(pWorkset, pPipe, pData.get(), nullptr, nullptr, 0x402, true);
    EXPECT_TRUE(one.mbIsBatchModel);

    // The blocks are copied so that the second term goes into new data, which take ownership of
    // the copies below.
    auto pX = std::make_unique<BlockData>(*pData->GetXBlock());
    auto pY = std::make_unique<BlockData>(*pData->GetYBlock());
    // Any further term will do, so the first X term is borrowed. The matrix is then replaced by
    // one of two columns with the same number of rows, to keep columns and terms in step.
    pY->mColumnTerms.AppendTerm(pX->mColumnTerms[1]);
    pY->mMatrix = NCDataMatrix<float>(pY->mMatrix.SizeRows(), 2, 1.0f);
    ObservationInfoVector obs = pData->GetObservationInfos();
    const PSData two(milk.pProject, std::move(pX), std::move(pY), std::move(obs), nullptr);
    try {
        const ModelInfo info(pWorkset, pPipe, &two, nullptr, nullptr, 0x402, true);
        ADD_FAILURE() << "a batch evolution model with two Y terms was described";
    } catch (const PreconditionViolation& e) {
        // The text of the condition is compared because another broken precondition would throw
        // the same type.
        EXPECT_EQ(e.Condition(), "pYData->mTerms.Size() == 1");
    }
}
