// Wavelet coefficient selection by whole detail levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nc/spectral/WaveletDetailsSelection.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

namespace
{
std::vector<int> Ints(const NCIntegralVector<int, -99>* p)
{
    return std::vector<int>(p->begin(), p->end());
}

NCDataMatrix<float> Data(int rows, int cols)
{
    NCDataMatrix<float> m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, static_cast<float>(std::cos(0.7 * j + i) * (1 + 0.3 * i) + 0.1 * j));
    return m;
}
} // namespace

TEST(WaveletDetailsSelection, LevelsSelectionAndRetainedShare)
{
    WaveletOptions o;
    o.SetIsCoefficientsByDetails(true);
    WaveletDetailsCalc calc(&o, SpectralModel::eWCS);
    calc.DoCalculations(Data(5, 8), NCDataMatrix<float>());
    EXPECT_EQ(calc.GetNumLevels(), 3);
    const std::vector<int> one{1};
    calc.SetSelectedDetails(&one);
    calc.CalcBaseCompress();
    EXPECT_EQ(Ints(calc.GetSelectedWCIndex()), (std::vector<int>{1, 5, 6, 7, 8}));
    EXPECT_EQ(calc.GetSelectedWC()->SizeColumns(), 5);
    EXPECT_NEAR(calc.GetRetainedVariance(), 100.0 * (*calc.GetEnergy())[1], 1e-9);
    const std::vector<int> all{1, 2, 3};
    calc.SetSelectedDetails(&all);
    calc.UpdateStats();
    EXPECT_NEAR(calc.GetRetainedVariance(), 100.0, 1e-4);
    EXPECT_EQ(Ints(calc.GetSelectedDetails().get()), all);
    calc.SetSelectedDetails(nullptr);
    calc.CalcBaseCompress();
    EXPECT_EQ(Ints(calc.GetSelectedWCIndex()), (std::vector<int>{1}));
    EXPECT_EQ(calc.GetRetainedVariance(), 0.0);

    // {2, 0}: level 2 set, then refused.
    const std::vector<int> bad{2, 0};
    EXPECT_THROW(calc.SetSelectedDetails(&bad), Exception);
    EXPECT_EQ(Ints(calc.GetSelectedDetails().get()), (std::vector<int>{2}));
    const std::vector<int> beyond{4};
    EXPECT_THROW(calc.SetSelectedDetails(&beyond), Exception);

    o.SetIsCoefficientsByDetails(false);
    EXPECT_EQ(calc.GetSelectedDetails(), nullptr);
}

TEST(WaveletDetailsSelection, OddLengthAndTimeSeriesNumbering)
{
    WaveletOptions o;
    o.SetUsePadding(false);
    WaveletDetailsCalc odd(&o, SpectralModel::eWCS);
    odd.DoCalculations(Data(4, 9), NCDataMatrix<float>());
    EXPECT_EQ(odd.GetNumLevels(), 3);
    const std::vector<int> fine{1};
    odd.SetSelectedDetails(&fine);
    odd.CalcBaseCompress();
    // Level sizes of 9: 4, 2, 1 (coarsest first: 2, then 3-4, then 5-8); 9 always appended.
    EXPECT_EQ(Ints(odd.GetSelectedWCIndex()), (std::vector<int>{1, 5, 6, 7, 8, 9}));

    o.SetUsePadding(true);
    o.SetTargetVariable(1);
    WaveletDetailsCalc ts(&o, SpectralModel::eWCTS);
    NCDataMatrix<float> x = Data(8, 2), y = Data(8, 1);
    ts.DoCalculations(x, y);
    const std::vector<int> coarse{3};
    ts.SetSelectedDetails(&coarse);
    ts.CalcBaseCompress();
    // Nothing is put first in the time-series form: the numbering starts at 1.
    EXPECT_EQ(Ints(ts.GetSelectedWCIndex()), (std::vector<int>{1}));
    const NCDataVector<float> columns[] = {x.GetColumn(1), x.GetColumn(2), y.GetColumn(1)};
    // One kept coefficient: a series of one value, its variable's mean.
    NCDataMatrix<float>* pOne = ts.GetSelectedWC();
    ASSERT_EQ(pOne->SizeRows(), 1);
    ASSERT_EQ(pOne->SizeColumns(), 3);
    for (int c = 1; c <= 3; ++c)
        EXPECT_NEAR(double((*pOne)[1][c]), double(columns[c - 1].GetMean()), 1e-4) << c;
    const std::vector<int> two{2, 3};
    ts.SetSelectedDetails(&two);
    ts.CalcBaseCompress();
    EXPECT_EQ(Ints(ts.GetSelectedWCIndex()), (std::vector<int>{1, 2, 3}));
    NCDataMatrix<float>* pWC = ts.GetSelectedWC();
    ASSERT_EQ(pWC->SizeRows(), 3);
    ASSERT_EQ(pWC->SizeColumns(), 3);
    // Each column gets its variable's mean and standard deviation back.
    for (int c = 1; c <= 3; ++c) {
        NCDataVector<float> got = pWC->GetColumn(c);
        EXPECT_NEAR(double(got.GetMean()), double(columns[c - 1].GetMean()), 1e-4);
        EXPECT_NEAR(double(got.GetVariance()), double(columns[c - 1].GetVariance()), 1e-3);
    }
    // A target outside the Y variables is refused.
    o.SetTargetVariable(2);
    WaveletDetailsCalc badTarget(&o, SpectralModel::eWCTS);
    EXPECT_THROW(badTarget.DoCalculations(x, y), NCError);

    // Row extraction.
    NCDataMatrix<float> m = Data(3, 4);
    std::unique_ptr<NCDataMatrix<float>> row(WaveletDetailsCalc::ExtractRow(&m, 2));
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[1][3], m[2][3]);
    NCDataMatrix<float> wrong(2, 4);
    EXPECT_EQ(WaveletDetailsCalc::ExtractRow(&m, 2, &wrong), nullptr);
    EXPECT_EQ(WaveletDetailsCalc::ExtractRow(&m, 4), nullptr);
    EXPECT_EQ(WaveletDetailsCalc::ExtractRow(&m, 0), nullptr);
}
