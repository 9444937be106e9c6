// The workset correlation matrix of a model and the variable blocks it is
// computed from: the model's X (and Y) data by term, one row per term and
// one column per workset observation.
//
// Each pair's correlation is formed over the observations where both values
// are present; without any missing value every row is centred once on its
// mean, else each pair is centred on its own common observations. Rows are
// visited in order and the caller may cancel between rows: the pairs not
// reached keep -99.
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

namespace
{
constexpr float kMis = -99.0f;

// Row i of the matrix as a vector.
NCDataVector<float> RowOf(const NCDataMatrix<float>& M, int i)
{
    NCDataVector<float> v(M.SizeColumns(), kMis);
    for (int c = 1; c <= M.SizeColumns(); ++c)
        v(c, M[i][c]);
    return v;
}

// Centres both vectors on their means over the observations where both
// hold a value (sums in extended precision); unchanged without any.
void CentrePair(NCDataVector<float>& a, NCDataVector<float>& b)
{
    long double sa = 0, sb = 0;
    int n = 0;
    for (int k = 1; k <= a.Size(); ++k)
        if (a[k] != kMis && b[k] != kMis) {
            sa += a[k];
            sb += b[k];
            ++n;
        }
    if (n == 0)
        return;
    NCDataVector<float>::Subtract(a, a, sa / n);
    NCDataVector<float>::Subtract(b, b, sb / n);
}
} // namespace

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                    const ColumnTerms* pTerms,
                                                                    std::shared_ptr<const ModelBase> p) const
{
    const auto pModel = p ? std::move(p) : GetModel(iModel);
    const NCDataMatrix<float> X = pModel->GetXVariables(bUnscaled, bBackTransformed, TriState::No, TriState::No);
    return GetProjectDataDetail::TermRows(X, pModel->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYVarMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                    const ColumnTerms* pTerms,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    return GetProjectDataDetail::TermRows(pModel->GetYVariables(bUnscaled, bBackTransformed), pModel->GetYTerms(),
                                          pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWSCorrelationMatrix(int iModel,
                                                                             std::shared_ptr<const ModelBase> p) const
{
    const auto pModel = p ? std::move(p) : GetModel(iModel);
    NCDataMatrix<float> data = *GetXVarMatrix(iModel, false, false, nullptr, pModel);
    const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    if (const auto pPredictive = pProjection ? pProjection->GetPredictiveModel() : nullptr)
        data.ConcatRows(*GetYVarMatrix(iModel, false, false, nullptr, pPredictive));
    const int M = data.SizeRows();
    auto pOut = std::make_unique<Matrix>(M, M, kMis);
    for (int i = 1; i <= M; ++i)
        (*pOut)(i, i, 1.0f);

    bool bMissing = false;
    for (int i = 1; i <= M && !bMissing; ++i)
        for (int c = 1; c <= data.SizeColumns() && !bMissing; ++c)
            bMissing = data[i][c] == kMis;
    std::vector<NCDataVector<float>> rows;
    rows.reserve(static_cast<std::size_t>(M));
    for (int i = 1; i <= M; ++i) {
        rows.push_back(RowOf(data, i));
        if (!bMissing) {
            const long double mean = rows.back().GetMean();
            if (mean != kMis)
                NCDataVector<float>::Subtract(rows.back(), rows.back(), mean);
        }
    }

    NCProgress progress(dv3::gettext("Calculating correlation"), 0.0f, static_cast<float>(M), true, true, false, "");
    const int step = M > 199 ? M / 100 : 1;
    for (int i = 1; i < M; ++i) {
        if (i % step == 0)
            progress.SetValueInternal(static_cast<float>(i));
        if (progress.IsBreakPressed())
            break;
        for (int j = i + 1; j <= M; ++j) {
            NCDataVector<float> a = rows[static_cast<std::size_t>(i - 1)];
            NCDataVector<float> b = rows[static_cast<std::size_t>(j - 1)];
            if (bMissing)
                CentrePair(a, b);
            const float r = static_cast<float>(a.Correlation_Zero(b));
            (*pOut)(i, j, r);
            (*pOut)(j, i, r);
        }
    }
    return pOut;
}
