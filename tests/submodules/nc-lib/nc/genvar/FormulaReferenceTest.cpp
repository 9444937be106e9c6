// Formula values against numpy, pandas and scipy on R pls gasoline
// (tests/fixtures/genvar/gen_formula_reference.py), and the random columns
// against the Kolmogorov-Smirnov bound that scipy gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "GenVarTestSupport.h"

using namespace GenVarTest;

namespace
{
// The fixture file in parsed form. Each case keeps its expected values column by column, so
// columns[k][r] is row r of result column k, while rows holds the input row by row.
struct Reference
{
    std::vector<std::vector<float>> rows;
    std::vector<int> starts;
    int draws = 0;
    double critUniform = 0, critNormal = 0;
    struct Case
    {
        std::string formula, mode;
        std::vector<std::vector<float>> columns;
    };
    std::vector<Case> cases;
};

std::vector<float> Floats(const std::string& text)
{
    // Reading ends at the first token the stream cannot convert, so a malformed number shows up as
    // a column that is too short, not as an error.
    std::istringstream in(text);
    std::vector<float> v;
    for (float x = 0; in >> x;)
        v.push_back(x);
    return v;
}

Reference Load()
{
    Reference ref;
    std::ifstream in(std::string(KR_GENVAR_FIXTURES) + "/formula_reference.txt");
    std::string word;
    int nRows = 0, nCols = 0;
    in >> word >> nRows >> nCols;
    std::string line;
    // The extractions above leave the rest of the header line in the stream. Without this read the
    // loop would take that rest as the first data row.
    std::getline(in, line);
    // The row count is tested before getline, so the loop does not swallow the segments line once
    // it has all rows.
    for (int r = 0; r < nRows && std::getline(in, line); ++r)
        ref.rows.push_back(Floats(line));
    std::getline(in, line);
    // A missing or truncated fixture leaves the line shorter than the word, and substr then throws
    // std::out_of_range instead of letting the tests run on empty data.
    std::istringstream seg(line.substr(std::string("segments").size()));
    for (int s = 0; seg >> s;)
        ref.starts.push_back(s);
    in >> word >> ref.draws >> ref.critUniform >> ref.critNormal;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // A case line is formula, tab, mode, tab, columns. Splitting on tabs first keeps any bar
        // inside a formula apart from the column separator.
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        Reference::Case c{line.substr(0, a), line.substr(a + 1, b - a - 1), {}};
        std::string rest = line.substr(b + 1);
        // For "1 2 | 3 4" the separator is found at 3, giving "1 2", and p moves to 6. The next
        // search finds nothing, so the remainder "3 4" is taken and p becomes npos, which ends the
        // loop.
        for (std::size_t p = 0; p != std::string::npos;) {
            const std::size_t q = rest.find(" | ", p);
            c.columns.push_back(Floats(rest.substr(p, q == std::string::npos ? q : q - p)));
            p = q == std::string::npos ? q : q + 3;
        }
        ref.cases.push_back(std::move(c));
    }
    return ref;
}

// The rows of the target as the only thing a source answers.
class RowsSource : public VariableSource
{
public:
    explicit RowsSource(int n) : miRows(n) {}
    int GetObservationPhase(int) const override { return 0; }
    bool GetPhaseInfo(NCIntegralVector<int, -99>&, NCIntegralVector<int, -99>&, int&) const override { return false; }
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>&, int) const override { return nullptr; }
    unsigned int GetVariableID(int, int) const override { return kNoVariable; }
    const ObservationInfoVector* GetObservationInfoVector() const override { return nullptr; }
    std::shared_ptr<const NCProjectBase> GetProject() const override { return nullptr; }
    bool IsQualitative(int, int) const override { return false; }
    int SizeSettings(int) const override { return 1; }
    int SizeTargetValues() const override { return miRows; }
    int SizeVariables() const override { return 0; }

private:
    int miRows;
};

// The Kolmogorov-Smirnov statistic of the values against a CDF.
template <class Cdf>
double KsStatistic(std::vector<float> v, Cdf cdf)
{
    // The vector is a copy, so sorting leaves the caller's draw order intact for later
    // comparisons.
    std::sort(v.begin(), v.end());
    const double n = static_cast<double>(v.size());
    double d = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double f = cdf(v[i]);
        // The empirical distribution jumps from i/n to (i+1)/n at each sorted value, so the
        // distance is taken on both sides of the jump. For 0.2 and 0.9 against the uniform CDF the
        // four distances are 0.3, 0.2, 0.1 and 0.4, giving 0.4.
        d = std::max({d, (static_cast<double>(i) + 1) / n - f, f - static_cast<double>(i) / n});
    }
    return d;
}
} // namespace

