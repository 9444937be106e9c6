// The aligner's resampling against the loop it replaced
// (BatchAlignerReference.h), bit for bit and in the missing counts: one Align
// per run and AlignRuns on one, two and eight threads, on runs with missing
// maturities and values, repeated and nearly equal maturities, maturities
// that are no numbers, values whose line passes through the missing-value
// code, grids built from the runs and grids given (turning back, finer and
// coarser than the runs, on the maturities, with a missing point or a NaN).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BatchAlignerReference.h"
#include "ThrownError.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"

namespace
{
constexpr float kMissing = -99.0f;

// How the runs of a table are drawn.
struct Shape
{
    std::string name;
    bool bFalling = false;
    int iMissingMaturityEvery = 0; // 0: none
    int iMissingValueEvery = 0;
    int iNaNMaturityEvery = 0;
    float fStep = 0.5f;           // maturity steps of 0 to 4 times this
    bool bThroughMissing = false; // values -98 .. -100 along each run
};

struct Table
{
    NCDataVector<float> values;
    NCDataVector<float> maturity;
    NCIntVector beginnings;
};

// Runs of the lengths (an empty run and runs of one and two rows among
// them) drawn as the shape says.
Table MakeTable(const Shape& s)
{
    const std::vector<int> lengths{40, 0, 1, 2, 57, 300, 3, 120, 44, 75, 9, 61, 200, 38, 1, 90, 33};
    int n = 0;
    for (int l : lengths)
        n += l;
    Table t{NCDataVector<float>(n), NCDataVector<float>(n), NCIntVector(static_cast<int>(lengths.size()), 0)};
    std::uint32_t state = 20261230u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    int i = 0;
    for (size_t r = 0; r < lengths.size(); ++r) {
        t.beginnings(static_cast<int>(r) + 1) = i + 1;
        float m = 1.0f + static_cast<float>(next() % 5) * s.fStep;
        for (int k = 0; k < lengths[r]; ++k) {
            ++i;
            m += static_cast<float>(next() % 5) * s.fStep;
            float mi = s.bFalling ? -m : m;
            if (s.iMissingMaturityEvery && next() % s.iMissingMaturityEvery == 0)
                mi = kMissing;
            if (s.iNaNMaturityEvery && next() % s.iNaNMaturityEvery == 0)
                mi = std::nanf("");
            t.maturity(i, mi);
            float v = static_cast<float>(next()) / 7.0f - static_cast<float>(r);
            if (s.bThroughMissing)
                v = lengths[r] > 1 ? -98.0f - 2.0f * static_cast<float>(k) / static_cast<float>(lengths[r] - 1)
                                   : -99.0f;
            if (s.iMissingValueEvery && next() % s.iMissingValueEvery == 0)
                v = kMissing;
            t.values(i, v);
        }
    }
    return t;
}

NCDataVector<float> Vector(const std::vector<float>& v)
{
    NCDataVector<float> out(static_cast<int>(v.size()));
    out.SetRange(1, v.data(), out.Size());
    return out;
}

// The grids of a table: built from its runs (median ends or not, flat ends
// or not) and given ones.
std::vector<BatchAligner> Aligners(const Table& t, const Shape& s)
{
    std::vector<BatchAligner> aligners;
    for (const bool bMedian : {false, true})
        for (const bool bFlat : {false, true}) {
            aligners.emplace_back();
            aligners.back().Init(&t.maturity, &t.beginnings, bMedian, bFlat);
        }
    const float d = s.bFalling ? -1.0f : 1.0f;
    std::vector<std::vector<float>> given;
    // Finer than the runs, from before their starts to past their ends.
    std::vector<float> fine;
    for (int k = 0; k < 900; ++k)
        fine.push_back(d * (0.25f * s.fStep * static_cast<float>(k) - 2.0f));
    given.push_back(fine);
    // Coarser, with repeated points.
    std::vector<float> coarse;
    for (int k = 0; k < 40; ++k)
        coarse.push_back(d * 7.0f * s.fStep * static_cast<float>(k / 2 * 2));
    given.push_back(coarse);
    // On the first run's maturities and a hair beside them.
    std::vector<float> on;
    for (int i = 1; i <= 40; ++i) {
        const float m = t.maturity[i];
        if (m == kMissing || std::isnan(m))
            continue;
        on.push_back(m);
        on.push_back(std::nextafter(m, d * 1.0e9f));
    }
    given.push_back(on);
    // Turning back, with a missing point, with a NaN.
    std::vector<float> back = coarse;
    std::swap(back[5], back[20]);
    given.push_back(back);
    std::vector<float> missing = fine;
    missing[300] = kMissing;
    given.push_back(missing);
    std::vector<float> nan = fine;
    nan[400] = std::nanf("");
    given.push_back(nan);
    for (const std::vector<float>& g : given)
        for (const bool bFlat : {false, true}) {
            aligners.emplace_back();
            aligners.back().Init(Vector(g), bFlat);
        }
    return aligners;
}

struct Expected
{
    std::vector<std::vector<float>> rows; // empty for a refused run
    std::vector<int> missing;
    std::vector<bool> refused;
};

// The replaced loop on each run.
Expected Reference(const BatchAligner& a, const Table& t)
{
    const NCDataVector<float>& grid = *a.GetTimeMaturityVector();
    const int G = grid.Size(), R = t.beginnings.Size(), N = t.values.Size();
    Expected e;
    for (int r = 1; r <= R; ++r) {
        const int b = t.beginnings[r], end = r < R ? t.beginnings[r + 1] : N + 1;
        std::vector<float> row(static_cast<size_t>(G) + 1, kMissing);
        int missing = G;
        bool bRefused = false;
        if (end > b) {
            try {
                missing = BatchAlignerReference::AlignRun(grid.GetBuffer(), G, a.IsIncreasing(), a.IsFlatEnd(),
                                                          t.values.GetBuffer() + b, t.maturity.GetBuffer() + b, end - b,
                                                          row.data());
            } catch (const NCError&) {
                bRefused = true;
            }
        }
        e.rows.emplace_back(row.begin() + 1, row.end());
        e.missing.push_back(missing);
        e.refused.push_back(bRefused);
    }
    return e;
}

bool SameBits(const std::vector<float>& expected, const float* pActual)
{
    return std::memcmp(expected.data(), pActual, sizeof(float) * expected.size()) == 0;
}

void ExpectAlignEqualsReference(const BatchAligner& a, const Table& t, const Expected& e, const std::string& what)
{
    const int G = a.GetTimeMaturityVector()->Size(), R = t.beginnings.Size(), N = t.values.Size();
    for (int r = 1; r <= R; ++r) {
        const int b = t.beginnings[r], end = r < R ? t.beginnings[r + 1] : N + 1;
        NCDataVector<float> out(G, 7.0f);
        const auto k = static_cast<size_t>(r - 1);
        if (e.refused[k]) {
            EXPECT_THROW(a.Align(t.values.GetBuffer() + b, t.maturity.GetBuffer() + b, end - b, out), NCError)
                << what << " run " << r;
            continue;
        }
        a.Align(t.values.GetBuffer() + b, t.maturity.GetBuffer() + b, end - b, out);
        EXPECT_TRUE(SameBits(e.rows[k], out.GetBuffer() + 1)) << what << " run " << r;
        EXPECT_EQ(out.GetNumMisVal(), e.missing[k]) << what << " run " << r;
    }
}

void ExpectRunsEqualReference(const BatchAligner& a, const Table& t, const Expected& e, const std::string& what)
{
    const NCDataMatrix<float> A =
        a.AlignRuns(t.values.GetBuffer(), t.maturity.GetBuffer(), t.values.Size(), t.beginnings);
    ASSERT_EQ(A.SizeRows(), t.beginnings.Size()) << what;
    int missing = 0;
    // Each grid point's missing values over the runs, from the replaced
    // loop's rows.
    std::vector<int> columns(static_cast<size_t>(A.SizeColumns()), 0);
    for (int r = 1; r <= A.SizeRows(); ++r) {
        const auto k = static_cast<size_t>(r - 1);
        EXPECT_TRUE(SameBits(e.rows[k], A[r].GetBuffer() + 1)) << what << " run " << r;
        EXPECT_EQ(A[r].GetNumMisVal(), e.missing[k]) << what << " run " << r;
        missing += e.missing[k];
        for (size_t j = 0; j < e.rows[k].size() && j < columns.size(); ++j)
            columns[j] += e.rows[k][j] == kMissing ? 1 : 0;
    }
    EXPECT_EQ(A.GetNumMisVal(), missing) << what;
    ASSERT_EQ(A.GetColumnMisVal().Size(), A.SizeColumns()) << what;
    for (int j = 1; j <= A.SizeColumns(); ++j)
        EXPECT_EQ(A.GetNumColMisVal(j), columns[static_cast<size_t>(j) - 1]) << what << " point " << j;
}

const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> shapes = {
        {"rising", false, 0, 0, 0, 0.5f, false},
        {"falling", true, 0, 0, 0, 0.5f, false},
        {"missing maturities", false, 23, 0, 0, 0.5f, false},
        {"missing maturities, falling", true, 23, 0, 0, 0.5f, false},
        {"missing values", false, 0, 17, 0, 0.5f, false},
        {"missing maturities and values", true, 23, 17, 0, 0.5f, false},
        {"NaN maturities", false, 0, 0, 29, 0.5f, false},
        {"nearly equal maturities", false, 0, 0, 0, 1.0e-7f, false},
        {"whole steps onto the grid", false, 0, 0, 0, 1.0f, false},
        {"values through the missing code", false, 0, 0, 0, 0.5f, true},
    };
    return shapes;
}
} // namespace

