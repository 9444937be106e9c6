// The "ColumnIDs" record: round trips of every kind, the records of older
// writers (version 1, integer lags only, alignment objects without phase),
// and damaged records refused without an assertion.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
using AO = ColumnIDs::AlignmentObject;

// A stream that failed is reported as a test failure, but the bytes written so far are still
// returned, so the caller's comparisons run as well.
std::string Write(const ColumnIDs& ids)
{
    std::ostringstream os;
    os << ids;
    EXPECT_TRUE(os.good());
    return os.str();
}

// Errors arrive as exceptions from ReadColumnIDs, so a returned object has been read to the end.
// Tests that expect a refusal call ReadColumnIDs themselves to check what is left in the target.
ColumnIDs Read(const std::string& bytes)
{
    std::istringstream is(bytes);
    ColumnIDs ids;
    ReadColumnIDs(is, ids);
    return ids;
}

// The items of a record's directory, in order.
std::vector<int> ItemIDs(const std::string& bytes)
{
    // The reads follow the stored layout and cannot be reordered: the record's name and version,
    // the same for its base level, then the directory with a two-byte mark, version, capacity,
    // count in use and the item numbers.
    std::istringstream is(bytes);
    unsigned short nVersion = 0;
    EXPECT_TRUE(UStreamLight::CheckMagicStringAndVersionNumber(is, nVersion, "ColumnIDs"));
    EXPECT_TRUE(UStreamLight::CheckMagicStringAndVersionNumber(is, nVersion, "USB"));
    char magic[2];
    std::uint16_t version = 0, capacity = 0, used = 0;
    is.read(magic, 2);
    ReadTwoBytes(&version, 1, is);
    ReadTwoBytes(&capacity, 1, is);
    ReadTwoBytes(&used, 1, is);
    // The table is stored at full capacity, so all of it is read, but only the leading entries
    // counted by used are returned.
    std::vector<std::uint16_t> ids(capacity);
    ReadTwoBytes(ids.data(), capacity, is);
    EXPECT_EQ(capacity, 18);
    return std::vector<int>(ids.begin(), ids.begin() + used);
}

// A record written item by item, as older writers left them.
std::string HandWritten(unsigned short nVersion, const std::function<void(OutputStreamDirectory&)>& items)
{
    std::ostringstream os;
    UStreamLight::WriteMagicStringAndVersionNumber(os, nVersion, "ColumnIDs");
    UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "USB");
    // 18 is the number of slots and not the highest item number: items are numbered up to 18 with
    // gaps, and a record need not fill every slot.
    OutputStreamDirectory dir(os, 18);
    items(dir);
    // The directory has to be closed before the bytes are taken, because str copies what the
    // stream holds at that moment.
    dir.Close();
    return os.str();
}

// The required items of an empty Lag kind, with item 6 holding lags and no item 18.
void LagItems(OutputStreamDirectory& dir, const NCIntVector* pIntegerLags, int iNumIDs)
{
    // The kind is stored in two bytes, so it goes through a variable of exactly that width.
    const std::uint16_t source = ColumnIDs::Lag;
    WriteTwoBytes(&source, 1, dir.GetOutput(0));
    // The casts fix the stored width of the numbers here and below, independent of the type of the
    // argument. The count is an item of its own and has to agree with the lags in item 6.
    WriteToStreamDir(std::int32_t(iNumIDs), dir, 1);
    WriteToStreamDir(std::int32_t(3), dir, 3);
    WriteToStreamDir(NCIntegralVector<unsigned int, 0u>(), dir, 4);
    WriteToStreamDir(ColumnTerms(), dir, 5);
    // A null pointer leaves item 6 out altogether, which is a different record from one holding an
    // empty list.
    if (pIntegerLags)
        WriteToStreamDir(*pIntegerLags, dir, 6);
    WriteToStreamDir(false, dir, 8);
    WriteToStreamDir(NCStringVector(), dir, 9);
    WriteToStreamDir(NCDataVector<float>(), dir, 10);
    WriteToStreamDir(ColumnIDs::AlignmentVector(), dir, 11);
    WriteToStreamDir(std::string("Lags"), dir, 12);
    WriteToStreamDir(true, dir, 13);
    WriteToStreamDir(std::int32_t(-1), dir, 14);
    WriteToStreamDir(false, dir, 15);
    WriteToStreamDir(std::vector<int>{1}, dir, 17);
}

class ColumnIDsStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = TableTestProject::Make();
        // EveryKind refers to variable 101 in its variable object, so the variable is added before
        // any test body runs.
        p->AddVariable(101, {"v1"});
    }
    // One object of every kind with every optional member somewhere.
    std::vector<ColumnIDs> EveryKind() const
    {
        namespace bpt = boost::posix_time;
        const DateTimeVariableInfo time("T", 9u, DvTimeUtl::ExactFormat, "dd/MM/yyyy", "yyyy-MM-dd",
                                        DvTimeUtl::SimpDateTime(bpt::ptime(boost::gregorian::date(2020, 1, 1))),
                                        DvTimeUtl::Day);
        // The order is relied upon: tests pick objects by index, such as 3 for observations, 5 for
        // texts and 6 for alignment points, and the stored files are numbered the same way. A new
        // kind therefore belongs at the end.
        std::vector<ColumnIDs> all;
        all.emplace_back();
        all.emplace_back(ColumnIDs::VarDS, UIDs({101, 7}), true, *p, std::vector<int>{2, 1});
        ColumnTerms terms;
        for (auto mothers : {UIDs({1, 2}), UIDs({2})}) {
            auto pTerm = std::make_unique<ColumnTerm>(mothers, static_cast<const NCIntVector*>(nullptr), nullptr);
            terms.AppendTerm(pTerm);
        }
        all.emplace_back(terms, *p, 4);
        all.emplace_back(ColumnIDs::ObsDS, UIDs({5, 6, 7}), *p, std::vector<int>{1});
        all.emplace_back(std::vector<TermLagInfo>{TermLagInfo(2.0), TermLagInfo(11u, 12u, 3.5)}, *p, 2);
        // A text with a percent sign and an empty text are included on purpose: both have to come
        // back unchanged and keep their place among the three columns.
        all.emplace_back(NCStringVector(std::vector<std::string>{"a", "50%s", ""}), "Texts", *p, ColumnIDs::String, 1);
        // The second point has a missing maturity, no batches and a phase iteration other than 0,
        // and the direction is descending, so values away from the defaults pass through the
        // record too.
        all.emplace_back(ColumnIDs::AlignmentVector{AO(1, 0.5f, {"B1", "B2"}, 0), AO(2, -99.0f, {}, 3)}, *p, false, 0,
                         0, &time);
        all.emplace_back(NCStringVector(std::vector<std::string>{"P1"}), "Phases", *p, ColumnIDs::PhaseStr, 0);
        all.emplace_back(NCStringVector(std::vector<std::string>{"B1", "B2"}), "Batches", *p, ColumnIDs::BatchStr, 0);
        NCDataVector<float> values(3);
        values(1, 1.5f);
        values(2, -99.0f);
        values(3, 1e3f);
        all.emplace_back(values, "Time", *p, ColumnIDs::Float, 0, &time);
        all.emplace_back(NCStringVector(std::vector<std::string>{"M1"}), "Models", *p, ColumnIDs::ModelStr, 0);
        NCIntVector classes{1, 2, 3}, blocks{2, 2, 3};
        // Index 3 is the object with three observations, which is why both vectors have three
        // entries. No other object gets classes or blocks, so the remaining ones cover records
        // without those items.
        all[3].SetClasses(&classes);
        all[3].SetBlockMembership(&blocks);
        return all;
    }
    // Identifiers and float values are compared by count only, and classes, blocks and date-time
    // description only by presence. Their contents are covered where a test also compares the
    // written bytes.
    static void ExpectSame(const ColumnIDs& a, const ColumnIDs& b)
    {
        EXPECT_EQ(a.GetSource(), b.GetSource());
        EXPECT_EQ(a.Size(), b.Size());
        EXPECT_EQ(a.GetModel(), b.GetModel());
        EXPECT_EQ(a.IsSelectionObject(), b.IsSelectionObject());
        EXPECT_EQ(a.IsAscending(), b.IsAscending());
        EXPECT_EQ(a.IsBatchData(), b.IsBatchData());
        EXPECT_EQ(a.GetNumPredictiveComponents(), b.GetNumPredictiveComponents());
        EXPECT_EQ(a.GetHeader(), b.GetHeader());
        EXPECT_EQ(a.GetUsedAliases(), b.GetUsedAliases());
        EXPECT_EQ(a.GetIDs().Size(), b.GetIDs().Size());
        EXPECT_TRUE(a.GetTerms() == b.GetTerms());
        EXPECT_TRUE(a.GetStringIDs() == b.GetStringIDs());
        EXPECT_EQ(a.GetLagInfos(), b.GetLagInfos());
        EXPECT_EQ(a.GetAlignmentObjects(), b.GetAlignmentObjects());
        EXPECT_EQ(a.GetFloatIDs().Size(), b.GetFloatIDs().Size());
        EXPECT_EQ(a.GetClasses() != nullptr, b.GetClasses() != nullptr);
        EXPECT_EQ(a.GetBlockMembership() != nullptr, b.GetBlockMembership() != nullptr);
        EXPECT_EQ(a.GetDateTimeInfo() != nullptr, b.GetDateTimeInfo() != nullptr);
    }
    std::shared_ptr<TableTestProject> p;
};
} // namespace

