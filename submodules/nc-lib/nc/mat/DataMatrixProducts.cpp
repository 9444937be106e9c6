// Matrix products of NCDataMatrix: matrix times matrix (either operand
// transposed), matrix times vector, vector times matrix and X'X in place.
//
// Precision: each product of two elements is formed in the element type.
// Matrix-times-matrix products without missing values (the parallel kernel)
// and the transposed products sum in double; the other kernels sum in long
// double. Every sum starts at 0 and adds its terms in ascending index order,
// so a result never depends on the number of threads.
//
// A sum of exactly -99 is stored as -99.00001 (NCMatDetail::StoreSum), so
// that a real result never reads as missing; an element is missing only
// where no term could be formed.

#include "nc/mat/DataMatrix.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include <omp.h>

#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

using NCMatDetail::kShortRow;
using NCMatDetail::NotMissing;
using NCMatDetail::StoreSum;

namespace
{

// ---------------------------------------------------------------------------
// Parallel kernel: C(i, j) = sum over k of A(i, k) * B(k, j), for operands
// without missing values. A(i, k) is read through OperandA, B through one
// 0-based row pointer per inner index k.
//
// The inner index is cut into chunks; for each chunk B is packed into panels
// of 16 columns and A into blocks of 4 rows, and a register-blocked kernel
// adds the chunk's terms to double accumulators that persist from chunk to
// chunk. Every element thus receives exactly the sequence
// 0 + p(0) + p(1) + ... + p(K - 1) of the plain triple loop, whichever
// thread computes it: the result does not depend on the thread count.

// Columns fewer than NCMatDetail::kShortRow with at most this many terms in
// all are summed by their chains themselves in a vector's product with a
// matrix.
constexpr long long kShortTerms = 8192;

constexpr int kMR = 4;   // rows of a block
constexpr int kNR = 16;  // columns of a panel
constexpr int kKC = 256; // inner indices per chunk

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KR_KERNEL_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KR_KERNEL_CLONES
#endif

typedef float V8f __attribute__((vector_size(32)));
typedef double V8d __attribute__((vector_size(64)));

// Unaligned vector loads and stores (memcpy into and out of vector values).
#define KR_LOAD(dst, src) std::memcpy(&(dst), (src), sizeof(dst))
#define KR_STORE(dst, src) std::memcpy((dst), &(src), sizeof(src))

// acc (4 rows of 16 doubles, row stride ld) += the float products of the
// packed A block (aPack[k * 4 + r]) and the packed B panel (bPanel[k * 16 + j]).
KR_KERNEL_CLONES
void MicroKernelFloat(const float* aPack, const float* bPanel, int kc, double* acc, int ld)
{
    V8d c[kMR][2];
    for (int r = 0; r < kMR; ++r) {
        KR_LOAD(c[r][0], acc + r * ld);
        KR_LOAD(c[r][1], acc + r * ld + 8);
    }
    for (int k = 0; k < kc; ++k) {
        V8f b0, b1;
        KR_LOAD(b0, bPanel + k * kNR);
        KR_LOAD(b1, bPanel + k * kNR + 8);
        for (int r = 0; r < kMR; ++r) {
            const float a = aPack[k * kMR + r];
            const V8f av = {a, a, a, a, a, a, a, a};
            const V8f p0 = av * b0, p1 = av * b1; // products rounded to float
            c[r][0] += __builtin_convertvector(p0, V8d);
            c[r][1] += __builtin_convertvector(p1, V8d);
        }
    }
    for (int r = 0; r < kMR; ++r) {
        KR_STORE(acc + r * ld, c[r][0]);
        KR_STORE(acc + r * ld + 8, c[r][1]);
    }
}

KR_KERNEL_CLONES
void MicroKernelDouble(const double* aPack, const double* bPanel, int kc, double* acc, int ld)
{
    V8d c[kMR][2];
    for (int r = 0; r < kMR; ++r) {
        KR_LOAD(c[r][0], acc + r * ld);
        KR_LOAD(c[r][1], acc + r * ld + 8);
    }
    for (int k = 0; k < kc; ++k) {
        V8d b0, b1;
        KR_LOAD(b0, bPanel + k * kNR);
        KR_LOAD(b1, bPanel + k * kNR + 8);
        for (int r = 0; r < kMR; ++r) {
            const double a = aPack[k * kMR + r];
            const V8d av = {a, a, a, a, a, a, a, a};
            const V8d p0 = av * b0, p1 = av * b1;
            c[r][0] += p0;
            c[r][1] += p1;
        }
    }
    for (int r = 0; r < kMR; ++r) {
        KR_STORE(acc + r * ld, c[r][0]);
        KR_STORE(acc + r * ld + 8, c[r][1]);
    }
}

inline void MicroKernel(const float* a, const float* b, int kc, double* acc, int ld)
{
    MicroKernelFloat(a, b, kc, acc, ld);
}
inline void MicroKernel(const double* a, const double* b, int kc, double* acc, int ld)
{
    MicroKernelDouble(a, b, kc, acc, ld);
}

// A(i, k) with 0-based i and k: element k of row i, or (bTransposed) element
// i of row k.
template <typename T>
struct OperandA
{
    const NCDataVector<T>* pRows; // 1-based row array of the matrix
    bool bTransposed;
};

// C = A B for n rows, m columns and inner size K. pC holds n 0-based row
// pointers of C; bRows K 0-based row pointers of B.
// Packs rows k0 .. k0 + kc - 1 of B into panels of 16 columns, k-major
// inside a panel; columns past m are 0.
template <typename T>
void PackB(const T* const* bRows, int k0, int kc, int m, int nPanels, T* pack)
{
    for (int p = 0; p < nPanels; ++p) {
        T* dst = pack + static_cast<size_t>(p) * kc * kNR;
        const int j0 = p * kNR, len = std::min(kNR, m - j0);
        for (int k = 0; k < kc; ++k) {
            const T* src = bRows[k0 + k] + j0;
            for (int j = 0; j < len; ++j)
                dst[k * kNR + j] = src[j];
            for (int j = len; j < kNR; ++j)
                dst[k * kNR + j] = T(0);
        }
    }
}

// Packs A(i0 + r, k0 + k) into aPack[k * 4 + r]; rows past n are 0.
template <typename T>
void PackA(const OperandA<T>& A, int i0, int n, int k0, int kc, T* aPack)
{
    if (kc <= 0)
        return; // an empty row has no buffer to point into
    for (int r = 0; r < kMR; ++r) {
        const int i = i0 + r;
        if (i >= n)
            for (int k = 0; k < kc; ++k)
                aPack[k * kMR + r] = T(0);
        else if (!A.bTransposed) {
            const T* src = A.pRows[i + 1].GetBuffer() + 1 + k0;
            for (int k = 0; k < kc; ++k)
                aPack[k * kMR + r] = src[k];
        } else
            for (int k = 0; k < kc; ++k)
                aPack[k * kMR + r] = A.pRows[k0 + k + 1].GetBuffer()[i + 1];
    }
}

// Rows i0 .. i0 + 3 of C from their accumulators (row stride ld).
template <typename T>
void StoreBlock(const double* acc, int ld, int i0, int n, int m, T* const* pC)
{
    for (int r = 0; r < kMR && i0 + r < n; ++r) {
        const double* s = acc + static_cast<size_t>(r) * static_cast<size_t>(ld);
        T* c = pC[i0 + r];
        for (int j = 0; j < m; ++j)
            c[j] = StoreSum<T>(s[j]);
    }
}

// C = A B for n rows, m columns and inner size K. pC holds n 0-based row
// pointers of C; bRows K 0-based row pointers of B.
template <typename T>
void ParallelProduct(const OperandA<T>& A, const T* const* bRows, T* const* pC, int n, int m, int K)
{
    if (n <= 0 || m <= 0)
        return;
    const int nPanels = (m + kNR - 1) / kNR;
    const int ld = nPanels * kNR;
    const int nBlocks = (n + kMR - 1) / kMR;
    const int nThreads = NCMultiThreading::ThreadingControl::GetNumberOfThreads();
    if (K <= kKC) {
        // One chunk: each block keeps its accumulators to itself.
        std::vector<T> bPack(static_cast<size_t>(std::max(K, 1)) * static_cast<size_t>(ld));
        PackB(bRows, 0, K, m, nPanels, bPack.data());
        const auto block = [&](int ib, std::vector<T>& aPack, std::vector<double>& acc) {
            const int i0 = ib * kMR;
            std::fill(acc.begin(), acc.end(), 0.0);
            PackA(A, i0, n, 0, K, aPack.data());
            for (int p = 0; p < nPanels; ++p)
                MicroKernel(aPack.data(), bPack.data() + static_cast<size_t>(p) * K * kNR, K, acc.data() + p * kNR, ld);
            StoreBlock(acc.data(), ld, i0, n, m, pC);
        };
        if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam(); pTeam != nullptr && nThreads > 1) {
            // On the caller's kept team (a product inside an OSC component),
            // in runs of blocks; each block is formed alone, as below.
            const int nRuns = std::min(nBlocks, 4 * pTeam->Size());
            pTeam->Run(nRuns, [&](int run) {
                std::vector<T> aPack(static_cast<size_t>(std::max(K, 1)) * kMR);
                std::vector<double> acc(static_cast<size_t>(kMR) * static_cast<size_t>(ld));
                for (int ib = nBlocks * run / nRuns; ib < nBlocks * (run + 1) / nRuns; ++ib)
                    block(ib, aPack, acc);
            });
            return;
        }
#pragma omp parallel num_threads(nThreads)
        {
            std::vector<T> aPack(static_cast<size_t>(std::max(K, 1)) * kMR);
            std::vector<double> acc(static_cast<size_t>(kMR) * static_cast<size_t>(ld));
#pragma omp for schedule(static)
            for (int ib = 0; ib < nBlocks; ++ib)
                block(ib, aPack, acc);
        }
        return;
    }
    // Several chunks: the accumulators of all of C persist from chunk to
    // chunk, while one chunk of B stays in the cache for every block.
    std::vector<double> acc(static_cast<size_t>(nBlocks) * kMR * static_cast<size_t>(ld), 0.0);
    std::vector<T> bPack(static_cast<size_t>(kKC) * static_cast<size_t>(ld));
    for (int k0 = 0; k0 < K; k0 += kKC) {
        const int kc = std::min(kKC, K - k0);
        PackB(bRows, k0, kc, m, nPanels, bPack.data());
#pragma omp parallel num_threads(nThreads)
        {
            std::vector<T> aPack(static_cast<size_t>(kc) * kMR);
#pragma omp for schedule(static)
            for (int ib = 0; ib < nBlocks; ++ib) {
                const int i0 = ib * kMR;
                PackA(A, i0, n, k0, kc, aPack.data());
                double* accBlock = acc.data() + static_cast<size_t>(i0) * static_cast<size_t>(ld);
                for (int p = 0; p < nPanels; ++p)
                    MicroKernel(aPack.data(), bPack.data() + static_cast<size_t>(p) * kc * kNR, kc, accBlock + p * kNR,
                                ld);
            }
        }
    }
#pragma omp parallel for schedule(static) num_threads(nThreads)
    for (int ib = 0; ib < nBlocks; ++ib)
        StoreBlock(acc.data() + static_cast<size_t>(ib) * kMR * static_cast<size_t>(ld), ld, ib * kMR, n, m, pC);
}

