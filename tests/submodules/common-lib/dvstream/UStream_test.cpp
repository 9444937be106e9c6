#include "dvstream/UStream.h"

#include <cstdint>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace kr_test_UStream_test
{

using dvstream_test::Bytes;
using dvstream_test::InBytes;

namespace
{
// "NCSV" version 2 directly on the root; version 1 lacked the text.
class Versioned : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    std::int32_t mnValue = 0;
    std::string mstrText;
};
DV_USTREAMABLE_DEFINE_DATA(Versioned, 2, "NCSV");

bool Versioned::UStreamableWrite(std::ostream& os)
{
    return WriteFourBytes(&mnValue, 1, os) && WriteBinaryString(mstrText, os);
}

bool Versioned::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    switch (MyStreamableData.GetUStreamVersionNumber()) {
    case 1:
        mstrText.clear();
        return ReadFourBytes(&mnValue, 1, is);
    case 2:
        return ReadFourBytes(&mnValue, 1, is) && ReadBinaryString(mstrText, is);
    default:
        return false;
    }
}

// Two paths to the root through virtual bases.
class Left : public virtual UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    char mc = 'l';
};
DV_USTREAMABLE_DEFINE_DATA(Left, 1, "L");
bool Left::UStreamableWrite(std::ostream& os)
{
    return WriteBytes(&mc, 1, os);
}
bool Left::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadBytes(&mc, 1, is);
}

class Right : public virtual UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    char mc = 'r';
};
DV_USTREAMABLE_DEFINE_DATA(Right, 1, "R");
bool Right::UStreamableWrite(std::ostream& os)
{
    return WriteBytes(&mc, 1, os);
}
bool Right::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadBytes(&mc, 1, is);
}

class Both : public Left, public Right
{
public:
    DV_USTREAMABLE_DECLARE(Left, Right)
    char mc = 'b';
};
DV_USTREAMABLE_DEFINE_DATA(Both, 3, "LR");
bool Both::UStreamableWrite(std::ostream& os)
{
    return WriteBytes(&mc, 1, os);
}
bool Both::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadBytes(&mc, 1, is);
}

template <class T>
class Templated : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE_INLINE(1, "TPL", UStreamBase)
    T mValue{};
};
template <class T>
bool Templated<T>::UStreamableWrite(std::ostream& os)
{
    return WriteBytes(&mValue, sizeof(T), os);
}
template <class T>
bool Templated<T>::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadBytes(&mValue, sizeof(T), is);
}

// "RNG" read at versions 2 .. 3 only; the walk refuses any other version, so
// the reader counts the records it was handed.
class Ranged : public UStreamBase
{
public:
    DV_USTREAMABLE_VERSIONED(UStreamBase)
    std::int32_t mnValue = 0;
    int miReads = 0;
    unsigned short mnSeen = 0;
};
DV_USTREAMABLE_DEFINE_RECORD(Ranged, 2, 3, "RNG");

bool Ranged::UStreamableWrite(std::ostream& os)
{
    return WriteFourBytes(&mnValue, 1, os);
}

bool Ranged::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    ++miReads;
    mnSeen = nStoredVersion;
    return ReadFourBytes(&mnValue, 1, is);
}

std::string Written(const UStreamBase& o)
{
    std::ostringstream os(std::ios::binary);
    os << o;
    EXPECT_TRUE(os.good());
    return os.str();
}
} // namespace

TEST(UStream, RootHeaderAndClassHeaderBytes)
{
    UStreamBase root;
    EXPECT_EQ(Written(root), Bytes({3, 0, 'U', 'S', 'B', 1, 0}));

    Versioned v;
    v.mnValue = 5;
    v.mstrText = "a";
    const std::string expected =
        Bytes({4, 0, 'N', 'C', 'S', 'V', 2, 0, 3, 0, 'U', 'S', 'B', 1, 0, 5, 0, 0, 0, 2, 0, 0, 'a'});
    EXPECT_EQ(Written(v), expected);
    // Writing again gives the same bytes: the flags are reset around each write.
    EXPECT_EQ(Written(v), expected);

    Versioned back;
    auto is = InBytes(expected);
    is >> back;
    EXPECT_TRUE(is.good());
    EXPECT_EQ(back.mnValue, 5);
    EXPECT_EQ(back.mstrText, "a");
    EXPECT_EQ(Versioned::MyStreamableData.GetUStreamVersionNumber(), 2);
    EXPECT_EQ(Versioned::MyStreamableData.GetMyUStreamVersionNumber(), 2);
    EXPECT_EQ(Versioned::MyStreamableData.GetMagicString(), "NCSV");
}

