// Model vectors in formulas added through KR_AddGeneratedVariables: equal to
// the model's own results through the C interface on the observations the
// model shares with the dataset, their names, the vector types refused, and
// the messages for PCA and unfitted models in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/locale/generator.hpp>
#include <boost/signals2/connection.hpp>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRMDataset.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelResults.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "MemoryLimit.h"
#include "FittedModelFixture.h"
#include "CInterface/KRStringMatrix.h"
#include "handles/KRDataset.h"
#include "handles/KRProject.h"
#include "nc/genvar/DatasetVariableSource.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/genvar/GenVarPhaseInfo.h"
#include "nc/genvar/parstr.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/genvar/makevar.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/results/FullProjectServices.h"
#include "nc/workset/ModelType.h"
#include "utl/DvStdString.h"
#include "utl/UserComm.h"

using namespace capi_test;

namespace
{
// Records informations and fatal errors in their order.
class Sink : public MuteUserComm
{
public:
    Sink() : mpPrevious(UserComm::SetUserComm(this)) {}
    ~Sink() override { UserComm::SetUserComm(mpPrevious); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    void InformUser(const UserCommMessage& m, const UserCommMessage&, unsigned) override
    {
        mTexts.push_back("inform: " + m.ToString(std::locale::classic()));
    }
    void FatalError(const UserCommMessage& m, const UserCommMessage&) override
    {
        mTexts.push_back("error: " + m.ToString(std::locale::classic()));
    }
    std::vector<std::string> mTexts;

private:
    UserComm* mpPrevious;
};

// A quiet formula scanner over a dataset's rows, whose project holds the
// reader of model vectors: requests are made from it as the formula
// functions make them.
class RequestScanner
{
public:
    explicit RequestScanner(std::shared_ptr<NCDataSet> pDataSet) : mSource(std::move(pDataSet))
    {
        mInfo.Update(&mSource);
        mContext.mpCursor = mContext.mpFormula = "";
        mContext.mpSource = &mSource;
        mContext.mpPhaseInfo = &mInfo;
        mContext.mbErrorReported = 1;
        if (yylex_init_extra(&mContext, &mpScanner) != 0)
            mpScanner = nullptr;
    }
    ~RequestScanner()
    {
        if (mpScanner)
            yylex_destroy(mpScanner);
    }
    RequestScanner(const RequestScanner&) = delete;
    RequestScanner& operator=(const RequestScanner&) = delete;

    void* Get() const { return mpScanner; }

private:
    DatasetVariableSource mSource;
    GenVarPhaseInfo mInfo;
    GenVarParseContext mContext;
    void* mpScanner = nullptr;
};

class GeneratedVariables : public ::testing::Test
{
protected:
    static constexpr int kPCA = 1, kPLS = 2, kUnfitted = 3;
    // Variables v1..v4 and y (position 5, in Y); 20 observations.
    static constexpr int kVariables = 5;

    void SetUp() override
    {
        CaptureMessages();
        mpProject = std::make_unique<OpenProject>(mFolder, "generated.dkp", [](KRXProject& project) {
            AddDataSet(project, 1, SmoothSpec(20, 4, true));
            EXPECT_EQ(kPCA, AddFittedModel(project, {1}, ModelTypeE::PCA_X, 2));
            EXPECT_EQ(kPLS, AddFittedModel(project, {1}, ModelTypeE::PLS, 2));
            EXPECT_EQ(kUnfitted, AddFittedModel(project, {1}, ModelTypeE::PLS, 0));
        });
        ASSERT_EQ(KR_GetDataset(mpProject->Handle(), 1, &mhDataset), KR_OK) << LastError();
    }
    void TearDown() override
    {
        if (mhTable)
            KR_ClearVectorData(&mhTable);
        if (mhComponents)
            KR_ClearIntVector(&mhComponents);
    }

    NCProject& Project() const { return KRHandleBase::Find<KRProject>(mpProject->Handle())->GetProject(); }
    std::shared_ptr<NCDataSet> DataSet() const { return Project().GetDataSet(1); }

