// Column identifiers: construction per kind, the project link, comparability
// of kinds, names and values under aliases.
#include <gtest/gtest.h>

#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "utl/Precondition.h"

namespace
{
// Each test gets its own project. Since p is its only owner, a test can end the project's life
// with p.reset() while column identifiers built on it still exist.
class ColumnIDsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = TableTestProject::Make();
        // String k of a row is its name under alias k, so the secondary series here must match the
        // lists below in number and order: variable 101 is "v1" under alias 1 and "s1" under alias
        // 2, and observation 201 is "q1" under alias 3.
        p->mVariables.AddSecondaryID("Second");
        p->AddVariable(101, {"v1", "s1"});
        p->AddVariable(102, {"v2", "s2"});
        p->mObservations.AddSecondaryID("ObsSecond");
        p->mObservations.AddSecondaryID("ObsThird");
        p->AddObservationWithID(201, {"o1", "p1", "q1"});
        p->AddObservationWithID(202, {"o2", "p2", "q2"});
    }
    std::shared_ptr<TableTestProject> p;
};

// Column k, counted from 1, gets texts[k - 1] as its name. The kind is passed on unchanged, so the
// same helper builds String and BatchStr columns.
ColumnIDs Texts(const TableTestProject& project, std::vector<std::string> texts,
                ColumnIDs::Source eSource = ColumnIDs::String)
{
    return ColumnIDs(NCStringVector(texts), "Header", project, eSource, 0);
}
} // namespace

TEST_F(ColumnIDsTest, DefaultIsAnUndefinedSelectionObjectWithoutColumns)
{
    ColumnIDs ids;
    EXPECT_EQ(ids.GetSource(), ColumnIDs::Undefined);
    EXPECT_EQ(ids.Size(), 0);
    EXPECT_TRUE(ids.IsSelectionObject());
    EXPECT_TRUE(ids.IsAscending());
    EXPECT_TRUE(ids.GetUsedAliases().empty());
    // One class for zero columns breaks the precondition. Two classes for two columns are accepted
    // in CopiesSharePayloadsAndCopyClassesDeeply.
    NCIntVector classes{1};
    EXPECT_THROW(ids.SetClasses(&classes), PreconditionViolation);
    // Without block numbers every column is in block 2.
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({101, 102}), *p, std::vector<int>{1});
    EXPECT_EQ(vars.GetBlock(1), 2);
    EXPECT_EQ(vars.GetBlock(2), 2);
}

