// Chains of filters fitted from their definitions over the selected data of
// a container, through the data-source adapter.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "RowStatsPlugin.h"
#include "SpectralTestProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
using D = SpectralFilterDefines;
using FilterFixtures::Get;
using FilterFixtures::Range;

D Window(D::EFilterType eType, int iPoints)
{
    D d(eType);
    d.SetSubModelPoints(iPoints);
    return d;
}

// A project with a dataset of the values, a container over it and a filter
// list selecting rows and all columns.
struct ChainFixture
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCDataMatrix<float> values;
    NCIntegralVector<unsigned int, 0u> vars;
    ObservationInfoVector observations;
    std::shared_ptr<NCDataCollection> container;
    std::shared_ptr<SpectralFilterList> list = std::make_shared<SpectralFilterList>();

    ChainFixture(const NCDataMatrix<float>& X, const NCIntVector& rows, std::vector<D> chain) : values(X)
    {
        vars = project->AddNumberedVariables(X.SizeColumns());
        observations = project->AddNumberedObservations(X.SizeRows());
        container =
            std::make_shared<NCDataCollection>(values, observations, vars, *project, 0, 1, std::string("spectra"));
        list->mDataSelection.Allocate(X.SizeColumns(), 0, rows.Size());
        list->mDataSelection.mX = Range(1, X.SizeColumns());
        list->mDataSelection.mObs = rows;
        list->mvecXDatasets = {1};
        list->mlstFilters = {std::move(chain)};
    }
    FilterDataSourceAdapter Adapter() { return FilterDataSourceAdapter(container, list, 0, "test", project); }
};

int RegistryIndex(SpectralModel::EFilterType eType)
{
    return SpectralFilterLoader::Instance().GetFilterIndex(eType, "");
}

std::string RefusalOf(const std::function<void()>& request)
{
    try {
        request();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return "accepted";
}

std::vector<int> Values(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

} // namespace

TEST(ChainSetup, SnvSavitzkyGolayDerivativeOnGasolineMatchScipy)
{
    ChainFixture f(FilterFixtures::ReadMatrix("gasoline_nir.txt"), Range(1, 50),
                   {D(D::SNV), Window(D::SavitzkyGolay, 11), Window(D::Derivative, 11)});
    const auto pFilter = ChainedSModel::SetupChainedFilter(f.list, f.container, 0, "test", f.project, nullptr);
    const auto chain = std::dynamic_pointer_cast<ChainedSModel>(pFilter);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetNumberOfMembers(), 3);
    EXPECT_EQ(chain->GetTransformedVariablePreefix(1), "SNV:S-G:1stDer:");
    EXPECT_EQ(chain->GetOriginalIDs()->Size(), 401);
    // Each member sees the variables its input selection holds.
    EXPECT_EQ(chain->GetChainedModel(1)->GetOriginalIDs()->Size(), 401);
    const auto* derivativeIDs = chain->GetChainedModel(3)->GetOriginalIDs();
    ASSERT_EQ(derivativeIDs->Size(), 391);
    EXPECT_EQ((*derivativeIDs)[1], f.vars[6]);
    EXPECT_EQ((*derivativeIDs)[391], f.vars[396]);

    // The output of the whole chain, and its selection: the kept columns
    // keep their container positions.
    auto adapter = f.Adapter();
    NCDataMatrix<float> X, Y;
    adapter.TransformData(X, Y, -2, nullptr);
    const auto& ref = Get("chain_snv_sg_der", "chain.txt");
    const auto& kept = Get("chain_kept", "chain.txt");
    ASSERT_EQ(X.SizeRows(), ref.rows);
    ASSERT_EQ(X.SizeColumns(), ref.cols);
    EXPECT_EQ(Y.SizeRows(), 0);
    double worst = 0;
    for (int r = 1; r <= ref.rows; ++r)
        for (int c = 1; c <= ref.cols; ++c)
            worst = std::max(worst, std::abs(X[r][c] - ref(r, c)));
    EXPECT_LT(worst, 1e-5);
    const auto* pOut = adapter.GetDataSelected(-2);
    ASSERT_EQ(pOut->mX.Size(), kept.cols);
    for (int c = 1; c <= kept.cols; ++c)
        EXPECT_EQ(pOut->mX[c], static_cast<int>(kept(1, c)));
    // The chain itself on the selected rows gives the same values.
    NCDataMatrix<float> X0;
    adapter.GetReducedXMatrix(X0);
    const auto direct = chain->Transform(&X0, ObservationInfoVector(), false, nullptr);
    for (int r = 1; r <= ref.rows; ++r)
        for (int c = 1; c <= ref.cols; ++c)
            ASSERT_EQ(direct[r][c], X[r][c]);

    // A computed prefix is not fitted again.
    EXPECT_EQ(adapter.GetPrefixFits(), 1);
    adapter.TransformData(X, Y, -2, nullptr);
    EXPECT_EQ(adapter.GetPrefixFits(), 1);
}

TEST(ChainSetup, SameBitsOnOneAndAllThreadsParallel)
{
    ChainFixture f(FilterFixtures::ReadMatrix("gasoline_nir.txt"), Range(1, 60),
                   {D(D::SNV), Window(D::SavitzkyGolay, 7), Window(D::Derivative, 9)});
    NCDataMatrix<float> one, all, Y;
    {
        FilterFixtures::ThreadCount threads(1);
        f.Adapter().TransformData(one, Y, -2, nullptr);
    }
    {
        FilterFixtures::ThreadCount threads(8);
        f.Adapter().TransformData(all, Y, -2, nullptr);
    }
    ASSERT_EQ(one.SizeColumns(), all.SizeColumns());
    for (int r = 1; r <= one.SizeRows(); ++r)
        for (int c = 1; c <= one.SizeColumns(); ++c)
            ASSERT_EQ(one[r][c], all[r][c]);
}