    // Column c (1-based) of the dataset.
    std::vector<float> Column(int c) const
    {
        const NCDataMatrix<float> m = DataSet()->DoGetData(false, nullptr);
        std::vector<float> out;
        for (int r = 1; r <= m.SizeRows(); ++r)
            out.push_back(m[r][c]);
        return out;
    }
    // The recipe (the result column's name) of dataset variable c.
    std::string Recipe(int c) const
    {
        const VariableInfo* p = Project().GetVariables().GetVariableInfo(DataSet()->GetVarIDs()[c]);
        return p ? p->GetSecondText() : std::string("<none>");
    }
    // Column c of a result table.
    static std::vector<float> TableColumn(const TableView& t, int c)
    {
        std::vector<float> out;
        for (const auto& row : t.mValues)
            out.push_back(static_cast<float>(row[static_cast<std::size_t>(c)]));
        return out;
    }
    KR_IntVector* Components(const std::vector<int>& values)
    {
        if (mhComponents)
            KR_ClearIntVector(&mhComponents);
        EXPECT_EQ(KR_InitIntVector(&mhComponents, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(mhComponents, static_cast<int>(i) + 1, values[i]), KR_OK);
        return &mhComponents;
    }
    // Adds the formula; the texts the sink got before the call's own error.
    std::vector<std::string> Add(const std::string& formula, KR_ErrorCode eExpected)
    {
        Sink sink;
        EXPECT_EQ(KR_AddGeneratedVariables(mhDataset, nullptr, formula.c_str()), eExpected) << formula;
        if (eExpected != KR_OK && !sink.mTexts.empty() &&
            sink.mTexts.back().rfind(
                "error: Exception in KR_AddGeneratedVariables(): Error parsing generating variables expression.", 0) ==
                0)
            sink.mTexts.pop_back();
        return sink.mTexts;
    }

    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    KR_Dataset mhDataset = nullptr;
    KR_VectorData mhTable = nullptr;
    KR_IntVector mhComponents = nullptr;
};
} // namespace

TEST_F(GeneratedVariables, ModelVectorsEqualTheModelsResults)
{
    const KR_Model hPLS = mpProject->Model(kPLS);
    int n = kVariables;
    auto expectColumns = [&](const std::string& formula, const std::vector<std::string>& recipes) {
        EXPECT_EQ(std::vector<std::string>{}, Add(formula, KR_OK)) << formula;
        for (std::size_t k = 0; k < recipes.size(); ++k)
            EXPECT_EQ(recipes[k], Recipe(n + static_cast<int>(k) + 1)) << formula;
        const int first = n + 1;
        n += static_cast<int>(recipes.size());
        return first;
    };
    int c = expectColumns("M2:T[1,2]", {"M2:T1", "M2:T2"});
    ASSERT_EQ(KR_GetT(hPLS, Components({1, 2}), &mhTable), KR_OK) << LastError();
    TableView t = ReadTable(mhTable);
    EXPECT_EQ(TableColumn(t, 0), Column(c));
    EXPECT_EQ(TableColumn(t, 1), Column(c + 1));

    c = expectColumns("M2:DModX[0,2]", {"M2:DModX", "M2:DModX2"});
    ASSERT_EQ(KR_GetDModX(hPLS, Components({0, 2}), KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &mhTable),
              KR_OK);
    t = ReadTable(mhTable);
    EXPECT_EQ(TableColumn(t, 0), Column(c));
    EXPECT_EQ(TableColumn(t, 1), Column(c + 1));

    c = expectColumns("M2:T2Range(1,2)", {"M2:T2Range(1,2)"});
    ASSERT_EQ(KR_GetT2Range(hPLS, 1, 2, &mhTable), KR_OK);
    EXPECT_EQ(TableColumn(ReadTable(mhTable), 0), Column(c));
    // Without components: 1 to A, named without a range.
    c = expectColumns("M2:T2Range", {"M2:T2Range"});
    EXPECT_EQ(TableColumn(ReadTable(mhTable), 0), Column(c));

    // Fitted Y per model term (variable 5 is y) and by Y number.
    c = expectColumns("M2:C2:VarPred5", {"M2:C2:VarPred5"});
    ASSERT_EQ(KR_GetYPred(hPLS, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &mhTable), KR_OK);
    const std::vector<float> fitted = TableColumn(ReadTable(mhTable), 0);
    EXPECT_EQ(fitted, Column(c));
    c = expectColumns("M2:YPred1 + M2:YVar1 * 0", {"M2:YPred1+M2:YVar1*0"});
    EXPECT_EQ(fitted, Column(c));
    // The observed Y taken back from the model's scaling: equal to the
    // stored values up to their last bit.
    c = expectColumns("M2:YVar1", {"M2:YVar1"});
    const std::vector<float> observed = Column(kVariables), back = Column(c);
    for (std::size_t r = 0; r < observed.size(); ++r)
        EXPECT_NEAR(observed[r], back[r], 1e-6 * (1.0 + std::fabs(observed[r])));

    // The active prediction set holds the dataset's rows: the predicted Y
    // of the model's own observations are its fitted Y.
    Project().SetDatasetAsPredSet(1, 1);
    Project().SetActivePredictionset(1, true);
    // The prediction computes the dataset's generated variables for the set's
    // rows; those that are formulas themselves cannot run inside this
    // formula's evaluation and get no column, without a report (the model
    // does not use them).
    EXPECT_EQ(std::vector<std::string>{}, Add("M2:YPredPS1", KR_OK));
    c = n + 1;
    EXPECT_EQ("M2:YPredPS1", Recipe(c));
    const std::vector<float> predicted = Column(c);
    for (std::size_t r = 0; r < fitted.size(); ++r)
        EXPECT_NEAR(fitted[r], predicted[r], 1e-5 * (1.0 + std::fabs(fitted[r])));

    // The same rows predicted through the C interface.
    KR_PreparePrediction hPrepare = nullptr;
    KR_VariableVector hVariables = nullptr;
    KR_FloatMatrix hMatrix = nullptr;
    KR_Prediction hPrediction = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hPLS, &hPrepare), KR_OK);
    ASSERT_EQ(KR_GetVariablesForPrediction(hPrepare, &hVariables), KR_OK);
    int nVariables = 0;
    ASSERT_EQ(KR_GetNumVariablesInVector(hVariables, &nVariables), KR_OK);
    ASSERT_EQ(kVariables, nVariables);
    ASSERT_EQ(KR_InitFloatMatrix(&hMatrix, static_cast<int>(fitted.size()), nVariables), KR_OK);
    for (int k = 1; k <= nVariables; ++k) {
        KR_Variable hVariable = nullptr;
        char sz[32] = "";
        ASSERT_EQ(KR_GetVariableFromVector(hVariables, k, &hVariable), KR_OK);
        ASSERT_EQ(KR_GetVariableName(hVariable, 1, sz, static_cast<int>(sizeof sz)), KR_OK);
        const int column = std::string(sz) == "y" ? kVariables : std::stoi(std::string(sz).substr(1));
        const std::vector<float> values = Column(column);
        for (std::size_t r = 0; r < values.size(); ++r)
            ASSERT_EQ(
                KR_SetDataInFloatMatrix(hMatrix, static_cast<int>(r) + 1, k, column == kVariables ? -99.0f : values[r]),
                KR_OK);
    }
    ASSERT_EQ(KR_SetQuantitativeDataMatrix(hPrepare, hMatrix), KR_OK) << LastError();
    ASSERT_EQ(KR_GetPrediction(hPrepare, &hPrediction), KR_OK) << LastError();
    ASSERT_EQ(KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &mhTable), KR_OK)
        << LastError();
    EXPECT_EQ(TableColumn(ReadTable(mhTable), 0), predicted);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hPrepare);
    KR_ClearFloatMatrix(&hMatrix);
}

TEST_F(GeneratedVariables, RefusedTypesAndTheMessagesOfPCAAndUnfittedModels)
{
    struct Case
    {
        const char* formula;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"M2:S2OX1", {"inform: Data type is not allowed", "error: Could not obtain S2OX number 1 for model 2."}},
        {"M2:SSOY1", {"inform: Data type is not allowed", "error: Could not obtain SSOY number 1 for model 2."}},
        {"M2:T3", {"inform: Incorrect component number (3).", "error: Could not obtain T number 3 for model 2."}},
        {"M2:T0", {"error: Could not obtain T number 0 for model 2."}},
        {"M2:C2:VarPred1",
         {"error: VarPred is only available for Y-variables.",
          "error: Could not obtain VarPred number 1 for model 2 and component 2."}},
        {"M1:To1", {"inform: Model 1 is not an O2PLS model.", "error: Could not obtain To number 1 for model 1."}},
        {"M1:YVar1", {"error: Model 1 is not a PLS model."}},
        {"M1:U1",
         {"error: The vector type requires a PLS or OPLS model.", "error: Could not obtain U number 1 for model 1."}},
        {"M3:T1", {"inform: The model number 3 is unfitted.", "error: Could not obtain T number 1 for model 3."}},
        {"M9:T1", {"inform: Incorrect model number (9).", "error: Could not obtain T number 1 for model 9."}},
        {"M9:VarSc1", {"error: Model 9 does not exist."}},
        {"M2:VarSc9", {"error: You have selected to use variable no 9 but there are only 5 variables in the dataset."}},
        {"M2:VarSc0", {"error: Could not obtain VarSC number 0 for model 2."}},
        // A variable that cannot be asked for names no component; a vector
        // the model cannot give does.
        {"M2:C2:VarRes0", {"error: Could not obtain VarRes number 0 for model 2."}},
        {"M2:YVar2", {"error: Can not get YVar number 2 from model 2. The model only has 1 Y-variables"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.texts, Add(c.formula, KR_E_UNKNOWN_EXCEPTION)) << c.formula;
        EXPECT_EQ(kVariables, DataSet()->SizeVariables()) << c.formula;
    }
    // The PCA model's own vectors work.
    EXPECT_TRUE(Add("M1:T1", KR_OK).empty());
    EXPECT_EQ("M1:T1", Recipe(kVariables + 1));
}

