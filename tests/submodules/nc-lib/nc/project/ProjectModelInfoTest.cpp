/*
 * Exercises how a project stores, orders, groups, loads and deletes its models, with memory
 * streams in place of a project file. The usual path is to write descriptors through one project,
 * copy its stream source and open a second project on the copy, so the expectations cover what
 * survives a save and a fresh read. Tests that need damaged or additional streams write bytes
 * straight into the source, before the open or behind a project that is already open. Signals are
 * recorded in local lists and reported errors or questions in a ScriptedSink, so their order and
 * count can be compared. One test changes the registry of model classes and has to put it back for
 * the tests after it.
 */
#include <gtest/gtest.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/TriState.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

using namespace ProjectTest;

namespace
{
// Leaves the remaining ModelInfo members as the default constructor sets them, so a test states
// just what it depends on. The name follows from the number, and later checks rely on that: model
// 3 is expected to be called "M3".
ModelInfo Descriptor(int iNumber, std::uint16_t uType, int iMother = 0, std::uint32_t uWorkset = 0, int iSession = 0)
{
    ModelInfo info;
    info.miModelNumber = iNumber;
    info.meModelType = uType;
    info.miMotherModel = iMother;
    info.muWorksetID = uWorkset;
    info.miSessionNumber = iSession;
    // A char plus a std::string gives a std::string; 'M' plus an int would be integer arithmetic
    // instead.
    info.mstrName = 'M' + std::to_string(iNumber);
    return info;
}

// A saved project whose descriptors are written in the given order, reopened.
std::shared_ptr<NCProject> ProjectWith(const std::vector<ModelInfo>& infos,
                                       std::shared_ptr<MemoryStreamSource>* ppSource = nullptr)
{
    // Filled by NewMemoryProject with the source behind the first project. That project is a local
    // and ends with this function; what goes on is the copy made below.
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    // The saving order is the order of the list, which lets a test store models unsorted and check
    // that the reopened project sorts them.
    for (const ModelInfo& info : infos)
        pProject->SaveModelInfo(&info, ModelChangeInfo::Silent);
    // The returned project works on this copy, and ppSource hands out the same object. A test can
    // therefore add streams, set it read-only or look for deleted streams, and the open project is
    // affected directly.
    auto pCopy = CopySource(*pSource);
    if (ppSource)
        *ppSource = pCopy;
    return NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
}

// Flattens the group list for comparison with a plain vector. The project's list counts from 1,
// hence the loop from 1 up to and including Size(). A null list and an empty one both come out as
// an empty vector, so a test that cares about null must ask the project itself.
std::vector<int> GroupList(const NCProject& project)
{
    std::vector<int> list;
    if (const auto* p = project.GetGroupModelNumbers())
        for (int i = 1; i <= p->Size(); ++i)
            list.push_back((*p)[i]);
    return list;
}
} // namespace

// Fixes the answers of an empty project: the group list is null rather than empty, the free
// numbers start at 1, and 0 stands for no active model.
TEST(ProjectModelInfo, ProjectWithoutModels)
{
    auto pProject = ProjectWith({});
    EXPECT_EQ(pProject->GetNumModels(), 0);
    EXPECT_EQ(pProject->GetGroupModelNumbers(), nullptr);
    EXPECT_EQ(pProject->GetNextFreeModelNumber(), 1);
    EXPECT_EQ(pProject->GetNextFreeMotherModelNumber(), 1);
    EXPECT_EQ(pProject->GetNextFreeSessionNumber(), 1);
    EXPECT_EQ(pProject->GetActiveModel(), 0);
    EXPECT_EQ(pProject->GetModelInfo(1), nullptr);
}

// The models are stored as 3, 1, 2 but come back by index as 1, 2, 3. Indices count from 1, and
// the active model is number 1, the lowest, not the one saved first.
TEST(ProjectModelInfo, NumbersAreSortedAndTheFirstModelBecomesActive)
{
    auto pProject = ProjectWith({Descriptor(3, 2, 0, 0, 4), Descriptor(1, 257), Descriptor(2, 8)});
    ASSERT_EQ(pProject->GetNumModels(), 3);
    EXPECT_EQ(pProject->GetModelNumber(1), 1);
    EXPECT_EQ(pProject->GetModelNumber(3), 3);
    // Index 0 and index 4 lie just outside the range 1 to 3 and give -1 instead of failing.
    EXPECT_EQ(pProject->GetModelNumber(0), -1);
    EXPECT_EQ(pProject->GetModelNumber(4), -1);
    EXPECT_EQ(pProject->GetModelIndex(2), 2);
    // The next free numbers are one above the highest in use: model numbers reach 3, so 4; the
    // highest session number is the 4 given to model 3, so 5.
    EXPECT_EQ(pProject->GetNextFreeModelNumber(), 4);
    EXPECT_EQ(pProject->GetNextFreeSessionNumber(), 5);
    EXPECT_EQ(pProject->GetActiveModel(), 1);
    EXPECT_EQ(pProject->GetActivePredictionset(), 1);
    EXPECT_EQ(GroupList(*pProject), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pProject->GetModelInfo(3)->mstrName, "M3");
    EXPECT_FALSE(pProject->IsModelFitted(3));
    EXPECT_FALSE(pProject->ReadIsModelFitted(3));
}

