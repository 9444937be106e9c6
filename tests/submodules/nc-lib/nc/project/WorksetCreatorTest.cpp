// The workset creator: storing worksets as models and groups, the question
// about dependent models, carried settings, the factories, model copies,
// scaling and frozen weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/OnionModel.h"
#include "nc/online/AlarmsAndLimits.h"
#include "nc/project/CVGroups.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"

namespace kr_test_WorksetCreatorTest
{

using namespace ProjectTest;

namespace
{
// Several expected values hang on this count: SetClasses splits it into rows 1 to 6 and 7 to 12,
// and the percentile tests divide by it.
constexpr int kRows = 12;

// Builds a repeatable table of kRows rows. The sine keeps the columns from being multiples of each
// other, and odd columns also rise by 0.1 per row. Row 1, column 1 is sin(2.3) + 1 + 0.1, about
// 1.85; row 1, column 2 is sin(4.6) + 2, about 1.01.
std::vector<std::vector<float>> Values(int nCols)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= kRows; ++r) {
        std::vector<float> row;
        for (int c = 1; c <= nCols; ++c)
            row.push_back(static_cast<float>(std::sin(1.3 * r * c + c) + c + 0.1 * r * (c % 2)));
        rows.push_back(row);
    }
    return rows;
}

// Gives each test a fresh in-memory project holding dataset 1 with four variables and kRows rows.
// Tests that need other data replace pProject, which drops the models stored so far, so model
// numbers start at 1 again.
struct Creator : ::testing::Test
{
    Creator()
    {
        // Other tests leave stand-ins (or nothing) registered for these types.
        RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
        pProject = NewMemoryProject(pSource);
        AddDataSetValues(*pProject, 1, "D", Values(4));
    }

    // A new default workset over the first dataset.
    std::shared_ptr<WorksetCreator> NewCreator()
    {
        // Starts as null and is passed by reference. The helper drops it, as its callers work with
        // the creator alone.
        std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
        return WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
    }

    // The preprocessed data of the creator's workset (X block present).
    static std::shared_ptr<PSData> Preprocessed(WorksetCreator& creator)
    {
        // Both checks here are non-fatal, so a null pointer can still be returned. Callers that go
        // on to read the X block assert on the result again first.
        std::shared_ptr<PSData> pData;
        EXPECT_TRUE(creator.GetNewSpec()->GetPipe(&pData, 0, 0x101, false, false, false));
        EXPECT_TRUE(pData && pData->GetXBlock());
        return pData;
    }

    // The term's column of the preprocessed X block, sorted ascending.
    static std::vector<float> SortedXColumn(const PSData& data, const ColumnTerm& term)
    {
        const BlockData& x = *data.GetXBlock();
        // Find gives a 1-based position, and anything below 1 counts as not found. The loop tests
        // c as well, so an unknown term yields an empty column instead of an access to column 0,
        // and the caller's size check then fails.
        const int c = x.mColumnTerms.Find(term);
        EXPECT_GE(c, 1);
        std::vector<float> column;
        for (int r = 1; c >= 1 && r <= x.mMatrix.SizeRows(); ++r)
            column.push_back(x.mMatrix[r][c]);
        std::sort(column.begin(), column.end());
        return column;
    }

    // A limit rule of the term from fLow to fHigh whose percentiles are stale.
    static ExcludeStruct Limit(const ColumnTerm& term, float fLow, float fHigh)
    {
        // The 50/50 percentiles differ from what the tests expect after a recalculation (about
        // 29.17 and 79.17), so a rule that was left alone can be told from one that was
        // recomputed.
        ExcludeStruct rule;
        rule.mColumnTerm = term;
        rule.mfLowLimit = fLow;
        rule.mfHighLimit = fHigh;
        rule.mfPercLow = 50.0f;
        rule.mfPercHigh = 50.0f;
        return rule;
    }

    // Stores a new workset; its model number.
    int Store(unsigned int uType = 0)
    {
        // The number is read after Execute, since storing may give the workset another one. A
        // failed Execute is recorded but does not stop the caller, which gets whatever number the
        // workset then has.
        const auto pCreator = NewCreator();
        pCreator->meModelType = uType;
        EXPECT_TRUE(pCreator->Execute(false, false, nullptr));
        return pCreator->GetNewSpec()->GetModelNumber();
    }

    // Adds components one at a time until the model has nComponents, and does nothing if it
    // already has that many. The assertions leave this helper but not the calling test, which
    // therefore goes on after a failure here.
    void Fit(int iModel, int nComponents)
    {
        // This shared pointer keeps the model alive while the raw pointer from the cast is in use.
        const auto pModel = pProject->GetModel(iModel);
        ASSERT_TRUE(pModel);
        auto* pOnion = dynamic_cast<OnionModel*>(pModel.get());
        ASSERT_TRUE(pOnion);
        while (pOnion->GetComponents() < nComponents)
            ASSERT_TRUE(pOnion->NextComponent(nullptr, false, false));
    }

    // A descriptor-only model that uses the results of the source models.
    void AddDependant(int iModel, std::vector<int> sources)
    {
        // Only the descriptor is saved, without workset or fit, which is enough for the question
        // about dependent models: that one goes by mSourceModels.
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = 0x101;
        info.mstrName = 'M' + std::to_string(iModel);
        // Positions are 1-based, so inserting one value at Size() + 1 appends it. An empty list
        // leaves a model that depends on nothing.
        for (const int s : sources)
            info.mSourceModels.InsertValues(info.mSourceModels.Size() + 1, 1, s);
        pProject->SaveModelInfo(&info, ModelChangeInfo::Silent);
        pProject->InitModels();
    }

    // Must be the source that pProject stands on when a test plants or reads stream bytes through
    // it. A test that builds its own project on a FailingSource has to set both.
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
};

// Puts rows 1 to 6 in class 1 and rows 7 to 12 in class 2. The vector has kRows entries, so the
// workset must stand on a dataset with that many rows.
void SetClasses(WorksetSpec& ws)
{
    NCIntVector classes(kRows);
    for (int r = 1; r <= kRows; ++r)
        classes(r) = r <= kRows / 2 ? 1 : 2;
    ws.SetClasses(&classes);
}
} // namespace

TEST_F(Creator, TheTypeFollowsClassesAndY)
{
    // One row of the decision table: which of classes and Y the workset has, and the model type
    // that must come out.
    struct Case
    {
        bool bClasses, bY;
        unsigned int uExpected;
    };
    for (const Case c :
         {Case{false, false, 0x101}, Case{false, true, 2}, Case{true, false, 0x401}, Case{true, true, 0x402}}) {
        SCOPED_TRACE(c.uExpected);
        // A fresh project per case keeps the models of the case before from shifting the expected
        // numbers 1, 2 and -1.
        pProject = NewMemoryProject(pSource);
        AddDataSetValues(*pProject, 1, "D", Values(4));
        const auto pCreator = NewCreator();
        // A reference into the creator's own workset, so the number and the mother flag that
        // Execute sets can be read through it afterwards.
        WorksetSpec& ws = *pCreator->GetNewSpec();
        if (c.bY) {
            // Moves the fourth variable from X to Y. The assertion matters: if the move failed,
            // the workset would have no Y and the case would test another row of the table.
            ASSERT_GT(ws.SetBlock(4, BlockE::Y), 0);
        }
        if (c.bClasses)
            SetClasses(ws);
        ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
        // The creator was given no type here, so the value read back after Execute is the one it
        // worked out from the workset.
        EXPECT_EQ(pCreator->meModelType, c.uExpected);
        if (c.bClasses) {
            // A mother under -1 and one class model per class.
            EXPECT_TRUE(ws.IsMotherWorkset());
            EXPECT_EQ(ws.GetModelNumber(), -1);
            for (const int m : {1, 2}) {
                const auto pInfo = pProject->GetModelInfo(m);
                ASSERT_TRUE(pInfo) << m;
                EXPECT_EQ(pInfo->meModelType, c.uExpected);
                EXPECT_EQ(pInfo->miClassNumber, m);
            }
        } else {
            EXPECT_EQ(ws.GetModelNumber(), 1);
            EXPECT_EQ(pProject->GetModelInfo(1)->meModelType, c.uExpected);
            EXPECT_EQ(pProject->GetActiveModel(), 1);
        }
    }
}

