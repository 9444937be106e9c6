// Predictions through the C interface against independent references: a
// PLS model of R pls's gasoline data (octane on 41 NIR wavelengths, rows
// 1-50 fitted, 51-60 predicted) and a PCA model of scikit-learn's diabetes
// data (rows 1-400 fitted, 401-442 predicted), both saved in a project file
// and reopened. Predicted Y and scores against scikit-learn, T2, DModXPS
// and PModXPS against numpy and scipy from the model's parameters
// (tests/fixtures/capi/make_prediction_references.py). Also the tables'
// names and shapes, the confidence limits and standard-error limits, and
// the value rules of the distances.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ReferenceRows.h"

namespace kr_test_PredictionResultsTest
{

using namespace capi_test;

namespace
{
// Model numbers as AddFittedModel returned them. They stay -1 until the lambda in SetUp has run,
// so they have no use before the project is built.
struct Fitted
{
    int iGasoline = -1, iDiabetes = -1;
};
} // namespace

// Each test gets a project and two models of its own, because GoogleTest builds a new fixture
// object for every TEST_F. A test may therefore change a model's settings, such as its confidence
// level, without touching the others; the price is that both models are fitted again each time.
class PredictionResultsTest : public ::testing::Test
{
protected:
    // The references are read first, then the project is built. The lambda captures this object by
    // reference and fills mFitted while the project is being made, so the model numbers are known
    // by the time SetUp returns.
    void SetUp() override
    {
        CaptureMessages();
        mRefs = References("prediction_references.txt");
        mpProject = std::make_unique<OpenProject>(mFolder, "references.kdp", [&](KRXProject& p) {
            // The numbers 1 and 2 given to the datasets are the ones the models name as {1} and
            // {2} below. The row counts 50 and 400 must match the nFit each test passes to
            // Predict, or fitted rows would be predicted or new rows left out.
            AddDataSet(p, 1, ReadSpec("gasoline.csv", "gasoline", 50, 0));
            AddDataSet(p, 2, ReadSpec("diabetes_pca.csv", "diabetes", 400, -1));
            // The tests rely on three components in both models: they loop over 1 to 3, expect
            // three score columns, and use 4 as the first component number to be refused.
            mFitted.iGasoline = AddFittedModel(p, {1}, ModelTypeE::PLS, 3, "octane");
            mFitted.iDiabetes = AddFittedModel(p, {2}, ModelTypeE::PCA_X, 3, "diabetes");
        });
    }

    // The new rows of a fixture file predicted through a float matrix.
    KR_Prediction Predict(int iModel, const std::string& strFile, int nFit)
    {
        // nFit counts the leading rows used for the fit, and the rows after them are predicted: 50
        // leaves the 10 rows 51-60 of gasoline, 400 leaves the 42 rows 401-442 of diabetes. The
        // result may be null, so the tests check it before use.
        return PredictNewRows(mpProject->Model(iModel), strFile, nFit);
    }

    // Keys are put together from dataset, quantity and component, for example "gasoline T2 2". The
    // returned reference points into mRefs and holds for the life of the fixture.
    const Values& Ref(const std::string& strKey) const { return RefOf(mRefs, strKey); }

