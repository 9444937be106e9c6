// The limit rules of the nine kinds over a model described by hand: levels,
// ranges, options and option indexes, T2 ranges for A = 3 and for O2PLS.
#include <gtest/gtest.h>

#include <limits>
#include <locale>

#include "nc/online/DataVectorKinds.h"
#include "nc/online/LimitsDataVector.h"

namespace
{
using namespace AlarmsAndLimits;

// Hand-set implementation of the model interface the limit rules read. Tests change its public
// fields between calls, and every override reads the fields when it is called, so a changed field
// shows in the next answer.
struct Model : AvailableDataVectors
{
    // Kept apart because the rules use different counts: T2 options follow a, orthogonal score
    // options follow ao, and the O2PLS range covers a + ao, for example 2 + 1 = 3.
    int a = 3, ao = 0;
    int predictive = -1; // -1: as many as components
    bool bO2PLS = false, bBEM = false;
    ColumnTerms terms;
    // The index of an XVar vector is the position of its variable in this list, so the order
    // matters: variable 12 gives 2, and 13, which is absent, gives -1.
    std::vector<unsigned int> raw{5, 9, 12};
    std::map<std::string, std::set<int>> used;

    bool IsModelFitted() const override { return true; }
    int GetNumComponents() const override { return a; }
    int GetNumXOrthogonalComponents() const override { return ao; }
    int GetMaxNumTotalComponents() const override { return a + ao; }
    int GetNumPredictiveComponents() const override { return predictive >= 0 ? predictive : a; }
    const ColumnTerms& GetAllTerms() const override { return terms; }
    const ColumnTerms& GetXTerms() const override { return terms; }
    // An empty list is reported as null, which lets a test tell "no Y terms" (index -1) from "the
    // term is not among them" (index -2).
    const ColumnTerms* GetYTerms() const override { return terms.Size() ? &terms : nullptr; }
    // Goes through the same registry as the tests and hands this model to the rule, so
    // m.GetOptions("t") reflects the current fields. A kind without rules, such as YVar, yields an
    // empty list.
    std::vector<std::string> GetOptions(const std::string& strType) const override
    {
        const LimitsDataVector* p = LimitsDataVector::GetVector(strType);
        return p ? p->GetOptions(*this) : std::vector<std::string>{};
    }
    const std::vector<unsigned int>& GetRawVariables() const override { return raw; }
    std::shared_ptr<ModelProject> GetProject() const override { return nullptr; }
    bool CanPredict() const override { return false; }
    bool IsO2PLS() const override { return bO2PLS; }
    bool IsBEM() const override { return bBEM; }
    const std::map<std::string, std::set<int>>& GetUsedOptionIx() const override { return used; }
};

// The key must have rules, because the result is dereferenced even after the expectation has
// reported a null. Kinds that have none are checked through GetVector directly.
const LimitsDataVector& Rules(const char* sz)
{
    const LimitsDataVector* p = LimitsDataVector::GetVector(sz);
    EXPECT_TRUE(p) << sz;
    return *p;
}

// Builds a term from a single variable ID without lags. Terms made from the same ID in separate
// calls are found as equal by the index lookups below.
ColumnTerm Var(unsigned int uID)
{
    return ColumnTerm(NCUIntVector{uID}, TermLagInfoVector{}, nullptr);
}
} // namespace

