// Project files of older releases opened through the project reader: the
// shorthand recipe records of a file of version 8 are expanded while the
// models are listed, and a release-12 project with its separate batch-level
// project is converted. The files are written by
// tests/fixtures/batchlevel/make_old_batch_projects.cpp.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Release12Project.h"
#include "dvstream/StreamSourceInPlace.h"
#include "nc/batchlevel/CreateBatchLevel.h"
#include "nc/batchlevel/Kaltra12DkpConverter.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/ProjectHandler.h"
#include "nc/project/ProjectVersion.h"
#include "nc/results/FullProjectServices.h"
#include "nc/util/NCError.h"

using namespace BatchLevelTest;
namespace fs = std::filesystem;

namespace
{
// Copies of the files in a private folder (the reader's temporary folder of
// a file is named after its path), opened through a handler of its own that
// hands its projects the full set of services.
class OldProjectFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProjectTest::RegisterBuiltInModelClasses({0x101, 0x401, 2, 0x402});
        char szTemplate[] = "/tmp/kr_oldfiles_XXXXXX";
        ASSERT_NE(::mkdtemp(szTemplate), nullptr);
        mstrDir = szTemplate;
    }
    void TearDown() override
    {
        mHandler.NCCloseAllProjects();
        std::error_code ec;
        fs::remove_all(mstrDir, ec);
    }
    // The path of a copy of the data file.
    std::string Copy(const std::string& strName)
    {
        const std::string strPath = mstrDir + "/" + strName;
        fs::copy_file(DataPath(strName), strPath);
        return strPath;
    }
    std::shared_ptr<NCProject> Open(const std::string& strPath)
    {
        return mHandler.NCOpenProject(strPath.c_str(), nullptr).lock();
    }

    ProjectTest::ScriptedSink mSink;
    NCProjectHandler mHandler{FullProjectServices()};
    std::string mstrDir;
};

unsigned int VariableByName(const NCProject& project, const std::string& strName)
{
    const auto pIndex = project.GetVariables().GetInfosByUserID(1);
    const auto* pInfo = pIndex ? pIndex->GetInfo(strName.c_str()) : nullptr;
    return pInfo ? pInfo->GetUniqueID() : UNIQUEID_UNKNOWN;
}

// The phase models by phase number, and the other models.
struct Models
{
    std::map<int, int> phases; // class number -> model number
    std::vector<int> others;
};

Models ListModels(const NCProject& project)
{
    Models m;
    for (int k = 1; k <= project.GetNumModels(); ++k) {
        const int n = project.GetModelNumber(k);
        const auto pInfo = project.GetModelInfo(n);
        if (n <= 0 || !pInfo)
            continue;
        if (pInfo->mbIsBatchModel)
            m.phases[pInfo->miClassNumber] = n;
        else
            m.others.push_back(n);
    }
    return m;
}

NCDataMatrix<float> Scores(NCProject& project, int iModel)
{
    const auto pModel = std::dynamic_pointer_cast<OnionModel>(project.GetModel(iModel));
    EXPECT_NE(pModel, nullptr) << iModel;
    return pModel ? pModel->GetT() : NCDataMatrix<float>();
}

void ExpectSameScores(const NCDataMatrix<float>& T, const NCDataMatrix<float>& before, float fTolerance)
{
    ASSERT_EQ(T.SizeRows(), before.SizeRows());
    ASSERT_EQ(T.SizeColumns(), before.SizeColumns());
    for (int a = 1; a <= T.SizeRows(); ++a)
        for (int i = 1; i <= T.SizeColumns(); ++i)
            EXPECT_NEAR(std::abs(T[a][i]), std::abs(before[a][i]), fTolerance) << a << " " << i;
}

// Rewrites the file version of the version record of a project file.
void SetFileVersion(const std::string& strPath, std::uint16_t uVersion)
{
    PureCompoundFileStreamSource file;
    ASSERT_TRUE(file.Open(strPath, false));
    auto pVersion = ProjectVersion::GetProjectVersion(&file);
    ASSERT_NE(pVersion, nullptr);
    pVersion->muCreatorProjectVersion = pVersion->muModifierProjectVersion = uVersion;
    {
        auto pOut = file.GetOStream(ProjectVersion::GetVersionInfoStreamName());
        ASSERT_NE(pOut, nullptr);
        *pOut << *pVersion;
    }
    ASSERT_TRUE(file.Close());
}
} // namespace

