#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "WorksetTestProject.h"
#include "submodules/nc-lib/nc/dataset/DatasetTestUtil.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/WSSpecDiff.h"

namespace
{
// Reaches the protected observation operations.
struct DiffWorkset : WorksetSpec
{
    using WorksetSpec::WorksetSpec;
    void SetObs(std::initializer_list<int> rows) { Observations() = NCIntVector(rows); }
    void SetClasses(std::initializer_list<int> c) { SetObsClassesRaw(std::make_unique<NCIntVector>(c)); }
};

struct Diff : ::testing::Test
{
    wstest::DataProject data{{"A", "B", "C", "D"}, wstest::Matrix(5, 4)};
    NCWSOptions options;
    const NCVariables* vars = &std::as_const(*data.project).GetVariables();

    ModelTerm* M(std::initializer_list<unsigned int> mothers)
    {
        const NCUIntVector m(mothers);
        return new ModelTerm(&m, TermLagInfoVector{}, vars);
    }
    unsigned int Id(int k) const { return data.ids[static_cast<size_t>(k)]; }

    // X: A, B; Y: C; observations 1, 2, 3.
    std::shared_ptr<DiffWorkset> Make()
    {
        auto w = std::make_shared<DiffWorkset>(data.container, &options);
        w->GetXBlock().AddModelTerm(M({Id(0)}));
        w->GetXBlock().AddModelTerm(M({Id(1)}));
        w->GetYBlock().AddModelTerm(M({Id(2)}));
        w->SetObs({1, 2, 3});
        return w;
    }
    std::uint32_t Obs(int i) const { return data.obs[i]->GetUniqueID(); }
};

bool HasTerm(const std::list<WSSpecDiff::TermPtr>& list, unsigned int uVar)
{
    for (const auto& p : list)
        if (p->GetMotherVariables().Size() == 1 && p->GetMotherVariables()[1] == uVar)
            return true;
    return false;
}
} // namespace

TEST_F(Diff, IdenticalWorksetsDifferInNothing)
{
    const auto a = Make();
    const auto b = Make();
    b->SetPhaseOrder({});
    const WSSpecDiff d(a, b);
    EXPECT_TRUE(d.mlistRemovedObsIDs.empty());
    EXPECT_TRUE(d.mlistAddedObsIDs.empty());
    EXPECT_TRUE(d.mlistAddedXTerms.empty() && d.mlistRemovedXTerms.empty());
    EXPECT_TRUE(d.mlistAddedYTerms.empty() && d.mlistRemovedYTerms.empty());
    EXPECT_TRUE(d.msetScaleChanges.empty());
    EXPECT_TRUE(d.msetTransformChanges.empty());
    EXPECT_TRUE(d.mlistClassChanges.empty());
    EXPECT_TRUE(d.mlistIncludedBatches.empty() && d.mlistExcludedBatches.empty());
    EXPECT_TRUE(d.mvecAddedExcludeStructs.empty() && d.mvecRemovedExcludeStructs.empty());
    EXPECT_TRUE(d.mmapAddedPhaseTrims.empty() && d.mmapRemovedPhaseTrims.empty());
    EXPECT_TRUE(d.mmapBatchYVarTreatments.empty());
    EXPECT_TRUE(d.mlistClassChangeData.empty());
    EXPECT_FALSE(d.mpNewDataContainer);
    EXPECT_FALSE(d.GetIsPhaseOrderChanged());
}

