#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogTestSupport.h"
#include "utl/DIVFILE.h"
#include "utl/FileOps.h"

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

// A chain of folders below a root, each made and opened relative to the one
// before, so that its paths may grow beyond what one system call takes
// whole; removed the same way. Path(i) is the canonical path of folder i
// (0 is the root).
class FolderChain
{
public:
    explicit FolderChain(const std::string& strRoot)
        : mPaths{DvGetCanonicalPath(strRoot)}, mFds{::open(strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}
    {}
    ~FolderChain()
    {
        for (std::size_t i = mNames.size(); i > 0; --i) {
            ::close(mFds[i]);
            ::unlinkat(mFds[i - 1], mNames[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(mFds[0]);
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // A folder named strName in the last one; false when it cannot be made.
    bool Add(const std::string& strName)
    {
        if (::mkdirat(mFds.back(), strName.c_str(), 0700) != 0)
            return false;
        const int fd = ::openat(mFds.back(), strName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        mNames.push_back(strName);
        mFds.push_back(fd);
        mPaths.push_back(mPaths.back() + "/" + strName);
        return mFds.back() >= 0;
    }
    // Removes the last folder.
    void Drop()
    {
        ::close(mFds.back());
        mFds.pop_back();
        ::unlinkat(mFds.back(), mNames.back().c_str(), AT_REMOVEDIR);
        mNames.pop_back();
        mPaths.pop_back();
    }
    const std::string& Last() const { return mPaths.back(); }
    int LastFd() const { return mFds.back(); }

private:
    std::vector<std::string> mPaths;
    std::vector<int> mFds;
    std::vector<std::string> mNames;
};

// Makes the folder fd the working folder for its scope.
class InFolder
{
public:
    explicit InFolder(int fd) : mOld(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) { mbIn = ::fchdir(fd) == 0; }
    ~InFolder()
    {
        [[maybe_unused]] const int rc = ::fchdir(mOld);
        ::close(mOld);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool In() const { return mbIn; }

private:
    int mOld;
    bool mbIn = false;
};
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

// The close of the copy is where a write the system kept back (a full disk,
// a quota, a network file) is reported: such a copy is a failure.
TEST(DIVFILE, CopyFileReportsAFailedClose)
{
    TempDir dir;
    const std::string src = dir / "src.bin";
    const std::string bytes = RandomBytes(40000);
    WriteFile(src, bytes);
    struct Case
    {
        const char* szTarget;
        bool bFailIfExists;
    };
    for (const Case& c : {Case{"new.bin", true}, Case{"old.bin", false}}) {
        SCOPED_TRACE(c.szTarget);
        const std::string dst = dir / c.szTarget;
        if (!c.bFailIfExists)
            WriteFile(dst, "old");
        DvFileOps::ClearFaults();
        DvFileOps::InjectFault(DvFileOps::Op::Close, 1);
        EXPECT_FALSE(DvCopyFile(src, dst, c.bFailIfExists));
        EXPECT_TRUE(DvFileOps::FaultFired());
        DvFileOps::ClearFaults();
        // Without the fault the same copy succeeds, through one checked close.
        std::remove(dst.c_str());
        EXPECT_TRUE(DvCopyFile(src, dst, c.bFailIfExists));
        EXPECT_EQ(DvFileOps::Calls(DvFileOps::Op::Close), 1);
        EXPECT_EQ(ReadFile(dst), bytes);
        DvFileOps::ClearFaults();
    }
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

// A canonical path has at most 4,095 bytes: the folder whose path is 4,095
// bytes long resolves, its sibling of 4,096 bytes and everything below it
// give the empty string. Reached from inside, as the working folder, since
// a longer path cannot be named whole.
TEST(DIVFILE, CanonicalPathLongerThanTheBufferIsEmpty)
{
    TempDir dir;
    FolderChain chain(dir.Path().string());
    ASSERT_LT(chain.Last().size(), 3000u) << "the temporary folder's path is too long for this test";
    // 200-byte folders until a last name of at most 255 bytes reaches 4,096.
    while (chain.Last().size() + 1 + 255 < 4096)
        ASSERT_TRUE(chain.Add(std::string(200, 'd')));
    const std::string strBase = chain.Last();
    const std::size_t nName = 4095 - strBase.size() - 1;
    ASSERT_TRUE(chain.Add(std::string(nName, 'e')));
    ASSERT_EQ(chain.Last().size(), 4095u);
    {
        InFolder in(chain.LastFd());
        ASSERT_TRUE(in.In());
        EXPECT_EQ(DvGetCanonicalPath("."), chain.Last());
    }
    chain.Drop();
    ASSERT_TRUE(chain.Add(std::string(nName + 1, 'e')));
    ASSERT_EQ(chain.Last().size(), 4096u);
    {
        InFolder in(chain.LastFd());
        ASSERT_TRUE(in.In());
        EXPECT_EQ(DvGetCanonicalPath(".").size(), 0u);
    }
    ASSERT_TRUE(chain.Add("f"));
    InFolder in(chain.LastFd());
    ASSERT_TRUE(in.In());
    EXPECT_EQ(DvGetCanonicalPath(".").size(), 0u);
    EXPECT_EQ(DvGetCanonicalPath("..").size(), 0u);
    // Up to where the path is short enough again.
    EXPECT_EQ(DvGetCanonicalPath("../.."), strBase);
}
} // namespace kr_test_DIVFILETest
