// The prediction of a new batch through the C interface: the request's
// variable lists, every setter's codes in order and what a refusal leaves,
// the prediction of a batch's own rows against the phase models' and the
// batch-level model's own results, the batch variable importance, local
// centering and the handle kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BatchProjectFixture.h"
#include "CInterface/KRBatch.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPrepareBatchPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "MemoryLimit.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRBatchPredictionClass.h"
#include "handles/KRBatchPredictionData.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPrepareBatchPredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"

namespace kr_test_BatchPredictionTest
{

namespace
{
namespace fs = std::filesystem;
constexpr int kBLM = 4;
constexpr float kMis = -99.0f;

class BatchPredict : public batch_project::BatchProject
{
protected:
    void SetUp() override
    {
        BatchProject::SetUp();
        ASSERT_EQ(KR_GetModel(mhProject, kBLM, &mhBLM), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &mhRequest), KR_OK) << capi_test::LastError();
    }
    void TearDown() override
    {
        KR_ClearPrepareBatchPrediction(&mhRequest);
        BatchProject::TearDown();
    }
    KRPrepareBatchPrediction& Request() const { return *KRHandleBase::Find<KRPrepareBatchPrediction>(mhRequest); }
    int PhaseSize(int iPhase) const
    {
        KR_VariableVector hList = nullptr;
        EXPECT_EQ(KR_GetVariablesForBatchPrediction(mhRequest, iPhase, &hList), KR_OK);
        int n = -1;
        EXPECT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
        return n;
    }

    KR_Model mhBLM = nullptr;
    KR_PrepareBatchPrediction mhRequest = nullptr;
};

// One subject's rows of Theoph per phase: conc, Wt, Dose and the maturity
// Time, row after row.
std::vector<float> SubjectRows(const std::string& strSubject, const std::string& strPhase)
{
    batch_project::Table theoph;
    EXPECT_TRUE(batch_project::ReadTable(std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi/theoph.csv", theoph));
    std::vector<float> values;
    for (const auto& row : theoph.rows)
        if (row[0] == strSubject && row[1] == strPhase)
            values.insert(values.end(), {std::stof(row[3]), std::stof(row[4]), std::stof(row[5]), std::stof(row[2])});
    return values;
}

// The values and row names of a result table.
std::vector<std::string> RowNames(KR_VectorData hTable)
{
    KR_StringVector hNames = nullptr;
    EXPECT_EQ(KR_GetRowNames(hTable, &hNames), KR_OK);
    int n = 0;
    EXPECT_EQ(KR_GetNumStringsInVector(hNames, &n), KR_OK);
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        char sz[128] = {};
        EXPECT_EQ(KR_GetStringFromVector(hNames, i, sz, sizeof sz), KR_OK);
        names.emplace_back(sz);
    }
    KR_ClearStringVector(&hNames);
    return names;
}

void ExpectRowsNear(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t r = 0; r < a.size(); ++r) {
        ASSERT_EQ(a[r].size(), b[r].size());
        for (size_t c = 0; c < a[r].size(); ++c)
            EXPECT_NEAR(a[r][c], b[r][c], 1e-4f * (1.0f + std::fabs(b[r][c]))) << r << " " << c;
    }
}

TEST_F(BatchPredict, ListsArePhaseModelsListsAndStable)
{
    EXPECT_EQ(Request().SizePhases(), 2);
    for (const int p : {1, 2}) {
        KR_Model hPhase = BEM(p + 1);
        KR_PreparePrediction hSingle = nullptr;
        ASSERT_EQ(KR_GetPreparePrediction(hPhase, &hSingle), KR_OK);
        KR_VariableVector hOwn = nullptr, hBatch = nullptr;
        ASSERT_EQ(KR_GetVariablesForPrediction(hSingle, &hOwn), KR_OK);
        ASSERT_EQ(KR_GetVariablesForBatchPrediction(mhRequest, p, &hBatch), KR_OK);
        EXPECT_EQ(hOwn, hBatch); // the phase model's own list
        EXPECT_EQ(PhaseSize(p), 4);
        KR_ClearPreparePrediction(&hSingle);
    }
    KR_VariableVector hList = reinterpret_cast<KR_VariableVector>(&hList);
    for (const int p : {0, 3}) {
        EXPECT_EQ(KR_GetVariablesForBatchPrediction(mhRequest, p, &hList), KR_OK);
        EXPECT_EQ(hList, nullptr);
    }
    // No batch conditions and no phase-iteration conditions: empty lists.
    int n = -1;
    ASSERT_EQ(KR_GetBatchConditionVariablesForBatchPrediction(mhRequest, &hList), KR_OK);
    ASSERT_NE(hList, nullptr);
    EXPECT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(KR_GetPhaseIterationConditionVariablesForBatchPrediction(mhRequest, &hList), KR_OK);
    EXPECT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(KR_GetBatchConditionVariablesForBatchPrediction(mhRequest, nullptr), KR_E_INVALID_PARAMETER);

    // A second request finds the same lists; the batch list is the model's.
    KR_PrepareBatchPrediction hSecond = nullptr;
    ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &hSecond), KR_OK);
    const auto* pSecond = KRHandleBase::Find<KRPrepareBatchPrediction>(hSecond);
    ASSERT_NE(pSecond, nullptr);
    const auto& firstIDs = Request().GetEncodedData().mVarIDs;
    const auto& secondIDs = pSecond->GetEncodedData().mVarIDs;
    EXPECT_EQ(std::vector<unsigned int>(secondIDs.begin(), secondIDs.end()),
              std::vector<unsigned int>(firstIDs.begin(), firstIDs.end()));
    for (const int p : {1, 2})
        EXPECT_EQ(pSecond->GetEncodedData().mPhases[p - 1]->mColumnMap,
                  Request().GetEncodedData().mPhases[p - 1]->mColumnMap);
    // A slot holding a live request gets the new one and the old one ends.
    KR_PrepareBatchPrediction hOld = hSecond;
    ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &hSecond), KR_OK);
    EXPECT_NE(hSecond, hOld);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));

    // Clear: a null slot address does nothing, an empty slot gives 15.
    EXPECT_EQ(KR_ClearPrepareBatchPrediction(nullptr), KR_OK);
    ASSERT_EQ(KR_ClearPrepareBatchPrediction(&hSecond), KR_OK);
    EXPECT_EQ(hSecond, nullptr);
    EXPECT_EQ(KR_ClearPrepareBatchPrediction(&hSecond), KR_E_INVALID_HANDLE);
}

// Each setter's refusals in the order of its checks; a refused call leaves
// the request as it was.
TEST_F(BatchPredict, SetterCodesInOrderAndRefusalsChangeNothing)
{
    const float row[] = {1.0f, 2.0f, 3.0f, 4.0f};
    KR_FloatMatrix hWide = nullptr, hRight = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&hWide, 2, 5), KR_OK);
    ASSERT_EQ(KR_InitFloatMatrix(&hRight, 2, 4), KR_OK);
    KR_StringMatrix hEmptyText = nullptr, hText = nullptr;
    // A matrix without rows, as a host can hold one.
    hEmptyText = ToOpaque<KR_StringMatrix>(new KRStringMatrix(std::make_unique<KRStringMatrix::Rows>()));
    // Rows of two widths, the first of the phase's: a host's own matrix.
    KR_StringMatrix hRagged = ToOpaque<KR_StringMatrix>(new KRStringMatrix(std::make_unique<KRStringMatrix::Rows>(
        KRStringMatrix::Rows{std::vector<std::string>(4, "1"), std::vector<std::string>(3, "1")})));
    ASSERT_EQ(KR_InitStringMatrix(&hText, 1, 3), KR_OK);
    KR_IntVector hUp = nullptr, hDown = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hUp, 5), KR_OK);
    ASSERT_EQ(KR_InitIntVector(&hDown, 3), KR_OK);
    const int up[] = {1, 1, 2, 2, 3}, down[] = {1, 3, 2};
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(KR_SetDataInIntVector(hUp, i, up[i - 1]), KR_OK);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(KR_SetDataInIntVector(hDown, i, down[i - 1]), KR_OK);
    KR_FloatVector hOne = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&hOne, 1), KR_OK);
    // Two iterations of the model's zero phase-iteration conditions.
    KR_FloatMatrix hNoConditions = ToOpaque<KR_FloatMatrix>(new KRFloatMatrix(2, 0)), hOneCondition = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&hOneCondition, 2, 1), KR_OK);
    const auto hProjectAsMatrix = reinterpret_cast<KR_FloatMatrix>(mhProject);

    const KR_PrepareBatchPrediction h = mhRequest;
    const struct
    {
        const char* what;
        KR_ErrorCode code;
        KR_ErrorCode expected;
    } cases[] = {
        {"cell: null request", KR_SetQuantitativeBatchData(nullptr, 1, 1, 1, 1.0f), KR_E_INVALID_HANDLE},
        {"cell: phase 0", KR_SetQuantitativeBatchData(h, 0, 1, 9, 1.0f), KR_E_INVALID_PHASE_INDEX},
        {"cell: phase 3", KR_SetQuantitativeBatchData(h, 3, 0, 1, 1.0f), KR_E_INVALID_PHASE_INDEX},
        {"cell: column 5", KR_SetQuantitativeBatchData(h, 1, 1, 5, 1.0f), KR_E_INVALID_ID_INDEX},
        {"cell: row 0", KR_SetQuantitativeBatchData(h, 1, 0, 1, 1.0f), KR_E_INVALID_ID_INDEX},
        {"text: column 0", KR_SetQualitativeBatchData(h, 1, 1, 0, "1"), KR_E_INVALID_ID_INDEX},
        {"text: null", KR_SetQualitativeBatchData(h, 1, 1, 1, nullptr), KR_E_INVALID_PARAMETER},
        {"matrix: null", KR_SetQuantitativeBatchDataMatrix(h, 1, nullptr), KR_E_INVALID_HANDLE},
        {"matrix: another kind", KR_SetQuantitativeBatchDataMatrix(h, 1, hProjectAsMatrix), KR_E_INVALID_HANDLE},
        {"matrix: phase before shape", KR_SetQuantitativeBatchDataMatrix(h, 3, hWide), KR_E_INVALID_PHASE_INDEX},
        {"matrix: 5 columns", KR_SetQuantitativeBatchDataMatrix(h, 1, hWide), KR_E_INVALID_ARRAY_SIZE},
        {"texts: no rows", KR_SetQualitativeBatchDataMatrix(h, 1, hEmptyText), KR_E_INVALID_ARRAY_SIZE},
        {"texts: 3 columns", KR_SetQualitativeBatchDataMatrix(h, 1, hText), KR_E_INVALID_ARRAY_SIZE},
        {"texts: rows of two widths", KR_SetQualitativeBatchDataMatrix(h, 1, hRagged), KR_E_INVALID_ARRAY_SIZE},
        {"raw: rows 0 before the phase", KR_SetQuantitativeBatchDataRaw(h, 9, 0, row), KR_E_INVALID_ARRAY_SIZE},
        {"raw: null before the phase", KR_SetQuantitativeBatchDataRaw(h, 9, 1, nullptr), KR_E_INVALID_PARAMETER},
        {"raw: phase", KR_SetQuantitativeBatchDataRaw(h, 9, 1, row), KR_E_INVALID_PHASE_INDEX},
        {"condition: index 1 of none", KR_SetQuantitativeBatchConditionData(h, 1, 1.0f), KR_E_INVALID_PARAMETER},
        {"condition text: index 0", KR_SetQualitativeBatchConditionData(h, 0, "a"), KR_E_INVALID_PARAMETER},
        {"conditions: null", KR_SetQuantitativeBatchConditionDataVector(h, nullptr), KR_E_INVALID_HANDLE},
        {"conditions: length 1 of 0", KR_SetQuantitativeBatchConditionDataVector(h, hOne), KR_E_INVALID_ARRAY_SIZE},
        {"iterations: null", KR_SetPhaseIterations(h, 1, nullptr), KR_E_INVALID_HANDLE},
        {"iterations: phase", KR_SetPhaseIterations(h, 0, hDown), KR_E_INVALID_PHASE_INDEX},
        {"iterations: going down", KR_SetPhaseIterations(h, 1, hDown), KR_E_INVALID_ID_INDEX},
        {"PI cell: iteration 0", KR_SetQuantitativePhaseIterationConditionData(h, 1, "Absorption", 0, 1.0f),
         KR_E_INVALID_PARAMETER},
        {"PI cell: condition 1 of none", KR_SetQuantitativePhaseIterationConditionData(h, 1, "Absorption", 1, 1.0f),
         KR_E_INVALID_PARAMETER},
        {"PI text: null phase", KR_SetQualitativePhaseIterationConditionData(h, 1, nullptr, 1, "a"),
         KR_E_INVALID_PARAMETER},
        {"PI matrix: shape before phase", KR_SetQuantitativePhaseIterationConditionDataMatrix(h, "none", hOneCondition),
         KR_E_INVALID_ARRAY_SIZE},
        {"PI matrix: no such phase", KR_SetQuantitativePhaseIterationConditionDataMatrix(h, "none", hNoConditions),
         KR_E_INVALID_PARAMETER},
        {"PI matrix: case differs", KR_SetQuantitativePhaseIterationConditionDataMatrix(h, "absorption", hNoConditions),
         KR_E_INVALID_PARAMETER},
        {"PI texts: no rows", KR_SetQualitativePhaseIterationConditionDataMatrix(h, "Absorption", hEmptyText),
         KR_E_UNKNOWN_EXCEPTION},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, c.expected) << c.what;
    // Nothing changed: one row of missing values per phase, no iterations.
    for (const auto& pPhase : Request().GetEncodedData().mPhases) {
        EXPECT_EQ(pPhase->mValues.SizeRows(), 1);
        EXPECT_TRUE(pPhase->mIterations.empty());
        EXPECT_EQ(pPhase->mConditions.SizeRows(), 0);
        for (int c = 1; c <= pPhase->mValues.SizeColumns(); ++c)
            EXPECT_EQ(pPhase->mValues[1][c], kMis);
    }
    // The last error names the function; a code-only failure has no detail.
    capi_test::Lines().clear();
    EXPECT_EQ(KR_SetQuantitativeBatchData(h, 0, 1, 1, 1.0f), KR_E_INVALID_PHASE_INDEX);
    EXPECT_EQ(capi_test::LastError(),
              capi_test::WithReason(KR_E_INVALID_PHASE_INDEX, ":In KR_SetQuantitativeBatchData()"));
    ASSERT_EQ(capi_test::Lines().size(), 1u);
    EXPECT_EQ(capi_test::Lines().front().first, "Returning from KR_SetQuantitativeBatchData() with error code: 41 "
                                                "Message: The phase index is invalid. ()");
    // The phase-iteration texts without rows fail reading their first row:
    // a standard exception, reported as such.
    capi_test::Lines().clear();
    EXPECT_EQ(KR_SetQualitativePhaseIterationConditionDataMatrix(h, "Absorption", hEmptyText), KR_E_UNKNOWN_EXCEPTION);
    ASSERT_EQ(capi_test::Lines().size(), 1u);
    EXPECT_EQ(capi_test::Lines().front().first.rfind(
                  "Exception in KR_SetQualitativePhaseIterationConditionDataMatrix(): ", 0),
              0u)
        << capi_test::Lines().front().first;
    // The accepted forms.
    EXPECT_EQ(KR_SetPhaseIterations(h, 1, hUp), KR_OK);
    EXPECT_EQ(Request().GetEncodedData().mPhases[0]->mIterations, (std::vector<int>{1, 1, 2, 2, 3}));
    EXPECT_EQ(KR_SetPhaseIterations(h, 1, hDown), KR_E_INVALID_ID_INDEX);
    EXPECT_EQ(Request().GetEncodedData().mPhases[0]->mIterations, (std::vector<int>{1, 1, 2, 2, 3}));
    EXPECT_EQ(KR_SetQuantitativePhaseIterationConditionDataMatrix(h, "Elimination", hNoConditions), KR_OK);
    EXPECT_EQ(Request().GetEncodedData().mPhases[1]->mConditions.SizeRows(), 2);
    EXPECT_EQ(KR_SetQuantitativeBatchConditionDataVector(h, nullptr), KR_E_INVALID_HANDLE);

    KR_ClearFloatMatrix(&hWide);
    KR_ClearFloatMatrix(&hRight);
    KR_ClearFloatMatrix(&hNoConditions);
    KR_ClearFloatMatrix(&hOneCondition);
    KR_ClearStringMatrix(&hEmptyText);
    KR_ClearStringMatrix(&hRagged);
    KR_ClearStringMatrix(&hText);
    KR_ClearIntVector(&hUp);
    KR_ClearIntVector(&hDown);
    KR_ClearFloatVector(&hOne);
}

