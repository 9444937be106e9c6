// The observation-wise functions of a model handle on an O2PLS model of
// linnerud with one predictive, two X-orthogonal and two Y-orthogonal
// components: the Y scores are the rotated ones, the orthogonal scores and
// their limits are the model's, and each function's component rule for the
// OPLS family gives its code and text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ReferenceRows.h"
#include "handles/KRHandleBase.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"

namespace kr_test_O2PLSObservationResultsTest
{
using namespace capi_test;

namespace
{
// Every test reads the same fitted model in two ways: through the C handle mhModel, which fills
// tables, and through mpModel, the model object behind that handle. Agreement between the two
// shows that the interface picks the right matrix, row and order.
class O2PLSObservationResults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mpProject = std::make_unique<OpenProject>(mFolder, "o2plsobs.kdp", [&](KRXProject& p) {
            DataSetSpec spec = ReadSpec("linnerud.csv", "linnerud", 20, -1);
            spec.mYColumns = {3, 4, 5};
            AddDataSet(p, 1, spec);
            miModel = AddFittedModel(p, {1}, ModelTypeE::O2PLS, 0, "linnerud");
            const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(p.GetModel(miModel));
            ASSERT_NE(pModel, nullptr);
            // The counts are one predictive, two X-orthogonal and two Y-orthogonal components,
            // with no residual-PCA components on either side. The expected names, ranges and error
            // cases below all depend on them.
            ASSERT_TRUE(pModel->TryFit(nullptr, 1, 2, 2, 0, 0));
            // The fit was made directly on the model object, so the project is told of the new
            // component count separately.
            p.ComponentsChanged(miModel);
        });
        mhModel = mpProject->Model(miModel);
        mpModel = std::dynamic_pointer_cast<const NCO2PLSModel>(KRHandleBase::Find<KRModel>(mhModel)->GetModel());
        ASSERT_NE(mpModel, nullptr);
    }
    void TearDown() override
    {
        KR_ClearVectorData(&mhTable);
        if (mhList)
            KR_ClearIntVector(&mhList);
    }

    // Takes the result of a call that has already filled mhTable, since arguments are evaluated
    // before the body runs. The table is copied into a view, so several results can be held while
    // mhTable is reused.
    TableView Read(KR_ErrorCode eCode)
    {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        return ReadTable(mhTable);
    }
    // There is a single list slot, so a call can take only one list made this way; each use
    // replaces the previous contents.
    KR_IntVector* List(const std::vector<int>& values) { return RefillIntVector(mhList, values); }
    // The prefix of every column name, such as M1 for model number 1.
    std::string M() const { return 'M' + std::to_string(miModel); }

    // Column j (0-based) of the table equals row r of the matrix.
    static void ExpectRow(const TableView& t, std::size_t j, const NCDataMatrix<float>& m, int r)
    {
        // The table has a row per observation and the matrix a row per component, so the matrix's
        // columns are matched with the table's rows. A size mismatch ends only this helper, not
        // the calling test.
        ASSERT_EQ(t.mValues.size(), static_cast<std::size_t>(m.SizeColumns()));
        for (int i = 1; i <= m.SizeColumns(); ++i)
            EXPECT_EQ(t.mValues[static_cast<std::size_t>(i - 1)].at(j), m[r][i]) << "row " << r << " item " << i;
    }

    // Members are destroyed in reverse order, so the open project goes before the folder that
    // holds its file.
    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    int miModel = -1;
    KR_Model mhModel = nullptr;
    std::shared_ptr<const NCO2PLSModel> mpModel;
    KR_VectorData mhTable = nullptr;
    KR_IntVector mhList = nullptr;
};
} // namespace

