#include <gtest/gtest.h>

#include "ModelTestProject.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/spectral/SNVModel.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using namespace ModelUtilities;

namespace
{
std::vector<unsigned int> Ids(const NCIntegralVector<unsigned int, 0u>& v)
{
    return std::vector<unsigned int>(v.begin(), v.end());
}

// Variables 101..106, a model 3 with a plain, a lagged, a cross, a
// dynamically lagged and a zero-lagged X term and a Y term.
struct Required : ::testing::Test
{
    Required()
    {
        p->AddNumberedVariables(6);
        p->AddModel(3);
        model = p->AddStubModel(3);
        model->mXTerms.AppendTerm(StubModel::Term(101));
        model->mXTerms.AppendTerm(StubModel::Term(102, 2.0));
        model->mXTerms.AppendTerm(StubModel::Cross(101, 103));
        model->mXTerms.AppendTerm(ColumnTerm(NCIntegralVector<unsigned int, 0u>{103u},
                                             TermLagInfoVector{TermLagInfo(105u, 106u, 3.5)}, nullptr));
        model->mYTerms.AppendTerm(StubModel::Term(104));
    }

    std::shared_ptr<ModelTestProject> p = ModelTestProject::Make();
    std::shared_ptr<StubModel> model;
};
} // namespace

TEST_F(Required, PlainLaggedAndDynamicallyLaggedTerms)
{
    NCIntegralVector<unsigned int, 0u> vars;
    LagList lags;
    ASSERT_TRUE(GetRequiredVariables(*p, 3, vars, lags, false));
    // The cross term adds nothing of its own; the dynamic lag needs its
    // time-distance and speed variables.
    EXPECT_EQ(Ids(vars), (std::vector<unsigned int>{101, 102, 103, 104, 105, 106}));
    ASSERT_EQ(lags.size(), 2u);
    EXPECT_EQ(lags[0].first, 102u);
    EXPECT_EQ(lags[0].second, (std::set<TermLagInfo>{TermLagInfo(2.0)}));
    EXPECT_EQ(lags[1].first, 103u);
    EXPECT_EQ(lags[1].second, (std::set<TermLagInfo>{TermLagInfo(105u, 106u, 3.5)}));

    NCIntegralVector<unsigned int, 0u> xOnly;
    LagList xLags;
    GetRequiredVariables(*p, 3, xOnly, xLags, true);
    EXPECT_EQ(Ids(xOnly), (std::vector<unsigned int>{101, 102, 103, 105, 106}));

    // Lag records follow the order of the model's data container; a lagged
    // variable the container lacks comes before those it holds, in
    // containers in any order and in ascending ones.
    const struct
    {
        NCIntegralVector<unsigned int, 0u> container;
        std::vector<unsigned int> order;
    } cases[] = {
        {{104u, 103u, 102u, 101u}, {103, 102}}, {{104u, 103u}, {102, 103}},       {{102u, 104u}, {103, 102}},
        {{101u, 102u, 103u, 104u}, {102, 103}}, {{101u, 102u, 104u}, {103, 102}}, {{101u, 104u}, {102, 103}},
    };
    int iDataset = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(Ids(c.container)));
        AddSummary(p, iDataset, "Data", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN, {}, c.container);
        p->mDataContainers[3] = p->GetDataSetInfo(iDataset++);
        lags.clear();
        GetRequiredVariables(*p, 3, vars, lags, false);
        std::vector<unsigned int> order;
        for (const auto& entry : lags)
            order.push_back(entry.first);
        EXPECT_EQ(order, c.order);
        ASSERT_EQ(lags.size(), 2u);
        EXPECT_EQ(lags[order[0] == 102u ? 0 : 1].second, (std::set<TermLagInfo>{TermLagInfo(2.0)}));
    }
}

TEST_F(Required, ScoresOfAnotherModelStandForThatModelsXVariables)
{
    p->mVariables.AddVariable(
        std::make_unique<QuantitativeVariableInfo>("$M5.t1", 201u, "", 5, 1, VariableInfo::HIERARCHICAL_SCORE),
        nullptr);
    p->AddModel(5);
    auto base = p->AddStubModel(5);
    base->mXTerms.AppendTerm(StubModel::Term(106, 1.0));
    base->mYTerms.AppendTerm(StubModel::Term(105));
    auto top = p->AddStubModel(8);
    p->AddModel(8);
    top->mXTerms.AppendTerm(StubModel::Term(201));
    top->mXTerms.AppendTerm(StubModel::Term(101));

    NCIntegralVector<unsigned int, 0u> vars;
    LagList lags;
    GetRequiredVariables(*p, 8, vars, lags, false);
    EXPECT_EQ(Ids(vars), (std::vector<unsigned int>{101, 106}));
    ASSERT_EQ(lags.size(), 1u);
    EXPECT_EQ(lags[0].first, 106u);
}

