// Batch-level dataset creation: 500 batches of 100 observations (one phase),
// 20 variables and the maturity as Y, a PLS batch evolution model of three
// components; the recipe takes the aligned scores of the three components
// and the eight summaries of each of the 20 variables, one row per batch.
// bench/batchlevel_numpy.py times pandas groupby summaries and numpy.interp
// of the three score columns onto the grid on the same shapes; compare as
// ratios (README-batchlevel.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/CreateBatchLevelComponents.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/OnionModel.h"
#include "nc/project/WorksetCreator.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

namespace
{
constexpr int kBatches = 500, kObs = 100, kVars = 20, kComps = 3;

float Noise(unsigned long long i)
{
    unsigned long long z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>((z ^ (z >> 31)) >> 40) / 16777216.0 - 0.5);
}

struct LevelProject
{
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    NCIntegralVector<unsigned int, 0u> ids;
    int iPhaseModel = 0;

    LevelProject()
    {
        ProjectTest::RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
        pProject = ProjectTest::NewMemoryProject(pSource);
        auto& obs = pProject->GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        obs.AddSecondaryID("$PhaseID");
        obs.SetRawPhaseID(3);
        pProject->SetClassNames({"P"});
        BatchImportSettings settings;
        settings.meProjectType = BatchImportSettings::eBatchProject;
        settings.miBatchSeries = 2;
        settings.miPhaseSeries = 3;
        pProject->SetBatchImportSettings(settings);
        std::vector<std::string> names;
        for (int k = 1; k <= kVars; ++k)
            names.push_back("x" + std::to_string(k));
        names.push_back("Time");
        ids = ProjectTest::AddQuantitativeVariables(*pProject, names);

        const int N = kBatches * kObs;
        ObservationInfoVector rows;
        NCDataMatrix<float> values(N, kVars + 1);
        int r = 0;
        for (int b = 1; b <= kBatches; ++b) {
            float t = 0.0f;
            for (int i = 0; i < kObs; ++i) {
                ++r;
                t += 0.75f + 0.5f * (Noise(static_cast<unsigned long long>(r)) + 0.5f);
                for (int k = 1; k <= kVars; ++k)
                    values(r, k,
                           std::sin(t / (10.0f + static_cast<float>(k))) +
                               0.1f * Noise(static_cast<unsigned long long>(r) * kVars + k));
                values(r, kVars + 1, t);
                const ObservationInfo* p =
                    obs.Add(std::make_unique<ObservationInfo>(
                                std::vector<std::string>{"o" + std::to_string(r), "B" + std::to_string(b), "P"},
                                pProject->GenerateUniqueID()),
                            nullptr)
                        ->AsObservationInfo();
                const_cast<ObservationInfo*>(p)->SetObsInteger(1);
                rows.push_back(p);
            }
        }
        auto pDataSet = NCDataSet::Create(pProject->GetSelf(), "Batches", 1, &values, std::move(rows), &ids, {1, 2, 3},
                                          {1}, nullptr);
        pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
        pProject->SaveDataSet(pDataSet);

        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
        WorksetSpec& ws = *pCreator->GetNewSpec();
        ws.SetBlock(kVars + 1, BlockE::Y);
        const BatchYVarTreatment treatment(0);
        ws.SetBatchYVarTreatment(ids[kVars + 1], &treatment);
        NCIntVector classes(N);
        for (int i = 1; i <= N; ++i)
            classes(i) = 1;
        ws.SetClasses(&classes);
        pCreator->meModelType = 0x402;
        ProjectTest::ScriptedSink sink;
        pCreator->Execute(true, false, nullptr);
        for (int i = 1; i <= pProject->GetNumModels(); ++i) {
            const int n = pProject->GetModelNumber(i);
            auto pModel = n > 0 ? std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(n)) : nullptr;
            if (!pModel)
                continue;
            for (int a = 0; a < kComps; ++a)
                pModel->NextComponent(nullptr, true, false);
            pModel->PostFitSave(false);
            iPhaseModel = n;
        }
    }

    void Fill(CreateBatchLevelComponents& recipe) const
    {
        recipe.InitModels(iPhaseModel, *pProject);
        CreateBatchLevelInfo record;
        for (int a = 1; a <= kComps; ++a) {
            BatchLevelComponent c;
            c.meType = BatchLevelComponent::SCORES;
            c.miComponent = a;
            record.mvComponents.push_back(c);
        }
        for (int k = 1; k <= kVars; ++k) {
            BatchLevelComponent c;
            c.meType = BatchLevelComponent::SUMMARY;
            c.mnVariableID = ids[k];
            c.miSummaryType = 255;
            record.mvComponents.push_back(c);
        }
        record.mbUseAverageBatch = false;
        recipe.mCreateBatchLevelInfoVector = {record};
        recipe.mstrName = "Level";
    }
};

LevelProject& Project()
{
    static LevelProject sProject;
    return sProject;
}

// Execute on the project: the new dataset is deleted after each round so
// that every round builds the whole table.
void BM_Execute(benchmark::State& state)
{
    LevelProject& p = Project();
    ProjectTest::ScriptedSink sink;
    for (auto _ : state) {
        CreateBatchLevelComponents recipe;
        p.Fill(recipe);
        CreateBatchLevel builder(*p.pProject, recipe);
        const auto made = builder.Execute(nullptr);
        if (made.size() != 1 || made.front()->SizeObservations() != kBatches) {
            state.SkipWithError("the batch-level dataset was not made");
            break;
        }
        state.counters["columns"] = made.front()->SizeVariables();
        state.PauseTiming();
        p.pProject->DeleteDataSet(made.front()->GetNumber(), true, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Execute)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
