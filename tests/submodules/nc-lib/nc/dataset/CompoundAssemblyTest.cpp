// Assembled values of compound datasets against R's outer join
// (tests/fixtures/dataset/gen_compound_merge.R), the match percentage, the
// variable-to-dataset map, model-specific columns and the phase-iteration
// view of batch-level data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <set>
#include <sstream>

#include "DatasetTestUtil.h"
#include "MergeTestProject.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/util/NCError.h"

namespace
{
// values[r][c] belongs to obs[r] and vars[c], counted from 0, while the library's matrices count
// from 1.
struct Frame
{
    std::vector<std::string> vars;
    std::vector<std::string> obs;
    std::vector<std::vector<float>> values; // -99 missing
};

// Reads one table: a header, a line of variable names, then one line for each row with its name in
// front. The header is "member", a name and two sizes, or "result" and two sizes; a member's name
// is read over the tag and dropped. Fields are split at white space, so names cannot contain
// blanks. The row count in the header decides how many lines are taken, and a wrong one would
// shift all that is read afterwards.
Frame ReadFrame(std::istream& in, const std::string& head)
{
    std::string line;
    std::getline(in, line);
    std::istringstream h(line);
    std::string tag;
    int rows = 0, cols = 0;
    h >> tag;
    if (tag == "member")
        h >> tag;
    h >> rows >> cols;
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    Frame f;
    std::getline(in, line);
    std::istringstream names(line);
    for (std::string v; names >> v;)
        f.vars.push_back(v);
    for (int r = 0; r < rows; ++r) {
        std::getline(in, line);
        std::istringstream row(line);
        std::string id;
        row >> id;
        f.obs.push_back(id);
        std::vector<float> v;
        for (std::string x; row >> x;)
            v.push_back(x == "NA" ? -99.0f : std::stof(x));
        EXPECT_EQ(static_cast<int>(v.size()), cols);
        f.values.push_back(v);
    }
    return f;
}

struct Case
{
    std::string name;
    std::vector<Frame> members;
    Frame result;
};

// A case is a header with its name and member count n, then n member tables and one result table.
// Blank lines are not allowed between cases, as one would be read as a case without members. If
// the file cannot be opened the list stays empty, and the caller's check for three cases stops the
// test.
std::vector<Case> ReadCases()
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "dataset" / "compound_merge.txt");
    EXPECT_TRUE(in) << "run tests/fixtures/dataset/gen_compound_merge.R";
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream h(line);
        std::string tag;
        int n = 0;
        Case c;
        h >> tag >> c.name >> n;
        for (int k = 0; k < n; ++k)
            c.members.push_back(ReadFrame(in, "member"));
        c.result = ReadFrame(in, "result");
        cases.push_back(std::move(c));
    }
    return cases;
}
} // namespace

// Adds the members of each case as numbered data sets to a new project, joins them and compares
// cell by cell. Cells are found by row and column name, because the test fixes only the place of
// the first member's variables: at the front, in their own order.
TEST(CompoundAssembly, EqualsROuterJoinByObservationIdentity)
{
    const auto cases = ReadCases();
    ASSERT_EQ(cases.size(), 3u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto project = MergeTestProject::Make();
        std::map<std::string, const ObservationInfo*> obs;
        std::vector<int> numbers;
        for (size_t m = 0; m < k.members.size(); ++m) {
            const Frame& f = k.members[m];
            std::vector<unsigned int> vars;
            for (const auto& v : f.vars)
                vars.push_back(project->AddVar(v));
            ObservationInfoVector rows;
            // obs spans all members of a case, so a name met before leads to the same observation
            // object. That shared object is what the join matches on; the position of a row in its
            // member plays no part.
            for (const auto& o : f.obs) {
                if (!obs.count(o))
                    obs[o] = project->AddObservation({o});
                rows.push_back(obs[o]);
            }
            NCDataMatrix<float> values(static_cast<int>(f.obs.size()), static_cast<int>(f.vars.size()));
            for (size_t r = 0; r < f.obs.size(); ++r)
                for (size_t c = 0; c < f.vars.size(); ++c)
                    values(static_cast<int>(r + 1), static_cast<int>(c + 1), f.values[r][c]);
            const int number = static_cast<int>(m + 1);
            project->AddDataSet('M' + std::to_string(number), number, values, rows, vars);
            numbers.push_back(number);
        }
        const FullCompoundDataset table(project, numbers, {});
        const NCDataMatrix<float> data = table.GetData(false, nullptr);
        // With equal sizes, finding each expected name below also shows that the table has no
        // extra row or column.
        ASSERT_EQ(table.SizeObservations(), static_cast<int>(k.result.obs.size()));
        ASSERT_EQ(table.SizeVariables(), static_cast<int>(k.result.vars.size()));
        std::map<std::string, int> rowOf, colOf;
        for (int r = 1; r <= table.SizeObservations(); ++r)
            rowOf[table.GetObservationInfo(r)->GetUserID(1)] = r;
        for (int c = 1; c <= table.SizeVariables(); ++c)
            colOf[table.GetVariableID(c, 1)] = c;
        // at() throws for a name the table lacks, which fails the test instead of reading another
        // cell. Cells the join leaves open are -99 on both sides.
        for (size_t r = 0; r < k.result.obs.size(); ++r)
            for (size_t c = 0; c < k.result.vars.size(); ++c)
                EXPECT_EQ(data[rowOf.at(k.result.obs[r])][colOf.at(k.result.vars[c])], k.result.values[r][c])
                    << k.result.obs[r] << " " << k.result.vars[c];
        // The first member's variables are the first columns, in its order.
        for (size_t c = 0; c < k.members[0].vars.size(); ++c)
            EXPECT_EQ(table.GetVariableID(static_cast<int>(c + 1), 1), k.members[0].vars[c]);
    }
}

