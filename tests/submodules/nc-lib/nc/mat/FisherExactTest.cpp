#include "nc/mat/fexact.h"
#include "nc/mat/statistics.h"
#include "nc/util/NCError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kWorkspace = 2000000;

std::vector<std::vector<double>> LoadRows(const char* szFile)
{
    std::string strPath = KR_TEST_DATA_DIR;
    strPath += "/numutil/";
    strPath += szFile;
    std::ifstream in(strPath);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<double> v;
        double d = 0;
        while (ls >> d)
            v.push_back(d);
        if (!v.empty())
            rows.push_back(v);
    }
    return rows;
}

struct Table
{
    int nRows = 0, nCols = 0;
    std::vector<int> cells; // row after row
    double pExact = 0;
    double pHybrid = 0;           // R's hybrid test of the table as given
    double pHybridTransposed = 0; // R's hybrid test of its transpose
};

std::vector<Table> LoadRxC()
{
    std::vector<Table> tables;
    for (const auto& r : LoadRows("fisher_rxc.txt")) {
        Table t;
        t.nRows = static_cast<int>(r[0]);
        t.nCols = static_cast<int>(r[1]);
        for (int k = 0; k < t.nRows * t.nCols; ++k)
            t.cells.push_back(static_cast<int>(r[2 + k]));
        t.pExact = r[2 + t.nRows * t.nCols];
        t.pHybrid = r[3 + t.nRows * t.nCols];
        t.pHybridTransposed = r[4 + t.nRows * t.nCols];
        tables.push_back(t);
    }
    return tables;
}

std::vector<int> Transposed(const Table& t)
{
    std::vector<int> tr(t.cells.size());
    for (int i = 0; i < t.nRows; ++i)
        for (int j = 0; j < t.nCols; ++j)
            tr[static_cast<std::size_t>(j * t.nRows + i)] = t.cells[static_cast<std::size_t>(i * t.nCols + j)];
    return tr;
}

// Sum of the probabilities of all tables with the margins of `cells` (row
// after row) that are at most as probable as it (relative slack 1e-7).
double EnumeratedPValue(const std::vector<int>& cells, int nRows, int nCols)
{
    std::vector<int> rowTot(static_cast<std::size_t>(nRows), 0), colTot(static_cast<std::size_t>(nCols), 0);
    for (int i = 0; i < nRows; ++i)
        for (int j = 0; j < nCols; ++j) {
            rowTot[static_cast<std::size_t>(i)] += cells[static_cast<std::size_t>(i * nCols + j)];
            colTot[static_cast<std::size_t>(j)] += cells[static_cast<std::size_t>(i * nCols + j)];
        }
    const int n = std::accumulate(rowTot.begin(), rowTot.end(), 0);
    double logConst = -std::lgamma(n + 1.0);
    for (int r : rowTot)
        logConst += std::lgamma(r + 1.0);
    for (int c : colTot)
        logConst += std::lgamma(c + 1.0);
    auto logProb = [&](const std::vector<int>& x) {
        double s = logConst;
        for (int v : x)
            s -= std::lgamma(v + 1.0);
        return s;
    };
    const double observed = logProb(cells);
    double sum = 0.0;
    std::vector<int> x(cells.size(), 0);
    std::vector<int> rowLeft = rowTot, colLeft = colTot;
    // Cells are filled row after row; the last cell of a row and the whole
    // last row follow from the margins.
    auto fill = [&](auto&& self, int k) -> void {
        const int i = k / nCols, j = k % nCols;
        if (i == nRows - 1) {
            for (int jj = 0; jj < nCols; ++jj)
                x[static_cast<std::size_t>(i * nCols + jj)] = colLeft[static_cast<std::size_t>(jj)];
            if (std::accumulate(colLeft.begin(), colLeft.end(), 0) != rowLeft[static_cast<std::size_t>(i)])
                return;
            const double lp = logProb(x);
            if (lp <= observed + 1e-7)
                sum += std::exp(lp);
            return;
        }
        const int hi = std::min(rowLeft[static_cast<std::size_t>(i)], colLeft[static_cast<std::size_t>(j)]);
        const int lo = j == nCols - 1 ? rowLeft[static_cast<std::size_t>(i)] : 0;
        for (int v = lo; v <= hi; ++v) {
            x[static_cast<std::size_t>(k)] = v;
            rowLeft[static_cast<std::size_t>(i)] -= v;
            colLeft[static_cast<std::size_t>(j)] -= v;
            self(self, k + 1);
            rowLeft[static_cast<std::size_t>(i)] += v;
            colLeft[static_cast<std::size_t>(j)] += v;
        }
    };
    fill(fill, 0);
    return sum;
}

