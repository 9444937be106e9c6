// Preparing prediction data for a model, PLS-DA class inputs, choosing the
// observations of a prediction set, the legacy prediction set and the
// prediction-set description.
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "PredictionTestProject.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/workset/WSOptions.h"
#include "nc/workset/WSSpec.h"
#include "nc/predict/NCPredsetInfo.h"
#include "nc/predict/PredSet.h"
#include "nc/predict/PreparePredictions.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/dataset/DatasetTestUtil.h"
#include "utl/UserComm.h"

namespace kr_test_PreparePredictionsTest
{

using namespace PredictionTest;

namespace
{
// A discriminant model: its observations, fitted Y (one column per class)
// and Y terms of the given variables.
class DiscriminantModel : public StubModel
{
public:
    using StubModel::StubModel;
    NCDataMatrix<float> GetYVariables(bool, bool) const override { return mY; }
    NCDataMatrix<float> mY;
};

// Observations o1..o4 with classes 1, 2, 0, 3; variables v1..v3; dataset 1
// (ordinary) over all observations and v1, v2.
struct Fixture
{
    std::shared_ptr<PredictionTestProject> project = PredictionTestProject::Make();
    NCIntegralVector<unsigned int, 0u> vars = project->AddNumberedVariables(5);
    ObservationInfoVector obs;

    Fixture()
    {
        const int classes[] = {1, 2, 0, 3};
        for (int r = 1; r <= 4; ++r) {
            auto p = std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                                       project->GenerateUniqueID());
            p->SetObsInteger(classes[r - 1]);
            obs.push_back(project->GetObservations().Add(std::move(p), nullptr));
        }
        project->AddValues(1, obs, NCIntegralVector<unsigned int, 0u>{101, 102}, {1, 2, 3, 4, 5, 6, 7, 8});
        project->mClassNames = {"red", "green", "blue"};
    }
    std::shared_ptr<PredictionDataSource> Data()
    {
        return std::make_shared<PredictionDataSource>("p", project->Self(), obs, PredictionDataSource::OwnedInfos());
    }
    // Model n on the given datasets.
    ModelInfo& Model(int n, std::vector<int> datasets)
    {
        ModelInfo& info = project->AddModel(n);
        info.mDatasets = std::move(datasets);
        return info;
    }
    // A derived dataset n of the type, made from the source, over v<vars>.
    void Derived(int n, int iType, unsigned int uSource, const NCIntegralVector<unsigned int, 0u>& varIDs)
    {
        auto pSet =
            project->AddValues(n, obs, varIDs, std::vector<float>(static_cast<size_t>(4 * varIDs.Size()), 0.0f));
        pSet->SetSource(iType, uSource);
    }
};
} // namespace

// ---- preparing for a model ------------------------------------------------------------------------

TEST(PreparePredictions, OrdinaryDatasetsLeaveTheDataUnchanged)
{
    Fixture f;
    const ModelInfo& model = f.Model(2, {1});
    auto data = f.Data();
    const auto before = Values(data->GetData(false, nullptr));
    std::shared_ptr<PredictionData> batch;
    PreparePredictions::PrepareForModel(*data, model, *f.project, batch, 0, std::make_shared<PredictionCache>());
    EXPECT_EQ(Values(data->GetData(false, nullptr)), before);
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102}));
    EXPECT_EQ(batch, nullptr);
    // No source datasets: nothing happens.
    const ModelInfo& empty = f.Model(3, {});
    PreparePredictions::PrepareForModel(*data, empty, *f.project, batch, 0, nullptr);
    EXPECT_EQ(Values(data->GetData(false, nullptr)), before);
}

