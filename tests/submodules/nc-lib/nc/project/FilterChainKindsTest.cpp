// Chains holding OSC and wavelet filters: set up from definitions over a
// project's dataset, their option operations, and the datasets the two
// time-series wavelet filters write (R's airquality, references from pywt).
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/TriState.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralFilterOptions.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

#include "GasolineChain.h"
#include "ProjectTestSupport.h"

namespace
{
using namespace ProjectTest;
using D = SpectralFilterDefines;

// A block "name rows cols" of tests/data/spectral/chain_osc_wavelet.txt.
std::vector<std::vector<double>> ReadBlock(const std::string& strName)
{
    // Each call opens the file again and parses whole blocks in file order. The numbers of an
    // unwanted block must still be read, or the next "name rows cols" header would not line up.
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/spectral/chain_osc_wavelet.txt");
    std::string strBlock;
    int nR = 0, nC = 0;
    while (in >> strBlock >> nR >> nC) {
        std::vector<std::vector<double>> rows(static_cast<size_t>(nR), std::vector<double>(static_cast<size_t>(nC)));
        for (auto& row : rows)
            for (auto& v : row)
                in >> v;
        if (strBlock == strName)
            return rows;
    }
    // ADD_FAILURE is used because this function returns a value, which gtest's fatal ASSERT macros
    // do not allow. Callers index the result at once, so the name they pass must be one the file
    // holds.
    ADD_FAILURE() << "no block " << strName;
    return {};
}

std::vector<std::vector<float>> Gasoline()
{
    // The octane goes on the end of each row, so 401 spectral columns put it in column 402, the Y
    // column the tests select. Both files must list the samples in the same order.
    auto rows = GasolineChain::ReadRows("gasoline_nir.txt");
    const auto octane = GasolineChain::ReadRows("gasoline_octane.txt");
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r].push_back(octane[r][0]);
    return rows;
}

// Dataset 1 of a memory project from the rows, and a filter list over it
// selecting the rows 1..nRows, X columns x and Y columns y.
struct FilterProject
{
    // Declared before mpProject because members are initialised in declaration order and
    // mpProject's initialiser passes this one on.
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject = NewMemoryProject(mpSource);
    std::shared_ptr<FullCompoundDataset> mpContainer;
    // Shared with each adapter and set-up, so a test may change the definitions, or replace the
    // chains, between two calls of Setup().
    std::shared_ptr<SpectralFilterList> mpList = std::make_shared<SpectralFilterList>();

    FilterProject(const std::vector<std::vector<float>>& rows, int nRows, const std::vector<int>& x,
                  const std::vector<int>& y, SpectralFilterList::Chain chain)
    {
        AddDataSetValues(*mpProject, 1, "data", rows);
        // EXPECT rather than ASSERT, since a constructor cannot use gtest's fatal assertions.
        EXPECT_TRUE(mpProject->Save());
        // The container is made over dataset number 1, so the dataset has to be in the project by
        // now.
        mpContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});
        auto& S = mpList->mDataSelection;
        // The counts go in as X, Y, observations, and must match the loops below that fill the
        // three vectors. Positions count from 1 while the std::vector arguments count from 0,
        // hence the i + 1. Range(3, 4) for x gives mX = {3, 4} at positions 1 and 2.
        S.Allocate(static_cast<int>(x.size()), static_cast<int>(y.size()), nRows);
        for (size_t i = 0; i < x.size(); ++i)
            S.mX(static_cast<int>(i) + 1) = x[i];
        for (size_t i = 0; i < y.size(); ++i)
            S.mY(static_cast<int>(i) + 1) = y[i];
        for (int r = 1; r <= nRows; ++r)
            S.mObs(r) = r;
        mpList->mvecXDatasets = {1};
        mpList->mlstFilters = {std::move(chain)};
    }
    // A reference into the first chain of the shared list, so a change made through it is seen by
    // the next Setup(). It dangles once mlstFilters is assigned anew.
    D& Definition(int i) { return mpList->mlstFilters[0][static_cast<size_t>(i)]; }
    FilterDataSourceAdapter Adapter() { return FilterDataSourceAdapter(mpContainer, mpList, 0, "test", mpProject); }
    std::shared_ptr<SpectralModel> Setup()
    {
        // The 0 picks the first chain, the same index Adapter() uses. The result is held as the
        // base type: an ordinary chain arrives as a ChainedSModel, a lone time-series filter as
        // that filter itself, so tests cast to what they expect.
        return ChainedSModel::SetupChainedFilter(mpList, mpContainer, 0, "test", mpProject, nullptr);
    }
};

// Both ends are included: Range(3, 4) gives {3, 4}. With b below a the result is empty.
std::vector<int> Range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i)
        v.push_back(i);
    return v;
}

// Turns a refusal into text that EXPECT_EQ can compare. When nothing is thrown the result is
// "accepted", so a missing refusal shows up as a readable mismatch. Exceptions outside the
// Exception hierarchy are not caught here and fail the test.
std::string Refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return "accepted";
}
} // namespace