// Values land in the phase's own columns of the batch matrix; the other
// columns stay missing; single cells grow the phase, whole forms replace it.
// A row number or count sizes a phase's table and has no fixed bound: a
// table that cannot be had fails as a failed call does, with the reason,
// and the request keeps its rows. More cells than a matrix counts cannot be
// formed; a row whose cells memory cannot hold (one above 2^24, once
// refused as out of range, in a child with little memory to spare) is an
// allocation that fails.
TEST_F(BatchPredict, PhaseRowsTheTableCannotGrowToFailWithTheReason)
{
    const KR_PrepareBatchPrediction h = mhRequest;
    const int nColumns = Request().GetEncodedData().mPhases[0]->mValues.SizeColumns();
    ASSERT_EQ(KR_SetQuantitativeBatchData(h, 1, 2, 1, 1.5f), KR_OK);
    const auto rows = [&] { return Request().GetEncodedData().mPhases[0]->mValues.SizeRows(); };
    const std::string strTooMany = "A matrix of 1073741824 x " + std::to_string(nColumns) +
                                   " values is larger than the largest matrix (2147483647 values).";
    // The raw form is refused before its array is read.
    const float row[] = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::vector<std::pair<std::string, std::function<KR_ErrorCode()>>> calls = {
        {"KR_SetQuantitativeBatchData", [&] { return KR_SetQuantitativeBatchData(h, 1, 1 << 30, 1, 1.0f); }},
        {"KR_SetQualitativeBatchData", [&] { return KR_SetQualitativeBatchData(h, 1, 1 << 30, 1, "1"); }},
        {"KR_SetQuantitativeBatchDataRaw", [&] { return KR_SetQuantitativeBatchDataRaw(h, 1, 1 << 30, row); }},
    };
    for (const auto& [strFunction, call] : calls) {
        EXPECT_EQ(call(), KR_E_UNKNOWN_EXCEPTION) << strFunction;
        EXPECT_EQ(capi_test::LastError(), strTooMany + ":In " + strFunction + "()");
    }
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(Request().GetEncodedData().mPhases[0]->mValues[2][1], 1.5f);

    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address-space limit cannot be tried under a sanitizer";
    const std::string strOutcome = kr_test::WithAddressSpaceHeadroom(std::size_t{256} << 20, [&] {
        const KR_ErrorCode eCode = KR_SetQuantitativeBatchData(h, 1, (1 << 24) + 1, 1, 1.0f);
        return std::to_string(eCode) + " " + capi_test::LastError() + (rows() == 2 ? " unchanged" : " changed");
    });
    const std::string strStart = "1 A phase table of 16777217 x " + std::to_string(nColumns) + " elements (";
    const std::string strEnd =
        " bytes) could not be allocated: std::bad_alloc.:In KR_SetQuantitativeBatchData() unchanged";
    EXPECT_EQ(strOutcome.rfind(strStart, 0), 0u) << strOutcome;
    EXPECT_TRUE(capi_test::EndsAfter(strOutcome, strEnd)) << strOutcome;
}

TEST_F(BatchPredict, SettersFillThePhasesOwnColumns)
{
    const KRBatchEncodedDataMatrix& data = Request().GetEncodedData();
    const KRPhaseEncodedDataMatrix& phase = *data.mPhases[0];
    ASSERT_EQ(KR_SetQuantitativeBatchData(mhRequest, 1, 3, 2, 79.5f), KR_OK);
    ASSERT_EQ(phase.mValues.SizeRows(), 3);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= phase.mValues.SizeColumns(); ++c) {
            const bool bSet = r == 3 && c == phase.mColumnMap[1];
            EXPECT_EQ(phase.mValues[r][c], bSet ? 79.5f : kMis) << r << " " << c;
        }
    ASSERT_EQ(KR_SetQualitativeBatchData(mhRequest, 1, 1, 1, "2.5"), KR_OK);
    EXPECT_EQ(phase.mValues[1][phase.mColumnMap[0]], 2.5f);
    EXPECT_EQ(KR_SetQualitativeBatchData(mhRequest, 1, 1, 1, ""), KR_OK);
    EXPECT_EQ(phase.mValues[1][phase.mColumnMap[0]], kMis);

    const std::vector<float> rows = SubjectRows("S2", "1");
    const int nRows = static_cast<int>(rows.size() / 4);
    ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, 1, nRows, rows.data()), KR_OK);
    ASSERT_EQ(phase.mValues.SizeRows(), nRows);
    for (int r = 1; r <= nRows; ++r)
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(phase.mValues[r][phase.mColumnMap[static_cast<size_t>(k - 1)]],
                      rows[static_cast<size_t>((r - 1) * 4 + k - 1)]);
    // A float matrix with no rows empties the phase; a string matrix fills.
    KR_FloatMatrix hNone = ToOpaque<KR_FloatMatrix>(new KRFloatMatrix(0, 4));
    ASSERT_EQ(KR_SetQuantitativeBatchDataMatrix(mhRequest, 1, hNone), KR_OK);
    EXPECT_EQ(phase.mValues.SizeRows(), 0);
    KR_StringMatrix hText = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&hText, 2, 4), KR_OK);
    ASSERT_EQ(KR_SetStringInMatrix(hText, 2, 3, "4.5"), KR_OK);
    ASSERT_EQ(KR_SetQualitativeBatchDataMatrix(mhRequest, 1, hText), KR_OK);
    ASSERT_EQ(phase.mValues.SizeRows(), 2);
    EXPECT_EQ(phase.mValues[2][phase.mColumnMap[2]], 4.5f);
    EXPECT_EQ(phase.mValues[1][phase.mColumnMap[2]], kMis);
    KR_ClearFloatMatrix(&hNone);
    KR_ClearStringMatrix(&hText);
}

TEST(BatchPhaseIterations, RowsFallBackToTheLastIterationThenOne)
{
    const struct
    {
        std::vector<int> iterations;
        std::vector<int> expected; // rows 1..5
    } cases[] = {
        {{-99, 2, 3}, {3, 2, 3, 3, 3}}, {{-99}, {1, 1, 1, 1, 1}},    {{}, {1, 1, 1, 1, 1}},
        {{1, 2}, {1, 2, 2, 2, 2}},      {{2, -99}, {2, 1, 1, 1, 1}},
    };
    for (const auto& c : cases)
        for (int r = 1; r <= 5; ++r)
            EXPECT_EQ(PhaseIterationOfRow(c.iterations, r), c.expected[static_cast<size_t>(r - 1)]) << r;
}

