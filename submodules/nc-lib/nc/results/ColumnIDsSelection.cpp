// ColumnIDs: selection objects (sorted payloads searched by bisection), the
// identifier tolerance, and reduction and removal by position.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "nc/dataset/Variables.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ColumnIDsDetail.h"
#include "utl/Precondition.h"

namespace
{
// Rearranges v so that entry k holds the former entry perm[k] (1-based).
template <typename T>
void ApplyPermutation(std::vector<T>& v, const std::vector<int>& perm)
{
    // Entries of perm must lie in 1..v.size(). For v = c, a, b and perm = 2, 3, 1 the result is a,
    // b, c. The copy is needed because an entry may be read after its own place has been refilled.
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (int p : perm)
        sorted.push_back(v[static_cast<size_t>(p - 1)]);
    v.swap(sorted);
}

// The former positions of a stable sort of v by less.
template <typename T, typename Less>
std::vector<int> StableOrder(const std::vector<T>& v, Less less)
{
    // Only the positions are sorted, v stays as it is; the caller passes the result to
    // ApplyPermutation and can move block numbers by it too. Equal entries keep their former
    // order.
    std::vector<int> perm(v.size());
    std::iota(perm.begin(), perm.end(), 1);
    std::stable_sort(perm.begin(), perm.end(),
                     [&](int a, int b) { return less(v[static_cast<size_t>(a - 1)], v[static_cast<size_t>(b - 1)]); });
    return perm;
}

// A plain scan, so the list may be unsorted and may hold repeats or positions that do not exist.
// Remove calls it once per column, which costs columns times listed positions.
bool IsListed(const NCIntVector& rPositions, int i)
{
    for (int k = 1; k <= rPositions.Size(); ++k)
        if (rPositions[k] == i)
            return true;
    return false;
}
} // namespace

// The tolerance moves in powers of two. For 100 and 100.005 with t = 5e-5 the exponent is 7, the
// limit 128 * 5e-5 = 0.0064, and the values count as equal. For t below 0.5 zero equals only zero,
// since the limit shrinks with the other value.
bool ColumnIDsDetail::NearlyEqual(double a, double b, double t)
{
    int e = 0;
    std::frexp(std::fabs(a) >= std::fabs(b) ? a : b, &e);
    return std::fabs(b - a) <= t * std::ldexp(1.0, e);
}

std::unique_ptr<ColumnTerm> ColumnIDsDetail::SimpleTerm(unsigned int uVariable)
{
    return std::make_unique<ColumnTerm>(NCIntegralVector<unsigned int, 0u>{uVariable},
                                        static_cast<const NCIntVector*>(nullptr), nullptr);
}

bool ColumnIDsDetail::SingleMother(const ColumnTerm& term, unsigned int& ruVariable)
{
    const auto* pMothers = term.GetMotherVariables();
    ruVariable = pMothers && pMothers->Size() == 1 ? (*pMothers)[1] : 0u;
    return pMothers && pMothers->Size() == 1;
}

std::string ColumnIDsDetail::TermName(const ColumnTerm& term, const NCVariables& variables, int iAlias,
                                      const std::vector<int>& usedAliases)
{
    // All mothers are looked up before the name is made, so one missing variable already gives the
    // empty text. A term without a mother vector goes straight to GetName.
    if (const auto* pMothers = term.GetMotherVariables())
        for (int i = 1; i <= pMothers->Size(); ++i)
            if (!variables.GetVariableInfo((*pMothers)[i]))
                return {};
    return term.GetName(&variables, iAlias, usedAliases);
}

// Because the limit follows the binary exponent, it lies between 5e-5 and 1e-4 of the larger
// magnitude. Near 1.0 it is 1e-4, so 1.00008 equals 1.0.
bool ColumnIDs::IsEqualFloatID(float a, float b)
{
    return ColumnIDsDetail::NearlyEqual(a, b, 5e-5);
}

