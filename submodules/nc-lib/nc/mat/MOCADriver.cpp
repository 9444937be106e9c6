// The multiblock fit as a whole: input checks, processing order of the
// blocks, cross-validation groups, joint weights from the pairwise loadings,
// the initial joint parts, the R2 statistics and the component order.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "nc/mat/CrossValidation.h"
#include "nc/mat/MOCA.h"
#include "nc/mat/MOCACrossValidation.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/mat/matutilities.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

constexpr float kStepWeights = 27.0F; // predict 5, cross-validate 7, combine 5, filter 10

void CancelCheck(NCProgress& rProgress)
{
    if (rProgress.IsBreakPressed())
        throw CancelException(ExceptionMessage("MOCA", "Calculation aborted."));
}

// Sample standard deviation of the present values of the first row; -99
// with fewer than two present values.
double FirstRowDeviation(const FMatrix& X)
{
    const FVector& r = X[1];
    long double sum = 0.0L;
    int n = 0;
    for (int j = 1; j <= r.Size(); ++j)
        if (r[j] != kMis) {
            sum += r[j];
            ++n;
        }
    // Dividing by n - 1 needs two values. The marker is negative, so among blocks with equal
    // column counts such a block sorts ahead of one with a real deviation.
    if (n < 2)
        return kMisDouble;
    const long double mean = sum / n;
    long double ss = 0.0L;
    for (int j = 1; j <= r.Size(); ++j)
        if (r[j] != kMis)
            ss += (r[j] - mean) * (r[j] - mean);
    return std::sqrt(static_cast<double>(ss / (n - 1)));
}

// Refuses input a fit cannot run on before anything is computed.
void CheckInput(const std::vector<FMatrix>& blocks, const std::vector<NCIntVector>& varCVGroups,
                const NCIntVector* pObsCVGroups)
{
    if (blocks.size() < 2)
        throw Exception(ExceptionMessage("At least 2 blocks are needed"));
    for (const FMatrix& X : blocks)
        if (X.SizeRows() == 0 || X.SizeColumns() == 0)
            throw Exception(ExceptionMessage("Every block needs at least one observation and one variable."));
    const int N = blocks.front().SizeRows();
    for (const FMatrix& X : blocks)
        if (X.SizeRows() != N)
            throw Exception(ExceptionMessage("The block should have equal number of rows"));
    // A NaN compares unequal to kMis and would count as a present value in the sums, so it is
    // refused here along with infinities.
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (int i = 1; i <= N; ++i)
            for (int j = 1; j <= blocks[b].SizeColumns(); ++j)
                if (!std::isfinite(blocks[b][i][j]))
                    throw Exception(ExceptionMessage("Block {1} holds a value that is not a finite number.") %
                                    static_cast<int>(b + 1));
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (!(blocks[b].GetSS() > 0.0L))
            throw Exception(ExceptionMessage("Block {1} has no variation: its sum of squares is 0.") %
                            static_cast<int>(b + 1));
    // Without observation groups the constructor builds default groups for rows and variables
    // alike, so whatever varCVGroups holds is not checked.
    if (pObsCVGroups == nullptr)
        return;
    if (pObsCVGroups->Size() != N)
        throw Exception(ExceptionMessage("There must be one cross-validation group per observation."));
    for (int i = 1; i <= N; ++i)
        if ((*pObsCVGroups)[i] < 0)
            throw Exception(ExceptionMessage("A cross-validation group number is negative."));
    DV_PRECONDITION_MSG(varCVGroups.size() == blocks.size(), "mrVarCVGroups.size() == mrData.size()");
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (varCVGroups[b].Size() != blocks[b].SizeColumns())
            throw Exception(ExceptionMessage("There must be one cross-validation group per variable of block {1}.") %
                            static_cast<int>(b + 1));
}

// An empty table (counts by cross-validation) or n rows of n entries.
void CheckJointCountsShape(const std::vector<std::vector<int>>& jointCounts, std::size_t n)
{
    if (jointCounts.empty())
        return;
    bool bSquare = jointCounts.size() == n;
    for (const auto& row : jointCounts)
        bSquare = bSquare && row.size() == n;
    if (!bSquare)
        throw Exception(ExceptionMessage("Incorrect number of components, should be {1}x{2}") % static_cast<int>(n) %
                        static_cast<int>(n));
}

