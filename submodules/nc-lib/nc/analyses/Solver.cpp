/*
 * Finds X values for which a fitted OPLS model predicts given Y targets, optionally with some X
 * variables held fixed. The constructor validates the model and stores a matrix that turns scaled
 * targets into predictive scores. Solve applies it, pulls the scores inside the confidence limits
 * unless told not to, and multiplies by the loadings to get X in model units. Fixed values and the
 * levels picked for qualitative variables then pass through a quadratic programme that keeps those
 * scores, and the pipe brings the row back to original units. CreateSolverModel prepares a model
 * that meets the conditions.
 */
#include "nc/analyses/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <boost/format.hpp>

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/quadprog++/QuadProg++.h"
#include "nc/mat/statistics.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/project/Project.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeSegment.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/TransformSegment.h"
#include "nc/workset/WSSpec.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMissing;
// Ridge retries of the programme when G is not positive definite.
constexpr int kMaxRidgeAttempts = 8;
// The source that the solver's checked preconditions name.
constexpr const char* kSolverSource = "submodules/nc-lib/nc/project/Solver";
// Singular values of Z below this fraction of the largest are dropped.
constexpr double kScoreMapTolerance = 1e-6;

// Columns that expand the same qualitative variable are recognised by this shared number; a term
// without mothers gives 0.
unsigned int SolverFirstMother(const ColumnTerm& t)
{
    return t.GetTermOrder() > 0 ? t.GetMother(1) : 0u;
}

// Judged by a second text with anything but white space in it; an unknown variable counts as not
// generated.
bool IsGenerated(const NCVariables& variables, unsigned int uID)
{
    const VariableInfo* pInfo = variables.GetVariableInfo(uID);
    return pInfo && pInfo->GetSecondText().find_first_not_of(" \t\r\n") != std::string::npos;
}

// The symmetric n x n matrix S (row-major) decomposed by cyclic Jacobi
// rotations: S = V diag(lambda) V'. V is returned column by column.
void SymmetricEigen(std::vector<double> S, int n, std::vector<double>& lambda, std::vector<double>& V)
{
    // V starts as the identity and collects each rotation, so at the end its column i belongs to
    // lambda[i].
    V.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        V[static_cast<std::size_t>(i * n + i)] = 1.0;
    auto at = [n](std::vector<double>& m, int r, int c) -> double& { return m[static_cast<std::size_t>(r * n + c)]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q)
                off += at(S, p, q) * at(S, p, q);
        // Ends the sweeps once the part above the diagonal is exactly zero, or when it is no
        // longer finite and more rotations could not help; 100 sweeps bound the rest.
        if (off == 0.0 || !std::isfinite(off))
            break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = at(S, p, q);
                if (apq == 0.0)
                    continue;
                // Picks the rotation that makes S(p, q) zero, taking the smaller of the two
                // possible angles. For the matrix 2, 1 / 1, 2 theta is 0, t is 1, c = s = 0.707,
                // and the diagonal becomes 1 and 3.
                const double theta = (at(S, q, q) - at(S, p, p)) / (2.0 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                // The columns are rotated first, then the rows; only both together keep S
                // symmetric with its eigenvalues unchanged.
                for (int k = 0; k < n; ++k) {
                    const double skp = at(S, k, p), skq = at(S, k, q);
                    at(S, k, p) = c * skp - s * skq;
                    at(S, k, q) = s * skp + c * skq;
                }
                for (int k = 0; k < n; ++k) {
                    const double spk = at(S, p, k), sqk = at(S, q, k);
                    at(S, p, k) = c * spk - s * sqk;
                    at(S, q, k) = s * spk + c * sqk;
                }
                for (int k = 0; k < n; ++k) {
                    const double vkp = at(V, k, p), vkq = at(V, k, q);
                    at(V, k, p) = c * vkp - s * vkq;
                    at(V, k, q) = s * vkp + c * vkq;
                }
            }
    }
    // The values come in the order of the diagonal, not sorted, so a caller that needs the largest
    // has to look for it.
    lambda.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        lambda[static_cast<std::size_t>(i)] = at(S, i, i);
}