TEST_F(Diff, ObservationsAndTermsMovedAddedAndRemoved)
{
    const auto a = Make();
    auto b = Make();
    b->SetObs({2, 3, 4});
    // C moves from Y to X, B leaves, D joins Y.
    b->GetYBlock().RemoveTerm(1);
    b->GetXBlock().RemoveTerm(2);
    b->GetXBlock().AddModelTerm(M({Id(2)}));
    b->GetYBlock().AddModelTerm(M({Id(3)}));
    const WSSpecDiff d(a, b);
    EXPECT_EQ(d.mlistRemovedObsIDs, std::list<std::uint32_t>{Obs(1)});
    EXPECT_EQ(d.mlistAddedObsIDs, std::list<std::uint32_t>{Obs(4)});
    EXPECT_TRUE(HasTerm(d.mlistRemovedXTerms, Id(1)));
    EXPECT_TRUE(HasTerm(d.mlistAddedXTerms, Id(2)));
    EXPECT_TRUE(HasTerm(d.mlistRemovedYTerms, Id(2)));
    EXPECT_TRUE(HasTerm(d.mlistAddedYTerms, Id(3)));
    EXPECT_EQ(d.mlistRemovedXTerms.size(), 1u);
    EXPECT_EQ(d.mlistAddedYTerms.size(), 1u);
    // Every added term has a scaling and a transform entry, so that applying
    // the difference sets (or clears) both.
    for (unsigned int uVar : {Id(2), Id(3)}) {
        int iScales = 0;
        int iTransforms = 0;
        for (const auto& e : d.msetScaleChanges)
            iScales += e.first->GetMotherVariables()[1] == uVar;
        for (const auto& e : d.msetTransformChanges)
            iTransforms += e.first->GetMotherVariables()[1] == uVar;
        EXPECT_GE(iScales, 1) << uVar;
        EXPECT_GE(iTransforms, 1) << uVar;
    }
}

TEST_F(Diff, PhaseOrderRules)
{
    struct Case
    {
        std::vector<std::int32_t> oldOrder;
        std::vector<std::int32_t> newOrder;
        bool bChanged;
    };
    const Case cases[] = {
        {{}, {1, 2, 3}, false}, {{}, {2, 1}, true}, {{1, 2}, {}, true}, {{1, 2}, {1, 2}, false}, {{}, {5}, false},
    };
    for (const Case& c : cases) {
        auto a = Make();
        auto b = Make();
        a->SetPhaseOrder(c.oldOrder);
        b->SetPhaseOrder(c.newOrder);
        EXPECT_EQ(WSSpecDiff(a, b).GetIsPhaseOrderChanged(), c.bChanged);
    }
}

TEST_F(Diff, ClassesOfObservations)
{
    auto a = Make();
    auto b = Make();
    a->SetClasses({1, 1, 2, 2, 1});
    // Only the old workset has classes: every observation of the container
    // is recorded with class 0.
    WSSpecDiff d(a, b);
    ASSERT_EQ(d.mlistClassChanges.size(), 5u);
    for (const auto& c : d.mlistClassChanges)
        EXPECT_EQ(c.second, 0);
    // Both have classes: the changed ones only.
    b->SetClasses({1, 2, 2, 2, 1});
    const WSSpecDiff e(a, b);
    ASSERT_EQ(e.mlistClassChanges.size(), 1u);
    EXPECT_EQ(e.mlistClassChanges.front(), (std::pair<std::uint32_t, std::int32_t>{Obs(2), 2}));
}

namespace
{
// What Apply covers of a workset, in comparable form: observations, terms
// with their blocks, classes and scalings, classes of observations,
// exclusion rules and phase-specific scalings.
std::string Members(const WorksetSpec& w)
{
    std::ostringstream os;
    for (const int i : w.GetObservations())
        os << i << ' ';
    os << '|';
    for (int j = 1; j <= w.SizeTerms(); ++j) {
        const ModelTerm* t = w.GetModelTerm(j);
        os << t->GetMotherVariables()[1] << (w.GetBlock(j) == BlockE::Y ? 'Y' : 'X') << t->GetClasses().size();
        if (const ScaleStruct* s = w.GetScale(j))
            os << ':' << s->meBaseScale << ',' << s->meBlockScale << ',' << s->mfModifier;
        os << ' ';
    }
    os << '|';
    if (w.GetObsClasses())
        for (const int c : *w.GetObsClasses())
            os << c << ' ';
    os << '|' << w.GetExcludeValues().Size() << '|';
    for (const auto& [key, scale] : w.GetPhaseAndVarIDToScaleStructMap())
        os << key.mstrPhase << '/' << key.muVarID << '=' << scale.mfModifier << ' ';
    return os.str();
}
} // namespace

