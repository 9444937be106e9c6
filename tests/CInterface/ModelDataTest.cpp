// The data blocks of models and prediction sets through the C interface:
// X data, X reproduced from the components and X residuals, by observation
// and by term, against pandas, numpy and scikit-learn
// (tests/fixtures/capi/make_datablock_references.py) on a PLS model of R
// pls's gasoline data (rows 1-50 fitted, 51-60 predicted) and a PCA model of
// scikit-learn's diabetes data (rows 1-400 fitted, 401-442 predicted), and
// of a PLS model of scikit-learn's linnerud data with three responses
// (tests/fixtures/capi/make_linnerud_datablock_references.py); the names and
// their scale tags for every switch value; the identities between the
// tables; the checks and their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ReferenceRows.h"
#include "handles/KRModelClass.h"
#include "nc/model/O2PLSModel.h"

using namespace capi_test;

namespace
{
// An integer vector handle of the given values, released at the end.
class IntVector
{
public:
    // Fatal assertions can't be used in a constructor, so failures here are recorded without
    // stopping and the test goes on with whatever handle it got. The length is given when the
    // vector is made and the values follow in one call, which reads as many values as that length.
    explicit IntVector(const std::vector<int>& values)
    {
        EXPECT_EQ(KR_InitIntVector(&mh, static_cast<int>(values.size())), KR_OK);
        // An empty list leaves a vector of length zero. The second call is skipped because data()
        // of an empty std::vector may be a null pointer.
        if (!values.empty()) {
            EXPECT_EQ(KR_SetIntVector(mh, values.data()), KR_OK);
        }
    }
    ~IntVector() { KR_ClearIntVector(&mh); }
    // A copy would hold the same handle, and both destructors would then release it, so copying is
    // ruled out.
    IntVector(const IntVector&) = delete;
    IntVector& operator=(const IntVector&) = delete;
    // The C functions take a list as a pointer to its handle, so tests pass this address, or a
    // null pointer where they want every term or observation. The pointer is good only while this
    // object lives, so keep the list as a local that outlasts the call.
    KR_IntVector* Slot() { return &mh; }

private:
    KR_IntVector mh = nullptr;
};

// The unit switches of a call and the tag its names carry.
struct Units
{
    // The numbers are turned into the interface's enums by U() and B(). The tag is the text
    // expected straight after the closing bracket of a column name: 0/0 gives "(as WS)", 1/0 gives
    // "(trans)", and a back-transformed request gives an empty tag.
    int iUnscaled;
    int iBack;
    const char* szTag;
};

// Lets the case tables write a switch as a plain number, so that one lambda can be run with
// several settings, including numbers other than 0, 1 and 2.
KR_TriStateUnscaledState U(int i)
{
    return static_cast<KR_TriStateUnscaledState>(i);
}
KR_TriStateBacktransformedState B(int i)
{
    return static_cast<KR_TriStateBacktransformedState>(i);
}

// Fills the model number and then the term name into a template. With "M%m.XVar(%s)(as WS)", model
// 1 and "nir20" the result is "M1.XVar(nir20)(as WS)". Only the first mark of each kind is
// replaced, and both must be present: find() returns npos for an absent one and replace() then
// throws std::out_of_range.
std::string Format(const char* szFormat, int iModel, const std::string& strName)
{
    std::string s = szFormat;
    s.replace(s.find("%m"), 2, std::to_string(iModel));
    s.replace(s.find("%s"), 2, strName);
    return s;
}

// Term numbers count from 1, and the two lists run in parallel: entry k of one names entry k of
// the other. The picks are the first term, an inner one and the last of the 41, so a shift by one
// at either end shows up.
const std::vector<int> kGasolineTerms{1, 20, 41};
const std::vector<std::string> kGasolineNames{"nir1", "nir20", "nir41"};
} // namespace

class ModelData : public ::testing::Test
{
protected:
    // Runs before each test, so every test gets its own project with three freshly fitted models.
    // The model numbers are assigned inside the lambda and are what mpProject->Model() is later
    // asked for. The PLS and OPLS models share data set 1, which is why both name their X terms
    // nir1 to nir41.
    void SetUp() override
    {
        CaptureMessages();
        mRefs = References("datablock_references.txt");
        mpProject = std::make_unique<OpenProject>(mFolder, "datablocks.kdp", [&](KRXProject& p) {
            AddDataSet(p, 1, ReadSpec("gasoline.csv", "gasoline", 50, 0));
            AddDataSet(p, 2, ReadSpec("diabetes_pca.csv", "diabetes", 400, -1));
            miGasoline = AddFittedModel(p, {1}, ModelTypeE::PLS, 3, "octane");
            miDiabetes = AddFittedModel(p, {2}, ModelTypeE::PCA_X, 3, "diabetes");
            miOPLS = AddFittedModel(p, {1}, ModelTypeE::OPLS, 2, "opls");
        });
    }
    // The shared slot still holds the last table when a test ends, also when an ASSERT left the
    // test early, so it is released here and not in the tests.
    void TearDown() override { KR_ClearVectorData(&mhTable); }

    // Keys are built as "<data> <quantity>:<name> <components>", for example "gasoline
    // XPredWS:nir20 3". Quantities that don't depend on a component count carry 0 as the last
    // part.
    const Values& Ref(const std::string& strKey) const { return RefOf(mRefs, strKey); }

    // The C call stands in the argument, so it has already run and filled mhTable when this body
    // starts. The table is read into a view of its own, so a test can keep several views while the
    // one slot is refilled. On failure the library's message is reported and an empty view comes
    // back, not the table of an earlier call.
    TableView Read(KR_ErrorCode eCode)
    {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        return eCode == KR_OK ? ReadTable(mhTable) : TableView{};
    }

    // Members are destroyed in reverse order of declaration, so the project is closed before the
    // folder it was created in goes away. Keep the folder declared first.
    TestFolder mFolder;
    std::map<std::string, Values> mRefs;
    // Stay at -1 until SetUp has added the models.
    int miGasoline = -1, miDiabetes = -1, miOPLS = -1;
    std::unique_ptr<OpenProject> mpProject;
    // The one result slot that the calls made through Read() write to.
    KR_VectorData mhTable = nullptr;
};

