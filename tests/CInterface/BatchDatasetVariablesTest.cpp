// The datasets of a batch project through the dataset and variable
// functions: the kinds of the batch, batch-level and batch-condition
// datasets, and the origin of each batch-level variable (its public type,
// the component of a score, the phase it was taken in and its maturity).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BatchProjectFixture.h"
#include "CInterface/KRDataSet.h"
#include "CInterface/KRFileReader.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CapiTestUtil.h"
#include "handles/KRFileReader.h"
#include "handles/KRHandleBase.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"

namespace
{
using capi_test::LastError;

class BatchDatasets : public batch_project::BatchProject
{
protected:
    KR_Dataset Dataset(int iNumber) const
    {
        KR_Dataset h = nullptr;
        EXPECT_EQ(KR_GetDataset(mhProject, iNumber, &h), KR_OK) << LastError();
        return h;
    }
    // The number of the dataset of that name, or -1.
    int DatasetNumber(const std::string& strName) const
    {
        int n = 0;
        EXPECT_EQ(KR_GetNumberOfDatasets(mhProject, &n), KR_OK);
        for (int k = 1; k <= n; ++k) {
            int iNumber = -1;
            EXPECT_EQ(KR_GetDatasetNumberFromIndex(mhProject, k, &iNumber), KR_OK);
            char sz[64] = "";
            if (KR_GetDataSetName(Dataset(iNumber), sz, static_cast<int>(sizeof sz)) == KR_OK && strName == sz)
                return iNumber;
        }
        return -1;
    }
    std::vector<int> Kinds(int iNumber) const
    {
        KR_DatasetTypeVector pKinds = nullptr;
        EXPECT_EQ(KR_GetDataSetTypes(Dataset(iNumber), &pKinds), KR_OK) << LastError();
        int n = -1;
        EXPECT_EQ(KR_GetSizeOfDatasetTypeVector(pKinds, &n), KR_OK);
        std::vector<int> kinds;
        for (int k = 1; k <= n; ++k) {
            KR_DatasetTypeEnum e{};
            EXPECT_EQ(KR_GetDataFromDatasetTypeVector(pKinds, k, &e), KR_OK);
            kinds.push_back(static_cast<int>(e));
        }
        return kinds;
    }
    const NCVariables& ProjectVariables() const
    {
        return KRHandleBase::Find<KRProject>(mhProject)->GetProject().GetVariables();
    }
};

// What the project's variable table holds for one variable of a list.
struct Expected
{
    int iType = 0;
    int iContext = -1;
    std::string strPhase;
    float fMaturity = -99.0f;
};

// The description behind a variable handle, read through the handle class.
Expected FromInfo(const NCVariables& variables, KR_Variable hVariable)
{
    const VariableInfo& info = KRHandleBase::Find<KRVariable>(hVariable)->GetInfo();
    Expected e;
    e.iType = info.GetVariableType();
    e.iContext = info.GetContext();
    e.strPhase = variables.GetRawPhaseID() >= 1 ? info.GetUserID(variables.GetRawPhaseID()) : std::string();
    e.fMaturity = info.GetValueParameter();
    return e;
}
} // namespace

TEST_F(BatchDatasets, KindsOfTheBatchDatasets)
{
    const int iTheophBL = DatasetNumber("Theoph BL");
    const int iMilkBC = DatasetNumber("Milk BC");
    ASSERT_GT(iTheophBL, 0);
    ASSERT_GT(iMilkBC, 0);
    // Batch data (0x20), batch-level data (0x10), batch conditions (0x40).
    EXPECT_EQ(Kinds(DatasetNumber("Theoph")), std::vector<int>{5});
    EXPECT_EQ(Kinds(iTheophBL), std::vector<int>{4});
    EXPECT_EQ(Kinds(iMilkBC), std::vector<int>{6});
    // Not filtered: no original variables, and the slot keeps its value.
    KR_VariableVector pOriginal = reinterpret_cast<KR_VariableVector>(this);
    EXPECT_EQ(KR_GetOriginalDataSetVariableNames(Dataset(iTheophBL), &pOriginal), KR_E_NOT_SPECTRA_DATASET);
    EXPECT_EQ(pOriginal, reinterpret_cast<KR_VariableVector>(this));
}

