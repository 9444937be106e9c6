// Batch-level dataset creation: 500 batches of 100 observations (one phase),
// 20 variables and the maturity as Y, a PLS batch evolution model of three
// components; the recipe takes the aligned scores of the three components
// and the eight summaries of each of the 20 variables, one row per batch.
// bench/batchlevel_numpy.py times pandas groupby summaries and numpy.interp
// of the three score columns onto the grid on the same shapes; compare as
// ratios (README-batchlevel.md). A new batch of three phases: its
// batch-level row beside its three phase predictions.
#include <benchmark/benchmark.h>

#include <cfloat>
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
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/WorksetCreator.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

namespace
{
// Two fitted projects stand behind the three benchmarks, one with a single phase and one with
// three, each built on first use and then shared by later calls. The set-up runs from synthetic
// batches through a workset to fitted phase models, and a recipe is then written against those
// models. The first benchmark builds the whole batch-level table from it; the other two start from
// the table of the three-phase project and treat its last batch as new data. The models must be
// fitted before a recipe is filled.
constexpr int kBatches = 500, kObs = 100, kVars = 20, kComps = 3;

// Repeatable noise from the index alone, by the mixing steps of splitmix64, so that every run sees
// the same data. The top 24 bits of the result are divided by 2^24 and shifted down by a half,
// which gives values from -0.5 up to but not including 0.5.
float Noise(unsigned long long i)
{
    unsigned long long z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>((z ^ (z >> 31)) >> 40) / 16777216.0 - 0.5);
}

// A complete batch project in memory. The constructor does all the work up to the fitted phase
// models; Fill then only reads from it.
struct LevelProject
{
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    // Numbered from 1 in the order of the names: ids[1] to ids[20] are the x variables and ids[21]
    // is the maturity.
    NCIntegralVector<unsigned int, 0u> ids;
    // The last phase model found, and the one Fill starts the recipe from; it stays 0 if no model
    // was made.
    int iPhaseModel = 0;
    std::vector<int> phaseModels;
    int nPhases = 1;

