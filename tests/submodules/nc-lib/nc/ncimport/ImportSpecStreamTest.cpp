#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/ncimport/ImportSpec.h"
#include "submodules/common-lib/utl/OnStackOf.h"
#include "utl/Exception.h"

namespace
{
using E = ImportSpecEnum;

std::string Write(const ImportSpec& spec)
{
    std::ostringstream os;
    os << spec;
    EXPECT_TRUE(os.good());
    return os.str();
}

bool Read(const std::string& bytes, ImportSpec& spec)
{
    std::istringstream is(bytes);
    is >> spec;
    return !is.fail();
}

ImportSpec::DateTimeInfo Minutes()
{
    const DvTimeUtl::SimpDateTime offset(
        boost::posix_time::ptime(boost::gregorian::date(2024, 1, 5), boost::posix_time::time_duration(10, 11, 12)));
    return ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "yyyy-MM-dd", "yyyy-MM-dd HH:mm", offset,
                                          DvTimeUtl::Minute);
}

// Columns: primary, batch, date-time (settings), Y, date-time Y (default
// settings); rows: primary, secondary, data, excluded; defaults two deep.
ImportSpec Sample()
{
    ImportSpec spec(4, 5);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(2, E::BatchID, false, false);
    spec.SetCol(3, E::DateTime, false, false);
    spec.SetCol(4, E::QuantitativeY, false, false);
    spec.SetCol(5, E::DateTimeY, false, false);
    spec.SetRow(1, E::PrimaryVarID, false);
    spec.SetRow(2, E::SecondaryVarID, false);
    spec.SetRow(4, E::Excluded, false);
    spec.SetDateTimeInfo(3, Minutes());
    spec.SetDateTimeInfo(5, ImportSpec::DateTimeInfo());
    ImportSpec inner(1, 2);
    inner.SetCol(2, E::Qualitative, false, false);
    ImportSpec outer(2, 3);
    outer.SetRow(1, E::SpectralID, false);
    outer.SetDefaults(&inner);
    spec.SetDefaults(&outer);
    return spec;
}

// One level, its defaults aside.
void ExpectSameLevel(const ImportSpec& a, const ImportSpec& b)
{
    EXPECT_EQ(a.GetNumRows(), b.GetNumRows());
    EXPECT_EQ(a.GetNumCols(), b.GetNumCols());
    EXPECT_EQ(a.GetRows(), b.GetRows());
    EXPECT_EQ(a.GetCols(), b.GetCols());
    EXPECT_EQ(a.GetRowFirsts(), b.GetRowFirsts());
    EXPECT_EQ(a.GetColFirsts(), b.GetColFirsts());
    ASSERT_EQ(a.GetDateTimeInfos().size(), b.GetDateTimeInfos().size());
    for (const auto& [c, info] : a.GetDateTimeInfos()) {
        const ImportSpec::DateTimeInfo* p = b.GetDateTimeInfo(c);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->meParseType, info.meParseType);
        EXPECT_EQ(p->mstrImportFormat, info.mstrImportFormat);
        EXPECT_EQ(p->mstrDisplayFormat, info.mstrDisplayFormat);
        EXPECT_EQ(p->mOffset.GetTime(), info.mOffset.GetTime());
        EXPECT_EQ(p->meAccuracy, info.meAccuracy);
    }
}

// Every level of the two chains of defaults, walked in a loop (a chain may be
// deep).
void ExpectSame(const ImportSpec& a, const ImportSpec& b)
{
    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    const int nBefore = failures();
    const ImportSpec* pA = &a;
    const ImportSpec* pB = &b;
    for (int level = 0; pA && pB; ++level, pA = pA->GetDefaults(), pB = pB->GetDefaults()) {
        SCOPED_TRACE(level);
        ExpectSameLevel(*pA, *pB);
        if (failures() != nBefore)
            return; // the first level that differs is enough
    }
    EXPECT_EQ(pA == nullptr, pB == nullptr) << "the chains of defaults differ in depth";
}

