#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/IniSection.h"
#include "utl/Precondition.h"

namespace kr_test_ColumnTermTest
{

namespace
{
NCUIntVector U(std::initializer_list<unsigned int> v)
{
    return NCUIntVector(v);
}

using wstest::Term;

std::string Text(const Exception& e)
{
    return e.Why(std::locale::classic());
}
} // namespace

TEST(TermLagInfo, StepsOrderAndDefaults)
{
    EXPECT_EQ(TermLagInfo(1.95).GetSteps(), 2);
    EXPECT_EQ(TermLagInfo(2.0).GetSteps(), 2);
    EXPECT_EQ(TermLagInfo(-0.95).GetSteps(), -1);
    EXPECT_THROW(TermLagInfo(10, UNIQUEID_UNKNOWN, 2.0).GetSteps(), PreconditionViolation);
    EXPECT_THROW(TermLagInfo(1e300).GetSteps(), NCError);

    // zero first (NaN counts as non-zero), then IDs (unset first), then the lag
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(TermLagInfo(0.0) < TermLagInfo(nan));
    EXPECT_TRUE(TermLagInfo(0.0) < TermLagInfo(-5.0));
    EXPECT_TRUE(TermLagInfo(9.0) < TermLagInfo(10, UNIQUEID_UNKNOWN, 1.0));
    EXPECT_TRUE(TermLagInfo(10, UNIQUEID_UNKNOWN, 1.0) < TermLagInfo(11, UNIQUEID_UNKNOWN, 0.5));
    EXPECT_TRUE(TermLagInfo(10, UNIQUEID_UNKNOWN, 1.0) < TermLagInfo(10, 3, 0.5));
    EXPECT_TRUE(TermLagInfo(1.0) < TermLagInfo(2.0));
    TermLagInfo a(2.0), b(2.0);
    b.mdNormalIncrement = 7; // the increment takes no part
    EXPECT_EQ(a, b);

    const TermLagInfo& d = Term({1}).GetLag(1);
    EXPECT_EQ(d.mdLag, 0.0);
    EXPECT_EQ(d.mdNormalIncrement, -99.0);
    EXPECT_EQ(d.muiTimeDistanceVariable, 3262240001u);
    EXPECT_EQ(d.muiSpeedVariable, UNIQUEID_UNKNOWN);
}

TEST(ColumnTerm, ConstructionDropsZeroLagsAndZeroSettings)
{
    const ColumnTerm plain = Term({1, 2});
    EXPECT_FALSE(Term({1, 2}, {0, 0}).HasLags());
    EXPECT_EQ(Term({1, 2}, {0, 0}), plain);
    const NCIntVector zeros{0, 0};
    EXPECT_EQ(ColumnTerm(U({1, 2}), &zeros, nullptr), plain);
    const ColumnTerm zs = Term({1, 2}, {}, {0, 0});
    EXPECT_FALSE(zs.IsQualitative());
    EXPECT_EQ(zs.GetQualSettings(), nullptr);
    EXPECT_TRUE(Term({1}, {std::nan("")}).HasLags());

    const NCIntVector lags{0, 3};
    const ColumnTerm lagged(U({1, 2}), &lags, nullptr);
    ASSERT_TRUE(lagged.HasLags());
    EXPECT_EQ(lagged.GetOldLag(2), 3);
    EXPECT_EQ(lagged.GetLag(2).mdNormalIncrement, -99.0);
    const ColumnTerm unlagged(lagged, ColumnTerm::UnlaggedCopyTag{});
    EXPECT_EQ(unlagged, plain);

    const ColumnTerm scratch(2);
    EXPECT_TRUE(scratch.HasMothers());
    EXPECT_FALSE(scratch.IsQualitative());
    EXPECT_EQ((*scratch.GetQualSettings())[2], 1u);
    EXPECT_THROW(ColumnTerm(0), PreconditionViolation);
}

TEST(ColumnTerm, TermOrderIsAStrictWeakOrderWithLagsAfterTheirTerm)
{
    const ColumnTerm A = Term({1}), AL1 = Term({1}, {1}), AL2 = Term({1}, {2}), AB = Term({1, 2});
    const ColumnTerm Z = Term({999}), AZ = Term({1, 0});
    const ColumnTerm Adyn({U({1}), TermLagInfoVector{TermLagInfo(10, UNIQUEID_UNKNOWN, 1.0)}, nullptr});
    const ColumnTerm Aq = Term({1}, {}, {2});
    EXPECT_TRUE(A < AL1);
    EXPECT_TRUE(AL1 < AL2);
    EXPECT_TRUE(AL2 < AB);
    EXPECT_TRUE(Z < AZ); // every one-mother term before every two-mother term
    EXPECT_TRUE(AL2 < Adyn);
    EXPECT_TRUE(A < Aq);
    EXPECT_TRUE(ColumnTerm() < A);

    // strict weak order over a mixed set, and equality agrees with it
    std::vector<ColumnTerm> all{A,
                                AL1,
                                AL2,
                                AB,
                                Z,
                                AZ,
                                Adyn,
                                Aq,
                                Term({1}, {}, {1}),
                                Term({2, 1}, {0, 1}),
                                ColumnTerm(),
                                Term({1, 2}, {}, {0, 3}),
                                Term({1, 2}, {2, 0})};
    for (const auto& x : all) {
        EXPECT_FALSE(x < x);
        for (const auto& y : all) {
            if (x < y) {
                EXPECT_FALSE(y < x);
            }
            EXPECT_EQ(x == y, !(x < y) && !(y < x));
            for (const auto& z : all) {
                if (x < y && y < z) {
                    EXPECT_TRUE(x < z);
                }
            }
        }
    }
}

TEST(ColumnTerm, SubTerms)
{
    const ColumnTerm AL3 = Term({1}, {3});
    EXPECT_EQ(AL3.GetSubTerm(1), AL3);
    EXPECT_EQ(Term({1, 2}, {0, 2}).GetSubTerm(2), Term({2}, {2}));
    EXPECT_EQ(Term({1, 2}, {0, 2}).GetSubTerm(1), Term({1}));
    EXPECT_EQ(Term({1, 20}, {}, {0, 2}).GetSubTerm(2), Term({20}, {}, {2}));
    EXPECT_EQ(Term({1, 2}).GetInteractionSubTerm(2, 1), Term({1, 2}));
    EXPECT_EQ(Term({1, 2, 3}).GetInteractionSubTerm(3, 1), Term({1, 3}));
    EXPECT_EQ(Term({1, 2, 3}, {0, 0, 2}).GetInteractionSubTerm(1, 2), Term({1, 2}));
    EXPECT_EQ(Term({1, 2, 3}, {0, 0, 2}).GetInteractionSubTerm(2, 3), Term({2, 3}, {0, 2}));

    struct Case
    {
        ColumnTerm term;
        int i, j; // j == 0: GetSubTerm(i)
        const char* text;
    };
    const Case cases[] = {
        {ColumnTerm(), 1, 0, "ColumnTerm has no mother variables."},
        {Term({1}), 2, 0, "Invalid sub term."},
        {ColumnTerm(), 1, 2, "ColumnTerm has no mother variables."},
        {Term({1}), 1, 2, "Invalid number of mother variables."},
        {Term({1, 2}), 1, 3, "Invalid interaction sub term."},
    };
    for (const Case& c : cases) {
        try {
            if (c.j == 0)
                c.term.GetSubTerm(c.i);
            else
                c.term.GetInteractionSubTerm(c.i, c.j);
            ADD_FAILURE() << c.text;
        } catch (const NCError&) {
            ADD_FAILURE() << "not a plain Exception: " << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(Text(e), c.text);
        }
    }
}

TEST(ColumnTerm, DisplayNames)
{
    const auto vars = wstest::MakeVariables();
    EXPECT_EQ(Term({1}).GetPrimaryName(vars.get()), "A");
    EXPECT_EQ(Term({1, 1}).GetPrimaryName(vars.get()), "A*A");
    EXPECT_EQ(Term({20}, {}, {2}).GetPrimaryName(vars.get()), "Grade(B)");
    EXPECT_EQ(Term({1, 2}, {0, 2}).GetPrimaryName(vars.get()), "A*B.L2");
    const ColumnTerm dyn(U({2}), TermLagInfoVector{TermLagInfo(10, 11, 3.5)}, nullptr);
    EXPECT_EQ(dyn.GetPrimaryName(vars.get()), "B.L[Time*Speed]3.5");
    const ColumnTerm speedOnly(U({2}), TermLagInfoVector{TermLagInfo(UNIQUEID_UNKNOWN, 11, 1e6)}, nullptr);
    EXPECT_EQ(speedOnly.GetPrimaryName(vars.get()), "B.L[Speed]1e+06");
    EXPECT_EQ(Term({1, 2}).GetAliasName(vars.get(), 2), "a2*");
    EXPECT_EQ(Term({2, 1}).GetAliasName(vars.get(), 2), "*a2");
    EXPECT_EQ(ColumnTerm().GetPrimaryName(vars.get()), "");
    EXPECT_EQ(Term({1}).GetName(vars.get(), 2, {1, 2}), "a2");
    EXPECT_THROW(Term({1}).GetName(vars.get(), 3, {1, 2}), PreconditionViolation);
    EXPECT_THROW(Term({77}).GetPrimaryName(vars.get()), PreconditionViolation);
}

TEST(ColumnTerm, UpdateIDsStopsAtTheFirstUnmappedMother)
{
    ColumnTerm t = Term({1, 2, 3});
    EXPECT_FALSE(t.UpdateIDs({{1, 5}, {3, 7}}));
    EXPECT_EQ(t, Term({5, 2, 3}));
    EXPECT_TRUE(t.UpdateIDs({{5, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(t, Term({1, 2, 3}));
}

TEST(LagVector, ConfigurationText)
{
    IniFileSection s;
    const TermLagInfoVector lags{TermLagInfo(2.0), TermLagInfo(5, UNIQUEID_UNKNOWN, 1.5)};
    WriteLagVector("Lags", lags, &s);
    std::string text;
    ASSERT_TRUE(s.ReadKey("Lags", text));
    EXPECT_EQ(text, "3262240001;3262240001;2;5;3262240001;1.5");
    TermLagInfoVector back{TermLagInfo(9.0)};
    EXPECT_TRUE(ReadLagVector("Lags", back, &s));
    EXPECT_EQ(back, lags);
    EXPECT_EQ(back[1].mdNormalIncrement, -99.0);

    EXPECT_TRUE(ReadLagVector("Absent", back, &s));
    EXPECT_TRUE(back.empty());
    WriteLagVector("Lags", {}, &s);
    EXPECT_FALSE(s.HasKey("Lags"));

    struct Case
    {
        const char* text;
        bool ok;
        size_t records;
    };
    const Case cases[] = {
        {"1;2;3:4", false, 1},
        {"1;2;3", true, 1},
        {"1,2,3;4 5 6", true, 2},
        {"1;2", false, 0},
        {"x;2;3", false, 0},
        {"1;2;nan", false, 0},
        // Every finite lag is read, however large.
        {"1;2;1e300", true, 1},
        {"1;2;2e+09", true, 1},
        {"1;2;-2.1e+09", true, 1},
        {"-1;2;3", false, 0},
        {"99999999999;2;3", false, 0},
        // A separator after the last record closes the text; another record
        // must follow any other.
        {"1;2;3;", true, 1},
        {"1;2;3;4;5;6;", true, 2},
        {"1;2;3;;", false, 1},
        {";", false, 0},
        // Infinite lags, of which no step count can be formed, are refused,
        // as NaN is.
        {"1;2;inf;", false, 0},
        {"1;2;nan;", false, 0},
    };
    for (const Case& c : cases) {
        TermLagInfoVector v;
        EXPECT_EQ(ParseLagVector(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v.size(), c.records) << c.text;
    }
    TermLagInfoVector far;
    ASSERT_TRUE(ParseLagVector("7;3262240001;2e+09", far));
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].mdLag, 2.0e9);
    EXPECT_EQ(far[0].muiTimeDistanceVariable, 7u);
}

// A stored lag of any finite size reads back as it was written, from the
// lag records and from the integer lags of older writers alike.
TEST(ColumnTerm, EveryFiniteStoredLagReadsBack)
{
    for (const double d : {2.0e9, -2.1e9, 4.0e12, 1.0e300, -1.0e300}) {
        for (const unsigned int uTime : {UNIQUEID_UNKNOWN, 10u}) {
            const ColumnTerm t(U({1}), TermLagInfoVector{TermLagInfo(uTime, UNIQUEID_UNKNOWN, d)}, nullptr);
            ColumnTerm back;
            const auto [first, second] = wstest::WriteReadWrite(t, back);
            EXPECT_EQ(first, second) << d;
            EXPECT_EQ(back.GetLag(1).mdLag, d);
            EXPECT_EQ(back, t);
        }
    }
    std::ostringstream os(std::ios::binary);
    UStreamLight::WriteMagicStringAndVersionNumber(os, 3, "CT");
    UStreamBase().UStreamableStartWrite(os);
    {
        OutputStreamDirectory dir(os, 3);
        WriteToStreamDir(NCUIntVector{1, 2}, dir, 0);
        WriteToStreamDir(NCIntVector{-2000000000, 2000000000}, dir, 1);
        dir.Close();
    }
    ColumnTerm t;
    ASSERT_TRUE(wstest::ReadBytes(t, os.str()));
    EXPECT_EQ(t.GetLag(1).mdLag, -2.0e9);
    EXPECT_EQ(t.GetLag(2).mdLag, 2.0e9);
}

TEST(ColumnTerm, StreamRoundTripIsByteExact)
{
    ColumnTerm dyn(U({2, 1}), TermLagInfoVector{TermLagInfo(10, 11, 3.5), TermLagInfo(0.0)}, nullptr);
    const ColumnTerm terms[] = {ColumnTerm(), Term({1}),    Term({1, 2}, {0, 2}), Term({20, 1}, {}, {3, 0}),
                                dyn,          ColumnTerm(3)};
    for (const ColumnTerm& t : terms) {
        ColumnTerm back;
        const auto [first, second] = wstest::WriteReadWrite(t, back);
        EXPECT_EQ(first, second);
        // a scratch term's settings of ones read back as qualitative
        EXPECT_EQ(back == t, !t.GetQualSettings() || t.IsQualitative());
    }
    // another version is refused
    ColumnTerm back;
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(wstest::Bytes(Term({1})), "CT", 1)));
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(wstest::Bytes(Term({1})), "CT", 4)));
    EXPECT_TRUE(wstest::ReadBytes(back, wstest::WithVersion(wstest::Bytes(Term({1}, {2})), "CT", 2)));
    EXPECT_EQ(back, Term({1}, {2}));
}