// Class models that share a mother are listed right after an entry for that mother, which carries
// a negative number. Models without a mother stand in the list by themselves.
TEST(ProjectModelInfo, ClassGroupsStandUnderTheirMothers)
{
    auto pFirst = ProjectWith({Descriptor(1, 1025, 1, 7), Descriptor(2, 1025, 1, 7), Descriptor(3, 2)});
    EXPECT_EQ(GroupList(*pFirst), (std::vector<int>{-1, 1, 2, 3}));
    // A negative argument asks for a mother: -1 heads a group here and is returned, while -2 heads
    // none and gives 0.
    EXPECT_EQ(pFirst->GetGroupModelNumber(-1), -1);
    EXPECT_EQ(pFirst->GetGroupModelNumber(-2), 0);
    // The list is -1, 1, 2, 3, so model 2 stands at position 3. With the flag true the position of
    // its mother is returned instead, which is 1. Model 3 belongs to no group and gives -1 for
    // that question.
    EXPECT_EQ(pFirst->GetGroupModelIndex(2, false), 3);
    EXPECT_EQ(pFirst->GetGroupModelIndex(2, true), 1);
    EXPECT_EQ(pFirst->GetGroupModelIndex(3, true), -1);
    EXPECT_EQ(pFirst->GetNextFreeMotherModelNumber(), 2);
    EXPECT_EQ(pFirst->GetMotherWorksetNumber(7), 1);

    // One member names its mother as -2, the other as 2. Both must land in the same group under
    // -2, so the sign of the stored mother number makes no difference to the grouping.
    auto pSecond = ProjectWith({Descriptor(3, 2), Descriptor(4, 1026, -2, 9), Descriptor(5, 1026, 2, 9)});
    EXPECT_EQ(GroupList(*pSecond), (std::vector<int>{3, -2, 4, 5}));
    // A mother without stored descriptor is made anew at every call.
    const auto pMother = pSecond->GetModelInfo(-2);
    ASSERT_NE(pMother, nullptr);
    EXPECT_EQ(pMother->miModelNumber, -2);
    EXPECT_EQ(pMother->miMotherModel, 0);
    EXPECT_EQ(pMother->mstrName, "BM2");
    // pMother is still held here, so a new descriptor cannot happen to get the same address;
    // differing pointers really mean two objects.
    EXPECT_NE(pSecond->GetModelInfo(-2), pMother);
    EXPECT_EQ(pSecond->GetModelInfo(-5), nullptr);
    EXPECT_EQ(pSecond->GetMotherModelInfo(pSecond->GetModelInfo(4).get())->miModelNumber, -2);
    // A mother made active stands for the lowest model of its group.
    EXPECT_FALSE(pSecond->SetActiveModel(-2, true));
    EXPECT_EQ(pSecond->GetActiveModel(), 4);
    EXPECT_TRUE(pSecond->GetActiveModelFlag());
}

// The class groups alone, each once where its first member is listed,
// also when its members do not stand together in the list.
TEST(ProjectModelInfo, GroupedClassModelsListEachGroupOnce)
{
    // Copies the 1-based vector into a std::vector, so that gtest can compare it and print both
    // sides on a mismatch.
    const auto list = [](const NCIntegralVector<int, -99>& v) {
        std::vector<int> out;
        for (int i = 1; i <= v.Size(); ++i)
            out.push_back(v[i]);
        return out;
    };
    // Model 2 stands between two members of mother 1, and these two have different type codes,
    // 1025 and 1026. They are still one group: -1 is listed once, followed by 1 and 3. Models 2
    // and 5 have no mother and appear just in the full group list.
    auto pProject = ProjectWith({Descriptor(1, 1025, 1, 7), Descriptor(2, 2), Descriptor(3, 1026, 1, 7),
                                 Descriptor(4, 1040, -2, 9), Descriptor(5, 257)});
    EXPECT_EQ(list(pProject->GetGroupedClassModels()), (std::vector<int>{-1, 1, 3, -2, 4}));
    EXPECT_EQ(GroupList(*pProject), (std::vector<int>{-1, 1, 3, 2, -2, 4, 5}));
    EXPECT_EQ(pProject->GetGroupedClassModels().Size(), 5);
    auto pPlain = ProjectWith({Descriptor(1, 257), Descriptor(2, 2)});
    EXPECT_EQ(pPlain->GetGroupedClassModels().Size(), 0);
    EXPECT_EQ(ProjectWith({})->GetGroupedClassModels().Size(), 0);
}