// Returns the 1-based position of f, or 0. The values must be ascending, as
// TransformToSelectionObject leaves them. With 1.0 and 2.0 stored, 0.99995 finds position 1, while
// 1.00005 bisects to 2.0 and gives 0.
int ColumnIDs::FindFloat(float f) const
{
    const int n = mFloatIDs.Size();
    if (n == 0)
        return 0;
    // Value 1 sits at index 1 of the buffer, so the range starts one further on.
    const float* b = mFloatIDs.GetBuffer() + 1;
    const int p = static_cast<int>(std::lower_bound(b, b + n, f) - b) + 1;
    // Only the first stored value not less than f is compared.
    return p <= n && IsEqualFloatID(mFloatIDs[p], f) ? p : 0;
}

// Returns the 1-based place where o is or would be inserted, up to size + 1, so the caller must
// check the range before reading. The objects must be sorted in the direction of mbAscending, or
// the bisection goes astray.
int ColumnIDs::LowerBoundAligned(const AlignmentObject& o) const
{
    // Key order: phase, phase iteration, maturity (exact).
    const auto before = [this](const AlignmentObject& a, const AlignmentObject& b) {
        if (a.miPhase != b.miPhase)
            return mbAscending ? a.miPhase < b.miPhase : a.miPhase > b.miPhase;
        if (a.miPhaseIteration != b.miPhaseIteration)
            return mbAscending ? a.miPhaseIteration < b.miPhaseIteration : a.miPhaseIteration > b.miPhaseIteration;
        return mbAscending ? a.mfMaturity < b.mfMaturity : a.mfMaturity > b.mfMaturity;
    };
    const auto it = std::lower_bound(mvecAlignmentObjects.begin(), mvecAlignmentObjects.end(), o, before);
    return static_cast<int>(it - mvecAlignmentObjects.begin()) + 1;
}

// Turns the list into the sorted form that the unions and position lookups bisect. Variables
// become simple terms first, so a selection object holds ColumnTerm instead of VarDS. On request
// the caller gets, for each new position, the former one. A list that is already a selection
// object returns at once and leaves pFormerPositions untouched.
void ColumnIDs::TransformToSelectionObject(std::vector<int>* pFormerPositions)
{
    if (mbIsSelectionObject)
        return;
    // Classes belong to positions and are not carried through the sort, so they are dropped.
    mpClasses.reset();
    if (meSource == VarDS) {
        ColumnTerms terms;
        for (int i = 1; i <= mIDs.Size(); ++i) {
            auto pTerm = ColumnIDsDetail::SimpleTerm(mIDs[i]);
            terms.AppendTerm(pTerm);
        }
        mColumnTerms = terms;
        meSource = ColumnTerm;
        mIDs = NCIntegralVector<unsigned int, 0u>();
    }

    // The permutation of the kind's payload; block numbers follow it.
    std::vector<int> perm;
    switch (meSource) {
    case ColumnTerm:
        mColumnTerms.SortWithOriginalIndex(perm);
        break;
    case ObsDS:
    case Component:
        mIDs.SortWithOriginalIndex(true, perm);
        break;
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr:
        // Byte order, the order of the sorted searches and inserts.
        mStringIDs.SortWithOriginalIndex(true, true, perm);
        break;
    case Float: {
        const NCIntVector order = mFloatIDs.Sort(nullptr, false, true);
        perm.assign(order.begin(), order.end());
        break;
    }
    case Lag:
        perm = StableOrder(mvecLagInfos, [](const TermLagInfo& a, const TermLagInfo& b) { return a < b; });
        ApplyPermutation(mvecLagInfos, perm);
        break;
    // The order has to follow mbAscending, because LowerBoundAligned and AlignedUnion choose their
    // comparison by the same flag.
    case Aligned:
        if (mbAscending)
            perm = StableOrder(mvecAlignmentObjects,
                               [](const AlignmentObject& a, const AlignmentObject& b) { return a < b; });
        else
            perm = StableOrder(mvecAlignmentObjects, CompareGreaterAlignmentObjects);
        ApplyPermutation(mvecAlignmentObjects, perm);
        break;
    default:
        break;
    }
    if (!pFormerPositions) {
        // Payloads of other kinds (left over by Clear) are sorted as well.
        if (meSource != Lag)
            std::stable_sort(mvecLagInfos.begin(), mvecLagInfos.end());
        if (meSource != Aligned) {
            if (mbAscending)
                std::stable_sort(mvecAlignmentObjects.begin(), mvecAlignmentObjects.end());
            else
                std::stable_sort(mvecAlignmentObjects.begin(), mvecAlignmentObjects.end(),
                                 CompareGreaterAlignmentObjects);
        }
    }
    // perm[k] is the former position of new column k + 1: with perm = 3, 1, 2 the blocks 7, 8, 9
    // become 9, 7, 8. A separate vector keeps former numbers from being overwritten before they
    // are read. A source without a sort leaves perm empty, and the sizes then differ.
    if (mpBlockMembership && static_cast<int>(perm.size()) == mpBlockMembership->Size()) {
        NCIntVector blocks(static_cast<int>(perm.size()));
        for (size_t k = 0; k < perm.size(); ++k)
            blocks(static_cast<int>(k) + 1) = (*mpBlockMembership)[perm[k]];
        *mpBlockMembership = blocks;
    }
    // Handed out last, since the swap takes perm away and the block numbers above still need it.
    if (pFormerPositions)
        pFormerPositions->swap(perm);
    mbIsSelectionObject = true;
}

