// Release-12 projects brought up to the current form: the batch conditions
// kept in a batch dataset's batch information move into a "BC_" dataset of
// one row per batch, every batch gets its batch-level observation, every
// dataset of a batch project the batch flag; models are saved again and
// refitted, and a release-12 batch-level project becomes a batch-level
// dataset with its models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <locale>
#include <locale>
#include <map>
#include <sstream>
#include <string>

#include "RecordingProgress.h"
#include "Release12Project.h"
#include "nc/batchlevel/Kaltra12DkpConverter.h"
#include "nc/dataset/dataset.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/SNVModel.h"
#include "nc/util/NCError.h"

using namespace BatchLevelTest;

namespace
{
// Milk of two-component phase models in release-12 form with a PCA on the
// batch data.
struct Release12WithModels
{
    MilkProject milk{2};
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    std::map<std::string, float> expected = MakeRelease12Form(milk, iPlain);
    int iLevel = milk.FitLevelModel(1, 1);
};

std::vector<std::string> VariableNames(const NCDataContainerBase& rData)
{
    std::vector<std::string> names;
    for (int c = 1; c <= rData.SizeVariables(); ++c)
        names.push_back(rData.GetVariableID(c, 1));
    return names;
}
} // namespace

TEST(Kaltra12DkpConverter, BatchConditionsMoveIntoADatasetOfOneRowPerBatch)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    const auto expected = MakeRelease12Form(milk, iPlain);
    ASSERT_EQ(milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
    const int nDatasets = milk.pProject->GetNumDataSets();
    const auto container = milk.pProject->GetModelInfo(milk.phaseModel.at("rise"))->mDataContainerID;

    Kaltra12DkpConverter converter(*milk.pProject, {});
    converter.Execute(nullptr, false);
    // One dataset more; the models are left as they were.
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets + 1);
    EXPECT_EQ(milk.pProject->GetModelInfo(milk.phaseModel.at("rise"))->mDataContainerID, container);
    // Every dataset of the batch project is batch data now.
    EXPECT_NE(milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
    const int iConditions = FindDataset(*milk.pProject, "BC_Milk");
    ASSERT_GT(iConditions, 0);
    const auto pConditions = milk.pProject->GetDataSet(iConditions);
    ASSERT_EQ(pConditions->SizeVariables(), 1);
    EXPECT_EQ(pConditions->GetVariableID(1, 1), "Diet");
    ASSERT_EQ(pConditions->SizeObservations(), static_cast<int>(expected.size()));
    const NCDataMatrix<float> values = pConditions->GetData(false, nullptr);
    const auto pIndex = std::as_const(*milk.pProject).GetObservations().GetInfosByUserID(1);
    for (int r = 1; r <= pConditions->SizeObservations(); ++r) {
        const ObservationInfo* pRow = pConditions->GetObservationInfo(r);
        const std::string strBatch = pRow->GetUserID(milk.pProject->GetObservations().GetRawBatchID());
        SCOPED_TRACE(strBatch);
        EXPECT_EQ(pRow->GetUserID(1), '$' + strBatch);
        ASSERT_EQ(expected.count(strBatch), 1u);
        EXPECT_EQ(values[r][1], expected.at(strBatch));
        EXPECT_NE(pIndex->GetInfo(('$' + strBatch).c_str()), nullptr) << "the batch-level observation exists";
    }
    // The batch information keeps no batch conditions.
    const auto pBatches = milk.pProject->GetDataSet(1)->GetBatchInfoVector();
    EXPECT_EQ(pBatches->GetBatchConditionIDs().Size(), 0);
    for (const auto& pBatch : pBatches->mvecBatches)
        EXPECT_EQ(pBatch->GetBatchConditionValues().Size(), 0);

    // A second run finds nothing left to move.
    const int nAfter = milk.pProject->GetNumDataSets();
    Kaltra12DkpConverter again(*milk.pProject, {});
    again.Execute(nullptr, false);
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nAfter);
}

