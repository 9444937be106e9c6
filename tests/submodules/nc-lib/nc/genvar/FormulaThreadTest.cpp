// Evaluations on several threads at once: each has its own parse context,
// scanner, phase information and re-entry guard.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GenVarTestSupport.h"

using namespace GenVarTest;

namespace
{
// A source whose reads wait until every thread is inside an evaluation, so
// that the evaluations overlap.
class MeetingSource : public DatasetVariableSource
{
public:
    MeetingSource(std::shared_ptr<const NCDataSet> p, std::atomic<int>& inside, int threads)
        : DatasetVariableSource(std::move(p)), mrInside(inside), miThreads(threads)
    {}
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const override
    {
        if (!mbMet) {
            ++mrInside;
            while (mrInside.load() < miThreads)
                std::this_thread::yield();
            mbMet = true;
        }
        return DatasetVariableSource::GetIDVar(ids, dataset);
    }

private:
    std::atomic<int>& mrInside;
    int miThreads;
    mutable bool mbMet = false;
};
} // namespace

TEST(FormulaThreads, EvaluationsOnSeveralThreadsAreIndependent)
{
    const std::vector<std::vector<float>> rows = {{1, 2}, {3, -99}, {5, 6}, {7, 8}};
    const char* formula = "Avg(V[1:2]) + Lag(V1, 1) * 2 & CumSum(V2)";
    Project single(rows);
    DatasetVariableSource alone(single.mpDataSet);
    const Evaluation expected(alone, formula);
    ASSERT_NE(nullptr, expected.mpResult);

    constexpr int kThreads = 4;
    std::atomic<int> inside{0};
    std::vector<std::vector<std::vector<float>>> results(kThreads);
    std::vector<std::size_t> errors(kThreads, 99);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Project data(rows);
            MeetingSource source(data.mpDataSet, inside, kThreads);
            // Every thread evaluates once more while the others still run,
            // and a bad formula on one thread reports on that thread only.
            const Evaluation bad(source, t == 0 ? "V1 +" : formula);
            const Evaluation e(source, formula);
            errors[static_cast<std::size_t>(t)] = bad.mErrors.size();
            if (e.mpResult)
                for (int k = 1; k <= e.mpResult->miNumColumns; ++k)
                    results[static_cast<std::size_t>(t)].push_back(Column(e.mpResult.get(), k));
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(2u, results[static_cast<std::size_t>(t)].size()) << t;
        EXPECT_EQ(Column(expected.mpResult.get(), 1), results[static_cast<std::size_t>(t)][0]) << t;
        EXPECT_EQ(Column(expected.mpResult.get(), 2), results[static_cast<std::size_t>(t)][1]) << t;
        EXPECT_EQ(t == 0 ? 1u : 0u, errors[static_cast<std::size_t>(t)]) << t;
    }
}
