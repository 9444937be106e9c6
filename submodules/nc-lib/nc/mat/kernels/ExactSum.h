// Exact column sums and row sums of float products, equal bit for bit to the
// long double chain that adds the products one by one in index order.
// Internal to nc/mat.
//
// Why the chain can be skipped: a float p with exponent field e (1..254) is a
// multiple of its unit in the last place 2^(e - 150). If every product of a
// sum is a multiple of 2^g and the sum of their magnitudes stays below
// 2^(g + 62), every partial sum of the chain is an integer multiple of 2^g
// below 2^62 of them, which a 64-bit long double mantissa holds exactly: the
// chain never rounds and its result is the exact sum, which may then be
// formed in any order and in vector lanes.
//
// The sums are formed in batches of rows. Within a batch the products of a
// column are added in a double vector lane; the lane also keeps the largest
// and the smallest nonzero magnitude, which bound the batch's sum and give
// its grid. A batch whose double sum is exact (its products span few enough
// binary orders) is added at once to the column's double pending sum, which
// stays exact while the magnitudes in it stay below 2^(g + 53) and beyond
// that joins the column's long double sum; a batch that is not has its
// products added to the long double sum one by one in row order. As long as
// the grid and the bound over all batches so far keep the chain exact, all
// of these give the chain's value. The first batch that breaks
// them (a product too small for the grid, too large for the bound, NaN or
// infinite) sends that column's sum to the chain from that batch on, which
// is again the chain's value, since the sum before it was exact.
#pragma once

#include <functional>

namespace NCBlockThreads
{
class HelperTeam;
} // namespace NCBlockThreads

