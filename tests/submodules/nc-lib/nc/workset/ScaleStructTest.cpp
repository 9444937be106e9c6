/*
 * Checks the scaling settings of a variable along the ways they are stored and shown: the binary
 * record, the configuration section and the short display names. One rule runs through the tests:
 * a percentage of the mean needs a centre. The constructor refuses the pair with a precondition
 * error and the binary reader with NCError, while Load from a section repairs it by choosing
 * Centered. The tests share no state, and the byte handling comes from the wstest helpers.
 */
#include <gtest/gtest.h>

#include "WorksetTestUtil.h"
#include "nc/util/NCError.h"
#include "nc/workset/ScaleStruct.h"
#include "utl/IniSection.h"
#include "utl/Precondition.h"

TEST(ScaleStruct, DefaultsRoundTripAndVersions)
{
    const ScaleStruct s;
    EXPECT_EQ(s.meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(s.meCenter, CenterTypeE::Centered);
    EXPECT_EQ(s.mfModifier, 1.0f);
    EXPECT_EQ(s.mfOffset, -99.0f);
    EXPECT_EQ(s.meBlockScale, BlockScaleTypeE::None);
    EXPECT_EQ(s.miBlockNo, 0);

    // Differs from the defaults in all six fields, so a field lost or swapped in the record shows
    // up in the comparison.
    const ScaleStruct t(ScaleE::PercentOfMean, CenterTypeE::Frozen, 12.5f, BlockScaleTypeE::InvFourthRoot, 3, 4.25f);
    for (const ScaleStruct& x : {s, t}) {
        // Starts with block number 9, modifier 0 and offset 0, which neither s nor t has, so
        // equality can come only from reading.
        ScaleStruct back(ScaleE::None, CenterTypeE::None, 0, BlockScaleTypeE::None, 9, 0);
        const auto [first, second] = wstest::WriteReadWrite(x, back);
        EXPECT_EQ(first, second);
        EXPECT_EQ(back, x);
    }
    ScaleStruct back;
    // An unknown version makes the read return false; out-of-range contents, tested below, throw
    // instead.
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(wstest::Bytes(s), "SS", 2)));
    EXPECT_THROW(ScaleStruct(ScaleE::PercentOfMean, CenterTypeE::None, 1, BlockScaleTypeE::None, 0, -99),
                 PreconditionViolation);
}

TEST(ScaleStruct, StoredEnumsOutOfRangeAreRefused)
{
    const std::string good = wstest::Bytes(ScaleStruct());
    // The six items follow the directory head; the first u16 item is the base scaling (1).
    struct Case
    {
        int item; // 0 scale, 1 centre, 4 block scaling
        unsigned short value;
    };
    // 6 is the first value past the base scaling 5 (PercentOfMean), and 3 the first past the
    // centre 2. 0xffff sets both bytes and would be -1 if it were read as signed.
    const Case cases[] = {{0, 6}, {0, 0xffff}, {1, 3}, {4, 3}};
    for (const Case& c : cases) {
        // the u16 items in order: scale 1, centre 2, then float, float, block 0
        std::string bytes = good;
        const std::string head("zA", 2);
        // Searches from the end, so the offsets count from the last place where these two bytes
        // occur.
        const auto at = bytes.rfind(head);
        ASSERT_NE(at, std::string::npos);
        // Comes to 76 bytes past the head, where the first item begins. The second half of this
        // test confirms the position by finding the default base scaling 1 there.
        const size_t items = at + 2 + 2 + 2 + 2 + 6 * 2 + 6 * 8 + 8;
        // Two u16 items take bytes 0 to 3 and two floats bytes 4 to 11, so the block scaling
        // starts at 12.
        const size_t off = c.item == 0 ? 0 : c.item == 1 ? 2 : 12;
        // Low byte first: the value 6 is written as 06 00.
        bytes[items + off] = static_cast<char>(c.value & 0xff);
        bytes[items + off + 1] = static_cast<char>(c.value >> 8);
        ScaleStruct back;
        EXPECT_THROW(wstest::ReadBytes(back, bytes), NCError) << c.item << " " << c.value;
    }
    // (PercentOfMean, None)
    std::string bytes = good;
    const auto at = bytes.rfind(std::string("zA", 2));
    const size_t items = at + 2 + 2 + 2 + 2 + 6 * 2 + 6 * 8 + 8;
    // Makes sure that the patch lands on the base scaling, UnitVariance = 1.
    ASSERT_EQ(bytes[items], 1);
    bytes[items] = 5;
    // Clearing the low byte is enough to turn Centered (2) into None (0). Either value is valid
    // alone; it is the pair that must be refused.
    bytes[items + 2] = 0;
    ScaleStruct back;
    EXPECT_THROW(wstest::ReadBytes(back, bytes), NCError);
}

