// Laying out aligned runs by phase iteration: one row per batch with its runs
// side by side, and average and standard-deviation rows.
#include <algorithm>
#include <map>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/model/BatchModel.h"
#include "nc/model/BatchT2.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
const char* const kWhere = "NCBatchModel::RearrangeAlignedToPhaseIterations";

// The runs of every batch: first run f(b) (1-based among the runs) and run
// count r(b), for b = 1..nB.
struct BatchRuns
{
    std::vector<int> first;
    std::vector<int> count;
    int Batches() const { return static_cast<int>(first.size()); }
    // Starts from 1, so the layout keeps at least one block of columns even when there are no
    // batches.
    int MaxCount() const
    {
        int m = 1;
        for (int c : count)
            m = std::max(m, c);
        return m;
    }
};

// Walks both lists once, so both must ascend. With phase runs beginning at 1, 5, 9, 12 and batches
// at 1, 9, the first runs are 1 and 3 and the counts 2 and 2.
BatchRuns FindBatchRuns(const BatchUtilities::IntVector& batchBegs, const BatchUtilities::IntVector& phaseBegs)
{
    BatchRuns runs;
    const int nB = batchBegs.Size(), nP = phaseBegs.Size();
    int p = 1;
    for (int b = 1; b <= nB; ++b) {
        while (p <= nP && phaseBegs[p] < batchBegs[b])
            ++p;
        // A batch must start exactly where a phase run starts; otherwise a run would belong to two
        // batches and the counts below would mean nothing.
        if (p > nP || phaseBegs[p] != batchBegs[b])
            throw NCInternalError(kWhere, ExceptionMessage("A batch does not begin a phase run."));
        runs.first.push_back(p);
    }
    // A batch's runs reach up to the next batch's first run; nP + 1 stands in as that bound for
    // the last batch.
    for (int b = 0; b < nB; ++b)
        runs.count.push_back((b + 1 < nB ? runs.first[static_cast<size_t>(b) + 1] : nP + 1) -
                             runs.first[static_cast<size_t>(b)]);
    return runs;
}

// The values as one column, for the column statistics of the batch results.
NCDataMatrix<float> AsColumn(const NCDataVector<float>& v)
{
    // One storage block for the one-value rows.
    NCDataMatrix<float> M(v.Size(), 1, kMis, NCDataMatrix<float>::OneBlock{});
    for (int i = 1; i <= v.Size(); ++i)
        M(i, 1, v[i]);
    return M;
}
} // namespace

// With a batch ID but neither phase nor iteration ID, the phase beginnings are copied as the batch
// beginnings, which spares a second search. In all other cases, or without pPhaseBegs, the
// observations are searched.
std::unique_ptr<NCIntegralVector<int, kMisInt>>
NCBatchModel::BatchBeginnings(const NCObservations& rObservations, const ObservationInfoVector& rObsInfo,
                              const NCIntegralVector<int, kMisInt>* pPhaseBegs)
{
    if (pPhaseBegs && rObservations.GetRawBatchID() > 0 && rObservations.GetRawPhaseID() < 1 &&
        rObservations.GetRawPhaseIterationID() < 1)
        return std::make_unique<NCIntegralVector<int, kMisInt>>(*pPhaseBegs);
    return BatchUtilities::GetBatchBeginnings(rObservations, rObsInfo);
}

NCDataMatrix<float>
NCBatchModel::RearrangeAlignedToPhaseIterations(const ModelProject& rProject, const NCDataMatrix<float>& oBatchVectors,
                                                const std::list<int>* pBatches, const std::list<int>* pRows,
                                                const ObservationInfoVector& rObsInfo,
                                                const NCDataVector<float>& rValues, bool bUnalignedStats)
{
    const auto& obs = rProject.GetObservations();
    const auto pPhaseBegs = BatchUtilities::GetPhaseBeginnings(obs, rObsInfo);
    const auto pBatchBegs = BatchBeginnings(obs, rObsInfo, pPhaseBegs.get());
    if (!pPhaseBegs || !pBatchBegs)
        throw NCInternalError(kWhere, ExceptionMessage("The observations hold no batches."));
    return RearrangeAlignedToPhaseIterations(oBatchVectors, pBatches, pRows, *pPhaseBegs, *pBatchBegs, rValues,
                                             bUnalignedStats);
}

