// Class-model groups: the term order without classes, the mother workset
// following its children, and the creation of the missing class models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "nc/model/ModelInfo.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "utl/UserComm.h"

#include "ModelProjectFixture.h"
#include "ProjectTestUtil.h"

using namespace ProjectTest;

namespace
{
struct ModelGroups : ::testing::Test, ModelProjectFixture
{
    PCARegistration registration;

    // A mother workset of the four variables over the ten rows, rows 1-5 in
    // class 1 and 6-10 in class 2, stored under -1.
    std::shared_ptr<WorksetSpec> Mother()
    {
        auto pMother = Workset(-1);
        NCIntVector classes(10);
        for (int r = 1; r <= 10; ++r)
            classes(r) = r <= 5 ? 1 : 2;
        pMother->SetClasses(&classes);
        pMother->SetMotherWorkset(true);
        EXPECT_TRUE(pProject->SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, 0x401, true, 0));
        return pMother;
    }

    // A child of the mother restricted to the class, without the terms of
    // the dropped variables and, when given, with only these rows.
    std::shared_ptr<WorksetSpec> Child(const WorksetSpec& mother, int iClass, const std::vector<unsigned int>& dropped,
                                       const std::vector<int>& rows = {})
    {
        auto pChild = WorksetSpec::Create(mother);
        pChild->SetMotherWorkset(false);
        EXPECT_TRUE(pChild->SetClass(iClass));
        for (int i = pChild->SizeTerms(); i >= 1; --i) {
            const unsigned int id = pChild->GetModelTerm(i)->GetMotherVariables()[1];
            if (std::find(dropped.begin(), dropped.end(), id) != dropped.end())
                pChild->RemoveTerm(i);
        }
        if (!rows.empty()) {
            NCIntVector observations(static_cast<int>(rows.size()));
            for (std::size_t k = 0; k < rows.size(); ++k)
                observations(static_cast<int>(k + 1)) = rows[k];
            pChild->SetObservations(&observations);
        }
        return pChild;
    }

    // Each term of the workset as (variable, its classes).
    static std::vector<std::pair<unsigned int, std::set<std::int32_t>>> Terms(const WorksetSpec& ws)
    {
        std::vector<std::pair<unsigned int, std::set<std::int32_t>>> terms;
        for (int i = 1; i <= ws.SizeTerms(); ++i)
            terms.emplace_back(ws.GetModelTerm(i)->GetMotherVariables()[1], ws.GetModelTerm(i)->GetClasses());
        return terms;
    }
};

std::shared_ptr<const ModelTerm> MakeTerm(std::vector<unsigned int> ids, std::vector<double> lags,
                                          std::set<std::int32_t> classes = {})
{
    NCUIntVector mothers(static_cast<int>(ids.size()));
    for (std::size_t k = 0; k < ids.size(); ++k)
        mothers(static_cast<int>(k + 1)) = ids[k];
    TermLagInfoVector lagInfos;
    for (const double d : lags)
        lagInfos.push_back(TermLagInfo(d));
    auto pTerm = std::make_shared<ModelTerm>(&mothers, lagInfos, nullptr);
    pTerm->SetClasses(&classes);
    return pTerm;
}
} // namespace

TEST(ModelGroupTerms, OrderLooksAtVariablesAndLagsNeverAtClasses)
{
    const ProjectUtilities::ModelTermLessWithoutClassCheck less;
    struct Case
    {
        std::shared_ptr<const ModelTerm> a, b;
        bool bLess, bGreater;
    };
    const Case cases[] = {
        {MakeTerm({7}, {}), MakeTerm({3, 1}, {}), true, false},        // fewer variables first
        {MakeTerm({3}, {}), MakeTerm({7}, {}), true, false},           // then the identifiers
        {MakeTerm({0xFFFFFFF0u}, {}), MakeTerm({5}, {}), false, true}, // compared unsigned
        {MakeTerm({3}, {1.0}), MakeTerm({3}, {2.0}), true, false},     // then the lags
        {MakeTerm({3, 4}, {}), MakeTerm({3, 5}, {}), true, false},
        {MakeTerm({3}, {}, {1}), MakeTerm({3}, {}, {2, 3}), false, false}, // classes: one key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(less(c.a, c.b), c.bLess);
        EXPECT_EQ(less(c.b, c.a), c.bGreater);
    }
}