TEST_F(Diff, ApplyingTheDifferenceGivesTheEditedWorksetAndAgainChangesNothing)
{
    const auto a = Make();
    auto b = Make();
    a->SetClasses({1, 1, 2, 2, 0});
    b->SetClasses({1, 2, 2, 2, 1});
    const NCIntVector rows{2, 3, 4};
    b->SetObservations(&rows); // observations 1 and 5 lose their classes
    // C moves from Y to X, B leaves, D joins Y; A gets Pareto scaling.
    b->GetYBlock().RemoveTerm(1);
    b->GetXBlock().RemoveTerm(2);
    b->GetXBlock().AddModelTerm(M({Id(2)}));
    b->GetYBlock().AddModelTerm(M({Id(3)}));
    ScaleStruct pareto;
    pareto.meBaseScale = ScaleE::Pareto;
    pareto.mfModifier = 2.0f;
    ASSERT_TRUE(b->SetScale(1, &pareto));
    const ColumnTerm a0(NCUIntVector{Id(0)}, TermLagInfoVector{}, nullptr);
    b->GetExcludeValues().AppendExcludedValues(
        ExcludeStruct(&a0, 10.0f, -99.0f, 100.0f, 0.0f, -99.0f, -99.0f, ExcludeStruct::Value, ExcludeStruct::Value,
                      ExcludeStruct::Missing, ExcludeStruct::DoNothing, nullptr, 0, -1, -1, {}));
    std::map<PhaseAndVarID, ScaleStruct> phases{{PhaseAndVarID("P1", Id(0)), pareto}};
    b->SetPhaseAndVarIDToScaleStructMap(phases);

    const WSSpecDiff d(a, b);
    auto target = std::make_shared<DiffWorkset>(*a);
    d.Apply(target, -1);
    EXPECT_EQ(Members(*target), Members(*b));
    d.Apply(target, -1);
    EXPECT_EQ(Members(*target), Members(*b));
    EXPECT_NE(Members(*a), Members(*b));
}

TEST_F(Diff, ApplyingToAClassWorkset)
{
    // Observations moved into class 3 join the workset of class 3; a target
    // without classes gets zeros before the recorded classes are written.
    auto a = Make();
    auto b = Make();
    a->SetClasses({1, 1, 1, 1, 1});
    b->SetClasses({1, 3, 1, 3, 1});
    const WSSpecDiff d(a, b);
    auto target = Make();
    target->SetObs({1});
    d.Apply(target, 3);
    EXPECT_EQ(ToStd(target->GetObservations()), (std::vector<int>{1, 2, 4}));
    ASSERT_TRUE(target->GetObsClasses());
    EXPECT_EQ(ToStd(*target->GetObsClasses()), (std::vector<int>{0, 3, 0, 3, 0}));

    // An added observation the target already uses ends up once.
    auto c = Make();
    c->SetObs({1, 2, 3, 5});
    const WSSpecDiff e(Make(), c);
    auto other = Make();
    other->SetObs({3, 5});
    e.Apply(other, -1);
    EXPECT_EQ(ToStd(other->GetObservations()), (std::vector<int>{3, 5}));
}

TEST_F(Diff, ARemovedBlockScaledTermLosesItsBlockScalingFirst)
{
    auto a = Make();
    ScaleStruct block;
    block.meBlockScale = BlockScaleTypeE::InvSqrt;
    block.miBlockNo = 1;
    ASSERT_TRUE(a->SetScale(2, &block));
    ASSERT_TRUE(a->IsBlockScaled(2));
    auto b = std::make_shared<DiffWorkset>(*a);
    ScaleStruct plain;
    ASSERT_TRUE(b->SetScale(2, &plain));
    ASSERT_TRUE(b->RemoveTerm(2));
    const WSSpecDiff d(a, b);
    auto target = std::make_shared<DiffWorkset>(*a);
    d.Apply(target, -1);
    EXPECT_EQ(Members(*target), Members(*b));
    EXPECT_EQ(target->SizeX(), 1);
}

