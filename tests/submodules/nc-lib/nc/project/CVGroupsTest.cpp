// The cross-validation groups record: stored form against bytes built from
// the format's entry table, reading of partial, foreign and damaged records,
// and the checks made before the settings are used.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "ProjectTestUtil.h"
#include "ThrownError.h"
#include "nc/project/CVGroups.h"
#include "nc/util/NCError.h"

using namespace ProjectTest;

namespace
{
// Returns the stored form of a record as raw bytes. A failed write is recorded as a test failure
// but does not stop the test, so the caller still compares whatever reached the stream.
std::string Written(const CVGroups& groups)
{
    std::ostringstream os(std::ios::binary);
    EXPECT_TRUE(groups.WriteRecord(os));
    return os.str();
}

// A record whose values differ from what the fixtures hold. Reading into it shows which fields
// ReadRecord really set: a 99 or 9.5 that is still there afterwards was never touched by the read.
CVGroups Sentinel()
{
    return CVGroups(99, CVGroups::Blocks, CVGroups::SameValues, 42, 9.5);
}

// Ties a fixture file to the record it stores, so that one loop can check both directions, record
// to bytes and bytes to record.
struct GoldenCase
{
    const char* file;
    CVGroups groups;
};
} // namespace

TEST(CVGroupsTest, WritesReadsAndWritesAgainTheGoldenBytes)
{
    // Five groups are asked for and four are in use, so the two counts differ. A writer or reader
    // that mixed them up would pass the default records, where both are 7, but not this one.
    CVGroups range(5, CVGroups::Variable, CVGroups::Range, 2, 0.25);
    range.SetNumGroupsInUse(4);
    // The last case stores -2, -1 and -1 for type, rule and index. These must come back with their
    // sign, and the type must come back unchanged even though it is reached only by a cast.
    const GoldenCase cases[] = {
        {"cvg_default.bin", CVGroups::Default(7, false)},
        {"cvg_batches.bin", CVGroups::Default(7, true)},
        {"cvg_range.bin", range},
        {"cvg_negative.bin",
         CVGroups(3, static_cast<CVGroups::CVGroupType>(-2), static_cast<CVGroups::GroupBy>(-1), -1, 0.0)},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string golden = ReadFixture(c.file);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(Written(c.groups), golden);

        // The target starts out different from each case, so equality with c.groups below can only
        // come from the read.
        CVGroups read = Sentinel();
        std::istringstream is(golden, std::ios::binary);
        ASSERT_TRUE(read.ReadRecord(is));
        // The read must end exactly behind the record. A record that sits in a longer stream would
        // otherwise leave the next reader at the wrong position.
        EXPECT_EQ(is.tellg(), static_cast<std::streamoff>(golden.size()));
        EXPECT_EQ(read.GetReadVersion(), 2);
        // With true the groups in use are compared as well, which matters for the range case with
        // its 4 of 5.
        EXPECT_TRUE(read.Equal(c.groups, true));
        EXPECT_EQ(read.GetType(), c.groups.GetType());
        EXPECT_EQ(read.GetGroupBy(), c.groups.GetGroupBy());
        // Writing the read record again must give the same bytes, so no stored detail is lost on
        // the way through the object.
        EXPECT_EQ(Written(read), golden);
    }
}

TEST(CVGroupsTest, DefaultsAreEveryNthOrWholeBatchesWithoutRule)
{
    const CVGroups plain = CVGroups::Default(7, false);
    EXPECT_EQ(plain.GetType(), CVGroups::EveryNth);
    EXPECT_EQ(plain.GetGroupBy(), CVGroups::NoGrouping);
    EXPECT_EQ(plain.GetIndex(), -1);
    EXPECT_EQ(plain.GetNumGroups(), 7);
    EXPECT_EQ(plain.GetNumGroupsInUse(), 7);
    EXPECT_EQ(plain.GetRange(), 0.0);
    // A record that was never read reports version 0, while one read from the golden bytes reports
    // 2.
    EXPECT_EQ(plain.GetReadVersion(), 0);
    EXPECT_EQ(CVGroups::Default(7, true).GetType(), CVGroups::WholeBatches);
}

TEST(CVGroupsTest, MissingOptionalEntriesTakeTheirStandIns)
{
    CVGroups read = Sentinel();
    std::istringstream is(ReadFixture("cvg_no_optional.bin"), std::ios::binary);
    ASSERT_TRUE(read.ReadRecord(is));
    // The groups in use fall back to the number of groups, 6, and the range to 0.0. The sentinel's
    // 9.5 must not survive, so a missing optional entry is reset and not skipped.
    EXPECT_TRUE(read.Equal(CVGroups(6, CVGroups::Scores, CVGroups::Similar, 3, 0.0), true));
    EXPECT_EQ(read.GetNumGroupsInUse(), 6);
    EXPECT_EQ(read.GetRange(), 0.0);
}

