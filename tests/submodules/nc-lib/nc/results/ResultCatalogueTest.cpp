// The rows of the result catalogue keep the rules the generic paths rely on,
// so that a row added for a new quantity cannot break them unseen: labels
// with the conversions their path fills, orthogonal counts only on models
// fitted by the O2PLS method, side tests only on orthogonal counts, and a
// getter on every row of its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "nc/results/ResultCatalogue.h"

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

// The label of a row with one row per term, checked: the row stands at its
// enumerator, and names the model and the component, then the term.
template <class RowType>
std::string TermLabel(const RowType& row, int i)
{
    EXPECT_EQ(static_cast<int>(row.eId), i);
    const std::string strLabel = row.szLabel ? row.szLabel : "";
    EXPECT_EQ(Conversions(strLabel), 2) << strLabel;
    EXPECT_TRUE(strLabel.size() > 5 && strLabel.substr(strLabel.size() - 5) == "(%%s)") << strLabel;
    return strLabel;
}

// The label of a lag-profile form: the row's name with "Lag" put before
// its component, then the term ("M%i.p[%i]" -> "M%i.pLag[%i](%%s)").
std::string LagOf(const std::string& strLabel, const std::string& strTail)
{
    const std::size_t i = strLabel.find('[');
    if (i == std::string::npos)
        return "";
    const std::size_t j = strLabel.find(']', i);
    return strLabel.substr(0, i) + "Lag" + strLabel.substr(i, j + 1 - i) + strTail;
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
        // A lag form reads one row of the stored values over X terms: the
        // row's own name with "Lag", the term after it.
        if (row.szLagLabel) {
            EXPECT_EQ(row.eColumns, Columns::XTerms) << row.szLabel;
            EXPECT_EQ(row.eForm, Form::AsStored) << row.szLabel;
            EXPECT_EQ(row.getSecond, nullptr) << row.szLabel;
            EXPECT_EQ(row.eRows, Count::Components) << row.szLabel;
            EXPECT_EQ(row.szLagLabel, LagOf(row.szLabel, "(%%s)")) << row.szLabel;
            EXPECT_EQ(Conversions(row.szLagLabel), 2) << row.szLagLabel;
        }
    }
    // The loadings and both weights have their lag form.
    for (const Variable e : {Variable::P, Variable::W, Variable::WStar})
        EXPECT_NE(Row(e).szLagLabel, nullptr) << Row(e).szLabel;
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

