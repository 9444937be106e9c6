// Batch-level datasets and models rebuilt after the batch evolution model of
// nlme::Milk changed: the recreated dataset equals one built afresh from the
// changed phase models, the model on it is fitted like the old one, and what
// cannot be rebuilt is reported with the verb of the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ComponentStopProgress.h"
#include "MilkBatchProject.h"
#include "RecordingProgress.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/RecreateBatchLevel.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "utl/UserComm.h"

namespace kr_test_RecreateBatchLevelTest
{

using namespace BatchLevelTest;

namespace
{
CreateBatchLevelInfo ScoresAndMeans(unsigned int uProtein)
{
    CreateBatchLevelInfo record;
    record.mvComponents = {Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                           Kind(BatchLevelComponent::SUMMARY, uProtein, -2, 4)};
    return record;
}

std::shared_ptr<NCDataSet> Build(MilkProject& milk, const std::string& strName)
{
    return milk.BuildLevel(strName, ScoresAndMeans(milk.uProtein));
}

std::vector<std::string> VariableNames(const NCDataContainerBase& rData)
{
    std::vector<std::string> names;
    for (int c = 1; c <= rData.SizeVariables(); ++c)
        names.push_back(rData.GetVariableID(c, 1));
    return names;
}

// The numbers of the project's hierarchical datasets.
std::vector<int> HierarchicalDatasets(const NCProject& project)
{
    std::vector<int> found;
    for (int k = 1; k <= project.GetNumDataSets(); ++k) {
        const int n = project.GetDataSetNumber(k);
        if (const auto p = project.GetDataSetInfo(n); p && (p->GetDataType() & NCDataContainerBase::eHierarchical) != 0)
            found.push_back(n);
    }
    return found;
}

// The change of the batch evolution model: the phase model refitted with n
// components, and what was built on the old one removed with it.
void Change(MilkProject& milk, const std::string& strPhase, int n, int iOldDataset)
{
    auto pModel = std::dynamic_pointer_cast<OnionModel>(milk.pProject->GetModel(milk.phaseModel.at(strPhase)));
    ASSERT_NE(pModel, nullptr);
    pModel->SetNumberOfComponents(n);
    if (milk.pProject->GetDataSetInfo(iOldDataset)) {
        ASSERT_TRUE(milk.pProject->DeleteDataSet(iOldDataset, true, true));
    }
}

// Milk of two-component phase models with the batch-level dataset "Level"
// of their scores and means, and a one-component model on it.
struct LevelProject
{
    MilkProject milk{2};
    ProjectTest::ScriptedSink sink;
    std::shared_ptr<NCDataSet> pOld = Build(milk, "Level");
    int iOld = pOld ? pOld->GetNumber() : 0;
    int iLevel = pOld ? milk.FitLevelModel(iOld, 1) : 0;
    int iRise = milk.phaseModel.at("rise");
};

// The same with a second one-component model on the dataset.
struct TwoModelsProject : LevelProject
{
    int iFirst = iLevel;
    int iSecond = pOld ? milk.FitLevelModel(iOld, 1) : 0;
};
} // namespace

TEST(RecreateBatchLevel, ARefitWithOneComponentFewerRebuildsTheDatasetAndItsModel)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const int iOldDataset = pOld->GetNumber();
    const int iLevel = milk.FitLevelModel(iOldDataset, 1);
    const std::vector<std::string> oldNames = VariableNames(*pOld);

    const int iRise = milk.phaseModel.at("rise");
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    Change(milk, "rise", 1, iOldDataset);
    EXPECT_LT(milk.pProject->GetModelIndex(iLevel), 1) << "the model went with its dataset";

    UserComm* pBefore = UserComm::GetUserComm();
    ProjectTest::ScriptedSink host;
    UserComm::SetUserComm(pBefore);
    ASSERT_TRUE(recreate.Execute(iRise, &host));
    EXPECT_EQ(UserComm::GetUserComm(), pBefore) << "the thread's own sink is back";
    EXPECT_EQ(recreate.mstrReport, "");