TEST(BatchAlignerBits, AlignAndAlignRunsEqualTheReplacedLoopOnEveryThreadCount)
{
    int nonMissing = 0;
    for (const Shape& s : Shapes()) {
        const Table t = MakeTable(s);
        const std::vector<BatchAligner> aligners = Aligners(t, s);
        for (size_t k = 0; k < aligners.size(); ++k) {
            const BatchAligner& a = aligners[k];
            ASSERT_NE(a.GetTimeMaturityVector(), nullptr);
            ASSERT_GT(a.GetTimeMaturityVector()->Size(), 1) << s.name << " grid " << k;
            const Expected e = Reference(a, t);
            for (size_t r = 0; r < e.rows.size(); ++r)
                nonMissing += static_cast<int>(e.rows[r].size()) - e.missing[r];
            const std::string what = s.name + ", grid " + std::to_string(k) + (a.IsFlatEnd() ? " flat" : "");
            ExpectAlignEqualsReference(a, t, e, what);
            bool bRefused = false;
            for (const bool b : e.refused)
                bRefused = bRefused || b;
            if (bRefused)
                continue;
            // Alone and on a team for passes, as inside the cold aligned
            // scores.
            cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
                ExpectRunsEqualReference(a, t, e, what + ", " + std::to_string(n) + " threads");
                const NCBlockThreads::TeamScope team(n);
                ExpectRunsEqualReference(a, t, e, what + ", a team of " + std::to_string(n));
            });
        }
    }
    // The tables are not all gaps.
    EXPECT_GT(nonMissing, 100000);
}

