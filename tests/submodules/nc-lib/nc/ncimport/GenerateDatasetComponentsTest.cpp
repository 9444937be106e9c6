/*
 * Drives GenerateDatasetComponents with small text grids and checks the datasets, or the refusal
 * code and message, that come back. A test describes a grid's rows and columns in an ImportSpec,
 * runs the import through a helper, and compares variables, observations, batches, phases and
 * matrix values. Handler subclasses stand in for a user's answers and record what they were asked.
 * The later tests add batches and phases, condition datasets, German message texts, audit trails
 * and imports into an existing project. Tests with a project fill it in memory before the import
 * under test, and those that reopen it read back a copy of the saved stream.
 */
#include <gtest/gtest.h>

#include <boost/locale/generator.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestGrid.h"
#include "ThrownError.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/util/NCError.h"

namespace
{
using E = ImportSpecEnum;
using Handler = GenerateDatasetComponentsErrorHandler;
using Rows = std::vector<std::vector<std::string>>;

// Supplies variable IDs for imports without a project. The interface method is const, so the
// counter has to be mutable. The helpers create a new factory per import, which makes the sequence
// start again at 101; IDs from two imports must therefore not be mixed.
class CountingIDs : public UniqueIDFactory
{
public:
    unsigned int GenerateUniqueID() const override { return ++muLast; }
    mutable unsigned int muLast = 100;
};

// Row 1 names the variables, column 1 the observations; every other column
// is a quantitative X variable unless roles say otherwise.
ImportSpec PlainSpec(const TestGrid& grid, const std::vector<std::pair<int, E::RowColType>>& roles = {})
{
    // ImportSpec takes rows first and then columns, and both must match the grid, because an
    // import with a specification of another size is refused as an internal error.
    ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    // Columns missing from roles get no SetCol call and keep the role a new ImportSpec gives them,
    // which is what lets most tests name just the special columns.
    for (const auto& [c, e] : roles)
        spec.SetCol(c, e, false, false);
    return spec;
}

// Adds a quantitative variable of the type to the project; its unique ID.
unsigned int AddQuantitative(NCProject& project, const char* szName, VariableInfo::EVariableType eType)
{
    // The ID is drawn first and kept, because the variable itself is handed over to the project's
    // collection and the caller needs the ID for later comparisons.
    const unsigned int uID = project.GenerateUniqueID();
    project.GetVariables().AddVariable(std::make_unique<QuantitativeVariableInfo>(szName, uID, "", -1, -1, eType),
                                       nullptr);
    return uID;
}

// What one import gave: either datasets or a refusal. When the import throws, the assignment to
// list does not happen, so a refused import leaves it empty, and tests check just that.
struct Result
{
    GenerateDatasetComponents::ComponentsList list;
    int iCode = -1; // the ImportSpecException code, -1 when none was raised
    std::string strText;
};

// Runs an import that is flagged neither as batch nor as spectral data and has no project to check
// against. ImportSpecException is turned into a code and text; a CancelException or an internal
// error is not translated into a code here, so tests of those call the generator directly.
Result Generate(ImportSpec& spec, TestGrid& grid, Handler* pHandler = nullptr, const char* szMissing = nullptr)
{
    Result r;
    CountingIDs ids;
    try {
        // The arguments after the grid are the batch flag, the spectral flag, the project, the ID
        // factory, the text that stands for a missing value, the handler, the flag asking for a
        // maturity and the dataset name.
        r.list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, false, false, nullptr, ids, szMissing,
                                                                  pHandler, false, nullptr, nullptr);
    } catch (const ImportSpecException& e) {
        r.iCode = e.GetErrorCode();
        r.strText = e.GetInvariantText();
    }
    return r;
}

// Rows and columns of the matrix count from 1, while the info vectors count from 0. Value(r, 2, 1)
// is thus the value of observation info 1 for variable info 0.
float Value(const Result& r, int i, int j)
{
    return (*r.list.at(0)->mpDataMatrix)[i][j];
}

TEST(GenerateDatasetComponents, PlainTableBecomesOneDataset)
{
    TestGrid grid({{"", "Temp", "Yield"}, {"o1", "1.5", "7"}, {"o2", "", "8"}, {"o3", "3", "-99"}});
    ImportSpec spec = PlainSpec(grid, {{3, E::QuantitativeY}});
    const Result r = Generate(spec, grid);
    ASSERT_EQ(r.iCode, -1) << r.strText;
    ASSERT_EQ(r.list.size(), 1u);
    const DatasetComponents& c = *r.list[0];
    ASSERT_EQ(c.mpVariableInfos->size(), 2u);
    ASSERT_EQ(c.mpObservationInfos->size(), 3u);
    EXPECT_EQ((*c.mpVariableInfos)[0]->GetUserID(1), "Temp");
    // An X variable is expected in block 0 and a Y variable in block 1.
    EXPECT_EQ((*c.mpVariableInfos)[0]->GetBlock(), 0);
    EXPECT_EQ((*c.mpVariableInfos)[1]->GetBlock(), 1);
    EXPECT_NE((*c.mpVariableInfos)[0]->GetUniqueID(), (*c.mpVariableInfos)[1]->GetUniqueID());
    EXPECT_EQ((*c.mpObservationInfos)[2]->GetUserID(1), "o3");
    // Without a project the observations stay without a unique ID, whereas the two variables
    // already carry distinct ones.
    EXPECT_EQ((*c.mpObservationInfos)[2]->GetUniqueID(), UNIQUEID_UNKNOWN);
    EXPECT_EQ(Value(r, 1, 1), 1.5f);
    EXPECT_EQ(Value(r, 2, 1), -99.0f);
    // -99 marks a missing value in the matrix, so a cell that really reads "-99" is stored as
    // -99.0001. This keeps o3's Yield a value: the missing count below is 1, for o2's empty Temp,
    // and not 2.
    EXPECT_EQ(Value(r, 3, 2), -99.0001f);
    EXPECT_EQ(c.mpDataMatrix->GetNumMisVal(), 1);
    EXPECT_EQ(*c.mpObservationLabels, std::vector<std::string>{"Primary ID"});
    EXPECT_EQ(*c.mpVariableLabels, std::vector<std::string>{"Primary ID"});
    EXPECT_EQ(c.mpBatchImportSettings->meProjectType, BatchImportSettings::eRegularProject);
}

// One case per refusal of the generation: the grid, its roles, and the code
// and text the default handler's answers lead to.
struct RefusalCase
{
    const char* name;
    Rows rows;
    std::vector<std::pair<int, E::RowColType>> roles;
    bool bPrimaryVarRow;
    bool bPrimaryObsCol;
    int iCode;
    const char* szText;
};

TEST(GenerateDatasetComponents, RefusalsWithTheDefaultHandler)
{
    // The invalid-number message counts without the identifier row and column: 'abc' stands in
    // grid row 5, column 3 and is reported as row 4, column 2. With both primary roles absent the
    // variable row is reported, code 2, so its check comes ahead of the observation check, code 3.
    // Identifiers that differ in case alone count as equal.
    const RefusalCase cases[] = {
        {"no primary variable row",
         {{"", "a"}, {"o1", "1"}},
         {},
         false,
         true,
         2,
         "No primary variable identifier has been specified."},
        {"neither primary role: the variable message first",
         {{"", "a"}, {"o1", "1"}},
         {},
         false,
         false,
         2,
         "No primary variable identifier has been specified."},
        {"no primary observation column",
         {{"", "a"}, {"o1", "1"}},
         {},
         true,
         false,
         3,
         "No primary observation identifier has been specified."},
        {"variable names equal without case",
         {{"", "Temp", "TEMP"}, {"o1", "1", "2"}},
         {},
         true,
         true,
         4,
         "Primary variable identifiers are not unique."},
        {"observation names equal without case",
         {{"", "a"}, {"Obs1", "1"}, {"OBS1", "2"}},
         {},
         true,
         true,
         7,
         "Primary observation identifiers are not unique."},
        {"empty observation name",
         {{"", "a"}, {"o1", "1"}, {"", "2"}},
         {},
         true,
         true,
         5,
         "At least one primary observation identifier is missing."},
        {"empty variable name",
         {{"", ""}, {"o1", "1"}},
         {},
         true,
         true,
         5,
         "At least one primary variable identifier is missing."},
        {"text in a numeric cell",
         {{"", "a", "b"}, {"o1", "1", "2"}, {"o2", "1", "2"}, {"o3", "1", "2"}, {"o4", "1", "abc"}},
         {},
         true,
         true,
         9,
         "Invalid number 'abc' at row 4, column 2"},
        {"unit without batches",
         {{"", "u", "a"}, {"o1", "U1", "1"}},
         {{2, E::UnitID}},
         true,
         true,
         0,
         "Unit ID has been specified for a project without batches."},
        {"phase iteration without phases",
         {{"", "p", "a"}, {"o1", "P1", "1"}},
         {{2, E::PhaseIterationID}},
         true,
         true,
         0,
         "Phase iteration ID has been specified for a project without phases."},
        {"no data at all", {{""}, {"o1"}}, {}, true, true, 25, "Dataset is empty."},
    };
    for (const RefusalCase& c : cases) {
        TestGrid grid(c.rows);
        // The specification is built here and not by PlainSpec, because some cases need the
        // primary row or column to be left without its role.
        ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
        if (c.bPrimaryVarRow)
            spec.SetRow(1, E::PrimaryVarID, false);
        if (c.bPrimaryObsCol)
            spec.SetCol(1, E::PrimaryObsID, false, false);
        for (const auto& [col, e] : c.roles)
            spec.SetCol(col, e, false, false);
        // No handler is passed, so the answers are those of the default handler, and they end the
        // import in each of these cases.
        const Result r = Generate(spec, grid);
        EXPECT_EQ(r.iCode, c.iCode) << c.name;
        EXPECT_EQ(r.strText, c.szText) << c.name;
        EXPECT_TRUE(r.list.empty()) << c.name;
    }
}

TEST(GenerateDatasetComponents, InvalidIdentifierNamesTheForbiddenCharacters)
{
    TestGrid grid({{"", "a$b"}, {"o1", "1"}});
    ImportSpec spec = PlainSpec(grid);
    const Result r = Generate(spec, grid);
    std::string strControls;
    // The message lists the forbidden control characters raw, in ascending order behind '$'. Tab
    // is allowed in identifiers and is left out, which gives 30 characters out of the codes 1 to
    // 31.
    for (char c = 1; c <= 31; ++c)
        if (c != '\t')
            strControls += c;
    EXPECT_EQ(r.iCode, 5);
    EXPECT_EQ(r.strText, "The primary variable identifier 'a$b' is invalid.\nIdentifiers may not contain '$" +
                             strControls + "' or non-printable characters.");
}

// Answers in favour of going on and records what it was asked, so a test can check both the result
// of the import and the questions that led to it. The records accumulate if one handler serves
// several imports.
class AcceptingHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    // Returning true accepts the text, and the cell becomes missing.
    bool InValidFloat(WriteSpreadSheetData&, int c, int r, std::string& text) override
    {
        // The position arrives column first and counts grid cells including the identifiers: "abc"
        // in the first data cell is recorded as "abc@2,2".
        invalid.push_back(text + "@" + std::to_string(c) + "," + std::to_string(r));
        return true;
    }
    void BigValueDetected(int, int, float v) override { big.push_back(v); }
    int PrimaryObsIDNotUnique(ImportSpec&, WriteSpreadSheetData&, int, int, std::string& id,
                              const IsUnique& isUnique) override
    {
        // The callback is tried on the unchanged name, so for a real duplicate it must say false.
        // The flag starts as true, and a question that was not asked would therefore show up in
        // the test.
        uniqueBefore = isUnique(id);
        return Ignore;
    }
    // The name comes by reference, and a rename is made by changing it in place before answering
    // Retry. Retry makes the import check the name again.
    int PrimaryVarIDNotUnique(ImportSpec&, WriteSpreadSheetData&, int, int, std::string& id) override
    {
        // The first answer leaves "A" as it is and so provokes a second question; the second turns
        // it into "A_2", which is free. Without that rename the same clash would be put to the
        // handler again.
        ++varAsked;
        // Retry without renaming is asked again; the second time it renames.
        if (varAsked == 2)
            id += "_2";
        return Retry;
    }
    // Receives the unreadable date-time texts as a table with the cells they came from. Returning
    // true lets the import continue with those cells missing.
    bool IncorrectDateTimeVariableSettings(const std::vector<std::vector<std::string>>& e,
                                           const std::vector<std::pair<int, int>>& cells) override
    {
        errors = e;
        errorCells = cells;
        return true;
    }
    std::vector<std::string> invalid;
    std::vector<float> big;
    bool uniqueBefore = true;
    int varAsked = 0;
    std::vector<std::vector<std::string>> errors;
    std::vector<std::pair<int, int>> errorCells;
};