TEST_F(Creator, AClassOnlyNumberStoresOneModelAndDiscriminantAnalysisWithoutPipeBecomesPCA)
{
    // Classes and a class type, but restricted to class 2: a single model.
    {
        // This first creator serves to build the workset with classes. The second one shares that
        // workset and adds the restriction to class 2 and the type 0x401.
        auto pCreator = NewCreator();
        SetClasses(*pCreator->GetNewSpec());
        WorksetCreator restricted(pCreator->GetNewSpec(), nullptr, *pProject, WorksetCreator::NewWorkset, 2, 0x401);
        ASSERT_TRUE(restricted.Execute(false, false, nullptr));
        const int m = restricted.GetNewSpec()->GetModelNumber();
        // Group mothers carry negative numbers, so a positive one together with the flag below
        // shows that a plain model was stored and no group.
        EXPECT_GT(m, 0);
        EXPECT_FALSE(restricted.GetNewSpec()->IsMotherWorkset());
        EXPECT_EQ(pProject->GetModelInfo(m)->miClassNumber, 2);
    }
    // A PLS-DA workset without classes has no pipe: stored as PCA-X.
    const auto pCreator = NewCreator();
    // The type is set by hand because the creator would not arrive at a discriminant type for a
    // workset that has neither classes nor Y.
    pCreator->meModelType = 0x502;
    // Has to stay in scope during Execute, because it receives the messages the creator gives to
    // the user.
    ScriptedSink sink;
    ASSERT_TRUE(pCreator->Execute(true, false, nullptr));
    const int m = pCreator->GetNewSpec()->GetModelNumber();
    ASSERT_TRUE(pProject->GetModelInfo(m));
    EXPECT_EQ(pProject->GetModelInfo(m)->meModelType, 0x101);
}

TEST_F(Creator, AWorksetThatCannotBeStoredIsRefusedBeforeAnythingChanges)
{
    // The project needs a fitted model 1: each refused attempt must leave it in place and still
    // fitted, and an unfitted one would be replaced by the next stored workset anyway.
    const int m = Store();
    ASSERT_EQ(m, 1);
    Fit(m, 1);
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    struct Case
    {
        const char* szName;
        // A factory instead of a finished creator, so each one is built inside the loop, right
        // before the snapshot it is measured against.
        std::function<std::shared_ptr<WorksetCreator>()> make;
        bool bInternal;
        std::string strText; // the start of the message
    };
    const Case cases[] = {
        {"a new workset with an old one",
         [&] {
             const auto pNew = NewCreator();
             // A creator for a new workset must not be given an old one, and here the workset of
             // model 1 is passed along.
             return std::make_shared<WorksetCreator>(pNew->GetNewSpec(), pProject->GetWSSpec(m), *pProject,
                                                     WorksetCreator::NewWorkset, 0, 0u);
         },
         true, "Internal error"},
        {"an edit without the old workset",
         [&] {
             const auto pNew = NewCreator();
             // The reverse case: an edit has to know the workset it replaces, and gets null.
             return std::make_shared<WorksetCreator>(pNew->GetNewSpec(), nullptr, *pProject,
                                                     WorksetCreator::EditWorkset, 0, 0u);
         },
         true, "Internal error"},
        {"partial models",
         [&] {
             auto pCreator = NewCreator();
             // The creator itself is a normal one. The count of partial models alone makes Execute
             // refuse it.
             pCreator->miNumPartialModels = 1;
             return pCreator;
         },
         true, "Internal error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const auto pCreator = c.make();
        ASSERT_TRUE(pCreator);
        // Taken after the creator is built, so that anything the building itself writes does not
        // count and only the effect of Execute is compared.
        const auto before = pSource->Snapshot();
        try {
            // The refusal has to come as an exception. A return of any kind, even false, reaches
            // the failure on the next line.
            pCreator->Execute(false, false, nullptr);
            ADD_FAILURE() << "stored";
        } catch (const NCError& e) {
            // NCInternalError is caught as an NCError too, so the cast is what tells an internal
            // error from an ordinary one.
            EXPECT_EQ(dynamic_cast<const NCInternalError*>(&e) != nullptr, c.bInternal);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The rest of the message is free to vary.
            EXPECT_EQ(Text(e).rfind(c.strText, 0), 0u) << Text(e);
        }
        EXPECT_EQ(pSource->Snapshot(), before);
        EXPECT_EQ(pProject->GetNumModels(), 1);
        EXPECT_TRUE(pProject->IsModelFitted(m));
    }
}

TEST_F(Creator, ANewWorksetReplacesTheUnfittedModels)
{
    // Numbers through the test: the first store gives 1; the second removes the unfitted 1 and
    // takes its number; after the fit model 1 must stay, so the third gets 2; the fourth replaces
    // the unfitted 2. Two models remain.
    const int m1 = Store();
    const int m2 = Store();
    ASSERT_EQ(m1, 1);
    ASSERT_EQ(m2, 1); // the unfitted model 1 made room
    Fit(1, 2);
    const int m3 = Store();
    EXPECT_EQ(m3, 2);
    EXPECT_TRUE(pProject->IsModelFitted(1));
    const int m4 = Store();
    EXPECT_EQ(m4, 2);
    EXPECT_EQ(pProject->GetNumModels(), 2);
}

TEST_F(Creator, DependentModelsAreNamedAskedAboutAndDeletedOnlyAfterAYes)
{
    struct Case
    {
        std::vector<int> dependants;
        // The full text of the question, which covers the joining of the numbers (a comma between
        // the earlier ones, "and" before the last) and the change from "is" and "it" to "are" and
        // "they".
        std::string strQuestion;
    };
    const std::string strOne = " is dependent on the model you are editing.\nIf you continue it will be deleted.";
    const std::string strMore = " are dependent on the model you are editing.\nIf you continue they will be deleted.";
    const Case cases[] = {
        {{7}, "Model 7" + strOne},
        {{7, 9}, "Model 7 and 9" + strMore},
        {{7, 9, 12}, "Model 7, 9 and 12" + strMore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strQuestion);
        pProject = NewMemoryProject(pSource);
        AddDataSetValues(*pProject, 1, "D", Values(4));
        const int m = Store();
        // The fit gives the edit something to lose: it must survive a No and be gone after a Yes.
        Fit(m, 1);
        for (const int d : c.dependants)
            AddDependant(d, {m});
        // Has no source models, so it must be absent from the question and outlive both answers.
        AddDependant(20, {}); // uses nothing
        const auto before = pProject->GetWSSpec(m);

        // The order matters. A No leaves the project as it was, so the second round meets the same
        // dependants and the same question; after a Yes they would be gone and nothing would be
        // asked.
        for (const int iAnswer : {UserComm::No, UserComm::Yes}) {
            std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
            // A new creator for each answer, so that the edit refused in the first round does not
            // carry over into the second.
            const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, m, false);
            ASSERT_EQ(pCreator->GetAction(), WorksetCreator::EditWorkset);
            // The actual edit: four terms become three, which is how the checks below tell a
            // stored edit from a refused one.
            pCreator->GetNewSpec()->RemoveTerm(4);
            ScriptedSink sink;
            // One answer is scripted, and the check that exactly one question came makes sure the
            // dependants are asked about together and not one by one.
            sink.mAnswers = {iAnswer};
            EXPECT_EQ(pCreator->Execute(false, false, nullptr), iAnswer == UserComm::Yes);
            ASSERT_EQ(sink.mQuestions.size(), 1u);
            EXPECT_EQ(sink.mQuestions[0], c.strQuestion);
            EXPECT_EQ(sink.mDetails[0], "Save Workset: Do you want to continue?");
            for (const int d : c.dependants)
                EXPECT_EQ(pProject->GetModelInfo(d) != nullptr, iAnswer == UserComm::No) << d;
            EXPECT_TRUE(pProject->GetModelInfo(20));
            if (iAnswer == UserComm::No) {
                EXPECT_EQ(pProject->GetWSSpec(m)->SizeTerms(), 4); // nothing stored
                EXPECT_TRUE(pProject->IsModelFitted(m));
            } else {
                EXPECT_EQ(pProject->GetWSSpec(m)->SizeTerms(), 3);
                EXPECT_FALSE(pProject->IsModelFitted(m));
            }
        }
    }
}

TEST_F(Creator, AnEditOnTheSameOrExtendedDataKeepsOptionsAndCVGroups)
{
    const int m = Store();
    // These groups differ from those a fresh workset gets, as the last check of the test relies
    // on: there the comparison must fail.
    const CVGroups groups(3, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0);
    pProject->SetCVGroups(m, groups);
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    {
        const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, m, false);
        pCreator->GetNewSpec()->RemoveTerm(1);
        ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
        // The edited workset goes back under its own number, so the CV groups are looked up under
        // m before and after.
        EXPECT_EQ(pCreator->GetNewSpec()->GetModelNumber(), m);
        EXPECT_TRUE(pProject->GetCVGroups(m).Equal(groups, false));
    }
    // Other data: the settings start afresh.
    AddDataSetValues(*pProject, 2, "E", Values(3));
    const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, m, false);
    // Dataset 2 shares nothing with the dataset the model was built on. The creator therefore
    // starts again from a default workset with one term for each of the three variables.
    pCreator->SetDataContainer(
        std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{2}, std::set<int>{-1}));
    EXPECT_EQ(pCreator->GetNewSpec()->SizeTerms(), 3); // the default workset of the new data
    ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
    EXPECT_FALSE(pProject->GetCVGroups(m).Equal(groups, false));
}

