/*
 * Minimises a strictly convex quadratic function under linear equality and inequality constraints
 * with a dual active-set method. solve_quadprog factorises G, starts at the unconstrained minimum,
 * takes in the equalities one by one, then repeatedly picks a violated inequality and steps
 * towards it, dropping active inequalities that block the way. The triangular R and the matrix J
 * describe the active set: add_constraint and delete_constraint rotate them together, and
 * compute_d, update_z and update_r derive the step directions from them. The count iq of active
 * constraints ties these helpers together.
 */
#include "nc/mat/quadprog++/QuadProg++.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "nc/util/ncprogr.h"
#include "utl/Exception.h"

namespace quadprogpp
{

SingularError::~SingularError() = default;

namespace
{
// Used as a relative tolerance with R_norm and in the stopping test, but as an absolute one
// against z'z, rotation lengths and step differences.
constexpr double kEpsilon = 2.220446049250313e-16;
// Stands for a step length without a bound, and is also the solver's return value for an
// infeasible problem.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A null progress turns cancelling off. The polls in solve_quadprog come after the factorisation,
// so a cancelled call has already overwritten G.
void PollCancel(NCProgress* progress)
{
    if (progress != nullptr && progress->IsBreakPressed())
        throw CancelException();
}

// sqrt(a^2 + b^2) without overflow.
double distance(double a, double b)
{
    // Factoring out the larger magnitude keeps the squared ratio at 1 or below. For 3 and 4, t is
    // 0.75 and the result is 4 * sqrt(1.5625) = 5.
    const double a1 = std::fabs(a);
    const double b1 = std::fabs(b);
    if (a1 > b1) {
        const double t = b1 / a1;
        return a1 * std::sqrt(1.0 + t * t);
    }
    if (b1 > a1) {
        const double t = a1 / b1;
        return b1 * std::sqrt(1.0 + t * t);
    }
    // Equal magnitudes end here, so two zeros give 0 without dividing 0 by 0.
    return a1 * std::sqrt(2.0);
}

// x sets the length; a shorter y fails the index check of Vector.
double scalar_product(const Vector<double>& x, const Vector<double>& y)
{
    double sum = 0.0;
    for (unsigned int i = 0; i < x.size(); ++i)
        sum += x[i] * y[i];
    return sum;
}

// d = J' np
void compute_d(Vector<double>& d, const Matrix<double>& J, const Vector<double>& np)
{
    // The first iq entries of d belong to the active constraints and feed update_r; the rest span
    // the free directions and feed update_z.
    const unsigned int n = d.size();
    for (unsigned int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (unsigned int j = 0; j < n; ++j)
            sum += J[j][i] * np[j];
        d[i] = sum;
    }
}

// z = J2 d2: the columns of J beyond the iq active ones.
void update_z(Vector<double>& z, const Matrix<double>& J, const Vector<double>& d, unsigned int iq)
{
    // With iq equal to n no free column is left and z is zero, which the solver takes as a sign
    // that x cannot move.
    const unsigned int n = z.size();
    for (unsigned int i = 0; i < n; ++i) {
        z[i] = 0.0;
        for (unsigned int j = iq; j < n; ++j)
            z[i] += J[i][j] * d[j];
    }
}

// r = R^-1 d1 over the iq active constraints.
void update_r(const Matrix<double>& R, Vector<double>& r, const Vector<double>& d, unsigned int iq)
{
    // Back substitution from the last active row; the signed index lets the loop end below 0. With
    // R rows (2, 1) and (0, 4) and d = (4, 8), r[1] is 2 and r[0] is (4 - 2) / 2 = 1. With iq 0, r
    // is left as it was.
    for (int i = static_cast<int>(iq) - 1; i >= 0; --i) {
        double sum = 0.0;
        for (unsigned int j = static_cast<unsigned int>(i) + 1; j < iq; ++j)
            sum += R[i][j] * r[j];
        r[i] = (d[i] - sum) / R[i][i];
    }
}

// Solves L y = b from the top row down, reading only the lower triangle and the diagonal, so
// whatever lies above the diagonal does not matter.
void forward_elimination(const Matrix<double>& L, Vector<double>& y, const Vector<double>& b)
{
    const unsigned int n = L.nrows();
    for (unsigned int i = 0; i < n; ++i) {
        double sum = b[i];
        for (unsigned int j = 0; j < i; ++j)
            sum -= L[i][j] * y[j];
        y[i] = sum / L[i][i];
    }
}

// Solves U x = y from the bottom row up, reading only the upper triangle and the diagonal.
void backward_elimination(const Matrix<double>& U, Vector<double>& x, const Vector<double>& y)
{
    const unsigned int n = U.nrows();
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
        double sum = y[i];
        for (unsigned int j = static_cast<unsigned int>(i) + 1; j < n; ++j)
            sum -= U[i][j] * x[j];
        x[i] = sum / U[i][i];
    }
}

// s = column ip of CI times x, plus ci0[ip].
double constraint_value(const Matrix<double>& CI, const Vector<double>& ci0, const Vector<double>& x, unsigned int ip)
{
    double sum = 0.0;
    for (unsigned int j = 0; j < x.size(); ++j)
        sum += CI[j][ip] * x[j];
    // A negative value means that x violates the inequality by that amount.
    return sum + ci0[ip];
}
} // namespace

