/*
 * Runs a block's data through a front and an ordered list of owned segments, forward when loading
 * and in reverse when results are taken back, and writes or reads the whole chain as a stream.
 * Load lets the front create the block data, then hands that one object to each segment in turn,
 * so the order of mSegments decides the result. Messages from segments are gathered per run and
 * shown through the current UserComm, if there is one. The weight and offset queries look at the
 * scale segments alone and fold their per-term vectors into one.
 */
#include "nc/workset/BlockPipe.h"

#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeSegment.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/TransformSegment.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(BlockPipe, 2, 2, "BlockPipe");

namespace
{
UserCommMessage ToUserMessage(const std::vector<ExceptionMessage>& messages)
{
    ExceptionMessageList list;
    for (const auto& m : messages)
        list.Add(m);
    return UserCommMessage(list);
}

// Element-wise combination of per-term vectors of the scale segments.
template <class Combine>
NCDataVector<float> CombineScaleVectors(const std::vector<std::unique_ptr<PipeSegment>>& segments,
                                        const ColumnTerms& terms, float fStart, Combine combine)
{
    // fStart is the neutral element and also picks the operation: 1 multiplies, 0 adds. With no
    // scale segment in the pipe the result is therefore all ones or all zeros. Weights 0.5 and 4
    // for a term give 1 * 0.5 * 4 = 2.
    NCDataVector<float> result(terms.Size(), fStart);
    for (const auto& pSegment : segments) {
        if (!pSegment)
            continue;
        const PipeSegment& segment = *pSegment;
        // The exact type is compared, so a class derived from ScaleSegment is left out; the match
        // is what permits the static_cast below.
        if (typeid(segment) != typeid(ScaleSegment))
            continue;
        const NCDataVector<float> v = combine(static_cast<const ScaleSegment&>(*pSegment));
        DV_PRECONDITION_MSG(v.Size() == result.Size(), "Size() == rVec.Size()");
        for (int i = 1; i <= result.Size(); ++i) {
            const float a = result[i];
            const float b = v[i];
            // A missing value sticks: once result[i] is kMis, each later segment finds a == kMis
            // and keeps it, instead of calculating with the marker as if it were a number.
            result(i, a == kMis || b == kMis ? kMis : (fStart == 1.0f ? a * b : a + b));
        }
    }
    return result;
}
} // namespace

// Keeps a plain pointer, so the project must outlive the pipe.
BlockPipe::BlockPipe(const DatasetProjectServices& project) : mpProject(&project) {}

// Defined here because the header only forward-declares PipeSegment, and destroying the unique_ptr
// elements needs the complete type.
BlockPipe::~BlockPipe() = default;

void BlockPipe::AddPipeSegment(std::unique_ptr<PipeSegment> pSegment)
{
    // Load and Back dereference the segments without a test, so a null must be stopped here.
    DV_PRECONDITION(pSegment != nullptr);
    mSegments.push_back(std::move(pSegment));
}

void BlockPipe::SetPipeFront(std::unique_ptr<PipeFront> pFront)
{
    // Replaces and destroys any earlier front. A null is accepted and leaves a pipe that Load
    // refuses.
    mpFront = std::move(pFront);
}

void BlockPipe::Clear()
{
    mSegments.clear();
    mpFront.reset();
    mbCentered = false;
}

const PipeSegment* BlockPipe::GetPipeSegment(const std::type_info& type, int n) const
{
    // k counts matches, not positions: with scale, transform, scale, asking for ScaleSegment and n
    // = 2 returns the third segment. As k is 1 at the first match, n below 1 finds nothing.
    int k = 0;
    for (const auto& pSegment : mSegments) {
        if (!pSegment)
            continue;
        const PipeSegment& segment = *pSegment;
        if (typeid(segment) == type && ++k == n)
            return pSegment.get();
    }
    return nullptr;
}

std::unique_ptr<NCUIntVector> BlockPipe::GetVariables(bool bSkipQualitative) const
{
    return mpFront ? mpFront->GetVariables(bSkipQualitative) : nullptr;
}

