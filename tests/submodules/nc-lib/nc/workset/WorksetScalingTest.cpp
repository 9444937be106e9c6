// Scalings a workset decides itself: frozen weights and centres, phase
// scalings, the whole-workset weight of a term; and the distance columns of
// speed-driven dynamic lags.
#include <gtest/gtest.h>

#include "PipeTestUtil.h"
#include "WorksetTestProject.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

namespace
{
struct Scaling : ::testing::Test
{
    wstest::DataProject data{{"A", "B", "C"}, PipeTest::Matrix({{1, 4, 5}, {2, 3, 5}, {3, 8, 5}, {5, 1, 5}})};
    NCWSOptions options;
    std::shared_ptr<WorksetSpec> w = WorksetSpec::Create(data.container, &options);
    const NCVariables* vars = &std::as_const(*data.project).GetVariables();
    UserCommSwitcher<PipeTest::ScriptedUserComm> sink;

    void SetUp() override { w->MakeDefaultWorkset(true); }
    const ScaleStruct& Frozen(double weight, double centre, bool bPercent, bool bInvert, int column = 0)
    {
        VarAndPhaseToWeightAndCenterMap m;
        m[PhaseAndVarID("", data.ids[static_cast<size_t>(column)])] = WeightAndCenter{weight, centre};
        w->SetFrozenWeightsAndCenter(m, bPercent, bInvert);
        static const ScaleStruct none(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
        const ScaleStruct* s = w->GetScale(column + 1);
        return s ? *s : none;
    }
};
} // namespace

TEST_F(Scaling, FrozenWeightsAndCentres)
{
    const struct
    {
        double weight, centre;
        bool percent, invert;
        ScaleE::Scale base;
        float modifier;
        CenterTypeE::CenterType centring;
        float offset;
    } cases[] = {
        {1, -99, false, false, ScaleE::None, 1, CenterTypeE::Centered, -99},
        {1, -99, false, true, ScaleE::Frozen, 1, CenterTypeE::Centered, -99},
        {-2, -99, false, false, ScaleE::Frozen, 2, CenterTypeE::Centered, -99},
        {4, -99, false, true, ScaleE::Frozen, 0.25f, CenterTypeE::Centered, -99},
        {10, 50, true, false, ScaleE::PercentOfMean, 10, CenterTypeE::Frozen, 50},
        {3, 0, false, false, ScaleE::Frozen, 3, CenterTypeE::None, 0},
        {-99, 7, false, false, ScaleE::UnitVariance, 1, CenterTypeE::Frozen, 7},
    };
    for (const auto& c : cases) {
        const ScaleStruct& s = Frozen(c.weight, c.centre, c.percent, c.invert);
        EXPECT_EQ(s.meBaseScale, c.base) << c.weight << " " << c.invert;
        EXPECT_FLOAT_EQ(s.mfModifier, c.modifier) << c.weight;
        EXPECT_EQ(s.meCenter, c.centring) << c.centre;
        EXPECT_FLOAT_EQ(s.mfOffset, c.offset) << c.centre;
    }
    EXPECT_THROW(Frozen(0, 1, false, false), NCInternalError);

    // A variable the workset lacks is reported and skipped.
    ASSERT_TRUE(w->RemoveTerm(2));
    VarAndPhaseToWeightAndCenterMap m;
    m[PhaseAndVarID("", data.ids[1])] = WeightAndCenter{2, 1};
    w->SetModelNumber(5);
    w->SetFrozenWeightsAndCenter(m, false, false);
    ASSERT_EQ(sink.Get().mInformed.size(), 1u);
    EXPECT_EQ(sink.Get().mInformed[0], "Scaling cannot be set for excluded variables:M5,('B').");
}

TEST_F(Scaling, PhaseScalingsFallBackInOrder)
{
    const unsigned int A = data.ids[0];
    const ScaleStruct pareto(ScaleE::Pareto, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    const ScaleStruct none(ScaleE::None, CenterTypeE::None, 2.0f, BlockScaleTypeE::None, 0, -99.0f);
    std::map<PhaseAndVarID, ScaleStruct> only{{PhaseAndVarID("", A), pareto}};
    w->SetPhaseAndVarIDToScaleStructMap(only);
    EXPECT_FALSE(w->HasPhaseSpecificScaling(1));
    EXPECT_EQ(w->GetScale(1, "P1"), w->GetScale(1));

    std::map<PhaseAndVarID, ScaleStruct> both{{PhaseAndVarID("P1", A), pareto}, {PhaseAndVarID("", A), none}};
    w->SetPhaseAndVarIDToScaleStructMap(both);
    EXPECT_TRUE(w->HasPhaseSpecificScaling(1));
    EXPECT_EQ(w->GetScale(1, "p1")->meBaseScale, ScaleE::Pareto);
    EXPECT_EQ(w->GetScale(1, "P2")->mfModifier, 2.0f);
    std::map<PhaseAndVarID, ScaleStruct> phaseOnly{{PhaseAndVarID("P1", A), pareto}};
    w->SetPhaseAndVarIDToScaleStructMap(phaseOnly);
    EXPECT_EQ(*w->GetScale(1, "P2"), ScaleStruct());

    // A lagged term of the variable never uses them.
    TermLagInfoVector lag{TermLagInfo(1.0)};
    const NCUIntVector mother{A};
    const int ix = w->AddTerm(new ModelTerm(&mother, lag, vars), BlockE::X);
    ASSERT_GT(ix, 0);
    EXPECT_FALSE(w->HasPhaseSpecificScaling(ix));
    w->RemovePhaseSpecificScaling(A);
    EXPECT_TRUE(w->GetPhaseAndVarIDToScaleStructMap().empty());
}

// Setting a term's scaling ends the phase scalings of its variable, but only
// of a variable scaled by phase: one with a fallback entry alone keeps it.
TEST_F(Scaling, SettingAScaleEndsThePhaseScalingsOfAPhaseScaledVariableOnly)
{
    const unsigned int A = data.ids[0], B = data.ids[1];
    const ScaleStruct pareto(ScaleE::Pareto, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    std::map<PhaseAndVarID, ScaleStruct> m{
        {PhaseAndVarID("P1", A), pareto}, {PhaseAndVarID("", A), pareto}, {PhaseAndVarID("", B), pareto}};
    w->SetPhaseAndVarIDToScaleStructMap(m);
    ASSERT_TRUE(w->HasPhaseSpecificScaling(1));
    ASSERT_FALSE(w->HasPhaseSpecificScaling(2));

    const ScaleStruct uv;
    ASSERT_TRUE(w->SetScale(2, &uv));
    ASSERT_EQ(w->GetPhaseAndVarIDToScaleStructMap().size(), 3u);
    ASSERT_TRUE(w->SetScale(1, &uv));
    const auto& left = w->GetPhaseAndVarIDToScaleStructMap();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first.muVarID, B);
    EXPECT_EQ(left.begin()->first.mstrPhase, "");
    EXPECT_FALSE(w->HasPhaseSpecificScaling(1));
    w->RemovePhaseSpecificScaling(B);
    EXPECT_EQ(w->GetPhaseAndVarIDToScaleStructMap().size(), 1u);
}

// The scalings of one phase go into the blocks' terms: the phase's entry
// (names compared without letter case), else the fallback, else unit
// variance; the map itself stays as it was.
TEST_F(Scaling, PhaseScalingsOfOnePhaseGoIntoTheBlocks)
{
    const unsigned int A = data.ids[0], B = data.ids[1];
    ASSERT_EQ(w->GetOrCreateClass("P1"), 1);
    ASSERT_EQ(w->GetOrCreateClass("P2"), 2);
    const ScaleStruct pareto(ScaleE::Pareto, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    const ScaleStruct none(ScaleE::None, CenterTypeE::None, 2.0f, BlockScaleTypeE::None, 0, -99.0f);
    std::map<PhaseAndVarID, ScaleStruct> m{
        {PhaseAndVarID("p1", A), pareto}, {PhaseAndVarID("", A), none}, {PhaseAndVarID("P2", B), pareto}};
    w->SetPhaseAndVarIDToScaleStructMap(m);
    const ScaleStruct a0 = *w->GetScale(1), b0 = *w->GetScale(2), c0 = *w->GetScale(3);
    ASSERT_FALSE(a0 == pareto);

    w->SetPhaseSpecificScaling(0);
    EXPECT_EQ(*w->GetScale(1), a0);
    EXPECT_EQ(*w->GetScale(2), b0);
    w->SetPhaseSpecificScaling(1);
    EXPECT_EQ(*w->GetScale(1), pareto);
    EXPECT_EQ(*w->GetScale(2), ScaleStruct());
    EXPECT_EQ(*w->GetScale(3), c0);
    w->SetPhaseSpecificScaling(2);
    EXPECT_EQ(*w->GetScale(1), none);
    EXPECT_EQ(*w->GetScale(2), pareto);
    EXPECT_EQ(w->GetPhaseAndVarIDToScaleStructMap().size(), 3u);
    EXPECT_TRUE(w->HasPhaseSpecificScaling(1));
}

TEST_F(Scaling, WholeWorksetWeightOfATerm)
{
    std::unique_ptr<ColumnTerm> a = w->GetModelTerm(1)->GetColumnTerm(1, vars);
    float weight = 0, offset = 0;
    w->GetTermWeightAndOffset(a.get(), nullptr, &weight, &offset, nullptr);
    // A: 1, 2, 3, 5: mean 2.75, sd 1.7078251.
    EXPECT_NEAR(offset, 2.75f, 1e-6f);
    EXPECT_NEAR(weight, 1 / 1.7078251f, 1e-6f);
    std::unique_ptr<ColumnTerm> c = w->GetModelTerm(3)->GetColumnTerm(1, vars);
    w->GetTermWeightAndOffset(c.get(), nullptr, &weight, &offset, nullptr);
    EXPECT_EQ(weight, -99.0f);
    EXPECT_EQ(offset, -99.0f);
    // The silenced build asks nothing.
    EXPECT_TRUE(sink.Get().mQuestions.empty());
}

TEST(DynamicLagData, DistancesOfSpeedDrivenLagsBecomeADatasetOfTheModel)
{
    // Speed S and time T; the second segment starts where T falls back.
    wstest::BundleDataProject data({"X", "S", "T"},
                                   PipeTest::Matrix({{1, 2, 1}, {2, 3, 2}, {3, 1, 3}, {4, 2, 1}, {5, 4, 2}}));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    w->SetModelNumber(7);
    const unsigned int X = data.ids[0], S = data.ids[1], T = data.ids[2];
    const NCUIntVector mother{X};
    const auto* vars = &std::as_const(*data.project).GetVariables();
    ASSERT_GT(w->AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(T, S, 1.5)}, vars), BlockE::X), 0);
    ASSERT_GT(w->AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(T, S, 2.5)}, vars), BlockE::X), 0);
    ASSERT_GT(
        w->AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(UNIQUEID_UNKNOWN, S, 1)}, vars), BlockE::X), 0);
    w->CreateDynamicLagData();
    EXPECT_EQ(data.project->miCreated, 1);
    const auto pDS = data.project->GetDataSet(2);
    ASSERT_TRUE(pDS);
    EXPECT_EQ(pDS->GetName(), "$M7DynamicLags");
    EXPECT_TRUE(pDS->GetDataType() & NCDataContainerBase::eDynamicLag);
    // One column per (time, speed) pair in the pairs' order; the unset time
    // identifier is above every variable's.
    ASSERT_EQ(pDS->SizeVariables(), 2);
    EXPECT_EQ(pDS->GetVariableID(1, 1), "$M7.Distance(T,S)");
    EXPECT_EQ(pDS->GetVariableID(2, 1), "$M7.Distance(S)");
    const NCDataMatrix<float> d = pDS->GetData(false, nullptr);
    // With time: cumsum(diff(t) * speed[:-1]) restarting at the fall of T.
    EXPECT_EQ(PipeTest::Column(d, 1), (std::vector<float>{0, 2, 5, 0, 2}));
    // Without time: cumsum of the speeds before each row.
    EXPECT_EQ(PipeTest::Column(d, 2), (std::vector<float>{0, 2, 5, 6, 8}));
    // The blocks read the distance columns; the workset's datasets grew by one.
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1, 2}));
    // A new call replaces the former columns; without speed lags none are made.
    w->CreateDynamicLagData();
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1, 3}));
    // The same model number keeps them; another model drops them.
    w->SetModelNumber(7);
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1, 3}));
    w->SetModelNumber(8);
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));
    EXPECT_EQ(w->SizeObservations(), 5);
    for (int i = w->SizeX(); i >= 4; --i)
        w->RemoveTerm(i);
    w->CreateDynamicLagData();
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));
    EXPECT_EQ(data.project->miCreated, 2);
}

