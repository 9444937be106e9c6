/*
 * Feeds argument lists to ParseOptions and checks both outcomes: accepted lines are compared field
 * by field with the returned Options, refused ones must throw DemoError. The lists start at the
 * command word, with no program name before it. Each parse returns its own Options, so the tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "DemoError.h"
#include "Options.h"

using namespace demo;

TEST(DemoOptions, DefaultsAndEveryOption)
{
    // Beyond the command, only --csv and --method are given, so the other fields checked show
    // their defaults.
    Options o = ParseOptions({"fit", "--csv", "d.csv", "--method", "pca"});
    EXPECT_EQ(o.csvFile, "d.csv");
    EXPECT_EQ(o.method, Method::PCA);
    EXPECT_EQ(o.components, 0);
    EXPECT_EQ(o.scaling, Scaling::UnitVariance);
    EXPECT_EQ(o.cvGroups, 7);
    EXPECT_TRUE(o.predictFile.empty());
    EXPECT_EQ(o.threads, 0);
    EXPECT_EQ(o.command, Command::Fit);
    EXPECT_TRUE(o.saveProject.empty());

    o = ParseOptions({"fit", "--method", "opls", "--csv", "d.csv", "--y", "a,b", "--components", "3", "--scaling",
                      "par", "--cv-groups", "4", "--predict", "n.csv", "--threads", "2", "--save", "p.dkp"});
    EXPECT_EQ(o.method, Method::OPLS);
    EXPECT_EQ(o.responses, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(o.components, 3);
    EXPECT_EQ(o.scaling, Scaling::Pareto);
    EXPECT_EQ(o.cvGroups, 4);
    EXPECT_EQ(o.predictFile, "n.csv");
    EXPECT_EQ(o.threads, 2);
    EXPECT_EQ(o.saveProject, "p.dkp");
    // The word auto gives the same 0 as leaving --components out, yet a typed 0 is refused in
    // BadCommandLines.
    EXPECT_EQ(ParseOptions({"fit", "--csv", "d", "--method", "pls", "--y", "a", "--components", "auto"}).components, 0);
}

TEST(DemoOptions, PredictCommand)
{
    const Options o =
        ParseOptions({"predict", "--project", "p.dkp", "--model", "3", "--csv", "n.csv", "--threads", "2"});
    EXPECT_EQ(o.command, Command::Predict);
    EXPECT_EQ(o.project, "p.dkp");
    EXPECT_EQ(o.model, 3);
    EXPECT_EQ(o.csvFile, "n.csv");
    EXPECT_EQ(o.threads, 2);
}

TEST(DemoOptions, BadCommandLines)
{
    // Model 0, cv-groups 1 and threads -1 are refused as values, and 2x shows that a number must
    // use up its whole text. Options also belong to a command: predict refuses --method and fit
    // refuses --model.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"predict", "--csv", "d.csv"},
        {"predict", "--csv", "d.csv", "--project", "p.dkp"},
        {"predict", "--csv", "d.csv", "--model", "1"},
        {"predict", "--project", "p.dkp", "--model", "1"},
        {"predict", "--project", "p.dkp", "--model", "0", "--csv", "d.csv"},
        {"predict", "--project", "p.dkp", "--model", "1", "--csv", "d.csv", "--method", "pls"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--model", "1"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--save"},
        {"evaluate", "--csv", "d.csv"},
        {"fit", "--method", "pca"},
        {"fit", "--csv", "d.csv"},
        {"fit", "--csv", "d.csv", "--method", "pcr"},
        {"fit", "--csv", "d.csv", "--method", "pls"},
        {"fit", "--csv", "d.csv", "--method", "pls", "--y", "a,,b"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--components", "0"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--components", "2x"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--cv-groups", "1"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--scaling", "log"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--threads", "-1"},
        {"fit", "--csv", "d.csv", "--method", "pca", "--colour", "red"},
        {"fit", "--csv", "d.csv", "--method"},
    };
    // EXPECT_THROW does not end the loop, so one run reports every failing entry with its
    // arguments. An exception of another type fails too.
    for (const auto& args : cases)
        EXPECT_THROW(ParseOptions(args), DemoError) << ::testing::PrintToString(args);
}
