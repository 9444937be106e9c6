// The handle of one open compound file. Handles that open the same file
// share one CompoundFileServer, found by the file's canonical path in the
// process-wide registry (a writable open never takes a read-only one's);
// the server owns the BlockFile, counts its users (open entry streams
// included) and closes the file when the last one goes.
#pragma once

#include "dvstream/BlockFile.h"

#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "utl/DvStdString.h"

class DvIOStream;

// Raised by a server's constructor when its block file does not open.
struct CompoundFileServerError
{};

class CompoundFileServer
{
public:
    static CompoundFileServer* GetServer(const std::string& strPath, DvStreamE::OpenMode eMode);
    static CompoundFileServer* GetServer(const std::shared_ptr<std::iostream>& pStream);
    static CompoundFileServer* GetServer(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly);

    CompoundFileServer(const CompoundFileServer&) = delete;
    CompoundFileServer& operator=(const CompoundFileServer&) = delete;

    void Attach() { ++mnRefCount; }
    // Drops one reference (for a stream, naming its entry); at 0 the server
    // destroys itself. Returns the block file's close result when it did, else
    // Success.
    DvStreamE::Status Detach(const std::string* pName);
    DvStreamE::Status DestroyServer() { return Detach(nullptr); }

    std::unique_ptr<DvIOStream> GetIOStream(const std::string& strName, std::ios_base::openmode eFlags);
    std::unique_ptr<DvIOStream> OpenOnlyIfExists(const std::string& strName, std::ios_base::openmode eFlags);
    std::unique_ptr<DvIOStream> OpenEitherWay(const std::string& strName, std::ios_base::openmode eFlags);
    std::unique_ptr<DvIOStream> OpenEmpty(const std::string& strName, std::ios_base::openmode eFlags);

    BlockFile& GetBlockFile() { return *mpBlockFile; }
    int GetRefCount() const { return mnRefCount; }
    // The process that made the server: a child forked from it inherits the
    // server with the parent's open of the file, but never attaches to it
    // (its own open of the path makes a server of its own, which the file's
    // lock then refuses while the parent holds it).
    pid_t GetProcess() const { return mProcess; }
    int GetOpenStreamCount(const std::string& strName) const;

private:
    CompoundFileServer(const std::string& strPath, DvStreamE::OpenMode eMode);
    CompoundFileServer(const std::shared_ptr<std::iostream>& pStream, bool bNew, bool bObserveOnly);
    ~CompoundFileServer();
    std::unique_ptr<DvIOStream> MakeStream(DirEntry* pEntry, std::ios_base::openmode eFlags);

    std::unique_ptr<BlockFile> mpBlockFile;
    int mnRefCount = 1;
    std::map<std::string, int> mOpenFiles;
    std::shared_ptr<class Servers> mpServers;
    bool mbRegistered = false;
    pid_t mProcess;
};

class Servers
{
public:
    static std::shared_ptr<Servers> Instance();

    // The server of this process registered under the path, or null (a
    // server inherited over a fork is not this process's).
    CompoundFileServer* GetServer(const std::string& strPath);
    // Registers the server, in place of one inherited over a fork.
    void AddServer(CompoundFileServer* pServer);
    // Unregisters the server; an inherited server whose name the child
    // registered anew is left out.
    void RemoveServer(CompoundFileServer* pServer);

    Servers();

private:
    std::mutex mMutex;
    // Keyed by canonical path, compared exactly: on a case-sensitive file
    // system two names differing in case are two files.
    std::map<std::string, CompoundFileServer*> mServers;
};

class CompoundFile
{
public:
    CompoundFile() = default;
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    DvStreamE::Status Open(const std::string& strPath, DvStreamE::OpenMode eMode);
    DvStreamE::Status Open(const std::shared_ptr<std::iostream>& pStream);
    DvStreamE::Status Open(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly);
    // Detaches this handle. Returns the status before closing; when this was
    // the last user of the file and writing it back failed, Failure.
    DvStreamE::Status Close();

    DvStreamE::Status GetStatus() const;
    bool IsReadOnly() const;
    bool IsEncrypted() const;
    bool SetPassword(const std::string& strPassword);
    DvStreamE::Status Encrypt(const std::string& strPassword);
    DvStreamE::Status Decrypt();
    void Flush();
    // See BlockFile::Commit; false without an open file.
    bool Commit();
    std::string FlushToString();
    bool DeleteCFFile(const std::string& strName);
    std::string GetCompoundFileName() const;

    DirEntry* GetFirstDirEntry(std::uint32_t& nPosition) const;
    DirEntry* GetNextDirEntry(std::uint32_t& nPosition) const;
    const char* GetFirstDirName(std::uint32_t& nPosition) const;
    const char* GetNextDirName(std::uint32_t& nPosition) const;
    std::uint32_t GetNumDirEntrys() const;
    std::uint32_t GetNumUsedBlocks() const;
    bool Exists(const std::string& strName) const;

    // Opens an entry like fopen's mode text: "rb" an existing entry, "wb" a
    // new, empty entry (replacing one of that name), "r+b" for updating.
    std::unique_ptr<DvIOStream> GetIOStream(const std::string& strName, const std::string& strMode);

    CompoundFileServer* GetServer() const { return mpServer; }
    BlockFile* GetBlockFile() const { return mpServer ? &mpServer->GetBlockFile() : nullptr; }

private:
    CompoundFileServer* mpServer = nullptr;
};