// Two-sided p-value of the 2 x 2 table [[a, b], [c, d]] from exact counts:
// the table with upper-left cell x and the same margins is one of
// C(a + c, x) C(b + d, a + b - x) arrangements among C(n, a + b); the tables
// arranged at most as often as the observed one are summed. For small tables
// the counts are whole numbers below 2^64, exact in long double, so tables as
// probable as the observed one are recognised exactly.
long double ExactTwoSided2x2(int a, int b, int c, int d)
{
    auto choose = [](int n, int k) {
        long double r = 1.0L;
        for (int i = 1; i <= k; ++i)
            r = r * (n - k + i) / i; // C(n - k + i, i), a whole number
        return r;
    };
    const int row1 = a + b, col1 = a + c, col2 = b + d;
    auto count = [&](int x) { return choose(col1, x) * choose(col2, row1 - x); };
    const long double observed = count(a);
    long double atMost = 0.0L;
    for (int x = std::max(0, row1 - col2); x <= std::min(row1, col1); ++x)
        if (count(x) <= observed)
            atMost += count(x);
    return atMost / choose(col1 + col2, row1);
}

std::string FexactMessage(const std::vector<int>& cells, int nRows, int nCols, int workspace = kWorkspace)
{
    try {
        Sta::GetFisherExactProbability(cells.data(), nRows, nCols, false, Sta::TwoSided, workspace);
    } catch (const NCError& e) {
        return e.GetInvariantText();
    }
    return "no error";
}
} // namespace

TEST(FisherExactTest, TwoByTwoAgreesWithScipy)
{
    const auto rows = LoadRows("fisher2x2.txt");
    ASSERT_EQ(rows.size(), 16u);
    for (const auto& r : rows) {
        const int t[4] = {int(r[0]), int(r[1]), int(r[2]), int(r[3])};
        SCOPED_TRACE(testing::Message() << t[0] << " " << t[1] << " " << t[2] << " " << t[3]);
        const Sta::SidedNess sides[3] = {Sta::LeftSided, Sta::RightSided, Sta::TwoSided};
        for (int k = 0; k < 3; ++k) {
            const double p = Sta::GetFisherExactProbability(t, 2, 2, false, sides[k], 0);
            EXPECT_NEAR(p, r[4 + k], 1e-9 * r[4 + k] + 1e-15) << "sidedness " << k;
        }
    }
}

