// The full compound dataset: the combined table of several datasets of a
// project with its values, match percentage, variable-to-dataset map,
// model-specific columns and text values.
#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <memory>
#include <string>
#include <vector>
#include <sstream>

#include <boost/locale/message.hpp>

#include "DatasetTestUtil.h"
#include "MergeTestProject.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
// Base project for the tests: dataset 1, "A", has rows o1 to o3 with x = r and y = 10 * r, so row
// 2 holds 2 and 20. The variable z is registered but not in A, ready for a second dataset to bring
// in as a new column.
struct Compound : ::testing::Test
{
    Compound()
    {
        x = project->AddVar("x");
        y = project->AddVar("y");
        z = project->AddVar("z");
        o = project->AddObservations("o", 3);
        NCDataMatrix<float> a(3, 2);
        for (int r = 1; r <= 3; ++r) {
            a(r, 1, static_cast<float>(r));
            a(r, 2, static_cast<float>(10 * r));
        }
        first = project->AddDataSet("A", 1, a, o, {x, y});
    }

    // Copies one 1-based row into a standard vector, so a whole row can be compared in a single
    // expectation.
    std::vector<float> Row(const NCDataMatrix<float>& d, int r) const
    {
        std::vector<float> v;
        for (int c = 1; c <= d.SizeColumns(); ++c)
            v.push_back(d[r][c]);
        return v;
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    unsigned int x = 0, y = 0, z = 0;
    ObservationInfoVector o;
    std::shared_ptr<NCDataSet> first;
};
} // namespace

TEST_F(Compound, OneMemberIsThatDatasetsTable)
{
    const FullCompoundDataset c(project, {1}, {});
    // With one member the table takes over that dataset's number; a table of several reports -1
    // instead.
    EXPECT_EQ(c.GetNumber(), 1);
    // An empty selection of phase iterations is stored as the single entry -1.
    EXPECT_EQ(c.GetPhaseIterations(), std::set<int>{-1});
    const auto d = c.GetData(false, nullptr);
    ASSERT_EQ(d.SizeRows(), 3);
    EXPECT_EQ(Row(d, 2), (std::vector<float>{2, 20}));
}

TEST_F(Compound, LaterMembersAddRowsAndColumnsByIdentity)
{
    // Member B: a new observation n1 before o2, o2 itself, a new one n2 at
    // the end; variables y (shared) and z (new).
    ObservationInfoVector rows;
    const ObservationInfo* n1 = project->AddObservation({"n1"});
    const ObservationInfo* n2 = project->AddObservation({"n2"});
    rows.push_back(n1);
    // The one row B shares with A. Rows are matched by the observation pointer, so this must be
    // the same object and not another observation named "o2".
    rows.push_back(o[2]);
    rows.push_back(n2);
    NCDataMatrix<float> b(3, 2);
    for (int r = 1; r <= 3; ++r) {
        b(r, 1, static_cast<float>(100 * r));
        b(r, 2, static_cast<float>(1000 * r));
    }
    project->AddDataSet("B", 2, b, rows, {y, z}, {1}, {1});
    const FullCompoundDataset c(project, {1, 2}, {-1});
    EXPECT_EQ(c.GetNumber(), -1);
    EXPECT_EQ(c.GetName(), "A+B");
    const ObservationInfoVector& table = c.GetObservationInfoVector();
    ASSERT_EQ(table.Size(), 5);
    // A new row goes in front of the shared row it precedes in its own dataset: n1 lands between
    // o1 and o2. Rows after the last shared one, here n2, go to the end.
    EXPECT_EQ(table.Infos(), (std::vector<const ObservationInfo*>{o[1], n1, o[2], o[3], n2}));
    EXPECT_EQ(ToStd(c.GetVarIDs()), (std::vector<unsigned int>{x, y, z}));
    const auto d = c.GetData(false, nullptr);
    // Row o1 exists in A alone, so its z cell has no source and holds the missing value -99.
    EXPECT_EQ(Row(d, 1), (std::vector<float>{1, 10, -99}));
    // Row n1 comes from B alone: y = 100 and z = 1000 are B's first row, and x is missing.
    EXPECT_EQ(Row(d, 2), (std::vector<float>{-99, 100, 1000}));
    EXPECT_EQ(Row(d, 3), (std::vector<float>{2, 200, 2000})); // B's y overwrites A's
    EXPECT_EQ(Row(d, 4), (std::vector<float>{3, 30, -99}));
    EXPECT_EQ(Row(d, 5), (std::vector<float>{-99, 300, 3000}));
}

