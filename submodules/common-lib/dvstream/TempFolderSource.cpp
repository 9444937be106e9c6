/*
 * Keeps the streams of a compound file as ordinary files in a private folder while they are worked
 * on, and copies them back into the compound file later. Open pairs the file with the folder; a
 * stream is extracted the first time it is asked for, and from then on its folder file takes
 * precedence over the entry. Sets of deleted, unchanged and temporary names, with a modified flag,
 * decide what a write-back touches. Output streams write to a pending file that is renamed into
 * place at a flush or at their end, so they must be flushed or destroyed before a write-back can
 * see their bytes. Close writes back, syncs, and only then removes the folder.
 */
#include "dvstream/TempFolderSource.h"
#include "utl/FileOps.h"

#include "dvstream/BinaryIO.h"
#include "dvstream/BlockDigest.h"
#include "dvstream/EntryStream.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/SavingFiles.h"

#include <boost/iostreams/device/mapped_file.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/locale/encoding.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Bytes moved per step by the copy loops; a FolderStreamBuffer holds six times this, 61440 bytes,
// before it writes to its pending file.
constexpr std::size_t kCopyChunk = 10240;
// Longest folder path accepted, in bytes and without the terminating zero: FolderPath refuses a
// path of 4096 bytes, and StreamExists applies the same limit.
constexpr std::size_t kMaxPath = 4095;

// Resolves links and relative parts. An empty result means that the path could not be resolved,
// for instance because nothing exists there, and callers then keep the path they had.
std::string Canonical(const std::string& strPath)
{
    std::error_code ec;
    const auto p = fs::canonical(strPath, ec);
    return ec ? std::string() : p.string();
}

// The comparison ignores case, so a marker file in any spelling stays out of the compound file at
// write-back.
bool IsMarker(const std::string& strName)
{
    return DvStdString::CompareNoCase(strName, CompoundFileStreamSource::kMarkerName) == 0;
}

// The errno of the last folder stream of this thread that could not be
// written, 0 for none.
thread_local int tlsWriteFailure = 0;

// A file that a folder stream writes beside the stream's own file
// ("<name>.saving-<pid>-<hex>"): never a stream of the folder.
bool IsPendingFile(const std::string& strEntry)
{
    // The last tag is taken, so a stream whose own name contains the tag is still split correctly:
    // for "a.saving-1.saving-12-ff" the part before the tag is "a.saving-1". A tag at position 0
    // has no stream name before it and does not count.
    const std::size_t tag = strEntry.rfind(".saving-");
    return tag != std::string::npos && tag > 0 && DvSavingFiles::ParseOwner(strEntry, strEntry.substr(0, tag)) != 0;
}

// Regular (non-folder) entries of the folder, by file name, without the
// files of writes in progress.
std::vector<std::string> FolderFiles(const std::string& strFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(strFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that an entry whose type cannot be read does not end the loop
        // through ec.
        std::error_code ec2;
        if (!it->is_directory(ec2) && !IsPendingFile(it->path().filename().string()))
            names.push_back(it->path().filename().string());
    }
    // The names come in directory order, which is unspecified; a caller that needs a stable order
    // has to sort them.
    return names;
}

// Three answers instead of two, so that Open does not mistake a folder it cannot look at for a
// missing one.
enum class Presence
{
    Present, // something, of any kind, is under the name
    Absent,  // nothing is: the name or a folder on its way is missing
    Unknown, // the system could not tell (a folder on the way may not be searched)
};

// Looks at the name itself and does not follow a link, so a link that points nowhere still counts
// as Present.
Presence PresenceOf(const std::string& strPath)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(strPath, ec);
    // The type is tested before ec because a missing name can set ec as well; the other order
    // would turn Absent into Unknown.
    if (st.type() == fs::file_type::not_found)
        return Presence::Absent;
    return ec ? Presence::Unknown : Presence::Present;
}

