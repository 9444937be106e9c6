/*
 * Checks the treatment of a column of values batch by batch: making it monotonic, shifting,
 * normalizing and smoothing. The single steps are first called on short columns with hand-made
 * runs; then PreProcess is run as a whole, which completes an unfinished treatment from the data
 * and changes the column in place. The remaining tests go through the segment object: its align
 * values, its forward and backward calls and its stored form. Rows and columns count from 1, and
 * -99 marks a missing value that the steps must leave alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ThrownError.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BlockData.h"
#include "submodules/nc-lib/nc/dataset/BatchRecordTestUtil.h"
#include "submodules/nc-lib/nc/dataset/TestProject.h"

namespace
{
constexpr float M = -99.0f;

NCDataMatrix<float> Column(const std::vector<float>& v)
{
    NCDataMatrix<float> m(static_cast<int>(v.size()), 1);
    for (size_t i = 0; i < v.size(); ++i)
        m(static_cast<int>(i + 1), 1, v[i]);
    return m;
}

std::vector<float> Values(const NCDataMatrix<float>& m)
{
    std::vector<float> out;
    for (int r = 1; r <= m.SizeRows(); ++r)
        out.push_back(m[r][1]);
    return out;
}

// Entry b is the first row of batch b, and the last entry is one past the final row: {1, 4, 6, 9}
// means rows 1 to 3, 4 to 5 and 6 to 8. The index is raised before use because the vector counts
// from 1.
NCIntegralVector<int, -99> Runs(std::initializer_list<int> v)
{
    NCIntegralVector<int, -99> r(static_cast<int>(v.size()), 0);
    int i = 0;
    for (int x : v)
        r(++i) = x;
    return r;
}

// Batch observations: one batch per entry, runs of the given lengths.
struct BatchRows
{
    explicit BatchRows(const std::vector<int>& lengths)
    {
        auto& obs = project->GetObservations();
        obs.AddSecondaryID("$BatchID");
        // The batch name is the second ID, after the observation's own name; AddObservation below
        // passes them in that order.
        obs.SetRawBatchID(2);
        // Runs on across the batches so that names stay unique: lengths {4, 3} give o1 to o4 in B1
        // and o5 to o7 in B2.
        int k = 0;
        for (size_t b = 0; b < lengths.size(); ++b)
            for (int i = 0; i < lengths[b]; ++i)
                infos.push_back(project->AddObservation({'o' + std::to_string(++k), 'B' + std::to_string(b + 1)}));
    }
    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector infos;
};
} // namespace

TEST(BatchPreProcessSegment, MakeItMonotonicShiftAndNormalize)
{
    BatchYVarTreatment t;
    t.mfStartPoint = 0;
    t.mfEndPoint = 10;
    // Row 3 repeats the 2 of row 2 and is raised by a small increment. The fine one is the span of
    // the batch over 1000 times its rows, |3 - 1| / (1000 * 4) = 0.0005; the coarse one comes to
    // 0.01 here.
    for (const auto& [bCoarse, expected] : {std::pair<bool, float>{false, 2.0005f}, {true, 2.01f}}) {
        auto m = Column({1, 2, 2, 3});
        BatchPreProcessSegment::MakeItMonotonic(t, Runs({1, 5}), m, 1, 1, bCoarse);
        EXPECT_EQ(Values(m), (std::vector<float>{1, 2, expected, 3})) << bCoarse;
    }
    // an all-missing run, a one-row run and a falling run against the treatment
    auto m = Column({M, M, 7, 5, 5, 4, M, 3});
    // The trend passed is -1 although the treatment rises from 0 to 10, so the second 5 is
    // lowered, not raised. The missing row stays missing but counts among the five rows of the
    // increment.
    BatchPreProcessSegment::MakeItMonotonic(t, Runs({1, 3, 4, 9}), m, 1, -1, false);
    const float inc = 2.0f / 5000.0f; // |3 - 5| / (1000 * 5)
    EXPECT_EQ(Values(m), (std::vector<float>{M, M, 7, 5, 5 - inc, 4, M, 3}));

    // Each batch is moved so that it starts at 0: -0.5 and 0.5 become 0 and 1. A batch with no
    // known value has no start to subtract and stays missing.
    auto s = Column({0, 1, 2, -0.5f, 0.5f, M, M, M});
    BatchPreProcessSegment::Shift(Runs({1, 4, 6, 9}), s, 1);
    EXPECT_EQ(Values(s), (std::vector<float>{0, 1, 2, 0, 1, M, M, M}));

    BatchYVarTreatment target;
    target.mfTargetStart = 0;
    target.mfTargetRange = 50;
    // Each batch is stretched from its smallest to its largest value onto 0 to 50, so 15 between
    // 10 and 20 becomes 25. The batch 4, 4 has no span to divide by and goes to the target start.
    // In the last batch 20 comes first but still becomes 50, since the trend passed is rising.
    auto n = Column({10, 15, 20, 4, 4, 20, M, 10});
    BatchPreProcessSegment::Normalize(target, nullptr, Runs({1, 4, 6, 9}), nullptr, -1, n, 1, 1);
    EXPECT_EQ(Values(n), (std::vector<float>{0, 25, 50, 0, 0, 50, M, 0}));
    auto falling = Column({20, 15, 10});
    // With trend -1 the largest value is the start, so 20 maps to 0 and 10 to 50.
    BatchPreProcessSegment::Normalize(target, nullptr, Runs({1, 4}), nullptr, -1, falling, 1, -1);
    EXPECT_EQ(Values(falling), (std::vector<float>{0, 25, 50}));
    EXPECT_EQ(n.GetNumMisVal(), 1);
}

TEST(BatchPreProcessSegment, AlignValuesFollowTheirTrend)
{
    struct Case
    {
        std::vector<float> values;
        int bits;
        std::vector<float> expected; // empty: none
    };
    // Align values are the distinct known values, sorted along the trend: 1, 3, 2, 2 starts low
    // and gives 1, 2, 3, while 3, 1, 2, 2 starts high and gives 3, 2, 1. The shifted bit subtracts
    // the first of them. With fewer than two distinct values there are none.
    const std::vector<Case> cases = {
        {{1, 3, 2, 2, M}, 0, {1, 2, 3}},
        {{1, 3, 2, 2, M}, BatchYVarTreatment::SHIFTED, {0, 1, 2}},
        {{3, 1, 2, 2}, 0, {3, 2, 1}},
        {{4, 4, M}, 0, {}},
        {{M, 5}, 0, {}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        NCDataVector<float> v(static_cast<int>(cases[k].values.size()));
        v.SetRange(1, cases[k].values.data(), v.Size());
        BatchPreProcessSegment s(nullptr, nullptr, cases[k].bits, &v);
        if (cases[k].expected.empty()) {
            EXPECT_EQ(s.GetAlignValues(), nullptr) << k;
            continue;
        }
        ASSERT_NE(s.GetAlignValues(), nullptr) << k;
        const auto& a = *s.GetAlignValues();
        // Element 1 lies at GetBuffer() + 1, so the range starts there and ends Size() elements
        // later.
        EXPECT_EQ(std::vector<float>(a.GetBuffer() + 1, a.GetBuffer() + 1 + a.Size()), cases[k].expected) << k;
    }
}

TEST(BatchPreProcessSegment, PreProcessRunsTheTreatmentPerBatch)
{
    BatchRows rows({4, 3});
    // shifted and normalised: each batch from 0 to the common range
    BatchYVarTreatment t(BatchYVarTreatment::SHIFTED | BatchYVarTreatment::NORMALIZED);
    auto m = Column({5, 6, 6, 9, 2, 3, 4});
    ASSERT_TRUE(BatchPreProcessSegment::PreProcess(*rows.project, t, m, &rows.infos, nullptr, -1, false, nullptr));
    // The treatment is completed in the caller's object, so the common range can be read from t
    // below.
    EXPECT_EQ(t.miLength, 3);
    EXPECT_FLOAT_EQ(t.mfTargetStart, 0.0f);
    const auto v = Values(m);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[3], t.mfTargetRange);
    EXPECT_FLOAT_EQ(v[4], 0.0f);
    EXPECT_FLOAT_EQ(v[6], t.mfTargetRange);
    // Both rows held 6. Shifting and normalizing map equal values to equal values, so the
    // difference can only come from an earlier step.
    EXPECT_GT(v[2], v[1]) << "made monotonic before shifting";

    // smoothed: every step of each batch advances
    BatchYVarTreatment smooth(BatchYVarTreatment::SMOOTHED);
    auto s = Column({1, 3, 2, 4, 2, 2, 5});
    ASSERT_TRUE(BatchPreProcessSegment::PreProcess(*rows.project, smooth, s, &rows.infos, nullptr, -1, false, nullptr));
    const auto sv = Values(s);
    // Index 4 is left out: it is the first row of the second batch, which may start below the end
    // of the first.
    for (size_t i : {1u, 2u, 3u, 5u, 6u})
        EXPECT_GT(sv[i], sv[i - 1]) << i;

    // a completed treatment is not initialised again
    BatchYVarTreatment done(BatchYVarTreatment::NORMALIZED);
    // A set length marks the treatment as completed, so the target 10 to 12 given here is used
    // instead of one taken from the data.
    done.miLength = 99;
    done.mfStartPoint = 0;
    done.mfEndPoint = 1;
    done.mfTargetStart = 10;
    done.mfTargetRange = 2;
    auto d = Column({0, 1, 2, 3, 0, 5, 10});
    BatchPreProcessSegment::PreProcess(*rows.project, done, d, &rows.infos, nullptr, -1, false, nullptr);
    EXPECT_EQ(done.miLength, 99);
    // In the first batch 1 lies a third of the way from 0 to 3 and becomes 10 + 2/3; in the second
    // 5 lies halfway to 10 and becomes 11.
    EXPECT_EQ(Values(d), (std::vector<float>{10, 10.0f + 2.0f / 3.0f, 10.0f + 4.0f / 3.0f, 12, 10, 11, 12}));

    auto two = NCDataMatrix<float>(7, 2, 1.0f);
    BatchYVarTreatment any;
    // One column and its observations are the caller's to hand over.
    EXPECT_THROW(BatchPreProcessSegment::PreProcess(*rows.project, any, two, &rows.infos, nullptr, -1, false, nullptr),
                 NCInternalError);
    EXPECT_THROW(BatchPreProcessSegment::PreProcess(*rows.project, any, m, nullptr, nullptr, -1, false, nullptr),
                 NCInternalError);
    // Fewer observations than rows: the batch runs would reach rows they do not describe.
    auto five = Column({1, 2, 3, 4, 5});
    ObservationInfoVector three;
    for (int i = 1; i <= 3; ++i)
        three.push_back(rows.infos[i]);
    EXPECT_THROW(BatchPreProcessSegment::PreProcess(*rows.project, any, five, &three, nullptr, -1, false, nullptr),
                 NCInternalError);
    // The refusal comes before any value is changed.
    EXPECT_EQ(Values(five), (std::vector<float>{1, 2, 3, 4, 5}));
    // This project has no batch ID. Seven observations match the seven rows of m, so the row count
    // is not what is refused.
    auto plain = TestProject::Make();
    ObservationInfoVector plainRows;
    for (int i = 1; i <= 7; ++i)
        plainRows.push_back(plain->AddObservation({'p' + std::to_string(i)}));
    EXPECT_EQ(ThrownText<NCError>(
                  [&] { BatchPreProcessSegment::PreProcess(*plain, any, m, &plainRows, nullptr, -1, false, nullptr); }),
              "The batch preprocessing needs observations of batches.");
}

// A vector of the column's values is treated to the same bits as the
// one-column matrix, for every combination of the treatment bits, with
// gaps and falling steps; the treatment is completed alike.
TEST(BatchPreProcessSegment, AVectorIsTreatedAsTheOneColumnMatrix)
{
    BatchRows rows({5, 4, 6});
    // Split 5, 4 and 6, the batches have a gap inside, a repeated value and a gap in the very
    // first row.
    const std::vector<float> values{3, 2.5f, -99, 4, 7, 1, 1, 0.5f, 2, -99, 10, 12, 11, 15, 16};
    // The bits are 1 for smoothed, 2 for shifted and 4 for normalized, so 0 to 7 covers each
    // combination.
    for (int bits = 0; bits <= 7; ++bits) {
        SCOPED_TRACE(bits);
        // Each call completes its own treatment; a shared one would reach the second call already
        // completed.
        BatchYVarTreatment onMatrix(bits), onVector(bits);
        auto m = Column(values);
        NCDataVector<float> v(static_cast<int>(values.size()));
        for (int i = 1; i <= v.Size(); ++i)
            v(i, values[static_cast<size_t>(i) - 1]);
        ASSERT_TRUE(
            BatchPreProcessSegment::PreProcess(*rows.project, onMatrix, m, &rows.infos, nullptr, -1, false, nullptr));
        ASSERT_TRUE(
            BatchPreProcessSegment::PreProcess(*rows.project, onVector, v, &rows.infos, nullptr, -1, false, nullptr));
        std::vector<float> fromVector;
        for (int i = 1; i <= v.Size(); ++i)
            fromVector.push_back(v[i]);
        EXPECT_EQ(fromVector, Values(m));
        EXPECT_TRUE(onVector == onMatrix) << "the same completed treatment";
    }
    BatchYVarTreatment any;
    // Three rows against fifteen observations: too many observations are refused just as too few
    // are.
    NCDataVector<float> shorter(3, 1.0f);
    EXPECT_THROW(
        BatchPreProcessSegment::PreProcess(*rows.project, any, shorter, &rows.infos, nullptr, -1, false, nullptr),
        NCInternalError)
        << "the observations of other rows";
}

TEST(BatchPreProcessSegment, ForwardBackAndRefusals)
{
    BatchRows rows({3, 2});
    BatchPreProcessSegment s(rows.project, nullptr, BatchYVarTreatment::ORDINARY_Y, nullptr);
    BlockData data;
    data.mMatrix = Column({1, 1, 2, 2, 3});
    NCPipeSegmentMessageList messages;
    ASSERT_TRUE(s.Forward(messages, data, &rows.infos, nullptr, -1));
    EXPECT_TRUE(messages.mErrors.empty() && messages.mWarnings.empty());
    EXPECT_GT(s.GetTreatment().miLength, 0);
    // Row 2 repeated the 1 of row 1 and has been raised above it.
    EXPECT_GT(data.mMatrix[2][1], 1.0f);
    auto back = Column({7, 8});
    // The treatment is not undone on the way back: the values return as they came.
    EXPECT_TRUE(s.Back(messages, &back, nullptr, nullptr));
    EXPECT_EQ(Values(back), (std::vector<float>{7, 8}));
    EXPECT_THROW(s.RemoveColumnTerms({}), NCError);

    // Without a project Forward cannot treat the data and throws.
    BatchPreProcessSegment orphan(nullptr, nullptr, 0, nullptr);
    EXPECT_THROW(orphan.Forward(messages, data, &rows.infos, nullptr, -1), NCError);
    BatchPreProcessSegment copy(s);
    EXPECT_TRUE(copy.GetTreatment() == s.GetTreatment());
}

TEST(BatchPreProcessSegment, StreamsEqualTheStoredLayouts)
{
    const std::string full = BatchRecords::Golden("bpps_full.bin");
    BatchPreProcessSegment read;
    ASSERT_TRUE(BatchRecords::Read(read, full));
    const BatchYVarTreatment& t = read.GetTreatment();
    // 6 is shifted (2) plus normalized (4).
    EXPECT_EQ(t.miTreatment, 6);
    EXPECT_EQ(t.miLength, 12);
    EXPECT_EQ(t.mfTargetRange, 50.0f);
    EXPECT_EQ(t.mstrAlignByBatch, "B2");
    EXPECT_FALSE(read.IsCoarseIncrement());
    ASSERT_NE(read.GetAlignValues(), nullptr);
    EXPECT_EQ((*read.GetAlignValues())[3], 2.5f);
    EXPECT_EQ(BatchRecords::Write(read), full);

    BatchPreProcessSegment bare;
    // Set to false first, so that the true found below must come from the read.
    bare.SetCoarseIncrement(false);
    ASSERT_TRUE(BatchRecords::Read(bare, BatchRecords::Golden("bpps_bare.bin")));
    EXPECT_TRUE(bare.IsCoarseIncrement()) << "stored without the flag: the coarser increment";
    EXPECT_EQ(bare.GetAlignValues(), nullptr);
    EXPECT_EQ(bare.GetTreatment().miLength, -1);

    BatchPreProcessSegment fresh(nullptr, nullptr, 1, nullptr);
    fresh.SetCoarseIncrement(true);
    const std::string freshBytes = BatchRecords::Write(fresh);
    BatchPreProcessSegment again;
    ASSERT_TRUE(BatchRecords::Read(again, freshBytes));
    EXPECT_EQ(BatchRecords::Write(again), freshBytes);

    std::string newer = full;
    newer[2 + 4] = 2;
    EXPECT_FALSE(BatchRecords::Read(again, newer));
    BatchRecords::DamageSweep(full, [] { return std::make_unique<BatchPreProcessSegment>(); });
}