TEST_F(Compound, MissingMembersAndPhaseIterationRowsAreRefused)
{
    // The project has no dataset 9, and one unknown member is enough to refuse the whole table.
    EXPECT_THROW(FullCompoundDataset(project, {1, 9}, {-1}), NCError);
    // Every phase iteration of plain data: the dataset's own rows.
    EXPECT_EQ(FullCompoundDataset(project, {1}, {-5}).SizeObservations(), 3);
}

// No member datasets: a table without rows or columns, whose values (none)
// are those of an all -99 matrix.
TEST_F(Compound, NoMembersGiveAnEmptyTable)
{
    FullCompoundDataset c(project, {}, {});
    EXPECT_TRUE(c.GetDatasets().empty());
    EXPECT_EQ(c.GetPhaseIterations(), std::set<int>{-1});
    EXPECT_EQ(c.GetNumber(), -1);
    EXPECT_EQ(c.SizeObservations(), 0);
    EXPECT_EQ(c.SizeVariables(), 0);
    EXPECT_EQ(c.GetSpectralIDName(), "");
    const auto d = c.GetData(true, nullptr);
    EXPECT_EQ(d.SizeRows(), 0);
    EXPECT_EQ(d.SizeColumns(), 0);
    // Even a table without members gets an identifier of its own.
    EXPECT_FALSE(c.GetID().is_nil());
}

TEST_F(Compound, MatchPercentCoversSharedRowsDisjointRowsAndNothingToCompare)
{
    const bool bNoCancel = false;
    // Same observations, other variables: every cell supplied.
    project->AddDataSet("B", 2, NCDataMatrix<float>(3, 1), o, {z});
    // A supplies x and y and B supplies z for the same three rows, so none of the 9 cells of the
    // joined table is empty.
    EXPECT_FLOAT_EQ(CompoundDataset(project, {1, 2}, {}).CalculateMatchPercent(bNoCancel), 100.0f);
    EXPECT_FLOAT_EQ(CompoundDataset(project, {1}, {}).CalculateMatchPercent(bNoCancel), 100.0f);
    // Nothing shared: 0.
    const unsigned int w = project->AddVar("w");
    project->AddDataSet("C", 3, NCDataMatrix<float>(2, 1), project->AddObservations("p", 2), {w});
    // The result is not the plain share of filled cells: A fills 6 and C fills 2 of the 15 cells
    // of the joined table, yet the match is 0.
    EXPECT_FLOAT_EQ(CompoundDataset(project, {1, 3}, {}).CalculateMatchPercent(bNoCancel), 0.0f);
    const bool bCancel = true;
    // The pair that gave 100 above gives 0 once the cancel flag is set, so a caller must look at
    // the flag before taking 0 as a real result.
    EXPECT_FLOAT_EQ(CompoundDataset(project, {1, 2}, {}).CalculateMatchPercent(bCancel), 0.0f);
    // Members without rows: the divisor is 0, nothing is missing.
    auto empty = MergeTestProject::Make();
    const unsigned int e1 = empty->AddVar("e1");
    const unsigned int e2 = empty->AddVar("e2");
    empty->AddDataSet("E", 1, NCDataMatrix<float>(), ObservationInfoVector(), {e1});
    empty->AddDataSet("F", 2, NCDataMatrix<float>(), ObservationInfoVector(), {e2});
    // Two members with a variable each but no rows. The guard for the zero divisor must give 100,
    // not 0 or a value that is not a number.
    EXPECT_FLOAT_EQ(CompoundDataset(empty, {1, 2}, {}).CalculateMatchPercent(bNoCancel), 100.0f);
}