// Replaces A by its factor L, with L' mirrored into the upper triangle. The input is taken from
// the diagonal and upper triangle only. For rows (4, 2) and (2, 5) the diagonal becomes 2 and 2,
// and both off-diagonal entries become 1. After a SingularError A is left partly overwritten.
void cholesky_decomposition(Matrix<double>& A)
{
    const int n = static_cast<int>(A.nrows());
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            double sum = A[i][j];
            for (int k = i - 1; k >= 0; --k)
                sum -= A[i][k] * A[j][k];
            if (i == j) {
                // A NaN or infinite pivot sum is a breakdown as well: the
                // matrix is then not a usable positive definite matrix.
                // A library writes nothing to standard output: the pivot
                // sum in the message is the diagnostic.
                if (!(sum > 0.0) || !std::isfinite(sum)) {
                    std::ostringstream os;
                    os << "Error in cholesky decomposition, sum: " << sum;
                    throw SingularError(os.str());
                }
                A[i][i] = std::sqrt(sum);
            } else
                A[j][i] = sum / A[i][i];
        }
        // Row i of the input is no longer needed here. The mirrored copy lets cholesky_solve pass
        // the same matrix as both the lower and the upper factor.
        for (int k = i + 1; k < n; ++k)
            A[i][k] = A[k][i];
    }
}

// L must come from cholesky_decomposition, and x must already have n elements.
void cholesky_solve(const Matrix<double>& L, Vector<double>& x, const Vector<double>& b)
{
    const unsigned int n = L.nrows();
    Vector<double> y(n);
    forward_elimination(L, y, b);
    backward_elimination(L, x, y);
}

// Expects d = J' np for the new constraint and appends it as the last column of R. On false, iq is
// already raised and the column stored, so a caller that goes on must take the constraint out
// again with delete_constraint.
bool add_constraint(Matrix<double>& R, Matrix<double>& J, Vector<double>& d, unsigned int& iq, double& R_norm)
{
    const int n = static_cast<int>(d.size());
    // Rotations zero d below position iq, from the last component upwards.
    for (int j = n - 1; j >= static_cast<int>(iq) + 1; --j) {
        // Each rotation folds d[j] into d[j - 1]: 3 and 4 become 5 and 0.
        double cc = d[j - 1];
        double ss = d[j];
        const double h = distance(cc, ss);
        if (std::fabs(h) < kEpsilon)
            continue;
        d[j] = 0.0;
        ss = ss / h;
        cc = cc / h;
        // Making cc non-negative keeps 1 + cc at 1 or more, so the division for xny is well
        // conditioned; the sign moves into d[j - 1].
        if (cc < 0.0) {
            cc = -cc;
            ss = -ss;
            d[j - 1] = -h;
        } else
            d[j - 1] = h;
        // With xny the second column follows from the new first one, and equals t1 * ss - t2 * cc.
        // J gets the same rotation as d, so d stays equal to J' np.
        const double xny = ss / (1.0 + cc);
        for (int k = 0; k < n; ++k) {
            const double t1 = J[k][j - 1];
            const double t2 = J[k][j];
            J[k][j - 1] = t1 * cc + t2 * ss;
            J[k][j] = xny * (t1 + J[k][j - 1]) - t2;
        }
    }
    ++iq;
    // The entries of d beyond iq have been rotated away, so R stays upper triangular.
    for (unsigned int i = 0; i < iq; ++i)
        R[i][iq - 1] = d[i];
    if (std::fabs(d[iq - 1]) <= kEpsilon * R_norm)
        return false; // linearly dependent on the active constraints
    R_norm = std::max(R_norm, std::fabs(d[iq - 1]));
    return true;
}

