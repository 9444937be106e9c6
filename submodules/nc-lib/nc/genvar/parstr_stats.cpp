// Formula functions that summarise rows, run down columns within phase
// segments, number rows and select phases.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <tuple>

#include <boost/format.hpp>

#include "nc/genvar/GenVarDetail.h"
#include "nc/genvar/GenVarRows.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/matutilities.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

using namespace GenVarDetail;

std::vector<std::pair<int, int>> GenVarDetail::Runs(void* scanner, int nRows, bool bSelected, bool* pbOutside)
{
    std::vector<std::pair<int, int>> runs;
    if (pbOutside)
        *pbOutside = false;
    const GenVarPhaseInfo* p = PhaseInfo(scanner);
    if (p && p->mbIsBatch) {
        for (int s = 1; s <= p->miNumSegments; ++s) {
            if (bSelected && !p->IsPhaseSelected(s))
                continue;
            int start = 0;
            int length = 0;
            p->GetPhaseOffsetAndLength(s, start, length);
            // A segment reaching beyond the matrix is cut to it.
            if (pbOutside && (start < 1 || length > nRows - start + 1))
                *pbOutside = true;
            length = std::min(length, nRows - start + 1);
            runs.emplace_back(start, std::max(0, length));
        }
    } else {
        runs.emplace_back(1, nRows);
    }
    return runs;
}

namespace
{
// The result when ok, else null (what was built is freed).
GenVarMatrix* Kept(GenVarMatrix* result, bool ok)
{
    if (ok)
        return result;
    DeleteGenVarMatrix(result);
    return nullptr;
}

// A one-column result of a row statistic over the present values of the
// selected rows; stat gets the present values of a row, in column order.
// The rows are worked through in tiles gathered one column at a time, the
// tiles of a long column spread over the threads.
template <class F>
GenVarMatrix* RowStatistic(GenVarMatrix* m, void* scanner, const char* szPrefix, F&& stat)
{
    GenVarMatrix* result = nullptr;
    const bool ok = Reporting(scanner, [&] {
        result = NewGenVarMatrix(m->miNumRows, 1);
        Name(result, 1) = GetSumEtcVarName(szPrefix, m);
        const int nColumns = m->miNumColumns;
        const int nTile = std::clamp(GenVarRows::kTileCells / std::max(1, nColumns), 1, GenVarRows::kTileRows);
        GenVarRows::ForRowChunks(m->miNumRows, nColumns, [&](int first, int last) {
            std::vector<float> tile(static_cast<std::size_t>(nTile) * static_cast<std::size_t>(nColumns));
            std::vector<float> values;
            for (int r0 = first; r0 <= last; r0 += nTile) {
                const int n = std::min(nTile, last - r0 + 1);
                for (int k = 1; k <= nColumns; ++k) {
                    const float* pColumn = m->mppColumns[static_cast<std::size_t>(k)] + r0;
                    for (int i = 0; i < n; ++i)
                        tile[static_cast<std::size_t>(i) * static_cast<std::size_t>(nColumns) +
                             static_cast<std::size_t>(k - 1)] = pColumn[i];
                }
                for (int i = 0; i < n; ++i) {
                    const int r = r0 + i;
                    float& out = At(result, r, 1);
                    out = kMis;
                    if (!IsObsSelected(scanner, r))
                        continue;
                    values.clear();
                    const float* pRow = tile.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(nColumns);
                    for (int k = 0; k < nColumns; ++k)
                        if (pRow[k] != kMis)
                            values.push_back(pRow[k]);
                    if (!values.empty())
                        out = stat(values);
                }
            }
        });
    });
    DeleteGenVarMatrix(m);
    return Kept(result, ok);
}

void NameColumns(GenVarMatrix* m, const char* szFormat)
{
    for (int k = 1; k <= m->miNumColumns; ++k)
        ParsSprintf(Name(m, k), szFormat, std::make_tuple(Name(m, k)));
}

// Whether every run of a column function has rows; reports szError otherwise.
bool RunsHaveRows(void* scanner, const std::vector<std::pair<int, int>>& runs, const std::string& strError)
{
    for (const auto& run : runs)
        if (run.second < 1) {
            yyerror(scanner, strError);
            return false;
        }
    return true;
}

bool NearlyEqual(float a, float b)
{
    const float big = std::fabs(a) >= std::fabs(b) ? a : b;
    int e = 0;
    std::frexp(big, &e);
    if ((a == 0.0f) != (b == 0.0f))
        return false;
    return std::fabs(a - b) <= std::ldexp(1.1920928955078125e-7f, e);
}
} // namespace

