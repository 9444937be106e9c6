// The formula functions called directly: values, names, ownership on
// failure, and the phase and batch selection they work under.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include "GenVarTestSupport.h"
#include "nc/genvar/GenVarAnyImpl.h"
#include "nc/util/NCError.h"

using namespace GenVarTest;

namespace
{
// The missing value. A cell equal to it counts as absent, and functions also return it where no
// result can be given, as for 6 / 0 or the logarithm of -5. A computed value that lands on -99
// becomes missing too: -98.7 rounded is M.
const float M = -99.0f;

// Builds n rows of one column, row r holding the value r; n = 0 gives no rows, which the Ewma test
// uses for an empty source.
std::vector<std::vector<float>> Rows(int n)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= n; ++r)
        rows.push_back({static_cast<float>(r)});
    return rows;
}

// A context over a plain source of n rows, recording reports.
struct Plain
{
    // Each member is built from the one before it: the source reads the data's set and the context
    // reads the source. Members are initialised in order of declaration and destroyed in reverse,
    // so the declarations below must stay in this order.
    explicit Plain(int n) : mData(Rows(n)), mSource(mData.mpDataSet), mContext(mSource) {}
    // The opaque pointer that the formula functions take as their last argument; through it they
    // find this context's rows and phase selection.
    void* S() const { return mContext.Scanner(); }
    Project mData;
    DatasetVariableSource mSource;
    Context mContext;
    RecordingSink mSink;
};

// A context over batch data: batches and phase segments beginning at the
// given rows, the phase of each segment.
struct Batch
{
    // The source wants a phase for every row, while the tests give one per segment, so
    // PhasesOfRows expands them first. It is static because it runs before the object is complete.
    // With numPhases 0 the data have batches but no phases.
    Batch(int n, std::vector<int> batches, std::vector<int> segments, std::vector<int> segmentPhases, int numPhases)
        : mData(Rows(n)),
          mSource(mData.mpDataSet, batches, segments, PhasesOfRows(n, segments, segmentPhases), numPhases),
          mContext(mSource)
    {}
    // Segment s runs from its first row, counted from 1, to the row before the next segment, and
    // the last one to row n. With n = 10, segments {1, 4, 9} and phases {1, 2, 3} the rows get
    // 1,1,1,2,2,2,2,2,3,3.
    static std::vector<int> PhasesOfRows(int n, const std::vector<int>& segments, const std::vector<int>& phases)
    {
        // Rows before the first segment keep phase 0.
        std::vector<int> rows(static_cast<std::size_t>(n), 0);
        for (std::size_t s = 0; s < segments.size(); ++s)
            for (int r = segments[s]; r <= (s + 1 < segments.size() ? segments[s + 1] - 1 : n); ++r)
                rows[static_cast<std::size_t>(r - 1)] = phases[s];
        return rows;
    }
    void* S() const { return mContext.Scanner(); }
    // A reference to the context's own phase info, so a selection made here is the one a function
    // sees when it is given S().
    GenVarPhaseInfo& Info() { return mContext.mInfo; }
    Project mData;
    BatchSource mSource;
    Context mContext;
    RecordingSink mSink;
};

// The last report to the sink installed last (each context installs one).
std::string Report(const RecordingSink&)
{
    // The argument is not read: the report comes from whichever sink is installed now. With
    // several contexts alive, Report(p.mSink) can therefore return a message recorded by a later
    // context's sink. The cast holds only while a RecordingSink is the installed one.
    const auto& sink = *static_cast<RecordingSink*>(UserComm::GetUserComm());
    // No report gives an empty string. Otherwise the prefix is cut off by its length and not
    // compared, so a report shorter than the prefix would make substr throw.
    return sink.mErrors.empty() ? std::string()
                                : sink.mErrors.back().substr(std::string("Generate Variables: ").size());
}

// Returns an owning raw pointer. Most callers hand it straight to a formula function and do not
// free it, so that function has to release it, on failure as well.
IntegerSet* Set(std::initializer_list<std::int64_t> v)
{
    return new IntegerSet(v);
}
} // namespace

TEST(FormulaValues, MatricesSetsAndConversions)
{
    // A matrix without columns can be made and released, and releasing null does nothing.
    DeleteGenVarMatrix(NewGenVarMatrix(3, 0));
    DeleteGenVarMatrix(nullptr);
    MatrixPtr m(NewGenVarMatrix(2, 2));
    // A new matrix starts with zeros, not with missing values, and with empty column names.
    EXPECT_EQ((std::vector<float>{0, 0}), Column(m.get(), 2));
    EXPECT_EQ("", m->mpColumnNames[1]);

    MatrixPtr ab(Make({{1, 2}, {3, 4}}, {"A", "B"}));
    // A count of 0 or below adds nothing, so the two columns stay as they are.
    CopyColumns(ab.get(), 0);
    CopyColumns(ab.get(), -1);
    EXPECT_EQ(2, ab->miNumColumns);
    // The argument is the number of extra copies per column: 1 turns 2 columns into 4, each copy
    // standing beside its original (A, A, B, B). Columns count from 1, so slot 0 of the names
    // stays empty.
    CopyColumns(ab.get(), 1);
    ASSERT_EQ(4, ab->miNumColumns);
    EXPECT_EQ((std::vector<std::string>{"", "A", "A", "B", "B"}), ab->mpColumnNames);
    EXPECT_EQ((std::vector<float>{3, 4}), Column(ab.get(), 3));
    // Writing into the copy of A must leave A itself at 1, which fails if both columns share one
    // buffer.
    ab->mppColumns[2][1] = 9;
    EXPECT_EQ(1.0f, ab->mppColumns[1][1]); // each copy has its own values

    MatrixPtr target(NewGenVarMatrix(2, 4));
    // The last two arguments are the first and last row to copy, both included. From 2 to 1 is
    // empty and sets the row count to 0; from 2 to 2 copies one row, which becomes row 1 of the
    // target, so column 4 holds B's second value, 4.
    CopyRows(target.get(), ab.get(), 2, 1);
    EXPECT_EQ(0, target->miNumRows);
    CopyRows(target.get(), ab.get(), 2, 2);
    EXPECT_EQ(1, target->miNumRows);
    EXPECT_EQ(4.0f, target->mppColumns[4][1]);

    // One member is written bare, while several or none are put in brackets. Column names such as
    // "Lag(x,2)" and "Phase(x, [1, 2], MisVal)" show both forms.
    const IntegerSet seven{7}, several{1, 2, 5}, none{};
    EXPECT_EQ("7", GetIntegerSetString(&seven));
    EXPECT_EQ("[1, 2, 5]", GetIntegerSetString(&several));
    EXPECT_EQ("[]", GetIntegerSetString(&none));
    IntegerSet* u = Set({1, 2});
    // The union is made in the first set. The second is not freed here, as the call takes it over;
    // u stays with the test, which deletes it.
    SetUnion(u, Set({2, 3}));
    EXPECT_EQ((IntegerSet{1, 2, 3}), *u);
    DeleteGenVarSet(u);

    EXPECT_EQ(0.5f, ConvertToFloat("0.5"));
    // A decimal comma is read like a decimal point.
    EXPECT_EQ(0.5f, ConvertToFloat("0,5"));
    // A number too large for a float, and text with anything left over after the number, both give
    // the missing value and no exception.
    EXPECT_EQ(-99.0f, ConvertToFloat("1e400"));
    EXPECT_EQ(-99.0f, ConvertToFloat("1x"));

    Plain p(1);
    // Equal ends are accepted and give a set of one, although the message below says "less than";
    // only a first value above the last is refused, with null and a report.
    IntegerSet* same = CreateSetRange(3, 3, p.S());
    ASSERT_NE(nullptr, same);
    EXPECT_EQ((IntegerSet{3}), *same);
    DeleteGenVarSet(same);
    EXPECT_EQ(nullptr, CreateSetRange(4, 3, p.S()));
    EXPECT_EQ("The first value in a range must be less than the second value.", Report(p.mSink));
}

