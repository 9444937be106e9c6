// The values of the model summary tables: one row per statistic with one
// column per component (1..A, or 0..A for the residual variances and sums of
// squares), read from the model one component at a time. Nothing is
// recomputed here: cumulative and adjusted values are the model's own.
#include <algorithm>
#include <cmath>
#include <functional>

#include "nc/mat/DataMatrix.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/mat/statistics.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace
{
using NCMissing::kMis;

// Because it never returns, callers can dereference the pointer they have just tested without a
// branch of their own after the call.
[[noreturn]] void FailTable(const char* szText, int iNumber)
{
    throw NCError(ExceptionMessage(szText) % iNumber);
}

// A row of A columns (A + 1 from component 0) filled with value(k) for each
// component k from iFirst to A, every other cell -99.
std::unique_ptr<NCDataMatrix<float>> ComponentRow(int A, int iFirst, const std::function<float(int)>& value)
{
    // The first component is expected to be 0 or 1. With A = 3 the row has 4 columns from
    // component 0 and 3 from component 1. With A = 0 and a start of 1 it is a row without columns,
    // and value is not called.
    auto p = std::make_unique<NCDataMatrix<float>>(1, iFirst == 0 ? A + 1 : A, kMis);
    // Matrix columns count from 1, so the shift depends on the start: component k sits in column k
    // + 1 when the row starts at 0 and in column k when it starts at 1.
    for (int k = iFirst; k <= A; ++k)
        (*p)(1, k + 1 - iFirst, value(k));
    return p;
}

// The vector as the one row of a new matrix.
std::unique_ptr<NCDataMatrix<float>> AsRow(const NCDataVector<float>& v)
{
    // The width follows the stored vector and not a component count, so an empty vector gives one
    // row without columns.
    auto p = std::make_unique<NCDataMatrix<float>>(1, v.Size(), kMis);
    for (int k = 1; k <= v.Size(); ++k)
        (*p)(1, k, v[k]);
    return p;
}
} // namespace

