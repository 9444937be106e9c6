/*
 * Fills KRMImport objects through their add and set calls, then checks what they accept, what they
 * refuse and how the data reads back. Refusals run from a table: small factories build each call
 * as a closure, and Call turns its result or exception into a comparable Outcome. Accepted data is
 * read through KRMSpreadSheetData, a grid addressed as (column, row) from 1, in which name rows
 * and identifier columns come before the values. CreateImportSpec takes that grid and gives each
 * column and row its role. Two things outlast a single import: the global locale, which tests
 * switch and put back, and the counter behind GenerateUniqueID.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "handles/KRErrorException.h"
#include "handles/KRMImportClass.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/ncimport/ImportSpec.h"

namespace kr_test_ImportHandleTest
{

namespace
{
using Names = KRMImport::Names;
using E = ImportSpecEnum;

// Numbers the cells row by row from fFirst, which doubles as the running counter: Matrix(2, 2)
// holds 1, 2 in row 1 and 3, 4 in row 2. No two cells are equal and, with the default start, none
// is 0 or -99, so no cell looks like a missing value.
NCDataMatrix<float> Matrix(int iRows, int iCols, float fFirst = 1.0f)
{
    NCDataMatrix<float> m(iRows, iCols, 0.0f);
    for (int i = 1; i <= iRows; ++i)
        for (int j = 1; j <= iCols; ++j)
            m(i, j, fFirst++);
    return m;
}

// The code of a call: 0, its result, or the code of its KRErrorException
// (with the message kept for the check).
struct Outcome
{
    int iCode;
    // Stays empty when the call returns normally, whatever code it returns. The observation name
    // cases expect code 45 with an empty text, which a returned 45 and an exception without a text
    // both satisfy.
    std::string strMessage;
};

// Only KRErrorException becomes an outcome; another exception type passes through and fails the
// running test.
Outcome Call(const std::function<int()>& f)
{
    try {
        return {f(), ""};
    } catch (const KRErrorException& e) {
        return {e.GetErrorCode(), e.GetInvariantText()};
    }
}

// A sequence of calls on a fresh import: every call but the last must
// succeed; the last one gives the code and message of the case.
struct CountCase
{
    const char* name;
    // Needs at least one entry, because the test takes the last call with back().
    std::vector<std::function<int(KRMImport&)>> calls;
    int iCode;
    const char* szMessage;
};

// The closure owns copies of its arguments, since the case table is built before a call runs. The
// matrix is created inside the call and is gone when it returns. Names are ordered by series
// first: {{"a", "b"}, {"c", "d"}} gives two variables two names each. Cases without names pass 0
// as iPrimary, as there is no series to choose.
std::function<int(KRMImport&)> Quantitative(int iRows, int iCols, Names names, int iPrimary = 1)
{
    return [=](KRMImport& m) {
        const NCDataMatrix<float> values = Matrix(iRows, iCols);
        return m.AddQuantitativeVariables(&values, &names, iPrimary);
    };
}

// Here values has one row per observation, while names has one row per name series: {{"x", "y"}}
// is one observation of two variables.
std::function<int(KRMImport&)> Qualitative(Names values, Names names)
{
    return [=](KRMImport& m) { return m.AddQualitativeVariables(&values, &names, 1); };
}

// The order is the reverse of the variable names: one outer entry per observation, its series
// inside. {{"a", "x"}} is one observation with two names.
std::function<int(KRMImport&)> ObservationNames(Names names)
{
    return [=](KRMImport& m) { return m.SetObservationNames(&names, 1); };
}

// Takes one name per name row of the variables, not one per variable.
std::function<int(KRMImport&)> VarSeriesNames(std::vector<std::string> names)
{
    return [=](KRMImport& m) { return m.SetVarIDSeriesNames(&names); };
}

// The numbers count variables from 1, not grid columns, so with two variables both 0 and 3 are
// refused.
std::function<int(KRMImport&)> YColumns(NCIntegralVector<int, -99> ys)
{
    return [=](KRMImport& m) { return m.SetYColumns(&ys); };
}

TEST(ImportHandle, CountChecksRefuseWithTheirMessages)
{
    const Names one = {{"a"}};
    const Names twoSeries = {{"a", "b"}, {"c", "d"}};
    const Names threeSeries = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
    const CountCase cases[] = {
        {"names of another count",
         {Quantitative(2, 2, one)},
         45,
         "The number of quantitative variable names is not equal to the number of quantitative variables."},
        {"a later name row shorter than the first",
         {Quantitative(2, 2, {{"a", "b"}, {"c"}})},
         45,
         "The number of quantitative variable names is not equal to the number of quantitative variables."},
        {"rows other than the first add",
         {Quantitative(2, 1, one), Quantitative(3, 1, {{"b"}})},
         45,
         "The number of observations set is not equal to the number reserved."},
        {"three name rows, then two",
         {Quantitative(2, 2, threeSeries), Quantitative(2, 2, twoSeries)},
         45,
         "The number of quantitative variables set is not equal to the number reserved."},
        {"names after variables without names",
         {Quantitative(2, 1, {}, 0), Quantitative(2, 1, one)},
         45,
         "Variable names was set for some variables but not for others."},
        {"qualitative names of another count",
         {Qualitative({{"x", "y"}}, one)},
         45,
         "The number of qualitative variable names is not equal to the number of qualitative variables."},
        {"a shorter qualitative value row",
         {Qualitative({{"x", "y"}, {"z"}}, {})},
         45,
         "The number of qualitative variable names is not equal to the number of qualitative variables."},
        {"qualitative rows other than the first add",
         {Quantitative(2, 1, one), Qualitative({{"x"}}, {{"q"}})},
         45,
         "The number of observations set is not equal to the number reserved."},
        {"qualitative series other than the first add",
         {Quantitative(1, 1, one), Qualitative({{"x"}}, {{"q"}, {"r"}})},
         45,
         "The number of qualitative variables set is not equal to the number reserved."},
        {"two series names after three name rows",
         {Quantitative(2, 2, threeSeries), VarSeriesNames({"s", "t"})},
         45,
         "Number of variableIDs do not match the number of provided variableID names."},
        {"series names after variables without names",
         {Quantitative(2, 1, {}, 0), VarSeriesNames({"s"})},
         45,
         "Number of variableIDs do not match the number of provided variableID names."},
        {"series names first fix the rows later adds need",
         {VarSeriesNames({"s", "t"}), Quantitative(2, 2, {{"a", "b"}})},
         45,
         "The number of quantitative variables set is not equal to the number reserved."},
        {"Y index 0", {Quantitative(2, 2, {}, 0), YColumns({0})}, 45, "Illegal Y Index."},
        {"Y index above the variables", {Quantitative(2, 2, {}, 0), YColumns({3})}, 45, "Illegal Y Index."},
        {"Y index before any variable", {YColumns({1})}, 45, "Illegal Y Index."},
        {"observation names of another row count", {Quantitative(4, 1, one), ObservationNames({{"a"}, {"b"}})}, 45, ""},
        {"an observation name row shorter than the first", {ObservationNames({{"a", "x"}, {"b"}})}, 45, ""},
        {"no observation names at all", {ObservationNames({})}, 45, ""},
        {"observation series other than the first call",
         {ObservationNames({{"a", "x"}}), ObservationNames({{"a"}})},
         45,
         ""},
    };
    for (const CountCase& c : cases) {
        // A new import for each case, so the counts fixed by one case cannot decide the next.
        KRMImport import;
        // Writing k + 1 < size() leaves the last call out without subtracting from an unsigned
        // size. A set-up call that fails ends the whole test, since the outcome of the last call
        // would then mean nothing.
        for (std::size_t k = 0; k + 1 < c.calls.size(); ++k)
            ASSERT_EQ(Call([&] { return c.calls[k](import); }).iCode, 0) << c.name << " call " << k;
        // Taken after the set-up calls and before the last one, so the comparison below shows the
        // effect of the refused call alone.
        const int nVariables = import.SizeVariables();
        const int nObservations = import.SizeObservations();
        const Outcome o = Call([&] { return c.calls.back()(import); });
        EXPECT_EQ(o.iCode, c.iCode) << c.name;
        EXPECT_EQ(o.strMessage, c.szMessage) << c.name;
        // A refused call changes nothing.
        EXPECT_EQ(import.SizeVariables(), nVariables) << c.name;
        EXPECT_EQ(import.SizeObservations(), nObservations) << c.name;
    }
}

TEST(ImportHandle, ViewMapsMissingValuesAndRepresentations)
{
    KRMImport import;
    NCDataMatrix<float> values(3, 2, 0.0f);
    values(1, 1, -99.0f);
    values(2, 1, 0.0f);
    values(3, 1, std::numeric_limits<float>::quiet_NaN());
    values(1, 2, 12345.5f);
    const Names names = {{"a", "b"}};
    ASSERT_EQ(import.AddQuantitativeVariables(&values, &names, 1), 0);
    const Names texts = {{"red"}, {"?"}, {"  "}};
    const Names qualNames = {{"colour"}};
    ASSERT_EQ(import.AddQualitativeVariables(&texts, &qualNames, 1), 0);
    ASSERT_EQ(import.SetMissingValueRepresentation("?"), 0);
    const KRMSpreadSheetData view(import);
    // Two quantitative columns and one qualitative; no observation names were given, so no
    // identifier column stands in front. The four rows are one name row and three observations.
    // The view takes the column first, the matrix the row: values(1, 2) is read as (2, 2), and
    // values(3, 1) as (1, 4).
    ASSERT_EQ(view.GetNumberOfColumns(), 3);
    ASSERT_EQ(view.GetNumberOfRows(), 4);
    // A caller's -99 stays a value; NaN is missing.
    EXPECT_EQ(view.GetFloatData(1, 2), -99.0001f);
    EXPECT_TRUE(view.IsFloat(1, 2));
    EXPECT_EQ(view.GetFloatData(1, 3), 0.0f);
    EXPECT_EQ(view.GetFloatData(1, 4), -99.0f);
    EXPECT_TRUE(view.IsMisVal(1, 4));
    EXPECT_EQ(view.GetStringValue(1, 4), "");
    // Texts of numbers carry no digit grouping whatever the global locale.
    const std::locale before = std::locale::global(std::locale("en_US.utf8"));
    EXPECT_EQ(view.GetStringValue(2, 2), "12345.5");
    // The global locale belongs to the whole process. The check above is an EXPECT, so a mismatch
    // does not return from the test before this line.
    std::locale::global(before);
    // Qualitative texts: the missing text and blank texts are missing.
    EXPECT_EQ(view.GetStringValue(3, 2), "red");
    EXPECT_TRUE(view.IsString(3, 2));
    EXPECT_EQ(view.GetStringValue(3, 3), "");
    EXPECT_TRUE(view.IsMisVal(3, 4));
    // Outside the grid: missing.
    EXPECT_EQ(view.GetFloatData(4, 1), -99.0f);
    EXPECT_EQ(view.GetStringValue(0, 1), "");
    // The column comes first in the out parameters too. Row 1 holds the names, so the first value
    // is at column 1, row 2.
    int c = 0, r = 0;
    EXPECT_TRUE(view.GetFirstDataCell(&c, &r));
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 2);

    // With 0 as the representation a caller's 0 is missing, and so is -99
    // when it is the representation itself.
    ASSERT_EQ(import.SetMissingValueRepresentation(0.0f), 0);
    // The same view follows the change made to the import; it need not be built again. The number
    // 0 has replaced the earlier "?" as the representation.
    EXPECT_EQ(view.GetFloatData(1, 3), -99.0f);
    EXPECT_EQ(view.GetFloatData(1, 2), -99.0001f);
    ASSERT_EQ(import.SetMissingValueRepresentation(-99.0f), 0);
    // Only now does the caller's -99 read as the missing marker itself; until here it was moved to
    // -99.0001 to stay apart from it.
    EXPECT_EQ(view.GetFloatData(1, 2), -99.0f);
}

// A cell read as a number that is not finite is missing: a caller's
// infinity in a quantitative column, and the text of a qualitative cell that
// reads as an infinity or NaN ("inf", "-INF", " nan", "infinity").
TEST(ImportHandle, ViewReadsNonFiniteNumbersAsMissing)
{
    KRMImport import;
    NCDataMatrix<float> values(4, 1, 0.0f);
    values(1, 1, std::numeric_limits<float>::infinity());
    values(2, 1, -std::numeric_limits<float>::infinity());
    values(3, 1, 2.5f);
    values(4, 1, std::numeric_limits<float>::quiet_NaN());
    const Names names = {{"x"}};
    ASSERT_EQ(import.AddQuantitativeVariables(&values, &names, 1), 0);
    const Names texts = {{"inf"}, {"-INF"}, {" nan"}, {"infinity"}};
    const Names qualNames = {{"label"}};
    ASSERT_EQ(import.AddQualitativeVariables(&texts, &qualNames, 1), 0);
    const KRMSpreadSheetData view(import);
    // Row 1 holds the names, so grid row r is observation r - 1 and texts[r - 2]. Row 4 is
    // therefore matrix row 3, the only finite value, 2.5.
    for (int r = 2; r <= 5; ++r) {
        const float fExpected = r == 4 ? 2.5f : -99.0f;
        EXPECT_EQ(view.GetFloatData(1, r), fExpected) << "quantitative row " << r;
        EXPECT_EQ(view.IsFloat(1, r), r == 4) << "quantitative row " << r;
        EXPECT_EQ(view.GetFloatData(2, r), -99.0f) << "text " << texts[static_cast<std::size_t>(r - 2)][0];
        EXPECT_FALSE(view.IsFloat(2, r)) << "text " << texts[static_cast<std::size_t>(r - 2)][0];
        // The cell is missing only as a number; it still counts as text.
        EXPECT_TRUE(view.IsString(2, r)) << "text " << texts[static_cast<std::size_t>(r - 2)][0];
    }
    EXPECT_EQ(view.GetStringValue(1, 2), "");
}

TEST(ImportHandle, SpecificationGeneratesMissingIdentifiersWithoutGrouping)
{
    const std::locale before = std::locale::global(std::locale("en_US.utf8"));
    KRMImport import;
    // A thousand variables are the fewest that bring in a four-digit number, where grouping would
    // give "Var_1,000".
    const NCDataMatrix<float> values = Matrix(3, 1000);
    const Names none;
    ASSERT_EQ(import.AddQuantitativeVariables(&values, &none, 0), 0);
    NCIntegralVector<int, -99> ys{1000};
    ASSERT_EQ(import.SetYColumns(&ys), 0);
    const KRMSpreadSheetData view(import);
    // The view was made before this call, yet the checks below expect the generated identifiers in
    // it, so its size is read only afterwards.
    const std::unique_ptr<ImportSpec> pSpec = import.CreateImportSpec(view);
    std::locale::global(before);
    // One generated series each: observations "1", "2", "3" and variables
    // "Var_1" ... "Var_1000", both named "Primary ID".
    ASSERT_EQ(view.GetNumberOfColumns(), 1001);
    ASSERT_EQ(view.GetNumberOfRows(), 4);
    EXPECT_EQ(view.GetStringValue(1, 4), "3");
    EXPECT_EQ(view.GetStringValue(2, 1), "Var_1");
    EXPECT_EQ(view.GetStringValue(1001, 1), "Var_1000");
    EXPECT_EQ(pSpec->GetCol(1), E::PrimaryObsID);
    EXPECT_EQ(pSpec->GetRow(1), E::PrimaryVarID);
    // Variable 1000 stands in column 1001, because the generated observation identifiers take
    // column 1.
    EXPECT_EQ(pSpec->GetCol(1001), E::QuantitativeY);
    EXPECT_EQ(pSpec->GetCol(2), E::Quantitative);
    EXPECT_EQ(import.GetDataSetName(), "Primary");
    // A null name is accepted and clears the default "Primary".
    ASSERT_EQ(import.SetDataSetName(nullptr), 0);
    EXPECT_EQ(import.GetDataSetName(), "");
}

TEST(ImportHandle, DateTimeObservationColumnsGetSettings)
{
    KRMImport import;
    const NCDataMatrix<float> values = Matrix(2, 3);
    const Names names = {{"u", "v", "w"}};
    ASSERT_EQ(import.AddQuantitativeVariables(&values, &names, 1), 0);
    const Names obs = {{"o1", "2024-01-05 10:00:00", "2024-01-05 11:00:00"},
                       {"o2", "2024-01-05 10:01:00", "2024-01-05 12:00:00"}};
    ASSERT_EQ(import.SetObservationNames(&obs, 1), 0);
    // These numbers count the observation identifier columns, not the variables.
    NCIntegralVector<int, -99> dates{2, 3};
    ASSERT_EQ(import.SetDateTimeColumns(&dates), 0);
    // The number 3 stands in both lists: identifier column 3 becomes a Y
    // date-time, and variable 3 a quantitative Y.
    NCIntegralVector<int, -99> ys{3};
    ASSERT_EQ(import.SetYColumns(&ys), 0);
    const KRMSpreadSheetData view(import);
    const std::unique_ptr<ImportSpec> pSpec = import.CreateImportSpec(view);
    // Three identifier columns come first, then the variables, so variable 3 is column 6.
    EXPECT_EQ(pSpec->GetCols(), (ImportSpec::TypeVec{E::PrimaryObsID, E::DateTime, E::DateTimeY, E::Quantitative,
                                                     E::Quantitative, E::QuantitativeY}));
    ASSERT_NE(pSpec->GetDateTimeInfo(2), nullptr);
    ASSERT_NE(pSpec->GetDateTimeInfo(3), nullptr);
    EXPECT_EQ(pSpec->GetDateTimeInfo(1), nullptr);
    EXPECT_EQ(pSpec->GetDateTimeInfo(2)->meAccuracy, DvTimeUtl::Second);
}

// Both imports draw from one counter, so b continues where a stopped. The first number has only a
// lower bound, as earlier tests in the same process may have drawn some already.
TEST(ImportHandle, UniqueIdentifiersWithoutProjectCountUp)
{
    KRMImport a, b;
    const unsigned int u1 = a.GenerateUniqueID();
    const unsigned int u2 = b.GenerateUniqueID();
    EXPECT_GE(u1, 2u);
    EXPECT_EQ(u2, u1 + 1);
}

TEST(ImportHandle, ImportLogCountsMissingValues)
{
    KRMImport import;
    DatasetComponents c;
    c.Allocate();
    // Allocated but empty components give this failure text instead of a log.
    EXPECT_EQ(import.CreateImportLog(&c), "Failed to import data - the dataset is empty.\n");
    for (int v = 0; v < 2; ++v)
        c.mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(
            'v' + std::to_string(v), 10u + v, std::string(), -1, -1, VariableInfo::REGULAR_VARIABLE));
    for (int o = 0; o < 5; ++o)
        c.mpObservationInfos->push_back(std::make_unique<ObservationInfo>('o' + std::to_string(o), 20u + o));
    *c.mpDataMatrix = NCDataMatrix<float>(5, 2, 1.0f);
    (*c.mpDataMatrix)(3, 2, -99.0f);
    // One of 5 x 2 = 10 cells holds -99, hence "1 (10%)". In a finished dataset -99 is the missing
    // marker, unlike a caller's -99 given to an import.
    const std::string strLog = import.CreateImportLog(&c);
    EXPECT_EQ(strLog.front(), '[');
    EXPECT_NE(strLog.find("]\n\nThis dataset was created by KALTRA-R\n\nNumber of variables: 2\nNumber of "
                          "observations: 5\n"),
              std::string::npos)
        << strLog;
    const std::string strTail = "Missing values: 1 (10%)\n";
    // Guards the subtraction below, which would wrap around for a log shorter than the tail.
    ASSERT_GE(strLog.size(), strTail.size());
    EXPECT_EQ(strLog.substr(strLog.size() - strTail.size()), strTail);
}
} // namespace
} // namespace kr_test_ImportHandleTest
