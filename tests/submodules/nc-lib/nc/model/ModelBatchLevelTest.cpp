/*
 * Runs the batch-level queries of ModelUtilities, and some questions put to ModelInfo directly,
 * against small projects built in memory. The fixture makes one batch project anew for each of its
 * tests: raw data feeds two phase models, these feed a batch-level dataset, and that feeds a
 * batch-level model. Such links are plain numbers held in the model descriptors and dataset
 * summaries, so a test changes a number and asks again. Because the changes stay until the test
 * ends, the steps within a test depend on their order. Failures are told apart by kind: a broken
 * precondition is recognised by its condition text, an NCError by its invariant text.
 */
#include <gtest/gtest.h>

#include "ModelTestProject.h"
#include "StreamEdit.h"
#include <algorithm>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelUtilities.h"
#include "nc/spectral/SNVModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSOptions.h"
#include "nc/workset/WSSpec.h"
#include "submodules/nc-lib/nc/workset/WorksetTestProject.h"
#include "utl/Precondition.h"

namespace kr_test_ModelBatchLevelTest
{

using namespace ModelUtilities;

namespace
{
// Copies into a std::vector, so that a result can be compared with a plain list of expected
// numbers.
std::vector<int> Numbers(const NCIntegralVector<int, -99>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// The condition of the invariant a call breaks; empty when it breaks none.
template <class Call>
std::string BrokenInvariant(Call call)
{
    // Only PreconditionViolation is turned into text. Another kind of exception leaves the helper
    // and fails the test that called it, so an NCError cannot pass for a broken invariant.
    try {
        call();
    } catch (const PreconditionViolation& e) {
        return e.Condition();
    }
    return {};
}

// A batch project: observations with a batch series, two phase models (2 and
// 3, group 50) that made batch-level dataset 10, a batch-level model 6 on
// that dataset, and a plain model 9.
struct BatchProject : ::testing::Test
{
    BatchProject()
    {
        // The batch name is the second identifier of an observation, after its own name, which is
        // why the raw batch ID is 2 and "A" stands second in the observation added below.
        auto& obs = p->GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        p->AddObservation({"o1", "A"});
        vars = p->AddNumberedVariables(3);
        // The number after the type ties a dataset to what made it. Dataset 10 carries 50, the
        // workset ID given to both phase models below; dataset 1 has no maker.
        AddSummary(p, 1, "Batch data", NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN, {}, vars);
        AddSummary(p, 10, "Batch level", NCDataContainerBase::eBatchLevel, 50, {}, vars);
        // The class number picks the phase name, counted from 1: model 2 gets class 1, "P1", and
        // model 3 gets class 2, "P2". The two batch-level paths differ only in case, which the
        // test of the project paths relies on.
        for (int n : {2, 3}) {
            ModelInfo& phase = p->AddModel(n, 0x402);
            phase.mbIsBatchModel = true;
            phase.muWorksetID = 50;
            phase.miClassNumber = n - 1;
            phase.mClassNames = {"P1", "P2"};
            phase.mDatasets = {1};
            phase.mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{10u};
            phase.mBatchLevelNames = NCStringVector(std::vector<std::string>{n == 2 ? "/x/bl.dkp" : "/X/BL.dkp"});
        }
        // Model 6 is fitted on dataset 10 under a workset ID of its own, 60, so it does not fall
        // into the group 50 of the phase models. Its data container has to be dataset 10's as
        // well.
        ModelInfo& level = p->AddModel(6, 2);
        level.mDatasets = {10};
        level.muWorksetID = 60;
        p->mDataContainers[6] = p->GetDataSetInfo(10);
        p->AddModel(9, 0x101).muWorksetID = 90;
    }

    // Initialised here because the constructor body already uses the project; member initialisers
    // run before that body.
    std::shared_ptr<ModelTestProject> p = ModelTestProject::Make();
    // The numbers of the three raw variables, read by positions that start at 1.
    NCIntegralVector<unsigned int, 0u> vars;
};
} // namespace

TEST_F(BatchProject, SourcesOfBatchLevelDatasetsAndModels)
{
    EXPECT_TRUE(p->mModelInfos[6]->IsBatchLevelModel(*p));
    EXPECT_FALSE(p->mModelInfos[2]->IsBatchLevelModel(*p));
    EXPECT_EQ(GetBatchLevelSourceDS(*p, 6), 10);
    // Both a model that is not batch-level (2) and a number without a model (44) give -1 instead
    // of an error.
    EXPECT_EQ(GetBatchLevelSourceDS(*p, 2), -1);
    EXPECT_EQ(GetBatchLevelSourceDS(*p, 44), -1);
    EXPECT_EQ(GetBatchLevelSourceDatasets(*p, 6), std::vector<int>{10});
    // Every dataset walked has its summary: the first batch-level one ends
    // the single lookup before a dataset the project no longer has.
    ModelInfo& damaged = p->AddModel(14, 2);
    damaged.mDatasets = {10, 77};
    EXPECT_EQ(GetBatchLevelSourceDS(*p, 14), 10);
    // The list form goes on past dataset 10 and so reaches 77, which has no summary; the single
    // lookup above had already stopped at 10.
    EXPECT_EQ(BrokenInvariant([&] { GetBatchLevelSourceDatasets(*p, 14); }), "pDataSetInfo.get()");
    // With 77 in front, the single lookup meets the dataset without a summary before it can stop
    // at 10.
    damaged.mDatasets = {77, 10};
    EXPECT_EQ(BrokenInvariant([&] { GetBatchLevelSourceDS(*p, 14); }), "pDataSetInfo.get()");
    // A model without a batch group has no primary batch-level datasets.
    EXPECT_EQ(BrokenInvariant([&] { GetPrinmaryBatchLevelDatasets(*p, 44); }),
              "!\"There should have been one or more models.\"");

    // The last argument is the number of models expected. 2 agrees with what is found, while 0 and
    // -1 ask for no check; 3 below disagrees with the two models found and raises an NCError.
    EXPECT_EQ(Numbers(GetBatchLevelSourceModels(*p, 10u, 2)), (std::vector<int>{2, 3}));
    EXPECT_EQ(Numbers(GetBatchLevelSourceModels(*p, 10u, 0)), (std::vector<int>{2, 3}));
    EXPECT_EQ(Numbers(GetBatchLevelSourceModels(*p, 10u, -1)), (std::vector<int>{2, 3}));
    try {
        GetBatchLevelSourceModels(*p, 10u, 3);
        ADD_FAILURE() << "three models were expected";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "The batch level source models are no longer valid");
    }
    // Given a model number instead of a dataset number, the search goes from model 6 to its
    // dataset 10 and then to the same phase models.
    EXPECT_EQ(Numbers(GetBatchLevelSourceModels(*p, 6)), (std::vector<int>{2, 3}));