TEST(Kaltra12DkpConverter, BatchConditionValuesThatDoNotMatchTheirVariablesAreRefused)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    int iPlain = 0;
    MakeRelease12Form(milk, iPlain);
    // One batch holds two values for the one batch-condition variable.
    const auto pMilk = milk.pProject->GetChangeableDataSet(1);
    BatchInfoVector batches(*pMilk->GetBatchInfoVector());
    auto pFirst = std::make_shared<BatchInfo>(*batches.mvecBatches.front());
    const NCDataVector<float> two(2, 1.0f);
    pFirst->SetBatchConditionValues(&two);
    batches.mvecBatches.front() = pFirst;
    pMilk->SetBatchInfoVector(&batches);
    const int nDatasets = milk.pProject->GetNumDataSets();

    Kaltra12DkpConverter converter(*milk.pProject, {});
    try {
        converter.Execute(nullptr, false);
        FAIL() << "the damaged batch information was accepted";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "The batch " + pFirst->GetName() +
                      " of the dataset Milk holds 2 batch conditions instead of 1. The project file seems to be "
                      "corrupt.");
    }
    // Nothing changed: the plain dataset has no batch flag yet.
    EXPECT_EQ(milk.pProject->GetNumDataSets(), nDatasets);
    EXPECT_EQ(FindDataset(*milk.pProject, "BC_Milk"), 0);
    EXPECT_EQ(milk.pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
}

TEST(Kaltra12DkpConverter, ModelsAreSavedAgainUnderTheirNumbersAndFittedAsBefore)
{
    Release12WithModels r;
    MilkProject& milk = r.milk;
    ProjectTest::ScriptedSink& sink = r.sink;
    const int iLevel = r.iLevel;
    struct Before
    {
        int iComponents;
        boost::uuids::uuid container;
        NCDataMatrix<float> T;
    };
    std::map<int, Before> before;
    for (const int n : {milk.phaseModel.at("rise"), milk.phaseModel.at("fall"), iLevel}) {
        auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(n));
        ASSERT_NE(pModel, nullptr) << n;
        before[n] = {milk.pProject->GetModelInfo(n)->SizeComponents(), milk.pProject->GetModelInfo(n)->mDataContainerID,
                     pModel->GetT()};
    }
    const int nModels = milk.pProject->GetNumModels();
    // The PCA is marked an impulse-response model.
    auto pMarked = milk.pProject->GetModelInfoCopy(iLevel);
    pMarked->miImpulseResponseMark = 1;
    milk.pProject->SaveModelInfo(pMarked.get(), 32);

    sink.mInformed.clear();
    sink.mErrors.clear();
    Kaltra12DkpConverter converter(*milk.pProject, {});
    converter.Execute(nullptr, true);
    EXPECT_EQ(sink.mInformed, std::vector<std::string>{});
    EXPECT_EQ(sink.mErrors, std::vector<std::string>{});
    EXPECT_EQ(milk.pProject->GetNumModels(), nModels);
    for (const auto& [n, b] : before) {
        SCOPED_TRACE(n);
        const auto pInfo = milk.pProject->GetModelInfo(n);
        ASSERT_NE(pInfo, nullptr);
        EXPECT_TRUE(milk.pProject->IsModelFitted(n));
        EXPECT_EQ(pInfo->SizeComponents(), b.iComponents);
        EXPECT_NE(pInfo->mDataContainerID, b.container) << "a fresh data container";
        auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(n));
        ASSERT_NE(pModel, nullptr);
        const NCDataMatrix<float> T = pModel->GetT();
        ASSERT_EQ(T.SizeRows(), b.T.SizeRows());
        ASSERT_EQ(T.SizeColumns(), b.T.SizeColumns());
        for (int a = 1; a <= T.SizeRows(); ++a)
            for (int i = 1; i <= T.SizeColumns(); ++i)
                EXPECT_NEAR(T[a][i], b.T[a][i], 1e-4f) << a << " " << i;
    }
    EXPECT_TRUE(milk.pProject->GetModelInfo(iLevel)->IsImpulseResponseModel());
    EXPECT_FALSE(milk.pProject->GetModelInfo(milk.phaseModel.at("rise"))->IsImpulseResponseModel());
    // The phase models still share one group.
    EXPECT_EQ(milk.pProject->GetModelInfo(milk.phaseModel.at("rise"))->miMotherModel,
              milk.pProject->GetModelInfo(milk.phaseModel.at("fall"))->miMotherModel);
}