TEST_F(Compound, VariableToDatasetMapFollowsTheMemberList)
{
    project->AddDataSet("B", 2, NCDataMatrix<float>(3, 2), o, {y, z});
    CompoundDataset c(project, {1}, {});
    // Reading the map before the split matters: a map built here and kept unchanged would fail the
    // checks that follow it.
    EXPECT_EQ(c.GetVarToDSMap().at(y), std::set<int>{1});
    EXPECT_EQ(c.GetVarToDSMap().count(z), 0u);
    // Dataset 1 stays a member and 2 joins it, so y, which both hold, maps to both, and z to the
    // new one.
    ASSERT_TRUE(c.SplitDataSet(1, 2));
    EXPECT_EQ(c.GetVarToDSMap().at(y), (std::set<int>{1, 2}));
    EXPECT_EQ(c.GetVarToDSMap().at(z), std::set<int>{2});
}

TEST_F(Compound, ObservationIdentifiersOutsideTheTableAreAnError)
{
    const CompoundDataset c(project, {1}, {});
    EXPECT_EQ(c.GetObservationID(2, 1), "o2");
    // An identifier series that does not exist gives an empty text, while a row that does not
    // exist throws. The two arguments are treated differently on purpose of the checks below.
    EXPECT_EQ(c.GetObservationID(2, 0), "");
    EXPECT_EQ(c.GetObservationID(2, 5), "");
    // The nearest values on either side of the valid rows 1 to 3.
    for (const int row : {0, 4}) {
        try {
            (void)c.GetObservationID(row, 1);
            ADD_FAILURE() << row;
        } catch (const NCError& e) {
            // The classic locale has no message catalogue, so the text compared is the
            // untranslated sentence.
            EXPECT_EQ(e.Why(std::locale::classic()), "Observation index " + std::to_string(row) + " is out of range.");
        }
    }
}