TEST(UStream, SharedVirtualBaseIsWrittenOnce)
{
    Both b;
    const std::string expected = Bytes({2,  0, 'L', 'R', 3,   0,           // most derived
                                        1,  0, 'L', 1,   0,                // Left
                                        3,  0, 'U', 'S', 'B', 1,   0, 'l', // root, Left's data
                                        1,  0, 'R', 1,   0,   'r',         // Right, its data
                                        'b'});
    EXPECT_EQ(Written(b), expected);

    Both back;
    back.Left::mc = back.Right::mc = back.Both::mc = '?';
    auto is = InBytes(expected);
    is >> back;
    EXPECT_TRUE(is.good());
    EXPECT_EQ(back.Left::mc, 'l');
    EXPECT_EQ(back.Right::mc, 'r');
    EXPECT_EQ(back.Both::mc, 'b');
}

TEST(UStream, TemplateWithInlineRecord)
{
    Templated<std::int16_t> t;
    t.mValue = 0x0102;
    const std::string bytes = Written(t);
    EXPECT_EQ(bytes, Bytes({3, 0, 'T', 'P', 'L', 1, 0, 3, 0, 'U', 'S', 'B', 1, 0, 2, 1}));
    Templated<std::int16_t> back;
    auto is = InBytes(bytes);
    is >> back;
    EXPECT_TRUE(is.good());
    EXPECT_EQ(back.mValue, 0x0102);
}

TEST(UStream, OlderVersionIsReadByItsRules)
{
    Versioned back;
    back.mstrText = "stale";
    auto is = InBytes(Bytes({4, 0, 'N', 'C', 'S', 'V', 1, 0, 3, 0, 'U', 'S', 'B', 1, 0, 9, 0, 0, 0}));
    is >> back;
    EXPECT_FALSE(is.fail());
    EXPECT_EQ(back.mnValue, 9);
    EXPECT_EQ(back.mstrText, "");
}

TEST(UStream, FailuresSetBadbitWithoutThrowing)
{
    // Unknown (newer) class version.
    {
        Versioned back;
        auto is = InBytes(Bytes({4, 0, 'N', 'C', 'S', 'V', 3, 0, 3, 0, 'U', 'S', 'B', 1, 0}));
        EXPECT_NO_THROW(is >> back);
        EXPECT_TRUE(is.bad());
    }
    // Wrong magic: the stream stays right after the magic bytes.
    {
        Versioned back;
        auto is = InBytes(Bytes({3, 0, 'U', 'S', 'B', 1, 0}));
        is >> back;
        EXPECT_TRUE(is.bad());
        is.clear();
        EXPECT_EQ(is.tellg(), 5);
    }
    // Truncated data.
    {
        Versioned back;
        auto is = InBytes(Bytes({4, 0, 'N', 'C', 'S', 'V', 2, 0, 3, 0, 'U', 'S', 'B', 1, 0, 5, 0}));
        is >> back;
        EXPECT_TRUE(is.bad());
    }
    // Empty stream.
    {
        UStreamBase back;
        auto is = InBytes("");
        is >> back;
        EXPECT_TRUE(is.bad());
    }
}

TEST(UStream, FlagsAreNotCopiedAndStaleFlagsAreCleared)
{
    // A flag left set by an interrupted walk does not suppress the next write.
    Versioned v;
    std::ostringstream sink(std::ios::binary);
    v.UStreamableStartWrite(sink);
    Versioned copy(v);
    EXPECT_EQ(Written(copy).size(), 21u);
    EXPECT_EQ(Written(v).size(), 21u);
}

TEST(UStream, LightHeader)
{
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(UStreamLight::WriteMagicStringAndVersionNumber(os, 7, "IndexTrippel"));
    const std::string bytes = os.str();
    EXPECT_EQ(bytes.substr(0, 2), Bytes({12, 0}));
    EXPECT_EQ(bytes.substr(2, 12), "IndexTrippel");
    EXPECT_EQ(bytes.substr(14), Bytes({7, 0}));

    unsigned short version = 0;
    auto is = InBytes(bytes);
    EXPECT_TRUE(UStreamLight::CheckMagicStringAndVersionNumber(is, version, "IndexTrippel"));
    EXPECT_EQ(version, 7);

    // Stored magic one character shorter than expected.
    auto shorter = InBytes(Bytes({2, 0, 'A', 'B', 1, 0}));
    EXPECT_FALSE(UStreamLight::CheckMagicStringAndVersionNumber(shorter, version, "ABC"));
    // One character longer: fails without consuming the extra byte.
    auto longer = InBytes(Bytes({4, 0, 'A', 'B', 'C', 'D', 1, 0}));
    EXPECT_FALSE(UStreamLight::CheckMagicStringAndVersionNumber(longer, version, "ABC"));
    EXPECT_EQ(longer.tellg(), 5);
    // Differing third character: stops right after it.
    auto differ = InBytes(Bytes({3, 0, 'A', 'B', 'X', 1, 0}));
    EXPECT_FALSE(UStreamLight::CheckMagicStringAndVersionNumber(differ, version, "ABC"));
    EXPECT_EQ(differ.tellg(), 5);
    // The light check does not accept the form with a marker byte.
    auto marker = InBytes(Bytes({4, 0, 0, 'A', 'B', 'C', 1, 0}));
    EXPECT_FALSE(UStreamLight::CheckMagicStringAndVersionNumber(marker, version, "ABC"));
    EXPECT_EQ(version, 7);
}

