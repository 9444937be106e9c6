/*
 * Splits a list of observations or variables into runs of equal batch, phase and phase iteration,
 * and derives lengths, numbers, positions, monotonicity and record lists from those runs.
 * Everything rests on the beginnings: FindNextImpl finds the next change by binary search and
 * Beginnings chains the answers, in parallel on a long list. The public overloads differ mainly in
 * how a list is given and meet in ObservationInfoVectorView. Positions start at 1 throughout,
 * while indexes into record lists start at 0. A null result generally means that the needed
 * identifier series is absent, an empty one that nothing was found.
 */
#include "nc/dataset/BatchUtilities.h"

#include <algorithm>
#include <locale>
#include <vector>

#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

const ObservationInfo* VarObsInfoVectorView<ObservationInfo>::operator[](int iPos) const
{
    // Valid positions run from 1 to Size(). The view reads either a list of infos or, when it has
    // none, looks up each identifier in the observations, so it must not outlive what it was built
    // on.
    DV_PRECONDITION(iPos > 0 && iPos <= Size());
    if (mpInfos)
        return (*mpInfos)[iPos];
    return mpObservations->GetObservationInfo((*mpUIDs)[iPos]);
}

namespace
{
using IntVector = BatchUtilities::IntVector;
using UintVector = BatchUtilities::UintVector;

// An absent info or a series below 1 reads as the empty string, so a series the data lacks
// compares equal everywhere and never starts a segment. A reference is returned to keep the many
// comparisons of a search free of string copies.
const std::string& Key(const VarObsInfo* pInfo, int iSeries)
{
    return pInfo && iSeries >= 1 ? pInfo->GetUserID(iSeries) : DvStdString::Empty();
}

// The three keys that delimit segments: batch, phase and phase iteration.
struct SegmentKeys
{
    int batch;
    int phase;
    int iteration;

