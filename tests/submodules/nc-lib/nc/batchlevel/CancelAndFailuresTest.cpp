// A user's cancel stops the making of a batch-level dataset (with phase
// iterations: of the phase being built) and the conversion of a release-12
// project at whichever check it comes to; phases that fail are told or, when
// all fail, make the creation fail; a recreated
// model whose workset cannot be saved is reported and the conversion goes on.
#include <gtest/gtest.h>

#include <locale>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ComponentStopProgress.h"
#include "Release12Project.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/Kaltra12DkpConverter.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "submodules/nc-lib/nc/spectral/QuietProgress.h"
#include "utl/Exception.h"

using namespace BatchLevelTest;

namespace
{
// A progress whose user asks to stop from the given cancel check on (0:
// never), or at that check only; counts the checks. It can also fail every
// value it is given with an error that gives no reason.
struct StopFrom : QuietProgress
{
    static inline int siChecks = 0;
    static inline int siStopFrom = 0;
    static inline bool sbOnlyThere = false;
    static inline bool sbFailSilently = false;
    bool IsBreakPressed() override
    {
        ++siChecks;
        return siStopFrom > 0 && (sbOnlyThere ? siChecks == siStopFrom : siChecks >= siStopFrom);
    }
    bool SetValue(float) override
    {
        if (sbFailSilently)
            throw Exception();
        return true;
    }
};

// The progress handle of one run, stopping from check iStopFrom on (or at
// that check only).
class StoppingProgress
{
public:
    explicit StoppingProgress(int iStopFrom, bool bOnlyThere = false, bool bFailSilently = false)
        : mPrevious(NCProgressFactory::SetFactory(
              [](const std::string&, float, float, bool, bool, bool,
                 const std::string&) -> NCProgressFactory::ProgressPtr { return std::make_unique<StopFrom>(); })),
          mProgress("", 0.0f, 1.0f, false, false, false, "")
    {
        StopFrom::siChecks = 0;
        StopFrom::siStopFrom = iStopFrom;
        StopFrom::sbOnlyThere = bOnlyThere;
        StopFrom::sbFailSilently = bFailSilently;
    }
    ~StoppingProgress() { NCProgressFactory::SetFactory(mPrevious); }
    NCProgress* Get() { return &mProgress; }
    static int Checks() { return StopFrom::siChecks; }

private:
    NCProgressFactory::FactoryFunction mPrevious;
    NCProgress mProgress;
};

// A progress that refuses to open a sub-range, or to close it, as the
// factory's handles of one run are told.
struct RefusingSubRanges : QuietProgress
{
    static inline bool sbRefusePush = false;
    static inline bool sbRefusePop = false;
    static inline int siPushes = 0;
    static inline int siPops = 0;
    bool PushSubRange(float, float, const std::string&) override
    {
        ++siPushes;
        return !sbRefusePush;
    }
    bool PopSubRange() override
    {
        ++siPops;
        return !sbRefusePop;
    }
};

// The progress handle of one run whose sub-ranges are refused as asked.
class SubRangeProgress
{
public:
    SubRangeProgress(bool bRefusePush, bool bRefusePop)
        : mPrevious(NCProgressFactory::SetFactory([](const std::string&, float, float, bool, bool, bool,
                                                     const std::string&) -> NCProgressFactory::ProgressPtr {
              return std::make_unique<RefusingSubRanges>();
          })),
          mProgress("", 0.0f, 1.0f, false, false, false, "")
    {
        RefusingSubRanges::sbRefusePush = bRefusePush;
        RefusingSubRanges::sbRefusePop = bRefusePop;
        RefusingSubRanges::siPushes = 0;
        RefusingSubRanges::siPops = 0;
    }
    ~SubRangeProgress() { NCProgressFactory::SetFactory(mPrevious); }
    NCProgress* Get() { return &mProgress; }

private:
    NCProgressFactory::FactoryFunction mPrevious;
    NCProgress mProgress;
};

// The recipe "Level" of both phase models with their records.
void FillRecipe(CreateBatchLevelComponents& recipe, const MilkProject& milk, const CreateBatchLevelInfo& rise,
                const CreateBatchLevelInfo& fall)
{
    EXPECT_TRUE(recipe.InitModels(milk.phaseModel.at("rise"), *milk.pProject));
    recipe.mCreateBatchLevelInfoVector = {rise, fall};
    recipe.mstrName = "Level";
}

// Phase iterations in the project: one dataset per phase.
void WithPhaseIterations(MilkProject& milk)
{
    NCObservations& obs = milk.pProject->GetObservations();
    obs.AddSecondaryID("$PhaseIterationID");
    obs.SetRawPhaseIterationID(obs.GetNumIDs());
}

CreateBatchLevelInfo Record(std::vector<BatchLevelComponent> components)
{
    CreateBatchLevelInfo record;
    record.mvComponents = std::move(components);
    return record;
}

// The info of the batch-level dataset "Level" of the batch durations (null
// when it was not made).
auto DurationLevelInfo(MilkProject& milk) -> decltype(milk.pProject->GetDataSetInfo(0))
{
    const auto pLevel = milk.BuildLevel("Level", Record({Kind(BatchLevelComponent::DURATION)}));
    if (!pLevel)
        return nullptr;
    return milk.pProject->GetDataSetInfo(pLevel->GetNumber());
}

// A build of the recipe "Level" of both phase models, with phase
// iterations in the project (one dataset per phase).
struct PerPhaseBuild
{
    PerPhaseBuild(const CreateBatchLevelInfo& rise, const CreateBatchLevelInfo& fall)
    {
        WithPhaseIterations(milk);
        nDatasets = milk.pProject->GetNumDataSets();
        FillRecipe(recipe, milk, rise, fall);
        pBuilder = std::make_unique<CreateBatchLevel>(*milk.pProject, recipe);
    }
    // The batch-level datasets the phase's model is linked to.
    int Links(const char* szPhase) const
    {
        return static_cast<int>(milk.pProject->GetModelInfo(milk.phaseModel.at(szPhase))->mBatchLevelInfos.size());
    }
    int Added() const { return milk.pProject->GetNumDataSets() - nDatasets; }

    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    int nDatasets = 0;
    CreateBatchLevelComponents recipe;
    std::unique_ptr<CreateBatchLevel> pBuilder;
};

std::vector<std::string> Names(const std::vector<std::shared_ptr<NCDataSet>>& datasets)
{
    std::vector<std::string> names;
    for (const auto& p : datasets)
        names.push_back(p->GetName());
    return names;
}
} // namespace

