// PCACrossValidation: cross-validation of the component a PCA core has just
// computed. Rows and columns are left out separately: in round r the loading
// is refitted without the observations of row group r and the score vector
// without the variables of column group r; an element is predicted by the
// score that did not see its variable's group and the loading that did not
// see its observation's group.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCPCA;
class NCProgress;

class PCACrossValidation
{
public:
    // First component. The rounds used are min(N, K, iRounds); fewer than
    // two (nothing left to fit on in a round) throw NCError, as does a round
    // of the caller's groups that leaves out every observation or variable
    // (in NextComponent).
    PCACrossValidation(NCPCA* pPCA, int iRounds, const NCIntegralVector<int, NCMissing::kMisInt>* pRowGroups,
                       const NCIntegralVector<int, NCMissing::kMisInt>* pVarGroups);
    // Later components, from the previous component's cumulative values.
    PCACrossValidation(NCPCA* pPCA, float fPreviousQ2Cum, const NCDataVector<float>& rPreviousQ2VCum, int iRounds,
                       const NCIntegralVector<int, NCMissing::kMisInt>* pRowGroups,
                       const NCIntegralVector<int, NCMissing::kMisInt>* pVarGroups);

    // Cross-validates the core's last component. rReferenceSS: each
    // variable's sum of squares before the first component.
    void NextComponent(const NCDataVector<float>& rReferenceSS, NCProgress* pProgress, int iIterationBase);

    // Q2 limit of component a; bFlag takes one more observation off N.
    float GetQ2Lim(int a, bool bFlag) const;

    NCDataMatrix<float> mCVLoadings;  // R x K
    NCDataMatrix<float> mCVScores;    // R x N
    NCDataVector<float> mQ2V;         // K
    NCDataVector<float> mQ2VCum;      // K
    NCDataMatrix<float> mCVResiduals; // N x K
    NCPCA* mpPCA = nullptr;           // not owned
    int miCrossValidationRounds = 0;
    float mfQ2 = 0;
    float mfQ2Cum = 0;
    NCIntegralVector<int, NCMissing::kMisInt> mCVGroups;
    NCIntegralVector<int, NCMissing::kMisInt> mVarCVGroups;

private:
    void Init(int iRounds, const NCIntegralVector<int, NCMissing::kMisInt>* pRowGroups,
              const NCIntegralVector<int, NCMissing::kMisInt>* pVarGroups);
};
