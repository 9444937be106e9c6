// Elementwise arithmetic and row and column updates of NCDataMatrix<float>:
// difference and sum of matrices, scaling by a factor, the rank-one update
// X + f a b', row and column scaling, products of columns, centring and
// scaling by vectors.
//
// Every write keeps the row, column and total missing counts equal to the
// -99 values held. A value that comes out as exactly -99 by arithmetic is
// stored as -99.00001 (NCMatDetail::NotMissing), so that it neither reads
// as missing nor sits uncounted among the values.

#include "nc/mat/DataMatrix.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "utl/scope_exit.h"

#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisDouble;
using NCMissing::kMisInt;

using NCMatDetail::NotMissing;

// ---------------------------------------------------------------------------
// Difference and sum

template <typename T>
void NCDataMatrix<T>::SubMat(const NCDataMatrix& Other, NCDataMatrix& rResult) const
{
    KR_MATRIX_CHECK((SizeRows() == Other.SizeRows()) && (SizeColumns() == Other.SizeColumns()));
    KR_MATRIX_CHECK(rResult.SizeRows() == SizeRows() && rResult.SizeColumns() == SizeColumns());
    // Other may be the result itself (Other := X - Other): its rows are read
    // before they are replaced, one row at a time.
    rResult.UnlinkIfShared();
    NCIntVector& rCols = rResult.ColMisVal();
    rCols.SetAllValues(0);
    rResult.miNumMisVal = 0;
    for (int i = 1; i <= miNumRows; ++i) {
        Vector& rRow = rResult.mpRows[i];
        Vector::Subtract(rRow, mpRows[i], Other.mpRows[i]);
        if (rRow.GetNumMisVal() > 0) {
            rResult.AddRowMissingToColumns(rRow, 1);
            rResult.miNumMisVal += rRow.GetNumMisVal();
        }
    }
}

template <typename T>
NCDataMatrix<T> NCDataMatrix<T>::operator-(const NCDataMatrix& Other) const
{
    NCDataMatrix result(miNumRows, Other.miNumColumns, MisVal);
    SubMat(Other, result);
    return result;
}

namespace
{
// Row i of X := op(row i of X, row i of Other), for every row; the row
// handle's fixer brings the column and total counts to the new values.
template <typename T, typename Op>
NCDataMatrix<T>& CombineRows(NCDataMatrix<T>& X, const NCDataMatrix<T>& Other, Op op)
{
    const NCDataMatrix<T> other = Other; // a share, so that X -= X reads the old values
    for (int i = 1; i <= X.SizeRows(); ++i) {
        NCDataMatrixRow<T> row = X(i);
        const scope_exit fixer = row.GetMissingCountFixer();
        NCDataVector<T>& rRow = row.GetRowVector();
        op(rRow, rRow, other[i]);
    }
    return X;
}
} // namespace

template <typename T>
NCDataMatrix<T>& NCDataMatrix<T>::operator-=(const NCDataMatrix& Other)
{
    KR_MATRIX_CHECK((SizeRows() == Other.SizeRows()) && (SizeColumns() == Other.SizeColumns()));
    return CombineRows(*this, Other, [](Vector& r, const Vector& a, const Vector& b) { Vector::Subtract(r, a, b); });
}

template <typename T>
NCDataMatrix<T>& NCDataMatrix<T>::operator+=(const NCDataMatrix& Other)
{
    KR_MATRIX_CHECK((SizeRows() == Other.SizeRows()) && (SizeColumns() == Other.SizeColumns()));
    return CombineRows(*this, Other, [](Vector& r, const Vector& a, const Vector& b) { Vector::Add(r, a, b); });
}

// ---------------------------------------------------------------------------
// Scaling by a factor

