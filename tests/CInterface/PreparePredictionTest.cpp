// The prepare-prediction functions: the variable list, the cell, raw,
// float-matrix and string-matrix setters with their refusals (each leaving
// the request as it was), lagged values and classes, clearing, the
// prediction slot, and NaN and infinities taken as missing values, on a PLS
// model of a saved project with a qualitative variable of three settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "MemoryLimit.h"
#include "handles/KRHandleBase.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/VariableInfo.h"

using namespace capi_test;

namespace
{
constexpr float kMis = -99.0f;
constexpr int kV = 6;       // v1..v4, q, y
constexpr int kQuality = 5; // the qualitative column

// Four smooth variables, a qualitative one (Low, Mid, High) and a response.
DataSetSpec QualitySpec()
{
    DataSetSpec spec = SmoothSpec(18, 4, false);
    spec.mVariables.insert(spec.mVariables.end(), {"q", "y"});
    spec.mQualitative.push_back({4, {"Low", "Mid", "High"}});
    spec.mYColumns.push_back(5);
    for (std::size_t r = 0; r < spec.mValues.size(); ++r) {
        auto& row = spec.mValues[r];
        const float fSetting = static_cast<float>(1 + r % 3);
        row.push_back(fSetting);
        row.push_back(row[0] - 0.5f * row[2] + 0.3f * fSetting);
    }
    return spec;
}

class PreparePredictionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mpProject = std::make_unique<OpenProject>(mFolder, "prepare.kdp", [&](KRXProject& p) {
            AddDataSet(p, 1, QualitySpec());
            miModel = AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
        });
        mhModel = mpProject->Model(miModel);
        ASSERT_NE(mhModel, nullptr);
        ASSERT_EQ(KR_GetPreparePrediction(mhModel, &mhRequest), KR_OK) << LastError();
    }

    void TearDown() override { mpProject.reset(); }

    const KREncodedDataMatrix& Data() const
    {
        return KRHandleBase::Find<KRPreparePrediction>(mhRequest)->GetEncodedData();
    }
    int Rows() const { return Data().mValues.SizeRows(); }
    float Cell(int r, int c) const { return Data().mValues[r][c]; }
    // Row-major copy of the request's values.
    std::vector<float> Values() const
    {
        std::vector<float> out;
        for (int r = 1; r <= Data().mValues.SizeRows(); ++r)
            for (int c = 1; c <= Data().mValues.SizeColumns(); ++c)
                out.push_back(Data().mValues[r][c]);
        return out;
    }
    KR_Variable Variable(int iPosition) const
    {
        KR_VariableVector hList = nullptr;
        EXPECT_EQ(KR_GetVariablesForPrediction(mhRequest, &hList), KR_OK);
        KR_Variable hVariable = nullptr;
        EXPECT_EQ(KR_GetVariableFromVector(hList, iPosition, &hVariable), KR_OK);
        return hVariable;
    }

    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    int miModel = -1;
    KR_Model mhModel = nullptr;
    KR_PreparePrediction mhRequest = nullptr;
};
} // namespace

TEST_F(PreparePredictionTest, VariableListAndAFreshRequest)
{
    KR_VariableVector hList = nullptr;
    ASSERT_EQ(KR_GetVariablesForPrediction(mhRequest, &hList), KR_OK);
    int n = 0;
    ASSERT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
    ASSERT_EQ(n, kV);
    const char* names[kV] = {"v1", "v2", "v3", "v4", "q", "y"};
    for (int k = 1; k <= kV; ++k) {
        KR_Variable hVariable = nullptr;
        ASSERT_EQ(KR_GetVariableFromVector(hList, k, &hVariable), KR_OK);
        char sz[16];
        ASSERT_EQ(KR_GetVariableName(hVariable, 1, sz, sizeof sz), KR_OK);
        EXPECT_STREQ(sz, names[k - 1]);
        int iQualitative = -1, iX = -1;
        EXPECT_EQ(KR_IsQualitative(hVariable, &iQualitative), KR_OK);
        EXPECT_EQ(iQualitative, k == kQuality ? 1 : 0) << k;
        EXPECT_EQ(KR_IsXVariable(hVariable, &iX), KR_OK);
        EXPECT_EQ(iX, k == kV ? 0 : 1) << k;
    }
    // The list belongs to the model: a second request hands out the same one.
    KR_PreparePrediction hOther = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(mhModel, &hOther), KR_OK);
    KR_VariableVector hOtherList = nullptr;
    ASSERT_EQ(KR_GetVariablesForPrediction(hOther, &hOtherList), KR_OK);
    EXPECT_EQ(hOtherList, hList);
    EXPECT_EQ(KR_GetVariablesForPrediction(mhRequest, nullptr), KR_E_INVALID_PARAMETER);

    EXPECT_EQ(Rows(), 1);
    for (int c = 1; c <= kV; ++c)
        EXPECT_EQ(Cell(1, c), kMis);
    EXPECT_TRUE(Data().mLagData.empty());
    EXPECT_TRUE(Data().mClasses.empty());
}

