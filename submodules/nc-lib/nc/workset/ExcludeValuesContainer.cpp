#include "nc/workset/ExcludeValuesContainer.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <utility>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(ExcludeStruct, 1, 2, "ES");
DV_USTREAMABLE_DEFINE_RECORD(ExcludeValuesContainer, 2, 2, "ExcludeValuesContainer");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;

bool IsMis(float f)
{
    return f == kMis;
}

// The 1-based position of the value in an ascending list, 0 when absent.
int PositionIn(const NCIntVector& list, int iValue)
{
    const int* b = list.begin();
    const int* e = list.end();
    const int* it = std::lower_bound(b, e, iValue);
    return it != e && *it == iValue ? static_cast<int>(it - b) + 1 : 0;
}
} // namespace

ExcludeStruct::ExcludeStruct() = default;
ExcludeStruct::~ExcludeStruct() = default;

ExcludeStruct::ExcludeStruct(const ColumnTerm* pTerm, float fHighLimit, float fLowLimit, float fPercHigh,
                             float fPercLow, float fNewHighVal, float fNewLowVal, Type eHighLimitType,
                             Type eLowLimitType, Type eHighNewValueType, Type eLowNewValueType,
                             const NCIntVector* pObservations, signed char iReadLimitsFromIDs, int iNumHighValues,
                             int iNumLowValues, std::set<std::string> phaseNames)
    : mfLowLimit(fLowLimit),
      mfHighLimit(fHighLimit),
      mfPercLow(fPercLow),
      mfPercHigh(fPercHigh),
      mfNewHighVal(fNewHighVal),
      mfNewLowVal(fNewLowVal),
      miReadLimitsFromIDs(iReadLimitsFromIDs),
      meHighLimitType(eHighLimitType),
      meLowLimitType(eLowLimitType),
      meHighNewValueType(eHighNewValueType),
      meLowNewValueType(eLowNewValueType),
      miNumLowValues(iNumLowValues),
      miNumHighValues(iNumHighValues),
      mPhaseNames(std::move(phaseNames))
{
    if (pTerm)
        mColumnTerm = *pTerm;
    SetObservations(pObservations);
}

ExcludeStruct::ExcludeStruct(const ExcludeStruct& o)
    : UStreamBase(o),
      mdExactTolerance(o.mdExactTolerance),
      mfLowLimit(o.mfLowLimit),
      mfHighLimit(o.mfHighLimit),
      mfPercLow(o.mfPercLow),
      mfPercHigh(o.mfPercHigh),
      mfNewHighVal(o.mfNewHighVal),
      mfNewLowVal(o.mfNewLowVal),
      mpObservations(o.mpObservations ? std::make_unique<NCIntVector>(*o.mpObservations) : nullptr),
      miReadLimitsFromIDs(o.miReadLimitsFromIDs),
      meHighLimitType(o.meHighLimitType),
      meLowLimitType(o.meLowLimitType),
      meHighNewValueType(o.meHighNewValueType),
      meLowNewValueType(o.meLowNewValueType),
      miNumLowValues(o.miNumLowValues),
      miNumHighValues(o.miNumHighValues),
      mColumnTerm(o.mColumnTerm),
      mPhaseNames(o.mPhaseNames)
{}

ExcludeStruct& ExcludeStruct::operator=(const ExcludeStruct& other)
{
    if (this != &other) {
        ExcludeStruct tmp(other);
        swap(tmp);
    }
    return *this;
}

void ExcludeStruct::swap(ExcludeStruct& o) noexcept
{
    std::swap(mdExactTolerance, o.mdExactTolerance);
    std::swap(mfLowLimit, o.mfLowLimit);
    std::swap(mfHighLimit, o.mfHighLimit);
    std::swap(mfPercLow, o.mfPercLow);
    std::swap(mfPercHigh, o.mfPercHigh);
    std::swap(mfNewHighVal, o.mfNewHighVal);
    std::swap(mfNewLowVal, o.mfNewLowVal);
    mpObservations.swap(o.mpObservations);
    std::swap(miReadLimitsFromIDs, o.miReadLimitsFromIDs);
    std::swap(meHighLimitType, o.meHighLimitType);
    std::swap(meLowLimitType, o.meLowLimitType);
    std::swap(meHighNewValueType, o.meHighNewValueType);
    std::swap(meLowNewValueType, o.meLowNewValueType);
    std::swap(miNumLowValues, o.miNumLowValues);
    std::swap(miNumHighValues, o.miNumHighValues);
    mColumnTerm.swap(o.mColumnTerm);
    mPhaseNames.swap(o.mPhaseNames);
}

