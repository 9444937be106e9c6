// Class-model groups as a whole: copies into new or existing groups, edits
// applied in place to every member, and edits that change the classes and
// make the group again; directly and through the workset creator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <set>

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/CVGroups.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/WSSpecDiff.h"

#include "ProjectTestSupport.h"

namespace kr_test_ProjectModelGroupsTest
{

using namespace ProjectTest;

namespace
{
constexpr int kRows = 12;
constexpr unsigned int kPCAClass = 0x401u;
constexpr unsigned int kPLSClass = 0x402u;

// Five variables that vary inside every block of four rows.
std::vector<std::vector<float>> Values()
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= kRows; ++r) {
        std::vector<float> row;
        for (int c = 1; c <= 5; ++c)
            row.push_back(static_cast<float>(std::sin(1.7 * r * c + c) + c + 0.2 * r * (c % 3)));
        rows.push_back(row);
    }
    return rows;
}

std::vector<int> Rows(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// A memory source whose next write to one named stream fails (once).
class FailingWrites : public MemoryStreamSource
{
public:
    using MemoryStreamSource::MemoryStreamSource;
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
    {
        if (!mstrFailing.empty() && strName == mstrFailing) {
            mstrFailing.clear();
            return nullptr;
        }
        return MemoryStreamSource::GetOStream(strName);
    }
    std::string mstrFailing;
};

// The stored streams of the project's models (descriptors, worksets, pipes,
// workset data, fitted models, cross-validation groups).
std::map<std::string, std::string> ModelStreams(const MemoryStreamSource& source)
{
    std::map<std::string, std::string> streams;
    for (const auto& [strName, strBytes] : source.Snapshot())
        for (const char* szBase : {"ncmodel", "ncwsspec", "ncpspipe", "ncwsdata", "ncCVgroups"})
            if (strName.rfind(szBase, 0) == 0)
                streams[strName] = strBytes;
    return streams;
}

struct Groups : ::testing::Test
{
    Groups()
    {
        // Other tests leave stand-ins (or nothing) registered for these types.
        RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
        pProject = NewMemoryProject(pSource);
        AddDataSetValues(*pProject, 1, "D", Values());
        connection = NCSignals::ConnectWorksetChanged(
            [this](NCProject&, const ModelInfo& info) { changed.push_back(info.miModelNumber); });
    }
    ~Groups() override { connection.disconnect(); }

    // A group over the dataset: mother -1 and models 1 to 3 for the classes
    // of rows 1-4, 5-8 and 9-12; the last variable in Y when bY. Its
    // workset group number.
    unsigned int MakeGroup(bool bY)
    {
        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
        WorksetSpec& ws = *pCreator->GetNewSpec();
        if (bY) {
            EXPECT_GT(ws.SetBlock(5, BlockE::Y), 0);
        }
        NCIntVector classes(kRows);
        for (int r = 1; r <= kRows; ++r)
            classes(r) = (r - 1) / 4 + 1;
        ws.SetClasses(&classes);
        EXPECT_TRUE(pCreator->Execute(false, false, nullptr));
        EXPECT_EQ(ws.GetModelNumber(), -1);
        changed.clear();
        return ws.GetUniqueID();
    }

    // The project made again over a source whose writes can be made to fail.
    std::shared_ptr<FailingWrites> ReopenOverFailingWrites()
    {
        auto pFailing = std::make_shared<FailingWrites>("/a/b/Test.kdp");
        pSource = pFailing;
        pProject = NCProject::Create(FullProjectServices());
        if (!pProject->Init(pSource, true, {}))
            return nullptr;
        AddDataSetValues(*pProject, 1, "D", Values());
        return pFailing;
    }

    // The last term of the workset that uses variable uVar; 0 when none does.
    static int TermUsing(const WorksetSpec& spec, unsigned int uVar)
    {
        int iTerm = 0;
        for (int t = 1; t <= spec.SizeTerms(); ++t)
            for (const unsigned int id : spec.GetModelTerm(t)->GetMotherVariables())
                if (id == uVar)
                    iTerm = t;
        return iTerm;
    }

    // Class model iModel stored again without the term of variable uVar.
    void StoreWithoutTheTermOf(int iModel, unsigned int uVar)
    {
        auto pCopy = WorksetSpec::Create(*pProject->GetWSSpec(iModel));
        const int iTerm = TermUsing(*pCopy, uVar);
        ASSERT_GT(iTerm, 0);
        ASSERT_TRUE(pCopy->RemoveTerm(iTerm));
        std::shared_ptr<PSData> pData;
        const auto pPipe = pCopy->GetPipeAndCheckMisVal(&pData, nullptr, 0, static_cast<int>(kPCAClass), true, true,
                                                        true, false, nullptr);
        ASSERT_TRUE(pPipe && pData);
        ASSERT_TRUE(pProject->SaveWorkSet(pCopy, pPipe, pData.get(), 0, nullptr, nullptr, kPCAClass, true, 0));
    }

    // The positive models of the group, ascending.
    std::set<int> Members(unsigned int uGroup) const
    {
        std::vector<int> numbers;
        ProjectUtilities::GetModelGroupNumbers(*pProject, uGroup, numbers);
        std::set<int> members;
        for (const int m : numbers)
            if (m > 0)
                members.insert(m);
        return members;
    }

    // The stored mother of model 1's group with its terms restricted to the
    // given classes (X terms and Y terms separately).
    std::shared_ptr<WorksetSpec> RestrictedMother(const std::set<std::int32_t>& xClasses,
                                                  const std::set<std::int32_t>& yClasses)
    {
        auto pNew = WorksetSpec::Create(*pProject->GetWSSpec(-1));
        const int nX = pNew->SizeX(-1);
        for (int i = 1; i <= pNew->SizeTerms(); ++i) {
            auto* pTerm = new ModelTerm(*pNew->GetModelTerm(i));
            pTerm->SetClasses(i <= nX ? &xClasses : &yClasses);
            EXPECT_GT(pNew->AddTerm(pTerm, i <= nX ? BlockE::X : BlockE::Y), 0);
        }
        EXPECT_EQ(pNew->SizeTerms(), nX + 1);
        for (const int c : {1, 2, 3}) {
            EXPECT_EQ(pNew->SizeX(c), xClasses.count(c) != 0 ? nX : 0) << c;
            EXPECT_EQ(pNew->SizeY(c), yClasses.count(c) != 0 ? 1 : 0) << c;
        }
        return pNew;
    }

    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    boost::signals2::connection connection;
    std::vector<int> changed;
};
} // namespace

