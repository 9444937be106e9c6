#include <gtest/gtest.h>

#include "WorksetTestProject.h"
#include "WorksetTestUtil.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
struct Edit : ::testing::Test
{
    wstest::DataProject data{{"A", "B", "C", "D"}, wstest::Matrix(4, 4)};
    unsigned int A = data.ids[0], B = data.ids[1], C = data.ids[2], D = data.ids[3];
    NCWSOptions options;
    const NCVariables* vars = &std::as_const(*data.project).GetVariables();
    std::shared_ptr<WorksetSpec> w = WorksetSpec::Create(data.container, &options);
    MuteInformUserComm sink;

    ModelTerm* M(std::initializer_list<unsigned int> mothers, std::vector<double> lags = {})
    {
        TermLagInfoVector recs;
        for (double d : lags)
            recs.emplace_back(d);
        const NCUIntVector m(mothers);
        return new ModelTerm(&m, recs, vars);
    }
    std::string Told()
    {
        std::string s;
        for (const auto& m : sink.GetInformations())
            s += m.ToString(std::locale::classic()) + "|";
        sink.Empty();
        return s;
    }
    std::vector<std::string> Names(BlockE::Block e)
    {
        std::vector<std::string> out;
        const BlockSpec& b = w->GetBlockSpec(e);
        for (int i = 1; i <= b.SizeTerms(); ++i)
            out.push_back(b.GetModelTerm(i)->GetPrimaryUserID(vars));
        return out;
    }
};
} // namespace

TEST_F(Edit, DefaultWorksetThenRefusalsLeaveItUnchanged)
{
    w->MakeDefaultWorkset(true);
    EXPECT_EQ(w->SizeX(), 4);
    EXPECT_EQ(w->SizeY(), 0);
    EXPECT_EQ(w->SizeObservations(), 4);
    EXPECT_FALSE(w->GetObsClasses());
    const std::string before = wstest::Bytes(*w);

    EXPECT_EQ(w->AddTerm(M({A, A}), BlockE::Y), -1);
    EXPECT_EQ(Told(), "The variable 'A*A' cannot be an Y-variable because it is expanded.|");
    EXPECT_EQ(w->AddTerm(M({A}, {2}), BlockE::Y), -1);
    EXPECT_EQ(Told(), "The variable 'A.L2' cannot be an Y-variable because it is lagged.|");
    EXPECT_EQ(w->AddTerm(M({A}, {-1}), BlockE::X), -1);
    EXPECT_EQ(Told(), "The variable 'A.L-1' cannot be an X-variable because it is a lead.|");
    EXPECT_EQ(wstest::Bytes(*w), before);

    // A*B needs both mothers in X
    ASSERT_TRUE(w->RemoveTerm(2));
    EXPECT_EQ(w->AddTerm(M({A, B}), BlockE::X), -1);
    EXPECT_EQ(Told(), "The variable 'A*B' cannot be added to the workset because at least one of its mother "
                      "variables 'B' is not an X-variable.|");

    // a lead in Y is accepted
    EXPECT_EQ(w->AddTerm(M({D}, {-1}), BlockE::Y), 4);
    EXPECT_EQ(Names(BlockE::Y), (std::vector<std::string>{"D.L-1"}));
}