// Values brought into model units of the block: the transform, then the
// scaling of the terms' own scale segment (the second when it is of that
// kind, else the first).
NCDataMatrix<float> ScaleAndTransform(int iBlock, const NCDataMatrix<float>& values, const NCO2PLSModel& model,
                                      const PSPipe& pipe)
{
    // The values travel with the model's terms and centring flag, as the segments work on a whole
    // block. Forward changes this local copy, not the caller's matrix.
    BlockData data;
    data.mMatrix = values;
    const ColumnTerms* pTerms = iBlock == BlockE::X ? model.GetXTerms() : model.GetYTerms();
    if (pTerms)
        data.mColumnTerms = *pTerms;
    data.mbCentered = iBlock == BlockE::X ? model.IsCentered() : model.IsYCentered();
    const auto* pTransform =
        dynamic_cast<const TransformSegment*>(pipe.GetPipeSegment(typeid(TransformSegment), iBlock, 1));
    const auto* pScale1 = dynamic_cast<const ScaleSegment*>(pipe.GetPipeSegment(typeid(ScaleSegment), iBlock, 1));
    const auto* pScale2 = dynamic_cast<const ScaleSegment*>(pipe.GetPipeSegment(typeid(ScaleSegment), iBlock, 2));
    const ScaleSegment* pScale = pScale2 && pScale2->GetType() == ScaleSegment::SingleTermScaler ? pScale2 : pScale1;
    NCPipeSegmentMessageList messages;
    // The transform has to come first, since the scaling applies to transformed values. A segment
    // the pipe lacks is passed over.
    if (pTransform)
        pTransform->Forward(messages, data, nullptr, nullptr, -1);
    if (pScale)
        pScale->Forward(messages, data, nullptr, nullptr, -1);
    return data.mMatrix;
}

[[noreturn]] void ThrowNoPipe(int iModel)
{
    throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") % iModel);
}

[[noreturn]] void ThrowBackFailed()
{
    throw NCError(ExceptionMessage("Could not backtransform/unscale."));
}

// The first n rows, or all when there are fewer. It cuts loadings and weights to the A components
// in use, so that their row counts fit together in the products.
NCDataMatrix<float> Rows(const NCDataMatrix<float>& m, int n)
{
    NCDataMatrix<float> out(0, m.SizeColumns());
    for (int i = 1; i <= std::min(n, m.SizeRows()); ++i)
        out.InsertRow(i, m[i]);
    return out;
}

// Each row of T times the matrix: rows of T x columns of L, in double
// accumulators (scores times loadings, or scaled targets times the map to
// scores).
NCDataMatrix<float> RowsTimes(const NCDataMatrix<float>& T, const NCDataMatrix<float>& L)
{
    NCDataMatrix<float> out(T.SizeRows(), L.SizeColumns(), 0.0f);
    // Surplus components on either side are ignored instead of being read out of range.
    const int A = std::min(L.SizeRows(), T.SizeColumns());
    for (int r = 1; r <= T.SizeRows(); ++r)
        for (int k = 1; k <= L.SizeColumns(); ++k) {
            double s = 0.0;
            for (int a = 1; a <= A; ++a)
                s += static_cast<double>(T[r][a]) * static_cast<double>(L[a][k]);
            out(r, k, static_cast<float>(s));
        }
    return out;
}
} // namespace

// The numbers refer to the matrix as it is before the call, so they are handed over as one list;
// removing columns one by one would shift the later ones.
void RemoveColumnList(NCDataMatrix<float>& m, const std::vector<int>& columns)
{
    if (columns.empty())
        return;
    NCIntVector list(static_cast<int>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i)
        list(static_cast<int>(i + 1)) = columns[i];
    m.RemoveColumns(list);
}

// ---- pseudo-inverse -------------------------------------------------------------------------------

NCDataMatrix<float> PseudoInverse(const NCDataMatrix<float>& Z, double dRelTol)
{
    // Z+ = Z' V diag(1/lambda) V' with Z Z' = V diag(lambda) V'; lambda are
    // the squared singular values of Z.
    const int m = Z.SizeRows(), n = Z.SizeColumns();
    // Working on Z Z' keeps the eigenvalue problem at the number of rows, which for the solver is
    // the number of components. For Z = (3, 4)' the matrix is 9, 12 / 12, 16 with eigenvalues 0
    // and 25.
    std::vector<double> S(static_cast<std::size_t>(m * m), 0.0);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= m; ++j) {
            double s = 0.0;
            for (int k = 1; k <= n; ++k)
                s += static_cast<double>(Z[i][k]) * static_cast<double>(Z[j][k]);
            S[static_cast<std::size_t>((i - 1) * m + (j - 1))] = s;
        }
    std::vector<double> lambda, V;
    SymmetricEigen(S, m, lambda, V);
    double dMax = 0.0;
    for (const double l : lambda)
        dMax = std::max(dMax, l);
    // The tolerance is squared because lambda holds squared singular values: 1e-6 becomes 1e-12.
    // Singular values 10 and 1e-6 give lambda 100 and 1e-12 against a cut of 1e-10, so the second
    // is dropped.
    const double dCut = dMax * dRelTol * dRelTol;
    // Sinv = V diag(1/lambda) V' over the kept values.
    std::vector<double> Sinv(static_cast<std::size_t>(m * m), 0.0);
    for (int c = 0; c < m; ++c) {
        const double l = lambda[static_cast<std::size_t>(c)];
        // Dropping is needed whenever there are more components than Y variables, as Z Z' then has
        // zero eigenvalues whose inverse would blow up. A Z of zeros keeps none and yields a zero
        // matrix.
        if (!(l > dCut) || l <= 0.0)
            continue;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                Sinv[static_cast<std::size_t>(i * m + j)] +=
                    V[static_cast<std::size_t>(i * m + c)] * V[static_cast<std::size_t>(j * m + c)] / l;
    }
    // Z' times Sinv. For Z = (3, 4)' this gives 0.12 and 0.16: a scaled target of 1 gets these two
    // scores, and 0.12 * 3 + 0.16 * 4 is 1 again.
    NCDataMatrix<float> out(n, m, 0.0f);
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= m; ++j) {
            double s = 0.0;
            for (int i = 1; i <= m; ++i)
                s += static_cast<double>(Z[i][k]) * Sinv[static_cast<std::size_t>((i - 1) * m + (j - 1))];
            out(k, j, static_cast<float>(s));
        }
    return out;
}