TEST(FisherExactTest, TwoSidedCountsTablesAsProbableAsObserved)
{
    // Tables exactly as probable as the observed one count, although their
    // computed probabilities differ from it in the last bits: [[0, 2], [6, 11]]
    // and [[1, 1], [5, 12]] are both drawn 78 times in 171, [[2, 0], [4, 13]]
    // 15 times, so every table counts and the p-value is 1.
    const struct
    {
        int cells[4];
    } ties[] = {{{0, 2, 6, 11}}, {{1, 1, 5, 12}}, {{0, 2, 3, 5}}, {{1, 1, 2, 6}}, {{3, 1, 1, 3}}};
    for (const auto& tie : ties) {
        const int* t = tie.cells;
        SCOPED_TRACE(testing::Message() << t[0] << " " << t[1] << " " << t[2] << " " << t[3]);
        const long double expected = ExactTwoSided2x2(t[0], t[1], t[2], t[3]);
        EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::TwoSided, 0), static_cast<double>(expected),
                    1e-9 * static_cast<double>(expected));
    }
    EXPECT_EQ(ExactTwoSided2x2(0, 2, 6, 11), 1.0L);
    EXPECT_EQ(ExactTwoSided2x2(3, 1, 1, 3), 34.0L / 70.0L);

    // [[1, 3], [3, 1]] is exactly as probable as [[3, 1], [1, 3]].
    const int t[4] = {3, 1, 1, 3};
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::TwoSided, 0), 34.0 / 70.0, 1e-9);
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::LeftSided, 0), 69.0 / 70.0, 1e-9);
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::RightSided, 0), 17.0 / 70.0, 1e-9);
    // Any other sidedness gives the probability of the observed table.
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, static_cast<Sta::SidedNess>(3), 0), 16.0 / 70.0, 1e-9);

    const int corner[4] = {0, 5, 5, 0};
    EXPECT_NEAR(Sta::GetFisherExactProbability(corner, 2, 2, false, Sta::LeftSided, 0), 1.0 / 252.0, 1e-12);
    EXPECT_NEAR(Sta::GetFisherExactProbability(corner, 2, 2, false, Sta::TwoSided, 0), 2.0 / 252.0, 1e-12);
}

TEST(FisherExactTest, PValuesNeverExceedOne)
{
    // When the observed table is the most probable one every table counts,
    // and the rounding of the summed probabilities carries the sum above 1.
    for (const std::vector<int>& t : {std::vector<int>{10, 10, 10, 10}, std::vector<int>{4, 4, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << "2 x 2 table of " << t[0]);
        const double p = Sta::GetFisherExactProbability(t.data(), 2, 2, false, Sta::TwoSided, 0);
        EXPECT_LE(p, 1.0);
        EXPECT_NEAR(p, 1.0, 1e-9);
    }
    const struct
    {
        int nRows, nCols, cell;
    } uniform[] = {{2, 3, 5}, {3, 3, 4}, {2, 4, 2}, {3, 4, 3}};
    for (const auto& u : uniform) {
        SCOPED_TRACE(testing::Message() << u.nRows << " x " << u.nCols << " table of " << u.cell);
        const std::vector<int> cells(static_cast<std::size_t>(u.nRows * u.nCols), u.cell);
        for (const bool hybrid : {false, true}) {
            const double p =
                Sta::GetFisherExactProbability(cells.data(), u.nRows, u.nCols, hybrid, Sta::TwoSided, kWorkspace);
            EXPECT_LE(p, 1.0) << "hybrid " << hybrid;
            EXPECT_NEAR(p, 1.0, 1e-9) << "hybrid " << hybrid;
        }
    }
}

TEST(FisherExactTest, RxCAgreesWithR)
{
    const auto tables = LoadRxC();
    ASSERT_FALSE(tables.empty());
    for (const auto& t : tables) {
        SCOPED_TRACE(testing::Message() << t.nRows << " x " << t.nCols << " table, R p = " << t.pExact);
        const double p =
            Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, false, Sta::TwoSided, kWorkspace);
        EXPECT_NEAR(p, t.pExact, 1e-9 * t.pExact + 1e-15);

        // The transposed table gives the same p-value.
        const std::vector<int> tr = Transposed(t);
        EXPECT_NEAR(Sta::GetFisherExactProbability(tr.data(), t.nCols, t.nRows, false, Sta::TwoSided, kWorkspace), p,
                    1e-12 * p + 1e-15);
    }
}

