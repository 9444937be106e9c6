/*
 * Works out once, from the run-time type of a stream source, what kind of storage it is, and lets
 * every later call branch on that stored kind. The typed getters turn the kind back into a pointer
 * with a plain static_cast and answer null for a kind that does not fit, so callers test the
 * pointer. The session holds a raw pointer and owns nothing: it can be built on the spot for one
 * call, but the source must outlive it.
 */
#include "nc/project/ProjectFileSession.h"

#include "dvstream/BlockFile.h"
#include "dvstream/StreamSource.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"

#include <system_error>

ProjectFileSession::ProjectFileSession(DvStreamSource* pSource) : mpSource(pSource), meKind(KindOf(pSource)) {}

ProjectFileSession::EKind ProjectFileSession::KindOf(const DvStreamSource* pSource)
{
    if (!pSource)
        return EKind::eNone;
    if (dynamic_cast<const CompoundFileStreamSource*>(pSource))
        return EKind::eTempFolder;
    // Tested before the in-place type because a memory image is also a
    // PureCompoundFileStreamSource: in the other order it would be classed as eInPlace, and Commit
    // and Close would treat it as a file.
    if (dynamic_cast<const MemCompoundFileStreamSource*>(pSource))
        return EKind::eMemory;
    if (dynamic_cast<const PureCompoundFileStreamSource*>(pSource))
        return EKind::eInPlace;
    return EKind::eOther;
}

bool ProjectFileSession::IsProjectFile() const
{
    return meKind == EKind::eTempFolder || meKind == EKind::eInPlace || meKind == EKind::eMemory;
}

bool ProjectFileSession::IsReadOnly() const
{
    // The kind is checked first because a null source has kind eNone, so mpSource is only
    // dereferenced when it is set.
    return IsProjectFile() && mpSource->IsReadOnly();
}

std::string ProjectFileSession::GetProjectPath() const
{
    if (!mpSource)
        return std::string();
    if (const auto* pFolder = GetFolder())
        return pFolder->GetOriginalPath();
    return mpSource->GetStreamFileName();
}

ProjectFileSession::ECommit ProjectFileSession::Commit(bool bOnlyWhenModified)
{
    if (auto* pFolder = GetFolder()) {
        // Comes before the read-only check, so an unmodified read-only folder answers eDone here
        // and eReadOnly only when a copy is really needed.
        if (bOnlyWhenModified && !pFolder->mbModified)
            return ECommit::eDone;
        if (pFolder->IsReadOnly()) {
            CompundFileBase::NoteReadOnlyRefusal();
            return ECommit::eReadOnly;
        }
        return pFolder->CopyToBlockFile(false) == CompoundFileStreamSource::NoError ? ECommit::eDone : ECommit::eFailed;
    }
    if (meKind == EKind::eInPlace) {
        auto* pInPlace = GetInPlace();
        if (bOnlyWhenModified)
            return pInPlace->Commit() ? ECommit::eDone : ECommit::eFailed;
        BlockFile* pFile = pInPlace->GetCompoundFile().GetBlockFile();
        if (!pFile)
            return ECommit::eFailed;
        pFile->Flush(true);
        // The outcome of the flush is read from the file's status, and a failed flush skips the
        // commit.
        return pFile->GetStatus() == DvStreamE::Success && pInPlace->Commit() ? ECommit::eDone : ECommit::eFailed;
    }
    return ECommit::eDone;
}

void ProjectFileSession::HoldCommits(bool bHold)
{
    if (meKind != EKind::eInPlace)
        return;
    if (BlockFile* pFile = GetInPlace()->GetCompoundFile().GetBlockFile())
        pFile->HoldCommits(bHold);
}

bool ProjectFileSession::Close()
{
    if (auto* pFolder = GetFolder())
        return pFolder->Close(CompoundFileStreamSource::Discard, false) == CompoundFileStreamSource::NoError;
    // A memory image arrives here too, since GetInPlace answers for both kinds; it skips the
    // commit and is closed directly.
    if (auto* pInPlace = GetInPlace()) {
        // The pending changes reach the file first: closing would drop them
        // whether or not they could be written.
        if (meKind == EKind::eInPlace && !pInPlace->Commit())
            return false;
        return pInPlace->Close();
    }
    return true;
}

std::string ProjectFileSession::GetCommitFailure() const
{
    const auto* pBase = dynamic_cast<const CompundFileBase*>(mpSource);
    const BlockFile* pFile = pBase ? pBase->GetCompoundFile().GetBlockFile() : nullptr;
    // The block file's error takes precedence: the folder's write failure is asked for only while
    // this is 0.
    int iError = pFile ? pFile->GetCommitError() : 0;
    // A stream the folder could not take kept its previous content.
    if (const auto* pFolder = GetFolder(); iError == 0 && pFolder)
        iError = pFolder->GetWriteFailure();
    return iError != 0 ? std::generic_category().message(iError) : std::string();
}

CompoundFileStreamSource* ProjectFileSession::GetFolder() const
{
    return meKind == EKind::eTempFolder ? static_cast<CompoundFileStreamSource*>(mpSource) : nullptr;
}

PureCompoundFileStreamSource* ProjectFileSession::GetInPlace() const
{
    return meKind == EKind::eInPlace || meKind == EKind::eMemory ? static_cast<PureCompoundFileStreamSource*>(mpSource)
                                                                 : nullptr;
}

MemCompoundFileStreamSource* ProjectFileSession::GetMemory() const
{
    return meKind == EKind::eMemory ? static_cast<MemCompoundFileStreamSource*>(mpSource) : nullptr;
}
