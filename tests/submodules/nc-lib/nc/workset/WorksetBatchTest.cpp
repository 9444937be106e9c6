// Batches and phases of a workset: excluding and including batches, phases of
// batches and phases of all batches, count and value trimming, monotonic
// columns; and the batch pieces of the workset's defaults.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "PipeTestUtil.h"
#include "WorksetTestProject.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchPreProcessSegment.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/WSSpecDiff.h"
#include "utl/UserComm.h"

namespace
{
std::vector<int> Rows(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int r = from; r <= to; ++r)
        v.push_back(r);
    return v;
}

// A project whose classes are the phases P1 and P2.
class PhaseProject : public MergeTestProject
{
public:
    const std::vector<std::string>& GetClassNames() const override { return mNames; }
    std::vector<std::string> mNames{"P1", "P2"};
};

// Batches B1 (rows 1-4: P1 P1 P2 P2), B2 (rows 5-8: P1 P1 P2 P2) and B3
// (rows 9-11: P1 only); variables T (time) and Y.
struct Batches : ::testing::Test
{
    std::shared_ptr<PhaseProject> project = std::make_shared<PhaseProject>();
    std::vector<unsigned int> ids;
    std::shared_ptr<const FullCompoundDataset> container;
    NCWSOptions options;
    std::shared_ptr<WorksetSpec> w;

    using RowNames = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override
    {
        Build({{"B1", "P1"},
               {"B1", "P1"},
               {"B1", "P2"},
               {"B1", "P2"},
               {"B2", "P1"},
               {"B2", "P1"},
               {"B2", "P2"},
               {"B2", "P2"},
               {"B3", "P1"},
               {"B3", "P1"},
               {"B3", "P1"}},
              {1, 2, 3, 4, 1, 2, 3, 4, 1, 5, 90});
    }
    // A new project of observations o1.. with the given batch and phase
    // names, T of the given times (the row numbers when none are given) and Y
    // ten times the row; its container and default workset.
    void Build(const RowNames& rows, std::vector<float> t = {})
    {
        project = std::make_shared<PhaseProject>();
        if (t.empty())
            for (size_t i = 0; i < rows.size(); ++i)
                t.push_back(static_cast<float>(i + 1));
        const int n = static_cast<int>(rows.size());
        auto& obs = project->GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        obs.AddSecondaryID("$PhaseID");
        obs.SetRawPhaseID(3);
        ObservationInfoVector infos;
        for (size_t i = 0; i < rows.size(); ++i) {
            const ObservationInfo* p =
                project->AddObservation({'o' + std::to_string(i + 1), rows[i].first, rows[i].second});
            // The phase number of an observation is its class.
            const_cast<ObservationInfo*>(p)->SetObsInteger(rows[i].second[1] - '0');
            infos.push_back(p);
        }
        ids = {project->AddVar("T"), project->AddVar("Y")};
        NCDataMatrix<float> values(n, 2);
        for (int r = 1; r <= n; ++r) {
            values(r, 1, t[static_cast<size_t>(r - 1)]);
            values(r, 2, static_cast<float>(10 * r));
        }
        project->AddDataSet("D", 1, values, infos, ids, {1, 2, 3})->SetSource(NCDataContainerBase::eBatch, 0);
        container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
        w = WorksetSpec::Create(container, &options);
        w->MakeDefaultWorkset(true);
    }
    std::vector<std::string> Excluded() const
    {
        std::vector<std::string> v;
        NCStringVector::Convert(w->GetExcludedBatches(), v);
        return v;
    }
};
} // namespace