// ---- validation and set-up ------------------------------------------------------------------------

bool Solver::ValidateModel(const NCProject& project, int iModel, std::string& message)
{
    // The incoming text is also a switch: an empty message asks for the correlation warning, any
    // other text leaves only the checks that can fail.
    const bool bWarnings = message.empty();
    std::string strError;
    auto fail = [&strError](const char* szText) { strError = dv3::gettext(szText) + "\n"; };
    const auto pInfo = project.GetModelInfo(iModel);
    std::shared_ptr<const ModelBase> pBase;
    if (!pInfo) {
        fail("Unknown model");
    } else if ((pInfo->meModelType & 0x18) == 0 || (pInfo->meModelType & ~0xFFu) == 0x500) {
        fail("An OPLS model is required");
    } else if (pInfo->IsBatchLevelModel(project) || pInfo->mbIsBatchModel) {
        fail("Solver is not available for batch models");
    } else if (!pInfo->IsModelFitted(project)) {
        // Each Y variable is one equation for the scores. With three Y variables and two
        // components there would be more equations than unknowns, and most targets could not be
        // reached.
        fail("The model is not fitted");
    } else if (pInfo->miNumYColumns > pInfo->SizeComponents()) {
        fail("At least as many predictive components as Y-variables are required, remove Y's if they are correlated "
             "or add a component.");
    } else if (!std::dynamic_pointer_cast<const NCO2PLSModel>(pBase =
                                                                  const_cast<NCProject&>(project).GetModel(iModel))) {
        fail("An OPLS model is required");
    } else {
        const auto* pModel = dynamic_cast<const NCO2PLSModel*>(pBase.get());
        const ColumnTerms* pX = pModel->GetXTerms();
        for (int k = 1; pX && k <= pX->Size(); ++k) {
            const ColumnTerm& t = (*pX)[k];
            // The solver moves every X column as a value of its own, which a product, a square or
            // a lagged copy of another column is not. The first such term ends the loop with its
            // message.
            if (t.GetTermOrder() > 1 || t.HasLags()) {
                fail("Lags and higher order terms are not supported.");
                break;
            }
            if (IsGenerated(project.GetVariables(), SolverFirstMother(t))) {
                fail("Generated variables are not supported.");
                break;
            }
        }
    }
    if (!strError.empty()) {
        message = strError;
        return false;
    }
    std::string strWarning;
    if (bWarnings) {
        const auto* pModel = dynamic_cast<const NCO2PLSModel*>(pBase.get());
        const ColumnTerms* pY = pModel->GetYTerms();
        const NCDataMatrix<float> Y = pModel->GetYVariables(false, false);
        std::string strPairs;
        for (int i = 1; pY && i <= Y.SizeColumns(); ++i)
            for (int j = i + 1; j <= Y.SizeColumns(); ++j) {
                const long double r = Y.GetColumn(i).Correlation_Mean(Y.GetColumn(j));
                // Written as a negation so that a NaN correlation is passed over as well.
                if (!(r > 0.5L))
                    continue;
                const std::vector<int> aliases{1};
                const std::string pair = (boost::format(dv3::gettext("%1% and %2%")) %
                                          (*pY)[i].GetName(&project.GetVariables(), 1, aliases) %
                                          (*pY)[j].GetName(&project.GetVariables(), 1, aliases))
                                             .str();
                strPairs += (strPairs.empty() ? "" : ", ") + pair;
            }
        if (!strPairs.empty())
            strWarning =
                (boost::format(dv3::gettext("The correlation between y-variables %1% is too high.")) % strPairs).str();
    }
    // Set on success too, so the text a caller passed in is always replaced, by the warning or by
    // an empty string.
    message = strWarning;
    return true;
}

