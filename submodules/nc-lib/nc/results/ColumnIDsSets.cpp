// ColumnIDs: unions, concatenation, batch lists, intersections, differences,
// index maps and lookups.
//
// Tolerant searches (float values, maturities) test only the stored value at
// the bisection point, the first one not ordered before the sought value: a
// value just below a stored one finds it, a value just above it does not.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ColumnIDsDetail.h"
#include "nc/project/TableProjectServices.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using UIntVector = NCIntegralVector<unsigned int, 0u>;

// The other's columns to visit: all in order, or the listed ones (those
// outside 1..n skipped when bSkipInvalid, else left to the accessors).
std::vector<int> Columns(int n, const IntegerList* pColumns, bool bSkipInvalid)
{
    std::vector<int> v;
    if (!pColumns) {
        v.resize(static_cast<size_t>(std::max(n, 0)));
        std::iota(v.begin(), v.end(), 1);
        return v;
    }
    for (int k : *pColumns)
        if (!bSkipInvalid || (k >= 1 && k <= n))
            v.push_back(k);
    return v;
}

// Batches are not compared, and the maturity is compared with tolerance. KeyBefore below is exact,
// so two points can match here and still have an order there.
bool AlignmentMatch(const ColumnIDs::AlignmentObject& a, const ColumnIDs::AlignmentObject& b)
{
    return a.miPhase == b.miPhase && a.miPhaseIteration == b.miPhaseIteration &&
           ColumnIDs::IsEqualFloatID(a.mfMaturity, b.mfMaturity);
}

// Key order (phase, phase iteration, exact maturity) in a direction.
bool KeyBefore(const ColumnIDs::AlignmentObject& a, const ColumnIDs::AlignmentObject& b, bool bAscending)
{
    if (a.miPhase != b.miPhase)
        return bAscending ? a.miPhase < b.miPhase : a.miPhase > b.miPhase;
    if (a.miPhaseIteration != b.miPhaseIteration)
        return bAscending ? a.miPhaseIteration < b.miPhaseIteration : a.miPhaseIteration > b.miPhaseIteration;
    return bAscending ? a.mfMaturity < b.mfMaturity : a.mfMaturity > b.mfMaturity;
}

// The vector must be ascending in the order of std::string, or entries can be missed.
bool SortedContains(const std::vector<std::string>& v, const std::string& s)
{
    return std::binary_search(v.begin(), v.end(), s);
}

// One merge pass over two point lists: for each point q of mine, the other's
// cursor advances past the points before q in the key order (the other's
// direction); a point with exactly q's phase, iteration and maturity is
// handed to f with q. The pass ends when the other's list does.
template <typename F>
void WalkEqualPoints(ColumnIDs::AlignmentVector& mine, const ColumnIDs::AlignmentVector& others, bool bAscending, F f)
{
    // The cursor does not go back, so both lists must run in the given direction. It also stays on
    // a matched point, so a second point of mine with the same key meets the same partner.
    size_t j = 0;
    for (ColumnIDs::AlignmentObject& q : mine) {
        while (j < others.size() && KeyBefore(others[j], q, bAscending))
            ++j;
        if (j == others.size())
            break;
        const ColumnIDs::AlignmentObject& c = others[j];
        if (c.miPhase == q.miPhase && c.miPhaseIteration == q.miPhaseIteration && c.mfMaturity == q.mfMaturity)
            f(q, c);
    }
}

// Replaces the former content, unlike Append below, which adds one value behind it.
void Fill(NCIntVector& rVector, const std::vector<int>& values)
{
    rVector.SetNumValues(static_cast<int>(values.size()), 0);
    for (size_t k = 0; k < values.size(); ++k)
        rVector(static_cast<int>(k) + 1) = values[k];
}

void Append(NCIntVector& rVector, int value)
{
    rVector.Insert(rVector.Size() + 1, 1);
    rVector(rVector.Size()) = value;
}

