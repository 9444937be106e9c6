#include "dvstream/BlockFile.h"
#include "utl/FileOps.h"

#include "dvstream/BlockCipher.h"
#include "dvstream/BlockDigest.h"
#include "dvstream/OverlayFile.h"
#include "dvstream/ShareModeFileStream.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/mapped_file.hpp>
#include <boost/iostreams/stream.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

using namespace BlockFormat;
using DvStreamE::Status;

namespace
{
// Opens the path and places a whole-file advisory lock without waiting: an
// exclusive one for writing, a shared one for reading only. Readers share a
// file with each other; a writer holds it alone, so a writable open fails
// while any other open holds the file and a read-only open fails while a
// writer holds it. The lock belongs to this open of the file (sopen), so
// the conflict is the same whether the other open is in another process,
// in a child forked from this one (which shares this open), or in this
// process. Opens of one path in this process share one block file
// (CompoundFileServer) and so one lock. A descriptor, or -1 (errno EAGAIN
// when the lock conflicts).
int LockFile(const std::string& strPath, bool bWrite)
{
    constexpr int kDenyReadWrite = 0x10; // exclusive
    constexpr int kDenyWrite = 0x20;     // shared
    return sopen(strPath.c_str(), bWrite ? O_RDWR : O_RDONLY, bWrite ? kDenyReadWrite : kDenyWrite, 0);
}

thread_local BlockFile::OpenRefusal tlsOpenRefusal = BlockFile::OpenRefusal::None;
thread_local int tlsOpenError = 0;

void ReleaseLock(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Byte offsets inside a block.
constexpr std::size_t kOffFlag = 4;
constexpr std::size_t kOffMarker = 5;
constexpr std::size_t kOffNext = 15;
constexpr std::size_t kOffSlots = 19;
constexpr std::size_t kSlotSizeV2 = 321;
constexpr std::size_t kSlotSizeV1 = 317;
constexpr std::size_t kOffMagicV2 = 982;
constexpr std::size_t kOffMagicV1 = 970;
constexpr std::size_t kOffReservedV2 = 997;
constexpr std::size_t kOffReservedV1 = 985;
constexpr std::size_t kOffPasswordDigest = 1006;
constexpr std::size_t kOffFlags = 1022;
constexpr std::size_t kOffUsed = 19;
constexpr std::size_t kOffPayload = 21;

using Buffer = std::uint8_t[kBlockSize];

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint64_t Get64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Copies a fixed-width text field and makes sure it is terminated.
void GetText(char* pTarget, const std::uint8_t* pSource, std::size_t nWidth)
{
    std::memcpy(pTarget, pSource, nWidth);
    pTarget[nWidth - 1] = '\0';
}

std::uint64_t BlockOffset(std::uint32_t n)
{
    return std::uint64_t(n - 1) * kBlockSize;
}

void EncodeDirBlock(const DirBlock& b, Buffer buf)
{
    std::memset(buf, 0, kBlockSize);
    Put32(buf, b.nBlockNumber);
    buf[kOffFlag] = b.nFlag;
    std::memcpy(buf + kOffMarker, kMarker, kMarkerSize);
    Put32(buf + kOffNext, b.nNext);
    for (std::size_t i = 0; i < kSlotsPerBlock; ++i) {
        std::uint8_t* s = buf + kOffSlots + i * kSlotSizeV2;
        const DirEntry& e = b.aEntries[i];
        std::memcpy(s, e.szName, kNameSize);
        std::memcpy(s + 257, e.szCreated, kTimeSize);
        std::memcpy(s + 283, e.szModified, kTimeSize);
        Put32(s + 309, e.nFirstBlock);
        Put64(s + 313, e.nSize);
    }
    std::memcpy(buf + kOffMagicV2, b.szMagic, kMagicSize);
    std::memcpy(buf + kOffReservedV2, b.aReserved, kReservedSize);
    std::memcpy(buf + kOffPasswordDigest, b.aPasswordDigest, kDigestSize);
    Put16(buf + kOffFlags, b.nFlags);
}

// False when the marker or the magic is not acceptable.
bool DecodeDirBlock(const Buffer buf, DirBlock& b)
{
    // Versions up to 2 are read; every one but 1 has the current layout.
    const auto version = MarkerVersion(reinterpret_cast<const char*>(buf + kOffMarker));
    if (!version || *version > 2)
        return false;
    const bool v1 = *version == 1;
    b.nBlockNumber = Get32(buf);
    b.nFlag = buf[kOffFlag];
    std::memcpy(b.szMarker, buf + kOffMarker, kMarkerSize);
    b.nNext = Get32(buf + kOffNext);
    const std::size_t slotSize = v1 ? kSlotSizeV1 : kSlotSizeV2;
    for (std::size_t i = 0; i < kSlotsPerBlock; ++i) {
        const std::uint8_t* s = buf + kOffSlots + i * slotSize;
        DirEntry& e = b.aEntries[i];
        GetText(e.szName, s, kNameSize);
        GetText(e.szCreated, s + 257, kTimeSize);
        GetText(e.szModified, s + 283, kTimeSize);
        e.nFirstBlock = Get32(s + 309);
        e.nSize = v1 ? Get32(s + 313) : Get64(s + 313);
    }
    const std::size_t offMagic = v1 ? kOffMagicV1 : kOffMagicV2;
    if (std::memcmp(buf + offMagic, kMagic, kMagicSize) != 0)
        return false;
    std::memcpy(b.szMagic, kMagic, kMagicSize);
    std::memcpy(b.aReserved, buf + (v1 ? kOffReservedV1 : kOffReservedV2), kReservedSize);
    std::memcpy(b.aPasswordDigest, buf + kOffPasswordDigest, kDigestSize);
    b.nFlags = Get16(buf + kOffFlags);
    return true;
}

void EncodeDataBlock(const DataBlock& b, Buffer buf)
{
    Put32(buf, b.nBlockNumber);
    buf[kOffFlag] = b.nFlag;
    std::memcpy(buf + kOffMarker, b.szMarker, kMarkerSize);
    Put32(buf + kOffNext, b.nNext);
    Put16(buf + kOffUsed, b.nUsed);
    std::memcpy(buf + kOffPayload, b.aPayload, kPayloadSize);
}

void DecodeDataBlock(const Buffer buf, DataBlock& b)
{
    b.nBlockNumber = Get32(buf);
    b.nFlag = buf[kOffFlag];
    std::memcpy(b.szMarker, buf + kOffMarker, kMarkerSize);
    b.nNext = Get32(buf + kOffNext);
    b.nUsed = Get16(buf + kOffUsed);
    std::memcpy(b.aPayload, buf + kOffPayload, kPayloadSize);
}

void FillerBlock(std::uint32_t n, Buffer buf)
{
    std::memset(buf, 0, kBlockSize);
    Put32(buf, n);
    std::memcpy(buf + kOffMarker, kMarker, kMarkerSize);
}

// A marker that the block scans accept: "BlockFile" or "Block" with a number.
bool ScanMarkerOk(const char* pMarker)
{
    return MarkerVersion(pMarker).has_value();
}

bool ReadExact(std::istream& s, std::uint64_t nOffset, void* p, std::size_t n)
{
    s.seekg(static_cast<std::streamoff>(nOffset));
    if (!s)
        return false;
    s.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(s.gcount()) == n && !s.fail();
}

void AscTimeNow(char szOut[kTimeSize])
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm tmLocal = {};
    std::memset(szOut, 0, kTimeSize);
    if (!localtime_r(&now, &tmLocal))
        return;
    // The C library's asctime form; a text too long for the field (a year
    // beyond 9999) is cut to it.
    char text[80];
    const int n = std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[tmLocal.tm_wday % 7],
                                kMonths[tmLocal.tm_mon % 12], tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min,
                                tmLocal.tm_sec, 1900 + tmLocal.tm_year);
    if (n > 0)
        std::memcpy(szOut, text, std::min<std::size_t>(std::size_t(n), kTimeSize - 1));
}