namespace
{
// A default workset of model iModel over data (X, S, ...) with the term X
// lagged by 1 along the speed S without a time variable; null when the term
// is refused.
std::shared_ptr<WorksetSpec> SpeedLagWorkset(const wstest::BundleDataProject& data, int iModel)
{
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    w->SetModelNumber(iModel);
    const NCUIntVector mother{data.ids[0]};
    const auto* vars = &std::as_const(*data.project).GetVariables();
    const TermLagInfoVector lag{TermLagInfo(UNIQUEID_UNKNOWN, data.ids[1], 1)};
    return w->AddTerm(new ModelTerm(&mother, lag, vars), BlockE::X) > 0 ? w : nullptr;
}
} // namespace

TEST(DynamicLagData, ADatasetTheProjectCannotMakeIsAnInternalError)
{
    wstest::BundleDataProject data({"X", "S"}, PipeTest::Matrix({{1, 2}, {2, 3}, {3, 1}}));
    const auto w = SpeedLagWorkset(data, 4);
    ASSERT_TRUE(w);
    data.project->mbRefuseDatasets = true;
    try {
        w->CreateDynamicLagData();
        ADD_FAILURE() << "no error";
    } catch (const NCInternalError& e) {
        const std::string why = e.Why(std::locale::classic());
        EXPECT_NE(why.find("The dataset $M4DynamicLags could not be created."), std::string::npos) << why;
    } catch (const Exception& e) {
        ADD_FAILURE() << "not an internal error: " << e.Why(std::locale::classic());
    }
    EXPECT_EQ(data.project->miCreated, 1);
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));
    EXPECT_EQ(data.project->miProjectSaves, 0);
}

