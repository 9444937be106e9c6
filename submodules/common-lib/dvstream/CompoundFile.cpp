/*
 * Shares one open block file among the users of a path within a process and opens streams on its
 * entries. CompoundFile is the caller's handle and forwards to a CompoundFileServer, which owns
 * the BlockFile; Servers maps file names to these servers, so that a later open of the same file
 * can join an earlier one. The server counts its references and, by entry name, its open streams.
 * The last Detach unregisters the server, closes the file and deletes the server, so nobody may
 * use it afterwards.
 */
#include "dvstream/CompoundFile.h"

#include "dvstream/EntryStream.h"
#include "utl/Precondition.h"

#include <filesystem>
#include <unistd.h>

namespace
{
// Resolves links and relative parts, so that different spellings of a path find the same server.
// Resolving needs an existing file; for a missing one the result is empty and the caller goes on
// to open it without a lookup.
std::string CanonicalPath(const std::string& strPath)
{
    std::error_code ec;
    const auto p = std::filesystem::canonical(strPath, ec);
    return ec ? std::string() : p.string();
}
} // namespace

// --- Servers ------------------------------------------------------------------

Servers::Servers() = default;

std::shared_ptr<Servers> Servers::Instance()
{
    // Never destroyed: calls made while the process exits use it.
    static const std::shared_ptr<Servers>& instance = *new std::shared_ptr<Servers>(std::make_shared<Servers>());
    return instance;
}

// A server made before a fork is still in the child's copy of the map but carries the parent's
// process id. It counts as absent here, so the child opens the file itself instead of joining the
// parent's open.
CompoundFileServer* Servers::GetServer(const std::string& strPath)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mServers.find(strPath);
    return it == mServers.end() || it->second->GetProcess() != ::getpid() ? nullptr : it->second;
}

void Servers::AddServer(CompoundFileServer* pServer)
{
    // The name is the map key, and GetServer looks servers up by canonical path, so the two must
    // agree for sharing to work. A file without a name is not registered and cannot be shared.
    const std::string& name = pServer->GetBlockFile().GetName();
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    const auto [it, inserted] = mServers.emplace(name, pServer);
    // An entry left from before a fork gives way to this process's server. A second server of the
    // same process under one name breaks the precondition below.
    if (!inserted && it->second->GetProcess() != ::getpid()) {
        it->second = pServer;
        return;
    }
    DV_PRECONDITION_MSG(inserted, "false");
}

void Servers::RemoveServer(CompoundFileServer* pServer)
{
    const std::string& name = pServer->GetBlockFile().GetName();
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mServers.find(name);
    // A server inherited through a fork may have been displaced by one this process registered
    // under the same name. That newer entry must stay, so there is nothing to remove.
    if (pServer->GetProcess() != ::getpid() && (it == mServers.end() || it->second != pServer))
        return;
    DV_PRECONDITION_MSG(it != mServers.end() && it->second == pServer, "false");
    mServers.erase(it);
}

// --- CompoundFileServer -------------------------------------------------------------

CompoundFileServer::CompoundFileServer(const std::string& strPath, DvStreamE::OpenMode eMode)
    : mpBlockFile(std::make_unique<BlockFile>()), mpServers(Servers::Instance()), mProcess(::getpid())
{
    // Throwing here leaves nothing registered: the destructor does not run for an object whose
    // constructor threw, and the block file is released as a member.
    if (mpBlockFile->Open(strPath, eMode) != DvStreamE::Success)
        throw CompoundFileServerError();
    mpServers->AddServer(this);
    mbRegistered = !mpBlockFile->GetName().empty();
}

CompoundFileServer::CompoundFileServer(const std::shared_ptr<std::iostream>& pStream, bool bNew, bool bObserveOnly)
    : mpBlockFile(std::make_unique<BlockFile>()), mpServers(Servers::Instance()), mProcess(::getpid())
{
    const auto st = bNew ? mpBlockFile->Open(pStream) : mpBlockFile->Open(pStream, bObserveOnly);
    if (st != DvStreamE::Success)
        throw CompoundFileServerError();
    mpServers->AddServer(this);
    mbRegistered = !mpBlockFile->GetName().empty();
}