    // Each batch's observations split into nPhases phases of (nearly) equal length.
    explicit LevelProject(int nPhaseCount = 1) : nPhases(nPhaseCount)
    {
        ProjectTest::RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
        pProject = ProjectTest::NewMemoryProject(pSource);
        auto& obs = pProject->GetObservations();
        // The name of an observation is its ID 1, so the batch becomes ID 2 and the phase ID 3.
        // The raw ID numbers, the import settings and the strings given to each ObservationInfo
        // below must all keep this order.
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        obs.AddSecondaryID("$PhaseID");
        obs.SetRawPhaseID(3);
        // P1, P2 and so on: the same strings the observations carry as their phase ID, so both
        // loops must build them alike.
        std::vector<std::string> phaseNames;
        for (int q = 1; q <= nPhases; ++q)
            phaseNames.push_back('P' + std::to_string(q));
        pProject->SetClassNames(phaseNames);
        BatchImportSettings settings;
        settings.meProjectType = BatchImportSettings::eBatchProject;
        settings.miBatchSeries = 2;
        settings.miPhaseSeries = 3;
        pProject->SetBatchImportSettings(&settings);
        std::vector<std::string> names;
        for (int k = 1; k <= kVars; ++k)
            names.push_back('x' + std::to_string(k));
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
                // Each step lies between 0.75 and 1.25, so the maturity rises strictly within a
                // batch and ends near 100, at a different value for each batch. That leaves the
                // alignment real resampling to do.
                t += 0.75f + 0.5f * (Noise(static_cast<unsigned long long>(r)) + 0.5f);
                // The sine slows as k grows, so the variables differ in shape. The noise index r *
                // 20 + k is different for every cell: row 1 uses 21 to 40, row 2 uses 41 to 60.
                for (int k = 1; k <= kVars; ++k)
                    values(r, k,
                           std::sin(t / (10.0f + static_cast<float>(k))) +
                               0.1f * Noise(static_cast<unsigned long long>(r) * kVars + k));
                values(r, kVars + 1, t);
                // Integer division cuts the batch into phases. With three phases, i = 33 gives 99
                // / 100 = 0 and phase 1, i = 34 gives 102 / 100 = 1 and phase 2, and i = 67 starts
                // phase 3: 34, 33 and 33 observations.
                const int q = 1 + i * nPhases / kObs;
                const ObservationInfo* p =
                    obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r),
                                                                                       'B' + std::to_string(b),
                                                                                       'P' + std::to_string(q)},
                                                              pProject->GenerateUniqueID()),
                            nullptr)
                        ->AsObservationInfo();
                // The phase number is stored as the class of the observation too; the cast is
                // needed because p points to a const object.
                const_cast<ObservationInfo*>(p)->SetObsInteger(q);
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
        // The maturity is the last column, 21, and the only one moved to the Y block here.
        ws.SetBlock(kVars + 1, BlockE::Y);
        const BatchYVarTreatment treatment(0);
        ws.SetBatchYVarTreatment(ids[kVars + 1], &treatment);
        NCIntVector classes(N);
        // The phase rule of the data loop again, with (i - 1) % kObs as the position within the
        // batch: row 135 is position 34 and falls in class 2 of three. The two formulas must
        // change together, or the classes no longer match the phase IDs.
        for (int i = 1; i <= N; ++i)
            classes(i) = 1 + ((i - 1) % kObs) * nPhases / kObs;
        ws.SetClasses(&classes);
        pCreator->meModelType = 0x402;
        ProjectTest::ScriptedSink sink;
        pCreator->Execute(true, false, nullptr);
        // Executing the workset may leave entries that are not OnionModels; the cast passes over
        // those, and only the rest are fitted and recorded.
        for (int i = 1; i <= pProject->GetNumModels(); ++i) {
            const int n = pProject->GetModelNumber(i);
            auto pModel = n > 0 ? std::dynamic_pointer_cast<OnionModel>(pProject->GetModel(n)) : nullptr;
            if (!pModel)
                continue;
            // Fill asks for the scores of components 1 to kComps, so every phase model needs that
            // many before it is saved.
            for (int a = 0; a < kComps; ++a)
                pModel->NextComponent(nullptr, true, false);
            pModel->PostFitSave(false);
            iPhaseModel = n;
            phaseModels.push_back(n);
        }
    }

    // Writes the recipe: 3 score components and 20 summary components, 23 in one record, repeated
    // for each model.
    void Fill(CreateBatchLevelComponents& recipe) const
    {
        // This must come before the assign below, which takes its number of records from
        // mModelsVec.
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
        recipe.mCreateBatchLevelInfoVector.assign(recipe.mModelsVec.size(), record);
        recipe.mstrName = "Level";
    }
};