TEST(FisherExactTest, HybridAgreesWithR)
{
    // Where the chi-square shortcut applies depends on the exact bounds of
    // the remaining paths, and a square table's orientation decides which
    // side forms the network's rows. The entry point hands the network the
    // transposed table, so it matches R's hybrid test of the transpose;
    // fexact given the rows as rows matches R's test of the table itself.
    // The set holds tables with extreme p-values (down to 1e-9), whose
    // chi-square tails must be evaluated to full relative precision, and
    // tables with empty rows or columns.
    for (const auto& t : LoadRxC()) {
        SCOPED_TRACE(testing::Message() << t.nRows << " x " << t.nCols << " table, R hybrid p = " << t.pHybrid);
        const double p =
            Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, true, Sta::TwoSided, kWorkspace);
        EXPECT_NEAR(p, t.pHybridTransposed, 1e-9 * t.pHybridTransposed + 1e-15);

        const std::vector<int> byColumns = Transposed(t); // fexact reads column after column
        double prt = 0, pre = 0;
        fexact(t.nRows, t.nCols, byColumns.data(), t.nRows, 5, 80, 1, &prt, &pre, kWorkspace, 30);
        EXPECT_NEAR(pre, t.pHybrid, 1e-9 * t.pHybrid + 1e-15);
    }
}

TEST(FisherExactTest, RxCAgreesWithEnumerationOfAllTables)
{
    // Every table with the observed margins, enumerated: the p-value is the
    // summed probability of those at most as probable as the observed one.
    // Random small tables exercise the path bounds that prune the network.
    std::mt19937 gen(20261216);
    for (int trial = 0; trial < 60; ++trial) {
        const int nRows = 2 + static_cast<int>(gen() % 2);
        const int nCols = 3 + static_cast<int>(gen() % 2);
        std::uniform_int_distribution<int> cell(0, nRows * nCols <= 6 ? 9 : 4);
        std::vector<int> cells(static_cast<std::size_t>(nRows * nCols));
        for (int& c : cells)
            c = cell(gen);
        if (std::accumulate(cells.begin(), cells.end(), 0) == 0)
            cells[0] = 1;
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const double expected = EnumeratedPValue(cells, nRows, nCols);
        const double p = Sta::GetFisherExactProbability(cells.data(), nRows, nCols, false, Sta::TwoSided, kWorkspace);
        EXPECT_NEAR(p, expected, 1e-9 * expected + 1e-15);
    }
}

TEST(FisherExactTest, LargerTablesAgreeWithMonteCarlo)
{
    // Tables with many columns, where merged paths carry frequencies far
    // beyond the int range and the least probable completions of wide
    // subtables come from subset sums (two rows) or, past the search budget,
    // from an upper bound: the p-value must stay within five standard errors
    // of a simulation with B draws (R's exact network is off by more than
    // 100 of them on these tables).
    const auto rows = LoadRows("fisher_rxc_simulated.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        const int nRows = static_cast<int>(r[0]);
        const int nCols = static_cast<int>(r[1]);
        std::vector<int> cells;
        for (int k = 0; k < nRows * nCols; ++k)
            cells.push_back(static_cast<int>(r[2 + static_cast<std::size_t>(k)]));
        const double pSim = r[2 + static_cast<std::size_t>(nRows * nCols)];
        const double draws = r[3 + static_cast<std::size_t>(nRows * nCols)];
        SCOPED_TRACE(testing::Message() << nRows << " x " << nCols << " table, simulated p = " << pSim);
        const double p = Sta::GetFisherExactProbability(cells.data(), nRows, nCols, false, Sta::TwoSided, kWorkspace);
        EXPECT_NEAR(p, pSim, 5.0 * std::sqrt(pSim * (1.0 - pSim) / draws));
    }
}

TEST(FisherExactTest, ObservedTableProbability)
{
    // [[2, 3, 4], [1, 0, 5]]: PRT = prod(r!) prod(c!) / (N! prod(x!)).
    const int table[6] = {2, 3, 4, 1, 0, 5}; // column after column for 3 rows x 2 columns
    double prt = 0, pre = 0;
    fexact(3, 2, table, 3, -1, 100, 0, &prt, &pre, kWorkspace, 30);
    const double expected = std::exp(std::lgamma(10.0) + std::lgamma(7.0) + std::lgamma(4.0) + std::lgamma(4.0) +
                                     std::lgamma(10.0) - std::lgamma(16.0) - std::lgamma(3.0) - std::lgamma(4.0) -
                                     std::lgamma(5.0) - std::lgamma(2.0) - std::lgamma(1.0) - std::lgamma(6.0));
    EXPECT_NEAR(prt, expected, 1e-6 * expected);
    EXPECT_NEAR(pre, 0.47132867132867245, 1e-7);
}