// Workset X, X reproduced after 1 and 3 components and the residuals, by
// term, in workset units; the data in dataset units are the file's values.
TEST_F(ModelData, GasolineXByTermAgainstScikitLearn)
{
    KR_Model hModel = mpProject->Model(miGasoline);
    IntVector terms(kGasolineTerms);
    // "No" for both switches asks for workset units, the scaled values the model was fitted on.
    // That is the state in which the references ending in WS are stored.
    TableView view = Read(KR_GetXVar(hModel, KR_Unscaled_No, KR_Backtransformed_No, terms.Slot(), &mhTable));
    ASSERT_EQ(view.mColumnNames.size(), 3u);
    ASSERT_EQ(view.mRowNames.size(), 50u);
    for (std::size_t k = 0; k < 3; ++k) {
        // The columns must come in the order of the term list, so column k is checked against name
        // k.
        EXPECT_EQ(view.mColumnNames[k], Format("M%m.XVar(%s)(as WS)", miGasoline, kGasolineNames[k]));
        ExpectNear(Column(view, k), Ref("gasoline XVarWS:" + kGasolineNames[k] + " 0"), 1e-5, "XVar");
    }
    // The second argument is the number of leading rows to skip. With 0 the rows start at the
    // first fitted one, and the loop below uses just the first 50, the ones in the model.
    const auto file = NewRows("gasoline.csv", 0);
    // With both switches left at their default the X data come back in the file's own units and
    // the name loses its tag. This makes the file itself the reference, with a tighter tolerance
    // than the computed blocks get.
    view = Read(KR_GetXVar(hModel, KR_Unscaled_Default, KR_Backtransformed_Default, terms.Slot(), &mhTable));
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(view.mColumnNames[k], Format("M%m.XVar(%s)", miGasoline, kGasolineNames[k]));
        Values raw;
        for (int r = 0; r < 50; ++r)
            raw.push_back(file[static_cast<std::size_t>(r)].at(kGasolineNames[k]));
        ExpectNear(Column(view, k), raw, 1e-6, "XVar in dataset units");
    }
    // One component and all three: the first step of the fit and the complete model.
    for (int a : {1, 3}) {
        const std::string strA = std::to_string(a);
        // The term list comes before the unit switches here, while KR_GetXVar above takes it after
        // them. The order differs between the functions of this interface, so check it before
        // copying a call.
        view = Read(KR_GetXVarPred(hModel, a, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, &mhTable));
        for (std::size_t k = 0; k < 3; ++k) {
            // The template is a temporary string; it lives until the end of the full expression,
            // so the pointer from c_str() stays valid while Format reads it.
            EXPECT_EQ(view.mColumnNames[k],
                      Format(("M%m.XVarPred[" + strA + "](%s)(as WS)").c_str(), miGasoline, kGasolineNames[k]));
            ExpectNear(Column(view, k), Ref("gasoline XPredWS:" + kGasolineNames[k] + " " + strA), 1e-4, "XVarPred");
        }
        view = Read(KR_GetXVarRes(hModel, a, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No,
                                  &mhTable));
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(view.mColumnNames[k],
                      Format(("M%m.XVarRes[" + strA + "](%s)(as WS)").c_str(), miGasoline, kGasolineNames[k]));
            ExpectNear(Column(view, k), Ref("gasoline XResWS:" + kGasolineNames[k] + " " + strA), 1e-4, "XVarRes");
        }
    }
}

// Checks reproduced X and its residuals on a model without responses, first for the 400 fitted
// rows and then for the 42 rows predicted with it. Two of the three components are used, so the
// component count passed in must really be respected.
TEST_F(ModelData, DiabetesPCAReproducedXAgainstScikitLearn)
{
    KR_Model hModel = mpProject->Model(miDiabetes);
    // The numbers are the positions of age, bmi and s6 among the model's terms, so this list and
    // the names below must be changed together.
    IntVector terms({1, 3, 10});
    const std::vector<std::string> names{"age", "bmi", "s6"};
    TableView pred = Read(KR_GetXVarPred(hModel, 2, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, &mhTable));
    // The view in pred is independent of the slot, so refilling the slot with the residuals
    // doesn't disturb it.
    TableView res = Read(
        KR_GetXVarRes(hModel, 2, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No, &mhTable));
    for (std::size_t k = 0; k < 3; ++k) {
        ExpectNear(Column(pred, k), Ref("diabetes XPredWS:" + names[k] + " 2"), 1e-4, "XVarPred " + names[k]);
        ExpectNear(Column(res, k), Ref("diabetes XResWS:" + names[k] + " 2"), 1e-4, "XVarRes " + names[k]);
    }
    // The prediction belongs to the test, which has to clear it. Skipping 400 rows leaves exactly
    // the rows that weren't used in the fit.
    KR_Prediction hPrediction = PredictNewRows(hModel, "diabetes_pca.csv", 400);
    ASSERT_NE(hPrediction, nullptr);
    pred = Read(KR_GetXVarPredPS(hPrediction, 2, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, &mhTable));
    res = Read(KR_GetXVarResPS(hPrediction, 2, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No,
                               &mhTable));
    for (std::size_t k = 0; k < 3; ++k) {
        // Tables of a prediction set carry PS in the quantity's name, before the component count
        // in square brackets. The rest of the name follows the same pattern as for the model's own
        // rows.
        EXPECT_EQ(pred.mColumnNames[k], Format("M%m.XVarPredPS[2](%s)(as WS)", miDiabetes, names[k]));
        EXPECT_EQ(res.mColumnNames[k], Format("M%m.XVarResPS[2](%s)(as WS)", miDiabetes, names[k]));
        ExpectNear(Column(pred, k), Ref("diabetes XPredPSWS:" + names[k] + " 2"), 1e-4, "XVarPredPS " + names[k]);
        ExpectNear(Column(res, k), Ref("diabetes XResPSWS:" + names[k] + " 2"), 1e-4, "XVarResPS " + names[k]);
    }
    KR_ClearPrediction(&hPrediction);
}