    // Without a phase name the first source model is taken. "P2" is matched through the class
    // number: model 3 has class 2, and the second class name is "P2".
    EXPECT_EQ(GetBatchLevelSourceModel(*p, 10u, nullptr), 2);
    EXPECT_EQ(GetBatchLevelSourceModel(*p, 10u, "P2"), 3);
    try {
        GetBatchLevelSourceModel(*p, 10u, "P9");
        ADD_FAILURE() << "a phase without a model was found";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "The source model of the batch level project is no longer valid.");
    }

    EXPECT_EQ(Numbers(GetBatchLevelModels(*p, 3)), std::vector<int>{6});
    // The whole group is found from either end, from the batch-level model 6 or from the phase
    // model 3. Model 9 belongs to no batch group and stands alone.
    EXPECT_EQ(Numbers(GetAllModelsInBM(*p, 6)), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(Numbers(GetAllModelsInBM(*p, 3)), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(Numbers(GetAllModelsInBM(*p, 9)), std::vector<int>{9});

    // A batch-level model of a batch-level model climbs through its source.
    ModelInfo& top = p->AddModel(12, 2);
    // Model 12 names model 6 as its source, and 6 leads to the phase models by way of dataset 10.
    // The answer is the group found there; 12 itself is not in it.
    top.mSourceModels = NCIntegralVector<int, -99>{6};
    EXPECT_EQ(Numbers(GetAllModelsInBM(*p, 12)), (std::vector<int>{2, 3, 6}));
    // The climb ends at the phase model a batch-level model leads to: the
    // sources of that phase model are not followed.
    p->mModelInfos[2]->mSourceModels = NCIntegralVector<int, -99>{9};
    EXPECT_EQ(Numbers(GetAllModelsInBM(*p, 6)), (std::vector<int>{2, 3, 6}));
    // This closes a ring 12, 6, 2, 12. It does no harm, because the climb stops at phase model 2
    // before reading its sources.
    p->mModelInfos[2]->mSourceModels = NCIntegralVector<int, -99>{12};
    EXPECT_EQ(Numbers(GetAllModelsInBM(*p, 12)), (std::vector<int>{2, 3, 6}));
    // Sources that lead in a circle are a damaged project.
    ModelInfo& circle = p->AddModel(13, 2);
    circle.mSourceModels = NCIntegralVector<int, -99>{12};
    // Now 12 and 13 name each other with no phase model between them to end the climb, so the
    // search has to notice the repeat itself and raise an error instead of running on.
    p->mModelInfos[12]->mSourceModels = NCIntegralVector<int, -99>{13};
    EXPECT_THROW(GetAllModelsInBM(*p, 12), NCError);
}

TEST_F(BatchProject, AFilteredBatchLevelDatasetIsFedByTheModelsBehindItsFilter)
{
    // Dataset 11 made from batch-level dataset 10 by filter 77.
    AddSummary(p, 11, "Filtered batch level", NCDataContainerBase::eSpectral | NCDataContainerBase::eBatchLevel, 77, {},
               vars);
    // Nothing carries the number 77 yet, neither a workset nor a filter, so the dataset has no
    // source models. The expected count of 0 keeps the empty answer from being an error.
    EXPECT_TRUE(Numbers(GetBatchLevelSourceModels(*p, 11u, 0)).empty());
    auto pFilter = SNVModel::Create(nullptr);
    pFilter->SetDatasetNumbers({10});
    p->mSpectralFilters[77] = pFilter;
    // Once the filter is registered, the search goes from dataset 11 through filter 77 to dataset
    // 10, and from its number 50 to models 2 and 3.
    EXPECT_EQ(Numbers(GetBatchLevelSourceModels(*p, 11u, 2)), (std::vector<int>{2, 3}));
    // A filter that names its own dataset is not followed into itself.
    pFilter->SetDatasetNumbers({11, 10});
    // The filter's own dataset 11 now comes first in its list. It is passed over, and the search
    // still goes on to dataset 10 behind it.
    EXPECT_EQ(Numbers(GetBatchLevelSourceModels(*p, 11u, 0)), (std::vector<int>{2, 3}));
}

TEST_F(BatchProject, ProjectPathsAreListedOnceWithoutRegardToCase)
{
    // Dataset numbers and paths are parallel lists: 10 belongs to "/X/BL.dkp" and 11 to
    // "/y/other.dkp".
    p->mModelInfos[3]->mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{10u, 11u};
    p->mModelInfos[3]->mBatchLevelNames = NCStringVector(std::vector<std::string>{"/X/BL.dkp", "/y/other.dkp"});
    NCIntegralVector<unsigned int, 0u> datasets;
    NCIntegralVector<int, -99> models;
    const auto pPaths = GetBatchLevelProjectPaths(*p, &datasets, &models);
    ASSERT_TRUE(pPaths);
    ASSERT_EQ(pPaths->Size(), 2);
    // Model 2 is read first, so its spelling is the one kept; "/X/BL.dkp" of model 3 counts as the
    // same path and adds no entry.
    EXPECT_EQ((*pPaths)[1], "/x/bl.dkp");
    EXPECT_EQ((*pPaths)[2], "/y/other.dkp");
    EXPECT_EQ(std::vector<unsigned int>(datasets.begin(), datasets.end()), (std::vector<unsigned int>{10u, 11u}));
    EXPECT_EQ(Numbers(models), (std::vector<int>{2, 3}));

    // A path alone does not make a batch project: this model has one but was given neither the
    // batch flag nor a batch-level dataset, and the result is null, not an empty list.
    auto plain = ModelTestProject::Make();
    plain->AddModel(1).mBatchLevelNames = NCStringVector(std::vector<std::string>{"/z.dkp"});
    EXPECT_FALSE(GetBatchLevelProjectPaths(*plain, nullptr, nullptr));
}

TEST_F(BatchProject, SourcesOfBatchLevelVariables)
{
    // The origin is the number of the model a variable came from, and the context is the ID of the
    // variable it was derived from; -1 stands for none.
    auto add = [&](unsigned int id, VariableInfo::EVariableType type, int origin, int context) {
        p->mVariables.AddVariable(
            std::make_unique<QuantitativeVariableInfo>('x' + std::to_string(id), id, "", origin, context, type),
            nullptr);
    };
    add(201, VariableInfo::OBSERVATION_LEVEL_SCORES, 2, -1);
    add(202, VariableInfo::PHASE_ITERATION_VARIABLE, -1, 201);
    add(203, VariableInfo::SUMMARY_AVG, -1, 101);
    add(204, VariableInfo::PHASE_ITERATION_VARIABLE, -1, 203);
    add(205, VariableInfo::PHASE_ITERATION_VARIABLE, -1, 102);

    struct Case
    {
        unsigned int uVariable;
        std::set<int> models;
        std::set<unsigned int> sources;
    };
    // Phase iterations are followed through their context: 204 leads to the summary 203, and that
    // to raw variable 101. 205 leads straight to a raw variable and ends with nothing.
    const Case cases[] = {
        {201, {2}, {}},   // scores of a batch evolution model
        {202, {2}, {}},   // a phase iteration of such scores
        {203, {}, {101}}, // a summary of a raw variable
        {204, {}, {101}}, // a phase iteration of a summary
        {205, {}, {}},    // a phase iteration of a plain variable adds nothing
        {102, {}, {102}}, // a plain variable stands for itself
    };
    for (const Case& c : cases) {
        // Fresh sets for each case, so that sources found for one variable cannot hide or spoil
        // the result of the next.
        std::set<int> models;
        std::set<unsigned int> sources;
        AddBatchLevelSourceVariables(p->mVariables, c.uVariable, models, sources);
        EXPECT_EQ(models, c.models) << c.uVariable;
        EXPECT_EQ(sources, c.sources) << c.uVariable;
    }
    std::set<int> models;
    std::set<unsigned int> sources;
    // A variable ID the project does not know breaks an invariant; it is not skipped as a variable
    // without sources.
    EXPECT_EQ(BrokenInvariant([&] { AddBatchLevelSourceVariables(p->mVariables, 999, models, sources); }), "pVarInfo");
}

TEST_F(BatchProject, PhaseNamesAndMaturityVariables)
{
    EXPECT_EQ(GetPhaseName(*p, 3), "P2");
    // Class 0 stands for no phase, so the name of the model itself is given in place of a class
    // name.
    p->mModelInfos[2]->miClassNumber = 0;
    p->mModelInfos[2]->mstrName = "Whole batch";
    EXPECT_EQ(GetPhaseName(*p, 2), "Whole batch");
    // A number without a model gives an empty name, whereas model 9, which exists but is no batch
    // model, breaks a precondition.
    EXPECT_EQ(GetPhaseName(*p, 77), "");
    EXPECT_THROW(GetPhaseName(*p, 9), PreconditionViolation);

    for (int bad : {0, 11}) {
        try {
            GetDatasetPhaseInfo(*p, bad, 1);
            ADD_FAILURE() << bad;
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), "Illegal index for dataset.");
        }
    }
    // Without phases the phase number is not checked; the first Y variable is
    // the maturity.
    try {
        GetDatasetPhaseInfo(*p, 10, 7);
        ADD_FAILURE() << "a dataset without Y variables gave a maturity";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "No Y-variable available.");
    }
    // The lookup hands out a const pointer, so the cast is needed to turn the project's own
    // variable into a Y variable. Dataset 10 refers to its variables by ID and thus shows the
    // change.
    const_cast<VariableInfo*>(p->mVariables.GetVariableInfo(vars[2]))->SetBlock(VariableInfo::Y_BLOCK);
    // The result holds the variable's ID, its position in the dataset counted from 1, and the
    // phase name, which is empty for a dataset without phases even though phase 7 was asked for.
    const auto [uVariable, iIndex, strPhase] = GetDatasetPhaseInfo(*p, 10, 7);
    EXPECT_EQ(uVariable, vars[2]);
    EXPECT_EQ(iIndex, 2);
    EXPECT_EQ(strPhase, "");
}