// A model that fails validation throws here, before any member beyond the number and the project
// is filled. A warning goes to the user and construction carries on.
Solver::Solver(const NCProject& project, int iModel) : miModelNumber(iModel), mwProject(project.GetSelf())
{
    std::string message;
    if (!ValidateModel(project, iModel, message))
        throw Exception(ExceptionMessage("{1}") % message);
    if (!message.empty())
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->InformUser(ExceptionMessage("{1}") % message, ExceptionMessage("Solver"), 0);
    auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(const_cast<NCProject&>(project).GetModel(iModel));
    if (!pModel)
        return;
    const int A = pModel->GetComponents();
    // Z = Bt Q over the predictive components: scaled Y = T Z.
    const NCDataMatrix<float> Q = Rows(pModel->GetQ(), A);
    NCDataMatrix<float> Z(A, Q.SizeColumns(), kMissing);
    Rows(pModel->GetBt(), A).MulMat(Q, Z, false);
    // The inverse has one row per Y variable and one column per component, so a row of scaled
    // targets times it is a row of scores. With more components than Y variables it picks the
    // scores of smallest norm among those that hit the targets.
    mYToScores = PseudoInverse(Z, kScoreMapTolerance);
    // Set last: the other methods take a model pointer as the sign that the score map is ready.
    // Without it Solve returns null and ApplyConstraints throws.
    mpModel = pModel;
}

Solver::~Solver() = default;

// The solver does not keep its project alive. The returned pointer does, so a caller must hold on
// to it for as long as it uses anything from the project.
std::shared_ptr<const NCProject> Solver::LockProject() const
{
    auto p = mwProject.lock();
    if (!p)
        throw NCError(ExceptionMessage("The project of the solver has been closed."));
    return p;
}

// Copies the workset of iModel, keeps only the Y terms listed and the simple unlagged X terms, and
// fits the result. Returns the new model's number, or -1 when there is no workset, no Y is left or
// the new model cannot be used.
int Solver::CreateSolverModel(NCProject& project, int iModel, std::set<unsigned int> yVariableIDs)
{
    const auto pOld = project.GetWSSpec(iModel);
    if (!pOld)
        return -1;
    auto pNew = WorksetSpec::Create(*pOld);
    pNew->RemoveModelSpecificDatasets();
    WorksetCreator creator(pNew, pOld, project, WorksetCreator::CopyWorkset, 0, 8);
    const int nX = pNew->SizeX();
    // Runs from the last term down, so a removal does not shift the positions still to be visited.
    // The Y terms follow the X terms, which is why nX can stay fixed during the loop.
    for (int k = pNew->SizeY(); k >= 1; --k) {
        const ModelTerm* pTerm = pNew->GetModelTerm(nX + k);
        const auto& mothers = pTerm->GetMotherVariables();
        const unsigned int uID = mothers.Size() > 0 ? mothers[1] : 0u;
        if (!yVariableIDs.count(uID))
            pNew->RemoveTerm(nX + k);
    }
    for (int k = pNew->SizeX(); k > pNew->SizeSimpleTermsXNonLagged(); --k)
        pNew->RemoveTerm(k);
    // The test for remaining Y terms comes first: if no listed variable matches, nothing is
    // executed and the project gets no new model.
    if (pNew->SizeY() == 0 || !creator.Execute(false, false, nullptr))
        return -1;
    const int iNew = pNew->GetModelNumber();
    // The checks that need no fit first, the fit, then all checks. A failure
    // of the fit or of a check passes its exception on and leaves the new
    // model in the project as it left it; a model the solver cannot use is
    // deleted.
    const auto pInfo = project.GetModelInfo(iNew);
    std::shared_ptr<NCO2PLSModel> pModel;
    if (pInfo && (pInfo->meModelType & 0x18) != 0)
        pModel = std::dynamic_pointer_cast<NCO2PLSModel>(project.GetModel(iNew));
    if (pModel) {
        pModel->AutoFit(nullptr);
        // Any non-empty text turns the correlation warning off; only the outcome matters here.
        std::string message = "-";
        if (ValidateModel(project, iNew, message))
            return iNew;
    }
    // Reached when the new model is not of a usable kind or fails a check after its fit.
    bool bAsked = false;
    project.DeleteModel(iNew, bAsked, false);
    return -1;
}