TEST(OnlineLimitRules, LevelsRangesAndRegistry)
{
    using S = std::set<LimitLevel>;
    // Sets are compared, so the order inside the braces is irrelevant, but an extra or a missing
    // level fails.
    EXPECT_EQ(Rules("XVar").GetValidLimitLevels(), (S{LoLo, Target, HiHi}));
    EXPECT_TRUE(Rules("XVar").IsAllowEmptyLevels());
    for (const char* sz : {"DModX", "DModX+", "T2Range"})
        EXPECT_EQ(Rules(sz).GetValidLimitLevels(), (S{Hi, HiHi})) << sz;
    // The opposite side from DModX: only the low levels exist here.
    for (const char* sz : {"PModX", "PModX+"})
        EXPECT_EQ(Rules(sz).GetValidLimitLevels(), (S{LoLo, Lo})) << sz;
    for (const char* sz : {"t", "to", "YPred"}) {
        EXPECT_EQ(Rules(sz).GetValidLimitLevels(), (S{LoLo, Lo, Hi, HiHi})) << sz;
        EXPECT_FALSE(Rules(sz).IsAllowEmptyLevels());
    }
    // The lower-case "xvar" shows that the lookup is case-sensitive; the other keys are real kinds
    // that carry no rules.
    for (const char* sz : {"YVar", "Maturity", "ObsNum", "YPredConfIntPlus", "YPredConfIntMinus", "xvar"})
        EXPECT_EQ(LimitsDataVector::GetVector(sz), nullptr) << sz;
    // Neither zero is an expected bound, so a GetMinMax that left its output arguments untouched
    // would fail.
    float lo = 0, hi = 0;
    Rules("PModX").GetMinMax(lo, hi);
    // The lower bound lies just above zero, so zero itself is outside the range.
    EXPECT_EQ(lo, std::numeric_limits<float>::epsilon());
    EXPECT_EQ(hi, 1.0f);
    Rules("t").GetMinMax(lo, hi);
    // lowest() is the most negative float; min() would be the smallest positive normal value and
    // would shut out negative scores.
    EXPECT_EQ(lo, std::numeric_limits<float>::lowest());
    EXPECT_EQ(hi, std::numeric_limits<float>::max());
}

TEST(OnlineLimitRules, OptionsAndIndexes)
{
    Model m;
    EXPECT_EQ(m.GetOptions("t"), (std::vector<std::string>{"1", "2", "3"}));
    // Components count from 1 and option indexes from 0, so component 2 gives index 1.
    EXPECT_EQ(Rules("t").GetOptionsIx(m, *ScoreDataVector::Create(2)), 1);
    // The kind is checked as well as the number: component 2 exists, but an orthogonal score is
    // not an option of "t".
    EXPECT_EQ(Rules("t").GetOptionsIx(m, *OrthogonalScoreDataVector::Create(2)), -1);
    EXPECT_TRUE(m.GetOptions("to").empty());
    EXPECT_TRUE(m.GetOptions("YVar").empty());
    // The list holds one prompt instead of the variables, so an XVar index is not an index into
    // these options.
    EXPECT_EQ(m.GetOptions("XVar"), (std::vector<std::string>{"Select variables..."}));
    EXPECT_EQ(Rules("XVar").GetOptionsIx(m, *XVarDataVector::Create(Var(12))), 2);
    EXPECT_EQ(Rules("XVar").GetOptionsIx(m, *XVarDataVector::Create(Var(13))), -1);
    EXPECT_EQ(Rules("XVar").GetOptionsIx(m, *DModXDataVector::Create()), -1);
    EXPECT_EQ(Rules("YPred").GetOptionsIx(m, *YPredDataVector::Create(Var(12))), -1); // no Y terms
    m.terms.AppendTerm(Var(20));
    m.terms.AppendTerm(Var(21));
    // Once Y terms exist, the index is the position in that list: 21 comes second and gives 1.
    EXPECT_EQ(Rules("YPred").GetOptionsIx(m, *YPredDataVector::Create(Var(21))), 1);
    // With terms present, a term that is not found gives -2 rather than -1, so code that tests
    // only for -1 would miss it.
    EXPECT_EQ(Rules("YPred").GetOptionsIx(m, *YPredDataVector::Create(Var(12))), -2);
    EXPECT_TRUE(Rules("t").UseStdevLimits(m) && Rules("to").UseStdevLimits(m));
    EXPECT_FALSE(Rules("DModX+").UseStdevLimits(m));
    EXPECT_FALSE(Rules("DModX").UseStdevLimits(m));
    // Only this flag changes between the two DModX checks, so it alone turns the answer from false
    // to true.
    m.bBEM = true;
    EXPECT_TRUE(Rules("DModX").UseStdevLimits(m));
    // Started at 0 so that the -1 pair must have been written by the call; DModX has no component
    // range.
    int first = 0, last = 0;
    Rules("DModX").GetComponents(m, 0, first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(-1, -1));
}

