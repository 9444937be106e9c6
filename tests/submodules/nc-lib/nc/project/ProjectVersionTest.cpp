/*
 * Checks how ProjectVersion records are written, read back and looked up. Records built in memory
 * are compared byte for byte with golden fixtures, and the same fixtures are read back through the
 * stream constructor, which reports trouble by the stream's fail state. Further cases edit the
 * written bytes to reach password blocks and damaged input. The last two tests go through the
 * static lookups, first on a bare stream source, then on a live project.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "nc/project/MemoryStreamSource.h"
#include "nc/project/ProjectVersion.h"
#include "nc/util/NCError.h"

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"

using ProjectTest::Bytes;
using ProjectTest::NewMemoryProject;
using ProjectTest::ReadFixture;

namespace
{
// The values of the golden records (see tests/fixtures/project/gen_version_records.py).
ProjectVersion GoldenRecord(bool bLocked)
{
    // Creator and modifier values differ in every pair, so a writer or reader that swaps two
    // fields shows up in the comparison.
    ProjectVersion v;
    v.mstrCreatorApp = "KALTRA-R";
    v.mstrModifierApp = "Other App";
    v.mstrCreatorUser = "anna";
    v.mstrModifierUser = "bj\xC3\xB6rn";
    v.miCreated = 1700000000;
    v.miModified = 1800000000;
    v.muCreatorAppMajor = 17;
    v.muCreatorAppMinor = 0;
    v.muModifierAppMajor = 18;
    v.muModifierAppMinor = 1;
    v.muCreatorProjectVersion = 11;
    v.muModifierProjectVersion = 13;
    v.muRevCreated = 2;
    v.muRevModified = 3;
    v.muBuildCreated = 100;
    v.muBuildModified = 200;
    if (bLocked) {
        // The accented letter is given as its two UTF-8 bytes, so the test does not depend on the
        // encoding of the source file.
        v.SetLockPassWord("s3cr\xC3\xA9t", "locked");
        // SetLockPassWord stamps the record; put the golden values back.
        v.mstrModifierApp = "Other App";
        v.mstrModifierUser = "bj\xC3\xB6rn";
        v.miModified = 1800000000;
        v.muModifierAppMajor = 18;
        v.muModifierAppMinor = 1;
        v.muRevModified = 3;
        v.muBuildModified = 200;
        v.muModifierProjectVersion = 13;
        // User, computer and time of the lock must be fixed too, or the bytes could not match a
        // stored fixture. Password and lock text stay as the call set them, and the creator fields
        // are not repeated, so the call has to leave those alone.
        v.mstrLockUser = "anna";
        v.mstrLockComputer = "host1";
        v.miLockTime = 1750000000;
    }
    return v;
}

// Returns the record even when reading failed, so callers look at bGood before they trust any
// field. Reaching the end of the bytes is no failure by itself: fail() ignores a lone eofbit.
ProjectVersion ReadRecord(const std::string& strBytes, bool& bGood)
{
    std::istringstream is(strBytes, std::ios::binary);
    ProjectVersion v(is);
    bGood = !is.fail();
    return v;
}

// Compares only whether a password exists, not its text; callers test the text with
// CheckLockPassWord. The EXPECT macros do not stop at the first difference, so one run lists all
// that are found.
void ExpectSameFields(const ProjectVersion& a, const ProjectVersion& b)
{
    EXPECT_EQ(a.mstrCreatorApp, b.mstrCreatorApp);
    EXPECT_EQ(a.mstrModifierApp, b.mstrModifierApp);
    EXPECT_EQ(a.mstrCreatorUser, b.mstrCreatorUser);
    EXPECT_EQ(a.mstrModifierUser, b.mstrModifierUser);
    EXPECT_EQ(a.miCreated, b.miCreated);
    EXPECT_EQ(a.miModified, b.miModified);
    EXPECT_EQ(a.muCreatorAppMajor, b.muCreatorAppMajor);
    EXPECT_EQ(a.muModifierAppMinor, b.muModifierAppMinor);
    EXPECT_EQ(a.muCreatorProjectVersion, b.muCreatorProjectVersion);
    EXPECT_EQ(a.muModifierProjectVersion, b.muModifierProjectVersion);
    EXPECT_EQ(a.mstrLockUser, b.mstrLockUser);
    EXPECT_EQ(a.mstrLockComputer, b.mstrLockComputer);
    EXPECT_EQ(a.miLockTime, b.miLockTime);
    EXPECT_EQ(a.mstrLockText, b.mstrLockText);
    EXPECT_EQ(a.muRevCreated, b.muRevCreated);
    EXPECT_EQ(a.muBuildModified, b.muBuildModified);
    EXPECT_EQ(a.HasLockPassWord(), b.HasLockPassWord());
}
} // namespace

TEST(ProjectVersion, WritesTheGoldenBytesOfTheEntryTable)
{
    for (const bool bLocked : {false, true}) {
        ProjectVersion v = GoldenRecord(bLocked);
        EXPECT_EQ(Bytes(v), ReadFixture(bLocked ? "pv_locked.bin" : "pv_unlocked.bin")) << bLocked;
    }
}

TEST(ProjectVersion, ReadsTheGoldenRecordsAndSkipsUnknownEntries)
{
    for (const char* szFile : {"pv_locked.bin", "pv_unlocked.bin", "pv_unknown_tag.bin"}) {
        bool bGood = false;
        const ProjectVersion v = ReadRecord(ReadFixture(szFile), bGood);
        ASSERT_TRUE(bGood) << szFile;
        // The fixture with the unknown entry otherwise holds the locked record, so it counts as
        // locked here.
        const bool bLocked = std::string(szFile) != "pv_unlocked.bin";
        ExpectSameFields(v, GoldenRecord(bLocked));
        EXPECT_EQ(v.CheckLockPassWord("s3cr\xC3\xA9t"), bLocked) << szFile;
        // The empty password matches exactly when no password is set.
        EXPECT_EQ(v.CheckLockPassWord(""), !bLocked) << szFile;
        EXPECT_FALSE(v.CheckLockPassWord("s3cr\xC3\xA9T")) << szFile;
    }
}

TEST(ProjectVersion, EmptyPasswordIsABlockOfOneZeroByte)
{
    ProjectVersion v;
    const std::string bytes = Bytes(v);
    // Two length bytes (6), six tag bytes, the type code 'b', a four-byte little-endian length (1)
    // and the single zero byte: 14 in all. The explicit count keeps the embedded zeros, and the
    // literal is split because 'b' is a hex digit and would join the escape before it.
    const std::string tag("\x06\x00\x37\x48\x6A\x3D\xB4\x2A"
                          "b\x01\x00\x00\x00\x00",
                          14);
    EXPECT_NE(bytes.find(tag), std::string::npos);
    bool bGood = false;
    EXPECT_FALSE(ReadRecord(bytes, bGood).HasLockPassWord());
    EXPECT_TRUE(bGood);
}

// The last byte of the password block is taken as stored; without a zero
// byte the password runs to the block's end.
TEST(ProjectVersion, APasswordBlockWithoutItsZeroByteReadsToTheBlocksEnd)
{
    ProjectVersion v;
    v.SetLockPassWord("ab", "locked");
    std::string bytes = Bytes(v);
    // Stops after the length, here 3 for 'a', 'b' and the zero byte. The block's content therefore
    // starts at pos + 13, and its last byte is at pos + 15.
    const std::string tag("\x06\x00\x37\x48\x6A\x3D\xB4\x2A"
                          "b\x03\x00\x00\x00",
                          13);
    const size_t pos = bytes.find(tag);
    ASSERT_NE(pos, std::string::npos);
    ASSERT_EQ(bytes[pos + tag.size() + 2], '\0');
    bool bGood = false;
    EXPECT_TRUE(ReadRecord(bytes, bGood).CheckLockPassWord("ab"));
    bytes[pos + tag.size() + 2] = 'c';
    const ProjectVersion read = ReadRecord(bytes, bGood);
    ASSERT_TRUE(bGood);
    EXPECT_TRUE(read.CheckLockPassWord("abc"));
    EXPECT_FALSE(read.CheckLockPassWord("ab"));
}

TEST(ProjectVersion, SavingWithALowerVersionLowersTheCreatorVersion)
{
    // The creator version follows the lowest version saved so far: 13 saved as 12 gives 12, and
    // saving as 13 again raises only the modifier version.
    ProjectVersion v;
    EXPECT_EQ(v.muCreatorProjectVersion, 13);
    v.SetLastModified(12);
    EXPECT_EQ(v.muCreatorProjectVersion, 12);
    EXPECT_EQ(v.muModifierProjectVersion, 12);
    v.SetLastModified(13);
    EXPECT_EQ(v.muCreatorProjectVersion, 12);
    EXPECT_EQ(v.muModifierProjectVersion, 13);
}

TEST(ProjectVersion, ClearedRecordWritesUnknownNames)
{
    ProjectVersion v;
    v.Clear();
    bool bGood = false;
    const ProjectVersion r = ReadRecord(Bytes(v), bGood);
    ASSERT_TRUE(bGood);
    EXPECT_EQ(r.mstrCreatorApp, "<unknown>");
    EXPECT_EQ(r.mstrModifierApp, "<unknown>");
    EXPECT_EQ(r.muCreatorProjectVersion, 0);
    // Names the legacy form cannot hold are written as 7-bit text.
    v.mstrCreatorApp = "";
    // Each byte outside 7-bit range becomes one question mark, so the single two-byte letter reads
    // back as two.
    v.mstrModifierApp = "App \xC3\xA9";
    const ProjectVersion r2 = ReadRecord(Bytes(v), bGood);
    ASSERT_TRUE(bGood);
    EXPECT_EQ(r2.mstrCreatorApp, "<unknown>");
    EXPECT_EQ(r2.mstrModifierApp, "App ??");
}

TEST(ProjectVersion, DamagedRecordsAreUnreadableNeverACrash)
{
    const std::string good = ReadFixture("pv_locked.bin");
    ASSERT_FALSE(good.empty());
    // Every prefix: a record cut short is refused.
    for (std::size_t n = 0; n + 1 < good.size(); ++n) {
        bool bGood = true;
        ReadRecord(good.substr(0, n), bGood);
        EXPECT_FALSE(bGood) << n;
    }
    // Every byte changed in turn: the read ends (readable or not) without a crash.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Inverting all eight bits guarantees that the byte really changes.
        bad[i] = static_cast<char>(~bad[i]);
        bool bGood = false;
        // bGood is not checked, since a changed byte inside a text can still give a readable
        // record.
        ReadRecord(bad, bGood);
    }
    // A huge block length is not allocated.
    std::string huge = good.substr(0, good.size() - 2);
    // Replaces the record's last two bytes with an entry of unknown tag XYZ whose block claims
    // 0x7FFFFFF0 bytes, nearly 2 GiB, with none following. Skipping unknown entries must therefore
    // also respect the end of the data.
    huge += std::string("\x03\x00XYZb\xF0\xFF\xFF\x7F", 10);
    bool bGood = true;
    ReadRecord(huge, bGood);
    EXPECT_FALSE(bGood);
    // A known tag with another type code is refused.
    std::string wrongType = good;
    const std::size_t pos = wrongType.find("Created");
    ASSERT_NE(pos, std::string::npos);
    // The type code follows the seven letters of the tag directly.
    wrongType[pos + 7] = '2';
    ReadRecord(wrongType, bGood);
    EXPECT_FALSE(bGood);
}

TEST(ProjectVersion, RecordOfASource)
{
    MemoryStreamSource source;
    // A source without the stream gives null, as does an unreadable record further down; only a
    // null source throws.
    EXPECT_EQ(ProjectVersion::GetProjectVersion(&source), nullptr);
    EXPECT_FALSE(ProjectVersion::IsPasswordProtected(&source));
    source.SetBytes("NCVersionInfo", ReadFixture("pv_locked.bin"));
    const auto pVersion = ProjectVersion::GetProjectVersion(&source);
    ASSERT_NE(pVersion, nullptr);
    EXPECT_EQ(pVersion->muCreatorProjectVersion, 11);
    EXPECT_TRUE(ProjectVersion::IsPasswordProtected(&source));
    source.SetBytes("NCVersionInfo", "garbage");
    EXPECT_EQ(ProjectVersion::GetProjectVersion(&source), nullptr);
    // The cast selects the overload, since a bare nullptr would fit both the source and the
    // project version.
    EXPECT_THROW(ProjectVersion::GetProjectVersion(static_cast<DvStreamSource*>(nullptr)), NCInternalError);
}

TEST(ProjectVersion, RecordOfAProject)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    const auto pVersion = ProjectVersion::GetProjectVersion(pProject.get());
    ASSERT_NE(pVersion, nullptr);
    EXPECT_EQ(pVersion->muCreatorProjectVersion, 13);
    EXPECT_FALSE(ProjectVersion::IsPasswordProtected(pProject.get()));
    ASSERT_TRUE(pProject->SetLockPassWord("secret", "kept"));
    // The lock is visible at once, with no Save call in between.
    EXPECT_TRUE(ProjectVersion::IsPasswordProtected(pProject.get()));
    // A null project stands for a null source.
    EXPECT_THROW(ProjectVersion::GetProjectVersion(static_cast<const NCProject*>(nullptr)), NCInternalError);
    EXPECT_THROW(ProjectVersion::IsPasswordProtected(static_cast<const NCProject*>(nullptr)), NCInternalError);
}