TEST_F(Required, UnknownAndGeneratedVariables)
{
    model->mXTerms.AppendTerm(StubModel::Term(999));
    NCIntegralVector<unsigned int, 0u> vars;
    LagList lags;
    // A term on a variable the project does not know breaks the term walk's
    // invariant: every term's variable has its information.
    try {
        GetRequiredVariables(*p, 3, vars, lags, false);
        ADD_FAILURE() << "an unknown variable was required";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "pVarInfo");
    }

    // A generated variable stands for the ordinary variables its formula
    // reads, through the generated variables it refers to; a recipe that
    // reaches itself has no sources.
    auto q = ModelTestProject::Make();
    q->AddNumberedVariables(3);
    auto generated = [&](unsigned int id, const char* szRecipe) {
        q->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('g' + std::to_string(id), id, szRecipe, -1,
                                                                             -1, VariableInfo::REGULAR_VARIABLE),
                                  nullptr);
    };
    generated(301u, "v3 * v1 + v1");
    generated(302u, "Lag(v4,2)");
    generated(303u, "v6 + 1");
    AddSummary(q, 1, "Data", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN, {},
               NCIntegralVector<unsigned int, 0u>{101u, 102u, 103u, 301u, 302u, 303u});
    q->AddModel(2).mDatasets = {1};
    auto stub = q->AddStubModel(2);
    stub->mXTerms.AppendTerm(StubModel::Term(302, 1.0));
    stub->mXTerms.AppendTerm(StubModel::Term(303));
    stub->mYTerms.AppendTerm(StubModel::Term(102));
    lags.clear();
    GetRequiredVariables(*q, 2, vars, lags, false);
    EXPECT_EQ(Ids(vars), (std::vector<unsigned int>{101, 102, 103}));
    // The lag of the generated term passes to its sources.
    ASSERT_EQ(lags.size(), 2u);
    EXPECT_EQ(lags[0].first, 101u);
    EXPECT_EQ(lags[1].first, 103u);

    GeneratedVariableSourceFinder finder(*q, 2);
    std::set<unsigned int> sources;
    EXPECT_FALSE(finder.FindSource(101, sources));
    EXPECT_TRUE(finder.FindSource(303, sources));
    EXPECT_TRUE(sources.empty());
    EXPECT_TRUE(finder.FindSource(301, sources));
    EXPECT_EQ(sources, (std::set<unsigned int>{101, 103}));
    EXPECT_EQ(finder.FindDS(301), -1); // dataset 1 is indexed already
}

TEST_F(Required, VariablesMadeDuringBatchImportStandForTheirSources)
{
    // Variable 102 (lagged by 2) was made from 106 when the batch data was
    // imported: 106 is required in its place and takes over its lag record.
    p->mBatchSettings.mSourceVariables[102] = 106;
    NCIntegralVector<unsigned int, 0u> vars;
    LagList lags;
    GetRequiredVariables(*p, 3, vars, lags, true);
    EXPECT_EQ(Ids(vars), (std::vector<unsigned int>{101, 103, 105, 106}));
    ASSERT_EQ(lags.size(), 2u);
    EXPECT_EQ(lags[0].first, 103u);
    EXPECT_EQ(lags[1].first, 106u);
    EXPECT_EQ(lags[1].second, (std::set<TermLagInfo>{TermLagInfo(2.0)}));
}

TEST(RequiredVariables, AFilterOfFilteredDataRestsOnTheFirstFiltersInputs)
{
    // Dataset 1 holds 101 and 102; a filter makes 201 and 202 of them
    // (dataset 2), a second filter 301 and 302 of those (dataset 3); model 5
    // is fitted on dataset 3.
    auto p = ModelTestProject::Make();
    p->AddNumberedVariables(2);
    for (unsigned int id : {201u, 202u, 301u, 302u})
        p->mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('f' + std::to_string(id), id, "", -1, -1,
                                                                             VariableInfo::REGULAR_VARIABLE),
                                  nullptr);
    AddSummary(p, 1, "Raw", NCDataContainerBase::eRegular, UNIQUEID_UNKNOWN);
    AddSummary(p, 2, "SNV", NCDataContainerBase::eSpectral, 71);
    AddSummary(p, 3, "SNV of SNV", NCDataContainerBase::eSpectral, 72);
    auto pFirst = SNVModel::Create(nullptr);
    pFirst->SetDatasetNumbers({1});
    pFirst->SetOriginalIDs(SpectralModel::IDVector{101, 102});
    pFirst->SetTransformedIDs(SpectralModel::IDVector{201, 202}, {});
    auto pSecond = SNVModel::Create(nullptr);
    pSecond->SetDatasetNumbers({2});
    pSecond->SetOriginalIDs(SpectralModel::IDVector{201, 202});
    pSecond->SetTransformedIDs(SpectralModel::IDVector{301, 302}, {});
    p->mSpectralFilters[71] = pFirst;
    p->mSpectralFilters[72] = pSecond;
    p->AddModel(5).mDatasets = {3};
    auto model = p->AddStubModel(5);
    model->mXTerms.AppendTerm(StubModel::Term(301));
    model->mXTerms.AppendTerm(StubModel::Term(302));

    NCIntegralVector<unsigned int, 0u> vars;
    LagList lags;
    GetRequiredVariables(*p, 5, vars, lags, false);
    EXPECT_EQ(Ids(vars), (std::vector<unsigned int>{101, 102}));
}

TEST(RequiredVariables, OldSmoothedBatchVariablesMapToTheirOriginal)
{
    auto p = ModelTestProject::Make();
    auto add = [&](const std::string& name, unsigned int id) {
        p->mVariables.AddVariable(
            std::make_unique<QuantitativeVariableInfo>(name, id, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    };
    add("Temp", 1u);
    add("$Temp [Smo5]", 2u);
    add("$Temp [Rel]", 3u);
    add("$Temp", 4u);
    add("Temp [Smo5]", 5u);
    add("$Other [Smo5]", 6u);

    unsigned int v = 2;
    CheckKaltra10Smoothing(*p, v);
    EXPECT_EQ(v, 2u); // not a batch project
    p->GetObservations().AddSecondaryID("$BatchID");
    p->GetObservations().SetRawBatchID(2);
    for (auto [in, out] : std::vector<std::pair<unsigned int, unsigned int>>{{2, 1}, {3, 1}, {4, 4}, {5, 5}, {6, 6}}) {
        unsigned int w = in;
        CheckKaltra10Smoothing(*p, w);
        EXPECT_EQ(w, out) << in;
    }
}