// Keeps the listed columns in the order of the list. Classes and block numbers are picked by the
// same positions, so they stay aligned with the payload. The selection flag is not changed: for a
// selection object the positions must ascend, or the payload is no longer sorted for later
// bisections.
void ColumnIDs::Reduce(const NCIntVector& rPositions)
{
    DV_PRECONDITION_MSG(meSource != Undefined && IsValidSource(meSource), "false");
    const int n = rPositions.Size();
    std::unique_ptr<NCIntVector> pClasses;
    if (mpClasses) {
        pClasses = std::make_unique<NCIntVector>(n);
        for (int k = 1; k <= n; ++k)
            (*pClasses)(k) = (*mpClasses)[rPositions[k]];
    }
    std::unique_ptr<NCIntVector> pBlocks;
    if (mpBlockMembership) {
        pBlocks = std::make_unique<NCIntVector>(n);
        for (int k = 1; k <= n; ++k)
            (*pBlocks)(k) = (*mpBlockMembership)[rPositions[k]];
    }
    switch (meSource) {
    case VarDS:
    case ObsDS:
    case Component: {
        NCIntegralVector<unsigned int, 0u> ids(n);
        for (int k = 1; k <= n; ++k)
            ids(k) = mIDs[rPositions[k]];
        mIDs = ids;
        break;
    }
    case ColumnTerm: {
        ColumnTerms terms;
        for (int k = 1; k <= n; ++k) {
            // The global qualifier is needed because inside ColumnIDs the plain name is the source
            // kind, not the class.
            auto pTerm = std::make_unique<::ColumnTerm>(mColumnTerms[rPositions[k]]);
            terms.AppendTerm(pTerm);
        }
        mColumnTerms = terms;
        break;
    }
    case Lag: {
        std::vector<TermLagInfo> lags;
        lags.reserve(static_cast<size_t>(n));
        for (int k = 1; k <= n; ++k) {
            const int p = rPositions[k];
            DV_PRECONDITION(p > 0 && p <= static_cast<int>(mvecLagInfos.size()));
            lags.push_back(mvecLagInfos[static_cast<size_t>(p - 1)]);
        }
        mvecLagInfos.swap(lags);
        break;
    }
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr: {
        NCStringVector texts(n);
        for (int k = 1; k <= n; ++k) {
            const int p = rPositions[k];
            DV_PRECONDITION(p > 0 && p <= mStringIDs.Size());
            texts(k, mStringIDs[p]);
        }
        mStringIDs = texts;
        break;
    }
    case Aligned: {
        AlignmentVector objects;
        objects.reserve(static_cast<size_t>(n));
        for (int k = 1; k <= n; ++k) {
            const int p = rPositions[k];
            DV_PRECONDITION(p > 0 && p <= static_cast<int>(mvecAlignmentObjects.size()));
            objects.push_back(mvecAlignmentObjects[static_cast<size_t>(p - 1)]);
        }
        mvecAlignmentObjects.swap(objects);
        break;
    }
    case Float:
        mFloatIDs.Reduce(rPositions);
        break;
    default:
        break;
    }
    miNumIDs = n;
    mpClasses = std::move(pClasses);
    if (pBlocks)
        mpBlockMembership = std::move(pBlocks);
}

