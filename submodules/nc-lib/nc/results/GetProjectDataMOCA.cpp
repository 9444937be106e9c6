// The multiblock (MOCA) result tables: block scores (observation columns),
// block loadings, weights and explained variations (the block's variables
// as columns), the score correlations and the block R2 (component columns).
//
// Row names carry the block's name as the model stores it; it is appended
// as text, never read as a format. The model is looked up first, then the
// block and the components are checked, before any value is computed.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::FormatInts;

namespace
{
using Matrix = NCDataMatrix<float>;
using List = GetProjectData::IntegerList;

using GetProjectDataDetail::CheckMOCAComponents;
using GetProjectDataDetail::ListOf;
using GetProjectDataDetail::ListOrAll;

const MOCA::BlockData& Block(const MOCAModel& rModel, int iBlock)
{
    GetProjectDataDetail::CheckMOCABlock(rModel, iBlock);
    return rModel.GetBlockData()[static_cast<std::size_t>(iBlock)];
}

// "M<model>.<name>[<c>](<block>)" from a format holding the two integers.
std::string BlockRowName(const char* szFormat, int iModel, int c, const std::string& strBlock)
{
    return FormatInts(szFormat, {iModel, c}) + "(" + strBlock + ")";
}

std::unique_ptr<ProjectData> Table(const NCProject& project, const std::vector<std::string>& names,
                                   const ColumnIDs& columns, const Matrix& values)
{
    const RowIDs rows(NCStringVector(names), project, nullptr, nullptr, nullptr);
    // A table without rows keeps all its columns.
    if (values.SizeRows() == 0 && values.SizeColumns() != columns.Size())
        return std::make_unique<ProjectData>(rows, columns, Matrix(0, columns.Size()));
    return std::make_unique<ProjectData>(rows, columns, values);
}

// The score vectors of all blocks: "tj[k](block)" for k = 1..J block by
// block, then "tu[k](block)" for k = 1..U block by block.
std::vector<std::string> ScoreVectorNames(const MOCAModel& rModel)
{
    std::vector<std::string> names;
    for (int k = 1; k <= rModel.SizeJointComponents(); ++k)
        for (const auto& block : rModel.GetBlockData())
            names.push_back("tj[" + std::to_string(k) + "](" + block.mstrName + ")");
    for (int k = 1; k <= rModel.SizeUniqueComponents(); ++k)
        for (const auto& block : rModel.GetBlockData())
            names.push_back("tu[" + std::to_string(k) + "](" + block.mstrName + ")");
    return names;
}

ColumnIDs ComponentColumns(const NCProject& project, int iModel, int iCount)
{
    NCIntegralVector<unsigned int, 0u> ids(std::max(iCount, 0));
    for (int k = 1; k <= iCount; ++k)
        ids(k) = static_cast<unsigned int>(k);
    return ColumnIDs(ColumnIDs::Component, ids, project, iModel);
}

// The columns of a cross-block row.
ColumnIDs CrossBlockColumnIDs(const GetProjectData& data, ResultCatalogue::CrossBlockColumns e, int iModel, int iBlock)
{
    switch (e) {
    case ResultCatalogue::CrossBlockColumns::BlockVariables:
        return data.GetPjColumnIDs(iModel, iBlock);
    case ResultCatalogue::CrossBlockColumns::ScoreVectors:
        return data.GetMOCAScoreCorrelationColumnIDs(iModel);
    case ResultCatalogue::CrossBlockColumns::FreeTerms:
        return data.GetMOCAScoreXVarCorrelationColumnIDs(iModel);
    case ResultCatalogue::CrossBlockColumns::Observations:
        break;
    }
    return data.GetTColumnIDs(iModel, -1);
}
} // namespace

