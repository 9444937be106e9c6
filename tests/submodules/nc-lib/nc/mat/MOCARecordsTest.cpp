// Multiblock records: option defaults and equality, and the block record's
// stored form compared byte for byte with layouts built by
// tests/fixtures/moca/gen_blockdata_records.py, read back, and refused when
// damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "ContainerTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/mat/MOCA.h"
#include "utl/Precondition.h"

using ctest::FV;
using ctest::Mat;
using ctest::Values;
using BlockData = MOCA::BlockData;

namespace
{
std::string Fixture(const char* name)
{
    const std::filesystem::path path = std::filesystem::path(KR_TEST_DATA_DIR) / "moca" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Light header and body, as the owning model stores a record.
std::string Store(const BlockData& r)
{
    std::ostringstream os;
    EXPECT_TRUE(WriteToStream(r, os));
    return os.str();
}

bool Load(const std::string& bytes, BlockData& r)
{
    std::istringstream is(bytes);
    return ReadFromStream(r, is, false);
}

std::shared_ptr<NCDataVector<float>> SV(std::initializer_list<float> v)
{
    return std::make_shared<NCDataVector<float>>(FV(v));
}

// The record described as FILLED in the generator script.
BlockData Filled()
{
    BlockData r;
    r.mTu = Mat<float>({{1.5F}, {-99.0F}});
    r.mWu = Mat<float>({{0.6F}, {0.8F}});
    r.mPu = Mat<float>({{0.8F}, {-0.6F}});
    r.mR2Xu = FV({0.25F});
    r.mR2VXu = Mat<float>({{0.125F, 0.375F}});
    r.mTj = {SV({1.0F, -2.0F}), nullptr};
    r.mWj = {SV({0.6F, -0.8F}), nullptr};
    r.mPj = {SV({0.5F, 0.5F}), nullptr};
    r.mR2Xj = FV({0.5F, 0.0F});
    r.mR2VXj = Mat<float>({{0.25F, 0.75F}, {0.0F, 0.0F}});
    r.mvecExplainedJ = {2.5, 0.0};
    r.mdTotalSS = 10.0;
    r.mstrName = "Bl\xc3\xb6"
                 "ck 1";
    return r;
}

std::vector<std::vector<float>> Values(const MOCA::SharedVectors& v)
{
    std::vector<std::vector<float>> out;
    for (const auto& p : v)
        out.push_back(p ? ctest::Values(*p) : std::vector<float>{-1234.0F});
    return out;
}

void ExpectSameStoredFields(const BlockData& a, const BlockData& b)
{
    EXPECT_EQ(Values(a.mTu), Values(b.mTu));
    EXPECT_EQ(Values(a.mWu), Values(b.mWu));
    EXPECT_EQ(Values(a.mPu), Values(b.mPu));
    EXPECT_EQ(Values(a.mR2Xu), Values(b.mR2Xu));
    EXPECT_EQ(Values(a.mR2VXu), Values(b.mR2VXu));
    EXPECT_EQ(Values(a.mTj), Values(b.mTj));
    EXPECT_EQ(Values(a.mWj), Values(b.mWj));
    EXPECT_EQ(Values(a.mPj), Values(b.mPj));
    EXPECT_EQ(Values(a.mR2Xj), Values(b.mR2Xj));
    EXPECT_EQ(Values(a.mR2VXj), Values(b.mR2VXj));
    EXPECT_EQ(a.mvecExplainedJ, b.mvecExplainedJ);
    EXPECT_EQ(a.mdTotalSS, b.mdTotalSS);
    EXPECT_EQ(a.mstrName, b.mstrName);
    EXPECT_EQ(a.mTu.GetNumMisVal(), b.mTu.GetNumMisVal());
}

// Absolute position of directory item nID in a stored record: light header
// (13 bytes), then "zA", version, capacity, used count, 13 ids, 13 offsets.
std::uint64_t ItemOffset(const std::string& bytes, int nID)
{
    std::uint64_t off = 0;
    std::memcpy(&off, bytes.data() + 13 + 8 + 2 * 13 + 8 * nID, 8);
    return off;
}

void PatchU32(std::string& bytes, std::uint64_t pos, std::uint32_t v)
{
    std::memcpy(bytes.data() + pos, &v, 4);
}
} // namespace

TEST(MOCAOptions, DefaultsAndEquality)
{
    const MOCAOptions d;
    EXPECT_TRUE(d.mbFastSearch);
    EXPECT_TRUE(d.mbSortComponents);
    EXPECT_EQ(d.mdCorrelationLimit, 0.5);
    EXPECT_EQ(d.mdWeightLimit, -0.03);
    EXPECT_TRUE(d == MOCAOptions{});

    struct Case
    {
        const char* what;
        void (*change)(MOCAOptions&);
    };
    const Case cases[] = {
        {"fast search", [](MOCAOptions& o) { o.mbFastSearch = false; }},
        {"sorting", [](MOCAOptions& o) { o.mbSortComponents = false; }},
        {"correlation limit", [](MOCAOptions& o) { o.mdCorrelationLimit = std::nextafter(0.5, 1.0); }},
        {"weight limit", [](MOCAOptions& o) { o.mdWeightLimit = -0.0300001; }},
    };
    for (const auto& c : cases) {
        MOCAOptions o;
        c.change(o);
        EXPECT_FALSE(o == d) << c.what;
        EXPECT_FALSE(d == o) << c.what;
    }

    // A NaN limit never compares equal, not even with its own copy.
    for (auto field : {&MOCAOptions::mdCorrelationLimit, &MOCAOptions::mdWeightLimit}) {
        MOCAOptions n;
        n.*field = std::numeric_limits<double>::quiet_NaN();
        const MOCAOptions copy = n;
        EXPECT_FALSE(n == copy);
        EXPECT_FALSE(n == n);
    }
}

TEST(MOCABlockData, DefaultRecord)
{
    const BlockData r;
    EXPECT_STREQ(r.GetLightMagicString(), "BlockData");
    EXPECT_EQ(r.GetLightCurrentVersion(), 1);
    EXPECT_EQ(r.GetLightStoredVersion(), 1);
    EXPECT_EQ(r.mTu.SizeRows(), 0);
    EXPECT_TRUE(r.mTj.empty());
    EXPECT_EQ(r.mR2Xj.Size(), 0);
    EXPECT_EQ(r.mfBlockWeight, 0.0F);
    EXPECT_EQ(r.mdTotalSS, 0.0);

    const std::string expected = Fixture("blockdata_default.bin");
    EXPECT_EQ(Store(r), expected);
    BlockData back;
    ASSERT_TRUE(Load(expected, back));
    ExpectSameStoredFields(back, r);
}

TEST(MOCABlockData, FilledRecordBytesAndReadBack)
{
    BlockData r = Filled();
    r.mfBlockWeight = 0.75F; // working value, never stored
    const std::string expected = Fixture("blockdata_filled.bin");
    EXPECT_EQ(Store(r), expected);

    BlockData back;
    ASSERT_TRUE(Load(expected, back));
    ExpectSameStoredFields(back, r);
    EXPECT_EQ(back.mfBlockWeight, 0.0F);
    EXPECT_EQ(back.GetLightStoredVersion(), 1);
    // The absent joint component stays an empty entry.
    ASSERT_EQ(back.mTj.size(), 2U);
    EXPECT_EQ(back.mTj[1], nullptr);
    EXPECT_EQ(back.mWj[1], nullptr);
    EXPECT_EQ(back.mPj[1], nullptr);

    // Copies keep every field, the working weight included.
    const BlockData copy(r);
    ExpectSameStoredFields(copy, r);
    EXPECT_EQ(copy.mfBlockWeight, 0.75F);
    EXPECT_EQ(Store(copy), expected);
}

TEST(MOCABlockData, OtherVersionRefusedWithoutReading)
{
    BlockData r;
    EXPECT_FALSE(Load(Fixture("blockdata_filled_v2.bin"), r));
    EXPECT_EQ(r.GetLightStoredVersion(), 2);
    EXPECT_TRUE(r.mTj.empty());
    EXPECT_EQ(r.mTu.SizeRows(), 0);

    // Called directly, ReLoad leaves the stream where it was.
    // (Directory offsets are stream positions: the body stays where it stood.)
    std::istringstream is(Fixture("blockdata_filled.bin"));
    is.seekg(13);
    r.LightStoredVersion() = 2;
    EXPECT_FALSE(r.ReLoad(is));
    EXPECT_EQ(is.tellg(), std::streampos(13));
    r.LightStoredVersion() = 1;
    ASSERT_TRUE(r.ReLoad(is));
    ExpectSameStoredFields(r, Filled());
}

TEST(MOCABlockData, AbsentItemsKeepTheirFields)
{
    // A body holding only items 0 and 12.
    const BlockData src = Filled();
    std::ostringstream os;
    {
        OutputStreamDirectory dir(os, 13);
        WriteToStreamDir(src.mTu, dir, 0);
        WriteToStreamDir(src.mstrName, dir, 12);
    }
    BlockData r;
    r.mdTotalSS = 42.0;
    r.mR2Xj = FV({0.5F});
    std::istringstream is(os.str());
    ASSERT_TRUE(r.ReLoad(is));
    EXPECT_EQ(Values(r.mTu), Values(src.mTu));
    EXPECT_EQ(r.mstrName, src.mstrName);
    EXPECT_EQ(r.mdTotalSS, 42.0);
    EXPECT_EQ(Values(r.mR2Xj), std::vector<float>{0.5F});
    EXPECT_TRUE(r.mTj.empty());
}

// Damaged records: ReLoad answers false and leaves the record as it was.
TEST(MOCABlockData, DamagedRecordsRefused)
{
    const std::string good = Fixture("blockdata_filled.bin");
    std::vector<std::pair<std::string, std::string>> cases;
    for (std::size_t n : {std::size_t{14}, std::size_t{40}, std::size_t{300}, good.size() / 2, good.size() - 3})
        cases.push_back({"cut at " + std::to_string(n), good.substr(0, n)});

    // Counts far beyond the bytes left: the joint score list and the
    // explained sums of squares.
    for (int item : {5, 10}) {
        std::string bad = good;
        PatchU32(bad, ItemOffset(good, item), 0x7FFFFFFFU);
        cases.push_back({"huge count in item " + std::to_string(item), bad});
    }
    {
        // Three joint entries where two are stored: the third runs into the
        // next item and is not a vector record.
        std::string bad = good;
        PatchU32(bad, ItemOffset(good, 5), 3U);
        cases.push_back({"one joint entry too many", bad});
        // Five doubles where the record has fewer bytes left than they need.
        bad = good;
        PatchU32(bad, ItemOffset(good, 10), 5U);
        cases.push_back({"more doubles than bytes left", bad});
    }
    // A presence byte that claims a vector where the next bytes are not one.
    {
        std::string bad = good;
        bad[ItemOffset(good, 6) + 4 + 1] = '\x00'; // turn the first entry into "absent"
        cases.push_back({"presence byte out of step", bad});
    }
    // A directory head that is not one.
    {
        std::string bad = good;
        bad[13] = 'q';
        cases.push_back({"directory magic", bad});
        bad = good;
        bad[15] = '\x03'; // a directory layout newer than this reader
        cases.push_back({"directory version", bad});
    }
    // A name item whose length runs past the record.
    {
        std::string bad = good;
        const std::uint16_t len = 0xFFF0;
        std::memcpy(bad.data() + ItemOffset(good, 12), &len, 2);
        cases.push_back({"name length", bad});
        // The legacy form of the name (no 0x00 marker) with a byte that has
        // no character in the legacy encoding (0x81 in cp1252).
        bad = good;
        bad[ItemOffset(good, 12) + 2] = '\x81';
        cases.push_back({"name bytes without a character", bad});
    }

    for (const auto& [what, bytes] : cases) {
        BlockData r;
        r.mdTotalSS = 7.0;
        r.mstrName = "kept";
        EXPECT_FALSE(Load(bytes, r)) << what;
        EXPECT_EQ(r.mdTotalSS, 7.0) << what;
        EXPECT_EQ(r.mstrName, "kept") << what;
        EXPECT_TRUE(r.mTj.empty()) << what;
        EXPECT_EQ(r.mTu.SizeRows(), 0) << what;
    }
}

TEST(MOCABlockData, ListsMustBeEmptyBeforeReading)
{
    BlockData r;
    r.mTj = {SV({1.0F})};
    EXPECT_THROW(Load(Fixture("blockdata_filled.bin"), r), PreconditionViolation);
}
