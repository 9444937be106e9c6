#include "dvstream/OverlayFile.h"

#include "dvstream/ShareModeFileStream.h"
#include "utl/FileOps.h"
#include "utl/SavingFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ios>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::uint64_t kPage = 1024;
// Pages copied per write when the new file is written.
constexpr std::size_t kCommitChunk = 1024 * kPage;
// At most this many changed pages are compared with the file's before a
// commit (blocks written again as they were need no new file).
constexpr std::size_t kComparedPages = 4096;

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The folder a file of the path lies in.
std::string FolderOf(const std::string& strPath)
{
    const std::filesystem::path path(strPath);
    return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}
} // namespace

int CreateFileBeside(const std::string& strFolder, const std::string& strBase, std::string& strPath)
{
    return DvSavingFiles::Create(strFolder, strBase, strPath);
}

bool OverlayFile::FolderTakesReplacement(const std::string& strPath)
{
    return ::access(FolderOf(strPath).c_str(), W_OK | X_OK) == 0;
}

std::shared_ptr<OverlayFile> OverlayFile::Open(const std::string& strPath)
{
    std::shared_ptr<OverlayFile> p(new OverlayFile());
    p->mstrFolder = FolderOf(strPath);
    p->mnBaseFd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (p->mnBaseFd < 0)
        return nullptr;
    struct stat st = {};
    if (::fstat(p->mnBaseFd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // Changes reach the file through a new file in the same folder.
    if (!FolderTakesReplacement(strPath))
        return nullptr;
    p->mnBaseSize = p->mnSize = static_cast<std::uint64_t>(st.st_size);
    return p;
}

OverlayFile::~OverlayFile()
{
    CloseFd(mnBaseFd);
    CloseFd(mnSpillFd);
}

bool OverlayFile::ReadBase(std::uint64_t nOffset, char* p, std::size_t n) const
{
    std::size_t nFromFile = 0;
    if (nOffset < mnBaseSize)
        nFromFile = static_cast<std::size_t>(std::min<std::uint64_t>(n, mnBaseSize - nOffset));
    if (nFromFile > 0 && !DvFileOps::ReadAllAt(mnBaseFd, p, nFromFile, nOffset))
        return false;
    std::memset(p + nFromFile, 0, n - nFromFile);
    return true;
}

bool OverlayFile::ReadCurrent(std::uint64_t nOffset, char* buf, std::size_t nLength)
{
    // Pages come in runs, each run with one read: pages the spill holds in
    // consecutive slots, or pages it does not hold (the base's bytes).
    while (nLength > 0) {
        const std::uint64_t page = nOffset / kPage;
        const std::uint64_t inPage = nOffset % kPage;
        const auto it = mPages.find(page);
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPage - inPage, nLength));
        // Pages not yet written to the spill (its tail) form runs of their own.
        const bool bInTail = it != mPages.end() && it->second >= mnTailFirst;
        for (std::uint64_t next = page + 1; n < nLength; ++next) {
            const auto nextIt = mPages.find(next);
            const bool bSameRun = it == mPages.end()
                                      ? nextIt == mPages.end()
                                      : nextIt != mPages.end() && nextIt->second == it->second + (next - page) &&
                                            (nextIt->second >= mnTailFirst) == bInTail;
            if (!bSameRun)
                break;
            n += static_cast<std::size_t>(std::min<std::uint64_t>(kPage, nLength - n));
        }
        bool ok = true;
        if (bInTail)
            std::memcpy(buf, mTail.data() + (it->second - mnTailFirst) * kPage + inPage, n);
        else
            ok = it != mPages.end() ? DvFileOps::ReadAllAt(mnSpillFd, buf, n, it->second * kPage + inPage)
                                    : ReadBase(nOffset, buf, n);
        if (!ok)
            return false;
        buf += n;
        nOffset += n;
        nLength -= n;
    }
    return true;
}

std::int64_t OverlayFile::Read(std::uint64_t nOffset, char* p, std::size_t n)
{
    if (nOffset >= mnSize)
        return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, mnSize - nOffset));
    return ReadCurrent(nOffset, p, n) ? static_cast<std::int64_t>(n) : -1;
}

