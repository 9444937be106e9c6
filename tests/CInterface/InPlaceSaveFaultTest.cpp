// A project opened in place stores the datasets and models that calls make
// (KR_FinishImportDataset, KR_CreateModel, KR_AutofitModel) and the
// project-level streams of KR_Save. Whatever write, file sync or rename fails
// along the way, and wherever the process ends, the file opens with either
// its previous content or the complete new one, and nothing is left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <set>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FileFaultDriver.h"
#include "ProjectFileFixture.h"
#include "handles/KRProject.h"

using namespace capi_test;

namespace
{
DataSetSpec Process()
{
    DataSetSpec spec;
    spec.mstrName = "process";
    spec.mVariables = {"x1", "x2", "x3", "x4", "y"};
    spec.mYColumns = {4};
    for (int r = 1; r <= 20; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        const double a = std::sin(0.37 * r), b = std::cos(0.23 * r * r);
        std::vector<float> row;
        for (int k = 1; k <= 4; ++k)
            row.push_back(static_cast<float>(k * a + (5 - k) * b + 0.05 * std::sin(2.9 * r * k)));
        row.push_back(static_cast<float>(2.0 * a - b + 0.1 * std::cos(5.1 * r)));
        spec.mValues.push_back(row);
    }
    return spec;
}

class InPlaceSaveFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        fs::create_directories(mstrTempRoot);
        fs::permissions(mstrTempRoot, fs::perms::owner_all, fs::perm_options::replace);
        MakeProjectFile(mstrPristine, [](KRXProject& project) { AddDataSet(project, 1, Process()); });
        mstrOriginal = ReadBytes(mstrPristine);
        fs::remove(mstrPristine);
    }
    void TearDown() override
    {
        CloseWhatever();
        fs::remove(mstrPristine);
        fs::remove(mstrCopy);
        fs::remove_all(mstrTempRoot);
    }

    static std::string ReadBytes(const std::string& strPath)
    {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The project file back as it was, opened in place (or on a temporary
    // folder below mstrTempRoot when mbTempFolder).
    void OpenFresh()
    {
        CloseWhatever();
        std::ofstream(mstrPath, std::ios::binary | std::ios::trunc) << mstrOriginal;
        if (mbTempFolder) {
            ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrTempRoot.c_str(), nullptr, &mhProject), KR_OK)
                << LastError();
            return;
        }
        ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &mhProject), KR_OK) << LastError();
    }

    // A close may fail after an injected fault (the changes cannot be
    // stored any more); the handle goes anyway.
    void CloseWhatever()
    {
        if (mhWorkset && KRHandleBase::IsHandleValid(mhWorkset))
            KR_ReleaseWorkset(mhWorkset);
        mhWorkset = nullptr;
        KR_ClearIntVector(&mhNumbers);
        if (mhProject && KR_CloseProject(&mhProject) != KR_OK)
            KRHandleBase::DeleteHandle(KRHandleBase::Find<KRProject>(mhProject));
        mhProject = nullptr;
    }

    // The model and dataset counts of the file as another process would find
    // it now (a copy, since an open in this process shares the open file).
    std::pair<int, int> StoredCounts()
    {
        std::ofstream(mstrCopy, std::ios::binary | std::ios::trunc) << ReadBytes(mstrPath);
        KR_Project h = nullptr;
        if (KR_OpenProject(mstrCopy.c_str(), nullptr, &h) != KR_OK)
            return {-1, -1};
        int nModels = -1, nDatasets = -1;
        EXPECT_EQ(KR_GetNumberOfModels(h, &nModels), KR_OK);
        EXPECT_EQ(KR_GetNumberOfDatasets(h, &nDatasets), KR_OK);
        EXPECT_EQ(KR_CloseProject(&h), KR_OK);
        return {nModels, nDatasets};
    }

    std::set<std::string> FolderFiles() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(mFolder.Root()))
            names.insert(e.path().filename().string());
        return names;
    }

    // pSteps, when given, learns the end of each call that may write;
    // mModelCode is the code of the last call made; with mbNextComponent
    // the fitted model gets one more component (mnFitted and mnAfterNext:
    // its components before and after).
    bool CreateAndFitModel(FileFaultSteps* pSteps = nullptr)
    {
        const auto step = [&](KR_ErrorCode code) {
            mModelCode = code;
            if (pSteps)
                pSteps->EndStep();
            return code == KR_OK;
        };
        KR_IntVector hDatasets = nullptr;
        if (KR_InitIntVector(&hDatasets, 1) != KR_OK)
            return false;
        KR_SetDataInIntVector(hDatasets, 1, 1);
        const KR_ErrorCode workset = KR_GetNewWorkset(mhProject, hDatasets, &mhWorkset);
        KR_ClearIntVector(&hDatasets);
        if (!step(workset) || !step(KR_CreateDefaultWorkset(mhWorkset)) ||
            !step(KR_CreateModel(mhWorkset, 0, KR_ModelType_None, &mhNumbers)))
            return false;
        int iModel = 0;
        KR_Model hModel = nullptr;
        if (KR_GetDataFromIntVector(mhNumbers, 1, &iModel) != KR_OK || KR_GetModel(mhProject, iModel, &hModel) != KR_OK)
            return false;
        mhModel = hModel;
        if (!step(KR_AutofitModel(hModel)) || !mbNextComponent)
            return mModelCode == KR_OK;
        mnFitted = mnAfterNext = -1;
        KR_GetNumberOfComponents(hModel, &mnFitted);
        const bool ok = step(KR_CalculateNextComponent(hModel));
        KR_GetNumberOfComponents(hModel, &mnAfterNext);
        return ok;
    }

    // Creates and fits a model (pSteps as above), then makes finish() (a
    // save or a close). mbModelled says whether the model was made, mCode
    // and mstrWhy how the last call ended.
    bool ModelAndFinish(const std::function<KR_ErrorCode()>& finish, FileFaultSteps* pSteps = nullptr)
    {
        mbModelled = CreateAndFitModel(pSteps);
        if (!mbModelled) {
            mCode = KR_E_ERROR_LAST;
            mstrWhy = "modelling failed: " + LastError();
            return false;
        }
        mCode = finish();
        mstrWhy = mCode == KR_OK ? std::string() : LastError();
        return mCode == KR_OK;
    }

    TestFolder mFolder;
    const std::string mstrPath = mFolder.Path("p.dkp");
    const std::string mstrPristine = mFolder.Path("pristine.dkp");
    const std::string mstrCopy = mFolder.Root().string() + "-copy.dkp";
    const std::string mstrTempRoot = mFolder.Root().string() + "-tmp";
    bool mbTempFolder = false;
    std::string mstrOriginal;
    KR_Project mhProject = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_IntVector mhNumbers = nullptr;
    bool mbNextComponent = false;
    bool mbModelled = false;
    KR_ErrorCode mModelCode = KR_OK;
    KR_Model mhModel = nullptr;
    int mnFitted = -1;
    int mnAfterNext = -1;
    KR_ErrorCode mCode = KR_OK;
    std::string mstrWhy;
};
} // namespace