// ---- block scores ------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetBlockQuantity(ResultCatalogue::Block e, int iModel,
                                                              const IntegerList* pComps, int iBlock) const
{
    const ResultCatalogue::BlockRow& row = ResultCatalogue::Row(e);
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    if (row.eItems == ResultCatalogue::BlockItems::Components) {
        const MOCA::BlockData& block = Block(*pModel, iBlock);
        const auto pValues = mMatrix.GetBlockMatrix(e, iModel, nullptr, iBlock, pModel);
        const ColumnIDs columns = row.eCount == ResultCatalogue::BlockCount::Joint ? GetR2XjColumnIDs(iModel, iBlock)
                                                                                   : GetR2XuColumnIDs(iModel, iBlock);
        return Table(mrProject, {FormatInts(row.szLabel, {iModel}) + "(" + block.mstrName + ")"}, columns, *pValues);
    }
    const int iCount = mMatrix.GetMOCACount(row.eCount, iModel);
    const List list = ListOrAll(pComps, iCount);
    const MOCA::BlockData& block = Block(*pModel, iBlock);
    CheckMOCAComponents(list, iCount);
    const auto pValues = mMatrix.GetBlockMatrix(e, iModel, &list, iBlock, pModel);
    std::vector<std::string> names;
    for (const int c : list)
        names.push_back(BlockRowName(row.szLabel, iModel, c, block.mstrName));
    return Table(mrProject, names,
                 row.eItems == ResultCatalogue::BlockItems::Observations ? GetTColumnIDs(iModel, -1)
                                                                         : GetPjColumnIDs(iModel, iBlock),
                 *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetAllBlocksQuantity(ResultCatalogue::Block e, int iModel,
                                                                  const IntegerList* pComps) const
{
    const ResultCatalogue::BlockRow& row = ResultCatalogue::Row(e);
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    const auto first = GetBlockQuantity(e, iModel, pComps, 0);
    Matrix values = first->mData;
    ColumnIDs columns = first->mColumnIDs;
    for (int b = 1; b < static_cast<int>(pModel->GetBlockData().size()); ++b) {
        const auto next = GetBlockQuantity(e, iModel, pComps, b);
        values.ConcatColumns(next->mData);
        columns.Concat(next->mColumnIDs);
    }
    const List list = ListOrAll(pComps, mMatrix.GetMOCACount(row.eCount, iModel));
    std::vector<std::string> names;
    for (const int c : list)
        names.push_back(FormatInts(row.szAllLabel, {iModel, c}));
    return Table(mrProject, names, columns, values);
}

std::unique_ptr<ProjectData> GetProjectData::GetCrossBlockQuantity(ResultCatalogue::CrossBlock e, int iModel,
                                                                   const IntegerList* pComps, int iBlock,
                                                                   bool bBlockName) const
{
    using ResultCatalogue::CrossBlockRows;
    const ResultCatalogue::CrossBlockRow& row = ResultCatalogue::Row(e);
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    if (row.eRows == CrossBlockRows::ScoreVectors) {
        const auto pValues = mMatrix.GetCrossBlockMatrix(e, iModel, nullptr, iBlock, pModel);
        return Table(mrProject, ScoreVectorNames(*pModel), CrossBlockColumnIDs(*this, row.eColumns, iModel, iBlock),
                     *pValues);
    }
    const int iCount = mMatrix.GetCrossBlockCount(row.eCount, iModel);
    // A list from which one row is read stands for all components when empty.
    const bool bAll = !pComps || (row.eRows == CrossBlockRows::FromList && pComps->empty());
    const List list = ListOrAll(bAll ? nullptr : pComps, iCount);
    const MOCA::BlockData* pBlock =
        row.eColumns == ResultCatalogue::CrossBlockColumns::BlockVariables ? &Block(*pModel, iBlock) : nullptr;
    CheckMOCAComponents(list, iCount);
    const auto pValues = mMatrix.GetCrossBlockMatrix(e, iModel, &list, iBlock, pModel);
    std::vector<std::string> names;
    if (row.eRows == CrossBlockRows::FromList) {
        std::string name = FormatInts(row.szLabel, {iModel}) + "[";
        for (auto it = list.begin(); it != list.end(); ++it)
            name += (it == list.begin() ? "" : ", ") + std::to_string(*it);
        names.push_back(name + "]");
    } else {
        // The unique rows of a joint-then-unique count are numbered from 1 again.
        const int J = row.szUniqueLabel ? mMatrix.GetMOCAJointCount(iModel) : iCount;
        for (const int c : list) {
            std::string name =
                c <= J ? FormatInts(row.szLabel, {iModel, c}) : FormatInts(row.szUniqueLabel, {iModel, c - J});
            if (pBlock && bBlockName)
                name += '(' + pBlock->mstrName + ")";
            names.push_back(std::move(name));
        }
    }
    return Table(mrProject, names, CrossBlockColumnIDs(*this, row.eColumns, iModel, iBlock), *pValues);
}

// ---- block scores ------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetTj(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::Tj, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetTu(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::Tu, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetTjAVG(int iModel, int iComponent) const
{
    return GetCrossBlockQuantity(ResultCatalogue::CrossBlock::TjAvg, iModel, ListOf({iComponent}), -1, false);
}

std::unique_ptr<ProjectData> GetProjectData::GetTjSize(int iModel, const IntegerList* pComps) const
{
    return GetCrossBlockQuantity(ResultCatalogue::CrossBlock::TjSize, iModel, pComps, -1, false);
}

// ---- block loadings, weights and explained variation -------------------------------------------

ColumnIDs GetProjectData::GetPjColumnIDs(int iModel, int iBlock) const
{
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    Block(*pModel, iBlock);
    ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    columns.Reduce(pModel->GetColumns(iBlock));
    return columns;
}

ColumnIDs GetProjectData::GetPjAllColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    ColumnIDs columns = GetPjColumnIDs(iModel, 0);
    for (int b = 1; b < static_cast<int>(pModel->GetBlockData().size()); ++b)
        columns.Concat(GetPjColumnIDs(iModel, b));
    return columns;
}

std::unique_ptr<ProjectData> GetProjectData::GetPj(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::Pj, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetWj(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::Wj, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetPu(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::Pu, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetWu(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::Wu, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXj(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::R2VXj, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXu(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::R2VXu, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetPjCorr(int iModel, const IntegerList* pComps, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::PjCorr, iModel, pComps, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXCumMOCA(int iModel, const IntegerList* pComps, int iBlock,
                                                            bool bBlockName) const
{
    return GetCrossBlockQuantity(ResultCatalogue::CrossBlock::R2VXCum, iModel, pComps, iBlock, bBlockName);
}

std::unique_ptr<ProjectData> GetProjectData::GetPjAll(int iModel, const IntegerList* pComps) const
{
    return GetAllBlocksQuantity(ResultCatalogue::Block::Pj, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetPjAllCorr(int iModel, const IntegerList* pComps) const
{
    return GetAllBlocksQuantity(ResultCatalogue::Block::PjCorr, iModel, pComps);
}

// ---- score correlations and block R2 -----------------------------------------------------------

ColumnIDs GetProjectData::GetMOCAScoreCorrelationColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    return ColumnIDs(NCStringVector(ScoreVectorNames(*pModel)), "Score Vectors", mrProject, ColumnIDs::String, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetMOCAScoreCorrelation(int iModel) const
{
    return GetCrossBlockQuantity(ResultCatalogue::CrossBlock::ScoreCorrelation, iModel, nullptr, -1, false);
}

ColumnIDs GetProjectData::GetMOCAScoreXVarCorrelationColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetMOCAModel(iModel);
    return ColumnIDs(pModel->GetNoBlockTerms(), mrProject, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetMOCAScoreXVarCorrelation(int iModel) const
{
    return GetCrossBlockQuantity(ResultCatalogue::CrossBlock::ScoreXCorrelation, iModel, nullptr, -1, false);
}

ColumnIDs GetProjectData::GetR2XjColumnIDs(int iModel, int) const
{
    return ComponentColumns(mrProject, iModel, mMatrix.GetMOCAJointCount(iModel));
}

ColumnIDs GetProjectData::GetR2XuColumnIDs(int iModel, int) const
{
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    return ComponentColumns(mrProject, iModel, pInfo->SizeUniqueComponents());
}

std::unique_ptr<ProjectData> GetProjectData::GetR2Xj(int iModel, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::R2Xj, iModel, nullptr, iBlock);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2Xu(int iModel, int iBlock) const
{
    return GetBlockQuantity(ResultCatalogue::Block::R2Xu, iModel, nullptr, iBlock);
}
