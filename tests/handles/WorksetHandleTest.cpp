/*
 * Checks workset handles over a small project: how they are handed out through a caller's slot,
 * which datasets they refuse, and which weight and offset a term gets when its scaling is frozen.
 * The slot checks note a handle's address before ToHandle runs and ask IsHandleValid afterwards,
 * because the object may be gone by then. Scaling is checked by two routes: a hand-built pipe with
 * chosen numbers goes to SumTermScaling, and a default workset has its CalcFreezeWeights result
 * compared with figures worked out from the data.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "handles/KRErrorException.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/STRVEC.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/WSSpec.h"

#include "HandleTestSupport.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

using namespace HandleTest;

namespace
{
// A pipe whose X and Y blocks have one scale segment each, with the entries given.
std::shared_ptr<PSPipe> ScalePipe(KRXProject& project,
                                  const std::vector<std::pair<std::unique_ptr<ColumnTerm>, float>>& x,
                                  const std::vector<std::pair<std::unique_ptr<ColumnTerm>, float>>& y)
{
    // The entries are const and own their terms, so each term is copied into the segment. The
    // offset is a tenth of the weight, so weight 2 gives offset 0.2 and a mix-up of the two sums
    // shows.
    auto block = [&](const std::vector<std::pair<std::unique_ptr<ColumnTerm>, float>>& entries) {
        auto pBlock = std::make_unique<BlockPipe>(project);
        auto pScale = std::make_unique<ScaleSegment>(project.GetSelf(), ScaleSegment::SingleTermScaler);
        for (const auto& [pTerm, fWeight] : entries)
            pScale->AddScale(std::make_unique<ColumnTerm>(*pTerm), fWeight, fWeight / 10.0f);
        pBlock->AddPipeSegment(std::move(pScale));
        return pBlock;
    };
    // X goes in before Y. The order matters for a term found in both blocks, as in the scaling
    // test below.
    return PSPipe::Create(project, block(x), block(y), 1, 0, nullptr);
}
} // namespace

TEST(WorksetHandle, NewWorksetOverDatasetsStartsEmpty)
{
    TestProject t;
    ProjectTest::AddDataSet(*t.mpProject, 1, 4, 3, "First");
    ProjectTest::AddDataSet(*t.mpProject, 2, 5, 2, "Second");
    auto* pWorkset = new KRWorksetClass(t.mpHandle.get(), std::vector<int>{2, 1});
    EXPECT_EQ(pWorkset->GetWorkset().SizeTerms(), 0);
    EXPECT_EQ(pWorkset->GetWorkset().GetModelNumber(), -1);
    // 3 columns of the first dataset and 2 of the second.
    EXPECT_EQ(pWorkset->GetWorkset().GetDataContainer()->GetVarIDs().Size(), 5);
    EXPECT_TRUE(pWorkset->GetDescription().empty());
    EXPECT_EQ(pWorkset->GetCoreProject(), t.mpProject);
    // The slot rule: the earlier workset in the slot goes, a null slot is fine.
    auto* pSecond = new KRWorksetClass(t.mpHandle.get(), std::vector<int>{1});
    // Taken before ToHandle, which deletes the object pWorkset points to.
    const void* hFirst = HandleOf(pWorkset);
    auto* pSlot = SlotValue<KRWorksetClass>(pWorkset);
    EXPECT_EQ(KRWorksetClass::ToHandle(pSecond, &pSlot), pSecond);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    // With no slot there is no earlier object to release, so the new workset simply comes back.
    EXPECT_EQ(KRWorksetClass::ToHandle(pSecond, nullptr), pSecond);
    // The slot already holding the new workset: it is handed out, not released.
    pSlot = SlotValue<KRWorksetClass>(pSecond);
    EXPECT_EQ(KRWorksetClass::ToHandle(pSecond, &pSlot), pSecond);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pSecond)));
    // A live handle of another kind in the slot is refused and kept.
    auto* pOther = new KRIntVector(1);
    pSlot = SlotValue<KRWorksetClass>(pOther);
    auto* pThird = new KRWorksetClass(t.mpHandle.get(), std::vector<int>{1});
    // Noted before the call, since the refusal deletes pThird as well as throwing.
    const void* hThird = HandleOf(pThird);
    EXPECT_THROW(KRWorksetClass::ToHandle(pThird, &pSlot), KRErrorException);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pOther)));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hThird)) << "the refused new workset is not kept";
    // The refused slot object still belongs to the test, so it is deleted here.
    KRHandleBase::DeleteHandle(pOther);
    // A workset keeps its core project alive without the project handle.
    t.mpHandle.reset();
    // Only dataset 1 is in this workset, hence 3 variables and not 5.
    EXPECT_EQ(pSecond->GetWorkset().GetDataContainer()->GetVarIDs().Size(), 3);
    KRHandleBase::DeleteHandle(pSecond);
}

TEST(WorksetHandle, DatasetsTheProjectLacksAreRefused)
{
    TestProject t;
    // The exception comes out of the constructor, so no workset handle is left to delete.
    EXPECT_EQ(ThrownText([&] { KRWorksetClass(t.mpHandle.get(), std::vector<int>{4}); }), "Dataset 4 does not exist.");
}

TEST(WorksetHandle, FrozenScalingSumsOverExpandedColumns)
{
    TestProject t;
    NCVariables& variables = t.mpProject->GetVariables();
    const unsigned uQual = t.mpProject->GenerateUniqueID();
    const unsigned uPlain = t.mpProject->GenerateUniqueID();
    const unsigned uY = t.mpProject->GenerateUniqueID();
    // Three settings give the qualitative variable three expanded columns, each with a scale entry
    // of its own.
    const NCStringVector settings(std::vector<std::string>{"low", "mid", "high"});
    variables.AddVariable(std::make_unique<QualitativeVariableInfo>("q", uQual, settings, ""), nullptr);
    for (const unsigned u : {uPlain, uY})
        variables.AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(u), u, "", -1, -1,
                                                                         VariableInfo::REGULAR_VARIABLE),
                              nullptr);
    const NCUIntVector qualMothers{uQual};
    const NCUIntVector plainMothers{uPlain};
    const NCUIntVector yMothers{uY};
    const ModelTerm qual(&qualMothers, TermLagInfoVector(), &variables);
    const ModelTerm plain(&plainMothers, TermLagInfoVector(), &variables);
    const ModelTerm y(&yMothers, TermLagInfoVector(), &variables);
    ASSERT_EQ(qual.GetNumExpandedColumns(), 3);

    std::vector<std::pair<std::unique_ptr<ColumnTerm>, float>> x;
    // Column numbers start at 1, so columns 1, 2 and 3 get weights 2, 3 and 4.
    for (int i = 1; i <= 3; ++i)
        x.emplace_back(qual.GetColumnTerm(i, &variables), static_cast<float>(i + 1));
    std::vector<std::pair<std::unique_ptr<ColumnTerm>, float>> yEntries;
    yEntries.emplace_back(y.GetColumnTerm(1, &variables), 5.0f);
    // A column term in both blocks keeps its X entry.
    yEntries.emplace_back(qual.GetColumnTerm(1, &variables), 100.0f);
    const auto pPipe = ScalePipe(*t.mpProject, x, yEntries);

    // Starting at -1 exposes an output that was never written.
    float fWeight = -1.0f;
    float fOffset = -1.0f;
    SumTermScaling(*pPipe, qual, variables, fWeight, fOffset);
    // 2 + 3 + 4 is 9. Adding the Y entry of column 1 would give 109, and preferring it would give
    // 107.
    EXPECT_FLOAT_EQ(fWeight, 2.0f + 3.0f + 4.0f);
    EXPECT_FLOAT_EQ(fOffset, 0.2f + 0.3f + 0.4f);
    // The pipe has no entry for this term, so it gets the neutral weight 1 and offset 0. The
    // outputs still hold 9 and 0.9 from the call before, which shows that sums start afresh.
    SumTermScaling(*pPipe, plain, variables, fWeight, fOffset);
    EXPECT_EQ(fWeight, 1.0f);
    EXPECT_EQ(fOffset, 0.0f);
    // Found in the Y block alone, so its entry is used as it stands.
    SumTermScaling(*pPipe, y, variables, fWeight, fOffset);
    EXPECT_EQ(fWeight, 5.0f);
    EXPECT_FLOAT_EQ(fOffset, 0.5f);
}

TEST(WorksetHandle, FrozenWeightsOfADefaultWorkset)
{
    TestProject t;
    // Column c holds r + c / 10 for rows 1..4: mean 2.5 + c / 10, standard
    // deviation sqrt(5 / 3) for every column.
    ProjectTest::AddDataSet(*t.mpProject, 1, 4, 2, "Data");
    KRWorksetClass workset(t.mpHandle.get(), std::vector<int>{1});
    float fWeight = -1.0f;
    float fOffset = -1.0f;
    // Gives the workset its terms, one for each column. It has to run before weights are asked for
    // by term number.
    workset.GetWorkset().MakeDefaultWorkset(true);
    ASSERT_EQ(workset.GetWorkset().SizeTerms(), 2);
    workset.CalcFreezeWeights(2, &fWeight, &fOffset);
    // The deviations from the mean are -1.5, -0.5, 0.5 and 1.5; their squares sum to 5, and
    // dividing by 4 - 1 gives 5 / 3. The weight is the inverse of the root, about 0.775.
    EXPECT_NEAR(fWeight, 1.0 / std::sqrt(5.0 / 3.0), 1e-6);
    // The offset is the plain mean of column 2, 2.5 + 0.2, not multiplied by the weight.
    EXPECT_NEAR(fOffset, 2.7, 1e-6);
}