    // Members are destroyed in reverse order, so the project declared last goes before the folder
    // that was handed to it for its file. Keep the folder ahead of the project.
    TestFolder mFolder;
    std::map<std::string, Values> mRefs;
    Fitted mFitted;
    std::unique_ptr<OpenProject> mpProject;
};

// Checks the predicted octane after all three components, then the scores, then T2 for growing
// component ranges. All tables go through the one slot hTable, which is cleared once at the end.
TEST_F(PredictionResultsTest, GasolinePLSAgainstScikitLearnAndTheFormulas)
{
    KR_Prediction hPrediction = Predict(mFitted.iGasoline, "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    // A char plus a std::string gives a string, so model number 1 makes the prefix "M1" that
    // starts every column name.
    const std::string M = 'M' + std::to_string(mFitted.iGasoline);
    KR_VectorData hTable = nullptr;

    ASSERT_EQ(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable), KR_OK)
        << LastError();
    TableView view = ReadTable(hTable);
    ASSERT_EQ(view.mColumnNames.size(), 1u);
    // With both scaling arguments at their defaults the name ends at the variable and carries no
    // scaling tag; the tagged forms are checked in GasolineDistancesAndLimits.
    EXPECT_EQ(view.mColumnNames[0], M + ".YPredPS[3](octane)");
    ExpectNear(Column(view, 0), Ref("gasoline YPred 3"), 1e-4, "YPredPS");

    ASSERT_EQ(KR_GetTPS(hPrediction, nullptr, &hTable), KR_OK) << LastError();
    view = ReadTable(hTable);
    ASSERT_EQ(view.mColumnNames.size(), 3u);
    for (int a = 1; a <= 3; ++a) {
        EXPECT_EQ(view.mColumnNames[static_cast<std::size_t>(a - 1)], M + ".tPS[" + std::to_string(a) + "]");
        // The sign of a component is arbitrary: scores and loadings can both be negated and
        // describe the same model. Two correct programs may differ by that sign, so the comparison
        // accepts either. Score columns start at component 1, hence the index a - 1.
        ExpectNearUpToSign(Column(view, static_cast<std::size_t>(a - 1)), Ref("gasoline t " + std::to_string(a)), 1e-3,
                           "tPS " + std::to_string(a));
    }
    for (int a = 1; a <= 3; ++a) {
        const std::string strA = std::to_string(a);
        // The range runs from component 1 to a, so a = 2 is named "T2RangePS[1 - 2]". T2 is built
        // from squared scores, which makes the sign of a component irrelevant and allows the plain
        // comparison here.
        ASSERT_EQ(KR_GetT2RangePS(hPrediction, 1, a, &hTable), KR_OK) << LastError();
        view = ReadTable(hTable);
        EXPECT_EQ(view.mColumnNames[0], M + ".T2RangePS[1 - " + strA + "]");
        ExpectNear(Column(view, 0), Ref("gasoline T2 " + strA), 1e-3, "T2RangePS " + strA);
    }
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
}

// The confidence limits of the first component's predictions in octane's
// units: the prediction plus and minus Student's t of the rounds (scipy)
// times the jack-knife spread of the rounds' predictions (numpy), at the
// level asked for.
TEST_F(PredictionResultsTest, GasolineConfidenceLimitsAgainstScipy)
{
    KR_Prediction hPrediction = Predict(mFitted.iGasoline, "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    KR_VectorData hTable = nullptr;
    using Limit = KR_ErrorCode (*)(KR_Prediction, int, KR_TriStateUnscaledState, KR_TriStateBacktransformedState,
                                   KR_IntVector*, KR_VectorData*, float);
    // The upper and lower limit members share one signature, so a single loop can run both at two
    // levels.
    struct Case
    {
        Limit fn;
        float fLevel;
        const char* szRef;
    };
    // The two levels are needed together: a member that ignored its level argument could match one
    // of the references for its side but not both.
    for (const Case& c : {Case{KR_GetYPredPSConfIntPlus, 0.95f, "gasoline ConfIntPlus95 1"},
                          Case{KR_GetYPredPSConfIntMinus, 0.95f, "gasoline ConfIntMinus95 1"},
                          Case{KR_GetYPredPSConfIntPlus, 0.5f, "gasoline ConfIntPlus50 1"},
                          Case{KR_GetYPredPSConfIntMinus, 0.5f, "gasoline ConfIntMinus50 1"}}) {
        // Both scaling arguments are given as Yes rather than left to the defaults, which asks for
        // the limits in octane's own units, the units of the references.
        ASSERT_EQ(c.fn(hPrediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &hTable, c.fLevel), KR_OK)
            << LastError();
        ExpectNear(Column(ReadTable(hTable), 0), Ref(c.szRef), 1e-5, c.szRef);
    }
    KR_ClearVectorData(&hTable);
}

// A level outside 0..1 takes the model's confidence level, the one the host
// sets with KR_SetModelConfidenceLevel and reads with KR_GetConfidenceLevel,
// not the level of the critical limits the significance level sets.
TEST_F(PredictionResultsTest, ALevelOutsideZeroToOneTakesTheModelsConfidenceLevel)
{
    KR_Model hModel = mpProject->Model(mFitted.iGasoline);
    ASSERT_NE(hModel, nullptr);
    // The two settings are chosen to disagree. A confidence level of 0.5 leads to the 50 percent
    // references, while a significance level of 0.05 belongs to 95 percent limits, so the
    // comparisons below show which one was used. Both are set before the prediction is made.
    ASSERT_EQ(KR_SetModelConfidenceLevel(hModel, 0.5f), KR_OK) << LastError();
    ASSERT_EQ(KR_SetModelSignificanceLevel(hModel, 0.05f), KR_OK) << LastError();
    float fLevel = 0.0f;
    ASSERT_EQ(KR_GetConfidenceLevel(hModel, &fLevel), KR_OK);
    // Exact comparison works because 0.5 has an exact binary form. It also shows that setting the
    // significance level afterwards did not change the confidence level.
    EXPECT_EQ(fLevel, 0.5f);
    KR_Prediction hPrediction = Predict(mFitted.iGasoline, "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    KR_VectorData hTable = nullptr;
    // One value above the range and one below it, so both ends of the range check are covered.
    for (const float fOutside : {2.0f, -1.0f}) {
        ASSERT_EQ(KR_GetYPredPSConfIntPlus(hPrediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &hTable,
                                           fOutside),
                  KR_OK)
            << LastError();
        // This is the same reference that the explicit level 0.5 is held to in the test before, so
        // falling back on the model's level must give the same limits as asking for it.
        ExpectNear(Column(ReadTable(hTable), 0), Ref("gasoline ConfIntPlus50 1"), 1e-5, "upper");
        ASSERT_EQ(KR_GetYPredPSConfIntMinus(hPrediction, 1, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &hTable,
                                            fOutside),
                  KR_OK)
            << LastError();
        ExpectNear(Column(ReadTable(hTable), 0), Ref("gasoline ConfIntMinus50 1"), 1e-5, "lower");
    }
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
    KR_CloseModel(hModel);
}

// Covers the distances to the model first, then the Y limits, the standard-error limits and the
// scaling tags. Values that are compared across calls are copied out of the table before the slot
// hTable is used again.
TEST_F(PredictionResultsTest, GasolineDistancesAndLimits)
{
    KR_Prediction hPrediction = Predict(mFitted.iGasoline, "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    const std::string M = 'M' + std::to_string(mFitted.iGasoline);
    KR_VectorData hTable = nullptr;

    // DModX after 0..3 components without a list; absolute, normalised.
    ASSERT_EQ(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, &hTable), KR_OK)
        << LastError();
    TableView view = ReadTable(hTable);
    // Without a list the table starts at component 0, so three components give four columns and
    // the column index equals the component number. The score table starts at component 1 and
    // needs a - 1 instead.
    ASSERT_EQ(view.mColumnNames.size(), 4u);
    // Rows 51-60 are the predicted ones, which makes 10.
    ASSERT_EQ(view.mRowNames.size(), 10u);
    for (int a = 0; a <= 3; ++a)
        EXPECT_EQ(view.mColumnNames[static_cast<std::size_t>(a)], M + ".DModXPS[" + std::to_string(a) + "](Abs)");
    // Column 0 is checked by its name alone; the values are compared from component 1 on.
    for (int a = 1; a <= 3; ++a)
        ExpectNear(Column(view, static_cast<std::size_t>(a)), Ref("gasoline DModXAbs " + std::to_string(a)), 1e-3,
                   "DModXPS abs " + std::to_string(a));
    ASSERT_EQ(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &hTable), KR_OK);
    view = ReadTable(hTable);
    for (int a = 1; a <= 3; ++a) {
        EXPECT_EQ(view.mColumnNames[static_cast<std::size_t>(a)], M + ".DModXPS[" + std::to_string(a) + "](Norm)");
        ExpectNear(Column(view, static_cast<std::size_t>(a)), Ref("gasoline DModXNorm " + std::to_string(a)), 1e-3,
                   "DModXPS norm " + std::to_string(a));
    }
    ASSERT_EQ(KR_GetPModXPS(hPrediction, nullptr, &hTable), KR_OK) << LastError();
    view = ReadTable(hTable);
    for (int a = 1; a <= 3; ++a) {
        EXPECT_EQ(view.mColumnNames[static_cast<std::size_t>(a)], M + ".PModXPS[" + std::to_string(a) + "]");
        // PModXPS without a list also has its component 0 column first, so index a is component a.
        // The tolerance is twice that of the distances.
        ExpectNear(Column(view, static_cast<std::size_t>(a)), Ref("gasoline PModX " + std::to_string(a)), 2e-3,
                   "PModXPS " + std::to_string(a));
    }

    // Predicted Y between its limits; a level outside 0..1 is the model's
    // default level (0.95).
    ASSERT_EQ(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable), KR_OK);
    // Kept as plain values, since the calls that follow put other tables in hTable.
    const Values yPred = Column(ReadTable(hTable), 0);
    // Fetches one limit table, checks its name and returns its column. EXPECT is used because
    // GoogleTest's ASSERT macros return without a value and do not compile in a function that
    // returns one.
    auto limit = [&](KR_ErrorCode (*fn)(KR_Prediction, int, KR_TriStateUnscaledState, KR_TriStateBacktransformedState,
                                        KR_IntVector*, KR_VectorData*, float),
                     float fLevel, const std::string& strName) {
        EXPECT_EQ(fn(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable, fLevel), KR_OK)
            << LastError();
        const TableView v = ReadTable(hTable);
        // As a failed EXPECT lets the code go on, at(0) matters: on an empty table it throws
        // instead of reading past the end.
        EXPECT_EQ(v.mColumnNames.at(0), M + strName);
        return Column(v, 0);
    };
    const Values upper95 = limit(KR_GetYPredPSConfIntPlus, 0.95f, ".YPredPSConfInt+[3](octane)");
    const Values lower95 = limit(KR_GetYPredPSConfIntMinus, 0.95f, ".YPredPSConfInt-[3](octane)");
    // 95.0 is not read as a percentage; it is simply a level outside 0..1, like the -1.0 on the
    // next line. Both must take the default 0.95, and since the calculation is then the same, the
    // values are compared for exact equality.
    EXPECT_EQ(limit(KR_GetYPredPSConfIntPlus, 95.0f, ".YPredPSConfInt+[3](octane)"), upper95);
    EXPECT_EQ(limit(KR_GetYPredPSConfIntMinus, -1.0f, ".YPredPSConfInt-[3](octane)"), lower95);
    const Values upper50 = limit(KR_GetYPredPSConfIntPlus, 0.5f, ".YPredPSConfInt+[3](octane)");
    // For each row the order must be lower95 < prediction < upper50 < upper95. The strict
    // comparisons also require a spread above zero, since without one all limits would fall on the
    // prediction itself.
    for (std::size_t k = 0; k < yPred.size(); ++k) {
        EXPECT_LT(lower95[k], yPred[k]) << k;
        EXPECT_GT(upper95[k], yPred[k]) << k;
        EXPECT_NEAR(upper95[k] - yPred[k], yPred[k] - lower95[k], 1e-3) << k;
        EXPECT_LT(upper50[k], upper95[k]) << k;
        EXPECT_GT(upper50[k], yPred[k]) << k;
    }
    ASSERT_EQ(KR_GetSerrLPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable), KR_OK);
    view = ReadTable(hTable);
    EXPECT_EQ(view.mColumnNames.at(0), M + ".SerrLPS[3](octane)");
    const Values serrL = Column(view, 0);
    ASSERT_EQ(KR_GetSerrUPS(hPrediction, 3, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable), KR_OK);
    view = ReadTable(hTable);
    EXPECT_EQ(view.mColumnNames.at(0), M + ".SerrUPS[3](octane)");
    const Values serrU = Column(view, 0);
    // The limits are the distances of f(yhat -+ s) from f(yhat), f the
    // unscaling of octane: symmetric around 0 for a linear scaling.
    for (std::size_t k = 0; k < yPred.size(); ++k) {
        EXPECT_GT(serrU[k], 0.0) << k;
        // For a linear unscaling f(y) = m + k * y the two distances are -k * s and +k * s, so they
        // differ in sign alone. The tolerance grows with the value: a distance of 1 allows 2e-5,
        // one near 0 allows about 1e-5.
        EXPECT_NEAR(serrL[k], -serrU[k], 1e-5 * (1.0 + serrU[k])) << k;
    }
    // Scaling tags of the names.
    ASSERT_EQ(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_Yes, KR_Backtransformed_No, nullptr, &hTable), KR_OK);
    // Unscaled but not transformed back gives "(trans)"; neither of the two, two lines on, gives
    // "(as WS)".
    EXPECT_EQ(ReadTable(hTable).mColumnNames.at(0), M + ".YPredPS[3](octane)(trans)");
    ASSERT_EQ(KR_GetYPredPS(hPrediction, 3, KR_Unscaled_No, KR_Backtransformed_No, nullptr, &hTable), KR_OK);
    EXPECT_EQ(ReadTable(hTable).mColumnNames.at(0), M + ".YPredPS[3](octane)(as WS)");
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
}