// The shared procedure of the kind-specific intersections: records of this
// list sorted by value, one bisection per column of the other (the later
// column of the other wins a record), then the matched records in this
// list's order.
template <typename T, typename Less, typename Match>
int RecordIntersection(const std::vector<T>& thisValues, const std::vector<T>& otherValues, Less less, Match match,
                       bool bAlignedIdentity, NCIntVector& rThis, NCIntVector& rOther)
{
    struct Record
    {
        int miThis;
        int miOther;
        // Points into thisValues, so sorting the records moves no values; the vector must outlive
        // them, as it does for the length of the call.
        const T* mpValue;
    };
    std::vector<Record> records;
    records.reserve(thisValues.size());
    for (size_t i = 0; i < thisValues.size(); ++i)
        records.push_back({static_cast<int>(i) + 1, -1, &thisValues[i]});
    // The stable order puts the earliest of equal values first, and that is the one the bisection
    // finds. Later duplicates in this list stay unmatched.
    std::stable_sort(records.begin(), records.end(),
                     [&](const Record& a, const Record& b) { return less(*a.mpValue, *b.mpValue); });
    int matches = 0;
    for (size_t k = 0; k < otherValues.size(); ++k) {
        const T& value = otherValues[k];
        auto it = std::lower_bound(records.begin(), records.end(), value,
                                   [&](const Record& r, const T& v) { return less(*r.mpValue, v); });
        if (it == records.end() || !match(*it->mpValue, value))
            continue;
        // Overwrites an earlier partner, so each record ends with at most one. matches still
        // counts every column of the other that found a record.
        it->miOther = static_cast<int>(k) + 1;
        ++matches;
    }
    if (matches == 0)
        return 0;
    // Only reached as identity when the caller allows it; the positions are then left unfilled.
    if (bAlignedIdentity && thisValues.size() == otherValues.size() && matches == static_cast<int>(otherValues.size()))
        return 2;
    std::vector<int> thisPos, otherPos;
    for (const Record& r : records)
        if (r.miOther >= 1) {
            thisPos.push_back(r.miThis);
            otherPos.push_back(r.miOther);
        }
    // Ascending this position.
    std::vector<size_t> order(thisPos.size());
    // Sorts indices instead of the positions themselves, so that both position lists can be
    // rearranged in step.
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return thisPos[a] < thisPos[b]; });
    std::vector<int> t, o;
    for (size_t k : order) {
        t.push_back(thisPos[k]);
        o.push_back(otherPos[k]);
    }
    Fill(rThis, t);
    Fill(rOther, o);
    return 1;
}

// Entry i of the copy is position i + 1 of the source, the shift RecordIntersection undoes when it
// notes positions. Texts and Terms below do the same for their kinds.
std::vector<float> Values(const NCFloatVector& v)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(v.Size()));
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

std::vector<std::string> Texts(const NCStringVector& v)
{
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(v.Size()));
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

std::vector<ColumnTerm> Terms(const ColumnTerms& v)
{
    std::vector<ColumnTerm> out;
    out.reserve(static_cast<size_t>(v.Size()));
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}

// True for terms of the shape SimpleTerm builds: one mother variable, no qualitative settings, no
// lags. ruVariable is set by the first test, so it may be nonzero even when the result is false.
bool IsSimpleTerm(const ColumnTerm& term, unsigned int& ruVariable)
{
    const auto* pSettings = term.GetQualSettings();
    return ColumnIDsDetail::SingleMother(term, ruVariable) && (!pSettings || pSettings->Size() == 0) && !term.HasLags();
}

// Last position of batch b (0-based index into the beginnings).
int RunEnd(const NCIntVector& beginnings, int b, int n)
{
    // The next batch begins at 1-based index b + 2. Beginnings 1, 5, 9 with n = 12 give 4 for b =
    // 0 and 12 for b = 2.
    return b + 1 < beginnings.Size() ? beginnings[b + 2] - 1 : n;
}

// Each batch run of the observation columns obs, in order: fn(first, last,
// the batch's name); none where obs has no batches.
template <class Fn>
void ForEachBatchRun(const ColumnIDs& obs, Fn&& fn)
{
    const ColumnIDsDetail::BatchRuns runs = ColumnIDsDetail::GetBatchRuns(obs);
    if (!runs.pBeginnings)
        return;
    const NCIntVector& beginnings = *runs.pBeginnings;
    for (int b = 0; b < beginnings.Size(); ++b) {
        const int first = beginnings[b + 1];
        // One name lookup serves the whole run, because all columns of a run share the batch.
        fn(first, RunEnd(beginnings, b, obs.GetIDs().Size()), obs.GetName(first, runs.iAlias));
    }
}

// Each of the other's alignment objects o (1-based k) against the object of
// mine at its place (the lower bound lowerBound(o)): fn(k, p, mine's object,
// o) when that one matches o.
template <class LowerBound, class Fn>
void ForEachAlignedMatch(const ColumnIDs::AlignmentVector& mine, const ColumnIDs::AlignmentVector& theirs,
                         const LowerBound& lowerBound, Fn&& fn)
{
    for (int k = 1; k <= static_cast<int>(theirs.size()); ++k) {
        const ColumnIDs::AlignmentObject& o = theirs[static_cast<size_t>(k - 1)];
        const int p = lowerBound(o);
        // The lower bound may be one past the end when all of mine come before o; there is then
        // nothing to compare.
        if (p < 1 || p > static_cast<int>(mine.size()))
            continue;
        const ColumnIDs::AlignmentObject& f = mine[static_cast<size_t>(p - 1)];
        if (AlignmentMatch(f, o))
            fn(k, p, f, o);
    }
}
} // namespace

// ---- unions ---------------------------------------------------------------------------------

void ColumnIDs::ResetForUnion()
{
    Clear();
    mvecLagInfos.clear();
    mvecAlignmentObjects.clear();
}