// Cells: a row beyond the last grows the request; refused indices change
// nothing; qualitative columns keep setting numbers unrounded and turn
// other numbers into missing.
TEST_F(PreparePredictionTest, CellSetters)
{
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 5, 2, 1.25f), KR_OK);
    ASSERT_EQ(Rows(), 5);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= kV; ++c)
            EXPECT_EQ(Cell(r, c), kMis) << r << "," << c;
    EXPECT_EQ(Cell(5, 2), 1.25f);

    const std::vector<float> before = Values();
    struct Refused
    {
        int iRow, iColumn;
    };
    for (const Refused& c :
         {Refused{1, 0}, Refused{1, kV + 1}, Refused{0, 1}, Refused{-3, 1}, Refused{(1 << 24) + 1, 0}}) {
        EXPECT_EQ(KR_SetQuantitativeData(mhRequest, c.iRow, c.iColumn, 3.0f), KR_E_INVALID_INDEX);
        EXPECT_EQ(KR_SetQualitativeData(mhRequest, c.iRow, c.iColumn, "Mid"), KR_E_INVALID_INDEX);
        EXPECT_EQ(Values(), before) << c.iRow << "," << c.iColumn;
    }
    EXPECT_EQ(LastError(), WithReason(KR_E_INVALID_INDEX, ":In KR_SetQualitativeData()"));
    EXPECT_EQ(KR_SetQualitativeData(mhRequest, 1, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(Values(), before);

    struct Quantitative
    {
        float fIn, fStored;
    };
    for (const Quantitative& c : {Quantitative{2.9999f, 2.9999f}, Quantitative{3.4f, 3.4f}, Quantitative{1.0f, 1.0f},
                                  Quantitative{0.5f, kMis}, Quantitative{4.0f, kMis}, Quantitative{-1.0f, kMis}}) {
        ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 1, kQuality, c.fIn), KR_OK);
        EXPECT_EQ(Cell(1, kQuality), c.fStored) << c.fIn;
    }

    struct Qualitative
    {
        int iColumn;
        const char* szText;
        float fStored;
    };
    for (const Qualitative& c :
         {Qualitative{kQuality, "mid", 2.0f}, Qualitative{kQuality, "HIGH", 3.0f}, Qualitative{kQuality, "Low", 1.0f},
          Qualitative{kQuality, "Medium", FLT_MAX}, Qualitative{kQuality, "  ", kMis}, Qualitative{kQuality, "", kMis},
          Qualitative{1, "1.5", 1.5f}, Qualitative{1, "abc", kMis}}) {
        ASSERT_EQ(KR_SetQualitativeData(mhRequest, 2, c.iColumn, c.szText), KR_OK);
        EXPECT_EQ(Cell(2, c.iColumn), c.fStored) << c.szText;
    }
}

