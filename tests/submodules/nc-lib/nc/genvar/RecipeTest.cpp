// Recipes of generated variables: expansion through other generated
// variables and its bounds, sources, names, rewrites and look-back.
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include <boost/lexical_cast.hpp>

#include "../../../../MemoryLimit.h"
#include "GenVarTestSupport.h"
#include "nc/dataset/GenVarUtilities.h"
#include "nc/dataset/Variables.h"
#include "nc/util/NCError.h"

namespace
{
// Variables of a project with these names and recipes; their identifiers.
struct Recipes
{
    explicit Recipes(const std::vector<std::pair<std::string, std::string>>& vars)
    {
        ids = GenVarUtilities::IdList(static_cast<int>(vars.size()));
        for (std::size_t k = 0; k < vars.size(); ++k)
            ids(static_cast<int>(k) + 1) = mpProject->AddVariable(vars[k].first, vars[k].second);
    }
    std::string Expand(const std::string& recipe) const
    {
        return GenVarUtilities::ExpandRecipe(recipe, ids, mpProject->GetVariables(), nullptr);
    }
    std::shared_ptr<GenVarTest::TestProject> mpProject = std::make_shared<GenVarTest::TestProject>();
    GenVarUtilities::IdList ids;
};

std::string WhyOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Why(std::locale::classic());
    }
    return "no exception";
}
} // namespace

TEST(Recipes, ExpandThroughGeneratedVariables)
{
    Recipes r({{"a", ""}, {"b", "v1*2"}, {"c", ""}});
    EXPECT_EQ("(v1*2)+v3", r.Expand("v2+v3"));
    EXPECT_EQ("v1+v1", r.Expand("v1+v1"));
    EXPECT_EQ("Avg(v1)", r.Expand("Avg(v1)"));
    EXPECT_EQ("(v1*2)", r.Expand("vid" + std::to_string(r.ids[2])));
    for (const char* bad : {"v0", "v4"})
        EXPECT_EQ("Invalid variable identifier, possible due to incorrect conversion of the project.",
                  WhyOf([&] { r.Expand(bad); }))
            << bad;
    EXPECT_EQ("Invalid generated variable, possible due to a deleted source variable.",
              WhyOf([&] { r.Expand("vid99999"); }));
    EXPECT_THROW(r.Expand("v99999999999999999999"), boost::bad_lexical_cast);
}

TEST(Recipes, RecursionAndBoundsAreRefused)
{
    Recipes self({{"a", ""}, {"b", "v2+1"}});
    EXPECT_EQ("Illegal recursion in generated variable: v2+1", WhyOf([&] { self.Expand("v2"); }));

    // Each variable doubles the one before, from one of 2002 characters (v1
    // and a constant sum): 2^50 bytes if nothing stopped it. v12's expansion
    // of about two million characters is formed whole; v41's fails when
    // memory cannot hold it (here: a child whose address space may grow by
    // 128 MiB) with the standard allocation error.
    std::vector<std::pair<std::string, std::string>> doubling{{"x", ""}};
    std::string strBase = "v1";
    for (int k = 0; k < 1000; ++k)
        strBase += "+0";
    doubling.emplace_back("g2", strBase);
    for (int k = 3; k <= 41; ++k)
        doubling.emplace_back('g' + std::to_string(k), 'v' + std::to_string(k - 1) + "+v" + std::to_string(k - 1));
    Recipes chain(doubling);
    std::string expected = '(' + strBase + ')';
    for (int k = 3; k <= 12; ++k)
        expected = '(' + expected + '+' + expected + ')';
    ASSERT_GT(expected.size(), std::size_t{1} << 20);
    EXPECT_EQ(expected, chain.Expand("v12"));
    if (kr_test::kAddressSpaceLimitWorks) {
        const std::string outcome = kr_test::WithAddressSpaceHeadroom(std::size_t{128} << 20, [&] {
            try {
                return "expanded to " + std::to_string(chain.Expand("v41").size());
            } catch (const std::bad_alloc&) {
                return std::string("bad_alloc");
            }
        });
        EXPECT_EQ("bad_alloc", outcome);
    }

    // A chain of generated variables, each the one before: it expands to
    // its end however deep it goes (the expansion keeps no call per level).
    const int nDeepest = 20000;
    std::vector<std::pair<std::string, std::string>> deep{{"x", ""}};
    for (int k = 2; k <= nDeepest + 1; ++k)
        deep.emplace_back('d' + std::to_string(k), 'v' + std::to_string(k - 1));
    Recipes nested(deep);
    EXPECT_EQ(std::string(79, '(') + "v1" + std::string(79, ')'), nested.Expand("v80"));
    EXPECT_EQ(std::string(1001, '(') + "v1" + std::string(1001, ')'), nested.Expand("v1002"));
    EXPECT_EQ(std::string(nDeepest, '(') + "v1" + std::string(nDeepest, ')'),
              nested.Expand('v' + std::to_string(nDeepest + 1)));
}