TEST(BatchLevelCancel, ACancelAtAnyCheckLeavesNoDatasetAndNoLink)
{
    const auto record = [](const MilkProject& milk) {
        return Record({Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                       Kind(BatchLevelComponent::RAWDATA, milk.uProtein), Kind(BatchLevelComponent::END_POINT)});
    };
    int nChecks = 0;
    {
        MilkProject milk;
        ProjectTest::ScriptedSink sink;
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, record(milk), record(milk));
        CreateBatchLevel builder(*milk.pProject, recipe);
        StoppingProgress progress(0);
        ASSERT_EQ(builder.Execute(progress.Get()).size(), 1u);
        nChecks = StoppingProgress::Checks();
    }
    ASSERT_GE(nChecks, 4);
    for (const int iStop : {1, 2, nChecks / 2, nChecks}) {
        SCOPED_TRACE(iStop);
        MilkProject milk;
        ProjectTest::ScriptedSink sink;
        const int nDatasets = milk.pProject->GetNumDataSets();
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, record(milk), record(milk));
        CreateBatchLevel builder(*milk.pProject, recipe);
        StoppingProgress progress(iStop);
        EXPECT_THROW(builder.Execute(progress.Get()), CancelException);
        EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
        for (const char* szPhase : {"rise", "fall"})
            EXPECT_TRUE(milk.pProject->GetModelInfo(milk.phaseModel.at(szPhase))->mBatchLevelInfos.empty()) << szPhase;
        EXPECT_EQ(sink.mInformed, std::vector<std::string>{});
    }
}

