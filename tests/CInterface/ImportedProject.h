// Projects that a test makes as a host does, through the C interface only:
// a table imported into a new project, the default workset of its dataset,
// and models stored from a workset.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRMImport.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"

namespace capi_test
{
struct ImportTable
{
    std::vector<std::string> mVariables;
    std::vector<std::vector<float>> mRows; // one per observation
    std::vector<int> mYColumns;            // 1-based variable numbers
    // Per observation its identifier in each series (series 1 primary);
    // none: the import names the observations.
    std::vector<std::vector<std::string>> mObservationNames;
    // -99 read as the missing value (else as -99.0001).
    bool mbMinus99IsMissing = false;
};

// A new project with the table, at strPath (a new file) or, with an empty
// path, without a file; null after a failed step.
inline KR_Project ImportProject(const std::string& strPath, const ImportTable& table)
{
    KR_Import hImport = nullptr;
    const KR_ErrorCode eInit =
        strPath.empty() ? KR_InitImportNoDkp(&hImport) : KR_InitImport(strPath.c_str(), nullptr, &hImport);
    EXPECT_EQ(eInit, KR_OK) << LastError();
    if (eInit != KR_OK)
        return nullptr;
    const int nRows = static_cast<int>(table.mRows.size()), nColumns = static_cast<int>(table.mVariables.size());
    KR_FloatMatrix hValues = nullptr;
    KR_StringMatrix hNames = nullptr, hObservations = nullptr;
    KR_IntVector hY = nullptr;
    if (table.mbMinus99IsMissing) {
        EXPECT_EQ(KR_SetMissingValueRepresentation(hImport, -99.0f), KR_OK);
    }
    EXPECT_EQ(KR_InitFloatMatrix(&hValues, nRows, nColumns), KR_OK);
    for (int r = 1; r <= nRows; ++r) {
        EXPECT_EQ(KR_SetRowDataInFloatMatrix(hValues, r, table.mRows[static_cast<std::size_t>(r - 1)].data()), KR_OK);
    }
    EXPECT_EQ(KR_InitStringMatrix(&hNames, 1, nColumns), KR_OK);
    for (int c = 1; c <= nColumns; ++c) {
        EXPECT_EQ(KR_SetStringInMatrix(hNames, 1, c, table.mVariables[static_cast<std::size_t>(c - 1)].c_str()), KR_OK);
    }
    EXPECT_EQ(KR_AddQuantitativeVariables(hImport, &hValues, &hNames, 1), KR_OK) << LastError();
    if (!table.mObservationNames.empty()) {
        const int nSeries = static_cast<int>(table.mObservationNames[0].size());
        EXPECT_EQ(KR_InitStringMatrix(&hObservations, nRows, nSeries), KR_OK);
        for (int r = 1; r <= nRows; ++r)
            for (int s = 1; s <= nSeries; ++s)
                EXPECT_EQ(KR_SetStringInMatrix(
                              hObservations, r, s,
                              table.mObservationNames[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(s - 1)]
                                  .c_str()),
                          KR_OK);
        EXPECT_EQ(KR_SetObservationNames(hImport, &hObservations, 1), KR_OK) << LastError();
    }
    if (!table.mYColumns.empty()) {
        EXPECT_EQ(KR_InitIntVector(&hY, static_cast<int>(table.mYColumns.size())), KR_OK);
        for (std::size_t i = 0; i < table.mYColumns.size(); ++i) {
            EXPECT_EQ(KR_SetDataInIntVector(hY, static_cast<int>(i) + 1, table.mYColumns[i]), KR_OK);
        }
        EXPECT_EQ(KR_SetYColumns(hImport, &hY), KR_OK);
    }
    KR_Project hProject = nullptr;
    EXPECT_EQ(KR_FinishImport(&hImport, &hProject), KR_OK) << LastError();
    KR_ClearIntVector(&hY);
    KR_ClearFloatMatrix(&hValues);
    KR_ClearStringMatrix(&hNames);
    KR_ClearStringMatrix(&hObservations);
    return hProject;
}

// A new workset of the project's first dataset with the default contents.
inline KR_Workset NewDefaultWorkset(KR_Project hProject)
{
    int iDataset = 0;
    EXPECT_EQ(KR_GetDatasetNumberFromIndex(hProject, 1, &iDataset), KR_OK);
    KR_IntVector hDatasets = nullptr;
    EXPECT_EQ(KR_InitIntVector(&hDatasets, 1), KR_OK);
    EXPECT_EQ(KR_SetDataInIntVector(hDatasets, 1, iDataset), KR_OK);
    KR_Workset hWorkset = nullptr;
    EXPECT_EQ(KR_GetNewWorkset(hProject, hDatasets, &hWorkset), KR_OK) << LastError();
    EXPECT_EQ(KR_CreateDefaultWorkset(hWorkset), KR_OK) << LastError();
    KR_ClearIntVector(&hDatasets);
    return hWorkset;
}

// The workset stored as a model of the type; its number (0 on failure).
inline int StoreModel(KR_Workset hWorkset, KR_ModelType eType)
{
    KR_IntVector hNumbers = nullptr;
    EXPECT_EQ(KR_CreateModel(hWorkset, 0, eType, &hNumbers), KR_OK) << LastError();
    int iModel = 0;
    EXPECT_EQ(KR_GetDataFromIntVector(hNumbers, 1, &iModel), KR_OK);
    KR_ClearIntVector(&hNumbers);
    return iModel;
}
} // namespace capi_test