TEST(GenerateDatasetComponents, HandlerAnswersLetTheImportGoOn)
{
    // The grid holds one instance of each question: "a" and "A" clash, o1 and O1 clash, and the
    // cells mix invalid texts, an infinity, a missing text and a very large number.
    TestGrid grid({{"", "a", "A"}, {"o1", "abc", "2e18"}, {"O1", "inf", "n/a"}, {"o3", "N/A", "1"}});
    ImportSpec spec = PlainSpec(grid);
    AcceptingHandler handler;
    // "n/a" is passed as the text of a missing value. The cell that reads exactly so is not put to
    // the handler, while "N/A" is, because the comparison respects case.
    const Result r = Generate(spec, grid, &handler, "n/a");
    ASSERT_EQ(r.iCode, -1) << r.strText;
    // A duplicate variable name renamed by the handler on its second Retry.
    EXPECT_EQ(handler.varAsked, 2);
    EXPECT_EQ((*r.list[0]->mpVariableInfos)[1]->GetUserID(1), "A_2");
    // Ignore keeps both observations of the same name.
    EXPECT_FALSE(handler.uniqueBefore);
    EXPECT_EQ(r.list[0]->mpObservationInfos->size(), 3u);
    // Texts that are no number become missing after the handler accepts them;
    // the missing text is compared byte for byte.
    EXPECT_EQ(handler.invalid, (std::vector<std::string>{"abc@2,2", "N/A@2,4"}));
    EXPECT_EQ(Value(r, 1, 1), -99.0f);
    EXPECT_EQ(Value(r, 3, 1), -99.0f);
    // This is the "n/a" cell: it becomes missing without a question, which is why the list of
    // invalid texts above has no entry at 3,3.
    EXPECT_EQ(Value(r, 2, 2), -99.0f);
    // An infinity becomes missing; a big value is reported and kept.
    EXPECT_EQ(Value(r, 2, 1), -99.0f);
    EXPECT_EQ(handler.big, std::vector<float>{2e18f});
    EXPECT_EQ(Value(r, 1, 2), 2e18f);
}

// Asks for the import to be stopped as soon as the generator enquires.
class StoppingHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    bool Stop() override { return true; }
};

// Stopping is reported as a CancelException and not as an import refusal with a code, so a caller
// can tell a user's cancel from faulty data.
TEST(GenerateDatasetComponents, StopEndsTheImportWithACancel)
{
    TestGrid grid({{"", "a"}, {"o1", "1"}});
    ImportSpec spec = PlainSpec(grid);
    StoppingHandler handler;
    CountingIDs ids;
    EXPECT_THROW(GenerateDatasetComponents().GetDatasetComponents(spec, grid, false, false, nullptr, ids, nullptr,
                                                                  &handler, false, nullptr, nullptr),
                 CancelException);
}

// Answers yes when asked whether many single-observation batches end the import.
class FewPerBatchHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    bool FewObservationsPerBatch() const override { return true; }
};

// These grids are imported without the batch flag; the batch role on column 2 is enough to bring
// in the checks. In the first grid B2 to B5 have one row each, and the last run is not counted,
// which leaves three single-observation batches for the question. The observation number in the
// messages counts data rows from 1, so the empty name in grid row 4 is number 3.
TEST(GenerateDatasetComponents, BatchAndPhaseIdentifiersAreCheckedBeforeTheBatchStructure)
{
    // Two rows of one batch in a row keep each grid from being a batch
    // condition dataset.
    const struct
    {
        const char* szName;
        Rows rows;
        std::vector<std::pair<int, E::RowColType>> roles;
        bool bFewRefused; // the handler refuses many single-observation batches
        int iCode;
        const char* szText;
    } cases[] = {
        {"many single-observation batches",
         {{"", "b", "a"},
          {"o1", "B1", "1"},
          {"o2", "B1", "2"},
          {"o3", "B2", "3"},
          {"o4", "B3", "4"},
          {"o5", "B4", "5"},
          {"o6", "B5", "6"}},
         {{2, E::BatchID}},
         true,
         22,
         "Many batches have only one observation."},
        {"an empty batch name",
         {{"", "b", "a"}, {"o1", "B1", "1"}, {"o2", "B1", "2"}, {"o3", "", "3"}},
         {{2, E::BatchID}},
         false,
         10,
         "The batch ID for observation number 3 is empty."},
        {"an empty phase name in batch data",
         {{"", "b", "p", "a"}, {"o1", "B1", "P1", "1"}, {"o2", "B1", "P1", "2"}, {"o3", "B1", "", "3"}},
         {{2, E::BatchID}, {3, E::PhaseID}},
         false,
         11,
         "The phase ID for observation number 3 is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        TestGrid grid(c.rows);
        ImportSpec spec = PlainSpec(grid, c.roles);
        FewPerBatchHandler fewRefused;
        DefaultGenerateDatasetComponentsErrorHandler plain;
        // The two handlers have different types, so the conditional operator needs one side cast
        // to the common base before it can yield a single pointer type.
        const Result r = Generate(spec, grid, c.bFewRefused ? static_cast<Handler*>(&fewRefused) : &plain);
        EXPECT_EQ(r.iCode, c.iCode);
        EXPECT_EQ(r.strText, c.szText);
        EXPECT_TRUE(r.list.empty());
    }
}

TEST(GenerateDatasetComponents, AVariableOfAnotherKindThanTheProjectsIsRefused)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectTest::NewMemoryProject(pSource);
    ASSERT_TRUE(pProject);
    // One project variable of each kind is set up: Temp is quantitative and Colour qualitative.
    // The cases then import a column of the same name with the opposite kind.
    AddQuantitative(*pProject, "Temp", VariableInfo::REGULAR_VARIABLE);
    pProject->GetVariables().AddVariable(
        std::make_unique<QualitativeVariableInfo>("Colour", pProject->GenerateUniqueID(),
                                                  NCStringVector(std::vector<std::string>{"red", "blue"}), ""),
        nullptr);
    const struct
    {
        const char* szName;
        E::RowColType eRole;
        const char* szText;
    } cases[] = {
        {"Temp", E::Qualitative,
         "The variable 'Temp' is a qualitative variable but the project already contains a variable with the same "
         "name that is quantitative."},
        {"Colour", E::Quantitative,
         "The variable 'Colour' is a quantitative variable but the project already contains a variable with the "
         "same name that is qualitative."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Both cases use the cells "red" and "blue". For Colour as a quantitative column the
        // expected code is 6 and not the 9 of an invalid number, so the clash of kinds is reported
        // ahead of the unreadable cells.
        TestGrid grid({{"", c.szName}, {"o1", "red"}, {"o2", "blue"}});
        ImportSpec spec = PlainSpec(grid, {{2, c.eRole}});
        CountingIDs ids;
        int iCode = -1;
        std::string strText;
        try {
            // The generator is called directly because the Generate helper passes no project, and
            // without one there is nothing to clash with.
            GenerateDatasetComponents().GetDatasetComponents(spec, grid, false, false, pProject, ids, nullptr, nullptr,
                                                             false, nullptr, nullptr);
        } catch (const ImportSpecException& e) {
            iCode = e.GetErrorCode();
            strText = e.GetInvariantText();
        }
        EXPECT_EQ(iCode, 6);
        EXPECT_EQ(strText, c.szText);
    }
}

TEST(GenerateDatasetComponents, SpectralIdentifiersMustBeMonotonic)
{
    struct Case
    {
        std::vector<std::string> ids;
        int iCode;
        const char* szText;
    };
    // Rising and falling identifiers are both accepted, but two equal neighbours are not: 400,
    // 402, 402 fails at the second 402. The positions in these messages are grid positions, with
    // the identifier row and column counted, so that cell is row 2, column 4.
    const Case cases[] = {
        {{"400", "402", "404"}, -1, ""},
        {{"404", "402", "400"}, -1, ""},
        {{"400", "402", "402"}, 27, "Spectral ID is non-monotonic. (row: 2, column: 4) = 402"},
        {{"400", "x", "404"}, 26, "Spectral ID is not numerical. (row: 2, column: 3) = x"},
    };
    for (const Case& c : cases) {
        // Row 2 holds the spectral identifiers and row 3 an empty secondary series. The text "q"
        // in the first column of row 3 is the name of that series.
        TestGrid grid(
            {{"", "a", "b", "c"}, {"", c.ids[0], c.ids[1], c.ids[2]}, {"q", "", "", ""}, {"o1", "1", "2", "3"}});
        ImportSpec spec = PlainSpec(grid);
        spec.SetRow(2, E::SpectralID, false);
        spec.SetRow(3, E::SecondaryVarID, false);
        const Result r = Generate(spec, grid);
        EXPECT_EQ(r.iCode, c.iCode) << c.ids[2];
        EXPECT_EQ(r.strText, c.szText) << c.ids[2];
        // A refused import has no dataset to look into, so the remaining checks are for the two
        // accepted cases.
        if (c.iCode != -1)
            continue;
        // Primary, spectral, then the secondary series.
        const DatasetComponents& d = *r.list[0];
        // Identifier series count from 1: the primary is 1 and the spectral one 2. The secondary
        // series follows as the third, which is why each variable below has three identifiers, the
        // last one empty.
        EXPECT_EQ(d.miSpectralSeries, 2);
        EXPECT_EQ((*d.mpVariableInfos)[0]->GetUserIDs(), (std::vector<std::string>{"a", c.ids[0], ""}));
        EXPECT_EQ(*d.mpVariableLabels, (std::vector<std::string>{"Primary ID", "Spectral ID", "q"}));
    }
}

TEST(GenerateDatasetComponents, SeriesNamesOfSecondaryIdentifiers)
{
    // Two unnamed secondary observation columns, one named "Primary ID",
    // and an unnamed secondary variable row.
    TestGrid grid({{"", "", "", "Primary ID", "a"}, {"", "", "", "", "s"}, {"o1", "x", "y", "z", "1"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::SecondaryObsID}, {3, E::SecondaryObsID}, {4, E::SecondaryObsID}});
    spec.SetRow(2, E::SecondaryVarID, false);
    const Result r = Generate(spec, grid);
    ASSERT_EQ(r.iCode, -1) << r.strText;
    const DatasetComponents& c = *r.list[0];
    // Unnamed series are numbered among themselves, giving 1 and 2. The column whose heading is
    // "Primary ID" cannot keep that name, since the first series already has it, and gets "
    // Source" appended so that the labels stay distinct.
    EXPECT_EQ(*c.mpObservationLabels,
              (std::vector<std::string>{"Primary ID", "Obs. Sec. ID: 1", "Obs. Sec. ID: 2", "Primary ID Source"}));
    EXPECT_EQ(*c.mpVariableLabels, (std::vector<std::string>{"Primary ID", "Var. Sec. ID: 1"}));
    EXPECT_EQ((*c.mpObservationInfos)[0]->GetUserIDs(), (std::vector<std::string>{"o1", "x", "y", "z"}));
    EXPECT_EQ((*c.mpVariableInfos)[0]->GetUserIDs(), (std::vector<std::string>{"a", "s"}));
}

TEST(GenerateDatasetComponents, QualitativeAndClassColumns)
{
    TestGrid grid({{"", "class", "colour", "v"},
                   {"o1", "A", "red", "1"},
                   {"o2", "B", "blue", "2"},
                   {"o3", "", "", "3"},
                   {"o4", "A", "Red", "4"}});
    // With no batch column, a phase role makes the column a class column. It supplies the classes
    // and an extra observation series but no variable, so two of the three data columns remain as
    // variables.
    ImportSpec spec = PlainSpec(grid, {{2, E::PhaseID}, {3, E::QualitativeY}});
    const Result r = Generate(spec, grid);
    ASSERT_EQ(r.iCode, -1) << r.strText;
    const DatasetComponents& c = *r.list[0];
    ASSERT_EQ(c.mpVariableInfos->size(), 2u);
    const auto* pColour = (*c.mpVariableInfos)[0]->AsQualitativeVariableInfo();
    ASSERT_NE(pColour, nullptr);
    EXPECT_EQ(pColour->GetBlock(), 1);
    // "Red" and "red" are one setting; the byte-order first ("Red") is kept.
    ASSERT_EQ(pColour->SizeSettings(), 2);
    // The settings are sorted by name and numbered from 1: "Red" and "blue" compare without case
    // here, so "blue" comes first although upper case precedes lower case in byte order.
    EXPECT_EQ(pColour->GetSettingName(1), "blue");
    EXPECT_EQ(pColour->GetSettingName(2), "Red");
    // The matrix holds the code of the setting and not the text. "red" must encode to the setting
    // that is kept under the spelling "Red".
    EXPECT_EQ(Value(r, 1, 1), pColour->Encode("red"));
    EXPECT_EQ(Value(r, 3, 1), -99.0f);
    // The class column: classes in order of appearance; an empty one counts
    // in no class.
    ASSERT_TRUE(c.mpPhaseInfoVector);
    ASSERT_EQ(c.mpPhaseInfoVector->size(), 2u);
    EXPECT_EQ((*c.mpPhaseInfoVector)[0]->GetName(), "A");
    // Class A has o1 and o4, B has o2, and o3 with its empty cell is counted in neither, so the
    // class counts add up to 3 of the 4 observations.
    EXPECT_EQ((*c.mpPhaseInfoVector)[0]->GetNumObs(), 2);
    EXPECT_EQ((*c.mpPhaseInfoVector)[1]->GetNumObs(), 1);
    // The class names form observation series 2, directly behind the primary one, and get the
    // reserved label "$ClassID".
    EXPECT_EQ(c.mpBatchImportSettings->miPhaseSeries, 2);
    EXPECT_EQ(*c.mpObservationLabels, (std::vector<std::string>{"Primary ID", "$ClassID"}));
}

TEST(GenerateDatasetComponents, DateTimeColumnsCountFromTheFirstTimeRead)
{
    TestGrid grid({{"", "when", "v"},
                   {"o1", "2024-01-05 10:00:00", "1"},
                   {"o2", "2024-01-05 10:00:30", "2"},
                   {"o3", "not a time", "3"},
                   {"o4", "not a time", "4"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::DateTime}});
    // The column needs explicit settings before the import: an exact reading format, a display
    // format and the unit. The unit here is the second, so the stored numbers are seconds.
    spec.SetDateTimeInfo(2, ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "yyyy-MM-dd HH:mm:ss",
                                                           "yyyy-MM-dd HH:mm:ss", DvTimeUtl::SimpDateTime(),
                                                           DvTimeUtl::Second));
    AcceptingHandler handler;
    const Result r = Generate(spec, grid, &handler);
    ASSERT_EQ(r.iCode, -1) << r.strText;
    const auto* pWhen = (*r.list[0]->mpVariableInfos)[0]->AsDateTimeVariableInfo();
    ASSERT_NE(pWhen, nullptr);
    // Without a batch column a date-time X variable lands in block 2.
    EXPECT_EQ(pWhen->GetBlock(), 2);
    // The first time that is read becomes zero and the others are distances from it: 10:00:30 is
    // stored as 30. The accepted unreadable cells become missing and have no influence on the
    // start.
    EXPECT_EQ(Value(r, 1, 1), 0.0f);
    EXPECT_EQ(Value(r, 2, 1), 30.0f);
    EXPECT_EQ(Value(r, 3, 1), -99.0f);
    // Both unreadable cells of one text land in one row of the table.
    EXPECT_EQ(handler.errors, (std::vector<std::vector<std::string>>{{"when", "not a time", "not a time"}}));
    // The cells are pairs of column and row in grid positions: column 2, rows 4 and 5 are the
    // cells of o3 and o4.
    EXPECT_EQ(handler.errorCells, (std::vector<std::pair<int, int>>{{2, 4}, {2, 5}}));

    // A date-time column without settings is refused, not guessed.
    ImportSpec bare = PlainSpec(grid, {{2, E::DateTime}});
    CountingIDs ids;
    // The call is wrapped because it is made three times: for the exception type, for its code and
    // for its text.
    const auto generate = [&] {
        GenerateDatasetComponents().GetDatasetComponents(bare, grid, false, false, nullptr, ids, nullptr, &handler,
                                                         false, nullptr, nullptr);
    };
    EXPECT_THROW(generate(), ImportSpecException);
    // EXPECT_THROW cannot give access to the exception, so the call is repeated to read the code.
    // The import refusal has its own handler ahead of the general one, and an exception of another
    // kind fails the test with its text.
    try {
        generate();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const ImportSpecException& e) {
        EXPECT_EQ(e.GetErrorCode(), 1);
    } catch (const Exception& e) {
        ADD_FAILURE() << "not an import refusal: " << e.GetInvariantText();
    }
    EXPECT_EQ(ThrownText<ImportSpecException>(generate), "The date-time column 2 has no date-time settings.");
}