namespace
{
// Batch, phase and phase-iteration series of the observations, the phase
// series of the variables.
void AddBatchSeries(MergeTestProject& project)
{
    // The order of these calls sets the order of the identifiers handed to AddObservation: name,
    // batch, phase, iteration. The variables get a phase series only; tests that need their
    // iteration series add it themselves.
    NCObservations& obs = project.GetObservations();
    obs.SetRawBatchID(obs.AddSecondaryID("$BatchID"));
    obs.SetRawPhaseID(obs.AddSecondaryID("$PhaseID"));
    obs.SetRawPhaseIterationID(obs.AddSecondaryID("$PhaseIterationID"));
    NCVariables& vars = project.GetVariables();
    vars.SetRawPhaseID(vars.AddSecondaryID("$PhaseID"));
}

// A batch project whose observations carry batch, phase and phase-iteration
// series; batch-level data of Temp with phase P run twice in B1, once in B2.
struct PhaseIterations : ::testing::Test
{
    // The default member initializer has made the project before this body runs. Temp is 3 and 5
    // for the two runs in B1 and 7 for the one in B2, so first run, last run and average of B1 can
    // be told apart as 3, 5 and 4.
    PhaseIterations()
    {
        AddBatchSeries(*project);
        temp = project->AddVar("Temp");
        rows.push_back(project->AddObservation({"r1", "B1", "P", "1"}));
        rows.push_back(project->AddObservation({"r2", "B1", "P", "2"}));
        rows.push_back(project->AddObservation({"r3", "B2", "P", "1"}));
        // The batch-level observations, "$" and the batch name, become the rows of
        // one-row-per-batch tables. They are not rows of the data set, but assembly fails for a
        // batch that lacks one.
        bl1 = project->AddObservation({"$B1", "B1"});
        bl2 = project->AddObservation({"$B2", "B2"});
        NCDataMatrix<float> v(3, 1);
        v(1, 1, 3.0f);
        v(2, 1, 5.0f);
        v(3, 1, 7.0f);
        project->AddDataSet("BL", 1, v, rows, {temp})->SetSource(NCDataContainerBase::eBatchLevel, 0);
    }