TEST(FilterChainKinds, SnvThenOscOnGasolineAddsAndRemovesComponents)
{
    FilterProject p(Gasoline(), 60, Range(1, 401), {402}, {D(D::SNV), D(D::OSC)});
    const auto pChain = std::dynamic_pointer_cast<ChainedSModel>(p.Setup());
    ASSERT_NE(pChain, nullptr);
    ASSERT_EQ(pChain->GetNumberOfMembers(), 2);
    // The chain hands out its OSC filter as const, while the option operations below add and
    // remove components in the model itself, so the const has to be cast away.
    const auto pOSC = std::const_pointer_cast<OSCModel>(pChain->GetOSCModel());
    ASSERT_NE(pOSC, nullptr);
    // The definition keeps the filter the chain holds.
    EXPECT_EQ(p.Definition(1).mpOSCModel, pOSC);
    EXPECT_EQ(pOSC->GetComponents(), 1);
    // OSC starts from the SNV spectra, centred (numpy).
    const double ss0 = ReadBlock("snv_centred_ss")[0][0];
    // Index 0 is the sum of squares before any component is removed; index n is what remains after
    // n components. The tolerance is relative, 0.01 % of the reference.
    EXPECT_NEAR(pOSC->GetRemainingSS(0), ss0, 1e-4 * ss0);
    // Its variables are the raw ones, Y the octane.
    EXPECT_EQ(pOSC->GetXVarNames()[1], "v1");
    EXPECT_EQ(pOSC->GetYVarNames()[1], "v402");

    OSCFilterOptions options;
    // The option gives a percentage of the starting sum of squares: 50 left of 200 would read 25.
    // The value for one component is kept to check that the model returns to it later.
    const float one = options.GetRemainingSS(pOSC);
    EXPECT_FLOAT_EQ(one, static_cast<float>(100.0 * pOSC->GetRemainingSS(1) / pOSC->GetRemainingSS(0)));
    // Changes the shared model in place; pOSC shows the new count without another set-up.
    options.SetNumComponents(2, pOSC);
    EXPECT_EQ(pOSC->GetComponents(), 2);
    const float two = options.GetRemainingSS(pOSC);
    EXPECT_LT(two, one);
    EXPECT_GT(two, 0.0f);
    EXPECT_FLOAT_EQ(two, static_cast<float>(100.0 * pOSC->GetRemainingSS(2) / pOSC->GetRemainingSS(0)));
    // Eigenvalue and angle are those of the last component, so with two components they equal the
    // model's figures at index 2.
    EXPECT_EQ(options.GetEigenvalue(pOSC), pOSC->GetEigenValue(2));
    EXPECT_EQ(options.GetAngle(pOSC), pOSC->GetTAngle(2));
    // Lowering the count drops the second component, and the remaining percentage must come back
    // to the earlier one.
    options.SetNumComponents(1, pOSC);
    EXPECT_EQ(pOSC->GetComponents(), 1);
    EXPECT_FLOAT_EQ(options.GetRemainingSS(pOSC), one);
    EXPECT_EQ(Refusal([&] { options.SetNumComponents(0, pOSC); }), "The number of components must be 1 or more.");
    // The refused call must leave the model as it was.
    EXPECT_EQ(pOSC->GetComponents(), 1);
    // Without components nothing is removed yet: 100 %. The angle and the
    // eigenvalue of component 0 fail the model's component check; a filter
    // without a model is refused.
    pOSC->RemoveComponent();
    ASSERT_EQ(pOSC->GetComponents(), 0);
    EXPECT_EQ(options.GetRemainingSS(pOSC), 100.0f);
    EXPECT_THROW(options.GetAngle(pOSC), PreconditionViolation);
    EXPECT_THROW(options.GetEigenvalue(pOSC), PreconditionViolation);
    EXPECT_EQ(Refusal([&] { options.GetAngle(nullptr); }), "The OSC filter has no components.");
    EXPECT_EQ(Refusal([&] { options.GetEigenvalue(nullptr); }), "The OSC filter has no components.");
    // Starting from an empty model, the first component is computed afresh and must give the same
    // percentage as the one fitted during set-up.
    options.SetNumComponents(1, pOSC);
    EXPECT_EQ(pOSC->GetComponents(), 1);
    EXPECT_FLOAT_EQ(options.GetRemainingSS(pOSC), one);

    // A second set-up reuses the fitted filter rather than fitting again.
    const auto pAgain = std::dynamic_pointer_cast<ChainedSModel>(p.Setup());
    ASSERT_NE(pAgain, nullptr);
    // The same pointer, not merely equal figures, is what shows that no new model was fitted.
    EXPECT_EQ(pAgain->GetOSCModel(), pOSC);

    // Written as a dataset, the octane continues in the Y block.
    FilterDataSourceAdapter adapter = p.Adapter();
    SpectralProject creator(p.mpContainer);
    const int iNumber = creator.CreateSpectralDataset("osc", p.mpProject, &adapter, pChain, {1}, nullptr);
    // Dataset 1 holds the source rows, so the first dataset written gets number 2.
    ASSERT_EQ(iNumber, 2);
    const auto pDataSet = p.mpProject->GetDataSet(iNumber);
    ASSERT_NE(pDataSet, nullptr);
    // The count covers the filtered X columns; the octane, column 402 of the source, is not among
    // them.
    EXPECT_EQ(pDataSet->SizeVariables(), 401);
    EXPECT_EQ(pDataSet->SizeObservations(), 60);
}

