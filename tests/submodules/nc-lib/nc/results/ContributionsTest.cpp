// Contributions of observation groups on the linnerud project (PCA model 1,
// PLS model 2, their predictions of four new observations): the matrices
// against numpy on scikit-learn fits (tests/fixtures/contrib), invariants
// that tie them to each other and to the model's residuals, the weights a
// kind refuses, and the sources' caches and orthogonal parts.
#include <gtest/gtest.h>

#include "ContributionCases.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ThrownError.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/Contributions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/model/WeightTypeE.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/util/NCError.h"
#include "nc/mat/ThreadingControl.h"

#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "ResultTableText.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/varobs.h"

using namespace ProjectTest;

namespace
{
using List = std::list<int>;
using W = WeightTypeE;

// Copies the single row of a contribution matrix into a plain vector. The matrix counts from 1 and
// the vector from 0, so column k ends up at index k - 1. The row count is tested with EXPECT
// because ASSERT can't be used in a function that returns a value.
std::vector<float> Row(const NCDataMatrix<float>& M)
{
    EXPECT_EQ(M.SizeRows(), 1);
    std::vector<float> v;
    for (int k = 1; k <= M.SizeColumns(); ++k)
        v.push_back(M[1][k]);
    return v;
}

// GoogleTest builds a new fixture for each test, so each starts with its own fitted project,
// prediction sets and reference values, and a test may change the project without disturbing the
// next one.
class Contributions : public ::testing::Test, public LinnerudProject
{
protected:
    // The null second argument means no prediction set: observation numbers passed to this object
    // count the project's own observations.
    GetProjectDataMatrix Matrix() const { return GetProjectDataMatrix(*mpProject, nullptr, false); }
    // Binds the prediction set made with model iModel, so that the PS methods count its four new
    // observations from 1. A model number without a set makes at() throw.
    GetProjectDataMatrix NewMatrix(int iModel) const
    {
        return GetProjectDataMatrix(*mpProject, mNew.at(iModel), false);
    }

    // Compares one computed row with its numpy reference. The tolerance follows the largest
    // reference value of the row, since a float result that is nearly zero can't be held to a
    // relative error of its own. With a largest value of 2.5, each variable may differ by 2e-4 *
    // 2.5 + 1e-5 = 5.1e-4.
    static void ExpectCase(const std::vector<float>& row, const std::vector<double>& ref, const std::string& what)
    {
        // Unequal sizes would make the loop below read past the shorter vector. ASSERT leaves this
        // helper but not the calling test, so the cases that follow are still compared.
        ASSERT_EQ(row.size(), ref.size()) << what;
        double scale = 0.0;
        for (double v : ref)
            scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(row[i], ref[i], 2e-4 * scale + 1e-5) << what << " variable " << i + 1;
    }

