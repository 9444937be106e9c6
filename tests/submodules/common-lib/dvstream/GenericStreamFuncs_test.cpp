#include "dvstream/GenericStreamFuncs.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamTextKinds.h"
#include "utl/scope_exit.h"

namespace kr_test_GenericStreamFuncs_test
{

using dvstream_test::Bytes;
using dvstream_test::InBytes;
using dvstream_test::ReadDataFile;

namespace
{
enum class Colour : int
{
    Red = 1,
    None = -1,
    Wide = 70000
};

// A persistent class whose data is a directory: item 1 an int, item 3 a text.
class Record : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    std::int32_t mnValue = 0;
    std::string mstrText;
};
DV_USTREAMABLE_DEFINE_DATA(Record, 2, "NCSV");

bool Record::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(mnValue, dir, 1);
    WriteToStreamDir(mstrText, dir, 3);
    dir.Close();
    return os.good();
}

bool Record::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is) || MyStreamableData.GetUStreamVersionNumber() != 2)
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&] { dir.Close(); });
    ReadFromStreamDir(mnValue, dir, 1, true);
    ReadFromStreamDir(mstrText, dir, 3, false);
    return true;
}

// A light record with the magic "IndexTrippel".
struct Light : UStreamLightObject
{
    Light() : UStreamLightObject(3, "IndexTrippel") {}
    bool UnLoad(std::ostream& os) const { return WriteToStream(mn, os); }
    bool ReLoad(std::istream& is) { return ReadFromStream(mn, is, false); }
    bool operator<(const Light& o) const { return mn < o.mn; }
    std::int16_t mn = 0;
};

// A value that streams itself.
struct Self
{
    void WriteObject(std::ostream& os) const { WriteBytes(&mc, 1, os); }
    bool ReadObject(std::istream& is) { return ReadBytes(&mc, 1, is); }
    char mc = 0;
};

// A class whose constructor takes a name.
struct Named
{
    explicit Named(std::string name) : mstrName(std::move(name)) {}
    std::string mstrName;
};

template <class T>
std::string Encode(const T& v)
{
    std::ostringstream os(std::ios::binary);
    EXPECT_TRUE(WriteToStream(v, os));
    return os.str();
}

template <class C>
std::remove_const_t<C> Decode(const std::string& bytes, bool* pOk = nullptr)
{
    std::remove_const_t<C> v{};
    auto is = InBytes(bytes);
    const bool ok = ReadFromStream(v, is, false);
    if (pOk)
        *pOk = ok;
    else
        EXPECT_TRUE(ok);
    return v;
}
} // namespace

