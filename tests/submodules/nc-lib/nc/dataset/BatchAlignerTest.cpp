/*
 * Checks how batches of different length are brought onto one common maturity grid. All batches
 * lie end to end in one vector, and a second vector gives the 1-based index where each begins; a
 * batch ends just before the next beginning or at the last value. The static estimates of start,
 * end and grid size come first, then Init, which builds a grid from such a pool or takes a ready
 * one, then Align, which interpolates a run onto that grid. Expected results are literals, a text
 * file of reference cases and stored binary records; -99 marks a missing entry.
 */
#include <gtest/gtest.h>

#include "nc/dataset/BatchAligner.h"
#include "nc/util/NCError.h"

namespace
{
// Element 1 receives the first literal because i is raised before each write, in step with the
// 1-based beginnings used by the tests.
NCDataVector<float> Values(std::initializer_list<float> v)
{
    NCDataVector<float> out(static_cast<int>(v.size()));
    int i = 0;
    for (float f : v)
        out(++i, f);
    return out;
}
} // namespace

TEST(BatchAligner, MedianStartEndAndGridSize)
{
    // runs: [0 1 2] [-99 5 6 7] [3] [1 2]
    const auto v = Values({0, 1, 2, -99, 5, 6, 7, 3, 1, 2});
    const NCIntVector b{1, 4, 8, 9};
    // starts 0, 5, (none for the single run), 1 -> median 1
    EXPECT_EQ(BatchAligner::GetMedianStartPoint(&v, &b), 1.0f);
    // ends 2, 7, missing, 2 -> 2
    EXPECT_EQ(BatchAligner::GetMedianEndPoint(&v, &b), 2.0f);
    // lengths 3, 4, 1, 2 -> sorted 1 2 3 4, element 2 = 2; average 10 / 4 = 2
    bool inc = false;
    EXPECT_EQ(BatchAligner::EstimateTimeMaturityVectorSize(&v, &b, &inc), 2);
    EXPECT_TRUE(inc);

    // more than half the last values missing: the last present ones
    const auto w = Values({1, 4, -99, 2, 6, -99, 3, 9});
    // The runs are [1 4 -99], [2 6 -99] and [3 9]. Two of the three final values are missing, so
    // the last present ones 4, 6 and 9 are taken, with median 6.
    const NCIntVector c{1, 4, 7};
    EXPECT_EQ(BatchAligner::GetMedianEndPoint(&w, &c), 6.0f);
    const NCIntVector one{1};
    EXPECT_EQ(BatchAligner::EstimateTimeMaturityVectorSize(&w, &one), 8);

    // Without batches there is no median to take, and a beginning of 12 points past the 8 values;
    // both end in an exception instead of a number.
    const NCIntVector none;
    EXPECT_THROW(BatchAligner::GetMedianStartPoint(&w, &none), NCError);
    const NCIntVector outside{1, 12};
    EXPECT_THROW(BatchAligner::GetMedianEndPoint(&w, &outside), NCError);
}

// ---- grid and alignment ------------------------------------------------------------------------

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BatchRecordTestUtil.h"
#include "ThrownError.h"

