#include "nc/model/BatchT2.h"

#include <gtest/gtest.h>

#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
constexpr float kMis = -99.0f;

NCDataVector<float> Vec(std::initializer_list<float> values)
{
    NCDataVector<float> v(static_cast<int>(values.size()));
    int i = 1;
    for (float x : values)
        v(i++, x);
    return v;
}

NCDataMatrix<float> Mat(int rows, int cols, std::initializer_list<float> values)
{
    NCDataMatrix<float> m(rows, cols);
    auto it = values.begin();
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, *it++);
    return m;
}
} // namespace

TEST(BatchT2, InterpolationOnTheMaturityGrid)
{
    const NCDataVector<float> g = Vec({0, 1, 2, 3});
    const NCDataVector<float> sd = Vec({5, 1, 3, 7});
    using BatchT2::InterpolateOnGrid;
    EXPECT_EQ(3.0f, InterpolateOnGrid(g, sd, 2.0f, true, false)); // on a point
    EXPECT_EQ(1.0f, InterpolateOnGrid(g, sd, 1.0f, true, false));
    EXPECT_FLOAT_EQ(2.0f, InterpolateOnGrid(g, sd, 1.5f, true, false)); // halfway between 1 and 3
    EXPECT_EQ(kMis, InterpolateOnGrid(g, sd, 3.5f, true, false));       // beyond the last point
    EXPECT_EQ(7.0f, InterpolateOnGrid(g, sd, 3.5f, true, true));        // ... holding end values
    EXPECT_EQ(5.0f, InterpolateOnGrid(g, sd, -1.0f, true, false));      // first interval always holds
    EXPECT_EQ(kMis, InterpolateOnGrid(g, sd, kMis, true, false));

    // A descending grid.
    const NCDataVector<float> gd = Vec({3, 2, 1, 0});
    EXPECT_FLOAT_EQ(2.0f, InterpolateOnGrid(gd, Vec({7, 3, 1, 5}), 1.5f, false, false));
    EXPECT_EQ(5.0f, InterpolateOnGrid(gd, Vec({7, 3, 1, 5}), -1.0f, false, true));

    // A missing value is usable only exactly at its neighbour's point.
    const NCDataVector<float> vm = Vec({5, 1, kMis, 7});
    EXPECT_EQ(1.0f, InterpolateOnGrid(g, vm, 1.0f, true, false));
    EXPECT_EQ(kMis, InterpolateOnGrid(g, vm, 1.5f, true, false));
    // Equal within the float epsilon.
    EXPECT_EQ(1.0f, InterpolateOnGrid(g, vm, 1.0f + 1e-7f, true, false));
}

TEST(BatchT2, AlignedBatchT2)
{
    // Training: 3 batches x 3 points; point 3 has only one value.
    const std::vector<NCDataMatrix<float>> model = {Mat(3, 3, {0, 1, 5, 2, 3, kMis, 4, 5, kMis})};
    // Means 2, 3; deviations 2, 2.
    const std::vector<NCDataMatrix<float>> T = {Mat(2, 3, {2, 7, 1, 6, kMis, 1})};
    PredictionModelCalculations pmc;
    const NCDataMatrix<float> r = pmc.GetBT2(nullptr, 1, T, model, true, nullptr);
    ASSERT_EQ(2, r.SizeRows());
    EXPECT_FLOAT_EQ(0.0f, r[1][1]);
    EXPECT_FLOAT_EQ(4.0f, r[1][2]);
    EXPECT_EQ(kMis, r[1][3]); // one training value: no deviation
    EXPECT_FLOAT_EQ(4.0f, r[2][1]);
    EXPECT_EQ(kMis, r[2][2]); // missing score

    // Two components add; A = 0 gives zeros.
    const std::vector<NCDataMatrix<float>> model2 = {model[0], model[0]};
    const std::vector<NCDataMatrix<float>> T2 = {T[0], T[0]};
    EXPECT_FLOAT_EQ(8.0f, pmc.GetBT2(nullptr, 2, T2, model2, true, nullptr)[1][2]);
    EXPECT_EQ(0.0f, pmc.GetBT2(nullptr, 0, T2, model2, true, nullptr)[1][2]);

    // A batch list selects and orders rows; -2 and a repeated batch stay missing.
    const IntegerList batches = {2, -2, 1, 2};
    const NCDataMatrix<float> rl = pmc.GetBT2(nullptr, 1, T, model, true, &batches);
    ASSERT_EQ(4, rl.SizeRows());
    EXPECT_FLOAT_EQ(4.0f, rl[1][1]);
    EXPECT_EQ(kMis, rl[2][1]);
    EXPECT_FLOAT_EQ(0.0f, rl[3][1]);
    EXPECT_EQ(kMis, rl[4][1]);

    const IntegerList average = {1, -1};
    EXPECT_THROW(pmc.GetBT2(nullptr, 1, T, model, true, &average), NCInternalError);
    EXPECT_THROW(pmc.GetBT2(nullptr, 1, {}, model, true, nullptr), PreconditionViolation);
    try {
        pmc.GetBT2(nullptr, 1, T, model, false, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_NE(std::string::npos, e.Why(std::locale()).find("is not supported yet."));
    }
}
