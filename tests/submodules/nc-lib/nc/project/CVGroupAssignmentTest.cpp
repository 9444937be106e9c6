#include <gtest/gtest.h>

#include <sstream>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/PCAModel.h"
#include "nc/project/CVGroups.h"
#include "nc/util/NCError.h"

#include "ModelProjectFixture.h"
#include "ProjectTestUtil.h"
#include "nc/results/FullProjectServices.h"

using namespace ProjectTest;
using Groups = std::vector<int>;

namespace
{
NCDataVector<float> Values(std::initializer_list<float> values)
{
    NCDataVector<float> v(static_cast<int>(values.size()), -99.0f);
    int i = 1;
    for (const float f : values)
        v(i++, f);
    return v;
}
} // namespace

TEST(CVGroupAssignment, PositionRules)
{
    EXPECT_EQ(Vec(CVGroups::GetEveryNth(10, 3)), (Groups{1, 2, 0, 1, 2, 0, 1, 2, 0, 1}));
    // One group or fewer: every observation in group 0.
    for (const int G : {1, 0, -3}) {
        EXPECT_EQ(Vec(CVGroups::GetEveryNth(4, G)), (Groups{0, 0, 0, 0})) << G;
        EXPECT_EQ(Vec(CVGroups::GetBlocks(4, G)), (Groups{0, 0, 0, 0})) << G;
    }
    EXPECT_EQ(Vec(CVGroups::GetBlocks(10, 3)), (Groups{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(Vec(CVGroups::GetBlocks(9, 3)), (Groups{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(Vec(CVGroups::GetBlocks(5, 4)), (Groups{0, 0, 1, 2, 3}));
    EXPECT_EQ(Vec(CVGroups::GetBlocks(3, 5)), (Groups{0, 1, 2}));
}

TEST(CVGroupAssignment, ValueRules)
{
    const auto values = Values({5, 1, 3, -99, 2, 4});
    EXPECT_EQ(Vec(CVGroups::GroupSimilar(values, false, 2)), (Groups{1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(Vec(CVGroups::GroupDissimilar(values, false, 2)), (Groups{0, 0, 0, 1, 1, 1}));
    // Equal values keep their input order.
    EXPECT_EQ(Vec(CVGroups::GroupDissimilar(Values({7, 7, 7, 7}), false, 2)), (Groups{0, 1, 0, 1}));
    int G = 0;
    EXPECT_EQ(Vec(CVGroups::MakeGroupNumVector(Values({2, 2, -99, 5}), G)), (Groups{1, 1, 0, 2}));
    EXPECT_EQ(G, 3);
    EXPECT_EQ(Vec(CVGroups::GroupByRange(Values({0.0f, 0.4f, 1.1f, 3.5f}), false, 1.0, G)), (Groups{0, 0, 1, 2}));
    EXPECT_EQ(G, 3);
    // Two of four missing are spread over the groups; three of five are too many.
    EXPECT_EQ(Vec(CVGroups::GroupByRange(Values({0.0f, -99, 2.0f, -99}), false, 1.0, G)), (Groups{0, 0, 1, 1}));
    const struct
    {
        NCDataVector<float> values;
        double dRange;
        const char* szMessage;
    } refused[] = {
        {Values({1, 2}), 0.0, "The range is to small."},
        {Values({-99, -99}), 1.0,
         "Too many missing values in the data used for dividing observations in "
         "cross-validation groups."},
        {Values({1, -99, -99, 2, -99}), 1.0,
         "Too many missing values in the data used for dividing observations "
         "in cross-validation groups."},
        {Values({}), 1.0, "The range is to small."},
    };
    for (const auto& c : refused) {
        try {
            CVGroups::GroupByRange(c.values, false, c.dRange, G);
            FAIL() << c.szMessage;
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), c.szMessage);
        }
    }
}

TEST(CVGroupAssignment, TiesKeepTheirInputOrderAndFloatVectorsMatchByIdentifier)
{
    // Four equal values over two groups: the first two in group 0.
    EXPECT_EQ(Vec(CVGroups::GroupSimilar(Values({7, 7, 7, 7}), false, 2)), (Groups{0, 0, 1, 1}));
    // Similar over three groups with two missing: G-1 downwards.
    EXPECT_EQ(Vec(CVGroups::GroupSimilar(Values({-99, 3, 1, -99, 2}), false, 3)), (Groups{2, 2, 0, 1, 1}));
    // Range with missing values: 0, 1, ... upwards over the occupied bins.
    int G = 0;
    EXPECT_EQ(Vec(CVGroups::GroupByRange(Values({-99, 0.0f, 5.0f, -99, 9.5f, -99}), false, 2.0, G)),
              (Groups{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(G, 3);
    // A range so small that the bins lie beyond any int: still one group a
    // bin, in the order of the values.
    EXPECT_EQ(Vec(CVGroups::GroupByRange(Values({2.0f, 0.0f, 1.0f, 2.0f}), false, 1e-30, G)), (Groups{2, 0, 1, 2}));
    EXPECT_EQ(G, 3);

    // A source's values reach the list's observations by unique identifier;
    // the first occurrence of an identifier in the source wins, and an
    // observation the source lacks is missing.
    NCObservations table;
    const auto* a = table.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"a"}, 11u), nullptr);
    const auto* b = table.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"b"}, 12u), nullptr);
    const auto* c = table.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{"c"}, 13u), nullptr);
    ObservationInfoVector list;
    for (const auto* p : {c, a, b})
        list.push_back(p);
    ObservationInfoVector source;
    for (const auto* p : {a, c, a})
        source.push_back(p);
    const NCDataVector<float> values = CVGroups::MakeFloatVector(list, Values({1, 3, 5}), source);
    ASSERT_EQ(values.Size(), 3);
    EXPECT_EQ(values[1], 3.0f);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_EQ(values[3], -99.0f);
    EXPECT_EQ(values.GetNumMisVal(), 1);
}

// Batches B1 (three rows), B2 (two) and B3 (four) of a batch project: each
// batch wholly in one group, never more groups than batches.
TEST(CVGroupAssignmentBatches, WholeBatchesShareAGroupAndGiveAtMostOneGroupABatch)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    const auto pProject = NewMemoryProject(pSource);
    const std::vector<std::string> batches{"B1", "B1", "B1", "B2", "B2", "B3", "B3", "B3", "B3"};
    const int n = static_cast<int>(batches.size());
    NCIntegralVector<unsigned int, 0u> ids = AddQuantitativeVariables(*pProject, {"x"});
    ObservationInfoVector rows = AddObservations(*pProject, n, [&](int r) {
        return std::vector<std::string>{'o' + std::to_string(r), batches[static_cast<std::size_t>(r - 1)]};
    });
    pProject->GetObservations().SetRawBatchID(2);
    const ObservationInfoVector all = rows;
    NCDataMatrix<float> values(n, 1);
    for (int r = 1; r <= n; ++r)
        values(r, 1, static_cast<float>(r));
    ObservationInfoVector plainRows = rows;
    auto pBatchData =
        NCDataSet::Create(pProject->GetSelf(), "batch", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    pBatchData->SetSource(NCDataContainerBase::eBatch, 0);
    pProject->SaveDataSet(pBatchData);
    const auto pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{});
    ASSERT_NE(pContainer->GetDataType() & NCDataContainerBase::eBatch, 0);

    const struct
    {
        int iAsked;
        Groups expected;
        int iMade;
    } cases[] = {
        {7, {0, 0, 0, 1, 1, 2, 2, 2, 2}, 3},
        {3, {0, 0, 0, 1, 1, 2, 2, 2, 2}, 3},
        {2, {0, 0, 0, 1, 1, 0, 0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        const CVGroups whole(c.iAsked, CVGroups::WholeBatches, CVGroups::NoGrouping, -1, 0.0);
        int G = 0;
        EXPECT_EQ(Vec(whole.GetCVGroupVector(all, *pProject, 0, G, pContainer.get(), false)), c.expected) << c.iAsked;
        EXPECT_EQ(G, c.iMade);
        EXPECT_EQ(whole.GetNumGroupsInUse(), c.iMade);
        EXPECT_EQ(whole.GetNumGroups(), c.iAsked);
    }

    const CVGroups whole(4, CVGroups::WholeBatches, CVGroups::NoGrouping, -1, 0.0);
    // The rows of one batch alone.
    ObservationInfoVector oneBatch;
    for (int r = 6; r <= n; ++r)
        oneBatch.push_back(all[r]);
    int G = 0;
    try {
        whole.GetCVGroupVector(oneBatch, *pProject, 0, G, pContainer.get(), false);
        ADD_FAILURE() << "one batch";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "With only one batch in the model, the batch cross-validation groups with whole batches "
                           "in the same group cannot be used. The default for regular models and batch level models "
                           "is therefore used.");
    }
    // Data of the batch project that are not batch data.
    NCDataMatrix<float> plainValues = values;
    auto pPlain =
        NCDataSet::Create(pProject->GetSelf(), "plain", 2, &plainValues, std::move(plainRows), &ids, {1}, {1}, nullptr);
    pProject->SaveDataSet(pPlain);
    const auto pPlainContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{2}, std::set<int>{});
    ASSERT_EQ(pPlainContainer->GetDataType() & NCDataContainerBase::eBatch, 0);
    try {
        whole.GetCVGroupVector(all, *pProject, 0, G, pPlainContainer.get(), false);
        ADD_FAILURE() << "not batch data";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Cross-validation groups can not contain whole batches since the model is not a batch "
                           "evolution model.");
    }
}