quadprogpp::Vector<double> SolveEqualityProgramme(const quadprogpp::Matrix<double>& G,
                                                  const quadprogpp::Vector<double>& g0,
                                                  const quadprogpp::Matrix<double>& CE,
                                                  const quadprogpp::Vector<double>& ce0, int iOrthogonal,
                                                  bool bAsManyColumnsAsComponents)
{
    const unsigned int K = G.nrows();
    // No inequalities: one constraint 0 >= 0 that always holds.
    const quadprogpp::Matrix<double> CI(0.0, K, 1);
    const quadprogpp::Vector<double> ci0(0.0, 1);
    // The ridge is relative to the largest diagonal entry of G but never to less than 1, so it has
    // an effect on matrices of any size.
    double dScale = 1.0;
    if (iOrthogonal > 0)
        for (unsigned int i = 0; i < K; ++i)
            dScale = std::max(dScale, std::fabs(G[i][i]));
    // The first attempt already carries this ridge when there are orthogonal components, because
    // filtering them out makes G singular. Each failure multiplies it by 10, so the eighth and
    // last attempt uses 0.1.
    double dLambda = 1e-8;
    quadprogpp::Vector<double> x;
    for (int attempt = 1;; ++attempt) {
        try {
            NCProgress progress(dv3::gettext("Solving"), 0.0f, -1.0f, true, true, false, "");
            // Fresh copies for every attempt: the solver overwrites the matrix with its
            // factorisation, and the ridge must go on the original diagonal, not on the sum of
            // earlier ones.
            quadprogpp::Matrix<double> Gc(G);
            if (iOrthogonal > 0)
                for (unsigned int i = 0; i < K; ++i)
                    Gc[i][i] += dLambda * dScale;
            quadprogpp::Vector<double> g(g0);
            const double dValue = quadprogpp::solve_quadprog(Gc, g, CE, ce0, CI, ci0, x, &progress);
            // QuadProg++ reports an infeasible problem by an infinite value, not by an exception.
            if (!std::isfinite(dValue))
                throw NCError(ExceptionMessage("The constraints of the solver cannot be met."));
            break;
        } catch (const quadprogpp::SingularError&) {
            // With as many columns as components the model leaves no freedom
            // a ridge could restore: the solver's own error goes on.
            if (bAsManyColumnsAsComponents)
                throw;
            // Without orthogonal components no ridge is added: a retry would
            // meet the same matrix.
            if (iOrthogonal == 0)
                throw NCError(ExceptionMessage("The solver's programme is singular."));
            if (attempt >= kMaxRidgeAttempts)
                throw NCError(ExceptionMessage("The solver's programme stayed singular after {1} attempts.") %
                              kMaxRidgeAttempts);
            dLambda *= 10.0;
        } catch (const NCError&) {
            // Stands before the general handler so that the errors raised above keep their own
            // text.
            throw;
        } catch (const std::exception& e) {
            throw NCError(ExceptionMessage("{1}") % std::string(e.what()));
        }
    }
    for (unsigned int k = 0; k < x.size(); ++k)
        if (!std::isfinite(x[k]))
            throw NCError(ExceptionMessage("The constraints of the solver cannot be met."));
    // Dependent constraints that contradict each other leave the solver on
    // an iterate that meets only some of them: refuse it.
    for (unsigned int j = 0; j < CE.ncols(); ++j) {
        // The allowed error grows with the numbers that were added up. Products 2 and 3 against
        // ce0 = -5 give a scale of 1 + 5 + 5 = 11, so a residual up to 1.1e-5 passes. The negated
        // test also refuses a NaN.
        double r = ce0[j], scale = 1.0 + std::fabs(ce0[j]);
        for (unsigned int k = 0; k < K; ++k) {
            r += CE[k][j] * x[k];
            scale += std::fabs(CE[k][j] * x[k]);
        }
        if (!(std::fabs(r) <= 1e-6 * scale))
            throw NCError(ExceptionMessage("The constraints of the solver are dependent or cannot be met."));
    }
    return x;
}

// ---- the quadratic programme ----------------------------------------------------------------------

