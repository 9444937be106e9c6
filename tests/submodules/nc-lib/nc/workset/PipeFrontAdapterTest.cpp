// The pipe front's data adapter (history rows, added distance columns) and
// time-column splitter (segments and dynamic-lag interpolation), checked
// against numpy's interp and cumsum (tests/fixtures/pipe/make_dynamic_lag.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PipeFrontAdapter.h"

namespace kr_test_PipeFrontAdapterTest
{

namespace
{
NCDataMatrix<float> Matrix(const std::vector<std::vector<float>>& rows)
{
    NCDataMatrix<float> m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
    return m;
}

NCIntegralVector<int, -99> Starts(const std::vector<int>& v)
{
    NCIntegralVector<int, -99> s(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        s(static_cast<int>(i + 1)) = v[i];
    return s;
}

// A dynamic lag record along the time column whose normal increment is d
// (the splitter reads no other field).
TermLagInfo Increment(double d)
{
    TermLagInfo lag(1u, UNIQUEID_UNKNOWN, 10.0);
    lag.mdNormalIncrement = d;
    return lag;
}

// A main matrix of one time column and one value column.
NCDataMatrix<float> TimeValue(const std::vector<float>& t, const std::vector<float>& v)
{
    std::vector<std::vector<float>> rows;
    for (size_t i = 0; i < t.size(); ++i)
        rows.push_back({t[i], v[i]});
    return Matrix(rows);
}
} // namespace

TEST(PipeFrontAdapter, HistoryRowsPrecedeTheMainRows)
{
    const auto main = Matrix({{1, 10}, {2, 20}});
    const auto history = Matrix({{-5, 7}, {-6, 8}});
    // Main column 2 is held in history column 1; main column 1 has no history.
    DataAdapter a(main, &history, {{2, 1}});
    EXPECT_EQ(a(0, 2), -6.0f);  // last history row
    EXPECT_EQ(a(-1, 2), -5.0f); // first history row
    EXPECT_EQ(a(-2, 2), -99.0f);
    EXPECT_EQ(a(0, 1), -99.0f); // no mapping
    EXPECT_EQ(a(1, 2), 10.0f);
    EXPECT_EQ(a(3, 2), -99.0f); // beyond the main rows
    EXPECT_EQ(a(1, 3), -99.0f); // no added column yet

    DataAdapter noHistory(main, nullptr, {});
    EXPECT_EQ(noHistory(0, 2), -99.0f);
}

TEST(PipeFrontAdapter, SplitterCutsAtTimeDecreaseGapsAndBatchStarts)
{
    {
        const auto m = TimeValue({1, 2, 3, 1, 2}, {5, 5, 5, 5, 5});
        DataAdapter a(m, nullptr, {});
        TimeColumnSplitter s(a, Starts({1}), Increment(-99.0), 1, 2);
        EXPECT_EQ(s.mStarts, (std::vector<int>{1, 4}));
    }
    {
        // A normal increment of 1: a gap of 4 splits, a gap of 3 does not.
        const auto m = TimeValue({1, 2, 6, 1, 2, 5}, {5, 5, 5, 5, 5, 5});
        DataAdapter a(m, nullptr, {});
        TimeColumnSplitter s(a, Starts({1}), Increment(1.0), 1, 2);
        EXPECT_EQ(s.mStarts, (std::vector<int>{1, 3, 4}));
    }
    {
        // Every batch start opens a segment, also while the time keeps rising.
        const auto m = TimeValue({1, 2, 3, 4}, {5, 5, 5, 5});
        DataAdapter a(m, nullptr, {});
        TimeColumnSplitter s(a, Starts({1, 3}), Increment(-99.0), 1, 2);
        EXPECT_EQ(s.mStarts, (std::vector<int>{1, 3}));
        EXPECT_EQ(s.mTimes[1], (std::vector<float>{3, 4}));
    }
    {
        // A missing value keeps its row out of the lists, and its time does
        // not become the previous kept time: 3 after 5 splits only through 5.
        const auto m = TimeValue({1, 5, 3, 4}, {7, -99, 8, 9});
        DataAdapter a(m, nullptr, {});
        TimeColumnSplitter s(a, Starts({1}), Increment(-99.0), 1, 2);
        EXPECT_EQ(s.mStarts, (std::vector<int>{1}));
        EXPECT_EQ(s.mTimes[0], (std::vector<float>{1, 3, 4}));
        EXPECT_EQ(s.mValues[0], (std::vector<float>{7, 8, 9}));
    }
}

TEST(PipeFrontAdapter, DynamicLagTakesOnlyEarlierValues)
{
    // Lag 10 along times 0, 5, 10, 15, 20 with values 1..5.
    const auto m = TimeValue({0, 5, 10, 15, 20}, {1, 2, 3, 4, 5});
    DataAdapter a(m, nullptr, {});
    TimeColumnSplitter s(a, Starts({1}), Increment(-99.0), 1, 2);
    const std::vector<float> expected{-99, -99, 1, 2, 3};
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(s.LaggedValue(r, a(r, 1), 10.0, false), expected[static_cast<size_t>(r - 1)]) << r;
    // Between points: interpolation; a qualitative column takes the nearer
    // point and the later one on a tie.
    EXPECT_FLOAT_EQ(s.LaggedValue(5, 20.0f, 13.0, false), 2.4f);
    EXPECT_EQ(s.LaggedValue(5, 20.0f, 13.0, true), 2.0f);
    EXPECT_EQ(s.LaggedValue(5, 20.0f, 12.5, true), 3.0f);
    // A lead (negative lag) may read later values.
    EXPECT_EQ(s.LaggedValue(1, 0.0f, -5.0, false), 2.0f);
}

TEST(PipeFrontAdapter, DynamicLagAndDistanceAgreeWithNumpy)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "pipe" / "dynamic_lag.csv");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    std::getline(in, line);
    const double dLag = std::stod(line.substr(line.find(' ', 2) + 1));
    std::vector<std::vector<float>> rows;
    std::vector<float> lagged, distance;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string cell;
        std::vector<double> f;
        while (std::getline(ss, cell, ','))
            f.push_back(std::stod(cell));
        rows.push_back({static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2])});
        lagged.push_back(static_cast<float>(f[3]));
        distance.push_back(static_cast<float>(f[4]));
    }
    const auto m = Matrix(rows);
    DataAdapter a(m, nullptr, {});
    TimeColumnSplitter s(a, Starts({1}), Increment(-99.0), 1, 2);
    ASSERT_EQ(s.mStarts.size(), 1u);
    for (int r = 1; r <= m.SizeRows(); ++r) {
        const float expected = lagged[static_cast<size_t>(r - 1)];
        const float got = s.LaggedValue(r, a(r, 1), dLag, false);
        if (expected == -99.0f)
            EXPECT_EQ(got, -99.0f) << r;
        else
            EXPECT_NEAR(got, expected, 1e-5 * (1 + std::fabs(expected))) << r;
    }

    const int iColumn = a.AddDistanceColumn(3, 1, Starts({1}));
    EXPECT_EQ(iColumn, 4);
    for (int r = 1; r <= m.SizeRows(); ++r) {
        const float expected = distance[static_cast<size_t>(r - 1)];
        EXPECT_NEAR(a(r, iColumn), expected, 1e-5 * (1 + expected)) << r;
    }
}