// A list of variables is read one variable after the other: the first
// variable's vector is refused before a later variable that the model does
// not use is looked up. A missing model is named in the user's language by
// the per-variable vectors and in the text as it stands by those that name
// a component too.
TEST_F(GeneratedVariables, VariablesAreReadInTurnAndAMissingModelIsTranslatedOnlyWithoutAComponent)
{
    // Variable 6, generated, is no term of model 2.
    ASSERT_EQ(std::vector<std::string>{}, Add("M2:T1", KR_OK));
    ASSERT_EQ(kVariables + 1, DataSet()->SizeVariables());
    EXPECT_EQ((std::vector<std::string>{"error: VarPred is only available for Y-variables.",
                                        "error: Could not obtain VarPred number 1 for model 2 and component 2."}),
              Add("M2:C2:VarPred[1,6]", KR_E_UNKNOWN_EXCEPTION));
    EXPECT_EQ(std::vector<std::string>{"error: Could not obtain VarSC number 6 for model 2."},
              Add("M2:VarSc[1,6]", KR_E_UNKNOWN_EXCEPTION));

    // The test catalogue of the German locale translates "Model {1} does not exist.".
    boost::locale::generator generator;
    generator.add_messages_path(KR_TEST_DATA_DIR "/errors/locale");
    generator.add_messages_domain("krtest");
    const std::locale previous = std::locale::global(generator("de_DE.UTF-8"));
    const std::vector<std::string> perVariable = Add("M9:VarSc1", KR_E_UNKNOWN_EXCEPTION);
    const std::vector<std::string> withComponent = Add("M9:C2:VarPred1", KR_E_UNKNOWN_EXCEPTION);
    std::locale::global(previous);
    EXPECT_EQ(std::vector<std::string>{"error: Modell 9 existiert nicht."}, perVariable);
    EXPECT_EQ(std::vector<std::string>{"error: Model 9 does not exist."}, withComponent);
    EXPECT_EQ(kVariables + 1, DataSet()->SizeVariables());
}

// The predicted Y of a model's prediction set needs a fitted PLS-kind model
// that exists: the lookup says which of the three is missing, in that order.
TEST_F(GeneratedVariables, PredictionSetVectorsNameTheMissingModelTheUnfittedOneAndTheKind)
{
    struct Case
    {
        const char* formula;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"M9:YPredPS1", {"error: Incorrect model:9."}},
        {"M3:YPredPS1", {"error: Model 3 is unfitted."}},
        {"M1:YPredPS1",
         {"error: Could not get predicted values for model number 1. The model is not a PLS, OPLS or O2PLS model."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.texts, Add(c.formula, KR_E_UNKNOWN_EXCEPTION)) << c.formula;
        EXPECT_EQ(kVariables, DataSet()->SizeVariables()) << c.formula;
    }
}

TEST_F(GeneratedVariables, VectorTypesAndElementTypesARequestCanName)
{
    // A request as the formula functions make it, over the dataset's rows.
    const RequestScanner requests(DataSet());
    void* scanner = requests.Get();
    ASSERT_NE(nullptr, scanner);
    std::vector<float> column(21, 0.0f);
    auto request = [&](int code, int index, int a, int b, CEElmType eElm) {
        VecSpecStruct spec{kPLS, static_cast<CEVecType>(code), index, a, b, eElm};
        Sink sink;
        const bool bOk = GetFloatVectorFromModel(&spec, column.data(), "X", scanner);
        return std::make_pair(bOk, sink.mTexts);
    };
    using Texts = std::vector<std::string>;
    for (const int code : {10, 11, 12, 13})
        EXPECT_EQ(std::make_pair(false, Texts{"inform: Data type is not allowed"}), request(code, 0, 1, 0, ceUnscaled))
            << code;
    for (const int code : {28, 34, -1})
        EXPECT_EQ(std::make_pair(false, Texts{"inform: Unknown data type"}), request(code, 0, 1, 0, ceUnscaled))
            << code;
    // Element types: unscaled values of a term are not a form; standardised
    // predictions neither.
    EXPECT_EQ(std::make_pair(false, Texts{"inform: Unknown data type"}), request(ceVar, 1, 0, 0, ceUnscaled));
    EXPECT_EQ(std::make_pair(false, Texts{"inform: Unknown data type"}), request(ceVarPred, 5, 2, 0, ceStandardized));
    EXPECT_EQ(std::make_pair(true, Texts{}), request(ceVar, 5, 0, 0, ceScaled));
    EXPECT_EQ(std::make_pair(true, Texts{}), request(ceVarRes, 2, 1, 0, ceStandardized));
    // The Y rule comes before the element type (the error goes to the
    // evaluation, which is quiet here).
    EXPECT_EQ(std::make_pair(false, Texts{}), request(ceVarPred, 1, 2, 0, static_cast<CEElmType>(7)));
    // A T2 range without components reads 1 to A.
    VecSpecStruct spec{kPLS, ceT2Range, 0, -1, -1, ceUnscaled};
    EXPECT_TRUE(GetFloatVectorFromModel(&spec, column.data(), "T2Range", scanner));
    EXPECT_EQ(1, spec.miComp);
    EXPECT_EQ(2, spec.miLastComp);
    EXPECT_EQ(std::make_pair(false, Texts{"inform: Incorrect component number (-1)."}),
              request(ceT2Range, 0, -1, 2, ceUnscaled));
}

