// Calibration transfers stored in a project file reach a host through the C
// functions: a parent model predicts child spectra after the transfer, and a
// project whose transfer is a script reports that it holds scripts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "CInterface/KRCommon.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ScriptTransferFixture.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/dataset.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "utl/UserComm.h"

using namespace capi_test;

namespace
{
// A raw row is kX + 1 = 5 values wide: four X readings, then one value that the offset leaves
// alone.
constexpr int kRows = 20, kX = 4;

// The child instrument reads every X value 0.75 higher.
constexpr float kOffset = 0.75f;

// The values are taken by copy, so shifting them leaves the caller's vector as it was for the next
// call. The checks are EXPECT because ASSERT needs a function returning void; after a failed call
// the function runs on and returns what it could read.
std::vector<float> YPred(KR_Model hModel, std::vector<float> values, bool bChild)
{
    // With a row width of 5, indexes 0 to 3 are shifted, 4 is skipped and 5 starts the next row.
    if (bChild)
        for (std::size_t i = 0; i < values.size(); ++i)
            if (i % (kX + 1) < static_cast<std::size_t>(kX))
                values[i] += kOffset;
    KR_PreparePrediction hRequest = nullptr;
    EXPECT_EQ(KR_GetPreparePrediction(hModel, &hRequest), KR_OK) << LastError();
    // The row count comes from the length: 25 values / 5 = 5 rows. The length must be a multiple
    // of 5, since the division drops a remainder.
    EXPECT_EQ(KR_SetQuantitativeDataRaw(hRequest, static_cast<int>(values.size() / (kX + 1)), values.data()), KR_OK)
        << LastError();
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_GetPrediction(hRequest, &hPrediction), KR_OK) << LastError();
    KR_VectorData hTable = nullptr;
    EXPECT_EQ(KR_GetYPredPS(hPrediction, 2, KR_Unscaled_Default, KR_Backtransformed_Default, nullptr, &hTable), KR_OK)
        << LastError();
    std::vector<float> out;
    // The table is flattened row by row, so one predicted column gives one value per row.
    for (const auto& row : ReadTable(hTable).mValues)
        out.insert(out.end(), row.begin(), row.end());
    KR_ClearVectorData(&hTable);
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hRequest);
    return out;
}
} // namespace

// Two models are fitted alike to the same data set and one of them gets the transfer. The plain
// model's prediction of the parent values is the reference that the other must reach from the
// shifted values.
TEST(CalibrationTransferApi, AParentModelPredictsChildSpectraAfterTheStoredTransfer)
{
    TestFolder folder;
    int iPlain = -1, iTransferred = -1;
    const DataSetSpec spec = SmoothSpec(kRows, kX, true);
    OpenProject project(folder, "transfer.kdp", [&](KRXProject& p) {
        const auto pDataSet = AddDataSet(p, 1, spec);
        iPlain = AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
        iTransferred = AddFittedModel(p, {1}, ModelTypeE::PLS, 2);
        // Trained on the same samples read on both instruments.
        const NCDataMatrix<float> parent = pDataSet->GetData(false, nullptr);
        // Starting from a copy keeps the column after the X values equal on both sides; the loops
        // shift columns 1 to 4. These matrices count from 1, unlike the vectors fed to YPred.
        NCDataMatrix<float> child = parent;
        for (int r = 1; r <= child.SizeRows(); ++r)
            for (int c = 1; c <= kX; ++c)
                child(r, c, parent[r][c] + kOffset);
        const auto vars = pDataSet->GetVarIDs();
        const ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
        auto pTransfer = CalibrationTransfer::Create("Center and scale");
        const CalibrationTransfer::Selection xs{1, 2, 3, 4};
        pTransfer->Setup(std::make_shared<NCDataCollection>(parent, rows, vars, p, 1, 1, "parent"),
                         std::make_shared<NCDataCollection>(child, rows, vars, p, 1, 1, "child"), {}, {}, xs, xs);
        // Ownership passes to the project, and pTransfer is empty from here on. Listing
        // iTransferred alone keeps iPlain usable as the reference.
        p.SetCalibrationTransfer(std::move(pTransfer), {iTransferred});
    });
    ASSERT_NE(project.Handle(), nullptr);
    std::vector<float> values;
    // The first 5 of the 20 training rows, 25 floats in all.
    for (int r = 0; r < 5; ++r)
        values.insert(values.end(), spec.mValues[static_cast<std::size_t>(r)].begin(),
                      spec.mValues[static_cast<std::size_t>(r)].end());
    const std::vector<float> expected = YPred(project.Model(iPlain), values, false);
    const std::vector<float> child = YPred(project.Model(iTransferred), values, true);
    ASSERT_EQ(expected.size(), 5u);
    ASSERT_EQ(child.size(), expected.size());
    // The tolerance grows with the value: 1e-4 near zero, 1e-3 for an expected 9. The size checks
    // above keep both indexes in range.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(child[i], expected[i], 1e-4f * (1.0f + std::fabs(expected[i]))) << i;
    // Without the transfer the offset shows.
    const std::vector<float> raw = YPred(project.Model(iPlain), values, true);
    // Were this difference near zero, the agreement above would prove nothing about the transfer.
    EXPECT_GT(std::fabs(raw[0] - expected[0]), 1e-2f);
    // Starting at -1 shows that the 0 was written by the call.
    int iScripts = -1;
    EXPECT_EQ(KR_ProjectHasPythonScripts(project.Handle(), &iScripts), KR_OK);
    EXPECT_EQ(iScripts, 0);
}