// An edit of a class model goes to the first unfitted group listed after the
// group of the first listed class model not below it, when that group has
// every class of that group.
TEST(ProjectModelInfo, AClassModelsEditTargetIsALaterGroupWithAllItsClasses)
{
    // 0x401 is 1025, the type code used for the class groups above. The class number matters here,
    // because the search for a target compares the classes of two groups.
    const auto classModel = [](int iNumber, int iMother, std::uint32_t uWorkset, int iClass) {
        ModelInfo info = Descriptor(iNumber, 0x401, iMother, uWorkset);
        info.miClassNumber = iClass;
        return info;
    };
    const auto list = [](const NCIntegralVector<int, -99>& v) { return std::vector<int>(v.begin(), v.end()); };
    struct Case
    {
        int iModel, iTarget;
    };
    // Group -1 holds 1 (class 1) and 5 (class 2), group -2 holds 3 and 4.
    auto pProject =
        ProjectWith({classModel(1, 1, 7, 1), classModel(3, 2, 9, 1), classModel(4, 2, 9, 2), classModel(5, 1, 7, 2)});
    ASSERT_EQ(list(pProject->GetGroupedClassModels()), (std::vector<int>{-1, 1, 5, -2, 3, 4}));
    // For model 3 the first listed class model not below 3 is 5, since the list runs 1, 5, 3, 4.
    // Model 5 is in group -1 with classes 1 and 2, and the later group -2 has both, so the target
    // is its first member, 3. Models 4 and 5 also lead to 5, and model 1 to itself, all in group
    // -1, which is why the four cases share one target.
    for (const Case c : {Case{1, 3}, Case{3, 3}, Case{4, 3}, Case{5, 3}}) {
        // Starts as false, so the check for true below proves that the call set it.
        bool bClass = false;
        EXPECT_EQ(ProjectUtilities::GetUnfittedTargetModelNumber(*pProject, c.iModel, bClass), c.iTarget) << c.iModel;
        EXPECT_TRUE(bClass);
    }

    // A later group without one of the classes takes no edit; one with more
    // classes does.
    auto pFewer = ProjectWith({classModel(1, 1, 7, 1), classModel(2, 1, 7, 2), classModel(3, 2, 9, 1)});
    ASSERT_EQ(list(pFewer->GetGroupedClassModels()), (std::vector<int>{-1, 1, 2, -2, 3}));
    auto pMore = ProjectWith({classModel(1, 1, 7, 1), classModel(2, 2, 9, 1), classModel(3, 2, 9, 2)});
    ASSERT_EQ(list(pMore->GetGroupedClassModels()), (std::vector<int>{-1, 1, -2, 2, 3}));
    struct ProjectCase
    {
        // A reference, so the table can mix two projects; both must outlive the loop that uses it.
        NCProject& project;
        int iModel, iTarget;
    };
    // In pFewer group -1 has classes 1 and 2 but group -2 just class 1, so models 1 and 2 get -1.
    // Model 3 is in the last group, with nothing after it, and gets -1 as well. In pMore class 1
    // of model 1 is found in group -2, giving target 2, while model 2 is already in the last
    // group.
    for (const ProjectCase& c : {ProjectCase{*pFewer, 1, -1}, ProjectCase{*pFewer, 2, -1}, ProjectCase{*pFewer, 3, -1},
                                 ProjectCase{*pMore, 1, 2}, ProjectCase{*pMore, 2, -1}}) {
        bool bClass = false;
        EXPECT_EQ(ProjectUtilities::GetUnfittedTargetModelNumber(c.project, c.iModel, bClass), c.iTarget) << c.iModel;
    }
}

// Saving replaces the project's descriptor and signals the change, depending on the flags passed
// along.
TEST(ProjectModelInfo, SavingADescriptorSignalsUnlessSilent)
{
    auto pProject = ProjectWith({Descriptor(1, 257)});
    std::vector<int> changes;
    // The handler writes to a local list. The connection is declared after that list, so it is
    // destroyed first and no later signal can reach a list that is gone.
    boost::signals2::scoped_connection c = NCSignals::ConnectModelChanged(
        [&](ModelProject&, const ModelChangeInfo& change) { changes.push_back(change.miChanged); });
    auto pCopy = pProject->GetModelInfoCopy(1);
    ASSERT_NE(pCopy, nullptr);
    // Taken before the saves, to show that they put a new descriptor in place instead of altering
    // the shared one.
    const auto pShared = pProject->GetModelInfo(1);
    pCopy->mstrName = "renamed";
    // 0x24 is 0x20 combined with 4. The two saves with bit 0x20 set raise no signal, so a single
    // entry, 4, is left from the three saves.
    pProject->SaveModelInfo(pCopy.get(), 0x20);
    pProject->SaveModelInfo(pCopy.get(), 0x24);
    pProject->SaveModelInfo(pCopy.get(), 4);
    EXPECT_EQ(changes, (std::vector<int>{4}));
    EXPECT_EQ(pProject->GetModelInfo(1)->mstrName, "renamed");
    // A holder of the earlier descriptor keeps it.
    EXPECT_EQ(pShared->mstrName, "M1");
}

