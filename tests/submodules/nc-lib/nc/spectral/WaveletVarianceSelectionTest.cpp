// Wavelet coefficient selection by variance (spectra) and by target energy
// (time series).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/WaveletVarianceSelection.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_WaveletVarianceSelectionTest
{

namespace
{
// Gives the tests a coefficient matrix of their own.
class Probe : public WaveletVarianceCalc
{
public:
    using WaveletVarianceCalc::WaveletVarianceCalc;
    void SetWC(const NCDataMatrix<float>& m) { mpWC = std::make_shared<NCDataMatrix<float>>(m); }
};

std::vector<int> Ints(const NCIntegralVector<int, -99>* p)
{
    return std::vector<int>(p->begin(), p->end());
}

NCDataMatrix<float> Spectra(int rows, int cols)
{
    NCDataMatrix<float> m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, static_cast<float>(std::sin(0.3 * j * (1 + 0.1 * i)) + 0.2 * i + 0.01 * j * j));
    return m;
}
} // namespace

TEST(WaveletVarianceSelection, KeepsLargestVariancesAndCoefficientOne)
{
    // Column variances: col 2 = 0, col 3 largest, col 4 and 5 equal, col 1 (approximation) ignored.
    NCDataMatrix<float> wc(3, 5);
    const float rows[3][5] = {{9, 1, 0, 1, -1}, {5, 1, 10, 2, -2}, {1, 1, -10, 3, -3}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 5; ++j)
            wc(i, j, rows[i - 1][j - 1]);
    WaveletOptions o;
    Probe p(&o, SpectralModel::eWCS, 2);
    p.SetWC(wc);
    p.CalcWCVariance(SpectralModel::eWCS);
    // Ranking 3, then 5 before 4 (equal variance, higher number first).
    p.Compress(2);
    EXPECT_EQ(Ints(p.GetSelectedWCIndex()), (std::vector<int>{1, 3}));
    p.Compress(1);
    EXPECT_EQ(Ints(p.GetSelectedWCIndex()), (std::vector<int>{1}));
    p.Compress(3);
    EXPECT_EQ(Ints(p.GetSelectedWCIndex()), (std::vector<int>{1, 3, 5}));
    // Retained: share of the n largest variances (100, 1, 1, 0, 0).
    p.miNumCoefficients = 2;
    p.UpdateStats();
    EXPECT_NEAR(p.GetRetainedVariance(), 100.0 * 101.0 / 102.0, 1e-4);
    p.miNumCoefficients = 9;
    p.UpdateStats();
    EXPECT_EQ(p.miNumCoefficients, 5);
    EXPECT_DOUBLE_EQ(p.GetRetainedVariance(), 100.0);
    p.miNumCoefficients = 3;
    p.CalcBaseCompress();
    NCDataMatrix<float>* pSel = p.GetSelectedWC();
    ASSERT_TRUE(pSel);
    EXPECT_EQ(pSel->SizeColumns(), 3);
    EXPECT_EQ((*pSel)[2][2], 10.0f);
    EXPECT_EQ((*pSel)[3][3], -3.0f);

    // Denoising ranks by sum of squares: 3 (200), 5 and 4 (14 each, higher number first), 2 (3).
    p.CalcWCVariance(SpectralModel::eWDS);
    p.Compress(3);
    EXPECT_EQ(Ints(p.GetSelectedWCIndex()), (std::vector<int>{1, 3, 5}));
    p.Compress(4);
    EXPECT_EQ(Ints(p.GetSelectedWCIndex()), (std::vector<int>{1, 3, 4, 5}));
}

