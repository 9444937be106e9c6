// Calibration transfers held by a project: stored in the state stream,
// listed on models, announced in the audit trail, applied to prediction data
// and counted among the project's scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/ProjectVersion.h"
#include "nc/project/TrustedPlugins.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/util/NCGeneralSignals.h"

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"

using namespace ProjectTest;

namespace
{
// A center transfer between two collections of the project's dataset 1
// (child values fShift higher), trained.
std::unique_ptr<CalibrationTransfer> CenterTransfer(NCProject& project, const NCIntegralVector<unsigned int, 0u>& vars,
                                                    const ObservationInfoVector& rows, float fShift = 1.0f)
{
    NCDataMatrix<float> parent(rows.Size(), vars.Size());
    NCDataMatrix<float> child(rows.Size(), vars.Size());
    for (int r = 1; r <= rows.Size(); ++r)
        for (int c = 1; c <= vars.Size(); ++c) {
            parent(r, c, static_cast<float>(r * c));
            // The child lies above the parent by the same amount in each cell, so the column means
            // also differ by exactly fShift. Centering then lowers a child value by that amount,
            // which lets the tests predict results by hand.
            child(r, c, static_cast<float>(r * c) + fShift);
        }
    auto pTransfer = CalibrationTransfer::Create("Center and scale");
    // Setup receives both collections with the same rows and variables, so each child row has its
    // parent row at the same position.
    pTransfer->Setup(std::make_shared<NCDataCollection>(parent, rows, vars, project, 1, 1, "parent"),
                     std::make_shared<NCDataCollection>(child, rows, vars, project, 1, 1, "child"), {}, {}, {}, {});
    return pTransfer;
}

// Equal identifier lists.
bool Same(const NCIntegralVector<unsigned int, 0u>& a, const NCIntegralVector<unsigned int, 0u>& b)
{
    // The sizes are compared first because this form of std::equal walks the whole of a and would
    // read past the end of a shorter b.
    return a.Size() == b.Size() && std::equal(a.begin(), a.end(), b.begin());
}

// The stored form of a transfer that is a script. Binary mode keeps the bytes unchanged. A file
// that can't be opened gives an empty string, so callers check the stream after extracting the
// transfer.
std::string PluginTransferBytes()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/plugin/transfer_plugin_v1.bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(ProjectCalibrationTransfers, StoredListedAnnouncedAndReadBack)
{
    // Kept outside the project because the test needs the stored bytes again after Save, to open
    // them as a second project.
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    ASSERT_NE(pProject, nullptr);
    const auto pDataSet = AddDataSet(*pProject, 1, 4, 3, "spectra");
    const auto vars = pDataSet->GetVarIDs();
    const ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
    std::vector<std::pair<std::string, std::string>> audit;
    // The handler only collects title and details. It refers to the local audit list, so it must
    // not be called after that list is gone.
    const auto connection = NCSignals::ConnectGeneralAudittrailMessage(
        [&](NCProjectBase&, const std::string& m, const std::string& d) { audit.emplace_back(m, d); });
    // The starting point for the check further down: holding a transfer raises the earliest
    // compatible version from 11 to 13.
    EXPECT_EQ(pProject->GetEarliestCompatibleVersion(), ProjectVersion::eVersion11);

    // Models 2, 5 and 7 have no descriptions: the transfer is stored all the same.
    pProject->SetCalibrationTransfer(CenterTransfer(*pProject, vars, rows), {2, 5, 7});
    // Disconnected right after the one call of interest, so messages from saving or reopening
    // can't change the count checked next.
    connection.disconnect();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].first, "Calibration transfer: Model 2, 5 and 7.");
    // The details are compared exactly up to the first "Parent", and after that only the block for
    // the parent dataset is looked for. Later parts of the text may change without breaking the
    // test.
    EXPECT_EQ(audit[0].second.substr(0, audit[0].second.find("Parent")),
              "Method: Center and scale\nOptions: Center = Yes, Scale = No\n\n");
    EXPECT_NE(audit[0].second.find("Parent dataset: spectra\n    Observations: All\n    Variables: All\n"),
              std::string::npos);
    ASSERT_EQ(pProject->GetCalibrationTransfers().size(), 1u);
    // The project chooses the number itself, so the test takes it from the map and does not assume
    // a value.
    const unsigned int uID = pProject->GetCalibrationTransfers().begin()->first;
    EXPECT_TRUE(pProject->IsDirty());
    EXPECT_EQ(pProject->GetEarliestCompatibleVersion(), ProjectVersion::eVersion13);
    EXPECT_THROW(pProject->GetCalibrationTransfer(uID + 1000), std::out_of_range);
    ASSERT_TRUE(pProject->Save());

    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    ASSERT_EQ(pReopened->GetCalibrationTransfers().size(), 1u);
    // Found under the same number as before saving, so numbers are stored and not given out anew
    // on opening.
    const CalibrationTransfer& back = pReopened->GetCalibrationTransfer(uID);
    EXPECT_EQ(back.GetFullName(), "Center and scale");
    EXPECT_TRUE(Same(back.GetParentVarIDs(), vars));
    std::ostringstream a, b;
    // Both transfers are written at the start of an empty stream. That matters because their bytes
    // hold stream offsets and would differ at different positions.
    a << pProject->GetCalibrationTransfer(uID);
    b << back;
    EXPECT_EQ(a.str(), b.str());
    // A built-in method such as centering is no script, so holding a transfer does not by itself
    // make the project count as having one.
    EXPECT_FALSE(ProjectUtilities::TrustedPlugins::HasPluginFilterScripts(*pReopened, false));
}

