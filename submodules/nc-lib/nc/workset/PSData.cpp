/*
 * Holds the X and Y blocks of a set of observations along with the rows' observation infos,
 * optional classes and the base models the columns came from. The project is held weakly and must
 * be alive when the object is built with blocks, copied or read, because observations and
 * variables are looked up there. Streams carry observation identifiers in place of the infos, and
 * reading turns them back into infos through the project. Source models are worked out once, in
 * the constructor that takes blocks; copying and reading take over the finished list.
 */
#include "nc/workset/PSData.h"

#include <istream>
#include <ostream>
#include <set>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeStreaming.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(PSData, 1, 4, "PSData");

namespace
{
// Variables that carry results of a hierarchical base model.
bool IsBaseModelResult(VariableInfo::EVariableType eType)
{
    switch (eType) {
    case VariableInfo::HIERARCHICAL_SCORE:
    case VariableInfo::HIERARCHICAL_XRESIDUAL:
    case VariableInfo::HIERARCHICAL_XRES_YORTHOGONAL:
    case VariableInfo::HIERARCHICAL_XRES_YRELATED:
    case VariableInfo::HIERARCHICAL_ORTHOGONAL_SCORE:
    case VariableInfo::HIERARCHICAL_PREDICTIVE:
        return true;
    default:
        return false;
    }
}

// Adds to the caller's set, so calling it for X and then Y merges both blocks and drops
// duplicates. A missing block adds nothing.
void CollectSourceModels(const BlockData* pBlock, const NCVariables& variables, std::set<int>& rModels)
{
    if (!pBlock)
        return;
    const ColumnTerms& terms = pBlock->mColumnTerms;
    for (int i = 1; i <= terms.Size(); ++i) {
        const NCUIntVector* pMothers = terms[i].GetMotherVariables();
        if (!pMothers)
            continue;
        for (int k = 1; k <= pMothers->Size(); ++k) {
            const VariableInfo* pInfo = variables.GetVariableInfo((*pMothers)[k]);
            DV_PRECONDITION(pInfo != nullptr);
            // Both conditions are needed: the variable must be a base model result and also name
            // an origin model numbered from 1.
            if (IsBaseModelResult(pInfo->GetVariableType()) && pInfo->GetOriginModel() >= 1)
                rModels.insert(pInfo->GetOriginModel());
        }
    }
}

// Stored in item 7 of every record: an empty table of integer triples.
constexpr std::uint32_t kEmptyTriples = 0;
} // namespace

PSData::PSData(const std::shared_ptr<const DatasetProjectServices>& pProject) : mpProject(pProject) {}

PSData::PSData(const std::shared_ptr<const DatasetProjectServices>& pProject, std::unique_ptr<BlockData>&& pX,
               std::unique_ptr<BlockData>&& pY, ObservationInfoVector&& infos, const NCIntVector* pClasses)
    : mpProject(pProject), mpX(std::move(pX)), mpY(std::move(pY)), mInfos(std::move(infos))
{
    // The classes are copied, so the caller keeps its own vector.
    if (pClasses)
        mpClasses = std::make_unique<NCIntVector>(*pClasses);
    DV_PRECONDITION(pProject != nullptr);
    std::set<int> models;
    CollectSourceModels(mpX.get(), pProject->GetVariables(), models);
    CollectSourceModels(mpY.get(), pProject->GetVariables(), models);
    mSourceModels.SetSize(static_cast<int>(models.size()));
    int i = 0;
    // The set iterates in ascending order, so the list comes out sorted and without repeats:
    // models 7, 3 and 7 are stored as 3, 7. The vector counts from 1, hence the increment before
    // use.
    for (int m : models)
        mSourceModels(++i) = m;
}

PSData::~PSData() = default;

std::unique_ptr<PSData> PSData::Copy() const
{
    const auto pProject = mpProject.lock();
    DV_PRECONDITION(pProject != nullptr);
    auto pCopy = std::make_unique<PSData>(pProject);
    pCopy->mpX = mpX ? std::make_unique<BlockData>(*mpX) : nullptr;
    pCopy->mpY = mpY ? std::make_unique<BlockData>(*mpY) : nullptr;
    // The infos are fetched again from the project by identifier, while blocks, classes and batch
    // aligner are duplicated. The copy can then be changed without touching this object.
    pCopy->mInfos = pProject->GetObservations().GetInfoVector(mInfos.ToUniqueIDVector());
    pCopy->mpClasses = mpClasses ? std::make_unique<NCIntVector>(*mpClasses) : nullptr;
    pCopy->mOlderIDs = mOlderIDs;
    pCopy->mSourceModels = mSourceModels;
    pCopy->SetBatchAligner(mpBatchAligner.get());
    return pCopy;
}