// A program whose projects are handed no recipe upgrade cannot read such a
// file: the opening fails, the user is told why, and nothing stays open.
TEST_F(OldProjectFiles, WithoutTheRecipeUpgradeAFileOfVersion8IsRefusedWithTheReason)
{
    NCProjectHandler bare;
    EXPECT_THROW(bare.NCOpenProject(Copy("milk_v8.dkp").c_str(), nullptr), NCError);
    EXPECT_TRUE(bare.NCGetProjects().empty());
    ASSERT_EQ(mSink.mErrors.size(), 1u);
    EXPECT_NE(mSink.mErrors[0].find("Projects of file version 8 or lower cannot be read by this program."),
              std::string::npos)
        << mSink.mErrors[0];
}

TEST_F(OldProjectFiles, ShorthandRecordsOfFileVersion8AreExpandedWhenTheFileIsRead)
{
    const auto pProject = Open(Copy("milk_v8.dkp"));
    ASSERT_NE(pProject, nullptr);
    EXPECT_EQ(pProject->GetFileVersion(), 8);
    const unsigned int uProtein = VariableByName(*pProject, "protein");
    const unsigned int uSquare = VariableByName(*pProject, "protein_sq");
    ASSERT_NE(uProtein, UNIQUEID_UNKNOWN);
    ASSERT_NE(uSquare, UNIQUEID_UNKNOWN);
    const Models models = ListModels(*pProject);
    ASSERT_EQ(models.phases.size(), 2u);
    // Scores -1 stands for 1..A; the variables of the stored dataset's raw
    // columns stand for both the variables and the extra variables; the
    // summaries go to the default variables (the X terms).
    std::vector<CreateBatchLevelInfo> records;
    for (const auto& [iPhase, n] : models.phases) {
        SCOPED_TRACE(n);
        const auto pInfo = pProject->GetModelInfo(n);
        ASSERT_EQ(pInfo->SizeComponents(), 2);
        ASSERT_EQ(pInfo->mBatchLevelInfos.size(), 1u);
        EXPECT_EQ(
            pInfo->mBatchLevelInfos[0]->mvComponents,
            (std::vector<BatchLevelComponent>{
                Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 1),
                Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, 2), Kind(BatchLevelComponent::RAWDATA, uProtein),
                Kind(BatchLevelComponent::RAWDATA, uSquare), Kind(BatchLevelComponent::SUMMARY, uProtein, -2, 4 | 16),
                Kind(BatchLevelComponent::SUMMARY, uSquare, -2, 4 | 16)}));
        records.push_back(*pInfo->mBatchLevelInfos[0]);
    }

    // The expanded records build the stored batch-level dataset again (once
    // it is gone: the builder makes no second dataset of the same columns).
    const int iStored = FindDataset(*pProject, "Milk BL");
    ASSERT_GT(iStored, 0);
    const auto pStored = pProject->GetDataSet(iStored);
    ASSERT_GT(pStored->SizeVariables(), 7);
    const NCDataMatrix<float> stored = pStored->GetData(false, nullptr);
    std::vector<std::string> names;
    for (int c = 1; c <= pStored->SizeVariables(); ++c)
        names.push_back(pStored->GetVariableID(c, 1));
    ASSERT_TRUE(pProject->DeleteDataSet(iStored, true, true));
    CreateBatchLevelComponents recipe;
    ASSERT_TRUE(recipe.InitModels(models.phases.begin()->second, *pProject));
    recipe.mCreateBatchLevelInfoVector = records;
    recipe.mstrName = "Again";
    CreateBatchLevel builder(*pProject, recipe);
    const auto datasets = builder.Execute(nullptr);
    ASSERT_EQ(datasets.size(), 1u);
    ASSERT_EQ(datasets[0]->SizeVariables(), static_cast<int>(names.size()));
    ASSERT_EQ(datasets[0]->SizeObservations(), stored.SizeRows());
    const NCDataMatrix<float> again = datasets[0]->GetData(false, nullptr);
    for (int c = 1; c <= datasets[0]->SizeVariables(); ++c) {
        EXPECT_EQ(datasets[0]->GetVariableID(c, 1), names[static_cast<std::size_t>(c - 1)]);
        for (int r = 1; r <= stored.SizeRows(); ++r)
            EXPECT_EQ(again[r][c], stored[r][c]) << r << " " << c;
    }
}