TEST(CVGroupAssignment, MissingValuesAreToldOnlyWhenAsked)
{
    ScriptedSink sink;
    const auto values = Values({5, -99, 3});
    CVGroups::GroupSimilar(values, false, 2);
    EXPECT_TRUE(sink.mInformed.empty());
    CVGroups::GroupSimilar(values, true, 2);
    CVGroups::GroupDissimilar(values, true, 2);
    ASSERT_EQ(sink.mInformed.size(), 2u);
    EXPECT_EQ(sink.mInformed[0],
              "Assigning Cross-Validation Groups.: The data used for dividing observations in cross-validation groups "
              "has missing values for some observations. These observations will be arbitrarily assigned to a "
              "cross-validation group.");
}

namespace
{
struct ModelCVGroups : ::testing::Test, ModelProjectFixture
{
    ModelCVGroups() { EXPECT_TRUE(Save(1)); }
    PCARegistration registration;
};

// The record as the project stores it.
std::string RecordBytes(const CVGroups& groups)
{
    std::ostringstream os(std::ios::binary);
    groups.WriteRecord(os);
    return os.str();
}
} // namespace

TEST_F(ModelCVGroups, RulesOverTheModelsObservations)
{
    const auto observations = pProject->GetObservationInfoVectorForModel(1);
    const struct
    {
        CVGroups groups;
        Groups expected;
        int iNumGroups;
    } cases[] = {
        // Every 3rd and blocks of 3 within the model's limit of 4 groups.
        {CVGroups(3, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0), {1, 2, 0, 1, 2, 0, 1, 2, 0, 1}, 3},
        {CVGroups(3, CVGroups::Blocks, CVGroups::NoGrouping, -1, 0.0), {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}, 3},
        // Variable 1 holds r + 0.1: similar values together, then by range 3.2.
        {CVGroups(2, CVGroups::Variable, CVGroups::Similar, 1, 0.0), {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 2},
        {CVGroups(2, CVGroups::Variable, CVGroups::Range, 1, 3.2), {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}, 3},
        // The observation names "o1".."o10" in byte order.
        {CVGroups(2, CVGroups::ObservationID, CVGroups::SameValues, 1, 0.0), {0, 2, 3, 4, 5, 6, 7, 8, 9, 1}, 10},
    };
    for (const auto& c : cases) {
        int G = 0;
        try {
            EXPECT_EQ(Vec(c.groups.GetCVGroupVector(observations, *pProject, 0, G, pContainer.get(), false)),
                      c.expected);
            EXPECT_EQ(G, c.iNumGroups);
            EXPECT_EQ(c.groups.GetNumGroupsInUse(), c.iNumGroups);
        } catch (const NCError& e) {
            ADD_FAILURE() << Text(e);
        }
    }
    // Within the model's limit of four groups the exact names fail.
    int G = 0;
    try {
        CVGroups(2, CVGroups::ObservationID, CVGroups::SameValues, 1, 0.0)
            .GetCVGroupVector(observations, *pProject, 1, G, pContainer.get(), false);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The settings for assigning cross-validation groups calls for 10 groups but the maximum "
                           "number can only be 4.\nThis is because PCA models can not have more groups than the "
                           "number of variables.");
    }
    const struct
    {
        CVGroups groups;
        const char* szMessage;
    } refused[] = {
        {CVGroups(2, CVGroups::Variable, CVGroups::NoGrouping, 1, 0.0),
         "Internal error.\nIllegal grouping type in CVGroups::GetCVGroupVector."},
        {CVGroups(2, static_cast<CVGroups::CVGroupType>(6), CVGroups::NoGrouping, 1, 0.0),
         "Internal error.\nUnknown CV group type in CVGroups::GetCVGroupVector."},
        {CVGroups(2, CVGroups::WholeBatches, CVGroups::NoGrouping, 1, 0.0),
         "Cross-validation groups can not contain whole batches since the model is not a batch evolution model."},
        {CVGroups(2, CVGroups::Scores, CVGroups::Similar, 9, 0.0), "Model number 9 could not be loaded."},
    };
    for (const auto& c : refused) {
        ScriptedSink sink;
        try {
            c.groups.GetCVGroupVector(observations, *pProject, 0, G, pContainer.get(), false);
            ADD_FAILURE() << c.szMessage;
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), c.szMessage);
        }
    }
}

