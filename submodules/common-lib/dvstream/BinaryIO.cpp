#include "dvstream/BinaryIO.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>

#include <boost/locale/encoding.hpp>

#include "utl/DvStdString.h"
#include "utl/Precondition.h"

namespace
{
bool NoStreamStateBits(const std::ios& s)
{
    return s.rdstate() == std::ios_base::goodbit;
}

// The bytes of nCount items of nSize bytes each; -1 for a count no read or
// write can move: a negative product, or the positive product of a negative
// count and a negative size (bytes the caller's memory was never meant to
// hold).
std::streamsize ByteCount(int nCount, int nSize)
{
    if (nCount < 0 && nSize < 0)
        return -1;
    return static_cast<std::streamsize>(nCount) * static_cast<std::streamsize>(nSize);
}

// A byte count below 0 moves nothing and fails the stream.
bool WriteRaw(const void* pSource, std::streamsize n, std::ostream& os)
{
    if (n < 0)
        os.setstate(std::ios_base::failbit);
    else if (n > 0)
        os.write(static_cast<const char*>(pSource), n);
    return NoStreamStateBits(os);
}

bool ReadRaw(void* pTarget, std::streamsize n, std::istream& is)
{
    if (n < 0)
        is.setstate(std::ios_base::failbit);
    else if (n > 0)
        is.read(static_cast<char*>(pTarget), n);
    return NoStreamStateBits(is);
}

// Peeks at the byte after a length prefix. Returns the byte, or -1 after
// consuming one character at the end of the stream (which sets eof and fail).
int PeekMarker(std::istream& is)
{
    const auto c = is.peek();
    if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
        is.get();
        return -1;
    }
    return std::istream::traits_type::to_int_type(static_cast<char>(c)) & 0xFF;
}

constexpr std::uint64_t kReadChunk = 1u << 20;
constexpr std::uint64_t kSmallCount = 4096;

// What the string writers store must be UTF-8 without NUL bytes.
void CheckStoredText(const std::string& rString)
{
    DV_PRECONDITION_MSG(DvStdString::IsValidUTF8(rString) &&
                            std::find(rString.cbegin(), rString.cend(), '\0') == rString.cend(),
                        "DvStdString::IsValidUTF8(rString) && std::find(rString.cbegin(), "
                        "rString.cend(), '\\0') == rString.cend()");
}
} // namespace

// The fixed-width primitives differ only in their width.
#define DV_BYTE_PRIMITIVES(Name, nWidth)                                                                               \
    bool Write##Name(const void* pSource, int nCount, std::ostream& os)                                                \
    {                                                                                                                  \
        return WriteRaw(pSource, ByteCount(nCount, nWidth), os);                                                       \
    }                                                                                                                  \
    bool Read##Name(void* pTarget, int nCount, std::istream& is)                                                       \
    {                                                                                                                  \
        return ReadRaw(pTarget, ByteCount(nCount, nWidth), is);                                                        \
    }

DV_BYTE_PRIMITIVES(Bytes, 1)
DV_BYTE_PRIMITIVES(TwoBytes, 2)
DV_BYTE_PRIMITIVES(FourBytes, 4)
DV_BYTE_PRIMITIVES(EightBytes, 8)
#undef DV_BYTE_PRIMITIVES

bool WriteArray(const void* pSource, int nCount, int nSize, std::ostream& os)
{
    return WriteRaw(pSource, ByteCount(nCount, nSize), os);
}
bool ReadArray(void* pTarget, int nCount, int nSize, std::istream& is)
{
    return ReadRaw(pTarget, ByteCount(nCount, nSize), is);
}

// ---- Strings -----------------------------------------------------------------

bool WriteBinaryString(const std::string& rString, std::ostream& os)
{
    CheckStoredText(rString);
    DV_PRECONDITION_MSG(rString.size() + 1 <= std::numeric_limits<std::uint16_t>::max(),
                        "rString.size() + 1 <= "
                        "static_cast<std::string::size_type>(std::numeric_limits<uint16>::max())");
    if (rString.empty()) {
        const std::uint16_t n = 0;
        return WriteTwoBytes(&n, 1, os);
    }
    const auto n = static_cast<std::uint16_t>(rString.size() + 1);
    const char marker = 0;
    if (!WriteTwoBytes(&n, 1, os) || !WriteBytes(&marker, 1, os))
        return false;
    return WriteRaw(rString.data(), static_cast<std::streamsize>(rString.size()), os);
}

bool ReadBinaryString(std::string& rString, std::istream& is)
{
    rString.clear();
    std::uint16_t n = 0;
    if (!ReadTwoBytes(&n, 1, is) || n == 0)
        return NoStreamStateBits(is);
    const int marker = PeekMarker(is);
    if (marker < 0)
        return false;
    if (marker == 0) {
        is.get();
        if (n > 1)
            DvStreamBounds::ReadToString(rString, n - 1u, is);
        return NoStreamStateBits(is);
    }
    // Legacy single-byte text: the first byte is already a character.
    std::string legacy(n, '\0');
    is.read(legacy.data(), n);
    rString = boost::locale::conv::to_utf<char>(legacy.data(), legacy.data() + legacy.size(), GetLegacyStreamEncoding(),
                                                boost::locale::conv::stop);
    return NoStreamStateBits(is);
}