TEST(FisherExactTest, BadTablesAreReported)
{
    EXPECT_EQ(FexactMessage({1, -2, 3, 4, 5, 6}, 2, 3), "Error in fexact.\nAll elements of TABLE may not be negative.");
    EXPECT_EQ(FexactMessage({0, 0, 0, 0, 0, 0}, 2, 3),
              "Error in fexact.\nAll elements of TABLE are zero.\nPRT and PRE are set to missing values.");
    EXPECT_EQ(FexactMessage({1, 2, 3}, 1, 3), "Error in fexact.\nNCOL must be at least 2");
    EXPECT_EQ(FexactMessage({1, -2, 3, 4}, 2, 2), "Error in fexact.\nAll elements of TABLE may not be negative.");
    try {
        Sta::GetFisherExactProbability(nullptr, 2, 3, false, Sta::TwoSided, kWorkspace);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Error in fexact.\nThe table is missing.");
    }

    double prt = 0, pre = 0;
    const int table[4] = {1, 2, 3, 4};
    try {
        fexact(3, 2, table, 2, -1, 100, 0, &prt, &pre, kWorkspace, 30);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Error in fexact.\nThe number of rows must be less than or equal to LDTABL.");
    }
}

TEST(FisherExactTest, WorkspaceIsBounded)
{
    const std::string tooSmall =
        "Error in fexact.\nLDKEY is too small for this problem.\nTry increasing the size of the workspace.";
    const std::vector<int> t = {1, 2, 3, 4, 5, 6};
    // Workspaces that leave no node slot (LDKEY < 1), also negative ones.
    EXPECT_EQ(FexactMessage(t, 2, 3, 635), tooSmall);
    EXPECT_EQ(FexactMessage(t, 2, 3, 0), tooSmall);
    EXPECT_EQ(FexactMessage(t, 2, 3, -100000), tooSmall);
    // The smallest workspace with one slot per stage still works for a
    // table whose stages have a single node each.
    EXPECT_EQ(FexactMessage({1, 0, 0, 0, 1, 0}, 2, 3, 636), "no error");
    // A table whose walk needs more node or path slots than the workspace gives.
    const std::vector<int> big = {25, 10, 5, 8, 20, 12, 3, 9, 30};
    const std::string msg = FexactMessage(big, 3, 3, 2000);
    EXPECT_TRUE(msg == tooSmall ||
                msg ==
                    "Error in fexact.\nLDSTP is too small for this problem.\nTry increasing the size of the workspace.")
        << msg;
    // The workspace bounds the node and path stores, not the table total: a
    // total of 5000 in a workspace of 3180 (nine node slots) is tested. The
    // single count of the second row falls into column j with probability
    // c_j / N, so PRE = 1000 / 5000, and PRT too, with the path tolerance
    // 3.45254e-7 in its exponent.
    {
        const std::vector<int> wide = {2000, 2000, 999, 0, 0, 1};
        EXPECT_EQ(FexactMessage(wide, 2, 3, 3180), "no error");
        const double p = Sta::GetFisherExactProbability(wide.data(), 2, 3, false, Sta::TwoSided, 3180);
        EXPECT_NEAR(p, 0.2, 2e-10);
        double prt = 0, pre = 0;
        const std::vector<int> byColumns = {2000, 0, 2000, 0, 999, 1};
        fexact(2, 3, byColumns.data(), 2, -1, 100, 0, &prt, &pre, 3180, 30);
        // Log-factorials up to ln 5000! by the recurrence: a relative 1e-9.
        EXPECT_NEAR(prt, 0.2 * std::exp(3.45254e-7), 2e-10);
        EXPECT_NEAR(pre, 0.2, 2e-10);
    }
    // Ten rows of total 10: the node key needs 11^10 values, beyond an int;
    // the overflow is detected, not wrapped.
    EXPECT_EQ(FexactMessage(std::vector<int>(100, 1), 10, 10, 2000000),
              "Error in fexact.\nThe hash table key cannot be computed because the largest key\n"
              "is larger than the largest representable int.\nThe algorithm cannot proceed.\n"
              "Reduce the workspace size or use another algorithm.");
    // A huge workspace allocates nothing up front: the stores grow as the
    // walk needs them.
    EXPECT_EQ(FexactMessage(t, 2, 3, 2147483647), "no error");
    // The multiplier sizes the path store: 0 or below leaves no path slot
    // (-2 and below leave no node slot either), 1 is enough for this table.
    const std::vector<int> byColumns = {1, 4, 2, 5, 3, 6};
    const std::string noPathSlot =
        "Error in fexact.\nLDSTP is too small for this problem.\nTry increasing the size of the workspace.";
    const struct
    {
        int mult;
        std::string expected;
    } multipliers[] = {{1, "no error"}, {0, noPathSlot}, {-1, noPathSlot}, {-2, tooSmall}};
    for (const auto& m : multipliers) {
        SCOPED_TRACE(m.mult);
        std::string msg = "no error";
        double prt = 0, pre = 0;
        try {
            fexact(2, 3, byColumns.data(), 2, -1, 100, 0, &prt, &pre, kWorkspace, m.mult);
        } catch (const NCError& e) {
            msg = e.GetInvariantText();
        }
        EXPECT_EQ(msg, m.expected);
    }
}