TEST(ScaleStruct, Names)
{
    struct Case
    {
        ScaleE::Scale s;
        CenterTypeE::CenterType c;
        const char* name;
    };
    // The unmarked name goes to the usual centring of each scaling: "UV" and "Par" mean centred,
    // but "Frozen" means a frozen centre and the centred form is "FrozenC". Lagged gives "Lag"
    // with either centre listed.
    const Case cases[] = {
        {ScaleE::None, CenterTypeE::None, "None"},
        {ScaleE::None, CenterTypeE::Frozen, "NoneF"},
        {ScaleE::None, CenterTypeE::Centered, "Ctr"},
        {ScaleE::UnitVariance, CenterTypeE::None, "UVN"},
        {ScaleE::UnitVariance, CenterTypeE::Frozen, "UVF"},
        {ScaleE::UnitVariance, CenterTypeE::Centered, "UV"},
        {ScaleE::Pareto, CenterTypeE::None, "ParN"},
        {ScaleE::Pareto, CenterTypeE::Frozen, "ParF"},
        {ScaleE::Pareto, CenterTypeE::Centered, "Par"},
        {ScaleE::Frozen, CenterTypeE::None, "FrozenN"},
        {ScaleE::Frozen, CenterTypeE::Frozen, "Frozen"},
        {ScaleE::Frozen, CenterTypeE::Centered, "FrozenC"},
        {ScaleE::Lagged, CenterTypeE::None, "Lag"},
        {ScaleE::Lagged, CenterTypeE::Centered, "Lag"},
        {ScaleE::PercentOfMean, CenterTypeE::Frozen, "%Frozen"},
        {ScaleE::PercentOfMean, CenterTypeE::Centered, "%Mean"},
    };
    for (const Case& c : cases) {
        // The fields are set one by one on a default object, which bypasses the constructor and
        // its check of the pair.
        ScaleStruct s;
        s.meBaseScale = c.s;
        s.meCenter = c.c;
        EXPECT_EQ(s.GetScaleName(), c.name);
    }
    ScaleStruct odd;
    // A value outside the enumeration gives an empty name and no exception.
    odd.meBaseScale = static_cast<ScaleE::Scale>(17);
    EXPECT_EQ(odd.GetScaleName(), "");
    EXPECT_EQ(ScaleStruct::GetBlockScaleTypeName(BlockScaleTypeE::None), "---");
    EXPECT_EQ(ScaleStruct::GetBlockScaleTypeName(BlockScaleTypeE::InvSqrt), "1/sqrt");
    EXPECT_EQ(ScaleStruct::GetBlockScaleTypeName(BlockScaleTypeE::InvFourthRoot), "1/4root");
}

TEST(ScaleStruct, ConfigurationSection)
{
    IniFileSection sec;
    // No field has its default value, so a key that Save or Load left out would show as a
    // difference.
    const ScaleStruct t(ScaleE::Pareto, CenterTypeE::Frozen, 2.5f, BlockScaleTypeE::InvSqrt, 4, -1.75f);
    t.Save(&sec);
    ScaleStruct back;
    back.Load(&sec);
    EXPECT_EQ(back, t);

    IniFileSection empty;
    ScaleStruct d;
    d.Load(&empty);
    EXPECT_EQ(d, ScaleStruct());

    IniFileSection bad;
    bad.WriteInt("BaseScale", 9);
    bad.WriteInt("BlockScale", -1);
    bad.WriteInt("BlockNo", 2);
    // Each key is judged on its own: 9 and -1 are ignored and d keeps what it held, while the
    // valid block number from the same section is taken.
    d.Load(&bad);
    EXPECT_EQ(d.meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(d.meBlockScale, BlockScaleTypeE::None);
    EXPECT_EQ(d.miBlockNo, 2);
}

TEST(ScaleStruct, LoadedPercentOfMeanWithoutCentringIsCentred)
{
    // a percentage of the mean needs a centre: a section that leaves it none
    // gives the column mean, and the object can be written
    struct Case
    {
        const char* what;
        ScaleStruct before;
        int base, centre; // -1: key absent
    };
    // The pair has to be checked after the section is merged with the object. In the third case
    // the missing centre comes from the object, and in the fourth the percentage does, because an
    // absent key keeps the object's value. In the second, the section's 0 replaces the frozen
    // centre, and the result is Centered, not Frozen.
    const Case cases[] = {
        {"default, section (5, 0)", ScaleStruct(), 5, 0},
        {"frozen centre, section (5, 0)",
         ScaleStruct(ScaleE::Pareto, CenterTypeE::Frozen, 1, BlockScaleTypeE::None, 0, 3), 5, 0},
        {"no centre, section scale 5 only",
         ScaleStruct(ScaleE::UnitVariance, CenterTypeE::None, 1, BlockScaleTypeE::None, 0, -99), 5, -1},
        {"percentage, section centre 0 only",
         ScaleStruct(ScaleE::PercentOfMean, CenterTypeE::Centered, 10, BlockScaleTypeE::None, 0, -99), -1, 0},
    };
    for (const Case& c : cases) {
        IniFileSection sec;
        if (c.base >= 0)
            sec.WriteInt("BaseScale", c.base);
        if (c.centre >= 0)
            sec.WriteInt("CenterType", c.centre);
        ScaleStruct s = c.before;
        s.Load(&sec);
        EXPECT_EQ(s.meBaseScale, ScaleE::PercentOfMean) << c.what;
        EXPECT_EQ(s.meCenter, CenterTypeE::Centered) << c.what;
        std::string bytes;
        EXPECT_NO_THROW(bytes = wstest::Bytes(s)) << c.what;
        ScaleStruct back;
        // The reader throws on a percentage without a centre, so a successful read shows that the
        // repaired pair is what was written.
        EXPECT_TRUE(wstest::ReadBytes(back, bytes)) << c.what;
        EXPECT_EQ(back, s) << c.what;
    }
}
