/*
 * Checks which observations a trimming specification excludes, how it describes itself in words,
 * and how it is stored. Exclusion is tested on small batches whose results can be counted by hand,
 * and the descriptions are tested under two decimal points. Sets of specifications by phase are
 * then sent through streams and sections and compared with what was written. Damaged or unusual
 * stored values follow, some refused, some corrected and some kept as stored.
 */
#include <gtest/gtest.h>

#include "WorksetTestUtil.h"
#include "nc/util/NCError.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "utl/IniSection.h"
#include "utl/Locales.h"
#include "utl/XmlSection.h"

namespace
{
std::vector<int> Ints(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}
using TPS = TrimPhasSpecs;
} // namespace

TEST(TrimPhasSpecs, GetExcludedCases)
{
    NCIntVector excluded;
    const NCIntVector starts{1, 11};
    // The starts 1 and 11 split 20 observations into batches 1-10 and 11-20. Two from the front
    // and three from the end of each give 1, 2, 8, 9, 10 and 11, 12, 18, 19, 20.
    TPS firstLast(TPS::TrimFirst | TPS::TrimLast, 2, 3, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 1);
    EXPECT_EQ(Ints(firstLast.GetExcluded(20, &excluded, &starts, nullptr, false)),
              (std::vector<int>{1, 2, 8, 9, 10, 11, 12, 18, 19, 20}));
    // GetExcluded also adds what it finds to the vector passed in. An observation already in
    // there, like 9 below, is left out of the returned list.
    EXPECT_EQ(excluded.Size(), 10);
    NCIntVector nine{9};
    EXPECT_EQ(Ints(firstLast.GetExcluded(20, &nine, &starts, nullptr, false)),
              (std::vector<int>{1, 2, 8, 10, 11, 12, 18, 19, 20}));

    NCIntVector none;
    const NCIntVector one{1};
    // The nine to trim exceed the batch of five and overlap the two from the end, yet each
    // observation comes out once and none beyond the batch.
    TPS whole(TPS::TrimFirst | TPS::TrimLast, 9, 2, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 1);
    EXPECT_EQ(Ints(whole.GetExcluded(5, &none, &one, nullptr, false)), (std::vector<int>{1, 2, 3, 4, 5}));

    // The vector is emptied before each new case, since observations left from the last call would
    // be missing from the next result.
    none = NCIntVector();
    // Keeping every third observation from the batch start leaves 1, 4 and 7.
    TPS down(TPS::Downsample, 0, 0, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 3);
    EXPECT_EQ(Ints(down.GetExcluded(7, &none, &one, nullptr, false)), (std::vector<int>{2, 3, 5, 6}));

    const NCDataVector<float> var = [] {
        NCDataVector<float> v(4);
        v(1, -99);
        v(2, 5);
        v(3, 20);
        v(4, 40);
        return v;
    }();
    TPS byVar(TPS::TrimByVar, 0, 0, TPS::Greater, 30, -99, 10, 1);
    none = NCIntVector();
    // The count passed is 0, yet position 4 is found, so trimming by variable takes its length
    // from the values. Only 40 is greater than 30.
    EXPECT_EQ(Ints(byVar.GetExcluded(0, &none, &one, &var, true)), (std::vector<int>{4}));
    none = NCIntVector();
    EXPECT_EQ(Ints(byVar.GetExcluded(0, &none, &one, &var, false)), (std::vector<int>{4}));

    // The limits are given in reverse and end up swapped to 2 and 10. The value 5 lies inside, 20
    // and 40 outside, and the missing -99 is not excluded although it is below 2.
    TPS range(TPS::TrimByVar, 0, 0, TPS::OutsideRange, 10, 2, 10, 1);
    none = NCIntVector();
    EXPECT_EQ(Ints(range.GetExcluded(0, &none, &one, &var, false)), (std::vector<int>{3, 4}));
    EXPECT_EQ(range.mfLimit1, 2);
    EXPECT_EQ(range.mfLimit2, 10);

    TPS d;
    none = NCIntVector();
    EXPECT_TRUE(d.GetExcluded(5, &none, &one, nullptr, false).Size() == 0);
}