void ExcludeStruct::SetObservations(const NCIntVector* pObservations)
{
    if (!pObservations) {
        mpObservations.reset();
        return;
    }
    if (mpObservations && mpObservations->GetBuffer() == pObservations->GetBuffer() &&
        mpObservations->Size() == pObservations->Size())
        return;
    mpObservations = std::make_unique<NCIntVector>(*pObservations);
}

// ---- ID series -------------------------------------------------------------------------

bool ExcludeStruct::GetLimitsFromID(const VariableInfo* pInfo, const NCVariables* pVariables)
{
    DV_PRECONDITION(pInfo && pVariables);
    // The series are those of the variables; a variable that holds fewer
    // identifiers than there are series reads the missing value there, as an
    // empty or non-numeric identifier does.
    const AliasAccess aliases(*pVariables);
    const int nSeries = aliases.SizeAliases();
    auto resolve = [&](float& rf) {
        const float f = rf;
        if (!(f >= 1.0f && f < static_cast<float>(nSeries) + 1.0f))
            throw NCError(
                ExceptionMessage("The identifier series {1} of a limit does not exist; the variables have {2} "
                                 "identifier series.") %
                static_cast<double>(f) % nSeries);
        rf = aliases.GetAliasAsFloat(static_cast<int>(f), *pInfo);
    };
    if (miReadLimitsFromIDs & 1)
        resolve(!IsMis(mfLowLimit) ? mfLowLimit : mfPercLow);
    if (miReadLimitsFromIDs & 2)
        resolve(!IsMis(mfHighLimit) ? mfHighLimit : mfPercHigh);
    if (miReadLimitsFromIDs & 4)
        resolve(mfNewLowVal);
    if (miReadLimitsFromIDs & 8)
        resolve(mfNewHighVal);
    miReadLimitsFromIDs = 0;
    return !IsMis(mfPercLow) || !IsMis(mfLowLimit) || !IsMis(mfPercHigh) || !IsMis(mfHighLimit);
}

// ---- order -------------------------------------------------------------------------------

bool ExcludeStruct::operator<(const ExcludeStruct& o) const
{
    if (mColumnTerm < o.mColumnTerm)
        return true;
    if (!(mColumnTerm == o.mColumnTerm))
        return false;
    if (miReadLimitsFromIDs != o.miReadLimitsFromIDs)
        return miReadLimitsFromIDs < o.miReadLimitsFromIDs;
    const Relation r = CompPointers(mpObservations.get(), o.mpObservations.get());
    if (r != Relation::Equal)
        return r == Relation::Less;
    const float a[] = {mfLowLimit, mfHighLimit, mfPercLow, mfPercHigh, mfNewHighVal, mfNewLowVal};
    const float b[] = {o.mfLowLimit, o.mfHighLimit, o.mfPercLow, o.mfPercHigh, o.mfNewHighVal, o.mfNewLowVal};
    for (int k = 0; k < 6; ++k)
        if (a[k] != b[k])
            return a[k] < b[k];
    const int ta[] = {meHighLimitType, meLowLimitType, meHighNewValueType, meLowNewValueType};
    const int tb[] = {o.meHighLimitType, o.meLowLimitType, o.meHighNewValueType, o.meLowNewValueType};
    for (int k = 0; k < 4; ++k)
        if (ta[k] != tb[k])
            return ta[k] < tb[k];
    return false;
}

