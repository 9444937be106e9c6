// Generated variables computed for the rows of a prediction request: the
// whole-data road and the road over windows of the caller's earlier rows.
#include <gtest/gtest.h>

#include <cstddef>
#include <locale>
#include <new>
#include <string>

#include "../../../../MemoryLimit.h"
#include "PredictionTestProject.h"
#include "nc/genvar/GenVarAsDSPrediction.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/mat/SystemMemory.h"
#include "nc/predict/PreparePredictions.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/UserComm.h"

namespace
{
// Prediction data whose caller supplied earlier rows: a lag reaching before
// the first row reads them (the last history row is one step before).
class LaggedData : public PredictionDataSource
{
public:
    LaggedData(const std::shared_ptr<ModelProject>& pProject, const NCDataMatrix<float>& values,
               const NCIntegralVector<unsigned int, 0u>& ids, ObservationInfoVector rows, NCDataMatrix<float> history)
        : PredictionDataSource("lagged", pProject, values, ids, std::move(rows), {1}, {1}),
          mValues(values),
          mHistory(std::move(history))
    {}
    bool HasExternalLags() const override { return true; }
    float GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps) const override
    {
        const int steps = lag.GetSteps();
        if (pSteps)
            *pSteps = steps;
        const int row = iCurrent - steps;
        if (row >= 1)
            return mValues[row][iCol];
        const int h = mHistory.SizeRows() + row;
        return h >= 1 ? mHistory[h][iCol] : -99.0f;
    }

private:
    NCDataMatrix<float> mValues;
    NCDataMatrix<float> mHistory;
};

class InformSink : public MuteUserComm
{
public:
    InformSink() : mpPrevious(UserComm::SetUserComm(this)) {}
    ~InformSink() override { UserComm::SetUserComm(mpPrevious); }
    InformSink(const InformSink&) = delete;
    InformSink& operator=(const InformSink&) = delete;
    void InformUser(const UserCommMessage& message, const UserCommMessage&, unsigned) override
    {
        mTexts.push_back(message.ToString(std::locale::classic()));
    }
    std::vector<std::string> mTexts;

private:
    UserComm* mpPrevious;
};

NCDataMatrix<float> Rows(const std::vector<std::vector<float>>& rows)
{
    NCDataMatrix<float> m(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()));
    for (int r = 1; r <= m.SizeRows(); ++r)
        for (int c = 1; c <= m.SizeColumns(); ++c)
            m(r, c, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    return m;
}

std::vector<float> Column(const PredictionData& data, unsigned int id)
{
    const NCDataMatrix<float> m = data.GetData(false, nullptr);
    const int c = data.GetVarIDs().Find(id);
    std::vector<float> out;
    for (int r = 1; c > 0 && r <= m.SizeRows(); ++r)
        out.push_back(m[r][c]);
    return out;
}

struct LagProject
{
    std::shared_ptr<PredictionTestProject> project = PredictionTestProject::Make();
    NCIntegralVector<unsigned int, 0u> ids = project->AddNumberedVariables(4);
    ObservationInfoVector obs = project->AddNumberedObservations(8);
    // Eight rows of v1, v2 (v3 and v4 are generated).
    std::vector<std::vector<float>> all = {{1, 10}, {2, 20}, {4, 30}, {7, 40}, {11, 50}, {16, 60}, {-99, 70}, {29, 80}};

