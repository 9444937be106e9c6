/*
 * Pins down the byte layouts of the binary stream functions and the way they fail. Writers are
 * compared with literal bytes and readers are fed literal bytes, so that a matching mistake on
 * both sides cannot hide. A binary string has a two-byte length, and the byte after it tells the
 * forms apart: zero means UTF-8 text follows, anything else is already text in the legacy
 * encoding. Short input makes a reader return false and keep what it got, while text a format
 * cannot hold makes the writer throw. The legacy encoding is a shared setting, so a test that
 * changes it must put it back.
 */
#include "dvstream/BinaryIO.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>

#include <boost/locale/encoding_errors.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "utl/Precondition.h"

using dvstream_test::Bytes;
using dvstream_test::InBytes;

TEST(BinaryIO, NumbersAreLittleEndianAndReadBack)
{
    // Binary mode, so no byte is altered as a line ending on platforms that translate them.
    std::ostringstream os(std::ios::binary);
    const std::int16_t s = -2;
    const std::uint32_t u = 0x01020304u;
    const double d = 1.0;
    ASSERT_TRUE(WriteTwoBytes(&s, 1, os));
    ASSERT_TRUE(WriteFourBytes(&u, 1, os));
    ASSERT_TRUE(WriteEightBytes(&d, 1, os));
    // -2 is 0xFFFE and 1.0 is 0x3FF0000000000000, each stored with its lowest byte first: 2 + 4 +
    // 8 = 14 bytes.
    EXPECT_EQ(os.str(), Bytes({0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    auto is = InBytes(os.str());
    std::int16_t s2 = 0;
    std::uint32_t u2 = 0;
    double d2 = 0;
    EXPECT_TRUE(ReadTwoBytes(&s2, 1, is));
    EXPECT_TRUE(ReadFourBytes(&u2, 1, is));
    EXPECT_TRUE(ReadEightBytes(&d2, 1, is));
    EXPECT_EQ(s2, -2);
    EXPECT_EQ(u2, 0x01020304u);
    EXPECT_EQ(d2, 1.0);
    // Nothing left: a further read fails.
    char c;
    EXPECT_FALSE(ReadBytes(&c, 1, is));
    EXPECT_TRUE(is.eof());
}

TEST(BinaryIO, ArrayMovesCountTimesSizeBytes)
{
    std::ostringstream os(std::ios::binary);
    // 29 characters and the closing zero fill all 30 bytes, so the comparison below covers a zero
    // byte too.
    const char src[30] = "abcdefghijklmnopqrstuvwxyz012";
    ASSERT_TRUE(WriteArray(src, 3, 10, os));
    EXPECT_EQ(os.str().size(), 30u);
    char dst[30] = {};
    auto is = InBytes(os.str());
    EXPECT_TRUE(ReadArray(dst, 3, 10, is));
    EXPECT_EQ(std::string(dst, 30), std::string(src, 30));
    // A short read reports false.
    auto is2 = InBytes(os.str().substr(0, 29));
    // 29 bytes are there where 3 * 10 = 30 are asked for.
    EXPECT_FALSE(ReadArray(dst, 3, 10, is2));
}

// A count that no read or write can move (a negative byte count, or a
// negative count of negative-sized items, whose product is positive) throws
// nothing: it moves no byte, fails the stream and gives false. A negative
// count of empty items moves its 0 bytes like any other.
TEST(BinaryIO, ImpossibleCountsFailTheStreamAndMoveNothing)
{
    using Write = std::function<bool(const void*, std::ostream&)>;
    using Read = std::function<bool(void*, std::istream&)>;
    struct Case
    {
        const char* what;
        Write write;
        Read read;
        bool ok;
    };
    // The product alone cannot decide: -2 x -2 gives 4, which looks like a valid size, yet must
    // fail. Only -5 x 0 succeeds, as it asks for 0 bytes.
    const Case cases[] = {
        {"Bytes -1", [](const void* p, std::ostream& os) { return WriteBytes(p, -1, os); },
         [](void* p, std::istream& is) { return ReadBytes(p, -1, is); }, false},
        {"TwoBytes -1", [](const void* p, std::ostream& os) { return WriteTwoBytes(p, -1, os); },
         [](void* p, std::istream& is) { return ReadTwoBytes(p, -1, is); }, false},
        {"FourBytes -2", [](const void* p, std::ostream& os) { return WriteFourBytes(p, -2, os); },
         [](void* p, std::istream& is) { return ReadFourBytes(p, -2, is); }, false},
        {"EightBytes INT_MIN",
         [](const void* p, std::ostream& os) { return WriteEightBytes(p, std::numeric_limits<int>::min(), os); },
         [](void* p, std::istream& is) { return ReadEightBytes(p, std::numeric_limits<int>::min(), is); }, false},
        {"Array -2 x 4", [](const void* p, std::ostream& os) { return WriteArray(p, -2, 4, os); },
         [](void* p, std::istream& is) { return ReadArray(p, -2, 4, is); }, false},
        {"Array 3 x -1", [](const void* p, std::ostream& os) { return WriteArray(p, 3, -1, os); },
         [](void* p, std::istream& is) { return ReadArray(p, 3, -1, is); }, false},
        {"Array -2 x -2", [](const void* p, std::ostream& os) { return WriteArray(p, -2, -2, os); },
         [](void* p, std::istream& is) { return ReadArray(p, -2, -2, is); }, false},
        {"Array -5 x 0", [](const void* p, std::ostream& os) { return WriteArray(p, -5, 0, os); },
         [](void* p, std::istream& is) { return ReadArray(p, -5, 0, is); }, true},
    };
    const std::string source = "abcdefghijklmnop";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream os(std::ios::binary);
        // One byte is written beforehand, so the check below shows that earlier output survives
        // and nothing is added.
        os << "x";
        bool ok = true;
        EXPECT_NO_THROW(ok = c.write(source.data(), os));
        EXPECT_EQ(ok, c.ok);
        // A refused count sets the fail state but not the bad state, so the stream can be used
        // again after clear().
        EXPECT_EQ(os.fail(), !c.ok);
        EXPECT_FALSE(os.bad());
        EXPECT_EQ(os.str(), "x");

        auto is = InBytes(source);
        // Starts as all zeros while the source has none, so a single byte moved would show.
        char target[16] = {};
        EXPECT_NO_THROW(ok = c.read(target, is));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(is.fail(), !c.ok);
        EXPECT_FALSE(is.bad());
        EXPECT_EQ(std::string(target, sizeof target), std::string(sizeof target, '\0'));
        // tellg returns -1 on a failed stream, so the state is cleared before the position is
        // read.
        is.clear();
        EXPECT_EQ(is.tellg(), 0); // nothing consumed
    }
}

TEST(BinaryIO, BinaryStringLayouts)
{
    struct Case
    {
        std::string text;
        std::string bytes;
    };
    // The stored length counts the zero byte as well as the text: "a" gives 1 + 1 = 2, and H with
    // e acute gives 3 + 1 = 4, in bytes and not characters. Empty text is the exception, a length
    // of 0 with no zero byte after it.
    const Case cases[] = {
        {"", Bytes({0, 0})},
        {"a", Bytes({2, 0, 0, 'a'})},
        {"H\xC3\xA9", Bytes({4, 0, 0, 'H', 0xC3, 0xA9})},
    };
    for (const auto& c : cases) {
        std::ostringstream os(std::ios::binary);
        ASSERT_TRUE(WriteBinaryString(c.text, os));
        EXPECT_EQ(os.str(), c.bytes) << c.text;
        auto is = InBytes(c.bytes);
        // Old content that must be gone after the read, even when the text read is empty.
        std::string back = "junk";
        EXPECT_TRUE(ReadBinaryString(back, is));
        EXPECT_EQ(back, c.text);
    }
    // The longest text that fits: 65534 + 1 for the zero byte is 65535, the largest two-byte
    // length.
    const std::string longest(65534, 'x');
    std::ostringstream os(std::ios::binary);
    EXPECT_TRUE(WriteBinaryString(longest, os));
    EXPECT_EQ(os.str().substr(0, 3), Bytes({0xFF, 0xFF, 0}));
}

TEST(BinaryIO, BinaryStringReadsLegacyAndOddForms)
{
    struct Case
    {
        std::string bytes;
        std::string text;
        bool ok;
    };
    // A nonzero third byte marks the legacy form, and its text is converted to UTF-8, so 0x80
    // becomes the three bytes of the euro sign. The length of 6 promises 5 text bytes after the
    // zero but only 2 follow: the read fails, yet "ab" is kept.
    const Case cases[] = {
        {Bytes({1, 0, 'a'}), "a", true}, // legacy cp1252
        {Bytes({2, 0, 0xE9, 'A'}),
         "\xC3\xA9"
         "A",
         true}, // e acute, A
        {Bytes({3, 0, 0x80, 'x', 0x9F}),
         "\xE2\x82\xAC"
         "x\xC5\xB8",
         true},                                    // euro, Y diaeresis
        {Bytes({1, 0, 0}), "", true},              // current form with L = 0
        {Bytes({5, 0}), "", false},                // nothing after the length
        {Bytes({6, 0, 0, 'a', 'b'}), "ab", false}, // short current string
        {Bytes({7}), "", false},                   // short length
    };
    for (const auto& c : cases) {
        auto is = InBytes(c.bytes);
        std::string s = "junk";
        EXPECT_EQ(ReadBinaryString(s, is), c.ok) << testing::PrintToString(c.bytes);
        // Checked for failed reads as well: the old content never stays.
        EXPECT_EQ(s, c.text) << testing::PrintToString(c.bytes);
    }
    auto is = InBytes(Bytes({5, 0}));
    std::string s;
    ReadBinaryString(s, is);
    // The length itself was read in full, so the end is reached only by trying for the byte after
    // it.
    EXPECT_TRUE(is.eof());
}

TEST(BinaryIO, LegacyByteWithoutCharacterThrowsConversionError)
{
    auto is = InBytes(Bytes({2, 0, 0x81, 'A'})); // 0x81 is unassigned in cp1252
    std::string s;
    // Both promised bytes are present, so this is a conversion error and not a short read, which
    // would return false.
    EXPECT_THROW(ReadBinaryString(s, is), boost::locale::conv::conversion_error);
}

TEST(BinaryIO, WriterRefusesWhatTheFormatCannotHold)
{
    // One stream serves all the refusals, so the last check proves that each throws before writing
    // anything, even a length.
    std::ostringstream os(std::ios::binary);
    // The explicit size of 3 keeps the inner zero, where a plain literal would end at "a".
    EXPECT_THROW(WriteBinaryString(std::string("a\0b", 3), os), PreconditionViolation);
    EXPECT_THROW(WriteBinaryString("\xE9t\xE9", os), PreconditionViolation); // not UTF-8
    // One byte over the limit: with the zero byte the length would be 65536, too large for two
    // bytes.
    EXPECT_THROW(WriteBinaryString(std::string(65535, 'x'), os), PreconditionViolation);
    // The matching reader leaves its target alone at length zero, so empty text could not be told
    // from no text.
    EXPECT_THROW(WriteASCIIBinaryString("", os), PreconditionViolation);
    EXPECT_THROW(WriteASCIIBinaryString("\xC3\xA9", os), PreconditionViolation);
    EXPECT_TRUE(os.str().empty());
}

TEST(BinaryIO, LongBinaryString)
{
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(WriteLongBinaryString("xyz", os));
    // The length takes four bytes and counts the text alone, as this form has no zero byte before
    // it.
    EXPECT_EQ(os.str(), Bytes({3, 0, 0, 0, 'x', 'y', 'z'}));
    std::string s = "junk";
    auto is = InBytes(os.str());
    EXPECT_TRUE(ReadLongBinaryString(s, is));
    EXPECT_EQ(s, "xyz");

    auto empty = InBytes(Bytes({0, 0, 0, 0}));
    EXPECT_TRUE(ReadLongBinaryString(s, empty));
    EXPECT_EQ(s, "");

    // A damaged length of 4 GB over a few bytes fails without allocating it.
    auto huge = InBytes(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}));
    EXPECT_FALSE(ReadLongBinaryString(s, huge));
    // The two bytes that were there are kept, though the read failed.
    EXPECT_EQ(s, "ab");
}

