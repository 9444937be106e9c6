// The scaling names behind the workset functions of the C interface, from
// the plain record the C functions copy their struct into.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "handles/KRTermSettings.h"

#include "HandleTestSupport.h"

using namespace HandleTest;
using KRTermSettings::Scaling;

namespace
{
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

Scaling Setting(int iType, int iCentering, float fWeight = kNoValue, float fCenter = kNoValue,
                float fPercentOfCenter = 1.0f, int iBlockScaling = 0, int iScalingBlock = 0)
{
    return {iType, fWeight, iCentering, fCenter, fPercentOfCenter, iBlockScaling, iScalingBlock};
}
} // namespace

// Each part of a long name comes from its own field, in the order type,
// centring, block scaling, modifier; the first unknown field in that order
// names the refusal. The short name reads the type and whether the centring
// is anything but none.
TEST(TermSettings, ScalingNamesTakeEachPartFromItsFieldInOrder)
{
    struct Case
    {
        Scaling s;
        const char* szLong; // the text of the refusal when bLongRefused
        bool bLongRefused;
        const char* szShort; // the text of the refusal when bShortRefused
        bool bShortRefused;
    };
    const Case cases[] = {
        // Frozen and percent of centre carry their numbers in the type part
        // and never a modifier, whatever fPercentOfCenter holds.
        {Setting(3, 1, 2.0f, 7.0f, 0.5f), "Frozen (weight=2, center=7), auto (mean) centering", false, "Frozen", false},
        {Setting(6, 2, 0.1f, 4.0f, 25.0f), "Percent of center (weight=0.1, % of center=25), center fixed=4", false,
         "%OfCenter", false},
        // Lag and expanded ignore the centring field, even a value of no
        // centring kind, but not the block scaling field.
        {Setting(4, 77, kNoValue, kNoValue, 3.0f), "Lag, Modifier=3", false, "Lag", false},
        {Setting(5, -1, kNoValue, kNoValue, 1.0f, 7), "Unknown block scaling type.", true, "Expanded", false},
        // The first unknown field names the refusal; the short name reads
        // only the type.
        {Setting(12, 9, kNoValue, kNoValue, 1.0f, 9), "Unknown base scaling type", true, "Unknown base scaling type.",
         true},
        {Setting(1, 9, kNoValue, kNoValue, 1.0f, 9), "Unknown centering type", true, "UV", false},
        // Any centring but none is centred for the short name.
        {Setting(2, -3), "Unknown centering type", true, "Pareto", false},
        {Setting(0, 3, kNoValue, -2.5f), "None, center frozen at=-2.5", false, "Centered", false},
        // Block numbers and modifiers as they are given, negative ones too.
        {Setting(7, 0, 1.0f, 0.0f, -1.0f, 1, -4),
         "Inverse Standard deviation (weight=1, center=0), no centering, Square root block scaling (block=-4), "
         "Modifier=-1",
         false, "InvStdDev", false},
        // The longest texts the fields can make still fit in whole.
        {Setting(7, 3, -3.40282e38f, -3.40282e38f, -1.17549e-38f, 2, -2147483647 - 1),
         "Inverse Standard deviation (weight=-3.40282e+38, center=-3.40282e+38), center frozen at=-3.40282e+38, "
         "Fourth root block scaling (block=-2147483648), Modifier=-1.17549e-38",
         false, "InvStdDev", false},
    };
    for (const Case& c : cases) {
        const std::string strLong = ThrownText([&] { EXPECT_EQ(KRTermSettings::LongScalingName(c.s), c.szLong); });
        EXPECT_EQ(strLong, c.bLongRefused ? c.szLong : "") << c.szLong;
        const std::string strShort = ThrownText([&] { EXPECT_EQ(KRTermSettings::ShortScalingName(c.s), c.szShort); });
        EXPECT_EQ(strShort, c.bShortRefused ? c.szShort : "") << c.szShort;
    }
}
