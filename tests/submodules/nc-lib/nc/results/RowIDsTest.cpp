// Row identifiers: names made from patterns with the item's current name,
// sharing of entries, appending and decoding.
#include <gtest/gtest.h>

#include <functional>

#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "utl/Precondition.h"

namespace
{
// Every test starts from a fresh project holding variables 101 and 102 and observations 201 and
// 202, with a second name column called "Second" for the variables. The names "50%s" and "%1%"
// look like placeholders on purpose: a name put into a pattern must come out unchanged, so
// formatting the result a second time would break the expectations.
class RowIDsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = TableTestProject::Make();
        p->mVariables.AddSecondaryID("Second");
        p->AddVariable(101, {"v1", "s1"});
        p->AddVariable(102, {"50%s", "%1%"});
        p->AddObservationWithID(201, {"o1"});
        p->AddObservationWithID(202, {"50%s"});
    }
    std::shared_ptr<TableTestProject> p;
};
} // namespace

TEST_F(RowIDsTest, NamesApplyThePatternToTheCurrentName)
{
    // Both rows use the name columns 1 and 2, and the pattern is applied to whichever column is
    // asked for.
    const RowIDs vars(UIDs({101, 102}), RowIDs::VarDS, *p, {1, 2}, "M1.R2VX(%s)", nullptr);
    EXPECT_EQ(vars.GetName(1, 1), "M1.R2VX(v1)");
    EXPECT_EQ(vars.GetName(2, 1), "M1.R2VX(50%s)");
    EXPECT_EQ(vars.GetName(2, 2), "M1.R2VX(%1%)");
    // A pattern passed to the call replaces the stored one for that call only, and "%1%" marks the
    // place of the name just as "%s" does.
    EXPECT_EQ(vars.GetName(1, 1, "PS.%1%"), "PS.v1");
    EXPECT_EQ(vars.GetOriginalName(2, 1), "50%s");
    // Row 3 lies past the two rows and gives an empty name, not an exception.
    EXPECT_EQ(vars.GetName(3, 1), "");
    // The argument of GetNames is the name column, not the row: 2 collects the second name of each
    // row.
    EXPECT_EQ(*vars.GetNames(2), (std::vector<std::string>{"M1.R2VX(s1)", "M1.R2VX(%1%)"}));
    EXPECT_EQ(vars.GetIDName(2, false), "Second");
    EXPECT_EQ(vars.SizeAliases(), 2);

    // Names follow the metadata at the moment they are asked for.
    p->mVariables.GetInfo(101)->SetUserID("renamed", 1, &p->mVariables);
    EXPECT_EQ(vars.GetName(1, 1), "M1.R2VX(renamed)");
}

TEST_F(RowIDsTest, DeletedObservationIsNamedByItsRowNumber)
{
    const RowIDs obs(UIDs({201, 202, 203, 204, 205, 206, 999}), RowIDs::ObsDS, *p, {1}, "PS.%s", nullptr);
    EXPECT_EQ(obs.GetName(2, 1), "PS.50%s");
    // UID 999 stands in row 7, so its name is the position "7", not the UID, and the pattern
    // "PS.%s" is not applied. Asking for name column 2, which this table does not use, gives "1".
    EXPECT_EQ(obs.GetName(7, 1), "7");
    EXPECT_EQ(obs.GetName(7, 2), "1");
    EXPECT_EQ(obs.GetOriginalName(7, 1), "7");
}