TEST(FormulaPhaseInfo, WithoutBatchStructure)
{
    // Without batch structure there is nothing to narrow, so every row counts as selected, even
    // rows 0 and 4, which lie outside the three rows: IsObsSelected does no range check here.
    Plain p(3);
    GenVarPhaseInfo& info = p.mContext.mInfo;
    EXPECT_FALSE(info.mbIsBatch);
    EXPECT_EQ(0, info.miNumSegments);
    for (int r = 0; r <= 4; ++r)
        EXPECT_TRUE(info.IsObsSelected(r));
    EXPECT_TRUE(info.IsPhaseSelected(1));
    EXPECT_EQ(nullptr, info.GetBatchBeginnings());
    const IntegerSet phases{2};
    // Choosing a phase where none exist succeeds at this level. The formula function SelectPhase
    // is the one that refuses such data, as the test of running numbers shows.
    EXPECT_TRUE(info.SelectPhase(&phases, p.S(), false));
}

TEST(FormulaPhaseInfo, SegmentsAndPhaseSelection)
{
    // Ten rows with segments beginning at 1, 4 and 9: their lengths are 4 - 1 = 3, 9 - 4 = 5 and,
    // for the last, 10 - 9 + 1 = 2.
    Batch b(10, {1, 4}, {1, 4, 9}, {1, 2, 3}, 3);
    GenVarPhaseInfo& info = b.Info();
    int start = 0, length = 0;
    std::vector<int> lengths;
    for (int s = 1; s <= 3; ++s) {
        info.GetPhaseOffsetAndLength(s, start, length);
        lengths.push_back(length);
    }
    EXPECT_EQ((std::vector<int>{3, 5, 2}), lengths);
    // Segments count from 1, so 4 is the first number past the end, and it throws instead of
    // returning an empty segment.
    EXPECT_THROW(info.GetPhaseOffsetAndLength(4, start, length), NCInternalError);

    const IntegerSet two{2};
    // Phase 2 covers rows 4 to 8, so the checks below stand on both sides of each of its borders:
    // 3 and 4, then 8 and 9.
    EXPECT_TRUE(info.SelectPhase(&two, b.S(), false));
    EXPECT_EQ((std::vector<bool>{false, true, false}),
              (std::vector<bool>{info.IsPhaseSelected(1), info.IsPhaseSelected(2), info.IsPhaseSelected(3)}));
    EXPECT_FALSE(info.IsObsSelected(3));
    EXPECT_TRUE(info.IsObsSelected(4));
    EXPECT_TRUE(info.IsObsSelected(8));
    EXPECT_FALSE(info.IsObsSelected(9));

    const IntegerSet empty{};
    // An empty set is an error and not "no phase". The refused call does not keep the earlier
    // choice of phase 2 either: afterwards phase 1 counts as selected again.
    EXPECT_FALSE(info.SelectPhase(&empty, b.S(), false));
    EXPECT_EQ("Function Phase(...) was called with no phases specified.", Report(b.mSink));
    EXPECT_TRUE(info.IsPhaseSelected(1));
}

// Phase beginnings out of order or outside the rows would make segments of
// negative length, read and written past the rows: a broken structure.
TEST(FormulaPhaseInfo, BeginningsOutOfOrderOrOutsideTheRowsAreRefused)
{
    Project data({{1}, {2}, {3}, {4}});
    // Over four rows the lists are, in turn, descending at the end, repeating a beginning,
    // starting before row 1 and starting after row 4. Each must be refused when the phase info
    // reads the source.
    for (const std::vector<int>& segments :
         {std::vector<int>{1, 3, 2}, std::vector<int>{1, 3, 3}, std::vector<int>{0, 2}, std::vector<int>{1, 5}}) {
        BatchSource source(data.mpDataSet, {1}, segments, {1, 1, 2, 2}, 2);
        // A bare phase info without a context, so that the exception comes out of the Update call
        // under test and not out of a constructor.
        GenVarPhaseInfo info;
        EXPECT_THROW(info.Update(&source), NCInternalError) << segments.back();
    }
}

// A source that answers with batch structure but no batch or no phase
// beginnings breaks the structure's invariant, named by its source.
TEST(FormulaPhaseInfo, BatchStructureWithoutBeginningsIsAnInvariantOfThePhaseInfo)
{
    Project data({{1}, {2}});
    // Each case leaves out one of the two lists and names the condition that must be reported for
    // it, so that a missing batch list is not mistaken for a missing phase list.
    const struct
    {
        std::vector<int> batches, segments;
        const char* text;
    } cases[] = {{{}, {1}, "!oBatchBeginnings.empty()"}, {{1}, {}, "!oPhaseBeginnings.empty()"}};
    for (const auto& c : cases) {
        BatchSource source(data.mpDataSet, c.batches, c.segments, {1, 1}, 1);
        GenVarPhaseInfo info;
        // Caught by hand because the text of the exception is examined, which EXPECT_THROW does
        // not allow.
        try {
            info.Update(&source);
            // Reached only if Update returns normally; without it a case that throws nothing would
            // pass unnoticed.
            ADD_FAILURE() << c.text << ": no error";
        } catch (const NCInternalError& e) {
            const std::string text = e.GetInvariantText();
            // The path is given without a file extension, so the text may name either a header or
            // a source file of that class.
            EXPECT_NE(text.find("submodules/nc-lib/nc/genvar/GenVarPhaseInfo"), std::string::npos) << text;
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
        }
    }
}

TEST(FormulaPhaseInfo, AsManyPhasesChosenAsExistIsNotAllPhases)
{
    // Two phases exist and two are chosen, so comparing the counts alone would say "all". The
    // chosen numbers 7 and 8 match neither phase: the call still succeeds, and no row is selected.
    Batch b(4, {1}, {1, 3}, {1, 2}, 2);
    const IntegerSet other{7, 8};
    EXPECT_TRUE(b.Info().SelectPhase(&other, b.S(), false));
    EXPECT_FALSE(b.Info().IsPhaseSelected(1));
    EXPECT_FALSE(b.Info().IsPhaseSelected(2));
    for (int r = 1; r <= 4; ++r)
        EXPECT_FALSE(b.Info().IsObsSelected(r));
    // The next choice replaces the one that matched nothing, so both phases are selected again.
    const IntegerSet both{1, 2};
    EXPECT_TRUE(b.Info().SelectPhase(&both, b.S(), false));
    EXPECT_TRUE(b.Info().IsPhaseSelected(1));
    EXPECT_TRUE(b.Info().IsPhaseSelected(2));
}

TEST(FormulaPhaseInfo, UsingPhaseOnceAndItNarrowsLaterSelections)
{
    Batch b(4, {1}, {1, 3}, {1, 2}, 2);
    const IntegerSet one{1}, both{1, 2};
    // The third argument true stands for 'UsingPhase'. Such a choice can be made once per context,
    // and the same choice a second time is refused.
    EXPECT_TRUE(b.Info().SelectPhase(&one, b.S(), true));
    EXPECT_FALSE(b.Info().SelectPhase(&one, b.S(), true));
    EXPECT_EQ("The 'UsingPhase' expression can only be used once in an expression.", Report(b.mSink));
    // After 'UsingPhase' a later choice is cut down to what was chosen first: {1, 2} within {1}
    // leaves phase 1, so row 3, in phase 2, stays out.
    EXPECT_TRUE(b.Info().SelectPhase(&both, b.S(), false));
    EXPECT_FALSE(b.Info().IsObsSelected(3));

    // The same two choices without 'UsingPhase': the second replaces the first, so row 3 is
    // selected.
    Batch c(4, {1}, {1, 3}, {1, 2}, 2);
    EXPECT_TRUE(c.Info().SelectPhase(&one, c.S(), false));
    EXPECT_TRUE(c.Info().SelectPhase(&both, c.S(), false));
    EXPECT_TRUE(c.Info().IsObsSelected(3));

    // Batches without phases: the choice is accepted and narrows nothing, so the second segment
    // and the last row stay selected.
    Batch noPhases(4, {1, 3}, {1, 3}, {0, 0}, 0);
    EXPECT_TRUE(noPhases.Info().SelectPhase(&one, noPhases.S(), false));
    EXPECT_TRUE(noPhases.Info().IsPhaseSelected(2));
    EXPECT_TRUE(noPhases.Info().IsObsSelected(4));
}

