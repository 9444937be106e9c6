// Merging a second dataset of the project into a dataset: the plain union
// (Merge) and the merge by keys (MergeEx).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <optional>
#include <set>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetMerge.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/SortedDataAccess.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

namespace
{
using MatchResult = DataMergerOptions::MatchResult;
using Entry = std::pair<int, MatchResult>;

using NCMissing::kMissing;

// Merges a second dataset into the first. Merge takes the plain union from a FullCompoundDataset;
// MergeEx runs a DatasetMerger, which matches rows (side by side) or columns (top/bottom), settles
// dependent models, builds the result in its own members, saves unmatched parts and only then
// overwrites the first dataset. Matching yields entries: a 1-based position in the first dataset
// with up to two positions and distances in the second, where a negative number means that side is
// absent. The free functions here compare, interpolate and recode values for both layouts.
bool IsAboutZero(double x)
{
    return floatcmp(x, 0.0, DatasetMerge::kEpsilon) == 0;
}

// A miRow2 of 0 counts as present: such an entry has a second side whose value reads as missing,
// which differs from a negative one, where nothing is written.
bool HasSecondSide(const Entry& e)
{
    return e.second.miRow1 >= 1 || e.second.miRow2 >= 0;
}

// Exactly one source row or column stands behind the entry. Only then can its identifiers be
// copied, as an interpolated entry has two possible sources.
bool IsSingleMatch(const Entry& e)
{
    return e.second.miRow1 >= 1 && e.second.miRow2 < 0;
}

// Tests for negative numbers, so a miRow1 of 0 does not count as lacking.
bool LacksSide(const Entry& e)
{
    return e.first < 0 || e.second.miRow1 < 0;
}

bool IsQualitative(const VariableInfo* p)
{
    return p && p->AsQualitativeVariableInfo();
}

// The series of b after its first entry that a (after its first entry) lacks.
std::vector<int> ExtraSeries(const std::vector<int>& a, const std::vector<int>& b)
{
    // Both lists skip their first entry, and the size check avoids stepping past the end of an
    // empty one. They are sorted because set_difference demands it: a = {1, 2} and b = {1, 5, 2,
    // 3} give {3, 5}.
    std::vector<int> x(a.size() > 1 ? a.begin() + 1 : a.end(), a.end());
    std::vector<int> y(b.size() > 1 ? b.begin() + 1 : b.end(), b.end());
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    std::vector<int> out;
    std::set_difference(y.begin(), y.end(), x.begin(), x.end(), std::back_inserter(out));
    return out;
}

// The last identifier-series key of the source, from series minSeries on,
// that the first dataset also uses; -1 when there is none.
int LastKeptSeries(const std::vector<unsigned int>& sourceKeys, const std::vector<int>& used, int minSeries)
{
    int s = -1;
    for (const unsigned int code : sourceKeys)
        if (code >= DataMergerOptions::kPositionKey + static_cast<unsigned int>(minSeries)) {
            // A key code at or above kPositionKey + minSeries stands for an identifier series, so
            // kPositionKey + 5 gives series 5. A later hit replaces an earlier one: the result is
            // the last in key order, not the highest.
            const int series = static_cast<int>(code - DataMergerOptions::kPositionKey);
            if (std::find(used.begin(), used.end(), series) != used.end())
                s = series;
        }
    return s;
}

// An empty order also counts as identity; top/bottom merging relies on this when no batch order
// was computed.
bool IsIdentity(const std::vector<int>& order)
{
    for (size_t k = 0; k < order.size(); ++k)
        if (order[k] != static_cast<int>(k + 1))
            return false;
    return true;
}

// The project's summary of a dataset, or the dataset itself.
const NCDataContainerBase& SummaryOf(const DatasetProjectServices& project, const NCDataSet& ds,
                                     std::shared_ptr<const NCDataContainerBase>& rHold)
{
    // rHold owns the summary that the returned reference may point into, so the caller must keep
    // it alive as long as the reference is used. A summary carrying another number is ignored in
    // favour of the dataset itself.
    rHold = project.GetDataSetInfo(ds.GetNumber());
    if (rHold && rHold->GetNumber() == ds.GetNumber())
        return *rHold;
    return ds;
}

// A number is taken if either the summary or the dataset itself is known to the project.
bool DataSetExists(const DatasetProjectServices& project, int n)
{
    const auto pInfo = project.GetDataSetInfo(n);
    return (pInfo && pInfo->GetNumber() == n) || project.GetDataSet(n) != nullptr;
}

// A dataset number above every number the project uses and above after.
int NextFreeDataSetNumber(const DatasetProjectServices& project, int after)
{
    // With after = 3 and datasets 1, 2 and 7, the search starts at 8 and goes on to 9 if 8 turns
    // out to exist.
    int n = after;
    const int count = project.GetNumDataSets();
    for (int k = 1; k <= count; ++k)
        n = std::max(n, project.GetDataSetNumber(k));
    ++n;
    while (DataSetExists(project, n))
        ++n;
    return n;
}
} // namespace

int floatcmp(double a, double b, double epsilon)
{
    const double larger = std::fabs(b) >= std::fabs(a) ? b : a;
    int e = 0;
    (void)std::frexp(larger, &e);
    const double delta = std::ldexp(epsilon, e);
    const double diff = a - b;
    if (diff > delta)
        return 1;
    if (diff < -delta)
        return -1;
    return 0;
}

