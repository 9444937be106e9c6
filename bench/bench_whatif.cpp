// What-if analysis and the inverse solver.
//
// UpdatePredSet: one Value setting applied to every copy of a 10,000 x 1,000
// prediction set (a PLS model of 1,000 X on 200 rows); each update writes the
// what-if dataset and saves the prediction set and the project. Beside it one
// project Save of the same project, so that the update reads as a multiple
// of a save, and the write of one dataset of that size.
//
// GetOriginalObsIDs: a request that names every what-if copy of a
// prediction set of N = 1,000 and 10,000 rows (a PLS model of 9 X on 50
// rows); each copy is looked up once, so the request grows as N log N.
//
// Solve: an OPLS model (one predictive, one orthogonal component) of 100
// rows and K = 100, 1,000 and 5,000 X; the solver's answer for a target with
// two X fixed, which runs the equality-constrained programme over K values.
// bench/whatif_qp_reference.py times R quadprog::solve.QP and a numpy KKT
// solve of programmes of the same shape.
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/analyses/Solver.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/analyses/WhatIfPredsetManipulator.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "nc/results/FullProjectServices.h"

namespace
{
float Value(int r, int c)
{
    return static_cast<float>(std::sin(0.37 * r * (c % 17 + 1) + 0.11 * c) + 0.01 * c);
}

void Register()
{
    static const bool bDone = [] {
        std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
        ModelClassRegistry::AddBuiltInModelClasses(builtIn);
        for (const int code : {ModelTypeE::PLS, ModelTypeE::OPLS})
            ModelClassRegistry::Register(static_cast<std::uint16_t>(code),
                                         builtIn.at(static_cast<std::uint16_t>(code)));
        return true;
    }();
    (void)bDone;
}

// A project in memory: dataset 1 of nFit rows (y, then nX variables) with a
// fitted model, and, when nPred > 0, dataset 2 of nPred rows over the same
// variables as the active prediction set.
struct Project
{
    Project(int nFit, int nX, int nPred, int eType)
    {
        Register();
        mpSource = std::make_shared<MemoryStreamSource>("/bench/WhatIf.kdp");
        mpProject = NCProject::Create(FullProjectServices());
        mpProject->Init(mpSource, true, {});
        const int nColumns = nX + 1;
        mIDs = NCIntegralVector<unsigned int, 0u>(nColumns);
        for (int c = 1; c <= nColumns; ++c) {
            mIDs(c) = mpProject->GenerateUniqueID();
            auto pInfo = std::make_unique<QuantitativeVariableInfo>(c == 1 ? "y" : 'x' + std::to_string(c - 1), mIDs[c],
                                                                    "", -1, -1, VariableInfo::REGULAR_VARIABLE);
            if (c == 1)
                pInfo->SetBlock(VariableInfo::Y_BLOCK);
            mpProject->GetVariables().AddVariable(std::move(pInfo), nullptr);
        }
        AddRows(1, nFit, 0);
        if (nPred > 0)
            AddRows(2, nPred, nFit);
        auto pContainer =
            std::make_shared<const FullCompoundDataset>(mpProject->GetSelf(), std::vector<int>{1}, std::set<int>{-1});
        auto pWorkset = WorksetSpec::Create(std::move(pContainer), &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, eType, true, true, false);
        mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, "model", "", static_cast<unsigned int>(eType), false,
                               0);
        miModel = pWorkset->GetModelNumber();
        mpModel = mpProject->GetModel(miModel);
        if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(mpModel)) {
            pO2PLS->TryFit(nullptr, 1, 1, 0, 0, 0);
        } else if (auto pOnion = std::dynamic_pointer_cast<OnionModel>(mpModel)) {
            pOnion->NextComponent(nullptr, true, true);
            pOnion->NextComponent(nullptr, true, true);
        }
        mpProject->ComponentsChanged(miModel);
        if (nPred > 0)
            mpProject->SetDatasetAsPredSet(2, 1);
    }

    void AddRows(int iNumber, int nRows, int iFirst)
    {
        const int nColumns = mIDs.Size();
        ObservationInfoVector rows;
        NCDataMatrix<float> values(nRows, nColumns);
        for (int r = 1; r <= nRows; ++r) {
            rows.push_back(mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(iFirst + r)},
                                                  mpProject->GenerateUniqueID()),
                nullptr));
            double y = 0.0;
            for (int c = 2; c <= nColumns; ++c) {
                values(r, c, Value(iFirst + r, c));
                if (c % 9 == 0)
                    y += Value(iFirst + r, c);
            }
            values(r, 1, static_cast<float>(y));
        }
        NCIntegralVector<unsigned int, 0u> ids = mIDs;
        mpProject->SaveDataSet(NCDataSet::Create(mpProject->GetSelf(), 'd' + std::to_string(iNumber), iNumber, &values,
                                                 std::move(rows), &ids, {1}, {1}, nullptr));
    }

    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    NCIntegralVector<unsigned int, 0u> mIDs;
    int miModel = 0;
    std::shared_ptr<ModelBase> mpModel;
};

