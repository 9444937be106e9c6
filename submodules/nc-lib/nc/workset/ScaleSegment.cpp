/*
 * Centres and scales matrix columns through a list of entries holding a term, a weight and an
 * offset, and undoes this on result columns. Forward and the general path of Back walk the entries
 * and ask the term list for the column. GetWeight and the one-term path of Back go from term to
 * entry instead, through a lazily built map. That map holds bare pointers into the entries, so
 * code that adds, removes or reads entries has to update or drop it.
 */
#include "nc/workset/ScaleSegment.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeStreaming.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(PipeScaleStruct, 1, 1, "PSS");
DV_USTREAMABLE_DEFINE_RECORD(ScaleSegment, 1, 2, "ScaleSegment");

namespace
{
using NCMissing::kMis;

UStreamBase* CreateScaleSegment(const boost::any&)
{
    return new ScaleSegment;
}
const FactoryRepository<UStreamBase*> gScaleSegmentRegistration(FactoryTypeName<ScaleSegment>(), "ScaleSegment",
                                                                &CreateScaleSegment);
} // namespace

// ---- PipeScaleStruct --------------------------------------------------------------------

bool PipeScaleStruct::UStreamableWrite(std::ostream& os)
{
    // Slots 0 to 2 hold the weight, the offset and the term; UStreamableRead fetches them by the
    // same numbers, so both sides have to change together.
    OutputStreamDirectory dir(os, 3);
    WriteToStreamDir(mfWeight, dir, 0);
    WriteToStreamDir(mfOffset, dir, 1);
    SafeWritePointerToStreamDir(mpTerm, dir, 2);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool PipeScaleStruct::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    try {
        ReadFromStreamDir(mfWeight, dir, 0, true);
        ReadFromStreamDir(mfOffset, dir, 1, true);
        SafeReadPointerFromStreamDir(mpTerm, dir, 2, true);
    } catch (const DvStreamError&) {
        return false;
    }
    // The guard covers the exits through an exception. Here the close is explicit, because the
    // return value is computed before the guard runs and the stream would otherwise be tested with
    // the directory still open.
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}

// ---- ScaleSegment --------------------------------------------------------------------------

ScaleSegment::ScaleSegment() = default;

ScaleSegment::ScaleSegment(const std::shared_ptr<const DatasetProjectServices>& pProject, ScalerType eType)
    : PipeSegment(pProject), meType(eType)
{}

ScaleSegment::~ScaleSegment() = default;

void ScaleSegment::AddScale(std::unique_ptr<ColumnTerm> pTerm, float fWeight, float fOffset)
{
    DV_PRECONDITION(pTerm != nullptr);
    // Each entry has its own heap object, so pointers already in the lookup map stay valid when
    // the vector grows.
    mEntries.push_back(std::make_unique<PipeScaleStruct>(std::move(pTerm), fWeight, fOffset));
    std::lock_guard<std::mutex> lock(mMutex);
    if (mpLookup)
        mpLookup->emplace(mEntries.back()->mpTerm.get(), mEntries.back().get()); // the first entry stays
}

// The lookup map points at the entry and holds no copy of the weight, so GetWeight sees the new
// value without a rebuild.
void ScaleSegment::MultiplyWeight(int i, float fFactor)
{
    DV_PRECONDITION(i >= 1 && i <= Size() && mEntries[static_cast<size_t>(i - 1)]);
    PipeScaleStruct& e = *mEntries[static_cast<size_t>(i - 1)];
    e.mfWeight = static_cast<float>(static_cast<long double>(e.mfWeight) * fFactor);
}

// The caller must hold mMutex. It is not recursive, so code that already holds it calls this
// method and not BuildLookupMap. As emplace leaves an existing key alone, the first of several
// equal terms wins.
void ScaleSegment::BuildLookupMapLocked() const
{
    auto pMap = std::make_unique<LookupMap>();
    for (const auto& pEntry : mEntries)
        if (pEntry && pEntry->mpTerm)
            pMap->emplace(pEntry->mpTerm.get(), pEntry.get());
    mpLookup = std::move(pMap);
}

void ScaleSegment::BuildLookupMap() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    BuildLookupMapLocked();
}

