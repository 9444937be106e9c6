// Control-chart settings: kind rules, texts, the configuration-section form
// and the charts the settings make.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "nc/analyses/ControlChartData.h"
#include "nc/util/NCError.h"
#include "utl/IniSection.h"

using CCD = ControlChartData;

namespace
{
// Callers pass only the key lines; the heading is added here, so an empty text gives a section
// that exists but holds no keys.
IniFileSection Section(const std::string& text)
{
    std::istringstream in("[Chart]\n" + text);
    return IniFileSection(in, "Chart");
}

// The values vary without any randomness: (7i mod 5) + 0.5i gives 2.5, 5, 2.5, 5 for i = 1 to 4. A
// varying series gives the charts a spread to work with.
NCDataVector<float> Series(int n)
{
    NCDataVector<float> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(static_cast<float>((i * 7) % 5) + 0.5f * static_cast<float>(i));
    return v;
}
} // namespace

TEST(ControlChartData, NewRecordAndKindRules)
{
    CCD d(ControlChartEnum::Predictive);
    // A new record has no chart kind, single observations as subgroups and -99 in each number not
    // yet given. Variable 0 stands for no label variable.
    EXPECT_EQ(d.GetControlChartType(), CCD::NoControlChart);
    EXPECT_EQ(d.GetSubgroupSize(), 1);
    EXPECT_EQ(d.GetTarget(), -99);
    EXPECT_EQ(d.GetStdDev(), -99);
    EXPECT_EQ(d.GetLambda(), -99);
    EXPECT_EQ(d.GetRange(), -99);
    EXPECT_EQ(d.GetVariable(), 0);
    EXPECT_EQ(d.GetEWMAType(), ControlChartEnum::Predictive);
    EXPECT_FALSE(d.IsControlChart());

    // Choosing the kind also rewrites the subgroup size: 5 for a mean kind, 1 for individuals.
    d.SetShewhartChartType(ControlChartEnum::MeanRange);
    EXPECT_EQ(d.GetSubgroupSize(), 5);
    d.SetShewhartChartType(ControlChartEnum::Individual);
    EXPECT_EQ(d.GetSubgroupSize(), 1);
    // The 7 does not survive the next call, because EWMA sets the size back to 1. A size of one's
    // own therefore has to be set after the kinds.
    d.SetSubgroupSize(7);
    d.SetControlChartType(CCD::EWMA);
    EXPECT_EQ(d.GetSubgroupSize(), 1);
    EXPECT_TRUE(d.IsControlChart());

    // A Shewhart chart is a chart only with subgroups of a mean kind.
    d.SetShewhartChartType(ControlChartEnum::MeanStdDev);
    // Switching to Shewhart takes the size from the Shewhart chart kind chosen before, so
    // Mean/StdDev brings back 5.
    d.SetControlChartType(CCD::Shewhart);
    EXPECT_EQ(d.GetSubgroupSize(), 5);
    EXPECT_TRUE(d.IsControlChart());
    d.SetShewhartChartType(ControlChartEnum::Individual);
    d.SetControlChartType(CCD::Shewhart);
    EXPECT_EQ(d.GetSubgroupSize(), 1);
    EXPECT_FALSE(d.IsControlChart());

    EXPECT_FALSE(CCD::IsSubgroups(d));
    EXPECT_FALSE(CCD::IsRangeControlChart(d));
    // Any check of subgroups by label depends on this number: the same record answered false while
    // it was 0.
    d.SetVariable(12);
    EXPECT_TRUE(CCD::IsSubgroups(d));
    EXPECT_FALSE(CCD::IsRangeControlChart(d)); // Shewhart of individuals
    // This sets a different field from SetShewhartChartType. With the variable in place, the
    // answer now turns on it: Individual gave false, Mean gives true, and leaving plain Shewhart
    // for EWMA/Shewhart gives false again.
    d.SetShewhartType(CCD::Mean);
    EXPECT_TRUE(CCD::IsRangeControlChart(d));
    d.SetControlChartType(CCD::EWMAShewhart);
    EXPECT_FALSE(CCD::IsRangeControlChart(d));
}

TEST(ControlChartData, TextsKeepTheirCaseRules)
{
    // Control chart names are matched without regard to case, while the Shewhart names further
    // down are matched exactly: "mean" is not "Mean" and falls back to Individual.
    EXPECT_EQ(CCD::ToControlChartType("cusum"), CCD::CUSUM);
    EXPECT_EQ(CCD::ToControlChartType("ewma/shewhart"), CCD::EWMAShewhart);
    EXPECT_EQ(CCD::ToControlChartType("Shewhart"), CCD::Shewhart);
    // "Mean" names a Shewhart type and not a control chart, so it gets the same answer as an empty
    // text.
    EXPECT_EQ(CCD::ToControlChartType("Mean"), CCD::NoControlChart);
    EXPECT_EQ(CCD::ToControlChartType(""), CCD::NoControlChart);
    EXPECT_STREQ(CCD::FromControlChartType(CCD::EWMAShewhart), "EWMA/Shewhart");
    EXPECT_STREQ(CCD::FromControlChartType(CCD::NoControlChart), "");
    // A number outside the enumeration gives an empty text, never a null pointer.
    EXPECT_STREQ(CCD::FromControlChartType(static_cast<CCD::ControlChartType>(9)), "");
    EXPECT_EQ(CCD::ToShewhartType("Mean"), CCD::Mean);
    EXPECT_EQ(CCD::ToShewhartType("mean"), CCD::Individual);
    EXPECT_EQ(CCD::ToShewhartType("StdDev"), CCD::StdDev);
    // Individual is also the answer for unknown text, so a caller cannot tell the two apart from
    // the result.
    EXPECT_EQ(CCD::ToShewhartType("Individual"), CCD::Individual);
    EXPECT_STREQ(CCD::FromShewhartType(CCD::Range), "Range");
    EXPECT_STREQ(CCD::FromShewhartType(static_cast<CCD::ShewhartType>(4)), "");
}