bool ExcludeStruct::operator==(const ExcludeStruct& o) const
{
    return mColumnTerm == o.mColumnTerm &&
           CompPointers(mpObservations.get(), o.mpObservations.get()) == Relation::Equal &&
           miReadLimitsFromIDs == o.miReadLimitsFromIDs && mfLowLimit == o.mfLowLimit && mfHighLimit == o.mfHighLimit &&
           mfPercLow == o.mfPercLow && mfPercHigh == o.mfPercHigh && mfNewHighVal == o.mfNewHighVal &&
           mfNewLowVal == o.mfNewLowVal && meHighLimitType == o.meHighLimitType && meLowLimitType == o.meLowLimitType &&
           meHighNewValueType == o.meHighNewValueType && meLowNewValueType == o.meLowNewValueType;
}

// ---- trimming ----------------------------------------------------------------------------

bool ExcludeStruct::IsExact(float fValue, float fLimit) const
{
    const double v = fValue;
    const double l = fLimit;
    const double big = std::fabs(l) > std::fabs(v) ? l : v;
    int e = 0;
    std::frexp(big, &e);
    const double tol = std::ldexp(mdExactTolerance, e);
    const double d = l - v;
    return -tol <= d && d <= tol;
}

bool ExcludeStruct::TrimValue(float& rfValue, float& rfLastGood, int iObsIndex, bool& rbExcluded,
                              const ObservationInfo& info, const NCObservations& observations) const
{
    rbExcluded = false;
    if (mfLowLimit == 0.0f && mfHighLimit == 0.0f)
        return false;
    if (!mPhaseNames.empty() && !mPhaseNames.count(observations.GetPhaseName(info)))
        return false;

    auto act = [&](Type eType, float fNew) {
        switch (eType) {
        case Missing:
            rfValue = kMis;
            break;
        case Value:
            rfValue = fNew;
            break;
        case LastGood:
            rfValue = rfLastGood;
            break;
        case Exclude:
            rbExcluded = true;
            rfValue = kMis;
            break;
        default:
            break;
        }
        return true;
    };
    auto keep = [&] {
        if (!IsMis(rfValue))
            rfLastGood = rfValue;
        return false;
    };
    const bool bListed = !mpObservations || PositionIn(*mpObservations, iObsIndex) > 0;

    if (meHighLimitType == ObsNumber) {
        const int pos = mpObservations ? PositionIn(*mpObservations, iObsIndex) : iObsIndex;
        if (pos <= 0)
            return false;
        const float p = static_cast<float>(pos);
        if (meHighNewValueType == DoNothing) {
            if (meLowNewValueType == DoNothing || p < mfLowLimit)
                return keep();
            return act(meLowNewValueType, mfNewLowVal);
        }
        if (meLowNewValueType == DoNothing)
            return p <= mfHighLimit ? act(meHighNewValueType, mfNewHighVal) : keep();
        return (mfLowLimit <= p && p <= mfHighLimit) ? act(meHighNewValueType, mfNewHighVal) : keep();
    }

    const bool bMis = IsMis(rfValue);
    if (bMis && (meLowLimitType == Missing || (meLowLimitType == FindExact && IsMis(mfLowLimit))) &&
        meLowNewValueType != DoNothing)
        return act(meLowNewValueType, mfNewLowVal);
    if (bMis && (meHighLimitType == Missing || (meHighLimitType == FindExact && IsMis(mfHighLimit))) &&
        meHighNewValueType != DoNothing)
        return act(meHighNewValueType, mfNewHighVal);
    if (meLowLimitType == FindExact && meLowNewValueType != DoNothing && IsExact(rfValue, mfLowLimit))
        return act(meLowNewValueType, mfNewLowVal);
    if (meHighLimitType == FindExact && meHighNewValueType != DoNothing && IsExact(rfValue, mfHighLimit))
        return act(meHighNewValueType, mfNewHighVal);

    const bool bHighRule = meHighLimitType == Value && !IsMis(mfHighLimit);
    if (meLowLimitType == Value && !IsMis(mfLowLimit)) {
        if (bMis)
            return false;
        if (rfValue < mfLowLimit) {
            if (meLowNewValueType == DoNothing)
                return keep();
            if (!bListed)
                return false;
            return act(meLowNewValueType, mfNewLowVal);
        }
        if (!bHighRule)
            return keep();
    }
    if (bHighRule) {
        if (bMis)
            return false;
        if (rfValue <= mfHighLimit)
            return keep();
        if (meHighNewValueType == DoNothing)
            return keep();
        if (!bListed)
            return false;
        return act(meHighNewValueType, mfNewHighVal);
    }
    return keep();
}