// A folder that this user owns, that is really a folder (not a link to one)
// and that nobody else can write to.
bool IsPrivateFolder(const std::string& strFolder)
{
    std::string path = strFolder;
    // With a slash at the end, lstat would follow a link and report the folder behind it, and the
    // test for a real folder would be pointless. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // Mode 0700 or 0755 passes; 0770 fails on the group write bit and 0777 on both bits.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The output of a folder stream. The bytes go to a fresh file beside the
// stream's file, which replaces it (synced, then renamed over it) at each
// flush and when the stream ends: the stream's file holds its previous or its
// new content, never a part of either. Bytes written after a flush go to a
// fresh copy again. A failed write, sync or rename leaves the stream's file
// as it was; its errno is kept, here and in *pFailure.
class FolderStreamBuffer : public std::streambuf
{
public:
    FolderStreamBuffer(std::string strTarget, std::shared_ptr<int> pFailure)
        : mstrTarget(std::move(strTarget)), mpFailure(std::move(pFailure)), mBytes(kCopyChunk * 6)
    {
        // The pending file starts empty and already counts as a change, so a stream that is closed
        // without a single write still leaves an empty file under its name. If opening fails, no
        // put area is set and the first byte goes to overflow, which refuses it.
        if (OpenPending(false))
            setp(mBytes.data(), mBytes.data() + mBytes.size());
    }
    ~FolderStreamBuffer() override
    {
        // An error or Abandon leaves miError set, and then the pending file is only removed. A
        // destructor can report nothing, so a failure of this last Replace shows only in the kept
        // errno; a caller that needs the result must flush first.
        if (miError == 0)
            Replace();
        DropPending();
    }
    FolderStreamBuffer(const FolderStreamBuffer&) = delete;
    FolderStreamBuffer& operator=(const FolderStreamBuffer&) = delete;

    bool IsOpen() const { return miError == 0; }
    // The pending content goes; the stream's file stays as it is.
    void Abandon()
    {
        // Set directly and not through Fail, so an abandoned stream is not recorded as a write
        // failure of the thread or the source.
        miError = ECANCELED;
        setp(nullptr, nullptr);
    }

protected:
    int_type overflow(int_type c) override
    {
        // After a flush there is no pending file. It is opened again, with the content so far,
        // only when bytes have to go out or the position moves, so a flush with nothing after it
        // costs no copy.
        if (!WriteOut() || (mFd < 0 && !OpenPending(true)))
            return traits_type::eof();
        setp(mBytes.data(), mBytes.data() + mBytes.size());
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // Called with eof, overflow only empties the buffer; not_eof turns that into a value that
        // does not read as failure.
        return traits_type::not_eof(c);
    }
    // Each flush with changes costs a sync and a rename, and the next write after it a copy of the
    // whole file, so frequent flushing of a large stream is expensive.
    int sync() override { return Replace() ? 0 : -1; }
    pos_type seekoff(off_type nOffset, std::ios_base::seekdir eDir, std::ios_base::openmode eMode) override
    {
        if (!(eMode & std::ios_base::out))
            return pos_type(off_type(-1));
        // With mnBase 61440 and 100 bytes in the buffer, the position is 61540.
        const std::uint64_t nHere = mnBase + static_cast<std::uint64_t>(pptr() - pbase());
        if (eDir == std::ios_base::cur && nOffset == 0)
            return pos_type(static_cast<off_type>(nHere)); // tellp
        // The buffer holds one unbroken run of bytes starting at mnBase, so it has to be written
        // out before the position moves. This also brings mnSize up to date for a seek from the
        // end.
        if (!WriteOut() || (mFd < 0 && !OpenPending(true)))
            return pos_type(off_type(-1));
        const std::int64_t nFrom = eDir == std::ios_base::beg   ? 0
                                   : eDir == std::ios_base::cur ? static_cast<std::int64_t>(nHere)
                                                                : static_cast<std::int64_t>(mnSize);
        // A target before the start is refused: from position 3, an offset of -5 fails and -3
        // leads to 0. A target beyond the end is accepted, and mnSize grows only once bytes are
        // written there.
        if (nOffset < -nFrom)
            return pos_type(off_type(-1));
        mnBase = static_cast<std::uint64_t>(nFrom + nOffset);
        setp(mBytes.data(), mBytes.data() + mBytes.size());
        return pos_type(static_cast<off_type>(mnBase));
    }
    pos_type seekpos(pos_type nPos, std::ios_base::openmode eMode) override
    {
        return seekoff(off_type(nPos), std::ios_base::beg, eMode);
    }

private:
    bool Fail()
    {
        // miError must not stay 0 after a failure, since 0 means usable; EIO stands in when errno
        // holds nothing. Nothing resets it, so the first failure ends all further writing by this
        // stream.
        miError = errno != 0 ? errno : EIO;
        if (mpFailure)
            *mpFailure = miError;
        tlsWriteFailure = miError;
        // Without a put area the next byte goes to overflow, where WriteOut sees miError and
        // refuses it.
        setp(nullptr, nullptr);
        return false;
    }

    // A fresh file beside the stream's file; bCopy: with the stream's
    // content so far (bytes written after a flush).
    bool OpenPending(bool bCopy)
    {
        const fs::path target(mstrTarget);
        // The pending file is created in the target's own folder, because a rename replaces a file
        // in one step only within one file system.
        mFd = DvSavingFiles::Create(target.parent_path().string(), target.filename().string(), mstrPending);
        if (mFd < 0)
            return Fail();
        mbChanged = true;
        if (!bCopy)
            return true;
        // O_NOFOLLOW makes the copy fail when a link has been put under the stream's name, instead
        // of reading whatever the link points to.
        const int in = ::open(mstrTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return Fail();
        std::vector<char> chunk(kCopyChunk);
        int error = 0;
        for (;;) {
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break;
            if (n < 0 || !DvFileOps::WriteAll(mFd, chunk.data(), static_cast<std::size_t>(n))) {
                error = errno;
                break;
            }
        }
        ::close(in);
        if (error == 0)
            return true;
        // The error was saved before close, which may change errno, and is put back here because
        // Fail reads errno.
        errno = error;
        return Fail();
    }

    // The buffered bytes into the pending file.
    bool WriteOut()
    {
        if (miError != 0)
            return false;
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        if (n == 0)
            return true;
        if (mFd < 0 && !OpenPending(true))
            return false;
        // Written at an explicit position: the copy in OpenPending leaves the descriptor's own
        // offset at the end, and a seek changes mnBase alone.
        if (!DvFileOps::WriteAllAt(mFd, pbase(), n, mnBase))
            return Fail();
        mnBase += n;
        // After 100 bytes, a seek to 10 and 5 more bytes, mnBase is 15 while mnSize stays 100.
        mnSize = std::max(mnSize, mnBase);
        setp(mBytes.data(), mBytes.data() + mBytes.size());
        return true;
    }

    // The pending file, complete and on disk, over the stream's file.
    bool Replace()
    {
        if (!WriteOut())
            return false;
        // Nothing has been opened since the last replacement, so there is no descriptor to sync
        // and a repeated flush succeeds without work.
        if (!mbChanged)
            return true;
        // The sync has to come before the rename: otherwise a crash could leave the stream's name
        // on a file whose bytes never reached the disk.
        if (DvFileOps::Fsync(mFd) != 0 || DvFileOps::Rename(mstrPending.c_str(), mstrTarget.c_str()) != 0)
            return Fail();
        ::close(mFd);
        // The pending name is now the stream's file. Forgetting both descriptor and name keeps
        // DropPending from closing or deleting anything, and makes the next write start a fresh
        // copy.
        mFd = -1;
        mstrPending.clear();
        mbChanged = false;
        return true;
    }

    // After a successful Replace there is nothing left to do; otherwise this closes and deletes
    // the file that did not make it into place.
    void DropPending()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
        if (!mstrPending.empty())
            DvFileOps::Unlink(mstrPending.c_str());
        mstrPending.clear();
    }

    std::string mstrTarget;
    std::string mstrPending;
    std::shared_ptr<int> mpFailure;
    std::vector<char> mBytes;
    // -1 between a replacement and the next write, and after a pending file could not be created.
    int mFd = -1;
    // 0 while the stream is usable, otherwise the errno of the first failure, or ECANCELED after
    // Abandon.
    int miError = 0;
    // A pending file has been opened and has not yet replaced the stream's file.
    bool mbChanged = false;
    std::uint64_t mnBase = 0; // file position of the first buffered byte
    std::uint64_t mnSize = 0; // bytes the stream holds
};

// An ostream that owns its buffer. On destruction the buffer makes the final replacement, so
// letting the stream go out of scope publishes its content unless Abandon was called.
class FolderOStream : public std::ostream
{
public:
    FolderOStream(const std::string& strTarget, std::shared_ptr<int> pFailure)
        : std::ostream(nullptr), mBuffer(strTarget, std::move(pFailure))
    {
        // The base class is built before mBuffer exists and so starts with a null buffer and
        // badbit set; rdbuf attaches the real one and clears the state.
        rdbuf(&mBuffer);
        if (!mBuffer.IsOpen())
            setstate(std::ios_base::badbit);
    }
    // Replaces the stream's file now; false when it could not be.
    bool Finish()
    {
        // A failed sync in the buffer sets badbit here, and a stream that was already bad is not
        // flushed, so good() covers earlier write errors too.
        flush();
        return good();
    }
    void Abandon()
    {
        mBuffer.Abandon();
        setstate(std::ios_base::badbit);
    }

private:
    FolderStreamBuffer mBuffer;
};

// Opens the path only to sync it. For a folder, pass O_DIRECTORY: syncing the folder is what makes
// a rename inside it survive a crash.
bool FsyncPath(const std::string& strPath, int nFlags)
{
    const int fd = ::open(strPath.c_str(), nFlags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = DvFileOps::Fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

CompoundFileStreamSource::CompoundFileStreamSource(const std::string& strCompoundFileName,
                                                   const std::string& strDirectoryName)
    : mszCompoundFileName(strCompoundFileName), mszDirectoryName(strDirectoryName)
{}

CompoundFileStreamSource::~CompoundFileStreamSource() = default;

// The value stays until ForgetThreadWriteFailure or a later failure, even if other streams succeed
// in between, so forget it before the work whose result you want to check.
int CompoundFileStreamSource::GetThreadWriteFailure()
{
    return tlsWriteFailure;
}

void CompoundFileStreamSource::ForgetThreadWriteFailure()
{
    tlsWriteFailure = 0;
}

std::string CompoundFileStreamSource::GetTempFolderName(const std::string& strBaseFolder,
                                                        const std::string& strProjectPath)
{
    // The name is derived from the project path alone, so the folder of a project can be found
    // again later, which opening in a mode other than Create relies on.
    const std::string name = "_KF_" + BlockDigest::Hex(strProjectPath);
    if (strBaseFolder.empty())
        return name;
    return strBaseFolder.back() == '/' ? strBaseFolder + name : strBaseFolder + "/" + name;
}

std::string CompoundFileStreamSource::ToString(Error eError)
{
    switch (eError) {
    case NoError:
        return "No error";
    case TempDirExists:
        return "Temp directory already exists";
    case CouldNotCreateTempDir:
        return "Could not create temp directory";
    case CouldNotOpenCompoundFile:
        return "Could not open compound file";
    case CompoundFileCorrupt:
        return "Compound file is corrupt";
    case TempDirDoesNotExist:
        return "Temp directory does not exist";
    case CouldNotDeleteTempDir:
        return "Could not delete temp directory";
    case FileSystemError:
        return "File system error";
    }
    // Reached only by a value outside the enumeration. Since the switch has no default, a compiler
    // can warn when a new error gets no text.
    DV_PRECONDITION_MSG(false, "a known CompoundFileStreamSource::Error");
    return std::string();
}

// Looks for the marker that DeleteDirectory leaves behind when a folder could not be removed. It
// needs no open source, and the folder may be given with or without a slash at the end.
bool CompoundFileStreamSource::PreviousDeleteOfTempDirUnsuccessfull(const std::string& strFolder)
{
    const std::string marker =
        (!strFolder.empty() && strFolder.back() == '/') ? strFolder + kMarkerName : strFolder + "/" + kMarkerName;
    std::error_code ec;
    return fs::exists(fs::symlink_status(marker, ec));
}

std::string CompoundFileStreamSource::FolderPath(const std::string& strName) const
{
    // Refuses names that would lead out of the folder or name the folder itself. A zero byte would
    // cut the path short in system calls. An empty result means refused, and callers must test for
    // it before touching the file system.
    if (strName.empty() || strName == "." || strName == ".." || strName.find('/') != std::string::npos ||
        strName.find('\0') != std::string::npos)
        return std::string();
    // No separator is added, so mszDirectoryName has to end with a slash; Open sees to that once
    // the folder can be resolved.
    std::string path = mszDirectoryName + strName;
    if (path.size() > kMaxPath)
        return std::string();
    return path;
}

bool CompoundFileStreamSource::FolderFileExists(const std::string& strName) const
{
    const std::string path = FolderPath(strName);
    std::error_code ec;
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

CompoundFileStreamSource::Error CompoundFileStreamSource::Open(OpenMode eMode, bool bReadOnly)
{
    // Methods call one another while they hold this lock, as DeleteSource does with StreamExists,
    // so the mutex must allow the same thread to lock it again.
    SourceLock lock(GetMutex());
    mbReadOnly = bReadOnly;
    Error result = NoError;
    const DvStreamE::OpenMode fileMode = bReadOnly ? DvStreamE::ReadOnly : DvStreamE::ReadWrite;
    std::string folder = mszDirectoryName;
    // The checks below and mkdir work on the bare name; with a slash at the end, a link to a
    // folder would be looked through.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    try {
        // Any mode but Create takes up an existing folder, so the folder must be there and belong
        // to this user alone. Create insists on the opposite and makes the folder itself.
        if (eMode != Create) {
            if (mCompoundFile.Open(mszCompoundFileName, fileMode) != DvStreamE::Success) {
                result = CouldNotOpenCompoundFile;
            } else if (const Presence presence = PresenceOf(folder); presence == Presence::Unknown) {
                result = FileSystemError;
            } else if (presence == Presence::Absent) {
                result = TempDirDoesNotExist;
            } else if (!IsPrivateFolder(folder)) {
                result = FileSystemError; // somebody else's folder is not taken up
            }
        } else {
            if (const Presence presence = PresenceOf(folder); presence == Presence::Unknown) {
                result = FileSystemError;
            } else if (presence == Presence::Present) {
                result = TempDirExists;
            } else if (::mkdir(folder.c_str(), 0700) != 0) {
                // Exclusive creation: a folder made meanwhile by anybody else is refused.
                result = errno == EEXIST ? TempDirExists : FileSystemError;
            } else if (mCompoundFile.Open(mszCompoundFileName, fileMode) != DvStreamE::Success) {
                result = CouldNotOpenCompoundFile;
            }
        }
    } catch (const std::exception&) {
        result = FileSystemError;
    }

    // The records are reset only on success, and the mode kept is either Create or Recover,
    // whichever other value was passed.
    if (result == NoError) {
        mbModified = false;
        mpDeletedStreams.clear();
        mpUnchangedStreams.clear();
        meOpenMode = eMode == Create ? Create : Recover;
    }
    // Runs after the folder exists, since a missing path cannot be resolved. "/tmp/x" becomes
    // "/tmp/x/", the form that FolderPath needs, and a root folder does not get a second slash.
    if (const std::string canonical = Canonical(folder); !canonical.empty())
        mszDirectoryName = canonical.back() == '/' ? canonical : canonical + "/";
    if (const std::string canonical = Canonical(mszCompoundFileName); !canonical.empty())
        mszCompoundFileName = canonical;
    return result;
}

bool CompoundFileStreamSource::ExtractFile(const std::string& strName) const
{
    // Extraction leaves the compound file's content alone and opens the entry with "rb", but the
    // call that opens it is not const, while the const method ExtractAllFiles gets here.
    auto& cf = const_cast<CompoundFile&>(mCompoundFile);
    if (cf.GetStatus() != DvStreamE::Success)
        return false;
    try {
        std::string fileName = strName;
        // Entry names of version 1 files are in a legacy encoding. Only the folder file gets the
        // UTF-8 name; the entry is still looked up by the name passed in. Characters that cannot
        // be converted are dropped.
        if (cf.GetBlockFile()->GetVersion() == 1)
            fileName = boost::locale::conv::to_utf<char>(strName, GetLegacyStreamEncoding(), boost::locale::conv::skip);
        const std::string path = FolderPath(fileName);
        if (path.empty())
            return false;
        auto entry = cf.GetIOStream(strName, "rb");
        if (!entry)
            return false;
        // Written beside and renamed into place: a copy that fails part-way
        // leaves no folder file, and the stream is read from the compound file.
        FolderOStream out(path, mpWriteFailure);
        std::vector<char> buffer(kCopyChunk);
        for (;;) {
            entry->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // A short read marks the end: 25000 bytes arrive as 10240, 10240 and 4520. An entry of
            // exactly 10240 bytes takes a second read that gives 0.
            const std::streamsize n = entry->gcount();
            out.write(buffer.data(), n);
            if (n < static_cast<std::streamsize>(buffer.size()))
                break;
        }
        // The last short read sets failbit and eofbit in the normal case, so only badbit tells a
        // real read error. Without Abandon, the destructor of out would put the partial copy into
        // place.
        if (entry->bad()) {
            out.Abandon();
            return false;
        }
        return out.Finish();
    } catch (const std::exception&) {
        return false;
    }
}

bool CompoundFileStreamSource::ExtractAllFiles() const
{
    const auto names = GetFileNames();
    // Stops at the first stream that fails; files extracted before it stay in the folder. With no
    // streams the result is true.
    for (const auto& name : *names)
        if (!ExtractFile(name))
            return false;
    return true;
}

bool CompoundFileStreamSource::StreamExists(const std::string& strName) const
{
    SourceLock lock(GetMutex());
    if (mszDirectoryName.size() + strName.size() >= kMaxPath + 1)
        return false;
    // The folder is asked before the set of deleted names, which only hides the entry that stays
    // in the compound file until the next write-back.
    if (FolderFileExists(strName))
        return true;
    if (!mpDeletedStreams.count(strName) && mCompoundFile.GetStatus() == DvStreamE::Success)
        return mCompoundFile.Exists(strName);
    return false;
}

std::unique_ptr<std::istream> CompoundFileStreamSource::GetIStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    const std::string path = FolderPath(strName);
    if (path.empty())
        return nullptr;
    if (!FolderFileExists(strName) && !mpDeletedStreams.count(strName)) {
        // ExtractFile may record a write failure in both places. Both are put back if the entry
        // can be read directly, since the caller then gets the stream and none of its data was
        // lost.
        const int iFailure = tlsWriteFailure;
        const int iSourceFailure = *mpWriteFailure;
        if (ExtractFile(strName)) {
            // The folder file equals the entry, so a write-back can skip it until the stream is
            // handed out for writing.
            mpUnchangedStreams.insert(strName);
        } else if (mCompoundFile.GetStatus() == DvStreamE::Success && mCompoundFile.Exists(strName)) {
            // A folder that cannot take the copy (a full disk): the stream is
            // read from the compound file itself.
            if (auto entry = mCompoundFile.GetIOStream(strName, "rb")) {
                tlsWriteFailure = iFailure;
                *mpWriteFailure = iSourceFailure;
                return entry;
            }
        }
    }
    // Also the way out for a deleted stream, which is not extracted again.
    if (!FolderFileExists(strName))
        return nullptr;
    try {
        boost::iostreams::mapped_file_source map(path);
        if (map.is_open()) {
            auto s = std::make_unique<boost::iostreams::stream<boost::iostreams::mapped_file_source>>(map);
            if (!s->fail())
                return s;
        }
    } catch (const std::exception&) {
        // An empty file cannot be mapped: read it as an ordinary file.
    }
    auto s = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!s->is_open() || s->fail())
        return nullptr;
    return s;
}

std::unique_ptr<std::ostream> CompoundFileStreamSource::GetOStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    // The name now stands for new content: it has to be written back, it is no longer temporary,
    // and an earlier deletion is undone. The folder keeps the old content until the returned
    // stream is flushed or destroyed.
    mpUnchangedStreams.erase(strName);
    mpTempStreams.erase(strName);
    mpDeletedStreams.erase(strName);
    const std::string path = FolderPath(strName);
    if (path.empty())
        return nullptr;
    // The stream's file is replaced only by a complete new content.
    auto s = std::make_unique<FolderOStream>(path, mpWriteFailure);
    if (s->fail())
        return nullptr;
    mbModified = true;
    return s;
}

