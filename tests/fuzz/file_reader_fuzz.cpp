// libFuzzer entry point for the data-file reader as a host reaches it: the
// first byte chooses the reader's settings (delimiter, orientation,
// consecutive delimiters, an encoding) and the row layout of the
// prediction (names row, first observation row, a left-out row), the rest
// is written as a file; KR_OpenFileReader loads it and
// KR_FileReader_PredictFromFile predicts its rows with the PLS model of
// tests/fuzz/corpus/project/pls.dkp (a few result tables are read). Any
// file must be loaded or refused with an error code, and every prediction
// must answer or refuse: never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFileReader.h>
#include <KRModel.h>
#include <KRProjectFunctions.h>
#include <KRStringVector.h>
#include <KRVectors.h>

#include "ProjectWalk.h"

namespace
{
struct World
{
    World()
    {
        const std::string copy = ProjectWalk::TempPath("pls.dkp");
        std::filesystem::copy_file(std::string(KR_FUZZ_CORPUS_DIR) + "/project/pls.dkp", copy,
                                   std::filesystem::copy_options::overwrite_existing);
        int number = 0;
        if (KR_OpenProject(copy.c_str(), nullptr, &mhProject) != KR_OK ||
            KR_GetModelNumberFromIndex(mhProject, 1, &number) != KR_OK ||
            KR_GetModel(mhProject, number, &mhModel) != KR_OK ||
            KR_GetNumberOfComponents(mhModel, &miComponents) != KR_OK)
            std::abort();
        mPath = ProjectWalk::TempPath("input.csv");
        if (KR_InitStringVector(&mhFiles, 1) != KR_OK || KR_SetStringInVector(mhFiles, 1, mPath.c_str()) != KR_OK ||
            KR_InitIntVector(&mhExcluded, 1) != KR_OK || KR_SetDataInIntVector(mhExcluded, 1, 3) != KR_OK)
            std::abort();
    }
    KR_Project mhProject = nullptr;
    KR_Model mhModel = nullptr; // owned by the project handle
    int miComponents = 0;
    std::string mPath;
    KR_StringVector mhFiles = nullptr;
    KR_IntVector mhExcluded = nullptr;
};

World& TheWorld()
{
    static World world;
    return world;
}

const char* const kDelimiters[] = {nullptr, ",", ";", "\t"};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library's log file would grow in the working folder.
    KR_SetLoggingStatus(KR_FALSE);
    KR_UseMultiThreading(0, 1);
    (void)TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    World& world = TheWorld();
    const unsigned choice = data[0];
    ProjectWalk::WriteFile(world.mPath, data + 1, size - 1);

    KR_FileReader_Settings settings{};
    settings.szDelimiter = kDelimiters[choice & 3u];
    settings.bVertical = (choice >> 2) & 1u;
    settings.bIgnoreConsecutiveDelimiters = (choice >> 3) & 1u;
    settings.szEncoding = (choice >> 4) & 1u ? "UTF-8" : nullptr;
    KR_FileReader reader = nullptr;
    if (KR_OpenFileReader(world.mhFiles, nullptr, (choice >> 5) & 1u ? &settings : nullptr, &reader) != KR_OK)
        return 0;
    // Names in row 1 and observations from row 2, or names in row 2,
    // observations from row 3 and row 3 left out.
    KR_FileReader_Specification layout{2, 3, 0, &world.mhExcluded};
    KR_Prediction prediction = nullptr;
    if (KR_FileReader_PredictFromFile(world.mhModel, reader, (choice >> 6) & 1u ? &layout : nullptr, &prediction) ==
        KR_OK) {
        ProjectWalk::ReadPrediction(prediction, world.miComponents);
        KR_ClearPrediction(&prediction);
    }
    KR_CloseFileReader(&reader);
    return 0;
}
