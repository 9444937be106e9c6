// Results of models fitted on wavelet-compressed gasoline spectra, rebuilt
// on the spectral variables: loadings as the inverse transform of the
// zero-filled coefficients (pywt's synthesis columns), VIP from the rebuilt
// weights, column labels of the same length as the values, the model's own
// setting for the default switch, and prediction-set rows through two
// filters in the model's order.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <list>
#include <locale>
#include <sstream>
#include <string>

#include "submodules/nc-lib/nc/project/GasolineChain.h"
#include "submodules/nc-lib/nc/project/GasolineProject.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/ProjectData.h"
#include "nc/project/ProjectOptions.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/NCError.h"

namespace
{
using namespace ProjectTest;
using namespace GasolineFixture;

constexpr int kComponents = 2;

// The synthesis columns of the db2 transform of 401 values padded to 512
// at the kept coefficient positions (numpy and pywt).
struct Synthesis
{
    std::vector<int> mKept;
    std::vector<std::vector<double>> mColumns; // one row per spectral variable

    Synthesis()
    {
        std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/project/wavelet_synthesis.txt");
        std::string tag;
        int nRows = 0, nKept = 0;
        in >> tag >> nRows >> nKept;
        mKept.resize(static_cast<size_t>(nKept));
        for (int& k : mKept)
            in >> k;
        mColumns.assign(static_cast<size_t>(nRows), std::vector<double>(static_cast<size_t>(nKept)));
        for (auto& row : mColumns)
            for (double& v : row)
                in >> v;
    }
};

// Wavelet compressions of column ranges of the first 50 gasoline rows
// written as datasets.
struct WaveletGasoline : GasolineProject
{
    WaveletGasoline() { RegisterBuiltInModelClasses({ModelTypeE::PLS}); }

    // Columns iFirst..iLast compressed by the default wavelet (db2, mean
    // detrending, padding) keeping the coefficients at the positions given,
    // written as a dataset; its number.
    int Compress(const std::string& strName, int iFirst, int iLast, const std::vector<int>& kept,
                 std::shared_ptr<WCSModel>* ppWCS)
    {
        return GasolineChain::WriteCompressed(mpProject, strName, iFirst, iLast, kept, kFitted, ppWCS);
    }

    // All columns compressed keeping the synthesis' coefficients; the
    // dataset's number.
    int CompressKept(const Synthesis& s)
    {
        std::shared_ptr<WCSModel> pWCS;
        return Compress("wcs", 1, kCols, s.mKept, &pWCS);
    }

    std::shared_ptr<const PredictiveModel> Model() const
    {
        const auto pModel = std::dynamic_pointer_cast<const ProjectionModel>(mpProject->GetModel(1));
        return pModel ? pModel->GetPredictiveModel() : nullptr;
    }
};

std::vector<std::string> Names(const ColumnIDs& columns)
{
    std::vector<std::string> out;
    for (int k = 1; k <= columns.Size(); ++k)
        out.push_back(columns.GetName(k, 1));
    return out;
}
} // namespace