// A qualitative variable without settings has no setting a number could
// name: every number given for it, by cell, raw rows or lag, is missing;
// a text is encoded as for any qualitative variable.
TEST_F(PreparePredictionTest, AQualitativeVariableWithoutSettingsTakesNoNumber)
{
    KRProject& project = *KRHandleBase::Find<KRProject>(mpProject->Handle());
    KRXProject& core = project.GetProject();
    auto pInfo = std::make_unique<QualitativeVariableInfo>("bare", core.GenerateUniqueID(), NCStringVector(), "");
    const VariableInfo* pBare = core.GetVariables().AddVariable(std::move(pInfo), nullptr);
    ASSERT_NE(pBare, nullptr);
    ASSERT_EQ(pBare->AsQualitativeVariableInfo()->SizeSettings(), 0);
    ASSERT_EQ(KR_ClearPreparePrediction(&mhRequest), KR_OK);
    KRHandleBase::Find<KRModel>(mhModel)->GetVariablesForPredict()->GetSharedVariables()->push_back(
        std::make_shared<KRVariable>(pBare, std::make_shared<const AliasAccess>(core.GetVariables()),
                                     NCIntegralVector<int, -99>(), &project, true, false));
    ASSERT_EQ(KR_GetPreparePrediction(mhModel, &mhRequest), KR_OK) << LastError();
    constexpr int kBare = kV + 1;
    ASSERT_EQ(Data().mValues.SizeColumns(), kBare);

    for (const float f : {1.0f, 2.0f, 0.5f, 0.9999f, 3.0f, kMis}) {
        ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 1, kBare, f), KR_OK);
        EXPECT_EQ(Cell(1, kBare), kMis) << f;
        ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 1, kQuality, 2.0f), KR_OK); // a setting of q is kept
        EXPECT_EQ(Cell(1, kQuality), 2.0f);
    }
    std::vector<float> rows(2 * kBare, 1.0f);
    ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 2, rows.data()), KR_OK);
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(Cell(r, kBare), kMis) << r;
        EXPECT_EQ(Cell(r, kQuality), 1.0f) << r;
    }
    const KR_Variable hBare = Variable(kBare);
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hBare, 1, 1.0f), KR_OK);
    EXPECT_EQ(Data().mLagData.at(pBare->GetUniqueID()).at(1), kMis);
    ASSERT_EQ(KR_SetQualitativeData(mhRequest, 2, kBare, "any"), KR_OK);
    EXPECT_EQ(Cell(2, kBare), pBare->Encode("any"));
}

// A row number sizes the request's table and has no fixed bound: a row the
// table cannot grow to fails as a failed call does, with the reason, and
// the request keeps its values. More cells than a matrix counts cannot be
// formed; a row whose cells memory cannot hold (the rows above 2^24 that a
// child with little memory to spare is refused) is an allocation failure.
TEST_F(PreparePredictionTest, RowsTheTableCannotGrowToFailWithTheReason)
{
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 2, 1, 1.5f), KR_OK);
    const std::vector<float> before = Values();
    const std::string strTooMany = "A matrix of 2147483647 x " + std::to_string(kV) +
                                   " values is larger than the largest matrix (2147483647 values).";
    // The raw form is refused before its array is read.
    const float one = 1.0f;
    const std::vector<std::pair<std::string, std::function<KR_ErrorCode()>>> calls = {
        {"KR_SetQuantitativeData", [&] { return KR_SetQuantitativeData(mhRequest, INT32_MAX, 1, 1.0f); }},
        {"KR_SetQualitativeData", [&] { return KR_SetQualitativeData(mhRequest, INT32_MAX, kQuality, "Mid"); }},
        {"KR_SetQuantitativeDataRaw", [&] { return KR_SetQuantitativeDataRaw(mhRequest, INT32_MAX, &one); }},
    };
    for (const auto& [strFunction, call] : calls) {
        EXPECT_EQ(call(), KR_E_UNKNOWN_EXCEPTION) << strFunction;
        EXPECT_EQ(LastError(), strTooMany + ":In " + strFunction + "()");
        EXPECT_EQ(Values(), before) << strFunction;
    }

    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address-space limit cannot be tried under a sanitizer";
    constexpr int kRow = (1 << 24) + 1;
    const std::string strOutcome = kr_test::WithAddressSpaceHeadroom(std::size_t{256} << 20, [&] {
        const KR_ErrorCode eCode = KR_SetQuantitativeData(mhRequest, kRow, 1, 1.0f);
        return std::to_string(eCode) + " " + LastError() + (Values() == before ? " unchanged" : " changed");
    });
    const std::string strStart = "1 A prediction table of 16777217 x " + std::to_string(kV) + " elements (";
    const std::string strEnd = " bytes) could not be allocated: std::bad_alloc.:In KR_SetQuantitativeData() unchanged";
    EXPECT_EQ(strOutcome.rfind(strStart, 0), 0u) << strOutcome;
    EXPECT_TRUE(capi_test::EndsAfter(strOutcome, strEnd)) << strOutcome;
}

