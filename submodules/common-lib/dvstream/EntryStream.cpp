#include "dvstream/EntryStream.h"

#include "dvstream/CompoundFile.h"
#include "utl/Precondition.h"

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace BlockFormat;

namespace
{
const char* const kReadError = "Error in DvIOStreamDevice::read";
const char* const kWriteError = "Error in DvIOStreamDevice::write";
const char* const kSeekError = "Error in DvIOStreamDevice::seek";
const char* const kFlushError = "Error in DvIOStreamDevice::flush";

// The modification time of an entry, in the C library's asctime form. The
// text changes once a second, so it is formed again only when the second has
// changed since this thread last formed it.
void StampNow(char szOut[kTimeSize])
{
    struct Cached
    {
        bool bValid = false;
        std::time_t when = 0;
        char text[kTimeSize] = {};
    };
    thread_local Cached cached;
    const std::time_t now = std::time(nullptr);
    if (!cached.bValid || cached.when != now) {
        char text[kTimeSize] = {};
        std::tm tmLocal = {};
        if (localtime_r(&now, &tmLocal) && tmLocal.tm_year + 1900 <= 9999 && tmLocal.tm_year + 1900 >= 0)
            asctime_r(&tmLocal, text);
        text[kTimeSize - 1] = '\0';
        std::memcpy(cached.text, text, kTimeSize);
        cached.when = now;
        cached.bValid = true;
    }
    std::memcpy(szOut, cached.text, kTimeSize);
}
} // namespace

DvIOStreamDevice::Data::~Data()
{
    try {
        if (pFile)
            for (Parked& r : vParked)
                if (r.bDirty || r.bKept) {
                    if (r.bDirty && pEntry)
                        StampNow(pEntry->szModified);
                    pFile->WriteDataBlock(*r.pBlock);
                }
    } catch (...) {
    }
    try {
        if ((bDirty || bKept) && pCurrent && pFile) {
            if (bDirty && pEntry)
                StampNow(pEntry->szModified);
            pFile->WriteDataBlock(*pCurrent);
        }
    } catch (...) {
    }
    // The block file no longer asks this stream for a block.
    if (pFile) {
        for (Parked& r : vParked)
            if (r.bKept)
                pFile->ReleaseBlock(r.pBlock->nBlockNumber);
        if (bKept && pCurrent)
            pFile->ReleaseBlock(pCurrent->nBlockNumber);
    }
    pCurrent.reset();
    pSpare.reset();
    try {
        if (pFile)
            pFile->Flush(bWritten);
    } catch (...) {
    }
    if (pServer)
        pServer->Detach(&strName);
}

DvIOStreamDevice::DvIOStreamDevice(CompoundFileServer* pServer, BlockFile* pFile, DirEntry* pEntry,
                                   std::ios_base::openmode eMode)
    : mpData(std::make_shared<Data>())
{
    const auto allowed = std::ios::out | std::ios::in | std::ios::app | std::ios::binary;
    DV_PRECONDITION_MSG((eMode & allowed) == eMode,
                        "(nMode & (std::ios::out | std::ios::in | std::ios::app | std::ios::binary)) == nMode");
    DV_PRECONDITION_MSG((eMode & std::ios::binary) != 0, "nMode & std::ios::binary");
    Data& d = *mpData;
    pServer->Attach();
    d.pServer = pServer;
    d.pFile = pFile;
    d.pEntry = pEntry;
    d.strName = pEntry->szName;
    d.eMode = eMode;
    d.pSpare = std::make_unique<DataBlock>();
    const std::uint32_t first = pEntry->nFirstBlock;
    // A first block beyond the end of the file fails the block file (status
    // 4) as any read there does; the stream then starts bad.
    if (first != 0 && !pFile->IsDirBlock(first)) {
        auto block = std::make_unique<DataBlock>();
        if (pFile->ReadDataBlock(first, *block) == DvStreamE::Success)
            d.pCurrent = std::move(block);
    }
    AddKnown(first);
}

DataBlock DvIOStreamDevice::Data::KeptVersion() const
{
    DataBlock kept = *pCurrent;
    kept.nUsed = nKeptUsed;
    if (nSavedTo > nSavedFrom)
        std::memcpy(kept.aPayload + nSavedFrom, pSaved.get() + nSavedFrom, nSavedTo - nSavedFrom);
    return kept;
}