// Repeats the score and distance checks on a model without Y, and adds a component list in
// descending order and a call that has to fail for want of a Y side.
TEST_F(PredictionResultsTest, DiabetesPCAAgainstScikitLearnAndTheFormulas)
{
    KR_Prediction hPrediction = Predict(mFitted.iDiabetes, "diabetes_pca.csv", 400);
    ASSERT_NE(hPrediction, nullptr);
    const std::string M = 'M' + std::to_string(mFitted.iDiabetes);
    KR_VectorData hTable = nullptr;
    ASSERT_EQ(KR_GetTPS(hPrediction, nullptr, &hTable), KR_OK) << LastError();
    TableView view = ReadTable(hTable);
    // Rows 401-442 are predicted, which makes 42.
    ASSERT_EQ(view.mRowNames.size(), 42u);
    for (int a = 1; a <= 3; ++a)
        ExpectNearUpToSign(Column(view, static_cast<std::size_t>(a - 1)), Ref("diabetes t " + std::to_string(a)), 1e-3,
                           "tPS " + std::to_string(a));
    for (int a = 1; a <= 3; ++a) {
        const std::string strA = std::to_string(a);
        ASSERT_EQ(KR_GetT2RangePS(hPrediction, 1, a, &hTable), KR_OK) << LastError();
        ExpectNear(Column(ReadTable(hTable), 0), Ref("diabetes T2 " + strA), 1e-3, "T2RangePS " + strA);
    }
    KR_IntVector hList = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hList, 3), KR_OK);
    // Positions in the vector count from 1 and the value is 4 - k, so the list reads 3, 2, 1. A
    // list in rising order would not show whether the table keeps the order asked for or sorts it.
    for (int k = 1; k <= 3; ++k)
        ASSERT_EQ(KR_SetDataInIntVector(hList, k, 4 - k), KR_OK);
    ASSERT_EQ(KR_GetDModXPS(hPrediction, &hList, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &hTable), KR_OK);
    view = ReadTable(hTable);
    ASSERT_EQ(view.mColumnNames.size(), 3u);
    // Column k must hold component 3 - k: column 0 is component 3 and column 2 is component 1.
    // Name and values are both checked, so columns that were sorted under unsorted names would be
    // noticed.
    for (int k = 0; k < 3; ++k) {
        const std::string strA = std::to_string(3 - k);
        EXPECT_EQ(view.mColumnNames[static_cast<std::size_t>(k)], M + ".DModXPS[" + strA + "](Norm)");
        ExpectNear(Column(view, static_cast<std::size_t>(k)), Ref("diabetes DModXNorm " + strA), 1e-3,
                   "DModXPS " + strA);
    }
    ASSERT_EQ(KR_GetPModXPS(hPrediction, &hList, &hTable), KR_OK);
    view = ReadTable(hTable);
    for (int k = 0; k < 3; ++k)
        ExpectNear(Column(view, static_cast<std::size_t>(k)), Ref("diabetes PModX " + std::to_string(3 - k)), 2e-3,
                   "PModXPS");
    // No Y side: DModY fails inside the accessor.
    KR_VectorData hKept = hTable;
    // The slot still holds the PModXPS table at this point. The failed call must leave that handle
    // in place, which the comparison with hKept shows.
    EXPECT_EQ(KR_GetDModYPS(hPrediction, nullptr, KR_Normalized_Yes, &hTable), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(hTable, hKept);
    // rfind with start position 0 can match at the beginning alone, so this tests that the message
    // starts with the text. Whatever follows it is left open.
    EXPECT_EQ(LastError().rfind("Model " + std::to_string(mFitted.iDiabetes) + " is not a PLS or OPLS model.", 0), 0u)
        << LastError();
    KR_ClearIntVector(&hList);
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
}