// Adds the listed columns of the other, or all of them, to this list and keeps it sorted. An
// undefined list first adopts the other's kind and settings. Kinds that cannot be united reset
// this list, and the loop goes round again to adopt the other's kind, so the outcome is then the
// other's columns alone.
void ColumnIDs::UpdateSelected(const ColumnIDs& rOther, const IntegerList* pColumns)
{
    for (;;) {
        if (meSource == Undefined) {
            // Variables are adopted as terms, the form they have in a selection object; the branch
            // for ColumnTerm and VarDS then takes them in.
            meSource = rOther.meSource == VarDS ? ColumnTerm : rOther.meSource;
            mUsedAliases = rOther.mUsedAliases;
            miModel = rOther.miModel;
            mbIsBatchData = rOther.mbIsBatchData;
            mbAscending = rOther.mbAscending;
            // Records left by Clear are no columns of the adopted kind.
            mvecLagInfos.clear();
            mvecAlignmentObjects.clear();
        }
        // The unions below search and insert by bisection, so the payload has to be sorted before
        // any of them runs.
        if (!mbIsSelectionObject)
            TransformToSelectionObject(nullptr);
        const Source a = meSource;
        const Source b = rOther.meSource;
        const bool bStringKinds = a == b && (a == String || a == PhaseStr || a == BatchStr || a == ModelStr);
        if (a == Lag && b == Lag) {
            for (int k : Columns(static_cast<int>(rOther.mvecLagInfos.size()), pColumns, true)) {
                const TermLagInfo& lag = rOther.mvecLagInfos[static_cast<size_t>(k - 1)];
                const auto it = std::lower_bound(mvecLagInfos.begin(), mvecLagInfos.end(), lag);
                if (it != mvecLagInfos.end() && *it == lag)
                    continue;
                mvecLagInfos.insert(it, lag);
            }
            miNumIDs = static_cast<std::int32_t>(mvecLagInfos.size());
            return;
        }
        if (a == ColumnTerm && b == ColumnTerm) {
            ColumnTermUnion(rOther.mColumnTerms, pColumns);
            return;
        }
        if (a == ColumnTerm && b == VarDS) {
            ColumnTermVarDSUnion(rOther.mIDs, pColumns);
            return;
        }
        if ((a == ObsDS && b == ObsDS) || (a == Component && b == Component)) {
            for (int k : Columns(rOther.mIDs.Size(), pColumns, true)) {
                const unsigned int id = rOther.mIDs[k];
                // The bisection gives both the place of an equal id and the place to insert a new
                // one. With 3, 7 stored, 5 gives p = 2, and opening one slot there leads to 3, 5,
                // 7. p may be Size() + 1, hence the range test first.
                const int p = mIDs.LowerBound(id, true);
                if (p <= mIDs.Size() && mIDs[p] == id)
                    continue;
                mIDs.Insert(p, 1);
                mIDs(p) = id;
            }
            miNumIDs = mIDs.Size();
            return;
        }
        if (bStringKinds) {
            StringUnion(rOther.mStringIDs, pColumns);
            return;
        }
        if (a == Aligned && b == Aligned) {
            // Points of different models can be united, but the list then belongs to no single
            // model. Float values of different models are not united; they fall through to the
            // reset.
            if (miModel != rOther.miModel)
                miModel = 0;
            AlignedUnion(rOther, pColumns);
            return;
        }
        if (a == Float && b == Float && miModel == rOther.miModel) {
            FloatUnion(rOther.mFloatIDs, pColumns);
            return;
        }
        // Nothing above fitted the pair of kinds. With an undefined other there is nothing to
        // adopt, and the list stays empty.
        ResetForUnion();
        if (b == Undefined)
            return;
    }
}

// Search and insert use the same flags, and so the same order; a mismatch would place texts where
// later searches miss them. The count grows only for texts not yet present, so repeats in pColumns
// add nothing.
void ColumnIDs::StringUnion(const NCStringVector& other, const IntegerList* pColumns)
{
    for (int k : Columns(other.Size(), pColumns, true)) {
        const std::string& s = other[k];
        if (mStringIDs.FindSortedString(s.c_str(), true, true) != 0)
            continue;
        mStringIDs.SortedInsert(s, true, true);
        ++miNumIDs;
    }
}

void ColumnIDs::ColumnTermUnion(const ColumnTerms& other, const IntegerList* pColumns)
{
    for (int k : Columns(other.Size(), pColumns, true)) {
        if (mColumnTerms.Find(other[k]) > 0)
            continue;
        // The term is copied, since the other list stays unchanged and keeps its own.
        auto pTerm = std::make_unique<::ColumnTerm>(other[k]);
        mColumnTerms.SortedInsert(pTerm);
        ++miNumIDs;
    }
}

// Compares each variable as a simple term. Listed positions are not filtered here, so unlike in
// ColumnTermUnion they must lie within the other's list.
void ColumnIDs::ColumnTermVarDSUnion(const UIntVector& other, const IntegerList* pColumns)
{
    for (int k : Columns(other.Size(), pColumns, false)) {
        auto pTerm = ColumnIDsDetail::SimpleTerm(other[k]);
        if (mColumnTerms.Find(*pTerm) > 0)
            continue;
        mColumnTerms.SortedInsert(pTerm);
        ++miNumIDs;
    }
}

