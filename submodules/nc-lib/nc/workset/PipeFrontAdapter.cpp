/*
 * Lets lagged values be read as if history rows, main rows and computed distance columns formed
 * one table, and looks values up by time distance. A distance column has to be appended before a
 * splitter can use it as its time column, because the splitter reads the adapter once, in its
 * constructor, and keeps its own (time, value) pairs. LaggedValue then works on those pairs alone:
 * it picks the segment by row, brackets the target time by bisection and interpolates. Missing
 * cells travel through all of this as the missing value instead of raising errors.
 */
#include "nc/workset/PipeFrontAdapter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nc/mat/matutilities.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;
constexpr float kLowest = -3.4028235e38f;
// Stands for "no further batch start": a row number the loop over the rows never reaches.
constexpr int kNone = std::numeric_limits<int>::max();
} // namespace

DataAdapter::DataAdapter(const NCDataMatrix<float>& rMain, const NCDataMatrix<float>* pHistory,
                         std::map<int, int> historyColumns)
    : mpMain(&rMain),
      mpHistory(pHistory),
      mHistoryColumns(std::move(historyColumns)),
      miRows(rMain.SizeRows()),
      miHistoryRows(pHistory ? pHistory->SizeRows() : 0),
      miMainColumns(rMain.SizeColumns())
{}

float DataAdapter::operator()(int iRow, int iColumn) const
{
    // Added columns are tested first because they hold elements for history rows too and so bypass
    // the history column map.
    if (iColumn > miMainColumns) {
        const auto k = static_cast<size_t>(iColumn - miMainColumns);
        if (k > mAddedColumns.size())
            return kMis;
        const NCDataVector<float>& rColumn = mAddedColumns[k - 1];
        const int iElement = iRow + miHistoryRows;
        return iElement >= 1 && iElement <= rColumn.Size() ? rColumn[iElement] : kMis;
    }
    if (iRow <= 0) {
        if (!mpHistory || iRow + miHistoryRows < 1)
            return kMis;
        const auto it = mHistoryColumns.find(iColumn);
        if (it == mHistoryColumns.end())
            return kMis;
        DV_PRECONDITION(it->second > 0 && it->second <= mpHistory->SizeColumns());
        // With 3 history rows, row 0 reads history row 3 and row -2 reads history row 1.
        return (*mpHistory)[iRow + miHistoryRows][it->second];
    }
    if (iRow > miRows)
        return kMis;
    DV_PRECONDITION(iColumn > 0);
    return (*mpMain)[iRow][iColumn];
}

int DataAdapter::AddDistanceColumn(int iSpeedColumn, int iTimeColumn, const NCIntegralVector<int, kMisInt>& batchStarts)
{
    DV_PRECONDITION(iSpeedColumn >= 1);
    const int h = miHistoryRows;
    const int n = miRows;
    NCDataVector<float> column(h + n, kMis);

    std::vector<int> starts;
    if (iTimeColumn <= 0) {
        for (int b = 1; b <= batchStarts.Size(); ++b)
            starts.push_back(batchStarts[b]);
    } else {
        // The reference is kept across batches: a batch start whose time lies
        // below the previous batch's last time is listed twice (an empty
        // segment), as the stored distances of fitted models expect.
        float fReference = kLowest;
        for (int b = 1; b <= batchStarts.Size(); ++b) {
            const int iFirst = batchStarts[b];
            const int iLast = b < batchStarts.Size() ? batchStarts[b + 1] - 1 : n;
            starts.push_back(iFirst);
            for (int r = iFirst; r <= iLast; ++r) {
                const float t = (*this)(r, iTimeColumn);
                // A missing time neither starts a segment nor moves the reference, so the next
                // present time is compared with the last present one.
                if (t == kMis)
                    continue;
                if (t < fReference) {
                    starts.push_back(r);
                    fReference = kLowest;
                } else {
                    fReference = t;
                }
            }
        }
    }
    // History rows have no batch start of their own, so the first segment is stretched back over
    // them; with h = 3 it begins at row -2.
    if (h > 0 && !starts.empty())
        starts.front() = 1 - h;

    for (size_t k = 0; k < starts.size(); ++k) {
        const int s = starts[k];
        const int e = k + 1 < starts.size() ? starts[k + 1] - 1 : n;
        const int L = e - s + 1;
        // A start listed twice gives a length of zero: starts 1, 5, 5 with n = 8 give lengths 4, 0
        // and 4.
        if (L < 1)
            continue;
        // The callbacks turn the 1-based position i within the segment into adapter row s + i - 1,
        // so each segment is computed without regard to the others.
        const NCDataVector<float> distance = NCMatUtilities::CalculateDistance(
            [&](int i) { return (*this)(s + i - 1, iSpeedColumn); },
            [&](int i) { return iTimeColumn > 0 ? (*this)(s + i - 1, iTimeColumn) : static_cast<float>(s + i - 1); },
            L);
        for (int i = 1; i <= L; ++i) {
            const int iElement = h + s + i - 1;
            if (iElement >= 1 && iElement <= column.Size())
                column(iElement, distance[i]);
        }
    }
    mAddedColumns.push_back(std::move(column));
    return SizeColumns();
}