void AppendText(std::vector<std::uint8_t>& v, const char* p, std::size_t nWidth)
{
    const std::size_t n = strnlen(p, nWidth);
    v.insert(v.end(), p, p + n);
}
void Append32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    std::uint8_t b[4];
    Put32(b, x);
    v.insert(v.end(), b, b + 4);
}
void Append64(std::vector<std::uint8_t>& v, std::uint64_t x)
{
    std::uint8_t b[8];
    Put64(b, x);
    v.insert(v.end(), b, b + 8);
}
} // namespace

std::optional<int> BlockFormat::MarkerVersion(const char* pMarker)
{
    if (std::memcmp(pMarker, kMarkerV1, kMarkerSize) == 0)
        return 1;
    if (std::memcmp(pMarker, "Block", 5) != 0)
        return std::nullopt;
    std::size_t i = 5;
    while (i < kMarkerSize && pMarker[i] == ' ')
        ++i;
    if (i >= kMarkerSize || pMarker[i] < '0' || pMarker[i] > '9')
        return std::nullopt;
    int version = 0;
    while (i < kMarkerSize && pMarker[i] >= '0' && pMarker[i] <= '9') {
        version = version * 10 + (pMarker[i] - '0');
        ++i;
    }
    if (i >= kMarkerSize || pMarker[i] != '\0')
        return std::nullopt;
    return version;
}

std::uint32_t BlockFormat::BytesToEncrypt(std::uint32_t nUsed)
{
    // Never more than the payload holds, whatever a damaged used count says.
    if (nUsed >= kPayloadSize)
        return 1000;
    if (nUsed % 8 == 0)
        return nUsed;
    const std::uint32_t up = (nUsed / 8 + 1) * 8;
    return up > kPayloadSize ? up - 8 : up;
}

DirBlock::DirBlock()
{
    std::memcpy(szMarker, kMarker, kMarkerSize);
    std::memset(szMagic, 0, kMagicSize);
}

DataBlock::DataBlock()
{
    std::memcpy(szMarker, kMarker, kMarkerSize);
}

// ---------------------------------------------------------------------------

BlockFile::BlockFile() = default;

BlockFile::~BlockFile()
{
    try {
        Close();
    } catch (...) {
    }
}

std::uint32_t BlockFile::GetBlockCount() const
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(mnExtent / kBlockSize, UsedBlockList::kMaxBlockNumber));
}

bool BlockFile::IsHandedOutBeyondTheEnd(std::uint32_t n) const
{
    return n > GetBlockCount() && mBlockMap.IsUsed(n);
}

BlockFile::OpenRefusal BlockFile::LastOpenRefusal() noexcept
{
    return tlsOpenRefusal;
}

int BlockFile::LastOpenError() noexcept
{
    return tlsOpenError;
}

bool BlockFile::LastOpenAllowsReadOnly() noexcept
{
    return tlsOpenRefusal != OpenRefusal::Locked;
}

Status BlockFile::Refuse(OpenRefusal eWhy, int iError)
{
    tlsOpenRefusal = eWhy;
    tlsOpenError = iError;
    return Fail();
}

Status BlockFile::Fail()
{
    mpOverlay.reset(); // a failed open commits nothing
    Close();
    meStatus = DvStreamE::Failure;
    return meStatus;
}