TEST(PreparePredictions, InputsOfLaterSubsystemsAndFilterOutputsWithoutAFilter)
{
    struct Case
    {
        const char* name;
        int type;
        const char* message;
    };
    const std::vector<Case> cases = {
        // Every project of the library requests predictions; a test project
        // that cannot is an internal error.
        {"hierarchical", NCDataContainerBase::eHierarchical,
         "Internal error in PreparePredictions::AddHierarchical.\n"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.Model(4, {1});
        f.Derived(5, c.type, 4, NCIntegralVector<unsigned int, 0u>{103});
        const ModelInfo& model = f.Model(6, {1, 5});
        auto data = f.Data();
        std::shared_ptr<PredictionData> batch;
        EXPECT_EQ(ErrorText([&] { PreparePredictions::PrepareForModel(*data, model, *f.project, batch, 0, nullptr); }),
                  c.message)
            << c.name;
    }
    // A filter output whose filter the project does not store adds nothing
    // (handled as a filter output even with the batch-level bit).
    for (const int type : std::vector<int>{NCDataContainerBase::eSpectral,
                                           NCDataContainerBase::eSpectral | NCDataContainerBase::eBatchLevel}) {
        Fixture f;
        f.Model(4, {1});
        f.Derived(5, type, 4, NCIntegralVector<unsigned int, 0u>{103});
        const ModelInfo& model = f.Model(6, {1, 5});
        auto data = f.Data();
        const int nBefore = data->GetVarIDs().Size();
        std::shared_ptr<PredictionData> batch;
        EXPECT_NO_THROW(PreparePredictions::PrepareForModel(*data, model, *f.project, batch, 0, nullptr)) << type;
        EXPECT_EQ(data->GetVarIDs().Size(), nBefore) << type;
    }
    // A dataset the project does not have.
    Fixture f;
    auto data = f.Data();
    std::shared_ptr<PredictionData> batch;
    const ModelInfo& missing = f.Model(3, {42});
    EXPECT_THROW(PreparePredictions::PrepareForModel(*data, missing, *f.project, batch, 0, nullptr), NCInternalError);
}

// A hierarchical or class-membership dataset whose source model the project
// no longer describes: the request fails by name and the data keep their
// columns.
TEST(PreparePredictions, DerivedInputsOfAModelTheProjectLacksAreClearErrors)
{
    for (const int type : {NCDataContainerBase::eHierarchical, NCDataContainerBase::ePLSDA}) {
        SCOPED_TRACE(type);
        Fixture f;
        f.Derived(5, type, 4, NCIntegralVector<unsigned int, 0u>{103});
        const ModelInfo& model = f.Model(6, {1, 5});
        auto data = f.Data();
        const auto before = Values(data->GetData(false, nullptr));
        std::shared_ptr<PredictionData> batch;
        EXPECT_EQ(ErrorText([&] { PreparePredictions::PrepareForModel(*data, model, *f.project, batch, 0, nullptr); }),
                  "The model 4 does not exist.");
        EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102}));
        EXPECT_EQ(Values(data->GetData(false, nullptr)), before);
    }
}

TEST(PreparePredictions, GeneratedVariablesAreComputedFromTheSuppliedColumns)
{
    // v2 of dataset 1 is generated from v1: the supplied values of v2 give
    // way to the recipe's.
    Fixture f;
    const_cast<VariableInfo*>(f.project->GetVariables().GetVariableInfo(102))->SetSecondText("v1 * 2");
    const ModelInfo& model = f.Model(2, {1});
    auto data = f.Data();
    std::shared_ptr<PredictionData> batch;
    PreparePredictions::PrepareForModel(*data, model, *f.project, batch, 0, nullptr);
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102}));
    EXPECT_EQ(Values(data->GetData(false, nullptr)), (std::vector<float>{1, 2, 3, 6, 5, 10, 7, 14}));
}

TEST(PreparePredictions, PlsdaColumnsKeepFittedValuesAndFollowExactClassNames)
{
    Fixture f;
    // Discriminant model 7 fitted on o1 only, classes 1 and 2 named as the
    // project named them then; class 2 was renamed since ("Green").
    ModelInfo& da = f.Model(7, {1});
    da.mClassNumbers = NCIntegralVector<int, -99>{1, 2, 2, 1};
    da.mClassNames = {"red", "Green"};
    auto pModel = std::make_shared<DiscriminantModel>(7);
    pModel->mObservations.push_back(f.obs[1]);
    pModel->mYTerms.AppendTerm(StubModel::Term(104));
    pModel->mYTerms.AppendTerm(StubModel::Term(105));
    pModel->mY = Matrix(1, 2, {0.75f, 0.25f});
    f.project->mModels[7] = pModel;
    f.Derived(8, NCDataContainerBase::ePLSDA, 7, NCIntegralVector<unsigned int, 0u>{104, 105});
    const ModelInfo& top = f.Model(9, {1, 8});

    auto data = f.Data();
    std::shared_ptr<PredictionData> batch;
    PreparePredictions::PrepareForModel(*data, top, *f.project, batch, 0, nullptr);
    EXPECT_EQ(ToStd(data->GetVarIDs()), (std::vector<unsigned int>{101, 102, 104, 105}));
    const NCDataMatrix<float> values = data->GetData(false, nullptr);
    // o1 trained: fitted Y; o2 class 2 "green" != "Green": 0 everywhere; o3
    // without class: missing; o4 class 3 unknown to the model: 0.
    EXPECT_EQ(ToStd(values.GetColumn(3)), (std::vector<float>{0.75f, 0, -99, 0}));
    EXPECT_EQ(ToStd(values.GetColumn(4)), (std::vector<float>{0.25f, 0, -99, 0}));

    // With the project's name equal to the model's, class 2 gives 1.
    f.project->mClassNames[1] = "Green";
    PreparePredictions::AddPLSDAData(*data, da, *f.project);
    EXPECT_EQ(ToStd(data->GetData(false, nullptr).GetColumn(4)), (std::vector<float>{0.25f, 1, -99, 0}));
    EXPECT_EQ(ToStd(data->GetData(false, nullptr).GetColumn(3)), (std::vector<float>{0.75f, 0, -99, 0}));
}