// A number within the project's datasets that names no dataset summary is
// refused as a number beyond them is. On a dataset with phases, phase 0 and
// a number beyond its phases are illegal phase numbers.
TEST_F(BatchProject, DatasetNumbersWithoutSummaryAndIllegalPhases)
{
    auto& obs = p->GetObservations();
    // AddSecondaryID returns the position of the new identifier, and that position is what marks
    // it as the phase. The rows below therefore list name, batch and phase in this order.
    obs.SetRawPhaseID(obs.AddSecondaryID("$PhaseID"));
    ObservationInfoVector rows;
    for (const auto& [strBatch, strPhase] :
         std::vector<std::pair<std::string, std::string>>{{"A", "P1"}, {"A", "P2"}, {"B", "P1"}, {"B", "P2"}})
        rows.push_back(p->AddObservation({'r' + std::to_string(rows.Size() + 1), strBatch, strPhase}));
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(obs, rows);
    const auto pPhases = BatchUtilities::CreatePhaseInfoVector(obs, rows);
    ASSERT_EQ(pPhases->size(), 2u);
    NCDataMatrix<float> values(4, 3, 1.0f);
    // The dataset gets a pointer to this copy, so that creating it cannot alter the fixture's own
    // list.
    auto ids = vars;
    const auto pPhased =
        NCDataSet::Create(std::static_pointer_cast<DatasetProjectServices>(p), "Phased", 11, &values,
                          ObservationInfoVector(rows), &ids, {1}, {1}, nullptr, pBatches.get(), pPhases.get());
    p->AddDataSetInfo(11, std::make_shared<NCDataSetInfo>(pPhased));
    // Makes sure that 11 is the highest dataset number, so that 2, 5 and 9 below really are gaps
    // inside the range and not numbers beyond it.
    ASSERT_EQ(p->GetDataSetNumber(p->GetNumDataSets()), 11);

    for (int missing : {2, 5, 9}) {
        try {
            GetDatasetPhaseInfo(*p, missing, 1);
            ADD_FAILURE() << missing;
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), "Illegal index for dataset.") << missing;
        }
    }
    // The legal phases are 1 and 2, so these values test just below the range, a negative number
    // and just above it.
    for (int phase : {0, -1, 3}) {
        try {
            GetDatasetPhaseInfo(*p, 11, phase);
            ADD_FAILURE() << phase;
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), "Illegal phase number.") << phase;
        }
    }
    // A phase of the dataset: its name, the maturity the dataset's first Y
    // variable.
    const_cast<VariableInfo*>(p->mVariables.GetVariableInfo(vars[3]))->SetBlock(VariableInfo::Y_BLOCK);
    const auto [uVariable, iIndex, strPhase] = GetDatasetPhaseInfo(*p, 11, 2);
    EXPECT_EQ(uVariable, vars[3]);
    EXPECT_EQ(iIndex, 3);
    // Phase numbers start at 1 but the phase vector at 0, so phase 2 is element 1.
    EXPECT_EQ(strPhase, (*pPhases)[1]->GetName());
}