Status BlockFile::Open(const std::string& strPath, DvStreamE::OpenMode eMode)
{
    if (meStatus != DvStreamE::Closed)
        Close();
    meStatus = DvStreamE::Success;
    tlsOpenRefusal = OpenRefusal::None;
    tlsOpenError = 0;
    ClearDirBlocks();

    mbOwnsStream = true;
    mpOverlay.reset();
    DropReadAhead();
    // Only this object reaches the stream it opens by path.
    mbReadAhead = true;
    mbReadOnly = eMode != DvStreamE::ReadWrite;
    mPreScan.clear();

    // Only one process may write a file; readers share it with each other.
    // The lock comes first and the content after it: a writer replaces the
    // file by renaming a new one over it, so content read before the lock
    // could be of a file that is no longer there. A file whose folder takes
    // no new file cannot be written (its changes reach it as a new file
    // renamed over it): refused before the writer's lock, so that beside a
    // reader such an open is not told the file is locked but may be tried
    // read-only.
    if (!mbReadOnly && !OverlayFile::FolderTakesReplacement(strPath))
        return Refuse(OpenRefusal::Unreadable, EACCES);
    if (!mbReadOnly) {
        const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    mnLockFd = LockFile(strPath, !mbReadOnly);
    if (mnLockFd < 0)
        return errno == EAGAIN ? Refuse(OpenRefusal::Locked, errno) : Refuse(OpenRefusal::Unreadable, errno);

    std::error_code ec;
    const auto size = std::filesystem::file_size(strPath, ec);
    mnExtent = ec ? 0 : size;

    std::shared_ptr<std::iostream> pStream;
    if (mbReadOnly) {
        auto pFile = std::make_shared<ShFStream>();
        pFile->open(strPath, std::ios::in | std::ios::binary, ShFStreamShareMode::sh_read);
        pStream = pFile;
    } else {
        if (mnExtent > 0) {
            try {
                boost::iostreams::mapped_file_source map(strPath);
                if (map.is_open() && map.size() > 0) {
                    boost::iostreams::stream<boost::iostreams::array_source> scan(map.data(), map.size());
                    if (CountFreeBlocks(scan) != DvStreamE::Success)
                        return Refuse(OpenRefusal::Damaged);
                }
            } catch (const std::exception&) {
                // Not mappable: the map is built by scanning the stream.
                mPreScan.clear();
            }
        }
        // Changes stay off the file until they are committed (Commit, Close):
        // the file is always a whole project, whatever fails in between.
        mpOverlay = OverlayFile::Open(strPath);
        if (!mpOverlay)
            return Refuse(OpenRefusal::Unreadable, errno);
        pStream = std::make_shared<boost::iostreams::stream<OverlayDevice>>(OverlayDevice(mpOverlay));
    }
    mpOwnedStream = pStream;
    mwpStream = pStream;
    if (pStream->fail())
        return Refuse(OpenRefusal::Unreadable, errno);
    // The path still names the locked file: nothing replaced it since the
    // lock was taken (a file that another open renamed over it is held by
    // that open), so the content read above is the locked file's.
    struct stat locked = {}, named = {};
    if (::fstat(mnLockFd, &locked) != 0 || ::stat(strPath.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino)
        return Refuse(OpenRefusal::Locked, EAGAIN);

    const Status st = Open();
    if (st == DvStreamE::Success) {
        std::error_code ec2;
        const auto canonical = std::filesystem::canonical(strPath, ec2);
        mstrName = ec2 ? std::string() : canonical.string();
    }
    return st;
}

Status BlockFile::Open(const std::shared_ptr<std::iostream>& pStream)
{
    if (meStatus != DvStreamE::Closed)
        Close();
    meStatus = DvStreamE::Success;
    ClearDirBlocks();
    DropReadAhead();
    mbReadAhead = false;
    mwpStream = pStream;
    mpOwnedStream.reset();
    mbOwnsStream = false;
    mbReadOnly = false;
    mnExtent = 0;
    if (!pStream)
        return Fail();
    return Open();
}

Status BlockFile::Open(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly)
{
    if (meStatus != DvStreamE::Closed)
        Close();
    meStatus = DvStreamE::Success;
    ClearDirBlocks();
    DropReadAhead();
    mbReadAhead = false;
    mwpStream = pStream;
    mbOwnsStream = !bObserveOnly;
    mpOwnedStream = bObserveOnly ? nullptr : pStream;
    mbReadOnly = pStream == nullptr;
    mnExtent = 0;
    if (!pStream)
        return Fail();
    const auto here = pStream->tellg();
    pStream->seekg(0, std::ios::end);
    const auto end = pStream->tellg();
    pStream->seekg(here < 0 ? std::streampos(0) : here);
    if (end < 0)
        return Fail();
    mnExtent = static_cast<std::uint64_t>(end);
    return Open();
}

Status BlockFile::Open()
{
    if (mnExtent % kBlockSize != 0)
        return Refuse(OpenRefusal::NotCompound);
    auto s = LockStream();
    if (!s)
        return Fail();

    mnVersion = 0;
    if (mnExtent != 0) {
        char marker[kMarkerSize];
        if (!ReadExact(*s, kOffMarker, marker, kMarkerSize))
            return Refuse(OpenRefusal::Unreadable, errno);
        const auto version = MarkerVersion(marker);
        if (!version || *version > 2)
            return Refuse(OpenRefusal::NotCompound);
        mnVersion = *version;
        s->seekg(0);
    }

    auto first = std::make_unique<DirBlock>();
    const Status st = ReadDirBlock(1, *first);
    if (st == DvStreamE::BeyondEnd) {
        s->clear();
        mbDirDirty = false;
        meStatus = DvStreamE::Success;
        if (mbReadOnly) {
            mbModified = false;
            return meStatus;
        }
    } else if (st != DvStreamE::Success) {
        return Refuse(OpenRefusal::Damaged);
    } else {
        // Follow the directory chain; a link out of the file or back to a
        // block already seen is a damaged file.
        std::unordered_set<std::uint32_t> seen{1};
        std::shared_ptr<DirBlock> block(first.release());
        AppendDirBlock(block);
        while (block->nNext != 0) {
            const std::uint32_t next = block->nNext;
            if (next > GetBlockCount() || !seen.insert(next).second)
                return Refuse(OpenRefusal::Damaged);
            auto nextBlock = std::make_shared<DirBlock>();
            if (ReadDirBlock(next, *nextBlock) != DvStreamE::Success)
                return Refuse(OpenRefusal::Damaged);
            AppendDirBlock(nextBlock);
            block = nextBlock;
        }
    }
    mbDirDirty = false;

    if (!mbReadOnly) {
        mBlockMap.Reset();
        if (!ReadFreeList()) {
            if (!mPreScan.empty() && meStatus == DvStreamE::Success) {
                for (const auto& item : mPreScan)
                    mBlockMap.RecordFlag(item.nBlock, item.nFlag);
            } else if (CountFreeBlocks() != DvStreamE::Success) {
                return Refuse(OpenRefusal::Damaged);
            }
        }
        // Directory blocks are in use whatever the headers said.
        for (const auto& b : mDirBlocks)
            mBlockMap.RecordFlag(b->nBlockNumber, 1);
        mPreScan.clear();
        mPreScan.shrink_to_fit();
    }
    mbModified = false;
    return meStatus;
}

Status BlockFile::Close()
{
    Status remembered = meStatus;
    if (meStatus == DvStreamE::Success) {
        Flush(false);
        if (mbModified && !mbReadOnly)
            WriteFreeList();
        if (auto s = LockStream(); s && !mbReadOnly) {
            s->flush();
            if (s->fail())
                meStatus = DvStreamE::Failure;
        }
        if (meStatus != DvStreamE::Success)
            remembered = DvStreamE::Failure;
    }
    // The changes of a file opened by path reach it only now, all at once.
    if (mpOverlay && meStatus == DvStreamE::Success && remembered == DvStreamE::Success &&
        !mpOverlay->Commit(mstrName, mnLockFd))
        remembered = DvStreamE::Failure;
    if (mbOwnsStream && mpOwnedStream) {
        if (auto* pFile = dynamic_cast<ShFStream*>(mpOwnedStream.get());
            pFile && mpOwnedStream.use_count() == 1 && pFile->is_open())
            pFile->close();
        mpOwnedStream.reset();
    }
    mpOverlay.reset();
    ReleaseLock(mnLockFd);
    DropReadAhead();
    mKept.clear();
    mnExtent = 0;
    meStatus = DvStreamE::Closed;
    mBlockMap.Reset();
    mPreScan.clear();
    mpCipher.reset();
    mbModified = false;
    mnVersion = 0;
    return remembered;
}

void BlockFile::Flush(bool bForce)
{
    // The pages the overlay holds in memory go to its spill file when a
    // stream closes; those a full disk cannot take stay in memory, so only a
    // content that can no longer be read fails the stream's work.
    if (mpOverlay && meStatus == DvStreamE::Success && !mbReadOnly) {
        auto s = LockStream();
        if (s)
            s->flush();
        if (!s || s->fail() || !mpOverlay->Flush()) {
            meStatus = DvStreamE::Failure;
            return;
        }
    }
    if (mbReadOnly || !(mbDirDirty || bForce))
        return;
    for (const auto& b : mDirBlocks)
        WriteDirBlock(*b);
    mbDirDirty = false;
    auto s = LockStream();
    if (s && meStatus == DvStreamE::Success && !mbReadOnly) {
        s->flush();
        if (s->fail())
            meStatus = DvStreamE::Failure;
    }
}

bool BlockFile::Commit()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mpOverlay)
        return meStatus == DvStreamE::Success || meStatus == DvStreamE::Closed;
    if (meStatus != DvStreamE::Success)
        return false;
    WriteKeptBlocks();
    if (!mbModified && !mpOverlay->HasChanges())
        return meStatus == DvStreamE::Success;
    Flush(false);
    if (mbModified)
        WriteFreeList();
    auto s = LockStream();
    if (!s || meStatus != DvStreamE::Success)
        return false;
    s->flush();
    if (s->fail()) {
        meStatus = DvStreamE::Failure;
        return false;
    }
    if (!mpOverlay->Commit(mstrName, mnLockFd))
        return false;
    mbModified = false;
    return true;
}

int BlockFile::GetCommitError() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mpOverlay ? mpOverlay->GetCommitError() : 0;
}

void BlockFile::HoldCommits(bool bHold)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mpOverlay)
        mpOverlay->HoldCommits(bHold);
}

std::string BlockFile::FlushToString()
{
    WriteKeptBlocks();
    for (const auto& b : mDirBlocks)
        WriteDirBlock(*b);
    mbDirDirty = false;
    auto s = LockStream();
    if (!s || meStatus != DvStreamE::Success || mbReadOnly)
        return std::string();
    s->flush();
    if (s->fail()) {
        meStatus = DvStreamE::Failure;
        return std::string();
    }
    if (auto* ss = dynamic_cast<std::stringstream*>(s.get()))
        return ss->str();
    std::string result(static_cast<std::size_t>(mnExtent), '\0');
    if (!ReadExact(*s, 0, result.data(), result.size())) {
        s->clear();
        return std::string();
    }
    return result;
}

// --- entries -----------------------------------------------------------------

bool BlockFile::IsDirBlock(std::uint32_t nBlock) const
{
    return mDirBlockNumbers.count(nBlock) != 0;
}

void BlockFile::AppendDirBlock(const std::shared_ptr<DirBlock>& pBlock)
{
    mDirBlocks.push_back(pBlock);
    mDirBlockNumbers.insert(pBlock->nBlockNumber);
}

void BlockFile::ClearDirBlocks()
{
    mDirBlocks.clear();
    mDirBlockNumbers.clear();
}