TEST_F(InPlaceSaveFaults, AModelReachesTheFileWhenSavedOrClosedAndNotBefore)
{
    OpenFresh();
    ASSERT_TRUE(CreateAndFitModel()) << LastError();
    // As the file would be found if the process ended now.
    EXPECT_EQ(ReadBytes(mstrPath), mstrOriginal);
    ASSERT_EQ(KR_Save(mhProject), KR_OK) << LastError();
    EXPECT_EQ(StoredCounts(), std::make_pair(1, 1));

    // Without a save, closing stores the model streams as well.
    OpenFresh();
    ASSERT_TRUE(CreateAndFitModel()) << LastError();
    ASSERT_EQ(KR_CloseProject(&mhProject), KR_OK) << LastError();
    EXPECT_EQ(StoredCounts().first, 1);
    EXPECT_EQ(FolderFiles(), std::set<std::string>{"p.dkp"});
}

// Every failure point of the save itself.
TEST_F(InPlaceSaveFaults, EveryFailureOfASaveLeavesTheFileAsItWas)
{
    const int runs = ForEachFileFault(
        [&] {
            OpenFresh();
            ASSERT_TRUE(CreateAndFitModel()) << LastError();
        },
        [&] { return KR_Save(mhProject) == KR_OK; },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_EQ(FolderFiles(), std::set<std::string>{"p.dkp"});
            EXPECT_EQ(StoredCounts(), ok ? std::make_pair(1, 1) : std::make_pair(0, 1));
        });
    EXPECT_GE(runs, 4);
}