void ColumnIDs::FloatUnion(const NCFloatVector& other, const IntegerList* pColumns)
{
    for (int k : Columns(other.Size(), pColumns, false)) {
        const float f = other[k];
        // A value within tolerance below a stored one counts as present; one just above is added.
        // With only 1.0 stored, 0.99995 is skipped and 1.00005 becomes the second value.
        if (FindFloat(f) != 0)
            continue;
        // An empty list takes the value at position 1 without touching the buffer.
        int p = 1;
        if (mFloatIDs.Size() != 0) {
            const float* b = mFloatIDs.GetBuffer() + 1;
            p = static_cast<int>(std::lower_bound(b, b + mFloatIDs.Size(), f) - b) + 1;
        }
        mFloatIDs.InsertValues(p, 1, f);
        ++miNumIDs;
    }
}

// Adds points that have no match here, at their place in the sort direction of this list. For a
// point already present only the batches are united, and its stored maturity is kept.
void ColumnIDs::AlignedUnion(const ColumnIDs& rOther, const IntegerList* pColumns)
{
    // Cloned, so each list owns its date and time information; the other's replaces the one held
    // so far.
    if (rOther.mpDateTimeInfo)
        mpDateTimeInfo.reset(rOther.mpDateTimeInfo->Clone());
    for (int k : Columns(static_cast<int>(rOther.mvecAlignmentObjects.size()), pColumns, true)) {
        const AlignmentObject& o = rOther.mvecAlignmentObjects[static_cast<size_t>(k - 1)];
        if (mvecAlignmentObjects.empty()) {
            mvecAlignmentObjects.push_back(o);
            ++miNumIDs;
            continue;
        }
        auto it = mbAscending ? std::lower_bound(mvecAlignmentObjects.begin(), mvecAlignmentObjects.end(), o)
                              : std::lower_bound(mvecAlignmentObjects.begin(), mvecAlignmentObjects.end(), o,
                                                 CompareGreaterAlignmentObjects);
        const auto found = it != mvecAlignmentObjects.end() && AlignmentMatch(*it, o) ? it : mvecAlignmentObjects.end();
        // Nothing matched, so o goes in at the bisection point, which keeps the order for the next
        // search.
        if (found == mvecAlignmentObjects.end()) {
            mvecAlignmentObjects.insert(it, o);
            ++miNumIDs;
            continue;
        }
        std::vector<std::string>& batches = found->mvecBatches;
        // An empty batch list means the point is not limited to batches: Find and FindIndexMap
        // match it with any other. For selected columns the union with an empty list is therefore
        // empty, and an empty list here stays so. For whole lists the other's batches are simply
        // added.
        if (!pColumns) {
            for (const std::string& s : o.mvecBatches)
                found->AddBatch(s);
        } else if (!batches.empty()) {
            if (o.mvecBatches.empty()) {
                batches.clear();
            } else {
                for (const std::string& s : o.mvecBatches)
                    if (std::find(batches.begin(), batches.end(), s) == batches.end())
                        batches.push_back(s);
            }
        }
    }
}

// ---- concatenation, batch lists --------------------------------------------------------------

void ColumnIDs::Concat(const ColumnIDs& rOther)
{
    DV_PRECONDITION(meSource == rOther.meSource);
    DV_PRECONDITION(meSource != ObsDS);
    DV_PRECONDITION(miModel == rOther.miModel);
    DV_PRECONDITION(!mbIsSelectionObject);
    switch (meSource) {
    case VarDS:
    case Component:
        mIDs.Concat(rOther.mIDs);
        break;
    case ColumnTerm: {
        // Works on a copy and assigns it only after the check that every appended term was new.
        ColumnTerms terms = mColumnTerms;
        const bool bAllNew = terms.Concat(rOther.mColumnTerms);
        DV_PRECONDITION_MSG(bAllNew, "Concatenated term columns must be distinct");
        mColumnTerms = terms;
        break;
    }
    case Lag:
        mvecLagInfos.insert(mvecLagInfos.end(), rOther.mvecLagInfos.begin(), rOther.mvecLagInfos.end());
        break;
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr: {
        NCStringVector texts = mStringIDs;
        texts.ForceUnlink();
        texts.Concat(rOther.mStringIDs);
        mStringIDs = texts;
        break;
    }
    case Aligned:
        mvecAlignmentObjects.insert(mvecAlignmentObjects.end(), rOther.mvecAlignmentObjects.begin(),
                                    rOther.mvecAlignmentObjects.end());
        break;
    case Float:
        mFloatIDs.InsertValues(mFloatIDs.Size() + 1, rOther.mFloatIDs);
        break;
    default:
        DV_PRECONDITION_MSG(false, "false");
    }
    // One side with classes is enough; columns of the side without them get 0. Classes 1, 2
    // followed by three columns without classes become 1, 2, 0, 0, 0. This has to come before the
    // count is raised, since miNumIDs is the offset of the other's part.
    if (mpClasses || rOther.mpClasses) {
        auto pClasses = std::make_unique<NCIntVector>(miNumIDs + rOther.miNumIDs, 0);
        if (mpClasses)
            for (int i = 1; i <= miNumIDs; ++i)
                (*pClasses)(i) = (*mpClasses)[i];
        if (rOther.mpClasses)
            for (int i = 1; i <= rOther.miNumIDs; ++i)
                (*pClasses)(miNumIDs + i) = (*rOther.mpClasses)[i];
        mpClasses = std::move(pClasses);
    }
    miNumIDs += rOther.miNumIDs;
    // Block numbers survive only when both lists have them. A partial vector would no longer match
    // the number of columns.
    if (mpBlockMembership) {
        if (rOther.mpBlockMembership) {
            mpBlockMembership->MakePrivate();
            mpBlockMembership->Concat(*rOther.mpBlockMembership);
        } else {
            mpBlockMembership.reset();
        }
    }
}