bool OverlayFile::EnsureSpill()
{
    if (mnSpillFd >= 0)
        return true;
    // Nameless where the file system allows it; otherwise named only until
    // it is open.
    mnSpillFd = ::open(mstrFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (mnSpillFd >= 0)
        return true;
    std::string strPath;
    mnSpillFd = CreateFileBeside(mstrFolder, "spill", strPath);
    if (mnSpillFd < 0)
        return false;
    ::unlink(strPath.c_str());
    return true;
}

bool OverlayFile::Write(std::uint64_t nOffset, const char* p, std::size_t n)
{
    if (!WriteChanges(nOffset, p, n)) {
        mbBroken = true;
        return false;
    }
    return true;
}

bool OverlayFile::WriteChanges(std::uint64_t nOffset, const char* p, std::size_t n)
{
    if (mbBroken)
        return false;
    while (n > 0) {
        const std::uint64_t page = nOffset / kPage;
        const std::uint64_t inPage = nOffset % kPage;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kPage - inPage, n));
        auto it = mPages.find(page);
        if (it != mPages.end() && it->second < mnTailFirst &&
            !DvFileOps::WriteAllAt(mnSpillFd, p, len, it->second * kPage + inPage)) {
            // The spill file cannot take the change (a full disk): the page
            // moves to memory with the bytes it holds now (those of the write
            // that did reach the spill are overwritten below).
            char buf[kPage];
            if (!DvFileOps::ReadAllAt(mnSpillFd, buf, kPage, it->second * kPage))
                return false;
            mTail.insert(mTail.end(), buf, buf + kPage);
            it->second = mnSpillPages++;
        }
        if (it != mPages.end()) {
            if (it->second >= mnTailFirst)
                std::memcpy(mTail.data() + (it->second - mnTailFirst) * kPage + inPage, p, len);
        } else {
            // A page changed for the first time starts as the current content
            // (none of which is left when the write covers the whole page),
            // at the end of the tail; a full tail goes to the spill first.
            char buf[kPage];
            if (len < kPage && !ReadCurrent(page * kPage, buf, kPage))
                return false;
            std::memcpy(buf + inPage, p, len);
            if (mTail.size() >= mnTailLimit)
                FlushTail();
            mTail.insert(mTail.end(), buf, buf + kPage);
            mPages.emplace(page, mnSpillPages++);
        }
        p += len;
        nOffset += len;
        n -= len;
        mnSize = std::max(mnSize, nOffset);
    }
    return true;
}

bool OverlayFile::Flush()
{
    if (mbBroken)
        return false;
    FlushTail();
    return true;
}

bool OverlayFile::FlushTail()
{
    if (mTail.empty())
        return true;
    if (!EnsureSpill() || !DvFileOps::WriteAllAt(mnSpillFd, mTail.data(), mTail.size(), mnTailFirst * kPage)) {
        // The pages stay in memory; the next try waits until they have
        // doubled, so that a full disk is not asked again at every page.
        mnTailLimit = 2 * mTail.size();
        return false;
    }
    mnTailFirst = mnSpillPages;
    mTail.clear();
    mnTailLimit = kTailBytes;
    return true;
}

bool OverlayFile::ChangesKeepBaseBytes()
{
    if (mnSize != mnBaseSize || mPages.size() > kComparedPages)
        return false;
    char current[kPage], base[kPage];
    for (const auto& [page, slot] : mPages) {
        const std::uint64_t offset = page * kPage;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPage, mnSize - offset));
        if (!ReadCurrent(offset, current, n) || !ReadBase(offset, base, n) || std::memcmp(current, base, n) != 0)
            return false;
    }
    return true;
}

void OverlayFile::DropChanges()
{
    mPages.clear();
    mnSpillPages = 0;
    mnTailFirst = 0;
    mTail.clear();
    mTail.shrink_to_fit();
    mnTailLimit = kTailBytes;
}