// Blocks with fewer variables first; equal counts by the deviation of their first row.
std::vector<std::size_t> ProcessingOrder(const std::vector<FMatrix>& blocks)
{
    // order[pos] is the caller's index of the block processed at pos. Blocks with 50, 10 and 10
    // columns and deviations 1.0, 2.0 and 0.5 give {2, 1, 0}; a full tie keeps the caller's order
    // because the sort is stable.
    std::vector<std::size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<double> deviation(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        deviation[b] = FirstRowDeviation(blocks[b]);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const int Ki = blocks[i].SizeColumns(), Kj = blocks[j].SizeColumns();
        if (Ki != Kj)
            return Ki < Kj;
        return deviation[i] < deviation[j];
    });
    return order;
}

// Rows of the matrices of the list stacked in list order.
FMatrix StackRows(const std::vector<FMatrix>& list, int K)
{
    // Starting from 0 x K keeps the column count when nothing is appended; cells cleared for pairs
    // without joint components are skipped.
    FMatrix S(0, K, kMis);
    for (const FMatrix& m : list)
        if (m.SizeRows() > 0 && m.SizeColumns() > 0)
            S.ConcatRows(m);
    return S;
}

// Column k of M as a vector.
FVector Column(const FMatrix& M, int k)
{
    return M.GetColumn(k);
}

// Writes the share of X that one component t p' explains by itself, for the block and for each
// column. It is subtracted from the full X, not from what other components leave, so the shares
// need not add up. A total of 200 with 150 left gives 0.25; a poor component can give a negative
// value.
void AppendR2(const FMatrix& X, double dTotalSS, const FVector& t, const FVector& p, FVector& rR2, FMatrix& rR2V,
              int row)
{
    FMatrix E = X;
    E -= MulVecs(t, p, true, false);
    rR2(row, static_cast<float>(1.0L - E.GetSS() / dTotalSS));
    for (int c = 1; c <= X.SizeColumns(); ++c) {
        const long double ssX = X.GetColumnSS(c, 0.0L);
        rR2V(row, c, ssX != 0.0L && ssX != kMisDouble ? static_cast<float>(1.0L - E.GetColumnSS(c, 0.0L) / ssX) : 0.0F);
    }
}
} // namespace