namespace
{
struct AlignerCase
{
    std::string name;
    bool median = false;
    bool flat = false;
    NCDataVector<float> maturity;
    NCIntVector beginnings;
    NCDataVector<float> grid;
    NCDataVector<float> data;
    // Batch first, then grid point, both counted from 0 unlike the library vectors; the test needs
    // these rows only where flat is set.
    std::vector<std::vector<double>> aligned;
};

// The first word of a line says what the rest holds. A case line opens an entry and later lines
// fill the newest one, so it has to come before them; other tags are skipped. If the file can't be
// opened the result is empty, which the caller's count check then stops on.
std::vector<AlignerCase> ReadAlignerCases()
{
    std::ifstream in(BatchRecords::DataPath("aligner_cases.txt"));
    EXPECT_TRUE(in.good());
    std::vector<AlignerCase> cases;
    std::string line;
    // Parses a count and then that many numbers. d starts at 0 for each, so a line that ends early
    // yields zeros.
    auto floats = [](std::istringstream& ls) {
        int n = 0;
        ls >> n;
        NCDataVector<float> v(n);
        for (int i = 1; i <= n; ++i) {
            double d = 0;
            ls >> d;
            v(i, static_cast<float>(d));
        }
        return v;
    };
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "case") {
            cases.emplace_back();
            int m = 0, f = 0;
            ls >> cases.back().name >> m >> f;
            cases.back().median = m != 0;
            cases.back().flat = f != 0;
        } else if (tag == "maturity") {
            cases.back().maturity = floats(ls);
        } else if (tag == "grid") {
            cases.back().grid = floats(ls);
        } else if (tag == "data") {
            cases.back().data = floats(ls);
        } else if (tag == "beginnings") {
            int n = 0;
            ls >> n;
            NCIntVector b(n, 0);
            for (int i = 1; i <= n; ++i)
                ls >> b(i);
            cases.back().beginnings = b;
        } else if (tag == "aligned") {
            // The table rows follow on lines of their own and are consumed here, so the outer loop
            // doesn't take them for tags. Reusing line is fine because ls holds its own copy.
            int rows = 0, cols = 0;
            ls >> rows >> cols;
            for (int r = 0; r < rows; ++r) {
                std::getline(in, line);
                std::istringstream rs(line);
                std::vector<double> row(static_cast<size_t>(cols));
                for (double& d : row)
                    rs >> d;
                cases.back().aligned.push_back(row);
            }
        }
    }
    return cases;
}

BatchAligner OnGrid(std::initializer_list<float> grid, bool flat)
{
    BatchAligner a;
    a.Init(Values(grid), flat);
    return a;
}

// Element 1 sits at offset 1 of the buffer, so the range runs from there up to, but not including,
// offset Size() + 1.
std::vector<float> ToStd(const NCDataVector<float>& v)
{
    return std::vector<float>(v.GetBuffer() + 1, v.GetBuffer() + 1 + v.Size());
}
} // namespace

TEST(BatchAligner, GridsAndFlatAlignmentsEqualTheReference)
{
    const auto cases = ReadAlignerCases();
    ASSERT_EQ(cases.size(), 12u);
    for (const AlignerCase& c : cases) {
        SCOPED_TRACE(c.name + (c.median ? " median" : "") + (c.flat ? " flat" : ""));
        BatchAligner a;
        a.Init(&c.maturity, &c.beginnings, c.median, c.flat);
        const NCDataVector<float>* pGrid = a.GetTimeMaturityVector();
        ASSERT_NE(pGrid, nullptr);
        ASSERT_EQ(pGrid->Size(), c.grid.Size());
        // Falling, the pick among the missing maturities (they sort last)
        // is a missing grid point, unless the median end replaces it.
        for (int i = 1; i <= pGrid->Size(); ++i)
            EXPECT_FLOAT_EQ((*pGrid)[i], c.grid[i]) << i;
        // For the falling case the missing end point is expected in three of the four flag
        // settings; only median with open ends puts a real maturity there.
        EXPECT_EQ((*pGrid)[pGrid->Size()] == -99.0f, c.name == "falling" && !(c.median && !c.flat));
        EXPECT_EQ(a.IsIncreasing(), c.name != "falling");
        if (!c.flat)
            continue;
        ASSERT_EQ(c.aligned.size(), static_cast<size_t>(c.beginnings.Size()));
        for (int b = 1; b <= c.beginnings.Size(); ++b) {
            const int first = c.beginnings[b];
            // One past the batch's last index; for the last batch that is Size() + 1, so end -
            // first is the length in both branches.
            const int end = b < c.beginnings.Size() ? c.beginnings[b + 1] : c.maturity.Size() + 1;
            NCDataVector<float> out(pGrid->Size(), 0.0f);
            // The pointers must address the batch's first value, hence buffer plus its 1-based
            // index. The output needs the grid's length beforehand, since Align refuses another
            // size.
            a.Align(c.data.GetBuffer() + first, c.maturity.GetBuffer() + first, end - first, out);
            for (int i = 1; i <= out.Size(); ++i)
                EXPECT_NEAR(out[i], c.aligned[static_cast<size_t>(b - 1)][static_cast<size_t>(i - 1)], 2e-4)
                    << "batch " << b << " point " << i;
        }
    }
}

