// NCPCA: principal components of a float matrix with missing values (-99),
// one component per NextComponent call, by NIPALS.
//
// Component a is row a of the loadings P (K columns, unit length) and of the
// scores T (N columns). The core never deflates on its own: the caller calls
// CalculateResiduals after it has used the new rows.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCProgress;

// Verdict of an autofit significance rule for one component.
struct SignificanceE
{
    enum Significance : int
    {
        R1 = 0,
        R2 = 1,
        R5 = 2,
        NS = 3,
        N3 = 4,
        N4 = 5,
        U = 6,
        NA = 7,
        RB1 = 8,
        RB2 = 9,
        NB1 = 10
    };
    static constexpr const char* mSigNames[] = {"R1", "R2", "R5", "NS", "N3", "N4", "U", "NA", "RB1", "RB2", "NB1"};
};

class NCPCA : public virtual UStreamBase
{
    // Stream record "NCPCA" version 2: header, the UStreamBase record, then a
    // directory of 5 items: P, T, the residuals, the iteration limit and the
    // iteration count of the last component.
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    NCPCA();
    NCPCA(const NCDataMatrix<float>* pX, int iMaxIterations);
    // Rebuilds a fitted core: residuals, loadings, scores (copies).
    NCPCA(const NCDataMatrix<float>* pResiduals, const NCDataMatrix<float>* pLoadings,
          const NCDataMatrix<float>* pScores, int iMaxIterations);
    NCPCA(const NCPCA&) = delete;
    NCPCA& operator=(const NCPCA&) = delete;
    ~NCPCA() override;

    // Computes component A+1 and appends its loading and score rows. Variables
    // whose group code equals iLeftOutGroup take no part. Throws NCError
    // "PCA component could not be computed." when no score can be formed and
    // CancelException when the reporter asks to stop; the core is then
    // unchanged.
    bool NextComponent(NCProgress* pProgress, const NCIntegralVector<int, NCMissing::kMisInt>* pGroups = nullptr,
                       int iLeftOutGroup = NCMissing::kMisInt, const NCDataVector<float>* pStartScore = nullptr);

    // X <- X - t p' for the last component; returns the residuals.
    virtual NCDataMatrix<float>& CalculateResiduals();

    // The PCA autofit rule; rPrevious may be rewritten (see the source).
    static SignificanceE::Significance
    GetSignificance(float fEigenLimit, bool bCentred, int A, SignificanceE::Significance& rPrevious, int N, int K,
                    float fR2X, const NCDataVector<float>& R2PerVar, float fEigen, float fEigenPrevious, float fQ2,
                    const NCDataVector<float>& Q2PerVar, float fQ2Lim, int iExtraComponents);

    int GetNumComponents() const noexcept { return miNumComponents; }
    int GetComponents() const noexcept { return miNumComponents; }
    int GetIterations() const noexcept { return miIterations; }
    int GetMaxIterations() const noexcept { return miMaxIterations; }
    const NCDataMatrix<float>& GetLoadings() const noexcept { return *mpLoadings; }
    const NCDataMatrix<float>& GetScores() const noexcept { return *mpScores; }
    const NCDataMatrix<float>& GetResiduals() const noexcept { return *mpResiduals; }

    bool ReadStreamDirectory(std::istream& is);

    std::unique_ptr<NCDataMatrix<float>> mpLoadings;
    std::unique_ptr<NCDataMatrix<float>> mpScores;
    std::unique_ptr<NCDataMatrix<float>> mpResiduals;
    int miNumComponents = 0;
    int miMaxIterations = 0;
    int miIterations = 0;
};

// First principal component of X: scores t (N values) and unit loading p (K).
void GetFirstPrincipalComponent(const NCDataMatrix<float>& X, NCDataVector<float>& rScores,
                                NCDataVector<float>& rLoadings, int iMaxIterations);

namespace NCPCADetail
{
// Convergence measure of a relative change d: 10 (log10 d + 10) when
// d > 1e-30, else -1; positive exactly when d > 1e-10.
double ConvergenceMeasure(long double d);
// Replaces every szPlaceholder ("%1%") in rText by the number.
void ReplacePlaceholder(std::string& rText, const char* szPlaceholder, int iValue);
// Title of a core's own progress reporter: the translated text with %1%
// replaced by the component number.
std::string ComponentTitle(const char* szText, int iComponent);
// NIPALS column regression of X on v (one value per row of X) into rResult,
// with the variables of group iGroup left out when pGroups is given. With
// pSS, *pSS = X.GetSS() bit for bit as well, from the step's own pass over
// the rows where it can (see NCDataMatrix::SpecialNipalsRegressColumnsFixImpl).
void RegressColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v,
                    const NCIntegralVector<int, NCMissing::kMisInt>* pGroups, int iGroup, NCDataVector<float>& rResult,
                    long double* pSS = nullptr);
// Dominant eigenvector of a square matrix by power iteration.
NCDataVector<float> PowerIterate(const NCDataMatrix<float>& M, int iMaxIterations);
} // namespace NCPCADetail