    // Reference rows by case name. The tests look them up with at(), so a name that is absent from
    // the fixture file throws instead of comparing against an empty row.
    const std::map<std::string, std::vector<double>> mCases = ReadContributionCases("linnerud.txt");
};

TEST_F(Contributions, MatricesMatchNumpyOnScikitLearnFits)
{
    const GetProjectDataMatrix m = Matrix();
    const auto No = TriState::No;
    // The name does two jobs: it is the key of the reference row in mCases and the label of a
    // failure. The call is stored as a function, so nothing is computed until the loop reaches the
    // case.
    struct Case
    {
        const char* szName;
        std::function<GetProjectDataMatrix::MatrixPtr()> make;
    };
    // The lambdas capture m and No by reference but make their own observation lists, because the
    // methods take pointers to lists and these need to live only until the call returns. The
    // reference group comes first and the compared group second. In pca_p2_o5 the arguments after
    // the weight P are component 2 and Y variable 0, which this weight doesn't use.
    const std::vector<Case> cases = {
        {"pca_p2_o5",
         [&] {
             List c{5};
             return m.GetContributionScoresSingleWeightMatrix(kPCA, nullptr, &c, W::P, 2, 0, No, nullptr);
         }},
        {"pca_norm_g",
         [&] {
             List r{1, 4}, c{2, 3, 9};
             return m.GetContributionScoresSingleWeightMatrix(kPCA, &r, &c, W::Normalized, 1, 0, No, nullptr);
         }},
        {"pca_rx1_o7",
         [&] {
             // Here the reference is an empty list where pca_p2_o5 passes a null pointer. Both
             // ways of naming no reference group are compared with numpy.
             List r, c{7};
             return m.GetContributionScoresSingleWeightMatrix(kPCA, &r, &c, W::RXCum, 1, 0, No, nullptr);
         }},
        {"pca_p1_many",
         [&] {
             List r{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, c{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
             return m.GetContributionScoresSingleWeightMatrix(kPCA, &r, &c, W::P, 1, 0, No, nullptr);
         }},
        {"pca_raw_g",
         [&] {
             // Raw is a difference in data units and uses no component, hence the 0 that a weight
             // such as P would refuse.
             List c{3, 11};
             return m.GetContributionScoresSingleWeightMatrix(kPCA, nullptr, &c, W::Raw, 0, 0, No, nullptr);
         }},
        {"pca_raw_ref",
         [&] {
             List r{1, 2}, c{3};
             return m.GetContributionScoresSingleWeightMatrix(kPCA, &r, &c, W::Raw, 0, 0, No, nullptr);
         }},
        {"pca_multi_p12",
         [&] {
             // Weights and components pair up by position: the first P belongs to component 1, the
             // second to component 2. In the next case P goes with component 1 and RXCum with
             // component 2.
             List c{5};
             return m.GetContributionScoresMultiWeightMatrix(kPCA, nullptr, &c, {W::P, W::P}, List{1, 2}, No, nullptr);
         }},
        {"pca_multi_prx",
         [&] {
             List r{10}, c{2, 6};
             return m.GetContributionScoresMultiWeightMatrix(kPCA, &r, &c, {W::P, W::RXCum}, List{1, 2}, No, nullptr);
         }},
        {"pca_dmodx_norm2_o6",
         [&] {
             List g{6};
             return m.GetContributionDModXMatrix(kPCA, &g, W::Normalized, 2, 0, No, nullptr);
         }},
        {"pca_dmodx_rx1_g",
         [&] {
             List g{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
             return m.GetContributionDModXMatrix(kPCA, &g, W::RXCum, 1, 0, No, nullptr);
         }},
        {"pls_ws1_o5",
         [&] {
             List c{5};
             return m.GetContributionScoresSingleWeightMatrix(kPLS, nullptr, &c, W::WStar, 1, 0, No, nullptr);
         }},
        {"pls_p2_g",
         [&] {
             List r{1}, c{5, 6};
             return m.GetContributionScoresSingleWeightMatrix(kPLS, &r, &c, W::P, 2, 0, No, nullptr);
         }},
        {"pls_cs2_y2",
         [&] {
             // Coefficient weights need a Y variable as well as a component: the first 2 is the
             // component, the second the Y variable. The next case takes component 1 and Y
             // variable 3.
             List c{12};
             return m.GetContributionScoresSingleWeightMatrix(kPLS, nullptr, &c, W::CoeffCS, 2, 2, No, nullptr);
         }},
        {"pls_csraw1_y3",
         [&] {
             List r{13, 14}, c{12};
             return m.GetContributionScoresSingleWeightMatrix(kPLS, &r, &c, W::CoeffCSRaw, 1, 3, No, nullptr);
         }},
        {"pls_vip2_o8",
         [&] {
             List c{8};
             return m.GetContributionScoresSingleWeightMatrix(kPLS, nullptr, &c, W::VIP, 2, 0, No, nullptr);
         }},
        {"pls_multi_ws",
         [&] {
             List r{1}, c{5, 6};
             return m.GetContributionScoresMultiWeightMatrix(kPLS, &r, &c, {W::WStar, W::WStar}, List{1, 2}, No,
                                                             nullptr);
         }},
        {"pls_multi_pvip",
         [&] {
             // A component may be listed twice: P and VIP are both taken at component 2.
             List c{17};
             return m.GetContributionScoresMultiWeightMatrix(kPLS, nullptr, &c, {W::P, W::VIP}, List{2, 2}, No,
                                                             nullptr);
         }},
        {"pls_dmodx_cs2_o3",
         [&] {
             List g{3};
             return m.GetContributionDModXMatrix(kPLS, &g, W::CoeffCS, 2, 2, No, nullptr);
         }},
        {"pls_dmodx_vip2_g",
         [&] {
             List g{3, 4, 19};
             return m.GetContributionDModXMatrix(kPLS, &g, W::VIP, 2, 0, No, nullptr);
         }},
        {"pls_dmody_norm2_o4",
         [&] {
             // DModY contributions run over the Y variables, so their signature has no Y variable
             // index: the 2 is the component.
             List g{4};
             return m.GetContributionDModYMatrix(kPLS, &g, W::Normalized, 2, nullptr);
         }},
        {"pls_dmody_ry2_g",
         [&] {
             List g{4, 8};
             return m.GetContributionDModYMatrix(kPLS, &g, W::RYCum, 2, nullptr);
         }},
        {"pls_dmody_ry1_o9",
         [&] {
             List g{9};
             return m.GetContributionDModYMatrix(kPLS, &g, W::RYCum, 1, nullptr);
         }},
    };
    // The matrix returned by make() lives until the end of the full expression, by which time Row
    // has copied its values out.
    for (const Case& c : cases)
        ExpectCase(Row(*c.make()), mCases.at(c.szName), c.szName);

    // From here on the observation numbers count the new observations of a prediction set, so r2
    // and c1 are the second and first of those four and not rows of the training data.
    const GetProjectDataMatrix pca = NewMatrix(kPCA), pls = NewMatrix(kPLS);
    List g2{2}, c3{3}, r2{2}, c1{1}, c4{4}, g13{1, 3};
    ExpectCase(Row(*pca.GetContributionDModXPSMatrix(kPCA, &g2, W::Normalized, 2, 0, No, nullptr, nullptr)),
               mCases.at("ps_pca_dmodx_norm2_o2"), "ps_pca_dmodx_norm2_o2");
    ExpectCase(
        Row(*pca.GetContributionScoresPSSingleWeightMatrix(kPCA, nullptr, &c3, W::P, 1, 0, No, nullptr, nullptr)),
        mCases.at("ps_pca_p1_o3"), "ps_pca_p1_o3");
    ExpectCase(
        Row(*pls.GetContributionScoresPSSingleWeightMatrix(kPLS, &r2, &c1, W::WStar, 1, 0, No, nullptr, nullptr)),
        mCases.at("ps_pls_ws1_g"), "ps_pls_ws1_g");
    // One weight with a null component list stands for that weight on the model's components. The
    // PLS model has two, so the result is held against the reference with p on components 1 and 2.
    ExpectCase(
        Row(*pls.GetContributionScoresPSMultiWeightMatrix(kPLS, nullptr, &c4, W::P, nullptr, No, nullptr, nullptr)),
        mCases.at("ps_pls_multi_p12"), "ps_pls_multi_p12");
    ExpectCase(Row(*pls.GetContributionDModXPSMatrix(kPLS, &g13, W::RXCum, 2, 0, No, nullptr, nullptr)),
               mCases.at("ps_pls_dmodx_rx2_g"), "ps_pls_dmodx_rx2_g");
}

// Checks that need no reference file: different calls that must agree by definition are compared
// with each other or with the model's own residuals, so an error shared with the reference data
// would still show here.
TEST_F(Contributions, InvariantsTieTheFormsTogether)
{
    const GetProjectDataMatrix m = Matrix();
    const auto No = TriState::No;
    // One listed component: the multi-weight form is the single weight p.
    for (const int a : {1, 2})
        for (const int iModel : {kPCA, kPLS}) {
            // With one component there is nothing to combine, so the two forms must agree variable
            // by variable. A reference of two observations makes the check cover a difference of
            // observations, not just a distance from the average.
            List r{2, 3}, c{7};
            const auto single =
                Row(*m.GetContributionScoresSingleWeightMatrix(iModel, &r, &c, W::P, a, 0, No, nullptr));
            const auto multi =
                Row(*m.GetContributionScoresMultiWeightMatrix(iModel, &r, &c, {W::P}, List{a}, No, nullptr));
            for (std::size_t k = 0; k < single.size(); ++k)
                EXPECT_NEAR(multi[k], single[k], 1e-5) << "model " << iModel << " component " << a;
        }
    // Normalized on unit-variance data: one observation's squares sum to
    // the numerator of its DModX, its squared X residuals.
    const auto& model = *mModels.at(kPCA);
    // Zero components are included on purpose: the residuals are then the preprocessed data, and
    // the contribution must match those too. Observations 1 and 20 are the first and last, which
    // would expose an index that is off by one.
    for (const int a : {0, 1, 2})
        for (const int obs : {1, 9, 20}) {
            List g{obs};
            const auto c = Row(*m.GetContributionDModXMatrix(kPCA, &g, W::Normalized, a, 0, No, nullptr));
            // Residuals after the same number of components a as the contribution. Taking them at
            // another a would compare two different models.
            const NCDataMatrix<float> E = model.GetXResiduals(a, false, false, TriState::No, TriState::No);
            double sc = 0, se = 0;
            for (std::size_t k = 0; k < c.size(); ++k) {
                // One factor is widened first, so the product and the sum are formed in double.
                // The vector c counts from 0 and E from 1, hence the + 1 in the next line.
                sc += double(c[k]) * c[k];
                se += double(E[obs][int(k) + 1]) * E[obs][int(k) + 1];
            }
            // The tolerance is absolute for small sums and relative for large ones: for se = 4 it
            // is 1e-5 * (1 + 4) = 5e-5.
            EXPECT_NEAR(sc, se, 1e-5 * (1 + se)) << "component " << a << " observation " << obs;
        }
    // A group of one equals the observation; an empty reference the average
    // (the preprocessed model average is 0 here).
    List none, c5{5}, all;
    // Listing each observation once gives a reference group whose mean is the mean of the training
    // data. That data is centred, so the mean is 0 up to rounding and the explicit list must match
    // the empty one.
    for (int i = 1; i <= kN; ++i)
        all.push_back(i);
    const auto vsAverage = Row(*m.GetContributionScoresSingleWeightMatrix(kPCA, &none, &c5, W::P, 1, 0, No, nullptr));
    const auto vsAll = Row(*m.GetContributionScoresSingleWeightMatrix(kPCA, &all, &c5, W::P, 1, 0, No, nullptr));
    for (std::size_t k = 0; k < vsAll.size(); ++k)
        EXPECT_NEAR(vsAll[k], vsAverage[k], 1e-5);
}

// Pins both the exception type and the exact text, because the order of the checks shows in them:
// where a request is wrong in two ways, the text tells which test ran first. Moving a check in the
// library can therefore fail this test even if the request is still refused.
TEST_F(Contributions, KindsRefuseWeightsTheyCannotSupply)
{
    const GetProjectDataMatrix m = Matrix();
    const auto No = TriState::No;
    List c{1}, r{2};
    struct Case
    {
        std::function<void()> call;
        const char* szText;
    };
    // Requests that the calling code should not have made. They arrive as NCInternalError, and the
    // text names the method that refused. The PCA case passes a valid looking Y index of 1, so it
    // is the weight that is refused and not the index.
    const std::vector<Case> internal = {
        {[&] { m.GetContributionScoresSingleWeightMatrix(kPCA, nullptr, &c, W::CoeffCS, 1, 1, No, nullptr); },
         "Internal error in GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix.\nWrong weight type."},
        {[&] { m.GetContributionScoresSingleWeightMatrix(kPLS, nullptr, &c, W::RYCum, 1, 1, No, nullptr); },
         "Internal error in GetProjectDataMatrix::GetContributionScoresSingleWeightMatrix.\nWrong weight type."},
        // A multi-weight list of two or more weights meets its table.
        {[&] {
             m.GetContributionScoresMultiWeightMatrix(kPLS, nullptr, &c, {W::P, W::CoeffCS}, List{1, 2}, No, nullptr);
         },
         "Internal error in GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix.\nWrong weight type."},
        {[&] {
             // The unsuitable weight stands first here and last in the case before, so looking at
             // one end of the list is not enough.
             m.GetContributionScoresMultiWeightMatrix(kPLS, nullptr, &c, {W::RYCum, W::P}, List{1, 2}, No, nullptr);
         },
         "Internal error in GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix.\nWrong weight type."},
        {[&] {
             // w* is in order for the PLS model in the tests above. On the PCA model the same
             // weight is refused, so the table of allowed weights depends on the kind of model.
             m.GetContributionScoresMultiWeightMatrix(kPCA, nullptr, &c, {W::P, W::WStar}, List{1, 2}, No, nullptr);
         },
         "Internal error in GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix.\nWrong weight type."},
        // Counts before the lookup: model 99 does not exist.
        {[&] {
             m.GetContributionScoresMultiWeightMatrix(99, nullptr, &c, {W::P, W::P, W::P}, List{1, 2}, No, nullptr);
         },
         "Internal error in GetProjectDataMatrix::GetContributionScoresMultiWeightMatrix.\nThe number of weights "
         "must be the same as the number of components."},
        {[&] { m.GetContributionDModXMatrix(kPLS, &c, W::P, 1, 0, No, nullptr); },
         "Internal error in GetProjectDataMatrix::GetContributionDModXMatrix.\nWrong weight type."},
        {[&] { m.GetContributionDModYMatrix(kPLS, &c, W::P, 1, nullptr); },
         "Internal error in GetProjectDataMatrix::GetContributionDModYMatrix.\nWrong weight type."},
    };
    // The calls return matrices that are dropped. ThrownText runs the call and gives the text of
    // the exception, so a call that returns normally fails the comparison.
    for (const Case& k : internal)
        EXPECT_EQ(ThrownText<NCInternalError>(k.call), k.szText);
    // Requests refused with a plain NCError text. The first two name model 99, which doesn't
    // exist, together with component 0: the component text shows that this test runs before the
    // model lookup. In the third the component is valid, so the kind of model is reached and
    // refused.
    const std::vector<Case> errors = {
        {[&] { m.GetContributionDModXMatrix(99, &c, W::RXCum, 0, 0, No, nullptr); },
         "DModX contribution can not use component 0."},
        {[&] { m.GetContributionDModYMatrix(99, &c, W::RYCum, 0, nullptr); },
         "DModY contribution can not use component 0."},
        {[&] { m.GetContributionDModYMatrix(kPCA, &c, W::Normalized, 1, nullptr); }, "Model 1 is not a PLS model."},
        {[&] { m.GetContributionScoresSingleWeightMatrix(kPLS, nullptr, &c, W::Po, 1, 0, No, nullptr); },
         "The model is not an OPLS model."},
        {[&] { m.GetContributionScoresMultiWeightMatrix(kPLS, nullptr, &c, W::Po, nullptr, No, nullptr); },
         "Model 2 is not an OPLS model"},
        {[&] { m.GetContributionScoresSingleWeightMatrix(kPCA, nullptr, &c, W::P, 0, 0, No, nullptr); },
         "Weight type p is not available for component 0."},
        {[&] { m.GetContributionScoresSingleWeightMatrix(kPLS, nullptr, &c, W::CoeffCS, 1, 4, No, nullptr); },
         "Y-variable index 4 out of range for the coefficient weight."},
        {[&] {
             // The project has 20 observations, so 21 is the first number past the end.
             List bad{21};
             m.GetContributionDModXMatrix(kPCA, &bad, W::Normalized, 1, 0, No, nullptr);
         },
         "Observation index out of range."},
    };
    for (const Case& k : errors)
        EXPECT_EQ(ThrownText<NCError>(k.call), k.szText);
    // Component 0 with Normalized is the preprocessed data; Raw needs none.
    EXPECT_EQ(Row(*m.GetContributionDModXMatrix(kPCA, &c, W::Normalized, 0, 0, No, nullptr)).size(), 3u);
    // Component 0 is refused for P above but accepted here for Raw. The size 3 is the number of X
    // variables: Chins, Situps and Jumps.
    EXPECT_EQ(Row(*m.GetContributionScoresSingleWeightMatrix(kPCA, &r, &c, W::Raw, 0, 0, No, nullptr)).size(), 3u);
}

// The one-weight forms of the multi-weight contributions count the
// components before they take the list given: for po that count looks the
// model up by number as an OPLS model, so the PLS model 2 is refused by
// that lookup with a list as without one, for observations and for batch
// points, on the model and on its predictions, and a model given explicitly
// does not stand in for the number.
TEST_F(Contributions, OneWeightFormsCountThePoComponentsBeforeTakingTheList)
{
    // Two objects, so that the same refusal is provoked once through the training observations and
    // once through the prediction set of the PLS model.
    const GetProjectDataMatrix m = Matrix();
    const GetProjectDataMatrix s = NewMatrix(kPLS);
    const auto No = TriState::No;
    // Passed in some cases as the explicit model. If it took the place of the lookup by number,
    // those cases would no longer end in the lookup's text.
    const std::shared_ptr<const ProjectionModel> pGiven = mModels.at(kPLS);
    // One point with empty identifiers is enough: the expected text speaks of the model, so the
    // call must fail for the model and not for the point.
    const GetProjectDataMatrix::Points points{ContributionPoint("", "", 1.0f)};
    List c{1}, one{1};
    // Each call is paired with a description. The expected text is the same for all of them, so
    // without the description a failure would not tell which call it came from.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"observations, list",
         [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, nullptr, &c, W::Po, &one, No, nullptr); }},
        {"observations, list, model given",
         [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, nullptr, &c, W::Po, &one, No, pGiven); }},
        {"predictions, list",
         [&] { s.GetContributionScoresPSMultiWeightMatrix(kPLS, nullptr, &c, W::Po, &one, No, nullptr, nullptr); }},
        {"batch points, no list",
         [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, points, points, W::Po, nullptr, No, nullptr, false); }},
        {"batch points, list",
         [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, points, points, W::Po, &one, No, nullptr, false); }},
        {"batch points, list, model given",
         [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, points, points, W::Po, &one, No, pGiven, false); }},
        {"batch points of predictions, list",
         [&] {
             s.GetContributionScoresPSMultiWeightMatrix(kPLS, points, points, W::Po, &one, No, nullptr, nullptr, false);
         }},
    };
    for (const auto& [szWhat, call] : cases)
        EXPECT_EQ(ThrownText<NCError>(call), "Model 2 is not an OPLS model") << szWhat;
}

