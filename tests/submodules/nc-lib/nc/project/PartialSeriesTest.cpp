/*
 * Pins down the arithmetic that plans a series of partial models: the model numbers handed out,
 * the wording of the descriptions and the thresholds that cut a value range. The helpers run on
 * plain vectors and numbers, with no project behind them.
 */
#include <gtest/gtest.h>

#include "nc/project/PartialSeries.h"
#include "nc/util/NCError.h"

#include "ProjectTestUtil.h"

TEST(PartialSeries, NumbersAndDescriptions)
{
    // iFull is an output. With 10 as the next free number, three models take 11, 10 and the asked
    // 7, and the full model gets 12.
    int iFull = 0;
    EXPECT_EQ(PartialSeries::Numbers(3, 7, 10, iFull), (std::vector<int>{11, 10, 7}));
    EXPECT_EQ(iFull, 12);
    // Index i of n partial models is described as (i + 1) / (n + 1), so index 2 of 3 gives 3/4.
    EXPECT_EQ(PartialSeries::ValueDescription(2, 3, 12), "75.0% M12");
    EXPECT_EQ(PartialSeries::ValueDescription(1, 3, 12), "50.0% M12");
    EXPECT_EQ(PartialSeries::ValueDescription(0, 3, 12), "25.0% M12");
    // The next free number equal to the asked one is stepped over.
    EXPECT_EQ(PartialSeries::Numbers(2, 4, 4, iFull), (std::vector<int>{5, 4}));
    EXPECT_EQ(iFull, 6);
    EXPECT_EQ(PartialSeries::ValueDescription(1, 2, 6), "66.7% M6");
    const std::vector<std::string> phases{"A", "B", "C"};
    EXPECT_EQ(PartialSeries::PhaseDescription(phases, 1), "A + B");
    EXPECT_EQ(PartialSeries::PhaseDescription(phases, 0), "A");
}

TEST(PartialSeries, ValueCutsAndTheirFailures)
{
    // Twelve terms of rising values, three partial models: step 3 fails;
    // sixteen terms give a step of 4 and the thresholds at 13, 9 and 5.
    std::vector<float> variables;
    for (int i = 1; i <= 16; ++i)
        variables.push_back(static_cast<float>(i));
    // The thresholds are the 13th, 9th and 5th values, the largest part first.
    const auto cuts = PartialSeries::ValueCuts(variables, variables, 3);
    EXPECT_TRUE(cuts.mbAscending);
    EXPECT_EQ(cuts.mThresholds, (std::vector<float>{13.0f, 9.0f, 5.0f}));
    std::vector<float> falling(variables.rbegin(), variables.rend());
    const auto down = PartialSeries::ValueCuts(falling, falling, 3);
    EXPECT_FALSE(down.mbAscending);
    EXPECT_EQ(down.mThresholds, (std::vector<float>{4.0f, 8.0f, 12.0f}));

    const std::vector<float> nine(variables.begin(), variables.begin() + 9);
    const std::vector<float> none(16, -99.0f);
    const std::vector<float> flat(16, 2.0f);
    // In turn: nine terms give a step of 9 / 3 = 3, then missing values throughout, a constant
    // variable, and two values against sixteen terms.
    for (const auto& [vars, terms, p] :
         {std::tuple{variables, nine, 2}, std::tuple{none, variables, 2}, std::tuple{flat, variables, 2},
          std::tuple{std::vector<float>{1, 2}, variables, 1}}) {
        try {
            PartialSeries::ValueCuts(vars, terms, p);
            ADD_FAILURE();
        } catch (const NCError& e) {
            EXPECT_EQ(ProjectTest::Text(e), "Unable to create partial model. There are too few remaining variables.");
        }
    }
}