TEST(PipeFrontAdapter, DistanceRestartsAtEachBatchAndTakesInTheHistory)
{
    // Speed 1 and the row number as time: the distance counts rows from each
    // segment's start.
    const auto main = Matrix({{1}, {1}, {1}, {1}});
    {
        DataAdapter a(main, nullptr, {});
        const int c = a.AddDistanceColumn(1, 0, Starts({1, 3}));
        EXPECT_EQ(a(1, c), 0.0f);
        EXPECT_EQ(a(2, c), 1.0f);
        EXPECT_EQ(a(3, c), 0.0f);
        EXPECT_EQ(a(4, c), 1.0f);
    }
    {
        const auto history = Matrix({{1}, {1}});
        DataAdapter a(main, &history, {{1, 1}});
        const int c = a.AddDistanceColumn(1, 0, Starts({1}));
        EXPECT_EQ(a(-1, c), 0.0f);
        EXPECT_EQ(a(1, c), 2.0f);
        EXPECT_EQ(a(4, c), 5.0f);
    }
}

TEST(PipeFrontAdapter, FloatPrecisionEquality)
{
    EXPECT_TRUE(EqualWithinFloatPrecision(1.0f, std::nextafter(1.0f, 2.0f)));
    EXPECT_FALSE(EqualWithinFloatPrecision(1.0f, 1.001f));
    EXPECT_TRUE(EqualWithinFloatPrecision(0.0f, 0.0f));
}
} // namespace kr_test_PipeFrontAdapterTest