    // The phase models, then the recreated batch-level model.
    ASSERT_EQ(recreate.mvecNewDatasets.size(), 1u);
    const int iNewDataset = recreate.mvecNewDatasets.front();
    ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
    EXPECT_EQ(recreate.mvecNewModels[0], std::min(iRise, milk.phaseModel.at("fall")));
    EXPECT_EQ(recreate.mvecNewModels[1], std::max(iRise, milk.phaseModel.at("fall")));
    const int iNewLevel = recreate.mvecNewModels[2];

    // The dataset equals one built afresh from phase models changed alike
    // (in a project of its own: one project builds a recipe once).
    const auto pNew = milk.pProject->GetDataSet(iNewDataset);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetName(), "Level");
    EXPECT_EQ(VariableNames(*pNew), oldNames);
    MilkProject fresh(2);
    Change(fresh, "rise", 1, -1);
    const auto pFresh = Build(fresh, "Level");
    ASSERT_NE(pFresh, nullptr);
    EXPECT_EQ(VariableNames(*pFresh), oldNames);
    const NCDataMatrix<float> a = pNew->GetData(false, nullptr);
    const NCDataMatrix<float> b = pFresh->GetData(false, nullptr);
    ASSERT_EQ(a.SizeRows(), b.SizeRows());
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
    for (int r = 1; r <= a.SizeRows(); ++r)
        for (int c = 1; c <= a.SizeColumns(); ++c)
            EXPECT_EQ(a[r][c], b[r][c]) << r << " " << c;

    // The model works on the new dataset and is fitted as before.
    const auto pInfo = milk.pProject->GetModelInfo(iNewLevel);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->mDatasets, (std::vector<int>{iNewDataset}));
    EXPECT_TRUE(milk.pProject->IsModelFitted(iNewLevel));
    EXPECT_EQ(pInfo->SizeComponents(), 1);
    EXPECT_EQ(iNewLevel, iLevel) << "a number that is free again is taken back";
}

TEST(RecreateBatchLevel, WithoutRefitNoDependentModelIsTouched)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    milk.FitLevelModel(pOld->GetNumber(), 1);
    const int iRise = milk.phaseModel.at("rise");
    const int nModels = milk.pProject->GetNumModels();
    RecreateBatchLevel recreate(*milk.pProject, iRise, false);
    Change(milk, "rise", 1, pOld->GetNumber());
    const int nAfterChange = milk.pProject->GetNumModels();
    ASSERT_TRUE(recreate.Execute(iRise, nullptr));
    EXPECT_EQ(recreate.mvecNewModels.size(), 2u) << "the phase models only";
    EXPECT_EQ(recreate.mvecNewDatasets.size(), 1u);
    EXPECT_EQ(milk.pProject->GetNumModels(), nAfterChange);
    EXPECT_LE(nAfterChange, nModels);
}

TEST(RecreateBatchLevel, AnUnfittedModelIsRecreatedUnfitted)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const int iUnfitted = milk.FitLevelModel(pOld->GetNumber(), 0);
    ASSERT_FALSE(milk.pProject->IsModelFitted(iUnfitted));
    RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
    Change(milk, "rise", 1, pOld->GetNumber());
    // A thread without a sink of its own does not keep the host's.
    ProjectTest::ScriptedSink host;
    UserComm* pSaved = UserComm::SetUserComm(nullptr);
    ASSERT_TRUE(recreate.Execute(milk.phaseModel.at("rise"), &host));
    UserComm* pNow = UserComm::SetUserComm(pSaved);
    EXPECT_NE(pNow, &host);
    // A sink made on demand since then belongs to whoever replaces it.
    if (pNow != &host)
        delete pNow;
    EXPECT_EQ(recreate.mstrReport, "");
    ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
    EXPECT_EQ(recreate.mvecNewModels.back(), iUnfitted);
    EXPECT_FALSE(milk.pProject->IsModelFitted(iUnfitted));
    EXPECT_EQ(milk.pProject->GetModelInfo(iUnfitted)->mDatasets, (std::vector<int>{recreate.mvecNewDatasets.at(0)}));
}

