// The values of the model summary tables: one row per statistic with one
// column per component (1..A, or 0..A for the residual variances and sums of
// squares), read from the model one component at a time. Nothing is
// recomputed here: cumulative and adjusted values are the model's own.
#include <functional>

#include "nc/mat/DataMatrix.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/GetProjectDataMatrix.h"

namespace
{
constexpr float kMis = -99.0f;

// A row of A columns (A + 1 from component 0) filled with value(k) for each
// component k from iFirst to A, every other cell -99.
std::unique_ptr<NCDataMatrix<float>> ComponentRow(int A, int iFirst, const std::function<float(int)>& value)
{
    auto p = std::make_unique<NCDataMatrix<float>>(1, iFirst == 0 ? A + 1 : A, kMis);
    for (int k = iFirst; k <= A; ++k)
        (*p)(1, k + 1 - iFirst, value(k));
    return p;
}

// The vector as the one row of a new matrix.
std::unique_ptr<NCDataMatrix<float>> AsRow(const NCDataVector<float>& v)
{
    auto p = std::make_unique<NCDataMatrix<float>>(1, v.Size(), kMis);
    for (int k = 1; k <= v.Size(); ++k)
        (*p)(1, k, v[k]);
    return p;
}
} // namespace

#define KR_PROJECTION_ROW(NAME, FIRST, EXPR)                                                                         \
    GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::NAME(int iModel, std::shared_ptr<const ProjectionModel> p)  \
        const                                                                                                         \
    {                                                                                                                 \
        const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));                                        \
        const ProjectionModel& m = *pModel;                                                                           \
        return ComponentRow(m.GetComponents(), FIRST, [&](int k) { return EXPR; });                                   \
    }
#define KR_PREDICTIVE_ROW(NAME, FIRST, EXPR)                                                                         \
    GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::NAME(int iModel, std::shared_ptr<const PredictiveModel> p)  \
        const                                                                                                         \
    {                                                                                                                 \
        const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));                                        \
        const PredictiveModel& m = *pModel;                                                                           \
        return ComponentRow(m.GetComponents(), FIRST, [&](int k) { return EXPR; });                                   \
    }

KR_PROJECTION_ROW(GetR2XMatrix, 1, m.GetR2X(k))
KR_PROJECTION_ROW(GetR2XAdjMatrix, 1, m.GetR2XAdj(k))
KR_PROJECTION_ROW(GetR2XCumMatrix, 1, m.GetR2XCum(k))
KR_PROJECTION_ROW(GetR2XAdjCumMatrix, 1, m.GetR2XAdjCum(k))
KR_PROJECTION_ROW(GetQ2Matrix, 1, m.GetQ2(k))
KR_PROJECTION_ROW(GetS2XMatrix, 0, m.GetXResidualVariance(k, nullptr))
// The stored sums of squares start with the total (component 0).
KR_PROJECTION_ROW(GetSSXMatrix, 0, k + 1 <= m.GetSSX().Size() ? m.GetSSX()[k + 1] : kMis)
KR_PROJECTION_ROW(GetSDTMatrix, 1, m.GetTStandardDeviation(k, nullptr))
KR_PROJECTION_ROW(GetEigenValuesMatrix, 1, m.GetEigenValue(k))
KR_PROJECTION_ROW(GetIterationsMatrix, 1,
                  k <= m.GetIterations().Size() && m.GetIterations()[k] != -99
                      ? static_cast<float>(m.GetIterations()[k])
                      : kMis)
KR_PREDICTIVE_ROW(GetR2YMatrix, 1, m.GetR2Y(k))
KR_PREDICTIVE_ROW(GetR2YAdjMatrix, 1, m.GetR2YAdj(k))
KR_PREDICTIVE_ROW(GetR2YCumMatrix, 1, m.GetR2YCum(k))
KR_PREDICTIVE_ROW(GetR2YAdjCumMatrix, 1, m.GetR2YAdjCum(k))
KR_PREDICTIVE_ROW(GetS2YMatrix, 0, m.GetYResidualVariance(k, nullptr))
KR_PREDICTIVE_ROW(GetSSYMatrix, 0, m.GetSSY(k))
KR_PREDICTIVE_ROW(GetSDUMatrix, 1, m.GetUStandardDeviation(k, nullptr))
#undef KR_PROJECTION_ROW
#undef KR_PREDICTIVE_ROW

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2CumMatrix(int iModel,
                                                                    std::shared_ptr<const ProjectionModel> p,
                                                                    bool bLast) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    if (!bLast)
        return ComponentRow(A, 1, [&](int k) { return pModel->GetQ2Cum(k); });
    // The stored series holds components 1..A: a model without components
    // has no last value to show.
    auto pRow = std::make_unique<Matrix>(1, 1, kMis);
    if (A > 0)
        (*pRow)(1, 1, pModel->GetQ2Cum(A));
    return pRow;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2CumProgressionMatrix(
    int iModel, std::shared_ptr<const NCO2PLSModel> p) const
{
    return AsRow(GetO2PLSModelOrDefault(iModel, std::move(p))->GetR2CumProgression());
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2CumProgressionMatrix(
    int iModel, std::shared_ptr<const NCO2PLSModel> p) const
{
    return AsRow(GetO2PLSModelOrDefault(iModel, std::move(p))->GetQ2CumProgression());
}