TEST(ImportSpecStream, WrittenAndReadBackIsEqualAndWritesTheSameBytes)
{
    const ImportSpec spec = Sample();
    const std::string bytes = Write(spec);
    ImportSpec read(1, 1);
    read.miMarkedRow = 1;
    read.miMarkedCol = 1;
    ASSERT_TRUE(Read(bytes, read));
    ExpectSame(spec, read);
    EXPECT_TRUE(read.GetDateTimeInfo(5)->mOffset.GetTime().is_not_a_date_time());
    // The marked indices are not streamed: they stay as before the read.
    EXPECT_EQ(read.miMarkedRow, 1);
    EXPECT_EQ(read.miMarkedCol, 1);
    EXPECT_EQ(Write(read), bytes);
}

TEST(ImportSpecStream, AStreamWithoutDefaultsRemovesThoseOfTheReader)
{
    ImportSpec plain(2, 2);
    ImportSpec read = Sample();
    ASSERT_NE(read.GetDefaults(), nullptr);
    ASSERT_TRUE(Read(Write(plain), read));
    EXPECT_EQ(read.GetDefaults(), nullptr);
    EXPECT_TRUE(read.GetDateTimeInfos().empty());
    EXPECT_EQ(read.GetNumCols(), 2);
}

TEST(ImportSpecStream, VersionOneReadsAndOtherVersionsAreRefused)
{
    std::string bytes = Write(Sample());
    // The header: u16 length 12, "NCIMPORTSPEC", u16 version.
    ASSERT_EQ(bytes.substr(2, 12), "NCIMPORTSPEC");
    ASSERT_EQ(bytes[14], 2);
    bytes[14] = 1;
    ImportSpec read(1, 1);
    EXPECT_TRUE(Read(bytes, read));
    ExpectSame(Sample(), read);
    for (const char v : {0, 3}) {
        bytes[14] = v;
        ImportSpec refused(1, 1);
        EXPECT_FALSE(Read(bytes, refused)) << int(v);
        EXPECT_EQ(refused.GetNumCols(), 1);
    }
}

// A record written by hand with the given row and column roles and maps.
// A record written by hand: the class header, the root's header and a
// directory of 8 entries whose entries 0 to 5 hold the given counts, maps and
// roles; more(dir) writes the entries after them.
void WriteRecord(std::ostream& os, const ImportSpec::TypeVec& rows, const ImportSpec::TypeVec& cols,
                 const ImportSpec::TypeToFirst& rowFirst, const ImportSpec::TypeToFirst& colFirst,
                 const std::function<void(OutputStreamDirectory&)>& more)
{
    ImportSpec::MyStreamableData.Write(os);
    UStreamBase base;
    base.UStreamableStartWrite(os);
    StreamRecord::WriteDirectory(os, 8, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int32_t>(rows.size()), dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(cols.size()), dir, 1);
        WriteToStreamDir(rowFirst, dir, 2);
        WriteToStreamDir(colFirst, dir, 3);
        WriteToStreamDir(rows, dir, 4);
        WriteToStreamDir(cols, dir, 5);
        more(dir);
    });
}

// A record with the given row and column roles and maps, and nothing more.
std::string Record(const ImportSpec::TypeVec& rows, const ImportSpec::TypeVec& cols,
                   const ImportSpec::TypeToFirst& rowFirst, const ImportSpec::TypeToFirst& colFirst)
{
    std::ostringstream os;
    WriteRecord(os, rows, cols, rowFirst, colFirst, [](OutputStreamDirectory&) {});
    return os.str();
}

ImportSpec::RowColType R(int e)
{
    return static_cast<ImportSpec::RowColType>(e);
}

