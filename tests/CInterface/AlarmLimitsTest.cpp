// A model's alarm limits through KR_SetModelAlarmLimits and
// KR_GetModelAlarmLimits on a PLS model of scikit-learn's linnerud data:
// the stored text against Python's json.dumps (tests/fixtures/online/
// make_alarm_references.py), the host view, the buffer rules and the
// refusals that leave the stored limits as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Unprivileged.h"
#include "CInterface/KRModel.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "ReferenceRows.h"
#include "handles/KRHandleBase.h"
#include "handles/KRProject.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/online/AlarmsAndLimits.h"
#include "utl/DvStreamSource.h"

using namespace capi_test;

namespace
{
std::map<std::string, std::string> AlarmReferences()
{
    std::map<std::string, std::string> refs;
    std::ifstream in(KR_TEST_DATA_DIR "/online/alarm_references.txt");
    std::string strLine;
    while (std::getline(in, strLine)) {
        const auto space = strLine.find(' ');
        if (space != std::string::npos && strLine.compare(0, 3, "hex") != 0)
            refs[strLine.substr(0, space)] = strLine.substr(space + 1);
    }
    return refs;
}

class AlarmLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        mRefs = AlarmReferences();
        ASSERT_EQ(mRefs.size(), 3u);
        mpProject = std::make_unique<OpenProject>(mFolder, "linnerud.kdp", [&](KRXProject& p) {
            DataSetSpec spec = ReadSpec("linnerud.csv", "linnerud", 20, -1);
            spec.mYColumns = {3, 4, 5};
            AddDataSet(p, 1, spec);
            miModel = AddFittedModel(p, {1}, ModelTypeE::PLS, 2, "linnerud");
        });
        mhModel = mpProject->Model(miModel);
    }

    KRXProject& Project() const { return KRHandleBase::Find<KRProject>(mpProject->Handle())->GetProject(); }
    std::string StreamName() const { return "ncAlarmsAndLimits" + std::to_string(miModel); }
    std::string Stored() const
    {
        const auto pStream = Project().GetDataSource()->GetIStream(StreamName());
        return pStream ? std::string(std::istreambuf_iterator<char>(*pStream), {}) : std::string("<none>");
    }
    void Store(const std::string& strBytes) const
    {
        auto pStream = Project().GetDataSource()->GetOStream(StreamName());
        ASSERT_TRUE(pStream);
        pStream->write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    }
    std::string Get(int iLength = 4096) const
    {
        std::string buffer(static_cast<std::size_t>(iLength), 'x');
        EXPECT_EQ(KR_GetModelAlarmLimits(mhModel, buffer.data(), iLength), KR_OK) << LastError();
        return buffer.c_str();
    }
    // "M" and the identifier of the model's term of that name.
    std::string TermText(const std::string& strName) const
    {
        const auto pModel = std::as_const(Project()).GetModel(miModel);
        for (const ColumnTerms* pTerms : {pModel->GetXTerms(), pModel->GetYTerms()})
            for (int i = 1; i <= pTerms->Size(); ++i)
                if ((*pTerms)[i].GetPrimaryName(&Project().GetVariables()) == strName)
                    return 'M' + std::to_string((*pTerms)[i].GetMother(1));
        ADD_FAILURE() << strName;
        return "";
    }
    std::string WithTerms(std::string strText) const
    {
        for (const char* szName : {"Chins", "Weight", "Pulse"}) {
            const std::string strMark = std::string("@") + szName + "@";
            for (auto at = strText.find(strMark); at != std::string::npos; at = strText.find(strMark))
                strText.replace(at, strMark.size(), TermText(szName));
        }
        return strText;
    }
    void ExpectRefused(const char* szText, const std::string& strMessage)
    {
        const std::string strBefore = Stored();
        EXPECT_EQ(KR_SetModelAlarmLimits(mhModel, szText), KR_E_UNKNOWN_EXCEPTION) << (szText ? szText : "null");
        EXPECT_EQ(LastError().rfind(strMessage, 0), 0u) << LastError();
        EXPECT_EQ(Stored(), strBefore) << (szText ? szText : "null");
    }

    TestFolder mFolder;
    std::map<std::string, std::string> mRefs;
    std::unique_ptr<OpenProject> mpProject;
    int miModel = -1;
    KR_Model mhModel = nullptr;
};
} // namespace

