// Filling a prepare-prediction object: cell by cell in row order beside one
// array call of the same values, 1,000 and 10,000 rows of 200 variables. The
// time per cell of the single-cell form stays flat as the rows grow: the
// matrix grows its row array geometrically and never copies the rows' values.
//
// A one-row prediction of a PLS model of 1,000 X variables and 5 components
// through the handles (GetPrediction: temporary observation, prediction
// data, prediction object) beside the project core's prediction of the same
// row; the ratio of the two times is the cost of the handle layer.
#include <benchmark/benchmark.h>

#include <vector>

#include <cmath>

#include "handles/KRDatasetComponents.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPredictionData.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariablesForPredict.h"
#include "handles/KRWorksetClass.h"
#include "nc/dataset/dataset.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

#include "tests/handles/HandleTestSupport.h"

namespace
{
// Shared by the model's X terms, the stride of the buffer from Values and the inner fill loop; the
// three must agree, or cells land in the wrong column.
constexpr int kVariables = 200;

// Model 1 with one single-variable X term per added variable, so column k of a prepare-prediction
// object corresponds to the k-th id. The terms are appended before Fresh is first called.
struct Fixture
{
    Fixture()
    {
        const auto ids = project.AddVariables(kVariables);
        pModel = project.ModelHandle(1);
        for (const unsigned int u : ids)
            HandleTest::TestProject::Stub(pModel).mXTerms.AppendTerm(
                ColumnTerm(NCUIntVector{u}, TermLagInfoVector(), nullptr));
    }

    // Gives an empty object for each iteration, so the rows grow from nothing every time. The
    // caller ends it with KRHandleBase::DeleteHandle.
    KRPreparePrediction* Fresh()
    {
        KRPreparePrediction* p = nullptr;
        pModel->GetPreparePrediction(&p);
        return p;
    }

    HandleTest::TestProject project;
    KRModel* pModel = nullptr;
};

// Row-major values: cell (r, k) is at (r - 1) * 200 + k - 1, so row 2, column 1 is index 200 and
// holds 100.0. The pattern wraps after 977 cells (index 976 gives 488.0, index 977 gives 0), and
// steps of 0.5 are exact in float.
std::vector<float> Values(int iRows)
{
    std::vector<float> values(static_cast<std::size_t>(iRows) * kVariables);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 977) * 0.5f;
    return values;
}

void BM_FillCellByCell(benchmark::State& state)
{
    Fixture fixture;
    const int iRows = static_cast<int>(state.range(0));
    const std::vector<float> values = Values(iRows);
    for (auto _ : state) {
        KRPreparePrediction* p = fixture.Fresh();
        const float* pValue = values.data();
        // Rows must be the outer loop: pValue walks the row-major buffer in step with (r, k), and
        // each row is first touched at k = 1, so rows are added one at a time.
        for (int r = 1; r <= iRows; ++r)
            for (int k = 1; k <= kVariables; ++k)
                p->SetQuantitativeData(r, k, *pValue++);
        benchmark::DoNotOptimize(p->GetEncodedData().mValues.SizeRows());
        // Creation and deletion are inside the timed loop here and in BM_FillArray, so both carry
        // the same fixed cost.
        KRHandleBase::DeleteHandle(p);
    }
    // Items are cells: 1,000 rows make 200,000 per iteration, which lets the rates of the two row
    // counts be compared directly.
    state.SetItemsProcessed(state.iterations() * iRows * kVariables);
}

void BM_FillArray(benchmark::State& state)
{
    Fixture fixture;
    const int iRows = static_cast<int>(state.range(0));
    const std::vector<float> values = Values(iRows);
    for (auto _ : state) {
        KRPreparePrediction* p = fixture.Fresh();
        // Only the row count is passed, so the buffer must hold exactly iRows rows of the model's
        // width.
        p->SetQuantitativeData(values.data(), iRows);
        benchmark::DoNotOptimize(p->GetEncodedData().mValues.SizeRows());
        KRHandleBase::DeleteHandle(p);
    }
    state.SetItemsProcessed(state.iterations() * iRows * kVariables);
}

// A fitted PLS model of 1,000 X variables, one Y and 5 components over 40 rows.
struct PLSFixture
{
    static constexpr int kX = 1000;
    static constexpr int kRows = 40;