TEST_F(PreparePredictionTest, RawSetter)
{
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 5, 1, 1.0f), KR_OK);
    std::vector<float> values(2 * kV);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = 0.5f * static_cast<float>(k);
    values[kQuality - 1] = 2.99995f;  // row 1: setting 3, kept as given
    values[kV + kQuality - 1] = 7.0f; // row 2: no setting
    const std::vector<float> before = Values();
    EXPECT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 0, values.data()), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_SetQuantitativeDataRaw(mhRequest, -2, values.data()), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 2, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(Values(), before);

    ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 2, values.data()), KR_OK);
    ASSERT_EQ(Rows(), 2);
    std::vector<float> expected = values;
    expected[kV + kQuality - 1] = kMis;
    EXPECT_EQ(Values(), expected);
}

// A float matrix is taken as it is, shared until either side changes; one
// of another width, or a handle that is no live matrix, is refused and the
// request keeps its values. A matrix without rows is taken, and the
// prediction then fails for want of observations.
TEST_F(PreparePredictionTest, FloatMatrixSetter)
{
    KR_FloatMatrix hMatrix = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&hMatrix, 3, kV), KR_OK);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= kV; ++c)
            ASSERT_EQ(KR_SetDataInFloatMatrix(hMatrix, r, c, static_cast<float>(10 * r + c)), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hMatrix), KR_OK);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(2, kQuality), 25.0f); // no setting check
    // Changing the caller's matrix afterwards leaves the request alone.
    ASSERT_EQ(KR_SetDataInFloatMatrix(hMatrix, 2, kQuality, 1.0f), KR_OK);
    EXPECT_EQ(Cell(2, kQuality), 25.0f);

    const std::vector<float> before = Values();
    KR_FloatMatrix hWide = nullptr, hNarrow = nullptr, hEmpty = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&hWide, 2, kV + 1), KR_OK);
    ASSERT_EQ(KR_InitFloatMatrix(&hNarrow, 2, kV - 1), KR_OK);
    ASSERT_EQ(KR_InitFloatMatrix(&hEmpty, 0, 0), KR_OK);
    EXPECT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hWide), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hNarrow), KR_E_INVALID_INDEX);
    KR_FloatMatrix hReleased = hWide;
    KR_ClearFloatMatrix(&hWide);
    EXPECT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hReleased), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, reinterpret_cast<KR_FloatMatrix>(mhModel)), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(Values(), before);
    KR_ClearFloatMatrix(&hNarrow);
    KR_ClearFloatMatrix(&hMatrix);
    EXPECT_EQ(Values(), before);

    ASSERT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hEmpty), KR_OK);
    KR_ClearFloatMatrix(&hEmpty);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Data().mValues.SizeColumns(), kV);
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_GetPrediction(mhRequest, &hPrediction), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(hPrediction, nullptr);
    const KRProject* pProject = KRHandleBase::Find<KRProject>(mpProject->Handle());
    EXPECT_EQ(LastError(), "There are no observations in the predictionset for model " +
                               pProject->GetProject().GetModelInfo(miModel)->mstrName + ".:In KR_GetPrediction()");

    // A matrix of no rows (a result table without items) is taken over
    // like any other; a later cell grows the request from there.
    KR_FloatMatrix hNoRows = nullptr;
    KRFloatMatrix::ToHandle(new KRFloatMatrix(0, kV), &hNoRows);
    ASSERT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hNoRows), KR_OK) << LastError();
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 2, 1, 7.0f), KR_OK);
    EXPECT_EQ(Values(), (std::vector<float>{kMis, kMis, kMis, kMis, kMis, kMis, 7.0f, kMis, kMis, kMis, kMis, kMis}));
    KR_ClearFloatMatrix(&hNoRows);
}