// The prediction-set multi-weight contribution takes equal counts of
// weights and components from its callers and does not test them before
// its lookups: the contribution itself refuses unequal counts, for either
// kind of prediction set, instead of reading past the component list.
TEST_F(Contributions, PredictionSetMultiWeightCountsAreRefusedByTheContribution)
{
    const auto No = TriState::No;
    // The text has no "Internal error" prefix and is expected as NCError. Unequal counts in the
    // observation form are refused by the method itself and carry that prefix.
    const std::string strCounts = "The number of weights must be the same as the number of components.";
    List c{1, 2};
    for (const int iModel : {kPCA, kPLS}) {
        SCOPED_TRACE(iModel);
        const GetProjectDataMatrix m = NewMatrix(iModel);
        // Both directions are tried against two components: three weights, where pairing by
        // position would run out of components, and one weight, where a component would be left
        // over.
        for (const std::vector<W::WeightType>& weights :
             {std::vector<W::WeightType>{W::P, W::P, W::P}, std::vector<W::WeightType>{W::P}}) {
            SCOPED_TRACE(weights.size());
            EXPECT_EQ(ThrownText<NCError>([&] {
                          m.GetContributionScoresPSMultiWeightMatrix(iModel, nullptr, &c, weights, List{1, 2}, No,
                                                                     nullptr, nullptr);
                      }),
                      strCounts);
        }
        // The lookups come first: their refusal of a number without a model
        // is the one reported.
        EXPECT_EQ(ThrownText<NCError>([&] {
                      // This request is wrong twice, with an unknown model and with three weights
                      // for two components. The text about the model shows which test came first.
                      m.GetContributionScoresPSMultiWeightMatrix(99, nullptr, &c, {W::P, W::P, W::P}, List{1, 2}, No,
                                                                 nullptr, nullptr);
                  }),
                  "Model 99 is not a projection model.");
        // Equal counts compute.
        EXPECT_EQ(Row(*m.GetContributionScoresPSMultiWeightMatrix(iModel, nullptr, &c, {W::P, W::P}, List{1, 2}, No,
                                                                  nullptr, nullptr))
                      .size(),
                  3u);
    }
}