TEST_F(Batches, ExcludingAndIncludingWholeBatchesAndPhases)
{
    ASSERT_TRUE(container->GetDataType() & NCDataContainerBase::eBatch);
    EXPECT_TRUE(w->ExcludeBatch(2, 0, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{1, 2, 3, 4, 9, 10, 11}));
    EXPECT_EQ(Excluded(), (std::vector<std::string>{"B2"}));
    EXPECT_TRUE(w->IncludeBatch(2, 0, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), Range(1, 11));
    EXPECT_TRUE(Excluded().empty());

    // One phase of a batch: only that run goes, the batch is listed.
    EXPECT_TRUE(w->ExcludeBatch(1, 2, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{1, 2, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(Excluded(), (std::vector<std::string>{"B1"}));
    EXPECT_TRUE(w->IncludeBatch(1, 2, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), Range(1, 11));
}

TEST_F(Batches, APhaseTheBatchLacksChangesNothing)
{
    w->ExcludeBatch(1, 0, -1, -1);
    const auto before = Rows(w->GetObservations());
    // B3 has no P2; the next P2 run would be found nowhere in B3.
    EXPECT_TRUE(w->ExcludeBatch(3, 2, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), before);
    EXPECT_EQ(Excluded(), (std::vector<std::string>{"B1"}));
    // B1 lacks no phase, but its P2 run lies before B2's: including P2 of B1
    // restores B1's run only.
    EXPECT_TRUE(w->IncludeBatch(1, 2, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Including a batch after every listed row appends its rows.
    w->ExcludeBatch(3, 0, -1, -1);
    w->IncludeBatch(3, 0, -1, -1);
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// B1 (rows 1-2), B2 (rows 3-4) and B3 (row 5), all in P1: a batch's phase
// run ends with the batch, though the next batch goes on in the same phase.
TEST_F(Batches, APhaseRunEndsWithItsBatch)
{
    Build({{"B1", "P1"}, {"B1", "P1"}, {"B2", "P1"}, {"B2", "P1"}, {"B3", "P1"}});
    EXPECT_TRUE(w->ExcludeBatch(1, 1, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(Excluded(), (std::vector<std::string>{"B1"}));

    for (int b = 1; b <= 3; ++b)
        w->ExcludeBatch(b, 0, -1, -1);
    ASSERT_TRUE(Rows(w->GetObservations()).empty());
    EXPECT_TRUE(w->IncludeBatch(1, 1, -1, -1));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{1, 2}));
}

TEST_F(Batches, ExcludedPhasesComeBackWithTheirClasses)
{
    EXPECT_TRUE(w->ExcludePhase(2));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{1, 2, 5, 6, 9, 10, 11}));
    EXPECT_EQ(Rows(w->GetExcludedPhases()), (std::vector<int>{2}));
    w->ExcludeBatch(2, 0, -1, -1);
    EXPECT_TRUE(w->IncludePhase(2));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{1, 2, 3, 4, 9, 10, 11}));
    EXPECT_TRUE(w->GetExcludedPhases().Size() == 0);
    ASSERT_TRUE(w->GetObsClasses());
    EXPECT_EQ((*w->GetObsClasses())[3], 2);
    EXPECT_EQ((*w->GetObsClasses())[4], 2);
}

TEST_F(Batches, TrimmingByCountAndByValue)
{
    // Value trimming of an ordinary variable: T above 3 goes in phase 1.
    TrimPhasSpecs byValue(TrimPhasSpecs::TrimByVar, 0, 0, TrimPhasSpecs::Greater, 3.0f, -99.0f, ids[0], 1);
    EXPECT_TRUE(w->TrimPhase(1, &byValue, false));
    EXPECT_EQ(Rows(w->GetObservations()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(w->GetTrimPhaseSpecs());
    EXPECT_EQ(w->GetTrimPhaseSpecs()->GetPhaseMap().count(1), 1u);
    // Nothing to do.
    const TrimPhasSpecs none(0, 0, 0, TrimPhasSpecs::Less, -99.0f, -99.0f, ids[0], 1);
    EXPECT_FALSE(w->TrimPhase(1, &none, false));

    // Count trimming of a listed run of rows 10 .. 20.
    std::vector<int> list = Range(1, 11);
    w->InitBatchData();
    const NCIntVector runs{1, 3, 5, 7, 9};
    w->TrimValuesInPhaseInBatch(0, 3, false, 1, 1, list, 1, runs, -1, -1);
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10}));
    std::vector<int> wide = Range(1, 30);
    WorksetSpec::ExcludeValuesBetween(&wide, 3, 5);
    EXPECT_EQ(wide.size(), 27u);
}

TEST(WorksetBatchTrim, HeadTailAndSamplingOfOneRun)
{
    // One batch of 21 rows; the run of rows 10 .. 20 keeps 12, 14, 16 and 18.
    auto project = MergeTestProject::Make();
    auto& obs = project->GetObservations();
    obs.AddSecondaryID("$BatchID");
    obs.SetRawBatchID(2);
    ObservationInfoVector infos;
    for (int r = 1; r <= 21; ++r)
        infos.push_back(project->AddObservation({'o' + std::to_string(r), "B1"}));
    const std::vector<unsigned int> ids{project->AddVar("X")};
    project->AddDataSet("D", 1, wstest::Matrix(21, 1), infos, ids, {1, 2})->SetSource(NCDataContainerBase::eBatch, 0);
    auto container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    NCWSOptions options;
    auto w = WorksetSpec::Create(container, &options);
    w->MakeDefaultWorkset(true);
    w->InitBatchData();
    std::vector<int> list = Range(10, 20);
    const NCIntVector runs{1, 10, 21};
    w->TrimValuesInPhaseInBatch(0, 1, false, 2, 1, list, 2, runs, 10, 20);
    EXPECT_EQ(list, (std::vector<int>{12, 14, 16, 18}));
}

TEST(WorksetBatchTrim, IsIncreasingRestartsAtBatchBeginnings)
{
    const NCIntVector rows{1, 2, 3, 4, 5, 6};
    const NCIntVector beginnings{1, 5};
    const auto col = [](std::vector<float> v) {
        NCDataMatrix<float> m(static_cast<int>(v.size()), 1);
        for (size_t i = 0; i < v.size(); ++i)
            m(static_cast<int>(i + 1), 1, v[i]);
        return m;
    };
    EXPECT_TRUE(IsIncreasing(1, rows, col({1, 2, 3, 4, 0, 1}), &beginnings));
    EXPECT_FALSE(IsIncreasing(1, rows, col({1, 2, 1, 4, 5, 6}), &beginnings));
    EXPECT_FALSE(IsIncreasing(1, rows, col({1, 2, 3, 4, 0, 1}), nullptr));
    EXPECT_TRUE(IsIncreasing(1, rows, col({1, -99, 3, -99, 4, 5}), nullptr));
    EXPECT_FALSE(IsIncreasing(2, rows, col({1, 2, 3, 4, 5, 6}), nullptr));
    EXPECT_TRUE(IsIncreasing(1, NCIntVector(), col({3, 2}), nullptr));
}

// With phase iterations only the average alignment is possible: an align-by
// batch is refused and the treatment kept; no batch is allowed.
TEST_F(Batches, AlignByBatchWithPhaseIterationsIsRefused)
{
    w->SetBlock(2, BlockE::Y);
    BatchYVarTreatment t;
    t.miTreatment = 16;
    t.mstrAlignByBatch = "B1";
    w->SetBatchYVarTreatment(ids[1], &t);
    auto& obs = project->GetObservations();
    obs.SetRawPhaseIterationID(obs.AddSecondaryID("$PhaseIteration"));
    try {
        w->SetAlignByBatch("B2", ids[1]);
        ADD_FAILURE() << "no error";
    } catch (const NCError&) {
        ADD_FAILURE() << "not a plain Exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Only average alignment is supporter with phase iterations!");
    }
    EXPECT_EQ(w->GetAlignByBatch(ids[1]), "B1");
    w->SetAlignByBatch("", ids[1]);
    EXPECT_EQ(w->GetAlignByBatch(ids[1]), "");
    EXPECT_EQ(w->GetBatchYVarTreatment(ids[1])->miTreatment, 16);
}