// Each variable of the two-phase batch-level dataset: a duration per phase
// (public type 2, no context, no maturity) and the first scores of each
// phase at its maturity points (type 4, component 1, the point it was taken
// at); the phase name comes from the phase series of the variable table.
TEST_F(BatchDatasets, OriginsOfTheBatchLevelVariables)
{
    const int iTheophBL = DatasetNumber("Theoph BL");
    ASSERT_GT(iTheophBL, 0);
    KR_VariableVector pVariables = nullptr;
    ASSERT_EQ(KR_GetDataSetVariableNames(Dataset(iTheophBL), &pVariables), KR_OK) << LastError();
    int n = 0;
    ASSERT_EQ(KR_GetNumVariablesInVector(pVariables, &n), KR_OK);
    ASSERT_GT(n, 2);
    ASSERT_GE(ProjectVariables().GetRawPhaseID(), 1);
    int nScores = 0, nDurations = 0;
    std::vector<std::string> phases;
    for (int k = 1; k <= n; ++k) {
        KR_Variable hVariable = nullptr;
        ASSERT_EQ(KR_GetVariableFromVector(pVariables, k, &hVariable), KR_OK);
        char szName[128] = "";
        ASSERT_EQ(KR_GetVariableName(hVariable, 1, szName, static_cast<int>(sizeof szName)), KR_OK);
        const Expected e = FromInfo(ProjectVariables(), hVariable);
        char szPhase[32];
        std::memset(szPhase, 'x', sizeof szPhase);
        KR_VariableOrigin origin{};
        origin.PhaseName = szPhase;
        origin.PhaseNameLength = static_cast<int>(sizeof szPhase);
        ASSERT_EQ(KR_GetVariableOrigin(hVariable, &origin), KR_OK) << LastError();
        int iPhaseIteration = -1, iLagged = -1, iDynamic = -1;
        EXPECT_EQ(KR_IsPhaseIterationVariable(hVariable, &iPhaseIteration), KR_OK);
        EXPECT_EQ(KR_IsLagged(hVariable, &iLagged), KR_OK);
        EXPECT_EQ(KR_HasDynamicLags(hVariable, &iDynamic), KR_OK);
        EXPECT_EQ(iPhaseIteration, 0) << szName;
        EXPECT_EQ(iLagged, 0) << szName;
        EXPECT_EQ(iDynamic, 0) << szName;
        // Every batch-level variable names the phase it was taken in.
        ASSERT_FALSE(e.strPhase.empty()) << szName;
        EXPECT_STREQ(szPhase, e.strPhase.c_str()) << szName;
        phases.push_back(szPhase);
        if (e.iType == VariableInfo::OBSERVATION_LEVEL_SCORES) {
            ++nScores;
            EXPECT_EQ(origin.VariableType, 4) << szName;
            EXPECT_EQ(origin.Context, 1) << szName;
            EXPECT_EQ(e.iContext, 1) << szName;
            EXPECT_EQ(origin.TimeMaturity, e.fMaturity) << szName;
            EXPECT_NE(origin.TimeMaturity, -99.0f) << szName;
            EXPECT_EQ(std::string(szName).rfind("t[1]_" + e.strPhase + "_", 0), 0u) << szName;
        } else {
            ++nDurations;
            EXPECT_EQ(e.iType, VariableInfo::BATCH_DURATION) << szName;
            EXPECT_EQ(origin.VariableType, 2) << szName;
            EXPECT_EQ(origin.Context, -1) << szName;
            EXPECT_EQ(origin.TimeMaturity, -99.0f) << szName;
        }
    }
    EXPECT_EQ(nDurations, 2);
    EXPECT_EQ(nScores, n - 2);
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Absorption"), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Elimination"), phases.end());

    // A buffer too small for the phase name gets its first bytes, ended.
    KR_Variable hFirst = nullptr;
    ASSERT_EQ(KR_GetVariableFromVector(pVariables, 1, &hFirst), KR_OK);
    char szShort[5] = "????";
    KR_VariableOrigin origin{};
    origin.PhaseName = szShort;
    origin.PhaseNameLength = static_cast<int>(sizeof szShort);
    ASSERT_EQ(KR_GetVariableOrigin(hFirst, &origin), KR_OK);
    EXPECT_EQ(std::string(szShort), phases.front().substr(0, 4));
}