TEST(ProjectCalibrationTransfers, AppliedToPredictionDataAndTakenBack)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    const auto pDataSet = AddDataSet(*pProject, 1, 4, 3, "spectra");
    const auto vars = pDataSet->GetVarIDs();
    const ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
    // The list of models may be empty: the project holds the transfer although no model uses it.
    pProject->SetCalibrationTransfer(CenterTransfer(*pProject, vars, rows), {});
    const unsigned int uID = pProject->GetCalibrationTransfers().begin()->first;

    // One observation with the values 11, 12 and 13. The checks below follow the second one.
    NCDataMatrix<float> values(1, 3);
    for (int c = 1; c <= 3; ++c)
        values(1, c, 10.0f + c);
    PredictionDataSource data("child", pProject, values, vars,
                              ObservationInfoVector(std::vector<const ObservationInfo*>{rows[1]}), {1}, {1});
    data.AddCalibrationTransfer({uID});
    EXPECT_TRUE(data.IsCalibrationTransferred());
    // The child was trained 1.0 above the parent, so the 12 in column 2 becomes 11.
    EXPECT_EQ(data.GetData(false, nullptr)[1][2], 11.0f);
    // Applied once only.
    data.AddCalibrationTransfer({uID});
    // Applying the same number twice would subtract the shift again and give 10, so the source has
    // to remember which transfers it has applied.
    EXPECT_EQ(data.GetData(false, nullptr)[1][2], 11.0f);
    // An identifier the project lacks.
    EXPECT_THROW(data.AddCalibrationTransfer({uID + 99}), std::out_of_range);
    // Taken back: the values given at construction return.
    data.ClearCalibrationTransfer();
    EXPECT_FALSE(data.IsCalibrationTransferred());
    EXPECT_EQ(data.GetData(false, nullptr)[1][2], 12.0f);
}

