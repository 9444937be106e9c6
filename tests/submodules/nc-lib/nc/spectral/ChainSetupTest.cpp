// Chains of filters fitted from their definitions over the selected data of
// a container, through the data-source adapter.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "SpectralTestProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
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
    // Selected positions outside the data are errors, not overruns.
    f.list->mDataSelection.mObs = NCIntVector{1, 61};
    EXPECT_THROW(adapter.TransformData(X0, Y0, -1, nullptr), NCError);
    f.list->mDataSelection.mObs = NCIntVector{1};
    f.list->mDataSelection.mX = NCIntVector{0, 1};
    EXPECT_THROW(adapter.GetReducedXMatrix(X0), NCError);

    // Names are the container's, at any place of the chain.
    EXPECT_EQ(adapter.GetVariableName(7, 1, RegistryIndex(SpectralModel::eDerivative), *f.container),
              f.container->GetVariableID(7, 1));
    EXPECT_EQ(adapter.GetVariableName(7, 1, -1, *f.container), f.container->GetVariableID(7, 1));
}

// Data asked for a filter the chain does not hold are those after every
// member; its selection stays the one before the first.
TEST(FilterDataSourceAdapter, DataForAFilterNotInTheChainAreThoseAfterEveryMember)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    ChainFixture f(X, NCIntVector{3, 1, 2, 5}, {D(D::SNV), D(D::RowCenter)});
    auto adapter = f.Adapter();
    NCDataMatrix<float> after, outside, Y;
    adapter.TransformData(after, Y, -2, nullptr);
    adapter.TransformData(outside, Y, RegistryIndex(SpectralModel::eMSC), nullptr);
    ASSERT_EQ(outside.SizeRows(), 4);
    ASSERT_EQ(outside.SizeColumns(), 401);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 401; ++c)
            ASSERT_EQ(outside[r][c], after[r][c]) << r << "," << c;
    // Not the raw data: SNV and row centring leave rows of mean 0.
    EXPECT_NE(outside[1][1], X[3][1]);
    double sum = 0;
    for (int c = 1; c <= 401; ++c)
        sum += outside[1][c];
    EXPECT_NEAR(sum / 401, 0.0, 1e-5);
    EXPECT_EQ(adapter.GetDataSelected(RegistryIndex(SpectralModel::eMSC)), &f.list->mDataSelection);
}

// The data after an OSC member or a wavelet compression come only from the
// member's fitted object: without it the data and the selection behind it
// are refused, never fitted anew for the request.
TEST(FilterDataSourceAdapter, DataBehindAMemberWithoutItsFittedObjectAreRefused)
{
    const auto X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
    const int iMSC = RegistryIndex(SpectralModel::eMSC);
    const auto refusal = [](const std::function<void()>& request) {
        try {
            request();
        } catch (const Exception& e) {
            return e.GetInvariantText();
        }
        return std::string("accepted");
    };
    NCDataMatrix<float> X0, Y0;
    // An OSC member with a response to fit on: still not fitted here.
    ChainFixture osc(X, Range(1, 20), {D(D::OSC), D(D::MSC)});
    osc.list->mDataSelection.mX = Range(1, 400);
    osc.list->mDataSelection.mY = NCIntVector{401};
    auto oscAdapter = osc.Adapter();
    EXPECT_EQ(refusal([&] { oscAdapter.TransformData(X0, Y0, iMSC, nullptr); }),
              "OSC should have a data helper source.");
    EXPECT_EQ(osc.list->mlstFilters[0][0].mpOSCModel, nullptr);
    // Its own data are the raw ones.
    EXPECT_EQ(refusal([&] { oscAdapter.TransformData(X0, Y0, RegistryIndex(SpectralModel::eOSC), nullptr); }),
              "accepted");

    ChainFixture wcs(X, Range(1, 20), {D(D::WCS), D(D::MSC)});
    wcs.list->mDataSelection.mX = Range(1, 256);
    auto& compression = wcs.list->mlstFilters[0][0];
    compression.miNumCoefficients = 10;
    auto wcsAdapter = wcs.Adapter();
    EXPECT_EQ(refusal([&] { wcsAdapter.TransformData(X0, Y0, iMSC, nullptr); }),
              "WCS should have a data helper source.");
    EXPECT_EQ(refusal([&] { wcsAdapter.GetDataSelected(iMSC); }), "Missing WCS filter adapter");
    EXPECT_EQ(refusal([&] { wcsAdapter.GetDataSelected(-2); }), "Missing WCS filter adapter");
    // With its calculator the member's kept coefficients go on.
    compression.CreateWaveletFilter(wcs.project, wcsAdapter);
    auto fitted = wcs.Adapter();
    fitted.TransformData(X0, Y0, iMSC, nullptr);
    EXPECT_EQ(X0.SizeColumns(), 10);
    EXPECT_EQ(fitted.GetDataSelected(iMSC)->mX.Size(), 10);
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