TEST(CVGroupsTest, ForeignHeaderLeavesTheRecordAlone)
{
    CVGroups read = CVGroups::Default(7, false);
    std::istringstream is(ReadFixture("cvg_wrong_magic.bin"), std::ios::binary);
    EXPECT_FALSE(read.ReadRecord(is));
    // The header is checked before any field is assigned. The caller keeps its old values, and the
    // read version also stays at 0.
    EXPECT_TRUE(read.Equal(CVGroups::Default(7, false), true));
    EXPECT_EQ(read.GetReadVersion(), 0);
}

TEST(CVGroupsTest, MissingRequiredEntryKeepsWhatWasReadBefore)
{
    CVGroups read = Sentinel();
    std::istringstream is(ReadFixture("cvg_missing_groups.bin"), std::ios::binary);
    // Fields are assigned as their entries are read, so a false result does not mean an unchanged
    // record. Type, rule and index already come from the file, while the number of groups keeps
    // the sentinel's 99 and the range its 9.5.
    EXPECT_FALSE(read.ReadRecord(is));
    EXPECT_EQ(read.GetType(), CVGroups::EveryNth);
    EXPECT_EQ(read.GetGroupBy(), CVGroups::NoGrouping);
    EXPECT_EQ(read.GetIndex(), -1);
    EXPECT_EQ(read.GetNumGroups(), 99);
    EXPECT_EQ(read.GetRange(), 9.5);
}

TEST(CVGroupsTest, TruncatedOrDamagedRecordsFailAndANewerOneSaysSo)
{
    const std::string golden = ReadFixture("cvg_range.bin");
    // The patches below address single bytes by position, so they hold only for this exact layout.
    // A fixture of another size must stop the test here.
    ASSERT_EQ(golden.size(), 107u);
    // Every cut of the record, through the header, the directory head and
    // the entries.
    for (std::size_t n = 0; n < golden.size(); ++n) {
        SCOPED_TRACE(n);
        CVGroups read = Sentinel();
        // n runs from 0 to 106, so even the longest piece lacks the last byte and no piece is a
        // complete record.
        std::istringstream is(golden.substr(0, n), std::ios::binary);
        EXPECT_FALSE(read.ReadRecord(is));
    }
    // Bytes of the directory head (it starts after the 7-byte header): a
    // broken magic, a capacity beyond the limit, a used count beyond the
    // capacity, an entry offset past the end.
    struct Patch
    {
        std::size_t at;
        char value;
    };
    // Positions count from the start of the stream. Less the 7-byte header they are bytes 0, 4, 6
    // and 20 of the directory.
    const Patch patches[] = {{7, 'x'}, {11, '\x7f'}, {13, '\x09'}, {27, '\x7f'}};
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.at);
        std::string bytes = golden;
        bytes[p.at] = p.value;
        CVGroups read = Sentinel();
        std::istringstream is(bytes, std::ios::binary);
        // Damage has to come back as a plain false. An exception is kept for the newer version
        // tested below, so callers can tell the two apart.
        EXPECT_NO_THROW(EXPECT_FALSE(read.ReadRecord(is)));
    }
    // A directory of a version from the future is not read: its error, with
    // the reason, reaches the caller.
    std::string newer = golden;
    // Only this byte, the third of the directory head, differs from the golden record, so the
    // error can have no other cause.
    newer[9] = '\x7f';
    CVGroups read = Sentinel();
    std::istringstream is(newer, std::ios::binary);
    EXPECT_EQ(ThrownText<Exception>([&] { read.ReadRecord(is); }),
              "The file was written with a newer version of the software and can not be read by this version.");
}

TEST(CVGroupsTest, EqualComparesGroupsInUseOnlyWhenAsked)
{
    CVGroups a(4, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0);
    CVGroups b = a;
    // Both records now agree in everything but the groups in use, 4 against 3, which isolates the
    // effect of the flag.
    b.SetNumGroupsInUse(3);
    EXPECT_TRUE(a.Equal(b, false));
    EXPECT_FALSE(a.Equal(b, true));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CVGroups n(4, CVGroups::Variable, CVGroups::Range, 1, nan);
    // NaN is unequal to itself, so a record with a NaN range does not even equal itself. Equal
    // therefore compares the values and takes no shortcut for the same object.
    EXPECT_FALSE(n.Equal(n, false));
    EXPECT_FALSE(a.Equal(CVGroups(4, CVGroups::Blocks, CVGroups::NoGrouping, -1, 0.0), false));
}