TEST_F(Edit, MovesScalesTransformsAndCascades)
{
    w->MakeDefaultWorkset(true);
    TransformStruct log;
    log.meType = TransformE::Log;
    w->SetTransform(1, &log);
    const ScaleStruct par(ScaleE::Pareto, CenterTypeE::Centered, 1, BlockScaleTypeE::None, 0, -99);
    ASSERT_TRUE(w->SetScale(1, &par));

    // A to Y keeps scaling and transform
    const int ix = w->AddTerm(M({A}), BlockE::Y);
    EXPECT_EQ(ix, 4);
    EXPECT_EQ(w->GetBlock(ix), BlockE::Y);
    EXPECT_EQ(w->GetScale(ix)->meBaseScale, ScaleE::Pareto);
    ASSERT_TRUE(w->GetTransform(ix));
    EXPECT_EQ(w->SetBlock(ix, BlockE::X), 1);
    EXPECT_EQ(w->SetBlock(99, BlockE::X), -1);

    // a lagged A takes A's transform and the lagged scaling
    const int lag = w->AddTerm(M({A}, {2}), BlockE::X);
    ASSERT_GT(lag, 0);
    EXPECT_EQ(w->GetScale(lag)->GetScaleName(), "Lag");
    ASSERT_TRUE(w->GetTransform(lag));
    // transforms follow the mother onto its lagged versions
    w->SetTransform(1, nullptr);
    EXPECT_FALSE(w->GetTransform(lag));
    TransformStruct none;
    EXPECT_NO_THROW(w->SetTransform(lag, &none));
    try {
        w->SetTransform(lag, &log);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "Lagged variables cannot be transformed. They are always transformed as their mother term.");
    }
    EXPECT_THROW(w->SetTransform(99, &log), NCError);

    // removing A takes A*A and A*B along
    EXPECT_GT(w->AddTerm(M({A, A}), BlockE::X), 0);
    EXPECT_GT(w->AddTerm(M({A, B}), BlockE::X), 0);
    EXPECT_FALSE(w->SwitchXAndY());
    Told();
    EXPECT_TRUE(w->RemoveTerm(0));
    ASSERT_TRUE(w->RemoveTerm(1));
    EXPECT_EQ(Told(), "2 expanded terms containing the variable 'A' have also been excluded from the X-block.|");
    EXPECT_EQ(Names(BlockE::X), (std::vector<std::string>{"B", "C", "D", "A.L2"}));

    // a block-scaled term is kept
    const ScaleStruct blocked(ScaleE::UnitVariance, CenterTypeE::Centered, 1, BlockScaleTypeE::InvSqrt, 1, -99);
    ASSERT_TRUE(w->SetScale(1, &blocked));
    EXPECT_FALSE(w->RemoveTerm(1));
    EXPECT_EQ(w->SizeX(), 4);
    Told();
    const ScaleStruct frozen(ScaleE::Frozen, CenterTypeE::Centered, 1, BlockScaleTypeE::InvSqrt, 1, -99);
    EXPECT_FALSE(w->SetScale(2, &frozen));
    EXPECT_NE(Told().find("Frozen"), std::string::npos);
    ASSERT_TRUE(w->SetScale(2, nullptr));
    EXPECT_FALSE(w->GetScale(2));
}

TEST_F(Edit, SwitchXAndYWithSimpleTerms)
{
    w->MakeDefaultWorkset(true);
    w->AddTerm(M({D}), BlockE::Y);
    ASSERT_TRUE(w->SwitchXAndY());
    EXPECT_EQ(w->SizeX(), 1);
    EXPECT_EQ(w->SizeY(), 3);
}

