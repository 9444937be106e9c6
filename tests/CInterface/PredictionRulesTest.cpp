// The rules every prediction-set result function keeps, on predictions of
// PCA, PLS and OPLS models of a saved project: the handle check and
// KR_ClearPrediction, the model-kind checks, the component rules of each
// member in their order, the term and observation selections, and that a
// refused call leaves the caller's result slot as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <locale>

#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "handles/KRErrorException.h"
#include "handles/KRHandleBase.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionRules.h"
#include "handles/KRProject.h"
#include "nc/model/ModelInfo.h"

using namespace capi_test;

namespace
{
enum Kind
{
    PCA,
    PLS,
    OPLS
};

// One prediction of three new rows per model kind, in one open project.
class PredictionRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mpProject = std::make_unique<OpenProject>(mFolder, "rules.kdp", [&](KRXProject& p) {
            AddDataSet(p, 1, SmoothSpec(20, 5, true));
            mModels[PCA] = AddFittedModel(p, {1}, ModelTypeE::PCA_X, 2);
            mModels[PLS] = AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
            mModels[OPLS] = AddFittedModel(p, {1}, ModelTypeE::OPLS, 2);
        });
        for (int k : {PCA, PLS, OPLS}) {
            const KR_Model hModel = mpProject->Model(mModels[k]);
            ASSERT_NE(hModel, nullptr);
            KR_PreparePrediction hRequest = nullptr;
            ASSERT_EQ(KR_GetPreparePrediction(hModel, &hRequest), KR_OK) << LastError();
            // The PCA model needs the five X variables, the others y too.
            const int nColumns = k == PCA ? 5 : 6;
            const DataSetSpec spec = SmoothSpec(3, 5, true);
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= nColumns; ++c)
                    ASSERT_EQ(KR_SetQuantitativeData(hRequest, r, c, spec.mValues[r - 1][c - 1] + 0.1f), KR_OK);
            ASSERT_EQ(KR_GetPrediction(hRequest, &mPredictions[k]), KR_OK) << LastError();
            KR_ClearPreparePrediction(&hRequest);
        }
        const auto pInfo = KRHandleBase::Find<KRProject>(mpProject->Handle())->GetProject().GetModelInfo(mModels[OPLS]);
        miOPLSComponents = pInfo->SizeComponents();
    }

    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    int mModels[3] = {-1, -1, -1};
    KR_Prediction mPredictions[3] = {nullptr, nullptr, nullptr};
    int miOPLSComponents = 0;
};

const KR_TriStateUnscaledState eU = KR_Unscaled_Default;
const KR_TriStateBacktransformedState eB = KR_Backtransformed_Default;
const KR_TriStateStandardizedState eS = KR_Standardized_No;
const KR_TriStateReconstructState eR = KR_Reconstruct_No;

// A member called with a component, one integer-vector argument (terms or
// observations, where it has one) and a result slot.
using Member = std::function<KR_ErrorCode(KR_Prediction, int, KR_IntVector*, KR_VectorData*)>;

struct Named
{
    const char* szName;
    Member call;
};

const Named kMembers[] = {
    {"KR_GetYPredPScv",
     [](KR_Prediction h, int c, KR_IntVector*, KR_VectorData* t) { return KR_GetYPredPScv(h, c, eU, eB, 1, t); }},
    {"KR_GetYPredPScvSE",
     [](KR_Prediction h, int c, KR_IntVector* v, KR_VectorData* t) { return KR_GetYPredPScvSE(h, c, v, t); }},
    {"KR_GetYVarPS",
     [](KR_Prediction h, int, KR_IntVector* v, KR_VectorData* t) { return KR_GetYVarPS(h, eU, eB, v, t); }},
    {"KR_GetYVarResPS",
     [](KR_Prediction h, int c, KR_IntVector* v, KR_VectorData* t) { return KR_GetYVarResPS(h, c, eU, eB, eS, v, t); }},
    {"KR_GetYObsResPS",
     [](KR_Prediction h, int c, KR_IntVector* v, KR_VectorData* t) { return KR_GetYObsResPS(h, c, v, eU, eB, t); }},
    {"KR_GetXObsPredPS", [](KR_Prediction h, int c, KR_IntVector* v,
                            KR_VectorData* t) { return KR_GetXObsPredPS(h, c, eU, eB, v, eR, t); }},
    {"KR_GetXObsResPS",
     [](KR_Prediction h, int c, KR_IntVector* v, KR_VectorData* t) { return KR_GetXObsResPS(h, c, eU, eB, v, eR, t); }},
    {"KR_GetXVarPredPS",
     [](KR_Prediction h, int c, KR_IntVector* v, KR_VectorData* t) { return KR_GetXVarPredPS(h, c, v, eU, eB, t); }},
    {"KR_GetXVarResPS",
     [](KR_Prediction h, int c, KR_IntVector* v, KR_VectorData* t) { return KR_GetXVarResPS(h, c, v, eU, eB, eS, t); }},
    {"KR_GetXVarPS",
     [](KR_Prediction h, int, KR_IntVector* v, KR_VectorData* t) { return KR_GetXVarPS(h, eU, eB, v, t); }},
    {"KR_GetROC", [](KR_Prediction h, int c, KR_IntVector*, KR_VectorData* t) { return KR_GetROC(h, c, t); }},
};

