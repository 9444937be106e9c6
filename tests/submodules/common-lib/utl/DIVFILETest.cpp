#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "LogTestSupport.h"
#include "utl/DIVFILE.h"

namespace kr_test_DIVFILETest
{

namespace
{
using krtest::ReadFile;
using krtest::ScopedEnv;
using krtest::TempDir;
using krtest::WriteFile;
namespace fs = boost::filesystem;

std::string RandomBytes(std::size_t n)
{
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}
} // namespace

TEST(DIVFILE, PathTexts)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* expected;
    };
    const Case appends[] = {{"a", "b", "a/b"},    {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
                            {"a/", "/b", "a//b"}, {"", "b", "b"},     {"a", "", "a/"}};
    for (const Case& c : appends)
        EXPECT_EQ(DvPathAppend(c.a, c.b), c.expected) << c.a << " + " << c.b;

    const std::pair<const char*, const char*> dirs[] = {
        {"/x/y/z.txt", "/x/y"}, {"/x/y/", "/x"}, {"z.txt", "."}, {"/z", "/"}, {"", "."}, {"/", "/"}, {"a//b", "a"}};
    for (const auto& [path, expected] : dirs)
        EXPECT_EQ(DvGetDirectory(path), expected) << path;

    const std::pair<const char*, const char*> names[] = {
        {"/x/y/z.txt", "z.txt"}, {"/x/y/", "y"}, {"/", "/"}, {"", "."}, {"z", "z"}};
    for (const auto& [path, expected] : names)
        EXPECT_EQ(DvGetFileName(path), expected) << path;

    struct TitleCase
    {
        const char* path;
        const char* ext;
        const char* expected;
    };
    const TitleCase titles[] = {{"/x/report.TXT", "txt", "report"}, {"/x/report.csv", "txt", "report.csv"},
                                {"/x/a.b.c", nullptr, "a.b"},       {"x/Proj.DKP", "dkp", "Proj"},
                                {"x/Proj.txt", "dkp", "Proj.txt"},  {"/x/.profile", nullptr, ""},
                                {"/x/noext", "", "noext"}};
    for (const TitleCase& c : titles)
        EXPECT_EQ(DvGetFileTitle(c.path, c.ext), c.expected) << c.path;

    const std::pair<const char*, const char*> exts[] = {{"a/b.tar.gz", "gz"}, {"a/b", ""}, {"/x/.profile", "profile"},
                                                        {"/x/y/", ""},        {"..", ""},  {"a.b/c", ""}};
    for (const auto& [path, expected] : exts)
        EXPECT_EQ(DvGetFileExtension(path), expected) << path;
}

TEST(DIVFILE, ExistenceAndFolders)
{
    TempDir dir;
    const std::string file = dir / "f.txt";
    WriteFile(file, "x");
    EXPECT_EQ(DvFileExist(dir.Path().string()), 1);
    EXPECT_EQ(DvFileExist(file), 2);
    EXPECT_EQ(DvFileExist(dir / "missing"), 0);

    const std::string deep = dir / "a/b/c";
    EXPECT_TRUE(DvCreateFolder(deep));
    EXPECT_EQ(DvFileExist(dir / "a"), 1);
    EXPECT_EQ(DvFileExist(deep), 1);
    EXPECT_TRUE(DvCreateFolder(deep));
    EXPECT_TRUE(DvCreateFolder(dir / "d//e/"));
    EXPECT_EQ(DvFileExist(dir / "d/e"), 1);
    EXPECT_TRUE(DvCreateFolder(""));
    // A file in the way, or at the place of the folder itself, and a
    // component longer than 4,096 bytes.
    EXPECT_FALSE(DvCreateFolder(file + "/sub"));
    EXPECT_FALSE(DvCreateFolder(file));
    EXPECT_FALSE(DvCreateFolder(file + "/"));
    EXPECT_EQ(DvFileExist(file), 2);
    const std::string dangling = dir / "dangling";
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(DvCreateFolder(dangling));
    // A link to a folder is a folder.
    const std::string linked = dir / "linked";
    ASSERT_EQ(::symlink(deep.c_str(), linked.c_str()), 0);
    EXPECT_TRUE(DvCreateFolder(linked));
    EXPECT_FALSE(DvCreateFolder(dir.Path().string() + "/" + std::string(4097, 'n')));
    EXPECT_FALSE(DvCreateFolder(dir.Path().string() + "/" + std::string(4000, 'n') + "/x"));
}

