/*
 * Builds the second-order difference penalty and solves or inverts sparse systems by row
 * operations. SpSolve decomposes a copy of the matrix with LUPDecompose, then substitutes forwards
 * and backwards through the factors, which share that one copy. TransformToInverse instead applies
 * the same row operations to a copy and to an identity matrix. Singular input ends in an NCError
 * from both.
 */
#include "nc/mat/SparseMatrix.h"

#include <cmath>

template <typename FloatType>
NCSparseMatrix<FloatType> NCSparseMatrix<FloatType>::GetHWMatrix(int n)
{
    if (n >= 5) {
        NCSparseMatrix h(n, n);
        auto put = [&h](int row, int firstCol, std::initializer_list<int> values) {
            int c = firstCol;
            for (int v : values)
                h(row, c++, static_cast<FloatType>(v));
        };
        // The rows of D'D are written directly. The first and last two differ because fewer
        // differences reach the border. Each row sums to 0, as in -2 + 5 - 4 + 1.
        put(1, 1, {1, -2, 1});
        put(2, 1, {-2, 5, -4, 1});
        for (int r = 3; r <= n - 2; ++r)
            put(r, r - 2, {1, -4, 6, -4, 1});
        put(n - 1, n - 3, {1, -4, 5, -2});
        put(n, n - 2, {1, -2, 1});
        return h;
    }
    if (n <= 0)
        return NCSparseMatrix(0, 0);

    // Small sizes: differences of the identity, computed in double.
    NCSparseMatrix<double> D(n, n);
    for (int k = n; k >= 1; --k)
        D(k, k, 1.0);
    // Leaves n - 2 rows for n = 3 or 4, but one row for n = 1 or 2, since Diff stops there. n = 2
    // thus gives the single row (-1, 1) and the result (1, -1), (-1, 1).
    NCMatUtilities::Diff(D, 2);
    NCSparseMatrix d(D.SizeRows(), n);
    for (int r = 1; r <= D.SizeRows(); ++r)
        for (auto it = D[r].begin(); it != D[r].end(); ++it)
            d(r, *it, static_cast<FloatType>(D[r][it]));
    NCSparseMatrix h = d.Transpose().Squared();
    return h;
}