TEST(Kaltra12DkpConverter, HierarchicalTopModelsAreDeletedAndTheUserIsTold)
{
    Release12WithModels r;
    MilkProject& milk = r.milk;
    ProjectTest::ScriptedSink& sink = r.sink;
    const int iBase = r.iLevel;
    const auto pExport = milk.pProject->SetHierarchicalBaseModel(iBase, 1, 32);
    ASSERT_NE(pExport, nullptr);
    const int iTop = milk.FitLevelModel(pExport->GetNumber(), 1);
    ASSERT_GT(milk.pProject->GetModelInfo(iTop)->mSourceModels.Size(), 0);

    sink.mInformed.clear();
    Kaltra12DkpConverter converter(*milk.pProject, {});
    converter.Execute(nullptr, true);
    EXPECT_LT(milk.pProject->GetModelIndex(iTop), 1);
    EXPECT_TRUE(milk.pProject->IsModelFitted(iBase));
    EXPECT_EQ(milk.pProject->GetHierarchicalParts(iBase), 0) << "the export is not restored";
    // (The dataset step may tell about the new batch-condition dataset first.)
    ASSERT_GE(sink.mInformed.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(sink.mInformed.end() - 2, sink.mInformed.end()),
              (std::vector<std::string>{
                  "Converting Models: Hierarchical top model(s) M" + std::to_string(iTop) +
                      " cannot be converted and must be recreated manually.",
                  "Converting Models: Hierarchical base variables were not created for the converted models " +
                      std::to_string(iBase) + "."}));
}

namespace
{
// Digits grouped one by one with an apostrophe: 12 reads 1'2.
struct EveryDigitGrouped : std::numpunct<char>
{
    char do_thousands_sep() const override { return '\''; }
    std::string do_grouping() const override { return "\1"; }
};

// The process locale for the lifetime of the object.
class ProcessLocale
{
public:
    explicit ProcessLocale(const std::locale& locale) : mPrevious(std::locale::global(locale)) {}
    ~ProcessLocale() { std::locale::global(mPrevious); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

private:
    std::locale mPrevious;
};
} // namespace

// The messages about hierarchical models write the model numbers with the
// process locale's number formatting.
TEST(Kaltra12DkpConverter, HierarchicalModelNumbersAreWrittenInTheProcessLocale)
{
    Release12WithModels r;
    MilkProject& milk = r.milk;
    // Models up to number 10 at least, so that the numbers that follow have
    // two digits.
    int iModel = 0;
    for (int k = 0; k < 12 && iModel < 10; ++k)
        iModel = milk.FitLevelModel(1, 1);
    ASSERT_GE(iModel, 10);
    const int iBase = milk.FitLevelModel(1, 1);
    ASSERT_GE(iBase, 11);
    const auto pExport = milk.pProject->SetHierarchicalBaseModel(iBase, 1, 32);
    ASSERT_NE(pExport, nullptr);
    const int iTop = milk.FitLevelModel(pExport->GetNumber(), 1);
    ASSERT_GT(iTop, iBase);
    const auto grouped = [](int n) {
        std::ostringstream os;
        os.imbue(std::locale(std::locale::classic(), new EveryDigitGrouped));
        os << n;
        return os.str();
    };
    ASSERT_EQ(grouped(12), "1'2");

    r.sink.mInformed.clear();
    {
        const ProcessLocale locale(std::locale(std::locale::classic(), new EveryDigitGrouped));
        Kaltra12DkpConverter converter(*milk.pProject, {});
        converter.Execute(nullptr, true);
    }
    ASSERT_GE(r.sink.mInformed.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(r.sink.mInformed.end() - 2, r.sink.mInformed.end()),
              (std::vector<std::string>{"Converting Models: Hierarchical top model(s) M" + grouped(iTop) +
                                            " cannot be converted and must be recreated manually.",
                                        "Converting Models: Hierarchical base variables were not created for the "
                                        "converted models " +
                                            grouped(iBase) + "."}));
}

TEST(Kaltra12DkpConverter, TheBatchLevelProjectIsRebuiltAsADatasetWithItsModel)
{
    Release12WithModels r;
    MilkProject& milk = r.milk;
    const int iRise = milk.phaseModel.at("rise"), iFall = milk.phaseModel.at("fall");

    const OldBatchLevelProject old(milk);
    ASSERT_GT(old.iModel, 0);
    ASSERT_GT(old.iTop, 0);
    const auto pOld = old.pProject;
    const NCDataMatrix<float>& table = old.table;
    const NCDataMatrix<float>& oldT = old.T;
    const NCDataMatrix<float>& oldTopT = old.topT;

    r.sink.mInformed.clear();
    Kaltra12DkpConverter converter(*milk.pProject, {pOld});
    converter.Execute(nullptr, true);
    EXPECT_EQ(r.sink.mInformed, std::vector<std::string>{});
    const int iLevel = FindDataset(*milk.pProject, "Milk BL");
    ASSERT_GT(iLevel, 0);
    const auto pLevel = milk.pProject->GetDataSet(iLevel);
    EXPECT_EQ(VariableNames(*pLevel), (std::vector<std::string>{"protein_rise_AVG.M" + std::to_string(iRise),
                                                                "protein_fall_AVG.M" + std::to_string(iFall),
                                                                "protein_rise_N.M" + std::to_string(iRise)}));
    const NCVariables& vars = milk.pProject->GetVariables();
    ASSERT_GT(vars.GetRawMaturityID(), 0);
    ASSERT_GT(vars.GetRawSourceID(), 0);
    // The count, which the recipe did not make, is cloned with the phase,
    // maturity and source of the old variable in the project's series of
    // those roles.
    {
        const VariableInfo* pVar = pLevel->GetVariableInfo(3);
        EXPECT_EQ(pVar->GetUserID(vars.GetRawPhaseID()), "rise");
        EXPECT_EQ(pVar->GetUserID(vars.GetRawMaturityID()), OldBatchLevelProject::Maturity(3));
        EXPECT_EQ(pVar->GetUserID(vars.GetRawSourceID()), "protein");
    }
    ASSERT_EQ(pLevel->SizeObservations(), static_cast<int>(milk.ref.batches.size()));
    const NCDataMatrix<float> values = pLevel->GetData(false, nullptr);
    for (int i = 1; i <= pLevel->SizeObservations(); ++i) {
        EXPECT_EQ(pLevel->GetObservationInfo(i)->GetUserID(1), '$' + milk.ref.batches[static_cast<std::size_t>(i - 1)]);
        EXPECT_EQ(values[i][1], table[i][1]);
        EXPECT_EQ(values[i][2], table[i][2]);
        EXPECT_EQ(values[i][3], table[i][3]);
    }
    // The old model again, on the new dataset, fitted alike.
    int iNewModel = 0;
    for (int k = 1; k <= milk.pProject->GetNumModels(); ++k) {
        const int n = milk.pProject->GetModelNumber(k);
        if (const auto pInfo = milk.pProject->GetModelInfo(n); pInfo && pInfo->mDatasets == std::vector<int>{iLevel})
            iNewModel = n;
    }
    ASSERT_GT(iNewModel, 0);
    auto pNewModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(iNewModel));
    ASSERT_NE(pNewModel, nullptr);
    const NCDataMatrix<float> T = pNewModel->GetT();
    ASSERT_EQ(T.SizeRows(), 1);
    ASSERT_EQ(T.SizeColumns(), oldT.SizeColumns());
    for (int i = 1; i <= T.SizeColumns(); ++i)
        EXPECT_NEAR(T[1][i], oldT[1][i], 1e-5f) << i;