TEST_F(Batches, AlignByBatchAndTreatments)
{
    w->SetBlock(2, BlockE::Y);
    EXPECT_EQ(w->GetAlignByBatch(ids[0]), "");
    BatchYVarTreatment t;
    t.miTreatment = 16;
    w->SetBatchYVarTreatment(ids[1], &t);
    w->SetAlignByBatch("B2", ids[1]);
    EXPECT_EQ(w->GetAlignByBatch(ids[1]), "B2");
    EXPECT_EQ(w->GetBatchYVarTreatment(ids[1])->miTreatment, 16);
    // Excluding the batch Y aligns by tells the user once.
    UserCommSwitcher<PipeTest::ScriptedUserComm> sink;
    w->ExcludeBatch(2, 0, -1, -1);
    w->ExcludeBatch(2, 0, -1, -1);
    ASSERT_EQ(sink.Get().mInformed.size(), 1u);
    EXPECT_NE(sink.Get().mInformed[0].find("The batch B2 used for alignment was excluded."), std::string::npos);

    // The align-by values: the Y values of B2; a variable the container lacks is an error.
    BlockSpec& y = w->GetYBlock();
    // With phases the run is the one of the class's phase (none for class 0).
    const BatchYVarTreatment& treatment = *w->GetBatchYVarTreatment(ids[1]);
    EXPECT_FALSE(y.GetMasterMaturity(ids[1], 0, treatment, container->GetObservationInfoVector()));
    const auto pValues = y.GetMasterMaturity(ids[1], 2, treatment, container->GetObservationInfoVector());
    ASSERT_TRUE(pValues);
    EXPECT_EQ(pValues->Size(), 2);
    EXPECT_EQ((*pValues)[1], 70.0f);
    EXPECT_EQ((*pValues)[2], 80.0f);
    EXPECT_THROW(
        y.GetMasterMaturity(424242u, 2, *w->GetBatchYVarTreatment(ids[1]), container->GetObservationInfoVector()),
        std::out_of_range);

    // A one-term batch Y block gets the batch preprocessing segment first;
    // with the switch that suppresses it, none.
    std::unique_ptr<BlockData> pData;
    const auto pPipe = y.GetPipe(&pData, nullptr, false, false, nullptr, nullptr, 2, false, nullptr);
    ASSERT_TRUE(pPipe);
    ASSERT_EQ(pPipe->SizeSegments(), 1);
    const auto* pSegment =
        dynamic_cast<const BatchPreProcessSegment*>(pPipe->GetPipeSegment(typeid(BatchPreProcessSegment), 1));
    ASSERT_NE(pSegment, nullptr);
    EXPECT_EQ(pSegment->GetTreatment().miTreatment, 16);
    EXPECT_GT(pSegment->GetTreatment().miLength, 0) << "completed by the first forward step";
    ASSERT_NE(pSegment->GetAlignValues(), nullptr);
    EXPECT_EQ((*pSegment->GetAlignValues())[1], 70.0f);
    EXPECT_EQ((*pSegment->GetAlignValues())[2], 80.0f);
    const auto pPlain = y.GetPipe(&pData, nullptr, false, false, nullptr, nullptr, 2, true, nullptr);
    ASSERT_TRUE(pPlain);
    EXPECT_EQ(pPlain->SizeSegments(), 0);

    // The treated pipe stores and reloads with its completed treatment.
    std::stringstream bytes;
    bytes << *pPipe;
    BlockPipe read(*project);
    bytes.seekg(0);
    bytes >> read;
    ASSERT_FALSE(bytes.fail());
    const auto* pRead =
        dynamic_cast<const BatchPreProcessSegment*>(read.GetPipeSegment(typeid(BatchPreProcessSegment), 1));
    ASSERT_NE(pRead, nullptr);
    EXPECT_TRUE(pRead->GetTreatment() == pSegment->GetTreatment());
    std::stringstream again;
    again << read;
    EXPECT_EQ(again.str(), bytes.str());
}