TEST(FormulaPhaseInfo, AveragePhaseLengthAndMaturity)
{
    // The length is the mean over the segments, cut to a whole number. Beginnings 1, 5, 11 in 18
    // rows give 4, 6 and 8, mean 6; beginnings 1, 3 in 11 rows give 2 and 9, mean 5.5, which
    // becomes 5.
    const struct
    {
        std::vector<int> segments;
        int rows;
        int length;
    } cases[] = {{{1, 5, 11}, 18, 6}, {{1, 3}, 11, 5}, {{1}, 7, 7}};
    for (const auto& c : cases) {
        // Every segment is given phase 1, so all of them enter the average asked for.
        Batch b(c.rows, {1}, c.segments, std::vector<int>(c.segments.size(), 1), 1);
        MatrixPtr m(NewGenVarMatrix(c.rows, 1));
        float s = 0, e = 0;
        int length = 0;
        EXPECT_TRUE(b.Info().GetAveragePhaseLenghtAndMaturity(m.get(), 1, 1, s, e, length));
        EXPECT_EQ(c.length, length);
    }
    Batch b(4, {1}, {1}, {1}, 1);
    // The phase begins with missing values. Its start value comes out as NaN, not as -99, so a
    // caller has to test it with isnan; the end value is the last one, 6.
    MatrixPtr m(Make({{M, M, 5, 6}}));
    float s = 0, e = 0;
    int length = 0;
    b.Info().GetAveragePhaseLenghtAndMaturity(m.get(), 1, 1, s, e, length);
    EXPECT_TRUE(std::isnan(s));
    EXPECT_EQ(6.0f, e);
}

TEST(FormulaArithmetic, NumbersWithMatrices)
{
    const struct
    {
        // The lambdas capture nothing and so convert to this plain function pointer, which lets
        // functions with different parameters share one table.
        void (*apply)(GenVarMatrix*);
        // The results are compared exactly, so the inputs are chosen for results a float holds
        // exactly. A missing input must stay missing, as must 1 / 0, the root of a negative number
        // and 0 to a negative power; 0 to the power 0 is 1.
        std::vector<float> in, out;
        // The name follows the operation as written. A negative number added shows its own sign, a
        // factor of -1 is written "-x", and MultiplyScalar with 1 as second argument takes 0.25 as
        // a factor but names it as the division "x/4".
        const char* name;
    } cases[] = {
        {[](GenVarMatrix* m) { AddScalar(m, -2.5f); }, {1, M}, {-1.5f, M}, "x-2.5"},
        {[](GenVarMatrix* m) { AddScalar(m, 2.5f); }, {1}, {3.5f}, "x+2.5"},
        {[](GenVarMatrix* m) { AddScalar(m, 0); }, {1}, {1}, "x+0"},
        {[](GenVarMatrix* m) { MultiplyScalar(m, 0, -1); }, {2, M}, {-2, M}, "-x"},
        {[](GenVarMatrix* m) { MultiplyScalar(m, 0, 4); }, {2}, {8}, "x*4"},
        {[](GenVarMatrix* m) { MultiplyScalar(m, 1, 0.25f); }, {2}, {0.5f}, "x/4"},
        {[](GenVarMatrix* m) { ScalarDivide(m, 1); }, {0, M, 4}, {M, M, 0.25f}, "1/x"},
        {[](GenVarMatrix* m) { ExponentiateScalar(m, 0.5f); }, {-4, 4}, {M, 2}, "x^0.5"},
        {[](GenVarMatrix* m) { ExpScalarMatrix(m, 0); }, {-1, 0}, {M, 1}, "0^x"},
    };
    for (const auto& c : cases) {
        MatrixPtr m(Make({c.in}, {"x"}));
        c.apply(m.get());
        EXPECT_EQ(c.out, Column(m.get(), 1)) << c.name;
        EXPECT_EQ(c.name, m->mpColumnNames[1]);
    }
}

TEST(FormulaArithmetic, ElementwiseFunctionsAndTheRangeRule)
{
    Plain p(4);
    const struct
    {
        int (*f)(GenVarMatrix*, void*);
        // For Exp, a result no float can hold is missing: e^100 is too large, and e^-720, about
        // 2e-313, is not zero but too small. e^-800 is 0 even in double and is kept as 0.
        // Logarithms of 0 or less and roots of negative numbers are missing, while the root of 0
        // is 0.
        std::vector<float> in, out;
        const char* name;
    } cases[] = {
        {Exp, {100, -720, -800, 0}, {M, M, 0, 1}, "Exp(x)"}, {Log10, {0, -5, 1000, M}, {M, M, 3, M}, "Log10(x)"},
        {Ln, {0, 1, -1, M}, {M, 0, M, M}, "Ln(x)"},          {Sqrt, {-1, 4, 0, M}, {M, 2, 0, M}, "Sqrt(x)"},
        {Abs, {-1, 4, 0, M}, {1, 4, 0, M}, "Abs(x)"},
    };
    for (const auto& c : cases) {
        MatrixPtr m(Make({c.in}, {"x"}));
        // These functions change the matrix in place and return 1 for success, so the test keeps
        // ownership of it throughout.
        EXPECT_EQ(1, c.f(m.get(), p.S()));
        EXPECT_EQ(c.out, Column(m.get(), 1)) << c.name;
        EXPECT_EQ(c.name, m->mpColumnNames[1]);
    }
}

TEST(FormulaArithmetic, MatrixWithMatrixRulesAndTheirFailures)
{
    Plain p(2);
    {
        // Each inner list is a column, so this is three columns of two rows. The single column y
        // is added to each of them; the third gives 5 + 10 = 15 and a missing cell, as M + 20 has
        // no result.
        GenVarMatrix* a = Make({{1, 2}, {3, 4}, {5, M}}, {"a", "b", "c"});
        ASSERT_EQ(1, AddMatrix(a, Make({{10, 20}}, {"y"}), p.S()));
        // Ownership is taken only after the call succeeded: on failure the function has already
        // released the matrix, and a holder made earlier would release it again.
        MatrixPtr hold(a);
        EXPECT_EQ((std::vector<float>{15, M}), Column(a, 3));
        EXPECT_EQ("c+y", a->mpColumnNames[3]);
    }
    const struct
    {
        int (*f)(GenVarMatrix*, GenVarMatrix*, void*);
        // Addition takes a second operand of one column or of as many as the first, and three
        // against two fails. For '*', '/' and '^' a second operand of two columns is refused, and
        // for '*' even when the first has two as well.
        std::vector<std::vector<float>> first, second;
        // The wording differs by operator: '+' speaks of rows, '-' of observations, and '^' has a
        // text of its own for unequal row counts.
        const char* report;
    } failures[] = {
        {AddMatrix,
         {{1}, {1}, {1}},
         {{1}, {1}},
         "The arguments to a '+' operator must either have\nthe same number of columns or the second argument\nmust "
         "have one column."},
        {AddMatrix, {{1}}, {{1, 2}}, "The arguments to a '+' operator must have the same number of rows."},
        {SubtractMatrix, {{1}}, {{1, 2}}, "The arguments to a '-' operator must have the same number of observations."},
        {MultiplyMatrix, {{1}, {2}}, {{1}, {2}}, "The second operand to a '*' operator can not be a matrix."},
        {DivideMatrix, {{1}}, {{1}, {2}}, "The second argument to a '/' operator can not be a matrix."},
        {ExponentiateMatrix, {{1}}, {{1}, {2}}, "The second argument to a '^' operator can not be a matrix."},
        {ExponentiateMatrix, {{1}}, {{1, 2}}, "Different number of observations."},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(0, c.f(Make(c.first), Make(c.second), p.S())); // both released (sanitizer build)
        EXPECT_EQ(c.report, Report(p.mSink));
    }
    GenVarMatrix* d = Make({{6, M, 6}}, {"a"});
    // Division by 0, a missing dividend and a missing divisor all give the missing value.
    ASSERT_EQ(1, DivideMatrix(d, Make({{0, 2, M}}, {"b"}), p.S()));
    MatrixPtr hold(d);
    EXPECT_EQ((std::vector<float>{M, M, M}), Column(d, 1));
    EXPECT_EQ("a/b", d->mpColumnNames[1]);
    // Joining returns null on failure, where the arithmetic functions return 0; here 10 rows meet
    // 9.
    EXPECT_EQ(nullptr, ConcatMatrix(Make({std::vector<float>(10)}), Make({std::vector<float>(9)}), p.S()));
    EXPECT_EQ("The arguments to a '&' operator must have the same number of rows.", Report(p.mSink));

    EXPECT_EQ(M, FMod(7, 0));
    // The remainder takes the sign of the dividend, so -7 and 3 give -1, not 2. A divisor of 0 or
    // a missing dividend gives the missing value.
    EXPECT_EQ(-1.0f, FMod(-7, 3));
    EXPECT_EQ(M, FMod(M, 3));
    EXPECT_EQ(0, Comp(2, 2));
    // The comparison has no tolerance: 1.0000001f is the next float above 1 and already counts as
    // greater.
    EXPECT_EQ(1, Comp(1.0000001f, 1));
    // The number given fills one row per row of the context, here two. The name stays "Ones()"
    // whatever the number is.
    MatrixPtr ones(OneMatrix(p.S(), 5));
    EXPECT_EQ((std::vector<float>{5, 5}), Column(ones.get(), 1));
    EXPECT_EQ("Ones()", ones->mpColumnNames[1]);
}

