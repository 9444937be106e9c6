// A compound file of 1024-byte blocks: a chain of directory blocks with three
// named entry slots each, and per entry a chain of data blocks holding its
// bytes. The block file reads and writes single blocks, keeps the directory in
// memory, allocates blocks through its block map and stores that map in the
// entry "dorvane_block_file_free_list" when it is closed.
//
// Trouble is reported through a sticky status code (DvStreamE::Status); the
// layers above turn it into messages.
#pragma once

#include "dvstream/BlockMap.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace BlowFish
{
class Context;
}
class OverlayFile;

namespace DvStreamE
{
enum Status : int
{
    Success = 0,
    Failure = 1,
    Closed = 2,
    BeyondEnd = 4,
    PasswordNeeded = 5,
};

// ReadWrite (1) opens for reading and writing; every other value read-only.
enum OpenMode : int
{
    ReadOnly = 0,
    ReadWrite = 1,
};
} // namespace DvStreamE

namespace BlockFormat
{
inline constexpr std::uint32_t kBlockSize = 1024;
inline constexpr std::uint32_t kPayloadSize = 1003;
inline constexpr std::uint32_t kHeaderSize = 15;
inline constexpr std::uint32_t kSlotsPerBlock = 3;
inline constexpr std::size_t kNameSize = 257;
inline constexpr std::size_t kTimeSize = 26;
inline constexpr std::size_t kMarkerSize = 10;
inline constexpr std::size_t kMagicSize = 15;
inline constexpr std::size_t kReservedSize = 9;
inline constexpr std::size_t kDigestSize = 16;
// Marker of blocks written by this code and of version-1 files.
inline constexpr char kMarker[kMarkerSize] = {'B', 'l', 'o', 'c', 'k', ' ', ' ', ' ', '2', '\0'};
inline constexpr char kMarkerV1[kMarkerSize] = {'B', 'l', 'o', 'c', 'k', 'F', 'i', 'l', 'e', '\0'};
inline constexpr char kMagic[kMagicSize] = "DvCompoundFile";
inline constexpr const char* kFreeListName = "dorvane_block_file_free_list";

// Version of a block marker: 1 for "BlockFile", n for "Block" followed by a
// decimal number (leading blanks allowed, NUL-terminated within the field),
// std::nullopt for anything else.
std::optional<int> MarkerVersion(const char* pMarker);

// Payload bytes enciphered in a data block with the given used count.
std::uint32_t BytesToEncrypt(std::uint32_t nUsed);
} // namespace BlockFormat

// One entry slot of a directory block.
struct DirEntry
{
    char szName[BlockFormat::kNameSize] = {};
    char szCreated[BlockFormat::kTimeSize] = {};
    char szModified[BlockFormat::kTimeSize] = {};
    std::uint32_t nFirstBlock = 0; // 0: the slot is free
    std::uint64_t nSize = 0;

    bool IsUsed() const { return nFirstBlock != 0; }
};

struct DirBlock
{
    DirBlock();

    std::uint32_t nBlockNumber = 0;
    std::uint8_t nFlag = 0;
    char szMarker[BlockFormat::kMarkerSize];
    std::uint32_t nNext = 0;
    DirEntry aEntries[BlockFormat::kSlotsPerBlock];
    char szMagic[BlockFormat::kMagicSize];
    std::uint8_t aReserved[BlockFormat::kReservedSize] = {};
    std::uint8_t aPasswordDigest[BlockFormat::kDigestSize] = {};
    std::uint16_t nFlags = 0;
};

struct DataBlock
{
    DataBlock();

    std::uint32_t nBlockNumber = 0;
    std::uint8_t nFlag = 0;
    char szMarker[BlockFormat::kMarkerSize];
    std::uint32_t nNext = 0;
    std::uint16_t nUsed = 0;
    std::uint8_t aPayload[BlockFormat::kPayloadSize] = {};
};

class BlockFile
{
public:
    // Raised by a data-block write whose stream is gone or whose gap filling
    // failed.
    struct Error
    {};

    // A block number and the flag byte read from its header.
    struct BlockItem
    {
        std::uint32_t nBlock;
        std::uint8_t nFlag;
    };

