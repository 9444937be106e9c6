// Models made and fitted through the C interface against independent
// implementations, on R pls's gasoline, yarn and oliveoil and scikit-learn's diabetes
// (tests/fixtures/capi/make_model_references.py): PCA scores and R2X of
// scikit-learn's PCA on unit-variance data, PLS weights, scores and
// predictions of PLSRegression(scale=True), the PRESS of the first
// component cross-validated by R's pls with the library's groups, and the
// default groups of numpy's every-n-th assignment. A single-y OPLS model
// with k orthogonal components fits Y as a PLS model with k + 1 components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRModelClass.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"

using namespace capi_test;

namespace
{
using Matrix = std::vector<std::vector<double>>;

// The blocks of a reference file by label.
std::map<std::string, Matrix> ReadReference(const std::string& strName, const std::string& strKind = "_ref")
{
    // The kind is the end of the file name: ReadReference("yarn") opens model_yarn_ref.txt, and
    // with "_scaling_ref" it opens model_yarn_scaling_ref.txt.
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/capi/model_" + strName + strKind + ".txt");
    // This is an EXPECT because GoogleTest's ASSERT macros return without a value, which does not
    // compile in a function that returns a map. A file that cannot be opened is reported here and
    // gives an empty map.
    EXPECT_TRUE(in.good()) << strName;
    std::map<std::string, Matrix> blocks;
    std::string strLabel;
    int nRows = 0, nColumns = 0;
    // A block is a header of label, rows and columns, followed by its numbers row by row. The loop
    // ends at the first header that cannot be read.
    while (in >> strLabel >> nRows >> nColumns) {
        Matrix& m = blocks[strLabel];
        // The matrix gets its full size before the values are read, because the loops below take
        // their counts from it: a header of 60 rows and 3 columns makes them read 180 numbers.
        m.assign(static_cast<std::size_t>(nRows), std::vector<double>(static_cast<std::size_t>(nColumns)));
        for (auto& row : m)
            for (double& v : row)
                in >> v;
    }
    return blocks;
}

// The table with its last column as the Y variable.
DataSetSpec ReadTable(const std::string& strName)
{
    DataSetSpec spec = CsvSpec(std::string(KR_TEST_DATA_DIR) + "/capi/model_" + strName + ".csv", strName);
    // mYColumns counts from 0: in a table of 5 variables the response has index 4.
    spec.mYColumns = {static_cast<int>(spec.mVariables.size()) - 1};
    return spec;
}

// Largest absolute value of a reference column.
double ColumnScale(const Matrix& ref, std::size_t c)
{
    // A column of zeros gives 0, and a tolerance taken as a share of it then asks for exact
    // equality.
    double m = 0.0;
    for (const auto& row : ref)
        m = std::max(m, std::abs(row[c]));
    return m;
}

// Compares the library's matrix, one component per row (a x n), with a
// reference of one component per column (n x a), each component up to its
// sign, to a share of the component's largest value.
void ExpectComponentsMatch(const NCDataMatrix<float>& actual, const Matrix& ref, double dShare,
                           const std::string& strWhat)
{
    // The shapes are compared before the loops index either matrix. A failed ASSERT leaves this
    // helper only; the calling test runs on and is still marked as failed.
    ASSERT_EQ(static_cast<std::size_t>(actual.SizeColumns()), ref.size()) << strWhat;
    ASSERT_EQ(static_cast<std::size_t>(actual.SizeRows()), ref[0].size()) << strWhat;
    for (std::size_t a = 0; a < ref[0].size(); ++a) {
        // The library's matrices count from 1 and the reference vectors from 0, hence the + 1 on
        // the library's side.
        const int iRow = static_cast<int>(a + 1);
        // The sign is taken from the whole component, so one small element with rounding noise
        // cannot decide it. Library values -0.5 and 0.2 against 0.5 and -0.2 give -0.25 - 0.04 =
        // -0.29, and the library's component is flipped before the comparison.
        double dot = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            dot += actual[iRow][static_cast<int>(i + 1)] * ref[i][a];
        const double sign = dot < 0.0 ? -1.0 : 1.0;
        // With a share of 2e-3 and a largest reference value of 10, elements may differ by 0.02,
        // also those near zero, where a tolerance relative to the element itself would be too
        // strict.
        const double tol = dShare * ColumnScale(ref, a);
        for (std::size_t i = 0; i < ref.size(); ++i)
            ASSERT_NEAR(sign * actual[iRow][static_cast<int>(i + 1)], ref[i][a], tol)
                << strWhat << " component " << a + 1 << " element " << i + 1;
    }
}

// The parameter is the table's name. GoogleTest builds a new fixture for each test and table, so a
// test may change the workset without affecting another.
class ModelReference : public ::testing::TestWithParam<const char*>
{
protected:
    // An ASSERT that fails here makes GoogleTest skip the test body, so the tests can rely on an
    // open project and a default workset.
    void SetUp() override
    {
        CaptureMessages();
        mRef = ReadReference(GetParam());
        const std::string strPath = mFolder.Path("reference.dkp");
        const DataSetSpec spec = ReadTable(GetParam());
        MakeProjectFile(strPath, [&](KRXProject& project) { AddDataSet(project, 1, spec); });
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        // The vector lists the datasets the workset is made from: one entry, dataset number 1, the
        // number given to AddDataSet above. It is needed for the one call and cleared right after
        // it.
        KR_IntVector hDatasets = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
        ASSERT_EQ(KR_GetNewWorkset(mhProject, hDatasets, &mhWorkset), KR_OK) << LastError();
        KR_ClearIntVector(&hDatasets);
        ASSERT_EQ(KR_CreateDefaultWorkset(mhWorkset), KR_OK) << LastError();
    }
    // TearDown also runs after a failed test. The workset goes before the project it was made
    // from.
    void TearDown() override
    {
        KR_ClearIntVector(&mhNumbers);
        KR_ReleaseWorkset(mhWorkset);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }

