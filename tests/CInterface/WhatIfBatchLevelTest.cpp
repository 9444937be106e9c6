// What-if variable source of a batch-level model (model 4 of the batch
// project of BatchProjectBuilder.h: a PCA of the Theoph batch-level dataset
// summarising the phase models 2 and 3), with the Theoph batch data as
// prediction data: the variables are the raw variables of the phase models
// that the data supply, and each takes its limits from the lowest-numbered
// phase model whose data hold it, over that model's rows (phase 1,
// "Absorption", for model 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#include "BatchProjectBuilder.h"
#include "CapiTestUtil.h"
#include "handles/KRProject.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/analyses/WhatIfDataSource.h"

namespace
{
namespace fs = std::filesystem;

TEST(WhatIfBatchLevelSource, PhaseModelVariablesTakeTheirPhaseModelsLimits)
{
    const fs::path folder = fs::temp_directory_path() / ("kr_whatifbl_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string strPath = (folder / "batch.dkp").string();
    const std::string strFixtures = std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi";
    ASSERT_EQ(batch_project::WriteBatchProject(strPath, strFixtures), 0) << capi_test::LastError();
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << capi_test::LastError();
    KRXProject& project = KRHandleBase::Find<KRProject>(hProject)->GetProject();
    project.SetDatasetAsPredSet(2, 4);

    const VariableDataSource source(project.GetSelf(), 4, nullptr);
    batch_project::Table theoph;
    ASSERT_TRUE(batch_project::ReadTable(strFixtures + "/theoph.csv", theoph));
    // Subject, Phase, Time, conc, Wt, Dose: the phase-1 extremes of Wt and
    // of Time (phase 1 ends at the peak, 3.55 at the latest; the whole data
    // reach 24.65).
    const auto pData = project.GetDataSet(2);
    ASSERT_NE(pData, nullptr);
    for (const auto& [iVariable, iCell] : {std::pair{2, 4}, std::pair{4, 2}}) {
        float lo = std::numeric_limits<float>::max(), hi = -lo;
        for (const auto& row : theoph.rows)
            if (row[1] == "1") {
                lo = std::min(lo, std::stof(row[static_cast<std::size_t>(iCell)]));
                hi = std::max(hi, std::stof(row[static_cast<std::size_t>(iCell)]));
            }
        const int ix = source.GetIndexFromID(pData->GetVarID(iVariable));
        if (iVariable == 4 && ix < 1)
            continue; // the maturity is no what-if input of this model
        ASSERT_GT(ix, 0) << "variable " << iVariable << ", size " << source.size();
        EXPECT_EQ(source.GetMin(ix), lo) << iVariable;
        EXPECT_EQ(source.GetMax(ix), hi) << iVariable;
        if (iVariable == 4) {
            EXPECT_LT(hi, 4.0f);
        }
    }
    KR_CloseProject(&hProject);
    std::error_code ec;
    fs::remove_all(folder, ec);
}
} // namespace