// Takes constraint l out of A, u and R, then rotates R and J back into a matching pair. An l that
// is not found throws before anything has changed.
void delete_constraint(Matrix<double>& R, Matrix<double>& J, Vector<int>& A, Vector<double>& u, unsigned int n, int p,
                       unsigned int& iq, int l)
{
    // The search starts at p, behind the equalities, so these are never removed.
    int qq = -1;
    for (int i = p; i < static_cast<int>(iq); ++i) {
        if (A[i] == l) {
            qq = i;
            break;
        }
    }
    if (qq == -1) {
        std::ostringstream os;
        os << "Attempt to delete non existing constraint, constraint: " << l;
        throw std::invalid_argument(os.str());
    }

    for (unsigned int i = static_cast<unsigned int>(qq); i + 1 < iq; ++i) {
        A[i] = A[i + 1];
        u[i] = u[i + 1];
        for (unsigned int j = 0; j < n; ++j)
            R[j][i] = R[j][i + 1];
    }
    // The slot after the active set holds the constraint being added, if any;
    // when every constraint was active there is no such slot.
    if (iq < A.size()) {
        // Moves the candidate down together with iq, so that u[iq] and A[iq] still refer to it
        // after the decrement.
        A[iq - 1] = A[iq];
        u[iq - 1] = u[iq];
        A[iq] = 0;
        u[iq] = 0.0;
    } else {
        A[iq - 1] = 0;
        u[iq - 1] = 0.0;
    }
    for (unsigned int j = 0; j < iq; ++j)
        R[j][iq - 1] = 0.0;
    --iq;
    if (iq == 0)
        return;

    // Restore the triangular form of R.
    for (unsigned int j = static_cast<unsigned int>(qq); j < iq; ++j) {
        // Dropping a column leaves one entry below the diagonal in each later column. Rotating
        // rows j and j + 1 clears it.
        double cc = R[j][j];
        double ss = R[j + 1][j];
        const double h = distance(cc, ss);
        if (std::fabs(h) < kEpsilon)
            continue;
        cc = cc / h;
        ss = ss / h;
        R[j + 1][j] = 0.0;
        if (cc < 0.0) {
            R[j][j] = -h;
            cc = -cc;
            ss = -ss;
        } else
            R[j][j] = h;
        const double xny = ss / (1.0 + cc);
        for (unsigned int k = j + 1; k < iq; ++k) {
            const double t1 = R[j][k];
            const double t2 = R[j + 1][k];
            R[j][k] = t1 * cc + t2 * ss;
            R[j + 1][k] = xny * (t1 + R[j][k]) - t2;
        }
        // J's columns j and j + 1 take the same rotation as the rows of R; otherwise the
        // directions computed from the two would no longer agree.
        for (unsigned int k = 0; k < n; ++k) {
            const double t1 = J[k][j];
            const double t2 = J[k][j + 1];
            J[k][j] = t1 * cc + t2 * ss;
            J[k][j + 1] = xny * (J[k][j] + t1) - t2;
        }
    }
}

// A negative n or m prints the full extent, and a larger one than the matrix has is cut to fit.
void print_matrix(const char* name, const Matrix<double>& A, int n, int m)
{
    const unsigned int nRows = n < 0 ? A.nrows() : std::min(static_cast<unsigned int>(n), A.nrows());
    const unsigned int nCols = m < 0 ? A.ncols() : std::min(static_cast<unsigned int>(m), A.ncols());
    std::ostringstream s;
    s << name << ": " << std::endl;
    for (unsigned int i = 0; i < nRows; ++i) {
        s << " ";
        for (unsigned int j = 0; j < nCols; ++j)
            s << A[i][j] << ", ";
        s << std::endl;
    }
    std::string t = s.str();
    // Drop the final ", " and line break.
    t = t.substr(0, t.size() >= 3 ? t.size() - 3 : 0);
    std::cout << t << std::endl;
}