// The vectors the reader takes from the result catalogue hold, bit for bit,
// what the model's own getters give (the reader's arguments: component,
// switches, term, the prediction set's components), on data with gaps in X
// and Y, for a PLS model and a model fitted by the O2PLS method.
namespace
{
// 20 rows of four X variables and two responses (the second in column
// iSecondResponse), with gaps in X and in both responses.
DataSetSpec GapsSpec(int iSecondResponse)
{
    DataSetSpec spec = SmoothSpec(20, 4, true);
    spec.mValues[2][1] = -99.0f;
    spec.mValues[7][3] = -99.0f;
    spec.mValues[11][0] = -99.0f;
    spec.mValues[5][4] = -99.0f;
    // A second response, with a gap of its own.
    spec.mVariables.push_back("y2");
    spec.mYColumns.push_back(iSecondResponse);
    for (std::size_t r = 0; r < spec.mValues.size(); ++r)
        spec.mValues[r].push_back(static_cast<float>(std::cos(0.3 * static_cast<double>(r)) - spec.mValues[r][2]));
    spec.mValues[9][5] = -99.0f;
    return spec;
}

// The rows of a spec in a project with a PLS model (three components,
// model 1) and a model fitted by the O2PLS method (one, model 2), the
// dataset the active prediction set, and a scanner of requests over it.
class GapsProject
{
public:
    static constexpr int kPLS = 1, kO2PLS = 2;
    GapsProject(const TestFolder& folder, const DataSetSpec& spec)
        : mGaps(folder, "gaps.dkp",
                [&](KRXProject& project) {
                    AddDataSet(project, 1, spec);
                    EXPECT_EQ(kPLS, AddFittedModel(project, {1}, ModelTypeE::PLS, 3));
                    EXPECT_EQ(kO2PLS, AddFittedModel(project, {1}, ModelTypeE::O2PLS, 1));
                }),
          mrProject(KRHandleBase::Find<KRProject>(mGaps.Handle())->GetProject())
    {
        mrProject.SetDatasetAsPredSet(1, 1);
        mrProject.SetActivePredictionset(1, true);
        mpRequests = std::make_unique<RequestScanner>(mrProject.GetDataSet(1));
    }
    KR_Project Handle() const { return mGaps.Handle(); }
    NCProject& Project() const { return mrProject; }
    void* Scanner() const { return mpRequests->Get(); }
    // A model, its Y side and its prediction set (null where the model has none).
    struct Sources
    {
        std::shared_ptr<const ProjectionModel> pModel;
        std::shared_ptr<const PredictiveModel> pY;
        std::shared_ptr<const PredictivePredictions> pSet;
    };
    Sources Of(int iModel) const
    {
        Sources sources;
        sources.pModel = std::dynamic_pointer_cast<const ProjectionModel>(mrProject.GetModel(iModel));
        if (sources.pModel)
            sources.pY = sources.pModel->GetPredictiveModel();
        sources.pSet = std::dynamic_pointer_cast<const PredictivePredictions>(mrProject.GetPredictions(iModel, false));
        return sources;
    }

private:
    OpenProject mGaps;
    NCProject& mrProject;
    std::unique_ptr<RequestScanner> mpRequests;
};
} // namespace

TEST_F(GeneratedVariables, CatalogueVectorsHoldTheModelsOwnValuesOverDataWithGaps)
{
    const DataSetSpec spec = GapsSpec(kVariables);
    constexpr int kGapPLS = GapsProject::kPLS, kGapO2PLS = GapsProject::kO2PLS;
    const GapsProject gaps(mFolder, spec);
    NCProject& project = gaps.Project();

    void* scanner = gaps.Scanner();
    ASSERT_NE(nullptr, scanner);
    const int N = static_cast<int>(spec.mValues.size());
    using Values = std::vector<float>;
    using TS = TriState::State;
    constexpr TS kDefault = TriState::Default;
    const auto row = [](const NCDataMatrix<float>& m, int r) {
        Values v;
        for (int j = 1; j <= m.SizeColumns(); ++j)
            v.push_back(m[r][j]);
        return v;
    };
    const auto column = [](const NCDataMatrix<float>& m, int c) {
        Values v;
        for (int i = 1; i <= m.SizeRows(); ++i)
            v.push_back(m[i][c]);
        return v;
    };
    const auto vector = [](const NCDataVector<float>& x) {
        Values v;
        for (int i = 1; i <= x.Size(); ++i)
            v.push_back(x[i]);
        return v;
    };
    struct Case
    {
        int iModel;
        CEVecType eCode;
        int iIndex;
        int a;
        CEElmType eElm;
        std::function<Values()> expected;
    };
    for (const int iModel : {kGapPLS, kGapO2PLS}) {
        const GapsProject::Sources sources = gaps.Of(iModel);
        const auto& pModel = sources.pModel;
        const auto& pY = sources.pY;
        const auto& pSet = sources.pSet;
        ASSERT_NE(pModel, nullptr);
        ASSERT_NE(pY, nullptr);
        ASSERT_NE(pSet, nullptr);
        const int A = pModel->GetComponents();
        const int Aps = pSet->GetComponents();
        const int y = kVariables; // the model's one Y term follows its four X terms
        std::vector<Case> cases = {
            {iModel, ceDModX, 0, A, ceUnscaled, [&] { return vector(pModel->GetDModX(A, kDefault, kDefault)); }},
            {iModel, ceDModX, 0, 0, ceUnscaled, [&] { return vector(pModel->GetDModX(0, kDefault, kDefault)); }},
            {iModel, ceDModY, 0, A, ceUnscaled, [&] { return vector(pY->GetDModY(A, kDefault)); }},
            {iModel, cePModX, 0, A, ceUnscaled, [&] { return vector(pModel->GetPModX(A)); }},
            {iModel, cePModY, 0, 1, ceUnscaled, [&] { return vector(pY->GetPModY(1)); }},
            {iModel, ceOLevX, 0, A, ceUnscaled, [&] { return row(pModel->GetOLevX(), A); }},
            {iModel, ceOLevY, 0, 1, ceUnscaled, [&] { return row(pY->GetOLevY(), 1); }},
            {iModel, ceT, 0, A, ceUnscaled, [&] { return row(pModel->GetT(), A); }},
            {iModel, ceT2, 0, A, ceUnscaled, [&] { return vector(pModel->GetT2(A)); }},
            {iModel, ceU, 0, 1, ceUnscaled, [&] { return row(pY->GetU(), 1); }},
            {iModel, ceSerrL, y, A, ceUnscaled, [&] { return vector(pY->GetSerrL(A, 1, kDefault, kDefault)); }},
            {iModel, ceSerrU, y, 1, ceUnscaled, [&] { return vector(pY->GetSerrU(1, 1, kDefault, kDefault)); }},
            {iModel, ceVarPred, y, A, ceUnscaled,
             [&] { return column(pY->GetYPred(A, TriState::Yes, TriState::Yes), 1); }},
            {iModel, ceVarPred, y, 1, ceScaled, [&] { return column(pY->GetYPred(1, TriState::No, TriState::No), 1); }},
            {iModel, ceTPS, 0, Aps, ceUnscaled, [&] { return row(pSet->GetT(), Aps); }},
            {iModel, ceT2PS, 0, Aps, ceUnscaled, [&] { return vector(pSet->GetT2(Aps)); }},
            {iModel, ceDModXPS, 0, 0, ceUnscaled, [&] { return vector(pSet->GetDModX(Aps, kDefault, kDefault)); }},
            {iModel, ceDModYPS, 0, 0, ceUnscaled, [&] { return vector(pSet->GetDModY(Aps, kDefault)); }},
            {iModel, cePModXPS, 0, 0, ceUnscaled, [&] { return vector(pSet->GetPModX(Aps)); }},
            {iModel, cePModYPS, 0, 0, ceUnscaled, [&] { return vector(pSet->GetPModY(Aps)); }},
            {iModel, ceSErrLPS, y, 0, ceUnscaled, [&] { return vector(pSet->GetSerrL(Aps, 1, kDefault, kDefault)); }},
            {iModel, ceSErrUPS, y, 0, ceUnscaled, [&] { return vector(pSet->GetSerrU(Aps, 1, kDefault, kDefault)); }},
            {iModel, ceVarPredPS, y, 0, ceUnscaled,
             [&] { return column(pSet->GetYPred(Aps, TriState::Yes, TriState::Yes), 1); }},
            {iModel, ceVarPredPS, y, 0, ceScaled,
             [&] { return column(pSet->GetYPred(Aps, TriState::No, TriState::No), 1); }},
        };
        // The second Y term.
        const int y2 = kVariables + 1;
        cases.push_back(
            {iModel, ceSerrL, y2, A, ceUnscaled, [&] { return vector(pY->GetSerrL(A, 2, kDefault, kDefault)); }});
        cases.push_back({iModel, ceVarPred, y2, A, ceUnscaled,
                         [&] { return column(pY->GetYPred(A, TriState::Yes, TriState::Yes), 2); }});
        cases.push_back(
            {iModel, ceSErrUPS, y2, 0, ceUnscaled, [&] { return vector(pSet->GetSerrU(Aps, 2, kDefault, kDefault)); }});
        cases.push_back({iModel, ceVarPredPS, y2, 0, ceScaled,
                         [&] { return column(pSet->GetYPred(Aps, TriState::No, TriState::No), 2); }});
        if (const auto pO2 = std::dynamic_pointer_cast<const NCO2PLSModel>(pModel)) {
            cases.push_back({iModel, ceTo, 0, 1, ceUnscaled, [&row, pO2] { return row(pO2->GetTo(), 1); }});
            const auto pO2Set = std::dynamic_pointer_cast<const NCO2PLSPredictions>(pSet);
            ASSERT_NE(pO2Set, nullptr);
            cases.push_back({iModel, ceToPS, 0, 1, ceUnscaled, [&row, pO2Set] { return row(pO2Set->GetTo(), 1); }});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << c.iModel << ", code " << c.eCode << ", component " << c.a
                                            << ", element " << c.eElm);
            std::vector<float> values(static_cast<std::size_t>(N) + 1, 0.0f);
            VecSpecStruct request{c.iModel, c.eCode, c.iIndex, c.a, 0, c.eElm};
            Sink sink;
            ASSERT_TRUE(GetFloatVectorFromModel(&request, values.data(), "X", scanner));
            EXPECT_EQ(std::vector<std::string>{}, sink.mTexts);
            const Values expected = c.expected();
            ASSERT_EQ(static_cast<std::size_t>(N), expected.size());
            // Bit for bit: the same floats, -99 included.
            EXPECT_EQ(expected, Values(values.begin() + 1, values.end()));
        }
    }

    // The Y blocks by Y number, of the model and of the prediction set (the
    // formula's evaluation predicts the dataset's rows afresh: the set read
    // after it holds the predictions the formula read).
    KR_Dataset hGaps = nullptr;
    ASSERT_EQ(KR_GetDataset(gaps.Handle(), 1, &hGaps), KR_OK) << LastError();
    const auto block = [&](const char* szFormula) {
        const int nBefore = project.GetDataSet(1)->SizeVariables();
        Sink sink;
        EXPECT_EQ(KR_AddGeneratedVariables(hGaps, nullptr, szFormula), KR_OK) << szFormula << LastError();
        EXPECT_EQ(nBefore + 2, project.GetDataSet(1)->SizeVariables()) << szFormula;
        const NCDataMatrix<float> data = project.GetDataSet(1)->DoGetData(false, nullptr);
        return std::make_pair(column(data, nBefore + 1), column(data, nBefore + 2));
    };
    const auto pPLS = project.GetModel(kGapPLS);
    const NCDataMatrix<float> fitted =
        pPLS->GetPredictiveModel()->GetYPred(pPLS->GetComponents(), TriState::Yes, TriState::Yes);
    EXPECT_EQ(std::make_pair(column(fitted, 1), column(fitted, 2)), block("M1:YPred[1,2]"));
    const auto fromSet = block("M1:YPredPS[1,2]");
    const auto pSet = std::dynamic_pointer_cast<const PredictivePredictions>(project.GetPredictions(kGapPLS, false));
    ASSERT_NE(pSet, nullptr);
    const NCDataMatrix<float> predicted = pSet->GetYPred(pSet->GetComponents(), TriState::Yes, TriState::Yes);
    EXPECT_EQ(std::make_pair(column(predicted, 1), column(predicted, 2)), fromSet);
}