std::unique_ptr<std::iostream> CompoundFileStreamSource::GetIOStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    // Unlike GetOStream, this does not bring a deleted stream back, as there is no content left to
    // edit.
    if (mpDeletedStreams.count(strName))
        return nullptr;
    mpUnchangedStreams.erase(strName);
    mpTempStreams.erase(strName);
    const std::string path = FolderPath(strName);
    if (path.empty())
        return nullptr;
    // ExtractFile does not mark the stream unchanged, so it counts as changed from here on,
    // whether or not the caller writes. The extraction must come first, because the open below
    // does not create a file.
    if (!FolderFileExists(strName))
        ExtractFile(strName);
    if (!FolderFileExists(strName))
        return nullptr;
    // This stream edits the folder file in place, without a pending file, so its writes are not
    // all-or-nothing as those of GetOStream are.
    auto s = std::make_unique<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!s->is_open() || s->fail())
        return nullptr;
    mbModified = true;
    return s;
}

std::unique_ptr<std::ostream> CompoundFileStreamSource::GetTempOStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    const bool modified = mbModified;
    auto s = GetOStream(strName);
    if (s)
        mpTempStreams.insert(strName);
    // GetOStream clears the temporary mark and sets the modified flag, so the mark is added after
    // it and the flag restored. Temporary streams are left out of a write-back of changes and do
    // not cause one on Close.
    mbModified = modified;
    return s;
}

