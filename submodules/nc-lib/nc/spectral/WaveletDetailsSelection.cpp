/*
 * Turns signals into wavelet coefficients, works out the energy of each detail level and cuts the
 * coefficients down to the chosen levels. DoCalculations has to come first: it fills the
 * coefficient matrices, sets the level count and clears the level flags. SetSelectedDetails then
 * marks levels, and CalcBaseCompress builds the kept numbers, the kept matrix and the retained
 * percentage. GetSelectedWC hands out that matrix. Rows, columns and levels are all counted from
 * 1.
 */
#include "nc/spectral/WaveletDetailsSelection.h"

#include <memory>

#include "nc/mat/wavelet/WaveletCompression.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/WaveletVarianceSelection.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

NCDataMatrix<float> Transposed(const NCDataMatrix<float>& rM)
{
    NCDataMatrix<float> t(rM);
    t.Transpose();
    return t;
}

std::shared_ptr<NCDataMatrix<float>> ObsWise(const NCDataMatrix<float>& rM, const Wavelet::WaveletFilters& rPair,
                                             int eMode, bool bPad)
{
    // The transform can hand back two vectors through these pointers. They are not needed here and
    // are deleted after the call; starting from null keeps the deletes valid if nothing was set.
    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    std::shared_ptr<NCDataMatrix<float>> p(Wavelet::ForwardTransformObswise(&rM, rPair, eMode, pI, pS, nullptr, bPad));
    delete pI;
    delete pS;
    return p;
}
} // namespace

void WaveletDetailsCalc::DoCalculations(const NCDataMatrix<float>& rX, const NCDataMatrix<float>& rY)
{
    CalcWC(rX, rY);
    CalcWCEnergy();
    if (!mpWC) {
        // A selection of an earlier calculation is not this data's.
        mpSelectedIndex.reset();
        mpCompressed.reset();
        mdRetainedVariance = 0.0;
        WaveletSelection::ReportNoCoefficients(mbThrowOnError);
        return;
    }
    // The level flags have just been cleared, so the retained variance is 0 here until levels are
    // chosen and the statistics are updated again.
    UpdateStats();
}

void WaveletDetailsCalc::CalcWC(const NCDataMatrix<float>& rXIn, const NCDataMatrix<float>& rYIn)
{
    mpWC.reset();
    mpYWC.reset();
    mpVarMean.reset();
    mpVarStdDev.reset();
    NCDataMatrix<float> X(rXIn);
    NCDataMatrix<float> Y(rYIn);
    const bool bTS = meFilterType == SpectralModel::eWCTS;
    if (bTS) {
        const int KX = X.SizeColumns(), KY = Y.SizeColumns();
        // One entry per variable, X first and then Y: with 3 X and 2 Y columns, Y's first column
        // is entry 4. GetSelectedWC relies on this order.
        mpVarMean = std::make_shared<NCDataVector<float>>(KX + KY, 0.0f);
        mpVarStdDev = std::make_shared<NCDataVector<float>>(KX + KY, 0.0f);
        WaveletSelection::StandardiseColumns(X, *mpVarMean, *mpVarStdDev, 0);
        WaveletSelection::StandardiseColumns(Y, *mpVarMean, *mpVarStdDev, KX);
        // Each variable's series has to be a row, since the transform works row by row.
        // Standardising comes before this, while the variables are still columns.
        X = Transposed(X);
        Y = Transposed(Y);
    } else if (meFilterType == SpectralModel::eWDTS) {
        X = Transposed(X);
    }
    // The eWCTS columns are already standardised, so the detrend option is not applied to them.
    const int eMode = bTS ? Wavelet::DetrendNone : mpOptions->GetDetrend();
    WaveletSelection::Filters f(*mpOptions);
    mpWC = ObsWise(X, f.pair, eMode, mpOptions->GetUsePadding());
    if (bTS && Y.SizeRows() > 0)
        mpYWC = ObsWise(Y, f.pair, eMode, mpOptions->GetUsePadding());
}