TEST(ImportSpecStream, OlderNumberingMovesTheRoles)
{
    // Older numbering: variable-identifier rows 17, 18, 19; columns without
    // the unit and phase-iteration roles (9 onwards two lower).
    const ImportSpec::TypeVec rows = {R(17), R(18), R(0), R(19), R(1)};
    const ImportSpec::TypeVec cols = {R(5), R(9), R(10), R(15), R(24), R(0)};
    const ImportSpec::TypeToFirst rowFirst = {{R(0), 3}, {R(1), 5}, {R(17), 1}, {R(18), 2}, {R(19), 4}};
    ImportSpec::TypeToFirst colFirst;
    for (int e = 0; e <= 24; ++e)
        colFirst[R(e)] = -1;
    colFirst[R(0)] = 6;
    colFirst[R(5)] = 1;
    colFirst[R(9)] = 2;
    colFirst[R(10)] = 3;
    colFirst[R(15)] = 4;
    colFirst[R(24)] = 5;
    ImportSpec read(1, 1);
    ASSERT_TRUE(Read(Record(rows, cols, rowFirst, colFirst), read));
    EXPECT_EQ(read.GetRows(),
              (ImportSpec::TypeVec{E::PrimaryVarID, E::SecondaryVarID, E::Quantitative, E::SpectralID, E::Excluded}));
    EXPECT_EQ(read.GetCols(),
              (ImportSpec::TypeVec{E::PrimaryObsID, E::DateTimeY, E::DateTime, E::QualitativeBatchConditionY,
                                   E::PhaseIterationConditionY, E::Quantitative}));
    EXPECT_EQ(read.GetFirstRow(E::PrimaryVarID), 1);
    EXPECT_EQ(read.GetFirstRow(E::SpectralID), 4);
    EXPECT_EQ(read.GetFirstCol(E::DateTimeY), 2);
    EXPECT_EQ(read.GetFirstCol(E::DateTime), 3);
    // Moved to 17, then kept; moved to 26 and reset with the roles the older
    // numbering did not know.
    EXPECT_EQ(read.GetFirstCol(E::QualitativeBatchConditionY), 4);
    EXPECT_EQ(read.GetFirstCol(E::PhaseIterationConditionY), -1);
    EXPECT_EQ(read.GetFirstCol(E::UnitID), -1);
    EXPECT_EQ(read.GetFirstCol(E::PhaseIterationID), -1);
}

TEST(ImportSpecStream, DamagedRecordsAreRefusedAndLeaveTheReaderAsItWas)
{
    const ImportSpec::TypeToFirst rowFirst = {{E::Quantitative, 1}, {E::PrimaryVarID, -1}};
    const ImportSpec::TypeToFirst colFirst = {{E::Quantitative, 1}};
    const ImportSpec::TypeVec two = {E::Quantitative, E::Quantitative};
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a column role on a row", Record({E::Quantitative, E::PrimaryObsID}, two, rowFirst, colFirst)},
        {"a row role on a column", Record(two, {E::Quantitative, E::SpectralID}, rowFirst, colFirst)},
        {"a role beyond every side", Record(two, {E::Quantitative, R(40)}, rowFirst, colFirst)},
        {"a negative role", Record(two, {R(-3), E::Quantitative}, rowFirst, colFirst)},
        {"a first index beyond the rows", Record(two, two, {{E::Quantitative, 3}, {E::PrimaryVarID, -1}}, colFirst)},
        {"a first index of 0", Record(two, two, rowFirst, {{E::Quantitative, 0}})},
        {"a column map key of a row role", Record(two, two, rowFirst, {{E::Quantitative, 1}, {E::SpectralID, -1}})},
        {"a record cut short", Record(two, two, rowFirst, colFirst).substr(0, 40)},
    };
    for (const Case& c : cases) {
        ImportSpec read(3, 3);
        read.SetCol(2, E::BatchID, false, false);
        EXPECT_FALSE(Read(c.bytes, read)) << c.name;
        EXPECT_EQ(read.GetNumCols(), 3) << c.name;
        EXPECT_EQ(read.GetCol(2), E::BatchID) << c.name;
    }
    // Roles a map does not list are entered with their first holder.
    ImportSpec sound(1, 1);
    ASSERT_TRUE(Read(Record({E::Excluded, E::Quantitative}, {E::Quantitative, E::BatchID}, rowFirst, colFirst), sound));
    EXPECT_EQ(sound.GetFirstRow(E::Excluded), 1);
    EXPECT_EQ(sound.GetFirstRow(E::SpectralID), -1);
    EXPECT_EQ(sound.GetFirstCol(E::BatchID), 2);
    EXPECT_EQ(sound.GetColFirsts().size(), 27u);

    // A count that the remaining bytes cannot hold sizes nothing.
    std::string bytes = Record(two, two, rowFirst, colFirst);
    const std::string count("\x02\x00\x00\x00\x00\x00\x00\x00", 8); // u32 2, then role 0
    const auto at = bytes.rfind(count);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, std::string("\xff\xff\xff\x7f", 4));
    ImportSpec huge(1, 1);
    EXPECT_FALSE(Read(bytes, huge));
}