// Runs the whole fit during construction. The member inputs are put in processing order, each step
// works in that order, and the per-block results go back to the caller's order at the end. Errors
// and cancellation leave as exceptions.
MOCA::MOCA(const std::vector<FloatMatrix>& blocks, NCProgress* pProgress, const std::vector<NCIntVector>& varCVGroups,
           double significance, const MOCAOptions& options, std::vector<std::vector<int>> jointCounts,
           const std::vector<int>& UniqueComponents, const NCIntVector* pObsCVGroups)
    : mrData(blocks), mrVarCVGroups(varCVGroups), mdSignificance(significance), mOptions(options)
{
    CheckInput(blocks, varCVGroups, pObsCVGroups);
    const std::size_t n = blocks.size();
    CheckJointCountsShape(jointCounts, n);
    if (!UniqueComponents.empty() && UniqueComponents.size() != n)
        throw Exception(ExceptionMessage("Length of UniqueComponents must match number of blocks!"));

    // Processing order; the per-block inputs of the caller follow it.
    const std::vector<std::size_t> order = ProcessingOrder(blocks);
    std::vector<int> unique = UniqueComponents;
    const bool bReordered = !std::is_sorted(order.begin(), order.end());
    if (bReordered) {
        mrData = apply_permutation(mrData, order);
        if (!mrVarCVGroups.empty())
            mrVarCVGroups = apply_permutation(mrVarCVGroups, order);
        if (!unique.empty())
            unique = apply_permutation(unique, order);
        if (!jointCounts.empty()) {
            // Position i now holds block order[i], so a pair must be looked up under its old
            // indices. With order {2, 0, 1}, entry [0][1] belongs to blocks 2 and 0 and is read
            // from jointCounts[0][2]. The result is symmetric.
            auto permuted = cell<int>(n);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < n; ++k) {
                    // The caller reads only the entries above the diagonal.
                    const std::size_t a = std::min(order[i], order[k]), c = std::max(order[i], order[k]);
                    permuted[i][k] = a == c ? 0 : jointCounts[a][c];
                }
            jointCounts = std::move(permuted);
        }
    }

    const int N = mrData.front().SizeRows();
    if (pObsCVGroups != nullptr) {
        mObsCVGroups = *pObsCVGroups;
    } else {
        // Seven groups at most, and no more than there are rows or columns in the narrowest block:
        // 20 rows with blocks of 5 and 40 columns give 5. Variable groups passed in are replaced,
        // so rows and columns use the same G.
        int G = std::min(7, N);
        for (const FloatMatrix& X : mrData)
            G = std::min(G, X.SizeColumns());
        mObsCVGroups = GetDeafultCVGroupsVector(N, G);
        mrVarCVGroups.assign(n, NCIntVector());
        for (std::size_t b = 0; b < n; ++b)
            mrVarCVGroups[b] = GetDeafultCVGroupsVector(mrData[b].SizeColumns(), G);
    }

    std::unique_ptr<NCProgress> pOwn;
    if (pProgress == nullptr) {
        pOwn = std::make_unique<NCProgress>("", 0.0F, 1.0F, false, false, false, "");
        pProgress = pOwn.get();
    }
    NCProgress& progress = *pProgress;

    mvecInterimData.assign(n, InterimData());
    mvecBlockData.assign(n, BlockData());

    // Progress is scaled by the number of block combinations of two or more. Three blocks have
    // three pairs and one triple, so F is 40 and the range ends at 67; fast search uses a flat 10.
    std::size_t subsets = 0;
    for (unsigned long k = 2; k <= n; ++k)
        subsets += NCMatUtilities::combnk(n, k).size();
    const float F = mOptions.mbFastSearch ? 10.0F : 10.0F * static_cast<float>(subsets);
    progress.SetRangeInternal(0.0F, kStepWeights + F);
    progress.SetValueInternal(0.0F);

    CancelCheck(progress);
    progress.PushSubRangeInternal(0.0F, 5.0F, "Predict missing");
    PredictMissingWithPCA(mrData, progress, mObsCVGroups, mrVarCVGroups, mdSignificance);

    CancelCheck(progress);
    progress.PopSubRange();
    progress.SetValueInternal(5.0F);
    progress.PushSubRangeInternal(5.0F, 12.0F, "Crossvalidate joint components");
    if (jointCounts.empty())
        for (const auto& row : CrossValidateJointComponents(mrData, progress, mObsCVGroups))
            jointCounts.emplace_back(row.begin(), row.end());

    CancelCheck(progress);
    progress.PopSubRange();
    progress.SetValueInternal(12.0F);
    progress.PushSubRangeInternal(12.0F, 17.0F, "Combine loadings");
    const std::vector<FloatMatrix> W = CombineLoadings(mrData, progress, jointCounts);

    CancelCheck(progress);
    progress.PopSubRange();
    progress.SetValueInternal(17.0F);
    progress.PushSubRangeInternal(17.0F, kStepWeights, "Filter joint variation");
    // Must run before SetupInitialJoint, which reads mX from the interim data; those entries were
    // only default-built above.
    FilterJointVariation(mrData, W, progress, unique);
    SetupInitialJoint(W);

    CancelCheck(progress);
    progress.PopSubRange();
    progress.SetValueInternal(kStepWeights);
    progress.PushSubRangeInternal(kStepWeights, kStepWeights + F, "Calculate joint components");
    CalculateAllJointComponents(progress);

    CancelCheck(progress);
    progress.PopSubRange();
    progress.SetValueInternal(95.0F);
    AddModelStatistics();

    // inv[b] is the position at which the caller's block b was processed: order {2, 0, 1} gives
    // inv {1, 2, 0}. mObsCVGroups is indexed by row, so the block order does not touch it.
    if (bReordered) {
        std::vector<std::size_t> inv(n);
        for (std::size_t pos = 0; pos < n; ++pos)
            inv[order[pos]] = pos;
        mrData = apply_permutation(mrData, inv);
        mrVarCVGroups = apply_permutation(mrVarCVGroups, inv);
        mvecInterimData = apply_permutation(mvecInterimData, inv);
        mvecBlockData = apply_permutation(mvecBlockData, inv);
    }
    if (mOptions.mbSortComponents)
        SortComponents();
}