CompoundFileServer::~CompoundFileServer()
{
    // Detach clears the flag after unregistering, so that its delete does not remove the server a
    // second time.
    if (mbRegistered)
        mpServers->RemoveServer(this);
}

// Returns a server the caller must give back through a detach, or null when the open fails. A
// read-only request may join a writable server, so the caller can get a file that is not
// read-only.
CompoundFileServer* CompoundFileServer::GetServer(const std::string& strPath, DvStreamE::OpenMode eMode)
{
    const std::string canonical = CanonicalPath(strPath);
    if (!canonical.empty()) {
        // A writable open never shares a read-only one's file: it opens
        // its own, which the read-only open's lock refuses while it lasts.
        if (CompoundFileServer* pServer = Servers::Instance()->GetServer(canonical);
            pServer && (eMode != DvStreamE::ReadWrite || !pServer->GetBlockFile().IsReadOnly())) {
            pServer->Attach();
            return pServer;
        }
    }
    try {
        return new CompoundFileServer(strPath, eMode);
    } catch (const CompoundFileServerError&) {
        return nullptr;
    }
}

CompoundFileServer* CompoundFileServer::GetServer(const std::shared_ptr<std::iostream>& pStream)
{
    try {
        // With bNew set the constructor takes the open that starts an empty file, and the
        // observe-only argument plays no part.
        return new CompoundFileServer(pStream, true, true);
    } catch (const CompoundFileServerError&) {
        return nullptr;
    }
}

CompoundFileServer* CompoundFileServer::GetServer(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly)
{
    try {
        return new CompoundFileServer(pStream, false, bObserveOnly);
    } catch (const CompoundFileServerError&) {
        return nullptr;
    }
}

// Gives up one reference; with a name it also counts down that entry's open streams. Success is
// returned while other references remain, so only the last caller learns whether closing worked,
// with any other status reported as Failure.
DvStreamE::Status CompoundFileServer::Detach(const std::string* pName)
{
    if (pName) {
        const auto it = mOpenFiles.find(*pName);
        DV_PRECONDITION_MSG(it != mOpenFiles.end(), "!\"mOpenFiles should contain the file name. See GetIOStream\"");
        // Names with no stream left are erased, because the check before closing takes an empty
        // map to mean that no stream is open.
        if (--it->second == 0)
            mOpenFiles.erase(it);
    }
    if (--mnRefCount > 0)
        return DvStreamE::Success;
    DV_PRECONDITION_MSG(mOpenFiles.size() == 0, "mOpenFiles.size() == 0");
    // Unregister first, so that nobody attaches to a file being closed.
    mpServers->RemoveServer(this);
    mbRegistered = false;
    const DvStreamE::Status st = mpBlockFile->Close();
    delete this;
    return st == DvStreamE::Success ? DvStreamE::Success : DvStreamE::Failure;
}

int CompoundFileServer::GetOpenStreamCount(const std::string& strName) const
{
    // Uses find because operator[] would add an entry with count 0, and the map would then no
    // longer be empty at the last Detach.
    const auto it = mOpenFiles.find(strName);
    return it == mOpenFiles.end() ? 0 : it->second;
}

std::unique_ptr<DvIOStream> CompoundFileServer::MakeStream(DirEntry* pEntry, std::ios_base::openmode eFlags)
{
    // A stream of the entry already open hands the blocks it kept at its
    // flushes to the file before another reads them; while both are open,
    // its flushes write them.
    if (GetOpenStreamCount(pEntry->szName) > 0)
        mpBlockFile->WriteKeptBlocks(pEntry);
    auto pStream = std::make_unique<DvIOStream>(this, mpBlockFile.get(), pEntry, eFlags);
    // Counted under the stream's own file name, which is the name Detach must be given later.
    // Counting after construction leaves no count behind when the constructor throws.
    ++mOpenFiles[pStream->GetFileName()];
    return pStream;
}