TEST(ProjectModelInfo, ActiveModelChangesAreAnnounced)
{
    auto pProject = ProjectWith({Descriptor(1, 257), Descriptor(2, 2)});
    std::vector<std::pair<int, bool>> calls;
    boost::signals2::scoped_connection c =
        NCSignals::ConnectActiveModelChanged([&](NCProject&, int i, bool b) { calls.emplace_back(i, b); });
    // Neither call is announced, for different reasons: model 7 does not exist and is refused,
    // while model 1 is already active with the same flag, which counts as success.
    EXPECT_FALSE(pProject->SetActiveModel(7, false));
    EXPECT_TRUE(pProject->SetActiveModel(1, false));
    EXPECT_TRUE(calls.empty());
    pProject->SetActiveModel(2, false);
    pProject->SetActiveModel(0, false);
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{2, false}, {0, false}}));
    EXPECT_EQ(pProject->GetActiveModel(), 0);
    // The same number with the other group flag is announced again; none
    // (0) takes effect and answers false, having no data.
    calls.clear();
    // Of these three calls the last repeats both number and flag and is not announced. The
    // comparison therefore covers the pair, not the number alone.
    pProject->SetActiveModel(1, false);
    pProject->SetActiveModel(1, true);
    pProject->SetActiveModel(1, true);
    EXPECT_TRUE(pProject->GetActiveModelFlag());
    EXPECT_FALSE(pProject->SetActiveModel(0, false));
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}, {0, false}}));
    EXPECT_FALSE(pProject->GetActiveModelFlag());
}

// A failed load returns null and reports an error, and the text tells an unknown number from a
// model whose class cannot be made.
TEST(ProjectModelInfo, ModelLoadingReportsUnknownNumbersAndTypeCodes)
{
    auto pProject = ProjectWith({Descriptor(1, 1), Descriptor(2, 3), Descriptor(3, 257)});
    ScriptedSink sink;
    // PCA-X models are registered by the model layer: take the class away
    // for this test and put it back afterwards.
    const ModelClassRegistry::Factory pca = ModelClassRegistry::Find(257);
    ModelClassRegistry::Register(257, {});
    // The registry outlives this test, so the factory is put back by a destructor. A failing
    // ASSERT returns from the function at once and would skip a plain statement at the end.
    struct Restore
    {
        ModelClassRegistry::Factory f;
        ~Restore() { ModelClassRegistry::Register(257, f); }
    } restore{pca};
    for (const int iModel : {0, -1, 9})
        EXPECT_EQ(pProject->GetModel(iModel), nullptr);
    for (const int iModel : {1, 2})
        EXPECT_EQ(pProject->GetModel(iModel), nullptr);
    // Five loads, five reports: entries 0 to 2 belong to the numbers 0, -1 and 9, entries 3 and 4
    // to models 1 and 2. The ASSERT guards the indexing that follows.
    ASSERT_EQ(sink.mErrors.size(), 5u);
    EXPECT_EQ(sink.mErrors[0], "Loading Model: Model 0 does not exist.");
    EXPECT_EQ(sink.mErrors[2], "Loading Model: Model 9 does not exist.");
    EXPECT_EQ(sink.mErrors[3], "Loading Model: Internal error in NCProject::GetModel.");
    // The models of codes 1 and 3 stay in the project.
    EXPECT_EQ(pProject->GetNumModels(), 3);
    // Model 3 has type 257, whose factory is now empty, and ends in the same report as the codes 1
    // and 3.
    EXPECT_EQ(pProject->GetModel(3), nullptr);
    ASSERT_EQ(sink.mErrors.size(), 6u);
    EXPECT_EQ(sink.mErrors[5], "Loading Model: Internal error in NCProject::GetModel.");
}

