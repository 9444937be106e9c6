// The one-component OPLS model of a single y column that the multiblock fit
// builds per block: either with its own estimate of the number of X-side
// orthogonal components, or without orthogonal components and cross-validated.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/O2PLS.h"
#include "nc/util/MissingValue.h"

class NCProgress;

class OPLSCalc : public NCO2PLS
{
public:
    enum class Mode
    {
        EstimateOrthogonal, // estimate the orthogonal count, then fit
        CrossValidate       // fit without orthogonal components and cross-validate
    };

    // X is N x K and y N x 1, both without missing values. dReferenceSS is the
    // sum of squares the orthogonal estimate measures against; obsGroups (one
    // 0-based code per row) is used by the cross-validating mode only.
    OPLSCalc(const NCDataMatrix<float>& X, const NCDataMatrix<float>& y, double dReferenceSS, NCProgress& rProgress,
             const NCIntegralVector<int, NCMissing::kMisInt>& obsGroups, Mode mode);

    // Number of X-side orthogonal components of a one-component OPLS model of
    // y on X: those found before an orthogonal weight vanishes or a component
    // removes less than 0.1 % of dReferenceSS; at most min(N, K) - 1, and 0
    // when dReferenceSS is not positive. X and y hold no missing values.
    static int EstimateNumOrtogonalComponents(const NCDataMatrix<float>& X, const NCDataMatrix<float>& y,
                                              double dReferenceSS);

    // (SS(y) - SS(y - yhat)) / SS(y), uncentred, yhat the reconstruction of y
    // from the predictive component; -99 when y has no sum of squares.
    float FitR2() const;

    // R x N: row r the cross-validated prediction of y with r predictive
    // components; empty unless cross-validated.
    NCDataMatrix<float> mYPredCV;
};
