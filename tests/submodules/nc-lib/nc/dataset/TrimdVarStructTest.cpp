/*
 * Checks that a TrimdVarStruct equals a number when one of its values lies within a relative
 * tolerance, and that its stream form reads back equal while a damaged count makes the read fail.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "nc/dataset/TrimdVarStruct.h"

TEST(TrimdVarStruct, EqualityWithinTheRelativeTolerance)
{
    TrimdVarStruct t;
    EXPECT_FALSE(t == 0.0f);
    t.msetTrimValues = {100.0f};
    // Around 100 a difference of 0.006 matches and 0.007 does not, so the limit lies between 6 and
    // 7 parts in 100000.
    for (const float match : {100.0f, 100.006f, 99.994f})
        EXPECT_TRUE(t == match) << match;
    for (const float miss : {100.009f, 99.993f, -100.0f})
        EXPECT_FALSE(t == miss) << miss;
    t.msetTrimValues = {-5.0f, 0.001f};
    EXPECT_TRUE(t == 0.00100003f);
    EXPECT_TRUE(t == -5.0002f);
    EXPECT_FALSE(t == -5.001f);
}

TEST(TrimdVarStruct, StreamRoundTripAndDamagedCount)
{
    TrimdVarStruct t;
    t.msetTrimValues = {-1.5f, 2.0f, 7.25f};
    std::stringstream ss;
    ss << t;
    const std::string bytes = ss.str();
    TrimdVarStruct back;
    ss >> back;
    ASSERT_FALSE(ss.fail());
    EXPECT_EQ(back.msetTrimValues, t.msetTrimValues);

    // A count far beyond the stored values is refused before anything is sized.
    const std::string three("\x03\x00\x00\x00", 4);
    // Searches from the end, because the same four bytes could occur earlier in the record.
    const auto at = bytes.rfind(three);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = bytes;
    // The count 3 becomes 268435455, with the three values left behind it.
    damaged.replace(at, 4, std::string("\xFF\xFF\xFF\x0F", 4));
    std::stringstream in(damaged);
    TrimdVarStruct bad;
    in >> bad;
    EXPECT_TRUE(in.fail());
}