TEST_F(PreparePredictionTest, StringMatrixSetter)
{
    KR_StringMatrix hMatrix = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&hMatrix, 2, kV), KR_OK);
    const char* row1[kV] = {"1.5", "2", "x", "", "high", "3"};
    const char* row2[kV] = {"-1", "0", "4", "5", "unknown", ""};
    ASSERT_EQ(KR_SetRowStringsInMatrix(hMatrix, 1, row1), KR_OK);
    ASSERT_EQ(KR_SetRowStringsInMatrix(hMatrix, 2, row2), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 4, 1, 1.0f), KR_OK);
    ASSERT_EQ(KR_SetQualitativeDataMatrix(mhRequest, hMatrix), KR_OK);
    const std::vector<float> expected = {1.5f, 2.0f, kMis, kMis, 3.0f, 3.0f, -1.0f, 0.0f, 4.0f, 5.0f, FLT_MAX, kMis};
    EXPECT_EQ(Values(), expected);

    KR_StringMatrix hWide = nullptr, hNarrow = nullptr, hNoSize = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&hWide, 1, kV + 1), KR_OK);
    ASSERT_EQ(KR_InitStringMatrix(&hNarrow, 3, kV - 1), KR_OK);
    ASSERT_EQ(KR_InitStringMatrix(&hNoSize, 0, 0), KR_OK);
    EXPECT_EQ(KR_SetQualitativeDataMatrix(mhRequest, hWide), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_SetQualitativeDataMatrix(mhRequest, hNarrow), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_SetQualitativeDataMatrix(mhRequest, hNoSize), KR_E_INVALID_INDEX);
    EXPECT_EQ(KR_SetQualitativeDataMatrix(mhRequest, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_SetQualitativeDataMatrix(nullptr, hMatrix), KR_E_INVALID_HANDLE);
    EXPECT_EQ(Values(), expected);
    KR_ClearStringMatrix(&hWide);
    KR_ClearStringMatrix(&hNarrow);
    KR_ClearStringMatrix(&hNoSize);
    KR_ClearStringMatrix(&hMatrix);
}

// A string matrix whose rows differ in width (a host's own matrix, made here
// from C++: the string-matrix functions make rows of one width) is refused
// whether a later row is short or long, and the request keeps its values.
TEST_F(PreparePredictionTest, StringMatrixWithRowsOfTwoWidthsIsRefused)
{
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 2, 1, 1.0f), KR_OK);
    const std::vector<float> before = Values();
    const std::vector<std::string> full(kV, "2");
    for (const std::size_t width : {std::size_t{kV - 1}, std::size_t{kV + 1}}) {
        KR_StringMatrix h = ToOpaque<KR_StringMatrix>(new KRStringMatrix(std::make_unique<KRStringMatrix::Rows>(
            KRStringMatrix::Rows{full, std::vector<std::string>(width, "2"), full})));
        EXPECT_EQ(KR_SetQualitativeDataMatrix(mhRequest, h), KR_E_INVALID_INDEX) << width;
        EXPECT_EQ(Values(), before) << width;
        KR_ClearStringMatrix(&h);
    }
}