// Works on the argument A, not on this matrix. colRows tells which rows hold an entry in a column,
// so pivot search and elimination skip the others; it must be updated with every entry added,
// removed or moved. The last pivot is not tested, so a return of 1 does not prove the matrix
// regular.
template <typename FloatType>
int NCSparseMatrix<FloatType>::LUPDecompose(NCSparseMatrix& A, FloatType tol, std::vector<int>& P) const
{
    const int n = A.SizeColumns();
    DV_PRECONDITION_MSG(static_cast<int>(P.size()) >= n + 1, "P.size() >= n + 1");
    for (std::size_t j = 0; j < P.size(); ++j)
        P[j] = static_cast<int>(j);
    P[0] = n;
    if (n < 1)
        return 1;

    // Rows (by position) holding a stored entry, per column.
    std::vector<std::set<int>> colRows(static_cast<std::size_t>(n) + 1);
    for (int r = 1; r <= n; ++r)
        for (Index c : A[r]) {
            DV_PRECONDITION_MSG(c <= n, "c <= n");
            colRows[static_cast<std::size_t>(c)].insert(r);
        }
    if (n == 1)
        return 1;

    for (int i = 1; i <= n - 1; ++i) {
        auto& cand = colRows[static_cast<std::size_t>(i)];
        int t = i;
        auto first = cand.lower_bound(i);
        if (first == cand.end()) {
            if (tol > FloatType(0))
                return 0;
        } else {
            FloatType m = 0;
            // Picks the largest magnitude; on a tie the upper row wins. Entries 2, -4, 4 in rows 1
            // to 3 select row 2.
            for (auto it = first; it != cand.end(); ++it) {
                const FloatType v = std::fabs(A[*it][i]);
                if (v > m) {
                    m = v;
                    t = *it;
                }
            }
            if (tol > m)
                return 0;
        }

        if (t != i) {
            std::swap(P[static_cast<std::size_t>(i)], P[static_cast<std::size_t>(t)]);
            // Both rows must leave colRows before the swap, while A[i] and A[t] still list their
            // old columns, and enter it again afterwards. Multipliers already stored left of the
            // diagonal travel with their row.
            for (Index c : A[i])
                colRows[static_cast<std::size_t>(c)].erase(i);
            for (Index c : A[t])
                colRows[static_cast<std::size_t>(c)].erase(t);
            std::swap(A(i), A(t));
            for (Index c : A[i])
                colRows[static_cast<std::size_t>(c)].insert(i);
            for (Index c : A[t])
                colRows[static_cast<std::size_t>(c)].insert(t);
            ++P[0];
        }

        const VectorType& pivotRow = A[i];
        auto pivotIt = std::lower_bound(pivotRow.begin(), pivotRow.end(), i);
        if (pivotIt == pivotRow.end())
            continue; // nothing to eliminate with (only when tol <= 0)
        const FloatType p = pivotRow[pivotIt];
        std::vector<std::pair<Index, FloatType>> rest;
        for (auto it = std::next(pivotIt); it != pivotRow.end(); ++it)
            rest.emplace_back(*it, pivotRow[it]);

        // A copy, because the loop may erase u from cand while walking through the rows.
        const std::vector<int> rows(cand.upper_bound(i), cand.end());
        for (int u : rows) {
            VectorType& rowU = A(u);
            const FloatType f = rowU[i] / p;
            // The multiplier takes the place of the eliminated entry. With pivot row (4, 2), the
            // row (2, 3) gets f = 0.5 and becomes (0.5, 3 - 2 * 0.5) = (0.5, 2).
            rowU(i, f);
            for (const auto& cv : rest) {
                const FloatType g = rowU[cv.first] - cv.second * f;
                if (g != FloatType(0)) {
                    A(u, cv.first, g);
                    colRows[static_cast<std::size_t>(cv.first)].insert(u);
                } else {
                    // Exact cancellation: the entry is 0 now, not its old value.
                    rowU.erase(cv.first);
                    colRows[static_cast<std::size_t>(cv.first)].erase(u);
                }
            }
            // Keeps colRows in step when no entry is stored for the multiplier.
            if (!rowU.Has(i))
                cand.erase(u);
        }
    }
    return 1;
}

namespace
{
ExceptionMessage SingularSystemMessage()
{
    return ExceptionMessage("The sparse matrix is singular: the linear system has no unique solution.");
}
} // namespace

