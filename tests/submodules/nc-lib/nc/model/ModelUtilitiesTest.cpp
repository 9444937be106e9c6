/*
 * Checks the dependency walks and the lookups of ModelUtilities against small projects built in
 * memory. A test makes a ModelTestProject, fills it with models, dataset summaries, filters or
 * stub models, then hands it to the free functions and compares the numbers that come back. The
 * walks run both ways: from a model or dataset to whatever is built on it, and from a model back
 * to what it uses. Several tests change the project between calls, so the order of the statements
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <random>

#include "ModelTestProject.h"
#include "StreamEdit.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/spectral/SNVModel.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace kr_test_ModelUtilitiesTest
{

using namespace ModelUtilities;

namespace
{
// Returns the descriptor by reference so that a test can go on setting fields. One test writes to
// such a reference after adding a further model, so descriptors have to stay in place while the
// project grows.
ModelInfo& Model(const std::shared_ptr<ModelTestProject>& p, int n, std::vector<int> sources = {},
                 std::vector<int> datasets = {})
{
    ModelInfo& info = p->AddModel(n);
    // Size() + 1 appends: the first source goes in at position 1, the next at 2, so the list keeps
    // the order of the argument.
    for (int s : sources)
        info.mSourceModels.InsertValues(info.mSourceModels.Size() + 1, 1, s);
    info.mDatasets = std::move(datasets);
    return info;
}

// Copies into a std::vector, which gtest can compare with a literal list and print on a failure.
std::vector<int> Numbers(const NCIntegralVector<int, -99>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

std::string Text(const Exception& e)
{
    return e.GetInvariantText();
}

// Compared in full with the text of the caught error, so any rewording of the message has to be
// made here too.
const char* const kCycle =
    "The models and datasets of the project depend on each other in a circle; the project is damaged.";
} // namespace

// ---- dependencies ---------------------------------------------------------------------------------

TEST(ModelDependencies, ChainsOfSourceModelsAndPLSTreeChildren)
{
    auto p = ModelTestProject::Make();
    Model(p, 1);
    Model(p, 2, {1});
    // Model 3 is tied to model 1 twice, as a user of its user 2 and as its PLS-tree child, yet it
    // may turn up only once in the sets below.
    Model(p, 3, {2}).mPLSTreeProperties.miParentModel = 1;
    Model(p, 4);

    std::set<int> users;
    GetModelDependencies(*p, 4, users, true);
    EXPECT_TRUE(users.empty());
    // A dataset number of -1 asks about the model alone; questions about a dataset pass 0 as the
    // model instead.
    EXPECT_TRUE(GetDependentModelsAndDatasets(*p, -1, 4, nullptr).empty());

    GetModelDependencies(*p, 1, users, false);
    EXPECT_EQ(users, (std::set<int>{2, 3}));

    std::set<int> used;
    // From 3 the walk goes to 2 and on to 1. The starting model is not part of its own result.
    GetReverseModelDependencies(*p, 3, used);
    EXPECT_EQ(used, (std::set<int>{1, 2}));

    // A PLS-tree grandchild that does not use its parent is found only
    // through the parent links.
    auto q = ModelTestProject::Make();
    Model(q, 1).muWorksetID = 9;
    ModelInfo& child = Model(q, 2);
    child.muWorksetID = 9;
    child.mPLSTreeProperties.miParentModel = 1;
    ModelInfo& grandchild = Model(q, 3);
    grandchild.muWorksetID = 9;
    grandchild.mPLSTreeProperties.miParentModel = 2;
    // In the same group as the others but without a parent link, so sharing muWorksetID alone must
    // not make it a dependent.
    Model(q, 4).muWorksetID = 9;
    std::set<int> tree;
    // Finds the direct child 2 but not 3, because no source list leads from 2 to 3 yet.
    GetModelDependencies(*q, 1, tree, true);
    EXPECT_EQ(tree, (std::set<int>{2}));
    tree.clear();
    GetPLSTreeDependencies(*q, 1, tree, nullptr);
    EXPECT_EQ(tree, (std::set<int>{2, 3}));
    // Now 3 also uses 2 as a source, so the walk that stopped at 2 before goes on to 3.
    grandchild.mSourceModels = NCIntegralVector<int, -99>{2};
    tree.clear();
    GetModelDependencies(*q, 1, tree, true);
    EXPECT_EQ(tree, (std::set<int>{2, 3}));
}

TEST(ModelDependencies, DependentsOfADatasetAreListedOnceInWalkOrder)
{
    auto p = ModelTestProject::Make();
    AddSummary(p, 1, "Raw", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN);
    Model(p, 2, {}, {1});
    Model(p, 5, {2});
    Model(p, 7, {2, 5});
    // Model 2 sits on dataset 1, 5 uses 2, and 7 uses both, so the expected order is 2, 5, 7 with
    // the second way to 7 dropped.
    const DependList list = GetDependentModelsAndDatasets(*p, 1, 0, nullptr);
    ASSERT_EQ(list.size(), 3u);
    // Depend holds the dataset number first and the model number second; the half that does not
    // apply is 0.
    EXPECT_EQ(list[0], (Depend{0, 2}));
    EXPECT_EQ(list[1], (Depend{0, 5}));
    EXPECT_EQ(list[2], (Depend{0, 7}));

    DependList walk;
    GetDependentsFromDSIntern(*p, 1, walk, nullptr);
    EXPECT_EQ(walk.size(), 4u); // model 7 is reached through 2 and through 5

    p->mModelInfos[7]->mstrDescription = "Top";
    // The lines follow the order of the list passed in, not the numbers. Model 5 was given no
    // description and is therefore shown as 'Untitled'.
    EXPECT_EQ(DependenciesToString(*p, {{1, 0}, {0, 7}, {0, 5}}),
              "Dataset 1 'Raw'\nModel 7 'Top'\nModel 5 'Untitled'\n");
    EXPECT_EQ(DependenciesToString(*p, {}), "");
}

TEST(ModelDependencies, BatchLevelDatasetsAndDatasetsMadeFromModels)
{
    auto p = ModelTestProject::Make();
    // The last argument says where a dataset comes from, and its meaning depends on the type: a
    // group number for batch-level data (77), a model number for hierarchical data (4), a filter
    // ID for spectral data, and UNIQUEID_UNKNOWN for raw data.
    AddSummary(p, 1, "Batch", NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    AddSummary(p, 2, "Level", NCDataContainerBase::eBatchLevel, 77);
    AddSummary(p, 3, "Scores", NCDataContainerBase::eHierarchical, 4);
    ModelInfo& phase = Model(p, 4, {}, {1});
    phase.mbIsBatchModel = true;
    phase.muWorksetID = 77;
    Model(p, 5, {}, {2});
    Model(p, 6, {}, {3});
    Model(p, 8, {6});

    // Model 4 is a batch model of group 77, so dataset 2 depends on it, and model 5 through that
    // dataset. Dataset 3 was made from model 4 as well but is not in this list;
    // GetModelDatasetDependencies below is the walk that follows it.
    const DependList list = GetDependentModelsAndDatasets(*p, -1, 4, nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (Depend{2, 0}));
    EXPECT_EQ(list[1], (Depend{0, 5}));

    std::set<int> models;
    // Dataset 3 was made from model 4: its users, and with them the users of
    // the batch-level data of model 4's group.
    GetModelDatasetDependencies(*p, 4, models);
    // Model 6 uses dataset 3 and 8 uses 6, while 5 uses dataset 2 of group 77.
    EXPECT_EQ(models, (std::set<int>{5, 6, 8}));
    models.clear();
    // Model 8 uses 6 as a source model, but this walk sets out from datasets made from the model,
    // and none was made from 6.
    GetModelDatasetDependencies(*p, 6, models);
    EXPECT_TRUE(models.empty());
    models.clear();
    GetModelDatasetDependenciesIntern(*p, 4, 1, models);
    EXPECT_EQ(models, (std::set<int>{5})); // users of the group's batch-level data; model 4 itself is skipped

    // Model 8 leads through 6 to dataset 3, which is not raw, and the walk does not carry on
    // through model 4 to dataset 1.
    EXPECT_EQ(GetRawDatasetDependencies(*p, 8), (std::set<int>{}));
    EXPECT_EQ(GetRawDatasetDependencies(*p, 4), (std::set<int>{1}));
    // A batch-level dataset counts as its own source.
    EXPECT_EQ(GetSourceDS(2, *p), (std::vector<int>{2}));
}

TEST(ModelDependencies, ASourceListsADependentExactlyWhenTheDependentListsTheSource)
{
    // Random chains of models over a fixed seed: models only use models with
    // smaller numbers, as a real project's do.
    std::mt19937 rng(12345);
    // The standard fixes the output of mt19937, and taking it modulo 4 avoids the library's
    // distributions, whose results may differ between platforms. A failing round can thus be
    // repeated anywhere.
    for (int round = 0; round < 20; ++round) {
        auto p = ModelTestProject::Make();
        const int n = 8;
        for (int m = 1; m <= n; ++m) {
            std::vector<int> sources;
            // A smaller number becomes a source about one time in four: model 1 has none, model 8
            // up to seven. Looking only at s < m also keeps cycles out, which would make the walks
            // throw.
            for (int s = 1; s < m; ++s)
                if (rng() % 4 == 0)
                    sources.push_back(s);
            Model(p, m, sources);
        }
        for (int a = 1; a <= n; ++a) {
            std::set<int> dependents;
            GetModelDependencies(*p, a, dependents, false);
            for (int b = 1; b <= n; ++b) {
                std::set<int> sources;
                GetReverseModelDependencies(*p, b, sources);
                // A set's count is 0 or 1, so equality means that both walks agree on the pair.
                // For a == b both must be 0.
                EXPECT_EQ(dependents.count(b), sources.count(a)) << "round " << round << ": " << a << ", " << b;
            }
        }
    }
}

TEST(ModelDependencies, CyclesOfADamagedProjectAreErrors)
{
    auto p = ModelTestProject::Make();
    // The circle is 1 uses 3, 3 uses 2 and 2 uses 1, so a walk from any of them comes back to its
    // start.
    Model(p, 1, {3});
    Model(p, 2, {1});
    Model(p, 3, {2});
    std::set<int> models;
    try {
        GetReverseModelDependencies(*p, 1, models);
        // Reached only if nothing was thrown. The try block is used in place of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE() << "the walk ended";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), kCycle);
    }
    models.clear();
    EXPECT_THROW(GetModelDependencies(*p, 1, models, false), NCError);
    EXPECT_THROW(GetDependentModelsAndDatasets(*p, -1, 2, nullptr), NCError);
    // No dataset is involved here; the circle among the source models is enough for the error.
    EXPECT_THROW(GetRawDatasetDependencies(*p, 3), NCError);

    // A model that names itself is no cycle: it is never its own dependent.
    auto q = ModelTestProject::Make();
    Model(q, 1, {1});
    models.clear();
    GetReverseModelDependencies(*q, 1, models);
    EXPECT_TRUE(models.empty());
}

TEST(ModelDependencies, MissingDescriptorsAndFilteredDatasets)
{
    auto p = ModelTestProject::Make();
    // Model 9 is named as a source but never added.
    Model(p, 2, {9});
    std::set<int> models;
    try {
        // The starting model itself has no descriptor, which is an error, unlike the missing
        // source 9 further down.
        GetReverseModelDependencies(*p, 5, models);
        ADD_FAILURE() << "a missing model was walked";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "A model in the project is no longer valid.");
    }
    // A source without a descriptor is skipped only by the walks that may skip.
    GetReverseModelDependencies(*p, 2, models);
    EXPECT_TRUE(models.empty());

    // A filtered dataset stands for its filter's raw sources; without a
    // stored filter it has none and derives from nothing.
    AddSummary(p, 3, "Filtered", NCDataContainerBase::eSpectral, 1234);
    AddSummary(p, 4, "Filtered again", NCDataContainerBase::eSpectral, 99);
    AddSummary(p, 1, "Raw", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN);
    // No filter is stored under 1234 yet, so the dataset has no sources and, in the next check,
    // dataset 1 has no dependents.
    EXPECT_TRUE(GetSourceDS(3, *p).empty());
    EXPECT_TRUE(GetDependentModelsAndDatasets(*p, 1, 0, nullptr).empty());
    // Dataset 3 made from 1 by filter 1234, dataset 4 from 3 by filter 99.
    auto pFirst = SNVModel::Create(nullptr);
    pFirst->SetDatasetNumbers({1});
    auto pSecond = SNVModel::Create(nullptr);
    pSecond->SetDatasetNumbers({3, 1});
    // The key is the ID given as the last argument of AddSummary; it links the dataset to its
    // filter.
    p->mSpectralFilters[1234] = pFirst;
    p->mSpectralFilters[99] = pSecond;
    EXPECT_EQ(GetSourceDS(3, *p), std::vector<int>{1});
    // The filter names 3 and 1. Dataset 3 is itself filtered and resolves to 1, and the 1 named
    // directly is merged with it, so the result holds a single 1.
    EXPECT_EQ(GetSourceDS(4, *p), std::vector<int>{1});
    const DependList dependents = GetDependentModelsAndDatasets(*p, 1, 0, nullptr);
    EXPECT_NE(std::find(dependents.begin(), dependents.end(), Depend{3, 0}), dependents.end());
    EXPECT_NE(std::find(dependents.begin(), dependents.end(), Depend{4, 0}), dependents.end());
    // A damaged pair of filters naming each other is refused, not walked forever.
    pFirst->SetDatasetNumbers({4});
    // The project's map shares the object behind pFirst, so the new number takes effect at once: 3
    // now comes from 4, and 4 from 3.
    EXPECT_THROW(GetSourceDS(3, *p), NCError);
    // The answer for a dataset that is not filtered at all is -1, not 0.
    EXPECT_EQ(NumberOfOSCComponents(*p, 1), -1);
    // A filtered dataset whose filter has no OSC part has no OSC components.
    EXPECT_EQ(NumberOfOSCComponents(*p, 3), -1);
}

TEST(ModelDependencies, GivenVariablesSelectTheFilteredDatasetsWhoseFilterReadsThem)
{
    auto p = ModelTestProject::Make();
    AddSummary(p, 1, "Raw", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN);
    // Dataset 3 from 1 by a filter of variables 10 and 11; dataset 4 from 1
    // by a filter without a variable list; dataset 5 from 3 by a filter of
    // variable 99; model 7 on dataset 3, model 8 on dataset 5.
    AddSummary(p, 3, "Filtered", NCDataContainerBase::eSpectral, 1234);
    AddSummary(p, 4, "All variables", NCDataContainerBase::eSpectral, 77);
    AddSummary(p, 5, "Filtered again", NCDataContainerBase::eSpectral, 99);
    auto pOfTen = SNVModel::Create(nullptr);
    pOfTen->SetDatasetNumbers({1});
    // The IDs are deliberately out of order, as is the query {40, 11} below, so the comparison may
    // not rely on sorted lists.
    pOfTen->SetOriginalIDs(SpectralModel::IDVector{11, 10});
    auto pOfAll = SNVModel::Create(nullptr);
    pOfAll->SetDatasetNumbers({1});
    auto pOfOther = SNVModel::Create(nullptr);
    pOfOther->SetDatasetNumbers({3});
    pOfOther->SetOriginalIDs(SpectralModel::IDVector{99});
    p->mSpectralFilters[1234] = pOfTen;
    p->mSpectralFilters[99] = pOfOther;
    // Dataset 4 has the spectral type, yet its filter is kept in the time series map. The lookup
    // by ID must reach that map too, or dataset 4 would seem to derive from nothing.
    p->mTimeSeriesFilters[77] = pOfAll;
    Model(p, 7, {}, {3});
    Model(p, 8, {}, {5});

    const NCIntegralVector<unsigned int, 0u> other{12, 30};
    // Neither 12 nor 30 is read by the filter of dataset 3, so 3 drops out and takes 5, 7 and 8
    // with it. A filter without a variable list counts as reading everything, which keeps dataset
    // 4.
    EXPECT_EQ(GetDependentModelsAndDatasets(*p, 1, 0, &other), (DependList{{4, 0}}));
    // Sorted or not, one shared variable is enough; the filter of dataset 5
    // is not asked, as the variables concern the first level only.
    const NCIntegralVector<unsigned int, 0u> eleven{40, 11};
    // The shared variable 11 brings in dataset 3 and all that follows from it. The datasets come
    // before the models.
    EXPECT_EQ(GetDependentModelsAndDatasets(*p, 1, 0, &eleven), (DependList{{3, 0}, {4, 0}, {5, 0}, {0, 7}, {0, 8}}));
    // A null pointer means no restriction. The lists agree because 11 already selects both filters
    // that read dataset 1.
    EXPECT_EQ(GetDependentModelsAndDatasets(*p, 1, 0, nullptr), GetDependentModelsAndDatasets(*p, 1, 0, &eleven));
}

// ---- lookups -----------------------------------------------------------------------------------------

TEST(ModelLookup, ModelsOfAGroup)
{
    auto p = ModelTestProject::Make();
    auto add = [&](int n, unsigned int type, unsigned int group, int mother = 0, bool batch = false) {
        ModelInfo& info = p->AddModel(n, type);
        info.muWorksetID = group;
        info.miMotherModel = mother;
        info.mbIsBatchModel = batch;
    };
    add(1, 2, 10);
    // Model 6 is added before 4 and 5, so the ascending results below do not simply repeat the
    // order of adding.
    add(6, 0x401, 20, -3);
    add(4, 0x401, 20, -3);
    add(5, 0x502, 20);
    add(7, 0x402, 30, 0, true);
    add(8, 0x402, 30, 0, true);
    add(9, 0x402, 30);

    // The flag decides whether the model asked about is listed too. Model 1 is alone in group 10,
    // so the result is either empty or just itself.
    EXPECT_TRUE(Numbers(FindMatchingModels(*p, 1, false, AllGroupModels)).empty());
    EXPECT_EQ(Numbers(FindMatchingModels(*p, 1, true, AllGroupModels)), std::vector<int>{1});
    EXPECT_EQ(Numbers(FindMatchingModels(*p, 6, true, AllGroupModels)), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(Numbers(FindMatchingModels(*p, 6, false, ClassModels)), (std::vector<int>{4}));
    // -DA is not a class model.
    EXPECT_EQ(Numbers(FindMatchingModels(*p, 5, true, ClassModelsToo)), std::vector<int>{5});
    // Model 9 shares group 30 but is not a batch model, so only 8 is left beside 7.
    EXPECT_EQ(Numbers(FindMatchingModels(*p, 7, false, BatchPhaseModels)), std::vector<int>{8});
    EXPECT_EQ(Numbers(FindMatchingModels(*p, 9, true, BatchPhaseModels)), std::vector<int>{9});
    // A mother number: the first model it mothers, always included.
    EXPECT_EQ(Numbers(FindMatchingModels(*p, -3, false, ClassModels)), (std::vector<int>{4, 6}));
    // No model has -8 as its mother, so there is nothing to start from, and the flag cannot add
    // anything.
    EXPECT_TRUE(Numbers(FindMatchingModels(*p, -8, true, AllGroupModels)).empty());

    // Every listed model must have its descriptor.
    p->mModelNumbers.push_back(11);
    try {
        FindMatchingModels(*p, 6, true, AllGroupModels);
        ADD_FAILURE() << "a listed model without descriptor was passed over";
    } catch (const PreconditionViolation& e) {
        // The text of the failed condition is compared, so the name of the checked expression is
        // part of what this test fixes.
        EXPECT_EQ(e.Condition(), "pModelInfo");
    }
    // Takes the broken entry out again so that the lookups below run on a project whose listed
    // models all have descriptors.
    p->mModelNumbers.pop_back();

    p->mModelInfos[8]->miClassNumber = 2;
    // The class number comes first, then a model that selects the group: 8 has class 2 and shares
    // group 30 with 7. The result is -1 if no model of the group has the class or, as with 99, the
    // model does not exist.
    EXPECT_EQ(FindMatchingBatchModel(*p, 2, 7), 8);
    EXPECT_EQ(FindMatchingBatchModel(*p, 3, 7), -1);
    EXPECT_EQ(FindMatchingBatchModel(*p, 2, 99), -1);
}

TEST(ModelLookup, SessionsComponentsLagsAndT2Order)
{
    auto p = ModelTestProject::Make();
    p->AddModel(1).miSessionNumber = 3;
    p->AddModel(2);
    p->AddModel(3).miSessionNumber = 3;
    EXPECT_EQ(Numbers(FindMatchingSessionModels(*p, 3)), (std::vector<int>{1, 3}));
    // The argument is a session number: model 2 exists, but no model has session 2.
    EXPECT_TRUE(Numbers(FindMatchingSessionModels(*p, 2)).empty());

    EXPECT_EQ(GetFirstLaggedModel(*p, 1), 0);
    p->mModelInfos[3]->mbHasLaggedXColumns = true;
    EXPECT_EQ(GetFirstLaggedModel(*p, 1), 3);
    p->mModelInfos[2]->mbHasLaggedXColumns = true;
    // The search starts at the given number and includes it: from 3 it finds 3, although 2 is
    // lagged as well, and from 1 it finds 2. With no lagged model the answer is 0.
    EXPECT_EQ(GetFirstLaggedModel(*p, 3), 3);
    EXPECT_EQ(GetFirstLaggedModel(*p, 1), 2);

    ModelInfo& fitted = *p->mModelInfos[1];
    fitted.SetIsModelFitted(true);
    // Being fitted is not enough; at least one component is needed.
    EXPECT_FALSE(ModelHasComponents(*p, 1));
    fitted.miNumPredictiveComponents = 1;
    EXPECT_TRUE(ModelHasComponents(*p, 1));
    EXPECT_FALSE(ModelHasComponents(*p, 0));
    ModelInfo& moca = p->AddModel(4, 32);
    moca.SetIsModelFitted(true);
    moca.miNumXOrthogonal = 2;
    // X-orthogonal components alone do not count for this model type, but adding one Y-orthogonal
    // component turns the answer to true.
    EXPECT_FALSE(ModelHasComponents(*p, 4));
    moca.miNumYOrthogonal = 1;
    EXPECT_TRUE(ModelHasComponents(*p, 4));

    // Predictive components count for a MOCA model too, joint ones or not.
    ModelInfo& unique = p->AddModel(5, 32);
    unique.SetIsModelFitted(true);
    unique.miNumPredictiveComponents = 2;
    unique.miNumXOrthogonal = 1;
    // Makes sure that the true expected next can only be due to the predictive components.
    ASSERT_EQ(unique.SizeJointComponents(), 0);
    EXPECT_TRUE(ModelHasComponents(*p, 5));

    int a = 5;
    int b = 2;
    SortT2Components(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 5);
    // A pair already in ascending order must stay as it is.
    SortT2Components(a, b);
    EXPECT_EQ(a, 2);
}

TEST(ModelLookup, TermsOfVariables)
{
    auto p = ModelTestProject::Make();
    auto model = p->AddStubModel(3);
    model->mXTerms.AppendTerm(StubModel::Term(101, 2.0));       // lagged
    model->mXTerms.AppendTerm(StubModel::Cross(101, 102));      // cross term
    model->mXTerms.AppendTerm(StubModel::Term(103, 0.0, true)); // qualitative
    model->mXTerms.AppendTerm(StubModel::Term(102));
    model->mYTerms.AppendTerm(StubModel::Term(104));

    // Variable 101 occurs only in a lagged term and in a cross term, and neither is the variable's
    // own plain term.
    EXPECT_EQ(GetModelIndexFromVariableID(*p, 3, 101, true), -1);
    EXPECT_EQ(GetModelIndexFromVariableID(*p, 3, 103, false), -1);
    EXPECT_EQ(GetModelIndexFromVariableID(*p, 3, 103, true), 3);
    // Positions count from 1 over all X terms, including the skipped ones: 102 stands alone in the
    // fourth term, and the cross term in second place is passed over.
    EXPECT_EQ(GetModelIndexFromVariableID(*p, 3, 102, false), 4);
    EXPECT_EQ(GetModelIndexFromVariableID(*p, 8, 102, false), -1);

    NCIntegralVector<unsigned int, 0u> plain;
    // With the flag false the lagged 101 and the qualitative 103 are both left out, as is the
    // cross term.
    GetColumnTermVarIDs(model->mXTerms, false, plain);
    EXPECT_EQ(std::vector<unsigned int>(plain.begin(), plain.end()), std::vector<unsigned int>{102});
    const auto all = GetModelVarIDs(*p, 3, true);
    // X terms come first, then Y. 102 follows 103, so it is taken from its own term in fourth
    // place and not from the earlier cross term.
    EXPECT_EQ(std::vector<unsigned int>(all.begin(), all.end()), (std::vector<unsigned int>{101, 103, 102, 104}));
    EXPECT_EQ(GetModelVarIDs(*p, 8, true).Size(), 0);
}

TEST(ModelLookup, SharedObservations)
{
    auto p = ModelTestProject::Make();
    const ObservationInfoVector obs = p->AddNumberedObservations(60);
    // The vector is indexed from 1, so ids(41, 60) ends on the last of the 60 observations, and
    // both ends of the range are included.
    auto ids = [&](int first, int last) {
        NCIntegralVector<unsigned int, 0u> v;
        for (int i = first; i <= last; ++i)
            v.InsertValues(v.Size() + 1, 1, obs[i]->GetUniqueID());
        return v;
    };
    // A shares its rows 21..30 with the first rows of B, and nothing else.
    AddSummary(p, 1, "A", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN, ids(1, 30));
    NCIntegralVector<unsigned int, 0u> b = ids(21, 30);
    b.Concat(ids(41, 60));
    AddSummary(p, 2, "B", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN, b);

    EXPECT_FALSE(ObservationMatcher::HaveMatchingObservations(*p, 0, 2, 1));
    // Exactly 10 observations are shared, so 10 is the highest minimum that succeeds and 11 the
    // lowest that fails, whichever dataset is named first.
    EXPECT_TRUE(ObservationMatcher::HaveMatchingObservations(*p, 1, 2, 10));
    EXPECT_TRUE(ObservationMatcher::HaveMatchingObservations(*p, 2, 1, 10));
    EXPECT_FALSE(ObservationMatcher::HaveMatchingObservations(*p, 1, 2, 11));

    ObservationMatcher matcher(*p);
    matcher.AddDataset(1);
    EXPECT_TRUE(matcher.HaveMatchingObservations(2, 10));
    EXPECT_FALSE(matcher.HaveMatchingObservations(2, 11));
    // A last index of -1 means up to the end. Of 25 to 60 only 25 to 30 are in dataset 1, which
    // gives 6.
    EXPECT_EQ(matcher.GetMatchingObservations(obs, 25, -1, 100), 6);
    // All 30 would match, but counting stops at the limit of 4.
    EXPECT_EQ(matcher.GetMatchingObservations(obs, 1, 30, 4), 4);
    // A range whose end lies before its start is empty.
    EXPECT_EQ(matcher.GetMatchingObservations(obs, 5, 4, 1), 0);

    auto model = p->AddStubModel(4);
    model->mObservations = ObservationInfoVector({obs[29], obs[30], obs[31]});
    // Of the model's observations 29, 30 and 31, the first two are in dataset 1, so a minimum of 2
    // is met and 3 is not.
    EXPECT_TRUE(matcher.ModelHasMatchingObservations(4, 2));
    EXPECT_FALSE(matcher.ModelHasMatchingObservations(4, 3));
    ObservationMatcher byModel(*p);
    byModel.AddModel(4);
    EXPECT_EQ(byModel.GetMatchingObservations(obs, 1, -1, 100), 3);
}
} // namespace kr_test_ModelUtilitiesTest