TEST_F(ModelData, GasolinePredictionSetXAgainstScikitLearn)
{
    KR_Prediction hPrediction = PredictNewRows(mpProject->Model(miGasoline), "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    IntVector terms(kGasolineTerms);
    TableView view = Read(KR_GetXVarPS(hPrediction, KR_Unscaled_No, KR_Backtransformed_No, terms.Slot(), &mhTable));
    // Rows 51 to 60 of the file; the fitted rows must not appear in a prediction set's tables.
    ASSERT_EQ(view.mRowNames.size(), 10u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(view.mColumnNames[k], Format("M%m.XVarPS(%s)(as WS)", miGasoline, kGasolineNames[k]));
        ExpectNear(Column(view, k), Ref("gasoline XVarPSWS:" + kGasolineNames[k] + " 0"), 1e-5, "XVarPS");
    }
    for (int a : {1, 3}) {
        const std::string strA = std::to_string(a);
        view = Read(KR_GetXVarPredPS(hPrediction, a, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No, &mhTable));
        for (std::size_t k = 0; k < 3; ++k)
            ExpectNear(Column(view, k), Ref("gasoline XPredPSWS:" + kGasolineNames[k] + " " + strA), 1e-4,
                       "XVarPredPS " + strA);
        view = Read(KR_GetXVarResPS(hPrediction, a, terms.Slot(), KR_Unscaled_No, KR_Backtransformed_No,
                                    KR_Standardized_No, &mhTable));
        for (std::size_t k = 0; k < 3; ++k)
            ExpectNear(Column(view, k), Ref("gasoline XResPSWS:" + kGasolineNames[k] + " " + strA), 1e-4,
                       "XVarResPS " + strA);
    }
    // By observation: the same values turned round, the listed observations
    // in list order with repeats.
    IntVector obs({3, 1, 3});
    // Observation numbers count within the prediction set, so 3 means the third new row, row 53 of
    // the file. The null-free list of three entries must give three columns, although it names
    // only two different rows.
    const TableView pred = Read(KR_GetXObsPredPS(hPrediction, 3, KR_Unscaled_No, KR_Backtransformed_No, obs.Slot(),
                                                 KR_Reconstruct_No, &mhTable));
    ASSERT_EQ(pred.mColumnNames.size(), 3u);
    // By observation the terms become the rows. No term list can be passed here, so all 41 appear.
    ASSERT_EQ(pred.mRowNames.size(), 41u);
    // Entries 0 and 2 of the list are both observation 3, so their columns must be equal to the
    // last bit.
    EXPECT_EQ(Column(pred, 0), Column(pred, 2));
    const Values nir20 = Ref("gasoline XPredPSWS:nir20 3");
    // Row 19 is term 20 and column 0 is observation 3, hence element 2 of the nir20 reference
    // column. The next line goes the same way from column 1, which is observation 1, to element 0.
    EXPECT_NEAR(pred.mValues[19][0], nir20[2], 1e-4);
    EXPECT_NEAR(pred.mValues[19][1], nir20[0], 1e-4);
    const TableView res = Read(KR_GetXObsResPS(hPrediction, 3, KR_Unscaled_No, KR_Backtransformed_No, obs.Slot(),
                                               KR_Reconstruct_No, &mhTable));
    const Values resNir41 = Ref("gasoline XResPSWS:nir41 3");
    // Row 40 is the last term, nir41. Columns 1 and 2 are observations 1 and 3, so elements 0 and
    // 2 of the reference are expected.
    EXPECT_NEAR(res.mValues[40][1], resNir41[0], 1e-4);
    EXPECT_NEAR(res.mValues[40][2], resNir41[2], 1e-4);
    KR_ClearPrediction(&hPrediction);
}

// XObsPred + XObsRes = XObs in every unit state, and the "Var" tables are
// the "Obs" tables turned round.
TEST_F(ModelData, ReproducedPlusResidualIsTheDataInEveryUnitState)
{
    KR_Model hModel = mpProject->Model(miGasoline);
    IntVector obs({3, 1, 3});
    // In the last state the scaling switch says no but back-transformation says yes. It is
    // expected to behave as fully back-transformed data, with no tag, just like 1/1.
    for (const Units& u : {Units{0, 0, "(as WS)"}, Units{1, 0, "(trans)"}, Units{1, 1, ""}, Units{0, 1, ""}}) {
        const std::string strCase = std::to_string(u.iUnscaled) + "/" + std::to_string(u.iBack);
        const TableView x =
            Read(KR_GetXObs(hModel, U(u.iUnscaled), B(u.iBack), obs.Slot(), KR_Reconstruct_No, &mhTable));
        const TableView pred =
            Read(KR_GetXObsPred(hModel, 3, U(u.iUnscaled), B(u.iBack), obs.Slot(), KR_Reconstruct_No, &mhTable));
        const TableView res =
            Read(KR_GetXObsRes(hModel, 3, U(u.iUnscaled), B(u.iBack), obs.Slot(), KR_Reconstruct_No, &mhTable));
        ASSERT_EQ(x.mColumnNames.size(), 3u) << strCase;
        // A char plus a std::string makes a string, so this starts with the letter M and the model
        // number. The name in the brackets comes from the list: its first entry, 3, gives g3.
        EXPECT_EQ(x.mColumnNames[0], 'M' + std::to_string(miGasoline) + ".XObs(g3)" + u.szTag) << strCase;
        EXPECT_EQ(pred.mColumnNames[1], 'M' + std::to_string(miGasoline) + ".XObsPred[3](g1)" + u.szTag) << strCase;
        EXPECT_EQ(res.mColumnNames[2], 'M' + std::to_string(miGasoline) + ".XObsRes[3](g3)" + u.szTag) << strCase;
        ASSERT_EQ(x.mRowNames.size(), 41u);
        EXPECT_EQ(x.mRowNames[19], "nir20");
        // The allowed difference grows with the value, since the tables hold limited-precision
        // numbers whose size changes with the units. For a value of 2 it is 1e-5 * 3 = 3e-5, and
        // near zero it stays at about 1e-5.
        for (std::size_t r = 0; r < 41; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(pred.mValues[r][c] + res.mValues[r][c], x.mValues[r][c],
                            1e-5 * (1.0 + std::fabs(x.mValues[r][c])))
                    << strCase << " " << r << "," << c;
        // A null term list asks for all 41 terms.
        const TableView var = Read(KR_GetXVar(hModel, U(u.iUnscaled), B(u.iBack), nullptr, &mhTable));
        ASSERT_EQ(var.mColumnNames.size(), 41u);
        for (std::size_t r = 0; r < 41; ++r) {
            // Exact equality is meant: both tables must deliver the same stored numbers, not
            // merely close ones. Row 2 of the table by term is observation 3, which is column 0 of
            // the table by observation; row 0 is observation 1, in column 1.
            EXPECT_EQ(var.mValues[2][r], x.mValues[r][0]) << strCase;
            EXPECT_EQ(var.mValues[0][r], x.mValues[r][1]) << strCase;
        }
    }
}

// The tags of every switch value, the yes/no default of each function and
// the standardisation mark.
TEST_F(ModelData, NamesFollowTheSwitches)
{
    KR_Model hModel = mpProject->Model(miGasoline);
    KR_Model hOPLS = mpProject->Model(miOPLS);
    // A single term keeps each table at one column, so one name settles each case. The lambdas
    // below hold this list and the model handles by reference and are run before the test leaves
    // this scope.
    IntVector one({1});
    const std::string M = 'M' + std::to_string(miGasoline);
    const std::string O = 'M' + std::to_string(miOPLS);
    struct Case
    {
        // Takes the scaling and back-transformation switches as numbers; everything else of the
        // call is fixed in the lambda.
        std::function<KR_ErrorCode(int, int)> call;
        int iUnscaled, iBack;
        std::string strName;
    };
    // How the X data cases read: 2/2 and 0/2 give no tag, because the default for
    // back-transformation is yes here and outweighs the scaling switch. 3/0 and 5/0 give
    // "(trans)", so these numbers count as yes for scaling. Leaving standardisation at its default
    // gives the ST mark on XVarRes, as an explicit yes does.
    const std::vector<Case> cases{
        {[&](int u, int b) { return KR_GetXVar(hModel, U(u), B(b), one.Slot(), &mhTable); }, 2, 2, M + ".XVar(nir1)"},
        {[&](int u, int b) { return KR_GetXVar(hModel, U(u), B(b), one.Slot(), &mhTable); }, 0, 2, M + ".XVar(nir1)"},
        {[&](int u, int b) { return KR_GetXVar(hModel, U(u), B(b), one.Slot(), &mhTable); }, 3, 0,
         M + ".XVar(nir1)(trans)"},
        {[&](int u, int b) { return KR_GetXVar(hModel, U(u), B(b), one.Slot(), &mhTable); }, 0, 0,
         M + ".XVar(nir1)(as WS)"},
        {[&](int u, int b) { return KR_GetXVarPred(hModel, 0, one.Slot(), U(u), B(b), &mhTable); }, 2, 2,
         M + ".XVarPred[0](nir1)"},
        {[&](int u, int b) { return KR_GetXVarPred(hModel, 2, one.Slot(), U(u), B(b), &mhTable); }, 5, 0,
         M + ".XVarPred[2](nir1)(trans)"},
        {[&](int u, int b) { return KR_GetXVarPred(hModel, 2, one.Slot(), U(u), B(b), &mhTable); }, 0, 0,
         M + ".XVarPred[2](nir1)(as WS)"},
        {[&](int u, int b) { return KR_GetXVarRes(hModel, 3, one.Slot(), U(u), B(b), KR_Standardized_Yes, &mhTable); },
         0, 0, M + ".XVarRes[3](nir1)(as WS)ST"},
        {[&](int u, int b) { return KR_GetXVarRes(hModel, 3, one.Slot(), U(u), B(b), KR_Standardized_No, &mhTable); },
         1, 0, M + ".XVarRes[3](nir1)(trans)"},
        {[&](int u, int b) {
             return KR_GetXVarRes(hModel, 3, one.Slot(), U(u), B(b), KR_Standardized_Default, &mhTable);
         },
         2, 2, M + ".XVarRes[3](nir1)ST"},
        // The OPLS residual functions default to workset units.
        {[&](int u, int b) {
             // The brackets hold the component counts joined by plus signs, here with the model's
             // two orthogonal components in the middle. With 2/2 these functions give "(as WS)",
             // where XVarRes gives no tag.
             return KR_GetXVarResYRelated(hOPLS, U(u), B(b), KR_Standardized_No, one.Slot(), &mhTable);
         },
         2, 2, O + ".XVarRes[0+2+0](nir1)(as WS)"},
        {[&](int u, int b) {
             // 3 counts as yes for scaling while 2 resolves to no for back-transformation, so the
             // name gets "(trans)". Standardisation left at its default adds ST, as it does for
             // XVarRes.
             return KR_GetXVarResYRelated(hOPLS, U(u), B(b), KR_Standardized_Default, one.Slot(), &mhTable);
         },
         3, 2, O + ".XVarRes[0+2+0](nir1)(trans)ST"},
        {[&](int u, int b) {
             // The three counts appear in the name in the order they are passed: 1, 1, 0 becomes
             // [1+1+0]. Back-transformation alone again removes the tag.
             return KR_GetXVarResO2PLS(hOPLS, 1, 1, 0, U(u), B(b), KR_Standardized_No, one.Slot(), &mhTable);
         },
         0, 1, O + ".XVarRes[1+1+0](nir1)"},
    };
    for (const Case& c : cases) {
        // The view must hold exactly one column before its name is looked at; a failed call gives
        // an empty view, and the assertion then ends the test at that case.
        const TableView view = Read(c.call(c.iUnscaled, c.iBack));
        ASSERT_EQ(view.mColumnNames.size(), 1u) << c.strName;
        EXPECT_EQ(view.mColumnNames[0], c.strName);
    }
}

// The Y-related residuals of an OPLS model are X less its orthogonal part:
// the residuals plus to times po' give the workset X.
TEST_F(ModelData, YRelatedResidualsAreXLessTheOrthogonalPart)
{
    KR_Model hModel = mpProject->Model(miOPLS);
    // All three X-side tables must be in workset units for the sum to hold, because the scores and
    // loadings describe the scaled data.
    const TableView x = Read(KR_GetXVar(hModel, KR_Unscaled_No, KR_Backtransformed_No, nullptr, &mhTable));
    const TableView res = Read(
        KR_GetXVarResYRelated(hModel, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No, nullptr, &mhTable));
    const TableView to = Read(KR_GetTo(hModel, nullptr, &mhTable));
    // One row per X term and one column per orthogonal component, so element [k][o] goes with
    // score [i][o].
    const TableView po = Read(KR_GetPo(hModel, nullptr, KR_Reconstruct_No, &mhTable));
    ASSERT_EQ(to.mColumnNames.size(), 2u);
    ASSERT_EQ(po.mRowNames.size(), 41u);
    ASSERT_EQ(res.mValues.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i)
        for (std::size_t k = 0; k < 41; ++k) {
            // Element (i, k) of the orthogonal part is the sum over both components of score times
            // loading. For scores 2 and 1 with loadings 0.3 and -0.1 it is 0.6 - 0.1 = 0.5, so a
            // workset value of 0.7 calls for a residual of 0.2. The sum is kept in double so that
            // it adds little rounding of its own.
            double orthogonal = 0.0;
            for (std::size_t o = 0; o < 2; ++o)
                orthogonal += static_cast<double>(to.mValues[i][o]) * po.mValues[k][o];
            EXPECT_NEAR(res.mValues[i][k] + orthogonal, x.mValues[i][k], 1e-4) << i << "," << k;
        }
}

// The checks in their order; a failed call leaves the caller's slot alone.
TEST_F(ModelData, ChecksAndTheirCodes)
{
    KR_Model hPLS = mpProject->Model(miGasoline);
    KR_Model hPCA = mpProject->Model(miDiabetes);
    KR_Model hOPLS = mpProject->Model(miOPLS);
    // The three lists sit just outside the valid ranges: observations run from 1 to 50 and terms
    // from 1 to 41. The number 0 is refused and doesn't stand for "all"; a null list does that.
    IntVector badObs({0});
    IntVector tooFar({51});
    IntVector badTerm({42});
    // Shared by all cases. It starts as null and must still be null after each one, so a call that
    // wrote to it would show in its own case and in those that follow.
    KR_VectorData hUntouched = nullptr;
    struct Case
    {
        const char* szWhat;
        // Gets the address of the result slot. The cases that test a null result ignore it and
        // pass a null pointer themselves.
        std::function<KR_ErrorCode(KR_VectorData*)> call;
        KR_ErrorCode eCode;
    };
    // The component count of the PLS model, so A + 1 is the first number beyond it.
    const int A = 3;
    // A case with several bad arguments fixes the order of the checks, because only the first
    // failing check decides the code. For example, component -1 with a bad term and a null slot
    // must report the component. Changing the order of the checks in a function therefore breaks
    // these cases even if each check still works.
    const std::vector<Case> cases{
        {"null model", [&](KR_VectorData* p) { return KR_GetXVar(nullptr, U(2), B(2), nullptr, p); },
         KR_E_INVALID_MODEL_HANDLE},
        {"null result XObs",
         [&](KR_VectorData*) { return KR_GetXObs(hPLS, U(2), B(2), nullptr, KR_Reconstruct_No, nullptr); },
         KR_E_INVALID_PARAMETER},
        {"null result XVarRes",
         [&](KR_VectorData*) { return KR_GetXVarRes(hPLS, 1, nullptr, U(2), B(2), KR_Standardized_No, nullptr); },
         KR_E_INVALID_PARAMETER},
        {"observation 0",
         [&](KR_VectorData* p) { return KR_GetXObs(hPLS, U(2), B(2), badObs.Slot(), KR_Reconstruct_No, p); },
         KR_E_INVALID_PARAMETER},
        {"observation N+1",
         [&](KR_VectorData* p) { return KR_GetXObsRes(hPLS, 1, U(2), B(2), tooFar.Slot(), KR_Reconstruct_No, p); },
         KR_E_INVALID_PARAMETER},
        {"term 42", [&](KR_VectorData* p) { return KR_GetXVar(hPLS, U(2), B(2), badTerm.Slot(), p); },
         KR_E_INVALID_PARAMETER},
        {"XObsPred component 0",
         [&](KR_VectorData* p) { return KR_GetXObsPred(hPLS, 0, U(2), B(2), nullptr, KR_Reconstruct_No, p); },
         KR_E_COMPONENT_ZERO_INVALID},
        // X reproduced by observation checks the component, the
        // observations, then the slot.
        {"XObsPred component 0, observation 0, null result",
         [&](KR_VectorData*) { return KR_GetXObsPred(hPLS, 0, U(2), B(2), badObs.Slot(), KR_Reconstruct_No, nullptr); },
         KR_E_COMPONENT_ZERO_INVALID},
        {"XObsPred observation N+1",
         [&](KR_VectorData* p) { return KR_GetXObsPred(hPLS, 1, U(2), B(2), tooFar.Slot(), KR_Reconstruct_No, p); },
         KR_E_INVALID_PARAMETER},
        {"null result XObsPred",
         [&](KR_VectorData*) { return KR_GetXObsPred(hPLS, 1, U(2), B(2), nullptr, KR_Reconstruct_No, nullptr); },
         KR_E_INVALID_PARAMETER},
        {"OPLS XObsPred component 0",
         [&](KR_VectorData* p) { return KR_GetXObsPred(hOPLS, 0, U(2), B(2), nullptr, KR_Reconstruct_No, p); },
         KR_E_COMPONENT_ZERO_INVALID},
        {"XObsRes component A+1",
         [&](KR_VectorData* p) { return KR_GetXObsRes(hPLS, A + 1, U(2), B(2), nullptr, KR_Reconstruct_No, p); },
         KR_E_INVALID_COMPONENT},
        {"XVarRes component -1",
         [&](KR_VectorData* p) { return KR_GetXVarRes(hPLS, -1, nullptr, U(2), B(2), KR_Standardized_No, p); },
         KR_E_INVALID_COMPONENT},
        {"XVarPred component A+1",
         [&](KR_VectorData* p) { return KR_GetXVarPred(hPLS, A + 1, nullptr, U(2), B(2), p); }, KR_E_INVALID_COMPONENT},
        // X reproduced by term checks the handle, the component, the terms,
        // then the slot.
        {"XVarPred null model, bad component",
         [&](KR_VectorData* p) { return KR_GetXVarPred(nullptr, A + 1, badTerm.Slot(), U(2), B(2), p); },
         KR_E_INVALID_MODEL_HANDLE},
        {"XVarPred component -1, bad term, null result",
         [&](KR_VectorData*) { return KR_GetXVarPred(hPLS, -1, badTerm.Slot(), U(2), B(2), nullptr); },
         KR_E_INVALID_COMPONENT},
        {"XVarPred term 42", [&](KR_VectorData* p) { return KR_GetXVarPred(hPLS, 0, badTerm.Slot(), U(2), B(2), p); },
         KR_E_INVALID_PARAMETER},
        {"null result XVarPred", [&](KR_VectorData*) { return KR_GetXVarPred(hPLS, 1, nullptr, U(2), B(2), nullptr); },
         KR_E_INVALID_PARAMETER},
        {"OPLS XVarPred component other than 0 and the last",
         [&](KR_VectorData* p) { return KR_GetXVarPred(hOPLS, 2, nullptr, U(2), B(2), p); },
         KR_E_ONLY_LAST_OR_ZERO_COMPONENT},
        {"YRelated on PLS",
         [&](KR_VectorData* p) { return KR_GetXVarResYRelated(hPLS, U(2), B(2), KR_Standardized_No, nullptr, p); },
         KR_E_NOT_OPLS_MODEL},
        {"O2PLS residuals on PCA",
         [&](KR_VectorData* p) {
             return KR_GetXVarResO2PLS(hPCA, 0, 0, 0, U(2), B(2), KR_Standardized_No, nullptr, p);
         },
         KR_E_NOT_OPLS_MODEL},
        {"O2PLS residuals Y-side count above the model's",
         [&](KR_VectorData* p) {
             // The third count is the one at fault: the model has no component of that kind, so
             // already 1 is too many, while the two zeros before it are valid.
             return KR_GetXVarResO2PLS(hOPLS, 0, 0, 1, U(2), B(2), KR_Standardized_No, nullptr, p);
         },
         KR_E_INVALID_COMPONENT},
        {"OPLS XVarRes component other than 0 and the last",
         [&](KR_VectorData* p) { return KR_GetXVarRes(hOPLS, 2, nullptr, U(2), B(2), KR_Standardized_No, p); },
         KR_E_ONLY_LAST_OR_ZERO_COMPONENT},
    };
    // The description is printed with a failure, since the loop makes all cases fail at the same
    // source line.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(&hUntouched), c.eCode) << c.szWhat;
        EXPECT_EQ(hUntouched, nullptr) << c.szWhat;
    }
    // The O2PLS residuals with no component removed are the workset X.
    IntVector one({1});
    // With all three counts at 0 nothing is subtracted, so the call must succeed and return the
    // data themselves. This also shows that zero counts are valid, unlike component 0 in XObsPred.
    const TableView none =
        Read(KR_GetXVarResO2PLS(hOPLS, 0, 0, 0, U(0), B(0), KR_Standardized_No, one.Slot(), &mhTable));
    const TableView x = Read(KR_GetXVar(hOPLS, U(0), B(0), one.Slot(), &mhTable));
    EXPECT_EQ(none.mColumnNames.at(0), 'M' + std::to_string(miOPLS) + ".XVarRes[0+0+0](nir1)(as WS)");
    ExpectNear(Column(none, 0), Column(x, 0), 1e-5, "no component removed");
}

// Observed Y and the residuals against scikit-learn; the residuals plus the
// predictions are the data in every unit state.
TEST_F(ModelData, GasolineYAgainstScikitLearn)
{
    KR_Model hModel = mpProject->Model(miGasoline);
    const std::string M = 'M' + std::to_string(miGasoline);
    // The term list comes first here and the unit switches after it, the other way round than in
    // KR_GetXVar. Null takes all responses, which is just octane.
    TableView view = Read(KR_GetYVar(hModel, nullptr, KR_Unscaled_No, KR_Backtransformed_No, &mhTable));
    ASSERT_EQ(view.mColumnNames.size(), 1u);
    EXPECT_EQ(view.mColumnNames[0], M + ".YVar(octane)(as WS)");
    ExpectNear(Column(view, 0), Ref("gasoline YVarWS:octane 0"), 1e-5, "YVar");
    for (int a : {1, 3}) {
        const std::string strA = std::to_string(a);
        view = Read(
            KR_GetYVarRes(hModel, a, nullptr, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_No, &mhTable));
        EXPECT_EQ(view.mColumnNames[0], M + ".YVarRes[" + strA + "](octane)(as WS)");
        ExpectNear(Column(view, 0), Ref("gasoline YResWS:octane " + strA), 1e-4, "YVarRes " + strA);
    }
    const auto file = NewRows("gasoline.csv", 0);
    IntVector obs({3, 1, 3});
    // The pair 2/2 leaves both switches at their default and is expected to give the file's units
    // without a tag, the same as an explicit yes for both.
    for (const Units& u : {Units{0, 0, "(as WS)"}, Units{1, 0, "(trans)"}, Units{2, 2, ""}, Units{0, 1, ""}}) {
        const std::string strCase = std::to_string(u.iUnscaled) + "/" + std::to_string(u.iBack);
        const TableView y = Read(KR_GetYObs(hModel, U(u.iUnscaled), B(u.iBack), obs.Slot(), &mhTable));
        const TableView res = Read(KR_GetYObsRes(hModel, 2, U(u.iUnscaled), B(u.iBack), obs.Slot(), &mhTable));
        // Predicted Y takes tri-states: 2 resolves to the data's units.
        const TableView pred =
            Read(KR_GetYPred(hModel, 2, U(u.iUnscaled == 0 ? 0 : 1), B(u.iBack == 0 ? 0 : 1), nullptr, &mhTable));
        ASSERT_EQ(y.mColumnNames.size(), 3u) << strCase;
        EXPECT_EQ(y.mColumnNames[0], M + ".YObs(g3)" + u.szTag) << strCase;
        EXPECT_EQ(res.mColumnNames[1], M + ".YObsRes[2](g1)" + u.szTag) << strCase;
        ASSERT_EQ(y.mRowNames, std::vector<std::string>{"octane"});
        // Row positions, counted from 0, of the listed observations 3, 1 and 3. Column c of the
        // tables by observation belongs to row rows[c] of the predictions.
        const std::vector<std::size_t> rows{2, 0, 2};
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(res.mValues[0][c] + pred.mValues[rows[c]][0], y.mValues[0][c],
                        1e-5 * (1.0 + std::fabs(y.mValues[0][c])))
                << strCase << " " << c;
        // In back-transformed units the observed value must be the one in the file. Column 1 is
        // observation 1, so the file's first row is compared.
        if (u.iBack != 0) {
            EXPECT_NEAR(y.mValues[0][1], file[0].at("octane"), 1e-4) << strCase;
        }
    }
    // Standardised residuals are the residuals over their deviation.
    view =
        Read(KR_GetYVarRes(hModel, 3, nullptr, KR_Unscaled_No, KR_Backtransformed_No, KR_Standardized_Yes, &mhTable));
    // For these two calls the name is what is compared: the ST mark follows the unit tag. The
    // second one leaves standardisation at its default, which also means yes, and shows that
    // component 0 is accepted for Y residuals.
    EXPECT_EQ(view.mColumnNames[0], M + ".YVarRes[3](octane)(as WS)ST");
    view = Read(
        KR_GetYVarRes(hModel, 0, nullptr, KR_Unscaled_Yes, KR_Backtransformed_No, KR_Standardized_Default, &mhTable));
    EXPECT_EQ(view.mColumnNames[0], M + ".YVarRes[0](octane)(trans)ST");
}

// Cross-validated predictions against R pls's validation$pred with the
// library's groups as segments; errors and their deviation from them.
TEST_F(ModelData, GasolineCrossValidatedYAgainstRPls)
{
    KR_Model hModel = mpProject->Model(miGasoline);
    const std::string M = 'M' + std::to_string(miGasoline);
    // The cross-validated tables take a component from 1 to 3 and no unit switches, and their
    // names carry no unit tag.
    for (int a = 1; a <= 3; ++a) {
        const std::string strA = std::to_string(a);
        TableView view = Read(KR_GetYPredCV(hModel, a, nullptr, &mhTable));
        ASSERT_EQ(view.mColumnNames.size(), 1u);
        EXPECT_EQ(view.mColumnNames[0], M + ".YPredcv[" + strA + "](octane)");
        ASSERT_EQ(view.mRowNames.size(), 50u);
        ExpectNear(Column(view, 0), Ref("gasoline YPredcv:octane " + strA), 1e-5, "YPredcv " + strA);
        view = Read(KR_GetYPredCVErr(hModel, a, nullptr, &mhTable));
        EXPECT_EQ(view.mColumnNames[0], M + ".YPredErrcv[" + strA + "](octane)");
        ExpectNear(Column(view, 0), Ref("gasoline YPredErrcv:octane " + strA), 1e-4, "YPredErrcv " + strA);
    }
    // Takes no component: the table has one row for each of the three components and one column
    // per response. That is why its reference is stored under 0.
    const TableView se = Read(KR_GetYPredCVErrSE(hModel, nullptr, &mhTable));
    ASSERT_EQ(se.mColumnNames.size(), 1u);
    EXPECT_EQ(se.mColumnNames[0], M + ".YPredErrcvSE(octane)");
    ASSERT_EQ(se.mRowNames.size(), 3u);
    ExpectNear(Column(se, 0), Ref("gasoline YPredErrcvSE:octane 0"), 1e-4, "YPredErrcvSE");
}

// The rounds' predictions of the new rows in the data's units are those in
// the model's scaled units brought back by the model's Y weight and average,
// row for row, for a PLS and for an OPLS model alike.
TEST_F(ModelData, PredictionSetRoundsInTheDataUnitsAreTheScaledOnesBroughtBack)
{
    // The second number is the component asked for: 3 for the PLS model, which has three, and 1
    // for the OPLS model.
    for (const auto& [iModel, iComponent] : {std::pair{miGasoline, 3}, std::pair{miOPLS, 1}}) {
        KR_Model hModel = mpProject->Model(iModel);
        KR_Prediction hPrediction = PredictNewRows(hModel, "gasoline.csv", 50);
        ASSERT_NE(hPrediction, nullptr);
        // There is one response, so the first element is its weight. at() throws if the read
        // failed and the view is empty, which ends the test instead of reading past the end.
        const float fWeight = Read(KR_GetYWeights(hModel, &mhTable)).mValues.at(0).at(0);
        const float fAverage = Read(KR_GetYOffsets(hModel, &mhTable)).mValues.at(0).at(0);
        // The same rounds are read twice, first in scaled units and then in the data's units, so
        // the comparison below needs no outside reference.
        const TableView scaled =
            Read(KR_GetYPredPScv(hPrediction, iComponent, KR_Unscaled_No, KR_Backtransformed_No, 1, &mhTable));
        const TableView data =
            Read(KR_GetYPredPScv(hPrediction, iComponent, KR_Unscaled_Yes, KR_Backtransformed_Yes, 1, &mhTable));
        ASSERT_EQ(data.mValues.size(), 10u) << "model " << iModel;
        ASSERT_EQ(scaled.mValues.size(), data.mValues.size()) << "model " << iModel;
        // Scaling multiplies by the weight after taking off the average, so going back divides
        // first and then adds. With weight 0.5 and average 87, a scaled 1.2 becomes 1.2 / 0.5 + 87
        // = 89.4. Rows are the new observations and columns the cross-validation rounds.
        for (std::size_t i = 0; i < data.mValues.size(); ++i) {
            ASSERT_EQ(scaled.mValues[i].size(), data.mValues[i].size());
            for (std::size_t r = 0; r < data.mValues[i].size(); ++r)
                EXPECT_NEAR(data.mValues[i][r], scaled.mValues[i][r] / fWeight + fAverage, 1e-3f)
                    << "model " << iModel << ", row " << i + 1 << ", round " << r + 1;
        }
    }
}

// Each round's predictions of the new rows against an R pls refit without
// that round's group; their spread against numpy; the observed Y of the
// prediction set and its residuals.
TEST_F(ModelData, GasolinePredictionSetYAgainstRPls)
{
    KR_Prediction hPrediction = PredictNewRows(mpProject->Model(miGasoline), "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    const std::string M = 'M' + std::to_string(miGasoline);
    for (int a = 1; a <= 3; ++a) {
        const std::string strA = std::to_string(a);
        const TableView rounds =
            Read(KR_GetYPredPScv(hPrediction, a, KR_Unscaled_Default, KR_Backtransformed_Default, 1, &mhTable));
        // One column per cross-validation round, seven in all, and one row per new observation.
        ASSERT_EQ(rounds.mColumnNames.size(), 7u);
        ASSERT_EQ(rounds.mRowNames.size(), 10u);
        // Rounds count from 1 in the column names but from 0 in the reference keys and in the
        // view, so round 1 is compared with YPredPScv0 in column 0.
        for (int r = 1; r <= 7; ++r) {
            EXPECT_EQ(rounds.mColumnNames[static_cast<std::size_t>(r - 1)],
                      M + ".YPredPS[" + strA + "]cv[" + std::to_string(r) + "](octane)");
            ExpectNear(Column(rounds, static_cast<std::size_t>(r - 1)),
                       Ref("gasoline YPredPScv" + std::to_string(r - 1) + ":octane " + strA), 1e-4,
                       "YPredPScv round " + std::to_string(r) + " a " + strA);
        }
        // Condenses the rounds to one value per new row, so the table has a column per response
        // and not per round.
        const TableView se = Read(KR_GetYPredPScvSE(hPrediction, a, nullptr, &mhTable));
        EXPECT_EQ(se.mColumnNames.at(0), M + ".YPredPScvSE[" + strA + "](octane)");
        ExpectNear(Column(se, 0), Ref("gasoline YPredPScvSE:octane " + strA), 1e-4, "YPredPScvSE " + strA);
    }
    const TableView y =
        Read(KR_GetYVarPS(hPrediction, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &mhTable));
    EXPECT_EQ(y.mColumnNames.at(0), M + ".YVarPS(octane)");
    // Skips the 50 fitted rows, so element k of octane is the k-th new row, as in the tables of
    // the prediction set.
    const auto file = NewRows("gasoline.csv", 50);
    Values octane;
    for (const auto& row : file)
        octane.push_back(row.at("octane"));
    ExpectNear(Column(y, 0), octane, 1e-6, "YVarPS");
    const TableView res = Read(KR_GetYVarResPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default,
                                               KR_Standardized_No, nullptr, &mhTable));
    // Asks for the data's units explicitly, to match the residuals above, which were read with the
    // defaults. Observed value = prediction + residual holds only within one set of units.
    const TableView pred =
        Read(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &mhTable));
    EXPECT_EQ(res.mColumnNames.at(0), M + ".YVarResPS[3](octane)");
    for (std::size_t k = 0; k < octane.size(); ++k)
        EXPECT_NEAR(res.mValues[k][0] + pred.mValues[k][0], octane[k], 1e-4) << k;
    // The same observation twice must give two columns, both equal to row 1 of the residuals by
    // term, bit for bit.
    IntVector obs({2, 2});
    const TableView byObs =
        Read(KR_GetYObsResPS(hPrediction, 3, obs.Slot(), KR_Unscaled_Default, KR_Backtransformed_Default, &mhTable));
    ASSERT_EQ(byObs.mColumnNames.size(), 2u);
    EXPECT_EQ(byObs.mValues.at(0).at(0), res.mValues[1][0]);
    EXPECT_EQ(byObs.mValues.at(0).at(1), res.mValues[1][0]);
    KR_ClearPrediction(&hPrediction);
}

