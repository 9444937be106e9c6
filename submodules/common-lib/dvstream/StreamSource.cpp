/*
 * Forwards calls to the compound file under one lock shared by all sources, and keeps a per-thread
 * note that a write was refused as read-only.
 */
#include "dvstream/StreamSource.h"

namespace
{
// Stays set until it is cleared, so a caller clears it before the call it wants to judge.
thread_local bool tlsRefusedAsReadOnly = false;
} // namespace

std::recursive_mutex& CompundFileBase::GetMutex()
{
    // Recursive because locked methods call other locked ones.
    static std::recursive_mutex mMutex;
    return mMutex;
}

bool CompundFileBase::IsEncrypted() const
{
    SourceLock lock(GetMutex());
    return mCompoundFile.IsEncrypted();
}

bool CompundFileBase::SetPassword(const std::string& strPassword)
{
    SourceLock lock(GetMutex());
    return mCompoundFile.SetPassword(strPassword);
}

std::string CompundFileBase::GetCompoundFileName() const
{
    SourceLock lock(GetMutex());
    return mCompoundFile.GetCompoundFileName();
}

std::string CompundFileBase::GetFilePath() const
{
    SourceLock lock(GetMutex());
    return mCompoundFile.GetCompoundFileName();
}

void CompundFileBase::NoteReadOnlyRefusal() noexcept
{
    tlsRefusedAsReadOnly = true;
}

bool CompundFileBase::WasRefusedAsReadOnly() noexcept
{
    return tlsRefusedAsReadOnly;
}

void CompundFileBase::ForgetReadOnlyRefusal() noexcept
{
    tlsRefusedAsReadOnly = false;
}