// Appends the texts this list lacks in the other's order and leaves its own order alone, unlike
// StringUnion, which inserts by sort order. Other kinds, or two different text kinds, are ignored
// without a message.
void ColumnIDs::MergeStringIDs(const ColumnIDs& rOther)
{
    const bool bStringKind = meSource == String || meSource == PhaseStr || meSource == BatchStr || meSource == ModelStr;
    if (!bStringKind || meSource != rOther.meSource)
        return;
    // The other's texts themselves: they are its display names while its
    // project lives, and stay texts (not empty names) once it is gone.
    for (int i = 1; i <= rOther.miNumIDs; ++i) {
        const std::string& name = rOther.mStringIDs[i];
        if (mStringIDs.FindString(name.c_str(), true, 1) != 0)
            continue;
        mStringIDs.InsertStrings(mStringIDs.Size() + 1, 1, name);
        ++miNumIDs;
    }
}

// Adds the other's batches to the points both lists share. Points found in just one list are left
// as they are, and no point is added.
void ColumnIDs::MergeBatches(const ColumnIDs& rOther)
{
    if (meSource != Aligned || rOther.meSource != Aligned)
        return;
    WalkEqualPoints(mvecAlignmentObjects, rOther.mvecAlignmentObjects, rOther.mbAscending,
                    [](AlignmentObject& q, const AlignmentObject& c) {
                        for (const std::string& s : c.mvecBatches)
                            q.AddBatch(s);
                    });
}

// The counterpart of MergeBatches: a shared point keeps only the batches the other has there too.
// Batches A, B, C against B, D leave B. Points without an equal one in the other list keep all
// their batches.
void ColumnIDs::ReduceBatches(const ColumnIDs& rOther)
{
    if (meSource != Aligned || rOther.meSource != Aligned)
        return;
    WalkEqualPoints(mvecAlignmentObjects, rOther.mvecAlignmentObjects, rOther.mbAscending,
                    [](AlignmentObject& q, const AlignmentObject& c) {
                        std::vector<std::string> kept;
                        for (const std::string& s : q.mvecBatches)
                            if (SortedContains(c.mvecBatches, s))
                                kept.push_back(s);
                        q.mvecBatches.swap(kept);
                    });
}

bool ColumnIDs::HasBatch(int ix, const std::string& strBatch) const
{
    return SortedContains(GetBatches(ix), strBatch);
}

// ---- intersections ------------------------------------------------------------------------------

int ColumnIDs::InterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos, bool bForce) const
{
    const Source a = meSource;
    const Source b = rOther.meSource;
    if (a == b && (a == VarDS || a == ObsDS || a == Component))
        return FromInterSectionResult(NCMatUtilities::NumberIntersection(mIDs, rOther.mIDs, rThis, rOtherPos, bForce));
    if (a == ColumnTerm && b == VarDS)
        return ColumnTermVarDSInterSection(rOther, rThis, rOtherPos, bForce);
    // Runs the mixed comparison from the side of the terms, so the two output vectors are swapped
    // along with the lists. The same is done for batches against observations below.
    if (a == VarDS && b == ColumnTerm)
        return rOther.ColumnTermVarDSInterSection(*this, rOtherPos, rThis, bForce);
    if (a == ColumnTerm && b == ColumnTerm)
        return ColumnTermColumnTermInterSection(rOther, rThis, rOtherPos, bForce);
    if (a == Lag && b == Lag)
        return LagLagInterSection(rOther.mvecLagInfos, rThis, rOtherPos, bForce);
    if (a == b && (a == String || a == PhaseStr || a == BatchStr || a == ModelStr))
        return StringStringInterSection(rOther, rThis, rOtherPos, bForce);
    if (a == Aligned && b == Aligned)
        return miModel == rOther.miModel ? AlignedAlignedInterSection(rOther, rThis, rOtherPos, bForce) : 0;
    if (a == Float && b == Float)
        return miModel == rOther.miModel ? FloatFloatInterSection(rOther, rThis, rOtherPos, bForce) : 0;
    if (a == ObsDS && b == BatchStr)
        return ObsDSBatchStrInterSection(rOther, rThis, rOtherPos);
    if (a == BatchStr && b == ObsDS)
        return rOther.ObsDSBatchStrInterSection(*this, rOtherPos, rThis);
    return 0;
}