    // The batch is compared whatever bPhase says, so a phase segment also ends where the batch
    // changes, even if the phase name stays the same. The iteration separates two successive runs
    // of one phase that carry the same name.
    bool Differs(const VarObsInfo* pRef, const VarObsInfo* pOther, bool bPhase) const
    {
        if (bPhase && iteration > 0 && Key(pOther, iteration) != Key(pRef, iteration))
            return true;
        if (bPhase && Key(pOther, phase) != Key(pRef, phase))
            return true;
        return Key(pOther, batch) != Key(pRef, batch);
    }
};

// Takes the common base, so the same search serves observations and variables.
SegmentKeys KeysOf(const VarObs& container)
{
    return {container.GetRawBatchID(), container.GetRawPhaseID(), container.GetRawPhaseIterationID()};
}

// The positions the search below probes over [first, first + len) when the
// next segment begins at g (a probe at g or after differs, one before does
// not), into probes; their count.
int GuessedProbes(int first, int len, int g, int (&probes)[32])
{
    // This loop must halve exactly as the search in FindNextImpl does, or the wrong entries are
    // fetched. With first 1, len 10 and g 4 the probes are 6, 3, 5 and 4. At least half of len
    // goes in each step, so 32 places are enough for any int length.
    int k = 0;
    while (len > 0 && k < 32) {
        const int half = len / 2;
        const int mid = first + half;
        probes[k++] = mid;
        if (mid >= g) {
            len = half;
        } else {
            first = mid + 1;
            len = len - half - 1;
        }
    }
    return k;
}

// Upper-bound search over p..n for the first info that differs from the one
// at p. pInfos (may be null) are the infos getInfo reads, from position 1 at
// index 0; with them, the probes for a next segment at iGuess (when after p)
// are fetched first.
template <class GetInfo>
int FindNextImpl(const SegmentKeys& keys, int n, int p, bool bPhase, GetInfo getInfo,
                 const ObservationInfo* const* pInfos = nullptr, int iGuess = 0)
{
    // A position below 1 asks for the first beginning, which is 1. An empty list gets the same
    // answer, so callers have to rule it out themselves, as Beginnings does.
    if (p < 1)
        return 1;
    // Nothing follows the last position, so there is no next segment.
    if (p >= n)
        return -1;
    const VarObsInfo* pRef = getInfo(p);
    // Without an info at p there is nothing to compare with; -1 makes callers treat the rest of
    // the list as one segment.
    if (!pRef)
        return -1;
    int first = p;
    int len = n - p + 1;
    if (pInfos && iGuess > p) {
        // Each probe follows three pointers that miss the caches on a long
        // list (the list's entry, the info, its identifiers), one probe after
        // the other. The probes for a guess that holds are fetched here all
        // at once, one miss for all of a kind; the search is unchanged, so a
        // wrong guess costs only time. (In the body: a helper that only
        // fetches would count as free of effects and its calls be dropped.)
        int probes[32];
        const int k = GuessedProbes(first, len, iGuess, probes);
        // Only the batch identifier is fetched ahead, even when phases are compared as well.
        const int iSeries = keys.batch;
        for (int j = 0; j < k; ++j)
            __builtin_prefetch(pInfos + (probes[j] - 1));
        for (int j = 0; j < k; ++j)
            if (const ObservationInfo* pInfo = pInfos[probes[j] - 1])
                __builtin_prefetch(&pInfo->GetUserIDs());
        // The range check keeps the address within the info's identifiers. The three loops stay
        // separate because each one reads what the loop before it has fetched.
        for (int j = 0; j < k; ++j)
            if (const ObservationInfo* pInfo = pInfos[probes[j] - 1];
                pInfo && iSeries >= 1 && iSeries <= pInfo->SizeUserIDs())
                __builtin_prefetch(pInfo->GetUserIDs().data() + (iSeries - 1));
    }
    // For keys A A A B B and p = 1 the probes are 3 (same), 5 (differs) and 4 (differs), which
    // gives 4. The halving expects that keys, once different, stay different: for A B A A it
    // probes 3 and 4, finds both equal to the first and returns -1. The answer then depends on
    // which positions are probed, so a change to the halving changes results for such lists.
    while (len > 0) {
        const int half = len / 2;
        const int mid = first + half;
        if (keys.Differs(pRef, getInfo(mid), bPhase)) {
            len = half;
        } else {
            first = mid + 1;
            len = len - half - 1;
        }
    }
    // Ending one past the list means that no probe differed.
    return first == n + 1 ? -1 : first;
}

// The positions a long list's search splits into, one block of the
// calling thread's team each.
constexpr int kSearchBlock = 8192;

// The beginnings from b on (b a beginning, or below 1 for none) while they
// lie before end, into rChain; the first at end or after (or -1). Each
// segment is guessed as long as the one before it (previous, 0 for none).
template <class GetInfo>
int ChainBefore(const SegmentKeys& keys, int n, bool bPhase, const GetInfo& getInfo,
                const ObservationInfo* const* pInfos, int b, int previous, int end, std::vector<int>& rChain)
{
    // Both a missing beginning and one at or past end stop the walk, and that value is returned so
    // the caller can carry on from it.
    while (b >= 1 && b < end) {
        rChain.push_back(b);
        // In 64 bits: twice a position may pass the int range.
        const int iGuess = previous > 0 ? static_cast<int>(std::min<long long>(2LL * b - previous, n)) : 0;
        previous = b;
        b = FindNextImpl(keys, n, b, bPhase, getInfo, pInfos, iGuess);
    }
    return b;
}

// pInfos: as for FindNextImpl, each segment guessed as long as the one before.
// Each beginning is the search's from the one before it. On the calling
// thread's team, a long list's blocks of positions each follow that chain
// from the search's answer at the position before the block (the first
// beginning in the block where every batch lies in one piece), and one
// ordered pass joins them: where the chain from the block before meets a
// block's, the rest is the same chain; where it does not (a batch in
// several pieces), the pass follows it itself until it does. The same
// beginnings either way.
template <class GetInfo>
std::unique_ptr<IntVector> Beginnings(const SegmentKeys& keys, int n, bool bPhase, GetInfo getInfo,
                                      const ObservationInfo* const* pInfos = nullptr)
{
    auto result = std::make_unique<IntVector>();
    // An empty list gives an empty result, not null, since null is kept for a missing series.
    if (n == 0)
        return result;
    std::vector<int> chain;
    NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
    // Rounds up: 8192 positions make one block and 8193 make two. A single block is not worth
    // sharing out.
    const int nBlocks = (n - 1) / kSearchBlock + 1;
    if (!pTeam || nBlocks < 2) {
        // An end of n + 1 lies past every beginning, so the whole chain is collected in one walk.
        ChainBefore(keys, n, bPhase, getInfo, pInfos, 1, 0, n + 1, chain);
    } else {
        std::vector<std::vector<int>> chains(static_cast<size_t>(nBlocks));
        std::vector<int> ends(static_cast<size_t>(nBlocks), -1);
        // Each task writes only to its own entry of chains and ends, both sized beforehand, so the
        // tasks need no lock.
        pTeam->Run(nBlocks, [&](int t) {
            // Block 1 covers positions 8193 to 16384, with hi one past its last position; the last
            // block ends with the list.
            const int lo = t * kSearchBlock + 1, hi = t + 1 < nBlocks ? lo + kSearchBlock : n + 1;
            // Searching from the position before the block lets a segment that starts exactly at
            // lo be found. The answer may lie beyond the block, in which case its chain stays
            // empty and its end holds that answer.
            const int b = t == 0 ? 1 : FindNextImpl(keys, n, lo - 1, bPhase, getInfo);
            ends[static_cast<size_t>(t)] =
                ChainBefore(keys, n, bPhase, getInfo, pInfos, b, 0, hi, chains[static_cast<size_t>(t)]);
        });
        chain = std::move(chains[0]);
        // From here on b is the next beginning that the joined chain expects. The blocks are
        // joined in order, because each one depends on where the chain left the block before it.
        int b = ends[0];
        for (int t = 1; t < nBlocks && b >= 1; ++t) {
            const std::vector<int>& rBlock = chains[static_cast<size_t>(t)];
            const int hi = t + 1 < nBlocks ? (t + 1) * kSearchBlock + 1 : n + 1;
            // Followed here until it meets the block's chain or leaves the block.
            const int previous = chain.empty() ? 0 : chain.back();
            // A block's chain is ascending, so a binary search tells whether b is one of its
            // beginnings.
            auto meet = std::lower_bound(rBlock.begin(), rBlock.end(), b);
            for (int before = previous; b >= 1 && b < hi && (meet == rBlock.end() || *meet != b);) {
                // An end of b + 1 limits the call to one step: it adds b to the chain and returns
                // the beginning after it.
                const int next = ChainBefore(keys, n, bPhase, getInfo, pInfos, b, before, b + 1, chain);
                before = b;
                b = next;
                meet = std::lower_bound(rBlock.begin(), rBlock.end(), b);
            }
            // If b lies at hi or later, a segment spans the rest of this block, so nothing is
            // taken from it and b is kept for the next one.
            if (b >= 1 && b < hi) {
                // Each beginning depends only on the one before it, so from the common one onward
                // the block's chain is the one a single walk would give, and the block's end
                // carries on from there.
                chain.insert(chain.end(), meet, rBlock.end());
                b = ends[static_cast<size_t>(t)];
            }
        }
    }
    for (const int b : chain)
        result->resize(result->Size() + 1, b);
    return result;
}

// A segment ends where the next begins, and the last ends with the list. Beginnings 1, 4 and 6
// with n = 7 give the lengths 3, 2 and 2.
std::unique_ptr<IntVector> Lengths(const IntVector& beginnings, int n)
{
    const int m = beginnings.Size();
    auto result = std::make_unique<IntVector>(m);
    for (int k = 1; k <= m; ++k)
        (*result)(k) = (k < m ? beginnings[k + 1] : n + 1) - beginnings[k];
    return result;
}

std::unique_ptr<IntVector> PhaseBeginningsOnly(const NCObservations& observations,
                                               const ObservationInfoVectorView& list,
                                               const ObservationInfo* const* pInfos = nullptr)
{
    // Null tells the callers that phases cannot delimit anything, so that they can fall back on
    // batches. A phase iteration series alone is enough to go on.
    if (observations.GetRawPhaseID() < 1 && observations.GetRawPhaseIterationID() < 1)
        return nullptr;
    return Beginnings(
        KeysOf(observations), list.Size(), true, [&list](int i) { return list[i]; }, pInfos);
}

std::unique_ptr<IntVector> BatchBeginningsOf(const NCObservations& observations, const ObservationInfoVectorView& list,
                                             const ObservationInfo* const* pInfos = nullptr)
{
    // Passing false below keeps phases out of the comparison, so a batch stays one segment however
    // many phases it has.
    if (observations.GetRawBatchID() < 1)
        return nullptr;
    return Beginnings(
        KeysOf(observations), list.Size(), false, [&list](int i) { return list[i]; }, pInfos);
}

// The infos of a list, for the searches over it to fetch ahead.
const ObservationInfo* const* InfosOf(const ObservationInfoVector& list)
{
    // Gives the array with position 1 at index 0, as FindNextImpl expects. The pointer is good
    // only while the list lives and is not changed.
    return list.Infos().data();
}

std::string PhaseText()
{
    // The text is made with the global locale at the time of the call, so it can differ between
    // two runs under different locales.
    return ExceptionMessage("Phases in batches", "Phase").ToString(std::locale());
}

// Returns the first phase whose name matches exactly, case included, and skips null entries. The
// list type is a parameter so that const and non-const lists share one body.
template <class List, class Phase>
std::shared_ptr<Phase> FindPhaseIn(List* pPhases, const char* szName, bool bByName)
{
    if (!pPhases || !szName)
        return nullptr;
    for (const auto& p : *pPhases)
        if (p && (bByName ? p->GetName() : p->GetSourceName()) == szName)
            return p;
    return nullptr;
}

// When several batches carry the same name, the first in list order is returned.
template <class List, class Batch>
std::shared_ptr<Batch> FindBatchIn(List* pBatches, const char* szName)
{
    if (!pBatches || !szName)
        return nullptr;
    for (const auto& p : pBatches->mvecBatches)
        if (p && p->GetName() == szName)
            return p;
    return nullptr;
}
} // namespace