    BlockFile();
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // Opens the file at the path (a missing file is created, mode 0600).
    // The open holds a lock of the file until Close: shared when read-only
    // (readers share the file), exclusive when writable (a writer holds it
    // alone); an open the lock refuses fails (LastOpenRefusal: Locked).
    DvStreamE::Status Open(const std::string& strPath, DvStreamE::OpenMode eMode);
    // Starts a new, empty compound file on the caller's stream (observed only).
    DvStreamE::Status Open(const std::shared_ptr<std::iostream>& pStream);
    // Opens the compound file the stream holds; shares ownership of the
    // stream unless bObserveOnly.
    DvStreamE::Status Open(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly);

    // Why the last open on the calling thread failed (None after one that
    // succeeded), and the system's error number where a system call failed.
    enum class OpenRefusal
    {
        None,
        Unreadable,  // the file cannot be opened or read
        NotCompound, // its bytes are not a compound file
        Damaged,     // a compound file whose directory or block list is damaged
        Locked,      // another open holds the file's lock: a writer, or for a writable open a reader
    };
    static OpenRefusal LastOpenRefusal() noexcept;
    static int LastOpenError() noexcept;
    // Whether an open for writing that failed on the calling thread may be
    // tried again for reading only: not when the lock refused it. Another
    // open holds the file then (of another process, or of the process this
    // one was forked from): a writer, which refuses a reader as well, or
    // readers, whom a read-only open would join. Either way the caller may
    // write the file and asked to: a read-only file in its place would be
    // an open that succeeds and can store nothing.
    static bool LastOpenAllowsReadOnly() noexcept;

    // Writes the directory and the block map back and releases the stream.
    // Returns the status before closing, or Failure when that was Success but
    // writing back failed.
    DvStreamE::Status Close();
    // Writes the directory blocks when dirty or forced, then flushes the stream.
    void Flush(bool bForce);
    // A file opened by path for writing keeps its changes off the file until
    // they are committed: Commit writes the directory and the block map and
    // replaces the file by a complete new one (Close does the same). False
    // when that failed; the file on disk then holds the previous commit.
    // Other sources have nothing to commit.
    bool Commit();
    // The system's error number (errno) of the step that made the last
    // commit fail, ENOSPC for a full disk; 0 when it did not fail
    // in a system call.
    int GetCommitError() const;
    // While held, the commits of a file opened by path keep its changes off
    // the file (OverlayFile::HoldCommits); the first commit after the hold
    // is let go writes them all.
    void HoldCommits(bool bHold);
    // Writes the directory blocks and returns the whole file's bytes.
    std::string FlushToString();

    DvStreamE::Status GetStatus() const { return meStatus; }
    bool IsReadOnly() const { return mbReadOnly; }
    const std::string& GetName() const { return mstrName; }
    int GetVersion() const { return mnVersion; }
    std::uint64_t GetExtent() const { return mnExtent; }
    // Number of blocks the file holds now.
    std::uint32_t GetBlockCount() const;
    // Whether block n lies beyond the end of the file and the file has
    // handed it out: a stream still writing its entry holds it, unwritten.
    bool IsHandedOutBeyondTheEnd(std::uint32_t n) const;

    // Entries.
    std::shared_ptr<DirBlock> FindDirBlockOf(const DirEntry* pEntry) const;
    DirEntry* FindFileName(const std::string& strName) const;
    DirEntry* CreateNewDirEntry(const std::string& strName);
    bool DeleteCFFile(const std::string& strName);
    bool DeleteCFFile(DirEntry* pEntry);
    DirEntry* GetFirstDirEntry(std::uint32_t& nPosition) const;
    DirEntry* GetNextDirEntry(std::uint32_t& nPosition) const;
    const char* GetFirstDirName(std::uint32_t& nPosition) const;
    const char* GetNextDirName(std::uint32_t& nPosition) const;
    std::uint32_t GetNumDirEntrys() const;
    bool HasDirEntrys() const;
    const std::vector<std::shared_ptr<DirBlock>>& GetDirBlocks() const { return mDirBlocks; }
    bool IsDirBlock(std::uint32_t nBlock) const;