TEST_F(O2PLSObservationResults, ScoresAreTheModelsAndTheYScoresRotated)
{
    ASSERT_EQ(mpModel->GetComponents(), 1);
    ASSERT_EQ(mpModel->GetYSideOrthogonalComponents(), 2);
    // A null list asks for all components, which is a single column here because the model has one
    // predictive component.
    const TableView u = Read(KR_GetU(mhModel, nullptr, &mhTable));
    EXPECT_EQ(u.mColumnNames, std::vector<std::string>{M() + ".u[1]"});
    ExpectRow(u, 0, mpModel->GetURotated(), 1);

    // The columns follow the caller's order, so column 0 is matched with matrix row 2 and column 1
    // with row 1.
    const TableView uo = Read(KR_GetUo(mhModel, List({2, 1}), &mhTable));
    EXPECT_EQ(uo.mColumnNames, (std::vector<std::string>{M() + ".uo[2]", M() + ".uo[1]"}));
    ExpectRow(uo, 0, mpModel->GetUo(), 2);
    ExpectRow(uo, 1, mpModel->GetUo(), 1);
    // Without a list the components come in ascending order; the second is compared to show that
    // the column is not just the first one again.
    const TableView to = Read(KR_GetTo(mhModel, nullptr, &mhTable));
    EXPECT_EQ(to.mColumnNames, (std::vector<std::string>{M() + ".to[1]", M() + ".to[2]"}));
    ExpectRow(to, 1, mpModel->GetTo(), 2);

    // The cross-validated Y scores, rotated round by round: one per predictive component.
    const TableView ucv = Read(KR_GetUcv(mhModel, nullptr, &mhTable));
    EXPECT_EQ(ucv.mColumnNames, std::vector<std::string>{M() + ".ucv[1]"});
    ExpectRow(ucv, 0, mpModel->GetUcvRotatedExcluded(), 1);
    // This function takes one component number and not a list, and the name puts its suffix after
    // the bracket.
    const TableView se = Read(KR_GetTocvSE(mhModel, 2, &mhTable));
    EXPECT_EQ(se.mColumnNames, std::vector<std::string>{M() + ".to[2]cvSE"});
    const NCDataVector<float> sd = mpModel->GetToCVStdDev(2);
    ASSERT_EQ(se.mValues.size(), static_cast<std::size_t>(sd.Size()));
    for (int i = 1; i <= sd.Size(); ++i)
        EXPECT_EQ(se.mValues[static_cast<std::size_t>(i - 1)][0], sd[i]) << i;
}