TEST(ResultCatalogue, RoundJoinRowsJoinAnXRowAndAYRowOfTheRoundKind)
{
    // The name of a label between "M%i." and the component ("pc" of "M%i.pc[%i]cvSE").
    auto name = [](const std::string& s) {
        const std::size_t b = s.find('.') + 1;
        return s.substr(b, s.find('[') - b);
    };
    for (int i = 0; i < static_cast<int>(RoundJoin::End); ++i) {
        const RoundJoinRow& row = Row(static_cast<RoundJoin>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        // One row named by the model and the component, the name of the X
        // row's errors joined with the Y row's.
        EXPECT_EQ(Conversions(strLabel), 2);
        EXPECT_EQ(strLabel.rfind("cvSE"), strLabel.size() - 4);
        const RoundRow& x = Row(row.eX);
        const RoundRow& y = Row(row.eY);
        EXPECT_EQ(name(strLabel), name(x.szErrorLabel) + name(y.szErrorLabel));
        // X terms with the switch, then Y terms without; columns X then Y.
        EXPECT_EQ(x.eColumns, Columns::XTerms);
        EXPECT_TRUE(x.bReconstruct);
        EXPECT_EQ(y.eColumns, Columns::YTerms);
        EXPECT_FALSE(y.bReconstruct);
        EXPECT_EQ(row.eColumns, Columns::XThenY);
        // The model looked up is the Y row's family, which the X row's is, or
        // a projection model (every model of the Y row's family is one).
        EXPECT_EQ(row.eFamily, y.eFamily);
        EXPECT_TRUE(x.eFamily == y.eFamily || x.eFamily == Family::Projection);
        EXPECT_NE(row.eFamily, Family::Projection);
        // Both rows have sets on every component the caller may give; a model
        // fitted by the O2PLS method is checked against its predictive ones.
        EXPECT_EQ(x.eSets, Count::Components);
        EXPECT_EQ(y.eSets, Count::Components);
        EXPECT_FALSE(Orthogonal(row.eListCount));
        EXPECT_EQ(row.eListCount == Count::Predictive, row.eFamily == Family::O2PLS);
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

TEST(ResultCatalogue, DistanceRowsNameTheirComponentAndReadTheirSourceOnly)
{
    for (int i = 0; i < static_cast<int>(Distance::End); ++i) {
        const DistanceRow& row = Row(static_cast<Distance>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        EXPECT_EQ(Conversions(strLabel), 2);
        EXPECT_NE(row.get, nullptr);
        // The shorter name leaves the component out, and only a model row has it.
        if (row.szO2PLSLabel) {
            EXPECT_EQ(Conversions(row.szO2PLSLabel), 1);
            EXPECT_EQ(row.eSource, DistanceSource::Projection);
        }
        // A set's distance names the set's observations; a model's the model's or its Y side's.
        const bool bSet =
            row.eSource == DistanceSource::Predictions || row.eSource == DistanceSource::PredictivePredictions;
        EXPECT_EQ(row.eItems == Items::PredictionSet, bSet);
        EXPECT_EQ(row.eItems == Items::YObservations, row.eSource == DistanceSource::Predictive);
        EXPECT_EQ(strLabel.find("PS") != std::string::npos, bSet);
        // T2 starts at one component, is defined up to its limit and names
        // its rows as scores; the distances start at none.
        const bool bT2 = strLabel.find(".T2") != std::string::npos;
        EXPECT_EQ(row.iFirst, bT2 ? 1 : 0);
        EXPECT_EQ(row.getLimit != nullptr, bT2);
        EXPECT_EQ(row.bScoreNames, bT2);
        if (bT2) {
            EXPECT_TRUE(row.bSpanObservations);
            EXPECT_FALSE(row.bNormTag);
            EXPECT_EQ(row.eWeighting, Weighting::None);
            continue;
        }
        // Only a distance (not its probability) is normalised or weighted.
        const bool bProbability = strLabel.find(".PMod") != std::string::npos;
        EXPECT_EQ(row.bNormTag, !bProbability);
        if (bProbability) {
            EXPECT_EQ(row.eWeighting, Weighting::None);
            EXPECT_FALSE(row.bResolvedNormalised);
        }
        // The X distances alone weigh residuals; the Y side has no weighted form.
        if (strLabel.find("ModY") != std::string::npos) {
            EXPECT_EQ(row.eWeighting, Weighting::None);
        }
    }
}

TEST(ResultCatalogue, TermRowsNameTheTermAndSumATableOnlyForALimit)
{
    for (int i = 0; i < static_cast<int>(Term::End); ++i) {
        const TermRow& row = Row(static_cast<Term>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        // A term-wise row reads a predictive model or its prediction set, and
        // names the set in its label.
        const bool bSet = row.eSource == DistanceSource::PredictivePredictions;
        EXPECT_TRUE(bSet || row.eSource == DistanceSource::Predictive);
        EXPECT_EQ(strLabel.find("PS") != std::string::npos, bSet);
        // At least one getter; both only for a confidence limit, which adds
        // its half-widths to the prediction.
        EXPECT_TRUE(row.getTable || row.getTerm);
        const bool bLimit = strLabel.find("ConfInt") != std::string::npos;
        EXPECT_EQ(row.getTable && row.getTerm, bLimit);
        // Predicted Y and its confidence limits are in the data's units when
        // asked (decoded, component 0 accepted); standard errors are neither.
        const bool bStandardError = strLabel.find(".Serr") != std::string::npos;
        EXPECT_EQ(row.bDecode, !bStandardError);
        EXPECT_EQ(row.bComponentZero, !bStandardError);
        EXPECT_EQ(row.getTerm != nullptr, bStandardError || bLimit);
        // Only predicted Y checks the caller's terms first and selects a batch.
        EXPECT_EQ(row.bCheckTerms, !row.getTerm);
        EXPECT_EQ(row.bBatch, row.bCheckTerms);
        // The model's standard errors take no switches; the prediction set's
        // limits resolve theirs; only a model's function checks its slot first.
        EXPECT_EQ(row.eUnits == Units::Fixed, bStandardError && !bSet);
        if (row.eUnits == Units::Resolved) {
            EXPECT_TRUE(bSet);
        }
        EXPECT_EQ(row.bSlotFirst, row.eUnits == Units::Fixed);
    }
}

TEST(ResultCatalogue, RoundTermRowsNameTheTermAndReadOneSourceOfTheirShape)
{
    for (int i = 0; i < static_cast<int>(RoundTerm::End); ++i) {
        const RoundTermRow& row = Row(static_cast<RoundTerm>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        const bool bTerms = row.eRows == RoundTermRows::Terms;
        const bool bRounds = row.eRows == RoundTermRows::Rounds;
        const bool bSet = row.eSource == DistanceSource::PredictivePredictions;
        EXPECT_TRUE(bSet || row.eSource == DistanceSource::Predictive);
        EXPECT_EQ(strLabel.find("PS") != std::string::npos, bSet);
        // The label: the model and the component (none without one), then
        // the term; a round label holds the component for the first stage and
        // the model, the term and the round for the second.
        EXPECT_NE(strLabel.find("(%%s)"), std::string::npos);
        if (bRounds) {
            EXPECT_EQ(Conversions(strLabel), 1);
            std::string strSecond;
            for (std::size_t k = 0; k < strLabel.size(); ++k) {
                strSecond += strLabel[k];
                if (strLabel[k] == '%' && k + 1 < strLabel.size() && strLabel[k + 1] == '%')
                    ++k;
            }
            // Unescaped: the model, the component and the round.
            EXPECT_EQ(Conversions(strSecond), 3) << strSecond;
            EXPECT_NE(strLabel.find("cv[%%i]"), std::string::npos);
        } else {
            EXPECT_EQ(Conversions(strLabel), row.bComponent ? 2 : 1);
        }
        if (bTerms) {
            EXPECT_EQ(strLabel.substr(strLabel.size() - 5), "(%%s)");
        }
        // Exactly one source of values, of the row's shape: a table of every
        // Y term or a kept table for rows of Y terms, a set for rows of
        // rounds, a spread per term otherwise; only a kept table has a text
        // for none.
        const int nSources =
            (row.getTable ? 1 : 0) + (row.getStored ? 1 : 0) + (row.getSet ? 1 : 0) + (row.getError ? 1 : 0);
        EXPECT_EQ(nSources, 1);
        EXPECT_EQ(row.getSet != nullptr, bRounds);
        if (row.getTable || row.getStored) {
            EXPECT_TRUE(bTerms);
            EXPECT_FALSE(bSet);
        }
        EXPECT_EQ(row.szNone != nullptr, row.getStored != nullptr);
        if (row.szNone) {
            EXPECT_NE(std::string(row.szNone).find("{1}"), std::string::npos);
        }
        // A kept table spans the components and has none to pick.
        EXPECT_EQ(row.eColumns == RoundTermColumns::Components, !row.bComponent);
        EXPECT_EQ(row.getStored != nullptr, !row.bComponent);
        // The coefficients take the reconstruct switch, check the component
        // against the model, carry no unit tag, name the model alone when a
        // term is no Y term, and store after the table.
        const bool bCoefficients = row.eColumns == RoundTermColumns::Coefficients;
        EXPECT_EQ(row.bReconstruct, bCoefficients);
        EXPECT_EQ(row.bCheckComponents, bCoefficients);
        EXPECT_EQ(row.bUnitTag, !bCoefficients);
        EXPECT_EQ(row.szNotY == nullptr, bCoefficients);
        EXPECT_EQ(row.eSlot == SlotCheck::AfterTable, bCoefficients);
        if (bCoefficients) {
            EXPECT_FALSE(bSet);
            EXPECT_EQ(row.eUnits, Units::Fixed);
        }
        // Only the tables of every Y term check the terms first (with a text
        // of their own, the values with theirs), and only their C functions
        // check the slot before the terms.
        if (row.szNotYTable) {
            EXPECT_TRUE(row.getTable || row.getStored);
            ASSERT_NE(row.szNotY, nullptr);
            EXPECT_NE(std::string(row.szNotYTable), row.szNotY);
        }
        for (const char* sz : {row.szNotYTable, row.szNotY}) {
            if (sz) {
                EXPECT_NE(std::string(sz).find("{1}"), std::string::npos);
                EXPECT_NE(std::string(sz).find("{2}"), std::string::npos);
            }
        }
        EXPECT_EQ(row.eSlot == SlotCheck::BeforeTerms, row.getTable != nullptr);
        // Rounds: refused outside the set only with a text naming the round
        // and the set's count, whose rounds are then those the values hold;
        // the model's rounds, the P/O mark and the columns of a table without
        // rounds only on a model.
        if (!bRounds) {
            EXPECT_EQ(row.szNoRound, nullptr);
            EXPECT_FALSE(row.bRoundsOfValues);
            EXPECT_FALSE(row.bKeepsColumnsWhenEmpty);
            EXPECT_FALSE(row.bMarkPredictive);
        }
        if (row.szNoRound) {
            EXPECT_TRUE(row.bRoundsOfValues);
            EXPECT_NE(std::string(row.szNoRound).find("{2}"), std::string::npos);
        }
        if (!row.bRoundsOfValues && bRounds) {
            EXPECT_FALSE(bSet);
        }
        if (row.bMarkPredictive) {
            EXPECT_FALSE(bSet);
        }
        // Only a set's rounds take the caller's units; only the model's
        // cross-validated predictions decode.
        EXPECT_EQ(row.eUnits == Units::AsGiven, bSet && bRounds);
        EXPECT_NE(row.eUnits, Units::Resolved);
        EXPECT_EQ(row.bDecode, strLabel.find(".YPredcv") != std::string::npos);
    }
}

TEST(ResultCatalogue, CoefficientRowsNameTheTermAndHaveOneSourceOfValues)
{
    for (int i = 0; i < static_cast<int>(Coefficient::End); ++i) {
        const CoefficientRow& row = Row(static_cast<Coefficient>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        // The OPLS label counts the predictive and the other components.
        if (row.szOPLSLabel) {
            EXPECT_EQ(Conversions(row.szOPLSLabel), 3);
            EXPECT_NE(strLabel.find("Rot"), std::string::npos);
        }
        // An interval is made by its own rule and has a text for no table;
        // every other row reads the model's matrix.
        EXPECT_EQ(row.get == nullptr, row.bInterval);
        EXPECT_EQ(row.szNone != nullptr, row.bInterval);
        // Only the centred and scaled coefficients resolve hierarchical terms.
        EXPECT_EQ(row.bResolve, strLabel == "M%i.CoeffCS[%i](%%s)");
        // The lag forms come together, of a row that reads the model's
        // matrix: its name with "Lag" (then "cvSE" for the errors), the X
        // term, then the Y term's name.
        EXPECT_EQ(row.szErrorLagLabel != nullptr, row.szLagLabel != nullptr);
        EXPECT_EQ(row.getError != nullptr, row.szLagLabel != nullptr);
        if (row.szLagLabel) {
            EXPECT_NE(row.get, nullptr);
            const std::string strLag = row.szLagLabel;
            const std::string strStem = strLabel.substr(0, strLabel.size() - 5);
            EXPECT_EQ(strLag, LagOf(strStem, "(%%s) Y="));
            const std::size_t i = strLag.find("Lag[");
            ASSERT_NE(i, std::string::npos);
            EXPECT_EQ(row.szErrorLagLabel, strLag.substr(0, i) + "LagcvSE" + strLag.substr(i + 3));
            EXPECT_EQ(Conversions(row.szErrorLagLabel), 2);
        }
        // The impulse response integrates a row's values over the lags: a
        // form of a row with lag forms, its label a format of six numbered
        // fields that ends in a blank.
        EXPECT_EQ(row.getImpulse != nullptr, row.szImpulseLabel != nullptr);
        if (row.szImpulseLabel) {
            EXPECT_NE(row.szLagLabel, nullptr);
            const std::string strImpulse = row.szImpulseLabel;
            EXPECT_EQ(Conversions(strImpulse), 0) << strImpulse;
            for (int f = 1; f <= 6; ++f)
                EXPECT_NE(strImpulse.find('%' + std::to_string(f) + "%"), std::string::npos) << strImpulse;
            EXPECT_EQ(strImpulse.substr(strImpulse.size() - 2), ") ") << strImpulse;
        }
    }
    // The centred and scaled coefficients have their lag forms.
    EXPECT_NE(Row(Coefficient::CentredScaled).szImpulseLabel, nullptr);
    EXPECT_NE(Row(Coefficient::CentredScaled).szLagLabel, nullptr);
}

TEST(ResultCatalogue, VIPRowsStateTheirComponentsAndHaveOneSourceOfValues)
{
    for (int i = 0; i < static_cast<int>(VIP::End); ++i) {
        const VIPRow& row = Row(static_cast<VIP>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        EXPECT_EQ(strLabel.rfind("M%", 0), 0u);
        EXPECT_NE(strLabel.find("VIP"), std::string::npos);
        // One source: the vector of a component or the set of the rounds.
        EXPECT_NE(row.get == nullptr, row.getSet == nullptr);
        const bool bRounds = row.getSet && !row.bJackKnife;
        // The label fills what the path has: the model and the component;
        // a row of rounds the component first (the model and the round
        // after); a row without components the model alone.
        if (bRounds) {
            EXPECT_EQ(Conversions(strLabel), 1);
            EXPECT_NE(strLabel.find("cv[%%i]"), std::string::npos);
        } else {
            EXPECT_EQ(Conversions(strLabel), row.eComponents == VIPComponents::None ? 1 : 2);
        }
        // The jack-knife reads the rounds' set; an interval is made of that
        // error, has a text for no table and the last component by default.
        if (row.bJackKnife) {
            EXPECT_NE(row.getSet, nullptr);
        }
        if (row.bInterval) {
            EXPECT_TRUE(row.bJackKnife);
        }
        EXPECT_EQ(row.szNone != nullptr, row.bInterval);
        EXPECT_EQ(row.bLastByDefault, row.bInterval);
        EXPECT_EQ(row.bJackKnife, strLabel.find("cvSE") != std::string::npos || row.bInterval);
        // Only the rounds carry the older OPLS kind's mark.
        EXPECT_EQ(row.bMarkPredictive, bRounds);
        // A row without components is one vector of a model fitted by the
        // O2PLS method; the list of component vectors keeps the full-model
        // rule there, while the rows of the rounds read its total VIP of
        // every round for any component.
        EXPECT_EQ(row.eComponents == VIPComponents::None, row.eFamily == Family::O2PLS);
        EXPECT_NE(row.eFamily, Family::Projection);
        EXPECT_EQ(row.bFullModelOnly, row.eComponents == VIPComponents::List);
        // A list of components: the rows of the vectors; the sets and their
        // errors are of one component.
        EXPECT_EQ(row.eComponents == VIPComponents::List, row.get && row.eFamily == Family::Predictive);
        // The O2PLS name counts A and both orthogonal counts, for the one
        // total VIP such a model has.
        EXPECT_EQ(row.szO2PLSLabel != nullptr, row.eComponents == VIPComponents::List);
        if (row.szO2PLSLabel) {
            EXPECT_EQ(Conversions(row.szO2PLSLabel), 4);
        }
        // A lag profile exists for the vectors only, named after the term;
        // its O2PLS name beside the row's O2PLS name.
        EXPECT_EQ(row.szLagLabel != nullptr, row.get != nullptr);
        EXPECT_EQ(row.szO2PLSLagLabel != nullptr, row.szO2PLSLabel != nullptr);
        for (const char* sz : {row.szLagLabel, row.szO2PLSLagLabel}) {
            if (!sz)
                continue;
            const std::string strLag = sz;
            EXPECT_NE(strLag.find("Lag"), std::string::npos) << strLag;
            EXPECT_EQ(strLag.substr(strLag.size() - 5), "(%%s)") << strLag;
        }
        if (row.szLagLabel) {
            EXPECT_EQ(Conversions(row.szLagLabel), Conversions(strLabel));
        }
        if (row.szO2PLSLagLabel) {
            EXPECT_EQ(Conversions(row.szO2PLSLagLabel), 4);
        }
    }
}

TEST(ResultCatalogue, ErrorRowsReadOneSourceAndOnlyASetsRowsNameItsModel)
{
    for (int i = 0; i < static_cast<int>(Error::End); ++i) {
        const ErrorRow& row = Row(static_cast<Error>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szName, nullptr);
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // A name, not a format: the path writes the model, component and term.
        EXPECT_EQ(strName.find('%'), std::string::npos);
        // One getter; the errors of prediction ("...P") read the prediction set.
        EXPECT_NE(row.getModel == nullptr, row.getSet == nullptr);
        EXPECT_EQ(row.getSet != nullptr, strName.back() == 'P');
        if (row.bSetModelNumber) {
            EXPECT_NE(row.getSet, nullptr);
        }
    }
    // Of the prediction errors the mean bias alone names the set's model.
    EXPECT_TRUE(Row(Error::MBEP).bSetModelNumber);
    EXPECT_FALSE(Row(Error::RMSEP).bSetModelNumber);
}

TEST(ResultCatalogue, ExplainedRowsNameTheirBlockAndHaveOneSourceOfValues)
{
    for (int i = 0; i < static_cast<int>(Explained::End); ++i) {
        const ExplainedRow& row = Row(static_cast<Explained>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        EXPECT_EQ(Conversions(strLabel), 2);
        // By term: the model number, and the term filled in by the row names.
        if (row.szTermLabel) {
            EXPECT_EQ(Conversions(row.szTermLabel), 1);
            EXPECT_NE(std::string(row.szTermLabel).find("(%%s)"), std::string::npos);
        }
        // The block in the name is the block of the row's model.
        const bool bY = strLabel.find("VY") != std::string::npos;
        EXPECT_EQ(row.eModel == ExplainedModel::Predictive, bY);
        // One source: computed values or the model's stored table (the Q2
        // of the cross-validation rounds, which starts at component 1).
        EXPECT_NE(row.get == nullptr, row.getStored == nullptr);
        const bool bQ2 = strLabel.find(".Q2") != std::string::npos;
        EXPECT_EQ(row.getStored != nullptr, bQ2);
        if (bQ2) {
            EXPECT_EQ(row.eLowest, Lowest::One);
            EXPECT_FALSE(row.bAppended);
        }
        EXPECT_EQ(row.bCrossValidated, bQ2 && bY);
        EXPECT_EQ(row.bMarkPredictive, bQ2 && bY);
        // The S2 tables start at component 0 without a list, the others at 1.
        EXPECT_EQ(row.iFirst, strLabel.find(".S2") != std::string::npos ? 0 : 1);
        EXPECT_EQ(row.bActiveModel, strLabel.find(".MPow") != std::string::npos);
        if (row.eModel == ExplainedModel::PCA) {
            EXPECT_TRUE(bQ2);
        }
    }
}

TEST(ResultCatalogue, ObservationStatisticRowsHaveTheGetterOfTheirReduction)
{
    for (int i = 0; i < static_cast<int>(ObservationStatistic::End); ++i) {
        const ObservationStatisticRow& row = Row(static_cast<ObservationStatistic>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        // The model number and the component (the first listed one of a joint row).
        EXPECT_EQ(Conversions(strLabel), 2);
        // One getter, the one of the row's reduction.
        const bool bJoint = row.eReduction == Reduction::Joint;
        EXPECT_EQ(row.get != nullptr, !bJoint);
        EXPECT_EQ(row.getJoint != nullptr, bJoint);
        // A row read for one Y term names it last, reads a predictive model,
        // and its refusal names the term and the model; a joint row has none.
        const bool bTerm = row.szNotYTerm != nullptr;
        EXPECT_EQ(strLabel.size() > 3 && strLabel.substr(strLabel.size() - 3) == "%%s", bTerm);
        if (bTerm) {
            EXPECT_FALSE(bJoint);
            EXPECT_EQ(row.eFamily, Family::Predictive);
            const std::string strText = row.szNotYTerm;
            EXPECT_NE(strText.find("{1}"), std::string::npos);
            EXPECT_NE(strText.find("{2}"), std::string::npos);
        }
        EXPECT_TRUE(strLabel.find("%s") == std::string::npos || bTerm);
        // The joint rows are the correlation-scaled scores, named so.
        EXPECT_EQ(strLabel.find("(corr)") != std::string::npos, bJoint);
    }
}

TEST(ResultCatalogue, ModelVectorRowsNameTheModelAndReadTheSideOfTheirColumns)
{
    for (int i = 0; i < static_cast<int>(ModelVector::End); ++i) {
        const ModelVectorRow& row = Row(static_cast<ModelVector>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        // One row per model: the model number only.
        EXPECT_EQ(Conversions(strLabel), 1);
        EXPECT_EQ(strLabel.find("%%"), std::string::npos);
        EXPECT_NE(row.get, nullptr);
        // X terms: a projection model and the reconstruct switch; Y terms: a
        // predictive model, never reconstructed.
        ASSERT_TRUE(row.eColumns == Columns::XTerms || row.eColumns == Columns::YTerms);
        const bool bX = row.eColumns == Columns::XTerms;
        EXPECT_EQ(row.eFamily, bX ? Family::Projection : Family::Predictive);
        EXPECT_EQ(row.bReconstruct, bX);
        EXPECT_EQ(strLabel.substr(0, 5), bX ? "M%i.X" : "M%i.Y");
    }
}

TEST(ResultCatalogue, BlockRowsNameTheirComponentKindAndHaveOneSourceOfValues)
{
    for (int i = 0; i < static_cast<int>(Block::End); ++i) {
        const BlockRow& row = Row(static_cast<Block>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        // A row over the components names the model only, the others the
        // model and the component; the block's name is appended as text.
        const bool bSummary = row.eItems == BlockItems::Components;
        EXPECT_EQ(Conversions(strLabel), bSummary ? 1 : 2);
        EXPECT_EQ(strLabel.find("%s"), std::string::npos);
        EXPECT_EQ(strLabel.find("%%"), std::string::npos);
        // One source, and the one-row getter exactly for a row over the components.
        EXPECT_EQ((row.get != nullptr) + (row.getTable != nullptr) + (row.getSummary != nullptr), 1);
        EXPECT_EQ(row.getSummary != nullptr, bSummary);
        // The name says the kind of its components: "j" joint, "u" unique.
        std::string strName = strLabel.substr(0, strLabel.find('['));
        if (const auto pos = strName.find("(corr)"); pos != std::string::npos)
            strName.erase(pos);
        ASSERT_FALSE(strName.empty());
        EXPECT_EQ(strName.back() == 'j', row.eCount == BlockCount::Joint);
        EXPECT_EQ(strName.back() == 'u', row.eCount == BlockCount::Unique);
        // Scores span the model's observations; loadings, weights and the
        // explained variation per variable the block's variables.
        EXPECT_EQ(row.eItems == BlockItems::Observations, strLabel.rfind("M%i.t", 0) == 0);
        // Only the loadings join over the blocks, by the blocks' variables,
        // under the row's own name with "(all)".
        if (row.szAllLabel) {
            const std::string strAll = row.szAllLabel;
            EXPECT_EQ(row.eItems, BlockItems::Variables);
            EXPECT_EQ(Conversions(strAll), 2);
            EXPECT_EQ(strAll.rfind("M%i.pj(all)", 0), 0u) << strAll;
            EXPECT_EQ(strLabel.rfind("M%i.pj", 0), 0u);
        }
        EXPECT_EQ(row.szAllLabel != nullptr, row.eId == Block::Pj || row.eId == Block::PjCorr);
    }
    // The correlation loadings alone come as the block's whole table.
    EXPECT_NE(Row(Block::PjCorr).getTable, nullptr);
}

TEST(ResultCatalogue, AlignedDistanceRowsReadADistanceRowOfTheirName)
{
    for (int i = 0; i < static_cast<int>(AlignedDistance::End); ++i) {
        const AlignedDistanceRow& row = Row(static_cast<AlignedDistance>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szName, nullptr);
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // The name is the distance row's: "M%i.<name>[%i]".
        const DistanceRow& distance = Row(row.eDistance);
        EXPECT_EQ(std::string(distance.szLabel), "M%i." + strName + "[%i]");
        // A batch model or its prediction set (no predictive source).
        const bool bSet = distance.eSource == DistanceSource::Predictions;
        EXPECT_TRUE(bSet || distance.eSource == DistanceSource::Projection);
        EXPECT_EQ(strName.find("PS") != std::string::npos, bSet);
        // T2 spans the orthogonal components (a limit of its own); the
        // distances leave the component out on a source fitted by O2PLS.
        const bool bT2 = strName.rfind("T2", 0) == 0;
        EXPECT_EQ(row.getLimit != nullptr, bT2);
        EXPECT_EQ(row.bNoComponentOnO2PLS, !bT2);
        // Stored trajectories come with their average and deviation, only on
        // a model's batches.
        EXPECT_EQ(row.getStored != nullptr, row.getStoredAverage != nullptr);
        EXPECT_EQ(row.getStored != nullptr, row.getStoredStdDev != nullptr);
        if (row.getStored) {
            EXPECT_FALSE(bSet);
        }
        // The out-of-control band of a distance is the stored band of the
        // model's row of the same distance; T2 has none.
        EXPECT_EQ(row.eBand == AlignedDistance::End, bT2);
        if (row.eBand != AlignedDistance::End) {
            const AlignedDistanceRow& band = Row(row.eBand);
            EXPECT_NE(band.getStored, nullptr);
            EXPECT_EQ(strName.rfind(band.szName, 0), 0u);
        }
    }
}

TEST(ResultCatalogue, AlignedScoreRowsReadAnObservationRowOfTheirName)
{
    for (int i = 0; i < static_cast<int>(AlignedScore::End); ++i) {
        const AlignedScoreRow& row = Row(static_cast<AlignedScore>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szName, nullptr);
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // The name is the observation row's: "M%i.<name>[%i]".
        const ObservationRow& observation = Row(row.eObservation);
        EXPECT_EQ(std::string(observation.szLabel), "M%i." + strName + "[%i]");
        // Scores of the model's observations or of its prediction set's.
        const bool bSet = observation.eSource != Source::Model;
        EXPECT_EQ(strName.find("PS") != std::string::npos, bSet);
        EXPECT_NE(observation.eItems, Items::YObservations);
        // Stored trajectories come with their average, deviation and limit,
        // only on a model's batches and only of its scores t.
        EXPECT_EQ(row.getStored != nullptr, row.getStoredAverage != nullptr);
        EXPECT_EQ(row.getStored != nullptr, row.getStoredStdDev != nullptr);
        EXPECT_EQ(row.getStored != nullptr, row.getLimit != nullptr);
        EXPECT_EQ(row.getStored != nullptr, row.eId == AlignedScore::T);
        if (row.getStored) {
            EXPECT_FALSE(bSet);
        }
    }
}

TEST(ResultCatalogue, AlignedTermRowsReadATermRowOfTheirName)
{
    for (int i = 0; i < static_cast<int>(AlignedTerm::End); ++i) {
        const AlignedTermRow& row = Row(static_cast<AlignedTerm>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szName, nullptr);
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // The name is the term row's: "M%i.<name>[%i](%%s)", whose table of
        // every Y term the prediction set's form reads.
        const TermRow& term = Row(row.eTerm);
        EXPECT_EQ(std::string(term.szLabel), "M%i." + strName + "[%i](%%s)");
        EXPECT_NE(term.getTable, nullptr);
        const bool bSet = term.eSource == DistanceSource::PredictivePredictions;
        EXPECT_TRUE(bSet || term.eSource == DistanceSource::Predictive);
        EXPECT_EQ(strName.find("PS") != std::string::npos, bSet);
        // Stored trajectories come with their average and deviation, only on
        // a model's batches.
        EXPECT_EQ(row.getStored != nullptr, row.getStoredAverage != nullptr);
        EXPECT_EQ(row.getStored != nullptr, row.getStoredStdDev != nullptr);
        EXPECT_EQ(row.getStored != nullptr, !bSet);
    }
}

// The statistics and out-of-control rules of the aligned scores and
// predicted Y: stored statistics rows only on the model's batches, with
// their limit; the band a model row of the same family whose name starts the
// row's; the out-of-control name the row's own.
TEST(ResultCatalogue, AlignedScoreAndTermRowsNameTheirStatisticsAndBand)
{
    for (int i = 0; i < static_cast<int>(AlignedScore::End); ++i) {
        const AlignedScoreRow& row = Row(static_cast<AlignedScore>(i));
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        const ObservationRow& observation = Row(row.eObservation);
        const bool bSet = observation.eSource != Source::Model;
        EXPECT_EQ(row.getAverage != nullptr, row.getStdDev != nullptr);
        EXPECT_EQ(row.getAverage != nullptr, row.getStatisticsLimit != nullptr);
        EXPECT_EQ(row.getAverage != nullptr, !bSet);
        // Stored trajectories read the same stored statistics rows.
        if (row.getStored) {
            EXPECT_EQ(row.getAverage, row.getStoredAverage);
            EXPECT_EQ(row.getStdDev, row.getStoredStdDev);
        }
        if (row.getTableLimit) {
            EXPECT_NE(row.getAverage, nullptr);
        }
        ASSERT_NE(row.szStatisticsSuffix, nullptr);
        const AlignedScoreRow& band = Row(row.eBand);
        EXPECT_EQ(Row(band.eObservation).eSource, Source::Model);
        EXPECT_EQ(Row(band.eObservation).eFamily, observation.eFamily);
        EXPECT_EQ(strName.rfind(band.szName, 0), 0u);
        if (!bSet) {
            EXPECT_EQ(row.eBand, row.eId);
        }
        // "M%1%.<NAME>[%2%]" in the context and the text, the name upper-cased.
        std::string strUpper = strName;
        for (char& ch : strUpper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string strLabel = "M%1%." + strUpper + "[%2%]";
        ASSERT_NE(row.szOOCContext, nullptr);
        ASSERT_NE(row.szOOCText, nullptr);
        EXPECT_NE(std::string(row.szOOCContext).find(strLabel), std::string::npos);
        EXPECT_EQ(std::string(row.szOOCText), strLabel + " Aligned percent of area outside %3%");
    }
    for (int i = 0; i < static_cast<int>(AlignedTerm::End); ++i) {
        const AlignedTermRow& row = Row(static_cast<AlignedTerm>(i));
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        const AlignedTermRow& band = Row(row.eBand);
        EXPECT_NE(band.getStored, nullptr);
        EXPECT_EQ(strName.rfind(band.szName, 0), 0u);
        if (row.getStored) {
            EXPECT_EQ(row.eBand, row.eId);
        }
        const std::string strLabel = "M%1%." + strName + "[%2%](%%s)";
        ASSERT_NE(row.szOOCContext, nullptr);
        ASSERT_NE(row.szOOCText, nullptr);
        EXPECT_NE(std::string(row.szOOCContext).find(strLabel), std::string::npos);
        EXPECT_EQ(std::string(row.szOOCText), strLabel + " Aligned percent of area outside %3%");
    }
}

TEST(ResultCatalogue, AlignedRangeRowsReadAT2RowAndNameTheirRange)
{
    for (int i = 0; i < static_cast<int>(AlignedRange::End); ++i) {
        const AlignedRangeRow& row = Row(static_cast<AlignedRange>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szName, nullptr);
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // The range of a T2 row: "T2Range" of "T2", "T2RangePS" of "T2PS".
        const DistanceRow& distance = Row(row.eDistance);
        const bool bSet = distance.eSource == DistanceSource::Predictions;
        EXPECT_TRUE(bSet || distance.eSource == DistanceSource::Projection);
        EXPECT_EQ(std::string(distance.szLabel), bSet ? "M%i.T2PS[%i]" : "M%i.T2[%i]");
        EXPECT_EQ(strName, bSet ? "T2RangePS" : "T2Range");
        // The set's statistics are a statistics table, the model's the
        // aligned rows of the batch list.
        EXPECT_EQ(row.bStatisticsAsBatches, !bSet);
        // The out-of-control name: the model and the range, the row's name.
        ASSERT_NE(row.szOOCContext, nullptr);
        ASSERT_NE(row.szOOCText, nullptr);
        const std::string strText = row.szOOCText;
        EXPECT_EQ(strText.rfind("M%1%." + strName + "[%2%-%3%] Aligned", 0), 0u) << strText;
        EXPECT_NE(std::string(row.szOOCContext).find("M%1%." + strName + "[%2%-%3%]"), std::string::npos);
    }
}

TEST(ResultCatalogue, RoundScoreRowsNameTheirShapeAndReadOneSourceOfIt)
{
    for (int i = 0; i < static_cast<int>(RoundScore::End); ++i) {
        const RoundScoreRow& row = Row(static_cast<RoundScore>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ExpectModelRules(row, row.szLabel ? row.szLabel : "?");
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        const bool bRounds = row.eRows == RoundScoreRows::Rounds;
        const bool bOne = row.eRows == RoundScoreRows::One;
        // A row of rounds fills the component first, then the model and the
        // round ("M%%i.t[%i]cv[%%i]"); the others the model and the component.
        EXPECT_EQ(Conversions(strLabel), bRounds ? 1 : 2);
        if (bRounds) {
            EXPECT_EQ(strLabel.rfind("M%%i.", 0), 0u);
            EXPECT_EQ(strLabel.substr(strLabel.size() - 7), "cv[%%i]");
        } else {
            EXPECT_EQ(strLabel.rfind("M%i.", 0), 0u);
        }
        // The errors' one row is named "...cvSE"; the excluded-round scores "...cv[%i]".
        EXPECT_EQ(strLabel.size() > 4 && strLabel.substr(strLabel.size() - 4) == "cvSE", bOne);
        if (row.eRows == RoundScoreRows::Components) {
            EXPECT_EQ(strLabel.substr(strLabel.size() - 6), "cv[%i]");
        }
        // Exactly one source, of the row's shape; only a set is refused when missing.
        EXPECT_EQ(row.getSet != nullptr, bRounds);
        EXPECT_EQ(row.getTable != nullptr, row.eRows == RoundScoreRows::Components);
        EXPECT_EQ(row.getError != nullptr, bOne);
        EXPECT_EQ(row.szNoSet != nullptr, bRounds);
        // The prediction set's rows name "PS" and its observations; only the
        // model's own predictions are read (no O2PLS-only form).
        const bool bSet = row.eSource == Source::Predictions;
        EXPECT_TRUE(bSet || row.eSource == Source::Model);
        EXPECT_EQ(row.eItems == Items::PredictionSet, bSet);
        EXPECT_EQ(strLabel.find("PS[") != std::string::npos, bSet);
        if (bSet) {
            EXPECT_EQ(row.eFamily, Family::Projection);
        }
        // Y scores span the Y side's observations.
        EXPECT_EQ(row.eItems == Items::YObservations, strLabel.rfind("M%i.u", 0) == 0);
        // Only the model's excluded-round t selects a batch; one row has no mark.
        EXPECT_EQ(row.bBatch, row.eRows == RoundScoreRows::Components && row.eFamily != Family::O2PLS);
        if (bOne) {
            EXPECT_FALSE(row.bMarkPredictive);
        }
    }
}

TEST(ResultCatalogue, ObservationRangeRowsReadAT2RowAndNameItsAlignedForm)
{
    for (int i = 0; i < static_cast<int>(ObservationRange::End); ++i) {
        const ObservationRangeRow& row = Row(static_cast<ObservationRange>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szName, nullptr);
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // The range of a T2 row ("T2Range" of "M%i.T2[%i]"), over its columns.
        const DistanceRow& t2 = Row(row.eDistance);
        const bool bSet = t2.eSource == DistanceSource::Predictions;
        EXPECT_TRUE(bSet || t2.eSource == DistanceSource::Projection);
        EXPECT_EQ(std::string(t2.szLabel), bSet ? "M%i.T2PS[%i]" : "M%i.T2[%i]");
        EXPECT_EQ(strName, bSet ? "T2RangePS" : "T2Range");
        // Its aligned form reads the same T2 row under the same name.
        const AlignedRangeRow& aligned = Row(row.eAligned);
        EXPECT_EQ(aligned.eDistance, row.eDistance);
        EXPECT_EQ(std::string(aligned.szName), strName);
        // Only the prediction set refuses a set without components and reads
        // a range beyond its scores as -99; both have a batch form.
        EXPECT_EQ(row.szNoComponents != nullptr, bSet);
        EXPECT_EQ(row.bMissingBeyond, bSet);
        EXPECT_NE(row.get, nullptr);
        EXPECT_NE(row.getBatch, nullptr);
    }
}

TEST(ResultCatalogue, CrossBlockRowsHaveOneSourceAndNameTheirRowsByTheirKind)
{
    for (int i = 0; i < static_cast<int>(CrossBlock::End); ++i) {
        const CrossBlockRow& row = Row(static_cast<CrossBlock>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        SCOPED_TRACE(i);
        // One source: two cumulated block rows or the getter.
        const bool bCumulated = row.eJointRows != Block::End;
        EXPECT_EQ(bCumulated, row.eUniqueRows != Block::End);
        EXPECT_NE(bCumulated, row.get != nullptr);
        // The score-vector rows have no components, no label and columns of
        // their own; the others count components and name them by a label.
        const bool bScores = row.eRows == CrossBlockRows::ScoreVectors;
        EXPECT_EQ(bScores, row.eCount == CrossBlockCount::None);
        EXPECT_EQ(bScores, row.szLabel == nullptr);
        EXPECT_EQ(bScores,
                  row.eColumns == CrossBlockColumns::ScoreVectors || row.eColumns == CrossBlockColumns::FreeTerms);
        if (bScores) {
            EXPECT_FALSE(row.bMatrixChecksCount);
            EXPECT_EQ(row.szUniqueLabel, nullptr);
            continue;
        }
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        EXPECT_EQ(strLabel.rfind("M%i.", 0), 0u);
        EXPECT_EQ(strLabel.find("%s"), std::string::npos);
        // A row per component names the component; a row from the list
        // appends the list as text.
        EXPECT_EQ(Conversions(strLabel), row.eRows == CrossBlockRows::PerComponent ? 2 : 1);
        // Unique rows numbered on their own exactly under a joint-then-unique
        // count, in a label of the same shape with "u" for "j".
        EXPECT_EQ(row.szUniqueLabel != nullptr, row.eCount == CrossBlockCount::JointThenUnique);
        if (row.szUniqueLabel) {
            std::string strUnique = row.szUniqueLabel;
            ASSERT_EQ(strUnique.size(), strLabel.size());
            const std::size_t pos = strLabel.find('j');
            ASSERT_NE(pos, std::string::npos);
            EXPECT_EQ(strUnique[pos], 'u');
            strUnique[pos] = 'j';
            EXPECT_EQ(strUnique, strLabel);
        }
        // The cumulated rows: a joint then a unique block row over the
        // block's variables, of the row's own joint-then-unique count.
        if (bCumulated) {
            EXPECT_EQ(row.eCount, CrossBlockCount::JointThenUnique);
            EXPECT_EQ(row.eColumns, CrossBlockColumns::BlockVariables);
            EXPECT_EQ(Row(row.eJointRows).eCount, BlockCount::Joint);
            EXPECT_EQ(Row(row.eUniqueRows).eCount, BlockCount::Unique);
            EXPECT_EQ(Row(row.eJointRows).eItems, BlockItems::Variables);
            EXPECT_EQ(Row(row.eUniqueRows).eItems, BlockItems::Variables);
            // Cumulated from the rows whose name it carries.
            const std::string strJoint = Row(row.eJointRows).szLabel;
            EXPECT_EQ(strLabel.rfind(strJoint.substr(0, strJoint.find('[')), 0), 0u);
            EXPECT_TRUE(row.bMatrixChecksCount);
        }
        // Only a row over a block's variables reads a block.
        EXPECT_EQ(row.eColumns == CrossBlockColumns::BlockVariables, bCumulated);
    }
    // The block average alone leaves the check of its components to the
    // values (what the model's blocks store).
    EXPECT_FALSE(Row(CrossBlock::TjAvg).bMatrixChecksCount);
    EXPECT_TRUE(Row(CrossBlock::TjSize).bMatrixChecksCount);
    EXPECT_EQ(Row(CrossBlock::TjSize).eRows, CrossBlockRows::FromList);
}

TEST(ResultCatalogue, ResidualRowsNameTheirSideAndReadTheSourceOfTheirTerms)
{
    for (int i = 0; i < static_cast<int>(Residual::End); ++i) {
        const ResidualRow& row = Row(static_cast<Residual>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        EXPECT_NE(row.get, nullptr);
        EXPECT_NE(row.getTerms, nullptr);
        EXPECT_NE(row.getOptions, nullptr);
        // X rows read a projection model or its predictions, Y rows a
        // predictive model or its prediction set; the label names the side
        // and the set.
        ASSERT_TRUE(row.eTerms == Columns::XTerms || row.eTerms == Columns::YTerms);
        const bool bX = row.eTerms == Columns::XTerms;
        const bool bSet =
            row.eSource == DistanceSource::Predictions || row.eSource == DistanceSource::PredictivePredictions;
        EXPECT_EQ(row.eSource, bX ? (bSet ? DistanceSource::Predictions : DistanceSource::Projection)
                                  : (bSet ? DistanceSource::PredictivePredictions : DistanceSource::Predictive));
        EXPECT_EQ(strLabel.substr(0, 5), bX ? "M%i.X" : "M%i.Y");
        EXPECT_NE(strLabel.find(bSet ? "VarResPS[" : "VarRes["), std::string::npos);
        // Only the model's Y residuals take every component of an OPLS-family
        // model at the C boundary.
        EXPECT_EQ(row.bOPLSComponents, bX || bSet);
    }
}

TEST(ResultCatalogue, ObservationResidualRowsReadTheirByTermRowAndNameTheObservation)
{
    for (int i = 0; i < static_cast<int>(ObservationResidual::End); ++i) {
        const ObservationResidualRow& row = Row(static_cast<ObservationResidual>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        EXPECT_NE(row.get, nullptr);
        // The by-term row of the same side and source: "XObsRes" beside
        // "XVarRes", "YObsResPS" beside "YVarResPS".
        const ResidualRow& byTerm = Row(row.eResidual);
        std::string strByTerm = byTerm.szLabel;
        strByTerm.replace(strByTerm.find("Var"), 3, "Obs");
        EXPECT_EQ(strLabel, strByTerm);
        const bool bX = byTerm.eTerms == Columns::XTerms;
        const bool bSet =
            byTerm.eSource == DistanceSource::Predictions || byTerm.eSource == DistanceSource::PredictivePredictions;
        // The X side takes the reconstruct switch: the model's values, or the
        // prediction set's selected rows rebuilt; the Y side none.
        EXPECT_EQ(row.eReconstruct, bX ? (bSet ? Reconstruct::Rows : Reconstruct::Values) : Reconstruct::None);
        // Both layers refuse an observation the source lacks; the table
        // always by its own internal error, the matrix of a model by the
        // model's text.
        ASSERT_NE(row.szTableWhere, nullptr);
        ASSERT_NE(row.szTableText, nullptr);
        EXPECT_EQ(row.szMatrixWhere == nullptr, !bSet);
        EXPECT_EQ(row.szMatrixText == nullptr, !bSet);
        // X by observation: component 0 refused, the OPLS family's rule; Y:
        // 0..A on every model.
        EXPECT_EQ(row.bComponentZero, !bX);
        EXPECT_EQ(row.bOPLSComponents, bX);
    }
}

TEST(ResultCatalogue, ObservationTermRowsTurnAPredictionSetTermRowAndNameTheObservation)
{
    bool bUsed[static_cast<int>(Term::End)] = {};
    for (int i = 0; i < static_cast<int>(ObservationTerm::End); ++i) {
        const ObservationTermRow& row = Row(static_cast<ObservationTerm>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        ASSERT_LT(static_cast<int>(row.eTerm), static_cast<int>(Term::End));
        // Each term-wise row has at most one form by observation.
        EXPECT_FALSE(bUsed[static_cast<int>(row.eTerm)]);
        bUsed[static_cast<int>(row.eTerm)] = true;
        // The term-wise row of the same quantity: "YObsPredPS" beside
        // "YPredPS", "YObsPredPSConfInt+" beside "YPredPSConfInt+"; the model
        // and the component, then the observation.
        const TermRow& byTerm = Row(row.eTerm);
        std::string strByTerm = byTerm.szLabel;
        strByTerm.replace(strByTerm.find("YPred"), 5, "YObsPred");
        EXPECT_EQ(strLabel, strByTerm);
        // Only the prediction set's predicted Y and its limits: the values of
        // every Y term as a table, switches as the caller gives them (limits
        // resolved), in data units when asked.
        EXPECT_EQ(byTerm.eSource, DistanceSource::PredictivePredictions);
        EXPECT_NE(byTerm.getTable, nullptr);
        EXPECT_TRUE(byTerm.bDecode);
        EXPECT_NE(byTerm.eUnits, Units::Fixed);
    }
    // Every table of the prediction set's has its form by observation.
    for (int i = 0; i < static_cast<int>(Term::End); ++i) {
        const TermRow& byTerm = Row(static_cast<Term>(i));
        if (byTerm.eSource == DistanceSource::PredictivePredictions && byTerm.getTable) {
            EXPECT_TRUE(bUsed[i]) << byTerm.szLabel;
        }
    }
}

TEST(ResultCatalogue, ReproducedRowsReadTheXSideOfTheirResidualRow)
{
    for (int i = 0; i < static_cast<int>(Reproduced::End); ++i) {
        const ReproducedRow& row = Row(static_cast<Reproduced>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        EXPECT_NE(row.get, nullptr);
        EXPECT_NE(row.getOptions, nullptr);
        // The residual row of the same source: "XVarPred" beside "XVarRes",
        // "XVarPredPS" beside "XVarResPS"; X terms only.
        const ResidualRow& residual = Row(row.eResidual);
        std::string strResidual = residual.szLabel;
        strResidual.replace(strResidual.find("Res"), 3, "Pred");
        EXPECT_EQ(strLabel, strResidual);
        EXPECT_EQ(residual.eTerms, Columns::XTerms);
        // Component 0 at the C boundary on the model's rows only.
        EXPECT_EQ(row.bComponentZero, residual.eSource == DistanceSource::Projection);
    }
}

TEST(ResultCatalogue, ObservationReproducedRowsReadTheirByTermRowAndRefuseAStranger)
{
    for (int i = 0; i < static_cast<int>(ObservationReproduced::End); ++i) {
        const ObservationReproducedRow& row = Row(static_cast<ObservationReproduced>(i));
        const std::string strLabel = TermLabel(row, i);
        SCOPED_TRACE(strLabel);
        EXPECT_NE(row.get, nullptr);
        // "XObsPred" beside "XVarPred", "XObsPredPS" beside "XVarPredPS".
        std::string strByTerm = Row(row.eReproduced).szLabel;
        strByTerm.replace(strByTerm.find("Var"), 3, "Obs");
        EXPECT_EQ(strLabel, strByTerm);
        // The model's values take the reconstruct switch, the prediction
        // set's selected rows are rebuilt.
        const bool bSet = Row(Row(row.eReproduced).eResidual).eSource == DistanceSource::Predictions;
        EXPECT_EQ(row.eReconstruct, bSet ? Reconstruct::Rows : Reconstruct::Values);
        ASSERT_NE(row.szTableText, nullptr);
        ASSERT_NE(row.szMatrixWhere, nullptr);
        ASSERT_NE(row.szMatrixText, nullptr);
        EXPECT_FALSE(row.bComponentZero);
    }
}

TEST(ResultCatalogue, O2PLSResidualRowsNameTheirThreeCountsAndFindThemByTheirRule)
{
    for (int i = 0; i < static_cast<int>(O2PLSResidual::End); ++i) {
        const O2PLSResidualRow& row = Row(static_cast<O2PLSResidual>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        EXPECT_NE(row.get, nullptr);
        EXPECT_NE(row.getTerms, nullptr);
        EXPECT_NE(row.getOptions, nullptr);
        // The model's X residuals by term, the one component of the residual
        // row put as the three counts: "M%i.XVarRes[%i]" and
        // "M%i.XVarRes[%i+%i+%i]".
        std::string strResidual = Row(Residual::XVarRes).szLabel;
        strResidual.replace(strResidual.find("[%i]"), 4, "[%i+%i+%i]");
        EXPECT_EQ(strLabel, strResidual);
        EXPECT_EQ(Conversions(strLabel), 4);
        EXPECT_EQ(row.eFamily, Family::O2PLS);
        EXPECT_EQ(row.eTerms, Columns::XTerms);
    }
    // The counts at the C boundary: the named table takes all three from
    // the caller; the Y-related residuals none (the C function has no
    // counts to give), X less all its X-side orthogonal components.
    const ComponentTriple given{1, 2, 3};
    const ComponentTriple model{4, 5, 6};
    struct Case
    {
        O2PLSResidual e;
        bool bTakesCounts;
        ComponentTriple expected;
    };
    const Case cases[] = {
        {O2PLSResidual::XVarResO2PLS, true, {1, 2, 3}},
        {O2PLSResidual::XVarResYRelated, false, {0, 5, 0}},
    };
    for (const Case& c : cases) {
        const TripleRule& rule = Row(c.e).counts;
        SCOPED_TRACE(static_cast<int>(c.e));
        const bool bGiven = rule.ePredictive == CountRule::Given || rule.eXOrthogonal == CountRule::Given ||
                            rule.eYOrthogonal == CountRule::Given;
        EXPECT_EQ(bGiven, c.bTakesCounts);
        const ComponentTriple counts = CountsOf(rule, given, model);
        EXPECT_EQ(counts.iPredictive, c.expected.iPredictive);
        EXPECT_EQ(counts.iXOrthogonal, c.expected.iXOrthogonal);
        EXPECT_EQ(counts.iYOrthogonal, c.expected.iYOrthogonal);
    }
}

TEST(ResultCatalogue, O2PLSProfileRowsNameTheirTermAndSpanTheOtherSide)
{
    for (int i = 0; i < static_cast<int>(O2PLSProfile::End); ++i) {
        const O2PLSProfileRow& row = Row(static_cast<O2PLSProfile>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        // The model, then the term of the row.
        EXPECT_EQ(Conversions(strLabel), 1);
        EXPECT_EQ(strLabel.substr(strLabel.size() - 5), "(%%s)");
        EXPECT_EQ(row.eFamily, Family::O2PLS);
        // Rows of one side, columns of the other.
        ASSERT_TRUE(row.eTerms == Columns::XTerms || row.eTerms == Columns::YTerms);
        EXPECT_EQ(row.eColumns, row.eTerms == Columns::XTerms ? Columns::YTerms : Columns::XTerms);
        ASSERT_NE(row.szNoComponents, nullptr);
        EXPECT_NE(std::string(row.szNoComponents).find("components"), std::string::npos);
        EXPECT_NE(row.get, nullptr);
        EXPECT_NE(row.getTerms, nullptr);
    }
}

// ---- model summary statistics ----

TEST(ResultCatalogue, SummaryRowsNameTheirStatisticAndReadTheModelOfTheirBlock)
{
    std::vector<std::string> labels;
    for (int i = 0; i < static_cast<int>(Summary::End); ++i) {
        const SummaryRow& row = Row(static_cast<Summary>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        const std::string strLabel = row.szLabel;
        SCOPED_TRACE(strLabel);
        EXPECT_NE(row.get, nullptr);
        // One row per model: the model number and nothing else is filled in,
        // and no "%" is left for a term.
        ASSERT_EQ(strLabel.rfind("M%i.", 0), 0u);
        EXPECT_EQ(Conversions(strLabel), 1);
        EXPECT_EQ(strLabel.find('%', 3), std::string::npos);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), strLabel), 0);
        labels.push_back(strLabel);
        // The matrix path reads the projection or the predictive model only.
        ASSERT_TRUE(row.eFamily == Family::Projection || row.eFamily == Family::Predictive);
        // A Y statistic (R2Y..., S2Y, SSY, the SD of the u scores) needs a
        // model with Y; the others are of every model's projection part.
        const std::string strStatistic = strLabel.substr(4);
        const bool bY = strStatistic.find('Y') != std::string::npos || strStatistic == "SDu";
        EXPECT_EQ(row.eFamily, bY ? Family::Predictive : Family::Projection);
        // Component 0 (the state before the first component) only for the
        // residual variances and the sums of squares.
        ASSERT_TRUE(row.iFirst == 0 || row.iFirst == 1);
        const bool bResidual = strStatistic.rfind("S2", 0) == 0 || strStatistic.rfind("SS", 0) == 0;
        EXPECT_EQ(row.iFirst, bResidual ? 0 : 1);
        // Without the fitted check no descriptor is read, so no family test
        // can be made: such a row reads every model's projection part.
        if (!row.bFitted) {
            EXPECT_EQ(row.eFamily, Family::Projection);
        }
    }
}

// ---- joined-row parts, batch-level importance, aligned distances' sums ----

TEST(ResultCatalogue, VariablePartRowsReadOneGetterOfAJoinedRow)
{
    for (int i = 0; i < static_cast<int>(VariablePart::End); ++i) {
        const VariablePartRow& row = Row(static_cast<VariablePart>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        const VariableRow& joined = Row(row.eJoined);
        SCOPED_TRACE(joined.szLabel);
        // The joined row joins two getters by columns, as stored, without a
        // switch: the part is the plain values of one getter.
        ASSERT_NE(joined.getSecond, nullptr);
        ASSERT_NE(joined.get, nullptr);
        EXPECT_EQ(joined.eForm, Form::AsStored);
        EXPECT_FALSE(joined.bReconstruct);
        EXPECT_TRUE(joined.eColumns == Columns::XThenY || joined.eColumns == Columns::YThenX);
    }
    // so(corr) is the second (Y) part of poso(corr), over its orthogonal
    // components.
    const VariablePartRow& scorr = Row(VariablePart::SCorr);
    EXPECT_EQ(scorr.eJoined, Variable::PoSCorr);
    EXPECT_TRUE(scorr.bSecond);
    EXPECT_EQ(Row(scorr.eJoined).eColumns, Columns::XThenY);
    EXPECT_EQ(Row(scorr.eJoined).eFamily, Family::O2PLS);
}

TEST(ResultCatalogue, BatchImportanceRowsNameTheirSourcesOfImportance)
{
    for (int i = 0; i < static_cast<int>(BatchImportance::End); ++i) {
        const BatchImportanceRow& row = Row(static_cast<BatchImportance>(i));
        EXPECT_EQ(static_cast<int>(row.eId), i);
        ASSERT_NE(row.szLabel, nullptr);
        SCOPED_TRACE(row.szLabel);
        // The model and the component; the phase's name is appended.
        EXPECT_EQ(Conversions(row.szLabel), 2);
        EXPECT_EQ(std::string(row.szLabel).back(), '_');
        // A coefficient row with one source of values, read with neither
        // switch: no interval, its constant's column before the X terms.
        const CoefficientRow& coefficients = Row(row.eCoefficient);
        EXPECT_FALSE(coefficients.bInterval);
        EXPECT_NE(coefficients.get, nullptr);
        EXPECT_EQ(row.iCoefficientOffset, 1);
        // The fallback is a row of the X terms by component, computed.
        const ExplainedRow& explained = Row(row.eExplained);
        EXPECT_EQ(explained.eModel, ExplainedModel::Projection);
        EXPECT_NE(explained.get, nullptr);
        EXPECT_FALSE(explained.bCrossValidated);
        // The phase model's loadings: X terms of any projection model, as
        // stored, no second part.
        const VariableRow& loadings = Row(row.eLoadings);
        EXPECT_EQ(loadings.eFamily, Family::Projection);
        EXPECT_EQ(loadings.eColumns, Columns::XTerms);
        EXPECT_EQ(loadings.eForm, Form::AsStored);
        EXPECT_EQ(loadings.getSecond, nullptr);
    }
    const BatchImportanceRow& vip = Row(BatchImportance::VIP);
    EXPECT_EQ(std::string(vip.szLabel), "M%i.VIP[%i]_");
    EXPECT_EQ(vip.eCoefficient, Coefficient::CentredScaled);
    EXPECT_EQ(vip.eExplained, Explained::R2VXCum);
    EXPECT_EQ(vip.eLoadings, Variable::P);
}

TEST(ResultCatalogue, AlignedDistanceRowsWithABandNameTheirOutOfControlSums)
{
    for (int i = 0; i < static_cast<int>(AlignedDistance::End); ++i) {
        const AlignedDistanceRow& row = Row(static_cast<AlignedDistance>(i));
        const std::string strName = row.szName;
        SCOPED_TRACE(strName);
        // Sums (and so their name) exactly where there is a band.
        const bool bSums = row.eBand != AlignedDistance::End;
        EXPECT_EQ(row.szOOCContext != nullptr, bSums);
        EXPECT_EQ(row.szOOCText != nullptr, bSums);
        if (!bSums)
            continue;
        // One multiplier: the text ends in its own " sigma".
        const std::string strLabel = "M%1%." + strName + "[%2%]";
        EXPECT_EQ(std::string(row.szOOCContext), "Don't translate " + strLabel);
        EXPECT_EQ(std::string(row.szOOCText), strLabel + " Aligned percent of area outside %3% sigma");
    }
}

// ---- the C boundary of tables by component list ----

// A row's list call holds what its C function tests before the table: the
// explained rows' lists start where the rows' values do and the Y rows take
// models with Y; the model errors take models with Y and the last component
// of an OPLS model; prediction-set rows and the variable rows whose C
// functions test the row's own family have none.
TEST(ResultCatalogue, ListCallsFollowTheRowsTheyServe)
{
    for (int i = 0; i < static_cast<int>(Explained::End); ++i) {
        const ExplainedRow& row = Row(static_cast<Explained>(i));
        SCOPED_TRACE(row.szLabel);
        ASSERT_NE(row.pListCall, nullptr);
        EXPECT_EQ(row.pListCall->eRule == ListRule::ZeroToA, row.iFirst == 0);
        EXPECT_NE(row.pListCall->eRule, ListRule::LastOnOPLS);
        if (row.eModel == ExplainedModel::Predictive)
            EXPECT_EQ(row.pListCall->eModels, ListModels::WithY);
        else
            EXPECT_NE(row.pListCall->eModels, ListModels::WithY);
    }
    // Q2VX takes only a model without Y at the C boundary; its cumulative
    // form takes any model and leaves the refusal to the table layer.
    EXPECT_EQ(Row(Explained::Q2VX).pListCall->eModels, ListModels::WithoutY);
    EXPECT_EQ(Row(Explained::Q2VXCum).pListCall->eModels, ListModels::Any);
    for (int i = 0; i < static_cast<int>(Error::End); ++i) {
        const ErrorRow& row = Row(static_cast<Error>(i));
        SCOPED_TRACE(row.szName);
        if (row.getSet != nullptr) {
            EXPECT_EQ(row.pListCall, nullptr);
            continue;
        }
        ASSERT_NE(row.pListCall, nullptr);
        EXPECT_EQ(row.pListCall->eModels, ListModels::WithY);
        EXPECT_EQ(row.pListCall->eRule, ListRule::LastOnOPLS);
    }
    for (int i = 0; i < static_cast<int>(Variable::End); ++i) {
        const auto e = static_cast<Variable>(i);
        const VariableRow& row = Row(e);
        SCOPED_TRACE(row.szLabel);
        if (e == Variable::R || e == Variable::S) {
            ASSERT_NE(row.pListCall, nullptr);
            EXPECT_EQ(row.pListCall->eModels, ListModels::Any);
            EXPECT_EQ(row.pListCall->eRule, ListRule::OneToA);
        } else {
            EXPECT_EQ(row.pListCall, nullptr);
        }
    }
}
