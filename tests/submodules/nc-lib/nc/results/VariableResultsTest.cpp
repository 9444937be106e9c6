// Variable-wise results of the accessors on the linnerud project: loadings,
// weights, Y weights and coefficients of the PLS model against scikit-learn
// and numpy (tests/fixtures/vars/gen_linnerud_vars.py); row names, component
// lists, column blocks, the joined tables and the lookups' errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
using List = GetProjectData::IntegerList;

// Reads the variable-wise tables of two fitted models, the PCA model kPCA (model 1) and the
// two-component PLS model kPLS (model 2), and compares them with reference blocks or with each
// other. A test asks Accessor() for a table, takes its rows with Row and RowNames, and checks them
// against RefRow or against a sister table. GoogleTest builds a new fixture for each test, so a
// changed active model or confidence level does not reach the next one. Table cells and components
// count from 1, while the vectors from Row and the reference rows count from 0. The thread test
// and the OPLS test at the end build their own projects instead.
class VariableResults : public ::testing::Test, public LinnerudProject
{
protected:
    VariableResults() : mVars("linnerud_vars.txt") {}

    // Gives the block number of each column, where the tests expect 0 for an X variable and 1 for
    // a Y variable. A table without block membership gives an empty vector, so a comparison with a
    // filled one fails instead of reading through a null pointer.
    static std::vector<int> Blocks(const ProjectData& table)
    {
        std::vector<int> blocks;
        if (const auto* p = table.mColumnIDs.GetBlockMembership())
            for (int i = 1; i <= p->Size(); ++i)
                blocks.push_back((*p)[i]);
        return blocks;
    }

    // Takes r from 1, as components and responses are numbered, and shifts it to the zero-based
    // row. Both lookups use at(), so an unknown block name throws, and so does r = 0, which the
    // cast turns into a huge index. The reference returned points into mVars and lives as long as
    // the fixture.
    const std::vector<double>& RefRow(const std::string& strBlock, int r) const
    {
        return mVars.mBlocks.at(strBlock).at(static_cast<std::size_t>(r - 1));
    }

    // A new accessor over the same project on each call. The temporary may go at the end of the
    // statement, since the tables come back in their own unique_ptr.
    GetProjectData Accessor() const { return GetProjectData(*mpProject); }

    // Reference blocks by name, each a list of rows. A row stands for a component, a response or,
    // in t95 and t90, a confidence level whose columns run over the degrees of freedom.
    Reference mVars;
};
} // namespace

// One loop serves six tables because they share a shape: two components as rows and three
// variables as columns, whether those are X terms or responses.
TEST_F(VariableResults, LoadingsWeightsAndYWeightsEqualScikitLearn)
{
    struct Case
    {
        const char* szRef;
        const char* szLabel;
        std::function<std::unique_ptr<ProjectData>(const GetProjectData&)> get;
        // The block expected of all three columns: 0 for tables over the X terms, 1 for c and
        // c(corr), which run over the responses.
        int iBlock;
    };
    const std::vector<Case> cases{
        {"p", "p", [](const GetProjectData& g) { return g.GetP(kPLS, nullptr, TriState::Default); }, 0},
        {"w", "w", [](const GetProjectData& g) { return g.GetW(kPLS, nullptr, TriState::No); }, 0},
        {"wstar", "w*", [](const GetProjectData& g) { return g.GetWStar(kPLS, nullptr, TriState::Yes); }, 0},
        {"c", "c", [](const GetProjectData& g) { return g.GetC(kPLS, nullptr); }, 1},
        {"pcorr", "p(corr)", [](const GetProjectData& g) { return g.GetPCorr(kPLS, nullptr); }, 0},
        {"ccorr", "c(corr)", [](const GetProjectData& g) { return g.GetCCorr(kPLS, nullptr); }, 1},
    };
    for (const Case& c : cases) {
        const auto pTable = c.get(Accessor());
        // The size checks are fatal because the loop below reads rows 1 and 2 and compares three
        // cells in each.
        ASSERT_EQ(pTable->mData.SizeRows(), 2) << c.szRef;
        ASSERT_EQ(pTable->mData.SizeColumns(), 3) << c.szRef;
        const std::string label = std::string("M2.") + c.szLabel;
        // Model number, label and component make up the name: p(corr) of component 1 in model 2 is
        // "M2.p(corr)[1]".
        EXPECT_EQ(RowNames(*pTable), (std::vector<std::string>{label + "[1]", label + "[2]"}));
        EXPECT_EQ(Blocks(*pTable), std::vector<int>(3, c.iBlock)) << c.szRef;
        // The sign of a latent component is arbitrary, so another program may return the whole row
        // negated. The true argument accepts that flip; coefficients and VIP further down are
        // compared without it.
        for (int a = 1; a <= 2; ++a)
            ExpectRow(Row(*pTable, a), RefRow(c.szRef, a), true, 1e-4, std::string(c.szRef) + std::to_string(a));
    }
    // p, w and w* share the sign of the component: the same flip for all.
    const auto pW = Accessor().GetW(kPLS, nullptr, TriState::No);
    const auto pWStar = Accessor().GetWStar(kPLS, nullptr, TriState::No);
    // For the first component w* equals w, as there is no earlier component to correct for. The
    // values are compared with their sign, so a flip applied to only one of the two tables would
    // show here. The second component has no such equality.
    EXPECT_FLOAT_EQ(Row(*pW, 1)[0], Row(*pWStar, 1)[0]);
}