TEST(RecreateBatchLevel, OneUnfittedModelAtMostAndTheReportSaysSoWithTheVerbOfTheChange)
{
    // The constructor's number: "recreated"; the other phase model of the
    // same batch model stands for it: "copied".
    for (const std::string phase : {"rise", "fall"}) {
        SCOPED_TRACE(phase);
        TwoModelsProject two;
        MilkProject& milk = two.milk;
        const auto& pOld = two.pOld;
        ASSERT_NE(pOld, nullptr);
        const int iFirst = two.iFirst, iSecond = two.iSecond;
        ASSERT_LT(iFirst, iSecond);
        const std::string strFirst = milk.pProject->GetModelInfo(iFirst)->FormatName();
        const std::string strSecond = milk.pProject->GetModelInfo(iSecond)->FormatName();
        RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
        // Both phase models lose their components: the dataset is rebuilt
        // with the means alone, the scores the models used are gone.
        Change(milk, "rise", 0, pOld->GetNumber());
        Change(milk, "fall", 0, pOld->GetNumber());
        ASSERT_TRUE(recreate.Execute(milk.phaseModel.at(phase), nullptr));
        const std::string verb = phase == "rise" ? "recreated" : "copied";
        EXPECT_EQ(recreate.mstrReport, "Model " + strFirst +
                                           "\nThe variables in the new model are different from the original one.\n"
                                           "Settings has been copied as far as possible.\n\n"
                                           "Model " +
                                           strSecond + " could not be " + verb +
                                           ", we only allow one unfitted model.\n");
        ASSERT_EQ(recreate.mvecNewDatasets.size(), 1u);
        EXPECT_EQ(VariableNames(*milk.pProject->GetDataSet(recreate.mvecNewDatasets[0])),
                  (std::vector<std::string>{"protein_rise_AVG.M" + std::to_string(milk.phaseModel.at("rise")),
                                            "protein_fall_AVG.M" + std::to_string(milk.phaseModel.at("fall"))}));
        // The first model is there again, on the new dataset, unfitted.
        ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
        EXPECT_EQ(recreate.mvecNewModels.back(), iFirst);
        EXPECT_FALSE(milk.pProject->IsModelFitted(iFirst));
        EXPECT_LT(milk.pProject->GetModelIndex(iSecond), 1);
    }
}

TEST(RecreateBatchLevel, CroppingIsCarriedOverToTheVariableOfTheSameName)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const std::string strMean = "protein_rise_AVG.M" + std::to_string(milk.phaseModel.at("rise"));
    unsigned int uMean = 0;
    for (int c = 1; c <= pOld->SizeVariables(); ++c)
        if (pOld->GetVariableID(c, 1) == strMean)
            uMean = pOld->GetVarID(c);
    ASSERT_NE(uMean, 0u);
    // A PCA of the level data that crops the rise means at 3.3.
    std::shared_ptr<NCIntVector> pObservations;
    const auto pCreator = WorksetCreator::CreateNewWorkset(*milk.pProject, pObservations, {pOld->GetNumber()}, {});
    pCreator->meModelType = 0x101;
    ExcludeValuesContainer rules;
    const ColumnTerm mean(NCUIntVector({uMean}), TermLagInfoVector(), nullptr);
    rules.AppendExcludedValues(ExcludeStruct(&mean, 3.3f, -1e6f, -99.0f, -99.0f, 3.3f, -1e6f, ExcludeStruct::Value,
                                             ExcludeStruct::Value, ExcludeStruct::Value, ExcludeStruct::Value, nullptr,
                                             0, -1, -1, {}));
    pCreator->SetExcludeValuesContainer(&rules);
    ASSERT_TRUE(pCreator->Execute(true, false, nullptr));
    const int iLevel = pCreator->GetNewSpec()->GetModelNumber();
    ASSERT_EQ(milk.pProject->GetWSSpec(iLevel)->GetExcludeValues().Size(), 1);

    RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
    Change(milk, "rise", 1, pOld->GetNumber());
    ASSERT_TRUE(recreate.Execute(milk.phaseModel.at("rise"), nullptr));
    EXPECT_EQ(recreate.mstrReport, "");
    const auto pNewSpec = milk.pProject->GetWSSpec(recreate.mvecNewModels.back());
    ASSERT_NE(pNewSpec, nullptr);
    ASSERT_EQ(pNewSpec->GetExcludeValues().Size(), 1);
    const unsigned int uNew = (*pNewSpec->GetExcludeValues()[1].mColumnTerm.GetMotherVariables())[1];
    EXPECT_EQ(std::as_const(*milk.pProject).GetVariables().GetVariableInfo(uNew)->GetUserID(1), strMean);
}