TEST_F(RowIDsTest, TimeMaturityAndStringRows)
{
    // This row type takes an empty list of name columns, and its pattern is the whole name. A
    // later SetFormatString has no effect: the name stays and the format string reads back empty.
    RowIDs tm(UIDs({101}), RowIDs::TimeMaturity, *p, {}, "Time/Maturity", nullptr);
    EXPECT_EQ(tm.GetName(1, 1), "Time/Maturity");
    EXPECT_EQ(tm.GetName(1, 1, "Other"), "Other");
    tm.SetFormatString(1, "X");
    EXPECT_EQ(tm.GetName(1, 1), "Time/Maturity");
    EXPECT_STREQ(tm.GetFormatString(1), "");
    EXPECT_EQ(tm.SizeAliases(), 1);
    EXPECT_EQ(tm.GetIDName(1, false), "ID");

    RowIDs texts(NCStringVector(std::vector<std::string>{"abc", "50%s"}), *p, nullptr, nullptr, nullptr);
    EXPECT_EQ(texts.GetName(1, 1), "abc");
    // Text rows have one name, so name column 3 returns the same text as column 1.
    EXPECT_EQ(texts.GetName(2, 3), "50%s");
    texts.SetFormatString(1, "PS.%s");
    EXPECT_EQ(texts.GetName(1, 1), "PS.abc");
    EXPECT_EQ(texts.SizeAliases(), 1);
    EXPECT_STREQ(texts.GetFloatFormat(1), "%g");
    // An empty float format is accepted and reads back as the default "%g".
    texts.GetEntry(1).SetFloatFormat("");
    EXPECT_STREQ(texts.GetFloatFormat(1), "%g");
}

TEST_F(RowIDsTest, CopiesShareEntriesAndAppendDetaches)
{
    RowIDs a("r1", *p);
    const RowIDs b(a);
    // Copying a table copies no entries, so a new name or float format set through one copy shows
    // in the other.
    a.SetName(1, "changed");
    EXPECT_EQ(b.GetName(1, 1), "changed");
    a.GetEntry(1).SetFloatFormat("%.3f");
    EXPECT_STREQ(b.GetFloatFormat(1), "%.3f");

    // Appending must give the table its own list first; otherwise the copy would grow to two rows
    // as well.
    a.Append(RowIDs("r2", *p));
    EXPECT_EQ(a.Size(), 2);
    EXPECT_EQ(b.Size(), 1);
}

TEST_F(RowIDsTest, AppendingVariablesToObservationsMakesTextRows)
{
    RowIDs obs(UIDs({201}), RowIDs::ObsDS, *p, {1}, "%s", nullptr);
    const RowIDs vars(UIDs({101, 102}), RowIDs::VarDS, *p, {2}, "R2(%s)", nullptr);
    // The appended variables become text rows whose names are fixed with their own pattern and
    // name column: 101 under column 2 gives "R2(s1)". The table keeps its observation type and ID
    // label, and the text rows answer the same for any column, as row 3 shows.
    obs.Append(vars);
    EXPECT_EQ(obs.Size(), 3);
    EXPECT_EQ(obs.GetType(), RowIDs::ObsDS);
    EXPECT_EQ(obs.GetName(2, 1), "R2(s1)");
    EXPECT_EQ(obs.GetName(3, 2), "R2(%1%)");
    EXPECT_EQ(obs.GetEntry(3).meType, RowIDs::String);
    EXPECT_EQ(obs.GetIDName(1, false), p->mObservations.GetIDLabelRaw(1));
}

TEST_F(RowIDsTest, AppendMergesFlagsSettingNamesAndAliases)
{
    p->mVariables.AddVariable(
        std::make_unique<QualitativeVariableInfo>("q", 103u, NCStringVector(std::vector<std::string>{"lo", "hi"}), ""),
        nullptr);
    RowIDs texts(NCStringVector(std::vector<std::string>{"t"}), *p, nullptr, nullptr, nullptr);
    const RowIDs vars(UIDs({101, 103}), RowIDs::VarDS, *p, {1, 2}, "%s", nullptr);
    EXPECT_FALSE(vars.IsQualitative(1));
    EXPECT_TRUE(vars.IsQualitative(2));
    // Here the table takes over the variable type. Row 1, a text, gets a false flag, so the flags
    // of variables 101 and 103 move to rows 2 and 3.
    texts.Append(vars);
    EXPECT_EQ(texts.GetType(), RowIDs::VarDS);
    EXPECT_FALSE(texts.IsQualitative(1));
    EXPECT_FALSE(texts.IsQualitative(2));
    EXPECT_TRUE(texts.IsQualitative(3));
    EXPECT_EQ(texts.GetUsedAliases(), (std::vector<int>{1, 2}));

    // The key is the 1-based row and the list holds its setting names in code order. After the
    // append the key has to move from row 1 to row 2, or Decode(2, 2.0f) would find no names.
    const RowIDs::QualNames names{{1, {"first", "second"}}};
    RowIDs coded(NCStringVector(std::vector<std::string>{"code"}), *p, &names, nullptr, nullptr);
    RowIDs head("head", *p);
    head.Append(coded);
    EXPECT_FALSE(head.IsQualitative(1));
    EXPECT_TRUE(head.IsQualitative(2));
    EXPECT_EQ(head.Decode(2, 2.0f), "second");

    // A variable the project does not hold drops the flags.
    const RowIDs unknown(UIDs({103, 999}), RowIDs::VarDS, *p, {1}, "%s", nullptr);
    // Row 1 is the qualitative variable 103; the unknown 999 in row 2 is enough to make it read as
    // not qualitative.
    EXPECT_FALSE(unknown.IsQualitative(1));
}