// A progress that refuses to open or to close the sub-range of a complement
// dataset cancels its creation before the dataset is made: no dataset and no
// link to it is left behind. With both answered the complement is made.
TEST(BatchLevelCancel, ARefusedSubRangeOfAComplementLeavesNoDatasetAndNoLink)
{
    struct Case
    {
        bool bRefusePush;
        bool bRefusePop;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "refuse push " << c.bRefusePush << ", refuse pop " << c.bRefusePop);
        MilkProject milk;
        ProjectTest::ScriptedSink sink;
        milk.AddUnusedCows();
        ASSERT_NE(DurationLevelInfo(milk), nullptr);
        const int iRise = milk.phaseModel.at("rise");
        CreateBatchLevelComponents recipe;
        ASSERT_TRUE(recipe.InitModels(iRise, *milk.pProject));
        const auto additional = recipe.GetAdditionalBatches(*milk.pProject);
        ASSERT_EQ(additional.size(), 1u);
        ASSERT_EQ(additional[0].second, (std::set<std::string>{"N1", "N2"}));
        const int nDatasets = milk.pProject->GetNumDataSets();
        const auto links = [&](const char* szPhase) {
            return milk.pProject->GetModelInfo(milk.phaseModel.at(szPhase))->mBatchLevelDatasets.Size();
        };
        const int nRiseLinks = links("rise"), nFallLinks = links("fall");
        SubRangeProgress progress(c.bRefusePush, c.bRefusePop);
        const bool bRefused = c.bRefusePush || c.bRefusePop;
        if (bRefused) {
            EXPECT_THROW(CreateBatchLevel::CreateAdditionalDatasets(additional, iRise, *milk.pProject, progress.Get()),
                         CancelException);
        } else {
            const auto made =
                CreateBatchLevel::CreateAdditionalDatasets(additional, iRise, *milk.pProject, progress.Get());
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0]->SizeObservations(), 2);
        }
        EXPECT_EQ(RefusingSubRanges::siPushes, 1);
        EXPECT_EQ(RefusingSubRanges::siPops, c.bRefusePush ? 0 : 1);
        const int nMade = bRefused ? 0 : 1;
        EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets + nMade);
        EXPECT_EQ(links("rise"), nRiseLinks + nMade);
        EXPECT_EQ(links("fall"), nFallLinks + nMade);
    }
}

// With phase iterations every phase gets a dataset of its own: a cancel at
// any check of one phase's build ends that build only, adds nothing to tell
// and the next phase is still built. When every phase was cancelled the
// creation makes nothing and says nothing.
TEST(BatchLevelCancel, ACancelInOnePhaseEndsOnlyThatPhase)
{
    const CreateBatchLevelInfo record =
        Record({Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::END_POINT)});
    // The checks of the rise phase's build alone, then of both phases.
    const auto checks = [&](const CreateBatchLevelInfo& fall) {
        PerPhaseBuild build(record, fall);
        StoppingProgress progress(0);
        EXPECT_EQ(build.pBuilder->Execute(progress.Get()).size(), fall.mvComponents.empty() ? 1u : 2u);
        return StoppingProgress::Checks();
    };
    const int nRise = checks(Record({}));
    const int nChecks = checks(record);
    ASSERT_GE(nRise, 2);
    ASSERT_GT(nChecks, nRise + 1);
    struct Case
    {
        int iStop;
        bool bOnlyThere;
    };
    std::vector<Case> cases;
    for (int iStop = 1; iStop <= nChecks; ++iStop) {
        if (iStop <= nRise)
            cases.push_back({iStop, true});
        cases.push_back({iStop, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.iStop << (c.bOnlyThere ? " only there" : " and on"));
        PerPhaseBuild build(record, record);
        StoppingProgress progress(c.iStop, c.bOnlyThere);
        std::vector<std::shared_ptr<NCDataSet>> made;
        try {
            made = build.pBuilder->Execute(progress.Get());
        } catch (const CancelException&) {
            ADD_FAILURE() << "a cancelled phase ended the whole creation";
            continue;
        }
        // The rise phase is cancelled when the cancel comes within its checks.
        const bool bRiseBuilt = c.iStop > nRise;
        const bool bFallBuilt = c.bOnlyThere;
        std::vector<std::string> expected;
        if (bFallBuilt)
            expected.push_back("Level:fall");
        if (bRiseBuilt)
            expected.push_back("Level:rise");
        EXPECT_EQ(Names(made), expected);
        EXPECT_EQ(build.Links("rise"), bRiseBuilt ? 1 : 0);
        EXPECT_EQ(build.Links("fall"), bFallBuilt ? 1 : 0);
        EXPECT_EQ(build.Added(), static_cast<int>(expected.size()));
        EXPECT_EQ(build.sink.mInformed, std::vector<std::string>{});
    }
}