namespace
{
// The library's PCA model for PCA-X models while alive, the class
// registered before coming back afterwards.
struct BuiltInPCARegistration
{
    BuiltInPCARegistration() { RegisterBuiltInModelClasses({257}); }
    ~BuiltInPCARegistration() { ModelClassRegistry::Register(257, mPrevious); }
    const ModelClassRegistry::Factory mPrevious = ModelClassRegistry::Find(257);
};

struct PCAModelCVGroups : ::testing::Test, ModelProjectFixture
{
    PCAModelCVGroups() { EXPECT_TRUE(Save(1)); }
    BuiltInPCARegistration registration;
};
} // namespace

// Model 1 is a PCA of ten observations and four X terms: at most four
// groups, the variables dealt over as many groups as the observations.
TEST_F(PCAModelCVGroups, APCAModelTakesAtMostOneGroupAVariable)
{
    EXPECT_EQ(CVGroups::GetMaxCVGroups(*pProject, 1), 4);
    EXPECT_EQ(CVGroups::PrivateGetMaxCVGroups(*pProject, 1, 10), 4);
    EXPECT_EQ(CVGroups::PrivateGetMaxCVGroups(*pProject, 1, 3), 3);
    EXPECT_EQ(CVGroups::PrivateGetMaxCVGroups(*pProject, 0, 10), 10);
    EXPECT_EQ(CVGroups::GetMaxCVGroups(*pProject, 9), 0); // no such model

    const auto pModel = pProject->GetModel(1);
    ASSERT_NE(pModel, nullptr);
    const auto* pPCA = dynamic_cast<const NCPCModel*>(pModel.get());
    ASSERT_NE(pPCA, nullptr);
    const struct
    {
        CVGroups groups;
        Groups observations;
        Groups variables;
        int iMade;
    } cases[] = {
        // Seven asked for: four made, without an error.
        {CVGroups(7, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0),
         {1, 2, 3, 0, 1, 2, 3, 0, 1, 2},
         {1, 2, 3, 0},
         4},
        // Four asked for, the range rule makes three: the variables follow.
        {CVGroups(4, CVGroups::Variable, CVGroups::Range, 1, 3.2), {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}, {1, 2, 0, 1}, 3},
    };
    for (const auto& c : cases) {
        const int iAsked = c.groups.GetNumGroups();
        c.groups.SetCVGroupsToModel(pModel, pProject, false);
        EXPECT_EQ(c.groups.GetNumGroupsInUse(), c.iMade);
        EXPECT_EQ(c.groups.GetNumGroups(), iAsked); // the record's own number comes back
        EXPECT_EQ(Vec(pModel->GetObservationCVGroupsVector()), c.observations);
        EXPECT_EQ(Vec(pPCA->GetVariableCVGroups()), c.variables);
        EXPECT_EQ(pModel->GetModelOptions().miCVRounds, c.iMade);
    }
    // Exact names make ten groups: refused with both numbers, the record's
    // number of groups restored.
    const CVGroups names(2, CVGroups::ObservationID, CVGroups::SameValues, 1, 0.0);
    try {
        names.SetCVGroupsToModel(pModel, pProject, false);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The settings for assigning cross-validation groups calls for 10 groups but the maximum "
                           "number can only be 4.\nThis is because PCA models can not have more groups than the "
                           "number of variables.");
    }
    EXPECT_EQ(names.GetNumGroups(), 2);
}