// Lagged values are kept by variable and step (steps the model never reads
// too); the variable must be a live variable handle and the text non-null.
// Classes are kept for any row.
TEST_F(PreparePredictionTest, LagsAndClasses)
{
    const KR_Variable hFirst = Variable(1), hQuality = Variable(kQuality);
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hFirst, 3, 0.25f), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hFirst, 3, 0.75f), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hFirst, -2, 1.5f), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hQuality, 1, 5.0f), KR_OK);
    ASSERT_EQ(KR_SetQualitativeLagData(mhRequest, hQuality, 2, "mid"), KR_OK);
    const auto& lags = Data().mLagData;
    ASSERT_EQ(lags.size(), 2u);
    const auto& first = lags.begin()->second;
    EXPECT_EQ(first.at(3), 0.75f);
    EXPECT_EQ(first.at(-2), 1.5f);
    const auto& quality = std::next(lags.begin())->second;
    EXPECT_EQ(quality.at(1), kMis);
    EXPECT_EQ(quality.at(2), 2.0f);

    int iStack = 0;
    const KR_Variable refused[] = {nullptr, reinterpret_cast<KR_Variable>(&iStack),
                                   reinterpret_cast<KR_Variable>(mhModel)};
    for (const KR_Variable h : refused) {
        EXPECT_EQ(KR_SetQuantitativeLagData(mhRequest, h, 1, 1.0f), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetQualitativeLagData(mhRequest, h, 1, "Low"), KR_E_INVALID_HANDLE);
    }
    EXPECT_EQ(KR_SetQualitativeLagData(mhRequest, hQuality, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(lags.size(), 2u);
    EXPECT_EQ(quality.size(), 2u);
    // Any lag, however far back or ahead, is kept: it allocates nothing.
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hFirst, 10001, 2.5f), KR_OK) << LastError();
    ASSERT_EQ(KR_SetQuantitativeLagData(mhRequest, hFirst, std::numeric_limits<int>::max(), 3.5f), KR_OK);
    ASSERT_EQ(KR_SetQualitativeLagData(mhRequest, hQuality, std::numeric_limits<int>::min(), "mid"), KR_OK);
    EXPECT_EQ(first.at(10001), 2.5f);
    EXPECT_EQ(first.at(std::numeric_limits<int>::max()), 3.5f);
    EXPECT_EQ(quality.at(std::numeric_limits<int>::min()), 2.0f);

    ASSERT_EQ(KR_SetPredictClass(mhRequest, 0, 4), KR_OK);
    ASSERT_EQ(KR_SetPredictClass(mhRequest, 7, 2), KR_OK);
    ASSERT_EQ(KR_SetPredictClass(mhRequest, 7, 3), KR_OK);
    EXPECT_EQ(Data().mClasses, (std::map<int, int>{{0, 4}, {7, 3}}));
    EXPECT_EQ(KR_SetPredictClass(nullptr, 1, 1), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "The argument hPreparePrediction is null.:In KR_SetClass()");
    // Neither the row nor the class is checked: any int is kept.
    ASSERT_EQ(KR_SetPredictClass(mhRequest, -3, std::numeric_limits<int>::min()), KR_OK);
    ASSERT_EQ(KR_SetPredictClass(mhRequest, 1000000, -1), KR_OK);
    EXPECT_EQ(Data().mClasses,
              (std::map<int, int>{{-3, std::numeric_limits<int>::min()}, {0, 4}, {7, 3}, {1000000, -1}}));
}

TEST_F(PreparePredictionTest, ClearingTheRequest)
{
    EXPECT_EQ(KR_ClearPreparePrediction(nullptr), KR_OK);
    KR_PreparePrediction hNull = nullptr;
    EXPECT_EQ(KR_ClearPreparePrediction(&hNull), KR_E_INVALID_HANDLE);
    KRModel* pModel = KRHandleBase::Find<KRModel>(mhModel);
    ASSERT_EQ(pModel->GetPreparePredictions().size(), 1u);
    ASSERT_EQ(KR_ClearPreparePrediction(&mhRequest), KR_OK);
    EXPECT_EQ(mhRequest, nullptr);
    EXPECT_TRUE(pModel->GetPreparePredictions().empty());
    EXPECT_EQ(KR_ClearPreparePrediction(&mhRequest), KR_E_INVALID_HANDLE);
    // A slot holding a handle of another kind is refused, the handle kept.
    auto hForeign = reinterpret_cast<KR_PreparePrediction>(mhModel);
    EXPECT_EQ(KR_ClearPreparePrediction(&hForeign), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(mhModel));
    EXPECT_EQ(KR_SetQuantitativeData(mhRequest, 1, 1, 1.0f), KR_E_INVALID_HANDLE);
}