// A new batch filled with a subject's own rows predicts, per phase, what the
// phase model predicts of those rows alone, and for the batch-level model
// the subject's own batch-level scores.
TEST_F(BatchPredict, ASubjectsOwnRowsPredictItsOwnResults)
{
    const std::string strSubject = "S3";
    for (const int p : {1, 2}) {
        const std::vector<float> rows = SubjectRows(strSubject, std::to_string(p));
        ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, p, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
    }
    KR_BatchPrediction hBatch = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK) << capi_test::LastError();
    const auto* pBatch = KRHandleBase::Find<KRBatchPrediction>(hBatch);
    ASSERT_NE(pBatch, nullptr);

    KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
    const KRXObservations& observations = project.GetProject().GetXObservations();
    // The rows' names and the batch-level observation; the batch name is
    // "KRBatch<n>".
    const auto& ids = pBatch->GetTempObsIDs();
    const size_t nAbsorption = SubjectRows(strSubject, "1").size() / 4;
    const size_t nElimination = SubjectRows(strSubject, "2").size() / 4;
    ASSERT_EQ(ids.size(), nAbsorption + nElimination + 1);
    const ObservationInfo* pLast = observations.FindVarObsInfo(ids.back());
    ASSERT_NE(pLast, nullptr);
    const std::string strBatch = pLast->GetUserID(2);
    ASSERT_EQ(strBatch.rfind("KRBatch", 0), 0u);
    EXPECT_EQ(pLast->GetUserID(1), '$' + strBatch);
    const ObservationInfo* pFirst = observations.FindVarObsInfo(ids.front());
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetUserID(1), "Obs1_" + strBatch + "_Absorption");
    EXPECT_EQ(pFirst->GetUserID(3), "Absorption");
    const ObservationInfo* pSecondPhase = observations.FindVarObsInfo(ids[nAbsorption]);
    ASSERT_NE(pSecondPhase, nullptr);
    EXPECT_EQ(pSecondPhase->GetUserID(1), "Obs1_" + strBatch + "_Elimination");

    // Per phase: the phase model's own prediction of the same rows.
    for (const int p : {1, 2}) {
        KR_Model hPhase = BEM(p + 1);
        const std::vector<float> rows = SubjectRows(strSubject, std::to_string(p));
        KR_PreparePrediction hSingle = nullptr;
        ASSERT_EQ(KR_GetPreparePrediction(hPhase, &hSingle), KR_OK);
        ASSERT_EQ(KR_SetQuantitativeDataRaw(hSingle, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
        KR_Prediction hAlone = nullptr, hInBatch = nullptr;
        ASSERT_EQ(KR_GetPrediction(hSingle, &hAlone), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, p + 1, &hInBatch), KR_OK);
        ASSERT_NE(hInBatch, nullptr) << p;
        KR_VectorData hA = nullptr, hB = nullptr;
        ASSERT_EQ(KR_GetTPS(hAlone, nullptr, &hA), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetTPS(hInBatch, nullptr, &hB), KR_OK) << capi_test::LastError();
        ExpectRowsNear(batch_project::TableRows(hB), batch_project::TableRows(hA));
        ASSERT_EQ(KR_GetDModXPS(hAlone, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &hA), KR_OK);
        ASSERT_EQ(KR_GetDModXPS(hInBatch, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &hB),
                  KR_OK);
        ExpectRowsNear(batch_project::TableRows(hB), batch_project::TableRows(hA));
        KR_ClearVectorData(&hA);
        KR_ClearVectorData(&hB);
        KR_ClearPrediction(&hAlone);
        KR_ClearPreparePrediction(&hSingle);
    }

    // The batch-level model: the subject's own row of its fitted scores.
    KR_Prediction hLevel = nullptr;
    ASSERT_EQ(KR_GetBatchLevelPrediction(hBatch, &hLevel), KR_OK);
    ASSERT_NE(hLevel, nullptr);
    KR_VectorData hPredicted = nullptr, hFitted = nullptr;
    ASSERT_EQ(KR_GetTPS(hLevel, nullptr, &hPredicted), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetT(mhBLM, nullptr, &hFitted), KR_OK);
    const auto predicted = batch_project::TableRows(hPredicted);
    const auto fitted = batch_project::TableRows(hFitted);
    const auto names = RowNames(hFitted);
    ASSERT_EQ(predicted.size(), 1u);
    const auto it = std::find(names.begin(), names.end(), '$' + strSubject);
    ASSERT_NE(it, names.end());
    ExpectRowsNear(predicted, {fitted[static_cast<size_t>(it - names.begin())]});
    KR_ClearVectorData(&hPredicted);
    KR_ClearVectorData(&hFitted);

    // A second run is a new batch with other rows; clearing ends the
    // predictions it handed out and removes its rows.
    KR_BatchPrediction hSecond = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hSecond), KR_OK);
    const auto& second = KRHandleBase::Find<KRBatchPrediction>(hSecond)->GetTempObsIDs();
    const ObservationInfo* pSecondLevel = observations.FindVarObsInfo(second.back());
    ASSERT_NE(pSecondLevel, nullptr);
    EXPECT_NE(pSecondLevel->GetUserID(2), strBatch);
    for (const std::uint32_t u : second)
        EXPECT_EQ(std::find(ids.begin(), ids.end(), u), ids.end());
    const std::vector<std::uint32_t> firstIDs = ids;
    ASSERT_EQ(KR_ClearBatchPrediction(&hBatch), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hLevel));
    for (const std::uint32_t u : firstIDs)
        EXPECT_EQ(observations.FindVarObsInfo(u), nullptr);
    EXPECT_EQ(KR_ClearBatchPrediction(&hBatch), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_GetTPS(hLevel, nullptr, &hPredicted), KR_E_INVALID_HANDLE);
    ASSERT_EQ(KR_ClearBatchPrediction(&hSecond), KR_OK);
}

// An observation table without a batch series: the rows form no batch, so
// the request is refused with the reason and leaves no row behind (the
// batch-level model would otherwise predict one row per observation). With
// the series the same request predicts the batch's one row.
TEST_F(BatchPredict, ATableWithoutBatchSeriesIsRefused)
{
    for (const int p : {1, 2}) {
        const std::vector<float> rows = SubjectRows("S3", std::to_string(p));
        ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, p, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
    }
    KRXObservations& observations = KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetXObservations();
    const int iBatchSeries = observations.GetRawBatchID();
    ASSERT_GT(iBatchSeries, 0);
    const std::size_t nTemporary = observations.SizeTemporaryInfos();
    observations.SetRawBatchID(0);
    KR_BatchPrediction hBatch = nullptr;
    const KR_ErrorCode eCode = KR_GetBatchPrediction(mhRequest, &hBatch);
    const std::string strWhy = capi_test::LastError();
    observations.SetRawBatchID(iBatchSeries);
    EXPECT_EQ(eCode, KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(strWhy, "The project's observations have no batch identifiers.:In KR_GetBatchPrediction()");
    EXPECT_EQ(hBatch, nullptr);
    EXPECT_EQ(observations.SizeTemporaryInfos(), nTemporary);
    KR_ClearBatchPrediction(&hBatch);

    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK) << capi_test::LastError();
    KR_Prediction hLevel = nullptr;
    ASSERT_EQ(KR_GetBatchLevelPrediction(hBatch, &hLevel), KR_OK);
    KR_VectorData hScores = nullptr;
    ASSERT_EQ(KR_GetTPS(hLevel, nullptr, &hScores), KR_OK) << capi_test::LastError();
    EXPECT_EQ(batch_project::TableRows(hScores).size(), 1u);
    KR_ClearVectorData(&hScores);
    KR_ClearBatchPrediction(&hBatch);
}

// A cow of Milk as a new one-phase batch, its rows given as a float matrix
// with their phase iterations and its diet as the batch condition: the phase
// model's own prediction of the rows, and the cow's own row of the Milk
// batch-level model's scores.
TEST_F(BatchPredict, ACowsOwnRowsPredictItsOwnBatchLevelRow)
{
    const std::string strCow = "B05";
    const std::vector<float> rows = batch_project::CowRows(strCow); // protein, Diet, Time
    const int nRows = static_cast<int>(rows.size() / 3);
    ASSERT_GT(nRows, 2);

    KR_Model hMilkBLM = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 5, &hMilkBLM), KR_OK) << capi_test::LastError();
    KR_PrepareBatchPrediction hRequest = nullptr;
    ASSERT_EQ(KR_GetPrepareBatchPrediction(hMilkBLM, &hRequest), KR_OK) << capi_test::LastError();
    KR_FloatMatrix hRows = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&hRows, nRows, 3), KR_OK);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= 3; ++c)
            ASSERT_EQ(KR_SetDataInFloatMatrix(hRows, r, c, rows[static_cast<size_t>((r - 1) * 3 + c - 1)]), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeBatchDataMatrix(hRequest, 1, hRows), KR_OK);
    // The model's batch-condition dataset gives one batch condition: the
    // cow's diet.
    KR_VariableVector hConditions = nullptr;
    ASSERT_EQ(KR_GetBatchConditionVariablesForBatchPrediction(hRequest, &hConditions), KR_OK);
    int nConditions = 0;
    ASSERT_EQ(KR_GetNumVariablesInVector(hConditions, &nConditions), KR_OK);
    ASSERT_EQ(nConditions, 1);
    ASSERT_EQ(KR_SetQuantitativeBatchConditionData(hRequest, 1, rows[1]), KR_OK);
    KR_IntVector hIterations = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hIterations, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hIterations, 1, 1), KR_OK);
    ASSERT_EQ(KR_SetPhaseIterations(hRequest, 1, hIterations), KR_OK);
    // With one phase any phase name addresses it.
    KR_FloatMatrix hNoConditions = ToOpaque<KR_FloatMatrix>(new KRFloatMatrix(1, 0));
    EXPECT_EQ(KR_SetQuantitativePhaseIterationConditionDataMatrix(hRequest, "any name", hNoConditions), KR_OK);
    KR_BatchPrediction hBatch = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(hRequest, &hBatch), KR_OK) << capi_test::LastError();

    KR_PreparePrediction hSingle = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(BEM(1), &hSingle), KR_OK);
    ASSERT_EQ(KR_SetQuantitativeDataMatrix(hSingle, hRows), KR_OK);
    KR_Prediction hAlone = nullptr, hInBatch = nullptr, hLevel = nullptr;
    ASSERT_EQ(KR_GetPrediction(hSingle, &hAlone), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, 1, &hInBatch), KR_OK);
    ASSERT_NE(hInBatch, nullptr);
    KR_VectorData hA = nullptr, hB = nullptr;
    ASSERT_EQ(KR_GetTPS(hAlone, nullptr, &hA), KR_OK);
    ASSERT_EQ(KR_GetTPS(hInBatch, nullptr, &hB), KR_OK);
    ExpectRowsNear(batch_project::TableRows(hB), batch_project::TableRows(hA));

    ASSERT_EQ(KR_GetBatchLevelPrediction(hBatch, &hLevel), KR_OK);
    ASSERT_NE(hLevel, nullptr);
    ASSERT_EQ(KR_GetTPS(hLevel, nullptr, &hA), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetT(hMilkBLM, nullptr, &hB), KR_OK);
    const auto fitted = batch_project::TableRows(hB);
    const auto names = RowNames(hB);
    const auto it = std::find(names.begin(), names.end(), '$' + strCow);
    ASSERT_NE(it, names.end());
    const std::vector<float> own = fitted[static_cast<size_t>(it - names.begin())];
    ExpectRowsNear(batch_project::TableRows(hA), {own});
    // Another diet moves the batch-level scores: the condition reaches the
    // model.
    ASSERT_EQ(KR_SetQuantitativeBatchConditionData(hRequest, 1, rows[1] + 1.0f), KR_OK);
    KR_BatchPrediction hOther = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(hRequest, &hOther), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetBatchLevelPrediction(hOther, &hLevel), KR_OK);
    ASSERT_EQ(KR_GetTPS(hLevel, nullptr, &hA), KR_OK);
    const auto moved = batch_project::TableRows(hA);
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(moved[0].size(), own.size());
    EXPECT_GT(std::fabs(moved[0][0] - own[0]) + std::fabs(moved[0][1] - own[1]), 1e-3f);
    KR_ClearBatchPrediction(&hOther);

    KR_ClearVectorData(&hA);
    KR_ClearVectorData(&hB);
    KR_ClearPrediction(&hAlone);
    KR_ClearPreparePrediction(&hSingle);
    KR_ClearBatchPrediction(&hBatch);
    KR_ClearPrepareBatchPrediction(&hRequest);
    KR_ClearFloatMatrix(&hRows);
    KR_ClearFloatMatrix(&hNoConditions);
    KR_ClearIntVector(&hIterations);
}

namespace
{
// The values of a result table as bits, appended to bits (the table
// released).
void AddBits(KR_VectorData& hTable, std::vector<std::uint32_t>& bits)
{
    for (const auto& row : batch_project::TableRows(hTable))
        for (const float f : row) {
            std::uint32_t u = 0;
            std::memcpy(&u, &f, sizeof u);
            bits.push_back(u);
        }
    KR_ClearVectorData(&hTable);
}
} // namespace