// A multi-weight list of one weight is not held against the kind's table:
// the weights compute or refuse it. One "Raw" is the single-weight Raw
// difference in data units, one "Normalized" the single-weight Normalized
// contribution; "w*" on a PCA model is refused for the missing Y side, a
// coefficient weight for its missing Y variable, and RYCum (a weight of
// the Y terms, linnerud has as many as X terms) as no weight of X terms.
// The batch-point DModX contributions look the model up first: a model that
// is no batch evolution model is named so whatever the weight; a model given
// explicitly meets the weight test before its kind.
TEST_F(Contributions, BatchPointDModXLooksTheModelUpBeforeTheWeight)
{
    const GetProjectDataMatrix m = Matrix();
    const auto No = TriState::No;
    const GetProjectDataMatrix::Points points{ContributionPoint("", "", 1.0f)};
    // P is a weight that DModX refuses and RXCum one that it takes. Without a model given, both
    // end in the same text, so the weight has not been looked at yet.
    for (const W::WeightType w : {W::P, W::RXCum}) {
        SCOPED_TRACE(W::GetWeightName(w));
        EXPECT_EQ(ThrownText<NCError>([&] { m.GetContributionDModXMatrix(kPLS, points, w, 1, 0, No, nullptr); }),
                  "Model 2 is not a batch model.");
    }
    // Giving the model skips the lookup by number, and the two weights now part: P stops at the
    // weight test, while RXCum passes it and is refused for the kind of model.
    const std::shared_ptr<const ProjectionModel> pGiven = mModels.at(kPLS);
    EXPECT_EQ(ThrownText<NCInternalError>([&] { m.GetContributionDModXMatrix(kPLS, points, W::P, 1, 0, No, pGiven); }),
              "Internal error in GetProjectDataMatrix::GetContributionDModXMatrix.\nWrong weight type.");
    EXPECT_EQ(ThrownText<NCError>([&] { m.GetContributionDModXMatrix(kPLS, points, W::RXCum, 1, 0, No, pGiven); }),
              "Model 2 is not a batch model.");
}