TEST_F(VariableResults, PcaLoadingsAndAbsoluteCorrelations)
{
    const auto pP = Accessor().GetP(kPCA, nullptr, TriState::No);
    ASSERT_EQ(pP->mData.SizeRows(), 2);
    // Unit-length loadings of a PCA model.
    for (int a = 1; a <= 2; ++a) {
        // Summed in double, so that the rounding of the float cells is all the tolerance has to
        // cover.
        double ss = 0.0;
        for (float v : Row(*pP, a))
            ss += double(v) * v;
        EXPECT_NEAR(ss, 1.0, 1e-5);
    }
    const auto pCorr = Accessor().GetPCorr(kPCA, nullptr);
    const auto pAbs = Accessor().GetAbsPCorr(kPCA, nullptr);
    // The label nests its brackets, and the component number follows the outer one.
    EXPECT_EQ(RowNames(*pAbs), (std::vector<std::string>{"M1.abs(p(corr))[1]", "M1.abs(p(corr))[2]"}));
    for (int a = 1; a <= 2; ++a)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Row(*pAbs, a)[k], std::fabs(Row(*pCorr, a)[k]));
    // A missing row stays missing.
    const List beyond{5};
    // Component 5 is beyond the two of the model, so its row holds -99 for missing. Taking the
    // absolute value of that cell too would give 99, which reads as a real number.
    EXPECT_EQ(Row(*Accessor().GetAbsPCorr(kPCA, &beyond), 1), std::vector<float>(3, -99.0f));
}

TEST_F(VariableResults, ComponentListsSelectRowsInOrderWithRepeats)
{
    struct Case
    {
        // The list handed to the accessor. An empty list differs from a null pointer: it asks for
        // no rows, while null asks for every component.
        List list;
        std::vector<std::string> names;
        // The row of the full table that each listed row must equal, counted from 1.
        std::vector<int> sourceRows; // 0: all -99
    };
    // The lists cover a repeat out of order, a component just above the model, components at and
    // below zero, and no component at all. In the first, {2, 1, 2} must give rows 2, 1 and 2 of
    // the full table, neither sorted nor merged.
    const std::vector<Case> cases{
        {{2, 1, 2}, {"M2.w[2]", "M2.w[1]", "M2.w[2]"}, {2, 1, 2}},
        {{3}, {"M2.w[3]"}, {0}},
        {{0, -1}, {"M2.w[0]", "M2.w[-1]"}, {0, 0}},
        {{}, {}, {}},
    };
    // The full table is the source for the comparison, so a listed row is checked against the
    // library's own values, bit for bit.
    const auto pAll = Accessor().GetW(kPLS, nullptr, TriState::No);
    for (const Case& c : cases) {
        const auto pTable = Accessor().GetW(kPLS, &c.list, TriState::No);
        EXPECT_EQ(RowNames(*pTable), c.names);
        ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(c.sourceRows.size()));
        // The columns depend on the model and not on the list: even the empty list leaves three
        // column names over a table without rows.
        EXPECT_EQ(pTable->mColumnIDs.Size(), 3);
        for (std::size_t i = 0; i < c.sourceRows.size(); ++i) {
            const std::vector<float> row = Row(*pTable, static_cast<int>(i) + 1);
            // An unknown component of a loading table is no error. It keeps its place and its
            // name, and its three cells are -99.
            if (c.sourceRows[i] == 0)
                EXPECT_EQ(row, std::vector<float>(3, -99.0f));
            else
                EXPECT_EQ(row, Row(*pAll, c.sourceRows[i]));
        }
    }
}

TEST_F(VariableResults, JoinedTablesPutXBeforeY)
{
    // The separate tables are read in full and stay alive to the end of the test, because the
    // cases below hold plain pointers to them.
    const auto pP = Accessor().GetP(kPLS, nullptr, TriState::No);
    const auto pWStar = Accessor().GetWStar(kPLS, nullptr, TriState::No);
    const auto pC = Accessor().GetC(kPLS, nullptr);
    const auto pWCorr = Accessor().GetWCorr(kPLS, nullptr);
    const auto pCCorr = Accessor().GetCCorr(kPLS, nullptr);
    const auto pPCorr = Accessor().GetPCorr(kPLS, nullptr);
    // Copies the X row and appends the Y row, the order the joined tables must follow.
    auto joined = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> r(a);
        r.insert(r.end(), b.begin(), b.end());
        return r;
    };
    // Component 2 exists and 9 does not, so each joined table has one row of values and one of
    // missing cells.
    const List list{2, 9};
    struct Case
    {
        const char* szName;
        std::unique_ptr<ProjectData> pTable;
        // The separate tables expected in the first three and the last three columns. They are
        // borrowed; only pTable is owned by the case.
        const ProjectData* pX;
        const ProjectData* pY;
    };
    // A plain array, because the unique_ptr member makes a case movable but not copyable, and a
    // vector filled from a braced list would have to copy its elements.
    Case cases[] = {
        {"M2.pc", Accessor().GetPC(kPLS, &list, TriState::No), pP.get(), pC.get()},
        {"M2.w*c", Accessor().GetWStarC(kPLS, &list, TriState::No), pWStar.get(), pC.get()},
        {"M2.pc(corr)", Accessor().GetPCCorr(kPLS, &list), pPCorr.get(), pCCorr.get()},
        // The X part of w*c(corr) is w(corr).
        {"M2.w*c(corr)", Accessor().GetWStarCCorr(kPLS, &list), pWCorr.get(), pCCorr.get()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowNames(*c.pTable),
                  (std::vector<std::string>{std::string(c.szName) + "[2]", std::string(c.szName) + "[9]"}));
        EXPECT_EQ(Blocks(*c.pTable), (std::vector<int>{0, 0, 0, 1, 1, 1})) << c.szName;
        // Row 1 of the joined table is component 2, the first in the list, so it is compared with
        // row 2 of both full tables.
        EXPECT_EQ(Row(*c.pTable, 1), joined(Row(*c.pX, 2), Row(*c.pY, 2))) << c.szName;
        // The missing row spans both blocks: three X cells and three Y cells.
        EXPECT_EQ(Row(*c.pTable, 2), std::vector<float>(6, -99.0f)) << c.szName;
    }
}