// The key is the address of the caller's term, but ColumnTermLess compares term values, so an
// equal term in another object finds the entry. A result of -99 means no entry or an unknown
// weight.
float ScaleSegment::GetWeight(const ColumnTerm& term) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpLookup)
        BuildLookupMapLocked();
    const auto it = mpLookup->find(&term);
    return it == mpLookup->end() ? kMis : it->second->mfWeight;
}

NCDataVector<float> ScaleSegment::GetTermWeights(const ColumnTerms& terms) const
{
    NCDataVector<float> weights(terms.Size(), 1.0f);
    for (const auto& pEntry : mEntries) {
        if (!pEntry || !pEntry->mpTerm)
            continue;
        const int i = terms.Find(*pEntry->mpTerm);
        if (i < 1)
            continue;
        const float w = weights[i];
        // Weights 2 and 3 for the same term give 1 * 2 * 3 = 6. An unknown weight keeps the
        // product unknown; multiplied as a number, -99 * 2 = -198 would pass for a real weight.
        weights(i, w == kMis || pEntry->mfWeight == kMis ? kMis : w * pEntry->mfWeight);
    }
    return weights;
}

NCDataVector<float> ScaleSegment::GetTermOffsets(const ColumnTerms& terms) const
{
    NCDataVector<float> offsets(terms.Size(), 0.0f);
    for (const auto& pEntry : mEntries) {
        if (!pEntry || !pEntry->mpTerm)
            continue;
        const int i = terms.Find(*pEntry->mpTerm);
        if (i >= 1)
            offsets(i, pEntry->mfOffset);
    }
    return offsets;
}

bool ScaleSegment::Forward(NCPipeSegmentMessageList&, BlockData& rData, const ObservationInfoVector*,
                           const PredictionData*, int) const
{
    NCDataMatrix<float>& rMatrix = rData.mMatrix;
    const int nColumns = rMatrix.SizeColumns();
    NCDataVector<float> offsets(nColumns, 0.0f);
    // Offset 0 and weight 1 are neutral, so columns without an entry keep their values below.
    NCDataVector<float> weights(nColumns, 1.0f);
    bool bAny = false;
    for (const auto& pEntry : mEntries) {
        if (!pEntry || !pEntry->mpTerm)
            continue;
        const int c = rData.mColumnTerms.Find(*pEntry->mpTerm);
        if (c < 1 || c > nColumns)
            continue;
        bAny = true;
        if (pEntry->mfOffset == kMis || pEntry->mfWeight == kMis) {
            // Unknown scaling: the whole column is unknown, present values too.
            offsets(c, kMis);
            weights(c, kMis);
            rMatrix.SetColumn(c, kMis);
        } else {
            offsets(c, pEntry->mfOffset);
            weights(c, pEntry->mfWeight);
        }
    }
    if (bAny && rMatrix.SizeRows() > 0) {
        // The offset has to go first: x = 12 with offset 10 and weight 0.5 becomes (12 - 10) * 0.5
        // = 1. Scaling first would give 12 * 0.5 - 10 = -4, which Back does not invert.
        rMatrix.TransformToDotSubRowVector(offsets);
        rMatrix.TransformToColumnScaled(weights);
    }
    return true;
}

void ScaleSegment::BackOneEntry(const PipeScaleStruct& entry, int c, NCDataMatrix<float>& rMatrix)
{
    const float w = entry.mfWeight;
    const float off = entry.mfOffset;
    // A zero weight cannot be undone; an unknown weight or offset leaves the
    // value unknown too (a division by -99 would give a plausible number).
    if (w == 0.0f || w == kMis || off == kMis) {
        rMatrix.SetColumn(c, kMis);
        return;
    }
    const int nRows = rMatrix.SizeRows();
    float fMin = 0.0f, fMax = 0.0f;
    bool bFirst = true, bTiny = false;
    for (int r = 1; r <= nRows; ++r) {
        const float y = rMatrix[r][c];
        if (y == kMis)
            continue;
        // Reverses the order of Forward: y = 1 with weight 0.5 and offset 10 gives 1 / 0.5 + 10 =
        // 12. Missing values were skipped above and do not count for the range.
        const float v = y / w + off;
        rMatrix(r, c, v);
        if (bFirst || v < fMin)
            fMin = v;
        if (bFirst || v > fMax)
            fMax = v;
        bFirst = false;
        if (std::fabs(v) < 1e-6f)
            bTiny = true;
    }
    // Round-off of a centred zero: where the column spans at least one unit,
    // values below 1e-6 are taken as exact zeros.
    if (bTiny && (fMin <= -1.0f || fMax >= 1.0f) && nRows >= 5)
        for (int r = 1; r <= nRows; ++r) {
            // This takes a second pass because the range is known only once the whole column is
            // restored. In the rows -2, 3e-7, 0.5, 1, 2 the second value becomes 0; in a column
            // lying strictly between -1 and 1 it would stay, since so small a number may be real
            // there.
            const float v = rMatrix[r][c];
            if (v != kMis && std::fabs(v) < 1e-6f)
                rMatrix(r, c, 0.0f);
        }
}