const Named& MemberNamed(const std::string& strName)
{
    for (const Named& m : kMembers)
        if (strName == m.szName)
            return m;
    throw std::logic_error(strName);
}

// The code of a call whose checks all pass: the table is handed out.
constexpr KR_ErrorCode kPassed = KR_OK;
} // namespace

TEST_F(PredictionRulesTest, InvalidPredictionHandlesLeaveTheSlot)
{
    KR_IntVector hInts = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hInts, 1), KR_OK);
    int iStack = 0;
    const KR_Prediction invalid[] = {nullptr, reinterpret_cast<KR_Prediction>(&iStack),
                                     reinterpret_cast<KR_Prediction>(hInts),
                                     reinterpret_cast<KR_Prediction>(mpProject->Model(mModels[PLS]))};
    for (const KR_Prediction h : invalid)
        for (const Named& m : kMembers) {
            KR_VectorData hTable = reinterpret_cast<KR_VectorData>(&iStack);
            EXPECT_EQ(m.call(h, 1, nullptr, &hTable), KR_E_INVALID_HANDLE) << m.szName;
            EXPECT_EQ(hTable, reinterpret_cast<KR_VectorData>(&iStack));
            EXPECT_EQ(LastError(), HandleError(h, "hPrediction", std::string(m.szName) + "()"));
        }
    KR_ClearIntVector(&hInts);
}

TEST_F(PredictionRulesTest, ClearPrediction)
{
    KRXProject& project = KRHandleBase::Find<KRProject>(mpProject->Handle())->GetProject();
    EXPECT_EQ(project.GetXObservations().SizeTemporaryInfos(), 9u);
    EXPECT_EQ(KR_ClearPrediction(nullptr), KR_OK);
    KR_Prediction hNull = nullptr;
    EXPECT_EQ(KR_ClearPrediction(&hNull), KR_E_INVALID_HANDLE);
    auto hForeign = reinterpret_cast<KR_Prediction>(mpProject->Model(mModels[PCA]));
    EXPECT_EQ(KR_ClearPrediction(&hForeign), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hForeign));

    const KR_Prediction hCopy = mPredictions[PLS];
    ASSERT_EQ(KR_ClearPrediction(&mPredictions[PLS]), KR_OK);
    EXPECT_EQ(mPredictions[PLS], nullptr);
    EXPECT_EQ(project.GetXObservations().SizeTemporaryInfos(), 6u);
    EXPECT_EQ(KR_ClearPrediction(&mPredictions[PLS]), KR_E_INVALID_HANDLE);
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetYVarPS(hCopy, eU, eB, nullptr, &hTable), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetYVarPS(mPredictions[PLS], eU, eB, nullptr, &hTable), KR_E_INVALID_HANDLE);

    // Closing the model ends its predictions too.
    const KR_Prediction hPCA = mPredictions[PCA];
    ASSERT_EQ(KR_CloseModel(mpProject->Model(mModels[PCA])), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hPCA));
    EXPECT_EQ(KR_ClearPrediction(&mPredictions[PCA]), KR_E_INVALID_HANDLE);
    EXPECT_EQ(project.GetXObservations().SizeTemporaryInfos(), 3u);
}

