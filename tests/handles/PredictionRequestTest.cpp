#include <gtest/gtest.h>

#include <cmath>

#include "CInterface/KRErrorCodes.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionData.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/dataset.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSSpec.h"

#include "HandleTestSupport.h"

using namespace HandleTest;

namespace
{
ColumnTerm Plain(unsigned int uVariable)
{
    return ColumnTerm(NCUIntVector{uVariable}, TermLagInfoVector(), nullptr);
}
} // namespace

// A request the core refuses leaves no temporary observation behind and
// hands nothing out.
TEST(PredictionRequest, FailedRequestLeavesTheTableAsItWas)
{
    TestProject t;
    const auto v = t.AddVariables(2);
    KRModel* pModel = t.ModelHandle(1);
    TestProject::Stub(pModel).mXTerms.AppendTerm(Plain(v[0]));
    TestProject::Stub(pModel).mXTerms.AppendTerm(Plain(v[1]));
    KRPreparePrediction* pPrepare = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pPrepare), 0);
    ASSERT_EQ(pPrepare->SetQuantitativeData(4, 1, 1.0f), 0);
    KRPrediction* pOut = reinterpret_cast<KRPrediction*>(0x10);
    const int iCode = pPrepare->GetPrediction(&pOut);
    EXPECT_EQ(iCode, KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(pOut, reinterpret_cast<KRPrediction*>(0x10));
    EXPECT_EQ(t.TemporaryCount(), 0u);
    EXPECT_TRUE(pModel->GetPredictions().empty());
    EXPECT_EQ(GlobalInitializer::Instance().GetLastError(), "Model 1 is not a projection model.:In GetPrediction()");
    EXPECT_EQ(pPrepare->GetPrediction(nullptr), KR_E_INVALID_PARAMETER);
}

// Lagged values of the caller cannot stand in for the rows a dynamic lag
// reads: refused with a clear error instead of an assertion in the core.
TEST(PredictionRequest, CallerLagsWithDynamicLagsAreRefused)
{
    TestProject t;
    const auto v = t.AddVariables(3);
    KRModel* pModel = t.ModelHandle(1);
    TermLagInfo lag(v[1], v[2], 10.0);
    lag.mdNormalIncrement = 4.0;
    TestProject::Stub(pModel).mXTerms.AppendTerm(ColumnTerm(NCUIntVector{v[0]}, TermLagInfoVector{lag}, nullptr));
    KRPreparePrediction* pPrepare = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pPrepare), 0);
    const KRVariable* pFirst = pPrepare->GetVariables()->GetVariables().front().get();
    ASSERT_EQ(pPrepare->SetQuantitativeLagData(pFirst, 1, 2.0f), 0);
    KRPrediction* pOut = nullptr;
    EXPECT_EQ(pPrepare->GetPrediction(&pOut), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(GlobalInitializer::Instance().GetLastError().find("cannot be used with the dynamic lags of model 1"),
              std::string::npos)
        << GlobalInitializer::Instance().GetLastError();
    EXPECT_EQ(t.TemporaryCount(), 0u);
}

// The main road: a PCA model fitted on a dataset predicts its own training
// rows, entered value by value, with its fitted scores.
TEST(PredictionRequest, TrainingRowsGiveTheFittedScores)
{
    TestProject t;
    constexpr int kRows = 12;
    constexpr int kColumns = 4;
    const auto ids = t.AddVariables(kColumns);
    NCIntegralVector<unsigned int, 0u> varIDs(kColumns);
    for (int c = 1; c <= kColumns; ++c)
        varIDs(c) = ids[static_cast<std::size_t>(c - 1)];
    ObservationInfoVector rows;
    for (int r = 1; r <= kRows; ++r)
        rows.push_back(t.mpProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::string("o").append(std::to_string(r)),
                                              t.mpProject->GenerateUniqueID()),
            nullptr));
    NCDataMatrix<float> values(kRows, kColumns);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c)
            values(r, c, static_cast<float>(std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c));
    t.mpProject->SaveDataSet(
        NCDataSet::Create(t.mpProject->GetSelf(), "Data", 1, &values, std::move(rows), &varIDs, {1}, {1}, nullptr));

    KRWorksetClass workset(t.mpHandle.get(), std::vector<int>{1});
    workset.GetWorkset().MakeDefaultWorkset(true);
    std::shared_ptr<PSData> pData;
    const auto pPipe = workset.GetWorkset().GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
    ASSERT_NE(pPipe, nullptr);
    ASSERT_TRUE(t.mpProject->SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, "PCA", "", ModelTypeE::PCA_X, false,
                                         0));
    const int iModel = workset.GetWorkset().GetModelNumber();
    KRModel* pModel = nullptr;
    ASSERT_EQ(t.mpHandle->GetModel(iModel, &pModel), 0) << GlobalInitializer::Instance().GetLastError();
    auto& pca = dynamic_cast<OnionModel&>(*pModel->GetModel());
    ASSERT_TRUE(pca.NextComponent(nullptr, true, true));
    ASSERT_TRUE(pca.NextComponent(nullptr, true, true));

    KRPreparePrediction* pPrepare = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pPrepare), 0);
    ASSERT_EQ(pPrepare->GetVariables()->Size(), kColumns);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c)
            ASSERT_EQ(pPrepare->SetQuantitativeData(r, c, values[r][c]), 0);
    KRPrediction* pPrediction = nullptr;
    ASSERT_EQ(pPrepare->GetPrediction(&pPrediction), 0) << GlobalInitializer::Instance().GetLastError();
    EXPECT_EQ(t.TemporaryCount(), static_cast<std::size_t>(kRows));
    const NCDataMatrix<float> fitted = pca.GetT();
    const NCDataMatrix<float> predicted = pPrediction->GetPredictions()->GetT();
    ASSERT_EQ(predicted.SizeRows(), fitted.SizeRows());
    ASSERT_EQ(predicted.SizeColumns(), fitted.SizeColumns());
    for (int a = 1; a <= fitted.SizeRows(); ++a)
        for (int i = 1; i <= fitted.SizeColumns(); ++i)
            EXPECT_NEAR(predicted[a][i], fitted[a][i], 1e-4) << a << "," << i;
    // New observations carry no in-workset correction of DModX: the fitted
    // distances scaled by sqrt((N - A - 1) / N) for a centred model.
    const NCDataVector<float> fittedDModX = pca.GetDModX(2, TriState::No, TriState::No);
    const NCDataVector<float> predictedDModX = pPrediction->GetPredictions()->GetDModX(2, TriState::No, TriState::No);
    ASSERT_EQ(predictedDModX.Size(), kRows);
    const double dFactor = std::sqrt((kRows - 2.0 - 1.0) / kRows);
    for (int i = 1; i <= kRows; ++i)
        EXPECT_NEAR(predictedDModX[i], fittedDModX[i] * dFactor, 1e-4 * fittedDModX[i]) << i;
    // The prediction's rows are the temporary observations, by name.
    EXPECT_EQ(pPrediction->GetPredictions()->GetObservationInfoVector()[1]->GetUserID(1).rfind("From R_", 0), 0u);
    KRHandleBase::DeleteHandle(pPrediction);
    EXPECT_EQ(t.TemporaryCount(), 0u);
}
