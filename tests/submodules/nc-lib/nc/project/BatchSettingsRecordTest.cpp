// The stored batch import settings ("WSINFO") against byte pictures built
// independently from the layout description
// (tests/fixtures/batch/gen_batch_records.py): every entry in its place, the
// optional entries of older records taking their reset values, and damaged
// or cut copies read or refused cleanly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nc/project/BatchSettingsRecord.h"
#include "tests/submodules/nc-lib/nc/dataset/BatchRecordTestUtil.h"
#include "tests/submodules/nc-lib/nc/dataset/StoredPhaseFixture.h"

namespace kr_test_BatchSettingsRecordTest
{
namespace
{
using BatchRecords::StoredPhase;

// Settings that a read must replace as a whole.
std::unique_ptr<BatchSettingsRecord> Held()
{
    auto p = std::make_unique<BatchSettingsRecord>();
    BatchImportSettings& s = p->mSettings;
    s.meProjectType = BatchImportSettings::eBatchLevelProject;
    s.miBatchSeries = s.miPhaseSeries = s.miUnitSeries = s.miPhaseIterationSeries = 9;
    s.mSourceVariables = {{1u, 2u}};
    ClassInfoVector phases;
    phases.push_back(std::make_shared<ClassInfo>("Old"));
    s.SetDefaultClassInfoVector(&phases);
    return p;
}
} // namespace

TEST(BatchSettingsRecord, CurrentLayoutReadsIntoEveryEntryAndWritesBackByteForByte)
{
    const std::string golden = BatchRecords::Golden("wsinfo_v4.bin");
    auto pRead = Held();
    ASSERT_TRUE(BatchRecords::Read(*pRead, golden));
    const BatchImportSettings& s = pRead->mSettings;
    EXPECT_EQ(s.meProjectType, BatchImportSettings::eBatchProject);
    EXPECT_EQ(s.miBatchSeries, 2);
    EXPECT_EQ(s.miPhaseSeries, 3);
    EXPECT_EQ(s.miUnitSeries, 4);
    EXPECT_EQ(s.miPhaseIterationSeries, 5);
    EXPECT_EQ(s.mSourceVariables, (std::map<std::uint32_t, std::uint32_t>{{9u, 8u}, {40u, 7u}}));
    const ClassInfoVector* pPhases = s.GetDefaultClassInfoVector();
    ASSERT_NE(pPhases, nullptr);
    ASSERT_EQ(pPhases->size(), 2u);
    EXPECT_TRUE(*(*pPhases)[0] == *StoredPhase());
    EXPECT_EQ((*pPhases)[1], nullptr) << "a 0 presence byte is a null element";
    EXPECT_EQ(BatchRecords::Write(*pRead), golden);

    // The writer, from the fields set one by one (the map in another order).
    BatchSettingsRecord built;
    BatchImportSettings& b = built.mSettings;
    b.meProjectType = BatchImportSettings::eBatchProject;
    b.miBatchSeries = 2;
    b.miPhaseSeries = 3;
    b.miUnitSeries = 4;
    b.miPhaseIterationSeries = 5;
    b.mSourceVariables[40u] = 7u;
    b.mSourceVariables[9u] = 8u;
    ClassInfoVector phases;
    phases.push_back(StoredPhase());
    phases.push_back(nullptr);
    b.SetDefaultClassInfoVector(&phases);
    EXPECT_EQ(BatchRecords::Write(built), golden);
    EXPECT_TRUE(built == *pRead);
}

TEST(BatchSettingsRecord, OlderRecordWithoutOptionalEntriesTakesTheResetValues)
{
    // Version 3, read by the same reader: no default phases (entry 8) and
    // neither unit (13) nor phase-iteration series (14).
    auto pRead = Held();
    ASSERT_TRUE(BatchRecords::Read(*pRead, BatchRecords::Golden("wsinfo_v3_bare.bin")));
    const BatchImportSettings& s = pRead->mSettings;
    EXPECT_EQ(s.meProjectType, BatchImportSettings::eBatchConditionProject);
    EXPECT_EQ(s.miBatchSeries, 1);
    EXPECT_EQ(s.miPhaseSeries, -1);
    EXPECT_EQ(s.miUnitSeries, -1);
    EXPECT_EQ(s.miPhaseIterationSeries, -1);
    EXPECT_TRUE(s.mSourceVariables.empty());
    EXPECT_EQ(s.mpDefaultPhases, nullptr) << "absent entry 8: no list";
}

TEST(BatchSettingsRecord, DamagedAndCutRecordsAreReadOrRefusedCleanly)
{
    for (const char* szFile : {"wsinfo_v4.bin", "wsinfo_v3_bare.bin"}) {
        SCOPED_TRACE(szFile);
        BatchRecords::DamageSweep(BatchRecords::Golden(szFile), [] { return Held(); });
    }
}
} // namespace kr_test_BatchSettingsRecordTest