void DvIOStreamDevice::Data::SaveKeptBytes(std::uint32_t nFrom, std::uint32_t nTo)
{
    // The saved range stays one span: the bytes between it and a write
    // beside it have not changed since the flush either.
    if (!pSaved)
        pSaved = std::make_unique<std::uint8_t[]>(kPayloadSize);
    const std::uint8_t* pNow = pCurrent->aPayload;
    if (nSavedFrom == nSavedTo) {
        std::memcpy(pSaved.get() + nFrom, pNow + nFrom, nTo - nFrom);
        nSavedFrom = nFrom;
        nSavedTo = nTo;
        return;
    }
    if (nFrom < nSavedFrom) {
        std::memcpy(pSaved.get() + nFrom, pNow + nFrom, nSavedFrom - nFrom);
        nSavedFrom = nFrom;
    }
    if (nTo > nSavedTo) {
        std::memcpy(pSaved.get() + nSavedTo, pNow + nSavedTo, nTo - nSavedTo);
        nSavedTo = nTo;
    }
}

void DvIOStreamDevice::Data::StopKeepingCurrent()
{
    if (bKept) {
        bKept = false;
        pFile->ReleaseBlock(pCurrent->nBlockNumber);
    }
    nSavedFrom = nSavedTo = 0;
}

void DvIOStreamDevice::Data::WriteKeptBlock(std::uint32_t n)
{
    if (pCurrent && bKept && pCurrent->nBlockNumber == n) {
        // Bytes written since the flush stay pending (bDirty) and take the
        // modified time when they are written.
        pFile->WriteDataBlock(bDirty ? KeptVersion() : *pCurrent);
        StopKeepingCurrent();
        return;
    }
    for (Parked& r : vParked)
        if (r.bKept && r.pBlock->nBlockNumber == n) {
            pFile->WriteDataBlock(r.pKept ? *r.pKept : *r.pBlock);
            r.pKept.reset();
            r.bKept = false;
            pFile->ReleaseBlock(n);
            return;
        }
}

void DvIOStreamDevice::AddKnown(std::uint32_t n)
{
    mpData->vKnownChain.push_back(n);
    mpData->setKnown.insert(n);
}

DvStreamE::Status DvIOStreamDevice::GetStatus() const
{
    return mpData->pFile->GetStatus();
}

bool DvIOStreamDevice::EndOfFile() const
{
    return mpData->nPosition == mpData->pEntry->nSize;
}

void DvIOStreamDevice::WriteBack(const DataBlock& block)
{
    StampNow(mpData->pEntry->szModified);
    mpData->pFile->WriteDataBlock(block);
}

void DvIOStreamDevice::SaveIfDirty()
{
    Data& d = *mpData;
    if (!(d.bDirty || d.bKept) || !d.pCurrent)
        return;
    if (d.bDirty)
        WriteBack(*d.pCurrent);
    else
        d.pFile->WriteDataBlock(*d.pCurrent);
    d.bDirty = false;
    d.StopKeepingCurrent();
}

std::unique_ptr<DataBlock> DvIOStreamDevice::ParkCurrent()
{
    Data& d = *mpData;
    std::unique_ptr<DataBlock> pFree;
    if (!d.pCurrent)
        return pFree;
    if (d.vParked.size() >= kParkedBlocks) {
        Parked& oldest = d.vParked.front();
        if (oldest.bDirty)
            WriteBack(*oldest.pBlock);
        else if (oldest.bKept)
            d.pFile->WriteDataBlock(*oldest.pBlock);
        if (oldest.bKept)
            d.pFile->ReleaseBlock(oldest.pBlock->nBlockNumber);
        pFree = std::move(oldest.pBlock);
        d.vParked.erase(d.vParked.begin());
    }
    // A kept block changed since the flush parks with its bytes as the flush
    // left them; once it leaves the list, its changes supersede them.
    std::unique_ptr<DataBlock> pKept;
    if (d.bKept && d.bDirty)
        pKept = std::make_unique<DataBlock>(d.KeptVersion());
    d.bParkedDirty |= d.bDirty;
    d.vParked.push_back(Parked{std::move(d.pCurrent), d.bDirty, d.bKept, std::move(pKept)});
    d.bDirty = false;
    d.bKept = false;
    d.nSavedFrom = d.nSavedTo = 0;
    return pFree;
}