// Compares batches by name. The answer is false outside batch projects or when either dataset has
// no batch information, and the merge then does no batch reordering.
bool HasCommonBatches(const NCDataSet& first, const NCDataSet& second)
{
    const auto pProject = first.GetProject();
    if (!pProject || !pProject->IsBatch())
        return false;
    const auto pFirst = first.GetBatchInfoVector();
    const auto pSecond = second.GetBatchInfoVector();
    if (!pFirst || !pSecond)
        return false;
    std::vector<std::string> names;
    for (const auto& b : pFirst->mvecBatches)
        if (b)
            names.push_back(b->GetName());
    // binary_search below needs sorted names.
    std::sort(names.begin(), names.end());
    for (const auto& b : pSecond->mvecBatches)
        if (b && std::binary_search(names.begin(), names.end(), b->GetName()))
            return true;
    return false;
}

namespace DatasetMerge
{
std::vector<int> SortedUnion(std::vector<int> a, std::vector<int> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<int> out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    // set_union keeps duplicates that occur within one input: {1, 1, 2} and {3} give {1, 1, 2, 3},
    // which becomes {1, 2, 3} here.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Gives the value at distance 0 from the points (distance1, a1) and (distance2, a2). Without a
// second row it is simply a1, or missing if there is no first row either.
float MergedValue(const MatchResult& m, float a1, float a2, bool bQualitative, bool bCheckSecondDistance)
{
    if (m.miRow2 < 0)
        return m.miRow1 >= 1 ? a1 : kMissing;
    // DBL_MAX as a distance rules out any value. The second distance is tested only on request,
    // which SecondValue makes for side-by-side merges.
    if (std::fabs(m.mdDistance1) == DBL_MAX || (bCheckSecondDistance && std::fabs(m.mdDistance2) == DBL_MAX))
        return kMissing;
    // Everything from here on in single precision, the distances included.
    const float d1 = static_cast<float>(m.mdDistance1);
    const float d2 = static_cast<float>(m.mdDistance2);
    // Category codes cannot be averaged, so the nearer source wins; at equal distance it is a2.
    if (bQualitative)
        return std::fabs(d1) < std::fabs(d2) ? a1 : a2;
    const float w1 = a1;
    const float w2 = a2;
    // With a missing value or distance there is nothing to interpolate, but a source at distance
    // zero still supplies its own value, even if that is missing.
    if (w1 == kMissing || w2 == kMissing || d1 == kMissing || d2 == kMissing) {
        if (IsAboutZero(d1))
            return w1;
        if (IsAboutZero(d2))
            return w2;
        return kMissing;
    }
    // Both sources lie on the same side of the target; the value would be extrapolated, so it is
    // missing instead.
    if ((d1 < 0.0f && d2 < 0.0f) || (d1 > 0.0f && d2 > 0.0f))
        return kMissing;
    // Equal distances would make the divisor below zero, so the mean is used: 10 and 20 give 15.
    if (d1 == d2 || floatcmp(d2, d1, kEpsilon) == 0)
        return (w2 + w1) * 0.5f;
    // Linear interpolation: d1 = -1, d2 = 3, a1 = 10 and a2 = 20 give 10 * (1 / 4) + 10 = 12.5.
    return (w2 - w1) * ((0.0f - d1) / (d2 - d1)) + w1;
}

// Carries a stored number from the encoding of one variable to that of another. Numbers pass
// unchanged within one variable or between two quantitative ones, date and time variables convert
// through the date itself, and other pairs go through the decoded text.
float RecodeValue(float x, const VariableInfo* pFrom, const VariableInfo* pTo, DatasetProjectServices& project)
{
    if (!pFrom || !pTo || pFrom == pTo || (pFrom->AsQuantitativeVariableInfo() && pTo->AsQuantitativeVariableInfo()))
        return x;
    if (x == kMissing)
        return kMissing;
    const DateTimeVariableInfo* pFromTime = pFrom->AsDateTimeVariableInfo();
    const DateTimeVariableInfo* pToTime = pTo->AsDateTimeVariableInfo();
    if (pFromTime && pToTime)
        return static_cast<float>(pToTime->EncodeDateTime(pFromTime->GetDateTime(x)));
    const std::string text = pFrom->Decode(x);
    float y = pTo->Encode(text);
    // A category the target does not know is added to its settings and encoded again. This changes
    // a variable of the project, so the function may run only after the user has accepted the
    // merge.
    if (pFrom->AsQualitativeVariableInfo() && pTo->AsQualitativeVariableInfo() &&
        (y == kMissing || y == kUnencodableValue) && !text.empty()) {
        NCVariables& variables = project.GetVariables();
        // pTo is const, so the changeable object is looked up again by its identifier.
        if (auto* pTarget = dynamic_cast<QualitativeVariableInfo*>(variables.GetInfo(pTo->GetUniqueID()))) {
            pTarget->AppendSetting(text);
            variables.SetIsDirty(true);
            y = pTarget->Encode(text);
        }
    }
    // Callers store the result in the matrix, so the marker for unencodable text is turned into a
    // missing value.
    return y == kUnencodableValue ? kMissing : y;
}
} // namespace DatasetMerge

// The work of one MergeEx call. Everything that changes the project or the
// datasets happens after the user has accepted the deletion of dependent
// models, so that a declined merge leaves the project as it was.
class DatasetMerger
{
public:
    // Keeps references to both datasets and the options, which must outlive the merger. The
    // project is held by shared pointer, so it stays alive throughout the merge.
    DatasetMerger(NCDataSet& first, const NCDataSet& second, const DataMergerOptions& options)
        : mFirst(first), mSecond(second), mOptions(options), mpProject(first.GetProject())
    {
        if (!mpProject)
            throw NCError(ExceptionMessage("The project of the dataset no longer exists."));
        if (second.GetProject() != mpProject)
            throw NCError(ExceptionMessage("Only datasets of the same project can be merged."));
    }

