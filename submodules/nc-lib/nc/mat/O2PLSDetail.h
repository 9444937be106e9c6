// Small vector steps shared by the OPLS/O2PLS cores and their predictions.
#pragma once

#include <algorithm>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

namespace NCO2PLSDetail
{
// Rows of M regressed on v (one value per row), missing-value aware.
inline NCDataVector<float> RegressRowsOn(const NCDataMatrix<float>& M, const NCDataVector<float>& v)
{
    NCDataVector<float> result(M.SizeRows(), 0.0f);
    M.SpecialNipalsRegressRowsFixImpl(v, nullptr, NCMissing::kMisInt, result);
    return result;
}

// Columns of M regressed on v (one value per column), missing-value aware.
inline NCDataVector<float> RegressColumnsOn(const NCDataMatrix<float>& M, const NCDataVector<float>& v)
{
    NCDataVector<float> result(M.SizeColumns(), 0.0f);
    M.SpecialNipalsRegressColumnsFixImpl(v, result);
    return result;
}

// M <- M - a b'.
inline void Deflate(NCDataMatrix<float>& M, const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    M.AddVprimV(a, b, -1.0f);
}

inline void AppendRow(NCDataMatrix<float>& M, const NCDataVector<float>& v)
{
    M.InsertRow(M.SizeRows() + 1, v);
}

// M deflated by every (score row k, loading row k) pair.
inline NCDataMatrix<float> DeflatedBy(const NCDataMatrix<float>& M, const NCDataMatrix<float>& scores,
                                      const NCDataMatrix<float>& loadings)
{
    NCDataMatrix<float> E(M);
    for (int k = 1; k <= scores.SizeRows(); ++k)
        Deflate(E, scores[k], loadings[k]);
    return E;
}

// Removes the directions of the weight rows from the rows of E, in order:
// t_i = rows of E on w_i, E <- E - t_i w_i'.
inline void RemoveWeightDirections(NCDataMatrix<float>& E, const NCDataMatrix<float>& W)
{
    for (int i = 1; i <= W.SizeRows(); ++i)
        Deflate(E, RegressRowsOn(E, W[i]), W[i]);
}

// Largest group number of a group vector (-1 when it is empty).
inline int LargestGroup(const NCIntegralVector<int, NCMissing::kMisInt>& groups)
{
    int gmax = -1;
    for (int i = 1; i <= groups.size(); ++i)
        gmax = std::max(gmax, groups[i]);
    return gmax;
}

// Rows of X and Y split by group g: left-out rows (group value g) and
// training rows, each in increasing row order. Y may be null.
inline void SplitByGroup(const NCDataMatrix<float>& X, const NCDataMatrix<float>* pY,
                         const NCIntegralVector<int, NCMissing::kMisInt>& groups, int g, NCDataMatrix<float>& rXTrain,
                         NCDataMatrix<float>& rYTrain, NCDataMatrix<float>& rXTest, NCDataMatrix<float>& rYTest)
{
    for (NCDataMatrix<float>* p : {&rXTrain, &rYTrain, &rXTest, &rYTest})
        p->Clear();
    for (int l = 1; l <= X.SizeRows(); ++l) {
        const bool bTest = groups[l] == g;
        AppendRow(bTest ? rXTest : rXTrain, X[l]);
        if (pY != nullptr)
            AppendRow(bTest ? rYTest : rYTrain, (*pY)[l]);
    }
}
} // namespace NCO2PLSDetail
