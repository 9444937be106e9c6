/*
 * Writes and reads the class headers of streamed objects and drives the walk over one whole
 * object. The stream operators clear the flags, start the walk through the virtual start methods,
 * clear the flags again and turn a false result into badbit. A successful record check leaves the
 * stored version in a per-thread map keyed by record, where GetUStreamVersionNumber finds it. The
 * light functions handle the same header without that map.
 */
#include "dvstream/UStream.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <unordered_map>

#include "dvstream/BinaryIO.h"
#include "utl/Precondition.h"
#include "utl/ThreadKept.h"

UStreamableData::UStreamableData(short nVersion, const char* szMagic)
    : mnVersion(nVersion), mstrMagic(szMagic ? szMagic : "")
{}

UStreamableData::UStreamableData(short nVersion, const char* szMagic, short nOldest)
    : mnVersion(nVersion), mnOldest(nOldest), mstrMagic(szMagic ? szMagic : "")
{
    // The range starts at 1 because Readable() takes 0 to mean that the record has no range.
    DV_PRECONDITION(nOldest >= 1 && nOldest <= nVersion);
}

bool UStreamableData::Write(std::ostream& os) const
{
    if (!WriteASCIIBinaryString(mstrMagic, os))
        return false;
    const short nVersion = mnVersion;
    return WriteTwoBytes(&nVersion, 1, os);
}

namespace
{
// The class records are shared statics; the version of the record being read
// belongs to the reading thread (kept past its destructors: a project is
// also read and saved by calls made while the process exits).
std::unordered_map<const UStreamableData*, std::uint16_t>& StoredVersions()
{
    using Versions = std::unordered_map<const UStreamableData*, std::uint16_t>;
    static ThreadKept<Versions> sVersions;
    return sVersions.Get();
}
} // namespace

bool UStreamableData::Check(std::istream& is)
{
    std::uint16_t nStored = 0;
    return Check(is, nStored);
}

bool UStreamableData::Check(std::istream& is, std::uint16_t& rnStored)
{
    std::string strMagic;
    if (!ReadASCIIBinaryString(strMagic, is) || strMagic != mstrMagic)
        return false;
    std::uint16_t nStored = 0;
    if (!ReadTwoBytes(&nStored, 1, is))
        return false;
    // Reached only after magic and version were both read, so a failed check keeps this thread's
    // earlier entry. Reading a nested object of the same class overwrites it, so a reader must
    // fetch its version before that.
    StoredVersions()[this] = nStored;
    rnStored = nStored;
    return true;
}

UStreamableData::Header UStreamableData::CheckOrRewind(std::istream& is, std::uint16_t& rnStored)
{
    // Taken before Check, which consumes bytes even when the magic differs.
    const std::streampos start = is.tellg();
    if (Check(is, rnStored))
        return Header::Found;
    if (start == std::streampos(-1))
        return Header::Failed;
    // A short read may have set failbit, and seekg does not move a failed stream.
    is.clear();
    is.seekg(start);
    return is.fail() ? Header::Failed : Header::Other;
}

std::uint16_t UStreamableData::GetUStreamVersionNumber() const
{
    const auto& versions = StoredVersions();
    const auto it = versions.find(this);
    return it == versions.end() ? 0 : it->second;
}

UStreamBase::DerivedStreamableData UStreamBase::MyStreamableData(1, "USB");

UStreamBase::~UStreamBase() = default;

bool UStreamBase::UStreamableStartWrite(std::ostream& os)
{
    // A second path to a shared virtual base ends here, touching no bytes and reporting success.
    if (mbUStreamed)
        return true;
    mbUStreamed.Set();
    if (!MyStreamableData.Write(os))
        return false;
    return UStreamableWrite(os);
}

bool UStreamBase::UStreamableStartRead(std::istream& is)
{
    if (mbUStreamed)
        return true;
    mbUStreamed.Set();
    if (!MyStreamableData.Check(is))
        return false;
    return UStreamableRead(is);
}

void UStreamBase::UStreamableReset()
{
    mbUStreamed.Clear();
}

std::ostream& operator<<(std::ostream& os, const UStreamBase& rObject)
{
    // Writing changes nothing but the (mutable) streamed flags of the object.
    auto& object = const_cast<UStreamBase&>(rObject);
    // Also clears flags left set by an earlier walk whose exception skipped the reset below.
    object.UStreamableReset();
    const bool bOk = object.UStreamableStartWrite(os);
    object.UStreamableReset();
    if (!bOk)
        os.setstate(std::ios_base::badbit);
    return os;
}

std::istream& operator>>(std::istream& is, UStreamBase& rObject)
{
    rObject.UStreamableReset();
    const bool bOk = rObject.UStreamableStartRead(is);
    rObject.UStreamableReset();
    if (!bOk)
        is.setstate(std::ios_base::badbit);
    return is;
}

bool UStreamLight::WriteMagicStringAndVersionNumber(std::ostream& os, unsigned short nVersion, const char* szMagic)
{
    const std::size_t nLength = szMagic ? std::strlen(szMagic) : 0;
    DV_PRECONDITION(nLength <= 0xFFFF);
    const auto n = static_cast<std::uint16_t>(nLength);
    WriteTwoBytes(&n, 1, os);
    WriteBytes(szMagic, static_cast<int>(n), os);
    WriteTwoBytes(&nVersion, 1, os);
    return os.rdstate() == std::ios_base::goodbit;
}

bool UStreamLight::CheckMagicStringAndVersionNumber(std::istream& is, unsigned short& rnVersion, const char* szMagic)
{
    std::uint16_t n = 0;
    if (!ReadTwoBytes(&n, 1, is))
        return false;
    const char* expected = szMagic ? szMagic : "";
    std::size_t k = 0;
    // With "NCSV" expected and matching bytes, a stored length of 3 ends the loop at k = 3, before
    // 'V', and a length of 5 ends it at k = 4, below n; the length test after the loop refuses
    // both.
    for (; expected[k] != '\0' && k < n; ++k) {
        const auto c = is.get();
        if (!std::istream::traits_type::eq_int_type(c, std::istream::traits_type::to_int_type(expected[k])))
            return false;
    }
    if (is.rdstate() != std::ios_base::goodbit)
        return false;
    if (expected[k] != '\0' || n > k)
        return false;
    return ReadTwoBytes(&rnVersion, 1, is);
}

bool UStreamDetail::StreamGood(const std::ios& s)
{
    // Unlike the stream's own bool test, this is also false when only eofbit is set.
    return s.rdstate() == std::ios_base::goodbit;
}