// 0-based pointers to the rows of a matrix (element j of row i at [i][j]).
template <typename T>
std::vector<const T*> RowPointers(const NCDataMatrix<T>& M)
{
    std::vector<const T*> p(static_cast<size_t>(M.SizeRows()));
    for (int i = 1; i <= M.SizeRows(); ++i)
        p[static_cast<size_t>(i - 1)] = M[i].GetBuffer() + 1;
    return p;
}

// The transpose of M as a contiguous block: row k of the result is column
// k + 1 of M. Fills rStore and returns 0-based row pointers into it.
template <typename T>
std::vector<const T*> TransposedRows(const NCDataMatrix<T>& M, std::vector<T>& rStore)
{
    const int rows = M.SizeRows(), cols = M.SizeColumns();
    rStore.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), T(0));
    // Blocked so that both sides are read and written in cache-sized pieces.
    constexpr int kB = 64;
    for (int i0 = 0; i0 < rows; i0 += kB)
        for (int k0 = 0; k0 < cols; k0 += kB)
            for (int i = i0; i < std::min(rows, i0 + kB); ++i) {
                const T* src = M[i + 1].GetBuffer() + 1;
                for (int k = k0; k < std::min(cols, k0 + kB); ++k)
                    rStore[static_cast<size_t>(k) * static_cast<size_t>(rows) + static_cast<size_t>(i)] = src[k];
            }
    std::vector<const T*> p(static_cast<size_t>(cols));
    for (int k = 0; k < cols; ++k)
        p[static_cast<size_t>(k)] = rStore.data() + static_cast<size_t>(k) * static_cast<size_t>(rows);
    return p;
}