std::shared_ptr<DirBlock> BlockFile::FindDirBlockOf(const DirEntry* pEntry) const
{
    for (const auto& b : mDirBlocks)
        if (pEntry >= b->aEntries && pEntry < b->aEntries + kSlotsPerBlock)
            return b;
    return nullptr;
}

DirEntry* BlockFile::FindFileName(const std::string& strName) const
{
    for (const auto& b : mDirBlocks)
        for (auto& e : b->aEntries)
            if (e.IsUsed() && DvStdString::CompareNoCase(std::string(e.szName), strName) == 0)
                return &e;
    return nullptr;
}

DirEntry* BlockFile::CreateNewDirEntry(const std::string& strName)
{
    // A failed file keeps its status; a read-only one fails, as the write of
    // the entry's first block would. A name longer than the slot's field
    // takes no slot.
    if (meStatus != DvStreamE::Success || strName.size() >= kNameSize)
        return nullptr;
    if (mbReadOnly) {
        meStatus = DvStreamE::Failure;
        return nullptr;
    }
    mbDirDirty = true;

    DirEntry* pSlot = nullptr;
    for (auto it = mDirBlocks.rbegin(); it != mDirBlocks.rend() && !pSlot; ++it)
        for (auto& e : (*it)->aEntries)
            if (!e.IsUsed()) {
                pSlot = &e;
                break;
            }
    if (!pSlot) {
        auto pBlock = GetFreeDirBlock();
        if (!pBlock) {
            meStatus = DvStreamE::Failure;
            return nullptr;
        }
        if (!mDirBlocks.empty())
            mDirBlocks.back()->nNext = pBlock->nBlockNumber;
        AppendDirBlock(pBlock);
        pSlot = &pBlock->aEntries[0];
    }

    std::memset(pSlot->szName, 0, kNameSize);
    std::memcpy(pSlot->szName, strName.data(), strName.size());
    AscTimeNow(pSlot->szCreated);
    std::memcpy(pSlot->szModified, pSlot->szCreated, kTimeSize);

    DataBlock block;
    if (!GetFreeDataBlock(&block))
        return nullptr;
    pSlot->nFirstBlock = block.nBlockNumber;
    try {
        if (WriteDataBlock(block) != DvStreamE::Success) {
            pSlot->nFirstBlock = 0;
            return nullptr;
        }
    } catch (const Error&) {
        pSlot->nFirstBlock = 0;
        return nullptr;
    }
    return pSlot;
}

std::vector<std::uint32_t> BlockFile::CollectChain(std::uint32_t nFirst, std::uint32_t* pnBeyond)
{
    if (pnBeyond)
        *pnBeyond = 0;
    std::vector<std::uint32_t> chain;
    auto s = LockStream();
    if (!s)
        return chain;
    std::unordered_set<std::uint32_t> seen;
    const std::uint32_t count = GetBlockCount();
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (std::uint32_t n = nFirst; n != 0;) {
        if (n > count) {
            if (pnBeyond)
                *pnBeyond = n;
            return {};
        }
        if (IsDirBlock(n) || !seen.insert(n).second)
            return {};
        Buffer header;
        if (!ReadBlockBytes(*s, n, header)) {
            s->clear();
            return {};
        }
        chain.push_back(n);
        n = Get32(header + kOffNext);
    }
    return chain;
}

bool BlockFile::DeleteCFFile(const std::string& strName)
{
    DirEntry* pEntry = FindFileName(strName);
    return pEntry ? DeleteCFFile(pEntry) : false;
}

bool BlockFile::DeleteCFFile(DirEntry* pEntry)
{
    if (mbReadOnly || !pEntry || !pEntry->IsUsed() || meStatus != DvStreamE::Success)
        return false;
    // The chain is read as any entry's blocks: an enciphered file gives
    // none of them before a password was accepted.
    if (IsEncrypted() && !mpCipher) {
        meStatus = DvStreamE::PasswordNeeded;
        return false;
    }
    // The whole chain is checked before anything is freed.
    std::uint32_t nBeyond = 0;
    const auto chain = CollectChain(pEntry->nFirstBlock, &nBeyond);
    if (chain.empty()) {
        // A link beyond the end of the file is read, which fails the block
        // file with status 4, unless the file has handed that block out:
        // then a stream still writing the entry holds it, and the delete
        // fails alone, leaving the writer's bytes and the session whole.
        if (nBeyond != 0 && !IsHandedOutBeyondTheEnd(nBeyond)) {
            DataBlock beyond;
            ReadDataBlockImpl(nBeyond, beyond, false);
        }
        return false;
    }
    // Only the flag changes: the blocks are read and written back as they
    // are on disk, enciphered or not.
    DataBlock block;
    for (const std::uint32_t n : chain) {
        if (ReadDataBlockImpl(n, block, false) != DvStreamE::Success)
            return false;
        block.nFlag = 0;
        try {
            if (WriteDataBlockInner(block) != DvStreamE::Success)
                return false;
        } catch (const Error&) {
            return false;
        }
    }
    pEntry->nFirstBlock = 0;
    pEntry->nSize = 0;
    mbDirDirty = true;
    return true;
}

DirEntry* BlockFile::GetFirstDirEntry(std::uint32_t& nPosition) const
{
    nPosition = 0xFFFFFFFFU;
    return GetNextDirEntry(nPosition);
}

DirEntry* BlockFile::GetNextDirEntry(std::uint32_t& nPosition) const
{
    const std::uint64_t total = std::uint64_t(mDirBlocks.size()) * kSlotsPerBlock;
    for (std::uint64_t pos = std::uint64_t(std::uint32_t(nPosition + 1)); pos < total; ++pos) {
        DirEntry& e = mDirBlocks[pos / kSlotsPerBlock]->aEntries[pos % kSlotsPerBlock];
        if (e.IsUsed()) {
            nPosition = static_cast<std::uint32_t>(pos);
            return &e;
        }
    }
    nPosition = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFEU));
    return nullptr;
}

const char* BlockFile::GetFirstDirName(std::uint32_t& nPosition) const
{
    const DirEntry* e = GetFirstDirEntry(nPosition);
    return e ? e->szName : nullptr;
}

const char* BlockFile::GetNextDirName(std::uint32_t& nPosition) const
{
    const DirEntry* e = GetNextDirEntry(nPosition);
    return e ? e->szName : nullptr;
}

std::uint32_t BlockFile::GetNumDirEntrys() const
{
    std::uint32_t n = 0;
    for (const auto& b : mDirBlocks)
        for (const auto& e : b->aEntries)
            n += e.IsUsed();
    return n;
}

bool BlockFile::HasDirEntrys() const
{
    return GetNumDirEntrys() != 0;
}

void BlockFile::MarkModifiedNow(DirEntry& entry) const
{
    AscTimeNow(entry.szModified);
}

// --- blocks --------------------------------------------------------------------

std::unique_ptr<DirBlock> BlockFile::ReadDirBlock(std::uint32_t n)
{
    auto p = std::make_unique<DirBlock>();
    if (ReadDirBlock(n, *p) != DvStreamE::Success)
        return nullptr;
    return p;
}

Status BlockFile::ReadDirBlock(std::uint32_t n, DirBlock& block)
{
    if (meStatus != DvStreamE::Success)
        return meStatus;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (n == 0)
        return meStatus = DvStreamE::Failure;
    if (BlockOffset(n) + kBlockSize - 1 >= mnExtent)
        return meStatus = DvStreamE::BeyondEnd;
    if (n > UsedBlockList::kMaxBlockNumber)
        return meStatus = DvStreamE::Failure;
    auto s = LockStream();
    if (!s)
        return meStatus = DvStreamE::Failure;
    Buffer buf;
    if (!ReadExact(*s, BlockOffset(n), buf, kBlockSize) || !DecodeDirBlock(buf, block))
        return meStatus = DvStreamE::Failure;
    // A directory block is written back at its own number: one that names
    // another block would overwrite that block. A read-only file never
    // writes it back: it reads the block wherever it stands and knows it by
    // its position (which the directory's blocks are told apart by).
    if (block.nBlockNumber != n) {
        if (!mbReadOnly)
            return meStatus = DvStreamE::Failure;
        block.nBlockNumber = n;
    }
    return meStatus;
}