template <typename T>
void NCDataMatrix<T>::MulMat(long double factor, NCDataMatrix& rResult) const
{
    KR_MATRIX_CHECK(rResult.SizeRows() == SizeRows() && rResult.SizeColumns() == SizeColumns());
    rResult.ForceUnlink();
    if (factor == kMisDouble) {
        rResult.SetAllValues(MisVal);
        return;
    }
    for (int i = 1; i <= miNumRows; ++i) {
        const T* x = mpRows[i].GetBuffer();
        Vector& rRow = rResult.mpRows[i];
        rRow.ForceUnlink();
        T* r = rRow.GetBuffer();
        if (mpRows[i].GetNumMisVal() > 0)
            for (int j = 1; j <= miNumColumns; ++j)
                r[j] = IsMissing(x[j]) ? MisVal : NotMissing(static_cast<T>(factor * x[j]));
        else
            for (int j = 1; j <= miNumColumns; ++j)
                r[j] = NotMissing(static_cast<T>(factor * x[j]));
        rRow.SetNumMisVal(mpRows[i].GetNumMisVal());
    }
    rResult.miNumMisVal = miNumMisVal;
    if (&rResult != this)
        *rResult.mpColMisVal = *mpColMisVal;
}

// ---------------------------------------------------------------------------
// Rank-one update

template <typename T>
void NCDataMatrix<T>::AddFV(NCDataMatrix& rMatrix, float factor, const T* pValues, int iMode, int iRow, int& rNumMisVal,
                            int* pColMisVal)
{
    if (iMode < 0 || iMode > 3)
        KR_MATRIX_CHECK(0);
    Vector& rRow = rMatrix.mpRows[iRow];
    rRow.ForceUnlink();
    // The factor is a number here: a missing regressor value is handled by
    // the caller, so a factor that happens to be -99 scales like any other.
    const int nAdded = AddFVValues(rRow.GetBuffer() + 1, pValues, rMatrix.miNumColumns, static_cast<T>(factor),
                                   iMode == 0, pColMisVal);
    rRow.miNumMisVal += nAdded;
    rNumMisVal += nAdded;
}

template <typename T>
int NCDataMatrix<T>::AddFVValues(T* x, const T* pValues, int K, T f, bool bComplete, int* pColMisVal) noexcept
{
    if (bComplete) {
        // NotMissing without a branch, so that the loop runs in vector lanes.
        const T below = NotMissing(MisVal);
#pragma omp simd
        for (int j = 0; j < K; ++j) {
            const T p = pValues[j] * f;
            const T v = static_cast<T>(x[j] + p);
            x[j] = v == MisVal ? below : v;
        }
        return 0;
    }
    int nAdded = 0;
    for (int j = 0; j < K; ++j) {
        if (IsMissing(x[j]))
            continue;
        if (IsMissing(pValues[j])) {
            x[j] = MisVal;
            ++nAdded;
            if (pColMisVal != nullptr)
                ++pColMisVal[j];
            continue;
        }
        const T p = pValues[j] * f;
        x[j] = NotMissing(static_cast<T>(x[j] + p));
    }
    return nAdded;
}

namespace
{
// Makes row i of X entirely missing, counting every value that was present.
template <typename T>
void RowAllMissing(NCDataVector<T>& rRow, int K, int& rTotal, int* pColMisVal)
{
    if (rRow.GetNumMisVal() == K)
        return;
    rRow.ForceUnlink();
    T* x = rRow.GetBuffer() + 1;
    for (int j = 0; j < K; ++j)
        if (x[j] != static_cast<T>(kMisInt)) {
            x[j] = static_cast<T>(kMisInt);
            ++pColMisVal[j];
            ++rTotal;
        }
    rRow.SetNumMisVal(K);
}

// Private storage in one block for rows that all share their buffers with
// another matrix (a fit's residuals on their first update), where each row
// would otherwise take an allocation of its own: slot i - 1 (a record and a
// buffer) for row i, copied by the thread that updates the row, so that the
// rows lie side by side in the block's pages (in huge pages where the block
// is large: the later passes over the rows miss the TLB far less often).
// Slots not taken go back to the block at the end.
template <typename T>
class RowsBlock
{
public:
    RowsBlock(const NCDataVector<T>* pRows, int n, int K)
    {
        if (n < 2 || K <= 0)
            return;
        for (int i = 1; i <= n; ++i)
            if (!pRows[i].IsShared())
                return;
        const size_t bufferBytes = (static_cast<size_t>(K + 1) * sizeof(T) + 15) / 16 * 16;
        mK = K;
        mBufferBytes = bufferBytes;
        try {
            mRecords.reserve(static_cast<size_t>(n));
            mTaken.assign(static_cast<size_t>(n), 0);
            // (not zeroed: Take writes every cell of its rows' buffers, the
            // allocator's storage of a block freed before may hold anything)
            mpBlock = NCStorageBlock::Create(n, n, bufferBytes, false);
        } catch (const std::bad_alloc&) {
            // Each row takes an allocation of its own, as without the block.
            mpBlock = nullptr;
            return;
        }
        for (int r = 0; r < n; ++r)
            mRecords.push_back(mpBlock->NextRecord());
    }
    ~RowsBlock()
    {
        if (mpBlock == nullptr)
            return;
        for (size_t r = 0; r < mRecords.size(); ++r)
            if (mTaken[r] == 0) {
                mpBlock->ReleaseRecord(mRecords[r]);
                mpBlock->ReleaseBuffer();
            }
    }
    RowsBlock(const RowsBlock&) = delete;
    RowsBlock& operator=(const RowsBlock&) = delete;

