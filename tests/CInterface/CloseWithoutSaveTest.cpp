// What a project file holds when a host ends its work without KR_Save: after
// every call that writes into the project (dataset edits, imports, generated
// variables, worksets and models, fitting, alarm limits, deletions), the
// host either closes the project or its process ends at once (_exit, or a
// SIGKILL) without a close. Each file is then opened again and read whole:
// every dataset's variables, observation names and values, every model with
// its descriptor, its components and, when fitted, its scores. A close keeps
// what the call did; a process that ends keeps the file as its last save
// (or a call that saves the project itself) left it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMDataset.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelStatistics.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "DatasetEditsUtil.h"
#include "ProjectFileFixture.h"

namespace kr_test_CloseWithoutSaveTest
{
using namespace capi_test;

// ---- the host's exchange values ----

KR_FloatMatrix FloatMatrix(int nRows, int nCols, const std::vector<float>& values)
{
    KR_FloatMatrix h = nullptr;
    EXPECT_EQ(KR_InitFloatMatrix(&h, nRows, nCols), KR_OK);
    EXPECT_EQ(KR_SetFloatMatrix(h, values.data()), KR_OK);
    return h;
}

KR_StringMatrix StringMatrix(const std::vector<std::vector<std::string>>& rows)
{
    KR_StringMatrix h = nullptr;
    EXPECT_EQ(KR_InitStringMatrix(&h, static_cast<int>(rows.size()), static_cast<int>(rows.front().size())), KR_OK);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(KR_SetStringInMatrix(h, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c].c_str()),
                      KR_OK);
    return h;
}

// Rows of smooth values: observations named strPrefix1, strPrefix2, ...,
// the variables given, the last a response of the others.
struct Table
{
    std::vector<std::string> mVariables;
    std::vector<std::string> mObservations;
    std::vector<float> mValues; // row-major
};

Table MakeTable(const std::string& strPrefix, int nRows, const std::vector<std::string>& variables, int iFirst)
{
    Table t;
    t.mVariables = variables;
    const int nCols = static_cast<int>(variables.size());
    for (int r = iFirst; r < iFirst + nRows; ++r) {
        t.mObservations.push_back(strPrefix + std::to_string(r));
        double y = 0.0;
        for (int c = 1; c < nCols; ++c) {
            const double v = std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c;
            t.mValues.push_back(static_cast<float>(v));
            y += (c % 2 ? 1.0 : -0.5) * v;
        }
        t.mValues.push_back(static_cast<float>(y + 0.05 * std::cos(3.1 * r)));
    }
    return t;
}

// Gives the import the table's values, variable and observation names, its
// last variable as the response.
void Fill(KR_Import hImport, const Table& t)
{
    KR_FloatMatrix hValues =
        FloatMatrix(static_cast<int>(t.mObservations.size()), static_cast<int>(t.mVariables.size()), t.mValues);
    KR_StringMatrix hNames = StringMatrix({t.mVariables});
    ASSERT_EQ(KR_AddQuantitativeVariables(hImport, &hValues, &hNames, 1), KR_OK) << LastError();
    KR_ClearFloatMatrix(&hValues);
    KR_ClearStringMatrix(&hNames);
    std::vector<std::vector<std::string>> rows;
    for (const auto& s : t.mObservations)
        rows.push_back({s});
    KR_StringMatrix hObs = StringMatrix(rows);
    ASSERT_EQ(KR_SetObservationNames(hImport, &hObs, 1), KR_OK) << LastError();
    KR_ClearStringMatrix(&hObs);
    KR_IntVector hY = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hY, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hY, 1, static_cast<int>(t.mVariables.size())), KR_OK);
    ASSERT_EQ(KR_SetYColumns(hImport, &hY), KR_OK) << LastError();
    KR_ClearIntVector(&hY);
}

const std::vector<std::string> kVariables{"x1", "x2", "x3", "y"};

// ---- calls on an open project ----

// The handle of the item at iIndex of one of the project's lists (datasets
// or models), through its number.
template <class Handle, class NumberOf, class Get>
Handle ByIndex(KR_Project hProject, int iIndex, NumberOf numberOf, Get get)
{
    int iNumber = 0;
    EXPECT_EQ(numberOf(hProject, iIndex, &iNumber), KR_OK);
    Handle handle = nullptr;
    EXPECT_EQ(get(hProject, iNumber, &handle), KR_OK) << LastError();
    return handle;
}