TEST(CVGroupsTest, UnusableSettingsAreRefusedWithAClearError)
{
    struct Case
    {
        CVGroups groups;
        const char* message;
    };
    // Variables are counted from 1, so 1 to 10 are valid with ten variables. The cases sit just
    // outside each end, 11 and 0.
    const Case cases[] = {
        {CVGroups(4, CVGroups::Variable, CVGroups::Similar, 11, 0.0),
         "The variable 11 used for the cross-validation groups is outside the model's data, which has 10 "
         "variables."},
        {CVGroups(4, CVGroups::Variable, CVGroups::Range, 0, 1.0),
         "The variable 0 used for the cross-validation groups is outside the model's data, which has 10 "
         "variables."},
    };
    for (const Case& c : cases) {
        try {
            c.groups.CheckUsable(10);
            ADD_FAILURE() << c.message;
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), c.message);
            EXPECT_EQ(e.GetLevel(), NCError::Level2);
        }
    }
    // In range, and an index that only a by-variable record uses.
    EXPECT_NO_THROW(CVGroups(4, CVGroups::Variable, CVGroups::Similar, 10, 0.0).CheckUsable(10));
    // For this type the index is a model number, as the description test shows with "the scores
    // from model 3". It is not measured against the ten variables, so 99 passes.
    EXPECT_NO_THROW(CVGroups(1, CVGroups::Scores, CVGroups::Similar, 99, 0.0).CheckUsable(10));
    // Any number of groups is usable: fewer than two make one group.
    EXPECT_NO_THROW(CVGroups(0, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0).CheckUsable(10));
    EXPECT_NO_THROW(CVGroups(-3, CVGroups::Variable, CVGroups::SameValues, 2, 0.0).CheckUsable(10));
}

TEST(CVGroupsTest, DescribesItsTypeAndRuleInWords)
{
    using G = CVGroups;
    // Fewer than two groups read as no cross-validation, 2 and 3 have words of their own, and from
    // 4 on an ordinal is built. 11 and 21 guard its ending: 11 takes "th" although it ends in 1,
    // while 21 takes "st".
    const struct
    {
        int iGroups;
        G::CVGroupType eType;
        int iIndex;
        const char* szText;
    } types[] = {
        {0, G::EveryNth, -1, "No cross-validation"},
        {1, G::EveryNth, -1, "No cross-validation"},
        {2, G::EveryNth, -1, "Group every other observation in one group"},
        {3, G::EveryNth, -1, "Group every third observation in one group"},
        {4, G::EveryNth, -1, "Group every 4th observation in one group"},
        {7, G::EveryNth, -1, "Group every 7th observation in one group"},
        {11, G::EveryNth, -1, "Group every 11th observation in one group"},
        {21, G::EveryNth, -1, "Group every 21st observation in one group"},
        {5, G::Scores, 3, "Divide the observations into 5 groups using the scores from model 3"},
        {6, G::Variable, 12, "Divide the observations into 6 groups using variable 12"},
        {4, G::ObservationID, 2, "Divide the observations into 4 groups using observation ID 2"},
        {7, G::WholeBatches, -1, "Group all observations from the same batch in the same group"},
        {8, G::Blocks, -1, "Divide the observations into 8  blocks"},
        {7, static_cast<G::CVGroupType>(6), -1, "Unknown"},
        {7, static_cast<G::CVGroupType>(-1), -1, "Unknown"},
    };
    for (const auto& c : types)
        EXPECT_EQ(G(c.iGroups, c.eType, G::Similar, c.iIndex, 0.0).GetPlainTextTypeDescription(), c.szText)
            << c.iGroups << " " << c.eType;
    // Only the range rule puts its number into the text. A rule without a description of its own,
    // or a value outside the enumeration on either side, gives "Unknown".
    const struct
    {
        G::GroupBy eRule;
        double dRange;
        const char* szText;
    } rules[] = {
        {G::Similar, 0.0, "Similar observations are grouped together"},
        {G::Dissimilar, 0.0, "Dissimilar observations are grouped together"},
        {G::SameValues, 0.0, "Observations with the exact same values are grouped together"},
        {G::Range, 2.5, "Observations are divided into blocks with range 2.5"},
        {G::NoGrouping, 0.0, "Unknown"},
        {static_cast<G::GroupBy>(-2), 0.0, "Unknown"},
        {static_cast<G::GroupBy>(5), 0.0, "Unknown"},
    };
    for (const auto& c : rules)
        EXPECT_EQ(G(7, G::Variable, c.eRule, 1, c.dRange).GetPlainTextGroupDescription(), c.szText) << c.eRule;
}