// The residual vectors (VarRes, VarResPS and the Y side of Var, which the
// reader takes from the catalogue's residual rows) hold, bit for bit, what
// the model's and the prediction set's own residual getters give, on data
// with gaps in X and in both responses, for every element type and X and Y
// terms; an index beyond the Y terms is refused.
TEST_F(GeneratedVariables, ResidualVectorsHoldTheModelsOwnResidualsOverDataWithGaps)
{
    const DataSetSpec spec = GapsSpec(kVariables);
    constexpr int kGapPLS = GapsProject::kPLS, kGapO2PLS = GapsProject::kO2PLS;
    const GapsProject gaps(mFolder, spec);
    void* scanner = gaps.Scanner();
    ASSERT_NE(nullptr, scanner);
    const int N = static_cast<int>(spec.mValues.size());
    using Values = std::vector<float>;
    constexpr TriState::State kNo = TriState::No;
    constexpr TriState::State kYes = TriState::Yes;
    const auto column = [](const NCDataMatrix<float>& m, int c) {
        Values v;
        for (int i = 1; i <= m.SizeRows(); ++i)
            v.push_back(m[i][c]);
        return v;
    };
    struct Case
    {
        CEVecType eCode;
        int iIndex;
        int a;
        CEElmType eElm;
        std::function<Values()> expected;
    };
    const int y1 = kVariables, y2 = kVariables + 1; // the Y terms follow the four X terms
    for (const int iModel : {kGapPLS, kGapO2PLS}) {
        const GapsProject::Sources sources = gaps.Of(iModel);
        const auto& pModel = sources.pModel;
        const auto& pY = sources.pY;
        const auto& pSet = sources.pSet;
        ASSERT_NE(pModel, nullptr);
        ASSERT_NE(pY, nullptr);
        ASSERT_NE(pSet, nullptr);
        const int A = pModel->GetComponents();
        const int Aps = pSet->GetComponents();
        const std::vector<Case> cases = {
            // X residuals: unscaled (unscaled and back-transformed), scaled, standardised.
            {ceVarRes, 2, A, ceUnscaled, [&] { return column(pModel->GetXResiduals(A, true, true, kNo, kNo), 2); }},
            {ceVarRes, 4, 1, ceScaled, [&] { return column(pModel->GetXResiduals(1, false, false, kNo, kNo), 4); }},
            {ceVarRes, 1, 0, ceStandardized,
             [&] { return column(pModel->GetXResiduals(0, false, false, kYes, kNo), 1); }},
            // Y residuals of both responses.
            {ceVarRes, y1, A, ceUnscaled, [&] { return column(pY->GetYResiduals(A, true, true, kNo), 1); }},
            {ceVarRes, y2, 1, ceStandardized, [&] { return column(pY->GetYResiduals(1, false, false, kYes), 2); }},
            {ceVarRes, y2, 0, ceScaled, [&] { return column(pY->GetYResiduals(0, false, false, kNo), 2); }},
            // The Y values are the Y residuals after no component.
            {ceVar, y2, 0, ceScaled, [&] { return column(pY->GetYResiduals(0, false, false, kNo), 2); }},
            {ceVar, y1, 0, ceStandardized, [&] { return column(pY->GetYResiduals(0, true, true, kYes), 1); }},
            // The prediction set's X and Y residuals.
            {ceVarResPS, 2, Aps, ceUnscaled, [&] { return column(pSet->GetXResiduals(Aps, true, true, kNo), 2); }},
            {ceVarResPS, 1, 1, ceScaled, [&] { return column(pSet->GetXResiduals(1, false, false, kNo), 1); }},
            {ceVarResPS, 4, 0, ceStandardized, [&] { return column(pSet->GetXResiduals(0, false, false, kYes), 4); }},
            {ceVarResPS, y1, Aps, ceUnscaled, [&] { return column(pSet->GetYResiduals(Aps, true, true, kNo), 1); }},
            {ceVarResPS, y2, 1, ceStandardized, [&] { return column(pSet->GetYResiduals(1, false, false, kYes), 2); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << iModel << ", code " << c.eCode << ", index " << c.iIndex
                                            << ", component " << c.a << ", element " << c.eElm);
            std::vector<float> values(static_cast<std::size_t>(N) + 1, 0.0f);
            VecSpecStruct request{iModel, c.eCode, c.iIndex, c.a, 0, c.eElm};
            Sink sink;
            ASSERT_TRUE(GetFloatVectorFromModel(&request, values.data(), "X", scanner));
            EXPECT_EQ(std::vector<std::string>{}, sink.mTexts);
            const Values expected = c.expected();
            ASSERT_EQ(static_cast<std::size_t>(N), expected.size());
            // Every vector read crosses a gap of its term.
            EXPECT_NE(std::find(expected.begin(), expected.end(), -99.0f), expected.end());
            // Bit for bit: the same floats, -99 included.
            EXPECT_EQ(expected, Values(values.begin() + 1, values.end()));
        }
        // An index beyond the Y terms reads no vector.
        for (const CEVecType eCode : {ceVarRes, ceVarResPS}) {
            std::vector<float> values(static_cast<std::size_t>(N) + 1, 0.0f);
            VecSpecStruct request{iModel, eCode, y2 + 1, 1, 0, ceUnscaled};
            Sink sink;
            EXPECT_FALSE(GetFloatVectorFromModel(&request, values.data(), "X", scanner)) << eCode;
        }
    }
}

TEST_F(GeneratedVariables, MoreNamesThanColumnsAreIgnoredWithAnInformation)
{
    // A name the validator refuses stops the call first.
    KR_StringMatrix hBad = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&hBad, 1, 1), KR_OK);
    ASSERT_EQ(KR_SetStringInMatrix(hBad, 1, 1, "a$b"), KR_OK);
    EXPECT_EQ(KR_AddGeneratedVariables(mhDataset, &hBad, "V1"), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ("Invalid variable name 'a$b'.:In KR_AddGeneratedVariables()", LastError());
    KR_ClearStringMatrix(&hBad);
    EXPECT_EQ(kVariables, DataSet()->SizeVariables());

    KR_StringMatrix hNames = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&hNames, 1, 3), KR_OK);
    for (int c = 1; c <= 3; ++c)
        ASSERT_EQ(KR_SetStringInMatrix(hNames, 1, c, ('n' + std::to_string(c)).c_str()), KR_OK);
    Sink sink;
    EXPECT_EQ(KR_AddGeneratedVariables(mhDataset, &hNames, "V[1:2] * 2"), KR_OK) << LastError();
    EXPECT_EQ(std::vector<std::string>{"inform: There were more specified variables than generated variables"},
              sink.mTexts);
    EXPECT_EQ(kVariables + 2, DataSet()->SizeVariables());
    EXPECT_EQ("n2", Project().GetVariables().GetVariableInfo(DataSet()->GetVarIDs()[kVariables + 2])->GetUserID(1));
    KR_ClearStringMatrix(&hNames);
}

