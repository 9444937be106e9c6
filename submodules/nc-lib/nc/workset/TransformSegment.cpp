/*
 * Applies each term's transform to that term's column in Forward and reverses it in Back, with
 * terms and transforms held as two parallel lists. Terms are numbered from 1 and transforms are
 * indexed from 0, so term i goes with mTransforms[i - 1]. Both directions find the column by term,
 * hand the transform's error list to CountFailures, and then either record a warning or stop with
 * an internal error. Both need a project, since the warnings name the variable. Reading a segment
 * drops its project, so one has to be set again before Forward or Back.
 */
#include "nc/workset/TransformSegment.h"

#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeStreaming.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(TransformSegment, 1, 2, "TransformSegment");

namespace
{
UStreamBase* CreateTransformSegment(const boost::any&)
{
    return new TransformSegment;
}
const FactoryRepository<UStreamBase*> gTransformSegmentRegistration(FactoryTypeName<TransformSegment>(),
                                                                    "TransformSegment", &CreateTransformSegment);

// Counts the values that could not be transformed; false (with an internal
// error in the errors) for any other failure kind.
bool CountFailures(const NCTransformErrors& errors, int& rnFailed, std::vector<ExceptionMessage>& rErrors,
                   const char* szUnknown, const char* szWrongSize)
{
    // rnFailed is added to and not reset, so callers start it at 0. The first entry of another
    // failure kind ends the loop, so a call adds at most one error message.
    for (const auto& e : errors.mErrors) {
        switch (e.meKind) {
        case NCTransformError::ValueFailed:
            ++rnFailed;
            break;
        case NCTransformError::NoError:
            break;
        case NCTransformError::WrongSize:
            rErrors.emplace_back(szWrongSize);
            return false;
        default:
            rErrors.emplace_back(szUnknown);
            return false;
        }
    }
    return true;
}
} // namespace

TransformSegment::TransformSegment() = default;

TransformSegment::TransformSegment(const std::shared_ptr<const DatasetProjectServices>& pProject)
    : PipeSegment(pProject)
{}

TransformSegment::~TransformSegment() = default;

// Both lists must be equally long on entry, because the transform is paired with its term by
// position alone. With 5 terms but 3 transforms, the new transform would become number 4 while its
// term became number 6.
void TransformSegment::AddTransform(std::unique_ptr<TransformStruct> pTransform, const ColumnTerm& term)
{
    DV_PRECONDITION(pTransform != nullptr);
    // A term list refuses an equal term; the two lists must stay parallel.
    DV_PRECONDITION(mTerms.Find(term) < 1);
    mTerms.AppendTerm(term);
    mTransforms.push_back(std::move(pTransform));
}

void TransformSegment::Clear()
{
    mTransforms.clear();
    mTerms.Clear();
    SetProject(nullptr);
}

// Works in place, one term after another. Terms without a column in rData, and empty transform
// slots, are passed over silently. When it returns false, the columns of earlier terms are already
// transformed and their warnings stay in rMessages.
bool TransformSegment::Forward(NCPipeSegmentMessageList& rMessages, BlockData& rData, const ObservationInfoVector*,
                               const PredictionData*, int) const
{
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject != nullptr);
    const NCVariables& rVariables = pProject->GetVariables();
    for (size_t i = 0; i < mTransforms.size(); ++i) {
        const ColumnTerm& term = mTerms[static_cast<int>(i + 1)];
        const int c = rData.mColumnTerms.Find(term);
        if (c < 1 || !mTransforms[i])
            continue;
        const auto pErrors = mTransforms[i]->TransformColumn(rData.mMatrix, c);
        // A null error list means there is nothing to report for this column.
        if (!pErrors)
            continue;
        int nFailed = 0;
        if (!CountFailures(*pErrors, nFailed, rMessages.mErrors,
                           "Internal error.\nUnknown error in TransformSegment::Forward.",
                           "Internal error.\nMatrix wrong size in TransformSegment::Forward."))
            return false;
        rMessages.mWarnings.push_back(ExceptionMessage("{1} values could not be transformed for '{2}'.\n") % nFailed %
                                      term.GetPrimaryName(&rVariables));
    }
    return true;
}

