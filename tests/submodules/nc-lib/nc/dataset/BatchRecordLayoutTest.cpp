// The stored layouts of the phase, batch and batch-list records and of the
// local-centring tables, against byte pictures built independently from the
// layout description (tests/fixtures/batch/gen_batch_records.py): each file
// reads into the fields it describes, writes back byte for byte, records
// built field by field write the same bytes, and every damaged or cut copy
// is read or refused cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BatchRecordTestUtil.h"
#include "DatasetTestUtil.h"
#include "StoredPhaseFixture.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/LocalCenteringInfo.h"
#include "utl/Precondition.h"

namespace kr_test_BatchRecordLayoutTest
{
namespace
{
using BatchRecords::ExpectStoredPhase;
using BatchRecords::kNoVariable;
using BatchRecords::StoredPhase;

// Sets only the name and the flag. The remaining fields keep their defaults, which the layout
// check expects back: no maturity variable and slot -1.
std::shared_ptr<ClassInfo> IdlePhase()
{
    auto p = std::make_shared<ClassInfo>("Idle");
    p->SetUsed(false);
    return p;
}

// Must match the golden file dbinfo_v2_phases.bin field by field, because the bytes written from
// this batch are compared with it. Changing a value here, or the order of the phases, breaks that
// comparison.
std::shared_ptr<BatchInfo> BatchWithPhases()
{
    auto p = std::make_shared<BatchInfo>("B1");
    p->SetNumObs(5);
    auto* pPhases = new ClassInfoVector;
    pPhases->push_back(StoredPhase());
    // Kept as an element of its own: it is stored as a 0 presence byte, and the idle phase behind
    // it stays at index 2.
    pPhases->push_back(nullptr);
    pPhases->push_back(IdlePhase());
    p->SetClassVectorPtr(pPhases);
    NCDataVector<float> values(2, 3.25f);
    values(2, -99.0f);
    p->SetBatchConditionValues(&values);
    p->SetQualitativeConditionTexts(NCStringVector(std::vector<std::string>{"hot"}));
    p->SetBatchConditionSecIDs({"s1", "s2"});
    return p;
}

// A golden file, the object it must read into, and the fields it must show.
struct Layout
{
    const char* szFile;
    // Creates the object to read into. Some rows fill it beforehand, so that the check can tell a
    // field reset by the read from one that was merely at its default.
    std::function<std::unique_ptr<UStreamBase>()> make;
    std::function<std::shared_ptr<UStreamBase>()> build; // the same record built field by field, or null
    // Takes a changeable reference because some checks switch the phase flag before looking values
    // up. It therefore has to run after the record has been written back.
    std::function<void(UStreamBase&)> check;
    // False for a file without optional entries, which the writer always writes.
    bool bWritesBack = true;
};

// A cast to a reference throws std::bad_cast on the wrong type, so a row that pairs a file with
// the wrong class fails at once.
template <class T>
T& As(UStreamBase& r)
{
    return dynamic_cast<T&>(r);
}

// One table serves both the round-trip test and the damage test, so a row added here is covered by
// both. A row gives the file, the target, the optional builder and the check, in the order of
// Layout's fields.
std::vector<Layout> Layouts()
{
    return {
        {"dpinfo_v4.bin", [] { return std::make_unique<ClassInfo>("x"); }, [] { return StoredPhase(); },
         [](UStreamBase& r) { ExpectStoredPhase(As<ClassInfo>(r)); }},
        {"dbinfo_v2_phases.bin", [] { return std::make_unique<BatchInfo>("x"); }, [] { return BatchWithPhases(); },
         [](UStreamBase& r) {
             const auto& b = As<BatchInfo>(r);
             EXPECT_EQ(b.GetName(), "B1");
             EXPECT_TRUE(b.IsUsed());
             ASSERT_NE(b.GetClassVectorPtr(), nullptr);
             const ClassInfoVector& phases = *b.GetClassVectorPtr();
             ASSERT_EQ(phases.size(), 3u);
             ExpectStoredPhase(*phases[0]);
             EXPECT_EQ(phases[1], nullptr) << "a 0 presence byte is a null element";
             EXPECT_EQ(phases[2]->GetMaturityID(), kNoVariable);
             EXPECT_FALSE(phases[2]->IsUsed());
             EXPECT_EQ(phases[2]->GetPhaseSlot(), -1);
             // Sums the phases, unused ones included. The null element is passed over and the idle
             // phase adds 0, so the 5 comes from the first phase.
             EXPECT_EQ(b.GetNumObs(nullptr, true), 5);
             EXPECT_EQ(ToStd(b.GetBatchConditionValues()), (std::vector<float>{3.25f, -99.0f}));
             EXPECT_EQ(b.GetBatchConditionValues().GetNumMisVal(), 1);
             EXPECT_EQ(ToStd(b.GetQualitativeConditionTexts()), (std::vector<std::string>{"hot"}));
             EXPECT_EQ(b.GetBatchConditionSecIDs(), (std::vector<std::string>{"s1", "s2"}));
         }},
        {"dbinfo_v2_bare.bin",
         [] {
             // Holds what a read replaces or keeps: the stored record has no
             // phase list, texts or secondary identifiers.
             auto p = std::make_unique<BatchInfo>("x");
             p->SetClassVectorPtr(new ClassInfoVector);
             p->SetBatchConditionSecIDs({"old"});
             return p;
         },
         nullptr,
         [](UStreamBase& r) {
             const auto& b = As<BatchInfo>(r);
             EXPECT_EQ(b.GetName(), "B2");
             EXPECT_FALSE(b.IsUsed());
             EXPECT_EQ(b.GetClassVectorPtr(), nullptr) << "entry 3 absent: no phase list";
             EXPECT_EQ(b.GetNumObs("P1", false), 7) << "a batch without phases answers its own count";
             EXPECT_EQ(b.GetBatchConditionValues().Size(), 0);
             EXPECT_TRUE(b.GetBatchConditionSecIDs().empty()) << "emptied before reading";
         },
         false},
        {"bi_v2.bin", [] { return std::make_unique<BatchInfoVector>(); }, nullptr,
         [](UStreamBase& r) {
             const auto& v = As<BatchInfoVector>(r);
             ASSERT_EQ(v.mvecBatches.size(), 3u);
             EXPECT_EQ(v.mvecBatches[1], nullptr);
             ASSERT_NE(v.mvecBatches[0]->GetClassVectorPtr(), nullptr);
             ExpectStoredPhase(*(*v.mvecBatches[0]->GetClassVectorPtr())[0]);
             ASSERT_NE(v.mvecBatches[2]->GetClassVectorPtr(), nullptr) << "an empty phase list is a list";
             EXPECT_TRUE(v.mvecBatches[2]->GetClassVectorPtr()->empty());
             // The empty list counts as 0 observations, whatever count the batch itself holds.
             EXPECT_EQ(v.mvecBatches[2]->GetNumObs(), 0);
             EXPECT_EQ(ToStd(v.GetBatchConditionIDs()), (std::vector<unsigned int>{3u, 4u}));
         }},
        {"lcd_v1.bin", [] { return std::make_unique<LocalCenteringData>(); }, nullptr,
         [](UStreamBase& r) {
             const auto& t = As<LocalCenteringData>(r);
             EXPECT_EQ(ToStd(t.GetVariableIDs()), (std::vector<unsigned int>{7u, 8u}));
             EXPECT_EQ(t.GetInfo(7u, 3, "P1", 2, "B1"), 5.0f);
             // With -1 and null for both phase and batch, variable 7 answers 1.0, a value separate
             // from the 5.0 it has for phase "P1" and batch "B1".
             EXPECT_EQ(t.GetInfo(7u, -1, nullptr, -1, nullptr), 1.0f);
             EXPECT_EQ(t.GetInfo(8u, -1, nullptr, 4, "X"), 2.0f);
         }},
        {"dcv_v1.bin", [] { return std::make_unique<DefaultCenterValues>(); }, nullptr,
         [](UStreamBase& r) {
             const auto& d = As<DefaultCenterValues>(r);
             using E = DefaultCenterValues::Entry;
             ASSERT_EQ(d.SizeVars(), 2);
             EXPECT_EQ(d.GetValues().at(3u),
                       (std::vector<E>{{LocalCenteringKey{2, "B1"}, 4.0f}, {LocalCenteringKey{}, 1.5f}}))
                 << "the list keeps its stored order";
             // A variable can be known without having any value: the first check finds the key 5,
             // the second finds nothing listed under it.
             EXPECT_TRUE(d.HasVar(5u));
             EXPECT_TRUE(d.GetValues().at(5u).empty()) << "a variable with an empty list";
         }},
        {"lci_v2.bin", [] { return std::make_unique<AVGLocalCenteringInfo>(); },
         [] {
             auto p = std::make_shared<AVGLocalCenteringInfo>();
             // Four calls leave three entries: the last one finds phase "Phase1" with variable 7
             // again, since letter case is ignored, and replaces 9.0 by 1.0.
             p->AddData("Phase1", 8u, 3.0f);
             p->AddData("", 7u, 4.0f);
             p->AddData("Phase1", 7u, 9.0f);
             p->AddData("PHASE1", 7u, 1.0f); // the key keeps the name met first
             p->SetUsePhase(false);
             return p;
         },
         [](UStreamBase& r) {
             auto& a = As<AVGLocalCenteringInfo>(r);
             EXPECT_FALSE(a.GetUsePhase());
             EXPECT_EQ(a.GetEntries().size(), 3u);
             // The record stores the flag as off, so it is switched on before the lookups by phase
             // name. Writing the record after this point would no longer give the golden bytes.
             a.SetUsePhase(true);
             EXPECT_EQ(a.GetData("phase1", 7u), 1.0f);
             EXPECT_EQ(a.GetData("Phase1", 8u), 3.0f);
         }},
        {"lci_v2_noflag.bin",
         [] {
             // Starts with the flag off and an entry of its own, the opposite of what the check
             // expects, so neither result can come from a new object's defaults.
             auto p = std::make_unique<AVGLocalCenteringInfo>();
             p->SetUsePhase(false);
             p->AddData("Gone", 1u, 1.0f);
             return p;
         },
         nullptr,
         [](UStreamBase& r) {
             const auto& a = As<AVGLocalCenteringInfo>(r);
             EXPECT_TRUE(a.GetUsePhase()) << "item 1 absent sets the flag";
             ASSERT_EQ(a.GetEntries().size(), 1u) << "the read replaces the entries";
             EXPECT_EQ(a.GetData("P", 2u), 6.0f);
         },
         false},
        {"full_lci_v1.bin", [] { return std::make_unique<LocalCenteringInfo>(); },
         [] {
             auto p = std::make_shared<LocalCenteringInfo>();
             // The key is batch, phase and variable together. "B1" with an empty phase name is
             // thus an entry beside "B1" with "P1", and the three calls give three entries.
             p->AddData("B1", "P1", "V", 2.0f);
             p->AddData("B0", "P1", "V", 4.0f);
             p->AddData("B1", "", "V", 8.0f);
             p->SetInteger(6);
             p->SetUsePhase(false);
             return p;
         },
         [](UStreamBase& r) {
             auto& l = As<LocalCenteringInfo>(r);
             EXPECT_EQ(l.GetInteger(), 6);
             EXPECT_FALSE(l.GetUsePhase());
             EXPECT_EQ(l.GetEntries().size(), 3u);
             l.SetUsePhase(true);
             EXPECT_EQ(l.GetData("B0", "P1", "V"), 4.0f);
             EXPECT_EQ(l.GetData("B1", "", "V"), 8.0f);
         }},
        {"full_lci_v1_bare.bin",
         [] {
             // The values 3 and false differ from the expected -1 and true, which shows that the
             // read itself resets what the file leaves out.
             auto p = std::make_unique<LocalCenteringInfo>();
             p->SetInteger(3);
             p->SetUsePhase(false);
             return p;
         },
         nullptr,
         [](UStreamBase& r) {
             const auto& l = As<LocalCenteringInfo>(r);
             EXPECT_EQ(l.GetInteger(), -1) << "item 1 absent";
             EXPECT_TRUE(l.GetUsePhase()) << "item 2 absent";
             EXPECT_EQ(l.GetData("B1", "P1", "V"), 2.0f);
         },
         false},
    };
}
} // namespace

TEST(BatchRecordLayout, GoldenFilesReadIntoTheirFieldsAndWriteBackByteForByte)
{
    for (const Layout& k : Layouts()) {
        SCOPED_TRACE(k.szFile);
        const std::string golden = BatchRecords::Golden(k.szFile);
        ASSERT_FALSE(golden.empty());
        auto pRead = k.make();
        ASSERT_TRUE(BatchRecords::Read(*pRead, golden));
        if (k.bWritesBack) {
            // Comes before the check, which may change the record. A failure here means that the
            // read lost something or that the writer orders or encodes it differently.
            EXPECT_EQ(BatchRecords::Write(*pRead), golden);
        }
        k.check(*pRead);
        // Reading and writing back could agree on a shared mistake, such as two swapped fields of
        // one type. Writing a record built through its setters catches that, where a row has a
        // builder.
        if (k.build) {
            const auto pBuilt = k.build();
            EXPECT_EQ(BatchRecords::Write(*pBuilt), golden) << "the writer, from fields set one by one";
        }
    }
}

TEST(BatchRecordLayout, DamagedAndCutGoldenFilesAreReadOrRefusedCleanly)
{
    for (const Layout& k : Layouts()) {
        SCOPED_TRACE(k.szFile);
        // Passes on the factory and not an object, so the rows that start from filled objects take
        // those into the sweep too.
        BatchRecords::DamageSweep(BatchRecords::Golden(k.szFile), k.make);
    }
}
TEST(BatchRecordLayout, EarlierVersionsOfTheBatchRecordsShouldHaveBeenConverted)
{
    // One record kind with its tag and current version. The tag's length decides where the version
    // byte lies, so it has to be the tag stored in the file.
    struct Case
    {
        const char* szFile;
        std::string strTag;
        int iCurrent;
        std::function<std::unique_ptr<UStreamBase>()> make;
    };
    const Case cases[] = {
        {"dpinfo_v4.bin", "DPINFO", 4, [] { return std::make_unique<ClassInfo>("x"); }},
        {"dbinfo_v2_phases.bin", "DBINFO", 2, [] { return std::make_unique<BatchInfo>("x"); }},
        {"bi_v2.bin", "BI", 2, [] { return std::make_unique<BatchInfoVector>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFile);
        const std::string golden = BatchRecords::Golden(c.szFile);
        // Rebuilds the start of the record: the tag's length as two bytes, low byte first, then
        // the tag. For "DPINFO" that makes 8 bytes, so the version is at index 8.
        const std::string header = std::string(1, static_cast<char>(c.strTag.size())) + std::string(1, '\0') + c.strTag;
        // Stops the test if the file starts differently, because the patch below would then hit
        // some other byte than the version.
        ASSERT_EQ(golden.compare(0, header.size(), header), 0);
        // Runs from 1 to one above the current version. For "DPINFO", versions 1 to 3 must throw,
        // 4 must read, and 5 must be refused without an exception.
        for (int version = 1; version <= c.iCurrent + 1; ++version) {
            SCOPED_TRACE(version);
            std::string bytes = golden;
            bytes[header.size()] = static_cast<char>(version);
            auto pRecord = c.make();
            if (version == c.iCurrent) {
                EXPECT_TRUE(BatchRecords::Read(*pRecord, bytes));
            } else if (version > c.iCurrent) {
                EXPECT_FALSE(BatchRecords::Read(*pRecord, bytes));
            } else {
                try {
                    // Only the exception is accepted. The returned value is not looked at, because
                    // a plain refusal would be as wrong here as a successful read.
                    BatchRecords::Read(*pRecord, bytes);
                    ADD_FAILURE() << "an earlier version was read";
                } catch (const PreconditionViolation& e) {
                    EXPECT_EQ(e.Condition(), "The dkp should have been converted");
                }
            }
        }
    }
}

TEST(BatchRecordLayout, KeysStoredTwiceKeepTheFirstValueRead)
{
    LocalCenteringData table;
    ASSERT_TRUE(BatchRecords::Read(table, BatchRecords::Golden("lcd_v1_twice.bin")));
    // The first stored value wins when a key is read twice. AddData works the other way round:
    // there the later value replaces the earlier one.
    EXPECT_EQ(table.GetInfo(7u, 3, "P1", 2, "B1"), 5.0f);

    DefaultCenterValues defaults;
    ASSERT_TRUE(BatchRecords::Read(defaults, BatchRecords::Golden("dcv_v1_twice.bin")));
    // One variable with one entry: the repeated key is dropped and not appended to the list as a
    // second entry.
    ASSERT_EQ(defaults.SizeVars(), 1);
    EXPECT_EQ(defaults.GetValues().at(3u),
              (std::vector<DefaultCenterValues::Entry>{{LocalCenteringKey{2, "B1"}, 4.0f}}));

    AVGLocalCenteringInfo avg;
    ASSERT_TRUE(BatchRecords::Read(avg, BatchRecords::Golden("lci_v2_twice.bin")));
    ASSERT_EQ(avg.GetEntries().size(), 1u) << "the names differ only in letter case";
    // The entry keeps the spelling read first, while the lookup below finds it under "phase1" as
    // well.
    EXPECT_EQ(avg.GetEntries().begin()->first.mstrName, "Phase1");
    EXPECT_EQ(avg.GetData("phase1", 7u), 1.0f);

    LocalCenteringInfo full;
    ASSERT_TRUE(BatchRecords::Read(full, BatchRecords::Golden("full_lci_v1_twice.bin")));
    ASSERT_EQ(full.GetEntries().size(), 1u);
    EXPECT_EQ(full.GetData("B1", "P1", "V"), 2.0f);
}

TEST(BatchRecordLayout, FullCentringTablesOfEveryStoredVersionReadAlike)
{
    const std::string golden = BatchRecords::Golden("full_lci_v1.bin");
    // The length 2 keeps the zero byte in the string. The first byte, 8, is the number of letters
    // in the tag that follows.
    const std::string header = std::string("\x08\x00", 2) + "FULL_LCI";
    ASSERT_EQ(golden.compare(0, header.size(), header), 0);
    // None of these is the version in the golden file, yet all must read: unlike the batch
    // records, this table does not refuse a record for its version, neither a lower nor a higher
    // one.
    for (const unsigned char version : {0, 2, 7}) {
        SCOPED_TRACE(static_cast<int>(version));
        std::string bytes = golden;
        bytes[header.size()] = static_cast<char>(version);
        LocalCenteringInfo read;
        ASSERT_TRUE(BatchRecords::Read(read, bytes));
        EXPECT_EQ(read.GetInteger(), 6);
        EXPECT_EQ(read.GetEntries().size(), 3u);
        // The version read is not carried along: whether the patched byte was 0, 2 or 7, the
        // writer puts its own version there, and the bytes equal the golden file again.
        EXPECT_EQ(BatchRecords::Write(read), golden) << "written back as the current version";
    }
}
} // namespace kr_test_BatchRecordLayoutTest
