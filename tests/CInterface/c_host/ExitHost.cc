// A C++ host whose project wrapper closes its project in its destructor: a
// static wrapper made before main (its destructor runs after those of
// everything the library made later), on the main thread or on a thread
// that ends the process itself, after calls that fail their argument
// checks; and a thread_local wrapper, destroyed when its thread ends (the
// main thread's at exit, a worker's when it returns), made before the
// thread's first call of the library. Each close keeps the session: the
// file holds the generated variable that only the close stores. Each case
// runs in a process of its own (HostExit.h). Exits with the number of
// failed checks.
#include <cstdlib>
#include <string>
#include <thread>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

#include "HostChecks.h"
#include "HostExit.h"

namespace
{
class ProjectAtExit
{
public:
    ProjectAtExit() = default;
    ProjectAtExit(const ProjectAtExit&) = delete;
    ProjectAtExit& operator=(const ProjectAtExit&) = delete;

    ~ProjectAtExit()
    {
        if (!mProject)
            return;
        if (mbFailFirst)
            ExitFailingCallsThenClose(&mProject);
        else
            ExitRequire(KR_CloseProject(&mProject) == KR_OK && mProject == nullptr, "the close in a destructor");
    }

    void Open(const char* szPath) { ExitRequire(ExitSession(szPath, &mProject), "the session"); }

    bool mbFailFirst = false;

private:
    KR_Project mProject = nullptr;
};

ProjectAtExit gProject;
thread_local ProjectAtExit tProject;

int RunChild(const std::string& strCase, const char* szPath)
{
    if (strCase == "static") {
        gProject.Open(szPath);
    } else if (strCase == "static-fails") {
        gProject.mbFailFirst = true;
        gProject.Open(szPath);
        ExitRequire(ExitReaderOfNoFile(), "a file reader of no file in main");
    } else if (strCase == "static-thread-exits") {
        std::thread([szPath] {
            gProject.Open(szPath);
            std::exit(0);
        }).join();
        return 5; // the thread ends the process first
    } else if (strCase == "thread-local-main") {
        tProject.Open(szPath);
    } else if (strCase == "thread-local-worker") {
        std::thread([szPath] { tProject.Open(szPath); }).join();
    } else {
        return 6;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3)
        return RunChild(argv[1], argv[2]);
    char szFolder[] = "/tmp/kr_exit_cxx_host_XXXXXX";
    if (!mkdtemp(szFolder))
        return 1;
    for (const char* szCase :
         {"static", "static-fails", "static-thread-exits", "thread-local-main", "thread-local-worker"})
        ExitCheckCase(szCase, szFolder);
    rmdir(szFolder);
    return Failures();
}