TEST(BinaryIO, AsciiBinaryString)
{
    struct Case
    {
        std::string bytes;
        std::string result;
        bool ok;
    };
    // In the second case the length of 4 includes the zero byte, which is dropped from the result.
    // The target keeps its old value when no text byte arrives, but is overwritten by a partial
    // text such as "US".
    const Case cases[] = {
        {Bytes({3, 0, 'U', 'S', 'B'}), "USB", true},
        {Bytes({4, 0, 0, 'U', 'S', 'B'}), "USB", true}, // current binary-string form
        {Bytes({0, 0}), "keep", true},                  // zero length leaves the target
        {Bytes({3, 0}), "keep", false},                 // nothing after the length
        {Bytes({3, 0, 'U', 'S'}), "US", false},
    };
    for (const auto& c : cases) {
        auto is = InBytes(c.bytes);
        std::string s = "keep";
        EXPECT_EQ(ReadASCIIBinaryString(s, is), c.ok) << testing::PrintToString(c.bytes);
        EXPECT_EQ(s, c.result);
    }
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(WriteASCIIBinaryString("USB", os));
    // Written without the zero byte; WriteBinaryString would store a length of 4 and a zero first.
    EXPECT_EQ(os.str(), Bytes({3, 0, 'U', 'S', 'B'}));
}

