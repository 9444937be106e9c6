#include "KRFloatMatrix.h"

#include <memory>

#include "handles/KRCallerSizes.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/matutilities.h"

namespace
{
using KRFrame::Require;
using Matrix = NCDataMatrix<float>;

// The matrix of a live float-matrix handle, else code 15.
Matrix& Get(KR_FloatMatrix hMatrix)
{
    KRFloatMatrix* p = KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
    Require(p->mpMatrix != nullptr, KR_E_INVALID_HANDLE);
    return *p->mpMatrix;
}

void CheckRow(const Matrix& m, int iRow, int iCode)
{
    Require(iRow >= 1 && iRow <= m.SizeRows(), iCode);
}

void CheckColumn(const Matrix& m, int iColumn, int iCode)
{
    Require(iColumn >= 1 && iColumn <= m.SizeColumns(), iCode);
}
} // namespace

extern "C" KR_ErrorCode KR_InitFloatMatrix(KR_FloatMatrix* pSlot, int iRows, int iColumns)
{
    return KRFrame::Call(KR_FN(KR_InitFloatMatrix), [&] {
        KRFrame::RequireSlot(pSlot, KR_E_INVALID_HANDLE, "pSlot");
        const bool bEmpty = iRows == 0 && iColumns == 0;
        Require(bEmpty || (iRows >= 1 && iColumns >= 1), KR_E_INVALID_PARAMETER);
        KRFloatMatrix* pNew = KRCallerSizes::AllocateFloatTable("A float matrix", iRows, iColumns,
                                                                [&] { return new KRFloatMatrix(iRows, iColumns); });
        KRFloatMatrix::ToHandle(pNew, pSlot);
    });
}

extern "C" KR_ErrorCode KR_CopyFloatMatrix(KR_FloatMatrix hSource, KR_FloatMatrix* pSlot)
{
    return KRFrame::Call(KR_FN(KR_CopyFloatMatrix), [&] {
        const KRFloatMatrix* pSource = KRFrame::Check<KRFloatMatrix>(hSource, KR_E_INVALID_HANDLE, "hSource");
        Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
        auto pMatrix = pSource->mpMatrix ? std::make_unique<Matrix>(*pSource->mpMatrix) : std::make_unique<Matrix>();
        auto pCopy = std::make_unique<KRFloatMatrix>(pMatrix.get(), true);
        pMatrix.release();
        KRFloatMatrix::ToHandle(pCopy.release(), pSlot);
    });
}

extern "C" KR_ErrorCode KR_ClearFloatMatrix(KR_FloatMatrix* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearFloatMatrix), [&] { KRSlot::Clear<KRFloatMatrix>(pSlot); });
}

extern "C" KR_ErrorCode KR_SetDataInFloatMatrix(KR_FloatMatrix hMatrix, int iRow, int iColumn, float fValue)
{
    return KRFrame::Call(KR_FN(KR_SetDataInFloatMatrix), [&] {
        Matrix& m = Get(hMatrix);
        CheckRow(m, iRow, KR_E_INVALID_ARRAY_INDEX);
        CheckColumn(m, iColumn, KR_E_INVALID_ARRAY_INDEX);
        m(iRow, iColumn, fValue);
    });
}

extern "C" KR_ErrorCode KR_GetDataFromFloatMatrix(KR_FloatMatrix hMatrix, int iRow, int iColumn, float* pfValue)
{
    return KRFrame::Call(KR_FN(KR_GetDataFromFloatMatrix), [&] {
        Require(pfValue != nullptr, KR_E_INVALID_PARAMETER);
        *pfValue = NCMatUtilities::NCGetQuietNaN();
        const Matrix& m = Get(hMatrix);
        CheckRow(m, iRow, KR_E_INVALID_ARRAY_INDEX);
        CheckColumn(m, iColumn, KR_E_INVALID_ARRAY_INDEX);
        *pfValue = m[iRow][iColumn];
    });
}

extern "C" KR_ErrorCode KR_SetRowDataInFloatMatrix(KR_FloatMatrix hMatrix, int iRow, const float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_SetRowDataInFloatMatrix), [&] {
        KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        Require(pfValues != nullptr, KR_E_INVALID_PARAMETER);
        Matrix& m = Get(hMatrix);
        CheckRow(m, iRow, KR_E_INVALID_ARRAY_INDEX);
        for (int j = 1; j <= m.SizeColumns(); ++j)
            m(iRow, j, pfValues[j - 1]);
    });
}