// Model kinds: the Y members need a predictive model (18) before any other
// check; ROC a class or discriminant model (20).
TEST_F(PredictionRulesTest, ModelKindChecksComeFirst)
{
    for (const char* szName :
         {"KR_GetYPredPScv", "KR_GetYPredPScvSE", "KR_GetYVarPS", "KR_GetYVarResPS", "KR_GetYObsResPS"}) {
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(MemberNamed(szName).call(mPredictions[PCA], 99, nullptr, &hTable), KR_E_NOT_PREDICTIVE_MODEL)
            << szName;
        EXPECT_EQ(MemberNamed(szName).call(mPredictions[PLS], 1, nullptr, &hTable), kPassed) << szName;
        if (hTable)
            KR_ClearVectorData(&hTable);
    }
    for (int k : {PCA, PLS, OPLS}) {
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_GetROC(mPredictions[k], 1, &hTable), KR_E_NOT_CLASS_OR_DA_MODEL);
        EXPECT_EQ(LastError(), WithReason(KR_E_NOT_CLASS_OR_DA_MODEL, ":In KR_GetROC()"));
    }
}

// The component rule of every member on each model kind, in the order the
// rules test: A is 2 for PCA and PLS, the OPLS model's count for OPLS.
TEST_F(PredictionRulesTest, ComponentRulesByMemberAndKind)
{
    const int A = 2;
    const int O = miOPLSComponents;
    ASSERT_GE(O, 1);
    struct Case
    {
        const char* szMember;
        Kind eKind;
        int iComponent;
        KR_ErrorCode eExpected;
    };
    const Case cases[] = {
        // zero not allowed for any kind
        {"KR_GetXObsPredPS", PCA, 0, KR_E_COMPONENT_ZERO_INVALID},
        {"KR_GetXObsPredPS", PCA, A, kPassed},
        {"KR_GetXObsPredPS", PCA, A + 1, KR_E_INVALID_COMPONENT},
        {"KR_GetXObsPredPS", PCA, -1, KR_E_INVALID_COMPONENT},
        {"KR_GetXObsResPS", PLS, 0, KR_E_COMPONENT_ZERO_INVALID},
        {"KR_GetXObsResPS", PLS, 1, kPassed},
        {"KR_GetXObsResPS", OPLS, 0, KR_E_COMPONENT_ZERO_INVALID},
        {"KR_GetXObsResPS", OPLS, O, kPassed},
        {"KR_GetXObsResPS", OPLS, O + 1, KR_E_ONLY_LAST_COMPONENT},
        {"KR_GetYPredPScv", PLS, 0, KR_E_COMPONENT_ZERO_INVALID},
        {"KR_GetYPredPScv", PLS, A + 1, KR_E_INVALID_COMPONENT},
        {"KR_GetYPredPScv", OPLS, O, kPassed},
        {"KR_GetYPredPScvSE", OPLS, 0, KR_E_COMPONENT_ZERO_INVALID},
        {"KR_GetXVarPredPS", PCA, 1, kPassed},
        {"KR_GetXVarPredPS", PCA, 0, KR_E_COMPONENT_ZERO_INVALID},
        // zero allowed: 0..A, and for the OPLS family 0 or A
        {"KR_GetXVarResPS", PCA, 0, kPassed},
        {"KR_GetXVarResPS", PCA, A + 1, KR_E_INVALID_COMPONENT},
        {"KR_GetXVarResPS", OPLS, 0, kPassed},
        {"KR_GetXVarResPS", OPLS, O, kPassed},
        {"KR_GetXVarResPS", OPLS, O + 1, KR_E_ONLY_LAST_OR_ZERO_COMPONENT},
        {"KR_GetYVarResPS", PLS, 0, kPassed},
        {"KR_GetYVarResPS", OPLS, O + 1, KR_E_ONLY_LAST_OR_ZERO_COMPONENT},
        // every component 0..A, also for OPLS
        {"KR_GetYObsResPS", OPLS, 0, kPassed},
        {"KR_GetYObsResPS", OPLS, O, kPassed},
        {"KR_GetYObsResPS", OPLS, O + 1, KR_E_INVALID_COMPONENT},
        {"KR_GetYObsResPS", PLS, -1, KR_E_INVALID_COMPONENT},
        // no component argument
        {"KR_GetYVarPS", OPLS, 12345, kPassed},
        {"KR_GetXVarPS", PCA, 12345, kPassed},
    };
    if (O > 1) {
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(MemberNamed("KR_GetXObsPredPS").call(mPredictions[OPLS], 1, nullptr, &hTable),
                  KR_E_ONLY_LAST_COMPONENT);
    }
    int iStack = 0;
    for (const Case& c : cases) {
        KR_VectorData hTable = reinterpret_cast<KR_VectorData>(&iStack);
        const KR_ErrorCode eCode = MemberNamed(c.szMember).call(mPredictions[c.eKind], c.iComponent, nullptr, &hTable);
        EXPECT_EQ(eCode, c.eExpected) << c.szMember << " kind " << c.eKind << " component " << c.iComponent << ": "
                                      << LastError();
        if (eCode == KR_OK) {
            // The slot's old value was no handle: it is replaced, not released.
            EXPECT_NE(hTable, reinterpret_cast<KR_VectorData>(&iStack));
            KR_ClearVectorData(&hTable);
            continue;
        }
        EXPECT_EQ(hTable, reinterpret_cast<KR_VectorData>(&iStack));
    }
}

