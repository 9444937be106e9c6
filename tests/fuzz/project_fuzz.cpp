// libFuzzer entry point for the project reader as a host reaches it: the
// bytes are written as a project file, opened with KR_OpenProject and walked
// through the exported functions (datasets, models, a few results of each
// fitted model and a two-row prediction). Any file must either open or be
// refused with an error code, and every call on an opened project must
// return a result or an error code: never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

#include "ProjectWalk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library's log file would grow in the working folder.
    KR_SetLoggingStatus(KR_FALSE);
    KR_UseMultiThreading(0, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = ProjectWalk::TempPath("input.kdp");
    ProjectWalk::WriteFile(path, data, size);

    KR_Project project = nullptr;
    if (KR_OpenProject(path.c_str(), nullptr, &project) != KR_OK)
        return 0;
    ProjectWalk::WalkProject(project);
    KR_CloseProject(&project);
    return 0;
}
