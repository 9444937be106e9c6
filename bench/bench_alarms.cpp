// Online alarm limits.
//
// BM_IsValidLimits: the checks of a document of 10,000 limits (scores,
// DModX, variables with terms, T2 ranges), the parsed document given;
// BM_ParseAndCheckLimits: the text read with the limits' JSON reader and
// then checked. bench/alarms_json.py times Python's json.loads of the same
// text (the yardstick of reading alone).
//
// BM_RawVariables: the raw variables of a model on 10,000 variables (each
// variable kept once in order of first appearance, through a set beside the
// list); BM_RawVariablesLinearSearch: the same list built with a search of
// the list for every variable, as a plain "not yet in the list" test does.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ProjectTestSupport.h"
#include "nc/model/ModelBase.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/OnlineAvailableDataVectors.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/project/WorksetCreator.h"

namespace
{
constexpr int kLimits = 10000;
constexpr int kVariables = 10000;

// The same text as bench/alarms_json.py writes.
std::string LimitsText()
{
    std::string s = "[";
    char sz[256];
    for (int i = 0; i < kLimits; ++i) {
        switch (i % 4) {
        case 0:
            std::snprintf(sz, sizeof sz,
                          R"({"comp":%d,"limits":{"hi":2.5,"hihi":4,"lo":-2.5,"lolo":-4},)"
                          R"("triggerLogic":{"missing":false,"numObservations":1},"type":"t"})",
                          i % 3 + 1);
            break;
        case 1:
            std::snprintf(sz, sizeof sz, R"({"limits":{"hi":1.5,"hihi":2},"type":"DModX"})");
            break;
        case 2:
            std::snprintf(sz, sizeof sz, R"({"limits":{"hihi":%.16g,"lolo":-1},"term":"M%d","type":"XVar"})", i + 0.5,
                          1000 + i);
            break;
        default:
            std::snprintf(sz, sizeof sz, R"({"comp":{"from":1,"to":3},"limits":{"hi":6.5,"hihi":9},"type":"T2Range"})");
            break;
        }
        if (i > 0)
            s += ",";
        s += sz;
    }
    return s + "]";
}

struct Names : DataVectorTranslator
{
    std::string Translate(const ColumnTerm&) const override { return "v"; }
};

void BM_IsValidLimits(benchmark::State& state)
{
    const json_value document = OnlineUtilities::ParseJsonText(LimitsText().c_str());
    const Names names;
    for (auto _ : state)
        benchmark::DoNotOptimize(AlarmsAndLimits::Limits::IsValidLimits(document, false, names, false));
    state.counters["limits"] = kLimits;
}
BENCHMARK(BM_IsValidLimits)->Unit(benchmark::kMillisecond);

void BM_ParseAndCheckLimits(benchmark::State& state)
{
    const std::string strText = LimitsText();
    const Names names;
    for (auto _ : state) {
        const json_value document = OnlineUtilities::ParseJsonText(strText.c_str());
        benchmark::DoNotOptimize(AlarmsAndLimits::Limits::IsValidLimits(document, true, names, false));
    }
    state.counters["bytes"] = static_cast<double>(strText.size());
}
BENCHMARK(BM_ParseAndCheckLimits)->Unit(benchmark::kMillisecond);

// A memory project with one dataset of 4 rows of 10,000 variables and an
// unfitted PCA model of all of them.
struct WideModel
{
    WideModel()
    {
        ProjectTest::RegisterBuiltInModelClasses({0x101});
        pProject = ProjectTest::NewMemoryProject(pSource);
        std::vector<std::vector<float>> rows(4, std::vector<float>(kVariables));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < kVariables; ++c)
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                    static_cast<float>((r + 1) * (c % 7 + 1));
        ProjectTest::AddDataSetValues(*pProject, 1, "wide", rows);
        std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
        if (!pCreator->Execute(true, false, nullptr))
            std::abort();
        pModel = pProject->GetModel(pCreator->GetNewSpec()->GetModelNumber());
        if (!pModel)
            std::abort();
    }
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    std::shared_ptr<ModelBase> pModel;
};

WideModel& Wide()
{
    static WideModel model;
    return model;
}

void BM_RawVariables(benchmark::State& state)
{
    const ModelBase& model = *Wide().pModel;
    for (auto _ : state)
        benchmark::DoNotOptimize(AlarmsAndLimits::OnlineAvailableDataVectors::GetRawVariables(model).size());
    state.counters["variables"] =
        static_cast<double>(AlarmsAndLimits::OnlineAvailableDataVectors::GetRawVariables(model).size());
}
BENCHMARK(BM_RawVariables)->Unit(benchmark::kMillisecond);

void BM_RawVariablesLinearSearch(benchmark::State& state)
{
    const auto ids = Wide().pProject->GetDataSetInfo(1)->GetVarIDs();
    for (auto _ : state) {
        std::vector<unsigned int> raw;
        for (const unsigned int u : ids)
            if (std::find(raw.begin(), raw.end(), u) == raw.end())
                raw.push_back(u);
        benchmark::DoNotOptimize(raw.size());
    }
}
BENCHMARK(BM_RawVariablesLinearSearch)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