TEST(GenerateDatasetComponents, ErrorMatrixGathersRepeatedTexts)
{
    // Each row starts with the variable and the text, and every further occurrence of the same
    // pair appends the text once more. A row is found by variable and text together: "x" under "w"
    // opens a new row although "v" already has one for "x".
    GenerateDatasetComponents::ErrorMatrix m;
    GenerateDatasetComponents::AddToErrorMatrix(m, "v", "x");
    GenerateDatasetComponents::AddToErrorMatrix(m, "v", "x");
    GenerateDatasetComponents::AddToErrorMatrix(m, "v", "y");
    GenerateDatasetComponents::AddToErrorMatrix(m, "w", "x");
    EXPECT_EQ(m, (GenerateDatasetComponents::ErrorMatrix{{"v", "x", "x"}, {"v", "y"}, {"w", "x"}}));
}

TEST(GenerateDatasetComponents, SpecificationOfAnotherSizeIsRefused)
{
    TestGrid grid({{"", "a"}, {"o1", "1"}});
    // Three rows are specified for a grid of two, while the columns agree, so the row count alone
    // is enough for the refusal.
    ImportSpec spec(3, 2);
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    CountingIDs ids;
    EXPECT_THROW(GenerateDatasetComponents().GetDatasetComponents(spec, grid, false, false, nullptr, ids, nullptr,
                                                                  nullptr, false, nullptr, nullptr),
                 NCInternalError);
}
} // namespace

// ---- batch imports -------------------------------------------------------------------------------

namespace
{
std::string DataPath(const std::string& name)
{
    return std::string(KR_TEST_DATA_DIR) + "/batch/" + name;
}

// Splits without any quoting rules. An empty line gives no cells at all, and a cell may be empty,
// so the position of a cell in the result is its column.
std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, sep))
        out.push_back(cell);
    // getline reports nothing after a trailing separator, so the last empty cell is added by hand.
    // For "a,," the loop yields "a" and an empty cell, and this adds the third; without it the
    // rows of a table would differ in length.
    if (!line.empty() && line.back() == sep)
        out.emplace_back();
    return out;
}

// The rows of a comma-separated fixture, the corner cell cleared; none when
// the file cannot be read.
Rows ReadCsv(const std::string& name)
{
    std::ifstream in(DataPath(name));
    Rows rows;
    std::string line;
    // Blank lines are dropped, and a cell cannot contain a comma because Split cuts at each one.
    // Fixtures have to be written accordingly.
    while (std::getline(in, line))
        if (!line.empty())
            rows.push_back(Split(line, ','));
    if (!rows.empty() && !rows[0].empty())
        rows[0][0].clear();
    return rows;
}

// Accepts a text that strtod reads to its very end: "1.5" is a number, "1.5x" is not. The test for
// an empty string is needed because strtod then also stops at the terminator. Texts such as "inf"
// and "nan" count as numbers.
bool IsNumber(const std::string& s)
{
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0';
}

// Column 1 observation names, column 2 batches, column 3 phases (when asked),
// the other columns variables (qualitative when a cell is not a number).
ImportSpec BatchSpec(const TestGrid& grid, bool bPhases, const std::string& strMaturity = std::string())
{
    ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(2, E::BatchID, false, false);
    if (bPhases)
        spec.SetCol(3, E::PhaseID, false, false);
    // The variables start behind the identifier columns, at column 4 when there is a phase column
    // and at column 3 otherwise.
    for (int c = bPhases ? 4 : 3; c <= grid.GetNumberOfColumns(); ++c) {
        // GetStringValue is called through a non-const pointer, although the helper takes the grid
        // as const. It expects the column first and then the row, so (c, 1) is the name of the
        // variable.
        auto* pGrid = const_cast<TestGrid*>(&grid);
        const std::string name = pGrid->GetStringValue(c, 1);
        // The first data row alone decides the kind. A text further down leaves the column
        // quantitative, and an empty first cell makes it qualitative, because IsNumber refuses an
        // empty string.
        const bool bText = !IsNumber(pGrid->GetStringValue(c, 2));
        // The maturity name takes precedence over the kind of the cells. With the default empty
        // name no column that has a heading is matched.
        spec.SetCol(c, name == strMaturity ? E::Maturity : (bText ? E::Qualitative : E::Quantitative), false, false);
    }
    return spec;
}

struct Outcome
{
    GenerateDatasetComponents::ComponentsList list;
    int iCode = -1;
    std::string strText;
};

// The counterpart of Generate for batch data: it derives the roles with BatchSpec and sets the
// batch flag. Refusals come back as code and text, other exceptions pass through to the test.
Outcome Import(const Rows& rows, bool bPhases, Handler* pHandler = nullptr, const std::string& strMaturity = "")
{
    TestGrid grid(rows);
    ImportSpec spec = BatchSpec(grid, bPhases, strMaturity);
    CountingIDs ids;
    Outcome out;
    try {
        out.list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, true, false, nullptr, ids, nullptr,
                                                                    pHandler, false, nullptr, nullptr);
    } catch (const ImportSpecException& e) {
        out.iCode = e.GetErrorCode();
        out.strText = e.GetInvariantText();
    }
    return out;
}

// name count per batch
std::vector<std::string> BatchCounts(const DatasetComponents& c)
{
    std::vector<std::string> out;
    for (const auto& p : c.mpBatchInfoVector->mvecBatches) {
        // Gives one line per batch in the form of the expected run files: "B1 3 A:2 B:1" is a
        // batch of three observations, two in phase A and one in B.
        std::string line = p->GetName() + " " + std::to_string(p->GetNumObs());
        // A batch without phases may have no class vector; its line then ends after the count.
        if (const ClassInfoVector* pPhases = p->GetClassVectorPtr())
            for (const auto& q : *pPhases)
                line += ' ' + q->GetSourceName() + ":" + std::to_string(q->GetNumObs());
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> PhaseNames(const ClassInfoVector& phases)
{
    std::vector<std::string> out;
    for (const auto& p : phases)
        out.push_back(p->GetSourceName());
    return out;
}
} // namespace

TEST(BatchImport, RDatasetsGiveThePandasRuns)
{
    // The second element is the maturity column. Just theoph has one, so the other two sets also
    // exercise the generated time variable.
    for (const auto& [name, maturity] :
         {std::pair<std::string, std::string>{"theoph", "Time"}, {"milk", ""}, {"co2", ""}}) {
        SCOPED_TRACE(name);
        const Rows rows = ReadCsv("import_" + name + ".csv");
        ASSERT_FALSE(rows.empty());
        std::string line;
        const Outcome out = Import(rows, true, nullptr, maturity);
        ASSERT_EQ(out.iCode, -1) << out.strText;
        ASSERT_EQ(out.list.size(), 1u);
        const DatasetComponents& c = *out.list[0];
        ASSERT_TRUE(c.mpBatchInfoVector);
        std::ifstream expected(DataPath("import_" + name + "_runs.txt"));
        std::vector<std::string> runs;
        while (std::getline(expected, line))
            if (!line.empty())
                runs.push_back(line);
        // The comparison covers order as well as counts, since both lists follow the sequence of
        // the batches.
        EXPECT_EQ(BatchCounts(c), runs);
        ASSERT_TRUE(c.mpPhaseInfoVector);
        const auto phases = PhaseNames(*c.mpPhaseInfoVector);
        EXPECT_TRUE(phases == std::vector<std::string>({"rise", "fall"}) || phases == std::vector<std::string>{"rise"});
        // Without a maturity column the import gets "$Time": 0, 1, ... per phase run.
        const auto& vars = *c.mpVariableInfos;
        // The generated variable is expected at the end of the variable list, so that its matrix
        // column is the last one.
        const bool bTime = vars.back()->GetUserID(1) == "$Time";
        EXPECT_EQ(bTime, maturity.empty());
        if (bTime) {
            EXPECT_EQ(vars.back()->GetSecondText(), "IndexByPhase(0)");
            EXPECT_EQ(vars.back()->GetBlock(), VariableInfo::Y_BLOCK);
            const NCDataMatrix<float>& m = *c.mpDataMatrix;
            const int t = m.SizeColumns();
            // The matrix row runs on through all batches and phases while i starts again for each
            // phase. A batch with two rows of A and one of B must therefore hold 0, 1, 0. This
            // works because the rows of a phase lie together, in the order of the batch and phase
            // vectors.
            int row = 1;
            for (const auto& pBatch : c.mpBatchInfoVector->mvecBatches)
                for (const auto& pPhase : *pBatch->GetClassVectorPtr())
                    for (int i = 0; i < pPhase->GetNumObs(); ++i, ++row)
                        ASSERT_EQ(m[row][t], static_cast<float>(i)) << row;
        }
    }
}

TEST(BatchImport, ConsecutiveBatchesAndPhasesAsATable)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> rows; // batch, phase
        bool bPhases;
        int iCode;
        std::vector<std::string> batches; // expected "name count ..." when no error
        std::string strNamed;             // text the message must name
    };
    // Every grid has two neighbouring rows of one batch (and phase): a grid
    // of single-row runs is a batch-condition dataset.
    const std::vector<Case> cases = {
        {{{"B1", "p"}, {"B1", "p"}, {"B2", "p"}, {"B1", "p"}}, false, 12, {}, "'B1'"},
        {{{"B1", "A"}, {"B1", "A"}, {"B1", "B"}, {"B1", "A"}},
         true,
         13,
         {},
         "phase 'A' are not consecutive in batch 'B1'"},
        {{{"a", "p"}, {"A", "p"}, {"b", "p"}, {"b", "p"}}, false, -1, {"a 2", "b 2"}, ""},
        {{{"B1", "A"}, {"B1", "A"}, {"B1", "B"}, {"B2", "A"}}, true, -1, {"B1 3 A:2 B:1", "B2 1 A:1"}, ""},
    };
    // Returning to B1 after B2 is refused with code 12, and returning to phase A within one batch
    // with code 13. The same phase name in the next batch is fine. "a" and "A" are one batch,
    // which keeps the spelling met first and counts 2.
    for (size_t k = 0; k < cases.size(); ++k) {
        Rows rows{{"", "batch", "phase", "x", "y"}};
        int i = 0;
        // The elements of a braced list are evaluated from left to right, so the increment in the
        // name takes effect before the later uses of i. The first row is o1 with x = 1 and y = 2,
        // and both columns are read as numbers.
        for (const auto& [b, p] : cases[k].rows)
            rows.push_back({'o' + std::to_string(++i), b, p, std::to_string(i), std::to_string(2 * i)});
        // The phase column is removed from the heading and the data rows alike, since BatchSpec
        // without phases expects the variables from column 3 on.
        if (!cases[k].bPhases)
            for (auto& r : rows)
                r.erase(r.begin() + 2);
        // Naming x as the maturity column keeps this table independent of the generated time
        // variable.
        const Outcome out = Import(rows, cases[k].bPhases, nullptr, "x");
        EXPECT_EQ(out.iCode, cases[k].iCode) << "case " << k << ": " << out.strText;
        if (cases[k].iCode >= 0) {
            EXPECT_NE(out.strText.find(cases[k].strNamed), std::string::npos) << out.strText;
            continue;
        }
        ASSERT_EQ(out.list.size(), 1u) << k << ": " << out.strText;
        EXPECT_EQ(BatchCounts(*out.list[0]), cases[k].batches) << "case " << k;
    }
}

