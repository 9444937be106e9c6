// libFuzzer entry point for the stored models as a host reaches them: the
// first byte chooses a stream of a model (its descriptor, workset, pipe or
// fitted model, batch evolution and batch-level models among them) or a
// stored filter chain of one of the projects of StreamSplice.h, the rest
// replaces that stream; the project is then opened with KR_OpenProject and
// the stream's model (for a chain, the model on the filtered spectra) is
// walked through the exported functions: its descriptor, results and a
// two-row prediction when it is fitted (the prediction applies the chain).
// Any stream must be read or refused with an error code: never crash, hang
// or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

#include "ProjectWalk.h"
#include "StreamSplice.h"

namespace
{
const StreamSplice::Bases& TheBases()
{
    static const StreamSplice::Bases bases = [] {
        (void)ProjectWalk::TempPath("input.dkp"); // makes the process's folder
        StreamSplice::Bases made = StreamSplice::Make(ProjectWalk::Folder(), KR_FUZZ_CORPUS_DIR, KR_FUZZ_FIXTURES_DIR);
        // Without its projects the target would test nothing.
        if (made.mTargets.empty())
            std::abort();
        return made;
    }();
    return bases;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library's log file would grow in the working folder.
    KR_SetLoggingStatus(KR_FALSE);
    KR_UseMultiThreading(0, 1);
    (void)TheBases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const StreamSplice::Bases& bases = TheBases();
    const StreamSplice::Target& target = bases.mTargets[data[0] % bases.mTargets.size()];
    const std::string file = StreamSplice::Spliced(bases.mFiles[target.mBase], target.mStream,
                                                   std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (file.empty())
        std::abort();
    static const std::string path = ProjectWalk::TempPath("input.dkp");
    ProjectWalk::WriteFile(path, file.data(), file.size());

    KR_Project project = nullptr;
    if (KR_OpenProject(path.c_str(), nullptr, &project) != KR_OK)
        return 0;
    // The model the stream belongs to (a class group's number is stored as
    // its unsigned form).
    ProjectWalk::WalkModelNumber(project, static_cast<int>(target.mNumber));
    KR_CloseProject(&project);
    return 0;
}