TEST_F(ModelGroups, MotherTakesItsChildrensTermsClassesAndObservationsWhenAnUpdateIsNeeded)
{
    auto pMother = Mother();
    // Class 1 uses variables 1-3 on rows 1, 3, 4, 5; class 2 variables 1, 2 on rows 6-10.
    const auto pChild1 = Child(*pMother, 1, {VarID(4)}, {1, 3, 4, 5});
    const auto pChild2 = Child(*pMother, 2, {VarID(3), VarID(4)}, {6, 7, 8, 9, 10});
    // The mother leaves out row 10: nine rows, as many as the children's
    // union, but not the same rows.
    NCIntVector nine(9);
    for (int r = 1; r <= 9; ++r)
        nine(r) = r;
    pMother->SetObservations(&nine);
    const auto before = Terms(*pMother);

    ProjectUtilities::MotherWSUpdater updater(pMother);
    ASSERT_TRUE(updater.CanUpdate());
    updater.AddChild(pChild1, 1, 0x401);
    updater.AddChild(pChild2, 2, 0x401);
    // Without the update flag nothing changes.
    updater.UpdateMotherWS(pMother, 0x401);
    EXPECT_EQ(Terms(*pMother), before);
    EXPECT_EQ(pMother->SizeObservations(), 9);

    updater.mbUpdateNeeded = true;
    updater.UpdateMotherWS(pMother, 0x401);
    using Terms_ = std::vector<std::pair<unsigned int, std::set<std::int32_t>>>;
    EXPECT_EQ(Terms(*pMother), (Terms_{{VarID(1), {}}, {VarID(2), {}}, {VarID(3), {1}}}));
    EXPECT_EQ(Vec(pMother->GetObservations()), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10}));
    // And it is stored.
    const auto pStored = pProject->GetWSSpec(-1);
    ASSERT_TRUE(pStored);
    EXPECT_EQ(Terms(*pStored), Terms(*pMother));
    EXPECT_EQ(pStored->SizeObservations(), 9);
}

// A child whose workset has no observations still gives the mother its
// terms; asking it for its observations tells the user it has none.
TEST_F(ModelGroups, AChildWithoutObservationsGivesItsTermsAndTellsTheUser)
{
    auto pMother = Mother();
    const auto pChild1 = Child(*pMother, 1, {VarID(4)}, {2, 3});
    auto pChild2 = Child(*pMother, 2, {VarID(3), VarID(4)});
    const NCIntVector none;
    pChild2->SetObservations(&none);
    ASSERT_EQ(pChild2->SizeObservations(), 0);

    ScriptedSink sink;
    ProjectUtilities::MotherWSUpdater updater(pMother);
    updater.AddChild(pChild1, 1, 0x401);
    EXPECT_TRUE(sink.mErrors.empty());
    updater.AddChild(pChild2, 2, 0x401);
    EXPECT_EQ(sink.mErrors, (std::vector<std::string>{"Creating Workset: The workset contains no observations."}));

    updater.mbUpdateNeeded = true;
    updater.UpdateMotherWS(pMother, 0x401);
    using Terms_ = std::vector<std::pair<unsigned int, std::set<std::int32_t>>>;
    EXPECT_EQ(Terms(*pMother), (Terms_{{VarID(1), {}}, {VarID(2), {}}, {VarID(3), {1}}}));
    EXPECT_EQ(Vec(pMother->GetObservations()), (std::vector<int>{2, 3}));
}

