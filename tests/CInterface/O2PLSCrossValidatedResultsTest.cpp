// The cross-validated scores and the VIP of an O2PLS model with components
// from PCA of the residuals on both sides, through KR_GetTocv, KR_GetUocv
// and the VIP functions, on scikit-learn's linnerud data (three X and three
// Y variables). Two models of one workset: one with a predictive, an
// X-orthogonal and a Y-orthogonal component, and the same fit with one
// residual-PCA component added on each side. The values are held to
// identities that hold exactly: a left-out score is the score the round
// that left the observation out gave it; the residual-PCA components leave
// the fit proper and the VIP unchanged; the squared VIP values of every kind
// add up to the number of X terms, for the model and for each round's
// sub-model; observed less cross-validated predicted Y is the error, whose
// standard deviation is the formula's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ReferenceRows.h"
#include "handles/KRHandleBase.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/model/O2PLSModel.h"

namespace kr_test_O2PLSCrossValidatedResultsTest
{
using namespace capi_test;

namespace
{
// An O2PLS model of linnerud fitted with one predictive, one X-orthogonal
// and one Y-orthogonal component and nPCA residual-PCA components on each
// side; its number, or -1.
int AddO2PLS(KRXProject& project, int nPCA)
{
    const int iModel = AddFittedModel(project, {1}, ModelTypeE::O2PLS, 0, "linnerud");
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(project.GetModel(iModel));
    EXPECT_NE(pModel, nullptr);
    if (!pModel)
        return -1;
    EXPECT_TRUE(pModel->TryFit(nullptr, 1, 1, 1, nPCA, nPCA));
    project.ComponentsChanged(iModel);
    return iModel;
}

class O2PLSCrossValidated : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mpProject = std::make_unique<OpenProject>(mFolder, "o2pls.kdp", [&](KRXProject& p) {
            DataSetSpec spec = ReadSpec("linnerud.csv", "linnerud", 20, -1);
            spec.mYColumns = {3, 4, 5};
            AddDataSet(p, 1, spec);
            miPlain = AddO2PLS(p, 0);
            miPCA = AddO2PLS(p, 1);
        });
        mhPlain = mpProject->Model(miPlain);
        mhPCA = mpProject->Model(miPCA);
    }
    void TearDown() override { KR_ClearVectorData(&mhTable); }

    static std::shared_ptr<const NCO2PLSModel> Core(KR_Model h)
    {
        return std::dynamic_pointer_cast<const NCO2PLSModel>(KRHandleBase::Find<KRModel>(h)->GetModel());
    }
    TableView Read(KR_ErrorCode eCode)
    {
        EXPECT_EQ(eCode, KR_OK) << LastError();
        return ReadTable(mhTable);
    }

    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    int miPlain = -1, miPCA = -1;
    KR_Model mhPlain = nullptr, mhPCA = nullptr;
    KR_VectorData mhTable = nullptr;
};

// The column of the table's vector j (0-based).
std::vector<float> Vector(const TableView& t, std::size_t j)
{
    std::vector<float> v;
    for (const auto& row : t.mValues)
        v.push_back(row.at(j));
    return v;
}
} // namespace

TEST_F(O2PLSCrossValidated, LeftOutScoresOfEveryOrthogonalComponentMatchTheirNamesAndRounds)
{
    const auto pPCA = Core(mhPCA), pPlain = Core(mhPlain);
    ASSERT_NE(pPCA, nullptr);
    ASSERT_NE(pPlain, nullptr);
    ASSERT_EQ(pPCA->GetNumXResidualPCAComponents(), 1);
    ASSERT_EQ(pPCA->GetNumYResidualPCAComponents(), 1);
    ASSERT_EQ(pPCA->GetXSideOrthogonalComponents(), 2);
    ASSERT_EQ(pPCA->GetYSideOrthogonalComponents(), 2);
    ASSERT_GT(pPCA->GetCVRounds(), 0);
    const NCIntegralVector<int, -99> groups = pPCA->GetObservationCVGroupsVector();

    struct Side
    {
        const char* szLabel;
        std::function<KR_ErrorCode(KR_Model, KR_VectorData*)> read;
        std::function<std::shared_ptr<const NCDataMatrix<float>>(const NCO2PLSModel&, int)> rounds;
    };
    const std::vector<Side> sides{
        {"tocv", [](KR_Model h, KR_VectorData* p) { return KR_GetTocv(h, nullptr, p); },
         [](const NCO2PLSModel& m, int j) { return m.GetToCVSet(j); }},
        {"uocv", [](KR_Model h, KR_VectorData* p) { return KR_GetUocv(h, nullptr, p); },
         [](const NCO2PLSModel& m, int j) { return m.GetUoCVSet(j); }},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.szLabel);
        const TableView t = Read(side.read(mhPCA, &mhTable));
        // Both orthogonal components, the fit's and the residual PCA's.
        ASSERT_EQ(t.mColumnNames.size(), 2u);
        ASSERT_EQ(t.mValues.size(), 20u);
        for (int j = 1; j <= 2; ++j) {
            EXPECT_EQ(t.mColumnNames[static_cast<std::size_t>(j - 1)],
                      'M' + std::to_string(miPCA) + "." + side.szLabel + "[" + std::to_string(j) + "]");
            const auto pRounds = side.rounds(*pPCA, j);
            ASSERT_NE(pRounds, nullptr);
            int nPresent = 0;
            for (int i = 1; i <= 20; ++i) {
                const int g = groups[i];
                ASSERT_GE(g, 0);
                const float fExpected = (*pRounds)[g + 1][i];
                EXPECT_EQ(t.mValues[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)], fExpected)
                    << "component " << j << " observation " << i;
                nPresent += fExpected != -99.0f;
            }
            EXPECT_EQ(nPresent, 20) << "component " << j;
        }
        // The fit proper's component is the model's without residual PCA.
        const TableView plain = Read(side.read(mhPlain, &mhTable));
        ASSERT_EQ(plain.mColumnNames.size(), 1u);
        EXPECT_EQ(Vector(plain, 0), Vector(t, 0));
    }
}

