// The parameter-vector functions of a model handle on a project file with
// scikit-learn's linnerud data: a PCA, a PLS, an O2PLS and an OPLS model.
// Values of the PLS model against scikit-learn and numpy
// (tests/fixtures/vars/gen_linnerud_vars.py); per family, the codes of the
// checks in their order, the last-error texts and the slot kept on failure.
#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/locale/message.hpp>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRObservationQueries.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ProjectFileFixture.h"
#include "handles/KRModelClass.h"
#include "handles/KRWorksetClass.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/Exception.h"

using namespace capi_test;

namespace
{
// A message catalogue that knows one text.
class OneTranslation : public boost::locale::message_format<char>
{
public:
    // Both texts are taken by value and moved into the facet, so it owns them. The pointer that
    // get returns points into mstrTo and stays valid for as long as a locale holding this facet is
    // alive.
    OneTranslation(std::string strFrom, std::string strTo) : mstrFrom(std::move(strFrom)), mstrTo(std::move(strTo)) {}
    const char* get(int, const char*, const char* szId) const override
    {
        // The whole source text must match, trailing spaces included. For any other text the null
        // result tells Boost.Locale that there is no translation, and it goes on with the
        // untranslated text, so names other than the one under test stay as they are.
        return mstrFrom == szId ? mstrTo.c_str() : nullptr;
    }
    // Plural lookups find nothing here, so a text asked for with a count falls back to its source
    // form.
    const char* get(int, const char*, const char*, int) const override { return nullptr; }
    int domain(const std::string&) const override { return 0; }
    // Boost.Locale passes a text without a translation through this function. Handing back the
    // same pointer leaves it unchanged, and the buffer argument is not needed because nothing is
    // converted.
    const char* convert(const char* szText, std::string&) const override { return szText; }

private:
    std::string mstrFrom;
    std::string mstrTo;
};

// The blocks "name rows cols" of a reference file under tests/data/obsres.
std::map<std::string, std::vector<std::vector<double>>> ReadBlocks(const std::string& strFile)
{
    // The file is read as a stream of tokens separated by white space, so line breaks carry no
    // meaning. "X 20 3" followed by 60 numbers becomes blocks["X"] with 20 rows of 3 values. If
    // the file can't be opened the loop never runs and the map is empty; the at("X") in SetUp then
    // throws and the test fails there.
    std::map<std::string, std::vector<std::vector<double>>> blocks;
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "obsres" / strFile);
    std::string s;
    while (in >> s) {
        // A single number is written as "scalar name value". The variable s is reused for the
        // name, and the value is stored as a block of one row and one column, so readers reach it
        // with [0][0] like a cell of any other block.
        if (s == "scalar") {
            double v = 0;
            in >> s >> v;
            blocks[s] = {{v}};
            continue;
        }
        // The sizes come before the values and decide how many numbers belong to the block. A
        // wrong size in the file would make the next value be taken for a block name, or a name
        // for a value.
        int r = 0, c = 0;
        in >> r >> c;
        auto& rows = blocks[s];
        // The block gets its full shape first and the loops below then fill it row by row. A name
        // that occurs twice in the file keeps the values of its last block, because assign
        // replaces the earlier rows.
        rows.assign(static_cast<std::size_t>(r), std::vector<double>(static_cast<std::size_t>(c)));
        for (auto& row : rows)
            for (double& v : row)
                in >> v;
    }
    return blocks;
}

// Every test gets its own temporary project file with one data set and four freshly fitted models,
// so a test may change a model's levels or add a fifth model without affecting another. SetUp
// builds the project and fits through Fit; the tests then call the C functions on the handles in
// mModels and read the results through mhTable and mhOther. Component lists for those calls come
// from Components.
class ModelParameters : public ::testing::Test
{
protected:
    // These are the numbers the project gives the models, in the order SetUp fits them. They show
    // up in the expected vector names, such as "M2.p[1]" for the PLS model, and serve as the keys
    // of mModels.
    static constexpr int kPCA = 1, kPLS = 2, kO2PLS = 3, kOPLS = 4;

    void SetUp() override
    {
        CaptureMessages();
        const auto data = ReadBlocks("linnerud.txt");
        DataSetSpec spec;
        spec.mstrName = "linnerud";
        spec.mVariables = {"Chins", "Situps", "Jumps", "Weight", "Waist", "Pulse"};
        // Zero-based positions in mVariables, so Weight, Waist and Pulse are the responses and the
        // first three variables are X. The functions under test count Y terms from 1 instead: Y
        // term 2 is Waist.
        spec.mYColumns = {3, 4, 5};
        // Each observation joins row r of the X block with row r of the Y block, in the order of
        // mVariables. Y must have at least as many rows as X, because the inner index is not
        // checked.
        for (std::size_t r = 0; r < data.at("X").size(); ++r) {
            spec.mObservations.push_back('o' + std::to_string(r + 1));
            std::vector<float> row;
            // The data set takes floats while the references are doubles. This is one reason why
            // the comparisons with the reference file use a relative tolerance and not equality.
            for (double v : data.at("X")[r])
                row.push_back(static_cast<float>(v));
            for (double v : data.at("Y")[r])
                row.push_back(static_cast<float>(v));
            spec.mValues.push_back(row);
        }
        const std::string strPath = mFolder.Path("parameters.dkp");
        MakeProjectFile(strPath, [&](KRXProject& project) { AddDataSet(project, 1, spec); });
        // A failure here ends SetUp, and GoogleTest then skips the test body but still runs
        // TearDown, which therefore has to cope with members that were never filled.
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        // A plain pointer to the object behind the handle, used to reach functions that the C
        // interface does not offer. It must not be used once the project is closed.
        mpProject = KRHandleBase::Find<KRProject>(mhProject);
        // The order of these four calls fixes the model numbers. A model fitted before or between
        // them would shift the later ones, and the number check in Fit would fail.
        Fit(kPCA, ModelTypeE::PCA_X, 2);
        Fit(kPLS, ModelTypeE::PLS, 2);
        Fit(kO2PLS, ModelTypeE::O2PLS, 1);
        Fit(kOPLS, ModelTypeE::OPLS, 1);
        // These are the expected values, kept apart from the data file read above. Reading them
        // last means a missing file leaves mVars empty, and the first at() in a test that needs it
        // throws.
        mVars = ReadBlocks("linnerud_vars.txt");
    }

    void TearDown() override
    {
        // A slot that a test never filled is still null and is skipped. The loop runs over the
        // addresses of the members because the clearing function takes the slot, not the handle.
        for (KR_VectorData* p : {&mhTable, &mhOther})
            if (*p)
                KR_ClearVectorData(p);
        if (mhComponents)
            KR_ClearIntVector(&mhComponents);
        KR_CloseProject(&mhProject);
    }

    // PCA: the three X variables, A components. PLS: X on Y, A components.
    // O2PLS: A predictive, one X-side and one Y-side orthogonal component.
    // OPLS: A predictive and one X-side orthogonal component.
    // nTerms > 0 keeps the first nTerms terms of the default workset only
    // (4: Weight the one Y term).
    void Fit(int iModel, int eType, int A, int nTerms = 0)
    {
        // Fit goes through these steps: a default workset over data set 1, removal of unwanted
        // terms, the data pipe for the model type, saving the workset as a model, then fitting the
        // model object and recording its handle. The data set number matches the one SetUp passes
        // to AddDataSet.
        KRWorksetClass workset(mpProject, std::vector<int>{1});
        WorksetSpec& w = workset.GetWorkset();
        w.MakeDefaultWorkset(true);
        // For a PCA the argument nTerms is overridden: the three responses stand last in the
        // default workset, so keeping three terms leaves Chins, Situps and Jumps.
        if (eType == ModelTypeE::PCA_X)
            nTerms = 3;
        if (nTerms > 0) {
            // Terms are removed from the last position down, so the positions still to be visited
            // do not move. With six terms and nTerms 4, term 6 goes first and then term 5, which
            // leaves the three X variables and Weight.
            for (int k = w.SizeTerms(); k > nTerms; --k)
                ASSERT_TRUE(w.RemoveTerm(k));
        }
        std::shared_ptr<PSData> pData;
        const auto pPipe = w.GetPipe(&pData, 0, eType, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->GetProject().SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, "", "",
                                                        static_cast<unsigned int>(eType), false, 0));
        // Saving gives the workset its model number. Checking it here catches a wrong fitting
        // order at once, before it can appear as mismatched names such as "M2" for "M3" in some
        // later test.
        ASSERT_EQ(w.GetModelNumber(), iModel);
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, iModel, &hModel), KR_OK) << LastError();
        const auto pModel = KRHandleBase::Find<KRModel>(hModel)->GetModel();
        // Both the O2PLS and the OPLS type end up as an NCO2PLSModel and are fitted in one call: A
        // predictive components, one X-side orthogonal component, and one Y-side orthogonal
        // component for O2PLS but none for OPLS. The tests on missing Y-side components depend on
        // that zero.
        if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel)) {
            ASSERT_TRUE(pO2PLS->TryFit(nullptr, A, 1, eType == ModelTypeE::O2PLS ? 1 : 0, 0, 0));
        } else {
            // PCA and PLS models grow by one component per call. The cast to a reference throws
            // std::bad_cast for any other class, so an unexpected model type can't slip through.
            // The ASSERT inside the loop makes sure the model really has A components when Fit
            // returns.
            auto& model = dynamic_cast<OnionModel&>(*pModel);
            for (int a = 1; a <= A; ++a)
                ASSERT_TRUE(model.NextComponent(nullptr, true, true));
        }
        // The components were added on the model object itself, so the project is told afterwards
        // that the model's component count is different.
        mpProject->GetProject().ComponentsChanged(iModel);
        // The handle is recorded as the last step. A Fit stopped by an ASSERT leaves no entry, and
        // reading the map with [] would then yield a null handle while at() would throw.
        mModels[iModel] = hModel;
    }

    // Fills the fixture's one list and returns its address, so a result is valid until the next
    // call of this function and two lists can't be used side by side. The case tables below call
    // it inside their lambdas, when the case runs; calling it while the table is built would leave
    // every case with the last list. Positions in the vector count from 1.
    KR_IntVector* Components(const std::vector<int>& values)
    {
        if (mhComponents)
            KR_ClearIntVector(&mhComponents);
        EXPECT_EQ(KR_InitIntVector(&mhComponents, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(mhComponents, static_cast<int>(i) + 1, values[i]), KR_OK);
        return &mhComponents;
    }

    // Result vector c (0-based) of the table equals the reference row, up to
    // its sign when bSign.
    static void ExpectVector(const TableView& t, std::size_t c, const std::vector<double>& ref, bool bSign, double rtol,
                             const std::string& what)
    {
        // The table is indexed by item first and vector second, while the reference row holds one
        // vector. The size has to agree before anything is indexed. This ASSERT leaves only the
        // helper, so the calling test goes on with its next check.
        ASSERT_EQ(t.mValues.size(), ref.size()) << what;
        // The tolerance is relative to the largest reference value of the vector, not to each
        // item: with a largest value of 0.8 and rtol 1e-4 each item may differ by 8e-5. Items
        // close to zero are thus not held to an impossible precision. A reference of zeros alone
        // gives a tolerance of zero.
        double scale = 0.0, same = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            scale = std::max(scale, std::fabs(ref[i]));
            same += t.mValues[i][c] * ref[i];
        }
        // One sign is chosen for the whole vector from its scalar product with the reference. A
        // reference {0.6, -0.8} against a result {-0.6, 0.8} gives -1, so the reference is negated
        // and matches. A vector with a single item of the wrong sign still fails.
        const double sign = bSign && same < 0 ? -1.0 : 1.0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(t.mValues[i][c], sign * ref[i], rtol * scale) << what << " item " << i + 1;
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KRProject* mpProject = nullptr;
    // Keyed by model number. Tests that fit a further model add it under 5.
    std::map<int, KR_Model> mModels;
    // Two slots, so that a test can hold a result and the table it is compared with at the same
    // time. Either may be passed again while it holds a table: a successful call replaces that
    // table and its old handle becomes invalid.
    KR_VectorData mhTable = nullptr, mhOther = nullptr;
    KR_IntVector mhComponents = nullptr;
    // Block name to rows. In a block with a vector per component or per Y term, row 0 belongs to
    // component or term 1.
    std::map<std::string, std::vector<std::vector<double>>> mVars;
};
} // namespace