bool WriteLongBinaryString(const std::string& rString, std::ostream& os)
{
    CheckStoredText(rString);
    DV_PRECONDITION(rString.size() <= std::numeric_limits<std::uint32_t>::max());
    const auto n = static_cast<std::uint32_t>(rString.size());
    if (!WriteFourBytes(&n, 1, os))
        return false;
    return WriteRaw(rString.data(), static_cast<std::streamsize>(rString.size()), os);
}

bool ReadLongBinaryString(std::string& rString, std::istream& is)
{
    rString.clear();
    std::uint32_t n = 0;
    if (ReadFourBytes(&n, 1, is) && n != 0)
        DvStreamBounds::ReadToString(rString, n, is);
    return NoStreamStateBits(is);
}

bool WriteASCIIBinaryString(const std::string& rString, std::ostream& os)
{
    DV_PRECONDITION_MSG(!rString.empty() && *std::min_element(rString.begin(), rString.end()) >= 0,
                        "!rString.empty() && *std::min_element(rString.begin(), rString.end()) >= 0");
    DV_PRECONDITION(rString.size() <= std::numeric_limits<std::uint16_t>::max());
    const auto n = static_cast<std::uint16_t>(rString.size());
    if (!WriteTwoBytes(&n, 1, os))
        return false;
    return WriteRaw(rString.data(), static_cast<std::streamsize>(rString.size()), os);
}

bool ReadASCIIBinaryString(std::string& rString, std::istream& is)
{
    std::uint16_t n = 0;
    if (!ReadTwoBytes(&n, 1, is) || n == 0)
        return NoStreamStateBits(is);
    const int marker = PeekMarker(is);
    if (marker < 0)
        return false;
    std::uint64_t nBytes = n;
    if (marker == 0) {
        is.get();
        nBytes = n - 1u;
    }
    std::string s;
    DvStreamBounds::ReadToString(s, nBytes, is);
    rString = std::move(s);
    return NoStreamStateBits(is);
}

// ---- Legacy encoding ---------------------------------------------------------

LegacyStreamEncoding& LegacyStreamEncoding::Instance()
{
    // Never destroyed: calls made while the process exits use it.
    static LegacyStreamEncoding& instance = *new LegacyStreamEncoding();
    return instance;
}

void SetLegacyStreamEncoding(const std::string& strCharset)
{
    auto& holder = LegacyStreamEncoding::Instance();
    static const char test[] = "test";
    // Throws for a character set the conversion library does not support.
    boost::locale::conv::to_utf<char>(test, test + 4, strCharset, boost::locale::conv::stop);
    holder.mstrCharset = strCharset;
}

const std::string& GetLegacyStreamEncoding()
{
    return LegacyStreamEncoding::Instance().mstrCharset;
}

// ---- Bounds ------------------------------------------------------------------

namespace DvStreamBounds
{
std::optional<std::uint64_t> BytesLeft(std::istream& is)
{
    std::streambuf* sb = is.rdbuf();
    if (!sb)
        return std::uint64_t{0};
    const std::streampos bad(std::streamoff(-1));
    const std::streampos cur = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (cur == bad)
        return std::nullopt;
    const std::streampos end = sb->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end == bad) {
        sb->pubseekpos(cur, std::ios_base::in);
        return std::nullopt;
    }
    if (sb->pubseekpos(cur, std::ios_base::in) == bad) {
        is.setstate(std::ios_base::badbit);
        return std::uint64_t{0};
    }
    const std::streamoff diff = end - cur;
    return diff > 0 ? static_cast<std::uint64_t>(diff) : 0u;
}

CountFit CheckCount(std::istream& is, std::uint64_t nCount, std::uint64_t nMinBytes)
{
    // Up to a few thousand elements are sized without asking the stream: the
    // allocation stays small, and finding the end costs two seeks.
    if (nCount <= kSmallCount)
        return CountFit::Fits;
    if (nMinBytes == 0)
        return CountFit::Unknown;
    const auto left = BytesLeft(is);
    if (!left)
        return CountFit::Unknown;
    return nCount <= *left / nMinBytes ? CountFit::Fits : CountFit::TooMany;
}

bool CountMayFit(std::istream& is, std::uint64_t nCount, std::uint64_t nMinBytes)
{
    return CheckCount(is, nCount, nMinBytes) != CountFit::TooMany;
}

bool ReadToString(std::string& rTarget, std::uint64_t nBytes, std::istream& is)
{
    rTarget.clear();
    // Never size the target beyond what a seekable stream still holds; the
    // read past its end then fails as an ordinary short read.
    // (Small reads skip the check: finding the end costs two seeks, which on a
    // buffered device stream drop the buffer.)
    if (const auto left = nBytes > kReadChunk ? BytesLeft(is) : std::nullopt; left && *left < nBytes) {
        ReadToString(rTarget, *left, is);
        char c;
        is.read(&c, 1);
        return false;
    }
    while (nBytes > 0 && NoStreamStateBits(is)) {
        const std::uint64_t chunk = std::min(nBytes, kReadChunk);
        const std::size_t old = rTarget.size();
        rTarget.resize(old + chunk);
        is.read(rTarget.data() + old, static_cast<std::streamsize>(chunk));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(is.gcount(), 0));
        rTarget.resize(old + got);
        nBytes -= chunk;
    }
    return NoStreamStateBits(is);
}
} // namespace DvStreamBounds