// RMSEP and MBEP of the gasoline prediction against numpy on scikit-learn's
// predictions of rows 51-60 (tests/fixtures/modeltables/gen_model_tables.py),
// and the component rules of the two members.
TEST_F(PredictionResultsTest, GasolineErrorsOfPrediction)
{
    std::map<std::string, Values> refs;
    {
        // Each entry is a name, its row and column counts, and then that many numbers, so a 1 by 3
        // entry fills three values. The loop ends when no further header can be read. If the file
        // cannot be opened the map stays empty, and refs.at below throws, so the test cannot pass
        // without its references.
        std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/modeltables/references.txt");
        std::string strName;
        int nRows = 0, nCols = 0;
        while (in >> strName >> nRows >> nCols) {
            Values& v = refs[strName];
            v.resize(static_cast<std::size_t>(nRows * nCols));
            for (double& d : v)
                in >> d;
        }
    }
    KR_Prediction hPrediction = Predict(mFitted.iGasoline, "gasoline.csv", 50);
    ASSERT_NE(hPrediction, nullptr);
    const std::string M = 'M' + std::to_string(mFitted.iGasoline);
    KR_VectorData hTable = nullptr;
    using Member = KR_ErrorCode (*)(KR_Prediction, KR_IntVector*, KR_VectorData*);
    // Each entry holds the member to call, the name it writes into its columns and the key of its
    // reference.
    const std::vector<std::tuple<Member, std::string, std::string>> members{{&KR_GetRMSEP, "RMSEP", "gasoline_rmsep"},
                                                                            {&KR_GetMBEP, "MBEP", "gasoline_mbep"}};
    for (const auto& [member, strName, strRef] : members) {
        ASSERT_EQ(member(hPrediction, nullptr, &hTable), KR_OK) << LastError();
        const TableView view = ReadTable(hTable);
        // These tables start at component 1 even without a list, so there are three columns and
        // the name uses a + 1.
        ASSERT_EQ(view.mColumnNames.size(), 3u) << strName;
        Values byComponent;
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_EQ(view.mColumnNames[a], M + "." + strName + "[" + std::to_string(a + 1) + "]");
            ASSERT_EQ(view.mValues.size(), 1u) << strName;
            // The table is a single row with one column per component, so the values are gathered
            // across row 0 instead of with Column, which reads downwards.
            byComponent.push_back(view.mValues[0][a]);
        }
        ExpectNear(byComponent, refs.at(strRef), 1e-4, strName);

        // Lists: repeats kept, 0 and values outside 1..A refused.
        struct Case
        {
            std::vector<int> list;
            KR_ErrorCode eCode;
            std::size_t nColumns;
        };
        // {2, 2} must give two columns, so repeats are not merged. 0 and 4 lie just outside the
        // valid 1 to 3, and 0 has an error code of its own.
        for (const Case& c : {Case{{2, 2}, KR_OK, 2u}, Case{{3}, KR_OK, 1u}, Case{{0}, KR_E_COMPONENT_ZERO_INVALID, 0u},
                              Case{{4}, KR_E_INVALID_COMPONENT, 0u}}) {
            KR_IntVector hList = nullptr;
            ASSERT_EQ(KR_InitIntVector(&hList, static_cast<int>(c.list.size())), KR_OK);
            // The call gets a bare pointer without a length, so the vector has to be created with
            // the size of the list first.
            ASSERT_EQ(KR_SetIntVector(hList, c.list.data()), KR_OK);
            // A fresh null slot for each case lets a refused call be recognised by the slot still
            // being null.
            KR_VectorData hOne = nullptr;
            EXPECT_EQ(member(hPrediction, &hList, &hOne), c.eCode) << strName;
            if (c.eCode == KR_OK) {
                const TableView one = ReadTable(hOne);
                EXPECT_EQ(one.mColumnNames.size(), c.nColumns) << strName;
                // The first column must equal that component's column in the full table: list {3}
                // is compared with column index 2. Asking for a part of the components must not
                // change the value, so equality is exact.
                EXPECT_EQ(one.mValues[0][0], view.mValues[0][static_cast<std::size_t>(c.list[0] - 1)]);
            } else {
                EXPECT_EQ(hOne, nullptr);
            }
            KR_ClearVectorData(&hOne);
            KR_ClearIntVector(&hList);
        }
        EXPECT_EQ(member(hPrediction, nullptr, nullptr), KR_E_INVALID_PARAMETER) << strName;
    }
    // The slot must be null again before the PCA part, because the check that the refused calls
    // store nothing there compares it with null.
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);

    // A PCA model has no Y.
    hPrediction = Predict(mFitted.iDiabetes, "diabetes_pca.csv", 400);
    ASSERT_NE(hPrediction, nullptr);
    EXPECT_EQ(KR_GetRMSEP(hPrediction, nullptr, &hTable), KR_E_NOT_PREDICTIVE_MODEL);
    EXPECT_EQ(KR_GetMBEP(hPrediction, nullptr, &hTable), KR_E_NOT_PREDICTIVE_MODEL);
    EXPECT_EQ(hTable, nullptr);
    KR_ClearPrediction(&hPrediction);
}