template <typename T>
std::vector<T*> ResultRowPointers(NCDataMatrix<T>& R)
{
    R.ForceUnlink();
    std::unique_ptr<T*[]> pp(NCDataMatrix<T>::GetMatrixAsPointerPointer(R, true));
    std::vector<T*> p(static_cast<size_t>(R.SizeRows()));
    for (int i = 1; i <= R.SizeRows(); ++i)
        p[static_cast<size_t>(i - 1)] = pp[static_cast<size_t>(i)] + 1;
    return p;
}

// Runs fn(target) into rResult, or into a temporary when rResult is one of the
// operands (so that clearing the result cannot destroy an operand).
template <typename T, typename Fn>
void IntoResult(const NCDataMatrix<T>& X, const NCDataMatrix<T>& Other, NCDataMatrix<T>& rResult, Fn fn)
{
    if (&rResult == &X || &rResult == &Other) {
        NCDataMatrix<T> tmp(rResult.SizeRows(), rResult.SizeColumns(), static_cast<T>(kMisInt));
        fn(tmp);
        rResult = tmp;
    } else
        fn(rResult);
}

} // namespace

// ---------------------------------------------------------------------------
// Matrix times matrix

template <typename T>
void NCDataMatrix<T>::MulMat(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const
{
    KR_MATRIX_CHECK(SizeColumns() == Other.SizeRows());
    // An entirely missing (or empty) operand makes the result entirely
    // missing at whatever size it has.
    const long long llOther = static_cast<long long>(Other.miNumRows) * Other.miNumColumns;
    const long long llThis = static_cast<long long>(miNumRows) * miNumColumns;
    if (Other.miNumMisVal == llOther || miNumMisVal == llThis) {
        rResult.SetAllValues(MisVal);
        return;
    }
    // The product is written into the result's first rows and columns; the
    // rest of a larger result is cleared to 0 with it.
    KR_MATRIX_CHECK(rResult.SizeRows() >= SizeRows() && rResult.SizeColumns() >= Other.SizeColumns());
    IntoResult(*this, Other, rResult, [&](NCDataMatrix& R) {
        if (!bAllowMissing && (miNumMisVal > 0 || Other.miNumMisVal > 0))
            KR_MATRIX_CHECK(false);
        R.SetAllValues(0);
        if (miNumMisVal == 0 && Other.miNumMisVal == 0) {
            const std::vector<const T*> b = RowPointers(Other);
            const std::vector<T*> c = ResultRowPointers(R);
            ParallelProduct(OperandA<T>{mpRows, false}, b.data(), c.data(), miNumRows, Other.miNumColumns,
                            miNumColumns);
            return;
        }
        R.ForceUnlink();
        NCIntVector& rCols = R.ColMisVal();
        for (int i = 1; i <= miNumRows; ++i) {
            Vector& rRow = R.mpRows[i];
            rRow.ForceUnlink();
            Other.PreMultiplyImpl(mpRows[i], rRow);
            if (rRow.GetNumMisVal() > 0) {
                const T* p = rRow.GetBuffer();
                for (int j = 1; j <= R.miNumColumns; ++j)
                    if (IsMissing(p[j]))
                        ++rCols(j);
                R.miNumMisVal += rRow.GetNumMisVal();
            }
        }
    });
}

namespace
{
// Serial missing-aware kernel of the transposed products: a(i, k) and b(k, j)
// read the two operands, the sum is formed in double over the k with both
// factors present.
template <typename T, typename FA, typename FB>
void SerialMissingProduct(NCDataMatrix<T>& R, int n, int m, int K, FA a, FB b, bool bAllowMissing)
{
    const std::vector<T*> c = ResultRowPointers(R);
    const T miss = static_cast<T>(kMisInt);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            double sum = 0.0;
            int used = 0;
            for (int k = 0; k < K; ++k) {
                const T x = a(i, k), y = b(k, j);
                if (x == miss || y == miss)
                    continue;
                const T p = x * y;
                sum += static_cast<double>(p);
                ++used;
            }
            if (used > 0)
                c[static_cast<size_t>(i)][j] = StoreSum<T>(sum);
            else if (bAllowMissing)
                R(i + 1, j + 1, miss);
            else
                c[static_cast<size_t>(i)][j] = T(0);
        }
}
} // namespace