std::string GetSumEtcVarName(const char* szFunction, const GenVarMatrix* m)
{
    std::string s = std::string(szFunction) + "(";
    for (int k = 1; k <= m->miNumColumns; ++k) {
        if (k > 1)
            s += "&";
        s += m->mpColumnNames[static_cast<std::size_t>(k)];
    }
    return s + ")";
}

GenVarMatrix* GetAvg(GenVarMatrix* m, void* scanner)
{
    return RowStatistic(m, scanner, "Avg", [](const std::vector<float>& v) {
        double s = 0;
        for (const float x : v)
            s += x;
        return static_cast<float>(s / static_cast<double>(v.size()));
    });
}

GenVarMatrix* GetSum(GenVarMatrix* m, void* scanner)
{
    return RowStatistic(m, scanner, "Sum", [](const std::vector<float>& v) {
        double s = 0;
        for (const float x : v)
            s += x;
        return static_cast<float>(s);
    });
}

GenVarMatrix* GetMin(GenVarMatrix* m, void* scanner)
{
    return RowStatistic(m, scanner, "Min", [](const std::vector<float>& v) {
        float lo = 3.4028235e38f;
        for (const float x : v)
            lo = std::min(lo, x);
        return lo;
    });
}

GenVarMatrix* GetMax(GenVarMatrix* m, void* scanner)
{
    return RowStatistic(m, scanner, "Max", [](const std::vector<float>& v) {
        float hi = -3.4028235e38f;
        for (const float x : v)
            hi = std::max(hi, x);
        return hi;
    });
}