TEST(WaveletResults, LoadingsAndVIPOfAModelOnCoefficientsRebuiltOnTheSpectrum)
{
    WaveletGasoline g;
    const Synthesis s;
    ASSERT_EQ(s.mColumns.size(), static_cast<size_t>(kCols));
    const int K = static_cast<int>(s.mKept.size());
    std::shared_ptr<WCSModel> pWCS;
    const int iFiltered = g.Compress("wcs", 1, kCols, s.mKept, &pWCS);
    ASSERT_EQ(iFiltered, 2);
    ASSERT_EQ(GasolineChain::FitModel(*g.mpProject, iFiltered, 1, K, g.muOctane, kFitted, kComponents), "");
    const auto pModel = g.Model();
    ASSERT_NE(pModel, nullptr);
    const ProjectionModel& projection = pModel->GetProjectionPart();
    ASSERT_EQ(projection.GetWaveletFilterIDs().size(), 1u);

    const GetProjectData data(*g.mpProject);
    const auto plain = data.GetP(1, nullptr, TriState::No);
    ASSERT_EQ(plain->mData.SizeColumns(), K);
    ASSERT_EQ(plain->mColumnIDs.Size(), K);
    const auto rebuilt = data.GetP(1, nullptr, TriState::Yes);
    ASSERT_EQ(rebuilt->mData.SizeRows(), kComponents);
    ASSERT_EQ(rebuilt->mData.SizeColumns(), kCols);
    ASSERT_EQ(rebuilt->mColumnIDs.Size(), kCols);

    // The loadings divided by the term weights of the scaling, then the
    // synthesis of the zero-filled coefficients.
    const NCDataVector<float> weights = projection.GetXScalingWeights(TriState::No);
    ASSERT_EQ(weights.Size(), K);
    for (int a = 1; a <= kComponents; ++a)
        for (int v = 1; v <= kCols; ++v) {
            double expected = 0.0;
            for (int j = 1; j <= K; ++j)
                expected += s.mColumns[static_cast<size_t>(v - 1)][static_cast<size_t>(j - 1)] * plain->mData[a][j] /
                            weights[j];
            ASSERT_NEAR(rebuilt->mData[a][v], expected, 1e-5 * (1.0 + std::abs(expected))) << a << "," << v;
        }
    // The labels are the spectral variables the filter kept copies of, in order.
    const auto* pOriginal = pWCS->GetWCSOriginalVarVec(true);
    ASSERT_NE(pOriginal, nullptr);
    ASSERT_EQ(pOriginal->Size(), kCols);
    const std::vector<std::string> names = Names(rebuilt->mColumnIDs);
    EXPECT_EQ(names.front(), "$nm900");
    EXPECT_EQ(names.back(), "$nm1700");

    // The default follows the model's setting (on in new options).
    const auto byDefault = data.GetP(1, nullptr, TriState::Default);
    ASSERT_EQ(byDefault->mData.SizeColumns(), kCols);
    EXPECT_EQ(byDefault->mData[2][200], rebuilt->mData[2][200]);

    // VIP from the rebuilt weights: with w_a the synthesis of row a of W
    // divided by the weights, VIP_v = sqrt(401 * sum_a w_av^2 dSS_a / |w_a|^2
    // / (SSY(0) - SSY(A))).
    const NCDataMatrix<float> W = pModel->GetW(TriState::No);
    std::vector<double> v(kCols, 0.0);
    for (int a = 1; a <= kComponents; ++a) {
        std::vector<double> w(kCols, 0.0);
        double norm = 0.0;
        for (int k = 0; k < kCols; ++k) {
            for (int j = 1; j <= K; ++j)
                w[static_cast<size_t>(k)] +=
                    s.mColumns[static_cast<size_t>(k)][static_cast<size_t>(j - 1)] * W[a][j] / weights[j];
            norm += w[static_cast<size_t>(k)] * w[static_cast<size_t>(k)];
        }
        const double explained = static_cast<double>(pModel->GetSSY(a - 1)) - pModel->GetSSY(a);
        for (int k = 0; k < kCols; ++k)
            v[static_cast<size_t>(k)] += w[static_cast<size_t>(k)] * w[static_cast<size_t>(k)] * explained / norm;
    }
    const double total = static_cast<double>(pModel->GetSSY(0)) - pModel->GetSSY(kComponents);
    const std::list<int> last{kComponents};
    const auto vip = data.GetVIP(1, &last, TriState::Yes);
    ASSERT_EQ(vip->mData.SizeColumns(), kCols);
    ASSERT_EQ(vip->mColumnIDs.Size(), kCols);
    for (int k = 1; k <= kCols; ++k) {
        const double expected = std::sqrt(kCols * v[static_cast<size_t>(k - 1)] / total);
        ASSERT_NEAR(vip->mData[1][k], expected, 1e-4 * (1.0 + expected)) << k;
    }
    EXPECT_EQ(data.GetVIP(1, &last, TriState::No)->mData.SizeColumns(), K);
}

// An empty component list gives the VIP table no rows: over the model's
// coefficients it spans them; rebuilt on the spectrum, the rowless values
// still count the coefficients while the columns are the spectral
// variables, and the table is refused.
TEST(WaveletResults, AnEmptyVIPListRebuiltOnTheSpectrumIsRefused)
{
    WaveletGasoline g;
    const Synthesis s;
    const int K = static_cast<int>(s.mKept.size());
    const int iFiltered = g.CompressKept(s);
    ASSERT_EQ(iFiltered, 2);
    ASSERT_EQ(GasolineChain::FitModel(*g.mpProject, iFiltered, 1, K, g.muOctane, kFitted, kComponents), "");
    const GetProjectData data(*g.mpProject);
    const std::list<int> none;
    const auto plain = data.GetVIP(1, &none, TriState::No);
    EXPECT_EQ(plain->mData.SizeRows(), 0);
    EXPECT_EQ(plain->mData.SizeColumns(), K);
    EXPECT_EQ(plain->mColumnIDs.Size(), K);
    std::string strWhy = "no error";
    try {
        data.GetVIP(1, &none, TriState::Yes);
    } catch (const NCError& e) {
        strWhy = e.Why(std::locale::classic());
    }
    EXPECT_EQ(strWhy, "Could not create data.");
    // A listed component is rebuilt as ever.
    const std::list<int> last{kComponents};
    EXPECT_EQ(data.GetVIP(1, &last, TriState::Yes)->mData.SizeColumns(), kCols);
}

