// Checks shared by the tests of stored records: the digest that pins a
// record's bytes, and the walk over stored versions around a record's
// readable range. A record's bytes get another version in one of their class
// headers and are read into a target; the target's own bytes tell whether a
// refused read left it as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvstream/MD5.h"
#include "dvstream/UStream.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace StoredVersionCheck
{
inline std::string Bytes(const UStreamBase& rObject)
{
    std::ostringstream os(std::ios::binary);
    os << rObject;
    EXPECT_TRUE(os.good());
    return os.str();
}

// "md5:size" of the bytes an object writes.
inline std::string Digest(const UStreamBase& rObject)
{
    const std::string bytes = Bytes(rObject);
    return std::string(MD5(bytes.data(), static_cast<std::uint32_t>(bytes.size())).GetDigest()) + ":" +
           std::to_string(bytes.size());
}

// The bytes with the version of the first class header of strMagic replaced.
inline std::string WithVersion(std::string bytes, const std::string& strMagic, std::uint16_t nVersion)
{
    std::string head(2, '\0');
    head[0] = static_cast<char>(strMagic.size() & 0xff);
    head[1] = static_cast<char>(strMagic.size() >> 8);
    head += strMagic;
    const std::size_t at = bytes.find(head);
    if (at == std::string::npos || at + head.size() + 2 > bytes.size()) {
        ADD_FAILURE() << "no header " << strMagic;
        return bytes;
    }
    bytes[at + head.size()] = static_cast<char>(nVersion & 0xff);
    bytes[at + head.size() + 1] = static_cast<char>(nVersion >> 8);
    return bytes;
}

// Reads bytes into the target as one whole object; true when the read took.
inline bool Read(UStreamBase& rTarget, const std::string& bytes)
{
    std::istringstream is(bytes, std::ios::binary);
    is >> rTarget;
    return !is.fail();
}

struct Case
{
    std::string strName;
    // A whole record written at the current version.
    std::string strBytes;
    // The class header whose version is replaced (the record's own, or one
    // of its persistent bases).
    std::string strMagic;
    std::uint16_t nOldest;
    std::uint16_t nCurrent;
    // Versions nOldest .. nFirstKept - 1 are read only after the conversion
    // of old files and throw its error; nOldest when there are none.
    std::uint16_t nFirstKept;
    // A target holding other data than the record.
    std::function<std::shared_ptr<UStreamBase>()> makeTarget;
    // Whether the replaced header is the record's own, so that its refusal
    // comes before anything of the target is touched.
    bool bOwnHeader = true;
    // Whether a stored version 0 is read as the current one (the record's
    // reader refuses only newer versions).
    bool bZeroReadsAsCurrent = false;
};

// Versions below and above the readable range are refused and, when they are
// the record's own, leave the target as it was; retired versions throw the
// conversion error; the current version reads and writes the record again.
inline void ExpectReadableRange(const Case& c)
{
    SCOPED_TRACE(c.strName);
    ASSERT_LE(c.nOldest, c.nFirstKept);
    ASSERT_LE(c.nFirstKept, c.nCurrent);
    std::vector<std::uint16_t> refused = {static_cast<std::uint16_t>(c.nCurrent + 1),
                                          static_cast<std::uint16_t>(c.nCurrent + 0x100), 0xffff};
    if (!c.bZeroReadsAsCurrent)
        refused.push_back(0);
    if (c.nOldest > 1)
        refused.push_back(static_cast<std::uint16_t>(c.nOldest - 1));
    for (const std::uint16_t nVersion : refused) {
        SCOPED_TRACE(nVersion);
        const std::shared_ptr<UStreamBase> pTarget = c.makeTarget();
        const std::string before = Bytes(*pTarget);
        EXPECT_FALSE(Read(*pTarget, WithVersion(c.strBytes, c.strMagic, nVersion)));
        if (c.bOwnHeader) {
            EXPECT_EQ(Bytes(*pTarget), before);
        }
    }
    for (std::uint16_t nVersion = c.nOldest; nVersion < c.nFirstKept; ++nVersion) {
        SCOPED_TRACE(nVersion);
        const std::shared_ptr<UStreamBase> pTarget = c.makeTarget();
        std::string strWhy;
        try {
            Read(*pTarget, WithVersion(c.strBytes, c.strMagic, nVersion));
        } catch (const PreconditionViolation& e) {
            strWhy = e.Condition();
        } catch (const Exception& e) {
            strWhy = e.GetInvariantText();
        }
        EXPECT_NE(strWhy.find("converted"), std::string::npos) << "thrown: \"" << strWhy << "\"";
    }
    const std::shared_ptr<UStreamBase> pTarget = c.makeTarget();
    ASSERT_NE(Bytes(*pTarget), c.strBytes) << "the target must differ from the record";
    ASSERT_TRUE(Read(*pTarget, WithVersion(c.strBytes, c.strMagic, c.nCurrent)));
    EXPECT_EQ(Bytes(*pTarget), c.strBytes);
    if (c.bZeroReadsAsCurrent) {
        const std::shared_ptr<UStreamBase> pZero = c.makeTarget();
        ASSERT_TRUE(Read(*pZero, WithVersion(c.strBytes, c.strMagic, 0)));
        EXPECT_EQ(Bytes(*pZero), c.strBytes);
    }
}
} // namespace StoredVersionCheck