NCDataMatrix<float>* WaveletDetailsCalc::ExtractRow(const NCDataMatrix<float>* pMatrix, int iRow,
                                                    NCDataMatrix<float>* pTarget)
{
    if (!pMatrix || iRow < 1 || iRow > pMatrix->SizeRows())
        return nullptr;
    const int K = pMatrix->SizeColumns();
    if (pTarget && (pTarget->SizeRows() != 1 || pTarget->SizeColumns() != K))
        return nullptr;
    // A matrix made here belongs to the caller, while a given pTarget is filled and returned and
    // stays with its owner.
    NCDataMatrix<float>* pOut = pTarget ? pTarget : new NCDataMatrix<float>(1, K);
    for (int j = 1; j <= K; ++j)
        (*pOut)(1, j, (*pMatrix)[iRow][j]);
    return pOut;
}

void WaveletDetailsCalc::CalcWCEnergy()
{
    mpEnergy.reset();
    if (!mpWC)
        return;
    std::unique_ptr<NCDataMatrix<float>> extracted;
    const NCDataMatrix<float>* pEnergyMatrix = mpWC.get();
    const int iTarget = mpOptions->GetTargetVariable();
    // After the transposing in CalcWC a row stands for a variable, so the target variable's number
    // is a row number: in X for eWDTS, in Y for eWCTS with Y data. In the remaining cases the
    // energy is taken over all rows of the X coefficients.
    if (meFilterType == SpectralModel::eWDTS || mpYWC) {
        const NCDataMatrix<float>* pFrom = meFilterType == SpectralModel::eWDTS ? mpWC.get() : mpYWC.get();
        extracted.reset(ExtractRow(pFrom, iTarget));
        if (!extracted)
            throw NCError(ExceptionMessage("The target variable is not one of the selected variables."));
        pEnergyMatrix = extracted.get();
    }
    miNumWC = pEnergyMatrix->SizeColumns();
    miNumLevels = 0;
    // Finds the largest L with 2^L not above the coefficient count: 8 and 10 coefficients both
    // give 3 levels, and 1 gives none.
    while ((2 << miNumLevels) <= miNumWC)
        ++miNumLevels;
    mpEnergy.reset(Wavelet::CalcWCEnergy(*pEnergyMatrix));
    // Slot 0 stays unused so that a level number is its own index. Any earlier choice of levels is
    // lost here.
    mSelectedLevels.assign(static_cast<size_t>(miNumLevels) + 1, false);
}

// Before the first successful calculation there are 0 levels, so any listed level throws. A level
// listed twice counts once. The retained variance and the kept matrix stay as they were until
// CalcBaseCompress.
void WaveletDetailsCalc::SetSelectedDetails(const std::vector<int>* pLevels)
{
    std::fill(mSelectedLevels.begin(), mSelectedLevels.end(), false);
    if (!pLevels)
        return;
    for (int level : *pLevels) {
        if (level < 1 || level > miNumLevels)
            throw Exception(ExceptionMessage("Detail level index is out of range."));
        mSelectedLevels[static_cast<size_t>(level)] = true;
    }
}

void WaveletDetailsCalc::UpdateStats()
{
    mdRetainedVariance = 0.0;
    if (!mpEnergy)
        return;
    double sum = 0.0;
    for (int l = 1; l <= miNumLevels && l <= mpEnergy->Size(); ++l) {
        if (mSelectedLevels[static_cast<size_t>(l)])
            sum += (*mpEnergy)[l];
    }
    // The level energies are shares of 1, so chosen levels holding 0.5 and 0.25 give 75 percent.
    mdRetainedVariance = 100.0 * sum;
}

