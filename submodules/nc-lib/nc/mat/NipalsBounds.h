// The row step of the NIPALS kernels with an interval that holds the
// matrix's sum of squares (GetSS), from the same pass over the rows: a
// decision that GetSS answers the same anywhere in the interval needs no pass
// of its own.
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

namespace NCNipalsBounds
{
struct SSBounds
{
    long double lo = 0;
    long double hi = 0;
    bool bKnown = false; // lo <= X.GetSS() <= hi
};

// rResult as X.SpecialNipalsRegressRowsFixImpl(v, nullptr, kMisInt, rResult)
// gives it, bit for bit; rBounds from the double sums of the squares of the
// rows (bKnown false where X has missing values or its squares can overflow
// a float).
void RegressRowsBoundingSS(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                           SSBounds& rBounds);
} // namespace NCNipalsBounds