// The expected behaviour is told in the comment above the batch-point DModX test. Compare the
// lists of two weights in KindsRefuseWeightsTheyCannotSupply: {P, WStar} on the PCA model is an
// internal error of the method, while {WStar} alone gets the text of the weight itself.
TEST_F(Contributions, AMultiWeightListOfOneWeightGoesToTheWeights)
{
    const GetProjectDataMatrix m = Matrix();
    const auto No = TriState::No;
    List c{1, 4, 9}, r{2, 3};
    for (const int iModel : {kPCA, kPLS})
        for (const W::WeightType w : {W::Raw, W::Normalized}) {
            SCOPED_TRACE(std::to_string(iModel) + " " + W::GetWeightName(w));
            const auto multi =
                Row(*m.GetContributionScoresMultiWeightMatrix(iModel, &r, &c, {w}, List{1}, No, nullptr));
            // The last two numbers are component 1 and Y variable 1. Raw and Normalized need no Y
            // variable, so the call must also work on the PCA model, which has none.
            const auto single = Row(*m.GetContributionScoresSingleWeightMatrix(iModel, &r, &c, w, 1, 1, No, nullptr));
            ASSERT_EQ(multi.size(), single.size());
            // Raw contributions are in data units and can be large, so the tolerance grows with
            // the value: a difference of 99 may deviate by 1e-3, a difference of 0 by 1e-5.
            for (std::size_t k = 0; k < multi.size(); ++k)
                EXPECT_NEAR(multi[k], single[k], 1e-5 * (1.0 + std::fabs(single[k]))) << k;
        }
    EXPECT_EQ(ThrownText<NCError>(
                  [&] { m.GetContributionScoresMultiWeightMatrix(kPCA, &r, &c, {W::WStar}, List{1}, No, nullptr); }),
              "w* can not be used as a contribution weight for non-predictive models.");
    // The multi-weight form has no argument for a Y variable, so a coefficient weight meets index
    // 0. Valid indices start at 1, and that is why the refusal speaks of the index.
    EXPECT_EQ(ThrownText<NCError>(
                  [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, &r, &c, {W::CoeffCS}, List{1}, No, nullptr); }),
              "Y-variable index 0 out of range for the coefficient weight.");
    EXPECT_EQ(ThrownText<NCError>(
                  [&] { m.GetContributionScoresMultiWeightMatrix(kPLS, &r, &c, {W::RYCum}, List{1}, No, nullptr); }),
              "Wrong weight type.");
    // The prediction-set form alike.
    const GetProjectDataMatrix s = NewMatrix(kPLS);
    // These lists count the new observations: the first two are compared with the third.
    List sc{1, 2}, sr{3};
    const auto multi =
        Row(*s.GetContributionScoresPSMultiWeightMatrix(kPLS, &sr, &sc, {W::Raw}, List{1}, No, nullptr, nullptr));
    const auto single =
        Row(*s.GetContributionScoresPSSingleWeightMatrix(kPLS, &sr, &sc, W::Raw, 1, 1, No, nullptr, nullptr));
    ASSERT_EQ(multi.size(), single.size());
    for (std::size_t k = 0; k < multi.size(); ++k)
        EXPECT_NEAR(multi[k], single[k], 1e-5 * (1.0 + std::fabs(single[k]))) << k;
}