TEST(FormulaStatistics, RowStatistics)
{
    Plain p(1);
    const struct
    {
        // Each function takes over the matrix it is given and returns a new one with one column,
        // or null on failure.
        GenVarMatrix* (*f)(GenVarMatrix*, void*);
        // Missing cells are left out of the count as well as the sum: {1, M, 4} averages 5 / 2 =
        // 2.5. An even count takes the mean of the two middle values, so 1, 2, 4, 5 has the median
        // 3.
        std::vector<float> row;
        // The standard deviation divides by n - 1: the eight values have mean 5 and squared
        // deviations summing to 32, so it is the root of 32 / 7, about 2.138. With one value left
        // it is missing.
        float value;
    } cases[] = {
        {GetAvg, {1, M, 4}, 2.5f}, {GetAvg, {M, M}, M},
        {GetSum, {1, M, 4}, 5},    {GetMin, {3, M, -7}, -7},
        {GetMax, {3, M, -7}, 3},   {GetMedian, {5, 1, 4, 2}, 3},
        {GetMedian, {5, 1, 4}, 4}, {GetStdDev, {2, 4, 4, 4, 5, 5, 7, 9}, 2.13808994f},
        {GetStdDev, {2, M}, M},
    };
    for (const auto& c : cases) {
        // The statistics run across a row, so each value of the case becomes a column of its own
        // with one row.
        std::vector<std::vector<float>> columns;
        for (const float v : c.row)
            columns.push_back({v});
        MatrixPtr m(c.f(Make(columns), p.S()));
        ASSERT_NE(nullptr, m);
        EXPECT_NEAR(c.value, m->mppColumns[1][1], 1e-6);
    }
    MatrixPtr avg(GetAvg(Make({{1}, {2}, {3}}, {"a", "b", "c"}), p.S()));
    EXPECT_EQ("Avg(a&b&c)", avg->mpColumnNames[1]);
    // A matrix of one column is refused outright, whereas two columns with one present value, as
    // in the table, give a missing cell.
    EXPECT_EQ(nullptr, GetStdDev(Make({{1}}), p.S()));
    EXPECT_EQ("The stdev function requires a matrix with at least two columns.", Report(p.mSink));
    EXPECT_EQ(M, GetColumnAvg(Make({{M}}), p.S()));
}

TEST(FormulaStatistics, RowsOutsideThePhaseSelection)
{
    Batch b(4, {1}, {1, 3}, {1, 2}, 2);
    const IntegerSet two{2};
    b.Info().SelectPhase(&two, b.S(), false);
    // A function that returns a new matrix marks the unselected rows 1 and 2 as missing.
    MatrixPtr avg(GetAvg(Make({{1, 2, 3, 4}, {1, 2, 3, 4}}), b.S()));
    EXPECT_EQ((std::vector<float>{M, M, 3, 4}), Column(avg.get(), 1));
    // A function working in place leaves the unselected rows alone: the -1 values stay, though
    // their logarithm would be missing had the rows been selected.
    MatrixPtr log(Make({{-1, -1, 100, 1000}}));
    Log10(log.get(), b.S());
    EXPECT_EQ((std::vector<float>{-1, -1, 2, 3}), Column(log.get(), 1));
}

TEST(FormulaStatistics, ColumnFunctionsWithinSegments)
{
    Plain p(4);
    // A missing cell adds nothing and repeats the sum so far: 1, 1, 3, 6. Before the first present
    // value there is no sum yet, so a leading missing cell stays missing, as the next matrix
    // shows.
    MatrixPtr cum(Make({{1, M, 2, 3}}, {"x"}));
    ASSERT_EQ(1, CumSum(cum.get(), p.S()));
    EXPECT_EQ((std::vector<float>{1, 1, 3, 6}), Column(cum.get(), 1));
    EXPECT_EQ("CuSum(x)", cum->mpColumnNames[1]);
    Plain three(3);
    MatrixPtr lead(Make({{M, 2, 3}}));
    CumSum(lead.get(), three.S());
    EXPECT_EQ((std::vector<float>{M, 2, 5}), Column(lead.get(), 1));
    // The sum starts again at row 3, where the second batch begins.
    Batch b(4, {1, 3}, {1, 3}, {0, 0}, 0);
    MatrixPtr restart(Make({{1, 1, 1, 1}}));
    CumSum(restart.get(), b.S());
    EXPECT_EQ((std::vector<float>{1, 2, 1, 2}), Column(restart.get(), 1));

    MatrixPtr rates(Make({{2, 2, 2}}, {"r"}));
    // Without times each step lasts 1 and adds the rate of the row before: 0, then 2, then 4.
    ASSERT_EQ(1, Distance(rates.get(), nullptr, three.S()));
    EXPECT_EQ((std::vector<float>{0, 2, 4}), Column(rates.get(), 1));
    EXPECT_EQ("Distance(r)", rates->mpColumnNames[1]);
    MatrixPtr timed(Make({{1, 5, 9}}, {"r"}));
    // With times the earlier row's rate is multiplied by the time passed: 1 x 1 = 1, then 5 x (3 -
    // 1) = 10, giving 11. The rate of the last row is not used.
    ASSERT_EQ(1, Distance(timed.get(), Make({{0, 1, 3}}, {"t"}), three.S()));
    EXPECT_EQ((std::vector<float>{0, 1, 11}), Column(timed.get(), 1));
    EXPECT_EQ("Distance(r, t)", timed->mpColumnNames[1]);
    MatrixPtr back(Make({{1, 1, 1, 1}}));
    // Time goes back from 2 to 1 in row 3, which makes that row missing. Row 4 continues from row
    // 2, the last usable one: 2 + 1 x (3 - 2) = 3.
    ASSERT_EQ(1, Distance(back.get(), Make({{0, 2, 1, 3}}), p.S()));
    EXPECT_EQ((std::vector<float>{0, 2, M, 3}), Column(back.get(), 1));
    // Three rate columns against two time columns cannot be paired.
    EXPECT_EQ(0, Distance(Make({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}), Make({{0, 1, 2, 3}, {0, 1, 2, 3}}), p.S()));
    EXPECT_EQ("Error in Distance: Number of time variables doesn't match number of distance variables.",
              Report(p.mSink));
    // A time matrix of another row count is refused before a row is read.
    for (const auto& times : {std::vector<float>{0, 1}, std::vector<float>{0, 1, 2, 3, 4, 5}}) {
        EXPECT_EQ(0, Distance(Make({{1, 1, 1, 1}}), Make({times}), p.S())) << times.size();
        EXPECT_EQ("Different number of observations.", Report(p.mSink)) << times.size();
    }

    // The second difference needs the two rows before it: 9 - 2 x 4 + 1 = 2. The first two rows
    // are therefore missing, and so are the first two of each segment further down.
    MatrixPtr d2(Make({{1, 4, 9, 16}}));
    Diff2(d2.get(), p.S());
    EXPECT_EQ((std::vector<float>{M, M, 2, 2}), Column(d2.get(), 1));
    // A matrix shorter than the segments: the second segment (rows 4 to 6)
    // has no bounds in it, and the matrix is freed.
    Batch segments(6, {1}, {1, 4}, {1, 2}, 2);
    MatrixPtr whole(Make({{1, 4, 9, 1, 4, 9}}));
    ASSERT_EQ(1, Diff2(whole.get(), segments.S()));
    EXPECT_EQ((std::vector<float>{M, M, 2, M, M, 2}), Column(whole.get(), 1));
    EXPECT_EQ(0, Diff2(Make({{1, 4, 9, 16, 25}}), segments.S()));
    EXPECT_EQ("Internal Error in Diff2(): getting phase start and length failed.", Report(segments.mSink));

    const struct
    {
        std::vector<float> in;
        int lag;
        std::vector<float> out;
    } deltas[] = {{{1, 3, 6}, 1, {M, 2, 3}}, {{1, 3, 6}, -1, {-2, -3, M}}, {{1, 3, 6}, 5, {M, M, M}}};
    for (const auto& c : deltas) {
        // CalculateDelta works on a raw array whose values begin at index 1, so a filler is put in
        // slot 0 and skipped again in the comparison; the length 3 does not count it. Lag 1
        // subtracts the row before, lag -1 the row after, and lag 5 finds no partner at all.
        std::vector<float> x = c.in;
        x.insert(x.begin(), 0);
        CalculateDelta(x.data(), 3, c.lag);
        EXPECT_EQ(c.out, std::vector<float>(x.begin() + 1, x.end())) << c.lag;
    }
}