// ---- next change and beginnings ----------------------------------------------------------------

int BatchUtilities::FindNextBatchOrPhase(const NCObservations& observations, const ObservationInfoVectorView& list,
                                         int pos, bool bPhase)
{
    return FindNextImpl(KeysOf(observations), list.Size(), pos, bPhase, [&list](int i) { return list[i]; });
}

int BatchUtilities::FindNextBatchOrPhase(const NCObservations& observations, const ObservationInfoVector& list, int pos,
                                         bool bPhase)
{
    return FindNextBatchOrPhase(observations, ObservationInfoVectorView(list), pos, bPhase);
}

int BatchUtilities::FindNextBatchOrPhase(const NCObservations& observations, const UintVector& uids, int pos,
                                         bool bPhase)
{
    // The identifiers are wrapped in a view, which looks up each info as the search probes it; no
    // copy of the list is built.
    return FindNextBatchOrPhase(observations, ObservationInfoVectorView(observations, uids), pos, bPhase);
}

int BatchUtilities::FindNextBatchOrPhase(const VarObs& container, const UintVector& uids, int pos, bool bPhase)
{
    // Reads infos through the common base, which makes this the form to use for variables.
    return FindNextImpl(KeysOf(container), uids.Size(), pos, bPhase, [&](int i) { return container.GetInfo(uids[i]); });
}