TEST(FilterChainKinds, WaveletCompressionThenOscEndsWithOneOscComponent)
{
    FilterProject p(Gasoline(), 60, Range(1, 401), {402}, {D(D::WCS), D(D::OSC)});
    // These options are set before the calculator is made, because it is built from the definition
    // that holds them.
    p.Definition(0).miNumCoefficients = 20;
    p.Definition(0).mWaveletOptions.SetDetrend(Wavelet::DetrendNone);
    // Without its calculator the compression cannot be set up.
    EXPECT_EQ(Refusal([&] { p.Setup(); }), "WCS filter is not set up correctly.");
    {
        // The adapter is needed just to build the calculator. The calculator stays in the
        // definition as mpWaveletCalc, which is where the later Setup() finds it after this scope
        // has ended.
        FilterDataSourceAdapter adapter = p.Adapter();
        const auto pCalc = p.Definition(0).CreateWaveletFilter(p.mpProject, adapter);
        ASSERT_NE(pCalc, nullptr);
        // Made once: a second call returns the same calculator.
        EXPECT_EQ(p.Definition(0).CreateWaveletFilter(p.mpProject, adapter), pCalc);
        // The OSC's input selection: the 20 kept coefficients.
        const int iOSC = SpectralFilterLoader::Instance().GetFilterIndex(SpectralModel::eOSC, "");
        const PreprocessDataSelection* pSelection = adapter.GetDataSelected(iOSC);
        ASSERT_EQ(pSelection->mX.Size(), 20);
        // The X selection is renumbered for the OSC step: it holds positions 1 to 20 among the
        // kept coefficients, not columns of the source. Y still refers to source column 402.
        EXPECT_EQ(pSelection->mX[20], 20);
        EXPECT_EQ(pSelection->mY[1], 402);
        EXPECT_EQ(pSelection->mObs.Size(), 60);
    }
    const auto pChain = std::dynamic_pointer_cast<ChainedSModel>(p.Setup());
    ASSERT_NE(pChain, nullptr);
    ASSERT_EQ(pChain->GetNumberOfMembers(), 2);
    // True because the compression replaces the 401 spectral columns by coefficients, so the OSC
    // after it works on variables the source dataset does not have.
    EXPECT_TRUE(pChain->TransformsToNewVariables());
    const auto pOSC = pChain->GetOSCModel();
    ASSERT_NE(pOSC, nullptr);
    EXPECT_EQ(pOSC->GetComponents(), 1);
    ASSERT_EQ(pOSC->GetXVarNames().Size(), 20);
    // Maps the position of a kept coefficient to its own index in the full transform. The variable
    // names are made from that index: if the second kept coefficient were number 5, the second OSC
    // variable would carry the name for 5, not for 2.
    const auto* pIndex = p.Definition(0).mpWaveletCalc->GetSelectedWCIndex();
    EXPECT_EQ((*pIndex)[1], 1);
    EXPECT_EQ(pOSC->GetXVarNames()[2], WCSModel::GetVarName((*pIndex)[2]));

    // Written as a dataset of 20 new variables.
    FilterDataSourceAdapter adapter = p.Adapter();
    SpectralProject creator(p.mpContainer);
    const int iNumber = creator.CreateSpectralDataset("wcs osc", p.mpProject, &adapter, pChain, {1}, nullptr);
    ASSERT_EQ(iNumber, 2);
    const auto pDataSet = p.mpProject->GetDataSet(iNumber);
    ASSERT_NE(pDataSet, nullptr);
    EXPECT_EQ(pDataSet->SizeVariables(), 20);
    EXPECT_EQ(pDataSet->SizeObservations(), 60);
}