TEST(FilterDataSourceAdapter, LocalIndexesAndSelections)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    ChainFixture f(X, NCIntVector{3, 1, 2}, {D(D::SNV), Window(D::Derivative, 5)});
    const auto& chain = f.list->mlstFilters[0];
    // Registry index to place in the chain: -1 before the first, -2 after
    // the last, the last place of a kind, -1 for a kind not in the chain.
    const std::vector<std::pair<int, int>> cases{{-1, 0},
                                                 {-2, 2},
                                                 {RegistryIndex(SpectralModel::eSNV), 0},
                                                 {RegistryIndex(SpectralModel::eDerivative), 1},
                                                 {RegistryIndex(SpectralModel::eMSC), -1}};
    for (const auto& [iRegistry, iLocal] : cases)
        EXPECT_EQ(FilterDataSourceAdapter::GetLocalFilterIndex(chain, iRegistry), iLocal) << iRegistry;

    auto adapter = f.Adapter();
    // Before the derivative the selection is the base one; after it the
    // edge columns are gone and the rest keep their positions.
    EXPECT_EQ(adapter.GetDataSelected(-1), &f.list->mDataSelection);
    EXPECT_EQ(adapter.GetDataSelected(RegistryIndex(SpectralModel::eMSC)), &f.list->mDataSelection);
    EXPECT_EQ(adapter.GetDataSelected(RegistryIndex(SpectralModel::eDerivative)), &f.list->mDataSelection);
    const auto* pAfter = adapter.GetDataSelected(-2);
    ASSERT_EQ(pAfter->mX.Size(), 397);
    EXPECT_EQ(pAfter->mX[1], 3);
    EXPECT_EQ(pAfter->mX[397], 399);

    // The raw selected data: rows in selection order, no Y without Y columns.
    NCDataMatrix<float> X0, Y0;
    adapter.TransformData(X0, Y0, -1, nullptr);
    ASSERT_EQ(X0.SizeRows(), 3);
    EXPECT_EQ(X0[1][7], X[3][7]);
    EXPECT_EQ(X0[3][401], X[2][401]);
    EXPECT_EQ(Y0.SizeRows(), 0);
    // With Y columns, Y holds them for the selected rows.
    f.list->mDataSelection.mY = NCIntVector{5};
    adapter.TransformData(X0, Y0, -1, nullptr);
    ASSERT_EQ(Y0.SizeColumns(), 1);
    EXPECT_EQ(Y0[1][1], X[3][5]);
    // Selected positions outside the data break the caller's precondition
    // (as for the reductions themselves), not overruns.
    f.list->mDataSelection.mObs = NCIntVector{1, 61};
    EXPECT_THROW(adapter.TransformData(X0, Y0, -1, nullptr), PreconditionViolation);
    f.list->mDataSelection.mObs = NCIntVector{1};
    f.list->mDataSelection.mX = NCIntVector{0, 1};
    EXPECT_THROW(adapter.GetReducedXMatrix(X0), PreconditionViolation);
    f.list->mDataSelection.mX = NCIntVector{1};
    f.list->mDataSelection.mY = NCIntVector{402};
    EXPECT_THROW(adapter.GetReducedYMatrix(Y0), PreconditionViolation);

    // Names are the container's, at any place of the chain.
    EXPECT_EQ(adapter.GetVariableName(7, 1, RegistryIndex(SpectralModel::eDerivative), *f.container),
              f.container->GetVariableID(7, 1));
    EXPECT_EQ(adapter.GetVariableName(7, 1, -1, *f.container), f.container->GetVariableID(7, 1));
}

// Data asked for a filter the chain does not hold are the selected raw data,
// as its selection is the one before the first member.
TEST(FilterDataSourceAdapter, DataForAFilterNotInTheChainAreTheSelectedRawData)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    const NCIntVector rows{3, 1, 2, 5};
    ChainFixture f(X, rows, {D(D::SNV), D(D::RowCenter)});
    auto adapter = f.Adapter();
    NCDataMatrix<float> after, outside, Y;
    adapter.TransformData(outside, Y, RegistryIndex(SpectralModel::eMSC), nullptr);
    ASSERT_EQ(outside.SizeRows(), 4);
    ASSERT_EQ(outside.SizeColumns(), 401);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 401; ++c)
            ASSERT_EQ(outside[r][c], X[rows[r]][c]) << r << "," << c;
    EXPECT_EQ(Y.SizeRows(), 0);
    EXPECT_EQ(adapter.GetPrefixFits(), 0);
    EXPECT_EQ(adapter.GetDataSelected(RegistryIndex(SpectralModel::eMSC)), &f.list->mDataSelection);
    // Not the output of the chain: SNV and row centring change every row.
    adapter.TransformData(after, Y, -2, nullptr);
    EXPECT_NE(after[1][1], outside[1][1]);
}