// ---- descriptor questions ------------------------------------------------------------------------

TEST(ModelInfoQuestions, BatchLevelListsAndO2PLSR2)
{
    ModelInfo info;
    info.mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{4u, 9u, 4u};
    info.mBatchLevelNames = NCStringVector(std::vector<std::string>{"a", "b", "c"});
    // Only the first entry with the number goes, together with the name at the same place: {4, 9,
    // 4} becomes {9, 4}, and "b" moves to the front. The later 4 stays.
    info.DeleteBatchLevel(4);
    EXPECT_EQ(std::vector<unsigned int>(info.mBatchLevelDatasets.begin(), info.mBatchLevelDatasets.end()),
              (std::vector<unsigned int>{9u, 4u}));
    EXPECT_EQ(info.mBatchLevelNames[1], "b");
    // A number that is not in the list leaves it as it was.
    info.DeleteBatchLevel(7);
    EXPECT_EQ(info.mBatchLevelDatasets.Size(), 2);

    info.meModelType = 8;
    info.mSSX = NCDataVector<float>(1, 200.0f);
    info.mSSY = NCDataVector<float>(1, 50.0f);
    // The predictive sums are what remains after each component, so a component explains the drop
    // from the one before, over the total. For Y that is (50 - 20) / 50 = 0.6 and then (20 - 10) /
    // 50 = 0.2.
    info.mSSYPredictive = NCDataVector<float>(2, 20.0f);
    info.mSSYPredictive(2, 10.0f);
    info.mSSXPredictive = NCDataVector<float>(1, -99.0f);
    EXPECT_FLOAT_EQ(info.GetO2PLSR2(ModelInfo::R2YPredictive, 1), (50.0f - 20.0f) / 50.0f);
    EXPECT_FLOAT_EQ(info.GetO2PLSR2(ModelInfo::R2YPredictive, 2), (20.0f - 10.0f) / 50.0f);
    // Components outside the stored ones, here 3 and 0, give the missing value -99, and so does a
    // stored sum that is itself missing, as for X below.
    EXPECT_EQ(info.GetO2PLSR2(ModelInfo::R2YPredictive, 3), -99.0f);
    EXPECT_EQ(info.GetO2PLSR2(ModelInfo::R2YPredictive, 0), -99.0f);
    EXPECT_EQ(info.GetO2PLSR2(ModelInfo::R2XPredictive, 1), -99.0f);
    // The question is only allowed for some model types; type 2 breaks the precondition instead of
    // giving a missing value.
    info.meModelType = 2;
    EXPECT_THROW(info.GetO2PLSR2(ModelInfo::R2YPredictive, 1), PreconditionViolation);
}