// NaN, +Inf and -Inf in a new batch's values and in its batch condition are
// missing values: whichever setter brings them, the batch is predicted (its
// phase model's scores and DModX, the batch-level scores and DModX) as with
// -99 in their places, bit for bit.
TEST_F(BatchPredict, NonFiniteValuesArePredictedAsMissing)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> base = batch_project::CowRows("B05"); // protein, Diet, Time
    const int nRows = static_cast<int>(base.size() / 3);
    ASSERT_GT(nRows, 4);
    struct Cell
    {
        int iRow, iColumn;
        float fValue;
    };
    const std::vector<Cell> odd = {{2, 1, kNaN}, {4, 1, kInf}, {3, 2, -kInf}};
    std::vector<float> missing = base, given = base;
    for (const Cell& c : odd) {
        missing[static_cast<size_t>((c.iRow - 1) * 3 + c.iColumn - 1)] = kMis;
        given[static_cast<size_t>((c.iRow - 1) * 3 + c.iColumn - 1)] = c.fValue;
    }
    KR_Model hMilkBLM = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 5, &hMilkBLM), KR_OK) << capi_test::LastError();
    KR_IntVector hIterations = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hIterations, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hIterations, 1, 1), KR_OK);
    const auto answers = [&](const std::function<void(KR_PrepareBatchPrediction)>& fill) {
        std::vector<std::uint32_t> bits;
        KR_PrepareBatchPrediction hRequest = nullptr;
        EXPECT_EQ(KR_GetPrepareBatchPrediction(hMilkBLM, &hRequest), KR_OK) << capi_test::LastError();
        fill(hRequest);
        EXPECT_EQ(KR_SetPhaseIterations(hRequest, 1, hIterations), KR_OK);
        KR_BatchPrediction hBatch = nullptr;
        EXPECT_EQ(KR_GetBatchPrediction(hRequest, &hBatch), KR_OK) << capi_test::LastError();
        KR_Prediction hPhase = nullptr, hLevel = nullptr;
        EXPECT_EQ(KR_GetBatchEvolutionPrediction(hBatch, 1, &hPhase), KR_OK);
        EXPECT_EQ(KR_GetBatchLevelPrediction(hBatch, &hLevel), KR_OK);
        for (const KR_Prediction h : {hPhase, hLevel}) {
            KR_VectorData hTable = nullptr;
            EXPECT_EQ(KR_GetTPS(h, nullptr, &hTable), KR_OK) << capi_test::LastError();
            AddBits(hTable, bits);
            EXPECT_EQ(KR_GetDModXPS(h, nullptr, KR_Normalized_Default, KR_ModelingPowerWeighted_Default, &hTable),
                      KR_OK)
                << capi_test::LastError();
            AddBits(hTable, bits);
        }
        KR_ClearBatchPrediction(&hBatch);
        KR_ClearPrepareBatchPrediction(&hRequest);
        return bits;
    };
    const std::vector<std::uint32_t> expected = answers([&](KR_PrepareBatchPrediction h) {
        ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(h, 1, nRows, missing.data()), KR_OK);
        ASSERT_EQ(KR_SetQuantitativeBatchConditionData(h, 1, kMis), KR_OK);
    });
    ASSERT_FALSE(expected.empty());
    for (const std::uint32_t u : expected) {
        float f = 0;
        std::memcpy(&f, &u, sizeof f);
        ASSERT_FALSE(std::isnan(f));
    }
    // Raw rows with a NaN condition.
    EXPECT_EQ(answers([&](KR_PrepareBatchPrediction h) {
                  ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(h, 1, nRows, given.data()), KR_OK);
                  ASSERT_EQ(KR_SetQuantitativeBatchConditionData(h, 1, kNaN), KR_OK);
              }),
              expected);
    // Cells one by one with a -Inf condition.
    EXPECT_EQ(answers([&](KR_PrepareBatchPrediction h) {
                  ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(h, 1, nRows, base.data()), KR_OK);
                  for (const Cell& c : odd)
                      ASSERT_EQ(KR_SetQuantitativeBatchData(h, 1, c.iRow, c.iColumn, c.fValue), KR_OK);
                  ASSERT_EQ(KR_SetQuantitativeBatchConditionData(h, 1, -kInf), KR_OK);
              }),
              expected);
    // A float matrix with a vector of conditions holding +Inf.
    EXPECT_EQ(answers([&](KR_PrepareBatchPrediction h) {
                  KR_FloatMatrix hRows = nullptr;
                  ASSERT_EQ(KR_InitFloatMatrix(&hRows, nRows, 3), KR_OK);
                  for (int r = 1; r <= nRows; ++r)
                      ASSERT_EQ(KR_SetRowDataInFloatMatrix(hRows, r, given.data() + (r - 1) * 3), KR_OK);
                  ASSERT_EQ(KR_SetQuantitativeBatchDataMatrix(h, 1, hRows), KR_OK);
                  KR_ClearFloatMatrix(&hRows);
                  KR_FloatVector hConditions = nullptr;
                  ASSERT_EQ(KR_InitFloatVector(&hConditions, 1), KR_OK);
                  ASSERT_EQ(KR_SetDataInFloatVector(hConditions, 1, kInf), KR_OK);
                  ASSERT_EQ(KR_SetQuantitativeBatchConditionDataVector(h, hConditions), KR_OK);
                  KR_ClearFloatVector(&hConditions);
              }),
              expected);
    KR_ClearIntVector(&hIterations);
}

// Every batch function that writes through an out-pointer refuses a null one
// with 8 (and a text buffer that is null or shorter than one byte), with
// valid handles in front, so that the check reached is the out-pointer's.
TEST_F(BatchPredict, NullOutPointersGive8)
{
    KR_BatchModel hBM = BatchModel(2);
    KR_Model hBEM = BEM(2);
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(mhProject, 2, &hDataset), KR_OK);
    const std::vector<float> rows = SubjectRows("S2", "1");
    ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, 1, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
    KR_BatchPrediction hBatch = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK) << capi_test::LastError();
    KR_Prediction hPS = nullptr;
    ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, 2, &hPS), KR_OK);
    ASSERT_NE(hPS, nullptr);
    char sz[8];
    const KR_TriStateUnscaledState eU = KR_Unscaled_Default;
    const KR_TriStateBacktransformedState eB = KR_Backtransformed_Default;
    const KR_TriStateNormalizedState eN = KR_Normalized_Default;
    const KR_TriStateModelingPowerWeightedState eW = KR_ModelingPowerWeighted_Default;
    const struct
    {
        const char* what;
        KR_ErrorCode code;
    } cases[] = {
        {"GetIsBatchProject", KR_GetIsBatchProject(mhProject, nullptr)},
        {"GetNumberOfBatchModels", KR_GetNumberOfBatchModels(mhProject, nullptr)},
        {"GetBatchModel", KR_GetBatchModel(mhProject, 1, nullptr)},
        {"GetNumberOfBLM", KR_GetNumberOfBLM(hBM, nullptr)},
        {"GetNumberOfBEM", KR_GetNumberOfBEM(hBM, nullptr)},
        {"GetBatchLevelModelNumber", KR_GetBatchLevelModelNumber(hBM, 1, nullptr)},
        {"GetBatchEvolutionModelNumber", KR_GetBatchEvolutionModelNumber(hBM, 1, nullptr)},
        {"GetBatchLevelModel", KR_GetBatchLevelModel(hBM, kBLM, nullptr)},
        {"GetBatchEvolutionModel", KR_GetBatchEvolutionModel(hBM, 2, nullptr)},
        {"GetBatchID", KR_GetBatchID(hDataset, nullptr)},
        {"GetPhaseID", KR_GetPhaseID(hDataset, nullptr)},
        {"IsBatchEvolutionModel", KR_IsBatchEvolutionModel(hBEM, nullptr)},
        {"IsBatchLevelModel", KR_IsBatchLevelModel(hBEM, nullptr)},
        {"GetModelNumberOfBatches", KR_GetModelNumberOfBatches(hBEM, nullptr)},
        {"GetModelBatchName null", KR_GetModelBatchName(hBEM, 1, nullptr, 8)},
        {"GetModelBatchName 0", KR_GetModelBatchName(hBEM, 1, sz, 0)},
        {"GetPhaseName null", KR_GetPhaseName(hBEM, nullptr, 8)},
        {"GetPhaseName -1", KR_GetPhaseName(hBEM, sz, -1)},
        {"GetPhasesForBatchPrediction", KR_GetPhasesForBatchPrediction(mhBLM, nullptr)},
        {"GetPrepareBatchPrediction", KR_GetPrepareBatchPrediction(mhBLM, nullptr)},
        {"GetBatchVIP", KR_GetBatchVIP(mhBLM, 1, 1, 1, nullptr)},
        {"ClearBatchPrediction", KR_ClearBatchPrediction(nullptr)},
        {"GetBatchLevelPrediction", KR_GetBatchLevelPrediction(hBatch, nullptr)},
        {"GetBatchEvolutionPrediction", KR_GetBatchEvolutionPrediction(hBatch, 2, nullptr)},
        {"GetAlignedT", KR_GetAlignedT(hBEM, 1, nullptr, nullptr)},
        {"GetAlignedDModX", KR_GetAlignedDModX(hBEM, 1, eN, eW, nullptr, nullptr)},
        {"GetAlignedTimeMaturity", KR_GetAlignedTimeMaturity(hBEM, nullptr)},
        {"GetAlignedTPS", KR_GetAlignedTPS(hPS, 1, nullptr)},
        {"GetAlignedDModXPS", KR_GetAlignedDModXPS(hPS, 1, eN, eW, nullptr)},
        {"GetAlignedTimeMaturityPS", KR_GetAlignedTimeMaturityPS(hPS, nullptr)},
        {"GetAlignedXVar", KR_GetAlignedXVar(hBEM, eU, eB, 1, nullptr, nullptr)},
        {"GetAlignedYVar", KR_GetAlignedYVar(hBEM, eU, eB, nullptr, nullptr)},
        {"GetAlignedYPred", KR_GetAlignedYPred(hBEM, 1, eU, eB, nullptr, nullptr)},
        {"GetAlignedXVarPS", KR_GetAlignedXVarPS(hPS, eU, eB, 1, nullptr)},
        {"GetAlignedYVarPS", KR_GetAlignedYVarPS(hPS, eU, eB, nullptr)},
        {"GetAlignedYPredPS", KR_GetAlignedYPredPS(hPS, 1, eU, eB, nullptr)},
        {"GetAlignedTAverageBatch", KR_GetAlignedTAverageBatch(hBEM, 1, nullptr)},
        {"GetAlignedTStdDevBatch", KR_GetAlignedTStdDevBatch(hBEM, 1, nullptr)},
        {"GetAlignedDModXAverageBatch", KR_GetAlignedDModXAverageBatch(hBEM, 1, eN, eW, nullptr)},
        {"GetAlignedDModXStdDevBatch", KR_GetAlignedDModXStdDevBatch(hBEM, 1, eN, eW, nullptr)},
        {"GetAlignedXVarAverageBatch", KR_GetAlignedXVarAverageBatch(hBEM, eU, eB, 1, nullptr)},
        {"GetAlignedXVarStdDevBatch", KR_GetAlignedXVarStdDevBatch(hBEM, eU, eB, 1, nullptr)},
        {"GetAlignedYVarAverageBatch", KR_GetAlignedYVarAverageBatch(hBEM, eU, eB, nullptr)},
        {"GetAlignedYVarStdDevBatch", KR_GetAlignedYVarStdDevBatch(hBEM, eU, eB, nullptr)},
        {"GetAlignedYPredAverageBatch", KR_GetAlignedYPredAverageBatch(hBEM, 1, eU, eB, nullptr)},
        {"GetAlignedYPredStdDevBatch", KR_GetAlignedYPredStdDevBatch(hBEM, 1, eU, eB, nullptr)},
        {"GetBEMLimits", KR_GetBEMLimits(hBEM, KR_LimitScore, 1, 1, nullptr)},
        {"GetAlignedT2Range", KR_GetAlignedT2Range(hBEM, 1, -1, nullptr, nullptr)},
        {"GetAlignedT2RangeAverageBatch", KR_GetAlignedT2RangeAverageBatch(hBEM, 1, -1, nullptr)},
        {"GetAlignedT2RangeStdDevBatch", KR_GetAlignedT2RangeStdDevBatch(hBEM, 1, -1, nullptr)},
        {"GetAlignedT2RangeOOCSum", KR_GetAlignedT2RangeOOCSum(hBEM, 1, -1, nullptr)},
        {"GetAlignedT2RangePS", KR_GetAlignedT2RangePS(hPS, 1, -1, nullptr)},
        {"GetAlignedT2RangePSOOCSum", KR_GetAlignedT2RangePSOOCSum(hPS, 1, -1, nullptr)},
        {"GetAlignedTOOCSum", KR_GetAlignedTOOCSum(hBEM, 1, 3.0f, -99.0f, nullptr)},
        {"GetAlignedDModXOOCSum", KR_GetAlignedDModXOOCSum(hBEM, 1, 3.0f, nullptr)},
        {"GetAlignedXVarOOCSum", KR_GetAlignedXVarOOCSum(hBEM, eU, eB, 1, 3.0f, -99.0f, nullptr)},
        {"GetAlignedYPredOOCSum", KR_GetAlignedYPredOOCSum(hBEM, 1, eU, eB, 3.0f, -99.0f, nullptr)},
        {"GetAlignedTPSOOCSum", KR_GetAlignedTPSOOCSum(hPS, 1, 3.0f, -99.0f, nullptr)},
        {"GetAlignedDModXPSOOCSum", KR_GetAlignedDModXPSOOCSum(hPS, 1, 3.0f, nullptr)},
        {"GetAlignedXVarPSOOCSum", KR_GetAlignedXVarPSOOCSum(hPS, eU, eB, 1, 3.0f, -99.0f, nullptr)},
        {"GetAlignedYPredPSOOCSum", KR_GetAlignedYPredPSOOCSum(hPS, 1, eU, eB, 3.0f, -99.0f, nullptr)},
        {"GetVariablesForBatchPrediction", KR_GetVariablesForBatchPrediction(mhRequest, 1, nullptr)},
        {"GetBatchConditionVariables", KR_GetBatchConditionVariablesForBatchPrediction(mhRequest, nullptr)},
        {"GetPhaseIterationConditionVariables",
         KR_GetPhaseIterationConditionVariablesForBatchPrediction(mhRequest, nullptr)},
        {"SetQualitativeBatchData", KR_SetQualitativeBatchData(mhRequest, 1, 1, 1, nullptr)},
        {"SetQuantitativeBatchDataRaw", KR_SetQuantitativeBatchDataRaw(mhRequest, 1, 1, nullptr)},
        {"GetBatchPrediction", KR_GetBatchPrediction(mhRequest, nullptr)},
        {"GetLocalCenteringInfo list", KR_GetLocalCenteringInfo(mhRequest, 1, nullptr, nullptr)},
        {"SpecifyLocalCentering list", KR_SpecifyLocalCentering(mhRequest, 1, nullptr, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, KR_E_INVALID_PARAMETER) << c.what;
    KR_ClearBatchPrediction(&hBatch);
}

// A fresh request predicts one missing row per phase; handles of other
// kinds are refused with their code and kept.
TEST_F(BatchPredict, KindsAndSlots)
{
    KR_PrepareBatchPrediction hSlot = nullptr;
    EXPECT_EQ(KR_GetPrepareBatchPrediction(BEM(2), &hSlot), KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    EXPECT_EQ(KR_GetPrepareBatchPrediction(nullptr, &hSlot), KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    EXPECT_EQ(KR_GetPrepareBatchPrediction(mhBLM, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(hSlot, nullptr);
    // A live handle of another kind in the slot is refused and kept.
    auto hProjectAsRequest = reinterpret_cast<KR_PrepareBatchPrediction>(mhProject);
    EXPECT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &hProjectAsRequest), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(mhProject));
    EXPECT_EQ(KR_SetQuantitativeBatchData(hProjectAsRequest, 1, 1, 1, 1.0f), KR_E_INVALID_HANDLE);

    KR_BatchPrediction hBatch = reinterpret_cast<KR_BatchPrediction>(mhProject);
    EXPECT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_E_INVALID_HANDLE);
    EXPECT_EQ(hBatch, reinterpret_cast<KR_BatchPrediction>(mhProject));
    EXPECT_EQ(KR_GetBatchPrediction(mhRequest, nullptr), KR_E_INVALID_PARAMETER);
    hBatch = nullptr;
    const std::vector<float> rows = SubjectRows("S2", "1");
    ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, 1, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK) << capi_test::LastError();
    // A batch prediction in the slot is released when the next one exists.
    KR_BatchPrediction hOld = hBatch;
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK);
    EXPECT_NE(hBatch, hOld);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
    // A batch without rows is refused once its batch-level observation is
    // made: the failure leaves no temporary observation behind and empties
    // the slot; the batch prediction it held stays until the model handle
    // ends it.
    KR_FloatMatrix hNone = ToOpaque<KR_FloatMatrix>(new KRFloatMatrix(0, 4));
    KR_BatchPrediction hKept = hBatch;
    KR_PrepareBatchPrediction hEmpty = nullptr;
    ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &hEmpty), KR_OK);
    for (const int p : {1, 2})
        ASSERT_EQ(KR_SetQuantitativeBatchDataMatrix(hEmpty, p, hNone), KR_OK);
    KRXObservations& observations = KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetXObservations();
    const std::size_t nTemporary = observations.SizeTemporaryInfos();
    EXPECT_EQ(KR_GetBatchPrediction(hEmpty, &hBatch), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_NE(capi_test::LastError().find("has no rows in any phase.:In KR_GetBatchPrediction()"), std::string::npos)
        << capi_test::LastError();
    EXPECT_EQ(observations.SizeTemporaryInfos(), nTemporary);
    EXPECT_EQ(hBatch, nullptr);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hKept));
    KR_ClearFloatMatrix(&hNone);
    // The batch-level handle ends its requests and batch predictions.
    ASSERT_EQ(KR_CloseModel(mhBLM), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hKept));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(mhRequest));
    EXPECT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_E_INVALID_HANDLE);
    mhRequest = nullptr;
}

