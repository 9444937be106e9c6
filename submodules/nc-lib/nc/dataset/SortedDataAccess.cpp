/*
 * Gives the merge an ordered view of one container's rows by their match keys. The constructor
 * resolves key identifiers to columns, loads the values if a data column is among them and sorts
 * row numbers, leaving the container itself untouched. GetVal turns a key of a container row into
 * a typed value, and the sort, the comparisons and the distances are all built on it. Callers of
 * the comparisons and distances pass sorted positions, which GetRow translates to container rows;
 * both count from 1.
 */
#include "nc/dataset/SortedDataAccess.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/DataVector.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvString.h"
#include "utl/Exception.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Marks a pair of rows without a usable distance. GetMaxStep relies on it being larger than the
// steps it collects.
constexpr double kNotComparable = DBL_MAX;
// Seconds of a date-time at or beyond the ends of the time scale.
constexpr double kEndOfTime = 9223372036854.775;

// A text is a number when the whole of it parses as one.
MatchKeyValue FromText(std::string text)
{
    // "12" becomes the number 12 and keeps its text, while "12a" and the empty text become texts
    // and so sort after the numbers.
    MatchKeyValue v;
    double d = 0.0;
    if (!text.empty() && DvString::ToDouble(text.c_str(), d)) {
        v.miKind = MatchKeyValue::Number;
        v.mdNumber = d;
    } else {
        v.miKind = MatchKeyValue::Text;
        v.mdNumber = 0.0;
    }
    v.mstrText = std::move(text);
    return v;
}

MatchKeyValue FromNumber(double d)
{
    MatchKeyValue v;
    v.mdNumber = d;
    return v;
}

// Seconds from 1970-01-01 00:00:00 to the value's date-time.
double SecondsSinceEpoch(const DateTimeVariableInfo& info, float fValue)
{
    // Negative infinity maps to the low end; positive infinity and not-a-date-time both map to the
    // high end, because the subtraction below needs an ordinary time. Half a second into
    // 1970-01-02 gives 86400.5.
    const boost::posix_time::ptime t = info.GetDateTime(fValue).GetTime();
    if (t.is_neg_infinity())
        return -kEndOfTime;
    if (t.is_special())
        return kEndOfTime;
    const boost::posix_time::ptime origin(boost::gregorian::date(1970, 1, 1));
    return static_cast<double>((t - origin).total_microseconds()) / 1000000.0;
}
} // namespace