// Finds weight directions per block in two rounds of PCA. The first splits the cross-product of
// each pair into directions for both blocks; the second condenses the directions a block collected
// from its partners. W[i] comes back as K_i x A with unit-length columns, or K_i x 0 when no
// direction is found for block i.
std::vector<MOCA::FloatMatrix> MOCA::CombineLoadings(const std::vector<FloatMatrix>& blocks, NCProgress& rProgress,
                                                     const std::vector<std::vector<int>>& jointCounts)
{
    const std::size_t n = blocks.size();
    if (n < 2)
        throw Exception(ExceptionMessage("At least 2 blocks are needed"));
    CheckJointCountsShape(jointCounts, n);
    auto C = cell<FloatMatrix>(n);
    std::vector<FloatMatrix> W(n);
    rProgress.SetRangeInternal(0.0F, static_cast<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        rProgress.SetValueInternal(static_cast<float>(i));
        const int Ki = blocks[i].SizeColumns();
        for (std::size_t k = i + 1; k < n; ++k) {
            // With a table the PCA is asked for u components; -1 leaves the number to its
            // explained-variation limit and its cap.
            const int u = jointCounts.empty() ? -1 : jointCounts[i][k];
            if (!jointCounts.empty() && u < 1) {
                C[i][k].Clear();
                C[k][i].Clear();
                continue;
            }
            const FloatMatrix M = blocks[k].MatrixMultiply(blocks[i], true, false, true); // K_k x K_i
            FloatMatrix T, P;
            PCA(M, T, P, &rProgress, u, 1e-6, nullptr, 200);
            // Rows of T are directions over the variables of block k, rows of P over those of
            // block i. Scores also carry the size of their component, so they are scaled to length
            // 1 before they are stacked with others.
            NormalizeRows(T);
            C[i][k] = P;
            C[k][i] = T;
        }
        // Row i of C is complete here: cells with k above i were filled in this pass, those below
        // i as the mirrored cells of earlier passes. The outer loop must therefore run in
        // ascending order.
        FloatMatrix S = StackRows(C[i], Ki);
        // Variables become rows, so the scores of the second PCA are directions over the K_i
        // variables. With m = 0 no PCA runs and the block ends with no directions.
        S.Transpose(); // K_i x m
        FloatMatrix Wi;
        std::vector<double> e;
        const int m = S.SizeColumns();
        if (m > 0) {
            FloatMatrix P;
            PCA(S, Wi, P, &rProgress, std::min(Ki, m), 1e-6, &e, 200000);
        }
        // Keep the leading directions while each carries more than 1 % of the
        // summed square roots of the explained values.
        // Only rows that exist can go: an early stop of the PCA may leave
        // explained values of components it did not return.
        const int keep = std::min(CountKeptDirections(e), Wi.SizeRows());
        if (keep < Wi.SizeRows())
            Wi.RemoveRows(keep + 1, Wi.SizeRows() - keep);
        if (Wi.SizeRows() == 0) {
            W[i] = FloatMatrix(Ki, 0, kMis);
            continue;
        }
        NormalizeRows(Wi);
        Wi.Transpose();
        W[i] = Wi;
    }
    return W;
}

// Gives each block its starting joint part: scores T = X W from the interim mX, and loadings by
// regression on them. RegressionLoadings throws when the scores are linearly dependent.
void MOCA::SetupInitialJoint(const std::vector<FloatMatrix>& W)
{
    DV_PRECONDITION(W.size() == mrData.size() && mvecInterimData.size() == mrData.size() &&
                    mvecBlockData.size() == mrData.size());
    for (std::size_t b = 0; b < mrData.size(); ++b) {
        // Taken from mrData rather than from mX, and before the early continue, so blocks without
        // a joint part also have the divisor AddModelStatistics needs.
        mvecBlockData[b].mdTotalSS = static_cast<double>(mrData[b].GetSS());
        InterimData& d = mvecInterimData[b];
        const int N = d.mX.SizeRows(), K = d.mX.SizeColumns();
        if (W[b].SizeRows() == 0 || W[b].SizeColumns() == 0) {
            // A block without joint weight directions has no joint part.
            d.mW = FloatMatrix(K, 0, kMis);
            d.mT = FloatMatrix(N, 0, kMis);
            d.mP = FloatMatrix(K, 0, kMis);
            continue;
        }
        d.mW = W[b];
        d.mT = d.mX.MatrixMultiply(d.mW, false, false, true);
        d.mP = RegressionLoadings(d.mX, d.mT);
    }
}

