// The values of the multiblock (MOCA) results, read through the rows of the
// result catalogue: the block rows (block scores, loadings, weights,
// explained variations, the block R2) and the rows over all blocks (block
// averages and spreads of the joint scores, cumulated explained variation,
// the correlations of all score vectors).
//
// Joint (J) and unique (U) component counts come from the model's
// descriptor (its Y-side and X-side orthogonal counts) on every call,
// except where a table is about the stored score vectors themselves (the
// score correlations), which count what the blocks hold.
#include <algorithm>
#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/MOCA.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using NCMissing::kMis;
using Matrix = NCDataMatrix<float>;
using Vector = NCDataVector<float>;

using GetProjectDataDetail::CheckMOCABlock;
using GetProjectDataDetail::ListOf;
using GetProjectDataDetail::ListOrAll;

void CheckComponent(int c, int iCount)
{
    GetProjectDataDetail::CheckMOCAComponents({c}, iCount);
}

// One row per listed component, each row(c) or a row of -99 of the given width.
template <typename RowOf>
std::unique_ptr<Matrix> Rows(const GetProjectDataMatrix::IntegerList& list, int iCount, int nColumns, RowOf rowOf)
{
    auto pOut = std::make_unique<Matrix>(0, nColumns);
    for (const int c : list) {
        CheckComponent(c, iCount);
        Vector row = rowOf(c);
        if (row.Size() != nColumns)
            row = Vector(nColumns, kMis);
        pOut->InsertRow(pOut->SizeRows() + 1, row);
    }
    return pOut;
}

// Running sums down each column: a missing value repeats the sum above it;
// a value under a missing sum starts again.
void RunningSums(Matrix& m)
{
    for (int r = 2; r <= m.SizeRows(); ++r)
        for (int j = 1; j <= m.SizeColumns(); ++j) {
            const float x = m[r][j], prev = m[r - 1][j];
            if (x == kMis)
                m(r, j, prev);
            else if (prev != kMis)
                m(r, j, x + prev);
        }
}

// One row of C cells: the stored R2 values, -99 beyond them.
std::unique_ptr<Matrix> R2Row(const Vector& r2, int C)
{
    auto pOut = std::make_unique<Matrix>(1, std::max(C, 0), kMis);
    for (int k = 1; k <= C && k <= r2.Size(); ++k)
        (*pOut)(1, k, r2[k]);
    return pOut;
}
} // namespace

void GetProjectDataDetail::CheckMOCABlock(const MOCAModel& rModel, int iBlock)
{
    if (iBlock < 0 || iBlock >= static_cast<int>(rModel.GetBlockData().size()))
        throw NCError(ExceptionMessage("Block is out of range."));
}

void GetProjectDataDetail::CheckMOCAComponents(const std::list<int>& list, int iCount)
{
    for (const int c : list)
        if (c < 1 || c > iCount)
            throw NCError(ExceptionMessage("Component is out of range."));
}

std::list<int> GetProjectDataDetail::ListOrAll(const std::list<int>* pList, int n)
{
    if (pList)
        return *pList;
    std::list<int> all;
    for (int c = 1; c <= n; ++c)
        all.push_back(c);
    return all;
}

int GetProjectDataMatrix::GetMOCAJointCount(int iModel) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    return pInfo->SizeYSideOrthogonalComponents();
}

int GetProjectDataMatrix::GetMOCAUniqueCount(int iModel) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    return pInfo->SizeXSideOrthogonalComponents();
}

int GetProjectDataMatrix::GetMOCACount(ResultCatalogue::BlockCount eCount, int iModel) const
{
    return eCount == ResultCatalogue::BlockCount::Joint ? GetMOCAJointCount(iModel) : GetMOCAUniqueCount(iModel);
}

// ---- block results of the catalogue -----------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetBlockMatrix(ResultCatalogue::Block e, int iModel,
                                                                     const IntegerList* pComps, int iBlock,
                                                                     MOCAPtr p) const
{
    const ResultCatalogue::BlockRow& row = ResultCatalogue::Row(e);
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    if (row.getTable) {
        CheckMOCABlock(*pModel, iBlock);
        return std::make_unique<Matrix>(FillMatrix(row.getTable(*pModel, iBlock), pComps));
    }
    const int iCount = GetMOCACount(row.eCount, iModel);
    if (row.getSummary) {
        CheckMOCABlock(*pModel, iBlock);
        return R2Row(row.getSummary(*pModel, iBlock), iCount);
    }
    const IntegerList list = ListOrAll(pComps, iCount);
    CheckMOCABlock(*pModel, iBlock);
    const int nColumns = row.eItems == ResultCatalogue::BlockItems::Observations ? pModel->SizeObservations()
                                                                                 : pModel->GetColumns(iBlock).Size();
    return Rows(list, iCount, nColumns, [&](int c) { return row.get(*pModel, iBlock, c); });
}