TEST_F(ColumnIDsTest, AliasesAndBatchFlagComeFromTheModelContainer)
{
    // The first list comes back as the aliases of variable columns, {1, 2}, the second as those of
    // observation columns, {1, 3}.
    p->AddModel(3, 0x20, {1, 2}, {1, 3});
    const ColumnIDs obs(ColumnIDs::ObsDS, UIDs({201}), *p, 3);
    EXPECT_EQ(obs.GetUsedAliases(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(obs.IsBatchData());
    // The second argument is a position in the used aliases, not an alias: position 2 of {1, 3} is
    // alias 3, hence "q1". With the explicit list {2} below, position 1 is alias 2, hence "p1".
    EXPECT_EQ(obs.GetName(1, 2), "q1");

    const ColumnIDs obsExplicit(ColumnIDs::ObsDS, UIDs({201}), *p, 3, std::vector<int>{2});
    EXPECT_EQ(obsExplicit.GetUsedAliases(), (std::vector<int>{2}));
    EXPECT_EQ(obsExplicit.GetName(1, 1), "p1");

    // Explicit aliases are taken for observations only.
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({101}), *p, 3, std::vector<int>{2});
    EXPECT_EQ(vars.GetUsedAliases(), (std::vector<int>{1, 2}));

    // Without a container the columns are named in the primary series.
    const ColumnIDs noContainer(ColumnIDs::VarDS, UIDs({101}), *p, 9);
    EXPECT_EQ(noContainer.GetUsedAliases(), (std::vector<int>{1}));
    EXPECT_FALSE(noContainer.IsBatchData());
}

TEST_F(ColumnIDsTest, ConstructorsRefuseKindsTheyDoNotMake)
{
    // One text is a valid payload, so the refusal comes from the kind Float. The next line has a
    // fitting kind and fails on the null header alone.
    EXPECT_THROW(ColumnIDs(NCStringVector(1), "h", *p, ColumnIDs::Float, 0), PreconditionViolation);
    EXPECT_THROW(ColumnIDs(NCStringVector(1), nullptr, *p, ColumnIDs::String, 0), PreconditionViolation);
    EXPECT_THROW(ColumnIDs(ColumnIDs::Component, UIDs({1}), *p, std::vector<int>{1}), PreconditionViolation);
    // ObsDS is a kind this constructor does make; the empty alias list is what it refuses. That ID
    // 1 is unknown does not matter, as unknown IDs are accepted and merely get substitute names.
    EXPECT_THROW(ColumnIDs(ColumnIDs::ObsDS, UIDs({1}), *p, std::vector<int>{}), PreconditionViolation);
    EXPECT_THROW(ColumnIDs(ColumnIDs::Component, UIDs({1}), *p, 0), PreconditionViolation);
}

TEST_F(ColumnIDsTest, AlignedAliasesFollowThePhaseIterationSeries)
{
    p->AddModel(2, 0x20, {1}, {1});
    const ColumnIDs::AlignmentVector objects{ColumnIDs::AlignmentObject(1, 0.5f, {"B1"}, 0)};
    const ColumnIDs without(objects, *p, true, 2, 0, nullptr);
    EXPECT_EQ(without.GetUsedAliases(), (std::vector<int>{1}));
    EXPECT_EQ(without.GetHeader(), "Time/Maturity");
    EXPECT_TRUE(without.IsBatchData());

    // The object above has to be built before this call. Both get equal arguments, so only the
    // project's state can account for the second alias.
    p->mObservations.SetRawPhaseIterationID(3);
    const ColumnIDs with(objects, *p, true, 2, 0, nullptr);
    EXPECT_EQ(with.GetUsedAliases(), (std::vector<int>{1, 2}));
    // Neither a model nor a dataset: no second alias.
    const ColumnIDs neither(objects, *p, true, 0, 0, nullptr);
    EXPECT_EQ(neither.GetUsedAliases(), (std::vector<int>{1}));
}

TEST_F(ColumnIDsTest, ComparableKindsAreNotSymmetric)
{
    using S = ColumnIDs::Source;
    struct Case
    {
        // a receives the call and b is its argument, which is why a pair and its reverse are
        // separate rows.
        S a, b;
        bool expected;
    };
    // Both sides of {VarDS, VarDS} are built from the same variable 101 and still compare false,
    // so the kinds decide here and not the contents.
    const std::vector<Case> cases{
        {S::ColumnTerm, S::VarDS, true},     {S::VarDS, S::ColumnTerm, false}, {S::VarDS, S::VarDS, false},
        {S::Undefined, S::Undefined, false}, {S::ObsDS, S::BatchStr, true},    {S::BatchStr, S::ObsDS, true},
        {S::Aligned, S::BatchStr, true},     {S::BatchStr, S::Aligned, true},  {S::String, S::String, true},
        {S::String, S::BatchStr, false},     {S::Float, S::Float, true},       {S::ObsDS, S::VarDS, false},
    };
    // Kinds set through streaming-free means: the default object and Clear
    // give Undefined; the others are built directly.
    const auto make = [&](S s) -> ColumnIDs {
        // String and BatchStr take the default branch. A new row whose kind the text constructor
        // refuses, such as Component, needs a case of its own.
        switch (s) {
        case S::VarDS:
            return ColumnIDs(S::VarDS, UIDs({101}), *p, std::vector<int>{1});
        case S::ObsDS:
            return ColumnIDs(S::ObsDS, UIDs({201}), *p, std::vector<int>{1});
        case S::ColumnTerm:
            return ColumnIDs(ColumnTerms(), *p, 0);
        case S::Aligned:
            return ColumnIDs(ColumnIDs::AlignmentVector{}, *p, true, 0, 0, nullptr);
        case S::Float:
            return ColumnIDs(NCFloatVector(1), "h", *p, S::Float, 0, nullptr);
        case S::Undefined:
            return ColumnIDs(*p);
        default:
            return Texts(*p, {"x"}, s);
        }
    };
    // The kinds are streamed because the rows share one assertion; without them a failure would
    // not tell which pair broke.
    for (const Case& c : cases)
        EXPECT_EQ(make(c.a).IsEqualColumnIDs(make(c.b)), c.expected) << c.a << " " << c.b;
}

TEST_F(ColumnIDsTest, AssignmentAcrossLiveProjectsThrowsAndAdoptsWhenTheTargetsProjectIsGone)
{
    auto q = TableTestProject::Make();
    ColumnIDs target = Texts(*p, {"a"});
    const ColumnIDs other = Texts(*q, {"b", "c"});
    try {
        target = other;
        FAIL() << "no exception";
    } catch (const NCInternalError& e) {
        EXPECT_NE(e.Why(std::locale::classic()).find("ColumnIDs::operator="), std::string::npos);
    }
    // The refused assignment must leave the target as it was, still one column named "a".
    EXPECT_EQ(target.Size(), 1);
    EXPECT_EQ(target.GetName(1, 1), "a");

    // This ends the first project, because the target's link does not keep it alive. The very
    // assignment that threw above now succeeds and moves the target to q.
    p.reset();
    target = other;
    EXPECT_EQ(target.GetProject(), q);
    EXPECT_EQ(target.GetName(2, 1), "c");
}

TEST_F(ColumnIDsTest, ClearKeepsHeaderAndAlignmentObjects)
{
    ColumnIDs aligned(ColumnIDs::AlignmentVector{ColumnIDs::AlignmentObject(1, 0.5f, {}, 0)}, *p, false, 0, 0, nullptr);
    aligned.Clear();
    EXPECT_EQ(aligned.GetSource(), ColumnIDs::Undefined);
    EXPECT_EQ(aligned.Size(), 0);
    EXPECT_TRUE(aligned.IsSelectionObject());
    EXPECT_EQ(aligned.GetHeader(), "Time/Maturity");
    // After Clear the size no longer matches the alignment objects: Size() is 0 while the one
    // object is still there.
    EXPECT_EQ(aligned.GetAlignmentObjects().size(), 1u);
    EXPECT_TRUE(aligned.GetUsedAliases().empty());
}

TEST_F(ColumnIDsTest, CopiesSharePayloadsAndCopyClassesDeeply)
{
    ColumnIDs a = Texts(*p, {"x", "y"});
    NCIntVector classes{1, 2};
    a.SetClasses(&classes);
    const ColumnIDs b(a);
    // Equal element addresses prove that the copy uses the same storage; comparing the texts would
    // also pass for a deep copy. For the classes the pointers must differ while the values agree.
    EXPECT_EQ(&a.GetStringIDs()[1], &b.GetStringIDs()[1]);
    EXPECT_NE(a.GetClasses(), b.GetClasses());
    EXPECT_EQ((*b.GetClasses())[2], 2);
}

TEST_F(ColumnIDsTest, AlignedAccessorsRefuseOtherKinds)
{
    const ColumnIDs f(NCFloatVector(1), "h", *p, ColumnIDs::Float, 0, nullptr);
    // Column 1 exists in f, so the accessors fail because of the kind and not the index. All three
    // must give the same text and level.
    for (int iCall = 0; iCall < 3; ++iCall) {
        try {
            if (iCall == 0)
                f.GetAlignmentObject(1);
            else if (iCall == 1)
                f.GetBatches(1);
            else
                f.HasBatch(1, "B1");
            // FAIL() records the failure and returns from the test, so later accessors are not
            // tried once one has not thrown.
            FAIL() << "no exception";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), "Not an aligned vector.");
            EXPECT_EQ(e.GetLevel(), NCError::Level2);
        }
    }
}