void DvIOStreamDevice::LoadBlock(std::uint32_t n, const char* szError)
{
    Data& d = *mpData;
    // A parked block may not have reached the file yet (the block count
    // does not include it).
    for (auto it = d.vParked.begin(); n != 0 && it != d.vParked.end(); ++it)
        if (it->pBlock->nBlockNumber == n) {
            Parked found = std::move(*it);
            d.vParked.erase(it);
            ParkCurrent();
            d.pCurrent = std::move(found.pBlock);
            d.bDirty = found.bDirty;
            d.bKept = found.bKept;
            d.nKeptUsed = d.pCurrent->nUsed;
            if (found.pKept) {
                // Every byte saved as the flush left it.
                if (!d.pSaved)
                    d.pSaved = std::make_unique<std::uint8_t[]>(kPayloadSize);
                std::memcpy(d.pSaved.get(), found.pKept->aPayload, kPayloadSize);
                d.nSavedFrom = 0;
                d.nSavedTo = kPayloadSize;
                d.nKeptUsed = found.pKept->nUsed;
            }
            return;
        }
    // A link into the directory is a damaged chain: the block is not read
    // (nor written back) as the entry's. A block beyond the end of the file
    // that the file has handed out is one that another stream of the entry
    // holds and has not written yet (this stream reads behind a writer):
    // this read fails alone, and the file and the writer's bytes stay
    // whole. Any other link beyond the end is read, which fails the block
    // file with status 4.
    if (n == 0 || d.pFile->IsDirBlock(n) || d.pFile->IsHandedOutBeyondTheEnd(n))
        throw DvIOException(szError);
    std::unique_ptr<DataBlock> pFree = ParkCurrent();
    d.pCurrent = pFree ? std::move(pFree) : std::make_unique<DataBlock>();
    if (d.pFile->ReadDataBlock(n, *d.pCurrent) != DvStreamE::Success)
        throw DvIOException(szError);
}

void DvIOStreamDevice::FirstBuffer()
{
    Data& d = *mpData;
    LoadBlock(d.pEntry->nFirstBlock, kSeekError);
    if (d.vKnownChain.empty())
        AddKnown(d.pEntry->nFirstBlock);
    d.nBlockIndex = 1;
}

void DvIOStreamDevice::NextBuffer(bool bForWrite)
{
    Data& d = *mpData;
    const char* szError = bForWrite ? kWriteError : kReadError;
    if (!d.pCurrent)
        throw DvIOException(szError);
    const std::uint32_t next = d.pCurrent->nNext;
    if (next != 0) {
        // A link back into the known chain is a loop in a damaged file.
        if (d.nBlockIndex >= d.vKnownChain.size() && d.setKnown.count(next))
            throw DvIOException(szError);
        LoadBlock(next, szError);
    } else {
        // The chain ends here. A read-only file takes no new block: the
        // write of the link fails and leaves the block file failed (status 1).
        if (d.pFile->IsReadOnly()) {
            d.pFile->WriteDataBlock(*d.pCurrent);
            throw DvIOException(szError);
        }
        // Reading may only add the empty block that an entry whose size is a
        // multiple of 1003 ends in; any other missing block means the chain
        // is shorter than the entry's size, and blocks of zeros added for it
        // would be read as the entry's bytes.
        if (!bForWrite && d.nBlockIndex * std::uint64_t(kPayloadSize) < d.pEntry->nSize)
            throw DvIOException(szError);
        if (!d.pSpare)
            d.pSpare = std::make_unique<DataBlock>();
        if (!d.pFile->GetFreeDataBlock(d.pSpare.get()))
            throw DvIOException(szError);
        // The block is written with its link at once, so that the chain in
        // the file is whole; it stays parked, clean, for a seek back to it.
        d.pCurrent->nNext = d.pSpare->nBlockNumber;
        if (d.bDirty)
            StampNow(d.pEntry->szModified);
        d.pFile->WriteDataBlock(*d.pCurrent);
        d.bDirty = false;
        d.StopKeepingCurrent();
        std::unique_ptr<DataBlock> pFresh = std::move(d.pSpare);
        d.pSpare = ParkCurrent();
        d.pCurrent = std::move(pFresh);
        // The fresh block is part of the chain now that the link to it is in
        // the file: it is written when the stream leaves it or closes, also
        // when only a seek or a read reached it.
        d.bDirty = true;
    }
    ++d.nBlockIndex;
    if (d.vKnownChain.size() < d.nBlockIndex)
        AddKnown(d.pCurrent->nBlockNumber);
}