GenVarMatrix* GetMedian(GenVarMatrix* m, void* scanner)
{
    return RowStatistic(m, scanner, "Median", [](const std::vector<float>& v) {
        NCDataVector<float> d(static_cast<int>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            d(static_cast<int>(i) + 1, v[i]);
        return static_cast<float>(d.GetMedian());
    });
}

GenVarMatrix* GetStdDev(GenVarMatrix* m, void* scanner)
{
    if (m->miNumColumns < 2) {
        yyerror(scanner, Text(ExceptionMessage("The stdev function requires a matrix with at least two columns.")));
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return RowStatistic(m, scanner, "Stdev", [](const std::vector<float>& v) {
        if (v.size() < 2)
            return kMis;
        double mean = 0;
        for (const float x : v)
            mean += x;
        mean /= static_cast<double>(v.size());
        double ss = 0;
        for (const float x : v)
            ss += (x - mean) * (x - mean);
        return static_cast<float>(std::sqrt(ss / static_cast<double>(v.size() - 1)));
    });
}

float GetColumnAvg(GenVarMatrix* m, void* scanner)
{
    double sum = 0;
    long long n = 0;
    for (int k = 1; k <= m->miNumColumns; ++k)
        for (int r = 1; r <= m->miNumRows; ++r)
            if (const float x = At(m, r, k); x != kMis && IsObsSelected(scanner, r)) {
                sum += x;
                ++n;
            }
    DeleteGenVarMatrix(m);
    return n ? static_cast<float>(sum / static_cast<double>(n)) : kMis;
}

int CumSum(GenVarMatrix* m, void* scanner)
{
    bool ok = false;
    Reporting(scanner, [&] {
        NameColumns(m, "CuSum(%s)");
        const auto runs = Runs(scanner, std::min(m->miNumRows, TargetRows(scanner)), true);
        if (!RunsHaveRows(scanner, runs,
                          Text(ExceptionMessage("Internal Error in CuSum: GetObservationGroupStartAndEnd() failed."))))
            return;
        for (int k = 1; k <= m->miNumColumns; ++k)
            for (const auto& [start, n] : runs)
                for (int r = start + 1; r < start + n; ++r) {
                    float& x = At(m, r, k);
                    const float prev = At(m, r - 1, k);
                    if (x == kMis)
                        x = prev;
                    else if (prev != kMis)
                        x += prev;
                }
        ok = true;
    });
    if (!ok)
        DeleteGenVarMatrix(m);
    return ok ? 1 : 0;
}

int Distance(GenVarMatrix* rates, GenVarMatrix* times, void* scanner)
{
    bool ok = false;
    Reporting(scanner, [&] {
        const bool bTimes = times && times->miNumColumns > 0;
        if (bTimes && times->miNumColumns >= 2 && times->miNumColumns != rates->miNumColumns) {
            yyerror(scanner,
                    Text(ExceptionMessage(
                        "Error in Distance: Number of time variables doesn't match number of distance variables.")));
            return;
        }
        if (bTimes && times->miNumRows != rates->miNumRows) {
            yyerror(scanner, Text(ExceptionMessage("Different number of observations.")));
            return;
        }
        const auto runs = Runs(scanner, std::min(rates->miNumRows, TargetRows(scanner)), true);
        if (!RunsHaveRows(scanner, runs,
                          Text(ExceptionMessage("Internal Error in Distance: getting phase start and length failed."))))
            return;
        for (int k = 1; k <= rates->miNumColumns; ++k) {
            const int kt = bTimes ? (times->miNumColumns == 1 ? 1 : k) : 0;
            if (bTimes)
                ParsSprintf(Name(rates, k), "Distance(%s, %s)", std::make_tuple(Name(rates, k), Name(times, kt)));
            else
                ParsSprintf(Name(rates, k), "Distance(%s)", std::make_tuple(Name(rates, k)));
            for (const auto& [start, n] : runs) {
                const int s = start;
                const NCDataVector<float> d = NCMatUtilities::CalculateDistance(
                    [&](int i) { return At(rates, s + i - 1, k); },
                    [&](int i) { return bTimes ? At(times, s + i - 1, kt) : static_cast<float>(i); }, n);
                for (int i = 1; i <= n; ++i)
                    At(rates, s + i - 1, k) = d[i];
            }
        }
        ok = true;
    });
    DeleteGenVarMatrix(times);
    if (!ok)
        DeleteGenVarMatrix(rates);
    return ok ? 1 : 0;
}

int Diff2(GenVarMatrix* m, void* scanner)
{
    bool ok = false;
    Reporting(scanner, [&] {
        NameColumns(m, "Diff2(%s)");
        bool bOutside = false;
        const auto runs = Runs(scanner, m->miNumRows, true, &bOutside);
        if (bOutside) {
            yyerror(scanner,
                    Text(ExceptionMessage("Internal Error in Diff2(): getting phase start and length failed.")));
            return;
        }
        for (int k = 1; k <= m->miNumColumns; ++k)
            for (const auto& [start, n] : runs) {
                for (int i = n; i >= 3; --i) {
                    float& x = At(m, start + i - 1, k);
                    const float a = At(m, start + i - 2, k);
                    const float b = At(m, start + i - 3, k);
                    x = (x == kMis || a == kMis || b == kMis) ? kMis : x - 2 * a + b;
                }
                for (int i = 1; i <= std::min(2, n); ++i)
                    At(m, start + i - 1, k) = kMis;
            }
        ok = true;
    });
    if (!ok)
        DeleteGenVarMatrix(m);
    return ok ? 1 : 0;
}

void CalculateDelta(float* x, int n, int lag)
{
    if (lag > 0) {
        for (int i = n; i > lag; --i)
            x[i] = (x[i] == kMis || x[i - lag] == kMis) ? kMis : x[i] - x[i - lag];
        for (int i = 1; i <= std::min(lag, n); ++i)
            x[i] = kMis;
    } else if (lag < 0) {
        // |lag| without overflow of the most negative int.
        const long long a = -static_cast<long long>(lag);
        for (long long i = 1; i <= n - a; ++i)
            x[i] = (x[i] == kMis || x[i + a] == kMis) ? kMis : x[i] - x[i + a];
        for (long long i = std::max<long long>(1, n - a + 1); i <= n; ++i)
            x[i] = kMis;
    }
}

void ShiftHelper(GenVarMatrix* m, int first, int last, int column, void* scanner)
{
    if (first > last)
        return;
    const float f = At(m, first, column);
    if (f != kMis && NearlyEqual(f, 0.0f))
        return;
    for (int r = first; r <= last; ++r) {
        if (!IsObsSelected(scanner, r))
            continue;
        float& x = At(m, r, column);
        if (f == kMis)
            x = kMis;
        else if (x != kMis)
            x -= f;
    }
}

void NormalizeHelper(GenVarMatrix* m, int first, int last, int column, void* scanner)
{
    float lo = std::numeric_limits<float>::max();
    float hi = -std::numeric_limits<float>::max();
    bool any = false;
    for (int r = first; r <= last; ++r)
        if (const float x = At(m, r, column); x != kMis && IsObsSelected(scanner, r)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            any = true;
        }
    if (!any)
        return;
    const float o = std::fabs(hi) >= std::fabs(lo) ? hi : lo;
    int e = 0;
    std::frexp(o, &e);
    const float scale = (hi - lo) > std::ldexp(std::numeric_limits<float>::epsilon(), e) ? 1.0f / (hi - lo) : 1.0f;
    for (int r = first; r <= last; ++r)
        if (float& x = At(m, r, column); x != kMis && IsObsSelected(scanner, r))
            x = (x - lo) * scale;
}

namespace
{
// Start value truncated toward zero, whole (every float is held exactly,
// and s + i stays exact up to 2^64; beyond, a float's steps are far wider
// than any row count); a start between -1 and 0 is 0, not -0. NaN, which
// truncates to no number, starts at 0.
long double StartOf(float start)
{
    if (std::isnan(start))
        return 0.0L;
    return std::trunc(static_cast<long double>(start)) + 0.0L;
}

// Running-number names are written in the process's global locale; the
// integer itself in full and without digit grouping, so that the name
// parses again.
std::string IndexName(const char* szFormat, long double s)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.0Lf", s);
    return (boost::format(szFormat) % sz).str();
}
} // namespace

GenVarMatrix* IndexMatrix(void* scanner, float start)
{
    GenVarMatrix* m = nullptr;
    const bool ok = Reporting(scanner, [&] {
        const long double s = StartOf(start);
        m = NewGenVarMatrix(TargetRows(scanner), 1);
        Name(m, 1) = s == 1 ? std::string("Index()") : IndexName("Index(%1%)", s);
        for (int r = 1; r <= m->miNumRows; ++r)
            At(m, r, 1) = static_cast<float>(s + r - 1);
    });
    return Kept(m, ok);
}

GenVarMatrix* IndexByBatchMatrix(void* scanner, float start)
{
    const GenVarPhaseInfo* p = PhaseInfo(scanner);
    if (!p || !p->mbIsBatch) {
        yyerror(scanner, Text(ExceptionMessage(
                             "The dataset has no batches/phases. The 'IndexByBatch' function cannot be used.")));
        return nullptr;
    }
    GenVarMatrix* m = nullptr;
    bool ok = false;
    Reporting(scanner, [&] {
        const long double s = StartOf(start);
        std::unique_ptr<NCIntegralVector<int, kMisInt>> pBatches(p->GetBatchBeginnings());
        m = NewGenVarMatrix(p->miTargetRows, 1);
        Name(m, 1) = IndexName("IndexByBatch(%1%)", s);
        if (!pBatches || pBatches->Size() == 0 || (*pBatches)[1] != 1) {
            yyerror(scanner, std::string("Internal Error in IndexByBatch: the first batch does not begin at row 1."));
            return;
        }
        int next = 2;
        long double value = s;
        for (int r = 1; r <= m->miNumRows; ++r) {
            if (next <= pBatches->Size() && (*pBatches)[next] == r) {
                value = s;
                ++next;
            }
            At(m, r, 1) = static_cast<float>(value++);
        }
        ok = true;
    });
    return Kept(m, ok);
}

GenVarMatrix* IndexByPhaseMatrix(void* scanner, float start)
{
    const GenVarPhaseInfo* p = PhaseInfo(scanner);
    if (!p || !p->mbIsBatch) {
        yyerror(scanner, Text(ExceptionMessage(
                             "The dataset has no batches/phases. The 'IndexByPhase' function cannot be used.")));
        return nullptr;
    }
    if (!p->mbHasPhases)
        return IndexByBatchMatrix(scanner, start);
    GenVarMatrix* m = nullptr;
    const bool ok = Reporting(scanner, [&] {
        const long double s = StartOf(start);
        m = NewGenVarMatrix(p->miTargetRows, 1);
        Name(m, 1) = IndexName("IndexByPhase(%1%)", s);
        for (const auto& [first, n] : Runs(scanner, m->miNumRows, false))
            for (int i = 0; i < n; ++i)
                At(m, first + i, 1) = static_cast<float>(s + i);
    });
    return Kept(m, ok);
}

namespace
{
GenVarMatrix* Select(GenVarMatrix* m, IntegerSet* phases, void* scanner, bool bFill, float fill)
{
    GenVarMatrix* result = nullptr;
    Reporting(scanner, [&] {
        GenVarPhaseInfo* p = PhaseInfo(scanner);
        if (!p || !p->mbIsBatch || !p->mbHasPhases) {
            yyerror(scanner, Text(ExceptionMessage("The dataset has no phases. The 'Phase' function cannot be used.")));
            return;
        }
        if (!p->SelectPhase(phases, scanner, false))
            return;
        const std::string strSet = GetIntegerSetString(phases);
        for (int k = 1; k <= m->miNumColumns; ++k) {
            if (!bFill)
                ParsSprintf(Name(m, k), "Phase(%s, %s)", std::make_tuple(Name(m, k), strSet));
            else if (fill == kMis)
                ParsSprintf(Name(m, k), "Phase(%s, %s, MisVal)", std::make_tuple(Name(m, k), strSet));
            else
                ParsSprintf(Name(m, k), "Phase(%s, %s, %g)", std::make_tuple(Name(m, k), strSet, fill));
        }
        if (bFill)
            for (int s = 1; s <= p->miNumSegments; ++s) {
                const int phase = p->mpSegmentPhases[static_cast<std::size_t>(s - 1)];
                if (phases->count(phase))
                    continue;
                int first = 0;
                int n = 0;
                p->GetPhaseOffsetAndLength(s, first, n);
                for (int k = 1; k <= m->miNumColumns; ++k)
                    for (int r = first; r < first + n && r <= m->miNumRows; ++r)
                        At(m, r, k) = fill;
            }
        result = m;
    });
    DeleteGenVarSet(phases);
    if (!result)
        DeleteGenVarMatrix(m);
    return result;
}
} // namespace

GenVarMatrix* SelectPhase(GenVarMatrix* m, IntegerSet* phases, void* scanner)
{
    return Select(m, phases, scanner, false, 0.0f);
}

GenVarMatrix* SelectPhase2(GenVarMatrix* m, IntegerSet* phases, void* scanner, float fill)
{
    return Select(m, phases, scanner, true, fill);
}

void SelectAllPhases(void* scanner)
{
    if (GenVarPhaseInfo* p = PhaseInfo(scanner))
        p->SelectAllObservations();
}