namespace
{
// Records what the user is told.
class RecordingSink : public MuteUserComm
{
public:
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        mMessages.push_back(message.ToString(std::locale()) + " | " + caption.ToString(std::locale()));
    }
    std::vector<std::string> mMessages;
};

// Memory for project objects. The projects told about unmodelled phase
// iterations are known by address for the rest of the process, so a test
// that expects a project to be told makes it at an address that no project
// of this process had: from an arena that never hands out an address twice.
// A slot is one such place, taken once and then reused, for a project made
// where an earlier one was.
struct ProjectSlot
{
    void* p = nullptr;
    std::size_t n = 0;
    bool bInUse = false;
};

void* FreshMemory(std::size_t n)
{
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    alignas(kAlign) static unsigned char sArena[std::size_t{1} << 21];
    static std::size_t snUsed = 0;
    static std::mutex sMutex;
    std::lock_guard<std::mutex> lock(sMutex);
    n = (n + kAlign - 1) / kAlign * kAlign;
    if (n > sizeof sArena - snUsed)
        throw std::bad_alloc();
    void* p = sArena + snUsed;
    snUsed += n;
    return p;
}

// Allocates from the arena, or in the slot when one is given.
template <class T>
struct ArenaAllocator
{
    using value_type = T;
    std::shared_ptr<ProjectSlot> pSlot;

    explicit ArenaAllocator(std::shared_ptr<ProjectSlot> slot = nullptr) : pSlot(std::move(slot)) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) : pSlot(other.pSlot)
    {}
    T* allocate(std::size_t n)
    {
        const std::size_t nBytes = n * sizeof(T);
        if (!pSlot)
            return static_cast<T*>(FreshMemory(nBytes));
        if (!pSlot->p) {
            pSlot->p = FreshMemory(nBytes);
            pSlot->n = nBytes;
        }
        if (pSlot->bInUse || nBytes > pSlot->n)
            throw std::bad_alloc();
        pSlot->bInUse = true;
        return static_cast<T*>(pSlot->p);
    }
    void deallocate(T*, std::size_t)
    {
        if (pSlot)
            pSlot->bInUse = false;
    }
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const
    {
        return pSlot == other.pSlot;
    }
    template <class U>
    bool operator!=(const ArenaAllocator<U>& other) const
    {
        return !(*this == other);
    }
};

// A project at an address no project of this process had before.
std::shared_ptr<PredictionTestProject> FreshProject()
{
    return std::allocate_shared<PredictionTestProject>(ArenaAllocator<PredictionTestProject>());
}

// A project in the slot (where the slot's earlier project was).
std::shared_ptr<PredictionTestProject> ProjectIn(const std::shared_ptr<ProjectSlot>& pSlot)
{
    return std::allocate_shared<PredictionTestProject>(ArenaAllocator<PredictionTestProject>(pSlot));
}

// A project whose one batch holds three iterations of phase P1, and a model
// container that models two of them (phase-iteration variables 0 and 1).
struct IterationProject
{
    std::shared_ptr<PredictionTestProject> project;
    ObservationInfoVector rows;

    explicit IterationProject(std::shared_ptr<PredictionTestProject> pProject = FreshProject())
        : project(std::move(pProject))
    {
        // v1 of phase P1 and its batch-level variables of iterations 1 and
        // 2, made as batch-level creation makes them.
        NCVariables& v = project->GetVariables();
        v.SetRawPhaseID(v.AddSecondaryID("Phase"));
        v.SetRawPhaseIterationID(v.AddSecondaryID("$PhaseIteration"));
        v.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"v1", "P1"}, 101u,
                                                                 VariableInfo::REGULAR_VARIABLE, "", -1, -1,
                                                                 NCMissing::kMis),
                      nullptr);
        NCObservations& o = project->GetObservations();
        for (int i = 1; i <= 3; ++i)
            rows.push_back(o.Add(std::make_unique<ObservationInfo>(
                                     std::vector<std::string>{'r' + std::to_string(i), "B1", "P1", std::to_string(i)},
                                     project->GenerateUniqueID()),
                                 nullptr));
        o.SetRawBatchID(2);
        o.SetRawPhaseID(3);
        o.SetRawPhaseIterationID(4);
        NCIntegralVector<unsigned int, 0u> iterations;
        CompoundDataset::GetPhaseIterationBLVarIDs(iterations, *project, NCIntegralVector<unsigned int, 0u>(1, 101u),
                                                   rows, {0, 1}, true);
        EXPECT_EQ(iterations.Size(), 2);
        project->AddValues(1, rows, NCIntegralVector<unsigned int, 0u>{101, iterations[1], iterations[2]},
                           std::vector<float>(9, 0.0f), NCDataContainerBase::eRegular, {1, 2, 3, 4});
    }
    std::shared_ptr<PredictionDataSource> Data()
    {
        return std::make_shared<PredictionDataSource>("p", project->Self(), rows, PredictionDataSource::OwnedInfos());
    }
};
} // namespace