// Values whose straight line meets the missing-value code: the point counts
// as missing, and an open-ended run is then not extended past its last
// maturity (the extension follows a found value only), as in the replaced
// loop. Maturities 0 and 2 with values -98 and -100: the line gives -99 at 1,
// -98.5 at 0.5 and, extended flat past 2, -100.
TEST(BatchAlignerBits, ALineThroughTheMissingCodeIsMissingAsBefore)
{
    const std::vector<float> m{0.0f, 2.0f};
    const std::vector<float> v{-98.0f, -100.0f};
    struct Case
    {
        std::vector<float> grid;
        std::vector<float> expected;
        int missing;
    };
    const std::vector<Case> cases = {
        {{0.0f, 1.0f, 3.0f}, {-98.0f, kMissing, kMissing}, 2},
        {{0.0f, 0.5f, 3.0f}, {-98.0f, -98.5f, -100.0f}, 0},
    };
    for (const Case& c : cases) {
        BatchAligner a;
        a.Init(Vector(c.grid), false);
        NCDataVector<float> out(3, 7.0f);
        a.Align(v.data(), m.data(), 2, out);
        EXPECT_TRUE(SameBits(c.expected, out.GetBuffer() + 1)) << c.grid[1];
        EXPECT_EQ(out.GetNumMisVal(), c.missing) << c.grid[1];
        std::vector<float> reference(4, 0.0f);
        EXPECT_EQ(BatchAlignerReference::AlignRun(a.GetTimeMaturityVector()->GetBuffer(), 3, true, false, v.data(),
                                                  m.data(), 2, reference.data()),
                  c.missing);
        EXPECT_TRUE(SameBits(std::vector<float>(reference.begin() + 1, reference.end()), out.GetBuffer() + 1));
    }
}

