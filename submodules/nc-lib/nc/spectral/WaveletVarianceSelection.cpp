/*
 * Ranks wavelet coefficients by variance or energy, keeps the n leading ones and reports the share
 * they retain. For spectra the rows are transformed and each coefficient is judged by its column;
 * for a time series the standardised columns are transformed and the target's coefficients alone
 * decide which rows stay. DoCalculations fills the coefficients, the variances and the ranking,
 * which CalcBaseCompress then needs to make the selection. GetSelectedWC comes last: it returns
 * the compressed matrix and, for spectra, builds it on first request.
 */
#include "nc/spectral/WaveletVarianceSelection.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "nc/mat/wavelet/WaveletBestBasis.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

// Coefficient numbers by decreasing value; equal values put the higher
// number first; missing values last.
std::shared_ptr<NCIntegralVector<int, kMisInt>> RankDescending(NCDataVector<float>& rValues)
{
    // Besides returning the ranking, this reorders the caller's vector. Values 0, 5, 2, 5 give the
    // ranking 4, 2, 3, 1 and leave the vector as 5, 5, 2, 0.
    const int n = rValues.Size();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const float va = rValues[a], vb = rValues[b];
        const bool ma = va == kMis, mb = vb == kMis;
        // Missing is settled before any values are compared: a precedes b exactly when b is the
        // missing one. Two missing values fall through to the number comparison, so the order
        // stays strict, as std::sort requires.
        if (ma != mb)
            return mb;
        if (va != vb && !ma)
            return va > vb;
        return a > b;
    });
    auto pRanking = std::make_shared<NCIntegralVector<int, kMisInt>>(n);
    NCDataVector<float> sorted(n);
    for (int k = 1; k <= n; ++k) {
        (*pRanking)(k) = order[static_cast<size_t>(k - 1)];
        sorted(k, rValues[order[static_cast<size_t>(k - 1)]]);
    }
    // From here on position k holds the k-th largest value, no longer the value of coefficient k;
    // the ranking alone links the two. UpdateStats depends on this when it sums the leading
    // positions.
    rValues = sorted;
    return pRanking;
}

// Centre and scale one column in place; its mean and standard deviation
// (-99 when fewer than two values or no spread: such a column becomes 0).
void Standardise(NCDataVector<float>& rColumn, float& rMean, float& rStdDev)
{
    // Interpolation needs at least one present value, so a column that is missing throughout is
    // left out.
    if (rColumn.GetNumMisVal() > 0 && rColumn.GetNumMisVal() < rColumn.Size())
        rColumn.InterpolateMisVals();
    long double mean = 0.0L;
    rColumn.DetrendMean(mean);
    rMean = static_cast<float>(mean);
    const int present = rColumn.Size() - rColumn.GetNumMisVal();
    const long double variance = present < 2 ? kMisDouble : rColumn.GetVariance();
    // The negated comparison sends a NaN variance the same way as zero: no standard deviation.
    rStdDev = (variance == kMisDouble || !(variance > 0.0L)) ? kMis : static_cast<float>(std::sqrt(variance));
    // A factor of 0 flattens a column without spread, where a division would give infinities.
    // Entries that still hold the missing marker are not scaled.
    const double scale = rStdDev == kMis ? 0.0 : 1.0 / rStdDev;
    for (int i = 1; i <= rColumn.Size(); ++i) {
        if (rColumn[i] != kMis)
            rColumn(i, static_cast<float>(rColumn[i] * scale));
    }
}

} // namespace

void WaveletSelection::StandardiseColumns(NCDataMatrix<float>& rM, NCDataVector<float>& rMean,
                                          NCDataVector<float>& rStd, int iOffset)
{
    // Each column is worked on apart and written back. The offset lets two matrices share the mean
    // and deviation vectors: with three X columns, the Y call passes 3 and its first column lands
    // at position 4.
    for (int c = 1; c <= rM.SizeColumns(); ++c) {
        NCDataVector<float> column = rM.GetColumn(c);
        float m = 0, s = 0;
        Standardise(column, m, s);
        for (int i = 1; i <= rM.SizeRows(); ++i)
            rM(i, c, column[i]);
        rMean(iOffset + c, m);
        rStd(iOffset + c, s);
    }
}