TEST_F(Compound, ModelSpecificColumnsComeAndGoWithOnlyTheirOwnColumns)
{
    // Class columns of a PLS-DA model: z of its own, and y, which A has too.
    NCDataMatrix<float> cls(3, 2);
    for (int r = 1; r <= 3; ++r) {
        cls(r, 1, 500.0f + static_cast<float>(r));
        cls(r, 2, 100.0f * static_cast<float>(r));
    }
    // The source type marks the dataset as belonging to one model. Appending its columns depends
    // on that mark, as the ordinary dataset further down shows.
    project->AddDataSet("Classes", 2, cls, o, {y, z})->SetSource(NCDataContainerBase::ePLSDA, 0);
    FullCompoundDataset table(project, {1}, {});
    // Reading the values here has the table assembled before the columns arrive, so the append has
    // to extend existing data. The case without an earlier read follows below.
    const auto before = table.GetData(false, nullptr);
    table.AppendModelSpecificColumns(2);
    // Unlike an ordinary member, the appended dataset does not merge into a column of the same
    // variable: y stands twice, A's first and the model's after it.
    EXPECT_EQ(ToStd(table.GetVarIDs()), (std::vector<unsigned int>{x, y, y, z}));
    // Column 4 is z, the second column of the classes, so row 2 holds 100 * 2.
    EXPECT_EQ(table.GetData(false, nullptr)[2][4], 200.0f);
    EXPECT_NE(table.GetDataType() & NCDataContainerBase::ePLSDA, 0);

    table.RemoveModelSpecificColumns(2);
    EXPECT_EQ(ToStd(table.GetVarIDs()), (std::vector<unsigned int>{x, y}));
    EXPECT_EQ(table.GetDatasets(), std::vector<int>{1});
    EXPECT_EQ(table.GetDataType() & NCDataContainerBase::ePLSDA, 0);
    // A's own y must come back as it was, which would fail if the model's values (501 to 503) had
    // been written over it or the wrong y column had been removed.
    const auto after = table.GetData(false, nullptr);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_EQ(after[r][c], before[r][c]) << r << "," << c;
    // Not a member: nothing changes.
    table.RemoveModelSpecificColumns(7);
    EXPECT_EQ(table.SizeVariables(), 2);

    // Before any read: the first assembly includes the columns.
    FullCompoundDataset fresh(project, {1}, {});
    fresh.AppendModelSpecificColumns(2);
    // Two columns of A and two of the classes, with the shared y again counted twice.
    EXPECT_EQ(fresh.GetData(false, nullptr).SizeColumns(), 4);
    // An ordinary dataset breaks the contract, named by its condition, and
    // nothing changes.
    project->AddDataSet("Plain", 3, NCDataMatrix<float>(3, 1), o, {z});
    // The plain dataset has the same three observations as the table, so the second half of the
    // condition holds and the type check alone refuses it.
    try {
        fresh.AppendModelSpecificColumns(3);
        ADD_FAILURE() << "an ordinary dataset was added";
    } catch (const PreconditionViolation& e) {
        // The test looks for the condition's source text within the message, so rewording that
        // condition in the code means changing this string as well.
        EXPECT_NE(std::string(e.what()).find("(pDS->GetDataType() & NCDataContainerBase::eForOneModelOnly) != 0 && "
                                             "pDS->SizeObservations() == SizeObservations()"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(fresh.SizeVariables(), 4);
    EXPECT_EQ(fresh.GetDatasets(), (std::vector<int>{1, 2}));
}

// The variable-to-dataset map follows the columns that come and go: a map
// read before names the added member for its own variables afterwards, and
// no longer once it is gone.
TEST_F(Compound, TheVariableToDatasetMapFollowsModelSpecificColumns)
{
    project->AddDataSet("Classes", 2, NCDataMatrix<float>(3, 2), o, {y, z})->SetSource(NCDataContainerBase::ePLSDA, 0);
    FullCompoundDataset table(project, {1}, {});
    // The map is read first so that the append has something outdated to replace.
    EXPECT_EQ(table.GetVarToDSMap().at(y), std::set<int>{1});
    EXPECT_EQ(table.GetVarToDSMap().count(z), 0u);
    table.AppendModelSpecificColumns(2);
    EXPECT_EQ(table.GetVarToDSMap().at(y), (std::set<int>{1, 2}));
    EXPECT_EQ(table.GetVarToDSMap().at(z), std::set<int>{2});
    table.RemoveModelSpecificColumns(2);
    EXPECT_EQ(table.GetVarToDSMap().at(y), std::set<int>{1});
    EXPECT_EQ(table.GetVarToDSMap().count(z), 0u);
}

TEST_F(Compound, StringValuesAssembleFirstAndDecodeSettings)
{
    const unsigned int q = project->AddQualVar("q", {"low", "high"});
    NCDataMatrix<float> v(3, 1);
    // Setting codes count from 1, so the value 2 stands for the second setting, "high".
    v(2, 1, 2.0f);
    project->AddDataSet("Q", 2, v, o, {q});
    const FullCompoundDataset table(project, {1, 2}, {});
    // The text is asked for without any earlier GetData call, so this call itself must bring about
    // the assembly. Column 3 is q, after A's x and y.
    EXPECT_EQ(table.GetStrValue(2, 3), "high");
}

// A column whose variable the project does not hold has no decoding: its
// text is empty, not a read through a missing variable.
TEST_F(Compound, StringValueOfAVariableTheProjectLacksIsEmpty)
{
    const unsigned int unknown = 4242u;
    // Makes sure of the premise: if the project knew this id, the checks below would test ordinary
    // decoding.
    ASSERT_EQ(project->GetVariables().GetVariableInfo(unknown), nullptr);
    NCDataMatrix<float> v(3, 1);
    v(2, 1, 7.0f);
    project->AddDataSet("U", 2, v, o, {unknown});
    const FullCompoundDataset table(project, {1, 2}, {});
    ASSERT_EQ(table.SizeVariables(), 3);
    // The number is still in the table; a missing variable affects its text form alone.
    EXPECT_EQ(table.GetData(false, nullptr)[2][3], 7.0f);
    EXPECT_EQ(table.GetStrValue(2, 3), "");
    // A column with a known quantitative variable still gives its number as text.
    EXPECT_EQ(table.GetStrValue(2, 1), "2");
}

// Columns of a dataset the project does not have are refused by its number,
// and nothing changes.
TEST_F(Compound, ModelSpecificColumnsOfAMissingDatasetAreRefused)
{
    FullCompoundDataset table(project, {1}, {});
    try {
        table.AppendModelSpecificColumns(9);
        ADD_FAILURE() << "a missing dataset was added";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Dataset 9 does not exist.");
    }
    // The refusal must come before the member list, the columns or the values are touched, so the
    // three checks look at each of them.
    EXPECT_EQ(table.GetDatasets(), std::vector<int>{1});
    EXPECT_EQ(ToStd(table.GetVarIDs()), (std::vector<unsigned int>{x, y}));
    EXPECT_EQ(table.GetData(false, nullptr).SizeColumns(), 2);
}

// Once the project is gone, every call that needs it is refused with one
// error, instead of reaching through the dead project.
TEST_F(Compound, AGoneProjectIsAnErrorOfEveryCallThatNeedsIt)
{
    // The datasets and tables are set up while the project lives, so the calls below have valid
    // arguments and can fail for the missing project alone.
    project->AddDataSet("Classes", 2, NCDataMatrix<float>(3, 1), o, {z})->SetSource(NCDataContainerBase::ePLSDA, 0);
    FullCompoundDataset table(project, {1}, {});
    project->AddDataSet("B", 3, NCDataMatrix<float>(3, 1), o, {z});
    FullCompoundDataset other(project, {1, 3}, {});
    // The shared compound dataset is handed out as const; the cast allows the calls that change
    // it, such as the set-up.
    const auto compound = std::const_pointer_cast<CompoundDataset>(other.GetSharedCompoundDataset());
    const std::weak_ptr<MergeTestProject> weak = project;
    project.reset();
    first.reset();
    // Shows that the tables do not keep the project alive. If one of them held a shared pointer to
    // it, the cases below would run against a living project.
    ASSERT_TRUE(weak.expired());
    const bool bCancel = false;
    const struct
    {
        const char* name;
        // The calls are stored as functions so that they run, and throw, inside the try block of
        // the loop.
        std::function<void()> call;
    } cases[] = {
        {"values", [&] { (void)table.GetData(false, nullptr); }},
        {"model-specific columns", [&] { table.AppendModelSpecificColumns(2); }},
        {"match percentage", [&] { (void)other.CalculateMatchPercent(bCancel); }},
        {"Y variable count", [&] { (void)compound->SizeYVariables(); }},
        {"set-up", [&] { compound->SetupDatasets({1}); }},
        {"table over the compound dataset", [&] { FullCompoundDataset again(compound); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), "The project of the compound dataset no longer exists.");
        }
    }
}

TEST_F(Compound, BatchConditionMembersSharingVariablesAndObservationsAreNamed)
{
    // B, C and D all hold y, but C has observations of its own. B and C thus share a variable
    // without sharing rows, while B and D share both.
    project->AddDataSet("B", 2, NCDataMatrix<float>(3, 1), o, {y})->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project->AddDataSet("C", 3, NCDataMatrix<float>(2, 1), project->AddObservations("p", 2), {y})
        ->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project->AddDataSet("D", 4, NCDataMatrix<float>(3, 1), o, {y})->SetSource(NCDataContainerBase::eBatchCondition, 0);
    std::string text = "untouched";
    EXPECT_FALSE(FullCompoundDataset(project, {2, 3}, {}).CheckBatchConditionCommonObsAndVar(text));
    // The text is written when a clash is found and left alone otherwise, so a caller must go by
    // the return value.
    EXPECT_EQ(text, "untouched");
    // C stands between the two that clash, so comparing neighbours alone would miss the pair.
    EXPECT_TRUE(FullCompoundDataset(project, {2, 3, 4}, {}).CheckBatchConditionCommonObsAndVar(text));
    EXPECT_EQ(text, "Dataset B and D have common variables and observations. Duplicated variables will only be used "
                    "from the second dataset.");
}

namespace
{
// A catalogue that knows one text: the sentence on batch-condition members
// that share variables and observations, under its own key.
class SharedMembersCatalogue : public boost::locale::message_format<char>
{
public:
    // Returns null for an unknown text, which makes boost fall back to the key. The key is
    // compared as a whole, so a lookup after the dataset names were put in finds nothing.
    const char* get(int, const char* context, const char* id) const override
    {
        const std::string key = "Dataset %1% and %2% have common variables and observations. Duplicated variables "
                                "will only be used from the second dataset.";
        return (!context || !*context) && id == key ? "Datensatz %1% und %2% teilen Variablen und Beobachtungen."
                                                    : nullptr;
    }
    // The plural form ignores the count and gives the same answer as the plain lookup.
    const char* get(int domain, const char* context, const char* id, int) const override
    {
        return get(domain, context, id);
    }
    // Every domain name maps to number 0, so the lookup works whichever domain is asked for.
    int domain(const std::string&) const override { return 0; }
    const char* convert(const char* msg, std::string&) const override { return msg; }
};
} // namespace

TEST_F(Compound, TheSharedMembersSentenceIsTranslatedUnderItsOwnKey)
{
    // The names contain percent signs that look like placeholders. They must reach the result
    // unchanged, which fails if a name is put in first and the outcome is then read as a format.
    project->AddDataSet("B%1%", 2, NCDataMatrix<float>(3, 1), o, {y})
        ->SetSource(NCDataContainerBase::eBatchCondition, 0);
    project->AddDataSet("D%%", 3, NCDataMatrix<float>(3, 1), o, {y})
        ->SetSource(NCDataContainerBase::eBatchCondition, 0);
    struct GlobalLocale
    {
        // Installs the catalogue as the global locale and keeps the one before it. The locale
        // takes ownership of the facet, so nothing here deletes it.
        std::locale previous = std::locale::global(std::locale(std::locale::classic(), new SharedMembersCatalogue));
        // Puts the former locale back on every way out of the test, so later tests do not see
        // translated texts.
        ~GlobalLocale() { std::locale::global(previous); }
    } const catalogue;
    std::string text;
    EXPECT_TRUE(FullCompoundDataset(project, {2, 3}, {}).CheckBatchConditionCommonObsAndVar(text));
    EXPECT_EQ(text, "Datensatz B%1% und D%% teilen Variablen und Beobachtungen.");
}

TEST_F(Compound, StoredSelectionBelowEveryIterationIsAnError)
{
    // Building and writing accept -6; the refusal comes at reading, where -5 is the lowest
    // selection known.
    CompoundDataset c(project, {1}, {-6});
    std::ostringstream os;
    os << c;
    CompoundDataset r(project);
    std::istringstream is(os.str());
    try {
        is >> r;
        FAIL() << "a selection below -5 was read";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "The compound dataset holds an unknown phase-iteration selection -6.");
    }
    // The failed read must leave the target without members, not half filled with dataset 1.
    EXPECT_TRUE(r.GetDatasets().empty());
}
