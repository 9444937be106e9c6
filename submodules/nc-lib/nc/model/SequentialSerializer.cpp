#include "nc/model/SequentialSerializer.h"

#include <cstdint>
#include <istream>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/UStream.h"

namespace
{
constexpr std::streamoff kFirstRecord = 4;

bool ReadLast(std::istream& is, std::int32_t& rLast)
{
    is.clear();
    is.seekg(0);
    return ReadFourBytes(&rLast, 1, is);
}

// The end of the stream, or -1 when it cannot be found.
std::streamoff StreamEnd(std::istream& is)
{
    const std::streampos cur = is.tellg();
    is.seekg(0, std::ios_base::end);
    const std::streamoff end = is.tellg();
    is.seekg(cur);
    return is ? end : -1;
}

// Moves the read position to the start of record iIndex by following the
// leading positions of the records before it; each must lead forward and
// stay inside the stream.
bool SeekRecord(std::istream& is, int iIndex)
{
    const std::streamoff end = StreamEnd(is);
    if (end < 0)
        return false;
    std::streamoff pos = kFirstRecord;
    for (int i = 0; i < iIndex; ++i) {
        is.seekg(pos);
        std::uint32_t next = 0;
        if (!ReadFourBytes(&next, 1, is))
            return false;
        if (static_cast<std::streamoff>(next) <= pos + 4 || static_cast<std::streamoff>(next) > end)
            return false;
        pos = static_cast<std::streamoff>(next);
    }
    is.seekg(pos);
    return static_cast<bool>(is);
}
} // namespace

bool SequentialSerializer::Save(const UStreamBase* pObject, int iIndex, std::iostream& rStream)
{
    if (!pObject || iIndex < 0)
        return false;
    if (iIndex != 0) {
        std::int32_t last = 0;
        if (!ReadLast(rStream, last) || static_cast<long long>(last) + 1 != iIndex)
            return false;
    }
    if (iIndex != 0 && !SeekRecord(rStream, iIndex))
        return false;
    const std::streamoff record = iIndex == 0 ? kFirstRecord : static_cast<std::streamoff>(rStream.tellg());

    rStream.clear();
    rStream.seekp(0);
    const std::int32_t newLast = iIndex;
    if (!WriteFourBytes(&newLast, 1, rStream))
        return false;
    rStream.seekp(record);
    const std::uint32_t placeholder = 0;
    if (!WriteFourBytes(&placeholder, 1, rStream))
        return false;
    rStream << *pObject;
    const std::streamoff end = rStream.tellp();
    if (!rStream || end < 0 || end > static_cast<std::streamoff>(UINT32_MAX))
        return false;
    const auto endPos = static_cast<std::uint32_t>(end);
    rStream.seekp(record);
    WriteFourBytes(&endPos, 1, rStream);
    rStream.seekp(end);
    return rStream.good();
}

bool SequentialSerializer::Read(UStreamBase* pObject, int iIndex, std::istream& rStream)
{
    if (!pObject || iIndex < 0)
        return false;
    std::int32_t last = 0;
    if (!ReadLast(rStream, last) || last < iIndex)
        return false;
    if (!SeekRecord(rStream, iIndex))
        return false;
    std::uint32_t next = 0;
    if (!ReadFourBytes(&next, 1, rStream))
        return false;
    rStream >> *pObject;
    return rStream.good();
}

void SequentialSerializer::SetNumObjectsInFile(int n, std::iostream& rStream)
{
    std::int32_t last = 0;
    if (!ReadLast(rStream, last) || n >= static_cast<long long>(last) + 1)
        return;
    const std::int32_t newLast = n - 1;
    rStream.clear();
    rStream.seekp(0);
    WriteFourBytes(&newLast, 1, rStream);
}
