// The arithmetic of regression coefficients on plain matrices: conversion of
// coefficients of the preprocessed space into the other kinds, rotation, VIP
// sums, per-round cross-validation matrices and the impulse response of a
// lagged variable. The predictive model gathers the scaling of its pipe and
// calls these.
//
// Coefficient matrices have one row per X term (in X-term order) and one
// column per Y term; the converted kinds get the constant term as a new
// row 1. -99 is missing; every operation is missing-aware.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class ColumnTerm;
class ColumnTerms;
class NCVariables;

namespace CoefficientMath
{
// The X scaling of a model's pipe. The single-term scaler maps x to
// (x - m) w; the post-expand scaler, applied after products are formed, maps
// z to (z - g) h. Absent scalers are empty vectors (w = h = 1, m = g = 0).
struct XScaling
{
    NCDataVector<float> w, m; // single-term scaler, one value per X term
    NCDataVector<float> h, g; // post-expand scaler, one value per X term
};

// Centred X (in data units), Y in data units: b' = b w h prod(w of the
// mothers) / v; row 1 is the Y offsets o.
void ToCentered(NCDataMatrix<float>& B, const ColumnTerms& xTerms, const XScaling& s, const NCDataVector<float>& o,
                const NCDataVector<float>& v);

// X and Y in data units, uncentred: products of centred variables expanded
// into monomials of the raw variables (order 2 and 3), offsets moved into
// the constant row 1 (summed in double precision).
void ToUnscaled(NCDataMatrix<float>& B, const ColumnTerms& xTerms, const XScaling& s, const NCDataVector<float>& o,
                const NCDataVector<float>& v);

// X as the single-term scaler leaves it, Y in data units: the post-expand
// scaling is undone and its offsets moved into rOffsets, which becomes row 1.
void ToMLR(NCDataMatrix<float>& B, const ColumnTerms& xTerms, const XScaling& s, NCDataVector<float>& rOffsets,
           const NCDataVector<float>& v);

// Scaled and centred: row 1 is o_j v_j (missing when either is).
void ToCS(NCDataMatrix<float>& B, const NCDataVector<float>& o, const NCDataVector<float>& v);

// B (B'B)^-1. NCError when B'B cannot be inverted within a condition of 300
// (B is then unchanged).
void Rotate(NCDataMatrix<float>& B);

// Per X term: K / total * sum over components c = 1..a of W(c, k)^2 (SS(c) -
// SS(c+1)); -99 where a term of the sum is missing or the result is not a
// finite normal number; negative sums become 0.
NCDataVector<float> VIPSums(const NCDataMatrix<float>& W, const NCDataVector<float>& SS, int a, float total);

// Row i = row g of the i-th matrix of the per-component set, i = 1..a; empty
// when the set is null or a <= 0.
NCDataMatrix<float> CVMatrixPerCVGroup(int g, int a, const std::vector<std::shared_ptr<NCDataMatrix<float>>>* pSets);

// The running trapezoidal integral of the coefficients (column y of B, row 1
// the constant) of every X term with the same variable and settings as
// rTerm, sorted by lag and limited to lags in [from, to]. NCError when no lag
// lies in the interval or the lags in it were taken along different time or
// distance variables.
NCDataVector<float> ImpulseResponse(const NCDataMatrix<float>& B, int y, const ColumnTerms& xTerms,
                                    const ColumnTerm& rTerm, double dFrom, double dTo, const NCVariables* pVariables);
} // namespace CoefficientMath