std::unique_ptr<std::iostream> CompoundFileStreamSource::GetTempIOStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    const bool modified = mbModified;
    auto s = GetIOStream(strName);
    if (s)
        mpTempStreams.insert(strName);
    // Same order as in GetTempOStream, for the same reason.
    mbModified = modified;
    return s;
}

// The folder file's size wins over the entry's, which may be out of date. 0 can mean an empty
// stream, a deleted one or none at all; use StreamExists to tell them apart.
std::uint64_t CompoundFileStreamSource::GetStreamSize(const std::string& strName) const
{
    SourceLock lock(GetMutex());
    if (mpDeletedStreams.count(strName))
        return 0;
    if (FolderFileExists(strName)) {
        std::error_code ec;
        const auto size = fs::file_size(FolderPath(strName), ec);
        return ec ? 0 : size;
    }
    std::uint32_t pos = 0;
    for (const DirEntry* e = mCompoundFile.GetFirstDirEntry(pos); e; e = mCompoundFile.GetNextDirEntry(pos))
        if (DvStdString::CompareNoCase(e->szName, strName) == 0)
            return e->nSize;
    return 0;
}

// Joins folder files and entries, less the deleted names; the set merges a stream that is in both.
// A new set is built each time, so a set returned earlier is not refilled, but DeleteSource does
// erase from the latest one.
void CompoundFileStreamSource::BuildCurrentFileSet() const
{
    auto names = std::make_shared<std::set<std::string>>();
    for (const auto& name : FolderFiles(mszDirectoryName))
        if (!mpDeletedStreams.count(name))
            names->insert(name);
    SourceLock lock(GetMutex());
    if (mCompoundFile.GetStatus() == DvStreamE::Success) {
        std::uint32_t pos = 0;
        for (const char* n = mCompoundFile.GetFirstDirName(pos); n; n = mCompoundFile.GetNextDirName(pos))
            if (!mpDeletedStreams.count(n))
                names->insert(n);
    }
    mpCurrentFileSet = names;
}

