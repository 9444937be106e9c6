// Project files for the tests of the project, dataset and variable
// functions: a new file on disk built through the project core (datasets
// with named variables and observations, model descriptors), saved and
// closed, then opened through the C interface like a host does.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"

namespace capi_test
{
namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards: one folder
// directly in the temporary folder, the slashes of a parameterised test's
// names ("Tables/ModelReference", "Case/0") replaced, so that removing it
// leaves no parent folder behind. A test process that died before its
// folder was removed leaves it: the first folder a process makes removes
// those of processes no longer running.
class TestFolder
{
public:
    TestFolder()
    {
        static const bool bSwept = (RemoveFoldersOfEndedProcesses(), true);
        (void)bSwept;
        const auto* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string strName =
            "kr_capi_" + std::to_string(::getpid()) + "_" + pInfo->test_suite_name() + "_" + pInfo->name();
        std::replace(strName.begin(), strName.end(), '/', '_');
        mPath = fs::temp_directory_path() / strName;
        fs::remove_all(mPath);
        fs::create_directories(mPath);
    }
    ~TestFolder()
    {
        std::error_code ec;
        fs::permissions(mPath, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(mPath, ec);
    }
    std::string Path(const std::string& strName) const { return (mPath / strName).string(); }
    const fs::path& Root() const { return mPath; }

private:
    // "kr_capi_<pid>_..." of a process that no longer runs.
    static void RemoveFoldersOfEndedProcesses()
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
            const std::string strName = entry.path().filename().string();
            const std::string strPrefix = "kr_capi_";
            if (strName.compare(0, strPrefix.size(), strPrefix) != 0)
                continue;
            const size_t end = strName.find('_', strPrefix.size());
            const std::string strPid = strName.substr(strPrefix.size(), end - strPrefix.size());
            if (end == std::string::npos || strPid.empty() ||
                strPid.find_first_not_of("0123456789") != std::string::npos || strPid.size() > 9)
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(strPid));
            if (pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH) {
                std::error_code ecRemove;
                fs::remove_all(entry.path(), ecRemove);
            }
        }
    }

    fs::path mPath;
};

struct DataSetSpec
{
    std::string mstrName;
    std::vector<std::string> mVariables;
    std::vector<std::string> mObservations;
    // Rows of values, one per observation.
    std::vector<std::vector<float>> mValues;
    // Positions (0-based) of Y variables and of qualitative variables with
    // their settings.
    std::vector<int> mYColumns;
    std::vector<std::pair<int, std::vector<std::string>>> mQualitative;
    std::vector<int> mObsSeries{1};
    std::vector<int> mVarSeries{1};
};

// Adds the dataset to the project under number iNumber and saves it.
inline std::shared_ptr<NCDataSet> AddDataSet(NCProject& project, int iNumber, const DataSetSpec& spec)
{
    const int nCols = static_cast<int>(spec.mVariables.size());
    const int nRows = static_cast<int>(spec.mObservations.size());
    NCIntegralVector<unsigned int, 0u> ids(nCols);
    for (int c = 1; c <= nCols; ++c) {
        ids(c) = project.GenerateUniqueID();
        std::unique_ptr<VariableInfo> pInfo;
        for (const auto& [col, settings] : spec.mQualitative)
            if (col == c - 1)
                pInfo = std::make_unique<QualitativeVariableInfo>(spec.mVariables[c - 1], ids[c],
                                                                  NCStringVector(settings), "");
        if (!pInfo)
            pInfo = std::make_unique<QuantitativeVariableInfo>(spec.mVariables[c - 1], ids[c], "", -1, -1,
                                                               VariableInfo::REGULAR_VARIABLE);
        for (int y : spec.mYColumns)
            if (y == c - 1)
                pInfo->SetBlock(VariableInfo::Y_BLOCK);
        project.GetVariables().AddVariable(std::move(pInfo), nullptr);
    }
    ObservationInfoVector rows;
    for (int r = 1; r <= nRows; ++r)
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{spec.mObservations[r - 1]},
                                              project.GenerateUniqueID()),
            nullptr));
    NCDataMatrix<float> values(nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            values(r, c, spec.mValues[r - 1][c - 1]);
    auto pDataSet = NCDataSet::Create(project.GetSelf(), spec.mstrName, iNumber, &values, std::move(rows), &ids,
                                      spec.mObsSeries, spec.mVarSeries, nullptr);
    project.SaveDataSet(pDataSet);
    return pDataSet;
}

// A model descriptor of the project (the model itself is not stored).
inline void AddModelInfo(NCProject& project, const ModelInfo& info)
{
    project.SaveModelInfo(&info, ModelChangeInfo::Silent);
}

// A new project file at strPath, built by build, saved and closed.
inline void MakeProjectFile(const std::string& strPath, const std::function<void(KRXProject&)>& build)
{
    {
        MemCompoundFileStreamSource empty;
        empty.Open();
        ASSERT_TRUE(empty.Save(strPath));
    }
    auto pSource = std::make_shared<PureCompoundFileStreamSource>();
    ASSERT_TRUE(pSource->Open(strPath, false));
    auto pProject = KRXProject::Create();
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    if (build)
        build(*pProject);
    ASSERT_TRUE(pProject->Save());
    pProject.reset();
    ASSERT_TRUE(pSource->Close());
}