std::unique_ptr<DataBlock> BlockFile::ReadDataBlock(std::uint32_t n)
{
    auto p = std::make_unique<DataBlock>();
    if (ReadDataBlock(n, *p) != DvStreamE::Success)
        return nullptr;
    return p;
}

Status BlockFile::ReadDataBlock(std::uint32_t n, DataBlock& block)
{
    return ReadDataBlockImpl(n, block, true);
}

Status BlockFile::ReadDataBlockImpl(std::uint32_t n, DataBlock& block, bool bDecipher)
{
    if (meStatus != DvStreamE::Success)
        return meStatus;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto s = LockStream();
    if (!s || n == 0)
        return meStatus = DvStreamE::Failure;
    if (std::uint64_t(n) * kBlockSize - 1 >= mnExtent)
        return meStatus = DvStreamE::BeyondEnd;
    if (n > UsedBlockList::kMaxBlockNumber)
        return meStatus = DvStreamE::Failure;
    Buffer buf;
    if (!ReadBlockBytes(*s, n, buf))
        return meStatus = DvStreamE::Failure;
    DecodeDataBlock(buf, block);
    // The used count is not checked: readers go by the entry's size, and the
    // bytes deciphered never pass the payload (BytesToEncrypt). A block is
    // written back at its own number: one that names another block would
    // overwrite that block, so a file that can be written takes it only at
    // its position. A read-only file never writes it back: it reads the
    // block wherever it stands and knows it by its position (an entry
    // stream tells its blocks apart so).
    if (!mbReadOnly && block.nBlockNumber != n)
        return meStatus = DvStreamE::Failure;
    block.nBlockNumber = n;
    if (bDecipher && IsEncrypted()) {
        if (!mpCipher)
            return meStatus = DvStreamE::PasswordNeeded;
        mpCipher->Decrypt(block.aPayload, BytesToEncrypt(block.nUsed));
    }
    return meStatus;
}

bool BlockFile::ReadBlockBytes(std::iostream& s, std::uint32_t n, std::uint8_t* buf)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mKept.empty())
        WriteKeptBlock(n);
    if (n >= mnAheadFirst && n - mnAheadFirst < mnAheadCount) {
        std::memcpy(buf, mAhead.data() + std::size_t(n - mnAheadFirst) * kBlockSize, kBlockSize);
        return true;
    }
    const std::uint32_t count = GetBlockCount();
    if (!mbReadAhead || n == 0 || n > count)
        return ReadExact(s, BlockOffset(n), buf, kBlockSize);
    // A walk down consecutive blocks (a chain as it is first written) reads
    // 64 at a time; a jump elsewhere reads 4, as much as the stream's buffer.
    const bool bFollows = mnAheadCount != 0 && n == mnAheadFirst + mnAheadCount;
    const std::uint32_t run = std::min<std::uint32_t>(bFollows ? 64 : 4, count - n + 1);
    mnAheadCount = 0;
    mAhead.resize(std::size_t(run) * kBlockSize);
    bool ok = false;
    if (mpOverlay) {
        // Bytes the stream still holds for writing reach the file first.
        s.flush();
        ok = !s.fail() && mpOverlay->Read(BlockOffset(n), reinterpret_cast<char*>(mAhead.data()), mAhead.size()) ==
                              static_cast<std::int64_t>(mAhead.size());
    } else {
        ok = ReadExact(s, BlockOffset(n), mAhead.data(), mAhead.size());
    }
    if (!ok)
        return false;
    mnAheadFirst = n;
    mnAheadCount = run;
    std::memcpy(buf, mAhead.data(), kBlockSize);
    return true;
}

void BlockFile::KeepWritten(std::uint32_t n, const std::uint8_t* buf)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (n >= mnAheadFirst && n - mnAheadFirst < mnAheadCount)
        std::memcpy(mAhead.data() + std::size_t(n - mnAheadFirst) * kBlockSize, buf, kBlockSize);
}

void BlockFile::DropReadAhead()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mnAheadFirst = 0;
    mnAheadCount = 0;
    mAhead.clear();
    mAhead.shrink_to_fit();
}

bool BlockFile::SeekForWrite(std::iostream& s, std::uint32_t n)
{
    const std::uint64_t target = BlockOffset(n);
    if (target > mnExtent) {
        s.seekp(static_cast<std::streamoff>(mnExtent));
        Buffer buf;
        for (std::uint32_t k = static_cast<std::uint32_t>(mnExtent / kBlockSize) + 1; k < n; ++k) {
            FillerBlock(k, buf);
            KeepWritten(k, buf);
            s.write(reinterpret_cast<const char*>(buf), kBlockSize);
            if (!s)
                return false;
            mnExtent = std::uint64_t(k) * kBlockSize;
        }
    } else {
        s.seekp(static_cast<std::streamoff>(target));
    }
    return static_cast<bool>(s);
}

Status BlockFile::WriteDirBlock(DirBlock& block)
{
    if (meStatus != DvStreamE::Success)
        return meStatus;
    if (mbReadOnly || block.nBlockNumber == 0 || block.nBlockNumber > UsedBlockList::kMaxBlockNumber)
        return meStatus = DvStreamE::Failure;
    mbModified = true;
    auto s = LockStream();
    if (!s)
        return meStatus = DvStreamE::Failure;
    if (!SeekForWrite(*s, block.nBlockNumber))
        return meStatus = DvStreamE::Failure;
    mBlockMap.RecordFlag(block.nBlockNumber, block.nFlag);
    Buffer buf;
    EncodeDirBlock(block, buf);
    KeepWritten(block.nBlockNumber, buf);
    s->write(reinterpret_cast<const char*>(buf), kBlockSize);
    if (!*s)
        return meStatus = DvStreamE::Failure;
    // The block is on disk in the current layout now.
    std::memcpy(block.szMarker, kMarker, kMarkerSize);
    mnExtent = std::max<std::uint64_t>(mnExtent, std::uint64_t(block.nBlockNumber) * kBlockSize);
    return meStatus;
}

Status BlockFile::WriteDataBlock(const DataBlock& block)
{
    if (IsEncrypted() && mpCipher) {
        DataBlock copy = block;
        mpCipher->Encrypt(copy.aPayload, BytesToEncrypt(std::min<std::uint32_t>(copy.nUsed, kPayloadSize)));
        return WriteDataBlockInner(copy);
    }
    if (IsEncrypted() && meStatus == DvStreamE::Success)
        return meStatus = DvStreamE::PasswordNeeded;
    return WriteDataBlockInner(block);
}

Status BlockFile::WriteDataBlockInner(const DataBlock& block)
{
    if (meStatus != DvStreamE::Success)
        return meStatus;
    if (mbReadOnly || block.nBlockNumber == 0 || block.nBlockNumber > UsedBlockList::kMaxBlockNumber)
        return meStatus = DvStreamE::Failure;
    mbModified = true;
    ++mnDataBlockWrites;
    auto s = LockStream();
    if (!s)
        throw Error();
    if (!SeekForWrite(*s, block.nBlockNumber))
        throw Error();
    mBlockMap.RecordFlag(block.nBlockNumber, block.nFlag);
    Buffer buf;
    EncodeDataBlock(block, buf);
    KeepWritten(block.nBlockNumber, buf);
    s->write(reinterpret_cast<const char*>(buf), kBlockSize);
    mnExtent = std::max<std::uint64_t>(mnExtent, std::uint64_t(block.nBlockNumber) * kBlockSize);
    if (!*s)
        meStatus = DvStreamE::Failure;
    return meStatus;
}