TEST(FilterChainKinds, WaveletOptionOperationsAnswerForTheirCalculator)
{
    // The 256 columns are a power of two (2^8), which gives the 8 detail levels checked further
    // down. No Y is selected, as these filters do not need one here.
    FilterProject p(Gasoline(), 60, Range(1, 256), {}, {D(D::WCS)});
    WaveletFilterOptions variance(D::WCS);
    variance.miNumCoefficients = 8;
    // The list gets a copy, since the adapter works from the list. The calculator is made in the
    // local variance object below, so from then on the two definitions differ.
    p.Definition(0) = variance;
    EXPECT_EQ(Refusal([&] { variance.GetRetainedEnergy(); }), "Filter not set up correctly.");
    {
        FilterDataSourceAdapter adapter = p.Adapter();
        variance.CreateWaveletFilter(p.mpProject, adapter);
    }
    EXPECT_EQ(variance.GetAvailableCoefficients(), 256);
    EXPECT_EQ(Refusal([&] { variance.SetNumCoefficients(1); }), "The number of coefficients should be > 1.");
    // With 256 available coefficients the accepted counts run from 2 to 256; 1 and 257 are the
    // nearest values outside.
    EXPECT_EQ(Refusal([&] { variance.SetNumCoefficients(257); }),
              "The number of coefficients is higher then the available coefficients.");
    // Retained energy is a percentage. Taken with 8 coefficients, it is the lower mark for the
    // check with 16.
    const float eight = variance.GetRetainedEnergy();
    variance.SetNumCoefficients(16);
    // The calculator keeps 16; the definition's own count stays.
    EXPECT_EQ(dynamic_cast<const WaveletVarianceFilterCalc&>(*variance.mpWaveletCalc).GetNumCoefficients(), 16);
    EXPECT_EQ(variance.miNumCoefficients, 8);
    // The 16 coefficients must hold more of the energy than the 8 did, and no selection can hold
    // more than the whole.
    EXPECT_GT(variance.GetRetainedEnergy(), eight);
    EXPECT_LE(variance.GetRetainedEnergy(), 100.0f);
    EXPECT_EQ(Refusal([&] { variance.GetNumDetailLevels(); }),
              "GetDetailLevelNumOfIndexes is only applicable on Wavelet detail levels filters.");
    // A family change recomputes; an unknown family is refused and the
    // previous options and figures stay.
    EXPECT_ANY_THROW(variance.SetWaveletFunction(static_cast<Wavelet::WaveletFunctionType>(42), 1));
    // Shows that the failed change did not leave the unknown value 42 in the options.
    EXPECT_EQ(variance.mWaveletOptions.GetWaveletFunction(), Wavelet::Daubechies);
    EXPECT_EQ(variance.GetAvailableCoefficients(), 256);

    WaveletFilterOptions details(D::WDS);
    // Selects coefficients by whole detail levels through mSelectedDetails instead of by a number
    // of largest ones.
    details.mWaveletOptions.SetIsCoefficientsByDetails(true);
    details.mSelectedDetails = NCIntVector{8};
    // A second project, whose list holds its own copy of the definition; the calculator again goes
    // into the local details object.
    FilterProject q(Gasoline(), 60, Range(1, 256), {}, {details});
    {
        FilterDataSourceAdapter adapter = q.Adapter();
        details.CreateWaveletFilter(q.mpProject, adapter);
    }
    // Each level halves the one before: 256 values give levels of 128, 64, 32, 16, 8, 4, 2 and 1
    // coefficients. Level 1 is the finest, level 8 the coarsest.
    ASSERT_EQ(details.GetNumDetailLevels(), 8);
    EXPECT_EQ(details.GetDetailLevelSize(1), 128);
    EXPECT_EQ(details.GetDetailLevelSize(8), 1);
    float total = 0;
    for (int l = 1; l <= 8; ++l)
        total += details.GetDetailLevelEnergy(l);
    // The level energies are percentages that add up to the whole. The tolerance allows for
    // summing eight floats.
    EXPECT_NEAR(total, 100.0f, 1e-2f);
    // Levels count from 1, so 0 and 9 are the first values outside on either side.
    EXPECT_EQ(Refusal([&] { details.GetDetailLevelEnergy(0); }), "Detail level index is out of range.");
    EXPECT_EQ(Refusal([&] { details.GetDetailLevelSize(9); }), "Detail level index is out of range.");
    details.SetSelectedDetails({7, 8});
    // With levels 7 and 8 selected, the retained energy must be just the sum of theirs, which also
    // shows that SetSelectedDetails recalculated the selection.
    EXPECT_NEAR(details.GetRetainedEnergy(), details.GetDetailLevelEnergy(7) + details.GetDetailLevelEnergy(8), 1e-3);
    EXPECT_EQ(Refusal([&] { details.SetNumCoefficients(4); }),
              "SetNumCoefficients is only applicable on Wavelet variance filters.");
    EXPECT_EQ(Refusal([&] { details.GetRemainingSS(nullptr); }), "This function cannot be used for WDS filters.");

    // The time-series options: the target is a position in the selection.
    PreprocessDataSelection selection;
    // X and Y are given different variables, so that the two filter kinds can be told apart by
    // which vector they search for the target.
    selection.Allocate(3, 3, 300);
    selection.mX = NCIntVector{2, 4, 6};
    selection.mY = NCIntVector{5, 7, 9};
    WCTSFilterOptions wcts;
    wcts.SetTargetVariable(7, selection);
    // Variable 7 is the second entry of mY = {5, 7, 9}, so position 2 is stored, not the variable
    // number 7.
    EXPECT_EQ(wcts.mWaveletOptions.GetTargetVariable(), 2);
    // Variable 4 is selected, but as an X; the compression takes its target from Y alone.
    EXPECT_EQ(Refusal([&] { wcts.SetTargetVariable(4, selection); }), "The target variable is not an Y-variable.");
    EXPECT_EQ(Refusal([&] { wcts.SetDetrend(Wavelet::DetrendNone); }),
              "This function cannot be used for WCTS filters.");
    WDTSFilterOptions wdts;
    wdts.SetTargetVariable(6, selection);
    // Variable 6 is the third entry of mX = {2, 4, 6}. The denoising looks for its target among X,
    // which is why 5, a Y variable, is refused below.
    EXPECT_EQ(wdts.mWaveletOptions.GetTargetVariable(), 3);
    EXPECT_EQ(Refusal([&] { wdts.SetTargetVariable(5, selection); }), "The target variable is not included.");
    wdts.SetDetrend(Wavelet::DetrendNone);
    EXPECT_EQ(wdts.mWaveletOptions.GetDetrend(), Wavelet::DetrendNone);
    EXPECT_EQ(Refusal([&] { OSCFilterOptions().SetDetrend(Wavelet::DetrendNone); }),
              "This function cannot be used for OSC filters.");
}

namespace
{
// The compressed time series of a fitted calculator, named "$WTS_c";
// iExtraNames spare names added after them ("spare") or, below 0, names
// taken from their end; without the matrix when bMatrix is false.
class CompressedSeries : public FWCTS
{
public:
    // A matrix that is missing or has too few names is simulated through the two overrides below,
    // so the refusals of the base class can be tested with an ordinary calculator.
    CompressedSeries(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<WaveletCalcBase> pCalc,
                     int iExtraNames = 0, bool bMatrix = true)
        : FWCTS(std::move(pDataset)), mpCalc(std::move(pCalc)), miExtraNames(iExtraNames), mbMatrix(bMatrix)
    {}

    // Builds the names first, as mpNames is empty until GetObsNameStrings() has run, and returns a
    // copy that later calls do not touch.
    NCStringVector Names()
    {
        GetObsNameStrings();
        return *mpNames;
    }

protected:
    // The base class asks for the compressed rows through this hook; null stands for a compression
    // that was never calculated.
    const NCDataMatrix<float>* GetSelectedWC() override { return mbMatrix ? mpCalc->GetSelectedWC() : nullptr; }
    const NCStringVector* GetObsNameStrings() override
    {
        // The list is built anew on each call and this object owns it, so a pointer returned
        // earlier is no longer valid after the next call.
        mpNames.reset(WCTSModel::MakeObsNames(*mpCalc->GetSelectedWCIndex(), mpCalc->GetBestBasis()));
        // Positions count from 1. With 16 names, +2 inserts at 17 and leaves 18; -1 removes one
        // name starting at 16 - 1 + 1 = 16, the last, and leaves 15.
        if (miExtraNames > 0)
            mpNames->InsertStrings(mpNames->Size() + 1, miExtraNames, "spare");
        else if (miExtraNames < 0)
            mpNames->RemoveStrings(mpNames->Size() + miExtraNames + 1, -miExtraNames);
        return mpNames.get();
    }

private:
    // Shared with the test and the filter definition, so the coefficients and the basis used for
    // the names come from the same calculation.
    std::shared_ptr<WaveletCalcBase> mpCalc;
    std::unique_ptr<NCStringVector> mpNames;
    int miExtraNames;
    bool mbMatrix;
};

class DenoisedSeries : public FWDTS
{
public:
    using FWDTS::FWDTS;
};

std::vector<std::vector<float>> Airquality()
{
    return GasolineChain::ReadRows("airquality128.txt");
}
} // namespace