    // False when the user declined deleting the dependent models.
    bool Run();

private:
    void Prepare();
    void PrepareSideBySide();
    void PrepareTopBottom();
    bool AskForModels();
    void BuildSideBySide();
    void BuildTopBottom();
    void SaveUnmatched();
    void Commit();

    const ObservationInfo* AdoptObservation(const ObservationInfo* pInfo);
    unsigned int AdoptVariable(unsigned int uID, bool bKey);
    // The merged value of source row/column q for an entry (a(j) read at j).
    float SecondValue(const MatchResult& m, int q, bool bQualitative) const;
    bool SameBoundaries(const ObservationInfo* a, const ObservationInfo* b) const;

    NCDataSet& mFirst;
    const NCDataSet& mSecond;
    const DataMergerOptions& mOptions;
    std::shared_ptr<DatasetProjectServices> mpProject;
    bool mbCancel = false;
    bool mbSideBySide = true;

    // One entry per result row when merging side by side, per result column when merging
    // top/bottom.
    DataMergerOptions::MatchVector mEntries;
    // Positions of the same key in the first and the second dataset, both counted from 1: columns
    // side by side, rows top/bottom.
    std::vector<std::pair<int, int>> mKeyPairs;
    // Positions in the second dataset left out of the result; columns or rows, as in mKeyPairs.
    std::set<int> mDropped;
    std::set<int> mKeys;
    // Identifier series that only the second dataset uses; matched partners fill their empty names
    // from them.
    std::vector<int> mExtraSeries;
    // Series whose names must agree between two rows before values are carried from one to the
    // next.
    std::vector<int> mBoundarySeries;
    std::vector<int> mBatchOrder; // top/bottom: order of the result rows
    // True when the result rows differ from the rows of the first dataset in number or order.
    bool mbObsChanged = false;
    // Variables of the first dataset that a top/bottom intersection drops.
    NCIntegralVector<unsigned int, 0u> mLostVariables;

    NCDataMatrix<float> mFirstData;
    NCDataMatrix<float> mSecondData;
    // Filled from index 0, so variable c is at c - 1, unlike the matrices and identifier vectors.
    std::vector<const VariableInfo*> mFirstVars;
    std::vector<const VariableInfo*> mSecondVars;

    // The result.
    ObservationInfoVector mObs;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    NCDataMatrix<float> mData;
    // Stays -1 unless a build step adds an identifier series.
    int miNewSeries = -1;
    std::string mstrSummary;

