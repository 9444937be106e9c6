// Time-series formula functions: lags, differences, shifts, normalisation
// and the EWMA, each within the batch and phase runs of the rows.
#include <cmath>
#include <tuple>

#include "nc/genvar/GenVarDetail.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/charts/controlchart.h"

using NCMissing::kMis;

using namespace GenVarDetail;

namespace
{
// Widens m to one column per element of the set and runs f(column, value,
// first row, length) over the selected runs of each new column; frees the
// set, and m on failure. A value that no int holds is refused with
// outOfRange before anything changes (RequireInt).
template <class F>
int PerDistance(GenVarMatrix* m, IntegerSet* set, void* scanner, const ExceptionMessage& outOfRange, F&& f)
{
    // ok turns true only on the last statement of the lambda, so an early return and a reported
    // exception both end in the failure branch below.
    bool ok = false;
    Reporting(scanner, [&] {
        RequireInts(*set, outOfRange);
        const std::int64_t n = static_cast<std::int64_t>(set->size());
        // An empty set takes this return as well, so it yields 0 and m is freed. n is 64-bit, so
        // the column product is formed in 64 bits before its size is checked.
        if (n == 0 || !GenVarCheckSize(scanner, m->miNumRows, n * m->miNumColumns))
            return;
        const int c = m->miNumColumns;
        // c is read before the widening because the loops below count the original columns. n - 1
        // further copies per column make room for n results each.
        CopyColumns(m, static_cast<int>(n) - 1);
        const auto runs = Runs(scanner, m->miNumRows, true);
        for (int col = 1; col <= c; ++col) {
            int j = 0;
            for (const std::int64_t value : *set) {
                // The results of one source column lie side by side in the set's order. With 3
                // values, column 2 and its third value give t = (2 - 1) * 3 + 3 = 6.
                const int t = (col - 1) * static_cast<int>(n) + (++j);
                f(t, static_cast<int>(value), runs);
            }
        }
        ok = true;
    });
    // The set is freed on success and failure alike, and only here, since the lambda still
    // iterates over it.
    DeleteGenVarSet(set);
    if (!ok)
        DeleteGenVarMatrix(m);
    return ok ? 1 : 0;
}

void RenameSeries(GenVarMatrix* m, const char* szFormat)
{
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), szFormat, std::make_tuple(Name(m, k)));
}
} // namespace

int LagMatrix(GenVarMatrix* m, IntegerSet* lags, void* scanner)
{
    return PerDistance(m, lags, scanner, ExceptionMessage("The lag {1} is out of range; lags must fit in 32 bits."),
                       [m](int t, int lag, const std::vector<std::pair<int, int>>& runs) {
                           ParsSprintf(Name(m, t), "Lag(%s,%i)", std::make_tuple(Name(m, t), lag));
                           float* x = m->mppColumns[static_cast<std::size_t>(t)];
                           // Negating after the widening matters for the lowest int, whose
                           // magnitude no int can hold.
                           const long long L = lag < 0 ? -static_cast<long long>(lag) : lag;
                           for (const auto& [s, n] : runs) {
                               if (lag > 0) {
                                   // The shift is done in place, so it goes from the last row
                                   // down: each source row is read before it is overwritten. With
                                   // s = 1, n = 5 and lag 2, rows 5, 4, 3 take rows 3, 2, 1, and
                                   // rows 1 and 2 then become missing.
                                   for (long long p = s + n - 1; p >= s + L; --p)
                                       x[p] = x[p - L];
                                   // The minimum keeps the fill inside the run. A lag of at least
                                   // n skips the copy loop and leaves the whole run missing.
                                   for (long long p = s; p < s + std::min<long long>(L, n); ++p)
                                       x[p] = kMis;
                               } else if (lag < 0) {
                                   // A negative lag pulls later values forward, so the order is
                                   // ascending for the same reason. With s = 1, n = 5 and lag -2,
                                   // rows 1 to 3 take rows 3 to 5, and rows 4 and 5 become
                                   // missing. Lag 0 enters neither branch and keeps the values.
                                   for (long long p = s; p <= s + n - 1 - L; ++p)
                                       x[p] = x[p + L];
                                   for (long long p = s + n - std::min<long long>(L, n); p < s + n; ++p)
                                       x[p] = kMis;
                               }
                           }
                       });
}