// Editing a model's workset on the same or extended data carries its alarm
// limits to the new model (and tells the listeners); other data, or limits
// whose stored text cannot be read, carry nothing over.
TEST_F(Creator, AnEditOnTheSameDataCarriesTheAlarmLimits)
{
    const int m = Store();
    // Limits belong to a fitted model in this test, so the model is fitted before they are
    // planted.
    Fit(m, 1);
    // Alarm limits are read from stream 32 with the model number. Writing there directly gives the
    // model limits without raising the signal that the test listens to.
    const std::string strStream = ProjectStreams::StreamName(32, static_cast<unsigned>(m));
    const std::string strLimits = R"([{"limits":{"hi":2},"type":"DModX"}])";
    pSource->SetBytes(strStream, strLimits);
    std::vector<int> saved;
    // Records the model number each time limits are saved. The lambda holds a reference to the
    // local vector, so the connection has to be cut before the vector goes out of scope.
    const auto connection = AlarmsAndLimits::ConnectSaveLimits(
        [&](int iModel, const AlarmsAndLimits::Limits&) { saved.push_back(iModel); });
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    // Makes one edit and returns the number of the stored model. With false it drops a term and
    // stays on the same data; with true it moves to dataset 2, which must be in the project by
    // then.
    const auto Edit = [&](bool bOtherData) {
        const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, m, false);
        if (bOtherData)
            pCreator->SetDataContainer(
                std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{2}, std::set<int>{-1}));
        else
            pCreator->GetNewSpec()->RemoveTerm(1);
        EXPECT_TRUE(pCreator->Execute(false, false, nullptr));
        return pCreator->GetNewSpec()->GetModelNumber();
    };
    const int iEdited = Edit(false);
    // Comparing the whole vector demands exactly one notification, carrying the number of the new
    // model.
    EXPECT_EQ(saved, std::vector<int>{iEdited});
    // The text must arrive unchanged, character for character, and not merely with the same
    // meaning.
    EXPECT_EQ(pSource->GetBytes(ProjectStreams::StreamName(32, static_cast<unsigned>(iEdited))), strLimits);

    // Damaged limits are never copied as an empty list.
    saved.clear();
    // Cut-off JSON that cannot be parsed. If it were taken for an empty list, the edit would save
    // that list and the listener would be called.
    pSource->SetBytes(ProjectStreams::StreamName(32, static_cast<unsigned>(iEdited)), "[{");
    Edit(false);
    EXPECT_TRUE(saved.empty());

    AddDataSetValues(*pProject, 2, "E", Values(3));
    // Readable limits are put back before the last edit, so the silence that follows comes from
    // the change of data and not from the damaged text above.
    pSource->SetBytes(ProjectStreams::StreamName(32, static_cast<unsigned>(m)), strLimits);
    Edit(true);
    EXPECT_TRUE(saved.empty());
    connection.disconnect();
}

// The settings of the edited model reach the new one as far as the project
// takes them: options that cannot be stored are reported, and its alarm
// limits still go over; the edit is stored, and its model is active.
TEST_F(Creator, AnEditWhoseOptionsCannotBeStoredStillCarriesTheLimits)
{
    // A memory source that refuses to write the streams named in mFailing. With an empty list, as
    // here, it stores everything.
    auto pFailing = std::make_shared<FailingSource>("/a/Failing.kdp");
    pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pFailing, true, {}));
    // Keeps the fixture's source the same as the one behind the project, so the bytes planted and
    // read below belong to this project.
    pSource = pFailing;
    AddDataSetValues(*pProject, 1, "D", Values(4));
    const int m = Store();
    Fit(m, 1);
    const std::string strLimits = R"([{"limits":{"hi":2},"type":"DModX"}])";
    pSource->SetBytes(ProjectStreams::StreamName(32, static_cast<unsigned>(m)), strLimits);
    std::vector<int> saved;
    const auto connection = AlarmsAndLimits::ConnectSaveLimits(
        [&](int iModel, const AlarmsAndLimits::Limits&) { saved.push_back(iModel); });
    // Switched on after the store and the fit, so that these run undisturbed and the failure hits
    // the edit alone.
    pFailing->mFailing = {pProject->GetStreamName(ModelProject::ModelStream, static_cast<unsigned>(m))};
    ScriptedSink sink;
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, m, false);
    pCreator->GetNewSpec()->RemoveTerm(1);
    // Declared outside, because the assignment sits inside EXPECT_NO_THROW and the result is
    // needed after it.
    bool bStored = false;
    EXPECT_NO_THROW(bStored = pCreator->Execute(false, false, nullptr));
    connection.disconnect();
    EXPECT_TRUE(bStored);
    const int iEdited = pCreator->GetNewSpec()->GetModelNumber();
    EXPECT_EQ(pProject->GetWSSpec(iEdited)->SizeTerms(), 3);
    EXPECT_EQ(saved, std::vector<int>{iEdited});
    EXPECT_EQ(pSource->GetBytes(ProjectStreams::StreamName(32, static_cast<unsigned>(iEdited))), strLimits);
    // The message may be one of several, so it is searched for and no position is assumed.
    EXPECT_NE(std::find(sink.mInformed.begin(), sink.mInformed.end(), "Copy CV groups: Could not save the model."),
              sink.mInformed.end());
    // The failure in carrying the options over must not cut the edit short before its last steps,
    // and activating the model is one of them.
    EXPECT_EQ(pProject->GetActiveModel(), iEdited);
}

// A mother workset that the project does not take is no group: nothing of
// it is stored, and the creator says so.
TEST_F(Creator, AFailedSaveOfTheMotherIsNotStored)
{
    auto pFailing = std::make_shared<FailingSource>("/a/Failing.kdp");
    pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pFailing, true, {}));
    pSource = pFailing;
    AddDataSetValues(*pProject, 1, "D", Values(4));
    const auto pCreator = NewCreator();
    // With two classes the creator stores a group: a mother under -1 and the class models 1 and 2.
    SetClasses(*pCreator->GetNewSpec());
    // The workset stream of the mother. Stream names take the number as unsigned 32-bit, so -1
    // becomes 4294967295.
    pFailing->mFailing = {"ncwsspec4294967295"};
    ScriptedSink sink;
    // A save that the source refuses is answered with false here, unlike the errors in the workset
    // itself, which throw.
    EXPECT_FALSE(pCreator->Execute(false, false, nullptr));
    EXPECT_FALSE(pProject->GetModelInfo(-1));
    EXPECT_FALSE(pProject->GetWSSpec(-1));
    // The class models are checked too: they must not be left behind without a mother.
    for (const int m : {1, 2})
        EXPECT_FALSE(pProject->GetModelInfo(m)) << m;
    EXPECT_EQ(pProject->GetNumModels(), 0);
}

TEST_F(Creator, FactoriesOpenCopyOrRefuse)
{
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    try {
        // Model 9 does not exist. The factory itself must throw, before there is any creator to
        // execute.
        WorksetCreator::EditExistingWorkset(*pProject, pObservations, 9, false);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        // The classic locale fixes how the number is formatted, so the text does not depend on the
        // locale of the machine.
        EXPECT_EQ(e.GetMessageList().ToString(std::locale::classic()), "Invalid model number '9'");
    }
    EXPECT_THROW(WorksetCreator::NewAsModel(*pProject, pObservations, 9, true), NCError);

    // The same call, NewAsModel, is made before and after the fit, and the fit alone changes its
    // action from edit to copy.
    const int m = Store();
    // An unfitted model is edited, not copied.
    EXPECT_EQ(WorksetCreator::NewAsModel(*pProject, pObservations, m, false)->GetAction(), WorksetCreator::EditWorkset);
    Fit(m, 1);
    const auto pCopy = WorksetCreator::NewAsModel(*pProject, pObservations, m, false);
    EXPECT_EQ(pCopy->GetAction(), WorksetCreator::CopyWorkset);
    // The copy already has the next free number, although it has not been stored. Its unique ID
    // must be new as well, or two worksets could not be told apart.
    EXPECT_EQ(pCopy->GetNewSpec()->GetModelNumber(), 2);
    EXPECT_NE(pCopy->GetNewSpec()->GetUniqueID(), pProject->GetWSSpec(m)->GetUniqueID());

    // A new workset over every dataset with information takes the number of
    // an active unfitted model.
    const int n = Store();
    ASSERT_EQ(pProject->GetActiveModel(), n);
    // Both lists are empty: the datasets are then chosen by the factory, and the phase iterations
    // come out as {-5}.
    const auto pNew = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {}, {});
    EXPECT_EQ(pNew->GetNewSpec()->GetModelNumber(), n);
    EXPECT_EQ(pNew->GetNewSpec()->GetDataContainer()->GetDatasets(), std::vector<int>{1});
    EXPECT_EQ(pNew->GetNewSpec()->GetDataContainer()->GetPhaseIterations(), std::set<int>{-5});
    EXPECT_EQ(pNew->GetAction(), WorksetCreator::NewWorkset);
    // The pointer started out null, so reading its size relies on the factories having made the
    // object. It stays empty, as no observations were chosen.
    EXPECT_EQ(pObservations->Size(), 0);
}

