// Batch variable importance: the formula against numpy, and the table of a
// PCA fitted on the phase scores of Milk.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>

#include "MilkBatchProject.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSSpec.h"

using namespace BatchLevelTest;

namespace
{
// VIP(j) = 100 sqrt(P(1,j)^2 W R2X(1) / A) of a one-component level model
// over the phase model's loadings, with W formed by the caller; each of
// the given values against it.
template <class Values>
void ExpectOneComponentVip(const GetProjectDataMatrix& matrix, int iPhaseModel, double w, const Values& values)
{
    const auto pP = matrix.GetPMatrix(iPhaseModel, nullptr, TriState::No, nullptr);
    const auto pR2X = matrix.GetR2XMatrix(iPhaseModel, nullptr);
    const int A = pP->SizeRows();
    ASSERT_GE(A, 1);
    ASSERT_EQ(values.SizeColumns(), pP->SizeColumns());
    for (int j = 1; j <= pP->SizeColumns(); ++j) {
        const double p = (*pP)[1][j];
        const double expected = 100.0 * std::sqrt(p * p * w * (*pR2X)[1][1] / A);
        EXPECT_NEAR(values[1][j], expected, 1e-5 * expected) << j;
    }
}
} // namespace

TEST(BatchVIP, FormulaMatchesNumpy)
{
    std::ifstream in(DataPath("batch_vip.txt"));
    std::vector<std::vector<float>> P;
    std::vector<float> W, R2X, expected;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        std::string kind, v;
        is >> kind;
        std::vector<float> values;
        while (is >> v)
            values.push_back(v == "nan" ? -99.0f : std::stof(v));
        if (kind == "P")
            P.push_back(values);
        else if (kind == "W")
            W = values;
        else if (kind == "R2X")
            R2X = values;
        else
            expected = values;
    }
    ASSERT_EQ(P.size(), 3u);
    NCDataMatrix<float> loadings(3, static_cast<int>(P[0].size())), r2x(1, 3);
    for (int k = 1; k <= 3; ++k) {
        r2x(1, k, R2X[static_cast<size_t>(k - 1)]);
        for (int j = 1; j <= loadings.SizeColumns(); ++j)
            loadings(k, j, P[static_cast<size_t>(k - 1)][static_cast<size_t>(j - 1)]);
    }
    const NCDataMatrix<float> vip = GetProjectDataMatrix::BatchVariableImportance(loadings, W, r2x);
    ASSERT_EQ(vip.SizeColumns(), static_cast<int>(expected.size()));
    for (int j = 1; j <= vip.SizeColumns(); ++j)
        EXPECT_NEAR(vip[1][j], expected[static_cast<size_t>(j - 1)], 2e-4) << j;
}

TEST(BatchVIP, TableOfAPCAOnPhaseScores)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    CreateBatchLevelComponents recipe;
    ASSERT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                           Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)};
    recipe.mCreateBatchLevelInfoVector = {record, record};
    recipe.mstrName = "Scores";
    CreateBatchLevel builder(*milk.pProject, recipe);
    const auto datasets = builder.Execute(nullptr);
    ASSERT_EQ(datasets.size(), 1u);
    const int iModel = milk.FitLevelModel(datasets.front()->GetNumber(), 1);

    const GetProjectData accessor(*milk.pProject);
    const auto pTable = accessor.GetBatchVariableImportance(iModel, 1, nullptr, 2);
    ASSERT_NE(pTable, nullptr);
    ASSERT_EQ(pTable->mData.SizeColumns(), 1) << "one X variable in the phase model";
    EXPECT_GT(pTable->mData[1][1], 0.0f);
    EXPECT_EQ(pTable->mRowIDs.GetName(1, 1), 'M' + std::to_string(iModel) + ".VIP[1]_fall");
    const auto why = [&](int iPhase) {
        try {
            accessor.GetBatchVariableImportance(iModel, 1, nullptr, iPhase);
        } catch (const NCError& e) {
            return e.Why(std::locale::classic());
        }
        return std::string("no error");
    };
    EXPECT_EQ(why(3), "The model is not a batch level model.");
    EXPECT_EQ(why(0), "The model is not a batch level model.");
}

