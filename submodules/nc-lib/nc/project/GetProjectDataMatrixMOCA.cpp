// The values of the multiblock (MOCA) results: block scores and their
// block averages and spreads, block loadings, weights and explained
// variations, the correlations of all score vectors and the block R2.
//
// Joint (J) and unique (U) component counts come from the model's
// descriptor (its Y-side and X-side orthogonal counts) on every call,
// except where a table is about the stored score vectors themselves (the
// score correlations), which count what the blocks hold.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/MOCA.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/project/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using NCMissing::kMis;
using Matrix = NCDataMatrix<float>;
using Vector = NCDataVector<float>;

using GetProjectDataDetail::CheckMOCABlock;
using GetProjectDataDetail::ListOrAll;
using ResultCatalogue::JointEntry;

// Wraps the single number in a one-element list, so that single components and whole lists share
// one range rule and one error text. With iCount 0 every component is refused.
void CheckComponent(int c, int iCount)
{
    GetProjectDataDetail::CheckMOCAComponents({c}, iCount);
}

// One row per listed component, each row(c) or a row of -99 of the given width.
template <typename RowOf>
std::unique_ptr<Matrix> Rows(const GetProjectDataMatrix::IntegerList& list, int iCount, int nColumns, RowOf rowOf)
{
    // Rows are added in list order, so a component listed twice gives two equal rows and an empty
    // list gives a matrix without rows.
    auto pOut = std::make_unique<Matrix>(0, nColumns);
    for (const int c : list) {
        // Checked before rowOf runs, so the getter is not called with a component outside
        // 1..iCount.
        CheckComponent(c, iCount);
        Vector row = rowOf(c);
        // A vector of another length, for example an empty one, is replaced by a full row of -99,
        // which keeps each inserted row at the width of the matrix.
        if (row.Size() != nColumns)
            row = Vector(nColumns, kMis);
        pOut->InsertRow(pOut->SizeRows() + 1, row);
    }
    return pOut;
}

// The sample standard deviation of a joint-score vector with at least two
// values, else 1. A deviation of 0 (every value equal) divides by 1 too, so
// that a constant block score standardises to itself instead of to infinity.
double Divisor(const Vector& v)
{
    // Only values that are present count: a vector of 5 with 4 missing has one value left, which
    // has no sample deviation, so 1 is returned before GetStdDev is asked.
    if (v.Size() - v.GetNumMisVal() < 2)
        return 1.0;
    const long double s = v.GetStdDev();
    // Written as a negated comparison so that NaN is caught as well; a test for s <= 0 would let
    // NaN through and spoil every score divided by it.
    if (s == kMis || !(s > 0))
        return 1.0;
    return static_cast<double>(s);
}
// The score vectors of all blocks: joint components 1..J block by block,
// then unique components 1..U block by block; null where a block holds none.
std::vector<std::unique_ptr<Vector>> ScoreVectors(const MOCAModel& rModel)
{
    const int J = rModel.SizeJointComponents();
    const int U = rModel.SizeUniqueComponents();
    const auto& blocks = rModel.GetBlockData();
    std::vector<std::unique_ptr<Vector>> out;
    for (int k = 1; k <= J; ++k)
        for (const auto& block : blocks) {
            // A null entry holds the place of an absent vector, so positions depend on the counts
            // alone. With 3 blocks, joint component 2 of the first block is entry 3 counted from
            // 0, whatever the blocks lack. The correlation tables number their rows this way.
            const Vector* pT = JointEntry(block.mTj, k);
            out.push_back(pT ? std::make_unique<Vector>(*pT) : nullptr);
        }
    // Unique scores are columns of one matrix per block, not separate vectors, so presence is
    // tested by the column count. A block with fewer than U unique components gets null entries
    // for the rest.
    for (int k = 1; k <= U; ++k)
        for (const auto& block : blocks)
            out.push_back(k <= block.mTu.SizeColumns() ? std::make_unique<Vector>(block.mTu.GetColumn(k)) : nullptr);
    return out;
}