    LagProject(const std::string& strThird, const std::string& strFourth)
    {
        Recipe(103, strThird);
        Recipe(104, strFourth);
    }
    void Recipe(unsigned int id, const std::string& strRecipe)
    {
        const_cast<VariableInfo*>(project->GetVariables().GetVariableInfo(id))->SetSecondText(strRecipe);
    }
    NCIntegralVector<unsigned int, 0u> Plain() const { return NCIntegralVector<unsigned int, 0u>{101, 102}; }
    // Batch data: rows 1..nRows are batch b1 in phase p1.
    void OneBatchInPhaseOne(int nRows)
    {
        NCObservations& observations = project->GetObservations();
        observations.SetRawBatchID(2);
        observations.SetRawPhaseID(3);
        for (int r = 1; r <= nRows; ++r) {
            auto* pInfo = const_cast<ObservationInfo*>(obs[r]);
            pInfo->SetUserID("b1", 2, nullptr);
            pInfo->SetUserID("p1", 3, nullptr);
        }
    }
    // Rows first..last of the eight as prediction data without history.
    std::shared_ptr<PredictionDataSource> Whole(int first, int last)
    {
        std::vector<std::vector<float>> part(all.begin() + first - 1, all.begin() + last);
        ObservationInfoVector rows;
        for (int r = first; r <= last; ++r)
            rows.push_back(obs[r]);
        return std::make_shared<PredictionDataSource>("whole", project->Self(), Rows(part), Plain(), rows,
                                                      std::vector<int>{1}, std::vector<int>{1});
    }
    // Rows 6..8 with rows 1..5 as the caller's history.
    std::shared_ptr<LaggedData> Lagged()
    {
        ObservationInfoVector rows;
        for (int r = 6; r <= 8; ++r)
            rows.push_back(obs[r]);
        return std::make_shared<LaggedData>(project->Self(), Rows({all[5], all[6], all[7]}), Plain(), rows,
                                            Rows({all[0], all[1], all[2], all[3], all[4]}));
    }
};
} // namespace

TEST(GeneratedPrediction, LagWindowRowsEqualTheWholeDataRoadOverHistoryAndNewRows)
{
    LagProject p("Lag(v1,3) + v2", "Delta(v1,1) * 2");
    auto whole = p.Whole(1, 8);
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *whole, 0, false);
    const std::vector<float> lag = Column(*whole, 103);
    const std::vector<float> delta = Column(*whole, 104);
    ASSERT_EQ(8u, lag.size());
    EXPECT_EQ((std::vector<float>{-99, -99, -99, 41, 52, 64, 77, 91}), lag);

    auto lagged = p.Lagged();
    InformSink sink;
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *lagged, 0, false);
    EXPECT_EQ(std::vector<float>(lag.begin() + 5, lag.end()), Column(*lagged, 103));
    EXPECT_EQ(std::vector<float>(delta.begin() + 5, delta.end()), Column(*lagged, 104));
    EXPECT_TRUE(sink.mTexts.empty());

    // Without external lags the rows see no history.
    auto alone = p.Whole(6, 8);
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *alone, 0, false);
    EXPECT_EQ((std::vector<float>{-99, -99, -99}), Column(*alone, 103));
}

// A look-back whose window cannot be formed fails the run with the reason
// before anything is made, in a child that could not even hold a small part
// of the window: more earlier rows than the placeholder observations have
// IDs for, or more memory than the system can still give. Nothing is
// merged, and an ordinary look-back still runs on the same data.
TEST(GeneratedPrediction, ALookBackWhoseWindowCannotBeFormedFailsWithTheReason)
{
    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address space cannot be limited under a sanitizer";
    const auto outcome = [](const std::string& strRecipe) {
        return kr_test::WithAddressSpaceHeadroom(std::size_t{256} << 20, [&] {
            LagProject p(strRecipe, "Lag(v2,2)");
            auto lagged = p.Lagged();
            std::string s;
            try {
                GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *lagged, 0, false);
                s = "no error";
            } catch (const NCError& e) {
                s = e.Why(std::locale::classic());
            } catch (const std::bad_alloc&) {
                s = "std::bad_alloc";
            }
            return s + (lagged->GetVarIDs().Size() == 2 ? "" : " (columns merged)");
        });
    };
    EXPECT_EQ(outcome("Lag(v1,2000000000) + v2"), "The look-back of 2000000000 rows of the generated variables is "
                                                  "more than the 1032727295 earlier rows a window can stand for.");
    LagProject p("Lag(v1,3) + v2", "Lag(v2,2)");
    auto lagged = p.Lagged();
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *lagged, 0, false);
    EXPECT_EQ((std::vector<float>{64, 77, 91}), Column(*lagged, 103));
    EXPECT_EQ((std::vector<float>{40, 50, 60}), Column(*lagged, 104));

    // A billion earlier rows: the window's values and its two lists of
    // observations alone need 32 GB.
    if (NCSystemMemory::AvailableBytes() > 32000000000ULL) {
        GTEST_SKIP() << "the system gives more memory than the window's values need";
    }
    const std::string strMemory = outcome("Lag(v1,1000000000) + v2");
    const std::string strStart = "The look-back of 1000000000 rows of the generated variables needs about ";
    const std::string strEnd = " MB of memory, more than is available.";
    ASSERT_EQ(strMemory.rfind(strStart, 0), 0u) << strMemory;
    ASSERT_GT(strMemory.size(), strStart.size() + strEnd.size()) << strMemory;
    EXPECT_EQ(strMemory.substr(strMemory.size() - strEnd.size()), strEnd) << strMemory;
    const std::string strMB = strMemory.substr(strStart.size(), strMemory.size() - strStart.size() - strEnd.size());
    EXPECT_GE(std::stoll(strMB), 32000LL) << strMemory;
}