// A prediction into a slot that holds one clears the old one once the new
// exists; into another slot both live. A failed prediction leaves the slot
// and the prediction it held as they were, and no temporary observation.
TEST_F(PreparePredictionTest, PredictionSlot)
{
    KRProject* pProject = KRHandleBase::Find<KRProject>(mpProject->Handle());
    const KRXObservations& table = pProject->GetProject().GetXObservations();
    const float row[kV] = {0.3f, -0.2f, 1.1f, 0.4f, 2.0f, kMis};
    ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 1, row), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 2, 1, 0.9f), KR_OK);
    KR_Prediction hFirst = nullptr, hSecond = nullptr;
    ASSERT_EQ(KR_GetPrediction(mhRequest, &hFirst), KR_OK) << LastError();
    EXPECT_EQ(table.SizeTemporaryInfos(), 2u);
    const KR_Prediction hOld = hFirst;
    ASSERT_EQ(KR_GetPrediction(mhRequest, &hFirst), KR_OK);
    EXPECT_NE(hFirst, hOld);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
    EXPECT_EQ(table.SizeTemporaryInfos(), 2u);
    ASSERT_EQ(KR_GetPrediction(mhRequest, &hSecond), KR_OK);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hFirst));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hSecond));
    EXPECT_EQ(table.SizeTemporaryInfos(), 4u);

    EXPECT_EQ(KR_GetPrediction(mhRequest, nullptr), KR_E_INVALID_PARAMETER);
    KR_Prediction hKept = hSecond;
    EXPECT_EQ(KR_GetPrediction(nullptr, &hKept), KR_E_INVALID_HANDLE);
    EXPECT_EQ(hKept, hSecond);

    // A prediction the core cannot make (a model listing a calibration
    // transfer the project does not hold).
    const auto pInfo = std::const_pointer_cast<ModelInfo>(pProject->GetProject().GetModelInfo(miModel));
    pInfo->mExtraIDs.push_back(1);
    // The slot is emptied; the prediction it held is not cleared, and its
    // model handle still ends it.
    EXPECT_EQ(KR_GetPrediction(mhRequest, &hKept), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(hKept, nullptr);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hSecond));
    EXPECT_EQ(table.SizeTemporaryInfos(), 4u);
    // Reported under the request's name with the core's text, then under
    // the exported function's name with the code and the same text.
    EXPECT_EQ(LastError(), "map::at:In KR_GetPrediction()");
    const auto& lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].first.find("GetPrediction(): map::at"), std::string::npos)
        << lines[lines.size() - 2].first;
    EXPECT_NE(lines.back().first.find("Returning from KR_GetPrediction() with error code: 1"), std::string::npos)
        << lines.back().first;
    pInfo->mExtraIDs.clear();
    ASSERT_EQ(KR_GetPrediction(mhRequest, &hKept), KR_OK);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hSecond));
    EXPECT_EQ(table.SizeTemporaryInfos(), 6u);
    ASSERT_EQ(KR_CloseModel(mhModel), KR_OK);
    mhModel = nullptr;
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hSecond));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_EQ(table.SizeTemporaryInfos(), 0u);
}

namespace
{
// What a prediction of the request answers, as bits: the scores, DModX
// (normalised and absolute), predicted Y and the observed Y that came with
// the rows.
std::vector<std::uint32_t> Answers(KR_PreparePrediction hRequest)
{
    std::vector<std::uint32_t> bits;
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_GetPrediction(hRequest, &hPrediction), KR_OK) << LastError();
    if (!hPrediction)
        return bits;
    const auto add = [&](int iCode, KR_VectorData& hTable) {
        EXPECT_EQ(iCode, KR_OK) << LastError();
        if (iCode != KR_OK)
            return;
        for (const auto& row : capi_test::ReadTable(hTable).mValues)
            for (const float f : row) {
                std::uint32_t u = 0;
                std::memcpy(&u, &f, sizeof u);
                bits.push_back(u);
            }
        KR_ClearVectorData(&hTable);
    };
    KR_VectorData hTable = nullptr;
    add(KR_GetTPS(hPrediction, nullptr, &hTable), hTable);
    add(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_Yes, KR_ModelingPowerWeighted_No, &hTable), hTable);
    add(KR_GetDModXPS(hPrediction, nullptr, KR_Normalized_No, KR_ModelingPowerWeighted_No, &hTable), hTable);
    add(KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &hTable), hTable);
    add(KR_GetYVarPS(hPrediction, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &hTable), hTable);
    KR_ClearPrediction(&hPrediction);
    return bits;
}