void WaveletSelection::ReportNoCoefficients(bool bThrow)
{
    const ExceptionMessage message("Could not calculate wavelet coefficients for the selected data.\nCheck your "
                                   "selected data and make sure that no variable contains missing values only.");
    if (bThrow)
        throw NCError(message);
    // Without a registered sink the warning is dropped and the caller can tell only from the
    // absent results.
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->InformUser(UserCommMessage(message),
                          UserCommMessage(ExceptionMessage("Dialog caption", "Filter warning")), 0);
}

void WCSVarianceCalculations::CalcWC(const NCDataMatrix<float>& rX)
{
    // Earlier results go first, so a transform that yields nothing leaves mpWC null, which is how
    // DoCalculations recognises the failure.
    mpWC.reset();
    mpBestBasis.reset();
    WaveletSelection::Filters f(*mpOptions);
    const int eMode = mpOptions->GetDetrend();
    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    NCDataMatrix<float>* pWC = nullptr;
    if (mpOptions->GetIsBestBasis()) {
        std::unique_ptr<BoolVector> basis(Wavelet::FindBestBasisObswise(&rX, 0, f.pair, eMode, nullptr));
        // With no basis found there is nothing to transform by, and pWC stays null.
        if (basis) {
            pWC = Wavelet::ForwardTransformBestBasisObswise(&rX, basis.get(), f.pair, eMode, pI, pS, nullptr);
            mpBestBasis.reset(basis.release());
        }
    } else {
        pWC = Wavelet::ForwardTransformObswise(&rX, f.pair, eMode, pI, pS, nullptr, mpOptions->GetUsePadding());
    }
    // The transforms hand back trend vectors through these pointers; they are not used here but
    // have to be freed. Deleting them when still null does nothing.
    delete pI;
    delete pS;
    mpWC.reset(pWC);
}

void WCSVarianceCalculations::CalcWCVariance(SpectralModel::EFilterType eType)
{
    mpVariances.reset();
    mpRanking.reset();
    if (!mpWC)
        return;
    const int K = mpWC->SizeColumns();
    auto pVariances = std::make_shared<NCDataVector<float>>(K, 0.0f);
    // Coefficient 1 keeps its initial 0, so its own variance influences neither the ranking nor
    // the retained share. Compress puts it back into the selection.
    for (int j = 2; j <= K; ++j) {
        const NCDataVector<float> column = mpWC->GetColumn(j);
        float v = 0.0f;
        if (eType == SpectralModel::eWDS) {
            // A column without any value is marked missing rather than given a sum of 0, so that
            // it ranks behind all the real ones.
            v = column.Size() == 0 ? 0.0f : (column.GetNumMisVal() == column.Size() ? kMis : float(column.GetSS()));
        } else {
            v = static_cast<float>(column.GetVariance());
        }
        (*pVariances)(j, v);
    }
    // Ranking also sorts the variances in place, so mpVariances is published in rank order.
    mpRanking = RankDescending(*pVariances);
    mpVariances = pVariances;
}

void WCSVarianceCalculations::Compress(int n)
{
    mpSelectedIndex.reset();
    mpSelectedWC.reset();
    // No count keeps nothing: a filter handle refuses to finish then.
    if (!mpRanking || n < 1)
        return;
    // The callers keep the count within the coefficients (UpdateStats lowers
    // it to their number first).
    DV_PRECONDITION(n <= mpRanking->Size());
    // With the ranking 5, 2, 7, 1 and n = 3 the picks are 5, 2, 7; coefficient 1 is absent and
    // takes the place of the weakest, 7, and sorting gives 1, 2, 5. The replacement has to come
    // before the sort, while the last pick is still the lowest ranked.
    std::vector<int> pick;
    for (int k = 1; k <= n; ++k)
        pick.push_back((*mpRanking)[k]);
    if (std::find(pick.begin(), pick.end(), 1) == pick.end())
        pick.back() = 1;
    std::sort(pick.begin(), pick.end());
    mpSelectedIndex = std::make_shared<IndexVector>(n);
    for (int k = 1; k <= n; ++k)
        (*mpSelectedIndex)(k) = pick[static_cast<size_t>(k - 1)];
}