namespace
{
// Throws std::logic_error, naming the operand, unless G is n x n, g0 has n
// elements, CE and CI have n rows and ce0 and ci0 one element per column of
// CE and CI.
void CheckDimensions(const Matrix<double>& G, const Vector<double>& g0, const Matrix<double>& CE,
                     const Vector<double>& ce0, const Matrix<double>& CI, const Vector<double>& ci0)
{
    // The column counts fix the expected sizes: n variables, p equalities and m inequalities.
    const unsigned int n = G.ncols();
    const unsigned int p = CE.ncols();
    const unsigned int m = CI.ncols();
    std::ostringstream msg;
    if (G.nrows() != n) {
        msg << "The matrix G is not a squared matrix (" << G.nrows() << " x " << G.ncols() << ")";
        throw std::logic_error(msg.str());
    }
    if (CE.nrows() != n) {
        msg << "The matrix CE is incompatible (incorrect number of rows " << CE.nrows() << " , expecting " << n << ")";
        throw std::logic_error(msg.str());
    }
    if (ce0.size() != p) {
        msg << "The vector ce0 is incompatible (incorrect dimension " << ce0.size() << ", expecting " << p << ")";
        throw std::logic_error(msg.str());
    }
    if (CI.nrows() != n) {
        msg << "The matrix CI is incompatible (incorrect number of rows " << CI.nrows() << " , expecting " << n << ")";
        throw std::logic_error(msg.str());
    }
    if (ci0.size() != m) {
        msg << "The vector ci0 is incompatible (incorrect dimension " << ci0.size() << ", expecting " << m << ")";
        throw std::logic_error(msg.str());
    }
    // The unconstrained minimum reads n elements of g0.
    if (g0.size() != n) {
        msg << "The vector g0 is incompatible (incorrect dimension " << g0.size() << ", expecting " << n << ")";
        throw std::logic_error(msg.str());
    }
}

} // namespace