TEST(ImportSpecStream, ADamagedDateTimeRecordIsRefused)
{
    std::string bytes = Write(Sample());
    const auto at = bytes.rfind("DATETIMEINFO");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    ImportSpec read(2, 2);
    EXPECT_FALSE(Read(bytes, read));
    EXPECT_EQ(read.GetNumCols(), 2);
    EXPECT_TRUE(read.GetDateTimeInfos().empty());
}

// A format the writer could not store again (not UTF-8, or with a NUL) is
// refused on reading, so that a specification read is always written; so
// is one in the legacy single-byte form with a byte that is no character.
TEST(ImportSpecStream, AFormatTheWriterCannotStoreIsRefused)
{
    {
        std::string bytes = Write(Sample());
        const auto at = bytes.find("yyyy-MM-dd");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes[at - 1], '\0'); // the marker of the UTF-8 form
        bytes[at - 1] = '\x81';         // no character in cp1252
        ImportSpec read(2, 2);
        EXPECT_FALSE(Read(bytes, read));
        EXPECT_EQ(read.GetNumCols(), 2);
        EXPECT_TRUE(read.GetDateTimeInfos().empty());
    }
    for (const std::string& stored : {std::string("yyyy-MM-\xff\xfe"), std::string("yyyy-MM\0dd", 10)}) {
        std::string bytes = Write(Sample());
        const auto at = bytes.find("yyyy-MM-dd");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, stored.size(), stored);
        ImportSpec read(2, 2);
        EXPECT_FALSE(Read(bytes, read));
        EXPECT_EQ(read.GetNumCols(), 2);
        EXPECT_TRUE(read.GetDateTimeInfos().empty());
    }
}

// Level k of a chain: its own sizes, a Y column, a row role and (every third
// level) date-time settings, so that levels read into the wrong place show.
ImportSpec Level(int k)
{
    ImportSpec spec(k % 3 + 1, k % 4 + 2);
    spec.SetCol(k % 4 + 2, E::QuantitativeY, false, false);
    spec.SetRow(k % 3 + 1, k % 2 ? E::Excluded : E::SecondaryVarID, false);
    if (k % 3 == 0) {
        spec.SetCol(1, E::DateTime, false, false);
        spec.SetDateTimeInfo(1, Minutes());
    }
    return spec;
}

// A specification whose defaults are nested nDepth levels deep (level k is
// Level(k); the outer one is level 0). The chain is built from the outside in
// through the innermost level, a copy of one level each.
std::unique_ptr<ImportSpec> Nested(int nDepth)
{
    auto pSpec = std::make_unique<ImportSpec>(Level(0));
    const ImportSpec* pLast = pSpec.get();
    for (int k = 1; k <= nDepth; ++k) {
        const ImportSpec level = Level(k);
        pLast->SetDefaults(&level);
        pLast = pLast->GetDefaults();
    }
    return pSpec;
}

int Depth(const ImportSpec& spec)
{
    int n = 0;
    for (const ImportSpec* p = spec.GetDefaults(); p; p = p->GetDefaults())
        ++n;
    return n;
}

// A reference writer of the layout, level by level in its own recursion:
// entry 6 of each level holds the defaults as a whole object, entry 7 the
// date-time settings.
void WriteByHand(std::ostream& os, int k, int nDepth)
{
    const ImportSpec level = Level(k);
    WriteRecord(os, level.GetRows(), level.GetCols(), level.GetRowFirsts(), level.GetColFirsts(),
                [&](OutputStreamDirectory& dir) {
                    if (k < nDepth) {
                        dir.GetOutput(6);
                        WriteByHand(os, k + 1, nDepth);
                    }
                    WriteToStreamDir(level.GetDateTimeInfos(), dir, 7);
                });
}