TimeColumnSplitter::TimeColumnSplitter(const DataAdapter& rAdapter, const NCIntegralVector<int, kMisInt>& batchStarts,
                                       const TermLagInfo& lag, int iTimeColumn, int iValueColumn)
{
    const double dNormalIncrement = lag.mdNormalIncrement;
    const int h = rAdapter.SizeHistoryRows();
    const int n = rAdapter.SizeRows();
    int iNextBatchStart = batchStarts.Size() >= 2 ? batchStarts[2] : kNone;
    const bool bGapSplit = dNormalIncrement != kMisDouble && dNormalIncrement > 0.0;
    float fPrevious = kLowest;
    // Opening at the oldest history row keeps mStarts non-empty and lets each adapter row fall
    // into some segment. The first batch start therefore needs no opening of its own.
    OpenSegment(1 - h, fPrevious);
    for (int r = 1 - h; r <= n; ++r) {
        if (r >= iNextBatchStart) {
            // The batch holding r: the last start not after it.
            int b = 1;
            // Taking the last start not after r steps over repeated starts: with 1, 5, 5, 9 and r
            // = 5, b becomes 3 and the next start is 9.
            int lo = 1, hi = batchStarts.Size();
            while (lo <= hi) {
                const int mid = (lo + hi) / 2;
                if (batchStarts[mid] <= r) {
                    b = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            iNextBatchStart = b < batchStarts.Size() ? batchStarts[b + 1] : kNone;
            OpenSegment(r, fPrevious);
        }
        const float u = rAdapter(r, iTimeColumn);
        const float v = rAdapter(r, iValueColumn);
        if (u == kMis)
            continue;
        // The emptiness test matters because fPrevious is still kLowest in a new segment, and any
        // time would look like a huge jump. With an increment of 2 after time 10, time 16 stays in
        // the segment and 16.5 opens a new one.
        if (u < fPrevious || (!mTimes.back().empty() && bGapSplit &&
                              static_cast<double>(u) - static_cast<double>(fPrevious) > 3.0 * dNormalIncrement))
            OpenSegment(r, fPrevious);
        // fPrevious moves only with a stored pair, so gaps are measured between usable points, and
        // a long run of missing values can split a segment even when its times are evenly spaced.
        if (v != kMis) {
            mTimes.back().push_back(u);
            mValues.back().push_back(v);
            fPrevious = u;
        }
    }
}

void TimeColumnSplitter::OpenSegment(int iRow, float& rfPrevious)
{
    mStarts.push_back(iRow);
    mTimes.emplace_back();
    mValues.emplace_back();
    // Forgetting the previous time keeps the first time of the new segment from being compared
    // with the old segment.
    rfPrevious = kLowest;
}

bool EqualWithinFloatPrecision(float x, float y)
{
    const double dMax = std::max(std::fabs(static_cast<double>(x)), std::fabs(static_cast<double>(y)));
    int e = 0;
    // frexp writes dMax as a fraction in [0.5, 1) times 2^e, so the tolerance grows with the
    // magnitude; for dMax = 1, e is 1 and the tolerance 2^-22.
    std::frexp(dMax, &e);
    return std::fabs(static_cast<double>(x) - static_cast<double>(y)) <= std::ldexp(1.0, e - 23);
}

float TimeColumnSplitter::LaggedValue(int iRow, float fTime, double dLag, bool bQualitative) const
{
    if (fTime == kMis || mStarts.empty())
        return kMis;
    const auto itStart = std::upper_bound(mStarts.begin(), mStarts.end(), iRow);
    // Steps back from the first start after the row: with starts 1, 6, 10, row 7 gives index 1.
    const size_t k = itStart == mStarts.begin() ? 0 : static_cast<size_t>(itStart - mStarts.begin()) - 1;
    const std::vector<float>& times = mTimes[k];
    const std::vector<float>& values = mValues[k];
    if (times.empty())
        return kMis;
    const float fTarget = fTime - static_cast<float>(dLag);
    // One point cannot be interpolated, so only an exact hit on its time gives a value.
    if (times.size() == 1)
        return times[0] == fTarget ? values[0] : kMis;

    const size_t last = times.size() - 1;
    // p is the first point not before the target. The bisection relies on the constructor keeping
    // times non-decreasing within a segment. For times 1, 3, 6, 8 and target 4, p is 2 and the
    // bracket is 3 to 6.
    const size_t p = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), fTarget) - times.begin());
    size_t lo = 0, hi = 1;
    if (p >= last) {
        lo = last - 1;
        hi = last;
    } else if (p == 0) {
        lo = 0;
        hi = 1;
    } else if (times[p] == fTarget) {
        lo = p;
        hi = p + 1;
    } else {
        lo = p - 1;
        hi = p;
    }
    const float tLo = times[lo], tHi = times[hi];
    const float vLo = values[lo], vHi = values[hi];
    // Nothing from after the current observation is used.
    if (dLag >= 0.0 && tHi > fTime)
        return kMis;
    if (bQualitative) {
        if (fTarget < std::min(tLo, tHi) || fTarget > std::max(tLo, tHi))
            return kMis;
        const double dLo = std::fabs(static_cast<double>(fTarget) - tLo);
        const double dHi = std::fabs(static_cast<double>(tHi) - fTarget);
        return dLo < dHi ? vLo : vHi;
    }
    if (tLo == kMis || tHi == kMis || vLo == kMis || vHi == kMis) {
        if (EqualWithinFloatPrecision(tLo, fTarget))
            return vLo;
        if (EqualWithinFloatPrecision(tHi, fTarget))
            return vHi;
        return kMis;
    }
    // The end brackets are also chosen for targets outside the segment; this test rejects those,
    // so nothing is extrapolated.
    if ((fTarget > tLo && fTarget > tHi) || (fTarget < tLo && fTarget < tHi))
        return kMis;
    // Averaging avoids dividing by a zero or tiny time difference; values 10 and 14 give 12.
    if (tLo == tHi || EqualWithinFloatPrecision(tLo, tHi))
        return static_cast<float>((static_cast<double>(vLo) + vHi) / 2.0);
    // For times 2 and 6 with values 10 and 18, target 3 gives 0.25 * 8 + 10 = 12.
    return static_cast<float>((static_cast<double>(fTarget) - tLo) / (static_cast<double>(tHi) - tLo) *
                                  (static_cast<double>(vHi) - vLo) +
                              vLo);
}
