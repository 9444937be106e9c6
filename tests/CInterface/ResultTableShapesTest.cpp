// The one rule of result tables (KRVectorData.h): a row per item, a column
// per result vector, with what the items are for each kind of result: the
// model's observations, its terms (the by-observation tables of the X and Y
// blocks among them), its components, the points of a curve.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ImportedProject.h"
#include "ProjectFileFixture.h"

namespace kr_test_result_table_shapes
{
using capi_test::LastError;

constexpr int kRows = 12, kX = 4, kY = 2, kComponents = 2, kNew = 3;

// kRows observations o1.. of x1..x4, y1, y2; a PLS model of two
// components, a PLS-DA model of the X block (two classes, rows taking
// turns) and predictions of new rows by both.
class ResultTableShapes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capi_test::CaptureMessages();
        capi_test::ImportTable table;
        table.mVariables = {"x1", "x2", "x3", "x4", "y1", "y2"};
        table.mYColumns = {kX + 1, kX + 2};
        for (int r = 1; r <= kRows; ++r) {
            std::vector<float> row;
            for (int c = 0; c < kX; ++c)
                row.push_back(std::sin(0.7f * static_cast<float>(r * (c + 1))) + 0.1f * static_cast<float>(r));
            row.push_back(row[0] - row[1]);
            row.push_back(row[2] + 0.3f * row[3] + 0.01f * static_cast<float>(r));
            table.mRows.push_back(row);
            table.mObservationNames.push_back({'o' + std::to_string(r)});
        }
        mhProject = capi_test::ImportProject(mFolder.Path("shapes.dkp"), table);
        ASSERT_NE(mhProject, nullptr);
        KR_Workset hWorkset = capi_test::NewDefaultWorkset(mhProject);
        const int iPLS = capi_test::StoreModel(hWorkset, KR_PLS);
        ASSERT_EQ(KR_RemoveVariable(hWorkset, 1, -1), KR_OK);
        for (int r = 1; r <= kRows; ++r)
            ASSERT_EQ(KR_SetObservationClass(hWorkset, r, (r - 1) % 2 + 1), KR_OK);
        const int iDA = capi_test::StoreModel(hWorkset, KR_PLS_DA);
        KR_ReleaseWorkset(hWorkset);
        for (const int iModel : {iPLS, iDA}) {
            KR_Model h = nullptr;
            ASSERT_EQ(KR_GetModel(mhProject, iModel, &h), KR_OK);
            for (int a = 1; a <= kComponents; ++a)
                ASSERT_EQ(KR_CalculateNextComponent(h), KR_OK) << LastError();
        }
        ASSERT_EQ(KR_GetModel(mhProject, iPLS, &mhPLS), KR_OK);
        ASSERT_EQ(KR_GetModel(mhProject, iDA, &mhDA), KR_OK);
        Predict(mhPLS, kX + kY, false, mhPLSRequest, mhPLSPrediction);
        Predict(mhDA, kX, true, mhDARequest, mhDAPrediction);
    }
    void TearDown() override
    {
        KR_ClearIntVector(&mhList);
        KR_ClearVectorData(&mhTable);
        KR_ClearPrediction(&mhPLSPrediction);
        KR_ClearPrediction(&mhDAPrediction);
        KR_ClearPreparePrediction(&mhPLSRequest);
        KR_ClearPreparePrediction(&mhDARequest);
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK);
    }
    // kNew new rows of nColumns values, predicted; with bClasses the rows
    // take turns in the two classes.
    static void Predict(KR_Model hModel, int nColumns, bool bClasses, KR_PreparePrediction& rRequest,
                        KR_Prediction& rPrediction)
    {
        ASSERT_EQ(KR_GetPreparePrediction(hModel, &rRequest), KR_OK) << LastError();
        std::vector<float> rows;
        for (int r = 1; r <= kNew; ++r)
            for (int c = 1; c <= nColumns; ++c)
                rows.push_back(std::sin(0.7f * static_cast<float>(r * c)) + 0.1f * static_cast<float>(r) + 0.05f);
        ASSERT_EQ(KR_SetQuantitativeDataRaw(rRequest, kNew, rows.data()), KR_OK) << LastError();
        for (int r = 1; bClasses && r <= kNew; ++r)
            ASSERT_EQ(KR_SetPredictClass(rRequest, r, (r - 1) % 2 + 1), KR_OK);
        ASSERT_EQ(KR_GetPrediction(rRequest, &rPrediction), KR_OK) << LastError();
    }
    // A list of observations (1-based).
    KR_IntVector* Listed(std::vector<int> observations)
    {
        KR_ClearIntVector(&mhList);
        EXPECT_EQ(KR_InitIntVector(&mhList, static_cast<int>(observations.size())), KR_OK);
        for (std::size_t i = 0; i < observations.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(mhList, static_cast<int>(i) + 1, observations[i]), KR_OK);
        return &mhList;
    }

    capi_test::TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KR_Model mhPLS = nullptr, mhDA = nullptr;
    KR_PreparePrediction mhPLSRequest = nullptr, mhDARequest = nullptr;
    KR_Prediction mhPLSPrediction = nullptr, mhDAPrediction = nullptr;
    KR_IntVector mhList = nullptr;
    KR_VectorData mhTable = nullptr;
};

