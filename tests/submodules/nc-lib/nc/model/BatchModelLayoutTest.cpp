// Laying out aligned runs by phase iteration, against numpy column and value
// statistics (tests/fixtures/batchmodel).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <list>
#include <sstream>

#include "ModelTestProject.h"
#include "nc/model/BatchModel.h"
#include "nc/util/NCError.h"

namespace
{
// Expected figures and inputs of the layout tests. Each row of runs is one aligned run; the matrix
// and values count from 1, while the two std::vectors count from 0, so column j of runs belongs to
// colmean[j - 1].
struct LayoutFixture
{
    NCDataMatrix<float> runs;
    std::vector<float> colmean, colstd;
    NCDataVector<float> values;
    float valmean = 0, valstd = 0;
};

// Reads a count and then that many numbers, over line breaks if need be. If the count cannot be
// read, n is 0 and the list comes back empty.
std::vector<float> ReadList(std::istream& in)
{
    int n = 0;
    in >> n;
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        in >> x;
    return v;
}

// Walks the file tag by tag, so the sections may stand in any order, and an unknown tag is passed
// over as one word. If the file cannot be opened, the check fails but the function still returns
// an empty fixture, because a fatal assertion cannot be used in a function that returns a value.
LayoutFixture ReadLayoutFixture()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/batchmodel/layout_stats.txt");
    EXPECT_TRUE(in.good());
    LayoutFixture f;
    std::string tag;
    while (in >> tag) {
        // The rest of a comment line goes into tag only to be dropped; the loop's next read
        // overwrites it.
        if (tag[0] == '#') {
            std::getline(in, tag);
        } else if (tag == "runs") {
            int r = 0, c = 0;
            in >> r >> c;
            f.runs = NCDataMatrix<float>(r, c);
            for (int i = 1; i <= r; ++i)
                for (int j = 1; j <= c; ++j) {
                    float x = 0;
                    in >> x;
                    f.runs(i, j, x);
                }
        } else if (tag == "colmean") {
            f.colmean = ReadList(in);
        } else if (tag == "colstd") {
            f.colstd = ReadList(in);
        } else if (tag == "values") {
            const auto v = ReadList(in);
            f.values = NCDataVector<float>(static_cast<int>(v.size()));
            for (size_t i = 0; i < v.size(); ++i)
                f.values(static_cast<int>(i) + 1, v[i]);
        } else if (tag == "valmean") {
            in >> f.valmean;
        } else if (tag == "valstd") {
            in >> f.valstd;
        }
    }
    return f;
}

// Missing must be exactly missing. Otherwise the tolerance is relative above 1 and absolute below
// it: 250 may be off by 0.0025, 0.1 by 0.00001.
void ExpectClose(float actual, float expected, const std::string& where)
{
    if (expected == -99.0f)
        EXPECT_EQ(actual, -99.0f) << where;
    else
        EXPECT_NEAR(actual, expected, 1e-5f * std::max(1.0f, std::fabs(expected))) << where;
}