TEST_F(Diff, UsedClassesAreThoseOfTheWorksetsObservations)
{
    // The container knows classes 1, 2 and 3; the observations 1, 2, 3 use
    // classes 1 and 2 only, and after the edit to 1, 2 class 1 only.
    auto a = Make();
    a->SetClasses({1, 1, 2, 2, 3});
    auto b = Make();
    b->SetClasses({1, 1, 2, 2, 3});
    b->SetObs({1, 2});
    const WSSpecDiff d(a, b);
    EXPECT_EQ(d.mvecOldUsedClasses, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(d.mvecNewUsedClasses, (std::vector<std::string>{"1"}));
    // Every observation used: every class of the container.
    b->SetObs({1, 2, 3, 4, 5});
    EXPECT_EQ(WSSpecDiff(b, b).mvecOldUsedClasses, (std::vector<std::string>{"1", "2", "3"}));
}

// A phase that only the old workset trims hands all its trimmings to the
// removed list, and one that only the new workset trims all its trimmings to
// the added list. Stored out of trimming order, they still come in that
// order, which the walk of Apply relies on: every trimming of the phase the
// edit dropped leaves the target, and the phase is no longer trimmed.
TEST_F(Diff, OneSidedPhaseTrimmingsAreAppliedWhateverTheirStoredOrder)
{
    // Trimmings of the first iCount observations of each batch.
    const auto add = [](WorksetSpec& w, int iPhase, std::initializer_list<int> counts) {
        for (const int iCount : counts) {
            const TrimPhasSpecs spec(TrimPhasSpecs::TrimFirst, iCount, 0, TrimPhasSpecs::Less, -99.0f, -99.0f,
                                     UNIQUEID_UNKNOWN, 1);
            w.GetTrimPhaseSpecs()->Add(&spec, iPhase);
        }
    };
    auto a = Make();
    ASSERT_TRUE(a->GetTrimPhaseSpecs());
    add(*a, 1, {5});
    add(*a, 2, {3, 1, 2});
    auto b = Make();
    ASSERT_TRUE(b->GetTrimPhaseSpecs());
    add(*b, 1, {5});
    add(*b, 3, {9, 7});

    const WSSpecDiff d(a, b);
    // The counts of a phase's trimmings, in list order.
    const auto counts = [](const auto& map, int iPhase) {
        std::vector<int> v;
        if (const auto it = map.find(iPhase); it != map.end() && it->second)
            for (const auto& p : *it->second)
                v.push_back(p->miNumInBeg);
        return v;
    };
    EXPECT_EQ(d.mmapRemovedPhaseTrims.size(), 1u);
    EXPECT_EQ(counts(d.mmapRemovedPhaseTrims, 2), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(d.mmapAddedPhaseTrims.size(), 1u);
    EXPECT_EQ(counts(d.mmapAddedPhaseTrims, 3), (std::vector<int>{7, 9}));

    // A copy of the old workset becomes the new one.
    auto target = std::make_shared<DiffWorkset>(*a);
    d.Apply(target, -1);
    ASSERT_TRUE(target->GetTrimPhaseSpecs());
    EXPECT_EQ(target->GetTrimPhaseSpecs()->GetPhaseMap().count(2), 0u);
    EXPECT_EQ(counts(target->GetTrimPhaseSpecs()->GetPhaseMap(), 1), (std::vector<int>{5}));
    std::vector<int> added = counts(target->GetTrimPhaseSpecs()->GetPhaseMap(), 3);
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<int>{7, 9}));
    EXPECT_EQ(target->GetTrimPhaseSpecs()->GetPhaseMap().size(), 2u);
}