// A batch with no row in any phase has nothing the phase models could
// predict: left to run, its prediction would succeed with no phase
// prediction and missing batch-level scores. It is refused with code 1 and
// the reason, the slot left empty. One phase without rows is an ordinary
// batch and is predicted.
TEST_F(BatchPredict, ABatchWithoutRowsInAnyPhaseIsRefusedAndOneEmptyPhaseIsPredicted)
{
    KR_FloatMatrix hNone = ToOpaque<KR_FloatMatrix>(new KRFloatMatrix(0, 4));
    for (const int p : {1, 2})
        ASSERT_EQ(KR_SetQuantitativeBatchDataMatrix(mhRequest, p, hNone), KR_OK);
    KR_BatchPrediction hBatch = nullptr;
    EXPECT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_E_UNKNOWN_EXCEPTION);
    const std::string strWhy = capi_test::LastError();
    EXPECT_EQ(strWhy.rfind("The batch KRBatch", 0), 0u) << strWhy;
    EXPECT_NE(strWhy.find(" has no rows in any phase.:In KR_GetBatchPrediction()"), std::string::npos) << strWhy;
    EXPECT_EQ(hBatch, nullptr);
    const std::vector<float> rows = SubjectRows("S2", "1");
    ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, 1, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK) << capi_test::LastError();
    KR_Prediction hPhase = nullptr;
    ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, 2, &hPhase), KR_OK) << capi_test::LastError();
    EXPECT_NE(hPhase, nullptr);
    KR_ClearBatchPrediction(&hBatch);
    KR_ClearFloatMatrix(&hNone);
}

// A failed prediction or a failed recording of centres is told twice: by the
// request's own frame with the failure's text, then by the exported function
// with its code; the last error keeps the failure's text under the exported
// name. The recording is made to fail by a phase name that memory cannot
// copy (in a child with little memory to spare); it records nothing.
TEST_F(BatchPredict, AFailedPredictionOrCentringIsReportedAgainUnderTheFunctionsName)
{
    const std::string strUnknown = "An unknown exception occurred. Look in the log file for more information.";
    KR_FloatMatrix hNone = ToOpaque<KR_FloatMatrix>(new KRFloatMatrix(0, 4));
    for (const int p : {1, 2})
        ASSERT_EQ(KR_SetQuantitativeBatchDataMatrix(mhRequest, p, hNone), KR_OK);
    KR_ClearFloatMatrix(&hNone);
    capi_test::Lines().clear();
    KR_BatchPrediction hBatch = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_E_UNKNOWN_EXCEPTION);
    const std::string strWhy = capi_test::LastError();
    const std::string strIn = ":In KR_GetBatchPrediction()";
    ASSERT_GT(strWhy.size(), strIn.size());
    ASSERT_EQ(strWhy.compare(strWhy.size() - strIn.size(), strIn.size(), strIn), 0) << strWhy;
    const std::string strDetail = strWhy.substr(0, strWhy.size() - strIn.size());
    EXPECT_NE(strDetail.find("has no rows in any phase."), std::string::npos) << strDetail;
    const auto& lines = capi_test::Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, "Exception in GetBatchPrediction: " + strDetail);
    EXPECT_EQ(lines[1].first,
              "Returning from KR_GetBatchPrediction() with error code: 1 Message: " + strUnknown + " ()");

    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address-space limit cannot be tried under a sanitizer";
    KR_VariableVector hPhase1 = nullptr;
    ASSERT_EQ(KR_GetVariablesForBatchPrediction(mhRequest, 1, &hPhase1), KR_OK);
    KR_FloatVector hValues = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&hValues, PhaseSize(1)), KR_OK);
    std::string& rName = Request().GetEncodedData().mPhases[0]->mstrName;
    const std::string strName = rName;
    rName.assign(std::size_t{64} << 20, 'n');
    const std::string strOutcome = kr_test::WithAddressSpaceHeadroom(std::size_t{16} << 20, [&] {
        capi_test::Lines().clear();
        std::string strOut = std::to_string(KR_SpecifyLocalCentering(mhRequest, 1, hPhase1, hValues));
        for (const auto& line : capi_test::Lines())
            strOut += '\n' + line.first;
        const auto& records = Request().GetLocalCenteringInfos();
        const bool bNothing = std::all_of(records.begin(), records.end(),
                                          [](const KRLocalCenteringInfo& r) { return r.mpValues->empty(); });
        return strOut + "\n" + capi_test::LastError() + (bNothing ? "\nnothing recorded" : "\nrecorded");
    });
    rName = strName;
    EXPECT_EQ(strOutcome, "1\nException in SpecifyLocalCentering: std::bad_alloc\n"
                          "Returning from KR_SpecifyLocalCentering() with error code: 1 Message: " +
                              strUnknown + " ()\nstd::bad_alloc:In KR_SpecifyLocalCentering()\nnothing recorded");
    KR_ClearFloatVector(&hValues);
}

// A batch whose rows hold only missing values (a fresh request holds one
// such row per phase, in iteration 1, with missing batch conditions) is
// predicted as it is: one temporary observation per row and the batch-level
// one, each phase model predicting its missing row.
TEST_F(BatchPredict, ABatchOfMissingValuesIsPredicted)
{
    KRXObservations& observations = KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetXObservations();
    const std::size_t nTemporary = observations.SizeTemporaryInfos();
    KR_BatchPrediction hBatch = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_OK) << capi_test::LastError();
    ASSERT_NE(hBatch, nullptr);
    EXPECT_EQ(observations.SizeTemporaryInfos(), nTemporary + 3);
    for (const int p : {1, 2}) {
        KR_Prediction hPhase = nullptr;
        ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, p + 1, &hPhase), KR_OK) << capi_test::LastError();
        EXPECT_NE(hPhase, nullptr);
    }
    EXPECT_EQ(KR_ClearBatchPrediction(&hBatch), KR_OK);
    EXPECT_EQ(observations.SizeTemporaryInfos(), nTemporary);
}

// The name of the batch-level observation of the request's next prediction.
std::string NextBatchLevelName(KR_PrepareBatchPrediction hRequest, KR_Project hProject)
{
    KR_BatchPrediction hBatch = nullptr;
    EXPECT_EQ(KR_GetBatchPrediction(hRequest, &hBatch), KR_OK) << capi_test::LastError();
    const auto* pBatch = KRHandleBase::Find<KRBatchPrediction>(hBatch);
    if (!pBatch)
        return "";
    const KRXObservations& observations = KRHandleBase::Find<KRProject>(hProject)->GetProject().GetXObservations();
    const ObservationInfo* pLevel = observations.FindVarObsInfo(pBatch->GetTempObsIDs().back());
    const std::string strName = pLevel ? pLevel->GetUserID(1) : "";
    EXPECT_EQ(KR_ClearBatchPrediction(&hBatch), KR_OK);
    return strName;
}

// The batch number behind "$KRBatch<n>", or -1 for any other name.
long BatchNumber(const std::string& strName)
{
    const std::string strPrefix = "$KRBatch";
    if (strName.rfind(strPrefix, 0) != 0 || strName.size() == strPrefix.size())
        return -1;
    return std::stol(strName.substr(strPrefix.size()));
}