std::unique_ptr<IntVector> BatchUtilities::GetBatchBeginnings(const NCObservations& observations,
                                                              const ObservationInfoVectorView& list)
{
    return BatchBeginningsOf(observations, list);
}

std::unique_ptr<IntVector> BatchUtilities::GetBatchBeginnings(const NCObservations& observations,
                                                              const ObservationInfoVector& list)
{
    // The infos lie in one array here, so the search can fetch ahead; the other forms give the
    // same beginnings without that help.
    return BatchBeginningsOf(observations, ObservationInfoVectorView(list), InfosOf(list));
}

std::unique_ptr<IntVector> BatchUtilities::GetBatchBeginnings(const NCObservations& observations,
                                                              const UintVector& uids)
{
    return GetBatchBeginnings(observations, ObservationInfoVectorView(observations, uids));
}

std::unique_ptr<IntVector> BatchUtilities::GetPhaseBeginnings(const NCObservations& observations,
                                                              const ObservationInfoVectorView& list)
{
    auto result = PhaseBeginningsOnly(observations, list);
    // Without a phase or iteration series each batch counts as one phase, and the result is null
    // only when there is no batch series either.
    return result ? std::move(result) : GetBatchBeginnings(observations, list);
}

std::unique_ptr<IntVector> BatchUtilities::GetPhaseBeginnings(const NCObservations& observations,
                                                              const ObservationInfoVector& list)
{
    const ObservationInfoVectorView view(list);
    auto result = PhaseBeginningsOnly(observations, view, InfosOf(list));
    return result ? std::move(result) : BatchBeginningsOf(observations, view, InfosOf(list));
}

std::unique_ptr<IntVector> BatchUtilities::GetPhaseBeginnings(const NCObservations& observations,
                                                              const UintVector& uids)
{
    return GetPhaseBeginnings(observations, ObservationInfoVectorView(observations, uids));
}

std::unique_ptr<IntVector> BatchUtilities::GetPhaseBeginnings(const NCVariables& variables, const UintVector& uids)
{
    // There is no fallback on batches for variables: without a phase or iteration series the
    // result is null even if a batch series exists.
    if (variables.GetRawPhaseID() < 1 && variables.GetRawPhaseIterationID() < 1)
        return nullptr;
    return Beginnings(KeysOf(variables), uids.Size(), true, [&](int i) { return variables.GetInfo(uids[i]); });
}

// ---- lengths, numbers and positions ------------------------------------------------------------

std::unique_ptr<IntVector> BatchUtilities::GetBatchLength(const NCObservations& observations,
                                                          const ObservationInfoVectorView& list)
{
    const auto pBeginnings = GetBatchBeginnings(observations, list);
    // Callers must make sure that a batch series exists, because the missing beginnings are
    // treated as a broken precondition and not passed on as null.
    DV_PRECONDITION_MSG(pBeginnings != nullptr, "batch lengths need a batch series");
    return Lengths(*pBeginnings, list.Size());
}

std::unique_ptr<IntVector> BatchUtilities::GetBatchLength(const NCObservations& observations,
                                                          const ObservationInfoVector& list)
{
    return GetBatchLength(observations, ObservationInfoVectorView(list));
}

std::unique_ptr<IntVector> BatchUtilities::GetBatchLength(const NCObservations& observations, const UintVector& uids)
{
    return GetBatchLength(observations, ObservationInfoVectorView(observations, uids));
}

std::unique_ptr<IntVector> BatchUtilities::GetPhaseLength(const NCObservations& observations,
                                                          const ObservationInfoVector& list)
{
    // Lacking a phase series, these are the batch lengths, because the beginnings fall back on
    // batches.
    const auto pBeginnings = GetPhaseBeginnings(observations, list);
    DV_PRECONDITION_MSG(pBeginnings != nullptr, "phase lengths need a batch or phase series");
    return Lengths(*pBeginnings, list.Size());
}

