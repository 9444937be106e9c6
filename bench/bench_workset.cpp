// Workset benchmarks, each beside a memory-bandwidth yardstick of the same
// bytes:
//  - the block dataset view (the container's matrix copied with local
//    centring subtracted) of a 100,000 x 1,000 container, beside copying
//    the same 400 MB;
//  - a workset of 10,000 variables written to and read back from a memory
//    stream, beside copying the written bytes.
// Figures depend on the machine's load; compare the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "BenchProject.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/WSSpec.h"

namespace
{
// A project holding one dataset of rows x cols values.
class WorksetBenchProject : public BenchProject
{
public:
    WorksetBenchProject() : BenchProject(100u) {}
    // Only dataset number 1 exists here; any other number gives null, and so does 1 until Fixture
    // has filled mpDataSet.
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int n) const override
    {
        return n == 1 ? mpDataSet : nullptr;
    }
    std::shared_ptr<const NCDataSet> GetDataSet(int n) const override { return n == 1 ? mpDataSet : nullptr; }
    std::shared_ptr<NCDataSet> mpDataSet;
};

struct Fixture
{
    // The order matters: variables and observations are registered with the project first, the
    // dataset is built from their IDs, and the container comes last because it names dataset 1,
    // which the project can hand out only once mpDataSet is set.
    Fixture(int rows, int cols)
    {
        NCIntegralVector<unsigned int, 0u> ids(cols);
        for (int c = 1; c <= cols; ++c) {
            ids(c) = project->GenerateUniqueID();
            project->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c],
                                                                                       "", -1, -1,
                                                                                       VariableInfo::REGULAR_VARIABLE),
                                            nullptr);
        }
        ObservationInfoVector obs;
        for (int r = 1; r <= rows; ++r)
            obs.push_back(project->mObservations.Add(
                std::make_unique<ObservationInfo>('o' + std::to_string(r), project->GenerateUniqueID()), nullptr));
        NCDataMatrix<float> values(rows, cols, 1.5f);
        project->mpDataSet = NCDataSet::Create(project, "bench", 1, &values, std::move(obs), &ids, {1}, {1}, nullptr);
        container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    }
    // Declared before container, so it is already built when the constructor body runs and is
    // released after the container.
    std::shared_ptr<WorksetBenchProject> project = std::make_shared<WorksetBenchProject>();
    std::shared_ptr<const FullCompoundDataset> container;
};

void BM_BlockDatasetView(benchmark::State& state)
{
    // Static, so the 100 million values are built once even if the function is entered again, and
    // before the timed loop starts.
    static Fixture f(100000, 1000);
    BlockSpec block(f.container);
    for (auto _ : state) {
        // Each pass signals a dataset change before it reads, so the time is that of a read after
        // a change, not of repeated reads of an untouched block.
        block.OnBCDatasetChanged();
        benchmark::DoNotOptimize(block.GetDSData().GetDSData().get());
    }
    // Repeats the fixture's dimensions by hand: 100,000 x 1,000 floats of 4 bytes make 400,000,000
    // bytes a pass. Change both together.
    state.SetBytesProcessed(state.iterations() * 100000LL * 1000LL * 4LL);
}
BENCHMARK(BM_BlockDatasetView)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopySameBytes(benchmark::State& state)
{
    const size_t n = 100000ULL * 1000ULL;
    // Both vectors are filled here, so dst's memory has already been written once before the timed
    // copies.
    std::vector<float> src(n, 1.5f), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(n * sizeof(float)));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Returns the serialised workset and also hands the workset itself back through w, which the write
// and read loop needs.
std::string WorksetBytes(const Fixture& f, std::shared_ptr<WorksetSpec>& w)
{
    const NCWSOptions options;
    w = WorksetSpec::Create(f.container, &options);
    w->MakeDefaultWorkset(true);
    std::ostringstream os(std::ios::binary);
    os << *w;
    return os.str();
}

void BM_WorksetWriteRead(benchmark::State& state)
{
    static Fixture f(10, 10000);
    std::shared_ptr<WorksetSpec> w;
    const std::string bytes = WorksetBytes(f, w);
    for (auto _ : state) {
        // New streams each pass keep the output from growing; their set-up and the string copy
        // made by os.str() are part of the time.
        std::ostringstream os(std::ios::binary);
        os << *w;
        std::istringstream is(os.str(), std::ios::binary);
        WorksetSpec back(f.container, &w->GetOptions());
        is >> back;
        benchmark::DoNotOptimize(back.SizeTerms());
    }
    // The size counts once per pass, although the bytes are both written and read back.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WorksetWriteRead)->Unit(benchmark::kMillisecond);

void BM_WorksetCopySameBytes(benchmark::State& state)
{
    static Fixture f(10, 10000);
    std::shared_ptr<WorksetSpec> w;
    const std::string bytes = WorksetBytes(f, w);
    for (auto _ : state) {
        // Unlike BM_CopySameBytes, this allocates and frees its target in each pass.
        std::string copy(bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bytes.size()));
}
// Reported in microseconds, while BM_WorksetWriteRead uses milliseconds; convert before taking the
// ratio.
BENCHMARK(BM_WorksetCopySameBytes)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