// Minimises 0.5 x'Gx + g0'x subject to CE'x + ce0 = 0 and CI'x + ci0 >= 0. G is overwritten by its
// Cholesky factor, so a caller needing it again must keep a copy. A G that is not positive
// definite ends in SingularError, dependent equalities in std::runtime_error.
double solve_quadprog(Matrix<double>& G, Vector<double>& g0, const Matrix<double>& CE, const Vector<double>& ce0,
                      const Matrix<double>& CI, const Vector<double>& ci0, Vector<double>& x, NCProgress* progress)
{
    const unsigned int n = G.ncols();
    const unsigned int p = CE.ncols();
    const unsigned int m = CI.ncols();
    CheckDimensions(G, g0, CE, ce0, CI, ci0);
    x.resize(n);

    Matrix<double> R(n, n), J(n, n);
    // u holds the multipliers in the order of the ids in A: equalities first, then active
    // inequalities, with the candidate in slot iq.
    Vector<double> s(m + p), z(n), r(m + p), d(n), np(n), u(m + p), x_old(n), u_old(m + p);
    // iai[i] is i while inequality i is inactive and -1 while it is active.
    Vector<int> A(m + p), A_old(m + p), iai(m + p);
    Vector<bool> iaexcl(m + p);

    // Trace of G, a scale of the stopping test.
    double c1 = 0.0;
    // Must be read before the factorisation, which overwrites the diagonal.
    for (unsigned int i = 0; i < n; ++i)
        c1 += G[i][i];
    cholesky_decomposition(G);

    for (unsigned int i = 0; i < n; ++i) {
        PollCancel(progress);
        d[i] = 0.0;
        for (unsigned int j = 0; j < n; ++j)
            R[i][j] = 0.0;
    }
    double R_norm = 1.0;

    // J = L^-T; c2 ends as its trace.
    double c2 = 0.0;
    for (unsigned int i = 0; i < n; ++i) {
        PollCancel(progress);
        // d serves as a unit vector here, hence the clearing before and after. The solution of L z
        // = d is column i of the inverse of L, stored as row i of J.
        d[i] = 1.0;
        forward_elimination(G, z, d);
        for (unsigned int j = 0; j < n; ++j)
            J[i][j] = z[j];
        c2 += z[i];
        d[i] = 0.0;
    }

    // Unconstrained minimum x = -G^-1 g0.
    cholesky_solve(G, x, g0);
    for (unsigned int i = 0; i < n; ++i)
        x[i] = -x[i];
    // At this x the quadratic term is half of -g0'x, which leaves 0.5 g0'x. With G = 2 and g0 =
    // -4, x is 2 and f is -4.
    double f_value = 0.5 * scalar_product(g0, x);
    unsigned int iq = 0;

    // Equality constraints.
    for (unsigned int i = 0; i < p; ++i) {
        PollCancel(progress);
        for (unsigned int j = 0; j < n; ++j)
            np[j] = CE[j][i];
        compute_d(d, J, np);
        update_z(z, J, d, iq);
        update_r(R, r, d, iq);
        // The step makes the equality hold exactly, and t2 may have either sign. With G = 2, x = 2
        // and the constraint x - 1 = 0, z is 0.5, t2 is -1 / 0.5 = -2 and x becomes 1.
        double t2 = 0.0;
        if (std::fabs(scalar_product(z, z)) > kEpsilon)
            t2 = (-scalar_product(np, x) - ce0[i]) / scalar_product(z, np);
        for (unsigned int k = 0; k < n; ++k)
            x[k] += t2 * z[k];
        u[iq] = t2;
        for (unsigned int k = 0; k < iq; ++k)
            u[k] -= t2 * r[k];
        f_value += 0.5 * (t2 * t2) * scalar_product(z, np);
        // Equality ids are negative, -1 for the first and -3 for the third, so they cannot be
        // mistaken for inequality indices, which start at 0.
        A[i] = -static_cast<int>(i) - 1;
        if (!add_constraint(R, J, d, iq, R_norm))
            throw std::runtime_error("Constraints are linearly dependent");
    }

    for (unsigned int i = 0; i < m; ++i)
        iai[i] = static_cast<int>(i);

    // The tolerance grows with the number of inequalities and the scale of G and J. Without
    // inequalities it is 0, as is psi, so the first pass returns.
    const double dStop = static_cast<double>(m) * kEpsilon * c1 * c2 * 100.0;
    unsigned int ip = 0;
    int l = 0;
    double t = 0.0, t1 = 0.0, t2 = 0.0;

    for (;;) // new slacks (step 1)
    {
        // Starts at p because the negative ids of the equalities cannot index iai.
        for (unsigned int i = p; i < iq; ++i)
            iai[A[i]] = -1;

        // Sums the violations only: slacks 3, -0.5 and -2 give -2.5.
        double psi = 0.0;
        for (unsigned int i = 0; i < m; ++i) {
            PollCancel(progress);
            iaexcl[i] = true;
            s[i] = constraint_value(CI, ci0, x, i);
            psi += std::min(0.0, s[i]);
        }
        if (std::fabs(psi) <= dStop)
            return f_value;

        for (unsigned int i = 0; i < iq; ++i) {
            u_old[i] = u[i];
            A_old[i] = A[i];
        }
        for (unsigned int i = 0; i < n; ++i)
            x_old[i] = x[i];

        bool bNewSlacks = false;
        while (!bNewSlacks) // choice of a violated constraint (step 2)
        {
            // Starting from 0 admits only violated constraints, and the most violated one wins:
            // slacks 1, -0.5 and -2 select index 2.
            double ss = 0.0;
            ip = 0;
            for (unsigned int i = 0; i < m; ++i) {
                if (s[i] < ss && iai[i] != -1 && iaexcl[i]) {
                    ss = s[i];
                    ip = i;
                }
            }
            if (ss >= 0.0)
                return f_value;

            for (unsigned int i = 0; i < n; ++i)
                np[i] = CI[i][ip];
            // The candidate sits in slot iq without being counted yet, so its multiplier can build
            // up over several partial steps.
            u[iq] = 0.0;
            A[iq] = static_cast<int>(ip);

            for (;;) // step direction (step 2a)
            {
                compute_d(d, J, np);
                update_z(z, J, d, iq);
                update_r(R, r, d, iq);

                // Partial step: largest step in dual space keeping the
                // multipliers of the active inequalities non-negative.
                l = 0;
                // Only a positive r[k] makes a multiplier shrink, reaching zero at u[k] / r[k].
                // With u = (3, 2) and r = (1, 2) the ratios are 3 and 1, so t1 is 1 and the second
                // constraint blocks. Equalities are skipped, as their multipliers may be negative.
                t1 = kInfinity;
                for (unsigned int k = p; k < iq; ++k) {
                    if (r[k] > 0.0 && u[k] / r[k] < t1) {
                        t1 = u[k] / r[k];
                        l = A[k];
                    }
                }
                // Full step in primal space.
                if (std::fabs(scalar_product(z, z)) > kEpsilon) {
                    // A step t changes the candidate's slack by t * z'np, so a slack of -2 with
                    // z'np = 0.5 needs t2 = 4.
                    t2 = -s[ip] / scalar_product(z, np);
                    if (t2 < 0.0)
                        t2 = kInfinity;
                } else
                    t2 = kInfinity;
                t = std::min(t1, t2);

                // Neither kind of step is bounded, so the violation cannot be removed. x then
                // holds the last iterate, not a solution.
                if (t >= kInfinity)
                    return kInfinity; // infeasible

                if (t2 >= kInfinity) {
                    // Step in dual space only.
                    for (unsigned int k = 0; k < iq; ++k)
                        u[k] -= t * r[k];
                    u[iq] += t;
                    // l is valid here because t is finite and so came from t1. Once dropped, the
                    // constraint may be chosen again.
                    iai[l] = l;
                    delete_constraint(R, J, A, u, n, static_cast<int>(p), iq, l);
                    // x has not moved, so s[ip] still holds for the next direction.
                    continue;
                }

                PollCancel(progress);
                // Step in primal and dual space.
                for (unsigned int k = 0; k < n; ++k)
                    x[k] += t * z[k];
                // Needs u[iq] from before the step, so it must precede the update of the
                // multipliers. From u[iq] = 0 with t = 4 and z'np = 0.5, f grows by 4.
                f_value += t * scalar_product(z, np) * (0.5 * t + u[iq]);
                for (unsigned int k = 0; k < iq; ++k)
                    u[k] -= t * r[k];
                u[iq] += t;

                // On a full step t is a copy of t2 and the difference is 0; a t1 just below t2
                // within the tolerance counts as full too.
                if (std::fabs(t - t2) < kEpsilon) {
                    // Full step: the constraint joins the active set.
                    if (!add_constraint(R, J, d, iq, R_norm)) {
                        // Bars this constraint until the slacks are next computed; otherwise the
                        // same one would be picked again at once.
                        iaexcl[ip] = false;
                        delete_constraint(R, J, A, u, n, static_cast<int>(p), iq, static_cast<int>(ip));
                        for (unsigned int i = 0; i < m; ++i)
                            iai[i] = static_cast<int>(i);
                        for (unsigned int i = p; i < iq; ++i) {
                            A[i] = A_old[i];
                            u[i] = u_old[i];
                            iai[A[i]] = -1;
                        }
                        for (unsigned int i = 0; i < n; ++i)
                            x[i] = x_old[i];
                        break; // choose again on the unchanged slacks
                    }
                    iai[ip] = -1;
                    // x has moved, so the slacks are stale and step 1 must run again.
                    bNewSlacks = true;
                    break;
                }

                // Partial step: drop the blocking constraint and go on.
                iai[l] = l;
                delete_constraint(R, J, A, u, n, static_cast<int>(p), iq, l);
                // The next step length depends on the candidate's slack alone; the others wait for
                // step 1.
                s[ip] = constraint_value(CI, ci0, x, ip);
            }
        }
    }
}

} // namespace quadprogpp