IntVector BatchUtilities::GetBatchIndexes(const NCObservations& observations, const ObservationInfoVectorView& list,
                                          const BatchInfoVector& batches)
{
    const auto pBeginnings = GetBatchBeginnings(observations, list);
    DV_PRECONDITION_MSG(pBeginnings != nullptr, "batch numbers need a batch series");
    // Numbers are positions among the batches in use. With A and C in use and B not, a list
    // holding A and C gives 1 and 2, not 1 and 3.
    const auto pNames = GetBatchNames(batches, true);
    IntVector result;
    result.reserve(pBeginnings->Size());
    // One number is added for each batch segment, not for each observation, so a batch in two
    // separate pieces can appear twice.
    for (const int b : *pBeginnings) {
        const int pos = pNames->FindString(Key(list[b], observations.GetRawBatchID()).c_str(), false, 1);
        // An observation list that still holds rows of a batch not in use breaks this condition.
        DV_PRECONDITION_MSG(pos > 0, "every batch of the list is among the batches in use");
        result.resize(result.Size() + 1, pos);
    }
    return result;
}

IntVector BatchUtilities::GetBatchIndexes(const NCObservations& observations, const ObservationInfoVector& list,
                                          const BatchInfoVector& batches)
{
    return GetBatchIndexes(observations, ObservationInfoVectorView(list), batches);
}

std::unique_ptr<IntVector> BatchUtilities::GetObsPhases(int& rNumPhases, const NCObservations& observations,
                                                        const ObservationInfoVectorView& list)
{
    // Set before the early return, so the caller reads 0 when the result is null.
    rNumPhases = 0;
    if (observations.GetRawPhaseID() < 1)
        return nullptr;
    auto result = std::make_unique<IntVector>(list.Size());
    for (int i = 1; i <= list.Size(); ++i) {
        const ObservationInfo* p = list[i];
        // A missing info gets phase number 0, which never raises the maximum.
        const int c = p ? p->GetObsInteger() : 0;
        (*result)(i) = c;
        // This is the highest phase number met, not the number of different ones: the phases 1, 3,
        // 3 give 3.
        rNumPhases = std::max(rNumPhases, c);
    }
    return result;
}

std::unique_ptr<IntVector> BatchUtilities::GetObsPhases(int& rNumPhases, const NCObservations& observations,
                                                        const ObservationInfoVector& list)
{
    return GetObsPhases(rNumPhases, observations, ObservationInfoVectorView(list));
}

std::unique_ptr<IntVector> BatchUtilities::FindBatchPhaseIndexes(const NCObservations& observations,
                                                                 const ObservationInfoVectorView& list,
                                                                 const char* szBatch, int iPhase)
{
    // A null batch name is treated like an empty one, and both mean any batch; likewise a phase
    // number of 0 means any phase.
    const std::string name = szBatch ? szBatch : "";
    const int n = list.Size();
    auto result = std::make_unique<IntVector>();
    // With no restriction the answer is every position from 1 to n, and no identifier series is
    // needed for it.
    if (name.empty() && iPhase == 0) {
        result->resize(n);
        for (int i = 1; i <= n; ++i)
            (*result)(i) = i;
        return result;
    }
    // Batch segments suffice when only a batch is asked for. As soon as a phase matters the finer
    // phase segments are needed, since one batch can hold several phases.
    const auto pBeginnings = (!name.empty() && iPhase == 0) ? GetBatchBeginnings(observations, list)
                                                            : GetPhaseBeginnings(observations, list);
    // Without a usable series no segment can be matched, and the result is an empty list, not
    // null.
    if (!pBeginnings)
        return result;
    for (int k = 1; k <= pBeginnings->Size(); ++k) {
        const int b = (*pBeginnings)[k];
        const int e = k < pBeginnings->Size() ? (*pBeginnings)[k + 1] : n + 1;
        const ObservationInfo* pFirst = list[b];
        const bool bBatchOk = name.empty() || Key(pFirst, observations.GetRawBatchID()) == name;
        // The first observation speaks for its whole segment, both for the batch name and for the
        // phase number.
        const bool bPhaseOk = iPhase == 0 || (pFirst && pFirst->GetObsInteger() == iPhase);
        // For beginnings 1, 4 and 6, a match on the second segment alone adds the positions 4 and
        // 5. Segments are visited in order, so the result is ascending.
        if (bBatchOk && bPhaseOk)
            for (int i = b; i < e; ++i)
                result->resize(result->Size() + 1, i);
    }
    return result;
}

std::unique_ptr<IntVector> BatchUtilities::FindBatchPhaseIndexes(const NCObservations& observations,
                                                                 const ObservationInfoVector& list, const char* szBatch,
                                                                 int iPhase)
{
    return FindBatchPhaseIndexes(observations, ObservationInfoVectorView(list), szBatch, iPhase);
}

// ---- maturity ----------------------------------------------------------------------------------

