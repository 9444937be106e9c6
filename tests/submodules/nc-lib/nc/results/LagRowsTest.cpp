// The lag-profile forms of the variable-wise and coefficient rows of the
// result catalogue keep the rules their rows state, read through the
// generic paths on gasoline (R pls): a cross-validated PLS model of octane
// with three components and a PCA model of diabetes. For an unlagged term
// (its one version) each form is the row's stored value at the term's
// position, bit for bit, named by the row's lag label; the family, the
// component and the response are refused with the texts of their rules.
// (Lagged versions are read through the C functions, ModelParametersTest.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;
using ResultCatalogue::Coefficient;
using ResultCatalogue::CoefficientLag;
using ResultCatalogue::Variable;

namespace
{
using List = GetProjectData::IntegerList;

// Joins the gtest fixture to a project that already holds the fitted models. The tests take terms
// from a model, ask the accessor for the lag form of a row, and compare it with the stored row or
// with the refusal text.
class LagRows : public ::testing::Test, public ModelTablesProject
{
protected:
    // Returns a new accessor by value. Calls are made on the temporary, and the tables they return
    // are used after it is gone.
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }

    // The result is null when the model is not a projection model, and at() throws for a number
    // that was not fitted.
    std::shared_ptr<const ProjectionModel> Projection(int iModel) const
    {
        return std::dynamic_pointer_cast<const ProjectionModel>(mModels.at(iModel));
    }

    // Resolves the name through the project's variables; the expected row names below are built
    // from it.
    std::string Name(const ColumnTerm& term) const { return term.GetPrimaryName(&mpProject->GetVariables()); }
};
} // namespace

TEST_F(LagRows, EveryVariableLagFormReadsItsRowsStoredValueAtTheTermsVersion)
{
    // Counts the rows that were really tested. Without the check after the loop, a catalogue that
    // had lost its lag labels would pass with nothing compared.
    int nForms = 0;
    // Walking the whole enumeration brings a newly labelled row under test by itself, and the
    // count at the end then has to be raised.
    for (int i = 0; i < static_cast<int>(Variable::End); ++i) {
        const auto e = static_cast<Variable>(i);
        const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
        if (!row.szLagLabel)
            continue;
        ++nForms;
        // The projection rows on both models, the predictive ones on PLS.
        std::vector<int> models{kPLS};
        if (row.eFamily == ResultCatalogue::Family::Projection)
            models.push_back(kPCA);
        for (const int iModel : models) {
            const auto pModel = Projection(iModel);
            ASSERT_NE(pModel, nullptr);
            // Components 1 and 3 are the two ends of the three-component models.
            for (const int c : {1, 3}) {
                for (const int k : {1, 4}) {
                    SCOPED_TRACE(std::string(row.szLabel) + " model " + std::to_string(iModel) + " c " +
                                 std::to_string(c) + " k " + std::to_string(k));
                    const ColumnTerm& x = (*pModel->GetXTerms())[k];
                    const auto pLag = Accessor().GetVariableLagQuantity(e, iModel, c, x);
                    ASSERT_EQ(pLag->mData.SizeRows(), 1);
                    ASSERT_EQ(pLag->mData.SizeColumns(), 1);
                    // The stored table (no unit switch) at the term's position.
                    const List one{c};
                    // The list names one component, so its values are in row 1 whatever the
                    // component is, and the column is the term's position: component 3 and term 4
                    // are read at [1][4].
                    const auto pRow = Accessor().GetVariableQuantity(e, iModel, &one, TriState::No);
                    EXPECT_EQ(pLag->mData[1][1], pRow->mData[1][k]);
                    // -99 marks a missing value. Two missing values would compare equal above, so
                    // this makes sure a real number was compared.
                    EXPECT_NE(pLag->mData[1][1], -99.0f);
                    // The matrix layer gives the table's values.
                    const auto pValues = Accessor().GetMatrix().GetVariableLagQuantityMatrix(e, iModel, c, x, {});
                    EXPECT_EQ((*pValues)[1][1], pLag->mData[1][1]);
                    // Named by the lag label: the row's name, "Lag", the term.
                    std::string strLabel = row.szLagLabel;
                    // The last five characters are cut off before formatting. What is left is a
                    // printf format taking the model number and the component, and the term's name
                    // is then added in parentheses by hand.
                    strLabel = strLabel.substr(0, strLabel.size() - 5);
                    char sz[64];
                    std::snprintf(sz, sizeof sz, strLabel.c_str(), iModel, c);
                    EXPECT_EQ(RowNames(*pLag), std::vector<std::string>{std::string(sz) + "(" + Name(x) + ")"});
                }
            }
        }
    }
    // The catalogue has exactly three variable-wise rows with a lag label.
    EXPECT_EQ(nForms, 3);
}