std::shared_ptr<std::set<std::string>> CompoundFileStreamSource::GetFileNames() const
{
    SourceLock lock(GetMutex());
    BuildCurrentFileSet();
    return mpCurrentFileSet;
}

// --- write-back, save-as, compaction, closing -------------------------------------

void CompoundFileStreamSource::DeleteSource(const std::string& strName)
{
    SourceLock lock(GetMutex());
    if (!StreamExists(strName))
        return;
    if (const std::string path = FolderPath(strName); !path.empty()) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    // The entry itself stays in the compound file for now; CopyToBlockFile removes it when changes
    // are written back.
    mpDeletedStreams.insert(strName);
    if (mpCurrentFileSet)
        mpCurrentFileSet->erase(strName);
    mbModified = true;
}

// Copies one stream into an entry opened with "wb". A failure on the compound file's side gives
// CompoundFileCorrupt, one on the input's side FileSystemError.
CompoundFileStreamSource::Error CompoundFileStreamSource::CopyToBlockFile(CompoundFile& rFile, std::istream& rInput,
                                                                          const std::string& strName)
{
    auto entry = rFile.GetIOStream(strName, "wb");
    if (!entry)
        return CompoundFileCorrupt;
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        rInput.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize n = rInput.gcount();
        entry->write(buffer.data(), n);
        if (entry->bad() || entry->fail())
            return CompoundFileCorrupt;
        if (n < static_cast<std::streamsize>(buffer.size()))
            break;
    }
    entry->flush();
    if (!entry->good())
        return CompoundFileCorrupt;
    // A short read ends the loop at the end of the input and on a read error alike; badbit tells
    // the two apart.
    if (rInput.bad())
        return FileSystemError;
    return NoError;
}