// An R2 fraction of a total sum of squares of 0 has no value: missing, for
// every kind and component, never a division by zero.
TEST(ModelInfoQuestions, O2PLSR2OfAZeroTotalSumOfSquaresIsMissing)
{
    ModelInfo info;
    info.meModelType = 8;
    info.mSSX = NCDataVector<float>(1, 0.0f);
    info.mSSY = NCDataVector<float>(1, 0.0f);
    // The second entry of -1 makes the drop for component 2 equal to 0 - (-1) = 1. Thus both 0 / 0
    // and 1 / 0 would come up if the zero total were not caught first.
    for (NCDataVector<float>* pSS : {&info.mSSXPredictive, &info.mSSYPredictive, &info.mSSYPredictiveModel,
                                     &info.mSSXXSideOrthogonal, &info.mSSYYSideOrthogonal, &info.mSSYXSideOrthogonal}) {
        *pSS = NCDataVector<float>(2, 0.0f);
        (*pSS)(2, -1.0f);
    }
    for (const auto eType :
         {ModelInfo::R2XPredictive, ModelInfo::R2YPredictive, ModelInfo::R2YPredictiveModel,
          ModelInfo::R2XXSideOrthogonal, ModelInfo::R2YYSideOrthogonal, ModelInfo::R2YXSideOrthogonal})
        for (int a : {1, 2})
            EXPECT_EQ(info.GetO2PLSR2(eType, a), -99.0f) << eType << " " << a;
    // A total of its own gives the fraction again.
    info.mSSY(1, 4.0f);
    // With a total of 4 the same sums give (4 - 0) / 4 = 1 and (0 - (-1)) / 4 = 0.25.
    EXPECT_FLOAT_EQ(info.GetO2PLSR2(ModelInfo::R2YPredictive, 1), 1.0f);
    EXPECT_FLOAT_EQ(info.GetO2PLSR2(ModelInfo::R2YPredictive, 2), 0.25f);
}

