// The pairing of a merge: a merge-join walk through two sorted key views for
// exact, nearest and forward matching, an interpolation walk, and the
// filtering and ordering of the result for the join type.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "nc/dataset/SortedDataAccess.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace DataMerger
{
namespace
{
using MatchResult = DataMergerOptions::MatchResult;
using MatchVector = DataMergerOptions::MatchVector;

// The negative of the largest int, so its absolute value sorts behind every target row. One less
// would overflow in std::abs.
constexpr int kAfterAllTargets = -2147483647;

// The walks use the target's key numbers on both views, so the counts must agree before any
// comparison.
void CheckKeyLists(const SortedDataAccess& target, const SortedDataAccess& source)
{
    if (target.NumKeys() != source.NumKeys())
        throw Exception(ExceptionMessage("Incorrect match settings."));
}

// Appends entries while walking both views; k and i are sorted positions.
class MergeWalk
{
public:
    // Only references are kept: both views and the output vector must outlive the walk.
    MergeWalk(const SortedDataAccess& target, const SortedDataAccess& source, MatchVector& rOut)
        : mT(target), mS(source), mrOut(rOut)
    {}

    void TargetAlone() { mrOut.emplace_back(mT.GetRow(k++), MatchResult{}); }
    void SourceAlone() { mrOut.emplace_back(-1, MatchResult{mS.GetRow(i++), 0.0, -1, 0.0}); }
    void Pair() { mrOut.emplace_back(mT.GetRow(k++), MatchResult{mS.GetRow(i++), 0.0, -1, 0.0}); }
    void DecideBy(int c)
    {
        // The side with the lower key goes out alone, and the other row waits for a later partner.
        // c must not be 0, which would be taken as a lower source.
        if (c < 0)
            TargetAlone();
        else
            SourceAlone();
    }
    // |distance| from target position a to source position b.
    double D(int a, int b) const { return std::fabs(mT.distance(a, b, mS)); }

    // Sorted positions count from 1; GetRow turns them into the row numbers that are stored.
    int k = 1;
    int i = 1;

private:
    const SortedDataAccess& mT;
    const SortedDataAccess& mS;
    MatchVector& mrOut;
};
} // namespace

// Each step uses up a target row, a source row or both, so the loop ends and each position lands
// in exactly one entry. Equal keys therefore pair one to one: targets 1, 2, 2 and sources 2, 2, 3
// give 1 alone, two pairs and 3 alone under exact matching.
MatchVector BuildMatchVector(const SortedDataAccess& target, const SortedDataAccess& source,
                             const DataMergerOptions& options, const bool& bCancel)
{
    CheckKeyLists(target, source);
    const int nT = target.SizeRows();
    const int nS = source.SizeRows();
    const int nKeys = target.NumKeys();
    const int opt = options.miMatchOption;
    const bool bByLastKey = opt == DataMergerOptions::Nearest || opt == DataMergerOptions::Forward;

    MatchVector out;
    out.reserve(static_cast<size_t>(nT) + static_cast<size_t>(nS));
    MergeWalk w(target, source, out);
    while (w.k <= nT || w.i <= nS) {
        // bCancel is a reference read anew at each step, so the caller can set it during the walk;
        // the partial result is then dropped.
        if (bCancel)
            throw CancelException();
        if (w.i > nS) {
            w.TargetAlone();
            continue;
        }
        if (w.k > nT) {
            w.SourceAlone();
            continue;
        }
        const int cGroup = target.rowcompare(w.k, w.i, source, opt);
        if (cGroup != 0) {
            w.DecideBy(cGroup);
            continue;
        }
        // For nearest and forward matching a zero from rowcompare is not yet a match, as the last
        // key is still to be judged. Without keys there is nothing to judge, and rows pair in
        // order.
        if (!bByLastKey || nKeys == 0) {
            w.Pair();
            continue;
        }
        if (opt == DataMergerOptions::Nearest) {
            const int c = target.keycompare(w.k, w.i, source, nKeys);
            if (c == 0) {
                w.Pair();
                continue;
            }
            const double d0 = w.D(w.k, w.i);
            // The limit is exclusive: with a maximum step of 2, target 10 and source 12 do not
            // pair. BuildInterpolateVector accepts a distance equal to the limit.
            if (target.GetMaxStep() <= d0) {
                w.DecideBy(c);
                continue;
            }
            const double d1 = w.D(w.k, w.i + 1);
            // The target row is nearer to a neighbouring source row, so this pair is refused. That
            // holds even if the earlier neighbour is already used up: the target then stays alone
            // instead of taking its second choice. The positions asked for can be 0 or nS + 1,
            // which distance has to accept.
            if (d1 < d0 || w.D(w.k, w.i - 1) < d0) {
                w.DecideBy(c);
                continue;
            }
            const double dN = w.D(w.k + 1, w.i);
            if (dN >= d0) {
                w.Pair();
                continue;
            }
            // From here on the next target row is nearer to this source row than the current one.
            // With no usable next source row for it to take instead, the current pair gives way.
            if (dN == DBL_MAX || d1 == DBL_MAX) {
                w.DecideBy(c);
                continue;
            }
            const double dX = w.D(w.k + 1, w.i + 1);
            // Pairs now only if the next target is at least as well served by the next source.
            // With targets 10, 12 and sources 11.1, 12, dX is 0, so 10 takes 11.1 and 12 takes 12.
            // With sources 13, 14, dX = 2 exceeds dN = 1, so 10 stays alone. Both cases assume a
            // maximum step above 3 and no nearer earlier source.
            if (dX <= dN && dX <= d1)
                w.Pair();
            else
                w.DecideBy(c);
            continue;
        }
        // Forward: the last source row at or before the target row.
        const double d0 = target.distance(w.k, w.i, source);
        // A distance of 0 or less puts the source at or before the target. If the next source also
        // qualifies, this one goes out alone: for target 10 and sources 5, 8, 15, row 5 is passed
        // over and 8 is paired. The maximum step plays no part here.
        if (d0 == 0.0 || (std::fabs(d0) < DBL_MAX && d0 < 0.0)) {
            const double d1 = target.distance(w.k, w.i + 1, source);
            if (d1 <= 0.0)
                w.SourceAlone();
            else
                w.Pair();
            continue;
        }
        // The source lies after the target or has no usable distance, so only an equal last key
        // still pairs them.
        const int c = target.keycompare(w.k, w.i, source, nKeys);
        if (c == 0)
            w.Pair();
        else
            w.DecideBy(c);
    }
    return out;
}

MatchVector BuildInterpolateVector(const SortedDataAccess& target, const SortedDataAccess& source,
                                   const DataMergerOptions&, const bool& bCancel)
{
    CheckKeyLists(target, source);
    const int nT = target.SizeRows();
    const int nS = source.SizeRows();
    const int nKeys = target.NumKeys();
    MatchVector out;
    out.reserve(static_cast<size_t>(nT));
    // Not reset per target: the targets are sorted, so the source position never has to go back.
    // Source rows are not used up and can serve several targets.
    int i = 1;
    for (int k = 1; k <= nT; ++k) {
        if (bCancel)
            throw CancelException();
        const double m = target.GetMaxStep();
        // p is the signed distance to the source row before position i and pp the one before that;
        // -DBL_MAX means not yet known.
        double p = -DBL_MAX;
        double pp = -DBL_MAX;
        double d = 0.0;
        bool bDone = false;
        for (;;) {
            if (i > nS) {
                d = p;
                p = pp;
                break;
            }
            d = target.distance(k, i, source);
            // No distance can be formed, so the first differing key decides which side is behind.
            // A source row passed this way leaves DBL_MAX in p, which fails the p <= 0 test below
            // and cannot become the lower neighbour.
            if (d == DBL_MAX) {
                int c = 0;
                for (int key = 1; key <= nKeys && c == 0; ++key)
                    c = target.keycompare(k, i, source, key);
                if (c > 0) {
                    pp = p;
                    p = d;
                    ++i;
                    continue;
                }
                break;
            }
            if (d < 0.0) {
                pp = p;
                p = d;
                ++i;
                continue;
            }
            // The source position may already be right from the previous target, so the row before
            // it is measured again. With sources 0 and 10, target 4 gives p = -4 and d = 6; for
            // target 6 the position stays, d is 4 and p becomes -6.
            if (p == -DBL_MAX && i > 1)
                p = target.distance(k, i - 1, source);
            if (d == 0.0) {
                out.emplace_back(target.GetRow(k), MatchResult{source.GetRow(i), 0.0, -1, 0.0});
                bDone = true;
            }
            break;
        }
        if (bDone)
            continue;
        // Both neighbours must exist, enclose the target and lie within the maximum step, so
        // nothing is extrapolated beyond the first or last source row. With a step of 5, target 4
        // between 0 and 10 gets no match because d is 6.
        if (m >= std::fabs(p) && m >= std::fabs(d) && p <= 0.0 && d >= 0.0 && i > 1 && i <= nS)
            out.emplace_back(target.GetRow(k), MatchResult{source.GetRow(i - 1), p, source.GetRow(i), d});
        else
            out.emplace_back(target.GetRow(k), MatchResult{});
    }
    return out;
}

void SortMergeVector(const DataMergerOptions& options, MatchVector& rVector, bool bSorted,
                     const SortedDataAccess& target, const SortedDataAccess& source)
{
    const auto byTargetRow = [](const auto& a, const auto& b) { return a.first < b.first; };
    switch (options.miJoinType) {
    case DataMergerOptions::Intersection:
        // Drops source rows without a target and targets without a match, leaving only matched
        // targets.
        std::erase_if(rVector,
                      [](const auto& e) { return e.first < 0 || (e.second.miRow1 <= 0 && e.second.miRow2 < 0); });
        std::sort(rVector.begin(), rVector.end(), byTargetRow);
        break;
    case DataMergerOptions::FullJoin:
        SortForFullOuterJoin2(rVector, bSorted, target, source);
        break;
    case DataMergerOptions::LeftJoin:
        std::erase_if(rVector, [](const auto& e) { return e.first < 0; });
        std::sort(rVector.begin(), rVector.end(), byTargetRow);
        break;
    default:
        DV_PRECONDITION_MSG(false, "!\"unexpected option\"");
    }
}

// Gives each entry a sort key: a target row t gets t, and a lone source row gets -t to follow row
// t, or 1 - t to precede it, which equals following row t - 1. The vector must still be in walk
// order, since neighbouring entries decide the place.
void SortForFullOuterJoin2(MatchVector& rVector, bool bSorted, const SortedDataAccess& target,
                           const SortedDataAccess& source)
{
    const int n = static_cast<int>(rVector.size());
    const auto isTarget = [&](int x) { return rVector[static_cast<size_t>(x)].first >= 0; };
    const auto t = [&](int x) { return rVector[static_cast<size_t>(x)].first; };

    // Key positions that name an identifier series in either view.
    std::vector<int> idKeys;
    const int nKeys = std::min(target.NumKeys(), source.NumKeys());
    for (int key = 1; key <= nKeys; ++key) {
        const size_t kk = static_cast<size_t>(key - 1);
        if (target.GetKeyColIDs()[kk] > DataMergerOptions::kPositionKey ||
            source.GetKeyColIDs()[kk] > DataMergerOptions::kPositionKey)
            idKeys.push_back(key);
    }
    // Whether target entry x has the identifier keys of the source row.
    const auto same = [&](int x, int iSourceRow) {
        // Out-of-range positions give false, so callers may pass -1 or n. Without identifier keys
        // every valid position counts as the same.
        if (x < 0 || x >= n)
            return false;
        for (const int key : idKeys)
            if (!(target.GetVal(t(x), key) == source.GetVal(iSourceRow, key)))
                return false;
        return true;
    };
    const auto nextTarget = [&](int from) {
        int x = from + 1;
        while (x < n && !isTarget(x))
            ++x;
        return x;
    };

    std::vector<int> keys(static_cast<size_t>(n));
    // S is the last target entry passed and P the one before it; L and U below are the next two
    // ahead.
    int S = -1;
    int P = -1;
    for (int j = 0; j < n; ++j) {
        if (isTarget(j)) {
            P = S;
            S = j;
            keys[static_cast<size_t>(j)] = t(j);
            continue;
        }
        int key = kAfterAllTargets;
        // Unless sorted output is asked for, lone source rows all go behind the targets, in source
        // row order.
        if (bSorted) {
            const int iSourceRow = rVector[static_cast<size_t>(j)].second.miRow1;
            const int L = nextTarget(j);
            const int U = L < n ? nextTarget(L) : n;
            const bool bL = L < n;
            if (S >= 0 && same(S, iSourceRow)) {
                // Two targets of the same group show whether rows rise or fall along the key
                // order. With P at row 5 and S at row 6 the source goes after 6 (key -6); with P
                // at 7 and S at 6 it goes before 6 (key -5).
                if (P >= 0 && same(P, iSourceRow))
                    key = t(S) < t(P) ? 1 - t(S) : -t(S);
                else if (same(L, iSourceRow))
                    key = t(L) < t(S) ? 1 - t(S) : -t(S);
                else
                    key = -t(S);
            } else if (bL && same(L, iSourceRow)) {
                // The group starts only at L, so the source precedes it in key order: before L
                // when rows rise, after it when they fall.
                if (same(U, iSourceRow))
                    key = t(U) >= t(L) ? 1 - t(L) : -t(L);
                else
                    key = 1 - t(L);
            } else if (S >= 0) {
                // Neither neighbour shares the identifiers; the row follows the last target, or
                // precedes the first if none was passed.
                key = -t(S);
            } else if (bL) {
                key = 1 - t(L);
            }
        }
        keys[static_cast<size_t>(j)] = key;
    }

    std::vector<int> order(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        order[static_cast<size_t>(j)] = j;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int ka = keys[static_cast<size_t>(a)];
        const int kb = keys[static_cast<size_t>(b)];
        // For equal absolute values the positive key, the target itself, comes first, followed by
        // its lone source rows in source row order.
        if (std::abs(ka) != std::abs(kb))
            return std::abs(ka) < std::abs(kb);
        if (ka != kb)
            return ka > kb;
        return rVector[static_cast<size_t>(a)].second.miRow1 < rVector[static_cast<size_t>(b)].second.miRow1;
    });
    MatchVector sorted;
    sorted.reserve(rVector.size());
    for (const int j : order) {
        auto e = rVector[static_cast<size_t>(j)];
        if (e.first < 1)
            e.first = -1;
        sorted.push_back(e);
    }
    rVector.swap(sorted);
}
} // namespace DataMerger
