// Hand-made stream records for the reading tests: a record written by the
// current code is taken apart into its class headers and the items of its
// stream directory, edited (version, items removed, replaced or added) and
// written again, so that older or damaged layouts can be read back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvstream/BinaryIO.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/UStream.h"

namespace StreamEdit
{
template <class T>
std::string Bytes(const T& rObject)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    os << rObject;
    return os.str();
}

template <class T>
bool ReadBytes(const std::string& strBytes, T& rObject)
{
    std::istringstream is(strBytes, std::ios::in | std::ios::binary);
    is >> rObject;
    return is.good() || is.eof();
}

// Little-endian image of a value.
template <class T>
std::string Raw(const T& value)
{
    std::string s(sizeof(T), '\0');
    std::memcpy(s.data(), &value, sizeof(T));
    return s;
}

// Moves the nested directories inside item bytes that were written at
// position nOrigin so that they are right at position nNew: every version-2
// directory head found in the bytes whose offsets all point into the item
// has its offsets shifted by the move. Objects of the streaming protocol
// keep absolute offsets, so an item cannot be moved without this.
inline std::string Relocate(std::string bytes, std::uint64_t nOrigin, std::uint64_t nNew)
{
    const std::uint64_t nEndOrigin = nOrigin + bytes.size();
    for (std::size_t p = 0; p + 8 <= bytes.size(); ++p) {
        if (bytes[p] != 'z' || bytes[p + 1] != 'A' || bytes[p + 2] != 2 || bytes[p + 3] != 0)
            continue;
        std::uint16_t nCap = 0;
        std::uint16_t nUsed = 0;
        std::memcpy(&nCap, bytes.data() + p + 4, 2);
        std::memcpy(&nUsed, bytes.data() + p + 6, 2);
        const std::size_t nHead = 8 + 10u * nCap + 8;
        if (nCap > 80 || nUsed > nCap || p + nHead > bytes.size())
            continue;
        std::vector<std::size_t> slots;
        for (std::uint16_t i = 0; i < nUsed; ++i)
            slots.push_back(p + 8 + 2u * nCap + 8u * i);
        slots.push_back(p + 8 + 10u * nCap);
        bool bInside = true;
        for (std::size_t slot : slots) {
            std::uint64_t v = 0;
            std::memcpy(&v, bytes.data() + slot, 8);
            bInside = bInside && v >= nOrigin && v <= nEndOrigin;
        }
        if (!bInside)
            continue;
        for (std::size_t slot : slots) {
            std::uint64_t v = 0;
            std::memcpy(&v, bytes.data() + slot, 8);
            v = v - nOrigin + nNew;
            std::memcpy(bytes.data() + slot, &v, 8);
        }
    }
    return bytes;
}

// One item of a record: its bytes and the stream position they were
// written at (0 for bytes made apart, like Raw values or Bytes of an object).
struct Item
{
    std::string mstrBytes;
    std::uint64_t mnOrigin = 0;

    Item() = default;
    Item(std::string strBytes, std::uint64_t nOrigin = 0) : mstrBytes(std::move(strBytes)), mnOrigin(nOrigin) {}
};

// One record: the bytes before its directory (class headers of the class
// and its bases), the directory's items by id, and the bytes after it.
struct Record
{
    std::string mstrHead;
    std::map<std::uint16_t, Item> mItems;
    std::uint16_t mnCapacity = 0;
    std::string mstrTail;
    // The stream position the tail was read at.
    std::uint64_t mnTailOrigin = 0;

    // The stored version of the class header at the start of the head.
    void SetVersion(std::uint16_t nVersion)
    {
        std::uint16_t nLen = 0;
        std::memcpy(&nLen, mstrHead.data(), 2);
        std::memcpy(mstrHead.data() + 2 + nLen, &nVersion, 2);
    }