// The loadings and weights are compared with the reference up to sign, the coefficients with their
// sign. The confidence interval is rebuilt from two other results, the standard error and its
// degrees of freedom, so an error in the interval shows up separately from one in the
// coefficients.
TEST_F(ModelParameters, LoadingsWeightsAndCoefficientsEqualScikitLearn)
{
    const KR_Model h = mModels[kPLS];
    struct Case
    {
        const char* szRef;
        const char* szLabel;
        std::function<KR_ErrorCode(KR_VectorData*)> call;
    };
    // p, w and w* are asked for with the reconstruct switch at Default, No and Yes in turn, yet
    // each is compared with the same kind of plain reference vector. The null list stands for all
    // components, hence two vectors per case.
    const std::vector<Case> cases{
        {"p", "p", [&](KR_VectorData* p) { return KR_GetP(h, nullptr, KR_Reconstruct_Default, p); }},
        {"w", "w", [&](KR_VectorData* p) { return KR_GetW(h, nullptr, KR_Reconstruct_No, p); }},
        {"wstar", "w*", [&](KR_VectorData* p) { return KR_GetWStar(h, nullptr, KR_Reconstruct_Yes, p); }},
        {"c", "c", [&](KR_VectorData* p) { return KR_GetC(h, nullptr, p); }},
        {"pcorr", "p(corr)", [&](KR_VectorData* p) { return KR_GetPCorrelation(h, nullptr, p); }},
        {"ccorr", "c(corr)", [&](KR_VectorData* p) { return KR_GetCCorrelation(h, nullptr, p); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(&mhTable), KR_OK) << c.szRef << ": " << LastError();
        const TableView t = ReadTable(mhTable);
        const std::string label = std::string("M2.") + c.szLabel;
        EXPECT_EQ(t.mColumnNames, (std::vector<std::string>{label + "[1]", label + "[2]"}));
        // The direction of a component is arbitrary: negating its weights, loadings and scores
        // together describes the same model. Each component may therefore have its own sign, which
        // is why ExpectVector is called once per component with the sign left free.
        for (std::size_t a = 0; a < 2; ++a)
            ExpectVector(t, a, mVars.at(c.szRef)[a], true, 1e-4, c.szRef);
    }
    // CS coefficients: the constant (offset times weight), then x_rotations_ @ y_loadings_.T.
    ASSERT_EQ(
        KR_GetCoefficientsCS(h, 2, Components({2}), KR_Reconstruct_Default, KR_ResolveHierachical_Default, &mhTable),
        KR_OK)
        << LastError();
    const TableView cs = ReadTable(mhTable);
    EXPECT_EQ(cs.mColumnNames, std::vector<std::string>{"M2.CoeffCS[2](Waist)"});
    // One item for the constant and one for each of the three X variables. The size is asserted
    // first because the names are read by index next.
    ASSERT_EQ(cs.mRowNames.size(), 4u);
    EXPECT_EQ(cs.mRowNames[0], "$constant");
    EXPECT_EQ(cs.mRowNames[3], "Jumps");
    // The constant of scaled and centred coefficients is the response's mean in scaled units. With
    // a mean of 36 and a standard deviation of 3 it would be 12. Index 1 is Waist, the Y term 2 of
    // the call above.
    const double constant = mVars.at("ymean")[0][1] / mVars.at("ysd")[0][1];
    const auto& b = mVars.at("coefcs_2")[1];
    // The sign is not left free here. A coefficient is a product of an X-side and a Y-side vector
    // of the same component, so a flipped component cancels out.
    ExpectVector(cs, 0, {constant, b[0], b[1], b[2]}, false, 1e-4, "CoeffCS");
    // Raw coefficients: coef_ with the constant for uncentred X.
    ASSERT_EQ(KR_GetCoefficients(h, 2, nullptr, KR_Reconstruct_No, &mhTable), KR_OK) << LastError();
    const TableView raw = ReadTable(mhTable);
    // Without a list the call gives one vector for each of the three responses, in model order, so
    // y can index both the table and the reference rows.
    ASSERT_EQ(raw.mColumnNames.size(), 3u);
    for (std::size_t y = 0; y < 3; ++y) {
        const auto& r = mVars.at("coefraw")[y];
        ExpectVector(raw, y, {mVars.at("rawintercept")[0][y], r[0], r[1], r[2]}, false, 1e-4, "Coeff");
    }
    // The interval: scipy's t for the reported degrees of freedom times the
    // jack-knife error of the rounds.
    float df = 0.0f;
    ASSERT_EQ(KR_GetCoefficientsCScvSEDF(h, 2, &df), KR_OK);
    // The value picks an entry of the reference list two steps below, where entry 0 belongs to one
    // degree of freedom. With df below 1 the unsigned index would wrap round; with df 6 it reads
    // entry 5.
    ASSERT_GE(df, 1.0f);
    ASSERT_EQ(KR_GetCoefficientsCScvSE(h, 2, 1, KR_Reconstruct_No, &mhOther), KR_OK) << LastError();
    const TableView se = ReadTable(mhOther);
    ASSERT_EQ(KR_GetCoefficientsCSCI(h, 2, Components({1}), KR_Reconstruct_No, &mhTable), KR_OK) << LastError();
    const double t = mVars.at("t95")[0].at(static_cast<std::size_t>(df) - 1);
    std::vector<double> expected;
    // The error table has the same items as the interval, the constant included, so no shift
    // between the two is needed.
    for (const auto& row : se.mValues)
        expected.push_back(t * row[0]);
    ExpectVector(ReadTable(mhTable), 0, expected, false, 1e-4, "CoeffCSCI");

    // The interval takes the model's confidence level, which a host sets,
    // not the probability level of its critical limits.
    ASSERT_EQ(KR_SetModelConfidenceLevel(h, 0.5f), KR_OK);
    // The two levels are set far apart on purpose. An interval that took the significance level
    // would use the quantile for 0.01 and come out several times wider than the expected one.
    ASSERT_EQ(KR_SetModelSignificanceLevel(h, 0.01f), KR_OK);
    ASSERT_EQ(KR_GetCoefficientsCSCI(h, 2, Components({1}), KR_Reconstruct_No, &mhTable), KR_OK) << LastError();
    // The interval is two-sided, so half of the remaining probability lies on each side: at a
    // level of 0.5 the quantile is taken at 1 - 0.5 / 2 = 0.75. With 6 degrees of freedom that is
    // about 0.718.
    const double tHalf =
        boost::math::quantile(boost::math::students_t(static_cast<double>(df)), 1.0 - (1.0 - 0.5) / 2.0);
    expected.clear();
    // The standard errors read earlier are used again, as they do not depend on the confidence
    // level; the t value is the one factor that has changed.
    for (const auto& row : se.mValues)
        expected.push_back(tHalf * row[0]);
    ExpectVector(ReadTable(mhTable), 0, expected, false, 1e-4, "CoeffCSCI at 0.5");
}

// Each listed Y position gives a result vector, in the caller's order, a
// position listed again its vector again; no list gives every Y term once.
// The rotated coefficients need a coefficient matrix whose cross product
// can be inverted: a PLS model of one Y term.
TEST_F(ModelParameters, CoefficientsGiveAVectorForEachListedYPositionRepeatsIncluded)
{
    // The next free number after the four models of SetUp. Keeping four terms leaves Weight as the
    // single response, which the rotated coefficients need.
    constexpr int kOneY = 5;
    Fit(kOneY, ModelTypeE::PLS, 2, 4);
    using Call = std::function<KR_ErrorCode(KR_Model, KR_IntVector*, KR_VectorData*)>;
    using Plain = KR_ErrorCode (*)(KR_Model, int, KR_IntVector*, KR_TriStateReconstructState, KR_VectorData*);
    // Component 2 of the PLS model, unreconstructed.
    const auto plain = [](Plain fn) -> Call {
        // Wraps a C function of the common signature in the shape the case table wants. The
        // function pointer is captured by value, because the returned object is called long after
        // this lambda has ended.
        return [fn](KR_Model h, KR_IntVector* pY, KR_VectorData* p) { return fn(h, 2, pY, KR_Reconstruct_No, p); };
    };
    struct Case
    {
        const char* szWhat;
        int iModel;
        Call call;
        // The Y lists to try, each one a separate call. They have to fit the model of the case: a
        // model with one response can only repeat position 1.
        std::vector<std::vector<int>> selections;
    };
    // A position repeated at once, a changed order with a repeat at a distance, and the full list
    // in model order. The last one must give the same as no list at all.
    const std::vector<std::vector<int>> threeY{{2, 2}, {3, 1, 3}, {1, 2, 3}};
    const std::vector<Case> cases{
        {"Coeff", kPLS, plain(KR_GetCoefficients), threeY},
        {"CoeffC", kPLS, plain(KR_GetCoefficientsCenterd), threeY},
        {"CoeffMLR", kPLS, plain(KR_GetCoefficientsMLR), threeY},
        {"CoeffCSCI", kPLS, plain(KR_GetCoefficientsCSCI), threeY},
        {"CoeffCS", kPLS,
         [](KR_Model h, KR_IntVector* pY, KR_VectorData* p) {
             return KR_GetCoefficientsCS(h, 1, pY, KR_Reconstruct_No, KR_ResolveHierachical_Yes, p);
         },
         threeY},
        {"CoeffCS O2PLS", kO2PLS,
         [](KR_Model h, KR_IntVector* pY, KR_VectorData* p) {
             return KR_GetCoefficientsCS(h, 1, pY, KR_Reconstruct_No, KR_ResolveHierachical_No, p);
         },
         threeY},
        {"CoeffRot",
         kOneY,
         [](KR_Model h, KR_IntVector* pY, KR_VectorData* p) {
             return KR_GetCoefficientsRotated(h, 2, pY, KR_Reconstruct_No, KR_CoefficientsRotated_CenteredScaled, p);
         },
         {{1, 1}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        const KR_Model h = mModels.at(c.iModel);
        // The call without a list is the yardstick: its vector y - 1 belongs to Y position y. For
        // the selection {3, 1, 3} the expected vectors are therefore its columns 2, 0 and 2.
        ASSERT_EQ(c.call(h, nullptr, &mhOther), KR_OK) << c.szWhat << ": " << LastError();
        const TableView all = ReadTable(mhOther);
        ASSERT_FALSE(all.mValues.empty()) << c.szWhat;
        for (const std::vector<int>& selection : c.selections) {
            const std::string strWhat = c.szWhat + std::string(" {") + std::to_string(selection[0]) + "...} of " +
                                        std::to_string(selection.size());
            ASSERT_EQ(c.call(h, Components(selection), &mhTable), KR_OK) << strWhat << ": " << LastError();
            const TableView t = ReadTable(mhTable);
            std::vector<std::string> names;
            // Names are picked from the full result in the same way as the values below, so a
            // vector with the right numbers under another term's name fails too.
            for (const int y : selection)
                names.push_back(all.mColumnNames.at(static_cast<std::size_t>(y - 1)));
            EXPECT_EQ(t.mColumnNames, names) << strWhat;
            EXPECT_EQ(t.mRowNames, all.mRowNames) << strWhat;
            ASSERT_EQ(t.mValues.size(), all.mValues.size()) << strWhat;
            for (std::size_t k = 0; k < t.mValues.size(); ++k) {
                // Every item must have one value per listed position. This is asserted for each
                // row before the loop indexes it.
                ASSERT_EQ(t.mValues[k].size(), selection.size()) << strWhat;
                // Values are compared for equality, without a tolerance. Selecting or repeating a
                // response must not change a single bit of its coefficients.
                for (std::size_t i = 0; i < selection.size(); ++i)
                    EXPECT_EQ(t.mValues[k][i], all.mValues[k].at(static_cast<std::size_t>(selection[i] - 1)))
                        << strWhat << " item " << k + 1 << " vector " << i + 1;
            }
        }
    }
    // A repeated position is still checked against the Y terms.
    EXPECT_EQ(KR_GetCoefficients(mModels[kPLS], 2, Components({2, 2, 4}), KR_Reconstruct_No, &mhTable),
              KR_E_INVALID_PARAMETER);
    // The first two entries are valid and the third is not, so the whole request is refused and
    // the text names the offending term. The last-error text consists of the reason, a colon and
    // the function that was called.
    EXPECT_EQ(LastError(),
              "The request is for column term 4, but the model has only 3 column terms:In KR_GetCoefficients()");
}

// The intervals take the Student t of the confidence level a host sets: 0
// for a level outside [0, 1], so every cell is zero; none for a level of 1,
// whose interval has no finite width, so every cell is missing.
TEST_F(ModelParameters, IntervalsAreZeroForALevelOutsideTheRangeAndMissingAtOne)
{
    const KR_Model h = mModels[kPLS];
    struct Level
    {
        float fLevel;
        double dCell;
    };
    // The cells follow from the t value. Levels of 1.5 and -0.2 give t = 0 and so zero widths. A
    // level of 1 asks for the quantile at probability 1, which is infinite, and the cells take the
    // missing value -99.
    for (const Level& l : {Level{1.5f, 0.0}, Level{-0.2f, 0.0}, Level{1.0f, -99.0}}) {
        SCOPED_TRACE(l.fLevel);
        // Setting a level outside the range succeeds; the effect is visible in the intervals
        // alone. A check added to the setter would make this line fail.
        ASSERT_EQ(KR_SetModelConfidenceLevel(h, l.fLevel), KR_OK) << LastError();
        ASSERT_EQ(KR_GetVIPCI(h, 2, KR_Reconstruct_No, &mhTable), KR_OK) << LastError();
        ASSERT_EQ(KR_GetCoefficientsCSCI(h, 2, Components({1, 2}), KR_Reconstruct_No, &mhOther), KR_OK) << LastError();
        // Both interval functions must react in the same way, so the VIP interval and the
        // coefficient interval are held in the two slots and go through the same checks.
        for (const KR_VectorData hInterval : {mhTable, mhOther}) {
            const TableView interval = ReadTable(hInterval);
            // Without these two checks an empty table would pass, since the loops would have
            // nothing to compare.
            ASSERT_FALSE(interval.mValues.empty());
            for (const auto& row : interval.mValues) {
                ASSERT_FALSE(row.empty());
                for (const double v : row)
                    EXPECT_EQ(v, l.dCell);
            }
        }
    }
}

// A model fitted by the O2PLS method has one total VIP per round: asked
// for an earlier component, the accessors give the rounds, their error and
// interval of the full model, named with the component asked for.
TEST_F(ModelParameters, O2PLSVipRoundsOfAnEarlierComponentAreThoseOfTheFullModel)
{
    // A model with two predictive components is needed, since the O2PLS model of SetUp has a
    // single one and so no earlier component to ask for.
    constexpr int kTwo = 5;
    Fit(kTwo, ModelTypeE::O2PLS, 2);
    // The count read here is that of the predictive components. The orthogonal ones that Fit adds
    // are not part of it.
    ASSERT_EQ(KRHandleBase::Find<KRModel>(mModels[kTwo])->GetModel()->GetComponents(), 2);
    // The accessor is called directly because the C functions refuse such a request: for this
    // family they offer the vector for the last predictive component only.
    const GetProjectData accessor(mpProject->GetProject());
    using Getter = std::function<std::unique_ptr<ProjectData>(int)>;
    struct Case
    {
        Getter get;
        std::string name;
    };
    const std::vector<Case> cases{
        {[&](int c) { return accessor.GetVIPcv(kTwo, c, nullptr, TriState::No); }, "M5.VIP[1]cv[1]"},
        {[&](int c) { return accessor.GetVIPcvSE(kTwo, c, TriState::No); }, "M5.VIP[1]cvSE"},
        {[&](int c) { return accessor.GetVIPCI(kTwo, c, TriState::No); }, "M5.VIPCI[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Component 2 is the full model. The result for component 1 has to carry the same numbers,
        // while its name still says 1.
        const auto pFull = c.get(2);
        const auto pFirst = c.get(1);
        EXPECT_EQ(pFirst->mRowIDs.GetName(1, 1), c.name);
        // At least one row is needed, or the comparison below would pass on two empty tables.
        ASSERT_GE(pFull->mData.SizeRows(), 1);
        ASSERT_EQ(pFirst->mData.SizeRows(), pFull->mData.SizeRows());
        ASSERT_EQ(pFirst->mData.SizeColumns(), pFull->mData.SizeColumns());
        for (int r = 1; r <= pFull->mData.SizeRows(); ++r)
            for (int k = 1; k <= pFull->mData.SizeColumns(); ++k) {
                // Two missing cells would be equal as well, so the full model's cell is first
                // shown to hold a real value. Rows and columns of these tables count from 1.
                EXPECT_NE(pFull->mData[r][k], -99.0f) << r << "," << k;
                EXPECT_EQ(pFirst->mData[r][k], pFull->mData[r][k]) << r << "," << k;
            }
    }
}

// The vectors are checked for name, length and the absence of missing values, not against outside
// numbers. Two relations between results are checked on the values: q(corr) against c(corr), and
// the second half of pq against q.
TEST_F(ModelParameters, OrthogonalAndJoinedVectorsOfOPLSFamilyModels)
{
    const KR_Model hO2 = mModels[kO2PLS], hOPLS = mModels[kOPLS];
    struct Case
    {
        const char* szWhat;
        std::function<KR_ErrorCode(KR_VectorData*)> call;
        // The expected vector names. They are called rows because a vector is a row in the
        // library's own tables; in the table handed to a host the same vector is a column.
        std::vector<std::string> rows;
        // The length of a vector: 3 for one side of the model and 6 where the X side and the Y
        // side are joined, as 3 X variables plus 3 responses.
        std::size_t nItems;
    };
    const std::vector<Case> cases{
        {"po", [&](KR_VectorData* p) { return KR_GetPo(hO2, nullptr, KR_Reconstruct_No, p); }, {"M3.po[1]"}, 3},
        {"po(corr)", [&](KR_VectorData* p) { return KR_GetPoCorrelation(hOPLS, nullptr, p); }, {"M4.po(corr)[1]"}, 3},
        {"wo", [&](KR_VectorData* p) { return KR_GetWo(hO2, nullptr, KR_Reconstruct_No, p); }, {"M3.wo[1]"}, 3},
        {"co", [&](KR_VectorData* p) { return KR_GetCo(hO2, nullptr, p); }, {"M3.co[1]"}, 3},
        {"qo", [&](KR_VectorData* p) { return KR_GetQo(hO2, nullptr, p); }, {"M3.qo[1]"}, 3},
        {"q", [&](KR_VectorData* p) { return KR_GetQ(hO2, nullptr, p); }, {"M3.q[1]"}, 3},
        {"q(corr)", [&](KR_VectorData* p) { return KR_GetQCorrelation(hOPLS, nullptr, p); }, {"M4.q(corr)[1]"}, 3},
        {"poso", [&](KR_VectorData* p) { return KR_GetPoSo(hO2, nullptr, KR_Reconstruct_No, p); }, {"M3.poso[1]"}, 6},
        {"poso(corr)", [&](KR_VectorData* p) { return KR_GetPoSoCorr(hO2, nullptr, p); }, {"M3.poso(corr)[1]"}, 6},
        {"pq", [&](KR_VectorData* p) { return KR_GetPq(hO2, nullptr, KR_Reconstruct_No, p); }, {"M3.pq[1]"}, 6},
        {"pq(corr)", [&](KR_VectorData* p) { return KR_GetPqCorr(hOPLS, nullptr, p); }, {"M4.pq(corr)[1]"}, 6},
        {"pc", [&](KR_VectorData* p) { return KR_GetPc(hO2, nullptr, KR_Reconstruct_No, p); }, {"M3.pc[1]"}, 6},
        {"w*c", [&](KR_VectorData* p) { return KR_GetWStarC(hOPLS, nullptr, KR_Reconstruct_No, p); }, {"M4.w*c[1]"}, 6},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(&mhTable), KR_OK) << c.szWhat << ": " << LastError();
        const TableView t = ReadTable(mhTable);
        EXPECT_EQ(t.mColumnNames, c.rows) << c.szWhat;
        EXPECT_EQ(t.mValues.size(), c.nItems) << c.szWhat;
        // -99 marks a missing value. Finding none shows that the orthogonal component was really
        // computed for every variable.
        for (const auto& row : t.mValues)
            EXPECT_NE(row[0], -99.0f) << c.szWhat;
    }
    // q(corr) is c(corr) under another name.
    ASSERT_EQ(KR_GetQCorrelation(hO2, nullptr, &mhTable), KR_OK);
    ASSERT_EQ(KR_GetCCorrelation(hO2, nullptr, &mhOther), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mValues, ReadTable(mhOther).mValues);
    // pq joins p and the rotated q of the same component.
    ASSERT_EQ(KR_GetPq(hO2, nullptr, KR_Reconstruct_No, &mhTable), KR_OK);
    ASSERT_EQ(KR_GetQ(hO2, nullptr, &mhOther), KR_OK);
    const TableView pq = ReadTable(mhTable), q = ReadTable(mhOther);
    // The X part fills items 0 to 2, so item 3 + i of the joined vector is item i of q. Equality
    // shows that pq takes the same rotated q and does not compute one of its own.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(pq.mValues[3 + i][0], q.mValues[i][0]);
    // Coefficients of OPLS-family models: the last predictive component only.
    EXPECT_EQ(KR_GetCoefficientsCS(hO2, 1, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, &mhTable), KR_OK)
        << LastError();
    // Without a list the first vector belongs to the first response, Weight, and the number in
    // brackets is the predictive component.
    EXPECT_EQ(ReadTable(mhTable).mColumnNames[0], "M3.CoeffCS[1](Weight)");
}

// The slot first gets a valid table, and then each refused call must return its code, leave its
// text as the last error and keep the slot as it was. Many cases are wrong in more than one way;
// the code that comes back shows which check runs first. At the end a successful call shows that
// the slot does get replaced.
TEST_F(ModelParameters, ChecksReturnTheirCodesInOrderAndLeaveTheResultAlone)
{
    const KR_Model hPCA = mModels[kPCA], hPLS = mModels[kPLS], hO2 = mModels[kO2PLS], hOPLS = mModels[kOPLS];
    ASSERT_EQ(KR_GetP(hPCA, nullptr, KR_Reconstruct_No, &mhTable), KR_OK);
    // A copy of the handle to compare with. A call that cleared the slot or wrote a new table
    // before failing would be caught by it.
    const KR_VectorData hKept = mhTable;
    // A recognisable start value for the functions that write a float. It must still be there
    // after all the refused calls.
    float f = 3.0f;
    // A value that is not null but was never handed out as a handle. It is the address of a real
    // variable, and the call has to recognise that no list belongs to it.
    KR_IntVector hStale = reinterpret_cast<KR_IntVector>(&f);
    struct Case
    {
        // The call sits in a lambda so that the component list of a case is filled at the moment
        // the case runs, as all cases share one list.
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    const std::string noY = "This vector is only valid if the model has Y side components";
    // The cases show this order of checks: the model handle, the kind of model, the components,
    // the Y or X term, and the result slot. KR_GetPc on the PCA model with component 9 reports the
    // kind, for instance, not the component.
    const std::vector<Case> cases{
        // X loadings.
        {[&] { return KR_GetP(nullptr, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetP()"},
        {[&] { return KR_GetP(hPCA, Components({0}), KR_Reconstruct_No, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetP()"},
        {[&] {
             // Component 1 exists and 3 does not, as the PCA model has two. One bad entry refuses
             // the whole list; the valid part is not delivered.
             return KR_GetP(hPCA, Components({1, 3}), KR_Reconstruct_No, &mhTable);
         },
         KR_E_INVALID_COMPONENT, "Invalid value in components.:In KR_GetP()"},
        {[&] { return KR_GetP(hPCA, &hStale, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_HANDLE, ":In KR_GetP()"},
        {[&] { return KR_GetP(hPCA, nullptr, KR_Reconstruct_No, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetP()"},
        {[&] { return KR_GetPCorrelation(hPCA, Components({-1}), &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetPCorrelation()"},
        // The kind test comes before the components.
        {[&] { return KR_GetPc(hPCA, Components({9}), KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetPc()"},
        {[&] { return KR_GetPcCorr(hPCA, nullptr, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetPcCorr()"},
        {[&] { return KR_GetPcvSEDF(hPCA, 0, &f); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetPcvSEDF()"},
        {[&] { return KR_GetPcvSEDF(hPCA, 1, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetPcvSEDF()"},
        // Coefficients.
        {[&] { return KR_GetCoefficients(hPCA, 1, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetCoefficients()"},
        {[&] { return KR_GetCoefficientsCS(hPLS, 0, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, &mhTable); },
         KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.:In KR_GetCoefficientsCS()"},
        {[&] { return KR_GetCoefficientsMLR(hPLS, 3, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetCoefficientsMLR()"},
        {[&] { return KR_GetCoefficientsCenterd(hPLS, 2, Components({4}), KR_Reconstruct_No, &mhTable); },
         KR_E_INVALID_PARAMETER,
         "The request is for column term 4, but the model has only 3 column terms:In KR_GetCoefficientsCenterd()"},
        {[&] {
             // The O2PLS model has one predictive component. Asking for component 2 gets the code
             // for "last component only" here, where a PLS model asked for a component beyond its
             // last gets the code for an invalid component.
             return KR_GetCoefficientsRotated(hO2, 2, nullptr, KR_Reconstruct_No, KR_CoefficientsRotated_MLR, &mhTable);
         },
         KR_E_ONLY_LAST_COMPONENT,
         "For an O2PLS model, this vector is only available for the last predictive component.:In "
         "KR_GetCoefficientsRotated()"},
        {[&] { return KR_GetCoefficientsCScv(hPLS, 2, 0, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_PARAMETER,
         "The request is for column term 0, but the model has only 3 column terms:In KR_GetCoefficientsCScv()"},
        {[&] { return KR_GetCoefficientsCScvSE(hPLS, 2, 4, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_PARAMETER,
         "The request is for column term 4, but the model has only 3 column terms:In KR_GetCoefficientsCScvSE()"},
        {[&] { return KR_GetCoefficientsCScvSEDF(hPCA, 1, &f); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetCoefficientsCScvSEDF()"},
        // Y weights and Y loadings.
        {[&] { return KR_GetC(hPCA, nullptr, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetC()"},
        {[&] { return KR_GetCCorrelation(hPLS, Components({3}), &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetCCorrelation()"},
        {[&] { return KR_GetCcvStdDevDF(hPLS, 3, &f); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetCcvStdDevDF()"},
        {[&] { return KR_GetCo(hPLS, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetCo()"},
        {[&] { return KR_GetCo(hOPLS, nullptr, &mhTable); }, KR_E_NO_Y_SIDE_COMPONENTS, noY + ":In KR_GetCo()"},
        {[&] { return KR_GetCo(hO2, Components({2}), &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetCo()"},
        {[&] { return KR_GetQ(hPLS, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetQ()"},
        {[&] { return KR_GetQCorrelation(hO2, Components({0}), &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetQCorrelation()"},
        {[&] { return KR_GetQo(hOPLS, nullptr, &mhTable); }, KR_E_NO_Y_SIDE_COMPONENTS, noY + ":In KR_GetQo()"},
        // Orthogonal X loadings and weights.
        {[&] { return KR_GetPo(hPLS, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetPo()"},
        {[&] { return KR_GetPo(hO2, Components({2}), KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetPo()"},
        {[&] { return KR_GetPoCorrelation(hPCA, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetPoCorrelation()"},
        {[&] { return KR_GetPoSo(hO2, Components({0}), KR_Reconstruct_No, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetPoSo()"},
        {[&] { return KR_GetPoSoCorr(hPLS, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetPoSoCorr()"},
        {[&] { return KR_GetWo(hPLS, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetWo()"},
        {[&] { return KR_GetPq(hPLS, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetPq()"},
        {[&] { return KR_GetPqCorr(hO2, Components({2}), &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetPqCorr()"},
        // X weights and W*.
        {[&] { return KR_GetW(hPCA, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetW()"},
        {[&] { return KR_GetWcvSEDF(hPCA, 1, &f); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetWcvSEDF()"},
        {[&] {
             // The zero stands second in the list, after a valid entry, and still gets its own
             // code. Every entry is examined, not just the first.
             return KR_GetWStar(hPLS, Components({2, 0}), KR_Reconstruct_No, &mhTable);
         },
         KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.:In KR_GetWStar()"},
        {[&] { return KR_GetWStarC(hPCA, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetWStarC()"},
        {[&] { return KR_GetWStarcvSEDF(hPLS, 3, &f); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetWStarcvSEDF()"},
    };
    // The last error is read right after each call, before any other call of the interface could
    // replace it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.lastError;
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
    // An unchanged slot would not be enough if the table behind it had been released, so the
    // handle itself must still be valid.
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_EQ(f, 3.0f) << "the degrees of freedom are written on success only";
    EXPECT_EQ(KR_GetPoSo(hPLS, nullptr, KR_Reconstruct_No, &mhTable), KR_E_NOT_OPLS_MODEL);

    // The sink reads a code-only failure with an empty detail.
    CaptureMessages();
    // The messages are captured anew first, so the last line belongs to this one call.
    EXPECT_EQ(KR_GetW(hPCA, nullptr, KR_Reconstruct_No, &mhTable), KR_E_NOT_PREDICTIVE_MODEL);
    ASSERT_FALSE(Lines().empty());
    // 18 is the number of the code for a model that is not predictive, as it appears in the
    // message. The search string ends after "Message: ", so the test fixes the text up to that
    // point and does not look at what may follow.
    EXPECT_NE(Lines().back().first.find("Returning from KR_GetW() with error code: 18 Message: "), std::string::npos);

    // A valid result handle in the slot is replaced; the list keeps order and repeats.
    ASSERT_EQ(KR_GetW(hPLS, Components({2, 1, 2}), KR_Reconstruct_No, &mhTable), KR_OK);
    // The old table was released when the new one took its place. hKept is a dead handle from here
    // on and must not be read.
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, (std::vector<std::string>{"M2.w[2]", "M2.w[1]", "M2.w[2]"}));
}

// Covers the results of the single cross-validation rounds, their standard errors, the VIP
// vectors, and the refusals of these functions. Successful calls are checked by the number of
// vectors and the first name; of the values, the VIP of the PLS model is compared with the
// reference.
TEST_F(ModelParameters, RoundsErrorsAndVipThroughTheirChecks)
{
    const KR_Model hPCA = mModels[kPCA], hPLS = mModels[kPLS], hO2 = mModels[kO2PLS], hOPLS = mModels[kOPLS];
    // The rounds each model's descriptor records.
    auto rounds = [&](int iModel) {
        // The number of rounds is read from each model, not written into the test, because it
        // decides how many vectors a per-round result has and the models need not agree on it.
        return static_cast<std::size_t>(mpProject->GetProject().GetModelInfo(iModel)->miCVRounds);
    };
    const std::size_t R = rounds(kPLS);
    // Successful calls: rows named per round, one error row, VIP names.
    struct Case
    {
        const char* szWhat;
        std::function<KR_ErrorCode(KR_VectorData*)> call;
        // The number of vectors expected: one per round for the round results, a single one for a
        // standard error or an interval, and one per component for the VIP of the PLS model. The
        // VIP of the O2PLS model is a single total, named "1+1+1" after its three component
        // counts.
        std::size_t nRows;
        std::string first;
    };
    const std::vector<Case> cases{
        {"Pcv", [&](KR_VectorData* p) { return KR_GetPcv(hPCA, 2, KR_Reconstruct_No, p); }, rounds(kPCA),
         "M1.p[2]cv[1]"},
        {"PcvSE", [&](KR_VectorData* p) { return KR_GetPcvSE(hPLS, 1, KR_Reconstruct_No, p); }, 1, "M2.p[1]cvSE"},
        {"PccvSE", [&](KR_VectorData* p) { return KR_GetPccvSE(hPLS, 2, KR_Reconstruct_No, p); }, 1, "M2.pc[2]cvSE"},
        {"Wcv", [&](KR_VectorData* p) { return KR_GetWcv(hPLS, 2, KR_Reconstruct_No, p); }, R, "M2.w[2]cv[1]"},
        {"WStarcv", [&](KR_VectorData* p) { return KR_GetWStarcv(hPLS, 1, KR_Reconstruct_No, p); }, R, "M2.w*[1]cv[1]"},
        {"WStarCcvSE", [&](KR_VectorData* p) { return KR_GetWStarCcvSE(hPLS, 2, KR_Reconstruct_No, p); }, 1,
         "M2.w*c[2]cvSE"},
        {"Ccv", [&](KR_VectorData* p) { return KR_GetCcv(hPLS, 1, p); }, R, "M2.c[1]cv[1]"},
        {"CcvSE", [&](KR_VectorData* p) { return KR_GetCcvSE(hO2, 1, p); }, 1, "M3.c[1]cvSE"},
        {"Qcv", [&](KR_VectorData* p) { return KR_GetQcv(hO2, 1, p); }, rounds(kO2PLS), "M3.q[1]cv[1]"},
        {"Pocv", [&](KR_VectorData* p) { return KR_GetPocv(hO2, 1, KR_Reconstruct_No, p); }, rounds(kO2PLS),
         "M3.po[1]cv[1]"},
        {"WocvSE", [&](KR_VectorData* p) { return KR_GetWocvSE(hOPLS, 1, KR_Reconstruct_No, p); }, 1, "M4.wo[1]cvSE"},
        {"VIP", [&](KR_VectorData* p) { return KR_GetVIP(hPLS, nullptr, KR_Reconstruct_No, p); }, 2, "M2.VIP[1]"},
        {"VIP O2PLS", [&](KR_VectorData* p) { return KR_GetVIP(hO2, nullptr, KR_Reconstruct_No, p); }, 1,
         "M3.VIP[1+1+1]"},
        {"VIPcv", [&](KR_VectorData* p) { return KR_GetVIPcv(hPLS, 2, KR_Reconstruct_No, p); }, R, "M2.VIP[2]cv[1]"},
        {"VIPCI", [&](KR_VectorData* p) { return KR_GetVIPCI(hPLS, 1, KR_Reconstruct_No, p); }, 1, "M2.VIPCI[1]"},
        {"VIPpred", [&](KR_VectorData* p) { return KR_GetVIPPredictive(hO2, KR_Reconstruct_No, p); }, 1, "M3.VIPpred"},
        {"VIPorth", [&](KR_VectorData* p) { return KR_GetVIPOrthogonal(hOPLS, KR_Reconstruct_No, p); }, 1,
         "M4.VIPorth"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(&mhTable), KR_OK) << c.szWhat << ": " << LastError();
        const TableView t = ReadTable(mhTable);
        ASSERT_EQ(t.mColumnNames.size(), c.nRows) << c.szWhat;
        // The size was asserted just before, so reading the first name is valid. It shows the
        // model, the component and, for round results, that counting starts at round 1.
        EXPECT_EQ(t.mColumnNames[0], c.first) << c.szWhat;
    }
    // VIP of the PLS model: squares summing to the term count.
    ASSERT_EQ(KR_GetVIP(hPLS, Components({2}), KR_Reconstruct_No, &mhTable), KR_OK);
    const TableView vip = ReadTable(mhTable);
    // Row 1 of the reference is component 2, the one asked for. The sign is compared as it is,
    // since VIP values are never negative.
    ExpectVector(vip, 0, mVars.at("vip")[1], false, 1e-4, "VIP");

    // The slot is filled with a valid table again, so the refusals below can be shown to leave it
    // alone.
    ASSERT_EQ(KR_GetP(hPCA, nullptr, KR_Reconstruct_No, &mhTable), KR_OK);
    const KR_VectorData hKept = mhTable;
    float f = 3.0f;
    struct Refusal
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    const std::string noY = "This vector is only valid if the model has Y side components";
    // The round functions use this text. KR_GetVIP says "For an OPLS model" in its place, so its
    // case spells the text out; the two are not interchangeable.
    const std::string last = "For an O2PLS model, this vector is only available for the last predictive component.";
    // As before, several cases combine two errors to fix the order: KR_GetPccvSE on the PCA model
    // with component 0 reports the kind of model. KR_GetVIPPredictive refuses PCA and PLS with
    // different codes, since the PLS model passes the predictive check and is turned down later,
    // with a text that names the model.
    const std::vector<Refusal> refusals{
        {[&] { return KR_GetPcv(hPCA, 0, KR_Reconstruct_No, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetPcv()"},
        {[&] { return KR_GetPcv(hPCA, 3, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetPcv()"},
        {[&] { return KR_GetPcvSE(nullptr, 1, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetPcvSE()"},
        {[&] { return KR_GetPccvSE(hPCA, 0, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetPccvSE()"},
        {[&] { return KR_GetPocv(hPLS, 1, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetPocv()"},
        {[&] { return KR_GetPocvSE(hO2, 2, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetPocvSE()"},
        {[&] { return KR_GetPqcvSE(hPLS, 1, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetPqcvSE()"},
        {[&] { return KR_GetCcv(hPCA, 1, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetCcv()"},
        {[&] { return KR_GetCcvSE(hPLS, 3, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetCcvSE()"},
        {[&] { return KR_GetCocv(hOPLS, 1, &mhTable); }, KR_E_NO_Y_SIDE_COMPONENTS, noY + ":In KR_GetCocv()"},
        {[&] { return KR_GetCocvSE(hO2, 0, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetCocvSE()"},
        {[&] { return KR_GetQcv(hPLS, 1, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetQcv()"},
        {[&] { return KR_GetQocv(hOPLS, 1, &mhTable); }, KR_E_NO_Y_SIDE_COMPONENTS, noY + ":In KR_GetQocv()"},
        {[&] { return KR_GetQocvSE(hPCA, 1, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetQocvSE()"},
        {[&] { return KR_GetWcv(hPCA, 1, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetWcv()"},
        {[&] { return KR_GetWocv(hPLS, 1, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetWocv()"},
        {[&] { return KR_GetWStarcvSE(hPLS, -1, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetWStarcvSE()"},
        {[&] { return KR_GetVIP(hPCA, nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetVIP()"},
        {[&] { return KR_GetVIP(hPLS, Components({3}), KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetVIP()"},
        {[&] { return KR_GetVIP(hO2, Components({2}), KR_Reconstruct_No, &mhTable); }, KR_E_ONLY_LAST_COMPONENT,
         "For an OPLS model, this vector is only available for the last predictive component.:In KR_GetVIP()"},
        {[&] { return KR_GetVIPCI(hO2, 0, KR_Reconstruct_No, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetVIPCI()"},
        {[&] { return KR_GetVIPcvSE(hOPLS, 2, KR_Reconstruct_No, &mhTable); }, KR_E_ONLY_LAST_COMPONENT,
         last + ":In KR_GetVIPcvSE()"},
        {[&] { return KR_GetVIPcv(hPLS, 3, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetVIPcv()"},
        {[&] { return KR_GetVIPPredictive(hPLS, KR_Reconstruct_No, &mhTable); }, KR_E_UNKNOWN_EXCEPTION,
         "Model 2 is not an OPLS model:In KR_GetVIPPredictive()"},
        {[&] { return KR_GetVIPOrthogonal(hPCA, KR_Reconstruct_No, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL,
         ":In KR_GetVIPOrthogonal()"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.call(), r.code) << r.lastError;
        EXPECT_EQ(LastError(), WithReason(r.code, r.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
    // The degrees of freedom of the errors: rounds - 1 for every valid component.
    ASSERT_EQ(KR_GetPcv(hPLS, 1, KR_Reconstruct_No, &mhTable), KR_OK);
    // A round result has one vector per round, so its vector count is the number of rounds to
    // compare with. With 7 rounds the expected degrees of freedom are 6.
    const float fRounds = static_cast<float>(ReadTable(mhTable).mColumnNames.size());
    // The four functions share one signature, which is what allows them to stand in one list of
    // plain function pointers.
    for (auto* fn : {KR_GetPcvSEDF, KR_GetWcvSEDF, KR_GetWStarcvSEDF, KR_GetCcvStdDevDF}) {
        for (int a = 1; a <= 2; ++a) {
            // Cleared before each call, so a value left by the previous function can't pass for
            // the answer of this one.
            f = 0.0f;
            EXPECT_EQ(fn(hPLS, a, &f), KR_OK);
            EXPECT_EQ(f, fRounds - 1.0f);
        }
    }
}

// The VIP lag profile is that of one component, checked as the interval's:
// after the kind, before the X term, so a bad component with a bad term
// gives the component's code; the OPLS family has its last predictive
// component only.
TEST_F(ModelParameters, VipLagChecksItsComponentBeforeTheTerm)
{
    const KR_Model hPCA = mModels[kPCA], hPLS = mModels[kPLS], hO2 = mModels[kO2PLS], hOPLS = mModels[kOPLS];
    // A valid table from another function is put into the slot. None of the refused calls may
    // replace or clear it.
    ASSERT_EQ(KR_GetP(hPCA, nullptr, KR_Reconstruct_No, &mhTable), KR_OK);
    const KR_VectorData hKept = mhTable;
    const std::string zero = "Component 0 is not valid for this vector.";
    const std::string outside = "Invalid value in components.";
    const std::string last = "For an O2PLS model, this vector is only available for the last predictive component.";
    const std::string term4 = "The request is for column term 4, but the model has only 3 column terms";
    struct Case
    {
        const char* szWhat;
        KR_Model hModel;
        int iComponent;
        int iXTerm;
        KR_ErrorCode code;
        std::string lastError;
    };
    // The pairs with a bad term matter most. Component 3 with term 4 on the PLS model gives the
    // component's code; component 2 with term 4 gets past that check and gives the term's code.
    // For the OPLS family a component beyond the last has a code of its own, while 0 keeps the
    // same code as for PLS.
    const std::vector<Case> cases{
        {"PCA", hPCA, 0, 0, KR_E_NOT_PREDICTIVE_MODEL, ""},
        {"PLS 0", hPLS, 0, 1, KR_E_COMPONENT_ZERO_INVALID, zero},
        {"PLS A+1", hPLS, 3, 1, KR_E_INVALID_COMPONENT, outside},
        {"PLS -1", hPLS, -1, 1, KR_E_INVALID_COMPONENT, outside},
        {"PLS A+1, bad term", hPLS, 3, 4, KR_E_INVALID_COMPONENT, outside},
        {"PLS 0, bad term", hPLS, 0, 0, KR_E_COMPONENT_ZERO_INVALID, zero},
        {"PLS bad term", hPLS, 2, 4, KR_E_INVALID_PARAMETER, term4},
        {"O2PLS 0", hO2, 0, 1, KR_E_COMPONENT_ZERO_INVALID, zero},
        {"O2PLS A+1", hO2, 2, 1, KR_E_ONLY_LAST_COMPONENT, last},
        {"O2PLS 0, bad term", hO2, 0, 0, KR_E_COMPONENT_ZERO_INVALID, zero},
        {"OPLS 0", hOPLS, 0, 1, KR_E_COMPONENT_ZERO_INVALID, zero},
        {"OPLS A+1, bad term", hOPLS, 2, 4, KR_E_ONLY_LAST_COMPONENT, last},
        {"OPLS bad term", hOPLS, 1, 4, KR_E_INVALID_PARAMETER, term4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KR_GetVIPLag(c.hModel, c.iComponent, c.iXTerm, &mhTable), c.code) << c.szWhat;
        // The function's name is added here for every case, so the table holds the bare reasons.
        // For the PCA case the reason is empty and the text starts with the colon.
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError + ":In KR_GetVIPLag()")) << c.szWhat;
        EXPECT_EQ(mhTable, hKept) << c.szWhat;
    }
    // The last predictive component of an O2PLS model: its VIP at the term.
    ASSERT_EQ(KR_GetVIPLag(hO2, 1, 1, &mhTable), KR_OK) << LastError();
    const TableView lag = ReadTable(mhTable);
    EXPECT_EQ(lag.mColumnNames, std::vector<std::string>{"M3.VIPLag[1+1+1](Chins)"});
    // Chins is in this model without lagged versions, so the profile shrinks to one value.
    ASSERT_EQ(lag.mValues.size(), 1u);
    ASSERT_EQ(KR_GetVIP(hO2, nullptr, KR_Reconstruct_No, &mhOther), KR_OK) << LastError();
    // The first item of the plain VIP vector is Chins as well, and the profile has to repeat that
    // number exactly.
    EXPECT_EQ(lag.mValues[0][0], ReadTable(mhOther).mValues.at(0).at(0));
}

// A joined error row is the X row's errors followed by the Y row's. The test walks through all
// joins of the catalogue and compares the generic accessor with its two source rows, then the
// matrix layer, the named method and the C function with the generic accessor. They must agree
// exactly, as no new calculation is involved.
TEST_F(ModelParameters, JoinedRoundErrorsAreTheErrorsOfTheirTwoRowsSideBySide)
{
    using ResultCatalogue::RoundJoin;
    GetProjectData accessor(mpProject->GetProject());
    // Turns a refused call into its text, so it can be compared like any other string. If nothing
    // is thrown the result is "no error", which shows up plainly in the failed comparison.
    // Exceptions of other types pass through and fail the test.
    auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.Why(std::locale::classic());
        }
        return std::string("no error");
    };
    // The named methods and C functions of the rows, by row.
    using Named = std::unique_ptr<ProjectData> (GetProjectData::*)(int, int, TriState::State) const;
    using CFunction = KR_ErrorCode (*)(KR_Model, int, KR_TriStateReconstructState, KR_VectorData*);
    const std::map<RoundJoin, std::pair<Named, CFunction>> entries{
        {RoundJoin::WStarC, {&GetProjectData::GetWStarCcvSE, &KR_GetWStarCcvSE}},
        {RoundJoin::PC, {&GetProjectData::GetPCcvSE, &KR_GetPccvSE}},
        {RoundJoin::PQ, {&GetProjectData::GetPQcvSE, &KR_GetPqcvSE}},
    };
    // The map must cover every join of the catalogue. A join added to the enumeration without an
    // entry here fails at this line and not with an exception from at() in the loop.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(RoundJoin::End));
    for (int i = 0; i < static_cast<int>(RoundJoin::End); ++i) {
        const auto e = static_cast<RoundJoin>(i);
        const ResultCatalogue::RoundJoinRow& row = ResultCatalogue::Row(e);
        SCOPED_TRACE(row.szLabel);
        // The family of the row decides which model can answer. The component is the last one of
        // that model: 1 for the O2PLS model and 2 for the PLS model.
        const bool bO2PLS = row.eFamily == ResultCatalogue::Family::O2PLS;
        const int iModel = bO2PLS ? kO2PLS : kPLS;
        const int a = bO2PLS ? 1 : 2;
        for (TriState::State eReconstruct : {TriState::No, TriState::Default}) {
            const auto pTable = accessor.GetRoundJoinQuantity(e, iModel, a, eReconstruct);
            // The expected name comes from the catalogue's own label with the model and component
            // filled in, so this test follows a changed label while others hold the literal names.
            const std::string name = GetProjectDataDetail::FormatInts(row.szLabel, {iModel, a});
            ASSERT_EQ(pTable->mData.SizeRows(), 1);
            EXPECT_EQ(pTable->mRowIDs.GetName(1, 1), name);
            // The X row's errors (with the switch), then the Y row's, bit for bit.
            const auto pX = accessor.GetRoundErrorQuantity(row.eX, iModel, a, eReconstruct);
            // The Y part is read without reconstruction in both passes of the loop; the switch
            // applies to the X part alone.
            const auto pY = accessor.GetRoundErrorQuantity(row.eY, iModel, a, TriState::No);
            std::vector<float> expected, values;
            // The block numbers tell which side an item comes from, 0 for X and 1 for Y. With
            // three X variables and three responses they are 0, 0, 0, 1, 1, 1.
            std::vector<int> blocks;
            for (int c = 1; c <= pX->mData.SizeColumns(); ++c) {
                expected.push_back(pX->mData[1][c]);
                blocks.push_back(0);
            }
            for (int c = 1; c <= pY->mData.SizeColumns(); ++c) {
                expected.push_back(pY->mData[1][c]);
                blocks.push_back(1);
            }
            // An empty Y part would make the joined row equal to the X row, and the test would no
            // longer show that anything was joined.
            ASSERT_GT(pY->mData.SizeColumns(), 0);
            for (int c = 1; c <= pTable->mData.SizeColumns(); ++c)
                values.push_back(pTable->mData[1][c]);
            EXPECT_EQ(values, expected);
            ASSERT_EQ(pTable->mColumnIDs.Size(), static_cast<int>(expected.size()));
            // A table without block numbers leaves this vector empty. The comparison then fails,
            // as it should, because the expected list is not empty.
            std::vector<int> tableBlocks;
            if (const auto* pBlocks = pTable->mColumnIDs.GetBlockMembership())
                for (int c = 1; c <= pBlocks->Size(); ++c)
                    tableBlocks.push_back((*pBlocks)[c]);
            EXPECT_EQ(tableBlocks, blocks);
            // The matrix layer holds the table's values; the named method is the same table.
            const auto pMatrix = accessor.GetMatrix().GetRoundJoinMatrix(e, iModel, a, eReconstruct, {});
            ASSERT_EQ(pMatrix->SizeRows(), 1);
            ASSERT_EQ(pMatrix->SizeColumns(), pTable->mData.SizeColumns());
            for (int c = 1; c <= pMatrix->SizeColumns(); ++c)
                EXPECT_EQ((*pMatrix)[1][c], pTable->mData[1][c]);
            // The named method is called through the pointer stored in the map, with the same
            // arguments as the generic accessor, so each named method is tied to the right row of
            // the catalogue.
            const auto pNamed = (accessor.*entries.at(e).first)(iModel, a, eReconstruct);
            EXPECT_EQ(pNamed->mRowIDs.GetName(1, 1), name);
            for (int c = 1; c <= pNamed->mData.SizeColumns(); ++c)
                EXPECT_EQ(pNamed->mData[1][c], pTable->mData[1][c]);
        }
        // The C function hands out the same vector.
        ASSERT_EQ(entries.at(e).second(mModels[iModel], a, KR_Reconstruct_No, &mhTable), KR_OK) << LastError();
        const TableView t = ReadTable(mhTable);
        // Fetched again without reconstruction to match the C call above; the tables compared in
        // the loop went out of scope with it.
        const auto pTable = accessor.GetRoundJoinQuantity(e, iModel, a, TriState::No);
        EXPECT_EQ(t.mColumnNames, std::vector<std::string>{pTable->mRowIDs.GetName(1, 1)});
        ASSERT_EQ(t.mValues.size(), static_cast<std::size_t>(pTable->mData.SizeColumns()));
        for (std::size_t k = 0; k < t.mValues.size(); ++k)
            EXPECT_EQ(t.mValues[k][0], pTable->mData[1][static_cast<int>(k) + 1]);
        // A component without a set gives no values; a model of another family its family's text.
        EXPECT_EQ(message([&] { accessor.GetRoundJoinQuantity(e, iModel, a + 9, TriState::No); }),
                  "Could not create data.");
        // The other model is one the row can't serve: the PLS model for an O2PLS row and the PCA
        // model for a PLS row. The two texts differ in their final full stop, which is part of
        // what is compared.
        const int iOther = bO2PLS ? kPLS : kPCA;
        EXPECT_EQ(message([&] { accessor.GetRoundJoinQuantity(e, iOther, 1, TriState::No); }),
                  bO2PLS ? "Model 2 is not an OPLS model" : "Model 1 is not a PLS model.");
    }
}

// A lag profile collects the values of one variable across its lagged versions. The test builds a
// model with Chins at lags 0, 1 and 2 through the C functions and compares each profile with the
// matching items of the full vector. It ends with the impulse response, which is computed from
// such a profile.
TEST_F(ModelParameters, LagProfilesFollowTheLaggedVersionsOfAVariable)
{
    // A PLS model of the default workset with Chins also lagged 1 and 2 steps.
    KR_IntVector hDatasets = nullptr, hVariables = nullptr, hNumbers = nullptr;
    KR_FloatVector hLags = nullptr;
    KR_Workset hWorkset = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
    ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &hWorkset), KR_OK) << LastError();
    ASSERT_EQ(KR_CreateDefaultWorkset(hWorkset), KR_OK) << LastError();
    ASSERT_EQ(KR_InitIntVector(&hVariables, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hVariables, 1, 1), KR_OK);
    std::vector<int> lagged;
    // Lag 2 is added before lag 1 on purpose. The order of the terms in the model then differs
    // from the order of the lags, so a profile that merely kept the model's order would be wrong.
    for (const float fLag : {2.0f, 1.0f}) {
        ASSERT_EQ(KR_InitFloatVector(&hLags, 1), KR_OK);
        ASSERT_EQ(KR_SetFloatVector(hLags, &fLag), KR_OK);
        int iIndex = 0;
        ASSERT_EQ(KR_AddVariable(hWorkset, 1, hVariables, &hLags, nullptr, nullptr, 0, &iIndex), KR_OK) << LastError();
        lagged.push_back(iIndex);
        KR_ClearFloatVector(&hLags);
    }
    ASSERT_EQ(KR_CreateModel(hWorkset, 0, KR_PLS, &hNumbers), KR_OK) << LastError();
    // One model is created from the workset, so its number is the first entry of the list.
    int iModel = 0;
    ASSERT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &iModel), KR_OK);
    // The workset and the lists have served their purpose once the model exists; the rest of the
    // test works on the model, which belongs to the project.
    KR_ReleaseWorkset(hWorkset);
    KR_ClearIntVector(&hNumbers);
    KR_ClearIntVector(&hVariables);
    KR_ClearIntVector(&hDatasets);
    KR_Model h = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK);
    auto& model = dynamic_cast<OnionModel&>(*KRHandleBase::Find<KRModel>(h)->GetModel());
    // Creating a model does not fit it. Two components are added here in the same way as in Fit,
    // and the project is told afterwards.
    for (int a = 1; a <= 2; ++a)
        ASSERT_TRUE(model.NextComponent(nullptr, true, true));
    mpProject->GetProject().ComponentsChanged(iModel);
    const ColumnTerms& xTerms = *model.GetXTerms();
    // Three X variables and two lagged versions of Chins. The positions and the refusals below
    // depend on this count.
    ASSERT_EQ(xTerms.Size(), 5);

    // The positions of Chins at lags 0, 1 and 2 among the X terms.
    std::vector<int> positions;
    // Terms that stem from the same variable as the first one, Chins, whatever their lag.
    for (int k = 1; k <= xTerms.Size(); ++k)
        if (xTerms[k].GetMother(1) == xTerms[1].GetMother(1))
            positions.push_back(k);
    // After sorting, positions[k] is the position of lag k among the X terms. If lag 2 stood at
    // position 4 and lag 1 at position 5, the result would be {1, 5, 4}.
    std::sort(positions.begin(), positions.end(),
              [&](int a, int b) { return xTerms[a].GetLag(1).mdLag < xTerms[b].GetLag(1).mdLag; });
    ASSERT_EQ(positions.size(), 3u);
    const std::string m = 'M' + std::to_string(iModel);
    struct Case
    {
        const char* szWhat;
        std::function<KR_ErrorCode(int, KR_VectorData*)> lag;
        std::function<KR_ErrorCode(KR_VectorData*)> plain;
        std::string name;
        // The zero-based vector to read in the plain result: the component minus one where there
        // is a vector per component, the Y term minus one for the coefficients, and 0 where the
        // plain function gives a single vector.
        std::size_t iPlainColumn;
        int iShift; // "$constant" comes first in the coefficients
    };
    const std::vector<Case> cases{
        {"p", [&](int x, KR_VectorData* p) { return KR_GetPLag(h, 2, x, p); },
         [&](KR_VectorData* p) { return KR_GetP(h, nullptr, KR_Reconstruct_No, p); }, m + ".pLag[2](Chins)", 1, 0},
        {"w", [&](int x, KR_VectorData* p) { return KR_GetWLag(h, 1, x, p); },
         [&](KR_VectorData* p) { return KR_GetW(h, nullptr, KR_Reconstruct_No, p); }, m + ".wLag[1](Chins)", 0, 0},
        {"w*", [&](int x, KR_VectorData* p) { return KR_GetWStarLag(h, 2, x, p); },
         [&](KR_VectorData* p) { return KR_GetWStar(h, nullptr, KR_Reconstruct_No, p); }, m + ".w*Lag[2](Chins)", 1, 0},
        {"VIP", [&](int x, KR_VectorData* p) { return KR_GetVIPLag(h, 2, x, p); },
         [&](KR_VectorData* p) { return KR_GetVIP(h, nullptr, KR_Reconstruct_No, p); }, m + ".VIPLag[2](Chins)", 1, 0},
        {"CoeffCS", [&](int x, KR_VectorData* p) { return KR_GetCoefficientsCSLag(h, 2, x, 2, p); },
         [&](KR_VectorData* p) {
             return KR_GetCoefficientsCS(h, 2, nullptr, KR_Reconstruct_No, KR_ResolveHierachical_No, p);
         },
         m + ".CoeffCSLag[2](Chins) Y=Waist", 1, 1},
        {"CoeffCScvSE",
         [&](int x, KR_VectorData* p) { return KR_GetCoefficientsCScvSELag(h, 2, x, 3, KR_Reconstruct_No, p); },
         [&](KR_VectorData* p) { return KR_GetCoefficientsCScvSE(h, 2, 3, KR_Reconstruct_No, p); },
         m + ".CoeffCSLagcvSE[2](Chins) Y=Pulse", 0, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.lag(1, &mhTable), KR_OK) << c.szWhat << ": " << LastError();
        const TableView t = ReadTable(mhTable);
        EXPECT_EQ(t.mColumnNames, std::vector<std::string>{c.name}) << c.szWhat;
        // The items are named after the lags in rising order, independent of the order in which
        // the lagged versions were added.
        EXPECT_EQ(t.mRowNames, (std::vector<std::string>{"Lag[0]", "Lag[1]", "Lag[2]"})) << c.szWhat;
        ASSERT_EQ(c.plain(&mhOther), KR_OK) << c.szWhat << ": " << LastError();
        const TableView plain = ReadTable(mhOther);
        // Positions count from 1 and the table from 0, hence the minus one; the shift skips the
        // constant of the coefficients. An X term at position 5 is item 4 of a loading and item 5
        // of a coefficient vector.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(t.mValues[k][0],
                      plain.mValues[static_cast<std::size_t>(positions[k] - 1 + c.iShift)][c.iPlainColumn])
                << c.szWhat << " lag " << k;
        // A lagged version names the same variable: same columns and values.
        ASSERT_EQ(c.lag(positions[2], &mhOther), KR_OK) << c.szWhat;
        EXPECT_EQ(ReadTable(mhOther).mValues, t.mValues) << c.szWhat;
    }
    // A variable held unlagged only: one column, lag 0.
    ASSERT_EQ(KR_GetPLag(h, 1, 2, &mhTable), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mRowNames, std::vector<std::string>{"Lag[0]"});
    // Terms outside the model's X terms and a component outside the model.
    EXPECT_EQ(KR_GetWLag(h, 1, 6, &mhTable), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The request is for column term 6, but the model has only 5 column terms:In KR_GetWLag()");
    // The model has two components, so 3 is refused with the same code as in the functions that
    // return whole vectors.
    EXPECT_EQ(KR_GetPLag(h, 3, 1, &mhTable), KR_E_INVALID_COMPONENT);
    EXPECT_EQ(KR_GetCoefficientsCSLag(h, 2, 9, 4, &mhTable), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(),
              "The request is for column term 4, but the model has only 3 column terms:In KR_GetCoefficientsCSLag()")
        << "the Y term is looked up first";
    // As with the vector that has no lags, a PLS model passes the predictive check and is refused
    // because of its family, with its number in the text. The PCA model below already fails the
    // first check.
    EXPECT_EQ(KR_GetVIPPredictiveLag(h, 1, &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "Model " + std::to_string(iModel) + " is not an OPLS model:In KR_GetVIPPredictiveLag()");
    EXPECT_EQ(KR_GetVIPOrthogonalLag(mModels[kPCA], 1, &mhTable), KR_E_NOT_PREDICTIVE_MODEL);
    ASSERT_EQ(KR_GetVIPOrthogonalLag(mModels[kO2PLS], 1, &mhTable), KR_OK) << LastError();
    EXPECT_EQ(ReadTable(mhTable).mColumnNames, std::vector<std::string>{"M3.VIPorthLag(Chins)"});

    // The impulse response: a running trapezoid integral of the CS
    // coefficient profile, from 0, gated by the start lag, cut after the end lag.
    ASSERT_EQ(KR_GetCoefficientsCSLag(h, 2, 1, 1, &mhTable), KR_OK);
    const TableView lag = ReadTable(mhTable);
    GetProjectData accessor(mpProject->GetProject());
    // The accessor takes its own list type with positions counted from 1. This one selects Weight,
    // which then appears in the name.
    const GetProjectData::IntegerList y1{1};
    const auto pFIR = accessor.GetImpulseResponse(iModel, 2, xTerms[1], 1, 2, &y1);
    ASSERT_EQ(pFIR->mData.SizeRows(), 1);
    // The space at the end belongs to the name. It also stands in the format that the translation
    // below has to match.
    EXPECT_EQ(pFIR->mRowIDs.GetName(1, 1), m + ".Finite Impulse-Response[2] Chins (Y=Weight, Start lag=1, End lag=2) ");
    {
        // The name's format goes through the global locale's catalogue first.
        const std::locale previous = std::locale::global(std::locale(
            std::locale::classic(), new OneTranslation("M%1%.Finite Impulse-Response[%2%] %3% (Y=%4%, Start lag=%5%, "
                                                       "End lag=%6%) ",
                                                       "FIR %3%/%4% %5%-%6% M%1%[%2%] ")));
        const auto pTranslated = accessor.GetImpulseResponse(iModel, 2, xTerms[1], 1, 2, &y1);
        // The previous global locale is put back before the name is checked, so the remaining
        // calls of the test work with untranslated texts again.
        std::locale::global(previous);
        EXPECT_EQ(pTranslated->mRowIDs.GetName(1, 1), "FIR Chins/Weight 1-2 " + m + "[2] ");
    }
    ASSERT_EQ(pFIR->mData.SizeColumns(), 3);
    // Items 1 and 2 of the profile are the coefficients at lag 1 and lag 2. Lag 0 lies before the
    // start lag and plays no part in the sum.
    const double c1 = lag.mValues[1][0], c2 = lag.mValues[2][0];
    // Lag 0 lies before the start lag and gives 0. At lag 1 the integral begins, also with 0. At
    // lag 2 one trapezoid has been added, the mean of both coefficients: 0.2 and 0.4 would give
    // 0.3.
    EXPECT_EQ(pFIR->mData[1][1], 0.0f);
    EXPECT_EQ(pFIR->mData[1][2], 0.0f);
    EXPECT_NEAR(pFIR->mData[1][3], (c1 + c2) / 2.0, 1e-6 * (std::fabs(c1) + std::fabs(c2)));
    // Without a Y list there is one row per response, three in all. An end lag of 1 cuts the
    // response after lags 0 and 1, which leaves two columns although the model has lag 2 as well.
    const auto pTwo = accessor.GetImpulseResponse(iModel, 2, xTerms[1], 0, 1, nullptr);
    EXPECT_EQ(pTwo->mData.SizeRows(), 3);
    EXPECT_EQ(pTwo->mData.SizeColumns(), 2);
    // There is no ninth response. The accessor throws where a C function would return a code.
    const GetProjectData::IntegerList y9{9};
    EXPECT_THROW(accessor.GetImpulseResponse(iModel, 2, xTerms[1], 0, 1, &y9), NCError);
}

// Scaling weights and offsets are compared with the standard deviations and means of the raw data.
// The Y-related profile is tested through its refusals, since it can't be computed for the O2PLS
// model used here.
TEST_F(ModelParameters, ScalingWeightsOffsetsAndYRelatedProfiles)
{
    const KR_Model hPCA = mModels[kPCA], hPLS = mModels[kPLS], hO2 = mModels[kO2PLS];
    // Unit variance: the weight is 1 / sd, the offset the mean.
    struct Case
    {
        const char* szName;
        std::function<KR_ErrorCode(KR_VectorData*)> call;
        const char* szRef;
        // The reference file holds standard deviations, while the functions return the factor the
        // data is multiplied by. A standard deviation of 4 has to come back as 0.25.
        bool bInverse;
    };
    const std::vector<Case> cases{
        {"M2.Xws", [&](KR_VectorData* p) { return KR_GetXWeights(hPLS, KR_Reconstruct_Default, p); }, "xsd", true},
        {"M1.Xavg", [&](KR_VectorData* p) { return KR_GetXOffsets(hPCA, KR_Reconstruct_No, p); }, "xmean", false},
        {"M2.Yws", [&](KR_VectorData* p) { return KR_GetYWeights(hPLS, p); }, "ysd", true},
        {"M3.Yavg", [&](KR_VectorData* p) { return KR_GetYOffsets(hO2, p); }, "ymean", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call(&mhTable), KR_OK) << c.szName << ": " << LastError();
        const TableView t = ReadTable(mhTable);
        EXPECT_EQ(t.mColumnNames, std::vector<std::string>{c.szName});
        // A copy, because the next step may replace each value by its inverse and the reference
        // block itself should stay as read.
        std::vector<double> ref = mVars.at(c.szRef)[0];
        if (c.bInverse)
            for (double& v : ref)
                v = 1.0 / v;
        ExpectVector(t, 0, ref, false, 1e-5, c.szName);
    }
    ASSERT_EQ(KR_GetXWeights(hPLS, KR_Reconstruct_No, &mhTable), KR_OK);
    // The X functions name X variables only and the Y functions responses only. The items of one
    // side must not appear in the other's table.
    EXPECT_EQ(ReadTable(mhTable).mRowNames, (std::vector<std::string>{"Chins", "Situps", "Jumps"}));
    ASSERT_EQ(KR_GetYOffsets(hPLS, &mhTable), KR_OK);
    EXPECT_EQ(ReadTable(mhTable).mRowNames, (std::vector<std::string>{"Weight", "Waist", "Pulse"}));

    // Y-related profiles rotate the predictive coefficients: with one
    // predictive component and three responses B'B is singular, and the
    // call fails cleanly with the model's reason, leaving the slot alone.
    const KR_VectorData hBefore = mhTable;
    // Response 3 exists, so the request passes the check of the term, and the failure comes from
    // the calculation itself. That is why the code is the general one for an exception and the
    // reason spans two lines.
    EXPECT_EQ(KR_GetYRelatedProfile(hO2, Components({3}), &mhTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(LastError(), "The coefficient matrix could not be inverted.\nRotated coefficients can not be "
                           "calculated.:In KR_GetYRelatedProfile()");
    EXPECT_EQ(mhTable, hBefore);

    const KR_VectorData hKept = mhTable;
    struct Refusal
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    // The PLS model is asked for response 9, which it does not have, and still reports its family.
    // The O2PLS model passes that check and gets the term's code for response 4, before any matrix
    // is inverted.
    const std::vector<Refusal> refusals{
        {[&] { return KR_GetXWeights(nullptr, KR_Reconstruct_No, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetXWeights()"},
        {[&] { return KR_GetXOffsets(hPCA, KR_Reconstruct_No, nullptr); }, KR_E_INVALID_PARAMETER,
         ":In KR_GetXOffsets()"},
        {[&] { return KR_GetYWeights(hPCA, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetYWeights()"},
        {[&] { return KR_GetYOffsets(hPCA, &mhTable); }, KR_E_NOT_PREDICTIVE_MODEL, ":In KR_GetYOffsets()"},
        {[&] { return KR_GetYRelatedProfile(hPLS, Components({9}), &mhTable); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetYRelatedProfile()"},
        {[&] { return KR_GetYRelatedProfile(hO2, Components({4}), &mhTable); }, KR_E_INVALID_PARAMETER,
         "The request is for column term 4, but the model has only 3 column terms:In KR_GetYRelatedProfile()"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.call(), r.code) << r.lastError;
        EXPECT_EQ(LastError(), WithReason(r.code, r.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
}

// The first part compares the C functions with the generic accessor, which reads the same row of
// the catalogue. The second compares the accessor with the matrices of the O2PLS fit itself, so a
// mistake common to both paths of the first part would show. The third part is the table of
// refusals.
TEST_F(ModelParameters, RoundScoreFunctionsReadTheirRowsThroughTheirChecks)
{
    using ResultCatalogue::RoundScore;
    const KR_Model hPCA = mModels[kPCA], hPLS = mModels[kPLS], hO2 = mModels[kO2PLS], hOPLS = mModels[kOPLS];
    GetProjectData accessor(mpProject->GetProject());
    // The C functions of the rows hand out the generic path's table: names
    // and values bit for bit. KR_GetTcv reads the excluded-round scores on a
    // model with Y, KR_GetTcvAll the rounds' set on every model.
    struct Read
    {
        std::function<KR_ErrorCode(KR_VectorData*)> call;
        RoundScore e;
        int iModel;
        // Rows for one component take it from here. Rows that accept a list have 0 here and use
        // comps.
        int a;
        // The components the generic accessor is asked for. An empty list is passed on as null.
        // Where the C call itself gets no list, {1} is given here, because the O2PLS model has one
        // component of each kind.
        std::vector<int> comps;
    };
    // The same C function leads to different rows: KR_GetTcv reads Tcv on the PCA model but
    // TcvExcluded on the PLS and O2PLS models. KR_GetTcvAll on the PLS model reads Tcv, which is
    // how a host reaches the full set there.
    const std::vector<Read> reads{
        {[&](KR_VectorData* p) { return KR_GetTcv(hPCA, 2, p); }, RoundScore::Tcv, kPCA, 2, {}},
        {[&](KR_VectorData* p) { return KR_GetTcv(hPLS, 2, p); }, RoundScore::TcvExcluded, kPLS, 0, {2}},
        {[&](KR_VectorData* p) { return KR_GetTcv(hO2, 1, p); }, RoundScore::TcvExcluded, kO2PLS, 0, {1}},
        {[&](KR_VectorData* p) { return KR_GetTcvAll(hPLS, 2, p); }, RoundScore::Tcv, kPLS, 2, {}},
        {[&](KR_VectorData* p) { return KR_GetTcvSE(hPLS, 1, p); }, RoundScore::TcvSE, kPLS, 1, {}},
        {[&](KR_VectorData* p) { return KR_GetTocvSE(hO2, 1, p); }, RoundScore::TocvSE, kO2PLS, 1, {}},
        {[&](KR_VectorData* p) { return KR_GetTocv(hO2, nullptr, p); }, RoundScore::TocvExcluded, kO2PLS, 0, {1}},
        {[&](KR_VectorData* p) { return KR_GetUocv(hO2, nullptr, p); }, RoundScore::UocvExcluded, kO2PLS, 0, {1}},
        {[&](KR_VectorData* p) {
             // A component listed twice must come back as two equal vectors, in this function as
             // in the ones for loadings and weights.
             return KR_GetUcv(hO2, Components({1, 1}), p);
         },
         RoundScore::Ucv,
         kO2PLS,
         0,
         {1, 1}},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(ResultCatalogue::Row(r.e).szLabel);
        ASSERT_EQ(r.call(&mhTable), KR_OK) << LastError();
        const TableView t = ReadTable(mhTable);
        const GetProjectData::IntegerList comps(r.comps.begin(), r.comps.end());
        const auto pTable = accessor.GetRoundScoreQuantity(r.e, r.iModel, r.a, comps.empty() ? nullptr : &comps, -1);
        // The library's table has a vector per row and the host's table a vector per column, so
        // the row count is compared with the number of column names and the column count with the
        // number of items.
        ASSERT_EQ(t.mColumnNames.size(), static_cast<std::size_t>(pTable->mData.SizeRows()));
        ASSERT_EQ(t.mValues.size(), static_cast<std::size_t>(pTable->mData.SizeColumns()));
        for (int v = 1; v <= pTable->mData.SizeRows(); ++v) {
            EXPECT_EQ(t.mColumnNames[static_cast<std::size_t>(v - 1)], pTable->mRowIDs.GetName(v, 1));
            for (std::size_t k = 0; k < t.mValues.size(); ++k)
                EXPECT_EQ(t.mValues[k][static_cast<std::size_t>(v - 1)], pTable->mData[v][static_cast<int>(k) + 1]);
        }
    }
    // The orthogonal rows hold the O2PLS fit's own tables and errors, bit for bit.
    const auto pO2PLS = std::dynamic_pointer_cast<const NCO2PLSModel>(KRHandleBase::Find<KRModel>(hO2)->GetModel());
    ASSERT_NE(pO2PLS, nullptr);
    // The matrices are read straight from the fitted model, past the accessor and the C functions.
    // Each has one component per row, as in the accessor's table, so no transposition is needed.
    const std::vector<std::pair<RoundScore, NCDataMatrix<float>>> own{
        {RoundScore::TocvExcluded, pO2PLS->GetTocvExcluded()},
        {RoundScore::UocvExcluded, pO2PLS->GetUocvExcluded()},
        {RoundScore::Ucv, pO2PLS->GetUcvRotatedExcluded()},
    };
    for (const auto& [e, values] : own) {
        SCOPED_TRACE(ResultCatalogue::Row(e).szLabel);
        // Without a list the accessor gives all components of the row's kind, and the model has
        // one of each. The expected name is built with component 1 accordingly.
        const auto pTable = accessor.GetRoundScoreQuantity(e, kO2PLS, 0, nullptr, -1);
        ASSERT_EQ(pTable->mData.SizeRows(), 1);
        EXPECT_EQ(pTable->mRowIDs.GetName(1, 1),
                  GetProjectDataDetail::FormatInts(ResultCatalogue::Row(e).szLabel, {kO2PLS, 1}));
        ASSERT_EQ(pTable->mData.SizeColumns(), values.SizeColumns());
        for (int k = 1; k <= values.SizeColumns(); ++k)
            EXPECT_EQ(pTable->mData[1][k], values[1][k]) << k;
    }
    const NCDataVector<float> toSE = pO2PLS->GetToCVStdDev(1);
    const auto pToSE = accessor.GetRoundScoreQuantity(RoundScore::TocvSE, kO2PLS, 1, nullptr, -1);
    ASSERT_EQ(pToSE->mData.SizeColumns(), toSE.Size());
    // The sizes are compared first and then shown not to be zero, or the loop could pass without
    // comparing anything.
    ASSERT_GT(toSE.Size(), 0);
    for (int k = 1; k <= toSE.Size(); ++k)
        EXPECT_EQ(pToSE->mData[1][k], toSE[k]) << k;

    // The checks in their order: handle, fitted, family, side, component or
    // list against the row's count, slot; a failure leaves the slot alone.
    ASSERT_EQ(KR_GetTcv(hPCA, 1, &mhTable), KR_OK);
    const KR_VectorData hKept = mhTable;
    struct Case
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    const std::string noY = "This vector is only valid if the model has Y side components";
    const std::string zero = "Component 0 is not valid for this vector.";
    const std::string invalid = "Invalid value in components.";
    // Several cases pass a null slot together with another error to show that the slot is examined
    // last. KR_GetTcv with component 0 and a null slot reports the component; with component 1 and
    // a null slot it reports the slot.
    const std::vector<Case> cases{
        {[&] { return KR_GetTcv(nullptr, 1, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetTcv()"},
        {[&] { return KR_GetTcvAll(nullptr, 1, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetTcvAll()"},
        // The component before the slot; against every component of the model.
        {[&] { return KR_GetTcv(hPLS, 0, nullptr); }, KR_E_COMPONENT_ZERO_INVALID, zero + ":In KR_GetTcv()"},
        {[&] { return KR_GetTcv(hPLS, 3, &mhTable); }, KR_E_INVALID_COMPONENT, invalid + ":In KR_GetTcv()"},
        {[&] { return KR_GetTcv(hPLS, 1, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetTcv()"},
        {[&] { return KR_GetTcvAll(hPCA, 3, &mhTable); }, KR_E_INVALID_COMPONENT, invalid + ":In KR_GetTcvAll()"},
        {[&] { return KR_GetTcvAll(hPCA, 1, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetTcvAll()"},
        {[&] { return KR_GetTcvSE(hPCA, 0, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID, zero + ":In KR_GetTcvSE()"},
        {[&] { return KR_GetTcvSE(hPLS, 1, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetTcvSE()"},
        // The family before the component and the slot.
        {[&] { return KR_GetTocvSE(hPCA, 0, nullptr); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetTocvSE()"},
        {[&] { return KR_GetTocv(hPLS, Components({9}), nullptr); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetTocv()"},
        {[&] { return KR_GetUcv(hPCA, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL, ":In KR_GetUcv()"},
        // The orthogonal counts: one X-side and one Y-side component.
        {[&] { return KR_GetTocvSE(hO2, 2, &mhTable); }, KR_E_INVALID_COMPONENT, invalid + ":In KR_GetTocvSE()"},
        {[&] { return KR_GetTocv(hO2, Components({2}), &mhTable); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetTocv()"},
        {[&] { return KR_GetUocv(hO2, Components({0}), &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         zero + ":In KR_GetUocv()"},
        {[&] { return KR_GetUcv(hO2, Components({3}), &mhTable); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetUcv()"},
        {[&] { return KR_GetUcv(hO2, nullptr, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetUcv()"},
        // The side test before the list: a model without Y-side components
        // reports the X side's code with the Y side's text.
        {[&] { return KR_GetUocv(hOPLS, Components({9}), &mhTable); }, KR_E_NO_X_SIDE_COMPONENTS,
         noY + ":In KR_GetUocv()"},
        {[&] { return KR_GetTocv(hO2, Components({9}), nullptr); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetTocv()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.lastError;
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
}

// The range functions sum over components from a first to a last one, with -1 for the last of the
// model. For the OPLS family the whole range is the single one accepted, and the refusals show
// that both ends are checked before the result slot.
TEST_F(ModelParameters, T2RangeFunctionsReadTheRangeRowThroughTheirChecks)
{
    using ResultCatalogue::ObservationRange;
    const KR_Model hPLS = mModels[kPLS], hO2 = mModels[kO2PLS];
    GetProjectData accessor(mpProject->GetProject());
    // The whole range of a model fitted by the O2PLS method spans its
    // predictive and X-side orthogonal components: the generic path's table.
    ASSERT_EQ(KR_GetT2Range(hO2, 1, -1, &mhTable), KR_OK) << LastError();
    const TableView t = ReadTable(mhTable);
    const auto pTable = accessor.GetObservationRangeQuantity(ObservationRange::T2Range, kO2PLS, 2, 1, -1);
    EXPECT_EQ(t.mColumnNames, std::vector<std::string>{"M3.T2Range[1 - 2]"});
    EXPECT_EQ(t.mColumnNames, std::vector<std::string>{pTable->mRowIDs.GetName(1, 1)});
    ASSERT_EQ(t.mValues.size(), static_cast<std::size_t>(pTable->mData.SizeColumns()));
    for (std::size_t k = 0; k < t.mValues.size(); ++k)
        EXPECT_EQ(t.mValues[k][0], pTable->mData[1][static_cast<int>(k) + 1]);

    const KR_VectorData hKept = mhTable;
    // The limit function differs from the ones for degrees of freedom, which leave the variable
    // alone on failure. Starting from 3 shows that the NaN found at the end was written by the
    // refused call.
    float f = 3.0f;
    // The common ending of two texts. Each case puts its own quantity in front, "T2Range" or
    // "T2RangeCrit".
    const std::string whole = " for an OPLS model is only valid for component 1 to last (Predictive + X Side "
                              "orthogonal).";
    struct Case
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    // The range 1 to 1 is refused on the O2PLS model even though component 1 exists, because it
    // leaves out the orthogonal component. On the PLS model 1 to -1 passes the component checks,
    // and the null slot is then what gets reported.
    const std::vector<Case> cases{
        {[&] { return KR_GetT2Range(nullptr, 1, 2, &mhTable); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetT2Range()"},
        // The OPLS family: the whole range only, before the slot.
        {[&] { return KR_GetT2Range(hO2, 1, 1, nullptr); }, KR_E_INVALID_COMPONENT,
         "T2Range" + whole + ":In KR_GetT2Range()"},
        {[&] { return KR_GetT2Range(hO2, 2, -1, &mhTable); }, KR_E_INVALID_COMPONENT,
         "T2Range" + whole + ":In KR_GetT2Range()"},
        {[&] { return KR_GetT2RangeCrit(hO2, 1, 1, -1.0f, &f); }, KR_E_INVALID_COMPONENT,
         "T2RangeCrit" + whole + ":In KR_GetT2RangeCrit()"},
        // Others: both ends in 1..A, then the slot.
        {[&] { return KR_GetT2Range(hPLS, 0, 1, &mhTable); }, KR_E_COMPONENT_ZERO_INVALID,
         "Component 0 is not valid for this vector.:In KR_GetT2Range()"},
        {[&] { return KR_GetT2Range(hPLS, 1, 3, nullptr); }, KR_E_INVALID_COMPONENT,
         "Invalid value in components.:In KR_GetT2Range()"},
        {[&] { return KR_GetT2Range(hPLS, 1, -1, nullptr); }, KR_E_INVALID_PARAMETER, ":In KR_GetT2Range()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.code) << c.lastError;
        EXPECT_EQ(LastError(), WithReason(c.code, c.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
    // The limit reads NaN after a failure.
    EXPECT_TRUE(std::isnan(f));
}

// The O2PLS residuals by three counts through the C functions, on the O2PLS
// model (one predictive, one X-side and one Y-side orthogonal component):
// every triple the model has under the unit switches (2 their default, no;
// any other nonzero yes) and the standardise switch, bit for bit against the
// model's own residuals and named by the model, the counts and the term;
// the Y-related residuals the same after the X-side orthogonal components
// alone; the accessor's table the same where the standardise switch is left
// to its default; the checks in their order, a failure leaving the slot.
TEST_F(ModelParameters, O2PLSResidualsHoldTheModelsOwnResidualsAfterTheirCounts)
{
    const KR_Model hPCA = mModels[kPCA], hPLS = mModels[kPLS], hO2 = mModels[kO2PLS], hOPLS = mModels[kOPLS];
    const auto pO2PLS = std::dynamic_pointer_cast<const NCO2PLSModel>(KRHandleBase::Find<KRModel>(hO2)->GetModel());
    ASSERT_NE(pO2PLS, nullptr);
    // The Y-related residuals are compared with the triple 0+1+0 below. That is right only as long
    // as the model has exactly one X-side orthogonal component.
    ASSERT_EQ(pO2PLS->GetXSideOrthogonalComponents(), 1);
    const std::vector<std::string> xNames{"Chins", "Situps", "Jumps"};
    struct Units
    {
        // The two integers are passed to the C function as they are, the two flags say how they
        // must be understood, and the tag is the ending of the expected name.
        int iUnscaled;
        int iBack;
        bool bUnscaled;
        bool bBack;
        const char* szTag;
    };
    // The pair {3, 2} tests that 3 counts as yes and 2 as the default, no, so the result is
    // unscaled with the tag "(trans)". In {2, 5} the 5 counts as yes for the back-transformation,
    // and the name then has no tag at all.
    const std::vector<Units> units{
        {0, 0, false, false, "(as WS)"}, {2, 2, false, false, "(as WS)"}, {1, 0, true, false, "(trans)"},
        {3, 2, true, false, "(trans)"},  {0, 1, false, true, ""},         {2, 5, false, true, ""},
    };
    struct Triple
    {
        int a, ao, ayo;
        bool bYRelated;
    };
    // No component at all, each kind alone, and all three together. The last entry goes through
    // the function for Y-related residuals, which takes no counts and so must find the triple by
    // itself.
    const std::vector<Triple> triples{{0, 0, 0, false}, {1, 0, 0, false}, {0, 1, 0, false},
                                      {0, 0, 1, false}, {1, 1, 1, false}, {0, 1, 0, true}};
    for (const Triple& c : triples)
        for (const Units& u : units)
            for (const bool bStd : {false, true}) {
                // Names the combination in every failure message. Six triples, six unit settings
                // and two standardise states make 72 combinations, and the values alone would not
                // tell which one failed.
                const std::string strWhat = std::to_string(c.a) + "+" + std::to_string(c.ao) + "+" +
                                            std::to_string(c.ayo) + (c.bYRelated ? " Y-related" : "") + " " +
                                            std::to_string(u.iUnscaled) + "/" + std::to_string(u.iBack) +
                                            (bStd ? " ST" : "");
                SCOPED_TRACE(strWhat);
                const auto eU = static_cast<KR_TriStateUnscaledState>(u.iUnscaled);
                const auto eB = static_cast<KR_TriStateBacktransformedState>(u.iBack);
                const KR_TriStateStandardizedState eS = bStd ? KR_Standardized_Yes : KR_Standardized_No;
                const KR_ErrorCode e = c.bYRelated
                                           ? KR_GetXVarResYRelated(hO2, eU, eB, eS, nullptr, &mhTable)
                                           : KR_GetXVarResO2PLS(hO2, c.a, c.ao, c.ayo, eU, eB, eS, nullptr, &mhTable);
                ASSERT_EQ(e, KR_OK) << LastError();
                const TableView t = ReadTable(mhTable);
                // Back-transformed values are unscaled ones too, so the model is asked for
                // unscaled residuals whenever either flag is set. With the pair {0, 1} the caller
                // has set one switch and the model receives both.
                const NCDataMatrix<float> own =
                    pO2PLS->GetXResiduals(c.a, c.ao, c.ayo, u.bUnscaled || u.bBack, u.bBack,
                                          bStd ? TriState::Yes : TriState::No, TriState::No);
                ASSERT_EQ(t.mColumnNames.size(), xNames.size());
                // The model's residual matrix has an observation per row and a variable per
                // column, the same way round as the host's table. The accessor's table used
                // further down has them the other way round.
                ASSERT_EQ(t.mValues.size(), static_cast<std::size_t>(own.SizeRows()));
                for (std::size_t k = 0; k < xNames.size(); ++k) {
                    // The name is put together from the counts, the variable, the unit tag and an
                    // ending for standardised values, for example
                    // "M3.XVarRes[1+0+0](Chins)(trans)ST".
                    EXPECT_EQ(t.mColumnNames[k], "M3.XVarRes[" + std::to_string(c.a) + "+" + std::to_string(c.ao) +
                                                     "+" + std::to_string(c.ayo) + "](" + xNames[k] + ")" + u.szTag +
                                                     (bStd ? "ST" : ""));
                    for (std::size_t i = 0; i < t.mValues.size(); ++i)
                        EXPECT_EQ(t.mValues[i][k], own[static_cast<int>(i) + 1][static_cast<int>(k) + 1])
                            << i << "," << k;
                }
            }
    // The standardise switch left to its default: the accessor's table.
    ASSERT_EQ(KR_GetXVarResO2PLS(hO2, 1, 1, 1, KR_Unscaled_Default, KR_Backtransformed_Default, KR_Standardized_Default,
                                 Components({3, 1}), &mhTable),
              KR_OK)
        << LastError();
    const TableView byDefault = ReadTable(mhTable);
    // The accessor takes terms where the C function takes positions. Appending term 3 and then
    // term 1 mirrors the list {3, 1}, so both results must show Jumps before Chins.
    ColumnTerms listed;
    listed.AppendTerm((*pO2PLS->GetXTerms())[3]);
    listed.AppendTerm((*pO2PLS->GetXTerms())[1]);
    const GetProjectData accessor(mpProject->GetProject());
    // The two false flags are what the default of the unit switches means. The standardise switch
    // is handed over as a default here too, so both paths have to resolve it alike.
    const auto pTable = accessor.GetXVarResO2PLS(kO2PLS, 1, 1, 1, false, false, &listed, TriState::Default);
    ASSERT_EQ(byDefault.mColumnNames.size(), 2u);
    for (int v = 1; v <= 2; ++v) {
        EXPECT_EQ(byDefault.mColumnNames[static_cast<std::size_t>(v - 1)], pTable->mRowIDs.GetName(v, 1));
        ASSERT_EQ(byDefault.mValues.size(), static_cast<std::size_t>(pTable->mData.SizeColumns()));
        for (std::size_t i = 0; i < byDefault.mValues.size(); ++i)
            EXPECT_EQ(byDefault.mValues[i][static_cast<std::size_t>(v - 1)], pTable->mData[v][static_cast<int>(i) + 1]);
    }

    // The refusals need a known table in the slot. It comes from another model and function, so a
    // result written by mistake could not look the same.
    ASSERT_EQ(KR_GetXWeights(hPLS, KR_Reconstruct_No, &mhTable), KR_OK);
    const KR_VectorData hKept = mhTable;
    struct Refusal
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    const auto U = KR_Unscaled_Default;
    const auto B = KR_Backtransformed_Default;
    const auto S = KR_Standardized_No;
    const std::string invalid = "Invalid value in components.";
    const std::string term4 = "The request is for column term 4, but the model has only 3 column terms";
    // The first cases are wrong in several ways at once, with a null handle, a missing term and a
    // null slot, and must report the handle. The later ones drop one error at a time, which gives
    // the order: handle, family, counts, terms, slot.
    const std::vector<Refusal> refusals{
        {[&] { return KR_GetXVarResO2PLS(nullptr, 9, 0, 0, U, B, S, Components({4}), nullptr); },
         KR_E_INVALID_MODEL_HANDLE, "The argument hModel is null.:In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResYRelated(nullptr, U, B, S, Components({4}), nullptr); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetXVarResYRelated()"},
        // The family before the counts.
        {[&] { return KR_GetXVarResO2PLS(hPLS, 9, 0, 0, U, B, S, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResO2PLS(hPCA, 0, 0, 0, U, B, S, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResYRelated(hPLS, U, B, S, nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetXVarResYRelated()"},
        // Each count against the model's of its kind, before the terms and
        // the slot.
        {[&] { return KR_GetXVarResO2PLS(hO2, 2, 0, 0, U, B, S, Components({4}), nullptr); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResO2PLS(hO2, -1, 0, 0, U, B, S, nullptr, &mhTable); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResO2PLS(hO2, 1, 2, 0, U, B, S, nullptr, &mhTable); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResO2PLS(hO2, 1, 1, 2, U, B, S, nullptr, &mhTable); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetXVarResO2PLS()"},
        // The OPLS model has no Y-side orthogonal components.
        {[&] { return KR_GetXVarResO2PLS(hOPLS, 1, 1, 1, U, B, S, nullptr, &mhTable); }, KR_E_INVALID_COMPONENT,
         invalid + ":In KR_GetXVarResO2PLS()"},
        // The terms before the slot.
        {[&] { return KR_GetXVarResO2PLS(hO2, 1, 1, 1, U, B, S, Components({4}), nullptr); }, KR_E_INVALID_PARAMETER,
         term4 + ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResYRelated(hO2, U, B, S, Components({4}), nullptr); }, KR_E_INVALID_PARAMETER,
         term4 + ":In KR_GetXVarResYRelated()"},
        {[&] { return KR_GetXVarResO2PLS(hO2, 1, 1, 1, U, B, S, nullptr, nullptr); }, KR_E_INVALID_PARAMETER,
         ":In KR_GetXVarResO2PLS()"},
        {[&] { return KR_GetXVarResYRelated(hO2, U, B, S, nullptr, nullptr); }, KR_E_INVALID_PARAMETER,
         ":In KR_GetXVarResYRelated()"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.call(), r.code) << r.lastError;
        EXPECT_EQ(LastError(), WithReason(r.code, r.lastError));
        // The same handle must be in the slot after every refusal, also after those that got as
        // far as the check of the terms.
        EXPECT_EQ(mhTable, hKept);
    }
}

// A result row named after a term of more than 255 bytes (the jack-knifed
// coefficients of each round carry the Y term's name) comes back whole: a
// host reading it with a buffer large enough gets every byte, one with a
// 256-byte buffer its first 255 and the terminating zero.
TEST(LongRowNames, ComeBackWholeAndABufferTakesWhatFits)
{
    CaptureMessages();
    // With 300 characters the term's name alone is longer than 255 bytes, so any fixed buffer of
    // 256 bytes on the way from the model to the host would cut it short.
    const std::string strY(300, 'y');
    DataSetSpec spec = SmoothSpec(12, 3, true);
    // The last variable is the response, as the expected names below show, and the coefficients of
    // each round carry its name.
    spec.mVariables.back() = strY;
    TestFolder folder;
    int iModel = 0;
    // The model is fitted while the project is being built, and the lambda stores its number in
    // iModel. The variable therefore has to be declared before the project.
    OpenProject project(folder, "long-names.dkp", [&](KRXProject& p) {
        AddDataSet(p, 1, spec);
        iModel = AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
    });
    ASSERT_GT(iModel, 0);
    const KR_Model hModel = project.Model(iModel);
    ASSERT_NE(hModel, nullptr);
    KR_VectorData hTable = nullptr;
    ASSERT_EQ(KR_GetCoefficientsCScv(hModel, 2, 1, KR_Reconstruct_No, &hTable), KR_OK) << LastError();
    KR_StringVector hNames = nullptr;
    ASSERT_EQ(KR_GetColumnNames(hTable, &hNames), KR_OK);
    int nNames = 0;
    ASSERT_EQ(KR_GetNumStringsInVector(hNames, &nNames), KR_OK);
    // More than one name is needed to show that each round's name is stored whole, not just the
    // first.
    ASSERT_GT(nNames, 1) << "one row per cross-validation round";
    for (int r = 1; r <= nNames; ++r) {
        // For model 1 and round 1 the name has 14 characters before the term, the 300 of the term
        // and 6 after it, 320 in all. The round number comes at the very end, so a shortened name
        // would lose just the part that tells the rounds apart.
        const std::string strName =
            'M' + std::to_string(iModel) + ".CoeffCS[2](" + strY + ")cv[" + std::to_string(r) + "]";
        // One byte more than the name, for the terminating zero. The filling with 'z' makes sure
        // that a missing terminator is not hidden by memory that happened to be zero.
        std::vector<char> whole(strName.size() + 1, 'z');
        ASSERT_EQ(KR_GetStringFromVector(hNames, r, whole.data(), static_cast<int>(whole.size())), KR_OK);
        EXPECT_EQ(std::string(whole.data()), strName) << r;
        char cut[256];
        std::memset(cut, 'z', sizeof cut);
        // A buffer that is too small is not an error: the call returns KR_OK and delivers what
        // fits. A host therefore has to compare lengths itself to notice a shortened name.
        ASSERT_EQ(KR_GetStringFromVector(hNames, r, cut, static_cast<int>(sizeof cut)), KR_OK);
        // The last byte held 'z' before the call, so the zero was written by it. The 255 bytes
        // before it must be the start of the name, for model 1 the 14 leading characters and 241
        // of the term.
        EXPECT_EQ(cut[255], '\0');
        EXPECT_EQ(std::string(cut), strName.substr(0, 255)) << r;
    }
    KR_ClearVectorData(&hTable);
}