TEST(BatchAligner, GridSizeAndRepeatedOrMissingPicks)
{
    // Four batches of 10, 10, 10 and 50: median 10, average 20.
    NCDataVector<float> m(80);
    NCIntVector b{1, 11, 21, 31};
    for (int i = 1; i <= 80; ++i)
        m(i, static_cast<float>(i));
    // The estimate follows the median 10; the one batch of 50 would otherwise pull the grid up to
    // the average of 20.
    EXPECT_EQ(BatchAligner::EstimateTimeMaturityVectorSize(&m, &b), 10);

    // Many equal values give one grid point each.
    const auto flatPool = Values({1, 1, 1, 1, 2, 1, 1, 1, 1, 2});
    const NCIntVector halves{1, 6};
    BatchAligner a;
    a.Init(&flatPool, &halves, false, true);
    EXPECT_EQ(ToStd(*a.GetTimeMaturityVector()), (std::vector<float>{1, 2}));

    // Falling batches whose missing maturities sort last: the first pick that
    // lands on them is a missing grid point, where nothing is aligned.
    const auto falling = Values({5, 4, 3, 2, -99, 5, 4, 3, 2, -99});
    const NCIntVector two{1, 6};
    BatchAligner d;
    d.Init(&falling, &two, false, false);
    EXPECT_FALSE(d.IsIncreasing());
    EXPECT_EQ(ToStd(*d.GetTimeMaturityVector()), (std::vector<float>{5, 4, 3, 2, -99}));
    const auto trajectory = Values({50, 40, 30, 20});
    const auto run = Values({5, 4, 3, 2});
    // The run has no fifth maturity. The first four grid points match it exactly and return its
    // values, and the missing fifth point gives -99.
    std::unique_ptr<NCDataVector<float>> pAligned(d.Align(trajectory, run));
    EXPECT_EQ(ToStd(*pAligned), (std::vector<float>{50, 40, 30, 20, -99}));
    // Rising, the same missing values sort first and make no grid point.
    const auto risingWithGaps = Values({-99, 2, 3, 4, 5, -99, 2, 3, 4, 5});
    BatchAligner u;
    u.Init(&risingWithGaps, &two, false, true);
    EXPECT_EQ(ToStd(*u.GetTimeMaturityVector()), (std::vector<float>{2, 3, 4, 5}));

    // No median: the furthest last maturity is appended with open ends.
    // sizes 4, 4, 7: grid 4 picks at 1, 4, 8, 12 of the 15 sorted values
    const auto rising = Values({0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 9});
    const NCIntVector r{1, 5, 9};
    BatchAligner e;
    e.Init(&rising, &r, false, false);
    EXPECT_EQ(ToStd(*e.GetTimeMaturityVector()), (std::vector<float>{0, 1, 2, 4, 9}));
    BatchAligner f;
    f.Init(&rising, &r, false, true);
    EXPECT_EQ(ToStd(*f.GetTimeMaturityVector()), (std::vector<float>{0, 1, 2, 4}));
}

namespace
{
// 0, f, 2f, ... (n values).
std::vector<float> Range(int n, float f)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<float>(i) * f);
    return v;
}
} // namespace

