// NCDataMatrix: the dense 1-based float/double matrix of the numeric core.
//
// A matrix is an array of NCDataVector rows plus a missing count per column
// and a total missing count, all kept equal to the number of -99 values after
// every operation. Copy-on-write works on two levels: matrix copies share the
// row array (and the column counts); rows share their buffers with other
// vectors. A write makes every level it touches private first.
#pragma once

#include <iosfwd>
#include <iterator>
#include <memory>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

template <typename FloatType>
class NCDataMatrixRow;
template <typename FloatType>
class NCSVD;

template <typename FloatType>
class NCDataMatrix : public virtual UStreamBase
{
    friend class NCDataMatrixRow<FloatType>;

    // Stream record "NCDM" version 4: header, the UStreamBase record, then a
    // directory of 5 items: rows, columns, total missing count, the rows as
    // complete "NCDV" objects (when rows > 0), the column counts as "NCIV".
    // Every failed read, one refused at the header too, leaves it 0 x 0.
    DV_USTREAMABLE_DECLARE_INLINE_CLEARING(4, "NCDM", UStreamBase)

public:
    using value_type = FloatType;
    using Vector = NCDataVector<FloatType>;
    using ShareRecord = NCShareRecord;

    static constexpr FloatType MisVal = static_cast<FloatType>(NCMissing::kMisInt);
    static constexpr bool IsMissing(FloatType v) noexcept { return v == MisVal; }

    // ---- construction, copying ------------------------------------------------------
    NCDataMatrix();
    NCDataMatrix(int iRows, int iCols, FloatType value = MisVal);
    // The same with the rows' share records and value buffers in one
    // allocation (NCStorageBlock), for a matrix of many short rows that is
    // made and freed as a whole: no allocation or free per row. The block is
    // freed when the last of its rows (or of the vectors sharing them) goes;
    // a row that grows or unlinks takes storage of its own.
    struct OneBlock
    {};
    NCDataMatrix(int iRows, int iCols, FloatType value, OneBlock);
    // The same with the rows' records and cells set on the threads of the
    // switch for many rows, each thread touching first the block's pages of
    // the rows it sets (the same matrix on any thread count).
    struct OneBlockOnTeam
    {};
    NCDataMatrix(int iRows, int iCols, FloatType value, OneBlockOnTeam);
    // The same with the cells 1..iCols of every row left for the caller,
    // who writes each of them and then sets the counts (SetMisValCounts;
    // until then they are 0); the other cells are zero. A table written on
    // several threads is then touched first by the threads that write it,
    // not zeroed and filled on the calling thread before.
    struct OneBlockUnfilled
    {};
    NCDataMatrix(int iRows, int iCols, OneBlockUnfilled);
    // A copy of rOther's values and counts with the rows in one block, as
    // OneBlock has them (a small matrix of many short rows, made and freed
    // whole); OneBlockTransposed, of rOther's transpose.
    NCDataMatrix(const NCDataMatrix& rOther, OneBlock);
    struct OneBlockTransposed
    {};
    NCDataMatrix(const NCDataMatrix& rOther, OneBlockTransposed);
    NCDataMatrix(const NCDataMatrix& rOther);
    NCDataMatrix& operator=(const NCDataMatrix& rOther);
    ~NCDataMatrix() override;

    // ---- sizes, counts, access --------------------------------------------------------
    int SizeRows() const noexcept { return miNumRows; }
    int SizeColumns() const noexcept { return miNumColumns; }
    int GetNumMisVal() const noexcept { return miNumMisVal; }
    int RowCapacity() const noexcept { return miRowCapacity; }
    // Number of matrices sharing the row array (1 when private).
    int ShareCount() const noexcept { return mpShare->miCount.load(); }
    // Per-column missing counts, entry j for column j.
    const NCIntVector& GetColumnMisVal() const noexcept { return *mpColMisVal; }
    int GetNumColMisVal(int iCol) const { return (*mpColMisVal)[iCol]; }