    std::string Write() const
    {
        std::ostringstream os(std::ios::out | std::ios::binary);
        os.write(mstrHead.data(), static_cast<std::streamsize>(mstrHead.size()));
        {
            OutputStreamDirectory dir(os, mnCapacity);
            for (const auto& item : mItems) {
                std::ostream& o = dir.GetOutput(item.first);
                const auto nPos = static_cast<std::uint64_t>(o.tellp());
                const std::string bytes = Relocate(item.second.mstrBytes, item.second.mnOrigin, nPos);
                o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
            dir.Close();
        }
        os.write(mstrTail.data(), static_cast<std::streamsize>(mstrTail.size()));
        return os.str();
    }

    // As Write, with the records of the tail moved to where the edited
    // directory now ends (their directories keep absolute offsets).
    std::string WriteMovingTail() const
    {
        Record head = *this;
        head.mstrTail.clear();
        std::string bytes = head.Write();
        return bytes + Relocate(mstrTail, mnTailOrigin, bytes.size());
    }
};

// Splits bytes whose (first) version-2 directory starts at nDirPos.
inline Record Split(const std::string& strBytes, std::size_t nDirPos)
{
    Record r;
    r.mstrHead = strBytes.substr(0, nDirPos);
    const char* p = strBytes.data() + nDirPos;
    EXPECT_EQ(std::string(p, 2), "zA");
    std::uint16_t nCapacity = 0;
    std::uint16_t nUsed = 0;
    std::memcpy(&nCapacity, p + 4, 2);
    std::memcpy(&nUsed, p + 6, 2);
    r.mnCapacity = nCapacity;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> offsets;
    for (std::uint16_t i = 0; i < nUsed; ++i) {
        std::uint16_t nID = 0;
        std::uint64_t nOffset = 0;
        std::memcpy(&nID, p + 8 + 2 * i, 2);
        std::memcpy(&nOffset, p + 8 + 2 * nCapacity + 8 * i, 8);
        offsets.emplace_back(nOffset, nID);
    }
    std::uint64_t nEnd = 0;
    std::memcpy(&nEnd, p + 8 + 10 * nCapacity, 8);
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::uint64_t nNext = i + 1 < offsets.size() ? offsets[i + 1].first : nEnd;
        r.mItems[offsets[i].second] =
            Item(strBytes.substr(offsets[i].first, nNext - offsets[i].first), offsets[i].first);
    }
    r.mstrTail = strBytes.substr(nEnd);
    r.mnTailOrigin = nEnd;
    return r;
}

// The position of the first version-2 directory head of that capacity.
inline std::size_t FindDirectory(const std::string& strBytes, std::uint16_t nCapacity)
{
    const std::string head = std::string("zA\x02\x00", 4) + Raw(nCapacity);
    const std::size_t nPos = strBytes.find(head);
    EXPECT_NE(nPos, std::string::npos);
    return nPos;
}

// The position of the first version-2 directory head of that capacity whose
// end is the end of the bytes: the directory of the class written last, after
// the records of its bases (the objects in its last item end there too,
// further on).
inline std::size_t FindClosingDirectory(const std::string& strBytes, std::uint16_t nCapacity)
{
    const std::string head = std::string("zA\x02\x00", 4) + Raw(nCapacity);
    const std::size_t nEndSlot = 8 + 10u * nCapacity;
    for (std::size_t at = strBytes.find(head); at != std::string::npos; at = strBytes.find(head, at + 1)) {
        if (at + nEndSlot + 8 > strBytes.size())
            break;
        std::uint64_t nEnd = 0;
        std::memcpy(&nEnd, strBytes.data() + at + nEndSlot, 8);
        if (nEnd == strBytes.size())
            return at;
    }
    ADD_FAILURE() << "no directory of capacity " << nCapacity << " ends the bytes";
    return 0;
}

// Reads the object again from its own bytes with item nItem of its first
// directory of capacity nCapacity replaced by strItem (the object reset
// before and after the read); false when the item is absent or the read
// fails.
inline bool ReadWithItem(UStreamBase& rObject, std::uint16_t nCapacity, std::uint16_t nItem, const std::string& strItem)
{
    const std::string bytes = Bytes(rObject);
    Record r = Split(bytes, FindDirectory(bytes, nCapacity));
    if (!r.mItems.count(nItem))
        return false;
    r.mItems[nItem] = Item(strItem);
    rObject.UStreamableReset();
    const bool bRead = ReadBytes(r.WriteMovingTail(), rObject);
    rObject.UStreamableReset();
    return bRead;
}

// The length of a class header (u16 length, magic, u16 version).
inline std::size_t HeaderSize(const char* szMagic)
{
    return 4 + std::strlen(szMagic);
}
} // namespace StreamEdit
