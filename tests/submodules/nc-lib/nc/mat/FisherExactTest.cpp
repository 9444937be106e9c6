#include "nc/mat/fexact.h"
#include "nc/mat/statistics.h"
#include "nc/util/NCError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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
    while (std::getline(in, line))
    {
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
    double pExact = 0, pHybrid = 0;
};

std::vector<Table> LoadRxC()
{
    std::vector<Table> tables;
    for (const auto& r : LoadRows("fisher_rxc.txt"))
    {
        Table t;
        t.nRows = static_cast<int>(r[0]);
        t.nCols = static_cast<int>(r[1]);
        for (int k = 0; k < t.nRows * t.nCols; ++k)
            t.cells.push_back(static_cast<int>(r[2 + k]));
        t.pExact = r[2 + t.nRows * t.nCols];
        t.pHybrid = r[3 + t.nRows * t.nCols];
        tables.push_back(t);
    }
    return tables;
}

std::string FexactMessage(const std::vector<int>& cells, int nRows, int nCols, int workspace = kWorkspace)
{
    try
    {
        Sta::GetFisherExactProbability(cells.data(), nRows, nCols, false, Sta::TwoSided, workspace);
    }
    catch (const NCError& e)
    {
        return e.GetInvariantText();
    }
    return "no error";
}
} // namespace

TEST(FisherExactTest, TwoByTwoAgreesWithScipy)
{
    const auto rows = LoadRows("fisher2x2.txt");
    ASSERT_EQ(rows.size(), 16u);
    for (const auto& r : rows)
    {
        const int t[4] = {int(r[0]), int(r[1]), int(r[2]), int(r[3])};
        SCOPED_TRACE(testing::Message() << t[0] << " " << t[1] << " " << t[2] << " " << t[3]);
        const Sta::SidedNess sides[3] = {Sta::LeftSided, Sta::RightSided, Sta::TwoSided};
        for (int k = 0; k < 3; ++k)
        {
            const double p = Sta::GetFisherExactProbability(t, 2, 2, false, sides[k], 0);
            EXPECT_NEAR(p, r[4 + k], 1e-9 * r[4 + k] + 1e-15) << "sidedness " << k;
        }
    }
}

TEST(FisherExactTest, TwoSidedCountsTablesAsProbableAsObserved)
{
    // [[1, 3], [3, 1]] is exactly as probable as [[3, 1], [1, 3]]; its
    // probability, computed in another order, must still count.
    const int t[4] = {3, 1, 1, 3};
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::TwoSided, 0), 34.0 / 70.0, 1e-9);
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::LeftSided, 0), 69.0 / 70.0, 1e-9);
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, Sta::RightSided, 0), 17.0 / 70.0, 1e-9);
    // Any other sidedness gives the probability of the observed table.
    EXPECT_NEAR(Sta::GetFisherExactProbability(t, 2, 2, false, static_cast<Sta::SidedNess>(3), 0), 16.0 / 70.0,
                1e-9);

    const int corner[4] = {0, 5, 5, 0};
    EXPECT_NEAR(Sta::GetFisherExactProbability(corner, 2, 2, false, Sta::LeftSided, 0), 1.0 / 252.0, 1e-12);
    EXPECT_NEAR(Sta::GetFisherExactProbability(corner, 2, 2, false, Sta::TwoSided, 0), 2.0 / 252.0, 1e-12);
}

TEST(FisherExactTest, RxCAgreesWithR)
{
    const auto tables = LoadRxC();
    ASSERT_EQ(tables.size(), 14u);
    for (const auto& t : tables)
    {
        SCOPED_TRACE(testing::Message() << t.nRows << " x " << t.nCols << " table, R p = " << t.pExact);
        const double p = Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, false, Sta::TwoSided,
                                                        kWorkspace);
        EXPECT_NEAR(p, t.pExact, 1e-7 * t.pExact + 1e-14);

        // The transposed table gives the same p-value.
        std::vector<int> tr(t.cells.size());
        for (int i = 0; i < t.nRows; ++i)
            for (int j = 0; j < t.nCols; ++j)
                tr[static_cast<std::size_t>(j * t.nRows + i)] = t.cells[static_cast<std::size_t>(i * t.nCols + j)];
        EXPECT_NEAR(Sta::GetFisherExactProbability(tr.data(), t.nCols, t.nRows, false, Sta::TwoSided, kWorkspace),
                    p, 1e-12 * p + 1e-15);
    }
}

TEST(FisherExactTest, HybridStaysCloseToR)
{
    // The hybrid mode replaces parts of the exact sum by a chi-square tail;
    // where it applies depends on the path bounds of the network walk, so
    // only closeness to R's hybrid result and to the exact value is required,
    // for p-values where the approximation is meant to be used.
    int n = 0;
    for (const auto& t : LoadRxC())
    {
        if (t.pExact < 1e-3)
            continue;
        ++n;
        SCOPED_TRACE(testing::Message() << t.nRows << " x " << t.nCols << " table");
        const double p = Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, true, Sta::TwoSided,
                                                        kWorkspace);
        EXPECT_NEAR(p, t.pHybrid, 0.05 * t.pHybrid);
        EXPECT_NEAR(p, t.pExact, 0.1 * t.pExact);
    }
    EXPECT_GE(n, 5);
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
    try
    {
        Sta::GetFisherExactProbability(nullptr, 2, 3, false, Sta::TwoSided, kWorkspace);
        ADD_FAILURE() << "no error";
    }
    catch (const NCError& e)
    {
        EXPECT_EQ(e.GetInvariantText(), "Error in fexact.\nThe table is missing.");
    }

    double prt = 0, pre = 0;
    const int table[4] = {1, 2, 3, 4};
    try
    {
        fexact(3, 2, table, 2, -1, 100, 0, &prt, &pre, kWorkspace, 30);
        FAIL() << "no error";
    }
    catch (const NCError& e)
    {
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
                msg == "Error in fexact.\nLDSTP is too small for this problem.\nTry increasing the size of the workspace.")
        << msg;
    // A table total beyond what the workspace can hold is refused before any allocation.
    EXPECT_EQ(FexactMessage({400000, 1, 1, 400000, 1, 1}, 2, 3, 10000),
              "Error in fexact.\nThe table total is too large for the workspace.\nTry increasing the size of the "
              "workspace.");
    // Ten rows of total 10: the node key needs 11^10 values, beyond an int;
    // the overflow is detected, not wrapped.
    EXPECT_EQ(FexactMessage(std::vector<int>(100, 1), 10, 10, 2000000),
              "Error in fexact.\nThe hash table key cannot be computed because the largest key\n"
              "is larger than the largest representable int.\nThe algorithm cannot proceed.\n"
              "Reduce the workspace size or use another algorithm.");
    // A huge requested workspace is bounded rather than allocated.
    EXPECT_EQ(FexactMessage(t, 2, 3, 2147483647), "no error");
}

TEST(FisherExactTest, ConcurrentCallsAgreeWithSequentialOnes)
{
    const auto tables = LoadRxC();
    std::vector<double> seq;
    for (const auto& t : tables)
        seq.push_back(Sta::GetFisherExactProbability(t.cells.data(), t.nRows, t.nCols, false, Sta::TwoSided,
                                                     kWorkspace));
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
