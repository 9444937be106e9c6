// What-if data sources over scikit-learn's diabetes (a PCA and a PLS model)
// and R pls's gasoline (an OPLS model): items, limits, centres, defaults and
// the answers outside the items.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "WhatIfProject.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/analyses/Solver.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"

using ProjectTest::CsvTable;
using WhatIfTest::WhatIfProject;

namespace
{
struct DiabetesSources : ::testing::Test
{
    static constexpr int kPCA = 1;
    static constexpr int kPLS = 2;
    DiabetesSources() : mTable(WhatIfTest::CapiFile("diabetes.csv"))
    {
        // Rows 1-400 fit the models.
        mSet = mProject.AddDataSet(1, "diabetes", mTable, 400);
        mFitted = mProject.FitModel(kPCA, 1, ModelTypeE::PCA_X, {}, 3, 0, {11}) &&
                  mProject.FitModel(kPLS, 1, ModelTypeE::PLS, {11}, 2);
    }
    // Column c (1-based) of the first 400 rows: smallest and largest
    // present value (the table marks a few values missing with -99).
    std::pair<float, float> Range(int c) const
    {
        float lo = 1e30f, hi = -1e30f;
        for (int r = 0; r < 400; ++r) {
            const float v = mTable.mRows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c - 1)];
            if (v == -99.0f)
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return {lo, hi};
    }

    WhatIfProject mProject;
    CsvTable mTable;
    std::shared_ptr<NCDataSet> mSet;
    bool mFitted = false;
};
} // namespace

TEST_F(DiabetesSources, VariableSourceTakesTheWorksetRange)
{
    ASSERT_TRUE(mFitted);
    // Prediction data: the dataset itself (all of its variables).
    auto pData = std::make_shared<PipeTest::MatrixPrediction>(*mProject.mpProject, mSet->GetData(false, nullptr),
                                                              mSet->GetVarIDs(), mSet->GetObservationInfoVector());
    VariableDataSource source(mProject.mpProject, kPLS, pData);
    ASSERT_EQ(source.size(), 10u); // the ten X variables; y is not an input
    EXPECT_EQ(source.GetModelNumber(), kPLS);
    EXPECT_EQ(source.GetDefaults().Size(), 0);
    ASSERT_NE(source.GetMaturityInfo(), nullptr);
    EXPECT_EQ(source.GetMaturityInfo()->miAcceptedModel, kPLS);
    for (int c = 1; c <= 10; ++c) {
        const unsigned int uID = mSet->GetVarIDs()[c];
        const int ix = source.GetIndexFromID(uID);
        ASSERT_GT(ix, 0);
        EXPECT_EQ(source.GetID(ix), uID);
        EXPECT_EQ(source.GetName(ix), mTable.mNames[static_cast<std::size_t>(c - 1)]);
        const auto [lo, hi] = Range(c);
        EXPECT_EQ(source.GetMin(ix), lo);
        EXPECT_EQ(source.GetMax(ix), hi);
        EXPECT_EQ(source.GetCenter(ix), (lo + hi) * 0.5f);
        EXPECT_FALSE(source.IsQualitative(ix));
    }
    EXPECT_EQ(source.GetIndexFromID(mSet->GetVarIDs()[11]), -1);
    // Outside 1..size: -1, an empty name, not qualitative; the identifier
    // list's own index check refuses such an index.
    for (const int ix : {0, 11, -3}) {
        EXPECT_EQ(source.GetMin(ix), -1.0f);
        EXPECT_EQ(source.GetMax(ix), -1.0f);
        EXPECT_EQ(source.GetCenter(ix), -1.0f);
        EXPECT_EQ(source.GetName(ix), "");
        EXPECT_FALSE(source.IsQualitative(ix));
        try {
            (void)source.GetID(ix);
            ADD_FAILURE() << "no exception for " << ix;
        } catch (const PreconditionViolation& v) {
            EXPECT_EQ(v.Condition(), "ix > 0 && ix <= miNumValues") << ix;
        }
    }
    // An unknown model: an empty source.
    VariableDataSource none(mProject.mpProject, 9, pData);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.GetMaturityInfo()->miAcceptedModel, -1);
}

// A workset row outside the data is an internal error of the variable
// source: an assertion under the source's name.
TEST_F(DiabetesSources, AWorksetRowOutsideItsDataIsAnAssertion)
{
    ASSERT_TRUE(mFitted);
    const auto pData = mProject.mpProject->GetFullModelDataContainer(kPLS);
    ASSERT_TRUE(pData);
    auto pWorkset = WorksetSpec::Create(*mProject.mpProject->GetWSSpec(kPLS));
    const NCIntVector rows{1, pData->SizeObservations() + 1};
    pWorkset->SetObservations(&rows);
    ASSERT_EQ(pWorkset->GetObservations().Size(), 2);
    float fMin = 0.0f, fMax = 0.0f;
    try {
        VariableDataSource::SetupMinMax(fMin, fMax, pData, 1, pWorkset);
        ADD_FAILURE() << "no assertion";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "false");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/project/WhatIfDataSource");
    }
}