// The data behind an OSC member that holds no fitted filter come from the
// members before the place fitted afresh; the list's own definitions are
// left as they were. A compression without its calculator cannot be set
// up, and nothing is kept for the place it stopped.
TEST(FilterDataSourceAdapter, DataBehindAMemberWithoutItsFittedObjectFitThePrefixAfresh)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    const int iMSC = RegistryIndex(SpectralModel::eMSC);
    NCDataMatrix<float> X0, Y0;
    // OSC on the first 400 columns against the last one, over 20 rows.
    ChainFixture osc(X, Range(1, 20), {D(D::OSC), D(D::MSC)});
    auto& selection = osc.list->mDataSelection;
    selection.Allocate(400, 1, 20);
    selection.mX = Range(1, 400);
    selection.mY = NCIntVector{401};
    selection.mObs = Range(1, 20);
    auto oscAdapter = osc.Adapter();
    oscAdapter.TransformData(X0, Y0, iMSC, nullptr);
    EXPECT_EQ(osc.list->mlstFilters[0][0].mpOSCModel, nullptr);

    // The same filters fitted directly: OSC with one component on the
    // selected rows and columns, then MSC on its output.
    NCDataMatrix<float> raw(20, 400), response(20, 1);
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 400; ++c)
            raw(r, c, X[r][c]);
        response(r, 1, X[r][401]);
    }
    std::vector<std::string> xNames, obsNames;
    for (int c = 1; c <= 400; ++c)
        xNames.push_back(osc.container->GetVariableID(c, 1));
    for (int r = 1; r <= 20; ++r)
        obsNames.push_back(osc.container->GetObservationID(r, 1));
    // One fewer component than variables, as the variables are centred.
    const auto pOSC = OSCModel::Create(osc.project, raw, response, NCStringVector(xNames),
                                       NCStringVector(std::vector<std::string>{osc.container->GetVariableID(401, 1)}),
                                       NCStringVector(obsNames), selection.mXTransform, selection.mYTransform,
                                       selection.mXScale, selection.mYScale, 19);
    pOSC->NextComponent();
    const NCDataMatrix<float> corrected = pOSC->Transform(&raw, ObservationInfoVector(), false, nullptr);
    ASSERT_EQ(X0.SizeRows(), 20);
    ASSERT_EQ(X0.SizeColumns(), 400);
    for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 400; ++c)
            ASSERT_EQ(X0[r][c], corrected[r][c]) << r << "," << c;
    ASSERT_EQ(Y0.SizeColumns(), 1);
    EXPECT_EQ(Y0[1][1], X[1][401]);
    // Centred, so not the raw values.
    EXPECT_NE(X0[1][1], X[1][1]);

    // The output of the whole chain: MSC fitted on the corrected data.
    NCDataMatrix<float> out, Y;
    oscAdapter.TransformData(out, Y, -2, nullptr);
    const auto pMSC = MSCModel::Create(osc.project, nullptr, nullptr, corrected);
    const NCDataMatrix<float> scattered = pMSC->Transform(&corrected, ObservationInfoVector(), false, nullptr);
    ASSERT_EQ(out.SizeColumns(), 400);
    for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 400; ++c)
            ASSERT_EQ(out[r][c], scattered[r][c]) << r << "," << c;
    EXPECT_EQ(osc.list->mlstFilters[0][0].mpOSCModel, nullptr);

    ChainFixture wcs(X, Range(1, 20), {D(D::WCS), D(D::MSC)});
    wcs.list->mDataSelection.mX = Range(1, 256);
    auto& compression = wcs.list->mlstFilters[0][0];
    compression.miNumCoefficients = 10;
    auto wcsAdapter = wcs.Adapter();
    EXPECT_EQ(RefusalOf([&] { wcsAdapter.TransformData(X0, Y0, iMSC, nullptr); }),
              "WCS filter is not set up correctly.");
    EXPECT_EQ(RefusalOf([&] { wcsAdapter.GetDataSelected(iMSC); }), "Missing WCS filter adapter");
    EXPECT_EQ(RefusalOf([&] { wcsAdapter.GetDataSelected(-2); }), "Missing WCS filter adapter");
    // With its calculator the member's kept coefficients go on, through the
    // same adapter.
    compression.CreateWaveletFilter(wcs.project, wcsAdapter);
    wcsAdapter.TransformData(X0, Y0, iMSC, nullptr);
    EXPECT_EQ(X0.SizeColumns(), 10);
    EXPECT_EQ(wcsAdapter.GetDataSelected(iMSC)->mX.Size(), 10);
}

TEST(FilterDataSourceAdapter, CheckLegalFilters)
{
    const std::string once = "Only instance one of each filter type is allowed for chained filters.";
    const std::string series = "Time series filters cannot be chained.";
    const std::vector<std::pair<std::vector<D>, std::string>> cases{{{D(D::SNV), D(D::SNV)}, once},
                                                                    {{D(D::WCS), D(D::WDS)}, once},
                                                                    {{D(D::WCTS), D(D::SNV)}, series},
                                                                    {{D(D::WCTS), D(D::WCTS)}, series},
                                                                    {{D(D::WCTS)}, ""},
                                                                    {{D(D::SNV), D(D::MSC), D(D::WCS)}, ""},
                                                                    {{}, ""}};
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    for (const auto& [chain, expected] : cases) {
        ChainFixture f(X, NCIntVector{1, 2, 3}, chain);
        std::string refusal;
        try {
            f.Adapter().CheckLegalFilters();
        } catch (const Exception& e) {
            refusal = e.GetInvariantText();
        }
        EXPECT_EQ(refusal, expected) << chain.size();
    }
}

