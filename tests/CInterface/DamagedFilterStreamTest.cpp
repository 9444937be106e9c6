// A project whose stored filter chain has been damaged on disk: a model on
// the filtered dataset is asked for a prediction of raw rows through the C
// interface, and the failure says what the reader of the chain met instead of
// nothing but the function's name; a project that keeps its filter in the
// project-wide stream of an earlier spectral release gives no prediction.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVariable.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "dvstream/StreamSourceInPlace.h"
#include "submodules/nc-lib/nc/project/GasolineChain.h"

namespace kr_test_DamagedFilterStreamTest
{
namespace
{
using namespace capi_test;

constexpr int kColumns = 40;
constexpr int kRows = 24;
constexpr int kFitted = 20;

// Smooth spectra v1..v40 over o1..o24 and a response y.
DataSetSpec Spectra()
{
    DataSetSpec spec;
    spec.mstrName = "spectra";
    for (int c = 1; c <= kColumns; ++c)
        spec.mVariables.push_back('v' + std::to_string(c));
    spec.mVariables.push_back("y");
    spec.mYColumns = {kColumns};
    for (int r = 1; r <= kRows; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        std::vector<float> row;
        const double a = std::sin(0.41 * r), b = std::cos(0.17 * r * r);
        for (int c = 1; c <= kColumns; ++c)
            row.push_back(static_cast<float>(2.0 + a * std::sin(0.15 * c) + b * std::cos(0.07 * c) + 0.01 * c));
        row.push_back(static_cast<float>(3.0 * a - b));
        spec.mValues.push_back(row);
    }
    return spec;
}

// The project: the spectra, the chain [SNV, Savitzky-Golay 11, derivative
// 11] fitted on the first 20 rows and written as dataset 2, and a PLS model
// of y on its kept columns. The chain's stream name in *pstrChain.
void Build(KRXProject& project, std::string* pstrChain)
{
    const auto pRaw = AddDataSet(project, 1, Spectra());
    ASSERT_TRUE(project.Save());
    std::shared_ptr<SpectralModel> pFilter;
    ASSERT_EQ(GasolineChain::WriteFiltered(project.GetSelf(), "filtered", kColumns, kFitted,
                                           GasolineChain::SnvSmoothDerivative(), &pFilter),
              2);
    *pstrChain = NCProject::StaticGetStreamName(23, pFilter->GetFilterID());
    ASSERT_EQ(GasolineChain::FitModel(project, 2, 11, kColumns - 10, pRaw->GetVarID(kColumns + 1), kFitted, 2), "");
}

// The bytes of a stream of the file; empty when it has none.
std::string StreamBytes(const std::string& strPath, const std::string& strStream)
{
    PureCompoundFileStreamSource source;
    EXPECT_TRUE(source.Open(strPath, true));
    std::string bytes;
    if (const auto pIn = source.GetIStream(strStream))
        bytes.assign(std::istreambuf_iterator<char>(*pIn), {});
    EXPECT_TRUE(source.Close());
    return bytes;
}

// Writes the stream of the file, new or replaced.
void WriteStream(const std::string& strPath, const std::string& strStream, const std::string& bytes)
{
    PureCompoundFileStreamSource source;
    ASSERT_TRUE(source.Open(strPath, false));
    {
        const auto pOut = source.GetOStream(strStream);
        ASSERT_NE(pOut, nullptr);
        pOut->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        pOut->flush();
        ASSERT_TRUE(pOut->good());
    }
    ASSERT_TRUE(source.Close());
}

// Rewrites the stream of the file with edit applied to its bytes.
void EditStream(const std::string& strPath, const std::string& strStream, const std::function<void(std::string&)>& edit)
{
    std::string bytes = StreamBytes(strPath, strStream);
    ASSERT_FALSE(bytes.empty()) << strStream;
    edit(bytes);
    WriteStream(strPath, strStream, bytes);
}

struct Outcome
{
    KR_ErrorCode code = KR_OK;
    std::string strWhy;
    // The predicted y of the four rows (unscaled, two components).
    std::vector<float> predicted;
};

// Model 1 of the file predicting the last four rows given raw, as a host
// does; the first failing call's code and last error.
Outcome Predict(const std::string& strPath)
{
    const DataSetSpec spec = Spectra();
    Outcome outcome;
    auto step = [&outcome](KR_ErrorCode code) {
        if (outcome.code == KR_OK && code != KR_OK)
            outcome = {code, LastError(), {}};
        return outcome.code == KR_OK;
    };
    KR_Project hProject = nullptr;
    KR_Model hModel = nullptr;
    KR_PreparePrediction hPrepare = nullptr;
    KR_VariableVector hVariables = nullptr;
    KR_FloatMatrix hMatrix = nullptr;
    KR_Prediction hPrediction = nullptr;
    int n = 0;
    if (step(KR_OpenProject(strPath.c_str(), nullptr, &hProject)) && step(KR_GetModel(hProject, 1, &hModel)) &&
        step(KR_GetPreparePrediction(hModel, &hPrepare)) && step(KR_GetVariablesForPrediction(hPrepare, &hVariables)) &&
        step(KR_GetNumVariablesInVector(hVariables, &n)) && step(KR_InitFloatMatrix(&hMatrix, 4, n))) {
        for (int k = 1; k <= n && outcome.code == KR_OK; ++k) {
            KR_Variable hVariable = nullptr;
            char szName[32] = {};
            if (!step(KR_GetVariableFromVector(hVariables, k, &hVariable)) ||
                !step(KR_GetVariableName(hVariable, 1, szName, sizeof szName)))
                break;
            const std::string strName = szName;
            const int c = strName.starts_with("v") ? std::stoi(strName.substr(1)) : 0;
            for (int r = 1; r <= 4; ++r)
                step(KR_SetDataInFloatMatrix(
                    hMatrix, r, k,
                    c > 0 ? spec.mValues[static_cast<std::size_t>(kRows - 4 + r - 1)][static_cast<std::size_t>(c - 1)]
                          : -99.0f));
        }
        KR_VectorData hTable = nullptr;
        if (step(KR_SetQuantitativeDataMatrix(hPrepare, hMatrix)) && step(KR_GetPrediction(hPrepare, &hPrediction)) &&
            step(KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Yes, KR_Backtransformed_Yes, nullptr, &hTable)))
            for (const auto& row : ReadTable(hTable).mValues)
                outcome.predicted.insert(outcome.predicted.end(), row.begin(), row.end());
        KR_ClearVectorData(&hTable);
    }
    KR_ClearPrediction(&hPrediction);
    KR_ClearFloatMatrix(&hMatrix);
    KR_ClearPreparePrediction(&hPrepare);
    if (hProject)
        KR_CloseProject(&hProject);
    return outcome;
}

// Model 1 of the file of Build predicting as Predict does, once intact (which
// must succeed) and once with the bytes of the chain's stream edited; the
// intact outcome in *pIntact and the chain's stream name in *pstrChain
// (either may be null).
Outcome PredictOverEditedChain(const std::function<void(std::string&)>& edit, Outcome* pIntact = nullptr,
                               std::string* pstrChain = nullptr)
{
    TestFolder folder;
    const std::string strPath = folder.Path("filtered.dkp");
    std::string strChain;
    MakeProjectFile(strPath, [&](KRXProject& project) { Build(project, &strChain); });
    EXPECT_FALSE(strChain.empty());
    const Outcome intact = Predict(strPath);
    EXPECT_EQ(intact.code, KR_OK) << intact.strWhy;
    if (pIntact)
        *pIntact = intact;
    if (pstrChain)
        *pstrChain = strChain;
    EditStream(strPath, strChain, edit);
    return Predict(strPath);
}

// The predicted y of rows 21..24 through the intact chain: scikit-learn's
// PLS on scipy's filtering of the same values
// (tests/fixtures/spectral/gen_damaged_chain_reference.py).
std::vector<double> ReferencePrediction()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/spectral/damaged_chain_pls.txt");
    std::string strBlock;
    int nR = 0, nC = 0;
    std::vector<double> values;
    if (in >> strBlock >> nR >> nC && strBlock == "y_predicted")
        for (double d = 0; static_cast<int>(values.size()) < nR * nC && in >> d;)
            values.push_back(d);
    return values;
}