// The workset's own batch aligner travels with the preprocessed data of its
// pipe, so that a batch model fitted on them aligns by it.
TEST_F(Batches, ThePreprocessedDataCarryTheWorksetsBatchAligner)
{
    w->SetBlock(2, BlockE::Y);
    std::shared_ptr<PSData> pData;
    ASSERT_TRUE(w->GetPipe(&pData, 0, 2, true, false, true));
    ASSERT_TRUE(pData);
    EXPECT_EQ(pData->GetBatchAligner(), nullptr);

    NCDataVector<float> grid(3);
    grid(1, 0.0f);
    grid(2, 5.0f);
    grid(3, 10.0f);
    BatchAligner aligner;
    aligner.Init(grid, true);
    w->SetBatchAlignerOverride(aligner);
    ASSERT_TRUE(w->GetPipe(&pData, 0, 2, true, false, true));
    ASSERT_TRUE(pData);
    ASSERT_NE(pData->GetBatchAligner(), nullptr);
    EXPECT_NE(pData->GetBatchAligner(), w->GetBatchAlignerOverride()) << "a copy of its own";
    const NCDataVector<float>* pGrid = pData->GetBatchAligner()->GetTimeMaturityVector();
    ASSERT_NE(pGrid, nullptr);
    ASSERT_EQ(pGrid->Size(), 3);
    EXPECT_EQ((*pGrid)[3], 10.0f);
    EXPECT_TRUE(pData->GetBatchAligner()->IsFlatEnd());

    // The checking road hands it on as well.
    CheckMisValContext context;
    std::shared_ptr<PSData> pChecked;
    ASSERT_TRUE(w->GetPipeAndCheckMisVal(&pChecked, &context, 0, 2, true, false, true, true, nullptr));
    ASSERT_TRUE(pChecked);
    EXPECT_NE(pChecked->GetBatchAligner(), nullptr);
}