// ---- names and values --------------------------------------------------------------------------

TEST_F(ColumnIDsTest, VariableAndObservationNamesUnderAliases)
{
    // The aliases are deliberately out of order: position 1 is alias 2 and position 2 is alias 1.
    // GetName(2, 2) is therefore column 2, variable 101, under alias 1, which gives "v1".
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({102, 101, 999}), *p, std::vector<int>{2, 1});
    EXPECT_EQ(vars.GetName(1, 1), "s2");
    EXPECT_EQ(vars.GetName(2, 2), "v1");
    EXPECT_EQ(vars.GetName(3, 1), ""); // unknown variable
    EXPECT_EQ(*vars.GetNames(1), (std::vector<std::string>{"s2", "s1", ""}));
    EXPECT_EQ(vars.GetIDName(1, false), "Second");

    // An unknown observation is named by its position under alias 1, by 1 otherwise.
    const ColumnIDs obs(ColumnIDs::ObsDS, UIDs({201, 777, 202}), *p, std::vector<int>{1, 2});
    EXPECT_EQ(obs.GetName(2, 1), "2");
    EXPECT_EQ(obs.GetName(2, 2), "1");
    EXPECT_EQ(*obs.GetNames(2), (std::vector<std::string>{"p1", "1", "p2"}));
    EXPECT_EQ(*obs.GetNames(1), (std::vector<std::string>{"o1", "2", "o2"}));
}

