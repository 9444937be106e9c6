// Filter sessions over R pls's gasoline spectra: the sample session's three
// chains written as datasets with their models, failures part-way, model
// scalings and responses; and the filter lists read back from what a
// session left in the project.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/analyses/ChainedFilterCreator.h"
#include "nc/analyses/FilterListExtractor.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/WSSpec.h"

#include "submodules/nc-lib/nc/project/GasolineProject.h"

namespace
{
using namespace GasolineFixture;
using D = SpectralFilterDefines;

// A session over dataset 1 of the gasoline project.
struct Session
{
    // Declared first and so destroyed last: the creator below is built on a reference to this
    // project.
    GasolineProject g;
    std::shared_ptr<SpectralFilterList> mpList;
    std::shared_ptr<FullCompoundDataset> mpCompound;
    std::unique_ptr<ChainedFilterCreator> mpCreator;

    // Without chains the three of the sample list stay in place.
    explicit Session(const std::vector<SpectralFilterList::Chain>& chains = {})
    {
        // The model classes used by these tests are registered before a model can be created or
        // fitted.
        RegisterBuiltInModelClasses({ModelTypeE::PCA_X, ModelTypeE::PLS});
        mpList = CreateTestFilter(*g.mpProject);
        if (!chains.empty())
            mpList->mlstFilters = chains;
        Make();
    }
    // Builds the compound dataset and the creator from the list. The creator shares the list, so
    // tests can still change names, responses or the selection afterwards.
    void Make()
    {
        // Kept and put back around the next call, so the session works with the list's own
        // selection whatever building the compound dataset does to it.
        const PreprocessDataSelection selection = mpList->mDataSelection;
        mpCompound = ChainedFilterCreator::CreateCompoundDataset(g.mpProject, mpList);
        mpList->mDataSelection = selection;
        mpCreator = std::make_unique<ChainedFilterCreator>(mpCompound, mpList, *g.mpProject, "session");
    }
    // Octane as the response of PLS models.
    void WithOctane()
    {
        // The response comes from dataset 1, the same one that supplies the spectra. This has to
        // be set before the models are created.
        mpList->mvecYDatasets = {1};
        mpList->muYVariableID = g.muOctane;
        mpList->meModelType = ModelTypeE::PLS;
    }
    // The single chain over these rows of the sample selection; the new
    // dataset's number, 0 after a failure.
    int FilterRows(const std::vector<int>& rows)
    {
        PreprocessDataSelection& rSel = mpList->mDataSelection;
        // Copied first, because Allocate sizes the selection anew and the chosen variables must
        // survive it.
        const NCIntVector x = rSel.mX;
        rSel.Allocate(x.Size(), 0, static_cast<int>(rows.size()));
        rSel.mX = x;
        // The vector counts from 0 and the selection from 1.
        for (std::size_t i = 0; i < rows.size(); ++i)
            rSel.mObs(static_cast<int>(i) + 1) = rows[i];
        std::string strName;
        const auto datasets = mpCreator->CreateSpectralFilters(strName, nullptr);
        // Meant for sessions with one chain: with three chains a successful run would return 0 as
        // well.
        return datasets.size() == 1 ? datasets[0] : 0;
    }
    std::string Name(int iDataset) const { return g.mpProject->GetDataSetInfo(iDataset)->GetName(); }
};

// Nothing is looked up here, so an unknown plugin name fails only when the chain is run.
D Plugin(const std::string& strName)
{
    D d(D::Plugin);
    d.mstrPluginName = strName;
    return d;
}

// Reduces a chain to its filter kinds in order; parameters such as lambda or the number of points
// are not compared.
std::vector<D::EFilterType> Types(const SpectralFilterList::Chain& chain)
{
    std::vector<D::EFilterType> types;
    for (const auto& d : chain)
        types.push_back(d.meFilterType);
    return types;
}
} // namespace