    // These sets and indexes are filled on first use and then reused. They describe the first
    // dataset and the project before the commit.
    std::optional<std::set<unsigned int>> mFirstObsIDs;
    std::optional<std::set<unsigned int>> mFirstVarIDs;
    std::optional<InfosByUserID> mObsIndex;
    std::optional<InfosByUserID> mVarIndex;
};

bool DatasetMerger::Run()
{
    Prepare();
    // Held until Run returns: the build steps add variables and observations to the project to
    // which the first dataset refers only after Commit.
    const auto pBlocker = mpProject->GetPurgeVarObsBlocker();
    if (!AskForModels())
        return false;
    if (mbSideBySide)
        BuildSideBySide();
    else
        BuildTopBottom();
    SaveUnmatched();
    Commit();
    return true;
}

// Reads and checks everything the merge needs and stores it in members, without changing either
// dataset. Both data matrices are copied, so the build steps work from the values as they were.
void DatasetMerger::Prepare()
{
    mbSideBySide = mOptions.mbSideBySide;
    const auto views = mOptions.GetDataAccess(mFirst, mSecond, mbCancel);
    mOptions.Validate(mFirst, mSecond);
    if (mOptions.miJoinType < DataMergerOptions::Intersection || mOptions.miJoinType > DataMergerOptions::LeftJoin ||
        mOptions.miMatchOption < DataMergerOptions::Exact || mOptions.miMatchOption > DataMergerOptions::Interpolated)
        throw Exception(ExceptionMessage("Incorrect match settings."));
    {
        // These own the summaries SummaryOf may return and must live until GetSummary is done.
        std::shared_ptr<const NCDataContainerBase> pHoldFirst;
        std::shared_ptr<const NCDataContainerBase> pHoldSecond;
        mstrSummary =
            mOptions.GetSummary(SummaryOf(*mpProject, mFirst, pHoldFirst), SummaryOf(*mpProject, mSecond, pHoldSecond));
    }
    mEntries = mOptions.BuildMatchVector(*views.first, *views.second, true, mbCancel);

    const std::vector<int>& tCols = views.first->GetAllMatchDataColumns();
    const std::vector<int>& sCols = views.second->GetAllMatchDataColumns();
    // A key pairs up only if it is a position on both sides: {2, -1, 5} and {3, 4, 1} give (2, 3)
    // and (5, 1).
    for (size_t k = 0; k < std::min(tCols.size(), sCols.size()); ++k)
        if (tCols[k] >= 1 && sCols[k] >= 1)
            mKeyPairs.emplace_back(tCols[k], sCols[k]);
    for (const auto& [p, q] : mKeyPairs)
        mKeys.insert(q);
    // Either every matched key of the second dataset is dropped or, when keys are kept but the
    // match interpolates, just its last key.
    if (mOptions.mbDropMatchedKeyColumns)
        mDropped = mKeys;
    else if (mOptions.miMatchOption == DataMergerOptions::Interpolated && !sCols.empty() && sCols.back() >= 1)
        mDropped.insert(sCols.back());

    // Outside batch projects the list stays empty, and SameBoundaries then accepts any two rows.
    if (mbSideBySide && mpProject->IsBatch()) {
        const NCObservations& obs = mpProject->GetObservations();
        if (mOptions.miLastGoodValues == 2)
            mBoundarySeries.push_back(obs.GetRawBatchID());
        if (!mOptions.mbCrossPhases) {
            if (obs.GetRawPhaseID() > 0)
                mBoundarySeries.push_back(obs.GetRawPhaseID());
            if (obs.GetRawPhaseIterationID() > 0)
                mBoundarySeries.push_back(obs.GetRawPhaseIterationID());
        }
    }

    mFirstData = mFirst.GetData(false, nullptr);
    mSecondData = mSecond.GetData(false, nullptr);
    for (int c = 1; c <= mFirst.SizeVariables(); ++c)
        mFirstVars.push_back(mFirst.GetVariableInfo(c));
    for (int c = 1; c <= mSecond.SizeVariables(); ++c)
        mSecondVars.push_back(mSecond.GetVariableInfo(c));

    if (mbSideBySide)
        PrepareSideBySide();
    else
        PrepareTopBottom();
}

// Fixes the order of the result rows in mEntries before the models are asked about, since that
// answer depends on whether rows change.
void DatasetMerger::PrepareSideBySide()
{
    mExtraSeries = ExtraSeries(mFirst.GetUsedObsAliases(), mSecond.GetUsedObsAliases());
    const ObservationInfoVector& firstObs = mFirst.GetObservationInfoVector();
    const ObservationInfoVector& secondObs = mSecond.GetObservationInfoVector();
    if (mpProject->IsBatch() && !mOptions.mbSortedFullJoin && HasCommonBatches(mFirst, mSecond)) {
        // The batch order depends only on the batch, phase and phase-iteration
        // identifiers, which adopted observations keep.
        ObservationInfoVector provisional;
        // The provisional list is parallel to mEntries. An entry without a first side takes its
        // observation from miRow1 of the second dataset.
        for (const Entry& e : mEntries)
            provisional.push_back(e.first >= 1 ? firstObs[e.first] : secondObs[e.second.miRow1]);
        const std::vector<int> order = GetBatchSortOrder(*mpProject, provisional);
        DataMergerOptions::MatchVector permuted;
        permuted.reserve(mEntries.size());
        // The order holds 1-based positions: {3, 1, 2} moves the third entry to the front.
        for (const int k : order)
            permuted.push_back(mEntries[static_cast<size_t>(k - 1)]);
        mEntries.swap(permuted);
    }
    // The rows are unchanged only if the counts agree and entry k refers to row k of the first
    // dataset.
    mbObsChanged = static_cast<int>(mEntries.size()) != firstObs.Size();
    for (size_t k = 0; k < mEntries.size() && !mbObsChanged; ++k)
        mbObsChanged = mEntries[k].first != static_cast<int>(k + 1);
}

// Lists the rows of the first dataset followed by the kept rows of the second, the same layout
// BuildTopBottom produces. mBatchOrder refers to that layout, so the two must stay in step.
void DatasetMerger::PrepareTopBottom()
{
    mExtraSeries = ExtraSeries(mFirst.GetUsedVarAliases(), mSecond.GetUsedVarAliases());
    ObservationInfoVector provisional = mFirst.GetObservationInfoVector();
    const ObservationInfoVector& secondObs = mSecond.GetObservationInfoVector();
    for (int q = 1; q <= secondObs.Size(); ++q)
        if (mDropped.count(q) == 0)
            provisional.push_back(secondObs[q]);
    if (mpProject->IsBatch() && HasCommonBatches(mFirst, mSecond))
        mBatchOrder = GetBatchSortOrder(*mpProject, provisional);
    mbObsChanged = provisional.Size() != mFirst.SizeObservations() || !IsIdentity(mBatchOrder);

    if (mOptions.miJoinType == DataMergerOptions::Intersection) {
        std::set<int> kept;
        // Columns of the first dataset without an entry are lost: with columns 1 to 3 and entries
        // for 1 and 3, the identifier of column 2 is recorded.
        for (const Entry& e : mEntries)
            if (e.first >= 1)
                kept.insert(e.first);
        const NCIntegralVector<unsigned int, 0u> ids = mFirst.GetVarIDs();
        for (int c = 1; c <= ids.Size(); ++c)
            if (kept.count(c) == 0)
                mLostVariables.resize(mLostVariables.Size() + 1, ids[c]);
    }
}

// Changed rows affect every model of the first dataset, so no variable list is passed. With
// unchanged rows only models of lost variables are concerned, and if there are none the merge goes
// on without a deletion.
bool DatasetMerger::AskForModels()
{
    if (mbObsChanged)
        return mpProject->DeleteAllModels(mFirst.GetNumber(), nullptr);
    if (!mbSideBySide && mLostVariables.Size() > 0)
        return mpProject->DeleteAllModels(mFirst.GetNumber(), &mLostVariables);
    return true;
}

// Returns the observation itself unless the first dataset already contains it. In that case a
// clone with a new unique identifier is added to the project, so that two result rows do not share
// one observation.
const ObservationInfo* DatasetMerger::AdoptObservation(const ObservationInfo* pInfo)
{
    if (!pInfo)
        return pInfo;
    if (!mFirstObsIDs) {
        mFirstObsIDs.emplace();
        for (const ObservationInfo* p : mFirst.GetObservationInfoVector().Infos())
            if (p)
                mFirstObsIDs->insert(p->GetUniqueID());
    }
    if (mFirstObsIDs->count(pInfo->GetUniqueID()) == 0)
        return pInfo;
    NCObservations& obs = mpProject->GetObservations();
    // The index is copied once and handed to each Add, instead of being fetched for each clone.
    if (!mObsIndex)
        mObsIndex.emplace(*obs.GetInfosByUserID(1));
    std::unique_ptr<ObservationInfo> pClone(pInfo->Clone());
    pClone->SetUniqueID(mpProject->GenerateUniqueID());
    return obs.Add(std::move(pClone), &*mObsIndex);
}

// Like AdoptObservation, but a key column is cloned even when the first dataset does not use the
// variable, because its block is changed below and the original must keep its own.
unsigned int DatasetMerger::AdoptVariable(unsigned int uID, bool bKey)
{
    if (!mFirstVarIDs) {
        mFirstVarIDs.emplace();
        for (const unsigned int id : mFirst.GetVarIDs())
            mFirstVarIDs->insert(id);
    }
    if (!bKey && mFirstVarIDs->count(uID) == 0)
        return uID;
    NCVariables& variables = mpProject->GetVariables();
    const VariableInfo* pInfo = variables.GetVariableInfo(uID);
    if (!pInfo)
        throw NCError(ExceptionMessage("A variable of the dataset {1} could not be found.") % mSecond.GetName(),
                      NCError::Level4);
    std::unique_ptr<VariableInfo> pClone(pInfo->Clone());
    const unsigned int uNew = mpProject->GenerateUniqueID();
    pClone->SetUniqueID(uNew);
    if (bKey) {
        // Block 0 becomes 2, blocks 2 and 3 stay, and any other block becomes 3.
        const int block = pClone->GetBlock();
        if (block == 0)
            pClone->SetBlock(static_cast<VariableInfo::EVariableBlock>(2));
        else if (block != 2 && block != 3)
            pClone->SetBlock(static_cast<VariableInfo::EVariableBlock>(3));
    }
    if (!mVarIndex)
        mVarIndex.emplace(*variables.GetInfosByUserID(1));
    variables.AddVariable(std::move(pClone), &*mVarIndex);
    return uNew;
}

float DatasetMerger::SecondValue(const MatchResult& m, int q, bool bQualitative) const
{
    // The layout decides which index is the row: j is the matched row side by side, but the
    // matched column top/bottom. A position of 0 or below reads as missing.
    const auto at = [&](int j) {
        if (j < 1)
            return kMissing;
        return mbSideBySide ? mSecondData[j][q] : mSecondData[q][j];
    };
    return DatasetMerge::MergedValue(m, at(m.miRow1), at(m.miRow2), bQualitative, mbSideBySide);
}

// A null observation compares as if its names were empty.
bool DatasetMerger::SameBoundaries(const ObservationInfo* a, const ObservationInfo* b) const
{
    for (const int s : mBoundarySeries) {
        const std::string& x = a ? a->GetUserID(s) : DvStdString::Empty();
        const std::string& y = b ? b->GetUserID(s) : DvStdString::Empty();
        if (x != y)
            return false;
    }
    return true;
}

void DatasetMerger::BuildSideBySide()
{
    const ObservationInfoVector& firstObs = mFirst.GetObservationInfoVector();
    const ObservationInfoVector& secondObs = mSecond.GetObservationInfoVector();
    NCObservations& obs = mpProject->GetObservations();

    for (const Entry& e : mEntries) {
        if (e.first >= 1) {
            const ObservationInfo* pInfo = firstObs[e.first];
            mObs.push_back(pInfo);
            // A matched pair of different observations shares one result row. The observation of
            // the first dataset takes over names from series only the second uses, and only where
            // its own name is empty.
            if (IsSingleMatch(e) && pInfo && secondObs[e.second.miRow1] != pInfo) {
                const ObservationInfo* pOther = secondObs[e.second.miRow1];
                VarObsInfo* pMutable = obs.GetInfo(pInfo->GetUniqueID());
                for (const int s : mExtraSeries)
                    if (pMutable && pOther && pInfo->GetUserID(s).empty())
                        pMutable->SetUserID(pOther->GetUserID(s), s, nullptr);
            }
        } else {
            // The row exists only in the second dataset.
            mObs.push_back(AdoptObservation(secondObs[e.second.miRow1]));
        }
    }

    const int nFirstCols = mFirst.SizeVariables();
    const int nSecondCols = mSecond.SizeVariables();
    const int nRows = static_cast<int>(mEntries.size());
    // For example 5 columns, 4 more and 1 dropped give 8.
    const int nCols = nFirstCols + nSecondCols - static_cast<int>(mDropped.size());
    mData = NCDataMatrix<float>(nRows, nCols);
    for (int r = 1; r <= nRows; ++r) {
        const Entry& e = mEntries[static_cast<size_t>(r - 1)];
        if (e.first >= 1)
            for (int c = 1; c <= nFirstCols; ++c)
                mData(r, c, mFirstData[e.first][c]);
        if (HasSecondSide(e)) {
            int col = nFirstCols;
            for (int c = 1; c <= nSecondCols; ++c)
                if (mDropped.count(c) == 0)
                    mData(r, ++col, SecondValue(e.second, c, IsQualitative(mSecondVars[static_cast<size_t>(c - 1)])));
        }
        // A row found only in the second dataset still needs values in the key columns of the
        // first. They are recoded to the first variable's encoding; if the key columns of the
        // second are dropped, this is the only place where their values survive.
        if (e.first < 0)
            for (const auto& [p, q] : mKeyPairs) {
                const VariableInfo* pFrom = mSecondVars[static_cast<size_t>(q - 1)];
                const float v = SecondValue(e.second, q, IsQualitative(pFrom));
                mData(r, p, DatasetMerge::RecodeValue(v, pFrom, mFirstVars[static_cast<size_t>(p - 1)], *mpProject));
            }
        // Carries finished row r forward into the next one if that lacks a side; the next pass
        // then overwrites the parts it has data for. As row r is complete by now, a value can
        // travel through several gaps. Index r into the 0-based mEntries is already the entry of
        // row r + 1.
        if (mOptions.miLastGoodValues == 2 && r < nRows && LacksSide(mEntries[static_cast<size_t>(r)]) &&
            SameBoundaries(mObs[r], mObs[r + 1]))
            mData.SetRow(r + 1, mData[r]);
    }

    mVarIDs = mFirst.GetVarIDs();
    const NCIntegralVector<unsigned int, 0u> secondIDs = mSecond.GetVarIDs();
    // Appends identifiers in the same order as the columns of mData: first dataset, then the kept
    // columns of the second.
    for (int c = 1; c <= nSecondCols; ++c)
        if (mDropped.count(c) == 0)
            mVarIDs.resize(mVarIDs.Size() + 1, AdoptVariable(secondIDs[c], mKeys.count(c) > 0));

    if (!mOptions.mbDropMatchedKeyColumns) {
        // When the second dataset was matched by an identifier series that both use, its names
        // would be lost on matched rows. They are stored in a new series with the same label.
        const int s = LastKeptSeries(mOptions.mvecSourceColIDs, mFirst.GetUsedObsAliases(), 4);
        if (s > 0 && s <= obs.GetNumIDs()) {
            miNewSeries = obs.AddSecondaryID(obs.GetIDLabelRaw(s).c_str());
            for (int r = 1; r <= nRows; ++r) {
                const Entry& e = mEntries[static_cast<size_t>(r - 1)];
                // Interpolated rows and rows without a partner get no name in the new series.
                const ObservationInfo* pOther = IsSingleMatch(e) ? secondObs[e.second.miRow1] : nullptr;
                VarObsInfo* pTarget = mObs[r] ? obs.GetInfo(mObs[r]->GetUniqueID()) : nullptr;
                if (pOther && pTarget)
                    pTarget->SetUserID(pOther->GetUserID(s), miNewSeries, &obs);
            }
        }
    }
}

// Works column by column: each entry gives one column, with the rows of the first dataset on top
// and the kept rows of the second below. Batch ordering comes last.
void DatasetMerger::BuildTopBottom()
{
    const int nFirstRows = mFirst.SizeObservations();
    const int nSecondRows = mSecond.SizeObservations();
    const int nRows = nFirstRows + nSecondRows - static_cast<int>(mDropped.size());
    const int nCols = static_cast<int>(mEntries.size());
    mData = NCDataMatrix<float>(nRows, nCols);
    NCVariables& variables = mpProject->GetVariables();
    const NCIntegralVector<unsigned int, 0u> firstIDs = mFirst.GetVarIDs();
    const NCIntegralVector<unsigned int, 0u> secondIDs = mSecond.GetVarIDs();

    for (int c = 1; c <= nCols; ++c) {
        const Entry& e = mEntries[static_cast<size_t>(c - 1)];
        const int i = e.first;
        const int j1 = e.second.miRow1;
        const int j2 = e.second.miRow2;
        if (i < 1) {
            // A column without a first side brings its variable from the second dataset.
            mVarIDs.resize(mVarIDs.Size() + 1, AdoptVariable(secondIDs[j1], false));
        } else {
            mVarIDs.resize(mVarIDs.Size() + 1, firstIDs[i]);
            // As with observations side by side: the variable of the first dataset takes over
            // names it lacks from its partner.
            if (IsSingleMatch(e) &&
                mFirstVars[static_cast<size_t>(i - 1)] != mSecondVars[static_cast<size_t>(j1 - 1)]) {
                VarObsInfo* pMutable = variables.GetInfo(firstIDs[i]);
                const VariableInfo* pOther = mSecondVars[static_cast<size_t>(j1 - 1)];
                for (const int s : mExtraSeries)
                    if (pMutable && pOther && pMutable->GetUserID(s).empty())
                        pMutable->SetUserID(pOther->GetUserID(s), s, nullptr);
            }
        }
        // Fills the upper rows from the finished column to the left. The step below overwrites
        // them if the entry has a column in the first dataset, so this order must stay.
        if (mOptions.miLastGoodValues == 2 && c > 1 && LacksSide(e))
            for (int r = 1; r <= nFirstRows; ++r)
                mData(r, c, mData[r][c - 1]);
        if (i >= 1)
            for (int r = 1; r <= nFirstRows; ++r)
                mData(r, c, mFirstData[r][i]);
        if (HasSecondSide(e)) {
            const VariableInfo* pFrom = j1 >= 1 ? mSecondVars[static_cast<size_t>(j1 - 1)] : nullptr;
            const VariableInfo* pTo = i >= 1 ? mFirstVars[static_cast<size_t>(i - 1)] : nullptr;
            const bool bQual =
                j1 >= 1 && j2 >= 1 && (IsQualitative(pFrom) || IsQualitative(mSecondVars[static_cast<size_t>(j2 - 1)]));
            // Counts kept rows only: with 10 rows on top and row 1 of the second dropped, its row
            // 2 lands in row 11.
            int row = nFirstRows;
            for (int q = 1; q <= nSecondRows; ++q) {
                if (mDropped.count(q) > 0)
                    continue;
                // The value is found in the encoding of the second dataset and only then recoded
                // to the first, because the column keeps the variable of the first.
                float v = SecondValue(e.second, q, bQual);
                if (pFrom && pTo)
                    v = DatasetMerge::RecodeValue(v, pFrom, pTo, *mpProject);
                mData(++row, c, v);
            }
        }
        // For a column found only in the second dataset, the key rows of the first take their
        // values from the matching key rows.
        if (i < 0)
            for (const auto& [p, q] : mKeyPairs)
                mData(p, c, SecondValue(e.second, q, false));
    }

    // Must follow the row order used for mData above.
    mObs = mFirst.GetObservationInfoVector();
    const ObservationInfoVector& secondObs = mSecond.GetObservationInfoVector();
    for (int q = 1; q <= nSecondRows; ++q)
        if (mDropped.count(q) == 0)
            mObs.push_back(AdoptObservation(secondObs[q]));

    if (!mOptions.mbDropMatchedKeyColumns) {
        // The variable counterpart of the new series made side by side; mVarIDs has to be complete
        // by now.
        const int s = LastKeptSeries(mOptions.mvecSourceColIDs, mFirst.GetUsedVarAliases(), 2);
        if (s > 0 && s <= variables.GetNumIDs()) {
            miNewSeries = variables.AddSecondaryID(variables.GetIDLabelRaw(s).c_str());
            for (int c = 1; c <= nCols; ++c) {
                const Entry& e = mEntries[static_cast<size_t>(c - 1)];
                const VariableInfo* pOther =
                    IsSingleMatch(e) ? mSecondVars[static_cast<size_t>(e.second.miRow1 - 1)] : nullptr;
                VarObsInfo* pTarget = variables.GetInfo(mVarIDs[c]);
                if (pOther && pTarget)
                    pTarget->SetUserID(pOther->GetUserID(s), miNewSeries, &variables);
            }
        }
    }

    // Observations and data rows are reordered with the same list. Everything before this step
    // relies on the unsorted layout.
    if (!mBatchOrder.empty() && !IsIdentity(mBatchOrder)) {
        mObs.Reduce(mBatchOrder);
        mData.ReduceRows(mBatchOrder.begin(), mBatchOrder.end());
    }
}

// Runs before Commit because the copies are cut from the first dataset, which must still hold its
// old contents.
void DatasetMerger::SaveUnmatched()
{
    if (!mOptions.mbCreateUnmatchedDatasets)
        return;
    const int join = mOptions.miJoinType;
    if (join != DataMergerOptions::Intersection && join != DataMergerOptions::LeftJoin)
        return;
    int last = std::max(mFirst.GetNumber(), mSecond.GetNumber());
    const auto save = [&](const std::shared_ptr<NCDataSet>& pCopy) {
        if (!pCopy)
            return;
        // last moves on with each copy, so two copies saved in one merge get different numbers.
        last = NextFreeDataSetNumber(*mpProject, last);
        pCopy->miNumber = last;
        pCopy->mstrName += " unmatched";
        pCopy->Save();
    };
    if (join == DataMergerOptions::Intersection) {
        std::set<int> used;
        for (const Entry& e : mEntries)
            used.insert(e.first);
        save(mFirst.NewReducedDataset(mbSideBySide, used));
    }
    std::set<int> marked;
    for (const Entry& e : mEntries) {
        const MatchResult& m = e.second;
        // The second source matches exactly and the first does not, so only the second was used:
        // rows 4 and 5 with distances -1.5 and 0 mark just 5.
        if (m.miRow1 >= 1 && m.mdDistance1 != 0.0 && m.miRow2 != 0 && m.mdDistance2 == 0.0) {
            if (m.miRow2 >= 1)
                marked.insert(m.miRow2);
            continue;
        }
        if (m.miRow1 >= 1)
            marked.insert(m.miRow1);
        // With distances -1 and 2 both sources took part and both are marked; with 0 and 2 only
        // the first is.
        if (m.miRow2 >= 1 && (m.mdDistance2 == 0.0 || m.miRow1 == 0 || m.mdDistance1 != 0.0))
            marked.insert(m.miRow2);
    }
    save(mSecond.NewReducedDataset(mbSideBySide, marked));
}

// The one step that changes the first dataset: it replaces observations, identifiers and values
// together, then renews or resets what was derived from them, saves and signals.
void DatasetMerger::Commit()
{
    const std::string strSecondName = mSecond.GetName();
    const std::string strSecondLog = mSecond.GetImportLog();

    NCDataSet& ds = mFirst;
    *ds.mpObservationInfoVector = mObs;
    *ds.mpVarIDs = mVarIDs;
    *ds.mpDataMatrix = mData;
    ds.mvecUsedVarAliases = DatasetMerge::SortedUnion(mFirst.GetUsedVarAliases(), mSecond.GetUsedVarAliases());
    ds.mvecUsedObsAliases = DatasetMerge::SortedUnion(mFirst.GetUsedObsAliases(), mSecond.GetUsedObsAliases());
    if (miNewSeries > 0)
        (mbSideBySide ? ds.mvecUsedObsAliases : ds.mvecUsedVarAliases).push_back(miNewSeries);
    const NCObservations& obs = mpProject->GetObservations();
    // Rebuilt only if the dataset had them before, and from the observations assigned above.
    if (ds.mpBatchInfoVector)
        ds.mpBatchInfoVector = BatchUtilities::CreateBatchInfoVector(obs, *ds.mpObservationInfoVector);
    if (ds.mpPhaseInfoVector)
        ds.mpPhaseInfoVector = BatchUtilities::CreatePhaseInfoVector(obs, *ds.mpObservationInfoVector);
    // Trimming records refer to the data before the merge and cannot be carried over.
    ds.mvecOriginalValues.clear();
    ds.mmapTrimIndex.clear();
    ds.mvecTrimdVars.clear();
    ds.mbSortStateKnown = false;
    ds.mbVarIDsSorted = false;
    ds.mbObsSorted = false;
    ds.mstrImportLog += '\n' + mstrSummary + "\n" + strSecondLog;
    ds.mbIsDirty = true;
    ds.mpLocalCenteringInfo.reset();
    ds.Save();

    // Raised after the save. mpProject is a plain pointer, kept valid here by the merger's shared
    // one.
    NCSignals::DatasetMergeInfo info;
    info.miDatasetNumber = ds.GetNumber();
    info.mstrDatasetName = ds.GetName();
    info.mstrMergedDatasetName = strSecondName;
    info.mpProject = mpProject.get();
    info.mstrDescription = mstrSummary;
    NCSignals::RaiseDatasetMerged(ds, info);
}

// Deletes the second dataset from the project only after a completed merge. If the user declines
// or an exception is thrown, it stays.
void NCDataSet::MergeEx(const NCDataSet& other, const DataMergerOptions& options)
{
    const auto pProject = GetProject();
    const int iSecond = other.GetNumber();
    DatasetMerger merger(*this, other, options);
    if (merger.Run() && pProject)
        pProject->DeleteDataSet(iSecond, true, true);
}

// Unlike MergeEx, this asks nothing about dependent models and does not delete the other dataset
// here. A null dataset is ignored.
void NCDataSet::Merge(std::shared_ptr<const NCDataSet> other)
{
    if (!other)
        return;
    // Trimming in either dataset is enough to ask, since the records of the first are cleared
    // below.
    const bool bTrimmed = !mmapTrimIndex.empty() || !mvecOriginalValues.empty() || !mvecTrimdVars.empty() ||
                          !other->mmapTrimIndex.empty() || !other->mvecOriginalValues.empty() ||
                          !other->mvecTrimdVars.empty();
    if (bTrimmed) {
        UserComm* pSink = UserComm::GetUserComm();
        const int answer =
            pSink ? pSink->AskUserYesNo(
                        UserCommMessage(ExceptionMessage("Dataset trimming cannot be undone after merging.")),
                        UserCommMessage(ExceptionMessage("Do you want to continue?")),
                        UserCommMessage(ExceptionMessage("dialog caption", "Merge Datasets")), 1)
                  : 0;
        // Without a sink to ask, the answer counts as no. The exception carries no text, as the
        // user has already made the decision.
        if (answer != 1)
            throw NCError();
    }
    const auto pProject = GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the dataset no longer exists."));
    if (other->GetProject() != pProject)
        throw NCError(ExceptionMessage("Only datasets of the same project can be merged."));

    // Everything is assembled before the dataset changes.
    const FullCompoundDataset compound(pProject, {GetNumber(), other->GetNumber()}, {-1});
    NCDataMatrix<float> values = compound.DoGetData(false, nullptr);
    const std::string strDescription = DatasetText::Fill(
        dv3::gettext<char>("The dataset '%1%' was merged with the dataset '%2%'"), {mstrName, other->GetName()});

    *mpObservationInfoVector = compound.GetObservationInfoVector();
    *mpVarIDs = compound.GetVarIDs();
    *mpDataMatrix = std::move(values);
    mvecUsedObsAliases = compound.GetUsedObsAliases();
    mvecUsedVarAliases = compound.GetUsedVarAliases();
    const auto pBatches = compound.GetBatchInfoVector();
    // The setters take plain pointers, so the local shared pointers keep the vectors alive during
    // the calls.
    SetBatchInfoVector(pBatches.get());
    const auto pPhases = compound.GetPhaseInfoVector();
    SetPhaseInfoVector(pPhases.get());

    // The same resets as in DatasetMerger::Commit; a new cached member must be added in both
    // places.
    mvecOriginalValues.clear();
    mmapTrimIndex.clear();
    mvecTrimdVars.clear();
    mbSortStateKnown = false;
    mbVarIDsSorted = false;
    mbObsSorted = false;
    mstrImportLog +=
        DatasetText::Fill(dv3::gettext<char>("\nThe dataset was merged with '%1%'.\n"), {other->GetName()});
    mstrImportLog += other->GetImportLog();
    mbIsDirty = true;
    mpLocalCenteringInfo.reset();
    Save();

    NCSignals::DatasetMergeInfo info;
    info.miDatasetNumber = miNumber;
    info.mstrDatasetName = mstrName;
    info.mstrMergedDatasetName = other->GetName();
    info.mpProject = pProject.get();
    info.mstrDescription = strDescription;
    NCSignals::RaiseDatasetMerged(*this, info);
}