TEST_F(AlarmLimits, TheStoredTextIsPythonsAndTheHostReadsItsNamesBack)
{
    EXPECT_EQ(Get(), "[]");
    int nSaved = 0;
    const auto connection = AlarmsAndLimits::ConnectSaveLimits([&](int iModel, const AlarmsAndLimits::Limits& l) {
        EXPECT_EQ(iModel, miModel);
        EXPECT_EQ(l.size(), 6u);
        ++nSaved;
    });
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, mRefs.at("set").c_str()), KR_OK) << LastError();
    connection.disconnect();
    EXPECT_EQ(nSaved, 1);
    EXPECT_EQ(Stored(), WithTerms(mRefs.at("stored")));
    EXPECT_EQ(Get(), WithTerms(mRefs.at("host")));
    // Setting the host view again stores the same text.
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, Get().c_str()), KR_OK) << LastError();
    EXPECT_EQ(Stored(), WithTerms(mRefs.at("stored")));
    // A small buffer gets the first length - 1 bytes.
    const std::string strHost = Get();
    EXPECT_EQ(Get(10), strHost.substr(0, 9));
    EXPECT_EQ(Get(1), "");
    EXPECT_EQ(Get(static_cast<int>(strHost.size()) + 1), strHost);
    EXPECT_EQ(Get(static_cast<int>(strHost.size())), strHost.substr(0, strHost.size() - 1));
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, " [ ]\r\n"), KR_OK);
    EXPECT_EQ(Get(), "[]");
    EXPECT_EQ(Stored(), "[]");
}

TEST_F(AlarmLimits, RefusalsLeaveTheStoredLimits)
{
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, R"([{"type":"DModX","limits":{"hi":2}}])"), KR_OK);
    ExpectRefused(nullptr, "No alarm limits given.");
    ExpectRefused("[] []", "expected end");
    ExpectRefused("[1]", "Incorrectly formed alarm limit.");
    ExpectRefused(R"([{"type":"var","name":"chins","limits":{"hihi":3}}])", "Variable name chins not found");
    ExpectRefused(R"([{"type":"var","name":7}])", "Limit attribute value for name is not a string");
    ExpectRefused(R"([{"type":["var"]}])", "Limit attribute value for type is not a string");
    ExpectRefused(R"([{"type":"var","name":"Chins","limits":{"hi":3}}])", "'hi' cannot be used with XVar-limits.");
    ExpectRefused(R"([{"type":"var","name":"Chins","triggerLogic":{"numObservations":1}}])",
                  "No limits specified for XVar(Chins)");
    ExpectRefused(R"([{"type":"t","comp":1,"limits":{"hi":1},"triggerLogic":{"numObservations":3.0}}])",
                  "'numObservations' limit for 'triggerLogic' must be an integer value");
    ExpectRefused(R"([{"type":"YVar","name":"Pulse","limits":{"hi":1}}])",
                  "'YVar' data vectors cannot carry alarm limits.");
    EXPECT_EQ(Get(), R"([{"limits":{"hi":2},"type":"DModX"}])");
    // A predicted Y is stored as its term, and only "XVar" entries are named
    // again: it reads back with its term, which sets the same limits again.
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, R"([{"type":"YPred","name":"Waist","limits":{"hi":40}}])"), KR_OK);
    const std::string strStored = R"([{"limits":{"hi":40},"term":")" + TermText("Waist") + R"(","type":"YPred"}])";
    EXPECT_EQ(Stored(), strStored);
    EXPECT_EQ(Get(), strStored);
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, Get().c_str()), KR_OK) << LastError();
    EXPECT_EQ(Stored(), strStored);
}

