/*
 * Checks the helpers that versioned records use to store their fields in a stream directory,
 * through a small sample record and by direct calls. A write goes from the stream operator to the
 * record's write method and on to a directory body; a read first passes the version gates and then
 * runs such a body. Two kinds of failure are kept apart: damaged or unreadable data gives false
 * and a failed stream, while a retired version or an error of the calling code throws.
 */
#include "dvstream/StreamRecord.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "utl/Precondition.h"

namespace kr_test_StreamRecord_test
{

using dvstream_test::InBytes;

namespace
{
// A record in the recommended form: version 2 reads a count and values,
// version 1 the count only.
class Sample : public UStreamBase
{
public:
    DV_USTREAMABLE_VERSIONED(UStreamBase)
    std::int32_t mnCount = 0;
    std::vector<float> mValues;
};
DV_USTREAMABLE_DEFINE_DATA(Sample, 2, "SMPL");

bool Sample::UStreamableWrite(std::ostream& os)
{
    // The 2 is the capacity of the directory, one slot for each item the body writes.
    return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mnCount, dir, 0);
        WriteToStreamDir(mValues, dir, 1);
    });
}

bool Sample::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    // With 1 as the first kept version nothing is retired, so this doesn't throw here. A stored 0
    // passes too and is refused by the range check that follows.
    StreamRecord::RequireConverted(nStoredVersion, 1);
    if (!StreamRecord::ReadableVersion(nStoredVersion, 1, 2))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals and the members are set only after the last check, so a
        // failed read leaves the object as it was.
        std::int32_t n = 0;
        std::vector<float> values;
        ReadFromStreamDir(n, dir, 0, true);
        if (nStoredVersion >= 2)
            ReadFromStreamDir(values, dir, 1, true);
        // Version 1 has no values to compare the count with; without the version test, a version 1
        // record with a count of 2 would be refused.
        if (nStoredVersion >= 2 && n != static_cast<std::int32_t>(values.size()))
            return false;
        mnCount = n;
        mValues = std::move(values);
        return true;
    });
}

std::string Write(const UStreamBase& o)
{
    std::ostringstream os(std::ios::binary);
    os << o;
    return os.str();
}

// The stored version field of a record written by Write (after u16 length and magic).
std::string WithVersion(std::string bytes, std::uint16_t nVersion)
{
    // The length field takes 2 bytes and SMPL takes 4, so the version is at bytes 6 and 7, low
    // byte first.
    const std::size_t pos = 2 + 4;
    bytes[pos] = static_cast<char>(nVersion & 0xFF);
    bytes[pos + 1] = static_cast<char>(nVersion >> 8);
    return bytes;
}
} // namespace

TEST(StreamRecord, RecordRoundTripAndVersionsOutsideTheRangeFail)
{
    Sample s;
    s.mnCount = 2;
    s.mValues = {1.5f, -2.0f};
    const std::string bytes = Write(s);
    Sample back;
    auto in = InBytes(bytes);
    in >> back;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(back.mnCount, 2);
    EXPECT_EQ(back.mValues, s.mValues);
    // Version 1 (no values) is still read; 0 and a newer version are refused.
    for (std::uint16_t v : {0, 3, 0xFFFF}) {
        Sample t;
        // 9 differs from the stored count of 2, so a refused read that still changed the object
        // would show.
        t.mnCount = 9;
        auto bad = InBytes(WithVersion(bytes, v));
        bad >> t;
        EXPECT_TRUE(bad.fail()) << v;
        EXPECT_EQ(t.mnCount, 9) << v;
    }
    Sample old;
    auto v1 = InBytes(WithVersion(bytes, 1));
    v1 >> old;
    EXPECT_FALSE(v1.fail());
    EXPECT_EQ(old.mnCount, 2);
    // The bytes still contain the values item, as only the version field was changed; the version
    // 1 path doesn't read it.
    EXPECT_TRUE(old.mValues.empty());
}

TEST(StreamRecord, DamageInsideTheBodyIsFalseAndLeavesTheObject)
{
    Sample s;
    s.mnCount = 3; // disagrees with the values
    s.mValues = {1.0f};
    // Writing doesn't compare the count with the values, which lets the test produce a record that
    // only the reader refuses.
    const std::string bytes = Write(s);
    Sample t;
    t.mnCount = 7;
    auto in = InBytes(bytes);
    in >> t;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(t.mnCount, 7);
    // Truncated anywhere: false, never a throw.
    s.mnCount = 1;
    const std::string good = Write(s);
    // Covers cuts in the class header, the directory head and the items, from an empty stream to a
    // record one byte short.
    for (std::size_t n = 0; n < good.size(); ++n) {
        Sample u;
        auto cut = InBytes(good.substr(0, n));
        EXPECT_NO_THROW(cut >> u) << n;
        EXPECT_TRUE(cut.fail()) << n;
    }
}