// A handle that will not open a phase's sub-range does not stop the
// creation: every phase is built, and all are returned and linked.
TEST(BatchLevelCancel, ARefusedSubRangeOfAPhaseStillBuildsEveryPhase)
{
    const CreateBatchLevelInfo record =
        Record({Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::END_POINT)});
    for (const bool bRefusePop : {false, true}) {
        SCOPED_TRACE(bRefusePop ? "pop refused too" : "push refused");
        PerPhaseBuild build(record, record);
        SubRangeProgress progress(true, bRefusePop);
        std::vector<std::shared_ptr<NCDataSet>> made;
        try {
            made = build.pBuilder->Execute(progress.Get());
        } catch (const CancelException&) {
            ADD_FAILURE() << "a refused sub-range ended the whole creation";
        }
        EXPECT_EQ(Names(made), (std::vector<std::string>{"Level:fall", "Level:rise"}));
        EXPECT_EQ(RefusingSubRanges::siPushes, 2);
        EXPECT_EQ(RefusingSubRanges::siPops, 2);
        EXPECT_EQ(build.Added(), 2);
        EXPECT_EQ(build.Links("rise"), 1);
        EXPECT_EQ(build.Links("fall"), 1);
        EXPECT_EQ(build.sink.mInformed, std::vector<std::string>{});
    }
}

// Phases that fail without giving a reason, with none built, still make the
// creation fail.
TEST(BatchLevelPerPhase, PhasesFailingWithoutAReasonAreStillAFailure)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    WithPhaseIterations(milk);
    const int nDatasets = milk.pProject->GetNumDataSets();
    CreateBatchLevelComponents recipe;
    const CreateBatchLevelInfo durations = Record({Kind(BatchLevelComponent::DURATION)});
    FillRecipe(recipe, milk, durations, durations);
    CreateBatchLevel builder(*milk.pProject, recipe);
    StoppingProgress progress(0, false, true);
    try {
        const auto made = builder.Execute(progress.Get());
        ADD_FAILURE() << "no phase was built, yet the creation succeeded with " << made.size() << " datasets";
    } catch (const CancelException&) {
        ADD_FAILURE() << "no cancel was asked for";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "No batch level dataset could be created for any phase.");
    }
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
    EXPECT_TRUE(sink.mInformed.empty());
}

TEST(BatchLevelPerPhase, EveryPhaseFailingIsAFailureOneFailingIsTold)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    WithPhaseIterations(milk);
    const CreateBatchLevelInfo durations = Record({Kind(BatchLevelComponent::DURATION)});
    {
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, durations, durations);
        CreateBatchLevel builder(*milk.pProject, recipe);
        const auto made = builder.Execute(nullptr);
        ASSERT_EQ(made.size(), 2u);
        // The last phase's dataset first, each named after the recipe and its phase.
        EXPECT_EQ(made[0]->GetName(), "Level:fall");
        EXPECT_EQ(made[1]->GetName(), "Level:rise");
    }
    const int nDatasets = milk.pProject->GetNumDataSets();
    // Both phases again: each fails, so the creation fails with both reasons.
    {
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, durations, durations);
        CreateBatchLevel builder(*milk.pProject, recipe);
        try {
            builder.Execute(nullptr);
            FAIL() << "every phase failed, yet the creation succeeded";
        } catch (const CancelException&) {
            FAIL() << "no cancel was asked for";
        } catch (const Exception& e) {
            const std::string strWhy = e.Why(std::locale::classic());
            const std::string strReason = "All selected variables already exist in another batch level dataset.";
            const auto first = strWhy.find(strReason);
            ASSERT_NE(first, std::string::npos) << strWhy;
            EXPECT_NE(strWhy.find(strReason, first + 1), std::string::npos) << "both phases: " << strWhy;
        }
        EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
    }
    // The rise phase fails, the fall phase makes its end points: one dataset,
    // and the user is told about the rise phase.
    {
        sink.mInformed.clear();
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, durations, Record({Kind(BatchLevelComponent::END_POINT)}));
        CreateBatchLevel builder(*milk.pProject, recipe);
        EXPECT_EQ(builder.Execute(nullptr).size(), 1u);
        EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets + 1);
        ASSERT_EQ(sink.mInformed.size(), 1u);
        EXPECT_NE(sink.mInformed[0].find("All selected variables already exist"), std::string::npos)
            << sink.mInformed[0];
    }
    // A phase whose record is empty is passed over without a word.
    {
        sink.mInformed.clear();
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, Record({}), Record({Kind(BatchLevelComponent::SUMMARY, milk.uProtein, -2, 4)}));
        recipe.mstrName = "Averages";
        CreateBatchLevel builder(*milk.pProject, recipe);
        const auto made = builder.Execute(nullptr);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->GetName(), "Averages:fall");
        EXPECT_TRUE(sink.mInformed.empty()) << sink.mInformed.front();
    }
}