TEST(ChainSetup, FailedMscSkippedOnlyInLongerChains)
{
    // Constant rows give no scatter reference.
    const auto X = FilterFixtures::Matrix({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    {
        ChainFixture f(X, NCIntVector{1, 2, 3}, {D(D::MSC), D(D::SNV)});
        UserCommSwitcher<MuteInformUserComm> messages;
        const auto chain = std::dynamic_pointer_cast<ChainedSModel>(
            ChainedSModel::SetupChainedFilter(f.list, f.container, 0, "test", f.project, nullptr));
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(chain->GetNumberOfMembers(), 1);
        EXPECT_EQ(chain->GetChainedModel(1)->GetFilterType(), SpectralModel::eSNV);
        EXPECT_NE(messages.Get().GetInformUserMessages(Locales::GetInvariantLocale()).find("\n Skipping MSC"),
                  std::string::npos);
    }
    ChainFixture alone(X, NCIntVector{1, 2, 3}, {D(D::MSC)});
    EXPECT_THROW(ChainedSModel::SetupChainedFilter(alone.list, alone.container, 0, "test", alone.project, nullptr),
                 Exception);

    // An empty chain is an empty chained filter over the selection's variables.
    ChainFixture empty(X, NCIntVector{1, 2}, {});
    const auto none = ChainedSModel::SetupChainedFilter(empty.list, empty.container, 0, "", empty.project, nullptr);
    EXPECT_EQ(none->GetTransformName(SpectralModel::eLongName), "Raw model");
    EXPECT_EQ(none->GetOriginalIDs()->Size(), 4);
}

TEST(ChainSetup, KindsWithoutTheirObjectsRefused)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    const std::vector<std::pair<D::EFilterType, std::string>> cases{
        // OSC's own limits come first: this selection has no Y variable.
        {D::OSC, "SpectralFilter: The number of selected Y-variables must be at least 1."},
        {D::WCS, "WCS filter is not set up correctly."},
        {D::WDS, "WCS filter is not set up correctly."},
        {D::Plugin, "The plugin transform \"SomePlugin\" could not be loaded."},
        {D::WCTS, "Filter not set up correctly."},
        {D::WDTS, "Filter not set up correctly."}};
    for (const auto& [eType, expected] : cases) {
        ChainFixture f(X, NCIntVector{1, 2, 3, 4, 5}, {D(eType)});
        f.list->mlstFilters[0][0].SetPluginName("SomePlugin");
        std::string refusal;
        try {
            ChainedSModel::SetupChainedFilter(f.list, f.container, 0, "", f.project, nullptr);
        } catch (const Exception& e) {
            refusal = e.GetInvariantText();
        }
        EXPECT_EQ(refusal, expected) << eType;
    }
    // The size checks come before the refusal.
    ChainFixture small(X, NCIntVector{1, 2}, {D(D::OSC)});
    try {
        ChainedSModel::SetupChainedFilter(small.list, small.container, 0, "", small.project, nullptr);
        ADD_FAILURE() << "two observations accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "SpectralFilter: The number of selected observations must be at least 5.");
    }
}

TEST(SpectralFilterDefines, ValidateSelectionAndDescribeFilters)
{
    const auto X = FilterFixtures::Matrix({{1, 2, 3, 4, 5}, {2, 3, 4, 5, 7}, {1, 1, 2, 3, 5}});
    ChainFixture f(X, NCIntVector{1, 2, 3}, {Window(D::Derivative, 5)});
    auto adapter = f.Adapter();
    D& definition = f.list->mlstFilters[0][0];
    // The derivative needs 6 X variables; SNV 3 observations; checks in order.
    std::string refusal;
    try {
        definition.ValidateFilter(f.project, adapter, SpectralModel::eDerivative, "");
    } catch (const Exception& e) {
        refusal = e.GetInvariantText();
    }
    EXPECT_EQ(refusal, "SpectralFilter: The number of selected X-variables must be at least 6.");
    EXPECT_NO_THROW(definition.ValidateFilter(f.project, adapter, SpectralModel::eSNV, ""));

    // The selection is made once and shared by later copies.
    const auto pSelection = definition.CreateDataSelected(adapter);
    EXPECT_NE(pSelection.get(), &f.list->mDataSelection);
    D copy = definition;
    EXPECT_EQ(copy.CreateDataSelected(adapter), pSelection);

    // A fitted filter described again as a definition.
    const auto pDerivative =
        DerivateModel::Create(f.project, Derivate<float>::Quartic, 9, 4, 0.5f, false, NCIntVector());
    const D described = pDerivative->GetSpectralFilterDefines();
    EXPECT_EQ(described.meFilterType, D::Derivative);
    EXPECT_EQ(described.mePolynomialOrder, Derivate<float>::Quartic);
    EXPECT_EQ(described.miSubModelPoints, 9);
    EXPECT_EQ(described.meDerivativeOrder, D::Fourth);
    EXPECT_EQ(described.mfDistanceBetweenPoints, 0.5f);
    const D smoothing = MovingAverageModel::Create(f.project, true, 4)->GetSpectralFilterDefines();
    EXPECT_EQ(smoothing.meFilterType, D::MovingAverage);
    EXPECT_TRUE(smoothing.mbIsMovingMedian);
    EXPECT_EQ(smoothing.miWindowSize, 4);
}

// An EWMA member built from its definition keeps the definition's lambda as
// given (a double), its type and both flags, and describes them back.
TEST(ChainSetup, EwmaMemberKeepsTheDefinitionsLambda)
{
    D definition(D::EWMA);
    definition.SetLambda(0.3);
    definition.meEWMAType = ControlChartEnum::Filter;
    definition.mbSymmetricEWMA = true;
    definition.mbFirstValueAsTarget = true;
    const auto X = FilterFixtures::Matrix({{1, 2, 4, 3, 5}, {2, 3, 4, 5, 7}, {1, 1, 2, 3, 5}});
    ChainFixture f(X, NCIntVector{1, 2, 3}, {definition});
    const auto pFilter = ChainedSModel::SetupChainedFilter(f.list, f.container, 0, "test", f.project, nullptr);
    const auto chain = std::dynamic_pointer_cast<ChainedSModel>(pFilter);
    ASSERT_NE(chain, nullptr);
    const auto pEWMA = std::dynamic_pointer_cast<const EWMATransform>(chain->GetChainedModel(1));
    ASSERT_NE(pEWMA, nullptr);
    EXPECT_EQ(pEWMA->GetLambda(), 0.3);
    EXPECT_EQ(pEWMA->GetEWMAType(), ControlChartEnum::Filter);
    EXPECT_TRUE(pEWMA->GetSymmetric());
    EXPECT_TRUE(pEWMA->GetFirstValueAsTarget());
    EXPECT_EQ(pEWMA->GetSpectralFilterDefines().mdLambda, 0.3);
}

// The selection after each kind of member: derivatives and Savitzky-Golay
// filters drop their edge columns and keep container positions; kinds that
// keep their variables hand on the very selection they were given. Each
// changed selection is built once.
TEST(FilterDataSourceAdapter, SelectionAfterEachKindOfMember)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    struct Case
    {
        std::vector<D> chain;
        int iFirst, iLast; // the X positions after the chain; 0, 0: the base selection itself
    };
    const std::vector<Case> cases{{{Window(D::Derivative, 5)}, 3, 98},
                                  {{Window(D::SavitzkyGolay, 5)}, 3, 98},
                                  {{Window(D::Derivative, 5), Window(D::SavitzkyGolay, 7)}, 6, 95},
                                  {{D(D::SNV), Window(D::SavitzkyGolay, 9), D(D::RowCenter)}, 5, 96},
                                  {{D(D::SNV), D(D::MSC), D(D::OSC), D(D::WDS), D(D::RowCenter)}, 0, 0}};
    for (const Case& c : cases) {
        ChainFixture f(X, NCIntVector{4, 2, 9}, c.chain);
        f.list->mDataSelection.mX = Range(1, 100);
        f.list->mDataSelection.mY = NCIntVector{101};
        auto adapter = f.Adapter();
        const PreprocessDataSelection* pAfter = adapter.GetDataSelected(-2);
        if (c.iFirst == 0) {
            EXPECT_EQ(pAfter, &f.list->mDataSelection);
            for (int i = 0; i <= static_cast<int>(c.chain.size()); ++i)
                EXPECT_EQ(adapter.GetInternalDataSelectedLocalIndex(i), &f.list->mDataSelection) << i;
            continue;
        }
        EXPECT_NE(pAfter, &f.list->mDataSelection);
        std::vector<int> expected;
        for (int v = c.iFirst; v <= c.iLast; ++v)
            expected.push_back(v);
        EXPECT_EQ(Values(pAfter->mX), expected) << c.chain.size();
        EXPECT_EQ(Values(pAfter->mObs), (std::vector<int>{4, 2, 9}));
        EXPECT_EQ(Values(pAfter->mY), std::vector<int>{101});
        // Built once: asked again, and through the place, the same object.
        EXPECT_EQ(adapter.GetDataSelected(-2), pAfter);
        EXPECT_EQ(adapter.GetInternalDataSelectedLocalIndex(static_cast<int>(c.chain.size())), pAfter);
        // The base selection is left as it was.
        EXPECT_EQ(f.list->mDataSelection.mX.Size(), 100);
    }
}