namespace
{
// X' (bThis) or X times Other' (bOther) or Other into R: the parallel kernel
// when neither operand has missing values, else the serial pairwise kernel.
template <typename T>
void TransposedProduct(const NCDataMatrix<T>& X, const NCDataMatrix<T>& Other, NCDataMatrix<T>& R, bool bThis,
                       bool bOther, bool bAllowMissing, const NCDataVector<T>* pRowsX)
{
    R.SetAllValues(0);
    const int n = bThis ? X.SizeColumns() : X.SizeRows();
    const int K = bThis ? X.SizeRows() : X.SizeColumns();
    const int m = bOther ? Other.SizeRows() : Other.SizeColumns();
    if (X.GetNumMisVal() == 0 && Other.GetNumMisVal() == 0) {
        std::vector<T> store;
        const std::vector<const T*> b = bOther ? TransposedRows(Other, store) : RowPointers(Other);
        const std::vector<T*> c = ResultRowPointers(R);
        ParallelProduct(OperandA<T>{pRowsX, bThis}, b.data(), c.data(), n, m, K);
        return;
    }
    const std::vector<const T*> x = RowPointers(X), o = RowPointers(Other);
    SerialMissingProduct(
        R, n, m, K, [&](int i, int k) { return bThis ? x[static_cast<size_t>(k)][i] : x[static_cast<size_t>(i)][k]; },
        [&](int k, int j) { return bOther ? o[static_cast<size_t>(j)][k] : o[static_cast<size_t>(k)][j]; },
        bAllowMissing);
}
} // namespace

