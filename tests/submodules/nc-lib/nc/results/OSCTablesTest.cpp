// The OSC tables: scores, loadings, weights and W* rows in list order with
// repeats, the overview, and the refusals (components outside the filter,
// a filter without an OSC part).
#include <gtest/gtest.h>

#include <cmath>

#include "submodules/nc-lib/nc/project/TableTestProject.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"
#include "nc/mat/yopls.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/OSCTables.h"
#include "nc/results/ProjectData.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/WOSCModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/NCError.h"

namespace
{
// Builds the fixture of the first test: a three-component OSC filter of 10 observations by 6
// variables, with the project's own ids attached so that the tables can name their columns.
std::shared_ptr<OSCModel> Fit(const std::shared_ptr<TableTestProject>& p)
{
    const auto vars = p->AddNumberedVariables(6);
    const auto obs = p->AddNumberedObservations(10);
    NCDataMatrix<float> X(10, 6), Y(10, 1);
    for (int r = 1; r <= 10; ++r) {
        // The response mixes a three-step cycle with a slow trend: r = 3 gives 0 + 0.6 = 0.6, r =
        // 4 gives 1 + 0.8 = 1.8.
        Y(r, 1, static_cast<float>(r % 3 + 0.2 * r));
        for (int k = 1; k <= 6; ++k)
            X(r, k, static_cast<float>(std::sin(0.9 * k * r) + 0.1 * r));
    }
    NCScale sx(6), sy(1);
    for (int k = 1; k <= 6; ++k)
        sx.SetType(k, NCScale::UnitVariance);
    sy.SetType(1, NCScale::UnitVariance);
    auto f = OSCModel::Create(p, X, Y, NCStringVector(6), NCStringVector(1), NCStringVector(10), NCTransform(),
                              NCTransform(), sx, sy, -1);
    // Each call extracts one more component, so the filter ends with three. The refusals below
    // count on this: component 4 must stay out of range.
    for (int a = 1; a <= 3; ++a)
        f->NextComponent();
    f->SetOriginalIDs(vars);
    f->SetObservationInfos(obs, {1});
    return f;
}
} // namespace

TEST(OSCTables, RowsInListOrderOverviewAndRefusals)
{
    auto p = TableTestProject::Make();
    auto f = Fit(p);
    // Out of order and with a repeat, so a row is tied to its place in the list, not to its
    // component number: rows 1 and 3 both hold component 2.
    const std::list<int> order{2, 1, 2};
    const auto scores = OSCTables::ComponentTable(*p, *f, false, OSCTables::eScores, &order);
    EXPECT_EQ(*scores->mRowIDs.GetNames(1), (std::vector<std::string>{"OSC.t[2]", "OSC.t[1]", "OSC.t[2]"}));
    ASSERT_EQ(scores->mData.SizeColumns(), 10);
    const NCYOrthogonalPLS& core = f->GetOSC();
    for (int k = 1; k <= 10; ++k) {
        EXPECT_EQ(scores->mData[1][k], (*core.mpT)[2][k]);
        EXPECT_EQ(scores->mData[2][k], (*core.mpT)[1][k]);
        EXPECT_EQ(scores->mData[3][k], (*core.mpT)[2][k]);
    }
    // A null list stands for all components in ascending order, here 1 to 3.
    const auto wstar = OSCTables::ComponentTable(*p, *f, false, OSCTables::eWStar, nullptr);
    EXPECT_EQ(*wstar->mRowIDs.GetNames(1), (std::vector<std::string>{"OSC.w*[1]", "OSC.w*[2]", "OSC.w*[3]"}));
    const NCDataMatrix<float> ws = core.GetWStarPrim();
    ASSERT_EQ(wstar->mData.SizeColumns(), 6);
    for (int a = 1; a <= 3; ++a)
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ(wstar->mData[a][k], ws[a][k]);
    // With one listed component the result has its values in row 1, while the core keeps them in
    // row 3.
    const std::list<int> three{3};
    const auto w = OSCTables::ComponentMatrix(*f, OSCTables::eW, &three);
    const auto pl = OSCTables::ComponentMatrix(*f, OSCTables::eP, &three);
    EXPECT_EQ((*w)[1][4], (*core.mpW)[3][4]);
    EXPECT_EQ((*pl)[1][4], (*core.mpP)[3][4]);

    const auto overview = OSCTables::OverView(*p, *f, nullptr);
    EXPECT_EQ(*overview->mRowIDs.GetNames(1), (std::vector<std::string>{"Comp[1]", "Comp[2]", "Comp[3]"}));
    for (int c = 1; c <= 3; ++c) {
        // The share is relative to the sum of squares before any component (index 0): 50 left of
        // 200 would read 25. The comparison is exact, so the product is taken before the division,
        // as a different order could round differently.
        EXPECT_EQ(overview->mData[c][1], f->GetRemainingSS(c) * 100.0f / f->GetRemainingSS(0));
        EXPECT_EQ(overview->mData[c][2], f->GetTAngle(c));
        EXPECT_EQ(overview->mData[c][3], f->GetEigenValue(c));
    }

    // Components count from 1, so 0 and -1 fall below the range. In the second list the valid 1
    // comes first, so a check of the first entry alone would miss the 4.
    for (const std::list<int>& bad : {std::list<int>{0}, std::list<int>{1, 4}, std::list<int>{-1}})
        EXPECT_THROW(OSCTables::ComponentTable(*p, *f, false, OSCTables::eP, &bad), NCError);
    const std::list<int> four{4};
    EXPECT_THROW(OSCTables::OverView(*p, *f, &four), NCError);
    // The null list rules out a component error, so the refusal can come only from the filter's
    // kind. The catch is there to compare the text as well as the type.
    auto wds = WDSModel::Create(p);
    try {
        OSCTables::OverView(*p, *wds, nullptr);
        ADD_FAILURE() << "a filter without OSC accepted";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(),
                  "Could not read the OSC model.\nThe project does not have an OSC model or the file is corrupt.");
    }
}