// The observations of a compressed dataset run over the spectral variables
// while the project's default asks for rebuilt wavelet variables: each row
// the synthesis of its coefficients (pywt's columns), labelled by the
// filter's kept copies of the variables; with the default off they are the
// dataset's own coefficients.
TEST(WaveletResults, ObservationsOfACompressedDatasetFollowTheProjectDefault)
{
    WaveletGasoline g;
    const Synthesis s;
    const int K = static_cast<int>(s.mKept.size());
    std::shared_ptr<WCSModel> pWCS;
    const int iFiltered = g.Compress("wcs", 1, kCols, s.mKept, &pWCS);
    ASSERT_EQ(iFiltered, 2);
    const auto pDataSet = g.mpProject->GetDataSet(iFiltered);
    ASSERT_NE(pDataSet, nullptr);
    const NCDataMatrix<float> coefficients = pDataSet->GetData(false, nullptr);
    ASSERT_EQ(coefficients.SizeColumns(), K);
    ASSERT_TRUE(g.mpProject->GetProjectOptions().mbReconstructWavelets);

    const GetProjectData data(*g.mpProject);
    const std::list<int> picked{3, 1, 3};
    const auto rebuilt = data.GetObsDS(iFiltered, &picked);
    ASSERT_EQ(rebuilt->mData.SizeRows(), 3);
    ASSERT_EQ(rebuilt->mData.SizeColumns(), kCols);
    ASSERT_EQ(rebuilt->mColumnIDs.Size(), kCols);
    EXPECT_EQ(data.GetObsDSColumnIDs(iFiltered).Size(), kCols);
    const std::vector<std::string> names = Names(rebuilt->mColumnIDs);
    EXPECT_EQ(names.front(), "$nm900");
    EXPECT_EQ(names[200], "$nm1300");
    EXPECT_EQ(names.back(), "$nm1700");
    const int rowsOf[] = {3, 1, 3};
    for (int r = 1; r <= 3; ++r)
        for (int v = 1; v <= kCols; ++v) {
            double expected = 0.0;
            for (int j = 1; j <= K; ++j)
                expected +=
                    s.mColumns[static_cast<size_t>(v - 1)][static_cast<size_t>(j - 1)] * coefficients[rowsOf[r - 1]][j];
            ASSERT_NEAR(rebuilt->mData[r][v], expected, 1e-4 * (1.0 + std::abs(expected))) << r << "," << v;
        }
    // The raw dataset is not spectral: its rows stay as they are.
    EXPECT_EQ(data.GetObsDS(1, &picked)->mData.SizeColumns(), kCols + 1);
    // A position outside the dataset is refused before anything is rebuilt.
    const std::list<int> outside{kFitted + 1};
    EXPECT_THROW(data.GetObsDS(iFiltered, &outside), NCError);

    NCProjectOptions options = g.mpProject->GetProjectOptions();
    options.mbReconstructWavelets = false;
    g.mpProject->SetProjectOptions(options);
    const auto plain = GetProjectData(*g.mpProject).GetObsDS(iFiltered, &picked);
    ASSERT_EQ(plain->mData.SizeColumns(), K);
    ASSERT_EQ(plain->mColumnIDs.Size(), K);
    for (int j = 1; j <= K; ++j)
        EXPECT_EQ(plain->mData[1][j], coefficients[3][j]) << j;
    EXPECT_NE(Names(plain->mColumnIDs).front(), "$nm900");
}

namespace
{
// The two compressed halves of row r of M (the first 16 columns through
// the low filter, the rest through the high one), rebuilt and joined.
NCDataVector<float> BothHalves(const NCDataMatrix<float>& M, int r, const WCSModel& low, const WCSModel& high)
{
    NCDataVector<float> a(16), b(M.SizeColumns() - 16);
    for (int k = 1; k <= 16; ++k)
        a(k, M[r][k]);
    for (int k = 17; k <= M.SizeColumns(); ++k)
        b(k - 16, M[r][k]);
    std::unique_ptr<NCDataVector<float>> pA(low.BackwardTransform(&a)), pB(high.BackwardTransform(&b));
    NCDataVector<float> out(*pA);
    out.InsertValues(out.Size() + 1, *pB);
    return out;
}

void ExpectRowsEqual(const NCDataMatrix<float>& rebuilt, const NCDataMatrix<float>& compressed, const WCSModel& low,
                     const WCSModel& high, const char* szWhat)
{
    ASSERT_EQ(rebuilt.SizeRows(), compressed.SizeRows()) << szWhat;
    ASSERT_EQ(rebuilt.SizeColumns(), kCols) << szWhat;
    for (int r = 1; r <= rebuilt.SizeRows(); ++r) {
        const NCDataVector<float> expected = BothHalves(compressed, r, low, high);
        for (int k = 1; k <= kCols; ++k)
            ASSERT_NEAR(rebuilt[r][k], expected[k], 1e-5f * (1.0f + std::abs(expected[k])))
                << szWhat << " " << r << "," << k;
    }
}
} // namespace

