// The row step of the NIPALS kernels with an interval that holds the
// matrix's sum of squares (GetSS), from the same pass over the rows: a
// decision that GetSS answers the same anywhere in the interval needs no pass
// of its own. And the steps of a component that can share one pass over the
// rows of complete data: a row step with the column step on its scores, a
// deflation with the column step or the sum of squares that follows it.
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

// RegressRowsBoundingSS, and rColumns as
// X.SpecialNipalsRegressColumnsFixImpl(rResult, rColumns) gives it, bit for
// bit, from the same pass (each batch of rows regressed, then summed). Where
// X has missing values or the scores have (or the fast sum is off) rColumns
// is left for that column step: returns whether it was formed.
bool RegressRowsThenColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                            SSBounds& rBounds, NCDataVector<float>& rColumns);

// RegressRowsThenColumns without the bounds, bit for bit (the rows' sums of
// squares, which only the bounds take, left out of the pass).
bool StabilisedRowsThenColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                               NCDataVector<float>& rColumns);

// rResult as X.RegressRowsImpl(v, rResult) gives it (the plain row step),
// and rColumns as X.SpecialNipalsRegressColumnsFixImpl(rResult, rColumns)
// gives it, bit for bit, from one pass. Where X has missing values (or the
// fast sum is off) only the row step is made, and where the scores have
// missing values rColumns is left for that column step: returns whether it
// was formed.
bool PlainRowsThenColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v, NCDataVector<float>& rResult,
                          NCDataVector<float>& rColumns);

// X.AddVprimV(t, p, -1.0f), then rResult as
// X.SpecialNipalsRegressColumnsFixImpl(v, rResult) of the deflated X, bit for
// bit, in one pass (each batch of rows deflated, then summed). Only for
// complete X, t, p and v on the fast sum; elsewhere nothing is done and the
// call returns false. pVSS, when given, receives v.GetSS() (the step's
// divisor) where the call serves.
bool DeflateThenRegressColumns(NCDataMatrix<float>& X, const NCDataVector<float>& t, const NCDataVector<float>& p,
                               const NCDataVector<float>& v, NCDataVector<float>& rResult, long double* pVSS = nullptr);

// X.AddVprimV(t, p, -1.0f), then rSS as X.GetSS() of the deflated X, bit for
// bit, in one pass (each row deflated, then its sum of squares). Only for
// complete X, t and p on the fast sum; elsewhere nothing is done and the
// call returns false.
bool DeflateSumOfSquares(NCDataMatrix<float>& X, const NCDataVector<float>& t, const NCDataVector<float>& p,
                         long double& rSS);

// out[k] = num[k] / d rounded to float, for k < K, bit for bit as the long
// double division gives it, a quotient of -99 stored as NotMissing gives it
// (the column steps' coefficients from their sums); in double lanes where
// these decide the float.
void StoreQuotients(float* out, const long double* num, long double d, int K);

// v.Normalise(), bit for bit: the values, their missing count and the norm
// returned (the quotients of complete v in double lanes where these decide
// the float). pSS, when given, is v.GetSS() (formed by the caller already).
long double Normalise(NCDataVector<float>& v, const long double* pSS = nullptr);

// The sum of the squares of x[0 .. K) formed in double (each square exact),
// in any order: the bound the row step's pass forms of each row, not a
// result.
double DoubleSquares(const float* x, int K);

// The steps of a complete matrix Y of n rows and one column whose values
// are y[0 .. n) (a copy of its column, e.g. the start column of NCPLS's
// component), read from that copy in place of Y's rows (one record and
// buffer a row): rResult as Y.SpecialNipalsRegressColumnsFixImpl(v, rResult)
// gives it, where v is complete; and rResult as
// Y.SpecialNipalsRegressRowsFixImpl(c, nullptr, kMisInt, rResult) gives it,
// where c is complete; bit for bit. Elsewhere (or on the baseline path)
// nothing is done and the call returns false.
bool ColumnStepOfColumn(const float* y, int n, const NCDataVector<float>& v, NCDataVector<float>& rResult);
// Y.AddVprimV(t, c, -1.0f) of a complete matrix Y of one column by complete
// t and c (one value), bit for bit (values and counts), the updated column
// also into y[0 .. Y.SizeRows()). Elsewhere nothing is done and the call
// returns false.
bool UpdateColumnOfOne(NCDataMatrix<float>& Y, const NCDataVector<float>& t, const NCDataVector<float>& c, float* y);
bool RowStepOfColumn(const float* y, int n, const NCDataVector<float>& c, NCDataVector<float>& rResult);
} // namespace NCNipalsBounds