TEST(FilterChainKinds, TimeSeriesDenoisingDatasetIsDecimatedAndMatchesPywt)
{
    D definition(D::WDTS);
    definition.mWaveletOptions.SetWaveletFunction(Wavelet::Biorthogonal1);
    definition.mWaveletOptions.SetWaveletOrder(1);
    definition.mWaveletOptions.SetDetrend(Wavelet::DetrendNone);
    definition.mWaveletOptions.SetIsCoefficientsByDetails(true);
    definition.mWaveletOptions.SetTargetVariable(1);
    // The 128 rows are 2^7, so there are seven levels. Keeping 4 to 7 drops the three finest, of
    // 64, 32 and 16 coefficients, and keeps 8 + 4 + 2 + 1 = 15.
    definition.mSelectedDetails = NCIntVector{4, 5, 6, 7};
    definition.miDecimationNumber = 2;
    // The SNV chain passed here is a placeholder; the next line replaces the whole list.
    FilterProject p(Airquality(), 128, Range(1, 4), {}, {D(D::SNV)});
    // Chain 0 holds the denoising alone and is the one set up and written. Chain 1 puts an SNV
    // after a denoising, for the refusal at the end of the test.
    p.mpList->mlstFilters = {{definition}, {D(D::WDTS), D(D::SNV)}};
    {
        FilterDataSourceAdapter adapter = p.Adapter();
        p.Definition(0).CreateWaveletFilter(p.mpProject, adapter);
    }
    const auto pFilter = p.Setup();
    ASSERT_NE(pFilter, nullptr);
    // A lone time-series filter comes back as itself, not wrapped in a ChainedSModel.
    ASSERT_EQ(pFilter->GetFilterType(), SpectralModel::eWDTS);
    EXPECT_EQ(std::dynamic_pointer_cast<WDTSModel>(pFilter)->GetDecimation(), 2);

    FilterDataSourceAdapter adapter = p.Adapter();
    DenoisedSeries creator(p.mpContainer);
    const int iNumber = creator.CreateSpectralDataset("wdts", p.mpProject, &adapter, pFilter, {1}, nullptr);
    ASSERT_EQ(iNumber, 2);
    const auto pDataSet = p.mpProject->GetDataSet(iNumber);
    ASSERT_NE(pDataSet, nullptr);
    // Decimation by 2 keeps every second of the 128 rows: 64.
    ASSERT_EQ(pDataSet->SizeObservations(), 64);
    ASSERT_EQ(pDataSet->SizeVariables(), 4);
    // Rows 1, 3, 5 ... of the source, named with the filter's prefix.
    EXPECT_EQ(pDataSet->GetObservationInfo(2)->GetUserID(1), "WDTS:o3");
    // Denoising changes the rows but not the variables, so the columns keep the IDs they have in
    // the source dataset.
    EXPECT_EQ(pDataSet->GetVarID(1), p.mpProject->GetDataSet(1)->GetVarID(1));
    const auto reference = ReadBlock("wdts");
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    double worst = 0;
    for (int r = 1; r <= 64; ++r)
        for (int c = 1; c <= 4; ++c) {
            // The reference rows are std::vectors counting from 0, the dataset's matrix counts
            // from 1.
            const double ref = reference[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
            // The error is relative for references above 1 in size and absolute below, so values
            // near zero do not blow it up: a difference of 0.001 at 200 counts as 0.000005.
            worst = std::max(worst, std::abs(values[r][c] - ref) / std::max(1.0, std::abs(ref)));
        }
    EXPECT_LT(worst, 1e-5);

    // A time-series filter beside another is refused by the chain check,
    // and the second chain's denoising has no calculator.
    FilterDataSourceAdapter second(p.mpContainer, p.mpList, 1, "test", p.mpProject);
    EXPECT_EQ(Refusal([&] { second.CheckLegalFilters(); }), "Time series filters cannot be chained.");
}

TEST(FilterChainKinds, TimeSeriesCompressionDatasetKeepsEachColumnsMeanAndSpread)
{
    D definition(D::WCTS);
    definition.mWaveletOptions.SetWaveletFunction(Wavelet::Biorthogonal1);
    definition.mWaveletOptions.SetWaveletOrder(1);
    // Position 1 in the Y selection {4} below, hence the target's name "v4" further down.
    definition.mWaveletOptions.SetTargetVariable(1);
    definition.miNumCoefficients = 16;
    FilterProject p(Airquality(), 128, Range(1, 3), {4}, {definition});
    // Kept outside the scope because the CompressedSeries objects below need the calculator the
    // filter was set up with.
    std::shared_ptr<WaveletCalcBase> pCalc;
    {
        FilterDataSourceAdapter adapter = p.Adapter();
        pCalc = p.Definition(0).CreateWaveletFilter(p.mpProject, adapter);
    }
    const auto pFilter = p.Setup();
    ASSERT_EQ(pFilter->GetFilterType(), SpectralModel::eWCTS);
    const auto pWCTS = std::dynamic_pointer_cast<WCTSModel>(pFilter);
    EXPECT_EQ(pWCTS->GetNumCoefficients(), 16);
    ASSERT_NE(pWCTS->GetTargetVariable(), nullptr);
    EXPECT_EQ(pWCTS->GetTargetVariable()->GetUserID(1), "v4");

    FilterDataSourceAdapter adapter = p.Adapter();
    CompressedSeries creator(p.mpContainer, pCalc);
    const int iNumber = creator.CreateSpectralDataset("wcts", p.mpProject, &adapter, pFilter, {1}, nullptr);
    ASSERT_EQ(iNumber, 2);
    const auto pDataSet = p.mpProject->GetDataSet(iNumber);
    ASSERT_NE(pDataSet, nullptr);
    // Compression runs along the rows, so each of the 16 kept coefficients becomes one
    // observation, while all four variables stay.
    ASSERT_EQ(pDataSet->SizeObservations(), 16);
    ASSERT_EQ(pDataSet->SizeVariables(), 4);
    // rfind with start position 0 can match only at the beginning, so this checks for the prefix.
    EXPECT_EQ(pDataSet->GetObservationInfo(1)->GetUserID(1).rfind("$WTS_", 0), 0u);
    // The Y variable keeps its identity.
    EXPECT_EQ(pDataSet->GetVarID(4), p.mpProject->GetDataSet(1)->GetVarID(4));
    const auto moments = ReadBlock("wcts_moments");
    const NCDataMatrix<float> values = pDataSet->GetData(false, nullptr);
    for (int c = 1; c <= 4; ++c) {
        double sum = 0, ss = 0;
        for (int r = 1; r <= 16; ++r)
            sum += values[r][c];
        const double mean = sum / 16;
        for (int r = 1; r <= 16; ++r)
            ss += (values[r][c] - mean) * (values[r][c] - mean);
        const double mRef = moments[0][static_cast<size_t>(c - 1)], sRef = moments[1][static_cast<size_t>(c - 1)];
        // The first reference row holds the means, the second the standard deviations. The spread
        // divides by 15, one less than the 16 rows, so the reference must use the same n - 1 form.
        EXPECT_NEAR(mean, mRef, 1e-4 * std::abs(mRef)) << c;
        EXPECT_NEAR(std::sqrt(ss / 15), sRef, 1e-4 * sRef) << c;
    }

    // More names than compressed rows: the rows take the first names in
    // order and the rest go unused.
    CompressedSeries spare(p.mpContainer, pCalc, 2);
    const NCStringVector names = spare.Names();
    // The 16 names of the kept coefficients plus the 2 spare ones.
    ASSERT_EQ(names.Size(), 18);
    // (a filter is stored with one dataset only: each dataset below is made
    // with a filter of its own)
    const int iSpare = spare.CreateSpectralDataset("wcts spare", p.mpProject, &adapter, p.Setup(), {1}, nullptr);
    ASSERT_EQ(iSpare, 3);
    const auto pSpare = p.mpProject->GetDataSet(iSpare);
    ASSERT_EQ(pSpare->SizeObservations(), 16);
    for (int r = 1; r <= 16; ++r) {
        const std::string id = pSpare->GetObservationInfo(r)->GetUserID(1);
        // Only the beginning is compared, so an ID may carry more text after the name; the second
        // check rules out that a spare name was used.
        EXPECT_EQ(id.rfind(names[r], 0), 0u) << r << " " << id;
        EXPECT_EQ(id.find("spare"), std::string::npos) << r << " " << id;
    }
    EXPECT_EQ(pSpare->GetData(false, nullptr).SizeColumns(), 4);
    // A row without a name, or no compressed matrix at all, is refused
    // before any dataset is made.
    const int nDataSets = p.mpProject->GetNumDataSets();
    // Leaves 15 names for 16 rows, so the last row has none.
    CompressedSeries fewer(p.mpContainer, pCalc, -1);
    EXPECT_THROW(fewer.CreateSpectralDataset("wcts fewer", p.mpProject, &adapter, p.Setup(), {1}, nullptr), NCError);
    CompressedSeries none(p.mpContainer, pCalc, 0, false);
    EXPECT_EQ(Refusal([&] { none.CreateSpectralDataset("wcts none", p.mpProject, &adapter, p.Setup(), {1}, nullptr); }),
              "The compressed time series have not been calculated.");
    // The count was taken before both refused calls, so an equal count shows that neither left a
    // half-made dataset behind.
    EXPECT_EQ(p.mpProject->GetNumDataSets(), nDataSets);

    // Without a target the compression cannot be set up.
    p.Definition(0).mWaveletOptions.SetTargetVariable(0);
    // Target positions count from 1, so 0 means that no target is chosen.
    EXPECT_EQ(Refusal([&] { p.Setup(); }), "Target variable is not set.");
}

TEST(FilterChainKinds, OscDatasetIsFoundCountedAndItsModelPredictsRawRows)
{
    // The PLS model class has to be registered before the test fits such a model and reads it back
    // from the project.
    RegisterBuiltInModelClasses({ModelTypeE::PLS});
    // Only the first 50 of the 60 samples are selected; the dataset written below and the model
    // use the same 50.
    FilterProject p(Gasoline(), 50, Range(1, 401), {402}, {D(D::SNV)});
    // A filtered dataset without OSC is not an OSC dataset.
    std::shared_ptr<SpectralModel> pSnv;
    ASSERT_EQ(GasolineChain::WriteFiltered(p.mpProject, "snv", 401, 50, {D(D::SNV)}, &pSnv), 2);
    // -1 means that no dataset was found. Below, the same value stands for a dataset without an
    // OSC step, whether filtered (2) or raw (1).
    EXPECT_EQ(ProjectUtilities::GetFirstOSCDataset(*p.mpProject), -1);
    EXPECT_FALSE(ProjectUtilities::IsOSCProject(*p.mpProject));
    EXPECT_EQ(ModelUtilities::NumberOfOSCComponents(*p.mpProject, 2), -1);
    EXPECT_EQ(ModelUtilities::NumberOfOSCComponents(*p.mpProject, 1), -1);

    p.mpList->mlstFilters = {{D(D::SNV), D(D::OSC)}};
    const auto pChain = p.Setup();
    // The second component must be added before the dataset is written, because the filter stored
    // with the dataset is what NumberOfOSCComponents reads, 2 in this case.
    OSCFilterOptions().SetNumComponents(2, std::const_pointer_cast<OSCModel>(pChain->GetOSCModel()));
    FilterDataSourceAdapter adapter = p.Adapter();
    SpectralProject creator(p.mpContainer);
    ASSERT_EQ(creator.CreateSpectralDataset("osc", p.mpProject, &adapter, pChain, {1}, nullptr), 3);
    EXPECT_EQ(ProjectUtilities::GetFirstOSCDataset(*p.mpProject), 3);
    EXPECT_TRUE(ProjectUtilities::IsOSCProject(*p.mpProject));
    EXPECT_EQ(ModelUtilities::NumberOfOSCComponents(*p.mpProject, 3), 2);

    // A PLS model of the OSC dataset predicts raw spectra through the
    // stored chain: the training rows come out as the model fitted them.
    const unsigned int uOctane = p.mpProject->GetDataSet(1)->GetVarID(402);
    // The octane is identified by its ID from dataset 1. That works for a model of dataset 3
    // because the Y variable keeps its ID when a filtered dataset is written.
    ASSERT_EQ(GasolineChain::FitModel(*p.mpProject, 3, 1, 401, uOctane, 50, 2), "");
    const auto pModel = std::dynamic_pointer_cast<const NCPLSModel>(p.mpProject->GetModel(1));
    ASSERT_NE(pModel, nullptr);
    const NCDataMatrix<float> fitted = pModel->GetYPred(2, TriState::Yes, TriState::Yes);
    const auto rows = GasolineChain::ReadRows("gasoline_nir.txt");
    // Ten raw training spectra, not yet filtered; SNV and OSC have to be applied during prediction
    // for the results to agree.
    NCDataMatrix<float> values(10, 401);
    // The variable ID of each column of values, in column order. They are dataset 1's IDs, which
    // is how the prediction data says that its columns are raw variables.
    NCIntegralVector<unsigned int, 0u> raw(401);
    ObservationInfoVector infos;
    for (int c = 1; c <= 401; ++c)
        raw(c) = p.mpProject->GetDataSet(1)->GetVarID(c);
    for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 401; ++c)
            values(r, c, rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
        // Every row gets an observation of its own with a new unique ID, so the rows count as new
        // ones and not as the training observations. The order of infos must follow the rows of
        // values.
        infos.push_back(p.mpProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{"raw" + std::to_string(r)},
                                              p.mpProject->GenerateUniqueID()),
            nullptr));
    }
    PredictionDataSource data("raw", p.mpProject, values, raw, infos, {1}, {1});
    const auto pPredictions = std::dynamic_pointer_cast<const PredictivePredictions>(
        p.mpProject->GetPredictions(1, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr));
    ASSERT_NE(pPredictions, nullptr);
    const NCDataMatrix<float> yhat = pPredictions->GetYPred(2, TriState::Yes, TriState::Yes);
    ASSERT_EQ(yhat.SizeRows(), 10);
    // Both sides are predictions with 2 components, so agreement means the stored chain treated
    // the raw rows as it did when the training dataset was written. The tolerance covers float
    // rounding.
    for (int r = 1; r <= 10; ++r)
        EXPECT_NEAR(yhat[r][1], fitted[r][1], 1e-3) << r;
}