// A formula of many columns is added in one step: one variables-added
// notification (one dataset-info save by the project), the columns in
// result order under the default names of one column at a time ("v<N+k>",
// "1" appended while the project knows the name, the names added before it
// included), new unique identifiers in order and the formula's values.
TEST_F(GeneratedVariables, ManyColumnsAreAddedInOneStepUnderTheNamesOfOneAtATime)
{
    // "v7" names the sixth column, so that the defaults below start at a
    // name the project knows and later meet names added just before.
    KR_StringMatrix hNames = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&hNames, 1, 1), KR_OK);
    ASSERT_EQ(KR_SetStringInMatrix(hNames, 1, 1, "V7"), KR_OK);
    ASSERT_EQ(KR_AddGeneratedVariables(mhDataset, &hNames, "V1 + 1"), KR_OK) << LastError();
    KR_ClearStringMatrix(&hNames);

    constexpr int kBins = 2000;
    const std::string formula = "Bins(V1, " + std::to_string(kBins) + ")";
    const std::shared_ptr<NCDataSet> pDataSet = DataSet();
    const int N = pDataSet->SizeVariables();
    DatasetVariableSource source(pDataSet);
    const std::unique_ptr<GenVarMatrix, void (*)(GenVarMatrix*)> pExpected(
        GenerateVariable(formula.c_str(), source, true), DeleteGenVarMatrix);
    ASSERT_TRUE(pExpected);
    ASSERT_EQ(kBins, pExpected->miNumColumns);
    const int nInfos = Project().GetVariables().SizeInfos();
    // The project's names before the call, in lower case.
    std::set<std::string> known;
    for (const auto& entry : Project().GetVariables().GetInfos())
        known.insert(DvStdString::ToLowerCase(entry.second->GetUserID(1)));

    int nRaised = 0;
    boost::signals2::scoped_connection counter(NCSignals::ConnectVarObsAdded([&](NCDataSet& ds, int nVariables, int) {
        if (&ds == pDataSet.get()) {
            ++nRaised;
            EXPECT_EQ(kBins, nVariables);
        }
    }));
    ASSERT_EQ(KR_AddGeneratedVariables(mhDataset, nullptr, formula.c_str()), KR_OK) << LastError();
    counter.disconnect();
    EXPECT_EQ(1, nRaised);

    ASSERT_EQ(N + kBins, DataSet()->SizeVariables());
    EXPECT_EQ(nInfos + kBins, Project().GetVariables().SizeInfos());
    const NCIntegralVector<unsigned int, 0u> ids = DataSet()->GetVarIDs();
    // The names one column at a time gives.
    for (int k = 1; k <= kBins; ++k) {
        std::string name = 'v' + std::to_string(N + k);
        while (known.count(name) > 0)
            name += "1";
        known.insert(name);
        const VariableInfo* pInfo = Project().GetVariables().GetVariableInfo(ids[N + k]);
        ASSERT_NE(nullptr, pInfo) << k;
        EXPECT_EQ(name, pInfo->GetUserID(1)) << k;
        EXPECT_EQ(pExpected->mpColumnNames[static_cast<std::size_t>(k)], pInfo->GetSecondText()) << k;
        if (k > 1) {
            EXPECT_EQ(ids[N + k - 1] + 1, ids[N + k]) << k;
        }
        const std::vector<float> stored = Column(N + k);
        const float* pColumn = pExpected->mppColumns[static_cast<std::size_t>(k)];
        EXPECT_EQ(std::vector<float>(pColumn + 1, pColumn + 1 + stored.size()), stored) << k;
    }
    // The defaults met the named column and the names added before them.
    EXPECT_EQ("v71", Project().GetVariables().GetVariableInfo(ids[N + 1])->GetUserID(1));
    EXPECT_EQ("v711", Project().GetVariables().GetVariableInfo(ids[N + 65])->GetUserID(1));
}

