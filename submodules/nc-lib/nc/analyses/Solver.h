// Solver: the inverse of a fitted OPLS model. Given desired values of the
// responses it finds input values that give them, optionally with some inputs
// fixed by the caller.
//
// 1. Notation: K X columns, A predictive components, Ao X-side orthogonal
//    components, M Y columns; every model matrix one row per component.
// 2. Targets are mapped to predictive scores by the pseudo-inverse of
//    Z = Bt Q (A x M), the matrix with which the model predicts scaled Y
//    from scores as T Z. For A <= M with Z of full rank this is
//    Z' (Z Z')^-1; for A > M it gives the smallest scores that reproduce the
//    targets. Singular values below a relative tolerance are dropped.
// 3. Fixed inputs and the levels of qualitative inputs are imposed by an
//    equality-constrained quadratic programme that keeps the predictive
//    scores and stays closest to the predictive reconstruction.
// 4. The project is held weakly: a solver outliving its project throws
//    NCError from Solve; it never reads freed memory.
// 5. Error convention: model checks answer false with a text; caller and
//    data errors are NCError (Exception "Too many constraints." excepted,
//    as its callers expect); a cancel passes through.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/quadprog++/Array.h"

class ColumnTerms;
class NCO2PLSModel;
class NCProject;
class ProjectionModel;
class PSPipe;

class Solver
{
public:
    // Checks of steps 1-7 (the first failure, with "\n") and the warning of
    // correlated responses (only when message is empty on entry).
    static bool ValidateModel(const NCProject& project, int iModel, std::string& message);

    // Validates (Exception with the text on failure; a warning goes to the
    // user-message sink) and prepares the score mapping.
    Solver(const NCProject& project, int iModel);
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // A new OPLS model derived from the model with only the Y variables of
    // the set and the simple unlagged X terms that lead its X block, checked,
    // fitted and checked again; its number, or -1 (a model that fails the
    // checks after fitting is deleted). An error of the fit or of the checks
    // passes out and leaves the new model in the project as the error left
    // it.
    static int CreateSolverModel(NCProject& project, int iModel, std::set<unsigned int> yVariableIDs);

    // A row of X values in the variables' own units (qualitative level
    // columns collapsed into one) for every row of targets, or null without
    // a model. The levels and the programme take one row: with several rows
    // only a model without qualitative X and a solve without constraints
    // pass. forced: whether the target scores of a row were pulled onto the
    // score limit (never with bAllowOutside). NCError when the project has
    // been released or a row does not have one target per response.
    std::unique_ptr<NCDataMatrix<float>> Solve(const NCDataMatrix<float>& targets,
                                               const std::map<unsigned int, float>& constraints, bool bAllowOutside,
                                               bool& forced) const;

    // The row closest to the predictive reconstruction of rX (model units)
    // that keeps its predictive scores and takes the constrained values.
    // Exception "Too many constraints." when fewer than A columns stay free;
    // NCError when the programme has no solution or its constraints are
    // dependent.
    NCDataMatrix<float> ApplyConstraints(const std::map<unsigned int, float>& constraints,
                                         const NCDataMatrix<float>& rX, const PSPipe& pipe) const;

    // The level (1-based) of every qualitative variable of the row rX (model
    // units, one column per term): the first largest back-transformed column.
    static std::map<unsigned int, float> GetQualitativeConstraints(const NCDataMatrix<float>& rX, const PSPipe& pipe,
                                                                   const ColumnTerms* pTerms);

    int GetModelNumber() const { return miModelNumber; }
    bool HasModel() const { return mpModel != nullptr; }
    // M x A: scaled targets to predictive scores.
    const NCDataMatrix<float>& GetYToScores() const { return mYToScores; }

private:
    std::shared_ptr<const NCProject> LockProject() const;

    int miModelNumber;
    std::weak_ptr<const NCProject> mwProject;
    NCDataMatrix<float> mYToScores;
    std::shared_ptr<NCO2PLSModel> mpModel;
};

// Moves row 1 of the scores (A columns) onto the ellipse of the model's score
// limits when it lies outside; true when it moved it. A component without
// score variance has a limit of 0: a score off its mean moves the row to the
// means. Without a finite limit (two observations or fewer, a confidence
// level outside (0, 1), a score variance not known) nothing is moved. Scores
// without a row or with more columns than the model has components break
// the contract (PreconditionViolation).
bool ForceIncideModel(const ProjectionModel& model, NCDataMatrix<float>& scores);

// Minimises 1/2 z' G z + g0' z subject to CE' z + ce0 = 0 (dual active-set
// method). With orthogonal components a ridge of 1e-8 times the largest
// diagonal element is added and raised tenfold while G is not positive
// definite, at most 8 times. With as many columns as components a singular
// G passes the solver's quadprogpp::SingularError on unchanged. NCError when
// G otherwise stays singular, when the constraints cannot be met or are
// dependent, or the solution is not finite.
quadprogpp::Vector<double> SolveEqualityProgramme(const quadprogpp::Matrix<double>& G,
                                                  const quadprogpp::Vector<double>& g0,
                                                  const quadprogpp::Matrix<double>& CE,
                                                  const quadprogpp::Vector<double>& ce0, int iOrthogonal,
                                                  bool bAsManyColumnsAsComponents);

// Removes the listed 1-based columns (any order, no repeats) from the matrix.
void RemoveColumnList(NCDataMatrix<float>& m, const std::vector<int>& columns);

// The pseudo-inverse (n x m) of an m x n matrix computed in double precision:
// singular values below fRelTol times the largest are dropped.
NCDataMatrix<float> PseudoInverse(const NCDataMatrix<float>& Z, double dRelTol);