    // The cropping rule on the new variable.
    const auto pNewSpec = milk.pProject->GetWSSpec(iNewModel);
    ASSERT_EQ(pNewSpec->GetExcludeValues().Size(), 1);
    EXPECT_EQ((*pNewSpec->GetExcludeValues()[1].mColumnTerm.GetMotherVariables())[1], pLevel->GetVarID(1));

    // Its export again, and the top model on it with the old top scores.
    int iNewTop = 0;
    for (int k = 1; k <= milk.pProject->GetNumModels(); ++k) {
        const int n = milk.pProject->GetModelNumber(k);
        if (const auto pInfo = milk.pProject->GetModelInfo(n); pInfo && pInfo->mSourceModels.Size() > 0)
            iNewTop = n;
    }
    ASSERT_GT(iNewTop, 0);
    EXPECT_EQ(milk.pProject->GetHierarchicalParts(iNewModel), 1);
    auto pNewTop = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(iNewTop));
    ASSERT_NE(pNewTop, nullptr);
    const NCDataMatrix<float> topT = pNewTop->GetT();
    ASSERT_EQ(topT.SizeColumns(), oldTopT.SizeColumns());
    for (int i = 1; i <= topT.SizeColumns(); ++i)
        EXPECT_NEAR(std::abs(topT[1][i]), std::abs(oldTopT[1][i]), 1e-4f) << i;
}