// A setting that is refused hands the model nothing: its observation and
// variable groups and its rounds stay those of the last accepted setting,
// so that the next fit does not mix the rounds of two settings.
TEST_F(PCAModelCVGroups, ARefusedSettingLeavesTheGroupsOfTheLastOne)
{
    const auto pModel = pProject->GetModel(1);
    ASSERT_NE(pModel, nullptr);
    const auto* pPCA = dynamic_cast<const NCPCModel*>(pModel.get());
    ASSERT_NE(pPCA, nullptr);
    const CVGroups blocks(3, CVGroups::Blocks, CVGroups::NoGrouping, -1, 0.0);
    blocks.SetCVGroupsToModel(pModel, pProject, false);
    const Groups observations = Vec(pModel->GetObservationCVGroupsVector());
    const Groups variables = Vec(pPCA->GetVariableCVGroups());
    ASSERT_EQ(pModel->GetModelOptions().miCVRounds, 3);
    ASSERT_EQ(std::set<int>(variables.begin(), variables.end()).size(), 3u);

    const CVGroups names(2, CVGroups::ObservationID, CVGroups::SameValues, 1, 0.0);
    EXPECT_THROW(names.SetCVGroupsToModel(pModel, pProject, false), NCError);
    EXPECT_EQ(Vec(pModel->GetObservationCVGroupsVector()), observations);
    EXPECT_EQ(Vec(pPCA->GetVariableCVGroups()), variables);
    EXPECT_EQ(pModel->GetModelOptions().miCVRounds, 3);
}