TEST(Kaltra12DkpConverterCancel, ACancelEndsTheConversionAndKeepsWhatWasDone)
{
    int nChecks = 0;
    {
        MilkProject milk(2);
        ProjectTest::ScriptedSink sink;
        int iPlain = 0;
        MakeRelease12Form(milk, iPlain);
        milk.FitLevelModel(1, 1);
        Kaltra12DkpConverter converter(*milk.pProject, {});
        StoppingProgress progress(0);
        converter.Execute(progress.Get(), true);
        nChecks = StoppingProgress::Checks();
        ASSERT_GT(FindDataset(*milk.pProject, "BC_Milk"), 0);
    }
    ASSERT_GE(nChecks, 10);
    struct Case
    {
        int iStop;
        bool bDatasetsDone; // the dataset step ran to its end
    };
    for (const Case c : {Case{1, false}, Case{nChecks, true}}) {
        SCOPED_TRACE(c.iStop);
        MilkProject milk(2);
        ProjectTest::ScriptedSink sink;
        int iPlain = 0;
        MakeRelease12Form(milk, iPlain);
        const int iLevel = milk.FitLevelModel(1, 1);
        const auto container = milk.pProject->GetModelInfo(iLevel)->mDataContainerID;
        Kaltra12DkpConverter converter(*milk.pProject, {});
        StoppingProgress progress(c.iStop);
        EXPECT_THROW(converter.Execute(progress.Get(), true), CancelException);
        EXPECT_EQ(FindDataset(*milk.pProject, "BC_Milk") > 0, c.bDatasetsDone);
        EXPECT_EQ((milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch) != 0,
                  c.bDatasetsDone);
        // Stopped before the models, the PCA keeps its data container; stopped
        // at the last check, it was made again and fitted.
        ASSERT_NE(milk.pProject->GetModelInfo(iLevel), nullptr);
        EXPECT_EQ(milk.pProject->GetModelInfo(iLevel)->mDataContainerID != container, c.bDatasetsDone);
        EXPECT_TRUE(milk.pProject->IsModelFitted(iLevel));
    }
}

TEST(Kaltra12DkpConverterCancel, ACancelInsideTheFitOfAModelIsToldAndThenEndsTheConversion)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    MakeRelease12Form(milk, iPlain);
    const int iLevel = milk.FitLevelModel(1, 1);
    ASSERT_GT(iLevel, 0);
    sink.mInformed.clear();
    Kaltra12DkpConverter converter(*milk.pProject, {});
    // The user stops while the first recreated model computes a component.
    const ComponentStopProgress stop(true);
    NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
    EXPECT_THROW(converter.Execute(&progress, true), CancelException);
    EXPECT_GE(ComponentStopProgress::Stops(), 2) << "the stop inside the fit and the check after it";
    // The user sees the cancel's message under the caption.
    ASSERT_FALSE(sink.mInformed.empty());
    EXPECT_EQ(sink.mInformed.back(), "Converting Models: PC component aborted.");
}