    const Vector& operator[](int iRow) const
    {
        DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
        return mpRows[iRow];
    }
    // Writes one element with upkeep of the row, column and total counts.
    FloatType operator()(int iRow, int ix, FloatType value)
    {
        if (mpShare->miCount.load() > 1)
            UnlinkMe();
        DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
        const int iDelta = mpRows[iRow].SetAndReturn_dMisVal(ix, value);
        if (iDelta != 0) {
            mpColMisVal->operator()(ix) += iDelta;
            miNumMisVal += iDelta;
        }
        return value;
    }
    // Handle for editing row iRow in place.
    NCDataMatrixRow<FloatType> operator()(int iRow);

    // ---- storage ---------------------------------------------------------------------------
    // Private row array (rows still share their buffers).
    void UnlinkMe();
    // Every level of storage private.
    void ForceUnlink();
    // iRows x iCols, every element -99 (nothing when both sizes are unchanged).
    void SetSize(int iRows, int iCols);
    void ReserveRows(int iNum);
    void Clear();
    // Recounts every row, column and the total from the values (after writes
    // through raw row buffers); returns the total.
    int RecountMisVal();
    // The same counts where the writer counted them: row i's missing values
    // are pRows[i - 1] and column j's pColumns[j - 1], which must be what
    // RecountMisVal would find; the total is their sum.
    void SetMisValCounts(const int* pRows, const int* pColumns);

    // ---- whole rows and columns --------------------------------------------------------
    void SetAllValues(FloatType value);
    // Row iPos becomes a share of rVector.
    void SetRow(int iPos, const Vector& rVector);
    void SetRow(int iRow, FloatType value);
    // pValues is 1-based: element k goes to row k.
    void SetColumn(int iColumn, const FloatType* pValues);
    void SetColumn(int iColumn, FloatType value);
    void GetColumnImpl(int iColumn, Vector& rVector) const;
    Vector GetColumn(int iColumn) const;
    void SwapColumns(int iCol1, int iCol2);
    // New array (owned by the caller, delete[]) of SizeRows() + 1 row buffer
    // pointers; entry i is row i's buffer. Writers call ForceUnlink first
    // and RecountMisVal afterwards.
    static FloatType** GetMatrixAsPointerPointer(NCDataMatrix& rMatrix, bool bGatherOnly = true);

    // ---- reshaping ------------------------------------------------------------------------------
    void InsertRows(int iPos, int iNum);
    void InsertRow(int iPos, const Vector& rVector);
    void InsertColumns(int iPos, int iNum);
    // New last columns, column j holding columns[j][1..SizeRows()] (1-based
    // arrays): every row widened once and written once, the counts as
    // InsertColumns and SetColumn of each column would leave them. Unless
    // every row has room of its own, the widened rows share one new storage
    // block, made on the threads of the switch for many rows, and a matrix
    // that shares the old rows keeps them untouched.
    void AppendColumns(const std::vector<const FloatType*>& columns);
    void InsertColumn(int iPos, const Vector& rVector);
    void RemoveRows(int iPos, int iNum);
    void RemoveRows(const NCIntVector& rRows);
    void RemoveColumns(int iPos, int iNum);
    void RemoveColumns(const NCIntVector& rColumns);
    // Keeps exactly the listed rows (1-based numbers), in list order.
    template <typename It>
    void ReduceRows(It first, It last);
    // The same for the iCount numbers at pRows; a long list's rows join their
    // shares on the threads of the switch, without a lock.
    void ReduceRowsAt(const int* pRows, int iCount);
    // The matrix becomes rows pRows[0..iCount-1] (1-based numbers, in list
    // order) of rSource, each a share of the source row, as a copy of
    // rSource reduced to them would. When this matrix is the only owner of a
    // row array with room for them, the array is kept and each row leaves
    // its share and joins the new one in place, on the threads of the switch
    // for a long list: a matrix refilled from one source round after round
    // (reserve the largest count first) makes no storage for its rows.
    // rSource is not this matrix, and no thread changes it meanwhile.
    void ShareRowsOf(const NCDataMatrix& rSource, const int* pRows, int iCount);
    // Empties the matrix as Clear does. When it was the only owner of its
    // row array, the rows that share their values with other vectors (those
    // of a matrix reduced to some of another's rows) leave those shares on
    // the threads of the switch first, and the rows of a storage block that
    // nothing else shares give back their storage there (each thread once
    // to each block).
    void ClearOnTeam();
    void ReduceColumns(const NCIntVector& rColumns);
    void SafeReduceColumns(const NCIntVector& rColumns);
    void ConcatRows(const NCDataMatrix& rOther);
    void ConcatColumns(const NCDataMatrix& rMatrix);
    NCDataMatrix& Transpose();
    void Resize(int iRows, int iCols);
    NCDataMatrix GetRowSubMatrix(int iFirstRow, int iLastRow) const;