TEST(TrimPhasSpecs, ExpressionAndSupplyVar)
{
    EXPECT_EQ(TPS().GetExpression(nullptr, ""), "0 first observations excluded from each batch/phase.");
    TPS fl(TPS::TrimFirst | TPS::TrimLast, 3, 2, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 1);
    EXPECT_EQ(fl.GetExpression(nullptr, ""),
              "3 first observations excluded and 2 last observations excluded from each batch/phase.");
    fl.miType |= TPS::TrimByVar;
    fl.meOperator = TPS::Greater;
    fl.mfLimit1 = 2.5f;
    EXPECT_EQ(fl.GetExpression("Time", "h"), "3 first observations excluded and 2 last observations excluded from "
                                             "each batch/phase.\nObservations with 'Time' > 2.5 h are excluded.");
    TPS down(TPS::Downsample, 0, 0, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 3);
    EXPECT_EQ(down.GetExpression(nullptr, ""), "Downsized to use every 3rd observation from each batch/phase.");
    TPS range(TPS::TrimByVar, 0, 0, TPS::OutsideRange, 1, 4, 77, 1);
    EXPECT_EQ(range.GetExpression(nullptr, ""), "Observations with var '77' outside the range 1 - 4 are excluded.");
    // A name with format characters must appear unchanged, so it may not be used as part of a
    // format string.
    EXPECT_EQ(range.GetExpression("a %s {1} %1%", ""),
              "Observations with 'a %s {1} %1%' outside the range 1 - 4 are excluded.");

    unsigned int v = 0;
    // Without the TrimByVar bit the stored id 42 is not handed out. The output is still written
    // and set to the unknown id.
    TPS notByVar(TPS::TrimFirst, 0, 0, TPS::Less, -99, -99, 42, 1);
    EXPECT_FALSE(notByVar.SupplyVar(v));
    EXPECT_EQ(v, UNIQUEID_UNKNOWN);
    EXPECT_TRUE(range.SupplyVar(v));
    EXPECT_EQ(v, 77u);
}

TEST(TrimPhasSpecs, ExpressionWritesTheLimitsWithTheLocalesDecimalPoint)
{
    // Restores the previous global locale on leaving the scope, also after an exception, so the
    // decimal comma cannot reach other tests.
    struct GlobalLocale
    {
        std::locale old;
        explicit GlobalLocale(const std::locale& l) : old(std::locale::global(l)) {}
        ~GlobalLocale() { std::locale::global(old); }
    };
    TPS greater(TPS::TrimByVar, 0, 0, TPS::Greater, 2.5f, -99, 7u, 1);
    TPS range(TPS::TrimByVar, 0, 0, TPS::OutsideRange, -0.125f, 1234567.0f, 7u, 1);
    {
        // The locale takes over the facet created with new and deletes it with its last reference.
        const GlobalLocale comma(std::locale(std::locale::classic(), new Locales::Detail::CustomDecSep<char>(',')));
        EXPECT_EQ(greater.GetExpression("Time", "h"), "Observations with 'Time' > 2,5 h are excluded.");
        EXPECT_EQ(range.GetExpression(nullptr, ""),
                  "Observations with var '7' outside the range -0,125 - 1,23457e+06 are excluded.");
    }
    EXPECT_EQ(greater.GetExpression("Time", "h"), "Observations with 'Time' > 2.5 h are excluded.");
}

