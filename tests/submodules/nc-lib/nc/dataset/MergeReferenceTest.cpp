// Merges of tables written by tests/fixtures/merge/gen_merge_reference.py,
// checked against pandas (merge, merge_asof) and numpy (interp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "MergeTestProject.h"
#include "nc/dataset/DataMergerOptions.h"

namespace
{
// Cells stay text, so markers such as "nan" and "skip" survive until a reader decides what they
// mean. Indices into header and rows are zero-based, whereas NCDataMatrix and GetVarIDs count from
// one; hence the + 1 and - 1 wherever the two meet.
struct Csv
{
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    // Zero-based position of the column, or -1 for a name that the header lacks.
    int Column(const std::string& name) const
    {
        const auto it = std::find(header.begin(), header.end(), name);
        return it == header.end() ? -1 : static_cast<int>(it - header.begin());
    }
    // Precondition: the name is in the header, since the -1 of Column would become a huge index
    // after the cast. "nan" turns into NAN; other cells go through std::stod, which throws
    // std::invalid_argument for text such as "skip".
    std::vector<double> Numbers(const std::string& name) const
    {
        const int c = Column(name);
        std::vector<double> v;
        for (const auto& r : rows)
            v.push_back(r[static_cast<size_t>(c)] == "nan" ? NAN : std::stod(r[static_cast<size_t>(c)]));
        return v;
    }
};

// A file that cannot be opened fails the test through EXPECT_TRUE but still returns an empty
// table, so the caller goes on without header or rows. Cells are split at plain commas with no
// quoting, and a trailing comma adds no empty cell: "1,2," gives two cells.
Csv ReadCsv(const std::string& file)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "merge" / file);
    EXPECT_TRUE(in.good()) << file;
    Csv csv;
    std::string line;
    bool bHeader = true;
    while (std::getline(in, line)) {
        // Skipped before bHeader is cleared, so a blank line ahead of the header does not take its
        // place.
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ','))
            cells.push_back(cell);
        if (bHeader)
            csv.header = cells;
        else
            csv.rows.push_back(cells);
        bHeader = false;
    }
    return csv;
}

// Two datasets of a project made from the target and source tables of a
// case; every column is a quantitative variable of its own.
struct MergeCase
{
    // The tables are read in the initializer list, but the datasets are made in the body, when
    // project and both ID maps already exist.
    explicit MergeCase(const std::string& name)
        : target(ReadCsv(name + "_target.csv")),
          source(ReadCsv(name + "_source.csv")),
          expected(ReadCsv(name + "_expected.csv"))
    {
        first = Make(target, "T", 1, "t", targetVars);
        second = Make(source, "S", 2, "s", sourceVars);
    }

