// Read-only projects: the open gives one for a file, or a folder, that its
// process may not write (on both roads), and a call that has to store
// something in one fails with its own text followed by the reason, that the
// project was opened read-only. As the superuser runs the tests, the
// checks run in a child that took the identity of an ordinary user, so that
// file permissions bind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "CInterface/KRMModel.h"
#include "CInterface/KRMProject.h"
#include "CInterface/KRMWorkset.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "Unprivileged.h"

namespace kr_test_ReadOnlyProjectTest
{
using namespace capi_test;

namespace
{
constexpr const char* kReason =
    " The project was opened read-only, since its file or the folder that holds it cannot be written.";

class ReadOnlyProject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        fs::create_directories(mstrFiles);
        fs::create_directories(mstrRoot);
        MakeProjectFile(mstrPath, [&](KRXProject& project) {
            AddDataSet(project, 1, SmoothSpec(12, 4, true));
            miModel = AddFittedModel(project, {1}, ModelTypeE::PLS, 1);
        });
    }

    // Whether the project of the slot is read-only; -1 when it is not open.
    static int ReadOnly(KR_Project h)
    {
        int iReadOnly = -1;
        return h && KR_IsReadOnly(h, &iReadOnly) == KR_OK ? iReadOnly : -1;
    }

    TestFolder mFolder;
    const std::string mstrFiles = mFolder.Path("files");
    const std::string mstrRoot = mFolder.Path("root");
    const std::string mstrPath = mstrFiles + "/ro.dkp";
    int miModel = 0;
};
} // namespace

// A file that may be written in a folder that may not: a save could not
// replace the file, so the project opens read-only, in place and through a
// temporary folder alike.
TEST_F(ReadOnlyProject, AFolderThatCannotBeWrittenGivesAReadOnlyProjectOnBothRoads)
{
    kr_test::RunUnprivileged({mFolder.Root().string()}, [&] {
        ASSERT_EQ(::chmod(mstrFiles.c_str(), 0555), 0);
        KR_Project h = nullptr;
        EXPECT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
        EXPECT_EQ(ReadOnly(h), 1);
        EXPECT_EQ(h ? KR_CloseProject(&h) : KR_OK, KR_OK);
        EXPECT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
        EXPECT_EQ(ReadOnly(h), 1);
        EXPECT_EQ(h ? KR_CloseProject(&h) : KR_OK, KR_OK);
        ::chmod(mstrFiles.c_str(), 0755);
    });
}

// Each call that stores the project's work fails on a read-only project with
// its own text, then the reason; a failure of another kind on it says
// nothing of the kind.
TEST_F(ReadOnlyProject, ACallThatMustStoreSaysThatTheProjectIsReadOnly)
{
    ASSERT_EQ(::chmod(mstrPath.c_str(), 0444), 0);
    kr_test::RunUnprivileged({mFolder.Root().string()}, [&] {
        KR_Project h = nullptr;
        ASSERT_EQ(KR_OpenProject(mstrPath.c_str(), nullptr, &h), KR_OK) << LastError();
        ASSERT_EQ(ReadOnly(h), 1);
        KR_Model hModel = nullptr;
        ASSERT_EQ(KR_GetModel(h, miModel, &hModel), KR_OK) << LastError();
        KR_Workset hNew = nullptr, hEdited = nullptr;
        ASSERT_EQ(KR_GetWorksetCopy(hModel, &hNew), KR_OK) << LastError();
        ASSERT_EQ(KR_GetWorksetCopy(hModel, &hEdited), KR_OK) << LastError();
        KR_IntVector hNumbers = nullptr;
        struct Case
        {
            const char* szName; // as the last error names the call
            std::function<KR_ErrorCode()> call;
            KR_ErrorCode eCode;
            const char* szText;
        };
        const Case cases[] = {
            {"KR_CalculateNextComponent()", [&] { return KR_CalculateNextComponent(hModel); }, KR_E_UNKNOWN_EXCEPTION,
             "Could not save the model."},
            {"KR_RemoveComponent()", [&] { return KR_RemoveComponent(hModel); }, KR_E_UNKNOWN_EXCEPTION,
             "Could not save the model."},
            {"KR_CreateModel", [&] { return KR_CreateModel(hNew, 0, KR_ModelType_None, &hNumbers); },
             KR_E_UNKNOWN_EXCEPTION, "Could not save the workset."},
            {"KR_UpdateModel", [&] { return KR_UpdateModel(hEdited); }, KR_E_UNKNOWN_EXCEPTION,
             "Could not save the workset."},
            {"KR_Save()", [&] { return KR_Save(h); }, KR_E_SAVE_PROJECT, "Could not save the project."},
            {"Encrypt()", [&] { return KR_Encrypt(h, "secret"); }, KR_E_ENCRYPT_PROJECT, "Failed with the encryption."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.szName);
            EXPECT_EQ(c.call(), c.eCode);
            EXPECT_EQ(LastError(), c.szText + std::string(kReason) + ":In " + c.szName);
        }
        KR_Model hNone = nullptr;
        EXPECT_EQ(KR_GetModel(h, 99, &hNone), KR_E_MODEL_NOT_FOUND);
        EXPECT_EQ(LastError(), "Model 99 does not exist.:In KR_GetModel()");
        KR_ClearIntVector(&hNumbers);
        KR_ReleaseWorkset(hNew);
        KR_ReleaseWorkset(hEdited);
        EXPECT_EQ(KR_CloseProject(&h), KR_OK);

        // Through a temporary folder the work goes into the folder; the
        // save that would bring it into the file is refused.
        ASSERT_EQ(KR_OpenProjectTempDir(mstrPath.c_str(), 0, mstrRoot.c_str(), nullptr, &h), KR_OK) << LastError();
        ASSERT_EQ(ReadOnly(h), 1);
        ASSERT_EQ(KR_GetModel(h, miModel, &hModel), KR_OK) << LastError();
        EXPECT_EQ(KR_CalculateNextComponent(hModel), KR_OK) << LastError();
        EXPECT_EQ(KR_Save(h), KR_E_UNKNOWN_EXCEPTION);
        EXPECT_EQ(LastError(),
                  "The project is read-only, not allowed to save!" + std::string(kReason) + ":In KR_Save()");
        EXPECT_EQ(KR_CloseProject(&h), KR_OK);
    });
}
} // namespace kr_test_ReadOnlyProjectTest