TEST_F(O2PLSObservationResults, LimitsOfTheOrthogonalScoresAndTheWholeT2Range)
{
    float fDefault = 0.0f, f95 = 0.0f, f99 = 0.0f;
    // A level of -1 asks for the default, which the check below finds equal to 0.95.
    ASSERT_EQ(KR_GetToCrit(mhModel, 2, -1.0f, &fDefault), KR_OK) << LastError();
    ASSERT_EQ(KR_GetToCrit(mhModel, 2, 0.95f, &f95), KR_OK);
    ASSERT_EQ(KR_GetToCrit(mhModel, 2, 0.99f, &f99), KR_OK);
    EXPECT_EQ(fDefault, f95);
    EXPECT_GT(f99, f95);
    // The limit of the scores' own spread, on the scale of the predictive
    // score limit: both are sqrt(2 F(2, N-2; 1-p) var (N-1)/(N-2)).
    auto variance = [](const NCDataMatrix<float>& m, int r) {
        // The sample variance of one component's scores, with the divisor N - 1 that the limit
        // formula assumes.
        double mean = 0.0, ss = 0.0;
        for (int i = 1; i <= m.SizeColumns(); ++i)
            mean += m[r][i] / static_cast<double>(m.SizeColumns());
        for (int i = 1; i <= m.SizeColumns(); ++i)
            ss += (m[r][i] - mean) * (m[r][i] - mean);
        return ss / (m.SizeColumns() - 1.0);
    };
    float fT = 0.0f;
    ASSERT_EQ(KR_GetTCrit(mhModel, 1, 0.95f, &fT), KR_OK) << LastError();
    // Each limit is divided by the standard deviation of its own scores. What remains depends only
    // on N and the level, which both limits share, so the quotient must be 1 whatever the scores
    // are.
    const double ratio =
        (f95 / std::sqrt(variance(mpModel->GetTo(), 2))) / (fT / std::sqrt(variance(mpModel->GetT(), 1)));
    EXPECT_NEAR(ratio, 1.0, 1e-4);

    // The value 5 is a marker: component 3 exceeds the two X-orthogonal ones, and the failed call
    // must leave the output untouched.
    float f = 5.0f;
    EXPECT_EQ(KR_GetToCrit(mhModel, 3, 0.95f, &f), KR_E_NO_X_SIDE_COMPONENTS);
    EXPECT_EQ(LastError(), "the component is out of range:In KR_GetToCrit()");
    EXPECT_EQ(f, 5.0f);

    // The range of an OPLS-family model is the whole one, 1..P+Xo.
    const TableView t2 = Read(KR_GetT2Range(mhModel, 1, -1, &mhTable));
    EXPECT_EQ(t2.mColumnNames, std::vector<std::string>{M() + ".T2Range[1 - 3]"});
    const NCDataVector<float> whole = mpModel->GetT2(3);
    for (int i = 1; i <= 20; ++i)
        EXPECT_NEAR(t2.mValues[static_cast<std::size_t>(i - 1)][0], whole[i], 1e-4f * (1.0f + whole[i])) << i;
    // The first range stops before the last component and the second starts after the first one;
    // either breaks the rule that only the whole range is allowed.
    for (const auto& [first, last] : {std::pair{1, 2}, std::pair{2, 3}}) {
        EXPECT_EQ(KR_GetT2Range(mhModel, first, last, &mhTable), KR_E_INVALID_COMPONENT);
        EXPECT_EQ(LastError(),
                  WithReason(KR_E_INVALID_COMPONENT, "T2Range for an OPLS model is only valid for component 1 to last "
                                                     "(Predictive + X Side orthogonal).:In KR_GetT2Range()"));
        EXPECT_EQ(KR_GetT2RangeCrit(mhModel, first, last, 0.95f, &f), KR_E_INVALID_COMPONENT);
        // Unlike KR_GetToCrit, this function does write its output on failure, replacing it with
        // NaN.
        EXPECT_TRUE(std::isnan(f));
    }
    ASSERT_EQ(KR_GetT2RangeCrit(mhModel, 1, 3, 0.95f, &f), KR_OK) << LastError();
    // The whole range's limit is the T2 limit of all its components.
    float fT2 = 0.0f;
    ASSERT_EQ(KR_GetT2Crit(mhModel, 1, 0.95f, &fT2), KR_OK) << LastError();
    const GetProjectData accessor(KRHandleBase::Find<KRProject>(mpProject->Handle())->GetProject());
    // The interface takes the confidence level 0.95, the accessor the significance level 0.05; 3
    // is the number of components in the whole range.
    EXPECT_FLOAT_EQ(f, accessor.GetMatrix().GetT2Crit(miModel, 3, 0.05f, nullptr));
    // KR_GetT2Crit is asked for component 1 alone, and a limit over three components must be
    // larger.
    EXPECT_GT(f, fT2);
}