// Two compressed halves of the spectrum in one model: every result is
// rebuilt through both filters in the model's order, labels recomputed
// after the first, so the second finds its block.
TEST(WaveletResults, TwoFiltersRebuildPredictionRowsContributionsAndRescaledLoadings)
{
    WaveletGasoline g;
    std::vector<int> kept(16);
    for (int k = 1; k <= 16; ++k)
        kept[static_cast<size_t>(k - 1)] = k;
    std::shared_ptr<WCSModel> pLow, pHigh;
    ASSERT_EQ(g.Compress("low", 1, 200, kept, &pLow), 2);
    ASSERT_EQ(g.Compress("high", 201, kCols, kept, &pHigh), 3);
    ASSERT_EQ(GasolineChain::FitModel(*g.mpProject, {{2, 1, 16}, {3, 1, 16}}, g.muOctane, kFitted, kComponents), "");
    const auto pModel = g.Model();
    ASSERT_NE(pModel, nullptr);
    const ProjectionModel& projection = pModel->GetProjectionPart();
    ASSERT_EQ(projection.GetWaveletFilterIDs().size(), 2u);
    const NCUIntVector* pFirst = (*projection.GetXTerms())[1].GetMotherVariables();
    ASSERT_EQ((*pFirst)[1], (*pLow->GetTransformedIDs())[1]);

    const GetProjectData data(*g.mpProject);
    EXPECT_EQ(data.GetPColumnIDs(1, TriState::Yes).Size(), kCols);
    EXPECT_EQ(data.GetPColumnIDs(1, TriState::No).Size(), 32);

    // The prediction set (dataset 1, filtered the same way) row by row.
    const auto xPlain = data.GetXObsPS(1, TriState::No, TriState::No, nullptr, TriState::No);
    ASSERT_EQ(xPlain->mData.SizeRows(), kRows);
    ASSERT_EQ(xPlain->mData.SizeColumns(), 32);
    const auto xRebuilt = data.GetXObsPS(1, TriState::No, TriState::No, nullptr, TriState::Yes);
    ASSERT_EQ(xRebuilt->mColumnIDs.Size(), kCols);
    ExpectRowsEqual(xRebuilt->mData, xPlain->mData, *pLow, *pHigh, "prediction set");
    const auto resPlain = data.GetXObsResPS(1, kComponents, false, false, nullptr, TriState::No);
    const auto resRebuilt = data.GetXObsResPS(1, kComponents, false, false, nullptr, TriState::Yes);
    ExpectRowsEqual(resRebuilt->mData, resPlain->mData, *pLow, *pHigh, "prediction residuals");

    // Contributions: the row over the spectrum under as many labels.
    const std::list<int> reference{1}, comparison{2};
    const auto contribution =
        data.GetContributionScoresSingleWeight(1, reference, comparison, WeightTypeE::Normalized, 1, 1, TriState::Yes);
    EXPECT_EQ(contribution->mData.SizeColumns(), kCols);
    EXPECT_EQ(contribution->mColumnIDs.Size(), kCols);
    EXPECT_EQ(
        data.GetContributionScoresSingleWeight(1, reference, comparison, WeightTypeE::Normalized, 1, 1, TriState::No)
            ->mData.SizeColumns(),
        32);

    // Centred loadings rescale over the coefficients and are rebuilt after.
    const auto ctrPlain = data.GetPCtr(1, nullptr, TriState::No);
    const auto ctrRebuilt = data.GetPCtr(1, nullptr, TriState::Yes);
    ASSERT_EQ(ctrRebuilt->mColumnIDs.Size(), kCols);
    ExpectRowsEqual(ctrRebuilt->mData, ctrPlain->mData, *pLow, *pHigh, "p(ctr)");

    // Coefficients keep the constant in front of the rebuilt variables.
    const auto coefficients = data.GetCoefficientsCenterdScaled(1, kComponents, nullptr, TriState::Yes, TriState::No);
    EXPECT_EQ(coefficients->mColumnIDs.Size(), kCols + 1);
    EXPECT_EQ(coefficients->mData.SizeColumns(), kCols + 1);

    // Rows whose length is not the terms' are a caller error.
    NCDataMatrix<float> shorter(1, 31, 0.5f);
    EXPECT_THROW(GetProjectDataDetail::ReconstructRows(*g.mpProject, projection, shorter, *projection.GetXTerms(),
                                                       TriState::Yes),
                 NCInternalError);
    // Without reconstruction the rows are returned as they are.
    EXPECT_EQ(
        GetProjectDataDetail::ReconstructRows(*g.mpProject, projection, shorter, *projection.GetXTerms(), TriState::No)
            .SizeColumns(),
        31);
}