int BatchUtilities::IsMonotonic(const NCObservations& observations, const ObservationInfoVectorView& list,
                                const NCDataVector<float>& maturity)
{
    // Returns the number of the first segment whose maturity turns back, counted from 1, or 0 when
    // none does. Segments are judged one by one, so one may rise and the next fall.
    const auto pBeginnings = GetPhaseBeginnings(observations, list);
    DV_PRECONDITION_MSG(pBeginnings != nullptr, "maturity segments need a batch or phase series");
    DV_PRECONDITION(maturity.Size() >= list.Size());
    const int m = pBeginnings->Size();
    for (int k = 1; k <= m; ++k) {
        const int a = (*pBeginnings)[k];
        const int z = (k < m ? (*pBeginnings)[k + 1] : list.Size() + 1) - 1;
        // The ends of a segment set its direction. For 1, 3, 2 it is rising and the step from 3 to
        // 2 fails; for 5, 6, 5 the equal ends count as falling and the step up to 6 fails. Equal
        // neighbours pass, as does a segment of one observation.
        const float direction = maturity[a] < maturity[z] ? 1.0f : -1.0f;
        for (int i = a; i < z; ++i)
            if (direction * maturity[i] > direction * maturity[i + 1])
                return k;
    }
    return 0;
}

int BatchUtilities::IsMonotonic(const NCObservations& observations, const ObservationInfoVector& list,
                                const NCDataVector<float>& maturity)
{
    return IsMonotonic(observations, ObservationInfoVectorView(list), maturity);
}

bool BatchUtilities::IsAscending(const NCDataVector<float>& values, const IntVector& lengths)
{
    // Sums the first and the last known value of each segment and compares the sums, so the
    // general trend decides and single segments may run the other way. The segments 1, 5 and 4, 2
    // give 5 against 7, which is ascending.
    long double firstSum = 0.0L;
    long double lastSum = 0.0L;
    int start = 1;
    for (const int length : lengths) {
        const int end = start + length - 1;
        DV_PRECONDITION(length >= 0 && end <= values.Size());
        int first = 0;
        // The last position is left out here, so a segment whose only known value is its last one
        // contributes nothing. Two known values at different positions are needed to show a
        // direction.
        for (int i = start; i < end && first == 0; ++i)
            if (values[i] != kMis)
                first = i;
        int last = 0;
        // Searches back from the end but stops short of first, so one value is never used for both
        // sums.
        for (int i = end; i > first && first > 0 && last == 0; --i)
            if (values[i] != kMis)
                last = i;
        if (first > 0 && last > 0) {
            firstSum += values[first];
            lastSum += values[last];
        }
        // Moves on even when the segment gave no values, since the next length counts from here. A
        // length of 0 leaves start where it was.
        start = end + 1;
    }
    // Equal sums count as ascending, and so does a case where no segment had two known values.
    return lastSum >= firstSum;
}

// ---- record lists ------------------------------------------------------------------------------

std::unique_ptr<ClassInfoVector> BatchUtilities::CreatePhaseInfoVector(const NCObservations& observations,
                                                                       const ObservationInfoVectorView& list)
{
    // Builds one record for each phase name in order of first appearance. Segments P1 with 3
    // observations, P2 with 2 and P1 with 4 become P1 with 7 and P2 with 2.
    if (observations.GetRawPhaseID() < 1)
        return nullptr;
    auto result = std::make_unique<ClassInfoVector>();
    const auto pBeginnings = GetPhaseBeginnings(observations, list);
    if (!pBeginnings)
        return result;
    const auto pLengths = Lengths(*pBeginnings, list.Size());
    for (int k = 1; k <= pBeginnings->Size(); ++k) {
        const std::string& name = Key(list[(*pBeginnings)[k]], observations.GetRawPhaseID());
        // This lookup ignores case, so "Mix" and "mix" fall into one phase, which keeps the
        // spelling met first.
        const int at = FindPhaseIndex(*result, name.c_str(), false);
        if (at < 0) {
            auto pPhase = std::make_shared<ClassInfo>(name);
            pPhase->SetNumObs((*pLengths)[k]);
            result->push_back(std::move(pPhase));
        } else {
            auto& pPhase = (*result)[static_cast<size_t>(at)];
            pPhase->SetNumObs(pPhase->GetNumObs() + (*pLengths)[k]);
        }
    }
    return result;
}

std::unique_ptr<ClassInfoVector> BatchUtilities::CreatePhaseInfoVector(const NCObservations& observations,
                                                                       const ObservationInfoVector& list)
{
    return CreatePhaseInfoVector(observations, ObservationInfoVectorView(list));
}

std::unique_ptr<ClassInfoVector> BatchUtilities::CreatePhaseInfoVector(const NCObservations& observations,
                                                                       const UintVector& uids)
{
    return CreatePhaseInfoVector(observations, ObservationInfoVectorView(observations, uids));
}

