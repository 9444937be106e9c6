// A project file that another process holds open, read-only, is refused by
// the handler's open of a process that may write it: it is never opened
// read-only in its place, sharing the file with the holder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dvstream/BlockFile.h"
#include "nc/project/ProjectHandler.h"
#include "nc/util/NCError.h"

#include "ChildProcess.h"
#include "ProjectTestSupport.h"

namespace fs = std::filesystem;
using namespace ProjectTest;

namespace
{
TEST(ProjectHandlerLock, AFileAnotherProcessHoldsReadOnlyIsRefusedNotOpenedReadOnly)
{
    char szTemplate[] = "/tmp/kr_handler_lock_XXXXXX";
    ASSERT_NE(::mkdtemp(szTemplate), nullptr);
    const std::string strDir = szTemplate;
    const std::string strPath = strDir + "/Held.kdp";
    {
        NCProjectHandler handler{FullProjectServices()};
        auto pProject = handler.NCCreateProject(strPath.c_str());
        ASSERT_TRUE(handler.NCSaveProject(pProject));
        handler.NCCloseProject(*pProject, false);

        BlockFile reader;
        kr_test::HeldInChild held(
            [&] { return reader.Open(strPath, DvStreamE::ReadOnly) == DvStreamE::Success ? 'o' : 'f'; },
            [&] { return reader.Close() == DvStreamE::Success ? 0 : 1; });
        ASSERT_EQ(held.Told(), 'o');
        EXPECT_THROW(handler.NCOpenProject(strPath.c_str(), nullptr), NCError);
        EXPECT_EQ(held.Release(), 0);
        // Let go: it opens for writing.
        auto pOpened = handler.NCOpenProject(strPath.c_str(), nullptr).lock();
        ASSERT_NE(pOpened, nullptr);
        EXPECT_FALSE(pOpened->GetDataSource()->IsReadOnly());
        handler.NCCloseAllProjects();
    }
    std::error_code ec;
    fs::remove_all(strDir, ec);
}
} // namespace