int ColumnIDs::ColumnTermVarDSInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                           bool bForce) const
{
    // The simple terms and their places among all terms: positions are
    // reported as term positions, so that they select the right columns.
    std::vector<int> places;
    UIntVector varIDs;
    for (int i = 1; i <= mColumnTerms.Size(); ++i) {
        unsigned int uVariable = 0;
        if (IsSimpleTerm(mColumnTerms[i], uVariable)) {
            places.push_back(i);
            varIDs.Insert(varIDs.Size() + 1, 1);
            varIDs(varIDs.Size()) = uVariable;
        }
    }
    const bool bAllSimple = static_cast<int>(places.size()) == mColumnTerms.Size();
    NCIntVector thisPos, otherPos;
    // Forced when some terms are not simple: the simple ones alone could equal the other's
    // variables, and an answer of "same" would be wrong for the whole list.
    const int r = FromInterSectionResult(
        NCMatUtilities::NumberIntersection(varIDs, rOther.mIDs, thisPos, otherPos, bForce || !bAllSimple));
    if (r != 1)
        return r;
    // Turns positions among the simple terms back into positions among all terms.
    for (int k = 1; k <= thisPos.Size(); ++k)
        thisPos(k) = places[static_cast<size_t>(thisPos[k] - 1)];
    rThis = thisPos;
    rOtherPos = otherPos;
    return 1;
}

int ColumnIDs::FloatFloatInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                      bool bForce) const
{
    // Compares place by place, with tolerance in both directions. This accepts lists whose values
    // differ slightly upwards or downwards, which the one-sided bisection would match only in
    // part. Two empty lists count as the same.
    if (!bForce && mFloatIDs.Size() == rOther.mFloatIDs.Size()) {
        bool bSame = true;
        for (int i = 1; i <= mFloatIDs.Size() && bSame; ++i)
            bSame = IsEqualFloatID(mFloatIDs[i], rOther.mFloatIDs[i]);
        if (bSame)
            return 2;
    }
    return RecordIntersection(
        Values(mFloatIDs), Values(rOther.mFloatIDs), [](float x, float y) { return x < y; },
        [](float x, float y) { return IsEqualFloatID(x, y); }, false, rThis, rOtherPos);
}

int ColumnIDs::AlignedAlignedInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                          bool bForce) const
{
    // The phase leads the search order: a match needs the same phase, and
    // phases whose maturities overlap would otherwise hide each other's
    // points (only the record the bisection finds is tested).
    const auto byData = [](const AlignmentObject& x, const AlignmentObject& y) {
        if (x.miPhase != y.miPhase)
            return x.miPhase < y.miPhase;
        if (x.miPhaseIteration != y.miPhaseIteration)
            return x.miPhaseIteration < y.miPhaseIteration;
        return x.mfMaturity < y.mfMaturity;
    };
    // The records are sorted here, independent of the sort direction of either list, so ascending
    // and descending lists can be compared. Identity is reported only when positions are not
    // forced.
    return RecordIntersection(mvecAlignmentObjects, rOther.mvecAlignmentObjects, byData, AlignmentMatch, !bForce, rThis,
                              rOtherPos);
}

int ColumnIDs::StringStringInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                        bool bForce) const
{
    if (mStringIDs == rOther.mStringIDs) {
        // Equal lists give 2 even when forced, but then with 1..n in both vectors.
        if (bForce) {
            std::vector<int> all(static_cast<size_t>(mStringIDs.Size()));
            std::iota(all.begin(), all.end(), 1);
            Fill(rThis, all);
            Fill(rOtherPos, all);
        }
        return 2;
    }
    // Order and equality both work on bytes, so texts that differ in case are different columns.
    return RecordIntersection(
        Texts(mStringIDs), Texts(rOther.mStringIDs),
        [](const std::string& x, const std::string& y) { return std::strcmp(x.c_str(), y.c_str()) < 0; },
        [](const std::string& x, const std::string& y) { return x == y; }, false, rThis, rOtherPos);
}

int ColumnIDs::ColumnTermColumnTermInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos,
                                                bool bForce) const
{
    // The quick test would leave the positions unfilled, so it is skipped when they are forced.
    if (!bForce && mColumnTerms == rOther.mColumnTerms)
        return 2;
    return RecordIntersection(
        Terms(mColumnTerms), Terms(rOther.mColumnTerms),
        [](const ::ColumnTerm& x, const ::ColumnTerm& y) { return x < y; },
        [](const ::ColumnTerm& x, const ::ColumnTerm& y) { return x == y; }, false, rThis, rOtherPos);
}

