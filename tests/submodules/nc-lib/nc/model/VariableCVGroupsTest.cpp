#include "nc/model/VariableCVGroups.h"

#include <gtest/gtest.h>

#include <memory>

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"
#include "tests/submodules/nc-lib/nc/workset/WorksetTestUtil.h"

using wstest::Term;

namespace
{
// Quantitative 1..5, qualitative 10 with three settings.
std::unique_ptr<NCVariables> Vars()
{
    auto v = std::make_unique<NCVariables>();
    for (unsigned int id = 1; id <= 5; ++id)
        v->AddVariable(std::make_unique<QuantitativeVariableInfo>('x' + std::to_string(id), id, "", -1, -1,
                                                                  VariableInfo::REGULAR_VARIABLE),
                       nullptr);
    v->AddVariable(
        std::make_unique<QualitativeVariableInfo>("Q", 10, NCStringVector(std::vector<std::string>{"a", "b", "c"}), ""),
        nullptr);
    return v;
}

std::vector<int> Groups(const ColumnTerms& terms, const NCVariables* v, int requested, int maxGroups, int& used)
{
    NCIntegralVector<int, -99> g;
    used = requested;
    VariableCVGroups::GetDefaultVarCVGroups(g, used, terms, v, maxGroups);
    std::vector<int> r;
    for (int i = 1; i <= g.Size(); ++i)
        r.push_back(g[i]);
    return r;
}
} // namespace

TEST(VariableCVGroups, DefaultGroupsPerModelTerm)
{
    const auto v = Vars();
    ColumnTerms plain;
    for (unsigned int id : {1u, 2u, 3u})
        plain.AppendTerm(Term({id}));
    int used = 0;
    EXPECT_EQ((std::vector<int>{1, 2, 0}), Groups(plain, v.get(), 7, 100, used));
    EXPECT_EQ(3, used);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Groups(plain, v.get(), 7, 1, used));
    EXPECT_EQ(1, used);

    // A qualitative term expanded into three columns shares one group.
    ColumnTerms mixed;
    for (unsigned int s : {1u, 2u, 3u})
        mixed.AppendTerm(Term({10}, {}, {s}));
    mixed.AppendTerm(Term({1}));
    mixed.AppendTerm(Term({2}));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 1}), Groups(mixed, v.get(), 2, 100, used));
    EXPECT_EQ(2, used);

    EXPECT_TRUE(Groups(ColumnTerms(), v.get(), 7, 100, used).empty());
    EXPECT_EQ(0, used);
}

// No group asked for, or none allowed: every column in group 0 and no group
// used, where a count of groups of 0 would leave nothing to cycle through.
TEST(VariableCVGroups, NoGroupsPutEveryColumnInGroupZero)
{
    const auto v = Vars();
    ColumnTerms plain;
    for (unsigned int id : {1u, 2u, 3u})
        plain.AppendTerm(Term({id}));
    int used = -1;
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Groups(plain, v.get(), 0, 100, used));
    EXPECT_EQ(0, used);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Groups(plain, v.get(), 7, 0, used));
    EXPECT_EQ(0, used);
}

// A qualitative term of three settings of which only two columns are in the
// terms: its columns would run into the next term's, and past the last one.
TEST(VariableCVGroups, ATermWithFewerColumnsThanItsSettingsIsAnInternalError)
{
    const auto v = Vars();
    ColumnTerms partial;
    for (unsigned int s : {1u, 2u})
        partial.AppendTerm(Term({10}, {}, {s}));
    partial.AppendTerm(Term({1}));
    partial.AppendTerm(Term({2}));
    int used = 0;
    EXPECT_THROW(Groups(partial, v.get(), 2, 100, used), PreconditionViolation);
    // One group writes no group number: nothing runs over.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Groups(partial, v.get(), 1, 100, used));
}

TEST(VariableCVGroups, QuantitativeTermCount)
{
    const auto v = Vars();
    ColumnTerms terms;
    terms.AppendTerm(Term({10}, {}, {1}));
    terms.AppendTerm(Term({1}));
    terms.AppendTerm(Term({2}));
    terms.AppendTerm(Term({1, 2}));
    terms.AppendTerm(Term({3}));
    EXPECT_EQ(2, VariableCVGroups::NumberOfQuantitativeVars(terms, v.get()));

    ColumnTerms lagged;
    lagged.AppendTerm(Term({1}));
    lagged.AppendTerm(Term({2}, {1}));
    lagged.AppendTerm(Term({3}));
    EXPECT_EQ(1, VariableCVGroups::NumberOfQuantitativeVars(lagged, v.get()));
    // A variable the table does not know counts as quantitative.
    ColumnTerms unknown;
    unknown.AppendTerm(Term({99}));
    EXPECT_EQ(1, VariableCVGroups::NumberOfQuantitativeVars(unknown, v.get()));
}