bool BlockFile::KeepsFlushedBlocks() const
{
    return mpOverlay && !mbReadOnly && meStatus == DvStreamE::Success && ((GetFlags() & 1U) == 0 || mpCipher);
}

std::vector<BlockFile::KeptBlock>::iterator BlockFile::FindKept(std::uint32_t n)
{
    return std::lower_bound(mKept.begin(), mKept.end(), n,
                            [](const KeptBlock& k, std::uint32_t m) { return k.nBlock < m; });
}

void BlockFile::KeepBlock(std::uint32_t n, BlockKeeper* pKeeper)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto it = FindKept(n);
    if (it != mKept.end() && it->nBlock == n) {
        if (it->pKeeper == pKeeper)
            return;
        // Another stream keeping the block (two chains through one block of
        // a damaged file) writes its bytes first, as its flush came first.
        WriteKeptBlock(n);
        it = FindKept(n);
    }
    mKept.insert(it, KeptBlock{n, pKeeper});
}

void BlockFile::ReleaseBlock(std::uint32_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (const auto it = FindKept(n); it != mKept.end() && it->nBlock == n)
        mKept.erase(it);
}

void BlockFile::WriteKeptBlock(std::uint32_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const auto it = FindKept(n);
    if (it == mKept.end() || it->nBlock != n)
        return;
    BlockKeeper* pKeeper = it->pKeeper;
    mKept.erase(it);
    try {
        pKeeper->WriteKeptBlock(n);
    } catch (const Error&) {
        meStatus = DvStreamE::Failure;
    }
}

void BlockFile::WriteKeptBlocks(const DirEntry* pEntry)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mKept.empty())
        return;
    // In block order, as a walk down the chains would write them.
    std::vector<std::uint32_t> numbers;
    for (const KeptBlock& k : mKept)
        if (!pEntry || k.pKeeper->GetKeptEntry() == pEntry)
            numbers.push_back(k.nBlock);
    for (const std::uint32_t n : numbers)
        WriteKeptBlock(n);
}

void BlockFile::AddDirBlock(const std::shared_ptr<DirBlock>& pBlock)
{
    AppendDirBlock(pBlock);
    mbDirDirty = true;
}

std::uint16_t BlockFile::GetFlags() const
{
    return mDirBlocks.empty() ? 0 : mDirBlocks.front()->nFlags;
}

void BlockFile::SetFlags(std::uint32_t nFlags)
{
    DV_PRECONDITION(!mDirBlocks.empty());
    // A kept block is written as the flags stood when it was flushed.
    WriteKeptBlocks();
    mDirBlocks.front()->nFlags = static_cast<std::uint16_t>(nFlags);
    mbDirDirty = true;
}

// --- block map -----------------------------------------------------------------

std::uint32_t BlockFile::GetNumUsedBlocks() const
{
    return mbReadOnly ? 0 : mBlockMap.CountUsed();
}

DataBlock* BlockFile::GetFreeDataBlock(DataBlock* pBlock)
{
    if (mbReadOnly)
        return nullptr;
    const std::uint32_t n = mBlockMap.GetFirstFreeBlock();
    if (n == 0)
        return nullptr;
    mBlockMap.RecordFlag(n, 1);
    *pBlock = DataBlock();
    pBlock->nBlockNumber = n;
    pBlock->nFlag = 1;
    return pBlock;
}

std::unique_ptr<DataBlock> BlockFile::GetFreeDataBlock()
{
    auto p = std::make_unique<DataBlock>();
    if (!GetFreeDataBlock(p.get()))
        return nullptr;
    return p;
}

std::shared_ptr<DirBlock> BlockFile::GetFreeDirBlock()
{
    if (mbReadOnly)
        return nullptr;
    const std::uint32_t n = mBlockMap.GetFirstFreeBlock();
    if (n == 0)
        return nullptr;
    mBlockMap.RecordFlag(n, 1);
    auto p = std::make_shared<DirBlock>();
    p->nBlockNumber = n;
    p->nFlag = 1;
    std::memcpy(p->szMagic, kMagic, kMagicSize);
    return p;
}

Status BlockFile::CountFreeBlocks(std::istream& is)
{
    meStatus = DvStreamE::Success;
    mPreScan.clear();
    is.seekg(0);
    mPreScan.reserve(static_cast<std::size_t>(mnExtent / kBlockSize));
    for (std::uint64_t i = 1; (i - 1) * kBlockSize < mnExtent; ++i) {
        std::uint8_t header[kHeaderSize];
        is.seekg(static_cast<std::streamoff>((i - 1) * kBlockSize));
        is.read(reinterpret_cast<char*>(header), kHeaderSize);
        if (is.eof())
            break;
        if (is.fail() || Get32(header) != i || !ScanMarkerOk(reinterpret_cast<const char*>(header + kOffMarker)) ||
            i > UsedBlockList::kMaxBlockNumber) {
            meStatus = DvStreamE::Failure;
            break;
        }
        mPreScan.push_back({static_cast<std::uint32_t>(i), header[kOffFlag]});
    }
    return meStatus;
}

Status BlockFile::CountFreeBlocks()
{
    if (ReadFreeList())
        return DvStreamE::Success;
    meStatus = DvStreamE::Success;
    auto s = LockStream();
    if (!s)
        return meStatus = DvStreamE::Failure;
    s->seekg(0);
    Buffer buf;
    for (std::uint64_t k = 1; (k - 1) * kBlockSize < mnExtent; ++k) {
        s->read(reinterpret_cast<char*>(buf), kBlockSize);
        if (s->eof()) {
            s->clear();
            break;
        }
        if (s->fail() || Get32(buf) != k || k > UsedBlockList::kMaxBlockNumber ||
            !ScanMarkerOk(reinterpret_cast<const char*>(buf + kOffMarker))) {
            meStatus = DvStreamE::Failure;
            break;
        }
        mBlockMap.RecordFlag(static_cast<std::uint32_t>(k), buf[kOffFlag]);
    }
    s->clear();
    s->seekg(0);
    return meStatus;
}

void BlockFile::GetDirEntrysMD5Digest(std::uint8_t aDigest[kDigestSize]) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(mDirBlocks.size() * kBlockSize);
    for (const auto& b : mDirBlocks) {
        Append32(bytes, b->nBlockNumber);
        bytes.push_back(b->nFlag);
        AppendText(bytes, b->szMarker, kMarkerSize);
        Append32(bytes, b->nNext);
        for (const auto& e : b->aEntries) {
            AppendText(bytes, e.szName, kNameSize);
            AppendText(bytes, e.szCreated, kTimeSize);
            AppendText(bytes, e.szModified, kTimeSize);
            Append32(bytes, e.nFirstBlock);
            Append64(bytes, e.nSize);
        }
        AppendText(bytes, b->szMagic, kMagicSize);
        bytes.insert(bytes.end(), b->aReserved, b->aReserved + kReservedSize);
        bytes.insert(bytes.end(), b->aPasswordDigest, b->aPasswordDigest + kDigestSize);
        bytes.push_back(std::uint8_t(b->nFlags));
        bytes.push_back(std::uint8_t(b->nFlags >> 8));
    }
    BlockDigest::Raw(bytes.data(), bytes.size(), aDigest);
}