// The models of a batch project reached by number are phase and batch-level
// models: the file reader predicts with continuous models only, after the
// model, its fit and the reader have been checked.
TEST_F(BatchDatasets, TheFileReaderRefusesPhaseAndBatchLevelModels)
{
    KRFileReader::LibraryFolderOverride() = KR_FILEREADER_DIR;
    const std::string strFile = (batch_project::BatchProject::sFolder / "rows.csv").string();
    std::ofstream(strFile, std::ios::binary) << "\"\",\"conc\",\"Wt\",\"Dose\"\n\"1\",1,2,3\n";
    KR_StringVector hFiles = nullptr;
    ASSERT_EQ(KR_InitStringVector(&hFiles, 1), KR_OK);
    ASSERT_EQ(KR_SetStringInVector(hFiles, 1, strFile.c_str()), KR_OK);
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(hFiles, nullptr, nullptr, &hReader), KR_OK) << LastError();
    for (const int iModel : {2, 4}) {
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetModel(mhProject, iModel, &hModel), KR_OK) << LastError();
        KR_Prediction hPrediction = nullptr;
        EXPECT_EQ(KR_FileReader_PredictFromFile(hModel, nullptr, nullptr, &hPrediction), KR_E_INVALID_FILEREADER_HANDLE)
            << iModel;
        EXPECT_EQ(KR_FileReader_PredictFromFile(hModel, hReader, nullptr, &hPrediction), KR_E_INVALID_MODEL_HANDLE)
            << iModel;
        EXPECT_EQ(LastError(), "The file reader is only valid for continuous models.:In PredictFromFile()") << iModel;
        EXPECT_EQ(hPrediction, nullptr);
    }
    EXPECT_EQ(KR_CloseFileReader(&hReader), KR_OK);
    KR_ClearStringVector(&hFiles);
    KRFileReader::LibraryFolderOverride().clear();
}

// The records of a batch project's models: a phase model is a batch
// evolution model, the model of a batch-level dataset a batch-level model.
// A batch model's number (negative) is described from its first phase
// model, but no model handle is made for it: the variable gets null.
TEST_F(BatchDatasets, ModelRecordsAndHandlesOfABatchProject)
{
    const struct
    {
        int iModel;
        int bBatchEvolution;
        int bBatchLevel;
    } cases[] = {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 1}, {5, 0, 1}};
    for (const auto& c : cases) {
        KR_ModelInfo record{};
        ASSERT_EQ(KR_GetModelInfo(mhProject, c.iModel, &record), KR_OK) << LastError();
        EXPECT_EQ(record.bIsBatchEvolutionModel, c.bBatchEvolution) << c.iModel;
        EXPECT_EQ(record.bIsBatchLevelModel, c.bBatchLevel) << c.iModel;
        EXPECT_EQ(record.bIsFitted, 1) << c.iModel;
    }
    KR_ModelInfo info{};
    ASSERT_EQ(KR_GetModelInfo(mhProject, -2, &info), KR_OK) << LastError();
    EXPECT_STREQ(info.szModelName, "BM2");
    EXPECT_STREQ(info.szModelTypeName, "");
    KR_Model hPhase = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 2, &hPhase), KR_OK);
    KR_Model hModel = hPhase;
    EXPECT_EQ(KR_GetModel(mhProject, -2, &hModel), KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(hModel, nullptr);
    // The phase model's handle is untouched.
    KR_Model hAgain = nullptr;
    ASSERT_EQ(KR_GetModel(mhProject, 2, &hAgain), KR_OK);
    EXPECT_EQ(hAgain, hPhase);
}