// A PLS model of three responses (linnerud, rows 1-16 fitted, 17-20
// predicted) against scikit-learn (tests/fixtures/capi/
// make_linnerud_datablock_references.py): X and Y in workset and dataset
// units, reproduced X, Y and X residuals after each component, and the same
// blocks of the predicted rows; by observation the same values turned round.
class LinnerudData : public ::testing::Test
{
protected:
    // Builds one project with one PLS model of two components for each test. The responses are set
    // by hand on the spec, after it is read and before the data set is added; their order must
    // match mY, because the checks pair column k with name k.
    void SetUp() override
    {
        CaptureMessages();
        mRefs = References("linnerud_datablocks.txt");
        mpProject = std::make_unique<OpenProject>(mFolder, "linnerud.kdp", [&](KRXProject& p) {
            DataSetSpec spec = ReadSpec("linnerud.csv", "linnerud", kFit, -1);
            spec.mYColumns = {3, 4, 5};
            AddDataSet(p, 1, spec);
            miModel = AddFittedModel(p, {1}, ModelTypeE::PLS, 2, "linnerud");
        });
    }
    void TearDown() override { KR_ClearVectorData(&mhTable); }

    // Works on this fixture's slot as its namesake in ModelData does: the call in the argument has
    // already run, and a failed one yields an empty view.
    TableView Read(KR_ErrorCode eCode)
    {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        return eCode == KR_OK ? ReadTable(mhTable) : TableView{};
    }
    // Each column of a variable-wise table against "linnerud <quantity>:<name> <a>".
    void ExpectColumns(const TableView& view, const std::string& strQuantity, int a,
                       const std::vector<std::string>& names, int nRows)
    {
        // An ASSERT in a helper leaves only the helper, so after a wrong size the test goes on
        // with its next check. The sizes are settled first because the loop indexes the columns by
        // the number of names.
        ASSERT_EQ(view.mColumnNames.size(), names.size()) << strQuantity;
        ASSERT_EQ(view.mRowNames.size(), static_cast<std::size_t>(nRows)) << strQuantity;
        // The key for the first X term after one component reads "linnerud XPredWS:Chins 1".
        for (std::size_t k = 0; k < names.size(); ++k)
            ExpectNear(Column(view, k),
                       RefOf(mRefs, "linnerud " + strQuantity + ":" + names[k] + " " + std::to_string(a)), 1e-4,
                       strQuantity + " " + names[k] + " " + std::to_string(a));
    }
    // An observation-wise table is the variable-wise one turned round.
    static void ExpectTurned(const TableView& byObs, const TableView& byTerm, const std::string& strWhat)
    {
        // The view by observation has a row per term and a column per observation, the other one
        // the reverse. For the 16 fitted rows and 3 responses that is 3 x 16 against 16 x 3, so
        // each side's rows must match the other's columns.
        ASSERT_EQ(byObs.mValues.size(), byTerm.mColumnNames.size()) << strWhat;
        ASSERT_EQ(byObs.mColumnNames.size(), byTerm.mValues.size()) << strWhat;
        // Compares [k][i] with [i][k] exactly, since both functions are expected to return the
        // same stored numbers.
        for (std::size_t i = 0; i < byObs.mColumnNames.size(); ++i)
            for (std::size_t k = 0; k < byObs.mValues.size(); ++k)
                EXPECT_EQ(byObs.mValues[k][i], byTerm.mValues[i][k]) << strWhat << " " << i << "," << k;
    }