// The alarm limits of a rebuilt batch-level model come along with it; limits
// whose stored text does not read whole are not copied as an empty list.
TEST(RecreateBatchLevel, TheModelKeepsItsAlarmLimitsAndDamagedOnesAreNotCopied)
{
    const std::string strLimits = R"([{"limits":{"hi":2},"type":"DModX"}])";
    for (const bool bDamaged : {false, true}) {
        MilkProject milk(2);
        ProjectTest::ScriptedSink sink;
        const auto pOld = Build(milk, "Level");
        ASSERT_NE(pOld, nullptr);
        const int iOldDataset = pOld->GetNumber();
        const int iLevel = milk.FitLevelModel(iOldDataset, 1);
        const std::string strStream = "ncAlarmsAndLimits" + std::to_string(iLevel);
        milk.pSource->SetBytes(strStream, bDamaged ? std::string("[{") : strLimits);

        const int iRise = milk.phaseModel.at("rise");
        RecreateBatchLevel recreate(*milk.pProject, iRise, true);
        Change(milk, "rise", 1, iOldDataset);
        ProjectTest::ScriptedSink host;
        ASSERT_TRUE(recreate.Execute(iRise, &host)) << bDamaged;
        ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
        const int iNewLevel = recreate.mvecNewModels[2];
        const std::string strNew = "ncAlarmsAndLimits" + std::to_string(iNewLevel);
        if (bDamaged)
            EXPECT_FALSE(milk.pSource->StreamExists(strNew)) << "nothing copied over the rebuilt model";
        else
            EXPECT_EQ(milk.pSource->GetBytes(strNew), strLimits);
    }
}

TEST(RecreateBatchLevel, APhaseModelThatExportedExportsAgainWithItsNewComponents)
{
    MilkProject milk(2, 0x402u, "milk", true);
    ProjectTest::ScriptedSink sink;
    const int iRise = milk.phaseModel.at("rise");
    ASSERT_EQ(milk.pProject->GetModelInfo(iRise)->SizeComponents(), 2);
    const auto pExport = milk.pProject->SetHierarchicalBaseModel(iRise, 1, 32);
    ASSERT_NE(pExport, nullptr);
    const auto exports = [&milk] { return HierarchicalDatasets(*milk.pProject); };
    ASSERT_EQ(exports().size(), 1u);
    EXPECT_EQ(milk.pProject->GetDataSet(exports()[0])->SizeVariables(), 2);

    // The change: the phase model refitted with one component, its export
    // gone with the old fit.
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    Change(milk, "rise", 1, -1);
    milk.pProject->SetHierarchicalBaseModel(iRise, 0, 32);
    ASSERT_EQ(milk.pProject->GetHierarchicalParts(iRise), 0);
    ASSERT_EQ(exports().size(), 0u);
    ASSERT_TRUE(recreate.Execute(iRise, nullptr));
    EXPECT_EQ(recreate.mstrReport, "");
    EXPECT_EQ(milk.pProject->GetHierarchicalParts(iRise), 1);
    const auto after = exports();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(milk.pProject->GetDataSet(after[0])->SizeVariables(), 1) << "the scores of the one component left";
}

