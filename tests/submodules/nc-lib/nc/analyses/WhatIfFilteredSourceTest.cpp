// What-if limits of a model on a filtered dataset: R pls's gasoline spectra
// filtered by SNV (dataset 2, made from dataset 1), a PLS model of octane on
// the filtered spectra over rows 1..50. The what-if variables are the raw
// wavelengths the filter reads; their limits are the raw data's extremes
// over the model's rows, read from the filter's source dataset.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/spectral/SpectralFilterOptions.h"
#include "nc/workset/ModelType.h"

#include "submodules/nc-lib/nc/project/GasolineChain.h"
#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

namespace
{
using namespace ProjectTest;
using D = SpectralFilterDefines;

TEST(WhatIfFilteredSource, RawVariablesTakeTheirLimitsFromTheFiltersSource)
{
    RegisterBuiltInModelClasses({ModelTypeE::PLS});
    auto rows = GasolineChain::ReadRows("gasoline_nir.txt");
    const auto octane = GasolineChain::ReadRows("gasoline_octane.txt");
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r].push_back(octane[r][0]);
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject = NewMemoryProject(pSource);
    AddDataSetValues(*pProject, 1, "data", rows);
    ASSERT_TRUE(pProject->Save());
    ASSERT_EQ(GasolineChain::WriteFiltered(pProject, "snv", 401, 50, {D(D::SNV)}), 2);
    const unsigned int uOctane = pProject->GetDataSet(1)->GetVarID(402);
    ASSERT_EQ(GasolineChain::FitModel(*pProject, 2, 1, 401, uOctane, 50, 2), "");
    pProject->SetDatasetAsPredSet(1, 1);

    const VariableDataSource source(pProject, 1, nullptr);
    ASSERT_GE(source.size(), 401u);
    const auto pRaw = pProject->GetDataSet(1);
    int nChecked = 0;
    for (const int c : {1, 2, 200, 401}) {
        const int ix = source.GetIndexFromID(pRaw->GetVarID(c));
        ASSERT_GT(ix, 0) << c;
        float lo = rows[0][static_cast<std::size_t>(c - 1)], hi = lo;
        for (std::size_t r = 0; r < 50; ++r) {
            lo = std::min(lo, rows[r][static_cast<std::size_t>(c - 1)]);
            hi = std::max(hi, rows[r][static_cast<std::size_t>(c - 1)]);
        }
        EXPECT_EQ(source.GetMin(ix), lo) << c;
        EXPECT_EQ(source.GetMax(ix), hi) << c;
        ++nChecked;
    }
    EXPECT_EQ(nChecked, 4);
}
} // namespace