void ExcludeStruct::TransformObsVectorByDSAndWSIndex(const NCIntVector* pMap, bool bToDataset)
{
    if (!pMap || !mpObservations)
        return;
    const NCIntVector& map = *pMap;
    NCIntVector out;
    if (bToDataset) {
        out = NCIntVector(mpObservations->Size(), 0);
        for (int k = 1; k <= mpObservations->Size(); ++k) {
            const int i = (*mpObservations)[k];
            if (i < 1 || i > map.Size())
                throw NCError(ExceptionMessage("The observation {1} of an exclusion rule is not among the {2} "
                                               "observations of the workset.") %
                              i % map.Size());
            out(k) = map[i];
        }
    } else {
        std::vector<int> kept;
        int m = 1;
        for (const int i : *mpObservations) {
            while (m <= map.Size() && map[m] < i)
                ++m;
            if (m > map.Size())
                break;
            if (map[m] == i)
                kept.push_back(m);
        }
        out = NCIntVector(static_cast<int>(kept.size()), 0);
        for (size_t k = 0; k < kept.size(); ++k)
            out(static_cast<int>(k + 1)) = kept[k];
    }
    *mpObservations = out;
}

// ---- limits from data ------------------------------------------------------------------

void SortDescendingMissingLast(NCFloatVector& rValues, NCIntVector& rIndex)
{
    const int n = rValues.Size();
    std::vector<std::pair<float, int>> v;
    v.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        v.emplace_back(rValues[i], i);
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        const bool am = IsMis(a.first), bm = IsMis(b.first);
        if (am != bm)
            return bm;
        return !am && a.first > b.first;
    });
    rIndex = NCIntVector(n, 0);
    for (int i = 1; i <= n; ++i) {
        rValues(i, v[static_cast<size_t>(i - 1)].first);
        rIndex(i) = v[static_cast<size_t>(i - 1)].second;
    }
}

void ExcludeStruct::ResetLimits(const NCFloatVector& values)
{
    float lo = kMis, hi = kMis;
    for (int i = 1; i <= values.Size(); ++i) {
        const float v = values[i];
        if (IsMis(v))
            continue;
        if (IsMis(lo) || v < lo)
            lo = v;
        if (IsMis(hi) || v > hi)
            hi = v;
    }
    mfLowLimit = lo;
    mfHighLimit = hi;
    mfPercLow = 0.0f;
    mfPercHigh = 100.0f;
}

namespace
{
// The percentile position u of p percent of n values.
int PercentilePosition(int n, float p)
{
    const float np = static_cast<float>(n) * p / 100.0f;
    const double u = std::ceil(static_cast<double>(np) - 0.5);
    return std::clamp(static_cast<int>(u), 0, n);
}

// d[k] of the descending non-missing values (1-based).
float D(const NCFloatVector& d, int k)
{
    return d[k];
}

float ValueFromBelow(const NCFloatVector& d, int n, int u)
{
    if (u == n)
        return D(d, 1);
    if (u == 0)
        return D(d, n);
    return (D(d, n - u) + D(d, n - u + 1)) / 2.0f;
}

float ValueFromAbove(const NCFloatVector& d, int n, int u)
{
    if (u >= n)
        return D(d, u > n ? n : u);
    if (u == 0)
        return D(d, 1);
    return (D(d, u) + D(d, u + 1)) / 2.0f;
}

float Clamp100(float p)
{
    return std::clamp(p, 0.0f, 100.0f);
}
} // namespace