// The model statistics of the sources: the sums of squares after a
// components are those of the model's residuals after a components, per X
// term; the score variance is one value per stored component and the means
// are cut to A; the coefficients have their constant row before one row
// per X term.
TEST_F(Contributions, SourceStatisticsAreTheModelsResidualsAndScores)
{
    namespace CD = ::Contributions::Detail;
    // Recomputes each statistic from the matrices that the same source hands out, for a model
    // without a Y side and for one with it, so that statistics and matrices can't drift apart
    // unnoticed.
    for (const int iModel : {kPCA, kPLS}) {
        SCOPED_TRACE(iModel);
        const auto& model = static_cast<const ProjectionModel&>(*mModels.at(iModel));
        const CD::DerivedDataSource<const ProjectionModel> x(model);
        const int A = x.GetComponents();
        // With no components the loops over a from 1 would run zero times and the score checks
        // would pass without testing anything.
        ASSERT_GT(A, 0);
        // Starts at 0, before the first component is taken out, where the sum of squares is that
        // of the preprocessed data. Ending at A includes the full model.
        for (int a = 0; a <= A; ++a) {
            const NCDataMatrix<float> E = x.GetModelXResiduals(a);
            const NCDataVector<float> ss = x.GetModelSSVarX(a);
            // ss is indexed up to SizeXTerms() below, so a shorter vector has to stop the test
            // here.
            ASSERT_EQ(ss.Size(), x.SizeXTerms());
            for (int k = 1; k <= x.SizeXTerms(); ++k) {
                double sum = 0;
                // Entries equal to -99.0f are left out of the sum. The value is exact in float, so
                // the comparison with != is dependable. Counting such an entry would add 9801 to
                // the sum.
                for (int i = 1; i <= E.SizeRows(); ++i)
                    if (E[i][k] != -99.0f)
                        sum += double(E[i][k]) * E[i][k];
                EXPECT_NEAR(ss[k], sum, 1e-3 * (1.0 + sum)) << a << " " << k;
            }
        }
        EXPECT_EQ(x.GetModelTMean().Size(), A);
        // The variances come back through this argument, not as a return value. Only a lower bound
        // is asserted for their number, since there may be more stored components than A, whereas
        // the means must number exactly A.
        NCDataVector<float> v;
        x.GetModelTVariance(v);
        ASSERT_GE(v.Size(), A);
        // Scores are stored with one row per component and one column per observation, so T[a][i]
        // is component a of observation i and SizeColumns() is the number of observations.
        const NCDataMatrix<float> T = x.GetModelT();
        for (int a = 1; a <= A; ++a) {
            double mean = 0, sq = 0;
            for (int i = 1; i <= T.SizeColumns(); ++i)
                mean += T[a][i];
            mean /= T.SizeColumns();
            for (int i = 1; i <= T.SizeColumns(); ++i)
                sq += (T[a][i] - mean) * (T[a][i] - mean);
            // The divisor is the number of observations less one, so 19 for the 20 observations
            // here. Dividing by 20 would give a value 5 percent smaller, far outside the
            // tolerance.
            EXPECT_NEAR(v[a], sq / (T.SizeColumns() - 1), 1e-3 * (1.0 + v[a])) << a;
        }
    }
    // The predictive side is fetched from the PLS model. The assertion after it is needed because
    // the pointer is dereferenced in the next statement.
    const auto pPLS = mModels.at(kPLS)->GetPredictiveModel();
    ASSERT_NE(pPLS, nullptr);
    const CD::DerivedPredictiveSource<const PredictiveModel> y(*pPLS);
    // Built on the projection part of the same PLS model, so that the X term count below belongs
    // to the coefficients being checked. With three X terms the table has 4 rows, the constant
    // among them, and with three Y terms it has 3 columns.
    const CD::DerivedDataSource<const ProjectionModel> x(pPLS->GetProjectionPart());
    EXPECT_EQ(y.GetRegressionCoefficients(1).SizeRows(), x.SizeXTerms() + 1);
    EXPECT_EQ(y.GetRegressionCoefficients(1).SizeColumns(), y.SizeYTerms());
}

// The test body reaches the library's namespace through a leading ::, because the plain name
// Contributions is the fixture class here.
TEST_F(Contributions, SourcesCacheAndSplitSetFromModel)
{
    namespace CD = ::Contributions::Detail;
    const auto& model = static_cast<const ProjectionModel&>(*mModels.at(kPLS));
    const CD::DerivedDataSource<const ProjectionModel> x(model);
    // Equal addresses from two calls mean that the second call returns the stored object and does
    // not build another. Callers may therefore hold the reference while they ask the source again.
    EXPECT_EQ(&x.GetXMatrix(), &x.GetXMatrix());
    EXPECT_EQ(&x.GetModelAverage(), &x.GetModelAverage());
    EXPECT_EQ(x.GetModelTMean().Size(), 2);
    // A PLS model has no orthogonal part. Both getters must say so by throwing, so a caller can't
    // mistake an empty result for one.
    EXPECT_EQ(ThrownText<NCError>([&] { x.GetTo(); }), "The model is not an OPLS model.");
    EXPECT_EQ(ThrownText<NCError>([&] { x.GetPo(); }), "The model is not an OPLS model.");
    // With no component taken out, the sum of squares of a variable scaled to unit variance is its
    // variance times the degrees of freedom: 1 * (20 - 1) = 19.
    const NCDataVector<float> ss0 = x.GetModelSSVarX(0);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(ss0[k], kN - 1, 1e-3); // unit variance
    // The set is held through a more general pointer type, and the cast gives null if it isn't of
    // the expected class. The new pointer shares ownership with the fixture's, so the set outlives
    // the source built on it.
    const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(mNew.at(kPLS));
    ASSERT_NE(pSet, nullptr);
    // A source on a prediction set serves two groups of rows. The plain getters speak of the 4 new
    // observations, while those with Model in their name speak of the 20 that the model was fitted
    // on. Mixing them up would measure new observations against themselves. For the scores the
    // count is in the columns.
    const CD::DerivedDataSource<const PredictivePredictions> s(*pSet);
    EXPECT_EQ(s.SizeObservations(), 4);
    EXPECT_EQ(s.SizeModelObservations(), kN);
    EXPECT_EQ(s.GetXResiduals(1).SizeRows(), 4);
    EXPECT_EQ(s.GetModelXResiduals(1).SizeRows(), kN);
    EXPECT_EQ(s.GetModelT().SizeColumns(), kN);
    EXPECT_EQ(s.GetT().SizeColumns(), 4);
}