TEST_F(ColumnIDsStreamTest, EveryKindRoundTripsByteExact)
{
    for (const ColumnIDs& ids : EveryKind()) {
        const std::string bytes = Write(ids);
        const ColumnIDs back = Read(bytes);
        ExpectSame(ids, back);
        // Writing the object back must give the same bytes. This catches differences in the
        // members that ExpectSame compares only by count or presence.
        EXPECT_EQ(Write(back), bytes) << ids.GetSource();
        // The reader leaves the project link alone.
        EXPECT_EQ(back.GetProject(), nullptr);
    }
}

// The committed records (decoded independently by
// tests/fixtures/tables/decode_columnids.py) are what the library writes and
// reads today. KR_WRITE_TABLE_FIXTURES=1 rewrites them.
TEST_F(ColumnIDsStreamTest, WritesAndReadsTheCommittedRecords)
{
    const auto all = EveryKind();
    // Only the presence of the variable counts, not its value, so setting it to 0 also switches to
    // writing.
    const bool bWrite = std::getenv("KR_WRITE_TABLE_FIXTURES") != nullptr;
    for (size_t k = 0; k < all.size(); ++k) {
        std::string path = KR_TEST_DATA_DIR;
        path += "/tables/columnids_" + std::to_string(k) + ".bin";
        const std::string bytes = Write(all[k]);
        // In this mode the loop writes the file and skips the comparison, so a passing run says
        // nothing about the records. A normal run has to follow.
        if (bWrite) {
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            continue;
        }
        // Binary mode keeps the platform from translating line ends, which would change the bytes
        // being compared.
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        // The extra brackets around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The stored bytes are first compared with what is written today and then read, so a
        // change in either the writer or the reader shows up.
        EXPECT_EQ(stored, bytes) << path;
        ExpectSame(all[k], Read(stored));
    }
}

