#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "CInterface/KRErrorCodes.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionData.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/dataset.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/dataset/Variables.h"
#include "nc/workset/ModelTerm.h"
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

namespace
{
// Values of the training rows: rows x columns, smooth but not collinear.
NCDataMatrix<float> TrainingValues(int nRows, int nColumns)
{
    NCDataMatrix<float> values(nRows, nColumns);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nColumns; ++c)
            values(r, c, static_cast<float>(std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c));
    return values;
}

// Dataset 1 of the values (observations o1.., variables v1..), a default
// workset with its last nY variables in Y, and its model of the given type
// fitted with A components; the model's handle.
KRModel* FitOnDataset(TestProject& t, const NCDataMatrix<float>& values, int nY, int eType, const char* szType, int A,
                      const std::function<void(WorksetSpec&, const std::vector<unsigned int>&)>& edit = {})
{
    const int nColumns = values.SizeColumns();
    const auto ids = t.AddVariables(nColumns);
    NCIntegralVector<unsigned int, 0u> varIDs(nColumns);
    for (int c = 1; c <= nColumns; ++c)
        varIDs(c) = ids[static_cast<std::size_t>(c - 1)];
    ObservationInfoVector rows;
    for (int r = 1; r <= values.SizeRows(); ++r)
        rows.push_back(t.mpProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::string("o").append(std::to_string(r)),
                                              t.mpProject->GenerateUniqueID()),
            nullptr));
    t.mpProject->SaveDataSet(
        NCDataSet::Create(t.mpProject->GetSelf(), "Data", 1, &values, std::move(rows), &varIDs, {1}, {1}, nullptr));

    KRWorksetClass workset(t.mpHandle.get(), std::vector<int>{1});
    workset.GetWorkset().MakeDefaultWorkset(true);
    for (int k = 0; k < nY; ++k)
        workset.GetWorkset().SetBlock(nColumns - k, BlockE::Y);
    if (edit)
        edit(workset.GetWorkset(), ids);
    std::shared_ptr<PSData> pData;
    const auto pPipe = workset.GetWorkset().GetPipe(&pData, 0, eType, true, true, false);
    EXPECT_NE(pPipe, nullptr);
    if (!pPipe)
        return nullptr;
    EXPECT_TRUE(
        t.mpProject->SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, szType, "", eType, false, 0));
    KRModel* pModel = nullptr;
    EXPECT_EQ(t.mpHandle->GetModel(workset.GetWorkset().GetModelNumber(), &pModel), 0)
        << GlobalInitializer::Instance().GetLastError();
    if (!pModel)
        return nullptr;
    auto& model = dynamic_cast<OnionModel&>(*pModel->GetModel());
    for (int a = 1; a <= A; ++a)
        EXPECT_TRUE(model.NextComponent(nullptr, true, true));
    return pModel;
}

// The caller enters every value of the rows, cell by cell.
KRPrediction* PredictRows(KRModel* pModel, const NCDataMatrix<float>& values)
{
    KRPreparePrediction* pPrepare = nullptr;
    EXPECT_EQ(pModel->GetPreparePrediction(&pPrepare), 0);
    EXPECT_EQ(pPrepare->GetVariables()->Size(), values.SizeColumns());
    for (int r = 1; r <= values.SizeRows(); ++r)
        for (int c = 1; c <= values.SizeColumns(); ++c)
            EXPECT_EQ(pPrepare->SetQuantitativeData(r, c, values[r][c]), 0);
    KRPrediction* pPrediction = nullptr;
    EXPECT_EQ(pPrepare->GetPrediction(&pPrediction), 0) << GlobalInitializer::Instance().GetLastError();
    return pPrediction;
}
} // namespace