// An edit that sets the byte iOffset bytes after the first occurrence of
// strFind; a stream without it fails the test.
std::function<void(std::string&)> SetByteAfter(std::string strFind, std::size_t iOffset, char c)
{
    return [strFind = std::move(strFind), iOffset, c](std::string& bytes) {
        const std::size_t at = bytes.find(strFind);
        ASSERT_NE(at, std::string::npos) << strFind;
        bytes[at + iOffset] = c;
    };
}

// An edit that cuts the stream iOffset bytes after the first occurrence of
// strFind.
std::function<void(std::string&)> CutAfter(std::string strFind, std::size_t iOffset)
{
    return [strFind = std::move(strFind), iOffset](std::string& bytes) {
        const std::size_t at = bytes.find(strFind);
        ASSERT_NE(at, std::string::npos) << strFind;
        ASSERT_LT(at + iOffset, bytes.size());
        bytes.resize(at + iOffset);
    };
}
} // namespace

TEST(DamagedFilterStream, APredictionOverADamagedChainSaysWhatTheReaderMet)
{
    // The first integer vector of the chain (in its first member) as a
    // release that must have been converted first wrote it: version 2 of
    // the "NCIV" record.
    const Outcome damaged = PredictOverEditedChain([](std::string& bytes) {
        const std::string tag("\x04\x00NCIV\x04\x00", 8);
        const std::size_t at = bytes.find(tag);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 6] = '\x02';
    });
    EXPECT_NE(damaged.code, KR_OK);
    EXPECT_NE(damaged.strWhy.find("The dkp should have been converted"), std::string::npos) << damaged.strWhy;
    EXPECT_NE(damaged.strWhy.find(":In KR_"), std::string::npos) << damaged.strWhy;
}