namespace
{
// The values of a one-column result table (observations as rows, or as
// columns of one row).
std::vector<float> Column(KR_VectorData hTable)
{
    const TableView t = ReadTable(hTable);
    std::vector<float> out;
    for (const auto& row : t.mValues)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}
} // namespace

namespace
{
// A PLS model of y on v1 v2 v3 and the columns the formulas generate, and
// a request for observations 6 and 7 as new rows with the history of v2
// before them given as lag data (step 1 observation 5, step 2 observation 4).
struct LagWindowModel
{
    TestFolder mFolder;
    DataSetSpec mSpec = SmoothSpec(20, 3, true); // v1 v2 v3, y
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_IntVector mhDatasets = nullptr, mhNumbers = nullptr;
    KR_PreparePrediction mhRequest = nullptr;
    KR_Variable mhV2 = nullptr;
    std::vector<float> mFitted;

    explicit LagWindowModel(const std::vector<const char*>& formulas)
    {
        const std::string strPath = mFolder.Path("lags.dkp");
        MakeProjectFile(strPath, [&](KRXProject& project) { AddDataSet(project, 1, mSpec); });
        Build(strPath, formulas);
    }
    ~LagWindowModel()
    {
        KR_ClearPreparePrediction(&mhRequest);
        KR_ClearIntVector(&mhNumbers);
        KR_ClearIntVector(&mhDatasets);
        if (mhWorkset) {
            EXPECT_EQ(KR_ReleaseWorkset(mhWorkset), KR_OK);
        }
        if (mhProject) {
            EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
        }
    }

    // The predicted y of the two new rows.
    std::vector<float> Predicted()
    {
        KR_Prediction hPrediction = nullptr;
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_GetPrediction(mhRequest, &hPrediction), KR_OK) << LastError();
        EXPECT_EQ(KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable),
                  KR_OK)
            << LastError();
        std::vector<float> values = Column(hTable);
        KR_ClearVectorData(&hTable);
        KR_ClearPrediction(&hPrediction);
        return values;
    }

private:
    void Build(const std::string& strPath, const std::vector<const char*>& formulas)
    {
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
        KR_Dataset hDataset = nullptr;
        ASSERT_EQ(KR_GetDataset(mhProject, 1, &hDataset), KR_OK);
        for (const char* szFormula : formulas)
            ASSERT_EQ(KR_AddGeneratedVariables(hDataset, nullptr, szFormula), KR_OK) << LastError();
        ASSERT_EQ(KR_InitIntVector(&mhDatasets, 1), KR_OK);
        ASSERT_EQ(KR_SetDataInIntVector(mhDatasets, 1, 1), KR_OK);
        ASSERT_EQ(KR_GetNewWorkset(mhProject, mhDatasets, &mhWorkset), KR_OK) << LastError();
        ASSERT_EQ(KR_CreateDefaultWorkset(mhWorkset), KR_OK);
        int nX = 0;
        ASSERT_EQ(KR_GetVariableSize(mhWorkset, 0, &nX), KR_OK);
        ASSERT_EQ(nX, 3 + static_cast<int>(formulas.size())); // v1 v2 v3 and the generated columns
        ASSERT_EQ(KR_CreateModel(mhWorkset, 0, KR_PLS, &mhNumbers), KR_OK) << LastError();
        int iModel = 0;
        ASSERT_EQ(KR_GetDataFromIntVector(mhNumbers, 1, &iModel), KR_OK);
        ASSERT_EQ(KR_GetModel(mhProject, iModel, &mhModel), KR_OK);
        ASSERT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();
        ASSERT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();
        KR_VectorData hTable = nullptr;
        ASSERT_EQ(KR_GetYPred(mhModel, 2, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable), KR_OK)
            << LastError();
        mFitted = Column(hTable);
        KR_ClearVectorData(&hTable);
        ASSERT_EQ(mFitted.size(), 20u);

        ASSERT_EQ(KR_GetPreparePrediction(mhModel, &mhRequest), KR_OK) << LastError();
        KR_VariableVector hVariables = nullptr;
        ASSERT_EQ(KR_GetVariablesForPrediction(mhRequest, &hVariables), KR_OK);
        int nVariables = 0;
        ASSERT_EQ(KR_GetNumVariablesInVector(hVariables, &nVariables), KR_OK);
        for (int c = 1; c <= nVariables; ++c) {
            KR_Variable hVariable = nullptr;
            ASSERT_EQ(KR_GetVariableFromVector(hVariables, c, &hVariable), KR_OK);
            char sz[64] = "";
            ASSERT_EQ(KR_GetVariableName(hVariable, 1, sz, sizeof sz), KR_OK);
            const std::string strName = sz;
            for (std::size_t k = 0; k < 3; ++k) {
                if (strName != mSpec.mVariables[k])
                    continue;
                for (int r = 1; r <= 2; ++r)
                    ASSERT_EQ(
                        KR_SetQuantitativeData(mhRequest, r, c, mSpec.mValues[static_cast<std::size_t>(4 + r)][k]),
                        KR_OK);
                if (k == 1)
                    mhV2 = hVariable;
            }
        }
        ASSERT_NE(mhV2, nullptr);
        ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, mhV2, 1, mSpec.mValues[4][1]), KR_OK);
        ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, mhV2, 2, mSpec.mValues[3][1]), KR_OK);
    }
};

