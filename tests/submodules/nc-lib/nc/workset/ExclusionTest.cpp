/*
 * Checks exclusion rules in three roles: trimming single values, working out limits from
 * identifiers or data, and being stored, alone or in a container. Rule builds a rule for the term
 * kA, and Feed carries what passes from one TrimValue call to the next, so the order of calls on
 * one Feed matters. -99 means missing throughout, as a data value and as a limit or new value that
 * is not set. Positions in the vectors count from 1. The limits worked out from data are checked
 * by hand-made cases first and then against a reference file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/Observations.h"
#include "nc/util/NCError.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "utl/Precondition.h"

namespace
{
using ES = ExcludeStruct;
// Rules are built from the address of this term; static storage keeps it valid during each test.
const ColumnTerm kA = wstest::Term({1});

// The parameters run low before high, while the constructor takes high before low in each pair.
// Both halves of a pair have the same type, so a swap would compile unnoticed.
ES Rule(float low, float high, ES::Type lowNew, ES::Type highNew, float newLow, float newHigh,
        ES::Type lowType = ES::Value, ES::Type highType = ES::Value, const NCIntVector* obs = nullptr)
{
    return ES(&kA, high, low, 100, 0, newHigh, newLow, highType, lowType, highNew, lowNew, obs, 0, -1, -1, {});
}

// Feeds the values in turn with one last good value carried along.
struct Feed
{
    NCObservations obs;
    ObservationInfo info{"o", 1};
    float lastGood = -99;
    bool excluded = false;
    // TrimValue changes v, lastGood and excluded in place and returns whether the rule acted.
    bool Trim(const ES& r, float& v, int iObs = 1) { return r.TrimValue(v, lastGood, iObs, excluded, info, obs); }
};

std::vector<int> Ints(const NCIntVector* p)
{
    // A null vector becomes {-1}, which keeps it apart from an empty one in a comparison.
    return p ? std::vector<int>(p->begin(), p->end()) : std::vector<int>{-1};
}

NCFloatVector FV(std::initializer_list<float> v)
{
    NCFloatVector out(static_cast<int>(v.size()));
    int i = 0;
    // The index is raised before each write because the first element has position 1.
    for (float f : v)
        out(++i, f);
    return out;
}
} // namespace

TEST(ExcludeStruct, TrimValueCases)
{
    Feed f;
    float v = 7;
    f.lastGood = 3;
    // A rule with no settings does not even note the value it lets through: lastGood stays 3 and
    // does not become 7.
    EXPECT_FALSE(f.Trim(ES(), v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(f.lastGood, 3);

    const ES band = Rule(1, 5, ES::Value, ES::Value, 1, 5);
    struct Case
    {
        float in, out;
        bool acted;
    };
    // 0.5 lies below 1 and is raised to 1, 7 lies above 5 and is lowered to 5, and 3 passes. -99
    // is missing and not a number below 1, so it is left alone.
    for (const Case c : {Case{0.5f, 1, true}, Case{7, 5, true}, Case{3, 3, false}, Case{-99, -99, false}}) {
        f.lastGood = 42;
        v = c.in;
        EXPECT_EQ(f.Trim(band, v), c.acted) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
        // Only the value that passes, 3, becomes the last good value. Replaced and missing values
        // leave the 42 in place; otherwise a later LastGood replacement would use a clipped or
        // missing value.
        EXPECT_EQ(f.lastGood, c.in == 3 ? 3.0f : 42.0f) << c.in;
    }

    const ES lastGood = Rule(1, -99, ES::LastGood, ES::Value, -99, -99);
    f.lastGood = -99;
    // The values 2 and 3 pass the low limit 1 in turn and leave 3 as last good, so the 0.5 that
    // follows is replaced by 3.
    for (float x : {2.0f, 3.0f}) {
        v = x;
        EXPECT_FALSE(f.Trim(lastGood, v));
    }
    v = 0.5f;
    EXPECT_TRUE(f.Trim(lastGood, v));
    EXPECT_EQ(v, 3.0f);

    // Exclude does two things: the value becomes missing and the excluded flag is raised for the
    // caller.
    const ES excl = Rule(1, -99, ES::Exclude, ES::DoNothing, -99, -99);
    v = 0.2f;
    EXPECT_TRUE(f.Trim(excl, v));
    EXPECT_EQ(v, -99);
    EXPECT_TRUE(f.excluded);

    // The exact search has a tolerance: near 1000 a difference of 0.003 still matches, one of 0.02
    // does not.
    const ES exact = Rule(1000, -99, ES::Value, ES::DoNothing, 7, -99, ES::FindExact);
    v = 1000.003f;
    EXPECT_TRUE(f.Trim(exact, v));
    EXPECT_EQ(v, 7);
    v = 1000.02f;
    EXPECT_FALSE(f.Trim(exact, v));

    // With the type Missing a limit of -99 does not switch the side off. The side acts on missing
    // values alone, so -99 becomes 0 and 4 passes.
    const ES missing = Rule(-99, -99, ES::Value, ES::DoNothing, 0, -99, ES::Missing);
    v = -99;
    EXPECT_TRUE(f.Trim(missing, v));
    EXPECT_EQ(v, 0);
    v = 4;
    EXPECT_FALSE(f.Trim(missing, v));
    EXPECT_EQ(v, 4);

    // The pinned case: a high side left at its default limit 0 turns every
    // value above 0 into -99; a rule with that side unused passes -99.
    const ES pinned = Rule(-5, 0, ES::Value, ES::Value, -99, -99);
    v = 3;
    EXPECT_TRUE(f.Trim(pinned, v));
    EXPECT_EQ(v, -99);
    const ES unused = Rule(-5, -99, ES::Value, ES::Value, -99, -99);
    v = 3;
    EXPECT_FALSE(f.Trim(unused, v));
    EXPECT_EQ(v, 3);
}

TEST(ExcludeStruct, ObservationNumbersAndPhases)
{
    Feed f;
    // The type ObsNumber on the high side turns both limits into a range of observation numbers, 3
    // to 5 with both ends included. The value 1 lies below 3, so reading the low limit as a value
    // limit would wrongly act on observation 1 as well.
    const ES byNumber = Rule(3, 5, ES::Value, ES::Exclude, -99, -99, ES::Value, ES::ObsNumber);
    for (int i = 1; i <= 6; ++i) {
        float v = 1;
        const bool acted = f.Trim(byNumber, v, i);
        EXPECT_EQ(acted, i >= 3 && i <= 5) << i;
        // After observation 5 has raised the flag, observation 6 must find it lowered again, so
        // TrimValue also has to clear it.
        EXPECT_EQ(f.excluded, i >= 3 && i <= 5) << i;
    }
    const NCIntVector list{10, 20, 30, 40, 50};
    // With an observation list the limits count positions in that list: positions 3 to 5 hold 30,
    // 40 and 50. Observation 35 lies between them but is not in the list, so it is left alone.
    const ES listed = Rule(3, 5, ES::Value, ES::Exclude, -99, -99, ES::Value, ES::ObsNumber, &list);
    for (int i : {10, 20, 30, 40, 50, 35}) {
        float v = 1;
        EXPECT_EQ(f.Trim(listed, v, i), i >= 30 && i != 35) << i;
    }

    ES phased = Rule(1, 5, ES::Value, ES::Value, 1, 5);
    phased.mPhaseNames = {"P2"};
    float v = 0;
    EXPECT_FALSE(f.Trim(phased, v)); // no phase ID series
    // The second identifier series now names the phase, so p1 belongs to P1 and p2 to P2.
    f.obs.SetRawPhaseID(2);
    ObservationInfo p1(std::vector<std::string>{"o", "P1"}, 2), p2(std::vector<std::string>{"o", "P2"}, 3);
    bool ex = false;
    v = 0;
    EXPECT_FALSE(phased.TrimValue(v, f.lastGood, 1, ex, p1, f.obs));
    // v is still 0 here, since the call for P1 left it alone; only the phase in the rule's list is
    // trimmed.
    EXPECT_TRUE(phased.TrimValue(v, f.lastGood, 1, ex, p2, f.obs));
}

TEST(ExcludeStruct, RenumberingAndIDSeries)
{
    NCIntVector list{5, 6, 9};
    ES r = Rule(1, 2, ES::Value, ES::Value, 1, 2, ES::Value, ES::Value, &list);
    const NCIntVector map{2, 5, 9};
    // With false, each observation number becomes its position in the map: 5 is found at 2 and 9
    // at 3. 6 is not in the map and drops out.
    r.TransformObsVectorByDSAndWSIndex(&map, false);
    EXPECT_EQ(Ints(r.GetObservations()), (std::vector<int>{2, 3}));
    // With true, the step is reversed: positions 2 and 3 become 5 and 9. The dropped 6 does not
    // come back.
    r.TransformObsVectorByDSAndWSIndex(&map, true);
    EXPECT_EQ(Ints(r.GetObservations()), (std::vector<int>{5, 9}));
    const NCIntVector shortMap{2, 5};
    // The shorter map still has 5 at position 2 but no 9, so one observation is left.
    r.TransformObsVectorByDSAndWSIndex(&shortMap, false);
    EXPECT_EQ(Ints(r.GetObservations()), (std::vector<int>{2}));
    // workset index 2 is beyond a map of one observation
    const NCIntVector oneMap{4};
    EXPECT_THROW(r.TransformObsVectorByDSAndWSIndex(&oneMap, true), NCError);

    NCVariables vars;
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"A", "2.5", "7"}, 1,
                                                                VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
                     nullptr);
    const VariableInfo* info = vars.GetVariableInfo(1);
    // Until GetLimitsFromID runs, the limits hold identifier series numbers: series 2 of the
    // variable is 2.5 and series 3 is 7.
    ES ids = Rule(2, 3, ES::Value, ES::Value, -99, -99);
    ids.miReadLimitsFromIDs = 3;
    EXPECT_TRUE(ids.GetLimitsFromID(info, &vars));
    EXPECT_EQ(ids.mfLowLimit, 2.5f);
    EXPECT_EQ(ids.mfHighLimit, 7.0f);
    // The field must be cleared once the numbers are in, or a second call would take 2.5 for a
    // series number.
    EXPECT_EQ(ids.miReadLimitsFromIDs, 0);
    ES bad = Rule(4, 3, ES::Value, ES::Value, -99, -99);
    bad.miReadLimitsFromIDs = 1;
    EXPECT_THROW(bad.GetLimitsFromID(info, &vars), NCError);
}

// The series of a limit are those of the variables: a variable that holds
// fewer identifiers than there are series, or an empty or non-numeric one,
// reads the missing value there.
TEST(ExcludeStruct, IDSeriesLimitsCountTheSeriesOfTheVariables)
{
    NCVariables vars;
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"A", "2.5", "7"}, 1,
                                                                VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
                     nullptr);
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"B", "", "x"}, 2,
                                                                VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
                     nullptr);
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"C"}, 3,
                                                                VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
                     nullptr);
    // The count is that of the variables with the most identifiers, A and B, and not the single
    // one of C.
    ASSERT_EQ(vars.GetNumIDs(), 3);
    const struct
    {
        unsigned int uID;
        float low, high;
    } cases[] = {{2, -99, -99}, {3, -99, -99}, {1, 2.5f, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uID);
        // Series 2 for the low side, 3 for the high side; no percentiles.
        ES r(&kA, 3, 2, -99, -99, 3, 2, ES::Value, ES::Value, ES::Value, ES::Value, nullptr, 15, -1, -1, {});
        // The 15 handed to the constructor asks for both limits and both new values from the
        // series. For B and C nothing usable is found, so the four become missing and the call
        // returns false.
        EXPECT_EQ(r.GetLimitsFromID(vars.GetVariableInfo(c.uID), &vars), c.low != -99);
        EXPECT_EQ(r.mfLowLimit, c.low);
        EXPECT_EQ(r.mfHighLimit, c.high);
        EXPECT_EQ(r.mfNewLowVal, c.low);
        EXPECT_EQ(r.mfNewHighVal, c.high);
        EXPECT_EQ(r.miReadLimitsFromIDs, 0);
    }
    // Beyond the series of the variables: refused, with their count.
    ES beyond = Rule(4, 3, ES::Value, ES::Value, -99, -99);
    // The 1 asks for the low limit, whose series number 4 is the one the error names.
    beyond.miReadLimitsFromIDs = 1;
    try {
        // This variable has a single identifier, yet the message must give 3, the count over the
        // variables.
        beyond.GetLimitsFromID(vars.GetVariableInfo(3), &vars);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "The identifier series 4 of a limit does not exist; the variables have 3 identifier series.");
    }
}

TEST(ExcludeStruct, OrderIgnoresCountsAndPhases)
{
    ES a = Rule(1, 2, ES::Value, ES::Value, 1, 2), b = a;
    b.miNumHighValues = 5;
    b.mPhaseNames = {"P"};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b || b < a);
    // The new low value does take part in the order: 0.5 against 1 puts c before a.
    ES c = a;
    c.mfNewLowVal = 0.5f;
    EXPECT_TRUE(c < a);
    // A rule without an observation list sorts before the same rule with one.
    const NCIntVector list{1};
    const ES d = Rule(1, 2, ES::Value, ES::Value, 1, 2, ES::Value, ES::Value, &list);
    EXPECT_TRUE(a < d);
}

TEST(ExcludeStruct, LimitsFromData)
{
    ES r;
    // The limits become the smallest and largest value that is not missing, here 1 and 7.
    r.ResetLimits(FV({3, -99, 7, 1}));
    EXPECT_EQ(r.mfLowLimit, 1);
    EXPECT_EQ(r.mfHighLimit, 7);
    // With nothing but missing values the low limit must turn missing too, and not keep the
    // earlier 1.
    r.ResetLimits(FV({-99, -99}));
    EXPECT_EQ(r.mfLowLimit, -99);

    // The numbers 1 to 10 in mixed order: 10 stands at position 4, and 1, 2 and 3 at positions 2,
    // 5 and 7. The checks below rely on these places.
    auto ten = [] { return FV({4, 1, 7, 10, 2, 9, 3, 8, 6, 5}); };
    struct Case
    {
        ES::Component c;
        float in; // percentage or limit
        float expect;
    };
    // At 10 percent the limit lies midway between the two smallest values, (1 + 2) / 2 = 1.5, and
    // at 90 percent midway between 9 and 10. A missing high percentage gives the maximum. In the
    // other direction, a limit below the smallest value, such as 0.5, gives 0 percent on either
    // side.
    const Case cases[] = {{ES::LowLimit, 10, 1.5f},  {ES::LowLimit, 0, 1},     {ES::LowLimit, 100, 10},
                          {ES::HighLimit, 90, 9.5f}, {ES::HighLimit, -99, 10}, {ES::PercLow, 3.5f, 35},
                          {ES::PercLow, 0.5f, 0},    {ES::PercHigh, 8.5f, 75}, {ES::PercHigh, 0.5f, 0}};
    for (const Case& c : cases) {
        // The input goes into the opposite field of the one worked out: a percentage when a limit
        // is wanted, a limit when a percentage is wanted. The conditional yields the field itself,
        // so it can be assigned to.
        ES e;
        (c.c == ES::LowLimit    ? e.mfPercLow
         : c.c == ES::HighLimit ? e.mfPercHigh
         : c.c == ES::PercLow   ? e.mfLowLimit
                                : e.mfHighLimit) = c.in;
        NCFloatVector v = ten();
        bool sorted = false;
        NCIntVector index;
        e.ReCalculateLimits(v, c.c, sorted, &index, true);
        const float got = c.c == ES::LowLimit    ? e.mfLowLimit
                          : c.c == ES::HighLimit ? e.mfHighLimit
                          : c.c == ES::PercLow   ? e.mfPercLow
                                                 : e.mfPercHigh;
        EXPECT_FLOAT_EQ(got, c.expect) << c.c << " " << c.in;
        EXPECT_TRUE(sorted);
        // The values are sorted in place with the largest first, and index keeps their former
        // positions: 10 came from position 4. The flag tells later calls that this is done.
        EXPECT_EQ(v[1], 10);
        EXPECT_EQ(index[1], 4);
    }
    // the rule's own observations only
    const NCIntVector three{2, 5, 7}; // values 1, 2, 3
    ES sub = Rule(-99, -99, ES::Value, ES::Value, -99, -99, ES::Value, ES::Value, &three);
    sub.mfPercHigh = 100;
    NCFloatVector v = ten();
    bool sorted = false;
    NCIntVector index;
    // The false limits the calculation to the rule's own observations, whose largest value is 3.
    // The call with true takes the whole vector and reaches 10, using the v, sorted and index that
    // this call left behind.
    sub.ReCalculateLimits(v, ES::HighLimit, sorted, &index, false);
    EXPECT_EQ(sub.mfHighLimit, 3);
    sub.ReCalculateLimits(v, ES::HighLimit, sorted, &index, true);
    EXPECT_EQ(sub.mfHighLimit, 10);
    // an observation of the rule beyond the values is refused, and the rule stays as it was
    const NCIntVector beyond{1, 12};
    ES outside = Rule(-99, 4, ES::Value, ES::Value, -99, -99, ES::Value, ES::Value, &beyond);
    outside.mfPercHigh = 100;
    // The copy is taken after the percentage is set, so it shows the exact state the refused call
    // must leave behind.
    const ES before = outside;
    sorted = false;
    EXPECT_THROW(outside.ReCalculateLimits(v, ES::HighLimit, sorted, &index, false), NCError);
    EXPECT_TRUE(outside == before);
    EXPECT_EQ(outside.mfHighLimit, 4);

    ES sd;
    sd.meHighLimitType = ES::StdDev;
    // With the type StdDev the limit is a number of standard deviations from the mean, until the
    // call replaces it.
    sd.mfHighLimit = 2;
    NCFloatVector four = FV({1, 2, 3, 4});
    sorted = false;
    sd.CalculateValuesFromStdDevs(four, sorted, &index);
    // The squared distances from the mean 2.5 add up to 5 and are divided by n - 1 = 3, so the
    // limit is about 2.5 + 2 * 1.291 = 5.08.
    EXPECT_NEAR(sd.mfHighLimit, 2.5 + 2 * std::sqrt(5.0 / 3.0), 1e-5);
    // The type has to change with the number, or the finished limit would be scaled once more by
    // the next call.
    EXPECT_EQ(sd.meHighLimitType, ES::Value);

    // A single value has no spread: the side becomes missing, not mean - 99 x.
    ES one;
    one.meLowLimitType = ES::StdDev;
    one.mfLowLimit = 1;
    NCFloatVector single = FV({5});
    sorted = false;
    one.CalculateValuesFromStdDevs(single, sorted, &index);
    EXPECT_EQ(one.mfLowLimit, -99);
}

TEST(ExcludeStruct, LimitsAgreeWithNumpyReference)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/workset/exclusion_limits.txt");
    ASSERT_TRUE(in);
    std::string line;
    NCFloatVector values;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        // A line of values sets the data for the lines after it, up to the next such line.
        if (kind == "values") {
            std::string list;
            ls >> list;
            std::vector<float> v;
            std::stringstream ss(list);
            // The list was read as one word, so its numbers are separated by commas with no blanks
            // between.
            for (std::string x; std::getline(ss, x, ',');)
                v.push_back(std::stof(x));
            values = NCFloatVector(static_cast<int>(v.size()));
            for (size_t k = 0; k < v.size(); ++k)
                values(static_cast<int>(k + 1), v[k]);
            continue;
        }
        double a = 0, expect = 0;
        ls >> a >> expect;
        ES e;
        // Each line works on a fresh copy with a new flag and index, because the calculation sorts
        // in place and would otherwise change the data of the following lines.
        NCFloatVector v = values;
        bool sorted = false;
        NCIntVector index;
        float got = 0;
        if (kind == "low") {
            e.mfPercLow = static_cast<float>(a);
            e.ReCalculateLimits(v, ES::LowLimit, sorted, &index, true);
            got = e.mfLowLimit;
        } else if (kind == "high") {
            e.mfPercHigh = static_cast<float>(a);
            e.ReCalculateLimits(v, ES::HighLimit, sorted, &index, true);
            got = e.mfHighLimit;
        } else if (kind == "perclow") {
            e.mfLowLimit = static_cast<float>(a);
            e.ReCalculateLimits(v, ES::PercLow, sorted, &index, true);
            got = e.mfPercLow;
        } else if (kind == "perchigh") {
            e.mfHighLimit = static_cast<float>(a);
            e.ReCalculateLimits(v, ES::PercHigh, sorted, &index, true);
            got = e.mfPercHigh;
        } else if (kind == "stdhigh") {
            e.meHighLimitType = ES::StdDev;
            e.mfHighLimit = static_cast<float>(a);
            e.CalculateValuesFromStdDevs(v, sorted, &index);
            got = e.mfHighLimit;
        } else {
            // Lines of another kind, blank ones among them, are skipped and not counted.
            continue;
        }
        // The tolerance is relative above 1 and absolute below: an expected 250 allows 0.0025, an
        // expected 0.01 allows 0.00001.
        EXPECT_NEAR(got, expect, 1e-5 * std::max(1.0, std::fabs(expect))) << line;
        ++checked;
    }
    // Without this, a reference file that is empty or no longer understood would pass with nothing
    // compared.
    EXPECT_GT(checked, 100);
}

TEST(ExcludeValuesContainer, SplitFindRemoveAndStream)
{
    ExcludeValuesContainer c;
    // One side replaces and the other excludes, so the rule is split into two entries, low side
    // first. Each entry gets DoNothing on the side it does not cover.
    c.AppendExcludedValues(Rule(1, 5, ES::Value, ES::Exclude, 0, -99));
    ASSERT_EQ(c.Size(), 2);
    EXPECT_EQ(c[1].meHighNewValueType, ES::DoNothing);
    EXPECT_EQ(c[1].meLowNewValueType, ES::Value);
    EXPECT_EQ(c[2].meHighNewValueType, ES::Exclude);
    EXPECT_EQ(c[2].meLowNewValueType, ES::DoNothing);
    // FindLimit returns the entry that replaces and FindExclude the one that removes, both as
    // pointers to the container's own entries.
    EXPECT_EQ(c.FindLimit(&kA), &c[1]);
    EXPECT_EQ(c.FindExclude(&kA), &c[2]);
    // The term must match as a whole: neither a product that contains variable 1 nor variable 1
    // with a lag finds the rule.
    const ColumnTerm cross = wstest::Term({1, 2}), lagged = wstest::Term({1}, {1});
    EXPECT_EQ(c.FindLimit(&cross), nullptr);
    EXPECT_EQ(c.FindLimit(&lagged), nullptr);
    c.AppendExcludedValues(Rule(1, 5, ES::Exclude, ES::Value, -99, 9));
    // Entries for the same term are not merged: the second mixed rule is split as well, and 2 + 2
    // gives 4.
    EXPECT_EQ(c.Size(), 4);
    EXPECT_EQ(c[3].meHighNewValueType, ES::DoNothing);
    EXPECT_EQ(c[3].meLowNewValueType, ES::Exclude);
    // Both sides exclude here, so there is nothing to split. This rule and the one-sided rule
    // after it add one entry each, 4 + 1 + 1 = 6.
    c.AppendExcludedValues(Rule(1, 5, ES::Exclude, ES::Exclude, -99, -99));
    c.AppendExcludedValues(Rule(1, 5, ES::Exclude, ES::DoNothing, -99, -99));
    EXPECT_EQ(c.Size(), 6);

    ExcludeValuesContainer copy(c), joined;
    joined.Concat(c);
    EXPECT_EQ(copy, c);
    EXPECT_EQ(joined, c);
    const auto& sameAsCopy = copy; // a self-assignment, through a name the compiler does not question
    copy = sameAsCopy;
    EXPECT_EQ(copy, c);

    ExcludeValuesContainer back;
    const auto [first, second] = wstest::WriteReadWrite(c, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back, c);
    // An unreadable version is reported by a false result and not by an exception.
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "ExcludeValuesContainer", 1)));

    ExcludeValuesContainer two;
    two.AppendExcludedValues(Rule(1, 5, ES::Value, ES::Value, 1, 5));
    two.AppendExcludedValues(Rule(1, 5, ES::Exclude, ES::DoNothing, -99, -99));
    // Only the replacing rule goes; the excluding rule for the same term stays until RemoveAll.
    // The second RemoveLimit returns false because no such rule is left.
    EXPECT_TRUE(two.RemoveLimit(&kA));
    EXPECT_EQ(two.Size(), 1);
    EXPECT_FALSE(two.RemoveLimit(&kA));
    EXPECT_TRUE(two.RemoveAll(&kA));
    EXPECT_EQ(two.Size(), 0);

    VariableToLimitsMap limits{{7, Rule(1, 2, ES::Value, ES::Value, 1, 2)}, {9, ES()}};
    const VariableExcludeStructVecMap m = ToExcludeStructVecMap(limits);
    // The default rule under 9 keeps its key in the result although it has no action.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at(7).size(), 1u);
}

TEST(ExcludeStruct, StreamVersionsAndDamage)
{
    const NCIntVector list{2, 4};
    ES r = Rule(1, 5, ES::Value, ES::Exclude, 0, -99, ES::Value, ES::Value, &list);
    r.mPhaseNames = {"P1", "P2"};
    r.miNumLowValues = 3;
    ES back;
    const auto [first, second] = wstest::WriteReadWrite(r, back);
    EXPECT_EQ(first, second);
    EXPECT_EQ(back, r);
    // Phases and counts are compared one by one because equality of rules ignores them.
    EXPECT_EQ(back.mPhaseNames, r.mPhaseNames);
    EXPECT_EQ(back.miNumLowValues, 3);

    ES v1src = r;
    v1src.mfPercHigh = 5;
    // The same bytes marked as version 1 give the high percentage counted from the top: a stored 5
    // is read as 100 - 5 = 95.
    ASSERT_TRUE(wstest::ReadBytes(back, wstest::WithVersion(wstest::Bytes(v1src), "ES", 1)));
    EXPECT_EQ(back.mfPercHigh, 95);
    // The missing value must be kept out of that conversion, which would make it 199.
    v1src.mfPercHigh = -99;
    ASSERT_TRUE(wstest::ReadBytes(back, wstest::WithVersion(wstest::Bytes(v1src), "ES", 1)));
    EXPECT_EQ(back.mfPercHigh, -99);
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "ES", 3)));

    // an unknown type and an unordered observation list are refused
    ES badType = r;
    badType.meLowLimitType = static_cast<ES::Type>(12);
    EXPECT_THROW(wstest::ReadBytes(back, wstest::Bytes(badType)), NCError);
    const NCIntVector unordered{4, 2};
    ES badList = Rule(1, 5, ES::Value, ES::Value, 0, -99, ES::Value, ES::Value, &unordered);
    EXPECT_THROW(wstest::ReadBytes(back, wstest::Bytes(badList)), NCError);
}
