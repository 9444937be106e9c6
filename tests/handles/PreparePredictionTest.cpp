#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <tuple>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/mat/STRVEC.h"
#include "nc/util/NCError.h"

#include "HandleTestSupport.h"
#include "ThrownError.h"

using namespace HandleTest;

namespace
{
// A model on three variables: v1, q (qualitative: low, mid, high) and v3.
class PreparePredictionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NCVariables& variables = t.mpProject->GetVariables();
        muFirst = t.AddVariables(1).front();
        muQual = t.mpProject->GenerateUniqueID();
        variables.AddVariable(std::make_unique<QualitativeVariableInfo>(
                                  "q", muQual, NCStringVector(std::vector<std::string>{"low", "mid", "high"}), ""),
                              nullptr);
        muThird = t.mpProject->GenerateUniqueID();
        variables.AddVariable(
            std::make_unique<QuantitativeVariableInfo>("v3", muThird, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
            nullptr);
        mpModel = t.ModelHandle(1);
        for (const unsigned int u : {muFirst, muQual, muThird})
            TestProject::Stub(mpModel).mXTerms.AppendTerm(ColumnTerm(NCUIntVector{u}, TermLagInfoVector(), nullptr));
        ASSERT_EQ(mpModel->GetPreparePrediction(&mpPrepare), 0);
    }

    const NCDataMatrix<float>& Values() const { return mpPrepare->GetEncodedData().mValues; }
    const KRVariable* Variable(int k) const
    {
        return mpPrepare->GetVariables()->GetVariables()[static_cast<std::size_t>(k - 1)].get();
    }

    TestProject t;
    unsigned int muFirst = 0;
    unsigned int muQual = 0;
    unsigned int muThird = 0;
    KRModel* mpModel = nullptr;
    KRPreparePrediction* mpPrepare = nullptr;
};
} // namespace

TEST_F(PreparePredictionTest, FreshObjectHoldsOneMissingRow)
{
    const KREncodedDataMatrix& data = mpPrepare->GetEncodedData();
    ASSERT_EQ(data.mVarIDs.Size(), 3);
    EXPECT_EQ(data.mVarIDs[2], muQual);
    EXPECT_EQ(data.mVarInfos[1]->GetUniqueID(), muQual);
    EXPECT_EQ(Values().SizeRows(), 1);
    EXPECT_EQ(Values().SizeColumns(), 3);
    EXPECT_EQ(Values().GetNumMisVal(), 3);
    EXPECT_TRUE(data.mLagData.empty());
    EXPECT_TRUE(data.mClasses.empty());
}

TEST_F(PreparePredictionTest, SingleCellsGrowTheMatrixAndNeverShrinkIt)
{
    EXPECT_EQ(mpPrepare->SetQuantitativeData(3, 3, 7.5f), 0);
    ASSERT_EQ(Values().SizeRows(), 3);
    EXPECT_EQ(Values().GetNumMisVal(), 8);
    EXPECT_EQ(Values()[3][3], 7.5f);
    EXPECT_EQ(mpPrepare->SetQualitativeData(2, 2, "HIGH"), 0);
    EXPECT_EQ(Values()[2][2], 3.0f);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(1, 1, 1.0f), 0);
    EXPECT_EQ(Values().SizeRows(), 3);
}

