/*
 * Checks that RoundFloat rounds to the nearest int with ties going to the even one, limits results
 * to the range of int and turns NaN into 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "utl/DvMiscUtl.h"

TEST(DvMiscUtl, RoundFloatHalfToEven)
{
    struct Case
    {
        float x;
        int expected;
    };
    // 2.5 goes down to 2 and 3.5 up to 4. From 8388608 (2 to the 23rd) on, floats have no
    // fraction, so 8388607.5 is the largest tie.
    const Case cases[] = {
        {1.5f, 2},
        {-1.5f, -2},
        {2.5f, 2},
        {3.5f, 4},
        {-2.5f, -2},
        {0.5f, 0},
        {-0.5f, 0},
        {2.4f, 2},
        {-2.6f, -3},
        {-0.49f, 0},
        {0.0f, 0},
        {-0.0f, 0},
        {16777216.0f, 16777216},
        {8388607.5f, 8388608},
        {8388608.0f, 8388608},
        {-8388607.5f, -8388608},
        {1e10f, std::numeric_limits<int>::max()},
        {-1e10f, std::numeric_limits<int>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DvMiscUtl::RoundFloat(c.x), c.expected) << c.x;
    EXPECT_EQ(DvMiscUtl::RoundFloat(std::nanf("")), 0);

    // Agrees with the C library's round-half-to-even over a sweep of halves.
    for (int i = -2000; i <= 2000; ++i) {
        // Steps of a quarter from -500 to 500 are exact in a float, so the ties are true ties.
        const float x = static_cast<float>(i) / 4.0f;
        EXPECT_EQ(DvMiscUtl::RoundFloat(x), static_cast<int>(std::nearbyint(x))) << x;
    }
}