TEST(ModelInfoQuestions, LagStepsOfPlainLags)
{
    ColumnTerms terms;
    terms.AppendTerm(StubModel::Term(101, 2.95));
    terms.AppendTerm(StubModel::Term(101, 1.0));
    terms.AppendTerm(StubModel::Term(102, -2.0));
    terms.AppendTerm(StubModel::Term(103));
    terms.AppendTerm(
        ColumnTerm(NCIntegralVector<unsigned int, 0u>{104u}, TermLagInfoVector{TermLagInfo(105u, 106u, 4.0)}, nullptr));
    std::map<unsigned int, ModelInfo::MinMaxLag> steps;
    // An entry from before the call must not survive it; the size of 2 checked below shows that
    // 999 is gone.
    steps[999] = {1, 1};
    ModelInfo::CalculateLagSteps(terms, steps);
    ASSERT_EQ(steps.size(), 2u);
    // The largest and smallest lag of a variable are kept as whole steps, both starting from 0.
    // Lags 2.95 and 1.0 of variable 101 give 3 and 0, and -2.0 of variable 102 gives 0 and -2. The
    // term without a lag and the one whose lag is described by other variables add no entry.
    EXPECT_EQ(steps[101], (ModelInfo::MinMaxLag{3, 0}));
    EXPECT_EQ(steps[102], (ModelInfo::MinMaxLag{0, -2}));
}