TEST_F(Edit, ObservationsAndClasses)
{
    w->MakeDefaultWorkset(true);
    const NCIntVector c{1, 0, 2, 2};
    w->SetClasses(&c);
    EXPECT_EQ(w->GetClassNums(), (std::set<int>{0, 1, 2}));
    const NCIntVector rows{4, 1, 3};
    w->SetObservations(&rows);
    EXPECT_EQ(std::vector<int>(w->GetObservations().begin(), w->GetObservations().end()), (std::vector<int>{1, 3, 4}));
    auto ints = [](const NCIntVector& v) { return std::vector<int>(v.begin(), v.end()); };
    EXPECT_EQ(ints(w->GetObsToUse(0, true)), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(ints(w->GetObsToUse(2, false)), (std::vector<int>{3, 4}));
    EXPECT_TRUE(ints(w->GetObsToUse(3, true)).empty());
    w->SetObservations(nullptr);
    EXPECT_EQ(ints(w->GetObsToUse(3, false)), (std::vector<int>{2}));
    EXPECT_EQ(w->GetObservationName(2, 1), "o2");

    EXPECT_EQ(w->GetOrCreateClass("  "), 0);
    EXPECT_EQ(w->GetOrCreateClass("K"), 1);
    EXPECT_EQ(w->GetOrCreateClass("k"), 2);
    EXPECT_EQ(w->GetOrCreateClass("K"), 1);
    EXPECT_EQ(w->GetClassPhaseName(0), "-");
    EXPECT_EQ(w->GetClassPhaseName(-3), "-3");
    EXPECT_EQ(w->GetClassPhaseName(2), "k");
    EXPECT_EQ(w->GetMaxClassNum(), 2);

    const NCIntVector zeros{0, 0};
    w->SetClasses(&zeros);
    EXPECT_FALSE(w->GetObsClasses());
    EXPECT_TRUE(w->GetClassNums().empty());

    w->SetClasses(&c);
    EXPECT_FALSE(w->SetClass(7));
    ASSERT_TRUE(w->SetClass(2));
    EXPECT_EQ(ints(w->GetObservations()), (std::vector<int>{3, 4}));
}

// Classes are taken as given: negative numbers are classes, and a vector
// longer than the container keeps its entries past the last observation.
TEST_F(Edit, ClassesAreTakenAsGiven)
{
    w->MakeDefaultWorkset(true);
    auto ints = [](const NCIntVector& v) { return std::vector<int>(v.begin(), v.end()); };
    const NCIntVector classes{-1, 2, -1, 0, 5, 7};
    w->SetClasses(&classes);
    ASSERT_TRUE(w->GetObsClasses());
    EXPECT_EQ(ints(*w->GetObsClasses()), ints(classes));
    EXPECT_EQ(w->GetClassNums(), (std::set<int>{-1, 0, 2, 5, 7}));
    // The workset lists all four observations: the classes of those rows.
    EXPECT_EQ(w->GetUsedClassNums(), (std::set<int>{-1, 0, 2}));
    EXPECT_EQ(w->GetMaxClassNum(), 7);
    EXPECT_EQ(ints(w->GetObsToUse(-1, false)), (std::vector<int>{1, 3}));
    // One observation's class, as the whole vector so changed.
    w->SetObservationClass(4, -3);
    EXPECT_EQ(ints(*w->GetObsClasses()), (std::vector<int>{-1, 2, -1, -3, 5, 7}));
    EXPECT_EQ(w->GetClassNums(), (std::set<int>{-3, -1, 2, 5, 7}));
    // The class of a row past the container is no class of an observation;
    // a negative one cuts the workset down like any other.
    EXPECT_FALSE(w->SetClass(7));
    EXPECT_EQ(w->SizeObservations(), 4);
    ASSERT_TRUE(w->SetClass(-1));
    EXPECT_EQ(ints(w->GetObservations()), (std::vector<int>{1, 3}));
    // A copy takes a class list no longer than its container: a longer one
    // is the copy's internal error, and the source keeps its classes.
    const std::vector<int> before = ints(*w->GetObsClasses());
    ASSERT_EQ(before.size(), 6u);
    EXPECT_THROW(WorksetSpec::Create(*w), PreconditionViolation);
    EXPECT_EQ(ints(*w->GetObsClasses()), before);
    const NCIntVector four{1, 2, 1, 2};
    w->SetClasses(&four);
    EXPECT_EQ(ints(*WorksetSpec::Create(*w)->GetObsClasses()), ints(four));
}

TEST_F(Edit, ContainerChangeCarriesSettingsByIdentifier)
{
    w->MakeDefaultWorkset(true);
    const NCIntVector c{1, 2, 1, 2};
    w->SetClasses(&c);
    const NCIntVector rows{2, 3, 4}; // observation 1 excluded
    w->SetObservations(&rows);
    w->GetExcludeValues().AppendExcludedValues(ExcludeStruct());
    const unsigned int id = w->GetUniqueID();

    // a second dataset inserts a new observation before o3 and one at the end
    ObservationInfoVector more;
    more.push_back(data.project->AddObservation({"n1"}));
    more.push_back(data.obs[3]);
    more.push_back(data.project->AddObservation({"n2"}));
    NCDataMatrix<float> v(3, 1, 5.0f);
    const unsigned int E = data.project->AddVar("E");
    data.project->AddDataSet("D2", 2, v, more, {E});
    const auto bigger = std::make_shared<FullCompoundDataset>(data.project, std::vector<int>{1, 2}, std::set<int>{});
    ASSERT_EQ(bigger->SizeObservations(), 6);
    w->UpdateDataConteinerWithoutReset(bigger);
    EXPECT_EQ(w->GetDataContainer(), bigger);
    EXPECT_EQ(w->GetUniqueID(), id);
    EXPECT_EQ(w->SizeX(), 4);
    EXPECT_EQ(w->GetExcludeValues().Size(), 1);
    // o1 stays excluded; the new observations are used with class 0, also n1,
    // which now sits where o3 (class 1) sat
    const auto& obs = bigger->GetObservationInfoVector();
    std::vector<std::string> used;
    for (const int r : w->GetObservations())
        used.push_back(obs[r]->GetUserID(1));
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, (std::vector<std::string>{"n1", "n2", "o2", "o3", "o4"}));
    ASSERT_EQ(obs[3]->GetUserID(1), "n1");
    for (int r = 1; r <= obs.Size(); ++r) {
        const std::string n = obs[r]->GetUserID(1);
        const int cls = (*w->GetObsClasses())[r];
        if (n == "o3")
            EXPECT_EQ(cls, 1);
        else if (n == "o2" || n == "o4")
            EXPECT_EQ(cls, 2);
        else
            EXPECT_EQ(cls, 0) << n;
    }
}