TEST(FilterChainKinds, TimeSeriesDatasetsTakePartInPredictionDataAndSets)
{
    D definition(D::WDTS);
    definition.mWaveletOptions.SetDetrend(Wavelet::DetrendNone);
    definition.mWaveletOptions.SetTargetVariable(1);
    // Keeps all 128 coefficients, so this test depends on decimation and bookkeeping, not on which
    // coefficients are dropped.
    definition.miNumCoefficients = 128;
    definition.miDecimationNumber = 2;
    FilterProject p(Airquality(), 128, Range(1, 4), {}, {definition});
    // A filtered dataset of an ordinary chain keeps the source's rows.
    ASSERT_EQ(GasolineChain::WriteFiltered(p.mpProject, "snv", 4, 128, {D(D::SNV)}), 2);
    {
        FilterDataSourceAdapter adapter = p.Adapter();
        p.Definition(0).CreateWaveletFilter(p.mpProject, adapter);
    }
    const auto pFilter = p.Setup();
    FilterDataSourceAdapter adapter = p.Adapter();
    DenoisedSeries creator(p.mpContainer);
    ASSERT_EQ(creator.CreateSpectralDataset("wdts", p.mpProject, &adapter, pFilter, {1}, nullptr), 3);
    const auto pDenoised = p.mpProject->GetDataSet(3);
    // The time-series filter is found through the dataset's source ID, which ties the written
    // dataset to the filter that made it.
    ASSERT_NE(p.mpProject->GetTimeSeriesFilter(pDenoised->GetSourceID()), nullptr);

    // Prediction data over the denoised rows read them from that dataset.
    PredictionDataSource denoised("denoised", p.mpProject, pDenoised->GetObservationInfoVector(), {});
    // The denoised rows are observations of their own that belong to dataset 3, so the source
    // dataset is not needed to read them.
    EXPECT_EQ(denoised.GetUsedDatasets(), std::vector<int>{3});
    const NCDataMatrix<float> got = denoised.DoGetData(false, nullptr);
    const NCDataMatrix<float> want = pDenoised->GetData(false, nullptr);
    ASSERT_EQ(got.SizeRows(), 64);
    ASSERT_EQ(got.SizeColumns(), 4);
    // Exact equality is right here: the values are read from the stored dataset, not calculated
    // again.
    for (int r = 1; r <= 64; ++r)
        for (int c = 1; c <= 4; ++c)
            ASSERT_EQ(got[r][c], want[r][c]) << r << " " << c;
    // The rows of the chain's dataset are the source's: only dataset 1 is used.
    PredictionDataSource source("source", p.mpProject, p.mpProject->GetDataSet(2)->GetObservationInfoVector(), {});
    EXPECT_EQ(source.GetUsedDatasets(), std::vector<int>{1});

    // Collected by batch (the project has no batch series: every row is of
    // batch ""), the denoised rows join the source's.
    ObservationInfoVector collected;
    PredictionDataSource::GetObservationInfoVectorAsBatches(p.mpProject, {""}, collected);
    // Dataset 2 adds nothing because its rows are the same observations as those of dataset 1: 128
    // source rows plus 64 denoised ones, not 128 + 128 + 64.
    EXPECT_EQ(collected.Size(), 128 + 64);
}

