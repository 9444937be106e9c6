/*
 * Supplies the numerical steps of the multiblock fit: extracting principal components, turning
 * weights into scores and loadings, scaling and joining matrices, and deciding how many components
 * to keep. Element, row and column indices start at 1. PCA returns one component per row, whereas
 * RegressionLoadings expects one score column per component, so PCA scores must be transposed
 * before they are passed on to it.
 */
#include "nc/mat/MOCANumerics.h"

#include <algorithm>
#include <cmath>

#include "nc/mat/pca.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
constexpr int kMaxAutoComponents = 20;

// Sum over the columns of the centred sum of squares of their present values.
long double CentredSS(const NCDataMatrix<float>& M)
{
    long double ss = 0.0L;
    for (int j = 1; j <= M.SizeColumns(); ++j) {
        const long double s = M.GetColumnSS(j, M.GetColumnMean(j));
        if (s != kMisDouble)
            ss += s;
    }
    return ss;
}

NCDataMatrix<float> OneRow(const NCDataVector<float>& v)
{
    NCDataMatrix<float> m(1, v.Size(), kMis);
    m.SetRow(1, v);
    return m;
}
} // namespace

// Adds components one at a time to the NCPCA model. Each explained value is the drop in centred
// sum of squares as a fraction of the start, times the smaller dimension: a 10 x 4 matrix falling
// from 100 to 60 gives 0.4 * 4 = 1.6. With a negative nComp, extraction stops at the limit or at
// kMaxAutoComponents.
void PCA(const NCDataMatrix<float>& X, NCDataMatrix<float>& T, NCDataMatrix<float>& P, NCProgress* pProgress, int nComp,
         double dLimit, std::vector<double>* pExplained, int iMaxIterations)
{
    const long double ss0 = CentredSS(X);
    const long double dims = std::min(X.SizeRows(), X.SizeColumns());
    NCPCA core(&X, iMaxIterations);
    long double ssPrev = ss0;
    bool bBelowLimit = false;
    try {
        for (;;) {
            const int a = core.GetNumComponents();
            if (nComp < 0 ? a >= kMaxAutoComponents : a >= nComp)
                break;
            core.NextComponent(pProgress, nullptr, 0, nullptr);
            const NCDataMatrix<float>& R = core.CalculateResiduals();
            const long double ss = R.SizeColumns() == 0 ? 0.0L : CentredSS(R);
            const double v = static_cast<double>((ssPrev - ss) * dims / ss0);
            ssPrev = ss;
            if (pExplained)
                pExplained->push_back(v);
            if (v < dLimit) {
                bBelowLimit = true;
                break;
            }
        }
    } catch (const NCError&) {
        // T and P keep what the caller passed in, while explained values already pushed stay in
        // the list, so its size may exceed the rows returned.
        return;
    }
    T = core.GetScores();
    P = core.GetLoadings();
    // The component that fell below the limit is already in the model, so its row and its value
    // are taken off again.
    if (bBelowLimit && T.SizeColumns() > 0 && T.SizeRows() > 0) {
        T.RemoveRows(T.SizeRows(), 1);
        P.RemoveRows(P.SizeRows(), 1);
        if (pExplained && !pExplained->empty())
            pExplained->pop_back();
    }
}

// A U result counts nothing until the next result: R1, U, R2 gives 1 + 2 = 3, while a U followed
// by a rejection adds nothing. A negative iMaxCount means no bound; because a step can add 2 and
// overshoot, the bound itself is returned, not count.
int CountAcceptedComponents(const std::function<SignificanceE::Significance()>& next, int iMaxCount)
{
    int count = 0;
    SignificanceE::Significance previous = SignificanceE::NA;
    for (;;) {
        const SignificanceE::Significance s = next();
        switch (s) {
        case SignificanceE::R1:
        case SignificanceE::R2:
        case SignificanceE::R5:
        case SignificanceE::RB1:
        case SignificanceE::RB2:
            count += previous == SignificanceE::U ? 2 : 1;
            break;
        case SignificanceE::U:
            break;
        default:
            return count;
        }
        previous = s;
        if (iMaxCount >= 0 && count >= iMaxCount)
            return iMaxCount;
    }
}