// Every refused call changes nothing and gives the same code again. A row
// is out of range only below 1: a row the table cannot grow to (here more
// cells than a matrix counts) fails as an allocation does, before anything
// changes.
TEST_F(PreparePredictionTest, RefusedCellsChangeNothing)
{
    const std::vector<std::tuple<int, int, int>> cases{
        {0, 1, KR_E_INVALID_INDEX},  {1, 0, KR_E_INVALID_INDEX},         {1, 4, KR_E_INVALID_INDEX},
        {-5, 2, KR_E_INVALID_INDEX}, {INT32_MAX, 0, KR_E_INVALID_INDEX}, {INT32_MAX, 4, KR_E_INVALID_INDEX}};
    for (const auto& [iRow, iColumn, iCode] : cases) {
        for (int iRepeat = 0; iRepeat < 2; ++iRepeat) {
            EXPECT_EQ(mpPrepare->SetQuantitativeData(iRow, iColumn, 1.0f), iCode) << iRow << "," << iColumn;
            EXPECT_EQ(mpPrepare->SetQualitativeData(iRow, iColumn, "mid"), iCode) << iRow << "," << iColumn;
        }
        EXPECT_EQ(Values().SizeRows(), 1);
        EXPECT_EQ(Values().GetNumMisVal(), 3);
    }
    const std::string strTooLarge = "A matrix of 2147483647 x 3 values is larger than the largest matrix "
                                    "(2147483647 values).";
    for (int iRepeat = 0; iRepeat < 2; ++iRepeat) {
        EXPECT_EQ(ThrownText<NCError>([&] { mpPrepare->SetQuantitativeData(INT32_MAX, 1, 1.0f); }), strTooLarge);
        EXPECT_EQ(ThrownText<NCError>([&] { mpPrepare->SetQualitativeData(INT32_MAX, 1, "mid"); }), strTooLarge);
        EXPECT_EQ(Values().SizeRows(), 1);
        EXPECT_EQ(Values().GetNumMisVal(), 3);
    }
    EXPECT_EQ(mpPrepare->SetQualitativeData(1, 2, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(Values().GetNumMisVal(), 3);
}

TEST_F(PreparePredictionTest, QualitativeValuesOutsideTheSettingsAreMissing)
{
    // Values are tested, not rounded; texts are encoded without the test.
    const std::vector<std::pair<float, float>> numbers{{0.5f, -99.0f}, {2.99995f, 2.99995f}, {3.0f, 3.0f},
                                                       {4.0f, -99.0f}, {-1.0f, -99.0f},      {1.0f, 1.0f}};
    for (const auto& [fIn, fStored] : numbers) {
        ASSERT_EQ(mpPrepare->SetQuantitativeData(1, 2, fIn), 0);
        EXPECT_EQ(Values()[1][2], fStored) << fIn;
    }
    const std::vector<std::pair<const char*, float>> texts{{" ", -99.0f}, {"Mid", 2.0f}, {"unknown", FLT_MAX}};
    for (const auto& [szIn, fStored] : texts) {
        ASSERT_EQ(mpPrepare->SetQualitativeData(1, 2, szIn), 0);
        EXPECT_EQ(Values()[1][2], fStored) << szIn;
    }
    // A quantitative column keeps every value.
    ASSERT_EQ(mpPrepare->SetQuantitativeData(1, 1, 4.0f), 0);
    EXPECT_EQ(Values()[1][1], 4.0f);
}

TEST_F(PreparePredictionTest, ArrayReplacesTheRows)
{
    const float values[] = {1, 2, 3, 4, 0.5f, 6};
    EXPECT_EQ(mpPrepare->SetQuantitativeData(5, 1, 9.0f), 0);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(values, 2), 0);
    ASSERT_EQ(Values().SizeRows(), 2);
    EXPECT_EQ(Values()[1][3], 3.0f);
    EXPECT_EQ(Values()[2][1], 4.0f);
    EXPECT_EQ(Values()[2][2], -99.0f); // 0.5 is no setting of q
    // The row count is judged before the array is looked at.
    EXPECT_EQ(mpPrepare->SetQuantitativeData(nullptr, 0), KR_E_INVALID_INDEX);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(values, 0), KR_E_INVALID_INDEX);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(nullptr, 1), KR_E_INVALID_PARAMETER);
    // A row count the table cannot be formed with fails before the array is
    // read, and leaves the rows as they were.
    EXPECT_EQ(ThrownText<NCError>([&] { mpPrepare->SetQuantitativeData(values, INT32_MAX); }),
              "A matrix of 2147483647 x 3 values is larger than the largest matrix (2147483647 values).");
    EXPECT_EQ(Values().SizeRows(), 2);
    EXPECT_EQ(Values()[1][3], 3.0f);
}