TEST_F(ModelGroups, OnlyAMotherWithClassesIsUpdated)
{
    // A workset that is no mother cannot be updated.
    auto pPlain = Workset(5);
    ProjectUtilities::MotherWSUpdater plain(pPlain);
    EXPECT_FALSE(plain.CanUpdate());
    plain.AddChild(Workset(6, 2), 1, 0x401);
    plain.mbUpdateNeeded = true;
    plain.UpdateMotherWS(pPlain, 0x401);
    EXPECT_EQ(pPlain->SizeTerms(), 4);

    // A mother without classes (only class 0) stays as it is.
    auto pMother = Workset(-1);
    pMother->SetMotherWorkset(true);
    ProjectUtilities::MotherWSUpdater updater(pMother);
    updater.AddChild(Workset(6, 2), 1, 0x401);
    updater.mbUpdateNeeded = true;
    updater.UpdateMotherWS(pMother, 0x401);
    EXPECT_EQ(pMother->SizeTerms(), 4);
    EXPECT_EQ(pMother->SizeObservations(), 10);

    // A mother whose project is gone cannot be saved through it: a bad cast,
    // asked before anything else.
    ModelProjectFixture other;
    auto pOrphan = other.Workset(-1);
    pOrphan->SetMotherWorkset(true);
    ProjectUtilities::MotherWSUpdater orphan(pOrphan);
    other.pProject.reset();
    ASSERT_FALSE(pOrphan->GetProject());
    EXPECT_THROW(orphan.UpdateMotherWS(pOrphan, 0x401), std::bad_cast);
}

TEST_F(ModelGroups, RemainingClassModelsAreCreatedOncePerClass)
{
    auto pMother = Mother();
    const auto pInfo = pProject->GetModelInfo(-1);
    ASSERT_TRUE(pInfo);
    ASSERT_EQ(Vec(pInfo->mClassNumbers), (std::vector<int>{1, 2}));
    // Without the mother's descriptor nothing is made.
    EXPECT_TRUE(ProjectUtilities::CreateRemainingGroupModels(pMother, nullptr, *pProject, 0));
    EXPECT_EQ(pProject->GetModelInfo(1), nullptr);

    ASSERT_TRUE(ProjectUtilities::CreateRemainingGroupModels(pMother, pInfo.get(), *pProject, 0));
    for (const int m : {1, 2}) {
        const auto pChild = pProject->GetModelInfo(m);
        ASSERT_TRUE(pChild) << m;
        EXPECT_EQ(pChild->miClassNumber, m);
        EXPECT_EQ(pChild->meModelType, 0x401); // no Y: PCA-Class
        EXPECT_EQ(pChild->muWorksetID, pMother->GetUniqueID());
        EXPECT_EQ(pChild->miNumObservations, 5);
        EXPECT_FALSE(pProject->GetWSSpec(m)->IsMotherWorkset());
    }
    EXPECT_EQ(pProject->GetActiveModel(), 1);
    std::vector<int> group;
    ASSERT_TRUE(ProjectUtilities::GetModelGroupNumbers(*pProject, pMother->GetUniqueID(), group));
    EXPECT_NE(std::find(group.begin(), group.end(), 1), group.end());
    EXPECT_NE(std::find(group.begin(), group.end(), 2), group.end());
    EXPECT_FALSE(ProjectUtilities::GetModelGroupNumbers(*pProject, pMother->GetUniqueID() + 1, group));
    EXPECT_TRUE(group.empty());

    // Every class has its model: a second call adds nothing.
    ASSERT_TRUE(ProjectUtilities::CreateRemainingGroupModels(pMother, pInfo.get(), *pProject, 0));
    EXPECT_EQ(pProject->GetModelInfo(3), nullptr);
    EXPECT_EQ(pProject->GetNextFreeModelNumber(), 3);
}