TEST(ColumnTerm, OlderRecordsConvertIntegerLags)
{
    // Build an old record by hand through the generic helpers.
    std::ostringstream os(std::ios::binary);
    UStreamLight::WriteMagicStringAndVersionNumber(os, 2, "CT");
    UStreamBase base;
    base.UStreamableStartWrite(os);
    {
        OutputStreamDirectory dir(os, 3);
        WriteToStreamDir(NCUIntVector{1, 2}, dir, 0);
        WriteToStreamDir(NCIntVector{0, 2}, dir, 1);
        WriteToStreamDir(NCUIntVector{0, 0}, dir, 2);
        dir.Close();
    }
    ColumnTerm t;
    ASSERT_TRUE(wstest::ReadBytes(t, os.str()));
    EXPECT_EQ(t, Term({1, 2}, {0, 2}));
    EXPECT_FALSE(t.IsQualitative());
    EXPECT_EQ(t.GetQualSettings(), nullptr);
}

namespace
{
// A lag record that stores only some of its entries (a lag and, when set,
// a time-distance variable).
struct PartialLagRecord : UStreamLightObject
{
    PartialLagRecord(double dLag, unsigned int uTime)
        : UStreamLightObject(TermLagInfo::kVersion, TermLagInfo::kMagic), mdLag(dLag), muTime(uTime)
    {}
    bool UnLoad(std::ostream& os) const
    {
        OutputStreamDirectory dir(os, 4);
        if (muTime != 0)
            WriteToStreamDir(muTime, dir, 0);
        WriteToStreamDir(mdLag, dir, 1);
        dir.Close();
        return os.good();
    }
    bool ReLoad(std::istream&) { return false; }
    double mdLag;
    unsigned int muTime;
};
} // namespace