TEST(ProjectModelInfo, DamagedDescriptorFailsTheOpenClearly)
{
    // Cut short or with a negative component count: each fails the open
    // with the same report.
    ModelInfo negative = Descriptor(1, 257);
    negative.miNumPredictiveComponents = -2;
    // The second value is the number of bytes kept: 30 cuts the stream short, while npos makes
    // substr keep everything, so that the negative count alone causes the failure.
    const std::vector<std::pair<ModelInfo, std::size_t>> cases = {{Descriptor(1, 257), 30},
                                                                  {negative, std::string::npos}};
    for (const auto& [info, nKeep] : cases) {
        SCOPED_TRACE(nKeep);
        std::shared_ptr<MemoryStreamSource> pWritten;
        // The project is a temporary and gone after this statement; pWritten keeps the source with
        // the stream just written.
        NewMemoryProject(pWritten)->SaveModelInfo(&info, ModelChangeInfo::Silent);
        const auto pSource = CopySource(*pWritten);
        pSource->SetBytes("ncmodelinfo1", pSource->GetBytes("ncmodelinfo1").substr(0, nKeep));
        // A new sink for each case, so the count of one below holds per open. The open is expected
        // both to report and to throw.
        ScriptedSink sink;
        EXPECT_THROW(NCProject::GetProject(pSource, EmptyConvertProjectFunc, false, FullProjectServices()), NCError);
        ASSERT_EQ(sink.mErrors.size(), 1u);
        EXPECT_EQ(sink.mErrors[0], "Initializing Project: The description of a model (ncmodelinfo1) could not be "
                                   "read. The project file seems to be corrupt.");
    }
}

TEST(ProjectModelInfo, RenamingAndDescribingModels)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectWith({Descriptor(1, 257)}, &pSource);
    std::vector<int> changes;
    boost::signals2::scoped_connection c = NCSignals::ConnectModelChanged(
        [&](ModelProject&, const ModelChangeInfo& change) { changes.push_back(change.miChanged); });
    // Three calls but two signals: setting the description to the text it already has is not a
    // change.
    pProject->SetModelName("Named", 1);
    pProject->SetModelDescription("About", 1);
    pProject->SetModelDescription("About", 1);
    EXPECT_EQ(changes, (std::vector<int>{4, 4}));
    EXPECT_EQ(pProject->GetModelInfo(1)->mstrName, "Named");
    EXPECT_EQ(pProject->GetModelInfo(1)->mstrDescription, "About");
    // ADD_FAILURE is reached when no exception comes. Checking the text needs the caught object,
    // which EXPECT_THROW would not hand over.
    try {
        pProject->SetModelName("x", 5);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not read the model description for model 5.");
    }
    // This is the source the open project works on, so its next attempt to save fails.
    pSource->SetReadOnly(true);
    try {
        pProject->SetModelName("Other", 1);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The model name for model 1 could not be changed.\nThe information could not be saved.");
    }
    // After the failed save the project still gives the earlier name, so memory and stream agree.
    EXPECT_EQ(pProject->GetModelInfo(1)->mstrName, "Named");
}

namespace
{
// A descriptor with Y variables, class numbers and the class-specific flag.
ModelInfo Shaped(int iNumber, std::uint16_t uType, int nY, std::vector<int> classes,
                 TriState::State eClassSpecific = TriState::No, int iMother = 0)
{
    ModelInfo info = Descriptor(iNumber, uType, iMother);
    info.miNumYVariables = nY;
    info.mClassNumbers = NCIntegralVector<int, NCMissing::kMisInt>(static_cast<int>(classes.size()));
    // mClassNumbers counts from 1 and the std::vector from 0, hence k - 1. The size has to be set
    // first, as above, for the elements to exist.
    for (int k = 1; k <= static_cast<int>(classes.size()); ++k)
        info.mClassNumbers(k) = classes[static_cast<std::size_t>(k - 1)];
    info.meHasClassSpecificVariables = eClassSpecific;
    return info;
}
} // namespace