// Batches with batch (series 2), phase (3) and phase-iteration (4) series.
struct Layout : ::testing::Test
{
    // The series numbers follow from the order of the AddSecondaryID calls, the primary identifier
    // being series 1, so the calls must keep their order. Without bIterations the fourth series
    // still exists but is not named as the phase iteration.
    void Make(const std::vector<std::vector<std::string>>& rows, bool bIterations)
    {
        auto& obs = project->GetObservations();
        obs.AddSecondaryID("$Batch");
        obs.SetRawBatchID(2);
        obs.AddSecondaryID("$Phase");
        obs.SetRawPhaseID(3);
        obs.AddSecondaryID("$Iter");
        if (bIterations)
            obs.SetRawPhaseIterationID(4);
        int k = 0;
        // Taken by value because the primary identifier is put in front: {"B1", "P", "1"} becomes
        // {"o1", "B1", "P", "1"}.
        for (auto ids : rows) {
            ids.insert(ids.begin(), 'o' + std::to_string(++k));
            infos.push_back(project->AddObservation(ids));
        }
    }
    // Three batches, the second running its phase twice: 4 runs, 9 observations.
    void MakeIterations()
    {
        // The runs in order: run 1 is o1 and o2 (B1), runs 2 and 3 are o3 to o4 and o5 to o6 (B2),
        // run 4 is o7 to o9 (B3). The block checks below rely on this numbering.
        Make({{"B1", "P", "1"},
              {"B1", "P", "1"},
              {"B2", "P", "1"},
              {"B2", "P", "1"},
              {"B2", "P", "2"},
              {"B2", "P", "2"},
              {"B3", "P", "1"},
              {"B3", "P", "1"},
              {"B3", "P", "1"}},
             true);
    }
    // A null list stands for all batches or all rows in their own order. bFlag picks the source of
    // the average and deviation rows: false takes the columns of the aligned runs, true takes
    // fx.values.
    NCDataMatrix<float> Run(const std::list<int>* pBatches, const std::list<int>* pRows, bool bFlag)
    {
        return NCBatchModel::RearrangeAlignedToPhaseIterations(*project, fx.runs, pBatches, pRows, infos, fx.values,
                                                               bFlag);
    }
    // Block s (0-based) of row R equals aligned run k (0 for all missing).
    void ExpectBlock(const NCDataMatrix<float>& M, int R, int s, int k)
    {
        // Blocks are C columns wide, so block 1 starts at column C + 1.
        const int C = fx.runs.SizeColumns();
        for (int j = 1; j <= C; ++j)
            EXPECT_EQ(M[R][s * C + j], k ? fx.runs[k][j] : -99.0f) << "row " << R << " block " << s << " col " << j;
    }

    std::shared_ptr<ModelTestProject> project = ModelTestProject::Make();
    ObservationInfoVector infos;
    LayoutFixture fx = ReadLayoutFixture();
};
} // namespace

TEST_F(Layout, PhaseIterationsLieSideBySideAndShortBatchesArePadded)
{
    MakeIterations();
    const auto M = Run(nullptr, nullptr, false);
    // One row for each batch, as wide as the batch with the most runs: B2 has two, so B1 and B3
    // get a second block of missing values.
    ASSERT_EQ(M.SizeRows(), 3);
    ASSERT_EQ(M.SizeColumns(), 2 * fx.runs.SizeColumns());
    ExpectBlock(M, 1, 0, 1);
    ExpectBlock(M, 1, 1, 0);
    ExpectBlock(M, 2, 0, 2);
    ExpectBlock(M, 2, 1, 3);
    ExpectBlock(M, 3, 0, 4);
    ExpectBlock(M, 3, 1, 0);

    // Runs of a subset of batches, listed in another order.
    NCDataMatrix<float> subset = fx.runs.GetRowSubMatrix(2, 4);
    const std::list<int> batches{3, 2}, rows{2, 3};
    // Row 1 of the subset is batch 3's run, rows 2 and 3 are batch 2's: reorder.
    NCDataMatrix<float> reordered(3, fx.runs.SizeColumns());
    reordered.SetRow(1, fx.runs[4]);
    reordered.SetRow(2, fx.runs[2]);
    reordered.SetRow(3, fx.runs[3]);
    const auto S =
        NCBatchModel::RearrangeAlignedToPhaseIterations(*project, reordered, &batches, &rows, infos, fx.values, false);
    // The result follows the row list and not the batch list: batch 2 comes first with runs 2 and
    // 3, then batch 3 with run 4 and an empty block.
    ASSERT_EQ(S.SizeRows(), 2);
    ExpectBlock(S, 1, 0, 2);
    ExpectBlock(S, 1, 1, 3);
    ExpectBlock(S, 2, 0, 4);
    ExpectBlock(S, 2, 1, 0);
}