int Delta(GenVarMatrix* m, IntegerSet* distances, int bDiff1, void* scanner)
{
    return PerDistance(m, distances, scanner,
                       ExceptionMessage("The distance {1} is out of range; distances must fit in 32 bits."),
                       [m, bDiff1](int t, int d, const std::vector<std::pair<int, int>>& runs) {
                           // bDiff1 changes only the column name; the distance d is applied the
                           // same way under both names.
                           if (bDiff1)
                               ParsSprintf(Name(m, t), "Diff1(%s)", std::make_tuple(Name(m, t)));
                           else
                               ParsSprintf(Name(m, t), "Delta(%s,%i)", std::make_tuple(Name(m, t), d));
                           float* x = m->mppColumns[static_cast<std::size_t>(t)];
                           for (const auto& [s, n] : runs) {
                               // A value minus itself is 0, but a missing value has no difference
                               // and stays missing.
                               if (d == 0) {
                                   for (int p = s; p < s + n; ++p)
                                       if (x[p] != kMis)
                                           x[p] = 0.0f;
                               } else {
                                   // The pointer is set one element before the run, so that index
                                   // 1 from it is the run's first row s.
                                   CalculateDelta(x + s - 1, n, d);
                               }
                           }
                       });
}

namespace
{
// Runs the kernel over every run (selected or not) of every column, then
// renames the columns; frees m on failure.
int PerRun(GenVarMatrix* m, void* scanner, void (*kernel)(GenVarMatrix*, int, int, int, void*), const char* szName)
{
    const bool ok = Reporting(scanner, [&] {
        // The kernel receives the first and last row, both inclusive, whereas Runs yields a start
        // and a length: s = 4, n = 3 becomes rows 4 to 6.
        for (const auto& [s, n] : Runs(scanner, m->miNumRows, false))
            for (int k = 1; k <= m->miNumColumns; ++k)
                kernel(m, s, s + n - 1, k, scanner);
        RenameSeries(m, szName);
    });
    if (!ok)
        DeleteGenVarMatrix(m);
    return ok ? 1 : 0;
}
} // namespace

int Shift(GenVarMatrix* m, void* scanner)
{
    return PerRun(m, scanner, ShiftHelper, "Shift(%s)");
}

int Normalize(GenVarMatrix* m, void* scanner)
{
    return PerRun(m, scanner, NormalizeHelper, "Norm(%s)");
}

// Replaces each column by its EWMA in place, each run with a chart of its own, so no smoothing
// carries over from one run to the next. Returns 1, or 0 after freeing m.
int GetEWMA(GenVarMatrix* m, int subgroupSize, void* scanner, int bPredictive, float lambda)
{
    const bool ok = Reporting(scanner, [&] {
        // The condition is written as a negated range test so that NaN, for which both comparisons
        // are false, is refused too.
        if (!(lambda >= 0.0f && lambda <= 1.0f))
            throw Exception(ExceptionMessage("The second parameter (lambda) in EWMA must be a value between 0 and 1."));
        if (subgroupSize != 1)
            throw Exception(ExceptionMessage("The subgroup size in EWMA must be a equal to 1."));
        const GenVarPhaseInfo* p = PhaseInfo(scanner);
        const bool bBatch = p && p->mbIsBatch;
        // Outside batch mode the rows are capped at miTargetRows, but not beyond what the matrix
        // holds. Without phase information all rows of the matrix count.
        const int nRows = bBatch ? m->miNumRows : std::min(m->miNumRows, p ? p->miTargetRows : m->miNumRows);
        const auto runs = Runs(scanner, nRows, true);
        const auto type = bPredictive ? ControlChartEnum::Predictive : ControlChartEnum::Filter;
        for (int k = 1; k <= m->miNumColumns; ++k) {
            ParsSprintf(Name(m, k), bPredictive ? "EWMAp(%s, %g)" : "EWMAf(%s, %g)",
                        std::make_tuple(Name(m, k), lambda));
            for (const auto& [s, n] : runs) {
                if (n < 1)
                    throw Exception(
                        ExceptionMessage("Internal Error in EMWA: GetObservationGroupStartAndEnd() failed."));
                // The chart works on a copy of the run, because the results are written back over
                // the same matrix cells. The copy is indexed from 1, hence the row s + i - 1.
                NCDataVector<float> values(n);
                bool bAny = false;
                for (int i = 1; i <= n; ++i) {
                    values(i, At(m, s + i - 1, k));
                    bAny = bAny || At(m, s + i - 1, k) != kMis;
                }
                if (!bAny)
                    continue; // an all-missing run stays missing
                ControlChart chart(ControlChartEnum::EWMA, values, 1, type);
                // The target choice and lambda are both set before GetEWMA is called, as they are
                // inputs of the result.
                if (bBatch)
                    chart.SetFirstValueAsTarget(true);
                chart.SetEWMALambda(lambda);
                const NCDataVector<float>& ewma = chart.GetEWMA();
                // When the chart returns fewer values than the run has rows, the remaining rows
                // become missing instead of keeping their input values.
                for (int i = 1; i <= n; ++i)
                    At(m, s + i - 1, k) = i <= ewma.Size() ? ewma[i] : kMis;
            }
        }
    });
    if (!ok)
        DeleteGenVarMatrix(m);
    return ok ? 1 : 0;
}