namespace
{
// Lets a merge with contradictory phase orders continue and counts how often it was asked. It also
// keeps the number of phases reported when there are more than 20.
class OrderHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    int ConflictingPhaseOrder(ImportSpec&) override
    {
        ++miConflicts;
        return Ignore;
    }
    void MoreThan20Phases(unsigned long n) override { mnMany = n; }
    int miConflicts = 0;
    unsigned long mnMany = 0;
};

// Builds batches named B1, B2 and so on with the given phase sequences. No observation counts are
// set, so the result suits functions that work on names and order alone.
BatchInfoVector Batches(const std::vector<std::vector<std::string>>& orders)
{
    BatchInfoVector batches;
    int k = 0;
    for (const auto& order : orders) {
        auto pBatch = std::make_shared<BatchInfo>('B' + std::to_string(++k));
        auto pList = std::make_unique<ClassInfoVector>();
        for (const auto& name : order)
            pList->push_back(std::make_shared<ClassInfo>(name));
        pBatch->SetClassVector(std::move(pList));
        batches.mvecBatches.push_back(pBatch);
    }
    return batches;
}
} // namespace

TEST(BatchImport, MergedPhaseOrders)
{
    TestGrid grid(Rows{{"", "b", "p"}, {"o1", "B1", "A"}});
    ImportSpec spec(2, 3);
    spec.SetCol(3, E::PhaseID, false, false);
    struct Case
    {
        std::vector<std::vector<std::string>> orders;
        std::vector<std::string> preferred;
        std::vector<std::string> merged;
        int conflicts;
    };
    // {B, C} and {A, B} give A, B, C, because A has to precede B although it is met later. {A, B}
    // and {B, A} contradict each other: one conflict is reported and the order of the first batch
    // stands. A preferred order decides such a conflict, but does not override batches that agree,
    // as the fourth case shows.
    const std::vector<Case> cases = {
        {{{"A", "B", "C"}, {"A", "C"}}, {}, {"A", "B", "C"}, 0}, {{{"A", "B"}, {"B", "A"}}, {}, {"A", "B"}, 1},
        {{{"B", "C"}, {"A", "B"}}, {}, {"A", "B", "C"}, 0},      {{{"A", "B"}}, {"B", "A"}, {"A", "B"}, 0},
        {{{"A", "B"}, {"B", "A"}}, {"B", "A"}, {"B", "A"}, 1},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        OrderHandler handler;
        // An empty preferred list stands for having none and is passed as null.
        const auto pMerged = GenerateDatasetComponents::BuildDefaultPhaseInfo(
            spec, Batches(cases[k].orders), handler, cases[k].preferred.empty() ? nullptr : &cases[k].preferred);
        EXPECT_EQ(PhaseNames(*pMerged), cases[k].merged) << "case " << k;
        EXPECT_EQ(handler.miConflicts, cases[k].conflicts) << "case " << k;
    }
    std::vector<std::string> many;
    // 21 phases are the smallest number above the limit of 20, and the merge must still return
    // them all.
    for (int i = 0; i < 21; ++i)
        many.push_back('P' + std::to_string(i));
    OrderHandler handler;
    EXPECT_EQ(GenerateDatasetComponents::BuildDefaultPhaseInfo(spec, Batches({many}), handler, nullptr)->size(), 21u);
    EXPECT_EQ(handler.mnMany, 21u);

    // Without a preferred order, a conflict is reported exactly when the
    // orders are cyclic.
    std::ifstream in(DataPath("phase_orders.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        // A case starts with a line of a tag, the number of batches and a flag for a cyclic order;
        // that many lines follow, each with the phases of one batch separated by blanks.
        std::istringstream ls(line);
        std::string tag;
        int n = 0, cyclic = 0;
        ls >> tag >> n >> cyclic;
        std::vector<std::vector<std::string>> orders;
        std::set<std::string> names;
        for (int b = 0; b < n; ++b) {
            std::getline(in, line);
            orders.push_back(Split(line, ' '));
            // The set collects the distinct phases of the case, so its size is the number of
            // phases the merge must return, with neither losses nor repetitions.
            names.insert(orders.back().begin(), orders.back().end());
        }
        // A new handler per case keeps the conflicts of one case from counting in the next.
        OrderHandler h;
        const auto pMerged = GenerateDatasetComponents::BuildDefaultPhaseInfo(spec, Batches(orders), h, nullptr);
        EXPECT_EQ(h.miConflicts > 0, cyclic == 1) << "case " << checked;
        EXPECT_EQ(pMerged->size(), names.size()) << "every phase once";
        ++checked;
    }
    // Without this count a fixture that is cut short would pass, since the loop simply ends with
    // the input.
    EXPECT_EQ(checked, 300);

    // The helper names its single batch B1, so it is renamed to B2 and a batch without phases is
    // put in front. Such a batch gives one pair with an empty phase name, and the phases of B2
    // come out sorted, X before Y, although the batch has them as Y, X.
    BatchInfoVector pairs = Batches({{"Y", "X"}});
    pairs.mvecBatches[0]->SetName("B2");
    pairs.mvecBatches.insert(pairs.mvecBatches.begin(), std::make_shared<BatchInfo>("B1"));
    const auto sorted = GenerateDatasetComponents::SetupBatchPhasesVector(pairs);
    EXPECT_EQ(sorted, (std::vector<std::pair<std::string, std::string>>{{"B1", ""}, {"B2", "X"}, {"B2", "Y"}}));
}

TEST(BatchImport, DefaultPhaseInclusionsAndMaturity)
{
    // Two batches of phases A (2 rows) and B (1 row); x has values in A only,
    // T1 and T2 are Y variables with values everywhere, e is empty.
    TestGrid grid(Rows{{"", "batch", "phase", "x", "T1", "T2", "e"},
                       {"o1", "B1", "A", "1", "0", "5", ""},
                       {"o2", "B1", "A", "2", "1", "6", ""},
                       {"o3", "B1", "B", "", "2", "7", ""},
                       {"o4", "B2", "A", "3", "0", "5", ""},
                       {"o5", "B2", "A", "4", "1", "6", ""},
                       {"o6", "B2", "B", "", "2", "7", ""}});
    ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(2, E::BatchID, false, false);
    spec.SetCol(3, E::PhaseID, false, false);
    spec.SetCol(4, E::Quantitative, false, false);
    spec.SetCol(5, E::QuantitativeY, false, false);
    spec.SetCol(6, E::QuantitativeY, false, false);
    spec.SetCol(7, E::Quantitative, false, false);
    CountingIDs ids;
    const auto list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, true, false, nullptr, ids, nullptr,
                                                                       nullptr, false, nullptr, nullptr);
    ASSERT_EQ(list.size(), 1u);
    const DatasetComponents& c = *list[0];
    ASSERT_TRUE(c.mpPhaseInfoVector);
    ASSERT_EQ(PhaseNames(*c.mpPhaseInfoVector), (std::vector<std::string>{"A", "B"}));
    // The variables follow the grid columns 4 to 7, so the indices 0 to 3 are x, T1, T2 and e.
    const auto& vars = *c.mpVariableInfos;
    const unsigned int x = vars[0]->GetUniqueID(), t1 = vars[1]->GetUniqueID(), t2 = vars[2]->GetUniqueID(),
                       e = vars[3]->GetUniqueID();
    const ClassInfo& a = *(*c.mpPhaseInfoVector)[0];
    const ClassInfo& b = *(*c.mpPhaseInfoVector)[1];
    EXPECT_TRUE(a.IsIncluded(x));
    // Phase B has no value of x in either batch, so x is left out of that phase while it stays
    // included in A.
    EXPECT_FALSE(b.IsIncluded(x));
    // Both T1 and T2 are Y variables with values everywhere; the first of them becomes the
    // maturity of both phases.
    EXPECT_EQ(a.GetMaturityID(), t1);
    EXPECT_EQ(b.GetMaturityID(), t1);
    EXPECT_TRUE(a.IsIncluded(t1) && b.IsIncluded(t1));
    // The Y variable that was not chosen as maturity is excluded from both phases, although it has
    // values in each.
    EXPECT_FALSE(a.IsIncluded(t2) || b.IsIncluded(t2));
    EXPECT_FALSE(a.IsIncluded(e) || b.IsIncluded(e)) << "an empty column is excluded everywhere";
}

namespace
{
// Gives an answer the test can set between calls and records the batch and phase pairs it was
// shown.
class CommonBatchHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    int CommonBatchesAndVarialbes(ImportSpec&, WriteSpreadSheetData&, const NCDataSetInfo&,
                                  const std::list<std::pair<std::string, std::string>>& pairs) override
    {
        mPairs.assign(pairs.begin(), pairs.end());
        return miAnswer;
    }
    int miAnswer = Restart;
    std::vector<std::pair<std::string, std::string>> mPairs;
};
} // namespace

TEST(BatchImport, SharedBatchesMayOnlyBringOtherVariables)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectTest::NewMemoryProject(pSource);
    const auto pDataSet = ProjectTest::AddDataSet(*pProject, 1, 2, 1, "Old");
    // The existing dataset has the pairs B1/A, B1/B and B2/A. The new components below bring B1/B
    // and B2/C, so B1/B is the single pair in common, although both batch names occur on both
    // sides.
    const BatchInfoVector old = Batches({{"A", "B"}, {"A"}});
    pDataSet->SetBatchInfoVector(&old);
    pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
    const NCDataSetInfo info(pDataSet);

    TestGrid grid(Rows{{"", "b"}, {"o1", "B1"}});
    ImportSpec spec(2, 2);
    DatasetComponents components;
    components.Allocate();
    components.mpBatchImportSettings = std::make_unique<BatchImportSettings>();
    components.mpBatchImportSettings->meProjectType = BatchImportSettings::eBatchProject;
    components.mpBatchInfoVector = std::make_unique<BatchInfoVector>(Batches({{"B"}, {"C"}}));
    GenerateDatasetComponents generator;
    CommonBatchHandler handler;
    struct Case
    {
        // The IDs of the variables that both datasets have. If there are none, shared batches do
        // no harm, because the import then adds other variables to them.
        std::set<unsigned int> common;
        int answer;
        bool result;
        bool flag;
        int code;
    };
    // Without common variables the check succeeds whatever the handler would answer. With one,
    // Restart gives false and leaves the flag, Ignore goes on and gives true, and Abort ends in
    // the refusal with code 21.
    for (const Case& c : std::vector<Case>{{{}, Handler::Abort, true, false, -1},
                                           {{7u}, Handler::Restart, false, true, -1},
                                           {{7u}, Handler::Ignore, true, false, -1},
                                           {{7u}, Handler::Abort, false, true, 21}}) {
        handler.miAnswer = c.answer;
        // The flag starts as true, so an expected false must have been written by the check, while
        // an expected true after Restart shows that it was left alone.
        bool bFlag = true;
        int code = -1;
        bool result = false;
        try {
            result = generator.CheckCommonBatches(spec, info, c.common, components, grid, handler, bFlag);
        } catch (const ImportSpecException& e) {
            code = e.GetErrorCode();
            EXPECT_NE(e.GetInvariantText().find("common batches and variables with dataset Old"), std::string::npos);
        }
        EXPECT_EQ(code, c.code);
        // A refusal returns neither a result nor a flag, so the last case's values for these two
        // are not compared.
        if (code < 0) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(bFlag, c.flag);
        }
    }
    EXPECT_EQ(handler.mPairs, (std::vector<std::pair<std::string, std::string>>{{"B1", "B"}}));
    // No shared pair: nothing is asked and the flag stays.
    components.mpBatchInfoVector = std::make_unique<BatchInfoVector>(Batches({{"X"}}));
    bool bFlag = true;
    EXPECT_TRUE(generator.CheckCommonBatches(spec, info, {7u}, components, grid, handler, bFlag));
    EXPECT_TRUE(bFlag);
    // The flag is set anew from the columns: variables without a Y column
    // lack a maturity, with one they do not.
    bFlag = false;
    EXPECT_TRUE(generator.CheckCommonBatches(spec, info, {7u}, components, grid, handler, bFlag));
    EXPECT_TRUE(bFlag);
    // This specification differs from the first one by the Y role on column 2, which supplies a
    // candidate for the maturity and turns the flag off.
    ImportSpec withY(2, 2);
    withY.SetCol(2, E::QuantitativeY, false, false);
    EXPECT_TRUE(generator.CheckCommonBatches(withY, info, {7u}, components, grid, handler, bFlag));
    EXPECT_FALSE(bFlag);
    // Not a batch project: the flag is cleared.
    components.mpBatchImportSettings->meProjectType = BatchImportSettings::eRegularProject;
    EXPECT_TRUE(generator.CheckCommonBatches(spec, info, {7u}, components, grid, handler, bFlag));
    EXPECT_FALSE(bFlag);
}