NCDataMatrix<float> Solver::ApplyConstraints(const std::map<unsigned int, float>& constraints,
                                             const NCDataMatrix<float>& rX, const PSPipe& pipe) const
{
    // Works on a single row in model units and returns it in model units, while the constraints
    // arrive in original units with levels counted from 1. The result keeps the predictive scores
    // of rX and takes the fixed values.
    if (!mpModel)
        throw NCError(ExceptionMessage("The solver has no model."));
    DV_PRECONDITION_AT(rX.SizeRows() == 1, "rX.SizeRows() == 1", kSolverSource);
    const ColumnTerms& terms = *mpModel->GetXTerms();
    const int K = terms.Size();
    DV_PRECONDITION_AT(rX.SizeColumns() == K, "rX.SizeColumns() == K", kSolverSource);
    std::vector<int> cols;
    NCDataMatrix<float> xc(1, K, kMissing);
    for (const auto& [uID, fValue] : constraints) {
        // A constraint on a variable that is not in the X block is left out without an error.
        const int c0 = terms.FindFirst(uID);
        if (c0 <= 0)
            continue;
        if (!terms[c0].IsQualitative()) {
            cols.push_back(c0);
            xc(1, c0, fValue);
            continue;
        }
        // The level number is rounded and spread over the variable's columns as 0 and 1. A
        // three-level variable in columns 4 .. 6 with value 2 becomes 0, 1, 0. The loop relies on
        // the columns of one variable lying side by side.
        const int level = static_cast<int>(static_cast<double>(fValue) + 0.5);
        for (int c = c0; c <= K && SolverFirstMother(terms[c]) == SolverFirstMother(terms[c0]); ++c) {
            cols.push_back(c);
            xc(1, c, level == c - c0 + 1 ? 1.0f : 0.0f);
        }
    }
    std::sort(cols.begin(), cols.end());
    // A column listed twice would add the same equality twice and make the constraints dependent.
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    // Scaling waits until all values are set, since the 0 and 1 of the level columns need it just
    // as the measured values do.
    xc = ScaleAndTransform(BlockE::X, xc, *mpModel, pipe);

    const int A = mpModel->GetComponents();
    const NCDataMatrix<float> Ws = Rows(mpModel->GetWStar(TriState::No), A);
    // The A score equations need at least A columns that are still free. With K = 6 and A = 2,
    // four fixed columns are accepted and five are refused.
    if (K - static_cast<int>(cols.size()) < A)
        throw Exception(ExceptionMessage("Too many constraints."));
    const NCDataMatrix<float> P = Rows(mpModel->GetP(TriState::No), A);
    const NCDataMatrix<float> Po = mpModel->GetPo(TriState::No);
    const NCDataMatrix<float> WoS = mpModel->GetWoStar(TriState::No);
    const int Ao = std::min(Po.SizeRows(), WoS.SizeRows());
    // The code for a missing value is an ordinary number and would enter the products below
    // unnoticed.
    for (int k = 1; k <= K; ++k)
        if (rX[1][k] == kMissing)
            throw NCError(ExceptionMessage("The row to correct has missing values."));

    // The programme is set up in single precision and handed to the solver
    // in double. t = W* rX' (A x 1), the predictive scores of the row; xhat =
    // P' t (K x 1), the row they reconstruct; F = I - Wo*' Po (K x K), so
    // that z F is z without its X-orthogonal part; G = F F' and g0 = -(xhat'
    // F'), so that the programme finds the filtered row closest to xhat'.
    const NCDataMatrix<float> tA = Ws.MatrixMultiply(rX, false, true, false);
    const NCDataMatrix<float> xhat = P.MatrixMultiply(tA, true, false, false);
    NCDataMatrix<float> F(K, K, 0.0f);
    if (Ao > 0) {
        const NCDataMatrix<float> C = Rows(WoS, Ao).MatrixMultiply(Rows(Po, Ao), true, false, false);
        for (int i = 1; i <= K; ++i)
            for (int j = 1; j <= K; ++j)
                F(i, j, (i == j ? 1.0f : 0.0f) - C[i][j]);
    } else {
        for (int i = 1; i <= K; ++i)
            F(i, i, 1.0f);
    }
    // Half the squared distance between z F and xhat' expands to z F F' z' / 2 - xhat' F' z' plus
    // a constant. The constant does not move the minimum and is left out, which leaves exactly G
    // and g0. Without orthogonal components F and G are the identity.
    const NCDataMatrix<float> Gf = F.MatrixMultiply(F, false, true, false);
    NCDataMatrix<float> g0f = xhat.MatrixMultiply(F, true, true, false);
    for (int k = 1; k <= K; ++k)
        g0f(1, k, -g0f[1][k]);
    quadprogpp::Matrix<double> G(static_cast<unsigned int>(K), static_cast<unsigned int>(K));
    quadprogpp::Vector<double> g0(static_cast<unsigned int>(K));
    for (int i = 1; i <= K; ++i) {
        g0[static_cast<unsigned int>(i - 1)] = g0f[1][i];
        for (int j = 1; j <= K; ++j)
            G[static_cast<unsigned int>(i - 1)][static_cast<unsigned int>(j - 1)] = Gf[i][j];
    }
    // Equalities: W* z = t, then z(j) = xc(j) for the constrained columns.
    const unsigned int nEq = static_cast<unsigned int>(A) + static_cast<unsigned int>(cols.size());
    // Each equality is a column of CE, in the solver's form CE' z + ce0 = 0, which is why the
    // right sides below are negated. K = 5, A = 2 and one fixed column give a 5 x 3 matrix whose
    // last column holds a single 1.
    quadprogpp::Matrix<double> CE(0.0, static_cast<unsigned int>(K), nEq);
    quadprogpp::Vector<double> ce0(0.0, nEq);
    for (int a = 1; a <= A; ++a) {
        // The model's matrices count from 1 and the solver's from 0, hence the shifts by one here
        // and when the result is read.
        for (int k = 1; k <= K; ++k)
            CE[static_cast<unsigned int>(k - 1)][static_cast<unsigned int>(a - 1)] = Ws[a][k];
        ce0[static_cast<unsigned int>(a - 1)] = -static_cast<double>(tA[a][1]);
    }
    for (std::size_t e = 0; e < cols.size(); ++e) {
        const unsigned int col = static_cast<unsigned int>(A) + static_cast<unsigned int>(e);
        CE[static_cast<unsigned int>(cols[e] - 1)][col] = 1.0;
        const float v = xc[1][cols[e]];
        // A value the transform could not handle must not become a target of the programme.
        if (v == kMissing)
            throw NCError(ExceptionMessage("A constrained value cannot be brought into model units."));
        ce0[col] = -static_cast<double>(v);
    }
    // The last argument tells whether there are as many X columns as components; in that case a
    // singular matrix is not retried.
    const quadprogpp::Vector<double> x = SolveEqualityProgramme(G, g0, CE, ce0, Ao, K == P.SizeRows());
    DV_PRECONDITION_AT(static_cast<int>(x.size()) == K, "x.size() == K", kSolverSource);
    NCDataMatrix<float> out(1, K, 0.0f);
    for (int k = 1; k <= K; ++k) {
        const double v = x[static_cast<unsigned int>(k - 1)];
        if (!std::isfinite(v))
            throw NCError(ExceptionMessage("The constraints of the solver cannot be met."));
        out(1, k, static_cast<float>(v));
    }
    return out;
}