    // The rows used for the fit. The same constant gives the number of rows to skip for
    // prediction, so the two sets can't overlap or leave a gap.
    static constexpr int kFit = 16;
    // In the order of the model's terms, which is also the order of the columns when no term list
    // is passed.
    const std::vector<std::string> mX{"Chins", "Situps", "Jumps"};
    const std::vector<std::string> mY{"Weight", "Waist", "Pulse"};
    // Declared before the project, so that it is destroyed after it.
    TestFolder mFolder;
    std::map<std::string, Values> mRefs;
    int miModel = -1;
    std::unique_ptr<OpenProject> mpProject;
    KR_VectorData mhTable = nullptr;
};

TEST_F(LinnerudData, ThreeResponsesAgainstScikitLearn)
{
    KR_Model hModel = mpProject->Model(miModel);
    // Workset units for the calls below, to match the references whose names end in WS.
    const KR_TriStateUnscaledState eU = KR_Unscaled_No;
    const KR_TriStateBacktransformedState eB = KR_Backtransformed_No;
    TableView yVar = Read(KR_GetYVar(hModel, nullptr, eU, eB, &mhTable));
    ExpectColumns(yVar, "YVarWS", 0, mY, kFit);
    EXPECT_EQ(yVar.mColumnNames[2], Format("M%m.YVar(%s)(as WS)", miModel, "Pulse"));
    ExpectColumns(Read(KR_GetXVar(hModel, eU, eB, nullptr, &mhTable)), "XVarWS", 0, mX, kFit);
    // In dataset units the file's values.
    const auto file = NewRows("linnerud.csv", 0);
    // Replaces the workset table in yVar by the one in the file's units. The check against YObs
    // further down relies on this, as it reads YObs with the same default switches.
    yVar = Read(KR_GetYVar(hModel, nullptr, KR_Unscaled_Default, KR_Backtransformed_Default, &mhTable));
    ASSERT_EQ(yVar.mValues.size(), static_cast<std::size_t>(kFit));
    for (std::size_t k = 0; k < mY.size(); ++k) {
        Values raw;
        // The file's rows start with the fitted ones, and only those belong to the table; the
        // later rows are for the prediction.
        for (int r = 0; r < kFit; ++r)
            raw.push_back(file[static_cast<std::size_t>(r)].at(mY[k]));
        ExpectNear(Column(yVar, k), raw, 1e-6, "YVar in dataset units " + mY[k]);
    }
    ExpectTurned(Read(KR_GetYObs(hModel, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &mhTable)), yVar,
                 "YObs");
    for (int a : {1, 2}) {
        const std::string strA = std::to_string(a);
        ExpectColumns(Read(KR_GetXVarPred(hModel, a, nullptr, eU, eB, &mhTable)), "XPredWS", a, mX, kFit);
        ExpectColumns(Read(KR_GetXVarRes(hModel, a, nullptr, eU, eB, KR_Standardized_No, &mhTable)), "XResWS", a, mX,
                      kFit);
        // Kept in a view because it serves twice: against the references and as the counterpart of
        // the table by observation.
        const TableView yRes = Read(KR_GetYVarRes(hModel, a, nullptr, eU, eB, KR_Standardized_No, &mhTable));
        ExpectColumns(yRes, "YResWS", a, mY, kFit);
        ExpectTurned(Read(KR_GetYObsRes(hModel, a, eU, eB, nullptr, &mhTable)), yRes, "YObsRes " + strA);
    }

    KR_Prediction hPrediction = PredictNewRows(hModel, "linnerud.csv", kFit);
    ASSERT_NE(hPrediction, nullptr);
    // The file has 20 rows, which leaves 4 new ones.
    const int nNew = 20 - kFit;
    ExpectColumns(Read(KR_GetYVarPS(hPrediction, eU, eB, nullptr, &mhTable)), "YVarPSWS", 0, mY, nNew);
    ExpectColumns(Read(KR_GetXVarPS(hPrediction, eU, eB, nullptr, &mhTable)), "XVarPSWS", 0, mX, nNew);
    for (int a : {1, 2}) {
        const std::string strA = std::to_string(a);
        // Unlike its neighbours this block is read in the data's units, and its reference key
        // therefore has no WS.
        ExpectColumns(
            Read(KR_GetYPredPS(hPrediction, a, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &mhTable)),
            "YPredPS", a, mY, nNew);
        ExpectColumns(Read(KR_GetXVarPredPS(hPrediction, a, nullptr, eU, eB, &mhTable)), "XPredPSWS", a, mX, nNew);
        ExpectColumns(Read(KR_GetXVarResPS(hPrediction, a, nullptr, eU, eB, KR_Standardized_No, &mhTable)), "XResPSWS",
                      a, mX, nNew);
        // Here the term list comes after the switches, while KR_GetYVarRes takes it before them;
        // KR_GetYObsResPS below has its observation list in front again.
        const TableView yRes = Read(KR_GetYVarResPS(hPrediction, a, eU, eB, KR_Standardized_No, nullptr, &mhTable));
        ExpectColumns(yRes, "YResPSWS", a, mY, nNew);
        ExpectTurned(Read(KR_GetYObsResPS(hPrediction, a, nullptr, eU, eB, &mhTable)), yRes, "YObsResPS " + strA);
    }
    KR_ClearPrediction(&hPrediction);
}