template <typename FloatType>
void NCSparseMatrix<FloatType>::SpSolve(VectorType& x, const VectorType& b) const
{
    const int n = SizeColumns();
    NCSparseMatrix A(*this);
    std::vector<int> P(static_cast<std::size_t>(n) + 1, 0);

    // The fill setting is changed on b itself, so it is restored on every way out, the throws
    // included.
    const FloatType oldFill = b.GetMissingFill();
    b.TreatMissingAs(FloatType(0));
    scope_exit restore([&b, oldFill] { b.TreatMissingAs(oldFill); });

    // A failed decomposition leaves no usable factors: report it instead of
    // substituting through them.
    if (LUPDecompose(A, static_cast<FloatType>(1.1920928955078125e-07), P) == 0)
        throw NCError(SingularSystemMessage());

    std::vector<typename VectorType::const_iterator> diag(static_cast<std::size_t>(n) + 1);
    for (int k = 1; k <= n; ++k) {
        // Forward substitution: P brings b into the row order of the factors. L has an implied
        // diagonal of 1, so nothing is divided. For the factors (4, 2), (0.5, 2) and b = (8, 7), x
        // becomes (8, 7 - 0.5 * 8) = (8, 3).
        x(k, b[P[static_cast<std::size_t>(k)]]);
        FloatType s = 0;
        const VectorType& row = A[k];
        auto it = row.begin();
        for (; it != row.end() && *it < k; ++it)
            s += x[*it] * row[it];
        // Remembers where U starts in the row, so the backward pass needs no second search.
        diag[static_cast<std::size_t>(k)] = it;
        x(k, x[k] - s);
    }
    for (int k = n; k >= 1; --k) {
        const VectorType& row = A[k];
        auto it = diag[static_cast<std::size_t>(k)];
        // A row without an entry at or beyond its diagonal has no pivot (the
        // last pivot is not examined by the decomposition).
        const FloatType d = it == row.end() || *it != k ? FloatType(0) : row[it];
        if (d == FloatType(0))
            throw NCError(SingularSystemMessage());
        FloatType u = x[k];
        if (it != row.end())
            for (auto jt = std::next(it); jt != row.end(); ++jt)
                u = u - x[*jt] * row[jt];
        // Running from the last row up, the x values to the right are final here. The example ends
        // with x2 = 3 / 2 = 1.5 and x1 = (8 - 2 * 1.5) / 4 = 1.25.
        x(k, u / d);
    }
}

template <typename FloatType>
void NCSparseMatrix<FloatType>::TransformToInverse()
{
    const int n = SizeRows();
    // All work is done on W and V, so this matrix keeps its rows if a throw ends the elimination.
    NCSparseMatrix W(*this);
    NCSparseMatrix V(n, n);
    for (int k = n; k >= 1; --k)
        V(k, k, FloatType(1));

    for (int k = 1; k <= n; ++k) {
        // Row k has no diagonal entry, so a row that has one in column k is subtracted. V gets the
        // same operation, as in every step here.
        if (!W[k].Has(k)) {
            for (int l = n; l >= 1; --l) {
                if (l != k && W[l].Has(k)) {
                    W(k) -= W[l];
                    V(k) -= V[l];
                    break;
                }
            }
        }
        // Each pass removes the leading entry of row k. A leading entry left of the diagonal is removed for good by
        // a finished row, one right of it is traded against a row not yet finished; on a singular matrix that trade
        // can go round forever, so the passes are bounded.
        const long long maxPasses = static_cast<long long>(n) * n + n;
        for (long long pass = 0;; ++pass) {
            const VectorType& row = W[k];
            if (row.begin() == row.end() || pass > maxPasses)
                throw NCError(ExceptionMessage("The sparse matrix is singular and cannot be inverted."));
            const Index c = *row.begin();
            const FloatType v = row[row.begin()];
            if (c == k) {
                V(k) /= v;
                W(k) /= v;
                break;
            }
            V(k).SubMul(V[c], v);
            W(k).SubMul(W[c], v);
        }
    }
    // W now has 1 on the diagonal and nothing left of it. From the last row up, each V[*it] is
    // already final; W itself need not be cleared, since only V is kept.
    for (int k = n; k >= 1; --k) {
        const VectorType& row = W[k];
        if (row.begin() == row.end())
            continue;
        for (auto it = std::next(row.begin()); it != row.end(); ++it)
            V(k).SubMul(V[*it], row[it]);
    }
    mRows.swap(V.mRows);
}

namespace NCMatUtilities
{
void Diff(NCSparseMatrix<double>& M, unsigned long order)
{
    for (unsigned long pass = 0; pass < order && M.SizeRows() > 1; ++pass) {
        const int r = M.SizeRows();
        // k must rise: row k + 1 still has its old values when row k is overwritten. Rows 1, 4, 9
        // become 3, 5 and, in a second pass, 2.
        for (int k = 1; k <= r - 1; ++k)
            M(k) = M[k + 1] - M[k];
        M.erase(r);
    }
}
} // namespace NCMatUtilities

template class NCSparseMatrix<float>;
template class NCSparseMatrix<double>;