TEST(PreparePredictions, UnusedPhaseIterationsAreToldOncePerProject)
{
    RecordingSink sink;
    UserComm* pPrevious = UserComm::SetUserComm(&sink);
    struct Case
    {
        std::set<int> selectors;
        size_t messages;
    };
    for (const Case& c : std::vector<Case>{{{0, 1}, 1}, {{-4}, 1}, {{-1}, 0}, {{-2, 0}, 0}, {{-3}, 0}}) {
        sink.mMessages.clear();
        IterationProject p(FreshProject());
        auto container = std::make_shared<CompoundDataset>(p.project, std::vector<int>{1}, c.selectors);
        auto data = p.Data();
        PreparePredictions::WarnAboutUnusedPhaseIterations(*container, *data);
        PreparePredictions::WarnAboutUnusedPhaseIterations(*container, *p.Data());
        ASSERT_EQ(sink.mMessages.size(), c.messages) << *c.selectors.begin();
        if (c.messages) {
            EXPECT_EQ(sink.mMessages.front(), "The predictionset contains phase iterations that are not modeled, "
                                              "those phase iterations will be ignored. | Predict");
        }
    }
    UserComm::SetUserComm(pPrevious);
}

// A project is known by its address for the rest of the process: one made
// where a told project was, after that project is gone, is not told; one
// made elsewhere is.
TEST(PreparePredictions, AProjectAtTheAddressOfAToldProjectIsNotToldAgain)
{
    RecordingSink sink;
    UserComm* pPrevious = UserComm::SetUserComm(&sink);
    const auto warn = [](std::shared_ptr<PredictionTestProject> pProject) {
        IterationProject p(std::move(pProject));
        const void* pAddress = p.project.get();
        auto container = std::make_shared<CompoundDataset>(p.project, std::vector<int>{1}, std::set<int>{0, 1});
        PreparePredictions::WarnAboutUnusedPhaseIterations(*container, *p.Data());
        return pAddress;
    };
    const auto pSlot = std::make_shared<ProjectSlot>();
    const void* pFirst = warn(ProjectIn(pSlot));
    EXPECT_EQ(sink.mMessages.size(), 1u);
    // Another project, elsewhere: told.
    EXPECT_NE(warn(FreshProject()), pFirst);
    EXPECT_EQ(sink.mMessages.size(), 2u);
    // The first project is gone; one opened at its address is not told.
    ASSERT_FALSE(pSlot->bInUse) << "the first project is still held";
    EXPECT_EQ(warn(ProjectIn(pSlot)), pFirst);
    EXPECT_EQ(sink.mMessages.size(), 2u);
    UserComm::SetUserComm(pPrevious);
}

// ---- choosing observations --------------------------------------------------------------------------

TEST(PredictionSetObservations, ComplementAndWorksetOfAnOrdinaryModel)
{
    Fixture f;
    f.Model(2, {1});
    auto pModel = f.project->AddStubModel(2);
    pModel->mObservations.push_back(f.obs[3]);
    pModel->mObservations.push_back(f.obs[1]);
    f.project->mDataContainers[2] = f.project->GetDataSetInfo(1);

    ObservationInfoVector out;
    EXPECT_TRUE(PredictionDataSource::GetObservationInfoVectorAsComplement(f.project->Self(), 2, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"o2", "o4"}));
    EXPECT_TRUE(PredictionDataSource::GetObservationInfoVectorAsWorkset(f.project->Self(), 2, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"o3", "o1"}));
    // Every row used: nothing appended, still true.
    for (int r : {2, 4})
        pModel->mObservations.push_back(f.obs[r]);
    ObservationInfoVector none;
    EXPECT_TRUE(PredictionDataSource::GetObservationInfoVectorAsComplement(f.project->Self(), 2, none));
    EXPECT_TRUE(none.empty());
    // A model the project does not have.
    EXPECT_EQ(ErrorText([&] { PredictionDataSource::GetObservationInfoVectorAsWorkset(f.project->Self(), 9, out); }),
              "The model 9 could not be loaded.");
}