// Whether a model may take another type, by the new type code, its Y
// variables, its classes and the class asked for; the active model chosen
// for its group answers by its mother's descriptor.
TEST(ProjectModelInfo, CanSetModelTypeAnswersByTheNewTypeAndTheDescriptor)
{
    // Number 9 is left out on purpose of the table below, which expects false for a model that
    // does not exist. Model 7 and the entry -1 differ in Y variables, classes and flag, so the
    // answers show which of the two descriptors was consulted.
    auto pProject = ProjectWith({
        Shaped(1, 257, 0, {}),                         // no Y, no classes
        Shaped(2, 2, 2, {}),                           // Y, no classes
        Shaped(3, 257, 0, {1}),                        // one class
        Shaped(4, 257, 0, {1, 2}, TriState::Yes),      // two classes, class-specific variables
        Shaped(5, 513, 0, {1}),                        // PCA-Y without Y
        Shaped(6, 2, 1, {1, 2}),                       // Y and two classes, no class-specific variables
        Shaped(7, 1025, 0, {3}, TriState::No, -1),     // a member of group 1
        Shaped(8, 2, 1, {1}),                          // Y and one class
        Shaped(10, 257, 0, {1}, TriState::Yes),        // one class, class-specific variables
        Shaped(-1, 1025, 1, {1, 2, 3}, TriState::Yes), // the mother of group 1
    });
    // The class -1 asks for no particular class. Type 1025 then needs two classes (model 3 false,
    // model 4 true), while 1026 is content with one (model 8). A class that is named must be the
    // model's own for 1025: model 3 takes 1 but not 2. For 1282 it is not compared, as model 6
    // accepts class 3. Type 32 needs two classes and class-specific variables together: model 4
    // has both, model 6 lacks the flag and model 10 the second class.
    const struct
    {
        int iModel;
        unsigned int uType;
        int iClass;
        bool bAnswer;
    } cases[] = {
        {1, 257, -1, true},   {1, 513, -1, false},  {1, 769, -1, false},   {1, 2, -1, false},    {1, 4, -1, false},
        {1, 8, -1, false},    {1, 16, -1, false},   {1, 32, -1, false},    {1, 1025, -1, false}, {1, 1026, -1, false},
        {1, 1282, -1, false}, {1, 1288, -1, false}, {1, 0, -1, false},     {1, 1, -1, false},    {1, 258, -1, false},
        {1, 1024, -1, false}, {1, 1281, -1, false}, {1, 1044, -1, false},

        {2, 257, -1, true},   {2, 513, -1, true},   {2, 769, -1, true},    {2, 2, -1, true},     {2, 4, -1, true},
        {2, 8, -1, true},     {2, 16, -1, true},    {2, 32, -1, false},    {2, 1026, -1, false}, {2, 1040, 1, false},
        {2, 1282, -1, false}, {2, 1296, -1, false}, {2, 1025, -1, false},

        {3, 1025, -1, false}, {3, 1025, 1, true},   {3, 1025, 2, false},   {3, 1026, -1, false}, {3, 1028, 1, false},
        {3, 1282, -1, true},  {3, 1288, -1, true},  {3, 1296, -1, true},   {3, 32, -1, false},   {3, 2, -1, false},

        {4, 32, -1, true},    {4, 1025, -1, true},  {4, 1025, 2, true},    {4, 1025, 3, false},  {4, 1040, -1, false},
        {4, 1032, 1, false},

        {5, 1026, -1, true},  {5, 1032, 1, true},   {5, 1040, 2, false},   {5, 1028, -1, true},  {5, 513, -1, false},
        {5, 1025, -1, false}, {5, 1025, 1, true},

        {6, 32, -1, false},   {6, 1026, -1, true},  {6, 1028, 2, true},    {6, 1032, 3, false},  {6, 1040, 1, true},
        {6, 1025, -1, true},  {6, 1282, 3, true},

        {7, 2, -1, false},    {7, 32, -1, false},   {7, 1025, -1, false},  {7, 1025, 3, true},   {7, 1025, 1, false},

        {8, 1025, -1, false}, {8, 1026, -1, true},  {8, 1026, 2, false},   {8, 1026, 1, true},

        {9, 257, -1, false},

        {10, 32, -1, false},  {10, 1025, 1, true},  {10, 1025, -1, false},
    };
    // Runs the whole table; szWhen tells in the failure text which of the two runs went astray.
    const auto check = [&](const char* szWhen) {
        for (const auto& c : cases)
            EXPECT_EQ(pProject->CanSetModelType(c.iModel, c.uType, c.iClass), c.bAnswer)
                << szWhen << ": model " << c.iModel << ", type " << c.uType << ", class " << c.iClass;
    };
    check("no group");
    // Model 7 active for its whole group: its mother answers (Y, three
    // classes, class-specific variables); active alone it answers itself.
    pProject->SetActiveModel(7, true);
    // Stops here if the group is not active, since the answers below would then come from model 7
    // itself.
    ASSERT_EQ(pProject->GetActiveModel(), 7);
    ASSERT_TRUE(pProject->GetActiveModelFlag());
    // The first four pairs are answered false for model 7 in the table above; here the mother's
    // descriptor turns them to true.
    const std::pair<unsigned int, int> mothers[] = {{2, -1}, {32, -1}, {1025, -1}, {1025, 1}, {1026, 2}};
    for (const auto& [uType, iClass] : mothers)
        EXPECT_TRUE(pProject->CanSetModelType(7, uType, iClass)) << uType << ", class " << iClass;
    // Class 4 is not among the mother's classes 1, 2 and 3, so the rule for named classes holds
    // for her too.
    EXPECT_FALSE(pProject->CanSetModelType(7, 1025, 4));
    EXPECT_TRUE(pProject->CanSetModelType(3, 1025, 1)) << "another model answers itself";
    EXPECT_FALSE(pProject->CanSetModelType(3, 2, -1));
    // Same model, flag cleared: the full table must hold again, so the mother's answer depends on
    // the group flag and leaves nothing behind.
    pProject->SetActiveModel(7, false);
    check("active alone");
}