CompoundFileStreamSource::Error CompoundFileStreamSource::CopyToBlockFile(bool bAll)
{
    SourceLock lock(GetMutex());
    if (mbReadOnly || mCompoundFile.GetStatus() != DvStreamE::Success)
        return CouldNotOpenCompoundFile;
    try {
        // With bAll every listed folder file but the marker is written, unchanged and temporary
        // ones included. Otherwise only deletions and changed files are applied.
        if (bAll) {
            for (const auto& name : FolderFiles(mszDirectoryName)) {
                if (IsMarker(name))
                    continue;
                std::ifstream in(mszDirectoryName + name, std::ios::binary);
                if (!in.is_open())
                    return FileSystemError;
                if (const Error e = CopyToBlockFile(mCompoundFile, in, name); e != NoError)
                    return e;
            }
        } else {
            // A stream that was created and deleted since the last write-back has no entry, hence
            // the test.
            for (const auto& name : mpDeletedStreams)
                if (mCompoundFile.Exists(name))
                    mCompoundFile.DeleteCFFile(name);
            mpDeletedStreams.clear();
            std::vector<std::string> changed;
            for (const auto& name : FolderFiles(mszDirectoryName))
                if (!mpUnchangedStreams.count(name) && !mpTempStreams.count(name) && !IsMarker(name))
                    changed.push_back(name);
            // Makes the order of writing independent of the order in which the folder lists its
            // files.
            std::sort(changed.begin(), changed.end());
            for (const auto& name : changed) {
                std::ifstream in(mszDirectoryName + name, std::ios::binary);
                if (!in.is_open())
                    return FileSystemError;
                if (const Error e = CopyToBlockFile(mCompoundFile, in, name); e != NoError)
                    return e;
                // A further write-back skips this stream until GetOStream or GetIOStream hands it
                // out again.
                mpUnchangedStreams.insert(name);
            }
        }
    } catch (const std::exception&) {
        return FileSystemError;
    }
    mCompoundFile.Flush();
    // A write that did not reach the file is not a successful write-back.
    if (mCompoundFile.GetStatus() != DvStreamE::Success)
        return CompoundFileCorrupt;
    if (!mCompoundFile.Commit())
        return FileSystemError;
    // Cleared only after the commit has succeeded, so after a failure Close still sees work to
    // write back.
    mbModified = false;
    return NoError;
}

