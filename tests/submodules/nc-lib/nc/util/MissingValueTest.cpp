// The missing value is one number in every type a source keeps it in: a
// float -99 read into a double, a double -99 narrowed into stored floats and
// an int -99 of an integral vector all compare equal to the constant of the
// other type, and the bytes of stored records are those of -99 exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "nc/util/MissingValue.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
using NCMissing::kMissing;

template <class T, class Bits>
Bits BitsOf(T value)
{
    static_assert(sizeof(T) == sizeof(Bits));
    Bits bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

TEST(MissingValue, FloatAndDoubleFormsAreOneNumberWithTheStoredBytes)
{
    static_assert(std::is_same_v<std::remove_cv_t<decltype(kMis)>, float>);
    static_assert(std::is_same_v<std::remove_cv_t<decltype(kMisDouble)>, double>);
    EXPECT_EQ(kMis, -99.0f);
    EXPECT_EQ(kMissing, kMis);
    EXPECT_EQ(kMisDouble, -99.0);
    // The bytes of stored float and double records (IEEE 754).
    EXPECT_EQ((BitsOf<float, std::uint32_t>(kMis)), 0xC2C60000u);
    EXPECT_EQ((BitsOf<double, std::uint64_t>(kMisDouble)), 0xC058C00000000000ull);
    // Widening and narrowing keep the value: a missing float summed into a
    // double accumulator is still recognised, and the other way round.
    const double dWidened = kMis;
    const float fNarrowed = static_cast<float>(kMisDouble);
    EXPECT_EQ(dWidened, kMisDouble);
    EXPECT_EQ(fNarrowed, kMis);
    EXPECT_EQ((BitsOf<float, std::uint32_t>(fNarrowed)), (BitsOf<float, std::uint32_t>(kMis)));
    // The integral form converts exactly both ways.
    EXPECT_EQ(static_cast<float>(kMisInt), kMis);
    EXPECT_EQ(static_cast<double>(kMisInt), kMisDouble);
    EXPECT_EQ(static_cast<int>(kMis), kMisInt);
}

TEST(MissingValue, OnlyMinusNinetyNineIsMissingInEitherForm)
{
    // Neighbours of -99 in each type are data, not missing values.
    const std::vector<float> floats{
        std::nextafter(kMis, 0.0f), std::nextafter(kMis, -1000.0f), -99.5f, 99.0f, -990.0f, 0.0f};
    for (const float f : floats) {
        EXPECT_NE(f, kMis) << f;
        EXPECT_NE(static_cast<double>(f), kMisDouble) << f;
    }
    const std::vector<double> doubles{std::nextafter(kMisDouble, 0.0), std::nextafter(kMisDouble, -1000.0), -98.0,
                                      -99.000001};
    for (const double d : doubles)
        EXPECT_NE(d, kMisDouble) << d;
    // A double just off -99 that rounds to the float -99 reads as missing once
    // stored as a float: narrowing decides, so the check belongs after it.
    const double dNear = kMisDouble + 1e-9;
    EXPECT_NE(dNear, kMisDouble);
    EXPECT_EQ(static_cast<float>(dNear), kMis);
    // NaN is never the missing value.
    EXPECT_NE(std::numeric_limits<float>::quiet_NaN(), kMis);
    EXPECT_NE(std::numeric_limits<double>::quiet_NaN(), kMisDouble);
}