TEST(BatchVIP, ComponentsAreReadAsDecimalsAndThoseOutsideThePhaseModelSkipped)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pScores = milk.BuildFirstScores();
    ASSERT_NE(pScores, nullptr);
    const int iModel = milk.FitLevelModel(pScores->GetNumber(), 1);
    const GetProjectData accessor(*milk.pProject);
    const auto pBefore = accessor.GetBatchVariableImportance(iModel, 1, nullptr, 1);
    ASSERT_NE(pBefore, nullptr);

    // The score variables renamed: "t[01]..." is component 1 as "t[1]..." was.
    NCVariables& vars = milk.pProject->GetVariables();
    const auto rename = [&](const std::string& strFrom, const std::string& strTo) {
        int n = 0;
        for (int c = 1; c <= pScores->SizeVariables(); ++c) {
            VarObsInfo* pVar = vars.GetInfo(pScores->GetVarID(c));
            std::string strName = pVar->GetUserID(1);
            if (strName.rfind(strFrom, 0) != 0)
                continue;
            pVar->SetUserID(strTo + strName.substr(strFrom.size()), 1, nullptr);
            ++n;
        }
        vars.ClearInfosByUserID();
        return n;
    };
    ASSERT_GT(rename("t[1]", "t[01]"), 0);
    const auto pDecimal = accessor.GetBatchVariableImportance(iModel, 1, nullptr, 1);
    ASSERT_NE(pDecimal, nullptr);
    ASSERT_EQ(pDecimal->mData.SizeColumns(), pBefore->mData.SizeColumns());
    for (int j = 1; j <= pBefore->mData.SizeColumns(); ++j)
        EXPECT_EQ(pDecimal->mData[1][j], pBefore->mData[1][j]) << j;

    // "t[9]..." lies outside the one-component phase model; "t[0x1]..." is
    // no decimal component (the number ends at the 0), though the C
    // scanning format %i would read it as 1.
    std::string strCurrent = "t[01]";
    for (const char* szName : {"t[9]", "t[0x1]"}) {
        SCOPED_TRACE(szName);
        ASSERT_GT(rename(strCurrent, szName), 0);
        strCurrent = szName;
        try {
            accessor.GetBatchVariableImportance(iModel, 1, nullptr, 1);
            ADD_FAILURE() << "scores of no component of the phase model were used";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()),
                      "The selected phase did not contain any batch evolution score variables.");
        }
    }
}

// The component of a score variable is any int from 1 up that its name
// gives; a number no int holds gives none, not a component it wraps to.
TEST(BatchVIP, AScoreComponentIsAnyIntFromOneUp)
{
    const struct
    {
        const char* szName;
        int iComponent;
    } cases[] = {
        {"t[1]_rise_3", 1},
        {"t[12]", 12},
        {"t[1000001]_rise_3", 1000001},
        {"t[2147483647]_rise_3", 2147483647},
        {"t[2147483648]_rise_3", 0},
        {"t[4294967297]_rise_3", 0},
        {"t[99999999999999999999999]", 0},
        {"t[0]_rise_3", 0},
        {"t[-2]_rise_3", 0},
        {"t[]_rise_3", 0},
        {"to[1]_rise_3", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetProjectDataDetail::ScoreComponent(c.szName), c.iComponent) << c.szName;
}

// The table of the catalogue's batch-level row: for both phases and every
// component of the level model (one), the matrix layer's values bit for bit, the
// named methods the same, the row named by the row's label and the phase,
// the columns the phase model's X terms.
TEST(BatchVIP, TheRowsTableHoldsTheMatrixLayersValuesUnderItsLabel)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pScores = milk.BuildFirstScores();
    ASSERT_NE(pScores, nullptr);
    const int iModel = milk.FitLevelModel(pScores->GetNumber(), 1);
    const GetProjectData accessor(*milk.pProject);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto e = ResultCatalogue::BatchImportance::VIP;
    const struct
    {
        int iPhase;
        const char* szPhase;
    } phases[] = {{1, "rise"}, {2, "fall"}};
    for (const auto& p : phases)
        for (const int c : {1}) {
            SCOPED_TRACE(std::string(p.szPhase) + " " + std::to_string(c));
            const auto pTable = accessor.GetBatchImportanceQuantity(e, iModel, c, nullptr, p.iPhase);
            ASSERT_NE(pTable, nullptr);
            ASSERT_EQ(pTable->mRowIDs.Size(), 1);
            EXPECT_EQ(pTable->mRowIDs.GetName(1, 1),
                      'M' + std::to_string(iModel) + ".VIP[" + std::to_string(c) + "]_" + p.szPhase);
            const NCDataMatrix<float> values = matrix.GetBatchImportanceMatrix(e, iModel, c, nullptr, p.iPhase);
            const ColumnIDs columns = accessor.GetPColumnIDs(milk.phaseModel.at(p.szPhase), TriState::No);
            ASSERT_EQ(values.SizeRows(), 1);
            ASSERT_EQ(values.SizeColumns(), columns.Size());
            ASSERT_EQ(pTable->mData.SizeColumns(), columns.Size());
            for (int j = 1; j <= columns.Size(); ++j) {
                EXPECT_EQ(pTable->mColumnIDs.GetName(j, 1), columns.GetName(j, 1)) << j;
                EXPECT_EQ(pTable->mData[1][j], values[1][j]) << j;
                EXPECT_NE(values[1][j], -99.0f) << j;
            }
            const auto pNamed = accessor.GetBatchVariableImportance(iModel, c, nullptr, p.iPhase);
            const NCDataMatrix<float> named = matrix.GetBatchVariableImportanceMat(iModel, c, nullptr, p.iPhase);
            ASSERT_EQ(pNamed->mData.SizeColumns(), columns.Size());
            ASSERT_EQ(named.SizeColumns(), columns.Size());
            EXPECT_EQ(pNamed->mRowIDs.GetName(1, 1), pTable->mRowIDs.GetName(1, 1));
            for (int j = 1; j <= columns.Size(); ++j) {
                EXPECT_EQ(pNamed->mData[1][j], values[1][j]) << j;
                EXPECT_EQ(named[1][j], values[1][j]) << j;
            }
        }
}

