// Internal to the wavelet transforms: one signal transform applied to every
// row or every column of a matrix, with the trend vectors and the clean-up
// on failure that all matrix forms share.
#pragma once

#include <functional>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

namespace Wavelet::Detail
{
struct MatrixSignals
{
    bool mbRows = true;          // rows are the signals (else columns)
    int miOutLength = 0;         // coefficients per signal
    bool mbIntercept = false;    // fill the intercept vector
    bool mbSlope = false;        // fill the slope vector
    bool mbResizeOutput = false; // resize a given output of another size (else refuse)
};
// Transforms one signal into rOut, reporting its trend; false refuses.
using SignalTransform =
    std::function<bool(const NCDataVector<float>&, long double&, long double&, NCDataVector<float>&)>;

// Null on any failure, after freeing what was made here and setting back to
// null any trend vector pointer filled in here.
NCDataMatrix<float>* TransformMatrixSignals(const MatrixSignals& rHow, const NCDataMatrix<float>* pMatrix,
                                            NCDataVector<float>*& rpIntercepts, NCDataVector<float>*& rpSlopes,
                                            NCDataMatrix<float>* pOutput, const SignalTransform& fTransform);
} // namespace Wavelet::Detail