// The classification members refuse models that are neither class nor
// discriminant models with their own code and leave the slot alone.
TEST_F(PredictionResultsTest, ClassificationMembersRefuseOtherModels)
{
    // Runs one PLS and one PCA model, so the refusal is seen with and without a Y side. The
    // deduced tuple holds the file name as a const char*, which gives both entries the same type
    // although the names differ in length; the braced list needs that.
    for (const auto& [iModel, strFile, nFit] :
         {std::tuple{mFitted.iGasoline, "gasoline.csv", 50}, std::tuple{mFitted.iDiabetes, "diabetes_pca.csv", 400}}) {
        KR_Prediction hPrediction = Predict(iModel, strFile, nFit);
        ASSERT_NE(hPrediction, nullptr);
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_GetROC(hPrediction, 1, &hTable), KR_E_NOT_CLASS_OR_DA_MODEL);
        // Both values of the flag are tried, so the model type must be refused whichever one is
        // passed.
        EXPECT_EQ(KR_GetMisClassification(hPrediction, KR_FALSE, &hTable), KR_E_NOT_CLASS_OR_DA_MODEL);
        EXPECT_EQ(KR_GetMisClassification(hPrediction, KR_TRUE, &hTable), KR_E_NOT_CLASS_OR_DA_MODEL);
        EXPECT_EQ(hTable, nullptr);
        // The error text belongs to the latest failing call, so it names KR_GetMisClassification
        // and not KR_GetROC. Another failing call placed before this line would change the
        // expected text.
        EXPECT_EQ(LastError(), WithReason(KR_E_NOT_CLASS_OR_DA_MODEL, ":In KR_GetMisClassification()"));
        KR_ClearPrediction(&hPrediction);
    }
}
} // namespace kr_test_PredictionResultsTest