bool TransformSegment::Back(NCPipeSegmentMessageList& rMessages, NCDataMatrix<float>* pMatrix,
                            const ColumnTerms* pTerms, NCProgress* pProgress) const
{
    DV_PRECONDITION(pMatrix != nullptr && pTerms != nullptr);
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject != nullptr);
    const NCVariables& rVariables = pProject->GetVariables();
    for (size_t i = 0; i < mTransforms.size(); ++i) {
        const ColumnTerm& term = mTerms[static_cast<int>(i + 1)];
        const int c = pTerms->Find(term);
        // pTerms may list more terms than pMatrix has columns, so the found position is also
        // checked against the matrix before it is used as a column number.
        if (c >= 1 && c <= pMatrix->SizeColumns() && mTransforms[i]) {
            // The back-transform only reads the constants; it is not const
            // in TransformStruct's interface, so work on a copy.
            TransformStruct transform(*mTransforms[i]);
            const auto pErrors = transform.BackTransformColumn(*pMatrix, c);
            if (pErrors) {
                int nFailed = 0;
                if (!CountFailures(*pErrors, nFailed, rMessages.mErrors,
                                   "Internal error.\nUnknown error in TransformSegment::Back.",
                                   "Internal error.\nMatrix wrong size in TransformSegment::Back."))
                    return false;
                rMessages.mWarnings.push_back(
                    ExceptionMessage("{1} values could not be back-transformed for '{2}'.\n") % nFailed %
                    term.GetPrimaryName(&rVariables));
            }
        }
        // Progress is reported just before every tenth transform: with 25 transforms NextSpin is
        // called before numbers 10 and 20, with 9 it is not called. If NextSpin returns false,
        // Back stops without adding a message, and the columns handled so far stay
        // back-transformed.
        const size_t next = i + 2; // 1-based number of the next transform
        if (next <= mTransforms.size() && next % 10 == 0 && pProgress && !pProgress->NextSpin())
            return false;
    }
    return true;
}

void TransformSegment::RemoveColumnTerms(const ColumnTermList& terms)
{
    for (const auto& pTerm : terms) {
        if (!pTerm)
            continue;
        // The position is looked up anew for each term, because every removal shifts the later
        // ones down. Removing term 3 erases mTransforms[2], which keeps the remaining pairs
        // aligned.
        const int i = mTerms.Find(*pTerm);
        if (i < 1)
            continue;
        mTerms.RemoveTerm(i);
        // A read segment may hold terms beyond its last transform.
        if (static_cast<size_t>(i) <= mTransforms.size())
            mTransforms.erase(mTransforms.begin() + (i - 1));
    }
}

// Item 0 holds the terms and item 1 the transforms; ReadStreamDirectory relies on these numbers.
// The directory is closed before the state of the stream is tested, so that a failure while
// closing is seen too.
bool TransformSegment::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    WriteToStreamDir(mTerms, dir, 0);
    PipeStreaming::WriteOwnedList(mTransforms, dir.GetOutput(1));
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool TransformSegment::UStreamableRead(std::istream& is)
{
    const auto nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (!UStreamableReadBases(is))
        return false;
    // Old content goes before the directory is read, since ReadStreamDirectory does not clear the
    // lists itself. This also resets the project reference.
    Clear();
    StreamRecord::RequireConverted(nVersion, 2);
    return ReadStreamDirectory(is);
}

// Stream errors and a missing transform item both end as a false return, while exceptions of other
// types pass through. The guard closes the directory on the early exits.
bool TransformSegment::ReadStreamDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    try {
        ReadFromStreamDir(mTerms, dir, 0, true);
        std::istream* in = dir.GetInput(1);
        if (!in)
            GenericStreamFuncs::ThrowItemMissing();
        if (!PipeStreaming::ReadOwnedList(mTransforms, *in))
            return false;
    } catch (const DvStreamError&) {
        return false;
    }
    // Transform i belongs to term i. Terms beyond the last transform are
    // simply not transformed; a transform beyond the last term has no term.
    if (static_cast<int>(mTransforms.size()) > mTerms.Size()) {
        Clear();
        return false;
    }
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