TEST_F(BatchProject, SourcesOfVariationFollowTheCreationRecords)
{
    ModelInfo& level = *p->mModelInfos[6];
    // The model must count as fitted, or the answers below would be false whatever the creation
    // records say.
    level.miNumPredictiveComponents = 1;
    EXPECT_FALSE(HasVariablesForSourcesOfVariation(*p, 6)) << "no creation records";
    auto durations = std::make_shared<CreateBatchLevelInfo>();
    BatchLevelComponent duration;
    duration.meType = BatchLevelComponent::DURATION;
    durations->mvComponents = {duration};
    // Both phase models share one record that holds nothing but durations, and durations alone
    // offer no variables to trace back.
    p->mModelInfos[2]->mBatchLevelInfos = {durations};
    p->mModelInfos[3]->mBatchLevelInfos = {durations};
    EXPECT_FALSE(HasVariablesForSourcesOfVariation(*p, 6));
    for (auto eType : {BatchLevelComponent::SCORES, BatchLevelComponent::RAWDATA}) {
        // Extends a copy, because model 2 still points to the shared record. Only model 3 gets the
        // new component, which shows that one source model with scores or raw data is enough.
        auto recipe = std::make_shared<CreateBatchLevelInfo>(*durations);
        BatchLevelComponent c;
        c.meType = eType;
        recipe->mvComponents.push_back(c);
        p->mModelInfos[3]->mBatchLevelInfos = {recipe};
        EXPECT_TRUE(HasVariablesForSourcesOfVariation(*p, 6)) << eType;
    }
    EXPECT_FALSE(HasVariablesForSourcesOfVariation(*p, 2)) << "not a batch-level model";
    // The record with raw data is still in place, so only the missing components can make the
    // answer false.
    level.miNumPredictiveComponents = 0;
    EXPECT_FALSE(HasVariablesForSourcesOfVariation(*p, 6)) << "not fitted";
}

TEST_F(BatchProject, APhaseTrimmingVariableIsRequired)
{
    wstest::DataProject data({"A"}, wstest::Matrix(2, 1));
    NCWSOptions options;
    auto workset = WorksetSpec::Create(data.container, &options);
    TrimPhasSpecs byVariable(TrimPhasSpecs::TrimByVar, 0, 0, TrimPhasSpecs::Less, 5.0f, -99.0f, vars[3], 1);
    // This trim also names a variable, vars[2], but cuts by position and not by value, so that
    // variable must not become required.
    TrimPhasSpecs first(TrimPhasSpecs::TrimFirst, 2, 0, TrimPhasSpecs::Less, -99.0f, -99.0f, vars[2], 1);
    auto* pTrims = const_cast<TrimPhaseSpecsVector*>(workset->GetTrimPhaseSpecs());
    ASSERT_NE(pTrims, nullptr);
    pTrims->Add(&byVariable, 1);
    pTrims->Add(&first, 2);
    p->mWorksets[2] = workset;
    NCIntegralVector<unsigned int, 0u> required;
    LagList lags;
    ASSERT_TRUE(GetRequiredVariables(*p, 2, required, lags, false));
    EXPECT_EQ(std::vector<unsigned int>(required.begin(), required.end()), std::vector<unsigned int>{vars[3]})
        << "only the variable that trims by value";
    // A batch-level model's own workset is not consulted.
    p->mWorksets.erase(2);
    p->mWorksets[6] = workset;
    NCIntegralVector<unsigned int, 0u> levelVars;
    LagList levelLags;
    GetRequiredVariables(*p, 6, levelVars, levelLags, false);
    EXPECT_EQ(std::find(levelVars.begin(), levelVars.end(), vars[3]), levelVars.end());
}
} // namespace kr_test_ModelBatchLevelTest