void BlockPipe::RemoveColumnTerms(const std::vector<std::shared_ptr<const ColumnTerm>>& terms)
{
    DV_PRECONDITION(mpFront != nullptr);
    // The front and the segments are told of the same terms; dropping them in one place alone
    // would leave the parts of the pipe disagreeing about the block's columns.
    mpFront->RemoveColumnTerms(terms);
    for (const auto& pSegment : mSegments)
        pSegment->RemoveColumnTerms(terms);
}

NCDataVector<float> BlockPipe::GetTermWeights(const ColumnTerms& terms) const
{
    return CombineScaleVectors(mSegments, terms, 1.0f,
                               [&terms](const ScaleSegment& s) { return s.GetTermWeights(terms); });
}

NCDataVector<float> BlockPipe::GetTermOffsets(const ColumnTerms& terms) const
{
    return CombineScaleVectors(mSegments, terms, 0.0f,
                               [&terms](const ScaleSegment& s) { return s.GetTermOffsets(terms); });
}

std::unique_ptr<BlockData> BlockPipe::Load(const NCDataMatrix<float>* pMatrix,
                                           std::shared_ptr<const DatasetProjectServices> pProject,
                                           const NCUIntVector* pVariableIDs, const ObservationInfoVector* pInfos,
                                           const NCVariables* pVariables, const VariableExcludeStructVecMap* pRules,
                                           bool bNoPhase, int* pMinLag, const PredictionData* pPredData,
                                           int iModelNumber) const
{
    DV_PRECONDITION(pVariableIDs != nullptr);
    // Maps a variable identifier to its 1-based matrix column for the front. Identifiers 7, 9, 7
    // give 7 -> 1 and 9 -> 2, because emplace does not overwrite.
    NCLookupMap lookup;
    for (int k = 1; k <= pVariableIDs->Size(); ++k)
        lookup.emplace((*pVariableIDs)[k], k); // the first column of an identifier wins
    UserComm* pSink = UserComm::GetUserComm();
    if (!mpFront) {
        if (pSink)
            pSink->FatalError(ExceptionMessage("Internal error in BlockPipe::Load."),
                              ExceptionMessage("Dialog caption", "Loading data"));
        return nullptr;
    }
    auto pData = mpFront->Load(pPredData, pMatrix, &lookup, pVariables, pInfos, nullptr, std::move(pProject), nullptr,
                               pRules, bNoPhase, pMinLag);
    if (!pData)
        return nullptr;
    std::vector<ExceptionMessage> warnings;
    // Each segment works on what the one before it left in *pData. On failure the partly processed
    // block is freed with pData, so a caller never receives it.
    for (const auto& pSegment : mSegments) {
        NCPipeSegmentMessageList messages;
        if (!pSegment->Forward(messages, *pData, pInfos, pPredData, iModelNumber)) {
            if (pSink)
                pSink->FatalError(ToUserMessage(messages.mErrors),
                                  ExceptionMessage("Dialog caption", "Calculating predictions"));
            return nullptr;
        }
        warnings.insert(warnings.end(), messages.mWarnings.begin(), messages.mWarnings.end());
    }
    if (!warnings.empty()) {
        warnings.emplace_back("\nDo you want to continue?");
        // Without a message sink nobody can be asked, and the warnings count as accepted.
        const int iAnswer =
            pSink ? pSink->AskUserYesNo(ToUserMessage(warnings),
                                        ExceptionMessage("Loading Predictionset for M{1}") % iModelNumber, 1)
                  : 1;
        if (iAnswer != 1)
            return nullptr;
    }
    pData->mbCentered = mbCentered;
    return pData;
}

