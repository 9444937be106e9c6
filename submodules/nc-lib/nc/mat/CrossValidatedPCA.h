// PCA_CrossValidated: a PCA of one matrix that cross-validates every
// component it computes and judges its significance at once, keeping per
// component the sums of squares left, the explained fractions, the
// eigenvalue, the cumulative Q2 and the verdict.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"

class NCProgress;

class PCA_CrossValidated
{
public:
    struct results
    {
        double mfCentredSS = NCMissing::kMisDouble;
        double mfTotalSS = NCMissing::kMisDouble;
        NCDataVector<float> mColumnSS;
        double mfR2 = NCMissing::kMisDouble;
        NCDataVector<float> mR2V;
        NCDataVector<float> mQ2VCum;
        double mfQ2Cum = NCMissing::kMisDouble;
        double mfEigenvalue = NCMissing::kMisDouble;
        SignificanceE::Significance meSignificance = SignificanceE::U;
    };

    // pReference, when given and not X itself, supplies the sums of squares
    // the fractions and eigenvalues are measured against.
    PCA_CrossValidated(const NCDataMatrix<float>& X, const NCDataMatrix<float>* pReference, int rounds,
                       const NCIntegralVector<int, NCMissing::kMisInt>* pRowGroups,
                       const NCIntegralVector<int, NCMissing::kMisInt>& varGroups, double significanceParameter,
                       int componentOffset);

    // Fits and cross-validates one more component; T and P receive the inner
    // core's scores and loadings. A failure of the calculation answers "NS"
    // and leaves T and P; a cancel is thrown on as CancelException.
    SignificanceE::Significance NextComponent(NCDataMatrix<float>& T, NCDataMatrix<float>& P, NCProgress& rProgress);

    NCDataMatrix<float> GetT(int n) const;
    NCDataMatrix<float> GetP(int n) const;

    const std::vector<results>& GetResults() const noexcept { return mResults; }
    const results& GetReference() const noexcept { return mReference; }

private:
    static void SumsOfSquares(const NCDataMatrix<float>& M, results& rRecord);

    std::vector<results> mResults;
    results mReference;
    std::unique_ptr<NCPCA> mpPCA;
    const NCDataMatrix<float>& mX;
    int miRounds;
    const NCIntegralVector<int, NCMissing::kMisInt>* mpRowGroups;
    const NCIntegralVector<int, NCMissing::kMisInt>* mpVarGroups;
    double mfSignificanceParameter;
    int miComponentOffset;
};