// The complement of a batch evolution model whose data container holds no
// batch list: no batch can be told apart, nothing is appended, and the answer
// says whether the output list holds anything.
TEST(PredictionSetObservations, ComplementOfABatchModelWhoseContainerHasNoBatchList)
{
    Fixture f;
    auto& observations = f.project->GetObservations();
    observations.SetRawBatchID(observations.AddSecondaryID("$BatchID"));
    // Batch data whose summary carries no batch list.
    f.project->AddValues(7, f.obs, NCIntegralVector<unsigned int, 0u>{101}, {1, 2, 3, 4}, NCDataContainerBase::eBatch);
    f.Model(2, {7}).mbIsBatchModel = true;
    const auto pContainer = f.project->GetDataSetInfo(7);
    ASSERT_EQ(pContainer->GetBatchInfoVector(), nullptr);
    f.project->mDataContainers[2] = pContainer;
    const NCWSOptions options;
    auto pWorkset = std::make_shared<WorksetSpec>(
        std::make_shared<FullCompoundDataset>(f.project, std::vector<int>{1}, std::set<int>{-1}), &options);
    const NCIntVector used{1, 3};
    pWorkset->SetObservations(&used);
    f.project->mWorksets[2] = pWorkset;

    ObservationInfoVector none;
    EXPECT_FALSE(PredictionDataSource::GetObservationInfoVectorAsComplement(f.project->Self(), 2, none));
    EXPECT_TRUE(none.empty());
    ObservationInfoVector held;
    held.push_back(f.obs[4]);
    EXPECT_TRUE(PredictionDataSource::GetObservationInfoVectorAsComplement(f.project->Self(), 2, held));
    EXPECT_EQ(Names(held), (std::vector<std::string>{"o4"}));
}

// A model number the project lacks, or a model of which the project lacks
// the fitted model, the descriptor, the workset or the data, is a clear
// error of the call, never a read through what the project did not give.
TEST(PredictionSetObservations, WhatTheProjectCannotGiveOfAModelIsAClearError)
{
    const NCWSOptions options;
    struct Case
    {
        const char* szWhat;
        std::function<void(Fixture&)> arrange;
        std::function<void(Fixture&, ObservationInfoVector&)> call;
        std::string message;
    };
    const auto workset = [&](Fixture& f) {
        auto pWorkset = std::make_shared<WorksetSpec>(
            std::make_shared<FullCompoundDataset>(f.project, std::vector<int>{1}, std::set<int>{-1}), &options);
        pWorkset->SetObservations(nullptr);
        const NCIntVector classes{1, 2, 1, 2};
        pWorkset->SetClasses(&classes);
        f.project->mWorksets[2] = pWorkset;
    };
    const auto container = [](Fixture& f) { f.project->mDataContainers[2] = f.project->GetDataSetInfo(1); };
    // A descriptor of model 2 and its data.
    const auto described = [&](Fixture& f) -> ModelInfo& {
        ModelInfo& info = f.Model(2, {1});
        container(f);
        return info;
    };
    const auto asClass = [](Fixture& f, ObservationInfoVector& out) {
        PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 2, 1, out);
    };
    const auto asWorkset = [](Fixture& f, ObservationInfoVector& out) {
        PredictionDataSource::GetObservationInfoVectorAsWorkset(f.project->Self(), 2, out);
    };
    const auto asComplement = [](Fixture& f, ObservationInfoVector& out) {
        PredictionDataSource::GetObservationInfoVectorAsComplement(f.project->Self(), 2, out);
    };
    const std::vector<Case> cases = {
        {"workset form, no model", [](Fixture&) {}, asWorkset, "The model 2 could not be loaded."},
        {"workset form, no descriptor", [](Fixture& f) { f.project->AddStubModel(2); }, asWorkset,
         "The model 2 does not exist."},
        {"class form, no descriptor", [](Fixture&) {}, asClass, "The model 2 does not exist."},
        {"class form, no workset", described, asClass, "The workset of the model 2 could not be found."},
        {"class form, no data",
         [&](Fixture& f) {
             f.Model(2, {1});
             workset(f);
         },
         asClass, "The data of the model 2 could not be found."},
        {"complement, no data", [](Fixture& f) { f.Model(2, {1}); }, asComplement,
         "The data of the model 2 could not be found."},
        {"complement, no descriptor", container, asComplement, "The model 2 does not exist."},
        {"complement of an ordinary model, no model", described, asComplement, "The model 2 could not be loaded."},
        {"complement of a batch evolution model, no workset", [&](Fixture& f) { described(f).mbIsBatchModel = true; },
         asComplement, "The workset of the model 2 could not be found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Fixture f;
        c.arrange(f);
        ObservationInfoVector out;
        EXPECT_EQ(ErrorText([&] { c.call(f, out); }), c.message);
        EXPECT_TRUE(out.empty());
    }
}

// ---- legacy prediction set --------------------------------------------------------------------------