// Wavelet compression of 16 spectra, then OSC of the kept coefficients: the
// loadings, weights and W* have one column per coefficient and are named by
// the coefficients the OSC part reads, not by the spectra the whole filter
// reads.
TEST(OSCTables, CompressedThenCorrectedNamesTheCoefficients)
{
    auto p = TableTestProject::Make();
    constexpr int kSpectra = 16;
    // One block of ids serves both sides: the first 16 name the spectra, the last 5 the
    // coefficients.
    const auto vars = p->AddNumberedVariables(kSpectra + 5);
    NCDataMatrix<float> X(10, kSpectra), Y(10, 1);
    for (int r = 1; r <= 10; ++r) {
        Y(r, 1, static_cast<float>(r % 4 + 0.1 * r));
        for (int k = 1; k <= kSpectra; ++k)
            X(r, k, static_cast<float>(std::sin(0.4 * k + r) + 0.2 * r * std::cos(0.1 * k)));
    }
    const WaveletOptions options;
    NCIntVector kept{1, 2, 3, 5, 8};
    auto wcs = WCSModel::Create(p, kSpectra, &kept, nullptr, &options, nullptr, nullptr, 75.0);
    const NCDataMatrix<float> coefficients = wcs->Transform(&X, {}, false, nullptr);
    const int K = coefficients.SizeColumns();
    // The id block has room for exactly five coefficients; another count would shift or overrun
    // the lookup of vars below.
    ASSERT_EQ(K, 5);
    NCScale sx(K), sy(1);
    for (int k = 1; k <= K; ++k)
        sx.SetType(k, NCScale::UnitVariance);
    sy.SetType(1, NCScale::UnitVariance);
    // The OSC part is fitted to the coefficients, not to X, so its loadings and weights have K
    // columns.
    auto osc = OSCModel::Create(p, coefficients, Y, NCStringVector(K), NCStringVector(1), NCStringVector(10),
                                NCTransform(), NCTransform(), sx, sy, -1);
    for (int a = 1; a <= 2; ++a)
        osc->NextComponent();
    auto wosc = WOSCModel::Create(p, osc, wcs);
    SpectralModel::IDVector spectra(kSpectra), compressed(K);
    for (int k = 1; k <= kSpectra; ++k)
        spectra(k) = vars[k];
    for (int k = 1; k <= K; ++k)
        compressed(k) = vars[kSpectra + k];
    // The two id sets differ in size and names, so a table that took the wrong one fails on its
    // column count or its names.
    wosc->SetTransformedIDs(compressed, {1});
    wosc->SetOriginalIDs(spectra);
    ASSERT_EQ(wosc->GetOriginalIDs()->Size(), kSpectra);

    const NCYOrthogonalPLS& core = osc->GetOSC();
    // Scores are left out because their columns are observations, which compression does not
    // change.
    for (const OSCTables::Table eTable : {OSCTables::eP, OSCTables::eW, OSCTables::eWStar}) {
        SCOPED_TRACE(static_cast<int>(eTable));
        const auto table = OSCTables::ComponentTable(*p, *wosc, false, eTable, nullptr);
        ASSERT_EQ(table->mData.SizeColumns(), K);
        ASSERT_EQ(table->mColumnIDs.Size(), K);
        // The first column must read v17 (16 + 1); v1 would mean that the spectra were used.
        for (int k = 1; k <= K; ++k)
            EXPECT_EQ(table->mColumnIDs.GetName(k, 1), 'v' + std::to_string(kSpectra + k));
    }
    // Checks a value as well as the names: the last coefficient in the second component's loading.
    EXPECT_EQ(OSCTables::ComponentTable(*p, *wosc, false, OSCTables::eP, nullptr)->mData[2][K], (*core.mpP)[2][K]);
}