int ColumnIDs::LagLagInterSection(const std::vector<TermLagInfo>& other, NCIntVector& rThis, NCIntVector& rOtherPos,
                                  bool bForce) const
{
    // The sizes are compared first because std::equal with three iterators reads as many entries
    // of the other as this list has.
    if (!bForce && mvecLagInfos.size() == other.size() &&
        std::equal(mvecLagInfos.begin(), mvecLagInfos.end(), other.begin()))
        return 2;
    return RecordIntersection(
        mvecLagInfos, other, [](const TermLagInfo& x, const TermLagInfo& y) { return x < y; },
        [](const TermLagInfo& x, const TermLagInfo& y) { return x == y; }, false, rThis, rOtherPos);
}

// Fills rThis with observation positions and rOther with one position per batch found, so the two
// are not parallel. With B1 in 1..3 and B2 in 4..5, the list B2 gives rThis = 4, 5, rOther = 1 and
// the result 1. The result is 2 when every batch of the observations is listed; further batches in
// the other do not matter. Positions are appended, so both vectors must come in empty.
int ColumnIDs::ObsDSBatchStrInterSection(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos) const
{
    bool bAnyFound = false;
    bool bAnyMissing = false;
    ForEachBatchRun(*this, [&](int first, int last, const std::string& name) {
        const int h = rOther.mStringIDs.FindString(name.c_str(), true, 1);
        if (h == 0) {
            bAnyMissing = true;
            return;
        }
        bAnyFound = true;
        for (int pos = first; pos <= last; ++pos)
            Append(rThis, pos);
        Append(rOtherPos, h);
    });
    if (!bAnyFound)
        return 0;
    return bAnyMissing ? 1 : 2;
}

// Gives the columns without a partner on either side by removing the shared positions from 1..n:
// five columns with 2 and 4 shared leave 1, 3, 5. It is false, with both outputs untouched, when
// the lists share nothing or count as the same. The results are added behind whatever the vectors
// already hold.
bool ColumnIDs::Difference(const ColumnIDs& rOther, NCIntVector& rThis, NCIntVector& rOtherPos) const
{
    NCIntVector thisPos, otherPos;
    if (InterSection(rOther, thisPos, otherPos, false) != 1)
        return false;
    NCIntVector allThis(miNumIDs), allOther(rOther.miNumIDs);
    std::iota(allThis.begin(), allThis.end(), 1);
    std::iota(allOther.begin(), allOther.end(), 1);
    allThis.Remove(thisPos);
    allOther.Remove(otherPos);
    rThis.Concat(allThis);
    rOtherPos.Concat(allOther);
    return true;
}

// ---- index maps and lookups ----------------------------------------------------------------

int ColumnIDs::FindPosition(const ColumnIDs& rOther, int k) const
{
    const Source a = meSource;
    const Source b = rOther.meSource;
    // Negative results of Find also mean not found and are folded into 0.
    if (a == ColumnTerm && b == VarDS)
        return std::max(mColumnTerms.Find(*ColumnIDsDetail::SimpleTerm(rOther.mIDs[k])), 0);
    if (a == ColumnTerm && b == ColumnTerm)
        return std::max(mColumnTerms.Find(rOther.mColumnTerms[k]), 0);
    if ((a == ObsDS && b == ObsDS) || (a == Component && b == Component)) {
        const unsigned int id = rOther.mIDs[k];
        const int p = mIDs.LowerBound(id, true);
        return p <= mIDs.Size() && mIDs[p] == id ? p : 0;
    }
    if (a == Lag && b == Lag) {
        const TermLagInfo& lag = rOther.mvecLagInfos[static_cast<size_t>(k - 1)];
        for (size_t i = 0; i < mvecLagInfos.size(); ++i)
            if (mvecLagInfos[i] == lag)
                return static_cast<int>(i) + 1;
        return 0;
    }
    if (a == b && (a == String || a == PhaseStr || a == BatchStr || a == ModelStr))
        return mStringIDs.FindSortedString(rOther.mStringIDs[k].c_str(), true, true);
    if (a == Float && b == Float)
        return miModel == rOther.miModel ? FindFloat(rOther.mFloatIDs[k]) : 0;
    return 0;
}

