// The stored versions each project record reads. A version outside a
// record's range is refused by the record walk before the reader runs, so the
// target keeps everything it held. The bytes of these records are pinned by
// their golden files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "submodules/nc-lib/nc/predict/PredictionTestProject.h"
#include "ProjectTestUtil.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/project/BatchSettingsRecord.h"
#include "nc/predict/PredSet.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/ProjectOptions.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
std::shared_ptr<BatchSettingsRecord> BatchSettings(bool bFilled)
{
    auto p = std::make_shared<BatchSettingsRecord>();
    if (bFilled) {
        p->mSettings.meProjectType = BatchImportSettings::eBatchProject;
        p->mSettings.miBatchSeries = 2;
        p->mSettings.miPhaseSeries = 3;
        p->mSettings.mSourceVariables = {{7u, 3u}, {9u, 3u}};
    }
    return p;
}

std::shared_ptr<NCProjectOptions> ProjectOptions(bool bChanged)
{
    auto p = std::make_shared<NCProjectOptions>();
    if (bChanged) {
        p->mi2 = 55;
        p->mu10 = 2;
        p->miMaxIterations = 99;
    }
    return p;
}
} // namespace

// Versions 2 and 3 of the batch settings are read as they are; version 1
// belongs to files converted before they are read.
TEST(ProjectRecordVersions, OnlyTheReadableRangeIsRead)
{
    auto pProject = PredictionTestProject::Make();
    const auto vars = pProject->AddNumberedVariables(3);
    const auto obs = pProject->AddNumberedObservations(3);
    ObservationInfoVector rows;
    rows.push_back(obs[1]);
    rows.push_back(obs[2]);
    pProject->AddValues(1, rows, vars, {1, 2, 3, 4, 5, 6});

    const std::string predds = ProjectTest::ReadFixture("predds_golden.bin");
    const std::string predset = ProjectTest::ReadFixture("predset_golden.bin");
    ASSERT_FALSE(predds.empty());
    ASSERT_FALSE(predset.empty());
    const StoredVersionCheck::Case cases[] = {
        {"project options", StoredVersionCheck::Bytes(*ProjectOptions(true)), "PO", 1, 1, 1,
         [] { return ProjectOptions(false); }},
        {"project options, model options part", StoredVersionCheck::Bytes(*ProjectOptions(true)), "MO", 1, 1, 1,
         [] { return ProjectOptions(false); }, false},
        {"batch settings", StoredVersionCheck::Bytes(*BatchSettings(true)), "WSINFO", 2, 4, 2,
         [] { return BatchSettings(false); }},
        {"prediction set", predset, "NCPredSet", 3, 3, 3, [pProject] { return std::make_shared<NCPredSet>(pProject); }},
        {"prediction data", predds, "NCPREDICTIONDS", 1, 1, 1,
         [pProject] { return std::make_shared<PredictionDataSource>(pProject->Self()); }},
    };
    for (const StoredVersionCheck::Case& c : cases)
        StoredVersionCheck::ExpectReadableRange(c);
}