// A new workset over no given dataset stands on every dataset with a
// summary, else on the project's first dataset: a project without datasets
// has none, so the lookup of that dataset fails with its own text, followed
// by the reason; nothing is stored.
TEST_F(Creator, ANewWorksetNeedsADataset)
{
    // A project of its own, since the one in the fixture already has a dataset.
    std::shared_ptr<MemoryStreamSource> pEmptySource;
    const auto pEmpty = NewMemoryProject(pEmptySource);
    ASSERT_EQ(pEmpty->GetNumDataSets(), 0);
    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    // This text remains if nothing is thrown, so the comparison below then fails with a readable
    // message.
    std::string strText = "no error";
    try {
        WorksetCreator::CreateNewWorkset(*pEmpty, pObservations, {}, {});
    } catch (const NCError& e) {
        strText = e.GetMessageList().ToString(std::locale::classic());
    }
    EXPECT_EQ(strText, "Dataset -1 does not exist. The project has no dataset.");
    EXPECT_EQ(pEmpty->GetNumModels(), 0);
}

TEST_F(Creator, AWorksetWithoutDataIsNotStored)
{
    const auto pCreator = NewCreator();
    // The X block holds the workset's data container: without it there is none.
    pCreator->GetNewSpec()->GetXBlock().UpdateDataConteinerWithoutReset(nullptr);
    ASSERT_EQ(pCreator->GetNewSpec()->GetDataContainer(), nullptr);
    // The count is compared before and after, because a refusal for want of data must come before
    // any model is made.
    const int nModels = pProject->GetNumModels();
    std::string strText = "no error";
    try {
        pCreator->Execute(false, false, nullptr);
    } catch (const NCError& e) {
        strText = e.GetMessageList().ToString(std::locale::classic());
    }
    EXPECT_EQ(strText, "The workset has no data.");
    EXPECT_EQ(pProject->GetNumModels(), nModels);
}

TEST_F(Creator, CopiesHaveTheSourcesSizeAndAnUnfittedModelIsCopiedToo)
{
    const int m = Store();
    Fit(m, 3);
    // Returns the number of the new model. The copy must be fitted to the same three components,
    // and the source must keep its own.
    const int iCopy = WorksetCreatorUtilities::CopyModel(*pProject, m);
    ASSERT_GT(iCopy, m);
    EXPECT_TRUE(pProject->IsModelFitted(iCopy));
    EXPECT_EQ(pProject->GetModel(iCopy)->GetComponents(), 3);
    EXPECT_EQ(pProject->GetModel(m)->GetComponents(), 3);

    // Unlike Store, which removes an unfitted model to make room, copying must leave the unfitted
    // source in place beside its copy.
    const int u = Store(); // unfitted
    ASSERT_FALSE(pProject->IsModelFitted(u));
    const int iUnfittedCopy = WorksetCreatorUtilities::CopyModel(*pProject, u);
    EXPECT_NE(iUnfittedCopy, u);
    ASSERT_GT(iUnfittedCopy, 0);
    EXPECT_TRUE(pProject->GetModelInfo(u));
    EXPECT_FALSE(pProject->IsModelFitted(iUnfittedCopy));
    // An unknown model number is answered with -1, not with an exception.
    EXPECT_EQ(WorksetCreatorUtilities::CopyModel(*pProject, 77), -1);
}

TEST_F(Creator, VariablePositionsOutsideTheListAreErrors)
{
    const auto pCreator = NewCreator();
    // as_const picks the const overload of GetVariables, which is what the pointer to const
    // variables needs.
    const NCVariables* pVariables = &std::as_const(*pProject).GetVariables();
    EXPECT_EQ(pCreator->GetDSVariableIDs().Size(), 4);
    // Runs the call and returns the text of the precondition it breaks. The fallback text makes a
    // call that passes show up as an unequal string.
    const auto condition = [](const auto& call) {
        try {
            call();
        } catch (const PreconditionViolation& e) {
            return e.Condition();
        }
        return std::string("no precondition violated");
    };
    // With term index 0 the last argument picks a variable by its position in the list of four.
    // Position 0 breaks the first condition, while 5 and -1 lie outside 1 to 4 and break the range
    // check of the list.
    for (const auto& [iPosition, strCondition] : std::vector<std::pair<int, std::string>>{
             {0, "iDatasetIndex != 0"}, {5, "ix > 0 && ix <= miNumValues"}, {-1, "ix > 0 && ix <= miNumValues"}}) {
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        const int iVariable = iPosition;
        EXPECT_EQ(condition([&] { pCreator->SetBlock(0, 0, BlockE::X, pVariables, iVariable); }), strCondition)
            << iVariable;
    }
    EXPECT_EQ(condition([&] { pCreator->SetClass(0, 0, {1}); }), "iDatasetIndex != 0");
    // A term index beyond the four terms is an ordinary error and not a broken precondition.
    EXPECT_THROW(pCreator->SetBlock(9, 0, BlockE::X, pVariables, 1), NCError);
    // None of the refused calls may have added or removed a term.
    EXPECT_EQ(pCreator->GetNewSpec()->SizeTerms(), 4);
    // A term moves to Y; a class-only creator refuses a term of other classes.
    const ModelTerm* pTerm = pCreator->SetBlock(2, 0, BlockE::Y, pVariables, 0);
    ASSERT_TRUE(pTerm);
    EXPECT_EQ(pCreator->GetNewSpec()->SizeY(-1), 1);
    // The creator restricted to class 1 is asked for a term of class 2 and answers with null,
    // without throwing.
    WorksetCreator restricted(pCreator->GetNewSpec(), nullptr, *pProject, WorksetCreator::NewWorkset, 1, 0);
    EXPECT_EQ(restricted.SetBlock(1, 2, BlockE::Y, pVariables, 0), nullptr);
    EXPECT_EQ(restricted.GetClassOnly(true), 0); // not batch data
    EXPECT_EQ(restricted.GetClassOnly(false), 1);
}

TEST_F(Creator, ScalingEditsAndTheirGuards)
{
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    // Pareto on a frozen term: Pareto, centred, modifier 1.
    ScaleStruct frozen;
    // A frozen scale with a modifier other than 1, so that the switch to Pareto has to replace
    // three things: the base scale, the centring and the modifier.
    frozen.meBaseScale = ScaleE::Frozen;
    frozen.meCenter = CenterTypeE::Frozen;
    frozen.mfModifier = 3.0f;
    ASSERT_TRUE(ws.SetScale(1, &frozen));
    // One frozen term in the list is enough for a refusal, even though term 2 alone would be
    // accepted.
    EXPECT_FALSE(pCreator->CanWeSetModifier({1, 2}));
    EXPECT_TRUE(pCreator->CanWeSetModifier({2, 3}));
    // The result is a reason code: 1 for a frozen term, 2 for an empty list, 0 for allowed. With
    // block number 0 the frozen term is accepted.
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({1}, 2), 1);
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({1}, 0), 0);
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({}, 2), 2);
    pCreator->SetScale({1}, NCWSOptions::Par);
    EXPECT_EQ(ws.GetScale(1)->meBaseScale, ScaleE::Pareto);
    EXPECT_EQ(ws.GetScale(1)->meCenter, CenterTypeE::Centered);
    EXPECT_EQ(ws.GetScale(1)->mfModifier, 1.0f);
    // The N variant scales to unit variance but leaves the term uncentred.
    pCreator->SetScale({2}, NCWSOptions::UVN);
    EXPECT_EQ(ws.GetScale(2)->meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(ws.GetScale(2)->meCenter, CenterTypeE::None);
    // The cast makes a value that SetScale has no case for. It has to be reported as an internal
    // error and must not fall through to some other scaling.
    EXPECT_THROW(pCreator->SetScale({1}, static_cast<NCWSOptions::ScaleTypes>(6)), NCInternalError);

    // Block 2 with type 1 on terms 3 and 4, then term 1 joins with type 2:
    // the whole block turns to type 2.
    pCreator->SetScaleBlockAndWeight({3, 4}, 2, BlockScaleTypeE::InvSqrt);
    pCreator->SetScaleBlockAndWeight({1}, 2, BlockScaleTypeE::InvFourthRoot);
    // Terms 3 and 4 were not in the second call, yet they must follow, because a block has one
    // scaling type for its members.
    for (const int ix : {1, 3, 4}) {
        EXPECT_EQ(ws.GetScale(ix)->miBlockNo, 2) << ix;
        EXPECT_EQ(ws.GetScale(ix)->meBlockScale, BlockScaleTypeE::InvFourthRoot) << ix;
    }
    // Term 2 is neither frozen nor in another block, so it may join block 2.
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({2}, 2), 0);

    pCreator->SetScaleModifier({2}, 2.5f);
    EXPECT_EQ(ws.GetScale(2)->mfModifier, 2.5f);
    EXPECT_EQ(pCreator->CanWeSetBaseScalingType({}), 0);
    EXPECT_EQ(pCreator->CanWeSetBaseScalingType({1, 2}), 0);
}