TEST(ProjectCalibrationTransfers, ScriptTransfersCountAsScriptsAndAreUntrustedByDefault)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    EXPECT_FALSE(ProjectUtilities::TrustedPlugins::HasPluginFilterScripts(*pProject, true));
    // Extraction fills an existing object, so an empty transfer is created first. A failure shows
    // only in the state of the stream, which is why that is checked before the transfer is handed
    // over.
    auto pTransfer = std::make_unique<CalibrationTransfer>();
    std::istringstream is(PluginTransferBytes());
    is >> *pTransfer;
    ASSERT_FALSE(is.fail());
    pProject->SetCalibrationTransfer(std::move(pTransfer), {});
    // The flag makes no difference for a script transfer: it is counted with either value.
    for (const bool bScriptsOnly : {true, false})
        EXPECT_TRUE(ProjectUtilities::TrustedPlugins::HasPluginFilterScripts(*pProject, bScriptsOnly));
    // No initializer is installed at this point, so nothing vouches for the script and it is
    // listed as untrusted.
    EXPECT_EQ(ProjectUtilities::TrustedPlugins::GetUntrustedPluginFilterScripts(*pProject).second.size(), 1u);
    // The second callback decides on trust, and this one accepts each transfer it is asked about.
    // It is set on the class and not on the project, so it applies to all projects in the process.
    CalibrationTransfer::SetPluginInitializer(
        nullptr, [](const CalibrationTransfer&, const DatasetProjectServices&) { return true; });
    EXPECT_TRUE(ProjectUtilities::TrustedPlugins::GetUntrustedPluginFilterScripts(*pProject).second.empty());
    // Taken away again because the setting outlives the test. A later test that expects an
    // untrusted script would otherwise see it accepted.
    CalibrationTransfer::SetPluginInitializer(nullptr, nullptr);
}

// Opening blocks the embedded scripts exactly while the file brings a script
// the host does not trust.
TEST(ProjectCalibrationTransfers, OpeningBlocksScriptsOnlyWhileOneIsUntrusted)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    // The first save gives the source a project without scripts, the unblocked case that the later
    // openings are compared with.
    ASSERT_TRUE(pProject->Save());
    EXPECT_FALSE(NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices())
                     ->AreEmbeddedScriptsBlocked());

    auto pTransfer = std::make_unique<CalibrationTransfer>();
    std::istringstream is(PluginTransferBytes());
    is >> *pTransfer;
    ASSERT_FALSE(is.fail());
    pProject->SetCalibrationTransfer(std::move(pTransfer), {});
    ASSERT_TRUE(pProject->Save());
    // Trust is judged while opening, and with no callback installed the stored script is enough to
    // block.
    EXPECT_TRUE(NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices())
                    ->AreEmbeddedScriptsBlocked());
    CalibrationTransfer::SetPluginInitializer(
        nullptr, [](const CalibrationTransfer&, const DatasetProjectServices&) { return true; });
    // The answer is kept in a variable so that the callback can be removed before the result is
    // checked.
    const bool bBlocked =
        NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices())
            ->AreEmbeddedScriptsBlocked();
    CalibrationTransfer::SetPluginInitializer(nullptr, nullptr);
    EXPECT_FALSE(bBlocked);
}

// A transfer goes with the last model that uses it.
TEST(ProjectCalibrationTransfers, DeletingTheLastModelThatUsesATransferDropsIt)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    const auto pDataSet = AddDataSet(*pProject, 1, 4, 3, "spectra");
    // Two models with nothing but a description are enough, because the test is about which model
    // numbers a transfer is tied to.
    for (const int iModel : {1, 2}) {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = 2;
        pProject->SaveModelInfo(&info, 0x20);
    }
    // Comes after both descriptions are saved and before the transfers name models 1 and 2, so
    // that DeleteModel has models to work on later.
    pProject->InitModels();
    const auto vars = pDataSet->GetVarIDs();
    const ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
    // The first transfer is shared by models 1 and 2, the second belongs to model 2 alone.
    // Deleting model 2 must therefore drop one and keep the other, and deleting model 1 must drop
    // the rest.
    pProject->SetCalibrationTransfer(CenterTransfer(*pProject, vars, rows), {1, 2});
    pProject->SetCalibrationTransfer(CenterTransfer(*pProject, vars, rows), {2});
    ASSERT_EQ(pProject->GetCalibrationTransfers().size(), 2u);
    // Saved so that the dirty state checked after the deletion comes from the deletion and not
    // from the setup above.
    ASSERT_TRUE(pProject->Save());
    ScriptedSink sink;
    bool bAsked = false;
    ASSERT_TRUE(pProject->DeleteModel(2, bAsked, true));
    ASSERT_EQ(pProject->GetCalibrationTransfers().size(), 1u);
    EXPECT_TRUE(pProject->IsDirty());
    ASSERT_TRUE(pProject->DeleteModel(1, bAsked, true));
    EXPECT_TRUE(pProject->GetCalibrationTransfers().empty());
    // Saved and opened once more to show that the removal also reaches the stored state, not just
    // the map in memory.
    ASSERT_TRUE(pProject->Save());
    EXPECT_TRUE(NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices())
                    ->GetCalibrationTransfers()
                    .empty());
}