int ExcludeStruct::ReCalculateLimits(NCFloatVector& values, Component eComponent, bool& rbSorted,
                                     NCIntVector* pSortedIndex, bool bUseAllObservations)
{
    DV_PRECONDITION(pSortedIndex);
    DV_PRECONDITION(miReadLimitsFromIDs == 0);
    NCFloatVector chosen;
    const NCFloatVector* pData = &values;
    if (!bUseAllObservations && mpObservations && mpObservations->Size() != values.Size()) {
        std::vector<float> picked;
        if (!rbSorted) {
            for (const int i : *mpObservations) {
                if (i < 1 || i > values.Size())
                    throw NCError(ExceptionMessage("The observation {1} of an exclusion rule is not among the {2} "
                                                   "values.") %
                                  i % values.Size());
                picked.push_back(values[i]);
            }
        } else {
            for (int k = 1; k <= pSortedIndex->Size() && k <= values.Size(); ++k)
                if (PositionIn(*mpObservations, (*pSortedIndex)[k]) > 0)
                    picked.push_back(values[k]);
        }
        chosen = NCFloatVector(static_cast<int>(picked.size()));
        for (size_t k = 0; k < picked.size(); ++k)
            chosen(static_cast<int>(k + 1), picked[k]);
        NCIntVector ignored;
        SortDescendingMissingLast(chosen, ignored);
        pData = &chosen;
    } else if (!rbSorted) {
        SortDescendingMissingLast(values, *pSortedIndex);
        rbSorted = true;
    }
    const NCFloatVector& d = *pData;
    const int m = d.Size();
    int n = 0;
    for (int i = 1; i <= m; ++i)
        n += IsMis(d[i]) ? 0 : 1;
    if (m == 0 || n <= 0)
        return 0;

    switch (eComponent) {
    case LowLimit: {
        if (IsMis(mfPercLow) || mfPercLow < 0.0f)
            mfPercLow = 0.0f;
        else if (mfPercLow > 100.0f)
            mfPercLow = 100.0f;
        meLowLimitType = Value;
        const int u = PercentilePosition(n, mfPercLow);
        mfLowLimit = ValueFromBelow(d, n, u);
        return u;
    }
    case HighLimit: {
        if (IsMis(mfPercHigh) || mfPercHigh > 100.0f)
            mfPercHigh = 100.0f;
        else if (mfPercHigh < 0.0f)
            mfPercHigh = 0.0f;
        meHighLimitType = Value;
        const int u = PercentilePosition(n, 100.0f - mfPercHigh);
        mfHighLimit = ValueFromAbove(d, n, u);
        return u;
    }
    case PercLow: {
        if (IsMis(mfLowLimit) || meHighLimitType == ObsNumber) {
            mfPercLow = 0.0f;
            return 0;
        }
        int b = 0;
        for (int i = 1; i <= n; ++i)
            b += d[i] < mfLowLimit ? 1 : 0;
        const float h = b >= 1 ? 0.5f : 0.0f;
        mfPercLow = Clamp100((static_cast<float>(b) + h) / static_cast<float>(n) * 100.0f);
        return b;
    }
    case PercHigh: {
        if (IsMis(mfHighLimit)) {
            mfPercHigh = 100.0f;
            return 0;
        }
        if (meHighLimitType == ObsNumber) {
            mfPercHigh = static_cast<float>(
                (std::floor(static_cast<double>(mfHighLimit)) - std::ceil(static_cast<double>(mfLowLimit))) / n *
                100.0);
            return 0;
        }
        int k = 0;
        for (int i = 1; i <= n; ++i)
            k += d[i] > mfHighLimit ? 1 : 0;
        const float h = k >= 1 ? 0.5f : 0.0f;
        mfPercHigh = Clamp100(100.0f - (static_cast<float>(k) + h) / static_cast<float>(n) * 100.0f);
        return k;
    }
    case NewLowVal:
    case NewHighVal: {
        const bool bLow = eComponent == NewLowVal;
        Type& eType = bLow ? meLowNewValueType : meHighNewValueType;
        float& fNew = bLow ? mfNewLowVal : mfNewHighVal;
        const float fLimit = bLow ? mfLowLimit : mfHighLimit;
        if (eType == DoNothing)
            return 0;
        int result = 0;
        if (eType == Percent) {
            if (IsMis(fLimit)) {
                fNew = kMis;
            } else if (!IsMis(fNew)) {
                const float p = Clamp100(fNew);
                if (bLow) {
                    result = PercentilePosition(n, p);
                    fNew = ValueFromBelow(d, n, result);
                } else {
                    result = PercentilePosition(n, 100.0f - p);
                    fNew = ValueFromAbove(d, n, result);
                }
            }
        } else if (IsMis(fLimit)) {
            fNew = kMis;
        }
        eType = Value;
        return result;
    }
    }
    return 0;
}