TEST_F(Contributions, TablesNameTheirRowExactly)
{
    const GetProjectData a(*mpProject);
    const GetProjectData ps(*mpProject, mNew.at(kPLS));
    const auto No = TriState::No;
    // The cases capture these lists by reference, so they must live as long as the table of cases.
    // Those starting with o hold training observations, those starting with n new ones, and the
    // digits repeat the members. twoComps lists components, not observations.
    List none, o1{1}, o3{3}, o5{5}, o56{5, 6}, o34{3, 4}, o78{7, 8}, four{1, 2, 3, 4}, four2{5, 6, 7, 8},
        five{1, 2, 3, 4, 5}, twoComps{1, 2}, ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, n1{1}, n2{2}, n3{3};
    // Holds the whole expected row name. It is compared literally, so brackets, spaces and the
    // position of the component number count as part of the result.
    struct Case
    {
        std::function<std::unique_ptr<ProjectData>()> make;
        const char* szName;
        int iColumns;
    };
    // The call takes the reference first, but the name puts the compared group first: o1 and o56
    // give "Obs {o5, o6} - Obs o1". One or two observations are listed by name, while lists of
    // four and more appear as "Group". When both sides are groups they are numbered, with the
    // reference as Group 1. Coefficient weights add the name of the Y variable, so index 2 shows
    // as Waist and index 3 as Pulse.
    const std::vector<Case> cases = {
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, none, o5, W::P, 2, 0, No); },
         "M1.Score Contrib(Obs o5 - Average), Weight=p2", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, none, o5, W::Normalized, 2, 0, No); },
         "M1.Score Contrib(Obs o5 - Average), Weight=Normalized", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, none, o5, W::Raw, 2, 0, No); },
         "M1.Score Contrib(Obs o5 - Average), Weight=Raw", 3},
        {[&] { return ps.GetContributionScoresPSSingleWeight(kPLS, n1, n2, W::WStar, 1, 0, No); },
         "M2.Score ContribPS(Obs n2 - Obs n1), Weight=w*1", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPLS, none, o5, W::CoeffCSRaw, 2, 2, No); },
         "M2.YPred Contrib[2](Obs o5 - Average), Weight=CoeffCSRaw2, Waist", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPLS, none, o5, W::CoeffCS, 2, 2, No); },
         "M2.Score Contrib(Obs o5 - Average), Weight=CoeffCS2, Waist", 3},
        {[&] { return ps.GetContributionScoresPSSingleWeight(kPLS, none, n2, W::CoeffCSRaw, 1, 3, No); },
         "M2.YPred ContribPS[1](Obs n2 - Average), Weight=CoeffCSRaw1, Pulse", 3},
        {[&] { return a.GetContributionDModX(kPCA, five, W::RXCum, 2, 0, No); },
         "M1.DModX Contrib[2][Group], Weight=RXCum[2]", 3},
        {[&] { return a.GetContributionDModX(kPCA, o3, W::RXCum, 2, 0, No); },
         "M1.DModX Contrib[2](o3), Weight=RXCum[2]", 3},
        {[&] { return a.GetContributionDModX(kPCA, o34, W::Normalized, 2, 0, No); },
         "M1.DModX Contrib[2](o3, o4), Weight=Normalized", 3},
        {[&] { return a.GetContributionDModX(kPLS, o3, W::CoeffCS, 2, 1, No); },
         "M2.DModX Contrib[2](o3), Weight=CoeffCS(Weight)[2]", 3},
        {[&] { return ps.GetContributionDModXPS(kPLS, n3, W::VIP, 2, 0, No); },
         "M2.DModX Contrib PS[2](n3), Weight=VIP[2]", 3},
        {[&] { return a.GetContributionDModY(kPLS, o3, W::RYCum, 2); }, "M2.DModY Contrib[2](o3), Weight=RYCum[2]", 3},
        {[&] { return ps.GetContributionDModYPS(kPLS, n3, W::RYCum, 2); }, "M2.DModY Contrib PS[2](n3), Weight=RYCum2",
         3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, o1, o56, W::P, 1, 0, No); },
         "M1.Score Contrib(Obs {o5, o6} - Obs o1), Weight=p1", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, four, four2, W::P, 1, 0, No); },
         "M1.Score Contrib(Group 2 - Group 1), Weight=p1", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, none, four, W::P, 1, 0, No); },
         "M1.Score Contrib(Group - Average), Weight=p1", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, ten, o3, W::P, 1, 0, No); },
         "M1.Score Contrib(Obs o3 - Group), Weight=p1", 3},
        {[&] { return a.GetContributionScoresSingleWeight(kPCA, o78, ten, W::P, 1, 0, No); },
         "M1.Score Contrib(Group - Obs {o7, o8}), Weight=p1", 3},
        {[&] {
             return a.GetContributionScoresMultiWeight(kPCA, none, o5, {W::P, W::P}, List{1, 2}, No);
         },
         "M1.Score Contrib(Obs o5 - Average), Weight=p1p2", 3},
        {[&] {
             // Each weight is written with its own component in the order of the lists, so {P,
             // WStar} with {2, 1} becomes p2w*1.
             return a.GetContributionScoresMultiWeight(kPLS, o1, o5, {W::P, W::WStar}, List{2, 1}, No);
         },
         "M2.Score Contrib(Obs o5 - Obs o1), Weight=p2w*1", 3},
        {[&] { return ps.GetContributionScoresPSMultiWeight(kPLS, none, n2, W::P, &twoComps, No); },
         "M2.Score ContribPS(Obs n2 - Average), Weight=p1p2", 3},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ProjectData> p;
        // An exception is recorded under the name of its case and the loop goes on, so one refused
        // request doesn't hide the results of the others. The continue also keeps the null p from
        // being used below.
        try {
            p = c.make();
        } catch (const Exception& e) {
            ADD_FAILURE() << c.szName << ": " << e.Why(std::locale::classic());
            continue;
        }
        // The next line takes front() of the row names, which needs at least one row.
        ASSERT_EQ(p->mRowIDs.Size(), 1) << c.szName;
        EXPECT_EQ(RowNames(*p).front(), c.szName);
        // The column identifiers and the data are separate members of the table, so their widths
        // are checked one by one.
        EXPECT_EQ(p->mColumnIDs.Size(), c.iColumns) << c.szName;
        EXPECT_EQ(p->mData.SizeColumns(), c.iColumns) << c.szName;
    }
    // X and Y both have three variables, so the column counts above can't tell them apart. The
    // names can: DModY must list the Y variables and DModX the X variables of the same PLS model.
    EXPECT_EQ(ColumnNames(*a.GetContributionDModY(kPLS, o3, W::Normalized, 1)),
              (std::vector<std::string>{"Weight", "Waist", "Pulse"}));
    EXPECT_EQ(ColumnNames(*a.GetContributionDModX(kPLS, o3, W::Normalized, 1, 0, No)),
              (std::vector<std::string>{"Chins", "Situps", "Jumps"}));
}