// The first matching flag decides, in the order in, app, out. So in with out opens an existing
// entry and never creates one, app with out keeps or creates the entry, and out alone replaces it
// with an empty one.
std::unique_ptr<DvIOStream> CompoundFileServer::GetIOStream(const std::string& strName, std::ios_base::openmode eFlags)
{
    if (strName.empty())
        return nullptr;
    if (eFlags & std::ios::in)
        return OpenOnlyIfExists(strName, eFlags);
    if (eFlags & std::ios::app)
        return OpenEitherWay(strName, eFlags);
    if (eFlags & std::ios::out)
        return OpenEmpty(strName, eFlags);
    return nullptr;
}

std::unique_ptr<DvIOStream> CompoundFileServer::OpenOnlyIfExists(const std::string& strName,
                                                                 std::ios_base::openmode eFlags)
{
    DirEntry* pEntry = mpBlockFile->FindFileName(strName);
    return pEntry ? MakeStream(pEntry, eFlags) : nullptr;
}

std::unique_ptr<DvIOStream> CompoundFileServer::OpenEitherWay(const std::string& strName,
                                                              std::ios_base::openmode eFlags)
{
    DirEntry* pEntry = mpBlockFile->FindFileName(strName);
    if (!pEntry)
        pEntry = mpBlockFile->CreateNewDirEntry(strName);
    return pEntry ? MakeStream(pEntry, eFlags) : nullptr;
}

std::unique_ptr<DvIOStream> CompoundFileServer::OpenEmpty(const std::string& strName, std::ios_base::openmode eFlags)
{
    if (DirEntry* pOld = mpBlockFile->FindFileName(strName)) {
        // An entry whose old content cannot be removed is not replaced.
        if (!mpBlockFile->DeleteCFFile(pOld))
            return nullptr;
    }
    DirEntry* pEntry = mpBlockFile->CreateNewDirEntry(strName);
    return pEntry ? MakeStream(pEntry, eFlags) : nullptr;
}

// --- CompoundFile ----------------------------------------------------------------

CompoundFile::~CompoundFile()
{
    // An exception leaving a destructor would end the program, so it is dropped here together with
    // the closing status. A caller who needs that status calls Close first.
    try {
        Close();
    } catch (...) {
    }
}

// A failed open leaves no server, so the result is Closed whatever the cause;
// BlockFile::LastOpenRefusal tells the reason on the same thread.
DvStreamE::Status CompoundFile::Open(const std::string& strPath, DvStreamE::OpenMode eMode)
{
    Close();
    mpServer = CompoundFileServer::GetServer(strPath, eMode);
    return GetStatus();
}

DvStreamE::Status CompoundFile::Open(const std::shared_ptr<std::iostream>& pStream)
{
    Close();
    mpServer = CompoundFileServer::GetServer(pStream);
    return GetStatus();
}

DvStreamE::Status CompoundFile::Open(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly)
{
    Close();
    mpServer = CompoundFileServer::GetServer(pStream, bObserveOnly);
    return GetStatus();
}

DvStreamE::Status CompoundFile::Close()
{
    if (!mpServer)
        return DvStreamE::Closed;
    // Read before the reference is given up, since the server may delete itself in DestroyServer.
    // Earlier trouble wins: BeyondEnd stays BeyondEnd, while Success followed by a failed close
    // becomes Failure.
    const DvStreamE::Status st = GetStatus();
    CompoundFileServer* pServer = mpServer;
    mpServer = nullptr;
    const DvStreamE::Status closed = pServer->DestroyServer();
    return (st == DvStreamE::Success && closed != DvStreamE::Success) ? DvStreamE::Failure : st;
}

DvStreamE::Status CompoundFile::GetStatus() const
{
    return mpServer ? mpServer->GetBlockFile().GetStatus() : DvStreamE::Closed;
}

bool CompoundFile::IsReadOnly() const
{
    return mpServer ? mpServer->GetBlockFile().IsReadOnly() : false;
}

bool CompoundFile::IsEncrypted() const
{
    return mpServer ? mpServer->GetBlockFile().IsEncrypted() : false;
}

