// Parameter vectors of a model fitted on wavelet coefficients of the
// gasoline spectra, through the C interface: with the reconstruct switch
// the loadings, weights and VIP come back over the 401 spectral variables,
// the items naming them; without it over the coefficients.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "CInterface/KRDataSet.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRModelParameters.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRProject.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/results/GetProjectData.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/ModelType.h"
#include "tests/submodules/nc-lib/nc/project/GasolineChain.h"

namespace kr_test_WaveletParametersTest
{

using namespace capi_test;

namespace
{
// Sizes shared by the dataset, the fit and the checks: 60 spectra of 401 variables, the first 50
// used for fitting, and 24 wavelet coefficients kept. The table lengths below are expected to be
// kKept without reconstruction and kCols with it.
constexpr int kRows = 60;
constexpr int kCols = 401;
constexpr int kFitted = 50;
constexpr int kKept = 24;

DataSetSpec GasolineSpec()
{
    const auto X = GasolineChain::ReadRows("gasoline_nir.txt");
    const auto y = GasolineChain::ReadRows("gasoline_octane.txt");
    DataSetSpec spec;
    spec.mstrName = "gasoline";
    // Variable names follow from the column number as 898 + 2c, so column 1 is nm900 and column
    // 401 is nm1700. The first and last row names checked in the test rest on this. The octane
    // column comes after them as variable 402, which the fit addresses as kCols + 1.
    for (int c = 1; c <= kCols; ++c)
        spec.mVariables.push_back("nm" + std::to_string(898 + 2 * c));
    spec.mVariables.push_back("octane");
    // Stops at the shorter of kRows and what the spectra file supplied. The octane file is read by
    // the same row number, taking its first column, so both files have to list the samples in the
    // same order.
    for (int r = 0; r < kRows && r < static_cast<int>(X.size()); ++r) {
        spec.mObservations.push_back('s' + std::to_string(r + 1));
        std::vector<float> row = X[static_cast<size_t>(r)];
        row.push_back(y[static_cast<size_t>(r)][0]);
        spec.mValues.push_back(row);
    }
    return spec;
}
} // namespace

TEST(WaveletParameters, ReconstructSwitchGivesVectorsOverTheSpectrum)
{
    CaptureMessages();
    TestFolder folder;
    const std::string strPath = folder.Path("wavelet.dkp");
    // The ASSERT macros inside this lambda return from the lambda only. If a step fails there, the
    // test body goes on and the later calls on the file report their own errors, so the first
    // message is the one to read.
    MakeProjectFile(strPath, [&](KRXProject& project) {
        // The PLS class is taken from a local map of the built-in classes and registered under its
        // type number before FitModel runs. The lookup with at() throws if that type is not among
        // them.
        std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
        ModelClassRegistry::AddBuiltInModelClasses(builtIn);
        ModelClassRegistry::Register(static_cast<std::uint16_t>(ModelTypeE::PLS),
                                     builtIn.at(static_cast<std::uint16_t>(ModelTypeE::PLS)));
        const auto pRaw = AddDataSet(project, 1, GasolineSpec());
        ASSERT_NE(pRaw, nullptr);
        // Coefficients 1 to 24 are the ones kept. The compressed dataset gets number 2, the value
        // WriteCompressed must return and the one KR_GetDataset asks for later; an empty text from
        // FitModel means the fit succeeded.
        std::vector<int> kept;
        for (int k = 1; k <= kKept; ++k)
            kept.push_back(k);
        std::shared_ptr<WCSModel> pWCS;
        ASSERT_EQ(GasolineChain::WriteCompressed(project.GetSelf(), "wcs", 1, kCols, kept, kFitted, &pWCS), 2);
        ASSERT_EQ(GasolineChain::FitModel(project, 2, 1, kKept, pRaw->GetVarID(kCols + 1), kFitted, 2), "");
    });
    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(hProject, 1, &hModel), KR_OK) << LastError();

    KR_VectorData hTable = nullptr;
    ASSERT_EQ(KR_GetP(hModel, nullptr, KR_Reconstruct_No, &hTable), KR_OK) << LastError();
    TableView plain = ReadTable(hTable);
    // One row per item, one column per component.
    ASSERT_EQ(plain.mValues.size(), static_cast<size_t>(kKept));
    EXPECT_EQ(plain.mRowNames.size(), static_cast<size_t>(kKept));
    EXPECT_EQ(plain.mValues[0].size(), 2u);

