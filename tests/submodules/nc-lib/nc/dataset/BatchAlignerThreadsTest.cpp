// The aligner's resampling of many runs at once against one Align per run,
// bit for bit, on one, two and eight threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "ThrownError.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"
#include "nc/util/NCError.h"

namespace
{
constexpr float kMis = -99.0f;

// Parallel vectors with the runs end to end. A run's length is the next beginning minus its own,
// so an empty run shares its beginning with the following one.
struct Runs
{
    NCDataVector<float> values;
    NCDataVector<float> maturity;
    NCIntVector beginnings;
};

// Runs of the given lengths (an empty run and a run of one row among them):
// maturity steps of 0 to 2 (repeats), now and then a missing maturity or
// value; falling maturity with bFalling.
Runs MakeRuns(const std::vector<int>& lengths, bool bFalling)
{
    int n = 0;
    for (int l : lengths)
        n += l;
    Runs runs{NCDataVector<float>(n), NCDataVector<float>(n), NCIntVector(static_cast<int>(lengths.size()), 0)};
    // A fixed seed makes the data the same each time. The unsigned arithmetic wraps by definition,
    // and the top eight bits give draws from 0 to 255.
    std::uint32_t state = 20261230u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    int i = 0;
    for (size_t r = 0; r < lengths.size(); ++r) {
        // Lengths 40, 1, 0, 2 give beginnings 1, 41, 42, 42.
        runs.beginnings(static_cast<int>(r) + 1) = i + 1;
        float t = static_cast<float>(next() % 5);
        for (int k = 0; k < lengths[r]; ++k) {
            ++i;
            t += static_cast<float>(next() % 5) * 0.5f;
            // t has already advanced, whatever this draw gives, so maturities after a missing one
            // stay in order. One draw decides both gaps: 46 hides the maturity, 34 the value and 0
            // both.
            const int u = next();
            runs.maturity(i, u % 23 == 0 ? kMis : (bFalling ? -t : t));
            runs.values(i, u % 17 == 0 ? kMis : static_cast<float>(next()) / 7.0f - static_cast<float>(r));
        }
    }
    return runs;
}

// One Align per run into the rows of a matrix.
NCDataMatrix<float> RunByRun(const BatchAligner& aligner, const Runs& runs)
{
    const int R = runs.beginnings.Size(), N = runs.values.Size();
    const int G = aligner.GetTimeMaturityVector()->Size();
    NCDataMatrix<float> A(R, G);
    NCDataVector<float> aligned(G);
    for (int r = 1; r <= R; ++r) {
        // For an empty run b equals e and Align gets length 0. It still has to fill aligned, which
        // is reused; otherwise the row would repeat the previous run's result.
        const int b = runs.beginnings[r], e = r < R ? runs.beginnings[r + 1] : N + 1;
        aligner.Align(runs.values.GetBuffer() + b, runs.maturity.GetBuffer() + b, e - b, aligned);
        A.SetRow(r, aligned);
    }
    return A;
}

// Shapes are asserted first because the loops index both matrices by the expected sizes. Bytes are
// compared, which also tells 0 from -0, and the missing counts of matrix, columns and rows are
// checked separately from the values.
void ExpectSameBits(const NCDataMatrix<float>& expected, const NCDataMatrix<float>& actual, const std::string& what)
{
    ASSERT_EQ(expected.SizeRows(), actual.SizeRows()) << what;
    ASSERT_EQ(expected.SizeColumns(), actual.SizeColumns()) << what;
    EXPECT_EQ(expected.GetNumMisVal(), actual.GetNumMisVal()) << what;
    for (int j = 1; j <= expected.SizeColumns(); ++j)
        EXPECT_EQ(expected.GetNumColMisVal(j), actual.GetNumColMisVal(j)) << what << " column " << j;
    for (int r = 1; r <= expected.SizeRows(); ++r) {
        EXPECT_EQ(expected[r].GetNumMisVal(), actual[r].GetNumMisVal()) << what << " row " << r;
        EXPECT_EQ(0, std::memcmp(expected[r].GetBuffer() + 1, actual[r].GetBuffer() + 1,
                                 sizeof(float) * static_cast<size_t>(expected.SizeColumns())))
            << what << " row " << r;
    }
}
} // namespace

TEST(BatchAlignerThreads, RunsAtOnceEqualOneAlignPerRun)
{
    const std::vector<int> lengths{40, 1, 0, 2, 57, 300, 3, 120, 44, 75, 9, 61, 200, 38, 1, 90, 33};
    for (const bool bFalling : {false, true}) {
        const Runs runs = MakeRuns(lengths, bFalling);
        for (const bool bMedian : {false, true})
            for (const bool bFlat : {false, true}) {
                BatchAligner aligner;
                aligner.Init(&runs.maturity, &runs.beginnings, bMedian, bFlat);
                // This check and the one on missing results keep the comparison from being
                // trivial: the grid has several points and at least one result is missing.
                ASSERT_GT(aligner.GetTimeMaturityVector()->Size(), 1);
                const NCDataMatrix<float> expected = RunByRun(aligner, runs);
                ASSERT_GT(expected.GetNumMisVal(), 0);
                cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
                    const std::string what = std::string(bFalling ? "falling" : "rising") + (bMedian ? " median" : "") +
                                             (bFlat ? " flat" : "") + ", " + std::to_string(n) + " threads";
                    ExpectSameBits(expected,
                                   aligner.AlignRuns(runs.values.GetBuffer(), runs.maturity.GetBuffer(),
                                                     runs.values.Size(), runs.beginnings),
                                   what);
                });
            }
    }
}

TEST(BatchAlignerThreads, MaturityOutOfOrderIsRefusedOnEveryThreadCount)
{
    Runs runs = MakeRuns({30, 30, 30, 30, 30, 30, 30, 30, 30, 30}, false);
    BatchAligner aligner;
    // The grid is built while the maturities are still in order, so the failure below comes from
    // aligning and not from Init. Run 2 covers rows 31 to 60 and run 9 rows 241 to 270.
    aligner.Init(&runs.maturity, &runs.beginnings, true, true);
    // Two runs out of order: a far maturity amid run 2 and amid run 9.
    runs.maturity(45, 1.0e5f);
    runs.maturity(250, 1.0e6f);
    const std::string expected = ThrownText<NCError>([&] { RunByRun(aligner, runs); });
    // Two empty texts would compare equal, so the run-by-run reference must really have produced a
    // message.
    ASSERT_FALSE(expected.empty());
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        EXPECT_EQ(expected, ThrownText<NCError>([&] {
                      aligner.AlignRuns(runs.values.GetBuffer(), runs.maturity.GetBuffer(), runs.values.Size(),
                                        runs.beginnings);
                  }))
            << n << " threads";
    });
    // A beginning beyond the values.
    const NCIntVector outside{1, 200, 400};
    ThrownText<NCInternalError>(
        [&] { aligner.AlignRuns(runs.values.GetBuffer(), runs.maturity.GetBuffer(), runs.values.Size(), outside); });
}
