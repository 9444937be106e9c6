// The O2PLS rows of the result catalogue read through both result layers on
// the linnerud project: the X residuals after three counts of components
// and the Y-related profiles, each against the model's own getter bit for
// bit, their names, the named methods and the refusals of each layer.
// Models: 3 is fitted by the O2PLS method on the three responses (one
// predictive, one X-side and one Y-side orthogonal component), 4 on Weight
// and Waist (two predictive components, one X-side orthogonal), 5 is the
// same as 4 without components; 1 and 2 are the linnerud PCA and PLS models.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;

namespace
{
// A row-name format with its integers put in order and "%s" left for the
// term ("%%" read as "%").
std::string O2PLSLabelWith(const std::string& s, const std::vector<int>& numbers)
{
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == 'i') {
            out += std::to_string(numbers.at(n++));
            ++i;
        } else if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

class O2PLSRows : public ::testing::Test, public LinnerudProject
{
protected:
    static constexpr int kO2PLS = 3;
    static constexpr int kTwoResponses = 4;
    static constexpr int kUnfitted = 5;

    O2PLSRows()
    {
        RegisterBuiltInModelClasses({ModelTypeE::O2PLS});
        FitO2PLS(kO2PLS, {4, 5, 6}, 1, 1, 1);
        FitO2PLS(kTwoResponses, {4, 5}, 2, 1, 0);
        FitO2PLS(kUnfitted, {4, 5}, 0, 0, 0);
    }

    // A model fitted by the O2PLS method over the linnerud data with the
    // listed columns in Y (the others in X) and A predictive, Ax X-side and
    // Ay Y-side orthogonal components (none at all for A = 0).
    void FitO2PLS(int iModel, const std::vector<int>& yColumns, int A, int Ax, int Ay)
    {
        auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        for (int k = 6; k >= 4; --k) {
            bool bY = false;
            for (const int c : yColumns)
                bY = bY || c == k;
            if (bY)
                pWorkset->SetBlock(k, BlockE::Y);
            else
                ASSERT_TRUE(pWorkset->RemoveTerm(k));
        }
        pWorkset->SetModelNumber(iModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::O2PLS, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(ModelTypeE::O2PLS), false, 0));
        const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(mpProject->GetModel(iModel));
        ASSERT_NE(pModel, nullptr);
        if (A > 0) {
            ASSERT_TRUE(pModel->TryFit(nullptr, A, Ax, Ay, 0, 0));
        }
        mpProject->ComponentsChanged(iModel);
        mO2PLS[iModel] = pModel;
    }

    GetProjectData Accessor() const { return GetProjectData(*mpProject); }
    std::string TermName(const ColumnTerm& term) const { return term.GetPrimaryName(&mpProject->GetVariables()); }

    std::map<int, std::shared_ptr<NCO2PLSModel>> mO2PLS;
};
} // namespace