    // Fills vars with the ID of each column. The same column name gets separate IDs for target and
    // source ("key" becomes t_key and s_key), which is why two maps are kept. The ids list follows
    // the header, so matrix column c belongs to header[c - 1].
    std::shared_ptr<NCDataSet> Make(const Csv& csv, const std::string& name, int number, const std::string& prefix,
                                    std::map<std::string, unsigned int>& vars)
    {
        std::vector<unsigned int> ids;
        for (const auto& h : csv.header) {
            vars[h] = project->AddVar(prefix + "_" + h);
            ids.push_back(vars[h]);
        }
        // Matrix cell (r, c) comes from rows[r - 1][c - 1]. Rows must be as long as the header,
        // because the inner loop runs over the header's columns.
        const int n = static_cast<int>(csv.rows.size());
        NCDataMatrix<float> values(n, static_cast<int>(ids.size()));
        for (int r = 1; r <= n; ++r)
            for (int c = 1; c <= static_cast<int>(ids.size()); ++c)
                values(r, c, std::stof(csv.rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]));
        return project->AddDataSet(name, number, values, project->AddObservations(prefix, n), ids);
    }

    // The two ID lists are parallel: entry k of one is the partner of entry k of the other. at()
    // throws std::out_of_range for a name the table lacks. miJoinType keeps its default here, so a
    // test of another join sets it on the result.
    DataMergerOptions Options(int match, const std::vector<std::string>& keys) const
    {
        DataMergerOptions o;
        o.miMatchOption = match;
        for (const auto& k : keys) {
            o.mvecTargetColIDs.push_back(targetVars.at(k));
            o.mvecSourceColIDs.push_back(sourceVars.at(k));
        }
        return o;
    }

    // The merged column of the source's value b, for the first dataset's rows.
    void ExpectMergedColumn(double relTolerance) const
    {
        const NCDataMatrix<float> data = first->GetData(false, nullptr);
        // The merged column is expected to be the last one. The ID vector and the matrix columns
        // count from one, so the number of variables is itself the index of that column. A failing
        // ASSERT returns from this helper but not from the calling test.
        const int col = first->SizeVariables();
        ASSERT_EQ(first->GetVarIDs()[col], sourceVars.at("b"));
        const int c = expected.Column("expected");
        ASSERT_EQ(data.SizeRows(), static_cast<int>(expected.rows.size()));
        int nChecked = 0;
        for (int r = 1; r <= data.SizeRows(); ++r) {
            // An expected cell is one of three things: "skip" for a row that is not compared,
            // "nan" for a row without a merged value, which the dataset holds as -99, or a number.
            const std::string& e = expected.rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c)];
            if (e == "skip")
                continue;
            ++nChecked;
            if (e == "nan") {
                EXPECT_EQ(data[r][col], -99.0f) << "row " << r;
            } else {
                // The tolerance is relative with a floor of 1 on the magnitude: with 2e-5, an
                // expected 250 may be off by 0.005, while an expected 0.1 may still be off by
                // 2e-5. Zero tolerance asks for the identical float.
                const double x = std::stod(e);
                if (relTolerance == 0.0)
                    EXPECT_EQ(data[r][col], static_cast<float>(x)) << "row " << r;
                else
                    EXPECT_NEAR(data[r][col], x, relTolerance * std::max(1.0, std::fabs(x))) << "row " << r;
            }
        }
        // Without this, a table whose rows all say "skip" would pass with nothing compared.
        EXPECT_GT(nChecked, 0);
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    Csv target, source, expected;
    std::map<std::string, unsigned int> targetVars, sourceVars;
    std::shared_ptr<NCDataSet> first, second;
};

struct ReferenceCase
{
    // Serves both as the prefix of the fixture files and as the name of the generated test.
    const char* name;
    int match;
    std::vector<std::string> keys;
    // Passed to ExpectMergedColumn, where 0.0 selects exact comparison.
    double tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReferenceCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class MergeAgainstReference : public ::testing::TestWithParam<ReferenceCase>
{};
} // namespace

TEST_P(MergeAgainstReference, LeftJoinGivesTheReferenceValues)
{
    const ReferenceCase& rc = GetParam();
    MergeCase mc(rc.name);
    // Taken before the merge because MergeEx changes the first dataset in place. Despite its name
    // it holds the value column "a", not the key column.
    const std::vector<float> keyColumnBefore = [&] {
        std::vector<float> v;
        const NCDataMatrix<float> d = mc.first->GetData(false, nullptr);
        for (int r = 1; r <= d.SizeRows(); ++r)
            v.push_back(d[r][mc.target.Column("a") + 1]);
        return v;
    }();
    // The source's keys are not added a second time: with two target columns, two source columns
    // and one key, 2 + 2 - 1 = 3 variables are expected.
    mc.first->MergeEx(*mc.second, mc.Options(rc.match, rc.keys));
    // The first dataset's own columns are unchanged, the keys dropped.
    EXPECT_EQ(mc.first->SizeVariables(),
              static_cast<int>(mc.target.header.size() + mc.source.header.size() - rc.keys.size()));
    const NCDataMatrix<float> d = mc.first->GetData(false, nullptr);
    for (int r = 1; r <= d.SizeRows(); ++r)
        EXPECT_EQ(d[r][mc.target.Column("a") + 1], keyColumnBefore[static_cast<size_t>(r - 1)]);
    mc.ExpectMergedColumn(rc.tolerance);
    // The source dataset, number 2, must leave the project exactly once.
    EXPECT_EQ(mc.project->mDeleted, std::vector<int>{2});
}