TEST(DIVFILE, CopyFile)
{
    TempDir dir;
    const std::string src = dir / "src.bin";
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(32768), std::size_t(100001)}) {
        const std::string bytes = RandomBytes(n);
        WriteFile(src, bytes);
        const std::string dst = dir / ("dst" + std::to_string(n)).c_str();
        ASSERT_TRUE(DvCopyFile(src, dst, true)) << n;
        EXPECT_EQ(ReadFile(dst), bytes) << n;
        // Existing target: refused with fail-if-exists, overwritten without it.
        EXPECT_FALSE(DvCopyFile(src, dst, true));
        WriteFile(dst, std::string(200000, 'z'));
        ASSERT_TRUE(DvCopyFile(src, dst, false));
        EXPECT_EQ(ReadFile(dst), bytes) << n;
    }
    EXPECT_FALSE(DvCopyFile(dir / "missing", dir / "t", false));
    EXPECT_FALSE(DvCopyFile(src, dir / "no/such/folder/t", false));
    // A folder as source: the read fails.
    EXPECT_FALSE(DvCopyFile(dir.Path().string(), dir / "fromdir", false));
}

TEST(DIVFILE, CopyFileOntoItselfCopiesNothing)
{
    TempDir dir;
    const std::string p = dir / "p.txt";
    WriteFile(p, "precious");
    EXPECT_TRUE(DvCopyFile(p, p, false));
    EXPECT_FALSE(DvCopyFile(p, p, true));
    // The same file under other names.
    const std::string link = dir / "link.txt";
    const std::string hard = dir / "hard.txt";
    ASSERT_EQ(::symlink(p.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(p.c_str(), hard.c_str()), 0);
    EXPECT_FALSE(DvCopyFile(p, link, false));
    EXPECT_FALSE(DvCopyFile(hard, p, false));
    EXPECT_FALSE(DvCopyFile(p, dir / "./p.txt", false));
    EXPECT_EQ(ReadFile(p), "precious");
}

TEST(DIVFILE, CopyFileDoesNotFollowALinkWhenNotOverwriting)
{
    TempDir dir;
    const std::string src = dir / "src.txt";
    const std::string victim = dir / "victim.txt";
    WriteFile(src, "new");
    WriteFile(victim, "keep");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_FALSE(DvCopyFile(src, link, true));
    EXPECT_EQ(ReadFile(victim), "keep");

    // A dangling link does not exist for DvFileExist, yet is not followed.
    const std::string absent = dir / "absent.txt";
    const std::string dangling = dir / "dangling";
    ASSERT_EQ(::symlink(absent.c_str(), dangling.c_str()), 0);
    EXPECT_EQ(DvFileExist(dangling), 0);
    EXPECT_FALSE(DvCopyFile(src, dangling, true));
    EXPECT_FALSE(fs::exists(absent));
}

TEST(DIVFILE, TempFileNamesAreCreatedAtOnce)
{
    TempDir dir;
    const std::string folder = dir.Path().string();
    const ScopedEnv noTmpDir("TMPDIR", nullptr);
    const std::string a = DvGetTempFileName(folder.c_str(), "kr", nullptr);
    const std::string b = DvGetTempFileName(folder.c_str(), "kr", "ignored");
    EXPECT_NE(a, b);
    for (const std::string& s : {a, b}) {
        EXPECT_EQ(DvGetDirectory(s), folder);
        EXPECT_EQ(DvGetFileName(s).substr(0, 2), "kr");
        struct stat st;
        ASSERT_EQ(::stat(s.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 077, 0u); // private to the user
    }
    // No folder, or a missing one: the temporary folder.
    const std::string c = DvGetTempFileName(nullptr, nullptr, nullptr);
    EXPECT_EQ(DvFileExist(c), 2);
    const std::string d = DvGetTempFileName((dir / "missing").c_str(), "x", nullptr);
    EXPECT_EQ(DvFileExist(d), 2);
    EXPECT_NE(DvGetDirectory(d), dir / "missing");
    ::unlink(c.c_str());
    ::unlink(d.c_str());
}

TEST(DIVFILE, TempFileNamesAsTempnamChoosesThem)
{
    TempDir dir;
    TempDir other;
    const std::string folder = dir.Path().string();
    const std::string file = dir / "file.txt";
    WriteFile(file, "x");
    struct Case
    {
        const char* tmpdir; // null: not set
        const char* folder;
        const char* prefix;
        std::string expectedFolder;
        std::string expectedPrefix;
    };
    const std::string otherFolder = other.Path().string();
    const std::string withSlashes = folder + "//";
    const std::string missing = dir / "missing";
    const Case cases[] = {
        // A TMPDIR that names a folder comes before the caller's folder.
        {otherFolder.c_str(), folder.c_str(), "kr", otherFolder, "kr"},
        {otherFolder.c_str(), nullptr, "kr", otherFolder, "kr"},
        // One that names no folder is passed over.
        {file.c_str(), folder.c_str(), "kr", folder, "kr"},
        {missing.c_str(), folder.c_str(), "kr", folder, "kr"},
        {"", folder.c_str(), "kr", folder, "kr"},
        {nullptr, folder.c_str(), "kr", folder, "kr"},
        // A caller's folder that is not one: P_tmpdir.
        {nullptr, file.c_str(), "kr", P_tmpdir, "kr"},
        {nullptr, nullptr, "kr", P_tmpdir, "kr"},
        // At most five bytes of the prefix; "file" without one.
        {nullptr, folder.c_str(), "abcdefgh", folder, "abcde"},
        {nullptr, folder.c_str(), "abcde", folder, "abcde"},
        {nullptr, folder.c_str(), "", folder, "file"},
        {nullptr, folder.c_str(), nullptr, folder, "file"},
        // Trailing slashes of the folder are dropped.
        {nullptr, withSlashes.c_str(), "kr", folder, "kr"},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(c.tmpdir ? c.tmpdir : "(unset)") + " " +
                                  (c.folder ? c.folder : "(null)") + " " + (c.prefix ? c.prefix : "(null)");
        std::string name;
        {
            const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
            name = DvGetTempFileName(c.folder, c.prefix, nullptr);
        }
        EXPECT_EQ(DvGetDirectory(name), c.expectedFolder) << where;
        EXPECT_EQ(name.substr(0, c.expectedFolder.size() + 1), c.expectedFolder + "/") << where;
        const std::string strName = DvGetFileName(name);
        EXPECT_EQ(strName.size(), c.expectedPrefix.size() + 6) << where;
        EXPECT_EQ(strName.substr(0, c.expectedPrefix.size()), c.expectedPrefix) << where;
        // Still made at once, as a new empty file.
        struct stat st;
        EXPECT_EQ(::stat(name.c_str(), &st), 0) << where;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << where;
        EXPECT_EQ(st.st_size, 0) << where;
        ::unlink(name.c_str());
    }
}

TEST(DIVFILE, CanonicalPath)
{
    TempDir dir;
    WriteFile(dir / "f.txt", "x");
    ASSERT_TRUE(DvCreateFolder(dir / "sub"));
    const std::string canon = DvGetCanonicalPath(dir.Path().string());
    ASSERT_FALSE(canon.empty());
    EXPECT_EQ(DvGetCanonicalPath(dir / "sub/../f.txt"), canon + "/f.txt");
    EXPECT_EQ(DvGetCanonicalPath((dir / "./sub/.").c_str()), canon + "/sub");
    EXPECT_EQ(DvGetCanonicalPath(dir / "nothing"), "");
    EXPECT_EQ(DvGetCanonicalPath(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(DvGetCanonicalPath(""), "");
}
} // namespace kr_test_DIVFILETest