TEST(FilterSession, SampleListHasThreeChainsOverTheFirstDataset)
{
    GasolineProject g;
    const auto pList = CreateTestFilter(*g.mpProject);
    ASSERT_EQ(pList->mlstFilters.size(), 3u);
    EXPECT_EQ(Types(pList->mlstFilters[0]), (std::vector<D::EFilterType>{D::Derivative, D::EWMA}));
    EXPECT_EQ(Types(pList->mlstFilters[1]), (std::vector<D::EFilterType>{D::SNV, D::MSC}));
    EXPECT_EQ(Types(pList->mlstFilters[2]), (std::vector<D::EFilterType>{D::MSC, D::SNV, D::RowCenter}));
    const D& derivative = pList->mlstFilters[0][0];
    EXPECT_EQ(derivative.meDerivativeOrder, D::First);
    EXPECT_EQ(derivative.mePolynomialOrder, Derivate<float>::Quadratic);
    EXPECT_EQ(derivative.miSubModelPoints, 5);
    EXPECT_EQ(derivative.mfDistanceBetweenPoints, 1.0f);
    EXPECT_DOUBLE_EQ(pList->mlstFilters[0][1].mdLambda, 0.2);
    EXPECT_EQ(pList->mvecXDatasets, std::vector<int>{1});
    EXPECT_TRUE(pList->mvecYDatasets.empty());
    EXPECT_EQ(pList->miFirstFilteredDataset, -1);
    EXPECT_EQ(pList->muYVariableID, 0u);
    EXPECT_EQ(pList->meModelType, 257);
    // The raw dataset has kCols spectral variables and octane, kCols + 1 in all. The selection
    // leaves out the last three positions, so kCols - 2 remain, and entry kCols - 2 holds just
    // that position.
    ASSERT_EQ(pList->mDataSelection.mX.Size(), kCols + 1 - 3);
    EXPECT_EQ(pList->mDataSelection.mX[kCols - 2], kCols - 2);
    ASSERT_EQ(pList->mDataSelection.mObs.Size(), kRows);
    EXPECT_EQ(pList->mDataSelection.mObs[kRows], kRows);
}

TEST(FilterSession, SampleSessionWritesThreeDatasetsAndFourFittedModels)
{
    Session s;
    std::string strName;
    const std::vector<int> datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    // The raw spectra are dataset 1, so the three chains are saved as 2, 3 and 4 in chain order.
    ASSERT_EQ(datasets, (std::vector<int>{2, 3, 4})) << s.mpCreator->GetErrorMessage();
    EXPECT_TRUE(s.mpCreator->GetErrorMessage().empty());
    // The caller names the first filtered dataset the models start from.
    EXPECT_EQ(s.mpList->miFirstFilteredDataset, -1);
    // Filtering does not fill in the first filtered dataset. While it is -1 the call throws before
    // it adds a model.
    EXPECT_THROW(s.mpCreator->CreateModels(0), NCError);
    EXPECT_EQ(s.g.mpProject->GetNumModels(), 0);
    s.mpList->miFirstFilteredDataset = datasets.front();
    // Default names: the compound name, "_" and the chain's prefix without
    // dollar signs and the final colon.
    for (const int d : datasets) {
        const std::string strDataset = s.Name(d);
        // rfind with position 0 finds a match only at the start, so this tests for a prefix.
        EXPECT_EQ(strDataset.rfind("gasoline_", 0), 0u) << strDataset;
        EXPECT_EQ(strDataset.find('$'), std::string::npos) << strDataset;
        EXPECT_NE(strDataset.back(), ':') << strDataset;
        EXPECT_EQ(s.g.mpProject->GetDataSetInfo(d)->SizeObservations(), kRows);
    }
    EXPECT_NE(s.Name(2), s.Name(3));

    const std::vector<int> models = s.mpCreator->CreateModels(0);
    // One model more than there are chains: the untreated data come first, then one model for each
    // filtered dataset.
    ASSERT_EQ(models, (std::vector<int>{1, 2, 3, 4}));
    for (const int m : models)
        EXPECT_TRUE(s.g.mpProject->IsModelFitted(m)) << m;
    const auto pRaw = s.g.mpProject->GetModelInfo(1);
    EXPECT_EQ(pRaw->mDatasets, std::vector<int>{1});
    EXPECT_EQ(pRaw->mstrDescription, "Raw Data");
    // Model 2 + k belongs to the dataset of chain k and takes that dataset's name as its
    // description.
    for (int k = 0; k < 3; ++k) {
        const auto pInfo = s.g.mpProject->GetModelInfo(2 + k);
        EXPECT_EQ(pInfo->mDatasets, std::vector<int>{datasets[static_cast<std::size_t>(k)]});
        EXPECT_EQ(pInfo->mstrDescription, s.Name(datasets[static_cast<std::size_t>(k)]));
        EXPECT_EQ(pInfo->meModelType, 257);
    }
    // The untreated-data model has one X term per quantitative variable of
    // the raw dataset, centred only.
    const auto pWorkset = s.g.mpProject->GetWSSpec(1);
    // Without a response octane is an ordinary X variable, hence kCols + 1. The session's narrower
    // variable selection does not apply to this model.
    EXPECT_EQ(pWorkset->SizeX(), kCols + 1);
    EXPECT_EQ(pWorkset->GetScale(1)->meBaseScale, ScaleE::None);
    EXPECT_EQ(pWorkset->GetScale(1)->meCenter, CenterTypeE::Centered);
}

