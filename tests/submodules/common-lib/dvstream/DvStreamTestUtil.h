// Small helpers shared by the stream tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace dvstream_test
{
// Takes ints so that values above 0x7F need no cast by the caller; zero bytes are kept.
inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadDataFile(const std::string& name)
{
    std::ifstream f(std::filesystem::path(KR_TEST_DATA_DIR) / "dvstream" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The stream holds its own copy, so s may be a temporary.
inline std::istringstream InBytes(const std::string& s)
{
    return std::istringstream(s, std::ios::in | std::ios::binary);
}
} // namespace dvstream_test
