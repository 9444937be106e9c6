// Identifiers proposed for the columns of a formula's result.
#include <gtest/gtest.h>

#include "GenVarTestSupport.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"

using namespace GenVarTest;

TEST(GenerateVariableNames, UniqueCleanNamesUnlessTheSameGeneratedVariable)
{
    Project data({{1, 2}});
    const std::string a = data.Vid(1), b = data.Vid(2);
    auto add = [&](const std::string& name, const std::string& recipe) { data.mpProject->AddVariable(name, recipe); };
    add("Avg(v1&v2)", "AVG(" + a + "&" + b + ")"); // the same recipe, any case
    add("Sum(v1&v2)", "Sum(v1)");                  // another recipe
    MatrixPtr m(NewGenVarMatrix(1, 5));
    // Index 0 is a placeholder, since columns count from 1. The last entry repeats the first, so
    // column 5 must step past the suffix column 1 received: v1_1, then v1_2. The hex escape ends
    // before z, which is no hex digit.
    m->mpColumnNames = {"", a, "Avg(" + a + "&" + b + ")", "Sum(" + a + "&" + b + ")", "x$$y\x01z", a};
    const auto names = GenerateVariableNames(data.mpProject, 1, m.get());
    ASSERT_NE(nullptr, names);
    const NCStringVector& primary = *names[1];
    ASSERT_EQ(5, primary.Size());
    EXPECT_EQ("v1_1", primary[1]);
    EXPECT_EQ("Avg(v1&v2)", primary[2]);
    // The name is taken by a variable with another recipe, so it gets a suffix.
    EXPECT_EQ("Sum(v1&v2)_1", primary[3]);
    EXPECT_EQ("xyz", primary[4]);
    EXPECT_EQ("v1_2", primary[5]);
}