// Keeps its own copy, so the caller's aligner may go away afterwards; null removes the present
// one.
void PSData::SetBatchAligner(const BatchAligner* pAligner)
{
    mpBatchAligner = pAligner ? std::make_unique<BatchAligner>(*pAligner) : nullptr;
}

// Columns are numbered through X first and then Y. With 4 X terms and 2 Y terms, 5 is the first Y
// term and 7 gives null. The pointer leads into the block, so it must not be used after Reset.
const ColumnTerm* PSData::GetColumnTerm(int i) const
{
    DV_PRECONDITION(i >= 1);
    const int nX = mpX ? mpX->mColumnTerms.Size() : 0;
    if (i <= nX)
        return &mpX->mColumnTerms[i];
    if (mpY && i - nX <= mpY->mColumnTerms.Size())
        return &mpY->mColumnTerms[i - nX];
    return nullptr;
}

// The project reference is kept on purpose: UStreamableRead calls this first and then needs the
// project to look up the observations.
void PSData::Reset()
{
    mpX.reset();
    mpY.reset();
    mInfos.clear();
    mpClasses.reset();
    mOlderIDs.clear();
    mSourceModels.SetSize(0);
    mpBatchAligner.reset();
}

// Item numbers must agree with ReadStreamDirectory. Blocks, classes and aligner may be null and
// therefore go through the pointer variant.
bool PSData::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 8);
    SafeWritePointerToStreamDir(mpX, dir, 0);
    SafeWritePointerToStreamDir(mpY, dir, 1);
    WriteToStreamDir(mInfos.ToUniqueIDVector(), dir, 2);
    SafeWritePointerToStreamDir(mpClasses, dir, 3);
    WriteToStreamDir(mOlderIDs, dir, 4);
    WriteToStreamDir(mSourceModels, dir, 5);
    SafeWritePointerToStreamDir(mpBatchAligner, dir, 6);
    WriteToStreamDir(kEmptyTriples, dir, 7);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool PSData::UStreamableRead(std::istream& is)
{
    const auto nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (!UStreamableReadBases(is))
        return false;
    Reset();
    StreamRecord::RequireConverted(nVersion, 2);
    // If this fails, the object keeps whatever was read up to then and not its earlier content,
    // which Reset has already removed.
    return ReadStreamDirectory(is, nVersion);
}

bool PSData::ReadStreamDirectory(std::istream& is, std::uint16_t nVersion)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    try {
        SafeReadPointerFromStreamDir(mpX, dir, 0, true);
        SafeReadPointerFromStreamDir(mpY, dir, 1, true);
        NCUIntVector uids;
        ReadFromStreamDir(uids, dir, 2, true);
        // The rows refer to the project's observations by identifier.
        const auto pProject = mpProject.lock();
        DV_PRECONDITION(pProject != nullptr);
        // This must come before the row check at the end, which compares each block with the
        // number of infos found.
        mInfos = pProject->GetObservations().GetInfoVector(uids);
        SafeReadPointerFromStreamDir(mpClasses, dir, 3, true);
        // Before version 4, item 4 was a single flag byte and not a list of identifiers. A set
        // flag becomes a list with one unknown identifier, so the list is at least not empty; a
        // zero flag leaves it empty after Reset.
        if (nVersion < 4) {
            std::uint8_t nFlag = 0;
            ReadFromStreamDir(nFlag, dir, 4, true);
            if (nFlag != 0)
                mOlderIDs.assign(1, UNIQUEID_UNKNOWN);
        } else {
            ReadFromStreamDir(mOlderIDs, dir, 4, true);
        }
        ReadFromStreamDir(mSourceModels, dir, 5, true);
        SafeReadPointerFromStreamDir(mpBatchAligner, dir, 6, true);
    } catch (const DvStreamError&) {
        return false;
    }
    // Blocks whose row count differs from the observations would be read out
    // of range by every model.
    for (const BlockData* pBlock : {mpX.get(), mpY.get()})
        if (pBlock && pBlock->mMatrix.SizeRows() != mInfos.Size())
            return false;
    // Reached only when each block present has one matrix row per observation. Closing comes first
    // so that the stream test below also covers it.
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