bool CompoundFile::SetPassword(const std::string& strPassword)
{
    // Answers true when no file is open, so true alone does not show that a password was accepted.
    return mpServer ? mpServer->GetBlockFile().SetPassword(strPassword) : true;
}

DvStreamE::Status CompoundFile::Encrypt(const std::string& strPassword)
{
    return mpServer ? mpServer->GetBlockFile().Encrypt(strPassword) : DvStreamE::Closed;
}

DvStreamE::Status CompoundFile::Decrypt()
{
    return mpServer ? mpServer->GetBlockFile().Decrypt() : DvStreamE::Closed;
}

void CompoundFile::Flush()
{
    // Unforced, so directory blocks are written only when dirty. For a file opened by path for
    // writing the changes reach the disk with Commit or Close, not here.
    if (mpServer)
        mpServer->GetBlockFile().Flush(false);
}

bool CompoundFile::Commit()
{
    return mpServer && mpServer->GetBlockFile().Commit();
}

std::string CompoundFile::FlushToString()
{
    return mpServer ? mpServer->GetBlockFile().FlushToString() : std::string();
}

bool CompoundFile::DeleteCFFile(const std::string& strName)
{
    return mpServer ? mpServer->GetBlockFile().DeleteCFFile(strName) : false;
}

std::string CompoundFile::GetCompoundFileName() const
{
    return mpServer ? mpServer->GetBlockFile().GetName() : std::string();
}

// The caller keeps nPosition between this call and GetNextDirEntry. Null means either no open file
// or no further entry.
DirEntry* CompoundFile::GetFirstDirEntry(std::uint32_t& nPosition) const
{
    return mpServer ? mpServer->GetBlockFile().GetFirstDirEntry(nPosition) : nullptr;
}

DirEntry* CompoundFile::GetNextDirEntry(std::uint32_t& nPosition) const
{
    return mpServer ? mpServer->GetBlockFile().GetNextDirEntry(nPosition) : nullptr;
}

const char* CompoundFile::GetFirstDirName(std::uint32_t& nPosition) const
{
    return mpServer ? mpServer->GetBlockFile().GetFirstDirName(nPosition) : nullptr;
}

const char* CompoundFile::GetNextDirName(std::uint32_t& nPosition) const
{
    return mpServer ? mpServer->GetBlockFile().GetNextDirName(nPosition) : nullptr;
}

std::uint32_t CompoundFile::GetNumDirEntrys() const
{
    return mpServer ? mpServer->GetBlockFile().GetNumDirEntrys() : 0;
}

std::uint32_t CompoundFile::GetNumUsedBlocks() const
{
    return mpServer ? mpServer->GetBlockFile().GetNumUsedBlocks() : 0;
}

bool CompoundFile::Exists(const std::string& strName) const
{
    if (!mpServer)
        return false;
    std::uint32_t pos = 0;
    // Walks all names and ignores case, so "Data" is found when asked for "DATA".
    for (const char* name = GetFirstDirName(pos); name; name = GetNextDirName(pos))
        if (DvStdString::CompareNoCase(name, strName) == 0)
            return true;
    return false;
}

std::unique_ptr<DvIOStream> CompoundFile::GetIOStream(const std::string& strName, const std::string& strMode)
{
    if (!mpServer || strMode.empty())
        return nullptr;
    // The letter b may stand anywhere in the mode, but only the first character chooses reading or
    // writing. "rb" opens an existing entry, "wb" starts an empty one, "ab" gives null, and the
    // plus in "rb+" has no effect.
    const bool binary = strMode.find('b') != std::string::npos;
    std::ios_base::openmode flags = binary ? std::ios::binary : std::ios_base::openmode();
    if (strMode[0] == 'r') {
        flags |= std::ios::in;
    } else if (strMode[0] == 'w') {
        // Refused before the server is asked, because opening for output would first delete the
        // existing entry.
        if (IsReadOnly())
            return nullptr;
        flags |= std::ios::out;
    } else {
        return nullptr;
    }
    // Entry streams are binary only.
    if (!binary)
        return nullptr;
    return mpServer->GetIOStream(strName, flags);
}