TEST(BatchImport, ImportedBatchesSurviveSaveAndReopen)
{
    TestGrid grid(Rows{{"", "batch", "phase", "t", "y"},
                       {"o1", "B1", "A", "0", "1"},
                       {"o2", "B1", "A", "1", "2"},
                       {"o3", "B1", "B", "2", "3"},
                       {"o4", "B2", "A", "0", "4"},
                       {"o5", "B2", "B", "1", "5"},
                       {"o6", "B2", "B", "2", "6"}});
    ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(2, E::BatchID, false, false);
    spec.SetCol(3, E::PhaseID, false, false);
    spec.SetCol(4, E::Maturity, false, false);
    spec.SetCol(5, E::Quantitative, false, false);
    std::shared_ptr<MemoryStreamSource> pSource;
    // The project takes pSource as its storage, and after Save the stream behind it holds what was
    // written. It has to stay alive until the copy is made for reopening.
    const auto pProject = ProjectTest::NewMemoryProject(pSource);
    CountingIDs ids;
    GenerateDatasetComponents::ComponentsList list;
    try {
        // The first dataset of a new project: generated without the project.
        list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, true, false, nullptr, ids, nullptr, nullptr,
                                                                false, "Batches", nullptr);
        ASSERT_EQ(list.size(), 1u);
        // The dataset is passed as a plain pointer, and the list remains the owner of the
        // components.
        ASSERT_NE(pProject->CreateDataset(list[0].get(), true, -1), nullptr);
        ASSERT_TRUE(pProject->Save());
    } catch (const Exception& e) {
        FAIL() << e.GetInvariantText();
    }
    // The project is opened from a copy of the saved stream, so the checks below see what was
    // written and not the state of pProject in memory.
    const auto reopened =
        NCProject::GetProject(ProjectTest::CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->GetNumDataSets(), 1);
    // GetDataSetNumber translates the position 1 into the dataset's own number, which GetDataSet
    // expects.
    const auto pDataSet = reopened->GetDataSet(reopened->GetDataSetNumber(1));
    ASSERT_TRUE(pDataSet);
    const auto pBatches = pDataSet->GetBatchInfoVector();
    ASSERT_TRUE(pBatches);
    std::vector<std::string> lines;
    // The lines have the same form as those of BatchCounts, which takes import components and
    // cannot be given a dataset read from a project.
    for (const auto& p : pBatches->mvecBatches) {
        std::string line = p->GetName() + " " + std::to_string(p->GetNumObs());
        if (const ClassInfoVector* pPhases = p->GetClassVectorPtr())
            for (const auto& q : *pPhases)
                line += ' ' + q->GetSourceName() + ":" + std::to_string(q->GetNumObs());
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"B1 3 A:2 B:1", "B2 3 A:1 B:2"}));
    ASSERT_TRUE(pDataSet->GetPhaseInfoVector());
    EXPECT_EQ(PhaseNames(*pDataSet->GetPhaseInfoVector()), (std::vector<std::string>{"A", "B"}));
    // The project must also remember which of its observation series is the batch series; a
    // positive number says that there is one.
    EXPECT_GT(reopened->GetObservations().GetRawBatchID(), 0);
}

// ---- condition datasets --------------------------------------------------------------------------

namespace
{
std::vector<std::string> PrimaryIDs(const DatasetComponents::ObservationInfoList& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p->GetUserID(1));
    return out;
}

std::vector<std::string> VariableNames(const DatasetComponents& c)
{
    std::vector<std::string> out;
    for (const auto& p : *c.mpVariableInfos)
        out.push_back(p->GetUserID(1));
    return out;
}

// Takes a row number from 1, like the matrix, and returns the values as an ordinary vector from 0,
// which can be compared in one step.
std::vector<float> MatrixRow(const NCDataMatrix<float>& m, int i)
{
    std::vector<float> out;
    for (int j = 1; j <= m.SizeColumns(); ++j)
        out.push_back(m[i][j]);
    return out;
}

// Runs an import with the batch flag and without a project. An exception is recorded as a test
// failure and an empty list is returned, so callers must check the size before they access an
// element.
GenerateDatasetComponents::ComponentsList ImportConditions(TestGrid& grid, ImportSpec& spec,
                                                           const char* szName = nullptr)
{
    CountingIDs ids;
    try {
        return GenerateDatasetComponents().GetDatasetComponents(spec, grid, true, false, nullptr, ids, nullptr, nullptr,
                                                                false, szName, nullptr);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.GetInvariantText();
    }
    return {};
}
} // namespace

TEST(BatchConditionImport, RDatasetsGiveEachBatchsFirstRow)
{
    for (const std::string name : {"theoph", "milk", "co2"}) {
        SCOPED_TRACE(name);
        const Rows rows = ReadCsv("cond_" + name + ".csv");
        ASSERT_FALSE(rows.empty());
        std::string line;
        std::ifstream expected(DataPath("cond_" + name + "_first.txt"));
        // The first line of the expected file names the condition columns; an ending of ":q" marks
        // a qualitative one. The lines after it hold the expected values, one batch per line.
        ASSERT_TRUE(std::getline(expected, line));
        const std::vector<std::string> header = Split(line, ' ');
        TestGrid grid(rows);
        ImportSpec spec(grid.GetNumberOfRows(), grid.GetNumberOfColumns());
        spec.SetRow(1, E::PrimaryVarID, false);
        spec.SetCol(1, E::PrimaryObsID, false, false);
        spec.SetCol(2, E::BatchID, false, false);
        std::vector<std::string> conditionNames;
        for (std::size_t k = 0; k < header.size(); ++k) {
            // The length is tested first, because size() - 2 is unsigned and would wrap round for
            // a name of fewer than two characters. "Diet:q" is taken as the qualitative condition
            // "Diet".
            const bool bQual = header[k].size() > 2 && header[k].substr(header[k].size() - 2) == ":q";
            conditionNames.push_back(bQual ? header[k].substr(0, header[k].size() - 2) : header[k]);
            spec.SetCol(3 + static_cast<int>(k), bQual ? E::QualitativeBatchCondition : E::BatchCondition, false,
                        false);
        }
        // The grid is laid out as observation, batch, the conditions, the maturity and then the
        // other variables. With two conditions the maturity is therefore column 5.
        const int iTime = 3 + static_cast<int>(header.size());
        spec.SetCol(iTime, E::Maturity, false, false);
        for (int c = iTime + 1; c <= grid.GetNumberOfColumns(); ++c)
            spec.SetCol(c, E::Quantitative, false, false);
        const auto list = ImportConditions(grid, spec);
        // The first entry is the main dataset and the second holds the batch conditions.
        ASSERT_EQ(list.size(), 2u);
        const DatasetComponents& cond = *list[1];
        EXPECT_EQ(VariableNames(cond), conditionNames);
        for (const auto& p : *cond.mpVariableInfos)
            EXPECT_EQ(p->GetVariableType(), VariableInfo::BATCH_CONDITION);
        EXPECT_EQ(cond.mpBatchImportSettings->meProjectType, BatchImportSettings::eBatchConditionProject);
        EXPECT_EQ(cond.mpBatchImportSettings->miBatchSeries, 2);
        EXPECT_EQ(*cond.mpObservationLabels, (std::vector<std::string>{"Primary ID", "$BatchID"}));
        std::vector<std::string> batches, ids;
        int i = 0;
        while (std::getline(expected, line)) {
            if (line.empty())
                continue;
            ++i;
            const std::vector<std::string> cells = Split(line, ' ');
            // An observation of the condition dataset stands for a whole batch and is named after
            // it with a leading '$'.
            batches.push_back('$' + cells[0]);
            // Stops the test before a surplus expected line would read beyond the last matrix row.
            ASSERT_LE(i, cond.mpDataMatrix->SizeRows());
            // Cell 0 is the batch name, so cell k belongs to matrix column k. Qualitative
            // conditions are given in the file as their numeric codes.
            for (std::size_t k = 1; k < cells.size(); ++k)
                EXPECT_EQ((*cond.mpDataMatrix)[i][static_cast<int>(k)], std::strtof(cells[k].c_str(), nullptr)) << line;
            EXPECT_EQ(cond.mpBatchInfoVector->mvecBatches[static_cast<std::size_t>(i - 1)]->GetNumObs(),
                      list[0]->mpBatchInfoVector->mvecBatches[static_cast<std::size_t>(i - 1)]->GetNumObs());
        }
        EXPECT_EQ(PrimaryIDs(*cond.mpObservationInfos), batches);
        // The loop above would not notice extra rows in the matrix, so the number of rows is
        // compared with the lines read.
        EXPECT_EQ(cond.mpDataMatrix->SizeRows(), i);
        // The main dataset keeps only the ordinary variables.
        EXPECT_EQ(list[0]->mpVariableInfos->size(), static_cast<std::size_t>(grid.GetNumberOfColumns() - iTime + 1));
    }
}

TEST(BatchConditionImport, BatchPhaseAndPhaseIterationConditions)
{
    // batch, phase, iteration, Temp (batch), Feed (phase), Kind (qualitative batch), Lot (phase iteration), y
    TestGrid grid(Rows{{"", "batch", "phase", "it", "Temp", "Feed", "Kind", "Lot", "y"},
                       {"o1", "B1", "Growth", "1", "30", "5", "a", "7", "1"},
                       {"o2", "B1", "Growth", "1", "31", "6", "b", "8", "2"},
                       {"o3", "B1", "Growth", "2", "32", "7", "b", "9", "3"},
                       {"o4", "B1", "Harvest", "1", "33", "8", "b", "", "4"},
                       {"o5", "B2", "Growth", "1", "40", "9", "A", "11", "5"},
                       {"o6", "B3", "Growth", "1", "50", "", " ", "", "6"},
                       {"o7", "B3", "Harvest", "1", "51", "12", "b", "", "7"},
                       {"o8", "B4", "Growth", "1", "60", "13", "b", "14", "8"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID},
                                       {3, E::PhaseID},
                                       {4, E::PhaseIterationID},
                                       {5, E::BatchCondition},
                                       {6, E::PhaseConditionY},
                                       {7, E::QualitativeBatchCondition},
                                       {8, E::PhaseIterationCondition}});
    const auto list = ImportConditions(grid, spec);
    ASSERT_EQ(list.size(), 3u); // main, batch conditions, iterations of Growth (Harvest has no value)
    const DatasetComponents& cond = *list[1];
    // A phase condition is spread over one variable per phase, named with '$' and the phase, at
    // the place of its column. Batch conditions remain single variables.
    EXPECT_EQ(VariableNames(cond), (std::vector<std::string>{"Temp", "Feed$Growth", "Feed$Harvest", "Kind"}));
    EXPECT_EQ(PrimaryIDs(*cond.mpObservationInfos), (std::vector<std::string>{"$B1", "$B2", "$B3", "$B4"}));
    const NCDataMatrix<float>& m = *cond.mpDataMatrix;
    // The first row of the range in question supplies the value: B1 has Temp 30 from o1, Feed 5
    // from its first Growth row and 8 from its Harvest row, and Kind "a" as code 1.
    EXPECT_EQ(MatrixRow(m, 1), (std::vector<float>{30, 5, 8, 1}));
    // B2 never reaches Harvest; its Kind "A" is the setting "a".
    EXPECT_EQ(MatrixRow(m, 2), (std::vector<float>{40, 9, -99, 1}));
    // A blank qualitative text is missing; an empty phase-condition cell too.
    EXPECT_EQ(MatrixRow(m, 3), (std::vector<float>{50, -99, 12, -99}));
    // B4 has Growth alone, so its Harvest value is missing, and its Kind "b" is code 2.
    EXPECT_EQ(MatrixRow(m, 4), (std::vector<float>{60, 13, -99, 2}));
    EXPECT_EQ((*cond.mpVariableInfos)[1]->GetBlock(), VariableInfo::Y_BLOCK);
    EXPECT_EQ((*cond.mpVariableInfos)[1]->GetVariableType(), VariableInfo::PHASE_VARIABLE);
    // The second identifier of such a variable is the phase it belongs to.
    EXPECT_EQ((*cond.mpVariableInfos)[1]->GetUserID(2), "Growth");
    const auto* pKind = (*cond.mpVariableInfos)[3]->AsQualitativeVariableInfo();
    ASSERT_TRUE(pKind);
    EXPECT_EQ(pKind->SizeSettings(), 2);
    // The spelling kept here is "a" from B1, although "A" from B2 would come first in byte order.
    // The blank text of B3 does not become a setting.
    EXPECT_EQ(pKind->GetSettingName(1), "a");
    EXPECT_EQ(pKind->GetSettingName(2), "b");
    EXPECT_EQ(*cond.mpVariableLabels, (std::vector<std::string>{"Primary ID", "$PhaseID"}));

    // Phase-iteration conditions get a dataset per phase, whose observations are named by batch,
    // phase and iteration. That makes four observation series, the iteration being the last.
    const DatasetComponents& growth = *list[2];
    EXPECT_EQ(growth.mpBatchImportSettings->miPhaseIterationSeries, 4);
    EXPECT_EQ(VariableNames(growth), (std::vector<std::string>{"Lot$Growth"}));
    EXPECT_EQ((*growth.mpVariableInfos)[0]->GetVariableType(), VariableInfo::PHASE_ITERATION_CONDITION);
    EXPECT_EQ(
        PrimaryIDs(*growth.mpObservationInfos),
        (std::vector<std::string>{"$B1$Growth$1", "$B1$Growth$2", "$B2$Growth$1", "$B3$Growth$1", "$B4$Growth$1"}));
    std::vector<float> lot;
    for (int r = 1; r <= growth.mpDataMatrix->SizeRows(); ++r)
        lot.push_back((*growth.mpDataMatrix)[r][1]);
    // Again the first row counts: B1 iteration 1 covers o1 and o2 and gives 7, iteration 2 gives
    // 9. B3 has an empty cell in Growth and keeps its row with a missing value.
    EXPECT_EQ(lot, (std::vector<float>{7, 9, 11, -99, 14}));
    EXPECT_EQ(*growth.mpObservationLabels,
              (std::vector<std::string>{"Primary ID", "$BatchID", "$PhaseID", "$PhaseIterationID"}));
}