TEST(Kaltra12DkpConverter, AModelWhoseWorksetCannotBeSavedIsReportedAndTheOthersFollow)
{
    auto pSource = std::make_shared<ProjectTest::FailingSource>("/a/b/Test.kdp");
    MilkProject milk(2, 0x402u, "milk", false, pSource);
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    MakeRelease12Form(milk, iPlain);
    const int iLevel = milk.FitLevelModel(1, 1);
    ASSERT_GT(iLevel, 0);
    const int iRise = milk.phaseModel.at("rise"), iFall = milk.phaseModel.at("fall");
    const auto container = milk.pProject->GetModelInfo(iRise)->mDataContainerID;
    const auto levelContainer = milk.pProject->GetModelInfo(iLevel)->mDataContainerID;
    NCDataMatrix<float> levelT;
    {
        const auto pLevelModel = std::dynamic_pointer_cast<const OnionModel>(milk.pProject->GetModel(iLevel));
        ASSERT_NE(pLevelModel, nullptr);
        levelT = pLevelModel->GetT();
    }
    // The PCA's workset, data, pipe, fitted model and cross-validation groups.
    std::map<std::string, std::string> levelStreams;
    for (const int iKind : {6, 7, 8, 9, 29}) {
        const std::string strName = NCProject::StaticGetStreamName(iKind, static_cast<unsigned int>(iLevel));
        ASSERT_TRUE(pSource->StreamExists(strName)) << strName;
        levelStreams[strName] = pSource->Snapshot().at(strName);
    }
    pSource->mFailing.insert(NCProject::StaticGetStreamName(6, static_cast<unsigned int>(iLevel)));

    sink.mInformed.clear();
    sink.mErrors.clear();
    Kaltra12DkpConverter converter(*milk.pProject, {});
    EXPECT_NO_THROW(converter.Execute(nullptr, true));
    EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Saving Workset: Could not save the workset specification."});
    ASSERT_FALSE(sink.mInformed.empty());
    EXPECT_EQ(sink.mInformed.back(), "Converting Models: Model " + std::to_string(iLevel) + " could not be created");
    // The failed save leaves the PCA as it was: listed, on its old data,
    // fitted with its scores, its streams byte for byte; the phase models
    // come after it and are made again.
    EXPECT_GE(milk.pProject->GetModelIndex(iLevel), 1);
    ASSERT_NE(milk.pProject->GetModelInfo(iLevel), nullptr);
    EXPECT_EQ(milk.pProject->GetModelInfo(iLevel)->mDataContainerID, levelContainer);
    EXPECT_TRUE(milk.pProject->IsModelFitted(iLevel));
    const auto snapshot = pSource->Snapshot();
    for (const auto& [strName, strBytes] : levelStreams) {
        ASSERT_TRUE(snapshot.count(strName)) << strName;
        EXPECT_EQ(snapshot.at(strName), strBytes) << strName;
    }
    const auto pKept = std::dynamic_pointer_cast<const OnionModel>(milk.pProject->GetModel(iLevel));
    ASSERT_NE(pKept, nullptr);
    ASSERT_EQ(pKept->GetComponents(), 1);
    const NCDataMatrix<float> keptT = pKept->GetT();
    ASSERT_EQ(keptT.SizeRows(), levelT.SizeRows());
    for (int r = 1; r <= levelT.SizeRows(); ++r)
        EXPECT_EQ(keptT[1][r], levelT[1][r]) << r;
    for (const int n : {iRise, iFall}) {
        SCOPED_TRACE(n);
        ASSERT_NE(milk.pProject->GetModelInfo(n), nullptr);
        EXPECT_TRUE(milk.pProject->IsModelFitted(n));
        EXPECT_NE(milk.pProject->GetModelInfo(n)->mDataContainerID, container);
    }
}

