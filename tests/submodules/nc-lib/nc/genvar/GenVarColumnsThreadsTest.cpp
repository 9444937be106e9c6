// Generated columns of a matrix target on 1, 2 and 8 threads, bit for bit
// against the column-at-a-time road (each column read from the target on
// its own, each saved column appended to the matrix at once): missing
// values, infinities, an empty column, zero divisors, lags at the start,
// random columns, expanded recipes, a failing recipe, and the row
// statistics under a phase selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nc/genvar/GenVarAsDS.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"

#include "GenVarTestSupport.h"

using namespace GenVarTest;

namespace
{
constexpr int kTargetRows = 20000;
constexpr int kTargetCols = 12;

struct ThreadsFor
{
    explicit ThreadsFor(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(n > 1);
    }
    ~ThreadsFor() { NCMultiThreading::ThreadingControl::Reset(); }
    ThreadsFor(const ThreadsFor&) = delete;
    ThreadsFor& operator=(const ThreadsFor&) = delete;
};

// Values with every 7th cell missing, infinities, values whose sum
// overflows, and column 12 missing throughout.
std::vector<std::vector<float>> Rows()
{
    std::vector<std::vector<float>> rows(kTargetRows, std::vector<float>(kTargetCols));
    for (int r = 1; r <= kTargetRows; ++r)
        for (int c = 1; c <= kTargetCols; ++c) {
            float v = static_cast<float>((r * 37 + c * 11) % 101) / 10.0f - 3.0f;
            if (((r - 1) * kTargetCols + c - 1) % 7 == 0 || c == kTargetCols)
                v = -99.0f;
            else if (c == 3 && r % 997 == 0)
                v = std::numeric_limits<float>::infinity();
            else if (c == 4 && r % 991 == 0)
                v = -std::numeric_limits<float>::infinity();
            else if (c <= 2 && r % 1009 == 0)
                v = 3.0e38f;
            rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = v;
        }
    return rows;
}

// The road before: every recipe reads its columns from the target one by
// one and every saved column is appended to the matrix at once.
class ColumnAtATime : public KRPGenVarAsDSToMatrix
{
public:
    using KRPGenVarAsDSToMatrix::KRPGenVarAsDSToMatrix;
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const override
    {
        std::vector<int> columns;
        for (const unsigned int id : ids) {
            const int c = mpIxVector->Find(id);
            if (c < 1 || dataset >= 1)
                return nullptr;
            columns.push_back(c);
        }
        GenVarMatrix* m = NewGenVarMatrix(SizeTargetValues(), static_cast<int>(ids.size()));
        for (int j = 1; j <= m->miNumColumns; ++j) {
            const auto k = static_cast<std::size_t>(j - 1);
            m->mpColumnNames[static_cast<std::size_t>(j)] = "vid" + std::to_string(ids[k]);
            for (int r = 1; r <= m->miNumRows; ++r)
                m->mppColumns[static_cast<std::size_t>(j)][r] = (*mpDataMatrix)[r][columns[k]];
        }
        return m;
    }
    void SaveVariable(const float* values, int rows, unsigned int id) override
    {
        ASSERT_EQ(rows, mpDataMatrix->SizeRows());
        const int column = mpDataMatrix->SizeColumns() + 1;
        mpDataMatrix->InsertColumns(column, 1);
        mpDataMatrix->SetColumn(column, values);
        mpIxVector->InsertValues(mpIxVector->Size() + 1, 1, id);
    }
};

std::uint32_t Bits(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Everything a target matrix holds: values (as bits, a row's copied at
// once), every count and the column identifiers.
struct Snapshot
{
    explicit Snapshot(const NCDataMatrix<float>& m, const NCIntegralVector<unsigned int, 0u>& ids)
        : miMissing(m.GetNumMisVal())
    {
        const auto nCols = static_cast<std::size_t>(m.SizeColumns());
        mBits.resize(static_cast<std::size_t>(m.SizeRows()) * nCols);
        for (int r = 1; r <= m.SizeRows(); ++r) {
            std::memcpy(mBits.data() + static_cast<std::size_t>(r - 1) * nCols, m[r].GetBuffer() + 1,
                        nCols * sizeof(float));
            mRowMissing.push_back(m[r].GetNumMisVal());
        }
        for (int c = 1; c <= m.SizeColumns(); ++c)
            mColumnMissing.push_back(m.GetNumColMisVal(c));
        for (int c = 1; c <= ids.Size(); ++c)
            mIDs.push_back(ids[c]);
    }
    bool operator==(const Snapshot&) const = default;
    std::vector<std::uint32_t> mBits;
    std::vector<int> mRowMissing;
    std::vector<int> mColumnMissing;
    std::vector<unsigned int> mIDs;
    int miMissing;
};

const char* const kRecipes[] = {
    "V1 + V2",
    "V3 * 2 - V4",
    "Lag(V5,3)",
    "Lag(V6,-2)",
    "Delta(V6,1)",
    "Avg(V[1:10])",
    "Sum(V[11:12])",
    "Max(V[1:12])",
    "Min(V[7:12])",
    "Log10(V8 + 1)",
    "Sqrt(Abs(V9 - V10))",
    "Stdev(V[1:4])",
    "Median(V[1:5])",
    "Avg(V12)",
    "Rand()",
    "V13 * 2",
    "V7 / (V8 - 2)",
    "Exp(V9 * 10)",
    "V99 + 1",
    "Sum(V[1:12]) + RandN()",
};

struct Target
{
    Project mData{Rows()};
    NCIntegralVector<unsigned int, 0u> mList;
    Target()
    {
        mList = mData.mpDataSet->GetVarIDs();
        for (const char* recipe : kRecipes)
            mList.InsertValues(mList.Size() + 1, 1,
                               mData.mpProject->AddVariable('g' + std::to_string(mList.Size() + 1), recipe));
    }
    // The target after the runner's Execute; its messages in pMessages.
    template <class Runner>
    Snapshot Run(std::string* pMessages) const
    {
        Runner runner(*mData.mpProject, mList);
        NCDataMatrix<float> values = mData.mpDataSet->DoGetData(false, nullptr);
        NCIntegralVector<unsigned int, 0u> columns = mData.mpDataSet->GetVarIDs();
        runner.SetTargetMatrix(&values, &columns, 0, 0, mData.mpDataSet->GetObservationInfoVector(), false);
        SeedRandomColumns(11);
        runner.Execute(true);
        SeedRandomColumns(std::nullopt);
        *pMessages = runner.mstrMessages;
        return Snapshot(values, columns);
    }
};

// Avg, Sum, Min and Max of a row as the row loop before computed them:
// the present values in column order, sums in double.
float OldRowStatistic(const std::vector<float>& row, int first, int last, char kind)
{
    std::vector<float> v;
    for (int c = first; c <= last; ++c)
        if (row[static_cast<std::size_t>(c - 1)] != -99.0f)
            v.push_back(row[static_cast<std::size_t>(c - 1)]);
    if (v.empty())
        return -99.0f;
    double s = 0;
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    for (const float x : v) {
        s += x;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    switch (kind) {
    case 'a':
        return static_cast<float>(s / static_cast<double>(v.size()));
    case 's':
        return static_cast<float>(s);
    case 'l':
        return lo;
    default:
        return hi;
    }
}
} // namespace

TEST(GeneratedColumnsThreads, MatrixTargetMatchesTheColumnAtATimeRoadOnAnyThreadCount)
{
    const Target target;
    std::string strOld;
    const Snapshot old = [&] {
        const ThreadsFor one(1);
        return target.Run<ColumnAtATime>(&strOld);
    }();
    ASSERT_EQ(static_cast<std::size_t>(kTargetRows) * (kTargetCols + std::size(kRecipes) - 1), old.mBits.size());
    EXPECT_NE(std::string::npos, strOld.find("V99 + 1"));

    // The old road's row statistics are those of the row loop before.
    const auto rows = Rows();
    const struct
    {
        int column, first, last;
        char kind;
    } statistics[] = {{6, 1, 10, 'a'}, {7, 11, 12, 's'}, {8, 1, 12, 'h'}, {9, 7, 12, 'l'}, {14, 12, 12, 'a'}};
    const std::size_t width = old.mColumnMissing.size();
    for (const auto& s : statistics)
        for (int r = 1; r <= kTargetRows; r += 7)
            ASSERT_EQ(Bits(OldRowStatistic(rows[static_cast<std::size_t>(r - 1)], s.first, s.last, s.kind)),
                      old.mBits[static_cast<std::size_t>(r - 1) * width + kTargetCols + s.column - 1])
                << "recipe " << s.column << " row " << r;

    // The dataset whose rows the target shares keeps its values and counts.
    const auto dataset = [&] {
        return Snapshot(target.mData.mpDataSet->DoGetData(false, nullptr), target.mData.mpDataSet->GetVarIDs());
    };
    const Snapshot before = dataset();
    for (const int n : {1, 2, 8}) {
        const ThreadsFor threads(n);
        std::string strNew;
        EXPECT_TRUE(old == target.Run<KRPGenVarAsDSToMatrix>(&strNew)) << n << " threads";
        EXPECT_EQ(strOld, strNew);
        EXPECT_TRUE(before == dataset()) << n << " threads";
    }
}

TEST(GeneratedColumnsThreads, RowStatisticsUnderAPhaseSelectionOnAnyThreadCount)
{
    const Project data(Rows());
    // Two batches, each a segment of phase 1 and one of phase 2.
    std::vector<int> phases(kTargetRows);
    for (int r = 1; r <= kTargetRows; ++r)
        phases[static_cast<std::size_t>(r - 1)] = (r - 1) % (kTargetRows / 2) < kTargetRows / 4 ? 1 : 2;
    BatchSource source(data.mpDataSet, {1, kTargetRows / 2 + 1},
                       {1, kTargetRows / 4 + 1, kTargetRows / 2 + 1, 3 * kTargetRows / 4 + 1}, phases, 2);
    const char* formula = "Log10(Phase(V1, 2)) + Avg(V[1:10]) & Sqrt(Phase(V2, 1)) * Max(V[2:11]) & Min(V[1:12])";
    std::vector<std::vector<std::uint32_t>> results;
    for (const int n : {1, 2, 8}) {
        const ThreadsFor threads(n);
        const Evaluation e(source, formula, true);
        ASSERT_NE(nullptr, e.mpResult) << n << " threads";
        ASSERT_EQ(3, e.mpResult->miNumColumns);
        std::vector<std::uint32_t> bits;
        for (int k = 1; k <= 3; ++k)
            for (const float f : Column(e.mpResult.get(), k))
                bits.push_back(Bits(f));
        results.push_back(bits);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    // The row average follows the phase selection: missing outside it,
    // the row's average inside.
    const auto rows = Rows();
    for (int r = 1; r <= kTargetRows; r += 13) {
        const std::size_t i = static_cast<std::size_t>(r - 1);
        const float v1 = rows[i][0];
        const float avg = OldRowStatistic(rows[i], 1, 10, 'a');
        const bool bPresent = phases[i] == 2 && v1 != -99.0f && v1 > 0 && avg != -99.0f;
        const float expected = bPresent ? static_cast<float>(std::log10(double{v1})) + avg : -99.0f;
        EXPECT_EQ(Bits(expected), results[0][i]) << r;
    }
}