TEST(CalibrationTransferApi, ProjectWithAScriptTransferHasScripts)
{
    TestFolder folder;
    OpenProject project(folder, "script.kdp", [&](KRXProject& p) {
        auto pTransfer = ScriptTransfer();
        ASSERT_NE(pTransfer, nullptr);
        // No model is listed: a script transfer counts for the project even when it is tied to
        // none.
        p.SetCalibrationTransfer(std::move(pTransfer), {});
    });
    int iScripts = -1;
    ASSERT_EQ(KR_ProjectHasPythonScripts(project.Handle(), &iScripts), KR_OK) << LastError();
    EXPECT_EQ(iScripts, 1);
}

namespace
{
// Records what the library tells the user.
class InformedTexts : public MuteUserComm
{
public:
    // The sink is global, so the previous one is kept and put back by the destructor. Recorders
    // must therefore end in the reverse order of their making.
    InformedTexts() : mpPrevious(UserComm::SetUserComm(this)) {}
    ~InformedTexts() override { UserComm::SetUserComm(mpPrevious); }
    // A copy would restore the previous sink a second time, possibly while the original is still
    // recording.
    InformedTexts(const InformedTexts&) = delete;
    InformedTexts& operator=(const InformedTexts&) = delete;
    // The first message alone is kept. The classic locale makes its text independent of the
    // machine's settings.
    void InformUser(const UserCommMessage& m, const UserCommMessage&, unsigned) override
    {
        mTexts.push_back(m.ToString(std::locale::classic()));
    }
    std::vector<std::string> mTexts;

private:
    UserComm* mpPrevious;
};
} // namespace

// Opening in place names the code the project brings; a project without
// any says nothing of it.
TEST(CalibrationTransferApi, OpeningNamesTheScriptsTheProjectBrings)
{
    TestFolder folder;
    std::string strName;
    MakeProjectFile(folder.Path("script.kdp"), [&](KRXProject& p) {
        auto pTransfer = ScriptTransfer();
        ASSERT_NE(pTransfer, nullptr);
        // Read before the move below, which empties the pointer.
        strName = pTransfer->GetFullName();
        p.SetCalibrationTransfer(std::move(pTransfer), {});
    });
    MakeProjectFile(folder.Path("plain.kdp"), [](KRXProject&) {});
    // A failed ASSERT inside the lambda leaves just the lambda, so the name is checked again here.
    ASSERT_FALSE(strName.empty());
    // The first call of the process installs the library's own sink.
    int iEncrypted = -1;
    // Done before any recorder exists, so that this installation cannot replace one.
    ASSERT_EQ(KR_IsProjectEncrypted(folder.Path("plain.kdp").c_str(), &iEncrypted), KR_OK) << LastError();
    for (const char* szFile : {"script.kdp", "plain.kdp"}) {
        // A fresh recorder for each file keeps the script project's text out of the plain
        // project's result.
        InformedTexts sink;
        KR_Project hProject = nullptr;
        ASSERT_EQ(KR_OpenProject(folder.Path(szFile).c_str(), nullptr, &hProject), KR_OK) << LastError();
        // The whole list is compared, so an extra message fails as well as a missing one.
        const std::vector<std::string> expected = std::string(szFile) == "script.kdp"
                                                      ? std::vector<std::string>{"Using plug-in dll (" + strName + ")."}
                                                      : std::vector<std::string>{};
        EXPECT_EQ(sink.mTexts, expected) << szFile;
        KR_CloseProject(&hProject);
    }
}

#ifdef KR_TEST_PLUGIN
TEST(PluginPathApi, TheFolderTheHostSetsIsScannedAtOnce)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char szFolder[] = "/tmp/kr_capi_plugins_XXXXXX";
    const std::string folder = ::mkdtemp(szFolder);
    ::chmod(folder.c_str(), 0755);
    const std::string path = folder + "/doubler.so";
    std::filesystem::copy_file(KR_TEST_PLUGIN, path);
    ::chmod(path.c_str(), 0755);
    ASSERT_EQ(KR_SetPluginPath(folder.c_str()), KR_OK) << LastError();
    auto& loader = SpectralFilterLoader::Instance();
    EXPECT_EQ(loader.GetCPluginPath(), folder);
    EXPECT_TRUE(loader.HoldsCompiledPlugin(path));
    EXPECT_GE(loader.GetFilterIndex(SpectralModel::ePlugin, "doubler.Doubler"), 17);
    // A folder others may write to is not scanned.
    loader.SetCPluginPath("");
    // Drops what the first scan loaded, so that the check below reflects the second scan.
    loader.Clear();
    ::chmod(folder.c_str(), 0777);
    // Passing over the folder is no error to the host: the call still answers KR_OK.
    ASSERT_EQ(KR_SetPluginPath(folder.c_str()), KR_OK);
    EXPECT_FALSE(SpectralFilterLoader::Instance().HoldsCompiledPlugin(path));
    ASSERT_EQ(KR_SetPluginPath(""), KR_OK);
    // The loader is shared by the whole process, so it is emptied before the folder goes and later
    // tests start without this plug-in.
    SpectralFilterLoader::Instance().Clear();
    std::filesystem::remove_all(folder);
}
#endif