// Damage that the chain's reader meets as data it does not take, not as a
// failure of its own: each ends the prediction with the reason, naming the
// stream, instead of a prediction of the raw spectra through a model fitted
// on filtered ones; a member class that nobody registered says so. The
// intact file predicts what the same chain and PLS model predict outside.
TEST(DamagedFilterStream, APredictionOverAChainThatCannotBeReadFails)
{
    const std::string kTag("\x0d\x00"
                           "CHAINEDSMODEL",
                           15);
    const std::string kMemberTag("\x08\x00"
                                 "SNVMODEL",
                                 10);
    const std::string kMemberName("\x09\x00\x00"
                                  "SNVModel",
                                  11);
    // The reason the last error gives; empty for the reader's no, which
    // names the stream.
    struct Damage
    {
        const char* szWhat;
        std::function<void(std::string&)> edit;
        std::string strWhy;
    };
    const std::vector<Damage> damages = {
        {"the chain's class tag", SetByteAfter(kTag, 14, 'X'), ""},
        {"the chain's version", SetByteAfter(kTag, 15, '\x02'), ""},
        {"a member's class tag", SetByteAfter(kMemberTag, 9, 'X'), ""},
        {"a member's version", SetByteAfter(kMemberTag, 10, '\x07'), ""},
        {"the stream cut after the chain's class header", CutAfter(kTag, 17), ""},
        {"the last member cut after its class name", CutAfter("DerivateModel", 13), ""},
        {"a member class that is not registered", SetByteAfter(kMemberName, 10, 'X'),
         "Internal error: Could not find a factory method for 'SNVModeX'."},
    };
    const std::vector<double> expected = ReferencePrediction();
    ASSERT_EQ(expected.size(), 4u);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.szWhat);
        Outcome intact;
        std::string strChain;
        const Outcome damaged = PredictOverEditedChain(damage.edit, &intact, &strChain);
        ASSERT_EQ(intact.code, KR_OK) << intact.strWhy;
        ASSERT_EQ(intact.predicted.size(), 4u);
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_NEAR(intact.predicted[r], expected[r], 1e-4) << r + 1;
        EXPECT_EQ(damaged.code, KR_E_UNKNOWN_EXCEPTION);
        EXPECT_TRUE(damaged.predicted.empty());
        const std::string strWhy = !damage.strWhy.empty()
                                       ? damage.strWhy
                                       : "The filter stored in \"" + strChain +
                                             "\" cannot be read: The stored data are damaged or incomplete.";
        EXPECT_EQ(damaged.strWhy, strWhy + ":In KR_GetPrediction()");
    }
}