TEST(LegacyPredictionSet, GoldenBytesReadAndWriteBackIdentically)
{
    Fixture f;
    NCPredSet set(f.project);
    const std::string golden = ReadFixture("predset_golden.bin");
    ASSERT_TRUE(Read(set, golden));
    EXPECT_EQ(set.GetTitle(), "Legacy");
    EXPECT_EQ(Values(set.GetValues()), (std::vector<float>{1.5f, -99, 2.25f, 4}));
    EXPECT_EQ(ToStd(set.GetVarIDs()), (std::vector<unsigned int>{101, 102}));
    EXPECT_EQ(ToStd(set.GetObsIDs()), (std::vector<unsigned int>{1001, 1002}));
    EXPECT_EQ(ToStd(set.GetIntegers()), (std::vector<int>{7, -99}));
    EXPECT_FALSE(set.GetBatchFlag());
    ASSERT_NE(set.GetBatchInfo(), nullptr);
    EXPECT_TRUE(set.GetBatchInfo()->mvecBatches.empty());
    EXPECT_EQ(Write(set), golden);

    // A map written elsewhere with an entry is ignored; written back empty.
    NCPredSet mapped(f.project);
    ASSERT_TRUE(Read(mapped, ReadFixture("predset_map.bin")));
    EXPECT_EQ(Write(mapped), golden);

    // An empty title reads as the translated "Untitled" and stays empty.
    NCPredSet untitled(f.project);
    ASSERT_TRUE(Read(untitled, ReadFixture("predset_empty_title.bin")));
    EXPECT_EQ(untitled.GetTitle(), "Untitled");
    EXPECT_EQ(untitled.GetStoredTitle(), "");
    EXPECT_EQ(Write(untitled), ReadFixture("predset_empty_title.bin"));

    // A copy without the batch flag leaves batch information out.
    NCPredSet copy(set);
    EXPECT_EQ(copy.GetBatchInfo(), nullptr);
    EXPECT_EQ(copy.GetTitle(), "Legacy");
}

TEST(LegacyPredictionSet, OtherVersionsAndDamagedRecordsAreRefusedUnchanged)
{
    Fixture f;
    NCPredSet set(f.project);
    const std::string golden = ReadFixture("predset_golden.bin");
    ASSERT_TRUE(Read(set, golden));
    EXPECT_FALSE(Read(set, ReadFixture("predset_v2.bin")));
    for (size_t n : {golden.size() - 1, golden.size() / 2, size_t{40}})
        EXPECT_FALSE(Read(set, golden.substr(0, n))) << n;
    EXPECT_EQ(set.GetTitle(), "Legacy");
    EXPECT_EQ(Write(set), golden);
    // A fresh set with identifiers: no rows, one column per identifier.
    const NCIntegralVector<unsigned int, 0u> ids{101, 102, 103};
    auto made = NCPredSet::Create(f.project, &ids);
    EXPECT_EQ(made->GetValues().SizeRows(), 0);
    EXPECT_EQ(made->GetValues().SizeColumns(), 3);
}

// ---- prediction-set description ---------------------------------------------------------------------

TEST(PredictionSetDescription, OrdinaryModelDataShowThePredictionRows)
{
    Fixture f;
    auto model = std::make_shared<CompoundDataset>(f.project, std::vector<int>{1}, std::set<int>{-1});
    auto data = f.Data();
    NCPredsetInfo info(data, model);
    EXPECT_EQ(info.GetNumber(), -1);
    EXPECT_EQ(info.GetSpectralIDName(), "");
    EXPECT_EQ(Names(info.GetObservationInfoVector()), (std::vector<std::string>{"o1", "o2", "o3", "o4"}));
    EXPECT_EQ(ToStd(info.GetVarIDs()), ToStd(model->GetVarIDs()));
    EXPECT_EQ(info.GetDataType(), model->GetDataType());
}

TEST(PredictionSetDescription, BatchLevelListIsBuiltOnceAcrossThreads)
{
    // A batch project with batch-level observations $B1 and $B2.
    auto project = PredictionTestProject::Make();
    auto vars = project->AddNumberedVariables(2);
    NCObservations& o = project->GetObservations();
    ObservationInfoVector rows;
    for (const auto& b : {"B1", "B1", "B2"})
        rows.push_back(o.Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{"x", b}, project->GenerateUniqueID()), nullptr));
    o.SetRawBatchID(2);
    const ObservationInfo* b1 = project->AddObservation({"$B1", "B1"});
    const ObservationInfo* b2 = project->AddObservation({"$B2", "B2"});
    project->AddValues(1, rows, NCIntegralVector<unsigned int, 0u>{101}, {1, 2, 3}, NCDataContainerBase::eRegular,
                       {1, 2});
    auto levelSet =
        project->AddValues(2, ObservationInfoVector(std::vector<const ObservationInfo*>{b1, b2}),
                           NCIntegralVector<unsigned int, 0u>{102}, {5, 6}, NCDataContainerBase::eRegular, {1, 2});
    levelSet->SetSource(NCDataContainerBase::eBatchLevel, UNIQUEID_UNKNOWN);
    auto model = std::make_shared<CompoundDataset>(project, std::vector<int>{2}, std::set<int>{0});
    ASSERT_NE(model->GetDataType() & NCDataContainerBase::eBatchLevel, 0);
    auto data = std::make_shared<PredictionDataSource>("p", project->Self(), rows, PredictionDataSource::OwnedInfos());
    ASSERT_NE(data->GetBatchInfoVector(), nullptr);

    NCPredsetInfo info(data, model);
    EXPECT_EQ(info.GetBatchInfoVector(), nullptr);
    std::vector<const ObservationInfoVector*> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = &info.GetObservationInfoVector(); });
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_EQ(Names(*seen.front()), (std::vector<std::string>{"$B1", "$B2"}));
}

