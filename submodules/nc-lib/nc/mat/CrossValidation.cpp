/*
 * Assigns rows to cross-validation rounds, rejects rounds that could not be fitted, and decides
 * from the residual sum of squares whether a PCA deserves another component. The validator records
 * the starting sum while the model has no components, and IsValid later compares the current
 * residuals with it.
 */
#include "nc/mat/CrossValidation.h"

#include <cmath>
#include <limits>

#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

void CheckCVGroupCount(int G)
{
    if (G < 1)
        throw NCError(ExceptionMessage("The number of cross-validation groups must be at least 1."), NCError::Level2);
}

void CheckCVTrainingRows(int nTrainingRows, int r)
{
    if (nTrainingRows < 1)
        throw NCError(ExceptionMessage("Cross-validation round {1} leaves out every observation; "
                                       "at least two cross-validation groups with observations are needed.") %
                          (r + 1),
                      NCError::Level2);
}

void CheckCVTrainingColumns(int nKeptColumns, int r)
{
    if (nKeptColumns < 1)
        throw NCError(ExceptionMessage("Cross-validation round {1} leaves out every variable; "
                                       "at least two cross-validation groups with variables are needed.") %
                          (r + 1),
                      NCError::Level2);
}

NCIntegralVector<int, kMisInt> GetDeafultCVGroupsVector(int n, int G)
{
    // Must come before the loop, where G = 0 would be a division by zero.
    CheckCVGroupCount(G);
    DV_PRECONDITION(n >= 0);
    NCIntegralVector<int, kMisInt> groups(n, 0);
    // n = 5 and G = 3 give 1, 2, 0, 1, 2, so group sizes differ by at most one.
    for (int i = 1; i <= n; ++i)
        groups(i) = i % G;
    return groups;
}

NCComponentValidator::~NCComponentValidator() = default;

PCA_SS_ComponentValidator::PCA_SS_ComponentValidator(NCPCA* pPCA, float fThreshold)
    : PCAComponentValidator(pPCA), mfThreshold(fThreshold)
{
    // A null model is accepted here; SetPCAModel must then supply one before IsValid is called.
    if (pPCA) {
        DV_PRECONDITION_MSG(pPCA->GetComponents() == 0, "pPCA->GetComponents() == 0");
        mfInitialSS = static_cast<float>(pPCA->GetResiduals().GetSS());
    }
}

void PCA_SS_ComponentValidator::SetPCAModel(NCPCA* pPCA)
{
    DV_PRECONDITION_MSG(pPCA != nullptr && pPCA->GetComponents() == 0, "pModel->GetComponents() == 0");
    mpPCA = pPCA;
    mfInitialSS = static_cast<float>(pPCA->GetResiduals().GetSS());
    // The negated comparison catches NaN as well as infinity, because a comparison with NaN is
    // false.
    if (!(std::fabs(static_cast<double>(mfInitialSS)) <= std::numeric_limits<double>::max()))
        throw NCError(
            ExceptionMessage("Infinite value encountered, try changing the transformation or trim the dataset."),
            NCError::Level2);
}

bool PCA_SS_ComponentValidator::IsValid()
{
    DV_PRECONDITION_MSG(mpPCA != nullptr, "pPCA != NULL");
    const float fCurrent = static_cast<float>(mpPCA->GetResiduals().GetSS());
    if (fCurrent == kMis || mfInitialSS == kMis)
        return false;
    // Keeps a zero or vanishingly small starting sum out of the division below.
    if (!(static_cast<double>(mfInitialSS) > 1e-30))
        return false;
    // With a starting sum of 200 and a threshold of 0.1, residuals of 30 (0.15) ask for another
    // component and residuals of 10 (0.05) do not.
    return fCurrent / mfInitialSS > mfThreshold;
}