TEST(ControlChartData, EveryFieldSurvivesASectionRoundTrip)
{
    // Each field gets a value unlike that of a new record, so a key lost in writing or reading
    // shows up as a difference. The fractions are exact in binary, which lets them be compared
    // with ==.
    CCD d(ControlChartEnum::Filter);
    d.SetShewhartChartType(ControlChartEnum::MeanStdDev);
    d.SetControlChartType(CCD::CUSUM);
    // Comes after both kind setters, which would otherwise replace the 4.
    d.SetSubgroupSize(4);
    d.SetTarget(12.5);
    d.SetStdDev(0.25);
    d.SetLambda(0.375);
    d.SetShewhartType(CCD::StdDev);
    d.SetVariable(1234);
    d.SetRange(2.5);
    IniFileSection section;
    d.WriteSection(&section);
    std::string text;
    ASSERT_TRUE(section.ReadKey("ControlChartType", text));
    EXPECT_EQ(text, "CUSUM");
    ASSERT_TRUE(section.ReadKey("ShewhartChartType", text));
    EXPECT_EQ(text, "Mean/StdDev");

    CCD back(ControlChartEnum::Filter);
    ASSERT_TRUE(back.ReadSection(&section));
    EXPECT_TRUE(back == d);
    // Checked on its own because == leaves the range out.
    EXPECT_EQ(back.GetRange(), 2.5);
    EXPECT_EQ(back.GetShewhartChartType(), ControlChartEnum::MeanStdDev);

    // Values not given travel as -99.
    CCD fresh(ControlChartEnum::Filter);
    IniFileSection s2;
    fresh.WriteSection(&s2);
    // Read into the filled record on purpose: its old numbers must be overwritten by -99 and not
    // merely left alone.
    ASSERT_TRUE(d.ReadSection(&s2));
    EXPECT_TRUE(d == fresh);
    EXPECT_EQ(d.GetRange(), -99);
    // Records differing only in the range compare equal.
    fresh.SetRange(3);
    EXPECT_TRUE(d == fresh);
    // Zero is a real target, distinct from the -99 of a target not given.
    fresh.SetTarget(0);
    EXPECT_FALSE(d == fresh);
}

TEST(ControlChartData, ReadingStopsAtTheFirstUnreadableKey)
{
    // One section text with the result of reading it and the state the record is left in, which
    // also matters when reading fails.
    struct Row
    {
        std::string text;
        bool ok;
        int size;
        double target, lambda;
        CCD::ShewhartType shewhart;
        int variable;
    };
    const std::string head = "ControlChartType=ewma\nSubgroupSize=3\nTarget=4\nStdDev=2\n";
    const std::string tail = "ShewhartType=Range\nShewhartChartType=Mean/Range\n";
    // Fields are stored as they are read, so a failure keeps what came before it. With Target=abc
    // the kind and the size 3 are taken, the target stays -99, and the valid Lambda=0.5 behind it
    // is never reached. An unreadable Variable=x, by contrast, leaves 0 and does not make the
    // reading fail.
    const Row rows[] = {
        // No lambda: lambda, both Shewhart kinds, variable and range stay.
        {head + tail + "Variable=9\nRange=1\n", false, 3, 4, -99, CCD::Individual, 0},
        {head + "Lambda=0.5\n" + tail + "Variable=9\n", true, 3, 4, 0.5, CCD::Range, 9},
        // Variable and range are optional.
        {head + "Lambda=0.5\n" + tail, true, 3, 4, 0.5, CCD::Range, 0},
        {head + "Lambda=0.5\n" + tail + "Variable=x\n", true, 3, 4, 0.5, CCD::Range, 0},
        // A number that is not one stops the reading there.
        {"ControlChartType=EWMA\nSubgroupSize=3\nTarget=abc\nStdDev=2\nLambda=0.5\n" + tail, false, 3, -99, -99,
         CCD::Individual, 0},
        {"ControlChartType=EWMA\nSubgroupSize=three\n", false, 1, -99, -99, CCD::Individual, 0},
    };
    for (const Row& r : rows) {
        const IniFileSection section = Section(r.text);
        CCD d(ControlChartEnum::Filter);
        EXPECT_EQ(d.ReadSection(&section), r.ok) << r.text;
        // The kind is the first key read, so it is set even in the rows that fail.
        EXPECT_EQ(d.GetControlChartType(), CCD::EWMA) << r.text;
        EXPECT_EQ(d.GetSubgroupSize(), r.size) << r.text;
        EXPECT_EQ(d.GetTarget(), r.target) << r.text;
        EXPECT_EQ(d.GetLambda(), r.lambda) << r.text;
        EXPECT_EQ(d.GetShewhartType(), r.shewhart) << r.text;
        EXPECT_EQ(d.GetVariable(), r.variable) << r.text;
    }
    const IniFileSection empty = Section("");
    CCD d(ControlChartEnum::Filter);
    // Without the kind key the reading fails at once and the record stays as new.
    EXPECT_FALSE(d.ReadSection(&empty));
    EXPECT_EQ(d.GetControlChartType(), CCD::NoControlChart);
}