TEST(FilterSession, NamesComeFromTheCallerForChainZeroThenFromTheList)
{
    Session s({{D(D::SNV)}, {D(D::MSC)}, {D(D::RowCenter)}});
    // Chain k takes entry k + 1 of this list. Chain 1 thus becomes "second", and chain 2 finds an
    // empty entry and gets a default name. Chain 0 takes the caller's text.
    s.mpList->msModelNames = {"", "", "second", ""};
    std::string strName = "first";
    const auto datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    ASSERT_EQ(datasets.size(), 3u) << s.mpCreator->GetErrorMessage();
    // The caller's name is used up by the first chain; left filled, it could be applied to a later
    // one as well.
    EXPECT_TRUE(strName.empty());
    EXPECT_EQ(s.Name(datasets[0]), "first");
    EXPECT_EQ(s.Name(datasets[1]), "second");
    EXPECT_EQ(s.Name(datasets[2]).rfind("gasoline_", 0), 0u);
}

TEST(FilterSession, AFailingChainEmptiesTheResultAndKeepsTheSavedDatasets)
{
    // Failing at the first chain adds nothing: the reason behind a heading.
    Session t({{Plugin("NoSuchFilter")}});
    std::string strName;
    // A failure is reported by an empty result and a message, not by an exception.
    EXPECT_TRUE(t.mpCreator->CreateSpectralFilters(strName, nullptr).empty());
    EXPECT_EQ(t.g.mpProject->GetNumDataSets(), 1);
    const std::string strHeading = "Could not create the dataset.\n\n";
    const std::string& strFirst = t.mpCreator->GetErrorMessage();
    ASSERT_EQ(strFirst.rfind(strHeading, 0), 0u) << strFirst;
    // The reason is kept without its heading to be compared with the message of the second
    // session, which fails on the same plugin name.
    const std::string strReason = strFirst.substr(strHeading.size());
    EXPECT_FALSE(strReason.empty());
    // No filtered dataset was made, so there is nothing for models to start from.
    EXPECT_THROW(t.mpCreator->CreateModels(0), NCError);

    // Failing after two saved datasets: they stay, the result is empty, the
    // message is the reason alone and the list is left as it was.
    Session s({{D(D::SNV)}, {D(D::MSC)}, {Plugin("NoSuchFilter")}});
    s.mpList->msModelNames = {"", "snv", "msc", ""};
    // The caller's name is empty here, so the two good chains take "snv" and "msc" from entries 1
    // and 2 of the list.
    EXPECT_TRUE(s.mpCreator->CreateSpectralFilters(strName, nullptr).empty());
    // The raw dataset and the two that were saved before the failure. A caller seeing the empty
    // result must not conclude that the project is unchanged.
    EXPECT_EQ(s.g.mpProject->GetNumDataSets(), 3);
    EXPECT_EQ(s.Name(2), "snv");
    EXPECT_EQ(s.Name(3), "msc");
    EXPECT_EQ(s.mpCreator->GetErrorMessage(), strReason);
    EXPECT_EQ(s.mpList->miFirstFilteredDataset, -1);
}

