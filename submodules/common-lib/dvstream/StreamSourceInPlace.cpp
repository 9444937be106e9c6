/*
 * Serves named streams directly out of a compound file, which is opened from a path, from a
 * caller's stream or over a byte buffer in memory. Methods that touch the compound file take the
 * shared lock first, and those that hand out writable streams also check the read-only flag set by
 * Open. The in-memory source places a boost stream over its buffer, opens the compound file on
 * that stream, and saves by flushing each layer down before the buffer is written to a file.
 */
#include "dvstream/StreamSourceInPlace.h"

#include "dvstream/EntryStream.h"
#include "utl/AtomicFileWrite.h"

#include <boost/iostreams/stream.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// --- in place --------------------------------------------------------------------

PureCompoundFileStreamSource::~PureCompoundFileStreamSource()
{
    // Nothing may leave a destructor, so an exception from closing is dropped; a caller that needs
    // the outcome calls Close itself.
    try {
        Close();
    } catch (...) {
    }
}

bool PureCompoundFileStreamSource::Open(const std::string& strPath, bool bReadOnly)
{
    SourceLock lock(GetMutex());
    // Kept apart from the compound file's own mode, because the getters, Commit and DeleteSource
    // decide by this flag.
    mbReadOnly = bReadOnly;
    return mCompoundFile.Open(strPath, bReadOnly ? DvStreamE::ReadOnly : DvStreamE::ReadWrite) == DvStreamE::Success;
}

bool PureCompoundFileStreamSource::Open(const std::shared_ptr<std::iostream>& pStream)
{
    SourceLock lock(GetMutex());
    mbReadOnly = false;
    return mCompoundFile.Open(pStream) == DvStreamE::Success;
}

bool PureCompoundFileStreamSource::Open(const std::shared_ptr<std::iostream>& pStream, bool bObserveOnly)
{
    // bObserveOnly goes to the compound file alone; the read-only checks in this class do not
    // depend on it.
    SourceLock lock(GetMutex());
    mbReadOnly = false;
    return mCompoundFile.Open(pStream, bObserveOnly) == DvStreamE::Success;
}

bool PureCompoundFileStreamSource::Close()
{
    SourceLock lock(GetMutex());
    const auto st = mCompoundFile.Close();
    // Closed is accepted too, so closing a source that has nothing open is not reported as a
    // failure.
    return st == DvStreamE::Success || st == DvStreamE::Closed;
}

bool PureCompoundFileStreamSource::Commit()
{
    SourceLock lock(GetMutex());
    // A read-only source has nothing to store, so this is true without asking the compound file.
    return mbReadOnly || mCompoundFile.Commit();
}

void PureCompoundFileStreamSource::DeleteSource(const std::string& strName)
{
    // On a read-only source the deletion is skipped, and no refusal is recorded.
    SourceLock lock(GetMutex());
    if (!mbReadOnly)
        mCompoundFile.DeleteCFFile(strName);
}

bool PureCompoundFileStreamSource::StreamExists(const std::string& strName) const
{
    SourceLock lock(GetMutex());
    return mCompoundFile.Exists(strName);
}

std::unique_ptr<std::istream> PureCompoundFileStreamSource::GetIStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    return mCompoundFile.GetIOStream(strName, "rb");
}

std::unique_ptr<std::ostream> PureCompoundFileStreamSource::GetOStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    if (mbReadOnly) {
        // Lets a caller that gets null find out, on the same thread, that the read-only mode was
        // the reason.
        NoteReadOnlyRefusal();
        return nullptr;
    }
    return mCompoundFile.GetIOStream(strName, "wb");
}

std::unique_ptr<std::iostream> PureCompoundFileStreamSource::GetIOStream(const std::string& strName)
{
    SourceLock lock(GetMutex());
    if (mbReadOnly) {
        NoteReadOnlyRefusal();
        return nullptr;
    }
    return mCompoundFile.GetIOStream(strName, "r+b");
}

std::unique_ptr<std::ostream> PureCompoundFileStreamSource::GetTempOStream(const std::string& strName)
{
    // Temporary streams are ordinary entries of the same compound file here; the lock and the
    // read-only check come from GetOStream.
    return GetOStream(strName);
}

std::unique_ptr<std::iostream> PureCompoundFileStreamSource::GetTempIOStream(const std::string& strName)
{
    return GetIOStream(strName);
}

std::shared_ptr<std::set<std::string>> PureCompoundFileStreamSource::GetFileNames() const
{
    SourceLock lock(GetMutex());
    auto names = std::make_shared<std::set<std::string>>();
    // pos is the cursor that carries the walk from one name to the next until null comes back. The
    // lock is held for the whole walk, and the names are copied into the set, so the result does
    // not depend on the compound file later.
    std::uint32_t pos = 0;
    for (const char* n = mCompoundFile.GetFirstDirName(pos); n; n = mCompoundFile.GetNextDirName(pos))
        names->insert(n);
    return names;
}