// Built on the first call, which the benchmark makes ahead of its timed loop, so the fitting is
// not measured.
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
        // The recipe is made anew inside the timed part, so filling it counts towards the result.
        CreateBatchLevelComponents recipe;
        p.Fill(recipe);
        CreateBatchLevel builder(*p.pProject, recipe);
        const auto made = builder.Execute(nullptr);
        // One dataset with a row for each of the 500 batches is expected; anything else ends the
        // run with an error instead of a misleading time.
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
// Wall time is reported, so that work done on other threads is not left out.
BENCHMARK(BM_Execute)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new batch of three phases: its batch-level row (the three phase models
// predicted through a fresh cache, the columns built) beside the three
// phase predictions alone.
struct NewBatch
{
    // Declared first, so it is built before the members that depend on it and destroyed after
    // them.
    LevelProject project{3};
    // Null unless the recipe gave exactly one dataset, which the row benchmark checks before it
    // starts.
    std::shared_ptr<NCDataSet> pLevel;
    std::shared_ptr<PredictionDataSource> pBatch;
    ObservationInfoVector levelRow;

    NewBatch()
    {
        ProjectTest::ScriptedSink sink;
        CreateBatchLevelComponents recipe;
        project.Fill(recipe);
        CreateBatchLevel builder(*project.pProject, recipe);
        const auto made = builder.Execute(nullptr);
        pLevel = made.size() == 1 ? made.front() : nullptr;
        // The rows of the last batch as new data, and its batch-level row.
        const auto pData = project.pProject->GetDataSet(1);
        const ObservationInfoVector& rows = pData->GetObservationInfoVector();
        NCDataMatrix<float> all = pData->GetData(false, nullptr);
        ObservationInfoVector kept;
        NCIntVector keep;
        // The last batch, B500, is rows 49,901 to 50,000 of the dataset.
        const std::string strBatch = 'B' + std::to_string(kBatches);
        for (int r = 1; r <= rows.Size(); ++r)
            if (rows[r]->GetUserID(2) == strBatch) {
                kept.push_back(rows[r]);
                // Appends r at the end. The row numbers and the kept observations grow together,
                // so row n of the reduced matrix belongs to kept[n].
                keep.InsertValues(keep.Size() + 1, 1, r);
            }
        all.ReduceRows(keep.begin(), keep.end());
        pBatch = std::make_shared<PredictionDataSource>("batch", project.pProject->GetSelf(), all, pData->GetVarIDs(),
                                                        kept, std::vector<int>{1, 2, 3}, std::vector<int>{1});
        // The row of a batch in the batch-level dataset is found by its first ID, the batch ID
        // with a dollar sign before it: $B500.
        if (pLevel)
            for (int r = 1; r <= pLevel->SizeObservations(); ++r)
                if (pLevel->GetObservationInfo(r)->GetUserID(1) == '$' + strBatch)
                    levelRow.push_back(pLevel->GetObservationInfo(r));
    }
};

NewBatch& Batch()
{
    static NewBatch sBatch;
    return sBatch;
}

void BM_NewBatchLevelRow(benchmark::State& state)
{
    NewBatch& b = Batch();
    ProjectTest::ScriptedSink sink;
    if (!b.pLevel || b.levelRow.Size() != 1) {
        state.SkipWithError("no batch-level dataset");
        return;
    }
    for (auto _ : state) {
        // The output starts as one row with no columns, and a new one is made each round, so that
        // no round finds the columns of the one before.
        const auto pOut = std::make_shared<PredictionDataSource>(
            "level", b.project.pProject->GetSelf(), NCDataMatrix<float>(1, 0), NCIntegralVector<unsigned int, 0u>(),
            b.levelRow, std::vector<int>{1}, std::vector<int>{1});
        // The recipe is read back from the project by the number of the dataset. The new cache
        // makes each round predict the phase models again.
        CreateBatchLevel builder(*b.project.pProject, *b.project.pProject->GetDataSetInfo(b.pLevel->GetNumber()),
                                 std::make_shared<PredictionCache>());
        if (!builder.ExecutePredictionSet(*b.pBatch, *pOut, nullptr)) {
            state.SkipWithError("the batch-level row was not made");
            break;
        }
        state.counters["columns"] = pOut->SizeVariables();
    }
}
BENCHMARK(BM_NewBatchLevelRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NewBatchPhasePredictions(benchmark::State& state)
{
    NewBatch& b = Batch();
    ProjectTest::ScriptedSink sink;
    for (auto _ : state) {
        // One cache for the three models of a round and a new one for the next, to match the row
        // benchmark.
        const auto pCache = std::make_shared<PredictionCache>();
        for (const int m : b.project.phaseModels) {
            // The copy is made within the timed part, once for each phase model.
            PredictionDataSource copy(*b.pBatch);
            benchmark::DoNotOptimize(b.project.pProject->GetPredictions(m, copy, -FLT_MAX, 2, pCache));
        }
    }
}
BENCHMARK(BM_NewBatchPhasePredictions)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
