// Writes the project file that the C host of filtered spectra opens
// (argument: the path; FilteredProject.h says what it holds). Exits 0 when
// the file was written.
#include <cstdio>

#include "FilteredProject.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: capi_filtered_writer <project file>\n");
        return 2;
    }
    return FilteredProject::Write(argv[1]) ? 0 : 1;
}