TEST(BatchAlignerBits, MaturityOutOfOrderIsRefusedAndLeavesTheOutput)
{
    BatchAligner a;
    a.Init(Vector({0.0f, 1.0f, 2.0f, 3.0f}), true);
    const std::vector<float> m{0.0f, 2.0f, 1.0f, 3.0f};
    const std::vector<float> v{1.0f, 2.0f, 3.0f, 4.0f};
    NCDataVector<float> out(4, 7.0f);
    EXPECT_THROW(a.Align(v.data(), m.data(), 4, out), NCError);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(out[i], 7.0f);
}

// Among runs enough for threads, one whose maturity turns back refuses the
// whole table, alone and on a team for passes, on every thread count; the
// runs before and after it align.
TEST(BatchAlignerBits, ARunOutOfOrderRefusesTheTableOnEveryRoad)
{
    constexpr int kRuns = 64, kLength = 12;
    std::vector<float> grid(100);
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = 0.1f * static_cast<float>(i);
    BatchAligner a;
    a.Init(Vector(grid), false);
    NCDataVector<float> values(kRuns * kLength), maturity(kRuns * kLength);
    NCIntVector beginnings(kRuns, 0);
    for (int r = 0; r < kRuns; ++r) {
        beginnings(r + 1) = r * kLength + 1;
        for (int k = 0; k < kLength; ++k) {
            maturity(r * kLength + k + 1, static_cast<float>(k));
            values(r * kLength + k + 1, static_cast<float>(r + k));
        }
    }
    const NCDataMatrix<float> A = a.AlignRuns(values.GetBuffer(), maturity.GetBuffer(), values.Size(), beginnings);
    ASSERT_EQ(A.SizeRows(), kRuns);
    EXPECT_EQ(A.GetNumMisVal(), 0);
    // Run 38 turns back in its middle.
    maturity(37 * kLength + 6, 2.0f);
    cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
        for (const bool bTeam : {false, true}) {
            const NCBlockThreads::TeamScope team(bTeam ? n : 1);
            const std::string what = ThrownText<NCError>(
                [&] { a.AlignRuns(values.GetBuffer(), maturity.GetBuffer(), values.Size(), beginnings); });
            EXPECT_NE(what.find("isn't monotone"), std::string::npos)
                << n << " threads" << (bTeam ? " on a team" : "") << ": " << what;
        }
    });
}

// Runs whose maturities reach an infinity, repeat at their ends, or are a
// single pair, on grids that start or end at an infinity or stop short of
// the runs: the search past a run's last maturity, and the points on and
// beyond it, as in the replaced loop, rising and falling, with and without
// flat ends, on one, two and eight threads.
TEST(BatchAlignerBits, InfiniteAndRepeatedEndsEqualTheReplacedLoop)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> runs = {
        {0.0f, 1.0f, 2.0f, inf},
        {-inf, 0.0f, 1.5f, 3.0f},
        {0.5f, 0.5f, 0.5f},
        {0.0f, 4.0f},
        {2.0f, 3.0f, 3.0f, 3.0f},
        {-inf, inf},
        {1.0f, 2.0f, inf, inf},
        {},
        {7.0f},
    };
    const std::vector<std::vector<float>> grids = {
        {-inf, 0.0f, 0.5f, 1.0f, 2.5f, 3.0f, 4.0f, inf},
        {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 2.75f, 3.0f, 3.25f, 3.5f, 3.75f},
        {5.0f, 6.0f, inf, inf},
        {-1.0f, -0.5f},
    };
    for (const float d : {1.0f, -1.0f}) {
        Table t{NCDataVector<float>(0), NCDataVector<float>(0), NCIntVector(static_cast<int>(runs.size()), 0)};
        int i = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            t.beginnings(static_cast<int>(r) + 1) = i + 1;
            for (const float m : runs[r]) {
                ++i;
                t.maturity.push_back(d * m);
                t.values.push_back(static_cast<float>(3 * i % 7) - 2.5f);
            }
        }
        for (size_t k = 0; k < grids.size(); ++k)
            for (const bool bFlat : {false, true}) {
                std::vector<float> grid = grids[k];
                for (float& x : grid)
                    x *= d;
                BatchAligner a;
                a.Init(Vector(grid), bFlat);
                const Expected e = Reference(a, t);
                const std::string what =
                    std::string(d > 0 ? "rising" : "falling") + ", grid " + std::to_string(k) + (bFlat ? " flat" : "");
                ExpectAlignEqualsReference(a, t, e, what);
                cv_test::ForEachThreadCount(
                    {1, 2, 8}, [&](int n) { ExpectRunsEqualReference(a, t, e, what + ", " + std::to_string(n)); });
            }
    }
}

