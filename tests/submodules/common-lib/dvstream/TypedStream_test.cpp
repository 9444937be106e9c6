#include "dvstream/TypedStream.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "utl/Precondition.h"

using dvstream_test::Bytes;
using dvstream_test::InBytes;

namespace
{
template <class F>
std::string StreamExceptionText(F&& f)
{
    try {
        f();
    } catch (const StreamException& e) {
        return e.GetInvariantText();
    }
    return "no exception";
}

// A stream buffer whose every operation throws one of our exceptions.
struct ThrowingBuffer : std::streambuf
{
    int_type underflow() override { throw Exception(ExceptionMessage("device lost")); }
    int_type overflow(int_type) override { throw Exception(ExceptionMessage("device lost")); }
};
} // namespace

TEST(TypedStream, WidthsAndRoundTrip)
{
    std::ostringstream os(std::ios::binary);
    StreamWriter w(os);
    w.WriteInt16(-2);
    w.WriteBool(true);
    w.WriteChar('c');
    w.WriteInt8(-3);
    w.WriteUInt8(250);
    w.WriteUInt16(65000);
    w.WriteInt32(-5);
    w.WriteUInt32(0x01020304u);
    w.WriteInt64(-6);
    w.WriteUInt64(1ull << 40);
    w.WriteFloat(1.0f);
    w.WriteDouble(-0.5);
    w.WriteStdString("");
    w.WriteStdString(std::string("a\0b", 3));
    const double dv[2] = {1.5, std::nan("")};
    w.WriteDoubleVector(dv, 2);
    const bool bv[3] = {true, false, true};
    w.WriteBoolVector(bv, 3);
    const std::string sv[2] = {"x", "yz"};
    w.WriteStdStringVector(sv, 2);
    EXPECT_EQ(w.Tell(), static_cast<long>(os.str().size()));

    const std::string bytes = os.str();
    EXPECT_EQ(bytes.substr(0, 2), Bytes({0xFE, 0xFF}));
    EXPECT_EQ(bytes.size(), 2u + 1 + 1 + 1 + 1 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 4 + 7 + 16 + 3 + 5 + 6);

    auto is = InBytes(bytes);
    StreamReader r(is);
    EXPECT_EQ(r.ReadUInt16(), 65534);
    EXPECT_TRUE(r.ReadBool());
    EXPECT_EQ(r.ReadChar(), 'c');
    EXPECT_EQ(r.ReadInt8(), -3);
    EXPECT_EQ(r.ReadUInt8(), 250);
    EXPECT_EQ(r.ReadUInt16(), 65000);
    EXPECT_EQ(r.ReadInt32(), -5);
    EXPECT_EQ(r.ReadUInt32(), 0x01020304u);
    EXPECT_EQ(r.ReadInt64(), -6);
    EXPECT_EQ(r.ReadUInt64(), 1ull << 40);
    EXPECT_EQ(r.ReadFloat(), 1.0f);
    EXPECT_EQ(r.ReadDouble(), -0.5);
    EXPECT_EQ(r.ReadStdString(), "");
    EXPECT_EQ(r.ReadStdString(), std::string("a\0b", 3));
    double dback[2];
    r.ReadDoubleVector(dback, 2);
    EXPECT_EQ(dback[0], 1.5);
    EXPECT_TRUE(std::isnan(dback[1]));
    bool bback[3];
    r.ReadBoolVector(bback, 3);
    EXPECT_TRUE(bback[0] && !bback[1] && bback[2]);
    std::string sback[2];
    r.ReadStdStringVector(sback, 2);
    EXPECT_EQ(sback[1], "yz");

    auto nonzero = InBytes(Bytes({2}));
    EXPECT_TRUE(StreamReader(nonzero).ReadBool());
}

TEST(TypedStream, FailuresThrowTheOperationText)
{
    struct Case
    {
        std::string bytes;
        std::function<void(StreamReader&)> op;
        const char* text;
    };
    const Case cases[] = {
        {Bytes({1, 2, 3, 4, 5}), [](StreamReader& r) { r.ReadDouble(); }, "ReadDouble failed"},
        {Bytes({10, 0, 0, 0, 'a', 'b', 'c', 'd'}), [](StreamReader& r) { r.ReadStdString(); }, "ReadStdString failed"},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}), [](StreamReader& r) { r.ReadStdString(); }, "ReadStdString failed"},
        {Bytes({10, 0}), [](StreamReader& r) { r.ReadStdString(); }, "ReadUInt32 failed"},
        {Bytes({1, 0, 0, 0, 'x', 9, 0, 0, 0}),
         [](StreamReader& r) {
             std::string s[2];
             r.ReadStdStringVector(s, 2);
         },
         "ReadStdString failed"},
        {Bytes({1, 2, 3}),
         [](StreamReader& r) {
             std::int32_t v[1];
             r.ReadInt32Vector(v, 1);
         },
         "ReadInt32Vector failed"},
        {"", [](StreamReader& r) { r.ReadBool(); }, "ReadBool failed"},
        {"", [](StreamReader& r) { r.Seek(-1); }, "Seek failed."},
    };
    for (const auto& c : cases) {
        auto is = InBytes(c.bytes);
        StreamReader r(is);
        EXPECT_EQ(StreamExceptionText([&] { c.op(r); }), c.text);
    }
    // Seek(-1) leaves the stream alone.
    auto is = InBytes("abc");
    StreamReader r(is);
    EXPECT_THROW(r.Seek(-1), StreamException);
    EXPECT_TRUE(is.good());
    EXPECT_EQ(r.ReadChar(), 'a');

    // Clone keeps the class and the text.
    try {
        r.ReadUInt64();
    } catch (const StreamException& e) {
        std::unique_ptr<Exception> clone(e.Clone());
        EXPECT_NE(dynamic_cast<StreamException*>(clone.get()), nullptr);
        EXPECT_EQ(clone->GetInvariantText(), "ReadUInt64 failed");
    }
}

