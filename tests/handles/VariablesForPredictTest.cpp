#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CInterface/KRErrorCodes.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRErrorException.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"

#include "HandleTestSupport.h"

namespace kr_test_VariablesForPredictTest
{

using namespace HandleTest;

namespace
{
ColumnTerm Plain(unsigned int uVariable, double dLag = 0.0)
{
    TermLagInfoVector lags;
    if (dLag != 0.0)
        lags.emplace_back(dLag);
    return ColumnTerm(NCUIntVector{uVariable}, lags, nullptr);
}

ColumnTerm Dynamic(unsigned int uVariable, unsigned int uDistance, unsigned int uSpeed, double dLag, double dIncrement)
{
    TermLagInfo lag(uDistance, uSpeed, dLag);
    lag.mdNormalIncrement = dIncrement;
    return ColumnTerm(NCUIntVector{uVariable}, TermLagInfoVector{lag}, nullptr);
}

std::vector<int> Lags(const KRVariable& variable)
{
    std::vector<int> lags;
    for (int i = 1; i <= variable.GetLags().Size(); ++i)
        lags.push_back(variable.GetLags()[i]);
    return lags;
}
} // namespace

TEST(VariablesForPredict, AscendingIdentifiersWithTheirLags)
{
    TestProject t;
    const auto v = t.AddVariables(5);
    KRModel* pModel = t.ModelHandle(1);
    StubModel& model = TestProject::Stub(pModel);
    // Terms in descending order: the list still comes in identifier order.
    for (const ColumnTerm& term :
         {Plain(v[4], -1.5), Plain(v[3], 2.95), Plain(v[2], 3.0), Plain(v[2], 1.0), Plain(v[2]), Plain(v[0])})
        model.mXTerms.AppendTerm(term);
    model.mYTerms.AppendTerm(Plain(v[1]));

    const auto pVariables = pModel->GetVariablesForPredict();
    ASSERT_EQ(pVariables->Size(), 5);
    const std::vector<std::vector<int>> expected{{}, {}, {1, 3}, {3}, {-2}};
    for (int i = 0; i < 5; ++i) {
        const KRVariable& variable = *pVariables->GetVariables()[static_cast<std::size_t>(i)];
        EXPECT_EQ(variable.GetInfo().GetUniqueID(), v[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Lags(variable), expected[static_cast<std::size_t>(i)]) << "variable " << i + 1;
        EXPECT_EQ(variable.IsX(), i != 1) << "variable " << i + 1;
        EXPECT_FALSE(variable.HasDynamicLags());
        EXPECT_EQ(variable.GetProject(), t.mpHandle.get());
    }
    // Built once per model state.
    EXPECT_EQ(pModel->GetVariablesForPredict(), pVariables);
    pModel->ClearCache();
    EXPECT_NE(pModel->GetVariablesForPredict(), pVariables);
}

TEST(VariablesForPredict, DynamicLagStepsRoundAwayFromZero)
{
    TestProject t;
    const auto v = t.AddVariables(4);
    KRModel* pModel = t.ModelHandle(1);
    // Distance 10 at increment 4: 2.5 steps, so steps 1, 2 and 3.
    TestProject::Stub(pModel).mXTerms.AppendTerm(Dynamic(v[0], v[1], v[2], 10.0, 4.0));
    TestProject::Stub(pModel).mXTerms.AppendTerm(Plain(v[3]));
    const DynamicLagSteps steps = GetDynamicLagSteps(*pModel->GetModel());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps.at(v[1]), (ModelInfo::MinMaxLag{3, 0}));
    const auto pVariables = pModel->GetVariablesForPredict();
    ASSERT_EQ(pVariables->Size(), 4);
    EXPECT_EQ(Lags(*pVariables->GetVariables()[1]), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Lags(*pVariables->GetVariables()[2]), (std::vector<int>{1, 2, 3}));
    for (const auto& pVariable : pVariables->GetVariables())
        EXPECT_TRUE(pVariable->HasDynamicLags());

    // A negative distance counts down: -10 at 4 reaches step -3.
    TestProject::Stub(pModel).mXTerms.AppendTerm(Dynamic(v[3], v[1], UNIQUEID_UNKNOWN, -10.0, 4.0));
    EXPECT_EQ(GetDynamicLagSteps(*pModel->GetModel()).at(v[1]), (ModelInfo::MinMaxLag{3, -3}));
}

// A day at one-second increments is 86,400 steps: each a lag of the time
// and speed variables, an int apiece.
TEST(VariablesForPredict, DynamicLagsOfManyStepsAreKept)
{
    TestProject t;
    const auto v = t.AddVariables(3);
    KRModel* pModel = t.ModelHandle(1);
    TestProject::Stub(pModel).mXTerms.AppendTerm(Dynamic(v[0], v[1], v[2], 86400.0, 1.0));
    const auto pVariables = pModel->GetVariablesForPredict();
    ASSERT_EQ(pVariables->Size(), 3);
    const std::vector<int> lags = Lags(*pVariables->GetVariables()[1]);
    ASSERT_EQ(lags.size(), 86400u);
    EXPECT_EQ(lags.front(), 1);
    EXPECT_EQ(lags.back(), 86400);
    EXPECT_EQ(Lags(*pVariables->GetVariables()[2]), lags);
}

// No bound below what an int holds: 2^24 + 1 steps (one time variable, a
// vector of 64 MB) are taken, with a plain lag beyond them and one inside.
TEST(VariablesForPredict, DynamicLagsBeyondSixteenMillionStepsAreKept)
{
    constexpr int kSteps = (1 << 24) + 1;
    TestProject t;
    const auto v = t.AddVariables(2);
    KRModel* pModel = t.ModelHandle(1);
    StubModel& model = TestProject::Stub(pModel);
    model.mXTerms.AppendTerm(Dynamic(v[0], v[1], UNIQUEID_UNKNOWN, static_cast<double>(kSteps) - 0.5, 1.0));
    model.mXTerms.AppendTerm(Plain(v[1], -4.0));
    model.mXTerms.AppendTerm(Plain(v[1], 7.0));
    const auto pVariables = pModel->GetVariablesForPredict();
    ASSERT_EQ(pVariables->Size(), 2);
    const NCIntegralVector<int, NCMissing::kMisInt>& lags = pVariables->GetVariables()[1]->GetLags();
    ASSERT_EQ(lags.Size(), kSteps + 1);
    EXPECT_EQ(lags[1], -4);
    int iFirstWrong = 0;
    for (int i = 2; i <= lags.Size() && iFirstWrong == 0; ++i)
        if (lags[i] != i - 1)
            iFirstWrong = i;
    EXPECT_EQ(iFirstWrong, 0) << "lag " << iFirstWrong << " is " << lags[iFirstWrong];
}

// A step count is an int: up to INT_MAX normal increments either way is a
// count (the map alone, no vector made); more cannot be formed.
TEST(VariablesForPredict, DynamicLagStepCountsUpToTheIntRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct
    {
        double dLag, dIncrement;
        ModelInfo::MinMaxLag expected;
    } taken[] = {{2147483647.0, 1.0, {kMax, 0}},
                 {-2147483647.0, 1.0, {0, -kMax}},
                 {2147483646.5, 1.0, {kMax, 0}},
                 {4294967294.0, 2.0, {kMax, 0}}};
    for (const auto& c : taken) {
        TestProject t;
        const auto v = t.AddVariables(3);
        KRModel* pModel = t.ModelHandle(1);
        TestProject::Stub(pModel).mXTerms.AppendTerm(Dynamic(v[0], v[1], v[2], c.dLag, c.dIncrement));
        const DynamicLagSteps steps = GetDynamicLagSteps(*pModel->GetModel());
        ASSERT_EQ(steps.size(), 2u) << c.dLag;
        EXPECT_EQ(steps.at(v[1]), c.expected) << c.dLag;
        EXPECT_EQ(steps.at(v[2]), c.expected) << c.dLag;
    }
    const double refused[][2] = {{2147483647.5, 1.0}, {-2147483648.0, 1.0}, {1e300, 1e-300}, {5e9, 2.0}};
    for (const auto& c : refused) {
        TestProject t;
        const auto v = t.AddVariables(3);
        KRModel* pModel = t.ModelHandle(1);
        TestProject::Stub(pModel).mXTerms.AppendTerm(Dynamic(v[0], v[1], v[2], c[0], c[1]));
        EXPECT_EQ(ThrownText([&] { GetDynamicLagSteps(*pModel->GetModel()); }),
                  "A dynamic lag of the model cannot be formed: its distance spans more than 2147483647 normal "
                  "increments, more steps than a step count holds.")
            << c[0];
    }
}

// Steps that each fit an int may still need more lags than a vector's int
// count holds: 2^30 steps forward and 2^30 back are 2^31 lags. Refused
// before anything is allocated, with the reason, and nothing is attached.
TEST(VariablesForPredict, LagVectorBeyondItsCountIsRefused)
{
    constexpr double kFar = 1073741824.0;
    TestProject t;
    const auto v = t.AddVariables(2);
    KRModel* pModel = t.ModelHandle(1);
    StubModel& model = TestProject::Stub(pModel);
    model.mXTerms.AppendTerm(Dynamic(v[0], v[1], UNIQUEID_UNKNOWN, kFar, 1.0));
    model.mXTerms.AppendTerm(Dynamic(v[0], v[1], UNIQUEID_UNKNOWN, -kFar, 1.0));
    EXPECT_EQ(GetDynamicLagSteps(*pModel->GetModel()).at(v[1]), (ModelInfo::MinMaxLag{1 << 30, -(1 << 30)}));
    const std::string expected = "The lags of variable " + std::to_string(v[1]) +
                                 " cannot be formed: its dynamic lags need 2147483648 lags, more than a lag vector "
                                 "holds (2147483646).";
    KRPreparePrediction* pPrepare = nullptr;
    EXPECT_EQ(pModel->GetPreparePrediction(&pPrepare), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(pPrepare, nullptr);
    EXPECT_NE(GlobalInitializer::Instance().GetLastError().find(expected), std::string::npos)
        << GlobalInitializer::Instance().GetLastError();
    EXPECT_TRUE(pModel->GetPreparePredictions().empty());
    EXPECT_EQ(ThrownText([&] { pModel->GetVariablesForPredict(); }), expected);
}

// An unset or zero increment used to be divided by; it is a clear error now,
// and no half-built list is left attached to the model handle.
TEST(VariablesForPredict, DynamicLagWithoutIncrementIsAnError)
{
    for (const double dIncrement : {-99.0, 0.0}) {
        TestProject t;
        const auto v = t.AddVariables(3);
        KRModel* pModel = t.ModelHandle(1);
        TestProject::Stub(pModel).mXTerms.AppendTerm(Dynamic(v[0], v[1], v[2], 10.0, dIncrement));
        KRPreparePrediction* pPrepare = nullptr;
        EXPECT_EQ(pModel->GetPreparePrediction(&pPrepare), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(pPrepare, nullptr);
        EXPECT_NE(GlobalInitializer::Instance().GetLastError().find("A dynamic lag of the model has no normal "
                                                                    "increment."),
                  std::string::npos);
        EXPECT_TRUE(pModel->GetPreparePredictions().empty());
        EXPECT_EQ(ThrownText([&] { pModel->GetVariablesForPredict(); }),
                  "A dynamic lag of the model has no normal increment.");
    }
}

TEST(VariablesForPredict, PreparePredictionsShareTheVariables)
{
    TestProject t;
    const auto v = t.AddVariables(2);
    KRModel* pModel = t.ModelHandle(1);
    TestProject::Stub(pModel).mXTerms.AppendTerm(Plain(v[0]));
    TestProject::Stub(pModel).mXTerms.AppendTerm(Plain(v[1]));
    KRPreparePrediction* pFirst = nullptr;
    KRPreparePrediction* pSecond = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pFirst), 0);
    ASSERT_EQ(pModel->GetPreparePrediction(&pSecond), 0);
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(pFirst->GetVariables(), pSecond->GetVariables());
    EXPECT_EQ(pModel->GetPreparePredictions().size(), 2u);
    // Released by the caller: it leaves the register.
    KRHandleBase::DeleteHandle(pFirst);
    EXPECT_EQ(pModel->GetPreparePredictions().size(), 1u);
    // The slot rule deletes the earlier object in the slot.
    KRPreparePrediction* pThird = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pThird), 0);
    const void* hSecond = HandleOf(pSecond);
    auto* pSlot = SlotValue<KRPreparePrediction>(pSecond);
    EXPECT_EQ(KRPreparePrediction::ToHandle(pThird, &pSlot), pThird);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hSecond));
    // The slot already holding the new object: it stays.
    pSlot = SlotValue<KRPreparePrediction>(pThird);
    EXPECT_EQ(KRPreparePrediction::ToHandle(pThird, &pSlot), pThird);
    const void* hThird = HandleOf(pThird);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hThird));
    // A reset of the model deletes the rest and drops the variables.
    pModel->ResetModel(1);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hThird));
    EXPECT_TRUE(pModel->GetPreparePredictions().empty());
    try {
        pModel->ResetModel(5);
        ADD_FAILURE() << "an unknown model was accepted";
    } catch (const KRErrorException& e) {
        EXPECT_EQ(e.GetErrorCode(), KR_E_MODEL_NOT_FOUND);
    }
    EXPECT_EQ(pModel->GetModelNumber(), 1);
}
} // namespace kr_test_VariablesForPredictTest