    std::vector<std::string> Names(const NCDataContainerBase& c) const
    {
        std::vector<std::string> v;
        for (int k = 1; k <= c.SizeVariables(); ++k)
            v.push_back(c.GetVariableID(k, 1));
        return v;
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    unsigned int temp = 0;
    ObservationInfoVector rows;
    const ObservationInfo* bl1 = nullptr;
    const ObservationInfo* bl2 = nullptr;
};
} // namespace

// In a batch project, a member that brings rows of a batch the table knows
// already regroups the rows: each batch one run, batches in list order, rows
// of a batch in their order before.
TEST(CompoundBatches, RowsAddedToAKnownBatchAreRegroupedByBatch)
{
    const auto project = MergeTestProject::Make();
    AddBatchSeries(*project);
    const unsigned int x = project->AddVar("x");
    const ObservationInfo* a1 = project->AddObservation({"a1", "B1"});
    const ObservationInfo* a2 = project->AddObservation({"a2", "B1"});
    const ObservationInfo* b1 = project->AddObservation({"b1", "B2"});
    const ObservationInfo* a3 = project->AddObservation({"a3", "B1"});
    const ObservationInfo* c1 = project->AddObservation({"c1", "B3"});
    ObservationInfoVector first, second;
    for (const ObservationInfo* p : {a1, a2, b1})
        first.push_back(p);
    for (const ObservationInfo* p : {b1, a3, c1})
        second.push_back(p);
    project->AddDataSet("D1", 1, NCDataMatrix<float>(3, 1), first, {x})->SetSource(NCDataContainerBase::eBatch, 0);
    project->AddDataSet("D2", 2, NCDataMatrix<float>(3, 1), second, {x})->SetSource(NCDataContainerBase::eBatch, 0);

    // D1 gives a1 a2 b1, and D2 shares b1 and adds a3 and c1. Appending alone would leave a3 of B1
    // behind the row of B2; regrouping puts it after a2 and keeps the batches in the order of
    // their first appearance.
    const CompoundDataset c(project, {1, 2}, {-1});
    EXPECT_EQ(c.GetObservationInfoVector().Infos(), (std::vector<const ObservationInfo*>{a1, a2, a3, b1, c1}));
    ASSERT_NE(nullptr, c.GetBatchInfoVector());
    EXPECT_EQ(ToStd(c.GetBatchInfoVector()->GetBatchNames()), (std::vector<std::string>{"B1", "B2", "B3"}));

    // A new batch's rows placed around a shared row of a known batch: the
    // known batch's row goes back before the new batch.
    const ObservationInfo* d1 = project->AddObservation({"d1", "B4"});
    const ObservationInfo* d2 = project->AddObservation({"d2", "B4"});
    ObservationInfoVector third;
    for (const ObservationInfo* p : {d1, b1, d2})
        third.push_back(p);
    project->AddDataSet("D3", 3, NCDataMatrix<float>(3, 1), third, {x})->SetSource(NCDataContainerBase::eBatch, 0);
    // D3 has b1 of B2 between d1 and d2. The expected order keeps b1 behind the rows of B1, where
    // D1 has it, and leaves d1 and d2 together as one run of B4.
    const CompoundDataset other(project, {1, 3}, {-1});
    EXPECT_EQ(other.GetObservationInfoVector().Infos(), (std::vector<const ObservationInfo*>{a1, a2, b1, d1, d2}));
}

// Batch-condition data read row by row: a batch's summary row ("$" and the
// batch) is dropped where the batch has rows of its own, kept where not.
TEST(CompoundBatches, SummaryRowsOfBatchConditionDataGiveWayToTheBatchsRows)
{
    const auto project = MergeTestProject::Make();
    AddBatchSeries(*project);
    const unsigned int x = project->AddVar("x");
    const ObservationInfo* s1 = project->AddObservation({"$B1", "B1"});
    const ObservationInfo* r1 = project->AddObservation({"r1", "B1", "P", "1"});
    const ObservationInfo* r2 = project->AddObservation({"r2", "B1", "P", "2"});
    const ObservationInfo* s2 = project->AddObservation({"$B2", "B2"});
    ObservationInfoVector rows;
    for (const ObservationInfo* p : {s1, r1, r2, s2})
        rows.push_back(p);
    project->AddDataSet("C", 1, NCDataMatrix<float>(4, 1), rows, {x})
        ->SetSource(NCDataContainerBase::eBatchCondition, 0);
    // B1 has the rows r1 and r2, so its summary row s1 goes. B2 has nothing but s2, which stays so
    // that the batch is not lost. Code -1 asks for observation-level rows, hence no
    // one-row-per-batch table.
    const CompoundDataset c(project, {1}, {-1});
    EXPECT_FALSE(c.IsOnRowPerBatchForPhaseIterations());
    EXPECT_EQ(c.GetObservationInfoVector().Infos(), (std::vector<const ObservationInfo*>{r1, r2, s2}));
}

// A batch-condition member's summary row fills the rows of its batch that
// the member lacks; a phase-condition variable only those of its phase, the
// batch's other rows getting -99; rows of other batches keep their values.
TEST(CompoundBatches, SummaryRowsFillTheirBatchAndPhaseConditionsTheirPhase)
{
    const auto project = MergeTestProject::Make();
    AddBatchSeries(*project);
    const unsigned int x = project->AddVar("x");
    const unsigned int c = project->AddVar("c");
    const unsigned int pc = project->GenerateUniqueID();
    // Built by hand to give it the type PHASE_VARIABLE and the phase P1. The phase has to be set
    // before the variable is moved into the project, and it goes into the series that
    // AddBatchSeries registered.
    auto phaseCondition =
        std::make_unique<QuantitativeVariableInfo>("pc", pc, "", -1, -1, VariableInfo::PHASE_VARIABLE);
    phaseCondition->SetUserID("P1", project->GetVariables().GetRawPhaseID(), nullptr);
    project->GetVariables().AddVariable(std::move(phaseCondition), nullptr);
    ObservationInfoVector rows;
    // Gives r1 in B1 and P1, r2 in B1 and P2, r3 in B2 and P1. r3 has the phase of pc but not the
    // batch of the summary row, so batch and phase are tested apart.
    for (const char* p : {"1", "2", "3"})
        rows.push_back(
            project->AddObservation({std::string("r") + p, p[0] == '3' ? "B2" : "B1", p[0] == '2' ? "P2" : "P1", "1"}));
    NCDataMatrix<float> xs(3, 1);
    for (int r = 1; r <= 3; ++r)
        xs(r, 1, static_cast<float>(r));
    project->AddDataSet("D", 1, xs, rows, {x})->SetSource(NCDataContainerBase::eBatch, 0);
    ObservationInfoVector summary;
    summary.push_back(project->AddObservation({"$B1", "B1"}));
    NCDataMatrix<float> conditions(1, 2);
    conditions(1, 1, 7.0f);
    conditions(1, 2, 8.0f);
    project->AddDataSet("C", 2, conditions, summary, {c, pc})->SetSource(NCDataContainerBase::eBatchCondition, 0);

    const FullCompoundDataset table(project, {1, 2}, {-1});
    // The summary row $B1 is no row of the table; it only lends its 7 and 8. r1 gets both, r2 lies
    // in B1 but not in P1 and gets 7 and -99, and r3 lies in B2, which has no summary row, and
    // gets -99 twice.
    ASSERT_EQ(table.GetObservationInfoVector().Infos(), rows.Infos());
    const NCDataMatrix<float> d = table.GetData(false, nullptr);
    ASSERT_EQ(3, d.SizeColumns());
    const std::vector<std::vector<float>> expected = {{1, 7, 8}, {2, 7, -99}, {3, -99, -99}};
    for (int r = 1; r <= 3; ++r)
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(expected[static_cast<size_t>(r - 1)][static_cast<size_t>(k - 1)], d[r][k]) << r << "," << k;
}

// The codes as these tests show them: 0 and up select an iteration, 0 being the first and named
// $1; -1 keeps observation-level rows; -2 is the average, -3 the last and -4 the second last run;
// -5 stands for every iteration. Here {0, -2} turns three rows into one for each batch, with one
// column for each code.
TEST_F(PhaseIterations, OneRowPerBatchWithIterationAndAverageColumns)
{
    EXPECT_FALSE(CompoundDataset(project, {1}, {-1}).IsOnRowPerBatchForPhaseIterations());
    const FullCompoundDataset table(project, {1}, {0, -2});
    EXPECT_TRUE(table.GetCompoundDataset()->IsOnRowPerBatchForPhaseIterations());
    // A set of int runs -2 before 0, yet the average comes last: numbered iterations stand before
    // negative codes.
    EXPECT_EQ(Names(table), (std::vector<std::string>{"Temp$1", "Temp$Avg."}));
    EXPECT_EQ(table.GetObservationInfoVector().Infos(), (std::vector<const ObservationInfo*>{bl1, bl2}));
    const auto d = table.GetData(false, nullptr);
    EXPECT_EQ(d[1][1], 3.0f);
    // The average of B1 is (3 + 5) / 2 = 4; B2 ran once, so its average is that run's 7.
    EXPECT_EQ(d[1][2], 4.0f);
    EXPECT_EQ(d[2][1], 7.0f);
    EXPECT_EQ(d[2][2], 7.0f);
    // The variables exist now as kind-22 variables of their source.
    const VariableInfo* pAvg = project->GetVariables().GetVariableInfo(table.GetVarID(2));
    ASSERT_NE(pAvg, nullptr);
    EXPECT_EQ(pAvg->GetVariableType(), VariableInfo::PHASE_ITERATION_VARIABLE);
    EXPECT_EQ(pAvg->GetSourceVariable(), temp);
    EXPECT_EQ(pAvg->GetTreatment(), -2);
}

TEST_F(PhaseIterations, IterationBeyondTheBatchTakesTheAverageAndSecondLastFallsBack)
{
    // A missing iteration does not give -99: code 2 asks for a third run, and B1 answers with the
    // average of its two runs, B2 with its only value. The columns stand in the order 2, -4, -3.
    const auto d = FullCompoundDataset(project, {1}, {2, -4, -3}).GetData(false, nullptr);
    // Iteration 3 does not exist in either batch: the averages.
    EXPECT_EQ(d[1][1], 4.0f);
    EXPECT_EQ(d[2][1], 7.0f);
    // Second last: B1's first iteration, B2's only one; last: the last rows.
    EXPECT_EQ(d[1][2], 3.0f);
    EXPECT_EQ(d[2][2], 7.0f);
    EXPECT_EQ(d[1][3], 5.0f);
}

TEST_F(PhaseIterations, EveryIterationExpandsToTheLongestBatch)
{
    const CompoundDataset c(project, {1}, {-5});
    EXPECT_EQ(Names(c), (std::vector<std::string>{"Temp$1", "Temp$2"}));
    // Without creation only existing variables are found, and the walk stops.
    NCIntegralVector<unsigned int, 0u> found;
    // Finds both variables only because the CompoundDataset above has created them, so the order
    // of the two steps matters.
    CompoundDataset::GetPhaseIterationBLVarIDs(found, *project, NCIntegralVector<unsigned int, 0u>(1, temp), rows, {-5},
                                               false);
    EXPECT_EQ(found.Size(), 2);
}

// Code -1 (observation-level rows) beside other codes selects no column of
// its own: the columns are those of the other codes, with or without creation.
TEST_F(PhaseIterations, AStrayObservationLevelCodeAddsNoColumn)
{
    NCVariables& vars = project->GetVariables();
    vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
    const NCIntegralVector<unsigned int, 0u> source(1, temp);
    NCIntegralVector<unsigned int, 0u> plain, stray;
    CompoundDataset::GetPhaseIterationBLVarIDs(plain, *project, source, rows, {0, -2}, true);
    ASSERT_EQ(plain.Size(), 2);
    const std::set<int> codes{-1, 0, -2};
    for (const bool bCreate : {true, false}) {
        SCOPED_TRACE(bCreate);
        // Both rounds return the very identifiers of plain: variables that exist are found again
        // and not made twice. The call also replaces what stray held; appending would leave four
        // entries after the second round.
        EXPECT_NO_THROW(CompoundDataset::GetPhaseIterationBLVarIDs(stray, *project, source, rows, codes, bCreate));
        EXPECT_EQ(ToStd(stray), ToStd(plain));
    }
    std::vector<std::string> names;
    for (const unsigned int u : stray)
        names.push_back(vars.GetVariableInfo(u)->GetUserID(1));
    EXPECT_EQ(names, (std::vector<std::string>{"Temp$1", "Temp$Avg."}));
}

TEST_F(PhaseIterations, BatchWithoutItsBatchLevelObservationIsAnError)
{
    const ObservationInfo* r4 = project->AddObservation({"r4", "B3", "P", "1"});
    ObservationInfoVector more = rows;
    more.push_back(r4);
    project->AddDataSet("BL2", 2, NCDataMatrix<float>(4, 1), more, {temp})
        ->SetSource(NCDataContainerBase::eBatchLevel, 0);
    // The message is tested too, so the error is caught by hand. It names the batch and the
    // observation that was looked for, and the classic locale makes the text independent of the
    // machine's settings.
    try {
        CompoundDataset c(project, {2}, {0});
        FAIL() << "a batch without its batch-level observation was accepted";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "The batch B3 has no batch-level observation $B3.");
    }
}