TEST_F(DiabetesSources, ScoreSourceWidensToThreeDeviations)
{
    ASSERT_TRUE(mFitted);
    ScoreDataSource source(mProject.mpProject, kPCA);
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(source.GetDefaults().Size(), 3);
    EXPECT_EQ(source.GetIndex("t[2]"), 2);
    EXPECT_EQ(source.GetIndex("T[2]"), -1);
    EXPECT_EQ(source.GetName(4), "");
    EXPECT_EQ(source.GetIndexFromID(7), 7);
    // No score is qualitative: asking for a setting breaks the precondition
    // "false", not an error of its own.
    try {
        source.GetQualitativeValue(1, "x");
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "false");
        EXPECT_EQ(e.Function(), "GetQualitativeValue");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/project/WhatIfDataSource");
    }
    // An item's identifier is its index, also beyond the components.
    for (const int ix : {1, 3, 4, 17})
        EXPECT_EQ(source.GetID(ix), static_cast<unsigned int>(ix)) << ix;
    const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(mProject.mpProject->GetModel(kPCA));
    const NCDataMatrix<float> T = pModel->GetT();
    for (int a = 1; a <= 3; ++a) {
        double s = 0.0, ss = 0.0;
        const int n = T.SizeColumns();
        for (int i = 1; i <= n; ++i)
            s += T[a][i];
        const double m = s / n;
        for (int i = 1; i <= n; ++i)
            ss += (T[a][i] - m) * (T[a][i] - m);
        const double sd = std::sqrt(ss / (n - 1));
        float lo = T[a][1], hi = T[a][1];
        for (int i = 1; i <= n; ++i) {
            lo = std::min(lo, T[a][i]);
            hi = std::max(hi, T[a][i]);
        }
        EXPECT_NEAR(source.GetCenter(a), m, 1e-5);
        EXPECT_NEAR(source.GetMax(a), std::max(m + 3 * sd, static_cast<double>(hi)), 1e-4);
        EXPECT_NEAR(source.GetMin(a), std::min(m - 3 * sd, static_cast<double>(lo)), 1e-4);
    }
    std::wstring message = L"kept", caption = L"kept";
    EXPECT_TRUE(ScoreDataSource::ValidModel(*mProject.mpProject, kPCA, message, caption));
    EXPECT_EQ(message, L"kept");
    EXPECT_FALSE(ScoreDataSource::ValidModel(*mProject.mpProject, 9, message, caption));
    EXPECT_EQ(message, L"The active model is not fitted.");
}

TEST(WhatIfSolverSource, OneEntryPerVariableAndTheResponsesByDefault)
{
    WhatIfProject p;
    const CsvTable gasoline(WhatIfTest::CapiFile("gasoline.csv"));
    auto pSet = p.AddDataSet(1, "gasoline", gasoline, 60);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {1}, 1, 1));
    ASSERT_TRUE(p.FitModel(2, 1, ModelTypeE::PLS, {1}, 2));
    SolverDataSource source(p.mpProject, 1);
    ASSERT_EQ(source.size(), 42u); // 41 wavelengths, then octane
    EXPECT_EQ(source.GetID(42), pSet->GetVarIDs()[1]);
    ASSERT_EQ(source.GetDefaults().Size(), 1);
    EXPECT_EQ(source.GetDefaults()[1], pSet->GetVarIDs()[1]);
    EXPECT_EQ(source.GetMaturityInfo(), nullptr);
    float lo = 1e9f, hi = -1e9f;
    for (const auto& row : gasoline.mRows) {
        lo = std::min(lo, row[0]);
        hi = std::max(hi, row[0]);
    }
    EXPECT_FLOAT_EQ(source.GetMin(42), lo);
    EXPECT_FLOAT_EQ(source.GetMax(42), hi);
    Solver* pSolver = source.GetSolver();
    ASSERT_NE(pSolver, nullptr);
    EXPECT_EQ(source.GetSolver(), pSolver);
    // A PLS model gives an empty source.
    SolverDataSource pls(p.mpProject, 2);
    EXPECT_EQ(pls.size(), 0u);
    EXPECT_EQ(pls.GetDefaults().Size(), 0);
    EXPECT_EQ(pls.GetIndexFromID(pSet->GetVarIDs()[1]), -1);
}