TEST_F(RowIDsTest, OneRowOfAnotherTableReadsAndDecodesAsThatRow)
{
    p->mVariables.AddVariable(
        std::make_unique<QualitativeVariableInfo>("q", 103u, NCStringVector(std::vector<std::string>{"lo", "hi"}), ""),
        nullptr);
    const RowIDs vars(UIDs({101, 103}), RowIDs::VarDS, *p, {1, 2}, "%s", nullptr);
    // Picking out one row renumbers it to 1, so its flag and decoding must be looked up under the
    // new number. Old row 2 is variable 103, whose code 2 reads "hi".
    const RowIDs second(vars, 2);
    EXPECT_EQ(second.Size(), 1);
    EXPECT_EQ(second.GetName(1, 1), "q");
    EXPECT_TRUE(second.IsQualitative(1));
    EXPECT_EQ(second.Decode(1, 2.0f), "hi");
    EXPECT_FALSE(RowIDs(vars, 1).IsQualitative(1));

    const RowIDs::QualNames names{{2, {"first", "second"}}};
    const RowIDs coded(NCStringVector(std::vector<std::string>{"plain", "code"}), *p, &names, nullptr, nullptr);
    // The setting names are keyed by row 2 in the source and must answer for row 1 here, while row
    // 1 of the source, which has none, must not inherit them.
    const RowIDs code(coded, 2);
    EXPECT_TRUE(code.IsQualitative(1));
    EXPECT_EQ(code.Decode(1, 2.0f), "second");
    const RowIDs plain(coded, 1);
    EXPECT_FALSE(plain.IsQualitative(1));
    EXPECT_EQ(plain.Decode(1, 2.0f), "");
    // The entry itself is shared.
    EXPECT_EQ(&code.GetEntry(1), &coded.GetEntry(2));
}

TEST_F(RowIDsTest, DecodeOfSettingNamesTruncatesAfterAddingATolerance)
{
    const RowIDs::QualNames names{{1, {"first", "second"}}};
    const RowIDs rows(NCStringVector(std::vector<std::string>{"code"}), *p, &names, nullptr, nullptr);
    // The code is the integer part of the value plus a tolerance of roughly 0.00001: 1.999995
    // reaches 2 and gives "second", while 1.99999 falls just short and gives "first". Codes below
    // 1 or past the two names give an empty text.
    const std::vector<std::pair<float, std::string>> cases{
        {2.0f, "second"}, {1.999995f, "second"}, {1.99999f, "first"}, {0.999992f, "first"}, {0.99999f, ""},
        {0.0f, ""},       {-99.0f, ""},          {3.0f, ""}};
    for (const auto& [v, text] : cases)
        EXPECT_EQ(rows.Decode(1, v), text) << v;
    EXPECT_TRUE(rows.IsQualitative(1));
}

