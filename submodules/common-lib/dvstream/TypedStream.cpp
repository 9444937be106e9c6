/*
 * Moves values between memory and a standard stream as raw bytes, and frames a group of numbered
 * sub-streams with a header that is rewritten once the group is complete. The fixed-width calls go
 * through ReadRaw or WriteRaw, which run the operation, then test the stream state and throw a
 * StreamException naming it. The directory writer reserves its header first and fills it in from
 * its destructor, so it must be destroyed while the position is at the end of the group. The
 * directory reader validates that header, then seeks on request. Both share the caller's single
 * stream position.
 */
#include "dvstream/TypedStream.h"

#include <istream>
#include <limits>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "utl/Precondition.h"

namespace
{
// Every message of this family is "{1}" with the fixed English text as its
// argument, so the text itself is never translated.
StreamException Failure(const char* szText)
{
    return StreamException(ExceptionMessage("{1}") % std::string(szText));
}

// eofbit alone is not a failure; a read that runs short sets failbit as well and is caught here.
bool StreamFailed(const std::ios& s)
{
    return (s.rdstate() & (std::ios_base::failbit | std::ios_base::badbit)) != 0;
}

// Runs one stream operation: an Exception of ours raised inside the stream
// becomes a StreamException with the operation's text.
template <class F>
void Guarded(const char* szText, F&& f)
{
    // A StreamException from a nested call keeps its own, more specific text. Exceptions outside
    // the Exception family pass through unchanged.
    try {
        f();
    } catch (const StreamException&) {
        throw;
    } catch (const Exception&) {
        throw Failure(szText);
    }
}

// Turns an element count into a byte count that is sure to fit std::streamsize. Dividing the limit
// avoids an overflow in the check itself: with a 64-bit streamsize and width 8, a count of 2^60 is
// refused, because its product 2^63 would not fit.
std::size_t VectorBytes(std::size_t nCount, std::size_t nWidth, const char* szText)
{
    if (nCount > static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max()) / nWidth)
        throw Failure(szText);
    return nCount * nWidth;
}

// Largest value a header field of the given width may hold. Stored values are 1 + a position, so
// 8-bit offsets allow a group of 254 bytes. The 64-bit limit stops at the signed maximum, because
// positions are signed.
std::uint64_t MaxOffset(StreamHelperDirectory::OffsetSize e)
{
    switch (e) {
    case StreamHelperDirectory::Offset8Bit:
        return 0xFF;
    case StreamHelperDirectory::Offset16Bit:
        return 0xFFFF;
    case StreamHelperDirectory::Offset32Bit:
        return 0xFFFFFFFFu;
    default:
        return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
}
} // namespace

StreamException::~StreamException() = default;

// Copies with the derived type kept, so a holder of an Exception pointer does not slice it. The
// caller owns the new object.
StreamException* StreamException::Clone() const
{
    return new StreamException(*this);
}

// ---- StreamReader --------------------------------------------------------------

long StreamReader::Tell() const
{
    const std::streamoff pos = mrStream.tellg();
    if (pos < 0)
        throw Failure("Tell failed.");
    return static_cast<long>(pos);
}

void StreamReader::Seek(long nPosition)
{
    if (nPosition < 0)
        throw Failure("Seek failed.");
    // seekg does nothing on a stream that already has failbit or badbit, so an earlier failure is
    // reported here too, until the caller clears the state.
    mrStream.seekg(nPosition);
    if (StreamFailed(mrStream))
        throw Failure("Seek failed.");
}

void StreamReader::ReadRaw(void* pTarget, std::size_t nBytes, const char* szOperation)
{
    Guarded(szOperation, [&] {
        if (nBytes > 0)
            mrStream.read(static_cast<char*>(pTarget), static_cast<std::streamsize>(nBytes));
    });
    // Needed besides Guarded: a standard stream normally swallows an exception from its buffer and
    // just sets badbit. The test also runs for zero bytes, so an empty read on a failed stream
    // still throws.
    if (StreamFailed(mrStream))
        throw Failure(szOperation);
}

bool StreamReader::ReadBool()
{
    std::uint8_t c = 0;
    ReadRaw(&c, 1, "ReadBool failed");
    return c != 0;
}

void StreamReader::ReadBoolVector(bool* pTarget, std::size_t nCount)
{
    // Goes through bytes because the size of bool is not fixed by the language, and because a
    // stored byte such as 2 must become true instead of being copied into a bool as it is.
    std::vector<std::uint8_t> bytes;
    Guarded("ReadBoolVector failed", [&] { bytes.resize(nCount); });
    ReadRaw(bytes.data(), nCount, "ReadBoolVector failed");
    for (std::size_t i = 0; i < nCount; ++i)
        pTarget[i] = bytes[i] != 0;
}