// The guards and the modifier over terms of every kind: a cross term v1*v2
// and a lagged term v3.L1 beside the plain terms of the default workset
// (X: v1..v4), and a lagged Y term; a refused edit is an error.
TEST_F(Creator, ScalingGuardsAndModifiersKnowExpandedLaggedAndYTerms)
{
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_EQ(ws.SizeTerms(), 4);
    const NCVariables* pVars = &std::as_const(*pProject).GetVariables();
    // The IDs are read by 1-based position, so ids[1] is the first variable.
    const NCUIntVector ids = pProject->GetDataSetInfo(1)->GetVarIDs();
    const NCUIntVector cross{ids[1], ids[2]};
    const NCUIntVector third{ids[3]};
    const NCUIntVector fourth{ids[4]};
    // Two variable IDs make a product term of order 2. The two terms added after it have one
    // variable each and a lag of 1 and 2.
    ws.GetXBlock().AddModelTerm(new ModelTerm(&cross, TermLagInfoVector{}, pVars));
    ws.GetXBlock().AddModelTerm(new ModelTerm(&third, TermLagInfoVector{TermLagInfo(1.0)}, pVars));
    ws.GetYBlock().AddModelTerm(new ModelTerm(&fourth, TermLagInfoVector{TermLagInfo(2.0)}, pVars));
    ASSERT_EQ(ws.SizeTerms(), 7);
    ASSERT_EQ(ws.SizeX(-1), 6);
    int iCross = 0, iLagged = 0;
    std::vector<int> plain;
    // Finds the terms by their properties, so the test does not rest on where AddModelTerm puts
    // them. The order is looked at first, then the lags; what remains are the four plain terms.
    for (int ix = 1; ix <= 6; ++ix) {
        const ModelTerm* pTerm = ws.GetModelTerm(ix);
        if (pTerm->GetTermOrder() == 2)
            iCross = ix;
        else if (pTerm->HasLags())
            iLagged = ix;
        else
            plain.push_back(ix);
    }
    // The X terms take the indexes 1 to 6, so the single Y term comes next.
    const int iY = 7;
    ASSERT_GT(iCross, 0);
    ASSERT_GT(iLagged, 0);
    ASSERT_EQ(plain.size(), 4u);
    // The modifier test below depends on this: the cross term has no scaling yet, and setting a
    // modifier has to create one.
    ASSERT_EQ(ws.GetScale(iCross), nullptr);
    const int p1 = plain[0], p2 = plain[1], p3 = plain[2];

    // Another reason code: 0 for allowed, 1 when an expanded term is in the list, 2 when a lagged
    // one is. With both kinds present the answer is 1.
    EXPECT_EQ(pCreator->CanWeSetBaseScalingType({p1, p2}), 0);
    EXPECT_EQ(pCreator->CanWeSetBaseScalingType({iLagged, iCross}), 1); // expanded wins over lagged
    EXPECT_EQ(pCreator->CanWeSetBaseScalingType({p1, iLagged}), 2);

    // A cross term without a scaling of its own starts from none, centred.
    pCreator->SetScaleModifier({iCross}, 0.5f);
    ASSERT_NE(ws.GetScale(iCross), nullptr);
    EXPECT_EQ(ws.GetScale(iCross)->meBaseScale, ScaleE::None);
    EXPECT_EQ(ws.GetScale(iCross)->meCenter, CenterTypeE::Centered);
    EXPECT_EQ(ws.GetScale(iCross)->mfModifier, 0.5f);
    EXPECT_EQ(ws.GetScale(iCross)->mfOffset, -99.0f);
    // A percent-of-mean term may be asked about but keeps its modifier.
    ScaleStruct percent;
    percent.meBaseScale = ScaleE::PercentOfMean;
    percent.mfModifier = 10.0f;
    ASSERT_TRUE(ws.SetScale(p2, &percent));
    // The guard and the edit differ here on purpose of the scale type: asking gives true, while
    // setting 3 leaves the modifier at 10 and raises no error.
    EXPECT_TRUE(pCreator->CanWeSetModifier({p2}));
    pCreator->SetScaleModifier({p2}, 3.0f);
    EXPECT_EQ(ws.GetScale(p2)->mfModifier, 10.0f);

    // Block scaling: terms of both blocks, and a block number another block uses.
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({p1, iY}, 3), 2);
    pCreator->SetScaleBlockAndWeight({p1}, 3, BlockScaleTypeE::InvSqrt);
    // Once p1 has made block 3 an X block, another X term may join it, but the Y term gets code 3.
    // A number that is not in use is open to the Y term.
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({p3}, 3), 0);
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({iY}, 3), 3);
    EXPECT_EQ(pCreator->CanWeSetBlockScaling({iY}, 4), 0);
    // What the guards warn of is refused, the user told why and the caller
    // with an error; the terms before the refused one stay changed.
    ScriptedSink sink;
    // Copied by value, so the comparison does not look at an object the failed call may have
    // touched. A Y term without a scaling is compared as a default ScaleStruct.
    const ScaleStruct yBefore = ws.GetScale(iY) ? *ws.GetScale(iY) : ScaleStruct();
    try {
        // The order in the list decides the outcome: p3 is handled first and joins block 3, then
        // the Y term is refused. There is no rollback.
        pCreator->SetScaleBlockAndWeight({p3, iY}, 3, BlockScaleTypeE::InvSqrt);
        ADD_FAILURE() << "a Y term in an X block";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Could not set scale.");
    }
    EXPECT_EQ(ws.GetScale(p3)->meBlockScale, BlockScaleTypeE::InvSqrt);
    EXPECT_EQ(ws.GetScale(p3)->miBlockNo, 3);
    EXPECT_EQ(ws.GetScale(iY) ? ws.GetScale(iY)->meBlockScale : BlockScaleTypeE::None, yBefore.meBlockScale);
    // Pareto cannot be set on an expanded term. The scaling that the modifier call gave it has to
    // stay as it was.
    EXPECT_THROW(pCreator->SetScale({iCross}, NCWSOptions::Par), NCError);
    EXPECT_EQ(ws.GetScale(iCross)->meBaseScale, ScaleE::None);
    // Two refusals, the Y term and the cross term, with one message each.
    EXPECT_EQ(sink.mInformed.size(), 2u);
    // Type 0 removes the block scaling of the whole group.
    pCreator->SetScaleBlockAndWeight({}, 3, BlockScaleTypeE::None);
    for (const int ix : {p1, p3})
        EXPECT_EQ(ws.GetScale(ix)->meBlockScale, BlockScaleTypeE::None) << ix;
}

// Freezing needs a pipe, and a block-scaled term cannot be frozen: refused
// after the terms before it are frozen.
TEST_F(Creator, FreezingNeedsAPipeAndRefusesABlockScaledTerm)
{
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    // Puts term 2 in a block before the freeze, which is what makes it unfreezable.
    pCreator->SetScaleBlockAndWeight({2}, 5, BlockScaleTypeE::InvFourthRoot);
    ScriptedSink sink;
    EXPECT_THROW(pCreator->CalcFreezeWeights({1, 2}), NCError);
    // Term 1 comes first in the list and is already frozen when term 2 is refused, so it stays
    // frozen. Term 2 keeps its scaling and its block.
    EXPECT_EQ(ws.GetScale(1)->meBaseScale, ScaleE::Frozen);
    EXPECT_EQ(ws.GetScale(1)->meCenter, CenterTypeE::Frozen);
    EXPECT_EQ(ws.GetScale(1)->meBlockScale, BlockScaleTypeE::None);
    EXPECT_EQ(ws.GetScale(2)->meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(ws.GetScale(2)->meBlockScale, BlockScaleTypeE::InvFourthRoot);
    EXPECT_EQ(ws.GetScale(2)->miBlockNo, 5);
    EXPECT_EQ(sink.mInformed.size(), 1u);

    // Without observations there is no pipe: nothing changes.
    const NCIntVector none(0, 0);
    ws.SetObservations(&none);
    ASSERT_NE(ws.GetScale(3), nullptr);
    // A copy and not the pointer, since the scale is read again after the call and compared with
    // these values.
    const ScaleStruct before = *ws.GetScale(3);
    // This case is answered with false and no exception, unlike the block-scaled term above.
    EXPECT_FALSE(pCreator->CalcFreezeWeights({3}));
    EXPECT_EQ(ws.GetScale(3)->meBaseScale, before.meBaseScale);
    EXPECT_EQ(ws.GetScale(3)->meCenter, before.meCenter);
    EXPECT_EQ(ws.GetScale(3)->mfModifier, before.mfModifier);
}

TEST_F(Creator, FrozenWeightsAreNumpysAndAQualitativeTermAveragesItsDummies)
{
    // The file holds a word and a row count, then that many rows of three values, another word,
    // and three pairs of weight and centre, one for each variable.
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/project/freeze_weights.txt");
    ASSERT_TRUE(in) << "freeze_weights.txt";
    std::string strWord;
    int n = 0;
    in >> strWord >> n;
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(n), std::vector<float>(3));
    for (auto& row : rows)
        in >> row[0] >> row[1] >> row[2];
    in >> strWord;
    std::vector<std::pair<double, double>> expected(3);
    for (auto& [w, c] : expected)
        in >> w >> c;
    // One check after the last read covers the whole file, because a stream that has failed stays
    // failed.
    ASSERT_TRUE(in);

    pProject = NewMemoryProject(pSource);
    // The third column is qualitative, and its values stand for the settings low, mid and high.
    AddDataSetValues(*pProject, 1, "Q", rows, {{3, {"low", "mid", "high"}}});
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_EQ(ws.SizeTerms(), 3);
    // False does not mean failure here: the loop below finds terms 1 and 2 frozen as well. The
    // true of the next call comes from the qualitative term.
    EXPECT_FALSE(pCreator->CalcFreezeWeights({1, 2}));
    EXPECT_TRUE(pCreator->CalcFreezeWeights({3}));
    for (int ix = 1; ix <= 3; ++ix) {
        const ScaleStruct* p = ws.GetScale(ix);
        ASSERT_TRUE(p) << ix;
        EXPECT_EQ(p->meBaseScale, ScaleE::Frozen);
        EXPECT_EQ(p->meCenter, CenterTypeE::Frozen);
        // Term indexes start at 1 and the expected pairs at 0. The first of a pair is the weight,
        // kept as the modifier, and the second the centre, kept as the offset.
        EXPECT_NEAR(p->mfModifier, expected[static_cast<std::size_t>(ix - 1)].first, 1e-5) << ix;
        EXPECT_NEAR(p->mfOffset, expected[static_cast<std::size_t>(ix - 1)].second, 1e-5) << ix;
    }
}