TEST(WorksetDefaults, DefaultTreatmentsFollowTheVariableNames)
{
    wstest::DataProject data({"Time", "$Hidden", "Y", "Z"}, wstest::Matrix(3, 4));
    const_cast<VariableInfo*>(data.project->GetVariables().GetVariableInfo(data.ids[3]))->SetTreatment(16);
    const struct
    {
        int column, treatment;
    } cases[] = {{0, 2}, {1, 0}, {2, 3}, {3, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(BatchYVarTreatment::GetDefaultTreatment(data.ids[static_cast<size_t>(c.column)], data.container),
                  c.treatment)
            << c.column;
    EXPECT_EQ(BatchYVarTreatment::GetDefaultTreatment(999999u, data.container), 0);
    EXPECT_EQ(BatchYVarTreatment::GetDefaultTreatment(data.ids[0], nullptr), 0);
}

// The default align-by batch of a Y variable: the first batch, by name,
// whose run of every phase is as long as that phase's median run (the upper
// middle of an even count); none when the runs average over 20 observations.
TEST_F(Batches, TheDefaultAlignByBatchHasTheMedianRuns)
{
    struct Run
    {
        const char *batch, *phase;
        int length;
    };
    const struct
    {
        std::vector<Run> runs;
        std::string expected;
    } cases[] = {
        {{{"B1", "P1", 3}, {"B1", "P2", 2}, {"B2", "P1", 2}, {"B2", "P2", 2}, {"B3", "P1", 2}, {"B3", "P2", 3}}, "B2"},
        {{{"B1", "P1", 4}, {"B2", "P1", 5}, {"B3", "P1", 6}, {"B4", "P1", 7}}, "B3"},
        {{{"B1", "P1", 20}, {"B2", "P1", 20}}, "B1"},
        {{{"B1", "P1", 21}, {"B2", "P1", 21}}, ""},
    };
    for (const auto& c : cases) {
        RowNames rows;
        for (const Run& run : c.runs)
            rows.insert(rows.end(), static_cast<size_t>(run.length), {run.batch, run.phase});
        Build(rows);
        const BatchYVarTreatment t = BatchYVarTreatment::GetDefaultTreatment2(ids[1], container);
        EXPECT_EQ(t.miTreatment, 3) << c.expected;
        EXPECT_EQ(t.mstrAlignByBatch, c.expected) << rows.size() << " rows";
    }
}

TEST_F(Batches, DefaultWorksetOfBatchDataTreatsItsYVariables)
{
    const unsigned int y = project->AddVar("Conc", VariableInfo::Y_BLOCK);
    auto& obs = project->GetObservations();
    (void)obs;
    NCDataMatrix<float> values(11, 1);
    for (int r = 1; r <= 11; ++r)
        values(r, 1, static_cast<float>(r));
    project->AddDataSet("Y", 2, values, container->GetObservationInfoVector(), {y}, {1, 2, 3})
        ->SetSource(NCDataContainerBase::eBatch, 0);
    auto both = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1, 2}, std::set<int>{});
    auto ws = WorksetSpec::Create(both, &options);
    ws->MakeDefaultWorkset(true);
    EXPECT_EQ(ws->SizeX(), 2);
    EXPECT_EQ(ws->SizeY(), 1);
    const BatchYVarTreatment* t = ws->GetBatchYVarTreatment(y);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->miTreatment, 3);
    EXPECT_FALSE(ws->GetBatchYVarTreatment(ids[0]));
    // The observations' phases are the workset's classes, named as the project's.
    ASSERT_TRUE(ws->GetObsClasses());
    EXPECT_EQ(Rows(*ws->GetObsClasses()), (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1}));
    EXPECT_EQ(ws->GetClasses(), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(ws->GetUsedClassNums(), (std::set<int>{1, 2}));
}