TEST(FilterSession, AChainLeavingNoVariableIsRefusedWithTheDatasetName)
{
    Session s({{D(D::SNV)}});
    // No X and no Y variables but all rows, so that the missing variables are the only reason to
    // refuse.
    s.mpList->mDataSelection.Allocate(0, 0, kRows);
    for (int r = 1; r <= kRows; ++r)
        s.mpList->mDataSelection.mObs(r) = r;
    // Caught by hand because the text is checked too. Unlike CreateSpectralFilters, the call for a
    // single chain lets the exception through to its caller.
    try {
        s.mpCreator->CreateSpectralFilter(0, "none", nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Too few variables selected to create model none.");
    }
    EXPECT_EQ(s.g.mpProject->GetNumDataSets(), 1);
}

TEST(FilterSession, ModelScalingFollowsTheScaleTypeAndTheResponseIsUnitVariance)
{
    struct Case
    {
        NCWSOptions::ScaleTypes eType;
        ScaleE::Scale eBase;
        CenterTypeE::CenterType eCenter;
    };
    // The kinds pair a base scale with centring: UV and UVN differ only in that UVN does not
    // centre, and Ctr centres without scaling.
    const Case cases[] = {{NCWSOptions::UV, ScaleE::UnitVariance, CenterTypeE::Centered},
                          {NCWSOptions::UVN, ScaleE::UnitVariance, CenterTypeE::None},
                          {NCWSOptions::Ctr, ScaleE::None, CenterTypeE::Centered},
                          {NCWSOptions::Par, ScaleE::Pareto, CenterTypeE::Centered}};
    for (const Case& c : cases) {
        // A new session for each case keeps dataset and model numbers independent of the cases
        // before.
        Session s({{D(D::SNV)}});
        s.WithOctane();
        // Scaling and session number are stored with the model's workset, so both must be set
        // before CreateModel.
        s.mpCreator->SetScaleType(c.eType);
        s.mpCreator->SetSessionNumber(7);
        std::string strName;
        const auto datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
        ASSERT_EQ(datasets.size(), 1u) << s.mpCreator->GetErrorMessage();
        const int m = s.mpCreator->CreateModel(datasets[0], "", -1, false, nullptr);
        const auto pWorkset = s.g.mpProject->GetWSSpec(m);
        ASSERT_NE(pWorkset, nullptr);
        ASSERT_EQ(pWorkset->SizeY(), 1);
        // Every X variable of the filtered dataset and of the Y dataset
        // (the raw spectra), the response alone in Y.
        EXPECT_EQ(pWorkset->SizeX(), (kCols - 2) + kCols);
        EXPECT_EQ(pWorkset->GetScale(1)->meBaseScale, c.eBase) << c.eType;
        EXPECT_EQ(pWorkset->GetScale(1)->meCenter, c.eCenter) << c.eType;
        // Terms are numbered from 1 with the X terms first, so the only response follows directly
        // after them.
        const int y = pWorkset->SizeX() + 1;
        EXPECT_EQ(pWorkset->GetModelTerm(y)->GetMotherVariables()[1], s.g.muOctane);
        // The same for all four cases: the chosen scale type reaches only the X terms.
        EXPECT_EQ(pWorkset->GetScale(y)->meBaseScale, ScaleE::UnitVariance);
        EXPECT_EQ(pWorkset->GetScale(y)->meCenter, CenterTypeE::Centered);
        EXPECT_EQ(pWorkset->GetSessionNumber(), 7);
        EXPECT_EQ(s.g.mpProject->GetModelInfo(m)->meModelType, ModelTypeE::PLS);
        EXPECT_TRUE(s.g.mpProject->IsModelFitted(m));
    }
}

TEST(FilterSession, AFilteredDatasetOfFewerRowsKeepsOnlyItsObservations)
{
    // The even rows 2, 4, up to 40. With gaps between them, a row's place in the filtered dataset
    // differs from its place in the source.
    std::vector<int> rows;
    for (int r = 1; r <= 20; ++r)
        rows.push_back(2 * r);
    Session s({{D(D::SNV)}});
    const int d = s.FilterRows(rows);
    ASSERT_GT(d, 0) << s.mpCreator->GetErrorMessage();
    const std::vector<int> datasets{d};
    const int m = s.mpCreator->CreateModel(datasets[0], "", -1, false, nullptr);
    const auto pWorkset = s.g.mpProject->GetWSSpec(m);
    ASSERT_EQ(pWorkset->SizeObservations(), 20);

    NCIntVector positions;
    const auto pFiltered = s.g.mpProject->GetDataSetInfo(datasets[0]);
    // Looks up each filtered observation in the compound dataset and returns its row there through
    // the last argument: the first is row 2 and the twentieth row 40.
    ChainedFilterCreator::SetAsObsInfoVec(s.g.mpProject, *s.mpCompound, pFiltered->GetObservationInfoVector(),
                                          positions);
    ASSERT_EQ(positions.Size(), 20);
    EXPECT_EQ(positions[1], 2);
    EXPECT_EQ(positions[20], 40);
}

// ---- reading a session back --------------------------------------------------------------------

TEST(FilterListExtraction, EachFilteredDatasetGivesBackItsChainSourcesAndSelection)
{
    Session s;
    std::string strName;
    const auto datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    ASSERT_EQ(datasets.size(), 3u) << s.mpCreator->GetErrorMessage();
    // The extractor gets only the project, so whatever it finds must have been stored there by the
    // session.
    FilterListExtractor extractor(s.g.mpProject, "");
    // An untreated dataset has no source, and the answer is an empty list.
    EXPECT_TRUE(extractor.ExtractDataSet(1).empty());
    for (std::size_t k = 0; k < datasets.size(); ++k) {
        const int d = datasets[k];
        EXPECT_EQ(extractor.ExtractDataSet(d), std::vector<int>{1});
        const auto [pList, pCompound] = extractor.ExtractDatasets({d});
        ASSERT_NE(pList, nullptr);
        ASSERT_NE(pCompound, nullptr);
        EXPECT_EQ(pList->mvecXDatasets, std::vector<int>{1});
        EXPECT_TRUE(pList->mvecYDatasets.empty());
        // The session had three chains, but one dataset was made by one of them, so only that
        // chain comes back.
        ASSERT_EQ(pList->mlstFilters.size(), 1u);
        EXPECT_EQ(Types(pList->mlstFilters[0]), Types(s.mpList->mlstFilters[k])) << k;
        const NCIntVector& x = pList->mDataSelection.mX;
        const NCIntVector& wanted = s.mpList->mDataSelection.mX;
        // The filtered dataset has variables of its own; the selection read back is given in
        // positions of the source, the same ones the session was made with.
        EXPECT_EQ(std::vector<int>(x.begin(), x.end()), std::vector<int>(wanted.begin(), wanted.end())) << k;
        EXPECT_EQ(pList->mDataSelection.mObs.Size(), kRows);
        // The list read back is ready for a new session, with no filtered dataset recorded yet.
        EXPECT_EQ(pList->miFirstFilteredDataset, -1);
        EXPECT_EQ(pList->meModelType, 257);
    }
}

// A dataset given beside a filtered dataset made from it is listed once,
// whichever comes first: the table is that dataset's, and a session on the
// list records its filters and its raw-data model over it once.
TEST(FilterListExtraction, ASourceDatasetAlsoGivenIsListedOnce)
{
    Session s({{D(D::SNV)}});
    std::string strName;
    const auto filtered = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    ASSERT_EQ(filtered.size(), 1u) << s.mpCreator->GetErrorMessage();
    FilterListExtractor extractor(s.g.mpProject, "");
    // Both orders are tried, since a duplicate might be caught only when the source comes first.
    for (const std::vector<int>& given : {std::vector<int>{filtered[0], 1}, std::vector<int>{1, filtered[0]}}) {
        const auto [pList, pCompound] = extractor.ExtractDatasets(given);
        ASSERT_NE(pList, nullptr);
        EXPECT_EQ(pList->mvecXDatasets, std::vector<int>{1}) << given[0];
        EXPECT_EQ(pCompound->GetNumber(), 1) << given[0];
        EXPECT_EQ(pCompound->GetName(), s.Name(1)) << given[0];
        // Listing the source twice would show here as extra columns.
        EXPECT_EQ(pCompound->SizeVariables(), s.mpCompound->SizeVariables());

        // Runs a new session on what was read back, to show that the list and the table fit
        // together. Each pass adds a dataset and models to the same project.
        ChainedFilterCreator creator(pCompound, pList, *s.g.mpProject, "again");
        const auto again = creator.CreateSpectralFilters(strName, nullptr);
        ASSERT_EQ(again.size(), 1u) << creator.GetErrorMessage();
        EXPECT_EQ(extractor.ExtractDataSet(again[0]), std::vector<int>{1});
        // CreateModels throws without this; the session does not set it.
        pList->miFirstFilteredDataset = again[0];
        const auto models = creator.CreateModels(0);
        ASSERT_FALSE(models.empty());
        // The first model is the one over the raw data, and it must name dataset 1 once and not
        // twice.
        EXPECT_EQ(s.g.mpProject->GetModelInfo(models[0])->mDatasets, std::vector<int>{1});
    }
}

TEST(FilterListExtraction, TwoFilteredDatasetsAreRefusedAndModelsListTheirSources)
{
    Session s({{D(D::SNV)}, {D(D::MSC)}});
    std::string strName;
    const auto datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    ASSERT_EQ(datasets.size(), 2u) << s.mpCreator->GetErrorMessage();
    FilterListExtractor extractor(s.g.mpProject, "");
    try {
        // Both datasets come from dataset 1, yet two filtered ones together are refused: their
        // chains differ, SNV and MSC.
        extractor.ExtractDatasets(datasets);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Only one preprocessed dataset is supported to extract filters from");
        EXPECT_EQ(e.GetLevel(), NCError::Level2);
    }
    // An untreated dataset beside a filtered one is kept as it is.
    const auto [pList, pCompound] = extractor.ExtractDatasets({1, datasets[0]});
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->mvecXDatasets, std::vector<int>{1});
    EXPECT_EQ(Types(pList->mlstFilters[0]), std::vector<D::EFilterType>{D::SNV});

    s.mpList->miFirstFilteredDataset = datasets[0];
    const auto models = s.mpCreator->CreateModels(0);
    // The raw-data model and one for each of the two filtered datasets. models[1] therefore
    // belongs to datasets[0].
    ASSERT_EQ(models.size(), 3u);
    // A model over filtered data is traced back through its dataset to the source, while the
    // raw-data model names the source directly.
    EXPECT_EQ(extractor.GetOriginalDatasets(models[1]), std::vector<int>{1});
    EXPECT_EQ(extractor.GetOriginalDatasets(models[0]), std::vector<int>{1});
    // An unknown model number gives an empty list and no exception.
    EXPECT_TRUE(extractor.GetOriginalDatasets(99).empty());

    // The variable matcher sees through a filtered dataset to its source.
    EXPECT_TRUE(ProjectUtilities::VariableMatcher::HaveMatchingVariables(s.g.mpProject, datasets[0], 1, 5));
    ProjectUtilities::VariableMatcher matcher(s.g.mpProject);
    matcher.AddModel(models[1]);
    // The filtered dataset holds only kCols - 2 variables. Getting kCols + 1 shows that the
    // variables counted are those of the source, octane included.
    EXPECT_EQ(matcher.GetVariables().size(), static_cast<std::size_t>(kCols + 1));
}