// Term and observation indices: 1-based, repeats allowed, 8 with the
// count outside the range; an argument that is no live integer vector 15;
// a null result slot 8 once everything else passed.
TEST_F(PredictionRulesTest, TermAndObservationSelections)
{
    struct Case
    {
        const char* szMember;
        std::vector<int> values;
        KR_ErrorCode eExpected;
        const char* szText;
    };
    const Case cases[] = {
        {"KR_GetXVarPredPS", {5, 1, 5}, kPassed, ""},
        {"KR_GetXVarPredPS",
         {0},
         KR_E_INVALID_PARAMETER,
         "The request is for column term 0, but the model has only 5 column terms:In KR_GetXVarPredPS()"},
        {"KR_GetXVarResPS",
         {1, 6},
         KR_E_INVALID_PARAMETER,
         "The request is for column term 6, but the model has only 5 column terms:In KR_GetXVarResPS()"},
        {"KR_GetXVarPS", {}, kPassed, ""},
        {"KR_GetYVarPS", {1, 1}, kPassed, ""},
        {"KR_GetYVarPS",
         {2},
         KR_E_INVALID_PARAMETER,
         "The request is for column term 2, but the model has only 1 column terms:In KR_GetYVarPS()"},
        {"KR_GetXObsPredPS", {3, 3, 1}, kPassed, ""},
        {"KR_GetXObsPredPS",
         {0},
         KR_E_INVALID_PARAMETER,
         "The request is for observation index 0, but the predictionset has only 3 observations:In "
         "KR_GetXObsPredPS()"},
        {"KR_GetYObsResPS",
         {2, 4},
         KR_E_INVALID_PARAMETER,
         "The request is for observation index 4, but the predictionset has only 3 observations:In "
         "KR_GetYObsResPS()"},
    };
    for (const Case& c : cases) {
        KR_IntVector hValues = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hValues, static_cast<int>(c.values.size())), KR_OK);
        for (std::size_t k = 0; k < c.values.size(); ++k)
            ASSERT_EQ(KR_SetDataInIntVector(hValues, static_cast<int>(k + 1), c.values[k]), KR_OK);
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(MemberNamed(c.szMember).call(mPredictions[PLS], 1, &hValues, &hTable), c.eExpected) << c.szMember;
        if (c.eExpected != kPassed) {
            EXPECT_EQ(LastError(), c.szText);
        }
        if (hTable)
            KR_ClearVectorData(&hTable);
        KR_ClearIntVector(&hValues);
        // A handle of another kind where an integer vector belongs.
        KR_IntVector hHolder = reinterpret_cast<KR_IntVector>(mpProject->Handle());
        EXPECT_EQ(MemberNamed(c.szMember).call(mPredictions[PLS], 1, &hHolder, &hTable), KR_E_INVALID_HANDLE)
            << c.szMember;
    }
    // A null result slot, all else valid.
    for (const Named& m : kMembers) {
        if (std::string(m.szName) == "KR_GetROC")
            continue;
        EXPECT_EQ(m.call(mPredictions[PLS], 1, nullptr, nullptr), KR_E_INVALID_PARAMETER) << m.szName;
    }
}