// The catalogue row decides everything specific to a statistic: which model family to resolve, the
// first component and the getter. The public getters below differ in the catalogue entry they name
// and in the slot of the model triple they fill, so a change to the shape of these tables belongs
// here.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSummaryMatrix(ResultCatalogue::Summary e, int iModel,
                                                                       const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::SummaryRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The count is read through the pointer of the row's own family, so GetCatalogueModel has to
    // have filled that one. The other pointer is not touched here.
    const int A = row.eFamily == ResultCatalogue::Family::Predictive ? model.pPredictive->GetComponents()
                                                                     : model.pProjection->GetComponents();
    // The lambda holds references to locals, which is sound because ComponentRow calls it before
    // returning and does not keep it.
    return ComponentRow(A, row.iFirst, [&](int k) { return row.get(model, k); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XMatrix(int iModel,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    // The slot matters: a projection model goes first in the triple, and the family of the
    // catalogue row must be one that reads it there.
    return GetSummaryMatrix(ResultCatalogue::Summary::R2X, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XAdjMatrix(int iModel,
                                                                      std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::R2XAdj, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XCumMatrix(int iModel,
                                                                      std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::R2XCum, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XAdjCumMatrix(int iModel,
                                                                         std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::R2XAdjCum, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2Matrix(int iModel,
                                                                  std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::Q2, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetS2XMatrix(int iModel,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::S2X, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSSXMatrix(int iModel,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::SSX, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSDTMatrix(int iModel,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::SDT, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetEigenValuesMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::EigenValues, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetIterationsMatrix(int iModel, std::shared_ptr<const ProjectionModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::Iterations, iModel, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2YMatrix(int iModel,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    // The statistics of Y hand over a predictive model, which takes the second slot. The first
    // stays empty, so nothing on this path may count on a projection pointer coming from the
    // caller.
    return GetSummaryMatrix(ResultCatalogue::Summary::R2Y, iModel, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2YAdjMatrix(int iModel,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::R2YAdj, iModel, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2YCumMatrix(int iModel,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::R2YCum, iModel, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2YAdjCumMatrix(int iModel,
                                                                         std::shared_ptr<const PredictiveModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::R2YAdjCum, iModel, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetS2YMatrix(int iModel,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::S2Y, iModel, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSSYMatrix(int iModel,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::SSY, iModel, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSDUMatrix(int iModel,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetSummaryMatrix(ResultCatalogue::Summary::SDU, iModel, {{}, std::move(p), {}});
}

// The result has two shapes: the whole series, one column per component, when bLast is false, and
// a single cell with the value at the last component when it is true.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2CumMatrix(int iModel, std::shared_ptr<const ProjectionModel> p, bool bLast) const
{
    if (!bLast)
        return GetSummaryMatrix(ResultCatalogue::Summary::Q2Cum, iModel, {std::move(p), {}, {}});
    // This path does not go through the catalogue, so it has to resolve the model itself before it
    // can ask for the component count.
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    // The stored series holds components 1..A: a model without components
    // has no last value to show.
    auto pRow = std::make_unique<Matrix>(1, 1, kMis);
    if (A > 0)
        (*pRow)(1, 1, pModel->GetQ2Cum(A));
    return pRow;
}

// The progression is copied as stored, so its number of columns is the length of the model's
// vector, which need not equal the number of components.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2CumProgressionMatrix(int iModel, std::shared_ptr<const NCO2PLSModel> p) const
{
    return AsRow(GetO2PLSModelOrDefault(iModel, std::move(p))->GetR2CumProgression());
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2CumProgressionMatrix(int iModel, std::shared_ptr<const NCO2PLSModel> p) const
{
    return AsRow(GetO2PLSModelOrDefault(iModel, std::move(p))->GetQ2CumProgression());
}

// ---- CV-ANOVA -------------------------------------------------------------------------------------------

namespace
{
// Degrees of freedom of K components for the threshold T: 2 per component
// while the count is below T, 1 from then on.
int RegressionDF(int K, int T)
{
    // The count compared with T is the degrees of freedom so far, not the number of components.
    // For K = 5 and T = 3 it runs 2, 4, 5, 6, 7, so the step that crosses T may overshoot it by
    // one. With T = 0 each component costs 1, and K = 0 gives 0.
    int count = 0;
    for (int k = 1; k <= K; ++k)
        count += count < T ? 2 : 1;
    return count;
}

// Sum of squares of a column's present values, -99 when all are missing.
float ColumnSS(const NCDataMatrix<float>& M, int j)
{
    // The marker keeps a column without data apart from one whose sum is really 0. Callers compare
    // with kMis before any arithmetic, since -99 would otherwise enter the sums as a number.
    if (M.SizeRows() == 0 || M.GetNumColMisVal(j) == M.SizeRows())
        return kMis;
    return static_cast<float>(M.GetColumnSS(j, 0.0L));
}

// Fills the group of columns c (total), c + 1 (regression), c + 2
// (residual) from the sums of squares and the degrees of freedom.
void FillAnovaGroup(NCDataMatrix<float>& rOut, int c, float ssTotal, float ssResidual, int dfTotal, int dfRegression)
{
    // The residual comes from cross-validated errors and can exceed the total. The regression part
    // is then held at 0: a total of 10 with a residual of 12 gives 0, not -2, and the two parts no
    // longer add up to the total.
    const float ssRegression = ssTotal == kMis || ssResidual == kMis ? kMis : std::max(0.0f, ssTotal - ssResidual);
    const float ss[3] = {ssTotal, ssRegression, ssResidual};
    const int df[3] = {dfTotal, dfRegression, dfTotal - dfRegression};
    float ms[3];
    // Rows 1, 2, 3 and 6 are filled for all three columns: sum of squares, degrees of freedom,
    // mean square and its square root. The root is also -99 for a mean square of 0, as the test
    // asks for a positive value.
    for (int i = 0; i < 3; ++i) {
        ms[i] = ss[i] == kMis || df[i] == 0 ? kMis : ss[i] / static_cast<float>(df[i]);
        rOut(1, c + i, ss[i]);
        rOut(2, c + i, static_cast<float>(df[i]));
        rOut(3, c + i, ms[i]);
        rOut(6, c + i, ms[i] > 0 ? std::sqrt(ms[i]) : kMis);
    }
    // Rows 4 and 5 are written under the regression column alone. A total of 100 on 19 degrees of
    // freedom and a residual of 40 with 4 for the regression give mean squares 60 / 4 = 15 and 40
    // / 15 = 2.67, so the ratio is 5.625.
    rOut(4, c + 1, ms[1] == kMis || ms[2] == kMis || ms[2] == 0 ? kMis : ms[1] / ms[2]);
    rOut(5, c + 1, static_cast<float>(Sta::PFTest(ms[1], df[1], ms[2], df[2])));
}
} // namespace

// Compares the cross-validated errors after all A components with the Y residuals before the first
// one. The errors supply the residual sum of squares and the component 0 residuals the total. One
// model type gets a single group pooled over the classes, the others one group per Y column.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetManovaTableMatrix(int iModel, std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    const ProjectionModel& projection = pModel->GetProjectionPart();
    // The descriptor is looked up by the number the model itself carries, so it belongs to the
    // model in use even when the caller passed one in.
    const auto pInfo = mrProject.GetModelInfo(projection.GetModelNumber());
    if (!pInfo)
        FailTable("Model {1} does not exist.", iModel);
    const int A = pModel->GetComponents();
    const NCDataMatrix<float> E = pModel->GetCVPredictionErrors(A, TriState::No, TriState::No);
    const NCDataMatrix<float> Y0 = pModel->GetYResiduals(0, false, false, TriState::No);
    const int N = projection.SizeObservations();
    // Centering Y uses up one degree of freedom per column, which is taken off the totals below.
    const int c = pModel->IsYCentered() ? 1 : 0;
    const int K = projection.GetDFDueToComp(A);
    const int nY = E.SizeColumns();
    // Column j of one matrix is paired with column j of the other from here on, so their shapes
    // must agree.
    if (Y0.SizeColumns() != nY || Y0.SizeRows() != E.SizeRows())
        throw NCError(ExceptionMessage("The cross-validated errors of model {1} do not match its Y data.") % iModel);

    // The low eight bits are masked out before the comparison, so 0x508 takes this branch and
    // 0x608 does not.
    if ((pInfo->meModelType & ~0xFFu) == 0x500u) {
        if (pInfo->miNumYVariables < 2)
            throw NCError(ExceptionMessage("CV-ANOVA can not be calculated for a DA model with only one class."));
        const int G = pModel->SizeYTerms();
        // Every class column but the last: the dummies add up to one.
        float ssTotal = 0.0f, ssResidual = 0.0f;
        for (int j = 1; j < nY; ++j) {
            const float t = ColumnSS(Y0, j), r = ColumnSS(E, j);
            // Once one column is missing, the pooled sum stays missing; a partial sum would not
            // fit the degrees of freedom, which count all the pooled columns.
            ssTotal = ssTotal == kMis || t == kMis ? kMis : ssTotal + t;
            ssResidual = ssResidual == kMis || r == kMis ? kMis : ssResidual + r;
        }
        // With G = 3, N = 30 and centered Y this is 2 * 29 = 58. For K = 2 the threshold is 10,
        // each column costs 4, and R becomes 8, leaving 50 for the residual.
        const int dfTotal = (G - 1) * (N - c);
        const int R = (G - 1) * RegressionDF(K, N / 3);
        auto pOut = std::make_unique<Matrix>(6, 3, kMis);
        // When R exceeds the total, the regression gets one less than the total so that the
        // residual keeps one degree of freedom: a total of 5 with R = 7 is split into 4 and 1.
        FillAnovaGroup(*pOut, 1, ssTotal, ssResidual, dfTotal, dfTotal < R ? dfTotal - 1 : R);
        return pOut;
    }
    auto pOut = std::make_unique<Matrix>(6, 4 * nY, kMis);
    for (int j = 1; j <= nY; ++j) {
        // Missing cells reduce both the total and the threshold of their own column. With N = 20,
        // centered Y and m = 2 the total is 17 and the threshold 6, so K = 4 gives 2, 4, 6, 7 and
        // R = 7.
        const int m = Y0.GetNumColMisVal(j);
        const int dfTotal = N - c - m;
        const int R = RegressionDF(K, (N - m) / 3);
        // Each Y column owns four table columns and the first of them stays -99: the groups start
        // at column 2 for j = 1 and at column 6 for j = 2.
        FillAnovaGroup(*pOut, 4 * j - 2, ColumnSS(Y0, j), ColumnSS(E, j), dfTotal, dfTotal < R ? dfTotal - 1 : R);
    }
    return pOut;
}

// ---- OPLS R2/Q2 overview ------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOPLSR2Q2OverviewMatrix(int iModel) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        FailTable("Model {1} does not exist.", iModel);
    const ModelInfo& info = *pInfo;
    const int Ap = info.SizePredictiveComponents(), Ax = info.SizeXSideOrthogonalComponents(),
              Ay = info.SizeYSideOrthogonalComponents(), Px = info.miNumXOrthogonalSecondStage,
              Py = info.miNumYOrthogonalSecondStage;
    // The counts index the stored series: a damaged descriptor is refused
    // before any of them is read.
    if (Ap < 0 || Ax < 0 || Ay < 0 || Px < 0 || Py < 0 || Px > Ax || Py > Ay || Ap > info.mQ2.Size() ||
        Ap > info.mQ2Cum.Size())
        FailTable("The description of model {1} is damaged.", iModel);
    // Orthogonal components of the X side and the Y side share the columns after the predictive
    // ones. With Ap = 1, Ax = 3 and Ay = 1 there are 4 columns, and rows 5 and 6 keep -99 in
    // columns 3 and 4.
    auto pOut = std::make_unique<Matrix>(6, Ap + std::max(Ax, Ay), kMis);
    // The explained fractions are kept for the current OPLS kind and O2PLS
    // only; an OPLS model of the older kind shows -99 there.
    const bool bR2 = (info.meModelType & (8u | 16u)) != 0;
    auto r2 = [&](ModelInfo::R2Type e, int a) { return bR2 ? info.GetO2PLSR2(e, a) : kMis; };
    // A running sum over columns first..first + n - 1 of row iRow into row
    // iRow + 1, restarted after column iRestart; a missing value makes the
    // cumulative cells after it missing.
    auto cumulate = [&](int iRow, ModelInfo::R2Type e, int first, int n, int iRestart) {
        float sum = 0.0f;
        for (int o = 1; o <= n; ++o) {
            const float v = r2(e, o);
            sum = sum == kMis || v == kMis ? kMis : sum + v;
            (*pOut)(iRow, first + o - 1, v);
            (*pOut)(iRow + 1, first + o - 1, sum);
            // The reset comes after the cell is written, so column iRestart still shows its full
            // sum, and it also clears a missing sum. Values 0.1, 0.2, 0.3 with a restart after 2
            // cumulate to 0.1, 0.3, 0.3. A restart of -1 or 0 matches no column, as o starts at 1.
            if (o == iRestart)
                sum = 0.0f;
        }
    };
    cumulate(1, ModelInfo::R2XPredictive, 1, Ap, -1);
    // Q2 is filled for the predictive columns alone; rows 3 and 4 stay -99 under the orthogonal
    // ones. The size check above covers these reads.
    for (int c = 1; c <= Ap; ++c) {
        (*pOut)(3, c, info.mQ2[c]);
        (*pOut)(4, c, info.mQ2Cum[c]);
    }
    // This call starts its own sum at 0, so the orthogonal columns do not continue the predictive
    // total. The last Px columns are the second stage and are cumulated apart from the Ax - Px
    // before them.
    cumulate(1, ModelInfo::R2XXSideOrthogonal, Ap + 1, Ax, Ax - Px);
    cumulate(5, ModelInfo::R2YPredictiveModel, 1, Ap, -1);
    cumulate(5, ModelInfo::R2YYSideOrthogonal, Ap + 1, Ay, Ay - Py);
    return pOut;
}