KR_Dataset Dataset(KR_Project hProject, int iIndex)
{
    return ByIndex<KR_Dataset>(hProject, iIndex, KR_GetDatasetNumberFromIndex, KR_GetDataset);
}

KR_Model Model(KR_Project hProject, int iIndex)
{
    return ByIndex<KR_Model>(hProject, iIndex, KR_GetModelNumberFromIndex, KR_GetModel);
}

// A model of the default workset of dataset 1 (PLS), fitted when bFit.
bool CreateModel(KR_Project hProject, bool bFit)
{
    KR_IntVector hDatasets = nullptr;
    KR_InitIntVector(&hDatasets, 1);
    KR_SetDataInIntVector(hDatasets, 1, 1);
    KR_Workset hWorkset = nullptr;
    bool ok = KR_GetNewWorkset(hProject, hDatasets, &hWorkset) == KR_OK;
    KR_ClearIntVector(&hDatasets);
    KR_IntVector hNumbers = nullptr;
    ok = ok && KR_CreateDefaultWorkset(hWorkset) == KR_OK &&
         KR_CreateModel(hWorkset, 0, KR_ModelType_None, &hNumbers) == KR_OK;
    int iModel = 0;
    ok = ok && KR_GetDataFromIntVector(hNumbers, 1, &iModel) == KR_OK;
    KR_ClearIntVector(&hNumbers);
    if (hWorkset)
        KR_ReleaseWorkset(hWorkset);
    KR_Model hModel = nullptr;
    ok = ok && KR_GetModel(hProject, iModel, &hModel) == KR_OK;
    return ok && (!bFit || KR_AutofitModel(hModel) == KR_OK);
}

bool Import(KR_Project hProject, const Table& t, int iMergeInto)
{
    KR_Import hImport = nullptr;
    if (KR_InitImportDataset(hProject, iMergeInto > 0 ? nullptr : "second", &hImport) != KR_OK)
        return false;
    Fill(hImport, t);
    if (iMergeInto > 0)
        return KR_FinishImportMerge(&hImport, iMergeInto) == KR_OK;
    int iNumber = 0;
    return KR_FinishImportDataset(&hImport, &iNumber) == KR_OK;
}

// ---- the file read whole ----

struct DatasetView
{
    std::vector<std::string> mVariables;
    std::vector<std::string> mObservations;
    std::vector<std::vector<float>> mValues;
    bool operator==(const DatasetView&) const = default;
};

struct ModelView
{
    int miNumber = 0;
    int miComponents = -1;
    std::vector<std::vector<float>> mScores;
    std::string mstrLimits;
    bool operator==(const ModelView&) const = default;
};

struct FileView
{
    std::vector<DatasetView> mDatasets;
    std::vector<ModelView> mModels;
    bool operator==(const FileView&) const = default;
};

DatasetView ReadDataset(KR_Dataset hDataset)
{
    DatasetView view;
    KR_VariableVector pVariables = nullptr;
    EXPECT_EQ(KR_GetDataSetVariableNames(hDataset, &pVariables), KR_OK) << LastError();
    if (pVariables)
        view.mVariables = ListNames(pVariables);
    KR_StringVector hNames = nullptr;
    EXPECT_EQ(KR_GetDataSetObservationNames(hDataset, 1, &hNames), KR_OK) << LastError();
    if (hNames)
        view.mObservations = Strings(hNames);
    KR_ClearStringVector(&hNames);
    KR_IntVector hAll = nullptr;
    EXPECT_EQ(KR_InitIntVector(&hAll, static_cast<int>(view.mVariables.size())), KR_OK);
    for (int k = 1; k <= static_cast<int>(view.mVariables.size()); ++k)
        KR_SetDataInIntVector(hAll, k, k);
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetDataSetVariables(hDataset, &hAll, &hTable), KR_OK) << LastError();
    KR_ClearIntVector(&hAll);
    if (hTable) {
        const TableView table = ReadTable(hTable);
        view.mValues = table.mValues;
        EXPECT_EQ(table.mValues.size(), view.mObservations.size());
        for (const auto& row : table.mValues)
            EXPECT_EQ(row.size(), view.mVariables.size());
        KR_ClearVectorData(&hTable);
    }
    return view;
}