// ---- solving ----------------------------------------------------------------------------------------

std::map<unsigned int, float> Solver::GetQualitativeConstraints(const NCDataMatrix<float>& rX, const PSPipe& pipe,
                                                                const ColumnTerms* pTerms)
{
    // Gives each qualitative variable the level that the computed row comes closest to, as a
    // number from 1, the form ApplyConstraints expects. No terms or no qualitative ones give an
    // empty map.
    std::map<unsigned int, float> levels;
    if (!pTerms)
        return levels;
    DV_PRECONDITION_AT(rX.SizeColumns() == pTerms->Size(), "rX.SizeColumns() == pTerms->Size()", kSolverSource);
    std::unique_ptr<NCDataMatrix<float>> pBack;
    const ColumnTerms& terms = *pTerms;
    for (int ix = 1; ix <= terms.Size();) {
        const ColumnTerm& t = terms[ix];
        if (!t.IsQualitative() || t.GetTermOrder() > 1 || t.HasLags()) {
            ++ix;
            continue;
        }
        const unsigned int uID = SolverFirstMother(t);
        // The row is brought back to original units only when the first qualitative term turns up,
        // and on a copy, because the caller goes on with rX in model units.
        if (!pBack) {
            // The levels are read from row 1.
            DV_PRECONDITION_AT(rX.SizeRows() >= 1, "rX.SizeRows() >= 1", kSolverSource);
            pBack = std::make_unique<NCDataMatrix<float>>(rX);
            if (!pipe.Back(pBack.get(), pTerms, true, BlockE::X, nullptr))
                ThrowBackFailed();
        }
        int k = ix;
        int best = 0;
        float fBest = 0.0f;
        for (; k <= terms.Size(); ++k) {
            const ColumnTerm& u = terms[k];
            const bool bSame = uID == 0 ? u.GetTermOrder() == 0 : u.GetTermOrder() == 1 && u.GetMother(1) == uID;
            if (!bSame || u.HasLags())
                break;
            const float v = (*pBack)[1][k];
            // The largest value wins and the first one on a tie: 0.2, 0.7, 0.1 gives best = 1 and
            // thus level 2. The first column is taken whatever its value, so a run of negative
            // values still gets a level.
            if (k == ix || v > fBest) {
                fBest = v;
                best = k - ix;
            }
        }
        levels[uID] = static_cast<float>(1 + best);
        // Continues behind the variable's columns. The maximum guarantees progress even when the
        // inner loop stopped at its first column.
        ix = std::max(k, ix + 1);
    }
    return levels;
}