TEST(RecreateBatchLevel, ARefitStopsWhereTheNewPhaseModelHasNoFurtherComponent)
{
    MilkProject milk(2, 0x402u, "milk", true);
    ProjectTest::ScriptedSink sink;
    const int iRise = milk.phaseModel.at("rise");
    ASSERT_EQ(milk.pProject->GetModelInfo(iRise)->SizeComponents(), 2);
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    // The change: a new batch evolution model without the square in X, not
    // fitted yet; its phase models have room for one component only.
    const auto fresh = milk.AddBatchModel(0x402u, 0, false, false);
    ASSERT_EQ(fresh.size(), 2u);
    for (const auto& [phase, n] : fresh)
        ASSERT_FALSE(milk.pProject->IsModelFitted(n)) << phase;
    ASSERT_TRUE(recreate.Execute(fresh.at("rise"), nullptr));
    EXPECT_EQ(recreate.mstrReport, "");
    for (const auto& [phase, n] : fresh) {
        SCOPED_TRACE(phase);
        EXPECT_TRUE(milk.pProject->IsModelFitted(n));
        EXPECT_EQ(milk.pProject->GetModelInfo(n)->SizeComponents(), 1);
    }
    EXPECT_EQ(recreate.mvecNewModels, (std::vector<int>{std::min(fresh.at("rise"), fresh.at("fall")),
                                                        std::max(fresh.at("rise"), fresh.at("fall"))}));
}

TEST(RecreateBatchLevel, ARefitThatThrowsIsReportedAndTheOthersGoOn)
{
    ProjectTest::RegisterBuiltInModelClasses({ModelTypeE::OPLS_Class});
    MilkProject milk(1, 0x402u, "milk", true);
    ProjectTest::ScriptedSink sink;
    // An OPLS batch evolution model of one predictive and one orthogonal
    // component per phase, over the protein and its square.
    const auto old = milk.AddBatchModel(ModelTypeE::OPLS_Class, 0, true, false);
    ASSERT_EQ(old.size(), 2u);
    for (const auto& [phase, n] : old) {
        auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(milk.pProject->GetModel(n));
        ASSERT_NE(pModel, nullptr) << phase;
        pModel->Fit(nullptr, 1, 1, 0, -1, -1);
        ASSERT_EQ(milk.pProject->GetModelInfo(n)->SizeXSideOrthogonalComponents(), 1) << phase;
    }
    RecreateBatchLevel recreate(*milk.pProject, old.at("rise"), true);
    // The change: a new OPLS batch evolution model over the protein alone,
    // which cannot take the old counts: each refit throws.
    const auto fresh = milk.AddBatchModel(ModelTypeE::OPLS_Class, 0, false, false);
    ASSERT_TRUE(recreate.Execute(fresh.at("rise"), nullptr));
    std::string expected;
    for (const int n : {std::min(fresh.at("rise"), fresh.at("fall")), std::max(fresh.at("rise"), fresh.at("fall"))}) {
        expected += "Model " + milk.pProject->GetModelInfo(n)->FormatName() +
                    " could not be fitted as the original: The workset does not have enough X-variables to fit "
                    "1+1+0 components.\n";
        EXPECT_FALSE(milk.pProject->IsModelFitted(n)) << n;
    }
    EXPECT_EQ(recreate.mstrReport, expected);
    EXPECT_EQ(recreate.mvecNewModels.size(), 2u) << "both phase models, the failing first one too";
}