// A JSON value that is not an array is taken as no limits: the model's
// limits before it are gone.
TEST_F(AlarmLimits, AValueThatIsNoArrayStoresAnEmptyList)
{
    for (const char* szText : {"{}", R"({"type":"DModX","limits":{"hi":2}})", "null", "3", " \"t\"\n"}) {
        ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, R"([{"type":"DModX","limits":{"hi":2}}])"), KR_OK);
        ASSERT_NE(Stored(), "[]");
        EXPECT_EQ(KR_SetModelAlarmLimits(mhModel, szText), KR_OK) << szText << " " << LastError();
        EXPECT_EQ(Stored(), "[]") << szText;
        EXPECT_EQ(Get(), "[]") << szText;
    }
}

// What a limit watches is not held against the model: on the
// two-component PLS model a score of component 7 or 0, an X-orthogonal
// score, ranges past its components or backwards and a predicted Y of an X
// variable are each stored as given, listeners told, and read back.
TEST_F(AlarmLimits, ALimitOnWhatTheModelLacksIsStoredAsGiven)
{
    struct Case
    {
        const char* szLimits;
        std::string strStored;
    };
    const std::vector<Case> cases{
        {R"([{"type":"t","comp":7,"limits":{"hi":1}}])", R"([{"comp":7,"limits":{"hi":1},"type":"t"}])"},
        {R"([{"type":"t","comp":0,"limits":{"hi":1}}])", R"([{"comp":0,"limits":{"hi":1},"type":"t"}])"},
        {R"([{"type":"to","comp":1,"limits":{"hi":1}}])", R"([{"comp":1,"limits":{"hi":1},"type":"to"}])"},
        {R"([{"type":"T2Range","comp":{"from":1,"to":3},"limits":{"hi":1}}])",
         R"([{"comp":{"from":1,"to":3},"limits":{"hi":1},"type":"T2Range"}])"},
        {R"([{"type":"T2Range","comp":{"from":3,"to":1},"limits":{"hi":1}}])",
         R"([{"comp":{"from":3,"to":1},"limits":{"hi":1},"type":"T2Range"}])"},
        {R"([{"type":"YPred","name":"Chins","limits":{"hi":1}}])",
         R"([{"limits":{"hi":1},"term":")" + TermText("Chins") + R"(","type":"YPred"}])"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, "[]"), KR_OK);
        int nSaved = 0;
        const auto connection =
            AlarmsAndLimits::ConnectSaveLimits([&](int, const AlarmsAndLimits::Limits&) { ++nSaved; });
        EXPECT_EQ(KR_SetModelAlarmLimits(mhModel, c.szLimits), KR_OK) << c.szLimits << LastError();
        connection.disconnect();
        EXPECT_EQ(nSaved, 1) << c.szLimits;
        EXPECT_EQ(Stored(), c.strStored) << c.szLimits;
        EXPECT_EQ(Get(), c.strStored) << c.szLimits;
    }
}

// A "term" the host gives itself is stored only when the project can name
// it: a variable the project lacks, or a setting on a quantitative variable,
// is refused before anything is written, and the limits stay readable.
TEST_F(AlarmLimits, AHostTermTheProjectCannotNameIsRefused)
{
    const unsigned int uMissing = 4000000000u;
    ASSERT_EQ(Project().GetVariables().GetVariableInfo(uMissing), nullptr);
    const std::string strMissing = 'M' + std::to_string(uMissing);
    const std::string strSetting = TermText("Chins") + "Q2";
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, R"([{"type":"DModX","limits":{"hi":2}}])"), KR_OK);
    for (const std::string& strTerm : {strMissing, strSetting, TermText("Chins") + strMissing}) {
        for (const char* szType : {"var", "YPred"}) {
            const std::string strLimits =
                std::string(R"([{"type":")") + szType + R"(","term":")" + strTerm + R"(","limits":{"hihi":3}}])";
            ExpectRefused(strLimits.c_str(),
                          "The alarm limit term " + strTerm + " names a variable the project does not have.");
            EXPECT_EQ(Get(), R"([{"limits":{"hi":2},"type":"DModX"}])");
        }
    }
    // A term of a variable the project has is stored and named when read.
    const std::string strKnown = R"([{"type":"var","term":")" + TermText("Chins") + R"(","limits":{"hihi":3}}])";
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, strKnown.c_str()), KR_OK) << LastError();
    EXPECT_EQ(Get(), R"([{"limits":{"hihi":3},"name":"Chins","type":"var"}])");
}