// The caller's workspace is used as large as it is given (once it was cut
// to 2^25 silently). With M = 100000 a workspace of 2^25 gives 32 node
// slots per stage and one of 2^26 gives 66; this 3 x 6 table needs 53: the
// smaller one is too small, the larger one tests the table, with the
// p-value of a walk whose stores are bounded otherwise (M = 30 and the
// workspace of the other tests).
TEST(FisherExactTest, WorkspacesBeyond2To25AreUsedAsGiven)
{
    const std::vector<int> byColumns = {1, 2, 3, 6, 6, 1, 0, 5, 4, 1, 6, 5, 1, 1, 3, 5, 6, 6};
    constexpr int kMult = 100000;
    double prt = 0, pre = -1;
    try {
        fexact(3, 6, byColumns.data(), 3, -1, 100, 0, &prt, &pre, 1 << 25, kMult);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(),
                  "Error in fexact.\nLDKEY is too small for this problem.\nTry increasing the size of the workspace.");
    }
    ASSERT_NO_THROW(fexact(3, 6, byColumns.data(), 3, -1, 100, 0, &prt, &pre, 1 << 26, kMult));
    double prtOther = 0, preOther = 0;
    fexact(3, 6, byColumns.data(), 3, -1, 100, 0, &prtOther, &preOther, kWorkspace, 30);
    EXPECT_GT(pre, 0.0);
    EXPECT_NEAR(pre, preOther, 1e-12 * preOther);
    EXPECT_EQ(prt, prtOther);
}

TEST(FisherExactTest, ConcurrentCallsAgreeWithSequentialOnes)
{
    const auto tables = LoadRxC();
    std::vector<double> seq;
    for (const auto& t : tables)
        seq.push_back(
            Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, false, Sta::TwoSided, kWorkspace));
    std::vector<double> par1(tables.size()), par2(tables.size());
    auto run = [&](std::vector<double>& out) {
        for (std::size_t k = 0; k < tables.size(); ++k)
            out[k] = Sta::GetFisherExactProbability(tables[k].cells.data(), tables[k].nRows, tables[k].nCols, false,
                                                    Sta::TwoSided, kWorkspace);
    };
    std::thread a(run, std::ref(par1));
    std::thread b(run, std::ref(par2));
    a.join();
    b.join();
    EXPECT_EQ(par1, seq);
    EXPECT_EQ(par2, seq);
}