TEST(RecreateBatchLevel, ACancelInsideARefitIsReportedAndTheLaterDependentsAreRecreated)
{
    TwoModelsProject two;
    MilkProject& milk = two.milk;
    ASSERT_NE(two.pOld, nullptr);
    const int iFirst = two.iFirst, iSecond = two.iSecond;
    ASSERT_LT(iFirst, iSecond);
    const std::string strFirst = milk.pProject->GetModelInfo(iFirst)->FormatName();
    RecreateBatchLevel recreate(*milk.pProject, milk.phaseModel.at("rise"), true);
    Change(milk, "rise", 1, two.iOld);
    // The user stops the first component the refit of the first model
    // computes, and only that one.
    const ComponentStopProgress stop(false);
    ASSERT_TRUE(recreate.Execute(milk.phaseModel.at("rise"), nullptr));
    EXPECT_EQ(ComponentStopProgress::Stops(), 1);
    EXPECT_EQ(recreate.mstrReport,
              "Model " + strFirst + " could not be fitted as the original: PC component aborted.\n");
    ASSERT_EQ(recreate.mvecNewDatasets.size(), 1u);
    ASSERT_EQ(recreate.mvecNewModels.size(), 4u);
    EXPECT_EQ(recreate.mvecNewModels[2], iFirst);
    EXPECT_EQ(recreate.mvecNewModels[3], iSecond);
    EXPECT_FALSE(milk.pProject->IsModelFitted(iFirst));
    // The model after it is recreated on the new dataset and fitted as before.
    const auto pSecond = milk.pProject->GetModelInfo(iSecond);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->mDatasets, (std::vector<int>{recreate.mvecNewDatasets[0]}));
    EXPECT_TRUE(milk.pProject->IsModelFitted(iSecond));
    EXPECT_EQ(pSecond->SizeComponents(), 1);
}

TEST(RecreateBatchLevel, WithoutRefitACancelledAutoFitIsDroppedAndTheOthersGoOn)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const int iRise = milk.phaseModel.at("rise");
    RecreateBatchLevel recreate(*milk.pProject, iRise, false);
    // The change: a new batch evolution model, not fitted yet.
    const auto fresh = milk.AddBatchModel(0x402u, 0, false, false);
    ASSERT_EQ(fresh.size(), 2u);
    const int iLow = std::min(fresh.at("rise"), fresh.at("fall"));
    const int iHigh = std::max(fresh.at("rise"), fresh.at("fall"));
    // The user stops the first component of the first phase model's fit.
    const ComponentStopProgress stop(false);
    ASSERT_TRUE(recreate.Execute(fresh.at("rise"), nullptr));
    EXPECT_EQ(ComponentStopProgress::Stops(), 1);
    EXPECT_EQ(recreate.mstrReport, "");
    EXPECT_EQ(recreate.mvecNewModels, (std::vector<int>{iLow, iHigh}));
    EXPECT_FALSE(milk.pProject->IsModelFitted(iLow));
    EXPECT_TRUE(milk.pProject->IsModelFitted(iHigh));
}

TEST(RecreateBatchLevel, ARecreatedModelThatExportedExportsAgain)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const int iLevel = milk.FitLevelModel(pOld->GetNumber(), 1);
    ASSERT_NE(milk.pProject->SetHierarchicalBaseModel(iLevel, 1, 32), nullptr);
    const auto exports = [&milk] { return HierarchicalDatasets(*milk.pProject).size(); };
    ASSERT_EQ(exports(), 1u);
    const int iRise = milk.phaseModel.at("rise");
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    Change(milk, "rise", 1, pOld->GetNumber());
    ASSERT_LT(milk.pProject->GetModelIndex(iLevel), 1) << "the model and its export went with the dataset";
    ASSERT_EQ(exports(), 0u);
    ASSERT_TRUE(recreate.Execute(iRise, nullptr));
    EXPECT_EQ(recreate.mstrReport, "");
    ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
    const int iNewLevel = recreate.mvecNewModels.back();
    EXPECT_TRUE(milk.pProject->IsModelFitted(iNewLevel));
    EXPECT_EQ(milk.pProject->GetHierarchicalParts(iNewLevel), 1);
    EXPECT_EQ(exports(), 1u);
}