void ExcludeStruct::CalculateValuesFromStdDevs(NCFloatVector& values, bool& rbSorted, NCIntVector* pSortedIndex)
{
    DV_PRECONDITION(pSortedIndex);
    DV_PRECONDITION(miReadLimitsFromIDs == 0);
    const int m = values.Size();
    const int n = m - values.GetNumMisVal();
    if (m == 0 || n <= 0)
        return;
    const bool bAny = meHighLimitType == StdDev || meLowLimitType == StdDev || meHighNewValueType == StdDev ||
                      meLowNewValueType == StdDev;
    if (!rbSorted && bAny) {
        SortDescendingMissingLast(values, *pSortedIndex);
        rbSorted = true;
    }
    const long double mean = values.GetMean();
    long double s = kMisDouble;
    if (n < 5) {
        if (n >= 2 && mean != kMisDouble) {
            long double ss = 0;
            for (int i = 1; i <= m; ++i)
                if (!IsMis(values[i]))
                    ss += (values[i] - mean) * (values[i] - mean);
            s = std::sqrt(ss / (n - 1));
        }
    } else {
        // Robust spread of the sorted values (rbSorted holds here unless no
        // side uses standard deviations, when s is not used).
        NCFloatVector sortedCopy;
        const NCFloatVector* pd = &values;
        if (!rbSorted) {
            sortedCopy = values;
            NCIntVector ignored;
            SortDescendingMissingLast(sortedCopy, ignored);
            pd = &sortedCopy;
        }
        const NCFloatVector& d = *pd;
        const int q = n / 4;
        if (n % 4 == 2 || n % 4 == 3)
            s = static_cast<double>(d[q] - d[n - q + 1]) / 1.075;
        else
            s = static_cast<double>((d[q] + d[q + 1]) - (d[n - q] + d[n - q + 1])) / 2.15;
    }
    // Without a spread, a side in standard deviations cannot be placed: it
    // becomes missing rather than mean - 99 x.
    auto place = [&](Type& eType, float& f) {
        if (eType != StdDev)
            return;
        if (!IsMis(f))
            f = s == kMisDouble ? kMis : static_cast<float>(mean + s * static_cast<long double>(f));
        eType = Value;
    };
    place(meHighLimitType, mfHighLimit);
    place(meLowLimitType, mfLowLimit);
    place(meHighNewValueType, mfNewHighVal);
    place(meLowNewValueType, mfNewLowVal);
    ReCalculateLimits(values, PercLow, rbSorted, pSortedIndex, false);
    ReCalculateLimits(values, PercHigh, rbSorted, pSortedIndex, false);
}

// ---- stream ------------------------------------------------------------------------------

bool ExcludeStruct::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 16);
    WriteToStreamDir(mfLowLimit, dir, 0);
    WriteToStreamDir(mfHighLimit, dir, 1);
    WriteToStreamDir(mfPercLow, dir, 2);
    WriteToStreamDir(mfPercHigh, dir, 3);
    WriteToStreamDir(mfNewHighVal, dir, 4);
    WriteToStreamDir(mfNewLowVal, dir, 5);
    WriteToStreamDir(static_cast<std::uint16_t>(meHighLimitType), dir, 6);
    WriteToStreamDir(static_cast<std::uint16_t>(meLowLimitType), dir, 7);
    WriteToStreamDir(static_cast<std::uint16_t>(meHighNewValueType), dir, 8);
    WriteToStreamDir(static_cast<std::uint16_t>(meLowNewValueType), dir, 9);
    if (mpObservations)
        WriteToStreamDir(*mpObservations, dir, 10);
    WriteToStreamDir(miReadLimitsFromIDs, dir, 11);
    WriteToStreamDir(mColumnTerm, dir, 12);
    WriteToStreamDir(miNumLowValues, dir, 13);
    WriteToStreamDir(miNumHighValues, dir, 14);
    WriteToStreamDir(mPhaseNames, dir, 15);
    dir.Close();
    return os.good();
}

