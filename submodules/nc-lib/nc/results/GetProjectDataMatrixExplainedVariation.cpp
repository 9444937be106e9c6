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
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/results/ResultCatalogue.h"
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

// The first component R2VY is defined for: 0 for the O2PLS kind (where it
// is 0), 1 for the PLS kinds.
int FirstR2VYComponent(const PredictiveModel& m)
{
    return dynamic_cast<const NCO2PLSModel*>(&m) ? 0 : 1;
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

// ---- the generic paths ----------------------------------------------------------------------------------

ResultCatalogue::ExplainedFrom GetProjectDataMatrix::GetExplainedFrom(ResultCatalogue::Explained e, int iModel,
                                                                      ResultCatalogue::ExplainedFrom from) const
{
    switch (ResultCatalogue::Row(e).eModel) {
    case ResultCatalogue::ExplainedModel::PCA:
        from.pPCA = GetPCModelOrDefault(iModel, std::move(from.pPCA));
        from.pProjection = from.pPCA;
        break;
    case ResultCatalogue::ExplainedModel::Predictive:
        from.pPredictive = GetPredictiveModelOrDefault(iModel, std::move(from.pPredictive));
        break;
    case ResultCatalogue::ExplainedModel::Projection:
        from.pProjection = GetProjectionModelOrDefault(iModel, std::move(from.pProjection));
        break;
    }
    return from;
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetExplainedMatrix(ResultCatalogue::Explained e, int iModel, const IntegerList* pComps,
                                         const ResultCatalogue::ExplainedFrom& given) const
{
    const ResultCatalogue::ExplainedRow& row = ResultCatalogue::Row(e);
    if (row.bActiveModel && iModel == -1)
        iModel = mrProject.GetActiveModel();
    const ResultCatalogue::ExplainedFrom from = GetExplainedFrom(e, iModel, given);
    const bool bY = row.eModel == ResultCatalogue::ExplainedModel::Predictive;
    if (bY && row.bCrossValidated)
        RequireCrossValidation(*from.pPredictive);
    const int A = bY ? from.pPredictive->GetComponents() : from.pProjection->GetComponents();
    const IntegerList comps = ComponentsOrDefault(pComps, row.iFirst, A);
    if (row.getStored) {
        // A Y row without a stored table has rows of -99 over the Y terms.
        const Matrix none(0, bY ? from.pPredictive->SizeYTerms() : 0);
        const Matrix* pStored = row.getStored(from);
        return StoredRows(pStored || !bY ? pStored : &none, A, comps);
    }
    int iLowest = row.eLowest == ResultCatalogue::Lowest::One ? 1 : 0;
    if (row.eLowest == ResultCatalogue::Lowest::ZeroOnO2PLS)
        iLowest = FirstR2VYComponent(*from.pPredictive);
    const int iLast = bY ? A : LastXComponent(*from.pProjection);
    const int iWidth = bY ? from.pPredictive->SizeYTerms() : from.pProjection->SizeXTerms();
    const auto value = [&](int a) { return row.get(from, a); };
    if (row.bAppended)
        return AppendedRows(comps, iLowest, iLast, iWidth, value);
    return RowsByComponent(comps, iLowest, iLast, iWidth, value);
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetExplainedByTermMatrix(ResultCatalogue::Explained e, int iModel, const ColumnTerms* pTerms,
                                               const ResultCatalogue::ExplainedFrom& given) const
{
    const ResultCatalogue::ExplainedRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ExplainedFrom from = GetExplainedFrom(e, iModel, given);
    const bool bY = row.eModel == ResultCatalogue::ExplainedModel::Predictive;
    if (bY && row.bCrossValidated)
        RequireCrossValidation(*from.pPredictive);
    const int A = bY ? from.pPredictive->GetComponents() : from.pProjection->GetComponents();
    const ColumnTerms& blockTerms = bY ? *from.pPredictive->GetYTerms() : *from.pProjection->GetXTerms();
    if (row.getStored)
        return StoredRowsByTerm(row.getStored(from), blockTerms, pTerms, A);
    // X rows end at the last component the stored X sums of squares cover.
    const int iLast = bY ? A : LastXComponent(*from.pProjection);
    return RowsByTerm(blockTerms, pTerms, A,
                      [&](int a) { return a <= iLast ? row.get(from, a) : NCDataVector<float>(); });
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VX, iModel, pComps, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VXCum, iModel, pComps, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXAdjMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VXAdj, iModel, pComps, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXAdjCumMatrix(int iModel, const IntegerList* pComps,
                                          std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VXAdjCum, iModel, pComps, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetS2VXMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::S2VX, iModel, pComps, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMPowXMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::MPowX, iModel, pComps, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VXMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const NCPCModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::Q2VX, iModel, pComps, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VXCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const NCPCModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::Q2VXCum, iModel, pComps, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::R2VX, iModel, pTerms, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::R2VXCum, iModel, pTerms, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VXAdjCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                      std::shared_ptr<const ProjectionModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::R2VXAdjCum, iModel, pTerms, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VXPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const NCPCModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::Q2VX, iModel, pTerms, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VXCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const NCPCModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::Q2VXCum, iModel, pTerms, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VYMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VY, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VYCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VYCum, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VYAdjMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VYAdj, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYAdjCumMatrix(int iModel, const IntegerList* pComps,
                                          std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::R2VYAdjCum, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetS2VYMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::S2VY, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VYMatrix(int iModel, const IntegerList* pComps,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::Q2VY, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQ2VYCumMatrix(int iModel, const IntegerList* pComps,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedMatrix(ResultCatalogue::Explained::Q2VYCum, iModel, pComps, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::R2VY, iModel, pTerms, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::R2VYCum, iModel, pTerms, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetR2VYAdjCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::R2VYAdjCum, iModel, pTerms, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VYPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::Q2VY, iModel, pTerms, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetQ2VYCumPerComponentMatrix(int iModel, const ColumnTerms* pTerms,
                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetExplainedByTermMatrix(ResultCatalogue::Explained::Q2VYCum, iModel, pTerms, {{}, {}, std::move(p)});
}
