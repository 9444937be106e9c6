// Result tables: sorting by rows, intersections, unions and index maps of
// 100,000 columns, names of 10,000 variable columns, and copying a
// 1,000 x 10,000 table beside a memcpy of its values (copies share their
// storage, so the copy should cost next to nothing).
// bench/tables_numpy.py times numpy's lexsort and intersect1d and a Python
// dict lookup of the same sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "bench/BenchProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/results/ProjectData.h"
#include "nc/project/TableProjectServices.h"

namespace
{
// Runs table operations on one stub project that knows 10,000 variables and nothing else. Each
// table benchmark fetches that project through Project(), builds its ID lists, mostly with
// ShuffledIDs, and only then enters the state loop, so the setup stays out of the measured time.
// Seeds are fixed, so every run works on the same input. Objects an operation may change are made
// anew inside the loop, and their construction counts towards the time unless timing is paused.
class TableBenchProject : public BenchProject, public TableProjectServices
{
public:
    TableBenchProject() : BenchProject(1u << 30) {}
    const NCVariables& GetVariables() const override { return mVariables; }
    NCVariables& GetVariables() override { return mVariables; }
    const NCObservations& GetObservations() const override { return mObservations; }
    NCObservations& GetObservations() override { return mObservations; }
    // No data set, container or model exists under any number: a benchmark whose code path asks
    // for one gets null.
    std::shared_ptr<const NCDataSet> GetDataSet(int) const override { return nullptr; }
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int) const override { return nullptr; }
    std::shared_ptr<const ModelInfo> GetModelInfo(int) const override { return nullptr; }
    std::shared_ptr<const TableProjectServices> GetSharedTableProject() const override
    {
        // Works only while a shared_ptr owns the object, which Project() ensures with make_shared;
        // on a stack instance shared_from_this would throw.
        return std::static_pointer_cast<const TableBenchProject>(shared_from_this());
    }
};

std::shared_ptr<TableBenchProject> Project()
{
    // Built on the first call and kept until the program ends, so the ID tables can refer to it
    // freely. A variable added here changes the input of every benchmark.
    static const auto p = [] {
        auto q = std::make_shared<TableBenchProject>();
        // The IDs run from 1 to 10000 without gaps, the range BM_GetNamesOfVariables asks for.
        for (unsigned int i = 1; i <= 10000; ++i)
            q->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>("var" + std::to_string(i), i, "", -1,
                                                                                 -1, VariableInfo::REGULAR_VARIABLE),
                                      nullptr);
        return q;
    }();
    return p;
}

// Gives n distinct IDs, offset, offset + 2, and so on, in shuffled order. Two lists overlap only
// if their offsets have the same parity: 100,000 IDs from 1 end at 199999, those from 50001 end at
// 249999, and the 75,000 odd numbers from 50001 to 199999 are in both.
NCIntegralVector<unsigned int, 0u> ShuffledIDs(int n, unsigned int offset, unsigned seed)
{
    std::vector<unsigned int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = offset + static_cast<unsigned int>(2 * i);
    std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    NCIntegralVector<unsigned int, 0u> ids(n);
    for (int i = 1; i <= n; ++i)
        ids(i) = v[static_cast<size_t>(i - 1)];
    return ids;
}

void BM_SortByRows(benchmark::State& state)
{
    const int K = 100000;
    auto p = Project();
    NCFloatMatrix m(3, K);
    std::mt19937 gen(1);
    // With 100 possible values, about 1,000 columns tie in one row and about 10 in a pair of rows,
    // so the second and third sort rows matter.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= K; ++c)
            m(r, c, static_cast<float>(gen() % 100));
    const ProjectData base(RowIDs(NCStringVector(3), *p, nullptr, nullptr, nullptr),
                           ColumnIDs(ColumnIDs::ObsDS, ShuffledIDs(K, 1, 2), *p, std::vector<int>{1}), m);
    for (auto _ : state) {
        // The sort gets a fresh copy of the unsorted base each time, made off the clock; the
        // copy's destruction at the end of the body is timed.
        state.PauseTiming();
        ProjectData d(base);
        state.ResumeTiming();
        benchmark::DoNotOptimize(d.SortByRows({1, 2, 3}, false));
    }
}
BENCHMARK(BM_SortByRows)->Unit(benchmark::kMillisecond);