// Writes failing in the middle of creating and fitting a model (the first,
// one in the middle, the last, and a short one): the pages the disk could not
// take stay in memory, so nothing is lost, and the file holds its previous
// content until the project is saved.
TEST_F(InPlaceSaveFaults, AWriteFailingWhileModellingLosesNothing)
{
    using DvFileOps::Op;
    OpenFresh();
    DvFileOps::ClearFaults();
    ASSERT_TRUE(CreateAndFitModel()) << LastError();
    const int nWrites = DvFileOps::Calls(Op::Write);
    ASSERT_GE(nWrites, 3);
    const FileFaultCase cases[] = {
        {Op::Write, 1}, {Op::Write, nWrites / 2}, {Op::Write, nWrites}, {Op::ShortWrite, nWrites / 2}};
    for (const FileFaultCase& fault : cases) {
        SCOPED_TRACE(fault.Describe());
        OpenFresh();
        DvFileOps::ClearFaults();
        DvFileOps::InjectFault(fault.op, fault.nth);
        const bool bModelled = CreateAndFitModel();
        EXPECT_TRUE(DvFileOps::FaultFired());
        DvFileOps::ClearFaults();
        EXPECT_TRUE(bModelled) << LastError();
        // As the file would be found if the process ended now.
        EXPECT_EQ(ReadBytes(mstrPath), mstrOriginal);
        EXPECT_EQ(KR_Save(mhProject), KR_OK) << LastError();
        EXPECT_EQ(StoredCounts(), std::make_pair(1, 1));
        EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK) << LastError();
        EXPECT_EQ(StoredCounts(), std::make_pair(1, 1));
        EXPECT_EQ(FolderFiles(), std::set<std::string>{"p.dkp"});
    }
}

// A full disk while a model is created and fitted and the project then
// saved or closed: the work stays in memory; a save or close that could not
// store it fails with its code and says why, not as a numerical or
// damaged-file condition; the file keeps its previous content, and once
// there is room again the same handle saves and closes with everything done.
// The disk is full at each file sync and rename, and at the first, the
// middle and the last write of each C call (every write of the save itself
// fails in turn above).
TEST_F(InPlaceSaveFaults, AFullDiskIsReportedAsSuchAndTheWorkIsStoredOnceThereIsRoom)
{
    for (const bool bClose : {false, true}) {
        SCOPED_TRACE(bClose ? "closing" : "saving");
        const int runs = ForEachFileFaultOfEachStep(
            [&] { OpenFresh(); },
            [&](FileFaultSteps& steps) {
                return ModelAndFinish([&] { return bClose ? KR_CloseProject(&mhProject) : KR_Save(mhProject); },
                                      &steps);
            },
            [&](bool ok, const FileFaultCase&) {
                EXPECT_EQ(FolderFiles(), std::set<std::string>{"p.dkp"});
                if (ok) {
                    EXPECT_EQ(StoredCounts(), std::make_pair(1, 1));
                    return;
                }
                EXPECT_EQ(mCode, bClose ? KR_E_CLOSE_PROJECT : KR_E_SAVE_PROJECT) << mstrWhy;
                EXPECT_NE(mstrWhy.find("No space left on device"), std::string::npos) << mstrWhy;
                EXPECT_NE(mstrWhy.find(bClose ? ":In KR_CloseProject()" : ":In KR_Save()"), std::string::npos)
                    << mstrWhy;
                EXPECT_EQ(StoredCounts(), std::make_pair(0, 1));
                // Room again.
                ASSERT_TRUE(KRHandleBase::IsHandleValid(mhProject));
                if (!bClose) {
                    EXPECT_EQ(KR_Save(mhProject), KR_OK) << LastError();
                }
                EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK) << LastError();
                EXPECT_EQ(StoredCounts(), std::make_pair(1, 1));
                EXPECT_EQ(FolderFiles(), std::set<std::string>{"p.dkp"});
            },
            ENOSPC);
        EXPECT_GE(runs, 10);
    }
}