// On a model of the OPLS family the X residuals follow that family's rule
// (component 0 or the last predictive one, any other refused as such), the
// Y residuals the plain rule of 0..A with its own code; a refused call
// leaves the slot alone.
TEST_F(ModelData, ResidualComponentsOfAnOPLSModelFollowTheirSide)
{
    KR_Model hOPLS = mpProject->Model(miOPLS);
    int A = 0;
    ASSERT_EQ(KR_GetNumberOfComponents(hOPLS, &A), KR_OK);
    // With at least one component, 0 and the last one are different numbers, so both branches of
    // the family's rule are really tried.
    ASSERT_GE(A, 1);
    // Runs one step past both ends of the valid range. With A = 1 the values are -1, 0, 1 and 2: X
    // and Y accept 0 and 1, and both refuse -1 and 2, but each with its own code.
    for (int a = -1; a <= A + 1; ++a) {
        // New null slots in each pass, so that a handle that is set can only come from the call
        // just made.
        KR_VectorData hX = nullptr, hY = nullptr;
        const KR_ErrorCode eX = KR_GetXVarRes(hOPLS, a, nullptr, U(2), B(2), KR_Standardized_No, &hX);
        const KR_ErrorCode eY = KR_GetYVarRes(hOPLS, a, nullptr, U(2), B(2), KR_Standardized_No, &hY);
        EXPECT_EQ(eX, a == 0 || a == A ? KR_OK : KR_E_ONLY_LAST_OR_ZERO_COMPONENT) << a;
        EXPECT_EQ(eY, a >= 0 && a <= A ? KR_OK : KR_E_INVALID_COMPONENT) << a;
        // Ties the slot to the code both ways: a table on success, and still null after a refusal.
        EXPECT_EQ(hX != nullptr, eX == KR_OK) << a;
        EXPECT_EQ(hY != nullptr, eY == KR_OK) << a;
        KR_ClearVectorData(&hX);
        KR_ClearVectorData(&hY);
    }
}