// The cells of a comma-separated file; "nan" reads as NaN.
inline std::vector<std::vector<std::string>> ReadCells(const std::string& strPath)
{
    std::ifstream in(strPath);
    EXPECT_TRUE(in.good()) << strPath;
    std::vector<std::vector<std::string>> rows;
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::vector<std::string> cells;
        std::stringstream line(strLine);
        std::string strCell;
        while (std::getline(line, strCell, ','))
            cells.push_back(strCell);
        rows.push_back(cells);
    }
    return rows;
}

inline float ToFloat(const std::string& strCell)
{
    return strCell == "nan" ? std::numeric_limits<float>::quiet_NaN() : std::stof(strCell);
}

// A table of a comma-separated file: variables from the header, observations
// from the first column.
inline DataSetSpec CsvSpec(const std::string& strPath, const std::string& strName)
{
    const auto cells = ReadCells(strPath);
    DataSetSpec spec;
    spec.mstrName = strName;
    spec.mVariables.assign(cells[0].begin() + 1, cells[0].end());
    for (std::size_t r = 1; r < cells.size(); ++r) {
        spec.mObservations.push_back(cells[r][0]);
        std::vector<float> row;
        for (std::size_t c = 1; c < cells[r].size(); ++c)
            row.push_back(std::stof(cells[r][c]));
        spec.mValues.push_back(row);
    }
    return spec;
}

// The scikit-learn diabetes table.
inline DataSetSpec DiabetesSpec()
{
    return CsvSpec(std::string(KR_TEST_DATA_DIR) + "/capi/diabetes.csv", "diabetes");
}

// The caller's view of a result table: matrix (items as rows) and names.
struct TableView
{
    std::vector<std::vector<float>> mValues;
    std::vector<std::string> mRowNames;
    std::vector<std::string> mColumnNames;
};

// Opens the project file and a new workset of its dataset 1 with the
// default contents.
// A new workset of dataset 1 of an open project, the default workset.
inline void NewDefaultWorkset(KR_Project hProject, KR_Workset& rhWorkset)
{
    KR_IntVector hDatasets = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hDatasets, 1, 1), KR_OK);
    ASSERT_EQ(KR_GetNewWorkset(hProject, hDatasets, &rhWorkset), KR_OK) << LastError();
    ASSERT_EQ(KR_ClearIntVector(&hDatasets), KR_OK);
    ASSERT_EQ(KR_CreateDefaultWorkset(rhWorkset), KR_OK);
}

inline void OpenWithDefaultWorkset(const std::string& strPath, KR_Project& rhProject, KR_Workset& rhWorkset)
{
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &rhProject), KR_OK) << LastError();
    NewDefaultWorkset(rhProject, rhWorkset);
}

inline std::vector<std::string> Strings(KR_StringVector hVector)
{
    int n = 0;
    EXPECT_EQ(KR_GetNumStringsInVector(hVector, &n), KR_OK);
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
        char sz[512];
        EXPECT_EQ(KR_GetStringFromVector(hVector, i, sz, sizeof sz), KR_OK);
        out.emplace_back(sz);
    }
    return out;
}

// The names in series 1 of a variable list, in list order.
inline std::vector<std::string> ListNames(KR_VariableVector pList)
{
    int n = 0;
    EXPECT_EQ(KR_GetNumVariablesInVector(pList, &n), KR_OK);
    std::vector<std::string> out;
    for (int k = 1; k <= n; ++k) {
        KR_Variable hVariable = nullptr;
        EXPECT_EQ(KR_GetVariableFromVector(pList, k, &hVariable), KR_OK);
        char sz[256] = "";
        EXPECT_EQ(KR_GetVariableName(hVariable, 1, sz, static_cast<int>(sizeof sz)), KR_OK);
        out.emplace_back(sz);
    }
    return out;
}

// The values of an int vector, in order.
inline std::vector<int> IntVectorValues(KR_IntVector hVector)
{
    int n = 0;
    EXPECT_EQ(KR_GetIntVectorSize(hVector, &n), KR_OK);
    std::vector<int> out;
    for (int i = 1; i <= n; ++i) {
        int iValue = 0;
        EXPECT_EQ(KR_GetDataFromIntVector(hVector, i, &iValue), KR_OK);
        out.push_back(iValue);
    }
    return out;
}

inline TableView ReadTable(KR_VectorData hTable)
{
    TableView view;
    KR_FloatMatrix hMatrix = nullptr;
    EXPECT_EQ(KR_GetDataMatrix(hTable, &hMatrix), KR_OK);
    int nRows = 0, nCols = 0;
    EXPECT_EQ(KR_GetNumRowsInFloatMatrix(hMatrix, &nRows), KR_OK);
    EXPECT_EQ(KR_GetNumColumnsInFloatMatrix(hMatrix, &nCols), KR_OK);
    for (int r = 1; r <= nRows; ++r) {
        std::vector<float> row(static_cast<std::size_t>(nCols));
        if (nCols > 0) {
            EXPECT_EQ(KR_GetRowDataFromFloatMatrix(hMatrix, r, row.data()), KR_OK);
        }
        view.mValues.push_back(row);
    }
    KR_StringVector hNames = nullptr;
    EXPECT_EQ(KR_GetRowNames(hTable, &hNames), KR_OK);
    view.mRowNames = Strings(hNames);
    EXPECT_EQ(KR_GetColumnNames(hTable, &hNames), KR_OK);
    view.mColumnNames = Strings(hNames);
    return view;
}
} // namespace capi_test
