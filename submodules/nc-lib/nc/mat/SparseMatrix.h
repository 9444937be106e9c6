// NCSparseMatrix: a 1-based matrix held as a list of sparse rows, with the
// banded difference penalty, products formed from row inner products, a
// sparse LU solver with partial pivoting and a Gauss-Jordan inverse.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/SparseVector.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

template <typename FloatType>
class NCSparseMatrix
{
public:
    using VectorType = NCSparseVector<FloatType>;
    using Index = typename VectorType::Index;
    using RowList = std::vector<VectorType>;
    using iterator = typename RowList::iterator;
    using const_iterator = typename RowList::const_iterator;

    NCSparseMatrix() = default;
    NCSparseMatrix(int rows, int cols) : mNumColumns(cols), mNumRows(rows) { resize(rows, cols); }
    template <typename U>
    explicit NCSparseMatrix(const NCDataMatrix<U>& rDense)
    {
        mRows.resize(static_cast<std::size_t>(std::max(rDense.SizeRows(), 0)));
        for (int r = rDense.SizeRows(); r >= 1; --r)
            (*this)(r, VectorType(rDense[r]));
    }

    void swap(NCSparseMatrix& rOther) noexcept
    {
        mRows.swap(rOther.mRows);
        std::swap(mNumColumns, rOther.mNumColumns);
        std::swap(mNumRows, rOther.mNumRows);
    }
    // Exactly rows rows, each of length cols; the counts are not changed.
    void resize(int rows, int cols)
    {
        mRows.resize(static_cast<std::size_t>(std::max(rows, 0)));
        for (auto& row : mRows)
            row.resize(cols);
    }
    void erase(int row)
    {
        DV_PRECONDITION_MSG(0 < row && row <= SizeRows(), "0 < row && row <= SizeRows()");
        --mNumRows;
        mRows.erase(mRows.begin() + (row - 1));
    }

    const NCSparseMatrix& GetMatrix() const noexcept { return *this; }
    int SizeRows() const noexcept { return static_cast<int>(mRows.size()); }
    int SizeColumns() const noexcept { return mNumColumns; }
    iterator begin() noexcept { return mRows.begin(); }
    iterator end() noexcept { return mRows.end(); }
    const_iterator begin() const noexcept { return mRows.begin(); }
    const_iterator end() const noexcept { return mRows.end(); }

    const VectorType& operator[](Index row) const
    {
        DV_PRECONDITION_MSG(0 < row && row <= SizeRows(), "0 < row && row <= SizeRows()");
        return mRows[static_cast<std::size_t>(row - 1)];
    }
    VectorType& operator()(Index row)
    {
        DV_PRECONDITION_MSG(0 < row && row <= SizeRows(), "0 < row && row <= SizeRows()");
        return mRows[static_cast<std::size_t>(row - 1)];
    }
    // Row assignment; an empty vector changes nothing.
    void operator()(Index row, VectorType vec)
    {
        if (vec.size() == 0)
            return;
        (*this)(row)(vec);
        mNumColumns = std::max(mNumColumns, vec.size());
        mNumRows = std::max(mNumRows, row);
    }
    // Element setter: grows the counts as needed; a 0 is never written (an
    // entry already stored stays), -99 marks the entry missing.
    void operator()(Index row, Index col, FloatType x)
    {
        if (col > mNumColumns)
            mNumColumns = col;
        if (row > mNumRows) {
            // Rows added here take the column count as their length.
            const int iOld = SizeRows();
            if (row > iOld)
                mRows.resize(static_cast<std::size_t>(row));
            for (int k = iOld + 1; k <= row; ++k)
                (*this)(k).resize(mNumColumns);
            mNumRows = row;
        }
        if (x == FloatType(0))
            return;
        (*this)(row)(col, x);
    }

    // ---- arithmetic -----------------------------------------------------------------
    void Multiply(NCSparseMatrix& rResult, FloatType x) const
    {
        for (int k = SizeRows(); k >= 1; --k)
            rResult(k) *= x;
    }
    NCSparseMatrix& operator*=(FloatType x)
    {
        Multiply(*this, x);
        return *this;
    }
    NCSparseMatrix operator*(FloatType x) const
    {
        NCSparseMatrix r(*this);
        Multiply(r, x);
        return r;
    }
    void SubAdd(NCSparseMatrix& rResult, const NCSparseMatrix& rOther, bool bAdd) const
    {
        for (int k = rResult.SizeRows(); k >= 1; --k) {
            if (bAdd)
                rResult(k) += rOther[k];
            else
                rResult(k) -= rOther[k];
        }
    }
    NCSparseMatrix operator+(const NCSparseMatrix& rOther) const
    {
        NCSparseMatrix r(*this);
        SubAdd(r, rOther, true);
        return r;
    }
    NCSparseMatrix operator-(const NCSparseMatrix& rOther) const
    {
        NCSparseMatrix r(*this);
        SubAdd(r, rOther, false);
        return r;
    }
    NCSparseMatrix& operator+=(const NCSparseMatrix& rOther)
    {
        SubAdd(*this, rOther, true);
        return *this;
    }
    NCSparseMatrix& operator-=(const NCSparseMatrix& rOther)
    {
        SubAdd(*this, rOther, false);
        return *this;
    }
    template <typename V>
    NCSparseMatrix DotMultiply(const V& v) const
    {
        NCSparseMatrix r(*this);
        for (auto& row : r.mRows)
            row.DotMultiplicationThis(v);
        return r;
    }
    // Adds v to the diagonal. A sum of exactly 0 clears the diagonal entry.
    NCSparseMatrix& AddDiagVector(const VectorType& v)
    {
        DV_PRECONDITION_MSG(v.size() == SizeColumns(), "rOther.size() == SizeColumns()");
        for (auto it = v.begin(); it != v.end(); ++it) {
            const Index k = *it;
            VectorType& row = (*this)(k);
            const FloatType sum = row[k] + v[it];
            if (sum == FloatType(0))
                row(k, FloatType(0));
            else
                (*this)(k, k, sum);
        }
        return *this;
    }