bool HasNaN(const std::vector<std::uint32_t>& bits)
{
    return std::any_of(bits.begin(), bits.end(), [](std::uint32_t u) {
        float f = 0;
        std::memcpy(&f, &u, sizeof f);
        return std::isnan(f);
    });
}
} // namespace

// NaN, +Inf and -Inf are missing values in every setter: the prediction of
// rows holding them is the prediction of the rows with those cells given as
// -99, bit for bit, and holds no NaN.
TEST_F(PreparePredictionTest, NonFiniteValuesArePredictedAsMissing)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Three rows; the cells at (row, column) get the odd values, the
    // response among them.
    std::vector<float> base = {0.3f,  -0.2f, 1.1f,  0.4f,  2.0f, 0.7f, // row 1
                               0.9f,  0.1f,  -0.6f, 1.3f,  1.0f, 0.2f, // row 2
                               -0.4f, 0.5f,  0.8f,  -1.2f, 3.0f, 1.5f};
    struct Cell
    {
        int iRow, iColumn;
        float fValue;
    };
    const std::vector<Cell> odd = {{1, 2, kNaN},  {2, 1, kInf},  {2, 4, -kInf},
                                   {3, 3, -kNaN}, {3, kV, kNaN}, {1, kQuality, kInf}};
    std::vector<float> missing = base, given = base;
    for (const Cell& c : odd) {
        const std::size_t at = static_cast<std::size_t>((c.iRow - 1) * kV + c.iColumn - 1);
        missing[at] = kMis;
        given[at] = c.fValue;
    }
    ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 3, missing.data()), KR_OK);
    const std::vector<std::uint32_t> expected = Answers(mhRequest);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(HasNaN(expected));
    const std::vector<float> stored = Values();

    using Setter = std::function<void()>;
    const std::vector<std::pair<const char*, Setter>> setters = {
        {"KR_SetQuantitativeDataRaw", [&] { ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 3, given.data()), KR_OK); }},
        {"KR_SetQuantitativeData",
         [&] {
             ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 3, base.data()), KR_OK);
             for (const Cell& c : odd)
                 ASSERT_EQ(KR_SetQuantitativeData(mhRequest, c.iRow, c.iColumn, c.fValue), KR_OK);
         }},
        {"KR_SetQuantitativeDataMatrix",
         [&] {
             KR_FloatMatrix hMatrix = nullptr;
             ASSERT_EQ(KR_InitFloatMatrix(&hMatrix, 3, kV), KR_OK);
             for (int r = 1; r <= 3; ++r)
                 ASSERT_EQ(KR_SetRowDataInFloatMatrix(hMatrix, r, given.data() + (r - 1) * kV), KR_OK);
             ASSERT_EQ(KR_SetQuantitativeDataMatrix(mhRequest, hMatrix), KR_OK);
             KR_ClearFloatMatrix(&hMatrix);
         }},
        {"KR_SetQualitativeData (numbers read from texts)",
         [&] {
             ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 3, base.data()), KR_OK);
             for (const Cell& c : odd) {
                 if (c.iColumn == kQuality)
                     continue;
                 const char* szText = std::isnan(c.fValue) ? "nan" : c.fValue > 0 ? "inf" : "-inf";
                 ASSERT_EQ(KR_SetQualitativeData(mhRequest, c.iRow, c.iColumn, szText), KR_OK);
             }
             ASSERT_EQ(KR_SetQuantitativeData(mhRequest, 1, kQuality, kInf), KR_OK);
         }},
    };
    for (const auto& [szName, set] : setters) {
        SCOPED_TRACE(szName);
        ASSERT_EQ(KR_SetQuantitativeDataRaw(mhRequest, 1, base.data()), KR_OK);
        set();
        EXPECT_EQ(Values(), stored);
        EXPECT_EQ(Answers(mhRequest), expected);
    }
}