// Makes one record for each batch segment and, inside it, one for each phase segment. Nothing is
// merged by name, unlike in CreatePhaseInfoVector, so a phase that returns within a batch gets a
// second record.
std::unique_ptr<BatchInfoVector> BatchUtilities::CreateBatchInfoVector(const NCObservations& observations,
                                                                       const ObservationInfoVectorView& list)
{
    if (observations.GetRawBatchID() < 1)
        return nullptr;
    auto result = std::make_unique<BatchInfoVector>();
    const auto pBeginnings = GetBatchBeginnings(observations, list);
    const int n = list.Size();
    const bool bHasPhases = observations.GetRawPhaseID() >= 1;
    for (int k = 1; k <= pBeginnings->Size(); ++k) {
        const int s = (*pBeginnings)[k];
        const int e = k < pBeginnings->Size() ? (*pBeginnings)[k + 1] : n + 1;
        auto pBatch = std::make_shared<BatchInfo>(Key(list[s], observations.GetRawBatchID()));
        pBatch->SetNumObs(e - s);
        auto pPhases = std::make_unique<ClassInfoVector>();
        // Walks the phase segments from s up to but not including e. A batch at 4 to 9 whose phase
        // changes at 7 gives two phases of 3 observations each. The search returns a position
        // after u or -1, so every turn moves forward.
        for (int u = s; u < e;) {
            int next = e;
            std::string name;
            if (!bHasPhases) {
                // Without a phase series the batch gets a single phase that spans all of it and
                // bears the general phase text, so its phase list is not left empty.
                name = PhaseText();
            } else {
                name = Key(list[u], observations.GetRawPhaseID());
                const int found = FindNextBatchOrPhase(observations, list, u, true);
                // No further change, or one beyond the batch, means that the phase lasts until the
                // batch ends.
                next = (found < 1 || found > e) ? e : found;
            }
            auto pPhase = std::make_shared<ClassInfo>(name);
            pPhase->SetNumObs(next - u);
            pPhases->push_back(std::move(pPhase));
            u = next;
        }
        pBatch->SetClassVector(std::move(pPhases));
        result->mvecBatches.push_back(std::move(pBatch));
    }
    return result;
}

std::unique_ptr<BatchInfoVector> BatchUtilities::CreateBatchInfoVector(const NCObservations& observations,
                                                                       const ObservationInfoVector& list)
{
    return CreateBatchInfoVector(observations, ObservationInfoVectorView(list));
}

std::unique_ptr<BatchInfoVector> BatchUtilities::CreateBatchInfoVector(const NCObservations& observations,
                                                                       const UintVector& uids)
{
    return CreateBatchInfoVector(observations, ObservationInfoVectorView(observations, uids));
}

// ---- variables of phases -----------------------------------------------------------------------

std::unique_ptr<IntVector> BatchUtilities::GetBlockVariables(const NCVariables& variables, const UintVector& varIDs,
                                                             const ClassInfoVector* pPhases, bool bYSide,
                                                             const char* szPhase)
{
    std::shared_ptr<const ClassInfo> pPhase;
    bool bTest = false;
    if (pPhases && !pPhases->empty()) {
        if (szPhase) {
            pPhase = FindPhase(pPhases, szPhase, false);
            // Set even when the name is not found: pPhase is then null and every variable is
            // rejected below, which gives an empty result for an unknown phase.
            bTest = true;
        } else if (pPhases->size() == 1) {
            pPhase = pPhases->front();
            bTest = true;
        }
    }
    auto result = std::make_unique<IntVector>();
    for (int k = 1; k <= varIDs.Size(); ++k) {
        const VariableInfo* pVar = variables.GetVariableInfo(varIDs[k]);
        if (!pVar)
            continue;
        if (bTest && (!pPhase || !pPhase->IsIncluded(varIDs[k])))
            continue;
        // Clearing bit 2 maps blocks 1 and 3 to 1, the Y side, and blocks 0 and 2 to 0, the other
        // side.
        const bool bY = (static_cast<int>(pVar->GetBlock()) & ~2) == 1;
        // The result holds positions within varIDs, not the identifiers themselves.
        if (bY == bYSide)
            result->resize(result->Size() + 1, k);
    }
    return result;
}

std::set<std::string> BatchUtilities::GetDefaultVarClasses(const ClassInfoVector* pPhases, const VariableInfo& variable)
{
    std::set<std::string> result;
    if (!pPhases)
        return result;
    const bool bY = (static_cast<int>(variable.GetBlock()) & ~2) == 1;
    const unsigned int id = variable.GetUniqueID();
    for (const auto& p : *pPhases) {
        // A phase out of use, or one that excludes the variable, is left out for X and Y variables
        // alike.
        if (!p || !p->IsUsed() || !p->IsIncluded(id))
            continue;
        // A variable outside the Y blocks belongs to each remaining phase; a Y variable has to
        // pass the maturity test below as well.
        if (!bY) {
            result.insert(p->GetSourceName());
            continue;
        }
        const unsigned int m = p->GetMaturityID();
        // Two identifier values count as no maturity: UNIQUEID_UNKNOWN and the one after it. Such
        // a phase accepts the generated time variable, recognised by its name, in place of a
        // maturity variable.
        const bool bNoMaturity = m == UNIQUEID_UNKNOWN || m == UNIQUEID_UNKNOWN + 1;
        if (m == id || (bNoMaturity && variable.GetUserID(1) == BatchInfo::GetGeneratedTimeVariableName()))
            result.insert(p->GetSourceName());
    }
    return result;
}

// ---- names and lookups -------------------------------------------------------------------------