void DvIOStreamDevice::ReadBuffer(std::uint64_t k)
{
    Data& d = *mpData;
    if (k == d.nBlockIndex && d.pCurrent)
        return;
    if (k == 1) {
        FirstBuffer();
    } else if (k <= d.vKnownChain.size()) {
        LoadBlock(d.vKnownChain[k - 1], kSeekError);
        d.nBlockIndex = k;
    } else {
        LoadBlock(d.vKnownChain.back(), kSeekError);
        d.nBlockIndex = d.vKnownChain.size();
        while (d.nBlockIndex < k)
            NextBuffer(false);
    }
}

std::streamsize DvIOStreamDevice::read(char* pBuffer, std::streamsize n)
{
    Data& d = *mpData;
    if (GetStatus() != DvStreamE::Success)
        throw DvIOException(kReadError);
    if (d.nPosition >= d.pEntry->nSize)
        return -1;
    if (!d.pCurrent)
        throw DvIOException(kReadError);
    const std::uint64_t m = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::streamsize>(n, 0)),
                                                    d.pEntry->nSize - d.nPosition);
    std::uint64_t done = 0;
    while (done < m) {
        const std::uint64_t piece = std::min<std::uint64_t>(kPayloadSize - d.nOffset, m - done);
        std::memcpy(pBuffer + done, d.pCurrent->aPayload + d.nOffset, static_cast<std::size_t>(piece));
        d.nOffset += static_cast<std::uint32_t>(piece);
        d.nPosition += piece;
        done += piece;
        if (d.nOffset == kPayloadSize) {
            NextBuffer(false);
            d.nOffset = 0;
            if (GetStatus() != DvStreamE::Success)
                throw DvIOException(kReadError);
        }
    }
    return static_cast<std::streamsize>(m);
}

std::streamsize DvIOStreamDevice::write(const char* pBuffer, std::streamsize n)
{
    Data& d = *mpData;
    d.bWritten = true;
    if (n <= 0)
        return 0;
    if (!d.pCurrent)
        throw DvIOException(kWriteError);
    std::uint64_t done = 0;
    const std::uint64_t total = static_cast<std::uint64_t>(n);
    while (done < total) {
        const std::uint64_t piece = std::min<std::uint64_t>(kPayloadSize - d.nOffset, total - done);
        if (d.bKept)
            d.SaveKeptBytes(d.nOffset, d.nOffset + static_cast<std::uint32_t>(piece));
        std::memcpy(d.pCurrent->aPayload + d.nOffset, pBuffer + done, static_cast<std::size_t>(piece));
        d.bDirty = true;
        d.nOffset += static_cast<std::uint32_t>(piece);
        if (d.pCurrent->nUsed < d.nOffset)
            d.pCurrent->nUsed = static_cast<std::uint16_t>(d.nOffset);
        if (d.nOffset == kPayloadSize) {
            NextBuffer(true);
            d.nOffset = 0;
            if (GetStatus() != DvStreamE::Success)
                throw DvIOException(kWriteError);
        }
        done += piece;
        d.nPosition += piece;
        if (d.pEntry->nSize < d.nPosition)
            d.pEntry->nSize = d.nPosition;
    }
    return n;
}

std::streampos DvIOStreamDevice::seek(boost::iostreams::stream_offset nOffset, std::ios_base::seekdir eDir)
{
    Data& d = *mpData;
    if (GetStatus() != DvStreamE::Success)
        throw DvIOException(kSeekError);
    std::int64_t base = 0;
    if (eDir == std::ios_base::cur)
        base = static_cast<std::int64_t>(d.nPosition);
    else if (eDir == std::ios_base::end)
        base = static_cast<std::int64_t>(d.pEntry->nSize);
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(nOffset), &target) || target < 0)
        throw DvIOException(kSeekError);
    std::uint64_t t = static_cast<std::uint64_t>(target);
    if (t == d.nPosition && d.pCurrent)
        return static_cast<std::streamoff>(t);
    t = std::min<std::uint64_t>(t, d.pEntry->nSize);
    ReadBuffer(t / kPayloadSize + 1);
    if (GetStatus() != DvStreamE::Success)
        throw DvIOException(kSeekError);
    d.nPosition = t;
    d.nOffset = static_cast<std::uint32_t>(t % kPayloadSize);
    return static_cast<std::streamoff>(t);
}