TEST_F(PhaseIterations, TreatmentBelowEveryIterationIsAnError)
{
    NCDataMatrix<float> target;
    NCIntegralVector<unsigned int, 0u> ids;
    NCVariables& vars = project->GetVariables();
    vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
    CompoundDataset::GetPhaseIterationBLVarIDs(ids, *project, NCIntegralVector<unsigned int, 0u>(1, temp), rows, {0},
                                               true);
    // Writing -7 into a variable that was made properly brings the bad code to the step that fills
    // in values. The -6 further down is refused earlier, when variables are looked up or made, so
    // each of the two steps is shown to check codes itself.
    const_cast<VariableInfo*>(project->GetVariables().GetVariableInfo(ids[1]))->SetTreatment(-7);
    ObservationInfoVector targetRows;
    targetRows.push_back(bl1);
    EXPECT_THROW(CompoundDataset::AddDataFromDSByPhaseIteration(*project, NCDataMatrix<float>(3, 1),
                                                                NCIntegralVector<unsigned int, 0u>(1, temp), rows,
                                                                targetRows, ids, target),
                 NCError);
    EXPECT_THROW(CompoundDataset::GetPhaseIterationBLVarIDs(ids, *project, NCIntegralVector<unsigned int, 0u>(1, temp),
                                                            rows, {-6}, true),
                 NCError);
}