template <typename T>
void NCDataMatrix<T>::MultiplyTransposeOther(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const
{
    KR_MATRIX_CHECK(SizeColumns() == Other.SizeColumns());
    KR_MATRIX_CHECK(rResult.SizeRows() >= SizeRows() && rResult.SizeColumns() >= Other.SizeRows());
    IntoResult(*this, Other, rResult,
               [&](NCDataMatrix& R) { TransposedProduct(*this, Other, R, false, true, bAllowMissing, mpRows); });
}

template <typename T>
void NCDataMatrix<T>::MultiplyTransposeThis(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const
{
    KR_MATRIX_CHECK(SizeRows() == Other.SizeRows());
    KR_MATRIX_CHECK(rResult.SizeRows() >= SizeColumns() && rResult.SizeColumns() >= Other.SizeColumns());
    IntoResult(*this, Other, rResult,
               [&](NCDataMatrix& R) { TransposedProduct(*this, Other, R, true, false, bAllowMissing, mpRows); });
}

template <typename T>
void NCDataMatrix<T>::MultiplyTransposeBoth(const NCDataMatrix& Other, NCDataMatrix& rResult, bool bAllowMissing) const
{
    KR_MATRIX_CHECK(SizeRows() == Other.SizeColumns());
    KR_MATRIX_CHECK(rResult.SizeRows() >= SizeColumns() && rResult.SizeColumns() >= Other.SizeRows());
    IntoResult(*this, Other, rResult,
               [&](NCDataMatrix& R) { TransposedProduct(*this, Other, R, true, true, bAllowMissing, mpRows); });
}

template <typename T>
void NCDataMatrix<T>::MatrixMultiplyImpl(const NCDataMatrix& Other, bool bTransposeThis, bool bTransposeOther,
                                         NCDataMatrix& rResult, bool bAllowMissing) const
{
    if (bTransposeThis && bTransposeOther)
        MultiplyTransposeBoth(Other, rResult, bAllowMissing);
    else if (bTransposeThis)
        MultiplyTransposeThis(Other, rResult, bAllowMissing);
    else if (bTransposeOther)
        MultiplyTransposeOther(Other, rResult, bAllowMissing);
    else
        MulMat(Other, rResult, bAllowMissing);
}

template <typename T>
NCDataMatrix<T> NCDataMatrix<T>::MatrixMultiply(const NCDataMatrix& Other, bool bTransposeThis, bool bTransposeOther,
                                                bool bAllowMissing) const
{
    const int rows = bTransposeThis ? miNumColumns : miNumRows;
    const int cols = bTransposeOther ? Other.miNumRows : Other.miNumColumns;
    NCDataMatrix result(rows, cols, MisVal);
    MatrixMultiplyImpl(Other, bTransposeThis, bTransposeOther, result, bAllowMissing);
    return result;
}

// ---------------------------------------------------------------------------
// Matrix times vector

namespace
{
// Dot products of complete rows with a complete vector, one long double sum
// per row. The products of a few rows over a chunk of columns are formed with
// vector instructions into a table; the rows' sums then take them side by
// side, each in ascending column order.
template <typename T>
void CompleteDots(const NCDataVector<T>* pRows, int iFirst, int iLast, const T* v, int K, T* pOut)
{
    using NCMatDetail::kLanes;
    constexpr int kChunk = 128;
    if (K < kShortRow) {
        // Rows of a few values: each row's chain itself (the fast sum's and
        // the table's set-up for a group of rows costs many times its
        // additions).
        for (int i = iFirst; i <= iLast; ++i) {
            const T* x = pRows[i].GetBuffer() + 1;
            long double s = 0;
            for (int k = 0; k < K; ++k) {
                const T p = x[k] * v[k];
                s += p;
            }
            pOut[i] = StoreSum<T>(s);
        }
        return;
    }
    if constexpr (std::is_same_v<T, float>)
        if (NCExactSum::ActivePath() != NCExactSum::Path::Baseline) {
            // By the exact fast sum (equal bit for bit).
            for (int i = iFirst; i <= iLast; i += kLanes) {
                const int rows = std::min(kLanes, iLast - i + 1);
                long double s[kLanes];
                const float* x[kLanes];
                for (int r = 0; r < rows; ++r)
                    x[r] = pRows[i + r].GetBuffer() + 1;
                NCExactSum::RowSums(x, v, nullptr, rows, K, s);
                for (int r = 0; r < rows; ++r)
                    pOut[i + r] = StoreSum<T>(s[r]);
            }
            return;
        }
    std::vector<T> table(static_cast<size_t>(kLanes) * kChunk);
    for (int i = iFirst; i <= iLast; i += kLanes) {
        const int rows = std::min(kLanes, iLast - i + 1);
        long double s[kLanes] = {};
        for (int k0 = 0; k0 < K; k0 += kChunk) {
            const int len = std::min(kChunk, K - k0);
            for (int r = 0; r < rows; ++r) {
                const T* x = pRows[i + r].GetBuffer() + 1 + k0;
                const T* vk = v + k0;
                // The row's next chunk, while this one is being summed.
                for (int l = 0; l < std::min(kChunk, K - k0 - kChunk); l += 64 / static_cast<int>(sizeof(T)))
                    __builtin_prefetch(x + kChunk + l);
                T* p = table.data() + static_cast<size_t>(r) * kChunk;
#pragma omp simd
                for (int k = 0; k < len; ++k)
                    p[k] = x[k] * vk[k];
            }
            NCMatDetail::SumLanes(s, table.data(), kChunk, 1, len, rows);
        }
        for (int r = 0; r < rows; ++r)
            pOut[i + r] = StoreSum<T>(s[r]);
    }
}

// Below this many elements the product runs on the calling thread only.
constexpr long long kParallelMatVecElements = 1LL << 16;
} // namespace

template <typename T>
void NCDataMatrix<T>::MulMat(const Vector& Vec, Vector& rResult) const
{
    KR_MATRIX_CHECK(miNumColumns == Vec.Size());
    KR_MATRIX_CHECK(rResult.Size() >= miNumRows);
    rResult.ForceUnlink();
    if (miNumRows == 0) {
        rResult.RecountMisVal();
        return;
    }
    T* pOut = rResult.GetBuffer();
    for (int i = 1; i <= miNumRows; ++i)
        KR_MATRIX_CHECK(Vec.miNumValues == mpRows[i].miNumValues);
    const T* v = Vec.GetBuffer() + 1;
    const int K = miNumColumns;
    const bool bVecComplete = Vec.GetNumMisVal() == 0;
    const long long llElements = static_cast<long long>(miNumRows) * K;
    // One thread per kParallelMatVecElements elements at most.
    const int nThreads = static_cast<int>(
        std::max<long long>(1, std::min<long long>(NCMultiThreading::ThreadingControl::GetNumberOfThreads(),
                                                   llElements / kParallelMatVecElements)));
    // Rows are split into contiguous blocks, each computed by one thread with
    // the same operations as the serial loop.
    const int nBlocks = std::max(1, std::min(nThreads, miNumRows));
#pragma omp parallel for schedule(static) num_threads(nBlocks) if (nBlocks > 1)
    for (int b = 0; b < nBlocks; ++b) {
        const int first = 1 + static_cast<int>(static_cast<long long>(miNumRows) * b / nBlocks);
        const int last = static_cast<int>(static_cast<long long>(miNumRows) * (b + 1) / nBlocks);
        int i = first;
        while (i <= last) {
            // Runs of complete rows go through the four-chain kernel.
            int j = i;
            while (bVecComplete && j <= last && mpRows[j].GetNumMisVal() == 0)
                ++j;
            if (j > i) {
                CompleteDots(mpRows, i, j - 1, v, K, pOut);
                i = j;
                continue;
            }
            // Missing without a pair of present values; a sum of -99 is a
            // value.
            long double d = 0;
            const int iPairs = mpRows[i].DotOverPresentPairs(Vec, d);
            pOut[i] = iPairs == 0 && K > 0 ? MisVal : StoreSum<T>(d);
            ++i;
        }
    }
    int iMissing = 0;
    for (int i = 1; i <= miNumRows; ++i)
        if (IsMissing(pOut[i]))
            ++iMissing;
    // Positions past the rows keep their values; count them as they are.
    for (int i = miNumRows + 1; i <= rResult.Size(); ++i)
        if (IsMissing(pOut[i]))
            ++iMissing;
    rResult.SetNumMisVal(iMissing);
}

// ---------------------------------------------------------------------------
// Vector times matrix

template <typename T>
NCDataVector<T> NCDataMatrix<T>::PreMultiply(const Vector& rVector) const
{
    Vector result(miNumColumns);
    PreMultiplyImpl(rVector, result);
    return result;
}

template <typename T>
void NCDataMatrix<T>::PreMultiplyImpl(const Vector& rVector, Vector& rResult) const
{
    KR_MATRIX_CHECK(rVector.Size() == miNumRows);
    if (miNumMisVal > 0 || rVector.GetNumMisVal() > 0)
        PreMultiplyMisVal(rVector, rResult);
    else
        PreMultiplyNonMisVal(rVector, rResult);
}

namespace
{
// Vector times float matrix by the exact fast sum, where the processor has
// it: acc[k] (k = 1..K) receives the chain's bits of the products of the
// rows whose value in v is present (every row unless bSkipMissingV), a
// missing element adding nothing in a row that has missing values; used[k]
// (when given) is set where column k received a term. Returns false on the
// baseline path, where the caller keeps its own chain.
bool FastPreMultiply(const NCDataVector<float>* pRows, int n, int K, const float* v, bool bSkipMissingV,
                     long double* acc, char* used)
{
    // (a few columns of few terms in all: the caller's chains themselves, as
    // the fast sum's set-up of the rows and their batches would cost many
    // times their additions)
    if (NCExactSum::ActivePath() == NCExactSum::Path::Baseline ||
        (K < kShortRow && static_cast<long long>(n) * K <= kShortTerms))
        return false;
    std::vector<const float*> rows;
    std::vector<float> w;
    std::vector<unsigned char> masked;
    bool bComplete = false;
    for (int l = 1; l <= n; ++l) {
        if (bSkipMissingV && v[l] == kMis)
            continue;
        const NCDataVector<float>& rRow = pRows[l];
        const float* x = rRow.GetBuffer();
        rows.push_back(x + 1);
        w.push_back(v[l]);
        masked.push_back(rRow.GetNumMisVal() > 0 ? 1 : 0);
        if (rRow.GetNumMisVal() == 0)
            bComplete = true;
        else if (used != nullptr)
            for (int k = 1; k <= K; ++k)
                used[k] = static_cast<char>(used[k] | (x[k] != kMis ? 1 : 0));
    }
    if (bComplete && used != nullptr)
        std::fill(used + 1, used + K + 1, 1);
    NCExactSum::ColumnSums(rows.data(), w.data(), masked.data(), static_cast<int>(rows.size()), K, acc + 1, nullptr);
    return true;
}

template <typename T>
bool FastPreMultiply(const NCDataVector<T>*, int, int, const T*, bool, long double*, char*)
{
    return false;
}
} // namespace

template <typename T>
void NCDataMatrix<T>::PreMultiplyMisVal(const Vector& rVector, Vector& rResult) const
{
    // The result starts entirely missing, and a vector without a value
    // leaves it so. The sizes are checked where they are used: each element
    // set checks that the result holds it, each read of rVector that it
    // holds the row (a longer vector is read only up to the row count).
    rResult.ForceUnlink();
    if (rResult.GetNumMisVal() != rResult.Size())
        rResult.SetAllValues(MisVal);
    if (rVector.GetNumMisVal() == miNumRows)
        return;
    const int K = miNumColumns;
    if (rVector.Size() < miNumRows) {
        // Columns in order: an entirely missing one is set to -99 without
        // reading rVector; the first other column reads past its end.
        for (int k = 1; k <= K; ++k) {
            if ((*mpColMisVal)[k] >= miNumRows)
                rResult(k, MisVal);
            else
                static_cast<void>(rVector[miNumRows]);
        }
        return;
    }
    // Rows are traversed in storage order with one accumulator per column;
    // each column's terms still arrive in ascending row order.
    std::vector<long double> acc(static_cast<size_t>(K) + 1, 0.0L);
    std::vector<char> used(static_cast<size_t>(K) + 1, 0);
    std::vector<char> skip(static_cast<size_t>(K) + 1, 0);
    for (int k = 1; k <= K; ++k)
        skip[static_cast<size_t>(k)] = (*mpColMisVal)[k] >= miNumRows;
    const T* v = rVector.GetBuffer();
    const bool bFast = FastPreMultiply(mpRows, miNumRows, K, v, true, acc.data(), used.data());
    for (int l = 1; !bFast && l <= miNumRows; ++l) {
        const T vl = v[l];
        if (IsMissing(vl))
            continue;
        const Vector& rRow = mpRows[l];
        const T* x = rRow.GetBuffer();
        if (rRow.GetNumMisVal() == 0) {
            for (int k = 1; k <= K; ++k) {
                const T p = vl * x[k];
                acc[static_cast<size_t>(k)] += p;
                used[static_cast<size_t>(k)] = 1;
            }
        } else {
            for (int k = 1; k <= K; ++k) {
                if (IsMissing(x[k]))
                    continue;
                const T p = vl * x[k];
                acc[static_cast<size_t>(k)] += p;
                used[static_cast<size_t>(k)] = 1;
            }
        }
    }
    // Each column in turn: entirely missing, -99; without a term, it stays
    // -99; else its sum.
    for (int k = 1; k <= K; ++k) {
        if (skip[static_cast<size_t>(k)])
            rResult(k, MisVal);
        else if (used[static_cast<size_t>(k)])
            rResult(k, StoreSum<T>(acc[static_cast<size_t>(k)]));
    }
}

template <typename T>
void NCDataMatrix<T>::PreMultiplyNonMisVal(const Vector& rVector, Vector& rResult) const
{
    // The vector is read at the rows only: a longer one is read that far, a
    // shorter one fails its own index check (read at the last row) before
    // anything is written.
    if (miNumRows > 0)
        static_cast<void>(rVector[miNumRows]);
    KR_MATRIX_CHECK(rResult.Size() >= miNumColumns);
    const int K = miNumColumns;
    std::vector<long double> acc(static_cast<size_t>(K) + 1, 0.0L);
    rResult.ForceUnlink();
    const T* v = rVector.GetBuffer();
    const bool bFast = FastPreMultiply(mpRows, miNumRows, K, v, false, acc.data(), nullptr);
    for (int l = 1; !bFast && l <= miNumRows; ++l) {
        const T vl = v[l];
        const T* x = mpRows[l].GetBuffer();
        for (int k = 1; k <= K; ++k) {
            const T p = vl * x[k];
            acc[static_cast<size_t>(k)] += p;
        }
    }
    T* out = rResult.GetBuffer();
    for (int k = 1; k <= K; ++k)
        out[k] = StoreSum<T>(acc[static_cast<size_t>(k)]);
    rResult.RecountMisVal();
}

// ---------------------------------------------------------------------------
// X := X' X

template <typename T>
NCDataMatrix<T>& NCDataMatrix<T>::TransformToMprim_mul_M()
{
    const int K = miNumColumns, n = miNumRows;
    NCDataMatrix tmp(K, K, MisVal);
    const std::vector<const T*> x = RowPointers(*this);
    // The full square is formed from one triangle: the terms of (i, j) and
    // (j, i) are the same products in the same order.
    constexpr int kT = 32;
    std::vector<long double> acc(static_cast<size_t>(kT) * kT);
    std::vector<int> used(static_cast<size_t>(kT) * kT);
    if (miNumMisVal == 0) {
        tmp.SetAllValues(0);
        const std::vector<T*> c = ResultRowPointers(tmp);
        for (int i0 = 0; i0 < K; i0 += kT)
            for (int j0 = i0; j0 < K; j0 += kT) {
                const int ni = std::min(kT, K - i0), nj = std::min(kT, K - j0);
                std::fill(acc.begin(), acc.end(), 0.0L);
                for (int r = 0; r < n; ++r) {
                    const T* row = x[static_cast<size_t>(r)];
                    for (int i = 0; i < ni; ++i) {
                        const T xi = row[i0 + i];
                        long double* a = acc.data() + static_cast<size_t>(i) * kT;
                        const T* xj = row + j0;
                        for (int j = 0; j < nj; ++j) {
                            const T p = xi * xj[j];
                            a[j] += p;
                        }
                    }
                }
                for (int i = 0; i < ni; ++i)
                    for (int j = 0; j < nj; ++j) {
                        const T v = StoreSum<T>(acc[static_cast<size_t>(i) * kT + static_cast<size_t>(j)]);
                        c[static_cast<size_t>(i0 + i)][j0 + j] = v;
                        c[static_cast<size_t>(j0 + j)][i0 + i] = v;
                    }
            }
    } else {
        for (int i0 = 0; i0 < K; i0 += kT)
            for (int j0 = i0; j0 < K; j0 += kT) {
                const int ni = std::min(kT, K - i0), nj = std::min(kT, K - j0);
                std::fill(acc.begin(), acc.end(), 0.0L);
                std::fill(used.begin(), used.end(), 0);
                for (int r = 0; r < n; ++r) {
                    const T* row = x[static_cast<size_t>(r)];
                    for (int i = 0; i < ni; ++i) {
                        const T xi = row[i0 + i];
                        if (IsMissing(xi))
                            continue;
                        long double* a = acc.data() + static_cast<size_t>(i) * kT;
                        int* u = used.data() + static_cast<size_t>(i) * kT;
                        const T* xj = row + j0;
                        for (int j = 0; j < nj; ++j) {
                            if (IsMissing(xj[j]))
                                continue;
                            const T p = xi * xj[j];
                            a[j] += p;
                            u[j] = 1;
                        }
                    }
                }
                for (int i = 0; i < ni; ++i)
                    for (int j = 0; j < nj; ++j) {
                        const size_t ix = static_cast<size_t>(i) * kT + static_cast<size_t>(j);
                        if (!used[ix])
                            continue;
                        const T v = StoreSum<T>(acc[ix]);
                        tmp(i0 + i + 1, j0 + j + 1, v);
                        tmp(j0 + j + 1, i0 + i + 1, v);
                    }
            }
    }
    *this = tmp;
    return *this;
}

#define KR_INSTANTIATE_PRODUCTS(T)                                                                                     \
    template void NCDataMatrix<T>::MulMat(const NCDataMatrix<T>&, NCDataMatrix<T>&, bool) const;                       \
    template void NCDataMatrix<T>::MultiplyTransposeOther(const NCDataMatrix<T>&, NCDataMatrix<T>&, bool) const;       \
    template void NCDataMatrix<T>::MultiplyTransposeThis(const NCDataMatrix<T>&, NCDataMatrix<T>&, bool) const;        \
    template void NCDataMatrix<T>::MultiplyTransposeBoth(const NCDataMatrix<T>&, NCDataMatrix<T>&, bool) const;        \
    template void NCDataMatrix<T>::MatrixMultiplyImpl(const NCDataMatrix<T>&, bool, bool, NCDataMatrix<T>&, bool)      \
        const;                                                                                                         \
    template NCDataMatrix<T> NCDataMatrix<T>::MatrixMultiply(const NCDataMatrix<T>&, bool, bool, bool) const;          \
    template void NCDataMatrix<T>::MulMat(const NCDataVector<T>&, NCDataVector<T>&) const;                             \
    template NCDataVector<T> NCDataMatrix<T>::PreMultiply(const NCDataVector<T>&) const;                               \
    template void NCDataMatrix<T>::PreMultiplyImpl(const NCDataVector<T>&, NCDataVector<T>&) const;                    \
    template void NCDataMatrix<T>::PreMultiplyMisVal(const NCDataVector<T>&, NCDataVector<T>&) const;                  \
    template void NCDataMatrix<T>::PreMultiplyNonMisVal(const NCDataVector<T>&, NCDataVector<T>&) const;               \
    template NCDataMatrix<T>& NCDataMatrix<T>::TransformToMprim_mul_M();

KR_INSTANTIATE_PRODUCTS(float)
KR_INSTANTIATE_PRODUCTS(double)

#undef KR_INSTANTIATE_PRODUCTS
#undef KR_STORE
#undef KR_LOAD
#undef KR_KERNEL_CLONES