TEST(FilterListExtraction, AModelGivesBackItsResponseScalingsAndSession)
{
    Session s({{D(D::SNV), D(D::RowCenter)}});
    s.WithOctane();
    s.mpCreator->SetScaleType(NCWSOptions::Par);
    s.mpCreator->SetSessionNumber(4);
    std::string strName;
    const auto datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    ASSERT_EQ(datasets.size(), 1u) << s.mpCreator->GetErrorMessage();
    const int m = s.mpCreator->CreateModel(datasets[0], "", -1, false, nullptr);

    FilterListExtractor extractor(s.g.mpProject, "");
    // Gives the list, the table it refers to and the session number stored with the model.
    // Positions in the list are valid for this table.
    const auto [pList, pCompound, iSession] = extractor.ExtractModel(m);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(iSession, 4);
    EXPECT_EQ(pList->meModelType, ModelTypeE::PLS);
    EXPECT_EQ(Types(pList->mlstFilters[0]), (std::vector<D::EFilterType>{D::SNV, D::RowCenter}));
    EXPECT_EQ(pList->mvecXDatasets, std::vector<int>{1});
    EXPECT_EQ(pList->mvecYDatasets, std::vector<int>{1});
    EXPECT_EQ(pList->muYVariableID, s.g.muOctane);
    const PreprocessDataSelection& sel = pList->mDataSelection;
    ASSERT_EQ(sel.mY.Size(), 1);
    // The selection holds positions, not identifiers, so the table has to translate the position
    // before it can be compared with octane's identifier.
    EXPECT_EQ(pCompound->GetVarID(sel.mY[1]), s.g.muOctane);
    // The raw spectra; octane is the response, so not among them.
    EXPECT_EQ(std::count(sel.mX.begin(), sel.mX.end(), sel.mY[1]), 0);
    // The model has (kCols - 2) + kCols X terms. The filtered ones lead back to raw variables that
    // are present already, so kCols distinct ones remain.
    ASSERT_EQ(sel.mX.Size(), kCols);
    // Scales run parallel to the variables, entry l for entry l, and the loop below relies on
    // equal lengths.
    ASSERT_EQ(sel.mXScale.GetCount(), sel.mX.Size());
    for (int l = 1; l <= sel.mX.Size(); ++l)
        ASSERT_EQ(sel.mXScale.GetType(l), NCScale::Pareto) << l;
    EXPECT_EQ(sel.mYScale.GetType(1), NCScale::UnitVariance);

    // Positions of the raw variables among those the model was built from.
    NCIntVector positions;
    // These identifiers include octane, kCols + 1 in all, but only the kCols found among the
    // model's X variables get a position.
    const auto raw = s.g.mpProject->GetDataSetInfo(1)->GetVarIDs();
    ASSERT_TRUE(FilterListExtractor::SetXVarFromModel(s.g.mpProject, m, raw, positions));
    ASSERT_EQ(positions.Size(), kCols);
    EXPECT_EQ(positions[1], 1);
    // A model that does not exist is answered with false and not with an exception.
    EXPECT_FALSE(FilterListExtractor::SetXVarFromModel(s.g.mpProject, 99, raw, positions));
    // The dataset's own identifiers are answered false, the output untouched.
    NCIntVector untouched(1);
    // A recognisable value, to show that a false answer leaves the caller's vector alone.
    untouched(1) = 42;
    const auto filtered = s.g.mpProject->GetDataSetInfo(datasets[0])->GetVarIDs();
    EXPECT_FALSE(FilterListExtractor::SetXVarFromDataset(s.g.mpProject, datasets[0], filtered, untouched));
    EXPECT_EQ(untouched[1], 42);
    // The same vector is now resized: the raw identifiers are matched with the sources of the
    // filtered variables, of which there are kCols - 2.
    ASSERT_TRUE(FilterListExtractor::SetXVarFromDataset(s.g.mpProject, datasets[0], raw, untouched));
    EXPECT_EQ(untouched.Size(), kCols - 2);
}