// Batch names come from one counter for the whole process: every prediction
// takes the next number, and closing and reopening the project does not
// start it again.
TEST_F(BatchPredict, BatchNamesCountOverTheWholeProcess)
{
    const auto fill = [](KR_PrepareBatchPrediction h) {
        for (const int p : {1, 2}) {
            const std::vector<float> rows = SubjectRows("S4", std::to_string(p));
            ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(h, p, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
        }
    };
    fill(mhRequest);
    const long nFirst = BatchNumber(NextBatchLevelName(mhRequest, mhProject));
    ASSERT_GE(nFirst, 1);
    EXPECT_EQ(BatchNumber(NextBatchLevelName(mhRequest, mhProject)), nFirst + 1);
    ASSERT_EQ(KR_ClearPrepareBatchPrediction(&mhRequest), KR_OK);
    ASSERT_EQ(KR_CloseProject(&mhProject), KR_OK);
    ASSERT_EQ(KR_OpenProject(sPath.c_str(), nullptr, &mhProject), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetModel(mhProject, kBLM, &mhBLM), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &mhRequest), KR_OK) << capi_test::LastError();
    fill(mhRequest);
    EXPECT_EQ(BatchNumber(NextBatchLevelName(mhRequest, mhProject)), nFirst + 2);
    EXPECT_EQ(BatchNumber(NextBatchLevelName(mhRequest, mhProject)), nFirst + 3);
}

TEST_F(BatchPredict, LocalCenteringPerPhase)
{
    KR_VariableVector hList = reinterpret_cast<KR_VariableVector>(&hList);
    KR_FloatVector hDefaults = nullptr;
    EXPECT_EQ(KR_GetLocalCenteringInfo(mhRequest, 3, &hList, &hDefaults), KR_E_INVALID_PHASE_INDEX);
    EXPECT_EQ(hList, reinterpret_cast<KR_VariableVector>(&hList));
    EXPECT_EQ(hDefaults, nullptr);
    // Without local-centering data in the project: no variables, no values.
    ASSERT_EQ(KR_GetLocalCenteringInfo(mhRequest, 1, &hList, &hDefaults), KR_OK) << capi_test::LastError();
    int n = -1;
    EXPECT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(KR_GetFloatVectorSize(hDefaults, &n), KR_OK);
    EXPECT_EQ(n, 0);
    const KR_FloatVector hFirst = hDefaults;
    ASSERT_EQ(KR_GetLocalCenteringInfo(mhRequest, 1, &hList, &hDefaults), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    KR_ClearFloatVector(&hDefaults);

    KR_VariableVector hPhase1 = nullptr, hPhase2 = nullptr;
    ASSERT_EQ(KR_GetVariablesForBatchPrediction(mhRequest, 1, &hPhase1), KR_OK);
    ASSERT_EQ(KR_GetVariablesForBatchPrediction(mhRequest, 2, &hPhase2), KR_OK);
    KR_FloatVector hTwo = nullptr, hFour = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&hTwo, 2), KR_OK);
    ASSERT_EQ(KR_InitFloatVector(&hFour, 4), KR_OK);
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(KR_SetDataInFloatVector(hFour, i, static_cast<float>(i)), KR_OK);
    EXPECT_EQ(KR_SpecifyLocalCentering(mhRequest, 0, hPhase1, hFour), KR_E_INVALID_PHASE_INDEX);
    EXPECT_EQ(KR_SpecifyLocalCentering(mhRequest, 1, nullptr, hFour), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SpecifyLocalCentering(mhRequest, 1, hPhase1, hTwo), KR_E_INVALID_PARAMETER);
    // A centre that is no number would turn every centred value into NaN.
    for (const float fOdd : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        ASSERT_EQ(KR_SetDataInFloatVector(hFour, 2, fOdd), KR_OK);
        EXPECT_EQ(KR_SpecifyLocalCentering(mhRequest, 1, hPhase1, hFour), KR_E_INVALID_PARAMETER);
    }
    ASSERT_EQ(KR_SetDataInFloatVector(hFour, 2, 2.0f), KR_OK);
    EXPECT_TRUE(Request().GetLocalCenteringInfos().empty());
    ASSERT_EQ(KR_SpecifyLocalCentering(mhRequest, 1, hPhase1, hFour), KR_OK);
    ASSERT_EQ(KR_SetDataInFloatVector(hFour, 1, 10.0f), KR_OK);
    ASSERT_EQ(KR_SpecifyLocalCentering(mhRequest, 2, hPhase2, hFour), KR_OK);
    ASSERT_EQ(KR_SetDataInFloatVector(hFour, 1, 20.0f), KR_OK);
    ASSERT_EQ(KR_SpecifyLocalCentering(mhRequest, 2, hPhase2, hFour), KR_OK); // the later value stays
    const auto& records = Request().GetLocalCenteringInfos();
    ASSERT_EQ(records.size(), 2u);

    // Each phase's centres reach that phase's rows only.
    const KRPhaseEncodedDataMatrix& phase1 = *Request().GetEncodedData().mPhases[0];
    const unsigned int uConc = phase1.mVarIDs[1];
    NCIntegralVector<unsigned int, 0u> concID(1);
    concID(1) = uConc;
    KRBatchDatasetComponents components(concID);
    components.mpBatchInfoVector = std::make_shared<BatchInfoVector>();
    components.mLocalCentering = records;
    const ObservationInfo absorption(std::vector<std::string>{"a", "B", "Absorption"}, 1u);
    const ObservationInfo elimination(std::vector<std::string>{"e", "B", "Elimination"}, 2u);
    NCDataVector<float> value(1);
    value(1, 100.0f);
    components.AppendObservation(&absorption, value);
    components.AppendObservation(&elimination, value);
    KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
    std::vector<std::uint32_t> ids;
    KRBatchPredictionData data(project.GetSharedProject(), components, {}, {}, &project, &ids);
    ASSERT_NE(data.GetLocalCentering(), nullptr);
    // The values a model's pipe reads when it centres locally, and those it
    // reads otherwise.
    const NCDataMatrix<float> centred = data.GetData(true, nullptr);
    EXPECT_EQ(centred[1][1], 99.0f);
    EXPECT_EQ(centred[2][1], 80.0f);
    EXPECT_EQ(data.GetData(false, nullptr)[1][1], 100.0f);
    KR_ClearFloatVector(&hTwo);
    KR_ClearFloatVector(&hFour);
}

// With local-centering data in the project, a phase model's default centres
// and their variables; a copy of the project file takes the data so that the
// suite's file stays as written.
TEST_F(BatchPredict, LocalCenteringDefaultsOfThePhaseModel)
{
    const std::string strCopy = (sFolder / "centred.dkp").string();
    fs::copy_file(sPath, strCopy, fs::copy_options::overwrite_existing);
    KR_Project hCopy = nullptr;
    ASSERT_EQ(KR_OpenProject(strCopy.c_str(), nullptr, &hCopy), KR_OK) << capi_test::LastError();
    KR_Model hBLM = nullptr;
    ASSERT_EQ(KR_GetModel(hCopy, kBLM, &hBLM), KR_OK);
    KR_PrepareBatchPrediction hRequest = nullptr;
    ASSERT_EQ(KR_GetPrepareBatchPrediction(hBLM, &hRequest), KR_OK);
    const auto& request = *KRHandleBase::Find<KRPrepareBatchPrediction>(hRequest);
    const unsigned int uDose = request.GetEncodedData().mPhases[0]->mVarIDs[3];
    LocalCenteringData centring;
    centring.AddInfo(4.0f, uDose, -1, "", -1, "");
    KRHandleBase::Find<KRProject>(hCopy)->GetProject().AddLocalCenteringData(centring);

    KR_VariableVector hList = nullptr;
    KR_FloatVector hDefaults = nullptr;
    ASSERT_EQ(KR_GetLocalCenteringInfo(hRequest, 2, &hList, &hDefaults), KR_OK) << capi_test::LastError();
    int n = 0;
    ASSERT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
    ASSERT_EQ(n, 1);
    KR_Variable hVariable = nullptr;
    ASSERT_EQ(KR_GetVariableFromVector(hList, 1, &hVariable), KR_OK);
    EXPECT_EQ(KRHandleBase::Find<KRVariable>(hVariable)->GetInfo().GetUniqueID(), uDose);
    float fValue = 0.0f;
    ASSERT_EQ(KR_GetFloatVectorSize(hDefaults, &n), KR_OK);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(KR_GetDataFromFloatVector(hDefaults, 1, &fValue), KR_OK);
    EXPECT_EQ(fValue, 4.0f);
    // The same list object on the next request.
    KR_VariableVector hAgain = nullptr;
    ASSERT_EQ(KR_GetLocalCenteringInfo(hRequest, 2, &hAgain, &hDefaults), KR_OK);
    EXPECT_EQ(hAgain, hList);
    KR_ClearFloatVector(&hDefaults);
    KR_ClearPrepareBatchPrediction(&hRequest);
    KR_CloseProject(&hCopy);
}