int MatchKeyValue::Compare(const MatchKeyValue& a, const MatchKeyValue& b)
{
    // The kind decides before the content, so the number 5 precedes the text "abc" whatever their
    // values are.
    if (a.miKind != b.miKind)
        return a.miKind < b.miKind ? -1 : 1;
    if (a.miKind == Number) {
        if (a.mdNumber < b.mdNumber)
            return -1;
        return b.mdNumber < a.mdNumber ? 1 : 0;
    }
    const int c = a.mstrText.compare(b.mstrText);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The steps depend on each other: key columns are resolved first, then values and variable infos
// are loaded, and the sort comes last because its comparator calls GetVal, which reads all of
// them.
SortedDataAccess::SortedDataAccess(const NCDataContainerBase& container, bool bSideBySide,
                                   const std::vector<unsigned int>& keyColIDs, const bool& bCancel)
    : mpContainer(&container),
      mpCancel(&bCancel),
      mbSideBySide(bSideBySide),
      mdMaxStep(-DBL_MAX),
      mrKeyColIDs(keyColIDs)
{
    // The unique identifiers of the columns in ascending order with their positions.
    std::vector<std::pair<unsigned int, int>> columns;
    // Side by side, keys name variables and the rows to match are observations. Otherwise keys
    // name observations and the rows are variables.
    if (bSideBySide) {
        const NCIntegralVector<unsigned int, 0u> ids = container.GetVarIDs();
        for (int i = 1; i <= ids.Size(); ++i)
            columns.emplace_back(ids[i], i);
    } else {
        const ObservationInfoVector& obs = container.GetObservationInfoVector();
        for (int i = 1; i <= obs.Size(); ++i)
            columns.emplace_back(obs[i] ? obs[i]->GetUniqueID() : UNIQUEID_UNKNOWN, i);
    }
    std::sort(columns.begin(), columns.end());

    bool bHasDataKey = false;
    for (const unsigned int id : mrKeyColIDs) {
        if (id >= DataMergerOptions::kPositionKey) {
            // Position and series keys have no data column. The 0 keeps this vector aligned with
            // the key list, which GetVal indexes with the same k.
            mvecDataColumns.push_back(0);
            continue;
        }
        // Positions start at 1, so searching for the pair (id, 0) lands on the first column with
        // that identifier. With (7, 2) and (7, 5) present, key 7 resolves to column 2.
        const auto it = std::lower_bound(columns.begin(), columns.end(), std::make_pair(id, 0));
        if (it == columns.end() || it->first != id)
            throw Exception(ExceptionMessage("Incorrect match ID."));
        mvecDataColumns.push_back(it->second);
        bHasDataKey = true;
    }

    const int n = bSideBySide ? container.SizeObservations() : container.SizeVariables();
    mvecSortedRows.resize(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        mvecSortedRows[static_cast<size_t>(i)] = i + 1;
    CheckCancel();

    // Values are fetched only for data-column keys; position and series keys do without them. A
    // container that holds no full data itself gets them from the project's dataset of the same
    // number.
    if (bHasDataKey) {
        if (const auto* pFull = dynamic_cast<const NCFullDataContainerBase*>(&container)) {
            mKeyData = pFull->DoGetData(false, nullptr);
        } else {
            const auto pProject = container.GetProject();
            const auto pDataSet = pProject ? pProject->GetDataSet(container.GetNumber()) : nullptr;
            if (!pDataSet)
                throw NCError(ExceptionMessage("{1} is a number", "Dataset {1} does not exist.") %
                              container.GetNumber());
            mKeyData = pDataSet->DoGetData(false, nullptr);
        }
        // GetVal indexes the matrix with row and column numbers taken from the container, so both
        // sizes must agree. The column count is not compared when the matrix has no rows.
        if (mKeyData.SizeRows() != container.SizeObservations() ||
            (mKeyData.SizeRows() > 0 && mKeyData.SizeColumns() != container.SizeVariables()))
            throw NCError(ExceptionMessage("The values of dataset {1} do not match its variables and observations.") %
                          container.GetNumber());
        CheckCancel();
    }

    // The variable infos of data-column keys, looked up once.
    mvecKeyInfos.assign(mvecDataColumns.size(), nullptr);
    if (bSideBySide)
        for (size_t k = 0; k < mvecDataColumns.size(); ++k)
            if (mvecDataColumns[k] > 0)
                mvecKeyInfos[k] = container.GetVariableInfo(mvecDataColumns[k]);

    // With the position as first key the rows are already in order and no two are equal, so later
    // keys could not change anything. Otherwise the stable sort keeps container order among rows
    // with equal keys.
    if (!mrKeyColIDs.empty() && mrKeyColIDs.front() != DataMergerOptions::kPositionKey) {
        const int nKeys = NumKeys();
        std::stable_sort(mvecSortedRows.begin(), mvecSortedRows.end(), [&](int a, int b) {
            for (int k = 1; k <= nKeys; ++k) {
                // Checking inside the comparator lets a cancel interrupt a long sort; the
                // exception then leaves the constructor.
                CheckCancel();
                const int c = MatchKeyValue::Compare(GetVal(a, k), GetVal(b, k));
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    }
}

void SortedDataAccess::CheckCancel() const
{
    if (*mpCancel)
        throw CancelException();
}

// The identifier selects the source: kPositionKey itself gives the row number, kPositionKey + 2
// gives user ID series 2, and smaller identifiers give a data value. Both iRow and k must be in
// range.
MatchKeyValue SortedDataAccess::GetVal(int iRow, int k) const
{
    const unsigned int id = mrKeyColIDs[static_cast<size_t>(k - 1)];
    if (id == DataMergerOptions::kPositionKey)
        return FromNumber(iRow);
    if (id > DataMergerOptions::kPositionKey) {
        const int iSeries = static_cast<int>(id - DataMergerOptions::kPositionKey);
        const VarObsInfo* pInfo = nullptr;
        if (mbSideBySide)
            pInfo = mpContainer->GetObservationInfo(iRow);
        else
            pInfo = mpContainer->GetVariableInfo(iRow);
        return FromText(pInfo ? pInfo->GetUserID(iSeries) : std::string());
    }
    const int col = mvecDataColumns[static_cast<size_t>(k - 1)];
    float x = 0.0f;
    const VariableInfo* pInfo = nullptr;
    // The matrix has observations as rows and variables as columns, so the indices swap with the
    // orientation. In the second case each matched row is a variable and brings its own variable
    // info.
    if (mbSideBySide) {
        x = mKeyData[iRow][col];
        pInfo = mvecKeyInfos[static_cast<size_t>(k - 1)];
    } else {
        x = mKeyData[col][iRow];
        pInfo = mpContainer->GetVariableInfo(iRow);
    }
    if (pInfo) {
        if (const DateTimeVariableInfo* pTime = pInfo->AsDateTimeVariableInfo())
            return FromNumber(SecondsSinceEpoch(*pTime, x));
        if (const QualitativeVariableInfo* pQual = pInfo->AsQualitativeVariableInfo())
            return FromText(x == kMis ? std::string() : pQual->Decode(x));
    }
    // A missing plain value stays a number here and takes part in sorting; LastKeyDistance is what
    // refuses it.
    return FromNumber(x);
}

// All keys but the last must be equal before the last is measured. Rows (A, 10) and (A, 13) give
// 3, the reverse direction gives -3, and (A, 10) against (B, 13) is not comparable.
double SortedDataAccess::LastKeyDistance(int b, int d, const SortedDataAccess& other) const
{
    const int nKeys = NumKeys();
    if (nKeys == 0 || nKeys != other.NumKeys())
        return kNotComparable;
    const int x = GetRow(b);
    const int y = other.GetRow(d);
    for (int k = 1; k < nKeys; ++k)
        if (!(GetVal(x, k) == other.GetVal(y, k)))
            return kNotComparable;
    const MatchKeyValue u = GetVal(x, nKeys);
    const MatchKeyValue v = other.GetVal(y, nKeys);
    if (u.miKind != v.miKind)
        return kNotComparable;
    // Texts have no measurable distance, so they are either equal, at 0, or not comparable.
    if (u.miKind == MatchKeyValue::Text)
        return u.mstrText == v.mstrText ? 0.0 : kNotComparable;
    if (u.mdNumber == kMisDouble || v.mdNumber == kMisDouble)
        return kNotComparable;
    return v.mdNumber - u.mdNumber;
}

double SortedDataAccess::distance(int b, int d, const SortedDataAccess& other) const
{
    // Positions outside either view are allowed and answer "not comparable", which GetMaxStep uses
    // for the position before the first row.
    if (b < 1 || b > SizeRows() || d < 1 || d > other.SizeRows())
        return kNotComparable;
    return LastKeyDistance(b, d, other);
}

double SortedDataAccess::GetMaxStep() const
{
    std::lock_guard<std::mutex> lock(mMaxStepMutex);
    // -DBL_MAX means not yet computed. The lock covers the whole computation, so concurrent
    // callers wait for one result.
    if (mdMaxStep != -DBL_MAX)
        return mdMaxStep;
    NCDataVector<float> steps;
    const int n = SizeRows();
    for (int k = 1; k <= n; ++k) {
        // At k = 1 this asks for position 0 and is skipped, as are steps between rows whose
        // earlier keys differ.
        const double s = std::fabs(distance(k - 1, k, *this));
        if (s < kNotComparable)
            steps.push_back(static_cast<float>(s));
        // A cancel does not throw here; FLT_MAX is stored and later calls return it too.
        if (*mpCancel) {
            mdMaxStep = FLT_MAX;
            return mdMaxStep;
        }
    }
    const long double m = steps.GetMedian();
    long double q1 = 0, med = 0, q3 = 0;
    // The limit is three times the sum of the median step and three interquartile ranges. Median 2
    // with quartiles 1 and 3 gives (3 * 2 + 2) * 3 = 24. A single step of 4 takes the next branch
    // and gives 12.
    if (steps.Size() >= 2 && steps.GetInterquartiles(q1, med, q3) && q3 - q1 != kMisDouble && m != kMisDouble)
        mdMaxStep = static_cast<double>((3 * std::fabs(q3 - q1) + std::fabs(m)) * 3);
    else if (m != kMisDouble)
        mdMaxStep = static_cast<double>(3 * std::fabs(m));
    else
        mdMaxStep = FLT_MAX;
    return mdMaxStep;
}

// Unlike distance, this does not check the positions, so a and b must lie within their views.
int SortedDataAccess::keycompare(int a, int b, const SortedDataAccess& other, int k) const
{
    return MatchKeyValue::Compare(GetVal(GetRow(a), k), other.GetVal(other.GetRow(b), k));
}

int SortedDataAccess::rowcompare(int a, int b, const SortedDataAccess& other, int iMatchOption) const
{
    int nKeys = std::min(NumKeys(), other.NumKeys());
    // Nearest and forward matching judge the last key by distance, so it is left out here. With a
    // single key nothing remains to compare and the result is 0 for every pair.
    if (iMatchOption == DataMergerOptions::Nearest || iMatchOption == DataMergerOptions::Forward)
        --nKeys;
    for (int k = 1; k <= nKeys; ++k) {
        CheckCancel();
        const int c = keycompare(a, b, other, k);
        if (c != 0)
            return c;
    }
    return 0;
}