// Defines the single and the vector read for one value type. Bytes are not swapped, so the stored
// order is that of the host. The vector form leaves its target partly filled when the stream ends
// early.
#define DV_DEFINE_READ(Name, Type)                                                                                     \
    Type StreamReader::Read##Name()                                                                                    \
    {                                                                                                                  \
        Type value{};                                                                                                  \
        ReadRaw(&value, sizeof(Type), "Read" #Name " failed");                                                         \
        return value;                                                                                                  \
    }                                                                                                                  \
    void StreamReader::Read##Name##Vector(Type* pTarget, std::size_t nCount)                                           \
    {                                                                                                                  \
        const char* szText = "Read" #Name "Vector failed";                                                             \
        ReadRaw(pTarget, VectorBytes(nCount, sizeof(Type), szText), szText);                                           \
    }
DV_TYPED_STREAM_VALUES(DV_DEFINE_READ)
#undef DV_DEFINE_READ

std::string StreamReader::ReadStdString()
{
    // A failure in the count itself surfaces as "ReadUInt32 failed", not with the text of this
    // method.
    const std::uint32_t n = ReadUInt32();
    std::string s;
    // Sized by the bytes that are really there, never by the stored count alone.
    Guarded("ReadStdString failed", [&] { DvStreamBounds::ReadToString(s, n, mrStream); });
    if (StreamFailed(mrStream))
        throw Failure("ReadStdString failed");
    return s;
}

void StreamReader::ReadStdStringVector(std::string* pTarget, std::size_t nCount)
{
    // Strings read before a failure stay in the target. The exception of the failing element
    // passes through Guarded with its own text.
    Guarded("ReadStdStringVector failed", [&] {
        for (std::size_t i = 0; i < nCount; ++i)
            pTarget[i] = ReadStdString();
    });
}

// ---- StreamWriter --------------------------------------------------------------

long StreamWriter::Tell() const
{
    const std::streamoff pos = mrStream.tellp();
    if (pos < 0)
        throw Failure("Tell failed.");
    return static_cast<long>(pos);
}

void StreamWriter::Seek(long nPosition)
{
    if (nPosition < 0)
        throw Failure("Seek failed.");
    mrStream.seekp(nPosition);
    if (StreamFailed(mrStream))
        throw Failure("Seek failed.");
}

void StreamWriter::WriteRaw(const void* pSource, std::size_t nBytes, const char* szOperation)
{
    Guarded(szOperation, [&] {
        if (nBytes > 0)
            mrStream.write(static_cast<const char*>(pSource), static_cast<std::streamsize>(nBytes));
    });
    if (StreamFailed(mrStream))
        throw Failure(szOperation);
}

void StreamWriter::WriteBool(bool bValue)
{
    const std::uint8_t c = bValue ? 1 : 0;
    WriteRaw(&c, 1, "WriteBool failed");
}

void StreamWriter::WriteBoolVector(const bool* pSource, std::size_t nCount)
{
    std::vector<std::uint8_t> bytes;
    Guarded("WriteBoolVector failed", [&] { bytes.resize(nCount); });
    for (std::size_t i = 0; i < nCount; ++i)
        bytes[i] = pSource[i] ? 1 : 0;
    WriteRaw(bytes.data(), nCount, "WriteBoolVector failed");
}

// Mirror of the read macro: the same widths and the same host byte order, so the two lists must
// stay in step for data to round-trip.
#define DV_DEFINE_WRITE(Name, Type)                                                                                    \
    void StreamWriter::Write##Name(Type value)                                                                         \
    {                                                                                                                  \
        WriteRaw(&value, sizeof(Type), "Write" #Name " failed");                                                       \
    }                                                                                                                  \
    void StreamWriter::Write##Name##Vector(const Type* pSource, std::size_t nCount)                                    \
    {                                                                                                                  \
        const char* szText = "Write" #Name "Vector failed";                                                            \
        WriteRaw(pSource, VectorBytes(nCount, sizeof(Type), szText), szText);                                          \
    }
DV_TYPED_STREAM_VALUES(DV_DEFINE_WRITE)
#undef DV_DEFINE_WRITE

void StreamWriter::WriteStdString(const std::string& strValue)
{
    if (strValue.size() > std::numeric_limits<std::uint32_t>::max())
        throw Failure("WriteStdString failed");
    // The length prefix limits a string to what 32 bits can count. "abc" takes 7 bytes, 4 for the
    // count and 3 for the text; an empty string is the 4-byte count alone.
    WriteUInt32(static_cast<std::uint32_t>(strValue.size()));
    WriteRaw(strValue.data(), strValue.size(), "WriteStdString failed");
}

void StreamWriter::WriteStdStringVector(const std::string* pSource, std::size_t nCount)
{
    Guarded("WriteStdStringVector failed", [&] {
        for (std::size_t i = 0; i < nCount; ++i)
            WriteStdString(pSource[i]);
    });
}

// ---- offset helpers --------------------------------------------------------------

namespace StreamDirectoryWriterHelper
{
void Write8BitOffset(StreamWriter& rWriter, std::uint64_t nValue)
{
    // The bound matters because the cast keeps the low bits alone: 256 would be stored as 0, which
    // a reader takes for an absent sub-stream.
    DV_PRECONDITION(nValue <= 0xFF);
    rWriter.WriteUInt8(static_cast<std::uint8_t>(nValue));
}
void Write16BitOffset(StreamWriter& rWriter, std::uint64_t nValue)
{
    DV_PRECONDITION(nValue <= 0xFFFF);
    rWriter.WriteUInt16(static_cast<std::uint16_t>(nValue));
}
void Write32BitOffset(StreamWriter& rWriter, std::uint64_t nValue)
{
    DV_PRECONDITION(nValue <= 0xFFFFFFFFu);
    rWriter.WriteUInt32(static_cast<std::uint32_t>(nValue));
}
void Write64BitOffset(StreamWriter& rWriter, std::uint64_t nValue)
{
    DV_PRECONDITION(nValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    rWriter.WriteUInt64(nValue);
}
} // namespace StreamDirectoryWriterHelper

namespace StreamDirectoryReaderHelper
{
std::uint64_t Read8BitOffset(StreamReader& rReader)
{
    return rReader.ReadUInt8();
}
std::uint64_t Read16BitOffset(StreamReader& rReader)
{
    return rReader.ReadUInt16();
}
std::uint64_t Read32BitOffset(StreamReader& rReader)
{
    return rReader.ReadUInt32();
}
std::uint64_t Read64BitOffset(StreamReader& rReader)
{
    return rReader.ReadUInt64();
}
} // namespace StreamDirectoryReaderHelper

namespace
{
using OffsetWriter = void (*)(StreamWriter&, std::uint64_t);
using OffsetReader = std::uint64_t (*)(StreamReader&);
// Indexed by OffsetSize, whose value is also the size code in the stream. The order here, in
// kOffsetReaders and in the enum must agree.
constexpr OffsetWriter kOffsetWriters[] = {
    &StreamDirectoryWriterHelper::Write8BitOffset, &StreamDirectoryWriterHelper::Write16BitOffset,
    &StreamDirectoryWriterHelper::Write32BitOffset, &StreamDirectoryWriterHelper::Write64BitOffset};
constexpr OffsetReader kOffsetReaders[] = {
    &StreamDirectoryReaderHelper::Read8BitOffset, &StreamDirectoryReaderHelper::Read16BitOffset,
    &StreamDirectoryReaderHelper::Read32BitOffset, &StreamDirectoryReaderHelper::Read64BitOffset};
} // namespace

// ---- StreamDirectoryWriter ------------------------------------------------------

StreamDirectoryWriter::StreamDirectoryWriter(StreamWriter& rWriter, std::size_t nStreamCount,
                                             StreamHelperDirectory::OffsetSize eOffsetSize)
    : mrWriter(rWriter), mnHeaderStart(rWriter.Tell()), meOffsetSize(eOffsetSize)
{
    DV_PRECONDITION(eOffsetSize >= StreamHelperDirectory::Offset8Bit &&
                    eOffsetSize <= StreamHelperDirectory::Offset64Bit);
    DV_PRECONDITION(nStreamCount <= 254);
    // The offsets must have their final count before the header is written, since that count fixes
    // its length. Three sub-streams with 16-bit offsets take 2 + 3 * 2 + 2 = 10 bytes, and the
    // data starts right behind them.
    mOffsets.assign(nStreamCount, 0);
    // Placeholder with an end of 0, which StreamDirectoryReader refuses, so a group whose header
    // was not completed is not mistaken for an empty one.
    WriteHeader();
    mnDataStart = mrWriter.Tell();
}

// Used for both the placeholder and the final header. Both passes must produce the same number of
// bytes, or the second would overwrite data.
void StreamDirectoryWriter::WriteHeader() const
{
    const OffsetWriter write = kOffsetWriters[meOffsetSize];
    mrWriter.WriteUInt8(static_cast<std::uint8_t>(meOffsetSize));
    mrWriter.WriteUInt8(static_cast<std::uint8_t>(mOffsets.size()));
    for (const std::uint64_t n : mOffsets)
        write(mrWriter, n);
    write(mrWriter, mnEnd);
}

StreamWriter& StreamDirectoryWriter::GetStream(std::size_t nIndex)
{
    DV_PRECONDITION(nIndex < mOffsets.size());
    DV_PRECONDITION_MSG(mOffsets[nIndex] == 0, "a sub-stream is started once");
    // The added 1 keeps 0 free to mean absent. If the first sub-stream starts at the data start it
    // gets 1; after 10 bytes the next one gets 11. Starting a sub-stream implicitly ends the
    // previous one, as the same writer is returned.
    const auto nOffset = static_cast<std::uint64_t>(mrWriter.Tell() - mnDataStart) + 1;
    DV_PRECONDITION_MSG(nOffset <= MaxOffset(meOffsetSize), "the offset width holds 1 + the size of the group");
    mOffsets[nIndex] = nOffset;
    return mrWriter;
}

StreamDirectoryWriter::~StreamDirectoryWriter()
{
    try {
        // The current position is taken as the end of the group. A directory nested in a
        // sub-stream must therefore be destroyed before the outer one, and before the outer one
        // starts its next sub-stream.
        const long nPos = mrWriter.Tell();
        const auto nEnd = static_cast<std::uint64_t>(nPos - mnDataStart) + 1;
        // With 8-bit offsets, 254 data bytes give an end of 255, which fits; one more gives 256,
        // and the placeholder header is left in place.
        if (nEnd > MaxOffset(meOffsetSize)) {
            mrWriter.GetStream().setstate(std::ios_base::badbit);
            return;
        }
        mnEnd = nEnd;
        mrWriter.Seek(mnHeaderStart);
        WriteHeader();
        // Without this step the next write would land on the data just behind the header.
        mrWriter.Seek(nPos);
    } catch (...) {
        // The header cannot be completed: leave the stream visibly failed.
        mrWriter.GetStream().setstate(std::ios_base::badbit);
    }
}

// ---- StreamDirectoryReader ------------------------------------------------------

StreamDirectoryReader::StreamDirectoryReader(StreamReader& rReader) : mrReader(rReader), mnHeaderStart(rReader.Tell())
{
    const std::uint8_t nCode = mrReader.ReadUInt8();
    // Checked before the code is used as an index into the reader table. When the constructor
    // throws, the destructor does not run, so the position is not moved to a group end that was
    // not validated.
    if (nCode > StreamHelperDirectory::Offset64Bit)
        throw Failure("Invalid stream directory.");
    const OffsetReader read = kOffsetReaders[nCode];
    const std::uint8_t nCount = mrReader.ReadUInt8();
    mOffsets.resize(nCount);
    for (auto& n : mOffsets)
        n = read(mrReader);
    mnEnd = read(mrReader);
    mnDataStart = mrReader.Tell();
    // Keeps the later conversion to long and the addition of the data start from overflowing. With
    // a 32-bit long and data at 10, the largest end is 2147483638, which leads to position
    // 2147483647.
    const auto nMaxEnd = static_cast<std::uint64_t>(std::numeric_limits<long>::max() - mnDataStart) + 1;
    bool bValid = mnEnd >= 1 && mnEnd <= nMaxEnd;
    // An offset equal to the end is valid: it is an empty sub-stream started last. Offsets need
    // not ascend, as sub-streams may be started in any order.
    for (const std::uint64_t n : mOffsets)
        bValid = bValid && n <= mnEnd;
    if (!bValid)
        throw Failure("Invalid stream directory.");
}

StreamDirectoryReader::~StreamDirectoryReader()
{
    try {
        const long nTarget = mnDataStart + static_cast<long>(mnEnd - 1);
        // Skips whatever the caller left unread, so reading can go on behind the group. Not
        // seeking when already there spares a stream that reports its position but cannot seek.
        if (mrReader.Tell() != nTarget)
            mrReader.Seek(nTarget);
    } catch (...) {
        // The stream has failed; its state tells the caller.
    }
}

// The nothrow tag covers a missing sub-stream alone; a failing Tell or Seek still throws
// StreamException. Asking again for the same index returns to its start. The result is the shared
// reader, so a further call moves the position for earlier holders too, and nothing stops reads at
// the end of the sub-stream.
StreamReader* StreamDirectoryReader::GetStream(std::size_t nIndex, const std::nothrow_t&)
{
    if (nIndex >= mOffsets.size() || mOffsets[nIndex] == 0)
        return nullptr;
    const long nTarget = mnDataStart + static_cast<long>(mOffsets[nIndex] - 1);
    if (mrReader.Tell() != nTarget)
        mrReader.Seek(nTarget);
    return &mrReader;
}

// For sub-streams that must exist. An index out of range and an absent sub-stream give the same
// exception.
StreamReader& StreamDirectoryReader::GetStream(std::size_t nIndex)
{
    StreamReader* p = GetStream(nIndex, std::nothrow);
    if (!p)
        throw Failure("Invalid stream.");
    return *p;
}