// Drops the listed columns from the payload of the current source, and from classes and block
// numbers with the same list. The count is read back from the payload, so repeated or unknown
// positions do not distort it in the loops over terms, lags and alignment objects.
void ColumnIDs::Remove(const NCIntVector& rPositions)
{
    DV_PRECONDITION_MSG(meSource != Undefined && IsValidSource(meSource), "false");
    const bool bAny = rPositions.Size() > 0;
    if (mpClasses && bAny)
        mpClasses->Remove(rPositions);
    switch (meSource) {
    case VarDS:
    case ObsDS:
    case Component:
        if (bAny)
            mIDs.Remove(rPositions);
        miNumIDs = mIDs.Size();
        break;
    case ColumnTerm: {
        ColumnTerms terms;
        for (int i = 1; i <= mColumnTerms.Size(); ++i) {
            if (IsListed(rPositions, i))
                continue;
            auto pTerm = std::make_unique<::ColumnTerm>(mColumnTerms[i]);
            terms.AppendTerm(pTerm);
        }
        mColumnTerms = terms;
        miNumIDs = mColumnTerms.Size();
        break;
    }
    case Lag: {
        std::vector<TermLagInfo> lags;
        for (size_t i = 0; i < mvecLagInfos.size(); ++i)
            if (!IsListed(rPositions, static_cast<int>(i) + 1))
                lags.push_back(mvecLagInfos[i]);
        mvecLagInfos.swap(lags);
        miNumIDs = static_cast<std::int32_t>(mvecLagInfos.size());
        break;
    }
    case String:
    case PhaseStr:
    case BatchStr:
    case ModelStr:
        mStringIDs.Remove(rPositions);
        miNumIDs = mStringIDs.Size();
        break;
    case Aligned: {
        // Erased from the highest position down, so erasures do not shift
        // the positions still to come; positions outside the list are ignored.
        std::vector<int> sorted(rPositions.begin(), rPositions.end());
        std::sort(sorted.begin(), sorted.end());
        // Repeats must go: erasing position 2 twice from a, b, c would also take c, which has
        // moved into its place.
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            if (*it > 0 && *it <= static_cast<int>(mvecAlignmentObjects.size()))
                mvecAlignmentObjects.erase(mvecAlignmentObjects.begin() + (*it - 1));
        miNumIDs = static_cast<std::int32_t>(mvecAlignmentObjects.size());
        break;
    }
    case Float:
        mFloatIDs.Remove(rPositions);
        miNumIDs = mFloatIDs.Size();
        break;
    default:
        break;
    }
    if (mpBlockMembership && bAny)
        mpBlockMembership->Remove(rPositions);
}

// ---- float formats -------------------------------------------------------------------------------

bool ColumnIDsDetail::IsSafeFloatFormat(const char* szFormat)
{
    if (!szFormat)
        return false;
    int iConversions = 0;
    for (const char* p = szFormat; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // The test of *p comes first because strchr also finds the terminating zero, which would
        // carry p past the end of the text.
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        for (int i = 0; i < 2 && *p >= '0' && *p <= '9'; ++i)
            ++p;
        // A third digit is refused here: "%123f" fails, "%12f" goes on.
        if (*p >= '0' && *p <= '9')
            return false;
        if (*p == '.') {
            ++p;
            for (int i = 0; i < 2 && *p >= '0' && *p <= '9'; ++i)
                ++p;
            if (*p >= '0' && *p <= '9')
                return false;
        }
        // Anything that is not a listed letter ends here, among them '*', '$', length modifiers
        // and a lone '%' at the end of the text. Returning at once also keeps the loop from
        // stepping over the terminating zero.
        if (!*p || !std::strchr("eEfFgGaA", *p))
            return false;
        ++iConversions;
    }
    return iConversions == 1;
}