TEST_F(O2PLSCrossValidated, VIPIgnoresTheResidualPCAAndItsSquaresAddUpToTheTerms)
{
    constexpr double K = 3.0;
    const auto squares = [](const std::vector<float>& v) {
        double s = 0;
        for (const float f : v) {
            EXPECT_NE(f, -99.0f);
            s += static_cast<double>(f) * f;
        }
        return s;
    };
    struct Kind
    {
        const char* szWhat;
        std::function<KR_ErrorCode(KR_Model, KR_VectorData*)> read;
    };
    const std::vector<Kind> kinds{
        {"total", [](KR_Model h, KR_VectorData* p) { return KR_GetVIP(h, nullptr, KR_Reconstruct_Default, p); }},
        {"predictive", [](KR_Model h, KR_VectorData* p) { return KR_GetVIPPredictive(h, KR_Reconstruct_Default, p); }},
        {"orthogonal", [](KR_Model h, KR_VectorData* p) { return KR_GetVIPOrthogonal(h, KR_Reconstruct_Default, p); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.szWhat);
        const TableView withPCA = Read(kind.read(mhPCA, &mhTable));
        const TableView plain = Read(kind.read(mhPlain, &mhTable));
        ASSERT_EQ(withPCA.mValues.size(), 3u);
        ASSERT_EQ(withPCA.mColumnNames.size(), 1u);
        const std::vector<float> v = Vector(withPCA, 0);
        EXPECT_EQ(v, Vector(plain, 0));
        EXPECT_NEAR(squares(v), K, 1e-5 * K);
    }
    // Every round's total VIP, from that round's loadings and sums of
    // squares, has the same sum of squares.
    const NCDataMatrix<float> rounds = Core(mhPCA)->GetVIPTotCVSet(TriState::No);
    ASSERT_EQ(rounds.SizeRows(), Core(mhPCA)->GetCVRounds());
    ASSERT_EQ(rounds.SizeColumns(), 3);
    for (int r = 1; r <= rounds.SizeRows(); ++r) {
        std::vector<float> row;
        for (int k = 1; k <= 3; ++k)
            row.push_back(rounds[r][k]);
        EXPECT_NEAR(squares(row), K, 1e-5 * K) << "round " << r;
    }
    const NCDataMatrix<float> plainRounds = Core(mhPlain)->GetVIPTotCVSet(TriState::No);
    ASSERT_EQ(plainRounds.SizeRows(), rounds.SizeRows());
    for (int r = 1; r <= rounds.SizeRows(); ++r)
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(plainRounds[r][k], rounds[r][k]) << r << " " << k;
}
// The cross-validated predictions of Y: observed less predicted is the
// error, the standard deviation of the errors per Y term is
// sqrt(sum (e - mean)^2 / (N - missing - 1)), and the residual-PCA
// components change neither.
TEST_F(O2PLSCrossValidated, CrossValidatedPredictionsErrorsAndTheirDeviation)
{
    const int A = 1;
    const TableView observed =
        Read(KR_GetYObs(mhPCA, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &mhTable));
    const TableView predicted = Read(KR_GetYPredCV(mhPCA, A, nullptr, &mhTable));
    const TableView errors = Read(KR_GetYPredCVErr(mhPCA, A, nullptr, &mhTable));
    const TableView deviations = Read(KR_GetYPredCVErrSE(mhPCA, nullptr, &mhTable));
    const TableView plain = Read(KR_GetYPredCV(mhPlain, A, nullptr, &mhTable));
    // The observed Y as the X block's tables: a row per Y term.
    ASSERT_EQ(observed.mValues.size(), 3u);
    ASSERT_EQ(predicted.mValues.size(), 20u);
    ASSERT_EQ(errors.mValues.size(), 20u);
    ASSERT_EQ(plain.mValues.size(), 20u);
    ASSERT_EQ(predicted.mColumnNames.size(), 3u);
    // A row per component (the OPLS family fills the last), a column per
    // Y term.
    ASSERT_EQ(deviations.mValues.size(), static_cast<std::size_t>(A));
    for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(predicted.mColumnNames[m]);
        double sum = 0, ss = 0;
        for (std::size_t i = 0; i < 20; ++i) {
            const double y = observed.mValues[m].at(i), p = predicted.mValues[i][m], e = errors.mValues[i].at(m);
            ASSERT_NE(p, -99.0);
            EXPECT_NEAR(e, y - p, 1e-5 * (1.0 + std::fabs(y))) << "observation " << i + 1;
            EXPECT_NEAR(plain.mValues[i][m], p, 1e-5 * (1.0 + std::fabs(p))) << "observation " << i + 1;
            sum += e;
        }
        const double mean = sum / 20.0;
        for (std::size_t i = 0; i < 20; ++i)
            ss += (errors.mValues[i][m] - mean) * (errors.mValues[i][m] - mean);
        const double sd = std::sqrt(ss / (20.0 - 0.0 - 1.0));
        EXPECT_NEAR(deviations.mValues.back().at(m), sd, 1e-5 * sd);
    }
}
} // namespace kr_test_O2PLSCrossValidatedResultsTest
