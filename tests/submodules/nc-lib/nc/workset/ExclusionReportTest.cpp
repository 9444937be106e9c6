// Exclusion rules shown to users: the lines of a rule, its limits text, and
// the XAML and HTML reports of a container (compared with a reference that
// xml.etree has parsed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "WorksetTestProject.h"
#include "nc/workset/ExcludeValuesContainer.h"

namespace
{
// Holds a project whose first variable is named a<b&c, a name with two characters that XAML and
// HTML must escape. vars refers into data, so data must stay declared before it.
struct Reports : ::testing::Test
{
    wstest::DataProject data{{"a<b&c", "B"}, wstest::Matrix(3, 2)};
    const NCVariables& vars = std::as_const(*data.project).GetVariables();

    // In each pair the high side comes first. The new values are copied from the limits, so the
    // action Value clips: with the defaults, 7 would become 5 and 0 would become 1.
    ExcludeStruct Rule(ExcludeStruct::Type hi, ExcludeStruct::Type lo, ExcludeStruct::Type hiNew,
                       ExcludeStruct::Type loNew, float fHigh = 5, float fLow = 1)
    {
        ExcludeStruct r;
        const NCUIntVector mother{data.ids[0]};
        r.mColumnTerm = ColumnTerm(mother, TermLagInfoVector{}, nullptr);
        r.meHighLimitType = hi;
        r.meLowLimitType = lo;
        r.meHighNewValueType = hiNew;
        r.meLowNewValueType = loNew;
        r.mfHighLimit = fHigh;
        r.mfLowLimit = fLow;
        r.mfNewHighVal = fHigh;
        r.mfNewLowVal = fLow;
        return r;
    }
    std::vector<std::string> Lines(const ExcludeStruct& r)
    {
        // The vector starts with an old entry, so each comparison also shows that the call
        // discards earlier contents; a rule without action must give an empty vector, not this
        // entry.
        std::vector<std::string> v{"stale"};
        r.BuildTrimmingInformationTextVector(v, vars);
        return v;
    }
};

std::map<std::string, std::string> Reference()
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "workset" / "exclusion_reports.txt");
    std::map<std::string, std::string> out;
    std::string key, text;
    // Two lines make one entry, the key and then its text. A last key without a text line ends the
    // loop and is not stored.
    while (std::getline(in, key) && std::getline(in, text)) {
        // The file keeps a text on one line and writes its line breaks as a backslash and an n.
        // The search goes on at p + 1, just behind the one character put in place of the two.
        for (size_t p = text.find("\\n"); p != std::string::npos; p = text.find("\\n", p + 1))
            text.replace(p, 2, 1, '\n');
        out[key] = text;
    }
    return out;
}
} // namespace

TEST_F(Reports, LinesOfARule)
{
    using E = ExcludeStruct;
    EXPECT_EQ(Lines(Rule(E::Value, E::Value, E::Value, E::Value)),
              (std::vector<std::string>{"Values > 5: Replace by 5", "Values < 1: Replace by 1"}));
    ExcludeStruct counted = Rule(E::Value, E::Value, E::Value, E::DoNothing);
    // A count that is set opens the line and stands before the word.
    counted.miNumHighValues = 12;
    EXPECT_EQ(Lines(counted), (std::vector<std::string>{"12 values > 5: Replace by 5"}));
    EXPECT_EQ(Lines(Rule(E::Value, E::Value, E::LastGood, E::DoNothing)),
              (std::vector<std::string>{"Values > 5: Replace by the last good value"}));
    ExcludeStruct noValue = Rule(E::Value, E::Value, E::Value, E::DoNothing);
    // -99 is the missing value, so it is shown as a word and not as a number.
    noValue.mfNewHighVal = -99;
    EXPECT_EQ(Lines(noValue), (std::vector<std::string>{"Values > 5: Replace by missing"}));
    EXPECT_EQ(Lines(Rule(E::StdDev, E::Value, E::Exclude, E::DoNothing, 3)),
              (std::vector<std::string>{"Values > 3 std. dev.: Remove the observation"}));
    // Observation numbers are whole, so the range shrinks inwards: 2.5 rises to 3 and 7.9 falls to
    // 7. One line covers both limits, although only the high side has the type ObsNumber and an
    // action.
    EXPECT_EQ(Lines(Rule(E::ObsNumber, E::Value, E::Exclude, E::DoNothing, 7.9f, 2.5f)),
              (std::vector<std::string>{"Delete the observations from no. 3 to no. 7."}));
    EXPECT_EQ(Lines(Rule(E::ObsNumber, E::Value, E::DoNothing, E::DoNothing)), (std::vector<std::string>{}));
    // Missing on both sides with both actions: only the low line.
    EXPECT_EQ(Lines(Rule(E::Missing, E::Missing, E::Value, E::Exclude)),
              (std::vector<std::string>{"Missing values: Remove the observation"}));
    // Numbers show up to six significant digits: 100000 still fits, while 1e6 needs seven and
    // turns to exponent form.
    EXPECT_EQ(Lines(Rule(E::Value, E::Value, E::Value, E::Value, 1e6f, 100000)),
              (std::vector<std::string>{"Values > 1e+06: Replace by 1e+06", "Values < 100000: Replace by 100000"}));

    const ExcludeStruct two = Rule(E::Value, E::Value, E::Value, E::Value);
    const std::string text = two.BuildLimitsText(vars);
    // One break for two lines: it separates them and does not end the last one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(Reports, XamlAndHtmlEscapeNamesAndLines)
{
    using E = ExcludeStruct;
    ExcludeValuesContainer c;
    // This rule acts on neither side, yet it is stored: the size of 2 counts it beside the rule on
    // the first variable, which stays one entry because both its sides replace. Having no lines,
    // it leaves B out of the HTML expected below.
    ExcludeStruct silent = Rule(E::Value, E::Value, E::DoNothing, E::DoNothing);
    const NCUIntVector other{data.ids[1]};
    silent.mColumnTerm = ColumnTerm(other, TermLagInfoVector{}, nullptr);
    c.AppendExcludedValues(silent);
    c.AppendExcludedValues(Rule(E::Value, E::Value, E::Value, E::Value));
    ASSERT_EQ(c.Size(), 2);
    const auto ref = Reference();
    // at throws for an absent key, so a reference file that cannot be opened fails the test
    // instead of giving empty texts to compare with.
    EXPECT_EQ(c.ToXAML(vars), ref.at("xaml"));
    EXPECT_EQ(c.ToHTML(vars, "span class='n'"), ref.at("html"));
    // With an empty element text the name stands bare before its list items.
    EXPECT_EQ(c.ToHTML(vars, ""),
              "<p>a&lt;b&amp;c<li>Values &gt; 5: Replace by 5</li><li>Values &lt; 1: Replace by 1</li></p>");
}