TEST_F(PhaseIterations, ModelDerivedVariablesExpandOnlyWhenTheirModelUsesAllRows)
{
    NCVariables& vars = project->GetVariables();
    vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
    // Model 3 treats its data by all rows, model 4 by its first iteration,
    // model 5 by all rows beside an iteration; model 6 is unknown.
    project->mPhaseTreatments = {{3, {-1}}, {4, {0}}, {5, {-1, 1}}};
    // A derived variable is expanded when the codes of its model include -1 or the model is
    // unknown; otherwise it is passed through as it is. Model 5 has -1 beside 1 and is expanded,
    // model 4 has only 0 and is not, whichever of the listed types the variable has.
    const struct
    {
        int iModel;
        VariableInfo::EVariableType eType;
        bool bExpanded;
    } cases[] = {
        {3, VariableInfo::HIERARCHICAL_SCORE, true},          {4, VariableInfo::HIERARCHICAL_SCORE, false},
        {5, VariableInfo::HIERARCHICAL_XRESIDUAL, true},      {4, VariableInfo::HIERARCHICAL_XRES_YORTHOGONAL, false},
        {4, VariableInfo::HIERARCHICAL_XRES_YRELATED, false}, {6, VariableInfo::HIERARCHICAL_ORTHOGONAL_SCORE, true},
        {4, VariableInfo::HIERARCHICAL_PREDICTIVE, false},    {3, VariableInfo::HIERARCHICAL_PREDICTIVE, true},
    };
    int k = 0;
    for (const auto& c : cases) {
        // The counter keeps names apart, because models 3 and 4 come up more than once in the same
        // project.
        const std::string name = "$M" + std::to_string(c.iModel) + ".v" + std::to_string(++k);
        const unsigned int id = project->GenerateUniqueID();
        vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(name, id, "", c.iModel, 1, c.eType), nullptr);
        NCIntegralVector<unsigned int, 0u> source(2);
        source(1) = temp;
        source(2) = id;
        NCIntegralVector<unsigned int, 0u> out;
        CompoundDataset::GetPhaseIterationBLVarIDs(out, *project, source, rows, {0, -2}, true);
        std::vector<std::string> names;
        for (const unsigned int u : out)
            names.push_back(vars.GetVariableInfo(u)->GetUserID(1));
        // Temp is expanded every time and fills the first two entries. The third is therefore the
        // first result for the derived variable: a new one such as $M3.v1$1, or the variable
        // itself.
        const std::vector<std::string> expected =
            c.bExpanded ? std::vector<std::string>{"Temp$1", "Temp$Avg.", name + "$1", name + "$Avg."}
                        : std::vector<std::string>{"Temp$1", "Temp$Avg.", name};
        EXPECT_EQ(names, expected) << name;
        if (c.bExpanded) {
            const VariableInfo* pMade = vars.GetVariableInfo(out[3]);
            EXPECT_EQ(pMade->GetVariableType(), VariableInfo::PHASE_ITERATION_VARIABLE) << name;
            EXPECT_EQ(pMade->GetSourceVariable(), id) << name;
        } else {
            EXPECT_EQ(out[3], id) << name;
        }
    }
}