// Maps positions in the other list to positions in this one, which is sorted on the way. With
// bFormerPositions the values refer to the order before the sort: this = c, a against other = a, c
// gives 1 to 2 and 2 to 1, otherwise 1 to 1 and 2 to 2.
std::unique_ptr<std::map<int, int>> ColumnIDs::FindIndexMap(const ColumnIDs& rOther, bool bFormerPositions)
{
    std::vector<int> former;
    // Former positions exist only if the sort happens in this call; a list sorted earlier no
    // longer knows them.
    if (mbIsSelectionObject)
        DV_PRECONDITION_MSG(!bFormerPositions, "false");
    else
        TransformToSelectionObject(bFormerPositions ? &former : nullptr);
    const auto place = [&](int p) { return bFormerPositions ? former[static_cast<size_t>(p - 1)] : p; };
    auto pMap = std::make_unique<std::map<int, int>>();
    if (meSource == BatchStr && rOther.meSource == ObsDS) {
        ForEachBatchRun(rOther, [&](int first, int last, const std::string& name) {
            const int w = mStringIDs.FindSortedString(name.c_str(), true, true);
            if (w == 0)
                return;
            // Every observation of the batch maps to the one position of its name.
            for (int pos = first; pos <= last; ++pos)
                (*pMap)[pos] = place(w);
        });
        return pMap;
    }
    if (meSource == Aligned && rOther.meSource == Aligned) {
        ForEachAlignedMatch(
            mvecAlignmentObjects, rOther.mvecAlignmentObjects,
            [&](const AlignmentObject& o) { return LowerBoundAligned(o); },
            [&](int k, int p, const AlignmentObject& f, const AlignmentObject& o) {
                // Points match when either has no batches or when they share at least one.
                bool bBatches = f.mvecBatches.empty() || o.mvecBatches.empty();
                for (size_t i = 0; !bBatches && i < f.mvecBatches.size(); ++i)
                    bBatches = SortedContains(o.mvecBatches, f.mvecBatches[i]);
                if (bBatches)
                    (*pMap)[k] = place(p);
                return bBatches;
            });
        return pMap;
    }
    for (int k = 1; k <= rOther.miNumIDs; ++k) {
        const int p = FindPosition(rOther, k);
        if (p > 0)
            (*pMap)[k] = place(p);
    }
    return pMap;
}

// Returns the positions in the other list of columns that also occur here, and on request their
// positions in this list. This list becomes a selection object, so the positions reported for it
// refer to the sorted order.
std::unique_ptr<IntegerList> ColumnIDs::Find(const ColumnIDs& rOther, IntegerList* pThisPositions)
{
    if (!mbIsSelectionObject)
        TransformToSelectionObject(nullptr);
    auto pFound = std::make_unique<IntegerList>();
    // Fills both lists in step, so that entries at the same index belong together.
    const auto add = [&](int p, int k) {
        if (pThisPositions)
            pThisPositions->push_back(p);
        pFound->push_back(k);
    };
    if (meSource == BatchStr && rOther.meSource == ObsDS) {
        ForEachBatchRun(rOther, [&](int first, int last, const std::string& name) {
            const int w = mStringIDs.FindSortedString(name.c_str(), true, true);
            if (w == 0)
                return;
            // One entry per batch here against one per observation below, so the two lists are not
            // parallel for batches.
            if (pThisPositions)
                pThisPositions->push_back(w);
            for (int pos = first; pos <= last; ++pos)
                pFound->push_back(pos);
        });
        return pFound;
    }
    if (meSource == Aligned && rOther.meSource == Aligned) {
        if (miModel != rOther.miModel)
            return pFound;
        ForEachAlignedMatch(
            mvecAlignmentObjects, rOther.mvecAlignmentObjects,
            [&](const AlignmentObject& o) { return LowerBoundAligned(o); },
            [&](int k, int p, const AlignmentObject& f, const AlignmentObject& o) {
                if (f.mvecBatches.empty() || o.mvecBatches.empty()) {
                    add(p, k);
                    return true;
                }
                int iShared = 0;
                // Adds a pair for each shared batch, so a column can appear several times: batches
                // A, B, C against B, C add k twice.
                for (const std::string& s : f.mvecBatches)
                    if (SortedContains(o.mvecBatches, s)) {
                        add(p, k);
                        ++iShared;
                    }
                return iShared > 0;
            });
        return pFound;
    }
    for (int k = 1; k <= rOther.miNumIDs; ++k) {
        const int p = FindPosition(rOther, k);
        if (p > 0)
            add(p, k);
    }
    return pFound;
}

namespace ColumnIDsDetail
{
BatchRuns GetBatchRuns(const NCObservations& observations, const ColumnIDs& obs)
{
    BatchRuns runs;
    runs.iAlias = observations.GetBatchID(obs.GetUsedAliases());
    // pBeginnings stays null without a batch series; callers test it or the alias before they read
    // runs.
    if (runs.iAlias < 1)
        return runs;
    runs.pBeginnings = BatchUtilities::GetBatchBeginnings(observations, obs.GetIDs());
    return runs;
}

BatchRuns GetBatchRuns(const ColumnIDs& obs)
{
    // Without a project the result is the default one, alias -1 and no beginnings, the same as for
    // observations without batches.
    const auto pProject = obs.GetProject();
    return pProject ? GetBatchRuns(pProject->GetObservations(), obs) : BatchRuns{};
}
} // namespace ColumnIDsDetail
