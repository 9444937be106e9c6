// Predicting the rows of a data file: a PCA model fitted on a dataset of an
// open project predicts the same rows from a file (columns in another order,
// one column the model does not know) with the scores the prepare-prediction
// road gives for the rows entered value by value; its cross-validated scores
// of every round come named by model, component and round.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "CInterface/KRFileReader.h"
#include "CInterface/KRObservationQueries.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRFileReader.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRWorksetClass.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/OnionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

using namespace capi_test;

namespace
{
void ExpectSameScores(const NCDataMatrix<float>& actual, const NCDataMatrix<float>& expected)
{
    ASSERT_EQ(actual.SizeRows(), expected.SizeRows());
    ASSERT_EQ(actual.SizeColumns(), expected.SizeColumns());
    for (int a = 1; a <= expected.SizeRows(); ++a)
        for (int i = 1; i <= expected.SizeColumns(); ++i)
            EXPECT_EQ(actual[a][i], expected[a][i]) << a << "," << i;
}
} // namespace

TEST(PredictFromFile, FileRowsGiveTheScoresOfTheSameRowsEnteredByValue)
{
    CaptureMessages();
    KRFileReader::LibraryFolderOverride() = KR_FILEREADER_DIR;
    TestFolder folder;
    constexpr int kRows = 12, kColumns = 4;
    DataSetSpec spec;
    spec.mstrName = "train";
    for (int c = 1; c <= kColumns; ++c)
        spec.mVariables.push_back(std::string("v").append(std::to_string(c)));
    for (int r = 1; r <= kRows; ++r) {
        spec.mObservations.push_back(std::string("o").append(std::to_string(r)));
        std::vector<float> row;
        for (int c = 1; c <= kColumns; ++c)
            row.push_back(static_cast<float>(std::sin(0.7 * r * c) + 0.1 * r - 0.3 * c));
        spec.mValues.push_back(row);
    }
    const std::string strPath = folder.Path("pca.dkp");
    MakeProjectFile(strPath, [&](KRXProject& project) { AddDataSet(project, 1, spec); });
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KRProject* pProject = KRHandleBase::Find<KRProject>(hProject);

    // A PCA model of two components on the dataset.
    KRWorksetClass workset(pProject, std::vector<int>{1});
    workset.GetWorkset().MakeDefaultWorkset(true);
    std::shared_ptr<PSData> pData;
    const auto pPipe = workset.GetWorkset().GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
    ASSERT_NE(pPipe, nullptr);
    ASSERT_TRUE(pProject->GetProject().SaveWorkSet(workset.GetSharedWorkset(), pPipe, pData.get(), 0, "PCA", "",
                                                   ModelTypeE::PCA_X, false, 0));
    const int iModel = workset.GetWorkset().GetModelNumber();
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(hProject, iModel, &hModel), KR_OK) << LastError();
    KRModel* pModel = KRHandleBase::Find<KRModel>(hModel);
    auto& pca = dynamic_cast<OnionModel&>(*pModel->GetModel());
    ASSERT_TRUE(pca.NextComponent(nullptr, true, true));
    ASSERT_TRUE(pca.NextComponent(nullptr, true, true));
    // The descriptor follows the fitted components.
    pProject->GetProject().ComponentsChanged(iModel);

    // Cross-validated scores of every round, named by model, component and round.
    KR_VectorData hTcv = nullptr;
    ASSERT_EQ(KR_GetTcvAll(hModel, 1, &hTcv), KR_OK) << LastError();
    const TableView tcv = ReadTable(hTcv);
    ASSERT_FALSE(tcv.mColumnNames.empty());
    const std::string strPrefix = 'M' + std::to_string(iModel) + ".t[1]cv[";
    for (std::size_t r = 0; r < tcv.mColumnNames.size(); ++r)
        EXPECT_EQ(tcv.mColumnNames[r], strPrefix + std::to_string(r + 1) + "]");
    EXPECT_EQ(tcv.mRowNames.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(KR_GetTcvAll(hModel, 0, &hTcv), KR_E_COMPONENT_ZERO_INVALID);
    EXPECT_EQ(KR_GetTcvAll(hModel, 3, &hTcv), KR_E_INVALID_COMPONENT);
    EXPECT_EQ(LastError(), "Invalid value in components.:In KR_GetTcvAll()");
    EXPECT_EQ(KR_GetTcvAll(hModel, -1, &hTcv), KR_E_INVALID_COMPONENT);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hTcv));
    KR_ClearVectorData(&hTcv);

    // The rows entered value by value.
    KRPreparePrediction* pPrepare = nullptr;
    ASSERT_EQ(pModel->GetPreparePrediction(&pPrepare), 0);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c)
            ASSERT_EQ(pPrepare->SetQuantitativeData(r, c, spec.mValues[r - 1][c - 1]), 0);
    KRPrediction* pByValue = nullptr;
    ASSERT_EQ(pPrepare->GetPrediction(&pByValue), 0) << LastError();
    KRHandleBase::DeleteHandle(pPrepare);

    // The same rows from a file: columns v3, extra, v1, v4, v2.
    const std::string strFile = folder.Path("rows.csv");
    {
        std::ofstream out(strFile);
        out << "v3,extra,v1,v4,v2\n";
        for (int r = 1; r <= kRows; ++r) {
            const auto& v = spec.mValues[static_cast<std::size_t>(r - 1)];
            char sz[256];
            std::snprintf(sz, sizeof sz, "%.9g,x%d,%.9g,%.9g,%.9g\n", v[2], r, v[0], v[3], v[1]);
            out << sz;
        }
    }
    KR_StringVector hFiles = nullptr;
    ASSERT_EQ(KR_InitStringVector(&hFiles, 1), KR_OK);
    ASSERT_EQ(KR_SetStringInVector(hFiles, 1, strFile.c_str()), KR_OK);
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(hFiles, nullptr, nullptr, &hReader), KR_OK) << LastError();
    KR_Prediction hPrediction = nullptr;
    const std::size_t nPrepare = pModel->GetPreparePredictions().size();
    ASSERT_EQ(KR_FileReader_PredictFromFile(hModel, hReader, nullptr, &hPrediction), KR_OK) << LastError();
    EXPECT_EQ(pModel->GetPreparePredictions().size(), nPrepare); // released
    const KRPrediction* pFromFile = KRHandleBase::Find<KRPrediction>(hPrediction);
    ASSERT_NE(pFromFile, nullptr);
    const NCDataMatrix<float> expected = pByValue->GetPredictions()->GetT();
    ExpectSameScores(pFromFile->GetPredictions()->GetT(), expected);

    // A second prediction into the same slot replaces the first.
    const KR_Prediction hFirst = hPrediction;
    KR_FileReader_Specification skip{1, 2, 0, nullptr};
    ASSERT_EQ(KR_FileReader_PredictFromFile(hModel, hReader, &skip, &hPrediction), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
    // The checks in their order: a null reader with a fitted model is 49.
    EXPECT_EQ(KR_FileReader_PredictFromFile(hModel, nullptr, nullptr, &hPrediction), KR_E_INVALID_FILEREADER_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hPrediction));

    // The same rows as R's write.csv writes them (quoted names, row names
    // first) give the same scores; a file whose columns name none of the
    // model's variables, or that holds only its names, is refused and the
    // slot keeps its prediction.
    const KR_Prediction hKept = hPrediction;
    auto predictFrom = [&](const std::string& strName, const std::string& strText) {
        const std::string strPath = folder.Path(strName);
        std::ofstream(strPath, std::ios::binary) << strText;
        EXPECT_EQ(KR_SetStringInVector(hFiles, 1, strPath.c_str()), KR_OK);
        EXPECT_EQ(KR_OpenFileReader(hFiles, nullptr, nullptr, &hReader), KR_OK) << LastError();
        return KR_FileReader_PredictFromFile(hModel, hReader, nullptr, &hPrediction);
    };
    std::string strQuoted = "\"\",\"v1\",\"v2\",\"v3\",\"v4\"\n";
    for (int r = 1; r <= kRows; ++r) {
        const auto& v = spec.mValues[static_cast<std::size_t>(r - 1)];
        char sz[256];
        std::snprintf(sz, sizeof sz, "\"o%d\",%.9g,%.9g,%.9g,%.9g\n", r, v[0], v[1], v[2], v[3]);
        strQuoted += sz;
    }
    ASSERT_EQ(predictFrom("quoted.csv", strQuoted), KR_OK) << LastError();
    ExpectSameScores(KRHandleBase::Find<KRPrediction>(hPrediction)->GetPredictions()->GetT(), expected);
    const KR_Prediction hQuoted = hPrediction;
    EXPECT_EQ(predictFrom("other.csv", "V1,V2,\"v1 \"\n1,2,3\n"), KR_E_INVALID_PARAMETER);
    EXPECT_NE(LastError().find("No column of the file is named as a variable of the model"), std::string::npos)
        << LastError();
    EXPECT_EQ(predictFrom("names.csv", "\"v1\",\"v2\",\"v3\",\"v4\"\n"), KR_E_EMPTY_DATASET);
    EXPECT_NE(LastError().find("no observation rows"), std::string::npos) << LastError();
    EXPECT_EQ(hPrediction, hQuoted);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hPrediction));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hKept));

    // A cell that holds no number (a text, an empty cell) and the cells a
    // short row lacks are missing values: the scores of the rows entered
    // with -99 in those cells.
    {
        const auto& v = spec.mValues;
        char sz[512];
        std::snprintf(
            sz, sizeof sz, "v1,v2,v3,v4\n%.9g,abc,%.9g,%.9g\n%.9g,%.9g\n%.9g,%.9g,,%.9g\n%.9g,%.9g,%.9g,%.9g\n",
            v[0][0], v[0][2], v[0][3], v[1][0], v[1][1], v[2][0], v[2][1], v[2][3], v[3][0], v[3][1], v[3][2], v[3][3]);
        ASSERT_EQ(predictFrom("gaps.csv", sz), KR_OK) << LastError();
        KRPreparePrediction* pGaps = nullptr;
        ASSERT_EQ(pModel->GetPreparePrediction(&pGaps), 0);
        const float kMissing = -99.0f;
        const float rows[4][4] = {{v[0][0], kMissing, v[0][2], v[0][3]},
                                  {v[1][0], v[1][1], kMissing, kMissing},
                                  {v[2][0], v[2][1], kMissing, v[2][3]},
                                  {v[3][0], v[3][1], v[3][2], v[3][3]}};
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= kColumns; ++c)
                ASSERT_EQ(pGaps->SetQuantitativeData(r, c, rows[r - 1][c - 1]), 0);
        KRPrediction* pGapsByValue = nullptr;
        ASSERT_EQ(pGaps->GetPrediction(&pGapsByValue), 0) << LastError();
        KRHandleBase::DeleteHandle(pGaps);
        const NCDataMatrix<float> gaps = pGapsByValue->GetPredictions()->GetT();
        ExpectSameScores(KRHandleBase::Find<KRPrediction>(hPrediction)->GetPredictions()->GetT(), gaps);
        // The rows with gaps score otherwise than the complete rows would.
        EXPECT_NE(gaps[1][1], expected[1][1]);
        KRHandleBase::DeleteHandle(pGapsByValue);
    }

    KRHandleBase::DeleteHandle(pByValue);
    KR_CloseFileReader(&hReader);
    KR_ClearStringVector(&hFiles);
    KRFileReader::LibraryFolderOverride().clear();
    KR_CloseProject(&hProject);
}
