/*
 * Builds a PCA one component at a time and judges each component as soon as it is fitted. The
 * constructor stores the sums of squares of the data as record 0, and the reference sums that the
 * explained fractions are divided by. A successful NextComponent call fits a component,
 * cross-validates it onward from the cumulative Q2 of the record before, measures the new
 * residuals and appends a record. So mResults[A] belongs to component A and is computed from
 * mResults[A - 1].
 */
#include "nc/mat/CrossValidatedPCA.h"

#include <algorithm>

#include "nc/mat/PCACrossValidation.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

namespace
{
// The first n rows of M (all when it has fewer).
NCDataMatrix<float> FirstRows(const NCDataMatrix<float>& M, int n)
{
    if (M.SizeRows() == 0 || n <= 0)
        return NCDataMatrix<float>();
    // GetRowSubMatrix requires the last row to exist, so n is cut to the row count: n = 5 on 3
    // rows returns all 3.
    return M.GetRowSubMatrix(1, std::min(n, M.SizeRows()));
}
} // namespace

// X, pRowGroups and varGroups are kept by address and must outlive this object; pReference is read
// only during construction.
PCA_CrossValidated::PCA_CrossValidated(const NCDataMatrix<float>& X, const NCDataMatrix<float>* pReference, int rounds,
                                       const NCIntegralVector<int, kMisInt>* pRowGroups,
                                       const NCIntegralVector<int, kMisInt>& varGroups, double significanceParameter,
                                       int componentOffset)
    : mpPCA(std::make_unique<NCPCA>(&X, 200)),
      mX(X),
      miRounds(rounds),
      mpRowGroups(pRowGroups),
      mpVarGroups(&varGroups),
      mfSignificanceParameter(significanceParameter),
      miComponentOffset(componentOffset)
{
    results first;
    SumsOfSquares(X, first);
    mResults.push_back(first);
    if (pReference != nullptr && pReference != &X)
        SumsOfSquares(*pReference, mReference);
    else
        mReference = first;
}

// Columns without any present value add nothing to the centred and total sums.
void PCA_CrossValidated::SumsOfSquares(const NCDataMatrix<float>& M, results& rRecord)
{
    const int K = M.SizeColumns();
    long double centred = 0;
    rRecord.mColumnSS = NCDataVector<float>(K, 0.0f);
    for (int j = 1; j <= K; ++j) {
        rRecord.mColumnSS(j, M.SizeRows() > 0 ? static_cast<float>(M.GetColumnSS(j, 0.0L)) : 0.0f);
        const long double mean = M.SizeRows() > 0 ? M.GetColumnMean(j) : kMisDouble;
        if (mean != kMisDouble)
            centred += M.GetColumnSS(j, mean);
    }
    rRecord.mfCentredSS = static_cast<double>(centred);
    rRecord.mfTotalSS = static_cast<double>(M.GetSS());
}

SignificanceE::Significance PCA_CrossValidated::NextComponent(NCDataMatrix<float>& T, NCDataMatrix<float>& P,
                                                              NCProgress& rProgress)
{
    try {
        NCPCA& pca = *mpPCA;
        pca.NextComponent(&rProgress);
        const int A = pca.miNumComponents;
        const size_t prevIx = static_cast<size_t>(A - 1);
        std::unique_ptr<PCACrossValidation> pCV;
        if (A == 1)
            pCV = std::make_unique<PCACrossValidation>(&pca, miRounds, mpRowGroups, mpVarGroups);
        else
            pCV = std::make_unique<PCACrossValidation>(&pca, static_cast<float>(mResults[prevIx].mfQ2Cum),
                                                       mResults[prevIx].mQ2VCum, miRounds, mpRowGroups, mpVarGroups);
        pCV->NextComponent(mReference.mColumnSS, &rProgress, miComponentOffset);

        results rec;
        rec.mQ2VCum = pCV->mQ2VCum;
        rec.mfQ2Cum = pCV->mfQ2Cum;
        mResults.push_back(rec);
        // References into mResults are taken only after push_back, which may move the records.
        results& cur = mResults.back();
        const results& prev = mResults[prevIx];

        pca.CalculateResiduals();
        SumsOfSquares(*pca.mpResiduals, cur);
        const int N = mX.SizeRows(), K = mX.SizeColumns();
        // The share of the reference's centred sum that this component removes, scaled by the
        // smaller dimension: N = 10, K = 4 and a drop from 40 to 10 against a reference of 40 give
        // 4 * 30 / 40 = 3.
        cur.mfEigenvalue = std::min(K, N) * (prev.mfCentredSS - cur.mfCentredSS) / mReference.mfCentredSS;
        cur.mfR2 = mReference.mfTotalSS == 0 ? 0.0 : (prev.mfTotalSS - cur.mfTotalSS) / mReference.mfTotalSS;
        cur.mR2V = NCDataVector<float>(K, 0.0f);
        for (int k = 1; k <= K; ++k) {
            const float ref = mReference.mColumnSS[k], before = prev.mColumnSS[k], after = cur.mColumnSS[k];
            // Tested first, so a column with a zero reference gets 0 even if another sum is
            // missing, and the division below never has a zero divisor. With ref 10, before 8 and
            // after 2 the fraction is 0.6.
            if (ref == 0.0f)
                cur.mR2V(k, 0.0f);
            else if (ref == kMis || before == kMis || after == kMis)
                cur.mR2V(k, kMis);
            else
                cur.mR2V(k, static_cast<float>((static_cast<double>(before) - after) / ref));
        }
        const float q2Lim = pCV->GetQ2Lim(miComponentOffset + A, true);
        // GetSignificance is given this copy, and storing it back afterwards lets a changed
        // verdict on the component before reach record A - 1.
        SignificanceE::Significance previous = mResults[prevIx].meSignificance;
        const SignificanceE::Significance verdict = NCPCA::GetSignificance(
            static_cast<float>(mfSignificanceParameter), true, A, previous, N, K, static_cast<float>(cur.mfR2),
            cur.mR2V, static_cast<float>(cur.mfEigenvalue), static_cast<float>(prev.mfEigenvalue), pCV->mfQ2, pCV->mQ2V,
            q2Lim, miComponentOffset);
        mResults[prevIx].meSignificance = previous;
        mResults.back().meSignificance = verdict;
        T = *pca.mpScores;
        P = *pca.mpLoadings;
        return verdict;
    } catch (const CancelException&) {
        // The user stopped the calculation: that is not a verdict on the
        // component, and the caller must learn of it.
        throw;
    } catch (const Exception&) {
        return SignificanceE::NS;
    }
}

// Nothing here takes a component judged not significant out of the model, so the caller decides
// through n how many to use.
NCDataMatrix<float> PCA_CrossValidated::GetT(int n) const
{
    return FirstRows(*mpPCA->mpScores, n);
}

NCDataMatrix<float> PCA_CrossValidated::GetP(int n) const
{
    return FirstRows(*mpPCA->mpLoadings, n);
}