// A recorded batch edit repeated on another workset of the group: excluded
// batch names (without regard to case), their observations and the phase
// trimmings.
TEST_F(Batches, AWorksetDifferenceCarriesBatchesAndTrimmingsOver)
{
    const auto stored = WorksetSpec::Create(*w);
    const auto edited = WorksetSpec::Create(*w);
    ASSERT_TRUE(edited->ExcludeBatch(2, 0, -1, -1));
    const TrimPhasSpecs byValue(TrimPhasSpecs::TrimByVar, 0, 0, TrimPhasSpecs::Greater, 3.0f, -99.0f, ids[0], 1);
    ASSERT_TRUE(edited->TrimPhase(1, &byValue, false));
    const WSSpecDiff excluding(stored, edited);

    auto target = WorksetSpec::Create(*stored);
    excluding.Apply(target, -1);
    EXPECT_EQ(Rows(target->GetObservations()), Rows(edited->GetObservations()));
    ASSERT_TRUE(target->GetTrimPhaseSpecs());
    EXPECT_EQ(*target->GetTrimPhaseSpecs(), *edited->GetTrimPhaseSpecs());
    std::vector<std::string> names;
    NCStringVector::Convert(target->GetExcludedBatches(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"B2"}));
    // Applied again: the name is listed once, the trimming once.
    excluding.Apply(target, -1);
    NCStringVector::Convert(target->GetExcludedBatches(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"B2"}));
    EXPECT_EQ(*target->GetTrimPhaseSpecs(), *edited->GetTrimPhaseSpecs());

    // The reverse edit takes the batch and the trimming back out again.
    const WSSpecDiff including(edited, stored);
    including.Apply(target, -1);
    EXPECT_EQ(Rows(target->GetObservations()), Rows(stored->GetObservations()));
    EXPECT_EQ(target->GetExcludedBatches().Size(), 0);
    EXPECT_TRUE(!target->GetTrimPhaseSpecs() || target->GetTrimPhaseSpecs()->GetPhaseMap().empty());
}