// A phase that never runs twice within a batch (Q, once in B1 and once in
// B2, beside P, which B1 runs twice) gets one batch-level variable per
// source variable when at least two codes are 0 or negative: named with the
// smallest code and without a phase-iteration identifier. With a single
// code of 0 or below every phase is expanded.
TEST_F(PhaseIterations, APhaseThatNeverRepeatsGetsOneVariableWithoutIteration)
{
    NCVariables& vars = project->GetVariables();
    vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
    const unsigned int press = project->AddVar("Press");
    // The phase ties a variable to the runs that count for it: Temp to P, which B1 runs twice, and
    // Press to Q, which neither batch repeats. It has to be set before iteration variables are
    // made from the two.
    const_cast<VariableInfo*>(vars.GetVariableInfo(temp))->SetUserID("P", vars.GetRawPhaseID(), nullptr);
    const_cast<VariableInfo*>(vars.GetVariableInfo(press))->SetUserID("Q", vars.GetRawPhaseID(), nullptr);
    ObservationInfoVector phases;
    phases.push_back(rows[1]);
    phases.push_back(rows[2]);
    phases.push_back(project->AddObservation({"q1", "B1", "Q", "1"}));
    phases.push_back(rows[3]);
    phases.push_back(project->AddObservation({"q2", "B2", "Q", "1"}));
    // {0, 1, -2} has two codes of 0 or below, so Press gets one variable, named for -2, the
    // average. {0, -3, -4} has three, and the smallest, -4, gives Second last. {0, 1} has only the
    // 0, so Press is expanded like Temp although Q has no second run.
    const struct
    {
        std::set<int> codes;
        std::vector<std::string> temp;
        std::vector<std::string> press;
        int iPressTreatment;
    } cases[] = {
        {{0, 1, -2}, {"Temp$1", "Temp$2", "Temp$Avg."}, {"Press$Avg."}, -2},
        {{0, -3, -4}, {"Temp$1", "Temp$Second last", "Temp$Last"}, {"Press$Second last"}, -4},
        {{0, 1}, {"Temp$1", "Temp$2"}, {"Press$1", "Press$2"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temp.back());
        for (const bool bPress : {false, true}) {
            NCIntegralVector<unsigned int, 0u> out;
            CompoundDataset::GetPhaseIterationBLVarIDs(
                out, *project, NCIntegralVector<unsigned int, 0u>(1, bPress ? press : temp), phases, c.codes, true);
            std::vector<std::string> names;
            for (const unsigned int u : out)
                names.push_back(vars.GetVariableInfo(u)->GetUserID(1));
            EXPECT_EQ(names, bPress ? c.press : c.temp);
            if (out.Size() == 0)
                continue;
            const VariableInfo* pFirst = vars.GetVariableInfo(out[1]);
            EXPECT_EQ(pFirst->GetVariableType(), VariableInfo::PHASE_ITERATION_VARIABLE);
            EXPECT_EQ(pFirst->GetSourceVariable(), bPress ? press : temp);
            if (bPress) {
                EXPECT_EQ(pFirst->GetTreatment(), c.iPressTreatment);
                // Never iterated: no phase-iteration identifier.
                EXPECT_EQ(pFirst->GetUserID(vars.GetRawPhaseIterationID()), out.Size() == 1 ? "" : "1");
            } else {
                EXPECT_EQ(pFirst->GetUserID(vars.GetRawPhaseIterationID()), "1");
            }
        }
    }
}

namespace
{
// The numpy reference of tests/fixtures/dataset/gen_phase_iterations.py:
// batch-level rows of three variables, one row per run of phase P, and the
// one-row-per-batch tables of several iteration selections.
struct IterationReference
{
    struct SourceRow
    {
        std::string batch;
        std::string iteration;
        std::vector<float> values;
    };
    struct Selection
    {
        std::string name;
        std::set<int> codes;
        std::vector<std::string> columns;
        std::vector<std::string> rows;
        std::vector<std::vector<float>> values;
    };
    std::vector<std::string> vars;
    std::vector<SourceRow> source;
    std::vector<Selection> cases;
};

// Splits at tabs only, so a name with a blank, such as Temp$Second last, stays whole. An empty
// field between two tabs is kept, while a tab at the end of the line adds no field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> v;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        v.push_back(f);
    return v;
}

// The file starts with a label and the variable names, then a label and the number of source rows,
// then those rows as batch, iteration and values. Each case follows as a label, its name and its
// codes, a labelled line of column names and one line for each batch. at() throws when a line
// lacks a field it must have.
IterationReference ReadIterationReference()
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "dataset" / "phase_iterations.txt");
    EXPECT_TRUE(in) << "run tests/fixtures/dataset/gen_phase_iterations.py";
    IterationReference ref;
    std::string line;
    std::getline(in, line);
    ref.vars = Fields(line);
    ref.vars.erase(ref.vars.begin());
    std::getline(in, line);
    const int nSource = std::stoi(Fields(line).at(1));
    // Collects the distinct batches of the source rows; their number tells how many lines the
    // table of each case takes.
    std::set<std::string> batches;
    for (int r = 0; r < nSource && std::getline(in, line); ++r) {
        const auto f = Fields(line);
        IterationReference::SourceRow row{f.at(0), f.at(1), {}};
        for (size_t k = 2; k < f.size(); ++k)
            row.values.push_back(std::stof(f[k]));
        batches.insert(row.batch);
        ref.source.push_back(std::move(row));
    }
    while (std::getline(in, line)) {
        auto f = Fields(line);
        IterationReference::Selection c;
        c.name = f.at(1);
        for (size_t k = 2; k < f.size(); ++k)
            c.codes.insert(std::stoi(f[k]));
        std::getline(in, line);
        c.columns = Fields(line);
        c.columns.erase(c.columns.begin());
        for (size_t b = 0; b < batches.size() && std::getline(in, line); ++b) {
            f = Fields(line);
            c.rows.push_back(f.at(0));
            std::vector<float> v;
            for (size_t k = 1; k < f.size(); ++k)
                v.push_back(std::stof(f[k]));
            c.values.push_back(std::move(v));
        }
        ref.cases.push_back(std::move(c));
    }
    return ref;
}
} // namespace

