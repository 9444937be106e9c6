#include <gtest/gtest.h>

#include "WorksetTestProject.h"
#include "nc/workset/BlockSpec.h"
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