TEST(FormulaStatistics, RunningNumbersAndPhaseSelection)
{
    Plain p(3);
    // A start of 1 is left out of the name, giving "Index()", while IndexByBatch further down
    // writes its start even when it is 1.
    MatrixPtr index(IndexMatrix(p.S(), 1));
    EXPECT_EQ((std::vector<float>{1, 2, 3}), Column(index.get(), 1));
    EXPECT_EQ("Index()", index->mpColumnNames[1]);
    // The start is cut to a whole number before counting, and the name shows the cut value.
    MatrixPtr from(IndexMatrix(p.S(), 2.9f));
    EXPECT_EQ((std::vector<float>{2, 3, 4}), Column(from.get(), 1));
    EXPECT_EQ("Index(2)", from->mpColumnNames[1]);
    // The truncated start in full, however far beyond int it lies; a start
    // between -1 and 0 is 0, and so is NaN, which truncates to no number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float start;
        // The start in long double, so that the expected cell is the exact sum rounded to float
        // once. Floats near 3e9 are 256 apart, so 3e9 + 1 and 3e9 + 2 both round back to 3e9.
        long double s;
        const char* name;
    } starts[] = {{3e9f, 3e9L, "Index(3000000000)"},
                  {-3e9f, -3e9L, "Index(-3000000000)"},
                  {0x1p100f, 0x1p100L, "Index(1267650600228229401496703205376)"},
                  {-2147483904.0f, -2147483904.0L, "Index(-2147483904)"},
                  {-0.5f, 0.0L, "Index(0)"},
                  {nan, 0.0L, "Index(0)"},
                  {inf, static_cast<long double>(inf), "Index(inf)"}};
    for (const auto& c : starts) {
        MatrixPtr far(IndexMatrix(p.S(), c.start));
        ASSERT_NE(nullptr, far) << c.name;
        EXPECT_EQ(c.name, far->mpColumnNames[1]);
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(static_cast<float>(c.s + (r - 1)), Column(far.get(), 1)[static_cast<size_t>(r - 1)])
                << c.name << " " << r;
    }
    // Plain data have no batches or phases, so the functions that need them return null and report
    // it.
    EXPECT_EQ(nullptr, IndexByBatchMatrix(p.S(), 1));
    EXPECT_EQ("The dataset has no batches/phases. The 'IndexByBatch' function cannot be used.", Report(p.mSink));
    EXPECT_EQ(nullptr, SelectPhase(Make({{1, 2, 3}}), Set({1}), p.S()));
    EXPECT_EQ("The dataset has no phases. The 'Phase' function cannot be used.", Report(p.mSink));

    Batch b(6, {1, 4}, {1, 4}, {0, 0}, 0);
    // The count starts again with each batch: rows 4 to 6 get 1, 2, 3 once more.
    MatrixPtr byBatch(IndexByBatchMatrix(b.S(), 1));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 1, 2, 3}), Column(byBatch.get(), 1));
    EXPECT_EQ("IndexByBatch(1)", byBatch->mpColumnNames[1]);
    MatrixPtr farBatch(IndexByBatchMatrix(b.S(), 3e9f));
    const float far[] = {3e9f, static_cast<float>(3000000001.0L), static_cast<float>(3000000002.0L)};
    EXPECT_EQ((std::vector<float>{far[0], far[1], far[2], far[0], far[1], far[2]}), Column(farBatch.get(), 1));
    EXPECT_EQ("IndexByBatch(3000000000)", farBatch->mpColumnNames[1]);

    // Phase 1 occurs twice, in rows 1-2 and 5-6. The index restarts in each segment, so the second
    // run of phase 1 begins at 0 again and does not go on from the first.
    Batch phased(6, {1}, {1, 3, 5}, {1, 2, 1}, 2);
    MatrixPtr byPhase(IndexByPhaseMatrix(phased.S(), 0));
    EXPECT_EQ((std::vector<float>{0, 1, 0, 1, 0, 1}), Column(byPhase.get(), 1));
    MatrixPtr farPhase(IndexByPhaseMatrix(phased.S(), -3e9f));
    const float low[] = {-3e9f, static_cast<float>(-2999999999.0L)};
    EXPECT_EQ((std::vector<float>{low[0], low[1], low[0], low[1], low[0], low[1]}), Column(farPhase.get(), 1));
    EXPECT_EQ("IndexByPhase(-3000000000)", farPhase->mpColumnNames[1]);
    // The last argument fills the rows outside the chosen phase: phase 2 is rows 3 and 4, so the
    // others become 0. The matrix and the set both pass to the function.
    MatrixPtr filled(SelectPhase2(Make({{1, 2, 3, 4, 5, 6}}, {"x"}), Set({2}), phased.S(), 0));
    ASSERT_NE(nullptr, filled);
    EXPECT_EQ((std::vector<float>{0, 0, 3, 4, 0, 0}), Column(filled.get(), 1));
    EXPECT_EQ("Phase(x, 2, 0)", filled->mpColumnNames[1]);
    // The same call with the missing value as filler, which the name writes as "MisVal" and not as
    // -99.
    MatrixPtr missing(SelectPhase2(Make({{1, 2, 3, 4, 5, 6}}, {"x"}), Set({1, 2}), phased.S(), M));
    EXPECT_EQ("Phase(x, [1, 2], MisVal)", missing->mpColumnNames[1]);
}

TEST(FormulaLogic, PairingRules)
{
    // The first operand is wrapped here and never freed by the test, so it belongs to the
    // GenVarAnyImpl, even when the constructor throws. The second stays with the caller, which is
    // why operands can be reused and are deleted at the end.
    const auto pair = [](GenVarMatrix* a, GenVarAny* b) {
        GenVarAnyImpl impl(NewGenAnyM(a), b);
        return std::make_pair(impl.miRows, impl.miColumns);
    };
    GenVarAny* one = NewGenAnyM(Make({std::vector<float>(10)}));
    // A single column is repeated to match three; two against three, or ten rows against eight,
    // cannot be paired and throw.
    EXPECT_EQ(std::make_pair(10, 3),
              pair(Make({std::vector<float>(10), std::vector<float>(10), std::vector<float>(10)}), one));
    GenVarAny* two = NewGenAnyM(Make({std::vector<float>(10), std::vector<float>(10)}));
    EXPECT_THROW(pair(Make({std::vector<float>(10), std::vector<float>(10), std::vector<float>(10)}), two), Exception);
    GenVarAny* rows = NewGenAnyM(Make({std::vector<float>(8)}));
    EXPECT_THROW(pair(Make({std::vector<float>(10)}), rows), Exception);
    GenVarAny* number = NewGenAnyD(2);
    // Two numbers are refused, as neither gives a number of rows.
    EXPECT_THROW(GenVarAnyImpl(NewGenAnyD(1), number), Exception);
    EXPECT_THROW(GenVarAnyImpl(NewGenAnyI(1), number), Exception);
    // A number paired with a matrix has the same value in every cell, and its name is its "%g"
    // text, "1e+06" for a million.
    GenVarAnyImpl named(NewGenAnyD(1000000), one);
    EXPECT_EQ("1e+06", named.GetName(1));
    EXPECT_EQ(1000000.0f, named.GetValue(3, 2));
    for (GenVarAny* a : {one, two, rows, number})
        DeleteGenAny(a);
}

