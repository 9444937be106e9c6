// NCYOrthogonalPLS: the core of the orthogonal signal correction filter. One
// component at a time it finds a direction in X whose scores are orthogonal
// to the space spanned by Y (the scores of a PCA of Y) and removes it from X.
// OSCPLSComponentValidator limits the inner PLS models of the weight loop.
#pragma once

#include <iosfwd>
#include <memory>

#include "dvstream/UStream.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class NCPLS;

class NCYOrthogonalPLS : public virtual UStreamBase
{
    // Stream record "YOPLS" version 2: header, the UStreamBase record, then a
    // directory of 8 items: P, W, T, the X residual, the Y score matrix and
    // its inverse cross-product (when present), the component count and the
    // iteration limit.
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    NCYOrthogonalPLS();
    // Throws NCInternalError when the row counts differ and NCError when an
    // X or Y row holds only missing values.
    NCYOrthogonalPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int iMaxIterations,
                     int iNumPLSComponents);
    NCYOrthogonalPLS(const NCYOrthogonalPLS& other);
    NCYOrthogonalPLS& operator=(const NCYOrthogonalPLS&) = delete;
    ~NCYOrthogonalPLS() override;

    // Computes and removes one component. Throws NCError "Component aborted."
    // when the Y space cannot be built or the progress handle stops it.
    // pKnownSS: the residual's sum of squares before (mpXRes->GetSS(), known
    // to the caller); pResultSS: receives the residual's sum of squares after
    // (mpXRes->GetSS() bit for bit, from the deflation's pass where it can).
    void NextComponent(bool bShowProgress, const long double* pKnownSS = nullptr, long double* pResultSS = nullptr);
    // Puts the last component back into the X residual.
    void RemoveComponent();
    // Removes every component from *pM (K columns) in place.
    void CalculateResiduals(NCDataMatrix<float>* pM) const;
    NCDataMatrix<float> GetWStarPrim() const;
    // Angle measure in [0, 90] of an N-vector against the Y space (90: no
    // Y-related part). Builds the Y space first when needed.
    float GetYAngle(const NCDataVector<float>* pV);
    void SetupYPCA();

    bool ReadStreamDirectory(std::istream& is);

    std::unique_ptr<NCDataMatrix<float>> mpP;
    std::unique_ptr<NCDataMatrix<float>> mpW;
    std::unique_ptr<NCDataMatrix<float>> mpT;
    std::unique_ptr<NCDataMatrix<float>> mpXRes;
    std::unique_ptr<NCDataMatrix<float>> mpY;
    std::unique_ptr<NCDataMatrix<float>> mpYPCAScores;
    std::unique_ptr<NCDataMatrix<float>> mpYPCAScoresInv;
    int miNumComponents = 0;
    int miMaxIterations = 0;
    int miNumPLSComponents = -1;

private:
    void NextComponentImpl(bool bShowProgress, const long double* pKnownSS, long double* pResultSS);
    // The component on the calling thread's team for passes (if any).
    void ComponentOnTeam(bool bShowProgress, const long double* pKnownSS, long double* pResultSS);
    // The part of v orthogonal to the Y space.
    NCDataVector<float> YOrthogonalPart(const NCDataVector<float>& v) const;
};

class OSCPLSComponentValidator : public NCComponentValidator
{
public:
    OSCPLSComponentValidator(NCPLS* pPLS, int iMaxComponents);
    // ss: the residual's sum of squares as GetSS gives it (known already).
    OSCPLSComponentValidator(NCPLS* pPLS, int iMaxComponents, long double ss);
    bool IsPreComponentValidator() const override { return true; }
    bool IsValid() override;
    // IsValid in two parts: room for another component, and a residual sum
    // of squares (as GetSS gives it) that is not below the limit.
    bool HasRoom() const;
    bool AdmitsSS(long double ss) const;

    NCPLS* mpPLS;
    float mfSSLimit;
    int miMaxComponents;
};

namespace NCYOrthogonalPLSDetail
{
// The first column of the inner PLS's regression coefficients (nColumns
// values), pls.GetRegressionCoefficients(-1)'s bit for bit; the inner PLS's
// weights become its W* on the way (the weight loop reads them no more).
NCDataVector<float> InnerCoefficients(NCPLS& pls, int nColumns);
} // namespace NCYOrthogonalPLSDetail
