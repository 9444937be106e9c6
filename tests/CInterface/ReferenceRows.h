// Reference data of the fixtures under tests/data/capi for the tests of
// the model and prediction functions: lines "<set> <quantity> <a>
// <values...>" written by the scripts under tests/fixtures/capi, dataset
// files of the form "id,<names>" with one row per line, new rows predicted
// through a float matrix, and comparisons of table columns with them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"

namespace capi_test
{
using Values = std::vector<double>;

// "<set> <quantity> <a>" -> values.
inline std::map<std::string, Values> References(const std::string& strFile)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/capi/" + strFile);
    EXPECT_TRUE(in.good());
    std::map<std::string, Values> refs;
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::istringstream line(strLine);
        std::string strSet, strName;
        int a = 0;
        line >> strSet >> strName >> a;
        Values v;
        double d;
        while (line >> d)
            v.push_back(d);
        refs[strSet + " " + strName + " " + std::to_string(a)] = v;
    }
    return refs;
}

// The reference of a key; std::out_of_range names a missing one.
inline const Values& RefOf(const std::map<std::string, Values>& refs, const std::string& strKey)
{
    const auto it = refs.find(strKey);
    if (it == refs.end())
        throw std::out_of_range(strKey);
    return it->second;
}

// A dataset file of the fixtures: header "id,<names>", one row per line.
inline DataSetSpec ReadSpec(const std::string& strFile, const std::string& strName, int nRows, int iYColumn)
{
    const auto cells = ReadCells(std::string(KR_TEST_DATA_DIR) + "/capi/" + strFile);
    DataSetSpec spec;
    spec.mstrName = strName;
    spec.mVariables.assign(cells[0].begin() + 1, cells[0].end());
    for (int r = 1; r <= nRows; ++r) {
        spec.mObservations.push_back(cells[static_cast<std::size_t>(r)][0]);
        std::vector<float> row;
        for (std::size_t c = 1; c < cells[static_cast<std::size_t>(r)].size(); ++c)
            row.push_back(std::stof(cells[static_cast<std::size_t>(r)][c]));
        spec.mValues.push_back(row);
    }
    if (iYColumn >= 0)
        spec.mYColumns.push_back(iYColumn);
    return spec;
}

// The rows after the first nFit of a fixture file, by variable name.
inline std::vector<std::map<std::string, float>> NewRows(const std::string& strFile, int nFit)
{
    const auto cells = ReadCells(std::string(KR_TEST_DATA_DIR) + "/capi/" + strFile);
    std::vector<std::map<std::string, float>> rows;
    for (std::size_t r = static_cast<std::size_t>(nFit) + 1; r < cells.size(); ++r) {
        std::map<std::string, float> row;
        for (std::size_t c = 1; c < cells[r].size(); ++c)
            row[cells[0][c]] = std::stof(cells[r][c]);
        rows.push_back(row);
    }
    return rows;
}

// The request's columns in list order, by name.
inline std::vector<std::string> ColumnNames(KR_PreparePrediction hRequest)
{
    KR_VariableVector hList = nullptr;
    EXPECT_EQ(KR_GetVariablesForPrediction(hRequest, &hList), KR_OK);
    int n = 0;
    EXPECT_EQ(KR_GetNumVariablesInVector(hList, &n), KR_OK);
    std::vector<std::string> names;
    for (int k = 1; k <= n; ++k) {
        KR_Variable hVariable = nullptr;
        EXPECT_EQ(KR_GetVariableFromVector(hList, k, &hVariable), KR_OK);
        char sz[64];
        EXPECT_EQ(KR_GetVariableName(hVariable, 1, sz, sizeof sz), KR_OK);
        names.emplace_back(sz);
    }
    return names;
}

// One column of a result table (items are the table's rows).
inline Values Column(const TableView& view, std::size_t c)
{
    Values v;
    for (const auto& row : view.mValues)
        v.push_back(row[c]);
    return v;
}

inline void ExpectNear(const Values& actual, const Values& expected, double dRelative, const std::string& strWhat)
{
    ASSERT_EQ(actual.size(), expected.size()) << strWhat;
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], dRelative * (1.0 + std::fabs(expected[k]))) << strWhat << " [" << k << "]";
}

// Scores are unique up to the sign of each component.
inline void ExpectNearUpToSign(const Values& actual, const Values& expected, double dRelative,
                               const std::string& strWhat)
{
    double dot = 0.0;
    for (std::size_t k = 0; k < std::min(actual.size(), expected.size()); ++k)
        dot += actual[k] * expected[k];
    Values flipped = actual;
    if (dot < 0)
        for (double& v : flipped)
            v = -v;
    ExpectNear(flipped, expected, dRelative, strWhat);
}

// The rows after the first nFit of a fixture file predicted by the model
// through a float matrix; null after a failure.
inline KR_Prediction PredictNewRows(KR_Model hModel, const std::string& strFile, int nFit)
{
    KR_PreparePrediction hRequest = nullptr;
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hRequest), KR_OK) << LastError();
    const auto names = ColumnNames(hRequest);
    const auto rows = NewRows(strFile, nFit);
    KR_FloatMatrix hMatrix = nullptr;
    EXPECT_EQ(KR_InitFloatMatrix(&hMatrix, static_cast<int>(rows.size()), static_cast<int>(names.size())), KR_OK);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < names.size(); ++c)
            EXPECT_EQ(KR_SetDataInFloatMatrix(hMatrix, static_cast<int>(r + 1), static_cast<int>(c + 1),
                                              rows[r].at(names[c])),
                      KR_OK);
    EXPECT_EQ(KR_SetQuantitativeDataMatrix(hRequest, hMatrix), KR_OK);
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_GetPrediction(hRequest, &hPrediction), KR_OK) << LastError();
    KR_ClearFloatMatrix(&hMatrix);
    KR_ClearPreparePrediction(&hRequest);
    return hPrediction;
}
} // namespace capi_test