TEST_F(Creator, EmptyGroupMothersAreCleanedUp)
{
    const auto pCreator = NewCreator();
    SetClasses(*pCreator->GetNewSpec());
    ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
    ASSERT_TRUE(pProject->GetModelInfo(-1));
    // With its class models the mother stays.
    EXPECT_TRUE(pCreator->CleanupWorksets(5));
    EXPECT_TRUE(pProject->GetModelInfo(-1));
    for (const int m : {1, 2}) {
        bool bAsked = true;
        ASSERT_TRUE(pProject->DeleteModel(m, bAsked, false));
    }
    // A mother without models goes, and answers false when it was asked for.
    ASSERT_TRUE(pProject->GetModelInfo(-1));
    EXPECT_FALSE(pCreator->CleanupWorksets(-1));
    EXPECT_FALSE(pProject->GetModelInfo(-1));
}

TEST_F(Creator, EditsFindOrMakeTheirTargetWorkset)
{
    const int m = Store();
    // Both flags start with the opposite of what is expected, so the checks show that the
    // functions really write them.
    bool bClass = true, bCreated = true;
    // An unfitted model on its own data is its own target.
    EXPECT_EQ(ProjectUtilities::GetUnfittedTargetModelNumber(*pProject, m, bClass), m);
    EXPECT_FALSE(bClass);
    Fit(m, 1);
    // A fitted model cannot take the edit, and with no other unfitted model on its data the answer
    // is -1.
    EXPECT_EQ(ProjectUtilities::GetUnfittedTargetModelNumber(*pProject, m, bClass), -1);
    std::shared_ptr<const ModelInfo> pInfo;
    // With true as the third argument the model's own workset is returned even though it is
    // fitted, and nothing is stored. The same call with false has to find or make an unfitted one.
    EXPECT_EQ(ProjectUtilities::GetTargetSpec(*pProject, m, true, bClass, &pInfo, bCreated), pProject->GetWSSpec(m));
    EXPECT_FALSE(bCreated);
    ASSERT_TRUE(pInfo);
    EXPECT_EQ(pInfo->miModelNumber, m);
    // Without an unfitted target a copy is stored as a new model.
    const auto pCopy = ProjectUtilities::GetTargetSpec(*pProject, m, false, bClass, &pInfo, bCreated);
    ASSERT_TRUE(pCopy);
    EXPECT_TRUE(bCreated);
    const int iCopy = pCopy->GetModelNumber();
    EXPECT_NE(iCopy, m);
    EXPECT_EQ(pInfo->miModelNumber, iCopy);
    EXPECT_FALSE(pProject->IsModelFitted(iCopy));
    // The copy is now the target.
    EXPECT_EQ(ProjectUtilities::GetUnfittedTargetModelNumber(*pProject, m, bClass), iCopy);
    // Asking a second time must find the copy made above. Otherwise each edit would leave another
    // model behind.
    EXPECT_EQ(ProjectUtilities::GetTargetSpec(*pProject, m, false, bClass, &pInfo, bCreated),
              pProject->GetWSSpec(iCopy));
    EXPECT_FALSE(bCreated);

    // The first unfitted model is activated; none when every model is fitted.
    pProject->SetActiveModel(m, false);
    EXPECT_EQ(ProjectUtilities::GetFirstUnfittedModel(*pProject), iCopy);
    EXPECT_EQ(pProject->GetActiveModel(), iCopy);
    Fit(iCopy, 1);
    // No unfitted model is reported as 0 here, where GetUnfittedTargetModelNumber answers -1.
    EXPECT_EQ(ProjectUtilities::GetFirstUnfittedModel(*pProject), 0);
}

TEST_F(Creator, AClassModelsTargetIsItsGroupsMother)
{
    const auto pCreator = NewCreator();
    SetClasses(*pCreator->GetNewSpec());
    ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
    bool bClass = false, bCreated = true;
    std::shared_ptr<const ModelInfo> pInfo;
    const int nModels = pProject->GetNumModels();
    // Asks for class model 2. Its group shares one workset, so the answer is the mother's, and
    // bClass reports that a group is meant.
    const auto pMother = ProjectUtilities::GetTargetSpec(*pProject, 2, true, bClass, &pInfo, bCreated);
    EXPECT_TRUE(bClass);
    ASSERT_TRUE(pMother);
    EXPECT_TRUE(pMother->IsMotherWorkset());
    EXPECT_EQ(pMother->GetModelNumber(), -1);
    // No other unfitted group can take the edit: the group is copied, and
    // the edit acts on the copy's mother.
    EXPECT_EQ(ProjectUtilities::GetUnfittedTargetModelNumber(*pProject, 2, bClass), -1);
    const auto pCopy = ProjectUtilities::GetTargetSpec(*pProject, 2, false, bClass, &pInfo, bCreated);
    ASSERT_TRUE(pCopy);
    EXPECT_TRUE(bCreated);
    EXPECT_TRUE(pCopy->IsMotherWorkset());
    // Group numbers count downwards: the first mother has -1 and the copy gets -2.
    EXPECT_EQ(pCopy->GetModelNumber(), -2);
    ASSERT_TRUE(pInfo);
    EXPECT_EQ(pInfo->miModelNumber, -2);
    EXPECT_NE(pCopy->GetUniqueID(), pMother->GetUniqueID());
    // The whole group was copied, so the count doubles. The second check at the end must find the
    // same count, which shows that no further copy was made.
    EXPECT_EQ(pProject->GetNumModels(), 2 * nModels);
    // The copy is unfitted and takes the next edit of the group.
    const int iTarget = ProjectUtilities::GetUnfittedTargetModelNumber(*pProject, 2, bClass);
    ASSERT_GE(iTarget, 1);
    EXPECT_EQ(pProject->GetModelInfo(iTarget)->muWorksetID, pCopy->GetUniqueID());
    EXPECT_EQ(ProjectUtilities::GetTargetSpec(*pProject, 2, false, bClass, &pInfo, bCreated)->GetUniqueID(),
              pCopy->GetUniqueID());
    EXPECT_FALSE(bCreated);
    EXPECT_EQ(pProject->GetNumModels(), 2 * nModels);
}

TEST_F(Creator, TheDefaultWorksetNeedsDataAndReportsAFailedSave)
{
    ProjectUtilities::CreateDefaultWorkset(*pProject);
    ASSERT_TRUE(pProject->GetModelInfo(1));
    EXPECT_EQ(pProject->GetWSSpec(1)->SizeTerms(), 4);
    EXPECT_EQ(pProject->GetActiveModel(), 1);

    // The new project has no dataset, so there is nothing to build a default workset from.
    pProject = NewMemoryProject(pSource);
    EXPECT_THROW(ProjectUtilities::CreateDefaultWorkset(*pProject), NCError);
    EXPECT_EQ(pProject->GetNumModels(), 0);

    auto pFailing = std::make_shared<FailingSource>("/a/Failing.kdp");
    pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pFailing, true, {}));
    AddDataSetValues(*pProject, 1, "D", Values(4));
    // The workset stream of model 1, the number the first stored model would get.
    pFailing->mFailing = {"ncwsspec1"};
    ScriptedSink sink;
    // A failed save is both thrown to the caller and shown once to the user as an error. No model
    // may remain.
    EXPECT_THROW(ProjectUtilities::CreateDefaultWorkset(*pProject), NCError);
    EXPECT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(pProject->GetNumModels(), 0);
}