// An integer operand is named by the lexical conversion under the global
// locale: digit groups where that locale groups them, none in the classic
// locale; a number keeps its "%g" text in the classic locale either way.
TEST(FormulaLogic, IntegerOperandNamesFollowTheGlobalLocale)
{
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return ','; }
        // The character with value 3, not the digit '3': it asks for groups of three digits.
        std::string do_grouping() const override { return "\3"; }
    };
    // Restores the process's global locale however the test leaves.
    struct GlobalLocale
    {
        // std::locale::global returns the locale it replaces, which is exactly what the destructor
        // has to put back.
        explicit GlobalLocale(const std::locale& locale) : mPrevious(std::locale::global(locale)) {}
        ~GlobalLocale() { std::locale::global(mPrevious); }
        // A copy would restore the old locale a second time, possibly while the first object
        // should still keep its own in force.
        GlobalLocale(const GlobalLocale&) = delete;
        GlobalLocale& operator=(const GlobalLocale&) = delete;
        std::locale mPrevious;
    };
    // The operand is paired with a small matrix because two numbers cannot be paired. The operand
    // passes to impl, while x stays with the lambda and is deleted here after the name has been
    // copied out.
    const auto name = [](GenVarAny* operand) {
        GenVarAny* x = NewGenAnyM(Make({{1, 2}}, {"x"}));
        const GenVarAnyImpl impl(operand, x);
        std::string strName = impl.GetName(1);
        DeleteGenAny(x);
        return strName;
    };
    const struct
    {
        int value;
        const char* grouped;
        const char* classic;
    } cases[] = {
        {999, "999", "999"},
        {1000, "1,000", "1000"},
        {1234567, "1,234,567", "1234567"},
        {-1000, "-1,000", "-1000"},
    };
    {
        // The locale takes charge of the facet made with new and deletes it with its last copy, so
        // the test must not.
        const GlobalLocale grouping(std::locale(std::locale::classic(), new Grouping));
        for (const auto& c : cases)
            EXPECT_EQ(c.grouped, name(NewGenAnyI(c.value))) << c.value;
        EXPECT_EQ("1e+06", name(NewGenAnyD(1000000)));
        EXPECT_EQ("1000", name(NewGenAnyD(1000)));
        Plain p(2);
        // The grouping reaches the column names the operators build, not just GetName itself.
        MatrixPtr m(Or(NewGenAnyM(Make({{0, 1}}, {"x"})), NewGenAnyI(1000), p.S()));
        ASSERT_NE(nullptr, m);
        EXPECT_EQ("x OR 1,000", m->mpColumnNames[1]);
    }
    {
        // Set explicitly, so that the result does not depend on the locale the process happens to
        // run under.
        const GlobalLocale classic(std::locale::classic());
        for (const auto& c : cases)
            EXPECT_EQ(c.classic, name(NewGenAnyI(c.value))) << c.value;
    }
}

TEST(FormulaLogic, CellsOfTheOperators)
{
    Plain p(1);
    const struct
    {
        GenVarMatrix* (*f)(void*, void*, void*);
        // A missing cell is not compared as -99: the ordering tests and == give 0, even M == M,
        // and != gives 1. In logic it counts as false and any other nonzero number as true, so -1
        // OR 0 is 1. The remainder keeps the sign of the dividend, and x % 0 is missing.
        float x, y, cell;
        const char* name;
    } cases[] = {
        {Less, M, 5, 0, "x < 5"},
        {Greater, M, 5, 0, "x > 5"},
        {Equal, M, 5, 0, "x == 5"},
        {LessEqual, M, 5, 0, "x <= 5"},
        {GreaterEqual, M, 5, 0, "x >= 5"},
        {NotEqual, M, 5, 1, "x != 5"},
        {Or, M, 5, 1, "x OR 5"},
        {And, M, 5, 0, "x AND 5"},
        {Xor, M, 5, 1, "x XOR 5"},
        {Or, 0, M, 0, "x OR -99"},
        {Xor, 0, M, 0, "x XOR -99"},
        {Or, -1, 0, 1, "x OR 0"},
        {Equal, M, M, 0, "x == -99"},
        {NotEqual, M, M, 1, "x != -99"},
        {Modulo, 7.5f, -2, 1.5f, "x % -2"},
        {Modulo, -7.5f, 2, -1.5f, "x % 2"},
        {Modulo, 3, 0, M, "x % 0"},
        {Less, 1, 2, 1, "x < 2"},
    };
    for (const auto& c : cases) {
        // x goes in as a matrix and y as a number; both are taken over by the operator.
        MatrixPtr m(c.f(NewGenAnyM(Make({{c.x}}, {"x"})), NewGenAnyD(c.y), p.S()));
        ASSERT_NE(nullptr, m) << c.name;
        EXPECT_EQ(c.cell, m->mppColumns[1][1]) << c.name;
        EXPECT_EQ(c.name, m->mpColumnNames[1]);
    }
    // The number may also come first, and the name keeps the operands in the order given.
    MatrixPtr flipped(Less(NewGenAnyD(3), NewGenAnyM(Make({{1}}, {"x"})), p.S()));
    EXPECT_EQ("3 < x", flipped->mpColumnNames[1]);
    // Operands that do not fit make GenVarAnyImpl throw, but the operator returns null and reports
    // the reason instead.
    EXPECT_EQ(nullptr, Less(NewGenAnyM(Make({{1, 2}})), NewGenAnyM(Make({{1}})), p.S()));
    EXPECT_EQ("Number of rows mismatch.", Report(p.mSink));
}

TEST(FormulaLogic, IfChoosesAndSizes)
{
    Plain p(1);
    // A missing or 0 condition takes the third argument: rows 1 and 3 of column 2 are 4 and 6. Row
    // 2, where the condition is -0.5, gives 5. The condition column and the number are widened to
    // three columns, and the three rows come from the operands, as the context has one.
    MatrixPtr m(If(NewGenAnyM(Make({{M, -0.5f, 0}}, {"c"})), NewGenAnyD(5),
                   NewGenAnyM(Make({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})), p.S()));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(3, m->miNumColumns);
    EXPECT_EQ((std::vector<float>{4, 5, 6}), Column(m.get(), 2));
    EXPECT_EQ("IF(c, 5, c2)", m->mpColumnNames[2]);
    // Three columns against two cannot be widened, as only a single column is repeated.
    EXPECT_EQ(nullptr, If(NewGenAnyM(Make({{1, 1}})), NewGenAnyM(Make({{1, 1}, {1, 1}, {1, 1}})),
                          NewGenAnyM(Make({{1, 1}, {1, 1}})), p.S()));
    EXPECT_EQ("Number of columns mismatch.", Report(p.mSink));
}

TEST(FormulaBins, BinsRoundingAndFlags)
{
    Plain p(3);
    // The arguments are the bin asked for and the number of bins; the result is 1 where a value
    // lies in that bin. The upper bound is put slightly above the largest value, so 5 gives 2 x 5
    // / 10.0001, just under 1, and falls in bin 1.
    MatrixPtr one(OneBin(Make({{0, 5, 10}}, {"x"}), 2, 2, p.S()));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ((std::vector<float>{0, 0, 1}), Column(one.get(), 1));
    EXPECT_EQ("bin(x,2,2)", one->mpColumnNames[1]);
    EXPECT_EQ(nullptr, OneBin(Make({{4, 4, 4}}, {"flat"}), 1, 2, p.S()));
    EXPECT_EQ("Bin: Too little variance in flat", Report(p.mSink));
    // A column with no present value is refused like a flat one.
    EXPECT_EQ(nullptr, Bins(Make({{M, M, M}}, {"gone"}), 2, p.S()));
    EXPECT_EQ("Bins: Too little variance in gone", Report(p.mSink));
    // Each input column gives a block of three flag columns, a in 1 to 3 and b in 4 to 6. A
    // missing cell is missing in each column of its block. For a, the value 5 is the largest and
    // lies in bin 3.
    MatrixPtr bins(Bins(Make({{0, 5, M}, {1, 2, 3}}, {"a", "b"}), 3, p.S()));
    ASSERT_NE(nullptr, bins);
    std::vector<std::string> names(bins->mpColumnNames.begin() + 1, bins->mpColumnNames.end());
    EXPECT_EQ(
        (std::vector<std::string>{"bin(a,1,3)", "bin(a,2,3)", "bin(a,3,3)", "bin(b,1,3)", "bin(b,2,3)", "bin(b,3,3)"}),
        names);
    EXPECT_EQ((std::vector<float>{0, 1, M}), Column(bins.get(), 3));
    EXPECT_EQ((std::vector<float>{1, 0, M}), Column(bins.get(), 1));

    // Round and IsNA leave their argument to the caller, unlike the binning functions, so x is
    // deleted here and the rounded matrix keeps its own holder. Halves round away from zero, and
    // -98.7 becomes -99, which IsNA then flags as missing.
    GenVarMatrix* x = Make({{2.5f, -2.5f, -98.7f}}, {"x"});
    MatrixPtr rounded(Round(x, p.S()));
    MatrixPtr flags(IsNA(rounded.get(), p.S()));
    DeleteGenVarMatrix(x);
    EXPECT_EQ((std::vector<float>{3, -3, M}), Column(rounded.get(), 1));
    EXPECT_EQ("Round(x)", rounded->mpColumnNames[1]);
    EXPECT_EQ((std::vector<float>{0, 0, 1}), Column(flags.get(), 1));
    EXPECT_EQ("ISNAN(Round(x))", flags->mpColumnNames[1]);
    MatrixPtr nan(GetNan(p.S()));
    EXPECT_EQ((std::vector<float>{M, M, M}), Column(nan.get(), 1));

    Batch b(4, {1}, {1, 3}, {1, 2}, 2);
    const IntegerSet two{2};
    b.Info().SelectPhase(&two, b.S(), false);
    // The selection leaves out phase 1, so the range of a column would cover only part of the
    // data, and Bins refuses.
    EXPECT_EQ(nullptr, Bins(Make({{1, 2, 3, 4}}), 2, b.S()));
    EXPECT_EQ("The function Bins cannot be applied per phase.", Report(b.mSink));
}