// A date-time description without a time unit is read as it was stored and
// written back the same; it cannot decode values, so they are named by
// their numbers.
TEST_F(ColumnIDsStreamTest, ADateTimeDescriptionWithoutTimeUnitRoundTrips)
{
    namespace bpt = boost::posix_time;
    // This differs from the description in EveryKind only in its last argument, the time unit,
    // which is not set here.
    const DateTimeVariableInfo time("T", 9u, DvTimeUtl::ExactFormat, "dd/MM/yyyy", "yyyy-MM-dd",
                                    DvTimeUtl::SimpDateTime(bpt::ptime(boost::gregorian::date(2020, 1, 1))),
                                    DvTimeUtl::NotSet);
    NCDataVector<float> values(2);
    values(1, 1.5f);
    values(2, 1e3f);
    const ColumnIDs floats(values, "Time", *p, ColumnIDs::Float, 0, &time);
    const ColumnIDs points(ColumnIDs::AlignmentVector{AO(1, 0.5f, {}, 0)}, *p, true, 0, 0, &time);
    // The plain twins hold the same values without any description. They supply the expected
    // names, since a description that cannot decode must give the same names as none.
    const ColumnIDs plainFloats(values, "Time", *p, ColumnIDs::Float, 0, nullptr);
    const ColumnIDs plainPoints(ColumnIDs::AlignmentVector{AO(1, 0.5f, {}, 0)}, *p, true, 0, 0, nullptr);
    for (const auto& [pIDs, pPlain] : {std::pair{&floats, &plainFloats}, std::pair{&points, &plainPoints}}) {
        const std::string bytes = Write(*pIDs);
        ColumnIDs back = Read(bytes);
        ASSERT_NE(back.GetDateTimeInfo(), nullptr);
        EXPECT_EQ(back.GetDateTimeInfo()->GetTimeAccuracy(), DvTimeUtl::NotSet);
        EXPECT_EQ(Write(back), bytes);
        // The reader leaves the project link null, so it has to be set before names are asked for.
        back.SetProject(p);
        ColumnIDs plain(*pPlain);
        for (int k = 1; k <= back.Size(); ++k)
            EXPECT_EQ(back.GetName(k, 1), plain.GetName(k, 1)) << k;
        // The complete list of names is compared as well as the single ones, so both ways of
        // naming must treat the missing time unit alike.
        EXPECT_EQ(*back.GetNames(1), *plain.GetNames(1));
    }
}

TEST_F(ColumnIDsStreamTest, OptionalItemsAreWrittenOnlyWhenPresent)
{
    const auto all = EveryKind();
    // Texts without classes or blocks lack items 2 and 7, while the object at index 3 has both.
    // Items that are merely empty, such as the terms in 5, are still written. Item 6, the integer
    // lags of older records, appears in neither list.
    EXPECT_EQ(ItemIDs(Write(all[5])), (std::vector<int>{0, 1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18}));
    EXPECT_EQ(ItemIDs(Write(all[3])), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18}));
    const ColumnIDs back = Read(Write(all[5]));
    EXPECT_EQ(back.GetClasses(), nullptr);
    EXPECT_EQ(back.GetBlockMembership(), nullptr);
    EXPECT_EQ(back.GetDateTimeInfo(), nullptr);
}

TEST_F(ColumnIDsStreamTest, OlderRecordsReadIntegerLagsAndVersionOne)
{
    const NCIntVector lags{1, 2, 3};
    for (unsigned short nVersion : {1, 2}) {
        const ColumnIDs ids = Read(HandWritten(nVersion, [&](OutputStreamDirectory& dir) { LagItems(dir, &lags, 3); }));
        ASSERT_EQ(ids.GetLagInfos().size(), 3u);
        // The integer 3 comes back as the lag 3.0. Integer records have no place for variables, so
        // both variable fields must read as unknown.
        EXPECT_EQ(ids.GetLagInfos()[2].mdLag, 3.0);
        EXPECT_EQ(ids.GetLagInfos()[0].muiTimeDistanceVariable, UNIQUEID_UNKNOWN);
        EXPECT_EQ(ids.GetLagInfos()[0].muiSpeedVariable, UNIQUEID_UNKNOWN);
        EXPECT_EQ(ids.GetHeader(), "Lags");
    }
    // With neither item 6 nor item 18 the record is still valid and yields no lags.
    const ColumnIDs none = Read(HandWritten(2, [&](OutputStreamDirectory& dir) { LagItems(dir, nullptr, 0); }));
    EXPECT_TRUE(none.GetLagInfos().empty());
    // Version 3 is the first one above the readable range. The items are the same as before, so
    // only the number can cause the refusal.
    std::istringstream is(HandWritten(3, [&](OutputStreamDirectory& dir) { LagItems(dir, &lags, 3); }));
    ColumnIDs ids;
    EXPECT_THROW(ReadColumnIDs(is, ids), NCError);
}