// A project of an earlier spectral release keeps its filter as the
// project-wide filter number 0 and has no dataset marked spectral: its
// fitted models answer what they are, but give no prepare-prediction
// object, and the caller's slot stays as it was.
TEST(DamagedFilterStream, AnOldSpectralProjectIsRefusedForPrediction)
{
    TestFolder folder;
    const std::string strFiltered = folder.Path("filtered.dkp");
    std::string strChain;
    MakeProjectFile(strFiltered, [&](KRXProject& project) { Build(project, &strChain); });
    ASSERT_FALSE(strChain.empty());
    const std::string bytes = StreamBytes(strFiltered, strChain);
    ASSERT_FALSE(bytes.empty());

    // The raw spectra alone with a PLS model of y on them.
    const std::string strOld = folder.Path("old.dkp");
    MakeProjectFile(strOld, [](KRXProject& project) {
        const auto pRaw = AddDataSet(project, 1, Spectra());
        ASSERT_TRUE(project.Save());
        ASSERT_EQ(GasolineChain::FitModel(project, 1, 1, kColumns, pRaw->GetVarID(kColumns + 1), kFitted, 2), "");
    });
    {
        const Outcome plain = Predict(strOld);
        ASSERT_EQ(plain.code, KR_OK) << plain.strWhy;
    }
    WriteStream(strOld, NCProject::StaticGetStreamName(23, 0), bytes);

    KR_Project hProject = nullptr;
    ASSERT_EQ(KR_OpenProject(strOld.c_str(), nullptr, &hProject), KR_OK) << LastError();
    KR_Model hModel = nullptr;
    ASSERT_EQ(KR_GetModel(hProject, 1, &hModel), KR_OK) << LastError();
    int iFitted = 0;
    ASSERT_EQ(KR_IsModelFitted(hModel, &iFitted), KR_OK);
    EXPECT_EQ(iFitted, 1);
    KR_PreparePrediction hPrepare = nullptr;
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_E_OLD_SPECTRAL_PROJECT);
    EXPECT_EQ(hPrepare, nullptr);
    EXPECT_EQ(LastError(), WithReason(KR_E_OLD_SPECTRAL_PROJECT,
                                      "Spectral projects created in previous versions of KALTRA are not supported "
                                      "for prediction.:In KR_GetPreparePrediction()"));
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_E_OLD_SPECTRAL_PROJECT);
    EXPECT_EQ(hPrepare, nullptr);
    KR_CloseProject(&hProject);

    // A model that is not fitted is refused as such first.
    const std::string strUnfitted = folder.Path("unfitted.dkp");
    MakeProjectFile(strUnfitted, [](KRXProject& project) {
        const auto pRaw = AddDataSet(project, 1, Spectra());
        ASSERT_TRUE(project.Save());
        ASSERT_EQ(GasolineChain::FitModel(project, 1, 1, kColumns, pRaw->GetVarID(kColumns + 1), kFitted, 0), "");
    });
    WriteStream(strUnfitted, NCProject::StaticGetStreamName(23, 0), bytes);
    ASSERT_EQ(KR_OpenProject(strUnfitted.c_str(), nullptr, &hProject), KR_OK) << LastError();
    ASSERT_EQ(KR_GetModel(hProject, 1, &hModel), KR_OK) << LastError();
    ASSERT_EQ(KR_IsModelFitted(hModel, &iFitted), KR_OK);
    ASSERT_EQ(iFitted, 0);
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hPrepare), KR_E_MODEL_NOT_FITTED);
    EXPECT_EQ(hPrepare, nullptr);
    KR_CloseProject(&hProject);
}

// A class name stored in the filter chain in the legacy single-byte form with
// a byte that is no character: the prediction fails and says that the name
// could not be converted.
TEST(DamagedFilterStream, AStoredClassNameWithoutCharactersIsReported)
{
    // The name of the first member, u16 9, a zero marker and "SNVModel",
    // becomes the nine legacy bytes 0x81 "SNVModel" (0x81 has no character
    // in cp1252).
    const Outcome damaged = PredictOverEditedChain([](std::string& bytes) {
        const std::string stored("\x09\x00\x00SNVModel", 11);
        const std::size_t at = bytes.find(stored);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 2] = '\x81';
    });
    EXPECT_NE(damaged.code, KR_OK);
    EXPECT_NE(damaged.strWhy.find("cannot be read: Conversion failed"), std::string::npos) << damaged.strWhy;
    EXPECT_NE(damaged.strWhy.find(":In KR_"), std::string::npos) << damaged.strWhy;
}
} // namespace kr_test_DamagedFilterStreamTest