// Fills the R2 tables from the finished components, measured against mrData. Unique components are
// columns of mTu, while joint ones are lists of pointers with one slot per component.
void MOCA::AddModelStatistics()
{
    for (std::size_t b = 0; b < mvecBlockData.size(); ++b) {
        BlockData& r = mvecBlockData[b];
        const FloatMatrix& X = mrData.at(b);
        const int K = X.SizeColumns();
        const double ss = r.mdTotalSS;
        if (!(ss > 0.0))
            throw NCError(ExceptionMessage("Block {1} has no variation: its sum of squares is 0.") %
                              static_cast<int>(b + 1),
                          NCError::Level2);
        r.mR2Xu.Clear();
        const int Au = r.mTu.SizeColumns();
        if (Au > 0) {
            r.mR2Xu = FloatVector(Au, 0.0F);
            r.mR2VXu = FloatMatrix(Au, K, 0.0F);
            for (int l = 1; l <= Au; ++l)
                AppendR2(X, ss, Column(r.mTu, l), Column(r.mPu, l), r.mR2Xu, r.mR2VXu, l);
        }
        // A null slot leaves its row at 0 instead of shortening the table, so row k stands for the
        // same component in each block.
        const int Aj = static_cast<int>(r.mTj.size());
        r.mR2Xj = FloatVector(Aj, 0.0F);
        r.mR2VXj = FloatMatrix(Aj, K, 0.0F);
        for (int k = 1; k <= Aj; ++k) {
            const auto& t = r.mTj[static_cast<std::size_t>(k - 1)];
            const auto& p = r.mPj[static_cast<std::size_t>(k - 1)];
            if (t && p)
                AppendR2(X, ss, *t, *p, r.mR2Xj, r.mR2VXj, k);
        }
    }
}

// Puts components shared by more blocks first and moves the per-component data of each block by
// the same permutation. Components shared by equally many blocks keep their order.
// mvecComponentOrder keeps the former 1-based number for each new position.
void MOCA::SortComponents()
{
    if (mvecBlockData.empty())
        return;
    const int A = static_cast<int>(mvecBlockData.front().mTj.size());
    mvecComponentOrder.resize(static_cast<std::size_t>(A));
    std::iota(mvecComponentOrder.begin(), mvecComponentOrder.end(), 1);
    if (A <= 1)
        return;
    std::vector<int> taking(static_cast<std::size_t>(A), 0);
    for (const BlockData& r : mvecBlockData)
        for (int a = 0; a < A; ++a)
            taking[static_cast<std::size_t>(a)] += r.mTj.at(static_cast<std::size_t>(a)) ? 1 : 0;
    // Block counts {1, 3, 2} for components 1 to 3 give the order {2, 3, 1}.
    std::stable_sort(mvecComponentOrder.begin(), mvecComponentOrder.end(), [&taking](std::int32_t a, std::int32_t c) {
        return taking[static_cast<std::size_t>(a - 1)] > taking[static_cast<std::size_t>(c - 1)];
    });
    std::vector<std::size_t> perm;
    for (const std::int32_t a : mvecComponentOrder)
        perm.push_back(static_cast<std::size_t>(a - 1));
    for (BlockData& r : mvecBlockData) {
        r.mTj = apply_permutation(r.mTj, perm);
        r.mWj = apply_permutation(r.mWj, perm);
        r.mPj = apply_permutation(r.mPj, perm);
        r.mvecExplainedJ = apply_permutation(r.mvecExplainedJ, perm);
        FloatVector r2(A, 0.0F);
        // A table without A rows gets a 0-row buffer, which switches off the copy and the
        // assignment below and leaves the table as it was.
        FloatMatrix r2v(r.mR2VXj.SizeRows() == A ? A : 0, r.mR2VXj.SizeColumns(), 0.0F);
        for (int k = 1; k <= A; ++k) {
            // With perm {1, 2, 0}, new row 1 takes old row 2.
            const int old = static_cast<int>(perm[static_cast<std::size_t>(k - 1)]) + 1;
            if (r.mR2Xj.Size() == A)
                r2(k, r.mR2Xj[old]);
            if (r2v.SizeRows() == A)
                r2v.SetRow(k, r.mR2VXj[old]);
        }
        if (r.mR2Xj.Size() == A)
            r.mR2Xj = r2;
        if (r2v.SizeRows() == A)
            r.mR2VXj = r2v;
    }
}