TEST(BatchAligner, AlignCasesWithAndWithoutFlatEnds)
{
    struct Case
    {
        std::vector<float> grid;
        std::vector<float> maturity;
        std::vector<float> values;
        bool flat;
        std::vector<float> expected;
    };
    const float M = -99.0f;
    // In the first row grid point 2 lies between maturities 1 and 2.5, giving 20 + 15 * (2 - 1) /
    // 1.5 = 30. Point 3 is the first one past the run's end at 2.5 and still takes 35, while point
    // 4 is missing unless ends are flat. Where the run ends exactly on a grid point, as in the
    // third row, the very next point is already missing. For a repeated maturity the first of its
    // values is used.
    const std::vector<Case> cases = {
        {{0, 1, 2, 3, 4}, {0, 1, 2.5f}, {10, 20, 35}, false, {10, 20, 30, 35, M}},
        {{0, 1, 2, 3, 4}, {0, 1, 2.5f}, {10, 20, 35}, true, {10, 20, 30, 35, 35}},
        {{0, 1, 2, 3}, {0, 1, 2}, {10, 20, 30}, false, {10, 20, 30, M}},
        {{-1, 0, 1, 2}, {0, 1, 2.5f}, {10, 20, 35}, false, {M, 10, 20, 30}},
        {{-1, 0, 1, 2}, {0, 1, 2.5f}, {10, 20, 35}, true, {10, 10, 20, 30}},
        // a constant maturity: the mean of the first two values, no division by zero
        {{1, 2, 3}, {2, 2, 2}, {4, 6, 9}, false, {M, 5, M}},
        // a missing value inside is bridged
        {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, M, M, 30}, true, {0, 10, 20, 30}},
        // one non-missing maturity: all missing
        {{0, 1, 2}, {M, 1, M}, {1, 2, 3}, true, {M, M, M}},
        // falling maturity on a falling grid
        {{3, 2, 1, 0}, {3, 2, 1, 0}, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
        // equal neighbours are monotone
        {{1, 2, 3}, {1, 2, 2, 3}, {1, 2, 4, 5}, true, {1, 2, 5}},
        // a grid that turns back: each point is found among all maturities
        {{0, 3, 0.5f, 3}, {0, 1, 2, 3}, {0, 10, 20, 30}, false, {0, 30, 5, 30}},
        // grid points far apart among many maturities
        {{0, 50, 98.5f}, Range(100, 1), Range(100, 2), false, {0, 100, 197}},
        {{0, 50, 98.5f}, Range(100, 1), Range(100, 2), true, {0, 100, 197}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        BatchAligner a;
        NCDataVector<float> grid(static_cast<int>(c.grid.size()));
        grid.SetRange(1, c.grid.data(), grid.Size());
        a.Init(grid, c.flat);
        // The fill of 7 occurs in no expected row, so a grid point that Align leaves unwritten
        // shows up.
        NCDataVector<float> out(grid.Size(), 7.0f);
        a.Align(c.values.data(), c.maturity.data(), static_cast<int>(c.values.size()), out);
        EXPECT_EQ(ToStd(out), c.expected) << "case " << k;
        int missing = 0;
        // The vector reports its own count of missing values, which must agree with the -99
        // entries; the first row has one.
        for (float v : c.expected)
            missing += v == M ? 1 : 0;
        EXPECT_EQ(out.GetNumMisVal(), missing) << "case " << k;
    }
}

TEST(BatchAligner, ErrorsAndContainerForms)
{
    BatchAligner a = OnGrid({0, 1, 2}, false);
    // The step from 3 to 2 breaks the order. This must be found before anything is written, so
    // that the output keeps its fives.
    const std::vector<float> m{1, 3, 2};
    const std::vector<float> v{1, 2, 3};
    NCDataVector<float> out(3, 5.0f);
    EXPECT_EQ(ThrownText<NCError>([&] { a.Align(v.data(), m.data(), 3, out); }),
              "Data can not be aligned since the maturity isn't monotone.");
    EXPECT_EQ(ToStd(out), (std::vector<float>{5, 5, 5})) << "left as it was";

    // Sizes that don't fit raise NCInternalError: an output of 2 for a grid of 3, 2 values against
    // 3 maturities, a result matrix of 2 rows for 3 grid points, and 3 data rows against 2
    // maturities.
    NCDataVector<float> wrong(2);
    EXPECT_THROW(a.Align(v.data(), m.data(), 3, wrong), NCInternalError);
    EXPECT_THROW(a.Align(Values({1, 2}), Values({1, 2, 3})), NCInternalError);
    NCDataMatrix<float> data(3, 2, 1.0f);
    NCDataMatrix<float> small(2, 2);
    EXPECT_THROW(a.Align(data, Values({0, 1, 2}), small), NCInternalError);
    EXPECT_THROW(a.Align(data, Values({0, 1})), NCInternalError);
    BatchAligner none;
    EXPECT_THROW(none.Align(Values({1}), Values({1})), NCInternalError);
    const auto values = Values({1, 2});
    const NCIntVector outside{1, 5};
    EXPECT_THROW(BatchAligner::GetLastMaturity(&values, &outside, false, true), NCInternalError);
    // A last batch that would begin after the last value.
    const NCIntVector pastTheEnd{1, 3};
    // The text of the invariant is checked as well as the type, hence the explicit try. With two
    // values and a last beginning of 3, the condition 2 >= 3 fails.
    try {
        BatchAligner::GetMedianStartPoint(&values, &pastTheEnd);
        ADD_FAILURE() << "a batch beginning after the values";
    } catch (const NCInternalError& e) {
        EXPECT_NE(e.GetInvariantText().find("nSize >= rBeginnings[rBeginnings.size()]"), std::string::npos)
            << e.GetInvariantText();
    }

    // Each column is resampled over the maturity shared by the rows. Point 0.5 is midway between 1
    // and 2 in column 1, giving 1.5; point 1.5 is midway between 20 and 30 in column 2, giving 25.
    NCDataMatrix<float> two(3, 2);
    for (int r = 1; r <= 3; ++r) {
        two(r, 1, static_cast<float>(r));
        two(r, 2, static_cast<float>(10 * r));
    }
    const auto aligned = OnGrid({0.5f, 1.5f}, true).Align(two, Values({0, 1, 2}));
    ASSERT_EQ(aligned->SizeRows(), 2);
    EXPECT_FLOAT_EQ((*aligned)[1][1], 1.5f);
    EXPECT_FLOAT_EQ((*aligned)[2][2], 25.0f);
    // The aligner is a temporary that is gone after this statement, so the result must not depend
    // on it.
    const auto one = OnGrid({0.5f, 1.5f}, true).Align(Values({1, 2, 3}), Values({0, 1, 2}));
    EXPECT_EQ(ToStd(*one), (std::vector<float>{1.5f, 2.5f}));
}

TEST(BatchAligner, LastMaturityLongBatchesAndCopies)
{
    // batches: [0 .. 4], [0 .. 5 with the last missing], [0 .. 20], [3]
    const auto m = Values({0, 2, 4, 0, 5, -99, 0, 10, 20, 3});
    const NCIntVector b{1, 4, 7, 10};
    // The last flag gives the direction: rising takes the largest end, 20, and falling the
    // smallest, 4. Neither the -99 end of batch 2 nor the lone 3 counts, though both are below 4.
    EXPECT_EQ(BatchAligner::GetLastMaturity(&m, &b, false, true), 20.0f);
    EXPECT_EQ(BatchAligner::GetLastMaturity(&m, &b, false, false), 4.0f);
    EXPECT_EQ(BatchAligner::GetLastMaturity(&m, &b, true, true), BatchAligner::GetMedianEndPoint(&m, &b));
    // A batch of one value has no end of its own, so the answer is the missing value.
    const auto lone = Values({3});
    const NCIntVector first{1};
    EXPECT_EQ(BatchAligner::GetLastMaturity(&lone, &first, false, true), -99.0f);

    // durations 4, 20, 0 (the missing end has none): median 4, 20 > 6, at most 4 / 2
    EXPECT_EQ(BatchAligner::HasLongBatches(&m, &b, false), 1);
    EXPECT_EQ(BatchAligner::HasLongBatches(&m, &b, true), 0);
    const auto even = Values({0, 5, 0, 5, 0, 6});
    const NCIntVector e{1, 3, 5};
    EXPECT_EQ(BatchAligner::HasLongBatches(&even, &e, false), 0);

    BatchAligner a = OnGrid({4, 3, 2}, false);
    EXPECT_FALSE(a.IsIncreasing());
    // Both copies are taken before a gets a new grid; if they shared it, they would show 0, 1
    // below.
    BatchAligner copy(a);
    BatchAligner assigned;
    assigned = a;
    a.Init(Values({0, 1}), true);
    EXPECT_EQ(ToStd(*copy.GetTimeMaturityVector()), (std::vector<float>{4, 3, 2}));
    EXPECT_EQ(ToStd(*assigned.GetTimeMaturityVector()), (std::vector<float>{4, 3, 2}));
    EXPECT_FALSE(copy.IsIncreasing());
    EXPECT_FALSE(assigned.IsFlatEnd());
    EXPECT_NE(copy.GetTimeMaturityVector(), assigned.GetTimeMaturityVector());
    BatchAligner empty;
    BatchAligner emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetTimeMaturityVector(), nullptr);
    EXPECT_FALSE(empty.IsFlatEnd());
}