// Models 2 and 3 use model 1 as a source, and model 4 stands apart. Deleting model 1 therefore
// takes three models away after a single question and must leave the fourth.
TEST(ProjectModelInfo, DeletingAModelAsksOnceAndDeletesItsDependantsFirst)
{
    // The parentheses mean two things here: the constructor argument is the length, while uses(1)
    // in the next line is the first element.
    NCIntegralVector<int, -99> uses(1);
    uses(1) = 1;
    ModelInfo second = Descriptor(2, 2);
    second.mSourceModels = uses;
    ModelInfo third = Descriptor(3, 2);
    third.mSourceModels = uses;
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectWith({Descriptor(1, 257), second, third, Descriptor(4, 2)}, &pSource);
    std::vector<std::string> calls;
    boost::signals2::scoped_connection c1 = NCSignals::ConnectModelDestroying(
        [&](NCProject&, int i) { calls.push_back("destroying " + std::to_string(i)); });
    boost::signals2::scoped_connection c2 =
        NCSignals::ConnectModelDeleted([&](NCProject&, int i) { calls.push_back("deleted " + std::to_string(i)); });
    {
        ScriptedSink sink;
        // The scripted answer 0 declines: nothing is deleted, no signal is sent and all four
        // models remain.
        sink.mAnswers = {0};
        bool bAsked = false;
        EXPECT_FALSE(pProject->DeleteModel(1, bAsked, true));
        ASSERT_EQ(sink.mQuestions.size(), 1u);
        EXPECT_EQ(sink.mQuestions[0], "The following models directly or indirectly use results from model 1: 2 and 3.");
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(pProject->GetNumModels(), 4);
    }
    // This sink has no scripted answer. The question is still recorded, and the deletion goes
    // ahead.
    ScriptedSink sink;
    bool bAsked = false;
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    EXPECT_EQ(sink.mQuestions.size(), 1u);
    // A dependant is completely gone, with both of its signals sent, before the next model starts,
    // and model 1 comes last. Nothing thus refers to a source that was deleted before it.
    EXPECT_EQ(calls, (std::vector<std::string>{"destroying 2", "deleted 2", "destroying 3", "deleted 3", "destroying 1",
                                               "deleted 1"}));
    EXPECT_EQ(pProject->GetNumModels(), 1);
    EXPECT_EQ(pProject->GetModelNumber(1), 4);
    // The streams are gone from the source without a call of Save.
    for (const char* szStream : {"ncmodelinfo1", "ncmodelinfo2", "ncmodelinfo3"})
        EXPECT_FALSE(pSource->StreamExists(szStream)) << szStream;
    // One dependant: the singular texts.
    ModelInfo fifth = Descriptor(5, 2);
    NCIntegralVector<int, -99> usesFour(1);
    usesFour(1) = 4;
    fifth.mSourceModels = usesFour;
    // Model 5 is stored before InitModels runs, and the deletion of model 4 then finds it as a
    // dependant.
    pProject->SaveModelInfo(&fifth, 0x20);
    pProject->InitModels();
    sink.mAnswers = {0};
    EXPECT_FALSE(pProject->DeleteModel(4, bAsked, true));
    ASSERT_EQ(sink.mQuestions.size(), 2u);
    EXPECT_EQ(sink.mQuestions[1], "Model 5 directly or indirectly use results from model 4.");
}

// Follows a workset from its stream to the shared object, including a missing and a damaged
// stream.
TEST(ProjectModelInfo, WorksetOfAModelIsReadOverItsDatasets)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    AddDataSet(*pProject, 1, 5, 3, "data");
    ModelInfo info = Descriptor(1, 257);
    info.mDatasets = {1};
    pProject->SaveModelInfo(&info, 0x20);
    {
        auto pContainer =
            std::make_shared<const FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1}, std::set<int>());
        auto pWorkset = WorksetSpec::Create(pContainer, &pProject->GetProjectOptions());
        pWorkset->SetModelNumber(1);
        // Binary mode, since the bytes go into a stream as they are and must not have line ends
        // translated.
        std::ostringstream os(std::ios::binary);
        os << *pWorkset;
        pSource->SetBytes("ncwsspec1", os.str());
    }
    // Has to come before CopySource, because the copy is what the reopened project reads its
    // dataset from.
    ASSERT_TRUE(pProject->Save());
    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_EQ(pReopened->GetActiveModel(), 1);
    const auto pContainer = pReopened->GetFullModelDataContainer(1);
    ASSERT_NE(pContainer, nullptr);
    EXPECT_EQ(pContainer->SizeObservations(), 5);
    EXPECT_EQ(pContainer->SizeVariables(), 3);
    const auto pWorkset = pReopened->GetWSSpec(1);
    ASSERT_NE(pWorkset, nullptr);
    EXPECT_EQ(pWorkset->GetModelNumber(), 1);
    // A second request gives the same object, not another one read from the stream.
    EXPECT_EQ(pReopened->GetWSSpec(1), pWorkset);
    EXPECT_EQ(pReopened->GetWSSpec(2), nullptr);
    // A damaged workset stream is a clear error of level 4.
    auto pDamaged = CopySource(*pSource);
    // Damages a copy of its own, so the checks above are not touched. Cutting at 40 bytes leaves a
    // stream that exists but cannot be read, which must throw, unlike the missing workset of model
    // 2, which gives null.
    pDamaged->SetBytes("ncwsspec1", pDamaged->GetBytes("ncwsspec1").substr(0, 40));
    auto pOther = NCProject::GetProject(pDamaged, EmptyConvertProjectFunc, false, FullProjectServices());
    try {
        pOther->GetWSSpec(1);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Failed to read workset from file.");
        EXPECT_EQ(e.GetLevel(), NCError::Level4);
    }
}