// The batch Y-variable treatments of an edit reach another workset of the
// group: a treatment added, removed or changed in its bits or its alignment
// batch is set on the target; a change of the range values alone is not an
// edit and leaves the target's own treatment; applying twice changes nothing.
TEST_F(Batches, AWorksetDifferenceCarriesBatchYTreatmentsOver)
{
    struct Treatment
    {
        int bits;
        const char* alignBy;
        float range;
    };
    const std::optional<Treatment> none;
    const struct
    {
        const char* what;
        std::optional<Treatment> stored, edited, target, expected;
    } cases[] = {
        {"added", none, Treatment{16, "", -99.0f}, none, Treatment{16, "", -99.0f}},
        {"removed", Treatment{3, "", -99.0f}, none, Treatment{3, "", -99.0f}, none},
        {"removed where the target has its own", Treatment{3, "", -99.0f}, none, Treatment{7, "B3", 2.0f}, none},
        {"alignment batch changed", Treatment{3, "B1", -99.0f}, Treatment{3, "B2", -99.0f}, Treatment{3, "B1", -99.0f},
         Treatment{3, "B2", -99.0f}},
        {"bits changed", Treatment{3, "", -99.0f}, Treatment{1, "", -99.0f}, Treatment{7, "", -99.0f},
         Treatment{1, "", -99.0f}},
        {"range alone changed", Treatment{3, "", 1.0f}, Treatment{3, "", 5.0f}, Treatment{7, "B3", 2.0f},
         Treatment{7, "B3", 2.0f}},
        {"unchanged", Treatment{3, "", -99.0f}, Treatment{3, "", -99.0f}, none, none},
    };
    const auto set = [this](WorksetSpec& rSpec, const std::optional<Treatment>& t) {
        if (!t) {
            rSpec.SetBatchYVarTreatment(ids[1], nullptr);
            return;
        }
        BatchYVarTreatment treatment(t->bits);
        treatment.mstrAlignByBatch = t->alignBy;
        treatment.mfTargetRange = t->range;
        rSpec.SetBatchYVarTreatment(ids[1], &treatment);
    };
    const auto expectTreatment = [this](const WorksetSpec& rSpec, const std::optional<Treatment>& t,
                                        const char* szWhat) {
        const BatchYVarTreatment* p = rSpec.GetBatchYVarTreatment(ids[1]);
        ASSERT_EQ(p != nullptr, t.has_value()) << szWhat;
        if (!t)
            return;
        EXPECT_EQ(p->miTreatment, t->bits) << szWhat;
        EXPECT_EQ(p->mstrAlignByBatch, t->alignBy) << szWhat;
        EXPECT_EQ(p->mfTargetRange, t->range) << szWhat;
    };
    w->SetBlock(2, BlockE::Y);
    ASSERT_EQ(w->SizeY(), 1);
    for (const auto& c : cases) {
        const auto stored = WorksetSpec::Create(*w);
        set(*stored, c.stored);
        const auto edited = WorksetSpec::Create(*stored);
        set(*edited, c.edited);
        const WSSpecDiff diff(stored, edited);
        auto target = WorksetSpec::Create(*stored);
        set(*target, c.target);
        diff.Apply(target, -1);
        expectTreatment(*target, c.expected, c.what);
        diff.Apply(target, -1);
        expectTreatment(*target, c.expected, c.what);
        // A target whose Y block lacks the variable is left alone.
        auto withoutY = WorksetSpec::Create(*w);
        withoutY->SetBlock(2, BlockE::X);
        ASSERT_EQ(withoutY->SizeY(), 0) << c.what;
        diff.Apply(withoutY, -1);
        EXPECT_FALSE(withoutY->GetBatchYVarTreatment(ids[1])) << c.what;
    }

    // A variable that the edit makes a Y variable brings its treatment along
    // with the term.
    const auto stored = WorksetSpec::Create(*w);
    const auto edited = WorksetSpec::Create(*w);
    edited->SetBlock(1, BlockE::Y);
    BatchYVarTreatment time(BatchYVarTreatment::SHIFTED);
    edited->SetBatchYVarTreatment(ids[0], &time);
    const WSSpecDiff diff(stored, edited);
    auto target = WorksetSpec::Create(*stored);
    diff.Apply(target, -1);
    EXPECT_EQ(target->SizeY(), 2);
    ASSERT_TRUE(target->GetBatchYVarTreatment(ids[0]));
    EXPECT_EQ(target->GetBatchYVarTreatment(ids[0])->miTreatment, BatchYVarTreatment::SHIFTED);
}