TEST_F(O2PLSObservationResults, ComponentRulesOfTheOPLSFamily)
{
    // Distances: the last predictive component only, named without it.
    const TableView d = Read(KR_GetDModX(mhModel, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, &mhTable));
    EXPECT_EQ(d.mColumnNames, std::vector<std::string>{M() + ".DModX(Abs)"});
    // The call is stored as a function so that it runs inside the loop, right before its message
    // is read. The lists are built at that moment too, which lets all cases share one list slot.
    struct Case
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    // The cases pair a function with a component it must refuse: zero, or one past the last. Which
    // code comes back depends on the function, as some accept only the last component and others
    // name zero or the range as the problem.
    const std::vector<Case> cases{
        {[&] { return KR_GetDModX(mhModel, List({0}), KR_Normalized_No, KR_ModelingPowerWeighted_No, &mhTable); },
         KR_E_ONLY_LAST_COMPONENT,
         "For an OPLS model, this vector is only available for the last predictive component.:In KR_GetDModX()"},
        {[&] { return KR_GetPModY(mhModel, List({0}), &mhTable); }, KR_E_ONLY_LAST_COMPONENT,
         "For an OPLS model, this vector is only available for the last predictive component.:In KR_GetPModY()"},
        {[&] { return KR_GetDModXCrit(mhModel, 0, KR_Normalized_Yes, 0.95f, nullptr); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetDModXCrit()"},
        {[&] { return KR_GetTocvSE(mhModel, 0, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetTocvSE()"},
        {[&] { return KR_GetTocvSE(mhModel, 3, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetTocvSE()"},
        {[&] { return KR_GetUcv(mhModel, List({0}), &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetUcv()"},
        {[&] { return KR_GetUocv(mhModel, List({3}), &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetUocv()"},
        {[&] { return KR_GetYPred(mhModel, 0, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &mhTable); },
         KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.:In KR_GetYPred()"},
        {[&] {
             return KR_GetXObsRes(mhModel, 0, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, KR_Reconstruct_No,
                                  &mhTable);
         },
         KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.:In KR_GetXObsRes()"},
        {[&] {
             // The model has one predictive component, so 2 is out of range, but the X residuals
             // accept only the last component or 0 and answer with that narrower rule.
             return KR_GetXVarRes(mhModel, 2, nullptr, KR_Unscaled_Yes, KR_Backtransformed_Yes, KR_Standardized_No,
                                  &mhTable);
         },
         KR_E_ONLY_LAST_OR_ZERO_COMPONENT,
         "For an O2PLS model, this vector is only available for the last predictive component and component 0.:In "
         "KR_GetXVarRes()"},
        {[&] {
             // The same component 2 gives the general code here, because the Y residuals accept
             // every count from 0 to 1.
             return KR_GetYVarRes(mhModel, 2, nullptr, KR_Unscaled_Yes, KR_Backtransformed_Yes, KR_Standardized_No,
                                  &mhTable);
         },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetYVarRes()"},
        {[&] {
             // The first of the three counts is the predictive one, and 2 exceeds the single
             // component fitted.
             return KR_GetXVarResO2PLS(mhModel, 2, 0, 0, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No,
                                       nullptr, &mhTable);
         },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetXVarResO2PLS()"},
        {[&] {
             // The first two counts are the fitted maxima, so the third alone is at fault: 3 where
             // only two components exist.
             return KR_GetXVarResO2PLS(mhModel, 1, 2, 3, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No,
                                       nullptr, &mhTable);
         },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetYRelatedProfile(mhModel, List({0}), &mhTable); }, KR_E_INVALID_PARAMETER,
         "The request is for column term 0, but the model has only 3 column terms:In KR_GetYRelatedProfile()"},
    };
    for (const Case& c : cases) {
        // The call has to come before LastError() is read, as the text expected is the one this
        // call leaves behind.
        EXPECT_EQ(c.call(), c.code) << c.lastError;
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError));
    }
    // The Y residuals take every count 0..A, also on this family.
    for (const int a : {0, 1})
        EXPECT_EQ(
            KR_GetYVarRes(mhModel, a, nullptr, KR_Unscaled_Yes, KR_Backtransformed_Yes, KR_Standardized_No, &mhTable),
            KR_OK)
            << a;
}

TEST_F(O2PLSObservationResults, ResidualsAfterThreeCountsNameTheirCountsAndUnits)
{
    // The two unit switches default to no here: workset scaling.
    const TableView r = Read(KR_GetXVarResO2PLS(mhModel, 1, 2, 1, KR_Unscaled_Default, KR_Backtransformed_Default,
                                                KR_Standardized_No, List({2}), &mhTable));
    // The three counts appear in the name in the order they were passed, followed by the variable,
    // here the second X term, and the unit.
    EXPECT_EQ(r.mColumnNames, std::vector<std::string>{M() + ".XVarRes[1+2+1](Situps)(as WS)"});
    // No counts are passed to this function; the name 0+2+0 shows that it uses both X-orthogonal
    // components and no others. The cast is needed because an int does not convert to an enum by
    // itself.
    const TableView y =
        Read(KR_GetXVarResYRelated(mhModel, static_cast<KR_TriStateUnscaledState>(3), KR_Backtransformed_Default,
                                   KR_Standardized_Yes, List({1}), &mhTable));
    EXPECT_EQ(y.mColumnNames, std::vector<std::string>{M() + ".XVarRes[0+2+0](Chins)(trans)ST"});
}
} // namespace kr_test_O2PLSObservationResultsTest