// Absent entries of a stored lag record take the reader's defaults: unset
// variables and a normal increment of -99.
TEST(ColumnTerm, LagRecordEntriesAreOptional)
{
    std::ostringstream os(std::ios::binary);
    UStreamLight::WriteMagicStringAndVersionNumber(os, 3, "CT");
    UStreamBase().UStreamableStartWrite(os);
    {
        OutputStreamDirectory dir(os, 3);
        WriteToStreamDir(NCUIntVector{1, 2}, dir, 0);
        WriteToStreamDir(std::vector<PartialLagRecord>{PartialLagRecord(2.0, 0), PartialLagRecord(1.5, 10)}, dir, 3);
        dir.Close();
    }
    ColumnTerm t;
    ASSERT_TRUE(wstest::ReadBytes(t, os.str()));
    const TermLagInfo& plain = t.GetLag(1);
    EXPECT_EQ(plain.mdLag, 2.0);
    EXPECT_EQ(plain.muiTimeDistanceVariable, 3262240001u);
    EXPECT_EQ(plain.muiSpeedVariable, UNIQUEID_UNKNOWN);
    EXPECT_EQ(plain.mdNormalIncrement, -99.0);
    const TermLagInfo& dynamic = t.GetLag(2);
    EXPECT_EQ(dynamic.mdLag, 1.5);
    EXPECT_EQ(dynamic.muiTimeDistanceVariable, 10u);
    EXPECT_EQ(dynamic.muiSpeedVariable, UNIQUEID_UNKNOWN);
    EXPECT_EQ(dynamic.mdNormalIncrement, -99.0);
    EXPECT_EQ(
        t, ColumnTerm(U({1, 2}), TermLagInfoVector{TermLagInfo(2.0), TermLagInfo(10, UNIQUEID_UNKNOWN, 1.5)}, nullptr));
}