bool ScaleSegment::Back(NCPipeSegmentMessageList&, NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms,
                        NCProgress* pProgress) const
{
    DV_PRECONDITION(pMatrix != nullptr && pTerms != nullptr);
    if (pTerms->Size() == 1) {
        const PipeScaleStruct* pEntry = nullptr;
        {
            // The lock covers the lookup but not the column work, so parallel one-term calls do
            // not wait for each other's arithmetic. Using pEntry afterwards relies on no entry
            // being removed meanwhile.
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mpLookup)
                BuildLookupMapLocked();
            const auto it = mpLookup->find(&(*pTerms)[1]);
            if (it != mpLookup->end())
                pEntry = it->second;
        }
        if (pEntry) {
            if (pMatrix->SizeColumns() >= 1)
                BackOneEntry(*pEntry, 1, *pMatrix);
            return true;
        }
    }
    int k = 0;
    for (const auto& pEntry : mEntries) {
        ++k;
        if (k % 10 == 0 && pProgress)
            pProgress->NextSpin();
        if (!pEntry || !pEntry->mpTerm)
            continue;
        const int c = pTerms->Find(*pEntry->mpTerm);
        if (c < 1 || c > pMatrix->SizeColumns())
            continue;
        BackOneEntry(*pEntry, c, *pMatrix);
    }
    return true;
}

void ScaleSegment::RemoveColumnTerms(const ColumnTermList& terms)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Dropped before the first erase, as its keys and values point into entries about to be
    // destroyed; the next query builds it anew.
    mpLookup.reset();
    size_t pos = 0;
    for (const auto& pTerm : terms) {
        if (mEntries.empty())
            break;
        if (!pTerm)
            continue;
        // Circular search from where the previous one stopped; at most one
        // entry per listed term.
        const size_t n = mEntries.size();
        for (size_t step = 0; step < n; ++step) {
            // With entries A, B, C, D and the list B, C, the search for B stops at index 1; after
            // the erase C sits there and is found at the first step.
            const size_t i = (pos + step) % n;
            const auto& pEntry = mEntries[i];
            if (pEntry && pEntry->mpTerm && *pEntry->mpTerm == *pTerm) {
                mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(i));
                // Erasing the last entry wraps to the front: index 2 of three gives 2 % 2 = 0. The
                // empty case is tested first because a remainder by zero is undefined.
                pos = mEntries.empty() ? 0 : i % mEntries.size();
                break;
            }
        }
    }
}

bool ScaleSegment::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    PipeStreaming::WriteOwnedList(mEntries, dir.GetOutput(0));
    WriteToStreamDir(static_cast<std::int16_t>(meType), dir, 1);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool ScaleSegment::UStreamableRead(std::istream& is)
{
    const auto nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (!UStreamableReadBases(is))
        return false;
    {
        // ReadOwnedList appends, so old entries have to go first, and with them the map that
        // points at them.
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.clear();
        mpLookup.reset();
    }
    StreamRecord::RequireConverted(nVersion, 2);
    return ReadStreamDirectory(is);
}

bool ScaleSegment::ReadStreamDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    try {
        std::istream* in = dir.GetInput(0);
        if (!in)
            GenericStreamFuncs::ThrowItemMissing();
        if (!PipeStreaming::ReadOwnedList(mEntries, *in))
            return false;
        std::int16_t nType = 0;
        // Read with the 16 bits that UStreamableWrite stores.
        ReadFromStreamDir(nType, dir, 1, true);
        // The type is only kept, reported and stored: any stored value reads.
        meType = static_cast<ScalerType>(nType);
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