TEST_F(LagRows, VariableLagFormsRefuseTheFamilyAndAComponentOutsideTheModel)
{
    // Terms come from the model a case asks about, so the term itself gives no ground for refusal.
    const ColumnTerm& xPLS = (*Projection(kPLS)->GetXTerms())[2];
    const ColumnTerm& xPCA = (*Projection(kPCA)->GetXTerms())[2];
    struct Case
    {
        Variable e;
        int iModel;
        int iComponent;
        std::string message;
    };
    // Components 0 and 4 lie just outside the valid range 1 to 3. The two weight cases on the PCA
    // model use component 1, which is valid there, so the model's family is the sole reason left
    // to refuse.
    const std::vector<Case> cases{
        {Variable::P, kPLS, 4, "Component out of range (4).\nModel 1 has 3 components."},
        {Variable::P, kPCA, 0, "Component out of range (0).\nModel 2 has 3 components."},
        {Variable::W, kPLS, 4, "Component out of range (4).\nModel 1 has 3 components."},
        {Variable::WStar, kPLS, 0, "Component out of range (0).\nModel 1 has 3 components."},
        // The weights are a predictive model's.
        {Variable::W, kPCA, 1, "Model 2 is not a PLS model."},
        {Variable::WStar, kPCA, 1, "Model 2 is not a PLS model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ResultCatalogue::Row(c.e).szLabel + std::string(" ") + std::to_string(c.iComponent));
        const ColumnTerm& x = c.iModel == kPLS ? xPLS : xPCA;
        EXPECT_EQ(Message([&] { Accessor().GetVariableLagQuantity(c.e, c.iModel, c.iComponent, x); }), c.message);
        // The matrix layer must refuse with the same text as the table layer, since callers may
        // use either.
        EXPECT_EQ(
            Message([&] { Accessor().GetMatrix().GetVariableLagQuantityMatrix(c.e, c.iModel, c.iComponent, x, {}); }),
            c.message);
    }
}

TEST_F(LagRows, CoefficientLagFormsReadTheModelsCoefficientsAndErrorsAtTheTermsVersion)
{
    const auto pModel = std::dynamic_pointer_cast<const PredictiveModel>(mModels.at(kPLS));
    ASSERT_NE(pModel, nullptr);
    // The first Y term serves as the response, which is why column 1 of the coefficients and
    // response 1 of the errors are read below.
    const ColumnTerm& yTerm = (*pModel->GetYTerms())[1];
    int nForms = 0;
    for (int i = 0; i < static_cast<int>(Coefficient::End); ++i) {
        const auto e = static_cast<Coefficient>(i);
        const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
        if (!row.szLagLabel)
            continue;
        ++nForms;
        for (const int c : {1, 3}) {
            for (const int k : {1, 5}) {
                SCOPED_TRACE(std::string(row.szLabel) + " c " + std::to_string(c) + " k " + std::to_string(k));
                const ColumnTerm& x = (*pModel->GetProjectionPart().GetXTerms())[k];
                // "$constant" comes first: the term at k is row k + 1.
                const NCDataMatrix<float> C =
                    pModel->GetRegressionCoefficients(c, PredictiveModel::CoeffCS, TriState::No, TriState::No);
                // The errors count the constant as well, so they shift like the coefficients: term
                // 5 is entry 6 here and row 6 of C.
                const NCDataVector<float> s = pModel->GetRegressionCoefficientCVStdDev(c, 1, TriState::No);
                const auto pValues =
                    Accessor().GetCoefficientLagQuantity(e, CoefficientLag::Values, kPLS, c, x, yTerm, TriState::No);
                const auto pErrors =
                    Accessor().GetCoefficientLagQuantity(e, CoefficientLag::Errors, kPLS, c, x, yTerm, TriState::No);
                ASSERT_EQ(pValues->mData.SizeColumns(), 1);
                ASSERT_EQ(pErrors->mData.SizeColumns(), 1);
                EXPECT_EQ(pValues->mData[1][1], C[k + 1][1]);
                EXPECT_EQ(pErrors->mData[1][1], s[k + 1]);
                // A missing error would equal a missing error, so the comparison above proves
                // something only if the model has real cross-validated errors.
                EXPECT_NE(pErrors->mData[1][1], -99.0f);
                // The name puts the component in brackets, then the term in parentheses, then the
                // response; the error form differs by the "cvSE" after "Lag".
                const std::string strTerm = '(' + Name(x) + ") Y=" + Name(yTerm);
                EXPECT_EQ(RowNames(*pValues),
                          std::vector<std::string>{"M1.CoeffCSLag[" + std::to_string(c) + "]" + strTerm});
                EXPECT_EQ(RowNames(*pErrors),
                          std::vector<std::string>{"M1.CoeffCSLagcvSE[" + std::to_string(c) + "]" + strTerm});
            }
        }
    }
    // A single coefficient row has a lag label, so the loop must have tested exactly one.
    EXPECT_EQ(nForms, 1);
}

TEST_F(LagRows, CoefficientLagFormsRefuseTheFamilyTheComponentAndAnXTermAsResponse)
{
    const auto pModel = std::dynamic_pointer_cast<const PredictiveModel>(mModels.at(kPLS));
    ASSERT_NE(pModel, nullptr);
    const ColumnTerm& x = (*pModel->GetProjectionPart().GetXTerms())[3];
    const ColumnTerm& y = (*pModel->GetYTerms())[1];
    const ColumnTerm& xPCA = (*Projection(kPCA)->GetXTerms())[1];
    // The cases hold pointers to terms owned elsewhere, so the terms must outlive the case table.
    struct Case
    {
        int iModel;
        int iComponent;
        const ColumnTerm* pX;
        const ColumnTerm* pY;
        std::string message;
    };
    // The third case has a valid component and a valid X term, leaving the X term given as
    // response as the one fault. In the last case the response is no Y term either, yet the family
    // text is expected, so the family has to be checked before the response.
    const std::vector<Case> cases{
        {kPLS, 4, &x, &y, "Component out of range (4).\nModel 1 has 3 components."},
        {kPLS, 0, &x, &y, "Component out of range (0).\nModel 1 has 3 components."},
        {kPLS, 2, &x, &x, "The variable is not a Y-variable in model 1."},
        {kPCA, 1, &xPCA, &xPCA, "Model 2 is not a PLS model."},
    };
    for (const Case& c : cases) {
        // Values and errors are separate forms of one call, and both must apply the same checks.
        for (const CoefficientLag eForm : {CoefficientLag::Values, CoefficientLag::Errors}) {
            SCOPED_TRACE(c.message + " form " + std::to_string(static_cast<int>(eForm)));
            EXPECT_EQ(Message([&] {
                          Accessor().GetCoefficientLagQuantity(Coefficient::CentredScaled, eForm, c.iModel,
                                                               c.iComponent, *c.pX, *c.pY, TriState::No);
                      }),
                      c.message);
        }
    }
}

// The values over real lags are held by the C tests (ModelInfoTest,
// ModelParametersTest); gasoline's terms have none, which the form refuses
// with the model's own text.
TEST_F(LagRows, TheImpulseResponseFormRefusesWhatItsRowAndTheModelDoNotHold)
{
    const auto pModel = std::dynamic_pointer_cast<const PredictiveModel>(mModels.at(kPLS));
    ASSERT_NE(pModel, nullptr);
    const ColumnTerm& x = (*pModel->GetProjectionPart().GetXTerms())[2];
    // The expected text is taken from the model itself, so the test shows that the form passes the
    // model's refusal on unchanged.
    const std::string strNoLags = Message([&] { pModel->GetImpulseResponse(2, x, 1, 0.0, 2.0); });
    // Guards the reference text: if the model did not refuse, it would be "no error", and a form
    // that also failed to refuse would match it.
    EXPECT_NE(strNoLags.find("can not be obtained"), std::string::npos) << strNoLags;
    const List one{1};
    // The model has one response, so position 1 is valid and position 2 is past the end.
    const List two{2};
    const ColumnTerm& xPCA = (*Projection(kPCA)->GetXTerms())[1];
    struct Case
    {
        int iModel;
        int iComponents;
        const ColumnTerm* pX;
        const List* pY;
        std::string message;
    };
    // The PLS cases share a term without lags, so the model would refuse them all; a different
    // text shows that an earlier check stopped the call. A null list and the list of position 1
    // both get as far as the model.
    const std::vector<Case> cases{
        {kPLS, 2, &x, nullptr, strNoLags},
        {kPLS, 2, &x, &one, strNoLags},
        // The response positions and the components are checked first.
        {kPLS, 2, &x, &two, "The variable is not a Y-variable in model 1."},
        {kPLS, 4, &x, nullptr, "Component out of range (4).\nModel 1 has 3 components."},
        {kPCA, 1, &xPCA, nullptr, "Model 2 is not a PLS model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Message([&] {
                      Accessor().GetCoefficientImpulseQuantity(Coefficient::CentredScaled, c.iModel, c.iComponents,
                                                               *c.pX, 0, 2, c.pY);
                  }),
                  c.message);
        // The matrix layer takes one more argument, null here, and must give the same refusals in
        // the same order of checks.
        EXPECT_EQ(Message([&] {
                      Accessor().GetMatrix().GetCoefficientImpulseQuantityMatrix(
                          Coefficient::CentredScaled, c.iModel, c.iComponents, *c.pX, 0, 2, c.pY, nullptr);
                  }),
                  c.message);
    }
}
