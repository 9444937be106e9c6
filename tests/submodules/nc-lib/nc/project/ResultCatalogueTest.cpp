// The rows of the result catalogue keep the rules the generic paths rely on,
// so that a row added for a new quantity cannot break them unseen: labels
// with the conversions their path fills, orthogonal counts only on models
// fitted by the O2PLS method, side tests only on orthogonal counts, and a
// getter on every row of its source.
#include <gtest/gtest.h>

#include <string>

#include "nc/project/ResultCatalogue.h"

namespace
{
using namespace ResultCatalogue;

// The integer conversions of a format ("%i", "%d"), "%%" read as "%".
int Conversions(const std::string& s)
{
    int n = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '%')
            continue;
        if (s[i + 1] == 'i' || s[i + 1] == 'd')
            ++n;
        ++i;
    }
    return n;
}

bool Orthogonal(Count e)
{
    return e == Count::XOrthogonal || e == Count::YOrthogonal;
}

// The rules every row of a model keeps, whatever its kind.
template <class RowType>
void ExpectModelRules(const RowType& row, const std::string& strName)
{
    SCOPED_TRACE(strName);
    ASSERT_NE(row.szLabel, nullptr);
    if (Orthogonal(row.eListCount)) {
        EXPECT_EQ(row.eFamily, Family::O2PLS);
    }
    switch (row.eSide) {
    case Side::X:
        EXPECT_EQ(row.eListCount, Count::XOrthogonal);
        break;
    case Side::Y:
    case Side::YWithXCode:
        EXPECT_EQ(row.eListCount, Count::YOrthogonal);
        break;
    case Side::None:
        break;
    }
    // The older OPLS kind marks rows of its own family only.
    if (row.bMarkPredictive) {
        EXPECT_NE(row.eFamily, Family::O2PLS);
    }
}
} // namespace

TEST(ResultCatalogue, VariableRowsKeepTheRulesOfTheirPath)
{
    for (int i = 0; i < static_cast<int>(Variable::End); ++i) {
        const VariableRow& row = Row(static_cast<Variable>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ExpectModelRules(row, row.szLabel ? row.szLabel : "?");
        EXPECT_EQ(Conversions(row.szLabel), 2) << row.szLabel;
        EXPECT_NE(row.get, nullptr) << row.szLabel;
        // Parts picked apart are joined by columns: X then Y.
        if (row.getSecond) {
            EXPECT_EQ(row.eColumns, Columns::XThenY) << row.szLabel;
        }
        if (Orthogonal(row.eRows)) {
            EXPECT_EQ(row.eFamily, Family::O2PLS) << row.szLabel;
        }
    }
}

TEST(ResultCatalogue, RoundRowsFillTheComponentFirstAndNameTheirErrors)
{
    for (int i = 0; i < static_cast<int>(Round::End); ++i) {
        const RoundRow& row = Row(static_cast<Round>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ExpectModelRules(row, row.szLabel ? row.szLabel : "?");
        const std::string strLabel = row.szLabel;
        // One conversion for the component now, two once it is filled.
        EXPECT_EQ(Conversions(strLabel), 1) << strLabel;
        EXPECT_NE(strLabel.find("%%i"), std::string::npos) << strLabel;
        EXPECT_NE(row.szNoSet, nullptr) << strLabel;
        EXPECT_NE(row.get, nullptr) << strLabel;
        // The standard errors: one row named by the model and the component.
        ASSERT_NE(row.szErrorLabel, nullptr) << strLabel;
        EXPECT_EQ(Conversions(row.szErrorLabel), 2) << row.szErrorLabel;
        EXPECT_NE(row.getError, nullptr) << strLabel;
        if (Orthogonal(row.eSets)) {
            EXPECT_EQ(row.eFamily, Family::O2PLS) << strLabel;
        }
    }
}

TEST(ResultCatalogue, ObservationRowsHaveTheGetterOfTheirSource)
{
    for (int i = 0; i < static_cast<int>(Observation::End); ++i) {
        const ObservationRow& row = Row(static_cast<Observation>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ExpectModelRules(row, row.szLabel ? row.szLabel : "?");
        EXPECT_EQ(Conversions(row.szLabel), 2) << row.szLabel;
        const bool bSet = row.eSource != Source::Model;
        EXPECT_EQ(row.get != nullptr, !bSet) << row.szLabel;
        EXPECT_EQ(row.getPredictions != nullptr, bSet) << row.szLabel;
        // A prediction-set form names the set's observations, a model row the model's.
        EXPECT_EQ(row.eItems == Items::PredictionSet, bSet) << row.szLabel;
        if (row.eSource == Source::O2PLSPredictions) {
            EXPECT_EQ(row.eFamily, Family::O2PLS) << row.szLabel;
        }
    }
}