TEST_F(RowIDsTest, ConstructorContractsAndBadFloatFormats)
{
    EXPECT_THROW(RowIDs(UIDs({101}), RowIDs::String, *p, {1}, "%s", nullptr), PreconditionViolation);
    EXPECT_THROW(RowIDs(UIDs({101}), RowIDs::VarDS, *p, {}, "%s", nullptr), PreconditionViolation);
    EXPECT_THROW(RowIDs(UIDs({101}), RowIDs::VarDS, *p, {1}, nullptr, nullptr), PreconditionViolation);
    const std::vector<bool> flags{true, false};
    // A decode list of the wrong length names the condition on the list.
    try {
        RowIDs(UIDs({101}), RowIDs::VarDS, *p, {1}, "%s", &flags);
        ADD_FAILURE() << "a decode list of two flags for one ID was taken";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "static_cast<int>(pDecodeTimeVec->size()) == rIDs.Size()");
    }
    RowIDs r("r", *p);
    EXPECT_THROW(r.Reserve(-1), std::length_error);
    // A format needs exactly one floating-point conversion, without length modifier, star or
    // position, and with a limited width and precision. A rejected format must leave the old one
    // in place, so this loop runs while the format is still "%g", before the accepted formats
    // change it.
    for (const char* bad : {"%s", "%n", "%d", "%f %f", "%lf", "%*f", "%1$f", "%100f", "%.100f", "x"}) {
        EXPECT_THROW(r.GetEntry(1).SetFloatFormat(bad), NCError) << bad;
        EXPECT_STREQ(r.GetFloatFormat(1), "%g");
    }
    for (const char* good : {"%.2f", "%g", "%-12.4e", "%% %+08.3G units", "%a"})
        EXPECT_NO_THROW(r.GetEntry(1).SetFloatFormat(good)) << good;
}

// The internal invariants name their conditions and the source name that
// the row identifiers report.
TEST_F(RowIDsTest, InvariantsNameTheirConditionsAndSource)
{
    // Two flags are one too many both for the single UID and for the single term in the cases
    // below.
    const std::vector<bool> two{true, false};
    ColumnTerms terms;
    auto pTerm = std::make_unique<ColumnTerm>(UIDs({101}), static_cast<const NCIntVector*>(nullptr), nullptr);
    terms.AppendTerm(pTerm);
    const struct
    {
        // The calls are stored and run later in the loop, so that each exception is caught beside
        // the condition it should name.
        std::function<void()> call;
        const char* szCondition;
    } cases[] = {
        {[&] { RowIDs(UIDs({101}), RowIDs::String, *p, {1}, "%s", nullptr); },
         "eType == ObsDS || eType == VarDS || eType == TimeMaturity"},
        {[&] { RowIDs(UIDs({101}), RowIDs::VarDS, *p, {}, "%s", nullptr); },
         "!(eType == ObsDS || eType == VarDS) || rUsedAliases.size()"},
        {[&] { RowIDs(UIDs({101}), RowIDs::VarDS, *p, {1}, "%s", &two); },
         "static_cast<int>(pDecodeTimeVec->size()) == rIDs.Size()"},
        {[&] { RowIDs(terms, *p, {1}, "%s", &two); }, "rTerms.Size() == static_cast<int>(pDecodeTimeVec->size())"},
        {[&] {
             // Construction succeeds here; the type value 6 is only refused when the name is asked
             // for.
             RowIDs r("r", *p);
             r.GetEntry(1).meType = static_cast<RowIDs::Type>(6);
             (void)r.GetName(1, 1);
         },
         "Invalid RowID type."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.szCondition;
        } catch (const PreconditionViolation& e) {
            // The condition is compared as a whole text, so rewording a check in the row
            // identifiers means changing its entry here too.
            EXPECT_EQ(e.Condition(), c.szCondition);
            EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/project/RowIDs") << c.szCondition;
        }
    }
}

TEST_F(RowIDsTest, RemoveSubstringFromNamesPrefersThePattern)
{
    // Row 1 takes its prefix from the pattern and row 2 has it in its own text. Removing "M1."
    // turns the first pattern into "%s", which gives "v1", and shortens the second text to "abc".
    RowIDs rows(UIDs({101}), RowIDs::VarDS, *p, {1}, "M1.%s", nullptr);
    rows.Append(RowIDs("M1.abc", *p));
    rows.RemoveSubstringFromNames("M1.");
    EXPECT_EQ(rows.GetName(1, 1), "v1");
    EXPECT_EQ(rows.GetName(2, 1), "abc");
    // Removing an empty substring leaves the names as they are.
    rows.RemoveSubstringFromNames("");
    EXPECT_EQ(rows.GetName(2, 1), "abc");
}