// A PLS batch-level model (X the phases' first scores at every maturity
// point and the first phase's protein summary, Y the second phase's): the
// importance of a phase is read from the response's centred and scaled
// coefficients, the constant's column skipped. Against the models' own
// tables: W(1) the mean squared coefficient of the phase's score
// variables, W(k > 1) 0, and
// 100 sqrt(sum_k P(k,j)^2 W(k) R2X(k) / A) over the phase model's loadings
// and explained variation.
TEST(BatchVIP, APredictiveLevelModelWeighsThePhaseByItsCoefficients)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                           Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)};
    const auto pLevel = milk.BuildLevel("Scores", record);
    ASSERT_NE(pLevel, nullptr);
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(*milk.pProject, pObservations, {pLevel->GetNumber()}, {});
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_GE(ws.SizeTerms(), 3);
    EXPECT_GT(ws.SetBlock(ws.SizeTerms(), BlockE::Y), 0);
    pCreator->meModelType = ModelTypeE::PLS;
    ASSERT_TRUE(pCreator->Execute(true, false, nullptr));
    const int iModel = pCreator->GetNewSpec()->GetModelNumber();
    auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(iModel));
    ASSERT_NE(pModel, nullptr);
    ASSERT_TRUE(pModel->NextComponent(nullptr, true, false));
    pModel->PostFitSave(false);
    const auto pPredictive = std::dynamic_pointer_cast<const PredictiveModel>(milk.pProject->GetModel(iModel));
    ASSERT_NE(pPredictive, nullptr);
    const ColumnTerm& yTerm = (*pPredictive->GetYTerms())[1];
    const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(milk.pProject->GetModel(iModel));
    ASSERT_NE(pProjection, nullptr);
    const ColumnTerms* pXTerms = pProjection->GetXTerms();
    ASSERT_NE(pXTerms, nullptr);

    const GetProjectData accessor(*milk.pProject);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    ColumnTerms yTerms;
    yTerms.AppendTerm(yTerm);
    const auto pCoefficients =
        matrix.GetCoefficientsCenterdScaledMatrix(iModel, 1, &yTerms, TriState::No, TriState::No, nullptr);
    ASSERT_EQ(pCoefficients->SizeColumns(), pXTerms->Size() + 1) << "the constant, then the X terms";
    const NCVariables& variables = milk.pProject->GetVariables();
    for (const auto& [strPhase, iPhaseModel] : milk.phaseModel) {
        SCOPED_TRACE(strPhase);
        const int iPhase = strPhase == "rise" ? 1 : 2;
        // The phase's score variables (its first score at each maturity
        // point) among the X terms: W(1) the mean of their squared
        // coefficients.
        double w = 0.0;
        int n = 0;
        for (int i = 1; i <= pXTerms->Size(); ++i)
            if ((*pXTerms)[i].GetPrimaryName(&variables).rfind("t[1]_", 0) == 0 &&
                (*pXTerms)[i].GetPhaseName(&variables) == strPhase) {
                const double b = (*pCoefficients)[1][i + 1];
                w += b * b;
                ++n;
            }
        ASSERT_GT(n, 1);
        w /= n;
        const auto pTable = accessor.GetBatchVariableImportance(iModel, 1, &yTerm, iPhase);
        ASSERT_NE(pTable, nullptr);
        ExpectOneComponentVip(matrix, iPhaseModel, w, pTable->mData);
        // Both layers hold the same values.
        const NCDataMatrix<float> values = matrix.GetBatchVariableImportanceMat(iModel, 1, &yTerm, iPhase);
        ASSERT_EQ(values.SizeColumns(), pTable->mData.SizeColumns());
        for (int j = 1; j <= values.SizeColumns(); ++j)
            EXPECT_EQ(values[1][j], pTable->mData[1][j]) << j;
    }
}