TEST(FormulaReference, ValuesEqualNumpyAndPandas)
{
    const Reference ref = Load();
    ASSERT_EQ(60u, ref.rows.size());
    // A lower bound on the cases keeps a cut-off fixture from passing with an almost empty loop.
    ASSERT_GE(ref.cases.size(), 20u);
    Project data(ref.rows);
    DatasetVariableSource plain(data.mpDataSet);
    std::vector<int> phases(ref.rows.size(), 0);
    BatchSource batch(data.mpDataSet, ref.starts, ref.starts, phases, 0);
    for (const auto& c : ref.cases) {
        // The cast gives both branches the common base type, so the conditional binds a reference
        // to the chosen source without copying it. Every mode other than "batch" uses the plain
        // source.
        const Evaluation e(c.mode == "batch" ? static_cast<VariableSource&>(batch) : plain, c.formula);
        ASSERT_NE(nullptr, e.mpResult) << c.formula;
        ASSERT_EQ(static_cast<int>(c.columns.size()), e.mpResult->miNumColumns) << c.formula;
        for (std::size_t k = 0; k < c.columns.size(); ++k) {
            const std::vector<float> got = Column(e.mpResult.get(), static_cast<int>(k) + 1);
            ASSERT_EQ(c.columns[k].size(), got.size()) << c.formula;
            for (std::size_t r = 0; r < got.size(); ++r) {
                const float want = c.columns[k][r];
                // A missing value must match exactly. For the others the tolerance is absolute up
                // to magnitude 1 and relative above it: 2e-6 for 0.5, but 1e-4 for 50.
                if (want == -99.0f)
                    EXPECT_EQ(-99.0f, got[r]) << c.formula << " column " << k + 1 << " row " << r + 1;
                else
                    EXPECT_NEAR(want, got[r], 2e-6 * std::max(1.0f, std::fabs(want)))
                        << c.formula << " column " << k + 1 << " row " << r + 1;
            }
        }
    }
}

TEST(FormulaReference, RandomColumnsPassTheKolmogorovSmirnovTest)
{
    const Reference ref = Load();
    RowsSource source(ref.draws);
    // Seeded, so that a run cannot fail by chance (the critical values are at
    // the 0.1 % level); the seeds are the devices' kind of input, any will do.
    struct Seeded
    {
        // The destructor returns the generator to its unseeded state even when an ASSERT leaves
        // the test early, so the seed does not leak into other tests.
        Seeded() { SeedRandomColumns(20261229u); }
        ~Seeded() { SeedRandomColumns(std::nullopt); }
    } seeded;
    const Evaluation uniform(source, "Rand()");
    const Evaluation normal(source, "RandN()");
    ASSERT_NE(nullptr, uniform.mpResult);
    ASSERT_NE(nullptr, normal.mpResult);
    EXPECT_EQ("Rand()", uniform.mpResult->mpColumnNames[1]);
    EXPECT_EQ("RandN()", normal.mpResult->mpColumnNames[1]);
    const std::vector<float> u = Column(uniform.mpResult.get(), 1);
    EXPECT_LT(KsStatistic(u, [](double x) { return std::clamp(x, 0.0, 1.0); }), ref.critUniform);
    // The standard normal CDF is written through erfc, so x = 0 gives 0.5.
    EXPECT_LT(
        KsStatistic(Column(normal.mpResult.get(), 1), [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }),
        ref.critNormal);
    // Two evaluations draw different sequences.
    const Evaluation again(source, "Rand()");
    EXPECT_NE(u, Column(again.mpResult.get(), 1));
    // The same seed gives the same column; unseeded, the device draws anew.
    SeedRandomColumns(20261229u);
    // This has to be the first draw after reseeding, because u was also the first draw after its
    // seeding.
    const Evaluation repeated(source, "Rand()");
    EXPECT_EQ(u, Column(repeated.mpResult.get(), 1));
    SeedRandomColumns(std::nullopt);
    const Evaluation fresh(source, "Rand()");
    EXPECT_NE(u, Column(fresh.mpResult.get(), 1));
}