ModelView ReadModel(KR_Project hProject, int iIndex)
{
    ModelView view;
    EXPECT_EQ(KR_GetModelNumberFromIndex(hProject, iIndex, &view.miNumber), KR_OK);
    KR_ModelInfo info{};
    EXPECT_EQ(KR_GetModelInfo(hProject, view.miNumber, &info), KR_OK) << LastError();
    KR_Model hModel = Model(hProject, iIndex);
    if (!hModel)
        return view;
    int iFitted = -1;
    EXPECT_EQ(KR_IsModelFitted(hModel, &iFitted), KR_OK);
    EXPECT_EQ(iFitted, info.bIsFitted);
    view.miComponents = 0;
    if (iFitted == 1) {
        EXPECT_EQ(KR_GetNumberOfComponents(hModel, &view.miComponents), KR_OK) << LastError();
        EXPECT_EQ(view.miComponents, info.iNumPredictiveComponents);
        KR_VectorData hScores = nullptr;
        EXPECT_EQ(KR_GetT(hModel, nullptr, &hScores), KR_OK) << LastError();
        if (hScores) {
            view.mScores = ReadTable(hScores).mValues;
            KR_ClearVectorData(&hScores);
        }
        EXPECT_EQ(static_cast<int>(view.mScores.size()), info.iNumObservations);
    }
    char szLimits[4096] = "";
    EXPECT_EQ(KR_GetModelAlarmLimits(hModel, szLimits, sizeof szLimits), KR_OK) << LastError();
    view.mstrLimits = szLimits;
    return view;
}

// Everything the file holds, through a new project handle; the handle is
// closed again without a change.
FileView ReadWhole(const std::string& strPath)
{
    FileView view;
    KR_Project hProject = nullptr;
    EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    if (!hProject)
        return view;
    int nDatasets = 0, nModels = 0;
    EXPECT_EQ(KR_GetNumberOfDatasets(hProject, &nDatasets), KR_OK);
    for (int k = 1; k <= nDatasets; ++k) {
        SCOPED_TRACE("dataset " + std::to_string(k));
        if (KR_Dataset hDataset = Dataset(hProject, k))
            view.mDatasets.push_back(ReadDataset(hDataset));
    }
    EXPECT_EQ(KR_GetNumberOfModels(hProject, &nModels), KR_OK);
    for (int k = 1; k <= nModels; ++k) {
        SCOPED_TRACE("model " + std::to_string(k));
        view.mModels.push_back(ReadModel(hProject, k));
    }
    EXPECT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();
    return view;
}

bool Contains(const std::vector<std::string>& names, const std::string& strName)
{
    return std::find(names.begin(), names.end(), strName) != names.end();
}

// ---- the calls ----

// A call on the open project, whether it stores the project itself (so that
// a process ending right after it leaves its work in the file), and what the
// file read whole shows of it, against the file before the call.
struct Case
{
    const char* szName;
    std::function<bool(KR_Project)> call;
    bool bSavesItself;
    std::function<void(const FileView& before, const FileView& after)> shows;
};

const char* kLimits = R"([{"type":"DModX","limits":{"hi":2}}])";