TEST(UStream, HeaderCheckAcceptsMarkerFormAndKeepsStoredVersion)
{
    UStreamableData data(4, "ABC");
    auto is = InBytes(Bytes({4, 0, 0, 'A', 'B', 'C', 9, 0}));
    EXPECT_TRUE(data.Check(is));
    EXPECT_EQ(data.GetUStreamVersionNumber(), 9);
    auto other = InBytes(Bytes({3, 0, 'A', 'B', 'c', 1, 0}));
    EXPECT_FALSE(data.Check(other));
    EXPECT_EQ(data.GetUStreamVersionNumber(), 9);
}

TEST(UStream, StoredVersionBelongsToTheReadingThread)
{
    // One class record read by two threads: each keeps the version of the
    // header it read itself.
    UStreamableData data(4, "ABC");
    auto mine = InBytes(Bytes({4, 0, 0, 'A', 'B', 'C', 2, 0}));
    ASSERT_TRUE(data.Check(mine));
    std::uint16_t seenByOther = 0;
    std::thread other([&] {
        EXPECT_EQ(data.GetUStreamVersionNumber(), 0);
        auto theirs = InBytes(Bytes({4, 0, 0, 'A', 'B', 'C', 3, 0}));
        EXPECT_TRUE(data.Check(theirs));
        seenByOther = data.GetUStreamVersionNumber();
    });
    other.join();
    EXPECT_EQ(seenByOther, 3);
    EXPECT_EQ(data.GetUStreamVersionNumber(), 2);
}

TEST(UStream, StreamErrorCloneKeepsClassAndText)
{
    const DvStreamError e(ExceptionMessage("Item {1} is damaged.") % 12);
    std::unique_ptr<Exception> clone(e.Clone());
    ASSERT_NE(dynamic_cast<DvStreamError*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetInvariantText(), e.GetInvariantText());
    EXPECT_EQ(clone->GetInvariantText(), "Item 12 is damaged.");
}

// The readable range of a record is checked by the walk: versions outside it
// are refused before the bases and the reader, and leave the object as it was.
TEST(UStream, RecordWithReadableRangeRefusesOtherVersions)
{
    Ranged source;
    source.mnValue = 0x01020304;
    const std::string bytes = Written(source);
    ASSERT_EQ(bytes, Bytes({3, 0, 'R', 'N', 'G', 3, 0, 3, 0, 'U', 'S', 'B', 1, 0, 4, 3, 2, 1}));

    const struct
    {
        std::uint8_t nVersion;
        bool bRead;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {0xff, false}};
    for (const auto& c : cases) {
        std::string stored = bytes;
        stored[5] = static_cast<char>(c.nVersion);
        Ranged back;
        back.mnValue = 7;
        auto is = InBytes(stored);
        is >> back;
        EXPECT_EQ(!is.fail(), c.bRead) << int(c.nVersion);
        EXPECT_EQ(back.miReads, c.bRead ? 1 : 0) << int(c.nVersion);
        EXPECT_EQ(back.mnValue, c.bRead ? 0x01020304 : 7) << int(c.nVersion);
        EXPECT_EQ(back.mnSeen, c.bRead ? c.nVersion : 0) << int(c.nVersion);
    }
    // The stored version is two bytes: 0x0103 is not version 3.
    std::string high = bytes;
    high[6] = 1;
    Ranged back;
    auto is = InBytes(high);
    is >> back;
    EXPECT_TRUE(is.bad());
    EXPECT_EQ(back.miReads, 0);
}

// A record's readable range must be a range of versions it can write.
TEST(UStream, ReadableRangeMustEndAtTheCurrentVersion)
{
    const struct
    {
        short nVersion, nOldest;
    } bad[] = {{2, 0}, {2, 3}, {1, -1}};
    for (const auto& c : bad) {
        try {
            UStreamableData record(c.nVersion, "X", c.nOldest);
            ADD_FAILURE() << c.nVersion << " " << c.nOldest;
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), "nOldest >= 1 && nOldest <= nVersion");
        }
    }
    const UStreamableData ok(4, "X", 4);
    EXPECT_TRUE(ok.Readable(4));
    EXPECT_FALSE(ok.Readable(3));
    EXPECT_FALSE(ok.Readable(5));
    const UStreamableData any(4, "X");
    for (std::uint16_t n : {0, 1, 4, 5, 0xffff})
        EXPECT_TRUE(any.Readable(n)) << n;
}
} // namespace kr_test_UStream_test