TEST(DynamicLagData, OtherHoldersOfTheContainerKeepItsColumns)
{
    // Containers are shared (the project hands one object to every model of
    // the same table): the workset's distance columns, and their removal,
    // reach only the workset's own container.
    wstest::BundleDataProject data({"X", "S"}, PipeTest::Matrix({{1, 2}, {2, 3}, {3, 1}}));
    const auto w = SpeedLagWorkset(data, 4);
    ASSERT_TRUE(w);
    NCWSOptions options;
    auto other = WorksetSpec::Create(data.container, &options);
    other->MakeDefaultWorkset(true);
    other->SetModelNumber(5);
    auto idsOf = [](const auto& pContainer) {
        const NCUIntVector v = pContainer->GetVarIDs();
        std::vector<unsigned int> out;
        for (int k = 1; k <= v.Size(); ++k)
            out.push_back(v[k]);
        return out;
    };
    const std::vector<unsigned int> before = idsOf(data.container);
    ASSERT_EQ(before.size(), 2u);

    w->CreateDynamicLagData();
    const auto mine = w->GetDataContainer();
    EXPECT_EQ(mine->GetDatasets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(mine->GetVarIDs().Size(), 3);
    EXPECT_EQ(data.container->GetDatasets(), (std::vector<int>{1}));
    EXPECT_EQ(idsOf(data.container), before);
    EXPECT_EQ(idsOf(other->GetDataContainer()), before);
    EXPECT_EQ(other->GetDataContainer()->GetDataType() & NCDataContainerBase::eDynamicLag, 0u);

    // the next call drops the former columns from the workset's container
    // only: a holder of it keeps them
    w->CreateDynamicLagData();
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1, 3}));
    EXPECT_EQ(mine->GetDatasets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(mine->GetVarIDs().Size(), 3);
    EXPECT_EQ(idsOf(data.container), before);
}