// The PLS-DA and dynamic-lag datasets of a batch project carry the batch
// series of the data and the kind of batch dataset: observation-level batch
// data (1), or a batch-condition dataset for batch-level and batch-condition
// containers (2).
TEST(ModelDatasets, BatchSettingsFollowTheContainer)
{
    const std::vector<std::pair<int, BatchImportSettings::EProjectType>> cases{
        {NCDataContainerBase::eBatch, BatchImportSettings::eBatchProject},
        {NCDataContainerBase::eBatchLevel, BatchImportSettings::eBatchConditionProject},
        {NCDataContainerBase::eBatchCondition, BatchImportSettings::eBatchConditionProject},
    };
    for (const auto& [iType, eExpected] : cases) {
        SCOPED_TRACE(iType);
        auto project = wstest::BundleProject::Make();
        auto& obs = project->GetObservations();
        obs.AddSecondaryID("$BatchID");
        obs.SetRawBatchID(2);
        ObservationInfoVector infos;
        for (int r = 1; r <= 4; ++r)
            infos.push_back(project->AddObservation({'o' + std::to_string(r), r <= 2 ? "B1" : "B2"}));
        const std::vector<unsigned int> ids{project->AddVar("A"), project->AddVar("B")};
        project->AddDataSet("D", 1, wstest::Matrix(4, 2), infos, ids, {1, 2})->SetSource(iType, 0);
        const auto container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
        NCWSOptions options;
        const auto w = WorksetSpec::Create(container, &options);
        w->MakeDefaultWorkset(true);
        w->SetModelNumber(3);
        const NCIntVector classes{1, 1, 2, 2};
        const std::vector<std::string> names{"A", "B"};
        const NCIntVector all{1, 2, 3, 4};
        w->GetYBlock().SetObservations(&all);
        w->GetYBlock().CreatePLSDADataset(&classes, &names);
        ASSERT_TRUE(project->mpLastSettings);
        EXPECT_EQ(project->mpLastSettings->miBatchSeries, 2);
        EXPECT_EQ(project->mpLastSettings->meProjectType, eExpected);

        // A distance lag of A along the speed B.
        project->mpLastSettings.reset();
        const NCUIntVector mother{ids[0]};
        ASSERT_GT(w->AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(UNIQUEID_UNKNOWN, ids[1], 1.0)},
                                           &std::as_const(*project).GetVariables()),
                             BlockE::X),
                  0);
        w->CreateDynamicLagData();
        ASSERT_TRUE(project->mpLastSettings);
        EXPECT_EQ(project->mpLastSettings->meProjectType, eExpected);
        // The distance dataset shows the identifier series the container shows.
        const int iLast = w->GetDataContainer()->GetDatasets().back();
        ASSERT_NE(iLast, 1);
        const auto pDistances = project->GetDataSet(iLast);
        ASSERT_TRUE(pDistances);
        EXPECT_TRUE(pDistances->GetDataType() & NCDataContainerBase::eDynamicLag);
        EXPECT_EQ(pDistances->GetUsedObsAliases(), (std::vector<int>{1, 2}));
        EXPECT_EQ(pDistances->GetUsedVarAliases(), (std::vector<int>{1}));
    }
}