// ---- two projects on two threads ------------------------------------------------------------------

TEST(PreparePredictions, TwoProjectsPreparedOnTwoThreads)
{
    // Each thread prepares its own project (PLS-DA inputs) and asks for the
    // phase-iteration warning; the process-wide warned set is shared.
    std::vector<std::vector<float>> results(2);
    std::vector<size_t> told(2);
    const auto work = [&](size_t t) {
        RecordingSink sink;
        UserComm* pPrevious = UserComm::SetUserComm(&sink);
        for (int round = 0; round < 20; ++round) {
            IterationProject p(FreshProject());
            auto container = std::make_shared<CompoundDataset>(p.project, std::vector<int>{1}, std::set<int>{0, 1});
            PreparePredictions::WarnAboutUnusedPhaseIterations(*container, *p.Data());
            PreparePredictions::WarnAboutUnusedPhaseIterations(*container, *p.Data());

            Fixture f;
            ModelInfo& da = f.Model(7, {1});
            da.mClassNumbers = NCIntegralVector<int, -99>{1, 2};
            da.mClassNames = {"red", "green"};
            auto pModel = std::make_shared<DiscriminantModel>(7);
            pModel->mYTerms.AppendTerm(StubModel::Term(104));
            pModel->mYTerms.AppendTerm(StubModel::Term(105));
            f.project->mModels[7] = pModel;
            f.Derived(8, NCDataContainerBase::ePLSDA, 7, NCIntegralVector<unsigned int, 0u>{104, 105});
            const ModelInfo& top = f.Model(9, {1, 8});
            auto data = f.Data();
            std::shared_ptr<PredictionData> batch;
            std::lock_guard<std::recursive_mutex> lock(data->GetMutex());
            PreparePredictions::PrepareForModel(*data, top, *f.project, batch, 0, std::make_shared<PredictionCache>());
            results[t] = Values(data->GetData(false, nullptr));
        }
        told[t] = sink.mMessages.size();
        UserComm::SetUserComm(pPrevious);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    const std::vector<float> expected{1, 2, 1, 0, 3, 4, 0, 1, 5, 6, -99, -99, 7, 8, 0, 0};
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
    // Every project was told once.
    EXPECT_EQ(told[0], 20u);
    EXPECT_EQ(told[1], 20u);
}

TEST(PredictionSetObservations, ClassFormUsesTheWorksetOrItsMothers)
{
    Fixture f;
    const auto pContainer = f.project->GetDataSetInfo(1);
    const NCWSOptions options;
    const auto workset = [&](const std::vector<int>& classes) {
        auto pWorkset = std::make_shared<WorksetSpec>(
            std::make_shared<FullCompoundDataset>(f.project, std::vector<int>{1}, std::set<int>{-1}), &options);
        pWorkset->SetObservations(nullptr);
        if (!classes.empty()) {
            NCIntVector c(static_cast<int>(classes.size()));
            for (size_t k = 0; k < classes.size(); ++k)
                c(static_cast<int>(k) + 1) = classes[k];
            pWorkset->SetClasses(&c);
        }
        return pWorkset;
    };
    f.Model(2, {1});
    f.project->mDataContainers[2] = pContainer;
    f.project->mWorksets[2] = workset({});
    ObservationInfoVector out = f.obs;
    EXPECT_FALSE(PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 2, 1, out));
    EXPECT_TRUE(out.empty());
    f.project->mWorksets[2] = workset({1, 2, 1, 2});
    EXPECT_TRUE(PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 2, 1, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"o1", "o3"}));

    // A class model takes rows and classes from its mother's workset and data.
    f.Model(4, {1}).miMotherModel = 5;
    f.Model(-5, {1});
    f.project->mDataContainers[-5] = pContainer;
    f.project->mWorksets[-5] = workset({2, 2, 1, 1});
    EXPECT_TRUE(PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 4, 2, out));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"o1", "o2"}));

    // Batch names that match nothing: the list is kept, sorted by identifier.
    ObservationInfoVector kept;
    kept.push_back(f.obs[3]);
    kept.push_back(f.obs[1]);
    kept.push_back(f.obs[3]);
    PredictionDataSource::GetObservationInfoVectorAsBatches(f.project->Self(), {"Z"}, kept);
    EXPECT_EQ(Names(kept), (std::vector<std::string>{"o1", "o3"}));
}