extern "C" KR_ErrorCode KR_SetColumnDataInFloatMatrix(KR_FloatMatrix hMatrix, int iColumn, const float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_SetColumnDataInFloatMatrix), [&] {
        KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        Require(pfValues != nullptr, KR_E_INVALID_PARAMETER);
        Matrix& m = Get(hMatrix);
        CheckColumn(m, iColumn, KR_E_INVALID_ARRAY_INDEX);
        for (int i = 1; i <= m.SizeRows(); ++i)
            m(i, iColumn, pfValues[i - 1]);
    });
}

extern "C" KR_ErrorCode KR_SetFloatMatrix(KR_FloatMatrix hMatrix, const float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_SetFloatMatrix), [&] {
        KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        Require(pfValues != nullptr, KR_E_INVALID_PARAMETER);
        Matrix& m = Get(hMatrix);
        const int iColumns = m.SizeColumns();
        for (int i = 1; i <= m.SizeRows(); ++i) {
            const float* pRow = pfValues + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(iColumns);
            for (int j = 1; j <= iColumns; ++j)
                m(i, j, pRow[j - 1]);
        }
    });
}

extern "C" KR_ErrorCode KR_GetRowDataFromFloatMatrix(KR_FloatMatrix hMatrix, int iRow, float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_GetRowDataFromFloatMatrix), [&] {
        KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        Require(pfValues != nullptr, KR_E_INVALID_PARAMETER);
        const Matrix& m = Get(hMatrix);
        CheckRow(m, iRow, KR_E_INVALID_ARRAY_INDEX);
        const auto& row = m[iRow];
        for (int j = 1; j <= m.SizeColumns(); ++j)
            pfValues[j - 1] = row[j];
    });
}

extern "C" KR_ErrorCode KR_GetColumnDataFromFloatMatrix(KR_FloatMatrix hMatrix, int iColumn, float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_GetColumnDataFromFloatMatrix), [&] {
        KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        Require(pfValues != nullptr, KR_E_INVALID_PARAMETER);
        const Matrix& m = Get(hMatrix);
        CheckColumn(m, iColumn, KR_E_INVALID_PARAMETER);
        for (int i = 1; i <= m.SizeRows(); ++i)
            pfValues[i - 1] = m[i][iColumn];
    });
}

extern "C" KR_ErrorCode KR_GetFloatMatrix(KR_FloatMatrix hMatrix, float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_GetFloatMatrix), [&] {
        KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        Require(pfValues != nullptr, KR_E_INVALID_PARAMETER);
        const Matrix& m = Get(hMatrix);
        const int iColumns = m.SizeColumns();
        for (int i = 1; i <= m.SizeRows(); ++i) {
            const float* pRow = m[i].GetBuffer();
            float* pOut = pfValues + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(iColumns);
            // Row buffers are 1-based: element j sits at index j.
            std::copy(pRow + 1, pRow + 1 + iColumns, pOut);
        }
    });
}

extern "C" KR_ErrorCode KR_GetNumRowsInFloatMatrix(KR_FloatMatrix hMatrix, int* piRows)
{
    return KRFrame::Call(KR_FN(KR_GetNumRowsInFloatMatrix), [&] {
        const Matrix& m = Get(hMatrix);
        Require(piRows != nullptr, KR_E_INVALID_PARAMETER);
        *piRows = m.SizeRows();
    });
}

extern "C" KR_ErrorCode KR_GetNumColumnsInFloatMatrix(KR_FloatMatrix hMatrix, int* piColumns)
{
    return KRFrame::Call(KR_FN(KR_GetNumColumnsInFloatMatrix), [&] {
        const Matrix& m = Get(hMatrix);
        Require(piColumns != nullptr, KR_E_INVALID_PARAMETER);
        *piColumns = m.SizeColumns();
    });
}

extern "C" KR_ErrorCode KR_TransposeFloatMatrix(KR_FloatMatrix hMatrix)
{
    return KRFrame::Call(KR_FN(KR_TransposeFloatMatrix), [&] {
        KRFloatMatrix* p = KRFrame::Check<KRFloatMatrix>(hMatrix, KR_E_INVALID_HANDLE, "hMatrix");
        if (!p->mbDelete)
            throw KRErrorException(KR_E_INVALID_HANDLE,
                                   ExceptionMessage("Transpose can only be made if the float matrix has been "
                                                    "retrieved through GetDataMatrixCopy."));
        Require(p->mpMatrix != nullptr, KR_E_INVALID_HANDLE);
        p->mpMatrix->Transpose();
    });
}
