// Byte primitives of the object streams: fixed-size little-endian numbers,
// raw arrays and length-prefixed strings moved between memory and standard
// byte streams. Every function returns true when the stream has no state bit
// set afterwards (good and not at end of file) and never throws for a short
// read or a failed write.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

// count values of 1, 2, 4 or 8 bytes, or count x size raw bytes, in one
// unformatted write or read. The memory images are written as they are (the
// supported platforms are little-endian). A byte count below 0 (or a
// negative count times a negative size) moves nothing, sets failbit and
// gives false.
bool WriteBytes(const void* pSource, int nCount, std::ostream& os);
bool ReadBytes(void* pTarget, int nCount, std::istream& is);
bool WriteTwoBytes(const void* pSource, int nCount, std::ostream& os);
bool ReadTwoBytes(void* pTarget, int nCount, std::istream& is);
bool WriteFourBytes(const void* pSource, int nCount, std::ostream& os);
bool ReadFourBytes(void* pTarget, int nCount, std::istream& is);
bool WriteEightBytes(const void* pSource, int nCount, std::ostream& os);
bool ReadEightBytes(void* pTarget, int nCount, std::istream& is);
bool WriteArray(const void* pSource, int nCount, int nSize, std::ostream& os);
bool ReadArray(void* pTarget, int nCount, int nSize, std::istream& is);

// Binary string: u16 (L+1), a 0x00 marker, L bytes of UTF-8; the empty string
// is u16 0. The string must be valid UTF-8, hold no NUL byte and be at most
// 65,534 bytes long (checked; a violation throws PreconditionViolation).
bool WriteBinaryString(const std::string& rString, std::ostream& os);
// Reads the current form and the legacy form (u16 L, L bytes in the legacy
// stream encoding, converted to UTF-8). A legacy byte without a character in
// that encoding throws boost::locale::conv::conversion_error.
bool ReadBinaryString(std::string& rString, std::istream& is);

// Long binary string: u32 L, then L bytes of UTF-8, no marker.
bool WriteLongBinaryString(const std::string& rString, std::ostream& os);
bool ReadLongBinaryString(std::string& rString, std::istream& is);

// ASCII binary string: u16 L (L >= 1), L bytes of 7-bit ASCII, no marker. The
// reader also accepts the current binary-string form (with the marker). On a
// failed or zero length the target is left as it was.
bool WriteASCIIBinaryString(const std::string& rString, std::ostream& os);
bool ReadASCIIBinaryString(std::string& rString, std::istream& is);

// The process-wide character set of legacy strings ("cp1252" until changed).
// Setting a character set the conversion library does not know throws its
// error and leaves the setting unchanged. Not synchronised with readers.
void SetLegacyStreamEncoding(const std::string& strCharset);
const std::string& GetLegacyStreamEncoding();

class LegacyStreamEncoding
{
public:
    static LegacyStreamEncoding& Instance();
    std::string mstrCharset = "cp1252";
};

namespace DvStreamBounds
{
// Number of bytes between the get position and the end of the stream, found
// through the stream's buffer without touching the stream's state; empty when
// the buffer cannot seek. Counts read from a stream are checked against it
// before anything is sized by them.
std::optional<std::uint64_t> BytesLeft(std::istream& is);

// Whether nCount items of at least nMinBytes each can still be in the stream.
// Counts up to 4096 always fit (their allocation is small); larger ones are
// checked against the bytes left when the stream can tell, and are Unknown
// otherwise (or when an item may take no bytes at all).
enum class CountFit
{
    Fits,
    TooMany,
    Unknown
};
CountFit CheckCount(std::istream& is, std::uint64_t nCount, std::uint64_t nMinBytes);
// CheckCount(...) != TooMany.
bool CountMayFit(std::istream& is, std::uint64_t nCount, std::uint64_t nMinBytes);

// Reads exactly nBytes into rTarget (resized to the bytes actually read),
// growing the target in steps as the data arrives, so that a damaged length
// never makes it allocate more than the stream holds. Result as above.
bool ReadToString(std::string& rTarget, std::uint64_t nBytes, std::istream& is);

} // namespace DvStreamBounds