// Neither a recipe left out for its unbounded history nor one that fails is
// reported: its variable gets no column, the others still run.
TEST(GeneratedPrediction, UnboundedAndFailingRecipesGetNoColumnSilentlyAndTheOthersStillRun)
{
    // On the lag-window road: one left out for its unbounded history, and one
    // that fails in every window.
    for (const std::string strRecipe : {"CuSum(v1)", "V9 + 1"}) {
        LagProject p(strRecipe, "Lag(v2,2)");
        auto lagged = p.Lagged();
        InformSink sink;
        GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *lagged, 0, false);
        EXPECT_TRUE(Column(*lagged, 103).empty()) << strRecipe;
        EXPECT_EQ((std::vector<float>{40, 50, 60}), Column(*lagged, 104)) << strRecipe;
        const NCIntegralVector<unsigned int, 0u> columns = lagged->GetVarIDs();
        EXPECT_EQ((std::vector<unsigned int>{101, 102, 104}), std::vector<unsigned int>(columns.begin(), columns.end()))
            << strRecipe;
        EXPECT_TRUE(sink.mTexts.empty()) << strRecipe;
    }

    // A recipe that fails on the whole-data road.
    LagProject q("V9 + 1", "v2 / 10");
    auto whole = q.Whole(1, 3);
    InformSink second;
    GenVarAsDSPrediction::GenerateVariablesAsDS(q.ids, *whole, 0, false);
    EXPECT_TRUE(Column(*whole, 103).empty());
    EXPECT_EQ((std::vector<float>{1, 2, 3}), Column(*whole, 104));
    EXPECT_TRUE(second.mTexts.empty());
}

TEST(GeneratedPrediction, ARunningNumberSuppliedInFullIsNotComputedAgain)
{
    // Batch data: one batch b1 in phase p1, so the running number by phase
    // can be computed (0, 1, 2 over the three rows).
    LagProject p("IndexByPhase(0)", "v1 + v2");
    p.OneBatchInPhaseOne(3);
    // The caller supplies v3 in full: kept as it is, not computed.
    auto data = p.Whole(1, 3);
    NCDataMatrix<float> supplied = Rows({{7}, {8}, {9}});
    data->MergeColumns(supplied, NCIntegralVector<unsigned int, 0u>{103});
    InformSink sink;
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *data, 1, true);
    EXPECT_EQ((std::vector<float>{7, 8, 9}), Column(*data, 103));
    EXPECT_EQ((std::vector<float>{11, 22, 34}), Column(*data, 104));

    // With a missing value it is computed again over the batch's phase.
    auto partial = p.Whole(1, 3);
    NCDataMatrix<float> gap = Rows({{7}, {-99}, {9}});
    partial->MergeColumns(gap, NCIntegralVector<unsigned int, 0u>{103});
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *partial, 1, true);
    EXPECT_EQ((std::vector<float>{0, 1, 2}), Column(*partial, 103));
    EXPECT_EQ((std::vector<float>{11, 22, 34}), Column(*partial, 104));
    EXPECT_TRUE(sink.mTexts.empty());
}

TEST(GeneratedPrediction, ARequestForOnePhaseSeesThePhasesOfItsData)
{
    // Batch data of one batch in phase p1: a request for phase 1 gives the
    // recipe phases to select in, so Phase(...) keeps its rows.
    LagProject p("Phase(v1, 1, 0)", "v2 + 1");
    p.OneBatchInPhaseOne(3);
    auto data = p.Whole(1, 3);
    InformSink sink;
    GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *data, 1, true);
    EXPECT_EQ((std::vector<float>{1, 2, 4}), Column(*data, 103));
    EXPECT_EQ((std::vector<float>{11, 21, 31}), Column(*data, 104));
    EXPECT_TRUE(sink.mTexts.empty());
}

