/*
 * Exercises how a project loads, shares, releases and deletes its models, using project streams
 * held in memory. Several tests build a small project through ProjectOfStubs, with
 * StubRegistration swapping in a model class whose record is a single number; others save
 * descriptors or worksets of their own. A test then changes streams or descriptors, calls the
 * project, and compares the returned pointers, the streams left in the source, the signals sent
 * and the messages collected by a ScriptedSink. Weak pointers show who still owns a model. The
 * model class registry and the creation counter are shared by the whole process, so registrations
 * are undone and counts are compared as differences.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>

#include "dvstream/BinaryIO.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/predict/ModelPreloader.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/ProjectVersion.h"
#include "nc/workset/ModelType.h"
#include "nc/util/NCError.h"

#include "LinnerudProject.h"
#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"

namespace kr_test_ProjectModelLoadingTest
{

using namespace ProjectTest;

namespace
{
// Counts every StubModel constructed in the process and is not reset between tests, so a test
// takes a snapshot and checks the difference. Atomic because models are also created from several
// threads.
std::atomic<int> gCreated{0};

// A model that stores one number: enough to see which stream it was read from.
class StubModel : public ModelBase, public UStreamBase
{
public:
    // Construction is the only place the counter moves, so a rise of one means one real load,
    // while a shared pointer handed out again leaves it unchanged.
    explicit StubModel(int iModel) : miModel(iModel) { ++gCreated; }

    // Rows, terms and matrices are reported as empty or null, so the stub behaves as a model
    // without data. What it really carries is its number, component count, options and the workset
    // flag.
    const ObservationInfoVector& GetObservationInfoVector() const override { return mRows; }
    std::shared_ptr<ModelProject> GetProject() const override { return nullptr; }
    int SizeObservations() const override { return 0; }
    int GetComponents() const override { return miComponents; }
    int SizeXTerms() const override { return 0; }
    const ColumnTerms* GetXTerms() const override { return nullptr; }
    int GetModelNumber() const override { return miModel; }
    NCDataMatrix<float> GetT() const override { return {}; }
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset>, int) override { return nullptr; }
    void SetObservationCVGroups(const NCIntegralVector<int, -99>*, int) override {}
    void SetZeroComponentModel() override {}
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const override { return nullptr; }
    const NCModelOptions& GetModelOptions() const override { return mOptions; }
    // Copies the options, so the caller's object may go away afterwards. The pointer is
    // dereferenced unchecked and must not be null.
    void SetModelOptions(const NCModelOptions* pOptions) override { mOptions = *pOptions; }
    void AutoFit(NCProgress*) override {}
    int GetCVRounds() const override { return 0; }
    NCIntegralVector<int, -99> GetObservationCVGroupsVector() const override { return {}; }
    // Reads nothing and only records the call, which lets a test tell a model brought up from its
    // workset data from one read from its ncmodel stream.
    void LoadWSData() override { mbWorksetData = true; }
    void ClearCache() const override {}
    // The model is its own streamable part, so reading or writing through this reference ends in
    // the two UStreamable overrides below.
    const UStreamBase& GetUstream() const override { return *this; }
    UStreamBase& GetUstream() override { return *this; }
    const NCIntegralVector<int, -99>* GetClasses() const override { return nullptr; }
    NCDataMatrix<float> GetXVariables(bool, bool, TriState::State, TriState::State) const override { return {}; }

    // The whole record is one four-byte integer. Write and read must stay symmetrical, and the
    // bytes that ProjectOfStubs plants by hand must match this layout.
    bool UStreamableStartWrite(std::ostream& os) override { return WriteFourBytes(&miComponents, 1, os); }
    // The result of the read is passed on, so a stream shorter than four bytes makes the load fail
    // instead of leaving a model with zero components.
    bool UStreamableStartRead(std::istream& is) override { return ReadFourBytes(&miComponents, 1, is); }

    int miModel;
    int miComponents = 0;
    bool mbWorksetData = false;
    ObservationInfoVector mRows;
    NCModelOptions mOptions;
};

// Registers the stub for PCA-X models while a test runs.
struct StubRegistration
{
    // The old factory is fetched in the initializer list, before the body replaces it; fetching it
    // after Register would save the stub itself.
    StubRegistration() : mPrevious(ModelClassRegistry::Find(257))
    {
        ModelClassRegistry::Register(
            257, [](int iModel, const std::shared_ptr<ModelProject>&) { return std::make_shared<StubModel>(iModel); });
    }
    // Puts the earlier factory back even when an ASSERT leaves the test early. Tests declare the
    // registration first, so it is destroyed last, after the project that may still create models.
    ~StubRegistration() { ModelClassRegistry::Register(257, mPrevious); }
    ModelClassRegistry::Factory mPrevious;
};

// Builds three descriptors of type 257, plants raw streams beside them and opens a second project
// on a copy of that source. pSource receives the copy that the returned project works on, so a
// test can alter streams behind the project's back. The record of model 1 is given with an
// explicit length of 4, because its zero bytes would otherwise end the string after the first
// character.
std::shared_ptr<NCProject> ProjectOfStubs(std::shared_ptr<MemoryStreamSource>& pSource)
{
    std::shared_ptr<MemoryStreamSource> pNew;
    auto pProject = NewMemoryProject(pNew);
    for (int iModel = 1; iModel <= 3; ++iModel) {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = 257;
        pProject->SaveModelInfo(&info, 0x20);
    }
    // Model 1 fitted with 2 components, model 2 unfitted, model 3 neither.
    pNew->SetBytes("ncmodel1", std::string("\x02\x00\x00\x00", 4));
    pNew->SetBytes("ncwsdata2", "x");
    // The copy is taken after the last stream is set; anything added to pNew later would not reach
    // the opened project.
    pSource = CopySource(*pNew);
    return NCProject::GetProject(pSource, EmptyConvertProjectFunc, false, FullProjectServices());
}
} // namespace

TEST(ProjectModelLoading, ModelsLoadByTypeCodeAndAreSharedWhileHeld)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    ASSERT_EQ(pProject->GetActiveModel(), 1);
    // Taken after opening, so models constructed while the project was set up do not count.
    const int iBefore = gCreated;
    auto pFirst = pProject->GetModel(1);
    ASSERT_NE(pFirst, nullptr);
    // The cast holds only because type 257 is registered to StubModel here. The value 2 comes from
    // the bytes 02 00 00 00 of ncmodel1, least significant byte first.
    EXPECT_EQ(static_cast<StubModel&>(*pFirst).miComponents, 2);
    auto pSecond = pProject->GetModel(2);
    ASSERT_NE(pSecond, nullptr);
    // Model 2 has no ncmodel stream, only ncwsdata2, so it must arrive by way of LoadWSData.
    EXPECT_TRUE(static_cast<StubModel&>(*pSecond).mbWorksetData);
    // While pSecond is held, a further request returns the same object. The count below confirms
    // it: three requests, two constructions.
    EXPECT_EQ(pProject->GetModel(2), pSecond);
    EXPECT_EQ(gCreated - iBefore, 2);
    // Released by every holder, model 2 is read again; the active model 1
    // is kept by the project.
    const std::weak_ptr<ModelBase> weakSecond = pSecond;
    // pSecond was the only owner besides the project, so expiry right after this reset proves that
    // the project keeps no strong reference to an inactive model.
    pSecond.reset();
    EXPECT_TRUE(weakSecond.expired());
    pFirst.reset();
    EXPECT_NE(pProject->GetModel(1), nullptr);
    EXPECT_NE(pProject->GetModel(2), nullptr);
    // Two constructions before, plus one for model 2, which had expired. Model 1 was released by
    // the test as well but came back without a new construction, since the project held it as the
    // active model.
    EXPECT_EQ(gCreated - iBefore, 3);
    // Another active model releases the first.
    const std::weak_ptr<ModelBase> weakFirst = pProject->GetModel(1);
    // weakFirst was taken from a temporary, so the project is the sole owner of model 1 at this
    // point and the change of active model is what ends its life.
    pProject->SetActiveModel(2, false);
    EXPECT_TRUE(weakFirst.expired());
}

TEST(ProjectModelLoading, UnreadableModelsAreReportedAndStayInTheFile)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    // One byte where the stub's reader needs four. The change is made after opening and still
    // takes effect, because the record is read when the model is requested.
    pSource->SetBytes("ncmodel1", "\x01");
    // Runs the same requests with both scripted answers. No question is expected, so the answer
    // must make no difference and a second attempt must report the same errors as the first.
    for (const int iAnswer : {1, 0}) {
        // A new sink for each pass keeps the error count at two per pass instead of adding up.
        ScriptedSink sink;
        sink.mAnswers = {iAnswer, iAnswer};
        pProject->SetActiveModel(2, false);
        EXPECT_EQ(pProject->GetModel(1), nullptr);
        EXPECT_EQ(pProject->GetModel(3), nullptr);
        // Must be an ASSERT, since the next lines index into the vector.
        ASSERT_EQ(sink.mErrors.size(), 2u);
        EXPECT_EQ(sink.mErrors[0], "Loading Model: Could not read the model. The project file seems to be corrupt.");
        EXPECT_EQ(sink.mErrors[1], "Loading Model: Model 3 does not exist.");
        EXPECT_TRUE(sink.mQuestions.empty());
    }
    // A failed load may not tidy up: the descriptors still count as three models and the streams
    // remain, including the unreadable one.
    EXPECT_EQ(pProject->GetNumModels(), 3);
    for (const char* szStream : {"ncmodel1", "ncmodelinfo1", "ncmodelinfo3"})
        EXPECT_TRUE(pSource->StreamExists(szStream)) << szStream;
}

// A model flagged as a batch evolution model is made by the batch factory
// (not the factory registered for its type code): its record is read by the
// batch model's reader, which refuses a record of a model never loaded with
// data and a record that is not a batch model record; both are reported and
// the streams kept.
TEST(ProjectModelLoading, BatchEvolutionModelsAreReadByTheBatchModelClass)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    // Only the flag changes; the type code stays 257, for which the stub is registered. That is
    // what makes the test able to tell the two factories apart.
    for (int iModel : {1, 2}) {
        auto pInfo = pProject->GetModelInfoCopy(iModel);
        pInfo->mbIsBatchModel = true;
        pProject->SaveModelInfo(pInfo.get(), 0x20);
    }
    {
        // Writes a batch model that never received data and stores its record as model 2. The
        // record has the right form, so it is refused for its content, unlike that of model 1.
        auto pBlank = NCBatchModel::Create(2, 257, pProject, nullptr);
        std::ostringstream os;
        os << *pBlank;
        pSource->SetBytes("ncmodel2", os.str());
    }
    ScriptedSink sink;
    EXPECT_EQ(pProject->GetModel(2), nullptr);
    // Model 1 still has the four-byte stub record, which StubModel would read without complaint. A
    // null result therefore shows that the batch reader was used.
    EXPECT_EQ(pProject->GetModel(1), nullptr);
    ASSERT_EQ(sink.mErrors.size(), 2u);
    EXPECT_EQ(sink.mErrors[0],
              "Loading Model: The stored model 2 is damaged: its component count does not match its results.");
    EXPECT_EQ(sink.mErrors[1], "Loading Model: Could not read the model. The project file seems to be corrupt.");
    EXPECT_TRUE(pSource->StreamExists("ncmodel1"));
    EXPECT_TRUE(pSource->StreamExists("ncmodel2"));
}

TEST(ProjectModelLoading, ManyThreadsLoadTheSameModels)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    // With caching on, the project holds on to loaded models. Without it model 2, which is not
    // active, could be released and read again between requests.
    pProject->CacheOn();
    std::vector<std::thread> threads;
    std::atomic<int> nLoaded{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread installs its own handler on its stack. It has to be taken out again
            // before the lambda returns, or the registered pointer would outlive the object.
            MuteUserComm mute;
            UserComm::SetUserComm(&mute);
            // Successes are counted instead of asserted inside the threads, and the total is
            // checked after joining.
            for (int k = 0; k < 50; ++k)
                for (int iModel = 1; iModel <= 2; ++iModel)
                    if (pProject->GetModel(iModel))
                        ++nLoaded;
            UserComm::SetUserComm(nullptr);
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 50 rounds times 2 models gives 400, so a single failed request shows up.
    EXPECT_EQ(nLoaded, 400);
    // Kept by the cache until caching ends.
    const std::weak_ptr<ModelBase> weak = pProject->GetModel(2);
    EXPECT_FALSE(weak.expired());
    // The weak pointer came from a temporary and model 2 is not the active model, so the cache is
    // its last owner and ending it must release the model.
    pProject->CacheOff();
    EXPECT_TRUE(weak.expired());
}

TEST(ProjectModelLoading, PreloaderLoadsAndHoldsEveryModel)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    std::weak_ptr<ModelBase> weak;
    {
        // The inner scope matters: the destructor waits for the loading to finish and lets go of
        // the models, which is checked right after the brace.
        SmartModelAndDatsetMemoryCache preloader(*pProject);
        EXPECT_TRUE(preloader.IsActive());
        // Joined by the destructor; meanwhile the host may ask too.
        weak = pProject->GetModel(2);
        // The temporary returned by GetModel is already gone, so something other than this test
        // holds model 2 while the preloader lives.
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
    NCProjectOptions off = pProject->GetProjectOptions();
    // With the cache option off, a new preloader must stay inactive. The option is changed through
    // a copy and takes effect when it is set on the project.
    off.mbCacheState = false;
    pProject->SetProjectOptions(off);
    SmartModelAndDatsetMemoryCache inactive(*pProject);
    EXPECT_FALSE(inactive.IsActive());
}

TEST(ProjectModelLoading, DeletingModels)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    // Two more streams that belong to model 1 by their number suffix, to check that deletion
    // covers more than the record and the descriptor.
    pSource->SetBytes("ncCVgroups1", "x");
    pSource->SetBytes("ncAlarmsAndLimits1", "x");
    std::vector<std::string> calls;
    // The callbacks append to calls by reference. The connections are declared after the vector,
    // so they are cut before it is destroyed.
    boost::signals2::scoped_connection c1 = NCSignals::ConnectModelDestroying(
        [&](NCProject&, int i) { calls.push_back("destroying " + std::to_string(i)); });
    boost::signals2::scoped_connection c2 =
        NCSignals::ConnectModelDeleted([&](NCProject&, int i) { calls.push_back("deleted " + std::to_string(i)); });
    boost::signals2::scoped_connection c3 = NCSignals::ConnectActiveModelChanged(
        [&](NCProject&, int i, bool) { calls.push_back("active " + std::to_string(i)); });

    ScriptedSink sink;
    bool bAsked = false;
    // A refused deletion reports an error and sends no signal; the exact comparison of calls
    // further down would show a stray entry.
    EXPECT_FALSE(pProject->DeleteModel(9, bAsked, true));
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Delete Model: Model 9 does not exist.");

    // The active model 1 goes with all its streams; no model stays active.
    ASSERT_EQ(pProject->GetActiveModel(), 1);
    const std::weak_ptr<ModelBase> weak = pProject->GetModel(1);
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    // The order is part of the contract: listeners hear of the coming removal first, then that no
    // model is active (number 0), and last that the model is deleted.
    EXPECT_EQ(calls, (std::vector<std::string>{"destroying 1", "active 0", "deleted 1"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(pProject->GetActiveModel(), 0);
    EXPECT_EQ(pProject->GetNumModels(), 2);
    // Positions count from 1. With models 2 and 3 left, position 1 now gives model number 2, so
    // positions shift on deletion while model numbers do not.
    EXPECT_EQ(pProject->GetModelNumber(1), 2);
    for (const char* szStream : {"ncmodel1", "ncmodelinfo1", "ncCVgroups1", "ncAlarmsAndLimits1"})
        EXPECT_FALSE(pSource->StreamExists(szStream)) << szStream;
    EXPECT_TRUE(pSource->StreamExists("ncmodelinfo2"));
    EXPECT_TRUE(sink.mQuestions.empty());
}

TEST(ProjectModelLoading, DeletingAModelSkipsItsDatasetsThatStayInPlace)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    // What-if and hierarchical datasets made from model 1, a hierarchical
    // one without its data stream (deleting it with its dependants leaves
    // it in place), and one made from model 2.
    const std::vector<std::pair<int, int>> made{{5, NCDataContainerBase::eHierarchical},
                                                {6, NCDataContainerBase::eWhatIf},
                                                {7, NCDataContainerBase::eHierarchical},
                                                {8, NCDataContainerBase::eWhatIf}};
    for (const auto& [iNumber, iType] : made) {
        auto pDataSet =
            AddDataSet(*pProject, iNumber, 2, 1, 'd' + std::to_string(iNumber), 'r' + std::to_string(iNumber));
        // Number 8 is tied to model 2 and the other three to model 1, so deleting model 1 has 5, 6
        // and 7 as candidates.
        pDataSet->SetSource(iType, iNumber == 8 ? 2u : 1u);
        pProject->SaveDataSet(pDataSet);
    }
    ASSERT_TRUE(pProject->Save());
    // Removed straight from the source after saving, so the project still lists dataset 5 although
    // its data stream is gone.
    pSource->DeleteSource("ncdataset5");

    std::vector<int> deleted;
    boost::signals2::scoped_connection connection =
        NCSignals::ConnectDatasetDeleted([&](NCProject&, int iNumber) { deleted.push_back(iNumber); });
    ScriptedSink sink;
    bool bAsked = false;
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    // The model itself goes even though one of its datasets could not be removed.
    EXPECT_EQ(pProject->GetModelInfo(1), nullptr);
    // The dataset without data is passed over once; the others of model 1
    // are deleted, the one of model 2 stays.
    EXPECT_EQ(deleted, (std::vector<int>{6, 7}));
    // Dataset 5 stays listed and had no deleted signal. A loop that kept retrying the first
    // remaining dataset of the model would never get past it to 6 and 7.
    EXPECT_EQ(pProject->GetDataSets(), (std::vector<int>{5, 8}));
    EXPECT_TRUE(pSource->StreamExists("ncdataset8"));
    EXPECT_FALSE(pSource->StreamExists("ncdataset6"));
    EXPECT_FALSE(pSource->StreamExists("ncdataset7"));
}

TEST(ProjectModelLoading, DeletingTheLastClassModelRemovesTheGroupMother)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    // A group mother is stored under the negative of its group number: members 1 and 2 name mother
    // 1, whose descriptor is model -1. Model 3 is unrelated and must survive the whole test.
    for (const int iModel : {-1, 1, 2, 3}) {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = iModel > 0 && iModel < 3 ? 1025 : 2;
        info.miMotherModel = iModel > 0 && iModel < 3 ? 1 : 0;
        info.muWorksetID = 5;
        pProject->SaveModelInfo(&info, 0x20);
    }
    // Brings the project's model and group lists in line with the descriptors just saved; the
    // group list is checked next.
    pProject->InitModels();
    ASSERT_NE(pProject->GetGroupModelNumbers(), nullptr);
    bool bAsked = false;
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    // The stream name carries the number as unsigned 32-bit, so -1 becomes 4294967295. Member 2
    // still exists, so the mother has to stay for now.
    EXPECT_TRUE(pSource->StreamExists("ncmodelinfo4294967295"));
    ASSERT_TRUE(pProject->DeleteModel(2, bAsked, true));
    EXPECT_FALSE(pSource->StreamExists("ncmodelinfo4294967295"));
    // Model 3 is all that is left.
    EXPECT_EQ(pProject->GetNumModels(), 1);

    // A mother number without a stored descriptor is no model to delete,
    // although its members name it and a descriptor is made for it on
    // request: nothing goes.
    for (const int iModel : {4, 5}) {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = 1026;
        info.miMotherModel = 2;
        info.muWorksetID = 6;
        pProject->SaveModelInfo(&info, 0x20);
    }
    pProject->InitModels();
    // Non-null although no descriptor for -2 was saved, so this lookup alone cannot decide whether
    // a mother may be deleted.
    ASSERT_NE(pProject->GetModelInfo(-2), nullptr);
    {
        ScriptedSink sink;
        EXPECT_FALSE(pProject->DeleteModel(-2, bAsked, true));
        EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Delete Model: Model -2 does not exist."});
    }
    // Models 3, 4 and 5; the mother made on request is not counted.
    EXPECT_EQ(pProject->GetNumModels(), 3);
    for (const int iModel : {4, 5})
        EXPECT_NE(pProject->GetModelInfo(iModel), nullptr) << iModel;

    // Deleting a stored mother deletes every member.
    ModelInfo mother;
    // Now the mother gets a real descriptor with the same type and workset group as its members,
    // which turns the refused deletion above into a valid one.
    mother.miModelNumber = -2;
    mother.meModelType = 1026;
    mother.muWorksetID = 6;
    pProject->SaveModelInfo(&mother, 0x20);
    pProject->InitModels();
    ASSERT_TRUE(pProject->DeleteModel(-2, bAsked, true));
    // Members 4 and 5 went with their mother, leaving model 3 at position 1. Her stream name ends
    // in 4294967294, which is -2 as unsigned 32-bit.
    EXPECT_EQ(pProject->GetNumModels(), 1);
    EXPECT_EQ(pProject->GetModelNumber(1), 3);
    EXPECT_FALSE(pSource->StreamExists("ncmodelinfo4294967294"));
}

TEST(ProjectModelLoading, NewProjectOptionsReachUnfittedModelsOnly)
{
    StubRegistration registration;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    // Both models are loaded and held before the options change, so the checks below look at live
    // objects and not at models read afterwards.
    auto pFitted = pProject->GetModel(1);
    auto pUnfitted = pProject->GetModel(2);
    // Model 1 counts as fitted through its ncmodel stream; model 2 has only workset data.
    ASSERT_TRUE(pProject->IsModelFitted(1));
    ASSERT_FALSE(pProject->IsModelFitted(2));
    NCProjectOptions options = pProject->GetProjectOptions();
    options.miCVRounds = 9;
    pProject->SetProjectOptions(options);
    // The fitted model keeps the 7 rounds it had, since its results belong to those options. The
    // unfitted one follows the project to 9.
    EXPECT_EQ(pFitted->GetModelOptions().miCVRounds, 7);
    EXPECT_EQ(pUnfitted->GetModelOptions().miCVRounds, 9);
    EXPECT_EQ(pProject->GetModelOptions().miCVRounds, 9);
    EXPECT_TRUE(pProject->IsDirty());
}

// A PCA batch evolution model (kind 1 in the low byte of the combined type)
// needs file version 13, which release 16 cannot read; a PLS one does not.
TEST(ProjectModelLoading, APCABatchEvolutionModelCannotBeSavedForRelease16)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectOfStubs(pSource);
    auto pInfo = pProject->GetModelInfoCopy(2);
    pInfo->mbIsBatchModel = true;
    pInfo->meModelType = 256 + ModelTypeE::PLS;
    pProject->SaveModelInfo(pInfo.get(), 0x20);
    // Models 1 and 3 have type 257 but no batch flag, and they do not raise the version. Flag and
    // kind must come together on one model.
    EXPECT_EQ(pProject->GetEarliestCompatibleVersion(), ProjectVersion::eVersion11);

    // The same descriptor copy is edited and saved again, so the kind is the only difference
    // between the two version checks.
    pInfo->meModelType = 256 + ModelTypeE::PCA;
    pProject->SaveModelInfo(pInfo.get(), 0x20);
    EXPECT_EQ(pProject->GetEarliestCompatibleVersion(), ProjectVersion::eVersion13);
    ScriptedSink sink;
    // The refusal arrives as information, not as an error, and the model is left in the project.
    EXPECT_FALSE(pProject->MakeKALTRA16Compatible());
    EXPECT_EQ(sink.mInformed,
              std::vector<std::string>{
                  "Save as KALTRA 16: PCA steady state batch evolution models are not compatible with KALTRA 16."});
    EXPECT_NE(pProject->GetModelInfo(2), nullptr);
}

// The batch-level datasets a model lists go with it only when they are
// batch-level datasets made from its workset group.
TEST(ProjectModelLoading, DeletingAModelDeletesOnlyItsOwnBatchLevelDatasets)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    AddDataSet(*pProject, 1, 2, 1, "primary", "p");
    // 5: batch level from group 9; 6: a plain dataset; 7: batch level from group 3.
    const std::vector<std::pair<int, std::pair<int, unsigned int>>> made{
        {5, {NCDataContainerBase::eBatchLevel, 9u}}, {6, {0, 9u}}, {7, {NCDataContainerBase::eBatchLevel, 3u}}};
    for (const auto& [iNumber, source] : made) {
        auto pDataSet =
            AddDataSet(*pProject, iNumber, 2, 1, 'd' + std::to_string(iNumber), 'r' + std::to_string(iNumber));
        pDataSet->SetSource(source.first, source.second);
        pProject->SaveDataSet(pDataSet);
    }
    ModelInfo info;
    info.miModelNumber = 1;
    info.meModelType = 2;
    info.muWorksetID = 9;
    // Sized for three entries and filled from index 1. The list names all three datasets on
    // purpose, so being listed is not enough to be deleted.
    info.mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>(3);
    info.mBatchLevelDatasets(1) = 5;
    info.mBatchLevelDatasets(2) = 6;
    info.mBatchLevelDatasets(3) = 7;
    pProject->SaveModelInfo(&info, 0x20);
    pProject->InitModels();
    ASSERT_TRUE(pProject->Save());

    ScriptedSink sink;
    bool bAsked = true;
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    // Dataset 5 passes both conditions and goes. Dataset 6 has the right group 9 but is not batch
    // level, 7 is batch level but from group 3, and 1 is not listed at all.
    EXPECT_EQ(pProject->GetDataSets(), (std::vector<int>{1, 6, 7}));
}

// Opening builds the active model's data container at once; a model whose
// data cannot be had is reported (the project opens all the same), also in a
// project whose models' workset data were cut out.
TEST(ProjectModelLoading, OpeningReportsAnActiveModelWhoseDataCannotBeFound)
{
    // Dataset 1 exists and 7 does not, which decides whether an error is expected. The stream name
    // decides whether the project counts as reduced: with only ncmodel1 there is no workset data.
    const struct
    {
        int iDataSet;
        const char* szModelStream;
    } cases[] = {{1, "ncwsdata1"}, {7, "ncwsdata1"}, {7, "ncmodel1"}};
    for (const auto& c : cases) {
        const int iDataSet = c.iDataSet;
        SCOPED_TRACE(c.szModelStream);
        SCOPED_TRACE(iDataSet);
        std::shared_ptr<MemoryStreamSource> pSource;
        auto pProject = NewMemoryProject(pSource);
        AddDataSet(*pProject, 1, 2, 1, "primary", "p");
        ModelInfo info;
        info.miModelNumber = 1;
        info.meModelType = 257;
        info.mDatasets = {iDataSet};
        pProject->SaveModelInfo(&info, 0x20);
        pSource->SetBytes(c.szModelStream, "x");
        ASSERT_TRUE(pProject->Save());
        // In place before opening, because the report is made during GetProject.
        ScriptedSink sink;
        const auto pOpened =
            NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
        ASSERT_NE(pOpened, nullptr);
        EXPECT_EQ(pOpened->GetActiveModel(), 1);
        // The reduced state follows from the streams alone; the two cases with dataset 7 differ in
        // it and still give the same error.
        EXPECT_EQ(pOpened->IsReducedProject(), std::string(c.szModelStream) == "ncmodel1");
        if (iDataSet == 1) {
            EXPECT_TRUE(sink.mErrors.empty());
        } else {
            EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Initializing Project: Could not find the data source for "
                                                             "model 1. The project is potentially corrupt.\n\nYou "
                                                             "should delete and re-create this model to ensure project "
                                                             "integrity."});
        }
    }
}

// An active model number that has no descriptor has no data source to find:
// the project opens without a report.
TEST(ProjectModelLoading, ActiveModelWithoutDescriptorOpensWithoutReport)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    AddDataSet(*pProject, 1, 2, 1, "primary", "p");
    ModelInfo info;
    info.miModelNumber = 1;
    info.meModelType = 257;
    info.mDatasets = {1};
    pProject->SaveModelInfo(&info, 0x20);
    pProject->InitModels();
    // Set before saving so that the file itself records model 1 as active.
    pProject->SetActiveModel(1, false);
    ASSERT_EQ(pProject->GetActiveModel(), 1);
    ASSERT_TRUE(pProject->Save());
    auto pCopy = CopySource(*pSource);
    // Confirms the stream name first; with a wrong name the deletion would leave the descriptor in
    // place and the test would check an ordinary project.
    ASSERT_TRUE(pCopy->StreamExists("ncmodelinfo1"));
    pCopy->DeleteSource("ncmodelinfo1");
    ScriptedSink sink;
    const auto pOpened = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pOpened, nullptr);
    EXPECT_EQ(pOpened->GetNumModels(), 0);
    EXPECT_EQ(sink.mErrors, std::vector<std::string>{});
}

// An unfitted batch evolution model starts from the project's model options
// like any other model; one of the OPLS family without PCA on its residuals.
TEST(ProjectModelLoading, UnfittedBatchEvolutionModelsTakeTheProjectsModelOptions)
{
    LinnerudProject l;
    NCProjectOptions options = l.mpProject->GetProjectOptions();
    // These three values are looked for again in the loaded models, so they have to be set before
    // the worksets are created.
    options.miCVRounds = 5;
    options.miMaxIterations = 150;
    options.mbSecondStageOrthogonal = true;
    l.mpProject->SetProjectOptions(options);
    const struct
    {
        int iModel;
        int eType;
    } cases[] = {{3, ModelTypeE::PLS}, {4, ModelTypeE::OPLS}, {5, ModelTypeE::PCA_X}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eType);
        auto pWorkset = WorksetSpec::Create(l.mpContainer, &l.mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        // One Y, the batch model's maturity.
        ASSERT_TRUE(pWorkset->RemoveTerm(6));
        // Terms go from the highest index down, so 5 still means the same term after 6 is removed.
        // Term 4 then becomes Y and terms 1 to 3 remain as X.
        ASSERT_TRUE(pWorkset->RemoveTerm(5));
        pWorkset->SetBlock(4, BlockE::Y);
        pWorkset->SetModelNumber(c.iModel);
        std::shared_ptr<PSData> pData;
        // For PCA_X the pipe is built as PLS, while SaveWorkSet below is given the real type.
        const auto pPipe =
            pWorkset->GetPipe(&pData, 0, c.eType == ModelTypeE::PCA_X ? ModelTypeE::PLS : c.eType, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(l.mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                             static_cast<unsigned int>(c.eType), false, 0));
        auto pInfo = l.mpProject->GetModelInfoCopy(c.iModel);
        ASSERT_NE(pInfo, nullptr);
        // The flag is what sends GetModel to the batch class, so it must be saved before the model
        // is requested.
        pInfo->mbIsBatchModel = true;
        l.mpProject->SaveModelInfo(pInfo.get(), 0x20);
        ScriptedSink sink;
        const auto pModel = l.mpProject->GetModel(c.iModel);
        ASSERT_NE(pModel, nullptr) << (sink.mErrors.empty() ? std::string() : sink.mErrors.front());
        EXPECT_NE(dynamic_cast<const NCBatchModel*>(pModel.get()), nullptr);
        EXPECT_FALSE(l.mpProject->IsModelFitted(c.iModel));
        EXPECT_EQ(pModel->GetModelOptions().miMaxIterations, 150);
        // A PCA of three variables has at most three rounds.
        EXPECT_EQ(pModel->GetModelOptions().miCVRounds, c.eType == ModelTypeE::PCA_X ? 3 : 5);
        if (const auto pOPLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel))
            EXPECT_FALSE(pOPLS->GetCalculatePCAOnResiduals());
        else
            EXPECT_TRUE(pModel->GetModelOptions().mbSecondStageOrthogonal);
        // Makes sure the OPLS case really took the first branch above, and that PLS and PCA_X did
        // not.
        EXPECT_EQ(c.eType == ModelTypeE::OPLS, std::dynamic_pointer_cast<NCO2PLSModel>(pModel) != nullptr);
    }
}

} // namespace kr_test_ProjectModelLoadingTest
