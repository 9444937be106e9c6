// NCMatOpResultProxy: binds a matrix operand and a result object the caller
// already holds, so that an operation writes straight into that object:
//
//     NCMatOpResultProxy<float, NCDataMatrix<float>>(X, &r) - Y;            // r = X - Y
//     NCMatOpResultProxy<float, NCDataMatrix<float>>(X, &X).DotMultiplyVector(v);
//     NCMatOpResultProxy<float, NCDataVector<float>>(X, &p).SpecialNipalsRegressColumnsFix(t);
//
// The constructor makes the result's storage exclusively its own; each
// operation returns a copy of the result (sharing its storage). The binder
// owns nothing and must not outlive the objects it refers to.
#pragma once

#include <type_traits>

#include "nc/mat/DataMatrix.h"
#include "nc/util/NCError.h"

template <typename FloatType, typename ResultType>
class NCMatOpResultProxy
{
    static constexpr bool kMatrixResult = std::is_same_v<ResultType, NCDataMatrix<FloatType>>;
    static constexpr bool kVectorResult = std::is_same_v<ResultType, NCDataVector<FloatType>>;
    static_assert(kMatrixResult || kVectorResult, "the result is a matrix or a vector of the element type");

public:
    using Matrix = NCDataMatrix<FloatType>;
    using Vector = NCDataVector<FloatType>;

    // NCError (level 2) when pResult is null; nothing is changed then.
    NCMatOpResultProxy(const Matrix& rMatrix, ResultType* pResult) : mrMatrix(rMatrix), mpResult(pResult)
    {
        if (mpResult == nullptr)
            throw NCError(ExceptionMessage("Internal error in NCMatOpResultProxy:\npResult can not be NULL"),
                          NCError::Level2);
        mpResult->ForceUnlink();
    }

    // ---- matrix results ----------------------------------------------------------
    // result = operand - Other (Other may be the bound result itself).
    ResultType operator-(const Matrix& Other) const requires kMatrixResult
    {
        mrMatrix.SubMat(Other, *mpResult);
        return *mpResult;
    }
    // result(i, j) = operand(i, j) * v(i).
    ResultType DotMultiplyVector(const Vector& v) const requires kMatrixResult
    {
        mrMatrix.DotMultiplyVectorImpl(v, *mpResult);
        return *mpResult;
    }
    // result(i, j) = operand(i, j) / v(j); a missing v(j) makes column j
    // missing, a zero v(j) stores the quotient as it comes (inf or NaN).
    ResultType DotPreDivideVector(const Vector& v) const requires kMatrixResult
    {
        mrMatrix.DotPreDivideVectorImpl(v, *mpResult);
        return *mpResult;
    }
    // result = operand * Other (missing values allowed).
    ResultType operator*(const Matrix& Other) const requires kMatrixResult
    {
        mrMatrix.MulMat(Other, *mpResult, true);
        return *mpResult;
    }

    // ---- vector results ----------------------------------------------------------
    // result = operand * v.
    ResultType operator*(const Vector& v) const requires kVectorResult
    {
        mrMatrix.MulMat(v, *mpResult);
        return *mpResult;
    }
    // result = v' * operand.
    ResultType PreMultiply(const Vector& v) const requires kVectorResult
    {
        mrMatrix.PreMultiplyImpl(v, *mpResult);
        return *mpResult;
    }
    // One NIPALS column step: the coefficient of every column on t.
    ResultType SpecialNipalsRegressColumnsFix(const Vector& t) const requires kVectorResult
    {
        mrMatrix.SpecialNipalsRegressColumnsFixImpl(t, *mpResult);
        return *mpResult;
    }
    // The correlation of every column with y.
    ResultType GetColumnCorrelation(const Vector& y, bool bCentre) const requires kVectorResult
    {
        mrMatrix.GetColumnCorrelationImpl(y, *mpResult, bCentre);
        return *mpResult;
    }

private:
    const Matrix& mrMatrix;
    ResultType* mpResult;
};