TEST_F(VariableResults, LookupsRefuseTheWrongKindOfModel)
{
    struct Case
    {
        // The table that a call would return is dropped, since only the error text counts here.
        std::function<void(const GetProjectData&)> call;
        std::string message;
    };
    // Three refusals are told apart by their text: a PCA model where a PLS model is needed, a PLS
    // model where an OPLS model is needed, and a model number that does not exist. GetP refuses -1
    // like the unknown number 7.
    const std::vector<Case> cases{
        {[](const GetProjectData& g) { g.GetW(kPCA, nullptr, TriState::No); }, "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetPC(kPCA, nullptr, TriState::No); }, "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetCoefficients(kPCA, 1, nullptr, TriState::No); },
         "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetQ(kPLS, nullptr); }, "Model 2 is not an OPLS model"},
        {[](const GetProjectData& g) { g.GetPo(kPLS, nullptr, TriState::No); }, "Model 2 is not an OPLS model"},
        {[](const GetProjectData& g) { g.GetPoS(kPLS, nullptr, TriState::No); }, "Model 2 is not an OPLS model"},
        {[](const GetProjectData& g) { g.GetQor(kPLS, nullptr); }, "Model 2 is not an OPLS model"},
        {[](const GetProjectData& g) { g.GetP(-1, nullptr, TriState::No); }, "Model -1 does not exist."},
        {[](const GetProjectData& g) { g.GetP(7, nullptr, TriState::No); }, "Model 7 does not exist."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Message([&] { c.call(Accessor()); }), c.message);
    // -1 is the active model for the column builders alone.
    mpProject->SetActiveModel(kPLS, false);
    // The same -1 that GetP refused above now means model 2, made active just before. Both
    // builders give three columns, one for each X term or response.
    EXPECT_EQ(Accessor().GetPColumnIDs(-1, TriState::No).Size(), 3);
    EXPECT_EQ(Accessor().GetCColumnIDs(-1).Size(), 3);
}

TEST_F(VariableResults, CentredAndParetoLoadingsUndoTheUnitVariance)
{
    // Unit-variance loadings back in the data's units, centred: p * sd; the
    // Pareto form divides that by sqrt(sd).
    const auto pP = Accessor().GetP(kPLS, nullptr, TriState::No);
    // All three tables come from the same fitted model, so their signs agree and the comparison
    // below needs no allowance for a flip.
    const auto pCtr = Accessor().GetPCtr(kPLS, nullptr, TriState::No);
    const auto pPareto = Accessor().GetPPareto(kPLS, nullptr, TriState::No);
    EXPECT_EQ(RowNames(*pPareto), (std::vector<std::string>{"M2.p(pareto)[1]", "M2.p(pareto)[2]"}));
    for (int k = 1; k <= 3; ++k) {
        double m = 0.0, ss = 0.0;
        for (int r = 1; r <= kN; ++r)
            m += X(r, k);
        m /= kN;
        for (int r = 1; r <= kN; ++r)
            ss += (X(r, k) - m) * (X(r, k) - m);
        // The sample standard deviation with n - 1, the divisor that the unit-variance scaling is
        // expected to have used. Dividing by n would shift every expected loading.
        const double sd = std::sqrt(ss / (kN - 1));
        for (int a = 1; a <= 2; ++a) {
            const double p = Row(*pP, a)[k - 1];
            // The tolerance grows with sd because the expected value does. With p = 0.5 and sd = 4
            // the centred loading is 2 and the allowed error 0.0004.
            EXPECT_NEAR(Row(*pCtr, a)[k - 1], p * sd, 1e-4 * sd) << "p(ctr) " << a << "," << k;
            // p * sd / sqrt(sd) is p * sqrt(sd): with p = 0.5 and sd = 4 the Pareto loading is 1.
            EXPECT_NEAR(Row(*pPareto, a)[k - 1], p * std::sqrt(sd), 1e-4 * std::sqrt(sd))
                << "p(pareto) " << a << "," << k;
        }
    }
}

TEST_F(VariableResults, CoefficientsEqualScikitLearnAndNumpy)
{
    // Standard deviations of the responses; the scaling weight of a response is one over its value
    // here.
    const auto& vY = mVars.mBlocks.at("ysd")[0];
    const auto& yMean = mVars.mBlocks.at("ymean")[0];
    // The constants for X and Y in their own units, which differ from the response means as soon
    // as X is not centred.
    const auto& raw0 = mVars.mBlocks.at("rawintercept")[0];
    // The coefficients depend on how many components are used, so each count has a reference block
    // of its own, coefcs_1 and coefcs_2.
    for (int A = 1; A <= 2; ++A) {
        const auto pCS = Accessor().GetCoefficientsCenterdScaled(kPLS, A, nullptr, TriState::No, TriState::No);
        ASSERT_EQ(pCS->mData.SizeRows(), 3);
        // The constant comes first and the three X terms follow, so coefficient k sits in column k
        // + 1.
        ASSERT_EQ(pCS->mData.SizeColumns(), 4);
        EXPECT_EQ(pCS->mColumnIDs.GetName(1, 1), "$constant");
        const std::string m = "M2.CoeffCS[" + std::to_string(A) + "](";
        EXPECT_EQ(RowNames(*pCS), (std::vector<std::string>{m + "Weight)", m + "Waist)", m + "Pulse)"}));
        for (int y = 1; y <= 3; ++y) {
            // A response with mean 10 and standard deviation 4 would have the constant 10 / 4 =
            // 2.5. The tolerance is relative to that value.
            const std::vector<float> row = Row(*pCS, y);
            // The constant: the offset times the scaling weight of the response.
            EXPECT_NEAR(row[0], yMean[y - 1] / vY[y - 1], 1e-4 * yMean[y - 1] / vY[y - 1]);
            // The reference block holds no constant, so the first cell is left out. No sign flip
            // is allowed: a coefficient is a sum of products of w* and c, in which the sign of a
            // component cancels.
            ExpectRow(std::vector<float>(row.begin() + 1, row.end()), RefRow("coefcs_" + std::to_string(A), y), false,
                      1e-4, "CoeffCS " + std::to_string(A));
        }
    }
    // Both forms have the same slopes in data units and differ in the constant alone. Without
    // centring it is the prediction at X = 0; with centred X it is the prediction at the mean of
    // X, which is the mean of the response.
    const auto pRaw = Accessor().GetCoefficients(kPLS, 2, nullptr, TriState::No);
    const auto pCtr = Accessor().GetCoefficientsCenterd(kPLS, 2, nullptr, TriState::No);
    EXPECT_EQ(RowNames(*pRaw)[0], "M2.Coeff[2](Weight)");
    EXPECT_EQ(RowNames(*pCtr)[2], "M2.CoeffC[2](Pulse)");
    for (int y = 1; y <= 3; ++y) {
        const std::vector<double>& b = RefRow("coefraw", y);
        ExpectRow(Row(*pRaw, y), {raw0[y - 1], b[0], b[1], b[2]}, false, 1e-4, "Coeff");
        ExpectRow(Row(*pCtr, y), {yMean[y - 1], b[0], b[1], b[2]}, false, 1e-4, "CoeffC");
    }
    // Two components of three responses: B'B is singular, and the rotation
    // says so instead of handing out a pseudo-inverse.
    EXPECT_EQ(
        Message([&] { Accessor().GetCoefficientsRotated(kPLS, 2, nullptr, TriState::No, PredictiveModel::CoeffCS); }),
        "The coefficient matrix could not be inverted.\nRotated coefficients can not be calculated.");
}

TEST_F(VariableResults, CoefficientsOfSelectedResponsesAndUnknownTerms)
{
    // The responses are Weight, Waist and Pulse at positions 1 to 3.
    const ColumnTerms& yTerms = *mModels.at(kPLS)->GetPredictiveModel()->GetYTerms();
    // Takes the third response before the first and leaves out the second, so a getter that
    // ignored the order or the selection would give other names and rows.
    ColumnTerms selection;
    selection.AppendTerm(yTerms[3]);
    selection.AppendTerm(yTerms[1]);
    const auto pAll = Accessor().GetCoefficientsMLR(kPLS, 2, nullptr, TriState::No);
    const auto pTwo = Accessor().GetCoefficientsMLR(kPLS, 2, &selection, TriState::No);
    EXPECT_EQ(RowNames(*pTwo), (std::vector<std::string>{"M2.CoeffMLR[2](Pulse)", "M2.CoeffMLR[2](Weight)"}));
    // The first selected response is Pulse, row 3 of the full table. The values must be identical:
    // a selection picks rows and does not change the model.
    EXPECT_EQ(Row(*pTwo, 1), Row(*pAll, 3));
    EXPECT_EQ(Row(*pTwo, 2), Row(*pAll, 1));
    // An X term is not a response: refused, not read at position 0.
    ColumnTerms xTerm;
    xTerm.AppendTerm((*mModels.at(kPLS)->GetXTerms())[1]);
    EXPECT_EQ(Message([&] { Accessor().GetCoefficients(kPLS, 2, &xTerm, TriState::No); }),
              "The variable is not a Y-variable in model 2.");
    // This getter takes a single term instead of a list, and must refuse an X term with the same
    // text.
    EXPECT_EQ(Message([&] {
                  Accessor().GetCoefficientsCenterdScaledcvSE(kPLS, 2, (*mModels.at(kPLS)->GetXTerms())[1],
                                                              TriState::No);
              }),
              "The variable is not a Y-variable in model 2.");
    // Unlike a loading table, which gives -99 for an unknown component, the coefficients are
    // refused when the model has fewer components than asked for.
    EXPECT_EQ(Message([&] { Accessor().GetCoefficients(kPLS, 3, nullptr, TriState::No); }),
              "Component out of range (3).\nModel 2 has 2 components.");
}

// Every coefficient row of the catalogue gets the same checks from the one
// path: a component above the model and a term that is no response are
// refused, whatever the row's getter.
TEST_F(VariableResults, EveryCoefficientRowChecksItsComponentsAndTerms)
{
    ColumnTerms xTerm;
    xTerm.AppendTerm((*mModels.at(kPLS)->GetXTerms())[1]);
    // Walks the enumeration from 0 up to End, so a row added before End is tested without a change
    // here. This relies on the values being consecutive.
    for (int i = 0; i < static_cast<int>(ResultCatalogue::Coefficient::End); ++i) {
        const auto e = static_cast<ResultCatalogue::Coefficient>(i);
        // Adds the row's label to a failure message, which would otherwise not tell which pass of
        // the loop it came from.
        SCOPED_TRACE(ResultCatalogue::Row(e).szLabel);
        // The rotated row must give this text as well, so its component is checked before the
        // inversion is tried.
        EXPECT_EQ(
            Message([&] { Accessor().GetCoefficientQuantity(e, kPLS, 3, nullptr, TriState::No, TriState::No, 0); }),
            "Component out of range (3).\nModel 2 has 2 components.");
        // The rotation of two components of three responses fails before any term is read.
        if (e == ResultCatalogue::Coefficient::Rotated)
            continue;
        // Component 2 is valid, so the call gets past the component check and the X term is what
        // it must refuse.
        EXPECT_EQ(
            Message([&] { Accessor().GetCoefficientQuantity(e, kPLS, 2, &xTerm, TriState::No, TriState::No, 0); }),
            "The variable is not a Y-variable in model 2.");
    }
}

TEST_F(VariableResults, JackKnifedCoefficientsAndTheirInterval)
{
    // The first response, Weight. The rounds are kept by response, so the getter takes one term
    // and its name appears in each row.
    const ColumnTerm& y1 = (*mModels.at(kPLS)->GetPredictiveModel()->GetYTerms())[1];
    const auto pCv = Accessor().GetCoefficientsCenterdScaledcv(kPLS, 2, y1, nullptr, TriState::No);
    const int n = pCv->mData.SizeRows();
    // One row for each cross-validation round of the model, so no round is dropped from the
    // spread.
    ASSERT_EQ(n, mModels.at(kPLS)->GetCVRounds());
    EXPECT_EQ(RowNames(*pCv)[1], "M2.CoeffCS[2](Weight)cv[2]");
    const auto pSE = Accessor().GetCoefficientsCenterdScaledcvSE(kPLS, 2, y1, TriState::No);
    EXPECT_EQ(RowNames(*pSE), std::vector<std::string>{"M2.CoeffCS[2](Weight)cvSE"});
    const std::vector<float> se = Row(*pSE, 1);
    // The constant is the same in every round: no spread.
    EXPECT_EQ(se[0], 0.0f);
    // sqrt((n-1)/n sum (v - m)^2) over the library's rounds.
    for (int k = 2; k <= 4; ++k) {
        // The loop starts at column 2, as the constant in column 1 was checked above. Each value
        // is divided by n before it is added, which gives the same mean as dividing the sum.
        double m = 0.0, ss = 0.0;
        for (int r = 1; r <= n; ++r)
            m += pCv->mData[r][k] / static_cast<double>(n);
        for (int r = 1; r <= n; ++r)
            ss += (pCv->mData[r][k] - m) * (pCv->mData[r][k] - m);
        EXPECT_NEAR(se[static_cast<std::size_t>(k - 1)], std::sqrt((n - 1.0) / n * ss), 1e-5) << k;
    }
    // Without a selection there is a row for each response; the first is Weight and belongs to the
    // error read above.
    const auto pCI = Accessor().GetCoefficientsCenterdScaledCI(kPLS, 2, nullptr, TriState::No);
    EXPECT_EQ(RowNames(*pCI)[0], "M2.CoeffCSCI[2](Weight)");
    // t of scipy for the degrees of freedom the library reports.
    const int df = static_cast<int>(Accessor().GetMatrix().GetcvSEDF(kPLS, 2));
    // The value for df degrees of freedom is at index df - 1 of the reference row, so df = 1 reads
    // the first entry and df = 0 would have none.
    ASSERT_GE(df, 1);
    const double t = RefRow("t95", 1).at(static_cast<std::size_t>(df - 1));
    // The error of the constant is zero, so a tolerance from its own error would be zero too. The
    // error of the first X term, se[1], sets the tolerance for all four cells.
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(pCI->mData[1][k], t * se[static_cast<std::size_t>(k - 1)], 1e-4 * t * se[1]);
    // A listed round outside the set is a row of -99 under its number.
    const List rounds{2, 99};
    const auto pTwo = Accessor().GetCoefficientsCenterdScaledcv(kPLS, 2, y1, &rounds, TriState::No);
    EXPECT_EQ(RowNames(*pTwo), (std::vector<std::string>{"M2.CoeffCS[2](Weight)cv[2]", "M2.CoeffCS[2](Weight)cv[99]"}));
    // Row 1 is round 2, the first in the list, and must match row 2 of the full set.
    EXPECT_EQ(Row(*pTwo, 1), Row(*pCv, 2));
    EXPECT_EQ(Row(*pTwo, 2), std::vector<float>(4, -99.0f));
}

TEST_F(VariableResults, VipEqualsNumpyAndItsSquaresSumToTheTermCount)
{
    const auto pVIP = Accessor().GetVIP(kPLS, nullptr, TriState::No);
    EXPECT_EQ(RowNames(*pVIP), (std::vector<std::string>{"M2.VIP[1]", "M2.VIP[2]"}));
    for (int a = 1; a <= 2; ++a) {
        const std::vector<float> row = Row(*pVIP, a);
        // VIP is built from squared weights, so it is never negative and no sign flip is allowed
        // for.
        ExpectRow(row, RefRow("vip", a), false, 1e-4, "VIP");
        double ss = 0.0;
        for (float v : row)
            ss += double(v) * v;
        // The squares add up to the number of X terms, here 3, for each component count, which
        // makes 1 the mean square.
        EXPECT_NEAR(ss, 3.0, 1e-4);
    }
    const List list{2, 1, 2};
    const auto pListed = Accessor().GetVIP(kPLS, &list, TriState::No);
    EXPECT_EQ(RowNames(*pListed), (std::vector<std::string>{"M2.VIP[2]", "M2.VIP[1]", "M2.VIP[2]"}));
    EXPECT_EQ(Row(*pListed, 1), Row(*pVIP, 2));
    EXPECT_EQ(Row(*pListed, 2), Row(*pVIP, 1));
    // Components the model does not hold, and the O2PLS-only parts.
    const List beyond{3};
    // VIP differs from the loadings here: w for component 3 gives a row of -99, while VIP for
    // component 3 is an error.
    EXPECT_EQ(Message([&] { Accessor().GetVIP(kPLS, &beyond, TriState::No); }),
              "Component out of range (3).\nModel 2 has 2 components.");
    EXPECT_EQ(Message([&] { Accessor().GetVIP(kPCA, nullptr, TriState::No); }), "Model 1 is not a PLS model.");
    EXPECT_EQ(Message([&] { Accessor().GetOPLSOrthVIP(kPLS, TriState::No); }), "Model 2 is not an OPLS model");
    EXPECT_EQ(Message([&] { Accessor().GetOPLSPredVIP(kPLS, TriState::No); }), "Model 2 is not an OPLS model");
}

TEST_F(VariableResults, CrossValidatedVectorsAndTheirJackKnifeErrors)
{
    // The jack-knife error from the rounds as the library keeps them:
    // sqrt((n-1)/n sum (v - m)^2), n the rounds.
    auto jackKnife = [](const ProjectData& cv) {
        // Works on each column over the rounds. For the values 1, 2 and 3 the mean is 2 and the
        // sum of squares 2, so the error is sqrt(2/3 * 2) = 1.155. A single round would give 0,
        // which is why the callers below ask for at least two.
        const int n = cv.mData.SizeRows();
        std::vector<double> se;
        for (int k = 1; k <= cv.mData.SizeColumns(); ++k) {
            double m = 0.0, ss = 0.0;
            for (int r = 1; r <= n; ++r)
                m += cv.mData[r][k];
            m /= n;
            for (int r = 1; r <= n; ++r)
                ss += (cv.mData[r][k] - m) * (cv.mData[r][k] - m);
            se.push_back(std::sqrt((n - 1.0) / n * ss));
        }
        return se;
    };
    struct Case
    {
        const char* szName;
        // Getters of the rounds and of their error. Both must name the same model and component,
        // or the error computed from one would be compared with that of another.
        std::function<std::unique_ptr<ProjectData>(const GetProjectData&)> cv, se;
    };
    const std::vector<Case> cases{
        {"p", [](const GetProjectData& g) { return g.GetPcv(kPLS, 2, nullptr, TriState::No); },
         [](const GetProjectData& g) { return g.GetPcvSE(kPLS, 2, TriState::No); }},
        {"w", [](const GetProjectData& g) { return g.GetWcv(kPLS, 2, nullptr, TriState::No); },
         [](const GetProjectData& g) { return g.GetWcvSE(kPLS, 2, TriState::No); }},
        {"w*", [](const GetProjectData& g) { return g.GetWStarcv(kPLS, 2, nullptr, TriState::No); },
         [](const GetProjectData& g) { return g.GetWStarcvSE(kPLS, 2, TriState::No); }},
        {"c", [](const GetProjectData& g) { return g.GetCcv(kPLS, 1, nullptr); },
         [](const GetProjectData& g) { return g.GetCcvSE(kPLS, 1); }},
        {"p", [](const GetProjectData& g) { return g.GetPcv(kPCA, 1, nullptr, TriState::No); },
         [](const GetProjectData& g) { return g.GetPcvSE(kPCA, 1, TriState::No); }},
    };
    for (const Case& c : cases) {
        const auto pCv = c.cv(Accessor());
        // Fatal, since one round makes the computed error zero in each column and the comparison
        // would say nothing about the spread.
        ASSERT_GE(pCv->mData.SizeRows(), 2) << c.szName;
        const auto pSE = c.se(Accessor());
        ASSERT_EQ(pSE->mData.SizeRows(), 1) << c.szName;
        // The expected error is computed from the library's own rounds, so this checks the step
        // from rounds to error and not the cross-validation itself.
        ExpectRow(Row(*pSE, 1), jackKnife(*pCv), false, 1e-4, std::string(c.szName) + "cvSE");
    }
    EXPECT_EQ(RowNames(*Accessor().GetWStarcv(kPLS, 2, nullptr, TriState::No))[1], "M2.w*[2]cv[2]");
    // A repeated round gives two equal rows, and round 9, outside the set, keeps its number in the
    // name over three cells of -99.
    const List rounds{3, 3, 9};
    const auto pListed = Accessor().GetPcv(kPLS, 1, &rounds, TriState::No);
    EXPECT_EQ(RowNames(*pListed), (std::vector<std::string>{"M2.p[1]cv[3]", "M2.p[1]cv[3]", "M2.p[1]cv[9]"}));
    EXPECT_EQ(Row(*pListed, 1), Row(*pListed, 2));
    EXPECT_EQ(Row(*pListed, 3), std::vector<float>(3, -99.0f));
    // The joined error: the p errors, then the c errors, in blocks 0 and 1.
    const auto pPC = Accessor().GetPCcvSE(kPLS, 2, TriState::No);
    EXPECT_EQ(RowNames(*pPC), std::vector<std::string>{"M2.pc[2]cvSE"});
    EXPECT_EQ(Blocks(*pPC), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    // The expected row is put together from the two separate error tables and compared bit for
    // bit.
    std::vector<float> joined = Row(*Accessor().GetPcvSE(kPLS, 2, TriState::No), 1);
    const std::vector<float> c = Row(*Accessor().GetCcvSE(kPLS, 2), 1);
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(Row(*pPC, 1), joined);
    // A component the model does not hold has no set.
    struct Refusal
    {
        std::function<void(const GetProjectData&)> call;
        std::string message;
    };
    // Component 0 and components above the model are refused alike, with a text that names the
    // vector asked for. The kind of model is checked too: w of the PCA model and the orthogonal
    // loadings of the PLS model report the model, not a missing set. The standard error of an
    // absent component has only the general text.
    const std::vector<Refusal> refusals{
        {[](const GetProjectData& g) { g.GetPcv(kPLS, 3, nullptr, TriState::No); },
         "No set of crossvalidated P's are available for model 2."},
        {[](const GetProjectData& g) { g.GetWcv(kPLS, 0, nullptr, TriState::No); },
         "No set of crossvalidated W's are available for model 2."},
        {[](const GetProjectData& g) { g.GetCcv(kPLS, 5, nullptr); },
         "No set of crossvalidated C's are available for model 2."},
        {[](const GetProjectData& g) { g.GetWcv(kPCA, 1, nullptr, TriState::No); }, "Model 1 is not a PLS model."},
        {[](const GetProjectData& g) { g.GetPocv(kPLS, 1, nullptr, TriState::No); }, "Model 2 is not an OPLS model"},
        {[](const GetProjectData& g) { g.GetPcvSE(kPLS, 3, TriState::No); }, "Could not create data."},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(Message([&] { r.call(Accessor()); }), r.message);
}

TEST_F(VariableResults, VipRoundsErrorAndInterval)
{
    const auto pCv = Accessor().GetVIPcv(kPLS, 2, nullptr, TriState::No);
    ASSERT_GE(pCv->mData.SizeRows(), 2);
    EXPECT_EQ(RowNames(*pCv)[1], "M2.VIP[2]cv[2]");
    const auto pSE = Accessor().GetVIPcvSE(kPLS, 2, TriState::No);
    EXPECT_EQ(RowNames(*pSE), std::vector<std::string>{"M2.VIP[2]cvSE"});
    const auto pCI = Accessor().GetVIPCI(kPLS, 0, TriState::No);
    // Component 0 stands for A in the interval's name.
    EXPECT_EQ(RowNames(*pCI), std::vector<std::string>{"M2.VIPCI[2]"});
    // The interval was asked for component 0 and the degrees of freedom are read for component 2,
    // the model's last, as both stand for the same set of rounds.
    const int df = static_cast<int>(Accessor().GetMatrix().GetcvSEDF(kPLS, 2));
    ASSERT_GE(df, 1);
    const double t = RefRow("t95", 1).at(static_cast<std::size_t>(df - 1));
    for (int k = 1; k <= 3; ++k) {
        const double se = pSE->mData[1][k];
        // A positive error keeps the next check meaningful: with an error of 0 both the expected
        // interval and its tolerance would be 0.
        EXPECT_GT(se, 0.0);
        EXPECT_NEAR(pCI->mData[1][k], t * se, 1e-4 * t * se);
    }
}

TEST_F(VariableResults, IntervalsAreZeroOutsideTheLevelRangeMissingAtOneAndWithoutALevelRefused)
{
    // Copies the model's options, changes one field and hands them back. The new level stays on
    // the model until the next call, so each check below depends on the call just before it.
    auto setLevel = [&](float fLevel) {
        // The intervals' confidence level; the probability level of the
        // critical limits is left as it is.
        NCModelOptions o = mModels.at(kPLS)->GetModelOptions();
        o.mfSecondConfidenceLevel = fLevel;
        mModels.at(kPLS)->SetModelOptions(&o);
    };
    const ColumnTerm& y1 = (*mModels.at(kPLS)->GetPredictiveModel()->GetYTerms())[1];
    // Read before any level is changed. The standard error is the factor that does not depend on
    // the level, so it can serve for the 0.9 interval at the end.
    const std::vector<float> se = Row(*Accessor().GetCoefficientsCenterdScaledcvSE(kPLS, 2, y1, TriState::No), 1);
    ASSERT_NE(se[1], -99.0f);
    // A level outside [0, 1] has the t value 0: every cell is zero. A level
    // of 1 has no finite t value: every cell is missing.
    struct Level
    {
        // The level to set, and the value it must give in every cell of both intervals.
        float fLevel;
        float fCell;
    };
    for (const Level& l : {Level{1.5f, 0.0f}, Level{-0.2f, 0.0f}, Level{1.0f, -99.0f}}) {
        setLevel(l.fLevel);
        // Four cells for the coefficients, the constant included, and three for VIP. The constant
        // has no spread but must still be missing at level 1.
        EXPECT_EQ(Row(*Accessor().GetCoefficientsCenterdScaledCI(kPLS, 2, nullptr, TriState::No), 1),
                  std::vector<float>(4, l.fCell))
            << l.fLevel;
        EXPECT_EQ(Row(*Accessor().GetVIPCI(kPLS, 2, TriState::No), 1), std::vector<float>(3, l.fCell)) << l.fLevel;
    }
    // Level 0: no interval exists, and the accessors say so instead of
    // handing out a missing table.
    setLevel(0.0f);
    EXPECT_EQ(Message([&] { Accessor().GetCoefficientsCenterdScaledCI(kPLS, 2, nullptr, TriState::No); }),
              "Can not calculate jack-knifed regression coefficients for model 2.\nNo jack-knifed parameters are "
              "available.");
    EXPECT_EQ(Message([&] { Accessor().GetVIPCI(kPLS, 2, TriState::No); }),
              "Can not calculate VIP (cross-validation) for model 2.\nNo cross-validation parameters are available.");
    // An ordinary level after the refused one must give an interval again, so the refusal left no
    // lasting mark on the model.
    setLevel(0.9f);
    const auto pCI = Accessor().GetCoefficientsCenterdScaledCI(kPLS, 2, nullptr, TriState::No);
    const int df = static_cast<int>(Accessor().GetMatrix().GetcvSEDF(kPLS, 2));
    ASSERT_GE(df, 1);
    // Column 2 of the table and se[1] are the same X term, counted from 1 and from 0. The expected
    // value is its error times the t value for 0.9.
    EXPECT_NEAR(pCI->mData[1][2], RefRow("t90", 1).at(static_cast<std::size_t>(df - 1)) * se[1], 1e-3 * se[1])
        << "level 0.9";
}

// Two projects read on two threads at once give the tables each gives alone.
TEST(VariableResultsThreads, TwoProjectsOnTwoThreadsGiveTheirOwnTables)
{
    // Each thread reads a project of its own. What the test can reveal is state shared behind the
    // accessors, which would mix the two.
    LinnerudProject first, second;
    // Copies the matrices out of their tables, so the results outlive the accessor and the
    // temporary tables. It captures nothing, and both threads can call it at once.
    auto tables = [](const LinnerudProject& p) {
        const GetProjectData g(*p.mpProject);
        std::vector<NCDataMatrix<float>> out;
        out.push_back(g.GetP(LinnerudProject::kPLS, nullptr, TriState::No)->mData);
        out.push_back(g.GetWStarC(LinnerudProject::kPLS, nullptr, TriState::No)->mData);
        out.push_back(g.GetPCorr(LinnerudProject::kPLS, nullptr)->mData);
        out.push_back(
            g.GetCoefficientsCenterdScaled(LinnerudProject::kPLS, 2, nullptr, TriState::No, TriState::No)->mData);
        out.push_back(g.GetVIP(LinnerudProject::kPLS, nullptr, TriState::No)->mData);
        out.push_back(g.GetPcvSE(LinnerudProject::kPLS, 1, TriState::No)->mData);
        return out;
    };
    // Each vector is written by one thread and read only after both joins, so neither needs a
    // lock.
    std::vector<NCDataMatrix<float>> a, b;
    std::thread t1([&] { a = tables(first); });
    std::thread t2([&] { b = tables(second); });
    t1.join();
    t2.join();
    // Read after both threads have ended, so nothing runs beside it. One reference is enough for
    // both, since the two projects are built in the same way.
    const std::vector<NCDataMatrix<float>> alone = tables(first);
    ASSERT_EQ(a.size(), alone.size());
    ASSERT_EQ(b.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(a[i].SizeRows(), alone[i].SizeRows()) << i;
        ASSERT_EQ(a[i].SizeColumns(), alone[i].SizeColumns()) << i;
        for (int r = 1; r <= alone[i].SizeRows(); ++r)
            for (int c = 1; c <= alone[i].SizeColumns(); ++c) {
                // Exact equality: the same calculation on the same data must give the same bits,
                // with or without a second thread.
                EXPECT_EQ(a[i][r][c], alone[i][r][c]) << i;
                EXPECT_EQ(b[i][r][c], alone[i][r][c]) << i;
            }
    }
}

// An OPLS model of the older kind counts its orthogonal components among its
// components (here one predictive and two orthogonal): the rows of its
// loadings, weights, Y weights, their correlation and joined forms end in
// "P" for the predictive component and "O" for an orthogonal one, and the
// rows by round of p, w, c and VIP carry the letter of their component after
// the round; w* by round and the standard errors carry none.
TEST(VariableResultsOPLS, OlderKindMarksPredictiveAndOrthogonalRows)
{
    ModelTablesProject project(false);
    project.AddDataSet(1, "gasoline", project.mGasoline, ModelTablesProject::kFitted);
    // Model 5 on data set 1, with column 1 as the response and three components in all. The data
    // set has to be added first, and the model number gives the M5 in the names below.
    project.Fit(5, 1, ModelTypeE::OPLSPre12, {1}, 3);
    const GetProjectData g(*project.mpProject);
    // Out of order on purpose: the letter has to follow the component and not the position in the
    // table, so the first row ends in O and the second in P.
    const List some{3, 1, 2};
    const List round{2};
    const TriState::State d = TriState::Default;
    using Get = std::function<std::unique_ptr<ProjectData>()>;
    // The rows of a component table over (3, 1, 2) for a name.
    auto marked = [](const std::string& strName) {
        // For "p" this gives M5.p[3]O, M5.p[1]P and M5.p[2]O, in the order of the list.
        const std::string m = "M5." + strName + "[";
        return std::vector<std::string>{m + "3]O", m + "1]P", m + "2]O"};
    };
    struct Case
    {
        std::string strWhat;
        Get get;
        std::vector<std::string> rows;
    };
    // The getters hold references to g and the lists, which live to the end of the test, and run
    // only in the loop below. Rows by round are asked for both the predictive component and an
    // orthogonal one where the letter is expected.
    const std::vector<Case> cases{
        {"p", [&] { return g.GetP(5, &some, d); }, marked("p")},
        {"p(corr)", [&] { return g.GetPCorr(5, &some); }, marked("p(corr)")},
        {"w", [&] { return g.GetW(5, &some, d); }, marked("w")},
        {"w(corr)", [&] { return g.GetWCorr(5, &some); }, marked("w(corr)")},
        {"w*", [&] { return g.GetWStar(5, &some, d); }, marked("w*")},
        {"w*(corr)", [&] { return g.GetWStarCorr(5, &some); }, marked("w*(corr)")},
        {"c", [&] { return g.GetC(5, &some); }, marked("c")},
        {"c(corr)", [&] { return g.GetCCorr(5, &some); }, marked("c(corr)")},
        {"pc", [&] { return g.GetPC(5, &some, d); }, marked("pc")},
        {"pc(corr)", [&] { return g.GetPCCorr(5, &some); }, marked("pc(corr)")},
        {"w*c", [&] { return g.GetWStarC(5, &some, d); }, marked("w*c")},
        {"w*c(corr)", [&] { return g.GetWStarCCorr(5, &some); }, marked("w*c(corr)")},
        {"pcv 1", [&] { return g.GetPcv(5, 1, &round, d); }, {"M5.p[1]cv[2]P"}},
        {"pcv 3", [&] { return g.GetPcv(5, 3, &round, d); }, {"M5.p[3]cv[2]O"}},
        {"wcv 1", [&] { return g.GetWcv(5, 1, &round, d); }, {"M5.w[1]cv[2]P"}},
        {"wcv 2", [&] { return g.GetWcv(5, 2, &round, d); }, {"M5.w[2]cv[2]O"}},
        {"ccv 1", [&] { return g.GetCcv(5, 1, &round); }, {"M5.c[1]cv[2]P"}},
        {"ccv 3", [&] { return g.GetCcv(5, 3, &round); }, {"M5.c[3]cv[2]O"}},
        {"VIPcv 1", [&] { return g.GetVIPcv(5, 1, &round, d); }, {"M5.VIP[1]cv[2]P"}},
        {"VIPcv 3", [&] { return g.GetVIPcv(5, 3, &round, d); }, {"M5.VIP[3]cv[2]O"}},
        {"w*cv", [&] { return g.GetWStarcv(5, 3, &round, d); }, {"M5.w*[3]cv[2]"}},
        {"pcvSE", [&] { return g.GetPcvSE(5, 3, d); }, {"M5.p[3]cvSE"}},
        {"wcvSE", [&] { return g.GetWcvSE(5, 1, d); }, {"M5.w[1]cvSE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strWhat);
        std::unique_ptr<ProjectData> pTable;
        // Message turns an exception into its text, so a refused table fails its own case and the
        // remaining ones still run.
        EXPECT_EQ(Message([&] { pTable = c.get(); }), "no error");
        // The pointer is still null if the getter threw. That failure is already recorded above,
        // and reading the names would go through a null pointer.
        if (pTable) {
            EXPECT_EQ(RowNames(*pTable), c.rows);
        }
    }
}
