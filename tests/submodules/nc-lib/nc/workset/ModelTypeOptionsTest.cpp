/*
 * Pins the numbers, names and fallbacks of the combined model types, and the defaults, scale types
 * and "WSO" stream of the workset options. The first test is a table of direct calls with no
 * shared state. The second writes default options, reads them into a changed object, then reads
 * hand-built records into an object altered beforehand, so an expected value can only have come
 * from the reader.
 */
#include <gtest/gtest.h>

#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSOptions.h"
#include "utl/Precondition.h"

TEST(ModelType, NamesParsingAndValidity)
{
    using M = ModelTypeE;
    EXPECT_EQ(M::GetModelTypeName(M::PCA_XY), "PCA-X&Y");
    EXPECT_EQ(M::GetModelType("PCA-X&Y"), 769);
    EXPECT_EQ(M::GetModelType("PCA-X"), 257);
    EXPECT_EQ(M::GetModelTypeName(M::O2PLS), "OPLS");
    EXPECT_EQ(M::GetModelType("OPLS"), 8);
    EXPECT_EQ(M::GetModelTypeName(M::O2PLS_Class), "OPLS-Class");
    EXPECT_EQ(M::GetModelType("OPLS-Class"), 1032); // names do not round-trip
    EXPECT_EQ(M::GetModelType("OPLS(pre12)-Class"), 1028);
    // An unknown base gives 0 even with the known ending "-X", while an unknown ending after a
    // known base is dropped: "PLS-Q" gives the same 2 as "PLS".
    EXPECT_EQ(M::GetModelType("XYZ-X"), 0);
    EXPECT_EQ(M::GetModelType("PLS"), 2);
    EXPECT_EQ(M::GetModelType("PLS-Q"), 2);
    EXPECT_EQ(M::GetModelType(nullptr), 0);
    EXPECT_EQ(M::GetModelTypeName(M::PLS_DA), "PLS-DA");
    EXPECT_EQ(M::GetModelTypeName(M::PLS), "PLS");
    EXPECT_EQ(M::GetModelTypeName(static_cast<M::CombinedType>(0x100)), "-X");

    EXPECT_FALSE(M::IsValid(static_cast<M::CombinedType>(1281)));
    EXPECT_TRUE(M::IsValid(M::PLS_DA));
    // 3 is 1 + 2, the base of PCA (257 less the 256 of "-X") joined with that of PLS; two bases at
    // once are not a type.
    EXPECT_FALSE(M::IsValid(static_cast<M::CombinedType>(3)));
    EXPECT_TRUE(M::IsValid(static_cast<M::CombinedType>(34)));

    // Old numbers without a counterpart, here the unused one and 12, convert to 0 and do not
    // throw, unlike ToModelType below.
    EXPECT_EQ(M::OldModelType2NewModelType(M::OldUnused), 0);
    EXPECT_EQ(M::OldModelType2NewModelType(static_cast<M::OldModelType>(12)), 0);
    EXPECT_EQ(M::OldModelType2NewModelType(M::OldOPLS_Class), 1028);
    EXPECT_EQ(M::OldModelType2NewModelType(M::OldPLS), 2);
    EXPECT_THROW(M::ToModelType(1), PreconditionViolation);
    EXPECT_EQ(M::ToModelType(1296), M::O2PLS_DA);
}

TEST(WSOptions, DefaultsScaleTypesAndStream)
{
    const NCWSOptions o;
    NCWSOptions back;
    // Moves the target off its default; without this the equality below would hold even if the
    // tolerance were never read.
    back.mfObsMissingTolerance = 0.1f;
    const auto [first, second] = wstest::WriteReadWrite(o, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back, o);
    EXPECT_EQ(back.miMinDifferingValues, 3);
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "WSO", 2)));

    // only the required entries: the reader's defaults, not the constructor's
    auto stored = [](bool bAll, std::int32_t iX) {
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "WSO");
        UStreamBase().UStreamableStartWrite(os);
        OutputStreamDirectory dir(os, 6);
        WriteToStreamDir(0.25f, dir, 0);
        WriteToStreamDir(0.75f, dir, 1);
        if (bAll) {
            WriteToStreamDir(std::int32_t(7), dir, 2);
            WriteToStreamDir(std::uint8_t(1), dir, 3);
            WriteToStreamDir(iX, dir, 4);
            WriteToStreamDir(std::int32_t(4), dir, 5);
        }
        dir.Close();
        return os.str();
    };
    // The scales and the flag are set to values the short record does not hold, so the checks show
    // that absent entries are reset rather than left alone.
    NCWSOptions r;
    r.SetDefaultScaleTypes(NCWSOptions::Par, NCWSOptions::Ctr);
    r.mbKeepLowVarianceVariables = true;
    ASSERT_TRUE(wstest::ReadBytes(r, stored(false, 0)));
    EXPECT_EQ(r.miMinDifferingValues, 1);
    EXPECT_FALSE(r.mbKeepLowVarianceVariables);
    EXPECT_EQ(r.meDefaultXScale, NCWSOptions::UV);
    EXPECT_EQ(r.meDefaultYScale, NCWSOptions::UV);
    EXPECT_EQ(r.mfVarMissingTolerance, 0.75f);
    // A stored X scale of 9 lies past the last scale, 5, and falls back to UV; the stored Y scale
    // of 4 is in range and gives ParN.
    ASSERT_TRUE(wstest::ReadBytes(r, stored(true, 9)));
    EXPECT_EQ(r.meDefaultXScale, NCWSOptions::UV);
    EXPECT_EQ(r.meDefaultYScale, NCWSOptions::ParN);
    EXPECT_TRUE(r.mbKeepLowVarianceVariables);

    EXPECT_STREQ(NCWSOptions::ToString(-1), "UV");
    EXPECT_STREQ(NCWSOptions::ToString(6), "UV");
    EXPECT_STREQ(NCWSOptions::ToString(5), "Ctr");
    EXPECT_EQ(NCWSOptions::GetBaseScaleType(NCWSOptions::Ctr), ScaleE::None);
    EXPECT_EQ(NCWSOptions::GetCenterType(NCWSOptions::Ctr), CenterTypeE::Centered);
    EXPECT_EQ(NCWSOptions::GetCenterType(NCWSOptions::UVN), CenterTypeE::None);
    EXPECT_EQ(NCWSOptions::GetBaseScaleType(static_cast<NCWSOptions::ScaleTypes>(-3)), ScaleE::UnitVariance);
    NCWSOptions k;
    k.mbKeepLowVarianceVariables = true;
    EXPECT_NE(k, o);
}