NCDataMatrix<float> NCBatchModel::RearrangeAlignedToPhaseIterations(
    const NCDataMatrix<float>& oBatchVectors, const std::list<int>* pBatches, const std::list<int>* pRows,
    const NCIntegralVector<int, kMisInt>& phaseBegs, const NCIntegralVector<int, kMisInt>& batchBegs,
    const NCDataVector<float>& rValues, bool bUnalignedStats)
{
    // Runs before the shortcut below, so beginnings that do not fit together throw even when the
    // table would be returned unchanged.
    const BatchRuns runs = FindBatchRuns(batchBegs, phaseBegs);
    const int nB = runs.Batches(), nP = phaseBegs.Size();
    // One run per batch, every batch in order: the table is the runs' own.
    if (!pBatches && !pRows && nB == nP && oBatchVectors.SizeRows() == nB)
        return oBatchVectors;

    // Without pRows every batch is asked for, not just those in pBatches, so a shorter pBatches
    // given alone ends in the error for an unlisted batch.
    std::list<int> defaults;
    for (int b = 1; b <= nB; ++b)
        defaults.push_back(b);
    const std::list<int>& batches = pBatches ? *pBatches : defaults;
    const std::list<int>& rows = pRows ? *pRows : defaults;

    // The table holds the runs of the listed batches in list order, so a batch's place depends on
    // the batches listed before it. With run counts 2, 1, 3 and the list 3, 1, batch 3 starts at
    // row 1 and batch 1 at row 4, and the table must have 5 rows.
    std::map<int, int> oBatchToFirstRow;
    int I = 1;
    if (nB == nP) {
        int k = 0;
        // Batch numbers are not checked here; the row loop checks range and table size for the
        // batches it uses.
        for (int b : batches)
            oBatchToFirstRow[b] = ++k;
    } else {
        I = runs.MaxCount();
        int row = 1;
        for (int b : batches) {
            if (b < 1 || b > nB)
                throw NCInternalError(kWhere, ExceptionMessage("Batch {1} is not among the batches.") % b);
            oBatchToFirstRow[b] = row;
            row += runs.count[static_cast<size_t>(b) - 1];
        }
        if (row != oBatchVectors.SizeRows() + 1)
            throw NCInternalError(kWhere, ExceptionMessage("The aligned runs do not match the listed batches."));
    }

    const int C = oBatchVectors.SizeColumns();
    NCDataMatrix<float> result(static_cast<int>(rows.size()), I * C, kMis);
    NCDataVector<float> means, deviations;
    bool bStats = false;
    int R = 0;
    for (int v : rows) {
        ++R;
        // In the row list -1 asks for the averages and 0 for the standard deviations; both come
        // from one calculation, made when the first of them is met.
        if (v == -1 || v == 0) {
            if (!bStats) {
                // Aligned statistics are taken over the table's rows, so a table of only some
                // batches would give figures for that subset.
                if (!bUnalignedStats && oBatchVectors.SizeRows() != nP)
                    throw NCInternalError(kWhere, ExceptionMessage("The aligned runs do not hold every run."));
                BatchT2::ColumnMeansAndDeviations(bUnalignedStats ? AsColumn(rValues) : oBatchVectors, means,
                                                  deviations);
                bStats = true;
            }
            const NCDataVector<float>& stat = v == -1 ? means : deviations;
            // Unaligned statistics treat rValues as one column, which gives a single number
            // repeated across the whole row.
            if (bUnalignedStats) {
                const float value = stat.Size() > 0 ? stat[1] : kMis;
                for (int j = 1; j <= I * C; ++j)
                    result(R, j, value);
            } else {
                // Each row of the table counts as one sample per grid point, whichever iteration
                // it is, so there are only C figures; they fill the first block and later blocks
                // stay missing.
                for (int j = 1; j <= C; ++j)
                    result(R, j, stat[j]);
            }
            continue;
        }
        const auto it = oBatchToFirstRow.find(v);
        // The range is tested as well as the lookup, since with one run per batch the map can hold
        // numbers outside 1..nB.
        if (it == oBatchToFirstRow.end() || v < 1 || v > nB)
            throw NCInternalError(kWhere, ExceptionMessage("Batch {1} is not in the batch list.") % v);
        const int r = nB == nP ? 1 : runs.count[static_cast<size_t>(v) - 1];
        if (it->second + r - 1 > oBatchVectors.SizeRows())
            throw NCInternalError(kWhere, ExceptionMessage("The aligned runs do not match the listed batches."));
        // A single run as wide as the result is set as a whole row instead of value by value.
        if (I == 1 && r == 1 && oBatchVectors.SizeColumns() == result.SizeColumns()) {
            result.SetRow(R, oBatchVectors[it->second]);
            continue;
        }
        // Run s, counted from 0, starts at column s * C + 1, so with C = 100 the second run begins
        // at column 101.
        for (int s = 0; s < r; ++s) {
            const auto& run = oBatchVectors[it->second + s];
            for (int j = 1; j <= C; ++j)
                result(R, s * C + j, run[j]);
        }
    }
    return result;
}