TEST(BatchAligner, StreamsEqualTheStoredLayouts)
{
    // a ready grid with a missing end point still reads and writes
    BatchAligner read;
    ASSERT_TRUE(BatchRecords::Read(read, BatchRecords::Golden("aligner_v3_grid.bin")));
    EXPECT_EQ(ToStd(*read.GetTimeMaturityVector()), (std::vector<float>{0, 1.5f, 3, -99}));
    // The present points rise from 0 to 3, yet this grid with its missing end point reports as not
    // increasing.
    EXPECT_FALSE(read.IsIncreasing());
    EXPECT_TRUE(read.IsFlatEnd());
    EXPECT_EQ(BatchRecords::Write(read), BatchRecords::Golden("aligner_v3_grid.bin"));

    BatchAligner empty;
    EXPECT_EQ(BatchRecords::Write(empty), BatchRecords::Golden("aligner_v3_empty.bin"));
    // Starting from a filled aligner shows that reading an empty record drops the old grid and
    // resets the flat flag.
    BatchAligner readEmpty = OnGrid({1, 2}, true);
    ASSERT_TRUE(BatchRecords::Read(readEmpty, BatchRecords::Golden("aligner_v3_empty.bin")));
    EXPECT_EQ(readEmpty.GetTimeMaturityVector(), nullptr);
    EXPECT_FALSE(readEmpty.IsFlatEnd());

    BatchAligner older;
    ASSERT_TRUE(BatchRecords::Read(older, BatchRecords::Golden("aligner_v2_grid.bin")));
    EXPECT_TRUE(older.IsFlatEnd()) << "version 2 had flat ends";
    EXPECT_EQ(ToStd(*older.GetTimeMaturityVector()), (std::vector<float>{2, 4}));

    std::string v1 = BatchRecords::Golden("aligner_v2_grid.bin");
    // Changing the byte at index 9 alters the record's version: 1 and 4 are refused, while 2 and 3
    // are read above.
    v1[2 + 7] = 1;
    BatchAligner refused;
    EXPECT_FALSE(BatchRecords::Read(refused, v1));
    std::string v4 = v1;
    v4[2 + 7] = 4;
    EXPECT_FALSE(BatchRecords::Read(refused, v4));

    BatchRecords::DamageSweep(BatchRecords::Golden("aligner_v3_grid.bin"),
                              [] { return std::make_unique<BatchAligner>(); });
}