TEST_F(Layout, AverageAndDeviationRowsMatchNumpy)
{
    MakeIterations();
    const int C = fx.runs.SizeColumns();
    // In a row list -1 asks for the average row and 0 for the deviation row, each placed where it
    // is listed; here they become rows 2 and 3 behind batch 2.
    const std::list<int> rows{2, -1, 0};
    const auto aligned = Run(nullptr, &rows, false);
    ExpectBlock(aligned, 1, 0, 2);
    ExpectBlock(aligned, 1, 1, 3);
    for (int j = 1; j <= C; ++j) {
        ExpectClose(aligned[2][j], fx.colmean[static_cast<size_t>(j) - 1], "mean col " + std::to_string(j));
        ExpectClose(aligned[3][j], fx.colstd[static_cast<size_t>(j) - 1], "std col " + std::to_string(j));
        EXPECT_EQ(aligned[2][C + j], -99.0f) << "only the first block holds the aligned statistics";
        EXPECT_EQ(aligned[3][C + j], -99.0f);
    }

    // With the flag on, the statistics are one number each for the whole value vector, so they
    // fill the full width, second block included.
    const auto unaligned = Run(nullptr, &rows, true);
    for (int j = 1; j <= 2 * C; ++j) {
        ExpectClose(unaligned[2][j], fx.valmean, "value mean");
        ExpectClose(unaligned[3][j], fx.valstd, "value std");
    }

    // One present value: no deviation.
    NCDataVector<float> one(9);
    one(5, 2.5f);
    // The deviation is asked for first here, so row 1 is the missing deviation and row 2 the
    // average, 2.5.
    const std::list<int> dev{0, -1};
    const auto single =
        NCBatchModel::RearrangeAlignedToPhaseIterations(*project, fx.runs, nullptr, &dev, infos, one, true);
    for (int j = 1; j <= 2 * C; ++j) {
        EXPECT_EQ(single[1][j], -99.0f);
        EXPECT_EQ(single[2][j], 2.5f);
    }
}

TEST_F(Layout, SingleRunBatchesAreReorderedByTheLists)
{
    Make({{"A", "P", ""}, {"B", "P", ""}, {"B", "P", ""}, {"C", "P", ""}}, false);
    NCDataMatrix<float> three = fx.runs.GetRowSubMatrix(1, 3);
    // The batch list names the owner of each aligned row: row 1 is batch 3, row 2 batch 1, row 3
    // batch 2. Batches 1 and 3 are therefore found in aligned rows 2 and 1.
    const std::list<int> batches{3, 1, 2}, rows{1, 3};
    const auto M =
        NCBatchModel::RearrangeAlignedToPhaseIterations(*project, three, &batches, &rows, infos, fx.values, false);
    ASSERT_EQ(M.SizeRows(), 2);
    ASSERT_EQ(M.SizeColumns(), fx.runs.SizeColumns());
    ExpectBlock(M, 1, 0, 2); // batch 1 is the second listed
    ExpectBlock(M, 2, 0, 1); // batch 3 the first
}

TEST_F(Layout, InconsistentListsAreInternalErrors)
{
    MakeIterations();
    // There are three batches, so 4 is out of range. Batches 1 and 2 have 1 + 2 = 3 runs, which
    // does not match the 4 rows of fx.runs; all three batches have 4 and pass.
    const std::list<int> outside{4}, wrongCount{1, 2}, fine{1, 2, 3}, missingBatch{2}, avg{-1}, batch2{2};
    EXPECT_THROW(Run(&outside, nullptr, false), NCInternalError);
    EXPECT_THROW(Run(&wrongCount, nullptr, false), NCInternalError);
    // Runs 2 and 3, both of batch 2, so the count agrees with the list {2} and the refusal comes
    // from the average row alone.
    NCDataMatrix<float> two = fx.runs.GetRowSubMatrix(2, 3);
    EXPECT_THROW(NCBatchModel::RearrangeAlignedToPhaseIterations(*project, two, &batch2, &avg, infos, fx.values, false),
                 NCInternalError)
        << "aligned statistics need every run";
    // The same call passes with the flag on, since the average then comes from the values and
    // needs no aligned runs.
    EXPECT_NO_THROW(
        NCBatchModel::RearrangeAlignedToPhaseIterations(*project, two, &batch2, &avg, infos, fx.values, true));
    // Batches 1 and 3 are asked for while only the runs of batch 2 are handed in.
    const std::list<int> rowOutside{1, 3};
    EXPECT_THROW(NCBatchModel::RearrangeAlignedToPhaseIterations(*project, two, &missingBatch, &rowOutside, infos,
                                                                 fx.values, false),
                 NCInternalError);
    EXPECT_NO_THROW(Run(&fine, nullptr, false));
}