std::shared_ptr<NCDataVector<float>> WCSVarianceCalculations::MakeColumn_WCTS(const NCDataMatrix<float>& rMatrix, int c,
                                                                              std::shared_ptr<NCDataVector<float>> pOut)
{
    if (c < 1 || c > rMatrix.SizeColumns() || (pOut && pOut->Size() != rMatrix.SizeRows()))
        return nullptr;
    if (!pOut)
        pOut = std::make_shared<NCDataVector<float>>(rMatrix.SizeRows());
    for (int i = 1; i <= rMatrix.SizeRows(); ++i)
        (*pOut)(i, rMatrix[i][c]);
    return pOut;
}

void WCSVarianceCalculations::CalcWC_WCTS(const NCDataMatrix<float>& rXIn, const NCDataMatrix<float>& rYIn)
{
    // Everything is cleared before the target is checked, so an invalid target leaves no results
    // of earlier data behind.
    mpXWC.reset();
    mpYWC.reset();
    mpVarMean.reset();
    mpVarStdDev.reset();
    mpVariances.reset();
    mpBestBasis.reset();
    const NCDataMatrix<float>& rTargetSource = rYIn.SizeColumns() > 0 ? rYIn : rXIn;
    const int iTarget = mpOptions->GetTargetVariable();
    if (iTarget < 1 || iTarget > rTargetSource.SizeColumns())
        throw NCError(ExceptionMessage("The target variable is not one of the selected variables."));
    // Standardising works in place, hence the copies: the caller's matrices stay as they were.
    NCDataMatrix<float> X(rXIn), Y(rYIn);
    const int KX = X.SizeColumns(), KY = Y.SizeColumns();
    // X variables come first and Y variables after them. Compress_WCTS lays out its columns the
    // same way and looks up means and deviations by that position.
    auto pMean = std::make_shared<NCDataVector<float>>(KX + KY, 0.0f);
    auto pStd = std::make_shared<NCDataVector<float>>(KX + KY, 0.0f);
    WaveletSelection::StandardiseColumns(X, *pMean, *pStd, 0);
    WaveletSelection::StandardiseColumns(Y, *pMean, *pStd, KX);
    mpVarMean = pMean;
    mpVarStdDev = pStd;
    WaveletSelection::Filters f(*mpOptions);
    // The target is taken after the standardising, so its coefficients are on the same scale as
    // those of the matrix it comes from.
    auto pTarget = MakeColumn_WCTS(KY > 0 ? Y : X, iTarget);
    long double intercept = 0, slope = 0;
    NCDataVector<float>* pI = nullptr;
    NCDataVector<float>* pS = nullptr;
    auto transform = [&](const NCDataMatrix<float>& rM, const BoolVector* pBasis) {
        // A matrix without columns gives a null result, which Compress_WCTS counts as zero
        // columns.
        if (rM.SizeColumns() == 0)
            return std::shared_ptr<NCDataMatrix<float>>();
        NCDataMatrix<float>* p =
            pBasis
                ? Wavelet::ForwardTransformBestBasisVarwise(&rM, pBasis, f.pair, Wavelet::DetrendNone, pI, pS, nullptr)
                : Wavelet::ForwardTransformVarwise(&rM, f.pair, Wavelet::DetrendNone, pI, pS, nullptr,
                                                   mpOptions->GetUsePadding());
        delete pI;
        delete pS;
        // Both uses of the lambda share these pointers. Left dangling, they would be deleted twice
        // if the next transform did not set them.
        pI = pS = nullptr;
        return std::shared_ptr<NCDataMatrix<float>>(p);
    };
    if (mpOptions->GetIsBestBasis()) {
        // The basis is found on the target and then used for X and Y too, so that row k means the
        // same coefficient in all of them. The columns are already centred, so no trend is removed
        // here.
        mpBestBasis.reset(Wavelet::FindBestBasis(pTarget.get(), f.pair, Wavelet::DetrendNone, nullptr));
        if (!mpBestBasis)
            return;
        // At this point mpVariances holds the target's signed coefficients, not energies;
        // CalcWCVariance_WCTS turns them into energies afterwards.
        mpVariances.reset(Wavelet::ForwardTransformBestBasis(pTarget.get(), mpBestBasis.get(), f.pair,
                                                             Wavelet::DetrendNone, intercept, slope, nullptr));
        mpXWC = transform(X, mpBestBasis.get());
        mpYWC = transform(Y, mpBestBasis.get());
    } else {
        mpVariances.reset(Wavelet::ForwardTransform(pTarget.get(), f.pair, Wavelet::DetrendNone, intercept, slope,
                                                    nullptr, mpOptions->GetUsePadding()));
        mpXWC = transform(X, nullptr);
        mpYWC = transform(Y, nullptr);
    }
}