// Rows a workset names outside its own data or its class list, and a class
// model without its mother, are broken invariants, not a caller's mistake.
TEST(PredictionSetObservations, RowsOutsideTheWorksetsDataAndAMissingMotherAreInternalErrors)
{
    Fixture f;
    const NCWSOptions options;
    const auto workset = [&](const std::vector<int>& rows, const std::vector<int>& classes) {
        auto pWorkset = std::make_shared<WorksetSpec>(
            std::make_shared<FullCompoundDataset>(f.project, std::vector<int>{1}, std::set<int>{-1}), &options);
        NCIntVector r(static_cast<int>(rows.size()));
        for (size_t k = 0; k < rows.size(); ++k)
            r(static_cast<int>(k) + 1) = rows[k];
        pWorkset->SetObservations(&r);
        NCIntVector c(static_cast<int>(classes.size()));
        for (size_t k = 0; k < classes.size(); ++k)
            c(static_cast<int>(k) + 1) = classes[k];
        pWorkset->SetClasses(&c);
        return pWorkset;
    };
    // A container of two rows only.
    ObservationInfoVector two;
    two.push_back(f.obs[1]);
    two.push_back(f.obs[2]);
    f.project->AddValues(3, two, NCIntegralVector<unsigned int, 0u>{101}, {1, 2});
    const auto pShort = f.project->GetDataSetInfo(3);
    const auto pFull = f.project->GetDataSetInfo(1);
    f.Model(2, {1});
    f.Model(4, {1}).miMotherModel = 5; // no model -5
    f.Model(6, {3}).mbIsBatchModel = true;

    struct Case
    {
        const char* szWhat;
        std::function<void()> call;
    };
    ObservationInfoVector out;
    const std::vector<Case> cases = {
        {"a workset row past its class list",
         [&] {
             f.project->mDataContainers[2] = pFull;
             f.project->mWorksets[2] = workset({1, 2, 3}, {1, 2});
             PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 2, 1, out);
         }},
        {"a workset row past its data",
         [&] {
             f.project->mDataContainers[2] = pShort;
             f.project->mWorksets[2] = workset({1, 3}, {1, 1, 1});
             PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 2, 1, out);
         }},
        {"a class model without its mother",
         [&] { PredictionDataSource::GetObservationInfoVectorAsClass(f.project->Self(), 4, 1, out); }},
        {"a batch model's workset row past its data",
         [&] {
             f.project->mDataContainers[6] = pShort;
             f.project->mWorksets[6] = workset({1, 3}, {});
             PredictionDataSource::GetObservationInfoVectorAsComplement(f.project->Self(), 6, out);
         }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(c.call(), NCInternalError) << c.szWhat;
}

TEST(PreparePredictions, PreprocessAsDatasetWrapsPlainDataAndRefusesOtherDerivedKinds)
{
    Fixture f;
    const auto pSet = f.project->GetDataSet(1);
    const auto wrapper = PreparePredictions::PreprocessAsDataset(*pSet, *pSet, f.project->Self());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetNumber(), 1);
    EXPECT_EQ(Values(wrapper->GetData(false, nullptr)), Values(pSet->GetData(false, nullptr)));
    EXPECT_TRUE(PreparePredictions::PreprocessAsDataset(*wrapper, *pSet, *f.project));

    f.Derived(8, NCDataContainerBase::ePLSDA, 7, NCIntegralVector<unsigned int, 0u>{104});
    const auto pDerived = f.project->GetDataSet(8);
    EXPECT_FALSE(PreparePredictions::PreprocessAsDataset(*wrapper, *pDerived, *f.project));
    EXPECT_EQ(PreparePredictions::PreprocessAsDataset(*pSet, *pDerived, f.project->Self()), nullptr);
    // A filter output whose filter the project does not have: no result.
    f.Derived(9, NCDataContainerBase::eSpectral, 3, NCIntegralVector<unsigned int, 0u>{105});
    EXPECT_EQ(PreparePredictions::PreprocessAsDataset(*pSet, *f.project->GetDataSet(9), f.project->Self()), nullptr);
}

// Without its project a container is shaped for no dataset, plain or filtered.
TEST(PreparePredictions, PreprocessAsDatasetWithoutTheProjectGivesNothing)
{
    Fixture f;
    f.Derived(9, NCDataContainerBase::eSpectral, 3, NCIntegralVector<unsigned int, 0u>{105});
    const auto pSet = f.project->GetDataSet(1);
    for (const int iDataset : {1, 9})
        EXPECT_EQ(PreparePredictions::PreprocessAsDataset(*pSet, *f.project->GetDataSet(iDataset), nullptr), nullptr)
            << iDataset;
}
} // namespace kr_test_PreparePredictionsTest