CompoundFileStreamSource::Error CompoundFileStreamSource::SaveAs(const std::string& strPath)
{
    // No name, no file to open.
    if (strPath.empty())
        return CouldNotOpenCompoundFile;
    SourceLock lock(GetMutex());
    const auto names = GetFileNames();
    // The new file is written next to the target under a unique name and
    // renamed over it only when complete, so an existing file at the path is
    // never lost to a failed save.
    const fs::path target(strPath);
    // A bare file name has no parent path; the temporary file then goes into the current folder,
    // which is also where the rename puts the result.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Refuses to save over the open file itself. A path where nothing exists yet resolves to an
    // empty string and passes.
    if (const std::string canonical = Canonical(strPath); !canonical.empty() && canonical == GetFilePath())
        return CouldNotOpenCompoundFile;
    std::string tmp;
    const int fd = DvSavingFiles::Create(folder.string(), target.filename().string(), tmp);
    if (fd < 0)
        return CouldNotOpenCompoundFile;
    ::close(fd);
    // Set once the rename is done: from then on the temporary name no longer exists and must not
    // be unlinked.
    bool keepTmp = false;
    auto removeTmp = [&] {
        if (!keepTmp)
            DvFileOps::Unlink(tmp.c_str());
    };
    try {
        CompoundFile target_file;
        if (target_file.Open(tmp, DvStreamE::ReadWrite) != DvStreamE::Success) {
            removeTmp();
            return CouldNotOpenCompoundFile;
        }
        for (const auto& name : *names) {
            // A stream that cannot be read (a name that can be no folder
            // file among them) stops the copy.
            std::unique_ptr<std::istream> in = GetIStream(name);
            if (!in) {
                removeTmp();
                return FileSystemError;
            }
            if (const Error e = CopyToBlockFile(target_file, *in, name); e != NoError) {
                target_file.Close();
                removeTmp();
                return e;
            }
        }
        // Closed before the rename so that an error in the last writes is noticed while the old
        // file is still in place.
        if (target_file.Close() != DvStreamE::Success) {
            removeTmp();
            return CompoundFileCorrupt;
        }
        struct stat old = {};
        // An existing target hands its permission bits on to the new file: a mode of 0100644
        // masked with 07777 gives 0644. A new path keeps the mode that the temporary file was
        // created with.
        if (::stat(strPath.c_str(), &old) == 0)
            ::chmod(tmp.c_str(), old.st_mode & 07777);
        if (DvFileOps::Rename(tmp.c_str(), strPath.c_str()) != 0) {
            removeTmp();
            return FileSystemError;
        }
        keepTmp = true;
        // The result is not used: the new file is already in place, and only the durability of its
        // name depends on this sync.
        FsyncPath(folder.string(), O_RDONLY | O_DIRECTORY);
    } catch (const std::exception&) {
        removeTmp();
        return FileSystemError;
    }
    mbModified = false;
    return NoError;
}

// Estimates how many bytes the file would shrink by if it were rewritten with the pending changes:
// the blocks still needed are counted and taken from the present file size.
std::uint64_t CompoundFileStreamSource::GetUnUsedFileSpace() const
{
    SourceLock lock(GetMutex());
    auto blocksFor = [](std::uint64_t bytes) {
        // Rounds up to whole blocks: 0 bytes need none, one byte needs one, and one byte more than
        // a full payload needs two.
        return (bytes + BlockFormat::kPayloadSize - 1) / BlockFormat::kPayloadSize;
    };
    auto entrySize = [this](const std::string& name) -> const DirEntry* {
        std::uint32_t pos = 0;
        for (const DirEntry* e = mCompoundFile.GetFirstDirEntry(pos); e; e = mCompoundFile.GetNextDirEntry(pos))
            if (DvStdString::CompareNoCase(e->szName, name) == 0)
                return e;
        return nullptr;
    };
    std::int64_t E = mCompoundFile.GetNumDirEntrys();
    // D counts data blocks: the used blocks less those of the directory, which holds three entries
    // per block. With E = 7 and 20 used blocks, the directory takes (7 + 2) / 3 = 3 and D is 17.
    std::int64_t D = std::int64_t(mCompoundFile.GetNumUsedBlocks()) - (E + 2) / 3;
    for (const auto& name : mpDeletedStreams)
        if (const DirEntry* e = entrySize(name)) {
            // Continuing with E = 7 and D = 17, deleting a stream of 4 blocks gives D = 13 and E =
            // 6.
            D -= std::int64_t(blocksFor(e->nSize));
            --E;
        }
    for (const auto& name : FolderFiles(mszDirectoryName)) {
        if (mpUnchangedStreams.count(name) || mpTempStreams.count(name) || IsMarker(name))
            continue;
        std::error_code ec;
        // A changed stream adds its new size and, if it has an entry, gives back the old one; a
        // stream without an entry adds a directory entry instead.
        D += std::int64_t(blocksFor(fs::file_size(mszDirectoryName + name, ec)));
        if (const DirEntry* e = entrySize(name))
            D -= std::int64_t(blocksFor(e->nSize));
        else
            ++E;
    }
    // For E = 6 and D = 13 this is 2 + 13 = 15 blocks.
    const std::int64_t needed = ((E + 2) / 3 + D) * std::int64_t(BlockFormat::kBlockSize);
    std::error_code ec;
    const auto size = fs::file_size(mszCompoundFileName, ec);
    // The pending changes may need more room than the file has now; the answer is then 0, not a
    // negative number wrapped around.
    if (ec || needed < 0 || std::int64_t(size) <= needed)
        return 0;
    return size - std::uint64_t(needed);
}