TEST(ImportSpecStream, NestedDefaultsAreWrittenInsideTheirEntryAsWholeObjects)
{
    for (const int nDepth : {0, 1, 3}) {
        std::ostringstream os;
        WriteByHand(os, 0, nDepth);
        const std::unique_ptr<ImportSpec> pSpec = Nested(nDepth);
        EXPECT_EQ(Write(*pSpec), os.str()) << nDepth;
        ImportSpec read(1, 1);
        ASSERT_TRUE(Read(os.str(), read)) << nDepth;
        EXPECT_EQ(Depth(read), nDepth);
        ExpectSame(*pSpec, read);

        // The reader stops at the end of the record: what follows it is read
        // next.
        std::istringstream is(os.str() + "next");
        ImportSpec again(1, 1);
        is >> again;
        ASSERT_FALSE(is.fail()) << nDepth;
        std::string rest;
        is >> rest;
        EXPECT_EQ(rest, "next") << nDepth;
    }
}

// Defaults nested to any depth read back whole, and a deep chain is written,
// read, copied and freed on a stack of 64 KiB, which a recursion over its
// 5000 levels would overrun (writing or reading a level recursively takes
// kilobytes of stack, copying or freeing one tens of bytes).
TEST(ImportSpecStream, DeeplyNestedDefaultsReadBackWithoutRecursion)
{
    constexpr int kDepth = 5000;
    krtest::OnStackOf(std::size_t{64} << 10, [&] {
        std::unique_ptr<ImportSpec> pSpec = Nested(kDepth);
        const std::string bytes = Write(*pSpec);
        ImportSpec read(2, 2);
        ASSERT_TRUE(Read(bytes, read));
        EXPECT_EQ(Depth(read), kDepth);
        ExpectSame(*pSpec, read);
        EXPECT_EQ(Write(read), bytes);

        const ImportSpec copied(read);
        EXPECT_EQ(Depth(copied), kDepth);
        ImportSpec assigned(1, 1);
        assigned = read;
        EXPECT_EQ(Write(assigned), bytes);
        // Defaults taken from a level of the specification's own chain.
        assigned.SetDefaults(assigned.GetDefaults()->GetDefaults());
        EXPECT_EQ(Depth(assigned), kDepth - 1);
        EXPECT_EQ(assigned.GetDefaults()->GetNumCols(), Level(2).GetNumCols());
        pSpec.reset();
    });
}

// A deep stream damaged at one level, or cut short, is refused whole: the
// reader keeps its own layout and defaults.
TEST(ImportSpecStream, ADamagedDeepStreamIsRefusedAndLeavesTheReaderAsItWas)
{
    constexpr int kDepth = 2000;
    krtest::OnStackOf(std::size_t{64} << 10, [&] {
        const std::string bytes = Write(*Nested(kDepth));
        // Where each level's class header starts (the outer one at 2).
        std::vector<std::size_t> levels;
        for (std::size_t at = bytes.find("NCIMPORTSPEC"); at != std::string::npos;
             at = bytes.find("NCIMPORTSPEC", at + 1))
            levels.push_back(at);
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(kDepth) + 1);
        // The directory head follows the class header (12 + 2 bytes) and the
        // root's (u16 3, "USB", u16 1): "zA", u16 2, u16 8, u16 8, then the
        // ids and the offsets; the row count is the first entry after it.
        const auto headAt = [](std::size_t level) { return level + 14 + 7; };
        const auto rowCountAt = [&](std::size_t level) { return headAt(level) + 8 + 8 * 2 + 8 * 8 + 8; };
        struct Case
        {
            const char* name;
            std::string bytes;
        };
        std::vector<Case> cases;
        const auto damaged = [&](const char* name, std::size_t at, char c) {
            std::string b = bytes;
            b[at] = c;
            cases.push_back({name, b});
        };
        damaged("the innermost class header", levels.back(), 'X');
        damaged("a middle level's class header", levels[kDepth / 2], 'X');
        damaged("a middle level's directory head", headAt(levels[kDepth / 2]), 'q');
        // One more row than the level's roles.
        damaged("a middle level's row count", rowCountAt(levels[kDepth / 2]),
                static_cast<char>(bytes[rowCountAt(levels[kDepth / 2])] + 1));
        damaged("the innermost row count", rowCountAt(levels.back()),
                static_cast<char>(bytes[rowCountAt(levels.back())] + 1));
        cases.push_back({"cut inside the innermost level", bytes.substr(0, levels.back() + 40)});
        cases.push_back({"cut before the last date-time settings", bytes.substr(0, bytes.size() - 1)});
        for (const Case& c : cases) {
            ImportSpec read(3, 3);
            read.SetCol(2, E::BatchID, false, false);
            const ImportSpec own(1, 4);
            read.SetDefaults(&own);
            EXPECT_FALSE(Read(c.bytes, read)) << c.name;
            EXPECT_EQ(read.GetNumCols(), 3) << c.name;
            EXPECT_EQ(read.GetCol(2), E::BatchID) << c.name;
            ASSERT_NE(read.GetDefaults(), nullptr) << c.name;
            EXPECT_EQ(read.GetDefaults()->GetNumCols(), 4) << c.name;
            EXPECT_EQ(Depth(read), 1) << c.name;
        }
    });
}