// The main road: a PCA model fitted on a dataset predicts its own training
// rows, entered value by value, with its fitted scores.
TEST(PredictionRequest, TrainingRowsGiveTheFittedScores)
{
    TestProject t;
    constexpr int kRows = 12;
    constexpr int kColumns = 4;
    const NCDataMatrix<float> values = TrainingValues(kRows, kColumns);
    KRModel* pModel = FitOnDataset(t, values, 0, ModelTypeE::PCA_X, "PCA", 2);
    ASSERT_NE(pModel, nullptr);
    auto& pca = dynamic_cast<OnionModel&>(*pModel->GetModel());

    KRPrediction* pPrediction = PredictRows(pModel, values);
    ASSERT_NE(pPrediction, nullptr);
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

// A PLS model predicts its own training rows with its fitted predicted Y, in
// scaled and in original units, and with its fitted scores.
TEST(PredictionRequest, TrainingRowsGiveThePLSFittedResponses)
{
    TestProject t;
    // The real PLS class instead of the test project's stub (put back when t goes).
    ModelClassRegistry::Register(ModelTypeE::PLS, t.mRegistration.mPrevious);
    constexpr int kRows = 12;
    const NCDataMatrix<float> values = TrainingValues(kRows, 5);
    KRModel* pModel = FitOnDataset(t, values, 1, ModelTypeE::PLS, "PLS", 2);
    ASSERT_NE(pModel, nullptr);
    const auto& pls = dynamic_cast<const PredictiveModel&>(*pModel->GetModel());
    KRPrediction* pPrediction = PredictRows(pModel, values);
    ASSERT_NE(pPrediction, nullptr);
    const auto* pPredicted = dynamic_cast<const PredictivePredictions*>(pPrediction->GetPredictions().get());
    ASSERT_NE(pPredicted, nullptr);
    for (const TriState::State eUnits : {TriState::No, TriState::Yes}) {
        const NCDataMatrix<float> fitted = pls.GetYPred(2, eUnits, eUnits);
        const NCDataMatrix<float> predicted = pPredicted->GetYPred(2, eUnits, eUnits);
        ASSERT_EQ(predicted.SizeRows(), kRows);
        ASSERT_EQ(predicted.SizeColumns(), 1);
        for (int i = 1; i <= kRows; ++i)
            EXPECT_NEAR(predicted[i][1], fitted[i][1], 1e-4 * std::max(1.0f, std::fabs(fitted[i][1]))) << i;
    }
    const NCDataMatrix<float> T = pPredicted->GetT();
    const NCDataMatrix<float> fittedT = dynamic_cast<const OnionModel&>(pls).GetT();
    for (int a = 1; a <= 2; ++a)
        for (int i = 1; i <= kRows; ++i)
            EXPECT_NEAR(T[a][i], fittedT[a][i], 1e-4) << a << "," << i;
    KRHandleBase::DeleteHandle(pPrediction);
    EXPECT_EQ(t.TemporaryCount(), 0u);
}

// Lagged values given by the caller stand for the rows before the first new
// one: the last training row predicted alone, with the value of v1 one row
// earlier as its lag, gets the scores it gets among all the rows.
TEST(PredictionRequest, CallerLagsStandForTheRowsBefore)
{
    TestProject t;
    constexpr int kRows = 12;
    constexpr int kColumns = 3;
    const NCDataMatrix<float> values = TrainingValues(kRows, kColumns);
    KRModel* pModel = FitOnDataset(
        t, values, 0, ModelTypeE::PCA_X, "PCA", 2, [](WorksetSpec& w, const std::vector<unsigned int>& ids) {
            const NCUIntVector mother{ids[0]};
            ASSERT_GT(w.AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(1.0)},
                                              &std::as_const(*w.GetProject()).GetVariables()),
                                BlockE::X),
                      0);
        });
    ASSERT_NE(pModel, nullptr);
    KRPrediction* pAll = PredictRows(pModel, values);
    ASSERT_NE(pAll, nullptr);
    const NCDataMatrix<float> all = pAll->GetPredictions()->GetT();
    ASSERT_EQ(all.SizeColumns(), kRows);

    KRPreparePrediction* pPrepare = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pPrepare), 0);
    for (int c = 1; c <= kColumns; ++c)
        ASSERT_EQ(pPrepare->SetQuantitativeData(1, c, values[kRows][c]), 0);
    const KRVariable* pFirst = pPrepare->GetVariables()->GetVariables().front().get();
    ASSERT_EQ(pPrepare->SetQuantitativeLagData(pFirst, 1, values[kRows - 1][1]), 0);
    KRPrediction* pLast = nullptr;
    ASSERT_EQ(pPrepare->GetPrediction(&pLast), 0) << GlobalInitializer::Instance().GetLastError();
    const NCDataMatrix<float> last = pLast->GetPredictions()->GetT();
    ASSERT_EQ(last.SizeColumns(), 1);
    for (int a = 1; a <= 2; ++a)
        EXPECT_NEAR(last[a][1], all[a][kRows], 1e-5f) << a;
    // Lags the model never reads change nothing and size nothing: the block
    // of history reaches as deep as the model reads, not to step 2^31 - 1.
    ASSERT_EQ(pPrepare->SetQuantitativeLagData(pFirst, std::numeric_limits<int>::max(), 5.0f), 0);
    ASSERT_EQ(pPrepare->SetQuantitativeLagData(pFirst, 2, 6.0f), 0);
    KRPrediction* pDeep = nullptr;
    ASSERT_EQ(pPrepare->GetPrediction(&pDeep), 0) << GlobalInitializer::Instance().GetLastError();
    const NCDataMatrix<float> deep = pDeep->GetPredictions()->GetT();
    ASSERT_EQ(deep.SizeColumns(), 1);
    for (int a = 1; a <= 2; ++a)
        EXPECT_EQ(deep[a][1], last[a][1]) << a;
    KRHandleBase::DeleteHandle(pDeep);
    // Without the caller's lag the lagged term is missing: other scores.
    KRPreparePrediction* pBare = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pBare), 0);
    for (int c = 1; c <= kColumns; ++c)
        ASSERT_EQ(pBare->SetQuantitativeData(1, c, values[kRows][c]), 0);
    KRPrediction* pNoLag = nullptr;
    ASSERT_EQ(pBare->GetPrediction(&pNoLag), 0) << GlobalInitializer::Instance().GetLastError();
    EXPECT_GT(std::fabs(pNoLag->GetPredictions()->GetT()[1][1] - all[1][kRows]), 1e-4f);
    KRHandleBase::DeleteHandle(pNoLag);
    KRHandleBase::DeleteHandle(pLast);
    KRHandleBase::DeleteHandle(pAll);
    EXPECT_EQ(t.TemporaryCount(), 0u);
}