bool BlockPipe::Back(NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms, bool bUntransform,
                     NCProgress* pProgress) const
{
    // An empty pipe has nothing to undo: this is success, and the matrix stays untouched.
    if (mSegments.empty())
        return true;
    const ExceptionMessage caption("Dialog caption", "Back transforming/scaling workset");
    UserComm* pSink = UserComm::GetUserComm();
    std::vector<ExceptionMessage> warnings;
    // Undoing has to mirror Load: after transform then scale, the scaling must come off first,
    // because the transform saw unscaled values.
    for (auto it = mSegments.rbegin(); it != mSegments.rend(); ++it) {
        // Unlike the typeid tests above, dynamic_cast also skips classes derived from
        // TransformSegment.
        if (!bUntransform && dynamic_cast<const TransformSegment*>(it->get()))
            continue;
        NCPipeSegmentMessageList messages;
        if (!(*it)->Back(messages, pMatrix, pTerms, pProgress)) {
            if (pSink)
                pSink->FatalError(ToUserMessage(messages.mErrors), caption);
            // Nothing is rolled back: segments that ran before the failing one have already had
            // the matrix, so its contents should not be used after false.
            return false;
        }
        warnings.insert(warnings.end(), messages.mWarnings.begin(), messages.mWarnings.end());
    }
    // Warnings only inform here; they do not change the result, whereas in Load the user can stop
    // the run.
    if (!warnings.empty() && pSink)
        pSink->InformUser(ToUserMessage(warnings), caption, 0);
    return true;
}

bool BlockPipe::UStreamableWrite(std::ostream& os)
{
    // Entry 0 holds the front, entry 1 the segment count followed by the segments, entry 2 the
    // centred flag. ReadStreamDirectory relies on the same numbers.
    OutputStreamDirectory dir(os, 3);
    SafeWritePointerToStreamDir(mpFront, dir, 0);
    std::ostream& out = dir.GetOutput(1);
    WriteToStream(static_cast<std::uint32_t>(mSegments.size()), out);
    for (const auto& pSegment : mSegments) {
        // A segment class without a registered name cannot be stored.
        try {
            if (!WriteObjectToStream(pSegment.get(), out))
                break;
        } catch (const Exception&) {
            // The exception ends here and is turned into stream state, so the caller learns of the
            // failure through the stream and not by a throw.
            out.setstate(std::ios_base::failbit);
            break;
        }
    }
    WriteToStreamDir(mbCentered, dir, 2);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool BlockPipe::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    // Needed because ReadStreamDirectory appends segments to those already held.
    Clear();
    return ReadStreamDirectory(is);
}

bool BlockPipe::ReadStreamDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    // Covers the early returns. On the normal path the directory is closed explicitly before the
    // state of the stream is tested.
    scope_exit close([&dir] { dir.Close(); });
    mpFront.reset();
    if (std::istream* in = dir.GetInput(0)) {
        auto pFront = std::make_unique<PipeFront>();
        if (!ReadFromStream(*pFront, *in, false))
            return false;
        mpFront = std::move(pFront);
    }
    std::istream* in = dir.GetInput(1);
    if (!in)
        return false;
    std::uint32_t n = 0;
    // Each stored segment takes at least its name's length and a header.
    if (!GenericStreamFuncs::detail::ReadCount(n, *in, 2 + 7))
        return false;
    std::shared_ptr<const DatasetProjectServices> pProject;
    for (std::uint32_t i = 0; i < n; ++i) {
        // pObject owns the object until it is known to be a segment, so a refusal below frees it.
        std::unique_ptr<UStreamBase> pObject(ReadObjectFromStream<UStreamBase*>(*in, boost::any()));
        if (!pObject || !GenericStreamFuncs::StreamGood(*in))
            return false;
        auto* pSegment = dynamic_cast<PipeSegment*>(pObject.get());
        if (!pSegment)
            return false;
        // Fetched once, and only when a segment needs it: shared_from_this requires a project held
        // by a shared pointer, which a stream without segments does not demand.
        if (!pProject)
            pProject = mpProject->shared_from_this();
        pSegment->SetProject(pProject);
        pObject.release();
        mSegments.emplace_back(pSegment);
    }
    bool bCentered = false;
    if (!ReadFromStreamDir(bCentered, dir, 2, false))
        return false;
    mbCentered = bCentered;
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