    // Row i (1-based) into its slot, where it still shares its buffer.
    void Take(NCDataVector<T>& rRow, int i)
    {
        if (mpBlock == nullptr)
            return;
        const size_t r = static_cast<size_t>(i - 1);
        // The cells the copy leaves zero, as a zeroed block has them.
        char* pBuffer = static_cast<char*>(mpBlock->Buffer(i - 1));
        const size_t written = static_cast<size_t>(mK + 1) * sizeof(T);
        std::memset(pBuffer, 0, sizeof(T));
        std::memset(pBuffer + written, 0, mBufferBytes - written);
        mTaken[r] = rRow.UnlinkInto(mRecords[r], reinterpret_cast<T*>(pBuffer)) ? 1 : 0;
    }

private:
    NCStorageBlock* mpBlock = nullptr;
    int mK = 0;
    size_t mBufferBytes = 0;
    std::vector<NCShareRecord*> mRecords;
    std::vector<char> mTaken;
};
} // namespace

template <typename T>
NCDataMatrix<T>& NCDataMatrix<T>::AddVprimV(const Vector& rVec1, const Vector& rVec2, float factor)
{
    KR_MATRIX_CHECK(rVec1.Size() == miNumRows);
    KR_MATRIX_CHECK(rVec2.Size() == miNumColumns);
    // The row array and the column counts private here; each row's buffer is
    // made private by the thread that updates the row.
    UnlinkIfShared();
    int* pCols = ColMisVal().begin();
    const int iMode = (miNumMisVal > 0 ? 1 : 0) + (rVec2.GetNumMisVal() > 0 ? 2 : 0);
    // Whether an update can add missing values, which must be counted.
    const bool bCounts = iMode != 0 || rVec1.GetNumMisVal() > 0;
    const int K = miNumColumns;
    const T* pValues = rVec2.GetBuffer() + 1;
    const T* pA = rVec1.GetBuffer();
    RowsBlock<T> block(mpRows, miNumRows, K);
    // Rows [first, first + count): each row is updated alone, so the split of
    // the rows over the threads cannot change a value.
    auto UpdateRows = [&](int first, int count, int& rTotal, int* pColCounts) {
        for (int i = first; i < first + count; ++i) {
            block.Take(mpRows[i], i);
            const T a = pA[i];
            if (IsMissing(a)) {
                RowAllMissing(mpRows[i], K, rTotal, pColCounts);
                continue;
            }
            const float f = static_cast<float>(a) * factor;
            AddFV(*this, f, pValues, iMode, i, rTotal, pColCounts);
        }
    };
    // On the caller's kept team, whose blocks start without a region, a row
    // costs about as much again as kRowElements values (the loads of its
    // vector, record and buffer): a long narrow matrix (a fit's Y, 10,000
    // rows of 3 columns) is updated there by the members whose caches hold
    // its rows and scores from the passes before, where the calling thread
    // alone fetched them from the others' caches.
    constexpr long long kRowElements = 32;
    const long long llWork =
        static_cast<long long>(miNumRows) * (K + (NCBlockThreads::CurrentTeam() != nullptr ? kRowElements : 0));
    const int nThreads = NCCVParallel::TeamSize(llWork, miNumRows);
    if (nThreads <= 1 || !bCounts) {
        int total = miNumMisVal;
        NCCVParallel::ForEachBlockOn(nThreads, miNumRows, [&](int first, int count) {
            int unused = 0;
            UpdateRows(first, count, bCounts ? total : unused, pCols);
        });
        miNumMisVal = total;
        return *this;
    }
    // Each block counts the missing values it adds in its own column counts;
    // the counts are added up after the region (integers, in any order).
    // A row either is updated or, when making its storage private fails, is
    // left as it was, so the counts are added up also on failure.
    std::vector<int> added(static_cast<size_t>(K), 0);
    int addedTotal = 0;
    std::mutex countsLock;
    auto addCounts = scope_exit([&] {
        for (int j = 0; j < K; ++j)
            pCols[j] += added[static_cast<size_t>(j)];
        miNumMisVal += addedTotal;
    });
    NCCVParallel::ForEachBlockOn(nThreads, miNumRows, [&](int first, int count) {
        std::vector<int> cols(static_cast<size_t>(K), 0);
        int total = 0;
        auto merge = scope_exit([&] {
            // (a lock of the call's own: the blocks may run on a kept team's
            // helpers, which are no threads of the runtime)
            const std::lock_guard<std::mutex> lock(countsLock);
            for (int j = 0; j < K; ++j)
                added[static_cast<size_t>(j)] += cols[static_cast<size_t>(j)];
            addedTotal += total;
        });
        UpdateRows(first, count, total, cols.data());
    });
    return *this;
}

