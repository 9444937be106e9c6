// Writes the batch project that the batch C host opens (arguments: the path
// and the host's temporary root, made empty):
// Milk and a two-phase Theoph as batch datasets, a PLS class group of each
// whose class models are phase models (tests/CInterface/BatchProjectBuilder.h).
// Exits 0 when the file was written.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/CInterface/BatchProjectBuilder.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <project path> <temporary root>\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    std::filesystem::remove_all(argv[2], ec);
    if (!std::filesystem::create_directories(argv[2], ec)) {
        std::fprintf(stderr, "the temporary root cannot be made\n");
        return 1;
    }
    const int iCode = batch_project::WriteBatchProject(argv[1], std::string(KR_TEST_FIXTURE_DIR) + "/batchapi");
    if (iCode != 0)
        std::fprintf(stderr, "the batch project was not written (%d)\n", iCode);
    return iCode == 0 ? 0 : 1;
}