TEST(FormulaBins, RangeStartsAtTwoToThe31stAndRefusesTinySpreads)
{
    Plain p(3);
    // The range search starts from +-2^31: a column entirely above 2^31 keeps
    // lo = 2^31, one entirely below -2^31 keeps hi = -2^31.
    const struct
    {
        // With lo held at 2^31 the middle of the first case is about 3.57e9, so 4e9 is in bin 2;
        // counted from 3e9 it would be in bin 1. The second case mirrors this below -2^31. The
        // spread of 1e-35 in the third is still large enough to be divided.
        std::vector<float> in;
        int bin;
        std::vector<float> out;
    } cases[] = {
        {{3e9f, 4e9f, 5e9f}, 1, {1, 0, 0}},
        {{-5e9f, -3.6e9f, -3e9f}, 2, {0, 0, 1}},
        {{0, 1e-35f, M}, 2, {0, 1, M}},
    };
    for (const auto& c : cases) {
        MatrixPtr m(OneBin(Make({c.in}, {"x"}), c.bin, 2, p.S()));
        ASSERT_NE(nullptr, m) << c.in[0];
        EXPECT_EQ(c.out, Column(m.get(), 1)) << c.in[0];
    }
    // A spread below a hundred times the smallest normal float is too little.
    EXPECT_EQ(nullptr, OneBin(Make({{0, 1e-37f, 0}}, {"tiny"}), 1, 2, p.S()));
    EXPECT_EQ("Bin: Too little variance in tiny", Report(p.mSink));
    // One flat column refuses the whole result, naming that column.
    EXPECT_EQ(nullptr, Bins(Make({{1, 2, 3}, {4, 4, 4}}, {"a", "b"}), 2, p.S()));
    EXPECT_EQ("Bins: Too little variance in b", Report(p.mSink));
}

// A spread far below the values' magnitude: top - lo rounds to hi - lo, and
// the largest value, which belongs to the last bin, would be counted one bin
// beyond it (no bin of Bin's, a column past its block in Bins).
TEST(FormulaBins, TheLargestValueStaysInTheLastBin)
{
    Plain p(3);
    // The spread is 1 at a magnitude of a million. With no margin left above the largest value,
    // the middle one gives 2 x 0.5 / 1 = 1 and lies in bin 2, unlike the 5 of the range 0 to 10,
    // which stays in bin 1.
    const std::vector<float> in{1000000, 1000001, 1000000.5f};
    MatrixPtr bins(Bins(Make({in, {0, 1, 2}}, {"a", "b"}), 2, p.S()));
    ASSERT_NE(nullptr, bins);
    // Two columns of two bins each. Column 3 is the first bin of b, the place a value counted past
    // a's last bin would touch, so its exact content is checked as well.
    ASSERT_EQ(4, bins->miNumColumns);
    EXPECT_EQ((std::vector<float>{1, 0, 0}), Column(bins.get(), 1));
    EXPECT_EQ((std::vector<float>{0, 1, 1}), Column(bins.get(), 2));
    EXPECT_EQ((std::vector<float>{1, 1, 0}), Column(bins.get(), 3));
    MatrixPtr last(OneBin(Make({in}, {"a"}), 2, 2, p.S()));
    ASSERT_NE(nullptr, last);
    EXPECT_EQ((std::vector<float>{0, 1, 1}), Column(last.get(), 1));
}

// A count below 1: n (x - lo) / (top - lo) is 0 or negative, so the bin is
// trunc of it plus 1 (the last-bin rule only holds a value above a count
// of at least 1).
TEST(FormulaBins, ACountBelowOneGivesTheBinOfTheFormula)
{
    Plain p(3);
    const struct
    {
        int bin;
        int count;
        std::vector<float> out;
    } cases[] = {
        // 0 x anything: every value is in bin 1.
        {1, 0, {1, 1, 1, M}},
        {0, 0, {0, 0, 0, M}},
        // -2 x (0, 5, 10) / 10.0001: 0, -0.99999, -1.99998, truncated
        // toward zero and plus 1: bins 1, 1, 0.
        {1, -2, {1, 1, 0, M}},
        {0, -2, {0, 0, 1, M}},
    };
    for (const auto& c : cases) {
        // The fourth row is missing and stays so whatever the count. The matrix, not the three-row
        // context, sets the number of rows.
        MatrixPtr m(OneBin(Make({{0, 5, 10, M}}, {"x"}), c.bin, c.count, p.S()));
        ASSERT_NE(nullptr, m) << c.bin << ", " << c.count;
        EXPECT_EQ(c.out, Column(m.get(), 1)) << c.bin << ", " << c.count;
    }
}

TEST(FormulaBins, PerPhaseRefusalOnlyForAPartialSelection)
{
    const IntegerSet two{2};
    const IntegerSet both{1, 2};
    Batch some(4, {1}, {1, 3}, {1, 2}, 2);
    // One phase of two is chosen, which is partial, so the binning is refused.
    some.Info().SelectPhase(&two, some.S(), false);
    EXPECT_EQ(nullptr, OneBin(Make({{1, 2, 3, 4}}), 1, 2, some.S()));
    EXPECT_EQ("The function Bin cannot be applied per phase.", Report(some.mSink));
    Batch all(4, {1}, {1, 3}, {1, 2}, 2);
    // Naming all the phases is the same as making no choice, and binning is allowed. The values 1
    // to 4 in two bins give 2 x 1 / 3 for the value 2, bin 1, and 2 x 2 / 3 for the value 3, bin
    // 2.
    all.Info().SelectPhase(&both, all.S(), false);
    MatrixPtr one(OneBin(Make({{1, 2, 3, 4}}), 1, 2, all.S()));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ((std::vector<float>{1, 1, 0, 0}), Column(one.get(), 1));
    MatrixPtr bins(Bins(Make({{1, 2, 3, 4}}), 2, all.S()));
    ASSERT_NE(nullptr, bins);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 1}), Column(bins.get(), 2));
}