// The default workset of batch-level data takes a row per batch and phase
// iteration only where the observations carry an iteration series; the
// import settings naming one do not make it so.
TEST_F(Creator, TheDefaultWorksetTakesPhaseIterationsFromTheObservations)
{
    pProject = NewMemoryProject(pSource);
    auto pDataSet = AddDataSetValues(*pProject, 1, "BL", Values(4));
    // The source type is changed after the dataset was created, so it has to be saved again for
    // the project to have it as batch-level data.
    pDataSet->SetSource(NCDataContainerBase::eBatchLevel, 0);
    pProject->SaveDataSet(pDataSet);
    pProject->SetClassNames({"P1", "P2"});
    // These settings name an iteration series while the observations have none. The two disagree,
    // and the observations must win.
    BatchImportSettings settings;
    settings.meProjectType = BatchImportSettings::eBatchProject;
    settings.miPhaseIterationSeries = 2;
    pProject->SetBatchImportSettings(&settings);
    // Confirms the starting point: an ID of 0 or less means that the observations have no
    // iteration series.
    ASSERT_LE(pProject->GetObservations().GetRawPhaseIterationID(), 0);

    ProjectUtilities::CreateDefaultWorkset(*pProject);
    const auto pStored = pProject->GetWSSpec(1);
    ASSERT_TRUE(pStored);
    EXPECT_EQ(pStored->GetDataContainer()->GetPhaseIterations(), std::set<int>{-1});
}

TEST_F(Creator, AQualitativeVariableBecomesTheObservationClasses)
{
    pProject = NewMemoryProject(pSource);
    // Settings 1, 3 (2.9995 rounds up), missing (no class), 2.
    const std::vector<std::vector<float>> rows{
        {1.0f, 1.0f}, {2.0f, 2.9995f}, {3.5f, -99.0f}, {4.0f, 2.0f}, {2.5f, 1.0f}};
    AddDataSetValues(*pProject, 1, "Q", rows, {{2, {"a", "b", "c"}}});
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_EQ(ws.SizeTerms(), 2);
    // A quantitative term changes nothing.
    EXPECT_FALSE(WorksetCreatorUtilities::SetClassesFromQualitativeSettings(*pCreator, 1));
    EXPECT_FALSE(WorksetCreatorUtilities::SetClassesFromQualitativeSettings(*pCreator, 7));
    EXPECT_EQ(ws.SizeTerms(), 2);
    // No class vector and an empty one both count as having no classes.
    EXPECT_EQ(ws.GetObsClasses() ? ws.GetObsClasses()->Size() : 0, 0);

    WorksetCreatorUtilities::SetClassesFromQualitativeSettings(*pCreator, 2);
    ASSERT_TRUE(ws.GetObsClasses());
    // Row by row: 1.0 gives 1, 2.9995 rounds to 3, the missing -99 gives 0 for no class, 2.0 gives
    // 2 and 1.0 gives 1. The class names are the settings in their own order.
    EXPECT_EQ(std::vector<int>(ws.GetObsClasses()->begin(), ws.GetObsClasses()->end()),
              (std::vector<int>{1, 3, 0, 2, 1}));
    EXPECT_EQ(ws.GetClasses(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ws.SizeTerms(), 1); // the variable left the workset
}

// Batch-level data of a project whose observations have no phase-iteration
// series do not depend on the phase iterations asked for: moving to the same
// datasets with other phase iterations keeps the edited workset.
TEST_F(Creator, OtherPhaseIterationsKeepABatchLevelWorksetWithoutAnIterationSeries)
{
    pProject = NewMemoryProject(pSource);
    auto pDataSet = AddDataSetValues(*pProject, 1, "BL", Values(4));
    pDataSet->SetSource(NCDataContainerBase::eBatchLevel, 0);
    pProject->SaveDataSet(pDataSet);
    const auto pCreator = NewCreator();
    // The reference is used across the changes of data below, so SetDataContainer has to alter
    // this workset in place and must not swap it for another object.
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_NE(ws.GetDataContainer()->GetDataType() & NCDataContainerBase::eBatchLevel, 0);
    ASSERT_EQ(ws.GetDataContainer()->GetPhaseIterations(), std::set<int>{-5});
    ASSERT_EQ(ws.SizeTerms(), 4);
    // Leaves three of the four terms. A reset would bring the fourth back, which is how the checks
    // tell a kept edit from a fresh default.
    ws.RemoveTerm(1);

    pCreator->SetDataContainer(
        std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1}, std::set<int>{-1}));
    // The new container is taken over although the terms are kept.
    EXPECT_EQ(ws.GetDataContainer()->GetPhaseIterations(), std::set<int>{-1});
    EXPECT_EQ(ws.SizeTerms(), 3) << "the edit is kept";

    // A prefix that differs still resets.
    AddDataSetValues(*pProject, 2, "E", Values(3));
    pCreator->SetDataContainer(
        std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{2}, std::set<int>{-5}));
    EXPECT_EQ(ws.SizeTerms(), 3) << "the default workset of the other dataset";
    // Brings the workset down to two terms, so the four found after the next change can only come
    // from a reset.
    ws.RemoveTerm(1);
    pCreator->SetDataContainer(
        std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1}, std::set<int>{-5}));
    EXPECT_EQ(ws.SizeTerms(), 4) << "the default workset of the first dataset";
}

namespace
{
// Turns the vector into a standard one that the checks can compare with a literal list and print
// when they differ.
std::vector<int> ToStd(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// A batch project in memory whose observations have batch and phase series
// and the phases P1 and P2.
std::shared_ptr<NCProject> NewPhasedBatchProject(std::shared_ptr<MemoryStreamSource>& pSource)
{
    // The tests that use this helper do not run in the Creator fixture, so the model classes are
    // registered here.
    RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
    auto pProject = NewMemoryProject(pSource);
    auto& obs = pProject->GetObservations();
    obs.AddSecondaryID("$BatchID");
    // An observation's own name is ID 1, so the batch becomes ID 2 and the phase ID 3. The
    // observations added later must list their texts in this order: name, batch, phase.
    obs.SetRawBatchID(2);
    obs.AddSecondaryID("$PhaseID");
    obs.SetRawPhaseID(3);
    pProject->SetClassNames({"P1", "P2"});
    return pProject;
}
} // namespace

TEST(CreatorBatchData, MovingToDataWithOneMoreBatchKeepsPhaseTrimsAndExclusions)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = NewPhasedBatchProject(pSource);
    auto& obs = pProject->GetObservations();
    const auto ids = AddQuantitativeVariables(*pProject, {"T", "A"});
    // Each batch: phase P1 (3 rows), then phase P2 (2 rows).
    auto addBatches = [&](int iNumber, const std::vector<std::string>& batches) {
        ObservationInfoVector rows;
        NCDataMatrix<float> values(static_cast<int>(batches.size()) * 5, 2);
        int r = 0;
        for (const auto& b : batches)
            for (int i = 0; i < 5; ++i) {
                const std::string phase = i < 3 ? "P1" : "P2";
                // The project's observations take over the new object and return a pointer to
                // const. The phase number is set through that pointer afterwards, and the dataset
                // gets the same pointers.
                const ObservationInfo* p = obs.Add(
                    std::make_unique<ObservationInfo>(std::vector<std::string>{b + "_" + std::to_string(i), b, phase},
                                                      pProject->GenerateUniqueID()),
                    nullptr);
                // The number must agree with the phase text given above: 1 for P1, 2 for P2.
                const_cast<ObservationInfo*>(p)->SetObsInteger(i < 3 ? 1 : 2);
                rows.push_back(p);
                ++r;
                values(r, 1, static_cast<float>(i));
                values(r, 2, static_cast<float>(10 * r));
            }
        auto pDataSet = NCDataSet::Create(pProject->GetSelf(), 'D' + std::to_string(iNumber), iNumber, &values,
                                          std::move(rows), &ids, {1, 2, 3}, {1}, nullptr);
        pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
        pProject->SaveDataSet(pDataSet);
    };
    // Dataset 1 has rows 1 to 10: B1 with P1 in 1 to 3 and P2 in 4 and 5, B2 with P1 in 6 to 8 and
    // P2 in 9 and 10. B3 follows as rows 11 to 15 once dataset 2 is added.
    addBatches(1, {"B1", "B2"});
    addBatches(2, {"B3"});

    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_TRUE(ws.GetDataContainer()->GetDataType() & NCDataContainerBase::eBatch);
    // The first row of phase P1 is trimmed in every batch; phase P2 is excluded.
    const TrimPhasSpecs first(TrimPhasSpecs::TrimFirst, 1, 0, TrimPhasSpecs::Less, -99.0f, -99.0f, UNIQUEID_UNKNOWN, 1);
    ASSERT_TRUE(ws.TrimPhase(1, &first, false));
    ASSERT_TRUE(ws.ExcludePhase(2));
    // Of the ten rows, trimming takes 1 and 6, and excluding P2 takes 4, 5, 9 and 10.
    EXPECT_EQ(ToStd(ws.GetObservations()), (std::vector<int>{2, 3, 7, 8}));

