// Strictly convex quadratic programs by the dual active-set method of
// Goldfarb and Idnani:
//
//   minimise   1/2 x' G x + g0' x
//   subject to CE' x + ce0 = 0   (the p columns of CE)
//              CI' x + ci0 >= 0  (the m columns of CI)
//
// G (n x n) must be symmetric positive definite; a G that is not surfaces as
// SingularError and as no other type.
#pragma once

#include <stdexcept>
#include <string>

#include "nc/mat/quadprog++/Array.h"

class NCProgress;

namespace quadprogpp
{

// G is not positive definite (its Cholesky factorisation broke down).
class SingularError : public std::runtime_error
{
public:
    explicit SingularError(const std::string& strMessage) : std::runtime_error(strMessage) {}
    ~SingularError() override;
};

// Solves the program; returns the optimal value, or +infinity when the
// constraints cannot be satisfied (x then holds the last iterate).
// G is overwritten by its Cholesky factor; x is resized to n when needed.
// With a progress handle the solve polls IsBreakPressed and throws
// CancelException on a cancel request.
double solve_quadprog(Matrix<double>& G, Vector<double>& g0, const Matrix<double>& CE, const Vector<double>& ce0,
                      const Matrix<double>& CI, const Vector<double>& ci0, Vector<double>& x, NCProgress* progress);

// In place A = L L': the lower triangle receives L, the upper triangle L'.
void cholesky_decomposition(Matrix<double>& A);
// Solves L L' x = b with the factor of cholesky_decomposition.
void cholesky_solve(const Matrix<double>& L, Vector<double>& x, const Vector<double>& b);

// Factorisation updates of the active set (Givens rotations on R and J).
bool add_constraint(Matrix<double>& R, Matrix<double>& J, Vector<double>& d, unsigned int& iq, double& R_norm);
void delete_constraint(Matrix<double>& R, Matrix<double>& J, Vector<int>& A, Vector<double>& u, unsigned int n, int p,
                       unsigned int& iq, int l);

// Writes the first n rows and m columns of A (all when -1) to standard output.
void print_matrix(const char* name, const Matrix<double>& A, int n = -1, int m = -1);

} // namespace quadprogpp