namespace
{
float FromBits(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// One long run of the lane cases: maturities rising by whole steps from 0
// (each run of the road holds at least the 16 maturities a group of grid
// points searches), its values a slope, both changed as the case says.
struct LaneCase
{
    const char* szName;
    void (*change)(std::vector<float>& m, std::vector<float>& v);
    // Whether the replaced loop gives the scalar road's bits: where both
    // neighbours of a flat end's point are NaN, the two NaN payloads meet
    // in another order.
    bool bReplacedLoopBits = true;
};

std::vector<LaneCase> LaneCases()
{
    return {
        {"plain", [](std::vector<float>&, std::vector<float>&) {}},
        // Neighbours that are NaN with different payloads and signs, NaN
        // beside numbers, infinite values (the line gives NaN or an
        // infinity).
        {"NaN and infinite values",
         [](std::vector<float>&, std::vector<float>& v) {
             for (size_t i = 20; i < v.size(); i += 37) {
                 v[i] = FromBits(0x7fc00001u + static_cast<std::uint32_t>(i));
                 v[i + 1] = FromBits(0xffc00000u + static_cast<std::uint32_t>(3 * i));
                 v[i + 9] = FromBits(0x7f800001u + static_cast<std::uint32_t>(i)); // signalling
                 v[i + 17] = std::numeric_limits<float>::infinity();
                 v[i + 18] = -std::numeric_limits<float>::infinity();
             }
         },
         false},
        // Values whose line meets the missing code exactly at grid points.
        {"lines through -99",
         [](std::vector<float>&, std::vector<float>& v) {
             for (size_t i = 0; i < v.size(); ++i)
                 v[i] = i % 2 == 0 ? -98.0f : -100.0f;
         }},
        // Equal maturities (a pair's mean), maturities a float apart and a
        // few apart (nearness that takes the exact test), and gaps the
        // grid passes in one group of points (a search past 16 maturities).
        {"equal, adjacent and far maturities",
         [](std::vector<float>& m, std::vector<float>&) {
             for (size_t i = 10; i + 1 < m.size(); i += 23)
                 m[i + 1] = m[i];
             for (size_t i = 15; i + 1 < m.size(); i += 29)
                 m[i + 1] = std::nextafter(m[i], 1.0e9f);
             for (size_t i = 17; i + 1 < m.size(); i += 31)
                 m[i + 1] = m[i] + 4.0f * std::fabs(m[i]) * 0x1p-23f;
             for (size_t i = 200; i < m.size(); ++i)
                 m[i] += i >= 240 ? 60.0f : 0.0f;
         }},
        // Values subnormal, zero of both signs, and huge (a quotient that
        // overflows in the line).
        {"subnormal, signed zero and huge values",
         [](std::vector<float>&, std::vector<float>& v) {
             for (size_t i = 0; i < v.size(); ++i) {
                 const std::uint32_t k = static_cast<std::uint32_t>(i % 6);
                 v[i] = k == 0   ? FromBits(0x00000001u + static_cast<std::uint32_t>(i))
                        : k == 1 ? -0.0f
                        : k == 2 ? 0.0f
                        : k == 3 ? 3.0e38f
                        : k == 4 ? -3.0e38f
                                 : FromBits(0x80000003u);
             }
         }},
        // An infinite first and last maturity.
        {"infinite ends",
         [](std::vector<float>& m, std::vector<float>&) {
             m.front() = -std::numeric_limits<float>::infinity();
             m.back() = std::numeric_limits<float>::infinity();
         }},
    };
}

// Grids of the lane cases: finer and coarser than the maturities m, one on
// whole numbers, one with the missing code among its points, and one on each
// maturity and a float after it (in order).
std::vector<std::vector<float>> LaneGrids(const std::vector<float>& m)
{
    std::vector<std::vector<float>> grids(5);
    for (const float x : m)
        if (std::isfinite(x)) {
            grids[4].push_back(x);
            grids[4].push_back(std::nextafter(x, std::numeric_limits<float>::infinity()));
        }
    std::sort(grids[4].begin(), grids[4].end());
    for (int k = 0; k < 1000; ++k)
        grids[0].push_back(-3.0f + 0.37f * static_cast<float>(k));
    for (int k = 0; k < 150; ++k)
        grids[1].push_back(-1.0f + 2.3f * static_cast<float>(k));
    for (int k = 0; k < 330; ++k)
        grids[2].push_back(static_cast<float>(k));
    for (int k = 0; k < 400; ++k)
        grids[3].push_back(-120.0f + 0.5f * static_cast<float>(k));
    grids[3][42] = kMissing;
    return grids;
}

// Each run aligned alone on the scalar road (the loop without lanes).
Expected ScalarRoad(const BatchAligner& a, const Table& t)
{
    EXPECT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
    const int G = a.GetTimeMaturityVector()->Size(), R = t.beginnings.Size(), N = t.values.Size();
    Expected e;
    for (int r = 1; r <= R; ++r) {
        const int b = t.beginnings[r], end = r < R ? t.beginnings[r + 1] : N + 1;
        NCDataVector<float> out(G, 7.0f);
        a.Align(t.values.GetBuffer() + b, t.maturity.GetBuffer() + b, end - b, out);
        e.rows.emplace_back(out.GetBuffer() + 1, out.GetBuffer() + 1 + G);
        e.missing.push_back(out.GetNumMisVal());
        e.refused.push_back(false);
    }
    NCExactSum::ResetPath();
    return e;
}
} // namespace

// The grid points in vector lanes (eight at a time, where the processor has
// them) against the scalar road, and that road against the replaced loop,
// bit for bit, with the missing counts: NaN of several payloads, infinities, subnormal
// and signed-zero values, lines through the missing code, equal, adjacent and
// widely spaced maturities, infinite ends, a missing grid point; rising and
// falling, with and without flat ends; Align per run and AlignRuns on one,
// two and eight threads.
TEST(BatchAlignerBits, GridPointsInLanesEqualTheReplacedLoopOnEveryPathAndThreadCount)
{
    std::vector<NCExactSum::Path> paths{NCExactSum::Path::Baseline};
    if (NCExactSum::CpuRuns(NCExactSum::Path::Avx2))
        paths.push_back(NCExactSum::Path::Avx2);
    int numbers = 0;
    for (const LaneCase& c : LaneCases())
        for (const float d : {1.0f, -1.0f}) {
            std::vector<float> m(300), v(300);
            for (size_t i = 0; i < m.size(); ++i) {
                m[i] = static_cast<float>(i);
                v[i] = 0.75f * static_cast<float>(i % 50) - 3.0f;
            }
            c.change(m, v);
            // The same run three times over: Align once, AlignRuns on a few
            // runs.
            Table t{NCDataVector<float>(0), NCDataVector<float>(0), NCIntVector(3, 0)};
            for (int r = 0; r < 3; ++r) {
                t.beginnings(r + 1) = t.values.Size() + 1;
                for (size_t i = 0; i < m.size(); ++i) {
                    t.maturity.push_back(d * m[i]);
                    t.values.push_back(v[i]);
                }
            }
            for (const std::vector<float>& grid : LaneGrids(m))
                for (const bool bFlat : {false, true}) {
                    std::vector<float> g = grid;
                    for (float& x : g)
                        x = x == kMissing ? x : d * x;
                    BatchAligner a;
                    a.Init(Vector(g), bFlat);
                    const Expected e = ScalarRoad(a, t);
                    const std::string where = std::string(c.szName) + (d > 0 ? ", rising" : ", falling") +
                                              ", grid of " + std::to_string(g.size()) + (bFlat ? " flat" : "");
                    if (c.bReplacedLoopBits) {
                        const Expected replaced = Reference(a, t);
                        for (size_t r = 0; r < e.rows.size(); ++r) {
                            EXPECT_TRUE(SameBits(replaced.rows[r], e.rows[r].data())) << where << " run " << r;
                            EXPECT_EQ(replaced.missing[r], e.missing[r]) << where << " run " << r;
                        }
                    }
                    for (const std::vector<float>& row : e.rows)
                        for (const float x : row)
                            numbers += std::isfinite(x) && x != kMissing ? 1 : 0;
                    for (const NCExactSum::Path path : paths) {
                        ASSERT_TRUE(NCExactSum::ForcePath(path));
                        const std::string what = where + ", path " + std::to_string(static_cast<int>(path));
                        ExpectAlignEqualsReference(a, t, e, what);
                        cv_test::ForEachThreadCount({1, 2, 8}, [&](int n) {
                            ExpectRunsEqualReference(a, t, e, what + ", " + std::to_string(n) + " threads");
                        });
                    }
                    NCExactSum::ResetPath();
                }
        }
    // Most points are numbers between two maturities, the lanes' points.
    EXPECT_GT(numbers, 100000);
}