TEST_F(ColumnIDsStreamTest, AlignmentObjectsWithoutPhaseReadPhaseZero)
{
    std::ostringstream os;
    UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "AO");
    UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "USB");
    {
        OutputStreamDirectory dir(os, 4);
        // Only items 0 and 1, maturity and batches, are written although the directory has four
        // slots. The phase and its iteration are thus absent from the record, not stored as 0.
        WriteToStreamDir(0.75f, dir, 0);
        WriteToStreamDir(std::vector<std::string>{"B1"}, dir, 1);
        dir.Close();
    }
    std::istringstream is(os.str());
    // The object starts with phase 5 and iteration 4, so the zeros expected below prove that the
    // reader resets absent values and does not keep what was there.
    AO o(5, 1.0f, {"X"}, 4);
    is >> o;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(o.miPhase, 0);
    EXPECT_EQ(o.miPhaseIteration, 0);
    EXPECT_EQ(o.mfMaturity, 0.75f);
    EXPECT_EQ(o.mvecBatches, (std::vector<std::string>{"B1"}));
}

TEST_F(ColumnIDsStreamTest, ReadingReplacesAlignmentObjectsAndLags)
{
    // The target starts with two alignment points and then reads a text record. Its points must be
    // gone and its size must be 3, the number of texts, not a sum of both.
    ColumnIDs target(ColumnIDs::AlignmentVector{AO(1, 1, {}, 0), AO(1, 2, {}, 0)}, *p, true, 0, 0, nullptr);
    std::istringstream is(Write(EveryKind()[5]));
    ReadColumnIDs(is, target);
    EXPECT_TRUE(target.GetAlignmentObjects().empty());
    EXPECT_EQ(target.GetSource(), ColumnIDs::String);
    EXPECT_EQ(target.Size(), 3);
}

TEST_F(ColumnIDsStreamTest, EveryDamagedByteIsRefusedOrReadConsistently)
{
    for (const ColumnIDs& ids : EveryKind()) {
        const std::string bytes = Write(ids);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Each value is combined by exclusive or: 0x01 flips the lowest bit, 0x80 the highest
            // and 0xFF all eight. None of them is zero, so the byte really changes in every round.
            for (unsigned char delta : {0x01, 0x80, 0xFF}) {
                std::string damaged = bytes;
                damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ delta);
                std::istringstream is(damaged);
                ColumnIDs back;
                // Two outcomes are accepted: an exception of the library with an object that has
                // no columns, or a completed read with a usable object. An exception of another
                // type leaves the test and fails it.
                try {
                    ReadColumnIDs(is, back);
                } catch (const Exception&) {
                    // A refused record, or a directory of a newer version.
                    EXPECT_EQ(back.Size(), 0);
                    continue;
                }
                // Whatever was read is usable: every column can be named.
                EXPECT_TRUE(ColumnIDs::IsValidSource(back.GetSource()));
                // (A damaged date-time description may refuse to decode; its
                // reader is the dataset core's.)
                if (back.GetSource() != ColumnIDs::Undefined && back.Size() > 0 && !back.GetDateTimeInfo()) {
                    // Naming every column makes the code use the data just read, so counts that
                    // disagree with the stored lists would surface here. The project is set first
                    // because the reader does not provide one.
                    ColumnIDs copy(back);
                    copy.SetProject(p);
                    for (int k = 1; k <= copy.Size(); ++k)
                        (void)copy.GetName(k, 1);
                }
            }
        }
        // Cut short anywhere.
        for (size_t n = 0; n < bytes.size(); n += 3) {
            std::istringstream is(bytes.substr(0, n));
            ColumnIDs back;
            EXPECT_THROW(ReadColumnIDs(is, back), NCError) << n;
        }
    }
}