// One row of C cells: the stored R2 values, -99 beyond them.
std::unique_ptr<Matrix> R2Row(const Vector& r2, int C)
{
    // The width follows C and not the number of stored values: with C = 3 and two values the third
    // cell stays -99, and stored values past C are dropped. A negative C gives a row without
    // cells.
    auto pOut = std::make_unique<Matrix>(1, std::max(C, 0), kMis);
    for (int k = 1; k <= C && k <= r2.Size(); ++k)
        (*pOut)(1, k, r2[k]);
    return pOut;
}
} // namespace

// Block numbers count from 0, unlike component numbers, which count from 1. With 3 blocks, 0 to 2
// pass and 3 throws. Callers run this before they index a block.
void GetProjectDataDetail::CheckMOCABlock(const MOCAModel& rModel, int iBlock)
{
    if (iBlock < 0 || iBlock >= static_cast<int>(rModel.GetBlockData().size()))
        throw NCError(ExceptionMessage("Block is out of range."));
}

// An empty list passes, whatever iCount is. The first number outside 1..iCount ends the check with
// the error.
void GetProjectDataDetail::CheckMOCAComponents(const std::list<int>& list, int iCount)
{
    for (const int c : list)
        if (c < 1 || c > iCount)
            throw NCError(ExceptionMessage("Component is out of range."));
}

// Null and empty differ here: null stands for 1..n, while an empty list is returned as it is and
// so selects nothing. GetTjSizeMatrix turns an empty list into null first because it treats both
// alike.
std::list<int> GetProjectDataDetail::ListOrAll(const std::list<int>* pList, int n)
{
    if (pList)
        return *pList;
    std::list<int> all;
    for (int c = 1; c <= n; ++c)
        all.push_back(c);
    return all;
}

// Reads the count from the project's descriptor of iModel, so the model must exist in the project
// even when a caller passes its own model object along.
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

// Any value other than Joint is answered with the unique count, so a new kind of count would need
// its own branch here.
int GetProjectDataMatrix::GetMOCACount(ResultCatalogue::BlockCount eCount, int iModel) const
{
    return eCount == ResultCatalogue::BlockCount::Joint ? GetMOCAJointCount(iModel) : GetMOCAUniqueCount(iModel);
}