// The conversion reports over M + D + B steps (models, datasets, batch-level
// projects): the datasets in the sub-range 1 to D, one value each; the models
// from the last to the first, one sub-range each, then one sub-range per
// batch-level project.
TEST(Kaltra12DkpConverter, ProgressCoversDatasetsModelsAndBatchLevelProjects)
{
    Release12WithModels r;
    MilkProject& milk = r.milk;
    const OldBatchLevelProject old(milk);
    ASSERT_GT(old.iModel, 0);
    const int D = milk.pProject->GetNumDataSets();
    const int M = milk.pProject->GetNumModels();
    const int B = 1;
    const std::string T = std::to_string(M + D + B);
    ASSERT_GE(D, 2);
    ASSERT_GE(M, 3);

    const ProgressRecorder recorder;
    NCProgress progress("convert", 0.0f, 1.0f, false, false, false, "");
    Kaltra12DkpConverter converter(*milk.pProject, {old.pProject});
    converter.Execute(&progress, true);
    ASSERT_GT(FindDataset(*milk.pProject, "Milk BL"), 0);
    const auto records = ProgressRecorder::WithCaption("convert");
    ASSERT_EQ(records.size(), 1u);
    const ProgressRecord& all = records.front();
    EXPECT_EQ(all.OuterCalls(), (std::vector<std::string>{"range 1 " + T, "value " + T}));
    EXPECT_EQ(all.OuterSubRanges(),
              (std::vector<std::string>{"1 " + std::to_string(D) + " ", std::to_string(D) + " " + T + " "}));

    // The datasets: range 1 to D + 1, values 1 .. D.
    std::vector<std::string> datasets{"range 1 " + std::to_string(D + 1)};
    for (int i = 1; i <= D; ++i)
        datasets.push_back("value " + std::to_string(i));
    EXPECT_EQ(all.Inside(0).OuterCalls(), datasets);

    // The models: range 1 to B + M + 1, the step counter c with its
    // sub-range c to c + 1, then the batch-level project at M + 1.
    const ProgressRecord models = all.Inside(1);
    std::vector<std::string> values{"range 1 " + std::to_string(B + M + 1)};
    std::vector<std::string> steps;
    for (int c = 1; c <= M + B; ++c) {
        values.push_back("value " + std::to_string(c));
        steps.push_back(std::to_string(c) + " " + std::to_string(c + 1) + " ");
    }
    EXPECT_EQ(models.OuterCalls(), values);
    EXPECT_EQ(models.OuterSubRanges(), steps);
    // The batch-level dataset is made within the last step.
    const ProgressRecord level = models.Inside(static_cast<std::size_t>(M));
    EXPECT_NE(std::find(level.mCalls.begin(), level.mCalls.end(), "text Creating batch level dataset"),
              level.mCalls.end());
}

// A filtered release-12 project keeps its filter as filter 0: the filter is
// stored again with the first dataset, and the progress is hidden while the
// user is told what a converted filtered project lacks.
TEST(Kaltra12DkpConverter, TheProgressIsHiddenWhileTheUserIsToldAboutTheFilter)
{
    MilkProject milk;
    ProjectTest::ScriptedSink sink;
    {
        const SpectralProjectPtr pSelf = milk.pProject->GetSelf();
        const auto pFilter = ChainedSModel::Create(pSelf, ChainedSModel::Members{SNVModel::Create(pSelf)}, {1});
        const auto pFirst = milk.pProject->GetDataSet(1);
        pFilter->SetObservationInfos(pFirst->GetObservationInfoVector(), {1});
        pFilter->SetOriginalIDs(pFirst->GetVarIDs());
        pFilter->SetTransformedIDs(pFirst->GetVarIDs(), {1});
        ASSERT_TRUE(milk.pProject->SaveSpectralModel(pFilter, pFirst));
        // Moved to where release 12 kept it.
        const std::string strSaved = NCProject::StaticGetStreamName(23, pFilter->GetFilterID());
        std::string bytes;
        {
            const auto pIn = milk.pSource->GetIStream(strSaved);
            ASSERT_NE(pIn, nullptr);
            bytes.assign(std::istreambuf_iterator<char>(*pIn), std::istreambuf_iterator<char>());
        }
        *milk.pSource->GetOStream(NCProject::StaticGetStreamName(23, 0)) << bytes;
        milk.pSource->DeleteSource(strSaved);
    }
    ASSERT_NE(milk.pProject->GetSpectralFilter(0, true), nullptr);
    const int D = milk.pProject->GetNumDataSets();
    sink.mInformed.clear();

    const ProgressRecorder recorder;
    NCProgress progress("convert", 0.0f, 1.0f, false, false, false, "");
    Kaltra12DkpConverter converter(*milk.pProject, {});
    converter.Execute(&progress, false);
    ASSERT_EQ(sink.mInformed.size(), 1u);
    EXPECT_EQ(sink.mInformed[0].rfind("Converting Filterer Projects: When converting filtered projects", 0), 0u)
        << sink.mInformed[0];
    const auto records = ProgressRecorder::WithCaption("convert");
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> datasets{"range 1 " + std::to_string(D + 1), "value 1", "hide", "show"};
    for (int i = 2; i <= D; ++i)
        datasets.push_back("value " + std::to_string(i));
    EXPECT_EQ(records.front().Inside(0).OuterCalls(), datasets);
}