TEST(BinaryIO, LegacyEncodingSetting)
{
    EXPECT_EQ(GetLegacyStreamEncoding(), "cp1252");
    EXPECT_THAT(
        [&] { SetLegacyStreamEncoding("no-such-charset-xyz"); },
        testing::ThrowsMessage<boost::locale::conv::invalid_charset_error>(testing::HasSubstr("no-such-charset-xyz")));
    // The rejected name has not replaced the setting.
    EXPECT_EQ(GetLegacyStreamEncoding(), "cp1252");

    SetLegacyStreamEncoding("ISO-8859-7"); // Greek: 0xE1 is alpha
    auto is = InBytes(Bytes({1, 0, 0xE1}));
    std::string s;
    EXPECT_TRUE(ReadBinaryString(s, is));
    // Put back as soon as the read is done, as the setting outlives this test and other tests
    // decode cp1252.
    SetLegacyStreamEncoding("cp1252");
    // In cp1252 the byte 0xE1 is a with an acute accent, so alpha proves the new setting was used.
    EXPECT_EQ(s, "\xCE\xB1");
}

TEST(BinaryIO, BoundsOfTheStream)
{
    auto is = InBytes("abcdef");
    char c[2];
    ReadBytes(c, 2, is);
    ASSERT_TRUE(DvStreamBounds::BytesLeft(is).has_value());
    // 2 of the 6 bytes have been read.
    EXPECT_EQ(*DvStreamBounds::BytesLeft(is), 4u);
    EXPECT_EQ(is.tellg(), 2); // position unchanged
    using DvStreamBounds::CheckCount;
    using DvStreamBounds::CountFit;
    // 4096 * 8 is 32768 bytes, far more than the 4 left, and still counts as fitting.
    EXPECT_EQ(CheckCount(is, 4096, 8), CountFit::Fits); // small counts are not checked
    EXPECT_EQ(CheckCount(is, 5000, 1), CountFit::TooMany);
    EXPECT_EQ(CheckCount(is, 0xFFFFFFFFull, 1), CountFit::TooMany);
    // Items of size 0 take no bytes, so the bytes left say nothing about how many there can be.
    EXPECT_EQ(CheckCount(is, 5000, 0), CountFit::Unknown);
    EXPECT_EQ(is.tellg(), 2);
    auto big = InBytes(std::string(10000, 'x'));
    // 5000 * 2 uses up the 10000 bytes exactly; one item more needs 10002.
    EXPECT_EQ(CheckCount(big, 5000, 2), CountFit::Fits);
    EXPECT_EQ(CheckCount(big, 5001, 2), CountFit::TooMany);
}