TEST(Recipes, SourcesNamesAndOriginalRecipes)
{
    Recipes r({{"Temp", ""}, {"g", "v1*v3+v1"}, {"Press", ""}});
    const NCVariables& vars = r.mpProject->GetVariables();
    std::unique_ptr<NCIntegralVector<unsigned int, 0u>> src(
        GenVarUtilities::GetSourceOfGeneratedVariable(r.ids[2], r.ids, vars));
    ASSERT_NE(nullptr, src);
    ASSERT_EQ(2, src->Size());
    EXPECT_EQ(r.ids[1], (*src)[1]);
    EXPECT_EQ(r.ids[3], (*src)[2]);
    std::unique_ptr<NCIntegralVector<unsigned int, 0u>> own(
        GenVarUtilities::GetSourceOfGeneratedVariable(r.ids[1], r.ids, vars));
    ASSERT_EQ(1, own->Size());
    EXPECT_EQ(nullptr, GenVarUtilities::GetSourceOfGeneratedVariable(UNIQUEID_UNKNOWN, r.ids, vars));

    EXPECT_EQ("Avg(Temp)", GenVarUtilities::GetExpandedVariableNames(*r.mpProject, "Avg(v1)", r.ids, vars));
    EXPECT_EQ("v9+Temp", GenVarUtilities::GetExpandedVariableNames(*r.mpProject, "v9+v1", r.ids, vars));
    EXPECT_EQ("v2+v3", GenVarUtilities::GetOriginalRecipe("vid" + std::to_string(r.ids[2]) + "+v3", r.ids));
    EXPECT_EQ("Avg(v-1)", GenVarUtilities::GetOriginalRecipe("Avg(vid99)", r.ids));
    {
        // A global locale that groups digits leaves the positions whole:
        // v1,234 would be another formula (v1 and 234).
        struct Grouping : std::numpunct<char>
        {
            char do_thousands_sep() const override { return ','; }
            std::string do_grouping() const override { return "\3"; }
        };
        const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
        const std::string strRecipe = GenVarUtilities::GetOriginalRecipe("v1234+vid99", r.ids);
        std::locale::global(previous);
        EXPECT_EQ("v1234+v-1", strRecipe);
    }
    const auto positions = GenVarUtilities::GetIndexInDatasetForRecipe("v3*vid" + std::to_string(r.ids[1]), r.ids);
    ASSERT_NE(nullptr, positions);
    EXPECT_EQ(3, (*positions)[1]);
    EXPECT_EQ(1, (*positions)[2]);
    EXPECT_EQ(nullptr, GenVarUtilities::GetIndexInDatasetForRecipe("Avg()", r.ids));
}

TEST(Recipes, NamesOfAnotherDataset)
{
    GenVarTest::Project data({{1, 2}});
    data.mpProject->AddDataSet(2, {{3}});
    const auto other = data.mpProject->GetDataSet(2);
    ASSERT_NE(nullptr, other);
    const GenVarUtilities::IdList ids = data.mpDataSet->GetVarIDs();
    data.mpProject->GetVariables().GetInfo(ids[1])->SetUserID("Temp", 1, nullptr);
    data.mpProject->GetVariables().GetInfo(other->GetVarIDs()[1])->SetUserID("Press", 1, nullptr);
    EXPECT_EQ("Lag(Temp,2) OR D2:Press",
              GenVarUtilities::GetExpandedVariableNames(*data.mpProject, "Lag(v1,2) OR D2:v1", ids,
                                                        data.mpProject->GetVariables()));
    EXPECT_EQ("D9:v2",
              GenVarUtilities::GetExpandedVariableNames(*data.mpProject, "D9:v2", ids, data.mpProject->GetVariables()));
    EXPECT_EQ("Avg(D2x)", GenVarUtilities::GetExpandedVariableNames(*data.mpProject, "Avg(D2x)", ids,
                                                                    data.mpProject->GetVariables()));
    // A dataset number no int holds is no dataset of another number.
    EXPECT_THROW(GenVarUtilities::GetExpandedVariableNames(*data.mpProject, "D4294967298:v1", ids,
                                                           data.mpProject->GetVariables()),
                 boost::bad_lexical_cast);
}