// Missing data gives null here, and so does a damaged stream; neither is an exception, in contrast
// to the workset.
TEST(ProjectModelInfo, PipeAndPreprocessedDataOfAModel)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = ProjectWith({Descriptor(1, 257)}, &pSource);
    EXPECT_EQ(pProject->GetPSPipe(1), nullptr);
    EXPECT_EQ(pProject->GetPSData(1), nullptr);
    {
        auto pPipe = PSPipe::Create(*pProject);
        std::ostringstream os(std::ios::binary);
        os << *pPipe;
        // Written behind the open project after GetPSPipe(1) has already answered null. Finding
        // the pipe now shows that the earlier miss is not remembered.
        pSource->SetBytes("ncpspipe1", os.str());
    }
    const auto pPipe = pProject->GetPSPipe(1);
    ASSERT_NE(pPipe, nullptr);
    // The stream does not hold the model number: the pipe is given its model's.
    EXPECT_EQ(pPipe->GetModelNumber(), 1);
    EXPECT_EQ(pProject->GetPSPipe(1), pPipe);
    // A damaged pipe stream gives no pipe.
    pSource->SetBytes("ncpspipe2", "damaged");
    EXPECT_EQ(pProject->GetPSPipe(2), nullptr);
    pSource->SetBytes("ncwsdata1", "damaged");
    EXPECT_EQ(pProject->GetPSData(1), nullptr);
}

// A descriptor stored under a name that is not its own number's (the
// unsigned or the older signed form) would stand for another model: it would
// replace model 5's own descriptor, or hide model 3 while its streams stay.
// The open fails, naming the stream, and the file is left as it was.
TEST(ProjectModelInfo, ADescriptorStoredUnderAnotherNumberFailsTheOpen)
{
    std::shared_ptr<MemoryStreamSource> pWritten;
    auto pProject = NewMemoryProject(pWritten);
    for (const ModelInfo& info : {Descriptor(3, 257), Descriptor(5, 257)})
        pProject->SaveModelInfo(&info, ModelChangeInfo::Silent);
    ModelInfo stray = Descriptor(5, 257);
    stray.mstrName = "stray";
    // One set of bytes serves all the cases below, so the stream name is what decides between
    // failure and success.
    const std::string strStray = Bytes(stray);
    // The first name belongs to no stored model, the second overwrites model 3's own descriptor,
    // and the third carries the signed number -5 while the content says 5.
    for (const char* szStream : {"ncmodelinfo7", "ncmodelinfo3", "ncmodelinfo-5"}) {
        SCOPED_TRACE(szStream);
        const auto pSource = CopySource(*pWritten);
        pSource->SetBytes(szStream, strStray);
        // Taken after the stray stream is added, so that the comparison at the end covers what the
        // failed open did and nothing else.
        const auto before = pSource->Snapshot();
        ScriptedSink sink;
        EXPECT_THROW(NCProject::GetProject(pSource, EmptyConvertProjectFunc, false, FullProjectServices()), NCError);
        ASSERT_EQ(sink.mErrors.size(), 1u);
        EXPECT_EQ(sink.mErrors[0], std::string("Initializing Project: The description of a model (") + szStream +
                                       ") could not be read. The project file seems to be corrupt.");
        EXPECT_EQ(pSource->Snapshot(), before);
    }
    // Under its own name the same bytes are model 5's descriptor.
    const auto pSource = CopySource(*pWritten);
    // Replaces the stream of model 5 rather than adding one, so the project still has two models
    // and model 5 now bears the name "stray".
    pSource->SetBytes("ncmodelinfo5", strStray);
    const auto pOpened = NCProject::GetProject(pSource, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pOpened->GetModelInfo(5), nullptr);
    EXPECT_EQ(pOpened->GetModelInfo(5)->mstrName, "stray");
    EXPECT_EQ(pOpened->GetNumModels(), 2);
}
