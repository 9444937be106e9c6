// NCPLS: PLS components of X against Y by NIPALS with missing values (-99),
// one component per NextComponent call.
//
// Component a is row a of the Y weights C (M columns), the loadings P and
// unit weights W (K columns) and the Y and X scores U and T (N columns). The
// core never deflates on its own: the caller calls CalculateResiduals after
// it has used the new rows.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class NCProgress;

class NCPLS : public virtual UStreamBase
{
    // Stream record "NCPLS" version 2: header, the UStreamBase record, then a
    // directory of 9 items: C, P, W, U, T, the X and Y residuals, the
    // iteration limit and the iteration count of the last component.
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    NCPLS();
    NCPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int iMaxIterations);
    NCPLS(const NCDataMatrix<float>* pX, const NCDataVector<float>* pY, int iMaxIterations);
    // Rebuilds a fitted core from stored matrices (copies).
    NCPLS(const NCDataMatrix<float>* pXResiduals, const NCDataMatrix<float>* pYResiduals, const NCDataMatrix<float>* pC,
          const NCDataMatrix<float>* pP, const NCDataMatrix<float>* pW, const NCDataMatrix<float>* pU,
          const NCDataMatrix<float>* pT, int iMaxIterations);
    NCPLS(const NCPLS&) = delete;
    NCPLS& operator=(const NCPLS&) = delete;
    ~NCPLS() override;

    // Computes component A+1 and appends it. pStartWeights (K values) is used
    // only with more than one Y column. bQuiet: no progress while iterating;
    // bStrict: a zero X-Y correlation is an NCError of level 1 and a cancel
    // through the reporter is honoured (CancelException). On failure nothing
    // is appended.
    void NextComponent(NCProgress* pProgress, const NCDataVector<float>* pStartWeights = nullptr, bool bQuiet = false,
                       bool bStrict = true);
    // The same, gated by X's sum of squares SSX (GetSS bit for bit): when
    // admits(SSX) is false, the component stops before any progress or
    // check, nothing is appended and the call returns false; else onAdmit
    // (when given) runs and the component goes on. admits must not decrease
    // as SSX grows: with one Y column and complete X the decisions (this one
    // and the strict check) are taken on an interval that holds SSX, from
    // the row step's own pass, and SSX is formed only where the interval
    // leaves one open; elsewhere SSX comes from the first column step's pass.
    // bResidualsFirst: CalculateResiduals for the last component first (X's
    // deflation, on that road, in the pass of the first column step).
    bool NextComponentIf(const std::function<bool(long double)>& admits, const std::function<void()>& onAdmit,
                         NCProgress* pProgress, const NCDataVector<float>* pStartWeights, bool bQuiet, bool bStrict,
                         bool bResidualsFirst);
    // NextComponent from pStartWeights with more than one Y column, its row
    // step given: rStartScores (N values) is what the row step of X on
    // *pStartWeights gives (each row's score depends on that row alone, so a
    // caller refitting on some rows of a matrix can take them from one pass
    // over the whole). With one Y column the weights and scores are unused.
    void NextComponentFromScores(NCProgress* pProgress, const NCDataVector<float>& rStartWeights,
                                 const NCDataVector<float>& rStartScores, bool bQuiet, bool bStrict);

    // X <- X - t p', Y <- Y - t c' for the last component; returns Y's residuals.
    NCDataMatrix<float>& CalculateResiduals();

    // New Y row i is old row pPerm[i], i = 1..N (pPerm has N+1 entries).
    // Only before the first component.
    void ShuffleYResiduals(const int* pPerm);

    // Negates row a of C, P, W, U and T.
    void FlipComponent(int a);

    // W* = the weights that apply to the undeflated X.
    static NCDataMatrix<float> GetWStarPrim(const NCDataMatrix<float>& W, const NCDataMatrix<float>& P);
    // B = W*' C (K x M).
    static NCDataMatrix<float> GetRegressionCoefficients(const NCDataMatrix<float>& P, const NCDataMatrix<float>& W,
                                                         const NCDataMatrix<float>& C);
    // Coefficients of the first n components (-1: all).
    NCDataMatrix<float> GetRegressionCoefficients(int n) const;

    int GetNumComponents() const noexcept { return miNumComponents; }

    bool ReadStreamDirectory(std::istream& is);

    std::unique_ptr<NCDataMatrix<float>> mpYWeights;
    std::unique_ptr<NCDataMatrix<float>> mpLoadings;
    std::unique_ptr<NCDataMatrix<float>> mpWeights;
    std::unique_ptr<NCDataMatrix<float>> mpYScores;
    std::unique_ptr<NCDataMatrix<float>> mpScores;
    std::unique_ptr<NCDataMatrix<float>> mpXResiduals;
    std::unique_ptr<NCDataMatrix<float>> mpYResiduals;
    int miNumComponents = 0;
    int miMaxIterations = 0;
    int miIterations = 0;

private:
    bool Next(const std::function<bool(long double)>& admits, const std::function<void()>& onAdmit,
              NCProgress* pProgress, const NCDataVector<float>* pStartWeights, const NCDataVector<float>* pStartScores,
              bool bQuiet, bool bStrict, bool bResidualsFirst);
};