TEST(ModelVectorTerms, OnlyTermsOfTheVariableAloneAndUnlagged)
{
    auto project = PredictionTestProject::Make();
    project->AddNumberedVariables(6);
    auto model = project->AddStubModel(3);
    model->mXTerms.AppendTerm(StubModel::Term(101));
    model->mXTerms.AppendTerm(StubModel::Term(102));
    model->mXTerms.AppendTerm(StubModel::Term(103));
    model->mXTerms.AppendTerm(StubModel::Term(103, 2.0));
    model->mXTerms.AppendTerm(StubModel::Cross(104, 105));
    auto positions = [&](unsigned int id) {
        const NCIntegralVector<int, -99> v = GenVarModels::FindIndexOfVarInModel(id, *model);
        return std::vector<int>(v.begin(), v.end());
    };
    EXPECT_EQ((std::vector<int>{3}), positions(103));
    EXPECT_EQ((std::vector<int>{1}), positions(101));
    EXPECT_TRUE(positions(104).empty());
    EXPECT_TRUE(positions(106).empty());
}

// A term is the variable unlagged only when the lag of its mother is exactly
// 0: a dynamic lag is a lag whatever its distance, and so is a plain lag of
// a twentieth of a step.
TEST(ModelVectorTerms, OnlyALagOfExactlyZeroIsUnlagged)
{
    auto project = PredictionTestProject::Make();
    project->AddNumberedVariables(3);
    auto model = project->AddStubModel(3);
    model->mXTerms.AppendTerm(StubModel::Term(101));
    model->mXTerms.AppendTerm(
        ColumnTerm(NCIntegralVector<unsigned int, 0u>{101u}, TermLagInfoVector{TermLagInfo(103u, 0u, 2.0)}, nullptr));
    model->mXTerms.AppendTerm(StubModel::Term(102, 0.05));
    auto positions = [&](unsigned int id) {
        const NCIntegralVector<int, -99> v = GenVarModels::FindIndexOfVarInModel(id, *model);
        return std::vector<int>(v.begin(), v.end());
    };
    EXPECT_EQ((std::vector<int>{1}), positions(101));
    EXPECT_TRUE(positions(102).empty());
}

TEST(GeneratedPrediction, BatchLevelDatasetsWithoutBatchDataUseThePhaseAndBatchFlagOfTheData)
{
    // A batch project's data of two batches in phase p1 and a batch-level
    // source dataset that holds generated variables, with no batch data
    // beside the data: the variables are made on the data for the
    // request's phase, batch by batch (a lag never reaches into another
    // batch, a phase selection sees the phase).
    for (const std::string strRecipe : {"Phase(v1, 1, 0)", "Lag(v1, 1)"}) {
        LagProject p(strRecipe, "v2 + 1");
        NCObservations& observations = p.project->GetObservations();
        observations.SetRawBatchID(2);
        observations.SetRawPhaseID(3);
        for (int r = 1; r <= 4; ++r) {
            auto* pInfo = const_cast<ObservationInfo*>(p.obs[r]);
            pInfo->SetUserID(r <= 2 ? "b1" : "b2", 2, nullptr);
            pInfo->SetUserID("p1", 3, nullptr);
        }
        auto expected = p.Whole(1, 4);
        GenVarAsDSPrediction::GenerateVariablesAsDS(p.ids, *expected, 1, true);
        ASSERT_EQ(Column(*expected, 103).size(), 4u) << strRecipe;

        const TestSummary batchLevel(*p.project, 5, NCDataContainerBase::eBatchLevel,
                                     expected->GetObservationInfoVector(), p.ids);
        auto data = p.Whole(1, 4);
        PreparePredictions::TransformForPredictions(*data, nullptr, nullptr, batchLevel, *p.project, 1,
                                                    std::make_shared<PredictionCache>());
        EXPECT_EQ(Column(*expected, 103), Column(*data, 103)) << strRecipe;
        EXPECT_EQ(Column(*expected, 104), Column(*data, 104)) << strRecipe;
    }
}