bool BlockFile::ReadFreeList()
{
    DirEntry* pEntry = nullptr;
    std::uint32_t pos = 0;
    for (DirEntry* e = GetFirstDirEntry(pos); e; e = GetNextDirEntry(pos))
        if (std::strcmp(e->szName, kFreeListName) == 0) {
            pEntry = e;
            break;
        }
    if (!pEntry || pEntry->nFirstBlock == 0 || meStatus != DvStreamE::Success)
        return false;

    // The chain bounds how much can be read: nothing is allocated for a
    // count the file does not hold.
    const auto chain = CollectChain(pEntry->nFirstBlock);
    if (chain.empty())
        return false;
    const std::uint64_t available = std::uint64_t(chain.size()) * kPayloadSize;

    DataBlock block;
    // The map is never enciphered: its blocks are read as they are.
    auto readBlock = [&](std::uint32_t n) { return ReadDataBlockImpl(n, block, false) == DvStreamE::Success; };
    if (!readBlock(chain[0]))
        return false;

    std::uint8_t digest[kDigestSize];
    GetDirEntrysMD5Digest(digest);
    if (std::memcmp(block.aPayload, digest, kDigestSize) != 0)
        return false;
    const std::uint32_t N = Get32(block.aPayload + kDigestSize);
    if (N == 0 || N > UsedBlockList::kMaxBlockNumber || std::uint64_t(N) + 21 > available || N < GetBlockCount())
        return false;

    std::vector<std::uint8_t> bytes(std::size_t(N) + 1);
    std::size_t done = 0, chainIndex = 0, offset = 20;
    while (done < bytes.size()) {
        if (offset == kPayloadSize) {
            if (++chainIndex >= chain.size() || !readBlock(chain[chainIndex]))
                return false;
            offset = 0;
        }
        const std::size_t n = std::min<std::size_t>(kPayloadSize - offset, bytes.size() - done);
        std::memcpy(bytes.data() + done, block.aPayload + offset, n);
        done += n;
        offset += n;
    }
    // Every directory block must be marked in use, or the map cannot be right.
    for (const auto& b : mDirBlocks)
        if (b->nBlockNumber > N || bytes[b->nBlockNumber] == 0)
            return false;
    mBlockMap.Reset(std::move(bytes));
    return true;
}

void BlockFile::WriteFreeList()
{
    if (mbReadOnly)
        return;
    DirEntry* pEntry = FindFileName(kFreeListName);
    if (pEntry) {
        if (!DeleteCFFile(pEntry) && meStatus == DvStreamE::Success) {
            // A damaged old chain is abandoned; its blocks stay as the map has them.
            pEntry->nFirstBlock = 0;
            pEntry->nSize = 0;
            mbDirDirty = true;
        }
    } else
        pEntry = CreateNewDirEntry(kFreeListName);
    if (meStatus != DvStreamE::Success || !pEntry)
        return;

    std::memset(pEntry->szName, 0, kNameSize);
    std::memcpy(pEntry->szName, kFreeListName, std::strlen(kFreeListName));

    std::vector<DataBlock> blocks;
    auto highest = [this] { return std::uint64_t(mBlockMap.GetHighest()); };
    while (highest() + 20 >= std::uint64_t(blocks.size()) * kPayloadSize) {
        DataBlock b;
        if (blocks.empty() && pEntry->nFirstBlock != 0) {
            b.nBlockNumber = pEntry->nFirstBlock;
            b.nFlag = 1;
        } else if (!GetFreeDataBlock(&b)) {
            meStatus = DvStreamE::Failure;
            return;
        }
        if (blocks.empty())
            pEntry->nFirstBlock = b.nBlockNumber;
        else
            blocks.back().nNext = b.nBlockNumber;
        blocks.push_back(b);
    }
    if (meStatus != DvStreamE::Success)
        return;

    const std::uint32_t N = mBlockMap.GetHighest();
    pEntry->nSize = std::uint64_t(N) + 20;
    std::vector<std::uint8_t> payload(std::size_t(N) + 21);
    GetDirEntrysMD5Digest(payload.data());
    Put32(payload.data() + kDigestSize, N);
    std::memcpy(payload.data() + 20, mBlockMap.Data(), std::size_t(N) + 1);
    payload[20] = 0;

    std::size_t done = 0;
    for (auto& b : blocks) {
        const std::size_t n = std::min<std::size_t>(kPayloadSize, payload.size() - done);
        std::memcpy(b.aPayload, payload.data() + done, n);
        done += n;
    }
    DV_PRECONDITION_MSG(done == payload.size(), "iCurrentDataBlock < oBlocks.size()");

    try {
        for (const auto& b : blocks)
            if (WriteDataBlockInner(b) != DvStreamE::Success)
                return;
    } catch (const Error&) {
        meStatus = DvStreamE::Failure;
        return;
    }
    for (std::size_t i = 0; i < mDirBlocks.size(); ++i) {
        if (pEntry >= mDirBlocks[i]->aEntries && pEntry < mDirBlocks[i]->aEntries + kSlotsPerBlock) {
            WriteDirBlock(*mDirBlocks[i]);
            if (i > 0)
                WriteDirBlock(*mDirBlocks[i - 1]);
            return;
        }
    }
    DV_PRECONDITION_MSG(false, "the block-map slot lies in a directory block");
}

// --- encryption ------------------------------------------------------------------

bool BlockFile::IsEncrypted() const
{
    return meStatus == DvStreamE::Success && (GetFlags() & 1U) != 0 && HasDirEntrys();
}

bool BlockFile::SetPassword(const std::string& strPassword)
{
    if (meStatus != DvStreamE::Success && meStatus != DvStreamE::PasswordNeeded)
        return false;
    if ((GetFlags() & 1U) == 0)
        return true;
    std::uint8_t digest[kDigestSize];
    BlockDigest::Raw(strPassword.data(), strPassword.size(), digest);
    if (std::memcmp(digest, mDirBlocks.front()->aPasswordDigest, kDigestSize) != 0)
        return false;
    mpCipher = std::make_unique<BlowFish::Context>(reinterpret_cast<const unsigned char*>(strPassword.data()),
                                                   strPassword.size());
    if (meStatus == DvStreamE::PasswordNeeded)
        meStatus = DvStreamE::Success;
    return true;
}

bool BlockFile::InjectedFault(ReplaceStep eStep, std::uint32_t nBlock) const
{
    if (!mReplaceFaultHook || !mReplaceFaultHook(eStep, nBlock))
        return false;
    errno = EIO;
    return true;
}

bool BlockFile::ConvertBlock(std::iostream& s, std::uint32_t n, const std::vector<bool>& inChain,
                             const BlowFish::Context* pFrom, const BlowFish::Context* pTo, const DirBlock& firstAfter,
                             std::uint8_t* buf)
{
    if (n == 1) {
        EncodeDirBlock(firstAfter, buf);
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!ReadExact(s, BlockOffset(n), buf, kBlockSize)) {
        s.clear();
        return false;
    }
    if (!inChain[n])
        return true;
    DataBlock block;
    DecodeDataBlock(buf, block);
    if (block.nBlockNumber != n)
        return false;
    const std::uint32_t nBytes = BytesToEncrypt(block.nUsed);
    if (pFrom)
        pFrom->Decrypt(block.aPayload, nBytes);
    if (pTo)
        pTo->Encrypt(block.aPayload, nBytes);
    EncodeDataBlock(block, buf);
    return true;
}

