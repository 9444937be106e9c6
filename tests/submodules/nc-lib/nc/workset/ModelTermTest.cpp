/*
 * Checks how a model term, made of mother variables and optional lags, expands into column terms,
 * one for each combination of qualitative settings, and how it is compared, put into classes and
 * stored. Vars supplies the variables and M builds terms on them. A term fixes its column count
 * when it is built, while GetColumnTerm takes the settings from the variables handed to it, so the
 * two can disagree. The stream tests either write and read a term back or put its bytes together
 * by hand, which reaches older versions and damaged contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "utl/Precondition.h"

namespace kr_test_ModelTermTest
{

namespace
{
// Variables of WorksetTestUtil plus the qualitative H (21) with two settings
// and G4 (22) with four.
std::unique_ptr<NCVariables> Vars()
{
    auto v = wstest::MakeVariables();
    v->AddVariable(
        std::make_unique<QualitativeVariableInfo>("H", 21, NCStringVector(std::vector<std::string>{"x", "y"}), ""),
        nullptr);
    v->AddVariable(std::make_unique<QualitativeVariableInfo>(
                       "G4", 22, NCStringVector(std::vector<std::string>{"p", "q", "r", "s"}), ""),
                   nullptr);
    return v;
}

// An empty list of lags gives a term without lag records. Otherwise there must be one lag for each
// mother, or the constructor throws.
ModelTerm M(std::initializer_list<unsigned int> mothers, std::vector<double> lags, const NCVariables* v)
{
    TermLagInfoVector recs;
    for (double d : lags)
        recs.emplace_back(d);
    const NCUIntVector m(mothers);
    return ModelTerm(&m, recs, v);
}
} // namespace

TEST(ModelTerm, ExpansionLastQualitativeMotherFastest)
{
    const auto v = Vars();
    const ModelTerm gh = M({20, 21}, {}, v.get()); // Grade (3 settings) * H (2)
    ASSERT_EQ(gh.GetNumExpandedColumns(), 6);
    // The column number is (Grade setting - 1) * 2 + H setting. Column 4 therefore has settings 2
    // and 2, which the name check below shows as Grade(B)*H(y).
    const unsigned int expect[6][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    for (int i = 1; i <= 6; ++i) {
        const auto t = gh.GetColumnTerm(i, v.get());
        ASSERT_TRUE(t->IsQualitative());
        EXPECT_EQ((*t->GetQualSettings())[1], expect[i - 1][0]) << i;
        EXPECT_EQ((*t->GetQualSettings())[2], expect[i - 1][1]) << i;
    }
    EXPECT_EQ(gh.GetColumnTerm(4, v.get())->GetPrimaryName(v.get()), "Grade(B)*H(y)");
    // Column 7 would need a fourth Grade, so it is refused.
    EXPECT_THROW(gh.GetColumnTerm(7, v.get()), PreconditionViolation);

    const ModelTerm xg = M({1, 22}, {}, v.get());
    // A quantitative mother does not multiply the count: 1 * 4 = 4 columns, and column 3 carries
    // the third setting of G4.
    EXPECT_EQ(xg.GetNumExpandedColumns(), 4);
    EXPECT_EQ(xg.GetColumnTerm(3, v.get())->GetPrimaryName(v.get()), "A*G4(r)");

    const ModelTerm plain = M({1, 2}, {0, 2}, v.get());
    EXPECT_EQ(plain.GetNumExpandedColumns(), 1);
    EXPECT_EQ(*plain.GetColumnTerm(1, v.get()), wstest::Term({1, 2}, {0, 2}));
    // A lag of 0 is left out of the name; only the lag 2 of B shows.
    EXPECT_EQ(plain.GetPrimaryUserID(v.get()), "A*B.L2");
    EXPECT_EQ(plain.GetUserID(v.get(), {1}, 2), "*.L2");
    EXPECT_EQ(gh.GetPrimaryUserID(v.get()), "Grade*H");

    // from a column term with settings: no settings, columns counted from the variables
    const ModelTerm fromColumn(wstest::Term({20}, {}, {2}), v.get());
    EXPECT_EQ(fromColumn.GetNumExpandedColumns(), 3);
    // Settings do not count in this comparison, so a column term with setting 2 still matches. A
    // differing lag does count.
    EXPECT_TRUE(fromColumn.HasSameMothersAndLags(wstest::Term({20}, {}, {2})));
    EXPECT_FALSE(fromColumn.HasSameMothersAndLags(wstest::Term({20}, {1})));
    EXPECT_FALSE(fromColumn.HasSameMothersAndLags(ColumnTerm()));

    const NCUIntVector two{1, 2};
    const NCIntVector one{1};
    // One lag for two mothers is refused by both constructors, the one taking integers and the one
    // taking records.
    EXPECT_THROW(ModelTerm(&two, &one, v.get()), PreconditionViolation);
    const TermLagInfoVector recs{TermLagInfo(1.0)};
    EXPECT_THROW(ModelTerm(&two, recs, v.get()), PreconditionViolation);
}

// A qualitative variable without settings expands into no column, alone, in
// a cross term, or as the model term of a column term.
TEST(ModelTerm, AQualitativeMotherWithoutSettingsCountsNoColumn)
{
    const auto v = Vars();
    v->AddVariable(std::make_unique<QualitativeVariableInfo>("Q0", 23, NCStringVector(), ""), nullptr);
    EXPECT_EQ(M({23}, {}, v.get()).GetNumExpandedColumns(), 0);
    EXPECT_EQ(M({23, 21}, {}, v.get()).GetNumExpandedColumns(), 0); // Q0 * H (two settings)
    // A quantitative mother and a lag do not change the result: a factor of 0 leaves no column.
    EXPECT_EQ(M({1, 23}, {0, 2}, v.get()).GetNumExpandedColumns(), 0);
    EXPECT_EQ(ModelTerm(wstest::Term({23}), v.get()).GetNumExpandedColumns(), 0);
    // With no columns even index 1 is out of range.
    EXPECT_THROW(M({23}, {}, v.get()).GetColumnTerm(1, v.get()), PreconditionViolation);
}

// A term whose count was fixed while a mother had settings keeps it; where
// the variables then give that mother none, it stays at setting 0 and the
// other mothers expand as before.
TEST(ModelTerm, AMotherWithoutSettingsInTheVariablesIsNotExpanded)
{
    const auto before = Vars();
    before->AddVariable(
        std::make_unique<QualitativeVariableInfo>("Q", 23, NCStringVector(std::vector<std::string>{"a", "b"}), ""),
        nullptr);
    // The count 2 * 2 = 4 is fixed here, while Q still has two settings.
    const ModelTerm qh = M({23, 21}, {}, before.get()); // Q (two settings) * H (two)
    ASSERT_EQ(qh.GetNumExpandedColumns(), 4);
    const auto after = Vars();
    after->AddVariable(std::make_unique<QualitativeVariableInfo>("Q", 23, NCStringVector(), ""), nullptr);
    // With Q held at 0 only H varies, so columns 1 and 3 are alike, as are 2 and 4.
    const unsigned int h[4] = {1, 2, 1, 2};
    for (int i = 1; i <= 4; ++i) {
        const auto t = qh.GetColumnTerm(i, after.get());
        ASSERT_TRUE(t->IsQualitative()) << i;
        EXPECT_EQ((*t->GetQualSettings())[1], 0u) << i;
        EXPECT_EQ((*t->GetQualSettings())[2], h[i - 1]) << i;
    }
    // Setting 0 is no setting, so Q appears without brackets.
    EXPECT_EQ(qh.GetColumnTerm(2, after.get())->GetPrimaryName(after.get()), "Q*H(y)");
}

TEST(ModelTerm, OrderEqualityAndClasses)
{
    const auto v = Vars();
    ModelTerm a = M({1}, {}, v.get()), b = M({1}, {}, v.get());
    a.SetClass(3);
    b.SetClass(2);
    // Equality ignores classes but the order uses them, so a equals b and b is still less than a.
    // A sorted container therefore keeps both; CompLessWithoutClasses is the order that agrees
    // with equality.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a.CompLessWithoutClasses(b) || b.CompLessWithoutClasses(a));
    const ModelTerm none = M({1}, {}, v.get());
    // A term without classes comes before one with a class.
    EXPECT_TRUE(none < b);
    EXPECT_TRUE(M({1}, {}, v.get()) < M({1}, {1}, v.get()));
    // The number of mothers decides before their identifiers: one mother 99 comes before the two
    // mothers 1 and 1.
    EXPECT_TRUE(M({99}, {}, v.get()) < M({1, 1}, {}, v.get()));

    ModelTerm c = none;
    // Setting class 0 leaves the set empty. Such a term belongs to whatever class is asked for,
    // and it counts as explicitly in class 0.
    c.SetClass(0);
    EXPECT_TRUE(c.GetClasses().empty());
    EXPECT_TRUE(c.BelongsToClass(5));
    EXPECT_TRUE(c.ExplicitelyBelongsToClass(0));
    // Adding 0 does store it, unlike setting it. The term still belongs to class 7, but not
    // explicitly.
    c.AddClass(0);
    EXPECT_EQ(c.GetClasses(), (std::set<int>{0}));
    EXPECT_TRUE(c.BelongsToClass(7));
    EXPECT_TRUE(c.ExplicitelyBelongsToClass(0));
    EXPECT_FALSE(c.ExplicitelyBelongsToClass(7));
    // Class 0 cannot be combined with another class, so 4 is refused once 0 is stored.
    EXPECT_THROW(c.AddClass(4), PreconditionViolation);
    ModelTerm d = none;
    d.SetClass(2);
    // A term with a class of its own is no longer in class 0, explicitly or not.
    EXPECT_FALSE(d.ExplicitelyBelongsToClass(0));
    EXPECT_FALSE(d.BelongsToClass(0));
    EXPECT_TRUE(d.BelongsToClass(2));

    ModelTerm lagged = M({1}, {2}, v.get());
    lagged.SetClass(4);
    // The true drops the lags and keeps the classes. As equality ignores classes, these are
    // checked separately.
    const ModelTerm dropped(lagged, true);
    EXPECT_EQ(dropped, M({1}, {}, v.get()));
    EXPECT_EQ(dropped.GetClasses(), (std::set<int>{4}));
    EXPECT_EQ(dropped.GetNumExpandedColumns(), 1);
}

TEST(ModelTerm, StreamVersions)
{
    const auto v = Vars();
    ModelTerm t = M({20, 1}, {0, 3}, v.get());
    t.AddClass(2);
    t.AddClass(5);
    ModelTerm back;
    const auto [first, second] = wstest::WriteReadWrite(t, back);
    EXPECT_EQ(first, second);
    // Compared by order in both directions because equality would not notice lost classes.
    EXPECT_FALSE(back < t || t < back);
    // Versions 2 and 5 lie on either side of those the tests read, 3 and 4, and are turned down
    // with false.
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "MT", 2)));
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "MT", 5)));

    // Builds a version 3 term by hand: mothers in slot 0, a flag in slot 1, integer lags in slot
    // 2, the column count in slot 3 and the classes in slot 4. A null pointer leaves out the lags.
    auto v3 = [](bool bFlag, const NCIntVector* pLags) {
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 3, "MT");
        UStreamBase().UStreamableStartWrite(os);
        OutputStreamDirectory dir(os, 5);
        WriteToStreamDir(NCUIntVector{1, 2}, dir, 0);
        if (bFlag)
            WriteToStreamDir(std::uint8_t(1), dir, 1);
        if (pLags)
            WriteToStreamDir(*pLags, dir, 2);
        WriteToStreamDir(std::int32_t(1), dir, 3);
        WriteToStreamDir(std::set<std::int32_t>{}, dir, 4);
        dir.Close();
        return os.str();
    };
    const NCIntVector lags{0, 2};
    ASSERT_TRUE(wstest::ReadBytes(back, v3(true, &lags)));
    EXPECT_EQ(back, M({1, 2}, {0, 2}, v.get()));
    // Lags without the flag in slot 1 make the read return false.
    EXPECT_FALSE(wstest::ReadBytes(back, v3(false, &lags)));
    // Every integer lag is read, however large.
    const NCIntVector far{0, 2000000000};
    ASSERT_TRUE(wstest::ReadBytes(back, v3(true, &far)));
    EXPECT_EQ(back.GetLag(2).mdLag, 2.0e9);
    const NCIntVector shortLags{2};
    // A single lag for two mothers is damage in the contents, and that throws.
    EXPECT_THROW(wstest::ReadBytes(back, v3(true, &shortLags)), NCError);
}
// A stored lag of any finite size reads back as it was written: a dynamic
// lag in milliseconds passes a thousand million within two weeks. A lag that
// is not a number, or infinite, is refused where it is read.
TEST(ModelTerm, EveryFiniteStoredLagReadsBack)
{
    const auto v = Vars();
    const NCUIntVector mothers{1};
    for (const double d : {2.0e9, -2.1e9, 4.0e12, 1.0e300, -1.0e300}) {
        // Each lag is tried without a time variable and with variable 2 as one, since both kinds
        // of record must keep their number.
        for (const unsigned int uTime : {UNIQUEID_UNKNOWN, 2u}) {
            const ModelTerm t(&mothers, TermLagInfoVector{TermLagInfo(uTime, UNIQUEID_UNKNOWN, d)}, v.get());
            ModelTerm back;
            ASSERT_TRUE(wstest::ReadBytes(back, wstest::Bytes(t))) << d;
            EXPECT_EQ(back.GetLag(1).mdLag, d);
            EXPECT_EQ(back.GetLag(1).muiTimeDistanceVariable, uTime);
            EXPECT_EQ(back, t);
        }
    }
    for (const double d : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // The term is built outside the check, so the constructor has to accept such a lag.
        const ModelTerm t(&mothers, TermLagInfoVector{TermLagInfo(2u, UNIQUEID_UNKNOWN, d)}, v.get());
        ModelTerm back;
        EXPECT_THROW(wstest::ReadBytes(back, wstest::Bytes(t)), NCError) << d;
    }
}
// Column index below 1: a one-column term has its only column whatever the
// index; an expanded term would form settings of 0 or wrapped settings, so the
// index is refused there.
TEST(ModelTerm, ColumnIndexBelowOne)
{
    const auto v = Vars();
    const ModelTerm plain = M({1, 2}, {0, 2}, v.get());
    for (const int i : {0, -3})
        EXPECT_EQ(*plain.GetColumnTerm(i, v.get()), wstest::Term({1, 2}, {0, 2})) << i;
    const ModelTerm gh = M({20, 21}, {}, v.get());
    for (const int i : {0, -1, -5})
        EXPECT_THROW(gh.GetColumnTerm(i, v.get()), PreconditionViolation) << i;
}

// Lag record positions are checked when the term has lag records.
TEST(ModelTerm, LagPositionOutsideTheRecordsIsRefused)
{
    const auto v = Vars();
    const ModelTerm lagged = M({1, 2}, {1, 2}, v.get());
    const ModelTerm unlagged = M({1, 2}, {}, v.get());
    const struct
    {
        const ModelTerm* pTerm;
        int i;
        bool bThrows;
    } cases[] = {
        {&lagged, 0, true}, {&lagged, 3, true}, {&lagged, 2, false}, {&unlagged, 0, false}, {&unlagged, 3, false}};
    for (const auto& c : cases) {
        if (c.bThrows) {
            EXPECT_THROW(c.pTerm->GetLag(c.i), PreconditionViolation) << c.i;
        } else {
            EXPECT_EQ(c.pTerm->GetLag(c.i).mdLag, c.pTerm == &lagged ? 2.0 : 0.0) << c.i;
        }
    }
}

// Stored terms whose lag records do not fit their mothers, or whose
// expanded-column count is negative, are refused: later column positions
// are sums of these counts.
TEST(ModelTerm, DamagedStoredTermsAreRefused)
{
    // Writes a term with two mothers whose lag records and column count can be made not to fit.
    // Version 3 gets its flag in slot 1, version 4 its lag records in slot 5.
    auto stream = [](unsigned short nVersion, int nLagRecords, std::int32_t nColumns) {
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, nVersion, "MT");
        UStreamBase().UStreamableStartWrite(os);
        OutputStreamDirectory dir(os, 6);
        WriteToStreamDir(NCUIntVector{1, 2}, dir, 0);
        if (nVersion == 3)
            WriteToStreamDir(std::uint8_t(1), dir, 1);
        WriteToStreamDir(nColumns, dir, 3);
        WriteToStreamDir(std::set<std::int32_t>{}, dir, 4);
        // Without records slot 5 is left out altogether, which reads back as a term without lags.
        if (nVersion == 4 && nLagRecords > 0) {
            TermLagInfoVector lags;
            for (int k = 1; k <= nLagRecords; ++k)
                lags.emplace_back(static_cast<double>(k));
            WriteToStreamDir(lags, dir, 5);
        }
        dir.Close();
        return os.str();
    };
    // Two mothers need two lag records or none, so 1 and 3 are refused. Negative counts are
    // refused in both versions, while 0 is valid: a mother without settings gives it.
    const struct
    {
        unsigned short nVersion;
        int nLagRecords;
        std::int32_t nColumns;
        bool bRefused;
    } cases[] = {
        {4, 1, 1, true},  {4, 3, 1, true},  {4, 2, 1, false}, {4, 0, 1, false},
        {4, 0, -1, true}, {3, 0, -2, true}, {4, 0, 0, false}, {3, 0, 0, false},
    };
    for (const auto& c : cases) {
        ModelTerm back;
        const std::string bytes = stream(c.nVersion, c.nLagRecords, c.nColumns);
        if (c.bRefused) {
            EXPECT_THROW(wstest::ReadBytes(back, bytes), NCError)
                << c.nVersion << " " << c.nLagRecords << " " << c.nColumns;
        } else {
            ASSERT_TRUE(wstest::ReadBytes(back, bytes)) << c.nVersion << " " << c.nLagRecords << " " << c.nColumns;
            // The reader is given no variables, so it cannot count again and must return the
            // stored number.
            EXPECT_EQ(back.GetNumExpandedColumns(), c.nColumns);
            EXPECT_EQ(back.HasLags(), c.nLagRecords > 0);
        }
    }
}
} // namespace kr_test_ModelTermTest