// The mother's own descriptor, listed among the project's models under -1,
// is no child: a term that every new class model drops (variable 4 is
// constant within each class) goes from the stored mother, while the
// mother keeps the terms its class models use.
TEST_F(ModelGroups, ATermThatNoClassModelKeepsLeavesTheStoredMother)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= 10; ++r)
        rows.push_back({static_cast<float>(std::sin(1.1 * r)), static_cast<float>(std::cos(0.7 * r * r)),
                        static_cast<float>(std::sin(2.3 * r + 0.5)), r <= 5 ? 7.0f : 3.0f});
    pDataSet = AddDataSetValues(*pProject, 2, "E", rows);
    pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{2}, std::set<int>{});
    const UserCommSwitcher<MuteUserComm> mute;
    auto pMother = Mother();
    const auto pInfo = pProject->GetModelInfo(-1);
    ASSERT_TRUE(pInfo);
    ASSERT_TRUE(ProjectUtilities::CreateRemainingGroupModels(pMother, pInfo.get(), *pProject, 0));
    for (const int m : {1, 2}) {
        ASSERT_TRUE(pProject->GetWSSpec(m)) << m;
        EXPECT_EQ(pProject->GetWSSpec(m)->SizeTerms(), 3) << m;
    }
    const auto pStored = pProject->GetWSSpec(-1);
    ASSERT_TRUE(pStored);
    std::vector<unsigned int> stored;
    for (const auto& [id, classes] : Terms(*pStored))
        stored.push_back(id);
    EXPECT_EQ(stored, (std::vector<unsigned int>{VarID(1), VarID(2), VarID(3)}));
}

// In a project with batches and phases the phase models are made in the
// mother's phase order (phase 2 before phase 1), each phase once.
TEST_F(ModelGroups, PhaseModelsFollowTheMothersPhaseOrder)
{
    NCObservations& observations = pProject->GetObservations();
    observations.SetRawBatchID(observations.AddSecondaryID("$BatchID"));
    observations.SetRawPhaseID(observations.AddSecondaryID("$PhaseID"));
    ASSERT_TRUE(pProject->HasPhases());
    for (const std::vector<std::int32_t>& order : {std::vector<std::int32_t>{2, 1}, {2, 2}}) {
        SCOPED_TRACE(order[1]);
        for (const int m : {1, 2})
            if (pProject->GetModelInfo(m)) {
                bool bAsked = false;
                ASSERT_TRUE(pProject->DeleteModel(m, bAsked, false));
            }
        auto pMother = Mother();
        pMother->SetClassNames({"P1", "P2"});
        pMother->SetPhaseOrder(order);
        const auto pInfo = pProject->GetModelInfo(-1);
        ASSERT_TRUE(pInfo);
        ASSERT_TRUE(ProjectUtilities::CreateRemainingGroupModels(pMother, pInfo.get(), *pProject, 0));
        const int iFirst = pProject->GetActiveModel();
        ASSERT_TRUE(pProject->GetModelInfo(iFirst));
        EXPECT_EQ(pProject->GetModelInfo(iFirst)->miClassNumber, 2);
        std::vector<int> group;
        ASSERT_TRUE(ProjectUtilities::GetModelGroupNumbers(*pProject, pMother->GetUniqueID(), group));
        std::vector<int> classes;
        for (const int m : group)
            if (m > 0)
                classes.push_back(pProject->GetModelInfo(m)->miClassNumber);
        EXPECT_EQ(classes, order[1] == 1 ? (std::vector<int>{2, 1}) : (std::vector<int>{2}));
    }
}

// A mother without class names has no phase order to follow: its classes
// keep their own order, and each still gets its model, rather than a group
// of none reported as made.
TEST_F(ModelGroups, PhaseModelsOfAMotherWithoutPhaseOrderAreStillMade)
{
    NCObservations& observations = pProject->GetObservations();
    observations.SetRawBatchID(observations.AddSecondaryID("$BatchID"));
    observations.SetRawPhaseID(observations.AddSecondaryID("$PhaseID"));
    ASSERT_TRUE(pProject->HasPhases());
    auto pMother = Mother();
    ASSERT_TRUE(pMother->GetClasses().empty());
    ASSERT_TRUE(pMother->GetPhaseOrder().empty());
    const auto pInfo = pProject->GetModelInfo(-1);
    ASSERT_TRUE(pInfo);
    ASSERT_TRUE(ProjectUtilities::CreateRemainingGroupModels(pMother, pInfo.get(), *pProject, 0));
    for (const int m : {1, 2}) {
        const auto pChild = pProject->GetModelInfo(m);
        ASSERT_TRUE(pChild) << m;
        EXPECT_EQ(pChild->miClassNumber, m);
    }
}