std::unique_ptr<NCStringVector> BatchUtilities::GetBatchNames(const BatchInfoVector& batches, bool bOnlyUsed)
{
    // Skipped batches leave no gap, so the positions number the kept batches only. GetBatchIndexes
    // relies on this for its batch numbers.
    auto result = std::make_unique<NCStringVector>();
    for (const auto& p : batches.mvecBatches)
        if (p && (!bOnlyUsed || p->IsUsed()))
            result->InsertStrings(result->Size() + 1, 1, p->GetName());
    return result;
}

std::unique_ptr<NCStringVector> BatchUtilities::GetPhaseNames(const ClassInfoVector& phases, bool bOnlyUsed)
{
    auto result = std::make_unique<NCStringVector>();
    std::set<std::string> seen;
    for (const auto& p : phases)
        if (p && (!bOnlyUsed || p->IsUsed()) && seen.insert(p->GetSourceName()).second)
            result->InsertStrings(result->Size() + 1, 1, p->GetSourceName());
    return result;
}

std::shared_ptr<ClassInfo> BatchUtilities::FindPhase(ClassInfoVector* pPhases, const char* szName, bool bByName)
{
    // The returned pointer shares the phase with the list, so changes made through it show up
    // there.
    return FindPhaseIn<ClassInfoVector, ClassInfo>(pPhases, szName, bByName);
}

std::shared_ptr<const ClassInfo> BatchUtilities::FindPhase(const ClassInfoVector* pPhases, const char* szName,
                                                           bool bByName)
{
    return FindPhaseIn<const ClassInfoVector, ClassInfo>(pPhases, szName, bByName);
}

std::shared_ptr<BatchInfo> BatchUtilities::FindBatch(BatchInfoVector* pBatches, const char* szName)
{
    // The batch is shared with the list, not copied; null comes back when the list or the name is
    // null or nothing matches.
    return FindBatchIn<BatchInfoVector, BatchInfo>(pBatches, szName);
}

std::shared_ptr<const BatchInfo> BatchUtilities::FindBatch(const BatchInfoVector* pBatches, const char* szName)
{
    return FindBatchIn<const BatchInfoVector, BatchInfo>(pBatches, szName);
}

int BatchUtilities::FindPhaseIndex(const ClassInfoVector& phases, const char* szName, bool bByName)
{
    // Differs from FindPhase in three ways: case is ignored, the result is an index from 0 or -1,
    // and a null name is searched for as an empty one.
    const std::string name = szName ? szName : "";
    for (size_t k = 0; k < phases.size(); ++k) {
        const auto& p = phases[k];
        if (p && DvStdString::CompareNoCase(bByName ? p->GetName() : p->GetSourceName(), name, std::locale()) == 0)
            return static_cast<int>(k);
    }
    return -1;
}

bool BatchUtilities::GetBatchConditionQualitativeSettings(const BatchInfoVector& batches, const std::string& strName,
                                                          std::vector<std::string>& rSettings,
                                                          const NCVariables& variables)
{
    for (const unsigned int id : batches.GetBatchConditionIDs()) {
        const VariableInfo* pVar = variables.GetVariableInfo(id);
        // Identifiers whose variable the container no longer holds are passed over, and the search
        // goes on to the next condition.
        if (!pVar || pVar->GetUserID(1) != strName)
            continue;
        const QualitativeVariableInfo* pQual = pVar->AsQualitativeVariableInfo();
        // The first variable with the name decides. If it is not qualitative the answer is false
        // and rSettings keeps its former content, so callers should look at the result before
        // using it.
        if (!pQual)
            return false;
        NCStringVector::Convert(pQual->GetSettingNames(), rSettings);
        return true;
    }
    return false;
}

// ---- the identifier forms ----------------------------------------------------------------------

BatchUtilities::IntVector BatchUtilities::GetBatchIndexes(const NCObservations& observations, const UintVector& uids,
                                                          const BatchInfoVector& batches)
{
    // Like the other identifier forms below, this wraps the identifiers in a view that lives until
    // the call ends. The results are plain numbers and do not refer back to it.
    return GetBatchIndexes(observations, ObservationInfoVectorView(observations, uids), batches);
}

std::unique_ptr<BatchUtilities::IntVector>
BatchUtilities::GetObsPhases(int& rNumPhases, const NCObservations& observations, const UintVector& uids)
{
    return GetObsPhases(rNumPhases, observations, ObservationInfoVectorView(observations, uids));
}

std::unique_ptr<BatchUtilities::IntVector> BatchUtilities::FindBatchPhaseIndexes(const NCObservations& observations,
                                                                                 const UintVector& uids,
                                                                                 const char* szBatch, int iPhase)
{
    // The positions returned count within uids, so a caller wanting identifiers has to look them
    // up there.
    return FindBatchPhaseIndexes(observations, ObservationInfoVectorView(observations, uids), szBatch, iPhase);
}

int BatchUtilities::IsMonotonic(const NCObservations& observations, const UintVector& uids,
                                const NCDataVector<float>& maturity)
{
    // The maturity values must follow the order of uids, since value i is taken to belong to
    // identifier i.
    return IsMonotonic(observations, ObservationInfoVectorView(observations, uids), maturity);
}