TEST(BatchConditionImport, OnlyConditionColumnsGiveOnlyTheConditionDataset)
{
    TestGrid grid(Rows{{"", "batch", "Temp"}, {"o1", "B1", "3"}, {"o2", "B1", "4"}, {"o3", "B2", "5"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}, {3, E::BatchConditionY}});
    const auto list = ImportConditions(grid, spec);
    // B1 has two rows, so the grid is ordinary batch data, but no column remains for a main
    // dataset. The condition dataset is then the sole entry and stands at index 0.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(PrimaryIDs(*list[0]->mpObservationInfos), (std::vector<std::string>{"$B1", "$B2"}));
    EXPECT_EQ(MatrixRow(*list[0]->mpDataMatrix, 2), (std::vector<float>{5}));
}

TEST(BatchConditionImport, ConditionDatasetSurvivesSaveAndReopen)
{
    TestGrid grid(Rows{{"", "batch", "Wt", "Diet", "t", "y"},
                       {"o1", "B1", "70.5", "barley", "0", "1"},
                       {"o2", "B1", "71", "lupins", "1", "2"},
                       {"o3", "B2", "80.25", "Lupins", "0", "3"},
                       {"o4", "B2", "81", "barley", "1", "4"}});
    ImportSpec spec =
        PlainSpec(grid, {{2, E::BatchID}, {3, E::BatchCondition}, {4, E::QualitativeBatchCondition}, {5, E::Maturity}});
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectTest::NewMemoryProject(pSource);
    const auto list = ImportConditions(grid, spec, "Runs");
    ASSERT_EQ(list.size(), 2u);
    try {
        // The main dataset goes in first and the conditions second, which makes the condition
        // dataset the one at position 2 after reopening.
        ASSERT_NE(pProject->CreateDataset(list[0].get(), true, -1), nullptr);
        ASSERT_NE(pProject->CreateDataset(list[1].get(), true, -1), nullptr);
        ASSERT_TRUE(pProject->Save());
    } catch (const Exception& e) {
        FAIL() << e.GetInvariantText();
    }
    const auto reopened =
        NCProject::GetProject(ProjectTest::CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->GetNumDataSets(), 2);
    const auto pDataSet = reopened->GetDataSet(reopened->GetDataSetNumber(2));
    ASSERT_TRUE(pDataSet);
    ASSERT_EQ(pDataSet->GetObservationInfoVector().size(), 2u);
    ASSERT_EQ(pDataSet->GetVarIDs().Size(), 2);
    EXPECT_EQ(pDataSet->GetObservationID(1, 1), "$B1");
    EXPECT_EQ(pDataSet->GetObservationID(2, 1), "$B2");
    EXPECT_EQ(pDataSet->GetVariableInfo(1)->GetVariableType(), VariableInfo::BATCH_CONDITION);
    // The values are read back as text: 70.5 and 80.25 come from the first rows of the batches and
    // not from the 71 and 81 that follow.
    EXPECT_EQ(pDataSet->GetStrValue(1, 1), "70.5");
    EXPECT_EQ(pDataSet->GetStrValue(2, 1), "80.25");
    // "Lupins" on B2's first row: a new setting, not B1's second row.
    EXPECT_EQ(pDataSet->GetStrValue(1, 2), "barley");
    EXPECT_EQ(pDataSet->GetStrValue(2, 2), "Lupins");
    const auto pBatches = pDataSet->GetBatchInfoVector();
    ASSERT_TRUE(pBatches);
    ASSERT_EQ(pBatches->mvecBatches.size(), 2u);
    EXPECT_EQ(pBatches->mvecBatches[1]->GetName(), "B2");
}

namespace
{
// The batch conditions of a grid of the batches B1 and B2, one row each,
// whose column 3 (named szName) has the role.
std::pair<bool, GenerateDatasetComponents::ComponentsList>
ConditionsOfTwoBatches(const std::shared_ptr<const NCProject>& pProject, const char* szName, E::RowColType eRole)
{
    // The conditions are generated directly, without the full import. That is why the batch list
    // and the allocated components are prepared by hand below.
    TestGrid grid({{"", "batch", szName}, {"o1", "B1", "1"}, {"o2", "B2", "2"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}, {3, eRole}});
    DatasetComponents components;
    components.Allocate();
    BatchInfoVector batches;
    for (const char* szBatch : {"B1", "B2"}) {
        batches.mvecBatches.push_back(std::make_shared<BatchInfo>(szBatch));
        // The batches have to agree with the grid in name, order and number of rows; here each one
        // covers a single row.
        batches.mvecBatches.back()->SetNumObs(1);
    }
    CountingIDs ids;
    // Returns a success flag together with the condition datasets. A clash with a project variable
    // does not show in the flag but comes out as an ImportSpecException, which the callers handle.
    return GenerateDatasetComponents().SetBatchConditions(spec, components, batches, grid,
                                                          DefaultGenerateDatasetComponentsErrorHandler::sInstance, "",
                                                          pProject, ids, nullptr);
}
} // namespace

TEST(BatchConditionImport, ConditionNamedLikeAProjectVariable)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectTest::NewMemoryProject(pSource);
    ASSERT_TRUE(pProject);
    AddQuantitative(*pProject, "Temp", VariableInfo::REGULAR_VARIABLE);
    // The project spells the name "dose" and the grid "Dose". The match ignores case, so the
    // column is taken as the same condition and receives this ID.
    const unsigned int uDose = AddQuantitative(*pProject, "dose", VariableInfo::BATCH_CONDITION);
    const struct
    {
        const char* szName;
        E::RowColType eRole;
        const char* szText; // empty: accepted with the project's unique ID
    } cases[] = {
        {"Temp", E::BatchCondition,
         "The variable 'Temp' is a batch condition variable but the project already contains a variable with the "
         "same name that is a normal variable."},
        {"Temp", E::QualitativeBatchCondition,
         "The variable 'Temp' is a qualitative batch condition variable but the project already contains a variable "
         "with the same name that is quantitative."},
        {"Dose", E::BatchCondition, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szName) + " " + std::to_string(c.eRole));
        try {
            const auto [bOk, list] = ConditionsOfTwoBatches(pProject, c.szName, c.eRole);
            // This line is reached when nothing was thrown, so it fails for a case that expects a
            // refusal text.
            EXPECT_STREQ("", c.szText);
            ASSERT_TRUE(bOk);
            ASSERT_EQ(list.size(), 1u);
            // The condition must reuse the ID of the project variable; the factory would have
            // given a number from its own sequence.
            EXPECT_EQ((*list[0]->mpVariableInfos)[0]->GetUniqueID(), uDose);
            EXPECT_EQ(MatrixRow(*list[0]->mpDataMatrix, 2), (std::vector<float>{2}));
        } catch (const ImportSpecException& e) {
            EXPECT_EQ(e.GetErrorCode(), 6);
            EXPECT_EQ(e.GetInvariantText(), c.szText);
        }
    }
}

namespace
{
// The process locale reads the German test catalogue while it lives.
class GermanCatalogue
{
public:
    // Installs a German locale for the whole process and keeps the one it replaces. Tests that
    // need German texts hold an instance for just as long as they generate them.
    GermanCatalogue()
    {
        boost::locale::generator generator;
        // The path is joined to the macro as adjacent string literals, so KR_TEST_DATA_DIR has to
        // be a literal and not a variable.
        generator.add_messages_path(KR_TEST_DATA_DIR "/errors/locale");
        generator.add_messages_domain("krtest");
        mPrevious = std::locale::global(generator("de_DE.UTF-8"));
    }
    // Restoring in the destructor also covers a test that leaves early through a failed assertion
    // or an exception, so later tests do not inherit the German locale.
    ~GermanCatalogue() { std::locale::global(mPrevious); }
    // A copy would put back the earlier locale a second time, possibly while the first object is
    // still meant to be in force.
    GermanCatalogue(const GermanCatalogue&) = delete;
    GermanCatalogue& operator=(const GermanCatalogue&) = delete;

private:
    std::locale mPrevious;
};
} // namespace

// The kinds a clash names are those of the user's language: the
// translations of the message catalogue of the process locale.
TEST(GenerateDatasetComponents, TheKindsOfAClashAreNamedInTheUsersLanguage)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectTest::NewMemoryProject(pSource);
    ASSERT_TRUE(pProject);
    AddQuantitative(*pProject, "Temp", VariableInfo::REGULAR_VARIABLE);
    AddQuantitative(*pProject, "dose", VariableInfo::BATCH_CONDITION);
    // The frame of the sentence stays English in the invariant text; the two names of kinds
    // inserted into it are what gets translated.
    const auto clash = [](const char* szName, const char* szNew, const char* szOld) {
        return std::string("The variable '") + szName + "' is a " + szNew +
               " variable but the project already contains a variable with the same name that is " + szOld + ".";
    };
    // A variable of the data, then a batch condition of the grid.
    const auto plain = [&](const char* szName, E::RowColType eRole) {
        TestGrid grid({{"", szName}, {"o1", "red"}, {"o2", "blue"}});
        ImportSpec spec = PlainSpec(grid, {{2, eRole}});
        CountingIDs ids;
        try {
            GenerateDatasetComponents().GetDatasetComponents(spec, grid, false, false, pProject, ids, nullptr, nullptr,
                                                             false, nullptr, nullptr);
        } catch (const ImportSpecException& e) {
            return e.GetInvariantText();
        }
        // Reached if the clash was not noticed. The word then appears in the compared list and
        // shows which of the four calls went through.
        return std::string("accepted");
    };
    const auto condition = [&](const char* szName, E::RowColType eRole) {
        try {
            ConditionsOfTwoBatches(pProject, szName, eRole);
        } catch (const ImportSpecException& e) {
            return e.GetInvariantText();
        }
        return std::string("accepted");
    };
    // The texts are collected while the German locale is in force and compared after the inner
    // block has ended, so the comparison and any failure output run under the former locale.
    std::vector<std::string> texts;
    {
        const GermanCatalogue german;
        texts = {plain("Temp", E::Qualitative), plain("dose", E::Quantitative), condition("Temp", E::BatchCondition),
                 condition("Temp", E::QualitativeBatchCondition)};
    }
    // The bytes C3 A4 are the UTF-8 form of the umlaut. The escape can be followed directly by
    // "r", since that is not a hexadecimal digit and ends it.
    EXPECT_EQ(texts, (std::vector<std::string>{clash("Temp", "qualitativ", "quantitativ"),
                                               clash("dose", "regul\xC3\xA4r", "eine Chargenbedingung"),
                                               clash("Temp", "Chargenbedingung", "eine normale Variable"),
                                               clash("Temp", "qualitative Chargenbedingung", "quantitativ")}));
}