// Covers the checks that the table layer makes on a request, with texts that can differ from those
// of the matrix layer for the same mistake, and then the way identifiers are put into row names.
TEST_F(Contributions, TablesCheckTheRequestAndKeepDataNamesLiteral)
{
    const GetProjectData a(*mpProject);
    const auto No = TriState::No;
    List none, o5{5};
    const std::string empty = "Comparison group of observations expected to have at least one observation.";
    // The reference group is filled and the compared group empty. An empty reference stands for
    // the average, but there is nothing to fall back on for an empty compared group, so it is
    // refused.
    EXPECT_EQ(Message([&] { a.GetContributionScoresSingleWeight(kPCA, o5, none, W::P, 1, 0, No); }), empty);
    EXPECT_EQ(Message([&] { a.GetContributionDModX(kPCA, none, W::Normalized, 1, 0, No); }), empty);
    EXPECT_EQ(Message([&] { a.GetContributionDModY(kPLS, none, W::Normalized, 1); }), empty);
    EXPECT_EQ(Message([&] { a.GetContributionScoresMultiWeight(kPCA, none, none, {W::P}, List{1}, No); }), empty);
    // The weight before the group, as an internal error.
    EXPECT_EQ(ThrownText<NCInternalError>([&] { a.GetContributionDModY(kPLS, none, W::P, 1); }),
              "Internal error in GetProjectData::GetContributionDModY.\nWrong weight type.");
    // Two weights for one component. The matrix method reports unequal counts as an internal error
    // with another text, so this one shows that the table layer tests the counts before it calls
    // on.
    EXPECT_EQ(Message([&] {
                  a.GetContributionScoresMultiWeight(kPCA, none, o5, {W::P, W::P}, List{1}, No);
              }),
              "The number of weights and components must be the same.");
    // The indices on either side of the valid range 1 to 3. The text names the table method,
    // whereas the matrix method has its own wording for index 4.
    for (const int y : {0, 4})
        EXPECT_EQ(Message([&] { a.GetContributionScoresSingleWeight(kPLS, none, o5, W::CoeffCS, 1, y, No); }),
                  "Y-variable index out of range in GetProjectData::GetContributionScoresSingleWeight");
    // On the PCA model a coefficient weight is refused for the kind of model, not as a wrong
    // weight type as in the matrix method.
    EXPECT_EQ(Message([&] { a.GetContributionScoresSingleWeight(kPCA, none, o5, W::CoeffCSRaw, 1, 1, No); }),
              "Model 1 is not a PLS model.");
    EXPECT_EQ(Message([&] { a.GetContributionDModY(kPCA, o5, W::Normalized, 1); }), "Model 1 is not a PLS model.");
    List o21{21};
    EXPECT_EQ(Message([&] { a.GetContributionDModX(kPCA, o21, W::Normalized, 1, 0, No); }),
              "Observation index out of range.");

    // An identifier with "%" and braces stands in the name as it is, also in
    // a row bound to a Y term.
    auto* pInfo = const_cast<ObservationInfo*>(mModels.at(kPCA)->GetObservationInfoVector()[5]);
    // Renames observation 5 in this fixture's project. The identifier is set through the PCA
    // model's list, yet the PLS table below shows it too, so both models must see the same
    // observation. The text would change if it were ever used as a format string: "%s" and "{1}"
    // are both placeholders.
    pInfo->SetUserID("50%s{1}", 1, &mpProject->GetObservations());
    EXPECT_EQ(RowNames(*a.GetContributionScoresSingleWeight(kPCA, none, o5, W::P, 2, 0, No)).front(),
              "M1.Score Contrib(Obs 50%s{1} - Average), Weight=p2");
    // This name also ends in the Y variable, so the identifier and the variable name are both put
    // into the text, and neither may be read as a pattern for the other.
    EXPECT_EQ(RowNames(*a.GetContributionScoresSingleWeight(kPLS, none, o5, W::CoeffCS, 2, 1, No)).front(),
              "M2.Score Contrib(Obs 50%s{1} - Average), Weight=CoeffCS2, Weight");
    EXPECT_EQ(RowNames(*a.GetContributionDModX(kPCA, o5, W::Normalized, 2, 0, No)).front(),
              "M1.DModX Contrib[2](50%s{1}), Weight=Normalized");
}

// The models fitted and the contributions computed on one thread and on
// several give the same bits.
TEST(ContributionsThreads, BitIdenticalForAnyThreadCount)
{
    using NCMultiThreading::ThreadingControl;
    // The thread settings belong to the process and outlast this test, so they are saved here and
    // put back after the two runs.
    const int nSaved = ThreadingControl::GetNumberOfProcessors();
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    // Builds a project of its own after the thread count is set, so the fitting of the models runs
    // with that count as well as the contributions. Reusing one project would compare the
    // contributions alone.
    auto run = [&](int threads) {
        ThreadingControl::SetNumberOfProcessors(threads);
        ThreadingControl::SetThreadingIsOn(threads > 1);
        const LinnerudProject p;
        const GetProjectDataMatrix m(*p.mpProject, nullptr, false);
        const GetProjectDataMatrix ps(*p.mpProject, p.mNew.at(LinnerudProject::kPLS), false);
        List r{1, 2, 3}, c{4, 5, 6, 7};
        // Both runs push the same four requests in the same order, so equal indices mean equal
        // requests. The rows are copies and remain valid after the project is destroyed at the end
        // of the lambda.
        std::vector<std::vector<float>> rows;
        rows.push_back(Row(*m.GetContributionScoresMultiWeightMatrix(LinnerudProject::kPLS, &r, &c, W::WStar, nullptr,
                                                                     TriState::No, nullptr)));
        rows.push_back(
            Row(*m.GetContributionDModXMatrix(LinnerudProject::kPCA, &c, W::RXCum, 2, 0, TriState::No, nullptr)));
        rows.push_back(Row(*m.GetContributionDModYMatrix(LinnerudProject::kPLS, &c, W::RYCum, 2, nullptr)));
        rows.push_back(Row(
            *ps.GetContributionDModXPSMatrix(LinnerudProject::kPLS, &r, W::VIP, 2, 0, TriState::No, nullptr, nullptr)));
        return rows;
    };
    const auto one = run(1);
    const auto all = run(4);
    // Restored before the first assertion, because a failing ASSERT_EQ returns at once and would
    // leave the changed settings to later tests.
    ThreadingControl::SetNumberOfProcessors(nSaved);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
    ASSERT_EQ(one.size(), all.size());
    // Compares bytes, not values, so even a difference in the last bit of one float fails, which
    // EXPECT_NEAR or a rounded print would let through.
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(0, std::memcmp(one[i].data(), all[i].data(), one[i].size() * sizeof(float))) << "matrix " << i;
}

TEST(WeightTypeNames, NamesParseCaseSensitively)
{
    // Each weight below kCount must come back from its own name. Two weights sharing a name would
    // fail, as would a weight added without a name that can be parsed.
    for (int i = 0; i < WeightTypeE::kCount; ++i) {
        const auto e = static_cast<WeightTypeE::WeightType>(i);
        EXPECT_EQ(WeightTypeE::GetWeightType(WeightTypeE::GetWeightName(e)), e);
    }
    EXPECT_STREQ(WeightTypeE::GetWeightName(WeightTypeE::WStar), "w*");
    // The lower case spelling is not recognised, and an unrecognised name gives Normalized without
    // an exception. A caller that has to tell a misspelt name from a real request for Normalized
    // must check the name itself.
    EXPECT_EQ(WeightTypeE::GetWeightType("vip"), WeightTypeE::Normalized);
    EXPECT_EQ(WeightTypeE::GetWeightType(""), WeightTypeE::Normalized);
    EXPECT_STREQ(WeightTypeE::GetWeightName(static_cast<WeightTypeE::WeightType>(10)), "");
}
} // namespace