BlockFile::ReplaceOutcome BlockFile::ReplaceFileConverted(std::iostream& s, const std::vector<bool>& inChain,
                                                          const BlowFish::Context* pFrom, const BlowFish::Context* pTo,
                                                          const DirBlock& firstAfter)
{
    const std::filesystem::path original(mstrName);
    struct stat st = {};
    if (::stat(mstrName.c_str(), &st) != 0)
        return ReplaceOutcome::NotReplaced;
    std::string strTemp;
    int fd = CreateFileBeside(original.parent_path().string(), original.filename().string(), strTemp);
    if (fd < 0)
        return ReplaceOutcome::NotReplaced;
    std::shared_ptr<ShFStream> pNew;
    int newLockFd = -1;
    auto abandon = [&](ReplaceOutcome eOutcome = ReplaceOutcome::NotReplaced) {
        if (fd >= 0)
            ::close(fd);
        ReleaseLock(newLockFd);
        pNew.reset();
        DvFileOps::Unlink(strTemp.c_str());
        return eOutcome;
    };
    // The new file takes the original's permissions (and owner, where allowed).
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return abandon();
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only a privileged process may give the file away; it stays ours.
    }

    s.flush();
    if (s.fail())
        return abandon();
    Buffer buf;
    const std::uint32_t count = GetBlockCount();
    for (std::uint32_t n = 1; n <= count; ++n) {
        if (!ConvertBlock(s, n, inChain, pFrom, pTo, firstAfter, buf))
            return abandon(ReplaceOutcome::OriginalDamaged);
        if (InjectedFault(ReplaceStep::WriteBlock, n) || !DvFileOps::WriteAllAt(fd, buf, kBlockSize, BlockOffset(n)))
            return abandon();
    }
    if (InjectedFault(ReplaceStep::SyncFile, 0) || DvFileOps::Fsync(fd) != 0)
        return abandon();
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return abandon();

    // Open the new file before it replaces the original, so that a failed
    // open leaves everything as it was.
    const int newFd = ::open(strTemp.c_str(), O_RDWR | O_CLOEXEC);
    if (newFd < 0)
        return abandon();
    auto keepNew = [&] {
        if (mpOverlay)
            mpOverlay->Adopt(newFd);
        else
            ::close(newFd);
    };
    if (!mpOverlay) {
        pNew = std::make_shared<ShFStream>();
        pNew->open(strTemp, std::ios::in | std::ios::out | std::ios::binary, ShFStreamShareMode::sh_none);
        if (pNew->fail()) {
            ::close(newFd);
            return abandon();
        }
    }
    // The new file is locked before it takes the original's name.
    newLockFd = LockFile(strTemp, true);
    if (newLockFd < 0) {
        ::close(newFd);
        return abandon();
    }
    if (InjectedFault(ReplaceStep::Rename, 0) || DvFileOps::Rename(strTemp.c_str(), mstrName.c_str()) != 0) {
        ::close(newFd);
        return abandon();
    }

    // The original is replaced: from here on the block file works on the new
    // file (the overlay takes it as its base, with no changes pending).
    keepNew();
    if (pNew) {
        mpOwnedStream = pNew;
        mwpStream = pNew;
    }
    ReleaseLock(mnLockFd);
    mnLockFd = std::exchange(newLockFd, -1);

    const int dirFd = ::open(original.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dirFd >= 0 && !InjectedFault(ReplaceStep::SyncFolder, 0) && DvFileOps::Fsync(dirFd) == 0;
    if (dirFd >= 0)
        ::close(dirFd);
    return synced ? ReplaceOutcome::Done : ReplaceOutcome::FolderNotSynced;
}

Status BlockFile::CipherPass(const BlowFish::Context* pFrom, std::unique_ptr<BlowFish::Context> pTo,
                             const DirBlock& firstAfter)
{
    auto s = LockStream();
    if (!s)
        return meStatus = DvStreamE::Failure;
    // Every chain is checked before anything is written, so a damaged file
    // is refused as it is. Reading the chains has the blocks a stream kept
    // at its flushes written: they are converted as the flushes left them.
    std::vector<bool> inChain(std::size_t(GetBlockCount()) + 1, false);
    for (const auto& b : mDirBlocks) {
        for (const auto& e : b->aEntries) {
            if (!e.IsUsed())
                continue;
            const auto chain = CollectChain(e.nFirstBlock);
            if (chain.empty())
                return meStatus = DvStreamE::Failure;
            for (const std::uint32_t n : chain)
                inChain[n] = true;
        }
    }

    Status result = DvStreamE::Success;
    if (mbOwnsStream && !mstrName.empty() && (mpOverlay || dynamic_cast<ShFStream*>(s.get()))) {
        // The file on disk is either the old one or the new one, never a mix.
        switch (ReplaceFileConverted(*s, inChain, pFrom, pTo.get(), firstAfter)) {
        case ReplaceOutcome::Done:
            break;
        case ReplaceOutcome::NotReplaced:
            return DvStreamE::Failure; // the original and this object are unchanged
        case ReplaceOutcome::OriginalDamaged:
            return meStatus = DvStreamE::Failure; // as any failed block read
        case ReplaceOutcome::FolderNotSynced:
            result = DvStreamE::Failure;
            break;
        }
    } else {
        // A caller's stream cannot be replaced: every block is converted
        // before the first one is written back.
        std::vector<std::uint32_t> numbers;
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t n = 1; n < inChain.size(); ++n) {
            if (n != 1 && !inChain[n])
                continue;
            numbers.push_back(n);
            bytes.resize(bytes.size() + kBlockSize);
            if (!ConvertBlock(*s, n, inChain, pFrom, pTo.get(), firstAfter, bytes.data() + bytes.size() - kBlockSize))
                return meStatus = DvStreamE::Failure;
        }
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            s->seekp(static_cast<std::streamoff>(BlockOffset(numbers[i])));
            s->write(reinterpret_cast<const char*>(bytes.data() + i * kBlockSize), kBlockSize);
        }
        s->flush();
        if (s->fail())
            return meStatus = DvStreamE::Failure;
    }

    // The file holds the new form: the directory, the cipher and the blocks
    // read ahead follow it.
    DropReadAhead();
    DirBlock& first = *mDirBlocks.front();
    first.nFlags = firstAfter.nFlags;
    std::memcpy(first.aPasswordDigest, firstAfter.aPasswordDigest, kDigestSize);
    std::memcpy(first.szMarker, kMarker, kMarkerSize);
    mpCipher = std::move(pTo);
    mbDirDirty = true;
    mbModified = true;
    if (result != DvStreamE::Success)
        meStatus = result;
    return result;
}

Status BlockFile::Encrypt(const std::string& strPassword)
{
    const bool bEnciphered = IsEncrypted();
    if (meStatus != DvStreamE::Success)
        return meStatus;
    if (mbReadOnly)
        return meStatus = DvStreamE::Failure;
    if (bEnciphered && !mpCipher)
        return meStatus = DvStreamE::PasswordNeeded;
    if (mDirBlocks.empty())
        return DvStreamE::Failure; // nothing to protect; the file stays usable
    // An enciphered file is deciphered with the old password and enciphered
    // with the new one in the same pass, so it is never left unprotected.
    DirBlock firstAfter = *mDirBlocks.front();
    firstAfter.nFlags = std::uint16_t(firstAfter.nFlags | 1U);
    BlockDigest::Raw(strPassword.data(), strPassword.size(), firstAfter.aPasswordDigest);
    auto pTo = std::make_unique<BlowFish::Context>(reinterpret_cast<const unsigned char*>(strPassword.data()),
                                                   strPassword.size());
    return CipherPass(bEnciphered ? mpCipher.get() : nullptr, std::move(pTo), firstAfter);
}

Status BlockFile::Decrypt()
{
    if (!IsEncrypted() || meStatus != DvStreamE::Success)
        return meStatus;
    if (mbReadOnly)
        return meStatus = DvStreamE::Failure;
    if (!mpCipher)
        return meStatus = DvStreamE::PasswordNeeded;
    DirBlock firstAfter = *mDirBlocks.front();
    firstAfter.nFlags = std::uint16_t(firstAfter.nFlags & ~1U);
    std::memset(firstAfter.aPasswordDigest, 0, kDigestSize);
    return CipherPass(mpCipher.get(), nullptr, firstAfter);
}