    // ---- products -------------------------------------------------------------------------------
    void MulMat(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const;
    void MultiplyTransposeOther(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const;
    void MultiplyTransposeThis(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const;
    void MultiplyTransposeBoth(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const;
    void MatrixMultiplyImpl(const NCDataMatrix& Other, bool bTransposeThis, bool bTransposeOther, NCDataMatrix& rResult,
                            bool bAllowMissing) const;
    NCDataMatrix MatrixMultiply(const NCDataMatrix& Other, bool bTransposeThis, bool bTransposeOther,
                                bool bAllowMissing) const;
    void MulMat(const Vector& Vec, Vector& rResult) const;
    Vector PreMultiply(const Vector& rVector) const;
    void PreMultiplyImpl(const Vector& rVector, Vector& rResult) const;
    void PreMultiplyMisVal(const Vector& rVector, Vector& rResult) const;
    void PreMultiplyNonMisVal(const Vector& rVector, Vector& rResult) const;
    NCDataMatrix& TransformToMprim_mul_M();

    // ---- column statistics ----------------------------------------------------------------------
    long double GetColumnMean(int iCol) const;
    long double GetColumnSS(int iColumn, long double centre) const;
    long double GetColumnStdDev(int iColumn, float divisor) const;
    long double GetColumnSkewness(int iColumn, int iDivisor) const;
    long double GetColumnKurtosis(int iColumn) const;
    long double GetColumnMedian(int iCol) const;
    void GetColumnCorrelationImpl(const Vector& rVector, Vector& rResult, bool bCentre) const;
    long double GetMean() const;
    long double GetSS() const;
    // Per column, the average over the listed rows (all rows when null).
    template <typename List>
    Vector CalculateAverage(const List* pRows) const;

    // ---- NIPALS regression kernels ----------------------------------------------------------
    static void SpecialNipalsRegressOneColumnFix(FloatType* pResult, int iColumn, const NCDataMatrix& X,
                                                 const Vector& v, long double vv, int iCase, int& rNumMisVal);
    static void RegressOneColumn(FloatType* pResult, int iColumn, const NCDataMatrix& X, const Vector& v,
                                 long double vv, int iCase, int& rNumMisVal);
    // With pSS, *pSS = GetSS() bit for bit as well; on complete data with the
    // exact fast sums it comes from the step's own pass over the rows.
    void SpecialNipalsRegressColumnsFixImpl(const Vector& rVector, Vector& rResult, long double* pSS = nullptr) const;
    void SpecialNipalsRegressColumnsFixImpl(const Vector& rVector, const NCIntVector* pGroups, int iGroup,
                                            Vector& rResult) const;
    void RegressColumnsImpl(const Vector& rVector, Vector& rResult) const;
    void SpecialNipalsRegressRowsFixImpl(const Vector& rVector, const NCIntVector* pGroups, int iGroup,
                                         Vector& rResult) const;
    Vector RegressRows(const Vector& rVector) const;
    void RegressRowsImpl(const Vector& rVector, Vector& rResult) const;
    void GetNIPALSStartColumnImpl(Vector& rResult) const;
    // pResult[j] = GetColumnSS(j, 0) for every column j = 1..K, bit for bit
    // (-99 for a column without values), in one pass over the rows; pResult
    // holds K + 1 entries.
    void GetColumnSSAboutZero(long double* pResult) const;

    // ---- elementwise arithmetic, row and column updates -------------------------------------
    void SubMat(const NCDataMatrix& Other, NCDataMatrix& rResult) const;
    NCDataMatrix operator-(const NCDataMatrix& Other) const;
    NCDataMatrix& operator-=(const NCDataMatrix& Other);
    NCDataMatrix& operator+=(const NCDataMatrix& Other);
    void MulMat(long double factor, NCDataMatrix& rResult) const;
    NCDataMatrix& AddVprimV(const Vector& rVec1, const Vector& rVec2, float factor);
    // Where every row shares its buffer with another matrix (a fit's
    // residuals before their first update), gives the rows private storage
    // in one block, as AddVprimV's first update does (the values and counts
    // unchanged); otherwise leaves the rows as they are.
    void UnlinkRowsIntoBlock();
    // pValues and pColMisVal are 0-based (column j at index j - 1).
    static void AddFV(NCDataMatrix& rMatrix, float factor, const FloatType* pValues, int iMode, int iRow,
                      int& rNumMisVal, int* pColMisVal);
    // AddFV's operations on K values x (0-based) without a row: x[j] +=
    // pValues[j] f, a result of exactly -99 stored as the value below it;
    // bComplete (no value of x or pValues missing) takes the loop without
    // tests, else a missing x[j] stays and a missing pValues[j] makes x[j]
    // missing (counted in pColMisVal[j] where given). Returns the number of
    // missing values added.
    static int AddFVValues(FloatType* x, const FloatType* pValues, int K, FloatType f, bool bComplete,
                           int* pColMisVal) noexcept;
    void MultiplyRow(int iRow, long double factor, int iTargetRow);
    void MultiplyColumn(int iColumn, long double factor, int iTargetColumn);
    void MultiplyColumns(int iFirst, int iSecond, int iTarget);
    void SubtractFromColumn(int iColumn, long double value);
    NCDataMatrix& TransformToDotSubRowVector(const Vector& rVector);
    NCDataMatrix& TransformToColumnScaled(const Vector& rWeights);
    void DotMultiplyVectorImpl(const Vector& rVector, NCDataMatrix& rResult) const;
    void DotPreDivideVectorImpl(const Vector& rVector, NCDataMatrix& rResult) const;

    // ---- inverse, regression coefficients, singular value decomposition ----------------
    bool TransformToInverse();
    NCDataMatrix GetRegressionCoefficients(const NCDataMatrix& Y) const;
    // Decomposes *pMatrix (taken over by the result on success).
    static std::unique_ptr<NCSVD<FloatType>> SVD(NCDataMatrix* pMatrix, bool* pbCancel = nullptr);

    // ---- streaming ----------------------------------------------------------------------
    // Reads the directory of a version-4 record; a damaged record leaves the
    // matrix empty and gives false.
    bool ReadStreamDirectory(std::istream& is);

protected:
    // Destroys the row array and the column counts (sole owner only).
    void DestroyStorage() noexcept;
    // Splits the row array when another matrix shares it.
    void UnlinkIfShared()
    {
        if (mpShare->miCount.load() > 1)
            UnlinkMe();
    }
    // Column counts made private, for writing.
    NCIntVector& ColMisVal()
    {
        mpColMisVal->MakePrivate();
        return *mpColMisVal;
    }
    // Adds d to the count of every column where rRow holds -99.
    void AddRowMissingToColumns(const Vector& rRow, int d);
    // The same into the column counts rCols.
    static void AddMissingTo(NCIntVector& rCols, const Vector& rRow, int d);
    // Takes the iRows rows of pNew, the column counts pCols and iMisVal
    // missing values in all; a matrix that shares the old row array keeps it.
    void ReplaceRows(std::unique_ptr<Vector[]> pNew, int iRows, std::unique_ptr<NCIntVector> pCols, int iMisVal);
    // A row array of iSlots + 1 empty vectors.
    static Vector* NewRowArray(int iSlots) { return new Vector[static_cast<size_t>(iSlots) + 1]; }
    // Moves rows iPos..SizeRows() down by iNum slots, into a new array (held
    // by rpNew) when the capacity must grow; returns the array to fill.
    Vector* OpenRowGap(int iPos, int iNum, std::unique_ptr<Vector[]>& rpNew, int& rNewCapacity);
    // Replaces the row array by pNew (iCapacity slots); destroys the old one.
    void AdoptRowArray(Vector* pNew, int iCapacity) noexcept;
    // The two roads of AppendColumns: every row widened where it is, or new
    // rows in one storage block (on the threads of the switch for many rows).
    void AppendColumnsInPlace(const std::vector<const FloatType*>& columns);
    void AppendColumnsInBlock(const std::vector<const FloatType*>& columns);

    ShareRecord* mpShare = nullptr;
    int miNumColumns = 0;
    int miNumRows = 0;
    Vector* mpRows = nullptr;
    NCIntVector* mpColMisVal = nullptr;
    int miNumMisVal = 0;
    int miRowCapacity = 0;

private:
    // The one-block constructors' body; the rows' cells 1..iCols set to
    // *pValue, or left unwritten where pValue is null.
    // bOnTeam: on the threads of the switch for many rows.
    void MakeOneBlock(int iRows, int iCols, const FloatType* pValue, bool bOnTeam = false);
    // rFrom's transpose into the rows pRows[1 .. rFrom's columns] (each of
    // rFrom's rows long): their values and counts; returns the transpose's
    // column counts (rFrom's row counts).
    static NCIntVector TransposedInto(const NCDataMatrix& rFrom, Vector* pRows);
    // Exchanges this matrix's storage and sizes with rOther's.
    void SwapContents(NCDataMatrix& rOther) noexcept;
    // Splits the row array; bHoldsLock when the caller holds the old record.
    void UnlinkRows(bool bHoldsLock);
};

// Handle for editing one row of a matrix in place; must not outlive it.
template <typename FloatType>
class NCDataMatrixRow
{
public:
    NCDataMatrixRow(int iRow, NCDataMatrix<FloatType>* pMatrix) : miRow(iRow), mpMatrix(pMatrix) {}

    int GetRow() const noexcept { return miRow; }
    // The row vector, for reading, or for writing while a fixer is alive.
    NCDataVector<FloatType>& GetRowVector();

    // Takes the row's missing values out of the matrix counts; the returned
    // guard puts them back (as the row then holds them) when it ends.
    scope_exit GetMissingCountFixer();
    NCDataMatrixRow& operator*=(long double factor);

private:
    int miRow;
    NCDataMatrix<FloatType>* mpMatrix;
};

template <typename FloatType>
inline NCDataMatrixRow<FloatType> NCDataMatrix<FloatType>::operator()(int iRow)
{
    DV_PRECONDITION(iRow > 0 && iRow <= miNumRows);
    return NCDataMatrixRow<FloatType>(iRow, this);
}

template <typename FloatType>
template <typename It>
void NCDataMatrix<FloatType>::ReduceRows(It first, It last)
{
    const auto llCount = std::distance(first, last);
    DV_PRECONDITION(llCount >= 0 && llCount < 0x7fffffff);
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(llCount));
    for (; first != last; ++first)
        rows.push_back(static_cast<int>(*first));
    ReduceRowsAt(rows.data(), static_cast<int>(rows.size()));
}

extern template class NCDataMatrix<float>;
extern template class NCDataMatrix<double>;
extern template class NCDataMatrixRow<float>;
extern template class NCDataMatrixRow<double>;