bool OverlayFile::Commit(const std::string& strPath, int& nLockFd)
{
    mnCommitErrno = 0;
    if (mbBroken)
        return false;
    if (!HasChanges() || mbHeld)
        return true;
    // Blocks written again as they were (a forced flush of the directory)
    // change nothing: the file stays as it is.
    if (ChangesKeepBaseBytes()) {
        DropChanges();
        return true;
    }
    // A failed step keeps the system's reason (ENOSPC for a full disk).
    const auto failed = [this] {
        mnCommitErrno = errno != 0 ? errno : EIO;
        return false;
    };
    struct stat st = {};
    if (::stat(strPath.c_str(), &st) != 0)
        return failed();
    std::string strTemp;
    int fd = CreateFileBeside(mstrFolder, std::filesystem::path(strPath).filename().string(), strTemp);
    if (fd < 0)
        return failed();
    int newLockFd = -1;
    auto abandon = [&] {
        failed();
        CloseFd(newLockFd);
        CloseFd(fd);
        DvFileOps::Unlink(strTemp.c_str());
        return false;
    };
    // The new file takes the original's permissions (and owner, where allowed).
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return abandon();
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only a privileged process may give the file away; it stays ours.
    }
    std::vector<char> buf(kCommitChunk);
    for (std::uint64_t offset = 0; offset < mnSize; offset += kCommitChunk) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCommitChunk, mnSize - offset));
        if (!ReadCurrent(offset, buf.data(), n) || !DvFileOps::WriteAllAt(fd, buf.data(), n, offset))
            return abandon();
    }
    if (DvFileOps::Fsync(fd) != 0)
        return abandon();
    // Locked before it takes the name, so no other writer comes in between.
    newLockFd = sopen(strTemp.c_str(), O_RDWR, 0x10, 0);
    if (newLockFd < 0)
        return abandon();
    if (DvFileOps::Rename(strTemp.c_str(), strPath.c_str()) != 0)
        return abandon();
    Adopt(fd);
    CloseFd(nLockFd);
    nLockFd = newLockFd;
    // The rename is durable once the folder is flushed; the new content is in
    // place either way, so a failure here does not undo the commit.
    const int dirFd = ::open(mstrFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        DvFileOps::Fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void OverlayFile::Adopt(int fd)
{
    CloseFd(mnBaseFd);
    mnBaseFd = fd;
    struct stat st = {};
    mnBaseSize = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : mnSize;
    mnSize = mnBaseSize;
    DropChanges();
    if (mnSpillFd >= 0 && ::ftruncate(mnSpillFd, 0) != 0) {
        // The old pages are unreachable now; the space comes back on close.
    }
}

// --- device ----------------------------------------------------------------------

std::streamsize OverlayDevice::read(char* p, std::streamsize n)
{
    const std::int64_t done = mpFile->Read(mnPosition, p, static_cast<std::size_t>(n));
    if (done < 0)
        throw std::ios_base::failure("read error");
    if (done == 0)
        return -1;
    mnPosition += static_cast<std::uint64_t>(done);
    return static_cast<std::streamsize>(done);
}

std::streamsize OverlayDevice::write(const char* p, std::streamsize n)
{
    if (!mpFile->Write(mnPosition, p, static_cast<std::size_t>(n)))
        throw std::ios_base::failure("write error");
    mnPosition += static_cast<std::uint64_t>(n);
    return n;
}

std::streampos OverlayDevice::seek(boost::iostreams::stream_offset nOffset, std::ios_base::seekdir eDir)
{
    boost::iostreams::stream_offset base = 0;
    if (eDir == std::ios_base::cur)
        base = static_cast<boost::iostreams::stream_offset>(mnPosition);
    else if (eDir == std::ios_base::end)
        base = static_cast<boost::iostreams::stream_offset>(mpFile->Size());
    const boost::iostreams::stream_offset target = base + nOffset;
    if (target < 0)
        throw std::ios_base::failure("bad seek offset");
    mnPosition = static_cast<std::uint64_t>(target);
    return static_cast<std::streamoff>(target);
}
