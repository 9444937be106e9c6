/*
 * Checks the smoothing chain from its parts to its use on a dataset: hat matrices, the window size
 * and smallest step, gap filling, one phase, then a vector of many segments. The later tests
 * insert the $Time column into batch data and look at its values, its block and classes, and its
 * effect on the phases' maturity variables. Missing values are -99 throughout, and the numeric
 * routines index from 1, so the helpers shift plain vectors by one place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BatchRecordTestUtil.h"
#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "ThrownError.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/dataset/smooth.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/NCError.h"

namespace
{
// The missing-value mark. Results are compared with it exactly, so it must come through a routine
// unchanged.
constexpr float M = -99.0f;

// Runs f on a 1-based copy of the values and returns elements 1..n.
std::vector<float> OnArray(std::vector<float> v, const std::function<void(float*, int)>& f)
{
    // Slot 0 is a filler, because f reads and writes elements 1..n; the count passed on leaves it
    // out.
    v.insert(v.begin(), 0.0f);
    f(v.data(), static_cast<int>(v.size()) - 1);
    return std::vector<float>(v.begin() + 1, v.end());
}

NCDataVector<float> Vec(const std::vector<float>& v)
{
    NCDataVector<float> out(static_cast<int>(v.size()));
    // An empty vector has no element 1 to start a range at, so the copy is skipped.
    if (!v.empty())
        out.SetRange(1, v.data(), out.Size());
    return out;
}
} // namespace

TEST(Smooth, HatMatricesAreSavitzkyGolayProjections)
{
    std::ifstream in(BatchRecords::DataPath("savgol_rows.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        int w = 0, order = 0;
        // Lines that do not start a block are passed over; a "window" line is followed by w rows
        // of w numbers, which the loops below consume.
        if (!(ls >> tag >> w >> order) || tag != "window")
            continue;
        const auto pHat = Smooth::GetHatMatrix(w, order == 2);
        ASSERT_EQ(pHat->SizeRows(), w);
        for (int i = 1; i <= w; ++i) {
            std::getline(in, line);
            std::istringstream rs(line);
            for (int j = 1; j <= w; ++j) {
                double expected = 0;
                rs >> expected;
                // The stored matrix is the projection less 1/w in each element, so the share of
                // the mean is added back before comparing. For w = 3 and a line, the first row
                // 5/6, 1/3, -1/6 is held as 0.5, 0, -0.5.
                EXPECT_NEAR((*pHat)[i][j] + 1.0 / w, expected, 1e-6) << w << " " << order << " " << i << "," << j;
            }
        }
        ++checked;
    }
    // Guards against a file in which no block was recognised, which would otherwise pass without a
    // single comparison.
    EXPECT_EQ(checked, 12);
    const auto p3 = Smooth::GetHatMatrix(3, false);
    EXPECT_EQ(ToStd((*p3)[1]), (std::vector<float>{0.5f, 0.0f, -0.5f}));
    EXPECT_EQ(ToStd((*p3)[2]), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(Smooth, WindowRuleAndIncrement)
{
    struct Case
    {
        int n;
        int window;
        bool quadratic;
    };
    // The sizes from 30 up fit the square root of n, rounded and then raised to an odd number: 31
    // gives 5.57, then 6, then 7, while 30 gives 5.48 and stays at 5. A window never exceeds n, as
    // the case of 4 shows, and 30 rows still use a line where 31 use a quadratic.
    for (const Case& c : std::vector<Case>{{30, 5, false},
                                           {31, 7, true},
                                           {56, 7, true},
                                           {57, 9, true},
                                           {100, 11, true},
                                           {132, 11, true},
                                           {144, 13, true},
                                           {1000, 33, true},
                                           {4, 4, false},
                                           {0, 0, false}}) {
        const auto pHat = Smooth::GetHatMatrix(c.n);
        ASSERT_EQ(pHat->SizeRows(), c.window) << c.n;
        // With no rows there is nothing to compare, and a matrix of window 0 need not be asked for
        // again.
        if (c.window == 0)
            continue;
        const auto pExpected = Smooth::GetHatMatrix(c.window, c.quadratic);
        for (int i = 1; i <= c.window; ++i)
            EXPECT_EQ(ToStd((*pHat)[i]), ToStd((*pExpected)[i])) << c.n;
    }
    // The smallest step is the range over 1000 n, here 100 / (1000 * 10) = 0.01. With the flag set
    // the divisor is 50 n, giving 0.2. Swapping start and end gives the same positive number.
    EXPECT_FLOAT_EQ(Smooth::GetAbsMinMaturityIncrement(0, 100, 10, false), 0.01f);
    EXPECT_FLOAT_EQ(Smooth::GetAbsMinMaturityIncrement(0, 100, 10, true), 0.2f);
    EXPECT_FLOAT_EQ(Smooth::GetAbsMinMaturityIncrement(100, 0, 10, false), 0.01f);
}

TEST(Smooth, InterpolateCases)
{
    struct Case
    {
        std::vector<float> values;
        float start;
        float end;
        int direction;
        std::vector<float> expected;
    };
    // In the first case the outer gaps follow the slope between the first and last known values,
    // (6 - 3) / 3 = 1. In the second the known values rise while the direction is -1, so the outer
    // gaps repeat the nearest known value instead; the inner gap is still filled with 5.
    const std::vector<Case> cases = {
        {{M, M, 3, 4, M, 6, M}, 0, 10, 1, {1, 2, 3, 4, 5, 6, 7}},
        {{M, M, 3, 4, M, 6, M}, 10, 0, -1, {3, 3, 3, 4, 5, 6, 6}},
        // nothing known: a ramp of (end - start) / n ending at end
        {{M, M, M, M}, 0, 8, 1, {2, 4, 6, 8}},
        // only the first known: the ramp from it
        {{5, M, M}, 0, 6, 1, {5, 7, 9}},
        // one known value strictly inside: the ramp through it, never a -99 slope
        {{M, 4, M, M}, 0, 4, 1, {3, 4, 5, 6}},
        {{M, 4, M, M}, 4, 0, -1, {5, 4, 3, 2}},
        // the last known only
        {{M, M, 9}, 0, 3, 1, {7, 8, 9}},
        // fewer than two values: unchanged
        {{M}, 0, 1, 1, {M}},
        // an inner gap is filled from the left, each step a share of what is
        // left to the next known value (single precision)
        {{28.84287f, M, M, -19.680517f}, 10, 0, -1, {28.84287f, 12.6684074f, -3.50605392f, -19.680517f}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const auto out = OnArray(c.values, [&](float* v, int n) { Interpolate(v, n, c.start, c.end, c.direction); });
        // The comparison is exact, so the order of the float operations matters. In the last case
        // the first step is (-19.680517 - 28.84287) / 3, and the next is half of what then
        // remains.
        EXPECT_EQ(out, c.expected) << "case " << k;
    }
}

TEST(Smooth, SmoothPhaseCases)
{
    const auto pHat5 = Smooth::GetHatMatrix(5, false);
    auto smooth = [&](std::vector<float> v, float start, float end, const NCDataMatrix<float>* pHat) {
        v.insert(v.begin(), 0.0f);
        // The output starts as 123, so an element that SmoothPhase failed to write would show up
        // in the comparisons.
        std::vector<float> out(v.size(), 123.0f);
        SmoothPhase(v.data(), out.data(), static_cast<int>(v.size()) - 1, start, end, pHat, false);
        return std::vector<float>(out.begin() + 1, out.end());
    };
    // 5 then 4 against the range 0..10: raised, then fitted by the 2 x 2 line
    const auto two = smooth({5, 4}, 0, 10, pHat5.get());
    // The two results lie 0.005 apart, which is the smallest step 10 / (1000 * 2) for two rows.
    EXPECT_FLOAT_EQ(two[0], 5.0025f);
    EXPECT_FLOAT_EQ(two[1], 5.0075f);
    // steps that all reach the increment: unchanged, gaps filled
    EXPECT_EQ(smooth({1, 2, M, 4, 5, 6}, 0, 10, pHat5.get()), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // all missing stays missing; leading missing stay missing
    EXPECT_EQ(smooth({M, M, M}, 0, 10, pHat5.get()), (std::vector<float>{M, M, M}));
    const auto lead = smooth({M, M, M, 4, 4, 4, 7, 8, 9, 10}, 0, 10, pHat5.get());
    EXPECT_EQ(lead[0], M);
    EXPECT_EQ(lead[2], M);
    // Index 3 holds the first known value, so index 4 is the first with a known neighbour to its
    // left. The factor 0.999 leaves room for single precision rounding.
    for (size_t i = 4; i < lead.size(); ++i)
        EXPECT_GE(lead[i] - lead[i - 1], Smooth::GetAbsMinMaturityIncrement(1, 10, 10, false) * 0.999f) << i;
    // equal start and end: a range of n upwards (the values fall, so the
    // increment comes from the range)
    const auto flat = smooth({3, 3, 3, 3, 3, 2.5f}, 2, 2, pHat5.get());
    for (size_t i = 1; i < flat.size(); ++i)
        EXPECT_GT(flat[i], flat[i - 1]);
    // a falling range: every step falls by at least the increment
    const auto down = smooth({10, 9, 9, 9, 7, 6, 6, 4}, 10, 0, pHat5.get());
    // The increment is taken from the first and last values, 10 and 4, over 8 rows: 6 / 8000 =
    // 0.00075. It is positive, hence the minus sign in the check of a falling phase.
    const float d = Smooth::GetAbsMinMaturityIncrement(10, 4, 8, false);
    for (size_t i = 1; i < down.size(); ++i)
        EXPECT_LE(down[i] - down[i - 1], -d * 0.999f) << i;
    // A single value has no neighbour to keep a step from, so it passes through unchanged.
    EXPECT_EQ(smooth({7}, 0, 10, pHat5.get()), (std::vector<float>{7}));
}

TEST(Smooth, SmoothVectorKeepsStepsAndIsTheSameForAllThreadCounts)
{
    // A fixed seed keeps the generated segments the same from run to run, so a failure can be
    // repeated.
    std::mt19937 rng(34105);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    std::uniform_int_distribution<int> len(2, 60);
    std::vector<float> values;
    std::vector<int> starts;
    for (int s = 0; s < 300; ++s) {
        // Starts are 1-based positions in the joined vector, taken before the segment's own values
        // are appended.
        starts.push_back(static_cast<int>(values.size()) + 1);
        const int n = len(rng);
        for (int i = 0; i < n; ++i)
            values.push_back(static_cast<float>(i) * 0.5f + noise(rng));
        if (s % 7 == 0)
            values[values.size() - static_cast<size_t>(n)] = M; // a leading gap
        // The second last row is blanked only when n > 3; in a segment of two rows it would be the
        // first row and so a leading gap.
        if (s % 5 == 0 && n > 3)
            values[values.size() - 2] = M; // an inner gap
    }
    NCIntVector beginnings(static_cast<int>(starts.size()), 0);
    for (size_t k = 0; k < starts.size(); ++k)
        beginnings(static_cast<int>(k + 1)) = starts[k];
    const NCDataVector<float> v = Vec(values);
    const auto pHat = Smooth::GetHatMatrix(30);
    // The threading switch outlives this test, so its state is noted here and put back after both
    // runs.
    const bool bWasOn = NCMultiThreading::ThreadingControl::IsThreadingOn();
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(false);
    const auto one = Smooth::SmoothVector(&v, &beginnings, 0, 30, pHat.get(), false);
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(true);
    const auto all = Smooth::SmoothVector(&v, &beginnings, 0, 30, pHat.get(), false);
    NCMultiThreading::ThreadingControl::SetThreadingIsOn(bWasOn);
    ASSERT_EQ(one->Size(), v.Size());
    // Compares bytes, not values within a tolerance: the split of work over threads must not alter
    // a single bit. The data starts at buffer slot 1.
    EXPECT_EQ(std::memcmp(one->GetBuffer() + 1, all->GetBuffer() + 1, sizeof(float) * values.size()), 0);
    EXPECT_EQ(ToStd(v), values) << "the input is not changed";
    for (int k = 1; k <= beginnings.Size(); ++k) {
        const int first = beginnings[k];
        // The last segment has no following start, so it ends at the size plus one; next is
        // exclusive in both cases.
        const int next = k < beginnings.Size() ? beginnings[k + 1] : v.Size() + 1;
        EXPECT_EQ((*one)[first] == M, v[first] == M) << "segment " << k;
        for (int i = first + 1; i < next; ++i) {
            // A missing left neighbour belongs to a leading gap, where no step is defined.
            if ((*one)[i - 1] == M)
                continue;
            // The smallest step depends on the length of the segment, not of the whole vector: 60
            // rows in the range 0..30 require 30 / 60000 = 0.0005, less one percent for rounding.
            EXPECT_GE((*one)[i] - (*one)[i - 1], 30.0f / (1000.0f * static_cast<float>(next - first)) * 0.99f)
                << "segment " << k << " row " << i;
        }
    }
    // Null beginnings are accepted and the result has the size of the input; an empty vector gives
    // an empty result.
    EXPECT_EQ(Smooth::SmoothVector(&v, nullptr, 0, 30, pHat.get(), false)->Size(), v.Size());
    const NCDataVector<float> empty;
    EXPECT_EQ(Smooth::SmoothVector(&empty, nullptr, 0, 1, pHat.get(), false)->Size(), 0);
    const NCIntVector bad{1, 99999};
    // A segment start beyond the end of the vector is refused with an exception rather than cut to
    // fit.
    EXPECT_THROW(Smooth::SmoothVector(&v, &bad, 0, 1, pHat.get(), false), NCInternalError);
}

namespace
{
// Supplies class names of the test's choosing. The sets of class numbers used with it count from
// 1, so {3} stands for the third name.
struct ClassProject : TestProject
{
    const std::vector<std::string>& GetClassNames() const override { return mClasses; }
    std::vector<std::string> mClasses;
};

// One batch of phases A (3 rows) and B (2 rows), or two batches without phases.
std::shared_ptr<NCDataSet> BatchDataSet(const std::shared_ptr<TestProject>& project, bool bPhases)
{
    auto& obs = project->GetObservations();
    obs.AddSecondaryID("$BatchID");
    obs.SetRawBatchID(2);
    obs.AddSecondaryID("$PhaseID");
    // The phase role is set only when phases are wanted. Without it the last two rows belong to
    // batch B2, so in both forms the index has to start again at row 4.
    if (bPhases)
        obs.SetRawPhaseID(3);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"B1", "A"}, {"B1", "A"}, {"B1", "A"}, {bPhases ? "B1" : "B2", "B"}, {bPhases ? "B1" : "B2", "B"}};
    ObservationInfoVector infos;
    for (size_t r = 0; r < rows.size(); ++r)
        infos.push_back(project->AddObservation({'o' + std::to_string(r + 1), rows[r].first, rows[r].second}));
    const auto ids = project->AddNumberedVariables(1);
    NCDataMatrix<float> values(5, 1, 1.0f);
    return NCDataSet::Create(project, "D", 1, &values, std::move(infos), &ids, {1}, {1}, nullptr);
}

// Relies on the inserted column being the last variable of the dataset; before the insertion this
// would return an ordinary variable.
const VariableInfo& TimeInfo(const TestProject& project, const NCDataSet& ds)
{
    return *project.GetVariables().GetVariableInfo(ds.GetVarIDs()[ds.SizeVariables()]);
}
} // namespace

TEST(Smooth, DollarTimeRunsWithinPhasesAndIsMadeOnce)
{
    for (bool bPhases : {true, false}) {
        auto project = TestProject::Make();
        auto ds = BatchDataSet(project, bPhases);
        BatchImportSettings settings;
        ASSERT_TRUE(Smooth::CreateAndInsert_DollarTime(ds, &settings));
        ASSERT_EQ(ds->SizeVariables(), 2);
        const auto column = ds->GetData(false, nullptr).GetColumn(2);
        // The index counts from 0 and restarts at the second phase or batch.
        EXPECT_EQ(ToStd(column), (std::vector<float>{0, 1, 2, 0, 1})) << bPhases;
        const VariableInfo& info = TimeInfo(*project, *ds);
        EXPECT_EQ(info.GetUserID(1), "$Time");
        EXPECT_EQ(info.GetSecondText(), "IndexByPhase(0)");
        EXPECT_EQ(info.GetBlock(), 1) << "no other Y variable: an included Y variable";
        EXPECT_TRUE(info.GetClasses().empty());
        // The second call reports success too, but must find the existing column instead of adding
        // another.
        ASSERT_TRUE(Smooth::CreateAndInsert_DollarTime(ds, &settings));
        EXPECT_EQ(ds->SizeVariables(), 2) << "one column when called twice";
    }
}

TEST(Smooth, DollarTimeServesTheClassesWithoutAYVariable)
{
    struct Case
    {
        std::vector<std::set<std::int32_t>> yClasses; // one included Y variable each
        int block;
        std::set<std::int32_t> classes;
    };
    // With Y variables for classes 1 and 2, class 3 is left without one, so $Time becomes a Y
    // variable for class 3 alone. When the classes are covered, by number or by a Y variable with
    // an empty class set, its block is 3. With no Y variable it serves as Y without a class limit.
    const std::vector<Case> cases = {
        {{{1}, {2}}, 1, {3}},
        {{{1, 2, 3}}, 3, {}},
        {{{}}, 3, {}}, // a Y variable of every class
        {{}, 1, {}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        auto project = std::make_shared<ClassProject>();
        project->mClasses = {"c1", "c2", "c3"};
        auto ds = BatchDataSet(project, true);
        for (const auto& classes : cases[k].yClasses) {
            const unsigned int id = project->GenerateUniqueID();
            auto* pY = project->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>('y' + std::to_string(id), id, "", -1, -1,
                                                           VariableInfo::REGULAR_VARIABLE),
                nullptr);
            pY->SetBlock(VariableInfo::Y_BLOCK);
            pY->SetClasses(classes);
        }
        BatchImportSettings settings;
        // Series 3 is where BatchDataSet puts the phase identifier, after the primary and the
        // batch.
        settings.miPhaseSeries = 3;
        ClassInfoVector phases;
        phases.push_back(std::make_shared<ClassInfo>("A"));
        auto withMaturity = std::make_shared<ClassInfo>("B");
        // 101 is the one variable that BatchDataSet creates, so phase B already has a maturity
        // variable and must keep it.
        withMaturity->SetMaturityID(101u);
        phases.push_back(withMaturity);
        settings.SetDefaultClassInfoVector(&phases);
        ASSERT_TRUE(Smooth::CreateAndInsert_DollarTime(ds, &settings));
        const VariableInfo& info = TimeInfo(*project, *ds);
        EXPECT_EQ(info.GetBlock(), cases[k].block) << "case " << k;
        EXPECT_EQ(info.GetClasses(), cases[k].classes) << "case " << k;
        const ClassInfoVector& held = *settings.GetDefaultClassInfoVector();
        EXPECT_EQ(held[0]->GetMaturityID(), info.GetUniqueID()) << "the phase without a maturity variable takes it";
        EXPECT_EQ(held[1]->GetMaturityID(), 101u);
        // In a phase that keeps its own maturity variable, $Time is excluded.
        EXPECT_FALSE(held[1]->IsIncluded(info.GetUniqueID()));
    }
}

TEST(Smooth, DollarTimeNeedsBatchDataOfALiveProject)
{
    auto project = TestProject::Make();
    ObservationInfoVector infos;
    infos.push_back(project->AddObservation({"o1"}));
    const auto ids = project->AddNumberedVariables(1);
    NCDataMatrix<float> values(1, 1, 1.0f);
    auto ds = NCDataSet::Create(project, "Plain", 1, &values, std::move(infos), &ids, {1}, {1}, nullptr);
    // The dataset has neither a batch role nor batch identifiers, and null settings do not stop
    // the check from being reached.
    EXPECT_THROW(Smooth::CreateAndInsert_DollarTime(ds, nullptr), NCError);
    // Gives up the test's reference to the project while the dataset lives on; the call must then
    // end in NCError.
    project.reset();
    EXPECT_THROW(Smooth::CreateAndInsert_DollarTime(ds, nullptr), NCError);
}