TEST_F(ResultTableShapes, ARowPerItemAndAColumnPerResultVector)
{
    const auto U = KR_Unscaled_Default;
    const auto B = KR_Backtransformed_Default;
    const auto R = KR_Reconstruct_Default;
    struct Case
    {
        const char* szWhat;
        std::function<KR_ErrorCode()> get;
        std::size_t nRows, nColumns;
        std::string strFirstRow, strFirstColumn; // the names of row 1 and column 1 ("" not checked)
    };
    const std::vector<Case> cases = {
        // Items the model's observations.
        {"T", [&] { return KR_GetT(mhPLS, nullptr, &mhTable); }, kRows, kComponents, "o1", "M1.t[1]"},
        {"YVar", [&] { return KR_GetYVar(mhPLS, nullptr, U, B, &mhTable); }, kRows, kY, "o1", "M1.YVar(y1)"},
        {"XVar", [&] { return KR_GetXVar(mhPLS, U, B, nullptr, &mhTable); }, kRows, kX, "o1", "M1.XVar(x1)"},
        {"CVGroups", [&] { return KR_GetCVGroups(mhPLS, &mhTable); }, kRows, 1, "o1", "M1.CVGroups"},
        // Items the terms: the by-observation tables have a column per
        // listed observation.
        {"YObs",
         [&] {
             return KR_GetYObs(mhPLS, U, B, Listed({2, 5, 7}), &mhTable);
         },
         kY, 3, "y1", "M1.YObs(o2)"},
        {"XObs",
         [&] {
             return KR_GetXObs(mhPLS, U, B, Listed({2, 5, 7}), R, &mhTable);
         },
         kX, 3, "x1", "M1.XObs(o2)"},
        {"P", [&] { return KR_GetP(mhPLS, nullptr, R, &mhTable); }, kX, kComponents, "x1", "M1.p[1]"},
        {"R2VY", [&] { return KR_GetR2VY(mhPLS, nullptr, &mhTable); }, kY, kComponents, "y1", "M1.R2VY[1]"},
        // Items the components.
        {"Iterations", [&] { return KR_GetIterations(mhPLS, &mhTable); }, kComponents, 1, "Comp[1]", "M1.Iter"},
        {"S2X", [&] { return KR_GetS2X(mhPLS, &mhTable); }, kComponents + 1, 1, "Comp[0]", "M1.S2X"},
        // A prediction: the same rule over its rows.
        {"TPS", [&] { return KR_GetTPS(mhPLSPrediction, nullptr, &mhTable); }, kNew, kComponents, "", "M1.tPS[1]"},
        {"XObsResPS", [&] { return KR_GetXObsResPS(mhPLSPrediction, kComponents, U, B, Listed({2}), R, &mhTable); }, kX,
         1, "x1", ""},
        // Items the points of the curve, vectors FPR, TPR and Threshold.
        {"ROC", [&] { return KR_GetROC(mhDAPrediction, 1, &mhTable); }, 0, 3, "", "FPR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ASSERT_EQ(c.get(), KR_OK) << LastError();
        const capi_test::TableView view = capi_test::ReadTable(mhTable);
        if (c.nRows > 0) {
            EXPECT_EQ(view.mValues.size(), c.nRows);
        } else {
            EXPECT_GE(view.mValues.size(), 2u);
        }
        ASSERT_FALSE(view.mValues.empty());
        EXPECT_EQ(view.mValues[0].size(), c.nColumns);
        EXPECT_EQ(view.mRowNames.size(), view.mValues.size());
        ASSERT_EQ(view.mColumnNames.size(), c.nColumns);
        if (!c.strFirstRow.empty()) {
            EXPECT_EQ(view.mRowNames[0], c.strFirstRow);
        }
        if (!c.strFirstColumn.empty()) {
            EXPECT_EQ(view.mColumnNames[0], c.strFirstColumn);
        }
    }
    // The curve's vectors, in their order.
    ASSERT_EQ(KR_GetROC(mhDAPrediction, 1, &mhTable), KR_OK);
    EXPECT_EQ(capi_test::ReadTable(mhTable).mColumnNames, (std::vector<std::string>{"FPR", "TPR", "Threshold"}));
}
} // namespace kr_test_result_table_shapes