// The kinds of identifier in messages, the labels and texts of the audit
// events are the translations of the message catalogue.
TEST(GenerateDatasetComponents, MessagesAndEventsSpeakTheUsersLanguage)
{
    // The locale stays German for the whole test, because the message and both audit trails depend
    // on it.
    const GermanCatalogue german;
    TestGrid missing({{"", ""}, {"o1", "1"}});
    ImportSpec missingSpec = PlainSpec(missing);
    EXPECT_EQ(Generate(missingSpec, missing).strText, "At least one prim\xC3\xA4re Variable identifier is missing.");

    TestGrid grid({{"", "when", "skip", "v"},
                   {"o1", "2024-01-05 10:00:00", "a", "1"},
                   {"o2", "2024-01-05 10:00:30", "b", "2"},
                   {"o3", "2024-01-05 10:01:00", "c", "3"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::DateTime}, {3, E::Excluded}});
    // Grid row 3 is the observation o2. Together with column 3 it gives the trail an excluded row
    // and an excluded column to report.
    spec.SetRow(3, E::Excluded, false);
    spec.SetDateTimeInfo(2, ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "yyyy-MM-dd HH:mm:ss",
                                                           "yyyy-MM-dd HH:mm:ss", DvTimeUtl::SimpDateTime(),
                                                           DvTimeUtl::Second));
    GenerateDatasetComponents generator;
    // The trail has to be created before the import and read from the same generator afterwards.
    // The Generate helper is of no use here, as its generator is a temporary.
    generator.CreateNewTrail(nullptr);
    CountingIDs ids;
    AcceptingHandler handler;
    generator.GetDatasetComponents(spec, grid, false, false, nullptr, ids, nullptr, &handler, false, nullptr, nullptr);
    std::ostringstream os;
    generator.GetAuditTrail()->Save(os);
    // The '<' in the searched text pins down where the entry ends, so a longer or partly different
    // label would not be found.
    for (const char* szText :
         {"Defined Datum/Zeit-Variable<", "Ausgeschlossene Spalten: <", "Ausgeschlossene Zeilen: <"})
        EXPECT_NE(os.str().find(szText), std::string::npos) << szText << "\n" << os.str();

    TestGrid conditions({{"", "batch", "Temp"}, {"o1", "B1", "1"}, {"o2", "B2", "3"}});
    ImportSpec conditionSpec = PlainSpec(conditions, {{2, E::BatchID}, {3, E::BatchCondition}});
    DatasetComponents components;
    components.Allocate();
    BatchInfoVector batches;
    batches.mvecBatches.push_back(std::make_shared<BatchInfo>("B1"));
    batches.mvecBatches.push_back(std::make_shared<BatchInfo>("B2"));
    GenerateDatasetComponents conditionGenerator;
    conditionGenerator.CreateNewTrail(nullptr);
    // Just the trail matters here; the returned datasets are not looked at.
    conditionGenerator.SetBatchConditions(conditionSpec, components, batches, conditions,
                                          DefaultGenerateDatasetComponentsErrorHandler::sInstance, "", nullptr, ids,
                                          nullptr);
    std::ostringstream trail;
    conditionGenerator.GetAuditTrail()->Save(trail);
    EXPECT_NE(trail.str().find("Chargenbedingung erstellt<"), std::string::npos) << trail.str();
}

TEST(BatchConditionImport, EachConditionColumnIsRecordedInTheAuditTrail)
{
    TestGrid grid({{"", "batch", "Temp", "Feed"}, {"o1", "B1", "1", "2"}, {"o2", "B2", "3", "4"}});
    // Feed has the role of a phase condition although the grid has no phase column. It is recorded
    // with the same wording as a batch condition.
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}, {3, E::BatchCondition}, {4, E::PhaseCondition}});
    DatasetComponents components;
    components.Allocate();
    BatchInfoVector batches;
    batches.mvecBatches.push_back(std::make_shared<BatchInfo>("B1"));
    batches.mvecBatches.push_back(std::make_shared<BatchInfo>("B2"));
    // The null pointer is cast because a braced list in a range loop must have one element type,
    // and nullptr alone would not match const char*. The second pass is the import without a
    // dataset name.
    for (const char* szName : {"Run 7", static_cast<const char*>(nullptr)}) {
        // A new generator with its own trail per pass keeps the entries of the named import out of
        // the search for the unnamed one.
        GenerateDatasetComponents generator;
        generator.CreateNewTrail(nullptr);
        CountingIDs ids;
        generator.SetBatchConditions(spec, components, batches, grid,
                                     DefaultGenerateDatasetComponentsErrorHandler::sInstance, "", nullptr, ids, szName);
        std::ostringstream os;
        generator.GetAuditTrail()->Save(os);
        const std::string strTrail = os.str();
        const std::string strSuffix = szName ? " in 'Run 7'" : "";
        // The '<' added in the search ends the entry. In the unnamed pass it also proves that no "
        // in '...'" part follows the column number.
        for (const std::string& details : {"Created batch condition from variable 'Temp' (column = 3)" + strSuffix,
                                           "Created batch condition from variable 'Feed' (column = 4)" + strSuffix})
            EXPECT_NE(strTrail.find(details + "<"), std::string::npos) << details << "\n" << strTrail;
    }
}

TEST(BatchConditionImport, SeriesNamesLineUpWithTheConditionIdentifiers)
{
    // A phase column and phase-iteration conditions but no phase condition:
    // the batch conditions still carry the (empty) phase slot.
    TestGrid grid(Rows{{"", "batch", "phase", "it", "Temp", "Lot", "y"},
                       {"o1", "B1", "P", "1", "30", "7", "1"},
                       {"o2", "B1", "P", "2", "31", "8", "2"},
                       {"o3", "B1", "P", "2", "32", "9", "3"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID},
                                       {3, E::PhaseID},
                                       {4, E::PhaseIterationID},
                                       {5, E::BatchCondition},
                                       {6, E::PhaseIterationCondition}});
    const auto list = ImportConditions(grid, spec);
    ASSERT_EQ(list.size(), 3u);
    // Starts at 1 to leave out the main dataset and look at the two condition datasets.
    for (std::size_t k = 1; k < list.size(); ++k) {
        const DatasetComponents& c = *list[k];
        ASSERT_FALSE(c.mpVariableInfos->empty());
        // Labels are matched to identifiers by position, so there must be as many labels as the
        // variable has identifiers; a missing slot would shift the names of the series behind it.
        EXPECT_EQ(static_cast<int>(c.mpVariableLabels->size()), (*c.mpVariableInfos)[0]->SizeUserIDs()) << k;
        EXPECT_EQ((*c.mpVariableLabels)[1], "$PhaseID") << k;
    }
}

// ---- imports into a project ----------------------------------------------------------------------

namespace
{
// Draws the IDs from the project itself, so that new variables cannot collide with those it
// already has. It keeps a reference and must not outlive the project.
class ProjectIDFactory : public UniqueIDFactory
{
public:
    explicit ProjectIDFactory(NCProject& project) : mrProject(project) {}
    unsigned int GenerateUniqueID() const override { return mrProject.GenerateUniqueID(); }

private:
    NCProject& mrProject;
};

// A handler that may accept a batch import without phases and may refuse a
// generated maturity.
class PhaselessHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    bool NoPhaseID(ImportSpec&, WriteSpreadSheetData&) override
    {
        // The counters let a test tell a question that was answered favourably from one that was
        // not put at all.
        ++miAsked;
        return mbAccept;
    }
    int NoSpecifiedMaturity(DatasetComponents&) override
    {
        ++miMaturityAsked;
        // Abort refuses the generated maturity and ends the import; Retry is the answer used when
        // the test does not want to interfere.
        return mbRefuseMaturity ? Abort : Retry;
    }
    bool mbAccept = false;
    bool mbRefuseMaturity = false;
    int miAsked = 0;
    int miMaturityAsked = 0;
};

// Like Generate, but checks against the project and lets the caller set the batch and maturity
// flags. The datasets are returned and not added, so the project's datasets stay as they were and
// it can serve several imports.
Result GenerateInto(const std::shared_ptr<NCProject>& pProject, ImportSpec& spec, TestGrid& grid, bool bBatch,
                    Handler* pHandler = nullptr, bool bMaturity = false)
{
    Result r;
    const ProjectIDFactory ids(*pProject);
    try {
        r.list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, bBatch, false, pProject, ids, nullptr,
                                                                  pHandler, bMaturity, nullptr, nullptr);
    } catch (const ImportSpecException& e) {
        r.iCode = e.GetErrorCode();
        r.strText = e.GetInvariantText();
    }
    return r;
}

// A project holding the grid imported with the roles given.
std::shared_ptr<NCProject> ProjectOf(std::shared_ptr<MemoryStreamSource>& pSource, const Rows& rows,
                                     const std::vector<std::pair<int, E::RowColType>>& roles, bool bBatch)
{
    // pSource is set by this call and belongs to the caller, who keeps the storage together with
    // the project.
    auto pProject = ProjectTest::NewMemoryProject(pSource);
    if (!pProject)
        return nullptr;
    TestGrid grid(rows);
    ImportSpec spec = PlainSpec(grid, roles);
    // The first dataset comes without a project to check it against.
    CountingIDs ids;
    const auto list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, bBatch, false, nullptr, ids, nullptr,
                                                                       nullptr, false, nullptr, nullptr);
    // Just the first dataset is put into the project. Failure to generate or create it gives null,
    // which the tests assert against before going on.
    if (list.empty() || !pProject->CreateDataset(list.front().get(), true, -1))
        return nullptr;
    return pProject;
}
} // namespace

TEST(GenerateDatasetComponents, RolesTheProjectCannotTakeAreRefusedBeforeAnyStep)
{
    const Rows plain = {{"", "a"}, {"o1", "1"}, {"o2", "2"}};
    const Rows classes = {{"", "class", "a"}, {"o1", "K1", "1"}, {"o2", "K2", "2"}};
    const Rows batches = {{"", "batch", "a"}, {"o1", "B1", "1"}, {"o2", "B1", "2"}, {"o3", "B2", "3"}};
    // The first group of fields describes the dataset the project starts with, the second the
    // import that is tried on it.
    struct Case
    {
        const char* name;
        Rows first;                                            // the project's dataset
        std::vector<std::pair<int, E::RowColType>> firstRoles; // and its roles
        bool bFirstBatch;
        bool bLooseClassSeries; // a class series no dataset uses
        Rows rows;
        std::vector<std::pair<int, E::RowColType>> roles;
        int iCode;
        const char* szText;
    };
    const Case cases[] = {
        {"batch column, project without batches",
         plain,
         {},
         false,
         false,
         Rows{{"", "batch", "a"}, {"p1", "B1", "1"}, {"p2", "B1", "2"}},
         {{2, E::BatchID}},
         0,
         "Batch ID has been specified for a project without batches."},
        {"phase column, batch project without phases",
         batches,
         {{2, E::BatchID}},
         true,
         false,
         Rows{{"", "phase", "a"}, {"p1", "P1", "1"}, {"p2", "P1", "2"}},
         {{2, E::PhaseID}},
         1,
         "Phase ID has been specified for a project without batches."},
        {"class column, no dataset with classes",
         plain,
         {},
         false,
         false,
         Rows{{"", "class", "a"}, {"p1", "K1", "1"}},
         {{2, E::PhaseID}},
         1,
         "Class ID Should be imported with the first dataset."},
        {"class column, a class series that no dataset uses",
         plain,
         {},
         false,
         true,
         Rows{{"", "class", "a"}, {"p1", "K1", "1"}},
         {{2, E::PhaseID}},
         1,
         "Class ID Should be imported with the first dataset."},
        {"class column, the first dataset brought classes",
         classes,
         {{2, E::PhaseID}},
         false,
         false,
         Rows{{"", "class", "a"}, {"p1", "K1", "1"}},
         {{2, E::PhaseID}},
         -1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<MemoryStreamSource> pSource;
        const auto pProject = ProjectOf(pSource, c.first, c.firstRoles, c.bFirstBatch);
        ASSERT_TRUE(pProject);
        // Registers a class series in the project while no dataset has classes. The expected
        // refusal shows that the registered series alone does not make a class column acceptable.
        if (c.bLooseClassSeries) {
            NCObservations& observations = pProject->GetObservations();
            observations.SetRawPhaseID(observations.AddSecondaryID("Loose"));
        }
        TestGrid grid(c.rows);
        ImportSpec spec = PlainSpec(grid, c.roles);
        // The batch flag is false throughout, so the refusal of a batch or phase column comes from
        // its role in the specification.
        const Result r = GenerateInto(pProject, spec, grid, false);
        EXPECT_EQ(r.iCode, c.iCode);
        EXPECT_EQ(r.strText, c.szText);
        // A refusal leaves no datasets, and an accepted import must bring at least one.
        EXPECT_EQ(r.list.empty(), c.iCode >= 0);
    }
}

TEST(GenerateDatasetComponents, BatchDataForAProjectWithPhasesMustNameTheirs)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = ProjectOf(pSource,
                                    Rows{{"", "batch", "phase", "a"},
                                         {"o1", "B1", "P1", "1"},
                                         {"o2", "B1", "P1", "2"},
                                         {"o3", "B2", "P1", "3"},
                                         {"o4", "B2", "P1", "4"}},
                                    {{2, E::BatchID}, {3, E::PhaseID}}, true);
    ASSERT_TRUE(pProject);
    // The question about missing phases depends on the project having a phase series, so this is
    // made certain before the imports.
    ASSERT_GT(pProject->GetObservations().GetRawPhaseID(), 0);
    // The observation and batch names are new to the project, which keeps conflicts with existing
    // observations out of this test.
    const Rows rows = {{"", "batch", "a"}, {"n1", "C1", "1"}, {"n2", "C1", "2"}, {"n3", "C2", "3"}, {"n4", "C2", "4"}};
    for (const bool bAccept : {false, true}) {
        SCOPED_TRACE(bAccept);
        TestGrid grid(rows);
        ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}});
        PhaselessHandler handler;
        handler.mbAccept = bAccept;
        const Result r = GenerateInto(pProject, spec, grid, true, &handler);
        EXPECT_EQ(handler.miAsked, 1);
        // Declining leads to the refusal with code 1; accepting lets the same grid through with
        // one dataset.
        EXPECT_EQ(r.iCode, bAccept ? -1 : 1);
        EXPECT_EQ(r.strText, bAccept ? "" : "No phase identifier has been specified.");
        EXPECT_EQ(r.list.size(), bAccept ? 1u : 0u);
    }
    // A batch import with its phases, or one not flagged as batch data, is
    // not asked.
    TestGrid grid(Rows{{"", "batch", "phase", "a"},
                       {"n1", "C1", "P1", "1"},
                       {"n2", "C1", "P1", "2"},
                       {"n3", "C2", "P1", "3"},
                       {"n4", "C2", "P1", "4"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}, {3, E::PhaseID}});
    PhaselessHandler handler;
    EXPECT_EQ(GenerateInto(pProject, spec, grid, true, &handler).iCode, -1);
    // The handler would decline, so the result above already suggests that it was not consulted;
    // the counter states it directly.
    EXPECT_EQ(handler.miAsked, 0);
}