void BM_InterSection(benchmark::State& state)
{
    auto p = Project();
    const ColumnIDs a(ColumnIDs::ObsDS, ShuffledIDs(100000, 1, 3), *p, std::vector<int>{1});
    const ColumnIDs b(ColumnIDs::ObsDS, ShuffledIDs(100000, 50001, 4), *p, std::vector<int>{1});
    for (auto _ : state) {
        NCIntVector t, o;
        benchmark::DoNotOptimize(a.InterSection(b, t, o, false));
    }
}
BENCHMARK(BM_InterSection)->Unit(benchmark::kMillisecond);

void BM_FloatInterSection(benchmark::State& state)
{
    auto p = Project();
    NCFloatVector x(100000), y(100000);
    // x runs from 0.5 to 50000 and y from 25000.5 to 75000, so 50,000 values are common. Multiples
    // of 0.5 of this size are exact in float, so equal values match bit for bit.
    for (int i = 1; i <= 100000; ++i) {
        x(i, static_cast<float>(i) * 0.5f);
        y(i, static_cast<float>(i + 50000) * 0.5f);
    }
    const ColumnIDs a(x, "t", *p, ColumnIDs::Float, 0, nullptr);
    const ColumnIDs b(y, "t", *p, ColumnIDs::Float, 0, nullptr);
    for (auto _ : state) {
        NCIntVector t, o;
        benchmark::DoNotOptimize(a.InterSection(b, t, o, true));
    }
}
BENCHMARK(BM_FloatInterSection)->Unit(benchmark::kMillisecond);

void BM_Union(benchmark::State& state)
{
    auto p = Project();
    const ColumnIDs a(ColumnIDs::ObsDS, ShuffledIDs(100000, 1, 5), *p, std::vector<int>{1});
    const ColumnIDs b(ColumnIDs::ObsDS, ShuffledIDs(100000, 50001, 6), *p, std::vector<int>{1});
    for (auto _ : state) {
        // Starts empty each time; a union kept from the last iteration would already hold every
        // column. The two lists have 125,000 distinct IDs between them.
        ColumnIDs u;
        u.UpdateSelected(a, nullptr);
        u.UpdateSelected(b, nullptr);
        benchmark::DoNotOptimize(u.Size());
    }
}
BENCHMARK(BM_Union)->Unit(benchmark::kMillisecond);

void BM_FindIndexMap(benchmark::State& state)
{
    auto p = Project();
    const ColumnIDs a(ColumnIDs::ObsDS, ShuffledIDs(100000, 1, 7), *p, std::vector<int>{1});
    const ColumnIDs b(ColumnIDs::ObsDS, ShuffledIDs(100000, 50001, 8), *p, std::vector<int>{1});
    for (auto _ : state) {
        // A new copy each time keeps whatever the call leaves in the object from reaching the next
        // iteration; the copying is part of the time.
        ColumnIDs copy(a);
        benchmark::DoNotOptimize(copy.FindIndexMap(b, true));
    }
}
BENCHMARK(BM_FindIndexMap)->Unit(benchmark::kMillisecond);

void BM_GetNamesOfVariables(benchmark::State& state)
{
    auto p = Project();
    const ColumnIDs vars(ColumnIDs::VarDS, ShuffledIDs(5000, 1, 9), *p, std::vector<int>{1});
    NCIntegralVector<unsigned int, 0u> all(10000);
    for (int i = 1; i <= 10000; ++i)
        all(i) = static_cast<unsigned int>(10001 - i);
    const ColumnIDs many(ColumnIDs::VarDS, all, *p, std::vector<int>{1});
    for (auto _ : state)
        benchmark::DoNotOptimize(many.GetNames(1));
}
BENCHMARK(BM_GetNamesOfVariables)->Unit(benchmark::kMicrosecond);

void BM_CopyTable(benchmark::State& state)
{
    auto p = Project();
    const NCFloatMatrix m(1000, 10000, 1.0f);
    const ProjectData d(RowIDs(NCStringVector(1000), *p, nullptr, nullptr, nullptr),
                        ColumnIDs(NCFloatVector(10000, 1.0f), "x", *p, ColumnIDs::Float, 0, nullptr), m);
    for (auto _ : state) {
        // Only the row count is read afterwards; a write to the copy would bring the cost of
        // separating shared storage into the time.
        ProjectData copy(d);
        benchmark::DoNotOptimize(copy.mData.SizeRows());
    }
}
BENCHMARK(BM_CopyTable)->Unit(benchmark::kMicrosecond);

void BM_MemcpyTableValues(benchmark::State& state)
{
    // The same 10,000,000 floats as the matrix of BM_CopyTable, 40 MB with 4-byte floats.
    std::vector<float> src(1000u * 10000u, 1.0f), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the bytes written to dst as read, so the memcpy cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyTableValues)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