TEST_F(OldProjectFiles, RecordsOfFileVersion9AreReadAsStored)
{
    const std::string strPath = Copy("milk_v8.dkp");
    SetFileVersion(strPath, 9);
    const auto pProject = Open(strPath);
    ASSERT_NE(pProject, nullptr);
    EXPECT_EQ(pProject->GetFileVersion(), 9);
    const Models models = ListModels(*pProject);
    ASSERT_EQ(models.phases.size(), 2u);
    for (const auto& [iPhase, n] : models.phases) {
        const auto pInfo = pProject->GetModelInfo(n);
        ASSERT_EQ(pInfo->mBatchLevelInfos.size(), 1u);
        EXPECT_EQ(pInfo->mBatchLevelInfos[0]->mvComponents,
                  (std::vector<BatchLevelComponent>{
                      Kind(BatchLevelComponent::DURATION), Kind(BatchLevelComponent::SCORES, UNIQUEID_UNKNOWN, -1),
                      Kind(BatchLevelComponent::RAWDATA), Kind(BatchLevelComponent::EXTRA_VARIABLES),
                      Kind(BatchLevelComponent::SUMMARY, UNIQUEID_UNKNOWN, -2, 4 | 16)}))
            << n;
    }
}

TEST_F(OldProjectFiles, Release12ProjectAndItsBatchLevelProjectAreConverted)
{
    const std::string strPath = Copy("milk_r12.dkp");
    const auto pProject = Open(strPath);
    const auto pOld = Open(Copy("milk_r12_bl.dkp"));
    ASSERT_NE(pProject, nullptr);
    ASSERT_NE(pOld, nullptr);
    const Models models = ListModels(*pProject);
    ASSERT_EQ(models.phases.size(), 2u);
    ASSERT_EQ(models.others.size(), 1u);
    const int iPlain = FindDataset(*pProject, "Plain");
    ASSERT_GT(iPlain, 0);
    ASSERT_EQ(pProject->GetDataSetInfo(iPlain)->GetDataType() & NCDataContainerBase::eBatch, 0);
    // Before: the component counts and scores of the models, the batches
    // and their conditions, the old batch-level project's table and scores.
    std::map<int, std::pair<int, NCDataMatrix<float>>> before;
    for (const int n : {models.phases.at(1), models.phases.at(2), models.others[0]})
        before[n] = {pProject->GetModelInfo(n)->SizeComponents(), Scores(*pProject, n)};
    EXPECT_EQ(before[models.phases.at(1)].first, 2);
    EXPECT_EQ(before[models.phases.at(2)].first, 2);
    EXPECT_EQ(before[models.others[0]].first, 1);
    const auto pBatchesBefore = pProject->GetDataSet(1)->GetBatchInfoVector();
    ASSERT_EQ(pBatchesBefore->GetBatchConditionIDs().Size(), 1);
    std::vector<std::string> batches;
    for (const auto& pBatch : pBatchesBefore->mvecBatches)
        batches.push_back(pBatch->GetName());
    ASSERT_EQ(batches.size(), 6u);
    const Models oldModels = ListModels(*pOld);
    ASSERT_EQ(oldModels.others.size(), 2u);
    const int iOldModel = oldModels.others[0], iOldTop = oldModels.others[1];
    ASSERT_EQ(pOld->GetModelInfo(iOldTop)->mSourceModels.Size(), 1);
    const NCDataMatrix<float> oldTable = pOld->GetDataSet(1)->GetData(false, nullptr);
    const NCDataMatrix<float> oldT = Scores(*pOld, iOldModel), oldTopT = Scores(*pOld, iOldTop);

    std::vector<int> datasetsBefore;
    for (int k = 1; k <= pProject->GetNumDataSets(); ++k)
        datasetsBefore.push_back(pProject->GetDataSetNumber(k));
    ASSERT_EQ(datasetsBefore.size(), 2u);

    mSink.mInformed.clear();
    Kaltra12DkpConverter converter(*pProject, {pOld});
    converter.Execute(nullptr, true);
    EXPECT_EQ(mSink.mInformed, std::vector<std::string>{});

    // Every dataset the project had is batch data.
    for (const int n : datasetsBefore)
        EXPECT_NE(pProject->GetDataSetInfo(n)->GetDataType() & NCDataContainerBase::eBatch, 0) << n;
    // "BC_Milk": one "$cow" row per cow with the k-th cow's Diet k; every
    // cow has its batch-level observation; the batch information keeps no
    // condition.
    const int iConditions = FindDataset(*pProject, "BC_Milk");
    ASSERT_GT(iConditions, 0);
    const auto pConditions = pProject->GetDataSet(iConditions);
    ASSERT_EQ(pConditions->SizeVariables(), 1);
    EXPECT_EQ(pConditions->GetVariableID(1, 1), "Diet");
    ASSERT_EQ(pConditions->SizeObservations(), 6);
    const NCDataMatrix<float> diet = pConditions->GetData(false, nullptr);
    const auto pIndex = std::as_const(*pProject).GetObservations().GetInfosByUserID(1);
    for (int r = 1; r <= 6; ++r) {
        const std::string& strCow = batches[static_cast<std::size_t>(r - 1)];
        EXPECT_EQ(pConditions->GetObservationInfo(r)->GetUserID(1), '$' + strCow);
        EXPECT_EQ(diet[r][1], static_cast<float>(r)) << strCow;
        EXPECT_NE(pIndex->GetInfo(('$' + strCow).c_str()), nullptr) << strCow;
    }
    EXPECT_EQ(pProject->GetDataSet(1)->GetBatchInfoVector()->GetBatchConditionIDs().Size(), 0);
    // The models under their numbers, refitted to their counts.
    for (const auto& [n, b] : before) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(pProject->IsModelFitted(n));
        EXPECT_EQ(pProject->GetModelInfo(n)->SizeComponents(), b.first);
        ExpectSameScores(Scores(*pProject, n), b.second, 1e-4f);
    }
    // The batch-level project as the dataset "Milk BL" of "$cow" rows with
    // the old table, its PCA again with the old scores, its export and the
    // top model on it.
    const int iLevel = FindDataset(*pProject, "Milk BL");
    ASSERT_GT(iLevel, 0);
    const auto pLevel = pProject->GetDataSet(iLevel);
    ASSERT_EQ(pLevel->SizeObservations(), 6);
    ASSERT_EQ(pLevel->SizeVariables(), 3);
    EXPECT_EQ(pLevel->GetVariableID(1, 1), "protein_rise_AVG.M" + std::to_string(models.phases.at(1)));
    EXPECT_EQ(pLevel->GetVariableID(2, 1), "protein_fall_AVG.M" + std::to_string(models.phases.at(2)));
    EXPECT_EQ(pLevel->GetVariableID(3, 1), "protein_rise_N.M" + std::to_string(models.phases.at(1)));
    const NCVariables& vars = pProject->GetVariables();
    // The count, which the recipe did not make, is cloned with the phase,
    // maturity and source of the old variable in the project's series of
    // those roles.
    {
        const VariableInfo* pVar = pLevel->GetVariableInfo(3);
        EXPECT_EQ(pVar->GetUserID(vars.GetRawPhaseID()), "rise");
        EXPECT_EQ(pVar->GetUserID(vars.GetRawMaturityID()), OldBatchLevelProject::Maturity(3));
        EXPECT_EQ(pVar->GetUserID(vars.GetRawSourceID()), "protein");
    }
    const NCDataMatrix<float> table = pLevel->GetData(false, nullptr);
    for (int r = 1; r <= 6; ++r) {
        EXPECT_EQ(pLevel->GetObservationInfo(r)->GetUserID(1),
                  '$' + pOld->GetDataSet(1)->GetObservationInfo(r)->GetUserID(1));
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(table[r][c], oldTable[r][c]) << r << " " << c;
    }
    int iNew = 0, iNewTop = 0;
    for (int k = 1; k <= pProject->GetNumModels(); ++k) {
        const int n = pProject->GetModelNumber(k);
        const auto pInfo = pProject->GetModelInfo(n);
        if (pInfo && pInfo->mDatasets == std::vector<int>{iLevel})
            iNew = n;
        else if (pInfo && n > 0 && pInfo->mSourceModels.Size() > 0)
            iNewTop = n;
    }
    ASSERT_GT(iNew, 0);
    ASSERT_GT(iNewTop, 0);
    ExpectSameScores(Scores(*pProject, iNew), oldT, 1e-5f);
    EXPECT_EQ(pProject->GetHierarchicalParts(iNew), 1);
    ExpectSameScores(Scores(*pProject, iNewTop), oldTopT, 1e-4f);

    // Saved into its file and read again, the converted project keeps it all.
    const int nDatasets = pProject->GetNumDataSets(), nModels = pProject->GetNumModels();
    ASSERT_TRUE(mHandler.NCSaveProject(pProject));
    mHandler.NCCloseAllProjects();
    const auto pAgain = Open(strPath);
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(pAgain->GetNumDataSets(), nDatasets);
    EXPECT_EQ(pAgain->GetNumModels(), nModels);
    EXPECT_EQ(FindDataset(*pAgain, "BC_Milk"), iConditions);
    EXPECT_EQ(FindDataset(*pAgain, "Milk BL"), iLevel);
    EXPECT_TRUE(pAgain->IsModelFitted(iNew));
    ExpectSameScores(Scores(*pAgain, iNew), oldT, 1e-5f);
}
