// Local polynomial least squares on a sliding window of equally spaced points:
// the core of the derivative and Savitzky-Golay filters and of the minimum
// search of the PLS trees.
//
// Set-up: the user stores the degree and the window length L (odd), then the
// fit matrix CalcXMatrix(L zeros). Afterwards nothing in the object changes:
// DoDerivate and GetOptima may be called on one object from several threads.
// No operation throws for bad data: windows that cannot be fitted give -99.
// A window without gaps is fitted with the fit matrix, whose width must be
// the window's: another width is an internal-invariant failure
// (PreconditionViolation "miNumColumns == Vec.Size()").
#pragma once

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

template <typename FloatType>
class Derivate
{
public:
    // The degree of the local polynomial.
    enum PolynomialOrder : int
    {
        Quadratic = 2,
        Cubic = 3,
        Quartic = 4,
        Quintic = 5
    };

    PolynomialOrder meOrder = Quadratic;
    int miLength = 0;
    NCDataMatrix<FloatType> mFitMatrix;

    // Stores the degree and the window length and computes the fit matrix.
    void SetUp(PolynomialOrder eOrder, int iLength);

    // (X'X)^-1 X' for the present points of the window (positions -(size div
    // 2), ... counting up, missing points skipped); the 1-by-1 matrix of -99
    // when the degree is not below the number of present points or X'X is
    // singular.
    NCDataMatrix<FloatType> CalcXMatrix(const NCDataVector<FloatType>& window) const;

    // The derivative of the given order (0: the smoothed values) of the moving
    // polynomial at every point, divided by distance^order. A vector shorter
    // than the window gives -99 everywhere; an order above the degree gives 0.
    // Edge points are -99 unless includeEdges, when the first and last window
    // supply them.
    NCDataVector<FloatType> DoDerivate(const NCDataVector<FloatType>& values, int iDerivativeOrder, float fDistance,
                                       bool bIncludeEdges) const;

    // Vertex of the quadratic fitted to the whole vector: (half + 1 + o) *
    // step, o the vertex offset from the centre, and the fitted value there in
    // rValue; -99 for both when the parabola does not open upward or the
    // vertex lies outside the window. The coefficients are formed first (with
    // their width check); then the degree must be quadratic and the size the
    // window length (PreconditionViolation "meOrder == Quadratic", "miLength
    // == rInData.size()").
    FloatType GetOptima(const NCDataVector<FloatType>& rInData, float fStep, bool bFlag1, bool bFlag2,
                        FloatType& rValue) const;

    // The polynomial coefficients a_0 .. a_p of one window (1-based), or [-99]
    // (also from the 1-by-1 fit matrix of -99 of a set-up that cannot fit).
    NCDataVector<FloatType> Coefficients(const NCDataVector<FloatType>& window) const;
    // The derivative of order b of the window polynomial at offset x.
    static FloatType D(const NCDataVector<FloatType>& coefficients, int iDegree, int b, int x);
};

extern template class Derivate<float>;