TEST(FormulaTimeSeries, LagsDifferencesShiftsAndNorms)
{
    Plain p(5);
    const struct
    {
        int (*f)(GenVarMatrix*, void*);
        // A positive lag looks back, a negative one ahead, and one longer than the data leaves
        // nothing. Shift subtracts the first value, so a first value of 0 changes nothing and a
        // missing one makes the whole run missing. Norm maps the smallest value to 0 and the
        // largest to 1, and a flat column to 0.
        std::vector<float> in, out;
        // For Delta the third argument chooses between two names: 1 gives "Diff1(x)", 0 gives
        // "Delta(x,lag)".
        const char* name;
    } cases[] = {
        {[](GenVarMatrix* m, void* s) { return LagMatrix(m, Set({2}), s); },
         {1, 2, 3, 4, 5},
         {M, M, 1, 2, 3},
         "Lag(x,2)"},
        {[](GenVarMatrix* m, void* s) { return LagMatrix(m, Set({-2}), s); },
         {1, 2, 3, 4, 5},
         {3, 4, 5, M, M},
         "Lag(x,-2)"},
        {[](GenVarMatrix* m, void* s) { return LagMatrix(m, Set({7}), s); },
         {1, 2, 3, 4, 5},
         {M, M, M, M, M},
         "Lag(x,7)"},
        {[](GenVarMatrix* m, void* s) { return Delta(m, Set({1}), 1, s); },
         {1, 3, M, 10, 11},
         {M, 2, M, M, 1},
         "Diff1(x)"},
        {[](GenVarMatrix* m, void* s) { return Delta(m, Set({0}), 0, s); },
         {5, M, 1, 1, 1},
         {0, M, 0, 0, 0},
         "Delta(x,0)"},
        {[](GenVarMatrix* m, void* s) { return Delta(m, Set({-1}), 0, s); },
         {1, 3, 6, 6, 6},
         {-2, -3, 0, 0, M},
         "Delta(x,-1)"},
        {Shift, {2, 5, M, 3, 2}, {0, 3, M, 1, 0}, "Shift(x)"},
        {Shift, {0, 5, M, 3, 2}, {0, 5, M, 3, 2}, "Shift(x)"},
        {Shift, {M, 5, M, 3, 2}, {M, M, M, M, M}, "Shift(x)"},
        {Normalize, {2, 4, 6, M, 4}, {0, 0.5f, 1, M, 0.5f}, "Norm(x)"},
        {Normalize, {7, 7, 7, 7, 7}, {0, 0, 0, 0, 0}, "Norm(x)"},
    };
    for (const auto& c : cases) {
        MatrixPtr m(Make({c.in}, {"x"}));
        ASSERT_EQ(1, c.f(m.get(), p.S())) << c.name;
        EXPECT_EQ(c.out, Column(m.get(), 1)) << c.name;
        EXPECT_EQ(c.name, m->mpColumnNames[1]);
    }
    MatrixPtr ab(Make({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}, {"a", "b"}));
    // The matrix grows in place to one column per input column and lag. The lags come out
    // ascending, although the set was written as 2, 1, so column 4 is b with lag 2.
    ASSERT_EQ(1, LagMatrix(ab.get(), Set({2, 1}), p.S()));
    std::vector<std::string> names(ab->mpColumnNames.begin() + 1, ab->mpColumnNames.end());
    EXPECT_EQ((std::vector<std::string>{"Lag(a,1)", "Lag(a,2)", "Lag(b,1)", "Lag(b,2)"}), names);
    EXPECT_EQ((std::vector<float>{M, M, 6, 7, 8}), Column(ab.get(), 4));

    // A lag does not reach back over a batch border: row 4 is missing and does not take the 3 of
    // row 3.
    Batch b(6, {1, 4}, {1, 4}, {0, 0}, 0);
    MatrixPtr batches(Make({{1, 2, 3, 10, 20, 30}}));
    LagMatrix(batches.get(), Set({1}), b.S());
    EXPECT_EQ((std::vector<float>{M, 1, 2, M, 10, 20}), Column(batches.get(), 1));

    // A lag set whose column count no int holds fails before allocating:
    // 2^19 lags of 2^13 columns.
    Plain big(1);
    // 2^19 lags of 2^13 columns make 2^32 columns, which would wrap to 0 in 32 bits. The product
    // has to be formed and checked in a wider type before any memory is requested.
    IntegerSet* many = CreateSetRange(1, 1 << 19, big.S());
    ASSERT_NE(nullptr, many);
    // The matrix and the lag set both pass to LagMatrix, so it has to release them on this early
    // failure too.
    EXPECT_EQ(0, LagMatrix(Make(std::vector<std::vector<float>>(1 << 13, std::vector<float>{1})), many, big.S()));
    EXPECT_EQ("The result would have too many values: it would have 1 rows and 4294967296 columns, and a result "
              "holds at most 2147483647 of each.",
              Report(big.mSink));
}

// A first value that is not a number is no missing value and not nearly 0:
// every present value of the segment becomes value - NaN.
TEST(FormulaTimeSeries, ShiftByAFirstValueThatIsNotANumber)
{
    Plain p(4);
    MatrixPtr m(Make({{std::nanf(""), 5, M, 7}}));
    ASSERT_EQ(1, Shift(m.get(), p.S()));
    // Checked cell by cell, since NaN is unequal to itself and comparing whole vectors could never
    // succeed.
    const std::vector<float> out = Column(m.get(), 1);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(M, out[2]);
    EXPECT_TRUE(std::isnan(out[3]));
}

TEST(FormulaTimeSeries, OnlyTheSelectedPhasesChange)
{
    // One batch of two phases, rows 1-3 in phase 1 and rows 4-6 in phase 2;
    // phase 2 alone is selected.
    const IntegerSet two{2};
    // Each call gets a fresh context and matrix, as the functions write in place and the selection
    // belongs to the context.
    const auto run = [&](auto&& f) {
        Batch b(6, {1}, {1, 4}, {1, 2}, 2);
        EXPECT_TRUE(b.Info().SelectPhase(&two, b.S(), false));
        MatrixPtr m(Make({{1, 2, 3, 10, 20, 40}}, {"x"}));
        EXPECT_EQ(1, f(m.get(), b.S()));
        return Column(m.get(), 1);
    };
    // The unselected run keeps its values under Lag, Delta and EWMA.
    EXPECT_EQ((std::vector<float>{1, 2, 3, M, 10, 20}),
              run([](GenVarMatrix* m, void* s) { return LagMatrix(m, Set({1}), s); }));
    // The differences 20 - 10 and 40 - 20 happen to equal the lagged values above. In both cases
    // row 4 is missing, because the phase border stops the look back even within one batch.
    EXPECT_EQ((std::vector<float>{1, 2, 3, M, 10, 20}),
              run([](GenVarMatrix* m, void* s) { return Delta(m, Set({1}), 1, s); }));
    const std::vector<float> ewma = run([](GenVarMatrix* m, void* s) { return GetEWMA(m, 1, s, 0, 0.5f); });
    EXPECT_EQ((std::vector<float>(ewma.begin(), ewma.begin() + 3)), (std::vector<float>{1, 2, 3}));
    // Row 5 must have been smoothed away from its input 20; otherwise a function that changed
    // nothing would pass the check on rows 1 to 3.
    EXPECT_NE(ewma[4], 20.0f);
    // Shift and Norm leave the unselected observations untouched.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 0, 10, 30}), run(Shift));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 0, 1.0f / 3, 1}), run(Normalize));
}

TEST(FormulaTimeSeries, Ewma)
{
    Plain p(3);
    MatrixPtr gone(Make({{M, M, M}}, {"x"}));
    // A weight of 0 is within the allowed range, and a column with no present value stays missing.
    // The fourth argument 1 gives the name "EWMAp".
    ASSERT_EQ(1, GetEWMA(gone.get(), 1, p.S(), 1, 0));
    EXPECT_EQ((std::vector<float>{M, M, M}), Column(gone.get(), 1));
    EXPECT_EQ("EWMAp(x, 0)", gone->mpColumnNames[1]);
    EXPECT_EQ(0, GetEWMA(Make({{1, 2, 3}}), 1, p.S(), 1, 1.5f));
    EXPECT_EQ("The second parameter (lambda) in EWMA must be a value between 0 and 1.", Report(p.mSink));
    // The second argument is the subgroup size, and any size but 1 is refused.
    EXPECT_EQ(0, GetEWMA(Make({{1, 2, 3}}), 2, p.S(), 0, 0.5f));
    EXPECT_EQ("The subgroup size in EWMA must be a equal to 1.", Report(p.mSink));

    Plain none(0);
    // Without rows there is no first group of observations to start from, so EWMA reports an
    // error. LagMatrix below accepts the same empty shape, returns 1 and still renames the column.
    EXPECT_EQ(0, GetEWMA(NewGenVarMatrix(0, 1), 1, none.S(), 1, 0.2f));
    EXPECT_EQ("Internal Error in EMWA: GetObservationGroupStartAndEnd() failed.", Report(none.mSink));
    MatrixPtr named(NewGenVarMatrix(0, 1));
    named->mpColumnNames[1] = "x";
    EXPECT_EQ(1, LagMatrix(named.get(), Set({1}), none.S()));
    EXPECT_EQ("Lag(x,1)", named->mpColumnNames[1]);
}