void DvIOStreamDevice::FlushBlocks()
{
    Data& d = *mpData;
    // A block may be kept when the file keeps flushed blocks, no other
    // stream of the entry is open and the file holds the block already (its
    // size is then what it would be had every block been written). Asked
    // once a flush, and only of a block not kept yet: a block stays kept
    // until the file or the stream has it written.
    int iMayKeep = -1;
    const auto mayKeep = [&](std::uint32_t n) {
        if (iMayKeep < 0)
            iMayKeep = d.pFile->KeepsFlushedBlocks() && d.pServer->GetOpenStreamCount(d.strName) <= 1;
        return iMayKeep == 1 && n <= d.pFile->GetBlockCount();
    };
    bool bStamp = false;
    for (std::size_t i = 0; d.bParkedDirty && i < d.vParked.size(); ++i) {
        Parked& r = d.vParked[i];
        if (!r.bDirty)
            continue;
        if (r.bKept) {
            // Kept again as it is now.
            r.pKept.reset();
            r.bDirty = false;
            bStamp = true;
            continue;
        }
        const std::uint32_t n = r.pBlock->nBlockNumber;
        if (mayKeep(n)) {
            r.bDirty = false;
            r.bKept = true;
            d.pFile->KeepBlock(n, &d);
            bStamp = true;
            continue;
        }
        WriteBack(*r.pBlock);
        r.bDirty = false;
        if (GetStatus() != DvStreamE::Success)
            throw DvIOException(kFlushError);
    }
    d.bParkedDirty = false;
    if (d.pCurrent && d.bDirty) {
        if (d.bKept || mayKeep(d.pCurrent->nBlockNumber)) {
            if (!d.bKept) {
                d.bKept = true;
                d.pFile->KeepBlock(d.pCurrent->nBlockNumber, &d);
            }
            d.bDirty = false;
            d.nKeptUsed = d.pCurrent->nUsed;
            d.nSavedFrom = d.nSavedTo = 0;
            bStamp = true;
        } else {
            SaveIfDirty();
        }
    }
    // The modified time is the flush's, as if the blocks had been written now.
    if (bStamp)
        StampNow(d.pEntry->szModified);
}

bool DvIOStreamDevice::flush()
{
    if (GetStatus() != DvStreamE::Success)
        throw DvIOException(kFlushError);
    // Every block of the stream that holds bytes the block file has not
    // received reaches it, so that another stream on the entry reads them.
    // A file opened by path for writing shows its bytes to nobody before a
    // commit: while this is the entry's only stream, the blocks the file
    // already holds stay in memory (a position asked for after each item
    // written costs no block write), and whatever reads the file has them
    // written first (BlockFile::BlockKeeper).
    FlushBlocks();
    if (GetStatus() != DvStreamE::Success)
        throw DvIOException(kFlushError);
    return true;
}

// ---------------------------------------------------------------------------

DvIOStream::DvIOStream(CompoundFileServer* pServer, BlockFile* pFile, DirEntry* pEntry, std::ios_base::openmode eMode)
{
    open(DvIOStreamDevice(pServer, pFile, pEntry, eMode), 10240, 4);
    if (pFile->GetStatus() != DvStreamE::Success)
        setstate(std::ios_base::badbit);
    else if (eMode & std::ios::app)
        seekp(0, std::ios_base::end);
}

DvIOStream::~DvIOStream()
{
    try {
        if (is_open())
            close();
    } catch (...) {
    }
}

std::string DvIOStream::GetFileName() const
{
    return const_cast<DvIOStream*>(this)->operator*().GetFileName();
}

bool DvIOStream::EndOfFile()
{
    const auto pos = tellg();
    return pos >= 0 && static_cast<std::uint64_t>(pos) == (**this).GetEntrySize();
}

DvStreamE::Status DvIOStream::GetStatus()
{
    return (**this).GetStatus();
}