bool ExcludeStruct::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    mpObservations.reset();
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mfLowLimit, dir, 0, true);
        ReadFromStreamDir(mfHighLimit, dir, 1, true);
        ReadFromStreamDir(mfPercLow, dir, 2, true);
        ReadFromStreamDir(mfPercHigh, dir, 3, true);
        ReadFromStreamDir(mfNewHighVal, dir, 4, true);
        ReadFromStreamDir(mfNewLowVal, dir, 5, true);
        Type* types[] = {&meHighLimitType, &meLowLimitType, &meHighNewValueType, &meLowNewValueType};
        for (std::uint16_t k = 0; k < 4; ++k) {
            std::uint16_t t = 0;
            ReadFromStreamDir(t, dir, static_cast<std::uint16_t>(6 + k), true);
            if (!IsValidType(t))
                throw NCError(ExceptionMessage("A stored exclusion rule has the unknown type {1}.") %
                              static_cast<int>(t));
            *types[k] = static_cast<Type>(t);
        }
        if (dir.GetInput(10)) {
            auto p = std::make_unique<NCIntVector>();
            ReadFromStreamDir(*p, dir, 10, true);
            for (int k = 1; k <= p->Size(); ++k)
                if ((*p)[k] < 1 || (k > 1 && (*p)[k] <= (*p)[k - 1]))
                    throw NCError(ExceptionMessage("A stored exclusion rule lists the observation index {1} out of "
                                                   "order.") %
                                  (*p)[k]);
            mpObservations = std::move(p);
        }
        ReadFromStreamDir(miReadLimitsFromIDs, dir, 11, true);
        ReadFromStreamDir(mColumnTerm, dir, 12, true);
        miNumLowValues = -1;
        miNumHighValues = -1;
        mPhaseNames.clear();
        if (dir.GetInput(13))
            ReadFromStreamDir(miNumLowValues, dir, 13, true);
        if (dir.GetInput(14))
            ReadFromStreamDir(miNumHighValues, dir, 14, true);
        if (dir.GetInput(15))
            ReadFromStreamDir(mPhaseNames, dir, 15, true);
        if (nStoredVersion == 1 && mfPercHigh >= 0.0f && mfPercHigh <= 100.0f)
            mfPercHigh = 100.0f - mfPercHigh;
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

// ---- maps ------------------------------------------------------------------------------------

VariableExcludeStructVecMap ToExcludeStructVecMap(const VariableToLimitsMap& limits)
{
    VariableExcludeStructVecMap out;
    for (const auto& [id, rule] : limits)
        out[id].push_back(rule);
    return out;
}

// ---- container -------------------------------------------------------------------------------

ExcludeValuesContainer::ExcludeValuesContainer() = default;
ExcludeValuesContainer::~ExcludeValuesContainer() = default;

ExcludeValuesContainer::ExcludeValuesContainer(const ExcludeValuesContainer& other) : UStreamBase(other)
{
    Concat(other);
}

ExcludeValuesContainer& ExcludeValuesContainer::operator=(const ExcludeValuesContainer& other)
{
    if (this != &other) {
        ExcludeValuesContainer tmp(other);
        swap(tmp);
    }
    return *this;
}

void ExcludeValuesContainer::swap(ExcludeValuesContainer& other) noexcept
{
    mpExcludeVector.swap(other.mpExcludeVector);
}

const ExcludeStruct& ExcludeValuesContainer::operator[](int ix) const
{
    DV_PRECONDITION(ix >= 1 && ix <= Size());
    return *mpExcludeVector[static_cast<size_t>(ix - 1)];
}

