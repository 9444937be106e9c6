// Failures whose reason the library tells the message sink: the last error
// carries the same reason (a workset without observations, a model number
// the project does not list, a formula that does not parse), never only a
// text that says that something failed: where the call has a fixed text,
// the reason follows it.
#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CInterface/KRMDataset.h"
#include "CInterface/KRMModel.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "dvstream/StreamSourceInPlace.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"

namespace kr_test_FailureReasonsTest
{
using namespace capi_test;

DataSetSpec Small()
{
    DataSetSpec spec;
    spec.mstrName = "small";
    spec.mVariables = {"x1", "x2", "y"};
    spec.mYColumns = {2};
    for (int r = 1; r <= 8; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        spec.mValues.push_back({static_cast<float>(r), static_cast<float>(r * r % 7), static_cast<float>(2 * r + 1)});
    }
    return spec;
}

class FailureReasons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        const std::string strPath = mFolder.Path("reasons.dkp");
        MakeProjectFile(strPath, [](KRXProject& project) { AddDataSet(project, 1, Small()); });
        ASSERT_NO_FATAL_FAILURE(OpenWithDefaultWorkset(strPath, mhProject, mhWorkset));
    }
    void TearDown() override
    {
        KR_ClearIntVector(&mhNumbers);
        if (KRHandleBase::IsHandleValid(mhWorkset))
            KR_ReleaseWorkset(mhWorkset);
        if (mhProject)
            KR_CloseProject(&mhProject);
    }

    // The last error text the sink was told before the frame's own report.
    static std::string LastToldReason()
    {
        const auto& lines = Lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->second == 1 && it->first.rfind("Exception in ", 0) != 0 &&
                it->first.rfind("Returning from ", 0) != 0)
                return it->first;
        return {};
    }

    TestFolder mFolder;
    KR_Project mhProject = nullptr;
    KR_Workset mhWorkset = nullptr;
    KR_IntVector mhNumbers = nullptr;
};

TEST_F(FailureReasons, AWorksetWithoutObservationsSaysSoInTheLastError)
{
    int n = 0;
    ASSERT_EQ(KR_GetWorksetObservationSize(mhWorkset, &n), KR_OK);
    ASSERT_EQ(n, 8);
    for (int i = n; i >= 1; --i)
        ASSERT_EQ(KR_RemoveObservation(mhWorkset, i), KR_OK) << LastError();
    Lines().clear();
    EXPECT_EQ(KR_CreateModel(mhWorkset, 0, KR_PCA_X, &mhNumbers), KR_E_UNKNOWN_EXCEPTION);
    const std::string strTold = LastToldReason();
    ASSERT_FALSE(strTold.empty()) << "the sink was told no reason";
    EXPECT_EQ(LastError(), "Could not get the pipe. " + strTold + ":In KR_CreateModel");
    EXPECT_EQ(mhNumbers, nullptr);
}

TEST_F(FailureReasons, AModelNumberTheProjectDoesNotListIsNamed)
{
    KR_Model hModel = nullptr;
    EXPECT_EQ(KR_GetModel(mhProject, 99, &hModel), KR_E_MODEL_NOT_FOUND);
    EXPECT_EQ(hModel, nullptr);
    EXPECT_EQ(LastError(), "Model 99 does not exist.:In KR_GetModel()");
}

// A formula that does not parse: the fixed sentence, then the character
// position and the token the parser stood on, and what the sink was told.
TEST_F(FailureReasons, AFormulaErrorGivesItsPositionAndToken)
{
    KR_Dataset hDataset = nullptr;
    ASSERT_EQ(KR_GetDataset(mhProject, 1, &hDataset), KR_OK) << LastError();
    struct Case
    {
        const char* szFormula;
        const char* szWhere;
    };
    const Case cases[] = {
        {"V1 + $2", " At character 6 (\"$\"): "},
        {"V1*(V2", " At character 7 (the end of the formula): "},
        {"V1)V2", " At character 3 (\")\"): "},
    };
    for (const Case& c : cases) {
        Lines().clear();
        EXPECT_EQ(KR_AddGeneratedVariables(hDataset, nullptr, c.szFormula), KR_E_UNKNOWN_EXCEPTION) << c.szFormula;
        const std::string strTold = Lines().empty() ? std::string() : Lines().front().first;
        ASSERT_FALSE(strTold.empty()) << c.szFormula;
        EXPECT_EQ(LastError(), "Error parsing generating variables expression." + std::string(c.szWhere) + strTold +
                                   ":In KR_AddGeneratedVariables()")
            << c.szFormula;
    }
}
namespace
{
std::string Bytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

// A file that holds no project, or a damaged one, is refused with the
// reason in the last error (the message sink hears it too); the file is left
// as it was. A file the block file cannot open, or a project that cannot
// read itself, gives 3; an empty file and a compound file without the
// project's streams hold no version information and give 7.
TEST_F(FailureReasons, AFileThatIsNoProjectIsRefusedWithTheReason)
{
    struct Case
    {
        const char* szName;
        std::function<void(const std::string&)> make;
        std::string strReason;
        int iCode;
    };
    const Case cases[] = {
        {"empty.dkp", [](const std::string& s) { std::ofstream(s, std::ios::binary); },
         "The file is empty: it holds no project.", KR_E_INVALID_PROJECT_VERSION},
        {"text.dkp", [](const std::string& s) { std::ofstream(s, std::ios::binary) << "x1,x2\n1,2\n"; },
         "The file is not a project file: it is not a compound file.", KR_E_OPEN_PROJECT},
        {"blocks.dkp", [](const std::string& s) { std::ofstream(s, std::ios::binary) << std::string(2048, 'x'); },
         "The file is not a project file: it is not a compound file.", KR_E_OPEN_PROJECT},
        {"other.dkp",
         [](const std::string& s) {
             MemCompoundFileStreamSource source;
             source.Open();
             *source.GetOStream("notes") << "no project here";
             EXPECT_TRUE(source.Save(s));
         },
         "The file is a compound file that holds no project.", KR_E_INVALID_PROJECT_VERSION},
        {"damaged.dkp",
         [](const std::string& s) {
             MakeProjectFile(s, [](KRXProject& project) { AddDataSet(project, 1, Small()); });
             PureCompoundFileStreamSource source;
             ASSERT_TRUE(source.Open(s, false));
             *source.GetOStream("ncvariables") << "damaged";
             EXPECT_TRUE(source.Close());
         },
         "The project file is damaged: its stream ncvariables cannot be read.", KR_E_OPEN_PROJECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string strPath = mFolder.Path(c.szName);
        c.make(strPath);
        const std::string strBefore = Bytes(strPath);
        const std::string& strReason = c.strReason;
        KR_Project h = nullptr;
        Lines().clear();
        EXPECT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &h), c.iCode);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(LastError(), strReason + ":In KR_OpenProject()");
        bool bTold = false;
        for (const Line& l : Lines())
            bTold = bTold || l.first.find(strReason) != std::string::npos;
        EXPECT_TRUE(bTold);
        EXPECT_EQ(Bytes(strPath), strBefore);
    }
}
} // namespace kr_test_FailureReasonsTest
