// A seekable binary iostream over one entry of a block file. The device walks
// and grows the entry's chain of data blocks one block at a time; destroying
// the stream writes back what is pending and the block file's directory.
#pragma once

#include "dvstream/BlockFile.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>
#include <boost/iostreams/stream.hpp>

#include <ios>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CompoundFileServer;

class DvIOStreamDevice
{
public:
    typedef char char_type;
    struct category : boost::iostreams::seekable_device_tag, boost::iostreams::flushable_tag
    {};

    // Raised by the device operations; the iostream turns it into its bad state.
    class DvIOException : public std::ios_base::failure
    {
    public:
        explicit DvIOException(const std::string& strWhat) : std::ios_base::failure(strWhat) {}
    };

    struct Parked
    {
        std::unique_ptr<DataBlock> pBlock;
        bool bDirty = false;
        // Kept at a flush: the block file lacks the block as the flush left
        // it, which pKept holds when the block changed since (bDirty).
        bool bKept = false;
        std::unique_ptr<DataBlock> pKept;
    };
    static constexpr std::size_t kParkedBlocks = 8;

    struct Data final : BlockFile::BlockKeeper
    {
        Data() = default;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
        ~Data();

        // Writes the block as the last flush left it; it is no longer kept.
        void WriteKeptBlock(std::uint32_t n) override;
        const DirEntry* GetKeptEntry() const override { return pEntry; }
        // The current block as the last flush left it, rebuilt from the bytes
        // saved before the writes since.
        DataBlock KeptVersion() const;
        // Saves the bytes [nFrom, nTo) of the kept current block before a write changes them.
        void SaveKeptBytes(std::uint32_t nFrom, std::uint32_t nTo);
        void StopKeepingCurrent();

        // The current block holds bytes the block file has not received
        // since they were written (bDirty), or since a flush kept it (bKept;
        // the flush took the entry's modified time, so writing it takes none).
        bool bDirty = false;
        bool bKept = false;
        // Of the kept current block: its used count at the flush, and its
        // bytes [nSavedFrom, nSavedTo) at the flush that writes have changed since.
        std::uint16_t nKeptUsed = 0;
        std::uint32_t nSavedFrom = 0;
        std::uint32_t nSavedTo = 0;
        std::unique_ptr<std::uint8_t[]> pSaved;
        bool bWritten = false;
        CompoundFileServer* pServer = nullptr;
        BlockFile* pFile = nullptr;
        DirEntry* pEntry = nullptr;
        std::string strName;
        std::unique_ptr<DataBlock> pCurrent;
        std::unique_ptr<DataBlock> pSpare;
        // The blocks the stream left last, oldest first, with whether each
        // holds bytes the block file has not received: a seek back to one
        // (a directory's head patched after its items) neither reads nor
        // writes a block; a dirty one reaches the file when it leaves this
        // list, the stream is flushed (or kept by the flush) or it closes.
        std::vector<Parked> vParked;
        // A parked block may be dirty (false: none is).
        bool bParkedDirty = false;
        std::uint64_t nPosition = 0;
        std::uint64_t nBlockIndex = 1;
        std::uint32_t nOffset = 0;
        std::vector<std::uint32_t> vKnownChain;
        std::unordered_set<std::uint32_t> setKnown;
        std::ios_base::openmode eMode = std::ios_base::binary;
    };

    DvIOStreamDevice(CompoundFileServer* pServer, BlockFile* pFile, DirEntry* pEntry, std::ios_base::openmode eMode);

    std::streamsize read(char* pBuffer, std::streamsize n);
    std::streamsize write(const char* pBuffer, std::streamsize n);
    std::streampos seek(boost::iostreams::stream_offset nOffset, std::ios_base::seekdir eDir);
    bool flush();

    bool EndOfFile() const;
    std::uint64_t GetEntrySize() const { return mpData->pEntry->nSize; }
    DvStreamE::Status GetStatus() const;
    const std::string& GetFileName() const { return mpData->strName; }

    // Block moves.
    void SaveIfDirty();
    void FirstBuffer();
    // Moves to the next block of the chain, extending it when it ends. A
    // move made for reading or seeking extends the chain only when the entry's
    // size ends exactly there; a chain shorter than its size is damaged.
    void NextBuffer(bool bForWrite);
    void ReadBuffer(std::uint64_t k);

private:
    // Reads block n into the current block after checking that it may be
    // part of this chain.
    // Leaves block n current: from the parked blocks, or read after the
    // current block is parked.
    void LoadBlock(std::uint32_t n, const char* szError);
    // Parks the current block; gives the block that left the full list.
    std::unique_ptr<DataBlock> ParkCurrent();
    // Writes a block holding changes, stamping the entry's modified time.
    void WriteBack(const DataBlock& block);
    // Writes or keeps each block holding bytes the block file has not
    // received; throws when the block file failed.
    void FlushBlocks();
    void AddKnown(std::uint32_t n);

    std::shared_ptr<Data> mpData;
};

class DvIOStream : public boost::iostreams::stream<DvIOStreamDevice>
{
public:
    DvIOStream(CompoundFileServer* pServer, BlockFile* pFile, DirEntry* pEntry, std::ios_base::openmode eMode);
    ~DvIOStream() override;

    std::string GetFileName() const;
    bool EndOfFile();
    DvStreamE::Status GetStatus();
};