void ExpectFittedValues(const LagWindowModel& model, const std::vector<float>& predicted)
{
    ASSERT_EQ(predicted.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        const float fitted = model.mFitted[5 + r];
        EXPECT_NEAR(predicted[r], fitted, 1e-4f * std::max(1.0f, std::fabs(fitted))) << "row " << r + 1;
    }
}
} // namespace

// A model with generated lag columns Lag(V2,1) and Lag(V2,2) predicts new
// rows from the history the host gives with KR_SetQuantitativeLagData as it
// fitted the same rows of its own data: the steps before the first new row
// come from the lag table (step 1 the row just before it), later rows read
// the rows given before them.
TEST(GeneratedLagsInPredictions, ReadTheCallersHistoryThroughTheLagWindow)
{
    CaptureMessages();
    LagWindowModel model({"Lag(V2,1)", "Lag(V2,2)"});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFittedValues(model, model.Predicted());

    // A NaN or infinite lagged value is a missing one: the prediction, its
    // predicted Y and DModX, is that of -99 in its place, bit for bit.
    const auto answers = [&](float fLag) {
        std::vector<std::uint32_t> bits;
        KR_Prediction hPrediction = nullptr;
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_SetQuantitativeLagData(model.mhRequest, model.mhV2, 1, fLag), KR_OK);
        EXPECT_EQ(KR_GetPrediction(model.mhRequest, &hPrediction), KR_OK) << LastError();
        std::vector<float> values;
        EXPECT_EQ(KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable),
                  KR_OK);
        values = Column(hTable);
        EXPECT_EQ(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &hTable),
                  KR_OK);
        const std::vector<float> dmodx = Column(hTable);
        values.insert(values.end(), dmodx.begin(), dmodx.end());
        for (const float f : values) {
            std::uint32_t u = 0;
            std::memcpy(&u, &f, sizeof u);
            bits.push_back(u);
        }
        KR_ClearVectorData(&hTable);
        KR_ClearPrediction(&hPrediction);
        return bits;
    };
    const std::vector<std::uint32_t> missing = answers(-99.0f);
    // Two rows: predicted Y, DModX after 0, 1 and 2 components.
    ASSERT_EQ(missing.size(), 8u);
    EXPECT_NE(answers(model.mSpec.mValues[4][1]), missing);
    for (const float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(answers(f), missing) << f;
}

// The history a generated column reads is as long as the longest look-back
// of its formula, wherever in the formula it stands: a later, longer lag
// of the same function gets its rows too, and the prediction of the new
// rows is the fit of the same rows.
TEST(GeneratedLagsInPredictions, EveryLagOfAFormulaGetsItsHistory)
{
    CaptureMessages();
    LagWindowModel model({"Lag(V2,1) + Lag(V2,2)"});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFittedValues(model, model.Predicted());
}

// A lag of a lag, or of a difference, looks back as far as both together:
// the history the host gives reaches them, and the prediction of the new
// rows is the fit of the same rows.
TEST(GeneratedLagsInPredictions, NestedLagsGetTheHistoryOfBoth)
{
    CaptureMessages();
    for (const char* szFormula : {"Lag(Lag(V2,1),1)", "Lag(Diff1(V2),1)"}) {
        SCOPED_TRACE(szFormula);
        LagWindowModel model({szFormula});
        ASSERT_FALSE(HasFatalFailure());
        ExpectFittedValues(model, model.Predicted());
    }
}

// A generated variable of the model's dataset whose look-back no window can
// hold fails the prediction request with the reason, at once and without
// taking the memory it would need (the request runs in a child that could
// not hold a small part of it); before it was added the request predicted
// as fitted.
TEST(GeneratedLagsInPredictions, ALookBackNoWindowCanHoldFailsTheRequestWithTheReason)
{
    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address space cannot be limited under a sanitizer";
    CaptureMessages();
    LagWindowModel model({"Lag(V2,1)"});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFittedValues(model, model.Predicted());
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(model.mhProject, 1, &hDataset), KR_OK);
    ASSERT_EQ(KR_AddGeneratedVariables(hDataset, nullptr, "Lag(V2,2000000000)"), KR_OK) << LastError();
    const std::string strOutcome = kr_test::WithAddressSpaceHeadroom(std::size_t{256} << 20, [&] {
        KR_Prediction hPrediction = nullptr;
        const KR_ErrorCode eCode = KR_GetPrediction(model.mhRequest, &hPrediction);
        return std::to_string(eCode) + " " + LastError() + (hPrediction ? " (a prediction)" : "");
    });
    EXPECT_EQ(strOutcome, "1 The look-back of 2000000000 rows of the generated variables is more than the "
                          "1032727295 earlier rows a window can stand for.:In KR_GetPrediction()");
}

// A project made without the reader of model vectors (no road of the C
// interface makes one: they hand every project the full set of services)
// refuses the vectors through the C function with the reason, and its
// dataset stays as it was; the same formula works on a project with the set.
TEST(GeneratedVariablesWithoutTheReader, ModelVectorsAreRefusedWithTheReason)
{
    CaptureMessages();
    const auto make = [](NCProjectServices services) {
        auto pProject = KRXProject::Create(std::move(services));
        EXPECT_TRUE(pProject->Init(std::make_shared<MemoryStreamSource>("/work/Bare.kdp"), true, {}));
        AddDataSet(*pProject, 1, SmoothSpec(20, 4, true));
        EXPECT_EQ(1, AddFittedModel(*pProject, {1}, ModelTypeE::PLS, 2));
        return std::make_unique<KRProject>(pProject);
    };
    const auto add = [](KRProject& handle) {
        KRDataset* pDataset = nullptr;
        EXPECT_EQ(handle.GetDataset(1, &pDataset), KR_OK);
        return pDataset ? KR_AddGeneratedVariables(KRDataset::ToHandle(pDataset), nullptr, "M1:T1")
                        : KR_E_INVALID_HANDLE;
    };
    const auto pBare = make(NCProjectServices{});
    const int nBefore = pBare->GetProject().GetDataSet(1)->SizeVariables();
    {
        Sink sink;
        EXPECT_EQ(add(*pBare), KR_E_UNKNOWN_EXCEPTION);
    }
    EXPECT_NE(LastError().find("The vectors of model 1 cannot be used in formulas."), std::string::npos) << LastError();
    EXPECT_EQ(pBare->GetProject().GetDataSet(1)->SizeVariables(), nBefore);

    const auto pFull = make(FullProjectServices());
    EXPECT_EQ(add(*pFull), KR_OK) << LastError();
    EXPECT_EQ(pFull->GetProject().GetDataSet(1)->SizeVariables(), nBefore + 1);
}