TEST(ColumnTerm, DamagedLagRecordsAreRefused)
{
    // A record whose lag is not finite: an NCError where it is read.
    ColumnTerm t(U({1}), TermLagInfoVector{TermLagInfo(2.0)}, nullptr);
    std::string bytes = wstest::Bytes(t);
    const double two = 2.0;
    const std::string pattern(reinterpret_cast<const char*>(&two), sizeof two);
    const auto at = bytes.find(pattern);
    ASSERT_NE(at, std::string::npos);
    const double inf = std::numeric_limits<double>::infinity();
    bytes.replace(at, sizeof inf, reinterpret_cast<const char*>(&inf), sizeof inf);
    ColumnTerm back;
    EXPECT_THROW(wstest::ReadBytes(back, bytes), NCError);

    // Every byte changed in turn: refused or read, never a crash.
    const std::string good = wstest::Bytes(Term({1, 2}, {0, 2}, {0, 1}));
    for (size_t i = 0; i < good.size(); ++i) {
        std::string d = good;
        d[i] = static_cast<char>(d[i] ^ 0x5a);
        ColumnTerm x;
        try {
            wstest::ReadBytes(x, d);
        } catch (const Exception&) {
        }
    }
}
// A stored term carries one lag record per mother or none; any other count
// is refused where it is read.
TEST(ColumnTerm, StoredLagRecordsMustMatchTheMothers)
{
    for (const int nRecords : {0, 1, 2, 3}) {
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 3, "CT");
        UStreamBase().UStreamableStartWrite(os);
        {
            OutputStreamDirectory dir(os, 4);
            WriteToStreamDir(NCUIntVector{1, 2}, dir, 0);
            if (nRecords > 0) {
                TermLagInfoVector lags;
                for (int k = 1; k <= nRecords; ++k)
                    lags.emplace_back(static_cast<double>(k));
                WriteToStreamDir(lags, dir, 3);
            }
            dir.Close();
        }
        ColumnTerm t;
        if (nRecords == 1 || nRecords == 3) {
            EXPECT_THROW(wstest::ReadBytes(t, os.str()), NCError) << nRecords;
        } else {
            ASSERT_TRUE(wstest::ReadBytes(t, os.str())) << nRecords;
            EXPECT_EQ(t.GetLag(2).mdLag, nRecords == 2 ? 2.0 : 0.0);
        }
    }
}

// A lag position is checked when the term has lag records; without them
// every position reads the default record.
TEST(ColumnTerm, LagPositionOutsideTheRecordsIsRefused)
{
    const ColumnTerm lagged = Term({1, 2}, {1, 2});
    const ColumnTerm unlagged = Term({1, 2});
    for (const int i : {0, 3, -1})
        EXPECT_THROW(lagged.GetLag(i), PreconditionViolation) << i;
    EXPECT_EQ(lagged.GetLag(2).mdLag, 2.0);
    for (const int i : {0, 3})
        EXPECT_EQ(&unlagged.GetLag(i), &ColumnTerm::DefaultLag()) << i;
}
} // namespace kr_test_ColumnTermTest