std::unique_ptr<NCDataMatrix<float>> Solver::Solve(const NCDataMatrix<float>& targets,
                                                   const std::map<unsigned int, float>& constraints, bool bAllowOutside,
                                                   bool& forced) const
{
    // Set before any early return, so the caller can read it in every case. It ends up true as
    // soon as one row had to be moved.
    forced = false;
    if (!mpModel)
        return nullptr;
    // Held until the function returns, which keeps the project open while its pipe is in use.
    const auto pProject = LockProject();
    const auto pPipe = pProject->GetPSPipe(miModelNumber);
    if (!pPipe)
        ThrowNoPipe(miModelNumber);
    const int M = mYToScores.SizeRows(), A = mYToScores.SizeColumns();
    const int nRows = targets.SizeRows();
    if (targets.SizeColumns() != M)
        throw NCError(ExceptionMessage("The solver needs {1} targets in each row.") % M);
    // Targets are checked before scaling, because one missing or infinite value would spread to
    // all scores of its row.
    for (int r = 1; r <= nRows; ++r)
        for (int m = 1; m <= M; ++m)
            if (targets[r][m] == kMissing || !std::isfinite(targets[r][m]))
                throw NCError(ExceptionMessage("Target {1} of the solver is missing.") % m);
    const NCDataMatrix<float> Ys = ScaleAndTransform(BlockE::Y, targets, *mpModel, *pPipe);
    NCDataMatrix<float> T = RowsTimes(Ys, mYToScores);
    // Every row is kept within the score limits, not only the first.
    for (int r = 1; r <= nRows && !bAllowOutside; ++r) {
        // ForceIncideModel works on a single row, so each one is copied out and written back only
        // if it was changed.
        NCDataMatrix<float> row(1, A);
        for (int a = 1; a <= A; ++a)
            row(1, a, T[r][a]);
        if (!ForceIncideModel(*mpModel, row))
            continue;
        forced = true;
        for (int a = 1; a <= A; ++a)
            T(r, a, row[1][a]);
    }
    // Orthogonal scores are zero: X = T P.
    NCDataMatrix<float> X = RowsTimes(T, Rows(mpModel->GetP(TriState::No), A));
    const ColumnTerms* pTerms = mpModel->GetXTerms();
    std::map<unsigned int, float> Q = GetQualitativeConstraints(X, *pPipe, pTerms);
    // Entered after the levels found above, so a level the caller fixes replaces the computed one.
    for (const auto& [uID, fValue] : constraints)
        Q[uID] = fValue;
    // ApplyConstraints takes exactly one row, so several target rows go through only when no
    // variable is fixed and none is qualitative.
    if (!Q.empty())
        X = ApplyConstraints(Q, X, *pPipe);
    if (!pPipe->Back(&X, pTerms, true, BlockE::X, nullptr))
        ThrowBackFailed();
    std::vector<int> remove;
    // Writes fixed values in again exactly, free of the rounding from scaling and back. A
    // qualitative variable shrinks to one column holding its level: with columns 4 .. 6 and level
    // 2, column 4 becomes 2 while 5 and 6 are marked for removal.
    for (const auto& [uID, fValue] : Q) {
        const int v = pTerms->FindFirst(uID);
        if (v <= 0)
            continue;
        X(1, v, fValue);
        if (!(*pTerms)[v].IsQualitative())
            continue;
        for (int c = v + 1; c <= pTerms->Size() && SolverFirstMother((*pTerms)[c]) == SolverFirstMother((*pTerms)[v]);
             ++c)
            remove.push_back(c);
    }
    // Removal waits until the loop is done, since the positions found in pTerms match X only while
    // it still has all its columns. Afterwards the result can have fewer columns than there are
    // terms.
    RemoveColumnList(X, remove);
    return std::make_unique<NCDataMatrix<float>>(X);
}

// Moves the scores in row 1 onto the boundary of the model's confidence ellipsoid when they lie
// outside, along the straight line to the means. Returns true only if they were moved.
bool ForceIncideModel(const ProjectionModel& model, NCDataMatrix<float>& scores)
{
    if (scores.SizeColumns() == 0)
        return false;
    const double level = model.GetModelOptions().mfConfidenceLevel;
    NCDataVector<float> variances;
    model.GetTVariance(variances, nullptr, nullptr);
    const NCDataVector<float>& means = model.GetTMean();
    const int N = model.SizeObservations();
    // The limits divide by N - 2 and need a level strictly between 0 and 1; otherwise the scores
    // stay as they are.
    if (N <= 2 || !(level > 0.0 && level < 1.0))
        return false;
    const double F = Sta::FFTest(2.0, N - 2, 1.0 - level);
    const int A = scores.SizeColumns();
    double d2 = 0.0;
    for (int a = 1; a <= A; ++a) {
        // The half-axis of the ellipsoid for this component: it widens with the score variance and
        // shrinks towards a fixed multiple of it as observations are added.
        const double limit = std::sqrt(F * static_cast<double>(variances[a]) * 2.0 * (N - 1) /
                                       static_cast<double>(static_cast<float>(N - 2)));
        // A limit that cannot be computed leaves the whole row unchanged, including components
        // already looked at.
        if (!std::isfinite(limit))
            return false;
        const float diff = scores[1][a] - means[a];
        // A component without score variance has a limit of 0: a score at
        // its mean lies on it, any other lies infinitely far outside.
        if (limit == 0.0 && diff == 0.0f)
            continue;
        d2 += (diff / limit) * (diff / limit);
    }
    // The distance in units of the limits, 1 being the boundary. With means 0 and limits 2, the
    // scores 6 and 8 give sqrt(9 + 16) = 5 and become 1.2 and 1.6, whose distance is 1.
    const double d = std::sqrt(d2);
    if (!(d > 1.0))
        return false;
    // Infinitely far outside: the line to the means ends at the means.
    for (int a = 1; a <= A; ++a)
        scores(1, a,
               std::isinf(d)
                   ? means[a]
                   : static_cast<float>((static_cast<double>(scores[1][a]) - static_cast<double>(means[a])) / d +
                                        static_cast<double>(means[a])));
    return true;
}