namespace
{
// Digits grouped by three with ',' (as en_US writes 1,234).
struct GroupingByThree : std::numpunct<char>
{
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

// The points of a batch prediction name their phase iterations by the plain
// decimal number, also under a process locale that groups digits: the name
// is matched against the observations' phase-iteration identifiers ("1234"),
// which a grouped "1,234" would never find. Iterations beyond those given
// are "1".
TEST(PredictionRequest, ContributionPointsNamePhaseIterationsByUngroupedNumbers)
{
    TestProject t;
    const NCDataMatrix<float> values = TrainingValues(6, 3);
    KRModel* pModel = FitOnDataset(t, values, 0, ModelTypeE::PCA_X, "PCA", 1);
    ASSERT_NE(pModel, nullptr);
    KRPrediction* pPrediction = PredictRows(pModel, values);
    ASSERT_NE(pPrediction, nullptr);
    KRFloatVector maturity(0);
    maturity.mValues = {1.0f, 2.0f, 3.0f};
    KRIntVector iterations(0);
    iterations.mValues = {1234, -56789};
    KR_FloatVector hMaturity = ToOpaque<KR_FloatVector>(&maturity);
    KR_IntVector hIterations = ToOpaque<KR_IntVector>(&iterations);
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingByThree));
    std::vector<ContributionPoint> points;
    std::string strError;
    try {
        points = GetNCBatchContributionPSVector(*pPrediction, &hMaturity, &hIterations, false);
    } catch (const Exception& e) {
        strError = e.GetInvariantText();
    }
    std::locale::global(previous);
    EXPECT_EQ(strError, "");
    ASSERT_EQ(points.size(), 3u);
    const std::vector<std::string> expected = {"1234", "-56789", "1"};
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_EQ(points[k].mstrPhaseIteration, expected[k]) << k;
        EXPECT_EQ(points[k].mfMaturity, maturity.mValues[k]) << k;
    }
    KRHandleBase::DeleteHandle(pPrediction);
    EXPECT_EQ(t.TemporaryCount(), 0u);
}