// Empty row and X-column lists select every row and every column; the
// prefix of a chain is then applied with every row's description.
TEST(FilterDataSourceAdapter, EmptyListsSelectEveryRowAndColumn)
{
    const auto X = FilterFixtures::Matrix({{1, 2, 3, 4}, {2, 3, 5, 7}, {1, 1, 2, 3}, {4, 3, 2, 1}, {0, 1, 0, 2}});
    ChainFixture f(X, NCIntVector(), {D(D::SNV)});
    f.list->mDataSelection.mX = NCIntVector();
    f.list->mDataSelection.mY = NCIntVector{2};
    auto adapter = f.Adapter();
    NCDataMatrix<float> X0, Y0;
    adapter.TransformData(X0, Y0, -1, nullptr);
    ASSERT_EQ(X0.SizeRows(), 5);
    ASSERT_EQ(X0.SizeColumns(), 4);
    ASSERT_EQ(Y0.SizeRows(), 5);
    ASSERT_EQ(Y0.SizeColumns(), 1);
    for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(X0[r][c], X[r][c]) << r << "," << c;
        EXPECT_EQ(Y0[r][1], X[r][2]) << r;
    }
    // After SNV: every row of mean 0 and standard deviation 1 (n - 1).
    NCDataMatrix<float> X1, Y1;
    adapter.TransformData(X1, Y1, -2, nullptr);
    ASSERT_EQ(X1.SizeRows(), 5);
    ASSERT_EQ(X1.SizeColumns(), 4);
    for (int r = 1; r <= 5; ++r) {
        double sum = 0, ss = 0;
        for (int c = 1; c <= 4; ++c)
            sum += X1[r][c];
        for (int c = 1; c <= 4; ++c)
            ss += (X1[r][c] - sum / 4) * (X1[r][c] - sum / 4);
        EXPECT_NEAR(sum / 4, 0.0, 1e-6) << r;
        EXPECT_NEAR(std::sqrt(ss / 3), 1.0, 1e-5) << r;
    }
    EXPECT_EQ(Y1.SizeRows(), 5);
    EXPECT_EQ(Y1[3][1], X[3][2]);
}

// TransformSelectedData and TransformSelectedXData are TransformData and
// TransformXData by other names; X alone is the X of TransformData.
// ReloadOn leaves the computed data in place.
TEST(FilterDataSourceAdapter, OtherNamesOfTheDataOperations)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    ChainFixture f(X, NCIntVector{5, 3, 8, 1}, {D(D::SNV), Window(D::Derivative, 7), D(D::RowCenter)});
    f.list->mDataSelection.mY = NCIntVector{7};
    const auto same = [](const NCDataMatrix<float>& a, const NCDataMatrix<float>& b) {
        if (a.SizeRows() != b.SizeRows() || a.SizeColumns() != b.SizeColumns())
            return false;
        for (int r = 1; r <= a.SizeRows(); ++r)
            for (int c = 1; c <= a.SizeColumns(); ++c)
                if (a[r][c] != b[r][c])
                    return false;
        return true;
    };
    for (const int iRegistry :
         {-1, -2, RegistryIndex(SpectralModel::eDerivative), RegistryIndex(SpectralModel::eRowCenter)}) {
        auto adapter = f.Adapter();
        NCDataMatrix<float> X1, Y1, X2, Y2, X3, X4;
        adapter.TransformData(X1, Y1, iRegistry, nullptr);
        adapter.TransformSelectedData(X2, Y2, iRegistry, nullptr);
        adapter.TransformXData(X3, iRegistry, nullptr);
        adapter.TransformSelectedXData(X4, iRegistry, nullptr);
        EXPECT_TRUE(same(X1, X2)) << iRegistry;
        EXPECT_TRUE(same(Y1, Y2)) << iRegistry;
        EXPECT_TRUE(same(X1, X3)) << iRegistry;
        EXPECT_TRUE(same(X1, X4)) << iRegistry;
        ASSERT_EQ(Y2.SizeColumns(), 1);
        EXPECT_EQ(Y2[1][1], X[5][7]);
        // One fit at most per place, whichever name asked.
        EXPECT_EQ(adapter.GetPrefixFits(), iRegistry == -1 ? 0 : 1) << iRegistry;
        adapter.ReloadOn();
        adapter.TransformSelectedXData(X4, iRegistry, nullptr);
        EXPECT_EQ(adapter.GetPrefixFits(), iRegistry == -1 ? 0 : 1) << iRegistry;
    }
}