    // The table the library's own accessor gives, which the tests of the
    // results check against pywt's inverse transform.
    const GetProjectData data(KRHandleBase::Find<KRProject>(hProject)->GetProject());
    // Same numbers, other orientation: the library's array is indexed component first and from 1,
    // the C table variable first and from 0. Component 2 of variable 401 is
    // expected->mData[2][401] and rebuilt.mValues[400][1].
    const auto expected = data.GetP(1, nullptr, TriState::Yes);
    // In this project the default state gives the same table as asking for the reconstruction
    // outright, so both are held to one expectation.
    for (const KR_TriStateReconstructState e : {KR_Reconstruct_Yes, KR_Reconstruct_Default}) {
        ASSERT_EQ(KR_GetP(hModel, nullptr, e, &hTable), KR_OK) << LastError();
        const TableView rebuilt = ReadTable(hTable);
        ASSERT_EQ(rebuilt.mValues.size(), static_cast<size_t>(kCols));
        ASSERT_EQ(rebuilt.mRowNames.size(), static_cast<size_t>(kCols));
        ASSERT_EQ(rebuilt.mValues[0].size(), 2u);
        EXPECT_EQ(rebuilt.mRowNames.front(), "$nm900");
        for (int a = 1; a <= 2; ++a)
            for (int k = 1; k <= kCols; ++k)
                ASSERT_EQ(rebuilt.mValues[static_cast<size_t>(k - 1)][static_cast<size_t>(a - 1)],
                          expected->mData[a][k])
                    << a << "," << k;
    }
    // The two functions share one signature, so an array of function pointers runs the same length
    // check on both. Every table goes through the one slot hTable, which is cleared once at the
    // end.
    for (auto* fn : {&KR_GetW, &KR_GetWStar}) {
        ASSERT_EQ((*fn)(hModel, nullptr, KR_Reconstruct_Yes, &hTable), KR_OK) << LastError();
        EXPECT_EQ(ReadTable(hTable).mRowNames.size(), static_cast<size_t>(kCols));
    }
    ASSERT_EQ(KR_GetVIP(hModel, nullptr, KR_Reconstruct_Yes, &hTable), KR_OK) << LastError();
    const TableView vip = ReadTable(hTable);
    EXPECT_EQ(vip.mRowNames.size(), static_cast<size_t>(kCols));
    EXPECT_EQ(vip.mValues.size(), static_cast<size_t>(kCols));

    // The compressed dataset's observations run over the spectral variables
    // too while the project's default asks for it (on in new projects).
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(hProject, 2, &hDataset), KR_OK) << LastError();
    KR_IntVector hSelection = nullptr;
    ASSERT_EQ(KR_InitIntVector(&hSelection, 2), KR_OK);
    // Observation 7 is deliberately picked before observation 2. The library call below gets the
    // same two numbers in the same order, so column r of the C table pairs with row r of its
    // answer.
    ASSERT_EQ(KR_SetDataInIntVector(hSelection, 1, 7), KR_OK);
    ASSERT_EQ(KR_SetDataInIntVector(hSelection, 2, 2), KR_OK);
    ASSERT_EQ(KR_GetDataSetObservations(hDataset, &hSelection, &hTable), KR_OK) << LastError();
    const TableView observations = ReadTable(hTable);
    ASSERT_EQ(observations.mValues.size(), static_cast<size_t>(kCols));
    ASSERT_EQ(observations.mRowNames.size(), static_cast<size_t>(kCols));
    EXPECT_EQ(observations.mRowNames.back(), "$nm1700");
    const std::list<int> picked{7, 2};
    const auto rows = data.GetObsDS(2, &picked);
    ASSERT_EQ(rows->mData.SizeColumns(), kCols);
    for (int r = 1; r <= 2; ++r)
        for (int k = 1; k <= kCols; ++k)
            ASSERT_EQ(observations.mValues[static_cast<size_t>(k - 1)][static_cast<size_t>(r - 1)], rows->mData[r][k])
                << r << "," << k;
    // The selection and the table are released while the project is still open, then the project
    // itself is closed.
    KR_ClearIntVector(&hSelection);
    KR_ClearVectorData(&hTable);
    KR_CloseProject(&hProject);
}
} // namespace kr_test_WaveletParametersTest