template <typename T>
void NCDataMatrix<T>::UnlinkRowsIntoBlock()
{
    UnlinkIfShared();
    RowsBlock<T> block(mpRows, miNumRows, miNumColumns);
    // Each row copied by the thread of its block, as the update would.
    const int nThreads =
        NCCVParallel::TeamSize(static_cast<long long>(miNumRows) * std::max(miNumColumns, 1), miNumRows);
    const auto copy = [&] {
        NCCVParallel::ForEachBlockOn(nThreads, miNumRows, [&](int first, int count) {
            for (int i = first; i < first + count; ++i)
                block.Take(mpRows[i], i);
        });
    };
    // On the helpers kept for the passes that follow (a fit's components),
    // which then find their blocks of rows first touched by their own
    // threads: an OpenMP region here started the runtime's threads, which
    // the fit's first component ended again.
    if (nThreads > 1) {
        NCBlockThreads::EndRuntimeIdleThreads();
        NCBlockThreads::RunWithKeptTeam(nThreads, copy);
    } else
        copy();
}

// ---------------------------------------------------------------------------
// Rows and columns

template <typename T>
void NCDataMatrix<T>::MultiplyRow(int iRow, long double factor, int iTargetRow)
{
    KR_MATRIX_CHECK(iRow > 0 && iRow <= miNumRows);
    KR_MATRIX_CHECK(iTargetRow > 0 && iTargetRow <= miNumRows);
    UnlinkIfShared();
    Vector& rTarget = mpRows[iTargetRow];
    if (factor == kMisDouble) {
        RowAllMissing(rTarget, miNumColumns, miNumMisVal, ColMisVal().begin());
        return;
    }
    // Source values first, so that the target may be the source row.
    std::vector<T> values(static_cast<size_t>(miNumColumns) + 1);
    const T* x = mpRows[iRow].GetBuffer();
    for (int j = 1; j <= miNumColumns; ++j)
        values[static_cast<size_t>(j)] = IsMissing(x[j]) ? MisVal : NotMissing(static_cast<T>(factor * x[j]));
    rTarget.ForceUnlink();
    T* t = rTarget.GetBuffer();
    int* pCols = nullptr;
    int rowCount = rTarget.GetNumMisVal();
    for (int j = 1; j <= miNumColumns; ++j) {
        const T v = values[static_cast<size_t>(j)];
        const int d = (IsMissing(v) ? 1 : 0) - (IsMissing(t[j]) ? 1 : 0);
        t[j] = v;
        if (d != 0) {
            if (pCols == nullptr)
                pCols = ColMisVal().begin();
            pCols[j - 1] += d;
            rowCount += d;
            miNumMisVal += d;
        }
    }
    rTarget.SetNumMisVal(rowCount);
}