    // A new model of the type fitted to nComponents by the given calls.
    KR_Model Fitted(KR_ModelType eType, int nComponents)
    {
        // The numbers of the created models come back in mhNumbers, which later calls of Fitted
        // use again. Element 1 is read at once, before another call can replace it.
        EXPECT_EQ(KR_CreateModel(mhWorkset, 0, eType, &mhNumbers), KR_OK) << LastError();
        int iModel = 0;
        EXPECT_EQ(KR_GetDataFromIntVector(mhNumbers, 1, &iModel), KR_OK);
        KR_Model h = nullptr;
        EXPECT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK) << LastError();
        // An OPLS model is fitted in one call with one predictive component and nComponents - 1
        // orthogonal ones: 3 in total means 1 + 2. Other types gain one component per call. A
        // failing step is only recorded here, so the tests check the component count afterwards.
        if (eType == KR_OPLS) {
            KR_ComponentVector hComponents = nullptr;
            EXPECT_EQ(KR_InitComponentVector(&hComponents, 1), KR_OK);
            EXPECT_EQ(KR_SetDataInComponentVector(hComponents, 1, 1, nComponents - 1, 0), KR_OK);
            EXPECT_EQ(KR_CalculateOPLSComponents(h, hComponents), KR_OK) << LastError();
            KR_ClearComponentVector(&hComponents);
        } else {
            for (int a = 1; a <= nComponents; ++a)
                EXPECT_EQ(KR_CalculateNextComponent(h), KR_OK) << LastError();
        }
        return h;
    }
    // Gives the library's model behind a handle, for values compared without the C interface. A
    // model of another type makes the reference cast throw std::bad_cast, which GoogleTest reports
    // as a failure. The reference owns nothing and is to be used while the project is open.
    template <class T>
    static T& Core(KR_Model h)
    {
        return dynamic_cast<T&>(*KRHandleBase::Find<KRModel>(h)->GetModel());
    }

