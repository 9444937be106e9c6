// The values of the explained-variation tables per variable: R2VX, R2VXCum,
// their adjusted forms, S2VX, the modelling power and the stored Q2VX of
// PCA models; R2VY, R2VYCum, their adjusted forms, S2VY and the stored Q2VY
// of predictive models; by component (one column per term of the block) and
// by term (one column per component).
//
// 1. The statistics are the model's own; this file only arranges them. A
//    listed component the model's getters do not accept never reaches them:
//    its row holds -99. Components are also bounded by the rows of the
//    model's stored X sums of squares, so that a model whose table is
//    shorter than its components is never read past its end.
// 2. R2VX, R2VXCum, R2VY and R2VYCum have one row per list entry (none for an
//    empty list, still as wide as the block). The other component tables
//    append one row per entry: an empty list leaves them without columns,
//    which the table layer refuses ("Could not create data.").
// 3. The stored Q2 tables are read up to row A; a listed component above
//    the stored rows gives a row of -99, as does one outside 1..A.
#include <algorithm>
#include <list>

#include "nc/mat/DataMatrix.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::ComponentsOrDefault;
using GetProjectDataDetail::RowsByComponent;
using GetProjectDataDetail::RowsByTerm;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;
using MatrixPtr = std::unique_ptr<Matrix>;
using IntegerList = std::list<int>;

// The last component with a row of X sums of squares (row a + 1 holds the
// sums after a components).
int LastXComponent(const ProjectionModel& m)
{
    return std::min(m.GetComponents(), m.GetSSVarX().SizeRows() - 1);
}

// X terms the stored sums of squares cover.
int CoveredXTerms(const ProjectionModel& m)
{
    return std::min(m.SizeXTerms(), m.GetSSVarX().SizeColumns());
}

NCDataVector<float> R2VXRow(const ProjectionModel& m, int a)
{
    // Component 1 of an OPLS or O2PLS model starts after the X-orthogonal
    // components: one residual serves every X term.
    if (a == 1)
        if (const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(&m))
            return pO2PLS->GetR2VXOfFirstComponent();
    NCDataVector<float> r(m.SizeXTerms(), kMis);
    for (int k = 1; k <= CoveredXTerms(m); ++k)
        r(k, m.GetR2VX(a, k));
    return r;
}

NCDataVector<float> R2VXCumRow(const ProjectionModel& m, int a)
{
    NCDataVector<float> r(m.SizeXTerms(), kMis);
    for (int k = 1; k <= CoveredXTerms(m); ++k)
        r(k, m.GetR2VXCum(a, k));
    return r;
}

bool IsO2PLSKind(const PredictiveModel& m)
{
    return dynamic_cast<const NCO2PLSModel*>(&m) != nullptr;
}

// The first component R2VY is defined for: 0 for the O2PLS kind (where it
// is 0), 1 for the PLS kinds.
int FirstR2VYComponent(const PredictiveModel& m)
{
    return IsO2PLSKind(m) ? 0 : 1;
}

NCDataVector<float> R2VYRow(const PredictiveModel& m, int a)
{
    NCDataVector<float> r(m.SizeYTerms(), kMis);
    for (int k = 1; k <= r.Size(); ++k)
        r(k, m.GetR2VY(a, k));
    return r;
}

NCDataVector<float> R2VYCumRow(const PredictiveModel& m, int a)
{
    NCDataVector<float> r(m.SizeYTerms(), kMis);
    for (int k = 1; k <= r.Size(); ++k)
        r(k, m.GetR2VYCum(a, k));
    return r;
}

// One appended row per entry: no rows and no columns for an empty list.
template <class Row>
MatrixPtr AppendedRows(const IntegerList& comps, int iFirst, int iLast, int iWidth, Row row)
{
    if (comps.empty())
        return std::make_unique<Matrix>(0, 0);
    return RowsByComponent(comps, iFirst, iLast, iWidth, row);
}