// A tie leaves the signs alone; {0.7, -0.5, -0.5} has one positive of three and is negated.
void OrientBlockWeights(NCDataVector<float>& weights)
{
    const int n = weights.Size();
    int positive = 0;
    for (int j = 1; j <= n; ++j)
        positive += weights[j] > 0.0F ? 1 : 0;
    if (positive < n - positive)
        NCDataVector<float>::Multiply(weights, weights, -1.0L);
}

// Stops at the first small share. Values {4, 1, 0.0001} have roots 2, 1 and 0.01, so the third
// holds about 0.3 % and 2 are kept; an empty list gives 0 without dividing.
int CountKeptDirections(const std::vector<double>& explained)
{
    double sum = 0.0;
    for (const double v : explained)
        sum += std::sqrt(v);
    int keep = 0;
    while (keep < static_cast<int>(explained.size()) &&
           std::sqrt(explained[static_cast<std::size_t>(keep)]) / sum > 0.01)
        ++keep;
    return keep;
}

NCDataMatrix<float> ColumnMatrix(const NCDataVector<float>& v)
{
    NCDataMatrix<float> m(v.Size(), 1, kMis);
    for (int i = 1; i <= v.Size(); ++i)
        m(i, 1, v[i]);
    return m;
}

NCDataMatrix<float> RegressionLoadings(const NCDataMatrix<float>& X, const NCDataMatrix<float>& T)
{
    NCDataMatrix<float> TtT = T.MatrixMultiply(T, true, false, true);
    if (TtT.GetNumMisVal() > 0 || !TtT.TransformToInverse())
        throw NCError(ExceptionMessage("The scores are linearly dependent: their loadings cannot be computed."),
                      NCError::Level2);
    return X.MatrixMultiply(T, true, false, true).MatrixMultiply(TtT, false, false, true);
}

void NormalizeColumns(NCDataMatrix<float>& M)
{
    for (int j = 1; j <= M.SizeColumns(); ++j) {
        const long double s = M.GetColumnSS(j, 0.0L);
        if (s == kMisDouble || !(s > 0.0L))
            continue;
        const double norm = std::sqrt(static_cast<double>(s));
        if (!std::isfinite(norm))
            continue;
        for (int i = 1; i <= M.SizeRows(); ++i) {
            const float x = M[i][j];
            if (x != kMis)
                M(i, j, static_cast<float>(static_cast<double>(x) / norm));
        }
    }
}

NCDataMatrix<float> horzcat(std::vector<NCDataMatrix<float>> list)
{
    int nRows = 0;
    int nCols = 0;
    for (const auto& m : list) {
        if (nRows == 0)
            nRows = m.SizeRows();
        nCols += m.SizeColumns();
    }
    if (nRows == 0)
        return NCDataMatrix<float>(0, nCols, kMis);
    NCDataMatrix<float> result(nRows, 0, kMis);
    for (const auto& m : list)
        if (m.SizeColumns() > 0)
            result.ConcatColumns(m);
    return result;
}

// Both vectors become single rows: transposing only a gives the outer product, transposing only b
// the 1 x 1 inner product.
NCDataMatrix<float> MulVecs(const NCDataVector<float>& a, const NCDataVector<float>& b, bool bTransposeA,
                            bool bTransposeB)
{
    return OneRow(a).MatrixMultiply(OneRow(b), bTransposeA, bTransposeB, true);
}

// W holds one weight row per component, so transposing it gives T the score columns
// RegressionLoadings needs.
void GetTP(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, NCDataMatrix<float>& T, NCDataMatrix<float>& P)
{
    T = X.MatrixMultiply(W, false, true, true);
    P = RegressionLoadings(X, T);
}
