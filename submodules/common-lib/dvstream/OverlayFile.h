// A file opened for updating whose changes are kept off the file until they
// are committed. Reads see the file with every change made since the last
// commit; changed pages live in an anonymous spill file (the newest of them
// in memory until a group of them is written there or Flush is called).
// Commit writes the complete new content to a new file beside the original,
// flushes it to the disk and renames it over the original, so the file at
// the path always holds either the content of the last commit or of the one
// before, never a mix, whatever fails and whenever the process ends.
#pragma once

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class OverlayFile
{
public:
    // Opens the file at the path for updating (a missing file is created
    // empty, mode 0600). Fails (null) when the file cannot be opened for
    // writing or its folder does not let a new file replace it.
    static std::shared_ptr<OverlayFile> Open(const std::string& strPath);
    // Whether the folder of the path lets a new file replace the file there
    // (a commit renames the new content over it).
    static bool FolderTakesReplacement(const std::string& strPath);
    ~OverlayFile();
    OverlayFile(const OverlayFile&) = delete;
    OverlayFile& operator=(const OverlayFile&) = delete;

    // Bytes read at the offset (0 at the end, -1 on a read error).
    std::int64_t Read(std::uint64_t nOffset, char* p, std::size_t n);
    // Takes the bytes. Changed pages that the spill file cannot take (a full
    // disk) stay in memory until it can, so a write loses nothing for lack
    // of room. False only when the current content could not be read to fill
    // a page; every later commit then fails, since the content can no longer
    // be trusted (a stream layer above may not pass the failure on).
    bool Write(std::uint64_t nOffset, const char* p, std::size_t n);
    // Tries to move the changed pages held in memory to the spill file
    // (those it cannot take stay in memory); false once the content can no
    // longer be trusted.
    bool Flush();
    std::uint64_t Size() const { return mnSize; }
    bool HasChanges() const { return !mPages.empty() || mnSize != mnBaseSize; }

    // Replaces the file at strPath (the file this object was opened on) by
    // the current content. nLockFd is the descriptor holding the writer's
    // lock on the file: the new file is locked before it takes the name, and
    // nLockFd then holds the new lock. False when the file could not be
    // replaced; then the file, the lock and the pending changes are as before,
    // and GetCommitError gives the system's error number of the failed step.
    bool Commit(const std::string& strPath, int& nLockFd);
    // The error number (errno) of the last commit that failed in a system
    // call (ENOSPC for a full disk), 0 when the last commit did not.
    int GetCommitError() const { return mnCommitErrno; }
    // While held, a commit keeps the changes for a later one (true unless the
    // content can no longer be trusted): several commits of one operation
    // reach the file as one, and a failure before it leaves the file as it was.
    void HoldCommits(bool bHold) { mbHeld = bHold; }
    // Takes the descriptor of a file that has just replaced the original
    // with the current content: it becomes the base and the changes are dropped.
    void Adopt(int fd);

private:
    OverlayFile() = default;
    // Fills buf with nLength bytes of the current content from nOffset.
    bool ReadCurrent(std::uint64_t nOffset, char* buf, std::size_t nLength);
    bool ReadBase(std::uint64_t nOffset, char* p, std::size_t n) const;
    bool EnsureSpill();
    bool WriteChanges(std::uint64_t nOffset, const char* p, std::size_t n);
    // Writes the tail to the spill file; false (the tail kept) when it
    // could not.
    bool FlushTail();
    // Whether every changed page holds the bytes the file holds there (a
    // few pages only are compared; more count as changed).
    bool ChangesKeepBaseBytes();
    // Forgets the changes (their pages in the spill are free again).
    void DropChanges();

    std::string mstrFolder;
    int mnBaseFd = -1;
    std::uint64_t mnBaseSize = 0;
    std::uint64_t mnSize = 0;
    int mnSpillFd = -1;
    std::uint64_t mnSpillPages = 0;
    // Page number -> page slot in the spill file.
    std::unordered_map<std::uint64_t, std::uint64_t> mPages;
    // Slots from mnTailFirst on are held here, in order, not yet in the spill
    // file (their reads and writes are copies); they go there together.
    std::vector<char> mTail;
    std::uint64_t mnTailFirst = 0;
    // Pages changed for the first time gather in memory and reach the spill
    // file this many bytes at a time (more while the spill cannot take them).
    static constexpr std::size_t kTailBytes = 128 * 1024;
    std::size_t mnTailLimit = kTailBytes;
    // errno of the last failed commit.
    int mnCommitErrno = 0;
    bool mbBroken = false;
    bool mbHeld = false;
};

// Creates a new file (read-write, mode 0600, no link followed) in the folder,
// exclusively, named after strBase, this process and an unpredictable suffix
// (utl/SavingFiles.h), so that anything a crash leaves is seen to belong to
// that file and is removed by a later open or save. Its descriptor, with the
// name in strPath, or -1.
int CreateFileBeside(const std::string& strFolder, const std::string& strBase, std::string& strPath);

// A seekable stream device over an overlay file.
class OverlayDevice
{
public:
    typedef char char_type;
    typedef boost::iostreams::seekable_device_tag category;

    explicit OverlayDevice(std::shared_ptr<OverlayFile> pFile) : mpFile(std::move(pFile)) {}
    std::streamsize read(char* p, std::streamsize n);
    std::streamsize write(const char* p, std::streamsize n);
    std::streampos seek(boost::iostreams::stream_offset nOffset, std::ios_base::seekdir eDir);

private:
    std::shared_ptr<OverlayFile> mpFile;
    std::uint64_t mnPosition = 0;
};