    // Members are destroyed after TearDown has run, so the folder object outlives the open project
    // whose file lies in it.
    TestFolder mFolder;
    std::map<std::string, Matrix> mRef;
    KR_Project mhProject = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_IntVector mhNumbers = nullptr;
};
} // namespace

TEST_P(ModelReference, PCAScoresAndR2XAgreeWithScikitLearn)
{
    const KR_Model h = Fitted(KR_PCA_X, 3);
    const auto& pca = Core<NCPCModel>(h);
    ASSERT_EQ(pca.GetComponents(), 3);
    // Scores are defined up to their sign, so they go through ExpectComponentsMatch. R2X has no
    // such freedom and is compared directly. The row pca_r2x of this file is cumulative, while the
    // row of that name in the _stats_ref file is compared with the R2X of single components.
    ExpectComponentsMatch(pca.GetT(), mRef["pca_t"], 2e-3, "t");
    for (int a = 1; a <= 3; ++a)
        EXPECT_NEAR(pca.GetR2XCum(a), mRef["pca_r2x"][0][static_cast<std::size_t>(a - 1)], 2e-4) << a;
}

// Every X term Pareto-scaled, frozen at weight 0.5 and centre 5, or
// log10(x + 1)-transformed and unit-variance scaled
// (tests/fixtures/capi/make_scaling_references.py).
TEST_P(ModelReference, PCAOfTermsScaledThroughTheInterfaceAgreesWithScikitLearn)
{
    const std::map<std::string, Matrix> ref = ReadReference(GetParam(), "_scaling_ref");
    // A map holds a label once at most, so the counts add up to 3 only if all three blocks were
    // read.
    ASSERT_EQ(ref.count("pareto_t") + ref.count("frozen_t") + ref.count("log_t"), 3u);
    // nX is read after this removal, so that the loops from 1 to nX cover the terms that are left.
    ASSERT_EQ(KR_RemoveVariable(mhWorkset, 1, -1), KR_OK);
    int nX = 0;
    ASSERT_EQ(KR_GetVariableSize(mhWorkset, 0, &nX), KR_OK);
    ASSERT_GT(nX, 1);
    struct Case
    {
        const char* szLabel;
        KR_Scaling scaling;
    };
    // NaN fills the numbers a case does not set: the frozen case gives 0.5 and 5 where the Pareto
    // case has NaN, and NaN where the Pareto case has 1.
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"pareto_t", {KR_Scaling_Pareto, fNaN, KR_Centering_Auto, fNaN, 1.0f, KR_BlockScaling_None, 0}},
        {"frozen_t", {KR_Scaling_Frozen, 0.5f, KR_Centering_Frozen, 5.0f, fNaN, KR_BlockScaling_None, 0}},
    };
    // The cases change the same workset in turn. Each sets the scaling of every term before Fitted
    // creates its model, so nothing of the case before remains in it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szLabel);
        for (int k = 1; k <= nX; ++k)
            ASSERT_EQ(KR_SetScaling(mhWorkset, 0, k, &c.scaling), KR_OK) << LastError();
        const KR_Model h = Fitted(KR_PCA_X, 2);
        const auto& pca = Core<NCPCModel>(h);
        ASSERT_EQ(pca.GetComponents(), 2);
        ExpectComponentsMatch(pca.GetT(), ref.at(c.szLabel), 2e-3, c.szLabel);
    }
    const KR_Scaling uv = {KR_Scaling_UnitVariance, fNaN, KR_Centering_Auto, fNaN, 1.0f, KR_BlockScaling_None, 0};
    const KR_Transform log = {KR_Transform_Log, 1.0f, 1.0f, 6};
    // Unit variance replaces the frozen scaling left by the last case; without this the
    // transformed terms would still be scaled with weight 0.5 and centre 5.
    for (int k = 1; k <= nX; ++k) {
        ASSERT_EQ(KR_SetScaling(mhWorkset, 0, k, &uv), KR_OK) << LastError();
        ASSERT_EQ(KR_SetTransform(mhWorkset, 0, k, &log), KR_OK) << LastError();
    }
    const auto& pca = Core<NCPCModel>(Fitted(KR_PCA_X, 2));
    ASSERT_EQ(pca.GetComponents(), 2);
    ExpectComponentsMatch(pca.GetT(), ref.at("log_t"), 2e-3, "log_t");
}