TEST(FilterListExtraction, ObservationsOfAFilteredDatasetAreItsOwn)
{
    Session s({{D(D::SNV)}});
    // Scattered rows, so that an answer of 1, 2, 3 or of all rows would be noticed.
    const int d = s.FilterRows({5, 9, 60});
    ASSERT_GT(d, 0) << s.mpCreator->GetErrorMessage();
    const std::vector<int> datasets{d};
    const auto [pList, pCompound] = FilterListExtractor(s.g.mpProject, "").ExtractDatasets({datasets[0]});
    const NCIntVector& obs = pList->mDataSelection.mObs;
    // The rows are returned as positions in the source, not as 1 to 3 within the filtered dataset.
    EXPECT_EQ(std::vector<int>(obs.begin(), obs.end()), (std::vector<int>{5, 9, 60}));
}

TEST(FilterListExtraction, ScalingConversions)
{
    struct ToCase
    {
        NCScale::Scaling eScaling;
        NCWSOptions::ScaleTypes eType;
    };
    // A value outside the known scalings, here 0, is treated as no scaling.
    for (const ToCase& c : {ToCase{NCScale::Center, NCWSOptions::Ctr}, ToCase{NCScale::Pareto, NCWSOptions::Par},
                            ToCase{NCScale::UnitVariance, NCWSOptions::UV}, ToCase{NCScale::None, NCWSOptions::None},
                            ToCase{static_cast<NCScale::Scaling>(0), NCWSOptions::None}})
        EXPECT_EQ(FilterListExtractor::ToWSOptionsScaleTypes(c.eScaling), c.eType) << c.eScaling;
    // This direction loses information: UV and UVN both become UnitVariance, and Par and ParN both
    // Pareto. Going there and back therefore turns UVN into UV.
    for (const ToCase& c :
         {ToCase{NCScale::UnitVariance, NCWSOptions::UV}, ToCase{NCScale::UnitVariance, NCWSOptions::UVN},
          ToCase{NCScale::Pareto, NCWSOptions::Par}, ToCase{NCScale::Pareto, NCWSOptions::ParN},
          ToCase{NCScale::Center, NCWSOptions::Ctr}, ToCase{NCScale::None, NCWSOptions::None},
          ToCase{NCScale::None, static_cast<NCWSOptions::ScaleTypes>(9)}})
        EXPECT_EQ(FilterListExtractor::FromWSOptionsScaleTypes(c.eType), c.eScaling) << c.eType;

    struct StructCase
    {
        ScaleE::Scale eBase;
        CenterTypeE::CenterType eCenter;
        NCScale::Scaling eScaling;
    };
    // Centring decides the result only when the base scale is None, where it makes the difference
    // between None and Center. For unit variance and Pareto it is dropped, and a lagged scale
    // counts as none.
    for (const StructCase& c : {StructCase{ScaleE::None, CenterTypeE::None, NCScale::None},
                                StructCase{ScaleE::None, CenterTypeE::Centered, NCScale::Center},
                                StructCase{ScaleE::UnitVariance, CenterTypeE::None, NCScale::UnitVariance},
                                StructCase{ScaleE::UnitVariance, CenterTypeE::Centered, NCScale::UnitVariance},
                                StructCase{ScaleE::Pareto, CenterTypeE::None, NCScale::Pareto},
                                StructCase{ScaleE::Lagged, CenterTypeE::Centered, NCScale::None}}) {
        const ScaleStruct scale(c.eBase, c.eCenter, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
        EXPECT_EQ(FilterListExtractor::FromScaleStruct(&scale), c.eScaling) << c.eBase << " " << c.eCenter;
    }
    // A missing scale is read as no scaling.
    EXPECT_EQ(FilterListExtractor::FromScaleStruct(nullptr), NCScale::None);
    const ScaleStruct frozen(ScaleE::Frozen, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    // Frozen scales have no counterpart among the scalings, so they raise an error instead of
    // passing as None. A frozen centre alone is enough for that.
    EXPECT_THROW(FilterListExtractor::FromScaleStruct(&frozen), NCInternalError);
    const ScaleStruct frozenCentre(ScaleE::None, CenterTypeE::Frozen, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    EXPECT_THROW(FilterListExtractor::FromScaleStruct(&frozenCentre), NCInternalError);
}

TEST(FilterListExtraction, MergingReplacesARepeatedKindButKeepsPlugins)
{
    GasolineProject g;
    auto pList = std::make_shared<SpectralFilterList>();
    // The filters are merged into an existing chain, so the list needs an empty one before the
    // first call.
    pList->mlstFilters.emplace_back();
    FilterListExtractor extractor(g.mpProject, "");
    D first(D::Derivative);
    first.SetSubModelPoints(7);
    D second(D::Derivative);
    second.SetSubModelPoints(9);
    // Traced through the calls: SNV, then SNV and a derivative of 7 points. The second SNV
    // replaces the first in its place, and the 9-point derivative does the same. The plugins are
    // appended both times, although their names are equal.
    extractor.UpdateFilterlist(nullptr, D(D::SNV), pList);
    extractor.UpdateFilterlist(nullptr, first, pList);
    extractor.UpdateFilterlist(nullptr, D(D::SNV), pList);
    extractor.UpdateFilterlist(nullptr, second, pList);
    extractor.UpdateFilterlist(nullptr, Plugin("a"), pList);
    extractor.UpdateFilterlist(nullptr, Plugin("a"), pList);
    const auto& chain = pList->mlstFilters[0];
    EXPECT_EQ(Types(chain), (std::vector<D::EFilterType>{D::SNV, D::Derivative, D::Plugin, D::Plugin}));
    // The later settings win, but the filter keeps its earlier position in the chain.
    EXPECT_EQ(chain[1].miSubModelPoints, 9);
}

TEST(FilterListExtraction, AGoneProjectGivesEmptyAnswers)
{
    // Declared outside the block so that it outlives the project it was made from.
    std::unique_ptr<FilterListExtractor> pExtractor;
    {
        GasolineProject g;
        pExtractor = std::make_unique<FilterListExtractor>(g.mpProject, "");
    }
    EXPECT_TRUE(pExtractor->ExtractDataSet(1).empty());
    EXPECT_TRUE(pExtractor->GetOriginalDatasets(1).empty());
    // Dataset 1 would give a list if the project were still there, so the null shows that the
    // extractor noticed its absence and did not keep the project alive.
    EXPECT_EQ(pExtractor->ExtractDatasets({1}).first, nullptr);
    EXPECT_EQ(std::get<0>(pExtractor->ExtractModel(1)), nullptr);
}

TEST(FilterSession, ATimeSeriesDenoisingChainIsWrittenDecimated)
{
    D denoising(D::WDTS);
    denoising.mWaveletOptions.SetTargetVariable(1);
    denoising.mWaveletOptions.SetIsCoefficientsByDetails(true);
    // Three details are selected, to go with the option above that picks the coefficients by
    // details.
    denoising.mSelectedDetails = NCIntVector{1, 2, 3};
    denoising.miDecimationNumber = 2;
    Session s({{denoising}});
    PreprocessDataSelection& rSel = s.mpList->mDataSelection;
    // Only four variables are treated, each as a series over all the rows.
    rSel.Allocate(4, 0, kRows);
    for (int c = 1; c <= 4; ++c)
        rSel.mX(c) = c;
    for (int r = 1; r <= kRows; ++r)
        rSel.mObs(r) = r;
    std::string strName = "series";
    const auto datasets = s.mpCreator->CreateSpectralFilters(strName, nullptr);
    ASSERT_EQ(datasets.size(), 1u) << s.mpCreator->GetErrorMessage();
    const auto pInfo = s.g.mpProject->GetDataSetInfo(datasets[0]);
    // A decimation number of 2 keeps every second row. The other filters in these tests leave the
    // number of rows as selected.
    EXPECT_EQ(pInfo->SizeObservations(), kRows / 2);
    EXPECT_EQ(pInfo->SizeVariables(), 4);
    // New row 2 is source row (2 - 1) * 2 + 1 = 3, so the kept rows are 1, 3, 5 and so on. The
    // prefix tells the new identifier from that of the source row.
    EXPECT_EQ(pInfo->GetObservationID(2, 1), "WDTS:" + s.g.mpProject->GetDataSetInfo(1)->GetObservationID(3, 1));
}