// The most groups by the kind of model: model 1's workset has four X terms
// and no Y term over ten observations, classes 1 (o1..o5) and 2 (o6..o10);
// as multiblock blocks, class 1 holds two terms and class 2 all four.
TEST_F(ModelCVGroups, TheMostGroupsFollowTheKindOfModel)
{
    const auto pWorkset = pProject->GetWSSpec(1); // held: the project answers this one
    ASSERT_TRUE(pWorkset);
    auto& ws = const_cast<WorksetSpec&>(*pWorkset);
    NCIntVector classes(10, 0);
    for (int r = 1; r <= 10; ++r)
        classes(r) = r <= 5 ? 1 : 2;
    ws.SetClasses(&classes);
    for (int t = 1; t <= 4; ++t) {
        auto pTerm = std::make_unique<ModelTerm>(*ws.GetModelTerm(t));
        std::set<std::int32_t> termClasses{2};
        if (t <= 2)
            termClasses.insert(1);
        pTerm->SetClasses(&termClasses);
        ASSERT_GE(ws.AddTerm(pTerm.release(), BlockE::X), 1);
    }
    ASSERT_EQ(pProject->GetWSSpec(1).get(), pWorkset.get());
    ASSERT_EQ(ws.SizeTerms(), 4);

    const struct
    {
        unsigned int uType;
        int iPrivate10, iPrivate3, iApi;
    } cases[] = {
        {257, 4, 3, 4}, {1025, 4, 3, 4},   {513, 0, 0, 4},  {769, 4, 3, 4}, {2, 10, 3, 10},
        {4, 10, 3, 10}, {1032, 10, 3, 10}, {16, 10, 3, 10}, {32, 2, 2, 2},  {1296, 10, 3, 10},
    };
    for (const auto& c : cases) {
        ModelInfo info = *pProject->GetModelInfo(1);
        info.meModelType = c.uType;
        pProject->SaveModelInfo(&info, ModelChangeInfo::Silent);
        EXPECT_EQ(CVGroups::PrivateGetMaxCVGroups(*pProject, 1, 10), c.iPrivate10) << c.uType;
        EXPECT_EQ(CVGroups::PrivateGetMaxCVGroups(*pProject, 1, 3), c.iPrivate3) << c.uType;
        EXPECT_EQ(CVGroups::GetMaxCVGroups(*pProject, 1), c.iApi) << c.uType;
    }
}

