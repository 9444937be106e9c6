// The values of the error tables: RMSE and mean bias of estimation,
// cross-validation and prediction, by component or by Y term, and the RMSEcv
// progression of OPLS models. The statistics are the model's and the
// prediction set's own (they compute and cache them); this file only
// arranges their vectors. Every listed component goes to the getter, which
// refuses the numbers it has no value for: with its own message, or, for a
// number outside the model's components, as its checked precondition.
#include <climits>

#include "nc/mat/DataMatrix.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using NCMissing::kMis;

// One row per listed component (null: 1..A) of width K: row(c) for each.
template <class Row>
std::unique_ptr<NCDataMatrix<float>> ByComponent(const std::list<int>* pComps, int A, int K, Row row)
{
    return GetProjectDataDetail::RowsByComponent(GetProjectDataDetail::ComponentsOrDefault(pComps, 1, A), INT_MIN,
                                                 INT_MAX, K, row);
}

using GetProjectDataDetail::RowsByTerm;
} // namespace

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetErrorMatrix(ResultCatalogue::Error e, int iModel,
                                                                     const IntegerList* pComps,
                                                                     const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::ErrorRow& row = ResultCatalogue::Row(e);
    if (row.getModel) {
        const auto pModel = GetPredictiveModelOrDefault(iModel, given.pPredictive);
        return ByComponent(pComps, pModel->GetComponents(), pModel->SizeYTerms(),
                           [&](int c) { return ((*pModel).*row.getModel)(c); });
    }
    const auto pSet = GetPredictivePredictionsOrDefault(iModel, given.pPredictivePredictions);
    return ByComponent(pComps, pSet->GetComponents(), pSet->GetYTerms()->Size(),
                       [&](int c) { return ((*pSet).*row.getSet)(c); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetErrorByTermMatrix(ResultCatalogue::Error e, int iModel, const ColumnTerms* pTerms,
                                           const ResultCatalogue::DistanceFrom& given) const
{
    const ResultCatalogue::ErrorRow& row = ResultCatalogue::Row(e);
    if (row.getModel) {
        const auto pModel = GetPredictiveModelOrDefault(iModel, given.pPredictive);
        return RowsByTerm(*pModel->GetYTerms(), pTerms, pModel->GetComponents(),
                          [&](int a) { return ((*pModel).*row.getModel)(a); });
    }
    const auto pSet = GetPredictivePredictionsOrDefault(iModel, given.pPredictivePredictions);
    return RowsByTerm(*pSet->GetYTerms(), pTerms, pSet->GetComponents(),
                      [&](int a) { return ((*pSet).*row.getSet)(a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRMSEEMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetErrorMatrix(ResultCatalogue::Error::RMSEE, iModel, pComps, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRMSEcvMatrix(int iModel, const IntegerList* pComps,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetErrorMatrix(ResultCatalogue::Error::RMSEcv, iModel, pComps, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetRMSEPMatrix(int iModel, const IntegerList* pComps,
                                     std::shared_ptr<const PredictivePredictions> p) const
{
    return GetErrorMatrix(ResultCatalogue::Error::RMSEP, iModel, pComps, {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetRMSEcvPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                  std::shared_ptr<const PredictiveModel> p) const
{
    return GetErrorByTermMatrix(ResultCatalogue::Error::RMSEcv, iModel, pTerms, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetRMSEPPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                 std::shared_ptr<const PredictivePredictions> p) const
{
    return GetErrorByTermMatrix(ResultCatalogue::Error::RMSEP, iModel, pTerms, {{}, {}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetRMSEcvProgressionMatrix(int iModel, const ColumnTerms* pTerms,
                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    const auto pModel = GetO2PLSModelOrDefault(iModel, std::move(p));
    // Rows: the steps of the progression; columns: the Y variables.
    const NCDataMatrix<float> steps = pModel->GetRMSEcvProgression();
    const ColumnTerms& yTerms = *pModel->GetYTerms();
    const int n = pTerms ? pTerms->Size() : yTerms.Size();
    auto pOut = std::make_unique<Matrix>(n, steps.SizeRows(), kMis);
    for (int i = 1; i <= n; ++i) {
        const int k = pTerms ? yTerms.Find((*pTerms)[i]) : i;
        if (k < 1 || k > steps.SizeColumns())
            continue;
        for (int s = 1; s <= steps.SizeRows(); ++s)
            (*pOut)(i, s, steps[s][k]);
    }
    return pOut;
}