TEST_F(AlarmLimits, StoredDamageHandlesAndBuffers)
{
    char sz[64] = "kept";
    EXPECT_EQ(KR_GetModelAlarmLimits(nullptr, sz, sizeof sz), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_SetModelAlarmLimits(nullptr, "[]"), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(KR_GetModelAlarmLimits(mhModel, nullptr, 10), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetModelAlarmLimits(mhModel, sz, 0), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetModelAlarmLimits(mhModel, sz, -3), KR_E_INVALID_PARAMETER);
    EXPECT_STREQ(sz, "kept");
    // Entries without a type are left out; others pass unchanged, a term of
    // a type other than "XVar" unread.
    Store(R"([{"limits":{"hi":1}},{"type":null},{"type":"DModX","x":[1]},{"term":"M-5","type":"YPred"}])");
    EXPECT_EQ(Get(), R"([{"type":"DModX","x":[1]},{"term":"M-5","type":"YPred"}])");
    // A stored null reads as no limits.
    Store(std::string(1, '\0'));
    EXPECT_EQ(Get(), "[]");
    // Damaged stored texts and terms are refused, never read as "[]".
    for (const std::string strDamaged : {R"([{"type":"DModX")", R"({"type":"DModX"})",
                                         R"([{"term":"M-5","type":"XVar"}])", R"([{"term":7,"type":"XVar"}])"}) {
        Store(strDamaged);
        EXPECT_EQ(KR_GetModelAlarmLimits(mhModel, sz, sizeof sz), KR_E_UNKNOWN_EXCEPTION) << strDamaged;
        EXPECT_EQ(Stored(), strDamaged);
    }
}

// A project opened read-only keeps its stored limits: the setter answers 1
// with its reason, stores nothing and tells no listener.
TEST_F(AlarmLimits, AReadOnlyProjectStoresNothing)
{
    const std::string strLimits = R"([{"limits":{"hi":2},"type":"DModX"}])";
    ASSERT_EQ(KR_SetModelAlarmLimits(mhModel, strLimits.c_str()), KR_OK) << LastError();
    KR_Project hProject = mpProject->Handle();
    ASSERT_EQ(KR_Save(hProject), KR_OK) << LastError();
    mpProject.reset();
    const std::string strPath = mFolder.Path("linnerud.kdp");
    ASSERT_EQ(::chmod(strPath.c_str(), 0444), 0);
    const int iModel = miModel;
    kr_test::RunUnprivileged({mFolder.Root().string()}, [&] {
        KR_Project h = nullptr;
        ASSERT_EQ(KR_OpenProject(strPath.c_str(), nullptr, &h), KR_OK) << LastError();
        int iReadOnly = 0;
        EXPECT_EQ(KR_IsReadOnly(h, &iReadOnly), KR_OK);
        EXPECT_EQ(iReadOnly, 1);
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetModel(h, iModel, &hModel), KR_OK);
        int nSaved = 0;
        const auto connection =
            AlarmsAndLimits::ConnectSaveLimits([&](int, const AlarmsAndLimits::Limits&) { ++nSaved; });
        EXPECT_EQ(KR_SetModelAlarmLimits(hModel, "[]"), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError().rfind("The project is read-only: the alarm limits cannot be stored.", 0), 0u)
            << LastError();
        connection.disconnect();
        EXPECT_EQ(nSaved, 0);
        char sz[256] = "";
        EXPECT_EQ(KR_GetModelAlarmLimits(hModel, sz, static_cast<int>(sizeof sz)), KR_OK);
        EXPECT_EQ(std::string(sz), strLimits);
        EXPECT_EQ(KR_CloseProject(&h), KR_OK);
    });
}