// A prefix that fails passes its failure on unchanged and leaves nothing
// behind: asked again it is fitted (and fails) again; other places are not
// affected.
TEST(FilterDataSourceAdapter, FailedPrefixIsNotKept)
{
    // Constant rows give no scatter reference.
    const auto X = FilterFixtures::Matrix({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    ChainFixture f(X, NCIntVector{1, 2, 3}, {D(D::MSC), D(D::SNV)});
    const std::string expected = RefusalOf([&] { MSCModel::Create(f.project, nullptr, nullptr, X); });
    ASSERT_NE(expected, "accepted");
    auto adapter = f.Adapter();
    NCDataMatrix<float> X0, Y0;
    const int iSNV = RegistryIndex(SpectralModel::eSNV);
    EXPECT_EQ(RefusalOf([&] { adapter.TransformData(X0, Y0, iSNV, nullptr); }), expected);
    EXPECT_EQ(RefusalOf([&] { adapter.TransformData(X0, Y0, iSNV, nullptr); }), expected);
    EXPECT_EQ(adapter.GetPrefixFits(), 0);
    // The whole chain skips the failed MSC (a chain of two) and is kept.
    UserCommSwitcher<MuteInformUserComm> messages;
    EXPECT_EQ(RefusalOf([&] { adapter.TransformData(X0, Y0, -2, nullptr); }), "accepted");
    EXPECT_EQ(adapter.GetPrefixFits(), 1);
    EXPECT_EQ(X0.SizeRows(), 3);
}

// Names of the variables a selection holds at each place: the container's
// identifiers (after derivatives too: the selection keeps container
// positions), and after a wavelet compression before the place the kept
// coefficient's name; a member at or after the place renames nothing.
TEST(FilterDataSourceAdapter, VariableNamesAtEachPlace)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    const int iSNV = RegistryIndex(SpectralModel::eSNV);
    const int iDerivative = RegistryIndex(SpectralModel::eDerivative);
    {
        ChainFixture f(X, Range(1, 10), {Window(D::Derivative, 5), D(D::SNV), D(D::RowCenter)});
        auto adapter = f.Adapter();
        const std::string id7 = f.container->GetVariableID(7, 1);
        ASSERT_FALSE(id7.empty());
        for (const int iRegistry :
             {-1, -2, iDerivative, iSNV, RegistryIndex(SpectralModel::eRowCenter), RegistryIndex(SpectralModel::eMSC)})
            EXPECT_EQ(adapter.GetVariableName(7, 1, iRegistry, *f.container), id7) << iRegistry;
        // The interface's own rule: the container's identifier, whatever the place.
        const PreprocessDataSourceAdapter& base = adapter;
        EXPECT_EQ(base.PreprocessDataSourceAdapter::GetVariableName(7, 1, iSNV, *f.container), id7);
    }
    {
        ChainFixture f(X, Range(1, 20), {D(D::SNV), D(D::WCS)});
        f.list->mDataSelection.mX = Range(1, 256);
        D& compression = f.list->mlstFilters[0][1];
        compression.miNumCoefficients = 40;
        auto adapter = f.Adapter();
        compression.CreateWaveletFilter(f.project, adapter);
        EXPECT_EQ(adapter.GetVariableName(7, 1, iSNV, *f.container), f.container->GetVariableID(7, 1));
        EXPECT_EQ(adapter.GetVariableName(7, 1, RegistryIndex(SpectralModel::eWCS), *f.container),
                  f.container->GetVariableID(7, 1));
        // Names asked before the selection after the compression: the same
        // kept coefficients as the selection then holds.
        std::vector<std::string> names;
        for (int v = 1; v <= 40; ++v)
            names.push_back(adapter.GetVariableName(v, 1, -2, *f.container));
        EXPECT_EQ(adapter.GetDataSelected(-2)->mX.Size(), 40);
        const auto* pKept = compression.mpWaveletCalc->GetSelectedWCIndex();
        ASSERT_NE(pKept, nullptr);
        ASSERT_EQ(pKept->Size(), 40);
        int nMoved = 0;
        for (int v = 1; v <= 40; ++v) {
            EXPECT_EQ(names[static_cast<std::size_t>(v - 1)], WCSModel::GetVarName((*pKept)[v])) << v;
            nMoved += (*pKept)[v] != v;
        }
        // The kept coefficients are not simply the first 40.
        EXPECT_GT(nMoved, 0);
    }
    ChainFixture f(X, Range(1, 20), {D(D::WCS), Window(D::Derivative, 5), D(D::SNV)});
    f.list->mDataSelection.mX = Range(1, 256);
    D& compression = f.list->mlstFilters[0][0];
    compression.miNumCoefficients = 10;
    auto adapter = f.Adapter();
    compression.CreateWaveletFilter(f.project, adapter);
    // The compression's input: the container's variables.
    EXPECT_EQ(adapter.GetVariableName(3, 1, RegistryIndex(SpectralModel::eWCS), *f.container),
              f.container->GetVariableID(3, 1));
    // After it: positions among the kept coefficients, 3 to 8 after the derivative.
    const PreprocessDataSelection* pAtSNV = adapter.GetDataSelected(iSNV);
    const auto* pKept = compression.mpWaveletCalc->GetSelectedWCIndex();
    ASSERT_NE(pKept, nullptr);
    ASSERT_EQ(pKept->Size(), 10);
    EXPECT_EQ(Values(pAtSNV->mX), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Values(adapter.GetDataSelected(iDerivative)->mX), Values(Range(1, 10)));
    for (const int iRegistry : {iDerivative, iSNV, -2})
        EXPECT_EQ(adapter.GetVariableName(3, 1, iRegistry, *f.container), WCSModel::GetVarName((*pKept)[3]))
            << iRegistry;
    EXPECT_EQ(adapter.GetVariableName(10, 1, iDerivative, *f.container), WCSModel::GetVarName((*pKept)[10]));
}

// A plug-in that makes new variables: the selection after it holds X
// positions 1..n of its outputs with the rows and Y columns before it; its
// input rows go with their own descriptions, in the selection's order, also
// when the selection names every row or none; the variables after it are
// named by the plug-in.
TEST(FilterDataSourceAdapter, PluginMakingNewVariables)
{
    RowStatsPlugin plugin(true);
    const auto X = FilterFixtures::Matrix({{1, 2, 3, 4, 9}, {2, 3, 5, 7, 8}, {1, 1, 2, 3, 7}, {4, 3, 2, 0, 6}});
    const int iSNV = RegistryIndex(SpectralModel::eSNV);
    {
        ChainFixture f(X, NCIntVector{3, 1, 2, 4}, {RowStatsPlugin::Definition(), D(D::SNV)});
        f.list->mDataSelection.mX = NCIntVector{1, 2, 3, 4};
        f.list->mDataSelection.mY = NCIntVector{5};
        auto adapter = f.Adapter();
        const PreprocessDataSelection* pAfter = adapter.GetDataSelected(iSNV);
        ASSERT_NE(pAfter, &f.list->mDataSelection);
        EXPECT_EQ(Values(pAfter->mX), (std::vector<int>{1, 2}));
        EXPECT_EQ(Values(pAfter->mObs), (std::vector<int>{3, 1, 2, 4}));
        EXPECT_EQ(Values(pAfter->mY), std::vector<int>{5});
        ASSERT_FALSE(plugin.seen.empty());
        EXPECT_EQ(plugin.seen.back(), (std::vector<std::string>{"3", "1", "2", "4"}));
        // SNV keeps the plug-in's variables: the same selection after it.
        EXPECT_EQ(adapter.GetDataSelected(-2), pAfter);
        EXPECT_EQ(adapter.GetVariableName(2, 1, iSNV, *f.container), "stat1");
        EXPECT_EQ(adapter.GetVariableName(1, 1, -2, *f.container), "stat0");
        // The plug-in's own input keeps the container's names.
        EXPECT_EQ(adapter.GetVariableName(2, 1, FilterDataSourceAdapter::RegistryIndexOf(f.list->mlstFilters[0][0]),
                                          *f.container),
                  f.container->GetVariableID(2, 1));
        // The data after the whole chain: SNV of the two statistics (sum, largest).
        NCDataMatrix<float> X1, Y1;
        adapter.TransformData(X1, Y1, -2, nullptr);
        ASSERT_EQ(X1.SizeRows(), 4);
        ASSERT_EQ(X1.SizeColumns(), 2);
        EXPECT_EQ(plugin.seen.back(), (std::vector<std::string>{"3", "1", "2", "4"}));
        // Row 1 is container row 3: sum 7 above largest 3, so +1/sqrt(2), -1/sqrt(2).
        EXPECT_NEAR(X1[1][1], std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(X1[1][2], -std::sqrt(0.5), 1e-6);
    }
    // No row list: every row, with every description.
    ChainFixture f(X, NCIntVector(), {RowStatsPlugin::Definition(), D(D::SNV)});
    f.list->mDataSelection.mX = NCIntVector{1, 2, 3, 4};
    auto adapter = f.Adapter();
    EXPECT_EQ(RefusalOf([&] { adapter.GetDataSelected(-2); }), "accepted");
    EXPECT_EQ(plugin.seen.back(), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Values(adapter.GetDataSelected(-2)->mX), (std::vector<int>{1, 2}));
    EXPECT_EQ(adapter.GetDataSelected(-2)->mObs.Size(), 0);
    NCDataMatrix<float> X1, Y1;
    EXPECT_EQ(RefusalOf([&] { adapter.TransformData(X1, Y1, -2, nullptr); }), "accepted");
    EXPECT_EQ(X1.SizeRows(), 4);
}

// A plug-in that keeps its variables hands on the selection it was given.
TEST(FilterDataSourceAdapter, PluginKeepingItsVariablesKeepsTheSelection)
{
    RowStatsPlugin plugin(false);
    const auto X = FilterFixtures::Matrix(
        {{1, 2, 3, 4, 6, 5, 4, 2, 1}, {2, 3, 5, 7, 8, 6, 5, 3, 2}, {1, 1, 2, 3, 5, 8, 13, 21, 34}});
    ChainFixture f(X, NCIntVector{2, 3}, {Window(D::Derivative, 5), RowStatsPlugin::Definition(), D(D::SNV)});
    auto adapter = f.Adapter();
    const PreprocessDataSelection* pDerived = adapter.GetInternalDataSelectedLocalIndex(1);
    EXPECT_NE(pDerived, &f.list->mDataSelection);
    EXPECT_EQ(Values(pDerived->mX), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(adapter.GetInternalDataSelectedLocalIndex(2), pDerived);
    EXPECT_EQ(adapter.GetDataSelected(-2), pDerived);
    EXPECT_EQ(adapter.GetVariableName(3, 1, -2, *f.container), f.container->GetVariableID(3, 1));

    // Without a row list the chain's prefix sees every row with its own description.
    ChainFixture all(X, NCIntVector(), {RowStatsPlugin::Definition()});
    all.list->mDataSelection.mX = NCIntVector{2, 5};
    auto whole = all.Adapter();
    NCDataMatrix<float> X1, Y1;
    EXPECT_EQ(RefusalOf([&] { whole.TransformData(X1, Y1, -2, nullptr); }), "accepted");
    EXPECT_EQ(plugin.seen.back(), (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(X1.SizeRows(), 3);
    ASSERT_EQ(X1.SizeColumns(), 2);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(X1[r][1], X[r][2] + 1.0f) << r;
        EXPECT_EQ(X1[r][2], X[r][5] + 1.0f) << r;
    }
}

// An OSC fit that fails after the size checks is an unknown error on the
// chain's road; the filter handle, which keeps the fit's reason, asks for it.
TEST(SpectralFilterDefines, AFailedOscFitIsAnUnknownErrorUnlessTheReasonIsKept)
{
    // X values of the order of 1e-20 have close to zero variance once centred.
    NCDataMatrix<float> X(8, 7);
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 6; ++c)
            X(r, c, static_cast<float>(1e-20 * ((r * c) % 7 + r)));
        X(r, 7, static_cast<float>(r * r));
    }
    for (const bool bKeep : {false, true}) {
        ChainFixture f(X, Range(1, 8), {D(D::OSC)});
        f.list->mDataSelection.Allocate(6, 1, 8);
        f.list->mDataSelection.mObs = Range(1, 8);
        f.list->mDataSelection.mX = Range(1, 6);
        f.list->mDataSelection.mY = NCIntVector{7};
        auto adapter = f.Adapter();
        D& osc = f.list->mlstFilters[0][0];
        EXPECT_EQ(RefusalOf([&] { osc.CreateChainedOSModel(f.project, adapter, *f.container, bKeep); }),
                  bKeep ? "The X-matrix has close to zero variance after transformation and scaling."
                        : "Unknown error when creating OSC filter.");
        if (!bKeep) {
            EXPECT_EQ(RefusalOf([&] {
                          ChainedSModel::SetupChainedFilter(f.list, f.container, 0, "test", f.project, nullptr);
                      }),
                      "Unknown error when creating OSC filter.");
        }
    }
}

// A wavelet calculation that fails keeps no calculator: asked again, the
// definition computes again (and fails again) rather than handing on one
// that holds no coefficients.
TEST(SpectralFilterDefines, AFailedWaveletCalculationIsNotKept)
{
    NCDataMatrix<float> X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    for (int c = 1; c <= X.SizeColumns(); ++c)
        X(3, c, -99.0f);
    ChainFixture f(X, Range(1, 20), {D(D::WCS)});
    f.list->mDataSelection.mX = Range(1, 256);
    D& compression = f.list->mlstFilters[0][0];
    compression.miNumCoefficients = 10;
    auto adapter = f.Adapter();
    const std::string failure = "Could not calculate wavelet coefficients for the selected data.\nCheck your selected "
                                "data and make sure that no variable contains missing values only.";
    EXPECT_EQ(RefusalOf([&] { compression.CreateWaveletFilter(f.project, adapter); }), failure);
    EXPECT_EQ(compression.mpWaveletCalc, nullptr);
    EXPECT_EQ(RefusalOf([&] { compression.CreateWaveletFilter(f.project, adapter); }), failure);
}

// The adapter serves an existing chain of the list, and its data only while
// the container lives.
TEST(FilterDataSourceAdapter, MissingChainAndReleasedContainerAreRefused)
{
    const auto X = FilterFixtures::Matrix({{1, 2, 3, 4}, {2, 3, 5, 7}, {1, 1, 2, 3}});
    ChainFixture f(X, NCIntVector{1, 2, 3}, {D(D::SNV)});
    for (const int iChain : {-1, 1})
        EXPECT_EQ(RefusalOf([&] { FilterDataSourceAdapter(f.container, f.list, iChain, "test", f.project); }),
                  "The filter list has no chain " + std::to_string(iChain) + ".");
    auto adapter = f.Adapter();
    f.container.reset();
    NCDataMatrix<float> X0, Y0;
    EXPECT_EQ(RefusalOf([&] { adapter.TransformData(X0, Y0, -1, nullptr); }),
              "The data of the filter chain is no longer available.");
    // The selections need no data.
    EXPECT_EQ(adapter.GetDataSelected(-2), &f.list->mDataSelection);
}

// The selection after a plug-in the registry does not hold cannot be made.
TEST(FilterDataSourceAdapter, UnknownPluginIsRefused)
{
    const auto X = FilterFixtures::Matrix({{1, 2, 3, 4}, {2, 3, 5, 7}, {1, 1, 2, 3}});
    D unknown(D::Plugin);
    unknown.SetPluginName("nobody.stats");
    ChainFixture f(X, NCIntVector{1, 2, 3}, {unknown, D(D::SNV)});
    auto adapter = f.Adapter();
    EXPECT_EQ(RefusalOf([&] { adapter.GetDataSelected(RegistryIndex(SpectralModel::eSNV)); }),
              "The plugin transform \"nobody.stats\" could not be loaded.");
    // Nothing kept: asked again, refused again.
    EXPECT_EQ(RefusalOf([&] { adapter.GetDataSelected(-2); }),
              "The plugin transform \"nobody.stats\" could not be loaded.");
}