// ---- block results of the catalogue -----------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetBlockMatrix(ResultCatalogue::Block e, int iModel,
                                                                     const IntegerList* pComps, int iBlock,
                                                                     MOCAPtr p) const
{
    // The catalogue row decides the shape of the result, tried in this order: a whole table from
    // getTable, one summary row from getSummary, else one row per component from get. The getter
    // of a later kind is ignored when an earlier one is set.
    const ResultCatalogue::BlockRow& row = ResultCatalogue::Row(e);
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    if (row.getTable) {
        CheckMOCABlock(*pModel, iBlock);
        return std::make_unique<Matrix>(FillMatrix(row.getTable(*pModel, iBlock), pComps));
    }
    // The count is looked up by iModel and not taken from p, so both must refer to the same model.
    const int iCount = GetMOCACount(row.eCount, iModel);
    // The summary has one cell per component, so pComps has no effect on this path.
    if (row.getSummary) {
        CheckMOCABlock(*pModel, iBlock);
        return R2Row(row.getSummary(*pModel, iBlock), iCount);
    }
    const IntegerList list = ListOrAll(pComps, iCount);
    CheckMOCABlock(*pModel, iBlock);
    // The block must be checked before this point because GetColumns is asked with iBlock. The
    // width chosen here is what Rows compares each returned vector with.
    const int nColumns = row.eItems == ResultCatalogue::BlockItems::Observations ? pModel->SizeObservations()
                                                                                 : pModel->GetColumns(iBlock).Size();
    return Rows(list, iCount, nColumns, [&](int c) { return row.get(*pModel, iBlock, c); });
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

// Gives the mean over the blocks of one joint component's scores, each block divided by its own
// deviation first so that blocks of different scale weigh alike. Scores 4 and 3 with deviations 2
// and 1 give (2 + 3) / 2 = 2.5.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTjAVGMatrix(int iModel, int iComponent, MOCAPtr p) const
{
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    CheckComponent(iComponent, pModel->SizeJointComponents());
    const int N = pModel->SizeObservations();
    std::vector<std::pair<const Vector*, double>> scores;
    // A block that lacks the component or holds another number of observations is left out. The
    // length test also keeps the index k below within each vector. The divisor is worked out once
    // per block, not per observation.
    for (const auto& block : pModel->GetBlockData())
        if (const Vector* pT = JointEntry(block.mTj, iComponent); pT && pT->Size() == N)
            scores.emplace_back(pT, Divisor(*pT));
    auto pOut = std::make_unique<Matrix>(1, N, kMis);
    for (int k = 1; k <= N; ++k) {
        double sum = 0.0;
        int count = 0;
        for (const auto& [pT, d] : scores)
            if (const float x = (*pT)[k]; x != kMis) {
                sum += static_cast<double>(x) / d;
                ++count;
            }
        // The mean is taken over the blocks that have a value for this observation, so a gap in
        // one block does not pull it towards 0. Without any value the cell keeps -99.
        if (count > 0)
            (*pOut)(1, k, static_cast<float>(sum / count));
    }
    return pOut;
}

// For each observation, measures how far the blocks lie from their common average: per block the
// Euclidean distance over the listed components between the standardised scores and the values of
// GetTjAVGMatrix, then the mean of these distances.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetTjSizeMatrix(int iModel, const IntegerList* pComps,
                                                                      MOCAPtr p) const
{
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    const int J = GetMOCAJointCount(iModel);
    // An empty list stands for all components too.
    const IntegerList list = ListOrAll(pComps && !pComps->empty() ? pComps : nullptr, J);
    const int N = pModel->SizeObservations();
    const auto& blocks = pModel->GetBlockData();

    // Each block's divisor per joint component, rounded to single precision.
    std::vector<std::vector<double>> divisors;
    for (const auto& block : blocks) {
        std::vector<double> d;
        // An absent vector still gets an entry, so that index c - 1 belongs to component c in each
        // block's list.
        for (const auto& pT : block.mTj)
            d.push_back(pT ? static_cast<double>(static_cast<float>(Divisor(*pT))) : 1.0);
        divisors.push_back(std::move(d));
    }
    std::map<int, Vector> averages;
    for (const int c : list) {
        CheckComponent(c, J);
        // Computed before the observation loop, because each average covers all observations at
        // once. Passing pModel on keeps the averages on the same model object as the scores.
        averages[c] = Vector((*GetTjAVGMatrix(iModel, c, pModel))[1]);
    }

    auto pOut = std::make_unique<Matrix>(1, N, 0.0f);
    for (int k = 1; k <= N; ++k) {
        if (blocks.empty()) {
            (*pOut)(1, k, kMis);
            continue;
        }
        float value = 0.0f;
        int count = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const auto& block = blocks[b];
            // A block counts only if it holds every listed component at full length; otherwise its
            // distance would cover fewer dimensions than the others. This also makes the unchecked
            // dereference of JointEntry below valid.
            const bool bTakesPart = std::all_of(list.begin(), list.end(), [&](int c) {
                const Vector* pT = JointEntry(block.mTj, c);
                return pT && pT->Size() == N;
            });
            if (!bTakesPart)
                continue;
            double q = 0.0;
            for (const int c : list) {
                const float x = (*JointEntry(block.mTj, c))[k];
                // A missing score adds nothing to the distance, though the block still counts in
                // the mean. If x is present, the average is present too, since this block's own
                // value went into it, so no -99 enters the difference.
                if (x == kMis)
                    continue;
                const double dev = static_cast<double>(x) / divisors[b][static_cast<std::size_t>(c - 1)] -
                                   static_cast<double>(averages[c][k]);
                // Deviations of 3 and 4 on two components give q = 25 and a distance of 5. A
                // component listed twice is added twice.
                q += dev * dev;
            }
            // The running sum is rounded to single precision after each block, so changing the
            // type or the block order can alter the last digits.
            value = static_cast<float>(static_cast<double>(value) + std::sqrt(q));
            ++count;
        }
        (*pOut)(1, k, count == 0 ? kMis : value / static_cast<float>(count));
    }
    return pOut;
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
    // Accumulates explained variation down the joint rows and on through the unique rows. The
    // component numbers in pComps follow this stacked order: with 2 joint and 1 unique component,
    // 3 is the unique one.
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    // All components are fetched, whatever pComps says, because a cumulative value needs each row
    // before it.
    auto pOut = GetBlockMatrix(ResultCatalogue::Block::R2VXj, iModel, nullptr, iBlock, pModel);
    pOut->ConcatRows(*GetBlockMatrix(ResultCatalogue::Block::R2VXu, iModel, nullptr, iBlock, pModel));
    Matrix& m = *pOut;
    // Works in place from the top, so the row above already holds its running sum. A missing value
    // repeats the sum so far: 0.3, -99, 0.2 becomes 0.3, 0.3, 0.5. After leading gaps the sum
    // starts at the first value present.
    for (int r = 2; r <= m.SizeRows(); ++r)
        for (int j = 1; j <= m.SizeColumns(); ++j) {
            const float x = m[r][j], prev = m[r - 1][j];
            if (x == kMis)
                m(r, j, prev);
            else if (prev != kMis)
                m(r, j, x + prev);
        }
    if (pComps) {
        // The whole list is checked against the stacked row count before any row is dropped.
        for (const int c : *pComps)
            CheckComponent(c, m.SizeRows());
        m.ReduceRows(pComps->begin(), pComps->end());
    }
    return pOut;
}