// Phase models fitted while the project centres conc locally (1 for every
// row) keep that centre; a new batch whose two phases each get a centre of
// their own for conc is predicted, phase by phase, as the phase model alone
// predicts the same rows with conc moved by the project's centre less the
// phase's, which the project's centre then takes away again: each phase's
// rows are centred with that phase's value. A copy of the project file
// takes the data and the models.
TEST_F(BatchPredict, EachPhaseIsCentredWithItsOwnValues)
{
    const std::string strCopy = (sFolder / "phase_centres.dkp").string();
    fs::copy_file(sPath, strCopy, fs::copy_options::overwrite_existing);
    KR_Project hCopy = nullptr;
    ASSERT_EQ(KR_OpenProject(strCopy.c_str(), nullptr, &hCopy), KR_OK) << capi_test::LastError();
    const unsigned int uConc = Request().GetEncodedData().mPhases[0]->mVarIDs[1];
    constexpr float kProjectCentre = 1.0f;
    LocalCenteringData centring;
    centring.AddInfo(kProjectCentre, uConc, -1, "", -1, "");
    KRHandleBase::Find<KRProject>(hCopy)->GetProject().AddLocalCenteringData(centring);
    std::vector<int> phaseModels;
    ASSERT_EQ(batch_project::BuildGroup(hCopy, 2, batch_project::kComponents, &phaseModels), 0)
        << capi_test::LastError();
    ASSERT_EQ(phaseModels.size(), 2u);
    const int iLevel = batch_project::BuildBatchLevelDataset(hCopy, phaseModels[0], 2, "Theoph BL centred");
    ASSERT_GT(iLevel, 0);
    int iBLM = 0;
    ASSERT_EQ(batch_project::BuildModel(hCopy, {iLevel}, KR_PCA_X, &iBLM), 0) << capi_test::LastError();
    // Opened again, the project knows the new batch-level model as one.
    ASSERT_EQ(KR_Save(hCopy), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_CloseProject(&hCopy), KR_OK);
    ASSERT_EQ(KR_OpenProject(strCopy.c_str(), nullptr, &hCopy), KR_OK) << capi_test::LastError();
    KR_Model hBLM = nullptr;
    ASSERT_EQ(KR_GetModel(hCopy, iBLM, &hBLM), KR_OK) << capi_test::LastError();
    KR_PrepareBatchPrediction hRequest = nullptr;
    ASSERT_EQ(KR_GetPrepareBatchPrediction(hBLM, &hRequest), KR_OK) << capi_test::LastError();

    const std::string strSubject = "S3";
    const float centres[] = {3.0f, -2.0f}; // conc in the phases' rows
    KR_FloatVector hValues = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&hValues, 4), KR_OK);
    for (const int p : {1, 2}) {
        const std::vector<float> rows = SubjectRows(strSubject, std::to_string(p));
        ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(hRequest, p, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
        KR_VariableVector hVariables = nullptr;
        ASSERT_EQ(KR_GetVariablesForBatchPrediction(hRequest, p, &hVariables), KR_OK);
        KR_Variable hFirst = nullptr;
        ASSERT_EQ(KR_GetVariableFromVector(hVariables, 1, &hFirst), KR_OK);
        ASSERT_EQ(KRHandleBase::Find<KRVariable>(hFirst)->GetInfo().GetUniqueID(), uConc);
        for (int i = 1; i <= 4; ++i)
            ASSERT_EQ(KR_SetDataInFloatVector(hValues, i, i == 1 ? centres[p - 1] : 0.0f), KR_OK);
        ASSERT_EQ(KR_SpecifyLocalCentering(hRequest, p, hVariables, hValues), KR_OK) << capi_test::LastError();
    }
    KR_BatchPrediction hBatch = nullptr;
    ASSERT_EQ(KR_GetBatchPrediction(hRequest, &hBatch), KR_OK) << capi_test::LastError();

    for (const int p : {1, 2}) {
        const int iPhaseModel = phaseModels[static_cast<std::size_t>(p - 1)];
        std::vector<float> rows = SubjectRows(strSubject, std::to_string(p));
        for (std::size_t r = 0; r < rows.size(); r += 4)
            rows[r] += kProjectCentre - centres[p - 1];
        KR_Model hPhase = nullptr;
        ASSERT_EQ(KR_GetModel(hCopy, iPhaseModel, &hPhase), KR_OK);
        KR_PreparePrediction hSingle = nullptr;
        ASSERT_EQ(KR_GetPreparePrediction(hPhase, &hSingle), KR_OK);
        ASSERT_EQ(KR_SetQuantitativeDataRaw(hSingle, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
        KR_Prediction hAlone = nullptr, hInBatch = nullptr;
        ASSERT_EQ(KR_GetPrediction(hSingle, &hAlone), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetBatchEvolutionPrediction(hBatch, iPhaseModel, &hInBatch), KR_OK);
        ASSERT_NE(hInBatch, nullptr) << p;
        KR_VectorData hA = nullptr, hB = nullptr;
        ASSERT_EQ(KR_GetTPS(hAlone, nullptr, &hA), KR_OK) << capi_test::LastError();
        ASSERT_EQ(KR_GetTPS(hInBatch, nullptr, &hB), KR_OK) << capi_test::LastError();
        SCOPED_TRACE("phase " + std::to_string(p));
        ExpectRowsNear(batch_project::TableRows(hB), batch_project::TableRows(hA));
        KR_ClearVectorData(&hA);
        KR_ClearVectorData(&hB);
        KR_ClearPrediction(&hAlone);
        KR_ClearPreparePrediction(&hSingle);
    }
    KR_ClearBatchPrediction(&hBatch);
    KR_ClearFloatVector(&hValues);
    KR_ClearPrepareBatchPrediction(&hRequest);
    KR_CloseProject(&hCopy);
}

// The variables a batch-level model needs beyond its phases: the model's
// list of this test gets a batch condition, a phase-iteration condition, a
// generated batch condition and an ordinary variable; a request classifies
// them once (a third request adds nothing), and the conditions' setters
// fill the values that the batch summary rows carry.
TEST_F(BatchPredict, ConditionsAreClassifiedOnceAndReachTheBatchRow)
{
    KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
    KRXProject& core = project.GetProject();
    KRModel* pBLM = KRHandleBase::Find<KRModel>(mhBLM);
    const auto pList = pBLM->GetVariablesForPredict();
    const auto pAliases = std::make_shared<const AliasAccess>(core.GetVariables());
    const struct
    {
        const char* name;
        VariableInfo::EVariableType type;
        const char* expression;
    } added[] = {{"Feed", VariableInfo::BATCH_CONDITION, ""},
                 {"Stirrer", VariableInfo::PHASE_ITERATION_CONDITION, ""},
                 {"FeedSquared", VariableInfo::BATCH_CONDITION, "Feed^2"},
                 {"Room", VariableInfo::REGULAR_VARIABLE, ""}};
    std::vector<unsigned int> ids;
    for (const auto& a : added) {
        auto pInfo =
            std::make_unique<QuantitativeVariableInfo>(a.name, core.GenerateUniqueID(), a.expression, -1, -1, a.type);
        const VariableInfo* pAdded = core.GetVariables().AddVariable(std::move(pInfo), nullptr);
        ids.push_back(pAdded->GetUniqueID());
        pList->GetSharedVariables()->push_back(
            std::make_shared<KRVariable>(pAdded, pAliases, NCIntegralVector<int, -99>(), &project, true, false));
    }
    for (int round = 0; round < 2; ++round) {
        KR_PrepareBatchPrediction hRequest = nullptr;
        ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &hRequest), KR_OK) << capi_test::LastError();
        const auto& r = *KRHandleBase::Find<KRPrepareBatchPrediction>(hRequest);
        ASSERT_EQ(r.GetBatchConditions()->size(), 1u);
        EXPECT_EQ(r.GetBatchConditions()->front()->GetInfo().GetUniqueID(), ids[0]);
        ASSERT_EQ(r.GetPhaseIterationConditions()->size(), 1u);
        EXPECT_EQ(r.GetPhaseIterationConditions()->front()->GetInfo().GetUniqueID(), ids[1]);
        for (const int p : {1, 2}) {
            const KRVariableList& phase = *r.GetVariables(p);
            ASSERT_EQ(phase.size(), 5u) << round; // the ordinary variable joins every phase, once
            EXPECT_EQ(phase.back()->GetInfo().GetUniqueID(), ids[3]);
        }
        KR_ClearPrepareBatchPrediction(&hRequest);
    }
    KR_ClearPrepareBatchPrediction(&mhRequest);
    ASSERT_EQ(KR_GetPrepareBatchPrediction(mhBLM, &mhRequest), KR_OK);

    // Batch conditions: the index rule, the vector forms, texts encoded.
    EXPECT_EQ(KR_SetQuantitativeBatchConditionData(mhRequest, 2, 1.0f), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetQualitativeBatchConditionData(mhRequest, 1, nullptr), KR_E_INVALID_PARAMETER);
    ASSERT_EQ(KR_SetQualitativeBatchConditionData(mhRequest, 1, "7.25"), KR_OK);
    EXPECT_EQ(Request().GetBatchConditionValues()[1], 7.25f);
    KR_StringVector hTexts = nullptr;
    ASSERT_EQ(KR_InitStringVector(&hTexts, 1), KR_OK);
    ASSERT_EQ(KR_SetStringInVector(hTexts, 1, "2.5"), KR_OK);
    ASSERT_EQ(KR_SetQualitativeBatchConditionDataVector(mhRequest, hTexts), KR_OK);
    EXPECT_EQ(Request().GetBatchConditionValues()[1], 2.5f);
    ASSERT_EQ(KR_SetQuantitativeBatchConditionData(mhRequest, 1, 3.5f), KR_OK);
    // Phase-iteration conditions: a single value grows the named phase's
    // matrix to its iteration.
    EXPECT_EQ(KR_SetQuantitativePhaseIterationConditionData(mhRequest, 2, "Elimination", 1, 1.0f),
              KR_E_INVALID_PARAMETER);
    ASSERT_EQ(KR_SetQuantitativePhaseIterationConditionData(mhRequest, 1, "Elimination", 3, 6.0f), KR_OK);
    const NCDataMatrix<float>& conditions = Request().GetEncodedData().mPhases[1]->mConditions;
    ASSERT_EQ(conditions.SizeRows(), 3);
    EXPECT_EQ(conditions[1][1], kMis);
    EXPECT_EQ(conditions[2][1], kMis);
    EXPECT_EQ(conditions[3][1], 6.0f);
    ASSERT_EQ(KR_SetQualitativePhaseIterationConditionData(mhRequest, 1, "Absorption", 1, "4"), KR_OK);
    EXPECT_EQ(Request().GetEncodedData().mPhases[0]->mConditions[1][1], 4.0f);
    KR_ClearStringVector(&hTexts);

    // The batch summary rows: the batch's own batch-level observation with
    // the condition values; data type 0x50, no name, the selection kept.
    KRBatchDatasetComponents components(Request().GetEncodedData().mVarIDs);
    const auto pLevel = std::make_shared<ObservationInfo>(std::vector<std::string>{"$KRBatchT", "KRBatchT", ""},
                                                          project.GetNewTempObservationID());
    auto pBatch = std::make_shared<KRBatchInfo>(BatchInfo("KRBatchT"), pLevel);
    pBatch->SetBatchConditionValues(&Request().GetBatchConditionValues());
    components.mpBatchInfoVector = std::make_shared<BatchInfoVector>();
    components.mpBatchInfoVector->mvecBatches.push_back(pBatch);
    NCIntegralVector<unsigned int, 0u> bcIDs(1);
    bcIDs(1) = ids[0];
    components.mpBatchInfoVector->SetBatchConditionIDs(bcIDs);
    std::vector<std::uint32_t> temp;
    const KRBatchPredictionData data(project.GetSharedProject(), components, {}, {}, &project, &temp);
    EXPECT_EQ(data.GetDataType(), 0x20);
    EXPECT_EQ(data.GetBatchInfoVector().get(), components.mpBatchInfoVector.get());
    const auto pSummary = data.CreateBatchSummaryPredictionData(kBLM, {-1});
    ASSERT_NE(pSummary, nullptr);
    EXPECT_EQ(pSummary->GetDataType(), 0x50);
    EXPECT_EQ(pSummary->GetName(), "");
    EXPECT_EQ(pSummary->GetPhaseIterations(), (std::set<int>{-1}));
    ASSERT_EQ(pSummary->SizeObservations(), 1);
    EXPECT_EQ(pSummary->GetObservationInfo(1), pLevel.get());
    ASSERT_EQ(pSummary->SizeVariables(), 1);
    EXPECT_EQ(pSummary->GetVarID(1), ids[0]);
    EXPECT_EQ(pSummary->GetData(false, nullptr)[1][1], 3.5f);
    EXPECT_TRUE(temp.empty()); // batch rows make no observation of their own

    // The phase-iteration conditions become batch-level variables of the
    // variables' phase-iteration series, which this project lacks: the
    // whole request fails with the reason and leaves no row behind, where
    // the caller's condition values would otherwise be dropped.
    for (const int p : {1, 2}) {
        const std::vector<float> rows = SubjectRows("S3", std::to_string(p));
        std::vector<float> wide;
        for (size_t r = 0; r < rows.size() / 4; ++r) {
            wide.insert(wide.end(), rows.begin() + static_cast<std::ptrdiff_t>(4 * r),
                        rows.begin() + static_cast<std::ptrdiff_t>(4 * r + 4));
            wide.push_back(21.0f);
        }
        ASSERT_EQ(KR_SetQuantitativeBatchDataRaw(mhRequest, p, static_cast<int>(rows.size() / 4), wide.data()), KR_OK);
    }
    ASSERT_LE(core.GetVariables().GetRawPhaseIterationID(), 0);
    const std::size_t nTemporary = core.GetXObservations().SizeTemporaryInfos();
    KR_BatchPrediction hBatch = nullptr;
    EXPECT_EQ(KR_GetBatchPrediction(mhRequest, &hBatch), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError(),
              "The project's variables have no phase-iteration identifiers.:In KR_GetBatchPrediction()");
    EXPECT_EQ(hBatch, nullptr);
    EXPECT_EQ(core.GetXObservations().SizeTemporaryInfos(), nTemporary);
}