TEST(RecreateBatchLevel, AComplementDatasetOfBatchesTheModelsDidNotUseIsRebuiltToo)
{
    MilkProject milk(2);
    ProjectTest::ScriptedSink sink;
    milk.AddUnusedCows();
    const std::string strFirst = milk.ref.batches.at(0), strSecond = milk.ref.batches.at(1);

    const auto pOld = Build(milk, "Level");
    ASSERT_NE(pOld, nullptr);
    const int iRise = milk.phaseModel.at("rise");
    int iComplement = 0;
    {
        CreateBatchLevelComponents recipe;
        ASSERT_TRUE(recipe.InitModels(iRise, *milk.pProject));
        const auto additional = recipe.GetAdditionalBatches(*milk.pProject);
        ASSERT_EQ(additional.size(), 1u);
        EXPECT_EQ(additional[0].second, (std::set<std::string>{"N1", "N2"}));
        const auto made = CreateBatchLevel::CreateAdditionalDatasets(additional, iRise, *milk.pProject, nullptr);
        ASSERT_EQ(made.size(), 1u);
        ASSERT_EQ(made[0]->SizeObservations(), 2);
        iComplement = made[0]->GetNumber();
        // Named after its source, with a number once the name is taken; its
        // log is the source's after a new time stamp.
        EXPECT_EQ(made[0]->GetName(), "Level Complement Batches");
        const std::string& strSourceLog = pOld->GetImportLog();
        const std::string& strLog = made[0]->GetImportLog();
        ASSERT_NE(strSourceLog.find('\n'), std::string::npos);
        const std::string strTail = strSourceLog.substr(strSourceLog.find('\n'));
        ASSERT_GT(strLog.size(), strTail.size());
        EXPECT_EQ(strLog.front(), '[');
        EXPECT_EQ(strLog.substr(strLog.size() - strTail.size()), strTail);
        EXPECT_EQ(strLog[strLog.size() - strTail.size() - 1], ']');
        std::vector<int> extra;
        for (const std::string strNext : {"Level Complement Batches 1", "Level Complement Batches 2"}) {
            const auto again = CreateBatchLevel::CreateAdditionalDatasets(additional, iRise, *milk.pProject, nullptr);
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0]->GetName(), strNext);
            extra.push_back(again[0]->GetNumber());
        }
        for (const int iExtra : extra)
            ASSERT_TRUE(milk.pProject->DeleteDataSet(iExtra, true, true));
    }

    // The change removes both batch-level datasets of the old fit.
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    Change(milk, "rise", 1, pOld->GetNumber());
    ASSERT_TRUE(milk.pProject->DeleteDataSet(iComplement, true, true));
    ASSERT_TRUE(recreate.Execute(iRise, nullptr));
    EXPECT_EQ(recreate.mstrReport, "");
    ASSERT_EQ(recreate.mvecNewDatasets.size(), 2u);
    const auto pLevel = milk.pProject->GetDataSet(recreate.mvecNewDatasets[0]);
    const auto pComplement = milk.pProject->GetDataSet(recreate.mvecNewDatasets[1]);
    ASSERT_NE(pLevel, nullptr);
    ASSERT_NE(pComplement, nullptr);
    // The complement holds the two new cows in the variables of the rebuilt
    // dataset; their values are those of the cows they copy.
    EXPECT_EQ(VariableNames(*pComplement), VariableNames(*pLevel));
    EXPECT_EQ(pComplement->GetVarID(1), pLevel->GetVarID(1));
    ASSERT_EQ(pComplement->SizeObservations(), 2);
    const NCDataMatrix<float> level = pLevel->GetData(false, nullptr);
    const NCDataMatrix<float> complement = pComplement->GetData(false, nullptr);
    for (int r = 1; r <= 2; ++r) {
        const std::string strCow = pComplement->GetObservationInfo(r)->GetUserID(1);
        SCOPED_TRACE(strCow);
        ASSERT_TRUE(strCow == "$N1" || strCow == "$N2");
        const std::string strCopied = '$' + (strCow == "$N1" ? strFirst : strSecond);
        int iRow = 0;
        for (int k = 1; k <= pLevel->SizeObservations(); ++k)
            if (pLevel->GetObservationInfo(k)->GetUserID(1) == strCopied)
                iRow = k;
        ASSERT_GT(iRow, 0);
        for (int c = 1; c <= level.SizeColumns(); ++c)
            EXPECT_NEAR(complement[r][c], level[iRow][c], 1e-4f) << c;
    }
}