// A stored list that names one number twice (as a damaged or hand-made file
// may): each transfer read replaces the one read before under its number,
// and the project opens with the later one.
TEST(ProjectCalibrationTransfers, ANumberStoredTwiceKeepsTheLaterTransfer)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    const auto pDataSet = AddDataSet(*pProject, 1, 4, 3, "spectra");
    const auto vars = pDataSet->GetVarIDs();
    const ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
    // The shifts 1 and 5 give the two transfers different contents. Without that the test could
    // not tell which of them survived.
    pProject->SetCalibrationTransfer(CenterTransfer(*pProject, vars, rows, 1.0f), {});
    pProject->SetCalibrationTransfer(CenterTransfer(*pProject, vars, rows, 5.0f), {});
    ASSERT_TRUE(pProject->Save());
    const auto& transfers = pProject->GetCalibrationTransfers();
    ASSERT_EQ(transfers.size(), 2u);
    const unsigned int uFirst = transfers.begin()->first;
    const unsigned int uSecond = std::next(transfers.begin())->first;
    const std::string strFirst = Bytes(*transfers.begin()->second);
    const std::string strSecond = Bytes(*std::next(transfers.begin())->second);
    ASSERT_NE(strFirst, strSecond);

    // The list holds number, transfer, number, transfer in number order (a
    // transfer's bytes hold offsets in the stream, so only its head is the
    // same wherever it is written): the second number becomes the first.
    const auto number = [](unsigned int u) {
        // Spells a number as it is stored, four bytes with the lowest first: 258 becomes 02 01 00
        // 00.
        return std::string{static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                           static_cast<char>((u >> 16) & 0xff), static_cast<char>((u >> 24) & 0xff)};
    };
    // Four bytes alone could turn up anywhere in the state, so the number is searched together
    // with the 30 bytes that begin a transfer. Both transfers must share this head for one pattern
    // to find either.
    const std::string strHead = strFirst.substr(0, 30);
    ASSERT_EQ(strSecond.substr(0, 30), strHead);
    std::string strState = pSource->GetBytes("ncproject");
    const std::size_t nFirst = strState.find(number(uFirst) + strHead);
    ASSERT_NE(nFirst, std::string::npos);
    // The search resumes behind the first number, so it can't report the same place again.
    const std::size_t nSecond = strState.find(number(uSecond) + strHead, nFirst + 4);
    ASSERT_NE(nSecond, std::string::npos);
    // The second number must follow directly on the first number and its transfer. This proves
    // that both hits are entries of the list and not chance matches.
    ASSERT_EQ(nSecond, nFirst + 4 + strFirst.size());
    // Four bytes replace four bytes, so nothing moves and the offsets stored in the transfers stay
    // valid.
    strState.replace(nSecond, 4, number(uFirst));
    auto pTwice = CopySource(*pSource);
    pTwice->SetBytes("ncproject", strState);

    std::shared_ptr<NCProject> pReopened;
    ASSERT_NO_THROW(pReopened = NCProject::GetProject(pTwice, EmptyConvertProjectFunc, false, FullProjectServices()));
    ASSERT_NE(pReopened, nullptr);
    ASSERT_EQ(pReopened->GetCalibrationTransfers().size(), 1u);
    EXPECT_EQ(pReopened->GetCalibrationTransfers().begin()->first, uFirst);
    // The number is that of the first transfer but the content that of the second, so the later
    // entry replaced the earlier one.
    EXPECT_EQ(Bytes(pReopened->GetCalibrationTransfer(uFirst)), strSecond);
}