// Without observation classes there is no class 0 to leave out: a model of
// class 0 uses every observation of the list, a discriminant-analysis one
// too.
TEST_F(Edit, WithoutClassesClassZeroUsesEveryObservation)
{
    w->MakeDefaultWorkset(true);
    const NCIntVector rows{1, 3, 4};
    w->SetObservations(&rows);
    ASSERT_FALSE(w->GetObsClasses());
    auto ints = [](const NCIntVector& v) { return std::vector<int>(v.begin(), v.end()); };
    EXPECT_EQ(ints(w->GetObsToUse(0, true)), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(ints(w->GetObsToUse(0, false)), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(ints(w->GetObsToUse(2, true)).empty());
    EXPECT_EQ(ints(w->GetObsToUse(2, false)), (std::vector<int>{1, 3, 4}));
}

// A row of the new container without observation information keeps the
// class its position had; the rows carried over by identifier take their
// own, a new one class 0.
TEST_F(Edit, ContainerChangeKeepsTheClassOfARowWithoutInformation)
{
    w->MakeDefaultWorkset(true);
    const NCIntVector c{1, 2, 1, 2};
    w->SetClasses(&c);
    ObservationInfoVector rows;
    rows.push_back(data.obs[1]);
    rows.push_back(nullptr);
    rows.push_back(data.obs[4]);
    rows.push_back(data.obs[3]);
    rows.push_back(data.project->AddObservation({"n5"}));
    data.project->AddDataSet("D2", 2, wstest::Matrix(5, 4), rows, data.ids);
    const auto other = std::make_shared<FullCompoundDataset>(data.project, std::vector<int>{2}, std::set<int>{});
    ASSERT_EQ(other->SizeObservations(), 5);
    ASSERT_EQ(other->GetObservationInfoVector()[2], nullptr);
    w->UpdateDataConteinerWithoutReset(other);
    ASSERT_TRUE(w->GetObsClasses());
    const NCIntVector& classes = *w->GetObsClasses();
    EXPECT_EQ(std::vector<int>(classes.begin(), classes.end()), (std::vector<int>{1, 2, 2, 1, 0}));
}

// A neutral scale is not stored, and so the block number it carries is used
// by no block: a Y term may take that block number afterwards.
TEST_F(Edit, ANeutralScaleLeavesItsBlockNumberFree)
{
    w->MakeDefaultWorkset(true);
    ASSERT_EQ(w->AddTerm(M({D}), BlockE::Y), 4);
    const ScaleStruct neutral(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 5, -99);
    ASSERT_TRUE(w->SetScale(1, &neutral));
    EXPECT_FALSE(w->GetScale(1));
    EXPECT_FALSE(w->GetBlockSpec(BlockE::X).UsesBlockScaleBlockNo(5));
    EXPECT_EQ(w->GetVariableBlockThatUsesBlockScalingBlock(5), 2);
    const ScaleStruct blocked(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::InvSqrt, 5, -99);
    EXPECT_TRUE(w->SetScale(4, &blocked));
    EXPECT_EQ(Told(), "");
    EXPECT_EQ(w->GetVariableBlockThatUsesBlockScalingBlock(5), 1);
}

// Positions past the last term (or below the first) name no term: removing
// is done at once and setting a scale does nothing.
TEST_F(Edit, PositionsOutsideTheTermsChangeNothing)
{
    w->MakeDefaultWorkset(true);
    ASSERT_EQ(w->AddTerm(M({D}), BlockE::Y), 4);
    ASSERT_EQ(w->SizeTerms(), 4);
    Told();
    const std::string before = wstest::Bytes(*w);
    const ScaleStruct uv(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99);
    for (const int ix : {5, 6, 0, -1}) {
        EXPECT_TRUE(w->RemoveTerm(ix)) << ix;
        EXPECT_FALSE(w->SetScale(ix, &uv)) << ix;
        EXPECT_EQ(Told(), "") << ix;
        EXPECT_EQ(wstest::Bytes(*w), before) << ix;
    }
}

TEST(ModelTypeSwitches, TableAndMOCABlocks)
{
    wstest::DataProject data{{"A", "B", "C", "D", "E"}, wstest::Matrix(2, 5)};
    NCWSOptions options;
    const WorksetSpec w(data.container, &options);
    bool x = false, y = false, xy = false, da = false;
    w.TranslateModelEnumToBools(ModelTypeE::PCA_X, x, y, xy, da);
    EXPECT_TRUE(x && !y && !xy && !da);
    w.TranslateModelEnumToBools(ModelTypeE::O2PLS_DA, x, y, xy, da);
    EXPECT_TRUE(!x && !y && !xy && da);
    w.TranslateModelEnumToBools(ModelTypeE::PCA_Class, x, y, xy, da);
    EXPECT_TRUE(x);
    EXPECT_THROW(w.TranslateModelEnumToBools(1, x, y, xy, da), NCInternalError);

    const NCVariables* vars = &std::as_const(*data.project).GetVariables();
    BlockSpec b(data.container);
    auto add = [&](unsigned int id, std::set<int> classes) {
        const NCUIntVector m{id};
        auto* t = new ModelTerm(&m, TermLagInfoVector{}, vars);
        t->SetClasses(&classes);
        b.AddModelTerm(t);
    };
    add(data.ids[0], {1});
    add(data.ids[1], {1});
    EXPECT_THROW(CheckMOCABlocks(ModelTypeE::MOCA, &b), NCError);
    add(data.ids[2], {2});
    try {
        CheckMOCABlocks(ModelTypeE::MOCA, &b);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "2 variables are required in each block.");
    }
    add(data.ids[3], {2});
    EXPECT_NO_THROW(CheckMOCABlocks(ModelTypeE::MOCA, &b));
    EXPECT_NO_THROW(CheckMOCABlocks(ModelTypeE::PLS, nullptr));
    add(data.ids[4], {1, 2});
    EXPECT_THROW(CheckMOCABlocks(ModelTypeE::MOCA, &b), NCError);
}