template <typename T>
void NCDataMatrix<T>::MultiplyColumn(int iColumn, long double factor, int iTargetColumn)
{
    KR_MATRIX_CHECK(iColumn >= 1 && iColumn <= SizeColumns());
    KR_MATRIX_CHECK(iTargetColumn >= 1 && iTargetColumn <= SizeColumns());
    UnlinkIfShared();
    if (factor == kMisDouble) {
        SetColumn(iTargetColumn, MisVal);
        return;
    }
    for (int i = 1; i <= miNumRows; ++i) {
        const T x = mpRows[i].GetBuffer()[iColumn];
        (*this)(i, iTargetColumn, IsMissing(x) ? MisVal : NotMissing(static_cast<T>(factor * x)));
    }
}

template <typename T>
void NCDataMatrix<T>::MultiplyColumns(int iFirst, int iSecond, int iTarget)
{
    (void)(*mpColMisVal)[iFirst];
    (void)(*mpColMisVal)[iSecond];
    UnlinkIfShared();
    const bool bTest = (*mpColMisVal)[iFirst] > 0 || (*mpColMisVal)[iSecond] > 0;
    for (int i = 1; i <= miNumRows; ++i) {
        const T a = mpRows[i].GetBuffer()[iFirst], b = mpRows[i].GetBuffer()[iSecond];
        if (bTest && (IsMissing(a) || IsMissing(b)))
            (*this)(i, iTarget, MisVal);
        else
            (*this)(i, iTarget, NotMissing(static_cast<T>(a * b)));
    }
}

template <typename T>
void NCDataMatrix<T>::SubtractFromColumn(int iColumn, long double value)
{
    UnlinkIfShared();
    if (value == kMisDouble) {
        SetColumn(iColumn, MisVal);
        return;
    }
    for (int i = 1; i <= miNumRows; ++i) {
        const T x = mpRows[i][iColumn];
        if (!IsMissing(x))
            (*this)(i, iColumn, NotMissing(static_cast<T>(static_cast<long double>(x) - value)));
    }
}

namespace
{
// Every present X(i, j) with a present v(j) becomes op(X(i, j), v(j)); a
// missing v(j) leaves the column as it is. No count changes.
template <typename T, typename Op>
void ColumnwiseInPlace(NCDataMatrix<T>& X, const NCDataVector<T>& v, Op op)
{
    X.ForceUnlink();
    std::unique_ptr<T*[]> rows(NCDataMatrix<T>::GetMatrixAsPointerPointer(X, true));
    const T* pv = v.GetBuffer();
    const bool bVecComplete = v.GetNumMisVal() == 0;
    const T miss = static_cast<T>(kMisInt);
    for (int i = 1; i <= X.SizeRows(); ++i) {
        T* x = rows[static_cast<size_t>(i)];
        if (bVecComplete && X[i].GetNumMisVal() == 0) {
            for (int j = 1; j <= X.SizeColumns(); ++j)
                x[j] = NCMatDetail::NotMissing(static_cast<T>(op(x[j], pv[j])));
            continue;
        }
        for (int j = 1; j <= X.SizeColumns(); ++j)
            if (x[j] != miss && pv[j] != miss)
                x[j] = NCMatDetail::NotMissing(static_cast<T>(op(x[j], pv[j])));
    }
}
} // namespace

template <typename T>
NCDataMatrix<T>& NCDataMatrix<T>::TransformToDotSubRowVector(const Vector& rVector)
{
    KR_MATRIX_CHECK(rVector.Size() == miNumColumns);
    ColumnwiseInPlace(*this, rVector, [](T x, T c) { return x - c; });
    return *this;
}