// A batch-level dataset that a filter made (preprocessed and batch level)
// is not recreated: the report says so with the verb of the change, and the
// model on it fails, as every model on a dataset that was not recreated.
TEST(RecreateBatchLevel, APreprocessedBatchLevelDatasetIsNotRecreatedNorTheModelOnIt)
{
    LevelProject level;
    MilkProject& milk = level.milk;
    const int iOld = level.iOld, iLevel = level.iLevel, iRise = level.iRise;
    ASSERT_GT(iLevel, 0);
    {
        const auto pData = milk.pProject->GetChangeableDataSet(iOld);
        ASSERT_NE(pData, nullptr);
        pData->SetSource(NCDataContainerBase::eSpectral | NCDataContainerBase::eBatchLevel, pData->GetSourceID());
        milk.pProject->SaveDataSet(pData);
    }
    const std::string strModel = milk.pProject->GetModelInfo(iLevel)->FormatName();
    for (const int iTarget : {iRise, milk.phaseModel.at("fall")}) {
        SCOPED_TRACE(iTarget);
        RecreateBatchLevel recreate(*milk.pProject, iRise, true);
        ASSERT_TRUE(recreate.Execute(iTarget, nullptr));
        const std::string verb = iTarget == iRise ? "recreated" : "copied";
        EXPECT_EQ(recreate.mstrReport, "Preprocessed dataset Level is not " + verb + ".\nModel " + strModel +
                                           " could not be " + verb + ".\n");
        EXPECT_TRUE(recreate.mvecNewDatasets.empty());
        EXPECT_EQ(recreate.mvecNewModels.size(), 2u) << "the phase models only";
        EXPECT_NE(milk.pProject->GetDataSetInfo(iOld), nullptr) << "the dataset stays";
    }
}

// Execute reports "Updating batch level" over one step per phase model and
// per dependent: the two new phase models, then the batch-level dataset
// (whose builder reports inside its step), then the model on it.
TEST(RecreateBatchLevel, ProgressHasOneStepPerPhaseModelAndPerDependent)
{
    LevelProject level;
    MilkProject& milk = level.milk;
    ASSERT_GT(level.iLevel, 0);
    const int iRise = level.iRise;
    RecreateBatchLevel recreate(*milk.pProject, iRise, true);
    Change(milk, "rise", 1, level.iOld);

    const ProgressRecorder recorder;
    ASSERT_TRUE(recreate.Execute(iRise, nullptr));
    ASSERT_EQ(recreate.mvecNewDatasets.size(), 1u);
    ASSERT_EQ(recreate.mvecNewModels.size(), 3u);
    const auto records = ProgressRecorder::WithCaption("Updating batch level");
    ASSERT_EQ(records.size(), 1u);
    const ProgressRecord& r = records.front();
    // Range 0 to 2 dependents + 2 old phase models; switches false, true, true.
    EXPECT_EQ(r.mstrMade, "Updating batch level 0 4 011 ");
    EXPECT_EQ(r.OuterSubRanges(), (std::vector<std::string>{"0 1 ", "1 2 ", "2 3 ", "3 4 "}));
    EXPECT_EQ(r.OuterCalls(), std::vector<std::string>{});
    // The dataset is made within the third step.
    const auto begin = std::find(r.mCalls.begin(), r.mCalls.end(), "push 2 3 ");
    const auto end = std::find(r.mCalls.begin(), r.mCalls.end(), "push 3 4 ");
    ASSERT_LT(begin, end);
    EXPECT_NE(std::find(begin, end, "text Creating batch level dataset"), end);
}

} // namespace kr_test_RecreateBatchLevelTest

// The model number a batch-level variable's name carries after its "M" is
// read whole, as far as an int holds it: a name of a model numbered beyond
// 10^9 is not taken for that of the model of its first nine digits.
TEST(RecreateBatchLevel, ModelNumbersInNamesAreReadWhole)
{
    const struct
    {
        const char* szText;
        int iModel;
    } cases[] = {
        {"", 0},
        {"$t1", 0},
        {"7", 7},
        {"12$t1", 12},
        {"0012", 12},
        {"1000000015$t1", 1000000015},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999$t1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.iModel, RecreateBatchLevel::LeadingModelNumber(c.szText)) << c.szText;
}