    PLSFixture()
    {
        // The real PLS class, not the handle tests' stub.
        ModelClassRegistry::Register(project.mRegistration.muType, project.mRegistration.mPrevious);
        const auto ids = project.AddVariables(kX + 1);
        // The last of the 1,001 variables becomes the Y. Its block is set before the default
        // workset is built from the dataset.
        static_cast<VariableInfo*>(project.mpProject->GetVariables().GetInfo(ids.back()))
            ->SetBlock(VariableInfo::Y_BLOCK);
        // ids counts from 0 and varIDs from 1, hence the shift: ids[0] goes to varIDs(1) and
        // ids[1000], the Y, to varIDs(1001).
        NCIntegralVector<unsigned int, 0u> varIDs(kX + 1);
        for (int c = 1; c <= kX + 1; ++c)
            varIDs(c) = ids[static_cast<std::size_t>(c - 1)];
        ObservationInfoVector rows;
        for (int r = 1; r <= kRows; ++r)
            rows.push_back(project.mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::string("o").append(std::to_string(r)),
                                                  project.mpProject->GenerateUniqueID()),
                nullptr));
        NCDataMatrix<float> values(kRows, kX + 1);
        for (int r = 1; r <= kRows; ++r) {
            double y = 0.0;
            // The Y is a fixed linear combination of the row's X values, summed in double before
            // rounding to float, so the components have a real relation to fit.
            for (int c = 1; c <= kX; ++c) {
                const double v = std::sin(0.37 * r * c + 0.11 * c) + 0.01 * r;
                values(r, c, static_cast<float>(v));
                y += v * std::cos(0.05 * c);
            }
            values(r, kX + 1, static_cast<float>(y));
        }
        // rows is moved from here and must not be used again; values is still read below for the
        // prediction row.
        project.mpProject->SaveDataSet(NCDataSet::Create(project.mpProject->GetSelf(), "Data", 1, &values,
                                                         std::move(rows), &varIDs, {1}, {1}, nullptr));
        KRWorksetClass workset(project.mpHandle.get(), std::vector<int>{1});
        workset.GetWorkset().MakeDefaultWorkset(true);
        std::shared_ptr<PSData> pData;
        const auto pPipe = workset.GetWorkset().GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
        // The workset is saved before the handle is requested, because GetModel looks the model up
        // by the number the workset carries.
        project.mpProject->SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, "PLS", "", ModelTypeE::PLS,
                                       false, 0);
        project.mpHandle->GetModel(workset.GetWorkset().GetModelNumber(), &pModel);
        // The reference cast throws std::bad_cast if the registry made a class that is not an
        // OnionModel, so a wrong registration stops the set-up at once.
        auto& pls = dynamic_cast<OnionModel&>(*pModel->GetModel());
        for (int a = 1; a <= 5; ++a)
            pls.NextComponent(nullptr, true, true);
        pModel->GetPreparePrediction(&pPrepare);
        // Row 1 of the training data becomes the row both prediction benchmarks use. Taking column
        // k for variable k works because the X columns come first in the dataset and the Y last.
        for (int k = 1; k <= pPrepare->GetVariables()->Size(); ++k)
            pPrepare->SetQuantitativeData(1, k, values[1][k]);
    }

    HandleTest::TestProject project;
    KRModel* pModel = nullptr;
    KRPreparePrediction* pPrepare = nullptr;
};

void BM_GetPredictionOneRow(benchmark::State& state)
{
    PLSFixture fixture;
    for (auto _ : state) {
        KRPrediction* pPrediction = nullptr;
        // The filled request is reused by every iteration, so filling it is not timed; the
        // prediction object is new each time and its deletion is timed.
        if (fixture.pPrepare->GetPrediction(&pPrediction) != 0) {
            state.SkipWithError("the prediction failed");
            break;
        }
        KRHandleBase::DeleteHandle(pPrediction);
    }
}

void BM_CorePredictionOneRow(benchmark::State& state)
{
    PLSFixture fixture;
    const KREncodedDataMatrix& data = fixture.pPrepare->GetEncodedData();
    // The observation and its values are assembled once, outside the loop, from the same encoded
    // row the handle benchmark predicts. Only the prediction data and the core call are timed,
    // which leaves the handle's own per-call work as the difference.
    KRDatasetComponents components(data.mVarIDs);
    ObservationInfo row("row", KRProject::kFirstTempObsID - 1);
    components.AppendObservation(&row, data.mValues[1]);
    const int iModel = fixture.pModel->GetModelNumber();
    for (auto _ : state) {
        KRPredictionData predictionData(fixture.project.mpProject, components);
        benchmark::DoNotOptimize(
            fixture.project.mpProject->GetPredictions(iModel, predictionData, 0.5f, TriState::No, nullptr));
    }
}
} // namespace

BENCHMARK(BM_GetPredictionOneRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorePredictionOneRow)->Unit(benchmark::kMicrosecond);
// Both fill benchmarks take the same row counts, 200,000 and 2,000,000 cells, so they can be
// compared size by size.
BENCHMARK(BM_FillCellByCell)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillArray)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