TEST_F(Groups, ACopyIntoANewGroupHasItsOwnMotherAndNumbersAfterTheLargestModel)
{
    const unsigned int uGroup = MakeGroup(false);
    const auto sourceMother = pProject->GetWSSpec(-1);
    std::list<int> made;
    ASSERT_TRUE(pProject->CopyModelGroup(uGroup, UNIQUEID_UNKNOWN, &made, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(made, (std::list<int>{4, 5, 6}));
    // Each store announces itself, and the copy announces its models once more at the end.
    ASSERT_GE(changed.size(), 3u);
    EXPECT_EQ(std::vector<int>(changed.end() - 3, changed.end()), (std::vector<int>{4, 5, 6}));
    const auto pMotherInfo = pProject->GetModelInfo(-2);
    ASSERT_TRUE(pMotherInfo);
    const unsigned int uCopy = pMotherInfo->muWorksetID;
    EXPECT_NE(uCopy, uGroup);
    EXPECT_TRUE(pProject->GetWSSpec(-2)->IsMotherWorkset());
    EXPECT_EQ(Members(uCopy), (std::set<int>{4, 5, 6}));
    for (const int m : {4, 5, 6}) {
        SCOPED_TRACE(m);
        const auto pInfo = pProject->GetModelInfo(m);
        ASSERT_TRUE(pInfo);
        EXPECT_EQ(pInfo->miClassNumber, m - 3);
        EXPECT_EQ(pInfo->meModelType, kPCAClass);
        EXPECT_FALSE(pProject->IsModelFitted(m));
        EXPECT_EQ(pProject->GetWSSpec(m)->GetUniqueID(), uCopy);
        EXPECT_EQ(Rows(pProject->GetWSSpec(m)->GetObservations()), Rows(pProject->GetWSSpec(m - 3)->GetObservations()));
    }
    // The source group is as it was.
    EXPECT_EQ(Members(uGroup), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(pProject->GetWSSpec(-1)->GetUniqueID(), uGroup);
    EXPECT_EQ(pProject->GetWSSpec(-1)->SizeTerms(), sourceMother->SizeTerms());

    // With model 5 gone the next copy still starts after the largest number.
    bool bAsked = true;
    ASSERT_TRUE(pProject->DeleteModel(5, bAsked, false));
    EXPECT_FALSE(pProject->CopyModelGroup(12345u, UNIQUEID_UNKNOWN, nullptr, nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(pProject->CopyModelGroup(uGroup, UNIQUEID_UNKNOWN, nullptr, nullptr, 0, nullptr, nullptr));
    const auto pThird = pProject->GetModelInfo(-3);
    ASSERT_TRUE(pThird);
    EXPECT_EQ(Members(pThird->muWorksetID), (std::set<int>{7, 8, 9}));
    EXPECT_EQ(pProject->GetNumModels(), 8);

    // Reopened, the copies are there.
    auto reopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->GetNumModels(), 8);
    ASSERT_TRUE(reopened->GetModelInfo(6));
    EXPECT_EQ(reopened->GetModelInfo(6)->muWorksetID, uCopy);
}

TEST_F(Groups, ACopiedMemberWithoutXForItsClassIsSkippedAndOneWithoutYBecomesPCAClass)
{
    const unsigned int uGroup = MakeGroup(true);
    for (const int m : {1, 2, 3})
        ASSERT_EQ(pProject->GetModelInfo(m)->meModelType, kPLSClass);
    // The edit keeps the X terms out of class 2 and the Y term out of class 3.
    const auto pOld = pProject->GetWSSpec(-1);
    const WSSpecDiff diff(pOld, RestrictedMother({1, 3}, {1, 2}));
    ScriptedSink sink;
    std::list<int> made;
    ASSERT_TRUE(pProject->CopyModelGroup(uGroup, UNIQUEID_UNKNOWN, &made, &diff, 0, nullptr, nullptr));
    // Class 2 leaves its number unused.
    EXPECT_EQ(made, (std::list<int>{4, 6}));
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Creating Model Group: The model for class " + pOld->GetClassPhaseName(2) +
                                   " doesn't contain any X-variables.");
    EXPECT_FALSE(pProject->GetModelInfo(5));
    EXPECT_EQ(pProject->GetModelInfo(4)->meModelType, kPLSClass);
    EXPECT_EQ(pProject->GetModelInfo(6)->meModelType, kPCAClass);
    EXPECT_EQ(pProject->GetWSSpec(6)->SizeY(3), 0);
    // The new mother knows only the classes whose models were made.
    const auto pMother = pProject->GetWSSpec(-2);
    ASSERT_TRUE(pMother);
    EXPECT_EQ(pMother->GetUniqueID(), pProject->GetModelInfo(4)->muWorksetID);
}

// A sink that stops the call it is told an error by.
struct StoppingSink : ScriptedSink
{
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        ScriptedSink::FatalError(message, caption);
        throw CancelException();
    }
};

// A member whose store fails is left out of the copy's list; a copy that ends
// in an exception takes back what it made, the source group untouched.
TEST_F(Groups, ACopyListsOnlyTheModelsItStoredAndAStoppedCopyLeavesNothing)
{
    const auto pFailing = ReopenOverFailingWrites();
    ASSERT_TRUE(pFailing);
    const unsigned int uGroup = MakeGroup(true);
    const auto before = ModelStreams(*pSource);
    const int nModels = pProject->GetNumModels();

    // Class 2's X terms out: reporting it stops the copy after model 4.
    const WSSpecDiff diff(pProject->GetWSSpec(-1), RestrictedMother({1, 3}, {1, 2, 3}));
    {
        StoppingSink sink;
        std::list<int> made{99};
        EXPECT_THROW(pProject->CopyModelGroup(uGroup, UNIQUEID_UNKNOWN, &made, &diff, 0, nullptr, nullptr),
                     CancelException);
        EXPECT_EQ(sink.mErrors.size(), 1u);
        EXPECT_TRUE(made.empty());
    }
    EXPECT_EQ(pProject->GetNumModels(), nModels);
    EXPECT_FALSE(pProject->GetModelInfo(4));
    EXPECT_FALSE(pProject->GetModelInfo(-2));
    EXPECT_TRUE(ModelStreams(*pSource) == before);

    pFailing->mstrFailing = "ncwsspec5";
    ScriptedSink sink;
    std::list<int> made;
    ASSERT_TRUE(pProject->CopyModelGroup(uGroup, UNIQUEID_UNKNOWN, &made, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(pFailing->mstrFailing.empty()); // the failure happened
    EXPECT_EQ(made, (std::list<int>{4, 6}));
    EXPECT_FALSE(pProject->GetModelInfo(5));
    EXPECT_EQ(Members(uGroup), (std::set<int>{1, 2, 3}));
}

TEST_F(Groups, AnEditOfTheMotherReachesEveryMemberUnderItsOwnNumber)
{
    MakeGroup(false);
    const CVGroups groups(3, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0);
    pProject->SetCVGroups(2, groups);
    changed.clear();
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, 1, true);
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_TRUE(ws.IsMotherWorkset());
    const ScaleStruct pareto(ScaleE::Pareto, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, 0.0f);
    ASSERT_TRUE(ws.SetScale(2, &pareto));
    ASSERT_TRUE(pCreator->Execute(false, false, nullptr));

    EXPECT_EQ(ws.GetModelNumber(), -1);
    EXPECT_EQ(pProject->GetNumModels(), 3);
    for (const int m : {1, 2, 3}) {
        SCOPED_TRACE(m);
        const auto pMember = pProject->GetWSSpec(m);
        ASSERT_TRUE(pMember);
        ASSERT_TRUE(pMember->GetScale(2));
        EXPECT_EQ(pMember->GetScale(2)->meBaseScale, ScaleE::Pareto);
        EXPECT_NE(pMember->GetScale(1)->meBaseScale, ScaleE::Pareto);
        EXPECT_EQ(pProject->GetModelInfo(m)->miClassNumber, m);
    }
    EXPECT_EQ(pProject->GetWSSpec(-1)->GetScale(2)->meBaseScale, ScaleE::Pareto);
    std::set<int> announced;
    for (const int m : changed)
        if (m > 0)
            announced.insert(m);
    EXPECT_EQ(announced, (std::set<int>{1, 2, 3}));
    // The same data: the class model keeps its cross-validation groups.
    EXPECT_TRUE(pProject->GetCVGroups(2).Equal(groups, false));
    EXPECT_FALSE(pProject->GetCVGroups(1).Equal(groups, false));
}

TEST_F(Groups, AnEditThatDropsAClassMakesTheGroupAgain)
{
    const unsigned int uGroup = MakeGroup(false);
    // The rows of class 3 lose their class.
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::EditExistingWorkset(*pProject, pObservations, 1, true);
    WorksetSpec& ws = *pCreator->GetNewSpec();
    NCIntVector classes(kRows);
    for (int r = 1; r <= kRows; ++r)
        classes(r) = r <= 8 ? (r - 1) / 4 + 1 : 0;
    ws.SetClasses(&classes);
    ASSERT_TRUE(pCreator->Execute(false, false, nullptr));

    const std::set<int> members = Members(uGroup);
    ASSERT_EQ(members.size(), 2u);
    std::set<int> classNumbers;
    for (const int m : members)
        classNumbers.insert(pProject->GetModelInfo(m)->miClassNumber);
    EXPECT_EQ(classNumbers, (std::set<int>{1, 2}));
    EXPECT_EQ(pProject->GetNumModels(), 2);
    for (const int m : members)
        EXPECT_EQ(pProject->GetWSSpec(m)->GetObsToUse(pProject->GetModelInfo(m)->miClassNumber, false).Size(), 4);
}

namespace
{
// A workset whose observation list changes without touching the classes of
// the container's observations.
struct ObservationsOnly : WorksetSpec
{
    explicit ObservationsOnly(const WorksetSpec& other) : WorksetSpec(other) {}
    void KeepRows(int n)
    {
        NCIntVector rows(n);
        for (int r = 1; r <= n; ++r)
            rows(r) = r;
        Observations() = rows;
    }
};
} // namespace

TEST_F(Groups, AnEditThatTakesEveryObservationOfAClassLeavesOneModelPerUsedClass)
{
    const unsigned int uGroup = MakeGroup(false);
    const auto pOld = pProject->GetWSSpec(-1);
    // The rows of class 3 leave the workset and keep their class.
    auto pNew = std::make_shared<ObservationsOnly>(*pOld);
    pNew->KeepRows(8);
    const WSSpecDiff diff(pOld, pNew);
    EXPECT_EQ(diff.mvecOldUsedClasses.size(), 3u);
    EXPECT_EQ(diff.mvecNewUsedClasses.size(), 2u);
    ProjectUtilities::MotherWSUpdater updater(pNew);
    std::list<int> models{99};
    pProject->ApplyDiffToModelGroup(uGroup, diff, updater, &models, 0, nullptr, nullptr);

    const std::set<int> members = Members(uGroup);
    EXPECT_EQ(std::set<int>(models.begin(), models.end()), members);
    std::map<int, int> byClass;
    for (const int m : members)
        byClass[pProject->GetModelInfo(m)->miClassNumber] = m;
    ASSERT_EQ(byClass.size(), 2u);
    ASSERT_TRUE(byClass.count(1) && byClass.count(2));
    EXPECT_EQ(pProject->GetNumModels(), 2);
    for (const auto& [c, m] : byClass)
        EXPECT_EQ(pProject->GetWSSpec(m)->GetObsToUse(c, false).Size(), 4) << c;
}

TEST_F(Groups, ApplyingADifferenceDirectlyListsTheMembersOrTheNewModels)
{
    const unsigned int uGroup = MakeGroup(false);
    const auto pOld = pProject->GetWSSpec(-1);

    // Scaling only: every member, under its own number.
    auto pScaled = WorksetSpec::Create(*pOld);
    const ScaleStruct none(ScaleE::None, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, 0.0f);
    ASSERT_TRUE(pScaled->SetScale(1, &none));
    {
        const WSSpecDiff diff(pOld, pScaled);
        ProjectUtilities::MotherWSUpdater updater(pScaled);
        std::list<int> models{99};
        pProject->ApplyDiffToModelGroup(uGroup, diff, updater, &models, 0, nullptr, nullptr);
        EXPECT_EQ(models, (std::list<int>{1, 2, 3}));
        for (const int m : {1, 2, 3})
            EXPECT_EQ(pProject->GetWSSpec(m)->GetScale(1)->meBaseScale, ScaleE::None) << m;
    }

    // A group nobody has: nothing happens.
    {
        const WSSpecDiff diff(pOld, pScaled);
        ProjectUtilities::MotherWSUpdater updater(pScaled);
        std::list<int> models{99};
        pProject->ApplyDiffToModelGroup(12345u, diff, updater, &models, 0, nullptr, nullptr);
        EXPECT_TRUE(models.empty());
        EXPECT_EQ(pProject->GetNumModels(), 3);
    }
}

TEST_F(Groups, AnEditInPlaceThatCannotSaveAMemberLeavesEveryMemberAsItWas)
{
    const auto pFailing = ReopenOverFailingWrites();
    ASSERT_TRUE(pFailing);
    const unsigned int uGroup = MakeGroup(false);
    const auto before = ModelStreams(*pSource);
    const auto pOld = pProject->GetWSSpec(-1);
    auto pScaled = WorksetSpec::Create(*pOld);
    const ScaleStruct none(ScaleE::None, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, 0.0f);
    ASSERT_TRUE(pScaled->SetScale(1, &none));

    // The first, the middle and the last member fail to save in turn.
    for (const char* szFailing : {"ncwsspec1", "ncmodelinfo2", "ncwsspec3"}) {
        SCOPED_TRACE(szFailing);
        pFailing->mstrFailing = szFailing;
        const WSSpecDiff diff(pOld, pScaled);
        ProjectUtilities::MotherWSUpdater updater(pScaled);
        std::list<int> models{99};
        EXPECT_THROW(pProject->ApplyDiffToModelGroup(uGroup, diff, updater, &models, 0, nullptr, nullptr), NCError);
        EXPECT_TRUE(models.empty());
        EXPECT_EQ(Members(uGroup), (std::set<int>{1, 2, 3}));
        for (const int m : {1, 2, 3}) {
            ASSERT_TRUE(pProject->GetWSSpec(m)) << m;
            EXPECT_NE(pProject->GetWSSpec(m)->GetScale(1)->meBaseScale, ScaleE::None) << m;
            EXPECT_EQ(pProject->GetModelInfo(m)->miClassNumber, m);
        }
        EXPECT_TRUE(pFailing->mstrFailing.empty()); // the failure happened
        EXPECT_TRUE(ModelStreams(*pSource) == before);
    }

    // With the writes working the same edit reaches every member.
    const WSSpecDiff diff(pOld, pScaled);
    ProjectUtilities::MotherWSUpdater updater(pScaled);
    std::list<int> models;
    pProject->ApplyDiffToModelGroup(uGroup, diff, updater, &models, 0, nullptr, nullptr);
    EXPECT_EQ(models, (std::list<int>{1, 2, 3}));
    for (const int m : {1, 2, 3})
        EXPECT_EQ(pProject->GetWSSpec(m)->GetScale(1)->meBaseScale, ScaleE::None) << m;
}

// A group has a mother workset to copy or edit; the models of an ordinary
// workset have none. A copy from them or into them, and an edit of them, are
// refused before anything is stored or deleted.
TEST_F(Groups, AGroupWithoutAMotherWorksetIsRefusedAndNothingChanges)
{
    const unsigned int uGroup = MakeGroup(false);
    // Model 4: a PCA of the mother's workset under a workset group of its own.
    auto pPlain = WorksetSpec::Create(*pProject->GetWSSpec(-1));
    pPlain->SetMotherWorkset(false);
    pPlain->NewUniqueID();
    pPlain->SetModelNumber(4);
    {
        std::shared_ptr<PSData> pData;
        const auto pPipe = pPlain->GetPipeAndCheckMisVal(&pData, nullptr, 0, 0x101, true, true, true, false, nullptr);
        ASSERT_TRUE(pPipe && pData);
        ASSERT_TRUE(pProject->SaveWorkSet(pPlain, pPipe, pData.get(), 0, nullptr, nullptr, 0x101, true, 0));
    }
    const unsigned int uPlain = pPlain->GetUniqueID();
    ASSERT_NE(uPlain, uGroup);
    ASSERT_EQ(pProject->GetModelInfo(4)->meModelType, 0x101u);
    ASSERT_EQ(pProject->GetMotherWorksetNumber(uPlain), 0);
    const auto before = ModelStreams(*pSource);
    const auto pOld = pProject->GetWSSpec(-1);
    auto pScaled = WorksetSpec::Create(*pOld);
    const ScaleStruct none(ScaleE::None, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, 0.0f);
    ASSERT_TRUE(pScaled->SetScale(1, &none));
    const WSSpecDiff diff(pOld, pScaled);

    const auto refused = [&](const std::function<void(std::list<int>&)>& call, const std::string& strExpected) {
        std::list<int> models{99};
        try {
            call(models);
            ADD_FAILURE() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetMessageList().ToString(std::locale::classic()), strExpected);
        }
        EXPECT_TRUE(models.empty());
        EXPECT_TRUE(ModelStreams(*pSource) == before);
        EXPECT_EQ(pProject->GetNumModels(), 4);
        EXPECT_EQ(Members(uGroup), (std::set<int>{1, 2, 3}));
        EXPECT_EQ(pProject->GetModelInfo(-2), nullptr);
    };
    {
        SCOPED_TRACE("copy from an ordinary workset");
        refused(
            [&](std::list<int>& models) {
                pProject->CopyModelGroup(uPlain, UNIQUEID_UNKNOWN, &models, nullptr, 0, nullptr, nullptr);
            },
            "Unable to create models.");
    }
    {
        SCOPED_TRACE("copy into an ordinary workset's group");
        refused(
            [&](std::list<int>& models) {
                pProject->CopyModelGroup(uGroup, uPlain, &models, nullptr, 0, nullptr, nullptr);
            },
            "Unable to create models.");
    }
    {
        SCOPED_TRACE("edit of an ordinary workset's group");
        ProjectUtilities::MotherWSUpdater updater(pScaled);
        refused(
            [&](std::list<int>& models) {
                pProject->ApplyDiffToModelGroup(uPlain, diff, updater, &models, 0, nullptr, nullptr);
            },
            "The model group has no mother workset.");
    }
}

// An edit that makes the group again deletes it first; when the new mother
// cannot then be stored, the call fails (after the save has said why)
// rather than answer as if the group had been made.
TEST_F(Groups, ARebuildWhoseNewMotherCannotBeStoredFails)
{
    const auto pFailing = ReopenOverFailingWrites();
    ASSERT_TRUE(pFailing);
    const unsigned int uGroup = MakeGroup(false);
    const auto pOld = pProject->GetWSSpec(-1);
    auto pNew = std::make_shared<ObservationsOnly>(*pOld);
    pNew->KeepRows(8);
    const WSSpecDiff diff(pOld, pNew);
    ProjectUtilities::MotherWSUpdater updater(pNew);
    pFailing->mstrFailing = "ncwsspec4294967295";
    ScriptedSink sink;
    std::list<int> models{99};
    try {
        pProject->ApplyDiffToModelGroup(uGroup, diff, updater, &models, 0, nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetMessageList().ToString(std::locale::classic()), "Unable to create models.");
    }
    EXPECT_TRUE(pFailing->mstrFailing.empty()); // the failure happened
    EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Saving Workset: Could not save the workset specification."});
    EXPECT_TRUE(models.empty());
    EXPECT_TRUE(Members(uGroup).empty());
    EXPECT_EQ(pProject->GetWSSpec(-1), nullptr);
}

TEST_F(Groups, ACopyOfAGroupsMotherThroughTheCreatorFillsTheNewGroup)
{
    const unsigned int uGroup = MakeGroup(false);
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::NewAsModel(*pProject, pObservations, 2, true);
    WorksetSpec& ws = *pCreator->GetNewSpec();
    ASSERT_TRUE(ws.IsMotherWorkset());
    ASSERT_TRUE(ws.RemoveTerm(4));
    ASSERT_TRUE(pCreator->Execute(false, false, nullptr));

    EXPECT_EQ(ws.GetModelNumber(), -2);
    const unsigned int uCopy = ws.GetUniqueID();
    EXPECT_NE(uCopy, uGroup);
    EXPECT_EQ(Members(uCopy), (std::set<int>{4, 5, 6}));
    for (const int m : {4, 5, 6})
        EXPECT_EQ(pProject->GetWSSpec(m)->SizeTerms(), 4) << m;
    for (const int m : {1, 2, 3})
        EXPECT_EQ(pProject->GetWSSpec(m)->SizeTerms(), 5) << m;
    EXPECT_EQ(pProject->GetActiveModel(), 4); // the new group, through its lowest model
}
// Removing variables from the group's dataset: the class models whose
// worksets use them go after one question, the mother loses their terms, and
// the group goes when no term of the mother is left.
TEST_F(Groups, RemovedVariablesTakeTheModelsThatUseThemAndTheMothersTerms)
{
    MakeGroup(false);
    const auto varIDs = pProject->GetDataSetSummary(1)->GetVarIDs();
    ASSERT_NO_FATAL_FAILURE(StoreWithoutTheTermOf(3, varIDs[1]));
    ASSERT_EQ(pProject->GetNumModels(), 3);
    ASSERT_EQ(pProject->GetWSSpec(3)->SizeTerms(), 4);
    ASSERT_EQ(pProject->GetWSSpec(-1)->SizeTerms(), 5);

    ScriptedSink sink;
    NCIntegralVector<unsigned int, 0u> first(1);
    first(1) = varIDs[1];
    // Refused: nothing changes.
    sink.mAnswers = {0};
    EXPECT_FALSE(pProject->DeleteAllModels(1, &first));
    EXPECT_EQ(pProject->GetNumModels(), 3);
    EXPECT_EQ(pProject->GetWSSpec(-1)->SizeTerms(), 5);
    ASSERT_EQ(sink.mDetails.size(), 1u);
    EXPECT_EQ(sink.mDetails[0], "Delete Model: The following models will be deleted:\n\nModel 1 - '" +
                                    pProject->GetModelInfo(1)->GetDescription() + "'\nModel 2 - '" +
                                    pProject->GetModelInfo(2)->GetDescription() + "'\n");

    EXPECT_TRUE(pProject->DeleteAllModels(1, &first));
    EXPECT_EQ(sink.mQuestions.size(), 2u);
    EXPECT_FALSE(pProject->GetModelInfo(1));
    EXPECT_FALSE(pProject->GetModelInfo(2));
    ASSERT_TRUE(pProject->GetModelInfo(3));
    const auto pMother = pProject->GetWSSpec(-1);
    ASSERT_TRUE(pMother);
    EXPECT_EQ(pMother->SizeTerms(), 4);
    EXPECT_EQ(TermUsing(*pMother, varIDs[1]), 0);

    // A variable no model uses: no question, nothing deleted, the mother as it was.
    NCIntegralVector<unsigned int, 0u> unused(1);
    unused(1) = varIDs[1];
    EXPECT_TRUE(pProject->DeleteAllModels(1, &unused));
    EXPECT_EQ(sink.mQuestions.size(), 2u);
    EXPECT_EQ(pProject->GetNumModels(), 1);
    EXPECT_EQ(pProject->GetWSSpec(-1)->SizeTerms(), 4);

    // Every variable the mother keeps: the last model and the mother go.
    NCIntegralVector<unsigned int, 0u> rest(4);
    for (int c = 2; c <= 5; ++c)
        rest(c - 1) = varIDs[c];
    EXPECT_TRUE(pProject->DeleteAllModels(1, &rest));
    EXPECT_EQ(pProject->GetNumModels(), 0);
    EXPECT_FALSE(pProject->GetModelInfo(-1));
    EXPECT_FALSE(pProject->GetWSSpec(-1));
}

// A mother that loses the terms of removed variables but cannot then be
// stored makes the removal an error: the answer is not a success while the
// stored mother still holds those terms.
TEST_F(Groups, AMotherThatCannotBeStoredWithoutTheRemovedTermsIsAnError)
{
    const auto pFailing = ReopenOverFailingWrites();
    ASSERT_TRUE(pFailing);
    MakeGroup(false);
    const auto varIDs = pProject->GetDataSetSummary(1)->GetVarIDs();
    ASSERT_NO_FATAL_FAILURE(StoreWithoutTheTermOf(3, varIDs[1]));
    ASSERT_EQ(pProject->GetWSSpec(-1)->SizeTerms(), 5);
    ScriptedSink sink;
    NCIntegralVector<unsigned int, 0u> first(1);
    first(1) = varIDs[1];
    pFailing->mstrFailing = "ncwsspec4294967295";
    try {
        pProject->DeleteAllModels(1, &first);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetMessageList().ToString(std::locale::classic()),
                  "The workset of class-model group 1 could not be stored.");
    }
    EXPECT_TRUE(pFailing->mstrFailing.empty()); // the failure happened
    EXPECT_EQ(sink.mQuestions.size(), 1u);
    EXPECT_FALSE(pProject->GetModelInfo(1));
    EXPECT_FALSE(pProject->GetModelInfo(2));
    ASSERT_TRUE(pProject->GetModelInfo(3));
    const auto pMother = pProject->GetWSSpec(-1);
    ASSERT_TRUE(pMother);
    EXPECT_EQ(pMother->SizeTerms(), 5);
    EXPECT_GT(TermUsing(*pMother, varIDs[1]), 0);
}

// The next class number counts the distinct class names of every model's
// workset; the project's own list is not asked.
TEST_F(Groups, TheFirstFreeClassNumberComesAfterTheClassNamesOfTheWorksets)
{
    EXPECT_EQ(pProject->GetFirstFreeClassNumber(), 1);
    // A group of the classes A, B and C, and a copy of it named B, C and D.
    {
        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator = WorksetCreator::CreateNewWorkset(*pProject, pObservations, {1}, {});
        WorksetSpec& ws = *pCreator->GetNewSpec();
        NCIntVector classes(kRows);
        for (int r = 1; r <= kRows; ++r)
            classes(r) = (r - 1) / 4 + 1;
        ws.SetClasses(&classes);
        ws.SetClassNames({"A", "B", "C"});
        ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
    }
    EXPECT_EQ(pProject->GetFirstFreeClassNumber(), 4);
    {
        std::shared_ptr<NCIntVector> pObservations;
        const auto pCreator = WorksetCreator::NewAsModel(*pProject, pObservations, 2, true);
        WorksetSpec& ws = *pCreator->GetNewSpec();
        ASSERT_TRUE(ws.IsMotherWorkset());
        ws.SetClassNames({"B", "C", "D"});
        ASSERT_TRUE(pCreator->Execute(false, false, nullptr));
    }
    EXPECT_EQ(pProject->GetNumModels(), 6);
    EXPECT_TRUE(pProject->GetClassNames().empty());
    EXPECT_EQ(pProject->GetFirstFreeClassNumber(), 5);
}

} // namespace kr_test_ProjectModelGroupsTest
