// KR_CanRecover and the temporary folders of open projects: the folder of a
// project that this process has open is never offered for recovery,
// whether the temporary root is written relative to the working folder or
// absolute, in the open and in the question; the folder a run left when it
// ended without closing is offered under either spelling of the root.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "CInterface/KRMProject.h"
#include "CInterface/KRProjectFunctions.h"
#include "CapiTestUtil.h"
#include "ChildProcess.h"
#include "ProjectFileFixture.h"

namespace kr_test_RecoverFolderInUseTest
{
using namespace capi_test;

namespace
{
DataSetSpec Small()
{
    DataSetSpec spec;
    spec.mstrName = "small";
    spec.mVariables = {"a", "b"};
    spec.mObservations = {"o1", "o2", "o3"};
    spec.mValues = {{1, 2}, {3, 5}, {4, 4}};
    return spec;
}

// KR_CanRecover's answer, -1 when it failed.
int CanRecover(const std::string& strPath, const std::string& strRoot)
{
    int iCan = -1;
    return KR_CanRecover(strPath.c_str(), strRoot.c_str(), &iCan) == KR_OK ? iCan : -1;
}
} // namespace

TEST(RecoverFolderInUse, IsNotOfferedWhileOpenUnderEitherSpellingOfTheRoot)
{
    CaptureMessages();
    TestFolder folder;
    const std::string strPath = folder.Path("p.dkp");
    MakeProjectFile(strPath, [](KRXProject& project) { AddDataSet(project, 1, Small()); });
    const std::string strAbsolute = folder.Path("root");
    ASSERT_EQ(::mkdir(strAbsolute.c_str(), 0700), 0);
    const std::string strRelative = fs::relative(strAbsolute, fs::current_path()).string();
    ASSERT_FALSE(strRelative.empty() || strRelative.front() == '/') << strRelative;
    const std::string roots[] = {strAbsolute, strRelative};

    for (const std::string& strOpenRoot : roots) {
        SCOPED_TRACE("opened with the root " + strOpenRoot);
        KR_Project h = nullptr;
        ASSERT_EQ(KR_OpenProjectTempDir(strPath.c_str(), 0, strOpenRoot.c_str(), nullptr, &h), KR_OK) << LastError();
        for (const std::string& strRoot : roots)
            EXPECT_EQ(CanRecover(strPath, strRoot), 0) << "asked with the root " << strRoot;
        ASSERT_EQ(KR_CloseProject(&h), KR_OK) << LastError();
    }

    // A run that ends without closing leaves its folder: offered under both.
    ASSERT_EQ(kr_test::RunInChild([&] {
                  KR_Project h = nullptr;
                  return KR_OpenProjectTempDir(strPath.c_str(), 0, strRelative.c_str(), nullptr, &h) == KR_OK ? 0 : 1;
              }),
              0);
    for (const std::string& strRoot : roots)
        EXPECT_EQ(CanRecover(strPath, strRoot), 1) << "asked with the root " << strRoot;
}
} // namespace kr_test_RecoverFolderInUseTest