// The selection of a model's own observations: all without a selection,
// the caller's order with repeats, a clear refusal outside the workset.
TEST_F(PredictionRulesTest, ModelObservationSelections)
{
    const KRModel& model = *KRHandleBase::Find<KRModel>(mpProject->Model(mModels[PLS]));
    const ObservationInfoVector& all = model.GetModel()->GetObservationInfoVector();
    const int n = all.Size();
    ASSERT_GT(n, 3);
    struct Case
    {
        std::vector<int> values;
        std::vector<int> picked; // empty when refused
        int iRefused;            // the index named in the refusal
    };
    const Case cases[] = {
        {{3, 1, 3}, {3, 1, 3}, 0},
        {{n}, {n}, 0},
        {{0}, {}, 0},
        {{2, n + 1}, {}, n + 1},
    };
    for (const Case& c : cases) {
        KR_IntVector hValues = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hValues, static_cast<int>(c.values.size())), KR_OK);
        for (std::size_t k = 0; k < c.values.size(); ++k)
            ASSERT_EQ(KR_SetDataInIntVector(hValues, static_cast<int>(k + 1), c.values[k]), KR_OK);
        if (c.picked.empty()) {
            try {
                GetObservationList(&hValues, model);
                ADD_FAILURE() << "no refusal";
            } catch (const KRErrorException& e) {
                EXPECT_EQ(e.GetErrorCode(), KR_E_INVALID_PARAMETER);
                EXPECT_EQ(e.Why(std::locale::classic()), "The request is for observation index " +
                                                             std::to_string(c.iRefused) + ", but the model has only " +
                                                             std::to_string(n) + " observations");
            }
        } else {
            const auto pList = GetObservationList(&hValues, model);
            ASSERT_NE(pList, nullptr);
            ASSERT_EQ(pList->Size(), static_cast<int>(c.picked.size()));
            for (std::size_t k = 0; k < c.picked.size(); ++k)
                EXPECT_EQ((*pList)[static_cast<int>(k) + 1], all[c.picked[k]]);
        }
        KR_ClearIntVector(&hValues);
    }
    // No selection: a null slot, a null handle or an empty vector.
    KR_IntVector hNone = nullptr;
    EXPECT_EQ(GetObservationList(nullptr, model), nullptr);
    EXPECT_EQ(GetObservationList(&hNone, model), nullptr);
    ASSERT_EQ(KR_InitIntVector(&hNone, 0), KR_OK);
    EXPECT_EQ(GetObservationList(&hNone, model), nullptr);
    KR_ClearIntVector(&hNone);
    // A handle of another kind where an integer vector belongs.
    KR_IntVector hHolder = reinterpret_cast<KR_IntVector>(mpProject->Handle());
    try {
        GetObservationList(&hHolder, model);
        ADD_FAILURE() << "no refusal";
    } catch (const KRErrorException& e) {
        EXPECT_EQ(e.GetErrorCode(), KR_E_INVALID_HANDLE);
    }
}

// Y residuals after no component are the observed Y about its centre, in
// every unit state: the same for the OPLS and the PLS prediction of one
// workset and one Y, and the OPLS prediction refuses no unit state.
TEST_F(PredictionRulesTest, YResidualsAfterNoComponentOfAnOPLSPrediction)
{
    struct Units
    {
        int iUnscaled;
        int iBack;
    };
    for (const Units u : {Units{0, 0}, Units{1, 0}, Units{0, 1}, Units{1, 1}}) {
        TableView views[2];
        for (const int k : {PLS, OPLS}) {
            KR_VectorData hTable = nullptr;
            ASSERT_EQ(KR_GetYObsResPS(mPredictions[k], 0, nullptr, u.iUnscaled ? KR_Unscaled_Yes : KR_Unscaled_No,
                                      u.iBack ? KR_Backtransformed_Yes : KR_Backtransformed_No, &hTable),
                      KR_OK)
                << LastError();
            views[k == PLS ? 0 : 1] = ReadTable(hTable);
            KR_ClearVectorData(&hTable);
        }
        const std::string what = "unscaled " + std::to_string(u.iUnscaled) + " back " + std::to_string(u.iBack);
        // One result vector per observation of the prediction.
        ASSERT_EQ(views[1].mColumnNames.size(), 3u) << what;
        ASSERT_EQ(views[0].mValues.size(), views[1].mValues.size()) << what;
        float fSpread = 0.0f;
        for (std::size_t r = 0; r < views[0].mValues.size(); ++r) {
            ASSERT_EQ(views[0].mValues[r].size(), views[1].mValues[r].size()) << what;
            for (std::size_t c = 0; c < views[0].mValues[r].size(); ++c) {
                const float fPLS = views[0].mValues[r][c];
                EXPECT_NE(fPLS, -99.0f) << what;
                EXPECT_NEAR(views[1].mValues[r][c], fPLS, 1e-5f * (1.0f + std::fabs(fPLS))) << what << " row " << r;
                fSpread = std::max(fSpread, std::fabs(fPLS - views[0].mValues[r][0]));
            }
        }
        // The observations differ: the residuals are not one constant.
        EXPECT_GT(fSpread, 0.0f) << what;
    }
}