void WCSVarianceCalculations::CalcWCVariance_WCTS()
{
    mpRanking.reset();
    if (!mpVariances)
        return;
    // The squaring happens in place, so this may run only once after each CalcWC_WCTS: a second
    // run would square the energies. Coefficients 4, -3, 1 become 0, 9, 1, and the ranking is 2,
    // 3, 1.
    NCDataVector<float>& v = *mpVariances;
    v(1, 0.0f);
    for (int k = 2; k <= v.Size(); ++k)
        v(k, v[k] * v[k]);
    mpRanking = RankDescending(v);
}

void WCSVarianceCalculations::Compress_WCTS(int n)
{
    mpSelectedIndex.reset();
    mpSelectedWC.reset();
    // Unlike Compress, a count beyond the ranking is answered with no selection. Coefficient 1 is
    // not forced in here either; it is kept only if its rank earns it.
    if (!mpRanking || n < 1 || n > mpRanking->Size() || !mpVarMean || !mpVarStdDev)
        return;
    std::vector<int> pick;
    for (int k = 1; k <= n; ++k)
        pick.push_back((*mpRanking)[k]);
    std::sort(pick.begin(), pick.end());
    mpSelectedIndex = std::make_shared<IndexVector>(n);
    for (int k = 1; k <= n; ++k)
        (*mpSelectedIndex)(k) = pick[static_cast<size_t>(k - 1)];
    const int KX = mpXWC ? mpXWC->SizeColumns() : 0;
    const int KY = mpYWC ? mpYWC->SizeColumns() : 0;
    auto pOut = std::make_shared<NCDataMatrix<float>>(n, KX + KY);
    for (int k = 1; k <= n; ++k) {
        const int row = pick[static_cast<size_t>(k - 1)];
        for (int c = 1; c <= KX; ++c)
            (*pOut)(k, c, (*mpXWC)[row][c]);
        for (int c = 1; c <= KY; ++c)
            (*pOut)(k, KX + c, (*mpYWC)[row][c]);
    }
    // Each column of kept coefficients is standardised over the n rows and then given its
    // variable's own mean and deviation. Kept values 1 and 3 have mean 2 and deviation 1.414, so
    // they become -0.707 and 0.707; for a variable with mean 10 and deviation 2 the result is
    // 8.586 and 11.414.
    for (int c = 1; c <= KX + KY; ++c) {
        double sum = 0.0;
        for (int k = 1; k <= n; ++k)
            sum += (*pOut)[k][c];
        const double mean = sum / n;
        double ss = 0.0;
        for (int k = 1; k <= n; ++k)
            ss += ((*pOut)[k][c] - mean) * ((*pOut)[k][c] - mean);
        const double sd = n > 1 ? std::sqrt(ss / (n - 1)) : 0.0;
        const float varSD = (*mpVarStdDev)[c];
        for (int k = 1; k <= n; ++k) {
            // No spread to restore (one coefficient, a constant column or a
            // variable without a standard deviation): missing.
            if (!(sd > 0.0) || varSD == kMis) {
                (*pOut)(k, c, kMis);
                continue;
            }
            const double z = ((*pOut)[k][c] - mean) / sd;
            (*pOut)(k, c, static_cast<float>(z * varSD + (*mpVarMean)[c]));
        }
    }
    mpSelectedWC = pOut;
}