Project& PredictionProject()
{
    static Project project(200, 1000, 10000, ModelTypeE::PLS);
    return project;
}

void BM_UpdatePredSet(benchmark::State& state)
{
    Project& p = PredictionProject();
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    VariableDataSource source(p.mpProject, p.miModel, nullptr);
    auto pSetting = m.GenerateSettings(p.mIDs[2], WhatIfSettings::Value, false, nullptr);
    WhatIfRegularManipulator::SettingsList settings{pSetting};
    const std::set<unsigned int> active{p.mIDs[2]};
    m.UpdatePredSet(nullptr, settings, source, active, false, nullptr);
    float v = 0.0f;
    for (auto _ : state) {
        pSetting->SetOffset(1, v += 0.25f);
        benchmark::DoNotOptimize(m.UpdatePredSet(nullptr, settings, source, active, false, nullptr));
    }
    m.Reset(p.mpProject, true);
}
BENCHMARK(BM_UpdatePredSet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProjectSave(benchmark::State& state)
{
    Project& p = PredictionProject();
    for (auto _ : state) {
        p.mpProject->SetIsDirty(true);
        benchmark::DoNotOptimize(p.mpProject->Save());
    }
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// The write of one dataset of the prediction set's size: the floor of an update.
void BM_SaveDataSet(benchmark::State& state)
{
    Project& p = PredictionProject();
    const auto pSet = p.mpProject->GetDataSet(2);
    for (auto _ : state) {
        pSet->SetSource(pSet->GetDataType(), pSet->GetSourceID());
        p.mpProject->SaveDataSet(pSet);
    }
}
BENCHMARK(BM_SaveDataSet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetOriginalObsIDs(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    Project p(50, 9, N, ModelTypeE::PLS);
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    VariableDataSource source(p.mpProject, p.miModel, nullptr);
    auto pSetting = m.GenerateSettings(p.mIDs[2], WhatIfSettings::Value, false, nullptr);
    if (pSetting)
        pSetting->SetOffset(1, 0.5f);
    WhatIfRegularManipulator::SettingsList settings{pSetting};
    const bool bUpdated = pSetting && m.UpdatePredSet(nullptr, settings, source, {p.mIDs[2]}, false, nullptr);
    if (!m.GetWhatIfDataset()) {
        state.SkipWithError(!pSetting ? "no setting" : bUpdated ? "no what-if dataset" : "no update");
        return;
    }
    const ObservationInfoVector& copies = m.GetWhatIfDataset()->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> ids(copies.Size());
    for (int k = 1; k <= copies.Size(); ++k)
        ids(k) = copies[k]->GetUniqueID();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.GetOriginalObsIDs(&ids));
    m.Reset(p.mpProject, true);
}
BENCHMARK(BM_GetOriginalObsIDs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Solve(benchmark::State& state)
{
    const int K = static_cast<int>(state.range(0));
    Project p(100, K, 0, ModelTypeE::OPLS);
    Solver solver(*p.mpProject, p.miModel);
    const std::map<unsigned int, float> fixed{{p.mIDs[2], 0.5f}, {p.mIDs[K / 2 + 1], -0.25f}};
    const NCDataMatrix<float> target(1, 1, 1.5f);
    bool forced = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(solver.Solve(target, fixed, true, forced));
}
BENCHMARK(BM_Solve)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