TEST(TrimPhaseSpecsVector, SectionsStreamsAndDamage)
{
    TrimPhaseSpecsVector set;
    const TPS a(TPS::TrimFirst, 2, 0, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 1);
    // The variable id is above 2147483647, so it survives only if it is stored and read as an
    // unsigned number.
    const TPS b(TPS::TrimByVar | TPS::Downsample, 0, 0, TPS::OutsideRange, 1, 4, 4000000000u, 3);
    set.Add(&a, 2);
    set.Add(&b, 5);
    set.Add(&a, 5);

    const TrimPhaseSpecsVector copy(set);
    EXPECT_EQ(copy, set);
    TrimPhaseSpecsVector back;
    const auto [first, second] = wstest::WriteReadWrite(set, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back, set);
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "TrimPhaseSpecsVector", 1)));
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "TrimPhasSpecs", 1)));
    // a phase count beyond the bytes left is refused before anything is read
    const std::string countAndPhase("\x02\0\0\0\x02\0\0\0\x01", 9);
    const auto at = first.find(countAndPhase);
    ASSERT_NE(at, std::string::npos);
    std::string big = first;
    // The fourth byte is the highest of the little-endian count, so a count of 2 becomes
    // 0x7f000002, over two billion phases.
    big[at + 3] = 0x7f;
    EXPECT_FALSE(wstest::ReadBytes(back, big));
    EXPECT_EQ(back.GetPhaseMap().size(), 0u);

    TinyXML2Section xml;
    set.Save(&xml);
    // Three specifications in two phases give two sections, one for each phase.
    EXPECT_EQ(xml.NumSubSections("TrimPhaseSpecs"), 2);
    TrimPhaseSpecsVector loaded;
    loaded.Load(&xml);
    EXPECT_EQ(loaded, set);

    IniFileSection noOp;
    noOp.WriteInt("Type", 4);
    TPS l;
    // The operator is set to Greater first to show that loading a section without one resets it to
    // Less instead of leaving the old value.
    l.meOperator = TPS::Greater;
    l.Load(&noOp);
    EXPECT_EQ(l.meOperator, TPS::Less);
    EXPECT_EQ(l.miType, 4);

    // stored negative counts are refused where read
    {
        TPS bad = a;
        bad.miNumInEnd = -2;
        TPS r;
        // A negative count in a stream throws, unlike the wrong versions above, where the read
        // returns false.
        EXPECT_THROW(wstest::ReadBytes(r, wstest::Bytes(bad)), NCError);
    }
    // a stored kind with bits beyond the four known ones reads back as stored; the other bits take no part
    {
        TPS odd(TPS::TrimFirst | 64 | 256, 2, 0, TPS::Less, -99, -99, UNIQUEID_UNKNOWN, 1);
        TPS r;
        ASSERT_TRUE(wstest::ReadBytes(r, wstest::Bytes(odd)));
        EXPECT_EQ(r.miType, TPS::TrimFirst | 64 | 256);
        EXPECT_EQ(r, odd);
        NCIntVector none;
        const NCIntVector starts{1, 6};
        EXPECT_EQ(Ints(r.GetExcluded(10, &none, &starts, nullptr, false)), (std::vector<int>{1, 2, 6, 7}));
        EXPECT_EQ(r.GetExpression("Time", "h"), a.GetExpression("Time", "h"));
    }
    // an operator outside the known ones reads back as stored, so a set
    // loaded from a section with one stays readable once written
    TPS unknownOp = a;
    unknownOp.meOperator = static_cast<TPS::Operator>(7);
    TPS r;
    ASSERT_TRUE(wstest::ReadBytes(r, wstest::Bytes(unknownOp)));
    EXPECT_EQ(static_cast<int>(r.meOperator), 7);
}

TEST(TrimPhasSpecs, LoadKeepsIntegersAsStoredButNoNegativeCounts)
{
    // Four positions of one batch, values 1..4; the variable is trimmed and
    // the first and last observations are counted by the section.
    const NCIntVector one{1};
    NCDataVector<float> var(4);
    for (int k = 1; k <= 4; ++k)
        var(k, static_cast<float>(k));
    struct Case
    {
        int op;
        int numInBeg, numInEnd;
        int expectedOp, expectedBeg, expectedEnd;
        std::vector<int> excluded; // by "value < 2.5" with Less, nothing by value otherwise
    };
    // With Less and 2.5 the values 1 and 2 are excluded. Operators 7 and -1 are kept but exclude
    // nothing by value, so in the last case only the count of 1 acts. Negative counts in a section
    // become 0 instead of throwing as they do in a stream.
    const std::vector<Case> cases{
        {0, 0, 0, 0, 0, 0, {1, 2}},   {7, 0, 0, 7, 0, 0, {}},   {-1, 0, 0, -1, 0, 0, {}},
        {0, -3, -2, 0, 0, 0, {1, 2}}, {7, 1, -2, 7, 1, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " beg " << c.numInBeg << " end " << c.numInEnd);
        IniFileSection sec;
        sec.WriteInt("Type", TPS::TrimFirst | TPS::TrimLast | TPS::TrimByVar);
        sec.WriteInt("Operator", c.op);
        sec.WriteFloat("Limit1", 2.5f);
        sec.WriteInt("NumInBeg", c.numInBeg);
        sec.WriteInt("NumInEnd", c.numInEnd);
        TPS t;
        t.Load(&sec);
        EXPECT_EQ(static_cast<int>(t.meOperator), c.expectedOp);
        EXPECT_EQ(t.miNumInBeg, c.expectedBeg);
        EXPECT_EQ(t.miNumInEnd, c.expectedEnd);
        NCIntVector none;
        EXPECT_EQ(Ints(t.GetExcluded(0, &none, &one, &var, false)), c.excluded);
        // written and loaded again, the operator stays
        IniFileSection again;
        t.Save(&again);
        TPS u;
        u.Load(&again);
        EXPECT_EQ(static_cast<int>(u.meOperator), c.expectedOp);
    }
}