// Versions 1 and 2 are read alike. Any other stored version is refused after
// the object was emptied: the target, an object of the next kind, keeps only
// its header and holds no columns, no alignment objects and no lag records.
TEST_F(ColumnIDsStreamTest, OnlyTheReadableRangeIsRead)
{
    const auto all = EveryKind();
    for (size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string bytes = Write(all[k]);
        for (const std::uint16_t nVersion : {1, 2}) {
            // The target holds the next kind in the list, wrapping round from the last to the
            // first. Anything the reader fails to replace would show up in the bytes written
            // afterwards.
            ColumnIDs target(all[(k + 1) % all.size()]);
            ASSERT_TRUE(
                StoredVersionCheck::Read(target, StoredVersionCheck::WithVersion(bytes, "ColumnIDs", nVersion)));
            // The bytes match even when version 1 was read, so an object does not remember the
            // stored version and is written with the current one.
            EXPECT_EQ(Write(target), bytes) << nVersion;
        }
        // The values lie just below and just above the range. 0x102 has 2 as its low byte, so it
        // would pass if only one byte of the version were compared.
        for (const std::uint16_t nVersion : {0, 3, 0x102, 0xffff}) {
            SCOPED_TRACE(nVersion);
            // Any kind but the first, which holds nothing.
            ColumnIDs target(all[1 + (k + 1) % (all.size() - 1)]);
            target.SetHeader("old");
            // The target must hold something beforehand, or the checks for emptiness below would
            // pass without proving anything.
            ASSERT_GT(target.Size() + target.GetAlignmentObjects().size() + target.GetLagInfos().size(), 0u);
            // A version outside the range is answered with false here, not with an exception, and
            // the emptied object is the second sign of it.
            EXPECT_FALSE(
                StoredVersionCheck::Read(target, StoredVersionCheck::WithVersion(bytes, "ColumnIDs", nVersion)));
            EXPECT_EQ(target.GetSource(), ColumnIDs::Undefined);
            EXPECT_EQ(target.Size(), 0);
            EXPECT_EQ(target.GetIDs().Size() + target.GetStringIDs().Size() + target.GetFloatIDs().Size(), 0);
            EXPECT_EQ(target.GetTerms().Size(), 0);
            EXPECT_TRUE(target.GetAlignmentObjects().empty());
            EXPECT_TRUE(target.GetLagInfos().empty());
            EXPECT_TRUE(target.GetUsedAliases().empty());
            EXPECT_EQ(target.GetClasses(), nullptr);
            EXPECT_EQ(target.GetBlockMembership(), nullptr);
            EXPECT_EQ(target.GetHeader(), "old");
        }
    }
    // A record whose base level cannot be read is refused before the object
    // is touched.
    std::string noBase = Write(all[5]);
    const size_t at = noBase.find("USB");
    ASSERT_NE(at, std::string::npos);
    // Changing one letter of the base level's name makes it unreadable while the record's own name
    // and version stay intact.
    noBase[at] = 'X';
    ColumnIDs target(all[3]);
    const std::string before = Write(target);
    EXPECT_FALSE(StoredVersionCheck::Read(target, noBase));
    // Comparing the written bytes checks all stored members at once, classes and blocks included,
    // since the object at index 3 has both.
    EXPECT_EQ(Write(target), before);
}

