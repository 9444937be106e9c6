#include <gtest/gtest.h>

#include "nc/dataset/BatchAligner.h"
#include "nc/util/NCError.h"

namespace
{
NCDataVector<float> Values(std::initializer_list<float> v)
{
    NCDataVector<float> out(static_cast<int>(v.size()));
    int i = 0;
    for (float f : v)
        out(++i, f);
    return out;
}
} // namespace

TEST(BatchAligner, MedianStartEndAndGridSize)
{
    // runs: [0 1 2] [-99 5 6 7] [3] [1 2]
    const auto v = Values({0, 1, 2, -99, 5, 6, 7, 3, 1, 2});
    const NCIntVector b{1, 4, 8, 9};
    // starts 0, 5, (none for the single run), 1 -> median 1
    EXPECT_EQ(BatchAligner::GetMedianStartPoint(&v, &b), 1.0f);
    // ends 2, 7, missing, 2 -> 2
    EXPECT_EQ(BatchAligner::GetMedianEndPoint(&v, &b), 2.0f);
    // lengths 3, 4, 1, 2 -> sorted 1 2 3 4, element 2 = 2; average 10 / 4 = 2
    bool inc = false;
    EXPECT_EQ(BatchAligner::EstimateTimeMaturityVectorSize(&v, &b, &inc), 2);
    EXPECT_TRUE(inc);

    // more than half the last values missing: the last present ones
    const auto w = Values({1, 4, -99, 2, 6, -99, 3, 9});
    const NCIntVector c{1, 4, 7};
    EXPECT_EQ(BatchAligner::GetMedianEndPoint(&w, &c), 6.0f);
    const NCIntVector one{1};
    EXPECT_EQ(BatchAligner::EstimateTimeMaturityVectorSize(&w, &one), 8);

    const NCIntVector none;
    EXPECT_THROW(BatchAligner::GetMedianStartPoint(&w, &none), NCError);
    const NCIntVector outside{1, 12};
    EXPECT_THROW(BatchAligner::GetMedianEndPoint(&w, &outside), NCError);
}