// Every O2PLS residual row over every triple of counts the model has, both
// unit switches and the standardise switch: one row per X term, one column
// per observation, each row the model's own residuals of its term bit for
// bit, each name the label with the model, the three counts, the term, the
// unit tag and "ST"; the named methods of both layers and the matrix over a
// given model the same.
TEST_F(O2PLSRows, ResidualRowsHoldTheModelsOwnResidualsAfterTheirThreeCounts)
{
    const auto pModel = mO2PLS.at(kO2PLS);
    ASSERT_EQ(pModel->GetComponents(), 1);
    ASSERT_EQ(pModel->GetXSideOrthogonalComponents(), 1);
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    ASSERT_EQ(xTerms.Size(), 3);
    const GetProjectData accessor = Accessor();
    const int N = pModel->SizeObservations();
    ASSERT_EQ(N, kN);
    const std::vector<ResultCatalogue::ComponentTriple> triples{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                                {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};
    for (int i = 0; i < static_cast<int>(ResultCatalogue::O2PLSResidual::End); ++i) {
        const auto e = static_cast<ResultCatalogue::O2PLSResidual>(i);
        const ResultCatalogue::O2PLSResidualRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(i);
        for (const ResultCatalogue::ComponentTriple& c : triples)
            for (const bool u : {false, true})
                for (const bool b : {false, true})
                    for (const TriState::State s : {TriState::No, TriState::Yes}) {
                        SCOPED_TRACE(testing::Message()
                                     << c.iPredictive << "+" << c.iXOrthogonal << "+" << c.iYOrthogonal << " unscaled "
                                     << u << " back " << b << " standardised " << (s == TriState::Yes));
                        const auto pTable = accessor.GetO2PLSResidualQuantity(e, kO2PLS, c, u, b, nullptr, s);
                        ASSERT_EQ(pTable->mData.SizeRows(), 3);
                        ASSERT_EQ(pTable->mData.SizeColumns(), N);
                        EXPECT_EQ(pTable->mColumnIDs.Size(), N);
                        const NCDataMatrix<float> values = pModel->GetXResiduals(
                            c.iPredictive, c.iXOrthogonal, c.iYOrthogonal, u || b, b, s, TriState::No);
                        ASSERT_EQ(values.SizeRows(), N);
                        ASSERT_EQ(values.SizeColumns(), 3);
                        const std::string strTag =
                            std::string(b ? "" : (u ? "(trans)" : "(as WS)")) + (s == TriState::Yes ? "ST" : "");
                        const std::vector<std::string> names = RowNames(*pTable);
                        for (int k = 1; k <= 3; ++k) {
                            std::vector<float> column;
                            for (int r = 1; r <= N; ++r)
                                column.push_back(values[r][k]);
                            EXPECT_EQ(Row(*pTable, k), column) << k;
                            std::string strName =
                                O2PLSLabelWith(row.szLabel, {kO2PLS, c.iPredictive, c.iXOrthogonal, c.iYOrthogonal});
                            strName.replace(strName.find("%s"), 2, TermName(xTerms[k]));
                            EXPECT_EQ(names[static_cast<std::size_t>(k - 1)], strName + strTag) << k;
                        }
                        // The named table is the first row's.
                        const auto pNamed = accessor.GetXVarResO2PLS(kO2PLS, c.iPredictive, c.iXOrthogonal,
                                                                     c.iYOrthogonal, u, b, nullptr, s);
                        EXPECT_EQ(RowNames(*pNamed), names);
                        for (int k = 1; k <= 3; ++k)
                            EXPECT_EQ(Row(*pNamed, k), Row(*pTable, k)) << k;
                    }
    }
    // A listed Y term reads -99 in both layers; the matrix over a given
    // model and the named matrix hold the table's values.
    ColumnTerms mixed;
    mixed.AppendTerm(xTerms[2]);
    mixed.AppendTerm((*pModel->GetYTerms())[1]);
    const ResultCatalogue::ComponentTriple all{1, 1, 1};
    const auto e = ResultCatalogue::O2PLSResidual::XVarResO2PLS;
    const auto pMixed = accessor.GetO2PLSResidualQuantity(e, kO2PLS, all, true, false, &mixed, TriState::Default);
    ASSERT_EQ(pMixed->mData.SizeRows(), 2);
    EXPECT_EQ(Row(*pMixed, 2), std::vector<float>(static_cast<std::size_t>(N), -99.0f));
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto pGiven =
        matrix.GetO2PLSResidualMatrix(e, kO2PLS, all, true, false, &mixed, TriState::Default, {{}, {}, pModel});
    const auto pNamed = matrix.GetXVarResO2PLSMatrix(kO2PLS, 1, 1, 1, true, false, &mixed, TriState::Default, nullptr);
    for (const auto* p : {pGiven.get(), pNamed.get()}) {
        ASSERT_EQ(p->SizeRows(), 2);
        ASSERT_EQ(p->SizeColumns(), N);
        for (int r = 1; r <= 2; ++r)
            for (int k = 1; k <= N; ++k)
                EXPECT_EQ((*p)[r][k], pMixed->mData[r][k]) << r << " " << k;
    }
}

// The refusals of both layers: a model not fitted by the O2PLS method by
// the family's lookup, counts beyond the model's by the model's own text.
TEST_F(O2PLSRows, ResidualRowsRefuseAnotherFamilyAndCountsTheModelLacks)
{
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const auto e = ResultCatalogue::O2PLSResidual::XVarResO2PLS;
    for (const int iModel : {kPCA, kPLS}) {
        const std::string strText = "Model " + std::to_string(iModel) + " is not an OPLS model";
        EXPECT_EQ(Message([&] {
                      accessor.GetO2PLSResidualQuantity(e, iModel, {0, 0, 0}, false, false, nullptr, TriState::No);
                  }),
                  strText);
        EXPECT_EQ(Message([&] {
                      matrix.GetO2PLSResidualMatrix(e, iModel, {0, 0, 0}, false, false, nullptr, TriState::No, {});
                  }),
                  strText);
        EXPECT_EQ(Message([&] { accessor.GetXVarResO2PLS(iModel, 0, 0, 0, false, false, nullptr, TriState::No); }),
                  strText);
    }
    const std::string strRange = "Component number out of range in NCO2PLSModel::GetRawXResiduals";
    const std::vector<ResultCatalogue::ComponentTriple> beyond{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {-1, 0, 0}, {0, -1, 1}};
    for (const ResultCatalogue::ComponentTriple& c : beyond) {
        SCOPED_TRACE(testing::Message() << c.iPredictive << "+" << c.iXOrthogonal << "+" << c.iYOrthogonal);
        EXPECT_EQ(
            Message([&] { accessor.GetO2PLSResidualQuantity(e, kO2PLS, c, false, false, nullptr, TriState::No); }),
            strRange);
        EXPECT_EQ(
            Message([&] { matrix.GetO2PLSResidualMatrix(e, kO2PLS, c, false, false, nullptr, TriState::No, {}); }),
            strRange);
    }
}

// The Y-related profile row: one row per listed Y term (null: the model's,
// listed ones in list order), one column per X term, each row the
// column of its term in the model's own profiles bit for bit, named by the
// label and the term; the named methods of both layers the same; a listed
// X term, a model without components, a model whose profiles cannot be
// formed and another family refused with their texts by both layers.
TEST_F(O2PLSRows, ProfileRowsHoldTheModelsOwnProfilesByYTerm)
{
    const auto e = ResultCatalogue::O2PLSProfile::YRelatedProfiles;
    const ResultCatalogue::O2PLSProfileRow& row = ResultCatalogue::Row(e);
    const auto pModel = mO2PLS.at(kTwoResponses);
    const NCDataMatrix<float> profiles = pModel->GetYRelatedProfiles();
    const ColumnTerms& xTerms = *pModel->GetXTerms();
    const ColumnTerms& yTerms = *pModel->GetYTerms();
    ASSERT_EQ(yTerms.Size(), 2);
    ASSERT_EQ(profiles.SizeRows(), xTerms.Size());
    ASSERT_EQ(profiles.SizeColumns(), 2);
    const GetProjectData accessor = Accessor();
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    ColumnTerms listed;
    for (const int t : {2, 1})
        listed.AppendTerm(yTerms[t]);
    struct Case
    {
        const ColumnTerms* pTerms;
        std::vector<int> positions;
    };
    for (const Case& c : {Case{nullptr, {1, 2}}, Case{&listed, {2, 1}}}) {
        SCOPED_TRACE(c.positions.size());
        const auto pTable = accessor.GetO2PLSProfileQuantity(e, kTwoResponses, c.pTerms);
        const auto pNamed = accessor.GetYRelatedProfiles(kTwoResponses, c.pTerms);
        const auto pMatrix = matrix.GetO2PLSProfileMatrix(e, kTwoResponses, c.pTerms, {{}, {}, pModel});
        const auto pNamedMatrix = matrix.GetYRelatedProfilesMatrix(kTwoResponses, c.pTerms, nullptr);
        const int nRows = static_cast<int>(c.positions.size());
        ASSERT_EQ(pTable->mData.SizeRows(), nRows);
        ASSERT_EQ(pTable->mData.SizeColumns(), xTerms.Size());
        ASSERT_EQ(pTable->mColumnIDs.Size(), xTerms.Size());
        const std::vector<std::string> names = RowNames(*pTable);
        EXPECT_EQ(RowNames(*pNamed), names);
        for (int r = 1; r <= nRows; ++r) {
            const int y = c.positions[static_cast<std::size_t>(r - 1)];
            std::vector<float> column;
            for (int l = 1; l <= profiles.SizeRows(); ++l)
                column.push_back(profiles[l][y]);
            EXPECT_EQ(Row(*pTable, r), column) << r;
            EXPECT_EQ(Row(*pNamed, r), column) << r;
            for (const auto* p : {pMatrix.get(), pNamedMatrix.get()})
                for (int l = 1; l <= profiles.SizeRows(); ++l)
                    EXPECT_EQ((*p)[r][l], profiles[l][y]) << r << " " << l;
            std::string strName = O2PLSLabelWith(row.szLabel, {kTwoResponses});
            strName.replace(strName.find("%s"), 2, TermName(yTerms[y]));
            EXPECT_EQ(names[static_cast<std::size_t>(r - 1)], strName);
        }
    }

    ColumnTerms xListed;
    xListed.AppendTerm(yTerms[1]);
    xListed.AppendTerm(xTerms[1]);
    struct Refusal
    {
        int iModel;
        const ColumnTerms* pTerms;
        std::string strText;
    };
    const std::vector<Refusal> refusals{
        {kTwoResponses, &xListed, "The variable is not a Y-variable in model 4."},
        {kUnfitted, nullptr, "Y-related profiles can not be calculated because the model doesn't have any components."},
        {kPLS, nullptr, "Model 2 is not an OPLS model"},
        {kPCA, nullptr, "Model 1 is not an OPLS model"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.strText);
        EXPECT_EQ(Message([&] { accessor.GetO2PLSProfileQuantity(e, r.iModel, r.pTerms); }), r.strText);
        EXPECT_EQ(Message([&] { matrix.GetO2PLSProfileMatrix(e, r.iModel, r.pTerms, {}); }), r.strText);
    }
    // One predictive component for three responses: the model's own reason.
    const std::string strSingular = Message([&] { mO2PLS.at(kO2PLS)->GetYRelatedProfiles(); });
    EXPECT_NE(strSingular, "no error");
    EXPECT_EQ(Message([&] { accessor.GetO2PLSProfileQuantity(e, kO2PLS, nullptr); }), strSingular);
}

// Reproduced X and the X residuals of a model fitted by the O2PLS method
// exist after its last predictive component only (the residuals also
// after none), for the model and for its predictions alike: any other
// component is refused by both layers with the model's or the prediction's
// own text, the accepted ones answer.
TEST_F(O2PLSRows, ReproducedAndResidualXOnlyAfterTheLastComponentOrNone)
{
    const auto pModel = mO2PLS.at(kTwoResponses);
    const int A = pModel->GetComponents();
    ASSERT_EQ(A, 2);
    NCDataMatrix<float> values(kN, 6);
    for (int r = 1; r <= kN; ++r)
        for (int c = 1; c <= 6; ++c)
            values(r, c, static_cast<float>(c <= 3 ? X(r, c) : Y(r, c - 3)));
    PipeTest::MatrixPrediction data(*mpProject, values, mpDataSet->GetVarIDs(), mpDataSet->GetObservationInfoVector());
    const auto pPredictions =
        mpProject->GetPredictions(kTwoResponses, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
    ASSERT_NE(pPredictions, nullptr);
    const GetProjectData accessor(*mpProject, pPredictions);
    const GetProjectDataMatrix& matrix = accessor.GetMatrix();
    const std::string strPred = "OPLS models can only calculate predictions after the last component.";
    const std::string strRes = "X residuals for O2PLS models can only be obtained for the full model or component 0.";
    const std::string strResPS = "X residuals for OPLS models can only be obtained for the full model or component 0.";
    const auto T = TriState::Default;
    for (int a = 0; a <= A; ++a) {
        SCOPED_TRACE(a);
        const std::string strPredAt = a == A ? "no error" : strPred;
        EXPECT_EQ(Message([&] { accessor.GetXVarPred(kTwoResponses, a, T, T, nullptr); }), strPredAt);
        EXPECT_EQ(Message([&] { matrix.GetXVarPredMatrix(kTwoResponses, a, T, T, nullptr, nullptr); }), strPredAt);
        const bool bResidual = a == 0 || a == A;
        EXPECT_EQ(Message([&] { accessor.GetXVarRes(kTwoResponses, a, true, false, nullptr, TriState::No); }),
                  bResidual ? "no error" : strRes);
        EXPECT_EQ(
            Message([&] { matrix.GetXVarResMatrix(kTwoResponses, a, true, false, nullptr, TriState::No, nullptr); }),
            bResidual ? "no error" : strRes);
        EXPECT_EQ(Message([&] { accessor.GetXVarResPS(kTwoResponses, a, true, false, nullptr, TriState::No); }),
                  bResidual ? "no error" : strResPS);
        EXPECT_EQ(
            Message([&] { matrix.GetXVarResPSMatrix(kTwoResponses, a, true, false, nullptr, TriState::No, nullptr); }),
            bResidual ? "no error" : strResPS);
    }
    // The residuals after the last component of the predictions of the
    // model's own data are the model's.
    const auto pFull = accessor.GetXVarResPS(kTwoResponses, A, true, false, nullptr, TriState::No);
    const auto pOwn = accessor.GetXVarRes(kTwoResponses, A, true, false, nullptr, TriState::No);
    ASSERT_EQ(pFull->mData.SizeRows(), pOwn->mData.SizeRows());
    for (int k = 1; k <= pOwn->mData.SizeRows(); ++k) {
        const std::vector<float> own = Row(*pOwn, k), full = Row(*pFull, k);
        ASSERT_EQ(own.size(), full.size());
        for (std::size_t i = 0; i < own.size(); ++i)
            EXPECT_NEAR(full[i], own[i], 1e-4f * (1.0f + std::fabs(own[i]))) << k << "," << i;
    }
}

// The deviation of the cross-validated prediction errors of a model fitted
// by the O2PLS method holds its last predictive component only: the other
// components' items stay -99; a PLS model fills every component.
TEST_F(O2PLSRows, CrossValidatedErrorDeviationFillsTheLastComponentOnly)
{
    const GetProjectData accessor = Accessor();
    const auto pO2PLS = accessor.GetYPredCVErrSE(kTwoResponses, nullptr);
    ASSERT_EQ(pO2PLS->mData.SizeRows(), 2);
    ASSERT_EQ(pO2PLS->mData.SizeColumns(), 2);
    EXPECT_EQ(pO2PLS->mColumnIDs.Size(), 2);
    EXPECT_EQ(pO2PLS->mColumnIDs.GetIDName(1, false), "Comp No.");
    EXPECT_EQ(RowNames(*pO2PLS), (std::vector<std::string>{"M4.YPredErrcvSE(Weight)", "M4.YPredErrcvSE(Waist)"}));
    for (int y = 1; y <= 2; ++y) {
        EXPECT_EQ(pO2PLS->mData[y][1], -99.0f) << y;
        EXPECT_NE(pO2PLS->mData[y][2], -99.0f) << y;
        EXPECT_GT(pO2PLS->mData[y][2], 0.0f) << y;
    }
    const auto pPLS = accessor.GetYPredCVErrSE(kPLS, nullptr);
    ASSERT_EQ(pPLS->mData.SizeColumns(), 2);
    for (int y = 1; y <= pPLS->mData.SizeRows(); ++y)
        for (int a = 1; a <= 2; ++a)
            EXPECT_GT(pPLS->mData[y][a], 0.0f) << y << " " << a;
}