// A count above the coefficients is the caller's slip (the callers lower it
// through UpdateStats first): an internal error, not a selection that
// silently stays empty. No count (0 or below) keeps nothing.
TEST(WaveletVarianceSelection, CountAboveTheCoefficientsIsAnInternalError)
{
    WaveletOptions o;
    Probe p(&o, SpectralModel::eWCS, 2);
    p.SetWC(Spectra(3, 5));
    p.CalcWCVariance(SpectralModel::eWCS);
    for (int n : {6, 9}) {
        EXPECT_THROW(p.Compress(n), PreconditionViolation) << n;
    }
    p.miNumCoefficients = 6;
    EXPECT_THROW(p.CalcBaseCompress(), PreconditionViolation);
    // Through UpdateStats the same count selects every coefficient.
    p.UpdateStats();
    p.CalcBaseCompress();
    EXPECT_EQ(Ints(p.GetSelectedWCIndex()), (std::vector<int>{1, 2, 3, 4, 5}));
    for (int n : {0, -1}) {
        p.Compress(n);
        EXPECT_EQ(p.GetSelectedWCIndex(), nullptr) << n;
        EXPECT_EQ(p.GetSelectedWC(), nullptr) << n;
    }
}

// The retained share needs variation to share: without any (one row,
// identical rows) it is 0, not 0/0; a coefficient whose variance is missing
// (a column without values) adds nothing to it, as it adds nothing to the
// total.
TEST(WaveletVarianceSelection, RetainedShareWithoutVariationAndWithMissingVariances)
{
    NCDataMatrix<float> holes(3, 4);
    const float rows[3][4] = {{5, -99, 0, 1}, {5, -99, 10, 2}, {5, -99, -10, 3}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j)
            holes(i, j, rows[i - 1][j - 1]);
    const struct
    {
        const char* name;
        NCDataMatrix<float> wc;
        int n;
        double retained;
    } cases[] = {
        {"one row", Spectra(1, 8), 3, 0.0},
        {"identical rows", NCDataMatrix<float>(4, 8, 2.5f), 3, 0.0},
        // Variances 0 (coefficient 1), missing, 100 and 1: all four kept.
        {"a column without values", holes, 4, 100.0},
        {"a column without values, one kept", holes, 1, 100.0 * 100.0 / 101.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveletOptions o;
        Probe p(&o, SpectralModel::eWCS, c.n);
        p.SetWC(c.wc);
        p.CalcWCVariance(SpectralModel::eWCS);
        p.UpdateStats();
        EXPECT_NEAR(p.GetRetainedVariance(), c.retained, 1e-4);
    }
}

TEST(WaveletVarianceSelection, SpectraFromDataAllCoefficientsAndRefusal)
{
    WaveletOptions o;
    o.SetUsePadding(true);
    const NCDataMatrix<float> x = Spectra(6, 13);
    WaveletVarianceCalc calc(&o, SpectralModel::eWCS, 16);
    calc.DoCalculations(x, NCDataMatrix<float>());
    calc.CalcBaseCompress();
    EXPECT_EQ(calc.GetSelectedWCIndex()->Size(), 16);
    EXPECT_DOUBLE_EQ(calc.GetRetainedVariance(), 100.0);
    // The selected matrix is the transform of each row.
    Wavelet::WaveletFilters f = Wavelet::GetDecompositionFilter(Wavelet::Daubechies, 1);
    NCDataVector<float> row = x[4];
    long double a = 0, b = 0;
    std::unique_ptr<NCDataVector<float>> c(
        Wavelet::ForwardTransform(&row, f, Wavelet::DetrendMeanMode, a, b, nullptr, true));
    f.CleanUp();
    for (int j = 1; j <= 16; ++j)
        EXPECT_EQ((*calc.GetSelectedWC())[4][j], (*c)[j]);

    NCDataMatrix<float> holes(x);
    for (int j = 1; j <= 13; ++j)
        holes(2, j, -99.0f);
    WaveletVarianceCalc bad(&o, SpectralModel::eWCS, 3);
    EXPECT_THROW(bad.DoCalculations(holes, NCDataMatrix<float>()), NCError);
    EXPECT_EQ(bad.GetSelectedWCIndex(), nullptr);

    o.SetIsBestBasis(true);
    WaveletVarianceCalc bb(&o, SpectralModel::eWCS, 4);
    bb.DoCalculations(x, NCDataMatrix<float>());
    ASSERT_TRUE(bb.GetBestBasis());
    EXPECT_EQ(bb.GetBestBasis()->Size(), 15);
}

// A calculation that found no coefficients, told to the user in place of
// an error, leaves nothing to rank: compressing then keeps no coefficient
// and retains nothing, for every count, as before any calculation.
TEST(WaveletVarianceSelection, WithoutCoefficientsNothingIsSelected)
{
    WaveletOptions o;
    NCDataMatrix<float> holes = Spectra(4, 8);
    for (int j = 1; j <= 8; ++j)
        holes(3, j, -99.0f);
    WaveletVarianceCalc failed(&o, SpectralModel::eWCS, 3, false);
    ASSERT_NO_THROW(failed.DoCalculations(holes, NCDataMatrix<float>()));
    Probe fresh(&o, SpectralModel::eWCS, 3);
    for (WaveletVarianceCalc* p : {&failed, static_cast<WaveletVarianceCalc*>(&fresh)}) {
        for (int n : {1, 3, 8}) {
            p->miNumCoefficients = n;
            p->CalcBaseCompress();
            EXPECT_EQ(p->GetSelectedWCIndex(), nullptr) << n;
            EXPECT_EQ(p->GetSelectedWC(), nullptr) << n;
            EXPECT_EQ(p->GetRetainedVariance(), 0.0) << n;
        }
    }
}

TEST(WaveletVarianceSelection, TimeSeriesKeepsEachVariablesMeanAndSpread)
{
    WaveletOptions o;
    o.SetTargetVariable(1);
    NCDataMatrix<float> x(8, 2), y(8, 1);
    for (int i = 1; i <= 8; ++i) {
        x(i, 1, static_cast<float>(10 + std::sin(0.9 * i) * 3));
        x(i, 2, 4.0f); // constant: no spread
        y(i, 1, static_cast<float>(i * i * 0.5 - 3));
    }
    x(3, 1, -99.0f);
    WaveletVarianceCalc calc(&o, SpectralModel::eWCTS, 3);
    calc.DoCalculations(x, y);
    calc.CalcBaseCompress();
    const auto* pIdx = calc.GetSelectedWCIndex();
    ASSERT_EQ(pIdx->Size(), 3);
    EXPECT_TRUE(std::is_sorted(pIdx->begin(), pIdx->end()));
    EXPECT_EQ(std::count(pIdx->begin(), pIdx->end(), 1), 0); // approximation never kept
    NCDataMatrix<float>* pWC = calc.GetSelectedWC();
    ASSERT_EQ(pWC->SizeRows(), 3);
    ASSERT_EQ(pWC->SizeColumns(), 3);
    // Columns keep the mean and SD of their variable (missing value filled first).
    NCDataVector<float> x1 = x.GetColumn(1);
    x1.InterpolateMisVals();
    const NCDataVector<float> columns[] = {x1, y.GetColumn(1)};
    const int at[] = {1, 3};
    for (int k = 0; k < 2; ++k) {
        NCDataVector<float> got = pWC->GetColumn(at[k]);
        EXPECT_NEAR(double(got.GetMean()), double(columns[k].GetMean()), 1e-4);
        EXPECT_NEAR(std::sqrt(double(got.GetVariance())), std::sqrt(double(columns[k].GetVariance())), 1e-4);
    }
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ((*pWC)[r][2], -99.0f); // constant column: missing, not inf or NaN
    EXPECT_EQ((*calc.GetVarStdDev_WCTS())[2], -99.0f);

    // One coefficient: no spread to restore, missing values.
    calc.miNumCoefficients = 1;
    calc.CalcBaseCompress();
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ((*calc.GetSelectedWC())[1][c], -99.0f);

    // A target of 0 or beyond the columns is refused before calculating.
    for (int target : {0, 2}) {
        o.SetTargetVariable(target);
        WaveletVarianceCalc bad(&o, SpectralModel::eWCTS, 3);
        EXPECT_THROW(bad.DoCalculations(x, y), NCError) << target;
    }
}
} // namespace kr_test_WaveletVarianceSelectionTest