// With a phase-iteration series the batch summary data have one row per
// phase run, named after its first row, numbered by the running run; the
// batch conditions repeat, the k-th run of a phase takes row k of that
// phase's conditions (missing beyond them or without any); the rows are
// temporary observations recorded for the batch prediction to release.
TEST_F(BatchPredict, PhaseIterationRowsOnePerRun)
{
    KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
    KRXObservations& observations = project.GetProject().GetXObservations();
    observations.AddSecondaryID("$PhaseIterationID");
    observations.SetRawPhaseIterationID(4);
    const unsigned int uValue = 4001, uCondition = 4002, uRunCondition = 4003;
    NCIntegralVector<unsigned int, 0u> valueID(1);
    valueID(1) = uValue;
    KRBatchDatasetComponents components(valueID);
    const ObservationInfo rows[] = {{std::vector<std::string>{"r1", "B", "Absorption", "1"}, 11u},
                                    {std::vector<std::string>{"r2", "B", "Absorption", "1"}, 12u},
                                    {std::vector<std::string>{"r3", "B", "Absorption", "2"}, 13u},
                                    {std::vector<std::string>{"r4", "B", "Elimination", "1"}, 14u}};
    NCDataVector<float> value(1);
    for (const ObservationInfo& row : rows)
        components.AppendObservation(&row, value);
    auto pBatch = std::make_shared<KRBatchInfo>(
        BatchInfo("B"), std::make_shared<ObservationInfo>(std::vector<std::string>{"$B", "B", "", ""}, 15u));
    NCDataVector<float> conditionValues(1);
    conditionValues(1, 5.0f);
    pBatch->SetBatchConditionValues(&conditionValues);
    components.mpBatchInfoVector = std::make_shared<BatchInfoVector>();
    components.mpBatchInfoVector->mvecBatches.push_back(pBatch);
    NCIntegralVector<unsigned int, 0u> bcIDs(1), picIDs(1);
    bcIDs(1) = uCondition;
    picIDs(1) = uRunCondition;
    components.mpBatchInfoVector->SetBatchConditionIDs(bcIDs);
    NCDataMatrix<float> absorption(2, 1);
    absorption(1, 1, 7.0f);
    absorption(2, 1, 8.0f);
    std::vector<std::uint32_t> temp;
    const KRBatchPredictionData data(project.GetSharedProject(), components, {{"Absorption", absorption}}, picIDs,
                                     &project, &temp);
    // Model 2 (a phase model) names no batch-level phase: every run counts.
    EXPECT_TRUE(PredictionDataSource::BatchLevelPhases(project.GetProject(), 2).empty());
    const auto pSummary = data.CreateBatchSummaryPredictionData(2, {-1});
    ASSERT_NE(pSummary, nullptr);
    EXPECT_EQ(pSummary->GetDataType(), 0x50);
    ASSERT_EQ(pSummary->SizeObservations(), 3);
    ASSERT_EQ(pSummary->SizeVariables(), 2);
    EXPECT_EQ(pSummary->GetVarID(1), uCondition);
    EXPECT_EQ(pSummary->GetVarID(2), uRunCondition);
    const struct
    {
        const char* name;
        const char* phase;
        const char* run;
        float condition;
    } expected[] = {{"$B$Absorption$1", "Absorption", "1", 7.0f},
                    {"$B$Absorption$2", "Absorption", "2", 8.0f},
                    {"$B$Elimination$1", "Elimination", "3", kMis}};
    const NCDataMatrix<float> values = pSummary->GetData(false, nullptr);
    ASSERT_EQ(temp.size(), 3u);
    for (int r = 1; r <= 3; ++r) {
        const auto& e = expected[r - 1];
        const ObservationInfo* pRow = pSummary->GetObservationInfo(r);
        ASSERT_NE(pRow, nullptr);
        EXPECT_EQ(pRow->GetUserID(1), e.name);
        EXPECT_EQ(pRow->GetUserID(2), "B");
        EXPECT_EQ(pRow->GetUserID(3), e.phase);
        EXPECT_EQ(pRow->GetUserID(4), e.run);
        EXPECT_EQ(values[r][1], 5.0f);
        EXPECT_EQ(values[r][2], e.condition) << r;
        EXPECT_EQ(pRow->GetUniqueID(), temp[static_cast<size_t>(r - 1)]);
        EXPECT_EQ(observations.FindVarObsInfo(temp[static_cast<size_t>(r - 1)]), pRow);
    }
    observations.ClearTemporaryInfos(temp);
    project.RemoveTempObservationID(temp);

    // A batch-level model keeps the runs of the phases its batch-level data
    // name (the Theoph dataset names its first variable's phase, the Milk
    // one Lactation); the run numbers count every run.
    const struct
    {
        int model;
        std::set<std::string> phases;
        std::vector<std::string> rows;
    } filters[] = {{kBLM, {"Absorption"}, {"$B$Absorption$1", "$B$Absorption$2"}}, {5, {"Lactation"}, {}}};
    for (const auto& f : filters) {
        EXPECT_EQ(PredictionDataSource::BatchLevelPhases(project.GetProject(), f.model), f.phases);
        std::vector<std::uint32_t> kept;
        const KRBatchPredictionData filtered(project.GetSharedProject(), components, {}, picIDs, &project, &kept);
        const auto pFiltered = filtered.CreateBatchSummaryPredictionData(f.model, {-1});
        ASSERT_NE(pFiltered, nullptr);
        ASSERT_EQ(pFiltered->SizeObservations(), static_cast<int>(f.rows.size())) << f.model;
        for (int r = 1; r <= pFiltered->SizeObservations(); ++r)
            EXPECT_EQ(pFiltered->GetObservationInfo(r)->GetUserID(1), f.rows[static_cast<size_t>(r - 1)]);
        EXPECT_EQ(kept.size(), f.rows.size());
        observations.ClearTemporaryInfos(kept);
        project.RemoveTempObservationID(kept);
    }
}

// The placeholders of a phase model's local-centering defaults: numbered
// from just above the stored identifiers, owned by the caller's list, in no
// observation table.
TEST(BatchPlaceholders, NumberedAboveTheStoredIdentifiersAndOwnedByTheCaller)
{
    std::vector<std::unique_ptr<ObservationInfo>> owner;
    owner.push_back(std::make_unique<ObservationInfo>("kept", 7u));
    const ObservationInfoVector three = KRBEModel::CreateTemporaryObservationInfoVector(3, owner);
    ASSERT_EQ(three.Size(), 3);
    ASSERT_EQ(owner.size(), 4u);
    EXPECT_EQ(owner[0]->GetUniqueID(), 7u);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(three[k]->GetUniqueID(), 3262240001u + static_cast<unsigned int>(k));
        EXPECT_EQ(three[k], owner[static_cast<size_t>(k)].get());
        EXPECT_EQ(three[k]->GetUserID(1), "");
    }
    EXPECT_EQ(KRBEModel::CreateTemporaryObservationInfoVector(0, owner).Size(), 0);
    EXPECT_EQ(owner.size(), 4u);
    EXPECT_THROW(KRBEModel::CreateTemporaryObservationInfoVector(-1, owner), std::length_error);
    EXPECT_EQ(owner.size(), 4u);
}

// A phase model's temporary observation of a new batch: the phase's own
// identifiers and number, in the observation table until removed.
TEST_F(BatchPredict, PhaseModelsTemporaryObservation)
{
    KRBEModel* pPhase = KRBEModel::FromHandle(BEM(3));
    ASSERT_NE(pPhase, nullptr);
    KRXProject& core = pPhase->GetProjectHandle().GetProject();
    const std::uint32_t uFirst = pPhase->CreateTemporaryObsID();
    const std::uint32_t uSecond = pPhase->CreateTemporaryObsID();
    EXPECT_NE(uFirst, uSecond);
    const ObservationInfo* pInfo = core.GetXObservations().FindVarObsInfo(uFirst);
    ASSERT_NE(pInfo, nullptr);
    const std::string strBatch = pInfo->GetUserID(2);
    EXPECT_EQ(strBatch.rfind("KRBatch", 0), 0u);
    EXPECT_EQ(pInfo->GetUserID(1), "Obs1_" + strBatch + "_Elimination");
    EXPECT_EQ(pInfo->GetUserID(3), "Elimination");
    EXPECT_EQ(pInfo->GetObsInteger(), core.GetClassPhaseNumber("Elimination"));
    EXPECT_NE(core.GetXObservations().FindVarObsInfo(uSecond)->GetUserID(2), strBatch);
    core.GetXObservations().ClearTemporaryInfos({uFirst, uSecond});
    EXPECT_EQ(core.GetXObservations().FindVarObsInfo(uFirst), nullptr);
}

// A phase model is a class model of a batch evolution model: the ROC curve
// over its prediction refuses it as a batch evolution model, and the
// misclassification table as a class model. Neither stores a table, and the
// prediction answers its other requests afterwards.
TEST_F(BatchPredict, PhaseModelPredictionsHaveNoClassificationTables)
{
    KR_Model hPhase = BEM(2);
    const std::vector<float> rows = SubjectRows("S3", "1");
    KR_PreparePrediction hSingle = nullptr;
    ASSERT_EQ(KR_GetPreparePrediction(hPhase, &hSingle), KR_OK) << capi_test::LastError();
    ASSERT_EQ(KR_SetQuantitativeDataRaw(hSingle, static_cast<int>(rows.size() / 4), rows.data()), KR_OK);
    KR_Prediction hPrediction = nullptr;
    ASSERT_EQ(KR_GetPrediction(hSingle, &hPrediction), KR_OK) << capi_test::LastError();
    KR_VectorData hTable = nullptr;
    for (const int iYVar : {1, 0}) {
        EXPECT_EQ(KR_GetROC(hPrediction, iYVar, &hTable), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(capi_test::LastError(), "ROC can not be calculated for batch evolution models.:In KR_GetROC()");
        EXPECT_EQ(hTable, nullptr);
    }
    for (const KR_BoolEnum eCombinations : {KR_FALSE, KR_TRUE}) {
        EXPECT_EQ(KR_GetMisClassification(hPrediction, eCombinations, &hTable), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(capi_test::LastError(),
                  "MisClassification is not supported for class models.:In KR_GetMisClassification()");
        EXPECT_EQ(hTable, nullptr);
    }
    ASSERT_EQ(KR_GetTPS(hPrediction, nullptr, &hTable), KR_OK) << capi_test::LastError();
    EXPECT_EQ(batch_project::TableRows(hTable).size(), rows.size() / 4);
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hSingle);
}

// The batch variable importance of a phase is the accessor's table; the
// Y index of a PCA model is not read; the phase bound is the batch-level
// dataset's.
TEST_F(BatchPredict, BatchVIPIsTheAccessorsTable)
{
    KR_VectorData hVIP = nullptr;
    for (const int p : {1, 2}) {
        ASSERT_EQ(KR_GetBatchVIP(mhBLM, 1, -7, p, &hVIP), KR_OK) << capi_test::LastError();
        KRProject& project = *KRHandleBase::Find<KRProject>(mhProject);
        GetProjectData accessor(project.GetProject());
        const auto pTable = accessor.GetBatchVariableImportance(kBLM, 1, nullptr, p);
        // Read transposed: one row per variable.
        const auto rows = batch_project::TableRows(hVIP);
        const NCDataMatrix<float>& m = pTable->mData;
        ASSERT_EQ(rows.size(), static_cast<size_t>(m.SizeColumns()));
        ASSERT_GT(m.SizeColumns(), 0);
        for (int r = 1; r <= m.SizeRows(); ++r)
            for (int c = 1; c <= m.SizeColumns(); ++c)
                EXPECT_EQ(rows[static_cast<size_t>(c - 1)][static_cast<size_t>(r - 1)], m[r][c]);
    }
    const KR_VectorData hKept = hVIP;
    const struct
    {
        int component, phase;
        KR_ErrorCode expected;
    } cases[] = {{0, 1, KR_E_COMPONENT_ZERO_INVALID},
                 {3, 1, KR_E_INVALID_COMPONENT},
                 {-1, 1, KR_E_INVALID_COMPONENT},
                 {1, 0, KR_E_UNKNOWN_EXCEPTION},
                 {1, 3, KR_E_UNKNOWN_EXCEPTION}};
    for (const auto& c : cases) {
        EXPECT_EQ(KR_GetBatchVIP(mhBLM, c.component, 1, c.phase, &hVIP), c.expected) << c.component << c.phase;
        EXPECT_EQ(hVIP, hKept);
    }
    EXPECT_EQ(KR_GetBatchVIP(BEM(2), 1, 1, 1, &hVIP), KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    EXPECT_EQ(KR_GetBatchVIP(mhBLM, 1, 1, 1, nullptr), KR_E_INVALID_PARAMETER);
    KR_ClearVectorData(&hVIP);
}

// The refusals of the batch variable importance keep their order and texts:
// the handle before the slot, the phase (named with the phase count) before
// the slot, and a refused call leaves the slot empty.
TEST_F(BatchPredict, BatchVIPRefusesInItsOrder)
{
    KR_VectorData hVIP = nullptr;
    EXPECT_EQ(KR_GetBatchVIP(BEM(2), 1, 1, 1, nullptr), KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    EXPECT_EQ(KR_GetBatchVIP(nullptr, 1, 1, 1, &hVIP), KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE);
    EXPECT_EQ(KR_GetBatchVIP(mhBLM, 0, 1, 1, nullptr), KR_E_COMPONENT_ZERO_INVALID);
    EXPECT_EQ(KR_GetBatchVIP(mhBLM, 1, 1, 3, nullptr), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError(),
              "The phase index 3 is outside the 2 phases of the batch level model:In KR_GetBatchVIP()");
    EXPECT_EQ(KR_GetBatchVIP(mhBLM, 1, 1, 0, &hVIP), KR_E_UNKNOWN_EXCEPTION);
    EXPECT_EQ(capi_test::LastError(),
              "The phase index 0 is outside the 2 phases of the batch level model:In KR_GetBatchVIP()");
    EXPECT_EQ(hVIP, nullptr);
}
} // namespace
} // namespace kr_test_BatchPredictionTest