TEST(TypedStream, ExceptionsOfTheDeviceBecomeStreamExceptions)
{
    ThrowingBuffer buf;
    std::istream is(&buf);
    StreamReader r(is);
    EXPECT_EQ(StreamExceptionText([&] { r.ReadInt16(); }), "ReadInt16 failed");
    std::ostream os(&buf);
    StreamWriter w(os);
    EXPECT_EQ(StreamExceptionText([&] { w.WriteStdString("abc"); }), "WriteUInt32 failed");
    // With exceptions enabled on the stream, the device's own exception
    // reaches the guard and is turned into the operation's text.
    is.clear();
    is.exceptions(std::ios::badbit);
    EXPECT_EQ(StreamExceptionText([&] { r.ReadInt16(); }), "ReadInt16 failed");
}

TEST(TypedStream, DirectoryLayoutAndReader)
{
    std::ostringstream os(std::ios::binary);
    StreamWriter w(os);
    {
        StreamDirectoryWriter dir(w, 3, StreamHelperDirectory::Offset8Bit);
        dir.GetStream(2).WriteStdString(std::string(1, 'z')); // 5 bytes
        dir.GetStream(0);
        for (int i = 0; i < 5; ++i)
            w.WriteUInt8(static_cast<std::uint8_t>(i));
    }
    const std::string bytes = os.str();
    // Sub-stream 2 was started first, so its data comes first.
    EXPECT_EQ(bytes.substr(0, 6), Bytes({0, 3, 6, 0, 1, 0x0B}));
    ASSERT_EQ(bytes.size(), 16u);

    auto is = InBytes(bytes + "T");
    StreamReader r(is);
    {
        StreamDirectoryReader dir(r);
        EXPECT_EQ(dir.GetStream(1, std::nothrow), nullptr);
        EXPECT_EQ(dir.GetStream(3, std::nothrow), nullptr);
        EXPECT_EQ(StreamExceptionText([&] { dir.GetStream(1); }), "Invalid stream.");
        StreamReader* p = dir.GetStream(0, std::nothrow);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Tell(), 6 + 5);
        EXPECT_EQ(p->ReadUInt8(), 0);
        EXPECT_EQ(dir.GetStream(2).ReadStdString(), "z");
    }
    EXPECT_EQ(r.ReadChar(), 'T');

    // The example of an 8-bit directory with streams 0 and 2 of 5 bytes each.
    std::ostringstream os2(std::ios::binary);
    StreamWriter w2(os2);
    {
        StreamDirectoryWriter dir(w2, 3, StreamHelperDirectory::Offset8Bit);
        dir.GetStream(0).WriteStdString("a");
        dir.GetStream(2).WriteStdString("b");
    }
    EXPECT_EQ(os2.str().substr(0, 6), Bytes({0, 3, 1, 0, 6, 0x0B}));

    std::ostringstream os3(std::ios::binary);
    StreamWriter w3(os3);
    {
        StreamDirectoryWriter dir(w3, 0, StreamHelperDirectory::Offset32Bit);
    }
    EXPECT_EQ(os3.str(), Bytes({2, 0, 1, 0, 0, 0}));
}

TEST(TypedStream, DirectoryWidthsAndErrors)
{
    for (auto e : {StreamHelperDirectory::Offset16Bit, StreamHelperDirectory::Offset64Bit}) {
        std::ostringstream os(std::ios::binary);
        StreamWriter w(os);
        w.WriteStdString("prefix");
        {
            StreamDirectoryWriter dir(w, 2, e);
            dir.GetStream(1).WriteInt32(99);
        }
        auto is = InBytes(os.str());
        StreamReader r(is);
        EXPECT_EQ(r.ReadStdString(), "prefix");
        StreamDirectoryReader dir(r);
        EXPECT_EQ(dir.GetStreamCount(), 2u);
        EXPECT_EQ(dir.GetStream(1).ReadInt32(), 99);
    }

    std::ostringstream os(std::ios::binary);
    StreamWriter w(os);
    EXPECT_THROW(StreamDirectoryWriter(w, 255, StreamHelperDirectory::Offset8Bit), PreconditionViolation);
    {
        StreamDirectoryWriter dir(w, 2, StreamHelperDirectory::Offset8Bit);
        dir.GetStream(0);
        EXPECT_THROW(dir.GetStream(0), PreconditionViolation);
        EXPECT_THROW(dir.GetStream(2), PreconditionViolation);
        // A group larger than an 8-bit offset can describe.
        const std::string big(300, 'x');
        w.WriteCharVector(big.data(), big.size());
        EXPECT_THROW(dir.GetStream(1), PreconditionViolation);
    }
    EXPECT_TRUE(os.bad()); // the header could not be completed

    // Damaged headers.
    const std::string damaged[] = {Bytes({4, 1, 1, 1}), Bytes({0, 1, 1, 0}), Bytes({0, 1, 5, 3})};
    for (const auto& bytes : damaged) {
        auto is = InBytes(bytes);
        StreamReader r(is);
        EXPECT_EQ(StreamExceptionText([&] { StreamDirectoryReader dir(r); }), "Invalid stream directory.")
            << testing::PrintToString(bytes);
    }
    auto shortHeader = InBytes(Bytes({1, 2, 1}));
    StreamReader r(shortHeader);
    EXPECT_EQ(StreamExceptionText([&] { StreamDirectoryReader dir(r); }), "ReadUInt16 failed");
}