// ---- cross-block statistics of the catalogue ---------------------------------------------------

int GetProjectDataMatrix::GetCrossBlockCount(ResultCatalogue::CrossBlockCount eCount, int iModel) const
{
    switch (eCount) {
    case ResultCatalogue::CrossBlockCount::Joint:
        return GetMOCAJointCount(iModel);
    case ResultCatalogue::CrossBlockCount::JointThenUnique:
        return GetMOCAJointCount(iModel) + GetMOCAUniqueCount(iModel);
    case ResultCatalogue::CrossBlockCount::None:
        break;
    }
    return 0;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCrossBlockMatrix(ResultCatalogue::CrossBlock e, int iModel,
                                                                          const IntegerList* pComps, int iBlock,
                                                                          MOCAPtr p) const
{
    const ResultCatalogue::CrossBlockRow& row = ResultCatalogue::Row(e);
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    if (row.eJointRows != ResultCatalogue::Block::End) {
        auto pOut = GetBlockMatrix(row.eJointRows, iModel, nullptr, iBlock, pModel);
        pOut->ConcatRows(*GetBlockMatrix(row.eUniqueRows, iModel, nullptr, iBlock, pModel));
        RunningSums(*pOut);
        if (pComps) {
            GetProjectDataDetail::CheckMOCAComponents(*pComps, pOut->SizeRows());
            pOut->ReduceRows(pComps->begin(), pComps->end());
        }
        return pOut;
    }
    if (row.eRows == ResultCatalogue::CrossBlockRows::ScoreVectors)
        return std::make_unique<Matrix>(row.get(*pModel, {}));
    // Only no list stands for all components: an empty one reaches the row
    // as it is (the table layer reads an empty list of a one-row quantity as
    // all components before it asks).
    const bool bAll = !pComps;
    const int iCount = bAll || row.bMatrixChecksCount ? GetCrossBlockCount(row.eCount, iModel) : 0;
    const IntegerList list = ListOrAll(bAll ? nullptr : pComps, iCount);
    if (row.bMatrixChecksCount)
        GetProjectDataDetail::CheckMOCAComponents(list, iCount);
    return std::make_unique<Matrix>(row.get(*pModel, list));
}

// ---- block scores ------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTjMatrix(int iModel, const IntegerList* pComps, int iBlock,
                                                                  MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::Tj, iModel, pComps, iBlock, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTuMatrix(int iModel, const IntegerList* pComps, int iBlock,
                                                                  MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::Tu, iModel, pComps, iBlock, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTjAVGMatrix(int iModel, int iComponent, MOCAPtr p) const
{
    return GetCrossBlockMatrix(ResultCatalogue::CrossBlock::TjAvg, iModel, ListOf({iComponent}), -1, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTjSizeMatrix(int iModel, const IntegerList* pComps,
                                                                      MOCAPtr p) const
{
    return GetCrossBlockMatrix(ResultCatalogue::CrossBlock::TjSize, iModel, pComps, -1, std::move(p));
}

// ---- block loadings, weights and explained variation -------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPjCorrMatrix(int iModel, const IntegerList* pComps, int iBlock,
                                                                      MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::PjCorr, iModel, pComps, iBlock, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2VXCumMOCAMatrix(int iModel, const IntegerList* pComps,
                                                                           int iBlock, MOCAPtr p) const
{
    return GetCrossBlockMatrix(ResultCatalogue::CrossBlock::R2VXCum, iModel, pComps, iBlock, std::move(p));
}

// ---- score correlations and block R2 -----------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMOCAScoreCorrelationMatrix(int iModel, MOCAPtr p) const
{
    return GetCrossBlockMatrix(ResultCatalogue::CrossBlock::ScoreCorrelation, iModel, nullptr, -1, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMOCAScoreXVarCorrelationMatrix(int iModel, MOCAPtr p) const
{
    return GetCrossBlockMatrix(ResultCatalogue::CrossBlock::ScoreXCorrelation, iModel, nullptr, -1, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XjMatrix(int iModel, int iBlock, MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::R2Xj, iModel, nullptr, iBlock, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XuMatrix(int iModel, int iBlock, MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::R2Xu, iModel, nullptr, iBlock, std::move(p));
}