TEST(ImportSpecStream, EveryTruncationAndByteChangeIsReadCleanly)
{
    const std::string bytes = Write(Sample());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ImportSpec read(1, 1);
        EXPECT_FALSE(Read(bytes.substr(0, n), read)) << n;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        ImportSpec read(1, 1);
        bool bOk = false;
        try {
            bOk = Read(damaged, read);
        } catch (const Exception& e) {
            // A stream directory of a newer format is refused so by the
            // stream layer.
            EXPECT_NE(e.GetInvariantText().find("newer"), std::string::npos) << i << ": " << e.GetInvariantText();
            continue;
        }
        if (!bOk)
            continue;
        // What reads is a whole, sound specification.
        EXPECT_EQ(read.GetNumRows(), static_cast<int>(read.GetRows().size())) << i;
        EXPECT_EQ(read.GetNumCols(), static_cast<int>(read.GetCols().size())) << i;
        for (const auto e : read.GetCols())
            EXPECT_TRUE(e >= E::Quantitative && e <= E::PhaseIterationConditionY) << i;
        for (const auto& [c, info] : read.GetDateTimeInfos())
            EXPECT_TRUE(c >= 1 && c <= read.GetNumCols()) << i;
    }
}

TEST(ImportSpecStream, TextForm)
{
    ImportSpec spec(3, 4);
    spec.SetCol(1, E::PrimaryObsID, false, false);
    spec.SetCol(4, E::QuantitativeY, false, false);
    spec.SetRow(1, E::PrimaryVarID, false);
    EXPECT_EQ(ImportSpec::ToString(spec), "Rows: 3 Cols: 4\n"
                                          "Column types: [ 1 primaryobsid, 2 - 3 quantitative.x, 4 quantitative.y ]\n"
                                          "Row types: [ 1 primaryvarid, 2 - 3 quantitative.x ]");

    ImportSpec batch(0, 1);
    batch.SetCol(1, E::BatchID, false, false);
    EXPECT_EQ(ImportSpec::ToString(batch), "Rows: 0 Cols: 1\nColumn types: [ 1 batchid ]");

    ImportSpec dates(1, 3);
    dates.SetCol(1, E::Maturity, false, false);
    dates.SetCol(2, E::DateTime, false, false);
    dates.SetCol(3, E::Qualitative, false, false);
    dates.SetDateTimeInfo(2, Minutes());
    dates.SetDateTimeInfo(3, Minutes()); // not a date-time column: not shown
    EXPECT_EQ(ImportSpec::ToString(dates), "Rows: 1 Cols: 3\n"
                                           "Column types: [ 1 maturity, 2 datetime.x, 3 qualitative.x ]\n"
                                           "Row types: [ 1 quantitative.x ]\n"
                                           "Column: 2\n"
                                           "Import format: yyyy-MM-dd\n"
                                           "Display format: yyyy-MM-dd HH:mm\n"
                                           "Offset: 2024-01-05 10:11\n"
                                           "Accuracy: minute");
}
} // namespace