    // Blocks.
    std::unique_ptr<DirBlock> ReadDirBlock(std::uint32_t n);
    DvStreamE::Status ReadDirBlock(std::uint32_t n, DirBlock& block);
    std::unique_ptr<DataBlock> ReadDataBlock(std::uint32_t n);
    DvStreamE::Status ReadDataBlock(std::uint32_t n, DataBlock& block);
    DvStreamE::Status WriteDirBlock(DirBlock& block);
    DvStreamE::Status WriteDataBlock(const DataBlock& block);
    // Data blocks written to the file since it was opened.
    std::uint64_t GetDataBlockWrites() const { return mnDataBlockWrites; }

    // Blocks an entry stream keeps in memory after a flush instead of
    // writing them: every one of them the file already holds (at a number
    // within its extent), so that nothing but their bytes waits. Whatever
    // reads the file first has the keeper write them: a read of such a
    // block, a second stream on the entry (WriteKeptBlocks), a deleted
    // entry's chain, the file's bytes (FlushToString), a commit and a change
    // of cipher; and the flush has taken the entry's modified time. So
    // nobody sees the file without the bytes a flush handed over.
    class BlockKeeper
    {
    public:
        // Writes block n as the last flush left it.
        virtual void WriteKeptBlock(std::uint32_t n) = 0;
        virtual const DirEntry* GetKeptEntry() const = 0;

    protected:
        ~BlockKeeper() = default;
    };
    // Whether a flush may keep blocks: a file opened by path for writing
    // (no other reader reaches its bytes before a commit) in a state where a
    // write of them would be taken as it is.
    bool KeepsFlushedBlocks() const;
    void KeepBlock(std::uint32_t n, BlockKeeper* pKeeper);
    // The keeper wrote block n, or no longer keeps it.
    void ReleaseBlock(std::uint32_t n);
    // Has the keepers of the entry's blocks (of every block for null) write them.
    void WriteKeptBlocks(const DirEntry* pEntry = nullptr);
    void AddDirBlock(const std::shared_ptr<DirBlock>& pBlock);
    std::uint16_t GetFlags() const;
    void SetFlags(std::uint32_t nFlags);

    // Block map.
    std::uint32_t GetNumUsedBlocks() const;
    std::shared_ptr<DirBlock> GetFreeDirBlock();
    // Fills the block (or a new one) as a fresh in-use block; null when the
    // file cannot hold another block.
    DataBlock* GetFreeDataBlock(DataBlock* pBlock);
    std::unique_ptr<DataBlock> GetFreeDataBlock();
    DvStreamE::Status CountFreeBlocks(std::istream& is);
    DvStreamE::Status CountFreeBlocks();
    bool ReadFreeList();
    void WriteFreeList();
    const UsedBlockList& GetBlockMap() const { return mBlockMap; }
    const std::vector<BlockItem>& GetPreScanItems() const { return mPreScan; }

    // Encryption.
    static std::uint32_t GetBytesToEncrypt(std::uint32_t nUsed) { return BlockFormat::BytesToEncrypt(nUsed); }
    bool IsEncrypted() const;
    bool SetPassword(const std::string& strPassword);
    DvStreamE::Status Encrypt(const std::string& strPassword);
    DvStreamE::Status Decrypt();

    // The digest of the directory blocks as held in memory.
    void GetDirEntrysMD5Digest(std::uint8_t aDigest[BlockFormat::kDigestSize]) const;

