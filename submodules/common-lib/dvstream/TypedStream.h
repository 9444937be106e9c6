// Typed binary reader and writer over standard streams: one call per value
// type, fixed little-endian widths, and a StreamException with a fixed text
// ("ReadInt32 failed", ...) instead of a false result when the stream fails.
// StreamDirectoryWriter and StreamDirectoryReader put a small directory of
// numbered sub-streams in front of a group of data, with offsets relative to
// the group:
//
//   u8 size code (0..3: 1, 2, 4, 8-byte offsets) | u8 count C (0..254)
//   | C offsets (0 = absent, else 1 + position relative to the data start)
//   | end (1 + position after the group, relative to the data start) | data
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>
#include <vector>

#include "utl/Exception.h"

class StreamException : public Exception
{
public:
    StreamException() = default;
    StreamException(const ExceptionMessage& msg) : Exception(msg) {}
    ~StreamException() override;
    StreamException* Clone() const override;
};

// The value types and their names; every type is moved as its memory image.
#define DV_TYPED_STREAM_VALUES(X)                                                                                      \
    X(Char, char)                                                                                                      \
    X(Int8, std::int8_t)                                                                                               \
    X(UInt8, std::uint8_t)                                                                                             \
    X(Int16, std::int16_t)                                                                                             \
    X(UInt16, std::uint16_t)                                                                                           \
    X(Int32, std::int32_t)                                                                                             \
    X(UInt32, std::uint32_t)                                                                                           \
    X(Int64, std::int64_t)                                                                                             \
    X(UInt64, std::uint64_t)                                                                                           \
    X(Float, float)                                                                                                    \
    X(Double, double)

class StreamReader
{
public:
    explicit StreamReader(std::istream& is) : mrStream(is) {}

    // The get position; "Tell failed." when the stream reports none.
    long Tell() const;
    // "Seek failed." for a negative position or a failed seek.
    void Seek(long nPosition);

    bool ReadBool();
    void ReadBoolVector(bool* pTarget, std::size_t nCount);
#define DV_DECLARE_READ(Name, Type)                                                                                    \
    Type Read##Name();                                                                                                 \
    void Read##Name##Vector(Type* pTarget, std::size_t nCount);
    DV_TYPED_STREAM_VALUES(DV_DECLARE_READ)
#undef DV_DECLARE_READ
    // u32 byte count, then the bytes as they are.
    std::string ReadStdString();
    void ReadStdStringVector(std::string* pTarget, std::size_t nCount);

    std::istream& GetStream() const
    {
        return mrStream;
    }

private:
    void ReadRaw(void* pTarget, std::size_t nBytes, const char* szOperation);

    std::istream& mrStream;
};

class StreamWriter
{
public:
    explicit StreamWriter(std::ostream& os) : mrStream(os) {}

    long Tell() const;
    void Seek(long nPosition);

    void WriteBool(bool bValue);
    void WriteBoolVector(const bool* pSource, std::size_t nCount);
#define DV_DECLARE_WRITE(Name, Type)                                                                                   \
    void Write##Name(Type value);                                                                                      \
    void Write##Name##Vector(const Type* pSource, std::size_t nCount);
    DV_TYPED_STREAM_VALUES(DV_DECLARE_WRITE)
#undef DV_DECLARE_WRITE
    void WriteStdString(const std::string& strValue);
    void WriteStdStringVector(const std::string* pSource, std::size_t nCount);

    std::ostream& GetStream() const
    {
        return mrStream;
    }

private:
    void WriteRaw(const void* pSource, std::size_t nBytes, const char* szOperation);

    std::ostream& mrStream;
};

namespace StreamHelperDirectory
{
enum OffsetSize
{
    Offset8Bit = 0,
    Offset16Bit = 1,
    Offset32Bit = 2,
    Offset64Bit = 3
};
using off_type = std::int64_t;
} // namespace StreamHelperDirectory

namespace StreamDirectoryWriterHelper
{
void Write8BitOffset(StreamWriter& rWriter, std::uint64_t nValue);
void Write16BitOffset(StreamWriter& rWriter, std::uint64_t nValue);
void Write32BitOffset(StreamWriter& rWriter, std::uint64_t nValue);
void Write64BitOffset(StreamWriter& rWriter, std::uint64_t nValue);
} // namespace StreamDirectoryWriterHelper

namespace StreamDirectoryReaderHelper
{
std::uint64_t Read8BitOffset(StreamReader& rReader);
std::uint64_t Read16BitOffset(StreamReader& rReader);
std::uint64_t Read32BitOffset(StreamReader& rReader);
std::uint64_t Read64BitOffset(StreamReader& rReader);
} // namespace StreamDirectoryReaderHelper

class StreamDirectoryWriter
{
public:
    // Writes the header with all offsets 0 at the writer's position. The size
    // code must be 0 to 3 and the count at most 254.
    StreamDirectoryWriter(StreamWriter& rWriter, std::size_t nStreamCount,
                          StreamHelperDirectory::OffsetSize eOffsetSize);
    // Completes the header and returns to the position the writer had. When
    // that fails (the stream cannot seek, or the group outgrew the offset
    // width) the stream is left with badbit set.
    ~StreamDirectoryWriter();

    StreamDirectoryWriter(const StreamDirectoryWriter&) = delete;
    StreamDirectoryWriter& operator=(const StreamDirectoryWriter&) = delete;

    // Starts sub-stream nIndex (once, any order) at the current position.
    StreamWriter& GetStream(std::size_t nIndex);
    // Writes the header at the current position.
    void WriteHeader() const;

private:
    StreamWriter& mrWriter;
    long mnHeaderStart;
    StreamHelperDirectory::OffsetSize meOffsetSize;
    std::vector<std::uint64_t> mOffsets;
    std::uint64_t mnEnd = 0;
    long mnDataStart;
};

class StreamDirectoryReader
{
public:
    // Reads the header at the reader's position. A header with a size code
    // above 3, an end of 0 or an offset beyond the end throws StreamException
    // "Invalid stream directory.".
    explicit StreamDirectoryReader(StreamReader& rReader);
    // Leaves the reader just after the group (never throws).
    ~StreamDirectoryReader();

    StreamDirectoryReader(const StreamDirectoryReader&) = delete;
    StreamDirectoryReader& operator=(const StreamDirectoryReader&) = delete;

    // The reader positioned at sub-stream nIndex, or null when the index is
    // out of range or the sub-stream is absent.
    StreamReader* GetStream(std::size_t nIndex, const std::nothrow_t&);
    // The same; "Invalid stream." instead of null.
    StreamReader& GetStream(std::size_t nIndex);

    std::size_t GetStreamCount() const { return mOffsets.size(); }

private:
    StreamReader& mrReader;
    long mnHeaderStart;
    std::vector<std::uint64_t> mOffsets;
    std::uint64_t mnEnd = 0;
    long mnDataStart;
};