// The stored Q2 rows picked: entry c takes stored row c when
// 1 <= c <= min(A, stored rows), -99 otherwise; as wide as the stored table
// (no columns without one).
MatrixPtr StoredRows(const Matrix* pStored, int A, const IntegerList& comps)
{
    const int n = pStored ? std::min(A, pStored->SizeRows()) : 0;
    const int width = pStored ? pStored->SizeColumns() : 0;
    return RowsByComponent(comps, 1, n, width, [&](int c) { return (*pStored)[c]; });
}

// Stored Q2 rows by term: column a is stored row a for a up to the stored
// rows, -99 beyond.
MatrixPtr StoredRowsByTerm(const Matrix* pStored, const ColumnTerms& blockTerms, const ColumnTerms* pTerms, int A)
{
    const int n = pStored ? std::min(A, pStored->SizeRows()) : 0;
    return RowsByTerm(blockTerms, pTerms, A, [&](int a) { return a <= n ? (*pStored)[a] : NCDataVector<float>(); });
}

void RequireCrossValidation(const PredictiveModel& m)
{
    if (m.GetProjectionPart().GetCVRounds() <= 0)
        throw Exception(ExceptionMessage("The model is not cross-validated!"));
}
} // namespace

// ---- X, by component ------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const IntegerList comps = ComponentsOrDefault(pComps, 1, pModel->GetComponents());
    return RowsByComponent(comps, 1, LastXComponent(*pModel), pModel->SizeXTerms(),
                           [&](int a) { return R2VXRow(*pModel, a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const IntegerList comps = ComponentsOrDefault(pComps, 1, pModel->GetComponents());
    return RowsByComponent(comps, 0, LastXComponent(*pModel), pModel->SizeXTerms(),
                           [&](int a) { return R2VXCumRow(*pModel, a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXAdjMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const IntegerList comps = ComponentsOrDefault(pComps, 1, pModel->GetComponents());
    return AppendedRows(comps, 0, LastXComponent(*pModel), pModel->SizeXTerms(),
                        [&](int a) { return pModel->GetR2VXAdj(a); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXAdjCumMatrix(int iModel, const IntegerList* pComps,
                                          std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const IntegerList comps = ComponentsOrDefault(pComps, 1, pModel->GetComponents());
    return AppendedRows(comps, 0, LastXComponent(*pModel), pModel->SizeXTerms(),
                        [&](int a) { return pModel->GetR2VXAdjCum(a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetS2VXMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const IntegerList comps = ComponentsOrDefault(pComps, 0, pModel->GetComponents());
    return AppendedRows(comps, 0, LastXComponent(*pModel), pModel->SizeXTerms(),
                        [&](int a) { return pModel->GetS2VarX(a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMPowXMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const IntegerList comps = ComponentsOrDefault(pComps, 1, pModel->GetComponents());
    return AppendedRows(comps, 0, LastXComponent(*pModel), pModel->SizeXTerms(),
                        [&](int a) { return pModel->GetModelingPower(a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VXMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const NCPCModel> p) const
{
    const auto pModel = GetPCModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return StoredRows(pModel->GetQ2V(), A, ComponentsOrDefault(pComps, 1, A));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VXCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const NCPCModel> p) const
{
    const auto pModel = GetPCModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return StoredRows(pModel->GetQ2VCum(), A, ComponentsOrDefault(pComps, 1, A));
}

// ---- X, by term -----------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const int last = LastXComponent(*pModel);
    return RowsByTerm(*pModel->GetXTerms(), pTerms, pModel->GetComponents(),
                      [&](int a) { return a <= last ? R2VXRow(*pModel, a) : NCDataVector<float>(); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const int last = LastXComponent(*pModel);
    return RowsByTerm(*pModel->GetXTerms(), pTerms, pModel->GetComponents(),
                      [&](int a) { return a <= last ? R2VXCumRow(*pModel, a) : NCDataVector<float>(); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXAdjCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                      std::shared_ptr<const ProjectionModel> p) const
{
    const auto pModel = GetProjectionModelOrDefault(iModel, std::move(p));
    const int last = LastXComponent(*pModel);
    return RowsByTerm(*pModel->GetXTerms(), pTerms, pModel->GetComponents(),
                      [&](int a) { return a <= last ? pModel->GetR2VXAdjCum(a) : NCDataVector<float>(); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VXPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const NCPCModel> p) const
{
    const auto pModel = GetPCModelOrDefault(iModel, std::move(p));
    return StoredRowsByTerm(pModel->GetQ2V(), *pModel->GetXTerms(), pTerms, pModel->GetComponents());
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VXCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const NCPCModel> p) const
{
    const auto pModel = GetPCModelOrDefault(iModel, std::move(p));
    return StoredRowsByTerm(pModel->GetQ2VCum(), *pModel->GetXTerms(), pTerms, pModel->GetComponents());
}

// ---- Y, by component ------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VYMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return RowsByComponent(ComponentsOrDefault(pComps, 1, A), FirstR2VYComponent(*pModel), A, pModel->SizeYTerms(),
                           [&](int a) { return R2VYRow(*pModel, a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VYCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return RowsByComponent(ComponentsOrDefault(pComps, 1, A), 0, A, pModel->SizeYTerms(),
                           [&](int a) { return R2VYCumRow(*pModel, a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VYAdjMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return AppendedRows(ComponentsOrDefault(pComps, 1, A), 0, A, pModel->SizeYTerms(),
                        [&](int a) { return pModel->GetR2VYAdj(a); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYAdjCumMatrix(int iModel, const IntegerList* pComps,
                                          std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return AppendedRows(ComponentsOrDefault(pComps, 1, A), 0, A, pModel->SizeYTerms(),
                        [&](int a) { return pModel->GetR2VYAdjCum(a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetS2VYMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    const int A = pModel->GetComponents();
    return AppendedRows(ComponentsOrDefault(pComps, 0, A), 0, A, pModel->SizeYTerms(),
                        [&](int a) { return pModel->GetS2VarY(a); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VYMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    RequireCrossValidation(*pModel);
    const int A = pModel->GetComponents();
    // Rounds without a stored table give rows of -99 over the Y terms.
    const Matrix none(0, pModel->SizeYTerms());
    const Matrix* pStored = pModel->GetQ2VY() ? pModel->GetQ2VY() : &none;
    return StoredRows(pStored, A, ComponentsOrDefault(pComps, 1, A));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VYCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    RequireCrossValidation(*pModel);
    const int A = pModel->GetComponents();
    const Matrix none(0, pModel->SizeYTerms());
    const Matrix* pStored = pModel->GetQ2VYCum() ? pModel->GetQ2VYCum() : &none;
    return StoredRows(pStored, A, ComponentsOrDefault(pComps, 1, A));
}

// ---- Y, by term -----------------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    return RowsByTerm(*pModel->GetYTerms(), pTerms, pModel->GetComponents(),
                      [&](int a) { return R2VYRow(*pModel, a); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    return RowsByTerm(*pModel->GetYTerms(), pTerms, pModel->GetComponents(),
                      [&](int a) { return R2VYCumRow(*pModel, a); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYAdjCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                      std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    return RowsByTerm(*pModel->GetYTerms(), pTerms, pModel->GetComponents(),
                      [&](int a) { return pModel->GetR2VYAdjCum(a); });
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VYPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    RequireCrossValidation(*pModel);
    return StoredRowsByTerm(pModel->GetQ2VY(), *pModel->GetYTerms(), pTerms, pModel->GetComponents());
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VYCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const PredictiveModel> p) const
{
    const auto pModel = GetPredictiveModelOrDefault(iModel, std::move(p));
    RequireCrossValidation(*pModel);
    return StoredRowsByTerm(pModel->GetQ2VYCum(), *pModel->GetYTerms(), pTerms, pModel->GetComponents());
}