void WaveletDetailsCalc::Compress()
{
    mpSelectedIndex.reset();
    mpCompressed.reset();
    if (!mpWC)
        return;
    const int K = miNumWC;
    const int L = miNumLevels;
    const bool bTS = meFilterType == SpectralModel::eWCTS;
    const NCIntegralVector<int, kMisInt> counts = Wavelet::GetNumInDetails(K, L);
    std::vector<int> pick;
    int next = 1;
    if (!bTS) {
        pick.push_back(1);
        next = 2;
    }
    // Coefficients are numbered from the highest level down, so next must move on for unchosen
    // levels too. With K = 8, counts of 1, 2 and 4 for levels 3, 2 and 1, and only level 2 chosen,
    // a filter other than eWCTS starts at 2, skips to 3 and keeps 1, 3 and 4.
    for (int l = L; l >= 1; --l) {
        if (mSelectedLevels[static_cast<size_t>(l)]) {
            for (int k = 0; k < counts[l]; ++k)
                pick.push_back(next + k);
        }
        next += counts[l];
    }
    // An odd count keeps its last coefficient whichever levels are chosen; K = 9 adds number 9.
    if (K % 2 == 1)
        pick.push_back(K);
    mpSelectedIndex = std::make_shared<IndexVector>(static_cast<int>(pick.size()));
    for (size_t k = 0; k < pick.size(); ++k)
        (*mpSelectedIndex)(static_cast<int>(k) + 1) = pick[k];
    const int N = mpWC->SizeRows();
    const int NY = mpYWC ? mpYWC->SizeRows() : 0;
    // Y's rows go below X's, the same order as the stored means and spreads.
    mpCompressed = std::make_shared<NCDataMatrix<float>>(N + NY, static_cast<int>(pick.size()));
    for (size_t j = 0; j < pick.size(); ++j) {
        const int col = static_cast<int>(j) + 1;
        for (int i = 1; i <= N; ++i)
            (*mpCompressed)(i, col, (*mpWC)[i][pick[j]]);
        for (int i = 1; i <= NY; ++i)
            (*mpCompressed)(N + i, col, (*mpYWC)[i][pick[j]]);
    }
}

void WaveletDetailsCalc::CalcBaseCompress()
{
    Compress();
    UpdateStats();
}

NCDataMatrix<float>* WaveletDetailsCalc::GetSelectedWC()
{
    if (meFilterType != SpectralModel::eWCTS || !mpCompressed)
        return mpCompressed.get();
    if (!mpVarMean || !mpVarStdDev)
        throw Exception(ExceptionMessage("Filter not set up correctly."));
    // This turns the stored matrix itself, giving one column per variable, so that column c
    // matches entry c of mpVarMean and mpVarStdDev. A second call without a new compression would
    // turn it back.
    mpCompressed->Transpose();
    NCDataVector<float> means(mpCompressed->SizeColumns(), 0.0f), sds(mpCompressed->SizeColumns(), 0.0f);
    WaveletSelection::StandardiseColumns(*mpCompressed, means, sds, 0);
    for (int c = 1; c <= mpCompressed->SizeColumns(); ++c) {
        const float sd = (*mpVarStdDev)[c];
        for (int i = 1; i <= mpCompressed->SizeRows(); ++i) {
            const float v = (*mpCompressed)[i][c];
            // A kept column of one value (or of equal values) is 0 once
            // standardised and becomes its variable's mean; a variable
            // without a spread has none to give back.
            const bool bMissing = sd == kMis || v == kMis;
            (*mpCompressed)(i, c, bMissing ? kMis : static_cast<float>(double(v) * sd + (*mpVarMean)[c]));
        }
    }
    return mpCompressed.get();
}

std::shared_ptr<WaveletDetailsCalc::IndexVector> WaveletDetailsCalc::GetSelectedDetails() const
{
    if (!mpOptions->GetIsCoefficientsByDetails())
        return nullptr;
    auto p = std::make_shared<IndexVector>();
    for (int l = 1; l <= miNumLevels; ++l) {
        // Growing by one with the level as the fill value appends it. If no level is chosen the
        // result is an empty vector, not null.
        if (mSelectedLevels[static_cast<size_t>(l)])
            p->resize(p->Size() + 1, l);
    }
    return p;
}