template <typename T>
NCDataMatrix<T>& NCDataMatrix<T>::TransformToColumnScaled(const Vector& rWeights)
{
    KR_MATRIX_CHECK(rWeights.Size() == SizeColumns());
    ColumnwiseInPlace(*this, rWeights, [](T x, T w) { return x * w; });
    return *this;
}

// ---------------------------------------------------------------------------
// Products with a vector into a result

template <typename T>
void NCDataMatrix<T>::DotMultiplyVectorImpl(const Vector& rVector, NCDataMatrix& rResult) const
{
    KR_MATRIX_CHECK(rVector.Size() == SizeRows());
    // With the result bound to X itself the values are read before they are
    // overwritten, element by element.
    const NCDataMatrix X = *this;
    const T* pv = rVector.GetBuffer();
    const bool bAnyMissing = X.miNumMisVal > 0 || rVector.GetNumMisVal() > 0;
    for (int i = 1; i <= X.miNumRows; ++i) {
        if (bAnyMissing && IsMissing(pv[i])) {
            rResult.SetRow(i, MisVal);
            continue;
        }
        const T* x = X.mpRows[i].GetBuffer();
        for (int j = 1; j <= X.miNumColumns; ++j)
            if (!bAnyMissing || !IsMissing(x[j]))
                rResult(i, j, NotMissing(static_cast<T>(x[j] * pv[i])));
    }
}

template <typename T>
void NCDataMatrix<T>::DotPreDivideVectorImpl(const Vector& rVector, NCDataMatrix& rResult) const
{
    KR_MATRIX_CHECK(rVector.Size() == SizeColumns());
    const NCDataMatrix X = *this;
    const T* pv = rVector.GetBuffer();
    for (int j = 1; j <= X.miNumColumns; ++j) {
        // A missing divisor gives a missing column; a zero divisor is divided
        // by like any other and stores the IEEE quotient (infinity or NaN).
        if (IsMissing(pv[j])) {
            rResult.SetColumn(j, MisVal);
            continue;
        }
        for (int i = 1; i <= X.miNumRows; ++i) {
            const T x = X.mpRows[i].GetBuffer()[j];
            if (!IsMissing(x))
                rResult(i, j, NotMissing(static_cast<T>(x / pv[j])));
        }
    }
}

template void NCDataMatrix<float>::SubMat(const NCDataMatrix<float>&, NCDataMatrix<float>&) const;
template NCDataMatrix<float> NCDataMatrix<float>::operator-(const NCDataMatrix<float>&) const;
template NCDataMatrix<float>& NCDataMatrix<float>::operator-=(const NCDataMatrix<float>&);
template NCDataMatrix<float>& NCDataMatrix<float>::operator+=(const NCDataMatrix<float>&);
template void NCDataMatrix<float>::MulMat(long double, NCDataMatrix<float>&) const;
template NCDataMatrix<float>& NCDataMatrix<float>::AddVprimV(const NCDataVector<float>&, const NCDataVector<float>&,
                                                             float);
template void NCDataMatrix<float>::UnlinkRowsIntoBlock();
template void NCDataMatrix<float>::AddFV(NCDataMatrix<float>&, float, const float*, int, int, int&, int*);
template int NCDataMatrix<float>::AddFVValues(float*, const float*, int, float, bool, int*) noexcept;
template void NCDataMatrix<float>::MultiplyRow(int, long double, int);
template void NCDataMatrix<float>::MultiplyColumn(int, long double, int);
template void NCDataMatrix<float>::MultiplyColumns(int, int, int);
template void NCDataMatrix<float>::SubtractFromColumn(int, long double);
template NCDataMatrix<float>& NCDataMatrix<float>::TransformToDotSubRowVector(const NCDataVector<float>&);
template NCDataMatrix<float>& NCDataMatrix<float>::TransformToColumnScaled(const NCDataVector<float>&);
template void NCDataMatrix<float>::DotMultiplyVectorImpl(const NCDataVector<float>&, NCDataMatrix<float>&) const;
template void NCDataMatrix<float>::DotPreDivideVectorImpl(const NCDataVector<float>&, NCDataMatrix<float>&) const;