TEST(PhaseIterationReference, ColumnsAndValuesEqualNumpys)
{
    const IterationReference ref = ReadIterationReference();
    ASSERT_EQ(ref.cases.size(), 3u);
    for (const auto& c : ref.cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case makes sure that its iteration variables are made for its own
        // codes and not left over from the case before.
        auto project = MergeTestProject::Make();
        AddBatchSeries(*project);
        NCVariables& vars = project->GetVariables();
        vars.SetRawPhaseIterationID(vars.AddSecondaryID("$PhaseIteration"));
        std::vector<unsigned int> ids;
        for (const auto& v : ref.vars)
            ids.push_back(project->AddVar(v));
        ObservationInfoVector rows;
        std::set<std::string> batches;
        NCDataMatrix<float> values(static_cast<int>(ref.source.size()), static_cast<int>(ref.vars.size()));
        for (size_t r = 0; r < ref.source.size(); ++r) {
            const auto& s = ref.source[r];
            rows.push_back(project->AddObservation({s.batch + "-" + s.iteration, s.batch, "P", s.iteration}));
            // insert reports true only for the first row of a batch, so each batch gets its "$"
            // observation once. The table below uses these as its rows.
            if (batches.insert(s.batch).second)
                (void)project->AddObservation({'$' + s.batch, s.batch});
            for (size_t v = 0; v < s.values.size(); ++v)
                values(static_cast<int>(r + 1), static_cast<int>(v + 1), s.values[v]);
        }
        project->AddDataSet("BL", 1, values, rows, ids)->SetSource(NCDataContainerBase::eBatchLevel, 0);

        const FullCompoundDataset table(project, {1}, c.codes);
        ASSERT_TRUE(table.GetCompoundDataset()->IsOnRowPerBatchForPhaseIterations());
        std::vector<std::string> columns;
        for (int k = 1; k <= table.SizeVariables(); ++k)
            columns.push_back(table.GetVariableID(k, 1));
        // The order of columns, and below that of rows, is compared as well as the names, so the
        // values can then be compared by index.
        EXPECT_EQ(columns, c.columns);
        ASSERT_EQ(table.SizeObservations(), static_cast<int>(c.rows.size()));
        for (int r = 1; r <= table.SizeObservations(); ++r)
            EXPECT_EQ(table.GetObservationInfo(r)->GetUserID(1), c.rows[static_cast<size_t>(r - 1)]);
        const auto data = table.GetData(false, nullptr);
        // The values are compared for exact equality, so the reference text has to carry enough
        // digits to be read back as the same float.
        ASSERT_EQ(data.SizeColumns(), static_cast<int>(c.columns.size()));
        for (int r = 1; r <= data.SizeRows(); ++r)
            for (int k = 1; k <= data.SizeColumns(); ++k)
                EXPECT_EQ(data[r][k], c.values[static_cast<size_t>(r - 1)][static_cast<size_t>(k - 1)])
                    << c.rows[static_cast<size_t>(r - 1)] << " " << c.columns[static_cast<size_t>(k - 1)];
    }
}