namespace NCExactSum
{

// The instruction paths of the fast sums. Baseline runs the plain chain
// (every x86-64 processor); the others need the named instruction set.
enum class Path : int
{
    Baseline = 0,
    Avx2 = 1,
    Avx512 = 2,
};

// Whether this processor runs the given path.
bool CpuRuns(Path path);

// The path in use: the widest the processor runs, or the one chosen by
// ForcePath. Thread-safe.
Path ActivePath();

// Chooses the path for all later sums (for tests and benchmarks); a path the
// processor does not run is refused (returns false, the choice is unchanged).
// ResetPath returns to the widest path.
bool ForcePath(Path path);
void ResetPath();

// How many (column, batch) pieces a call summed, and how many of them went
// through the chain.
struct Counts
{
    long long pieces = 0;
    long long chained = 0;
};

// Rows of a batch.
constexpr int kRows = 32;

// Column sums over nRows rows: for k < len,
//   num[k] = 0 + p(0, k) + p(1, k) + ... + p(nRows - 1, k),
//   p(r, k) = rows[r][k] * w[r] rounded to float,
// and, when den is given, den[k] the same sum of w[r] * w[r] rounded to
// float. Where masked[r] is nonzero and rows[r][k] is -99 (missing) the row
// has no term in either sum of column k. Each sum equals that long double
// chain bit for bit. Must not be called on the baseline path (the caller
// keeps its own chain there). pCounts, when given, receives the counts.
//
// nThreads above 1 splits the rows into nBlocks consecutive blocks of whole
// batches (nThreads blocks when nBlocks is 0; at most one a batch), summed on
// a team of nThreads threads, each thread reading whole rows and taking the
// next block as it comes free. The blocks of a column are joined in row order
// while they stay exact and their grid and bound keep the chain exact; from
// the first block that breaks this the column is chained on from the exact
// sum before it (counted as chained in each batch from there), the columns'
// joins and chains taken by the team in groups of columns. The result is the
// same for any nThreads and nBlocks.
//
// rowSquares, when given (nRows entries), receives each row's sum of squares
// of rows[r][0 .. len), as RowSumsOfSquares gives it (missing values are
// values there, as in RowSumsOfSquares), formed batch by batch right after
// the pass has read the batch, while its rows are in cache: one read of the
// rows for both.
//
// pPrepare, when given, is called as (*pPrepare)(first, count) for each batch
// of rows [first, first + count) on the thread that sums it, before anything
// of those rows (their pointers, values, weights or masks) is read: it may
// write them (the rows of a step before the sums, e.g. a deflation, in the
// same pass). It must touch no other rows.
//
// pTeam, when given (and nThreads above 1), runs the same blocks and groups
// of columns on that team of threads kept by the caller, in place of a team
// started for the call: the result is the same. A pass of a few hundred
// microseconds, one of many in a row (the inner components of an OSC
// component), then waits for no thread to start or to arrive.
//
// pUpdate, when given, updates each row before it is summed (after
// pPrepare): rows[r][k] = rows[r][k] + p[k] * f[r] for k < len, the product
// and the sum each in float, a sum of exactly -99 stored as missResult (a
// deflation of the rows; the rows must be writable). On the Avx2 path the
// update is made by the pass that sums the row, in the same read of it.
//
// pJoined, when given, is called as (*pJoined)(k0, k1) once the sums of
// columns [k0, k1) are final (num and den there written), on the thread
// that joined them, each column in one call: a caller's work on a column's
// sums (the coefficients of a column step) then runs on the team, in the
// job of the joins. It must touch no other columns' sums.
struct RowUpdate
{
    const float* p;
    const float* f;
    float missResult;
};
void ColumnSums(const float* const* rows, const float* w, const unsigned char* masked, int nRows, int len,
                long double* num, long double* den, Counts* pCounts = nullptr, int nThreads = 1, int nBlocks = 0,
                long double* rowSquares = nullptr, const std::function<void(int, int)>* pPrepare = nullptr,
                NCBlockThreads::HelperTeam* pTeam = nullptr, const RowUpdate* pUpdate = nullptr,
                const std::function<void(int, int)>* pJoined = nullptr);

// The blocks ColumnSums takes for nRows rows on nThreads threads: about two
// a thread, so that a thread held up (by other work on its core) holds up
// the team by half its share only.
int ColumnBlocks(int nRows, int nThreads);

// The first row of block p of the nBlocks ColumnSums splits nRows rows into
// (0 <= p <= nBlocks, nBlocks at most the batches; p = nBlocks gives
// nRows): a team's job of the same blocks of rows hands each one to the
// member that sums it in ColumnSums, whose cache holds its rows.
int BlockFirstRow(int nRows, int nBlocks, int p);

// Columns of a row piece (RowSums).
constexpr int kCols = 128;

// Row sums over len columns: for r < nRows,
//   out[r] = 0 + p(r, 0) + p(r, 1) + ... + p(r, len - 1),
//   p(r, k) = rows[r][k] * a[k] rounded to float,
// where a term is +0 instead when use is given and use[k] is 0 (use[k] is 0
// or ~0u). No value
// is taken for missing (-99 is a value like any other). Each sum equals that
// long double chain bit for bit; the rows are summed in pieces of kCols
// columns, a row that breaks the grid or the bound is chained from its
// breaking piece on. Must not be called on the baseline path. pCounts, when
// given, receives the (row, piece) counts. next[0 .. nNext - 1], rows of len
// columns the caller sums next, are fetched into cache meanwhile (nothing
// else is read of them).
void RowSums(const float* const* rows, const float* a, const unsigned* use, int nRows, int len, long double* out,
             Counts* pCounts = nullptr, const float* const* next = nullptr, int nNext = 0);

// Row sums of squares: for r < nRows,
//   out[r] = 0 + q(r, 0) + q(r, 1) + ... + q(r, len - 1),
//   q(r, k) = rows[r][k] * rows[r][k] rounded to float,
// each equal to that long double chain bit for bit, as RowSums of each row
// with itself as the regressor gives it (the same counts too). The rows are
// summed kGroup at a time side by side; the rows on the chain are chained
// side by side as well. Must not be called on the baseline path.
void RowSumsOfSquares(const float* const* rows, int nRows, int len, long double* out, Counts* pCounts = nullptr);

// Deflation of a row by a multiple of another: for k < len,
//   x[k] = float(x[k] - t * p[k]),
// with the product exact and the difference rounded to long double first,
// bit for bit as that long double expression gives it. On the wide paths
// the difference is formed in double lanes: the product of two floats is
// exact there, and the difference rounded to double then to float is the
// long double route's value unless the double lands on a half-way point of
// the float grid; an element whose double could be one (28 trailing zero
// bits) is formed in long double. The baseline path forms every element in
// long double. Returns whether some element came out as -99.
bool Deflate(float* x, const float* p, float t, int len);
// The same of x into out (len values; out may be x).
bool Deflate(float* out, const float* x, const float* p, float t, int len);

} // namespace NCExactSum