void CompoundFileStreamSource::CompactCompoundFile()
{
    SourceLock lock(GetMutex());
    if (mCompoundFile.GetStatus() != DvStreamE::Success || mCompoundFile.IsReadOnly())
        return;
    // Kept because the file is closed and opened again below, and the compacted copy has to end up
    // under this same name.
    const std::string oldFile = mszCompoundFileName;
    const fs::path folder = fs::path(oldFile).parent_path();
    std::string tmp;
    // Gives up after the 25 names from A to Y.
    for (char letter = 'A'; letter <= 'Y' && tmp.empty(); ++letter) {
        const std::string candidate = (folder / (std::string("kaltraftmp") + letter + ".dkp")).string();
        // Reserve the name by exclusive creation; only a name that is taken
        // moves on to the next. A folder that takes no new file cannot hold
        // the copy.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            tmp = candidate;
        } else if (errno != EEXIST) {
            throw Exception(ExceptionMessage("The file could not be copied."));
        }
    }
    if (tmp.empty())
        throw Exception(ExceptionMessage("Temporary file name could not be generated."));
    // A copy that fails leaves the reserved name taken: the next compaction
    // moves on to the next letter.
    if (SaveAs(tmp) != NoError)
        throw Exception(ExceptionMessage("The file could not be copied."));
    // Must follow SaveAs: Discard deletes the folder with its changes, which by then are in the
    // copy.
    if (Close(Discard, false) != NoError)
        throw Exception(ExceptionMessage("The old file could not be closed."));
    // The compacted file replaces the old one in one step: at every moment
    // one complete file is under the old name.
    if (DvFileOps::Rename(tmp.c_str(), oldFile.c_str()) != 0) {
        mszCompoundFileName = oldFile;
        // Close has removed the folder, so the source comes back on the old file through Create,
        // which makes a new one. The exception still tells the caller that nothing was compacted.
        Open(Create, false);
        throw Exception(ExceptionMessage("The file could not be compacted."));
    }
    FsyncPath(folder.string(), O_RDONLY | O_DIRECTORY);
    mszCompoundFileName = oldFile;
    // Create again, as the folder is gone; streams are extracted anew from the compacted file.
    if (Open(Create, false) != NoError)
        throw Exception(ExceptionMessage("The compacted file could not be opened."));
}

bool CompoundFileStreamSource::DeleteDirectory()
{
    SourceLock lock(GetMutex());
    std::string folder = mszDirectoryName;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code ec;
    fs::remove_all(folder, ec);
    // A folder that is already missing is no error, so removing it twice succeeds.
    if (!ec)
        return true;
    // What could not be removed is marked, and PreviousDeleteOfTempDirUnsuccessfull finds the mark
    // later. The flush puts the marker file into place.
    if (auto marker = GetOStream(kMarkerName))
        marker->flush();
    return false;
}

CompoundFileStreamSource::Error CompoundFileStreamSource::Close(CloseMode eMode, bool bAll)
{
    SourceLock lock(GetMutex());
    // Discard, or a source without changes, goes straight to deleting the folder. When the
    // write-back fails, the method returns before anything is deleted or closed, so the work is
    // still in the folder.
    if (eMode == WriteBack && mbModified) {
        if (const Error e = CopyToBlockFile(bAll); e != NoError)
            return e;
        // The folder is the only other copy of the work: it goes only once
        // the written-back file, and its name in its folder, are on disk.
        if (const fs::path file(GetFilePath()); !file.empty()) {
            const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
            if (!FsyncPath(file.string(), O_RDONLY) || !FsyncPath(parent.string(), O_RDONLY | O_DIRECTORY))
                return CompoundFileCorrupt;
        }
    }
    if (!DeleteDirectory())
        return CouldNotDeleteTempDir;
    mbModified = false;
    // The sets describe files of the folder, so they are emptied only once it is gone.
    mpDeletedStreams.clear();
    mpUnchangedStreams.clear();
    mpTempStreams.clear();
    if (mCompoundFile.Close() == DvStreamE::Failure)
        return CompoundFileCorrupt;
    return NoError;
}