TEST(FilterChainKinds, WaveletDenoisingKeepingEveryCoefficientGivesTheSpectraBack)
{
    D definition(D::WDS);
    // All 256 coefficients are kept, so the transform back loses nothing and must return the input
    // up to rounding. Detrending is switched off as well, so no trend is taken from the spectra.
    definition.miNumCoefficients = 256;
    definition.mWaveletOptions.SetDetrend(Wavelet::DetrendNone);
    FilterProject p(Gasoline(), 60, Range(1, 256), {}, {definition});
    {
        FilterDataSourceAdapter adapter = p.Adapter();
        p.Definition(0).CreateWaveletFilter(p.mpProject, adapter);
        // Denoising keeps its input's variables.
        const int iWDS = SpectralFilterLoader::Instance().GetFilterIndex(SpectralModel::eWDS, "");
        // Compares the pointers: both lookups must lead to the same selection object, not to two
        // equal ones.
        EXPECT_EQ(adapter.GetDataSelected(-2), adapter.GetDataSelected(iWDS));
    }
    const auto pChain = std::dynamic_pointer_cast<ChainedSModel>(p.Setup());
    ASSERT_NE(pChain, nullptr);
    // A single WDS filter is still wrapped in a chain, unlike the time-series filters, and its
    // members count from 1.
    ASSERT_EQ(pChain->GetNumberOfMembers(), 1);
    ASSERT_EQ(pChain->GetChainedModel(1)->GetFilterType(), SpectralModel::eWDS);
    EXPECT_EQ(pChain->GetChainedModel(1)->GetCompressedIndex()->Size(), 256);
    // The dataset has 402 columns, but the chain was set up on the first 256, so the matrix is cut
    // to those before it is transformed.
    NCDataMatrix<float> X = p.mpProject->GetDataSet(1)->GetData(false, nullptr);
    NCIntVector first(256);
    for (int c = 1; c <= 256; ++c)
        first(c) = c;
    X.ReduceColumns(first);
    const NCDataMatrix<float> back =
        pChain->Transform(&X, p.mpProject->GetDataSet(1)->GetObservationInfoVector(), false, nullptr);
    ASSERT_EQ(back.SizeColumns(), 256);
    // The largest absolute difference over all cells. The comparison relies on X still holding the
    // untransformed values after the Transform call.
    double worst = 0;
    for (int r = 1; r <= 60; ++r)
        for (int c = 1; c <= 256; ++c)
            worst = std::max(worst, static_cast<double>(std::abs(back[r][c] - X[r][c])));
    EXPECT_LT(worst, 1e-4);
}