void ExcludeValuesContainer::AppendExcludedValues(const ExcludeStruct& rule)
{
    const auto H = rule.meHighNewValueType;
    const auto L = rule.meLowNewValueType;
    const bool bWhole =
        (H == ExcludeStruct::Exclude && (L == ExcludeStruct::Exclude || L == ExcludeStruct::DoNothing)) ||
        H == ExcludeStruct::DoNothing || (H != ExcludeStruct::Exclude && L != ExcludeStruct::Exclude);
    if (bWhole) {
        mpExcludeVector.push_back(std::make_unique<ExcludeStruct>(rule));
        return;
    }
    ExcludeStruct low(rule);
    low.meHighNewValueType = ExcludeStruct::DoNothing;
    ExcludeStruct high(rule);
    high.meLowNewValueType = ExcludeStruct::DoNothing;
    AppendExcludedValues(low);
    AppendExcludedValues(high);
}

void ExcludeValuesContainer::Concat(const ExcludeValuesContainer& other)
{
    const size_t n = other.mpExcludeVector.size(); // the other container may be this one
    for (size_t k = 0; k < n; ++k)
        AppendExcludedValues(ExcludeStruct(*other.mpExcludeVector[k]));
}

namespace
{
unsigned int FirstMother(const ColumnTerm& t)
{
    return t.GetMotherVariables() ? t.GetMother(1) : 0u;
}
} // namespace

template <class Pred>
const ExcludeStruct* ExcludeValuesContainer::FindFirst(const ColumnTerm* pTerm, Pred pred) const
{
    DV_PRECONDITION(pTerm);
    if (pTerm->GetTermOrder() > 1 || pTerm->HasLags())
        return nullptr;
    const unsigned int id = FirstMother(*pTerm);
    for (const auto& r : mpExcludeVector)
        if (FirstMother(r->mColumnTerm) == id && pred(*r))
            return r.get();
    return nullptr;
}

const ExcludeStruct* ExcludeValuesContainer::FindLimit(const ColumnTerm* pTerm) const
{
    return FindFirst(pTerm, [](const ExcludeStruct& r) { return r.IsLimitRule(); });
}

ExcludeStruct* ExcludeValuesContainer::FindLimit(const ColumnTerm* pTerm)
{
    return const_cast<ExcludeStruct*>(std::as_const(*this).FindLimit(pTerm));
}

const ExcludeStruct* ExcludeValuesContainer::FindExclude(const ColumnTerm* pTerm) const
{
    return FindFirst(pTerm, [](const ExcludeStruct& r) { return !r.IsLimitRule(); });
}

template <class Pred>
bool ExcludeValuesContainer::RemoveIf(const ColumnTerm* pTerm, Pred pred)
{
    DV_PRECONDITION(pTerm);
    const unsigned int id = FirstMother(*pTerm);
    bool bAny = false;
    for (size_t k = mpExcludeVector.size(); k-- > 0;) {
        const ExcludeStruct& r = *mpExcludeVector[k];
        if (FirstMother(r.mColumnTerm) == id && pred(r)) {
            mpExcludeVector.erase(mpExcludeVector.begin() + static_cast<std::ptrdiff_t>(k));
            bAny = true;
        }
    }
    return bAny;
}

bool ExcludeValuesContainer::RemoveAll(const ColumnTerm* pTerm)
{
    return RemoveIf(pTerm, [](const ExcludeStruct&) { return true; });
}

bool ExcludeValuesContainer::RemoveLimit(const ColumnTerm* pTerm)
{
    return RemoveIf(pTerm, [](const ExcludeStruct& r) { return r.IsLimitRule(); });
}

bool ExcludeValuesContainer::operator==(const ExcludeValuesContainer& o) const
{
    if (Size() != o.Size())
        return false;
    for (size_t k = 0; k < mpExcludeVector.size(); ++k)
        if (*mpExcludeVector[k] != *o.mpExcludeVector[k])
            return false;
    return true;
}

bool ExcludeValuesContainer::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    WriteToStreamDir(mpExcludeVector, dir, 0);
    dir.Close();
    return os.good();
}

bool ExcludeValuesContainer::UStreamableRead(std::istream& is, unsigned short)
{
    mpExcludeVector.clear();
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    std::vector<std::unique_ptr<ExcludeStruct>> rules;
    if (!ReadFromStreamDir(rules, dir, 0, false))
        return false;
    // An absent element stands for no rule: the container never holds one.
    for (auto& r : rules)
        if (r)
            mpExcludeVector.push_back(std::move(r));
    dir.Close();
    return is.good();
}