// The observation-wise members name each result vector after the prediction's
// observation it holds ("From R_<serial>_Obs<row>", one serial per row, so
// rows 1 to 3 of one request carry serials s, s + 1 and s + 2), and the items
// of a variable-wise table are named by the same observations.
TEST_F(PredictionRulesTest, ObservationWiseTablesNameTheirVectorsAfterThePredictionsObservations)
{
    // The serial of the name of row iRow, -1 when the name is of another form.
    const auto serialOf = [](const std::string& strName, int iRow) -> long long {
        const std::string strHead = "From R_";
        const std::string strTail = "_Obs" + std::to_string(iRow);
        if (strName.size() <= strHead.size() + strTail.size() || strName.compare(0, strHead.size(), strHead) != 0 ||
            strName.compare(strName.size() - strTail.size(), strTail.size(), strTail) != 0)
            return -1;
        const std::string strDigits = strName.substr(strHead.size(), strName.size() - strHead.size() - strTail.size());
        if (!std::all_of(strDigits.begin(), strDigits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::stoll(strDigits);
    };
    const auto table = [](KR_ErrorCode eCode, KR_VectorData& rhTable) {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        TableView view;
        if (rhTable) {
            view = ReadTable(rhTable);
            KR_ClearVectorData(&rhTable);
        }
        return view;
    };
    for (const int k : {PCA, PLS}) {
        const KR_Prediction h = mPredictions[k];
        const std::string M = 'M' + std::to_string(mModels[k]);
        // The names of the three observations, from the items of a
        // variable-wise table.
        KR_VectorData hTable = nullptr;
        const TableView vars = table(KR_GetXVarPredPS(h, 2, nullptr, eU, eB, &hTable), hTable);
        ASSERT_EQ(vars.mRowNames.size(), 3u) << M;
        const long long llFirst = serialOf(vars.mRowNames[0], 1);
        ASSERT_GT(llFirst, 0) << vars.mRowNames[0];
        for (int r = 2; r <= 3; ++r)
            EXPECT_EQ(serialOf(vars.mRowNames[static_cast<std::size_t>(r - 1)], r), llFirst + r - 1)
                << vars.mRowNames[static_cast<std::size_t>(r - 1)];
        const auto obsName = [&](int iRow) {
            return "From R_" + std::to_string(llFirst + iRow - 1) + "_Obs" + std::to_string(iRow);
        };

        // A selection in the caller's order with a repeat, and all rows.
        KR_IntVector hRows = nullptr;
        ASSERT_EQ(KR_InitIntVector(&hRows, 3), KR_OK);
        const int selection[] = {3, 1, 3};
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(KR_SetDataInIntVector(hRows, i, selection[i - 1]), KR_OK);
        struct Case
        {
            const char* szMember;
            KR_IntVector* pRows;
            std::vector<int> rows;
        };
        const Case cases[] = {
            {"XObsPredPS", &hRows, {3, 1, 3}}, {"XObsResPS", &hRows, {3, 1, 3}},  {"XObsPredPS", nullptr, {1, 2, 3}},
            {"YObsResPS", &hRows, {3, 1, 3}},  {"YObsResPS", nullptr, {1, 2, 3}},
        };
        for (const Case& c : cases) {
            const std::string strMember = c.szMember;
            if (k == PCA && strMember == "YObsResPS")
                continue;
            const TableView view = table(MemberNamed("KR_Get" + strMember).call(h, 2, c.pRows, &hTable), hTable);
            ASSERT_EQ(view.mColumnNames.size(), c.rows.size()) << M << strMember;
            for (std::size_t i = 0; i < c.rows.size(); ++i)
                EXPECT_EQ(view.mColumnNames[i], M + "." + strMember + "[2](" + obsName(c.rows[i]) + ")");
        }
        KR_ClearIntVector(&hRows);
    }
}