TEST(Recipes, MaxLag)
{
    const struct
    {
        const char* recipe;
        int lag;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"v1+v2", 0},
        {"Lag(v1,3)", 3},
        {"Lag(v1,3)+Delta(v2,5)", 5},
        {"Lag(v1,2)+Lag(v2,6)", 6}, // every occurrence counts
        {"Lag(v1,010)", 10},        // decimal, as the parser reads it
        {"Lag(v1,[1:3,7])", 7},
        {"Lag(v1,-4)", 0},        // a lead needs no history
        {"Lag(Avg(v1&v2),2)", 2}, // the comma of the call, not of an argument
        // An integer expression: its value, as the parser computes it.
        {"Lag(v1,2*3)", 6},
        {"Lag(v1, (1+2) x 2 )", 6},
        {"Lag(v1,7/2)", 3},
        {"Lag(v1,-(2))", 0},
        {"Lag(v1,[1:2*2])", 4},
        {"Lag(v1,1/0)", -1}, // refused by the formula itself
        {"Lag(v1,2.5)", -1}, // no integer
        {"Lag(v1)", -1},
        {"Lag(v1,3", -1},
        // Nested look-backs add up.
        {"Lag(Lag(v1,3),2)", 5},
        {"Delta(Lag(v1,1),2)+Lag(v2,2)", 3},
        {"Diff1(Lag(v1,2))", 3},
        {"Lag(Lag(v1,99999),2)", 100001},
        {"Lag(v1,200000)", 200000},
        // A window of the look-back and the current row counts its rows in
        // an int: one beyond is unbounded.
        {"Lag(v1,2147483646)", 2147483646},
        {"Lag(v1,2147483647)", -1},
        {"Lag(Lag(v1,2147483000),646)", 2147483646},
        {"Lag(Lag(v1,2147483000),647)", -1},
        {"Diff1(v1)", 1},
        {"Diff2(v1)", 2},
        {"EWMA(v1, 0.5)", 7},
        {"EWMAf(v1, 0.5)", 7},
        {"EWMA(v1, 1.5)", 0}, // refused by the formula itself
        {"EWMA(v1, 0)", 0},
        {"ewma(v1)", 21}, // the default weight 0.2
        {"Lag(EWMA(v1), 2)", 23},
        {"EWMA(v1, 0.00001)", 460515},
        {"EWMA(v1, 1e-12)", -1}, // a window beyond what an int counts
        {"CUSUM(v1)", -1},
        {"CumSum(v1)", -1}, // a cumulative sum reads every earlier row
        {"cumsum(Lag(v1,2))", -1},
        {"Distance(v1)", -1},
        {"Shift(v1)+Lag(v1,2)", -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lag, GenVarUtilities::GetMaxLag(c.recipe)) << (c.recipe ? c.recipe : "null");

    // No nesting is too deep: of calls and brackets around a look-back, of
    // brackets and minus signs in its distance, or of brackets the recipe
    // leaves open.
    const auto nested = [](int n, const std::string& strOpen, const std::string& strInner,
                           const std::string& strClose) {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += strOpen;
        s += strInner;
        for (int k = 0; k < n; ++k)
            s += strClose;
        return s;
    };
    const struct
    {
        std::string recipe;
        int lag;
    } deep[] = {
        {nested(300, "(", "Lag(v1,3)", ")"), 3},
        {nested(200000, "Avg(", "Lag(v1,3)", ")"), 3},
        {nested(300, "Lag(", "v1", ",1)"), 300},
        {nested(100000, "Lag(", "v1", ",2)"), 200000},
        {"Lag(v1," + nested(1200, "(", "4", ")") + ")", 4},
        {"Lag(v1," + nested(200000, "(", "4", ")") + " x 2)", 8},
        {"Lag(v1," + nested(100001, "-(", "-4", ")") + ")", 4},
        {"Lag(v1," + nested(1200, "(", "4", "") + ")", -1}, // brackets of the distance left open
        {nested(200000, "(", "Lag(v1,5)", ""), 5},
        // Calls in the distances of calls: no distance, read in time
        // proportional to the text.
        {nested(200000, "Lag(v1,", "3", ")"), -1},
        {nested(200000, "EWMA(v1,", "0.5", ")"), 7},
    };
    for (const auto& c : deep)
        EXPECT_EQ(c.lag, GenVarUtilities::GetMaxLag(c.recipe.c_str())) << c.recipe.substr(0, 40);
}