// ---- score correlations and block R2 -----------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMOCAScoreCorrelationMatrix(int iModel, MOCAPtr p) const
{
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    const auto scores = ScoreVectors(*pModel);
    const int n = static_cast<int>(scores.size());
    auto pOut = std::make_unique<Matrix>(n, n, kMis);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            const Vector* a = scores[static_cast<std::size_t>(r - 1)].get();
            const Vector* b = scores[static_cast<std::size_t>(c - 1)].get();
            // Pairs with an absent vector or with different lengths have no common observations to
            // compare by position, so their cells keep -99.
            if (a && b && a->Size() == b->Size())
                (*pOut)(r, c, static_cast<float>(a->Correlation_Mean(*b)));
        }
    return pOut;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetMOCAScoreXVarCorrelationMatrix(int iModel, MOCAPtr p) const
{
    const auto pModel = p ? std::move(p) : GetMOCAModel(iModel);
    const auto scores = ScoreVectors(*pModel);
    // Kept in a named variable because its address is passed to GetXVarMatrix. The rows of pX, one
    // per term, become the columns of the result.
    const ColumnTerms terms = pModel->GetNoBlockTerms();
    const auto pX = GetXVarMatrix(iModel, false, false, &terms, pModel);
    const int n = static_cast<int>(scores.size());
    const int T = pX->SizeRows();
    auto pOut = std::make_unique<Matrix>(n, T, kMis);
    for (int r = 1; r <= n; ++r)
        for (int t = 1; t <= T; ++t) {
            const Vector* a = scores[static_cast<std::size_t>(r - 1)].get();
            const Vector x((*pX)[t]);
            // Row t of pX runs over the observations, so its length must equal that of the score
            // vector; otherwise the cell keeps -99.
            if (a && a->Size() == x.Size())
                (*pOut)(r, t, static_cast<float>(a->Correlation_Mean(x)));
        }
    return pOut;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XjMatrix(int iModel, int iBlock, MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::R2Xj, iModel, nullptr, iBlock, std::move(p));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetR2XuMatrix(int iModel, int iBlock, MOCAPtr p) const
{
    return GetBlockMatrix(ResultCatalogue::Block::R2Xu, iModel, nullptr, iBlock, std::move(p));
}