TEST_F(ModelCVGroups, SetGroupsAreAppliedStoredAndAnnounced)
{
    int nChanged = 0;
    const auto connection = NCSignals::ConnectModelChanged([&](ModelProject&, const ModelChangeInfo& change) {
        EXPECT_EQ(change.miChanged, 8);
        ++nChanged;
    });
    const CVGroups blocks(2, CVGroups::Blocks, CVGroups::NoGrouping, -1, 0.0);
    pProject->SetCVGroups(1, blocks);
    connection.disconnect();
    EXPECT_EQ(nChanged, 1);
    EXPECT_EQ(pSource->GetBytes("ncCVgroups1"), RecordBytes(blocks));
    EXPECT_EQ(Vec(pProject->GetModel(1)->GetObservationCVGroupsVector()), (Groups{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(pProject->GetCVGroups(1).Equal(blocks, false));

    // After reopening, the stored groups are answered and applied again.
    ASSERT_TRUE(pProject->Save());
    const auto pReopened =
        NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_TRUE(pReopened->GetCVGroups(1).Equal(blocks, false));
    EXPECT_EQ(Vec(pReopened->GetModel(1)->GetObservationCVGroupsVector()), (Groups{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
}

TEST_F(ModelCVGroups, FittedModelsAndSingleGroupsAreRefused)
{
    const std::string strBefore = pSource->GetBytes("ncCVgroups1");
    // Rule "same values" over a column of ten distinct values asks for more
    // groups than a PCA of four terms allows.
    try {
        pProject->SetCVGroups(1, CVGroups(2, CVGroups::Variable, CVGroups::Range, 1, 100.0));
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "Can not set the cross-validation groups for model 1 because there is only one group and "
                           "there has to be at least two.");
    }
    auto pModel = pProject->GetModel(1);
    pModel->AutoFit(nullptr);
    ASSERT_GT(pModel->GetComponents(), 0);
    try {
        pProject->SetCVGroups(1, CVGroups(3, CVGroups::Blocks, CVGroups::NoGrouping, -1, 0.0));
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "CV groups can only be set for unfitted models.");
    }
    EXPECT_EQ(pSource->GetBytes("ncCVgroups1"), strBefore);
    // A fitted model without a stored record answers its rounds.
    pSource->DeleteSource("ncCVgroups1");
    EXPECT_TRUE(pProject->GetCVGroups(1).Equal(
        CVGroups(pModel->GetCVRounds(), CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0), false));
}

TEST_F(ModelCVGroups, StoredGroupsThatCannotBeUsed)
{
    // A record without the "CVG" header: the default.
    pSource->SetBytes("ncCVgroups1", std::string("\x03\x00XYZ\x02\x00", 7));
    EXPECT_TRUE(pProject->GetCVGroups(1).Equal(CVGroups::Default(7, false), false));
    // A record naming a variable the data lack: reported while loading; the
    // model is handed out with its own default groups and stays.
    pSource->SetBytes("ncCVgroups1", RecordBytes(CVGroups(2, CVGroups::Variable, CVGroups::Similar, 99, 0.0)));
    ScriptedSink sink;
    const auto pModel = pProject->GetModel(1);
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Loading Model: The variable 99 used for the cross-validation groups is outside the "
                               "model's data, which has 4 variables.");
    EXPECT_TRUE(sink.mQuestions.empty());
    EXPECT_EQ(pProject->GetNumModels(), 1);
    EXPECT_TRUE(pSource->StreamExists("ncCVgroups1"));
}

// A record of one group or fewer leaves the model's groups alone, whether
// it is set or read with the model; assigned, it puts every observation in
// group 0.
TEST_F(ModelCVGroups, ARecordOfOneGroupOrFewerLeavesTheModelAlone)
{
    const auto pModel = pProject->GetModel(1);
    ASSERT_NE(pModel, nullptr);
    CVGroups(2, CVGroups::Blocks, CVGroups::NoGrouping, -1, 0.0).SetCVGroupsToModel(pModel, pProject, false);
    const Groups set{0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    ASSERT_EQ(Vec(pModel->GetObservationCVGroupsVector()), set);
    for (const int G : {1, 0, -4}) {
        SCOPED_TRACE(G);
        for (const auto eType : {CVGroups::EveryNth, CVGroups::Blocks}) {
            const CVGroups few(G, eType, CVGroups::NoGrouping, -1, 0.0);
            for (const bool bAllowSingle : {false, true})
                ASSERT_NO_THROW(few.SetCVGroupsToModel(pModel, pProject, bAllowSingle));
            EXPECT_EQ(Vec(pModel->GetObservationCVGroupsVector()), set);
            // The project stores the record; assigned, it makes one group.
            ASSERT_NO_THROW(pProject->SetCVGroups(1, few));
            EXPECT_EQ(pSource->GetBytes("ncCVgroups1"), RecordBytes(few));
            int nGroups = 99;
            EXPECT_EQ(Vec(pProject->GetCVGroupsVector(1, nGroups, false)), Groups(10, 0));
            EXPECT_EQ(nGroups, G);
        }
        // Read with the model: no error, and the record stays.
        pProject->UnCacheModel(1);
        ScriptedSink again;
        ASSERT_NE(pProject->GetModel(1), nullptr);
        EXPECT_TRUE(again.mErrors.empty());
        EXPECT_TRUE(pSource->StreamExists("ncCVgroups1"));
    }
}