    // The new container begins with the old dataset and adds one more, so the workset is extended
    // and not reset.
    pCreator->SetDataContainer(
        std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1, 2}, std::set<int>{-1}));
    ASSERT_EQ(ws.GetDataContainer()->SizeObservations(), 15);
    // In the added batch the trimming takes row 11 and the excluded phase takes 14 and 15, which
    // leaves 12 and 13.
    EXPECT_EQ(ToStd(ws.GetObservations()), (std::vector<int>{2, 3, 7, 8, 12, 13}))
        << "the new batch is trimmed and its excluded phase left out";
    ASSERT_NE(ws.GetTrimPhaseSpecs(), nullptr);
    ASSERT_EQ(ws.GetTrimPhaseSpecs()->GetPhaseMap().count(1), 1u);
    // Trimming has to be applied again to reach the new batch. Doing so must not add a second copy
    // of the rule to phase 1.
    EXPECT_EQ(ws.GetTrimPhaseSpecs()->GetPhaseMap().at(1)->size(), 1u) << "the trimming is stored once";
    EXPECT_EQ(ToStd(ws.GetExcludedPhases()), std::vector<int>{2});
}

TEST(CreatorBatchData, MovingToDataWithAnotherPhaseGivesClassSpecificTermsTheNewClasses)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = NewPhasedBatchProject(pSource);
    auto& obs = pProject->GetObservations();
    const auto ids = AddQuantitativeVariables(*pProject, {"T", "A"});
    // Dataset 1: batch B1 in phase P1 only; dataset 2: batch B2 in P1, then P2.
    auto addBatch = [&](int iNumber, const std::string& b, const std::vector<int>& phases) {
        ObservationInfoVector rows;
        NCDataMatrix<float> values(static_cast<int>(phases.size()), 2);
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const ObservationInfo* p =
                obs.Add(std::make_unique<ObservationInfo>(
                            std::vector<std::string>{b + "_" + std::to_string(i), b, 'P' + std::to_string(phases[i])},
                            pProject->GenerateUniqueID()),
                        nullptr);
            const_cast<ObservationInfo*>(p)->SetObsInteger(phases[i]);
            rows.push_back(p);
            values(static_cast<int>(i) + 1, 1, static_cast<float>(i));
            // Gives 1, 4, 7 in dataset 1 and 2, 5, 8, 11 in dataset 2, so the values differ
            // between the two.
            values(static_cast<int>(i) + 1, 2, static_cast<float>(3 * i + iNumber));
        }
        auto pDataSet = NCDataSet::Create(pProject->GetSelf(), 'D' + std::to_string(iNumber), iNumber, &values,
                                          std::move(rows), &ids, {1, 2, 3}, {1}, nullptr);
        pDataSet->SetSource(NCDataContainerBase::eBatch, 0);
        pProject->SaveDataSet(pDataSet);
    };
    addBatch(1, "B1", {1, 1, 1});
    addBatch(2, "B2", {1, 1, 2, 2});

    std::shared_ptr<NCIntegralVector<int, -99>> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_GE(ws.SizeTerms(), 1);
    // Ties the first term to class 1 alone, the one phase that dataset 1 has.
    pCreator->SetClass(1, -1, {1});
    // A copy, because the workset's own term changes with the data, while this one is still needed
    // to look it up afterwards.
    const ModelTerm term(*ws.GetModelTerm(1));
    ASSERT_EQ(term.GetClasses(), (std::set<std::int32_t>{1}));

    const auto pNew =
        std::make_shared<FullCompoundDataset>(pProject->GetSelf(), std::vector<int>{1, 2}, std::set<int>{-1});
    // The default workset of the new data, built apart.
    auto pDefault = WorksetSpec::Create(pNew, &ws.GetOptions());
    pDefault->MakeDefaultWorkset(true);
    ASSERT_TRUE(pDefault->GetObsClasses());
    // The index is looked up separately in each workset, as the term need not stand at the same
    // place in both.
    const int iDefault = pDefault->GetIndex(&term);
    ASSERT_GE(iDefault, 1);

    pCreator->SetDataContainer(pNew);
    // Three rows of B1 and four of B2.
    ASSERT_EQ(ws.GetDataContainer()->SizeObservations(), 7);
    const int i = ws.GetIndex(&term);
    ASSERT_GE(i, 1);
    // The expected classes are read from the default workset and not written out, so the rule
    // under test is that the moved term gets what a new workset would give it.
    EXPECT_EQ(ws.GetModelTerm(i)->GetClasses(), pDefault->GetModelTerm(iDefault)->GetClasses());
}

// A limit that changed gets its percentiles recomputed from the term's column
// of the preprocessed data: the share of values below the low limit and above
// the high one, each counted half a value in.
TEST_F(Creator, AChangedLimitTakesItsPercentilesFromThePreprocessedData)
{
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    const auto pData = Preprocessed(*pCreator);
    ASSERT_TRUE(pData && pData->GetXBlock());
    // The first column of the term; a quantitative term without expansion has just this one.
    const auto pTerm = ws.GetModelTerm(2)->GetColumnTerm(1, &std::as_const(*pProject).GetVariables());
    const std::vector<float> column = SortedXColumn(*pData, *pTerm);
    ASSERT_EQ(column.size(), static_cast<size_t>(kRows));

    // Three values below the low limit, two above the high one.
    const ExcludeStruct rule = Limit(*pTerm, column[3], column[kRows - 3]);
    pCreator->AddTerm(&rule);
    pCreator->LimitsAreDirty(pTerm.get(), pData.get());
    const ExcludeStruct* pRule = pCreator->GetExcludeValuesContainer()->FindLimit(pTerm.get());
    ASSERT_NE(pRule, nullptr);
    // Three values lie below, plus the half: 3.5 / 12 * 100 is about 29.17. For the high limit two
    // lie above: 100 - 2.5 / 12 * 100 is about 79.17.
    EXPECT_FLOAT_EQ(pRule->mfPercLow, 3.5f / kRows * 100);
    EXPECT_FLOAT_EQ(pRule->mfPercHigh, 100 - 2.5f / kRows * 100);
    // The limits themselves must not move; the recalculation touches the percentiles alone.
    EXPECT_EQ(pRule->mfLowLimit, column[3]);
    EXPECT_EQ(pRule->mfHighLimit, column[kRows - 3]);
}

// Recalculating one variable's limit changes that rule only, where it stands:
// the variable's later limit and the other variables' rules stay, in order.
TEST_F(Creator, RecalculatingALimitKeepsTheOtherRulesAndTheirOrder)
{
    const auto pCreator = NewCreator();
    WorksetSpec& ws = *pCreator->GetNewSpec();
    const auto pData = Preprocessed(*pCreator);
    ASSERT_TRUE(pData && pData->GetXBlock());
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    const auto pTerm2 = ws.GetModelTerm(2)->GetColumnTerm(1, &variables);
    const auto pTerm1 = ws.GetModelTerm(1)->GetColumnTerm(1, &variables);
    const std::vector<float> column = SortedXColumn(*pData, *pTerm2);
    ASSERT_EQ(column.size(), static_cast<size_t>(kRows));

    const ExcludeStruct first = Limit(*pTerm2, column[3], column[kRows - 3]);
    const ExcludeStruct other = Limit(*pTerm1, -1.0f, 1.0f);
    // A second limit on the same variable, set apart from the first by another rule. A search by
    // variable finds the first of the two.
    const ExcludeStruct second = Limit(*pTerm2, -5.0f, 5.0f);
    pCreator->AddTerm(&first);
    pCreator->AddTerm(&other);
    pCreator->AddTerm(&second);
    // A reference to the creator's own container, so the checks after the recalculation see its
    // present state.
    const ExcludeValuesContainer& rules = *pCreator->GetExcludeValuesContainer();
    ASSERT_EQ(rules.Size(), 3);

    pCreator->LimitsAreDirty(pTerm2.get(), pData.get());
    ASSERT_EQ(rules.Size(), 3);
    // Positions are 1-based. The recalculated rule must still be the first; removing it and adding
    // it again would have put it last.
    EXPECT_EQ(rules[1].mColumnTerm, *pTerm2);
    EXPECT_EQ(rules[1].mfLowLimit, column[3]);
    EXPECT_EQ(rules[1].mfHighLimit, column[kRows - 3]);
    EXPECT_FLOAT_EQ(rules[1].mfPercLow, 3.5f / kRows * 100);
    EXPECT_FLOAT_EQ(rules[1].mfPercHigh, 100 - 2.5f / kRows * 100);
    // The rules of the other variable and the later limit of the same one must compare equal to
    // what was added, with their 50/50 percentiles untouched.
    EXPECT_EQ(rules[2], other);
    EXPECT_EQ(rules[3], second);
    EXPECT_EQ(rules[3].mfLowLimit, -5.0f);
    EXPECT_EQ(rules[3].mfHighLimit, 5.0f);
}
} // namespace kr_test_WorksetCreatorTest