void WaveletVarianceCalc::DoCalculations(const NCDataMatrix<float>& rX, const NCDataMatrix<float>& rY)
{
    // Each calculation has to run before its ranking step, which reads what it stored. The
    // selection is not made here: CalcBaseCompress has to follow.
    const bool bTimeSeries = meFilterType == SpectralModel::eWCTS;
    if (bTimeSeries) {
        CalcWC_WCTS(rX, rY);
        CalcWCVariance_WCTS();
    } else {
        CalcWC(rX);
        CalcWCVariance(meFilterType);
    }
    if (miNumCoefficients < 1)
        miNumCoefficients = 1;
    // The time-series path does not fill mpWC, so its success is judged by the target's
    // coefficients in mpVariances.
    if (mpWC || (mpVariances && bTimeSeries)) {
        UpdateStats();
        return;
    }
    // A selection of an earlier calculation is not this data's.
    mpSelectedIndex.reset();
    mpSelectedWC.reset();
    mdRetainedVariance = 0.0;
    WaveletSelection::ReportNoCoefficients(mbThrowOnError);
}

void WaveletVarianceCalc::UpdateStats()
{
    if (!mpVariances)
        return;
    const int K = mpVariances->Size();
    // The lowered count is stored, so a later, larger set of coefficients does not bring the
    // requested number back.
    miNumCoefficients = std::min(miNumCoefficients, K);
    mdRetainedVariance = 0.0;
    if (miNumCoefficients < 1)
        return;
    double total = 0.0;
    for (int k = 1; k <= K; ++k) {
        if ((*mpVariances)[k] != kMis)
            total += (*mpVariances)[k];
    }
    if (!(total > 0.0))
        return;
    // The variances are in rank order, so the first n are the largest: 6, 3, 1 with n = 2 retain
    // 60 + 30 = 90 percent. The cap at 100 absorbs rounding.
    double kept = 0.0;
    for (int k = 1; k <= miNumCoefficients; ++k) {
        if ((*mpVariances)[k] != kMis)
            kept += (*mpVariances)[k] * 100.0 / total;
    }
    mdRetainedVariance = std::min(100.0, kept);
}

void WaveletVarianceCalc::CalcBaseCompress()
{
    // The count must already fit the ranking. If miNumCoefficients was raised after
    // DoCalculations, UpdateStats has to be called before this.
    if (meFilterType == SpectralModel::eWCTS)
        Compress_WCTS(miNumCoefficients);
    else
        Compress(miNumCoefficients);
    UpdateStats();
}

NCDataMatrix<float>* WaveletVarianceCalc::GetSelectedWC()
{
    // The matrix is built once and kept until the next compression or failed calculation discards
    // it. The object owns it, so the returned pointer must not be deleted or held beyond that.
    if (mpSelectedWC)
        return mpSelectedWC.get();
    if (!mpWC || !mpSelectedIndex)
        return nullptr;
    const int N = mpWC->SizeRows(), n = mpSelectedIndex->Size();
    auto pOut = std::make_shared<NCDataMatrix<float>>(N, n);
    for (int i = 1; i <= N; ++i)
        for (int k = 1; k <= n; ++k)
            (*pOut)(i, k, (*mpWC)[i][(*mpSelectedIndex)[k]]);
    mpSelectedWC = pOut;
    return pOut.get();
}