// Model i is built from record i: a recipe with fewer records than models is
// refused before anything is made; records beyond the models are not read.
TEST(BatchLevelExecute, ARecipeWithFewerRecordsThanModelsIsRefused)
{
    // The recipe of both phase models with a duration record each, cut or
    // filled up with end-point records to nRecords records: the error text
    // (empty when built) and the built dataset's variable names.
    const auto build = [](size_t nRecords, std::vector<std::string>& rNames) -> std::string {
        MilkProject milk;
        ProjectTest::ScriptedSink sink;
        const int nDatasets = milk.pProject->GetNumDataSets();
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, Record({Kind(BatchLevelComponent::DURATION)}),
                   Record({Kind(BatchLevelComponent::DURATION)}));
        recipe.mCreateBatchLevelInfoVector.resize(nRecords, Record({Kind(BatchLevelComponent::END_POINT)}));
        CreateBatchLevel builder(*milk.pProject, recipe);
        try {
            const auto made = builder.Execute(nullptr);
            EXPECT_EQ(made.size(), 1u);
            EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets + 1);
            for (int k = 1; !made.empty() && k <= made[0]->SizeVariables(); ++k)
                rNames.push_back(made[0]->GetVariableID(k, 1));
            return "";
        } catch (const NCError& e) {
            EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets) << "nothing is made";
            return e.Why(std::locale::classic());
        }
    };
    for (const size_t nRecords : {size_t{0}, size_t{1}}) {
        std::vector<std::string> names;
        EXPECT_EQ(build(nRecords, names),
                  "The batch level recipe holds " + std::to_string(nRecords) + " records for 2 models.");
    }
    // A third record (an end point) belongs to no model: the dataset is the
    // one the first two records make.
    std::vector<std::string> two, three;
    EXPECT_EQ(build(2, two), "");
    EXPECT_EQ(build(3, three), "");
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(three, two);
}

// Scores of a phase model of the old OPLS kind, of an OPLS or of an O2PLS
// kind are refused before any dataset is made; the same recipe of a PLS
// phase model builds.
TEST(BatchLevelExecute, ScoresOfOPLSPhaseModelsAreRefused)
{
    for (const unsigned int uType : {0x404u, 0x408u, 0x410u, 0x402u}) {
        SCOPED_TRACE(uType);
        MilkProject milk;
        ProjectTest::ScriptedSink sink;
        const int nDatasets = milk.pProject->GetNumDataSets();
        CreateBatchLevelComponents recipe;
        FillRecipe(recipe, milk, Record({Kind(BatchLevelComponent::DURATION)}),
                   Record({Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1)}));
        auto pInfo = milk.pProject->GetModelInfoCopy(milk.phaseModel.at("fall"));
        ASSERT_NE(pInfo, nullptr);
        pInfo->meModelType = static_cast<std::uint16_t>(uType);
        milk.pProject->SaveModelInfo(pInfo.get(), 32);
        CreateBatchLevel builder(*milk.pProject, recipe);
        if (uType == 0x402u) {
            EXPECT_EQ(builder.Execute(nullptr).size(), 1u);
            continue;
        }
        try {
            builder.Execute(nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), "Scores from an OPLS model cannot be used in batch level.");
        }
        EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
    }
}

TEST(BatchLevelPredictionSetUp, ADatasetNoPhaseModelListsAnyMoreIsRefused)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pSummary = DurationLevelInfo(milk);
    ASSERT_NE(pSummary, nullptr);
    EXPECT_NO_THROW(CreateBatchLevel(*milk.pProject, *pSummary, nullptr));
    // The phase models no longer list the dataset (their stored links lost).
    for (const char* szPhase : {"rise", "fall"}) {
        auto pInfo = milk.pProject->GetModelInfoCopy(milk.phaseModel.at(szPhase));
        pInfo->mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>();
        pInfo->mBatchLevelNames = NCStringVector();
        pInfo->mBatchLevelInfos.clear();
        milk.pProject->SaveModelInfo(pInfo.get(), 32);
    }
    try {
        CreateBatchLevel builder(*milk.pProject, *pSummary, nullptr);
        ADD_FAILURE() << "a batch-level dataset without source models was taken";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "The batch level source models are no longer valid.");
    }
}

TEST(BatchLevelPredictionSetUp, ADatasetWhosePhaseModelCannotBeReadIsRefused)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    const auto pSummary = DurationLevelInfo(milk);
    ASSERT_NE(pSummary, nullptr);
    // The second phase model's stored model is damaged: the project lists it
    // but hands out no model object for it.
    const int iFall = milk.phaseModel.at("fall");
    ASSERT_GT(iFall, milk.phaseModel.at("rise"));
    milk.pSource->SetBytes(NCProject::StaticGetStreamName(9, static_cast<unsigned int>(iFall)), "damaged");
    milk.pProject->CacheClear();
    ASSERT_EQ(milk.pProject->GetModel(iFall), nullptr);
    try {
        CreateBatchLevel builder(*milk.pProject, *pSummary, nullptr);
        ADD_FAILURE() << "a batch-level dataset with an unreadable source model was taken";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "The batch level source models are no longer valid.");
    }
}
