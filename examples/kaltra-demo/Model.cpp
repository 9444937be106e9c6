#include "Model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DemoError.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/pca.h"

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

// The library keeps component a in row a; the output has one column per
// component.
Matrix ComponentsAsColumns(const NCDataMatrix<float>& rows)
{
    Matrix out(rows.SizeColumns(), std::vector<double>(rows.SizeRows()));
    for (int a = 1; a <= rows.SizeRows(); ++a)
        for (int j = 1; j <= rows.SizeColumns(); ++j)
            out[j - 1][a - 1] = FromLibrary(rows[a][j]);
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

// Scores of new rows on loading vectors (columns of P, unit length), one
// component after the other with deflation. A row with missing values is
// projected on its present variables; the divisor is never less than a third
// of the loading's full squared length, so that a row with few values does
// not get an inflated score.
Matrix ProjectRows(const Matrix& Xnew, const Matrix& P)
{
    const std::size_t K = P.size();
    const std::size_t A = K ? P[0].size() : 0;
    Matrix T;
    for (std::vector<double> e : Xnew)
    {
        std::vector<double> t(A, kNaN);
        for (std::size_t a = 0; a < A; ++a)
        {
            long double xp = 0, pp = 0, ppAll = 0;
            for (std::size_t j = 0; j < K; ++j)
            {
                ppAll += P[j][a] * P[j][a];
                if (!IsMissing(e[j]))
                {
                    xp += e[j] * P[j][a];
                    pp += P[j][a] * P[j][a];
                }
            }
            if (pp == 0)
                break;
            t[a] = static_cast<double>(xp / std::max(pp, ppAll / 3));
            for (std::size_t j = 0; j < K; ++j)
                if (!IsMissing(e[j]))
                    e[j] -= t[a] * P[j][a];
        }
        T.push_back(std::move(t));
    }
    return T;
}

FitResult FitPCA(const Options& o, const Matrix& Xs, const Matrix* Xnew)
{
    const NCDataMatrix<float> X = ToLibrary(Xs);
    NCPCA core(&X, kMaxIterations);
    const double ssx = SumOfSquares(X);
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    if (o.components == 0)
        throw DemoError("--components auto needs the PCA cross-validation, which this build does not have yet; "
                        "give --components N");
    const int limit = o.components;
    if (limit > std::min(N - 1, K))
        throw DemoError("--components " + std::to_string(o.components) + " is more than the data can hold (" +
                        std::to_string(std::min(N - 1, K)) + ")");

    FitResult r;
    double before = ssx;
    for (int a = 1; a <= limit; ++a)
    {
        core.NextComponent(nullptr);
        if (NeedsFlip(*core.mpLoadings, a))
        {
            NegateRow(*core.mpLoadings, a);
            NegateRow(*core.mpScores, a);
        }
        ComponentStats c;
        c.iterations = core.GetIterations();
        const double after = SumOfSquares(core.CalculateResiduals());
        c.r2x = (before - after) / ssx;
        c.r2xCum = 1 - after / ssx;
        c.q2 = c.q2Cum = kNaN;
        before = after;
        r.components.push_back(c);
    }
    r.T = ComponentsAsColumns(core.GetScores());
    r.P = ComponentsAsColumns(core.GetLoadings());
    if (Xnew)
        r.predictedT = ProjectRows(*Xnew, r.P);
    return r;
}
} // namespace

FitResult FitModel(const Options& options, const Matrix& Xs, const Matrix& /*Ys*/, const Matrix* Xnew,
                   const ColumnScaling& /*yScaling*/)
{
    switch (options.method)
    {
    case Method::PCA: return FitPCA(options, Xs, Xnew);
    case Method::PLS:
    case Method::OPLS: break;
    }
    throw DemoError("this build has no PLS core yet");
}
} // namespace demo