TEST(StreamRecord, RetiredVersionsThrowTheConversionPrecondition)
{
    // 0 doesn't count as retired: with 4 as the first kept version only 1 to 3 throw, and 0 is
    // left to the range check.
    EXPECT_NO_THROW(StreamRecord::RequireConverted(0, 4));
    EXPECT_NO_THROW(StreamRecord::RequireConverted(4, 4));
    EXPECT_NO_THROW(StreamRecord::RequireConverted(9, 4));
    for (std::uint16_t v : {1, 3}) {
        try {
            StreamRecord::RequireConverted(v, 4);
            FAIL() << v;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "The dkp should have been converted");
            EXPECT_EQ(e.Source(), "submodules/common-lib/dvstream/StreamRecord");
        }
    }
}

// The gate of records with all earlier versions retired: the current version
// reads, retired ones throw, and 0 or a newer version is refused.
TEST(StreamRecord, ReadableConvertedReadsOnlyTheCurrentVersion)
{
    enum class Outcome
    {
        Read,
        Refused,
        Retired
    };
    const struct
    {
        std::uint16_t nStored, nCurrent;
        Outcome eOutcome;
    } cases[] = {
        {4, 4, Outcome::Read},    {2, 2, Outcome::Read},         {0, 4, Outcome::Refused},
        {5, 4, Outcome::Refused}, {0xffff, 4, Outcome::Refused}, {1, 4, Outcome::Retired},
        {3, 4, Outcome::Retired}, {1, 2, Outcome::Retired},      {1, 1, Outcome::Read},
    };
    for (const auto& c : cases) {
        try {
            const bool bRead = StreamRecord::ReadableConverted(c.nStored, c.nCurrent);
            // A case marked Retired fails here if the call returns at all, since neither result
            // equals that outcome. With 1 of 1 there is no earlier version to retire, so it reads.
            EXPECT_EQ(bRead ? Outcome::Read : Outcome::Refused, c.eOutcome) << c.nStored << " of " << c.nCurrent;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(c.eOutcome, Outcome::Retired) << c.nStored << " of " << c.nCurrent;
            EXPECT_EQ(e.Condition(), "The dkp should have been converted");
        }
    }
}

TEST(StreamRecord, CountsAreCheckedAgainstTheBytesLeft)
{
    struct Case
    {
        std::string name;
        std::int32_t nStored;
        std::size_t nPayload;
        bool bOk;
    };
    // ReadCount is told that an item takes 4 bytes, so 5000 items need 20000 bytes and 19999 are
    // refused. The count of 10 passes with no data behind it. 0x7FFFFFFF items would need
    // 8589934588 bytes, more than 32 bits can hold.
    const std::vector<Case> cases = {
        {"small count, no data (allocation is small)", 10, 0, true},
        {"fits", 5000, 5000 * 4, true},
        {"one item short", 5000, 5000 * 4 - 1, false},
        {"huge", 0x7FFFFFFF, 16, false},
        {"negative", -1, 16, false},
    };
    for (const auto& c : cases) {
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &c.nStored, 4);
        bytes.append(c.nPayload, '\0');
        auto in = InBytes(bytes);
        std::int32_t n = -5;
        EXPECT_EQ(StreamRecord::ReadCount(in, n, 4), c.bOk) << c.name;
        // A refused count leaves the variable untouched, so n still has its -5.
        EXPECT_EQ(n, c.bOk ? c.nStored : -5) << c.name;
        // The negative case is left out for the unsigned form, where the same four bytes mean
        // 4294967295.
        if (c.nStored >= 0) {
            auto in2 = InBytes(bytes);
            std::uint32_t u = 0;
            EXPECT_EQ(StreamRecord::ReadCount(in2, u, 4), c.bOk) << c.name;
        }
    }
}

TEST(StreamRecord, OnlyStreamErrorsOfTheBodyBecomeFalse)
{
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(StreamRecord::WriteDirectory(
        os, 1, [](OutputStreamDirectory& dir) { WriteToStreamDir(std::int32_t{4}, dir, 0); }));
    const std::string bytes = os.str();
    auto in = InBytes(bytes);
    // The stream error from the absent item 5 ends the body before it returns true, and
    // ReadDirectory turns it into false.
    EXPECT_FALSE(StreamRecord::ReadDirectory(in, [](InputStreamDirectory& dir) {
        std::int32_t n = 0;
        ReadFromStreamDir(n, dir, 5, true); // a required item that is not there
        return true;
    }));
    auto in2 = InBytes(bytes);
    try {
        // The body only throws, so its return type has to be spelled out; it would otherwise be
        // deduced as void. The exception must reach the caller unchanged.
        StreamRecord::ReadDirectory(
            in2, [](InputStreamDirectory&) -> bool { throw PreconditionViolation("caller", "here", "f"); });
        FAIL();
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "caller");
    }
    auto in3 = InBytes(bytes);
    std::int32_t n = 0;
    // This body returns nothing, which counts as success as long as no stream error occurs.
    EXPECT_TRUE(
        StreamRecord::ReadDirectory(in3, [&](InputStreamDirectory& dir) { ReadFromStreamDir(n, dir, 0, true); }));
    EXPECT_EQ(n, 4);
}
} // namespace kr_test_StreamRecord_test