TEST_F(ColumnIDsTest, AlignedNamesAndValues)
{
    const ColumnIDs::AlignmentVector objects{ColumnIDs::AlignmentObject(1, 0.25f, {}, 0),
                                             ColumnIDs::AlignmentObject(1, -99.0f, {}, 2)};
    const ColumnIDs ids(objects, *p, true, 0, 0, nullptr);
    // Position 2 is the stored iteration index plus one: 0 reads as "1" and 2 as "3". It answers
    // even though an object built with neither model nor dataset lists only alias 1.
    EXPECT_EQ(ids.GetName(1, 2), "1");
    EXPECT_EQ(ids.GetName(2, 2), "3");
    EXPECT_EQ(ids.GetName(1, 1), "0.25");
    // -99 marks a missing value and is printed as "--", in single names and in lists alike.
    EXPECT_EQ(ids.GetName(2, 1), "--");
    EXPECT_EQ(*ids.GetNames(1), (std::vector<std::string>{"0.25", "--"}));
    EXPECT_EQ(*ids.GetNames(2), (std::vector<std::string>{"1", "3"}));
    EXPECT_FLOAT_EQ(ids.GetFloatValue(1, 1), 0.25f);
    // For values, -1 reads the maturity just as 1 does, 2 gives the iteration number, and 3 gives
    // the missing value -99.
    EXPECT_FLOAT_EQ(ids.GetFloatValue(1, -1), 0.25f);
    EXPECT_FLOAT_EQ(ids.GetFloatValue(2, 2), 3.0f);
    EXPECT_FLOAT_EQ(ids.GetFloatValue(1, 3), -99.0f);
    EXPECT_EQ(ids.GetIDName(1, false), "Time/Maturity");
    EXPECT_EQ(ids.GetIDName(2, false), "Phase iteration index.");
    EXPECT_TRUE(ids.IsIDNumeric(1));
}

TEST_F(ColumnIDsTest, AfterTheProjectIsGoneNamesAreEmptyAndListsNull)
{
    const ColumnIDs texts = Texts(*p, {"a"});
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({101}), *p, std::vector<int>{1});
    p.reset();
    EXPECT_EQ(texts.GetName(1, 1), "");
    // The header is held by the object itself and survives the project. The title of a variable
    // series is looked up in the project, so it is empty below.
    EXPECT_EQ(texts.GetIDName(1, false), "Header");
    // The list is a null pointer here, not an empty list, so callers must test it before
    // dereferencing.
    EXPECT_EQ(texts.GetNames(1), nullptr);
    EXPECT_EQ(vars.GetIDName(1, false), "");
    EXPECT_EQ(vars.GetName(1, 1), "");
    EXPECT_FLOAT_EQ(vars.GetFloatValue(1, 1), -99.0f);
}

TEST_F(ColumnIDsTest, NamesFromDataAreNeverFormats)
{
    // These names hold conversion characters. Used as a format, "50%s" would ask for an argument
    // and "%%" would shrink to "%", so each must come back character for character.
    p->AddVariable(150, {"50%s", "%1%"});
    p->AddObservationWithID(250, {"50%s", "%n%d", "%%"});
    const ColumnIDs vars(ColumnIDs::VarDS, UIDs({150}), *p, std::vector<int>{1, 2});
    EXPECT_EQ(vars.GetName(1, 1), "50%s");
    EXPECT_EQ(vars.GetName(1, 2), "%1%");
    const ColumnIDs obs(ColumnIDs::ObsDS, UIDs({250}), *p, std::vector<int>{1, 2, 3});
    EXPECT_EQ(*obs.GetNames(2), (std::vector<std::string>{"%n%d"}));
    EXPECT_EQ(obs.GetName(1, 3), "%%");
    const ColumnIDs batches = Texts(*p, {"50%s"}, ColumnIDs::BatchStr);
    EXPECT_EQ(batches.GetName(1, 1), "50%s");
    const ColumnIDs header(NCFloatVector(1, 2.0f), "50%s", *p, ColumnIDs::Float, 0, nullptr);
    EXPECT_EQ(header.GetIDName(1, false), "50%s");
}

TEST_F(ColumnIDsTest, FloatNamesPrintWithPercentGAndStreamForm)
{
    NCFloatVector values(4);
    values(1, 0.1f);
    values(2, -99.0f);
    // Six significant digits are kept, so 1234567 becomes "1.23457e+06". The same rounding lets
    // 0.1f print as "0.1" despite its binary error.
    values(3, 1234567.0f);
    values(4, 1e-5f);
    const ColumnIDs ids(values, "Time", *p, ColumnIDs::Float, 0, nullptr);
    EXPECT_EQ(ids.GetName(1, 1), "0.1");
    EXPECT_EQ(ids.GetName(2, 1), "--");
    EXPECT_EQ(ids.GetName(3, 1), "1.23457e+06");
    EXPECT_EQ(ids.GetName(4, 1), "1e-05");
    EXPECT_EQ(*ids.GetNames(3), (std::vector<std::string>{"0.1", "--", "1.23457e+06", "1e-05"}));
    // Float columns have a single series, and the alias position has no effect: 7 here, and 3 and
    // 5 in the neighbouring lines, read the same data as 1.
    EXPECT_FLOAT_EQ(ids.GetFloatValue(4, 7), 1e-5f);
    EXPECT_EQ(ids.GetIDName(5, true), "Time");
}
