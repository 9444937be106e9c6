// A benchmark program's own temporary folder, "kr_bench_<name>_<process>":
// made on first use and removed, with everything in it, when the program
// ends (the program's projects may still be open then; the files go all the
// same).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace BenchTemp
{
inline std::filesystem::path Folder(const std::string& strName)
{
    // Made before the first folder is named, so it outlives every static
    // fixture that asks for one.
    struct Made
    {
        std::vector<std::filesystem::path> mPaths;
        ~Made()
        {
            for (const auto& path : mPaths) {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        }
    };
    static Made made;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kr_bench_" + strName + "_" + std::to_string(::getpid()));
    if (std::find(made.mPaths.begin(), made.mPaths.end(), path) == made.mPaths.end())
        made.mPaths.push_back(path);
    std::filesystem::create_directories(path);
    return path;
}
} // namespace BenchTemp