namespace
{
// The bytes with the version of the first item directory after position at
// replaced.
std::string WithDirectoryVersion(std::string bytes, size_t at, std::uint16_t nVersion)
{
    // The search starts at the given position, so the caller chooses the directory: from the base
    // level's name it finds the record's own, from an alignment object's head the nested one.
    const size_t dir = bytes.find("zA", at);
    EXPECT_NE(dir, std::string::npos);
    // A missing directory mark has already failed the expectation above. Returning the bytes
    // unchanged avoids writing outside the string, and the caller notices because the result
    // equals its input.
    if (dir == std::string::npos)
        return bytes;
    // The version follows the two-byte mark and is stored low byte first, so 3 becomes the bytes 3
    // and 0.
    bytes[dir + 2] = static_cast<char>(nVersion & 0xff);
    bytes[dir + 3] = static_cast<char>(nVersion >> 8);
    return bytes;
}
} // namespace

// Only missing and unreadable items make the read answer false. Other errors
// reach the caller: a directory of a newer version, the record's own (the
// object is left as it was) or a nested alignment object's (the object is
// emptied, since what was read so far need not agree).
TEST_F(ColumnIDsStreamTest, ErrorsOtherThanUnreadableItemsReachTheCaller)
{
    const auto all = EveryKind();
    const ColumnIDs& aligned = all[6];
    ASSERT_EQ(aligned.GetSource(), ColumnIDs::Aligned);
    const std::string bytes = Write(aligned);
    const std::string own = WithDirectoryVersion(bytes, bytes.find("USB"), 3);
    // The literal is split because the A would otherwise be read as another hex digit of the
    // escape before it. The length 4 is given explicitly since the zero byte would end the string
    // early.
    std::string aoHead("\x02\x00"
                       "AO",
                       4);
    const size_t ao = bytes.find(aoHead);
    ASSERT_NE(ao, std::string::npos);
    const std::string nested = WithDirectoryVersion(bytes, ao, 3);
    // These checks make sure that both versions were really replaced, and in two different
    // directories. Otherwise the two cases below could test the same thing.
    ASSERT_NE(own, bytes);
    ASSERT_NE(nested, bytes);
    ASSERT_NE(nested, own);

    // The reason has to mention a newer version. If nothing is thrown the text stays empty, and a
    // DvStreamError sets a text without those words, so both fail the expectation.
    const auto expectNewerVersion = [](ColumnIDs& target, const std::string& record) {
        std::string strWhy;
        try {
            StoredVersionCheck::Read(target, record);
        } catch (const DvStreamError&) {
            strWhy = "DvStreamError";
        } catch (const Exception& e) {
            strWhy = e.GetInvariantText();
        }
        EXPECT_NE(strWhy.find("newer version"), std::string::npos) << "thrown: \"" << strWhy << "\"";
    };
    ColumnIDs target(all[3]);
    const std::string before = Write(target);
    // The record's own directory is opened before the object is changed, so the target still
    // writes the same bytes afterwards.
    expectNewerVersion(target, own);
    EXPECT_EQ(Write(target), before);

    // The same target, still filled, now meets the error halfway through, inside an alignment
    // object. Some members are read by then, so it has to come out empty and not half replaced.
    expectNewerVersion(target, nested);
    EXPECT_EQ(target.GetSource(), ColumnIDs::Undefined);
    EXPECT_EQ(target.Size(), 0);
    EXPECT_TRUE(target.GetAlignmentObjects().empty());
    EXPECT_TRUE(target.GetLagInfos().empty());
    EXPECT_EQ(target.GetIDs().Size(), 0);

    // The same directories at the current version read.
    ColumnIDs back;
    // The same place is patched with version 2 and the record reads. The refusal above is
    // therefore due to the number 3 and not to the patching itself.
    ASSERT_TRUE(StoredVersionCheck::Read(back, WithDirectoryVersion(bytes, ao, 2)));
    EXPECT_EQ(Write(back), bytes);
}