namespace
{
// The denoised part of the selection, reached from a test.
class DecimatedPart : public FWDTS
{
public:
    using FWDTS::FWDTS;
    // Returns the source row numbers that GetTransformedPart filled in and reports the number of
    // rows in the matrix through rOut, so that a test can check that both agree. -1 means no
    // matrix was made, as distinct from one with 0 rows.
    NCIntVector Rows(PreprocessDataSourceAdapter& adapter, const std::shared_ptr<SpectralModel>& pFilter, int& rOut)
    {
        std::unique_ptr<NCDataMatrix<float>> pOut;
        NCIntVector rows;
        GetTransformedPart(pOut, rows, &adapter, pFilter, nullptr);
        rOut = pOut ? pOut->SizeRows() : -1;
        return rows;
    }
};
} // namespace

TEST(FilterChainKinds, DenoisedTimeSeriesKeepEveryDthRow)
{
    // Seven rows is a length that neither 2 nor 4 divides, so the cases show what happens to the
    // remainder at the end.
    FilterProject p(Airquality(), 7, Range(3, 4), {}, {D(D::WDTS)});
    // Eight coefficient indexes for seven rows, 8 being the next power of two.
    NCIntVector all(8);
    for (int k = 1; k <= 8; ++k)
        all(k) = k;
    WaveletOptions options;
    options.SetDetrend(Wavelet::DetrendNone);
    // The filter is created directly here, without a set-up from the definition, so the target is
    // given as a variable and not as a position in the selection.
    const VariableInfo* pTarget = p.mpContainer->GetVariableInfo(3);
    ASSERT_NE(pTarget, nullptr);
    struct Case
    {
        int iDecimation;
        std::vector<int> rows;
    };
    // Rows 1, 1 + D, 1 + 2D and so on are kept while they are at most 7. D = 2 gives 1, 3, 5, 7
    // and D = 4 gives 1 and 5, as 9 is past the end; the first row is kept in each case.
    for (const Case& c : {Case{1, {1, 2, 3, 4, 5, 6, 7}}, Case{2, {1, 3, 5, 7}}, Case{4, {1, 5}}}) {
        const std::shared_ptr<SpectralModel> pFilter =
            WDTSModel::Create(p.mpProject, &all, nullptr, &options, 100.0f, nullptr, c.iDecimation, pTarget, {1});
        FilterDataSourceAdapter adapter = p.Adapter();
        DecimatedPart part(p.mpContainer);
        int nOut = 0;
        const NCIntVector rows = part.Rows(adapter, pFilter, nOut);
        EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), c.rows) << c.iDecimation;
        // The matrix must have one row for each row number returned: 7, 4 and 2 in the three
        // cases.
        EXPECT_EQ(nOut, static_cast<int>(c.rows.size())) << c.iDecimation;
    }
}