    // ---- products ---------------------------------------------------------------------
    VectorType operator*(const VectorType& v) const
    {
        DV_PRECONDITION_MSG(v.size() == SizeColumns(), "rOther.size() == SizeColumns()");
        VectorType r(SizeRows(), FloatType(0));
        for (int k = SizeRows(); k >= 1; --k)
            r(k, v * (*this)[k]);
        return r;
    }
    // result(r, c) = row r of this . row c of other, for overlapping rows.
    void Multiply(NCSparseMatrix& rResult, const NCSparseMatrix& rOther) const
    {
        for (int r = rResult.SizeRows(); r >= 1; --r) {
            const VectorType row = (*this)[r];
            VectorType& out = rResult(r);
            for (int c = rOther.SizeRows(); c >= 1; --c)
                if (row.Overlap(rOther[c]))
                    out(c, row * rOther[c]);
        }
    }
    NCSparseMatrix operator*(const NCSparseMatrix& rOther) const
    {
        const int b = SizeRows();
        NCSparseMatrix prod(b, b);
        if (rOther.SizeColumns() == b)
            Multiply(prod, rOther.Transpose());
        else if (rOther.SizeRows() == b)
            Multiply(prod, rOther);
        else
            DV_PRECONDITION_MSG(false, "false");
        return prod;
    }
    NCSparseMatrix& operator*=(const NCSparseMatrix& rOther)
    {
        NCSparseMatrix prod = *this * rOther;
        swap(prod);
        return *this;
    }
    NCSparseMatrix Transpose() const
    {
        NCSparseMatrix t(SizeColumns(), SizeRows());
        for (int r = SizeRows(); r >= 1; --r) {
            const VectorType& row = (*this)[r];
            for (auto it = row.begin(); it != row.end(); ++it)
                t(*it, r, row[it]);
        }
        return t;
    }
    // The matrix times its transpose.
    NCSparseMatrix Squared() const
    {
        const int n = SizeRows();
        NCSparseMatrix s(n, n);
        for (int i = 1; i <= n; ++i) {
            const VectorType& ri = (*this)[i];
            s(i, i, ri * ri);
            for (int j = i + 1; j <= n; ++j) {
                if (!ri.Overlap((*this)[j]))
                    continue;
                const FloatType v = ri * (*this)[j];
                s(j, i, v);
                s(i, j, v);
            }
        }
        return s;
    }

    // ---- dense conversions -------------------------------------------------------------
    NCDataMatrix<float> GetNCFloatMatrix() const { return ToDense<float>(); }
    NCDataMatrix<FloatType> GetDataMatrix() const { return ToDense<FloatType>(); }

    // D'D of the second-order difference operator D, n x n.
    static NCSparseMatrix GetHWMatrix(int n);

    // ---- solving -------------------------------------------------------------------------
    // Decomposes A in place (L multipliers left of the diagonal, U from it);
    // P[k] the original number of the row now at k, P[0] = n + exchanges.
    // Returns 0 when a pivot falls below tol.
    int LUPDecompose(NCSparseMatrix& A, FloatType tol, std::vector<int>& P) const;
    // Solves this x = b on a decomposed copy. Missing entries of b count as 0.
    // Throws NCError when the matrix is singular (a pivot below 2^-23 or 0).
    void SpSolve(VectorType& x, const VectorType& b) const;
    VectorType operator/(const VectorType& b) const
    {
        VectorType x(b.size(), FloatType(0));
        SpSolve(x, b);
        return x;
    }
    // Replaces the rows by those of the inverse (Gauss-Jordan elimination).
    // Throws NCError when a column has no entry to eliminate with.
    void TransformToInverse();

private:
    template <typename D>
    NCDataMatrix<D> ToDense() const
    {
        NCDataMatrix<D> d(mNumRows, mNumColumns, D(0));
        for (int k = SizeRows(); k >= 1; --k) {
            if constexpr (std::is_same_v<D, float>)
                d.SetRow(k, (*this)[k].GetNCFloatVector());
            else
                d.SetRow(k, (*this)[k].GetDataVector());
        }
        return d;
    }

    RowList mRows;
    std::int32_t mNumColumns = 0;
    std::int32_t mNumRows = 0;
};

extern template class NCSparseMatrix<float>;
extern template class NCSparseMatrix<double>;

template <typename FloatType>
NCSparseVector<FloatType>& NCSparseVector<FloatType>::operator/(NCSparseMatrix<FloatType>& m)
{
    NCSparseVector x = m / *this;
    *this = x;
    TreatMissingAs(MisVal);
    return *this;
}

namespace NCMatUtilities
{
// Replaces the rows of M by successive row differences of the given order
// (row k becomes row k + 1 minus row k; the last row is removed per pass).
void Diff(NCSparseMatrix<double>& M, unsigned long order);
} // namespace NCMatUtilities