// The Y-related profile of the OPLS model (one response) through the C
// function: one vector per listed Y term (null: all) over the X terms, the model's own profile bit for bit, named by the model
// and the term; the checks in their order, a failure leaving the slot.
TEST_F(ModelData, YRelatedProfileHoldsTheModelsOwnProfile)
{
    KR_Model hOPLS = mpProject->Model(miOPLS);
    // Goes past the C interface to the model object behind the handle. The cast yields null if the
    // model isn't of the O2PLS class, and the assertion then stops the test before the pointer is
    // used.
    const auto pModel = std::dynamic_pointer_cast<const NCO2PLSModel>(KRHandleBase::Find<KRModel>(hOPLS)->GetModel());
    ASSERT_NE(pModel, nullptr);
    // The reference is the model's own result, so this test shows that the C function passes it on
    // unchanged, not that the numbers themselves are right.
    const NCDataMatrix<float> own = pModel->GetYRelatedProfiles();
    // One profile value per X term.
    const std::size_t nX = 41;
    ASSERT_EQ(own.SizeRows(), static_cast<int>(nX));
    ASSERT_EQ(own.SizeColumns(), 1);
    const std::string strName = 'M' + std::to_string(miOPLS) + ".YRelatedProfile(octane)";
    IntVector first({1});
    // The model has one response, so no list and a list with term 1 must give the same table. The
    // cast gives both entries the same type, which the braced list needs for the loop variable to
    // be deduced.
    for (KR_IntVector* pTerms : {static_cast<KR_IntVector*>(nullptr), first.Slot()}) {
        const TableView t = Read(KR_GetYRelatedProfile(hOPLS, pTerms, &mhTable));
        const std::size_t n = 1;
        EXPECT_EQ(t.mColumnNames, std::vector<std::string>(n, strName));
        ASSERT_EQ(t.mRowNames.size(), nX);
        EXPECT_EQ(t.mRowNames[0], "nir1");
        ASSERT_EQ(t.mValues.size(), nX);
        // The view counts from 0 and the model's matrix from 1 in both directions, so row l of the
        // view is own[l + 1][1]. The comparison is exact.
        for (std::size_t l = 0; l < nX; ++l)
            for (std::size_t v = 0; v < n; ++v)
                EXPECT_EQ(t.mValues[l][v], own[static_cast<int>(l) + 1][1]) << l;
    }

    // The slot holds the table of the last successful call. Starting from a filled slot shows that
    // a refusal neither clears nor replaces the handle, which a null slot couldn't tell apart.
    const KR_VectorData hKept = mhTable;
    // One beyond the single response of the OPLS model.
    IntVector two({2});
    struct Refusal
    {
        std::function<KR_ErrorCode()> call;
        KR_ErrorCode code;
        std::string lastError;
    };
    // The cases with several bad arguments give the order: first the handle, then the kind of
    // model, then the terms, and last the slot. The first one passes a null model, a bad term and
    // a null slot, and only the model may be reported.
    const std::vector<Refusal> refusals{
        {[&] { return KR_GetYRelatedProfile(nullptr, two.Slot(), nullptr); }, KR_E_INVALID_MODEL_HANDLE,
         "The argument hModel is null.:In KR_GetYRelatedProfile()"},
        {[&] { return KR_GetYRelatedProfile(mpProject->Model(miDiabetes), two.Slot(), nullptr); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetYRelatedProfile()"},
        {[&] { return KR_GetYRelatedProfile(mpProject->Model(miGasoline), nullptr, &mhTable); }, KR_E_NOT_OPLS_MODEL,
         ":In KR_GetYRelatedProfile()"},
        // The terms before the slot.
        {[&] { return KR_GetYRelatedProfile(hOPLS, two.Slot(), nullptr); }, KR_E_INVALID_PARAMETER,
         "The request is for column term 2, but the model has only 1 column terms:In KR_GetYRelatedProfile()"},
        {[&] { return KR_GetYRelatedProfile(hOPLS, nullptr, nullptr); }, KR_E_INVALID_PARAMETER,
         ":In KR_GetYRelatedProfile()"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.call(), r.code) << r.lastError;
        // The message is compared in full, so the text as well as the function name at its end are
        // fixed here. It has to be read right after the call, before another call can change it.
        EXPECT_EQ(LastError(), WithReason(r.code, r.lastError));
        EXPECT_EQ(mhTable, hKept);
    }
}