// The names become test name suffixes, for which GoogleTest accepts letters, digits and
// underscores, without duplicates. Interpolated values are computed rather than taken over from a
// source row, so these two cases get a tolerance.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MergeAgainstReference,
    ::testing::Values(ReferenceCase{"exact", DataMergerOptions::Exact, {"key"}, 0.0},
                      ReferenceCase{"nearest", DataMergerOptions::Nearest, {"time"}, 0.0},
                      ReferenceCase{"nearest_groups", DataMergerOptions::Nearest, {"group", "time"}, 0.0},
                      ReferenceCase{"forward", DataMergerOptions::Forward, {"time"}, 0.0},
                      ReferenceCase{"forward_groups", DataMergerOptions::Forward, {"group", "time"}, 0.0},
                      ReferenceCase{"interp", DataMergerOptions::Interpolated, {"time"}, 2e-5},
                      ReferenceCase{"interp_groups", DataMergerOptions::Interpolated, {"group", "time"}, 2e-5}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

TEST(MergeAgainstPandas, IntersectionKeepsTheInnerJoinInTargetOrder)
{
    MergeCase mc("exact");
    DataMergerOptions o = mc.Options(DataMergerOptions::Exact, {"key"});
    o.miJoinType = DataMergerOptions::Intersection;
    mc.first->MergeEx(*mc.second, o);
    const Csv inner = ReadCsv("exact_inner.csv");
    const NCDataMatrix<float> d = mc.first->GetData(false, nullptr);
    ASSERT_EQ(d.SizeRows(), static_cast<int>(inner.rows.size()));
    // Both columns are compared row by row with the merged data, so a right set of rows in another
    // order fails.
    const auto keys = inner.Numbers("key");
    const auto b = inner.Numbers("b");
    const int keyCol = mc.target.Column("key") + 1;
    for (int r = 1; r <= d.SizeRows(); ++r) {
        EXPECT_EQ(d[r][keyCol], static_cast<float>(keys[static_cast<size_t>(r - 1)]));
        EXPECT_EQ(d[r][d.SizeColumns()], static_cast<float>(b[static_cast<size_t>(r - 1)]));
    }
    // The target rows without partner and the source rows without partner
    // are saved as two new datasets.
    ASSERT_EQ(mc.project->mSaved.size(), 3u);
    // The size check above makes these indices valid. The order of saving matters here: the
    // target's remainder comes first, then the source's.
    const auto pTargetRest = mc.project->GetDataSet(mc.project->mSaved[0]);
    const auto pSourceRest = mc.project->GetDataSet(mc.project->mSaved[1]);
    EXPECT_EQ(pTargetRest->GetName(), "T unmatched");
    EXPECT_EQ(pSourceRest->GetName(), "S unmatched");
    // Ten target rows of which seven found a partner would leave three. The subtraction relies on
    // a target row appearing at most once in the inner join.
    EXPECT_EQ(pTargetRest->SizeObservations(), static_cast<int>(mc.target.rows.size() - inner.rows.size()));
    const Csv rest = ReadCsv("exact_source_only.csv");
    std::vector<float> restKeys;
    const NCDataMatrix<float> sd = pSourceRest->GetData(false, nullptr);
    for (int r = 1; r <= sd.SizeRows(); ++r)
        restKeys.push_back(sd[r][mc.source.Column("key") + 1]);
    // Sorting leaves the order of the unmatched source rows open. The expected keys are not
    // sorted, so the fixture has to list them in ascending order.
    std::sort(restKeys.begin(), restKeys.end());
    std::vector<float> expectedKeys;
    for (const double k : rest.Numbers("key"))
        expectedKeys.push_back(static_cast<float>(k));
    EXPECT_EQ(restKeys, expectedKeys);
}

TEST(MergeAgainstPandas, FullJoinAppendsTheRightOnlyRowsAfterTheTarget)
{
    MergeCase mc("exact");
    DataMergerOptions o = mc.Options(DataMergerOptions::Exact, {"key"});
    o.miJoinType = DataMergerOptions::FullJoin;
    // Counted from the table, since the dataset itself grows in the merge.
    const int nTarget = static_cast<int>(mc.target.rows.size());
    mc.first->MergeEx(*mc.second, o);
    const Csv rest = ReadCsv("exact_source_only.csv");
    const NCDataMatrix<float> d = mc.first->GetData(false, nullptr);
    ASSERT_EQ(d.SizeRows(), nTarget + static_cast<int>(rest.rows.size()));
    // Keyed by the key value, so the appended rows may come in a different order than in the
    // fixture. Two rows with equal keys would collapse into one entry, which the later size
    // comparison would reveal.
    std::map<float, float> extra;
    const int keyCol = mc.target.Column("key") + 1;
    const int aCol = mc.target.Column("a") + 1;
    for (int r = nTarget + 1; r <= d.SizeRows(); ++r) {
        // An appended row takes its key and its b from the source, while the target's own column
        // "a" has nothing to offer and reads -99.
        extra[d[r][keyCol]] = d[r][d.SizeColumns()];
        EXPECT_EQ(d[r][aCol], -99.0f);
    }
    const auto keys = rest.Numbers("key");
    const auto b = rest.Numbers("b");
    ASSERT_EQ(extra.size(), keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ(extra.at(static_cast<float>(keys[k])), static_cast<float>(b[k]));
    EXPECT_TRUE(mc.project->mSaved == std::vector<int>{1}) << "a full join saves no unmatched dataset";
}

TEST(MergeAgainstPandas, TopBottomMergeOfTransposedTablesGivesTheSameValues)
{
    // The exact case transposed: each table row becomes a variable; the
    // key and value columns become observations.
    auto project = MergeTestProject::Make();
    const Csv target = ReadCsv("exact_target.csv");
    const Csv source = ReadCsv("exact_source.csv");
    const Csv expected = ReadCsv("exact_expected.csv");
    // Swaps the indices when filling: cell (r, c) is read from rows[c - 1][r - 1]. Table row 4 of
    // the target thus becomes variable T4, and its column "key" becomes observation T_key.
    const auto transposed = [&](const Csv& csv, const std::string& prefix, int number) {
        std::vector<unsigned int> vars;
        for (size_t r = 0; r < csv.rows.size(); ++r)
            vars.push_back(project->AddVar(prefix + std::to_string(r + 1)));
        ObservationInfoVector obs;
        for (const auto& h : csv.header)
            obs.push_back(project->AddObservation({prefix + "_" + h}));
        NCDataMatrix<float> values(static_cast<int>(csv.header.size()), static_cast<int>(vars.size()));
        for (int r = 1; r <= values.SizeRows(); ++r)
            for (int c = 1; c <= values.SizeColumns(); ++c)
                values(r, c, std::stof(csv.rows[static_cast<size_t>(c - 1)][static_cast<size_t>(r - 1)]));
        return project->AddDataSet(prefix, number, values, std::move(obs), vars);
    };
    auto first = transposed(target, "T", 1);
    auto second = transposed(source, "S", 2);
    // With mbSideBySide off, the two ID lists carry observation IDs instead of variable IDs. The
    // key must be the first column of both tables, because observation 1 is taken as the key.
    DataMergerOptions o;
    o.mbSideBySide = false;
    o.mvecTargetColIDs = {first->GetObservationInfo(1)->GetUniqueID()};
    o.mvecSourceColIDs = {second->GetObservationInfo(1)->GetUniqueID()};
    first->MergeEx(*second, o);
    ASSERT_EQ(first->SizeObservations(), 3);
    ASSERT_EQ(first->SizeVariables(), static_cast<int>(target.rows.size()));
    const NCDataMatrix<float> d = first->GetData(false, nullptr);
    const auto e = expected.Numbers("expected");
    // Row 3 is the observation that came from the source, below the target's two, and column c
    // stands for row c of the target table.
    for (int c = 1; c <= d.SizeColumns(); ++c) {
        const double x = e[static_cast<size_t>(c - 1)];
        EXPECT_EQ(d[3][c], std::isnan(x) ? -99.0f : static_cast<float>(x)) << "column " << c;
    }
}