// A matrix of another width used to be taken over and read with the model's
// column count; one without rows empties the request.
TEST_F(PreparePredictionTest, FloatMatrixMustHaveOneColumnPerVariable)
{
    KRFloatMatrix wrong(2, 4);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(&wrong), KR_E_INVALID_INDEX);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(static_cast<const KRFloatMatrix*>(nullptr)), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(Values().SizeRows(), 1);
    // A matrix without rows holds no value under any variable, whatever its
    // width: the request keeps its columns and has no rows.
    for (const int nColumns : {0, 3, 5}) {
        KRFloatMatrix empty(0, nColumns);
        EXPECT_EQ(mpPrepare->SetQuantitativeData(&empty), 0) << nColumns;
        EXPECT_EQ(Values().SizeRows(), 0);
        EXPECT_EQ(Values().SizeColumns(), 3);
    }
    KRFloatMatrix right(4, 3);
    (*right.mpMatrix)(4, 2, 7.0f);
    EXPECT_EQ(mpPrepare->SetQuantitativeData(&right), 0);
    ASSERT_EQ(Values().SizeRows(), 4);
    // Taken over whole, untested.
    EXPECT_EQ(Values()[4][2], 7.0f);
}

TEST_F(PreparePredictionTest, StringMatrixIsEncodedByColumn)
{
    KRStringMatrix good(
        std::make_unique<KRStringMatrix::Rows>(KRStringMatrix::Rows{{"1.5", "low", "x"}, {"", "HIGH", "2"}}));
    EXPECT_EQ(mpPrepare->SetQualitativeData(&good), 0);
    ASSERT_EQ(Values().SizeRows(), 2);
    EXPECT_EQ(Values()[1][1], 1.5f);
    EXPECT_EQ(Values()[1][2], 1.0f);
    EXPECT_EQ(Values()[1][3], -99.0f);
    EXPECT_EQ(Values()[2][2], 3.0f);
    EXPECT_EQ(Values()[2][3], 2.0f);
    KRStringMatrix shortRow(std::make_unique<KRStringMatrix::Rows>(KRStringMatrix::Rows{{"1", "low", "2"}, {"1"}}));
    KRStringMatrix none(std::make_unique<KRStringMatrix::Rows>());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(mpPrepare->SetQualitativeData(&shortRow), KR_E_INVALID_INDEX);
        EXPECT_EQ(mpPrepare->SetQualitativeData(&none), KR_E_INVALID_INDEX);
    }
    EXPECT_EQ(Values().SizeRows(), 2);
    EXPECT_EQ(Values()[2][3], 2.0f);
}

TEST_F(PreparePredictionTest, LagsAndClasses)
{
    EXPECT_EQ(mpPrepare->SetQuantitativeLagData(Variable(2), 2, 5.0f), 0);
    EXPECT_EQ(mpPrepare->SetQuantitativeLagData(Variable(2), 3, 2.0f), 0);
    EXPECT_EQ(mpPrepare->SetQualitativeLagData(Variable(2), 1, "mid"), 0);
    EXPECT_EQ(mpPrepare->SetQuantitativeLagData(Variable(1), -1, 5.0f), 0);
    const auto& lags = mpPrepare->GetEncodedData().mLagData;
    EXPECT_EQ(lags.at(muQual), (std::map<int, float>{{1, 2.0f}, {2, -99.0f}, {3, 2.0f}}));
    EXPECT_EQ(lags.at(muFirst), (std::map<int, float>{{-1, 5.0f}}));
    // Any lag is kept; only a missing variable or text is refused.
    EXPECT_EQ(mpPrepare->SetQuantitativeLagData(Variable(1), 10001, 1.0f), 0);
    EXPECT_EQ(mpPrepare->SetQualitativeLagData(Variable(1), INT32_MAX, "1"), 0);
    EXPECT_EQ(mpPrepare->SetQuantitativeLagData(Variable(1), INT32_MIN, 4.0f), 0);
    EXPECT_EQ(lags.at(muFirst),
              (std::map<int, float>{{INT32_MIN, 4.0f}, {-1, 5.0f}, {10001, 1.0f}, {INT32_MAX, 1.0f}}));
    EXPECT_EQ(mpPrepare->SetQuantitativeLagData(nullptr, 1, 1.0f), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(mpPrepare->SetQualitativeLagData(Variable(1), 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(lags.size(), 2u);
    EXPECT_EQ(mpPrepare->SetClass(7, 2), 0);
    EXPECT_EQ(mpPrepare->SetClass(7, 3), 0);
    EXPECT_EQ(mpPrepare->GetEncodedData().mClasses, (std::map<int, int>{{7, 3}}));
}