// A project worked on in a temporary folder: its streams are written to
// files of the folder, and a save copies them back into the project file. A
// full disk at any write, file sync or rename of a model creation or of the
// save fails the call with its code and the reason (never as a numerical or
// damaged-file condition) and leaves every stream of the folder and the file
// as they were: once there is room again the same handle saves and closes,
// and the file opens with its previous or its new content. The failing call
// is each file sync and rename in turn, and the first, the middle and the
// last write of each C call (each writes streams of its own kinds: the
// model's, its fit's, the project file's).
class TempFolderSaveFaults : public InPlaceSaveFaults
{
protected:
    TempFolderSaveFaults()
    {
        mbTempFolder = true;
        mbNextComponent = true;
    }

    std::set<std::string> TempRootFiles() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(mstrTempRoot))
            names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(TempFolderSaveFaults, AFullDiskIsReportedAsSuchAndLeavesEveryStreamIntact)
{
    int nModelled = 0;
    bool bNextFailed = false;
    const int runs = ForEachFileFaultOfEachStep(
        [&] { OpenFresh(); },
        [&](FileFaultSteps& steps) { return ModelAndFinish([&] { return KR_Save(mhProject); }, &steps); },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_EQ(FolderFiles(), std::set<std::string>{"p.dkp"});
            bNextFailed = !ok && mstrWhy.find(":In KR_CalculateNextComponent()") != std::string::npos;
            if (ok) {
                EXPECT_EQ(StoredCounts(), std::make_pair(1, 1));
            } else {
                SCOPED_TRACE(mbModelled ? "saving" : "modelling");
                EXPECT_NE(mstrWhy.find("No space left on device"), std::string::npos) << mstrWhy;
                EXPECT_EQ(mstrWhy.find("corrupt"), std::string::npos) << mstrWhy;
                if (mbModelled) {
                    EXPECT_EQ(mCode, KR_E_SAVE_PROJECT) << mstrWhy;
                    EXPECT_NE(mstrWhy.find(":In KR_Save()"), std::string::npos) << mstrWhy;
                } else {
                    // As any other stream that cannot be written; a component
                    // that could not be stored is not kept.
                    EXPECT_EQ(mModelCode, KR_E_UNKNOWN_EXCEPTION) << mstrWhy;
                    if (bNextFailed) {
                        EXPECT_EQ(mnAfterNext, mnFitted);
                    }
                    ++nModelled;
                }
                // The file holds its previous content.
                EXPECT_EQ(StoredCounts(), std::make_pair(0, 1));
            }
            // Room again: the same handle saves and closes; the file opens
            // with the model or, when its creation failed, without it.
            ASSERT_TRUE(KRHandleBase::IsHandleValid(mhProject));
            if (bNextFailed) {
                // The component is fitted once more, not on top of the one
                // that could not be stored.
                EXPECT_EQ(KR_CalculateNextComponent(mhModel), KR_OK) << LastError();
                int nComponents = -1;
                EXPECT_EQ(KR_GetNumberOfComponents(mhModel, &nComponents), KR_OK);
                EXPECT_EQ(nComponents, mnFitted + 1);
            }
            EXPECT_EQ(KR_Save(mhProject), KR_OK) << LastError();
            const auto counts = StoredCounts();
            EXPECT_EQ(counts.second, 1);
            EXPECT_TRUE(counts.first == 0 || counts.first == 1) << counts.first;
            if (ok || mbModelled) {
                EXPECT_EQ(counts.first, 1);
            }
            EXPECT_EQ(KR_CloseProject(&mhProject), KR_OK) << LastError();
            EXPECT_EQ(StoredCounts(), counts);
            EXPECT_TRUE(TempRootFiles().empty());
        },
        ENOSPC);
    EXPECT_GE(runs, 10);
    EXPECT_GE(nModelled, 1) << "no fault reached the streams of the folder";
}
