// Helpers shared by the compound-file tests: a temporary folder removed at the
// end of each test, file reading and writing, and the reference fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace blockfile_test
{
class TempFolder
{
public:
    TempFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kr_blockfile_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        mPath = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    std::string File(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

// The file's bytes (none where it cannot be read), read in blocks: a
// character at a time took most of the time of the tests of files of
// megabytes.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::string out;
    std::vector<char> buf(1 << 16);
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0)
        out.append(buf.data(), static_cast<std::size_t>(f.gcount()));
    return out;
}

// Reads a stream to its end with read(), which turns a device failure into
// the stream's bad state.
inline std::string ReadAll(std::istream& s)
{
    std::string out;
    char buf[4096];
    while (s.read(buf, sizeof buf) || s.gcount() > 0)
        out.append(buf, static_cast<std::size_t>(s.gcount()));
    return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the bytes as the named file of the folder and gives its path.
inline std::string WriteCopy(const TempFolder& tmp, const std::string& name, const std::string& bytes)
{
    const std::string path = tmp.File(name);
    WriteFile(path, bytes);
    return path;
}

inline std::string DataPath(const std::string& name)
{
    return (std::filesystem::path(KR_TEST_DATA_DIR) / "dvstream" / name).string();
}

// Entry bytes of the reference files: (i * 7 + seed) % 256.
inline std::string Pattern(int seed, std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 256);
    return s;
}

struct ReferenceEntry
{
    std::string name;
    std::size_t size;
    int seed;
};

// The entries of the reference files, in directory order.
inline const std::vector<ReferenceEntry>& ReferenceEntries()
{
    static const std::vector<ReferenceEntry> entries = {
        {"Alpha", 0, 1}, {"Beta", 1003, 2}, {"Gamma", 2500, 3}, {"Delta \xc3\x9c", 10, 4}};
    return entries;
}

inline const char* kReferencePassword = "Kaltra-Secret-42";

// Data blocks of the reference entries (blocks 1 and 8 hold the directory,
// block 10 the block map).
inline constexpr std::uint32_t kDataBlocks[] = {2, 3, 4, 5, 6, 7, 9};

// Block n (numbered from 1) of a file's bytes.
inline std::string Block(const std::string& file, std::uint32_t n)
{
    return file.substr((n - 1) * 1024, 1024);
}

inline std::uint32_t Le32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}

inline std::uint64_t Le64(const std::string& bytes, std::size_t offset)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}

// Little-endian fields written into a file's bytes.
inline void Put32(std::string& bytes, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

inline void Put64(std::string& bytes, std::size_t offset, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Byte offset of block n (numbered from 1).
inline std::size_t BlockAt(std::uint32_t n)
{
    return std::size_t(n - 1) * 1024;
}
} // namespace blockfile_test
