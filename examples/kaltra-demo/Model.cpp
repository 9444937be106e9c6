#include "Model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "DemoError.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/O2PLS.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/mat/OPLSCrossValidation.h"
#include "nc/mat/OPLSPrediction.h"
#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/PLSPrediction.h"
#include "nc/mat/ScoreEstimator.h"
#include "nc/mat/opls.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"

namespace demo
{
namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const int kMaxIterations = 500;

NCDataMatrix<float> ToLibrary(const Matrix& m)
{
    const int rows = static_cast<int>(m.size());
    const int cols = rows ? static_cast<int>(m[0].size()) : 0;
    NCDataMatrix<float> out(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            if (!IsMissing(m[i - 1][j - 1]))
                out(i, j, static_cast<float>(m[i - 1][j - 1]));
    return out;
}

double FromLibrary(float v)
{
    return NCDataMatrix<float>::IsMissing(v) ? kNaN : static_cast<double>(v);
}

Matrix RowsOf(const NCDataMatrix<float>& m)
{
    Matrix out(m.SizeRows(), std::vector<double>(m.SizeColumns()));
    for (int i = 1; i <= m.SizeRows(); ++i)
        for (int j = 1; j <= m.SizeColumns(); ++j)
            out[i - 1][j - 1] = FromLibrary(m[i][j]);
    return out;
}

// The library keeps component a in row a; the output has one column per
// component.
Matrix ComponentsAsColumns(const NCDataMatrix<float>& rows)
{
    const Matrix m = RowsOf(rows);
    Matrix out(rows.SizeColumns(), std::vector<double>(rows.SizeRows()));
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t j = 0; j < m[a].size(); ++j)
            out[j][a] = m[a][j];
    return out;
}

double SumOfSquares(const NCDataMatrix<float>& m)
{
    long double ss = 0;
    for (int i = 1; i <= m.SizeRows(); ++i)
        for (int j = 1; j <= m.SizeColumns(); ++j)
            if (!NCDataMatrix<float>::IsMissing(m[i][j]))
                ss += static_cast<long double>(m[i][j]) * m[i][j];
    return static_cast<double>(ss);
}

// Sign convention of the demo: the entry of largest size of a component's
// loading (pca) or weight (pls) vector is positive.
bool NeedsFlip(const NCDataMatrix<float>& rows, int a)
{
    float largest = 0;
    for (int j = 1; j <= rows.SizeColumns(); ++j)
    {
        const float v = rows[a][j];
        if (!NCDataMatrix<float>::IsMissing(v) && std::fabs(v) > std::fabs(largest))
            largest = v;
    }
    return largest < 0;
}

void NegateRow(NCDataMatrix<float>& m, int a)
{
    for (int j = 1; j <= m.SizeColumns(); ++j)
        if (!NCDataMatrix<float>::IsMissing(m[a][j]))
            m(a, j, -m[a][j]);
}

// Scores of new rows on the components of a PCA model through the
// library's score estimator (rows with missing values are fitted on their
// present variables).
Matrix EstimateScores(const Matrix& Xnew, const NCDataMatrix<float>& loadings)
{
    const int A = loadings.SizeRows();
    const ScoreEstimator estimator(loadings, kMaxIterations);
    const NCDataMatrix<float> X = ToLibrary(Xnew);
    Matrix T;
    for (int i = 1; i <= X.SizeRows(); ++i)
    {
        NCDataVector<float> t(A);
        estimator.GetT(t, X[i]);
        T.emplace_back();
        for (int a = 1; a <= A; ++a)
            T.back().push_back(FromLibrary(t[a]));
    }
    return T;
}

// Scores and responses of new rows on a PLS model through the library's PLS
// prediction, one component after the other. A row missing more values than
// the prediction allows gets null scores and responses.
void PredictPLS(const Matrix& Xnew, const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
                const NCDataMatrix<float>& C, Matrix& rT, Matrix& rY)
{
    NCPLSPred prediction(ToLibrary(Xnew), W, P, C, 0.9999f);
    const int A = W.SizeRows();
    rT.assign(Xnew.size(), std::vector<double>(A));
    for (int a = 1; a <= A; ++a)
    {
        prediction.CalcNextComponent();
        for (std::size_t i = 0; i < Xnew.size(); ++i)
            rT[i][a - 1] = FromLibrary(prediction.mT[static_cast<int>(i) + 1]);
    }
    rY = RowsOf(*prediction.mpYPred);
}

// A fixed number of components, checked against the size of the data.
int ComponentCount(const Options& o, int N, int K)
{
    if (o.components > std::min(N - 1, K))
        throw DemoError("--components " + std::to_string(o.components) + " is more than the data can hold (" +
                        std::to_string(std::min(N - 1, K)) + ")");
    return o.components;
}

// Sum of squares of each column (present values).
NCDataVector<float> ColumnSumsOfSquares(const NCDataMatrix<float>& m)
{
    NCDataVector<float> ss(m.SizeColumns());
    for (int j = 1; j <= m.SizeColumns(); ++j)
        ss(j, static_cast<float>(m.GetColumnSS(j, 0)));
    return ss;
}

bool IsSignificant(SignificanceE::Significance v)
{
    return v == SignificanceE::R1 || v == SignificanceE::R2 || v == SignificanceE::R5;
}

// Autofit goes on while components are significant or undetermined.
bool KeepFitting(SignificanceE::Significance v)
{
    return IsSignificant(v) || v == SignificanceE::U;
}

// The model keeps the leading components judged significant.
std::size_t SignificantCount(const std::vector<SignificanceE::Significance>& verdicts)
{
    std::size_t A = 0;
    while (A < verdicts.size() && IsSignificant(verdicts[A]))
        ++A;
    return A;
}

NCDataMatrix<float> FirstRows(const NCDataMatrix<float>& m, int A)
{
    return m.GetRowSubMatrix(1, A);
}

// Share of each column's initial sum of squares that one component explains.
NCDataVector<float> R2PerColumn(const NCDataVector<float>& before, const NCDataVector<float>& after,
                                const NCDataVector<float>& initial)
{
    NCDataVector<float> r2(initial.Size(), 0.0f);
    for (int j = 1; j <= initial.Size(); ++j)
        if (initial[j] > 0)
            r2(j, (before[j] - after[j]) / initial[j]);
    return r2;
}

// Appends a fitted component; false when autofit stops after it.
bool AddComponent(FitResult& r, const std::vector<SignificanceE::Significance>& verdicts, const ComponentStats& c,
                  bool autofit)
{
    r.components.push_back(c);
    return !autofit || KeepFitting(verdicts.back());
}

// Autofit keeps the leading significant components.
void KeepSignificant(FitResult& r, const std::vector<SignificanceE::Significance>& verdicts, bool autofit)
{
    if (autofit)
        r.components.resize(SignificantCount(verdicts));
}

FitResult FitPCA(const Options& o, const Matrix& Xs, const Matrix* Xnew)
{
    const NCDataMatrix<float> X = ToLibrary(Xs);
    NCPCA core(&X, kMaxIterations);
    const double ssx = SumOfSquares(X);
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    const bool autofit = o.components == 0;
    const int limit = autofit ? std::min(N - 1, K) : ComponentCount(o, N, K);
    const NCDataVector<float> initialSS = ColumnSumsOfSquares(X);

    FitResult r;
    std::vector<SignificanceE::Significance> verdicts;
    std::unique_ptr<PCACrossValidation> cv;
    double before = ssx;
    for (int a = 1; a <= limit; ++a)
    {
        // One component: fit, orient, cross-validate, then deflate.
        core.NextComponent(nullptr);
        if (NeedsFlip(*core.mpLoadings, a))
        {
            NegateRow(*core.mpLoadings, a);
            NegateRow(*core.mpScores, a);
        }
        cv = a == 1 ? std::make_unique<PCACrossValidation>(&core, o.cvGroups, nullptr, nullptr)
                    : std::make_unique<PCACrossValidation>(&core, cv->mfQ2Cum, cv->mQ2VCum, o.cvGroups, nullptr,
                                                           nullptr);
        cv->NextComponent(initialSS, nullptr, 0);
        const NCDataVector<float> ssBefore = ColumnSumsOfSquares(core.GetResiduals());

        ComponentStats c;
        c.iterations = core.GetIterations();
        const double after = SumOfSquares(core.CalculateResiduals());
        c.r2x = (before - after) / ssx;
        c.r2xCum = 1 - after / ssx;
        c.q2 = cv->mfQ2;
        c.q2Cum = cv->mfQ2Cum;
        before = after;

        if (autofit)
        {
            // The PCA autofit rule judges the component from its explained
            // and predicted shares, overall and per variable.
            const NCDataVector<float> r2PerVariable =
                R2PerColumn(ssBefore, ColumnSumsOfSquares(core.GetResiduals()), initialSS);
            SignificanceE::Significance previous = verdicts.empty() ? SignificanceE::NA : verdicts.back();
            const float eigen = static_cast<float>(c.r2x * K);
            const float eigenBefore = r.components.empty() ? 0.0f : static_cast<float>(r.components.back().r2x * K);
            const auto verdict = NCPCA::GetSignificance(0.05f, true, a, previous, N, K, static_cast<float>(c.r2x),
                                                        r2PerVariable, eigen, eigenBefore, cv->mfQ2, cv->mQ2V,
                                                        cv->GetQ2Lim(a, true), 0);
            if (!verdicts.empty())
            {
                verdicts.back() = previous;
                r.components.back().significance = SignificanceE::mSigNames[previous];
            }
            verdicts.push_back(verdict);
            c.significance = SignificanceE::mSigNames[verdict];
        }
        if (!AddComponent(r, verdicts, c, autofit))
            break;
    }
    KeepSignificant(r, verdicts, autofit);

    const int A = static_cast<int>(r.components.size());
    r.T = ComponentsAsColumns(FirstRows(core.GetScores(), A));
    r.P = ComponentsAsColumns(FirstRows(core.GetLoadings(), A));
    if (Xnew)
        r.predictedT = EstimateScores(*Xnew, FirstRows(core.GetLoadings(), A));
    return r;
}

FitResult FitPLS(const Options& o, const Matrix& Xs, const Matrix& Ys, const Matrix* Xnew,
                 const ColumnScaling& yScaling)
{
    const NCDataMatrix<float> X = ToLibrary(Xs);
    const NCDataMatrix<float> Y = ToLibrary(Ys);
    NCPLS core(&X, &Y, kMaxIterations);
    const double ssx = SumOfSquares(X);
    const double ssy = SumOfSquares(Y);
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    const int M = Y.SizeColumns();
    const bool autofit = o.components == 0;
    const int limit = autofit ? std::min(N - 1, K) : ComponentCount(o, N, K);
    const NCDataVector<float> initialYSS = ColumnSumsOfSquares(Y);

    FitResult r;
    std::vector<SignificanceE::Significance> verdicts;
    std::unique_ptr<PLSCrossValidation> cv;
    double beforeX = ssx, beforeY = ssy;
    for (int a = 1; a <= limit; ++a)
    {
        // One component: fit, orient, cross-validate, then deflate.
        core.NextComponent(nullptr, nullptr, true, true);
        if (NeedsFlip(*core.mpWeights, a))
            core.FlipComponent(a);
        cv = a == 1 ? std::make_unique<PLSCrossValidation>(&core, o.cvGroups, nullptr)
                    : std::make_unique<PLSCrossValidation>(&core, cv->mfQ2Cum, cv->mQ2VYCum, o.cvGroups, nullptr);
        const NCDataVector<float> w = (*core.mpWeights)[a];
        cv->NextComponent(&w, kMaxIterations, initialYSS, nullptr, true);
        const NCDataVector<float> yssBefore = ColumnSumsOfSquares(*core.mpYResiduals);

        ComponentStats c;
        c.iterations = core.miIterations;
        const NCDataMatrix<float>& yResiduals = core.CalculateResiduals();
        const double afterY = SumOfSquares(yResiduals);
        const double afterX = SumOfSquares(*core.mpXResiduals);
        c.r2x = (beforeX - afterX) / ssx;
        c.r2xCum = 1 - afterX / ssx;
        c.r2y = (beforeY - afterY) / ssy;
        c.r2yCum = 1 - afterY / ssy;
        c.q2 = cv->mfQ2;
        c.q2Cum = cv->mfQ2Cum;
        beforeX = afterX;
        beforeY = afterY;

        if (autofit)
        {
            // The PLS autofit rule judges the component from its explained
            // and predicted shares of Y, overall and per response.
            const NCDataVector<float> r2PerY = R2PerColumn(yssBefore, ColumnSumsOfSquares(yResiduals), initialYSS);
            const auto verdict = PLSCrossValidation::GetSignificance(
                N, K, M, a, static_cast<float>(c.r2y), r2PerY, cv->mfQ2, cv->mQ2VY, cv->GetQ2Lim());
            verdicts.push_back(verdict);
            c.significance = SignificanceE::mSigNames[verdict];
        }
        if (!AddComponent(r, verdicts, c, autofit))
            break;
    }
    KeepSignificant(r, verdicts, autofit);

    const int A = static_cast<int>(r.components.size());
    const NCDataMatrix<float> W = FirstRows(*core.mpWeights, A);
    const NCDataMatrix<float> P = FirstRows(*core.mpLoadings, A);
    const NCDataMatrix<float> C = FirstRows(*core.mpYWeights, A);
    r.T = ComponentsAsColumns(FirstRows(*core.mpScores, A));
    r.P = ComponentsAsColumns(P);
    r.W = ComponentsAsColumns(W);
    r.Wstar = ComponentsAsColumns(NCPLS::GetWStarPrim(W, P));
    r.C = ComponentsAsColumns(C);
    r.B = RowsOf(NCPLS::GetRegressionCoefficients(P, W, C));
    if (Xnew)
    {
        PredictPLS(*Xnew, W, P, C, r.predictedT, r.predictedY);
        r.predictedY = yScaling.Undo(r.predictedY);
    }
    return r;
}

// Component counts of an OPLS autofit: the O2PLS cross-validation estimates
// the predictive and the X-side orthogonal components. It needs complete
// blocks, so missing cells of copies are first filled from PLS models of
// one block against the other. Y-side orthogonal components are not part
// of an OPLS model and are left out.
std::pair<int, int> AutofitOPLSCounts(const Options& o, const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y)
{
    NCDataMatrix<float> Xc(X);
    NCDataMatrix<float> Yc(Y);
    if (Xc.GetNumMisVal() > 0 || Yc.GetNumMisVal() > 0)
        PLSMissingValueEstimator(Xc, Yc, true, nullptr);
    const O2PLSCrossValidation cv(&Xc, &Yc, o.cvGroups, nullptr, nullptr, kMaxIterations, -1, -1, -1);
    if (cv.miNumPredComp < 1)
        throw DemoError("autofit found no significant predictive OPLS component; give --components N");
    return {cv.miNumPredComp, std::max(cv.miNumXOrthComp, 0)};
}

// Coefficients of the scaled data: the model is linear in a complete row,
// so row j of B is what the model predicts for the unit row e_j, orthogonal
// correction included.
Matrix OPLSCoefficients(NCOPLS& core, int orthogonal)
{
    const int K = core.mX.SizeColumns();
    NCDataMatrix<float> unit(K, K, 0.0f);
    for (int j = 1; j <= K; ++j)
        unit(j, j, 1.0f);
    NCOPLSPred prediction(&unit, &core);
    for (int a = 0; a < orthogonal; ++a)
        prediction.CalcNextComponent();
    return RowsOf(prediction.mPredictedY);
}

// OPLS: the first round fits the predictive components, every later round
// removes one more component of X orthogonal to Y and refits them. The
// statistics are per round; Q2(cum) is the cross-validated Q2 of the model
// after the round.
FitResult FitOPLS(const Options& o, const Matrix& Xs, const Matrix& Ys, const Matrix* Xnew,
                  const ColumnScaling& yScaling)
{
    const NCDataMatrix<float> X = ToLibrary(Xs);
    const NCDataMatrix<float> Y = ToLibrary(Ys);
    int predictive = 0; // chosen by the core at its first round
    int rounds = 0;
    if (o.components == 0)
    {
        const auto [A, Ao] = AutofitOPLSCounts(o, X, Y);
        predictive = A;
        rounds = 1 + Ao;
        if (A + Ao > std::min(X.SizeRows() - 1, X.SizeColumns()))
            throw DemoError("autofit chose more OPLS components than the data can hold");
    }
    else
        rounds = ComponentCount(o, X.SizeRows(), X.SizeColumns());
    NCOPLS core(&X, &Y, predictive, kMaxIterations);
    const double ssx = SumOfSquares(X);
    const double ssy = SumOfSquares(Y);

    FitResult r;
    std::unique_ptr<OPLSCrossValidation> cv;
    double r2xBefore = 0, r2yBefore = 0, q2Before = 0;
    for (int round = 1; round <= rounds; ++round)
    {
        core.NextComponent(nullptr);
        if (round == 1)
            cv = std::make_unique<OPLSCrossValidation>(&X, &Y, core.miNumPredictive, o.cvGroups, nullptr, nullptr);
        else
            cv->NextComponent(nullptr);
        ComponentStats c;
        // passes of the predictive fit over the data (more than one only while
        // missing cells are being re-estimated)
        c.iterations = core.miPasses;
        c.r2xCum = 1 - SumOfSquares(core.GetXResiduals()) / ssx;
        c.r2yCum = 1 - SumOfSquares(core.GetYResiduals()) / ssy;
        c.q2Cum = cv->mfQ2;
        c.r2x = c.r2xCum - r2xBefore;
        c.r2y = c.r2yCum - r2yBefore;
        c.q2 = c.q2Cum - q2Before;
        r2xBefore = c.r2xCum;
        r2yBefore = c.r2yCum;
        q2Before = c.q2Cum;
        r.components.push_back(c);
    }
    const NCDataMatrix<float>& W = core.mWMatrices.back();
    const NCDataMatrix<float>& P = core.mPMatrices.back();
    const NCDataMatrix<float>& C = core.mCMatrices.back();
    r.T = ComponentsAsColumns(core.mT);
    r.P = ComponentsAsColumns(P);
    r.W = ComponentsAsColumns(W);
    r.Wstar = ComponentsAsColumns(NCPLS::GetWStarPrim(W, P));
    r.C = ComponentsAsColumns(C);
    r.To = ComponentsAsColumns(core.mTo);
    r.Po = ComponentsAsColumns(core.mPo);
    r.B = OPLSCoefficients(core, rounds - 1);
    if (Xnew)
    {
        const NCDataMatrix<float> Xn = ToLibrary(*Xnew);
        NCOPLSPred prediction(&Xn, &core);
        for (int a = 1; a < rounds; ++a)
            prediction.CalcNextComponent();
        r.predictedT = ComponentsAsColumns(prediction.mT);
        r.predictedY = yScaling.Undo(RowsOf(prediction.mPredictedY));
    }
    return r;
}
} // namespace

FitResult FitModel(const Options& options, const Matrix& Xs, const Matrix& Ys, const Matrix* Xnew,
                   const ColumnScaling& yScaling)
{
    switch (options.method)
    {
    case Method::PCA: return FitPCA(options, Xs, Xnew);
    case Method::PLS: return FitPLS(options, Xs, Ys, Xnew, yScaling);
    case Method::OPLS: return FitOPLS(options, Xs, Ys, Xnew, yScaling);
    }
    throw DemoError("unknown method");
}
} // namespace demo