    // Test seam for the file replacement done by Encrypt and Decrypt: the hook
    // is asked before each step (with the block number for WriteBlock, else 0)
    // and a true answer makes that step fail as a disk error would.
    enum class ReplaceStep
    {
        WriteBlock,
        SyncFile,
        Rename,
        SyncFolder,
    };
    using ReplaceFaultHook = std::function<bool(ReplaceStep, std::uint32_t)>;
    void SetReplaceFaultHookForTesting(ReplaceFaultHook hook) { mReplaceFaultHook = std::move(hook); }

private:
    DvStreamE::Status Open();
    DvStreamE::Status Fail();
    // Fail, telling the calling thread why.
    DvStreamE::Status Refuse(OpenRefusal eWhy, int iError = 0);
    DvStreamE::Status ReadDataBlockImpl(std::uint32_t n, DataBlock& block, bool bDecipher);
    DvStreamE::Status WriteDataBlockInner(const DataBlock& block);
    // Seeks the stream to block n, writing free filler blocks over any gap
    // between the extent and the block. False when a filler write failed.
    bool SeekForWrite(std::iostream& s, std::uint32_t n);
    void MarkModifiedNow(DirEntry& entry) const;
    // Block numbers of the entry's chain, checked for range and loops; an
    // empty result means the chain is damaged.
    // pnBeyond, when given, gets the link beyond the end of the file at
    // which the walk stopped (0 when it stopped for another reason or not).
    std::vector<std::uint32_t> CollectChain(std::uint32_t nFirst, std::uint32_t* pnBeyond = nullptr);
    // Converts the payloads of every entry chain (deciphered with pFrom,
    // enciphered with pTo, either may be null) and gives block 1 the flags and
    // password digest of firstAfter. A file opened by path is rewritten into a
    // new file that replaces the original only when complete.
    DvStreamE::Status CipherPass(const BlowFish::Context* pFrom, std::unique_ptr<BlowFish::Context> pTo,
                                 const DirBlock& firstAfter);
    // Fills buf with block n converted as CipherPass describes.
    bool ConvertBlock(std::iostream& s, std::uint32_t n, const std::vector<bool>& inChain,
                      const BlowFish::Context* pFrom, const BlowFish::Context* pTo, const DirBlock& firstAfter,
                      std::uint8_t* buf);
    // Outcome of writing the converted file next to the original and renaming
    // it over the original.
    enum class ReplaceOutcome
    {
        Done,
        NotReplaced,     // a write failed; the original is untouched
        OriginalDamaged, // the original could not be read or holds a damaged block
        FolderNotSynced, // the original was replaced, but the rename may not be durable
    };
    ReplaceOutcome ReplaceFileConverted(std::iostream& s, const std::vector<bool>& inChain,
                                        const BlowFish::Context* pFrom, const BlowFish::Context* pTo,
                                        const DirBlock& firstAfter);
    bool InjectedFault(ReplaceStep eStep, std::uint32_t nBlock) const;
    void AppendDirBlock(const std::shared_ptr<DirBlock>& pBlock);
    void ClearDirBlocks();
    // Fills buf with the 1024 bytes of block n as the file holds them. A file
    // opened by path reads consecutive blocks at once and keeps them: a block
    // that follows the kept run brings a long run, any other a short one.
    bool ReadBlockBytes(std::iostream& s, std::uint32_t n, std::uint8_t* buf);
    // A block written: the kept copy, if any, takes its new bytes.
    void KeepWritten(std::uint32_t n, const std::uint8_t* buf);
    void DropReadAhead();
    struct KeptBlock
    {
        std::uint32_t nBlock;
        BlockKeeper* pKeeper;
    };
    // Block n, when a stream keeps it, is written first.
    void WriteKeptBlock(std::uint32_t n);
    std::vector<KeptBlock>::iterator FindKept(std::uint32_t n);
    std::shared_ptr<std::iostream> LockStream() const { return mwpStream.lock(); }

    std::string mstrName;
    std::weak_ptr<std::iostream> mwpStream;
    std::shared_ptr<std::iostream> mpOwnedStream;
    std::shared_ptr<OverlayFile> mpOverlay; // a file opened by path for writing
    int mnLockFd = -1;                      // holds the advisory lock on a file opened by path
    bool mbOwnsStream = false;
    bool mbReadOnly = false;
    std::uint64_t mnExtent = 0;
    DvStreamE::Status meStatus = DvStreamE::Closed;
    int mnVersion = 0;
    std::vector<std::shared_ptr<DirBlock>> mDirBlocks;
    std::unordered_set<std::uint32_t> mDirBlockNumbers;
    bool mbDirDirty = false;
    bool mbModified = false;
    std::uint64_t mnDataBlockWrites = 0;
    // The blocks streams keep, by block number.
    std::vector<KeptBlock> mKept;
    UsedBlockList mBlockMap;
    std::vector<BlockItem> mPreScan;
    std::unique_ptr<BlowFish::Context> mpCipher;
    // Blocks read ahead (ReadBlockBytes): mnAheadCount blocks from mnAheadFirst.
    bool mbReadAhead = false;
    std::vector<std::uint8_t> mAhead;
    std::uint32_t mnAheadFirst = 0;
    std::uint32_t mnAheadCount = 0;
    mutable std::recursive_mutex mMutex;
    ReplaceFaultHook mReplaceFaultHook;
};