TEST(BatchConditionImport, AConditionGridIsNotAskedForAMaturity)
{
    // One row per batch makes this a condition grid. The import below asks for a maturity and the
    // handler would refuse one, so a question would end it.
    TestGrid grid(Rows{{"", "batch", "Temp"}, {"o1", "B1", "3"}, {"o2", "B2", "5"}});
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}, {3, E::BatchCondition}});
    PhaselessHandler handler;
    handler.mbRefuseMaturity = true;
    CountingIDs ids;
    GenerateDatasetComponents::ComponentsList list;
    // The list is declared outside because the macro puts its statement into a block of its own,
    // and the result is needed afterwards.
    ASSERT_NO_THROW(list = GenerateDatasetComponents().GetDatasetComponents(spec, grid, true, false, nullptr, ids,
                                                                            nullptr, &handler, true, nullptr, nullptr));
    EXPECT_EQ(handler.miMaturityAsked, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(PrimaryIDs(*list[0]->mpObservationInfos), (std::vector<std::string>{"$B1", "$B2"}));
}

namespace
{
// Refuses a generated maturity.
class NoMaturityHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    int NoSpecifiedMaturity(DatasetComponents&) override { return Abort; }
};
} // namespace

TEST(GenerateDatasetComponents, RefusalsOfTheFlagsAndTheConditionRoles)
{
    struct Case
    {
        const char* name;
        Rows rows;
        std::vector<std::pair<int, E::RowColType>> roles;
        bool bBatch;
        bool bSpectral;
        bool bMaturity;
        int iCode;
        const char* szText;
    };
    // One row per batch turns the fourth grid into a condition grid, in which column a, left with
    // its default role, is not allowed. Code 6 is also used for clashes of kind with the project,
    // so the text is needed to tell the two apart. Code 0 likewise covers two different refusals.
    const Case cases[] = {
        {"batch data without a batch column",
         {{"", "a"}, {"o1", "1"}, {"o2", "2"}},
         {},
         true,
         false,
         false,
         0,
         "No batch identifier has been specified."},
        {"spectral data without a spectral row",
         {{"", "a"}, {"o1", "1"}, {"o2", "2"}},
         {},
         false,
         true,
         false,
         28,
         "No spectral ID has been specified."},
        {"phase-iteration conditions without phase iterations",
         {{"", "batch", "c", "a"}, {"o1", "B1", "1", "1"}, {"o2", "B1", "1", "2"}},
         {{2, E::BatchID}, {3, E::PhaseIterationCondition}},
         true,
         false,
         false,
         0,
         "Phase iteration conditions has been specified for a project without phase iterations."},
        {"an ordinary variable in a batch-condition grid",
         {{"", "batch", "c", "a"}, {"o1", "B1", "1", "1"}, {"o2", "B2", "1", "2"}},
         {{2, E::BatchID}, {3, E::BatchCondition}},
         true,
         false,
         false,
         6,
         "There are non batch condition variables in the batch condition dataset."},
        {"a maturity asked for and refused",
         {{"", "batch", "a"}, {"o1", "B1", "1"}, {"o2", "B1", "2"}, {"o3", "B2", "3"}, {"o4", "B2", "4"}},
         {{2, E::BatchID}},
         true,
         false,
         true,
         24,
         "No maturity is specified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGrid grid(c.rows);
        ImportSpec spec = PlainSpec(grid, c.roles);
        // The same handler serves all cases, but its refusal matters in the last one, where a
        // maturity is asked for.
        NoMaturityHandler handler;
        CountingIDs ids;
        int iCode = -1;
        std::string strText;
        try {
            GenerateDatasetComponents().GetDatasetComponents(spec, grid, c.bBatch, c.bSpectral, nullptr, ids, nullptr,
                                                             &handler, c.bMaturity, nullptr, nullptr);
        } catch (const ImportSpecException& e) {
            iCode = e.GetErrorCode();
            strText = e.GetInvariantText();
        }
        EXPECT_EQ(iCode, c.iCode);
        EXPECT_EQ(strText, c.szText);
    }
}

namespace
{
// Counts the question about many single-observation batches; answers no.
class FewCountingHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    bool FewObservationsPerBatch() const override
    {
        ++miAsked;
        return false;
    }
    // Mutable because the question is a const method of the handler.
    mutable int miAsked = 0;
};

// Rows of batches with the given run lengths, B1, B2, ...
Rows BatchRuns(const std::vector<int>& lengths)
{
    // The names and values count on across the batches: lengths {1, 2} give o1 in B1 with 0, then
    // o2 and o3 in B2 with 1 and 2. A length is the run of a batch, so no batch comes back later.
    Rows rows = {{"", "batch", "a"}};
    int n = 0;
    for (std::size_t b = 0; b < lengths.size(); ++b)
        for (int i = 0; i < lengths[b]; ++i, ++n)
            rows.push_back({'o' + std::to_string(n + 1), 'B' + std::to_string(b + 1), std::to_string(n)});
    return rows;
}
} // namespace

TEST(BatchImport, SingleObservationRunsAreCountedButNotTheLast)
{
    struct Case
    {
        std::vector<int> runs;
        int iAsked;
    };
    // Three single runs ahead of the last batch bring up the question, two do not. In {5, 5, 1, 1,
    // 1} there are three as well, but the final one is not counted, which leaves two.
    for (const Case& c : {Case{{1, 1, 1, 5, 5}, 1}, Case{{1, 1, 5, 5}, 0}, Case{{5, 5, 1, 1, 1}, 0}}) {
        SCOPED_TRACE(c.runs.size());
        TestGrid grid(BatchRuns(c.runs));
        ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}});
        FewCountingHandler handler;
        const Result r = Generate(spec, grid, &handler);
        EXPECT_EQ(handler.miAsked, c.iAsked);
        // The handler's no means that the import goes on, so the outcome is the same whether or
        // not it was asked.
        EXPECT_EQ(r.iCode, -1);
    }
}

TEST(BatchImport, AKnownObservationKeepsItsBatchAndPhase)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    // The project's observations are stored with a batch and a phase but an empty unit. The first
    // case supplies the unit U1 for them and is accepted.
    const auto pProject = ProjectOf(pSource,
                                    Rows{{"", "batch", "phase", "unit", "a"},
                                         {"o1", "B1", "P1", "", "1"},
                                         {"o2", "B1", "P1", "", "2"},
                                         {"o3", "B2", "P1", "", "3"},
                                         {"o4", "B2", "P1", "", "4"}},
                                    {{2, E::BatchID}, {3, E::PhaseID}, {4, E::UnitID}}, true);
    ASSERT_TRUE(pProject);
    struct Case
    {
        const char* name;
        const char* szBatch;
        const char* szPhase;
        const char* szUnit;
        int iCode;
        const char* szText;
    };
    const Case cases[] = {
        {"the same names", "B1", "P1", "U1", -1, ""},
        {"another batch", "B9", "P1", "", 8, "Conflicting batch name for observation o1."},
        {"another phase", "B1", "P2", "", 8, "Conflicting phase name for observation o1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // o9 and o10 are new; o1 and o2 are the project's.
        TestGrid grid(Rows{{"", "batch", "phase", "unit", "b"},
                           {"o1", c.szBatch, c.szPhase, c.szUnit, "5"},
                           {"o9", c.szBatch, c.szPhase, c.szUnit, "6"},
                           {"o2", "B1", "P1", c.szUnit, "7"},
                           {"o10", "B1", "P1", c.szUnit, "8"}});
        // The variable b is new to the project, so the known observations get another variable,
        // and what can conflict is their batch or phase. Rows o1 and o9 share the names under
        // test, which keeps each batch in one run.
        ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}, {3, E::PhaseID}, {4, E::UnitID}});
        const Result r = GenerateInto(pProject, spec, grid, true);
        EXPECT_EQ(r.iCode, c.iCode);
        EXPECT_EQ(r.strText, c.szText);
    }
}

TEST(GenerateDatasetComponents, ACachedMatrixIsTakenOverAndFittedToTheComponents)
{
    TestGrid grid({{"", "a", "b"}, {"o1", "1", "2"}, {"o2", "3", "4"}});
    ImportSpec spec = PlainSpec(grid);
    // Three rows and one column read before: cut to two rows, a missing
    // column added.
    auto pCache = std::make_unique<NCDataMatrix<float>>(3, 1, 7.0f);
    (*pCache)(2, 1, 8.0f);
    // The cache holds 7, 8, 7 in its single column. It is moved into the specification, which owns
    // it from here until the import takes it.
    spec.SetCache(std::move(pCache));
    const Result r = Generate(spec, grid);
    ASSERT_EQ(r.list.size(), 1u);
    // The import takes the matrix out of the specification instead of leaving a copy there.
    EXPECT_FALSE(spec.HasCache());
    const NCDataMatrix<float>& m = *r.list[0]->mpDataMatrix;
    ASSERT_EQ(m.SizeRows(), 2);
    ASSERT_EQ(m.SizeColumns(), 2);
    // The 7 comes from the cache where the grid says 1, so the cells are not read again. The added
    // second column is filled with missing values and not with the grid's 2 and 4.
    EXPECT_EQ(MatrixRow(m, 1), (std::vector<float>{7, -99}));
    EXPECT_EQ(MatrixRow(m, 2), (std::vector<float>{8, -99}));
    // The missing-value counts have to follow the added column: two in column 2 and, as column 1
    // has none, two in the whole matrix.
    EXPECT_EQ(m.GetNumColMisVal(2), 2);
    EXPECT_EQ(m.GetNumMisVal(), 2);
}

namespace
{
// Counts the question about an empty dataset and passes on the default answer, so that counting
// does not change how the import behaves.
class EmptyCountingHandler : public DefaultGenerateDatasetComponentsErrorHandler
{
public:
    bool EmptyDataset() override
    {
        ++miAsked;
        return DefaultGenerateDatasetComponentsErrorHandler::EmptyDataset();
    }
    int miAsked = 0;
};
} // namespace

// A batch-condition grid takes its values from its condition datasets: its
// own entry, without variables, is given as it is and not asked about.
TEST(BatchConditionImport, AConditionGridWithoutConditionsIsGivenAsItIs)
{
    // One row per batch and nothing but identifiers.
    const Rows rows = {{"", "batch"}, {"o1", "B1"}, {"o2", "B2"}, {"o3", "B3"}};
    TestGrid grid(rows);
    ImportSpec spec = PlainSpec(grid, {{2, E::BatchID}});
    // Makes sure the grid really is taken for a condition grid; otherwise the import would test
    // the ordinary handling of empty data, which ends in a refusal.
    ASSERT_TRUE(spec.IsBatchConditionDS(grid));
    // The checks sit in a lambda so that both handlers meet the same expectations. A failing
    // ASSERT leaves the lambda and not the test, so the second run still takes place.
    const auto check = [](const Result& r) {
        EXPECT_EQ(r.iCode, -1) << r.strText;
        ASSERT_EQ(r.list.size(), 1u);
        const DatasetComponents& c = *r.list[0];
        EXPECT_EQ(c.mpObservationInfos->size(), 3u);
        EXPECT_TRUE(c.mpVariableInfos->empty());
        // One row per observation, no columns.
        ASSERT_TRUE(c.mpDataMatrix);
        // The matrix exists even without variables, and its number of rows still matches the
        // observations.
        EXPECT_EQ(c.mpDataMatrix->SizeRows(), 3);
        EXPECT_EQ(c.mpDataMatrix->SizeColumns(), 0);
    };
    {
        SCOPED_TRACE("default handler");
        check(Generate(spec, grid));
    }
    {
        SCOPED_TRACE("counting handler");
        EmptyCountingHandler handler;
        check(Generate(spec, grid, &handler));
        EXPECT_EQ(handler.miAsked, 0);
    }
}