std::string PureCompoundFileStreamSource::GetStreamFileName() const
{
    return GetFilePath();
}

std::unique_ptr<DvStreamSource> PureCompoundFileStreamSource::GetStreamSource(const std::string& strPath) const
{
    auto p = std::make_unique<PureCompoundFileStreamSource>();
    p->Open(strPath, mbReadOnly);
    return p;
}

// --- vector device -----------------------------------------------------------------

std::streamsize VectorDevice::read(char* p, std::streamsize n)
{
    // The min keeps the subtraction from wrapping if the position lies past the end. With 10 bytes
    // and position 8, a read of 5 returns 2, and the next one returns -1, which is how
    // Boost.Iostreams marks the end of the data.
    const std::size_t left = mpBuffer->size() - std::min(mnPosition, mpBuffer->size());
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), left);
    if (count == 0)
        return -1;
    std::memcpy(p, mpBuffer->data() + mnPosition, count);
    mnPosition += count;
    return static_cast<std::streamsize>(count);
}

std::streamsize VectorDevice::write(const char* p, std::streamsize n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    // Grows the buffer only as far as needed and never shrinks it: with 10 bytes and position 8,
    // writing 5 makes it 13 long, replacing two bytes and adding three.
    if (mnPosition + count > mpBuffer->size())
        mpBuffer->resize(mnPosition + count);
    std::memcpy(mpBuffer->data() + mnPosition, p, count);
    mnPosition += count;
    return n;
}

std::streampos VectorDevice::seek(boost::iostreams::stream_offset nOffset, std::ios_base::seekdir eDir)
{
    boost::iostreams::stream_offset base = 0;
    if (eDir == std::ios_base::cur)
        base = static_cast<boost::iostreams::stream_offset>(mnPosition);
    else if (eDir == std::ios_base::end)
        base = static_cast<boost::iostreams::stream_offset>(mpBuffer->size());
    // The target may equal the size, which is where appending starts, but not exceed it, so a seek
    // cannot open a gap. With 10 bytes, -4 from the end gives 6, while +1 from the end throws and
    // leaves the position unchanged.
    const boost::iostreams::stream_offset target = base + nOffset;
    if (target < 0 || target > static_cast<boost::iostreams::stream_offset>(mpBuffer->size()))
        throw std::ios_base::failure("bad seek offset");
    mnPosition = static_cast<std::size_t>(target);
    return static_cast<std::streamoff>(target);
}

// --- in memory ---------------------------------------------------------------------

MemCompoundFileStreamSource::MemCompoundFileStreamSource()
{
    char text[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tmLocal = {};
    // The name stays empty if the local time cannot be had. It resolves to seconds, so two sources
    // made within the same second share a name.
    if (localtime_r(&now, &tmLocal))
        std::strftime(text, sizeof text, "In-memory-project-%y%m%d%H%M%S", &tmLocal);
    mName = text;
}

MemCompoundFileStreamSource::~MemCompoundFileStreamSource()
{
    // Closing must happen here, while this class's members still exist: they are destroyed before
    // the base destructor runs, and closing may still write through the stream into the buffer.
    try {
        Close();
    } catch (...) {
    }
}

void MemCompoundFileStreamSource::Open()
{
    SourceLock lock(GetMutex());
    // The compound file lets go of the old stream before mpStream is replaced. The buffer is not
    // cleared here. The base Open below takes the lock a second time, which works only because the
    // mutex is recursive.
    mCompoundFile.Close();
    mpStream = std::make_shared<boost::iostreams::stream<VectorDevice>>(VectorDevice(mBuffer));
    PureCompoundFileStreamSource::Open(mpStream);
}

bool MemCompoundFileStreamSource::Save(const std::string& strPath)
{
    SourceLock lock(GetMutex());
    // The directory and everything buffered must be in the byte buffer first.
    if (mCompoundFile.GetServer()) {
        // The order matters: the block file writes into the stream, the stream's own buffer then
        // empties into mBuffer, and only then is mBuffer complete. A failure in either step
        // returns before the target file is touched.
        BlockFile& bf = *mCompoundFile.GetBlockFile();
        bf.Flush(true);
        if (bf.GetStatus() != DvStreamE::Success)
            return false;
    }
    if (mpStream) {
        mpStream->flush();
        if (mpStream->fail())
            return false;
    }
    return WriteFileAtomically(strPath, mBuffer.data(), mBuffer.size());
}

// ---------------------------------------------------------------------------------

bool WriteFileAtomically(const std::string& strPath, const char* pBytes, std::size_t nSize)
{
    // The choice for new files is fixed here, so callers such as Save cannot pass another one.
    return DvAtomicFile::WriteFile(strPath, pBytes, nSize, DvAtomicFile::NewFile::OwnerOnly);
}