// A score variable of the level data without any value has no explained
// variation (its cumulative R2VX is missing): its term is left out of the
// mean square importance of its component, as if the level model lacked it.
// VIP(j) = 100 sqrt(sum_k P(k,j)^2 W(k) R2X(k) / A), W formed here from the
// level model's own R2VX over the phase's other score terms.
TEST(BatchVIP, AScoreTermWithoutImportanceIsLeftOut)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pScores = milk.BuildFirstScores();
    ASSERT_NE(pScores, nullptr);
    const NCVariables& variables = milk.pProject->GetVariables();
    // The second score variable of the data loses all its values.
    int iEmptied = 0, nSeen = 0;
    for (int c = 1; c <= pScores->SizeVariables() && iEmptied == 0; ++c)
        if (variables.GetInfo(pScores->GetVarID(c))->GetUserID(1).rfind("t[1]", 0) == 0 && ++nSeen == 2)
            iEmptied = c;
    ASSERT_GT(iEmptied, 0);
    const std::vector<float> none(static_cast<size_t>(pScores->SizeObservations()) + 1, -99.0f);
    ASSERT_TRUE(pScores->SetColValues(none.data(), none.size(), iEmptied));
    const unsigned int uEmptied = pScores->GetVarID(iEmptied);
    const int iModel = milk.FitLevelModel(pScores->GetNumber(), 1);

    const auto pLevel = std::dynamic_pointer_cast<const ProjectionModel>(milk.pProject->GetModel(iModel));
    ASSERT_NE(pLevel, nullptr);
    const ColumnTerms* pXTerms = pLevel->GetXTerms();
    ASSERT_NE(pXTerms, nullptr);
    const GetProjectData accessor(*milk.pProject);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const GetProjectDataMatrix::IntegerList comps{1};
    const auto pR2VX = matrix.GetR2VXCumMatrix(iModel, &comps, nullptr);
    ASSERT_EQ(pR2VX->SizeColumns(), pXTerms->Size());
    std::string strEmptiedPhase;
    for (int i = 1; i <= pXTerms->Size(); ++i)
        if ((*pXTerms)[i].GetMother(1) == uEmptied) {
            ASSERT_EQ((*pR2VX)[1][i], -99.0f) << "the emptied variable has no importance";
            strEmptiedPhase = (*pXTerms)[i].GetPhaseName(&variables);
        }
    ASSERT_FALSE(strEmptiedPhase.empty()) << "the emptied variable is a term of the level model";

    const int iPhase = strEmptiedPhase == "rise" ? 1 : 2;
    const int iPhaseModel = milk.phaseModel.at(strEmptiedPhase);
    double w = 0.0;
    int n = 0;
    for (int i = 1; i <= pXTerms->Size(); ++i)
        if ((*pXTerms)[i].GetPrimaryName(&variables).rfind("t[1]_", 0) == 0 &&
            (*pXTerms)[i].GetPhaseName(&variables) == strEmptiedPhase && (*pXTerms)[i].GetMother(1) != uEmptied) {
            const double r = (*pR2VX)[1][i];
            ASSERT_NE(r, -99.0);
            w += r * r;
            ++n;
        }
    ASSERT_GT(n, 0);
    w /= n;
    ExpectOneComponentVip(matrix, iPhaseModel, w, matrix.GetBatchVariableImportanceMat(iModel, 1, nullptr, iPhase));
}