// The score options count the predictive components, the orthogonal score
// options the X-side orthogonal ones, the T2 range options all components.
TEST(OnlineLimitRules, EachOptionListCountsItsOwnComponents)
{
    Model m;
    m.a = 3;
    m.predictive = 1;
    m.ao = 2;
    // One option although a is 3: the predictive count decides.
    EXPECT_EQ(m.GetOptions("t"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(m.GetOptions("to"), (std::vector<std::string>{"1", "2"}));
    // Three components give 3 + 2 + 1 = 6 ranges. Counting a + ao = 5 would give 15, so the
    // orthogonal components do not add to this list.
    EXPECT_EQ(m.GetOptions("T2Range").size(), 6u);
    EXPECT_EQ(Rules("to").GetOptionsIx(m, *OrthogonalScoreDataVector::Create(2)), 1);
    EXPECT_EQ(Rules("to").GetOptionsIx(m, *ScoreDataVector::Create(2)), -1);
}

// Component options are written as the global locale writes integers.
TEST(OnlineLimitRules, ComponentOptionsFollowTheGlobalLocale)
{
    // Groups digits in threes with a comma, which makes the effect of the locale visible from 1000
    // upwards.
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    Model m;
    m.a = 1000;
    m.ao = 1000;
    // The new locale owns the facet and deletes it, so there is no delete here. The call returns
    // the previous global locale, which is kept for restoring.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::vector<std::string> t = m.GetOptions("t");
    const std::vector<std::string> to = m.GetOptions("to");
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would then run with grouped digits.
    std::locale::global(old);
    // Fatal on purpose: the next checks index elements 998 and 999.
    ASSERT_EQ(t.size(), 1000u);
    EXPECT_EQ(t[998], "999");
    EXPECT_EQ(t[999], "1,000");
    EXPECT_EQ(to, t);
    // The same model now gives plain digits, so the texts are built on each call and not kept from
    // the first one.
    EXPECT_EQ(m.GetOptions("t")[999], "1000");
}

TEST(OnlineLimitRules, T2RangeOptionsForThreeComponentsAndForO2PLS)
{
    Model m;
    const LimitsDataVector& t2 = Rules("T2Range");
    // The first component rises while the last one falls from 3, so the position of each entry
    // matters: "2-3" stands at index 3, as the next check and GetComponents(3) rely on.
    EXPECT_EQ(m.GetOptions("T2Range"), (std::vector<std::string>{"1-3", "1-2", "1-1", "2-3", "2-2", "3-3"}));
    EXPECT_EQ(t2.GetOptionsIx(m, *T2RangeDataVector::Create(2, 3)), 3);
    // A reversed range and one that ends beyond component 3 both count as not found.
    EXPECT_EQ(t2.GetOptionsIx(m, *T2RangeDataVector::Create(3, 2)), -1);
    EXPECT_EQ(t2.GetOptionsIx(m, *T2RangeDataVector::Create(1, 4)), -1);
    EXPECT_EQ(t2.GetOptionsIx(m, *ScoreDataVector::Create(1)), -1);
    int first = 0, last = 0;
    t2.GetComponents(m, 3, first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(2, 3));
    // Index 6 is one past the last option and falls back to the full range, 1 to 3.
    t2.GetComponents(m, 6, first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(1, 3));
    m.a = 2;
    m.ao = 1;
    m.bO2PLS = true;
    EXPECT_TRUE(m.GetOptions("T2Range").empty());
    // For O2PLS there is nothing to choose from, and even the partial range 2-2 maps to index 0,
    // which stands for the whole range 1 to a + ao = 3.
    EXPECT_EQ(t2.GetOptionsIx(m, *T2RangeDataVector::Create(2, 2)), 0);
    t2.GetComponents(m, 0, first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(1, 3));
}

// Registration only touches the factories: afterwards every kind is still
// created by its key through its own factory, and the ten kinds it touches
// answer the same factory they answered before.
TEST(OnlineLimitRules, RegisteringTouchesTheKindsWithoutChangingThem)
{
    const ColumnTerm term = Var(12);
    // The factory addresses are taken while the table is built, before the registration in round
    // 1, so that round compares against the earlier objects.
    const struct
    {
        const char* szKey;
        std::vector<boost::any> args;
        const DataVectorFactory* pFactory;
    } kinds[] = {
        {"DModX", {}, &DModXDataVector::GetClassFactory()},
        {"DModX+", {}, &DModXPlusDataVector::GetClassFactory()},
        {"PModX", {}, &PModXDataVector::GetClassFactory()},
        {"PModX+", {}, &PModXPlusDataVector::GetClassFactory()},
        {"t", {DataVectorComponent{2}}, &ScoreDataVector::GetClassFactory()},
        {"to", {DataVectorComponent{1}}, &OrthogonalScoreDataVector::GetClassFactory()},
        {"T2Range", {DataVectorComponentRange{1, 3}}, &T2RangeDataVector::GetClassFactory()},
        {"XVar", {DataVectorColumnTerm{term}}, &XVarDataVector::GetClassFactory()},
        {"YVar", {DataVectorColumnTerm{term}}, &YVarDataVector::GetClassFactory()},
        {"YPred", {DataVectorColumnTerm{term}}, &YPredDataVector::GetClassFactory()},
        {"YPredConfIntPlus", {DataVectorColumnTerm{term}}, &YPredConfIntPlusDataVector::GetClassFactory()},
        {"YPredConfIntMinus", {DataVectorColumnTerm{term}}, &YPredConfIntMinusDataVector::GetClassFactory()},
        {"Maturity", {}, &MaturityDataVector::GetClassFactory()},
        {"ObsNum", {}, &ObsNumDataVector::GetClassFactory()},
    };
    // Round 0 records the behaviour before registration and round 1 repeats the same checks after
    // it, so a failure in round 1 alone points at the registration.
    for (int iRound = 0; iRound < 2; ++iRound) {
        if (iRound == 1) {
            RegisterOnlineDataVectors();
        }
        for (const auto& k : kinds) {
            SCOPED_TRACE(testing::Message() << k.szKey << " round " << iRound);
            EXPECT_EQ(k.pFactory->GetType(), k.szKey);
            const DataVectorPtr p = DataVectorFactory::Create(k.szKey, k.args);
            // Fatal because the pointer is dereferenced below.
            ASSERT_TRUE(p);
            // Compares addresses, not types: an equal but newly made factory would fail.
            EXPECT_EQ(&p->GetFactory(), k.pFactory);
            // Writes the vector as text and parses it back, which shows that the key still leads
            // the parser to the same kind.
            EXPECT_EQ(DataVector::ParseInvariantString(DataVector::ToInvariantString(p))->GetFactory().GetType(),
                      k.szKey);
        }
    }
}

// The predicted-Y options name the Y terms by the project's variables; with
// no project to name them by there are none.
TEST(OnlineLimitRules, PredictedYOptionsNeedAProjectToNameTheTerms)
{
    Model m;
    m.terms.AppendTerm(Var(20));
    m.terms.AppendTerm(Var(21));
    EXPECT_EQ(m.GetProject(), nullptr);
    EXPECT_TRUE(m.GetOptions("YPred").empty());
    // The index still works without a project, since it compares terms and needs no names: 21 is
    // the second term, index 1.
    EXPECT_EQ(Rules("YPred").GetOptionsIx(m, *YPredDataVector::Create(Var(21))), 1);
}