TEST_P(ModelReference, PLSWeightsScoresAndPredictionsAgreeWithScikitLearn)
{
    const KR_Model h = Fitted(KR_PLS, 3);
    const auto& pls = Core<NCPLSModel>(h);
    ASSERT_EQ(pls.GetComponents(), 3);
    ExpectComponentsMatch(pls.GetW(TriState::No), mRef["pls_w"], 2e-3, "w");
    ExpectComponentsMatch(pls.GetT(), mRef["pls_t"], 2e-3, "t");
    // Predictions have one row per observation, unlike the scores and weights above, which have
    // one row per component. They are compared with their sign: flipping a component changes
    // scores and Y weights together, and the product stays the same.
    const NCDataMatrix<float> yhat = pls.GetYPred(3, TriState::Yes, TriState::Yes);
    const Matrix& ref = mRef["pls_yhat"];
    ASSERT_EQ(static_cast<std::size_t>(yhat.SizeRows()), ref.size());
    const double tol = 1e-3 * ColumnScale(ref, 0);
    for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(yhat[static_cast<int>(i + 1)][1], ref[i][0], tol) << i + 1;
}

TEST_P(ModelReference, DefaultGroupsAndFirstPressAgreeWithNumpyAndR)
{
    const KR_Model h = Fitted(KR_PLS, 1);
    // The groups belong to the project and are looked up by model number, so the number is taken
    // from the handle first.
    const int iModel = KRHandleBase::Find<KRModel>(h)->GetModelNumber();
    int nGroups = 0;
    const NCIntVector groups =
        KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetCVGroupsVector(iModel, nGroups, false);
    EXPECT_EQ(nGroups, 7);
    const Matrix& ref = mRef["groups"];
    ASSERT_EQ(static_cast<std::size_t>(groups.Size()), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(groups[static_cast<int>(i + 1)], static_cast<int>(ref[i][0])) << i + 1;

    // PRESS of the first component: (1 - Q2) times the sum of squares before it.
    const auto& pls = Core<NCPLSModel>(h);
    // Q2 is 1 - PRESS / SS, solved here for PRESS. With Q2 = 0.75 and a sum of squares of 60
    // before the component, PRESS is 0.25 * 60 = 15.
    const double press = (1.0 - pls.GetQ2(1)) * pls.GetSSY(0);
    EXPECT_NEAR(press, mRef["press1"][0][0], 1e-3 * mRef["press1"][0][0]);
}

TEST_P(ModelReference, SingleYOPLSFitsYAsPLSWithOneMoreComponent)
{
    // k counts the orthogonal components: k = 2 compares a PLS model of 3 components with an OPLS
    // model of 1 + 2.
    for (const int k : {1, 2}) {
        const NCDataMatrix<float> pls =
            Core<NCPLSModel>(Fitted(KR_PLS, k + 1)).GetYPred(k + 1, TriState::No, TriState::No);
        const auto& opls = Core<NCO2PLSModel>(Fitted(KR_OPLS, k + 1));
        // GetComponents counts the predictive component alone, so it is 1 for both values of k,
        // and the prediction below is asked for component 1.
        ASSERT_EQ(opls.GetComponents(), 1);
        const NCDataMatrix<float> fitted = opls.GetYPred(1, TriState::No, TriState::No);
        ASSERT_EQ(fitted.SizeRows(), pls.SizeRows());
        for (int i = 1; i <= pls.SizeRows(); ++i)
            ASSERT_NEAR(fitted[i][1], pls[i][1], 2e-4) << "k " << k << " row " << i;
    }
}

// The one-row tables of the fit statistics, each against its reference row
// (tests/fixtures/capi/make_statistics_references.py).
TEST_P(ModelReference, FitStatisticsAgreeWithScikitLearnNumpyAndScipy)
{
    const std::map<std::string, Matrix> ref = ReadReference(GetParam(), "_stats_ref");
    using TableFn = KR_ErrorCode (*)(KR_Model, KR_VectorData*);
    struct Case
    {
        KR_Model h;
        TableFn fn;
        const char* szLabel;
        double dTolerance;
    };
    // Both models come from the same unchanged workset and stay in use together; the handle of the
    // first remains valid after the second is created.
    const KR_Model hPCA = Fitted(KR_PCA_X, 3), hPLS = Fitted(KR_PLS, 3);
    // One slot serves all calls below: each call puts its table in place of the one before, and
    // the last is cleared at the end. Results needed later are therefore copied out with ReadTable
    // first.
    KR_VectorData hTable = nullptr;
    // The error functions take one argument more than TableFn. These lambdas pass nullptr for it,
    // and as they capture nothing, the unary plus below turns them into plain function pointers.
    const auto rmsee = [](KR_Model h, KR_VectorData* p) { return KR_GetRMSEE(h, nullptr, p); };
    const auto rmsecv = [](KR_Model h, KR_VectorData* p) { return KR_GetRMSEcv(h, nullptr, p); };
    const auto mbecv = [](KR_Model h, KR_VectorData* p) { return KR_GetMBEcv(h, nullptr, p); };
    for (const Case& c : {Case{hPCA, &KR_GetR2X, "pca_r2x", 2e-4}, Case{hPCA, &KR_GetR2XCum, "pca_r2xcum", 2e-4},
                          Case{hPCA, &KR_GetSDT, "pca_sdt", 2e-4}, Case{hPLS, &KR_GetR2X, "pls_r2x", 2e-4},
                          Case{hPLS, &KR_GetR2Y, "pls_r2y", 2e-4}, Case{hPLS, &KR_GetR2YCum, "pls_r2ycum", 2e-4},
                          Case{hPLS, +rmsee, "pls_rmsee", 2e-4}, Case{hPLS, +rmsecv, "pls_rmsecv", 2e-4},
                          Case{hPLS, +mbecv, "pls_mbecv", 2e-4}}) {
        SCOPED_TRACE(c.szLabel);
        ASSERT_EQ(c.fn(c.h, &hTable), KR_OK) << LastError();
        const TableView t = ReadTable(hTable);
        const std::vector<double>& expected = ref.at(c.szLabel)[0];
        // One column per component, or one row per component (the errors).
        std::vector<float> actual;
        // The table's shape tells the layout: a single column holds one component per row, and
        // otherwise the first row holds one component per column. A table of a single value reads
        // the same either way.
        if (t.mColumnNames.size() == 1)
            for (const auto& row : t.mValues)
                actual.push_back(row[0]);
        else
            actual = t.mValues.at(0);
        // The cross-validated errors are compared for the first component.
        ASSERT_GE(actual.size(), expected.size());
        // The loop follows the reference, which may cover fewer components than the table. The
        // tolerance is absolute up to 1 and relative above: 2e-4 for an expected 0.3, and 0.01 for
        // an expected 50.
        for (std::size_t a = 0; a < expected.size(); ++a)
            EXPECT_NEAR(actual[a], expected[a], c.dTolerance * std::max(1.0, std::abs(expected[a]))) << a + 1;
    }
    // R2VX of each PCA component and X column.
    ASSERT_EQ(KR_GetR2VX(hPCA, nullptr, &hTable), KR_OK) << LastError();
    // The two are transposed: the table has a row per X column and a column per component, the
    // reference a row per component.
    const TableView r2vx = ReadTable(hTable);
    const Matrix& r2vxRef = ref.at("pca_r2vx");
    ASSERT_EQ(r2vx.mValues.size(), r2vxRef[0].size());
    for (std::size_t j = 0; j < r2vxRef[0].size(); ++j)
        for (std::size_t a = 0; a < r2vxRef.size(); ++a)
            ASSERT_NEAR(r2vx.mValues[j][a], r2vxRef[a][j], 2e-4) << "column " << j + 1 << " component " << a + 1;
    // Q2 of the first component from R's PRESS with the library's groups.
    ASSERT_EQ(KR_GetQ2(hPLS, &hTable), KR_OK) << LastError();
    EXPECT_NEAR(ReadTable(hTable).mValues.at(0).at(0), ref.at("pls_q2_1")[0][0], 2e-4);
    // CV-ANOVA of a one-component model: SS, DF and MS of the total,
    // regression and residual items, F and p of the regression.
    ASSERT_EQ(KR_GetCVAnovaTable(Fitted(KR_PLS, 1), &hTable), KR_OK) << LastError();
    const TableView anova = ReadTable(hTable);
    const std::vector<double>& a = ref.at("anova")[0];
    ASSERT_EQ(anova.mValues.size(), 4u);
    // The reference row is flat: SS in entries 0 to 2, DF in 3 to 5, MS in 6 to 8, then F and p.
    // In the table the items start at row 1. For k = 1 and item = 2, the residual's DF, entry 5 is
    // compared with row 3, column 1.
    for (int k = 0; k < 3; ++k)
        for (int item = 0; item < 3; ++item) {
            const double expected = a[static_cast<std::size_t>(3 * k + item)];
            EXPECT_NEAR(anova.mValues[static_cast<std::size_t>(item + 1)][static_cast<std::size_t>(k)], expected,
                        2e-4 * std::max(1.0, expected))
                << "vector " << k << " item " << item;
        }
    EXPECT_NEAR(anova.mValues[2][3], a[9], 2e-3 * a[9]);
    // p may be extremely small, so 5 percent of it has a floor of 1e-6: for p = 1e-9 the floor
    // decides, for p = 0.01 the tolerance is 5e-4.
    EXPECT_NEAR(anova.mValues[2][4], a[10], std::max(1e-6, 5e-2 * a[10]));
    // The groups are the library's 0-based groups counted from 1.
    ASSERT_EQ(KR_GetCVGroups(hPLS, &hTable), KR_OK) << LastError();
    const TableView groups = ReadTable(hTable);
    ASSERT_EQ(groups.mValues.size(), mRef["groups"].size());
    for (std::size_t i = 0; i < groups.mValues.size(); ++i)
        ASSERT_EQ(groups.mValues[i][0], mRef["groups"][i][0] + 1) << i + 1;
    float t = 0.0f;
    ASSERT_EQ(KR_GetcvSEPercentile(hPLS, &t, 0.95f), KR_OK) << LastError();
    EXPECT_NEAR(t, ref.at("cvse")[0][0], 3e-5);
    // The correlation block is optional; a table without it skips this comparison.
    if (ref.count("corr")) {
        ASSERT_EQ(KR_GetCorrelationMatrix(hPLS, &hTable), KR_OK) << LastError();
        const TableView corr = ReadTable(hTable);
        const Matrix& expected = ref.at("corr");
        ASSERT_EQ(corr.mValues.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            for (std::size_t j = 0; j < expected.size(); ++j)
                ASSERT_NEAR(corr.mValues[i][j], expected[i][j], 2e-5) << i << " " << j;
    }
    KR_ClearVectorData(&hTable);
}

// A name added here needs its CSV file and the three reference files with the endings _ref,
// _scaling_ref and _stats_ref.
INSTANTIATE_TEST_SUITE_P(Tables, ModelReference, ::testing::Values("gasoline", "diabetes", "yarn", "oliveoil"));