TEST(GenericStreamFuncs, ScalarEncodings)
{
    EXPECT_EQ(Encode(true), Bytes({1}));
    EXPECT_EQ(Encode(static_cast<signed char>(-1)), Bytes({0xFF}));
    EXPECT_EQ(Encode(static_cast<short>(-2)), Bytes({0xFE, 0xFF}));
    EXPECT_EQ(Encode(1), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(Encode(1.0f), Bytes({0, 0, 0x80, 0x3F}));
    EXPECT_EQ(Encode(1.0), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(Encode(static_cast<unsigned long>(258)), Bytes({2, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::string("a")), Bytes({2, 0, 0, 'a'}));
    EXPECT_EQ(Encode(Colour::None), Bytes({0xFF, 0xFF}));

    EXPECT_TRUE(Decode<bool>(Bytes({2})));
    EXPECT_EQ(Decode<Colour>(Bytes({0xFF, 0xFF})), Colour::None);
    EXPECT_EQ(Decode<Colour>(Bytes({1, 0})), Colour::Red);
    EXPECT_NE(Decode<Colour>(Encode(Colour::Wide)), Colour::Wide); // narrowed to 16 bits
    EXPECT_EQ(Decode<double>(Encode(-0.25)), -0.25);

    // A value is assigned only when all of its bytes were read.
    bool b = true;
    auto is = InBytes("");
    EXPECT_FALSE(ReadFromStream(b, is, false));
    EXPECT_TRUE(b);
    Colour c = Colour::Red;
    auto is2 = InBytes(Bytes({0xFF}));
    EXPECT_FALSE(ReadFromStream(c, is2, false));
    EXPECT_EQ(c, Colour::Red);
}

TEST(GenericStreamFuncs, UuidAndTriple)
{
    const auto id = boost::uuids::string_generator()("0123abcd-4567-89ef-0123-456789abcdef");
    const std::string bytes = Encode(id);
    EXPECT_EQ(bytes, "0123abcd-4567-89ef-0123-456789abcdef");
    EXPECT_EQ(Decode<boost::uuids::uuid>(bytes), id);
    bool ok = true;
    Decode<boost::uuids::uuid>("0123abcd-4567", &ok);
    EXPECT_FALSE(ok);

    std::map<boost::tuples::tuple<int, int, int>, float> m;
    m[boost::tuples::make_tuple(1, 2, 3)] = 1.0f;
    EXPECT_EQ(Encode(m), Bytes({1, 0, 0, 0, '(', '1', ' ', '2', ' ', '3', ')', 0, 0, 0x80, 0x3F}));
    const auto back = Decode<decltype(m)>(Encode(m));
    EXPECT_EQ(back, m);
    using Triple = boost::tuples::tuple<int, int, int>;
    const Triple t = Decode<Triple>("( -1  20 3)");
    EXPECT_EQ(t, boost::tuples::make_tuple(-1, 20, 3));
}

TEST(GenericStreamFuncs, ObjectWithDirectoryMatchesHandBuiltBytes)
{
    Record r;
    r.mnValue = 42;
    r.mstrText = "H\xC3\xA9";
    const std::string expected = ReadDataFile("object_ncsv_v2.bin");
    // The fixture's offsets count from the start of the object.
    std::ostringstream plain(std::ios::binary);
    EXPECT_TRUE(WriteToStream(r, plain));
    EXPECT_EQ(plain.str(), expected);

    const Record back = Decode<Record>(expected);
    EXPECT_EQ(back.mnValue, 42);
    EXPECT_EQ(back.mstrText, "H\xC3\xA9");
}

TEST(GenericStreamFuncs, DirectoryItemFailures)
{
    std::ostringstream os(std::ios::binary);
    {
        OutputStreamDirectory dir(os, 3);
        WriteToStreamDir(std::int16_t{5}, dir, 1); // a short where an int is expected
        WriteToStreamDir(std::string("x"), dir, 2);
    }
    auto is = InBytes(os.str());
    InputStreamDirectory dir(is);
    int n = 7;
    EXPECT_FALSE(ReadFromStreamDir(n, dir, 9, false));
    EXPECT_EQ(n, 7);
    try {
        ReadFromStreamDir(n, dir, 9, true);
        FAIL();
    } catch (const DvStreamError& e) {
        EXPECT_EQ(e.GetInvariantText(), "ReadFromStreamDir failed.");
    }
    std::string s;
    EXPECT_TRUE(ReadFromStreamDir(s, dir, 2, true));
    EXPECT_EQ(s, "x");
    // Item 1 holds 2 bytes and item 2 is cut short: an int64 read from item 1
    // runs out of data.
    std::int64_t big = 0;
    auto is2 = InBytes(os.str().substr(0, os.str().size() - 2));
    InputStreamDirectory dir2(is2);
    ASSERT_TRUE(dir2.IsOpen());
    try {
        ReadFromStreamDir(big, dir2, 1, true);
        FAIL();
    } catch (const DvStreamError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Error when reading from stream.");
    }
    // After that failure the next required member reports a missing item.
    try {
        ReadFromStreamDir(s, dir2, 2, true);
        FAIL();
    } catch (const DvStreamError& e) {
        EXPECT_EQ(e.GetInvariantText(), "ReadFromStreamDir failed.");
    }
}

TEST(GenericStreamFuncs, ContainersAndPairs)
{
    EXPECT_EQ(Encode(std::vector<int>{}), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::set<int>{}), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::map<int, int>{}), Bytes({0, 0, 0, 0}));

    using Key = std::pair<int, std::string>;
    const std::pair<Key, float> p{{1, "a"}, 2.0f};
    EXPECT_EQ(Encode(p), Bytes({1, 0, 0, 0, 2, 0, 0, 'a', 0, 0, 0, 0x40}));

    const std::map<unsigned, std::map<Key, std::map<Key, float>>> nested = {
        {7u, {{{1, "x"}, {{{2, "y"}, 0.5f}, {{3, ""}, 1.5f}}}}}};
    EXPECT_EQ(Decode<decltype(nested)>(Encode(nested)), nested);

    const std::vector<std::pair<std::string, int>> vp = {{"a", 1}, {"bc", 2}};
    EXPECT_EQ(Decode<decltype(vp)>(Encode(vp)), vp);
    const std::list<double> l = {1.5, -2.0};
    EXPECT_EQ(Decode<decltype(l)>(Encode(l)), l);
    const std::vector<bool> vb = {true, false, true};
    EXPECT_EQ(Decode<decltype(vb)>(Encode(vb)), vb);
    const std::set<float> sf = {3.0f, -1.0f};
    EXPECT_EQ(Encode(sf), Bytes({2, 0, 0, 0, 0, 0, 0x80, 0xBF, 0, 0, 0x40, 0x40}));
    EXPECT_EQ(Decode<decltype(sf)>(Encode(sf)), sf);

    // Duplicate keys: the first occurrence wins.
    const std::string dup =
        Bytes({3, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 2, 0, 0, 0, 30, 0, 0, 0});
    const auto m = Decode<std::map<int, int>>(dup);
    EXPECT_EQ(m, (std::map<int, int>{{1, 10}, {2, 30}}));

    // The target must start empty.
    std::vector<int> filled = {1};
    auto is = InBytes(Bytes({0, 0, 0, 0}));
    EXPECT_THROW(ReadFromStream(filled, is, false), PreconditionViolation);
}

TEST(GenericStreamFuncs, TruncatedSequenceKeepsItsCount)
{
    const std::vector<std::string> v = {"ab", "cd", "ef", "gh", "ij"};
    const std::string bytes = Encode(v);
    ASSERT_EQ(bytes.size(), 4u + 5u * 5u);
    // The stream ends inside the third element.
    const std::string cut = bytes.substr(0, 4 + 5 + 5 + 3);
    bool ok = true;
    const auto back = Decode<std::vector<std::string>>(cut, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[0], "ab");
    EXPECT_EQ(back[1], "cd");
    EXPECT_EQ(back[3], "");
    std::vector<std::string> target;
    auto is = InBytes(cut);
    try {
        ReadFromStream(target, is, true);
        FAIL();
    } catch (const DvStreamError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Error when reading from stream.");
    }
}

TEST(GenericStreamFuncs, DamagedCountsAreRefusedBeforeSizing)
{
    // Counts far beyond the bytes left (4 billion elements over a few bytes).
    const std::string huge = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8});
    bool ok = true;
    EXPECT_TRUE(Decode<std::vector<double>>(huge, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Decode<std::vector<std::vector<int>>>(huge, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Decode<std::vector<Record>>(huge, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE((Decode<std::map<int, std::string>>(huge, &ok).empty()));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Decode<std::set<std::int64_t>>(huge, &ok).empty());
    EXPECT_FALSE(ok);
    // 5000 doubles need 40000 bytes; 20000 are there.
    std::string fewer = Bytes({0x88, 0x13, 0, 0}) + std::string(20000, '\0');
    EXPECT_TRUE(Decode<std::vector<double>>(fewer, &ok).empty());
    EXPECT_FALSE(ok);
    // A small count is sized at once and fails where the data ends.
    const auto two = Decode<std::vector<double>>(Bytes({2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), &ok);
    EXPECT_EQ(two.size(), 2u);
    EXPECT_FALSE(ok);

    // A stream that cannot seek grows the sequence as elements arrive.
    struct NoSeek : std::stringbuf
    {
        using std::stringbuf::stringbuf;
        pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override
        {
            return pos_type(off_type(-1));
        }
    } buf(huge, std::ios::in | std::ios::binary);
    std::istream is(&buf);
    std::vector<double> v;
    EXPECT_FALSE(ReadFromStream(v, is, false));
    EXPECT_EQ(v.size(), 2u);
}

TEST(GenericStreamFuncs, OwnedPointers)
{
    std::vector<std::shared_ptr<Record>> v(3);
    v[0] = std::make_shared<Record>();
    v[0]->mnValue = 1;
    v[2] = std::make_shared<Record>();
    v[2]->mnValue = 3;
    const std::string bytes = Encode(v);
    EXPECT_EQ(bytes[4], 1);
    const auto back = Decode<decltype(v)>(bytes);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0]->mnValue, 1);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_EQ(back[2]->mnValue, 3);

    // Any nonzero presence byte is accepted.
    const std::string present = Bytes({1, 0, 0, 0, 7, 9, 0, 0, 0});
    const auto up = Decode<std::vector<std::unique_ptr<int>>>(present);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(*up[0], 9);

    // Raw pointers: a map value with a repeated key is released, not leaked.
    std::map<int, std::vector<int>*> raw;
    auto is = InBytes(Bytes({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_TRUE(ReadFromStream(raw, is, false));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_TRUE(raw[1]->empty());
    for (auto& e : raw)
        delete e.second;

    // Optional list of shared matrices: presence, count, presence + object.
    std::unique_ptr<std::vector<std::shared_ptr<Record>>> opt;
    EXPECT_EQ(Encode(opt), Bytes({0}));
    opt = std::make_unique<std::vector<std::shared_ptr<Record>>>(1);
    EXPECT_EQ(Encode(opt).substr(0, 6), Bytes({1, 1, 0, 0, 0, 0}));

    // Classes built from a name get an empty one.
    std::unique_ptr<Named> named(GenericStreamFuncs::CreateDefault<Named>());
    EXPECT_EQ(named->mstrName, "");
}

TEST(GenericStreamFuncs, SafePointerItems)
{
    std::ostringstream os(std::ios::binary);
    Record r;
    r.mnValue = 11;
    std::unique_ptr<Record> none;
    {
        OutputStreamDirectory dir(os, 3);
        EXPECT_TRUE(SafeWritePointerToStreamDir(none, dir, 1));
        EXPECT_TRUE(SafeWritePointerToStreamDir(&r, dir, 2));
        dir.Close();
        EXPECT_EQ(dir.GetUsedItems(), 1);
    }
    auto is = InBytes(os.str());
    InputStreamDirectory dir(is);
    auto held = std::make_unique<Record>();
    EXPECT_TRUE(SafeReadPointerFromStreamDir(held, dir, 1, true)); // absent: null, no throw
    EXPECT_EQ(held, nullptr);
    Record* raw = new Record();
    EXPECT_TRUE(SafeReadPointerFromStreamDir(raw, dir, 2, true));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mnValue, 11);
    delete raw;
}

TEST(GenericStreamFuncs, LightAndSelfStreamingValues)
{
    Light l;
    l.mn = 5;
    const std::string bytes = Encode(l);
    EXPECT_EQ(bytes.substr(0, 2), Bytes({12, 0}));
    EXPECT_EQ(bytes.substr(14), Bytes({3, 0, 5, 0}));
    const Light back = Decode<Light>(bytes);
    EXPECT_EQ(back.mn, 5);
    EXPECT_EQ(back.GetLightStoredVersion(), 3);
    bool ok = true;
    std::string wrong = bytes;
    wrong[2] = 'J';
    Decode<Light>(wrong, &ok);
    EXPECT_FALSE(ok);

    const std::map<Light, float> lm = {{l, 2.0f}};
    const auto lmBack = Decode<std::map<Light, float>>(Encode(lm));
    ASSERT_EQ(lmBack.size(), 1u);
    EXPECT_EQ(lmBack.begin()->first.mn, 5);

    Self s;
    s.mc = 'q';
    EXPECT_EQ(Encode(s), "q");
    EXPECT_EQ(Decode<Self>("z").mc, 'z');
}
} // namespace kr_test_GenericStreamFuncs_test