TEST(ControlChartData, CreateControlChartChecksTheSubgroupSize)
{
    const NCDataVector<float> nine = Series(9);
    CCD d(ControlChartEnum::Filter);
    d.SetShewhartChartType(ControlChartEnum::MeanRange);
    d.SetControlChartType(CCD::Shewhart);
    d.SetSubgroupSize(5);
    // Nine values hold one full subgroup of five, which is refused. Size 4 gives two full
    // subgroups and passes below.
    EXPECT_THROW(d.CreateControlChart(&nine, nullptr, true), NCError);
    // The test comes before the kind: a record without a chart throws too.
    CCD none(ControlChartEnum::Filter);
    none.SetSubgroupSize(5);
    EXPECT_THROW(none.CreateControlChart(&nine, nullptr, true), NCError);
    // With the check switched off, a record without a kind gives no chart and no error.
    EXPECT_EQ(none.CreateControlChart(&nine, nullptr, false), nullptr);
    // Missing values give null even with the check on and a size that would be refused.
    EXPECT_EQ(d.CreateControlChart(nullptr, nullptr, true), nullptr);

    d.SetSubgroupSize(4);
    d.SetTarget(3);
    d.SetStdDev(1.5);
    const auto pChart = d.CreateControlChart(&nine, nullptr, true);
    ASSERT_NE(pChart, nullptr);
    EXPECT_EQ(pChart->GetControlType(), ControlChartEnum::MeanRange);
    EXPECT_EQ(pChart->GetSubgroupSize(), 4);
    // 9 / 4 = 2 whole subgroups; the ninth value belongs to neither.
    EXPECT_EQ(pChart->GetSubgroupMeans().Size(), 2);
    // A given target and standard deviation are used as centre and sigma instead of estimates from
    // the values.
    EXPECT_EQ(pChart->GetCentre(), 3);
    EXPECT_EQ(pChart->GetSigma(), 1.5);
    // Skipped, the size check leaves the chart's own limits.
    d.SetSubgroupSize(9);
    EXPECT_NE(d.CreateControlChart(&nine, nullptr, false), nullptr);
}

TEST(ControlChartData, CreateControlChartMapsTheKinds)
{
    const NCDataVector<float> values = Series(12);
    NCDataVector<float> labels;
    for (int i = 1; i <= 12; ++i)
        labels.push_back(static_cast<float>(i));
    struct Row
    {
        CCD::ControlChartType type;
        ControlChartEnum::ControlType kind;
    };
    for (const Row& r : {Row{CCD::EWMA, ControlChartEnum::EWMA}, Row{CCD::CUSUM, ControlChartEnum::CuSum},
                         Row{CCD::EWMAShewhart, ControlChartEnum::EWMAShewhart}}) {
        CCD d(ControlChartEnum::Predictive);
        d.SetControlChartType(r.type);
        d.SetLambda(0.3);
        // The labels are passed here too, but with variable 0 they play no part: each of the
        // twelve values is its own subgroup.
        const auto pFixed = d.CreateControlChart(&values, &labels, true);
        ASSERT_NE(pFixed, nullptr);
        EXPECT_EQ(pFixed->GetControlType(), r.kind);
        EXPECT_EQ(pFixed->GetSubgroupMeans().Size(), 12);
        EXPECT_EQ(pFixed->GetEWMALambda(), 0.3);
        // With a label variable the labels form subgroups of width 3.
        d.SetVariable(5);
        // Labels 1 to 12 cut into widths of 3 give 12 / 3 = 4 subgroups of three values each.
        d.SetRange(3);
        const auto pLabelled = d.CreateControlChart(&values, &labels, true);
        ASSERT_NE(pLabelled, nullptr);
        EXPECT_EQ(pLabelled->GetControlType(), r.kind);
        EXPECT_EQ(pLabelled->GetEWMAType(), ControlChartEnum::Predictive);
        EXPECT_EQ(pLabelled->GetSubgroupMeans().Size(), 4);
        EXPECT_EQ(pLabelled->GetSubgroupSize(), 3);
    }
    CCD none(ControlChartEnum::Filter);
    none.SetVariable(5);
    none.SetRange(3);
    // Labels do not stand in for a kind: there is still no chart.
    EXPECT_EQ(none.CreateControlChart(&values, &labels, true), nullptr);
}