std::vector<Case> Cases()
{
    return {
        {"generated variable",
         [](KR_Project h) {
             KR_StringMatrix hNames = StringMatrix({{"g"}});
             const bool ok = KR_AddGeneratedVariables(Dataset(h, 1), &hNames, "V1 + V2") == KR_OK;
             KR_ClearStringMatrix(&hNames);
             return ok;
         },
         false,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mDatasets.size(), 1u);
             const DatasetView& d = after.mDatasets[0];
             ASSERT_EQ(d.mVariables.size(), 5u);
             EXPECT_EQ(d.mVariables[4], "g");
             for (std::size_t r = 0; r < d.mValues.size(); ++r)
                 EXPECT_EQ(d.mValues[r][4], d.mValues[r][0] + d.mValues[r][1]);
             EXPECT_EQ(after.mModels, before.mModels);
         }},
        {"observations deleted",
         [](KR_Project h) {
             return DeletePositions(Dataset(h, 1), {2, 5}, true) == KR_OK;
         },
         // The project's prediction set held the deleted rows: a new one
         // takes its place, and the project is saved.
         true,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mDatasets.size(), 1u);
             EXPECT_EQ(after.mDatasets[0].mObservations.size(), before.mDatasets[0].mObservations.size() - 2);
             EXPECT_FALSE(Contains(after.mDatasets[0].mObservations, "o2"));
             // Every model that used the dataset went with them.
             EXPECT_TRUE(after.mModels.empty());
         }},
        {"variable deleted", [](KR_Project h) { return DeletePositions(Dataset(h, 1), {3}, false) == KR_OK; }, false,
         [](const FileView&, const FileView& after) {
             ASSERT_EQ(after.mDatasets.size(), 1u);
             EXPECT_EQ(after.mDatasets[0].mVariables, (std::vector<std::string>{"x1", "x2", "y"}));
             EXPECT_TRUE(after.mModels.empty());
         }},
        {"dataset imported",
         [](KR_Project h) {
             return Import(h, MakeTable("n", 6, {"z1", "z2"}, 1), 0);
         },
         true,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mDatasets.size(), 2u);
             EXPECT_EQ(after.mDatasets[0], before.mDatasets[0]);
             EXPECT_EQ(after.mDatasets[1].mVariables, (std::vector<std::string>{"z1", "z2"}));
             EXPECT_EQ(after.mDatasets[1].mObservations.size(), 6u);
         }},
        {"import merged",
         [](KR_Project h) {
             return Import(h, MakeTable("o", 2, {"x1", "x2", "extra", "y"}, 13), 1);
         },
         true,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mDatasets.size(), 1u);
             const DatasetView& d = after.mDatasets[0];
             EXPECT_EQ(d.mObservations.size(), before.mDatasets[0].mObservations.size() + 2);
             EXPECT_TRUE(Contains(d.mObservations, "o14"));
             EXPECT_TRUE(Contains(d.mVariables, "extra"));
         }},
        {"model created", [](KR_Project h) { return CreateModel(h, false); }, false,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mModels.size(), before.mModels.size() + 1);
             EXPECT_EQ(after.mModels.back().miComponents, 0);
             EXPECT_EQ(after.mDatasets, before.mDatasets);
         }},
        {"model created and fitted", [](KR_Project h) { return CreateModel(h, true); }, false,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mModels.size(), before.mModels.size() + 1);
             EXPECT_GE(after.mModels.back().miComponents, 1);
             EXPECT_FALSE(after.mModels.back().mScores.empty());
         }},
        {"component added", [](KR_Project h) { return KR_CalculateNextComponent(Model(h, 1)) == KR_OK; }, false,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mModels.size(), 1u);
             EXPECT_EQ(after.mModels[0].miComponents, before.mModels[0].miComponents + 1);
         }},
        {"alarm limits", [](KR_Project h) { return KR_SetModelAlarmLimits(Model(h, 1), kLimits) == KR_OK; }, false,
         [](const FileView& before, const FileView& after) {
             ASSERT_EQ(after.mModels.size(), 1u);
             EXPECT_NE(after.mModels[0].mstrLimits, before.mModels[0].mstrLimits);
             EXPECT_NE(after.mModels[0].mstrLimits.find("DModX"), std::string::npos) << after.mModels[0].mstrLimits;
         }},
        {"model deleted", [](KR_Project h) { return KR_DeleteModel(Model(h, 1)) == KR_OK; }, false,
         [](const FileView& before, const FileView& after) {
             EXPECT_TRUE(after.mModels.empty());
             EXPECT_EQ(after.mDatasets, before.mDatasets);
         }},
        {"project options",
         [](KR_Project h) {
             KR_ProjectOptions options{};
             return KR_GetProjectOptions(h, &options) == KR_OK && (options.iNumCVGroups = 5, true) &&
                    KR_SetProjectOptions(h, &options) == KR_OK;
         },
         false, [](const FileView& before, const FileView& after) { EXPECT_EQ(after, before); }},
    };
}

enum class EEnd
{
    eClose,
    eExit,
    eKill
};

const char* EndName(EEnd e)
{
    return e == EEnd::eClose ? "closed" : e == EEnd::eExit ? "_exit" : "SIGKILL";
}

class CloseWithoutSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        // The pristine project: one dataset of 12 rows and a fitted PLS
        // model, imported and saved as a host makes it.
        KR_Import hImport = nullptr;
        ASSERT_EQ(KR_InitImport(mstrPath.c_str(), nullptr, &hImport), KR_OK) << LastError();
        Fill(hImport, MakeTable("o", 12, kVariables, 1));
        KR_Project hProject = nullptr;
        ASSERT_EQ(KR_FinishImport(&hImport, &hProject), KR_OK) << LastError();
        ASSERT_TRUE(CreateModel(hProject, true)) << LastError();
        ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
        ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();
        mstrPristine = ReadBytes(mstrPath);
        mBefore = ReadWhole(mstrPath);
        ASSERT_EQ(mBefore.mDatasets.size(), 1u);
        ASSERT_EQ(mBefore.mModels.size(), 1u);
    }

    static std::string ReadBytes(const std::string& strPath)
    {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void Restore() const { std::ofstream(mstrPath, std::ios::binary | std::ios::trunc) << mstrPristine; }

    // Opens the pristine file, makes the call and ends as asked: a close, or
    // a child process that ends without one. False when the call failed.
    bool CallAndEnd(const Case& c, EEnd eEnd) const
    {
        Restore();
        if (eEnd == EEnd::eClose) {
            KR_Project hProject = nullptr;
            EXPECT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
            const bool ok = c.call(hProject);
            EXPECT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();
            return ok;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child's numerics run on its own thread alone.
            KR_UseMultiThreading(0, 1);
            KR_Project hProject = nullptr;
            if (KR_OpenProject(mstrPath.c_str(), nullptr, &hProject) != KR_OK || !c.call(hProject))
                ::_exit(3);
            if (eEnd == EEnd::eKill)
                ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        }
        EXPECT_GT(pid, 0);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the child did not end";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (eEnd == EEnd::eKill)
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TestFolder mFolder;
    const std::string mstrPath = mFolder.Path("p.dkp");
    std::string mstrPristine;
    FileView mBefore;
};

TEST_F(CloseWithoutSave, EveryCallLeavesAFileThatReadsWhole)
{
    for (const Case& c : Cases()) {
        for (const EEnd eEnd : {EEnd::eClose, EEnd::eExit, EEnd::eKill})
            [&] {
                SCOPED_TRACE(std::string(c.szName) + ", " + EndName(eEnd));
                ASSERT_TRUE(CallAndEnd(c, eEnd)) << LastError();
                const FileView after = ReadWhole(mstrPath);
                if (eEnd == EEnd::eClose || c.bSavesItself) {
                    c.shows(mBefore, after);
                } else {
                    EXPECT_TRUE(ReadBytes(mstrPath) == mstrPristine) << "the file changed";
                    EXPECT_EQ(after, mBefore);
                }
                // The file goes on: a new variable gets an identifier of its own
                // and is read back with its values beside the others.
                KR_Project hProject = nullptr;
                ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
                KR_StringMatrix hNames = StringMatrix({{"later"}});
                EXPECT_EQ(KR_AddGeneratedVariables(Dataset(hProject, 1), &hNames, "V1 * 2"), KR_OK) << LastError();
                KR_ClearStringMatrix(&hNames);
                EXPECT_EQ(KR_Save(hProject), KR_OK) << LastError();
                EXPECT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();
                const FileView later = ReadWhole(mstrPath);
                ASSERT_FALSE(later.mDatasets.empty());
                const DatasetView& d = later.mDatasets[0];
                ASSERT_EQ(d.mVariables.size(), after.mDatasets[0].mVariables.size() + 1);
                EXPECT_EQ(d.mVariables.back(), "later");
                EXPECT_EQ(std::set<std::string>(d.mVariables.begin(), d.mVariables.end()).size(), d.mVariables.size());
                for (const auto& row : d.mValues)
                    EXPECT_EQ(row.back(), row.front() * 2);
            }();
    }
}
// A project that the import's finish hands out: in place, a close keeps the
// generated variable with what it needs; on a temporary folder, the file
// keeps what the finish saved.
TEST(CloseWithoutSaveAfterImport, TheFinishedProjectReadsWholeAfterAClose)
{
    CaptureMessages();
    TestFolder folder;
    for (const bool bTempFolder : {false, true}) {
        SCOPED_TRACE(bTempFolder ? "temporary folder" : "in place");
        const std::string strPath = folder.Path(bTempFolder ? "t.dkp" : "p.dkp");
        const std::string strTemp = folder.Path("tmp");
        fs::create_directories(strTemp);
        fs::permissions(strTemp, fs::perms::owner_all, fs::perm_options::replace);
        KR_Import hImport = nullptr;
        ASSERT_EQ(KR_InitImport(strPath.c_str(), bTempFolder ? strTemp.c_str() : nullptr, &hImport), KR_OK)
            << LastError();
        Fill(hImport, MakeTable("o", 12, kVariables, 1));
        KR_Project hProject = nullptr;
        ASSERT_EQ(KR_FinishImport(&hImport, &hProject), KR_OK) << LastError();
        KR_StringMatrix hNames = StringMatrix({{"g"}});
        ASSERT_EQ(KR_AddGeneratedVariables(Dataset(hProject, 1), &hNames, "V1 + V2"), KR_OK) << LastError();
        KR_ClearStringMatrix(&hNames);
        ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();
        const FileView after = ReadWhole(strPath);
        ASSERT_EQ(after.mDatasets.size(), 1u);
        EXPECT_EQ(after.mDatasets[0].mObservations.size(), 12u);
        EXPECT_EQ(after.mDatasets[0].mVariables,
                  bTempFolder ? kVariables : (std::vector<std::string>{"x1", "x2", "x3", "y", "g"}));
    }
}
// An import into the open project is seen at once through the session's
// dataset handles: a merge is the union of the two by identifiers (-99
// where a side has no value), a new dataset joins the list, and the project
// is saved by each finish. A merge refused for rows and variables that the
// dataset has both names the import's dataset.
TEST_F(CloseWithoutSave, TheSessionsDatasetHandlesSeeWhatAnImportDid)
{
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KR_Dataset hDataset = Dataset(hProject, 1);
    ASSERT_EQ(ReadDataset(hDataset), mBefore.mDatasets[0]);

    const Table merged = MakeTable("o", 2, {"x1", "x2", "extra", "y"}, 13);
    ASSERT_TRUE(Import(hProject, merged, 1)) << LastError();
    for (const KR_Dataset h : {hDataset, Dataset(hProject, 1)}) {
        const DatasetView d = ReadDataset(h);
        ASSERT_EQ(d.mVariables, (std::vector<std::string>{"x1", "x2", "x3", "y", "extra"}));
        ASSERT_EQ(d.mObservations.size(), 14u);
        ASSERT_EQ(d.mValues.size(), 14u);
        EXPECT_EQ(d.mObservations[13], "o14");
        for (std::size_t r = 0; r < 12; ++r) {
            EXPECT_EQ(std::vector<float>(d.mValues[r].begin(), d.mValues[r].begin() + 4),
                      mBefore.mDatasets[0].mValues[r]);
            EXPECT_EQ(d.mValues[r][4], -99.0f);
        }
        for (std::size_t r = 12; r < 14; ++r) {
            const float* pRow = &merged.mValues[(r - 12) * 4];
            EXPECT_EQ(d.mValues[r], (std::vector<float>{pRow[0], pRow[1], -99.0f, pRow[3], pRow[2]}));
        }
    }
    int iDirty = -1;
    ASSERT_EQ(KR_IsProjectDirty(hProject, &iDirty), KR_OK);
    EXPECT_EQ(iDirty, 0);

    // A new variable of the dataset's first rows: a column, missing on the
    // rows the import does not name.
    Table column;
    column.mVariables = {"w"};
    for (int r = 1; r <= 12; ++r) {
        column.mObservations.push_back('o' + std::to_string(r));
        column.mValues.push_back(static_cast<float>(r) / 4.0f);
    }
    ASSERT_TRUE(Import(hProject, column, 1)) << LastError();
    {
        const DatasetView d = ReadDataset(hDataset);
        ASSERT_EQ(d.mVariables.size(), 6u);
        EXPECT_EQ(d.mVariables[5], "w");
        ASSERT_EQ(d.mValues.size(), 14u);
        for (std::size_t r = 0; r < 14; ++r)
            EXPECT_EQ(d.mValues[r][5], r < 12 ? static_cast<float>(r + 1) / 4.0f : -99.0f);
    }

    ASSERT_TRUE(Import(hProject, MakeTable("n", 6, {"z1", "z2"}, 1), 0)) << LastError();
    int nDatasets = 0;
    ASSERT_EQ(KR_GetNumberOfDatasets(hProject, &nDatasets), KR_OK);
    EXPECT_EQ(nDatasets, 2);
    EXPECT_EQ(ReadDataset(hDataset).mObservations.size(), 14u);
    EXPECT_EQ(ReadDataset(Dataset(hProject, 2)).mVariables, (std::vector<std::string>{"z1", "z2"}));

    // Rows the dataset has, with its variables: refused, the import kept
    // for the caller to correct.
    KR_Import hImport = nullptr;
    ASSERT_EQ(KR_InitImportDataset(hProject, "Batch 7", &hImport), KR_OK);
    Fill(hImport, MakeTable("o", 2, kVariables, 1));
    EXPECT_EQ(KR_FinishImportMerge(&hImport, 1), KR_E_UNKNOWN_EXCEPTION);
    // The new data are named only once they are stored.
    EXPECT_EQ(LastError().rfind("'' has common observations and variables with dataset 'Primary'.", 0), 0u)
        << LastError();
    ASSERT_NE(hImport, nullptr);
    KR_StringMatrix hRows = StringMatrix({{"o15"}, {"o16"}});
    ASSERT_EQ(KR_SetObservationNames(hImport, &hRows, 1), KR_OK) << LastError();
    KR_ClearStringMatrix(&hRows);
    ASSERT_EQ(KR_FinishImportMerge(&hImport, 1), KR_OK) << LastError();
    EXPECT_EQ(ReadDataset(hDataset).mObservations.size(), 16u);
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();
    const FileView after = ReadWhole(mstrPath);
    ASSERT_EQ(after.mDatasets.size(), 2u);
    EXPECT_EQ(after.mDatasets[0].mObservations.size(), 16u);
}
// What KRProjectFunctions.h says of the project's own records: a
// generated variable makes the project dirty and alarm limits do not; a
// model's creation saves the records that were unsaved before it, so that a
// process ending after it leaves the generated variable in the file and not
// the model.
TEST_F(CloseWithoutSave, AModelsCreationSavesTheRecordsBeforeIt)
{
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    int iDirty = -1;
    ASSERT_EQ(KR_SetModelAlarmLimits(Model(hProject, 1), kLimits), KR_OK) << LastError();
    ASSERT_EQ(KR_IsProjectDirty(hProject, &iDirty), KR_OK);
    EXPECT_EQ(iDirty, 0);
    KR_StringMatrix hNames = StringMatrix({{"g"}});
    ASSERT_EQ(KR_AddGeneratedVariables(Dataset(hProject, 1), &hNames, "V1 + V2"), KR_OK) << LastError();
    KR_ClearStringMatrix(&hNames);
    ASSERT_EQ(KR_IsProjectDirty(hProject, &iDirty), KR_OK);
    EXPECT_EQ(iDirty, 1);
    ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
    ASSERT_EQ(KR_IsProjectDirty(hProject, &iDirty), KR_OK);
    EXPECT_EQ(iDirty, 0);
    ASSERT_EQ(KR_CloseProject(&hProject), KR_OK) << LastError();

    const Case both{"generated variable, then a model",
                    [](KR_Project h) {
                        KR_StringMatrix hG = StringMatrix({{"g2"}});
                        const bool ok = KR_AddGeneratedVariables(Dataset(h, 1), &hG, "V1 - V2") == KR_OK;
                        KR_ClearStringMatrix(&hG);
                        return ok && CreateModel(h, true);
                    },
                    false, nullptr};
    ASSERT_TRUE(CallAndEnd(both, EEnd::eKill));
    const FileView after = ReadWhole(mstrPath);
    ASSERT_EQ(after.mDatasets.size(), 1u);
    EXPECT_EQ(after.mDatasets[0].mVariables, (std::vector<std::string>{"x1", "x2", "x3", "y", "g2"}));
    EXPECT_EQ(after.mModels, mBefore.mModels);
}
} // namespace kr_test_CloseWithoutSaveTest
